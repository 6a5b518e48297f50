// Firebird metadata over a fake internal record set: the query text of every kind with
// its restrictions, and the copy of system-table rows into the result columns.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../dataaccess/CRAccessMetaDataTestUtil.h"
#include "FbLiveFixture.h"
#include "dataaccess/CRAccessMetaData.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "firebird/IBCClasses.h"
#include "firebird/IBCMetaData.h"
#include "platform/Exceptions.h"
#include "platform/StrUtils.h"

namespace kestro {
namespace {

using fbtest::MessageOf;

// A Firebird command that never reaches a server (its SQL information is Firebird's).
class TFakeMetaCommand : public TGDSCommand {
  // The overrides below change nothing but the cursor state, so prepare, execute and close succeed
  // with no connection present. That is what lets the tests pass null for the leading arguments of
  // GetMetaData.
  KESTRO_CLASS_META(TFakeMetaCommand, TGDSCommand, TGDSCommandClass)
 public:
  void Prepare() override { SetCursorState(csPrepared); }
  void Unprepare() override { SetCursorState(csInactive); }
  void Execute() override { SetCursorState(csExecuted); }
  void Close() override { SetCursorState(csInactive); }
};

// Opens with the columns and rows the test gives; keeps the SQL of every open.
class TFakeMetaRecordSet : public test::TFakeRowsRecordSet {
  KESTRO_CLASS_META(TFakeMetaRecordSet, test::TFakeRowsRecordSet, TCRRecordSetClass)
 public:
  // One entry per open, oldest first. It grows until a test clears it, so a check on its size or
  // last entry holds only after a clear.
  std::vector<std::string> sqls;

 protected:
  // The first fetch is the point where the query text is complete, with its conditions already
  // added, so the text is taken here.
  void FirstFetch() override { sqls.push_back(SQL()); }
  // Installs the serverless command, so whatever the record set asks of its command stays inside
  // the test.
  void CreateCommand() override { SetCommand(new TFakeMetaCommand()); }
};

// Swaps in the fake record set and leaves all else to TGDSMetaData: the query texts and the row
// copies under test are the real ones.
class TTestGDSMetaData : public TGDSMetaData {
  KESTRO_CLASS_META(TTestGDSMetaData, TGDSMetaData, TCRMetaDataClass)
 public:
  // The unchecked cast holds because CreateRecordSet below makes a TFakeMetaRecordSet. The tests
  // call this before their first GetMetaData, so the record set must exist as soon as the metadata
  // object has been made.
  TFakeMetaRecordSet& RS() const { return static_cast<TFakeMetaRecordSet&>(*RecordSet()); }

 protected:
  std::unique_ptr<TCRRecordSet> CreateRecordSet() override { return NewRecordSet<TFakeMetaRecordSet>(); }
};

using test::RowsOf;

// Joins the field names in field order, with no comma before the first; a result without fields
// gives an empty string. The order is part of what the tests fix, since a moved column changes the
// text.
std::string FieldNamesOf(TMemData& data) {
  std::string names;
  for (int i = 0; i < data.Fields().Count(); ++i) {
    if (i > 0) names += ",";
    names += data.Fields().Items(i)->Name;
  }
  return names;
}

// SqlOf runs a kind and leaves its answer in result_, so a test on copied rows calls SqlOf first
// and then reads result_. Columns and rows have to be set on the record set before that call.
class MetaDataTest : public ::testing::Test {
 protected:
  // A new metadata object for each test, so columns, rows and recorded SQL do not carry over from
  // one test to another.
  void SetUp() override { md_ = NewMetaData<TTestGDSMetaData>(); }

  // Runs a kind with restriction lines; answers the SQL of the internal query.
  std::string SqlOf(const char* kind, std::initializer_list<const char*> lines) {
    // Each line has the form NAME=value, for example TABLE_NAME=t.
    TStringList restrictions;
    for (const char* line : lines) restrictions.Add(line);
    // Cleared before the call so that the last entry can only come from this run. A kind answered
    // without opening the record set leaves the list empty and yields the "(no query)" text.
    md_->RS().sqls.clear();
    // Kept as a plain pointer that the fixture does not delete. For some kinds it is the metadata
    // object's own record set, so read it before the next run.
    result_ = md_->GetMetaData(nullptr, nullptr, kind, restrictions);
    return md_->RS().sqls.empty() ? std::string("(no query)") : md_->RS().sqls.back();
  }

