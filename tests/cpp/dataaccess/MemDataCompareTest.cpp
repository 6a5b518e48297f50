/*
 * Exercises the free comparison functions for 8-bit text, UTF-16 text and binary data directly,
 * with no record or field involved. Most tests walk a table of operand pairs and options and
 * expect exactly -1, 0 or 1, so the functions must return the bare sign. Where the widths share a
 * rule, the same pair goes through both.
 */
#include "dataaccess/MemData.h"

#include <gtest/gtest.h>

#include "platform/StrUtils.h"

namespace kestro {
namespace {

constexpr TCompareOptions kNone = 0;
constexpr TCompareOptions kCI = CompareOptionBit(coCaseInsensitive);
constexpr TCompareOptions kKey = CompareOptionBit(coPartialKey);
constexpr TCompareOptions kPart = CompareOptionBit(coPartialCompare);
constexpr TCompareOptions kOrd = CompareOptionBit(coOrdinalCompare);

// Pins the numeric values: each option is its own power of two, so masks can be joined with | and
// tested bit by bit.
TEST(MemDataCompareTest, OptionBits) {
  EXPECT_EQ(kCI, 1);
  EXPECT_EQ(kKey, 2);
  EXPECT_EQ(kPart, 4);
  EXPECT_EQ(kOrd, 8);
  EXPECT_EQ(CompareOptionBit(coInvertNullOrder), 16);
}

// Each row runs through the 8-bit and the UTF-16 value comparers.
TEST(MemDataCompareTest, TextValueOptions) {
  // The two widths have separate expectations because of one row: an empty key against "abc" gives
  // -1 in 8-bit text and 0 in UTF-16.
  struct Case {
    const char* a;
    const char* b;
    TCompareOptions options;
    int ansi;
    int wide;
  } cases[] = {
      {"ab", "abc", kKey, 0, 0},          {"abd", "abc", kKey, 1, 1},
      {"abcd", "abc", kKey, 1, 1},        {"", "", kKey, 0, 0},
      {"", "abc", kKey, -1, 0},           // an empty 8-bit key matches only the empty text
      {"AB", "abc", kKey | kCI, 0, 0},    {"bc", "abcd", kPart, 0, 0},
      {"x", "abcd", kPart, 1, 1},         {"", "abcd", kPart, 1, 1},
      {"BC", "abcd", kPart | kCI, 0, 0},  {"BC", "abcd", kPart, 1, 1},
      {"abc", "abd", kNone, -1, -1},      {"abc", "ABC", kCI, 0, 0},
      {"ab", "abc", kNone, -1, -1},       {"b", "a", kNone, 1, 1},
      {"a", "B", kCI, -1, -1},            {"Z", "a", kOrd, -1, -1},
      {"\xC3\xA9", "z", kOrd, 1, 1},      // unsigned bytes and units
      {"\xC3\xA9", "\xC3\x89", kCI, 0, 0},  // é and É fold together
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareAnsiValues(c.a, c.b, c.options), c.ansi) << c.a << " / " << c.b;
    // The rows are UTF-8, so "\xC3\xA9" becomes the single unit U+00E9 here.
    const WideString wa = Utf8ToUtf16(c.a), wb = Utf8ToUtf16(c.b);
    EXPECT_EQ(CompareWideValues(wa, wb, c.options), c.wide) << c.a << " / " << c.b;
  }
}

TEST(MemDataCompareTest, CaseFoldingAgreesWithAscii) {
  // The underscore and "[" lie between "Z" and "a" in ASCII, so folding to upper case or to lower
  // case orders "_x" and "apple" differently; these words reveal a mismatch with CompareText.
  const char* words[] = {"apple", "Banana", "_x", "a_b", "ZED", "zebra", "[", "a1", "A2"};
  for (const char* a : words) {
    for (const char* b : words) {
      int ascii = CompareText(a, b);
      // Reduced to its sign, since CompareText may return any magnitude.
      ascii = ascii < 0 ? -1 : (ascii > 0 ? 1 : 0);
      EXPECT_EQ(CompareAnsiStrings(a, b, kCI), ascii) << a << " " << b;
      EXPECT_EQ(CompareAnsiZ(a, b, kCI), ascii) << a << " " << b;
      EXPECT_EQ(CompareWideStrings(Utf8ToUtf16(a), Utf8ToUtf16(b), kCI), ascii) << a << " " << b;
    }
  }
}

TEST(MemDataCompareTest, ZeroTerminatedAndPrefix) {
  EXPECT_EQ(CompareAnsiZ("abc", "abd", kOrd), -1);
  // A null pointer counts as an empty text on either side.
  EXPECT_EQ(CompareAnsiZ(nullptr, "", kNone), 0);
  EXPECT_EQ(CompareAnsiZ("a", nullptr, kOrd), 1);
  // Extra units in the second text don't matter: "ab" matches "abZ".
  EXPECT_EQ(CompareWidePrefix(u"ab", u"abZ", kNone), 0);
  EXPECT_EQ(CompareWidePrefix(u"AB", u"abZ", kCI), 0);
  EXPECT_EQ(CompareWidePrefix(u"ab", u"abZ", kOrd), 0);
  EXPECT_EQ(CompareWidePrefix(u"ac", u"abZ", kOrd), 1);
}

TEST(MemDataCompareTest, BinaryValues) {
  // Lengths are passed explicitly. Under kPart a result of 1 means "not found" rather than
  // "greater", and an empty value is found in anything. Without options a shared prefix leaves the
  // shorter value first.
  struct Case {
    const char* a;
    int32_t la;
    const char* b;
    int32_t lb;
    TCompareOptions options;
    int expected;
  } cases[] = {
      {"", 0, "abcd", 4, kPart, 0},    {"bc", 2, "abcd", 4, kPart, 0},  {"cd", 2, "abcd", 4, kPart, 0},
      {"ce", 2, "abcd", 4, kPart, 1},  {"abcde", 5, "abcd", 4, kPart, 1},
      {"ab", 2, "abcd", 4, kKey, 0},   {"abcde", 5, "abcd", 4, kKey, 1}, {"b", 1, "abcd", 4, kKey, 1},
      {"ab", 2, "abc", 3, kNone, -1},  {"abc", 3, "ab", 2, kNone, 1},    {"ab", 2, "ab", 2, kNone, 0},
      {"\x80", 1, "\x7F", 1, kNone, 1},  // unsigned bytes
      {"", 0, "", 0, kNone, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareBinValues(c.a, c.la, c.b, c.lb, c.options), c.expected) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace kestro
