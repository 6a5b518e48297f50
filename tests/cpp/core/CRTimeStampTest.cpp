/*
 * Pins down the behaviour of the two SQL timestamp records, plain and zoned: byte layout,
 * comparison, validity, UTC shifts, conversion to TDateTime, text parsing and formatting, and
 * storage in variants. Most tests walk a table of inputs and expected results. TS and TSO build
 * the records, Fields turns them into text so that a failed comparison prints readable values, and
 * ErrorOf turns a raised exception into its message. Tests that depend on separators or named
 * formats use the SQLTimeStampTest fixture, which replaces the process-wide format settings for
 * one test and then puts them back.
 */
#include "core/CRTimeStamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "common/ScopedTimeZone.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"

namespace kestro {
namespace {

// Returns the message of the E that f raises, or "(no error)" when f returns normally, so a
// missing exception shows up as a text mismatch. An exception of another type is not caught here
// and fails the test that called it. The caller names E, while F is deduced from the lambda.
template <class E, class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "(no error)";
}

// Takes plain ints and casts each one, because brace initialisation rejects narrowing from a
// non-constant int. Nothing is range-checked, so tests can build impossible values such as month
// 13 or hour 24. Leaving out the time gives midnight with no fraction.
TSQLTimeStamp TS(int y, int m, int d, int h = 0, int n = 0, int s = 0, uint32_t f = 0) {
  return TSQLTimeStamp{static_cast<int16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d),
                       static_cast<uint16_t>(h), static_cast<uint16_t>(n), static_cast<uint16_t>(s), f};
}

// Both zone fields stay signed: an offset of minus 30 minutes is written as hour 0, minute -30,
// since a zero hour cannot carry the sign.
TSQLTimeStampOffset TSO(int y, int m, int d, int h, int n, int s, uint32_t f, int zh, int zm) {
  return TSQLTimeStampOffset{static_cast<int16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d),
                             static_cast<uint16_t>(h), static_cast<uint16_t>(n), static_cast<uint16_t>(s),
                             f,  static_cast<int16_t>(zh),  static_cast<int16_t>(zm)};
}

// Prints the raw numbers without padding or validation, so invalid records can be shown as well.
// The longest possible text, with year -32768, five fields of 65535 and a fraction of 4294967295,
// has 47 characters and fits the buffer.
std::string Fields(const TSQLTimeStamp& v) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%d-%u-%u %u:%u:%u.%u", v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second,
                v.Fractions);
  return buf;
}

// Appends the zone as two separate numbers rather than as one offset, so 0,-30 and 0,30 stay
// distinguishable. The zone adds at most 19 characters to the 47 of the plain form.
std::string Fields(const TSQLTimeStampOffset& v) {
  char buf[100];
  std::snprintf(buf, sizeof buf, "%d-%u-%u %u:%u:%u.%u zone %d,%d", v.Year, v.Month, v.Day, v.Hour, v.Minute,
                v.Second, v.Fractions, v.TimeZoneHour, v.TimeZoneMinute);
  return buf;
}

// The process-wide settings the Python module installs at load.
class SQLTimeStampTest : public ::testing::Test {
 protected:
  // The copy has to be taken before the first assignment below: fs is a reference to the shared
  // settings, so each assignment changes them for the whole process.
  void SetUp() override {
    saved_ = DefaultFormatSettings();
    TFormatSettings& fs = DefaultFormatSettings();
    fs.ThousandSeparator = ' ';
    fs.DecimalSeparator = '.';
    fs.DateSeparator = '-';
    fs.TimeSeparator = ':';
    fs.ShortDateFormat = "yyyy-mm-dd";
    fs.LongTimeFormat = "hh:mm:ss";
  }
  // Runs even when an ASSERT leaves the test body early, so the changed separators do not leak
  // into later tests.
  void TearDown() override { DefaultFormatSettings() = saved_; }

 private:
  TFormatSettings saved_;
};

// Compares raw memory, so a reordered field, a changed width or inserted padding breaks it. The
// expected bytes are in little-endian order.
TEST(SQLTimeStampLayoutTest, FieldsSitAtTheirOffsetsAndZeroIsNull) {
  // The bytes from 0x02 to 0x0F, then 0x12 and 0x13, appear once each in memory order, which makes
  // a misplaced field visible. The negative values check the signed fields: -2 is stored as FE FF
  // and -3 as FD FF.
  const TSQLTimeStampOffset v = TSO(-2, 0x0302, 0x0504, 0x0706, 0x0908, 0x0B0A, 0x0F0E0D0C, -3, 0x1312);
  uint8_t bytes[20];
  std::memcpy(bytes, &v, sizeof bytes);
  const uint8_t expected[20] = {0xFE, 0xFF, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                                0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xFD, 0xFF, 0x12, 0x13};
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
  // The plain record is the first 16 bytes of the zoned one.
  const TSQLTimeStamp t = TS(-2, 0x0302, 0x0504, 0x0706, 0x0908, 0x0B0A, 0x0F0E0D0C);
  EXPECT_EQ(0, std::memcmp(&t, expected, sizeof t));

  const uint8_t zeros[20] = {};
  EXPECT_EQ(0, std::memcmp(&NullSQLTimeStamp, zeros, 16));
  EXPECT_EQ(0, std::memcmp(&NullSQLTimeStampOffset, zeros, 20));
  EXPECT_TRUE(IsNullSQLTimeStamp(NullSQLTimeStamp));
  EXPECT_TRUE(IsNullSQLTimeStampOffset(NullSQLTimeStampOffset));
  // One nonzero field is enough to make a value non-null, even if it is only the fraction or, in
  // the next line, only the zone minute.
  EXPECT_FALSE(IsNullSQLTimeStamp(TS(0, 0, 0, 0, 0, 0, 1)));
  EXPECT_FALSE(IsNullSQLTimeStampOffset(TSO(0, 0, 0, 0, 0, 0, 0, 0, 1)));
}

