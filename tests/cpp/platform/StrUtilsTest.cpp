#include "platform/StrUtils.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace {

int Sgn(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(StrUtils, AsciiCompareFoldsOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    int text;  // CompareText
    int str;   // CompareStr
  };
  const Case cases[] = {
      {"abc", "ABC", 0, 1},
      {"abc", "abd", -1, -1},
      {"ab", "abc", -1, -1},
      {"", "", 0, 0},
      {"", "a", -1, -1},
      {"a", "_", -1, 1},            // 'A' (0x41) < '_' (0x5F) < 'a' (0x61)
      {"Z", "[", -1, -1},
      {"z", "[", -1, 1},
      {"\xC3\xA4", "\xC3\x84", 1, 1},  // ä / Ä: bytes above 127 do not fold
      {"\x80", "\x7F", 1, 1},          // unsigned bytes
      {"key\xFF", "KEY", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(CompareText(c.a, c.b), c.text);
    EXPECT_EQ(CompareText(c.b, c.a), -c.text);
    EXPECT_EQ(CompareStr(c.a, c.b), c.str);
    EXPECT_EQ(SameText(c.a, c.b), c.text == 0);
  }
  EXPECT_EQ(UpperCase("abz\xC3\xA4_1"), "ABZ\xC3\xA4_1");
  EXPECT_EQ(LowerCase("ABZ\xC3\x84_1"), "abz\xC3\x84_1");
}

TEST(StrUtils, UnicodeMappingAgreesWithPython) {
  struct Row {
    char32_t cp, lower, upper;  // 0: Python's answer is not one character
  };
  const Row rows[] = {
#include "UnicodeCaseTable.inc"
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<unsigned>(r.cp));
    if (r.lower != 0) {
      EXPECT_EQ(UnicodeToLower(r.cp), r.lower);
    }
    if (r.upper != 0) {
      EXPECT_EQ(UnicodeToUpper(r.cp), r.upper);
    }
  }
  // Outside those blocks, and the simple mappings of letters whose full mapping is longer.
  const Row more[] = {
      {0x10D0, 0x10D0, 0x1C90},   {0x1C90, 0x10D0, 0x1C90},   // Georgian
      {0xFF41, 0xFF41, 0xFF21},   {0x10428, 0x10428, 0x10400},  // fullwidth, Deseret
      {0x1F80, 0x1F80, 0x1F88},   {0x0130, 0x0069, 0x0130},   // simple mappings
      {0x00DF, 0x00DF, 0x00DF},   {0x0131, 0x0131, 0x0049},
      {0x2000, 0x2000, 0x2000},   {0x10FFFF, 0x10FFFF, 0x10FFFF},
  };
  for (const Row& r : more) {
    SCOPED_TRACE(static_cast<unsigned>(r.cp));
    EXPECT_EQ(UnicodeToLower(r.cp), r.lower);
    EXPECT_EQ(UnicodeToUpper(r.cp), r.upper);
  }
}

TEST(StrUtils, LocaleComparesAgreeWithAsciiOnAscii) {
  for (int a = 0; a < 128; ++a) {
    for (int b = 0; b < 128; ++b) {
      const std::string sa(1, static_cast<char>(a)), sb(1, static_cast<char>(b));
      const std::u16string wa(1, static_cast<char16_t>(a)), wb(1, static_cast<char16_t>(b));
      ASSERT_EQ(AnsiCompareText(sa, sb), CompareText(sa, sb)) << a << " " << b;
      ASSERT_EQ(AnsiCompareStr(sa, sb), CompareStr(sa, sb)) << a << " " << b;
      ASSERT_EQ(WideCompareText(wa, wb), CompareText(sa, sb)) << a << " " << b;
    }
  }
  EXPECT_EQ(AnsiCompareText("Field_1", "FIELD_10"), -1);
  EXPECT_EQ(AnsiUpperCase("select *"), UpperCase("select *"));
}

