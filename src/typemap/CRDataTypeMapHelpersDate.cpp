// CRDataTypeMap, converter helpers for dates, times and timestamps.
#include "typemap/CRDataTypeMapHelpersDate.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/CRFunctions.h"
#include "platform/Exceptions.h"
#include "platform/Numbers.h"

namespace kestro {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool MatchesAt(std::string_view s, size_t pos, std::string_view pattern) {
  if (s.size() - pos < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i)
    if (UpperAscii(s[pos + i]) != UpperAscii(pattern[i])) return false;
  return true;
}

void AppendNumber(AnsiString& out, unsigned value, unsigned digits) {
  const std::string text = std::to_string(value);
  if (text.size() < digits) out.append(digits - text.size(), '0');
  out += text;
}

// The length of the quoted text that starts at `pos` (the opening quote), both quotes
// included; an unclosed quote runs to the end.
size_t QuotedLength(std::string_view f, size_t pos) {
  const size_t end = f.find(f[pos], pos + 1);
  return end == std::string_view::npos ? f.size() - pos : end - pos + 1;
}

// The length of the am/pm token at `pos`, or 0 when none starts there.
size_t AmPmTokenLength(std::string_view f, size_t pos) {
  if (MatchesAt(f, pos, "AM/PM")) return 5;
  if (MatchesAt(f, pos, "A/P")) return 3;
  if (MatchesAt(f, pos, "AMPM")) return 4;
  return 0;
}

bool HoldsAmPmToken(std::string_view f) {
  for (size_t i = 0; i < f.size();) {
    const char c = f[i];
    if (c == '"' || c == '\'') {
      i += QuotedLength(f, i);
    } else if ((c == 'a' || c == 'A') && AmPmTokenLength(f, i) != 0) {
      return true;
    } else {
      ++i;
    }
  }
  return false;
}

// ---- the date and time pattern language -------------------------------------------------------

class TPatternFormatter {
 public:
  TPatternFormatter(TDateTime value, const TFormatSettings& fs) : fs_(fs) {
    DecodeDateFully(value, year_, month_, day_, dow_);
    DecodeTime(value, hour_, minute_, second_, msec_);
  }

  AnsiString Run(std::string_view format) {
    Append(format.empty() ? std::string_view("c") : format, false);
    return std::move(out_);
  }

 private:
  // Appends one pattern. timeFormat: a time format reached through c, f, t or tt, where
  // "m" means minutes. The formats named inside an expanded format add nothing.
  void Append(std::string_view f, bool timeFormat) {
    if (level_ >= 2) return;
    ++level_;
    const bool expand = level_ == 1;
    const bool clock12 = HoldsAmPmToken(f);
    char previous = 0;  // the token before: an upper-case letter or a blank
    size_t i = 0;
    while (i < f.size()) {
      const char c = f[i];
      const char u = UpperAscii(c);
      const size_t start = i;
      if (c == '"' || c == '\'') {
        const size_t end = f.find(c, start + 1);
        if (end == std::string_view::npos) {
          out_.append(f.substr(start + 1));
          i = f.size();
        } else {
          out_.append(f.substr(start + 1, end - start - 1));
          i = end + 1;
        }
        continue;
      }
      if (u == 'A') {
        const size_t length = AmPmTokenLength(f, i);
        if (length == 0) throw EConvertError("Illegal character in format string");
        const bool afternoon = hour_ >= 12;
        if (length == 5)
          out_.append(f.substr(afternoon ? start + 3 : start, 2));
        else if (length == 3)
          out_ += f[afternoon ? start + 2 : start];
        else
          out_ += afternoon ? fs_.TimePMString : fs_.TimeAMString;
        i += length;
        previous = 'A';
        continue;
      }
      if (u < 'A' || u > 'Z') {
        if (c == '/') {
          if (fs_.DateSeparator != 0) out_ += fs_.DateSeparator;
        } else if (c == ':') {
          if (fs_.TimeSeparator != 0) out_ += fs_.TimeSeparator;
        } else {
          out_ += c;
          if (c == ' ') previous = ' ';
        }
        ++i;
        continue;
      }
      while (i < f.size() && UpperAscii(f[i]) == u) ++i;
      const unsigned n = static_cast<unsigned>(i - start);
      switch (u) {
        case 'C':
          if (expand) {
            Append(fs_.ShortDateFormat, false);
            if (hour_ != 0 || minute_ != 0 || second_ != 0) {
              out_ += ' ';
              Append(fs_.LongTimeFormat, true);
            }
          }
          break;
        case 'F':
          if (expand) {
            Append(fs_.ShortDateFormat, false);
            out_ += ' ';
            Append(fs_.LongTimeFormat, true);
          }
          break;
        case 'D':
          if (n <= 2) {
            AppendNumber(out_, day_, n);
          } else if (n <= 4) {
            if (dow_ >= 1 && dow_ <= 7) out_ += n == 3 ? fs_.ShortDayNames[dow_ - 1] : fs_.LongDayNames[dow_ - 1];
          } else if (expand) {
            Append(n == 5 ? fs_.ShortDateFormat : fs_.LongDateFormat, false);
          }
          break;
        case 'M':
          if (n <= 2 && (previous == 'H' || timeFormat)) {
            AppendNumber(out_, minute_, n);
          } else if (n <= 2) {
            AppendNumber(out_, month_, n);
          } else if (month_ >= 1 && month_ <= 12) {
            out_ += n == 3 ? fs_.ShortMonthNames[month_ - 1] : fs_.LongMonthNames[month_ - 1];
          }
          break;
        case 'Y':
          if (n <= 2)
            AppendNumber(out_, year_ % 100, 2);
          else
            AppendNumber(out_, year_, 4);
          break;
        case 'H': {
          unsigned h = hour_;
          if (clock12) {
            if (h == 0)
              h = 12;
            else if (h > 12)
              h -= 12;
          }
          AppendNumber(out_, h, n > 2 ? 2 : n);
          break;
        }
        case 'N':
          AppendNumber(out_, minute_, n > 2 ? 2 : n);
          break;
        case 'S':
          AppendNumber(out_, second_, n > 2 ? 2 : n);
          break;
        case 'Z':
          AppendNumber(out_, msec_, n == 1 ? 1 : 3);
          break;
        case 'T':
          if (expand) Append(n == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, true);
          break;
        default:
          out_.append(f.substr(start, n));
          break;
      }
      previous = u;
    }
    --level_;
  }

