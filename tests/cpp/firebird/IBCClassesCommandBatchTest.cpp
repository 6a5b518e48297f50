// Batches of the Firebird command: the SQL type texts, the EXECUTE BLOCK text and the chunk
// sizes with crafted descriptors, the misuse errors, and on the embedded engine the chunked
// and row-by-row runs (client calls counted, results read back), the failure case and the
// reuse of the prepared block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FbLiveFixture.h"
#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "dataaccess/DAConsts.h"
#include "firebird/IBCClasses.h"
#include "firebird/IBCDataTypeMap.h"
#include "firebird/IBCError.h"
#include "typemap/CRDataTypeMap.h"

namespace kestro {
namespace {

using fbtest::EmbeddedTarget;
using fbtest::NewTargetConnection;
using fbtest::QueryInt64;
using fbtest::TDbTarget;
using fbtest::MessageOf;

// ---- SQL type texts -------------------------------------------------------------------------------

TEST(IBCClassesCommandBatchTextTest, SQLTypeTexts) {
  struct Case {
    Word dataType;
    int32_t length, precision, scale;
    int16_t sqlType, sqlSubType;
    const char* text;
  } cases[] = {
      {dtBytes, 16, 0, 0, 452, 1, "CHAR(16) CHARACTER SET OCTETS"},
      {dtBytes, 16, 0, 0, 448, 0, "VARCHAR(16)"},
      {dtVarBytes, 8, 0, 0, 448, 1, "VARCHAR(8) CHARACTER SET OCTETS"},
      {dtVarBytes, 0, 0, 0, 520, 0, "BLOB"},
      {dtExtVarBytes, 8, 0, 0, 520, 0, "VARCHAR(8) CHARACTER SET OCTETS"},
      {dtInt64, 8, 0, 0, 580, 0, "BIGINT"},
      {dtUInt32, 8, 0, 0, 580, 0, "BIGINT"},
      {dtInt32, 4, 0, 0, 496, 0, "INTEGER"},
      {dtUInt16, 4, 0, 0, 496, 0, "INTEGER"},
      {dtInt8, 2, 0, 0, 500, 0, "SMALLINT"},
      {dtInt16, 2, 0, 0, 500, 0, "SMALLINT"},
      {dtSingle, 4, 0, 0, 482, 0, "FLOAT"},
      {dtFloat, 8, 0, 0, 480, 0, "DOUBLE PRECISION"},
      {dtCurrency, 8, 0, 0, 580, 0, "DOUBLE PRECISION"},
      {dtBoolean, 1, 0, 0, 32764, 0, "BOOLEAN"},
      {dtFMTBCD, 16, 25, 4, 32752, 0, "NUMERIC(25,4)"},
      {dtFMTBCD, 16, 0, 4, 32752, 0, "INT128"},
      {dtBCD, 8, 18, 2, 580, 0, "NUMERIC(18,2)"},
      {dtFMTBCD, 16, 34, 0, 32762, 0, "DECFLOAT(34)"},
      {dtFloat, 8, 0, 0, 32760, 0, "DOUBLE PRECISION"},
      {dtString, 10, 0, 0, 448, 53, "VARCHAR(10)"},
      {dtFixedWideChar, 5, 0, 0, 452, 4, "VARCHAR(5)"},
      {dtUnknown, 4, 0, 0, 496, 0, "VARCHAR(4)"},
      {dtString, 30, 0, 0, 32754, 0, "TIMESTAMP WITH TIME ZONE"},
      {dtDate, 4, 0, 0, 570, 0, "DATE"},
      {dtTime, 4, 0, 0, 560, 0, "TIME"},
      {dtTime, 8, 0, 0, 32750, 0, "TIME WITH TIME ZONE"},
      {dtDateTime, 8, 0, 0, 510, 0, "TIMESTAMP"},
      {dtSQLTimeStamp, 12, 0, 0, 32748, 0, "TIMESTAMP WITH TIME ZONE"},
      {dtMemo, 8, 0, 0, 520, 1, "BLOB"},
      {dtWideMemo, 8, 0, 0, 520, 4, "BLOB"},
      {103, 12, 0, 0, 32748, 0, "TIMESTAMP WITH TIME ZONE"},
      {104, 8, 0, 0, 32756, 0, "TIME WITH TIME ZONE"},
      {105, 8, 0, 0, 496, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dataType) + " " + c.text);
    EXPECT_EQ(GetSQLTypeText(c.dataType, c.length, c.precision, c.scale, c.sqlType, c.sqlSubType), c.text);
  }
  for (Word dataType : {dtUInt8, dtUInt64, dtExtended, dtSQLTimeStampOffset, dtExtBytes, dtVariant, dtArray, dtGuid,
                        Word{101}, Word{106}}) {
    SCOPED_TRACE(dataType);
    EXPECT_EQ(MessageOf([&] { GetSQLTypeText(dataType, 4, 0, 0, 496, 0); }), "Unknown data type");
  }
}

TEST(IBCClassesCommandBatchTextTest, Int128DatabaseTypes) {
  struct Case {
    Word dbType;
    int32_t precision;
    bool int128;
  } cases[] = {
      {ibcInt128, 0, true},  {ibcInt128, 38, true},  {ibcDecimal, 20, true}, {ibcNumeric, 38, true},
      {ibcDecimal, 19, false}, {ibcNumeric, 18, false}, {ibcNumeric, 0, false}, {ibcBigint, 38, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dbType) + "/" + std::to_string(c.precision));
    EXPECT_EQ(IsInt128DBType(c.dbType, c.precision), c.int128);
  }
}