TEST(StrUtils, LocaleComparesFoldUnicode) {
  struct Case {
    const char* a;
    const char* b;
    int text;
    int str;
  };
  const Case cases[] = {
      {"Stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", 0, 1},  // Straße
      {"\xC3\xA4pfel", "\xC3\x84PFEL", 0, 1},          // äpfel / ÄPFEL
      {"\xD0\xBC\xD0\xB8\xD1\x80", "\xD0\x9C\xD0\x98\xD0\xA0", 0, 1},  // мир / МИР
      {"\xCF\x83", "\xCF\x82", 0, 1},                   // σ / ς both fold to Σ
      {"\xC3\xA4", "\xC3\xA5", -1, -1},                 // ä < å
      {"z", "\xC3\xA4", -1, -1},                        // code point order
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", 0, 1},   // Deseret, four bytes
      {"a\xFF", "A\xFF", 0, 1},                         // invalid bytes kept, compared as bytes
      {"\xFF", "\xF4\x8F\xBF\xBF", 1, 1},               // an invalid byte after U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(AnsiCompareText(c.a, c.b), c.text);
    EXPECT_EQ(AnsiCompareText(c.b, c.a), -c.text);
    EXPECT_EQ(AnsiSameText(c.a, c.b), c.text == 0);
    EXPECT_EQ(Sgn(AnsiCompareStr(c.a, c.b)), c.str);
    EXPECT_EQ(AnsiStrIComp(c.a, c.b), c.text);
  }
  EXPECT_EQ(AnsiStrComp(nullptr, ""), 0);

  EXPECT_EQ(AnsiUpperCase("stra\xC3\x9F" "e \xC3\xA0 \xCE\xB1\xCF\x82 \xD5\xA1 \xFF"),
            "STRA\xC3\x9F" "E \xC3\x80 \xCE\x91\xCE\xA3 \xD4\xB1 \xFF");
  EXPECT_EQ(AnsiLowerCase("\xC3\x80\xCE\xA3\xD0\xAF\xC4\xB0"), "\xC3\xA0\xCF\x83\xD1\x8F" "i");  // ÀΣЯİ
  // ı (U+0131, two bytes) upper-cases to the one-byte I.
  EXPECT_EQ(AnsiUpperCase("\xC4\xB1x"), "IX");

  EXPECT_EQ(WideUpperCase(u"stra\u00DFe \u0444 \U00010428"), u"STRA\u00DFE \u0424 \U00010400");
  EXPECT_EQ(WideLowerCase(u"\u0394\u0416\U00010400"), u"\u03B4\u0436\U00010428");
  // An unpaired surrogate is kept and compares by its value.
  EXPECT_EQ(WideUpperCase(std::u16string(u"a\xD800" "b")), std::u16string(u"A\xD800" "B"));
  EXPECT_EQ(WideCompareText(u"\u00E9t\u00E9", u"\u00C9T\u00C9"), 0);
  EXPECT_TRUE(WideSameText(u"\u0434\u0430", u"\u0414\u0410"));
  EXPECT_EQ(WideCompareStr(u"\uFFFF", u"\U00010000"), -1);  // code points, not UTF-16 units
}

TEST(StrUtils, Utf8Utf16ConversionReplacesWhatDoesNotDecode) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
    const char* back;  // Utf16ToUtf8 of utf16
  };
  const Case cases[] = {
      {"a\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80", u"a\u00E4\u4E2D\U0001F600", "a\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"a\xFF" "b", u"a\uFFFDb", "a\xEF\xBF\xBD" "b"},                 // not a lead byte
      {"\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},       // overlong: each byte alone
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},            // above U+10FFFF
      {"\xE4\xB8", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},       // cut off by the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.back);
  }
  // Unpaired surrogates (a high one last, a low one alone) become U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"x\xDC00y\xD83D")), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(StrUtils, Utf8ValidLengthStopsBeforeTheFirstBadOrCutCharacter) {
  struct Case {
    std::string text;
    size_t valid;
  };
  const Case cases[] = {
      {"", 0},
      {"plain ascii text, longer than a word", 36},
      {"a\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80", 10},
      {"ok\xFF\xFE", 2},                          // not lead bytes
      {"abcdefgh\xED\xA0\x80", 8},                // an encoded surrogate after a full word
      {"\xC0\xAF", 0},                             // overlong
      {"\xE0\x80\xAF", 0},                         // overlong, three bytes
      {"x\xF4\x90\x80\x80", 1},                    // above U+10FFFF
      {"xy\xE2\x82", 2},                           // cut off by the end
      {"\xF4\x8F\xBF\xBF", 4},                     // U+10FFFF itself
      {"a\x80", 1},                                // a lone continuation byte
      {std::string("n\0ul", 4), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Utf8ValidLength(c.text), c.valid);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid == c.text.size());
  }
}

