/*
 * Tests the base parser and its lookup lists, first over text and then over streams. Lex and
 * LexAll drain a parser into code and text pairs, with Apply turning a bit mask into option
 * fields. The stream tests run a text parser and a stream parser side by side over one long
 * deterministic text and require equal lexems and positions at each step. TPeekParser makes
 * inherited members public, so that the same run can also limit how many past blocks are kept. The
 * list tests follow the lookup index as it is built, dropped and shared between threads.
 */
#include "core/CRParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/CLRClasses.h"
#include "platform/Streams.h"

namespace kestro {
namespace {

struct Lexem {
  int32_t code;
  std::string text;
  bool operator==(const Lexem&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Lexem& l) {
  return os << "(" << l.code << " \"" << l.text << "\")";
}

// Options switched from the defaults.
enum : unsigned {
  // Each option is one bit, so cases can combine them: kQQuote | kQuoted is 32 + 8 = 40.
  kKeepBlank = 1,       // OmitBlank off
  kOmitComment = 2,     // OmitComment on
  kNoInline = 4,        // NoInlineComments on
  kQuoted = 8,          // QuotedString on
  kNoUpper = 16,        // Uppercase off
  kQQuote = 32,         // QQuotedStrings on
  kDollar = 64,         // DollarQuotedStrings on
};

// Assigns the seven fields whether or not their bit is set, so nothing remains from an earlier
// setting. The tests for OmitBlank and Uppercase are inverted because these two are on by default:
// a mask of 0 turns them on and the other five off.
void Apply(TParser& p, unsigned options) {
  p.OmitBlank = (options & kKeepBlank) == 0;
  p.OmitComment = (options & kOmitComment) != 0;
  p.NoInlineComments = (options & kNoInline) != 0;
  p.QuotedString = (options & kQuoted) != 0;
  p.Uppercase = (options & kNoUpper) == 0;
  p.QQuotedStrings = (options & kQQuote) != 0;
  p.DollarQuotedStrings = (options & kDollar) != 0;
}

// Reads from the parser's current position, so it serves a fresh parser and one restarted by
// SetText alike. lcEnd is left out of the result.
std::vector<Lexem> LexAll(TParser& p) {
  std::vector<Lexem> out;
  AnsiString text;
  for (int guard = 0; guard < 10000; ++guard) {
    const int32_t code = p.GetNext(text);
    if (code == lcEnd) return out;
    out.push_back({code, text});
  }
  ADD_FAILURE() << "no end";
  return out;
}

std::vector<Lexem> Lex(std::string_view text, unsigned options = 0) {
  std::unique_ptr<TParser> p = TParser::StaticClass()->Create(text);
  Apply(*p, options);
  return LexAll(*p);
}

// A parser that shows its characters, positions and kept blocks.
class TPeekParser : public TParser {
  // Gives the class its own metadata, through which CreateFromStream is called; the static_casts
  // below rely on that call creating a TPeekParser.
  KESTRO_CLASS_META(TPeekParser, TParser, TParserClass)
 public:
  using TParser::Beyond;
  using TParser::GetChar;
  using TParser::Position;
  using TParser::StoredBlockCount;
};

// --- The base lexer ----------------------------------------------------------------------------

TEST(CRParser, BaseLexems) {
  struct Case {
    const char* text;
    unsigned options;
    std::vector<Lexem> expected;
  };
  const Case cases[] = {
      {"", 0, {}},
      {"a<=b", 0, {{lcIdent, "a"}, {18, "<"}, {19, "="}, {lcIdent, "b"}}},
      {"{", 0, {{lcSymbol, "{"}}},
      {"|~}", 0, {{lcSymbol, "|"}, {lcSymbol, "~"}, {lcSymbol, "}"}}},
      {"1.5e3", 0, {{lcNumber, "1.5"}, {lcIdent, "e3"}}},
      {"1.", 0, {{lcNumber, "1"}, {lxDot, "."}}},
      {".5", 0, {{lxDot, "."}, {lcNumber, "5"}}},
      {"12.34.5", 0, {{lcNumber, "12.34"}, {lxDot, "."}, {lcNumber, "5"}}},
      {"'it''s'", 0, {{lcString, "it"}, {lcString, "s"}}},
      {"'it''s'", kQuoted, {{lcString, "'it'"}, {lcString, "'s'"}}},
      {"'abc", 0, {{lcString, "abc"}}},
      {"'abc", kQuoted, {{lcString, "'abc"}}},
      {"\"a b\" ''", 0, {{lcString, "a b"}, {lcString, ""}}},
      {"x // note\ny", 0, {{lcIdent, "x"}, {lcComment, "// note"}, {lcIdent, "y"}}},
      {"x // note\ny", kNoInline, {{lcIdent, "x"}, {lxSlash, "/"}, {lxSlash, "/"}, {lcIdent, "note"}, {lcIdent, "y"}}},
      {"x // note\ny", kOmitComment, {{lcIdent, "x"}, {lcIdent, "y"}}},
      {"/*/ x", 0, {{lcComment, "/*/"}, {lcIdent, "x"}}},
      {"/* x */y", kNoInline, {{lcComment, "/* x */"}, {lcIdent, "y"}}},
      {"/**/x", 0, {{lcComment, "/**/"}, {lcIdent, "x"}}},
      {"/* a\n b */c", kNoInline, {{lcComment, "/* a\n b */"}, {lcIdent, "c"}}},
      {"/* open", 0, {{lcComment, "/* open"}}},
      {"a /* c */ // d\n b", kOmitComment | kKeepBlank,
       {{lcIdent, "a"}, {lcBlank, " "}, {lcBlank, " "}, {lcBlank, "\n "}, {lcIdent, "b"}}},
      {"and", 0, {{lxBaseAND, "AND"}}},
      {"and", kNoUpper, {{lxBaseAND, "and"}}},
      {"Or nOT andy", 0, {{lxBaseOR, "OR"}, {lxBaseNOT, "NOT"}, {lcIdent, "andy"}}},
      {"_x1$y \xC3\xA9t\xC3\xA9", 0, {{lcIdent, "_x1$y"}, {lcIdent, "\xC3\xA9t\xC3\xA9"}}},
      {"a \t\r\n b", kKeepBlank, {{lcIdent, "a"}, {lcBlank, " \t\r\n "}, {lcIdent, "b"}}},
      {"$1", 0, {{4, "$"}, {lcNumber, "1"}}},
      // q-quoted strings
      {"q'[it's]'", kQQuote, {{lcString, "it's"}}},
      {"q'[]'", kQQuote, {{lcString, ""}}},
      {"q'<a>b>'", kQQuote, {{lcString, "a>b"}}},
      {"Q'!x!' y", kQQuote, {{lcString, "x"}, {lcIdent, "y"}}},
      {"q'(a\n)'", kQQuote, {{lcString, "a\n"}}},
      {"q'{x}'", kQQuote | kQuoted, {{lcString, "q'{x}'"}}},
      {"q'[x]'", 0, {{lcIdent, "q"}, {lcString, "[x]"}}},
      {"qq'[x]'", kQQuote, {{lcIdent, "qq"}, {lcString, "[x]"}}},
      // dollar-quoted strings
      {"$$a$b$$", kDollar, {{lcString, "a$b"}}},
      {"$x$ 1 $y$ 2 $x$", kDollar, {{lcString, " 1 $y$ 2 "}}},
      {"$x$ 1 $x$", kDollar | kQuoted, {{lcString, "$x$ 1 $x$"}}},
      {"$1", kDollar, {{4, "$"}, {lcNumber, "1"}}},
      {"$t$open", kDollar, {{lcString, "open"}}},
      {"$$a$$", 0, {{4, "$"}, {4, "$"}, {lcIdent, "a$$"}}},
  };
  // In q-quoted text the opening bracket fixes its partner, and the string ends only where that
  // partner is followed by an apostrophe: q'<a>b>' yields a>b. A dollar tag closes only on the
  // same tag, so $y$ inside $x$ is plain text. Without kDollar a dollar can continue an identifier
  // but not start one, hence $, $ and a$$.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SCOPED_TRACE(c.options);
    EXPECT_EQ(Lex(c.text, c.options), c.expected);
  }
}

TEST(CRParser, EndRepeatsWithEmptyText) {
  for (const char* text : {"", "x"}) {
    std::unique_ptr<TParser> p = TParser::StaticClass()->Create(text);
    AnsiString lexem;
    if (*text != 0) {
      EXPECT_EQ(p->GetNext(lexem), lcIdent);
    }
    for (int i = 0; i < 3; ++i) {
      // Stale text goes in, so that an empty result proves GetNext cleared it.
      lexem = "junk";
      EXPECT_EQ(p->GetNext(lexem), lcEnd);
      EXPECT_EQ(lexem, "");
    }
  }
}

TEST(CRParser, KeywordLookupCanBeSwitchedOff) {
  std::unique_ptr<TParser> p = TParser::StaticClass()->Create("and and");
  AnsiString text;
  // With the lookup off the word also keeps its case, since the upper-casing applies to keywords.
  EXPECT_EQ(p->GetNextNoKeyword(text), lcIdent);
  EXPECT_EQ(text, "and");
  EXPECT_EQ(p->GetNext(text), lxBaseAND);  // only for the one call
  EXPECT_EQ(text, "AND");
}

TEST(CRParser, UnknownSymbolStopsOnTheCharacter) {
  // The zero character is among them, so the parser must go by the length of the text and not stop
  // at a terminator.
  for (const char bad : {'\v', '\x00', '\x01', '\x0C', '\x1F'}) {
    std::string text = "a";
    text += bad;
    text += "b";
    std::unique_ptr<TParser> p = TParser::StaticClass()->Create(text);
    AnsiString lexem;
    ASSERT_EQ(p->GetNext(lexem), lcIdent);
    const char hex[] = "0123456789ABCDEF";
    // The code is two hex digits, high half first: '\v' is 0x0B and gives $0B. Two blanks separate
    // it from the quoted character.
    const std::string message = std::string("Parser: The unknown symbol $") + hex[bad >> 4] + hex[bad & 15] +
                                "  '" + std::string(1, bad) + "'";
    for (int attempt = 0; attempt < 2; ++attempt) {  // the position stays on it
      try {
        p->GetNext(lexem);
        ADD_FAILURE() << "no error for " << int(bad);
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), message);
        EXPECT_EQ(e.ClassName(), "Exception");
      }
      // Position 1 is just past the a: the bad character is not consumed, so the second attempt
      // raises the same error.
      EXPECT_EQ(p->CurrPos(), 1);
    }
  }
  // The keyword switch comes back after a failed scan.
  std::unique_ptr<TParser> p = TParser::StaticClass()->Create("\vor");
  AnsiString lexem;
  // The exception leaves the call while the lookup is off. Without a reset, the or below would
  // come back as a plain identifier.
  EXPECT_THROW(p->GetNextNoKeyword(lexem), Exception);
  p->SetText("or");
  EXPECT_EQ(p->GetNext(lexem), lxBaseOR);
}