// ---- the EXECUTE BLOCK text ------------------------------------------------------------------------

struct TEntry {
  Word dataType;      // the parameter's
  int32_t precision;  // the parameter's
  int32_t scale;      // the parameter's
  int16_t sqlType;    // the input descriptor entry's
  uint16_t sqlLen;
  int16_t sqlSubType;
  int16_t sqlScale;
};

// A command over the text whose parameters and input entries are crafted (in order of the
// occurrences), as a prepared statement would have them described.
void Craft(TGDSCommand& command, const std::string& sql, const std::vector<TEntry>& entries) {
  command.SetSQL(sql);
  ASSERT_EQ(command.ParamsInfo().Count(), static_cast<int32_t>(entries.size()));
  command.AllocSQLDAs(static_cast<int32_t>(entries.size()), 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    const TEntry& e = entries[i];
    TParamDesc* param = command.ParamsInfo().Items(static_cast<int32_t>(i))->ParamRef;
    param->SetDataType(e.dataType);
    param->SetPrecision(e.precision);
    param->SetScale(e.scale);
    TSQLVARAccessor* var = command.InSQLDA()->Vars(static_cast<int>(i));
    var->SetSqlType(static_cast<int16_t>(e.sqlType + 1));
    var->SetSqlLen(e.sqlLen);
    var->SetSqlSubType(e.sqlSubType);
    var->SetSqlScale(e.sqlScale);
  }
}

const TEntry kInteger{dtInt32, 0, 0, 496, 4, 0, 0};
const TEntry kVarchar10{dtString, 0, 0, 448, 10, 53, 0};

