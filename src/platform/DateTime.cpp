// Calendar, time stamps and the clock. Formatting and parsing are in DateTimeFormat.cpp
// and DateTimeParse.cpp.
#include "platform/DateTime.h"

#include <sys/time.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/Exceptions.h"

namespace kestro {

namespace {

// Converts between calendar fields, fractional day values and whole-millisecond time stamps, and
// reads the system clock. Decoding goes through DateTimeToTimeStamp, which rounds to a millisecond
// before the day and the time are separated; DayNumberToDate then turns the day into a date.
// Encoding works the other way from validated fields, and Now and Date reuse it on the fields that
// localtime_r fills in. The month table they share is indexed by leap year, then by month minus
// one.
constexpr Word kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Splits a day number (1 = 0001-01-01) into its date; false outside years 1..9999.
bool DayNumberToDate(int32_t dayNumber, Word& year, Word& month, Word& day, Word& dow) {
  if (dayNumber <= 0 || dayNumber > MaxDayNumber) {
    year = month = day = dow = 0;
    return false;
  }
  constexpr int32_t D1 = 365;             // days in a year
  constexpr int32_t D4 = D1 * 4 + 1;      // in 4 years
  constexpr int32_t D100 = D4 * 25 - 1;   // in 100 years
  constexpr int32_t D400 = D100 * 4 + 1;  // in 400 years
  // Day 1 is a Monday, so 1 % 7 + 1 gives 2, counting from Sunday as 1.
  dow = static_cast<Word>(dayNumber % 7 + 1);
  int32_t t = dayNumber - 1;
  int32_t y = 1 + (t / D400) * 400;
  t %= D400;
  int32_t i = t / D100;
  int32_t d = t % D100;
  // Four times D100 is one day short of D400, so the last day divides to 4. Day number 146097
  // gives t = 146096, i = 4 and d = 0; stepping back to i = 3 and d = 36524 keeps it in year 400
  // instead of 401.
  if (i == 4) {  // the last day of a 400-year cycle
    --i;
    d += D100;
  }
  y += i * 100;
  y += (d / D4) * 4;
  d %= D4;
  i = d / D1;
  d %= D1;
  // Day number 1461 arrives with 1460 days left, which divides to i = 4 and d = 0; it becomes i =
  // 3 and d = 365, December 31 of year 4.
  if (i == 4) {  // the last day of a leap year
    --i;
    d += D1;
  }
  y += i;
  year = static_cast<Word>(y);
  const Word* days = kMonthDays[IsLeapYear(year) ? 1 : 0];
  Word m = 0;
  // d is less than the length of this year, so the walk ends by December without running off the
  // table.
  while (d >= days[m]) {
    d -= days[m];
    ++m;
  }
  month = static_cast<Word>(m + 1);
  day = static_cast<Word>(d + 1);
  return true;
}

[[noreturn]] void RaiseInvalidTimeStamp(const TTimeStamp& ts) {
  throw EConvertError("'" + std::to_string(ts.Date) + "." + std::to_string(ts.Time) +
                      "' is not a valid timestamp");
}

void ValidateTimeStamp(const TTimeStamp& ts) {
  if (ts.Time < 0 || ts.Date <= 0) RaiseInvalidTimeStamp(ts);
}

// The local broken-down time of now, with the microseconds.
void LocalNow(std::tm& tm, long& usec) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &tm);
  usec = tv.tv_usec;
}

}  // namespace

// ---- calendar ----

bool IsLeapYear(Word year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

Word DaysInMonth(Word year, Word month) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  const Word* days = kMonthDays[IsLeapYear(year) ? 1 : 0];
  if (day < 1 || day > days[month - 1]) return false;
  int32_t dayOfYear = day;
  for (int m = 0; m < month - 1; ++m) dayOfYear += days[m];
  int32_t y = year - 1;
  // The three quotients count the leap days of the completed years. For 1899-12-30 the sum is
  // 692770 + 474 - 18 + 4 + 364 = 693594, which is DateDelta, so the result is 0.
  date = static_cast<TDateTime>(y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - DateDelta);
  return true;
}

