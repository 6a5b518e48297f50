// Text to integers and Booleans, for each of the four source forms.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ConvTextTestSupport.h"
#include "typemap/CRDataTypeMapConvTextNumber.h"

namespace kestro {
namespace {

using C = TTextNumberConverters;
using convtest::kTextKinds;
using convtest::KindName;
using convtest::TextFamily;
using convtest::TextSource;

// The enumerators index both kIntFamilies and kWidths, so the three lists must keep one order.
enum Dst { I8, U8, I16, U16, I32, U32, I64, U64 };

const TextFamily kIntFamilies[] = {
    {C::StringToInt8, C::ExtStringToInt8, C::WideStringToInt8, C::ExtWideStringToInt8},
    {C::StringToUInt8, C::ExtStringToUInt8, C::WideStringToUInt8, C::ExtWideStringToUInt8},
    {C::StringToInt16, C::ExtStringToInt16, C::WideStringToInt16, C::ExtWideStringToInt16},
    {C::StringToUInt16, C::ExtStringToUInt16, C::WideStringToUInt16, C::ExtWideStringToUInt16},
    {C::StringToInt32, C::ExtStringToInt32, C::WideStringToInt32, C::ExtWideStringToInt32},
    {C::StringToUInt32, C::ExtStringToUInt32, C::WideStringToUInt32, C::ExtWideStringToUInt32},
    {C::StringToInt64, C::ExtStringToInt64, C::WideStringToInt64, C::ExtWideStringToInt64},
    {C::StringToUInt64, C::ExtStringToUInt64, C::WideStringToUInt64, C::ExtWideStringToUInt64},
};
constexpr int kWidths[] = {1, 1, 2, 2, 4, 4, 8, 8};

struct IntRow {
  // A std::string keeps zero characters inside the text, which the row with "42" and two zeros
  // after it relies on.
  std::string text;
  Dst dest;
  bool ignore;
  TConvertStatus status;
  bool stored;
  uint64_t bits;  // the stored value's bit pattern (the low `width` bytes are compared)
};

// The sign is extended to 64 bits, so the low bytes are right for each width: Bits(-16) ends in FF
// F0, which is -16 as an Int16.
uint64_t Bits(int64_t v) { return static_cast<uint64_t>(v); }

// The value is 7, but the 256 characters alone make it no number. Dropping one leading zero leaves
// 255, which still read as 7.
const std::string k256Digits = std::string(255, '0') + "7";

// "$", "0x" and "X" start hexadecimal, "%" binary (101 is 5) and "&" octal (17 is 15). Sixteen F
// digits are the 64-bit pattern of -1, which is why they fit even an Int8. With ignore on, the
// stored value depends on where the range is left: a number that fits 64 bits but not the
// destination clamps to the nearer limit (300 becomes 127), while one already beyond 64 bits, such
// as 1e30, stores 0.
const IntRow kIntRows[] = {
    {"  42  ", I8, false, csSuccess, true, 42},
    {std::string("42\x01\x1f", 4), I8, false, csSuccess, true, 42},
    {std::string("42\0\0", 4), I8, false, csSuccess, true, 42},
    {"$7F", I8, false, csSuccess, true, 127},
    {"0x7f", I8, false, csSuccess, true, 127},
    {"X7f", I32, false, csSuccess, true, 127},
    {"%101", I8, false, csSuccess, true, 5},
    {"&17", I8, false, csSuccess, true, 15},
    {"-$10", I16, false, csSuccess, true, Bits(-16)},
    {"+12", I16, false, csSuccess, true, 12},
    {"$FFFFFFFFFFFFFFFF", I64, false, csSuccess, true, Bits(-1)},
    {"$FFFFFFFFFFFFFFFF", I8, false, csSuccess, true, Bits(-1)},
    {"$FFFFFFFFFFFFFFFF", U64, false, csSuccess, true, UINT64_MAX},
    // ranges of the narrower destinations
    {"128", I8, false, csValueOutOfRange, false, 0},
    {"128", I8, true, csValueOutOfRange, true, 127},
    {"-129", I8, true, csValueOutOfRange, true, Bits(-128)},
    {"300", I8, true, csValueOutOfRange, true, 127},
    {"-1", U8, true, csValueOutOfRange, true, 0},
    {"-1", U16, true, csValueOutOfRange, true, 0},
    {"-1", U32, true, csValueOutOfRange, true, 0},
    {"-1", U32, false, csValueOutOfRange, false, 0},
    {"4294967295", U32, false, csSuccess, true, 4294967295u},
    {"-2147483648", I32, false, csSuccess, true, Bits(INT32_MIN)},
    {"9223372036854775807", I64, false, csSuccess, true, Bits(INT64_MAX)},
    {"-9223372036854775808", I64, false, csSuccess, true, Bits(INT64_MIN)},
    // dtUInt64 takes no "-": "-1" is the float -1, beyond the unsigned range
    {"-1", U64, true, csValueOutOfRange, true, 0},
    {"-1", U64, false, csValueOutOfRange, false, 0},
    {"1.5e19", U64, false, csSuccess, true, 15000000000000000000u},
    {"18446744073709551615", U64, false, csSuccess, true, UINT64_MAX},
    {"18446744073709551616", U64, false, csValueOutOfRange, false, 0},
    {"18446744073709551616", U64, true, csValueOutOfRange, true, 0},
    // float texts
    {"1.9", I32, false, csFractionTruncated, false, 0},
    {"1.9", I32, true, csFractionTruncated, true, 1},
    {"-1.9", I32, true, csFractionTruncated, true, Bits(-1)},
    {"1e3", I16, false, csSuccess, true, 1000},
    {"1.5e2", I16, false, csSuccess, true, 150},
    {"1e30", I8, true, csValueOutOfRange, true, 0},
    {"1e30", I64, true, csValueOutOfRange, true, 0},
    {"1.5e2", I8, true, csValueOutOfRange, true, 127},  // 150 clamps
    {"-300.5", I8, true, csValueOutOfRange, true, Bits(-128)},  // the greater status wins
    {"-300.5", I8, false, csFractionTruncated, false, 0},      // ignore off stops at the parse
    {"9.3e18", I64, true, csValueOutOfRange, true, 0},
    {"Inf", I32, false, csValueOutOfRange, false, 0},
    {"-Inf", I64, true, csValueOutOfRange, true, 0},
    {"Nan", I32, true, csFractionTruncated, true, 0},
    {"Nan", I8, false, csFractionTruncated, false, 0},
    // no number
    {"1 000", I32, false, csInvalidIntegerValue, false, 0},
    {"1,5", I32, true, csInvalidIntegerValue, true, 0},
    {"", I32, false, csInvalidIntegerValue, false, 0},
    {"", I32, true, csInvalidIntegerValue, true, 0},
    {"   ", I16, true, csInvalidIntegerValue, true, 0},
    {"12abc", I64, true, csInvalidIntegerValue, true, 0},
    {"$", I32, false, csInvalidIntegerValue, false, 0},
    {"$1G", I32, false, csInvalidIntegerValue, false, 0},
    {k256Digits, I32, true, csInvalidIntegerValue, true, 0},
    {k256Digits.substr(1), I32, false, csSuccess, true, 7},  // 255 characters still read
};

TEST(ConvTextNumberTest, IntegerTableForEverySourceForm) {
  for (const IntRow& row : kIntRows) {
    for (size_t k = 0; k < kTextKinds.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << KindName(kTextKinds[k]) << " '" << row.text << "' dest " << row.dest
                                        << " ignore " << row.ignore);
      TextSource source;
      TConvertInfo info;
      source.Fill(info, kTextKinds[k], row.text);
      // The widest value takes eight bytes, which leaves one guard byte on each side. Narrower
      // values leave more preset bytes behind them.
      uint8_t buffer[10];
      std::memset(buffer, 0xA5, sizeof buffer);
      info.Dest = buffer + 1;  // unaligned on purpose
      // The values 77 and 5 are arbitrary marks. An integer destination has a fixed size, so the
      // converter must neither move the value by DestOffset nor write a length back; applying the
      // offset would put the value at the wrong bytes and fail the comparison.
      info.DestLen = 77;
      info.DestOffset = 5;
      info.IgnoreConvertErrors = row.ignore;
      // Kept to show that trimming the text or rejecting it does not change the caller's
      // SourceLen.
      const int32_t sourceLen = info.SourceLen;
      EXPECT_EQ(kIntFamilies[row.dest][k](info), row.status);
      const int width = kWidths[row.dest];
      uint8_t expected[10];
      std::memset(expected, 0xA5, sizeof expected);
      // Copying the first `width` bytes of a 64-bit integer yields its low part on a little-endian
      // machine. Bits(-128) gives the single byte 0x80.
      if (row.stored) std::memcpy(expected + 1, &row.bits, static_cast<size_t>(width));
      // One comparison over the whole buffer checks the value, the guards and, for rows that store
      // nothing, that no byte changed.
      EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0);
      EXPECT_EQ(info.DestLen, 77);
      EXPECT_EQ(info.DestOffset, 5);
      EXPECT_EQ(info.SourceLen, sourceLen);
    }
  }
}

