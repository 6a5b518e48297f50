// The date-time text parser; its grammar is written down in DateTime.h.
#include <string>
#include <string_view>

#include "platform/DateTime.h"
#include "platform/Ascii.h"
#include "platform/Exceptions.h"

namespace kestro {

namespace {

enum TDateOrder { doMDY, doDMY, doYMD, doYDM, doMYD, doDYM };

// The order of the date parts: the order in which d, m and y first appear in the short
// date format (quoted text skipped); when one is missing, the first letter decides.
TDateOrder GetDateOrder(std::string_view format) {
  size_t posD = std::string_view::npos, posM = posD, posY = posD;
  char first = 0;
  char quote = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    char u = AsciiUpper(c);
    if (u != 'D' && u != 'M' && u != 'Y') continue;
    if (first == 0) first = u;
    if (u == 'D' && posD == std::string_view::npos) posD = i;
    if (u == 'M' && posM == std::string_view::npos) posM = i;
    if (u == 'Y' && posY == std::string_view::npos) posY = i;
  }
  if (posD == std::string_view::npos || posM == std::string_view::npos ||
      posY == std::string_view::npos) {
    if (first == 'Y') return doYMD;
    if (first == 'D') return doDMY;
    return doMDY;
  }
  if (posM < posD && posD < posY) return doMDY;
  if (posD < posM && posM < posY) return doDMY;
  if (posY < posM && posM < posD) return doYMD;
  if (posY < posD && posD < posM) return doYDM;
  if (posM < posY && posY < posD) return doMYD;
  return doDYM;
}

int CurrentYear() {
  Word y, m, d;
  DecodeDate(Date(), y, m, d);
  return y;
}

class TDateTimeScanner {
 public:
  TDateTimeScanner(std::string_view s, const TFormatSettings& fs) : s_(s), fs_(fs) {}

  bool AtEnd() const { return pos_ >= s_.size(); }
  size_t Pos() const { return pos_; }
  void SetPos(size_t pos) { pos_ = pos; }

  // At least one blank.
  bool ScanBlanks() {
    size_t start = pos_;
    while (pos_ < s_.size() && IsAsciiBlank(s_[pos_])) ++pos_;
    return pos_ > start;
  }