  const TFormatSettings& fs_;
  AnsiString out_;
  int level_ = 0;
  Word year_ = 0, month_ = 0, day_ = 0, dow_ = 0;
  Word hour_ = 0, minute_ = 0, second_ = 0, msec_ = 0;
};

// Whether a pattern of SQLTimeStampToStr prints an hour, minute or second of a value at
// midnight (so "c" prints none: its time part is left out then). Follows that formatter's
// expansion of the formats named in the pattern, one level deep.
bool TimeStampPatternPrintsTime(std::string_view f, const TFormatSettings& fs, bool expand) {
  for (size_t i = 0; i < f.size();) {
    const char c = f[i];
    const char u = UpperAscii(c);
    if (c == '"' || c == '\'') {
      i += QuotedLength(f, i);
      continue;
    }
    if (u == 'A') {
      const size_t length = AmPmTokenLength(f, i);
      i += length == 0 ? 1 : length;
      continue;
    }
    const size_t start = i;
    ++i;
    if (u < 'A' || u > 'Z') continue;
    while (i < f.size() && f[i] == c) ++i;
    const size_t n = i - start;
    switch (u) {
      case 'H':
      case 'N':
      case 'S':
        return true;
      case 'T':
        if (expand && TimeStampPatternPrintsTime(n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, fs, false))
          return true;
        break;
      case 'C':
        if (expand && TimeStampPatternPrintsTime(fs.ShortDateFormat, fs, false)) return true;
        break;
      case 'D':
        if (expand && n >= 5 &&
            TimeStampPatternPrintsTime(n == 5 ? fs.ShortDateFormat : fs.LongDateFormat, fs, false))
          return true;
        break;
      default:
        break;
    }
  }
  return false;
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
  return TryStrToDateTime(TrimBlanks(text), value, settings);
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
  return AnsiString(TrimBlanks(format.substr(0, n)));
}

AnsiString TDateTimeConverterHelpers::FormatDateTimeText(std::string_view format, TDateTime value,
                                                         const TFormatSettings& settings) {
  return TPatternFormatter(value, settings).Run(format);
}

// ==== timestamp texts ==============================================================================

TConvertStatus TDateTimeConverterHelpers::SQLTimeStampToText(const TSQLTimeStamp& value, int32_t fractionDigits,
                                                             AnsiString& text, std::string_view format,
                                                             const TFormatSettings& settings) {
  text = SQLTimeStampToStr(format, value, settings);
  const bool midnight = value.Hour == 0 && value.Minute == 0 && value.Second == 0 && value.Fractions == 0;
  if (midnight && !settings.LongTimeFormat.empty() &&
      !TimeStampPatternPrintsTime(format.empty() ? std::string_view("c") : format, settings, true)) {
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
  AppendNumber(text, static_cast<unsigned>(std::abs(static_cast<int>(value.TimeZoneHour))), 2);
  text += ':';
  AppendNumber(text, static_cast<unsigned>(std::abs(static_cast<int>(value.TimeZoneMinute))), 2);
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
  const std::string_view trimmed = TrimBlanks(text);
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
    if (IsBlank(c) || c == settings.TimeSeparator) break;
    if (c != settings.DecimalSeparator) continue;
    const std::string_view before = text.substr(0, i);
    bool blankBefore = false;
    for (char b : before)
      if (IsBlank(b)) blankBefore = true;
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
