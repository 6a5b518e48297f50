// The packed decimal type TBcd and its conversions.
//
// A TBcd is a 34-byte record, the form in which exact decimals are stored in record
// buffers and carried in variants:
//
//   offset 0   precision             number of digits held, 0 to 64
//   offset 1   sign, special, places bit 7 negative, bit 6 special (never set here),
//                                    bits 0-5 digits after the decimal point (0 to 63)
//   offset 2   32 digit bytes        64 digits, two per byte, high nibble first:
//                                    digit i is the high nibble of byte i/2 when i is
//                                    even, the low nibble when it is odd
//
// The value is (-1)^sign * N * 10^-places, N the integer written by the first
// `precision` digits. Places may exceed the precision (the missing leading fraction
// digits are zeros: 0.0005 may be precision 1, places 4, digit 5), leading zero digits
// may be held (01.50 is precision 4, places 2), and nibbles after the last digit are
// zero. A record whose digits are all zero is zero, whatever its sign bit.
//
// Conversions that make a record give the compact form: no leading zero integer
// digits, no trailing zero fraction digits, and zero as precision 0, places 0 with the
// sign clear ("-123.45" is precision 5, sign-and-places 0x82, digits 12 34 50).
// There is no rounding anywhere: conversions to integers and currency cut toward zero.
//
// Conversions that read a record check it first: a precision above 64 or a digit
// nibble above 9 raises EBcdException "Invalid BCD value". The special bit is ignored.
#pragma once

#include <array>
#include <cstring>
#include <type_traits>

#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/Types.h"

namespace kestro {

struct TBcd {
  // Layout.
  static constexpr size_t Size = 34;
  static constexpr size_t OffPrecision = 0;
  static constexpr size_t OffSignSpecialPlaces = 1;
  static constexpr size_t OffDigits = 2;
  static constexpr size_t DigitBytes = 32;
  static constexpr uint8_t SignBit = 0x80;
  static constexpr uint8_t SpecialBit = 0x40;
  static constexpr uint8_t PlacesMask = 0x3F;
  static constexpr int MaxDigits = 64;
  static constexpr int MaxPlaces = 63;

  // The raw record; all zero is the value 0.
  std::array<uint8_t, Size> Bytes{};

  uint8_t Precision() const { return Bytes[OffPrecision]; }
  void SetPrecision(uint8_t value) { Bytes[OffPrecision] = value; }
  uint8_t SignSpecialPlaces() const { return Bytes[OffSignSpecialPlaces]; }
  void SetSignSpecialPlaces(uint8_t value) { Bytes[OffSignSpecialPlaces] = value; }

  bool IsNegative() const { return (Bytes[OffSignSpecialPlaces] & SignBit) != 0; }
  void SetNegative(bool value) {
    Bytes[OffSignSpecialPlaces] =
        static_cast<uint8_t>(value ? (Bytes[OffSignSpecialPlaces] | SignBit)
                                   : (Bytes[OffSignSpecialPlaces] & ~SignBit));
  }
  bool IsSpecial() const { return (Bytes[OffSignSpecialPlaces] & SpecialBit) != 0; }
  uint8_t Places() const { return Bytes[OffSignSpecialPlaces] & PlacesMask; }
  // Sets bits 0-5 (the value is taken modulo 64); sign and special bits stay.
  void SetPlaces(uint8_t value) {
    Bytes[OffSignSpecialPlaces] = static_cast<uint8_t>((Bytes[OffSignSpecialPlaces] & ~PlacesMask) |
                                                       (value & PlacesMask));
  }

  // Digit i, 0 <= i < 64 (not checked against the precision).
  uint8_t Digit(int i) const {
    uint8_t b = Bytes[OffDigits + static_cast<size_t>(i) / 2];
    return (i & 1) ? (b & 0x0F) : (b >> 4);
  }
  void SetDigit(int i, uint8_t digit) {
    uint8_t& b = Bytes[OffDigits + static_cast<size_t>(i) / 2];
    b = (i & 1) ? static_cast<uint8_t>((b & 0xF0) | (digit & 0x0F))
                : static_cast<uint8_t>((b & 0x0F) | ((digit & 0x0F) << 4));
  }

  uint8_t* Digits() { return Bytes.data() + OffDigits; }
  const uint8_t* Digits() const { return Bytes.data() + OffDigits; }
  uint8_t* Data() { return Bytes.data(); }
  const uint8_t* Data() const { return Bytes.data(); }