void RaiseInvalidDateParts(int year, int month, int day) {
  throw EConvertError(std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) +
                      " is not a valid date specification");
}

void RaiseInvalidTimeParts(int hour, int minute, int second, unsigned fractions) {
  throw EConvertError(std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second) + "." +
                      std::to_string(fractions) + " is not a valid time specification");
}

TDateTime EncodeDate(Word year, Word month, Word day) {
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date)) throw EConvertError("Invalid argument to date encode");
  return date;
}

bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time) {
  if (hour >= HoursPerDay || min >= MinsPerHour || sec >= SecsPerMin || msec >= MSecsPerSec)
    return false;
  // The checks above cap this at 86399999, which fits int32 and keeps the resulting fraction below
  // 1.
  int32_t ms = hour * 3600000 + min * 60000 + sec * 1000 + msec;
  time = static_cast<TDateTime>(ms) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
  TDateTime time;
  if (!TryEncodeTime(hour, min, sec, msec, time))
    throw EConvertError("Invalid argument to time encode");
  return time;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  // Day -1 at 06:00 must give -1.25; adding would give -0.75, which decodes as 18:00 on day 0.
  return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime dt, Word& year, Word& month, Word& day) {
  Word dow;
  DecodeDateFully(dt, year, month, day, dow);
}

bool DecodeDateFully(TDateTime dt, Word& year, Word& month, Word& day, Word& dow) {
  return DayNumberToDate(DateTimeToTimeStamp(dt).Date, year, month, day, dow);
}

// Rounds exactly as DecodeDateFully does, so a value within half a millisecond of midnight gives
// 00:00 here and the next day there. Time stays below one day, so the hour never reaches 24.
void DecodeTime(TDateTime dt, Word& hour, Word& min, Word& sec, Word& msec) {
  int32_t ms = DateTimeToTimeStamp(dt).Time;
  hour = static_cast<Word>(ms / 3600000);
  min = static_cast<Word>(ms / 60000 % 60);
  sec = static_cast<Word>(ms / 1000 % 60);
  msec = static_cast<Word>(ms % 1000);
}

Word DayOfWeek(TDateTime dt) {
  Word y, m, d, dow;
  DecodeDateFully(dt, y, m, d, dow);
  return dow;
}

// ---- time stamps ----

TTimeStamp DateTimeToTimeStamp(TDateTime dt) {
  // Day numbers must stay within int32 once DateDelta is added.
  constexpr double kLimit = (2147483647.0 - DateDelta) * MSecsPerDay;
  double scaled = dt * MSecsPerDay;
  // Tested while still a double, because llround has no defined result for a NaN or a value
  // outside its range.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= kLimit)
    throw EConvertError("Invalid date-time value");
  int64_t ms = std::llround(scaled);
  TTimeStamp ts;
  // Division truncates toward zero, which suits the negative-day convention: -1.25 scales to
  // -108000000 ms, giving day 693594 - 1 and, from the magnitude, 21600000 ms or 06:00.
  ts.Date = static_cast<int32_t>(DateDelta + ms / MSecsPerDay);
  ts.Time = static_cast<int32_t>(std::llabs(ms) % MSecsPerDay);
  return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts) {
  ValidateTimeStamp(ts);
  // One division of the exact millisecond count: the nearest double to the value.
  int64_t ms = static_cast<int64_t>(ts.Date - DateDelta) * MSecsPerDay;
  // Mirrors ComposeDateTime in integers: before day 0 the time moves the count further from zero.
  ms = ms >= 0 ? ms + ts.Time : ms - ts.Time;
  return static_cast<TDateTime>(ms) / MSecsPerDay;
}

int64_t TimeStampToMSecs(const TTimeStamp& ts) {
  ValidateTimeStamp(ts);
  // Widened before multiplying, since the product for present-day dates is far beyond int32.
  return static_cast<int64_t>(ts.Date) * MSecsPerDay + ts.Time;
}

TTimeStamp MSecsToTimeStamp(int64_t msecs) {
  TTimeStamp ts;
  ts.Date = static_cast<int32_t>(msecs / MSecsPerDay);
  ts.Time = static_cast<int32_t>(msecs % MSecsPerDay);
  return ts;
}