// 8-bit texts are read in place when they are plain decimals: every text must give what the
// full reading of the same text (a UTF-16 source) gives, status and stored bytes alike.
TEST(ConvTextNumberTest, InPlaceReadingMatchesFullReading) {
  const std::vector<std::string> texts = convtest::NumberTexts(55, 6000);
  for (size_t d = 0; d < std::size(kIntFamilies); ++d) {
    SCOPED_TRACE(::testing::Message() << "dest " << d);
    // The width comes from the same index as the family, so both sides are compared over just the
    // bytes that the destination type has.
    convtest::ExpectInPlaceReadingAsFullReading(kIntFamilies[d], static_cast<size_t>(kWidths[d]), texts);
  }
  // Both read plain decimals alike: their value must be the one std::from_chars gives.
  for (const std::string& text : texts) {
    std::string_view t = TTextSourceConverterHelpers::TrimControls(text);
    // std::from_chars accepts a leading '-' but no '+', so the plus is taken off here. "+-5" must
    // then be skipped, because the remaining "-5" would be read as a number although the full text
    // is none.
    const bool plus = !t.empty() && t[0] == '+';
    if (plus) t.remove_prefix(1);
    // The length limit is applied to the text before trimming, so blanks count towards it.
    if (t.empty() || (plus && t[0] == '-') || text.size() >= TTextSourceConverterHelpers::MaxNumberText) continue;
    int64_t expected = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), expected);
    // Texts that std::from_chars does not read to the end are left out: "1.5" stops at the point,
    // and a value beyond Int64 reports an error. What remains are plain decimals that fit, for
    // which success is required below.
    if (r.ec != std::errc{} || r.ptr != t.data() + t.size()) continue;
    SCOPED_TRACE(convtest::Printable(text));
    TextSource source;
    TConvertInfo info;
    // The 8-bit form is used because it is the one read in place.
    source.Fill(info, TTextSourceKind::String, text);
    int64_t got = -1;
    info.Dest = &got;
    EXPECT_EQ(C::StringToInt64(info), csSuccess);
    EXPECT_EQ(got, expected);
  }
}