TEST(IBCClassesCommandBatchTextTest, BlockTexts) {
  struct Case {
    const char* sql;
    std::vector<TEntry> entries;
    int32_t rows;
    const char* text;
  } cases[] = {
      {"INSERT INTO T (A, B) VALUES (:A, :B)", {kInteger, kVarchar10}, 2,
       "EXECUTE BLOCK (p0 INTEGER = ?,p1 VARCHAR(10) = ?,p2 INTEGER = ?,p3 VARCHAR(10) = ?) AS BEGIN "
       "INSERT INTO T (A, B) VALUES (:p0, :p1);INSERT INTO T (A, B) VALUES (:p2, :p3); END"},
      {"INSERT INTO T (A, B) VALUES (?, ?)", {kInteger, kVarchar10}, 1,
       "EXECUTE BLOCK (p0 INTEGER = ?,p1 VARCHAR(10) = ?) AS BEGIN INSERT INTO T (A, B) VALUES (:p0, :p1); END"},
      // A tail that holds ";" already gets none.
      {"  UPDATE T SET B = :B WHERE A = :A; ", {kVarchar10, kInteger}, 2,
       "EXECUTE BLOCK (p0 VARCHAR(10) = ?,p1 INTEGER = ?,p2 VARCHAR(10) = ?,p3 INTEGER = ?) AS BEGIN "
       "  UPDATE T SET B = :p0 WHERE A = :p1;   UPDATE T SET B = :p2 WHERE A = :p3;  END"},
      // One parameter used twice: a declaration per occurrence.
      {"DELETE FROM T WHERE A = :A OR B = :A", {kInteger, kInteger}, 2,
       "EXECUTE BLOCK (p0 INTEGER = ?,p1 INTEGER = ?,p2 INTEGER = ?,p3 INTEGER = ?) AS BEGIN "
       "DELETE FROM T WHERE A = :p0 OR B = :p1;DELETE FROM T WHERE A = :p2 OR B = :p3; END"},
      // No parameters: the trimmed statement once per row.
      {"\n DELETE FROM T \t", {}, 3, "EXECUTE BLOCK AS BEGIN DELETE FROM T;DELETE FROM T;DELETE FROM T; END"},
      {"DELETE FROM T;", {}, 2, "EXECUTE BLOCK AS BEGIN DELETE FROM T;DELETE FROM T; END"},
      // Decimals without a precision: 18 digits, the entry's scale; INT128 entries 38.
      {"INSERT INTO N VALUES (:X, :Y, :Z)",
       {{dtFMTBCD, 0, 0, 580, 8, 1, -4}, {dtBCD, 0, 0, 496, 4, 2, -2}, {dtFMTBCD, 0, 0, 32752, 16, 1, -3}}, 1,
       "EXECUTE BLOCK (p0 NUMERIC(18,4) = ?,p1 NUMERIC(18,2) = ?,p2 NUMERIC(38,3) = ?) AS BEGIN "
       "INSERT INTO N VALUES (:p0, :p1, :p2); END"},
      {"INSERT INTO N VALUES (:X, :Y)", {{dtFMTBCD, 12, 3, 580, 8, 1, -4}, {dtInt64, 0, 0, 32752, 16, 1, -3}}, 1,
       "EXECUTE BLOCK (p0 NUMERIC(12,3) = ?,p1 BIGINT = ?) AS BEGIN INSERT INTO N VALUES (:p0, :p1); END"},
      // Text and bytes for entries of other types are declared with the entry's type.
      {"INSERT INTO X VALUES (?, ?, ?, ?, ?, ?)",
       {{dtString, 0, 0, 496, 4, 0, 0}, {dtString, 0, 0, 496, 4, 0, -2}, {dtWideString, 0, 0, 570, 4, 0, 0},
        {dtString, 0, 0, 520, 8, 1, 0}, {dtBytes, 0, 0, 520, 8, 0, 0}, {dtUnknown, 0, 0, 580, 8, 0, 0}},
       1,
       "EXECUTE BLOCK (p0 INTEGER = ?,p1 NUMERIC(9,2) = ?,p2 DATE = ?,p3 BLOB SUB_TYPE 1 = ?,p4 BLOB = ?,"
       "p5 BIGINT = ?) AS BEGIN INSERT INTO X VALUES (:p0, :p1, :p2, :p3, :p4, :p5); END"},
      {"EXECUTE PROCEDURE P :X, :\"y z\"", {kInteger, {dtBytes, 0, 0, 452, 16, 1, 0}}, 2,
       "EXECUTE BLOCK (p0 INTEGER = ?,p1 CHAR(16) CHARACTER SET OCTETS = ?,p2 INTEGER = ?,"
       "p3 CHAR(16) CHARACTER SET OCTETS = ?) AS BEGIN EXECUTE PROCEDURE P :p0, :p1;EXECUTE PROCEDURE P :p2, :p3; END"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TGDSCommand command;
    Craft(command, c.sql, c.entries);
    EXPECT_EQ(command.BuildBatchSQL(c.rows), c.text);
  }
}

TEST(IBCClassesCommandBatchTextTest, TextLengthsInCharacters) {
  // The entry's length is in bytes; the declaration counts characters of its character set
  // when the entry is described in the connection's, and takes the entry's bytes when it is
  // described in another (the column's, on a connection without a character set), so that
  // the column checks the characters as for a single execution.
  fbtest::TGDSConnectionPtr connection = NewConnection<TGDSConnection>();
  TGDSCommand command;
  command.SetConnection(connection.get());
  Craft(command, "INSERT INTO T VALUES (:A, :B, :C)",
        {{dtString, 0, 0, 448, 40, 4, 0}, {dtWideString, 0, 0, 452, 20, 5, 0}, {dtString, 0, 0, 448, 12, 0, 0}});
  connection->SetCharsetID(4);
  EXPECT_EQ(command.BuildBatchSQL(1),
            "EXECUTE BLOCK (p0 VARCHAR(10) = ?,p1 VARCHAR(20) = ?,p2 VARCHAR(12) = ?) AS BEGIN "
            "INSERT INTO T VALUES (:p0, :p1, :p2); END");
  connection->SetCharsetID(5);
  EXPECT_EQ(command.BuildBatchSQL(1),
            "EXECUTE BLOCK (p0 VARCHAR(40) = ?,p1 VARCHAR(10) = ?,p2 VARCHAR(12) = ?) AS BEGIN "
            "INSERT INTO T VALUES (:p0, :p1, :p2); END");
  command.SetConnection(nullptr);
}

// ---- chunk sizes ------------------------------------------------------------------------------------

TEST(IBCClassesCommandBatchTextTest, ChunkRows) {
  const int32_t fb3 = 262144;
  const int32_t fb2 = 65536;
  const int32_t insertText = static_cast<int32_t>(std::string("INSERT INTO T (A, B) VALUES (?, ?)").size());
  struct Case {
    const char* what;
    int32_t iters, limit, rowSize, entries, textBytes, sizeLimit;
    int32_t rows;
  } cases[] = {
      {"1000 rows of two integers: 256, then 250 divides", 1000, 256, 64, 2, insertText, fb3, 250},
      {"7 rows: one chunk", 7, 256, 64, 2, insertText, fb3, 7},
      {"1 row", 1, 256, 64, 2, insertText, fb3, 1},
      {"UPDATE: 128, then 125", 1000, 128, 64, 2, insertText, fb3, 125},
      {"UPDATE OR INSERT: 64, then 50", 1000, 64, 64, 2, insertText, fb3, 50},
      {"UPDATE OR INSERT of 100 rows: 50", 100, 64, 64, 2, insertText, fb3, 50},
      {"the text limits: 65536 / 438 = 149, then 125", 1000, 256, 64, 2, insertText, fb2, 125},
      {"a prime row count keeps the limit", 997, 256, 64, 2, insertText, fb3, 256},
      {"a divisor below a fifth is not taken", 998, 256, 64, 2, insertText, fb3, 256},
      {"the message limits: 262144 / 70000 = 3, then 2", 10, 256, 70000, 1, 20, fb3, 2},
      {"a row larger than the limit", 10, 256, 300000, 1, 20, fb3, 0},
      {"no parameters", 10, 256, 0, 0, 13, fb3, 10},
      {"no rows", 0, 256, 64, 2, insertText, fb3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TGDSCommand::BatchChunkRows(c.iters, c.limit, c.rowSize, c.entries, c.textBytes, c.sizeLimit), c.rows);
  }
  EXPECT_EQ(TGDSCommand::BatchRowLimit(stmtUpdate, qtUpdate), 128);
  EXPECT_EQ(TGDSCommand::BatchRowLimit(stmtInsert, qtUpdateOrInsert), 64);
  EXPECT_EQ(TGDSCommand::BatchRowLimit(stmtInsert, qtInsert), 256);
  EXPECT_EQ(TGDSCommand::BatchRowLimit(stmtDelete, qtDelete), 256);
  EXPECT_EQ(TGDSCommand::BatchRowLimit(stmtExecProcedure, qtCallProc), 256);
}

// ---- misuse -----------------------------------------------------------------------------------------

TEST(IBCClassesCommandBatchTextTest, Misuse) {
  TGDSCommand command;
  command.SetSQL("SELECT * FROM T WHERE A = :A");
  EXPECT_EQ(MessageOf([&] { command.ExecuteBatch(2, 0); }), SBulkNotAllowed);
  for (const char* sql : {"EXECUTE BLOCK AS BEGIN END", "CREATE TABLE X (A INTEGER)", "COMMIT"}) {
    command.SetSQL(sql);
    EXPECT_EQ(MessageOf([&] { command.ExecuteBatch(2, 0); }), SBulkNotAllowed) << sql;
  }
  command.SetSQL("INSERT INTO T (A, B) VALUES (:A, :B)");
  command.Params().Items(0)->SetArraySize(5);
  command.Params().Items(1)->SetArraySize(5);
  EXPECT_EQ(MessageOf([&] { command.ExecuteBatch(4, 2); }), SInvalidBatchParamsCount);
  EXPECT_EQ(MessageOf([&] { command.ExecuteBatch(6, 0); }), SInvalidBatchParamsCount);
  EXPECT_EQ(MessageOf([&] { command.ExecuteBatch(-1, 0); }), SInvalidBatchParamsCount);
  EXPECT_EQ(MessageOf([&] { command.ExecuteBatch(1, -1); }), SInvalidBatchParamsCount);
  EXPECT_EQ(command.GetBatchCommand(), nullptr);
}

// ---- on the embedded engine ------------------------------------------------------------------------

class BatchLiveTest : public fbtest::FirebirdTest, public fbtest::TLiveDb {
 protected:
  void SetUp() override {
    FirebirdTest::SetUp();
    ConnectDb(EmbeddedTarget(CreateEmbeddedDb()), [](TGDSConnection& connection) { connection.SetProp(prSQLDialect, 3); });
    CommitDdl({"CREATE TABLE T (A INTEGER NOT NULL PRIMARY KEY, B INTEGER, S VARCHAR(10), M BLOB SUB_TYPE TEXT)",
               "CREATE PROCEDURE P (X INTEGER) RETURNS (Y INTEGER) AS BEGIN INSERT INTO T (A, B) VALUES (:X, :X * 2); "
               "Y = X * 10; END"});
  }
  void TearDown() override {
    CloseDb();
    FirebirdTest::TearDown();
  }

  fbtest::TGDSConnectionPtr Connect() {
    fbtest::TGDSConnectionPtr connection = NewTargetConnection(target_);
    connection->SetProp(prSQLDialect, 3);
    connection->Connect("");
    return connection;
  }

  // A prepared command whose parameters hold rows values each: the column's value of row
  // r is value(r) (null when it answers a null variant).
  TGDSCommand& Command(const std::string& sql, int32_t rows,
                       const std::vector<std::pair<Word, std::function<Variant(int32_t)>>>& columns) {
    TLiveDb::Command(sql);
    SetRows(*command_, rows, columns);
    command_->Prepare();
    return *command_;
  }
  static void SetRows(TGDSCommand& command, int32_t rows,
                      const std::vector<std::pair<Word, std::function<Variant(int32_t)>>>& columns) {
    for (size_t j = 0; j < columns.size(); ++j) {
      TParamDesc* param = command.Params().Items(static_cast<int32_t>(j));
      param->SetDataType(columns[j].first);
      param->SetArraySize(rows);
      for (int32_t r = 0; r < rows; ++r) {
        const Variant value = columns[j].second(r);
        if (value.IsNull()) param->SetItemNull(r, true);
        else param->SetItemValue(r, value);
      }
    }
  }

  int64_t Query(const std::string& sql) { return QueryInt64(*connection_, transaction_->TransactionHandlePtr(), sql); }

};

Variant Int(int32_t v) { return Variant(v); }

// What the after-execute notification was told.
struct TOutcome {
  bool succeeded = true;
  int count = 0;
  static void Tell(void* context, bool succeeded) {
    auto* self = static_cast<TOutcome*>(context);
    self->succeeded = succeeded;
    ++self->count;
  }
};

TEST_F(BatchLiveTest, ThousandRowsInFourChunksOfOnePreparedBlock) {
  TGDSCommand& command = Command("INSERT INTO T (A, B) VALUES (:A, :B)", 1000,
                                 {{dtInt32, [](int32_t r) { return Int(r); }}, {dtInt32, [](int32_t r) { return Int(r * 3); }}});
  KESTRO_COUNT_ENTRY(isc_dsql_prepare) prepares;
  KESTRO_COUNT_ENTRY(isc_dsql_execute) executes;
  KESTRO_COUNT_ENTRY(isc_dsql_execute_immediate) immediates;
  command.ExecuteBatch(1000, 0);
  EXPECT_EQ(prepares.Calls(), 1);
  EXPECT_EQ(executes.Calls(), 4);
  EXPECT_EQ(immediates.Calls(), 2);  // the savepoint and its release
  EXPECT_EQ(command.BatchCounter(), 250);
  EXPECT_EQ(command.RowsAffected(), 1000);
  EXPECT_EQ(command.RowsProcessed(), 1000);
  EXPECT_TRUE(command.GetPrepared());
  ASSERT_NE(command.GetBatchCommand(), nullptr);
  EXPECT_TRUE(command.GetBatchCommand()->SQL().starts_with("EXECUTE BLOCK (p0 INTEGER = ?,p1 INTEGER = ?,p2 INTEGER"));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 1000);
  EXPECT_EQ(Query("SELECT COUNT(DISTINCT A) FROM T WHERE A BETWEEN 0 AND 999 AND B = A * 3"), 1000);

  // The same chunk size again: no new prepare.
  SetRows(command, 2000, {{dtInt32, [](int32_t r) { return Int(r); }}, {dtInt32, [](int32_t r) { return Int(-r); }}});
  const int preparedBefore = prepares.Calls();
  const int executedBefore = executes.Calls();
  command.ExecuteBatch(1000, 1000);
  EXPECT_EQ(prepares.Calls(), preparedBefore);
  EXPECT_EQ(executes.Calls(), executedBefore + 4);
  EXPECT_EQ(command.RowsAffected(), 1000);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE A >= 1000 AND B = -A"), 1000);
}

