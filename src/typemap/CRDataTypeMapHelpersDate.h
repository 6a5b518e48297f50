// CRDataTypeMap, converter helpers for dates, times and timestamps: texts of date and time
// values and texts read as them, the checks of SQL timestamps, the pairs (day number,
// milliseconds) between the five date and time types, and the local time zone.
//
// The values, as the converters hold them:
//   dtDate                int32 day number: 1 is 0001-01-01, 693594 (DateDelta) 1899-12-30
//   dtTime                int32 milliseconds since midnight
//   dtDateTime            double holding day number x 86400000 + milliseconds; read by
//                         truncating it to an int64 and splitting that by 86400000
//   dtSQLTimeStamp        TSQLTimeStamp (core/CRTimeStamp.h)
//   dtSQLTimeStampOffset  TSQLTimeStampOffset
// The pair of a TDateTime rounds its milliseconds half away from zero (DateTimeToTimeStamp);
// a pair becomes a TDateTime exactly (TimeStampToDateTime, which raises for a day number of
// 0 or less and a negative time).
//
// Fractions: made from or turned into a TDateTime they are milliseconds (core/CRTimeStamp.h);
// in the timestamp texts written and read here they are microseconds (six digits).
//
// Zones: a value's own offset is TimeZoneOffsetMinutes (core/CRTimeStamp.h); the local offset
// is TimeZoneBiasMinutes (core/CRFunctions.h), read at every call; zone fields for an offset
// come from OffsetMinutesToTimeZone. A zone minute is valid in 0..59, and also in -59..-1
// when the zone hour is 0 (that is how a zone less than an hour west of UTC is held).
//
// Texts with a rule format: every parse works on a private copy of InternalFormatSettings()
// (CRDataTypeMap.h) whose date and time formats come from the rule format, whose date
// separator is "-" when the format holds one and "." otherwise, and whose decimal separator
// is "."; the shared record is never changed. Without a rule format the process-wide
// settings are used.
//
// The date and time pattern language of FormatDateTimeText (the texts of dtDate, dtTime and
// dtDateTime values; letters in any case, a run of one letter is one token):
//   c         ShortDateFormat, then a blank and LongTimeFormat when the hour, minute or
//             second is not 0 (milliseconds alone do not count)
//   f         ShortDateFormat, a blank and LongTimeFormat
//   d dd      day of month, 1 / 2 digits         ddd dddd   short / long day name
//   ddddd     ShortDateFormat                    dddddd+    LongDateFormat
//   m mm      month, 1 / 2 digits; minutes when the token before was h or hh (a blank counts
//             as a token, other characters and quoted text do not) and everywhere inside a
//             time format reached through c, f, t or tt
//   mmm mmmm+ short / long month name
//   y yy      year modulo 100, 2 digits          yyy+       year, at least 4 digits
//   h hh      hour, 1 / 2 digits; 1 to 12 when the pattern holds an am/pm token
//   n nn      minutes        s ss  seconds       z  milliseconds    zz+  milliseconds, 3 digits
//   t         ShortTimeFormat                    tt+        LongTimeFormat
//   am/pm a/p the half of the token as written   ampm       TimeAMString / TimePMString
//   /  :      DateSeparator / TimeSeparator
//   "..." '...' the text without its quotes; anything else is copied.
// An "a" that starts none of the three am/pm tokens raises EConvertError "Illegal character
// in format string". The formats named by c, f, ddddd, dddddd, t and tt are expanded one level
// deep; inside them those tokens add nothing. An empty pattern means "c".
#pragma once

#include <cstdint>
#include <string_view>

#include "core/CRTimeStamp.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/Types.h"
#include "typemap/CRDataTypeMap.h"
#include "typemap/CRDataTypeMapHelpers.h"

namespace kestro {

class TDateTimeConverterHelpers : public TDataConverterHelpers {
 public:
  // The timestamp stored in place of an invalid one: the TSQLTimeStamp of the date-time 0,
  // 1899-12-30 00:00:00.
  static constexpr TSQLTimeStamp ResetSQLTimeStamp = {1899, 12, 30, 0, 0, 0, 0};
  // The dtDateTime value of the date-time 0.
  static constexpr double ZeroDateTimeValue = static_cast<double>(DateDelta) * MSecsPerDay;

  // ---- formats ---------------------------------------------------------------------------------

