// Metadata queries: the dispatch by kind, the kinds and restrictions lists, the column
// layouts, the helpers for drivers and the row writer, over a fake internal record set
// that serves rows it is given.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "CRAccessMetaDataTestUtil.h"
#include "CRAccessFakes.h"
#include "CRAccessTestUtil.h"
#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessMetaData.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "dataaccess/CRAccessTransaction.h"
#include "dataaccess/MemData.h"
#include "platform/StrUtils.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

using test::MessageOf;

// ---- fakes ------------------------------------------------------------------------------------

struct TMetaCommandClass : TCRCommandClass {
  using TCRCommandClass::TCRCommandClass;
  // TMetaCommand::CreateSQLInfo takes the parser class from here when it builds the upper-casing
  // variant.
  const TSQLParserClass* GetParserClass() const override { return TSQLParser::StaticClass(); }
  const TClass* GetMapRulesClass() const override { return TCRMapRules::StaticClass(); }
};

// Records the connection and transaction it is given; the SQL information is the base
// (mixed case) one unless upper is set before its first use.
class TMetaCommand : public TCRCommand {
  KESTRO_CLASS_META(TMetaCommand, TCRCommand, TMetaCommandClass)
 public:
  std::unique_ptr<TSQLInfo> CreateSQLInfo() override {
    if (upper) return std::make_unique<test::TUpperSQLInfo>(CommandClass()->GetParserClass());
    return TCRCommand::CreateSQLInfo();
  }
  // The pointer is stored and nothing else is done with it. The command does not own the
  // transaction, which has to outlive its use here.
  void SetTransaction(TCRTransaction* value) override { transaction = value; }
  TCRTransaction* GetTransaction() override { return transaction; }
  TCursorState GetCursorState() override { return state_; }
  void SetCursorState(TCursorState value) override { state_ = value; }
  // Execute moves the state on to csExecuted, so the test is "at least prepared"; with equality
  // the command would seem unprepared once it had run.
  bool GetPrepared() override { return state_ >= csPrepared; }
  void Execute() override { state_ = csExecuted; }

  // Read once, when the SQL information is created; changing it later has no effect on an object
  // that already exists.
  bool upper = false;
  TCRTransaction* transaction = nullptr;

 private:
  TCursorState state_ = csInactive;
};

// Opens with the columns and rows it is given (no database); logs the properties set.
class TMetaRecordSet : public test::TFakeRowsRecordSet {
  KESTRO_CLASS_META(TMetaRecordSet, test::TFakeRowsRecordSet, TCRRecordSetClass)
 public:
  std::vector<std::string> log;

  // The cast holds because CreateCommand below installs a TMetaCommand.
  TMetaCommand& Cmd() const { return static_cast<TMetaCommand&>(*GetCommand()); }
  // Logs the property by number and its value as a boolean, then goes straight to TCRRecordSet, so
  // the property really is stored and GetProp can read it back.
  bool SetProp(int32_t prop, const Variant& value) override {
    log.push_back("SetProp(" + std::to_string(prop) + "," + (value.AsBoolean() ? "True" : "False") + ")");
    return TCRRecordSet::SetProp(prop, value);
  }

 protected:
  void CreateCommand() override { SetCommand(new TMetaCommand()); }
};

// A driver-like metadata class: Tables and Columns come from the internal record set,
// whose rows the test sets; the base's protected parts are opened up for the tests.
class TTestMetaData : public TCRMetaData {
  KESTRO_CLASS_META(TTestMetaData, TCRMetaData, TCRMetaDataClass)
 public:
  using TCRMetaData::CreateColumnsFields;
  using TCRMetaData::CreateConstraintColumnsFields;
  using TCRMetaData::CreateConstraintsFields;
  using TCRMetaData::CreateDatabasesFields;
  using TCRMetaData::CreateIndexColumnsFields;
  using TCRMetaData::CreateIndexesFields;
  using TCRMetaData::CreateMetaDataKindsFields;
  using TCRMetaData::CreateProcedureParametersFields;
  using TCRMetaData::CreateProceduresFields;
  using TCRMetaData::CreateRestrictionsFields;
  using TCRMetaData::CreateTablesFields;

  // The cast holds because CreateRecordSet below makes a TMetaRecordSet. Tests use it to set the
  // source rows and to look at the SQL and the connection.
  TMetaRecordSet& RS() const { return static_cast<TMetaRecordSet&>(*RecordSet()); }