TEST_F(BatchLiveTest, SmallBatches) {
  // 7 rows: one chunk, no savepoint.
  TGDSCommand& command = Command("INSERT INTO T (A, B, S) VALUES (:A, :B, :S)", 7,
                                 {{dtInt32, [](int32_t r) { return Int(r); }},
                                  {dtInt32, [](int32_t r) { return r % 2 == 0 ? Variant::Null() : Int(r); }},
                                  {dtString, [](int32_t r) { return Variant("s" + std::to_string(r)); }}});
  {
    KESTRO_COUNT_ENTRY(isc_dsql_execute) executes;
    KESTRO_COUNT_ENTRY(isc_dsql_execute_immediate) immediates;
    command.ExecuteBatch(7, 0);
    EXPECT_EQ(executes.Calls(), 1);
    EXPECT_EQ(immediates.Calls(), 0);
    EXPECT_EQ(command.BatchCounter(), 7);
    EXPECT_EQ(command.RowsAffected(), 7);
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE B IS NULL"), 4);
  EXPECT_EQ(Query("SELECT SUM(B) FROM T"), 1 + 3 + 5);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE S = 's' || A"), 7);

  // 1 row runs on its own, under a savepoint; the batch command is not prepared for it.
  TGDSCommand& single = Command("INSERT INTO T (A, B) VALUES (:A, :B)", 1,
                                {{dtInt32, [](int32_t) { return Int(100); }}, {dtInt32, [](int32_t) { return Int(1); }}});
  KESTRO_COUNT_ENTRY(isc_dsql_execute) executes;
  KESTRO_COUNT_ENTRY(isc_dsql_execute_immediate) immediates;
  single.ExecuteBatch(1, 0);
  EXPECT_EQ(executes.Calls(), 1);
  EXPECT_EQ(immediates.Calls(), 2);
  EXPECT_EQ(single.BatchCounter(), 0);
  EXPECT_EQ(single.RowsAffected(), 1);
  EXPECT_EQ(Query("SELECT B FROM T WHERE A = 100"), 1);
}

TEST_F(BatchLiveTest, UpdateAndUpdateOrInsertCaps) {
  Command("INSERT INTO T (A, B) VALUES (:A, :B)", 1000,
          {{dtInt32, [](int32_t r) { return Int(r); }}, {dtInt32, [](int32_t) { return Int(0); }}})
      .ExecuteBatch(1000, 0);

  TGDSCommand& update = Command("UPDATE T SET B = :B WHERE A = :A", 1000,
                                {{dtInt32, [](int32_t r) { return Int(r + 1); }}, {dtInt32, [](int32_t r) { return Int(r); }}});
  update.ExecuteBatch(1000, 0);
  EXPECT_EQ(update.BatchCounter(), 125);
  EXPECT_EQ(update.RowsAffected(), 1000);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE B = A + 1"), 1000);

  // 100 rows, half of them new.
  TGDSCommand& merge = Command("UPDATE OR INSERT INTO T (A, B) VALUES (:A, :B) MATCHING (A)", 100,
                               {{dtInt32, [](int32_t r) { return Int(950 + r); }}, {dtInt32, [](int32_t) { return Int(-1); }}});
  merge.ExecuteBatch(100, 0);
  EXPECT_EQ(merge.BatchCounter(), 50);
  EXPECT_EQ(merge.RowsAffected(), 100);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 1050);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE B = -1 AND A >= 950"), 100);

  TGDSCommand& remove = Command("DELETE FROM T WHERE A = :A", 600, {{dtInt32, [](int32_t r) { return Int(r); }}});
  remove.ExecuteBatch(500, 100);
  EXPECT_EQ(remove.BatchCounter(), 250);
  EXPECT_EQ(remove.RowsAffected(), 500);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 550);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE A < 600"), 100);
}