TEST(CRParser, LinesAndColumns) {
  // Each entry: the lexem, CurrLine and CurrCol after it, PrevLine and PrevCol.
  struct Step {
    const char* text;
    int64_t line;
    int32_t col;
    int64_t prevLine;
    int32_t prevCol;
  };
  std::unique_ptr<TParser> p = TParser::StaticClass()->Create("a\r\nb\rc\nd\n\re /*\r\n*/ f 'x\ny' g");
  const Step steps[] = {
      {"a", 0, 1, 0, 0}, {"b", 1, 1, 0, 1}, {"c", 2, 1, 1, 1}, {"d", 3, 1, 2, 1},
      {"e", 5, 1, 3, 1}, {"/*\r\n*/", 6, 2, 5, 1}, {"f", 6, 4, 6, 2},
      {"x\ny", 6, 10, 6, 4},  // text mode counts no breaks inside quotes
      {"g", 6, 12, 6, 10},
  };
  AnsiString text;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    ASSERT_NE(p->GetNext(text), lcEnd);
    EXPECT_EQ(text, s.text);
    EXPECT_EQ(p->CurrLine(), s.line);
    EXPECT_EQ(p->CurrCol(), s.col);
    EXPECT_EQ(p->PrevLine(), s.prevLine);
    EXPECT_EQ(p->PrevCol(), s.prevCol);
  }

  std::unique_ptr<TParser> q = TParser::StaticClass()->Create("'x\ny' z");
  q->CountLinesInQuotes = true;
  q->GetNext(text);
  q->GetNext(text);
  EXPECT_EQ(q->CurrLine(), 1);
  EXPECT_EQ(q->CurrCol(), 4);
}