  // The kinds as they reach the dispatch, which is after GetMetaData has trimmed and lower-cased
  // them.
  std::vector<std::string> kinds_seen;

 protected:
  std::unique_ptr<TCRRecordSet> CreateRecordSet() override { return NewRecordSet<TMetaRecordSet>(); }
  // Notes the kind and leaves the dispatch to the base, which calls GetTables or GetColumns below
  // for "tables" and "columns".
  TMemData* InternalGetMetaData(const AnsiString& kind, const TStringList& restrictions) override {
    kinds_seen.push_back(kind);
    return TCRMetaData::InternalGetMetaData(kind, restrictions);
  }
  // Source: NAME, KIND, NOTE (memo); TABLE_NAME := NAME, TABLE_TYPE := KIND.
  TMemData* GetTables(const TStringList& restrictions) override {
    AnsiString where;
    // The condition starts empty and stays so when the restriction is missing or blank, since the
    // last argument asks for no IS NULL test. The WHERE keyword is added below only if there is
    // something to follow it.
    AddWhereCondition(where, "NAME", Trim(restrictions.Values("TABLE_NAME")), false);
    RS().SetSQL("SELECT NAME, KIND, NOTE FROM T" + (where.empty() ? AnsiString() : " WHERE " + where));
    RS().Open();
    // The fields must be defined before OpenResult, because the rows are laid out from them.
    CreateTablesFields();
    OpenResult();
    // The source has a row buffer of its own, which must exist before NextRecord can fill it.
    RecordSetHelper().AllocBuffer();
    while (RecordSetHelper().NextRecord()) {
      DataHelper().AppendRecord();
      // The first list names source columns and the second the result columns they go to, both
      // counted from 1: NAME goes to column 3 and KIND to column 4. Columns 1 and 2 are not
      // touched and stay null, so the first row reads NULL|NULL|T1|TABLE.
      CopyRecord({1, 2}, {3, 4});
      DataHelper().PostRecord();
    }
    // The rows have been copied by now, so the source can be closed before the result is handed
    // out.
    RS().Close();
    return FinishResult();
  }
  // COLUMN_NAME := NAME, DEFAULT_VALUE := NOTE (a memo on both sides), POSITION := 7.
  TMemData* GetColumns(const TStringList&) override {
    // No SQL is set here: the fake record set serves the rows it was given, whatever the
    // statement.
    RS().Open();
    CreateColumnsFields();
    OpenResult();
    RecordSetHelper().AllocBuffer();
    while (RecordSetHelper().NextRecord()) {
      DataHelper().AppendRecord();
      // The Columns layout has three table columns followed by eight more, so COLUMN_NAME is
      // column 4 and DEFAULT_VALUE, the last, is column 11.
      CopyRecord({1, 3}, {4, 11});
      // Shows a computed value next to copied ones: column 5, POSITION, has no source column.
      DataHelper().SetFieldValue(5, 7);
      DataHelper().PostRecord();
    }
    RS().Close();
    return FinishResult();
  }
};

// Builds the metadata object with the source that most tests below share: a table T1 with a memo
// and a view V1 whose memo is null, so copying is tried with and without a memo value.
std::unique_ptr<TTestMetaData> NewTestMetaData() {
  std::unique_ptr<TCRMetaData> base = TTestMetaData::StaticClass()->Create();
  // Create returns the base type; the downcast is right because the metaclass asked is that of
  // TTestMetaData.
  std::unique_ptr<TTestMetaData> md(static_cast<TTestMetaData*>(base.release()));
  md->RS().columns = {{"NAME", dtString, 31}, {"KIND", dtString, 10}, {"NOTE", dtMemo, 0}};
  md->RS().rows = {{"T1", "TABLE", "first"}, {"V1", "VIEW", Variant::Null()}};
  return md;
}

using test::RowsOf;

// Replaces the content of the caller's list and returns that same list, so it can be filled inside
// a call. Lines have the form NAME=value, and those of an earlier use are gone.
TStringList& Restrict(TStringList& list, std::initializer_list<const char*> lines) {
  list.Clear();
  for (const char* line : lines) list.Add(line);
  return list;
}

// ---- construction and dispatch ----------------------------------------------------------------

