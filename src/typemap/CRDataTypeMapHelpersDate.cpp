// CRDataTypeMap, converter helpers for dates, times and timestamps.
#include "typemap/CRDataTypeMapHelpersDate.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/CRFunctions.h"
#include "platform/Ascii.h"
#include "platform/DateTimeFormatEngine.h"
#include "platform/Exceptions.h"
#include "platform/Numbers.h"

namespace kestro {

namespace {

// The value source of the format scanner that only notes whether an hour, minute or second
// is printed; every value is that of midnight.
class TPrintsTimeProbe {
 public:
  void AppendYear(AnsiString&, bool) {}
  Word Month() { return 1; }
  Word Day() { return 1; }
  Word DayOfWeek() { return 1; }
  Word Hour() { return Printed(); }
  Word Minute() { return Printed(); }
  Word Second() { return Printed(); }
  bool IsAfternoon() { return false; }
  void AppendFraction(AnsiString&, unsigned) {}
  bool HasTimeOfDay(bool) { return false; }

  bool PrintsTime = false;

 private:
  Word Printed() {
    PrintsTime = true;
    return 0;
  }
};

// Whether a pattern of SQLTimeStampToStr prints an hour, minute or second of a value at
// midnight (so "c" prints none: its time part is left out then), as that formatter expands
// the formats named in the pattern.
bool TimeStampPatternPrintsTime(std::string_view f, const TFormatSettings& fs) {
  TPrintsTimeProbe probe;
  TDateTimeFormatEngine(dlSQLTimeStamp, probe, fs).Run(f);
  return probe.PrintsTime;
}

// ---- settings for a rule format -------------------------------------------------------------------

TFormatSettings RuleSettings(std::string_view format, std::string_view shortDateFormat,
                             std::string_view longTimeFormat) {
  TFormatSettings settings = InternalFormatSettings();
  settings.ShortDateFormat = AnsiString(shortDateFormat);
  settings.LongTimeFormat = AnsiString(longTimeFormat);
  settings.DateSeparator = format.find('-') != std::string_view::npos ? '-' : '.';
  settings.DecimalSeparator = '.';
  return settings;
}

// A date-time format split at its first blank into the date and the time format.
TFormatSettings DateTimeRuleSettings(std::string_view format) {
  const size_t blank = format.find(' ');
  if (blank == std::string_view::npos) return RuleSettings(format, format, std::string_view());
  return RuleSettings(format, format.substr(0, blank), format.substr(blank + 1));
}

// The parse of all three Try helpers: the date-time parser on the trimmed text.
bool ParseDateTimeText(std::string_view text, const TFormatSettings& settings, TDateTime& value) {
  return TryStrToDateTime(AsciiTrim(text), value, settings);
}

// A zone minute as the zone fields hold it: 0..59, or -59..-1 at zone hour 0.
bool IsValidZoneMinute(int16_t timeZoneHour, int16_t timeZoneMinute) {
  if (timeZoneMinute >= 0) return timeZoneMinute <= 59;
  return timeZoneHour == 0 && timeZoneMinute >= -59;
}

TSQLTimeStamp TimeStampPart(const TSQLTimeStampOffset& v) {
  return TSQLTimeStamp{v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second, v.Fractions};
}

void SetTimeStampPart(TSQLTimeStampOffset& v, const TSQLTimeStamp& t) {
  v.Year = t.Year;
  v.Month = t.Month;
  v.Day = t.Day;
  v.Hour = t.Hour;
  v.Minute = t.Minute;
  v.Second = t.Second;
  v.Fractions = t.Fractions;
}

TTimeStamp ZeroDateTimePair() { return TTimeStamp{0, DateDelta}; }

}  // namespace

// ==== formats ===================================================================================

AnsiString TDateTimeConverterHelpers::ShortenDateTimeFormat(std::string_view format, int32_t limit) {
  const int64_t length = static_cast<int64_t>(format.size());
  if (limit >= length) return AnsiString(format);
  auto endsWith = [&](std::string_view marker) {
    return format.size() >= marker.size() && format.substr(format.size() - marker.size()) == marker;
  };
  size_t n = format.size();
  if (n > 5 && endsWith("AM/PM")) {
    n -= 5;
  } else if (n > 4 && endsWith("AMPM")) {
    n -= 4;
  } else if (n > 3 && endsWith("A/P")) {
    n -= 3;
  } else {
    while (static_cast<int64_t>(n) > limit && n > 0 && format[n - 1] == 'z') --n;
    if (n > 0 && format[n - 1] == '.') --n;
  }
  return AnsiString(AsciiTrim(format.substr(0, n)));
}

AnsiString TDateTimeConverterHelpers::FormatDateTimeText(std::string_view format, TDateTime value,
                                                         const TFormatSettings& settings) {
  TDateTimeFormatSource source(value);
  source.DecodeAll();
  return TDateTimeFormatEngine(dlPattern, source, settings).Run(format);
}

// ==== timestamp texts ==============================================================================

TConvertStatus TDateTimeConverterHelpers::SQLTimeStampToText(const TSQLTimeStamp& value, int32_t fractionDigits,
                                                             AnsiString& text, std::string_view format,
                                                             const TFormatSettings& settings) {
  text = SQLTimeStampToStr(format, value, settings);
  const bool midnight = value.Hour == 0 && value.Minute == 0 && value.Second == 0 && value.Fractions == 0;
  if (midnight && !settings.LongTimeFormat.empty() &&
      !TimeStampPatternPrintsTime(format, settings)) {
    text += ' ';
    text += SQLTimeStampToStr(settings.LongTimeFormat, ResetSQLTimeStamp, settings);
  }
  if (fractionDigits > 0) {
    AnsiString digits = std::to_string(value.Fractions);
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    text += '.';
    text.append(digits, 0, std::min(digits.size(), static_cast<size_t>(fractionDigits)));
  }
  return csSuccess;
}

TConvertStatus TDateTimeConverterHelpers::SQLTimeStampOffsetToText(const TSQLTimeStampOffset& value,
                                                                   int32_t fractionDigits, AnsiString& text,
                                                                   std::string_view format) {
  SQLTimeStampToText(TimeStampPart(value), fractionDigits, text, format, DefaultFormatSettings());
  // The sign of the zone: the hour carries it, or the minute when the hour is 0.
  const bool west = value.TimeZoneHour < 0 || (value.TimeZoneHour == 0 && value.TimeZoneMinute < 0);
  text += west ? " -" : " +";
  AppendZeroPadded(text, static_cast<unsigned>(std::abs(static_cast<int>(value.TimeZoneHour))), 2);
  text += ':';
  AppendZeroPadded(text, static_cast<unsigned>(std::abs(static_cast<int>(value.TimeZoneMinute))), 2);
  return csSuccess;
}

// ==== texts read as dates, times and timestamps =======================================================

bool TDateTimeConverterHelpers::TryTextToDate(std::string_view text, std::string_view format, TDateTime& value) {
  if (format.empty()) return ParseDateTimeText(text, DefaultFormatSettings(), value);
  return ParseDateTimeText(text, RuleSettings(format, format, InternalFormatSettings().LongTimeFormat), value);
}

bool TDateTimeConverterHelpers::TryTextToTime(std::string_view text, std::string_view format, TDateTime& value) {
  if (format.empty()) return ParseDateTimeText(text, DefaultFormatSettings(), value);
  return ParseDateTimeText(text, RuleSettings(format, InternalFormatSettings().ShortDateFormat, format), value);
}

bool TDateTimeConverterHelpers::TryTextToDateTime(std::string_view text, std::string_view format,
                                                  TDateTime& value) {
  if (format.empty()) return ParseDateTimeText(text, DefaultFormatSettings(), value);
  return ParseDateTimeText(text, DateTimeRuleSettings(format), value);
}

namespace {

// The parse result as a pair: the pair of the parsed value, or with ignore that of the
// date-time 0; false when nothing may be stored.
bool ParsedPair(bool parsed, TDateTime value, bool ignore, TTimeStamp& pair, TConvertStatus& status) {
  status = csSuccess;
  if (!parsed) {
    status = csInvalidDateTimeValue;
    if (!ignore) return false;
    value = 0;
  }
  pair = DateTimeToTimeStamp(value);
  return true;
}

}  // namespace

TConvertStatus TDateTimeConverterHelpers::TextToDate(std::string_view text, std::string_view format, int32_t& value,
                                                     bool ignore) {
  TDateTime parsed = 0;
  TTimeStamp pair;
  TConvertStatus status;
  const bool ok = TryTextToDate(text, format, parsed);
  if (!ParsedPair(ok, parsed, ignore, pair, status)) return status;
  if (status == csSuccess && pair.Time != 0) status = csDataTruncated;
  value = pair.Date;
  return status;
}

TConvertStatus TDateTimeConverterHelpers::TextToTime(std::string_view text, std::string_view format, int32_t& value,
                                                     bool ignore) {
  TDateTime parsed = 0;
  TTimeStamp pair;
  TConvertStatus status;
  const bool ok = TryTextToTime(text, format, parsed);
  if (!ParsedPair(ok, parsed, ignore, pair, status)) return status;
  value = pair.Time;
  return status;
}

TConvertStatus TDateTimeConverterHelpers::TextToDateTime(std::string_view text, std::string_view format,
                                                         double& value, bool ignore) {
  TDateTime parsed = 0;
  TTimeStamp pair;
  TConvertStatus status;
  const bool ok = TryTextToDateTime(text, format, parsed);
  if (!ParsedPair(ok, parsed, ignore, pair, status)) return status;
  value = static_cast<double>(static_cast<int64_t>(pair.Date) * MSecsPerDay + pair.Time);
  return status;
}

bool TDateTimeConverterHelpers::TryTextToSQLTimeStamp(std::string_view text, std::string_view format,
                                                      TSQLTimeStamp& value) {
  const std::string_view trimmed = AsciiTrim(text);
  if (format.empty()) return TryStrToSQLTimeStamp(trimmed, value, 3);
  const TFormatSettings settings = DateTimeRuleSettings(format);
  AnsiString withoutFraction;
  int32_t fraction = 0;
  ExtractSecondFraction(trimmed, settings, withoutFraction, fraction);
  const bool parsed = TryStrToSQLTimeStampWithSettings(withoutFraction, value, settings, 3);
  value.Fractions = static_cast<uint32_t>(fraction);
  return parsed;
}

void TDateTimeConverterHelpers::ExtractSecondFraction(std::string_view text, const TFormatSettings& settings,
                                                      AnsiString& textWithoutFraction, int32_t& fraction) {
  for (size_t i = text.size(); i-- > 0;) {
    const char c = text[i];
    if (IsAsciiBlank(c) || c == settings.TimeSeparator) break;
    if (c != settings.DecimalSeparator) continue;
    const std::string_view before = text.substr(0, i);
    bool blankBefore = false;
    for (char b : before)
      if (IsAsciiBlank(b)) blankBefore = true;
    if (!blankBefore) break;
    AnsiString digits(text.substr(i + 1));
    if (digits.size() < 6) digits.append(6 - digits.size(), '0');
    for (char d : digits)
      if (d < '0' || d > '9') throw EConvertError("\"" + digits + "\" is an invalid integer");
    fraction = StrToInt(digits);
    textWithoutFraction = AnsiString(before);
    return;
  }
  textWithoutFraction = AnsiString(text);
  fraction = 0;
}

TConvertStatus TDateTimeConverterHelpers::TextToSQLTimeStamp(std::string_view text, std::string_view format,
                                                             TSQLTimeStamp& value, bool ignore) {
  TSQLTimeStamp parsed = NullSQLTimeStamp;
  if (TryTextToSQLTimeStamp(text, format, parsed)) {
    value = parsed;
    return csSuccess;
  }
  if (ignore) value = ResetSQLTimeStamp;
  return csInvalidDateTimeValue;
}

TConvertStatus TDateTimeConverterHelpers::TextToSQLTimeStampOffset(std::string_view text, std::string_view format,
                                                                   TSQLTimeStampOffset& value, bool ignore) {
  TSQLTimeStamp parsed = NullSQLTimeStamp;
  const bool ok = TryTextToSQLTimeStamp(text, format, parsed);
  if (!ok && !ignore) return csInvalidDateTimeValue;
  SetTimeStampPart(value, ok ? parsed : ResetSQLTimeStamp);
  value.TimeZoneHour = 0;
  value.TimeZoneMinute = 0;
  return ok ? csSuccess : csInvalidDateTimeValue;
}

// ==== date and time values as text ======================================================================

TConvertStatus TDateTimeConverterHelpers::DateToText(int32_t value, AnsiString& text, std::string_view format) {
  if (value <= 0) {
    text.clear();
    return csInvalidDateTimeValue;
  }
  const TFormatSettings& settings = DefaultFormatSettings();
  text = FormatDateTimeText(format.empty() ? std::string_view(settings.ShortDateFormat) : format,
                            TimeStampToDateTime(TTimeStamp{0, value}), settings);
  return csSuccess;
}

TConvertStatus TDateTimeConverterHelpers::TimeToText(int32_t value, AnsiString& text, std::string_view format) {
  if (value < 0) {
    text.clear();
    return csInvalidDateTimeValue;
  }
  const TFormatSettings& settings = DefaultFormatSettings();
  text = FormatDateTimeText(format.empty() ? std::string_view(settings.LongTimeFormat) : format,
                            TimeStampToDateTime(TTimeStamp{value, DateDelta}), settings);
  return csSuccess;
}

TConvertStatus TDateTimeConverterHelpers::DateTimeToText(double value, AnsiString& text, std::string_view format) {
  TTimeStamp pair;
  const TConvertStatus status = DateTimeToTimeStampChecked(value, pair);
  if (status != csSuccess) {
    text.clear();
    return status;
  }
  text = FormatDateTimeText(format.empty() ? std::string_view("c") : format, TimeStampToDateTime(pair),
                            DefaultFormatSettings());
  return csSuccess;
}

// ==== checks ===============================================================================================

TConvertStatus TDateTimeConverterHelpers::ValidateSQLTimeStamp(TSQLTimeStamp& value) {
  const uint16_t year = static_cast<uint16_t>(value.Year);
  const bool noDate = year == 0 && value.Month == 0 && value.Day == 0;
  const bool noTime = value.Hour == 0 && value.Minute == 0 && value.Second == 0;
  bool valid = true;
  if (!noDate)
    valid = year != 0 && value.Month != 0 && value.Day != 0 && value.Month <= 12 && value.Day <= 31 &&
            value.Day <= DaysInMonth(year, value.Month);
  if (valid && !noTime) valid = value.Hour <= 23 && value.Minute <= 59 && value.Second <= 59;
  if (valid) return csSuccess;
  value = ResetSQLTimeStamp;
  return csInvalidSQLTimeStampValue;
}

TConvertStatus TDateTimeConverterHelpers::ValidateSQLTimeStampOffset(TSQLTimeStampOffset& value) {
  TSQLTimeStamp part = TimeStampPart(value);
  if (ValidateSQLTimeStamp(part) != csSuccess) {
    SetTimeStampPart(value, part);
    return csInvalidSQLTimeStampValue;
  }
  if (IsValidZoneMinute(value.TimeZoneHour, value.TimeZoneMinute)) return csSuccess;
  value.TimeZoneMinute = 0;
  return csInvalidSQLTimeStampValue;
}

TConvertStatus TDateTimeConverterHelpers::CopyValidSQLTimeStamp(const TSQLTimeStamp& value, TSQLTimeStamp& copy) {
  copy = value;
  return ValidateSQLTimeStamp(copy);
}

TConvertStatus TDateTimeConverterHelpers::CopyValidSQLTimeStampOffset(const TSQLTimeStampOffset& value,
                                                                      TSQLTimeStampOffset& copy) {
  copy = value;
  return ValidateSQLTimeStampOffset(copy);
}

// ==== pairs =================================================================================================

TConvertStatus TDateTimeConverterHelpers::DateTimeToTimeStampChecked(double value, TTimeStamp& timeStamp) {
  // The int64 range, where truncation is defined.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(value > -kLimit && value < kLimit)) {
    timeStamp = ZeroDateTimePair();
    return csInvalidDateTimeValue;
  }
  const int64_t ms = static_cast<int64_t>(value);
  int64_t date = ms / MSecsPerDay;
  int64_t time = ms - date * MSecsPerDay;
  TConvertStatus status = csSuccess;
  if (date > std::numeric_limits<int32_t>::max()) {
    timeStamp = ZeroDateTimePair();
    return csInvalidDateTimeValue;
  }
  if (date < 0) {
    date = DateDelta;
    status = csInvalidDateTimeValue;
  }
  if (time < 0) {
    time = 0;
    status = csInvalidDateTimeValue;
  }
  timeStamp = TTimeStamp{static_cast<int32_t>(time), static_cast<int32_t>(date)};
  return status;
}

