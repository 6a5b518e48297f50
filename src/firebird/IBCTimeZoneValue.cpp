// The time-zone value object and the record set's comparison of time-zone values.
#include <cmath>
#include <cstring>

#include "firebird/IBCCall.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCError.h"
#include "platform/Bytes.h"
#include "platform/Scope.h"
#include "platform/SharedRef.h"
#include "typemap/CRDataTypeMap.h"
#include "firebird/IBCTimeZone.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

constexpr char kSUnknownDataType[] = "Unknown data type";
constexpr char kSObjectPrefix[] = "TIBCTimeStampTZ object. ";
constexpr char kSNotCreated[] = "The TIBCTimeStampTZ object was not created. Please check the DataType of the object";
constexpr char kSInternalCompare[] = "Internal error in %s.\r\nInvalid %s: %s";
// About one millisecond.
constexpr double kCompareTolerance = 1.15e-8;

}  // namespace

TIBCTimeStampTZ::TIBCTimeStampTZ(TGDSConnection* connection, Word dataType) : Connection(connection) {
  SetDataType(dataType);
}

TIBCTimeStampTZ::~TIBCTimeStampTZ() {
  FreeBuffer();
  Connection = nullptr;
}

void TIBCTimeStampTZ::CheckCreated(const TIBCTimeStampTZ* value) {
  if (value == nullptr) RaiseError(kSNotCreated);
}

int32_t TIBCTimeStampTZ::BufferSize(Word dataType) {
  if (IsTimeZoneTimeType(dataType)) return 8;
  if (dataType == dtTimeStampTZEx || dataType == dtTimeStampTZ) return 12;
  return 0;
}

void TIBCTimeStampTZ::SetDataType(Word value) {
  if (!IsTimeZoneValueType(value)) RaiseError(AnsiString(kSObjectPrefix) + kSUnknownDataType);
  data_type_ = value;
}

void TIBCTimeStampTZ::AllocBuffer() {
  const int32_t size = BufferSize(data_type_);
  if (size == 0) RaiseError(kSUnknownDataType);
  FreeBuffer();
  buffer_ = ::operator new(static_cast<size_t>(size));
  std::memset(buffer_, 0, static_cast<size_t>(size));
}

void TIBCTimeStampTZ::FreeBuffer() {
  ::operator delete(buffer_);
  buffer_ = nullptr;
}

void* TIBCTimeStampTZ::GetBuffer() {
  if (BufferSize(data_type_) == 0) RaiseError(kSUnknownDataType);
  return buffer_;
}

const void* TIBCTimeStampTZ::GetBuffer() const {
  if (BufferSize(data_type_) == 0) RaiseError(kSUnknownDataType);
  return buffer_;
}

void TIBCTimeStampTZ::SetNull(bool value) {
  if (value) FreeBuffer();
}

void TIBCTimeStampTZ::Assign(const TIBCTimeStampTZ* source) {
  CheckCreated(source);
  if (source == this) return;
  Connection = source->Connection;
  const Word previous = data_type_;
  data_type_ = source->data_type_;
  if (source->buffer_ == nullptr) return;
  // A buffer of the other size is made anew.
  if (buffer_ == nullptr || BufferSize(previous) != BufferSize(data_type_)) AllocBuffer();
  std::memcpy(buffer_, source->buffer_, static_cast<size_t>(BufferSize(data_type_)));
}

TGDS* TIBCTimeStampTZ::GetGDS() const {
  if (Connection != nullptr) return Connection->GetGDS();
  return GDSList != nullptr ? GDSList->GetGDS("") : nullptr;
}

TTimeZoneUtils* TIBCTimeStampTZ::GetTimeZoneUtils() const {
  TGDS* gds = GetGDS();
  if (gds == nullptr || !gds->OOApi) return nullptr;
  return gds->OOApi->TimeZoneUtils;
}

void TIBCTimeStampTZ::ResetStatus() {
  TGDS* gds = GetGDS();
  if (gds != nullptr && gds->OOApi && gds->OOApi->Master() != nullptr) gds->OOApi->GetStatus();
}

void TIBCTimeStampTZ::CheckStatus() {
  TGDS* gds = GetGDS();
  if (gds == nullptr || gds->GetOOApiVersion() == ooNotSupported || !gds->OOApi->HasError()) return;
  auto* vector = const_cast<ISC_STATUS*>(gds->OOApi->GetStatusVector());
  if (Connection != nullptr && Connection->GetGDS() != nullptr) Connection->ProcessError(vector, true, nullptr);
  // No connection to process the error: the client error itself.
  gds->OOApi->RaiseStatusError();
}

void TIBCTimeStampTZ::GetAsString(AnsiString& text) {
  TTimeZoneUtils* utils = GetTimeZoneUtils();
  if (utils == nullptr || IsNull()) return;
  ResetStatus();
  if (IsTimeZoneTimeType(data_type_)) utils->TimeTzToStr(TimeBuf(), text, ZoneName);
  else utils->TimeStampTzToStr(TimeStampBuf(), text, ZoneName);
  CheckStatus();
}

void TIBCTimeStampTZ::SetAsString(const AnsiString& text) {
  TTimeZoneUtils* utils = GetTimeZoneUtils();
  if (utils == nullptr) return;
  if (text.empty()) {
    FreeBuffer();
    return;
  }
  const bool fresh = IsNull();
  if (fresh) AllocBuffer();
  ScopeFail onFailure([&] {
    // A value that was null stays null rather than holding a half-written structure.
    if (fresh) FreeBuffer();
  });
  ResetStatus();
  if (IsTimeZoneTimeType(data_type_)) utils->StrToTimeTz(TimeBuf(), text);
  else utils->StrToTimeStampTz(TimeStampBuf(), text);
  ZoneName.clear();
  CheckStatus();
}