  // A rule format cut to fit a destination of `limit` characters. Unchanged when it is not
  // longer than the limit; otherwise the first rule that fits, case-sensitive: a trailing
  // "AM/PM" (format longer than 5), "AMPM" (longer than 4) or "A/P" (longer than 3) is
  // dropped; else trailing "z" are dropped while the format is longer than the limit, and
  // then a "." before them. The rest loses its blanks and control characters at both ends.
  // Only one marker is dropped, so the result may still be longer than the limit.
  static AnsiString ShortenDateTimeFormat(std::string_view format, int32_t limit);

  // The text of a date-time by the pattern language above.
  static AnsiString FormatDateTimeText(std::string_view format, TDateTime value, const TFormatSettings& settings);

  // ---- timestamp texts ---------------------------------------------------------------------------

  // SQLTimeStampToStr (format, value, settings), the "c" form for an empty format; at
  // midnight (time fields and Fractions 0) a blank and the zero time in the settings' long
  // time format follow, unless the pattern already printed an hour, minute or second. Then,
  // for fractionDigits > 0, "." and the first fractionDigits digits of Fractions written as
  // a six-digit number of microseconds (a longer number keeps its first digits). csSuccess.
  static TConvertStatus SQLTimeStampToText(const TSQLTimeStamp& value, int32_t fractionDigits, AnsiString& text,
                                           std::string_view format, const TFormatSettings& settings);
  // SQLTimeStampToText with the process-wide settings, then " +hh:mm" or " -hh:mm" from the
  // zone fields as they stand (the wall time is not moved).
  static TConvertStatus SQLTimeStampOffsetToText(const TSQLTimeStampOffset& value, int32_t fractionDigits,
                                                 AnsiString& text, std::string_view format);

  // ---- texts read as dates, times and timestamps ----------------------------------------------------

  // The trimmed text read by the date-time parser (platform/DateTime.h: a date, a time, or a
  // date, blanks and a time); with a rule format the private settings take it as the short
  // date format (TryTextToDate), as the long time format (TryTextToTime), or split at its
  // first blank into both (TryTextToDateTime). The three parse alike.
  static bool TryTextToDate(std::string_view text, std::string_view format, TDateTime& value);
  static bool TryTextToTime(std::string_view text, std::string_view format, TDateTime& value);
  static bool TryTextToDateTime(std::string_view text, std::string_view format, TDateTime& value);

  // The parsed value as its pair. Unparsable: csInvalidDateTimeValue, nothing stored, or with
  // ignore the values of the date-time 0 (693594, 0, ZeroDateTimeValue). TextToDate stores
  // the day also when the text had a time, with csDataTruncated; TextToTime drops a date
  // without a status.
  static TConvertStatus TextToDate(std::string_view text, std::string_view format, int32_t& value, bool ignore);
  static TConvertStatus TextToTime(std::string_view text, std::string_view format, int32_t& value, bool ignore);
  static TConvertStatus TextToDateTime(std::string_view text, std::string_view format, double& value,
                                       bool ignore);

  // The trimmed text as a timestamp. Without a rule format: TryStrToSQLTimeStamp with the
  // process-wide settings and 3 fraction digits. With one: the private settings as for
  // TryTextToDateTime; ExtractSecondFraction takes the fraction off, the rest is parsed by
  // TryStrToSQLTimeStampWithSettings, and Fractions is the extracted fraction (also after a
  // failed parse, which leaves the null value). Raises what ExtractSecondFraction raises.
  static bool TryTextToSQLTimeStamp(std::string_view text, std::string_view format, TSQLTimeStamp& value);

  // Takes the second fraction off a timestamp text: scanning back from the end, a blank or
  // the time separator ends the search; the decimal separator met first, with a blank
  // somewhere before it, splits the text. The digits after it, right-padded with "0" to six,
  // are the fraction in microseconds. No such separator: the text unchanged and 0. Fraction
  // characters that are no decimal number raise EConvertError "\"<digits>\" is an invalid
  // integer" (as does a fraction beyond 32 bits).
  static void ExtractSecondFraction(std::string_view text, const TFormatSettings& settings,
                                    AnsiString& textWithoutFraction, int32_t& fraction);

  // TryTextToSQLTimeStamp into the destination; unparsable: csInvalidDateTimeValue, nothing
  // stored, or with ignore ResetSQLTimeStamp. The offset form stores zone fields 0.
  static TConvertStatus TextToSQLTimeStamp(std::string_view text, std::string_view format, TSQLTimeStamp& value,
                                           bool ignore);
  static TConvertStatus TextToSQLTimeStampOffset(std::string_view text, std::string_view format,
                                                 TSQLTimeStampOffset& value, bool ignore);

  // ---- date and time values as text -------------------------------------------------------------------

