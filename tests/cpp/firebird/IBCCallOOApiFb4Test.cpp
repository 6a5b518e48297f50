// The Firebird 4 object API over stand-ins (FbFakeOOApi.h): DECFLOAT and INT128 texts with
// the interface version checks and the client's errors, their callers in the command,
// long column names from the output metadata, and region-mode time zones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FbFakeOOApi.h"
#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "IBCTimeZoneTestUtil.h"
#include "common/ExpectError.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesDescs.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCConsts.h"
#include "firebird/IBCDataTypeMap.h"
#include "firebird/IBCError.h"
#include "firebird/IBCTimeZone.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {

// Reaches the command's reader of decimal output values.
class TGDSCommandDecimalAccess : public TGDSCommand {
 public:
  using TGDSCommand::ReadDecimalOutValue;
};

namespace {

using fbtest::TFakeFb4Api;
using tztest::RaisedText;

constexpr char kNotSupported[] = "Operation is not supported by the database";

std::string ConversionError(const std::string& text) { return "conversion error from string \"" + text + "\""; }

// ---- DECFLOAT and INT128 texts -----------------------------------------------------------------

TEST(IBCOOApiFb4, DecFloatAndInt128TextsBothWays) {
  TFakeFb4Api fake;
  ASSERT_TRUE(fake.Ready());
  TOOApi& api = fake.Api();
  struct Row {
    int32_t sqlType;  // SQL_INT128: the scale decides
    int scale;
    uint64_t key;
    size_t size;
    const char* text;
  } rows[] = {
      {SQL_DEC16, 0, 1, 8, "1.5"},
      {SQL_DEC16, 0, 2, 8, "-0.000001"},
      {SQL_DEC16, 0, 3, 8, "9.999999999999999E+384"},
      {SQL_DEC34, 0, 4, 16, "1.234567890123456789012345678901234E+6144"},
      {SQL_INT128, -2, 12345, 16, "123.45"},
      {SQL_INT128, 0, static_cast<uint64_t>(-1), 16, "-1"},
      {SQL_INT128, 3, 7, 16, "7000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    uint8_t value[16];
    std::memset(value, 0xA5, sizeof value);
    if (row.sqlType == SQL_INT128) api.StrToInt128(row.scale, row.text, value);
    else api.StrToDecFloat(row.sqlType, row.text, value);
    EXPECT_FALSE(api.HasError());
    EXPECT_EQ(fbtest::LoadFakeValue(value), row.key);
    if (row.size == 8) {
      EXPECT_EQ(value[8], 0xA5);  // DECFLOAT(16) writes its 8 bytes only
    }
    const AnsiString back = row.sqlType == SQL_INT128 ? api.Int128ToStr(value, row.scale)
                                                      : api.DecFloatToStr(value, row.sqlType);
    EXPECT_EQ(back, row.text);
    EXPECT_LE(back.size(), 63u);
  }
}

TEST(IBCOOApiFb4, ClientErrorsAreRaisedAndNothingIsReportedAsDone) {
  TFakeFb4Api fake;
  ASSERT_TRUE(fake.Ready());
  TOOApi& api = fake.Api();
  uint8_t value[16] = {};
  ExpectError<EIBCError>([&] { api.StrToDecFloat(SQL_DEC16, "one and a half", value); },
                         ConversionError("one and a half"));
  EXPECT_TRUE(api.HasError());
  EXPECT_EQ(fbtest::LoadFakeValue(value), 0u);
  ExpectError<EIBCError>([&] { api.StrToInt128(-2, "12.3.4", value); }, ConversionError("12.3.4"));
  fbtest::StoreFakeValue(value, 99, 16);
  ExpectError<EIBCError>([&] { api.Int128ToStr(value, 0); }, ConversionError("(unknown value)"));
  ExpectError<EIBCError>([&] { api.DecFloatToStr(value, SQL_DEC34); }, ConversionError("(unknown value)"));
  // The next conversion starts from a clean status.
  fbtest::StoreFakeValue(value, 1, 16);
  EXPECT_EQ(api.DecFloatToStr(value, SQL_DEC34), "1.5");
  EXPECT_FALSE(api.HasError());
  // Only the two DECFLOAT types have a DECFLOAT interface.
  EXPECT_EQ(RaisedText([&] { api.DecFloatToStr(value, SQL_DOUBLE); }), kNotSupported);
  EXPECT_EQ(RaisedText([&] { api.StrToDecFloat(SQL_INT128, "1", value); }), kNotSupported);
}

// Each call the module makes through the object API, failed as a client fails it when the
// connection is lost: the operation raises (the client's own error, or "not supported" where
// no IUtil came), leaves its output as it was, and works again once the client does.
TEST(IBCOOApiFb4, EveryFailedObjectCallRaisesAndLeavesNothingDone) {
  fbtest::TFakeFaultsCleared cleared;
  constexpr char kLost[] = "Error reading data from the connection";
  const TDateTime noon = EncodeDate(2024, 7, 15) + 0.5;
  struct TCase {
    const char* call;
    const char* error;  // a part of the raised text
    // The operation; the value bytes it writes (0xA5 each before it runs) or reads, and the
    // text of its result.
    std::function<std::string(TOOApi&, TTimeZoneUtils&, uint8_t*)> operation;
    const char* result;  // when it works
  };
  auto decToStr = [](int32_t type, uint64_t key) {
    return [=](TOOApi& api, TTimeZoneUtils&, uint8_t* value) {
      fbtest::StoreFakeValue(value, key, 16);
      return std::string(api.DecFloatToStr(value, type));
    };
  };
  auto strToDec = [](int32_t type, const char* text) {
    return [=](TOOApi& api, TTimeZoneUtils&, uint8_t* value) {
      api.StrToDecFloat(type, text, value);
      return std::to_string(fbtest::LoadFakeValue(value));
    };
  };
  auto int128ToStr = [](TOOApi& api, TTimeZoneUtils&, uint8_t* value) {
    fbtest::StoreFakeValue(value, 12345, 16);
    return std::string(api.Int128ToStr(value, -2));
  };
  auto strToInt128 = [](TOOApi& api, TTimeZoneUtils&, uint8_t* value) {
    api.StrToInt128(-2, "123.45", value);
    return std::to_string(fbtest::LoadFakeValue(value));
  };
  auto zoneID = [](TOOApi&, TTimeZoneUtils& zones, uint8_t*) {
    int32_t offset = 0;
    return std::to_string(zones.GetTimeZoneID("Europe/Berlin", offset));
  };
  auto zoneName = [](TOOApi&, TTimeZoneUtils& zones, uint8_t*) {
    return std::string(zones.GetTimeZoneName(fbtest::TFakeFb4Util::kBerlinID));
  };
  auto utcStamp = [=](TOOApi&, TTimeZoneUtils& zones, uint8_t*) {
    return std::string(FormatDateTime("yyyy-mm-dd hh:nn", zones.LocalToUtcTimeStamp("Europe/Berlin", noon)));
  };
  auto utcTime = [](TOOApi&, TTimeZoneUtils& zones, uint8_t*) {
    return std::string(FormatDateTime("hh:nn", zones.LocalToUtcTime("Europe/Berlin", 0.5 / 24)));
  };
  // A failed decode leaves its status for the value object to report: the text is not used.
  auto stampText = [](TOOApi& api, TTimeZoneUtils& zones, uint8_t*) {
    ISC_TIMESTAMP_TZ_EX value{};
    value.utc_timestamp.timestamp_date = 60000;
    value.time_zone = fbtest::TFakeFb4Util::kBerlinID;
    AnsiString text, zone;
    zones.TimeStampTzToStr(value, text, zone);
    api.CheckStatusError();
    return std::string(zone);
  };
  auto timeText = [](TOOApi& api, TTimeZoneUtils& zones, uint8_t*) {
    ISC_TIME_TZ_EX value{};
    value.time_zone = fbtest::TFakeFb4Util::kBerlinID;
    AnsiString text, zone;
    zones.TimeTzToStr(value, text, zone);
    api.CheckStatusError();
    return std::string(zone);
  };
  const TCase cases[] = {
      {"IMaster::getUtilInterface", kNotSupported, decToStr(SQL_DEC16, 1), "1.5"},
      {"IUtil::getDecFloat16", kLost, decToStr(SQL_DEC16, 2), "-0.000001"},
      {"IUtil::getDecFloat34", kLost, strToDec(SQL_DEC34, "1.5"), "1"},
      {"IDecFloat::toString", kLost, decToStr(SQL_DEC34, 4), "1.234567890123456789012345678901234E+6144"},
      {"IDecFloat::fromString", kLost, strToDec(SQL_DEC16, "9.999999999999999E+384"), "3"},
      {"IUtil::getInt128", kLost, strToInt128, "12345"},
      {"IInt128::toString", kLost, int128ToStr, "123.45"},
      {"IInt128::fromString", kLost, strToInt128, "12345"},
      {"IUtil::encodeTimeTz", "Invalid Time Zone Name: Europe/Berlin", zoneID, "65534"},
      {"IUtil::encodeTimeTz", "Invalid Time Zone Name: Europe/Berlin", utcTime, "23:30"},
      {"IUtil::encodeTimeStampTz", "Invalid Time Zone Name: Europe/Berlin", utcStamp, "2024-07-15 11:00"},
      {"IUtil::decodeTimeTz", "Invalid Time Zone ID: (65534)", zoneName, "Europe/Berlin"},
      {"IUtil::decodeTimeTz", kLost, timeText, "Europe/Berlin"},
      {"IUtil::decodeTimeStampTz", kLost, stampText, "Europe/Berlin"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.call);
    TFakeFb4Api fake;
    ASSERT_TRUE(fake.Ready());
    TTimeZoneUtils zones(&fake.Api());
    // The zones' probe asks the client before the fault is set (the IUtil it gets is kept).
    if (std::string(c.call).rfind("IUtil::", 0) == 0) {
      ASSERT_TRUE(zones.HasRegionNames());
    }
    uint8_t value[16];
    std::memset(value, 0xA5, sizeof value);
    fbtest::FakeFaults().Fail(c.call);
    const std::string raised = RaisedText([&] { c.operation(fake.Api(), zones, value); });
    EXPECT_EQ(fbtest::FakeFaults().Failures(), 1);
    EXPECT_NE(raised.find(c.error), std::string::npos) << raised;
    if (std::string(c.call).find("fromString") != std::string::npos || c.call == std::string("IUtil::getDecFloat34")) {
      for (uint8_t b : value) EXPECT_EQ(b, 0xA5);  // nothing written
    }
    fbtest::FakeFaults().Clear();
    EXPECT_EQ(c.operation(fake.Api(), zones, value), c.result);
  }
  // The master interface's entry: without a master the object API is not made at all, and
  // the library then goes on without it (the commands refuse these types, as above).
  fbtest::FakeFaults().Fail("fb_get_master_interface");
  TFakeFb4Api noMaster;
  EXPECT_FALSE(noMaster.Ready());
  EXPECT_EQ(fbtest::FakeFaults().Failures(), 1);
}

TEST(IBCOOApiFb4, InterfacesOfAnOlderVersionAreNotUsed) {
  uint8_t value[16] = {};
  {
    // Version 3: DECFLOAT, but no INT128 yet.
    TFakeFb4Api fake(fb4::kUtilVersion3);
    ASSERT_TRUE(fake.Ready());
    fake.Api().StrToDecFloat(SQL_DEC16, "1.5", value);
    EXPECT_EQ(fake.Api().DecFloatToStr(value, SQL_DEC16), "1.5");
    EXPECT_EQ(RaisedText([&] { fake.Api().StrToInt128(0, "-1", value); }), kNotSupported);
    EXPECT_EQ(RaisedText([&] { fake.Api().Int128ToStr(value, 0); }), kNotSupported);
  }
  {
    // A DECFLOAT interface below its own version 2.
    TFakeFb4Api fake;
    ASSERT_TRUE(fake.Ready());
    fake.Util().DecFloat16().table.version = 1;
    EXPECT_EQ(RaisedText([&] { fake.Api().DecFloatToStr(value, SQL_DEC16); }), kNotSupported);
  }
  // The installed Firebird 3 client: its IUtil is version 2.
  TGDS* gds = fbtest::RealClient();
  ASSERT_TRUE(gds->OOApi);
  EXPECT_EQ(RaisedText([&] { gds->OOApi->StrToDecFloat(SQL_DEC34, "1.5", value); }), kNotSupported);
  EXPECT_EQ(RaisedText([&] { gds->OOApi->Int128ToStr(value, 0); }), kNotSupported);
}

// ---- the command's callers -----------------------------------------------------------------------

TEST(IBCOOApiFb4, TheCommandWritesAndReadsDecimalValuesThroughTheObjectAPI) {
  TFakeFb4Api fake;
  ASSERT_TRUE(fake.Ready());
  TGDSConnection connection;
  connection.BindGDS(fake.GDS());
  TGDSCommandDecimalAccess command;
  command.SetConnection(&connection);
  TSQLDA da(nullptr, vtGDS7);
  da.AllocSQLDA(1);
  TSQLVARAccessor* var = da.Vars(0);

  auto* param = static_cast<TIBCParamDesc*>(command.AddParam());
  param->SetDataType(dtFMTBCD);
  param->SetParamType(pdInput);
  param->DBType = ibcInt128;
  param->SetScale(0);
  uint8_t data[16] = {};
  Variant text("-1");
  {
    TFakeFb4Api::TInstalled installed(fake);
    command.WriteParamValue(param, text, data, var);
  }
  EXPECT_EQ(fbtest::LoadFakeValue(data), static_cast<uint64_t>(-1));
  // Without a Firebird 4 client the same value is refused, never sent half-written.
  EXPECT_EQ(RaisedText([&] { command.WriteParamValue(param, text, data, var); }), kNotSupported);

  // An output value: the text of the object API, as a decimal of the parameter's type.
  fbtest::StoreFakeValue(data, 12345, 16);
  var->SetSqlType(SQL_INT128);
  var->SetSqlScale(-2);
  param->SetParamType(pdOutput);
  Variant value;
  {
    TFakeFb4Api::TInstalled installed(fake);
    command.ReadDecimalOutValue(param, var, data, value);
  }
  EXPECT_EQ(VarToStr(value), "123.45");

  auto* dec = static_cast<TIBCParamDesc*>(command.AddParam());
  dec->SetDataType(dtFloat);
  dec->SetParamType(pdOutput);
  dec->DBType = ibcDecFloat16;
  fbtest::StoreFakeValue(data, 1, 8);
  var->SetSqlType(SQL_DEC16);
  {
    TFakeFb4Api::TInstalled installed(fake);
    command.ReadDecimalOutValue(dec, var, data, value);
  }
  EXPECT_DOUBLE_EQ(value.AsDouble(), 1.5);
}

// NUMERIC(38, s) is an INT128 of SQL scale -s both ways: the value written at the parameter's
// scale is the one the fetch reads back; DECFLOAT values read as their doubles.
TEST(IBCOOApiFb4, DecimalValuesKeepTheirScaleBothWays) {
  TFakeFb4Api fake;
  ASSERT_TRUE(fake.Ready());
  TGDSConnection connection;
  connection.BindGDS(fake.GDS());
  TGDSCommandDecimalAccess command;
  command.SetConnection(&connection);
  TSQLDA da(nullptr, vtGDS7);
  da.AllocSQLDA(1);
  TSQLVARAccessor* var = da.Vars(0);
  struct Row {
    Word dbType;
    int32_t scale;  // decimal places of a NUMERIC(38, scale)
    uint64_t key;
    const char* text;
  } rows[] = {
      {ibcInt128, 0, static_cast<uint64_t>(-1), "-1"},
      {ibcInt128, 2, 12345, "123.45"},
      {ibcInt128, 10, 12345, "0.0000012345"},
      {ibcInt128, 10, static_cast<uint64_t>(-5), "-0.0000000005"},
      {ibcDecFloat16, 0, 2, "-0.000001"},
      {ibcDecFloat34, 0, 1, "1.5"},
  };
  TFakeFb4Api::TInstalled installed(fake);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto* param = static_cast<TIBCParamDesc*>(command.AddParam());
    param->SetDataType(row.dbType == ibcInt128 ? dtFMTBCD : dtFloat);
    param->SetParamType(pdInput);
    param->DBType = row.dbType;
    param->SetScale(row.scale);
    uint8_t data[16] = {};
    if (row.dbType == ibcInt128) {
      Variant text(row.text);
      command.WriteParamValue(param, text, data, var);
      EXPECT_EQ(fbtest::LoadFakeValue(data), row.key);
    } else {
      fbtest::StoreFakeValue(data, row.key, row.dbType == ibcDecFloat16 ? 8 : 16);
    }
    var->SetSqlType(row.dbType == ibcInt128 ? SQL_INT128 : row.dbType == ibcDecFloat16 ? SQL_DEC16 : SQL_DEC34);
    var->SetSqlScale(static_cast<int16_t>(-row.scale));
    param->SetParamType(pdOutput);
    Variant value;
    command.ReadDecimalOutValue(param, var, data, value);
    if (row.dbType == ibcInt128) EXPECT_EQ(VarToStr(value), row.text);
    else EXPECT_DOUBLE_EQ(value.AsDouble(), std::stod(row.text));
  }
}

// ---- long column names ---------------------------------------------------------------------------

TEST(IBCOOApiFb4, LongNamesFromTheOutputMetadata) {
  TGDS* gds = fbtest::RealClient();
  ASSERT_TRUE(gds->OOApi);
  const std::string longName(120, 'N');
  fbtest::TFakeMessageMetadata metadata({
      {longName, "ORDERS", "SYSDBA", "ALIAS_" + longName},
      {std::string("caf\xC3\xA9"), std::nullopt, std::nullopt, std::string("caf\xC3\xA9")},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  });
  int checks = 0;
  const std::vector<TGDSColumnNames> names =
      TGDSRecordSet::ReadLongNames(&metadata, gds->OOApi->GetStatus(), true, [&] { ++checks; });
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(checks, 1 + 3 * 4);  // after getCount and after every name
  EXPECT_EQ(metadata.Calls(), 12);
  EXPECT_EQ(names[0][mfSqlName], longName);
  EXPECT_EQ(names[0][mfRelName], "ORDERS");
  EXPECT_EQ(names[0][mfOwnName], "SYSDBA");
  EXPECT_EQ(names[0][mfAliasName], "ALIAS_" + longName);
  EXPECT_EQ(names[1][mfSqlName], "caf\xC3\xA9");
  EXPECT_FALSE(names[1][mfRelName].has_value());
  for (const auto& name : names[2]) EXPECT_FALSE(name.has_value());
  EXPECT_TRUE(TGDSRecordSet::ReadLongNames(nullptr, gds->OOApi->GetStatus(), true, [] {}).empty());
}

TEST(IBCOOApiFb4, AnErrorOfTheMetadataStopsTheNames) {
  TGDS* gds = fbtest::RealClient();
  ASSERT_TRUE(gds->OOApi);
  fbtest::TFakeMessageMetadata metadata({{"A", "T", "O", "A"}, {"B", "T", "O", "B"}});
  metadata.FailAt(1, mfRelName);
  TOOApi& api = *gds->OOApi;
  ExpectError<EIBCError>(
      [&] { TGDSRecordSet::ReadLongNames(&metadata, api.GetStatus(), false, [&] { api.CheckStatusError(); }); },
      ConversionError("metadata"));
  EXPECT_EQ(metadata.Calls(), 6);  // nothing is asked after the failing call
}

// ---- region-mode time zones ---------------------------------------------------------------------

TEST(IBCOOApiFb4, RegionModeOverTheClientsZones) {
  TFakeFb4Api fake;
  ASSERT_TRUE(fake.Ready());
  TTimeZoneUtils utils(&fake.Api());
  EXPECT_TRUE(utils.HasRegionNames());  // the probe's zone is a region
  int32_t offset = 7;
  EXPECT_EQ(utils.GetTimeZoneID("Europe/Berlin", offset), fbtest::TFakeFb4Util::kBerlinID);
  EXPECT_EQ(offset, 7);  // region mode leaves the offset alone
  EXPECT_EQ(utils.GetTimeZoneName(fbtest::TFakeFb4Util::kBerlinID), "Europe/Berlin");

  const TDateTime noon = EncodeDate(2024, 7, 15) + 0.5;
  EXPECT_NEAR(utils.LocalToUtcTimeStamp("Europe/Berlin", noon), noon - 1.0 / 24, 1e-9);
  EXPECT_NEAR(utils.LocalToUtcTimeStamp("-03:00", EncodeDate(2024, 12, 31) + 22.0 / 24),
              EncodeDate(2025, 1, 1) + 1.0 / 24, 1e-9);
  EXPECT_NEAR(utils.LocalToUtcTime("Europe/Berlin", 0.5 / 24), 23.5 / 24, 1e-9);
  EXPECT_EQ(utils.GetZoneOffsetMinutes("Europe/Berlin", noon), 60);
  EXPECT_EQ(utils.GetZoneOffsetMinutes("+05:30", noon), 330);
  EXPECT_EQ(RaisedText([&] { utils.LocalToUtcTimeStamp("Mars/Olympus", noon); }),
            "Invalid Time Zone Name: Mars/Olympus");

  ISC_TIMESTAMP_TZ_EX value{};
  utils.EncodeTimeStampTz(value, "Europe/Berlin", noon);
  AnsiString text, zone;
  utils.TimeStampTzToStr(value, text, zone);
  EXPECT_EQ(text, "7/15/2024 12:00:00.0000 Europe/Berlin");
  EXPECT_EQ(zone, "Europe/Berlin");
}

// ---- DECFLOAT and INT128 columns through the record set's fetch ----------------------------------

// A Firebird 3 server sends no DECFLOAT or INT128 column; a Firebird 4 client describes them as
// SQL_DEC16 (8 bytes), SQL_DEC34 and SQL_INT128 (16 bytes) and leaves their raw bytes where
// the entry points. While alive, this scope makes the installed client describe so every
// column selected as CHAR(8|16) CHARACTER SET OCTETS whose alias starts with DEC16_, DEC34_ or
// I128_<decimal places>_. Each fetch hands the client the column's own octets type again and
// restores the Firebird 4 one after, so the same bytes land in the same place.
class TFb4ColumnsScope {
 public:
  explicit TFb4ColumnsScope(TGDS* gds) : gds_(gds) {
    real_describe_ = gds->isc_dsql_describe;
    real_fetch_ = gds->isc_dsql_fetch;
    gds->isc_dsql_describe = &Describe;
    gds->isc_dsql_fetch = &Fetch;
  }
  ~TFb4ColumnsScope() {
    gds_->isc_dsql_describe = real_describe_;
    gds_->isc_dsql_fetch = real_fetch_;
    described_.clear();
  }
  TFb4ColumnsScope(const TFb4ColumnsScope&) = delete;
  TFb4ColumnsScope& operator=(const TFb4ColumnsScope&) = delete;