TDateTime TIBCTimeStampTZ::GetAsDateTime() {
  TTimeZoneUtils* utils = GetTimeZoneUtils();
  if (utils == nullptr || IsNull()) return 0;
  ResetStatus();
  const TDateTime result =
      IsTimeZoneTimeType(data_type_) ? utils->DecodeTimeTzLocal(TimeBuf()) : utils->DecodeTimeStampTzLocal(TimeStampBuf());
  ZoneName.clear();
  CheckStatus();
  return result;
}

void TIBCTimeStampTZ::SetAsDateTime(TDateTime value) { SetAsDateTimeInZone(value, AnsiString()); }

void TIBCTimeStampTZ::SetAsDateTimeInZone(TDateTime value, const AnsiString& zoneName) {
  TTimeZoneUtils* utils = GetTimeZoneUtils();
  if (utils == nullptr) return;
  AnsiString zone = zoneName;
  if (zone.empty()) GetLocalOffsetText(zone, data_type_, value);
  const bool fresh = IsNull();
  if (fresh) AllocBuffer();
  ScopeFail onFailure([&] { if (fresh) FreeBuffer(); });
  ResetStatus();
  if (IsTimeZoneTimeType(data_type_)) utils->EncodeTimeTz(TimeBuf(), zone, value);
  else utils->EncodeTimeStampTz(TimeStampBuf(), zone, value);
  ZoneName.clear();
  CheckStatus();
}

uint16_t TIBCTimeStampTZ::GetTimeZoneID() {
  if (GetTimeZoneUtils() == nullptr || IsNull()) return 0;
  return IsTimeZoneTimeType(data_type_) ? TimeBuf().time_zone : TimeStampBuf().time_zone;
}

void TIBCTimeStampTZ::GetLocalOffsetText(AnsiString& text, Word dataType, TDateTime value) {
  text = GetTimeZoneUtils() != nullptr ? TTimeZoneUtils::GetLocalOffsetText(dataType, value) : AnsiString();
}

AnsiString TIBCTimeStampTZ::GetTimeZoneName() {
  if (!ZoneName.empty()) return ZoneName;
  TTimeZoneUtils* utils = GetTimeZoneUtils();
  if (utils == nullptr || IsNull()) return AnsiString();
  ResetStatus();
  ZoneName = IsTimeZoneTimeType(data_type_) ? utils->GetTimeTzZoneName(TimeBuf())
                                            : utils->GetTimeStampTzZoneName(TimeStampBuf());
  CheckStatus();
  return ZoneName;
}

bool WriteLocalTimeZoneValue(TGDSConnection* connection, Word kind, TDateTime moment, void* data) {
  const auto value = TSharedRef<TIBCTimeStampTZ>::Adopt(new TIBCTimeStampTZ(connection, kind));
  if (value->GetTimeZoneUtils() == nullptr) return false;
  value->SetAsDateTime(moment);
  if (!value->IsNull()) std::memcpy(data, value->GetBuffer(), static_cast<size_t>(TIBCTimeStampTZ::BufferSize(kind)));
  return true;
}

// ---- comparison ----

int CompareTimeStampTZ(TIBCTimeStampTZ* field, TIBCTimeStampTZ* other) {
  TIBCTimeStampTZ::CheckCreated(field);
  TIBCTimeStampTZ::CheckCreated(other);
  const double a = field->GetAsDateTime();
  const double b = other->GetAsDateTime();
  if (std::fabs(a - b) > kCompareTolerance) return a > b ? 1 : -1;
  const uint16_t za = field->GetTimeZoneID();
  const uint16_t zb = other->GetTimeZoneID();
  return za > zb ? 1 : za < zb ? -1 : 0;
}

int CompareTimeStampTZFieldValue(const void* valueBuf, int32_t valueLen, Word valueType, const void* fieldBuf,
                                 Word fieldType, TGDSConnection* connection) {
  auto objectOf = [](const void* slot) -> TIBCTimeStampTZ* {
    if (slot == nullptr) return nullptr;
    return dynamic_cast<TIBCTimeStampTZ*>(*static_cast<TSharedObject* const*>(slot));
  };
  TIBCTimeStampTZ* field = objectOf(fieldBuf);
  switch (valueType) {
    case dtString:
    case dtWideString:
    case dtDateTime: {
      const auto temp = TSharedRef<TIBCTimeStampTZ>::Adopt(new TIBCTimeStampTZ(connection, fieldType));
      if (valueType == dtString) {
        temp->SetAsString(AnsiString(static_cast<const char*>(valueBuf), valueLen > 0 ? static_cast<size_t>(valueLen) : 0));
      } else if (valueType == dtWideString) {
        const std::u16string_view wide(static_cast<const char16_t*>(valueBuf),
                                       valueLen > 0 ? static_cast<size_t>(valueLen) : 0);
        temp->SetAsString(Utf16ToUtf8(wide));
      } else {
        temp->SetAsDateTime(Load<TDateTime>(valueBuf));
      }
      return CompareTimeStampTZ(field, temp.Get());
    }
    case dtTimeTZEx:
    case dtTimeStampTZEx:
    case dtTimeTZ:
    case dtTimeStampTZ:
      return CompareTimeStampTZ(field, objectOf(valueBuf));
    default:
      throw Exception(Format(kSInternalCompare, {"TGDSRecordSet.InternalCompareFieldValue", "FieldType",
                                                 IntToStr(static_cast<int32_t>(fieldType))}));
  }
}

}  // namespace kestro
