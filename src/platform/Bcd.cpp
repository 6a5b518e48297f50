#include "platform/Bcd.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/Ascii.h"

namespace kestro {

namespace {

enum class TMakeResult { Ok, Syntax, Overflow };

// Writes the compact record of (-1)^negative * digits * 10^exp10. `digits` holds
// decimal characters; leading and (for a fraction) trailing zeros are dropped here.
TMakeResult MakeBcd(bool negative, std::string_view digits, int64_t exp10, TBcd& bcd) {
  size_t first = 0;
  while (first < digits.size() && digits[first] == '0') ++first;
  digits.remove_prefix(first);
  if (digits.empty()) {
    bcd = TBcd();
    return TMakeResult::Ok;
  }
  while (exp10 < 0 && digits.back() == '0') {
    digits.remove_suffix(1);
    ++exp10;
  }
  const int64_t held = static_cast<int64_t>(digits.size());
  int64_t precision = held;
  int64_t places = 0;
  if (exp10 >= 0)
    precision += exp10;  // zeros of the integer part after the digits
  else
    places = -exp10;
  if (precision > TBcd::MaxDigits || places > TBcd::MaxPlaces) return TMakeResult::Overflow;

  TBcd result;
  for (int64_t i = 0; i < held; ++i) result.SetDigit(static_cast<int>(i), static_cast<uint8_t>(digits[i] - '0'));
  result.SetPrecision(static_cast<uint8_t>(precision));
  result.SetSignSpecialPlaces(static_cast<uint8_t>((negative ? TBcd::SignBit : 0) | places));
  bcd = result;
  return TMakeResult::Ok;
}

TMakeResult ParseBcd(std::string_view text, char separator, TBcd& bcd) {
  size_t pos = 0, end = text.size();
  while (pos < end && IsAsciiBlank(text[pos])) ++pos;
  while (end > pos && IsAsciiBlank(text[end - 1])) --end;
  if (pos == end) {
    bcd = TBcd();
    return TMakeResult::Ok;
  }

  bool negative = false;
  if (text[pos] == '+' || text[pos] == '-') negative = text[pos++] == '-';

  std::string digits;
  int64_t fractionDigits = 0;
  bool seenSeparator = false;
  for (; pos < end; ++pos) {
    const char c = text[pos];
    if (IsAsciiDigit(c)) {
      digits += c;
      if (seenSeparator) ++fractionDigits;
    } else if (c == separator && !seenSeparator) {
      seenSeparator = true;
    } else {
      break;
    }
  }
  if (digits.empty()) return TMakeResult::Syntax;

  int64_t exponent = 0;
  if (pos < end && (text[pos] == 'E' || text[pos] == 'e')) {
    ++pos;
    bool negativeExponent = false;
    if (pos < end && (text[pos] == '+' || text[pos] == '-')) negativeExponent = text[pos++] == '-';
    if (pos == end || !IsAsciiDigit(text[pos])) return TMakeResult::Syntax;
    for (; pos < end && IsAsciiDigit(text[pos]); ++pos) {
      exponent = exponent * 10 + (text[pos] - '0');
      if (exponent > 999) return TMakeResult::Syntax;
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (pos != end) return TMakeResult::Syntax;
  return MakeBcd(negative, digits, exponent - fractionDigits, bcd);
}

[[noreturn]] void RaiseInvalidBcd() { throw EBcdException("Invalid BCD value"); }

void CheckBcd(const TBcd& bcd) {
  const int precision = bcd.Precision();
  if (precision > TBcd::MaxDigits) RaiseInvalidBcd();
  for (int i = 0; i < precision; ++i)
    if (bcd.Digit(i) > 9) RaiseInvalidBcd();
}

// The value of a checked record as its significant digits (no leading or trailing
// zeros; empty for zero) times 10^exp10.
struct TUnpacked {
  bool negative = false;
  std::string digits;
  int exp10 = 0;
};

TUnpacked Unpack(const TBcd& bcd) {
  CheckBcd(bcd);
  const int precision = bcd.Precision();
  int first = 0, last = precision;  // [first, last)
  while (first < last && bcd.Digit(first) == 0) ++first;
  while (last > first && bcd.Digit(last - 1) == 0) --last;
  TUnpacked result;
  if (first == last) return result;
  result.negative = bcd.IsNegative();
  for (int i = first; i < last; ++i) result.digits += static_cast<char>('0' + bcd.Digit(i));
  result.exp10 = (precision - last) - bcd.Places();
  return result;
}

// |value| * 10^scale, cut toward zero; false when it does not fit 64 bits.
bool ScaledMagnitude(const TBcd& bcd, int scale, uint64_t& magnitude) {
  CheckBcd(bcd);
  const int precision = bcd.Precision();
  const int places = bcd.Places();
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t acc = 0;
  auto push = [&](unsigned digit) {
    if (acc > (kMax - digit) / 10) return false;
    acc = acc * 10 + digit;
    return true;
  };
  // Digit i has the weight 10^(precision - places - 1 - i + scale).
  int i = 0;
  for (; i < precision; ++i) {
    if (precision - places - 1 - i + scale < 0) break;
    if (!push(bcd.Digit(i))) return false;
  }
  if (i == precision)
    for (int k = places; k < scale; ++k)
      if (!push(0)) return false;
  magnitude = acc;
  return true;
}

bool SignedFromMagnitude(bool negative, uint64_t magnitude, int64_t& value) {
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (magnitude > kLimit + 1) return false;
    value = magnitude == kLimit + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > kLimit) return false;
    value = static_cast<int64_t>(magnitude);
  }
  return true;
}

std::string UnsignedText(uint64_t value) {
  char buffer[24];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

uint64_t Magnitude(int64_t value) {
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

}  // namespace

bool TryStrToBcd(std::string_view text, TBcd& bcd) { return TryStrToBcd(text, bcd, DefaultFormatSettings()); }

bool TryStrToBcd(std::string_view text, TBcd& bcd, const TFormatSettings& settings) {
  TBcd result;
  if (ParseBcd(text, settings.DecimalSeparator, result) != TMakeResult::Ok) return false;
  bcd = result;
  return true;
}

TBcd StrToBcd(std::string_view text) { return StrToBcd(text, DefaultFormatSettings()); }

TBcd StrToBcd(std::string_view text, const TFormatSettings& settings) {
  TBcd result;
  switch (ParseBcd(text, settings.DecimalSeparator, result)) {
    case TMakeResult::Ok:
      return result;
    case TMakeResult::Overflow:
      throw EBcdOverflowException("in StrToBCD");
    case TMakeResult::Syntax:
      break;
  }
  throw EConvertError("'" + AnsiString(text) + "' is not a valid BCD value");
}

AnsiString BcdToStr(const TBcd& bcd) { return BcdToStr(bcd, DefaultFormatSettings()); }

AnsiString BcdToStr(const TBcd& bcd, const TFormatSettings& settings) {
  CheckBcd(bcd);
  const int precision = bcd.Precision();
  const int places = bcd.Places();
  const int integerDigits = precision - places;  // may be negative
  AnsiString text;
  text.reserve(precision + places + 3);
  if (bcd.IsNegative()) text += '-';
  if (integerDigits <= 0)
    text += '0';
  else
    for (int i = 0; i < integerDigits; ++i) text += static_cast<char>('0' + bcd.Digit(i));
  if (places > 0) {
    text += settings.DecimalSeparator;
    for (int k = integerDigits; k < 0; ++k) text += '0';
    for (int i = integerDigits < 0 ? 0 : integerDigits; i < precision; ++i)
      text += static_cast<char>('0' + bcd.Digit(i));
  }
  return text;
}

TBcd IntegerToBcd(int32_t value) { return Int64ToBcd(value); }

TBcd Int64ToBcd(int64_t value) {
  TBcd result;
  MakeBcd(value < 0, UnsignedText(Magnitude(value)), 0, result);  // 19 digits always fit
  return result;
}

int64_t BcdToInt64(const TBcd& bcd) {
  uint64_t magnitude = 0;
  int64_t value = 0;
  if (!ScaledMagnitude(bcd, 0, magnitude) || !SignedFromMagnitude(bcd.IsNegative(), magnitude, value))
    throw EBcdOverflowException("in BcdToInt64");
  return value;
}

int32_t BcdToInteger(const TBcd& bcd) {
  uint64_t magnitude = 0;
  int64_t value = 0;
  if (!ScaledMagnitude(bcd, 0, magnitude) || !SignedFromMagnitude(bcd.IsNegative(), magnitude, value) ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw EBcdOverflowException("in BcdToInteger");
  return static_cast<int32_t>(value);
}

TBcd DoubleToBcd(double value) {
  if (std::isnan(value)) throw EConvertError("'Nan' is not a valid BCD value");
  if (std::isinf(value)) throw EConvertError(value > 0 ? "'+Inf' is not a valid BCD value" : "'-Inf' is not a valid BCD value");
  // d.dddddddddddddde±x: 15 significant digits, rounded to nearest.
  char buffer[40];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  TBcd result;
  if (ParseBcd(std::string_view(buffer, r.ptr - buffer), '.', result) != TMakeResult::Ok)
    throw EBcdOverflowException("in StrToBCD");
  return result;
}

double BcdToDouble(const TBcd& bcd) {
  const TUnpacked u = Unpack(bcd);
  if (u.digits.empty()) return 0.0;
  std::string text = u.digits + 'e' + std::to_string(u.exp10);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);  // 1e-63 .. 1e64: always in range
  return u.negative ? -value : value;
}

bool CurrToBCD(Currency value, TBcd& bcd, int precision, int decimals) {
  if (decimals < 0 || decimals > TBcd::MaxPlaces || precision < decimals || precision > TBcd::MaxDigits)
    return false;
  // The scaled integer as text with at least one integer digit: 1.5 is "15000".
  std::string scaled = UnsignedText(Magnitude(value));
  if (scaled.size() < 5) scaled.insert(0, 5 - scaled.size(), '0');
  std::string_view integerPart(scaled.data(), scaled.size() - 4);
  std::string fraction = scaled.substr(scaled.size() - 4);
  while (integerPart.size() > 1 && integerPart.front() == '0') integerPart.remove_prefix(1);
  if (integerPart == "0") integerPart = {};
  if (static_cast<int>(fraction.size()) > decimals) {
    if (fraction.find_first_not_of('0', decimals) != std::string::npos) return false;
    fraction.resize(decimals);
  }
  fraction.resize(decimals, '0');
  const int integerRoom = precision - decimals;
  if (static_cast<int>(integerPart.size()) > integerRoom) return false;

  const std::string digits = std::string(integerRoom - integerPart.size(), '0') + std::string(integerPart) + fraction;
  TBcd result;
  for (int i = 0; i < precision; ++i) result.SetDigit(i, static_cast<uint8_t>(digits[i] - '0'));
  result.SetPrecision(static_cast<uint8_t>(precision));
  result.SetSignSpecialPlaces(static_cast<uint8_t>((value < 0 ? TBcd::SignBit : 0) | decimals));
  bcd = result;
  return true;
}

bool BCDToCurr(const TBcd& bcd, Currency& value) {
  uint64_t magnitude = 0;
  int64_t scaled = 0;
  if (!ScaledMagnitude(bcd, 4, magnitude) || !SignedFromMagnitude(bcd.IsNegative(), magnitude, scaled))
    return false;
  value = scaled;
  return true;
}

int BcdCompare(const TBcd& a, const TBcd& b) {
  const TUnpacked x = Unpack(a), y = Unpack(b);
  const int signX = x.digits.empty() ? 0 : (x.negative ? -1 : 1);
  const int signY = y.digits.empty() ? 0 : (y.negative ? -1 : 1);
  if (signX != signY) return signX < signY ? -1 : 1;
  if (signX == 0) return 0;
  // Same sign: compare magnitudes by the position of the leading digit, then by the
  // digits (neither has trailing zeros, so a longer string with the same prefix is
  // the larger one).
  const int leadX = static_cast<int>(x.digits.size()) + x.exp10;
  const int leadY = static_cast<int>(y.digits.size()) + y.exp10;
  int magnitude = leadX != leadY ? (leadX < leadY ? -1 : 1) : x.digits.compare(y.digits);
  magnitude = magnitude < 0 ? -1 : (magnitude > 0 ? 1 : 0);
  return signX < 0 ? -magnitude : magnitude;
}

}  // namespace kestro