TEST_F(BatchLiveTest, FailureInTheThirdChunkUndoesTheBatchOnly) {
  // Work done earlier in the same transaction.
  transaction_->ExecuteImmediate("INSERT INTO T (A, B) VALUES (-1, -1)");
  // Row 600 (third chunk of 250) repeats the key of row 0.
  TGDSCommand& command = Command("INSERT INTO T (A, B) VALUES (:A, :B)", 1000,
                                 {{dtInt32, [](int32_t r) { return Int(r == 600 ? 0 : r); }},
                                  {dtInt32, [](int32_t r) { return Int(r); }}});
  TOutcome outcome;
  command.AfterExecute = TAfterBatchExecuteMethod(&TOutcome::Tell, &outcome);
  try {
    command.ExecuteBatch(1000, 0);
    ADD_FAILURE() << "no error";
  } catch (const EIBCError& e) {
    EXPECT_EQ(e.ErrorCode(), -803);
  }
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.count, 1);
  EXPECT_EQ(command.BatchCounter(), 0);
  EXPECT_FALSE(command.Executing());
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 1);

  // The next batch prepares its block afresh.
  SetRows(command, 1000, {{dtInt32, [](int32_t r) { return Int(r); }}, {dtInt32, [](int32_t r) { return Int(r); }}});
  KESTRO_COUNT_ENTRY(isc_dsql_prepare) prepares;
  command.ExecuteBatch(1000, 0);
  EXPECT_EQ(prepares.Calls(), 1);
  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(outcome.count, 2);
  transaction_->Commit();

  fbtest::TGDSConnectionPtr reader = Connect();
  TGDSTransaction* readTransaction = reader->GetGDSTransaction();
  readTransaction->StartTransaction();
  EXPECT_EQ(QueryInt64(*reader, readTransaction->TransactionHandlePtr(), "SELECT COUNT(*) FROM T"), 1001);
  EXPECT_EQ(QueryInt64(*reader, readTransaction->TransactionHandlePtr(), "SELECT B FROM T WHERE A = -1"), -1);
  readTransaction->Rollback();
}

