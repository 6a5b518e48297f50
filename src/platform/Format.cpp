#include "platform/Format.h"

#include <charconv>
#include <climits>

#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"

namespace kestro {

namespace {

class TFormatter {
 public:
  TFormatter(std::string_view format, std::span<const TVarRec> args, const TFormatSettings& settings)
      : fmt_(format), args_(args), fs_(settings) {}

  AnsiString Run();

 private:
  [[noreturn]] void Invalid() const {
    throw EConvertError("Format '" + AnsiString(fmt_) + "' invalid or incompatible with argument");
  }
  [[noreturn]] void Missing() const { throw EConvertError("No argument for format '" + AnsiString(fmt_) + "'"); }

  const TVarRec& NextArg() {
    if (next_ >= args_.size()) Missing();
    return args_[next_++];
  }

  // A decimal number or "*"; false when neither is at pos_.
  bool ReadNumber(long long& value);
  void Directive();
  void AppendInteger(const TVarRec& arg, char type, int precision);
  void AppendText(const TVarRec& arg, int precision);
  void AppendFloat(const TVarRec& arg, char type, int precision);

  std::string_view fmt_;
  std::span<const TVarRec> args_;
  const TFormatSettings& fs_;
  size_t pos_ = 0;
  size_t next_ = 0;
  AnsiString out_;
};

bool TFormatter::ReadNumber(long long& value) {
  if (pos_ < fmt_.size() && fmt_[pos_] == '*') {
    ++pos_;
    const TVarRec& arg = NextArg();
    if (arg.Kind() == TVarRec::TKind::Int32 || arg.Kind() == TVarRec::TKind::Int64) {
      value = arg.AsInt64();
    } else if (arg.Kind() == TVarRec::TKind::UInt32 || arg.Kind() == TVarRec::TKind::UInt64) {
      if (arg.AsUInt64() > INT_MAX) Invalid();
      value = static_cast<long long>(arg.AsUInt64());
    } else {
      Invalid();
    }
    if (value > INT_MAX || value < -INT_MAX) Invalid();
    return true;
  }
  if (pos_ >= fmt_.size() || fmt_[pos_] < '0' || fmt_[pos_] > '9') return false;
  value = 0;
  while (pos_ < fmt_.size() && fmt_[pos_] >= '0' && fmt_[pos_] <= '9') {
    value = value * 10 + (fmt_[pos_] - '0');
    if (value > INT_MAX) Invalid();
    ++pos_;
  }
  return true;
}

AnsiString TFormatter::Run() {
  out_.reserve(fmt_.size() + 16 * args_.size());
  while (pos_ < fmt_.size()) {
    const size_t percent = fmt_.find('%', pos_);
    if (percent == std::string_view::npos) {
      out_.append(fmt_.substr(pos_));
      break;
    }
    out_.append(fmt_.substr(pos_, percent - pos_));
    pos_ = percent + 1;
    if (pos_ < fmt_.size() && fmt_[pos_] == '%') {
      out_ += '%';
      ++pos_;
      continue;
    }
    Directive();
  }
  return std::move(out_);
}

void TFormatter::Directive() {
  long long number = 0;
  bool haveNumber = ReadNumber(number);
  if (haveNumber && pos_ < fmt_.size() && fmt_[pos_] == ':') {
    if (number < 0) Invalid();
    next_ = static_cast<size_t>(number);
    ++pos_;
    haveNumber = false;
  }
  bool left = false;
  if (!haveNumber) {
    if (pos_ < fmt_.size() && fmt_[pos_] == '-') {
      left = true;
      ++pos_;
    }
    haveNumber = ReadNumber(number);
  }
  long long width = haveNumber ? number : 0;
  if (width < 0) {
    left = true;
    width = -width;
  }
  long long precision = -1;
  if (pos_ < fmt_.size() && fmt_[pos_] == '.') {
    ++pos_;
    if (!ReadNumber(precision)) precision = 0;
    if (precision < 0) precision = -1;
  }
  if (pos_ >= fmt_.size()) Invalid();
  char type = fmt_[pos_++];
  type = AsciiLower(type);

  const size_t start = out_.size();
  const int prec = static_cast<int>(precision);
  switch (type) {
    case 'd':
    case 'u':
    case 'x':
      AppendInteger(NextArg(), type, prec);
      break;
    case 's':
      AppendText(NextArg(), prec);
      break;
    case 'e':
    case 'f':
    case 'g':
    case 'n':
    case 'm':
      AppendFloat(NextArg(), type, prec);
      break;
    case 'p': {
      const TVarRec& arg = NextArg();
      uintptr_t p;
      if (arg.Kind() == TVarRec::TKind::Pointer) {
        p = reinterpret_cast<uintptr_t>(arg.AsPointer());
      } else if (arg.Kind() == TVarRec::TKind::Text) {
        p = reinterpret_cast<uintptr_t>(arg.AsText().data());
      } else {
        Invalid();
      }
      out_ += IntToHex(static_cast<uint64_t>(p), static_cast<int>(sizeof(void*) * 2));
      break;
    }
    default:
      Invalid();
  }
  const size_t length = out_.size() - start;
  if (static_cast<size_t>(width) > length) {
    const size_t pad = static_cast<size_t>(width) - length;
    if (left) {
      out_.append(pad, ' ');
    } else {
      out_.insert(start, pad, ' ');
    }
  }
}

void TFormatter::AppendInteger(const TVarRec& arg, char type, int precision) {
  bool negative = false;
  uint64_t magnitude;
  switch (arg.Kind()) {
    case TVarRec::TKind::Int32:
    case TVarRec::TKind::Int64: {
      const int64_t v = arg.AsInt64();
      const bool wide = arg.Kind() == TVarRec::TKind::Int64;  // else written as 32 bits
      if (type == 'd') {
        negative = v < 0;
        magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      } else {
        magnitude = wide ? static_cast<uint64_t>(v) : static_cast<uint64_t>(static_cast<uint32_t>(v));
      }
      break;
    }
    case TVarRec::TKind::UInt32:
    case TVarRec::TKind::UInt64:
      magnitude = arg.AsUInt64();
      break;
    default:
      Invalid();
  }
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, magnitude, type == 'x' ? 16 : 10);
  const int length = static_cast<int>(r.ptr - buf);
  if (negative) out_ += '-';
  if (precision > length) out_.append(static_cast<size_t>(precision - length), '0');
  for (const char* p = buf; p < r.ptr; ++p) {
    out_ += (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 'a' + 'A') : *p;
  }
}

void TFormatter::AppendText(const TVarRec& arg, int precision) {
  std::string_view text;
  if (arg.IsText()) {
    text = arg.AsText();
  } else if (arg.Kind() == TVarRec::TKind::Bool) {
    text = arg.AsBool() ? "True" : "False";
  } else {
    Invalid();
  }
  if (precision >= 0 && text.size() > static_cast<size_t>(precision)) {
    size_t cut = static_cast<size_t>(precision);
    // Do not keep the first bytes of a character that does not fit.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }
  out_.append(text);
}

void TFormatter::AppendFloat(const TVarRec& arg, char type, int precision) {
  TFloatFormat format;
  int fmtPrecision;
  int digits;
  switch (type) {
    case 'e':
      format = ffExponent;
      fmtPrecision = precision < 0 ? 15 : precision;
      digits = 3;
      break;
    case 'g':
      format = ffGeneral;
      fmtPrecision = precision < 0 ? 15 : precision;
      digits = 3;
      break;
    case 'f':
      format = ffFixed;
      fmtPrecision = 9999;
      digits = precision;
      break;
    case 'n':
      format = ffNumber;
      fmtPrecision = 9999;
      digits = precision;
      break;
    default:  // 'm'
      format = ffCurrency;
      fmtPrecision = 9999;
      digits = precision;
      break;
  }
  if (arg.Kind() == TVarRec::TKind::Double) {
    FloatToText(out_, arg.AsDouble(), format, fmtPrecision, digits, fs_);
  } else if (arg.Kind() == TVarRec::TKind::Extended) {
    FloatToText(out_, static_cast<Extended>(arg.AsExtended()), format, fmtPrecision, digits, fs_);
  } else {
    Invalid();
  }
}

}  // namespace

TVarRec::TVarRec(const WideString& s) : kind_(TKind::Text), owns_text_(true), owned_(Utf16ToUtf8(s)) {}

std::string_view TVarRec::AsText() const {
  if (kind_ == TKind::Char) return std::string_view(&value_.c, 1);
  if (owns_text_) return owned_;
  return text_;
}

AnsiString Format(std::string_view format, std::initializer_list<TVarRec> args) {
  return TFormatter(format, std::span<const TVarRec>(args.begin(), args.size()), DefaultFormatSettings()).Run();
}

AnsiString Format(std::string_view format, std::initializer_list<TVarRec> args, const TFormatSettings& settings) {
  return TFormatter(format, std::span<const TVarRec>(args.begin(), args.size()), settings).Run();
}

AnsiString FormatArgs(std::string_view format, std::span<const TVarRec> args) {
  return TFormatter(format, args, DefaultFormatSettings()).Run();
}

AnsiString FormatArgs(std::string_view format, std::span<const TVarRec> args, const TFormatSettings& settings) {
  return TFormatter(format, args, settings).Run();
}

}  // namespace kestro
