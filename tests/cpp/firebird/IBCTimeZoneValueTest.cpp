// Offset mode over the installed client's IUtil (its date and time calls exist in
// Firebird 3) with a zone list filled here, the value object, and the region-mode tests
// marked Fb4, which run only where the client library has the Firebird 4 time-zone calls.
#include <gtest/gtest.h>

#include <firebird/Interface.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FbTestEnv.h"
#include "IBCTimeZoneTestUtil.h"
#include "firebird/IBCCall.h"
#include "firebird/IBCClassesRecordSet.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCTimeZone.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

using tztest::RaisedText;
using tztest::TZoneScope;

using tztest::kBerlinID;
using tztest::kKolkataID;

// Offset-mode utilities over the installed client (the shared fixture).
class IBCTimeZoneOffsetMode : public tztest::TOffsetModeTest {};

TEST_F(IBCTimeZoneOffsetMode, ZoneNamesById) {
  // An offset zone's id is its minutes plus 1439, so 1439 stands for 00:00, 1439 + 330 for +05:30,
  // and id 0 for -1439 minutes, which is -23:59.
  EXPECT_EQ(utils_->GetTimeZoneName(1439), "00:00");
  EXPECT_EQ(utils_->GetTimeZoneName(1439 + 330), "+05:30");
  EXPECT_EQ(utils_->GetTimeZoneName(1439 - 30), "-00:30");
  EXPECT_EQ(utils_->GetTimeZoneName(0), "-23:59");
  EXPECT_EQ(utils_->GetTimeZoneName(kBerlinID), "Europe/Berlin");
  // 3000 - 1439 would be 1561 minutes, more than a day, and the zone list has no such entry
  // either.
  EXPECT_EQ(RaisedText([&] { utils_->GetTimeZoneName(3000); }), "Invalid Time Zone ID: (3000)");
  // Until the connection has loaded the list, names are the client's, which the Firebird 3
  // client cannot give.
  utils_->ZoneListLoaded = false;
  EXPECT_EQ(RaisedText([&] { utils_->GetTimeZoneName(1439); }), "Invalid Time Zone ID: (1439)");
}

TEST_F(IBCTimeZoneOffsetMode, ZoneIdsByName) {
  int32_t offset = 0;
  // The id is 1439 + 120 = 1559, and the offset comes back through the second argument.
  EXPECT_EQ(utils_->GetTimeZoneID("+02:00", offset), 1559);
  EXPECT_EQ(offset, 120);
  EXPECT_EQ(utils_->GetTimeZoneID("-00:30", offset), 1409);
  EXPECT_EQ(offset, -30);
  // The fixture lists this name twice, under 65000 and later under 64980; the first entry wins.
  EXPECT_EQ(utils_->GetTimeZoneID("Europe/Berlin", offset), kBerlinID);
  // A region has no fixed offset, so the caller gets the marker value and must find the offset for
  // a given moment separately.
  EXPECT_EQ(offset, TimeZoneOffsetUnknown);
  EXPECT_EQ(utils_->GetTimeZoneID("Asia/Kolkata", offset), kKolkataID);
  // Names from the list are matched with case, so the lower-case spelling is refused like an
  // unknown zone.
  EXPECT_EQ(RaisedText([&] { utils_->GetTimeZoneID("europe/berlin", offset); }),
            "Invalid Time Zone Name: europe/berlin");
  EXPECT_EQ(RaisedText([&] { utils_->GetTimeZoneID("Mars/Olympus", offset); }),
            "Invalid Time Zone Name: Mars/Olympus");
}

TEST_F(IBCTimeZoneOffsetMode, TimeStampInOffsetZone) {
  // The early hour is chosen so that taking off the two hours crosses midnight: the date and the
  // time field both have to change.
  const TDateTime local = EncodeDate(2024, 3, 10) + TTimeZoneUtils::EncodeTimeFraction(1, 15, 30, 1234);
  ISC_TIMESTAMP_TZ_EX value{};
  utils_->EncodeTimeStampTz(value, "+02:00", local);
  // Two hours earlier in UTC: the day before, 23:15:30.1234.
  EXPECT_EQ(utils_->DecodeISCDate(value.utc_timestamp.timestamp_date), EncodeDate(2024, 3, 9));
  // The time field is compared exactly, in ticks, because the structure holds integers; a rounding
  // slip in the conversion from a double would show here.
  EXPECT_EQ(value.utc_timestamp.timestamp_time, static_cast<ISC_TIME>(((23 * 60 + 15) * 60 + 30) * 10000 + 1234));
  EXPECT_EQ(value.time_zone, 1559);
  EXPECT_EQ(value.ext_offset, 120);
  // The raw bytes are checked as well as the members, since the structure is exchanged as a
  // 12-byte block. The low byte is taken first, which assumes a little-endian host.
  uint8_t bytes[12];
  std::memcpy(bytes, &value, 12);
  EXPECT_EQ(bytes[8] | bytes[9] << 8, 1559);   // zone id at 8
  EXPECT_EQ(bytes[10] | bytes[11] << 8, 120);  // offset at 10
  AnsiString zone;
  // 1e-9 day is about 86 microseconds, just under one tick of 100, so the round trip may lose
  // double precision but not a tick.
  EXPECT_NEAR(utils_->DecodeTimeStampTz(value, zone), local, 1e-9);
  EXPECT_EQ(zone, "+02:00");
  EXPECT_NEAR(utils_->DecodeTimeStampTzUtc(value), local - 2.0 / 24, 1e-9);
  EXPECT_EQ(lookups_, 0);  // an offset text needs no server
}

