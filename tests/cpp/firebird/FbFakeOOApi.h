// Stand-ins for the parts of the client's object API that only a Firebird 4 client has,
// built over the installed Firebird 3 client:
//
//  - TFakeFb4Util: an IUtil whose Firebird 3 calls are the installed client's own and whose
//    Firebird 4 calls (DECFLOAT and INT128 values, time zones) answer a small table of
//    known values, reporting anything else through the status object as the client does;
//  - TFakeMaster: an IMaster that hands out the installed client's status objects and the
//    fake IUtil;
//  - TFakeFb4Api: a TOOApi of the installed library bound to that master, and a scope that
//    puts it in place of the library's own;
//  - TFakeMessageMetadata: output metadata with the four names of each column;
//  - FakeFaults(): the calls of the stand-ins chosen to fail as a client fails when its
//    connection is lost (the master interface's entry, IMaster, IUtil and the value
//    interfaces).
//
// The known values (DECFLOAT and INT128 values carry their key in the first 8 bytes):
//   DECFLOAT(16)  key 1 "1.5", key 2 "-0.000001", key 3 "9.999999999999999E+384"
//   DECFLOAT(34)  key 1 "1.5", key 4 "1.234567890123456789012345678901234E+6144"
//   INT128        12345 at scale -2 "123.45", -1 at scale 0 "-1", 7 at scale 3 "7000",
//                 12345 at scale -10 "0.0000012345", -5 at scale -10 "-0.0000000005"
// Time zones: the region zone "Europe/Berlin" (id 65534, always +01:00, so that the probe
// finds region names) and the offset zones "+hh:mm" / "-hh:mm" (id 1439 + minutes).
#pragma once

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FbTestEnv.h"
#include "firebird/IBCCall.h"
#include "firebird/IBCCallOOApi.h"
#include "firebird/IBCTimeZone.h"

namespace kestro::fbtest {

// A conversion error of the client ("conversion error from string ...") in the status.
inline void SetConversionError(Firebird::IStatus* status, const char* text) {
  const ISC_STATUS vector[] = {isc_arg_gds, isc_convert_error, isc_arg_string, reinterpret_cast<ISC_STATUS>(text),
                               isc_arg_end};
  status->setErrors(vector);
}

// ---- failing calls ---------------------------------------------------------------------------

// The stand-ins' calls chosen to fail: the status (where the call has one) holds the client's
// isc_net_read_err, and the call answers nothing (a null interface, its output left as it
// was). The calls are named "fb_get_master_interface", "IMaster::getUtilInterface",
// "IUtil::getDecFloat16", "IUtil::getDecFloat34", "IUtil::getInt128", "IUtil::encodeTimeTz",
// "IUtil::encodeTimeStampTz", "IUtil::decodeTimeTz", "IUtil::decodeTimeStampTz",
// "IDecFloat::toString", "IDecFloat::fromString", "IInt128::toString" and
// "IInt128::fromString". One test at a time: the choice is process-wide.
class TFakeFaults {
 public:
  // Calls nth .. nth + count - 1 of the named one (counted from 1 from now on; count 0: all
  // from the nth on) fail.
  void Fail(std::string call, int nth = 1, int count = 1) {
    call_ = std::move(call);
    nth_ = nth;
    count_ = count;
    seen_ = failures_ = 0;
  }
  void Clear() { Fail(std::string(), 0, 0); }
  int Failures() const { return failures_; }

  // Counts a call of the chosen one; true when it fails, the status (when given) then
  // holding the error.
  bool Hit(const char* call, Firebird::IStatus* status) {
    if (nth_ == 0 || call_ != call) return false;
    const int n = ++seen_;
    if (n < nth_ || (count_ != 0 && n >= nth_ + count_)) return false;
    ++failures_;
    if (status != nullptr) {
      const ISC_STATUS vector[] = {isc_arg_gds, isc_net_read_err, isc_arg_end};
      status->setErrors(vector);
    }
    return true;
  }