TEST(ConvTextNumberTest, SourceTextIsTheFirstSourceLenUnits) {
  for (size_t k = 0; k < kTextKinds.size(); ++k) {
    SCOPED_TRACE(KindName(kTextKinds[k]));
    TextSource source;
    TConvertInfo info;
    int32_t value = -5;
    info.Dest = &value;
    source.Fill(info, kTextKinds[k], "12345");
    // Three of the five characters count, so the value is 123. No zero follows them, so a reader
    // that looked for one would return 12345.
    info.SourceLen = 3;
    info.SourceOffset = 2;  // not applied
    EXPECT_EQ(kIntFamilies[I32][k](info), csSuccess);
    EXPECT_EQ(value, 123);
    info.SourceLen = -1;  // a negative length is an empty text, not a measured one
    // With ignore on, the failing call stores 0 over the 123 of the first call, which shows that
    // it wrote to the destination.
    info.IgnoreConvertErrors = true;
    EXPECT_EQ(kIntFamilies[I32][k](info), csInvalidIntegerValue);
    EXPECT_EQ(value, 0);
  }
}

TEST(ConvTextNumberTest, NarrowedSourceText) {
  // A lone surrogate becomes '?', which makes the text no number; a pair is one character.
  for (TTextSourceKind kind : {TTextSourceKind::WideString, TTextSourceKind::ExtWideString}) {
    TextSource source;
    TConvertInfo info;
    int64_t value = 9;
    info.Dest = &value;
    source.FillWide(info, kind, u"12\xD800");
    // Places 2 and 3 of a family are the two wide forms.
    EXPECT_EQ(kIntFamilies[I64][kind == TTextSourceKind::WideString ? 2 : 3](info), csInvalidIntegerValue);
    EXPECT_EQ(value, 9);
  }
  AnsiString out;
  // The literal is split before "b" because b is a hex digit and would otherwise be taken into the
  // escape. In order: the lone low surrogate gives '?', the pair gives one character of four
  // bytes, the lone high surrogate gives '?', and 00E9 gives C3 A9.
  TTextSourceConverterHelpers::NarrowText(u"a\xDC00\xD83D\xDE00\xD800" u"b\x00E9", out);
  EXPECT_EQ(out, "a?\xF0\x9F\x98\x80?b\xC3\xA9");
}