TEST_F(IBCTimeZoneOffsetMode, TimeStampBeforeTheEpochDay) {
  // 1899-12-29 06:00 at -05:00 is 11:00 UTC of that day.
  const TDateTime local = -1.25;
  // Before day zero the fraction of a TDateTime still counts forward, so plain addition goes
  // wrong: -1.25 + 5/24 is about -1.042, which reads as 01:00 and not as 11:00. The conversion has
  // to separate the day from the time first.
  ISC_TIMESTAMP_TZ_EX value{};
  utils_->EncodeTimeStampTz(value, "-05:00", local);
  // Day 0 of the stored date is 1858-11-17, which makes 1899-12-30 day 15018 and the day before it
  // 15017.
  EXPECT_EQ(value.utc_timestamp.timestamp_date, 15017);
  EXPECT_EQ(value.utc_timestamp.timestamp_time, 11u * 3600 * 10000);
  AnsiString zone;
  EXPECT_NEAR(utils_->DecodeTimeStampTz(value, zone), local, 1e-9);
}

// In offset mode a region's offset comes from the zone connection, through the GDSZoneOffsetLookup
// hook. The fixture replaces that hook with a stub that counts its calls and records the moment it
// was asked about.
TEST_F(IBCTimeZoneOffsetMode, RegionNameAsksTheConnection) {
  const TDateTime summer = EncodeDate(2024, 7, 15) + 0.5;
  ISC_TIMESTAMP_TZ_EX value{};
  // Without a zone connection the structure stays as it was.
  utils_->EncodeTimeStampTz(value, "Europe/Berlin", summer);
  EXPECT_EQ(value.time_zone, 0);
  EXPECT_EQ(lookups_, 0);
  // From here on the utilities have a connection to ask; the stub ignores which one it is given.
  utils_->ZoneConnection = connection_.get();
  utils_->EncodeTimeStampTz(value, "Europe/Berlin", summer);
  EXPECT_EQ(lookups_, 1);
  // The lookup gets the local moment just as the caller passed it, not one already moved to UTC.
  EXPECT_EQ(last_moment_, summer);
  EXPECT_EQ(value.time_zone, kBerlinID);
  EXPECT_EQ(value.ext_offset, 120);
  // July gives 120 minutes in the stub, so 12:00 local is stored as 10:00 UTC.
  EXPECT_NEAR(utils_->DecodeTimeStampTzUtc(value), summer - 2.0 / 24, 1e-9);
  AnsiString text, zone;
  utils_->TimeStampTzToStr(value, text, zone);
  // Month and day are written without padding, while the time has two digits for each part and
  // four for the fraction.
  EXPECT_EQ(text, "7/15/2024 12:00:00.0000 Europe/Berlin");
  EXPECT_EQ(zone, "Europe/Berlin");
  // A time is looked up on 2020-01-01.
  ISC_TIME_TZ_EX time{};
  utils_->EncodeTimeTz(time, "Europe/Berlin", TTimeZoneUtils::EncodeTimeFraction(13, 45, 7, 123));
  EXPECT_EQ(last_moment_, EncodeDate(2020, 1, 1) + TTimeZoneUtils::EncodeTimeFraction(13, 45, 7, 123));
  EXPECT_EQ(time.ext_offset, 60);
  // The January date gives +01:00, so 13:45:07.0123 is stored as 12:45:07.0123, even though the
  // stub answers +02:00 in summer.
  EXPECT_EQ(time.utc_time, static_cast<ISC_TIME>(((12 * 60 + 45) * 60 + 7) * 10000 + 123));
  utils_->TimeTzToStr(time, text, zone);
  EXPECT_EQ(text, "13:45:07.0123 Europe/Berlin");
}

