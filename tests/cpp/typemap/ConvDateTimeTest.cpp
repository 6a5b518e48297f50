// Date and time converters between dtDate, dtTime, dtDateTime, dtSQLTimeStamp and
// dtSQLTimeStampOffset, and to bytes, blobs and variants. Day numbers and calendar fields are
// checked against Python's datetime (ConvDateTables.py); zones are set through TZ.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ConvDateTestSupport.h"
#include "datavalues/MemDataBlob.h"
#include "datavalues/MemDataShared.h"
#include "datavalues/MemDataStringHeap.h"
#include "platform/Exceptions.h"
#include "typemap/CRDataTypeMapConvDateTime.h"

namespace kestro {
namespace {

using namespace datetest;
using C = TDateTimeConverters;

// Runs a converter from `source` into a destination that starts as `initial`; returns the
// status and leaves the destination in `dest`.
template <typename S, typename D>
TConvertStatus Convert(TConvertProcedure proc, const S& source, D& dest, bool ignore = false) {
  // The converter sees untyped addresses, so S and D must be exactly the types it reads and
  // writes; the compiler cannot check this. DestLen is 0 because the tests pass destinations of
  // fixed size or object slots here.
  TConvertInfo info = Info(&source, &dest, 0, ignore);
  return proc(info);
}

TEST(ConvDateTimeTest, DatesAgainstPython) {
  for (const DateRow& row : kDates) {
    // The converter reads through a raw pointer, so the ordinal is first put into a variable of
    // the exact width of dtDate.
    const int32_t date = row.ordinal;
    double dateTime = 0;
    EXPECT_EQ(Convert(C::DateToDateTime, date, dateTime), csSuccess);
    // Comparing doubles for equality works because the values are whole milliseconds. Even the
    // last day of year 9999 gives about 3.2e14, far below 2^53, so day * 86400000 is exact.
    EXPECT_EQ(dateTime, DateTimeValue(row.ordinal, 0)) << row.iso;
    TSQLTimeStamp stamp{};
    EXPECT_EQ(Convert(C::DateToSQLTimeStamp, date, stamp), csSuccess);
    EXPECT_EQ(stamp, Stamp(row.year, row.month, row.day)) << row.iso;
    // The way back must give the same day number through both intermediate types. Midnight has no
    // time to lose, hence csSuccess without ignore.
    int32_t back = 0;
    EXPECT_EQ(Convert(C::SQLTimeStampToDate, stamp, back), csSuccess);
    EXPECT_EQ(back, row.ordinal) << row.iso;
    EXPECT_EQ(Convert(C::DateTimeToDate, dateTime, back), csSuccess);
    EXPECT_EQ(back, row.ordinal) << row.iso;
  }
}

TEST(ConvDateTimeTest, DateTimesAgainstPython) {
  for (const DateTimeRow& row : kDateTimes) {
    // Joins the day number and the milliseconds of the day into one count of milliseconds, the
    // form in which dtDateTime is stored.
    const double value = DateTimeValue(row.ordinal, row.msOfDay);
    TSQLTimeStamp stamp{};
    EXPECT_EQ(Convert(C::DateTimeToSQLTimeStamp, value, stamp), csSuccess);
    EXPECT_EQ(stamp, Stamp(row)) << row.seconds;
    double back = 0;
    EXPECT_EQ(Convert(C::SQLTimeStampToDateTime, stamp, back), csSuccess);
    EXPECT_EQ(back, value) << row.seconds;

    // To dtTime the date is lost unless it is 1899-12-30 (or day 0).
    const TConvertStatus dropsDate = row.ordinal == DateDelta ? csSuccess : csDataTruncated;
    // -1 is no valid time, so a destination that was not written would show up in the comparison
    // below.
    int32_t time = -1;
    EXPECT_EQ(Convert(C::DateTimeToTime, value, time), dropsDate) << row.seconds;
    // The first call may refuse to write when the date would be lost. This one passes ignore, so
    // the time arrives in both cases and can be compared.
    EXPECT_EQ(Convert(C::SQLTimeStampToTime, stamp, time, true), dropsDate) << row.seconds;
    EXPECT_EQ(time, row.msOfDay) << row.seconds;
    // In the other direction midnight is the case without loss: a row with msOfDay 0 converts to a
    // date cleanly, while the others report csDataTruncated and need ignore to be stored.
    const TConvertStatus dropsTime = row.msOfDay == 0 ? csSuccess : csDataTruncated;
    int32_t date = -1;
    EXPECT_EQ(Convert(C::DateTimeToDate, value, date, true), dropsTime) << row.seconds;
    EXPECT_EQ(date, row.ordinal);

    // The time alone lands on 1899-12-30.
    const int32_t ms = row.msOfDay;
    EXPECT_EQ(Convert(C::TimeToSQLTimeStamp, ms, stamp), csSuccess);
    EXPECT_EQ(stamp, Stamp(1899, 12, 30, row.hour, row.minute, row.second, static_cast<uint32_t>(row.msec)));
    EXPECT_EQ(Convert(C::TimeToDateTime, ms, back), csSuccess);
    // DateDelta is the day number of 1899-12-30, so a lone time becomes DateDelta * 86400000 plus
    // its own milliseconds.
    EXPECT_EQ(back, DateTimeValue(DateDelta, row.msOfDay));
  }
}

TEST(ConvDateTimeTest, InvalidSourcesAndSubstitutes) {
  // The substitute for an invalid source: 1899-12-30 at midnight, day number 693594, as a
  // dtDateTime.
  const double zero = 693594.0 * 86400000;
  // Day numbers start at 1 for 0001-01-01, so 0 is the nearest invalid one.
  const int32_t badDate = 0;
  const int32_t badTime = -1;
  double dateTime = 5;
  // The pattern of this test: without ignore the status is returned and the destination keeps its
  // old value; with ignore the status is the same but the substitute is stored.
  EXPECT_EQ(Convert(C::DateToDateTime, badDate, dateTime), csInvalidDateTimeValue);
  EXPECT_EQ(dateTime, 5);
  EXPECT_EQ(Convert(C::DateToDateTime, badDate, dateTime, true), csInvalidDateTimeValue);
  EXPECT_EQ(dateTime, zero);
  dateTime = 5;
  EXPECT_EQ(Convert(C::TimeToDateTime, badTime, dateTime), csInvalidDateTimeValue);
  EXPECT_EQ(dateTime, 5);
  EXPECT_EQ(Convert(C::TimeToDateTime, badTime, dateTime, true), csInvalidDateTimeValue);
  EXPECT_EQ(dateTime, zero);

  const TSQLTimeStamp old = Stamp(1, 2, 3);
  // One bad value does for both converters, since -1 is neither a valid day number nor a valid
  // time.
  for (TConvertProcedure proc : {&C::DateToSQLTimeStamp, &C::TimeToSQLTimeStamp}) {
    TSQLTimeStamp stamp = old;
    EXPECT_EQ(Convert(proc, badTime, stamp), csInvalidDateTimeValue);
    EXPECT_EQ(stamp, old);
    EXPECT_EQ(Convert(proc, badTime, stamp, true), csInvalidDateTimeValue);
    EXPECT_EQ(stamp, C::ResetSQLTimeStamp);
  }

  // A dtDateTime of day D at 13:45, and the same time on 1899-12-30.
  const int32_t day = 738916;
  const double afternoon = DateTimeValue(day, 49500000);
  // -9 is not a value these conversions produce, so finding it afterwards shows that the
  // destination was left alone.
  int32_t out = -9;
  // Losing the 13:45 counts as truncation, and without ignore that stops the write altogether.
  EXPECT_EQ(Convert(C::DateTimeToDate, afternoon, out), csDataTruncated);
  EXPECT_EQ(out, -9);
  EXPECT_EQ(Convert(C::DateTimeToDate, afternoon, out, true), csDataTruncated);
  EXPECT_EQ(out, day);
  out = -9;
  EXPECT_EQ(Convert(C::DateTimeToTime, afternoon, out), csDataTruncated);
  EXPECT_EQ(out, -9);
  // On 1899-12-30 the date carries no information, so dropping it is a success and ignore is not
  // needed.
  EXPECT_EQ(Convert(C::DateTimeToTime, DateTimeValue(DateDelta, 49500000), out), csSuccess);
  EXPECT_EQ(out, 49500000);

  // -1.0: day 0 and time -1, so time 0 with csInvalidDateTimeValue; day 0 itself is accepted.
  const double minusOne = -1.0;
  out = -9;
  EXPECT_EQ(Convert(C::DateTimeToDate, minusOne, out), csInvalidDateTimeValue);
  EXPECT_EQ(out, -9);
  EXPECT_EQ(Convert(C::DateTimeToDate, minusOne, out, true), csInvalidDateTimeValue);
  EXPECT_EQ(out, 0);
  // One second on day 0. Going to a date loses that second, hence csDataTruncated; going to a time
  // is a success, because day 0 counts as no date, just like 1899-12-30.
  const double thousand = 1000.0;
  EXPECT_EQ(Convert(C::DateTimeToDate, thousand, out, true), csDataTruncated);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(Convert(C::DateTimeToTime, thousand, out), csSuccess);
  EXPECT_EQ(out, 1000);
  // A negative day becomes 1899-12-30 when ignoring.
  const double negativeDay = -3.0 * 86400000 + 5;
  TSQLTimeStamp stamp = old;
  EXPECT_EQ(Convert(C::DateTimeToSQLTimeStamp, negativeDay, stamp), csInvalidDateTimeValue);
  EXPECT_EQ(stamp, old);
  // The status stays the same and the value is replaced as a whole: the 5 milliseconds do not
  // survive either, and the result is midnight.
  EXPECT_EQ(Convert(C::DateTimeToSQLTimeStamp, negativeDay, stamp, true), csInvalidDateTimeValue);
  EXPECT_EQ(stamp, Stamp(1899, 12, 30));
}

TEST(ConvDateTimeTest, DayZeroRaises) {
  // Takes a callable so that one helper serves converters with different destination types.
  // ADD_FAILURE is reached when the call returns normally, and the message must match in full.
  auto expectRaise = [](auto call, const char* message) {
    try {
      call();
      ADD_FAILURE() << "no error, expected " << message;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), message);
    }
  };
  // One second on day 0. A dtDate or dtTime destination accepts it, but calendar fields need a
  // real date, so the converters to timestamps raise. The message shows day and milliseconds, 0
  // and 1000.
  const double thousand = 1000.0;
  TSQLTimeStamp stamp{};
  expectRaise([&] { Convert(C::DateTimeToSQLTimeStamp, thousand, stamp); }, "'0.1000' is not a valid timestamp");
  TSQLTimeStampOffset zoned{};
  expectRaise([&] { Convert(C::DateTimeToSQLTimeStampOffset, thousand, zoned); }, "'0.1000' is not a valid timestamp");

