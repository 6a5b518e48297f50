/*
 * Pins down the SQL lexer and its fixed tables. LexSQL creates a parser through the class object,
 * sets two options and collects code and text pairs until lcEnd; the first two tests compare its
 * result with literal lists. Numeric codes are spelled out, so renumbering a keyword, symbol or
 * clause makes a test fail. The last test asks the parser directly about clause order, joins,
 * select modifiers and NULL, using the same codes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CRParser.h"

namespace kestro {
namespace {

struct Lexem {
  int32_t code;
  std::string text;
  bool operator==(const Lexem&) const = default;
};

// gtest finds this operator through the namespace of Lexem and prints failed lists with it.
std::ostream& operator<<(std::ostream& os, const Lexem& l) {
  return os << "(" << l.code << " \"" << l.text << "\")";
}

std::vector<Lexem> LexSQL(std::string_view text, bool uppercase = true, bool omitComment = false) {
  std::unique_ptr<TSQLParser> p = TSQLParser::StaticClass()->CreateSQL(text);
  p->Uppercase = uppercase;
  p->OmitComment = omitComment;
  std::vector<Lexem> out;
  AnsiString lexem;
  // The bound turns a lexer that does not reach lcEnd into a failed test instead of a hang. lcEnd
  // itself is not added to the list.
  for (int guard = 0; guard < 1000; ++guard) {
    const int32_t code = p->GetNext(lexem);
    if (code == lcEnd) return out;
    out.push_back({code, lexem});
  }
  ADD_FAILURE() << "no end";
  return out;
}

TEST(CRParserSQL, Lexems) {
  struct Case {
    const char* text;
    bool uppercase;
    std::vector<Lexem> expected;
  };
  // Uppercase changes keywords, not plain identifiers: a stays a while select becomes SELECT. A
  // character without a symbol table entry, such as <, arrives alone as lcSymbol, so <> is two
  // lexems. Two adjacent hyphens open a comment but // does not. Double-quoted names keep their
  // quotes and stay identifiers even around SELECT, and a doubled apostrophe splits a string in
  // two.
  const Case cases[] = {
      {"SELECT a FROM t WHERE b = :p", true,
       {{148, "SELECT"}, {lcIdent, "a"}, {117, "FROM"}, {lcIdent, "t"}, {156, "WHERE"}, {lcIdent, "b"},
        {19, "="}, {16, ":"}, {lcIdent, "p"}}},
      {"select", true, {{148, "SELECT"}}},
      {"Select", false, {{148, "Select"}}},
      {"a <> b", true, {{lcIdent, "a"}, {lcSymbol, "<"}, {lcSymbol, ">"}, {lcIdent, "b"}}},
      {"a||b::c", true,
       {{lcIdent, "a"}, {lcSymbol, "|"}, {lcSymbol, "|"}, {lcIdent, "b"}, {16, ":"}, {16, ":"}, {lcIdent, "c"}}},
      {"x -- note", true, {{lcIdent, "x"}, {lcComment, "-- note"}}},
      {"x - -1", true, {{lcIdent, "x"}, {lcSymbol, "-"}, {lcSymbol, "-"}, {lcNumber, "1"}}},
      {"x-", true, {{lcIdent, "x"}, {lcSymbol, "-"}}},
      {"//", true, {{15, "/"}, {15, "/"}}},
      {"/* c */ x", true, {{lcComment, "/* c */"}, {lcIdent, "x"}}},
      {"#tmp a$b $1", true, {{lcIdent, "#tmp"}, {lcIdent, "a$b"}, {lcIdent, "$1"}}},
      {"'it''s'", true, {{lcString, "it"}, {lcString, "s"}}},
      {"\"My Col\" \"SELECT\"", true, {{lcIdent, "\"My Col\""}, {lcIdent, "\"SELECT\""}}},
      {"3.14", true, {{lcNumber, "3.14"}}},
      {"3,14", true, {{lcNumber, "3"}, {12, ","}, {lcNumber, "14"}}},
      {"(*;.?@)", true, {{8, "("}, {10, "*"}, {17, ";"}, {14, "."}, {21, "?"}, {22, "@"}, {9, ")"}}},
      {"not and Or", true, {{131, "NOT"}, {101, "AND"}, {135, "OR"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LexSQL(c.text, c.uppercase), c.expected);
  }
  EXPECT_EQ(LexSQL("x -- note\ny", true, true), (std::vector<Lexem>{{lcIdent, "x"}, {lcIdent, "y"}}));
}

