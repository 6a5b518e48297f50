// The one scanner of the date-time format languages, over a value source.
//
// Three languages share the token set that DateTime.h describes for FormatDateTime and
// differ in a few rules:
//  - dlRunTime: FormatDateTime. A token is a run of one character as written ("mM" is two
//    tokens); "m" right after an hour token is the minute at any length; an hour prints in
//    12-hour form once an am/pm marker stands before the next hour token (or came before);
//    "aaaa"/"aaa" are the day names and any other "a" is copied.
//  - dlSQLTimeStamp: the SQL time-stamp formatter, as dlRunTime but for "mmm" and longer
//    after an hour token, which stay month names.
//  - dlPattern: the converter rules' date patterns. A run folds letter case ("Mm" is one
//    token); "m" of one or two letters is the minute after an hour token, in a time format
//    reached through c, f, t or tt, and never after a blank; every hour of a pattern with an
//    am/pm marker anywhere is in 12-hour form; "f" is the short date and the long time; "z"
//    prints 1 or 3 digits; "c" tests hours, minutes and seconds only; an "a" that starts no
//    am/pm marker raises EConvertError "Illegal character in format string".
// In every language the formats named by a token (c, f, t, tt, ddddd, dddddd) are expanded
// one level deep, and an empty format means "c".
//
// The value source is a class with these members (a source may compute a part on first use):
//   void AppendYear(AnsiString& out, bool fourDigits);
//   Word Month(); Word Day(); Word DayOfWeek();   (1 = Sunday; another value prints no name)
//   Word Hour(); Word Minute(); Word Second();   (the fields printed as numbers)
//   bool IsAfternoon();                           (the am/pm choice)
//   void AppendFraction(AnsiString& out, unsigned count);   (a run of count z)
//   bool HasTimeOfDay(bool withFraction);         (c: whether the time part is printed)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Ascii.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/Types.h"

namespace kestro {

enum TDateTimeFormatLanguage : uint8_t { dlRunTime, dlSQLTimeStamp, dlPattern };

// The length of the am/pm marker ("am/pm", "a/p", "ampm", any case) at pos; 0 for none.
inline size_t AmPmMarkerLength(std::string_view f, size_t pos) {
  if (AsciiMatchesAt(f, pos, "AM/PM")) return 5;
  if (AsciiMatchesAt(f, pos, "A/P")) return 3;
  if (AsciiMatchesAt(f, pos, "AMPM")) return 4;
  return 0;
}

// value in decimal, with zeros on the left up to `digits` digits.
inline void AppendZeroPadded(AnsiString& out, unsigned value, unsigned digits) {
  const std::string text = std::to_string(value);
  if (text.size() < digits) out.append(digits - text.size(), '0');
  out += text;
}

template <class Source>
class TDateTimeFormatEngine {
 public:
  TDateTimeFormatEngine(TDateTimeFormatLanguage language, Source& source, const TFormatSettings& fs)
      : language_(language), source_(source), fs_(fs) {}

  AnsiString Run(std::string_view format) {
    Append(format.empty() ? std::string_view("c") : format, false);
    return std::move(out_);
  }

 private:
  bool Pattern() const { return language_ == dlPattern; }

  // Whether an am/pm marker stands outside quotes anywhere in f.
  static bool HoldsAmPmMarker(std::string_view f) {
    for (size_t i = 0; i < f.size();) {
      const char c = f[i];
      if (c == '"' || c == '\'') {
        const size_t end = f.find(c, i + 1);
        i = end == std::string_view::npos ? f.size() : end + 1;
      } else if ((c == 'a' || c == 'A') && AmPmMarkerLength(f, i) != 0) {
        return true;
      } else {
        ++i;
      }
    }
    return false;
  }

  // Whether an am/pm marker follows from pos before the next hour token or "a" (quoted
  // text skipped).
  static bool AmPmMarkerAhead(std::string_view f, size_t pos) {
    bool inQuotes = false;
    for (size_t p = pos; p < f.size(); ++p) {
      const char a = f[p];
      if (a == '\'' || a == '"') {
        inQuotes = !inQuotes;
      } else if (!inQuotes && (a == 'A' || a == 'a')) {
        return AmPmMarkerLength(f, p) != 0;
      } else if (a == 'H' || a == 'h') {
        return false;
      }
    }
    return false;
  }

  bool IsMinuteRun(char previous, unsigned count, bool timeFormat) const {
    switch (language_) {
      case dlRunTime: return previous == 'H';
      case dlSQLTimeStamp: return previous == 'H' && count <= 2;
      case dlPattern: return count <= 2 && (previous == 'H' || timeFormat);
    }
    return false;
  }

  void AppendMonthName(bool longName) {
    const Word month = source_.Month();
    if (month >= 1 && month <= 12) out_ += longName ? fs_.LongMonthNames[month - 1] : fs_.ShortMonthNames[month - 1];
  }

  void AppendDayName(bool longName) {
    const Word dow = source_.DayOfWeek();
    if (dow >= 1 && dow <= 7) out_ += longName ? fs_.LongDayNames[dow - 1] : fs_.ShortDayNames[dow - 1];
  }