TEST(SQLTimeStampCompareTest, FieldOrderAndZonedValuesInUTC) {
  // The plain comparison is held to exactly -1, 0 or 1, while the unequal zoned cases below check
  // only the sign of the result.
  EXPECT_EQ(0, CompareSQLTimeStamp(TS(2024, 1, 2, 10, 20, 30, 5), TS(2024, 1, 2, 10, 20, 30, 5)));
  EXPECT_EQ(-1, CompareSQLTimeStamp(TS(2023, 12, 31, 23, 59, 59, 999), TS(2024, 1, 1)));
  EXPECT_EQ(1, CompareSQLTimeStamp(TS(2024, 1, 2, 0, 0, 0, 2), TS(2024, 1, 2, 0, 0, 0, 1)));
  // Fractions compare as unsigned numbers. Read as signed, 0xFFFFFFFF would be -1 and would sort
  // before 1.
  EXPECT_EQ(-1, CompareSQLTimeStamp(TS(2024, 1, 2, 0, 0, 0, 1), TS(2024, 1, 2, 0, 0, 0, 0xFFFFFFFF)));

  // 10:00 +02:00 is 08:00 UTC. It therefore equals 09:00 +01:00 and comes before 10:00 +01:00,
  // which is 09:00 UTC, although the clock fields of that last pair are the same.
  const auto at10plus2 = TSO(2024, 1, 2, 10, 0, 0, 0, 2, 0);
  EXPECT_EQ(0, CompareSQLTimeStampOffset(at10plus2, TSO(2024, 1, 2, 9, 0, 0, 0, 1, 0)));
  EXPECT_LT(CompareSQLTimeStampOffset(at10plus2, TSO(2024, 1, 2, 10, 0, 0, 0, 1, 0)), 0);
  EXPECT_GT(CompareSQLTimeStampOffset(TSO(2024, 1, 2, 10, 0, 0, 0, 1, 0), at10plus2), 0);
  // Across midnight: 2024-01-01 23:30 -01:00 is 2024-01-02 00:30 UTC.
  EXPECT_EQ(0, CompareSQLTimeStampOffset(TSO(2024, 1, 1, 23, 30, 0, 7, -1, 0), TSO(2024, 1, 2, 0, 30, 0, 7, 0, 0)));
}

TEST(SQLTimeStampValidityTest, ValidAndInvalidFields) {
  struct Case {
    TSQLTimeStampOffset value;
    bool valid;
  };
  // The accepted zones run from -12:00 to +14:00, with minutes below 60. At hour 14 the minutes
  // must be zero, so 14:00 passes and 14:30 fails. A negative minute is accepted with hour 0.
  const Case cases[] = {
      {TSO(2024, 2, 29, 23, 59, 59, 123456, 0, 0), true},
      {TSO(2023, 2, 29, 0, 0, 0, 0, 0, 0), false},
      {TSO(2024, 0, 1, 0, 0, 0, 0, 0, 0), false},
      {TSO(2024, 13, 1, 0, 0, 0, 0, 0, 0), false},
      {TSO(2024, 4, 31, 0, 0, 0, 0, 0, 0), false},
      {TSO(2024, 1, 0, 0, 0, 0, 0, 0, 0), false},
      {TSO(2024, 1, 1, 24, 0, 0, 0, 0, 0), false},
      {TSO(2024, 1, 1, 0, 60, 0, 0, 0, 0), false},
      {TSO(2024, 1, 1, 0, 0, 60, 0, 0, 0), false},
      {TSO(2024, 1, 1, 0, 0, 0, 0, 14, 0), true},
      {TSO(2024, 1, 1, 0, 0, 0, 0, 14, 30), false},
      {TSO(2024, 1, 1, 0, 0, 0, 0, -12, 0), true},
      {TSO(2024, 1, 1, 0, 0, 0, 0, -13, 0), false},
      {TSO(2024, 1, 1, 0, 0, 0, 0, 5, 59), true},
      {TSO(2024, 1, 1, 0, 0, 0, 0, 5, 60), false},
      {TSO(2024, 1, 1, 0, 0, 0, 0, 0, -30), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Fields(c.value));
    EXPECT_EQ(c.valid, IsValidSQLTimeStampOffset(c.value));
    // Drops the zone so that the same row also exercises the check for plain values.
    const TSQLTimeStamp plain{c.value.Year, c.value.Month,  c.value.Day,      c.value.Hour,
                              c.value.Minute, c.value.Second, c.value.Fractions};
    // Restates the zone limits to find the rows that are invalid because of their zone. Without
    // the zone such a row must be valid: 14:30 makes the zoned value fail, but 2024-01-01 00:00
    // itself passes. This works only while a row with a bad zone has a good date and time, so a
    // new row must not combine both faults.
    const bool zoneValid = c.value.TimeZoneHour >= -12 && c.value.TimeZoneHour <= 14 && c.value.TimeZoneMinute < 60 &&
                           !(c.value.TimeZoneHour == 14 && c.value.TimeZoneMinute > 0);
    EXPECT_EQ(c.valid || !zoneValid, IsValidSQLTimeStamp(plain));
  }
}