 private:
  struct TWire {
    int16_t Type;
    int16_t Scale;
    int16_t SubType;
  };

  static std::string AliasOf(const XSQLVAR& var) {
    return std::string(var.aliasname, static_cast<size_t>(var.aliasname_length));
  }
  static std::optional<TWire> Fb4TypeOf(const std::string& alias) {
    if (alias.rfind("DEC16_", 0) == 0) return TWire{SQL_DEC16, 0, 0};
    if (alias.rfind("DEC34_", 0) == 0) return TWire{SQL_DEC34, 0, 0};
    if (alias.rfind("I128_", 0) == 0) return TWire{SQL_INT128, static_cast<int16_t>(-std::stoi(alias.substr(5))), 0};
    return std::nullopt;
  }
  static void SetWire(XSQLVAR& var, const TWire& wire) {
    var.sqltype = static_cast<ISC_SHORT>(wire.Type | (var.sqltype & 1));
    var.sqlscale = wire.Scale;
    var.sqlsubtype = wire.SubType;
  }

  static ISC_STATUS Describe(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short dialect, XSQLDA* da) {
    const ISC_STATUS result = real_describe_(status, statement, dialect, da);
    if (result != 0) return result;
    for (int i = 0; i < std::min(da->sqln, da->sqld); ++i) {
      XSQLVAR& var = da->sqlvar[i];
      const std::string alias = AliasOf(var);
      const std::optional<TWire> fb4 = Fb4TypeOf(alias);
      if (!fb4) continue;
      described_[alias] = TWire{static_cast<int16_t>(var.sqltype & ~1), var.sqlscale, var.sqlsubtype};
      SetWire(var, *fb4);
    }
    return result;
  }

