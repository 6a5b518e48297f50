// Number text: integers, floats, currency and Booleans to text and back.
//
// Float text is laid out here from correctly rounded decimal digits (std::to_chars
// supplies the digits, never the layout). Rounding to a digit count or to a number of
// decimals is to nearest, ties away from zero, decided on the exact binary value.
//
// The general form (ffGeneral, and FloatToStr with 15 digits): the value rounded to
// the precision; fixed notation when the exponent e of the first significant digit is
// -5 <= e < precision, else "d.dddE[-]x"; trailing fraction zeros and a bare separator
// dropped, no thousand separators, zero is "0". NaN is "Nan", infinities "+Inf" and
// "-Inf" in every format.
//
// Integer text is read as the run time reads an integer literal: optional blanks or
// tabs, an optional sign, an optional radix prefix ("$", "x", "X", "0x", "0X" hex,
// "%" binary, "&" octal), then the digits; a NUL character ends the text. Trailing
// blanks are not accepted. Without a sign, a hex, binary or octal literal may use the
// whole unsigned range of the destination ("$FFFFFFFF" is -1 as a 32-bit integer).
//
// Float text is read under a settings record: a text holding the thousand separator,
// or a "." while the decimal separator is another character, is refused; blanks
// (bytes <= ' ') around the number are dropped; then [sign] digits [sep digits]
// [E [sign] digits], or Nan / Inf / Infinity with an optional sign (any case).
//
// Errors are EConvertError with the texts
//   "\"%s\" is an invalid integer", "\"%s\" is an invalid float",
//   "\"%s\" is not a valid boolean.", "Invalid currency: \"%s\"".
#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "platform/Ascii.h"
#include "platform/FormatSettings.h"
#include "platform/Types.h"

namespace kestro {

// ---- integers -----------------------------------------------------------------

AnsiString Int64ToStr(int64_t value);
AnsiString UIntToStr(uint64_t value);
// Decimal text of any integer (signed or unsigned, 8 to 64 bits).
template <std::integral T>
  requires(!std::same_as<T, bool>)
AnsiString IntToStr(T value) {
  if constexpr (std::is_signed_v<T>) {
    return Int64ToStr(static_cast<int64_t>(value));
  } else {
    return UIntToStr(static_cast<uint64_t>(value));
  }
}

// Upper-case hex with at least `digits` digits. Values of 32 bits or less are written
// as unsigned 32-bit values (IntToHex(-1, 2) is "FFFFFFFF"), 64-bit values as 64-bit.
AnsiString IntToHex(uint64_t value, int digits);
template <std::integral T>
  requires(!std::same_as<T, bool>)
AnsiString IntToHex(T value, int digits) {
  if constexpr (sizeof(T) <= 4) {
    return IntToHex(static_cast<uint64_t>(static_cast<uint32_t>(value)), digits);
  } else {
    return IntToHex(static_cast<uint64_t>(value), digits);
  }
}

bool TryStrToInt(const AnsiString& text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
bool TryStrToUInt64(std::string_view text, uint64_t& value);  // no negative values
int32_t StrToInt(const AnsiString& text);                      // EConvertError "\"%s\" is an invalid integer"
int64_t StrToInt64(const AnsiString& text);
uint64_t StrToUInt64(const AnsiString& text);
int32_t StrToIntDef(const AnsiString& text, int32_t defaultValue);
int64_t StrToInt64Def(const AnsiString& text, int64_t defaultValue);

// ---- floats -------------------------------------------------------------------

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

enum class TFloatSpecial : uint8_t { None, NaN, PosInf, NegInf };

// The rounded decimal digits of a float: value = 0.Digits x 10^Exponent.
// Digits holds no trailing zeros; zero is an empty Digits with Exponent 0 and Negative
// false (a value that rounds to zero loses its sign).
struct TFloatRec {
  int Exponent = 0;
  bool Negative = false;
  TFloatSpecial Special = TFloatSpecial::None;
  std::string Digits;
};

// Rounds to at most `precision` significant digits (at least 1) and, when decimals >= 0,
// to at most `decimals` digits after the decimal point.
void FloatToDecimal(TFloatRec& result, double value, int precision, int decimals = -1);
void FloatToDecimal(TFloatRec& result, Extended value, int precision, int decimals = -1);

// precision: significant digits. ffGeneral and ffExponent: -1 gives 15, at most 18.
//   ffFixed, ffNumber, ffCurrency: -1 or anything >= 9999 means no limit; a value with
//   more integer digits than the precision is written in the general form.
// digits: ffExponent: the minimum number of exponent digits (0 to 4);
//   ffFixed, ffNumber: decimals (-1 gives 2, at most 18);
//   ffCurrency: decimals (-1 gives the settings' CurrencyDecimals, at most 18);
//   ffGeneral: unused.
// ffNumber adds the thousand separator; ffCurrency lays the number out with the
// settings' CurrencyString, CurrencyFormat and NegCurrFormat.
void FloatToText(AnsiString& dest, double value, TFloatFormat format, int precision, int digits,
                 const TFormatSettings& settings);
void FloatToText(AnsiString& dest, Extended value, TFloatFormat format, int precision, int digits,
                 const TFormatSettings& settings);

AnsiString FloatToStrF(double value, TFloatFormat format, int precision, int digits);
AnsiString FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                       const TFormatSettings& settings);
AnsiString FloatToStrF(Extended value, TFloatFormat format, int precision, int digits);
AnsiString FloatToStrF(Extended value, TFloatFormat format, int precision, int digits,
                       const TFormatSettings& settings);

// The general form with 15 significant digits.
AnsiString FloatToStr(double value);
AnsiString FloatToStr(double value, const TFormatSettings& settings);
AnsiString FloatToStr(Extended value);
AnsiString FloatToStr(Extended value, const TFormatSettings& settings);

bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& settings);
bool TryStrToFloat(std::string_view text, Extended& value);
bool TryStrToFloat(std::string_view text, Extended& value, const TFormatSettings& settings);
// The float reading in parts, inline for the converters that read a text in place.
//
// The exponent part ([eE][+-]digits) at s[i], when there is one: i moves past it and
// exponent gets its value, its magnitude held from 1000000 on. False for an "e" without
// digits.
inline bool ReadFloatExponent(std::string_view s, size_t& i, long long& exponent) {
  const size_t n = s.size();
  exponent = 0;
  if (i >= n || (s[i] != 'e' && s[i] != 'E')) return true;
  ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i >= n || s[i] < '0' || s[i] > '9') return false;
  long long e = 0;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (e < 1000000) e = e * 10 + (s[i] - '0');
  }
  exponent = negative ? -e : e;
  return true;
}

