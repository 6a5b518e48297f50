// The conversion contract: status messages, the guarded decimal parse, the errors of the
// subsystem; and the unit's start-up (database type registry, internal format settings).
#include "typemap/CRDataTypeMap.h"

#include "platform/Format.h"
#include "platform/StrUtils.h"
#include "platform/Units.h"

namespace kestro {

const std::array<const char*, ConvertStatusCount> ConvertStatusMessages = {
    "",
    "Binary value is too long: %s",
    "String value is too long: %s",
    "Date or time value was truncated: %s",
    "Fractional part was truncated: %s",
    "Invalid binary value: %s",
    "Invalid blob value: %s",
    "Value can't be converted: %s",
    "%s has invalid scale",
    "Value is too long: %s",
    "Value is out of range: %s",
    "%s is an invalid boolean value",
    "%s is an invalid GUID value",
    "%s is an invalid Interval value",
    "%s is an invalid date or time value",
    "%s is an invalid SQLTimeStamp value",
    "%s is an invalid integer value",
    "%s is an invalid numeric value",
};

namespace {

// The longest decimal text accepted, blanks around it not counted; the same limit as the
// integer and float text of the converters.
constexpr size_t MaxDecimalTextLength = 255;

}  // namespace

bool TryTextToBcd(std::string_view text, TBcd& bcd) {
  try {
    const AnsiString trimmed = Trim(text);
    if (trimmed.size() > MaxDecimalTextLength) return false;
    TBcd value;
    if (!TryStrToBcd(trimmed, value, DefaultFormatSettings())) return false;
    bcd = value;
    return true;
  } catch (...) {
    return false;
  }
}

EDataTypeMappingError::EDataTypeMappingError() : Exception("Unexpected data type mapping error") {}

AnsiString DataMappingErrorText(std::string_view fieldName, TConvertStatus status, std::string_view valueText) {
  AnsiString text = "Field: ";
  text.append(fieldName);
  text.append("\r\n");
  if (static_cast<size_t>(status) < ConvertStatusCount) {
    text.append(Format(ConvertStatusMessages[status], {valueText}));
  }
  return text;
}

void RaiseDataMappingError(std::string_view fieldName, TConvertStatus status, std::string_view valueText) {
  throw EDataMappingError(DataMappingErrorText(fieldName, status, valueText));
}

// ---- Unit start-up ------------------------------------------------------------------------

namespace {

std::unique_ptr<TDBTypeInfos> g_db_type_infos;

// A settings record with every field empty (texts empty, characters and numbers 0).
TFormatSettings EmptyFormatSettings() {
  TFormatSettings s;
  s.CurrencyString.clear();
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  s.CurrencyDecimals = 0;
  s.ThousandSeparator = '\0';
  s.DecimalSeparator = '\0';
  s.DateSeparator = '\0';
  s.TimeSeparator = '\0';
  s.ListSeparator = '\0';
  s.ShortDateFormat.clear();
  s.LongDateFormat.clear();
  s.TimeAMString.clear();
  s.TimePMString.clear();
  s.ShortTimeFormat.clear();
  s.LongTimeFormat.clear();
  for (auto& name : s.ShortMonthNames) name.clear();
  for (auto& name : s.LongMonthNames) name.clear();
  for (auto& name : s.ShortDayNames) name.clear();
  for (auto& name : s.LongDayNames) name.clear();
  s.TwoDigitYearCenturyWindow = 0;
  return s;
}

TFormatSettings& InternalSettings() {
  static TFormatSettings settings = EmptyFormatSettings();
  return settings;
}

void InitCRDataTypeMap() {
  TFormatSettings& internal = InternalSettings();
  internal = EmptyFormatSettings();
  g_db_type_infos = std::make_unique<TDBTypeInfos>();
  const TFormatSettings& process = DefaultFormatSettings();
  internal.DecimalSeparator = process.DecimalSeparator;
  internal.DateSeparator = process.DateSeparator;
  internal.TimeSeparator = process.TimeSeparator;
  internal.ShortDateFormat = process.ShortDateFormat;
  internal.LongTimeFormat = process.LongTimeFormat;
  internal.TimeAMString = process.TimeAMString;
  internal.TimePMString = process.TimePMString;
}

void FinalizeCRDataTypeMap() {
  g_db_type_infos.reset();
  InternalSettings() = EmptyFormatSettings();
}

}  // namespace

KESTRO_UNIT("CRDataTypeMap", uoCRDataTypeMap, InitCRDataTypeMap, FinalizeCRDataTypeMap);

TDBTypeInfos& DBTypeInfos() {
  KESTRO_ASSERT(g_db_type_infos != nullptr, "CRDataTypeMap");
  return *g_db_type_infos;
}

const TFormatSettings& InternalFormatSettings() { return InternalSettings(); }

}  // namespace kestro
