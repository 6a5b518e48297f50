// The client's date and time forms and scaled integers as BCD.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "firebird/IBCCall.h"
#include "platform/FormatSettings.h"
#include "platform/Numbers.h"

namespace kestro {

namespace {
// Added going to the client's day count and subtracted coming back: a TDateTime of 0 becomes day
// 15018, and 15018 becomes 0 again.
constexpr int32_t kISCDateDelta = 15018;   // days from 1858-11-17 to 1899-12-30

// The last unit of a day.
constexpr int64_t kLastTimeUnit = 863999999;
}  // namespace

void DateTimeToISCTimeStamp(TDateTime value, ISC_TIMESTAMP& result) {
  int32_t days;
  int64_t units;
  SplitISCTimeStamp(value, days, units);
  result.timestamp_date = days + kISCDateDelta;
  result.timestamp_time = static_cast<ISC_TIME>(units);
}

// Takes the date from the same split as DateTimeToISCTimeStamp and drops the units, so both
// functions give a value the same day.
void DateTimeToISCDate(TDateTime value, ISC_DATE& result) {
  int32_t days;
  int64_t units;
  SplitISCTimeStamp(value, days, units);
  result = days + kISCDateDelta;
}

void DateTimeToISCTime(TDateTime value, ISC_TIME& result) {
  // The time of day only: a time just before midnight stays in its day.
  const double whole = std::trunc(value);
  // The fraction counts by its magnitude: -1.25 leaves -0.25, which becomes 216000000 units, six
  // hours. Rounding can reach 864000000, a unit past the end of the day, hence the cap below.
  const int64_t units = RoundISCTimeUnits(std::fabs(value - whole) * kISCTimeUnitsPerDay);
  result = static_cast<ISC_TIME>(std::min(units, kLastTimeUnit));
}

void ISCTimeStampToDateTime(const ISC_TIMESTAMP& value, TDateTime& result) {
  double d = static_cast<double>(value.timestamp_date) - kISCDateDelta;
  double t = value.timestamp_time / kISCTimeUnitsPerDay;
  // Before day 0 the time still counts away from zero, so it is subtracted: day 15017 at six hours
  // is -1 - 0.25 = -1.25.
  result = d >= 0 ? d + t : d - t;
}

void ISCDateToDateTime(ISC_DATE value, TDateTime& result) {
  result = static_cast<double>(value) - kISCDateDelta;
}

void ISCTimeToDateTime(ISC_TIME value, TDateTime& result) { result = value / kISCTimeUnitsPerDay; }

void ScaledIntToBcd(TBcd& result, int64_t value, int32_t scale) {
  const TFormatSettings& settings = DefaultFormatSettings();
  bool negative = value < 0;
  // Negated as unsigned, because the lowest int64_t has no positive counterpart.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  AnsiString digits = UIntToStr(magnitude);
  int32_t n = static_cast<int32_t>(digits.size());
  AnsiString text;
  // No digit is left before the separator, so the zeros are spelled out: 5 at scale 2 becomes
  // 0.05.
  if (scale >= n && magnitude != 0) {
    text = "0";
    text += settings.DecimalSeparator;
    text.append(static_cast<size_t>(scale - n), '0');
    text += digits;
  } else {
    text = digits;
  }
  if (negative) text.insert(0, 1, '-');
  result = StrToBcd(text, settings);
  // The integer was parsed whole and only its count of places moves: 12345 at scale 2 reads
  // 123.45. A magnitude has at most 19 digits, so at most 18 is added.
  if (scale < n && scale > 0)
    result.SetSignSpecialPlaces(static_cast<uint8_t>(result.SignSpecialPlaces() + scale));
}

}  // namespace kestro