  TVariantObject* holder = new TVariantObject();
  TSharedObject* slot = holder;
  const int32_t zero = 0;
  const int32_t minusOne = -1;
  // To a variant even the plain day 0 raises, whereas DateToDateTime answers the same source with
  // csInvalidDateTimeValue.
  expectRaise([&] { Convert(C::DateToVariant, zero, slot); }, "'0.0' is not a valid timestamp");
  // The time is first placed on 1899-12-30, which is why the message starts with that date's day
  // number, 693594, followed by the bad time.
  expectRaise([&] { Convert(C::TimeToVariant, minusOne, slot); }, "'693594.-1' is not a valid timestamp");
  expectRaise([&] { Convert(C::DateTimeToVariant, thousand, slot); }, "'0.1000' is not a valid timestamp");
  holder->Release();

  // Fractions are read as milliseconds on the way to a date-time.
  const TSQLTimeStamp fine = Stamp(2024, 1, 31, 10, 0, 0, 1000);
  int32_t out = 0;
  // 1000 is one more than the largest millisecond of a second, 999, so the conversion raises even
  // though the destination is a plain date.
  EXPECT_THROW(Convert(C::SQLTimeStampToDate, fine, out), EConvertError);
}

TEST(ConvDateTimeTest, SQLTimeStampSources) {
  struct Row {
    TSQLTimeStamp value;
    // The two statuses hold for both settings of ignore; the flag changes what is stored, not what
    // is returned.
    TConvertStatus dateStatus;
    int32_t date;  // with ignore
    TConvertStatus timeStatus;
    int32_t time;
  };
  // The all-zero timestamp is the null value and converts to 1899-12-30 and time 0 with success.
  // Month 13 and hour 24 are invalid and give the same results, but with an error status. For the
  // 10:00 row both directions lose something: the date conversion drops 36000000 ms, the time
  // conversion drops the day.
  const Row rows[] = {
      {Stamp(2024, 1, 31), csSuccess, 738916, csDataTruncated, 0},
      {Stamp(2024, 13, 31), csInvalidSQLTimeStampValue, 693594, csInvalidSQLTimeStampValue, 0},
      {Stamp(0, 0, 0), csSuccess, 693594, csSuccess, 0},
      {Stamp(2024, 1, 31, 10), csDataTruncated, 738916, csDataTruncated, 36000000},
      {Stamp(2024, 1, 31, 24), csInvalidSQLTimeStampValue, 693594, csInvalidSQLTimeStampValue, 0},
  };
  for (const Row& row : rows) {
    const std::string what = testing::PrintToString(row.value);
    const TSQLTimeStamp source = row.value;
    int32_t out = -9;
    EXPECT_EQ(Convert(C::SQLTimeStampToDate, source, out), row.dateStatus) << what;
    // Anything but csSuccess must leave the -9 in place when ignore is off, truncation included.
    EXPECT_EQ(out, row.dateStatus == csSuccess ? row.date : -9) << what;
    EXPECT_EQ(Convert(C::SQLTimeStampToDate, source, out, true), row.dateStatus) << what;
    EXPECT_EQ(out, row.date) << what;
    out = -9;
    EXPECT_EQ(Convert(C::SQLTimeStampToTime, source, out), row.timeStatus) << what;
    EXPECT_EQ(out, row.timeStatus == csSuccess ? row.time : -9) << what;
    EXPECT_EQ(Convert(C::SQLTimeStampToTime, source, out, true), row.timeStatus) << what;
    EXPECT_EQ(out, row.time) << what;
    double value = -9;
    // A dtDateTime holds both parts, so the rows that report truncation for a date or a time are
    // successes here. An invalid source stays invalid.
    const TConvertStatus valid = row.dateStatus == csInvalidSQLTimeStampValue ? csInvalidSQLTimeStampValue : csSuccess;
    EXPECT_EQ(Convert(C::SQLTimeStampToDateTime, source, value, true), valid) << what;
    EXPECT_EQ(value, DateTimeValue(row.date, row.time)) << what;
    // The source is checked on a copy.
    EXPECT_EQ(source, row.value);
  }
}