  // The condition part of an SQL text: between the FROM list and ORDER BY, trimmed.
  static std::string WhereOf(const std::string& sql, const std::string& from) {
    // The first match of the FROM text and the last ORDER BY enclose the condition. For "FROM
    // RDB$ROLES WHERE RDB$ROLE_NAME = 'R' ORDER BY RDB$ROLE_NAME" the part kept is "WHERE
    // RDB$ROLE_NAME = 'R'". Without a condition a single blank is left, which Trim turns into an
    // empty string.
    const size_t start = sql.find(from);
    const size_t end = sql.rfind(" ORDER BY");
    // An SQL text without either mark comes back whole behind a note, so the failing comparison
    // prints the query itself.
    if (start == std::string::npos || end == std::string::npos) return "(unexpected SQL) " + sql;
    return Trim(sql.substr(start + from.size(), end - start - from.size()));
  }

  // Owns the record set that RS() hands out, so references from RS() end with it.
  std::unique_ptr<TTestGDSMetaData> md_;
  TMemData* result_ = nullptr;
};

// ---- query texts ----------------------------------------------------------------------------------

TEST_F(MetaDataTest, ConditionsOfEveryKind) {
  // Conditions are joined with AND. A TABLE_TYPE condition gets parentheses once another condition
  // stands beside it, because it may hold an OR: for "TABLE, SYSTEM TABLE" the OR would otherwise
  // take rows of other tables. Standing alone it has none. SCOPE=LOCAL adds no condition of its
  // own when TABLE_TYPE is given too.
  struct Case {
    const char* kind;
    // Names are folded to upper case, so t1 is compared as 'T1', while a name in double quotes
    // keeps its case and loses the quotes. PARAM_NAME and PARAMETER_NAME lead to the same
    // condition. UNIQUE=1 is compared as '1', and UNIQUE=yes adds no condition.
    std::vector<const char*> restrictions;
    const char* from;  // the text right before the condition
    // The constraint type CHECK stands for three stored names: PCHECK, NOT NULL and CHECK. UNKNOWN
    // means none of the known names, less those also asked for: "UNKNOWN, UNIQUE" gives NOT IN
    // over a list without 'UNIQUE'. Asking for all five types removes the condition, and a type
    // that is not recognised gives 0 = 1, which matches no row.
    const char* where;
  } cases[] = {
      {"Tables", {}, "FROM RDB$RELATIONS", ""},
      {"tables", {"SCOPE=local"}, "FROM RDB$RELATIONS", "WHERE RDB$SYSTEM_FLAG = 0"},
      {"Tables", {"TABLE_TYPE=view", "TABLE_NAME=t1"}, "FROM RDB$RELATIONS",
       "WHERE RDB$RELATION_NAME = 'T1' AND (NOT (RDB$VIEW_BLR IS NULL) AND RDB$SYSTEM_FLAG = 0)"},
      {"Tables", {"TABLE_TYPE= View "}, "FROM RDB$RELATIONS",
       "WHERE NOT (RDB$VIEW_BLR IS NULL) AND RDB$SYSTEM_FLAG = 0"},
      {"Tables", {"TABLE_TYPE=TABLE, SYSTEM TABLE"}, "FROM RDB$RELATIONS",
       "WHERE RDB$VIEW_BLR IS NULL AND RDB$SYSTEM_FLAG = 0 OR RDB$SYSTEM_FLAG <> 0"},
      {"Tables", {"TABLE_TYPE=TABLE", "SCOPE=LOCAL", "TABLE_NAME=\"Mixed Case\""}, "FROM RDB$RELATIONS",
       "WHERE RDB$RELATION_NAME = 'Mixed Case' AND (RDB$VIEW_BLR IS NULL AND RDB$SYSTEM_FLAG = 0)"},
      {"Columns", {"TABLE_NAME=t", "COLUMN_NAME=c"}, "F.RDB$FIELD_NAME)",
       "WHERE RF.RDB$RELATION_NAME = 'T' AND RF.RDB$FIELD_NAME = 'C'"},
      {"Procedures", {"PROCEDURE_NAME=p"}, "FROM RDB$PROCEDURES", "WHERE RDB$PROCEDURE_NAME = 'P'"},
      {"ProcedureParameters", {"PROCEDURE_NAME=p", "PARAM_NAME=x"}, "F.RDB$FIELD_NAME)",
       "WHERE P.RDB$PROCEDURE_NAME = 'P' AND P.RDB$PARAMETER_NAME = 'X'"},
      {"ProcedureParameters", {"PARAMETER_NAME=y"}, "F.RDB$FIELD_NAME)", "WHERE P.RDB$PARAMETER_NAME = 'Y'"},
      {"Indexes", {"TABLE_NAME=t", "INDEX_NAME=i"}, "FROM RDB$INDICES",
       "WHERE RDB$RELATION_NAME = 'T' AND RDB$INDEX_NAME = 'I'"},
      {"IndexColumns", {"TABLE_NAME=t", "UNIQUE=1"}, "S.RDB$INDEX_NAME)",
       "WHERE I.RDB$RELATION_NAME = 'T' AND I.RDB$UNIQUE_FLAG = '1'"},
      {"IndexColumns", {"UNIQUE=yes"}, "S.RDB$INDEX_NAME)", ""},
      {"Constraints", {"CONSTRAINT_TYPE=unknown"}, "FROM RDB$RELATION_CONSTRAINTS",
       "WHERE NOT RDB$CONSTRAINT_TYPE IN ('PCHECK', 'NOT NULL', 'CHECK', 'PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY')"},
      {"Constraints", {"CONSTRAINT_TYPE=foo"}, "FROM RDB$RELATION_CONSTRAINTS", "WHERE 0 = 1"},
      {"Constraints", {"TABLE_NAME=t", "CONSTRAINT_TYPE=check, Foreign Key"}, "FROM RDB$RELATION_CONSTRAINTS",
       "WHERE RDB$RELATION_NAME = 'T' AND RDB$CONSTRAINT_TYPE IN ('PCHECK', 'NOT NULL', 'CHECK', 'FOREIGN KEY')"},
      {"Constraints", {"CONSTRAINT_TYPE=CHECK,PRIMARY KEY,UNIQUE,FOREIGN KEY,UNKNOWN"},
       "FROM RDB$RELATION_CONSTRAINTS", ""},
      {"Constraints", {"CONSTRAINT_TYPE=UNKNOWN, UNIQUE"}, "FROM RDB$RELATION_CONSTRAINTS",
       "WHERE NOT RDB$CONSTRAINT_TYPE IN ('PCHECK', 'NOT NULL', 'CHECK', 'PRIMARY KEY', 'FOREIGN KEY')"},
      {"ConstraintColumns", {"TABLE_NAME=t", "CONSTRAINT_NAME=pk", "COLUMN_NAME=a"}, "RC.RDB$INDEX_NAME = S.RDB$INDEX_NAME",
       "WHERE I.RDB$RELATION_NAME = 'T' AND RC.RDB$CONSTRAINT_NAME = 'PK' AND S.RDB$FIELD_NAME = 'A'"},
      {"Roles", {"ROLE_NAME=r"}, "FROM RDB$ROLES", "WHERE RDB$ROLE_NAME = 'R'"},
      {"Generators", {"SCOPE=local", "GENERATOR_NAME=g"}, "FROM RDB$GENERATORS",
       "WHERE RDB$SYSTEM_FLAG = 0 AND RDB$GENERATOR_NAME = 'G'"},
      {"Generators", {"GENERATOR_NAME=g"}, "FROM RDB$GENERATORS", "WHERE RDB$GENERATOR_NAME = 'G'"},
  };
  // One column is enough to open the query. No rows are set, so the copy into the result has
  // nothing to read and the layout need not fit the kind.
  md_->RS().columns = {{"A", dtString, 10}};
  // All cases run on the same metadata object, so a condition left behind by one kind would show
  // up in the text of the next.
  for (const Case& c : cases) {
    std::string trace = c.kind;
    for (const char* r : c.restrictions) trace += std::string(" ") + r;
    SCOPED_TRACE(trace);
    TStringList restrictions;
    for (const char* line : c.restrictions) restrictions.Add(line);
    md_->RS().sqls.clear();
    md_->GetMetaData(nullptr, nullptr, c.kind, restrictions);
    // Stops the test here unless there was exactly one query, because the next check reads element
    // 0.
    ASSERT_EQ(md_->RS().sqls.size(), 1u);
    EXPECT_EQ(WhereOf(md_->RS().sqls[0], c.from), c.where);
  }
}

// Fixes the select lists and joins, which the condition table above leaves out.
TEST_F(MetaDataTest, WholeQueryTexts) {
  md_->RS().columns = {{"A", dtString, 10}};
  // The two blanks before ORDER BY mark the empty place of the condition.
  EXPECT_EQ(SqlOf("Tables", {}),
            "SELECT RDB$RELATION_NAME, RDB$VIEW_BLR, RDB$SYSTEM_FLAG, RDB$DESCRIPTION FROM RDB$RELATIONS  ORDER BY "
            "RDB$RELATION_NAME");
  EXPECT_EQ(SqlOf("Roles", {}), "SELECT RDB$ROLE_NAME ROLE_NAME FROM RDB$ROLES  ORDER BY RDB$ROLE_NAME");
  // With a condition the text has one blank on each side of it. The rows are ordered by index and
  // then by position, so the columns of one index stay together and in key order.
  EXPECT_EQ(SqlOf("IndexColumns", {"INDEX_NAME=i"}),
            "SELECT I.RDB$RELATION_NAME TABLE_NAME, I.RDB$INDEX_NAME INDEX_NAME, S.RDB$FIELD_NAME COLUMN_NAME, "
            "S.RDB$FIELD_POSITION COLUMN_POSITION, I.RDB$INDEX_TYPE FROM RDB$INDICES I INNER JOIN RDB$INDEX_SEGMENTS S "
            "ON (I.RDB$INDEX_NAME = S.RDB$INDEX_NAME) WHERE I.RDB$INDEX_NAME = 'I' ORDER BY S.RDB$INDEX_NAME, "
            "S.RDB$FIELD_POSITION");
}

TEST_F(MetaDataTest, AQuoteInAValueStaysInsideTheLiteral) {
  md_->RS().columns = {{"A", dtString, 10}};
  // The quote would end the literal early if it were copied as it is, and the rest of the value
  // would then be read as SQL.
  const std::string sql = SqlOf("Tables", {"TABLE_NAME=x' OR 1=1 --"});
  const std::string where = WhereOf(sql, "FROM RDB$RELATIONS");
  // One literal, the quote doubled; the rest of the query is as without the restriction.
  EXPECT_EQ(where.rfind("WHERE RDB$RELATION_NAME = '", 0), 0u) << where;
  EXPECT_NE(where.find("''"), std::string::npos) << where;
  // The text before ORDER BY has to end with the closing quote, so nothing of the value follows
  // the literal.
  EXPECT_EQ(where.back(), '\'');
  // Keeps both outer quotes; the loop below skips them by running from 1 to the last character but
  // one.
  const std::string literal = where.substr(std::string("WHERE RDB$RELATION_NAME = ").size());
  std::string unquoted;
  // Takes the literal apart again: 'a''b' becomes a'b. At a quote the following character is
  // skipped unread, so a quote that was not doubled would lose its neighbour and the comparison
  // after the loop would fail.
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    unquoted += literal[i];
    if (literal[i] == '\'') ++i;  // every inner quote is doubled
  }
  EXPECT_EQ(std::string(TSQLInfo::QuoteStringLiteral(unquoted)), literal);
  // The ORDER BY must still be the query's own, with nothing from the value behind it.
  EXPECT_EQ(sql.substr(sql.rfind(" ORDER BY")), " ORDER BY RDB$RELATION_NAME");
}

TEST_F(MetaDataTest, UnsupportedKinds) {
  // These kinds are refused with an exception, not answered with an empty result. SqlOf therefore
  // does not return here, and MessageOf supplies the text to compare.
  for (const char* kind : {"users", "foo", "databases", "datatypes", "userdefinedtypes", "packages"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(MessageOf([&] { SqlOf(kind, {}); }), "Unsupported metadata kind");
  }
}

TEST_F(MetaDataTest, KindsAndRestrictionsLists) {
  // No columns or rows were given to the record set, so this list comes from the metadata class
  // itself. The names are sorted and include MetaDataKinds and Restrictions.
  TMemData* kinds = md_->GetMetaData(nullptr, nullptr, "MetaDataKinds", TStringList());
  EXPECT_EQ(RowsOf(*kinds),
            (std::vector<std::string>{"Columns", "ConstraintColumns", "Constraints", "Generators", "IndexColumns",
                                      "Indexes", "MetaDataKinds", "ProcedureParameters", "Procedures", "Restrictions",
                                      "Roles", "Tables"}));
  TStringList restrictions;
  restrictions.Add("METADATA_NAME=Generators");
  // The kind is found whatever its case and reported in lower case: "Generators" gives
  // "generators". RowsOf puts a bar between the values of a row.
  EXPECT_EQ(RowsOf(*md_->GetMetaData(nullptr, nullptr, "Restrictions", restrictions)),
            (std::vector<std::string>{"generators|GENERATOR_NAME"}));
  // Without this the list would hold two METADATA_NAME lines.
  restrictions.Clear();
  restrictions.Add("METADATA_NAME=roles");
  EXPECT_EQ(RowsOf(*md_->GetMetaData(nullptr, nullptr, "Restrictions", restrictions)),
            (std::vector<std::string>{"roles|ROLE_NAME"}));
}

// ---- row copies -----------------------------------------------------------------------------------

TEST_F(MetaDataTest, TablesAreTypedBySystemFlagAndViewSource) {
  // The layout follows the select list of the Tables query, in the same order.
  md_->RS().columns = {{"RDB$RELATION_NAME", dtString, 63},
                       {"RDB$VIEW_BLR", dtString, 10},
                       {"RDB$SYSTEM_FLAG", dtInt32, 0},
                       {"RDB$DESCRIPTION", dtMemo, 0}};
  // A system flag of 1 gives SYSTEM TABLE even when there is a view source, as for SYSV. Any other
  // flag here leaves the choice to RDB$VIEW_BLR: null means TABLE and a value means VIEW, so MON$T
  // and MON$V with flag 2 are typed like user objects.
  md_->RS().rows = {{"T1", Variant::Null(), 0, "first"},
                    {"V1", "blr", 0, Variant::Null()},
                    {"RDB$PAGES", Variant::Null(), 1, Variant::Null()},
                    {"MON$T", Variant::Null(), 2, Variant::Null()},
                    {"MON$V", "blr", 2, Variant::Null()},
                    {"SYSV", "blr", 1, Variant::Null()}};
  SqlOf("Tables", {});
  EXPECT_EQ(FieldNamesOf(*result_), "TABLE_CATALOG,TABLE_SCHEMA,TABLE_NAME,TABLE_TYPE,DESCRIPTION");
  // Catalog and schema are null in every row, and a null description stays null.
  EXPECT_EQ(RowsOf(*result_), (std::vector<std::string>{"NULL|NULL|T1|TABLE|first", "NULL|NULL|V1|VIEW|NULL",
                                                        "NULL|NULL|RDB$PAGES|SYSTEM TABLE|NULL",
                                                        "NULL|NULL|MON$T|TABLE|NULL", "NULL|NULL|MON$V|VIEW|NULL",
                                                        "NULL|NULL|SYSV|SYSTEM TABLE|NULL"}));
  EXPECT_FALSE(md_->RS().Active());  // closed after the copy
}

TEST_F(MetaDataTest, ColumnsDefaultsAndNullable) {
  md_->RS().columns = {{"RDB$RELATION_NAME", dtString, 63}, {"RDB$FIELD_NAME", dtString, 63},
                       {"RDB$FIELD_POSITION", dtInt32, 0},  {"RDB$FIELD_TYPE", dtInt32, 0},
                       {"RDB$FIELD_SUB_TYPE", dtInt32, 0},  {"RDB$FIELD_LENGTH", dtInt32, 0},
                       {"RDB$FIELD_PRECISION", dtInt32, 0}, {"RDB$FIELD_SCALE", dtInt32, 0},
                       {"RDB$NULL_FLAG", dtInt32, 0},       {"DEFAULT", dtMemo, 0},
                       {"DESCRIPTION", dtMemo, 0}};
  // The null flag is turned round: null gives NULLABLE 1, as for A, and 1 gives 0, as for B. The
  // leading word DEFAULT is cut from the default text in either case, so "default 0" becomes "0"
  // and the quotes of 'x y' stay. D has a text without that word. B's null precision is passed on
  // as null, not as 0.
  md_->RS().rows = {{"T", "A", 0, 8, 0, 4, 0, 0, Variant::Null(), "default 0", "a note"},
                    {"T", "B", 1, 37, 0, 10, Variant::Null(), 0, 1, "DEFAULT 'x y'", Variant::Null()},
                    {"T", "C", 2, 7, 0, 2, 0, 0, 1, Variant::Null(), Variant::Null()},
                    {"T", "D", 3, 7, 0, 2, 0, 0, Variant::Null(), "NULL", Variant::Null()}};
  SqlOf("Columns", {});
  EXPECT_EQ(FieldNamesOf(*result_),
            "TABLE_CATALOG,TABLE_SCHEMA,TABLE_NAME,COLUMN_NAME,POSITION,DATA_TYPE,DATA_SUBTYPE,DATA_LENGTH,"
            "DATA_PRECISION,DATA_SCALE,NULLABLE,DEFAULT_VALUE,DESCRIPTION");
  EXPECT_EQ(RowsOf(*result_), (std::vector<std::string>{"NULL|NULL|T|A|0|8|0|4|0|0|1|0|a note",
                                                        "NULL|NULL|T|B|1|37|0|10|NULL|0|0|'x y'|NULL",
                                                        "NULL|NULL|T|C|2|7|0|2|0|0|0|NULL|NULL",
                                                        "NULL|NULL|T|D|3|7|0|2|0|0|1|NULL|NULL"}));
}

TEST_F(MetaDataTest, ProceduresBeforeFirebird3) {
  // The names differ from those of the system table, so the values are taken by position and the
  // order of the columns is what counts.
  md_->RS().columns = {{"RDB$PROCEDURE_NAME", dtString, 63}, {"IN", dtInt32, 0}, {"OUT", dtInt32, 0}};
  // Each row has one null count, and a null count is reported as 0.
  md_->RS().rows = {{"P1", 2, Variant::Null()}, {"P2", Variant::Null(), 1}};
  SqlOf("Procedures", {});
  EXPECT_EQ(FieldNamesOf(*result_),
            "PROCEDURE_CATALOG,PROCEDURE_SCHEMA,PROCEDURE_NAME,PROCEDURE_TYPE,IN_PARAMETERS,OUT_PARAMETERS");
  EXPECT_EQ(RowsOf(*result_),
            (std::vector<std::string>{"NULL|NULL|P1|PROCEDURE|2|0", "NULL|NULL|P2|PROCEDURE|0|1"}));

  // The second kind runs on the same record set, so columns and rows are both replaced before the
  // call.
  md_->RS().columns = {{"P", dtString, 63},   {"N", dtString, 63}, {"NUM", dtInt32, 0}, {"TYPE", dtInt32, 0},
                       {"FT", dtInt32, 0},    {"FS", dtInt32, 0},  {"FL", dtInt32, 0},  {"FP", dtInt32, 0},
                       {"FSC", dtInt32, 0}};
  // The fourth value is the direction: 0 gives IN and 1 gives OUT. Both parameters have number 0,
  // and the number is passed on unchanged for each.
  md_->RS().rows = {{"P1", "X", 0, 0, 8, 0, 4, 0, 0}, {"P1", "Y", 0, 1, 37, 0, 20, Variant::Null(), 0}};
  SqlOf("ProcedureParameters", {});
  EXPECT_EQ(FieldNamesOf(*result_),
            "PROCEDURE_CATALOG,PROCEDURE_SCHEMA,PROCEDURE_NAME,PARAMETER_NAME,POSITION,DIRECTION,DATA_TYPE,"
            "DATA_SUBTYPE,DATA_LENGTH,DATA_PRECISION,DATA_SCALE");
  EXPECT_EQ(RowsOf(*result_), (std::vector<std::string>{"NULL|NULL|P1|X|0|IN|8|0|4|0|0",
                                                        "NULL|NULL|P1|Y|0|OUT|37|0|20|NULL|0"}));
}

TEST_F(MetaDataTest, IndexesSortOrderAndUnique) {
  md_->RS().columns = {{"R", dtString, 63}, {"I", dtString, 63}, {"U", dtInt32, 0}, {"T", dtInt32, 0}};
  // UNIQUE is 1 only for a stored 1; null and 0 both give 0. An index type of 1 gives DESC, while
  // null and 0 give ASC.
  md_->RS().rows = {{"T", "I1", 1, 1}, {"T", "I2", Variant::Null(), Variant::Null()}, {"T", "I3", 0, 0}};
  SqlOf("Indexes", {});
  EXPECT_EQ(FieldNamesOf(*result_),
            "TABLE_CATALOG,TABLE_SCHEMA,TABLE_NAME,INDEX_CATALOG,INDEX_SCHEMA,INDEX_NAME,UNIQUE,SORT_ORDER");
  EXPECT_EQ(RowsOf(*result_), (std::vector<std::string>{"NULL|NULL|T|NULL|NULL|I1|1|DESC",
                                                        "NULL|NULL|T|NULL|NULL|I2|0|ASC",
                                                        "NULL|NULL|T|NULL|NULL|I3|0|ASC"}));
  // The query for this kind ends with the column, its position and the index type, so the fake
  // columns keep that order under shorter names.
  md_->RS().columns = {{"R", dtString, 63}, {"I", dtString, 63}, {"C", dtString, 63}, {"P", dtInt32, 0},
                       {"T", dtInt32, 0}};
  md_->RS().rows = {{"T", "I1", "A", 0, 1}, {"T", "I1", "B", 1, 1}};
  SqlOf("IndexColumns", {});
  EXPECT_EQ(RowsOf(*result_), (std::vector<std::string>{"NULL|NULL|T|NULL|NULL|I1|A|0|DESC",
                                                        "NULL|NULL|T|NULL|NULL|I1|B|1|DESC"}));
}

TEST_F(MetaDataTest, ConstraintTypes) {
  md_->RS().columns = {{"R", dtString, 63}, {"C", dtString, 63}, {"T", dtString, 11}, {"I", dtString, 63}};
  // Three stored names fold into CHECK, the same three that a CHECK restriction asks for. The key
  // types and UNIQUE keep their names, and a name outside the known ones, here OTHER, becomes
  // UNKNOWN. The index name goes to the last column and is null where the constraint has no index.
  md_->RS().rows = {{"T", "C1", "PRIMARY KEY", "I1"}, {"T", "C2", "NOT NULL", Variant::Null()},
                    {"T", "C3", "PCHECK", Variant::Null()}, {"T", "C4", "FOREIGN KEY", "I2"},
                    {"T", "C5", "UNIQUE", "I3"},           {"T", "C6", "CHECK", Variant::Null()},
                    {"T", "C7", "OTHER", Variant::Null()}};
  SqlOf("Constraints", {});
  EXPECT_EQ(RowsOf(*result_), (std::vector<std::string>{
                                  "NULL|NULL|T|C1|PRIMARY KEY|NULL|NULL|I1", "NULL|NULL|T|C2|CHECK|NULL|NULL|NULL",
                                  "NULL|NULL|T|C3|CHECK|NULL|NULL|NULL", "NULL|NULL|T|C4|FOREIGN KEY|NULL|NULL|I2",
                                  "NULL|NULL|T|C5|UNIQUE|NULL|NULL|I3", "NULL|NULL|T|C6|CHECK|NULL|NULL|NULL",
                                  "NULL|NULL|T|C7|UNKNOWN|NULL|NULL|NULL"}));
}

TEST_F(MetaDataTest, RolesAndGeneratorsAnswerWithTheOpenQuery) {
  md_->RS().columns = {{"GENERATOR_NAME", dtString, 63}};
  md_->RS().rows = {{"G1"}, {"G2"}};
  SqlOf("Generators", {});
  // No copy is made for this kind: the answer is the record set itself. The cast brings both sides
  // to the same pointer type.
  EXPECT_EQ(result_, static_cast<TMemData*>(md_->RecordSet()));
  // It has to stay open, unlike after Tables, because the caller reads its rows directly.
  EXPECT_TRUE(md_->RS().Active());
  EXPECT_EQ(RowsOf(*result_), (std::vector<std::string>{"G1", "G2"}));
}

TEST(IBCMetaDataClassTest, TheConnectionNamesTheClass) {
  // Both sides are class objects compared by address, so a derived or similar class would not
  // pass.
  EXPECT_EQ(TGDSConnection::StaticClass()->GetMetaDataClass(), TGDSMetaData::StaticClass());
}

}  // namespace
}  // namespace kestro