// The checks are looser than the validity functions: the null value, a time without a date and a
// date without a time all pass. A bad date in a plain value is reported with its digits, a bad
// time with the general message.
TEST(SQLTimeStampCheckTest, ChecksPassOrRaiseTheirMessages) {
  const std::string kInvalid = "Invalid SQL date/time values";
  struct Case {
    TSQLTimeStamp value;
    std::string error;  // empty: passes
  };
  const Case cases[] = {
      {NullSQLTimeStamp, ""},
      {TS(0, 0, 0, 10, 20, 30), ""},              // time only
      {TS(2024, 1, 2), ""},                       // date only
      {TS(0, 0, 0, 0, 0, 0, 5000), ""},           // fractions are not checked
      {TS(2023, 2, 29, 10), "'2023-2-29' is not a valid date"},
      {TS(0, 1, 1), "'0-1-1' is not a valid date"},
      {TS(2024, 13, 1), "'2024-13-1' is not a valid date"},
      {TS(2024, 1, 2, 24), kInvalid},
      {TS(0, 0, 0, 0, 60), kInvalid},
      {TS(2024, 1, 2, 0, 0, 60), kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Fields(c.value));
    if (c.error.empty())
      EXPECT_NO_THROW(CheckSQLTimeStamp(c.value));
    else
      EXPECT_EQ(c.error, ErrorOf<EConvertError>([&] { CheckSQLTimeStamp(c.value); }));
  }

  struct OffsetCase {
    TSQLTimeStampOffset value;
    bool passes;
  };
  // The zone limits differ from those of IsValidSQLTimeStampOffset: here -14:00 still passes and
  // -14:01 fails, while the validity test rejects -13:00. An impossible date also gets the general
  // message here, not the one that quotes the date.
  const OffsetCase offsetCases[] = {
      {NullSQLTimeStampOffset, true},
      {TSO(0, 0, 0, 0, 0, 0, 99, 0, 0), true},
      {TSO(2024, 1, 2, 10, 0, 0, 0, -14, 0), true},
      {TSO(2024, 1, 2, 10, 0, 0, 0, 14, 0), true},
      {TSO(0, 0, 0, 10, 0, 0, 0, 5, 30), true},
      {TSO(2024, 1, 2, 0, 0, 0, 0, 0, 0), true},
      {TSO(2024, 1, 2, 10, 0, 0, 0, -14, 1), false},
      {TSO(2024, 1, 2, 10, 0, 0, 0, 15, 0), false},
      {TSO(2024, 1, 2, 10, 0, 0, 0, 1, 60), false},
      {TSO(2023, 2, 29, 10, 0, 0, 0, 1, 0), false},
      {TSO(2024, 1, 2, 24, 0, 0, 0, 0, 0), false},
      {TSO(0, 0, 0, 0, 0, 0, 0, 15, 0), false},  // a zone alone is a time part
  };
  for (const OffsetCase& c : offsetCases) {
    SCOPED_TRACE(Fields(c.value));
    if (c.passes)
      EXPECT_NO_THROW(CheckSQLTimeStampOffset(c.value));
    else
      EXPECT_EQ(kInvalid, ErrorOf<EConvertError>([&] { CheckSQLTimeStampOffset(c.value); }));
  }
}

// One row holds a local date, hour and minute, its zone, and the same moment in UTC. For example,
// 10:00 on 2024-01-02 at -05:30 would be {2024, 1, 2, 10, 0, -5, 30, 2024, 1, 2, 15, 30}. The
// order matters because the fields are plain ints, and a swapped pair would still compile.
struct ShiftRow {
  int y, m, d, h, n, zh, zm, uy, um, ud, uh, un;
};
#include "core/TimeStampShiftTable.inc"

TEST(SQLTimeStampShiftTest, ShiftsToUTCAndBackAsPythonDatetime) {
  for (const ShiftRow& r : kShiftRows) {
    // Seconds and fraction are the same nonzero values in every row. A shift moves whole minutes,
    // so 42 and 123456 must come out unchanged in both directions.
    const auto local = TSO(r.y, r.m, r.d, r.h, r.n, 42, 123456, r.zh, r.zm);
    SCOPED_TRACE(Fields(local));
    EXPECT_EQ(Fields(TS(r.uy, r.um, r.ud, r.uh, r.un, 42, 123456)), Fields(SQLTimeStampOffsetToUTC(local)));
    // For the way back, the record carries the UTC fields together with the original zone, and the
    // function adds the offset instead of removing it.
    const auto utc = TSO(r.uy, r.um, r.ud, r.uh, r.un, 42, 123456, r.zh, r.zm);
    EXPECT_EQ(Fields(TS(r.y, r.m, r.d, r.h, r.n, 42, 123456)), Fields(SQLTimeStampOffsetToLocal(utc)));
  }
}