// The local offset is read at every call.
class ConvDateTimeZoneTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so both tests start from UTC0 before
  // they set zones of their own.
  TTimeZoneGuard zone{"UTC0"};
};

TEST_F(ConvDateTimeZoneTest, ToZonedDestinations) {
  // In a POSIX TZ string the number counts hours west of UTC, so 5:30 means local time is
  // UTC-05:30. The part in angle brackets is just the name of the zone.
  TTimeZoneGuard::Set("<-0530>5:30");
  const int32_t date = 738916;
  TSQLTimeStampOffset zoned{};
  EXPECT_EQ(Convert(C::DateToSQLTimeStampOffset, date, zoned), csSuccess);
  // The minutes are stored without a sign when the hour already carries it: -05:30 is hour -5 and
  // minute 30, not -30.
  EXPECT_EQ(zoned, Zoned(Stamp(2024, 1, 31), -5, 30));

  // West is positive in TZ, so UTC-1 lies one hour east of UTC and the expected offset is +01:00.
  TTimeZoneGuard::Set("UTC-1");
  const int32_t time = 49500000;
  EXPECT_EQ(Convert(C::TimeToSQLTimeStampOffset, time, zoned), csSuccess);
  EXPECT_EQ(zoned, Zoned(Stamp(1899, 12, 30, 13, 45), 1, 0));
  const double value = DateTimeValue(738916, 49500007);
  EXPECT_EQ(Convert(C::DateTimeToSQLTimeStampOffset, value, zoned), csSuccess);
  // The 7 milliseconds of the source arrive as a fraction of 7; the number is not scaled.
  EXPECT_EQ(zoned, Zoned(Stamp(2024, 1, 31, 13, 45, 0, 7), 1, 0));
  // From one timestamp type to the other the fraction is copied as it stands, so 999999 passes
  // here although it could not be read as milliseconds.
  const TSQLTimeStamp stamp = Stamp(2024, 1, 31, 13, 45, 0, 999999);
  EXPECT_EQ(Convert(C::SQLTimeStampToSQLTimeStampOffset, stamp, zoned), csSuccess);
  EXPECT_EQ(zoned, Zoned(stamp, 1, 0));

  // Substitutes get the local zone too.
  const int32_t badDate = -4;
  EXPECT_EQ(Convert(C::DateToSQLTimeStampOffset, badDate, zoned, true), csInvalidDateTimeValue);
  EXPECT_EQ(zoned, Zoned(C::ResetSQLTimeStamp, 1, 0));
  const TSQLTimeStamp bad = Stamp(2024, 13, 1);
  // Put back to a known value, so that the check after the call without ignore can tell an
  // untouched destination from a substitute.
  zoned = Zoned(Stamp(1, 1, 1), 0, 0);
  EXPECT_EQ(Convert(C::SQLTimeStampToSQLTimeStampOffset, bad, zoned), csInvalidSQLTimeStampValue);
  EXPECT_EQ(zoned, Zoned(Stamp(1, 1, 1), 0, 0));
  EXPECT_EQ(Convert(C::SQLTimeStampToSQLTimeStampOffset, bad, zoned, true), csInvalidSQLTimeStampValue);
  EXPECT_EQ(zoned, Zoned(C::ResetSQLTimeStamp, 1, 0));

  // Less than an hour west of UTC: the minute carries the sign.
  TTimeZoneGuard::Set("<-0030>0:30");
  EXPECT_EQ(Convert(C::DateToSQLTimeStampOffset, date, zoned), csSuccess);
  // The hour is 0 and cannot hold a sign, so the minute becomes -30.
  EXPECT_EQ(zoned, Zoned(Stamp(2024, 1, 31), 0, -30));
}