TEST_F(BatchLiveTest, FailureRowByRowUndoesTheBatch) {
  transaction_->ExecuteImmediate("INSERT INTO T (A, B) VALUES (3, 0)");
  TGDSCommand& command = Command("EXECUTE PROCEDURE P :X", 5, {{dtInt32, [](int32_t r) { return Int(r); }}});
  EXPECT_THROW(command.ExecuteBatch(5, 0), EIBCError);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 1);
}

TEST_F(BatchLiveTest, ReturningAndProceduresRunRowByRowWithTheirOutputs) {
  TGDSCommand& insert = Command("INSERT INTO T (A, B) VALUES (:A, :B) RETURNING A, B", 5,
                                {{dtInt32, [](int32_t r) { return Int(r + 1); }}, {dtInt32, [](int32_t r) { return Int(r * 7); }}});
  ASSERT_EQ(insert.Params().Count(), 4);
  {
    KESTRO_COUNT_ENTRY(isc_dsql_execute2) executes;
    KESTRO_COUNT_ENTRY(isc_dsql_execute_immediate) immediates;
    insert.ExecuteBatch(5, 0);
    EXPECT_EQ(executes.Calls(), 5);
    EXPECT_EQ(immediates.Calls(), 2);
  }
  EXPECT_EQ(insert.RowsAffected(), 5);
  EXPECT_EQ(insert.RowsProcessed(), 5);
  EXPECT_EQ(insert.BatchCounter(), 0);
  TParamDesc* retA = insert.Params().ParamByName("RET_A");
  TParamDesc* retB = insert.Params().ParamByName("RET_B");
  ASSERT_NE(retA, nullptr);
  ASSERT_NE(retB, nullptr);
  for (int32_t r = 0; r < 5; ++r) {
    EXPECT_EQ(retA->GetItemValue(r).AsInt64(), r + 1) << r;
    EXPECT_EQ(retB->GetItemValue(r).AsInt64(), r * 7) << r;
  }
  EXPECT_EQ(Query("SELECT SUM(B) FROM T"), 7 * (0 + 1 + 2 + 3 + 4));

  TGDSCommand& call = Command("EXECUTE PROCEDURE P :X", 4, {{dtInt32, [](int32_t r) { return Int(10 + r); }}});
  call.Params().Items(0)->SetParamType(pdInput);
  TParamDesc* y = call.AddParam();
  y->SetName("Y");
  y->SetParamType(pdOutput);
  y->SetDataType(dtInt32);
  KESTRO_COUNT_ENTRY(isc_dsql_execute2) executes;
  call.ExecuteBatch(3, 1);
  EXPECT_EQ(executes.Calls(), 3);
  EXPECT_EQ(call.RowsProcessed(), 3);
  for (int32_t r = 1; r < 4; ++r) EXPECT_EQ(y->GetItemValue(r).AsInt64(), (10 + r) * 10) << r;
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE A BETWEEN 11 AND 13 AND B = A * 2"), 3);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE A = 10"), 0);
}