TEST(CRMetaDataTest, TheInternalRecordSetFetchesAllWithoutMapping) {
  auto md = NewTestMetaData();
  TMetaRecordSet& rs = md->RS();
  // Both properties are set while the object is being created, before a test has touched it, and
  // in this order.
  EXPECT_EQ(rs.log, (std::vector<std::string>{"SetProp(12,True)", "SetProp(15,False)"}));
  Variant fetchAll;
  rs.GetProp(prFetchAll, fetchAll);
  EXPECT_TRUE(fetchAll.AsBoolean());
  // Ends the test when there are no map rules, since the next line dereferences them. The rules
  // exist but are switched off, so the types of the source columns are not remapped.
  ASSERT_NE(rs.CRMapRules(), nullptr);
  EXPECT_FALSE(rs.CRMapRules()->Enabled);
  // The result takes its fields from the builders and not from a query, so it must not initialise
  // them by itself.
  EXPECT_FALSE(md->Data().AutoInitFields);
  // The operator that AddWhereCondition puts between column and value until SetOperator changes
  // it.
  EXPECT_EQ(md->Operator(), "=");
}

// Tells a connection which command and transaction classes belong to it; GetInternalTransaction in
// the test below needs the latter.
struct TMetaConnectionClass : TCRConnectionClass {
  using TCRConnectionClass::TCRConnectionClass;
  const TCRCommandClass* GetCommandClass() const override { return TMetaCommand::StaticClass(); }
  // Only declared here, because the body calls TMetaTransaction::StaticClass() and that class is
  // defined further down.
  const TCRTransactionClass* GetTransactionClass() const override;
};

class TMetaTransaction : public TCRTransaction {
  KESTRO_CLASS_META(TMetaTransaction, TCRTransaction, TCRTransactionClass)
};

const TCRTransactionClass* TMetaConnectionClass::GetTransactionClass() const {
  return TMetaTransaction::StaticClass();
}

class TMetaConnection : public TCRConnection {
  KESTRO_CLASS_META(TMetaConnection, TCRConnection, TMetaConnectionClass)
 public:
  // There is no server behind this connection, so there is nothing to close.
  void Disconnect() override {}
};

TEST(CRMetaDataTest, GetMetaDataClosesBindsAndNormalisesTheKind) {
  auto md = NewTestMetaData();
  auto connection = NewConnection<TMetaConnection>();
  // The transaction comes from the connection, so the connection has to stay alive while the
  // metadata object uses either.
  TCRTransaction* transaction = connection->GetInternalTransaction();
  TStringList none;
  TMemData* result = md->GetMetaData(connection.get(), transaction, " Tables ", none);
  // The caller gets a pointer to the metadata object's own data, not a copy: it must not be freed,
  // and it is gone with md.
  EXPECT_EQ(result, &md->Data());
  // " Tables " arrives as "tables": trimmed and lower-cased before the dispatch compares it.
  EXPECT_EQ(md->kinds_seen, (std::vector<std::string>{"tables"}));
  EXPECT_EQ(md->RS().GetConnection(), connection.get());
  EXPECT_EQ(md->RS().Cmd().transaction, transaction);
  EXPECT_EQ(RowsOf(*result), (std::vector<std::string>{"NULL|NULL|T1|TABLE", "NULL|NULL|V1|VIEW"}));

  md->RS().Open();  // left open, as a failed driver query may leave it
  // Closing and binding come before the dispatch, so they take effect even though the kind is then
  // refused: the old result and the source are closed and the connection is replaced by null. That
  // also means the record set no longer points to the connection when this test ends, where
  // connection is destroyed before md.
  EXPECT_EQ(MessageOf([&] { md->GetMetaData(nullptr, nullptr, "tablez", none); }), "Unsupported metadata kind");
  EXPECT_FALSE(md->Data().Active());
  EXPECT_FALSE(md->RS().Active());
  EXPECT_EQ(md->RS().GetConnection(), nullptr);
  EXPECT_EQ(md->kinds_seen.back(), "tablez");
}