 private:
  std::string call_;
  int nth_ = 0, count_ = 0, seen_ = 0, failures_ = 0;
};

inline TFakeFaults& FakeFaults() {
  static TFakeFaults faults;
  return faults;
}

// Clears the faults at the end of a scope.
struct TFakeFaultsCleared {
  TFakeFaultsCleared() = default;
  ~TFakeFaultsCleared() { FakeFaults().Clear(); }
  TFakeFaultsCleared(const TFakeFaultsCleared&) = delete;
  TFakeFaultsCleared& operator=(const TFakeFaultsCleared&) = delete;
};

// ---- DECFLOAT and INT128 -------------------------------------------------------------------

struct TFakeValueText {
  uint64_t Key;
  int Scale;  // INT128 only
  const char* Text;
};

inline const std::vector<TFakeValueText>& FakeDecFloat16Texts() {
  static const std::vector<TFakeValueText> texts = {
      {1, 0, "1.5"}, {2, 0, "-0.000001"}, {3, 0, "9.999999999999999E+384"}};
  return texts;
}
inline const std::vector<TFakeValueText>& FakeDecFloat34Texts() {
  static const std::vector<TFakeValueText> texts = {
      {1, 0, "1.5"}, {4, 0, "1.234567890123456789012345678901234E+6144"}};
  return texts;
}
inline const std::vector<TFakeValueText>& FakeInt128Texts() {
  static const std::vector<TFakeValueText> texts = {
      {12345, -2, "123.45"}, {static_cast<uint64_t>(-1), 0, "-1"}, {7, 3, "7000"},
      {12345, -10, "0.0000012345"}, {static_cast<uint64_t>(-5), -10, "-0.0000000005"}};
  return texts;
}

// The value bytes of a key: the key in the first 8 bytes, its sign in the next 8 (a 16-byte
// value is a two's complement number).
inline void StoreFakeValue(void* to, uint64_t key, size_t size) {
  std::memcpy(to, &key, sizeof key);
  if (size > 8) {
    const uint64_t high = static_cast<int64_t>(key) < 0 ? ~uint64_t{0} : 0;
    std::memcpy(static_cast<uint8_t*>(to) + 8, &high, sizeof high);
  }
}
inline uint64_t LoadFakeValue(const void* from) {
  uint64_t key = 0;
  std::memcpy(&key, from, sizeof key);
  return key;
}

// One DECFLOAT interface over a text table; the value interface version is settable so that
// a client of the wrong version can be shown.
struct TFakeDecFloat : fb4::TDecFloat {
  TFakeDecFloat(const std::vector<TFakeValueText>& texts, size_t size) : Texts(texts), Size(size) {
    table.version = fb4::kValueInterfaceVersion;
    table.toBcd = nullptr;
    table.fromBcd = nullptr;
    table.toString = &ToString;
    table.fromString = &FromString;
    cloopVTable = &table;
  }
  static void ToString(fb4::TDecFloat* self, Firebird::IStatus* status, const void* from, unsigned length,
                       char* buffer) throw() {
    if (FakeFaults().Hit("IDecFloat::toString", status)) return;
    auto* fake = static_cast<TFakeDecFloat*>(self);
    for (const TFakeValueText& t : fake->Texts) {
      if (t.Key != LoadFakeValue(from)) continue;
      std::snprintf(buffer, length, "%s", t.Text);
      return;
    }
    SetConversionError(status, "(unknown value)");
  }
  static void FromString(fb4::TDecFloat* self, Firebird::IStatus* status, const char* from, void* to) throw() {
    if (FakeFaults().Hit("IDecFloat::fromString", status)) return;
    auto* fake = static_cast<TFakeDecFloat*>(self);
    for (const TFakeValueText& t : fake->Texts) {
      if (std::strcmp(t.Text, from) != 0) continue;
      StoreFakeValue(to, t.Key, fake->Size);
      return;
    }
    SetConversionError(status, from);
  }

