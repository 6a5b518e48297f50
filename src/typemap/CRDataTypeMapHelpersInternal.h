// CRDataTypeMap, converter helpers: the decimal-record and text routines that the helpers and
// the decimal converters share inside this subsystem. Not for the other families' callers:
// they use the TDataConverterHelpers members.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/Bcd.h"
#include "platform/FormatSettings.h"
#include "platform/Types.h"

namespace kestro::convhelpers_detail {

// The process-wide decimal separator.
inline char DecimalSeparator() { return DefaultFormatSettings().DecimalSeparator; }

// The digits a record holds; a precision above 64 (an invalid record) counts as 64.
inline int HeldDigits(const TBcd& bcd) { return bcd.Precision() > TBcd::MaxDigits ? TBcd::MaxDigits : bcd.Precision(); }

// A precision of at most 64 and no digit nibble above 9 among the held digits.
bool IsValidBcd(const TBcd& bcd) noexcept;

// The record re-expressed with `precision` digits and `places` places, cut toward zero; a
// precision below 1 gives zero with those places, one above 64 is taken as 64.
void RescaleBcd(TBcd& bcd, int precision, int places) noexcept;

// The value x 10000, digits beyond the fourth place dropped; false when it leaves the signed
// 64-bit range (value untouched).
bool ScaledDecimal(const TBcd& bcd, int64_t& value) noexcept;

// The dtBCD value (x 10000) as a record: the digits of its magnitude without leading zeros,
// 4 places, the sign of the value (0 is precision 0, places 4).
TBcd ScaledIntegerToBcd(int64_t value) noexcept;

// The largest magnitude of a precision (> 0) and scale: max(precision - scale, 0) nines, then
// max(scale, 0) fraction nines (at most 63 places and 64 digits), with the given sign.
TBcd NinesBcd(int precision, int scale, bool negative) noexcept;

// The record's text: "-" for the sign bit, the held integer digits or "0", then the
// separator and all places. Never raises (an invalid nibble is written as it is).
AnsiString DecimalText(const TBcd& bcd);

// The whole part, cut toward zero. Beyond the type's range (for the unsigned form any
// negative value, "-0" included) raises EConvertError "\"<whole part text>\" is an invalid
// integer", the text being that of the record re-expressed with its precision and no places.
int64_t WholePartAsInt64(const TBcd& bcd);
uint64_t WholePartAsUInt64(const TBcd& bcd);

// The value in 80-bit arithmetic: integer digits from the units upward times 1, 10, 100, ...,
// then each fraction digit from the first times 1/10, 1/100, ... (each factor the previous one
// divided by 10), added in that order, and negated for the sign bit.
Extended DecimalToExtended(const TBcd& bcd) noexcept;

}  // namespace kestro::convhelpers_detail