  static ISC_STATUS Fetch(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short dialect, const XSQLDA* da) {
    auto* out = const_cast<XSQLDA*>(da);  // the caller's own descriptor
    std::vector<std::pair<XSQLVAR*, TWire>> swapped;
    for (int i = 0; i < std::min(out->sqln, out->sqld); ++i) {
      XSQLVAR& var = out->sqlvar[i];
      const auto own = described_.find(AliasOf(var));
      if (own == described_.end()) continue;
      swapped.emplace_back(&var, TWire{static_cast<int16_t>(var.sqltype & ~1), var.sqlscale, var.sqlsubtype});
      SetWire(var, own->second);
    }
    const ISC_STATUS result = real_fetch_(status, statement, dialect, out);
    for (auto& [var, fb4] : swapped) SetWire(*var, fb4);
    return result;
  }

  TGDS* gds_;
  static inline Tisc_dsql_describe real_describe_ = nullptr;
  static inline Tisc_dsql_fetch real_fetch_ = nullptr;
  static inline std::map<std::string, TWire> described_;
};

class IBCRecordSetFb4Test : public fbtest::FirebirdTest {};

// The octets literal of a stand-in value: its key in the first 8 bytes (little-endian), the
// sign extended over the rest.
std::string FakeValueLiteral(uint64_t key, size_t size) {
  uint8_t bytes[16] = {};
  fbtest::StoreFakeValue(bytes, key, size);
  std::string text = "cast(x'";
  char hex[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    text += hex;
  }
  return text + "' as char(" + std::to_string(size) + ") character set octets)";
}

// With FMTBCD on, DECFLOAT and INT128 columns are read into the record as exact decimals by
// the object API's texts, each at its column's scale; a null stays null; a value that no BCD
// holds fails the fetch with its text.
TEST_F(IBCRecordSetFb4Test, DecFloatAndInt128ColumnsFetchedAsExactDecimals) {
  TFakeFb4Api fake;
  ASSERT_TRUE(fake.Ready());
  fbtest::TGDSConnectionPtr connection = fbtest::NewTargetConnection(fbtest::EmbeddedTarget(CreateEmbeddedDb()));
  connection->SetProp(prEnableFMTBCD, true);
  connection->Connect("");
  ASSERT_EQ(connection->GetGDS(), fake.GDS());
  TGDSTransaction* transaction = connection->GetGDSTransaction();
  transaction->StartTransaction();

  struct Column {
    const char* alias;
    uint64_t key;
    size_t size;
    const char* text;  // nullptr: a null value
  } columns[] = {
      {"DEC16_A", 1, 8, "1.5"},
      {"DEC16_B", 2, 8, "-0.000001"},
      {"DEC34_A", 1, 16, "1.5"},
      {"I128_2_A", 12345, 16, "123.45"},
      {"I128_0_A", static_cast<uint64_t>(-1), 16, "-1"},
      {"I128_10_A", 12345, 16, "0.0000012345"},
      {"I128_10_B", static_cast<uint64_t>(-5), 16, "-0.0000000005"},
      {"DEC34_NULL", 0, 16, nullptr},
  };
  std::string sql = "select ";
  for (const Column& c : columns) {
    if (&c != columns) sql += ", ";
    sql += c.text != nullptr ? FakeValueLiteral(c.key, c.size)
                             : "cast(null as char(" + std::to_string(c.size) + ") character set octets)";
    sql += " as " + std::string(c.alias);
  }
  sql += " from rdb$database";

  // Prepared over the installed client, whose object API has no statement interface to ask
  // the long names of; opened and fetched with the Firebird 4 utilities in place.
  TFb4ColumnsScope fb4Columns(fake.GDS());
  std::optional<TFakeFb4Api::TInstalled> installed;
  auto open = [&](const std::string& text) {
    installed.reset();
    auto rs = NewRecordSet<TGDSRecordSet>();
    rs->SetConnection(connection.get());
    rs->SetTransaction(transaction);
    rs->SetSQL(text);
    rs->Prepare();
    installed.emplace(fake);
    rs->Open();
    return rs;
  };
  std::unique_ptr<TGDSRecordSet> rs = open(sql);
  void* rec = nullptr;
  rs->AllocRecBuf(rec);
  ScopeExit freeRec([&] { rs->FreeRecBuf(rec); });
  rs->GetNextRecord(rec);
  ASSERT_FALSE(rs->Eof());
  for (const Column& c : columns) {
    SCOPED_TRACE(c.alias);
    TFieldDesc* field = rs->FieldByName(c.alias);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->DataType(), dtFMTBCD);
    if (c.text == nullptr) {
      EXPECT_TRUE(rs->GetNull(field, rec));
      continue;
    }
    Variant value;
    rs->GetFieldAsVariant(field, rec, value);
    EXPECT_EQ(VarToStr(value), c.text);
  }

  // Past what a BCD holds: the fetch names the value.
  std::unique_ptr<TGDSRecordSet> big = open("select " + FakeValueLiteral(3, 8) + " as dec16_big from rdb$database");
  void* bigRec = nullptr;
  big->AllocRecBuf(bigRec);
  ScopeExit freeBigRec([&] { big->FreeRecBuf(bigRec); });
  EXPECT_EQ(RaisedText([&] { big->GetNextRecord(bigRec); }), "Invalid BCD value: 9.999999999999999E+384");
  installed.reset();
  transaction->Rollback();
}

}  // namespace
}  // namespace kestro
