// The generated statements are valid Firebird SQL: every statement the SQL generator writes
// over a fixture table, with its parameter markers replaced by literals, prepares in
// isql-fb under SET PLANONLY ON on an embedded Firebird database.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../dataaccess/DASQLGeneratorFakes.h"
#include "FbLiveFixture.h"
#include "FbTestEnv.h"

namespace kestro::test_sqlgen {
namespace {

using fbtest::WithLiterals;

// TSmartFetchInfo is constructed from a source. This one answers no generator, since the test
// calls the smart fetch methods on gen itself.
class TNullSourceForIsql : public TSmartFetchSource {
 public:
  std::unique_ptr<TObject> CreateSmartFetchSQLGenerator() override { return nullptr; }
};

class SQLGenIsql : public fbtest::FirebirdTest {
 protected:
  void SetUp() override {
    fbtest::FirebirdTest::SetUp();
    BuildRecordSet();
  }

  // Runs once from SetUp and again in the middle of the test. Assigning rs destroys the previous
  // record set, so a generator that was given its raw pointer must be released first, and the
  // field and record pointers below are all taken anew.
  void BuildRecordSet() {
    rs = NewRecordSet<TGenRecordSet>();
    A = rs->AddField("A", dtInt32);
    B = rs->AddField("B", dtString, 20);
    K = rs->AddField("K", dtInt32);
    // The space and the reserved word ORDER make this name valid only in double quotes, so a
    // statement that leaves it unquoted does not prepare.
    D = rs->AddField("ORDER DATE", dtInt32);
    rs->Layout();
    rs->AddTable("T");
    rs->keys = {K};
    rs->data = {A, B, D};
    oldRec = rs->NewRecord();
    newRec = rs->NewRecord();
    // Old and new values differ (1 against 2) in each of these fields, the key included. B is set
    // in newRec alone.
    for (TFieldDesc* f : {A, K, D}) {
      rs->PutFieldAsVariant(f, oldRec, Variant(1));
      rs->PutFieldAsVariant(f, newRec, Variant(2));
    }
    rs->PutFieldAsVariant(B, newRec, Variant("x"));
    rs->SetSQL("SELECT A, B, K, \"ORDER DATE\" FROM T WHERE A > 0 ORDER BY A");
  }

  std::unique_ptr<TDASQLGenerator> MakeGenerator() {
    std::unique_ptr<TSQLGenerator> made = TIBCAliasGenerator::StaticClass()->Create(TTestService::StaticClass());
    // The cast is unchecked: it relies on the class created above deriving from TDASQLGenerator.
    // release() passes the ownership on, so the object has one owner throughout.
    std::unique_ptr<TDASQLGenerator> gen(static_cast<TDASQLGenerator*>(made.release()));
    gen->SetRecordSet(rs.get());
    auto* svc = static_cast<TTestService*>(gen->Service());
    // The service gets the buffers and SQL texts that rs has at this moment, so SetSQL must come
    // before MakeGenerator.
    svc->old_buf = oldRec;
    svc->new_buf = newRec;
    svc->base_sql = rs->SQL();
    svc->final_sql = rs->GetCommand()->FinalSQL();
    return gen;
  }

  // Runs the statements in isql-fb after creating the fixture tables; answers its output.
  std::string RunIsql(const std::vector<std::string>& statements, int& rc) {
    const std::string db = EmbeddedDbPath("gen.fdb");
    const std::string script = (TempDir() / "gen.sql").string();
    std::ofstream out(script);
    // Dialect 3 makes double quotes delimit identifiers, which "ORDER DATE" needs. PLANONLY is
    // switched on last, because the tables must really be created while the statements under test
    // are only prepared.
    out << "SET SQL DIALECT 3;\n"
        << "CREATE DATABASE " << fbtest::SqlQuoted(db) << ";\n"
        << "CREATE TABLE T (A INTEGER, B VARCHAR(20), K INTEGER NOT NULL, \"ORDER DATE\" INTEGER);\n"
        << "CREATE TABLE U (K INTEGER, C INTEGER);\n"
        << "COMMIT;\n"
        << "SET PLANONLY ON;\n";
    for (const std::string& s : statements) out << s << ";\n";
    // Closing flushes the script to disk before isql-fb opens it.
    out.close();
    // popen reads only standard output, so 2>&1 is what brings the error messages into the text
    // the test searches.
    const std::string command = "isql-fb -q -i '" + script + "' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      rc = -1;
      return "popen failed";
    }
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    // pclose answers a wait status, not the bare exit code: on Linux an exit code of 1 arrives as
    // 256. Zero still means a normal exit with code 0.
    rc = pclose(pipe);
    return output;
  }

