#include <gtest/gtest.h>

#include <string>

#include "core/CRParser.h"

namespace kestro {
namespace {

// A dialect with a clause after ORDER (ROWS, a word of its own) and FOR at the end.
constexpr int32_t kROWS = 1018;

TLexemList& DialectKeywords() {
  static TLexemList* table = [] {
    auto* t = new TLexemList();
    const TLexemList* base = SQLKeywordLexems();
    for (int i = 0; i < base->Count(); ++i) t->Add(base->Keys(i), base->Values(i));
    t->Add("ROWS", kROWS);
    t->Sort();
    return t;
  }();
  return *table;
}

TClauseList& DialectClauses() {
  static TClauseList list{lxWHERE, lxGROUP, lxHAVING, lxUNION, lxORDER, kROWS, lxFOR};
  return list;
}

class TDialectParser : public TSQLParser {
  KESTRO_CLASS_META(TDialectParser, TSQLParser, TSQLParserClass)
 protected:
  void InitParser() override {
    TSQLParser::InitParser();
    SetKeywordTable(&DialectKeywords());
    SetClauseList(&DialectClauses());
  }
};

enum class Fn { From, Where, OrderBy, Add, Set, Replace, Order };

const char* Name(Fn fn) {
  switch (fn) {
    case Fn::From: return "GetFromClause";
    case Fn::Where: return "GetWhereClause";
    case Fn::OrderBy: return "GetOrderBy";
    case Fn::Add: return "AddWhere";
    case Fn::Set: return "SetWhere";
    case Fn::Replace: return "ReplaceWhereClause";
    case Fn::Order: return "SetOrderBy";
  }
  return "";
}

struct Case {
  Fn fn;
  const char* sql;
  const char* argument;  // condition or order list; unused by the getters
  const char* expected;
  bool keepComments = false;
  const char* marker = "&";
  const TSQLParserClass* parserClass = nullptr;
};

AnsiString Rewrite(const Case& c) {
  const TSQLParserClass* cls = c.parserClass != nullptr ? c.parserClass : TSQLParser::StaticClass();
  const bool omit = !c.keepComments;
  switch (c.fn) {
    case Fn::From: return GetFromClause(c.sql, cls, omit, c.marker);
    case Fn::Where: return GetWhereClause(c.sql, cls, omit, c.marker);
    case Fn::OrderBy: return GetOrderBy(c.sql, cls);
    case Fn::Add: return AddWhere(c.sql, c.argument, cls, omit, c.marker);
    case Fn::Set: return SetWhere(c.sql, c.argument, cls, omit, c.marker);
    case Fn::Replace: return ReplaceWhereClause(c.sql, c.argument, cls, omit);
    case Fn::Order: return SetOrderBy(c.sql, c.argument, cls);
  }
  return AnsiString();
}

TEST(SQLRewrite, Table) {
  const TSQLParserClass* dialect = TDialectParser::StaticClass();
  const Case cases[] = {
      // --- getters
      {Fn::From, "SELECT a, b FROM t1, t2 WHERE x = 1", "", "t1, t2"},
      {Fn::From, "SELECT a FROM t", "", "t"},
      {Fn::From, "SELECT a FROM (SELECT b FROM u) v WHERE c = 1", "", "(SELECT b FROM u) v"},
      {Fn::From, "SELECT a FROM t ORDER BY a", "", "t"},
      {Fn::From, "SELECT a FROM t -- note\n WHERE b = 1", "", "t"},
      {Fn::From, "SELECT a FROM t;", "", "t"},
      {Fn::From, "SELECT a FROM t, &FROM", "", "t, &FROM"},
      {Fn::From, "SELECT 1", "", ""},
      {Fn::From, "UPDATE t SET a = 1", "", ""},
      {Fn::From, "SELECT * FROM t ROWS 10", "", "t ROWS 10"},
      {Fn::From, "SELECT * FROM t ROWS 10", "", "t", false, "&", dialect},
      {Fn::Where, "WITH q AS (SELECT 1 FROM t WHERE y = 2) SELECT * FROM q WHERE z = 3", "", "z = 3"},
      {Fn::Where, "SELECT * FROM (SELECT a FROM u WHERE y = 2) v", "", ""},
      {Fn::Where, "SELECT * FROM t WHERE a = 1 ORDER BY a", "", "a = 1"},
      {Fn::Where, "SELECT * FROM t WHERE a = 1 UNION SELECT * FROM u WHERE b = 2", "", "a = 1"},
      {Fn::Where, "SELECT * FROM t WHERE a = 'ORDER'", "", "a = 'ORDER'"},
      {Fn::Where, "SELECT * FROM t WHERE x = 1 AND y = &WHERE", "", "x = 1 AND y = &WHERE"},
      {Fn::Where, "SELECT * FROM t WHERE x = 1 AND y = &WHERE", "", "", false, ""},
      {Fn::OrderBy, "SELECT * FROM t ORDER BY  a DESC, b  ", "", "a DESC, b"},
      {Fn::OrderBy, "SELECT * FROM t ORDER BY a OFFSET 5 ROWS", "", "a"},
      {Fn::OrderBy, "SELECT * FROM (SELECT * FROM u ORDER BY x) v", "", ""},
      {Fn::OrderBy, "SELECT * FROM t ORDER a", "", ""},
      // --- AddWhere
      {Fn::Add, "SELECT * FROM t WHERE a=1 ORDER BY x", "b=2", "SELECT * FROM t WHERE (a=1) AND b=2  ORDER BY x"},
      {Fn::Add, "SELECT * FROM t ORDER BY x", "b=2", "SELECT * FROM t\nWHERE b=2  ORDER BY x"},
      {Fn::Add, "SELECT * FROM t WHERE a = 1;", "b=2", "SELECT * FROM t WHERE (a = 1) AND b=2 ;"},
      {Fn::Add, "SELECT * FROM t WHERE", "b=2", "SELECT * FROM t WHERE b=2"},
      {Fn::Add, "SELECT * FROM t", "b=2", "SELECT * FROM t\nWHERE b=2 "},
      {Fn::Add, "SELECT * FROM t GROUP BY a", "b=2", "SELECT * FROM t\nWHERE b=2  GROUP BY a"},
      {Fn::Add, "SELECT (SELECT 1 FROM u WHERE z=1) FROM t", "b=2", "SELECT (SELECT 1 FROM u WHERE z=1) FROM t\nWHERE b=2 "},
      {Fn::Add, "SELECT * FROM t &WHERE", "b=2", "SELECT * FROM t &WHERE\nWHERE b=2 "},
      {Fn::Add, "SELECT * FROM t WHERE(a=1)", "b=2", "SELECT * FROM t WHERE((a=1)) AND b=2 "},
      {Fn::Add, "SELECT * FROM t -- c", "b=2", "SELECT * FROM t -- c\nWHERE b=2 ", true},
      {Fn::Add, "SELECT * FROM t WHERE a=1 -- c", "b=2", "SELECT * FROM t WHERE (a=1 -- c\n) AND b=2 ", true},
      {Fn::Add, "SELECT * FROM t WHERE a=1", "  ", "SELECT * FROM t WHERE a=1"},
      {Fn::Add, "SELECT * FROM t WHERE a=1", "", "SELECT * FROM t WHERE a=1"},
      {Fn::Add, "UPDATE t SET a = 1", "b=2", "UPDATE t SET a = 1"},
      // --- SetWhere
      {Fn::Set, "SELECT * FROM t WHERE a=1 ORDER BY x", "b=2", "SELECT * FROM t WHERE  b=2 ORDER BY x"},
      {Fn::Set, "SELECT * FROM t WHERE(a=1)", "b=2", "SELECT * FROM t WHERE b=2"},
      {Fn::Set, "SELECT * FROM t", "b=2", "SELECT * FROM t\nWHERE b=2 "},
      {Fn::Set, "SELECT * FROM t WHERE", "b=2", "SELECT * FROM t WHERE b=2"},
      {Fn::Set, "SELECT * FROM t WHERE a=1", "", "SELECT * FROM t WHERE a=1"},
      {Fn::Set, "UPDATE t SET a = 1", "b=2", "UPDATE t SET a = 1"},
      // --- ReplaceWhereClause
      {Fn::Replace, "SELECT * FROM t WHERE a = 1 ORDER BY x", "b = 2", "SELECT * FROM t WHERE b = 2 ORDER BY x"},
      {Fn::Replace, "SELECT * FROM t WHERE a = 1 ORDER BY x", "", "SELECT * FROM t ORDER BY x"},
      {Fn::Replace, "SELECT * FROM t WHERE a = 1  ", "", "SELECT * FROM t  "},
      {Fn::Replace, "SELECT * FROM t ORDER BY x", "b = 2", "SELECT * FROM t WHERE b = 2 ORDER BY x"},
      {Fn::Replace, "SELECT *\r\nFROM t", "b = 2", "SELECT *\r\nFROM t\n  WHERE b = 2"},
      {Fn::Replace, "SELECT * FROM t WHERE a = 1;", "b = 2", "SELECT * FROM t WHERE b = 2;"},
      {Fn::Replace, "SELECT * FROM t;", "b = 2", "SELECT * FROM t WHERE b = 2;"},
      {Fn::Replace, "SELECT * FROM t WHERE(a = 1)", "b = 2", "SELECT * FROM t WHERE b = 2"},
      {Fn::Replace, "SELECT * FROM (SELECT * FROM u WHERE y = 1) v", "", "SELECT * FROM (SELECT * FROM u WHERE y = 1) v"},
      {Fn::Replace, "UPDATE t SET a = 1", "b = 2", "UPDATE t SET a = 1"},
      // --- SetOrderBy
      {Fn::Order, "SELECT * FROM t ORDER BY a DESC", "b;c", "SELECT * FROM t ORDER BY b,c"},
      {Fn::Order, "SELECT * FROM t ORDER BY a DESC", "", "SELECT * FROM t"},
      {Fn::Order, "SELECT * FROM t", "b", "SELECT * FROM t ORDER BY b"},
      {Fn::Order, "SELECT * FROM t ORDER BY CASE WHEN a = 1 THEN 0 ELSE 1 END, (b + c) DESC FOR UPDATE", "x",
       "SELECT * FROM t ORDER BY x FOR UPDATE"},
      {Fn::Order, "SELECT * FROM t ORDER BY CASE WHEN a = 1 THEN 0 ELSE 1 END, (b + c) DESC FOR UPDATE", "",
       "SELECT * FROM t FOR UPDATE"},
      {Fn::Order, "SELECT * FROM t ORDER BY CASE WHEN a THEN CASE WHEN b THEN 1 END ELSE 2 END", "",
       "SELECT * FROM t"},
      {Fn::Order, "SELECT * FROM t ORDER BY a NULLS FIRST", "", "SELECT * FROM t"},
      {Fn::Order, "SELECT * FROM t ORDER BY a;", "b", "SELECT * FROM t ORDER BY b;"},
      {Fn::Order, "SELECT * FROM t;", "b", "SELECT * FROM t ORDER BY b;"},
      {Fn::Order, "SELECT * FROM t ORDER BY a  ", "b", "SELECT * FROM t ORDER BY b  "},
      {Fn::Order, "SELECT * FROM t ORDER BY(a)", "b", "SELECT * FROM t ORDER BY b"},
      {Fn::Order, "SELECT *\r\nFROM t", "b", "SELECT *\r\nFROM t\n  ORDER BY b"},
      {Fn::Order, "SELECT * FROM (SELECT * FROM u ORDER BY x) v", "b",
       "SELECT * FROM (SELECT * FROM u ORDER BY x) v ORDER BY b"},
      {Fn::Order, "UPDATE t SET a = 1", "b", "UPDATE t SET a = 1"},
      {Fn::Order, "SELECT * FROM t ORDER BY a ROWS 10", "", "SELECT * FROM t ROWS 10", false, "&", dialect},
      {Fn::Order, "SELECT * FROM t ROWS 10", "b", "SELECT * FROM t ORDER BY b ROWS 10", false, "&", dialect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.fn)) + " «" + c.sql + "» «" + c.argument + "»");
    EXPECT_EQ(Rewrite(c), c.expected);
  }
}

TEST(SQLRewrite, PrepareWhere) {
  struct Row {
    const char* sql;
    const char* prepared;
    int32_t start;
    int32_t end;
  };
  const Row rows[] = {
      {"SELECT * FROM t WHERE a=1 ORDER BY x", ") AND b=2 ", 23, 25},
      {"SELECT * FROM t ORDER BY x", "\nWHERE b=2 ", 16, 15},
      {"SELECT * FROM t WHERE", " b=2", 22, 21},
      {"UPDATE t SET a = 1", "b=2", -1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sql);
    AnsiString condition = "b=2";
    int32_t start = 0;
    int32_t end = 0;
    PrepareWhere(r.sql, condition, TSQLParser::StaticClass(), true, "&", start, end);
    EXPECT_EQ(condition, r.prepared);
    EXPECT_EQ(start, r.start);
    EXPECT_EQ(end, r.end);
  }
}

TEST(SQLRewrite, ParserErrorsPassThrough) {
  EXPECT_THROW(GetFromClause("SELECT a FROM t\v", TSQLParser::StaticClass(), true, "&"), Exception);
  EXPECT_THROW(SetOrderBy("SELECT \x01", "a", TSQLParser::StaticClass()), Exception);
}

}  // namespace
}  // namespace kestro