TConvertStatus TDateTimeConverterHelpers::SQLTimeStampToTimeStamp(const TSQLTimeStamp& value, TTimeStamp& timeStamp) {
  TSQLTimeStamp checked;
  if (CopyValidSQLTimeStamp(value, checked) != csSuccess) {
    timeStamp = ZeroDateTimePair();
    return csInvalidSQLTimeStampValue;
  }
  timeStamp = DateTimeToTimeStamp(SQLTimeStampToDateTime(checked));
  return csSuccess;
}

TConvertStatus TDateTimeConverterHelpers::SQLTimeStampOffsetToTimeStamp(const TSQLTimeStampOffset& value,
                                                                        TTimeStamp& timeStamp) {
  TSQLTimeStampOffset checked;
  const TConvertStatus status = CopyValidSQLTimeStampOffset(value, checked);
  TSQLTimeStamp local;
  ToLocalSQLTimeStamp(checked, local);
  timeStamp = DateTimeToTimeStamp(SQLTimeStampToDateTime(local));
  return status;
}

TConvertStatus TDateTimeConverterHelpers::SQLTimeStampDatePart(const TSQLTimeStamp& value, int32_t& date) {
  TTimeStamp pair;
  TConvertStatus status = SQLTimeStampToTimeStamp(value, pair);
  if (status == csSuccess && pair.Time != 0) status = csDataTruncated;
  date = pair.Date;
  return status;
}