// The sign of a nonzero hour covers the minutes too, so -5,30 means -(5 * 60 + 30) = -330. With
// hour 0 the minute brings its own sign.
TEST(SQLTimeStampShiftTest, ZoneRuleAndItsInverse) {
  // local = UTC + offset: -05:30 is 5 h 30 min behind UTC, 00:30 is 30 min ahead.
  EXPECT_EQ(-330, TimeZoneOffsetMinutes(-5, 30));
  EXPECT_EQ(30, TimeZoneOffsetMinutes(0, 30));
  EXPECT_EQ(-30, TimeZoneOffsetMinutes(0, -30));
  EXPECT_EQ(Fields(TS(2024, 1, 2, 15, 30)), Fields(SQLTimeStampOffsetToUTC(TSO(2024, 1, 2, 10, 0, 0, 0, -5, 30))));
  EXPECT_EQ(Fields(TS(2024, 1, 2, 9, 30)), Fields(SQLTimeStampOffsetToUTC(TSO(2024, 1, 2, 10, 0, 0, 0, 0, 30))));
  for (int offset : {-720, -330, -60, -59, -30, -1, 0, 1, 30, 59, 60, 345, 840}) {
    SCOPED_TRACE(offset);
    int16_t hour, minute;
    OffsetMinutesToTimeZone(offset, hour, minute);
    // Integer division truncates towards zero: -330 / 60 is -5, but -30 / 60 is 0. In the second
    // case the sign survives only in the minute, which the conversion back on the next line
    // confirms.
    EXPECT_EQ(offset / 60, hour);
    EXPECT_EQ(offset, TimeZoneOffsetMinutes(hour, minute));
  }
  // The zone fields copy a value without a zone; impossible dates raise.
  EXPECT_EQ(Fields(TS(2024, 13, 40, 30)), Fields(SQLTimeStampOffsetToUTC(TSO(2024, 13, 40, 30, 0, 0, 0, 0, 0))));
  // With a nonzero zone the date must be encoded before it can be shifted, so month 13 raises
  // here, whereas the zero-zone value above is copied untouched.
  EXPECT_EQ("2024-13-1 is not a valid date specification",
            ErrorOf<EConvertError>([] { SQLTimeStampOffsetToUTC(TSO(2024, 13, 1, 0, 0, 0, 0, 1, 0)); }));
  // The input is a real date, but its UTC moment would be 00:30 on the first day of year 10000,
  // past the last date that can be encoded. The next case leaves the range at the other end,
  // before year 1.
  EXPECT_EQ("Invalid argument to date encode",
            ErrorOf<EConvertError>([] { SQLTimeStampOffsetToUTC(TSO(9999, 12, 31, 23, 30, 0, 0, -1, 0)); }));
  EXPECT_EQ("Invalid argument to date encode",
            ErrorOf<EConvertError>([] { SQLTimeStampOffsetToUTC(TSO(1, 1, 1, 0, 30, 0, 0, 1, 0)); }));
}

TEST(SQLTimeStampConvertTest, ToAndFromDateTime) {
  EXPECT_EQ(0.0, SQLTimeStampToDateTime(NullSQLTimeStamp));
  EXPECT_EQ(0.0, SQLTimeStampOffsetToDateTime(NullSQLTimeStampOffset));
  // Day zero is 1899-12-30. In a negative TDateTime the fraction still counts forward from
  // midnight, so -1.25 is one day earlier at 0.25 of a day, 06:00, and not 18:00 two days earlier.
  EXPECT_EQ(-1.25, SQLTimeStampToDateTime(TS(1899, 12, 29, 6)));
  EXPECT_EQ(Fields(TS(1899, 12, 29, 6)), Fields(DateTimeToSQLTimeStamp(-1.25)));
  // In these conversions the fraction is a count of milliseconds: 500 matches the 500 ms given to
  // EncodeTime. That is why a fraction of 1000 is refused below as an invalid time.
  const TDateTime dt = ComposeDateTime(EncodeDate(2024, 1, 2), EncodeTime(10, 20, 30, 500));
  EXPECT_EQ(dt, SQLTimeStampToDateTime(TS(2024, 1, 2, 10, 20, 30, 500)));
  EXPECT_EQ(Fields(TS(2024, 1, 2, 10, 20, 30, 500)), Fields(DateTimeToSQLTimeStamp(dt)));
  // The zone is ignored.
  EXPECT_EQ(dt, SQLTimeStampOffsetToDateTime(TSO(2024, 1, 2, 10, 20, 30, 500, -5, 30)));

  EXPECT_EQ("2024-13-1 is not a valid date specification",
            ErrorOf<EConvertError>([] { SQLTimeStampToDateTime(TS(2024, 13, 1)); }));
  // Only the completely null record maps to 0.0. A time with a zero date, although
  // CheckSQLTimeStamp accepts it, cannot be converted.
  EXPECT_EQ("0-0-0 is not a valid date specification",
            ErrorOf<EConvertError>([] { SQLTimeStampToDateTime(TS(0, 0, 0, 10)); }));
  EXPECT_EQ("10:20:30.1000 is not a valid time specification",
            ErrorOf<EConvertError>([] { SQLTimeStampToDateTime(TS(2024, 1, 2, 10, 20, 30, 1000)); }));
  EXPECT_EQ("24:0:0.0 is not a valid time specification",
            ErrorOf<EConvertError>([] { SQLTimeStampOffsetToDateTime(TSO(2024, 1, 2, 24, 0, 0, 0, 1, 0)); }));
}

TEST(SQLTimeStampConvertTest, LocalZoneOfTheProcess) {
  const TDateTime dt = ComposeDateTime(EncodeDate(2024, 1, 2), EncodeTime(10, 20, 30, 0));
  struct Case {
    const char* tz;
    int hour, minute;
  };
  // POSIX TZ counts west of Greenwich as positive.
  for (const Case& c : {Case{"IST-5:30", 5, 30}, Case{"NST+3:30", -3, 30}, Case{"XXX+0:30", 0, -30},
                        Case{"UTC0", 0, 0}, Case{"LINT-14", 14, 0}}) {
    SCOPED_TRACE(c.tz);
    // Must be in place before the conversion, which fills the zone fields from the zone of the
    // process. The clock fields stay as they are in dt; nothing is shifted.
    ScopedTimeZone zone(c.tz);
    const TSQLTimeStampOffset v = DateTimeToSQLTimeStampOffset(dt);
    EXPECT_EQ(Fields(TSO(2024, 1, 2, 10, 20, 30, 0, c.hour, c.minute)), Fields(v));
  }
}

