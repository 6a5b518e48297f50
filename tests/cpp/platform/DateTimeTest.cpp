/*
 * Tests date-time values held as a double: whole days counted from 1899-12-30 plus the time as a
 * fraction of a day. Encoding and decoding are checked against tables made by Python, then time
 * stamps, formatting, parsing and the clock build on them. Expected values mostly come from the
 * encode functions under test, so a failure in the calendar tests should be looked at first.
 * Failed Try calls must leave their output alone, which the tests see by setting it to 777
 * beforehand. The clock tests set their own time zone, so the machine's zone does not matter.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "common/ScopedTimeZone.h"
#include "platform/Exceptions.h"

namespace kestro {
namespace {

// One moment, given as calendar fields and as the numbers they must encode to.
struct DateRow {
  Word year, month, day, hour, min, sec, msec;
  int32_t days;      // day number - 693594
  Word dow;          // 1 = Sunday
  // Rounded twice, once when the time is divided and once when it is added to the days, so it can
  // differ from exact in the last bits.
  double composed;   // days +/- time of day, two double operations
  double exact;      // (days * 86400000 +/- ms) / 86400000
};

#include "DateTimeTable.inc"

// Builds a value with the same calls a caller would use, so tests can compare doubles with plain
// equality.
TDateTime DT(Word y, Word m, Word d, Word h = 0, Word n = 0, Word s = 0, Word ms = 0) {
  return ComposeDateTime(EncodeDate(y, m, d), EncodeTime(h, n, s, ms));
}

// Returns the message of the EConvertError that f raises. If f returns normally the result is a
// marker text that matches no expected message, so a missing exception fails the comparison.
// Exceptions of other types pass through to the test framework.
std::string ConvertMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return "<no EConvertError>";
}

// ---- calendar against Python datetime ----

TEST(DateTimeCalendar, AgreesWithPythonTable) {
  for (const DateRow& r : kDateRows) {
    SCOPED_TRACE(std::to_string(r.year) + "-" + std::to_string(r.month) + "-" + std::to_string(r.day) +
                 " " + std::to_string(r.hour) + ":" + std::to_string(r.min));
    TDateTime date = 0, time = 0;
    ASSERT_TRUE(TryEncodeDate(r.year, r.month, r.day, date));
    EXPECT_EQ(date, r.days);
    ASSERT_TRUE(TryEncodeTime(r.hour, r.min, r.sec, r.msec, time));
    EXPECT_EQ(ComposeDateTime(date, time), r.composed);
    // Milliseconds since midnight, at most 86399999, which fits in 32 bits.
    int32_t ms = ((r.hour * 60 + r.min) * 60 + r.sec) * 1000 + r.msec;
    EXPECT_EQ(TimeStampToDateTime({ms, r.days + DateDelta}), r.exact);

    // Both doubles must decode to the same fields. A decoder that cut off the fraction instead of
    // rounding to the millisecond could be one millisecond short for one of them.
    for (double value : {r.composed, r.exact}) {
      Word y, m, d, dow, h, n, s, z;
      EXPECT_TRUE(DecodeDateFully(value, y, m, d, dow));
      DecodeTime(value, h, n, s, z);
      EXPECT_EQ((std::array<Word, 8>{y, m, d, dow, h, n, s, z}),
                (std::array<Word, 8>{r.year, r.month, r.day, r.dow, r.hour, r.min, r.sec, r.msec}));
      EXPECT_EQ(DayOfWeek(value), r.dow);
      TTimeStamp ts = DateTimeToTimeStamp(value);
      EXPECT_EQ(ts.Date, r.days + DateDelta);
      EXPECT_EQ(ts.Time, ms);
    }
  }
}

// Every day of years 1 to 9999 decodes as Python's calendar does (one checksum made by
// Python over all of them) and encodes back to its day number.
TEST(DateTimeCalendar, EveryDayAgreesWithPython) {
  // Running checksum over the decoded fields. The multiplication wraps modulo 2^64, as unsigned
  // arithmetic does, and the result depends on the order of the days.
  uint64_t h = 14695981039346656037ull;
  for (int32_t dayNumber = 1; dayNumber <= 3652059; ++dayNumber) {
    TDateTime value = dayNumber - DateDelta;
    Word y, m, d, dow;
    // ASSERT ends the test at the first bad day; EXPECT could print a failure for each of more
    // than three million days.
    ASSERT_TRUE(DecodeDateFully(value, y, m, d, dow)) << dayNumber;
    TDateTime back = 0;
    ASSERT_TRUE(TryEncodeDate(y, m, d, back)) << dayNumber;
    ASSERT_EQ(back, value) << dayNumber;
    // Packs the fields without overlap, the weekday (1 to 7) in the lowest three bits. Tuesday
    // 2024-01-02 gives 20240102 * 8 + 3 = 161920819. A change to this layout needs a new
    // kCalendarChecksum.
    uint64_t key = ((uint64_t(y) * 100 + m) * 100 + d) * 8 + dow;
    h = (h ^ key) * 1099511628211ull;
  }
  EXPECT_EQ(h, kCalendarChecksum);
  // Outside the calendar: zeros.
  Word y = 1, m = 1, d = 1, dow = 1;
  EXPECT_FALSE(DecodeDateFully(MinDateTime - 1, y, m, d, dow));
  // The four variables start at 1, so a zero sum shows that the failed call cleared them.
  EXPECT_EQ(y + m + d + dow, 0);
  EXPECT_FALSE(DecodeDateFully(MaxDateTime + 1, y, m, d, dow));
}

TEST(DateTimeCalendar, LeapYearsAndMonthLengths) {
  // Years divisible by 100 are leap years only when 400 divides them too, hence 2000 but not 1900,
  // nor 2100 below.
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
  // A month outside 1 to 12 has no days; it is not an error.
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

TEST(DateTimeEncode, RangesAndErrors) {
  TDateTime v = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 2, 29, v));
  EXPECT_EQ(v, 45351);
  struct { Word y, m, d; } badDates[] = {
      {2023, 2, 29}, {0, 1, 1}, {2024, 13, 1}, {2024, 0, 1}, {2024, 1, 0}, {1900, 2, 29}, {10000, 1, 1}};
  for (auto b : badDates) {
    // A value that no conversion here produces, so a write on failure would show.
    v = 777;
    EXPECT_FALSE(TryEncodeDate(b.y, b.m, b.d, v)) << b.y << "-" << b.m << "-" << b.d;
    EXPECT_EQ(v, 777);  // left alone
  }
  EXPECT_EQ(ConvertMessage([] { EncodeDate(2023, 2, 29); }), "Invalid argument to date encode");

  ASSERT_TRUE(TryEncodeTime(23, 59, 59, 999, v));
  // The last millisecond of the day. The time is one division of whole milliseconds, so the
  // comparison can be exact.
  EXPECT_EQ(v, 86399999.0 / 86400000.0);
  struct { Word h, n, s, z; } badTimes[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}};
  for (auto b : badTimes) {
    v = 777;
    EXPECT_FALSE(TryEncodeTime(b.h, b.n, b.s, b.z, v)) << b.h << ":" << b.n << ":" << b.s << "." << b.z;
    EXPECT_EQ(v, 777);
  }
  EXPECT_EQ(ConvertMessage([] { EncodeTime(24, 0, 0, 0); }), "Invalid argument to time encode");
}

// ---- the negative rule and time stamps ----

TEST(DateTimeTimeStamp, NegativeValuesCountTheTimeForward) {
  // Below zero the time is subtracted from the day: day -1 at 06:00 is -1 - 0.25. As a result
  // -1.75 (18:00) is the later moment although it is the smaller number, so negative values do not
  // sort by time within a day.
  EXPECT_EQ(DT(1899, 12, 29, 6), -1.25);
  EXPECT_EQ(DT(1899, 12, 29, 18), -1.75);
  TTimeStamp ts = DateTimeToTimeStamp(-1.25);
  EXPECT_EQ(ts.Date, 693593);
  EXPECT_EQ(ts.Time, 21600000);
  EXPECT_EQ(TimeStampToDateTime({21600000, 693593}), -1.25);
  EXPECT_EQ(TimeStampToDateTime({43200000, 693594}), 0.5);
  // Between -1 and 0 the day is 1899-12-30 with the magnitude as its time.
  ts = DateTimeToTimeStamp(-0.25);
  // Cutting -0.25 toward zero gives day 0, and 0.25 of a day is 21600000 ms. So -0.25 and 0.25
  // stand for the same moment.
  EXPECT_EQ(ts.Date, DateDelta);
  EXPECT_EQ(ts.Time, 21600000);
}

TEST(DateTimeTimeStamp, Conversions) {
  // Rounding to the millisecond carries into the next day.
  TTimeStamp ts = DateTimeToTimeStamp(0.999999999999);
  // 0.999999999999 of a day is 86399999.9999 ms, which rounds to 86400000, a full day; it must
  // become the next date at time 0.
  EXPECT_EQ(ts.Date, DateDelta + 1);
  EXPECT_EQ(ts.Time, 0);
  // A time of more than a day runs on.
  EXPECT_EQ(TimeStampToDateTime({86400000 + 43200000, DateDelta}), 1.5);

  TTimeStamp start{12345678, 739000};
  int64_t ms = TimeStampToMSecs(start);
  // The LL suffix matters: 739000 days are about 6.4e13 ms, far beyond 32 bits.
  EXPECT_EQ(ms, 739000LL * 86400000 + 12345678);
  TTimeStamp back = MSecsToTimeStamp(ms);
  EXPECT_EQ(back.Date, start.Date);
  EXPECT_EQ(back.Time, start.Time);

  // The braces hold the time first and the date second, but the message prints date, dot, time:
  // {5, -3} below reads '-3.5'. Dates below 1 and negative times are refused.
  EXPECT_EQ(ConvertMessage([] { TimeStampToDateTime({0, 0}); }), "'0.0' is not a valid timestamp");
  EXPECT_EQ(ConvertMessage([] { TimeStampToDateTime({-1, 693594}); }),
            "'693594.-1' is not a valid timestamp");
  EXPECT_EQ(ConvertMessage([] { TimeStampToMSecs({5, -3}); }), "'-3.5' is not a valid timestamp");
  // NaN compares false with any bound and 1e300 has no day number, so each needs to be caught
  // before a conversion to an integer.
  EXPECT_EQ(ConvertMessage([] { DateTimeToTimeStamp(NAN); }), "Invalid date-time value");
  EXPECT_EQ(ConvertMessage([] { DateTimeToTimeStamp(1e300); }), "Invalid date-time value");
}

// ---- formatting ----

TFormatSettings UsSettings() { return TFormatSettings(); }

// In LongTimeFormat and ShortTimeFormat mm means minutes because it follows hh; in ShortDateFormat
// the same token is the month.
TFormatSettings IsoSettings() {
  TFormatSettings fs;
  fs.DateSeparator = '-';
  fs.TimeSeparator = ':';
  fs.ShortDateFormat = "yyyy-mm-dd";
  fs.LongTimeFormat = "hh:mm:ss";
  fs.ShortTimeFormat = "hh:mm";
  return fs;
}

// Date and time share the dot, and the comma marks the fraction. The slash and colon in the
// formats are placeholders, replaced by these separators on output.
TFormatSettings DotSettings() {
  TFormatSettings fs;
  fs.DateSeparator = '.';
  fs.TimeSeparator = '.';
  fs.DecimalSeparator = ',';
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.LongTimeFormat = "hh:nn:ss";
  return fs;
}

// Formats that name other formats: expansion stops one level down.
TFormatSettings NestedSettings() {
  // With format "c" the date part gives "2024 " (its inner c yields nothing), then comes the
  // joining space, then " 13" from the time part (its inner tt yields nothing): three spaces in
  // all.
  TFormatSettings fs;
  fs.ShortDateFormat = "yyyy c";
  fs.LongTimeFormat = "tt hh";
  return fs;
}

TEST(DateTimeFormat, Table) {
  const TDateTime a = DT(2024, 1, 2, 13, 5, 7, 9);  // a Tuesday
  const TDateTime midnight = DT(2024, 1, 2);
  const TDateTime morning = DT(2024, 1, 2, 11);
  // A one-digit year, month and day show the zero padding, and the hour 0 shows the 24-hour form
  // without a marker.
  const TDateTime early = DT(5, 3, 4, 0, 5);  // a Friday
  // The rows lean on context. An hour token turns to the 12-hour clock when an am/pm marker
  // belongs to it, so 13:05 prints as 1:05 and midnight as 12:00. The am/pm and a/p forms follow
  // the letter case of the format. An empty format acts as "c", which drops the time at midnight.
  struct Case {
    const char* format;
    TFormatSettings fs;
    TDateTime value;
    const char* expected;
  } cases[] = {
      {"c", IsoSettings(), a, "2024-01-02 13:05:07"},
      {"", IsoSettings(), midnight, "2024-01-02"},
      {"c", UsSettings(), a, "1/2/2024 1:05:07 PM"},
      {"c", UsSettings(), midnight, "1/2/2024"},
      {"ddddd", UsSettings(), a, "1/2/2024"},
      {"dddddd", UsSettings(), a, "Tuesday, January 2, 2024"},
      {"d dd ddd dddd", UsSettings(), early, "4 04 Fri Friday"},
      {"m mm mmm mmmm", UsSettings(), early, "3 03 Mar March"},
      {"y yy yyy yyyy", UsSettings(), early, "05 05 0005 0005"},
      {"yyyyy", UsSettings(), a, "2024"},
      {"hh:mm", IsoSettings(), a, "13:05"},
      {"h:m:s", UsSettings(), early, "0:5:0"},
      {"hh:nn:ss.zzz", UsSettings(), a, "13:05:07.009"},
      {"z zz zzzz", UsSettings(), a, "9 09 009"},
      {"hh dd mm", UsSettings(), a, "13 02 01"},    // a day token in between: month
      {"hh 'x' mm", UsSettings(), a, "13 x 05"},    // quoted text is no token: minutes
      {"Hh mM", UsSettings(), a, "1313 51"},        // runs of one character as written
      {"h:nn am/pm", UsSettings(), a, "1:05 pm"},
      {"h:nn am/pm", UsSettings(), midnight, "12:00 am"},
      {"h:nn AM/PM", UsSettings(), morning, "11:00 AM"},
      {"h a/p", UsSettings(), a, "1 p"},
      {"h A/P", UsSettings(), morning, "11 A"},
      {"h ampm", UsSettings(), a, "1 PM"},
      {"ampm h", UsSettings(), a, "PM 1"},
      {"h \"ampm\" a/p", UsSettings(), a, "1 ampm p"},  // the look-ahead skips quoted text
      {"h aaa a/p", UsSettings(), a, "13 Tue p"},      // ... and stops at the first 'a'
      {"hh a", UsSettings(), a, "13 a"},
      {"aaaa", UsSettings(), a, "Tuesday"},
      {"t", UsSettings(), a, "1:05 PM"},
      {"tt", UsSettings(), a, "1:05:07 PM"},
      {"yyyy/mm/dd hh:nn", DotSettings(), a, "2024.01.02 13.05"},
      {"yyyy\"T\"hh:nn", IsoSettings(), a, "2024T13:05"},
      {"'at' h", UsSettings(), a, "at 13"},
      {"h 'unclosed", UsSettings(), a, "13 unclosed"},
      {"yyyy-mm-dd hh:nn:ss", IsoSettings(), -1.25, "1899-12-29 06:00:00"},
      {"ddddd", NestedSettings(), a, "2024 "},
      {"c", NestedSettings(), a, "2024   13"},
      {"x Q? yyyy\xE5\xB9\xB4", UsSettings(), a, "x Q? 2024\xE5\xB9\xB4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTime(c.format, c.value, c.fs), c.expected) << "format '" << c.format << "'";
  }
}

TEST(DateTimeFormat, ShortcutsUseTheSettings) {
  TDateTime a = DT(2024, 1, 2, 13, 5, 7);
  TFormatSettings fs = IsoSettings();
  EXPECT_EQ(DateTimeToStr(a, fs), "2024-01-02 13:05:07");
  EXPECT_EQ(DateToStr(a, fs), "2024-01-02");
  EXPECT_EQ(TimeToStr(a, fs), "13:05:07");
}

// ---- parsing ----

TFormatSettings MarkerSettings() {
  // Markers with dots inside them; the table also gives one in capitals, so matching has to ignore
  // case.
  TFormatSettings fs = IsoSettings();
  fs.TimeAMString = "a.m.";
  fs.TimePMString = "p.m.";
  return fs;
}

// Used for the row where the year 24 must read as 2024. The row with 99 keeps the default window
// and must read as 1999.
TFormatSettings WindowZeroSettings() {
  TFormatSettings fs = IsoSettings();
  fs.TwoDigitYearCenturyWindow = 0;
  return fs;
}

// Chooses the parse function for a row. The trace prints the number, so "kind 2" in a failure
// means kDateTime.
enum Kind { kDate, kTime, kDateTime };

// Year 0 is free to serve as the marker because no valid date has it.
struct Fields {
  Word y, m, d, h, n, s, ms;  // y == 0: a time only
};

TEST(DateTimeParse, Table) {
  // A fraction is scaled to milliseconds, so .5 is 500 and ,25 is 250, and more than three digits
  // are refused. With dtpSkipFraction longer fractions are accepted too but dropped, not rounded:
  // 30.5 reads as 30. A separator with no digit after it is still an error.
  struct Case {
    const char* text;
    TFormatSettings fs;
    Kind kind;
    unsigned options;
    std::optional<Fields> expected;  // nullopt: the text is rejected
  } cases[] = {
      {"2024-01-02", IsoSettings(), kDateTime, 0, Fields{2024, 1, 2, 0, 0, 0, 0}},
      {" \t2024-1-2  ", IsoSettings(), kDate, 0, Fields{2024, 1, 2, 0, 0, 0, 0}},
      {"2024-01-02 10:20", IsoSettings(), kDateTime, 0, Fields{2024, 1, 2, 10, 20, 0, 0}},
      {"2024-01-02   10:20:30.5", IsoSettings(), kDateTime, 0, Fields{2024, 1, 2, 10, 20, 30, 500}},
      {"2024-01-02 10:20:30.123", IsoSettings(), kDateTime, 0, Fields{2024, 1, 2, 10, 20, 30, 123}},
      {"2024-01-02 10:20:30.1234", IsoSettings(), kDateTime, 0, std::nullopt},
      {"2024-01-02 10:20:30.1234", IsoSettings(), kDateTime, dtpSkipFraction,
       Fields{2024, 1, 2, 10, 20, 30, 0}},
      {"2024-01-02 10:20:30.5", IsoSettings(), kDateTime, dtpSkipFraction,
       Fields{2024, 1, 2, 10, 20, 30, 0}},
      {"10:20:30.123456", IsoSettings(), kTime, dtpSkipFraction, Fields{0, 0, 0, 10, 20, 30, 0}},
      {"10:20:30.", IsoSettings(), kTime, dtpSkipFraction, std::nullopt},
      {"10:20.5", IsoSettings(), kTime, 0, std::nullopt},
      {"10:20", IsoSettings(), kDateTime, 0, Fields{0, 0, 0, 10, 20, 0, 0}},
      {"10:20:30", IsoSettings(), kTime, 0, Fields{0, 0, 0, 10, 20, 30, 0}},
      {"10:20 PM", IsoSettings(), kTime, 0, Fields{0, 0, 0, 22, 20, 0, 0}},
      {"12:00 am", IsoSettings(), kTime, 0, Fields{0, 0, 0, 0, 0, 0, 0}},
      {"12:30pm", IsoSettings(), kTime, 0, Fields{0, 0, 0, 12, 30, 0, 0}},
      {"13:00 PM", IsoSettings(), kTime, 0, std::nullopt},
      {"9:15 P.M.", MarkerSettings(), kTime, 0, Fields{0, 0, 0, 21, 15, 0, 0}},
      {"9:15 a.m. x", MarkerSettings(), kTime, 0, std::nullopt},
      {"1/2/2024 1:05 PM", UsSettings(), kDateTime, 0, Fields{2024, 1, 2, 13, 5, 0, 0}},
      {"02.01.2024 13.05.07,25", DotSettings(), kDateTime, 0, Fields{2024, 1, 2, 13, 5, 7, 250}},
      {"1899-12-29 06:00", IsoSettings(), kDateTime, 0, Fields{1899, 12, 29, 6, 0, 0, 0}},
      {"0001-01-01", IsoSettings(), kDate, 0, Fields{1, 1, 1, 0, 0, 0, 0}},
      {"9999-12-31 23:59:59.999", IsoSettings(), kDateTime, 0, Fields{9999, 12, 31, 23, 59, 59, 999}},
      {"24-01-02", WindowZeroSettings(), kDate, 0, Fields{2024, 1, 2, 0, 0, 0, 0}},
      {"99-12-31", IsoSettings(), kDate, 0, Fields{1999, 12, 31, 0, 0, 0, 0}},
      {"024-01-02", IsoSettings(), kDate, 0, Fields{24, 1, 2, 0, 0, 0, 0}},  // 3 digits: as written
      {"2023-02-29", IsoSettings(), kDate, 0, std::nullopt},
      {"2024-13-01", IsoSettings(), kDateTime, 0, std::nullopt},
      {"2024/01/02", IsoSettings(), kDate, 0, std::nullopt},
      {"2024-001-02", IsoSettings(), kDate, 0, std::nullopt},
      {"2024-01", IsoSettings(), kDate, 0, std::nullopt},
      {"2024-01-02 25:00", IsoSettings(), kDateTime, 0, std::nullopt},
      {"2024-01-02 10:60", IsoSettings(), kDateTime, 0, std::nullopt},
      {"2024-01-0210:00", IsoSettings(), kDateTime, 0, std::nullopt},
      {"2024-01-02x", IsoSettings(), kDateTime, 0, std::nullopt},
      {"2024-01-02 10:20 xyz", IsoSettings(), kDateTime, 0, std::nullopt},
      {"10", IsoSettings(), kDateTime, 0, std::nullopt},
      {"   ", IsoSettings(), kDateTime, 0, std::nullopt},
      {"2024-01-02 10:20", IsoSettings(), kDate, 0, std::nullopt},
      {"2024-01-02", IsoSettings(), kTime, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "' kind " + std::to_string(c.kind));
    TDateTime got = 777;
    // The date form takes no options, so a date row's options field has no effect.
    bool ok = c.kind == kDate   ? TryStrToDate(c.text, got, c.fs)
              : c.kind == kTime ? TryStrToTime(c.text, got, c.fs, c.options)
                                : TryStrToDateTime(c.text, got, c.fs, c.options);
    if (c.expected) {
      const Fields& f = *c.expected;
      // Built from the same encode steps as the parser's result should be, which lets the doubles
      // be compared exactly. For a time-only row the fraction alone is the answer.
      TDateTime want = EncodeTime(f.h, f.n, f.s, f.ms);
      if (f.y != 0) want = ComposeDateTime(EncodeDate(f.y, f.m, f.d), want);
      ASSERT_TRUE(ok);
      EXPECT_EQ(got, want);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(got, 777);  // left alone
      const char* what = c.kind == kDate ? "date" : c.kind == kTime ? "time" : "date and time";
      // The throwing form must refuse the same text and quote it unchanged, spaces included; the
      // last word names the kind that was asked for.
      std::string message = ConvertMessage([&] {
        if (c.kind == kDate)
          StrToDate(c.text, c.fs);
        else if (c.kind == kTime)
          StrToTime(c.text, c.fs, c.options);
        else
          StrToDateTime(c.text, c.fs, c.options);
      });
      EXPECT_EQ(message, std::string("'") + c.text + "' is not a valid " + what);
    }
  }
}

TEST(DateTimeParse, RoundTripsItsOwnFormat) {
  TFormatSettings fs = IsoSettings();
  // Chosen for the edges: milliseconds, a negative value with a time, the last millisecond of the
  // first day, and day 0.
  TDateTime values[] = {DT(2024, 1, 2, 13, 5, 7, 9), -1.25, DT(1, 1, 1, 23, 59, 59, 999), 0.5};
  for (TDateTime v : values) {
    std::string text = FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", v, fs);
    // The text keeps whole milliseconds, which is enough to get the identical double back for
    // these values.
    EXPECT_EQ(StrToDateTime(text, fs), v) << text;
  }
}

// ---- clock ----

TEST(DateTimeClock, WallClockAndLocalTime) {
  // std::time drops the part of the second already gone, so ms can lead by almost 1000 even
  // without delay; the limit of 2000 leaves room for a slow run.
  int64_t before = static_cast<int64_t>(std::time(nullptr)) * 1000;
  int64_t ms = WallClockMSecs();
  int64_t us = WallClockUSecs();
  EXPECT_GE(ms, before);
  EXPECT_LT(ms - before, 2000);
  EXPECT_GE(us / 1000, ms);
  EXPECT_LT(us / 1000 - ms, 2000);

  // In this notation the sign is reversed, the offset being what is added to local time to reach
  // UTC. So -5:30 lies east: 5 * 3600 + 30 * 60 = 19800 seconds.
  ScopedTimeZone zone("XST-5:30");  // 5 h 30 min east of UTC, no daylight saving time
  EXPECT_EQ(LocalUtcOffsetSeconds(), 19800);
  EXPECT_EQ(LocalUtcOffsetMinutes(), 330);
  TDateTime utcNow = UnixDateDelta + static_cast<double>(WallClockMSecs()) / MSecsPerDay;
  TDateTime now = Now();
  // The two clock readings are taken one after the other, hence the tolerance of two seconds.
  EXPECT_NEAR(now - utcNow, 19800.0 / SecsPerDay, 2.0 / SecsPerDay);
  TDateTime today = Date();
  EXPECT_EQ(today, std::floor(today));
  EXPECT_LE(std::fabs(today - std::floor(now)), 1.0);  // 1 when midnight passed in between
  TDateTime t = Time();
  EXPECT_GE(t, 0.0);
  EXPECT_LT(t, 1.0);
}

TEST(DateTimeClock, OffsetAtADateFollowsDaylightSavingTime) {
  {
    // Summer time runs from the last Sunday of March to the last Sunday of October. Dates in
    // mid-January and mid-July stay far from both changes, and both answers must hold whatever
    // today's date is.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(LocalUtcOffsetSeconds(DT(2024, 1, 15, 12)), 3600);
    EXPECT_EQ(LocalUtcOffsetSeconds(DT(2024, 7, 15, 12)), 7200);
    EXPECT_EQ(LocalUtcOffsetMinutes(DT(2024, 7, 15, 12)), 120);
  }
  {
    // West of UTC the offsets are negative: -5 hours is -18000 seconds or -300 minutes, and one
    // hour of summer time raises it to -240.
    ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(LocalUtcOffsetSeconds(DT(2024, 1, 15, 12)), -18000);
    EXPECT_EQ(LocalUtcOffsetMinutes(DT(2024, 1, 15, 12)), -300);
    EXPECT_EQ(LocalUtcOffsetMinutes(DT(2024, 7, 15, 12)), -240);
  }
}

}  // namespace
}  // namespace kestro