TEST_F(ConvDateTimeZoneTest, FromZonedSources) {
  struct Row {
    const char* zone;
    TSQLTimeStampOffset value;
    bool ignore;
    TConvertStatus status;
    TSQLTimeStamp result;  // the destination afterwards (it starts as Stamp(1, 1, 1))
  };
  const TSQLTimeStamp untouched = Stamp(1, 1, 1);
  // The value is moved to UTC and then to the local zone. In the first row 12:00 at +02:00 is
  // 10:00 UTC, which is 11:00 in UTC-1. An offset of 75 minutes is invalid, and with ignore its
  // minutes count as 0, so the result is again 11:00. In the fifth row -05:30 adds five and a half
  // hours, giving 17:30. The leap year shows in the move from 1 March to 29 February.
  const Row rows[] = {
      {"UTC-1", Zoned(Stamp(2024, 1, 31, 12, 0, 0, 123456), 2, 0), false, csSuccess,
       Stamp(2024, 1, 31, 11, 0, 0, 123456)},
      {"UTC-1", Zoned(Stamp(2024, 1, 31, 12), 2, 75), false, csInvalidSQLTimeStampValue, untouched},
      {"UTC-1", Zoned(Stamp(2024, 1, 31, 12), 2, 75), true, csInvalidSQLTimeStampValue, Stamp(2024, 1, 31, 11)},
      // +00:30 is 30 minutes ahead of UTC
      {"UTC0", Zoned(Stamp(2024, 1, 31, 12), 0, 30), false, csSuccess, Stamp(2024, 1, 31, 11, 30)},
      {"UTC0", Zoned(Stamp(2024, 1, 31, 12), 0, -30), false, csSuccess, Stamp(2024, 1, 31, 12, 30)},
      {"UTC0", Zoned(Stamp(2024, 1, 31, 12), -5, 30), false, csSuccess, Stamp(2024, 1, 31, 17, 30)},
      // into -05:30 across the start of the month and before 1899
      {"<-0530>5:30", Zoned(Stamp(2024, 3, 1, 2), 0, 0), false, csSuccess, Stamp(2024, 2, 29, 20, 30)},
      {"UTC-1", Zoned(Stamp(1800, 6, 15, 0, 30), 2, 0), false, csSuccess, Stamp(1800, 6, 14, 23, 30)},
      // the null timestamp is 1899-12-30 00:00; an invalid one is reset and then moved
      {"UTC-1", Zoned(Stamp(0, 0, 0), 0, 0), false, csSuccess, Stamp(1899, 12, 30, 1, 0)},
      {"UTC-1", Zoned(Stamp(2023, 2, 29), 0, 0), true, csInvalidSQLTimeStampValue, Stamp(1899, 12, 30, 1, 0)},
  };
  for (const Row& row : rows) {
    // Has to come before the conversion, since the converter takes the local offset at the time of
    // the call.
    TTimeZoneGuard::Set(row.zone);
    TSQLTimeStamp dest = untouched;
    EXPECT_EQ(Convert(C::SQLTimeStampOffsetToSQLTimeStamp, row.value, dest, row.ignore), row.status)
        << testing::PrintToString(row.value) << " in " << row.zone;
    EXPECT_EQ(dest, row.result) << testing::PrintToString(row.value) << " in " << row.zone;
  }

  // The shift is the one of SQLTimeStampOffsetToUTC.
  TTimeZoneGuard::Set("UTC0");
  // The same value as in the +00:30 row above: with the local zone at UTC the second move adds
  // nothing, so both must give 11:30.
  EXPECT_EQ(SQLTimeStampOffsetToUTC(Zoned(Stamp(2024, 1, 31, 12), 0, 30)), Stamp(2024, 1, 31, 11, 30));

  // To dtDate, dtTime and dtDateTime the moved value goes through the dtSQLTimeStamp steps.
  TTimeZoneGuard::Set("UTC0");
  const TSQLTimeStampOffset lateEvening = Zoned(Stamp(2024, 1, 31, 0, 30), 2, 0);  // 2024-01-30 22:30 UTC
  int32_t out = -9;
  EXPECT_EQ(Convert(C::SQLTimeStampOffsetToDate, lateEvening, out), csDataTruncated);
  EXPECT_EQ(out, -9);
  EXPECT_EQ(Convert(C::SQLTimeStampOffsetToDate, lateEvening, out, true), csDataTruncated);
  // One day before the 31 January of the source fields, because the shift is done before date and
  // time are separated. The time likewise is 22:30, not 00:30.
  EXPECT_EQ(out, 738915);
  EXPECT_EQ(Convert(C::SQLTimeStampOffsetToTime, lateEvening, out, true), csDataTruncated);
  EXPECT_EQ(out, 22 * 3600000 + 30 * 60000);
  double value = 0;
  EXPECT_EQ(Convert(C::SQLTimeStampOffsetToDateTime, lateEvening, value), csSuccess);
  EXPECT_EQ(value, DateTimeValue(738915, 22 * 3600000 + 30 * 60000));
  const TSQLTimeStampOffset nullValue = Zoned(Stamp(0, 0, 0), 0, 0);
  // The null timestamp counts as 1899-12-30 00:00 UTC, and one hour east it becomes 01:00, or
  // 3600000 ms. The date is still 1899-12-30, so the conversion to dtTime below is a success.
  TTimeZoneGuard::Set("UTC-1");
  EXPECT_EQ(Convert(C::SQLTimeStampOffsetToDateTime, nullValue, value), csSuccess);
  EXPECT_EQ(value, DateTimeValue(DateDelta, 3600000));
  EXPECT_EQ(Convert(C::SQLTimeStampOffsetToTime, nullValue, out), csSuccess);
  EXPECT_EQ(out, 3600000);
  // Impossible fields raise before any check.
  const TSQLTimeStampOffset impossible = Zoned(Stamp(2024, 13, 1), 0, 0);
  // Month 13 raises here, while SQLTimeStampToDate reports the same fields as
  // csInvalidSQLTimeStampValue.
  EXPECT_THROW(Convert(C::SQLTimeStampOffsetToDate, impossible, out), EConvertError);
}