  fb4::TDecFloatVTable table{};
  const std::vector<TFakeValueText>& Texts;
  size_t Size;
};

struct TFakeInt128 : fb4::TInt128 {
  TFakeInt128() {
    table.version = fb4::kValueInterfaceVersion;
    table.toString = &ToString;
    table.fromString = &FromString;
    cloopVTable = &table;
  }
  static void ToString(fb4::TInt128*, Firebird::IStatus* status, const void* from, int scale, unsigned length,
                       char* buffer) throw() {
    if (FakeFaults().Hit("IInt128::toString", status)) return;
    for (const TFakeValueText& t : FakeInt128Texts()) {
      if (t.Key != LoadFakeValue(from) || t.Scale != scale) continue;
      std::snprintf(buffer, length, "%s", t.Text);
      return;
    }
    SetConversionError(status, "(unknown value)");
  }
  static void FromString(fb4::TInt128*, Firebird::IStatus* status, int scale, const char* from, void* to) throw() {
    if (FakeFaults().Hit("IInt128::fromString", status)) return;
    for (const TFakeValueText& t : FakeInt128Texts()) {
      if (t.Scale != scale || std::strcmp(t.Text, from) != 0) continue;
      StoreFakeValue(to, t.Key, 16);
      return;
    }
    SetConversionError(status, from);
  }

  fb4::TInt128VTable table{};
};

// ---- IUtil -----------------------------------------------------------------------------------

class TFakeFb4Util : public Firebird::IUtil {
 public:
  static constexpr uint16_t kBerlinID = 65534;
  static constexpr int32_t kBerlinOffset = 60;

  // The table of the installed client's IUtil (real) followed by the fake calls; version
  // decides which of them a caller may use.
  TFakeFb4Util(Firebird::IUtil* real, uintptr_t version)
      : Firebird::IUtil(Firebird::DoNotInherit()),
        real_(real),
        dec16_(FakeDecFloat16Texts(), 8),
        dec34_(FakeDecFloat34Texts(), 16) {
    static_cast<Firebird::IUtil::VTable&>(table_) = *static_cast<const Firebird::IUtil::VTable*>(real->cloopVTable);
    table_.version = version;
    table_.getDecFloat16 = &GetDecFloat16;
    table_.getDecFloat34 = &GetDecFloat34;
    table_.decodeTimeTz = &DecodeTimeTz;
    table_.decodeTimeStampTz = &DecodeTimeStampTz;
    table_.encodeTimeTz = &EncodeTimeTz;
    table_.encodeTimeStampTz = &EncodeTimeStampTz;
    table_.getInt128 = &GetInt128;
    table_.decodeTimeTzEx = nullptr;
    table_.decodeTimeStampTzEx = nullptr;
    cloopVTable = &table_;
  }
  TFakeFb4Util(const TFakeFb4Util&) = delete;
  TFakeFb4Util& operator=(const TFakeFb4Util&) = delete;

  TFakeDecFloat& DecFloat16() { return dec16_; }
  TFakeInt128& Int128() { return int128_; }

 private:
  static TFakeFb4Util* Self(Firebird::IUtil* self) { return static_cast<TFakeFb4Util*>(self); }

  static fb4::TDecFloat* GetDecFloat16(Firebird::IUtil* self, Firebird::IStatus* status) throw() {
    return FakeFaults().Hit("IUtil::getDecFloat16", status) ? nullptr : &Self(self)->dec16_;
  }
  static fb4::TDecFloat* GetDecFloat34(Firebird::IUtil* self, Firebird::IStatus* status) throw() {
    return FakeFaults().Hit("IUtil::getDecFloat34", status) ? nullptr : &Self(self)->dec34_;
  }
  static fb4::TInt128* GetInt128(Firebird::IUtil* self, Firebird::IStatus* status) throw() {
    return FakeFaults().Hit("IUtil::getInt128", status) ? nullptr : &Self(self)->int128_;
  }

  // A zone's id and offset (minutes); false for a zone this fake does not know.
  static bool Zone(const char* name, uint16_t& id, int32_t& offset) {
    if (std::strcmp(name, "Europe/Berlin") == 0) {
      id = kBerlinID;
      offset = kBerlinOffset;
      return true;
    }
    int32_t minutes = 0;
    if (!TTimeZoneUtils::TryParseOffset(name, minutes)) return false;
    id = static_cast<uint16_t>(1439 + minutes);
    offset = minutes;
    return true;
  }
  static bool ZoneOf(uint16_t id, int32_t& offset, std::string& name) {
    if (id == kBerlinID) {
      offset = kBerlinOffset;
      name = "Europe/Berlin";
      return true;
    }
    if (id >= TimeZoneRegionFirstID) return false;
    offset = static_cast<int32_t>(id) - 1439;
    name = TTimeZoneUtils::FormatOffset(offset);
    return true;
  }
  static void CopyName(const std::string& name, unsigned length, char* buffer) {
    if (length > 0) std::snprintf(buffer, length, "%s", name.c_str());
  }
  static constexpr int64_t kTicksPerDay = 864000000;
  static constexpr int64_t kTicksPerMinute = 600000;