  // With the process-wide settings and FormatDateTimeText. A day number of 0 or less, a
  // negative time, and a dtDateTime that fails DateTimeToTimeStampChecked give the empty text
  // and csInvalidDateTimeValue. The defaults for an empty format: ShortDateFormat,
  // LongTimeFormat, and "c". A dtDateTime of day 0 raises TimeStampToDateTime's error.
  static TConvertStatus DateToText(int32_t value, AnsiString& text, std::string_view format);
  static TConvertStatus TimeToText(int32_t value, AnsiString& text, std::string_view format);
  static TConvertStatus DateTimeToText(double value, AnsiString& text, std::string_view format);

  // ---- checks ----------------------------------------------------------------------------------

  // All of Year to Second 0 is valid (Fractions is never looked at). Otherwise a date that is
  // not all 0 must be a real date (Year, Month, Day read as unsigned 16 bits), and a time that
  // is not all 0 must have Hour <= 23, Minute and Second <= 59. Invalid: the value becomes
  // ResetSQLTimeStamp and the result is csInvalidSQLTimeStampValue.
  static TConvertStatus ValidateSQLTimeStamp(TSQLTimeStamp& value);
  // The same on the timestamp fields; a valid value must also have a valid zone minute, else
  // TimeZoneMinute becomes 0 (csInvalidSQLTimeStampValue). TimeZoneHour is not checked.
  static TConvertStatus ValidateSQLTimeStampOffset(TSQLTimeStampOffset& value);
  // The checks on a copy; the source is left alone.
  static TConvertStatus CopyValidSQLTimeStamp(const TSQLTimeStamp& value, TSQLTimeStamp& copy);
  static TConvertStatus CopyValidSQLTimeStampOffset(const TSQLTimeStampOffset& value, TSQLTimeStampOffset& copy);

  // ---- pairs ------------------------------------------------------------------------------------

  // A dtDateTime value split into (day number, milliseconds of the day) by truncation. A
  // negative day number becomes 693594 and a negative time 0, each with
  // csInvalidDateTimeValue; so does a value that is no number or whose day number leaves 32
  // bits (both: (693594, 0)).
  static TConvertStatus DateTimeToTimeStampChecked(double value, TTimeStamp& timeStamp);
  // The pair of the checked copy's date-time ((693594, 0) for the all-zero value); an invalid
  // value gives (693594, 0) and csInvalidSQLTimeStampValue. SQLTimeStampToDateTime raises for
  // impossible fields of a value the check lets pass (a time without a date, Fractions of
  // 1000 or more).
  static TConvertStatus SQLTimeStampToTimeStamp(const TSQLTimeStamp& value, TTimeStamp& timeStamp);
  // The pair of the value moved into the local zone (ToLocalSQLTimeStamp of the checked copy).
  static TConvertStatus SQLTimeStampOffsetToTimeStamp(const TSQLTimeStampOffset& value, TTimeStamp& timeStamp);
  // The day number, csDataTruncated when the time is not 0; the milliseconds, csDataTruncated
  // when the day number is neither 0 nor 693594. Invalid: 693594 or 0 with
  // csInvalidSQLTimeStampValue. The value is stored whatever the status.
  static TConvertStatus SQLTimeStampDatePart(const TSQLTimeStamp& value, int32_t& date);
  static TConvertStatus SQLTimeStampTimePart(const TSQLTimeStamp& value, int32_t& time);
  // The timestamp of the pair's date-time (raises for a day number of 0 or less or a negative
  // time); the offset form with the local zone.
  static void TimeStampToSQLTimeStamp(const TTimeStamp& timeStamp, TSQLTimeStamp& value);
  static void TimeStampToSQLTimeStampOffset(const TTimeStamp& timeStamp, TSQLTimeStampOffset& value);

  // ---- zones ----------------------------------------------------------------------------------

  // The timestamp with the zone fields of the local offset now.
  static void AddLocalTimeZone(const TSQLTimeStamp& value, TSQLTimeStampOffset& result);
  // The wall time of the value moved from its own offset to the local offset now: the date
  // goes through the calendar, Second and Fractions stay. The all-zero timestamp counts as
  // 1899-12-30 00:00:00. Raises the date errors of SQLTimeStampOffsetToUTC when an impossible
  // date is moved, or the result leaves 0001-01-01 .. 9999-12-31.
  static void ToLocalSQLTimeStamp(const TSQLTimeStampOffset& value, TSQLTimeStamp& result);

 protected:
  TDateTimeConverterHelpers() = default;
};

}  // namespace kestro