// A destination buffer of one converter call, filled with 0xEE.
struct TBytesDest {
  // The fill makes bytes that were not written stand out from the copied ones.
  explicit TBytesDest(size_t size) : bytes(size, 0xEE) {}
  std::vector<uint8_t> bytes;
};

TEST(ConvDateTimeTest, Bytes) {
  const int32_t date = 738916;
  const int32_t time = 49500000;
  const double dateTime = DateTimeValue(738916, 49500000);
  const TSQLTimeStamp stamp = Stamp(2024, 1, 31, 13, 45, 0, 7);
  const TSQLTimeStampOffset zoned = Zoned(stamp, -5, 30);
  struct Row {
    const void* source;
    // The size of the value in memory, which is also the length the converters must report: 4
    // bytes for a date or time, 8 for a date-time, 16 for a timestamp and 20 with its offset.
    int32_t width;
    TConvertProcedure toBytes, toVarBytes, toExtBytes, toExtVarBytes, toBlob;
  };
  const Row rows[] = {
      {&date, 4, C::DateToBytes, C::DateToVarBytes, C::DateToExtBytes, C::DateToExtVarBytes, C::DateToBlob},
      {&time, 4, C::TimeToBytes, C::TimeToVarBytes, C::TimeToExtBytes, C::TimeToExtVarBytes, C::TimeToBlob},
      {&dateTime, 8, C::DateTimeToBytes, C::DateTimeToVarBytes, C::DateTimeToExtBytes, C::DateTimeToExtVarBytes,
       C::DateTimeToBlob},
      {&stamp, 16, C::SQLTimeStampToBytes, C::SQLTimeStampToVarBytes, C::SQLTimeStampToExtBytes,
       C::SQLTimeStampToExtVarBytes, C::SQLTimeStampToBlob},
      {&zoned, 20, C::SQLTimeStampOffsetToBytes, C::SQLTimeStampOffsetToVarBytes, C::SQLTimeStampOffsetToExtBytes,
       C::SQLTimeStampOffsetToExtVarBytes, C::SQLTimeStampOffsetToBlob},
  };
  TStringHeap heap;
  for (const Row& row : rows) {
    // The expectation is the memory image of the source itself, so the comparison does not depend
    // on the byte order of the machine.
    const auto* raw = static_cast<const uint8_t*>(row.source);
    const std::vector<uint8_t> image(raw, raw + row.width);

    TBytesDest bytes(static_cast<size_t>(row.width));
    TConvertInfo info = Info(row.source, bytes.bytes.data(), row.width);
    EXPECT_EQ(row.toBytes(info), csSuccess);
    EXPECT_EQ(bytes.bytes, image);
    EXPECT_EQ(info.SourceLen, row.width);
    EXPECT_EQ(info.DestLen, row.width);

    // Too short: nothing, or with ignore the first DestLen bytes; DestLen stays.
    TBytesDest shortDest(2);
    // Two bytes are less than the smallest width, 4, so all five types take the truncation path.
    info = Info(row.source, shortDest.bytes.data(), 2);
    EXPECT_EQ(row.toBytes(info), csBinaryTruncated);
    EXPECT_EQ(shortDest.bytes, std::vector<uint8_t>(2, 0xEE));
    info = Info(row.source, shortDest.bytes.data(), 2, true);
    EXPECT_EQ(row.toBytes(info), csBinaryTruncated);
    EXPECT_EQ(shortDest.bytes, std::vector<uint8_t>(image.begin(), image.begin() + 2));
    EXPECT_EQ(info.DestLen, 2);

    // Two bytes more than the value, for the length word in front. The DestLen passed below is the
    // width alone and does not include them.
    TBytesDest var(static_cast<size_t>(row.width) + 2);
    info = Info(row.source, var.bytes.data(), row.width);
    EXPECT_EQ(row.toVarBytes(info), csSuccess);
    // The word is put together low byte first; a width of 20 is stored as 20, 0.
    EXPECT_EQ(var.bytes[0] | var.bytes[1] << 8, row.width);
    EXPECT_EQ(std::vector<uint8_t>(var.bytes.begin() + 2, var.bytes.end()), image);

    void* block = nullptr;
    // 100 is more than any of the widths, so nothing is cut, and DestLen must come back as the
    // true width.
    info = Info(row.source, &block, 100);
    info.StringHeap = &heap;
    EXPECT_EQ(row.toExtBytes(info), csSuccess);
    // ASSERT ends the test here when no block was stored, so memcmp below is not given a null
    // pointer.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, raw, static_cast<size_t>(row.width)), 0);
    EXPECT_EQ(info.DestLen, row.width);
    heap.DisposeBuf(block);

    block = nullptr;
    info = Info(row.source, &block, 100);
    info.StringHeap = &heap;
    EXPECT_EQ(row.toExtVarBytes(info), csSuccess);
    ASSERT_NE(block, nullptr);
    uint16_t word;
    // The length word is read in the machine's own byte order; the value starts right after it, at
    // offset 2.
    std::memcpy(&word, block, 2);
    EXPECT_EQ(word, row.width);
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(block) + 2, raw, static_cast<size_t>(row.width)), 0);
    heap.DisposeBuf(block);

    TBlob* blob = new TBlob();
    TSharedObject* slot = blob;
    // A DestLen of 0 sets no limit for a blob, which receives the whole image without a length
    // word.
    info = Info(row.source, &slot, 0);
    EXPECT_EQ(row.toBlob(info), csSuccess);
    const AnsiString content = blob->AsString();
    // Built from the iterators, so zero bytes inside the image are compared too and do not end the
    // content early.
    EXPECT_EQ(std::vector<uint8_t>(content.begin(), content.end()), image);
    blob->Release();
  }
}

