// Time-zone utilities and values: the pure routines, offset mode over the installed
// client's IUtil with a zone list filled here, the value object, and (marked Fb4, skipped
// without a Firebird 4 client) region mode.
#include <gtest/gtest.h>

#include <firebird/Interface.h>

#include <array>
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

// Checks the static routines of TTimeZoneUtils, which need no client library and no utilities
// object: offsets to text and back, clock parts to a day fraction and back, and splitting a text
// into its time and its zone. Most tests walk a table of rows and stream the input on failure, so
// that a broken row names itself. The tests share no state except the TZ variable, which the last
// one sets through a scope object. Fractions count ten-thousandths of a second, so a day has 24 *
// 3600 * 10000 = 864000000 ticks.
constexpr int64_t kTicksPerDay = 864000000;

// ---- pure routines ----

TEST(IBCTimeZoneOffsets, FormatOffset) {
  // The sign covers the whole offset: -30 must give "-00:30", although its hour part is zero. Zero
  // itself carries no sign.
  const struct {
    int32_t minutes;
    const char* text;
  } rows[] = {{0, "00:00"}, {90, "+01:30"}, {-90, "-01:30"}, {-330, "-05:30"}, {840, "+14:00"},
              {-30, "-00:30"}, {60, "+01:00"}, {1, "+00:01"}};
  for (const auto& row : rows) EXPECT_EQ(TTimeZoneUtils::FormatOffset(row.minutes), row.text) << row.minutes;
}

TEST(IBCTimeZoneOffsets, ParseAcceptedOffsets) {
  // A missing sign means plus, so "05:30" is 330, and blanks around the text are ignored. Both
  // limits of 14 hours are themselves accepted.
  const struct {
    const char* text;
    int32_t minutes;
  } rows[] = {{"+14:00", 840}, {"-14:00", -840}, {"-00:30", -30}, {"+00:30", 30}, {"05:30", 330},
              {" -05:30 ", -330}, {"00:00", 0}, {"+01:05", 65}};
  for (const auto& row : rows) {
    // The start value matches no row, so a call that returns true without writing the minutes
    // fails.
    int32_t minutes = 12345;
    EXPECT_TRUE(TTimeZoneUtils::TryParseOffset(row.text, minutes)) << row.text;
    EXPECT_EQ(minutes, row.minutes) << row.text;
    // The text that FormatOffset writes reads back as the same minutes.
    int32_t again = 0;
    EXPECT_TRUE(TTimeZoneUtils::TryParseOffset(TTimeZoneUtils::FormatOffset(row.minutes), again));
    EXPECT_EQ(again, row.minutes) << row.text;
  }
}

TEST(IBCTimeZoneOffsets, ParseRefusedOffsets) {
  const std::string tail = ": - must use format +/-hours:minutes and be between -14:00 and +14:00";
  // The minute part is checked by itself: "+05:60" would total 360 minutes, well within 14 hours,
  // and is still refused. The message is built from the parsed parts and not from the input, which
  // is why "+05:-30" is shown as "+05:30".
  const struct {
    const char* text;
    const char* shown;  // the offset as the message shows it
  } rows[] = {{"+14:01", "+14:01"}, {"-15:00", "-15:00"}, {"+05:60", "+05:60"}, {"-14:30", "-14:30"},
              {"+05", "+00:00"}, {"+05:-30", "+05:30"}};
  for (const auto& row : rows) {
    int32_t minutes = 0;
    EXPECT_EQ(RaisedText([&] { TTimeZoneUtils::TryParseOffset(row.text, minutes); }),
              std::string("Invalid Time Zone offset: ") + row.shown + tail)
        << row.text;
  }
  // Parts that are not integers raise the conversion error.
  int16_t h = 0, m = 0;
  EXPECT_THROW(TTimeZoneUtils::ParseOffset("+1:2:3", h, m), EConvertError);
}

TEST(IBCTimeZoneOffsets, OffsetTexts) {
  // A zone name makes the call return false without raising, and the 7 must survive, so a caller
  // can go on to treat the text as a name.
  int32_t minutes = 7;
  EXPECT_FALSE(TTimeZoneUtils::IsOffsetText("Europe/Berlin"));
  EXPECT_FALSE(TTimeZoneUtils::TryParseOffset("Europe/Berlin", minutes));
  EXPECT_EQ(minutes, 7);
  // A sign and a digit are not enough to make an offset text; this one starts with letters.
  EXPECT_FALSE(TTimeZoneUtils::IsOffsetText("GMT+1"));
  EXPECT_TRUE(TTimeZoneUtils::IsOffsetText(" +02:00\t"));
  EXPECT_TRUE(TTimeZoneUtils::IsOffsetText(""));
}