TEST(CRParser, PositionsAndBack) {
  std::unique_ptr<TParser> p = TParser::StaticClass()->Create("SELECT  a b");
  AnsiString text;
  p->GetNext(text);
  EXPECT_EQ(p->CurrPos(), 6);
  EXPECT_EQ(p->PrevPos(), 0);
  p->GetNext(text);
  EXPECT_EQ(text, "a");
  EXPECT_EQ(p->CurrPos(), 9);
  // PrevPos is where the scan for this lexem began, before the two blanks, not the start of the a
  // at 8.
  EXPECT_EQ(p->PrevPos(), 6);
  EXPECT_EQ(p->PrevPrevPos(), 0);
  // Returns to PrevPos, so the next call reads the same lexem again.
  p->Back();
  EXPECT_EQ(p->CurrPos(), 6);
  EXPECT_EQ(p->GetNext(text), lcIdent);
  EXPECT_EQ(text, "a");
  EXPECT_EQ(p->CurrPos(), 9);
  p->GetNext(text);
  EXPECT_EQ(text, "b");
  // Reading a twice adds no step to the history: the scan for b began at 9 and the one before it
  // at 6.
  EXPECT_EQ(p->PrevPrevPos(), 6);
  EXPECT_EQ(p->LexemCode(), lcIdent);
  EXPECT_EQ(p->LexemText(), "b");

  // SetText and ToBegin restart; options stay.
  p->OmitBlank = false;
  p->SetText("x y");
  EXPECT_EQ(LexAll(*p), (std::vector<Lexem>{{lcIdent, "x"}, {lcBlank, " "}, {lcIdent, "y"}}));
  // Rewinds within the text given by SetText, not the one given to Create.
  p->ToBegin();
  EXPECT_EQ(p->GetNext(text), lcIdent);
  EXPECT_EQ(p->CurrPos(), 1);
}

