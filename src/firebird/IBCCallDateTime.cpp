// The client's date and time forms and scaled integers as BCD.
#include <cstdlib>

#include "firebird/IBCCall.h"
#include "platform/FormatSettings.h"
#include "platform/Numbers.h"

namespace kestro {

namespace {
constexpr int64_t kMSecsPerDay = 86400000;
constexpr int32_t kDateDelta = 693594;     // days from 0001-01-01 to 1899-12-30
constexpr int32_t kISCDateDelta = 15018;   // days from 1858-11-17 to 1899-12-30
constexpr double kISCTimeUnitsPerDay = 864000000.0;

// The date-time as days from 0001-01-01 and milliseconds of the day.
void Split(TDateTime value, int32_t& days, int32_t& msecs) {
  double product = value * static_cast<double>(kMSecsPerDay);
  int64_t t = static_cast<int64_t>(product >= 0 ? product + 0.5 : product - 0.5);
  msecs = static_cast<int32_t>(std::llabs(t) % kMSecsPerDay);
  days = static_cast<int32_t>(t / kMSecsPerDay) + kDateDelta;
}
}  // namespace

void DateTimeToISCTimeStamp(TDateTime value, ISC_TIMESTAMP& result) {
  int32_t days, msecs;
  Split(value, days, msecs);
  result.timestamp_date = days - kDateDelta + kISCDateDelta;
  result.timestamp_time = static_cast<ISC_TIME>(msecs) * 10;
}

void DateTimeToISCDate(TDateTime value, ISC_DATE& result) {
  int32_t days, msecs;
  Split(value, days, msecs);
  result = days - kDateDelta + kISCDateDelta;
}

void DateTimeToISCTime(TDateTime value, ISC_TIME& result) {
  int32_t days, msecs;
  Split(value, days, msecs);
  result = static_cast<ISC_TIME>(msecs) * 10;
}

void ISCTimeStampToDateTime(const ISC_TIMESTAMP& value, TDateTime& result) {
  double d = static_cast<double>(value.timestamp_date) - kISCDateDelta;
  double t = value.timestamp_time / kISCTimeUnitsPerDay;
  result = d >= 0 ? d + t : d - t;
}

void ISCDateToDateTime(ISC_DATE value, TDateTime& result) {
  result = static_cast<double>(value) - kISCDateDelta;
}

void ISCTimeToDateTime(ISC_TIME value, TDateTime& result) { result = value / kISCTimeUnitsPerDay; }

void ScaledIntToBcd(TBcd& result, int64_t value, int32_t scale) {
  const TFormatSettings& settings = DefaultFormatSettings();
  bool negative = value < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  AnsiString digits = UIntToStr(magnitude);
  int32_t n = static_cast<int32_t>(digits.size());
  AnsiString text;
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
  if (scale < n && scale > 0)
    result.SetSignSpecialPlaces(static_cast<uint8_t>(result.SignSpecialPlaces() + scale));
}

}  // namespace kestro
