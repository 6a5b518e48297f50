// The Firebird SQL lexer: its keyword table, clause list and comments.
#include <gtest/gtest.h>

#include <vector>

#include "firebird/IBCParser.h"
#include "platform/StrUtils.h"

namespace kestro {
namespace {

// Collects the lexem codes up to the end mark, which is not included, so an empty text gives an
// empty list. Blanks yield no code, but comments do, as OmitComment is not set here.
std::vector<int32_t> Codes(const TParserClass* parserClass, std::string_view sql) {
  std::unique_ptr<TParser> parser = parserClass->Create(sql);
  std::vector<int32_t> codes;
  AnsiString text;
  for (int32_t code = parser->GetNext(text); code != lcEnd; code = parser->GetNext(text)) codes.push_back(code);
  return codes;
}

TEST(IBCParser, FirebirdWordsCarryTheirCodes) {
  struct Row {
    const char* word;
    int32_t code;
  };
  // The codes are written as numbers, so a shift in the constants fails here even if lexer and
  // constants move together. The added words run from 1000 to 1025, with DECLARE apart at 108.
  const Row rows[] = {
      {"ALTER", 1000},     {"AUTODDL", 1001}, {"BATCH", 1002},     {"BLOCK", 1003},     {"CONNECT", 1004},
      {"CREATE", 1005},    {"DATABASE", 1006}, {"DECLARE", 108},   {"DIALECT", 1007},   {"DROP", 1008},
      {"FUNCTION", 1009},  {"GENERATOR", 1010}, {"GRANT", 1011},   {"NAMES", 1012},     {"PLAN", 1013},
      {"PROCEDURE", 1014}, {"RECONNECT", 1015}, {"RETAIN", 1016},  {"REVOKE", 1017},    {"ROWS", 1018},
      {"SCHEMA", 1019},    {"SQL", 1020},     {"START", 1021},     {"TERM", 1022},      {"TRIGGER", 1023},
      {"TYPE", 1024},      {"IN", 1025},
      // The SQL keywords stay.
      {"SELECT", lxSELECT}, {"WHERE", lxWHERE}, {"RETURNING", lxRETURNING}, {"FIRST", lxFIRST},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Codes(TIBCParser::StaticClass(), row.word), std::vector<int32_t>{row.code}) << row.word;
  }
  // The 26 codes from 1000 to 1025 plus DECLARE make 27 added words. A word added to the table
  // needs this number and the rows above changed.
  EXPECT_EQ(IBCKeywordLexems()->Count(), SQLKeywordLexems()->Count() + 27);
  // The base SQL lexer knows none of the added words.
  EXPECT_EQ(Codes(TSQLParser::StaticClass(), "ROWS DECLARE IN"), (std::vector<int32_t>{lcIdent, lcIdent, lcIdent}));
}

TEST(IBCParser, KeywordsInAnyCase) {
  // The lookup ignores case, including mixed case inside a word.
  for (const char* text : {"declare", "DECLARE", "Declare", "dEcLaRe"}) {
    EXPECT_EQ(Codes(TIBCParser::StaticClass(), text), std::vector<int32_t>{lxDECLARE}) << text;
  }
  EXPECT_EQ(Codes(TIBCParser::StaticClass(), "execute block"), (std::vector<int32_t>{lxEXECUTE, lxBLOCK}));
  // A quoted name is never a keyword.
  EXPECT_EQ(Codes(TIBCParser::StaticClass(), "\"ROWS\""), std::vector<int32_t>{lcIdent});
}

TEST(IBCParser, IsqlDialectCommand) {
  EXPECT_EQ(Codes(TIBCParser::StaticClass(), "SET SQL DIALECT 3"),
            (std::vector<int32_t>{lxSET, lxSQL, lxDIALECT, lcNumber}));
  // The new terminator is a plain symbol, while the semicolon has a code of its own.
  EXPECT_EQ(Codes(TIBCParser::StaticClass(), "SET TERM ^ ;"),
            (std::vector<int32_t>{lxSET, lxTERM, lcSymbol, lxSemicolon}));
}

TEST(IBCParser, RowsIsAClauseBoundary) {
  const char* sql = "SELECT A FROM T ROWS 10";
  std::unique_ptr<TParser> parser = TIBCParser::StaticClass()->Create(sql);
  // Moves forward to the wanted lexem and stays on it, so LexemText gives its text. With true as
  // second argument a match inside parentheses does not count, and lcEnd is the answer when none
  // is found.
  EXPECT_EQ(parser->ToLexem(lxROWS, true), lxROWS);
  EXPECT_EQ(parser->LexemText(), "ROWS");
  auto* ibc = dynamic_cast<TSQLParser*>(parser.get());
  // The checks below use this pointer, so the test stops if the cast fails.
  ASSERT_NE(ibc, nullptr);
  EXPECT_TRUE(ibc->IsClauseLexem(lxROWS));
  EXPECT_TRUE(ibc->IsClauseLexem(lxPLAN));
  EXPECT_TRUE(ibc->IsClauseLexem(lxFOR));
  EXPECT_FALSE(ibc->IsClauseLexem(lxMINUS));
  EXPECT_FALSE(ibc->IsClauseLexem(123));
  // The result is 1 when the first clause stands later in a statement and -1 when it stands
  // earlier. The order checked is PLAN, ORDER BY, ROWS, FOR.
  EXPECT_EQ(ibc->CompareClauses(lxROWS, lxORDER), 1);
  EXPECT_EQ(ibc->CompareClauses(lxPLAN, lxORDER), -1);
  EXPECT_EQ(ibc->CompareClauses(lxFOR, lxROWS), 1);

  // Inside parentheses ROWS is not at level 0.
  std::unique_ptr<TParser> nested = TIBCParser::StaticClass()->Create("SELECT (SELECT B FROM U ROWS 1) FROM T");
  EXPECT_EQ(nested->ToLexem(lxROWS, true), lcEnd);

  // The base parser sees an identifier there.
  std::unique_ptr<TParser> base = TSQLParser::StaticClass()->Create(sql);
  EXPECT_EQ(base->ToLexem(lxROWS, true), lcEnd);
  EXPECT_EQ(Codes(TSQLParser::StaticClass(), sql).back(), lcNumber);
  // Index 4 is the word ROWS, after SELECT, A, FROM and T.
  EXPECT_EQ(Codes(TSQLParser::StaticClass(), sql)[4], lcIdent);
}

TEST(IBCParser, ClausesEndAtFirebirdClauses) {
  struct Row {
    const char* sql;
    const char* where;
  };
  const Row rows[] = {
      {"SELECT A FROM T WHERE X = 1 ROWS 10", "X = 1"},
      {"SELECT A FROM T WHERE X = 1 PLAN (T NATURAL)", "X = 1"},
      {"SELECT A FROM T WHERE X = 1 FOR UPDATE", "X = 1"},
      {"SELECT A FROM T WHERE X = (SELECT B FROM U ROWS 1) ORDER BY A", "X = (SELECT B FROM U ROWS 1)"},
  };
  // The condition ends where the next clause at its own level begins. In the last row the ROWS
  // inside the subquery belongs to the condition, which runs on to ORDER BY. Trim removes the
  // blanks left at the ends.
  for (const Row& row : rows) {
    EXPECT_EQ(Trim(GetWhereClause(row.sql, TIBCParser::StaticClass(), true, "")), row.where) << row.sql;
  }
  // A condition added by the rewriting routines goes before the Firebird clause.
  EXPECT_EQ(AddWhere("SELECT A FROM T ROWS 10", "B = 2", TIBCParser::StaticClass(), true, ""),
            "SELECT A FROM T\nWHERE B = 2  ROWS 10");
}

TEST(IBCParser, BlockComments) {
  std::unique_ptr<TParser> parser = TIBCParser::StaticClass()->Create("SELECT /* ROWS\n -- x */ A");
  AnsiString text;
  EXPECT_EQ(parser->GetNext(text), lxSELECT);
  EXPECT_EQ(parser->GetNext(text), lcComment);
  // The comment is a single lexem with its marks; the line break and the "--" inside it do not end
  // it.
  EXPECT_EQ(text, "/* ROWS\n -- x */");
  EXPECT_EQ(parser->GetNext(text), lcIdent);
  EXPECT_EQ(parser->GetNext(text), lcEnd);
  EXPECT_EQ(parser->CommentBegin, "/*");
  EXPECT_EQ(parser->CommentEnd, "*/");

  std::unique_ptr<TParser> skipping = TIBCParser::StaticClass()->Create("A /* B */ C -- D\nE");
  // With this set, both comment forms are passed over without a lexem. The line comment ends at
  // the line break, so E on the next line is still read.
  skipping->OmitComment = true;
  EXPECT_EQ(skipping->GetNext(text), lcIdent);
  EXPECT_EQ(skipping->GetNext(text), lcIdent);
  EXPECT_EQ(text, "C");
  EXPECT_EQ(skipping->GetNext(text), lcIdent);
  EXPECT_EQ(text, "E");
}

}  // namespace
}  // namespace kestro