TEST(CRParser, WalkingToLexems) {
  struct Case {
    const char* text;
    std::vector<int32_t> codes;  // one code: ToLexem at level zero; several: ToAnyLexem
    bool flag;                   // ToLexem: atLevelZero; ToAnyLexem: stopAtClose
    int32_t result;
    int64_t currPos;
  };
  // At level zero, commas inside parentheses do not count: "( , ) , x" stops after the second
  // comma at 7, without the rule after the first at 3. Listing lxLeftParen does not stop
  // ToAnyLexem at a group; it still goes on to the ; behind it. An unmatched ) ends the walk if
  // stopAtClose is set; otherwise the ; after it is passed over and the result is lcEnd.
  const Case cases[] = {
      {"( , ) , x", {lxComma}, true, lxComma, 7},
      {"( , ) , x", {lxComma}, false, lxComma, 3},
      {"a b", {lxSemicolon}, true, lcEnd, 3},
      {"((;)) ;", {lxSemicolon}, true, lxSemicolon, 7},
      {"(;) , ;", {lxSemicolon, lxComma}, false, lxComma, 5},
      {"(x) ;", {lxLeftParen, lxSemicolon}, false, lxSemicolon, 5},
      {"a ) ;", {lxSemicolon, lxComma}, true, lxRightParen, 3},
      {"a ) ;", {lxSemicolon, lxComma}, false, lcEnd, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<TParser> p = TParser::StaticClass()->Create(c.text);
    const int32_t result = c.codes.size() == 1 ? p->ToLexem(c.codes[0], c.flag)
                                               : p->ToAnyLexem(std::span<const int32_t>(c.codes), c.flag);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(p->CurrPos(), c.currPos);
  }
}

TEST(CRParser, ContainsLexem) {
  struct Case {
    const char* text;
    const char* target;
    bool found;
    int64_t currPos;
  };
  // Whole lexems are compared, ignoring case, so abc is passed and the search ends after ab at 6.
  // A failed search leaves the parser at the end of the text.
  const Case cases[] = {
      {"abc ab", "AB", true, 6},
      {"abc ab", "ab", true, 6},
      {"abc", "zz", false, 3},
      {"x and", "AND", true, 5},         // keyword codes play no part
      {"'ab' /*ab*/ ab", "ab", true, 14},  // strings and comments never equal
      {"1.5 x", "1.5", true, 3},
      {"a = b", "=", true, 3},
      {"a { b", "{", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<TParser> p = TParser::StaticClass()->Create(c.text);
    EXPECT_EQ(p->ContainsLexem(c.target), c.found);
    EXPECT_EQ(p->CurrPos(), c.currPos);
  }
  // A quoted identifier never equals (the SQL parser quotes identifiers with ").
  std::unique_ptr<TParser> p = TSQLParser::StaticClass()->Create("\"AB\" ab");
  // Position 7 below shows that the quoted name, which ends at 4, was passed over and the plain ab
  // matched.
  EXPECT_TRUE(p->ContainsLexem("AB"));
  EXPECT_EQ(p->CurrPos(), 7);
}

TEST(CRParser, SymbolCodesAndTexts) {
  std::unique_ptr<TParser> p = TParser::StaticClass()->Create("");
  EXPECT_EQ(p->GetSymbolText(8), "(");
  EXPECT_EQ(p->GetSymbolText(28), "`");
  // Code 29 is the first keyword code, so it has no symbol text.
  EXPECT_EQ(p->GetSymbolText(29), "");
  EXPECT_TRUE(TParser::IsSymbolCode(1));
  EXPECT_TRUE(TParser::IsSymbolCode(28));
  EXPECT_FALSE(TParser::IsSymbolCode(0));
  EXPECT_FALSE(TParser::IsSymbolCode(29));
  EXPECT_EQ(p->SymbolTable(), BaseSymbolLexems());
  EXPECT_EQ(p->KeywordTable(), BaseKeywordLexems());
  EXPECT_EQ(p->GetStream(), nullptr);
  EXPECT_EQ(p->CommentBegin, "/*");
  EXPECT_EQ(p->CommentEnd, "*/");
}

TEST(CRParser, BaseTables) {
  const TLexemList* symbols = BaseSymbolLexems();
  ASSERT_NE(symbols, nullptr);
  ASSERT_EQ(symbols->Count(), 28);
  const std::string chars = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`";
  for (size_t i = 0; i < chars.size(); ++i) {
    // The place in the string gives the code: ( is at index 7 and has code 8.
    EXPECT_EQ(symbols->LexemCode(chars.substr(i, 1)), static_cast<int32_t>(i + 1)) << chars[i];
  }
  const TLexemList* keywords = BaseKeywordLexems();
  ASSERT_EQ(keywords->Count(), 3);
  EXPECT_EQ(keywords->LexemCode("and"), 29);
  EXPECT_EQ(keywords->LexemCode("NOT"), 30);
  EXPECT_EQ(keywords->LexemCode("Or"), 31);
}

// --- TLexemList --------------------------------------------------------------------------------

TEST(CRParser, LexemListLookupAndIndex) {
  TLexemList list;
  // The codes run from 1 to 6 in order of adding and must stay with their words when Sort moves
  // them: ALPHA keeps 3.
  for (const char* key : {"BETA", "AB", "ALPHA", "B", "ABC", "GAMMA"}) list.Add(key, static_cast<int32_t>(list.Count() + 1));
  list.Sort();
  EXPECT_FALSE(list.HasIndex());
  // This call builds the index; sorting alone leaves it absent.
  EXPECT_EQ(list.MaxLength(), 5);
  EXPECT_TRUE(list.HasIndex());
  EXPECT_EQ(list.LexemCode("alpha"), 3);
  EXPECT_EQ(list.LexemCode("Gamma"), 6);
  EXPECT_EQ(list.LexemCode("ab"), 2);
  EXPECT_EQ(list.LexemCode("abc"), 5);
  // A miss gives 0, both for a word as long as ABC and for one longer than the longest key.
  EXPECT_EQ(list.LexemCode("abd"), 0);
  EXPECT_EQ(list.LexemCode("ALPHAS"), 0);
  EXPECT_EQ(list.LexemCode(""), 0);
  EXPECT_EQ(list.FindLexem("b"), list.IndexOf("B"));
  // The lookups above shared the index that MaxLength built.
  EXPECT_EQ(list.IndexBuildCount(), 1);

  // Every change drops the index; the next lookup builds it again.
  struct Change {
    const char* name;
    void (*apply)(TLexemList&);
  };
  // The steps run in this order on the same list: the A inserted at 0 is the entry that Delete
  // removes. Clear has to come last, because the checks after the loop expect an empty list.
  const Change changes[] = {
      {"Add", [](TLexemList& l) { l.Add("DELTA", 7); }},
      {"Insert", [](TLexemList& l) { l.Insert(0, "A", 8); }},
      {"Delete", [](TLexemList& l) { l.Delete(0); }},
      {"Sort", [](TLexemList& l) { l.Sort(); }},
      {"Clear", [](TLexemList& l) { l.Clear(); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    // Builds the index afresh, so that its absence afterwards can only come from the change.
    list.MaxLength();
    ASSERT_TRUE(list.HasIndex());
    c.apply(list);
    EXPECT_FALSE(list.HasIndex());
  }
  EXPECT_EQ(list.LexemCode("DELTA"), 0);
  EXPECT_EQ(list.MaxLength(), 0);
}

TEST(CRParser, ThreadedLengthIndexIsBuiltOnce) {
  TLexemList list;
  // 7919 shares no factor with 100000, so the 300 keys are distinct; i = 13 gives 102947 and the
  // key K2947. They arrive out of order, and Sort arranges them before the threads start.
  for (int i = 0; i < 300; ++i) list.Add("K" + std::to_string(i * 7919 % 100000), i);
  list.Sort();
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while earlier threads still run.
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      // Holds the threads until the eighth has started, so that their first lookups compete to
      // build the index.
      while (ready.load() < 8) {
      }
      // The strides overlap: threads 0, 3 and 6 share the keys from 6 on, so the same entries are
      // read at the same time.
      for (int i = t; i < 300; i += 3) {
        if (list.LexemCode("k" + std::to_string(i * 7919 % 100000)) != i) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(list.IndexBuildCount(), 1);
  list.Add("ZZ", 1000);
  EXPECT_FALSE(list.HasIndex());
}

TEST(CRParser, ClauseList) {
  TClauseList list;
  EXPECT_EQ(list.Add(156), 0);
  EXPECT_EQ(list.Add(119), 1);
  EXPECT_EQ(list.IndexOf(119), 1);
  EXPECT_EQ(list.IndexOf(1), -1);
  list.SetItem(0, 5);
  EXPECT_EQ(list.Items(0), 5);
  // Two entries leave 0 and 1 as the valid positions; reading 2 and writing -1 are both refused.
  EXPECT_THROW(list.Items(2), EListError);
  EXPECT_THROW(list.SetItem(-1, 0), EListError);
}

// --- Stream input ------------------------------------------------------------------------------

// A deterministic text of blanks, line breaks, identifiers, numbers, strings, comments and
// symbols (UTF-8, with multi-byte characters), with lexems across the 64 KiB boundaries.
class TextMaker {
 public:
  std::string text;
  size_t units = 0;  // the UTF-16 length of the text

  void Add(const std::string& piece) {
    text += piece;
    for (size_t i = 0; i < piece.size(); ++i) {
      const auto b = static_cast<unsigned char>(piece[i]);
      // Continuation bytes add nothing, and a lead byte from 0xF0 up starts a character that takes
      // a surrogate pair. The piece with the accented e in kPieces is 5 bytes and 4 units.
      if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
  }
  uint32_t Next() {
    // Unsigned arithmetic wraps, so each run gives the same sequence. The low eight bits are
    // dropped because they repeat quickly in this kind of generator.
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 8) & 0xFFFF;
  }
  // The length is in bytes, not units, and pieces are added whole, so the text can end a few bytes
  // past it.
  void RandomUntil(size_t length) {
    static const char* const kPieces[] = {
        " ", "  ", "\t", "\r\n", "\n", "\r", "name", "x1", "caf\xC3\xA9", "\xE2\x82\xAC" "uro",
        "42", "3.25", "'str'", "'\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80'", "/* c\n */", "// line\n",
        "(", ")", ",", "<=", "{", ";", "and", "OR", "$", "q", "\"dq\"",
    };
    while (text.size() < length) Add(kPieces[Next() % (sizeof(kPieces) / sizeof(kPieces[0]))]);
  }

 private:
  uint32_t seed_ = 12345;
};

std::string MakeStreamText() {
  TextMaker m;
  // A high surrogate as the last unit of the first UTF-16 block.
  m.RandomUntil(32000);
  m.Add(" '");
  // Fills the units 0 to 32766, so the high half of the next character is the last of the 32768
  // units that make 65536 bytes, and its low half opens the next block.
  m.Add(std::string(32767 - m.units, 'a'));
  m.Add("\xF0\x9F\x98\x80 tail' ");
  // An identifier across the first 64 KiB boundary of the UTF-8 text.
  m.RandomUntil(65530);
  m.Add(" identifier_across_the_boundary ");
  m.RandomUntil(131060);
  m.Add(" 'a string across the second boundary' ");
  m.RandomUntil(140000);
  // A comment longer than a block, across the third boundary.
  m.Add(" /*");
  // Longer than a block of 65536 bytes, and 140000 bytes as UTF-16, so a single scan has to keep
  // several blocks.
  m.Add(std::string(70000, '*'));
  m.Add("*/ ");
  m.RandomUntil(205000);
  return m.text;
}

// Expects well-formed UTF-8, since continuation bytes are read without a check. The lead byte
// gives the length and the first bits of the character, and the result carries no byte order mark.
TBytes ToUtf16LE(const std::string& s) {
  TBytes out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    int n;
    if (b < 0x80) {
      cp = b;
      n = 1;
    } else if (b < 0xE0) {
      cp = b & 0x1F;
      n = 2;
    } else if (b < 0xF0) {
      cp = b & 0x0F;
      n = 3;
    } else {
      cp = b & 0x07;
      n = 4;
    }
    // Each further byte adds six bits: for the euro sign, E2 82 AC, the value grows from 0x02 to
    // 0x82 and then 0x20AC, written as AC 20.
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    auto unit = [&](uint32_t u) {
      out.push_back(static_cast<uint8_t>(u & 0xFF));
      out.push_back(static_cast<uint8_t>(u >> 8));
    };
    // Characters beyond 16 bits become a pair: 0x1F600 leaves 0xF600, which splits into 0xD83D and
    // 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// The stream has to stand at the first byte of the text, since the parser reads from its current
// position. storedBound is the largest number of kept blocks allowed at any step. A failed ASSERT
// leaves only this function, so the caller goes on with its next case.
void CompareStreamWithText(const std::string& text, TStream& stream, const Encoding* encoding, unsigned options,
                           int storedBound) {
  std::unique_ptr<TParser> byText = TParser::StaticClass()->Create(text);
  std::unique_ptr<TParser> streamed = TPeekParser::StaticClass()->CreateFromStream(stream, -1, encoding);
  auto* peek = static_cast<TPeekParser*>(streamed.get());
  Apply(*byText, options);
  Apply(*streamed, options);
  EXPECT_EQ(streamed->GetStream(), &stream);
  AnsiString a;
  AnsiString b;
  int count = 0;
  int maxStored = 0;
  bool crossed = false;
  for (;;) {
    const int32_t ca = byText->GetNext(a);
    const int32_t cb = streamed->GetNext(b);
    ASSERT_EQ(ca, cb) << "lexem " << count << " at " << byText->PrevPos();
    ASSERT_EQ(a, b) << "lexem " << count;
    ASSERT_EQ(byText->CurrPos(), streamed->CurrPos()) << "lexem " << count;
    ASSERT_EQ(byText->PrevPos(), streamed->PrevPos()) << "lexem " << count;
    ASSERT_EQ(byText->PrevPrevPos(), streamed->PrevPrevPos()) << "lexem " << count;
    // Sampled after each scan, because blocks kept for a long lexem can be released again later.
    maxStored = std::max(maxStored, peek->StoredBlockCount());
    if (streamed->PrevPos() < 65536 && streamed->CurrPos() > 65536) crossed = true;
    // Tested after the comparisons, so the positions at the end are compared too.
    if (ca == lcEnd) break;
    if (++count % 7 == 0) {  // Back across a boundary finds its characters again
      byText->Back();
      streamed->Back();
      // Both read the lexem again to return to where they stood before Back; the loop then goes on
      // with the next one.
      ASSERT_EQ(byText->GetNext(a), streamed->GetNext(b));
      ASSERT_EQ(a, b);
    }
  }
  // Guards against a run in which both parsers agree only because they ended early.
  EXPECT_GT(count, 10000);
  EXPECT_TRUE(crossed);
  // Only the blocks from the current scan start on are kept: a lexem shorter than a block
  // needs one block before the current one; the long comment in UTF-16 needs three.
  EXPECT_LE(maxStored, storedBound);
}

TEST(CRParser, StreamGivesTheSameLexemsAsText) {
  const std::string text = MakeStreamText();
  ASSERT_GT(text.size(), 200000u);
  // The second mask leaves blanks and quote marks in the lexems, so these are compared as well.
  for (const unsigned options : {0u, kKeepBlank | kQuoted}) {
    SCOPED_TRACE(options);
    {
      SCOPED_TRACE("default encoding");
      TMemoryStream stream;
      stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
      // Writing leaves the position at the end, where the parser would find nothing to read.
      stream.SetPosition(0);
      CompareStreamWithText(text, stream, nullptr, options, 1);
    }
    {
      SCOPED_TRACE("UTF-16 LE");
      const TBytes bytes = ToUtf16LE(text);
      TMemoryStream stream;
      stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      stream.SetPosition(0);
      CompareStreamWithText(text, stream, Encoding::Unicode(), options, 3);
    }
  }
}

TEST(CRParser, StreamByteCountAndPosition) {
  TMemoryStream stream;
  const std::string text = "xx abc def";
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  stream.SetPosition(3);
  // Reading starts at byte 3 and is limited to 3 bytes, so neither xx nor def is seen.
  std::unique_ptr<TParser> p = TParser::StaticClass()->CreateFromStream(stream, 3, nullptr);
  EXPECT_EQ(LexAll(*p), (std::vector<Lexem>{{lcIdent, "abc"}}));

  stream.SetPosition(3);
  p = TParser::StaticClass()->CreateFromStream(stream, Encoding::Default());
  EXPECT_EQ(LexAll(*p), (std::vector<Lexem>{{lcIdent, "abc"}, {lcIdent, "def"}}));

  // A stream shorter than the count it was promised ends where its bytes end.
  stream.SetPosition(7);
  p = TParser::StaticClass()->CreateFromStream(stream, 100, nullptr);
  EXPECT_EQ(LexAll(*p), (std::vector<Lexem>{{lcIdent, "def"}}));
  // Positions count from where the parser began reading, byte 7 of the stream, not from the start
  // of the stream.
  EXPECT_EQ(p->CurrPos(), 3);
}

TEST(CRParser, StreamCharacterBeforeTheKeptBlocks) {
  std::string text;
  while (text.size() < 200000) text += "word ";
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  stream.SetPosition(0);
  std::unique_ptr<TParser> p = TPeekParser::StaticClass()->CreateFromStream(stream);
  auto* peek = static_cast<TPeekParser*>(p.get());
  AnsiString lexem;
  while (p->PrevPos() < 140000) ASSERT_EQ(p->GetNext(lexem), lcIdent);
  // The parser is now past 140000, inside the third block, which starts at 131072; the two blocks
  // before it have been released.
  EXPECT_EQ(peek->StoredBlockCount(), 0);
  EXPECT_EQ(peek->GetChar(peek->Position() - 1), 'd');
  try {
    // 70000 characters back is more than one block of 65536, so the character lies in a released
    // block.
    peek->GetChar(peek->Position() - 70000);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Parser cannot get the stored char");
  }
}

}  // namespace
}  // namespace kestro
