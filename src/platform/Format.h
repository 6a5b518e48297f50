// Format: the run time's formatted text.
//
//   Format("%s has %d rows", {name, count})
//
// Directives: "%" [index ":"] ["-"] [width] ["." precision] type, where index, width
// and precision are decimal numbers or "*" (taken from the next argument, which must
// be an integer). An index selects the argument for this directive; the following
// directives continue after it. "-" left-justifies within the width (spaces pad); a
// width or precision given by "*" below zero means left-justify / no precision. "%%"
// writes one "%". Types, in either case:
//   d  signed decimal; the precision is the minimum number of digits (zeros pad after
//      the sign): Format("%0.2d", {5}) is "05". Unsigned arguments are written unsigned.
//   u  unsigned decimal: a 32-bit signed argument is taken as unsigned 32-bit.
//   x  upper-case hex, precision as for d; a 32-bit argument is written as unsigned
//      32-bit (-1 gives FFFFFFFF), a 64-bit argument as 64-bit.
//   s  text; the precision is the maximum length in bytes (never splitting a UTF-8
//      character). Booleans are written True / False.
//   e  d.dddE+ddd with precision significant digits (default 15) and at least three
//      exponent digits.
//   f  fixed point with precision decimals (default 2, at most 18).
//   g  the general form (Numbers.h) with precision significant digits (default 15).
//   n  as f with thousand separators.
//   m  the currency form of the settings, precision decimals (default CurrencyDecimals).
//   p  a pointer as 16 upper-case hex digits.
// Floats are doubles or Extended values; integer arguments are not accepted by e f g n m.
// The separators come from the settings record (the process-wide one by default).
//
// Errors (EConvertError): a directive without its argument raises
// "No argument for format '<format>'"; a bad directive or an argument of the wrong kind
// raises "Format '<format>' invalid or incompatible with argument".
#pragma once

#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/FormatSettings.h"
#include "platform/Types.h"

namespace kestro {

// One Format argument. Text arguments are referred to, not copied (except UTF-16 text,
// which is held as UTF-8): the referenced text must outlive the Format call, as it does
// for arguments written in the call.
class TVarRec {
 public:
  enum class TKind : uint8_t { Int32, Int64, UInt32, UInt64, Double, Extended, Text, Char, Bool, Pointer };

  TVarRec(int v) : kind_(TKind::Int32) { value_.i = v; }
  TVarRec(long v) : kind_(sizeof(long) == 8 ? TKind::Int64 : TKind::Int32) { value_.i = v; }
  TVarRec(long long v) : kind_(TKind::Int64) { value_.i = v; }
  TVarRec(unsigned v) : kind_(TKind::UInt32) { value_.u = v; }
  TVarRec(unsigned long v) : kind_(sizeof(long) == 8 ? TKind::UInt64 : TKind::UInt32) { value_.u = v; }
  TVarRec(unsigned long long v) : kind_(TKind::UInt64) { value_.u = v; }
  TVarRec(double v) : kind_(TKind::Double) { value_.d = v; }
  TVarRec(long double v) : kind_(TKind::Extended) { value_.e = v; }
  TVarRec(char c) : kind_(TKind::Char) { value_.c = c; }
  TVarRec(bool b) : kind_(TKind::Bool) { value_.b = b; }
  TVarRec(const char* s) : kind_(TKind::Text), text_(s != nullptr ? std::string_view(s) : std::string_view()) {}
  TVarRec(const AnsiString& s) : kind_(TKind::Text), text_(s) {}
  TVarRec(std::string_view s) : kind_(TKind::Text), text_(s) {}
  TVarRec(const WideString& s);
  TVarRec(const void* p) : kind_(TKind::Pointer) { value_.p = p; }
  TVarRec(std::nullptr_t) : kind_(TKind::Pointer) { value_.p = nullptr; }

  TKind Kind() const { return kind_; }
  bool IsInteger() const {
    return kind_ == TKind::Int32 || kind_ == TKind::Int64 || kind_ == TKind::UInt32 || kind_ == TKind::UInt64;
  }
  bool IsFloat() const { return kind_ == TKind::Double || kind_ == TKind::Extended; }
  bool IsText() const { return kind_ == TKind::Text || kind_ == TKind::Char; }

  int64_t AsInt64() const { return value_.i; }    // Int32, Int64
  uint64_t AsUInt64() const { return value_.u; }  // UInt32, UInt64
  double AsDouble() const { return value_.d; }
  long double AsExtended() const { return value_.e; }
  bool AsBool() const { return value_.b; }
  const void* AsPointer() const { return value_.p; }
  std::string_view AsText() const;  // Text, Char

 private:
  TKind kind_;
  union {
    int64_t i;
    uint64_t u;
    double d;
    long double e;
    char c;
    bool b;
    const void* p;
  } value_{};
  bool owns_text_ = false;  // the text is owned_, the UTF-8 of a UTF-16 argument
  std::string_view text_;
  AnsiString owned_;
};

AnsiString Format(std::string_view format, std::initializer_list<TVarRec> args);
AnsiString Format(std::string_view format, std::initializer_list<TVarRec> args, const TFormatSettings& settings);
// The same over an argument array built at run time.
AnsiString FormatArgs(std::string_view format, std::span<const TVarRec> args);
AnsiString FormatArgs(std::string_view format, std::span<const TVarRec> args, const TFormatSettings& settings);

}  // namespace kestro
