#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestro;

namespace {

// What ReadUtf8 makes of s, as text: a character as its UTF-8, '?' as itself, U+FFFD as
// '~', a passed-through byte as <XX>; under Fail a '|' where the reading stopped.
std::string Read(std::string_view s, TUtfInvalid rule, TUtf8Span span = TUtf8Span::Byte) {
  std::string shown;
  size_t i = 0;
  while (i < s.size()) {
    const size_t at = i;
    const char32_t c = ReadUtf8(s, i, rule, span);
    if (c == kUtfNone) {
      if (rule == TUtfInvalid::Fail) {
        EXPECT_EQ(i, at) << "a failed read stays on the fault";
        return shown + "|";
      }
      EXPECT_GT(i, at);
      continue;
    }
    EXPECT_GT(i, at);
    if (c == 0xFFFD) {
      shown += '~';
    } else if (IsUtf8RawByte(c)) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const unsigned b = c - kUtfRawByteBase;
      shown += {'<', kHex[b >> 4], kHex[b & 15], '>'};
    } else {
      EXPECT_TRUE(AppendUtf8(shown, c, TUtfInvalid::Fail));
    }
  }
  return shown;
}

}  // namespace

TEST(Utf8, ReaderUnderEachRuleForInvalidInput) {
  struct Case {
    const char* what;
    std::string in;
    const char* question;     // each invalid byte alone
    const char* questionSeq;  // TUtf8Span::Sequence
    const char* replacement;
    const char* pass;
    const char* drop;
    const char* dropSeq;
    const char* fail;
  };
  static constexpr char kValid[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
  const Case cases[] = {
      {"valid, every length", kValid, kValid, kValid, kValid, kValid, kValid, kValid, kValid},
      {"lone surrogate", "a\xED\xA0\x80" "b", "a???b", "a?b", "a~~~b", "a<ED><A0><80>b", "ab", "ab", "a|"},
      {"surrogate pair, each half encoded", "\xED\xA0\xBD\xED\xB2\xA9", "??????", "??", "~~~~~~",
       "<ED><A0><BD><ED><B2><A9>", "", "", "|"},
      {"overlong, two bytes", "\xC0\xAF" "x", "??x", "?x", "~~x", "<C0><AF>x", "x", "x", "|"},
      {"overlong, three bytes", "\xE0\x80\xAF", "???", "?", "~~~", "<E0><80><AF>", "", "", "|"},
      {"overlong, four bytes", "\xF0\x80\x80\xAF", "????", "?", "~~~~", "<F0><80><80><AF>", "", "", "|"},
      {"cut by the end", "x\xE2\x82", "x??", "x??", "x~~", "x<E2><82>", "x", "x", "x|"},
      {"cut by a byte that continues nothing", "\xE2\x82x", "??x", "?x", "~~x", "<E2><82>x", "x", "x", "|"},
      {"lone continuation byte", "\x80" "a", "?a", "?a", "~a", "<80>a", "a", "a", "|"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "????", "?", "~~~~", "<F4><90><80><80>", "", "", "|"},
      {"past U+10FFFF, lead F5", "\xF5\x80\x80\x80" "a", "????a", "?a", "~~~~a", "<F5><80><80><80>a", "a", "a", "|"},
      {"FE and FF", "\xFE\xFF" "a", "??a", "??a", "~~a", "<FE><FF>a", "a", "a", "|"},
      {"FE with the six bytes it announces", "\xFE\x80\x80\x80\x80\x80\x80", "???????", "?", "~~~~~~~",
       "<FE><80><80><80><80><80><80>", "", "", "|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.in, TUtfInvalid::Question), c.question);
    EXPECT_EQ(Read(c.in, TUtfInvalid::Question, TUtf8Span::Sequence), c.questionSeq);
    EXPECT_EQ(Read(c.in, TUtfInvalid::Replacement), c.replacement);
    EXPECT_EQ(Read(c.in, TUtfInvalid::PassThrough), c.pass);
    EXPECT_EQ(Read(c.in, TUtfInvalid::PassThrough, TUtf8Span::Sequence), c.pass);  // byte by byte all the same
    EXPECT_EQ(Read(c.in, TUtfInvalid::Drop), c.drop);
    EXPECT_EQ(Read(c.in, TUtfInvalid::Drop, TUtf8Span::Sequence), c.dropSeq);
    EXPECT_EQ(Read(c.in, TUtfInvalid::Fail), c.fail);
    // Whatever a valid prefix holds, the checks agree with the failing reader.
    const std::string failed = c.fail;
    const size_t stop = failed.empty() || failed.back() != '|' ? c.in.size() : failed.size() - 1;
    EXPECT_EQ(Utf8ValidLength(c.in), stop);
  }
}

TEST(Utf8, WriterUnderEachRuleForWhatIsNoCharacter) {
  struct Case {
    char32_t c;
    const char* question;
    const char* replacement;
    const char* pass;
  };
  const Case cases[] = {
      {0xD800, "?", "\xEF\xBF\xBD", "\xED\xA0\x80"},  // lone high surrogate
      {0xDFFF, "?", "\xEF\xBF\xBD", "\xED\xBF\xBF"},  // lone low surrogate
      {0x110000, "?", "\xEF\xBF\xBD", "\x00"},        // the first passed-through byte
      {Utf8RawByte(0xFF), "?", "\xEF\xBF\xBD", "\xFF"},
      {0x110100, "?", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // past U+10FFFF, no byte
      {0x7FFFFFFF, "?", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.c));
    const struct {
      TUtfInvalid rule;
      std::string bytes;
    } rules[] = {
        {TUtfInvalid::Question, c.question},
        {TUtfInvalid::Replacement, c.replacement},
        {TUtfInvalid::PassThrough, c.c == 0x110000 ? std::string(1, '\0') : std::string(c.pass)},
        {TUtfInvalid::Drop, ""},
        {TUtfInvalid::Fail, ""},
    };
    for (const auto& r : rules) {
      std::string out = "x";
      EXPECT_FALSE(AppendUtf8(out, c.c, r.rule)) << static_cast<int>(r.rule);
      EXPECT_EQ(out, "x" + r.bytes) << static_cast<int>(r.rule);
      EXPECT_EQ(Utf8Length(c.c, r.rule), r.bytes.size()) << static_cast<int>(r.rule);
    }
  }
}

TEST(Utf8, EveryLengthBoundaryRoundTrips) {
  const char32_t points[] = {0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
  const size_t lengths[] = {1, 1, 2, 2, 3, 3, 3, 3, 3, 4, 4};
  for (size_t k = 0; k < std::size(points); ++k) {
    SCOPED_TRACE(static_cast<uint32_t>(points[k]));
    std::string utf8;
    EXPECT_TRUE(AppendUtf8(utf8, points[k], TUtfInvalid::Fail));
    EXPECT_EQ(utf8.size(), lengths[k]);
    EXPECT_EQ(Utf8Length(points[k], TUtfInvalid::Fail), lengths[k]);
    size_t i = 0;
    EXPECT_EQ(ReadUtf8(utf8, i, TUtfInvalid::Fail), points[k]);
    EXPECT_EQ(i, utf8.size());

    std::u16string utf16;
    AppendUtf16(utf16, points[k]);
    EXPECT_EQ(utf16.size(), Utf16Length(points[k]));
    i = 0;
    EXPECT_EQ(ReadUtf16(utf16, i), points[k]);
    EXPECT_EQ(i, utf16.size());
  }
}

TEST(Utf8, Utf16ReaderPairsSurrogatesAndLeavesLoneOnesToTheWriter) {
  struct Case {
    std::u16string in;
    std::vector<char32_t> read;
  };
  const Case cases[] = {
      {u"a\U0001F600", {U'a', 0x1F600}},
      {std::u16string{0xD83D}, {0xD83D}},                 // high surrogate last
      {std::u16string{0xD83D, u'x'}, {0xD83D, U'x'}},     // high surrogate before no low one
      {std::u16string{0xDE00, 0xD83D}, {0xDE00, 0xD83D}},  // the halves the wrong way round
      {std::u16string{0xD83D, 0xD83D, 0xDE00}, {0xD83D, 0x1F600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    std::vector<char32_t> read;
    for (size_t i = 0; i < c.in.size();) read.push_back(ReadUtf16(c.in, i));
    EXPECT_EQ(read, c.read);
  }
}