  bool ScanChar(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // 1 to maxDigits decimal digits (no more may follow).
  bool ScanNumber(size_t maxDigits, int& value, size_t& digits) {
    size_t start = pos_;
    int v = 0;
    while (pos_ < s_.size() && IsAsciiDigit(s_[pos_])) {
      if (pos_ - start == maxDigits) {
        pos_ = start;
        return false;
      }
      v = v * 10 + (s_[pos_] - '0');
      ++pos_;
    }
    digits = pos_ - start;
    if (digits == 0) return false;
    value = v;
    return true;
  }

  bool ScanNumber(size_t maxDigits, int& value) {
    size_t digits;
    return ScanNumber(maxDigits, value, digits);
  }

  // Case-insensitive match of a non-empty text.
  bool ScanText(std::string_view text) {
    if (text.empty() || s_.size() - pos_ < text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
      if (AsciiUpper(s_[pos_ + i]) != AsciiUpper(text[i])) return false;
    pos_ += text.size();
    return true;
  }

  bool ScanDate(TDateTime& date) {
    int parts[3];
    size_t digits[3];
    TDateOrder order = GetDateOrder(fs_.ShortDateFormat);
    // Where the year stands among the three parts.
    int yearIndex = (order == doYMD || order == doYDM) ? 0 : (order == doMYD || order == doDYM) ? 1 : 2;
    for (int k = 0; k < 3; ++k) {
      if (k > 0 && !ScanChar(fs_.DateSeparator)) return false;
      if (!ScanNumber(k == yearIndex ? 4 : 2, parts[k], digits[k])) return false;
    }
    int y, m, d;
    switch (order) {
      case doMDY: m = parts[0]; d = parts[1]; y = parts[2]; break;
      case doDMY: d = parts[0]; m = parts[1]; y = parts[2]; break;
      case doYMD: y = parts[0]; m = parts[1]; d = parts[2]; break;
      case doYDM: y = parts[0]; d = parts[1]; m = parts[2]; break;
      case doMYD: m = parts[0]; y = parts[1]; d = parts[2]; break;
      default:    d = parts[0]; y = parts[1]; m = parts[2]; break;
    }
    if (digits[yearIndex] <= 2) {
      int window = fs_.TwoDigitYearCenturyWindow;
      int centuryBase = CurrentYear() - window;
      y += centuryBase / 100 * 100;
      if (window > 0 && y < centuryBase) y += 100;
    }
    return TryEncodeDate(static_cast<Word>(y), static_cast<Word>(m), static_cast<Word>(d), date);
  }

  bool ScanTime(unsigned options, TDateTime& time) {
    int hour, min, sec = 0, msec = 0;
    if (!ScanNumber(2, hour)) return false;
    if (!ScanChar(fs_.TimeSeparator)) return false;
    if (!ScanNumber(2, min)) return false;
    if (ScanChar(fs_.TimeSeparator)) {
      if (!ScanNumber(2, sec)) return false;
      if (ScanChar(fs_.DecimalSeparator)) {
        if (options & dtpSkipFraction) {
          size_t start = pos_;
          while (pos_ < s_.size() && IsAsciiDigit(s_[pos_])) ++pos_;
          if (pos_ == start) return false;
        } else {
          size_t digits;
          if (!ScanNumber(3, msec, digits)) return false;
          for (; digits < 3; ++digits) msec *= 10;
        }
      }
    }
    size_t beforeMarker = pos_;
    ScanBlanks();
    int baseHour = -1;
    if (ScanText(fs_.TimeAMString) || ScanText("AM"))
      baseHour = 0;
    else if (ScanText(fs_.TimePMString) || ScanText("PM"))
      baseHour = 12;
    else
      pos_ = beforeMarker;
    if (baseHour >= 0) {
      if (hour > 12) return false;
      if (hour == 12) hour = 0;
      hour += baseHour;
    }
    return TryEncodeTime(static_cast<Word>(hour), static_cast<Word>(min), static_cast<Word>(sec),
                         static_cast<Word>(msec), time);
  }

 private:
  std::string_view s_;
  const TFormatSettings& fs_;
  size_t pos_ = 0;
};

AnsiString Quoted(std::string_view s) {
  AnsiString r = "'";
  r.append(s);
  r += '\'';
  return r;
}

}  // namespace

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  std::string_view text = AsciiTrim(s);
  TDateTimeScanner scanner(text, fs);
  TDateTime date;
  if (text.empty() || !scanner.ScanDate(date) || !scanner.AtEnd()) return false;
  value = date;
  return true;
}

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs,
                  unsigned options) {
  std::string_view text = AsciiTrim(s);
  TDateTimeScanner scanner(text, fs);
  TDateTime time;
  if (text.empty() || !scanner.ScanTime(options, time) || !scanner.AtEnd()) return false;
  value = time;
  return true;
}

bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& fs,
                      unsigned options) {
  std::string_view text = AsciiTrim(s);
  if (text.empty()) return false;
  TDateTimeScanner scanner(text, fs);
  TDateTime date, time;
  if (scanner.ScanDate(date)) {
    if (scanner.AtEnd()) {
      value = date;
      return true;
    }
    if (scanner.ScanBlanks() && scanner.ScanTime(options, time) && scanner.AtEnd()) {
      value = ComposeDateTime(date, time);
      return true;
    }
  }
  return TryStrToTime(text, value, fs, options);
}

TDateTime StrToDate(std::string_view s, const TFormatSettings& fs) {
  TDateTime value;
  if (!TryStrToDate(s, value, fs)) throw EConvertError(Quoted(s) + " is not a valid date");
  return value;
}

TDateTime StrToTime(std::string_view s, const TFormatSettings& fs, unsigned options) {
  TDateTime value;
  if (!TryStrToTime(s, value, fs, options)) throw EConvertError(Quoted(s) + " is not a valid time");
  return value;
}

TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs, unsigned options) {
  TDateTime value;
  if (!TryStrToDateTime(s, value, fs, options))
    throw EConvertError(Quoted(s) + " is not a valid date and time");
  return value;
}

}  // namespace kestro