TEST(IBCTimeZoneParts, EncodeTimeFraction) {
  EXPECT_DOUBLE_EQ(TTimeZoneUtils::EncodeTimeFraction(12, 0, 0, 0), 0.5);
  // The last tick of the day must stay below 1.0, or it would read as midnight of the next day.
  EXPECT_DOUBLE_EQ(TTimeZoneUtils::EncodeTimeFraction(23, 59, 59, 9999), (kTicksPerDay - 1) / double(kTicksPerDay));
  // Each row puts one part just outside its range. The message prints the parts without padding,
  // so 24 hours appears as "24:0:0.0".
  const struct {
    int32_t h, m, s, f;
    const char* text;
  } rows[] = {{24, 0, 0, 0, "24:0:0.0 is not a valid time specification"},
              {0, 60, 0, 0, "0:60:0.0 is not a valid time specification"},
              {0, 0, 60, 0, "0:0:60.0 is not a valid time specification"},
              {0, 0, 0, 10000, "0:0:0.10000 is not a valid time specification"},
              {-1, 0, 0, 0, "-1:0:0.0 is not a valid time specification"}};
  for (const auto& row : rows)
    EXPECT_EQ(RaisedText([&] { TTimeZoneUtils::EncodeTimeFraction(row.h, row.m, row.s, row.f); }), row.text);
}

TEST(IBCTimeZoneParts, DecodeTimeFraction) {
  // Only the fraction counts, so 45000.25 and -1.25 both give 06:00.
  const struct {
    TDateTime value;
    Word h, m, s, f;
  } rows[] = {{0.5, 12, 0, 0, 0},
              {(kTicksPerDay - 1) / double(kTicksPerDay), 23, 59, 59, 9999},
              {45000.0 + 0.25, 6, 0, 0, 0},
              {-1.25, 6, 0, 0, 0},  // 1899-12-29 06:00: the time counts forward
              {TTimeZoneUtils::EncodeTimeFraction(13, 45, 7, 123), 13, 45, 7, 123}};
  for (const auto& row : rows) {
    Word h, m, s, f;
    TTimeZoneUtils::DecodeTimeFraction(row.value, h, m, s, f);
    EXPECT_EQ((std::array<Word, 4>{h, m, s, f}), (std::array<Word, 4>{row.h, row.m, row.s, row.f})) << row.value;
  }
}

TEST(IBCTimeZoneParts, ParseTimeText) {
  // Fraction digits are read by position: ".5" is 5000 ticks, ".05" is 500, and ".12345" is cut to
  // 1234. A point with no digit after it refuses the text, and words after the zone are ignored.
  const struct {
    const char* text;
    bool ok;
    TDateTime value;
    const char* zone;
  } rows[] = {
      {"12:30:05.5 +02:00", true, TTimeZoneUtils::EncodeTimeFraction(12, 30, 5, 5000), "+02:00"},
      {"12:30", true, TTimeZoneUtils::EncodeTimeFraction(12, 30, 0, 0), ""},
      {"  12:30:05.12345 Europe/Berlin trailing", true, TTimeZoneUtils::EncodeTimeFraction(12, 30, 5, 1234),
       "Europe/Berlin"},
      {"12:30:05.05", true, TTimeZoneUtils::EncodeTimeFraction(12, 30, 5, 500), ""},
      {"1/15/2024 12:00 -05:00", true, EncodeDate(2024, 1, 15) + 0.5, "-05:00"},
      {"", false, 0, ""},
      {"Europe/Berlin", false, 0, ""},
      {"12:30:05. +02:00", false, 0, ""},
  };
  for (const auto& row : rows) {
    // Neither start value is expected by an accepted row, so an output left unwritten shows up.
    TDateTime value = -1;
    AnsiString zone = "x";
    EXPECT_EQ(TTimeZoneUtils::ParseTimeText(row.text, value, zone), row.ok) << row.text;
    if (!row.ok) continue;
    // The tolerance of 1e-10 day is about 9 microseconds, far less than one tick of 100, so an
    // error of a single tick still fails.
    EXPECT_NEAR(value, row.value, 1e-10) << row.text;
    EXPECT_EQ(zone, row.zone) << row.text;
  }
}

TEST(IBCTimeZoneLocal, OffsetAtTheMomentConverted) {
  // POSIX zone strings count west of Greenwich as positive, so "CET-1" is one hour ahead of UTC.
  // Summer time runs from the last Sunday of March to the last Sunday of October.
  TZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const TDateTime winter = EncodeDate(2024, 1, 15) + 0.5;
  const TDateTime summer = EncodeDate(2024, 7, 15) + 0.5;
  EXPECT_EQ(TTimeZoneUtils::LocalOffsetMinutes(dtTimeStampTZ, winter), 60);
  EXPECT_EQ(TTimeZoneUtils::LocalOffsetMinutes(dtTimeStampTZ, summer), 120);
  EXPECT_EQ(TTimeZoneUtils::GetLocalOffsetText(dtTimeStampTZ, summer), "+02:00");
  EXPECT_EQ(TTimeZoneUtils::GetLocalOffsetText(dtTimeStampTZEx, winter), "+01:00");
}

}  // namespace
}  // namespace kestro