  static void EncodeTimeTz(Firebird::IUtil*, Firebird::IStatus* status, fb4::TTimeTz* timeTz, unsigned h,
                           unsigned m, unsigned s, unsigned f, const char* zone) throw() {
    if (FakeFaults().Hit("IUtil::encodeTimeTz", status)) return;
    uint16_t id = 0;
    int32_t offset = 0;
    if (!Zone(zone, id, offset)) return SetConversionError(status, zone);
    const int64_t local = ((int64_t{h} * 60 + m) * 60 + s) * 10000 + f;
    int64_t utc = (local - offset * kTicksPerMinute) % kTicksPerDay;
    if (utc < 0) utc += kTicksPerDay;
    auto* value = static_cast<ISC_TIME_TZ*>(timeTz);
    value->utc_time = static_cast<ISC_TIME>(utc);
    value->time_zone = id;
  }
  static void EncodeTimeStampTz(Firebird::IUtil* self, Firebird::IStatus* status, fb4::TTimeStampTz* stampTz,
                                unsigned y, unsigned mo, unsigned d, unsigned h, unsigned m, unsigned s, unsigned f,
                                const char* zone) throw() {
    if (FakeFaults().Hit("IUtil::encodeTimeStampTz", status)) return;
    uint16_t id = 0;
    int32_t offset = 0;
    if (!Zone(zone, id, offset)) return SetConversionError(status, zone);
    const int64_t day = Self(self)->real_->encodeDate(y, mo, d);
    const int64_t ticks = day * kTicksPerDay + ((int64_t{h} * 60 + m) * 60 + s) * 10000 + f - offset * kTicksPerMinute;
    int64_t utcDay = ticks / kTicksPerDay;
    int64_t utcTime = ticks % kTicksPerDay;
    if (utcTime < 0) {
      utcTime += kTicksPerDay;
      --utcDay;
    }
    auto* value = static_cast<ISC_TIMESTAMP_TZ*>(stampTz);
    value->utc_timestamp.timestamp_date = static_cast<ISC_DATE>(utcDay);
    value->utc_timestamp.timestamp_time = static_cast<ISC_TIME>(utcTime);
    value->time_zone = id;
  }
  static void DecodeTimeTz(Firebird::IUtil* self, Firebird::IStatus* status, const fb4::TTimeTz* timeTz,
                           unsigned* h, unsigned* m, unsigned* s, unsigned* f, unsigned length, char* buffer) throw() {
    if (FakeFaults().Hit("IUtil::decodeTimeTz", status)) return;
    const auto* value = static_cast<const ISC_TIME_TZ*>(timeTz);
    int32_t offset = 0;
    std::string name;
    if (!ZoneOf(value->time_zone, offset, name)) return SetConversionError(status, "(unknown zone)");
    int64_t local = (static_cast<int64_t>(value->utc_time) + offset * kTicksPerMinute) % kTicksPerDay;
    if (local < 0) local += kTicksPerDay;
    Self(self)->real_->decodeTime(static_cast<ISC_TIME>(local), h, m, s, f);
    CopyName(name, length, buffer);
  }
  static void DecodeTimeStampTz(Firebird::IUtil* self, Firebird::IStatus* status, const fb4::TTimeStampTz* stampTz,
                                unsigned* y, unsigned* mo, unsigned* d, unsigned* h, unsigned* m, unsigned* s,
                                unsigned* f, unsigned length, char* buffer) throw() {
    if (FakeFaults().Hit("IUtil::decodeTimeStampTz", status)) return;
    const auto* value = static_cast<const ISC_TIMESTAMP_TZ*>(stampTz);
    int32_t offset = 0;
    std::string name;
    if (!ZoneOf(value->time_zone, offset, name)) return SetConversionError(status, "(unknown zone)");
    const int64_t ticks = static_cast<int64_t>(value->utc_timestamp.timestamp_date) * kTicksPerDay +
                          value->utc_timestamp.timestamp_time + offset * kTicksPerMinute;
    int64_t day = ticks / kTicksPerDay;
    int64_t time = ticks % kTicksPerDay;
    if (time < 0) {
      time += kTicksPerDay;
      --day;
    }
    Self(self)->real_->decodeDate(static_cast<ISC_DATE>(day), y, mo, d);
    Self(self)->real_->decodeTime(static_cast<ISC_TIME>(time), h, m, s, f);
    CopyName(name, length, buffer);
  }

