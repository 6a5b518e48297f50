// The Firebird SQL generator over a fake record set: row-count, empty, table and value
// queries, refresh names, the insert with a sequence and RETURNING, and the row lock; the
// server answers come from the test generator, and one test asks a real embedded
// connection. The generated Firebird statements prepare in isql-fb.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../dataaccess/DASQLGeneratorFakes.h"
#include "FbLiveFixture.h"
#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "firebird/IBCSQLGenerator.h"

namespace kestro::test_sqlgen {

// A generator whose server questions the test answers.
class TTestIBCGenerator : public TCustomIBCSQLGenerator {
  KESTRO_CLASS_META(TTestIBCGenerator, TCustomIBCSQLGenerator, TSQLGeneratorClassFor<TTestIBCGenerator>)
 public:
  using TCustomIBCSQLGenerator::TCustomIBCSQLGenerator;
  // The default answers are Firebird 3.0 in dialect 3. Tests change these fields directly, and the
  // generator reads them through the overrides below.
  bool Firebird = true;
  int32_t Major = 3;
  int32_t Minor = 0;
  int32_t Dialect = 3;

 protected:
  bool ServerIsFirebird() const override { return Firebird; }
  int32_t ServerMajorVersion() const override { return Major; }
  int32_t ServerMinorVersion() const override { return Minor; }
  int32_t SQLDialect() const override { return Dialect; }
};

// An array value that knows whether it was changed.
class TModifiedArray : public TObject, public IIBCModifiedValue {
 public:
  // Set by the test; FieldModified is expected to report this flag for an array field.
  bool Modified = false;
  bool GetModified() const override { return Modified; }
};

class TArrayService : public TTestService {
  KESTRO_CLASS_META(TArrayService, TTestService, TSQLGeneratorServiceClass)
 public:
  // Gives the same object for whatever field is asked.
  TObject* GetFieldObject(TCRFieldDesc* field) override {
    (void)field;
    return array;
  }
  // Not owned: the test sets it to an object of its own, and it is null until then.
  TObject* array = nullptr;
};

// An update command that records the parsed kinds it is given.
class TKindCommand : public TGenCommand {
 public:
  // Property 1013 is recorded and goes no further; the rest reaches the base command as usual.
  bool SetProp(int32_t prop, const Variant& value) override {
    if (prop != 1013) return TGenCommand::SetProp(prop, value);
    kinds.push_back(value.AsInteger());
    return true;
  }
  // Kept in call order and not cleared between statements, so a test sees the values of all its
  // inserts in one list.
  std::vector<int32_t> kinds;
};

class TUpdateCommandService : public TTestService {
  KESTRO_CLASS_META(TUpdateCommandService, TTestService, TSQLGeneratorServiceClass)
 public:
  // The command is a member of the service, so the pointer is good as long as the service lives.
  TCRCommand* GetUpdateCommand() override { return &command; }
  TKindCommand command;
};

namespace {

enum TServer { fb3, fb15, fb1, other };

// Sets all three answers together, so nothing remains from the server chosen before: fb15 is 1.5,
// fb1 is 1.0, and other keeps the numbers 1.0 but is not Firebird.
void SetServer(TTestIBCGenerator& gen, TServer server) {
  gen.Firebird = server != other;
  gen.Major = server == fb3 ? 3 : 1;
  gen.Minor = server == fb15 ? 5 : 0;
}

// The record set describes table T with key K, number A, text B and memo M. The generator reads
// values from two records, the old and the new one, which the tests alter to steer the statement.
class IBCSQLGenerator : public ::testing::Test {
 protected:
  void SetUp() override {
    rs = NewRecordSet<TGenRecordSet>();
    K = rs->AddField("K", dtInt32);
    A = rs->AddField("A", dtInt32);
    B = rs->AddField("B", dtString, 20);
    M = rs->AddField("M", dtMemo);
    // Runs once the four fields are known and before the records are made.
    rs->Layout();
    rs->AddTable("T");
    rs->SetUpdatingIndex(0);
    // All fields belong to T at first. LockForms later moves K to a second table.
    for (TCRFieldDesc* f : {K, A, B, M}) f->TableInfo = rs->TablesInfo()->Items(0);
    rs->keys = {K};
    rs->data = {K, A, B, M};
    oldRec = rs->NewRecord();
    newRec = rs->NewRecord();
    // A goes from 1 to 2, so it counts as modified. K is 7 in the old record and null in the new
    // one, which is the state of a key still to be generated. B and M are null in both.
    rs->PutFieldAsVariant(A, newRec, Variant(2));
    rs->PutFieldAsVariant(A, oldRec, Variant(1));
    rs->PutFieldAsVariant(K, oldRec, Variant(7));
    rs->SetSQL("SELECT K, A, B, M FROM T");
    gen = MakeGenerator<TTestIBCGenerator>();
  }