  // Reads / writes the 34 bytes of a record buffer.
  static TBcd FromBuffer(const void* source) {
    TBcd result;
    std::memcpy(result.Bytes.data(), source, Size);
    return result;
  }
  void ToBuffer(void* dest) const { std::memcpy(dest, Bytes.data(), Size); }
};

static_assert(sizeof(TBcd) == TBcd::Size, "TBcd must be exactly 34 bytes");
static_assert(alignof(TBcd) == 1, "TBcd must have no alignment of its own");
static_assert(std::is_trivially_copyable_v<TBcd> && std::is_standard_layout_v<TBcd>);

// Raised for a record that is not a valid decimal, and (as the base) for overflow.
KESTRO_EXCEPTION(EBcdException, Exception);
// A value does not fit: more than 64 digits or 63 places when making a record
// ("in StrToBCD"), or a record that leaves the range of the integer or currency asked
// for ("in BcdToInteger", "in BcdToInt64").
KESTRO_EXCEPTION(EBcdOverflowException, EBcdException);

// Text to decimal. Syntax, with the settings' decimal separator:
//   [blanks] [+|-] digits [sep digits] [(E|e) [+|-] digits] [blanks]
// where the mantissa may start or end with the separator (".5", "5.") but needs a
// digit, blanks are bytes <= ' ', the exponent is at most 999 in magnitude, and any
// other character (thousand separators included) is refused. An empty or all-blank
// text is zero. TryStrToBcd never raises; StrToBcd raises EConvertError
// "'<text>' is not a valid BCD value" for bad text and EBcdOverflowException
// "in StrToBCD" for a value with more than 64 digits or 63 places.
bool TryStrToBcd(std::string_view text, TBcd& bcd);
bool TryStrToBcd(std::string_view text, TBcd& bcd, const TFormatSettings& settings);
TBcd StrToBcd(std::string_view text);
TBcd StrToBcd(std::string_view text, const TFormatSettings& settings);

// Decimal to text: "-" when the sign bit is set (a zero with the sign bit too), the
// held integer digits as they are (leading zeros included) or "0" when there is none,
// then, when places > 0, the decimal separator and all `places` fraction digits
// (trailing zeros included; missing leading fraction digits as "0"). Never an
// exponent. Precision 0, places 0 gives "0".
AnsiString BcdToStr(const TBcd& bcd);
AnsiString BcdToStr(const TBcd& bcd, const TFormatSettings& settings);

// Integers to decimal (compact form: 0 is precision 0).
TBcd IntegerToBcd(int32_t value);
TBcd Int64ToBcd(int64_t value);

// Decimal to integer, the fraction cut toward zero (-1.9 gives -1);
// EBcdOverflowException when the integer part leaves the type's range.
int32_t BcdToInteger(const TBcd& bcd);
int64_t BcdToInt64(const TBcd& bcd);

// Double to decimal: the value rounded to 15 significant digits (to nearest, the
// digits of the run time's general float text), then made into a record as the text
// would be: 0.1 gives 0.1, 1/3 gives 0.333333333333333, 1e15 gives 1000000000000000.
// NaN and infinities raise EConvertError "'Nan' is not a valid BCD value" ('+Inf',
// '-Inf'); magnitudes needing more than 64 digits or 63 places raise
// EBcdOverflowException "in StrToBCD". A single goes through its double value.
TBcd DoubleToBcd(double value);

// Decimal to double, rounded to nearest (correctly rounded from the exact decimal).
// A zero gives +0.0.
double BcdToDouble(const TBcd& bcd);

// Currency (value x 10000) to a decimal of `precision` digits with `decimals` places,
// leading zeros filled in: 1.5 with the defaults is precision 32, places 4, digits
// 0...015000. False (the record untouched) when 0 <= decimals <= 63 and
// decimals <= precision <= 64 do not both hold, when the integer part needs more than
// precision - decimals digits, or when decimals < 4 would drop a non-zero digit.
bool CurrToBCD(Currency value, TBcd& bcd, int precision = 32, int decimals = 4);

// Decimal to currency, digits beyond the fourth decimal cut toward zero. False (the
// currency untouched) when the value leaves the 64-bit range of the scaled integer.
bool BCDToCurr(const TBcd& bcd, Currency& value);

// Numeric comparison: -1, 0 or 1 for a < b, a = b, a > b. Leading and trailing zero
// digits and the way a value is held do not matter (1.50 = 01.5); 0 and -0 are equal.
int BcdCompare(const TBcd& a, const TBcd& b);

}  // namespace kestro