TEST_F(IBCTimeZoneOffsetMode, LocalToUtcByOffsetsAndRegions) {
  utils_->ZoneConnection = connection_.get();
  const auto time = [](int h, int m) { return TTimeZoneUtils::EncodeTimeFraction(h, m, 0, 0); };
  // A time without a date must wrap within the day: 02:00 at +05:30 comes to -3:30, and the result
  // is 20:30, not a negative fraction.
  const struct {
    const char* zone;
    TDateTime local, utc;
  } times[] = {{"+02:00", time(12, 30), time(10, 30)},
               {"-05:30", time(1, 0), time(6, 30)},
               {"+05:30", time(2, 0), time(20, 30)},       // back over midnight
               {"Europe/Berlin", time(12, 0), time(11, 0)}};  // looked up on 2020-01-01: +01:00
  for (const auto& row : times)
    EXPECT_NEAR(utils_->LocalToUtcTime(row.zone, row.local), row.utc, 1e-9) << row.zone;

  const TDateTime summerNoon = EncodeDate(2024, 7, 15) + 0.5;
  const TDateTime newYear = EncodeDate(2024, 1, 1) + time(2, 0);
  // With a date, the same step moves the day as well: 02:00 on 2024-01-01 at +05:30 becomes 20:30
  // on 2023-12-31.
  const struct {
    const char* zone;
    TDateTime local, utc;
    int32_t offset;
  } stamps[] = {{"Europe/Berlin", summerNoon, summerNoon - 2.0 / 24, 120},
                {"Asia/Kolkata", summerNoon, summerNoon - 5.5 / 24, 330},
                {"+05:30", newYear, EncodeDate(2023, 12, 31) + time(20, 30), 330},
                {"-03:00", summerNoon, summerNoon + 3.0 / 24, -180},
                {"00:00", summerNoon, summerNoon, 0}};
  for (const auto& row : stamps) {
    EXPECT_NEAR(utils_->LocalToUtcTimeStamp(row.zone, row.local), row.utc, 1e-9) << row.zone;
    // The offset is asked for at the local moment, the same argument that the conversion above
    // takes, so both must settle on the same offset.
    EXPECT_EQ(utils_->GetZoneOffsetMinutes(row.zone, row.local), row.offset) << row.zone;
  }

  // The process's own zone: the offset the run time gives for that moment.
  TZoneScope newYork("EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(utils_->GetLocalZoneOffsetMinutes(summerNoon), -240);
  EXPECT_EQ(utils_->GetLocalZoneOffsetMinutes(newYear), -300);
  EXPECT_EQ(utils_->GetLocalZoneOffsetMinutes(summerNoon),
            TTimeZoneUtils::LocalOffsetMinutes(dtTimeStampTZ, summerNoon));
}

// These calls return a plain number, which has no room for "unknown", so a zone that cannot be
// resolved must raise. EncodeTimeStampTz differs: without a connection it leaves its structure
// untouched and raises nothing.
TEST_F(IBCTimeZoneOffsetMode, LocalToUtcRefusesZonesItCannotResolve) {
  const TDateTime moment = EncodeDate(2024, 7, 15) + 0.5;
  EXPECT_EQ(RaisedText([&] { utils_->LocalToUtcTimeStamp("Mars/Olympus", moment); }),
            "Invalid Time Zone Name: Mars/Olympus");
  EXPECT_EQ(RaisedText([&] { utils_->LocalToUtcTime("+15:00", 0.5); }),
            "Invalid Time Zone offset: +15:00: - must use format +/-hours:minutes and be between -14:00 and +14:00");
  // A listed region, but no connection to ask for its offset: refused, not answered with
  // an unwritten value.
  EXPECT_EQ(RaisedText([&] { utils_->GetZoneOffsetMinutes("Europe/Berlin", moment); }),
            "Invalid Time Zone Name: Europe/Berlin");
  // No refusal above may reach the lookup hook.
  EXPECT_EQ(lookups_, 0);
}

TEST(IBCTimeZoneOffsetRoutines, SmallOffsetTextsAndParts) {
  // OffsetToText pads nothing and signs zero with a plus, unlike FormatOffset, which writes
  // "00:00". The two outputs are not interchangeable.
  const struct {
    int32_t hours, minutes;
    const char* text;
  } texts[] = {{5, 30, "+5:30"}, {0, 0, "+0:0"}, {-3, 0, "-3:0"}, {14, 0, "+14:0"}, {-9, 45, "-9:45"}};
  for (const auto& row : texts) EXPECT_EQ(TTimeZoneUtils::OffsetToText(row.hours, row.minutes), row.text);

  // The hour part carries the sign and the minute part is a magnitude. For -30 the parts are 0 and
  // 30, so the sign is lost and the two parts alone cannot rebuild an offset between -1 and -59
  // minutes.
  const struct {
    int32_t minutes, hours, minutePart;
  } parts[] = {{-330, -5, 30}, {90, 1, 30}, {-30, 0, 30}, {0, 0, 0}, {840, 14, 0}, {-840, -14, 0}};
  for (const auto& row : parts) {
    EXPECT_EQ(TTimeZoneUtils::OffsetHoursPart(row.minutes), row.hours) << row.minutes;
    EXPECT_EQ(TTimeZoneUtils::OffsetMinutesPart(row.minutes), row.minutePart) << row.minutes;
  }

  const TDateTime day = EncodeDate(2024, 3, 1);
  // The rows hold the true distance in minutes. Before day zero a smaller number can be a later
  // time: -1.25 is 06:00 and -1.5 is 12:00 of the same day, which gives +360.
  const struct {
    TDateTime from, to;
    int64_t minutes;
  } spans[] = {{day, day + 1.0 / 24, 60},
               {day + 1.0 / 24, day, -60},
               {day, day + 59.9 / 86400, 0},             // whole minutes only
               {day, day - 90.5 / 1440, -90},            // towards zero
               {-1.25, -1.5, 360},                       // 06:00 to 12:00 of 1899-12-29
               {day, day + 2, 2880},
               {EncodeDate(1, 1, 1), EncodeDate(9999, 12, 31), 5258963520},  // beyond 32 bits
               {EncodeDate(9999, 12, 31), EncodeDate(1, 1, 1), -5258963520}};
  for (const auto& row : spans) {
    // The result is held to the 32-bit range. The full calendar spans 3652058 days * 1440 =
    // 5258963520 minutes, so the routine must stop at INT32_MAX instead of wrapping round.
    const int64_t expected = std::clamp<int64_t>(row.minutes, INT32_MIN, INT32_MAX);
    EXPECT_EQ(TTimeZoneUtils::MinutesBetween(row.from, row.to), expected) << row.from << " " << row.to;
  }
}

TEST_F(IBCTimeZoneOffsetMode, TimeAcrossMidnight) {
  // The stored time always lies within one day. 22:00 at -03:00 would be 25:00 UTC and is stored
  // as 01:00; decoding has to wrap back the other way to show 22:00 again. The single tick in that
  // row must survive both steps.
  const struct {
    const char* zone;
    TDateTime local;
    ISC_TIME utc;
    const char* text;
  } rows[] = {
      {"+05:30", TTimeZoneUtils::EncodeTimeFraction(2, 0, 0, 0), 20u * 3600 * 10000 + 30 * 600000,
       "02:00:00.0000 +05:30"},
      {"-03:00", TTimeZoneUtils::EncodeTimeFraction(22, 0, 0, 1), 1u * 3600 * 10000 + 1, "22:00:00.0001 -03:00"},
      {"00:00", TTimeZoneUtils::EncodeTimeFraction(23, 59, 59, 9999), 863999999u, "23:59:59.9999 00:00"},
  };
  for (const auto& row : rows) {
    ISC_TIME_TZ_EX value{};
    utils_->EncodeTimeTz(value, row.zone, row.local);
    EXPECT_EQ(value.utc_time, row.utc) << row.zone;
    AnsiString text, zone;
    utils_->TimeTzToStr(value, text, zone);
    EXPECT_EQ(text, row.text);
    EXPECT_NEAR(utils_->DecodeTimeTz(value, zone), row.local, 1e-10);
  }
}

TEST_F(IBCTimeZoneOffsetMode, LastTickOfTheCalendar) {
  // The structure is filled by hand, with 1439 for 00:00, so that only decoding is under test.
  ISC_TIMESTAMP_TZ_EX value{};
  value.utc_timestamp.timestamp_date = utils_->EncodeISCDate(9999, 12, 31);
  value.utc_timestamp.timestamp_time = 863999999;
  value.time_zone = 1439;
  const TDateTime utc = utils_->DecodeTimeStampTzUtc(value);
  Word y, m, d, h, n, s, f;
  TTimeZoneUtils::DecodeDateParts(utc, y, m, d);
  // Near day 2958465 neighbouring doubles lie about 40 microseconds apart, so the last tick is not
  // held exactly. Rounding to the nearest tick recovers 9999; cutting the fraction off could give
  // 9998, and carrying too far would leave the calendar.
  TTimeZoneUtils::DecodeTimeFraction(utc, h, n, s, f);
  EXPECT_EQ((std::array<Word, 7>{y, m, d, h, n, s, f}), (std::array<Word, 7>{9999, 12, 31, 23, 59, 59, 9999}));
}

TEST_F(IBCTimeZoneOffsetMode, LocalDecodingUsesTheOffsetOfThatMoment) {
  TZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // Both rows read 12:00 local, from 11:00 UTC in January and 10:00 UTC in July. Using today's
  // offset for both would fail one of them, whatever the season in which the test runs.
  const struct {
    TDateTime utc;
    TDateTime local;
  } rows[] = {{EncodeDate(2024, 1, 15) + 11.0 / 24, EncodeDate(2024, 1, 15) + 0.5},
              {EncodeDate(2024, 7, 15) + 10.0 / 24, EncodeDate(2024, 7, 15) + 0.5}};
  for (const auto& row : rows) {
    ISC_TIMESTAMP_TZ_EX value{};
    // With the zone 00:00 the given value is stored unshifted, so the structure holds exactly the
    // UTC moment of the row.
    utils_->EncodeTimeStampTz(value, "00:00", row.utc);
    EXPECT_NEAR(utils_->DecodeTimeStampTzLocal(value), row.local, 1e-9);
    // And back: the process's own offset at that moment.
    ISC_TIMESTAMP_TZ_EX again{};
    utils_->EncodeTimeStampTz(again, "", row.local);
    EXPECT_EQ(again.utc_timestamp.timestamp_date, value.utc_timestamp.timestamp_date);
    EXPECT_EQ(again.utc_timestamp.timestamp_time, value.utc_timestamp.timestamp_time);
  }
}

TEST_F(IBCTimeZoneOffsetMode, TextsInAndOut) {
  ISC_TIME_TZ_EX time{};
  utils_->StrToTimeTz(time, "12:30:05.5 +02:00");
  EXPECT_EQ(time.time_zone, 1559);
  AnsiString text, zone;
  utils_->TimeTzToStr(time, text, zone);
  EXPECT_EQ(text, "12:30:05.5000 +02:00");
  ISC_TIMESTAMP_TZ_EX stamp{};
  utils_->StrToTimeStampTz(stamp, "1/15/2024 23:30 -05:00");
  utils_->TimeStampTzToStr(stamp, text, zone);
  EXPECT_EQ(text, "1/15/2024 23:30:00.0000 -05:00");
  // A text with no readable time gets the general conversion error; in the next check the time is
  // readable, and the more precise offset error must come through.
  EXPECT_EQ(RaisedText([&] { utils_->StrToTimeTz(time, "noon"); }), "Invalid data conversion");
  EXPECT_EQ(RaisedText([&] { utils_->StrToTimeTz(time, "12:00 +15:00"); }),
            "Invalid Time Zone offset: +15:00: - must use format +/-hours:minutes and be between -14:00 and +14:00");
}

// ---- the value object ----

TEST(IBCTimeStampTZ, DataTypes) {
  for (Word code : {Word(101), Word(106), Word(0)})
    EXPECT_EQ(RaisedText([&] { TIBCTimeStampTZ value(nullptr, code); }), "TIBCTimeStampTZ object. Unknown data type")
        << code;
  // The plain and the Ex type of each kind share one buffer size: 8 bytes for a time and 12 for a
  // timestamp.
  const struct {
    Word code;
    int32_t size;
  } rows[] = {{dtTimeTZEx, 8}, {dtTimeStampTZEx, 12}, {dtTimeTZ, 8}, {dtTimeStampTZ, 12}};
  for (const auto& row : rows) {
    // The object is created with new and given up through Release, not delete. Until AllocBuffer
    // is called it has no buffer and counts as null.
    TIBCTimeStampTZ* value = new TIBCTimeStampTZ(nullptr, row.code);
    EXPECT_TRUE(value->IsNull());
    EXPECT_EQ(value->GetBuffer(), nullptr);
    value->AllocBuffer();
    ASSERT_NE(value->GetBuffer(), nullptr);
    EXPECT_EQ(TIBCTimeStampTZ::BufferSize(row.code), row.size);
    // A new buffer must be zeroed, so that a value nobody has written yet does not show leftover
    // memory.
    const uint8_t zeros[12] = {};
    EXPECT_EQ(std::memcmp(value->GetBuffer(), zeros, static_cast<size_t>(row.size)), 0);
    value->SetNull(false);
    EXPECT_FALSE(value->IsNull());
    value->SetNull(true);
    EXPECT_TRUE(value->IsNull());
    value->Release();
  }
  EXPECT_EQ(RaisedText([] { TIBCTimeStampTZ::CheckCreated(nullptr); }),
            "The TIBCTimeStampTZ object was not created. Please check the DataType of the object");
}

TEST(IBCTimeStampTZ, AssignCopiesTheStructureAndConnection) {
  TGDSConnection connection;
  TIBCTimeStampTZ source(&connection, dtTimeStampTZ);
  source.AllocBuffer();
  // Twelve different non-zero bytes, so that a byte left out of the copy or put in the wrong place
  // is noticed.
  for (int i = 0; i < 12; ++i) static_cast<uint8_t*>(source.GetBuffer())[i] = static_cast<uint8_t>(i + 1);
  // The target starts as the 8-byte time type, so Assign has to take over the source's type and a
  // buffer of 12 bytes, not just copy into what it has.
  TIBCTimeStampTZ target(nullptr, dtTimeTZ);
  target.Assign(&source);
  EXPECT_EQ(target.Connection, &connection);
  EXPECT_EQ(target.DataType(), dtTimeStampTZ);
  ASSERT_FALSE(target.IsNull());
  EXPECT_EQ(std::memcmp(target.GetBuffer(), source.GetBuffer(), 12), 0);
  // A null source leaves the buffer as it was.
  TIBCTimeStampTZ empty(nullptr, dtTimeStampTZ);
  target.Assign(&empty);
  // The connection is still taken from a null source; it is the bytes and the non-null state that
  // stay.
  EXPECT_EQ(target.Connection, nullptr);
  ASSERT_FALSE(target.IsNull());
  EXPECT_EQ(std::memcmp(target.GetBuffer(), source.GetBuffer(), 12), 0);
}

TEST(IBCTimeStampTZ, FirebirdThreeClientChangesNothing) {
  TGDS* gds = fbtest::RealClient();
  ASSERT_EQ(gds->GetOOApiVersion(), ooVer3);
  // The library object is shared by the whole process. The offset-mode fixture installs its own
  // utilities there, and this holds only because its TearDown puts the saved pointer back.
  ASSERT_EQ(gds->OOApi->TimeZoneUtils, nullptr);
  TGDSConnection connection;
  connection.BindGDS(gds);
  TIBCTimeStampTZ value(&connection, dtTimeStampTZ);
  EXPECT_EQ(value.GetTimeZoneUtils(), nullptr);
  // Without utilities the setter returns quietly: nothing is raised and the value stays null.
  value.SetAsString("1/15/2024 12:00 +02:00");
  EXPECT_TRUE(value.IsNull());
  // The buffer makes the value non-null, so the calls below go past the null check and the missing
  // utilities are what stops them.
  value.AllocBuffer();
  value.SetAsDateTime(45000.5);
  value.SetAsString("");  // nothing either: no utilities
  ASSERT_FALSE(value.IsNull());
  const uint8_t zeros[12] = {};
  EXPECT_EQ(std::memcmp(value.GetBuffer(), zeros, 12), 0);
  EXPECT_EQ(value.GetAsDateTime(), 0);
  EXPECT_EQ(value.GetTimeZoneID(), 0);
  AnsiString text = "kept";
  value.GetAsString(text);
  EXPECT_EQ(text, "kept");
  // Without a connection: the first client library loaded in the process.
  TIBCTimeStampTZ loose(nullptr, dtTimeTZ);
  EXPECT_EQ(loose.GetGDS(), GDSList->Find(""));
}

TEST_F(IBCTimeZoneOffsetMode, ValueConversions) {
  // The value finds its utilities through the connection's library object, which is where the
  // fixture placed utils_.
  TIBCTimeStampTZ value(connection_.get(), dtTimeTZ);
  ASSERT_EQ(value.GetTimeZoneUtils(), utils_);
  AnsiString text = "kept";
  value.GetAsString(text);  // null: unchanged
  EXPECT_EQ(text, "kept");
  value.SetAsString("12:30:05.5 +02:00");
  ASSERT_FALSE(value.IsNull());
  EXPECT_EQ(value.GetTimeZoneID(), 1559);
  value.GetAsString(text);
  EXPECT_EQ(text, "12:30:05.5000 +02:00");
  // ZoneName holds the zone of the value once it has been read as text.
  EXPECT_EQ(value.ZoneName, "+02:00");
  value.SetAsString("");
  EXPECT_TRUE(value.IsNull());
  // A text that fails leaves a null value null.
  EXPECT_THROW(value.SetAsString("12:00 Mars/Olympus"), Exception);
  EXPECT_TRUE(value.IsNull());

  TZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
  TIBCTimeStampTZ stamp(connection_.get(), dtTimeStampTZEx);
  const TDateTime summer = EncodeDate(2024, 7, 15) + 0.5;
  // A TDateTime carries no zone, so the process's own offset at that moment is used: +02:00 in
  // July, stored as offset id 1559 and not as a region.
  stamp.SetAsDateTime(summer);
  EXPECT_EQ(stamp.GetTimeZoneID(), 1439 + 120);
  EXPECT_NEAR(stamp.GetAsDateTime(), summer, 1e-9);
  stamp.GetAsString(text);
  EXPECT_EQ(text, "7/15/2024 12:00:00.0000 +02:00");
}

TEST_F(IBCTimeZoneOffsetMode, CompareByInstantThenZone) {
  // The comparison with a TDateTime further down reads it in the process's zone; fixing that zone
  // to UTC makes the result the same on every machine.
  TZoneScope zone("UTC0");
  // The caller owns what this returns and has to call Release on it.
  auto make = [&](const char* text) {
    auto* v = new TIBCTimeStampTZ(connection_.get(), dtTimeStampTZ);
    v->SetAsString(text);
    return v;
  };
  TIBCTimeStampTZ* noonBerlin = make("7/15/2024 12:00 +02:00");  // 10:00 UTC
  TIBCTimeStampTZ* tenUtc = make("7/15/2024 10:00 00:00");
  TIBCTimeStampTZ* elevenUtc = make("7/15/2024 11:00 00:00");
  // Both are 10:00 UTC, so the ids decide: 1559 for +02:00 against 1439 for 00:00.
  EXPECT_EQ(CompareTimeStampTZ(noonBerlin, tenUtc), 1);  // same instant, greater zone id
  EXPECT_EQ(CompareTimeStampTZ(tenUtc, noonBerlin), -1);
  // The instant comes before the zone: 11:00 UTC is greater although its id, 1439, is the smaller
  // one.
  EXPECT_EQ(CompareTimeStampTZ(elevenUtc, noonBerlin), 1);
  EXPECT_EQ(CompareTimeStampTZ(noonBerlin, elevenUtc), -1);
  EXPECT_EQ(CompareTimeStampTZ(tenUtc, tenUtc), 0);

  // A record field holds the object's handle, so the field buffer is the address of a slot with
  // that handle in it. tenUtc must therefore live until the last comparison below.
  void* slot = tenUtc->GetHandle();
  const void* fieldBuf = &slot;
  const std::string text = "7/15/2024 10:00 00:00";
  EXPECT_EQ(CompareTimeStampTZFieldValue(text.data(), static_cast<int32_t>(text.size()), dtString, fieldBuf,
                                         dtTimeStampTZ, connection_.get()),
            0);
  const std::u16string wide = u"7/15/2024 09:00 00:00";
  // The result tells how the field stands to the value: the field's 10:00 is later than 09:00,
  // which gives 1. The length of a wide text is passed in characters, not bytes.
  EXPECT_EQ(CompareTimeStampTZFieldValue(wide.data(), static_cast<int32_t>(wide.size()), dtWideString, fieldBuf,
                                         dtTimeStampTZ, connection_.get()),
            1);
  const TDateTime later = EncodeDate(2024, 7, 15) + 11.0 / 24;
  EXPECT_EQ(CompareTimeStampTZFieldValue(&later, 8, dtDateTime, fieldBuf, dtTimeStampTZ, connection_.get()), -1);
  // A value of the same type is also passed as the address of a handle, here with size 0. The
  // instants are equal, so the field's smaller zone id gives -1.
  void* other = noonBerlin->GetHandle();
  EXPECT_EQ(CompareTimeStampTZFieldValue(&other, 0, dtTimeStampTZ, fieldBuf, dtTimeStampTZ, connection_.get()), -1);
  // A type that cannot be turned into a timestamp raises, and the message carries the number of
  // that type.
  const int32_t number = 5;
  EXPECT_EQ(RaisedText([&] {
              CompareTimeStampTZFieldValue(&number, 4, dtInt32, fieldBuf, dtTimeStampTZ, connection_.get());
            }),
            "Internal error in TGDSRecordSet.InternalCompareFieldValue.\r\nInvalid FieldType: 105");
  noonBerlin->Release();
  tenUtc->Release();
  elevenUtc->Release();
}

// ---- Firebird 4 (region mode): skipped where the client lacks the time-zone calls ----

bool ClientHasTimeZoneCalls(TGDS* gds) {
  // The utility interface is fetched only when the object API and its master interface are there.
  if (!gds->OOApi || gds->OOApi->Master() == nullptr) return false;
  Firebird::IUtil* util = gds->OOApi->GetUtil();
  // The vtable carries its own version, so the check calls none of the newer methods; on an older
  // client those slots do not exist.
  return util != nullptr && util->cloopVTable->version >= 3;
}

TEST(IBCTimeZoneFb4, RegionModeRoundTrip) {
  TGDS* gds = fbtest::RealClient();
  if (!ClientHasTimeZoneCalls(gds)) GTEST_SKIP() << "fb4: needs a Firebird 4 or later client library";
  // These utilities belong to the test alone and are not installed in the library object, so
  // nothing has to be put back afterwards.
  TTimeZoneUtils utils(gds->OOApi.get());
  ASSERT_TRUE(utils.HasRegionNames());
  int32_t offset = 0;
  const uint16_t berlin = utils.GetTimeZoneID("Europe/Berlin", offset);
  // Region ids start at TimeZoneRegionFirstID, which keeps them apart from the offset ids around
  // 1439.
  EXPECT_GE(berlin, TimeZoneRegionFirstID);
  EXPECT_EQ(utils.GetTimeZoneName(berlin), "Europe/Berlin");
  ISC_TIMESTAMP_TZ_EX value{};
  const TDateTime summer = EncodeDate(2024, 7, 15) + 0.5;
  utils.EncodeTimeStampTz(value, "Europe/Berlin", summer);
  // The client reports a failure through an error state, so a call that returns may still have
  // failed; this is checked before the value is read.
  EXPECT_FALSE(gds->OOApi->HasError());
  EXPECT_NEAR(utils.DecodeTimeStampTzUtc(value), summer - 2.0 / 24, 1e-9);
  AnsiString text, zone;
  utils.TimeStampTzToStr(value, text, zone);
  EXPECT_EQ(zone, "Europe/Berlin");
  ISC_TIME_TZ_EX time{};
  utils.EncodeTimeTz(time, "Europe/Berlin", TTimeZoneUtils::EncodeTimeFraction(13, 45, 7, 123));
  utils.TimeTzToStr(time, text, zone);
  EXPECT_EQ(text, "13:45:07.0123 Europe/Berlin");
}

TEST(IBCTimeZoneFb4, RegionModeLocalToUtc) {
  TGDS* gds = fbtest::RealClient();
  if (!ClientHasTimeZoneCalls(gds)) GTEST_SKIP() << "fb4: needs a Firebird 4 or later client library";
  TTimeZoneUtils utils(gds->OOApi.get());
  ASSERT_TRUE(utils.HasRegionNames());
  const TDateTime summer = EncodeDate(2024, 7, 15) + 0.5;
  EXPECT_NEAR(utils.LocalToUtcTimeStamp("Europe/Berlin", summer), summer - 2.0 / 24, 1e-9);
  // The client's own zone data must give both seasons, +02:00 in July and +01:00 in January, just
  // as the stub does in offset mode.
  EXPECT_EQ(utils.GetZoneOffsetMinutes("Europe/Berlin", summer), 120);
  EXPECT_EQ(utils.GetZoneOffsetMinutes("Europe/Berlin", EncodeDate(2024, 1, 15) + 0.5), 60);
  // This zone is three hours behind UTC, so 12:00 local becomes 15:00 UTC.
  EXPECT_NEAR(utils.LocalToUtcTime("America/Sao_Paulo", 0.5), 0.5 + 3.0 / 24, 1e-9);
  // The message is the same one as in offset mode, so callers need not know which mode is active.
  EXPECT_EQ(RaisedText([&] { utils.LocalToUtcTimeStamp("Mars/Olympus", summer); }),
            "Invalid Time Zone Name: Mars/Olympus");
}

TEST(IBCTimeZoneFb4, ProbeGivesOffsetModeWithoutTheCalls) {
  TGDS* gds = fbtest::RealClient();
  // The skip condition is the reverse of the one in the two tests above, so a given client runs
  // either those or this one.
  if (ClientHasTimeZoneCalls(gds)) GTEST_SKIP() << "the client library has the Firebird 4 time-zone calls";
  // A Firebird 3 IUtil is version 2: no time-zone call is made through it.
  TTimeZoneUtils utils(gds->OOApi.get());
  EXPECT_FALSE(utils.HasRegionNames());
}

}  // namespace
}  // namespace kestro