TEST_F(BatchLiveTest, TextsAndBlobsInChunks) {
  const std::string longText(3000, 'x');
  TGDSCommand& command = Command("INSERT INTO T (A, S, M) VALUES (:A, :S, :M)", 20,
                                 {{dtInt32, [](int32_t r) { return Int(r); }},
                                  {dtString, [](int32_t r) { return Variant("s" + std::to_string(r % 10)); }},
                                  {dtString, [&](int32_t r) { return Variant(std::to_string(r % 10) + longText); }}});
  command.ExecuteBatch(20, 0);
  EXPECT_EQ(command.RowsAffected(), 20);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE S = 's' || MOD(A, 10)"), 20);
  EXPECT_EQ(Query("SELECT SUM(CHAR_LENGTH(M)) FROM T WHERE M STARTING WITH MOD(A, 10)"), 20 * 3001);

  // Texts for a number column are converted by the server, as in a single execution.
  TGDSCommand& update = Command("UPDATE T SET B = :B WHERE A = :A", 20,
                                {{dtString, [](int32_t r) { return Variant(std::to_string(12345678 + r)); }},
                                 {dtInt32, [](int32_t r) { return Int(r); }}});
  update.ExecuteBatch(20, 0);
  EXPECT_EQ(update.BatchCounter(), 20);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE B = 12345678 + A"), 20);
}

// Texts and bytes of different lengths in one chunk: row r sends 1 + r % 10 copies of the
// letter 'a' + r % 26 with an open parameter size, so the rows need items of different
// sizes in the parameter's one item buffer; every row arrives whole.
TEST_F(BatchLiveTest, TextsOfDifferentLengthsInOneChunk) {
  auto text = [](int32_t r) { return std::string(static_cast<size_t>(1 + r % 10), static_cast<char>('a' + r % 26)); };
  const struct {
    Word dataType;
    std::function<Variant(int32_t)> value;
  } cases[] = {
      {dtString, [&](int32_t r) { return Variant(text(r)); }},
      {dtWideString, [&](int32_t r) {
         const std::string narrow = text(r);
         return Variant(WideString(narrow.begin(), narrow.end()));
       }},
      {dtVarBytes, [&](int32_t r) {
         const std::string bytes = text(r);
         Variant array = VarArrayCreate({0, static_cast<int32_t>(bytes.size()) - 1}, varByte);
         std::memcpy(VarArrayLock(array), bytes.data(), bytes.size());
         VarArrayUnlock(array);
         return array;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dataType);
    TGDSCommand& command =
        Command("INSERT INTO T (A, S) VALUES (:A, :S)", 20, {{dtInt32, [](int32_t r) { return Int(r); }}, {c.dataType, c.value}});
    command.ExecuteBatch(20, 0);
    EXPECT_EQ(command.RowsAffected(), 20);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM T WHERE S = RPAD('', 1 + MOD(A, 10), ASCII_CHAR(97 + MOD(A, 26)))"), 20);
    transaction_->ExecuteImmediate("DELETE FROM T");
  }
}

TEST_F(BatchLiveTest, UnpreparedCommandIsPreparedForTheBatchOnly) {
  TLiveDb::Command("INSERT INTO T (A) VALUES (:A)");
  SetRows(*command_, 600, {{dtInt32, [](int32_t r) { return Int(r); }}});
  command_->ExecuteBatch(600, 0);
  EXPECT_FALSE(command_->GetPrepared());
  EXPECT_FALSE(command_->GetBatchCommand()->GetPrepared());
  EXPECT_EQ(command_->RowsAffected(), 600);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 600);
}