// Exact powers of ten: 10^27 = 2^27 x 5^27 still fits the 64-bit significand of Extended.
inline constexpr long double kExactPowersOfTen[] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
    1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// The common short form ([+-]digits[.digits][e[+-]digits]) read without building a text:
// the significant digits (at most 15 for a double, 19 for an Extended) and the power of ten
// (within 22 / 27 of zero), both exact in F, so that one multiplication or division gives
// the correctly rounded value, the same one the full reading gives. False for anything else
// (blanks around it that hold a NUL or the thousand separator included), which the full
// reading (TryStrToFloat) then decides. TryStrToFloat tries this form first, so a text read
// here has the value TryStrToFloat gives it.
struct TShortFloatText {
  uint64_t Mantissa = 0;  // the significant digits
  int Power = 0;          // of ten; 0 when Mantissa is 0
  bool Negative = false;
};

template <class F>
  requires(std::is_same_v<F, double> || std::is_same_v<F, Extended>)
[[gnu::always_inline]] inline bool ScanShortFloatText(std::string_view text, const TFormatSettings& fs,
                                                      TShortFloatText& out) {
  constexpr size_t maxDigits = std::is_same_v<F, double> ? 15 : 19;
  constexpr long long maxPower = std::is_same_v<F, double> ? 22 : 27;
  const char ds = fs.DecimalSeparator;
  const char ts = fs.ThousandSeparator;
  const bool refuseTs = ts != ds && ts != '\0';
  const std::string_view s = AsciiTrim(text);
  // A NUL or a thousand separator among the blanks trimmed off, or a separator that the
  // grammar below would take: the full reading decides.
  if (s.size() != text.size()) {
    const size_t lead = static_cast<size_t>(s.data() - text.data());
    for (size_t k = 0; k < text.size(); ++k) {
      if (k == lead) k += s.size();
      if (k < text.size() && (text[k] == '\0' || (refuseTs && text[k] == ts))) return false;
    }
  }
  if (refuseTs && ((ts >= '0' && ts <= '9') || ts == '+' || ts == '-' || ts == 'e' || ts == 'E') &&
      s.find(ts) != std::string_view::npos)
    return false;
  const size_t n = s.size();
  size_t i = 0;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  uint64_t mantissa = 0;
  size_t digits = 0;    // significant digits taken into the mantissa
  long long scale = 0;  // digits of the fraction taken
  bool anyDigit = false;
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
    anyDigit = true;
    if (digits == 0 && s[i] == '0') continue;
    if (++digits > maxDigits) return false;
    mantissa = mantissa * 10 + static_cast<unsigned>(s[i] - '0');
  }
  if (i < n && s[i] == ds) {
    for (++i; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
      anyDigit = true;
      ++scale;
      if (digits == 0 && s[i] == '0') continue;
      if (++digits > maxDigits) return false;
      mantissa = mantissa * 10 + static_cast<unsigned>(s[i] - '0');
    }
  }
  if (!anyDigit) return false;
  long long exponent = 0;
  if (!ReadFloatExponent(s, i, exponent)) return false;
  if (i != n) return false;
  long long power = 0;
  if (mantissa != 0) {
    power = exponent - scale;
    if (power > maxPower || power < -maxPower) return false;
  }
  out.Mantissa = mantissa;
  out.Power = static_cast<int>(power);
  out.Negative = negative;
  return true;
}

