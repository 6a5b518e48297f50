// FormatDateTime: the token language is described in DateTime.h.
#include <string>
#include <string_view>

#include "platform/DateTime.h"

#include "platform/Ascii.h"

namespace kestro {

namespace {

class TDateTimeFormatter {
 public:
  TDateTimeFormatter(TDateTime dt, const TFormatSettings& fs) : dt_(dt), fs_(fs) {}

  AnsiString Run(std::string_view format) {
    Append(format.empty() ? std::string_view("c") : format);
    return std::move(out_);
  }

 private:
  void GetDate() {
    if (!date_decoded_) {
      DecodeDateFully(dt_, year_, month_, day_, dow_);
      date_decoded_ = true;
    }
  }
  void GetTime() {
    if (!time_decoded_) {
      DecodeTime(dt_, hour_, min_, sec_, msec_);
      time_decoded_ = true;
    }
  }

  void AppendNumber(unsigned value, unsigned digits) {
    std::string text = std::to_string(value);
    if (text.size() < digits) out_.append(digits - text.size(), '0');
    out_ += text;
  }

  void AppendMonthName(bool longName) {
    if (month_ >= 1 && month_ <= 12)
      out_ += longName ? fs_.LongMonthNames[month_ - 1] : fs_.ShortMonthNames[month_ - 1];
  }
  void AppendDayName(bool longName) {
    if (dow_ >= 1 && dow_ <= 7)
      out_ += longName ? fs_.LongDayNames[dow_ - 1] : fs_.ShortDayNames[dow_ - 1];
  }

  // Appends one format; formats named inside it are expanded one level deep only.
  void Append(std::string_view f) {
    if (level_ >= 2) return;
    ++level_;
    bool use12Hour = false;
    char lastToken = 0;
    size_t i = 0;
    while (i < f.size()) {
      const char c = f[i];
      char token = AsciiUpper(c);
      if (token >= 'A' && token <= 'Z') {
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      const size_t start = i;
      ++i;
      // The length of the run of c that starts at `start`; moves i past it.
      auto count = [&]() -> unsigned {
        while (i < f.size() && f[i] == c) ++i;
        return static_cast<unsigned>(i - start);
      };
      switch (token) {
        case 'Y': {
          unsigned n = count();
          GetDate();
          if (n <= 2)
            AppendNumber(year_ % 100, 2);
          else
            AppendNumber(year_, 4);
          break;
        }
        case 'M': {
          unsigned n = count();
          GetDate();
          if (n <= 2)
            AppendNumber(month_, n);
          else
            AppendMonthName(n > 3);
          break;
        }
        case 'D': {
          unsigned n = count();
          GetDate();
          if (n <= 2)
            AppendNumber(day_, n);
          else if (n <= 4)
            AppendDayName(n == 4);
          else if (n == 5)
            Append(fs_.ShortDateFormat);
          else
            Append(fs_.LongDateFormat);
          break;
        }
        case 'H': {
          unsigned n = count();
          GetTime();
          // Look ahead for an am/pm marker before the next hour token.
          bool inQuotes = false;
          for (size_t p = i; p < f.size(); ++p) {
            char a = f[p];
            if (a == '\'' || a == '"') {
              inQuotes = !inQuotes;
            } else if (!inQuotes && (a == 'A' || a == 'a')) {
              if (AsciiMatchesAt(f, p, "AM/PM") || AsciiMatchesAt(f, p, "A/P") || AsciiMatchesAt(f, p, "AMPM"))
                use12Hour = true;
              break;
            } else if (a == 'H' || a == 'h') {
              break;
            }
          }
          unsigned h = hour_;
          if (use12Hour) {
            if (h == 0)
              h = 12;
            else if (h > 12)
              h -= 12;
          }
          AppendNumber(h, n > 2 ? 2 : n);
          break;
        }
        case 'N': {
          unsigned n = count();
          GetTime();
          AppendNumber(min_, n > 2 ? 2 : n);
          break;
        }
        case 'S': {
          unsigned n = count();
          GetTime();
          AppendNumber(sec_, n > 2 ? 2 : n);
          break;
        }
        case 'Z': {
          unsigned n = count();
          GetTime();
          AppendNumber(msec_, n > 3 ? 3 : n);
          break;
        }
        case 'T': {
          unsigned n = count();
          Append(n == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat);
          break;
        }
        case 'C': {
          count();
          if (level_ < 2) {
            Append(fs_.ShortDateFormat);
            GetTime();
            if (hour_ != 0 || min_ != 0 || sec_ != 0 || msec_ != 0) {
              out_ += ' ';
              Append(fs_.LongTimeFormat);
            }
          }
          break;
        }
        case 'A': {
          if (AsciiMatchesAt(f, start, "AM/PM")) {
            GetTime();
            out_.append(f.substr(hour_ >= 12 ? start + 3 : start, 2));
            i = start + 5;
            use12Hour = true;
          } else if (AsciiMatchesAt(f, start, "A/P")) {
            GetTime();
            out_ += f[hour_ >= 12 ? start + 2 : start];
            i = start + 3;
            use12Hour = true;
          } else if (AsciiMatchesAt(f, start, "AMPM")) {
            GetTime();
            out_ += hour_ < 12 ? fs_.TimeAMString : fs_.TimePMString;
            i = start + 4;
            use12Hour = true;
          } else if (AsciiMatchesAt(f, start, "AAAA")) {
            GetDate();
            AppendDayName(true);
            i = start + 4;
          } else if (AsciiMatchesAt(f, start, "AAA")) {
            GetDate();
            AppendDayName(false);
            i = start + 3;
          } else {
            out_ += c;
          }
          break;
        }
        case '/':
          if (fs_.DateSeparator != 0) out_ += fs_.DateSeparator;
          break;
        case ':':
          if (fs_.TimeSeparator != 0) out_ += fs_.TimeSeparator;
          break;
        case '\'':
        case '"': {
          size_t end = f.find(c, i);
          if (end == std::string_view::npos) end = f.size();
          out_.append(f.substr(i, end - i));
          i = end < f.size() ? end + 1 : end;
          break;
        }
        default:
          out_ += c;
          break;
      }
    }
    --level_;
  }

  TDateTime dt_;
  const TFormatSettings& fs_;
  AnsiString out_;
  int level_ = 0;
  bool date_decoded_ = false;
  bool time_decoded_ = false;
  Word year_ = 0, month_ = 0, day_ = 0, dow_ = 0;
  Word hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0;
};

}  // namespace

AnsiString FormatDateTime(std::string_view format, TDateTime dt) {
  return FormatDateTime(format, dt, DefaultFormatSettings());
}

AnsiString FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& fs) {
  return TDateTimeFormatter(dt, fs).Run(format);
}

}  // namespace kestro