  std::unique_ptr<TGenRecordSet> rs;
  TCRFieldDesc* A = nullptr;
  TCRFieldDesc* B = nullptr;
  TCRFieldDesc* K = nullptr;
  TCRFieldDesc* D = nullptr;
  void* oldRec = nullptr;
  void* newRec = nullptr;
};

TEST_F(SQLGenIsql, GeneratedStatementsPrepare) {
  if (std::system("command -v isql-fb > /dev/null 2>&1") != 0) GTEST_SKIP() << "isql-fb is not installed";
  std::unique_ptr<TDASQLGenerator> gen = MakeGenerator();
  std::vector<std::string> statements;
  TDAParamsInfo params;
  AnsiString sql;
  for (_TStatementType kind : {_stInsert, _stUpdate, _stDelete, _stRefresh, _stRefreshQuick,
                               _stRefreshCheckDeleted, _stRecCount}) {
    gen->GenerateSQL(sql, params, kind, false, -1);
    // An empty text would reach isql-fb as a lone semicolon and prove nothing about this kind.
    ASSERT_FALSE(sql.empty()) << kind;
    statements.push_back(WithLiterals(sql));
  }
  // A null old key and index-named parameters.
  rs->SetNull(K, oldRec, true);
  // K stays null in oldRec for the UPDATE below as well, as both statements read the same buffer.
  gen->GenerateSQL(sql, params, _stDelete, false, 2);
  statements.push_back(WithLiterals(sql));
  gen->GenerateSQL(sql, params, _stUpdate, true, 0);
  statements.push_back(WithLiterals(sql));

  gen->GenerateTableSQL(sql, "T", "A, K");
  statements.push_back(sql);
  gen->GenerateEmptyTableSQL(sql, "T");
  statements.push_back(sql);
  // The FROM clause travels with the values because Firebird's SELECT has traditionally required
  // one; RDB$DATABASE always holds a single row.
  gen->GenerateSelectValues(sql, "1, 2 FROM RDB$DATABASE");
  statements.push_back(sql);
  gen->GenerateEmptyResultSQL(sql);
  statements.push_back(sql);

  // Smart fetch: the key-only statement and the data statement for two rows.
  gen->GenerateSmartFetchKeyOnlySQL(sql, {B});
  statements.push_back(sql);
  TNullSourceForIsql source;
  TSmartFetchInfo info(source);
  info.KeyFieldDescs = {K, A};
  // Prepares info from the final SQL and must precede GenerateSmartFetchDataByKeySQL, which takes
  // the same info.
  gen->PrepareSmartFetchDataByKeySQL(rs->GetCommand()->FinalSQL(), info);
  uint8_t* first = rs->NewItem(nullptr);
  uint8_t* second = rs->NewItem(first);
  rs->PutFieldAsVariant(K, ItemHeader::Data(first), Variant(1));
  rs->PutFieldAsVariant(A, ItemHeader::Data(first), Variant(1));
  // The keys are (1, 1) for the first row and K = 2 for the second, whose A stays as NewItem left
  // it.
  rs->PutFieldAsVariant(K, ItemHeader::Data(second), Variant(2));
  gen->GenerateSmartFetchDataByKeySQL(sql, info, params, first, 2);
  statements.push_back(WithLiterals(sql));

  // A full refresh over two tables, columns qualified by the table.
  gen.reset();
  BuildRecordSet();
  rs->AddTable("U", "u");
  // Item 0 is T, which BuildRecordSet adds before U is added here. Both tables have a column K, so
  // an unqualified K would be ambiguous in the join.
  TCRTableInfo* t = rs->TablesInfo()->Items(0);
  A->TableInfo = t;
  K->TableInfo = t;
  B->TableInfo = t;
  D->TableInfo = t;
  rs->SetSQL("SELECT T.A, T.K, u.C FROM T JOIN U u ON u.K = T.K WHERE u.C > 0");
  rs->SetProp(84, Variant(true));
  std::unique_ptr<TDASQLGenerator> full = MakeGenerator();
  full->GenerateSQL(sql, params, _stRefresh, false, -1);
  // Looks at the text before WithLiterals replaces the marker that the pattern contains.
  EXPECT_NE(sql.find("T.K = ?"), std::string::npos) << sql;
  statements.push_back(WithLiterals(sql));

  int rc = 0;
  const std::string output = RunIsql(statements, rc);
  EXPECT_EQ(rc, 0) << output;
  // Without its bail option isql goes on after a failed statement, so the output can report
  // several failures from one run.
  EXPECT_EQ(output.find("Statement failed"), std::string::npos) << output;
  // The selects were prepared: each shows its plan.
  size_t plans = 0;
  for (size_t at = output.find("PLAN"); at != std::string::npos; at = output.find("PLAN", at + 1)) ++plans;
  // A lower bound, with 16 statements in the list by now; the loop counts each "PLAN" in the
  // output, whichever statement it belongs to.
  EXPECT_GE(plans, 8u) << output;
  if (std::getenv("KESTRO_SHOW_SQL") != nullptr) {
    for (const std::string& s : statements) std::printf("%s;\n", s.c_str());
  }
  // Lists the statements only after a failure, so that isql's messages can be matched to their
  // SQL.
  if (HasFailure()) {
    for (const std::string& s : statements) ADD_FAILURE() << s;
  }
}

}  // namespace
}  // namespace kestro::test_sqlgen