// The digits argument is the width to which a short fraction is filled with zeros on the right:
// ".5" gives 500 for 3 and 500000 for 6, and ".05" gives 50 for 3. Longer fractions are not cut,
// so ".123456" with 3 stays 123456, and 0 leaves ".5" as 5. A text with only a time gets the date
// 1899-12-30.
TEST_F(SQLTimeStampTest, ParsesTextsWithTheirFractionDigits) {
  struct Case {
    const char* text;
    int digits;
    std::optional<TSQLTimeStamp> expected;  // nullopt: fails with the null value
  };
  const Case cases[] = {
      {"2024-01-02 10:20:30", 3, TS(2024, 1, 2, 10, 20, 30)},
      {"2024-01-02 10:20:30.5", 3, TS(2024, 1, 2, 10, 20, 30, 500)},
      {"2024-01-02 10:20:30.123456", 3, TS(2024, 1, 2, 10, 20, 30, 123456)},
      {"2024-01-02 10:20:30.1234", 4, TS(2024, 1, 2, 10, 20, 30, 1234)},
      {"2024-01-02 10:20:30.5", 6, TS(2024, 1, 2, 10, 20, 30, 500000)},
      {"2024-01-02 10:20:30.5", 0, TS(2024, 1, 2, 10, 20, 30, 5)},
      {"2024-01-02 10:20:05.7", 3, TS(2024, 1, 2, 10, 20, 5, 700)},
      {"2024-01-02 10:20:00.5", 3, TS(2024, 1, 2, 10, 20, 0, 500)},
      {"2024-01-02 10:05:00.05", 3, TS(2024, 1, 2, 10, 5, 0, 50)},
      {"2024-01-02 1:05:07.25 PM", 3, TS(2024, 1, 2, 13, 5, 7, 250)},
      {"2024-01-02 10:20", 3, TS(2024, 1, 2, 10, 20)},
      {"2024-01-02", 3, TS(2024, 1, 2)},
      {"10:20:30.5", 3, TS(1899, 12, 30, 10, 20, 30, 500)},
      {"  2024-01-02 10:20:30.5  ", 3, TS(2024, 1, 2, 10, 20, 30, 500)},
      {"x", 3, std::nullopt},
      {"2024-02-30 10:00:00", 3, std::nullopt},
      {"2024-01-02 24:00:00", 3, std::nullopt},
      {"2024-01-02 10:20:30.", 3, std::nullopt},
      {"2024-01-02 10:20:30.99999999999", 3, std::nullopt},  // beyond 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts with nonzero fields so that a failed parse must be seen to overwrite them with the
    // null value.
    TSQLTimeStamp value = TS(1, 2, 3, 4, 5, 6, 7);
    EXPECT_EQ(c.expected.has_value(), TryStrToSQLTimeStamp(c.text, value, c.digits));
    EXPECT_EQ(Fields(c.expected.value_or(NullSQLTimeStamp)), Fields(value));
    // The variant with explicit settings, given the process-wide ones, must agree with the first
    // call in both result and value.
    TSQLTimeStamp withSettings;
    EXPECT_EQ(c.expected.has_value(),
              TryStrToSQLTimeStampWithSettings(c.text, withSettings, DefaultFormatSettings(), c.digits));
    EXPECT_EQ(Fields(value), Fields(withSettings));
  }
}

TEST_F(SQLTimeStampTest, ParseFailuresAndOtherSettings) {
  TSQLTimeStamp value = TS(1, 2, 3);
  // Empty text is the one failure in these tests that leaves the plain output alone. The variant
  // with settings differs and resets it to null, as the next lines show.
  EXPECT_FALSE(TryStrToSQLTimeStamp("", value, 3));
  EXPECT_EQ(Fields(TS(1, 2, 3)), Fields(value));  // untouched
  EXPECT_FALSE(TryStrToSQLTimeStampWithSettings("", value, DefaultFormatSettings(), 3));
  EXPECT_TRUE(IsNullSQLTimeStamp(value));
  EXPECT_EQ("Could not parse SQL TimeStamp string", ErrorOf<EConvertError>([] { StrToSQLTimeStamp("x", 3); }));
  EXPECT_EQ(Fields(TS(2024, 1, 2, 10, 20, 30, 500)), Fields(StrToSQLTimeStamp("2024-01-02 10:20:30.5", 3)));

  // Given settings: their separators, date order and time separator drive the fraction scan.
  TFormatSettings fs = DefaultFormatSettings();
  // With the same character between date parts and between time parts, the text "02.01.2024
  // 10.20.30,25" has four dots before its fraction. The parser has to find the fraction behind the
  // comma, and ",25" then gives 250.
  fs.DateSeparator = '.';
  fs.TimeSeparator = '.';
  fs.DecimalSeparator = ',';
  fs.ShortDateFormat = "dd.mm.yyyy";
  ASSERT_TRUE(TryStrToSQLTimeStampWithSettings("02.01.2024 10.20.30,25", value, fs, 3));
  EXPECT_EQ(Fields(TS(2024, 1, 2, 10, 20, 30, 250)), Fields(value));
}