  // Appends one format. timeFormat: a time format reached through c, f, t or tt (only the
  // pattern language reads it).
  void Append(std::string_view f, bool timeFormat) {
    if (level_ >= 2) return;
    ++level_;
    const bool expand = level_ == 1;
    bool clock12 = Pattern() && HoldsAmPmMarker(f);
    char previous = 0;  // the token before: an upper-case letter (or a blank, in patterns)
    size_t i = 0;
    while (i < f.size()) {
      const char c = f[i];
      const char u = AsciiUpper(c);
      const size_t start = i;
      if (c == '\'' || c == '"') {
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
        if (const size_t marker = AmPmMarkerLength(f, start); marker != 0) {
          const bool afternoon = source_.IsAfternoon();
          if (marker == 5)
            out_.append(f.substr(afternoon ? start + 3 : start, 2));
          else if (marker == 3)
            out_ += f[afternoon ? start + 2 : start];
          else
            out_ += afternoon ? fs_.TimePMString : fs_.TimeAMString;
          i += marker;
          clock12 = true;
        } else if (Pattern()) {
          throw EConvertError("Illegal character in format string");
        } else if (AsciiMatchesAt(f, start, "AAAA")) {
          AppendDayName(true);
          i += 4;
        } else if (AsciiMatchesAt(f, start, "AAA")) {
          AppendDayName(false);
          i += 3;
        } else {
          out_ += c;
          ++i;
        }
        previous = 'A';
        continue;
      }
      if (u < 'A' || u > 'Z') {
        if (c == '/') {
          if (fs_.DateSeparator != 0) out_ += fs_.DateSeparator;
        } else if (c == ':') {
          if (fs_.TimeSeparator != 0) out_ += fs_.TimeSeparator;
        } else {
          // Bytes of a multi-byte character are copied one by one, hence whole.
          out_ += c;
          if (Pattern() && c == ' ') previous = ' ';
        }
        ++i;
        continue;
      }
      ++i;
      if (Pattern()) {
        while (i < f.size() && AsciiUpper(f[i]) == u) ++i;
      } else {
        while (i < f.size() && f[i] == c) ++i;
      }
      const unsigned count = static_cast<unsigned>(i - start);
      char token = u;
      switch (u) {
        case 'Y':
          source_.AppendYear(out_, count > 2);
          break;
        case 'M':
          if (IsMinuteRun(previous, count, timeFormat)) {
            AppendZeroPadded(out_, source_.Minute(), count > 2 ? 2 : count);
            token = 'N';
          } else if (count <= 2) {
            AppendZeroPadded(out_, source_.Month(), count);
          } else {
            AppendMonthName(count > 3);
          }
          break;
        case 'D':
          if (count <= 2)
            AppendZeroPadded(out_, source_.Day(), count);
          else if (count <= 4)
            AppendDayName(count == 4);
          else if (expand)
            Append(count == 5 ? fs_.ShortDateFormat : fs_.LongDateFormat, false);
          break;
        case 'H': {
          if (!clock12 && !Pattern()) clock12 = AmPmMarkerAhead(f, i);
          unsigned h = source_.Hour();
          if (clock12) {
            if (h == 0)
              h = 12;
            else if (h > 12)
              h -= 12;
          }
          AppendZeroPadded(out_, h, count > 2 ? 2 : count);
          break;
        }
        case 'N':
          AppendZeroPadded(out_, source_.Minute(), count > 2 ? 2 : count);
          break;
        case 'S':
          AppendZeroPadded(out_, source_.Second(), count > 2 ? 2 : count);
          break;
        case 'Z':
          source_.AppendFraction(out_, Pattern() ? (count == 1 ? 1 : 3) : count);
          break;
        case 'T':
          if (expand) Append(count == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, true);
          break;
        case 'C':
          if (expand) {
            Append(fs_.ShortDateFormat, false);
            if (source_.HasTimeOfDay(!Pattern())) {
              out_ += ' ';
              Append(fs_.LongTimeFormat, true);
            }
          }
          break;
        case 'F':
          if (!Pattern()) {
            out_.append(f.substr(start, count));
          } else if (expand) {
            Append(fs_.ShortDateFormat, false);
            out_ += ' ';
            Append(fs_.LongTimeFormat, true);
          }
          break;
        default:
          out_.append(f.substr(start, count));
          break;
      }
      previous = token;
    }
    --level_;
  }

  TDateTimeFormatLanguage language_;
  Source& source_;
  const TFormatSettings& fs_;
  AnsiString out_;
  int level_ = 0;
};

// The value source of a TDateTime: the date and the time decoded on first use.
class TDateTimeFormatSource {
 public:
  explicit TDateTimeFormatSource(TDateTime value) : value_(value) {}

  void AppendYear(AnsiString& out, bool fourDigits) {
    GetDate();
    if (fourDigits)
      AppendZeroPadded(out, year_, 4);
    else
      AppendZeroPadded(out, year_ % 100, 2);
  }
  Word Month() {
    GetDate();
    return month_;
  }
  Word Day() {
    GetDate();
    return day_;
  }
  Word DayOfWeek() {
    GetDate();
    return dow_;
  }
  Word Hour() {
    GetTime();
    return hour_;
  }
  Word Minute() {
    GetTime();
    return minute_;
  }
  Word Second() {
    GetTime();
    return second_;
  }
  bool IsAfternoon() { return Hour() >= 12; }
  // The milliseconds with at least count (at most 3) digits.
  void AppendFraction(AnsiString& out, unsigned count) {
    GetTime();
    AppendZeroPadded(out, msec_, count > 3 ? 3 : count);
  }
  bool HasTimeOfDay(bool withFraction) {
    GetTime();
    return hour_ != 0 || minute_ != 0 || second_ != 0 || (withFraction && msec_ != 0);
  }

  // Both parts at once (a value outside the date range fails here, whatever the format).
  void DecodeAll() {
    GetDate();
    GetTime();
  }

 private:
  void GetDate();
  void GetTime();

  TDateTime value_;
  bool date_decoded_ = false;
  bool time_decoded_ = false;
  Word year_ = 0, month_ = 0, day_ = 0, dow_ = 0;
  Word hour_ = 0, minute_ = 0, second_ = 0, msec_ = 0;
};

}  // namespace kestro
