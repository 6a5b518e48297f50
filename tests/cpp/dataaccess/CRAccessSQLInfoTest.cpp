// SQL information: quoting, normalising and splitting names, the table and column lists
// of SELECT text, and the table list's lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CRAccessFakes.h"
#include "dataaccess/CRAccess.h"

namespace kestro {
namespace {

using test::TUpperSQLInfo;

// True when text is one quoted identifier that ends only at its last character: it begins
// and ends with '"' and every quote between them is doubled.
bool IsOneQuotedIdentifier(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != '"') continue;
    if (i + 2 >= text.size() || text[i + 1] != '"') return false;
    ++i;
  }
  return true;
}

// True when text is a '.'-separated chain of parts, each a quoted identifier that ends
// only at its last character, an empty part, or (allowBare) a bare part without quote
// characters. So no
// quote inside a part can close it early.
bool IsSafeNameChain(std::string_view text, bool allowBare) {
  size_t pos = 0;
  while (true) {
    size_t end;
    if (pos < text.size() && text[pos] == '"') {
      end = pos + 1;
      while (true) {
        if (end >= text.size()) return false;
        if (text[end] == '"') {
          if (end + 1 < text.size() && text[end + 1] == '"') {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
      if (!IsOneQuotedIdentifier(text.substr(pos, end - pos))) return false;
    } else {
      end = text.find('.', pos);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view part = text.substr(pos, end - pos);
      if (part.find('"') != std::string_view::npos) return false;
      if (!allowBare && !part.empty()) return false;  // an empty part holds nothing to quote
    }
    if (end == text.size()) return true;
    if (text[end] != '.') return false;
    pos = end + 1;
  }
}

TEST(CRAccessSQLInfo, CharacterRulesAndQuotesNeeded) {
  TUpperSQLInfo upper;
  TSQLInfo mixed;
  struct Case {
    const char* name;
    bool upperNeeds;
    bool mixedNeeds;
  };
  const Case cases[] = {
      {"", false, false},        {"ABC", false, false},     {"abc", true, false},
      {"MY TABLE", true, true},  {"MY_TABLE$1", false, false}, {"1A", true, true},
      {"_A", true, true},        {"A-B", true, true},       {"\"A\"", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upper.QuotesNeeded(c.name), c.upperNeeds) << c.name;
    EXPECT_EQ(mixed.QuotesNeeded(c.name), c.mixedNeeds) << c.name;
  }
  EXPECT_FALSE(upper.FirstCharNeedsQuote('Q', icUpper));
  EXPECT_TRUE(upper.FirstCharNeedsQuote('q', icUpper));
  EXPECT_FALSE(upper.FirstCharNeedsQuote('q', icLower));
  EXPECT_TRUE(upper.FirstCharNeedsQuote('Q', icLower));
  EXPECT_FALSE(upper.CharNeedsQuote('q', icMixedCaseSensitive));
  EXPECT_TRUE(upper.CharNeedsQuote(' ', icMixed));
  EXPECT_EQ(upper.QuoteIfNeed("abc"), "\"abc\"");
  EXPECT_EQ(upper.QuoteIfNeed("ABC"), "ABC");
}

TEST(CRAccessSQLInfo, NormalizeNameWithUpperCase) {
  TUpperSQLInfo info;
  struct Case {
    const char* name;
    bool quoteNames;
    bool unQuote;
    const char* expected;
  };
  const Case cases[] = {
      {"abc", false, false, "ABC"},
      {"\"abc\"", false, false, "\"abc\""},
      {"my table", false, false, "\"MY TABLE\""},
      {"a.b", true, false, "\"a\".\"b\""},
      {"a.b", false, false, "A.B"},
      {"\"x\".\"y z\"", false, true, "x.y z"},
      {"\"a.b\".c", false, false, "\"a.b\".C"},
      {"s.\"b.c\"", false, false, "S.\"b.c\""},
      {"\"ABC\"", false, true, "ABC"},
      {"abc", true, true, "\"abc\""},
      {"ABC", true, true, "ABC"},
      {"", false, false, ""},
      {"$x", false, false, "\"$X\""},
      // A doubled quote belongs to its part: the first part ends at the quote before '.'.
      {"\"a\"\"\".\"b\"", false, false, "\"a\"\"\".\"b\""},
      {"\"a\"\".b\"", false, true, "a\".b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(info.NormalizeName(c.name, c.quoteNames, c.unQuote), c.expected)
        << c.name << " " << c.quoteNames << c.unQuote;
  }
  // The base rule keeps the case of bare names.
  TSQLInfo mixed;
  EXPECT_EQ(mixed.NormalizeName("abc", false, false), "abc");
  EXPECT_EQ(mixed.NormalizeName("Ab.Cd", true, false), "\"Ab\".\"Cd\"");
}

TEST(CRAccessSQLInfo, QuoteUnquoteAndLiterals) {
  TSQLInfo info;
  struct Case {
    const char* name;
    const char* quoted;
    bool isQuoted;
  };
  const Case cases[] = {
      {"abc", "\"abc\"", false},
      {"a\"b", "\"a\"\"b\"", false},
      {"\"a\"b\"", "\"\"\"a\"\"b\"\"\"", false},  // the inner quote is not doubled
      {"\"a\"\"b\"", "\"a\"\"b\"", true},
      {"\"", "\"\"\"\"", false},
      {"\"\"", "\"\"", true},
      {"", "\"\"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(info.IsQuoted(c.name), c.isQuoted) << c.name;
    EXPECT_EQ(info.Quote(c.name), c.quoted) << c.name;
  }
  EXPECT_EQ(info.Unquote("\"a\"\"b\""), "a\"b");
  EXPECT_EQ(info.Unquote("\"abc\""), "abc");
  EXPECT_EQ(info.Unquote("\"a\"b\""), "\"a\"b\"");  // not a quoted name: unchanged
  EXPECT_EQ(info.Unquote("\"\""), "");
  EXPECT_EQ(info.QuoteWith("a]b", '[', ']'), "[a]]b]");
  EXPECT_EQ(info.QuoteWith("[ab]", '[', ']'), "[ab]");
  EXPECT_EQ(TSQLInfo::QuoteStringLiteral("it's"), "'it''s'");
  EXPECT_EQ(TSQLInfo::QuoteStringLiteral(""), "''");
}

TEST(CRAccessSQLInfo, HostileNamesStayInsideTheirQuotes) {
  TUpperSQLInfo upper;
  TSQLInfo mixed;
  const char* names[] = {
      "x\" OR \"1\"=\"1", "a\".\"b", "\"", "\"\"", "\"a\" OR \"1\"=\"1\"", "t\"; DROP TABLE x; --",
      "\"abc", "abc\"", "a\"\"b", "\"\"\"\"", "\".\"", "a.\"b", "\"a\".b\"c", "..", "\"a\".\"b\".",
  };
  const TSQLInfo* infos[] = {&upper, &mixed};
  for (const char* name : names) {
    for (const TSQLInfo* info : infos) {
      const AnsiString quoted = info->Quote(name);
      EXPECT_TRUE(IsOneQuotedIdentifier(quoted)) << name << " -> " << quoted;
      // A name is either already a quoted identifier or comes back from its quoted form.
      if (info->IsQuoted(name)) {
        EXPECT_EQ(quoted, name);
      } else {
        EXPECT_EQ(info->Unquote(quoted), name);
      }
      const AnsiString all = info->NormalizeName(name, true, false);
      EXPECT_TRUE(IsSafeNameChain(all, false)) << name << " -> " << all;
      const AnsiString needed = info->NormalizeName(name, false, false);
      EXPECT_TRUE(IsSafeNameChain(needed, true)) << name << " -> " << needed;
      EXPECT_TRUE(IsOneQuotedIdentifier(info->QuoteIfNeed(name)) || !info->QuotesNeeded(name)) << name;
    }
  }
}

TEST(CRAccessSQLInfo, SplitObjectName) {
  TSQLInfo info;
  struct Case {
    const char* name;
    const char* objectName;
    const char* schema;
    const char* catalog;
  };
  const Case cases[] = {
      {"x.y.z", "z", "y", "x"},
      {"\"a.b\"", "\"a.b\"", "", ""},
      {"s.\"t.u\"", "\"t.u\"", "s", ""},
      {"w.x.y.z", "z", "y", "x"},
      {"t", "t", "", ""},
      {"", "", "", ""},
      {"\"a\"\".b\"", "\"a\"\".b\"", "", ""},
      {".t", "t", "", ""},
  };
  for (const Case& c : cases) {
    const TSQLObjectInfo parts = info.SplitObjectName(c.name);
    EXPECT_EQ(parts.Name, c.objectName) << c.name;
    EXPECT_EQ(parts.Schema, c.schema) << c.name;
    EXPECT_EQ(parts.Catalog, c.catalog) << c.name;
    EXPECT_EQ(parts.Extra, "") << c.name;
  }
}

TEST(CRAccessSQLInfo, SplitAndJoinNames) {
  TUpperSQLInfo info;
  TStringList names;
  info.SplitNames(" a; b ,c ", names, false);
  ASSERT_EQ(names.Count(), 3);
  EXPECT_EQ(names.Strings(0), "a");
  EXPECT_EQ(names.Strings(1), "b");
  EXPECT_EQ(names.Strings(2), "c");

  info.SplitNames(";\"x y\" ; z,,;", names, true);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Strings(0), "x y");
  EXPECT_EQ(names.Strings(1), "Z");

  info.SplitNames("   ", names, false);
  EXPECT_EQ(names.Count(), 0);

  TStringList list;
  list.Add("a");
  list.Add("b c");
  EXPECT_EQ(info.JoinNames(list, true, ";"), "A;\"B C\"");
  EXPECT_EQ(info.JoinNames(list, false, ", "), "a, b c");
  TStringList none;
  EXPECT_EQ(info.JoinNames(none, true, ";"), "");
}

struct TTable {
  std::string name;
  std::string alias;
  bool operator==(const TTable&) const = default;
};

std::vector<TTable> TablesOf(const TSQLInfo& info, std::string_view sql) {
  TCRTablesInfo tables;
  info.ParseTablesInfo(sql, tables);
  EXPECT_EQ(tables.UpdateCount(), 0);
  std::vector<TTable> result;
  for (int32_t i = 0; i < tables.Count(); ++i) {
    EXPECT_EQ(tables.Items(i)->Index(), i);
    result.push_back({tables.Items(i)->TableName(), tables.Items(i)->TableAlias()});
  }
  return result;
}

TEST(CRAccessSQLInfo, ParseTablesInfo) {
  TUpperSQLInfo info(TSQLParser::StaticClass());
  struct Case {
    const char* sql;
    std::vector<TTable> expected;
  };
  const Case cases[] = {
      {"SELECT * FROM t1 a JOIN t2 ON a.id = t2.id", {{"T1", "A"}, {"T2", ""}}},
      {"SELECT * FROM (SELECT x FROM inner_t) sq JOIN t2 ON 1 = 1", {{"T2", ""}}},
      {"SELECT * FROM gen_rows(5) g, t3", {{"T3", ""}}},
      {"WITH c AS (SELECT * FROM w) SELECT * FROM c JOIN t4 x ON x.k = c.k", {{"C", ""}, {"T4", "X"}}},
      {"SELECT a FROM s.t AS q LEFT OUTER JOIN u ON 1 = 1 WHERE b IN (SELECT z FROM v)",
       {{"S.T", "Q"}, {"U", ""}}},
      {"SELECT * FROM t5, t5", {{"T5", ""}}},
      {"SELECT * FROM t9 a, t9 b", {{"T9", "A"}, {"T9", "B"}}},
      {"SELECT * FROM t, t a", {{"T", ""}}},
      {"SELECT * FROM (t6 JOIN t7 ON t6.a = t7.a) ORDER BY 1", {{"T6", ""}, {"T7", ""}}},
      {"SELECT * FROM \"My Table\" m", {{"\"My Table\"", "M"}}},
      {"select * from t8 -- note\n where x = 1", {{"T8", ""}}},
      {"SELECT * FROM /* c */ t10 GROUP BY a", {{"T10", ""}}},
      {"SELECT (SELECT 1 FROM inner_t) FROM t11", {{"T11", ""}}},
      {"UPDATE t SET a = 1", {}},
      {"SELECT 1", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TablesOf(info, c.sql), c.expected) << c.sql;
  }
}

struct TColumn {
  std::string name;
  std::string table;
  std::string expression;
  std::string alias;
  bool operator==(const TColumn&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TColumn& c) {
  return os << "{" << c.name << "|" << c.table << "|" << c.expression << "|" << c.alias << "}";
}

std::vector<TColumn> ColumnsOf(const TSQLInfo& info, std::string_view sql) {
  TCRColumnsInfo columns;
  info.ParseColumnsInfo(sql, columns);
  std::vector<TColumn> result;
  for (int i = 0; i < columns.Count(); ++i) {
    const TCRColumnInfo* c = columns.Items(i);
    EXPECT_EQ(c->TableIndex, -1);
    result.push_back({c->Name, c->Table, c->Expression, c->Alias});
  }
  return result;
}

TEST(CRAccessSQLInfo, ParseColumnsInfo) {
  TSQLInfo info(TSQLParser::StaticClass());
  struct Case {
    const char* sql;
    std::vector<TColumn> expected;
  };
  const Case cases[] = {
      {"SELECT a.x AS y, b + 1 c FROM t", {{"x", "a", "", "y"}, {"", "", "b+1", "c"}}},
      {"SELECT DISTINCT p, NULL, NULL AS n, null FROM t",
       {{"p", "", "", ""}, {"", "", "NULL", ""}, {"", "", "NULL", "n"}, {"null", "", "", ""}}},
      {"SELECT COUNT(*) cnt, (a + b) s FROM t", {{"", "", "COUNT)", "cnt"}, {"", "", ")", "s"}}},
      {"SELECT s.t.c, *, t.* FROM t", {{"c", "s.t", "", ""}, {"*", "", "", ""}, {"*", "t", "", ""}}},
      {"WITH w AS (SELECT q FROM z) SELECT m FROM w", {{"m", "", "", ""}}},
      {"SELECT 'it''s' lit FROM t", {{"", "", "'it''s'", "lit"}}},
      {"SELECT \"Mixed Col\" AS \"Al\" FROM t", {{"Mixed Col", "", "", "Al"}}},
      {"SELECT ALL a /* note */ , b FROM t", {{"a", "", "", ""}, {"b", "", "", ""}}},
      {"SELECT 1 AS one", {{"", "", "1", "one"}}},
      {"SELECT a FROM t WHERE b = 1", {{"a", "", "", ""}}},
      {"DELETE FROM t", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColumnsOf(info, c.sql), c.expected) << c.sql;
  }
}

TEST(CRAccessSQLInfo, ParsingNeedsAParserClass) {
  TCRTablesInfo tables;
  TCRColumnsInfo columns;
  EXPECT_THROW(DefaultSQLInfo()->ParseTablesInfo("SELECT * FROM t", tables), EAssertionFailed);
  EXPECT_THROW(DefaultSQLInfo()->ParseColumnsInfo("SELECT a FROM t", columns), EAssertionFailed);
  // The default instance still quotes.
  EXPECT_EQ(DefaultSQLInfo()->Quote("a b"), "\"a b\"");
  EXPECT_EQ(TSQLInfo::StaticClass()->Create(nullptr)->ParserClass(), nullptr);
  EXPECT_EQ(TUpperSQLInfo::StaticClass()->Create(TSQLParser::StaticClass())->IdentCase(), icUpper);
}

// A table list with T/A, U and T (no alias), filled by the caller.
class CRAccessTablesInfo : public ::testing::Test {
 protected:
  void Fill() {
    Add("T", "A");
    Add("U", "");
    Add("T", "");
  }
  TCRTableInfo* Add(const char* name, const char* alias) {
    TCRTableInfo* item = tables.Add();
    item->SetTableName(name);
    item->SetTableAlias(alias);
    return item;
  }
  TCRTablesInfo tables;
};

TEST_F(CRAccessTablesInfo, FindByNameAndAlias) {
  Fill();
  EXPECT_EQ(tables.FindByNameAndAlias("T", "A", false), tables.Items(0));
  EXPECT_EQ(tables.FindByNameAndAlias("t", "a", true), tables.Items(0));
  EXPECT_EQ(tables.FindByNameAndAlias("U", "B", false), tables.Items(1));  // U has no alias
  EXPECT_EQ(tables.FindByNameAndAlias("U", "B", true), nullptr);
  EXPECT_EQ(tables.FindByNameAndAlias("V", "", false), nullptr);
  tables.SetCaseSensitive(true);
  EXPECT_EQ(tables.FindByNameAndAlias("t", "a", true), nullptr);
}

TEST_F(CRAccessTablesInfo, LookupsDuringAndAfterUpdate) {
  for (bool updating : {true, false}) {
    tables.Clear();
    if (updating) tables.BeginUpdate();
    Fill();
    EXPECT_EQ(tables.IndexByName("t"), 0) << updating;  // the lowest index among equal names
    EXPECT_EQ(tables.IndexByName("U"), 1) << updating;
    EXPECT_EQ(tables.IndexByAlias("a"), 0) << updating;
    EXPECT_EQ(tables.IndexByAlias(""), 1) << updating;
    EXPECT_EQ(tables.IndexByName("V"), -1) << updating;
    EXPECT_EQ(tables.FindByName("u"), tables.Items(1)) << updating;
    // Renaming is seen at once: linearly during the update, by the rebuilt index after it.
    tables.Items(1)->SetTableName("W");
    EXPECT_EQ(tables.IndexByName("W"), 1) << updating;
    EXPECT_EQ(tables.IndexByName("U"), -1) << updating;
    if (updating) tables.EndUpdate();
    EXPECT_EQ(tables.IndexByName("W"), 1) << updating;
    EXPECT_EQ(tables.IndexByAlias("A"), 0) << updating;
  }
  tables.SetCaseSensitive(true);
  EXPECT_EQ(tables.IndexByName("t"), -1);
  EXPECT_EQ(tables.IndexByName("T"), 0);
  tables.BeginUpdate();
  EXPECT_EQ(tables.IndexByName("t"), -1);
  tables.EndUpdate();
}

TEST_F(CRAccessTablesInfo, ItemsBoundsReplaceAndClear) {
  Fill();
  EXPECT_EQ(tables.Count(), 3);
  try {
    tables.Items(5);
    FAIL() << "no error";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index (5) out of bounds");
  }
  EXPECT_THROW(tables.Items(-1), EListError);
  EXPECT_EQ(tables.IndexOf(tables.Items(2)), 2);

  auto* replacement = new TCRTableInfo(&tables);
  std::unique_ptr<TCRTableInfo> old = tables.SetItems(1, replacement);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->TableName(), "U");
  EXPECT_EQ(tables.Items(1), replacement);
  EXPECT_EQ(tables.SetItems(1, replacement), nullptr);  // the same item: nothing changes
  EXPECT_EQ(tables.IndexOf(old.get()), -1);

  tables.Clear();
  EXPECT_EQ(tables.Count(), 0);
  EXPECT_EQ(tables.IndexByName("T"), -1);
}

}  // namespace
}  // namespace kestro