  Firebird::IUtil* real_;
  fb4::TUtilVTable4 table_{};
  TFakeDecFloat dec16_;
  TFakeDecFloat dec34_;
  TFakeInt128 int128_;
};

// ---- IMaster ---------------------------------------------------------------------------------

class TFakeMaster : public Firebird::IMasterImpl<TFakeMaster, Firebird::CheckStatusWrapper> {
 public:
  TFakeMaster(Firebird::IMaster* real, Firebird::IUtil* util) : real_(real), util_(util) {}

  Firebird::IStatus* getStatus() override { return real_->getStatus(); }
  Firebird::IUtil* getUtilInterface() override {
    return FakeFaults().Hit("IMaster::getUtilInterface", nullptr) ? nullptr : util_;
  }
  Firebird::IProvider* getDispatcher() override { return nullptr; }
  Firebird::IPluginManager* getPluginManager() override { return nullptr; }
  Firebird::ITimerControl* getTimerControl() override { return nullptr; }
  Firebird::IDtc* getDtc() override { return nullptr; }
  Firebird::IAttachment* registerAttachment(Firebird::IProvider*, Firebird::IAttachment*) override { return nullptr; }
  Firebird::ITransaction* registerTransaction(Firebird::IAttachment*, Firebird::ITransaction*) override {
    return nullptr;
  }
  Firebird::IMetadataBuilder* getMetadataBuilder(Firebird::CheckStatusWrapper*, unsigned) override { return nullptr; }
  int serverMode(int) override { return 0; }
  Firebird::IConfigManager* getConfigManager() override { return nullptr; }
  FB_BOOLEAN getProcessExiting() override { return false; }

 private:
  Firebird::IMaster* real_;
  Firebird::IUtil* util_;
};

// The object API of the installed library as a Firebird 4 client of the given IUtil version
// would give it. Api() is a TOOApi of its own; Install puts it in place of the library's
// for the life of the returned scope (the library's own comes back afterwards).
class TFakeFb4Api {
 public:
  explicit TFakeFb4Api(uintptr_t utilVersion = fb4::kUtilVersion4) {
    gds_ = RealClient();
    if (!gds_->OOApi || gds_->OOApi->Master() == nullptr) return;
    Firebird::IMaster* real = gds_->OOApi->Master();
    util_ = std::make_unique<TFakeFb4Util>(real->getUtilInterface(), utilVersion);
    master_ = std::make_unique<TFakeMaster>(real, util_.get());
    // TOOApi::Init asks the library entry for the master: the entry answers the fake one
    // while this object API is made.
    current_master_ = master_.get();
    const Tfb_get_master_interface saved = gds_->fb_get_master_interface;
    gds_->fb_get_master_interface = []() -> Firebird::IMaster* {
      return FakeFaults().Hit("fb_get_master_interface", nullptr) ? nullptr : current_master_;
    };
    api_ = std::make_unique<TOOApi>(gds_, ooVer4);
    const bool ready = api_->Init();
    gds_->fb_get_master_interface = saved;
    current_master_ = nullptr;
    if (!ready) api_.reset();
  }
  ~TFakeFb4Api() = default;
  TFakeFb4Api(const TFakeFb4Api&) = delete;
  TFakeFb4Api& operator=(const TFakeFb4Api&) = delete;