// The value of a text that ScanShortFloatText<F> took.
template <class F>
  requires(std::is_same_v<F, double> || std::is_same_v<F, Extended>)
[[gnu::always_inline]] inline F ShortFloatValue(const TShortFloatText& t) {
  F result = static_cast<F>(t.Mantissa);
  if (t.Power != 0) {
    const F factor = static_cast<F>(kExactPowersOfTen[t.Power < 0 ? -t.Power : t.Power]);
    result = t.Power < 0 ? result / factor : result * factor;
  }
  return t.Negative ? -result : result;
}

template <class F>
  requires(std::is_same_v<F, double> || std::is_same_v<F, Extended>)
inline bool TryShortFloatText(std::string_view text, F& value, const TFormatSettings& fs) {
  TShortFloatText t;
  if (!ScanShortFloatText<F>(text, fs, t)) return false;
  value = ShortFloatValue<F>(t);
  return true;
}

// EConvertError "\"%s\" is an invalid float"; also for a value beyond the type's range.
double StrToFloat(const AnsiString& text);
double StrToFloat(const AnsiString& text, const TFormatSettings& settings);
Extended StrToExtended(const AnsiString& text);
Extended StrToExtended(const AnsiString& text, const TFormatSettings& settings);

// ---- currency (int64 x 10000) ------------------------------------------------------

// The general form with up to 19 digits: the exact decimal value, trailing zeros
// dropped ("12.5" for 125000).
AnsiString CurrToStr(Currency value);
AnsiString CurrToStr(Currency value, const TFormatSettings& settings);
// digits as FloatToText (decimals for the fixed formats); ffGeneral is CurrToStr.
AnsiString CurrToStrF(Currency value, TFloatFormat format, int digits);
AnsiString CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings);

// The text read as a float text (same rules) but exactly, in decimal; digits past the
// fourth decimal round to nearest, ties away from zero. Out of range is refused.
bool TryStrToCurr(const AnsiString& text, Currency& value);
bool TryStrToCurr(const AnsiString& text, Currency& value, const TFormatSettings& settings);
Currency StrToCurr(const AnsiString& text);  // EConvertError "\"%s\" is an invalid float"
Currency StrToCurr(const AnsiString& text, const TFormatSettings& settings);

// value x 10000 rounded to nearest (ties away from zero); NaN, infinities and values
// beyond the currency range are refused (FloatToCurr: EConvertError "Invalid currency: \"%s\"").
bool TryFloatToCurr(double value, Currency& result);
bool TryFloatToCurr(Extended value, Currency& result);
Currency FloatToCurr(double value);
Currency FloatToCurr(Extended value);

// ---- Booleans -----------------------------------------------------------------

// useBoolStrs: "True" / "False"; otherwise "-1" / "0".
AnsiString BoolToStr(bool value, bool useBoolStrs = false);
// A number (float text, surrounding blanks allowed) is true when not zero; otherwise
// "True" or "False" in any case. StrToBool raises "\"%s\" is not a valid boolean.".
bool TryStrToBool(const AnsiString& text, bool& value);
bool TryStrToBool(const AnsiString& text, bool& value, const TFormatSettings& settings);
bool StrToBool(const AnsiString& text);
bool StrToBool(const AnsiString& text, const TFormatSettings& settings);

// ---- Extended in 10 bytes ---------------------------------------------------------

// The x87 80-bit layout, little-endian: 8 bytes of significand (explicit integer bit),
// then the 16-bit word of sign (bit 15) and biased exponent.
void ExtendedToBytes(Extended value, uint8_t out[SizeOfExtended]);
Extended ExtendedFromBytes(const uint8_t in[SizeOfExtended]);

}  // namespace kestro