  // S is the service class the generator is created with and has to derive from TTestService, as
  // the cast below is not checked.
  template <class G, class S = TTestService>
  std::unique_ptr<G> MakeGenerator() {
    std::unique_ptr<TSQLGenerator> made = G::StaticClass()->Create(S::StaticClass());
    std::unique_ptr<G> result(static_cast<G*>(made.release()));
    result->SetRecordSet(rs.get());
    // svc follows the generator made last. After a test makes a second one, svc no longer belongs
    // to gen.
    svc = static_cast<TTestService*>(result->Service());
    svc->old_buf = oldRec;
    svc->new_buf = newRec;
    return result;
  }

  AnsiString RecCount(std::string_view sql, TServer server = fb3) {
    SetServer(*gen, server);
    svc->base_sql = AnsiString(sql);
    AnsiString out;
    // With true the base text is counted, with false the final one. The head builder must hold the
    // same text as the output, because GenerateSQL assembles the statement from the builders.
    gen->GenerateRecCountSQL(out, true);
    EXPECT_EQ(gen->HeaderSB().ToString(), out);
    return out;
  }

  AnsiString Empty(std::string_view sql, TServer server = fb3) {
    SetServer(*gen, server);
    // The text stays on the record set after the call.
    rs->SetSQL(sql);
    AnsiString out;
    gen->GenerateEmptySelect(out);
    return out;
  }

  AnsiString Generate(_TStatementType kind, bool modifiedOnly = false) {
    AnsiString sql;
    // params is filled anew by each call, so its count and items describe the latest statement
    // only.
    gen->GenerateSQL(sql, params, kind, modifiedOnly, -1);
    return sql;
  }

