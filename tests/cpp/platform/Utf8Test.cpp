#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// The invalid inputs, and what ReadUtf8 makes of each under each rule (shown as Read shows
// them).
struct TInvalidCase {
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
constexpr char kValid[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
const TInvalidCase kInvalidCases[] = {
    {"valid, every length", kValid, kValid, kValid, kValid, kValid, kValid, kValid, kValid},
    {"lone surrogate", "a\xED\xA0\x80" "b", "a???b", "a?b", "a~~~b", "a<ED><A0><80>b", "ab", "ab", "a|"},
    {"surrogate pair, each half encoded", "\xED\xA0\xBD\xED\xB2\xA9", "??????", "??", "~~~~~~",
     "<ED><A0><BD><ED><B2><A9>", "", "", "|"},
    {"overlong, two bytes", "\xC0\xAF" "x", "??x", "?x", "~~x", "<C0><AF>x", "x", "x", "|"},
    {"overlong, three bytes", "\xE0\x80\xAF", "???", "?", "~~~", "<E0><80><AF>", "", "", "|"},
    {"overlong, four bytes", "\xF0\x80\x80\xAF", "????", "?", "~~~~", "<F0><80><80><AF>", "", "", "|"},
    {"cut by the end", "x\xE2\x82", "x??", "x??", "x~~", "x<E2><82>", "x", "x", "x|"},
    {"four bytes cut by the end", "\xF0\x9F\x98", "???", "???", "~~~", "<F0><9F><98>", "", "", "|"},
    {"cut by a byte that continues nothing", "\xE2\x82x", "??x", "?x", "~~x", "<E2><82>x", "x", "x", "|"},
    {"two-byte lead before no continuation", "\xC3(", "?(", "?(", "~(", "<C3>(", "(", "(", "|"},
    {"lone continuation byte", "\x80" "a", "?a", "?a", "~a", "<80>a", "a", "a", "|"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "????", "?", "~~~~", "<F4><90><80><80>", "", "", "|"},
    {"past U+10FFFF, lead F5", "\xF5\x80\x80\x80" "a", "????a", "?a", "~~~~a", "<F5><80><80><80>a", "a", "a", "|"},
    {"FE and FF", "\xFE\xFF" "a", "??a", "??a", "~~a", "<FE><FF>a", "a", "a", "|"},
    {"FE with the six bytes it announces", "\xFE\x80\x80\x80\x80\x80\x80", "???????", "?", "~~~~~~~",
     "<FE><80><80><80><80><80><80>", "", "", "|"},
};

}  // namespace

TEST(Utf8, ReaderUnderEachRuleForInvalidInput) {
  for (const TInvalidCase& c : kInvalidCases) {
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

namespace {

// What ReadUtf8Run is to give for s: the characters ReadUtf8 reads one by one, as UTF-16, a
// passed-through byte as U+FFFD, a dropped one as nothing, up to where Fail stops; and after
// each character the bytes read and the units written so far.
struct TReference {
  std::u16string text;
  size_t read = 0;
  std::vector<std::pair<size_t, size_t>> ends;
};

TReference ReadOneByOne(std::string_view s, TUtfInvalid rule, TUtf8Span span) {
  TReference r;
  while (r.read < s.size()) {
    size_t i = r.read;
    const char32_t c = ReadUtf8(s, i, rule, span);
    if (i == r.read) break;  // Fail
    r.read = i;
    if (c != kUtfNone) AppendUtf16(r.text, IsUtf8RawByte(c) ? U'\uFFFD' : c);
    r.ends.emplace_back(r.read, r.text.size());
  }
  return r;
}

constexpr TUtfInvalid kRules[] = {TUtfInvalid::Question, TUtfInvalid::Replacement, TUtfInvalid::PassThrough,
                                  TUtfInvalid::Drop, TUtfInvalid::Fail};

// Checks ReadUtf8Run on s against the reader, writing with room to spare and counting.
// The bytes of s in storage of their own size, so that the sanitizer sees a read past them
// (a std::string has its zero byte after them).
struct TExactBytes {
  explicit TExactBytes(std::string_view s) : bytes(s.begin(), s.end()) {}
  operator std::string_view() const { return {bytes.data(), bytes.size()}; }
  std::vector<char> bytes;
};

void ExpectRunAsReader(const std::string& text, TUtfInvalid rule, TUtf8Span span) {
  SCOPED_TRACE(testing::Message() << "rule " << static_cast<int>(rule) << ", span " << static_cast<int>(span));
  const TExactBytes exact(text);
  const std::string_view s = exact;
  const TReference expected = ReadOneByOne(s, rule, span);
  std::u16string out(s.size() + 4, u'#');
  const TUtf8Run run = ReadUtf8Run(s, out.data(), out.size(), rule, span);
  EXPECT_EQ(run.read, expected.read);
  EXPECT_EQ(std::u16string_view(out).substr(0, run.written), expected.text);
  EXPECT_EQ(out.find_first_not_of(u'#', run.written), std::u16string::npos) << "written past the units answered";
  const TUtf8Run counted = ReadUtf8Run(s, nullptr, 0, rule, span);
  EXPECT_EQ(counted.read, expected.read);
  EXPECT_EQ(counted.written, expected.text.size());
}

}  // namespace

// The run takes well-formed text 16, 8 or one character at a time while far from both ends,
// and each character with every check near them: each invalid input reads as the reader
// reads it wherever it falls in the first 16 bytes, before ASCII, before multi-byte text and
// at the very end.
TEST(Utf8, RunReadsInvalidInputAsTheReaderDoes) {
  const std::string tails[] = {"", std::string(20, 't'), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 and \xD0\x96 text, more"};
  for (const TInvalidCase& c : kInvalidCases) {
    SCOPED_TRACE(c.what);
    for (size_t offset = 0; offset <= 17; ++offset) {
      for (const std::string& tail : tails) {
        const std::string s = std::string(offset, 'p') + c.in + tail;
        SCOPED_TRACE(testing::Message() << "offset " << offset << ", tail of " << tail.size());
        for (TUtfInvalid rule : kRules) {
          ExpectRunAsReader(s, rule, TUtf8Span::Byte);
          ExpectRunAsReader(s, rule, TUtf8Span::Sequence);
        }
      }
    }
  }
}

// A run into too little room ends on the last whole character that fits (a pair is written
// whole or not at all), answers the bytes it read up to there and writes nothing after.
TEST(Utf8, RunStopsOnAWholeCharacterAtTheCapacity) {
  const std::string texts[] = {
      // Every length, a pair at either side of 16 units, a long ASCII run and invalid bytes.
      "ab\xC3\xA9\xE2\x82\xAC" "cdefghijkl\xF0\x9F\x98\x80\xF0\x9F\x98\x80mnopqrstuvwxyz0123456789\xD0\x96\xE6\x97\xA5"
      "\xF0\x9F\x98\x80" "\xE2\x82" "x\xFF" "end",
      std::string(40, 'a') + "\xF0\x9F\x98\x80",
  };
  for (const std::string& text : texts) {
    const TExactBytes exact(text);
    const std::string_view s = exact;
    const TReference whole = ReadOneByOne(s, TUtfInvalid::Question, TUtf8Span::Sequence);
    for (size_t capacity = 0; capacity <= whole.text.size() + 1; ++capacity) {
      SCOPED_TRACE(capacity);
      // The last character that fits.
      std::pair<size_t, size_t> end{0, 0};
      for (const auto& e : whole.ends)
        if (e.second <= capacity) end = e;
      std::u16string out(capacity + 16, u'#');
      const TUtf8Run run = ReadUtf8Run(s, out.data(), capacity, TUtfInvalid::Question, TUtf8Span::Sequence);
      EXPECT_EQ(run.read, end.first);
      EXPECT_EQ(run.written, end.second);
      EXPECT_EQ(std::u16string_view(out).substr(0, run.written), std::u16string_view(whole.text).substr(0, end.second));
      EXPECT_EQ(out.find_first_not_of(u'#', run.written), std::u16string::npos) << "written past the units answered";
    }
  }
}

// U+FFFE and U+FFFF are characters, or invalid input under the caller's rule spanning their
// three bytes, on the careful path at the end as on the fast one before 16 more bytes.
TEST(Utf8, RunTakesFFFEAndFFFFAsCharactersOrAsInvalidInput) {
  struct Case {
    TUtfInvalid rule;
    TUtf8Span span;
    std::u16string invalid;  // what "a" U+FFFE "b" U+FFFF gives
    size_t read;             // of its 8 bytes
  };
  const Case cases[] = {
      {TUtfInvalid::Question, TUtf8Span::Sequence, u"a?b?", 8},
      {TUtfInvalid::Question, TUtf8Span::Byte, u"a???b???", 8},
      {TUtfInvalid::Replacement, TUtf8Span::Sequence, u"a\uFFFDb\uFFFD", 8},
      {TUtfInvalid::PassThrough, TUtf8Span::Sequence, u"a\uFFFD\uFFFD\uFFFDb\uFFFD\uFFFD\uFFFD", 8},
      {TUtfInvalid::Drop, TUtf8Span::Byte, u"ab", 8},
      {TUtfInvalid::Fail, TUtf8Span::Sequence, u"a", 1},
  };
  const std::string text = "a\xEF\xBF\xBE" "b\xEF\xBF\xBF";
  const std::string tail(16, 'z');
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rule " << static_cast<int>(c.rule) << ", span " << static_cast<int>(c.span));
    for (const bool fast : {false, true}) {
      SCOPED_TRACE(fast ? "before 16 more bytes" : "at the end");
      const TExactBytes exact(fast ? text + tail : text);
      const std::string_view s = exact;
      std::u16string out(s.size(), u'#');
      TUtf8Run run = ReadUtf8Run(s, out.data(), out.size(), c.rule, c.span, TUtfFFFE::Invalid);
      const bool stopped = c.read < text.size();
      EXPECT_EQ(run.read, stopped ? c.read : s.size());
      const std::u16string expected = stopped || !fast ? c.invalid : c.invalid + std::u16string(16, u'z');
      EXPECT_EQ(out.substr(0, run.written), expected);

      run = ReadUtf8Run(s, out.data(), out.size(), c.rule, c.span, TUtfFFFE::Character);
      EXPECT_EQ(run.read, s.size());
      EXPECT_EQ(out.substr(0, run.written), u"a\uFFFEb\uFFFF" + (fast ? std::u16string(16, u'z') : u""));
    }
  }
}