TConvertStatus TDateTimeConverterHelpers::SQLTimeStampTimePart(const TSQLTimeStamp& value, int32_t& time) {
  TTimeStamp pair;
  TConvertStatus status = SQLTimeStampToTimeStamp(value, pair);
  if (status == csSuccess && pair.Date != 0 && pair.Date != DateDelta) status = csDataTruncated;
  time = pair.Time;
  return status;
}

void TDateTimeConverterHelpers::TimeStampToSQLTimeStamp(const TTimeStamp& timeStamp, TSQLTimeStamp& value) {
  value = DateTimeToSQLTimeStamp(TimeStampToDateTime(timeStamp));
}

void TDateTimeConverterHelpers::TimeStampToSQLTimeStampOffset(const TTimeStamp& timeStamp,
                                                              TSQLTimeStampOffset& value) {
  AddLocalTimeZone(DateTimeToSQLTimeStamp(TimeStampToDateTime(timeStamp)), value);
}

// ==== zones ===================================================================================================

void TDateTimeConverterHelpers::AddLocalTimeZone(const TSQLTimeStamp& value, TSQLTimeStampOffset& result) {
  SetTimeStampPart(result, value);
  OffsetMinutesToTimeZone(TimeZoneBiasMinutes(), result.TimeZoneHour, result.TimeZoneMinute);
}