TEST(ConvTextNumberTest, ExtSourceWithoutBlockIsEmpty) {
  void* none = nullptr;
  int16_t value = 3;
  TConvertInfo info;
  // For the Ext forms Source is the address of a block pointer, not of the text. The pointer here
  // is null, so the SourceLen of 4 must not lead to any read.
  info.Source = &none;
  info.SourceLen = 4;
  info.Dest = &value;
  info.IgnoreConvertErrors = true;
  EXPECT_EQ(C::ExtStringToInt16(info), csInvalidIntegerValue);
  EXPECT_EQ(C::ExtWideStringToInt16(info), csInvalidIntegerValue);
  EXPECT_EQ(value, 0);
}

struct BoolRow {
  const char* text;
  bool ignore;
  TConvertStatus status;
  bool stored;
  int16_t value;
};

// A number is true unless it is zero, so -2.5 and even NaN give true. Otherwise just the words
// "true" and "false" count, in any letter case and with blanks or control characters around them;
// "T" and "yes" are errors. True is stored as -1, all 16 bits set. An error with ignore on stores
// 0, the same as false, so the status is what tells them apart.
const BoolRow kBoolRows[] = {
    {"yes", false, csInvalidBooleanValue, false, 0},
    {"yes", true, csInvalidBooleanValue, true, 0},
    {"1", false, csSuccess, true, -1},
    {" 0 ", false, csSuccess, true, 0},
    {"-2.5", false, csSuccess, true, -1},
    {"1e3", false, csSuccess, true, -1},
    {"TRUE", false, csSuccess, true, -1},
    {"true", false, csSuccess, true, -1},
    {"false", false, csSuccess, true, 0},
    {"FaLsE\t", false, csSuccess, true, 0},
    {"nan", false, csSuccess, true, -1},
    {"", true, csInvalidBooleanValue, true, 0},
    {"1,5", false, csInvalidBooleanValue, false, 0},
    {"T", false, csInvalidBooleanValue, false, 0},
};

TEST(ConvTextNumberTest, BooleanTableForEverySourceForm) {
  const TextFamily family = {C::StringToBoolean, C::ExtStringToBoolean, C::WideStringToBoolean,
                             C::ExtWideStringToBoolean};
  for (const BoolRow& row : kBoolRows) {
    for (size_t k = 0; k < kTextKinds.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << KindName(kTextKinds[k]) << " '" << row.text << "'");
      TextSource source;
      TConvertInfo info;
      source.Fill(info, kTextKinds[k], row.text);
      // The preset is neither 0 nor -1, so an untouched destination can be told from both stored
      // results.
      int16_t value = 0x1234;
      info.Dest = &value;
      info.IgnoreConvertErrors = row.ignore;
      EXPECT_EQ(family[k](info), row.status);
      EXPECT_EQ(value, row.stored ? row.value : 0x1234);
    }
  }
}

}  // namespace
}  // namespace kestro
