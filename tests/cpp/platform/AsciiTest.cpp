/*
 * Checks the ASCII helpers for case, blanks, trimming and matching, with the stress on what they
 * must leave alone: bytes above 127 and positions beyond the text.
 */
#include "platform/Ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro {
namespace {

TEST(Ascii, CaseAndCharacterTestsTouchOnlyAscii) {
  EXPECT_EQ(AsciiUpper('a'), 'A');
  EXPECT_EQ(AsciiUpper('z'), 'Z');
  // '{' comes right after 'z', and '@' below right before 'A', so a range test that is off by one
  // would change them.
  EXPECT_EQ(AsciiUpper('{'), '{');
  EXPECT_EQ(AsciiUpper('\xE4'), '\xE4');
  EXPECT_EQ(AsciiLower('Z'), 'z');
  EXPECT_EQ(AsciiLower('@'), '@');
  EXPECT_TRUE(IsAsciiBlank(' '));
  EXPECT_TRUE(IsAsciiBlank('\x01'));
  EXPECT_TRUE(IsAsciiBlank('\0'));
  EXPECT_FALSE(IsAsciiBlank('!'));
  EXPECT_FALSE(IsAsciiBlank('\xA0'));  // bytes above 127 are never blank
  EXPECT_TRUE(IsAsciiDigit('0') && IsAsciiDigit('9') && !IsAsciiDigit('a'));
  EXPECT_TRUE(IsAsciiUpperLetter('Q') && !IsAsciiUpperLetter('q'));
  EXPECT_TRUE(IsAsciiLowerLetter('q') && !IsAsciiLowerLetter('Q'));
}

TEST(Ascii, TrimmingGivesViews) {
  EXPECT_EQ(AsciiTrim(" \t x y \r\n"), "x y");
  EXPECT_EQ(AsciiTrimLeft("  x "), "x ");
  EXPECT_EQ(AsciiTrimRight("  x "), "  x");
  EXPECT_EQ(AsciiTrim("   "), "");
  EXPECT_EQ(AsciiTrim(""), "");
  EXPECT_EQ(AsciiTrim("\xA0x\xA0"), "\xA0x\xA0");
}

TEST(Ascii, MatchesAtIgnoresCaseAndStaysInBounds) {
  struct Case {
    const char* s;
    size_t pos;
    const char* pattern;
    bool match;
  };
  // Position 4 is the end of "ampm", where an empty pattern still matches; position 5 lies beyond
  // it and fails even for an empty one. The last row differs only in a byte above 127.
  const Case cases[] = {
      {"hh:NN am/pm", 3, "nn", true}, {"hh:nn AM/PM", 6, "am/pm", true}, {"ampm", 2, "pm", true},
      {"ampm", 3, "pm", false},       {"ampm", 4, "", true},             {"ampm", 5, "", false},
      {"ampm", 9, "a", false},        {"\xC4x", 0, "\xE4X", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " @" + std::to_string(c.pos) + " " + c.pattern);
    EXPECT_EQ(AsciiMatchesAt(c.s, c.pos, c.pattern), c.match);
  }
}

}  // namespace
}  // namespace kestro