void TDateTimeConverterHelpers::ToLocalSQLTimeStamp(const TSQLTimeStampOffset& value, TSQLTimeStamp& result) {
  TSQLTimeStampOffset source = value;
  if (IsNullSQLTimeStamp(TimeStampPart(source))) SetTimeStampPart(source, ResetSQLTimeStamp);
  const int32_t local = TimeZoneBiasMinutes();
  // local wall time = value + (local offset - own offset) = UTC of a value whose zone is the
  // negated shift: one calendar move.
  const int64_t shift = static_cast<int64_t>(local) - TimeZoneOffsetMinutes(source);
  if (std::llabs(shift) / MinsPerHour <= std::numeric_limits<int16_t>::max()) {
    OffsetMinutesToTimeZone(static_cast<int32_t>(-shift), source.TimeZoneHour, source.TimeZoneMinute);
    result = SQLTimeStampOffsetToUTC(source);
    return;
  }
  // A zone hour near the 16-bit limit: to UTC by the own zone, then to the local zone.
  TSQLTimeStampOffset utc{};
  SetTimeStampPart(utc, SQLTimeStampOffsetToUTC(source));
  OffsetMinutesToTimeZone(local, utc.TimeZoneHour, utc.TimeZoneMinute);
  result = SQLTimeStampOffsetToLocal(utc);
}

}  // namespace kestro