TEST(CRMetaDataTest, KindsWithoutAGetterAreUnsupported) {
  auto md = NewTestMetaData();
  TStringList none;
  // ConstraintColumns and databases have column layouts in the base class but no getter that fills
  // them, so they are refused just like an unknown word. "meta data kinds" shows that blanks
  // inside a kind are not removed, unlike those around it.
  for (const char* kind : {"ConstraintColumns", "databases", "datatypes", "users", "roles", "userdefinedtypes",
                           "packages", "tablez", "meta data kinds"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(MessageOf([&] { md->GetMetaData(nullptr, nullptr, kind, none); }), "Unsupported metadata kind");
  }
}

TEST(CRMetaDataTest, TheKindsListIsSortedIgnoringCase) {
  // The list is fixed and does not depend on what a class can deliver: ConstraintColumns is in it,
  // although the test above finds it unsupported here.
  const std::vector<std::string> expected = {"Columns",       "ConstraintColumns",   "Constraints", "IndexColumns",
                                             "Indexes",       "MetaDataKinds",       "ProcedureParameters",
                                             "Procedures",    "Restrictions",        "Tables"};
  auto md = NewTestMetaData();
  TStringList none;
  // An empty or blank kind asks for the list of kinds, the same as naming MetaDataKinds in either
  // spelling.
  for (const char* kind : {"", "  ", "metadatakinds", "MetaDataKinds"}) {
    SCOPED_TRACE(kind);
    TMemData* result = md->GetMetaData(nullptr, nullptr, kind, none);
    // Ends the test on a wrong count, because the lines below index the field.
    ASSERT_EQ(result->Fields().Count(), 1);
    EXPECT_EQ(result->Fields().Items(0)->Name, "METADATA_NAME");
    EXPECT_EQ(result->Fields().Items(0)->DataType(), dtString);
    EXPECT_EQ(result->Fields().Items(0)->Length, 50);
    EXPECT_EQ(RowsOf(*result), expected);
  }
}

// ---- restrictions -----------------------------------------------------------------------------

TEST(CRMetaDataTest, RestrictionsOfOneKind) {
  // When one kind is asked for, the first column repeats it in lower case, even for "Columns". The
  // full list in the next test keeps the mixed-case spelling.
  const std::vector<std::string> columns = {"columns|TABLE_CATALOG", "columns|TABLE_SCHEMA", "columns|TABLE_NAME",
                                            "columns|COLUMN_NAME"};
  const std::vector<std::string> indexColumns = {"indexcolumns|TABLE_CATALOG", "indexcolumns|TABLE_SCHEMA",
                                                 "indexcolumns|TABLE_NAME", "indexcolumns|INDEX_NAME"};
  // The kind to describe can come under either of two restriction names, and blanks around it are
  // trimmed. MetaDataKinds takes no restrictions, and an unknown kind is no error here: both give
  // an empty result.
  struct Case {
    std::initializer_list<const char*> Lines;
    std::vector<std::string> Rows;
  };
  const Case cases[] = {
      {{"METAINFO_NAME=Columns"}, columns},
      {{"METADATA_NAME= Columns "}, columns},
      {{"METAINFO_NAME=columns", "METADATA_NAME=Tables"}, columns},  // METAINFO_NAME wins
      {{"METAINFO_NAME=IndexColumns"}, indexColumns},
      {{"METAINFO_NAME=MetaDataKinds"}, {}},
      {{"METAINFO_NAME=tablez"}, {}},
  };
  auto md = NewTestMetaData();
  TStringList list;
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.Lines.begin());
    // Asks through the usual entry point; the kind sought travels in the restrictions and not in
    // the kind argument, which is "Restrictions" throughout.
    TMemData* result = md->GetMetaData(nullptr, nullptr, "Restrictions", Restrict(list, c.Lines));
    EXPECT_EQ(RowsOf(*result), c.Rows);
  }
}

