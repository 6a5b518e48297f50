// The module's time converters, reached through the Firebird converter manager the
// start-up registered them with.
#include <gtest/gtest.h>

#include <cstring>

#include "PythonTestEnv.h"
#include "core/CRTimeStamp.h"
#include "firebird/IBCDataTypeMap.h"
#include "platform/DateTime.h"
#include "python/PythonConverters.h"
#include "typemap/CRDataTypeMap.h"

// Fetches converters by source and destination type code and runs them straight on raw buffers,
// comparing the returned status with the text or fields left behind. ToText and FromText fill the
// TConvertInfo for the two directions, and TPyTime builds and reads back the packed time value
// they work on. The lookups need the module's start-up to have registered its converters with the
// shared Firebird manager. One test instead fills a manager of its own to count the pairs, then
// makes a second module object to see that the shared manager does not grow.
extern "C" PyObject* PyInit_firebird();

namespace kestro {
namespace {

// Gives nullptr for a pair that is not registered. ToText, FromText and the wide test call the
// result without a check, so they use only pairs that RegisteredBothWays looks up.
TConvertProcedure Converter(Word source, Word dest) {
  TOnDemandConverter* entry = IBCConverterManager().FindOnDemandConverter(source, dest);
  return entry != nullptr ? entry->GetConverter : nullptr;
}

// A packed time: three 16-bit fields and a 32-bit fraction at the offsets the converters use. The
// fields go in and out by memcpy because the value is a plain byte array, which promises no
// alignment for them.
struct TPyTime {
  uint8_t bytes[PythonTimeSize] = {};
  TPyTime() = default;
  TPyTime(uint16_t h, uint16_t m, uint16_t s, uint32_t fraction) {
    std::memcpy(bytes + PythonTimeHourOffset, &h, 2);
    std::memcpy(bytes + PythonTimeMinuteOffset, &m, 2);
    std::memcpy(bytes + PythonTimeSecondOffset, &s, 2);
    std::memcpy(bytes + PythonTimeFractionOffset, &fraction, 4);
  }
  uint16_t Word16(int offset) const {
    uint16_t v;
    std::memcpy(&v, bytes + offset, 2);
    return v;
  }
  uint32_t Fraction() const {
    uint32_t v;
    std::memcpy(&v, bytes + PythonTimeFractionOffset, 4);
    return v;
  }
};

// Converts a value to text with the registered converter; the status and the text.
std::pair<TConvertStatus, std::string> ToText(Word source, const void* value, int32_t scale, int32_t room = 40,
                                              bool ignore = false) {
  // Zeroed, so a converter that fails without writing leaves an empty text; the rows for hour 24
  // and minute 60 expect exactly that.
  char dest[64] = {};
  TConvertInfo ci;
  ci.Source = value;
  // The scale is the number of fraction digits in the text: 123456 microseconds give ".123" at
  // scale 3 and no point at all at scale 0.
  ci.SourceScale = scale;
  ci.Dest = dest;
  // The room the converter is told about, not the real size of the buffer; a caller must keep it
  // below 64.
  ci.DestLen = room;
  ci.IgnoreConvertErrors = ignore;
  TConvertStatus status = Converter(source, dtString)(ci);
  return {status, std::string(dest)};
}

// No destination length is passed, so value must point to a whole object of the type:
// PythonTimeSize bytes or a TSQLTimeStamp.
TConvertStatus FromText(Word dest, const std::string& text, void* value, bool ignore = false) {
  TConvertInfo ci;
  ci.Source = text.data();
  ci.SourceLen = static_cast<int32_t>(text.size());
  ci.Dest = value;
  ci.IgnoreConvertErrors = ignore;
  return Converter(dtString, dest)(ci);
}

TEST(PythonConverters, RegisteredBothWays) {
  for (auto [source, dest] : {std::pair<Word, Word>{dtPythonTime, dtString}, {dtString, dtPythonTime},
                              {dtPythonTimeStamp, dtString}, {dtString, dtPythonTimeStamp},
                              {dtPythonTimeStamp, dtWideString}, {dtWideString, dtPythonTimeStamp}}) {
    TOnDemandConverter* entry = IBCConverterManager().FindOnDemandConverter(source, dest);
    ASSERT_NE(entry, nullptr) << source << " " << dest;
    EXPECT_NE(entry->GetConverter, nullptr);
    EXPECT_NE(entry->PutConverter, nullptr);
  }
  // The packed time has no wide-text pair; only the time stamp has one.
  EXPECT_EQ(IBCConverterManager().FindOnDemandConverter(dtPythonTime, dtWideString), nullptr);
}

TEST(PythonConverters, TimeToText) {
  struct Case {
    TPyTime value;
    int32_t scale;
    TConvertStatus status;
    const char* text;
  };
  // The fraction is padded on the left to six digits before the scale cuts it: 7 at scale 6 is
  // ".000007", and 45 at scale 3 is ".000". Hour 24 and minute 60 are the first values out of
  // range.
  const Case cases[] = {
      {{1, 2, 3, 45}, 3, csSuccess, "01:02:03.000"},
      {{1, 2, 3, 123456}, 3, csSuccess, "01:02:03.123"},
      {{1, 2, 3, 123456}, 0, csSuccess, "01:02:03"},
      {{23, 59, 59, 7}, 6, csSuccess, "23:59:59.000007"},
      {{24, 0, 0, 0}, 0, csInvalidDateTimeValue, ""},
      {{1, 60, 0, 0}, 0, csInvalidDateTimeValue, ""},
  };
  for (const Case& c : cases) {
    auto [status, text] = ToText(dtPythonTime, c.value.bytes, c.scale);
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(text, c.text);
  }
  // Too long for the room: an overflow.
  TPyTime value(1, 2, 3, 0);
  // "01:02:03" needs eight characters and gets room for five.
  EXPECT_EQ(ToText(dtPythonTime, value.bytes, 0, 5).first, csValueOverflow);
}

TEST(PythonConverters, TextToTime) {
  // Starts with nines, so a field the converter did not write would show. Blanks around the text
  // are accepted, and a text without a fraction sets the fraction to 0.
  TPyTime value(9, 9, 9, 9);
  EXPECT_EQ(FromText(dtPythonTime, " 10:20:30 ", value.bytes), csSuccess);
  EXPECT_EQ(value.Word16(PythonTimeHourOffset), 10);
  EXPECT_EQ(value.Word16(PythonTimeMinuteOffset), 20);
  EXPECT_EQ(value.Word16(PythonTimeSecondOffset), 30);
  EXPECT_EQ(value.Fraction(), 0u);
  TPyTime kept(9, 9, 9, 9);
  // Even with errors ignored the packed time keeps its old value, unlike the time stamp, which is
  // overwritten in that case.
  EXPECT_EQ(FromText(dtPythonTime, "no time", kept.bytes, true), csInvalidDateTimeValue);
  EXPECT_EQ(kept.Word16(PythonTimeHourOffset), 9);
}

TEST(PythonConverters, TimeStampsThroughText) {
  TSQLTimeStamp value{};
  // A text with only a time of day takes today's date.
  ASSERT_EQ(FromText(dtPythonTimeStamp, "10:20:30", &value), csSuccess);
  Word year, month, day;
  DecodeDate(Date(), year, month, day);
  EXPECT_EQ((std::vector<int>{value.Year, value.Month, value.Day, value.Hour, value.Minute, value.Second}),
            (std::vector<int>{year, month, day, 10, 20, 30}));
  EXPECT_EQ(value.Fractions, 0u);
  EXPECT_EQ(ToText(dtPythonTimeStamp, &value, 0), std::make_pair(csSuccess, std::string("10:20:30")));

  ASSERT_EQ(FromText(dtPythonTimeStamp, "2001-02-03 04:05:06", &value), csSuccess);
  EXPECT_EQ((std::vector<int>{value.Year, value.Month, value.Day}), (std::vector<int>{2001, 2, 3}));
  // Only the time of day goes into the text, so 2001-02-03 is dropped and the way back through
  // text loses the date.
  EXPECT_EQ(ToText(dtPythonTimeStamp, &value, 0), std::make_pair(csSuccess, std::string("04:05:06")));

  // Midnight is still written out as a time, not as an empty text.
  TSQLTimeStamp midnight{2020, 5, 6, 0, 0, 0, 0};
  EXPECT_EQ(ToText(dtPythonTimeStamp, &midnight, 0), std::make_pair(csSuccess, std::string("00:00:00")));
  // The fraction counts microseconds: 250000 is a quarter of a second, ".25" at scale 2.
  TSQLTimeStamp fraction{2020, 5, 6, 7, 8, 9, 250000};
  EXPECT_EQ(ToText(dtPythonTimeStamp, &fraction, 2), std::make_pair(csSuccess, std::string("07:08:09.25")));

  TSQLTimeStamp kept{1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(FromText(dtPythonTimeStamp, "no time", &kept), csInvalidDateTimeValue);
  EXPECT_EQ(kept.Year, 1);
  // The status stays an error when errors are ignored; what changes is the value, which becomes
  // 1899-12-30, the date-time 0.
  EXPECT_EQ(FromText(dtPythonTimeStamp, "no time", &kept, true), csInvalidDateTimeValue);
  EXPECT_EQ((std::vector<int>{kept.Year, kept.Month, kept.Day, kept.Hour}), (std::vector<int>{1899, 12, 30, 0}));
}

TEST(PythonConverters, WideTimeStamps) {
  std::u16string text = u"2001-02-03 04:05:06";
  TSQLTimeStamp value{};
  TConvertInfo in;
  in.Source = text.data();
  // The length is in UTF-16 units, 19 here, not the 38 bytes they take.
  in.SourceLen = static_cast<int32_t>(text.size());
  in.Dest = &value;
  ASSERT_EQ(Converter(dtWideString, dtPythonTimeStamp)(in), csSuccess);
  EXPECT_EQ(value.Hour, 4);
  char16_t dest[32] = {};
  TConvertInfo out;
  out.Source = &value;
  out.Dest = dest;
  out.DestLen = 20;
  ASSERT_EQ(Converter(dtPythonTimeStamp, dtWideString)(out), csSuccess);
  EXPECT_EQ(std::u16string(dest), u"04:05:06");
}

TEST(PythonConverters, SixPairsAddedOncePerProcess) {
  // On a manager of its own: exactly the six pairs with their converters.
  using P = TPythonDataConverters;
  TConverterManager manager;
  // Counted first, so that entries a new manager may start with do not disturb the check for six.
  int32_t before = manager.OnDemandConverters().Count();
  TPythonConverterManager::StaticClass()->AddConverters(manager);
  EXPECT_EQ(manager.OnDemandConverters().Count(), before + 6);
  struct Pair {
    Word source, dest;
    TConvertProcedure get, put;
  };
  // Each pair appears in both directions with get and put swapped: the put of time to text is the
  // get of text to time.
  const Pair pairs[] = {
      {dtPythonTime, dtString, P::PythonTimeToString, P::StringToPythonTime},
      {dtString, dtPythonTime, P::StringToPythonTime, P::PythonTimeToString},
      {dtPythonTimeStamp, dtString, P::PythonTimeStampToString, P::StringToPythonTimeStamp},
      {dtString, dtPythonTimeStamp, P::StringToPythonTimeStamp, P::PythonTimeStampToString},
      {dtPythonTimeStamp, dtWideString, P::PythonTimeStampToWideString, P::WideStringToPythonTimeStamp},
      {dtWideString, dtPythonTimeStamp, P::WideStringToPythonTimeStamp, P::PythonTimeStampToWideString},
  };
  for (const Pair& p : pairs) {
    TOnDemandConverter* entry = manager.FindOnDemandConverter(p.source, p.dest);
    ASSERT_NE(entry, nullptr) << p.source << " " << p.dest;
    EXPECT_EQ(entry->GetConverter, p.get) << p.source << " " << p.dest;
    EXPECT_EQ(entry->PutConverter, p.put) << p.source << " " << p.dest;
    EXPECT_EQ(entry->CalcLength, nullptr);
    EXPECT_EQ(entry->CalcScale, nullptr);
  }
  // A new module object adds none to the Firebird manager.
  int32_t registered = IBCConverterManager().OnDemandConverters().Count();
  TPyRef again(PyInit_firebird());
  ASSERT_TRUE(again);
  EXPECT_EQ(IBCConverterManager().OnDemandConverters().Count(), registered);
  // The extra module is dropped and collected here, so that it does not stay the current one for
  // later tests.
  again.Reset();
  test::Exec("import gc; gc.collect()");
}

TEST(PythonConverters, FailuresOfBothCodes) {
  // A text that is no time, for both codes.
  TPyTime time(9, 9, 9, 9);
  EXPECT_EQ(FromText(dtPythonTime, "abc", time.bytes), csInvalidDateTimeValue);
  EXPECT_EQ(time.Word16(PythonTimeMinuteOffset), 9);
  TSQLTimeStamp stamp{1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(FromText(dtPythonTimeStamp, "abc", &stamp), csInvalidDateTimeValue);
  EXPECT_EQ(stamp.Second, 6);
  // With errors ignored the 252 value becomes the date-time 0 in whole.
  EXPECT_EQ(FromText(dtPythonTimeStamp, "abc", &stamp, true), csInvalidDateTimeValue);
  EXPECT_EQ((std::vector<int>{stamp.Year, stamp.Month, stamp.Day, stamp.Hour, stamp.Minute, stamp.Second}),
            (std::vector<int>{1899, 12, 30, 0, 0, 0}));
  EXPECT_EQ(stamp.Fractions, 0u);
  // A destination too small for the 252 text.
  TSQLTimeStamp value{2020, 5, 6, 7, 8, 9, 0};
  EXPECT_EQ(ToText(dtPythonTimeStamp, &value, 0, 4).first, csValueOverflow);
  // Room for exactly the eight characters is enough, so the terminator is not counted in it.
  EXPECT_EQ(ToText(dtPythonTimeStamp, &value, 0, 8), std::make_pair(csSuccess, std::string("07:08:09")));
}

}  // namespace
}  // namespace kestro