  // False when the installed client has no object API (the tests then fail their ASSERT).
  bool Ready() const { return api_ != nullptr; }
  TOOApi& Api() { return *api_; }
  TFakeFb4Util& Util() { return *util_; }
  TGDS* GDS() const { return gds_; }

  // While alive, the library's OOApi is this fake one.
  class TInstalled {
   public:
    explicit TInstalled(TFakeFb4Api& fake) : gds_(fake.gds_), fake_(fake) { std::swap(gds_->OOApi, fake_.api_); }
    ~TInstalled() { std::swap(gds_->OOApi, fake_.api_); }
    TInstalled(const TInstalled&) = delete;
    TInstalled& operator=(const TInstalled&) = delete;

   private:
    TGDS* gds_;
    TFakeFb4Api& fake_;
  };

 private:
  static inline TFakeMaster* current_master_ = nullptr;
  TGDS* gds_ = nullptr;
  std::unique_ptr<TFakeFb4Util> util_;
  std::unique_ptr<TFakeMaster> master_;
  std::unique_ptr<TOOApi> api_;
};

// ---- IMessageMetadata -------------------------------------------------------------------------

// The four names of a column (nullopt: the client gives none), in TMetaField order.
using TFakeColumnNames = std::array<std::optional<std::string>, 4>;

class TFakeMessageMetadata
    : public Firebird::IMessageMetadataImpl<TFakeMessageMetadata, Firebird::CheckStatusWrapper> {
 public:
  explicit TFakeMessageMetadata(std::vector<TFakeColumnNames> columns) : columns_(std::move(columns)) {}

  // The call that reports an error instead of answering: the name of column failColumn.
  void FailAt(unsigned column, TMetaField name) {
    fail_column_ = column;
    fail_name_ = name;
  }
  int Calls() const { return calls_; }

  void addRef() override {}
  int release() override { return 1; }
  unsigned getCount(Firebird::CheckStatusWrapper*) override { return static_cast<unsigned>(columns_.size()); }
  const char* getField(Firebird::CheckStatusWrapper* status, unsigned index) override {
    return Name(status, index, mfSqlName);
  }
  const char* getRelation(Firebird::CheckStatusWrapper* status, unsigned index) override {
    return Name(status, index, mfRelName);
  }
  const char* getOwner(Firebird::CheckStatusWrapper* status, unsigned index) override {
    return Name(status, index, mfOwnName);
  }
  const char* getAlias(Firebird::CheckStatusWrapper* status, unsigned index) override {
    return Name(status, index, mfAliasName);
  }
  unsigned getType(Firebird::CheckStatusWrapper*, unsigned) override { return SQL_LONG; }
  FB_BOOLEAN isNullable(Firebird::CheckStatusWrapper*, unsigned) override { return true; }
  int getSubType(Firebird::CheckStatusWrapper*, unsigned) override { return 0; }
  unsigned getLength(Firebird::CheckStatusWrapper*, unsigned) override { return 4; }
  int getScale(Firebird::CheckStatusWrapper*, unsigned) override { return 0; }
  unsigned getCharSet(Firebird::CheckStatusWrapper*, unsigned) override { return 0; }
  unsigned getOffset(Firebird::CheckStatusWrapper*, unsigned) override { return 0; }
  unsigned getNullOffset(Firebird::CheckStatusWrapper*, unsigned) override { return 0; }
  Firebird::IMetadataBuilder* getBuilder(Firebird::CheckStatusWrapper*) override { return nullptr; }
  unsigned getMessageLength(Firebird::CheckStatusWrapper*) override { return 0; }

 private:
  const char* Name(Firebird::CheckStatusWrapper* status, unsigned index, TMetaField which) {
    ++calls_;
    if (index == fail_column_ && which == fail_name_) {
      SetConversionError(status, "metadata");
      return nullptr;
    }
    if (index >= columns_.size() || !columns_[index][which]) return nullptr;
    return columns_[index][which]->c_str();
  }

  std::vector<TFakeColumnNames> columns_;
  unsigned fail_column_ = ~0u;
  TMetaField fail_name_ = mfSqlName;
  int calls_ = 0;
};

}  // namespace kestro::fbtest
