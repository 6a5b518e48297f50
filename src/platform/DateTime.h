// Dates and times: TDateTime and TTimeStamp arithmetic, formatting, parsing and the clock.
//
// TDateTime (Types.h) counts days since 1899-12-30; the fraction is the time of day.
// The fraction is always counted forward from the start of the day, also for negative
// values, so the time is subtracted from a negative day: 1899-12-29 06:00 is -1 - 0.25
// = -1.25, and -1.75 is 1899-12-29 18:00. Values in (-1, 0) therefore decode as
// 1899-12-30 like their positive counterparts. Decoding goes through
// DateTimeToTimeStamp, which rounds to whole milliseconds (halves away from zero).
//
// TTimeStamp is the exact (day number, milliseconds of the day) form: day 1 is
// 0001-01-01 of the proleptic Gregorian calendar and day 693594 is 1899-12-30.
//
// FormatDateTime tokens (letters in any case; a token is a run of one character as
// written, so "mM" is two tokens):
//   c         ShortDateFormat, then a blank and LongTimeFormat unless the time is 00:00:00.000
//   d dd      day of the month, at least 1 / 2 digits     ddd dddd  short / long day name
//   ddddd     ShortDateFormat                              dddddd+   LongDateFormat
//   m mm      month, at least 1 / 2 digits; minutes when the letter token before it was h/hh
//   mmm mmmm+ short / long month name
//   yy y      year modulo 100, 2 digits                    yyy+      year, at least 4 digits
//   h hh      hour (longer runs count as hh); 12-hour clock when an am/pm token came earlier
//             or the first 'a' after it (outside quotes, before the next 'h') starts one
//   n nn      minutes          s ss   seconds              z zzz+    milliseconds, 1 / 3 digits
//   t         ShortTimeFormat  tt+    LongTimeFormat
//   am/pm     "am" or "pm" as written in the format        a/p       "a" or "p" as written
//   ampm      TimeAMString or TimePMString                 aaa aaaa  short / long day name
//   /  :      DateSeparator / TimeSeparator (nothing when the separator is character 0)
//   '...' "..."  literal text (an unclosed quote runs to the end)
//   anything else is copied unchanged.
// The formats named by c, ddddd, dddddd, t and tt are expanded one level deep: inside an
// expanded format those tokens add nothing. An empty format means "c".
//
// Parser grammar (StrToDate / StrToTime / StrToDateTime and the Try forms). Blanks are
// the bytes up to ' '; leading and trailing blanks are ignored; letters in any case.
//   datetime  = date | time | date blank+ time
//   date      = part D part D part
//               D is DateSeparator; the parts stand in the order in which d, m and y first
//               appear in ShortDateFormat (quoted text skipped; when one is missing, the
//               first letter decides: y gives y-m-d, d gives d-m-y, anything else m-d-y).
//               year: 1-4 digits, month and day: 1-2 digits. A year of 1 or 2 digits is put
//               into the 100 years that end TwoDigitYearCenturyWindow years after the
//               current year (window 0: the current century).
//   time      = hour T minute [T second [F fraction]] [blank* ampm]
//               T is TimeSeparator, F is DecimalSeparator; hour, minute, second 1-2 digits;
//               fraction: 1-3 digits read as a decimal fraction of the second (".5" is 500
//               ms). With dtpSkipFraction any number (one or more) of fraction digits is
//               accepted and dropped (milliseconds 0), for callers that read it themselves.
//   ampm      = TimeAMString | TimePMString | "AM" | "PM"; the hour must then be 0-12
//               (12 AM is 0:00, 1 PM is 13:00).
// A date with a time combines as date + time (date - time for a negative date). StrToDate
// accepts only a date, StrToTime only a time, StrToDateTime any of the three forms.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/FormatSettings.h"
#include "platform/Types.h"

