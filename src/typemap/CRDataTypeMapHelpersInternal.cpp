// CRDataTypeMap, converter helpers: decimal-record digit routines shared by the helpers and
// the decimal converters.
#include "typemap/CRDataTypeMapHelpersInternal.h"

#include <algorithm>

#include "core/CRFunctions.h"
#include "platform/Exceptions.h"

namespace kestro::convhelpers_detail {

bool IsValidBcd(const TBcd& bcd) noexcept {
  const int precision = bcd.Precision();
  if (precision > TBcd::MaxDigits) return false;
  for (int i = 0; i < precision; ++i)
    if (bcd.Digit(i) > 9) return false;
  return true;
}

void RescaleBcd(TBcd& bcd, int precision, int places) noexcept {
  NormalizeBcd(bcd, bcd, std::clamp(precision, 0, TBcd::MaxDigits), places);
}

bool ScaledDecimal(const TBcd& bcd, int64_t& value) noexcept {
  // Digits from index 0 to the fourth decimal place are gathered. 123.45 (precision 5, places 2)
  // gives last = 6, so two zeros are appended: 1234500. 1.23456 (places 5) gives last = 4, so the
  // final 6 is dropped: 12345.
  const int precision = HeldDigits(bcd);
  // The digit at 10^-4 has this index (digits past the precision are 0).
  const int last = precision - bcd.Places() + 3;
  constexpr uint64_t negativeLimit = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  for (int i = 0; i <= last; ++i) {
    const uint64_t digit = i < precision ? bcd.Digit(i) : 0;
    // Tested before the multiplication, since an unsigned wrap afterwards would go unnoticed. The
    // bound is 2^63 for both signs here; the positive case is narrowed by one below.
    if (magnitude > (negativeLimit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // A zero with the sign bit set skips this branch and comes out as plain 0.
  if (bcd.IsNegative() && magnitude != 0) {
    value = static_cast<int64_t>(0 - magnitude);  // 2^63 gives INT64_MIN
    return true;
  }
  if (magnitude >= negativeLimit) return false;
  value = static_cast<int64_t>(magnitude);
  return true;
}

TBcd ScaledIntegerToBcd(int64_t value) noexcept {
  TBcd result;
  // Negated as unsigned, because -INT64_MIN does not fit int64_t; this way it gives 2^63.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  uint8_t digits[20];
  int count = 0;
  while (magnitude != 0) {
    digits[count++] = static_cast<uint8_t>(magnitude % 10);
    magnitude /= 10;
  }
  // The loop above collected the lowest digit first, so the order is reversed here. 50 becomes the
  // digits 5, 0 with precision 2 and places 4, which reads as 0.0050.
  for (int i = 0; i < count; ++i) result.SetDigit(i, digits[count - 1 - i]);
  result.SetPrecision(static_cast<uint8_t>(count));
  result.SetPlaces(4);
  result.SetNegative(value < 0);
  return result;
}

TBcd NinesBcd(int precision, int scale, bool negative) noexcept {
  const int places = std::clamp(scale, 0, TBcd::MaxPlaces);
  // Precision 5 with scale 2 gives 3 + 2 nines, 999.99. Precision 2 with scale 4 gives no whole
  // digits and .9999. A negative scale adds no whole digits: precision 5 with scale -2 is 99999.
  const int whole = std::min(std::max(precision - std::max(scale, 0), 0), TBcd::MaxDigits - places);
  TBcd result;
  for (int i = 0; i < whole + places; ++i) result.SetDigit(i, 9);
  result.SetPrecision(static_cast<uint8_t>(whole + places));
  result.SetPlaces(static_cast<uint8_t>(places));
  result.SetNegative(negative);
  return result;
}

AnsiString DecimalText(const TBcd& bcd) {
  const int precision = HeldDigits(bcd);
  const int places = bcd.Places();
  char buf[2 + TBcd::MaxDigits + TBcd::MaxPlaces + 2];
  char* p = buf;
  if (bcd.IsNegative()) *p++ = '-';
  const int whole = precision - places;
  if (whole <= 0) {
    *p++ = '0';
  } else {
    for (int i = 0; i < whole; ++i) *p++ = static_cast<char>('0' + bcd.Digit(i));
  }
  if (places > 0) {
    *p++ = DecimalSeparator();
    // With more places than digits, i starts below 0 and stands for zeros the record does not
    // hold. Digits 5, 0 with places 4 give whole = -2 and the text 0.0050.
    for (int i = whole; i < precision; ++i) *p++ = static_cast<char>('0' + (i < 0 ? 0 : bcd.Digit(i)));
  }
  return AnsiString(buf, p);
}

namespace {

// The magnitude of the whole part; false when it exceeds `limit`. `t` is the record with its
// precision and no places.
bool WholeMagnitude(const TBcd& t, uint64_t limit, uint64_t& magnitude) {
  magnitude = 0;
  const int precision = HeldDigits(t);
  for (int i = 0; i < precision; ++i) {
    const uint64_t digit = t.Digit(i);
    // The subtraction cannot wrap, because the limits passed in are far above 9.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  return true;
}

TBcd WholePart(const TBcd& bcd) {
  TBcd t = bcd;
  RescaleBcd(t, HeldDigits(bcd), 0);
  return t;
}

[[noreturn]] void RaiseInvalidWholePart(const TBcd& t) {
  throw EConvertError("\"" + DecimalText(t) + "\" is an invalid integer");
}

}  // namespace

int64_t WholePartAsInt64(const TBcd& bcd) {
  const TBcd t = WholePart(bcd);
  const bool negative = t.IsNegative();
  uint64_t magnitude = 0;
  // A negative value may reach 2^63, one more than a positive one.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (!WholeMagnitude(t, limit, magnitude)) RaiseInvalidWholePart(t);
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

uint64_t WholePartAsUInt64(const TBcd& bcd) {
  const TBcd t = WholePart(bcd);
  uint64_t magnitude = 0;
  if (t.IsNegative() || !WholeMagnitude(t, UINT64_MAX, magnitude)) RaiseInvalidWholePart(t);
  return magnitude;
}

Extended DecimalToExtended(const TBcd& bcd) noexcept {
  const int precision = HeldDigits(bcd);
  const int places = bcd.Places();
  const int whole = precision - places;  // index of the first fraction digit
  Extended sum = 0;
  Extended factor = 1;
  // The order of the additions is part of the result: floating-point sums rounded in another order
  // can differ in the last bits.
  for (int i = whole - 1; i >= 0; --i) {
    sum += static_cast<Extended>(bcd.Digit(i)) * factor;
    factor *= 10;
  }
  factor = 1;
  for (int k = 0; k < places; ++k) {
    factor /= 10;
    // Positions before the first held digit count as zero but still divide the factor, so later
    // digits keep their weight.
    const int i = whole + k;
    const int digit = i >= 0 && i < precision ? bcd.Digit(i) : 0;
    sum += static_cast<Extended>(digit) * factor;
  }
  return bcd.IsNegative() ? -sum : sum;
}

}  // namespace kestro::convhelpers_detail