TEST(ConvDateTimeTest, Variants) {
  // One holder is used for the whole loop, so each conversion replaces the variant left by the one
  // before.
  TVariantObject* holder = new TVariantObject();
  TSharedObject* slot = holder;
  for (const DateTimeRow& row : kDateTimes) {
    const int32_t date = row.ordinal;
    EXPECT_EQ(Convert(C::DateToVariant, date, slot), csSuccess);
    EXPECT_EQ(holder->Value.VType(), varDate);
    // A variant date counts days from 1899-12-30, so DateDelta is subtracted: 2024-01-31 is 738916
    // - 693594 = 45322.
    EXPECT_EQ(holder->Value.AsDate(), static_cast<double>(row.ordinal - DateDelta)) << row.seconds;
    const double value = DateTimeValue(row.ordinal, row.msOfDay);
    EXPECT_EQ(Convert(C::DateTimeToVariant, value, slot), csSuccess);
    EXPECT_EQ(holder->Value.VType(), varDate);
    // Here the expected number comes straight from the table, with the time as the fraction of the
    // day.
    EXPECT_EQ(holder->Value.AsDate(), row.dateTime) << row.seconds;
    const int32_t time = row.msOfDay;
    EXPECT_EQ(Convert(C::TimeToVariant, time, slot), csSuccess);
    // A lone time is the fraction by itself, on day 0 of the variant count: 13:45 is 49500000 /
    // 86400000, about 0.573.
    EXPECT_EQ(holder->Value.AsDate(), static_cast<double>(row.msOfDay) / 86400000) << row.seconds;
  }
  // A negative day and time: nothing, or with ignore 1899-12-30 00:00.
  const double negativeDay = -2.0 * 86400000 + 43200000;
  // An integer is put in as a marker: if the type is still varInteger after the refused
  // conversion, the holder was not touched.
  holder->Value = Variant(7);
  EXPECT_EQ(Convert(C::DateTimeToVariant, negativeDay, slot), csInvalidDateTimeValue);
  EXPECT_EQ(holder->Value.VType(), varInteger);
  EXPECT_EQ(Convert(C::DateTimeToVariant, negativeDay, slot, true), csInvalidDateTimeValue);
  EXPECT_EQ(holder->Value.VType(), varDate);
  // 0.0 is 1899-12-30 at midnight, the same substitute as for the other destinations.
  EXPECT_EQ(holder->Value.AsDate(), 0.0);
  holder->Release();
}

}  // namespace
}  // namespace kestro
