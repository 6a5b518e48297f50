// Converter helpers for dates, times and timestamps: shortened formats, the date and time
// pattern language, texts read as dates, times and timestamps, timestamp texts and checks,
// pairs and zones. Day numbers, milliseconds and fixed-pattern texts come from Python's
// datetime (ConvDateTables.py).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ConvDateTestSupport.h"
#include "platform/Exceptions.h"
#include "typemap/CRDataTypeMapHelpersDate.h"

namespace kestro {
namespace {

using namespace datetest;
using H = TDateTimeConverterHelpers;

TEST(ConvDateHelpersTest, ShortenDateTimeFormat) {
  struct Row {
    const char* format;
    int32_t limit;
    const char* result;
  };
  const Row rows[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", 19, "yyyy-mm-dd hh:nn:ss"},
      {"yyyy-mm-dd hh:nn:ss.zzz", 30, "yyyy-mm-dd hh:nn:ss.zzz"},
      {"yyyy-mm-dd hh:nn:ss.zzz", 23, "yyyy-mm-dd hh:nn:ss.zzz"},
      {"hh:nn:ss.zzz", 8, "hh:nn:ss"},
      // the "z" go only while the format is too long; the "." only right before the rest
      {"hh:nn:ss.zzz", 10, "hh:nn:ss.z"},
      {"hh:nn:ss.", 8, "hh:nn:ss"},
      {"zzz", 0, ""},
      {"hh:nn:ss AM/PM", 8, "hh:nn:ss"},
      {"hh:nn:ss AMPM", 8, "hh:nn:ss"},
      {"hh:nn:ss A/P", 8, "hh:nn:ss"},
      // one marker only, even when the rest is still too long
      {"yyyy-mm-dd hh:nn:ss AM/PM", 8, "yyyy-mm-dd hh:nn:ss"},
      // case-sensitive: lower-case markers and upper-case Z stay
      {"hh:nn:ss am/pm", 8, "hh:nn:ss am/pm"},
      {"hh:nn:ss a/p", 8, "hh:nn:ss a/p"},
      {"hh:nn:ss.ZZZ", 8, "hh:nn:ss.ZZZ"},
      // a marker needs something before it
      {"AM/PM", 3, "AM/PM"},
      {" hh:nn ", 3, "hh:nn"},
      {"", -1, ""},
  };
  for (const Row& row : rows) EXPECT_EQ(H::ShortenDateTimeFormat(row.format, row.limit), row.result) << row.format;
}

TEST(ConvDateHelpersTest, PatternLanguageAgainstPython) {
  for (const PatternRow& row : kPatterns) {
    const DateTimeRow& t = kDateTimes[row.stamp];
    EXPECT_EQ(H::FormatDateTimeText(row.pattern, t.dateTime, DefaultFormatSettings()), row.text)
        << row.pattern << " of " << t.seconds;
  }
}

TEST(ConvDateHelpersTest, PatternLanguageTokens) {
  TFormatSettings fs = DefaultFormatSettings();
  fs.ShortTimeFormat = "h:mm";
  const TDateTime afternoon = EncodeDate(2024, 3, 5) + EncodeTime(13, 7, 9, 45);
  const TDateTime midnight = EncodeDate(2024, 3, 5);
  struct Row {
    const char* pattern;
    TDateTime value;
    const char* text;
  };
  const Row rows[] = {
      {"hh:mm", afternoon, "13:07"},
      {"hhmm", afternoon, "1307"},
      // a blank between: the month; quoted text and separators do not count
      {"hh mm", afternoon, "13 03"},
      {"hh'h'mm", afternoon, "13h07"},
      {"hh.mm", afternoon, "13.07"},
      {"mm", afternoon, "03"},
      // inside a time format reached through t or tt "m" is the minute
      {"t", afternoon, "13:07"},
      {"tt", afternoon, "13:07:09"},
      {"z zz zzzz", afternoon, "45 045 045"},
      {"h:nn am/pm", afternoon, "1:07 pm"},
      {"h:nn AM/PM", midnight, "12:00 AM"},
      {"h A/P", afternoon, "1 P"},
      {"hh ampm", afternoon, "01 PM"},
      // the marker makes every hour of the pattern 12-hour, before or after it
      {"ampm h hh", afternoon, "PM 1 01"},
      {"\"quoted\" 'd' d", afternoon, "quoted d 5"},
      {"'unclosed", afternoon, "unclosed"},
      {"y yy yyy", EncodeDate(7, 1, 2), "07 07 0007"},
      {"ddd dddd", afternoon, "Tue Tuesday"},
      {"mmm mmmm", afternoon, "Mar March"},
      {"dddddd", afternoon, "Tuesday, March 5, 2024"},
      // c leaves the time out at midnight; milliseconds alone do not count
      {"c", midnight, "2024-03-05"},
      {"c", midnight + EncodeTime(0, 0, 0, 500), "2024-03-05"},
      {"f", midnight, "2024-03-05 00:00:00"},
      {"", afternoon, "2024-03-05 13:07:09"},
      {"d/m/yyyy", afternoon, "5-3-2024"},
      {"x#!", afternoon, "x#!"},
  };
  for (const Row& row : rows) EXPECT_EQ(H::FormatDateTimeText(row.pattern, row.value, fs), row.text) << row.pattern;

  TFormatSettings nested = fs;
  // named formats inside an expanded format add nothing
  nested.ShortDateFormat = "dd c t";
  EXPECT_EQ(H::FormatDateTimeText("c", midnight, nested), "05  ");

  for (const char* pattern : {"a", "yyyy a", "aaa", "am", "AMP"}) {
    try {
      H::FormatDateTimeText(pattern, afternoon, fs);
      ADD_FAILURE() << pattern << " did not raise";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Illegal character in format string");
    }
  }
}

TEST(ConvDateHelpersTest, DateTimePairsRoundHalfAwayFromZero) {
  // The texts are made from the pair of a date-time: halves of a millisecond round away from
  // zero, and the time of a negative value is counted forward from the start of its day.
  for (const PairRow& row : kPairs) {
    const std::string text = H::FormatDateTimeText("yyyy-mm-dd hh:nn:ss.zzz", row.dateTime, DefaultFormatSettings());
    auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
    const int ms = row.msOfDay % 1000;
    const std::string expected = std::string(row.date) + " " + two(row.msOfDay / 3600000) + ":" +
                                 two(row.msOfDay / 60000 % 60) + ":" + two(row.msOfDay / 1000 % 60) + "." +
                                 (ms < 100 ? "0" : "") + two(ms);
    EXPECT_EQ(text, expected) << row.dateTime;
  }
}

TEST(ConvDateHelpersTest, TextToDateTimeValuesAgainstPython) {
  for (const DateRow& row : kDates) {
    int32_t date = 0;
    EXPECT_EQ(H::TextToDate(row.iso, "", date, false), csSuccess) << row.iso;
    EXPECT_EQ(date, row.ordinal) << row.iso;
  }
  for (const DateTimeRow& row : kDateTimes) {
    double value = 0;
    EXPECT_EQ(H::TextToDateTime(row.seconds, "", value, false), csSuccess) << row.seconds;
    EXPECT_EQ(value, DateTimeValue(row.ordinal, row.msOfDay - row.msec)) << row.seconds;
    int32_t time = -1;
    EXPECT_EQ(H::TextToTime(row.seconds, "", time, false), csSuccess) << row.seconds;
    EXPECT_EQ(time, row.msOfDay - row.msec) << row.seconds;
  }
  // The texts with milliseconds read back through a rule format ("." as the date separator).
  for (const PatternRow& row : kPatterns) {
    if (std::string(row.pattern) != "dd.mm.yyyy hh:nn:ss.zzz") continue;
    const DateTimeRow& t = kDateTimes[row.stamp];
    double value = 0;
    EXPECT_EQ(H::TextToDateTime(row.text, "dd.mm.yyyy hh:nn:ss", value, false), csSuccess) << row.text;
    EXPECT_EQ(value, DateTimeValue(t.ordinal, t.msOfDay)) << row.text;
  }
}

TEST(ConvDateHelpersTest, TextToDateTimeStatuses) {
  const int32_t feb3 = 738919;  // date(2024, 2, 3).toordinal()
  struct Row {
    const char* text;
    const char* format;
    int kind;  // 0 dtDate, 1 dtTime, 2 dtDateTime
    bool ignore;
    TConvertStatus status;
    double stored;  // NaN: nothing stored
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {"2024-02-30", "yyyy-mm-dd", 0, false, csInvalidDateTimeValue, none},
      {"2024-02-30", "yyyy-mm-dd", 0, true, csInvalidDateTimeValue, 693594},
      // a time part: the day is stored with csDataTruncated, also with ignore off
      {"2024-02-03 10:00:00", "yyyy-mm-dd", 0, false, csDataTruncated, feb3},
      {"2024-02-03 00:00:00", "yyyy-mm-dd", 0, false, csSuccess, feb3},
      {" 03.02.2024 ", "dd.mm.yyyy", 0, false, csSuccess, feb3},
      // without "-" in the format the date separator is "."
      {"03/02/2024", "dd/mm/yyyy", 0, false, csInvalidDateTimeValue, none},
      {"03.02.2024", "dd/mm/yyyy", 0, false, csSuccess, feb3},
      {"2024-02-03", "", 0, false, csSuccess, feb3},
      // a date and time text into dtTime keeps only the time
      {"2024-02-03 13:45:00", "", 1, false, csSuccess, 49500000},
      {"1:45 PM", "h:nn AM/PM", 1, false, csSuccess, 49500000},
      {"13:45:00.5", "hh:nn:ss", 1, false, csSuccess, 49500500},
      {"25:00", "", 1, false, csInvalidDateTimeValue, none},
      {"25:00", "", 1, true, csInvalidDateTimeValue, 0},
      {"nonsense", "", 2, false, csInvalidDateTimeValue, none},
      {"nonsense", "", 2, true, csInvalidDateTimeValue, 693594.0 * 86400000},
      {"", "", 2, true, csInvalidDateTimeValue, 693594.0 * 86400000},
      // a date-time format is split at its first blank
      {"03.02.2024 13:45", "dd.mm.yyyy hh:nn", 2, false, csSuccess, feb3 * 86400000.0 + 49500000},
      {"03.02.2024", "dd.mm.yyyy", 2, false, csSuccess, feb3 * 86400000.0},
      // before 1899-12-30 the time still counts forward from midnight
      {"1899-12-29 06:00", "", 2, false, csSuccess, 693593 * 86400000.0 + 21600000},
  };
  for (const Row& row : rows) {
    const std::string what = std::string(row.text) + " / " + row.format;
    if (row.kind == 2) {
      double value = -7;
      EXPECT_EQ(H::TextToDateTime(row.text, row.format, value, row.ignore), row.status) << what;
      EXPECT_EQ(value, std::isnan(row.stored) ? -7 : row.stored) << what;
    } else {
      int32_t value = -7;
      const TConvertStatus status = row.kind == 0 ? H::TextToDate(row.text, row.format, value, row.ignore)
                                                  : H::TextToTime(row.text, row.format, value, row.ignore);
      EXPECT_EQ(status, row.status) << what;
      EXPECT_EQ(value, std::isnan(row.stored) ? -7 : static_cast<int32_t>(row.stored)) << what;
    }
  }
  // The rule formats worked on private copies.
  EXPECT_EQ(InternalFormatSettings().ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(InternalFormatSettings().DateSeparator, '-');
}

TEST(ConvDateHelpersTest, ExtractSecondFraction) {
  struct Row {
    const char* text;
    const char* rest;
    int32_t fraction;
  };
  const Row rows[] = {
      {"2024-01-02 03:04:05.5", "2024-01-02 03:04:05", 500000},
      {"2024-01-02 03:04:05.123456", "2024-01-02 03:04:05", 123456},
      {"2024-01-02 03:04:05.1234567", "2024-01-02 03:04:05", 1234567},
      {"2024-01-02 03:04:05.", "2024-01-02 03:04:05", 0},
      {"2024-01-02 03:04:05", "2024-01-02 03:04:05", 0},
      // no blank before the separator: no fraction
      {"03:04:05.5", "03:04:05.5", 0},
      {"02.01.2024", "02.01.2024", 0},
      {"02.01.2024 10:00:00.25", "02.01.2024 10:00:00", 250000},
      // a blank after the last separator ends the search
      {"2024-01-02 5.5 pm", "2024-01-02 5.5 pm", 0},
      {"", "", 0},
  };
  TFormatSettings fs = InternalFormatSettings();
  fs.DecimalSeparator = '.';
  for (const Row& row : rows) {
    AnsiString rest = "old";
    int32_t fraction = -1;
    H::ExtractSecondFraction(row.text, fs, rest, fraction);
    EXPECT_EQ(rest, row.rest) << row.text;
    EXPECT_EQ(fraction, row.fraction) << row.text;
  }
  for (const char* text : {"2024-01-02 03:04:05.5x", "2024-01-02 03:04:05.-5", "2024-01-02 03:04:05.99999999999"}) {
    AnsiString rest;
    int32_t fraction = 0;
    EXPECT_THROW(H::ExtractSecondFraction(text, fs, rest, fraction), EConvertError) << text;
  }
  try {
    AnsiString rest;
    int32_t fraction = 0;
    H::ExtractSecondFraction("2024-01-02 03:04:05.x1", fs, rest, fraction);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "\"x10000\" is an invalid integer");
  }
}

TEST(ConvDateHelpersTest, TryTextToSQLTimeStamp) {
  struct Row {
    const char* text;
    const char* format;
    bool ok;
    TSQLTimeStamp value;
  };
  const Row rows[] = {
      {"2024-01-02 03:04:05.25", "yyyy-mm-dd hh:nn:ss", true, Stamp(2024, 1, 2, 3, 4, 5, 250000)},
      {" 2024-01-02 03:04:05.123456 ", "yyyy-mm-dd hh:nn:ss", true, Stamp(2024, 1, 2, 3, 4, 5, 123456)},
      {"31.01.2024 10:00:00.5", "dd.mm.yyyy hh:nn:ss", true, Stamp(2024, 1, 31, 10, 0, 0, 500000)},
      {"31.01.2024", "dd.mm.yyyy", true, Stamp(2024, 1, 31)},
      // without a format the fraction digits are padded to 3
      {"2024-01-02 03:04:05.25", "", true, Stamp(2024, 1, 2, 3, 4, 5, 250)},
      {"2024-01-02", "", true, Stamp(2024, 1, 2)},
      // a failed parse leaves the null value, with the extracted fraction
      {"2024-13-02 03:04:05.5", "yyyy-mm-dd hh:nn:ss", false, Stamp(0, 0, 0, 0, 0, 0, 500000)},
      {"garbage", "yyyy-mm-dd", false, Stamp(0, 0, 0)},
  };
  for (const Row& row : rows) {
    TSQLTimeStamp value = Stamp(1, 2, 3, 4, 5, 6, 7);
    EXPECT_EQ(H::TryTextToSQLTimeStamp(row.text, row.format, value), row.ok) << row.text;
    EXPECT_EQ(value, row.value) << row.text;
  }
  // Without a format an empty text fails and leaves the value alone.
  TSQLTimeStamp value = Stamp(1, 2, 3);
  EXPECT_FALSE(H::TryTextToSQLTimeStamp("  ", "", value));
  EXPECT_EQ(value, Stamp(1, 2, 3));
  EXPECT_THROW(H::TryTextToSQLTimeStamp("2024-01-02 03:04:05.5a", "yyyy-mm-dd hh:nn:ss", value), EConvertError);

  // The spare converters built on it.
  TSQLTimeStamp stamp = Stamp(1, 2, 3);
  EXPECT_EQ(H::TextToSQLTimeStamp("nonsense", "", stamp, false), csInvalidDateTimeValue);
  EXPECT_EQ(stamp, Stamp(1, 2, 3));
  EXPECT_EQ(H::TextToSQLTimeStamp("nonsense", "", stamp, true), csInvalidDateTimeValue);
  EXPECT_EQ(stamp, H::ResetSQLTimeStamp);
  TSQLTimeStampOffset zoned = Zoned(Stamp(1, 2, 3), 5, 30);
  EXPECT_EQ(H::TextToSQLTimeStampOffset("nonsense", "", zoned, false), csInvalidDateTimeValue);
  EXPECT_EQ(zoned, Zoned(Stamp(1, 2, 3), 5, 30));
  EXPECT_EQ(H::TextToSQLTimeStampOffset("2024-01-02 03:04:05", "", zoned, false), csSuccess);
  EXPECT_EQ(zoned, Zoned(Stamp(2024, 1, 2, 3, 4, 5), 0, 0));
  zoned = Zoned(Stamp(1, 2, 3), 5, 30);
  EXPECT_EQ(H::TextToSQLTimeStampOffset("", "", zoned, true), csInvalidDateTimeValue);
  EXPECT_EQ(zoned, Zoned(H::ResetSQLTimeStamp, 0, 0));
}

TEST(ConvDateHelpersTest, ValidateSQLTimeStampAgainstPython) {
  for (const ValidateRow& row : kValidations) {
    const TSQLTimeStamp source = Stamp(row.year, row.month, row.day, row.hour, row.minute, row.second, row.fractions);
    TSQLTimeStamp value = source;
    EXPECT_EQ(H::ValidateSQLTimeStamp(value), row.valid ? csSuccess : csInvalidSQLTimeStampValue) << testing::PrintToString(source);
    EXPECT_EQ(value, row.valid ? source : H::ResetSQLTimeStamp) << testing::PrintToString(source);
    TSQLTimeStamp copy;
    EXPECT_EQ(H::CopyValidSQLTimeStamp(source, copy), row.valid ? csSuccess : csInvalidSQLTimeStampValue);
    EXPECT_EQ(copy, value);
  }
  // A negative year reads as a large unsigned one (65535 is no leap year).
  TSQLTimeStamp v = Stamp(-1, 2, 28);
  EXPECT_EQ(H::ValidateSQLTimeStamp(v), csSuccess);
  v = Stamp(-1, 2, 29);
  EXPECT_EQ(H::ValidateSQLTimeStamp(v), csInvalidSQLTimeStampValue);
}

TEST(ConvDateHelpersTest, ValidateSQLTimeStampOffsetZoneMinute) {
  struct Row {
    TSQLTimeStampOffset value;
    TConvertStatus status;
    TSQLTimeStampOffset result;
  };
  const TSQLTimeStamp day = Stamp(2024, 1, 31, 12);
  const Row rows[] = {
      {Zoned(day, 2, 0), csSuccess, Zoned(day, 2, 0)},
      {Zoned(day, -5, 30), csSuccess, Zoned(day, -5, 30)},
      {Zoned(day, 0, 59), csSuccess, Zoned(day, 0, 59)},
      // less than an hour west of UTC: the minute carries the sign
      {Zoned(day, 0, -30), csSuccess, Zoned(day, 0, -30)},
      {Zoned(day, -5, -30), csInvalidSQLTimeStampValue, Zoned(day, -5, 0)},
      {Zoned(day, 2, 75), csInvalidSQLTimeStampValue, Zoned(day, 2, 0)},
      {Zoned(day, 0, 60), csInvalidSQLTimeStampValue, Zoned(day, 0, 0)},
      // the zone hour is not checked
      {Zoned(day, 99, 0), csSuccess, Zoned(day, 99, 0)},
      // an invalid timestamp is reset; its zone minute is then not looked at
      {Zoned(Stamp(2023, 2, 29), 2, 75), csInvalidSQLTimeStampValue, Zoned(H::ResetSQLTimeStamp, 2, 75)},
      {Zoned(Stamp(0, 0, 0), 0, 0), csSuccess, Zoned(Stamp(0, 0, 0), 0, 0)},
  };
  for (const Row& row : rows) {
    TSQLTimeStampOffset value = row.value;
    EXPECT_EQ(H::ValidateSQLTimeStampOffset(value), row.status) << testing::PrintToString(row.value);
    EXPECT_EQ(value, row.result) << testing::PrintToString(row.value);
    TSQLTimeStampOffset copy;
    const TSQLTimeStampOffset source = row.value;
    EXPECT_EQ(H::CopyValidSQLTimeStampOffset(source, copy), row.status);
    EXPECT_EQ(copy, row.result);
    EXPECT_EQ(source, row.value);
  }
}

TEST(ConvDateHelpersTest, SQLTimeStampToText) {
  const TFormatSettings& fs = DefaultFormatSettings();
  struct Row {
    TSQLTimeStamp value;
    int32_t digits;
    const char* format;
    const char* text;
  };
  const Row rows[] = {
      {Stamp(2024, 1, 2), 3, "", "2024-01-02 00:00:00.000"},
      {Stamp(2024, 1, 2), 0, "", "2024-01-02 00:00:00"},
      {Stamp(2024, 1, 31, 13, 45, 0, 123456), 3, "", "2024-01-31 13:45:00.123"},
      {Stamp(2024, 1, 31, 13, 45, 0, 5000), 3, "", "2024-01-31 13:45:00.005"},
      {Stamp(2024, 1, 31, 13, 45, 0, 5000), 9, "", "2024-01-31 13:45:00.005000"},
      {Stamp(2024, 1, 31, 13, 45, 0, 1234567), 3, "", "2024-01-31 13:45:00.123"},
      // a time of Fractions alone is no midnight
      {Stamp(2024, 1, 31, 0, 0, 0, 5000), 6, "", "2024-01-31 00:00:00.005000"},
      // at midnight the zero time follows a pattern without one
      {Stamp(2024, 1, 31), 0, "yyyy-mm-dd", "2024-01-31 00:00:00"},
      {Stamp(2024, 1, 31), 0, "dd.mm.yyyy 'at'", "31.01.2024 at 00:00:00"},
      // ... and only then: a pattern that prints the time shows it once
      {Stamp(2024, 1, 31), 0, "yyyy-mm-dd hh:nn:ss", "2024-01-31 00:00:00"},
      {Stamp(2024, 1, 31), 0, "yyyy-mm-dd hh", "2024-01-31 00"},
      {Stamp(2024, 1, 31), 0, "dd.mm.yyyy tt", "31.01.2024 00:00:00"},
      {Stamp(2024, 1, 31), 2, "ddddd", "2024-01-31 00:00:00.00"},
      {Stamp(2024, 1, 31, 8, 5), 0, "yyyy-mm-dd", "2024-01-31"},
  };
  for (const Row& row : rows) {
    AnsiString text = "old";
    EXPECT_EQ(H::SQLTimeStampToText(row.value, row.digits, text, row.format, fs), csSuccess);
    EXPECT_EQ(text, row.text) << row.format;
  }

  struct OffsetRow {
    TSQLTimeStampOffset value;
    const char* text;
  };
  const OffsetRow offsetRows[] = {
      {Zoned(Stamp(2024, 5, 6, 7, 8, 9), 2, 0), "2024-05-06 07:08:09 +02:00"},
      {Zoned(Stamp(2024, 5, 6, 7, 8, 9), -5, 30), "2024-05-06 07:08:09 -05:30"},
      {Zoned(Stamp(2024, 5, 6, 7, 8, 9), 0, -30), "2024-05-06 07:08:09 -00:30"},
      {Zoned(Stamp(2024, 5, 6), 14, 0), "2024-05-06 00:00:00 +14:00"},
  };
  for (const OffsetRow& row : offsetRows) {
    AnsiString text;
    EXPECT_EQ(H::SQLTimeStampOffsetToText(row.value, 0, text, ""), csSuccess);
    EXPECT_EQ(text, row.text);
  }
}

TEST(ConvDateHelpersTest, ValuesAsText) {
  AnsiString text = "old";
  EXPECT_EQ(H::DateToText(0, text, ""), csInvalidDateTimeValue);
  EXPECT_EQ(text, "");
  EXPECT_EQ(H::DateToText(738916, text, ""), csSuccess);
  EXPECT_EQ(text, "2024-01-31");
  EXPECT_EQ(H::DateToText(738916, text, "dd.mm.yyyy"), csSuccess);
  EXPECT_EQ(text, "31.01.2024");
  EXPECT_EQ(H::TimeToText(-1, text, ""), csInvalidDateTimeValue);
  EXPECT_EQ(text, "");
  EXPECT_EQ(H::TimeToText(49500000, text, ""), csSuccess);
  EXPECT_EQ(text, "13:45:00");
  EXPECT_EQ(H::TimeToText(86400000 + 3600000, text, "dd hh"), csSuccess);  // a day or more runs on
  EXPECT_EQ(text, "31 01");
  EXPECT_EQ(H::DateTimeToText(-1.0, text, ""), csInvalidDateTimeValue);
  EXPECT_EQ(text, "");
  EXPECT_EQ(H::DateTimeToText(DateTimeValue(738916, 0), text, ""), csSuccess);
  EXPECT_EQ(text, "2024-01-31");
  EXPECT_EQ(H::DateTimeToText(DateTimeValue(738916, 500), text, ""), csSuccess);
  EXPECT_EQ(text, "2024-01-31");
  EXPECT_EQ(H::DateTimeToText(DateTimeValue(738916, 49500000), text, ""), csSuccess);
  EXPECT_EQ(text, "2024-01-31 13:45:00");
  try {
    H::DateTimeToText(1000.0, text, "");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'0.1000' is not a valid timestamp");
  }
}

TEST(ConvDateHelpersTest, DateTimeToTimeStampChecked) {
  struct Row {
    double value;
    TConvertStatus status;
    int32_t date, time;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {DateTimeValue(738916, 49500000), csSuccess, 738916, 49500000},
      // truncation, not rounding
      {DateTimeValue(738916, 49500000) + 0.9, csSuccess, 738916, 49500000},
      {1000.0, csSuccess, 0, 1000},
      {0.0, csSuccess, 0, 0},
      {-1.0, csInvalidDateTimeValue, 0, 0},
      {-86400000.0 * 3, csInvalidDateTimeValue, 693594, 0},
      {-86400000.0 * 3 - 5, csInvalidDateTimeValue, 693594, 0},
      {nan, csInvalidDateTimeValue, 693594, 0},
      {1e300, csInvalidDateTimeValue, 693594, 0},
      {86400000.0 * 3e9, csInvalidDateTimeValue, 693594, 0},
  };
  for (const Row& row : rows) {
    TTimeStamp pair{-9, -9};
    EXPECT_EQ(H::DateTimeToTimeStampChecked(row.value, pair), row.status) << row.value;
    EXPECT_EQ(pair.Date, row.date) << row.value;
    EXPECT_EQ(pair.Time, row.time) << row.value;
  }
}

TEST(ConvDateHelpersTest, TimeStampParts) {
  struct Row {
    TSQLTimeStamp value;
    TConvertStatus dateStatus;
    int32_t date;
    TConvertStatus timeStatus;
    int32_t time;
  };
  const Row rows[] = {
      {Stamp(2024, 1, 31), csSuccess, 738916, csDataTruncated, 0},
      {Stamp(2024, 1, 31, 10), csDataTruncated, 738916, csDataTruncated, 36000000},
      {Stamp(1899, 12, 30, 13, 45), csDataTruncated, 693594, csSuccess, 49500000},
      {Stamp(0, 0, 0), csSuccess, 693594, csSuccess, 0},
      {Stamp(2024, 13, 1), csInvalidSQLTimeStampValue, 693594, csInvalidSQLTimeStampValue, 0},
      {Stamp(2024, 1, 31, 10, 0, 0, 999), csDataTruncated, 738916, csDataTruncated, 36000999},
  };
  for (const Row& row : rows) {
    int32_t date = -1, time = -1;
    EXPECT_EQ(H::SQLTimeStampDatePart(row.value, date), row.dateStatus) << testing::PrintToString(row.value);
    EXPECT_EQ(date, row.date);
    EXPECT_EQ(H::SQLTimeStampTimePart(row.value, time), row.timeStatus) << testing::PrintToString(row.value);
    EXPECT_EQ(time, row.time);
  }
  // Fractions are milliseconds here: 1000 or more cannot be a time.
  int32_t date = 0;
  EXPECT_THROW(H::SQLTimeStampDatePart(Stamp(2024, 1, 31, 10, 0, 0, 1000), date), EConvertError);

  TSQLTimeStamp value;
  H::TimeStampToSQLTimeStamp(TTimeStamp{49500123, 738916}, value);
  EXPECT_EQ(value, Stamp(2024, 1, 31, 13, 45, 0, 123));
  EXPECT_THROW(H::TimeStampToSQLTimeStamp(TTimeStamp{0, 0}, value), EConvertError);
}

TEST(ConvDateHelpersTest, LocalZone) {
  TTimeZoneGuard zone("<-0530>5:30");
  TSQLTimeStampOffset zoned{};
  H::AddLocalTimeZone(Stamp(2024, 1, 31, 12), zoned);
  EXPECT_EQ(zoned, Zoned(Stamp(2024, 1, 31, 12), -5, 30));
  H::TimeStampToSQLTimeStampOffset(TTimeStamp{0, 738916}, zoned);
  EXPECT_EQ(zoned, Zoned(Stamp(2024, 1, 31), -5, 30));

  // From +02:00 to -05:30: 7 h 30 min back, across the day.
  TSQLTimeStamp local;
  H::ToLocalSQLTimeStamp(Zoned(Stamp(2024, 3, 1, 5, 10, 11, 12345), 2, 0), local);
  EXPECT_EQ(local, Stamp(2024, 2, 29, 21, 40, 11, 12345));
  // The null timestamp counts as 1899-12-30 00:00.
  H::ToLocalSQLTimeStamp(Zoned(Stamp(0, 0, 0), 0, 0), local);
  EXPECT_EQ(local, Stamp(1899, 12, 29, 18, 30));
  // A zone hour at the edge of 16 bits still moves through the calendar.
  H::ToLocalSQLTimeStamp(Zoned(Stamp(5000, 1, 1), 32767, 0), local);
  EXPECT_EQ(local, Stamp(4996, 4, 5, 11, 30));
  EXPECT_THROW(H::ToLocalSQLTimeStamp(Zoned(Stamp(2023, 2, 29), 1, 0), local), EConvertError);

  TTimeStamp pair{};
  EXPECT_EQ(H::SQLTimeStampOffsetToTimeStamp(Zoned(Stamp(2024, 1, 31, 12), 0, 0), pair), csSuccess);
  EXPECT_EQ(pair.Date, 738916);
  EXPECT_EQ(pair.Time, 6 * 3600000 + 30 * 60000);
  EXPECT_EQ(H::SQLTimeStampOffsetToTimeStamp(Zoned(Stamp(2024, 1, 31, 12), 0, 75), pair), csInvalidSQLTimeStampValue);
  EXPECT_EQ(pair.Time, 6 * 3600000 + 30 * 60000);
}

}  // namespace
}  // namespace kestro