namespace kestro {

constexpr int HoursPerDay = 24;
constexpr int MinsPerHour = 60;
constexpr int SecsPerMin = 60;
constexpr int MSecsPerSec = 1000;
constexpr int MinsPerDay = HoursPerDay * MinsPerHour;
constexpr int SecsPerDay = MinsPerDay * SecsPerMin;
constexpr int MSecsPerDay = SecsPerDay * MSecsPerSec;
// TTimeStamp day number of 1899-12-30 (TDateTime 0).
constexpr int32_t DateDelta = 693594;
// TTimeStamp day number of 9999-12-31, the last day a date-time decodes to.
constexpr int32_t MaxDayNumber = 3652059;
// TDateTime of 1970-01-01 00:00 (the Unix epoch).
constexpr TDateTime UnixDateDelta = 25569.0;
// 0001-01-01 and 9999-12-31 23:59:59.999.
constexpr TDateTime MinDateTime = -693593.0;
constexpr TDateTime MaxDateTime = 2958465.99999999;

struct TTimeStamp {
  int32_t Time;  // milliseconds since midnight
  int32_t Date;  // day number, 1 = 0001-01-01
};

// ---- calendar ----

bool IsLeapYear(Word year);
// Days of the month in that year; 0 for a month outside 1-12.
Word DaysInMonth(Word year, Word month);

// Year 1-9999, month 1-12, day 1 to the days of the month. The Try forms leave the
// output alone on failure; EncodeDate raises EConvertError "Invalid argument to date encode".
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date);
TDateTime EncodeDate(Word year, Word month, Word day);
// Hour 0-23, minute and second 0-59, milliseconds 0-999. EncodeTime raises EConvertError
// "Invalid argument to time encode".
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time);
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);
// The conversion errors of an impossible date or time given by its parts: EConvertError
// "<year>-<month>-<day> is not a valid date specification" and
// "<hour>:<minute>:<second>.<fractions> is not a valid time specification".
[[noreturn]] void RaiseInvalidDateParts(int year, int month, int day);
[[noreturn]] void RaiseInvalidTimeParts(int hour, int minute, int second, unsigned fractions);
// A date (whole days) with a time of day: date + time, date - time for a negative date.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Decoding. Dates outside 0001-01-01 .. 9999-12-31 decode as all zeros (DecodeDateFully
// then answers false). DayOfWeek and dow: 1 = Sunday .. 7 = Saturday (0 for such dates).
// All raise EConvertError "Invalid date-time value" for a NaN, an infinity or a value too
// large for a TTimeStamp.
void DecodeDate(TDateTime dt, Word& year, Word& month, Word& day);
bool DecodeDateFully(TDateTime dt, Word& year, Word& month, Word& day, Word& dow);
void DecodeTime(TDateTime dt, Word& hour, Word& min, Word& sec, Word& msec);
Word DayOfWeek(TDateTime dt);

// ---- time stamps ----

// Rounds to whole milliseconds (halves away from zero); for a negative value the time is
// the magnitude of the fraction (see above).
TTimeStamp DateTimeToTimeStamp(TDateTime dt);
// (Date - 693594) + Time / 86400000, with the time subtracted before 1899-12-30; a Time
// of a day or more runs into the following days. Raises EConvertError
// "'<date>.<time>' is not a valid timestamp" when Date <= 0 or Time < 0.
TDateTime TimeStampToDateTime(const TTimeStamp& ts);
// Date * 86400000 + Time; validated as TimeStampToDateTime.
int64_t TimeStampToMSecs(const TTimeStamp& ts);
// The inverse of TimeStampToMSecs for milliseconds >= 0.
TTimeStamp MSecsToTimeStamp(int64_t msecs);

// ---- formatting ----

AnsiString FormatDateTime(std::string_view format, TDateTime dt);
AnsiString FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& fs);
// Format "c", ShortDateFormat, LongTimeFormat.
AnsiString DateTimeToStr(TDateTime dt);
AnsiString DateTimeToStr(TDateTime dt, const TFormatSettings& fs);
AnsiString DateToStr(TDateTime dt);
AnsiString DateToStr(TDateTime dt, const TFormatSettings& fs);
AnsiString TimeToStr(TDateTime dt);
AnsiString TimeToStr(TDateTime dt, const TFormatSettings& fs);

// ---- parsing (grammar above) ----

enum TDateTimeParseOption : unsigned {
  dtpDefault = 0,
  // Accept one or more fraction digits after the seconds and drop them.
  dtpSkipFraction = 1,
};

bool TryStrToDate(std::string_view s, TDateTime& value,
                  const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToTime(std::string_view s, TDateTime& value,
                  const TFormatSettings& fs = DefaultFormatSettings(), unsigned options = dtpDefault);
bool TryStrToDateTime(std::string_view s, TDateTime& value,
                      const TFormatSettings& fs = DefaultFormatSettings(),
                      unsigned options = dtpDefault);
// Raise EConvertError "'<s>' is not a valid date" / "... valid time" / "... valid date and time".
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings(),
                    unsigned options = dtpDefault);
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings(),
                        unsigned options = dtpDefault);

// ---- clock ----

// The wall clock (gettimeofday) since 1970-01-01 UTC, for time-outs and elapsed times.
int64_t WallClockMSecs();
int64_t WallClockUSecs();
// The date and time now in UTC (from the wall clock).
TDateTime NowUtc();
// The local date and time now, its date (whole days) and its time of day.
TDateTime Now();
TDateTime Date();
TDateTime Time();
// Local time minus UTC (positive east of Greenwich) from localtime_r's tm_gmtoff: now, or
// at a given local date-time (daylight saving time as in force then; the current offset
// when the C library cannot place that moment). Minutes are the seconds / 60, truncated.
int32_t LocalUtcOffsetSeconds();
int32_t LocalUtcOffsetSeconds(TDateTime localTime);
int32_t LocalUtcOffsetMinutes();
int32_t LocalUtcOffsetMinutes(TDateTime localTime);

}  // namespace kestro