TEST(StrUtils, Utf8CheckerTakesTextInPieces) {
  struct Case {
    std::vector<std::string> pieces;
    size_t refusedAt;  // the piece Add refuses, or the count when none is
    bool complete;
  };
  const Case cases[] = {
      {{"ab", "cd"}, 2, true},
      {{"caf\xC3", "\xA9"}, 2, true},                      // a character split in two
      {{"\xF0", "\x9F", "\x98", "\x80!"}, 4, true},         // one byte a piece
      {{"\xE2\x82", ""}, 2, false},                         // cut at the end
      {{"ok\xFF\xFE"}, 0, false},
      {{"\xED", "\xA0\x80"}, 1, false},                     // a surrogate, split
      {{"\xED\xA0"}, 0, false},                             // refused before it is whole
      {{"\xC0", "\xAF"}, 0, false},                          // overlong
      {{"\xE0", "\x80"}, 1, false},                          // overlong, split
      {{"\xF4", "\x90"}, 1, false},                          // above U+10FFFF, split
      {{"\xC3", "A"}, 1, false},                             // no continuation byte
      {{"\xC3", "\xA9\xC3"}, 2, false},
  };
  for (const Case& c : cases) {
    TUtf8Checker checker;
    size_t i = 0;
    while (i < c.pieces.size() && checker.Add(c.pieces[i])) ++i;
    EXPECT_EQ(i, c.refusedAt) << ::testing::PrintToString(c.pieces);
    if (i == c.pieces.size()) {
      EXPECT_EQ(checker.Complete(), c.complete) << ::testing::PrintToString(c.pieces);
    }
  }
  // An empty message fragment is a view of no storage at all, and it may come in the middle
  // of a character.
  TUtf8Checker checker;
  EXPECT_TRUE(checker.Add("caf\xC3"));
  EXPECT_TRUE(checker.Add(std::string_view()));
  EXPECT_TRUE(checker.Add("\xA9"));
  EXPECT_TRUE(checker.Complete());
}

TEST(StrUtils, TrimQuoteReplaceAndPositions) {
  EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a \x1F"), "  a");
  EXPECT_EQ(Trim("\x80 "), "\x80");  // bytes above 127 are not blanks
  EXPECT_EQ(Trim("   "), "");

  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(QuotedStr(""), "''");
  EXPECT_EQ(AnsiQuotedStr("a\"b", '"'), "\"a\"\"b\"");

  struct Case {
    const char* s;
    const char* from;
    const char* to;
    TReplaceFlags flags;
    const char* expected;
  };
  const Case cases[] = {
      {"aXbXc", "X", "--", 0, "a--bXc"},
      {"aXbXc", "X", "--", rfReplaceAll, "a--b--c"},
      {"aXbxc", "x", "", rfReplaceAll, "aXbc"},
      {"aXbxc", "x", "_", rfReplaceAll | rfIgnoreCase, "a_b_c"},
      {"aaa", "aa", "b", rfReplaceAll, "ba"},
      {"abc", "", "z", rfReplaceAll, "abc"},
      {"\xC3\x84rger \xC3\xA4rger", "\xC3\xA4R", "X", rfReplaceAll | rfIgnoreCase, "Xger Xger"},
      {"x\xC4\xB1y", "IY", "-", rfIgnoreCase, "x-"},  // ı matches I although it is longer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.expected);
  }

  EXPECT_EQ(Pos("b", "abcb"), 2u);
  EXPECT_EQ(Pos("b", "abcb", 3), 4u);
  EXPECT_EQ(Pos("b", "abcb", 5), 0u);
  EXPECT_EQ(Pos("", "abc"), 0u);
  EXPECT_EQ(Pos("x", "abc"), 0u);
  EXPECT_EQ(Copy("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Copy("abcdef", 0, 2), "ab");
  EXPECT_EQ(Copy("abcdef", 5, 100), "ef");
  EXPECT_EQ(Copy("abcdef", 7, 1), "");
  EXPECT_EQ(Copy("abcdef", 2, -1), "");
}

}  // namespace
}  // namespace kestro