TEST_F(SQLTimeStampTest, ParsesZonedTexts) {
  struct Case {
    const char* text;
    std::optional<TSQLTimeStampOffset> expected;
  };
  // The zone is optional and may follow several spaces; without one the offset is zero. "-05:30"
  // is stored as -5,30 but "-00:30" as 0,-30, in line with TimeZoneOffsetMinutes. Offsets outside
  // -12:00 to +14:00 make the parse fail.
  const Case cases[] = {
      {"2024-01-02 10:20:30 +05:30", TSO(2024, 1, 2, 10, 20, 30, 0, 5, 30)},
      {"2024-01-02 10:20:30 -05:30", TSO(2024, 1, 2, 10, 20, 30, 0, -5, 30)},
      {"2024-01-02 10:20:30", TSO(2024, 1, 2, 10, 20, 30, 0, 0, 0)},
      {"2024-01-02 10:20:30.25 +01:00", TSO(2024, 1, 2, 10, 20, 30, 250, 1, 0)},
      {"2024-01-02 10:20:30   -00:30", TSO(2024, 1, 2, 10, 20, 30, 0, 0, -30)},
      {"2024-01-02 10:20:30 +00:30", TSO(2024, 1, 2, 10, 20, 30, 0, 0, 30)},
      {"2024-01-02 10:20:30 +14:00", TSO(2024, 1, 2, 10, 20, 30, 0, 14, 0)},
      {"2024-01-02 10:20:30 -12:00", TSO(2024, 1, 2, 10, 20, 30, 0, -12, 0)},
      {"2024-01-02 10:20:30 ", TSO(2024, 1, 2, 10, 20, 30, 0, 0, 0)},
      {"2024-01-02", TSO(2024, 1, 2, 0, 0, 0, 0, 0, 0)},
      {"2024-01-02 10:20:30 +14:30", std::nullopt},
      {"2024-01-02 10:20:30 -13:00", std::nullopt},
      {"2024-13-02 10:20:30 +01:00", std::nullopt},
      {"x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TSQLTimeStampOffset value = TSO(1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_EQ(c.expected.has_value(), TryStrToSQLTimeStampOffset(c.text, value, 3));
    EXPECT_EQ(Fields(c.expected.value_or(NullSQLTimeStampOffset)), Fields(value));
  }

  TSQLTimeStampOffset value = TSO(1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_FALSE(TryStrToSQLTimeStampOffset("", value, 3));
  EXPECT_EQ(Fields(TSO(1, 2, 3, 4, 5, 6, 7, 8, 9)), Fields(value));
  // A zone that cannot be read as a time raises even from the Try function, so callers cannot rely
  // on the return value alone. A readable zone that is out of range, such as +14:30, only returns
  // false.
  EXPECT_EQ("'xx' is not a valid time",
            ErrorOf<EConvertError>([&] { TryStrToSQLTimeStampOffset("2024-01-02 10:20:30 +xx", value, 3); }));
  EXPECT_EQ("Could not parse SQL TimeStamp Offset string",
            ErrorOf<EConvertError>([] { StrToSQLTimeStampOffset("2024-01-02 10:20:30 +14:30", 3); }));
  EXPECT_EQ(Fields(TSO(2024, 1, 2, 10, 20, 30, 123, -5, 30)),
            Fields(StrToSQLTimeStampOffset("2024-01-02 10:20:30.123 -05:30", 3)));
}

TEST_F(SQLTimeStampTest, FormatsByTokens) {
  const TSQLTimeStamp tuesday = TS(2024, 1, 2, 10, 20, 30, 123456);
  struct Case {
    const char* format;
    TSQLTimeStamp value;
    const char* expected;
  };
  // An m or mm directly after an hour token means minutes, otherwise the month; mmm is always the
  // month name. Runs are split by letter case, so "mM" is two single months, "11". An am/pm marker
  // switches to the 12-hour clock even when it comes first. The z tokens pad the fraction on the
  // left to their count, then keep that many leading digits, at most seven: 123456 gives "1" for z
  // and "123" for zzz. With "c", a time of zero is left out, but a nonzero fraction brings it
  // back.
  const Case cases[] = {
      {"", TS(2024, 1, 2), "2024-01-02"},
      {"", TS(2024, 1, 2, 10, 20, 30), "2024-01-02 10:20:30"},
      {"c", TS(2024, 1, 2, 0, 0, 0, 5), "2024-01-02 00:00:00"},
      {"hh:mm", tuesday, "10:20"},
      {"h.m", tuesday, "10.20"},
      {"hh mmm", tuesday, "10 Jan"},
      {"m/d/yy", tuesday, "1-2-24"},
      {"mm mM", tuesday, "01 11"},
      {"h:nn am/pm", TS(2024, 1, 2, 13, 5), "1:05 pm"},
      {"h:nn am/pm", TS(2024, 1, 2, 0, 5), "12:05 am"},
      {"hh:nn A/P", TS(2024, 1, 2, 12, 5), "12:05 P"},
      {"h AMPM", TS(2024, 1, 2, 23), "11 PM"},
      {"AM/PM h", TS(2024, 1, 2, 13), "PM 1"},
      {"hh:nn:ss", TS(2024, 1, 2, 7, 8, 9), "07:08:09"},
      {"yy", tuesday, "24"},
      {"yyyy", TS(5, 1, 2), "0005"},
      {"z", TS(2024, 1, 2, 0, 0, 0, 5), "5"},
      {"zzz", TS(2024, 1, 2, 0, 0, 0, 5), "005"},
      {"zzz", tuesday, "123"},
      {"z", tuesday, "1"},
      {"zzzzzzz", TS(2024, 1, 2, 0, 0, 0, 5), "0000005"},
      {"zzzzzzzzz", TS(2024, 1, 2, 0, 0, 0, 123456789), "1234567"},
      {"ddd dddd mmm mmmm", tuesday, "Tue Tuesday Jan January"},
      {"aaa aaaa", TS(2024, 12, 29), "Sun Sunday"},
      {"d dd", TS(2024, 3, 9), "9 09"},
      {"ddddd", tuesday, "2024-01-02"},
      {"'hh' \"mm\" hh", tuesday, "hh mm 10"},
      {"hh 'unclosed", tuesday, "10 unclosed"},
      {"yyyy/mm/dd hh:nn", tuesday, "2024-01-02 10:20"},
      {"[x] b # é", tuesday, "[x] b # é"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(c.expected, SQLTimeStampToStr(c.format, c.value, DefaultFormatSettings()));
  }
}

TEST_F(SQLTimeStampTest, FormatExpandsNamedFormatsOneLevelAndNeedsRealDays) {
  TFormatSettings fs = DefaultFormatSettings();
  // This short date format refers to itself through c and ddddd, and also to t. Named formats
  // inside an expanded one yield nothing, which stops the recursion and leaves "[2024|||]".
  fs.ShortDateFormat = "[yyyy|c|ddddd|t]";
  fs.LongDateFormat = "<dddd>";
  fs.ShortTimeFormat = "h:nn";
  fs.LongTimeFormat = "hh:nn:ss.zzz";
  // A zero separator makes each "/" in a format print nothing, so "yyyy/mm/dd" becomes "20240102".
  fs.DateSeparator = 0;
  const TSQLTimeStamp v = TS(2024, 1, 2, 10, 20, 30, 5);
  EXPECT_EQ("[2024|||] 10:20:30.005", SQLTimeStampToStr("c", v, fs));
  EXPECT_EQ("[2024|||]", SQLTimeStampToStr("ddddd", v, fs));
  EXPECT_EQ("<Tuesday>", SQLTimeStampToStr("dddddd", v, fs));
  EXPECT_EQ("10:20 10:20:30.005", SQLTimeStampToStr("t tt", v, fs));
  EXPECT_EQ("20240102", SQLTimeStampToStr("yyyy/mm/dd", v, fs));

  // A weekday name has to be computed from an actual date, so 2023-02-29 raises. The month name
  // needs only the month number, and month 0 gives empty text instead of an error.
  EXPECT_EQ("2023-2-29 is not a valid date specification",
            ErrorOf<EConvertError>([&] { SQLTimeStampToStr("ddd", TS(2023, 2, 29), fs); }));
  EXPECT_EQ("", SQLTimeStampToStr("mmm", NullSQLTimeStamp, fs));
}

TEST_F(SQLTimeStampTest, VariantTypesRegisteredTimeStampFirst) {
  ASSERT_NE(varEmpty, VarSQLTimeStamp());
  // The type numbers follow the order of registration, so the plain type must be registered before
  // the zoned one.
  ASSERT_LT(VarSQLTimeStamp(), VarSQLTimeStampOffset());
  EXPECT_EQ("TSQLTimeStampVariantType", FindCustomVariantType(VarSQLTimeStamp())->ClassName());
  EXPECT_EQ("TSQLTimeStampOffsetVariantType", FindCustomVariantType(VarSQLTimeStampOffset())->ClassName());
  EXPECT_FALSE(VarIsSQLTimeStamp(Variant()));
  EXPECT_FALSE(VarIsSQLTimeStampOffset(Variant()));
}

TEST_F(SQLTimeStampTest, VariantsHoldCheckedValuesAndCopyTheirPayloads) {
  // Starts with a value so that the failed creation is seen to clear it: v is empty afterwards,
  // not 5.
  Variant v = 5;
  EXPECT_EQ("'2023-2-29' is not a valid date",
            ErrorOf<EConvertError>([&] { VarSQLTimeStampCreate(v, TS(2023, 2, 29, 10)); }));
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ("Invalid SQL date/time values",
            ErrorOf<EConvertError>([&] { VarSQLTimeStampOffsetCreate(v, TSO(2024, 1, 2, 10, 0, 0, 0, 15, 0)); }));

  // Creating without a value stores the null timestamp, which the check accepts. The variant then
  // has the timestamp type and is not empty.
  VarSQLTimeStampCreate(v);
  EXPECT_TRUE(VarIsSQLTimeStamp(v));
  EXPECT_TRUE(IsNullSQLTimeStamp(VarToSQLTimeStamp(v)));
  VarSQLTimeStampOffsetCreate(v);
  EXPECT_TRUE(VarIsSQLTimeStampOffset(v));
  EXPECT_FALSE(VarIsSQLTimeStamp(v));
  EXPECT_TRUE(IsNullSQLTimeStampOffset(VarToSQLTimeStampOffset(v)));

  const TSQLTimeStamp t = TS(2024, 1, 2, 10, 20, 30, 5);
  const TSQLTimeStampOffset z = TSO(2024, 1, 2, 10, 20, 30, 5, -5, 30);
  Variant a = VarSQLTimeStampCreate(t);
  Variant b = VarSQLTimeStampOffsetCreate(z);
  // A copied variant must own a separate payload. The copy is cleared inside the loop, and both
  // originals are read afterwards to show that their payloads survived.
  for (Variant* original : {&a, &b}) {
    Variant copy = *original;
    EXPECT_EQ(original->VType(), copy.VType());
    EXPECT_NE(original->CustomPayload(), copy.CustomPayload());
    copy.Clear();
  }
  EXPECT_EQ(Fields(t), Fields(VarToSQLTimeStamp(a)));
  EXPECT_EQ(Fields(z), Fields(VarToSQLTimeStampOffset(b)));
  const TSQLTimeStampVariantType* type =
      static_cast<const TSQLTimeStampVariantType*>(FindCustomVariantType(VarSQLTimeStamp()));
  const TObject* payload = type->GetInstance(a);
  // Has to stop the test on failure, because the static_cast below is valid only for a payload of
  // this class.
  ASSERT_TRUE(IsA<TSQLTimeStampData>(payload));
  EXPECT_EQ(Fields(t), Fields(static_cast<const TSQLTimeStampData*>(payload)->Value()));

  VarSQLTimeStampSet(a, TS(2024, 1, 3));
  EXPECT_EQ(Fields(TS(2024, 1, 3)), Fields(VarToSQLTimeStamp(a)));
  VarSQLTimeStampOffsetSet(b, TSO(2024, 1, 3, 0, 0, 0, 0, 1, 0));
  EXPECT_EQ(Fields(TSO(2024, 1, 3, 0, 0, 0, 0, 1, 0)), Fields(VarToSQLTimeStampOffset(b)));
}

TEST_F(SQLTimeStampTest, VariantsCompareByTheirValues) {
  // Zoned variants are ordered by their UTC moment, like the bare records: these three are 08:00,
  // 08:00 and 09:00 UTC. Comparing one with Null gives false and does not raise.
  const Variant at10plus2 = VarSQLTimeStampOffsetCreate(TSO(2024, 1, 2, 10, 0, 0, 0, 2, 0));
  const Variant at9plus1 = VarSQLTimeStampOffsetCreate(TSO(2024, 1, 2, 9, 0, 0, 0, 1, 0));
  const Variant at10plus1 = VarSQLTimeStampOffsetCreate(TSO(2024, 1, 2, 10, 0, 0, 0, 1, 0));
  EXPECT_TRUE(at10plus2 == at9plus1);
  EXPECT_TRUE(at10plus2 < at10plus1);
  EXPECT_FALSE(at10plus2 == Variant::Null());

  const Variant early = VarSQLTimeStampCreate(TS(2024, 1, 2, 10, 0, 0, 1));
  const Variant late = VarSQLTimeStampCreate(TS(2024, 1, 2, 10, 0, 0, 2));
  EXPECT_TRUE(early < late);
  EXPECT_FALSE(early == late);
  EXPECT_TRUE(early == VarSQLTimeStampCreate(TS(2024, 1, 2, 10, 0, 0, 1)));
}

// The two types accept different sources. Text, narrow or UTF-16, converts to the zoned type,
// while the plain type refuses it with a cast error.
TEST_F(SQLTimeStampTest, VariantsConvertFromOtherTypes) {
  const std::string kCast = "Invalid variant type cast";
  const Variant text("2024-01-02 10:20:30 +05:30");
  EXPECT_EQ(Fields(TSO(2024, 1, 2, 10, 20, 30, 0, 5, 30)), Fields(VarToSQLTimeStampOffset(text)));
  EXPECT_EQ(Fields(TSO(2024, 1, 2, 10, 20, 30, 250, -5, 30)),
            Fields(VarToSQLTimeStampOffset(Variant(u"2024-01-02 10:20:30.25 -05:30"))));
  EXPECT_EQ(kCast, ErrorOf<EVariantError>([&] { VarToSQLTimeStamp(text); }));
  EXPECT_EQ("Could not parse SQL TimeStamp Offset string",
            ErrorOf<EConvertError>([] { VarToSQLTimeStampOffset(Variant("x")); }));

  // Empty and Null both convert to the null record instead of raising.
  for (const Variant& clear : {Variant(), Variant::Null()}) {
    EXPECT_TRUE(IsNullSQLTimeStamp(VarToSQLTimeStamp(clear)));
    EXPECT_TRUE(IsNullSQLTimeStampOffset(VarToSQLTimeStampOffset(clear)));
  }

  const TDateTime dt = ComposeDateTime(EncodeDate(2024, 1, 2), EncodeTime(10, 20, 30, 500));
  for (const Variant& date : {Variant::FromDate(dt), Variant(dt)}) {
    EXPECT_EQ(Fields(TS(2024, 1, 2, 10, 20, 30, 500)), Fields(VarToSQLTimeStamp(date)));
    // Declared after the plain conversion, which does not depend on the zone. The zoned conversion
    // that follows takes +05:30 from the process and keeps the clock time.
    ScopedTimeZone zone("IST-5:30");
    EXPECT_EQ(Fields(TSO(2024, 1, 2, 10, 20, 30, 500, 5, 30)), Fields(VarToSQLTimeStampOffset(date)));
  }

  // Neither timestamp type converts to the other, so each one appears among the refused sources of
  // its counterpart.
  const Variant zoned = VarSQLTimeStampOffsetCreate(TSO(2024, 1, 2, 10, 0, 0, 0, 1, 0));
  const Variant plain = VarSQLTimeStampCreate(TS(2024, 1, 2));
  for (const Variant& other : {Variant(5), Variant(true), Variant(1.5f), zoned}) {
    EXPECT_EQ(kCast, ErrorOf<EVariantError>([&] { VarToSQLTimeStamp(other); }));
  }
  for (const Variant& other : {Variant(5), Variant(true), plain}) {
    EXPECT_EQ(kCast, ErrorOf<EVariantError>([&] { VarToSQLTimeStampOffset(other); }));
  }
}

}  // namespace
}  // namespace kestro