  std::unique_ptr<TGenRecordSet> rs;
  std::unique_ptr<TTestIBCGenerator> gen;
  TTestService* svc = nullptr;
  TCRFieldDesc* K = nullptr;
  TCRFieldDesc* A = nullptr;
  TCRFieldDesc* B = nullptr;
  TCRFieldDesc* M = nullptr;
  void* oldRec = nullptr;
  void* newRec = nullptr;
  TDAParamsInfo params;
};

TEST_F(IBCSQLGenerator, CreateMakesPostModeGenerator) {
  // Uses the generator class itself, not the test subclass, so its own server answers are in play.
  std::unique_ptr<TSQLGenerator> made =
      TCustomIBCSQLGenerator::StaticClass()->Create(TPythonSQLGeneratorService::StaticClass());
  auto* ibc = dynamic_cast<TCustomIBCSQLGenerator*>(made.get());
  ASSERT_NE(ibc, nullptr);
  EXPECT_EQ(ibc->GeneratorMode, _gmPost);
  EXPECT_TRUE(ibc->Service()->ClassNameIs("TPythonSQLGeneratorService"));
  // Without a connection the generator answers as for another server in dialect 1.
  ibc->SetRecordSet(rs.get());
  AnsiString sql;
  ibc->GenerateEmptySelect(sql);
  // ROWS 0 is the form for a server that is not Firebird.
  EXPECT_EQ(sql, "SELECT K, A, B, M FROM T ROWS 0");
  ibc->GenerateTableSQL(sql, " t1 ", "");
  // The name is trimmed and folded to upper case without quotes, which is the dialect 1 rule. With
  // no order fields the ORDER BY line stays empty, so two line ends follow.
  EXPECT_EQ(sql, "SELECT * FROM T1\r\r");
  // The cursor's service: the command's text is counted.
  static_cast<TPythonSQLGeneratorService*>(ibc->Service())->SetCursorCommand(rs->GetCommand());
  ibc->GenerateRecCountSQL(sql, true);
  EXPECT_EQ(sql, "SELECT COUNT(*) FROM T");
}

TEST_F(IBCSQLGenerator, RecCountForms) {
  struct TCase {
    const char* sql;
    TServer server;
    const char* expected;
  };
  const TCase cases[] = {
      // form A: the select list becomes 1 AS C, two blanks before FROM
      {"SELECT a, b FROM t WHERE x = 1", fb3, "SELECT COUNT(*) FROM (\rSELECT 1 AS C  FROM t WHERE x = 1\r) q"},
      {"SELECT*FROM t", fb3, "SELECT COUNT(*) FROM (\rSELECT 1 AS C FROM t\r) q"},
      {"WITH x AS (SELECT a FROM t ORDER BY a) SELECT a FROM x", fb3,
       "SELECT COUNT(*) FROM (\rWITH x AS (SELECT a FROM t ORDER BY a) SELECT 1 AS C  FROM x\r) q"},
      {"SELECT (SELECT MAX(b) FROM u) AS m FROM t", fb3, "SELECT COUNT(*) FROM (\rSELECT 1 AS C  FROM t\r) q"},
      // ";" and what follows stay after ") q"
      {"SELECT a FROM t WHERE x = 1; SELECT 2", fb3,
       "SELECT COUNT(*) FROM (\rSELECT 1 AS C  FROM t WHERE x = 1\r) q; SELECT 2"},
      // form B: the select list kept, the derived table's columns named
      {"SELECT a, COUNT(c) FROM t GROUP BY a", fb3,
       "SELECT COUNT(*) FROM (SELECT  a, COUNT(c) FROM t GROUP BY a) q (C1, C2)"},
      {"SELECT DISTINCT a FROM t", fb3, "SELECT COUNT(*) FROM (SELECT  DISTINCT a FROM t) q (C1)"},
      {"select distinct a, /* , */ 'x,y' from t", fb3,
       "select COUNT(*) FROM (SELECT  distinct a, /* , */ 'x,y' from t) q (C1, C2)"},
      {"SELECT FIRST 5 SKIP (2) a, b FROM t", fb3,
       "SELECT COUNT(*) FROM (SELECT  FIRST 5 SKIP (2) a, b FROM t) q (C1, C2)"},
      {"SELECT COUNT(*) FROM t", fb3, "SELECT COUNT(*) FROM (SELECT  COUNT(*) FROM t) q (C1)"},
      {"SELECT t.*, a FROM t UNION SELECT *, 1 FROM u;x", fb3,
       "SELECT COUNT(*) FROM (SELECT  t.*, a FROM t UNION SELECT *, 1 FROM u) q;x"},
      {"SELECT a FROM t PLAN (t ORDER ix) ORDER BY a", fb3,
       "SELECT COUNT(*) FROM (SELECT  a FROM t PLAN (t ORDER ix) ORDER BY a) q (C1)"},
      {"WITH x AS (SELECT a FROM t) SELECT a, a FROM x GROUP BY a", fb3,
       "WITH x AS (SELECT a FROM t) SELECT COUNT(*) FROM (SELECT  a, a FROM x GROUP BY a) q (C1, C2)"},
      // Firebird 1 and other servers: the select list replaced in place
      {"SELECT a FROM t WHERE x = 1", fb1, "SELECT COUNT(*) FROM t WHERE x = 1"},
      {"SELECT a, b FROM t", other, "SELECT COUNT(*) FROM t"},
      // no SELECT, or no FROM outside parentheses
      {"SELECT 1", fb3, ""},
      {"SELECT (SELECT a FROM t)", fb3, ""},
      {"UPDATE t SET a = 1", fb3, ""},
      {"", fb3, ""},
  };
  // An empty result means the statement could not be turned into a count.
  for (const TCase& c : cases) EXPECT_EQ(RecCount(c.sql, c.server), c.expected) << c.sql;
}

TEST_F(IBCSQLGenerator, RecCountDropsOrderByAndReadsChosenText) {
  // The order has no effect on the number of rows, so the clause is left out of the counted text.
  const AnsiString counted = RecCount("SELECT a FROM t WHERE x = 1 ORDER BY a DESC");
  EXPECT_EQ(counted.find("ORDER"), std::string::npos) << counted;
  // A search from the back limited to position 0 tests that the text starts this way.
  EXPECT_EQ(counted.rfind("SELECT COUNT(*) FROM (\rSELECT 1 AS C  FROM t WHERE x = 1", 0), 0u) << counted;
  // An ORDER BY alone does not keep the select list once it is removed.
  EXPECT_NE(RecCount("SELECT a, b FROM t ORDER BY 2").find("SELECT 1 AS C  FROM t"), std::string::npos);

  svc->base_sql = "SELECT a FROM base";
  svc->final_sql = "SELECT a FROM final";
  AnsiString out;
  // Both texts are set and false is passed, so finding "final" shows that the flag picks the text.
  gen->GenerateRecCountSQL(out, false);
  EXPECT_NE(out.find("FROM final"), std::string::npos) << out;
  // Through GenerateSQL the statement comes from the head builder.
  AnsiString assembled;
  // The base text is the one counted on this path.
  gen->GenerateSQL(assembled, params, _stRecCount, false, -1);
  EXPECT_EQ(assembled, "SELECT COUNT(*) FROM (\rSELECT 1 AS C  FROM base\r) q");
}

TEST_F(IBCSQLGenerator, EmptySelect) {
  struct TCase {
    const char* sql;
    TServer server;
    const char* expected;
  };
  // An existing FIRST value is replaced whether it is a number, a bracketed value or a parameter,
  // and on either server. Without one, Firebird gets FIRST 0 after the outer SELECT, and another
  // server gets ROWS 0 at the end. A FIRST inside a subquery is left alone.
  const TCase cases[] = {
      {"SELECT FIRST 10 a FROM t", fb3, "SELECT FIRST 0 a FROM t"},
      {"SELECT FIRST (5) a FROM t", fb3, "SELECT FIRST 0 a FROM t"},
      {"SELECT FIRST(5) SKIP 2 a FROM t", fb3, "SELECT FIRST 0 SKIP 2 a FROM t"},
      {"SELECT FIRST :n a FROM t", other, "SELECT FIRST 0 a FROM t"},
      {"SELECT a FROM t", fb3, "SELECT FIRST 0 a FROM t"},
      {"select a from t", fb3, "select FIRST 0 a from t"},
      {"SELECT a FROM t", other, "SELECT a FROM t ROWS 0"},
      {"SELECT a, (SELECT FIRST 1 b FROM u) FROM t", fb3, "SELECT FIRST 0 a, (SELECT FIRST 1 b FROM u) FROM t"},
      {"WITH x AS (SELECT a FROM t) SELECT a FROM x", fb3, "WITH x AS (SELECT a FROM t) SELECT FIRST 0 a FROM x"},
      // unchanged: no SELECT, no FROM, a FIRST value cut off
      {"UPDATE t SET a = 1", fb3, "UPDATE t SET a = 1"},
      {"SELECT 1", fb3, "SELECT 1"},
      {"SELECT FIRST", fb3, "SELECT FIRST"},
      {"SELECT FIRST (5 a FROM t", fb3, "SELECT FIRST (5 a FROM t"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Empty(c.sql, c.server), c.expected) << c.sql;
  AnsiString viaBase;
  // The record set still holds the text of the last case, so the expected value is that row's
  // result. Adding a case at the end of the table changes what is expected here.
  gen->GenerateEmptyResultSQL(viaBase);
  EXPECT_EQ(viaBase, "SELECT FIRST (5 a FROM t");
}

TEST_F(IBCSQLGenerator, TableValuesAndDialectNames) {
  AnsiString sql;
  // Semicolons between the order fields become commas. The next call shows that a list without
  // them is copied as it is, blanks and DESC included.
  gen->GenerateTableSQL(sql, "T", "a;b");
  EXPECT_EQ(sql, "SELECT * FROM T\rORDER BY a,b\r");
  gen->GenerateTableSQL(sql, "T", " a, b DESC ");
  EXPECT_EQ(sql, "SELECT * FROM T\rORDER BY  a, b DESC \r");
  // A list of blanks counts as no list.
  gen->GenerateTableSQL(sql, "T", "  ");
  EXPECT_EQ(sql, "SELECT * FROM T\r\r");
  // RDB$DATABASE has exactly one row, so the expression is evaluated once.
  gen->GenerateSelectValues(sql, "GEN_ID(G, 1)");
  EXPECT_EQ(sql, "SELECT GEN_ID(G, 1) FROM RDB$DATABASE");

  gen->Dialect = 1;
  // Dialect 1 has no quoted identifiers: blanks, tabs and line ends around the name are cut, the
  // rest is folded to upper case, and an inner blank leads to no quotes.
  EXPECT_EQ(gen->DialectName("\t gen_t \r"), "GEN_T");
  EXPECT_EQ(gen->DialectName("my gen"), "MY GEN");
  gen->Dialect = 3;
  EXPECT_EQ(gen->DialectName("GEN_T"), "GEN_T");
  // In dialect 3 a name with a blank is valid only in quotes, so it is folded and then quoted. A
  // name that already has quotes keeps its case.
  EXPECT_EQ(gen->DialectName("my gen"), "\"MY GEN\"");
  EXPECT_EQ(gen->DialectName("\"my gen\""), "\"my gen\"");
  gen->Dialect = 1;
  // In dialect 1 the quotes do not protect the case.
  EXPECT_EQ(gen->DialectName("\"my gen\""), "\"MY GEN\"");
}

TEST_F(IBCSQLGenerator, RefreshNamesAndDecodeFieldIndex) {
  AnsiString alias;
  gen->GetParamPrefix(alias, "12");
  EXPECT_EQ(alias, "IBC$12");
  const AnsiString refresh = Generate(_stRefresh);
  // The number is the field's index in the record set: K is 0 and A is 1.
  EXPECT_NE(refresh.find("A AS IBC$1"), std::string::npos) << refresh;

  struct TCase {
    const char* name;
    int32_t index;
  };
  // Decoding reverses the prefix. The prefix is matched with its case and needs digits after it;
  // no digits, other characters or a number beyond the 32-bit range give -1.
  const TCase cases[] = {{"IBC$12", 12}, {"IBC$0", 0}, {"IBC$", -1}, {"IBC$x", -1},
                         {"_3", -1},     {"ibc$3", -1}, {"IBC$99999999999", -1}};
  for (const TCase& c : cases) EXPECT_EQ(TCustomIBCSQLGenerator::DecodeFieldIndex(c.name), c.index) << c.name;
}

TEST_F(IBCSQLGenerator, InsertWithSequenceAndReturning) {
  // With both key settings present and K null in the new record, the sequence expression takes the
  // place of the first marker, so K needs no input parameter.
  gen->KeyGeneratorField = K;
  gen->KeyGeneratorName = "GEN_T";
  EXPECT_EQ(Generate(_stInsert),
            "INSERT INTO T\r  (K, A, B, M)\rVALUES\r  (NEXT VALUE FOR GEN_T, ?, ?, ?)\rRETURNING \r  K");
  // Three markers give the inputs A, B and M, and the returned key adds one output at index 3. The
  // assertion guards that access.
  ASSERT_EQ(params.Count(), 4);
  TDAParamInfo* ret = params.Items(3);
  EXPECT_EQ(ret->FieldDesc, K);
  EXPECT_EQ(ret->ParamName, "RET_K");
  EXPECT_EQ(ret->ParamType, pdOutput);
  EXPECT_FALSE(ret->Old);
  ASSERT_EQ(ret->SB, &gen->FooterSB());
  // The positions refer to the footer builder, not to the whole statement. The start counts from 1
  // and the end lies one past the name, so for K the length is 1.
  EXPECT_EQ(gen->FooterSB().ToString().substr(ret->StartPosition - 1, ret->EndPosition - ret->StartPosition), "K");

  // Only the fields with values, every non-blob field returned.
  gen->ReturnAllFields = true;
  // B is null and so not inserted, yet it is returned, as the server may fill it. M is left out of
  // RETURNING because it is a blob.
  EXPECT_EQ(Generate(_stInsert, true),
            "INSERT INTO T\r  (K, A)\rVALUES\r  (NEXT VALUE FOR GEN_T, ?)\rRETURNING \r  K, A, B");
  // A key that has a value is bound; without GenKey the null fields are not returned.
  rs->PutFieldAsVariant(K, newRec, Variant(5));
  // In this mode B, being null, is no longer returned.
  gen->GeneratorMode = _gmInsert;
  EXPECT_EQ(Generate(_stInsert, true), "INSERT INTO T\r  (K, A)\rVALUES\r  (?, ?)\rRETURNING \r  K, A");
  // Two inputs and two outputs, for K and A each.
  EXPECT_EQ(params.Count(), 4);
}

TEST_F(IBCSQLGenerator, InsertSetsUpdateCommandKind) {
  // A separate generator whose service supplies an update command; the default fixture generator
  // is not used here.
  auto withCommand = MakeGenerator<TTestIBCGenerator, TUpdateCommandService>();
  TKindCommand& command = static_cast<TUpdateCommandService*>(withCommand->Service())->command;
  AnsiString sql;
  withCommand->GenerateSQL(sql, params, _stInsert, false, -1);
  // An insert without RETURNING sets the kind once, to 0.
  EXPECT_EQ(command.kinds, (std::vector<int32_t>{0}));
  withCommand->ReturnAllFields = true;
  withCommand->GenerateSQL(sql, params, _stInsert, false, -1);
  // The list is not cleared in between: the second insert adds 0 and then, because of RETURNING,
  // 2.
  EXPECT_EQ(command.kinds, (std::vector<int32_t>{0, 0, 2}));
}

TEST_F(IBCSQLGenerator, InsertFallsBackToBaseInsert) {
  // The base statement breaks its lines with a line feed and the Firebird form with a carriage
  // return, so the comparison also shows which of the two built the text.
  const char* base = "INSERT INTO T\n  (K, A, B, M)\nVALUES\n  (?, ?, ?, ?)";
  // Nothing asks for the Firebird form.
  EXPECT_EQ(Generate(_stInsert), base);
  // Firebird before 2, or another server.
  gen->ReturnAllFields = true;
  // Firebird 1.5 knows neither NEXT VALUE FOR nor RETURNING, so asking for all fields changes
  // nothing.
  SetServer(*gen, fb15);
  EXPECT_EQ(Generate(_stInsert), base);
  SetServer(*gen, other);
  EXPECT_EQ(Generate(_stInsert), base);
  // Only modified fields, none with a value: every field listed by the base.
  SetServer(*gen, fb3);
  // A was the one field with a new value, so after this the modified-only list would be empty.
  rs->SetNull(A, newRec, true);
  EXPECT_EQ(Generate(_stInsert, true), base);
  EXPECT_EQ(params.Count(), 4);
  // No output parameters: the base form returns nothing.
  for (int i = 0; i < params.Count(); ++i) EXPECT_EQ(params.Items(i)->ParamType, pdInput);
}

TEST_F(IBCSQLGenerator, LockForms) {
  // The conditions compare old values. A null cannot be matched with "=", so B becomes IS NULL and
  // takes no parameter, and the blob M is left out.
  EXPECT_EQ(Generate(_stLock), "SELECT NULL FROM T\rWHERE\rK = ? AND A = ? AND B IS NULL\rFOR UPDATE WITH LOCK");
  gen->UseKeyFields = true;
  // The key alone now identifies the row.
  EXPECT_EQ(Generate(_stLock), "SELECT NULL FROM T\rWHERE\rK = ?\rFOR UPDATE WITH LOCK");
  // Version 1.5 is the lowest that still gets the WITH LOCK form.
  SetServer(*gen, fb15);
  EXPECT_EQ(Generate(_stLock), "SELECT NULL FROM T\rWHERE\rK = ?\rFOR UPDATE WITH LOCK");

  // Before 1.5 the row is locked by an update of its first data field.
  SetServer(*gen, fb1);
  gen->UseKeyFields = false;
  EXPECT_EQ(Generate(_stLock), "UPDATE T\rSET\r  K = ?\rWHERE\r  K = ? AND A = ? AND B IS NULL");
  // One parameter sets K from the new record and two compare K and A with the old one.
  ASSERT_EQ(params.Count(), 3);
  EXPECT_FALSE(params.Items(0)->Old);
  EXPECT_TRUE(params.Items(1)->Old);
  // With no data fields there is nothing to set, so no statement can be made. The cached table
  // data must be cleared and the updating table chosen again, or the earlier field lists would
  // still be used.
  rs->data = {};
  rs->ClearUpdatingTableCache();
  rs->SetUpdatingIndex(0);
  EXPECT_EQ(Generate(_stLock), "");

  // A key field of another table joins the conditions.
  SetServer(*gen, fb3);
  rs->data = {A};
  // This local name hides the server value of the same name for the rest of the test.
  TCRTableInfo* other = rs->AddTable("U");
  K->TableInfo = other;
  rs->ClearUpdatingTableCache();
  rs->SetUpdatingIndex(0);
  // A comes first as a field of T, and K follows although it now belongs to U.
  EXPECT_EQ(Generate(_stLock), "SELECT NULL FROM T\rWHERE\rA = ? AND K = ?\rFOR UPDATE WITH LOCK");
}

TEST_F(IBCSQLGenerator, NullAndModifiedTests) {
  // The second argument chooses the record: true for the old one, false for the new one. K shows
  // the difference, with 7 in the old record and null in the new one.
  EXPECT_FALSE(gen->FieldIsNull(A, false));
  EXPECT_TRUE(gen->FieldIsNull(B, false));
  EXPECT_FALSE(gen->FieldIsNull(K, true));
  EXPECT_TRUE(gen->FieldIsNull(K, false));
  // The buffers are asked at every call.
  const int calls = svc->new_calls;
  gen->FieldIsNull(A, false);
  // Exactly one request per call, so a value changed between two calls is seen.
  EXPECT_EQ(svc->new_calls, calls + 1);
  EXPECT_TRUE(gen->FieldModified(A));
  EXPECT_FALSE(gen->FieldModified(B));

  // An array field answers with its value's flag.
  std::unique_ptr<TTestIBCGenerator> arrays = MakeGenerator<TTestIBCGenerator, TArrayService>();
  TModifiedArray value;
  static_cast<TArrayService*>(arrays->Service())->array = &value;
  // This field is in no record, so the answer has to come from the object the service hands out
  // and not from comparing buffers.
  TCRFieldDesc arrayField(TGenRecordSet::StaticClass());
  arrayField.SetDataType(dtArray);
  EXPECT_FALSE(arrays->FieldModified(&arrayField));
  value.Modified = true;
  EXPECT_TRUE(arrays->FieldModified(&arrayField));
}

// ---- a real connection and isql-fb ---------------------------------------------------------------

using fbtest::WithLiterals;

class IBCSQLGeneratorFb : public fbtest::FirebirdTest {};

TEST_F(IBCSQLGeneratorFb, GeneratedStatementsPrepareOnEmbeddedServer) {
  // Checked first, so a machine without the tool skips the test before a database is made.
  if (std::system("command -v isql-fb > /dev/null 2>&1") != 0) GTEST_SKIP() << "isql-fb is not installed";
  const fbtest::TDbTarget target = fbtest::EmbeddedTarget(CreateEmbeddedDb("gen.fdb"));
  // The tables match the fields set up below. The primary key has a fixed name because one of the
  // counted queries names its index in a PLAN.
  const std::string ddl = fbtest::Isql(target,
                                       "CREATE TABLE T (K INTEGER NOT NULL CONSTRAINT PK_T PRIMARY KEY, A INTEGER, "
                                       "B VARCHAR(20), M BLOB SUB_TYPE TEXT);\n"
                                       "CREATE TABLE U (K INTEGER, C INTEGER);\n"
                                       "CREATE SEQUENCE GEN_T;\nCOMMIT;\n");
  ASSERT_EQ(ddl.find("failed"), std::string::npos) << ddl;

  // Declared outside the block, since the texts are needed after the connection and generator are
  // gone.
  std::vector<std::string> statements;
  {
    auto connection = fbtest::NewTargetConnection(target);
    connection->Connect("");
    auto rs = NewRecordSet<TGenRecordSet>();
    TCRFieldDesc* K = rs->AddField("K", dtInt32);
    TCRFieldDesc* A = rs->AddField("A", dtInt32);
    TCRFieldDesc* B = rs->AddField("B", dtString, 20);
    TCRFieldDesc* M = rs->AddField("M", dtMemo);
    rs->Layout();
    rs->AddTable("T");
    rs->SetUpdatingIndex(0);
    rs->keys = {K};
    rs->data = {K, A, B, M};
    void* oldRec = rs->NewRecord();
    void* newRec = rs->NewRecord();
    rs->PutFieldAsVariant(A, newRec, Variant(2));
    rs->PutFieldAsVariant(K, oldRec, Variant(7));
    rs->PutFieldAsVariant(A, oldRec, Variant(1));
    rs->SetSQL("SELECT K, A, B FROM T WHERE A > 0 ORDER BY A");
    // Through this connection the generator learns server and version; no test answers are
    // involved here.
    rs->GetCommand()->SetConnection(connection.get());

    // The generator class is the real one, while the service is the fake that supplies the two
    // records.
    std::unique_ptr<TSQLGenerator> made = TCustomIBCSQLGenerator::StaticClass()->Create(TTestService::StaticClass());
    auto* gen = static_cast<TCustomIBCSQLGenerator*>(made.get());
    gen->SetRecordSet(rs.get());
    auto* svc = static_cast<TTestService*>(gen->Service());
    svc->old_buf = oldRec;
    svc->new_buf = newRec;
    gen->KeyGeneratorField = K;
    gen->KeyGeneratorName = "GEN_T";
    gen->ReturnAllFields = true;

    TDAParamsInfo params;
    AnsiString sql;
    gen->GenerateSQL(sql, params, _stInsert, false, -1);
    EXPECT_NE(sql.find("NEXT VALUE FOR GEN_T"), std::string::npos) << sql;
    EXPECT_NE(sql.find("RETURNING"), std::string::npos) << sql;
    // A script cannot bind values, so the statement goes through WithLiterals before it is kept.
    statements.push_back(WithLiterals(sql));
    gen->GenerateSQL(sql, params, _stLock, false, -1);
    EXPECT_NE(sql.find("FOR UPDATE WITH LOCK"), std::string::npos) << sql;
    statements.push_back(WithLiterals(sql));
    // The connection answers Firebird: FIRST 0 rather than ROWS 0.
    gen->GenerateEmptySelect(sql);
    EXPECT_EQ(sql, "SELECT FIRST 0 K, A, B FROM T WHERE A > 0 ORDER BY A");
    statements.push_back(sql);
    gen->GenerateTableSQL(sql, "T", "A;K");
    statements.push_back(sql);
    gen->GenerateSelectValues(sql, "NEXT VALUE FOR GEN_T");
    statements.push_back(sql);
    // These cover both count forms: a plain list that is replaced, and grouping, DISTINCT, FIRST,
    // UNION, star and PLAN queries whose list is kept.
    for (const char* query : {"SELECT K, A, B FROM T WHERE A > 0 ORDER BY A",
                              "SELECT A, COUNT(*), MAX(K) FROM T GROUP BY A",
                              "SELECT DISTINCT A, A FROM T",
                              "SELECT FIRST 2 SKIP 1 K FROM T",
                              "SELECT COUNT(*) FROM T",
                              "SELECT K FROM T UNION SELECT C FROM U",
                              "SELECT T.*, U.C FROM T JOIN U ON U.K = T.K",
                              "WITH X AS (SELECT K FROM T) SELECT K, K + 1 FROM X",
                              "SELECT K FROM T PLAN (T ORDER PK_T) ORDER BY K"}) {
      svc->base_sql = query;
      gen->GenerateRecCountSQL(sql, true);
      // The WITH query passes too, because without grouping its whole text goes inside the derived
      // table.
      EXPECT_EQ(sql.rfind("SELECT COUNT(*) FROM (", 0), 0u) << sql;
      statements.push_back(sql);
    }
    connection->Disconnect();
  }

  // In this mode isql prepares each statement and shows its plan but does not run it, so the
  // insert and the lock leave the tables as they are.
  std::string script = "SET PLANONLY ON;\n";
  for (const std::string& s : statements) script += s + ";\n";
  const std::string output = fbtest::Isql(target, script);
  EXPECT_EQ(output.find("failed"), std::string::npos) << output;
  size_t plans = 0;
  for (size_t at = output.find("PLAN"); at != std::string::npos; at = output.find("PLAN", at + 1)) ++plans;
  // Fourteen statements are collected, five single ones and nine counts, so at least 13 plans must
  // appear. The bound leaves room for one statement without a plan.
  EXPECT_GE(plans, statements.size() - 1) << output;
  // Prints the statements on any failure, since the isql output alone may not show which text was
  // refused.
  if (HasFailure()) {
    for (const std::string& s : statements) ADD_FAILURE() << s;
  }
}

}  // namespace
}  // namespace kestro::test_sqlgen