TEST_F(BatchLiveTest, TheBatchCommandFollowsTheCommandToAnotherConnection) {
  TGDSCommand& command = Command("INSERT INTO T (A) VALUES (:A)", 20, {{dtInt32, [](int32_t r) { return Int(r); }}});
  command.ExecuteBatch(10, 0);
  transaction_->Commit();
  fbtest::TGDSConnectionPtr other = Connect();
  TGDSTransaction* transaction = other->GetGDSTransaction();
  transaction->StartTransaction();
  command.SetConnection(other.get());
  command.SetTransaction(transaction);
  command.ExecuteBatch(10, 10);
  EXPECT_EQ(command.GetBatchCommand()->GetConnection(), other.get());
  EXPECT_EQ(command.RowsAffected(), 10);
  EXPECT_EQ(QueryInt64(*other, transaction->TransactionHandlePtr(), "SELECT COUNT(*) FROM T"), 20);
  transaction->Rollback();
  command_.reset();
}

// The server reports itself as Firebird 1.5 to the connections attached while it is in
// place: the version item of isc_database_info is answered with that version's text.
class TOldServerFacts {
 public:
  TOldServerFacts() {
    real_ = fbtest::RealClient()->isc_database_info;
    fbtest::RealClient()->isc_database_info = &Answer;
  }
  ~TOldServerFacts() { fbtest::RealClient()->isc_database_info = real_; }
  TOldServerFacts(const TOldServerFacts&) = delete;
  TOldServerFacts& operator=(const TOldServerFacts&) = delete;

 private:
  static ISC_STATUS Answer(ISC_STATUS* status, isc_db_handle* db, short itemLength, const ISC_SCHAR* items,
                           short bufferLength, ISC_SCHAR* buffer) {
    const ISC_STATUS result = real_(status, db, itemLength, items, bufferLength, buffer);
    if (result != 0 || itemLength < 1 || static_cast<uint8_t>(items[0]) != isc_info_firebird_version) return result;
    const std::string version = "LI-V1.5.6.5026 Firebird 1.5";
    const size_t length = version.size() + 2;
    if (static_cast<size_t>(bufferLength) < length + 4) return result;
    buffer[0] = static_cast<ISC_SCHAR>(isc_info_firebird_version);
    buffer[1] = static_cast<ISC_SCHAR>(length & 0xFF);
    buffer[2] = static_cast<ISC_SCHAR>(length >> 8);
    buffer[3] = 1;
    buffer[4] = static_cast<ISC_SCHAR>(version.size());
    std::memcpy(buffer + 5, version.data(), version.size());
    buffer[5 + version.size()] = static_cast<ISC_SCHAR>(isc_info_end);
    return result;
  }
  static inline Tisc_database_info real_ = nullptr;
};

TEST_F(BatchLiveTest, EveryBatchRunsRowByRowBeforeFirebird2) {
  fbtest::TGDSConnectionPtr old;
  {
    TOldServerFacts facts;
    old = Connect();
    ASSERT_TRUE(old->IsFirebirdServer());
    ASSERT_EQ(old->GetServerMajorVersion(), 1);
  }
  EXPECT_EQ(old->GetSizeLimit(), 65536);
  transaction_->Commit();
  TGDSTransaction* transaction = old->GetGDSTransaction();
  transaction->StartTransaction();
  TGDSCommand command;
  command.SetConnection(old.get());
  command.SetTransaction(transaction);
  command.SetSQL("INSERT INTO T (A, B) VALUES (:A, :B)");
  SetRows(command, 10, {{dtInt32, [](int32_t r) { return Int(r); }}, {dtInt32, [](int32_t r) { return Int(r); }}});
  command.Prepare();
  {
    KESTRO_COUNT_ENTRY(isc_dsql_execute) executes;
    KESTRO_COUNT_ENTRY(isc_dsql_execute_immediate) immediates;
    command.ExecuteBatch(10, 0);
    EXPECT_EQ(executes.Calls(), 10);
    EXPECT_EQ(immediates.Calls(), 2);
  }
  EXPECT_EQ(command.BatchCounter(), 0);
  EXPECT_EQ(command.RowsAffected(), 10);
  EXPECT_EQ(command.RowsProcessed(), 10);
  EXPECT_EQ(QueryInt64(*old, transaction->TransactionHandlePtr(), "SELECT SUM(B) FROM T"), 45);
  command.Unprepare();
  transaction->Rollback();
  command.SetTransaction(nullptr);
  command.SetConnection(nullptr);
}

TEST_F(BatchLiveTest, ImmediateBatchNeedsAnInterBaseClient) {
  TGDSCommand command;
  command.ExecuteImmediateBatch({});
  command.SetConnection(connection_.get());
  command.SetTransaction(transaction_);
  EXPECT_EQ(MessageOf([&] { command.ExecuteImmediateBatch({"INSERT INTO T (A) VALUES (1)"}); }),
            "GDS function is not linked");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM T"), 0);
  command.SetTransaction(nullptr);
  command.SetConnection(nullptr);
}

}  // namespace
}  // namespace kestro