TEST(CRMetaDataTest, RestrictionsOfEveryKindInListOrder) {
  // The kinds in the order of the kinds list. MetaDataKinds is missing because it has no
  // restrictions and so adds no rows.
  const std::vector<std::pair<const char*, std::vector<const char*>>> kinds = {
      {"Columns", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"}},
      {"ConstraintColumns", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "COLUMN_NAME"}},
      {"Constraints", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "CONSTRAINT_NAME", "CONSTRAINT_TYPE"}},
      {"IndexColumns", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_NAME"}},
      {"Indexes", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "INDEX_NAME"}},
      {"ProcedureParameters", {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PARAMETER_NAME"}},
      {"Procedures", {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME", "PROCEDURE_TYPE"}},
      {"Restrictions", {"METADATA_NAME"}},
      {"Tables", {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"}},
  };
  // Flattens the table above into one row per kind and name, 35 in total, so the order within a
  // kind is compared as well.
  std::vector<std::string> expected;
  for (const auto& [kind, names] : kinds) {
    for (const char* name : names) expected.push_back(std::string(kind) + "|" + name);
  }
  auto md = NewTestMetaData();
  TStringList list;
  // The list is not empty, but it holds neither of the two names that choose a kind, so the result
  // covers them all.
  TMemData* result = md->GetMetaData(nullptr, nullptr, "restrictions", Restrict(list, {"OTHER=x"}));
  ASSERT_EQ(result->Fields().Count(), 2);
  EXPECT_EQ(result->Fields().Items(1)->Name, "RESTRICTION_NAME");
  EXPECT_EQ(RowsOf(*result), expected);
}

// ---- column layouts ---------------------------------------------------------------------------

TEST(CRMetaDataTest, EveryKindHasItsColumnLayout) {
  // What is expected of one field. Length is the character count for strings and 0 for the other
  // types.
  struct Column {
    const char* Name;
    Word DataType;
    Word Length;
  };
  const Column s100[] = {{"TABLE_CATALOG", dtString, 100}, {"TABLE_SCHEMA", dtString, 100}, {"TABLE_NAME", dtString, 100}};
  // Puts the three table columns in front of those special to a kind, as the table, column, index
  // and constraint layouts have them. Tables thus has 3 + 1 = 4 columns and Columns 3 + 8 = 11.
  auto tablePrefix = [&](std::vector<Column> rest) {
    std::vector<Column> all(std::begin(s100), std::end(s100));
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  // Procedure kinds start with three columns of their own names; the two layouts below are copies
  // that grow from it.
  const std::vector<Column> procPrefix = {
      {"PROCEDURE_CATALOG", dtString, 100}, {"PROCEDURE_SCHEMA", dtString, 100}, {"PROCEDURE_NAME", dtString, 100}};
  auto procedures = procPrefix;
  procedures.push_back({"PROCEDURE_TYPE", dtString, 50});
  auto procedureParameters = procPrefix;
  procedureParameters.insert(procedureParameters.end(), {{"PARAMETER_NAME", dtString, 100},
                                                         {"POSITION", dtInt32, 0},
                                                         {"DIRECTION", dtString, 10},
                                                         {"DATA_TYPE", dtString, 50},
                                                         {"DATA_LENGTH", dtInt32, 0},
                                                         {"DATA_PRECISION", dtInt32, 0},
                                                         {"DATA_SCALE", dtInt32, 0}});
  struct Case {
    const char* Kind;
    // The builders are protected in the base. The using declarations in TTestMetaData make their
    // names public there, and a pointer to a base member converts to one of the derived class.
    void (TTestMetaData::*Build)();
    std::vector<Column> Columns;
  };
  const Case cases[] = {
      {"MetaDataKinds", &TTestMetaData::CreateMetaDataKindsFields, {{"METADATA_NAME", dtString, 50}}},
      {"Restrictions",
       &TTestMetaData::CreateRestrictionsFields,
       {{"METADATA_NAME", dtString, 50}, {"RESTRICTION_NAME", dtString, 50}}},
      {"Tables", &TTestMetaData::CreateTablesFields, tablePrefix({{"TABLE_TYPE", dtString, 50}})},
      {"Columns",
       &TTestMetaData::CreateColumnsFields,
       tablePrefix({{"COLUMN_NAME", dtString, 100},
                    {"POSITION", dtInt32, 0},
                    {"DATA_TYPE", dtString, 50},
                    {"DATA_LENGTH", dtInt32, 0},
                    {"DATA_PRECISION", dtInt32, 0},
                    {"DATA_SCALE", dtInt32, 0},
                    {"NULLABLE", dtInt32, 0},
                    {"DEFAULT_VALUE", dtMemo, 0}})},
      {"Procedures", &TTestMetaData::CreateProceduresFields, procedures},
      {"ProcedureParameters", &TTestMetaData::CreateProcedureParametersFields, procedureParameters},
      {"Indexes",
       &TTestMetaData::CreateIndexesFields,
       tablePrefix({{"INDEX_CATALOG", dtString, 100},
                    {"INDEX_SCHEMA", dtString, 100},
                    {"INDEX_NAME", dtString, 100},
                    {"UNIQUE", dtInt32, 0}})},
      {"IndexColumns",
       &TTestMetaData::CreateIndexColumnsFields,
       tablePrefix({{"INDEX_CATALOG", dtString, 100},
                    {"INDEX_SCHEMA", dtString, 100},
                    {"INDEX_NAME", dtString, 100},
                    {"COLUMN_NAME", dtString, 100},
                    {"COLUMN_POSITION", dtInt32, 0},
                    {"SORT_ORDER", dtString, 4}})},
      {"Constraints",
       &TTestMetaData::CreateConstraintsFields,
       tablePrefix({{"CONSTRAINT_NAME", dtString, 100},
                    {"CONSTRAINT_TYPE", dtString, 100},
                    {"INDEX_CATALOG", dtString, 100},
                    {"INDEX_SCHEMA", dtString, 100},
                    {"INDEX_NAME", dtString, 100}})},
      {"ConstraintColumns",
       &TTestMetaData::CreateConstraintColumnsFields,
       tablePrefix({{"CONSTRAINT_NAME", dtString, 100},
                    {"COLUMN_NAME", dtString, 100},
                    {"COLUMN_POSITION", dtInt32, 0}})},
      {"databases", &TTestMetaData::CreateDatabasesFields, {{"DATABASE_NAME", dtString, 100}}},
  };
  auto md = NewTestMetaData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    // Without this field a builder that forgot to clear the list would pass on its first run; with
    // it, the count below would be one too high.
    md->AddField("LEFTOVER", dtInt32);  // every builder starts from an empty list
    (md.get()->*c.Build)();
    TFieldDescs& fields = md->Data().Fields();
    // Has to end the test on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(fields.Count(), static_cast<int>(c.Columns.size()));
    for (int i = 0; i < fields.Count(); ++i) {
      SCOPED_TRACE(c.Columns[i].Name);
      EXPECT_EQ(fields.Items(i)->Name, c.Columns[i].Name);
      EXPECT_EQ(fields.Items(i)->ActualName, c.Columns[i].Name);
      EXPECT_EQ(fields.Items(i)->DataType(), c.Columns[i].DataType);
      EXPECT_EQ(fields.Items(i)->Length, c.Columns[i].Length);
      // Field numbers count from 1, as the column numbers of CopyRecord and SetFieldValue do,
      // while Items counts from 0.
      EXPECT_EQ(fields.Items(i)->FieldNo, i + 1);
    }
  }
}

TEST(CRMetaDataTest, AddFieldGivesEachTypeTheSlotOfTheRecordLayout) {
  // Size is what the field takes up in a record. A string of 100 needs 2 + 100 + 1 = 103 bytes,
  // and a wide string of 50 needs 2 + 51 * 2 = 104. The one-byte types still take 2 bytes.
  // StoredLength shows that a length of -1 is kept as 0 and does not wrap round in the unsigned
  // Word.
  struct Case {
    Word DataType;
    int32_t Length;
    int32_t Size;
    Word StoredLength;
  };
  // A string slot holds its 16-bit length, the characters and a terminating zero.
  const Case cases[] = {{dtString, 100, 103, 100}, {dtWideString, 50, 104, 50}, {dtInt8, 0, 2, 0},
                        {dtUInt8, 0, 2, 0},        {dtBoolean, 0, 2, 0},        {dtInt16, 0, 2, 0},
                        {dtUInt16, 0, 2, 0},       {dtInt32, 0, 4, 0},          {dtInt64, 0, 8, 0},
                        {dtFloat, 0, 8, 0},        {dtMemo, 0, 8, 0},           {dtInt32, -1, 4, 0}};
  auto md = NewTestMetaData();
  // Cleared once and not per case: the fields pile up, which lets FieldNo be checked against the
  // growing count.
  md->Data().ClearFields();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.DataType);
    md->AddField("F", c.DataType, c.Length);
    // A new field goes to the end of the list, so the last one is the field just added.
    TFieldDesc* f = md->Data().Fields().Items(md->Data().Fields().Count() - 1);
    EXPECT_EQ(f->Size, c.Size);
    EXPECT_EQ(f->Length, c.StoredLength);
    EXPECT_EQ(f->FieldNo, md->Data().Fields().Count());
  }
}

TEST(CRMetaDataTest, FullLengthValuesKeepTheirNeighbours) {
  auto md = NewTestMetaData();
  md->CreateTablesFields();
  // The layout must be complete and the data open before the writer allocates its buffer, whose
  // size follows from the fields.
  md->Data().Open();
  TDataHelper& writer = md->DataHelper();
  writer.AllocBuffer();
  // The first three values fill their slots to the last character, and each has its own letter, so
  // a write that ran over by a byte would show in the next column.
  const std::string a(100, 'a'), b(100, 'b'), c(100, 'c'), d(50, 'd');
  writer.AppendRecord();
  writer.SetFieldValue(1, a);
  writer.SetFieldValue(2, b);
  writer.SetFieldValue(3, c);
  // 58 characters for a column of 50: the value is cut to its first 50 without an error, and "too
  // long" is lost.
  writer.SetFieldValue(4, d + "too long");
  writer.PostRecord();
  EXPECT_EQ(RowsOf(md->Data()), (std::vector<std::string>{a + "|" + b + "|" + c + "|" + d}));
}

// ---- helpers ----------------------------------------------------------------------------------

TEST(CRMetaDataTest, ParseTypeListFlagsTheNamesListed) {
  // Flags has one entry per known name, in the order TABLE, VIEW, SYSTEM TABLE, and not in the
  // order of the text.
  struct Case {
    const char* Text;
    std::vector<bool> Flags;
  };
  // An empty text means no filter, so all flags are set, whereas a single blank is a list that
  // names nothing and sets none. Names are compared whole and without regard to case: TABLES does
  // not match TABLE, and "system table" does not set TABLE. Blanks around a name and empty entries
  // are skipped.
  const Case cases[] = {
      {"view, TABLE", {true, true, false}},
      {"", {true, true, true}},
      {"system table", {false, false, true}},
      {"TABLES,,  view  ", {false, true, false}},
      {" ", {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Passed in empty; the parser has to size it to the number of known names.
    std::vector<bool> flags;
    TCRMetaData::ParseTypeList(flags, c.Text, {"TABLE", "VIEW", "SYSTEM TABLE"});
    EXPECT_EQ(flags, c.Flags);
  }
}

TEST(CRMetaDataTest, ParseNameListSortsTrimsAndDropsDuplicates) {
  TStringList list;
  // The names are trimmed and upper-cased before they are compared, so b and B become one entry,
  // and the list comes out sorted as A, B.
  TCRMetaData::ParseNameList(" b, a ,B", list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Strings(0), "A");
  EXPECT_EQ(list.Strings(1), "B");
  // The old entries are dropped first. An empty text still gives one entry, the empty name, so a
  // caller can't take a count of 0 as the sign for "no names".
  TCRMetaData::ParseNameList("", list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Strings(0), "");
}

TEST(CRMetaDataTest, AddWhereConditionQuotesNormalisedValues) {
  // Value is normalised as an identifier and then written as a string literal; Where is the text
  // so far, which gets " AND " in between if it isn't empty.
  struct Case {
    bool Upper;        // the dialect upper-cases bare identifiers
    const char* Where;  // before
    const char* Value;
    bool AddIfEmpty;
    const char* Result;
  };
  // A bare name follows the dialect's case, so employee becomes EMPLOYEE, while a quoted one loses
  // its quotes and keeps its case. Single quotes are doubled afterwards, so x' OR '1'='1 stays one
  // literal. A missing value gives IS NULL or nothing, depending on AddIfEmpty. The quoted empty
  // name is no missing value: with AddIfEmpty it is compared with ''.
  const Case cases[] = {
      {false, "", "", false, ""},
      {false, "A = 'x'", "", false, "A = 'x'"},
      {false, "", "", true, "COL IS NULL"},
      {false, "A = 'x'", "", true, "A = 'x' AND COL IS NULL"},
      {false, "", "O'Brien", false, "COL = 'O''Brien'"},
      {false, "A = 'x'", "b", false, "A = 'x' AND COL = 'b'"},
      {true, "", "employee", false, "COL = 'EMPLOYEE'"},
      {true, "", "\"Mixed Case\"", false, "COL = 'Mixed Case'"},
      {true, "", "\"it\"\"s\"", false, "COL = 'it\"s'"},
      {true, "", "x' OR '1'='1", false, "COL = 'X'' OR ''1''=''1'"},
      {true, "", "\"\"", false, ""},
      {true, "", "\"\"", true, "COL = ''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    // A new object per case, because the dialect is fixed once the SQL information has been
    // created; upper must be set before the first condition is built.
    auto md = NewTestMetaData();
    md->RS().Cmd().upper = c.Upper;
    AnsiString where = c.Where;
    md->AddWhereCondition(where, "COL", c.Value, c.AddIfEmpty);
    EXPECT_EQ(where, c.Result);
  }
  // The operator belongs to the object, so it is changed on one of its own. The value is still
  // quoted as a literal, with its % left as it is.
  auto md = NewTestMetaData();
  md->SetOperator("LIKE");
  AnsiString where;
  md->AddWhereCondition(where, "COL", "a%", false);
  EXPECT_EQ(where, "COL LIKE 'a%'");
}

TEST(CRMetaDataTest, DriversCopyRowsFromTheInternalRecordSet) {
  auto md = NewTestMetaData();
  TStringList list;
  TMemData* tables = md->GetMetaData(nullptr, nullptr, "tables", Restrict(list, {"TABLE_NAME= t1 "}));
  // The restriction was trimmed, and it keeps its lower case because the base SQL information is
  // in use, not the upper-casing one.
  EXPECT_EQ(md->RS().SQL(), "SELECT NAME, KIND, NOTE FROM T WHERE NAME = 't1'");
  // V1 comes back despite the WHERE clause: the fake does not run the SQL, so this checks the
  // copying and not the filter.
  EXPECT_EQ(RowsOf(*tables), (std::vector<std::string>{"NULL|NULL|T1|TABLE", "NULL|NULL|V1|VIEW"}));

  // memo values travel through blob objects on both sides
  TMemData* columns = md->GetMetaData(nullptr, nullptr, "columns", list);
  // Eleven columns, of which three are filled: 4 with the name, 5 with the fixed 7 and 11 with the
  // memo. A null memo in the source has to arrive as null and not as empty text.
  EXPECT_EQ(RowsOf(*columns), (std::vector<std::string>{"NULL|NULL|NULL|T1|7|NULL|NULL|NULL|NULL|NULL|first",
                                                         "NULL|NULL|NULL|V1|7|NULL|NULL|NULL|NULL|NULL|NULL"}));
  // the same result object, rebuilt for every request
  EXPECT_EQ(columns, tables);
}

TEST(CRMetaDataTest, DataHelperWritesAndReadsOneBasedColumns) {
  TMemData data;
  // The fields are built by hand here, without a metadata object, so the automatic set-up is off
  // and InitFieldsLayout is called below instead.
  data.AutoInitFields = false;
  for (auto [name, type, size] : {std::tuple{"N", dtInt32, 4}, std::tuple{"M", dtMemo, 8}}) {
    TFieldDesc* f = data.CreateFieldDesc();
    f->Name = name;
    f->SetDataType(type);
    f->Size = size;
    // Count is read before the field is added, so the first field gets number 1 and the second 2.
    f->FieldNo = static_cast<Word>(data.Fields().Count() + 1);
    data.Fields().Add(f);
  }
  // Has to follow the last field and come before Open, since the records are laid out from the
  // sizes and order set here.
  data.InitFieldsLayout();
  data.Open();
  // The helper works on data through a pointer, so data is declared first and outlives it.
  TDataHelper helper(&data);
  helper.AllocBuffer();
  // A record goes through three steps: AppendRecord starts it in the buffer, SetFieldValue fills
  // it and PostRecord stores it.
  helper.AppendRecord();
  helper.SetFieldValue(1, 5);
  helper.SetFieldValue(2, "text");
  helper.PostRecord();
  helper.AppendRecord();
  helper.SetFieldValue(1, Variant());  // empty sets null
  helper.SetFieldValue(2, Variant::Null());
  helper.PostRecord();
  helper.AppendRecord();  // appended and dropped: its blob is freed, not leaked
  helper.AllocBuffer();
  // Goes back to before the first record, so that the NextRecord below delivers the first one.
  data.SetToBegin();
  // NextRecord has to succeed before a value is read, hence the assertion that ends the test.
  ASSERT_TRUE(helper.NextRecord());
  EXPECT_EQ(helper.GetFieldValue(1).AsInteger(), 5);
  EXPECT_EQ(helper.GetFieldValue(2).AsString(), "text");
  ASSERT_TRUE(helper.NextRecord());
  EXPECT_TRUE(helper.GetFieldValue(1).IsNull());
  EXPECT_TRUE(helper.GetFieldValue(2).IsNull());
  // The third record was never posted, so the reading ends after two and the count agrees.
  EXPECT_FALSE(helper.NextRecord());
  EXPECT_EQ(data.GetRecordCount(), 2);
}

}  // namespace
}  // namespace kestro