// ---- formatting ----

AnsiString DateTimeToStr(TDateTime dt) { return DateTimeToStr(dt, DefaultFormatSettings()); }
AnsiString DateTimeToStr(TDateTime dt, const TFormatSettings& fs) {
  return FormatDateTime("c", dt, fs);
}
AnsiString DateToStr(TDateTime dt) { return DateToStr(dt, DefaultFormatSettings()); }
// An empty ShortDateFormat is taken as "c" by the formatter, so a nonzero time of day would then
// be printed too.
AnsiString DateToStr(TDateTime dt, const TFormatSettings& fs) {
  return FormatDateTime(fs.ShortDateFormat, dt, fs);
}
AnsiString TimeToStr(TDateTime dt) { return TimeToStr(dt, DefaultFormatSettings()); }
AnsiString TimeToStr(TDateTime dt, const TFormatSettings& fs) {
  return FormatDateTime(fs.LongTimeFormat, dt, fs);
}

// ---- clock ----

TDateTime NowUtc() { return UnixDateDelta + static_cast<double>(WallClockMSecs()) / MSecsPerDay; }

int64_t WallClockMSecs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

int64_t WallClockUSecs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Date and time come from a single clock reading, so midnight cannot fall between them and pair
// the old date with the new time.
TDateTime Now() {
  std::tm tm{};
  long usec = 0;
  LocalNow(tm, usec);
  // A leap second (tm_sec 60) is shown as the last millisecond of its minute.
  Word sec = static_cast<Word>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  Word msec = static_cast<Word>(tm.tm_sec > 59 ? 999 : usec / 1000);
  return ComposeDateTime(
      EncodeDate(static_cast<Word>(tm.tm_year + 1900), static_cast<Word>(tm.tm_mon + 1),
                 static_cast<Word>(tm.tm_mday)),
      EncodeTime(static_cast<Word>(tm.tm_hour), static_cast<Word>(tm.tm_min), sec, msec));
}

TDateTime Date() {
  std::tm tm{};
  long usec = 0;
  LocalNow(tm, usec);
  return EncodeDate(static_cast<Word>(tm.tm_year + 1900), static_cast<Word>(tm.tm_mon + 1),
                    static_cast<Word>(tm.tm_mday));
}

TDateTime Time() {
  TDateTime now = Now();
  return now - std::trunc(now);
}

int32_t LocalUtcOffsetSeconds() {
  std::tm tm{};
  long usec = 0;
  LocalNow(tm, usec);
  return static_cast<int32_t>(tm.tm_gmtoff);
}

int32_t LocalUtcOffsetSeconds(TDateTime localTime) {
  Word year, month, day, dow, hour, min, sec, msec;
  // The finite and range tests come first because decoding throws on a NaN or a huge value,
  // whereas this function falls back to the current offset. A value that passes them but lies
  // beyond the last day makes DecodeDateFully return false, with the same fallback.
  if (!std::isfinite(localTime) || localTime < MinDateTime || localTime > MaxDateTime + 1 ||
      !DecodeDateFully(localTime, year, month, day, dow))
    return LocalUtcOffsetSeconds();
  DecodeTime(localTime, hour, min, sec, msec);
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  tm.tm_isdst = -1;  // let the zone rules decide
  // mktime's -1 is also the valid moment one second before the Unix epoch, so errno tells the two
  // apart; it must be cleared first because success does not reset it.
  errno = 0;
  time_t t = std::mktime(&tm);
  if (t == static_cast<time_t>(-1) && errno != 0) return LocalUtcOffsetSeconds();
  // mktime has filled in the offset for the moment it resolved, including any daylight saving.
  return static_cast<int32_t>(tm.tm_gmtoff);
}

int32_t LocalUtcOffsetMinutes() { return LocalUtcOffsetSeconds() / 60; }

int32_t LocalUtcOffsetMinutes(TDateTime localTime) { return LocalUtcOffsetSeconds(localTime) / 60; }

}  // namespace kestro