TEST(CRParserSQL, Tables) {
  struct Entry {
    const char* text;
    int32_t code;
  };
  const Entry keywords[] = {
      {"ALL", 100},      {"AND", 101},       {"AS", 102},          {"ASC", 103},       {"BEGIN", 104},
      {"BY", 105},       {"CASE", 106},      {"COMMIT", 107},      {"DELETE", 109},    {"DESC", 110},
      {"DISTINCT", 111}, {"ELSE", 112},      {"END", 113},         {"EXECUTE", 114},   {"FETCH", 115},
      {"FOR", 116},      {"FROM", 117},      {"FULL", 118},        {"GROUP", 119},     {"HAVING", 120},
      {"INNER", 121},    {"INSERT", 122},    {"INTO", 124},        {"IS", 125},        {"JOIN", 126},
      {"LEFT", 127},     {"LIMIT", 128},     {"LOCK", 129},        {"MINUS", 130},     {"NOT", 131},
      {"OFFSET", 132},   {"ON", 133},        {"OR", 135},          {"ORDER", 136},     {"OUTER", 138},
      {"RELEASE", 143},  {"RETURNING", 144}, {"RIGHT", 145},       {"ROLLBACK", 146},  {"SAVEPOINT", 147},
      {"SELECT", 148},   {"SET", 149},       {"THEN", 150},        {"TO", 151},        {"TRANSACTION", 152},
      {"UNION", 153},    {"UPDATE", 154},    {"WHEN", 155},        {"WHERE", 156},     {"WITH", 157},
      {"VALUES", 158},   {"CONFLICT", 163},  {"FIRST", 164},
  };
  const Entry symbols[] = {
      {"(", 8}, {")", 9}, {"*", 10}, {",", 12}, {".", 14}, {"/", 15},
      {":", 16}, {";", 17}, {"=", 19}, {"?", 21}, {"@", 22},
  };
  const TLexemList* keywordTable = SQLKeywordLexems();
  const TLexemList* symbolTable = SQLSymbolLexems();
  ASSERT_NE(keywordTable, nullptr);
  ASSERT_NE(symbolTable, nullptr);
  // 53 and 11 are the numbers of rows above, so together with the lookups below they rule out an
  // extra entry.
  EXPECT_EQ(keywordTable->Count(), 53);
  EXPECT_EQ(symbolTable->Count(), 11);
  EXPECT_TRUE(keywordTable->Sorted());
  EXPECT_TRUE(symbolTable->Sorted());
  for (const Entry& e : keywords) {
    SCOPED_TRACE(e.text);
    EXPECT_EQ(keywordTable->LexemCode(e.text), e.code);
    // And through the lexer, in lower case.
    std::string lower = e.text;
    // Adding the distance from 'A' to 'a' works because the keywords above consist of the letters
    // A to Z only.
    for (char& ch : lower) ch = static_cast<char>(ch - 'A' + 'a');
    EXPECT_EQ(LexSQL(lower), (std::vector<Lexem>{{e.code, e.text}}));
  }
  for (const Entry& e : symbols) {
    SCOPED_TRACE(e.text);
    EXPECT_EQ(symbolTable->LexemCode(e.text), e.code);
  }

  const TClauseList* clauses = SQLClauseList();
  ASSERT_NE(clauses, nullptr);
  // The order matters, since CompareClauses ranks a clause by its place here. Code 123 is a clause
  // although no word in the keyword list above has it.
  const std::vector<int32_t> expectedClauses = {156, 119, 120, 153, 123, 130, 136};
  ASSERT_EQ(clauses->Count(), static_cast<int>(expectedClauses.size()));
  for (int i = 0; i < clauses->Count(); ++i) EXPECT_EQ(clauses->Items(i), expectedClauses[static_cast<size_t>(i)]);
}

TEST(CRParserSQL, ClassTests) {
  std::unique_ptr<TSQLParser> p = TSQLParser::StaticClass()->CreateSQL("");
  // Pointers are compared: the parser must hand out the shared tables, not copies.
  EXPECT_EQ(p->ClauseList(), SQLClauseList());
  EXPECT_EQ(p->KeywordTable(), SQLKeywordLexems());
  EXPECT_EQ(p->SymbolTable(), SQLSymbolLexems());
  EXPECT_EQ(p->DecSeparator, '.');
  EXPECT_TRUE(p->OmitBlank);
  EXPECT_FALSE(p->OmitComment);

  struct Compare {
    int32_t a, b;
    int expected;
  };
  // The result tells which clause stands later in the list: 136 is last and 156 first, so (136,
  // 156) gives 1. A code outside the list, here 117, gives -2 on either side, which cannot be
  // mistaken for an ordering.
  for (const Compare& c : {Compare{136, 156, 1}, Compare{156, 156, 0}, Compare{117, 156, -2},
                           Compare{156, 117, -2}, Compare{156, 136, -1}, Compare{123, 153, 1}}) {
    EXPECT_EQ(p->CompareClauses(c.a, c.b), c.expected) << c.a << " " << c.b;
  }
  EXPECT_TRUE(p->IsClauseLexem(123));
  EXPECT_FALSE(p->IsClauseLexem(117));

  EXPECT_TRUE(p->IsNullWord("NULL"));
  // This match is case-sensitive, unlike the keyword lookup.
  EXPECT_FALSE(p->IsNullWord("Null"));
  EXPECT_FALSE(p->IsNullWord("null"));
  EXPECT_TRUE(TSQLParser::StaticClass()->IsNullWord("NULL"));
  EXPECT_FALSE(TSQLParser::StaticClass()->IsTablelessColumn("X"));

  // The range spans the symbol codes 8 to 22 and the keyword codes 100 to 164, plus negative and
  // unassigned values, so a test that accepts too much is caught as well. The joins are FULL,
  // INNER, JOIN, LEFT, OUTER and RIGHT; the modifiers are ALL and DISTINCT.
  for (int32_t code = -110; code <= 170; ++code) {
    const bool join = code == 118 || code == 121 || code == 126 || code == 127 || code == 138 || code == 145;
    EXPECT_EQ(p->IsJoin(code), join) << code;
    EXPECT_EQ(p->IsSelectModifier(code), code == 100 || code == 111) << code;
    EXPECT_EQ(p->IsAcceptedLexem(code), code != lcString) << code;
    EXPECT_FALSE(p->IsExtraSelectModifier(code));
  }
  EXPECT_EQ(p->ClassName(), "TSQLParser");
  EXPECT_TRUE(p->Is<TParser>());
}

}  // namespace
}  // namespace kestro
