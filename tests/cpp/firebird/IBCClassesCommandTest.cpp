// The Firebird command: the SQL scan as a table, the procedure call text, the reply
// decoders, and the statement life on the embedded engine (statement types, row counters
// checked against isql-fb, cursor name, plan, cancel from a second thread).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FbLiveFixture.h"
#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "firebird/IBCClasses.h"
#include "firebird/IBCError.h"
#include "firebird/IBCParser.h"

namespace kestro {
namespace {

using fbtest::EmbeddedTarget;
using fbtest::IsqlCount;
using fbtest::TDbTarget;
using fbtest::MessageOf;

// One parameter as the scan left it, copied out of the command so that a test can compare it
// without holding on to the command's own objects.
struct TParamRow {
  std::string name;
  TParamDirection direction;
};

std::vector<TParamRow> ParamsOf(TGDSCommand& command) {
  std::vector<TParamRow> rows;
  for (int i = 0; i < command.Params().Count(); ++i)
    rows.push_back({command.Params().Items(i)->GetName(), command.Params().Items(i)->GetParamType()});
  return rows;
}

// Folds the parameter list into one string in list order, so one comparison covers count, order,
// names and direction. A repeated name is listed again, and an output gets a suffix: an input A
// and an output RET_ID give "A,RET_ID(out)".
std::string Names(TGDSCommand& command) {
  std::string s;
  for (const TParamRow& row : ParamsOf(command)) {
    if (!s.empty()) s += ",";
    s += row.name;
    if (row.direction == pdOutput) s += "(out)";
  }
  return s;
}

// ---- the scan -------------------------------------------------------------------------------------

TEST(IBCClassesCommandScanTest, MarkersKindsAndOutputs) {
  // Each row gives the text set, the text for the server, the parameter names and the kind. Bare
  // question marks are named by position from p0. A marker used twice makes two parameters
  // ("A,A"), as each one becomes its own question mark. Markers inside literals stay as they are,
  // and so does a colon with no name after it. In EXECUTE BLOCK only the header's :X is replaced,
  // since the one in the body is a variable; a CREATE PROCEDURE is left whole for the same reason.
  // RETURNING columns become outputs, with the dot of T.NAME turned into an underscore.
  struct Case {
    const char* sql;
    const char* final;
    const char* names;
    TParsedSQLType kind;
  } cases[] = {
      {"SELECT * FROM T WHERE A = :A AND B = :B", "SELECT * FROM T WHERE A = ? AND B = ?", "A,B", qtSelect},
      {"INSERT INTO T VALUES (?, ?)", "INSERT INTO T VALUES (?, ?)", "p0,p1", qtInsert},
      {"SELECT * FROM T WHERE A = :1", "SELECT * FROM T WHERE A = ?", "1", qtSelect},
      {"SELECT * FROM T WHERE A = :\"Mixed Name\"", "SELECT * FROM T WHERE A = ?", "Mixed Name", qtSelect},
      {"WITH X AS (SELECT 1 A FROM RDB$DATABASE) SELECT * FROM X", "WITH X AS (SELECT 1 A FROM RDB$DATABASE) SELECT * FROM X",
       "", qtSelect},
      {"/* c */ UPDATE OR INSERT INTO T (A) VALUES (:A) MATCHING (A)", "/* c */ UPDATE OR INSERT INTO T (A) VALUES (?) MATCHING (A)",
       "A", qtUpdateOrInsert},
      {"UPDATE T SET A = :A", "UPDATE T SET A = ?", "A", qtUpdate},
      {"DELETE FROM T WHERE A = :A", "DELETE FROM T WHERE A = ?", "A", qtDelete},
      {"EXECUTE PROCEDURE P :X, :Y", "EXECUTE PROCEDURE P ?, ?", "X,Y", qtCallProc},
      {"INSERT INTO T (A) VALUES (:A) RETURNING ID, T.NAME", "INSERT INTO T (A) VALUES (?) RETURNING ID, T.NAME",
       "A,RET_ID(out),RET_T_NAME(out)", qtInsertReturning},
      {"EXECUTE BLOCK (X INTEGER = :X) AS DECLARE Y INTEGER; BEGIN Y = :X; END",
       "EXECUTE BLOCK (X INTEGER = ?) AS DECLARE Y INTEGER; BEGIN Y = :X; END", "X", qtExecuteBlock},
      {"SELECT * FROM T WHERE A = ?;", "SELECT * FROM T WHERE A = ?;", "p0", qtSelect},
      {"SELECT * FROM T WHERE A = ?/*c*/", "SELECT * FROM T WHERE A = ?/*c*/", "p0", qtSelect},
      {"SELECT * FROM T WHERE A = :;", "SELECT * FROM T WHERE A = :;", "", qtSelect},
      {"SELECT 'a :B ?' FROM T WHERE A = :A AND C = :A", "SELECT 'a :B ?' FROM T WHERE A = ? AND C = ?", "A,A",
       qtSelect},
      {"SELECT '\xc3\xa4\xe2\x82\xac' FROM T WHERE A = :A", "SELECT '\xc3\xa4\xe2\x82\xac' FROM T WHERE A = ?", "A", qtSelect},
      {"CREATE PROCEDURE P (X INTEGER) AS BEGIN X = :X; END", "CREATE PROCEDURE P (X INTEGER) AS BEGIN X = :X; END", "",
       qtUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // A new command for each row, so no parameter or kind from the row before can carry over.
    TGDSCommand command;
    command.SetSQL(c.sql);
    EXPECT_EQ(command.FinalSQL(), c.final);
    // SQL() still answers the text as it was set; the rewritten one is kept beside it in
    // FinalSQL().
    EXPECT_EQ(command.SQL(), c.sql);
    EXPECT_EQ(Names(command), c.names);
    EXPECT_EQ(command.SQLType(), c.kind);
  }
}

// Checks where the scan records each marker. Positions are zero-based offsets into the text as
// set, not into the rewritten one, and cover the name without its colon, with the end one past the
// last character. Here the first colon is at 26, so A spans 27 to 28; the second is at 37, so B
// spans 38 to 39.
TEST(IBCClassesCommandScanTest, OccurrencesAtTheNames) {
  TGDSCommand command;
  const std::string sql = "SELECT * FROM T WHERE A = :A AND B = :B";
  command.SetSQL(sql);
  ASSERT_EQ(command.ParamsInfo().Count(), 2);
  const int32_t a = static_cast<int32_t>(sql.find(":A")) + 1;
  const int32_t b = static_cast<int32_t>(sql.find(":B")) + 1;
  EXPECT_EQ(command.ParamsInfo().Items(0)->StartPosition, a);
  EXPECT_EQ(command.ParamsInfo().Items(0)->EndPosition, a + 1);
  EXPECT_EQ(command.ParamsInfo().Items(1)->StartPosition, b);
  EXPECT_EQ(command.ParamsInfo().Items(1)->EndPosition, b + 1);
  // The occurrence points at the very object in the parameter list, not at a copy, so this
  // compares addresses.
  EXPECT_EQ(command.ParamsInfo().Items(0)->ParamRef, command.Params().Items(0));
  EXPECT_EQ(command.ParamsInfo().Items(1)->ParamName, "B");
}

// With KeepParams set, a new text is still rewritten for the server, but the parameter list is
// left alone: the old A stays and no B is added.
TEST(IBCClassesCommandScanTest, KeepParamsAndParamCheck) {
  TGDSCommand command;
  command.SetSQL("SELECT * FROM T WHERE A = :A");
  // The address is remembered to prove below that the same object survived, not just that the
  // count is still one.
  TParamDesc* kept = command.Params().Items(0);
  command.SetKeepParams(true);
  command.SetSQL("SELECT * FROM T WHERE B = :B");
  EXPECT_EQ(command.FinalSQL(), "SELECT * FROM T WHERE B = ?");
  ASSERT_EQ(command.Params().Count(), 1);
  EXPECT_EQ(command.Params().Items(0), kept);
  // Keeping the parameters is a switch of its own and does not work by turning ParamCheck off.
  EXPECT_TRUE(command.ParamCheck());
}

// The answer comes from the text alone, as no connection is set here. A procedure call and UPDATE
// OR INSERT count as DML, while a query and an EXECUTE BLOCK do not.
TEST(IBCClassesCommandScanTest, IsDMLStatement) {
  struct Case {
    const char* sql;
    bool dml;
  } cases[] = {
      {"EXECUTE PROCEDURE P", true},
      {"UPDATE OR INSERT INTO T (A) VALUES (1) MATCHING (A)", true},
      {"INSERT INTO T VALUES (1)", true},
      {"SELECT * FROM T", false},
      {"EXECUTE BLOCK AS BEGIN END", false},
  };
  for (const Case& c : cases) {
    TGDSCommand command;
    command.SetSQL(c.sql);
    EXPECT_EQ(command.IsDMLStatement(), c.dml) << c.sql;
  }
}

TEST(IBCClassesCommandScanTest, ProcCallFromBoundInputs) {
  auto connection = NewConnection<TGDSConnection>();
  connection->SetProp(prSQLDialect, 1);
  TGDSCommand command;
  command.SetConnection(connection.get());
  // Adds a parameter by hand and sets its bound flag directly, because the call text depends on
  // that flag and no value is assigned here.
  auto add = [&](const char* name, TParamDirection direction, bool bound) {
    TParamDesc* p = command.AddParam();
    p->SetName(name);
    p->SetParamType(direction);
    p->SetIsBound(bound);
  };
  add("x", pdInput, true);
  add("Y", pdInput, false);
  add("R", pdOutput, true);
  // Only bound inputs reach the argument list: Y is left out as unbound and R as an output, which
  // leaves :X. Both the procedure name and the parameter name come out in upper case. The last
  // argument picks the form, SELECT * FROM when true and EXECUTE PROCEDURE when false.
  EXPECT_EQ(command.CreateProcCall("sel_emp", false, true), "SELECT * FROM SEL_EMP(:X)");
  EXPECT_EQ(command.SQL(), "SELECT * FROM SEL_EMP(:X)");
  EXPECT_EQ(command.FinalSQL(), "SELECT * FROM SEL_EMP(?)");
  // Building the call does not rebuild the parameter list, so the two parameters left out of the
  // text are still there.
  EXPECT_EQ(command.Params().Count(), 3);
  // The kind stays unknown although the text starts with SELECT, so code that branches on
  // SQLType() can't rely on it after CreateProcCall.
  EXPECT_EQ(command.SQLType(), qtUnknown);

  // With no parameters left the call has no parentheses at all. Blanks around the name are
  // trimmed, and a name of two parts joined by a dot is accepted.
  command.ClearParams();
  EXPECT_EQ(command.CreateProcCall(" pkg.proc ", false, false), "EXECUTE PROCEDURE PKG.PROC");
  EXPECT_EQ(command.FinalSQL(), "EXECUTE PROCEDURE PKG.PROC");
  // Names are refused for a character outside an identifier, for being empty, for a blank inside,
  // a leading digit, an unclosed quote or a third part. The message repeats the name exactly as it
  // was passed.
  for (const char* bad : {"p; drop table t", "", "a b", "1abc", "\"open", "a.b.c", "p(1)"}) {
    EXPECT_EQ(MessageOf([&] { command.CreateProcCall(bad, false, false); }),
              std::string("Invalid stored procedure name: ") + bad);
  }
}

// ---- the reply decoders ---------------------------------------------------------------------------

TEST(IBCClassesCommandRepliesTest, StatementTypeAndRowCounters) {
  uint16_t type = 0;
  const uint8_t short2[] = {21, 2, 0, 3, 0, 1};
  EXPECT_TRUE(TGDSCommand::ParseStatementType(short2, sizeof short2, type));
  EXPECT_EQ(type, 3);
  // The result is 16 bits wide, so a wider value keeps only its low half: 65544 - 65536 = 8.
  const uint8_t long4[] = {21, 4, 0, 0x08, 0x00, 0x01, 0x00, 1};  // 65544
  EXPECT_TRUE(TGDSCommand::ParseStatementType(long4, sizeof long4, type));
  EXPECT_EQ(type, 8);
  // A value of an unusual length still counts as an answer, but the type is set to 0, which also
  // overwrites the 8 left by the call before.
  const uint8_t odd[] = {21, 3, 0, 1, 2, 3, 1, 0};
  EXPECT_TRUE(TGDSCommand::ParseStatementType(odd, sizeof odd, type));
  EXPECT_EQ(type, 0);
  // A reply that starts with another item is reported as false, so the caller can tell it from a
  // type of 0.
  const uint8_t other[] = {2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(TGDSCommand::ParseStatementType(other, sizeof other, type));

  // The counters are found by their item code, not by their place, so the order may vary and an
  // item may be shorter than four bytes. Values are read low byte first: 0x10, 0x27 is 0x2710, or
  // 10000. In the last row the second item claims 40 bytes that are not there; the 3 already read
  // is kept and the call still succeeds.
  struct Case {
    std::vector<uint8_t> reply;
    bool ok;
    int32_t inserted, updated, deleted;
  } cases[] = {
      // Firebird 3's order: update, delete, select, insert.
      {{23, 29, 0, 15, 4, 0, 5, 0, 0, 0, 16, 4, 0, 6, 0, 0, 0, 13, 4, 0, 7, 0, 0, 0, 14, 4, 0, 8, 0, 0, 0, 1}, true, 8, 5, 6},
      // Another order and a short item.
      {{23, 19, 0, 14, 4, 0, 0x10, 0x27, 0, 0, 16, 2, 0, 2, 0, 15, 4, 0, 1, 0, 0, 0, 1}, true, 10000, 1, 2},
      {{23, 0, 0, 1}, true, 0, 0, 0},
      {{2, 0, 0}, false, 0, 0, 0},
      // A length that runs past the reply stops the walk.
      {{23, 50, 0, 14, 4, 0, 3, 0, 0, 0, 15, 40, 0}, true, 3, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows that the decoder writes all three counters, even for items the reply
    // lacks and when it returns false.
    int32_t inserted = -1, updated = -1, deleted = -1;
    EXPECT_EQ(TGDSCommand::ParseRecordCounts(c.reply.data(), static_cast<int32_t>(c.reply.size()), inserted, updated,
                                             deleted),
              c.ok);
    EXPECT_EQ(inserted, c.inserted);
    EXPECT_EQ(updated, c.updated);
    EXPECT_EQ(deleted, c.deleted);
  }
}

TEST(IBCClassesCommandRepliesTest, CursorNameAndClassTable) {
  TGDSCommand a;
  TGDSCommand b;
  // The name is one letter followed by 32 lower-case hex digits. The letter in front matters,
  // because a plain SQL identifier can't start with a digit.
  const std::string name = a.CursorName();
  ASSERT_EQ(name.size(), 33u);
  EXPECT_EQ(name[0], 'A');
  for (size_t i = 1; i < name.size(); ++i)
    EXPECT_TRUE((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')) << name;
  // Two commands must not share a cursor name, since both may be open on the same connection.
  EXPECT_NE(name, std::string(b.CursorName()));
  // The class table, the connection and the command's class object have to agree on which classes
  // are created together.
  EXPECT_EQ(GDSClasses.CommandClass, TGDSCommand::StaticClass());
  auto connection = NewConnection<TGDSConnection>();
  EXPECT_EQ(connection->GetCommandClass(), TGDSCommand::StaticClass());
  EXPECT_EQ(TGDSCommand::StaticClass()->GetParserClass(), TIBCParser::StaticClass());
  EXPECT_EQ(TGDSCommand::StaticClass()->GetParamDescClass(), TIBCParamDesc::StaticClass());
  EXPECT_TRUE(TGDSCommand::StaticClass()->IsAllowedArrayType(104));
  EXPECT_FALSE(TGDSCommand::StaticClass()->IsAllowedArrayType(106));
}

// ---- the statement on the embedded engine ---------------------------------------------------------

class CommandLiveTest : public fbtest::FirebirdTest, public fbtest::TLiveDb {
 protected:
  // The tables and the procedure are committed first, because Firebird makes new metadata usable
  // only after the commit. T starts empty, and S holds the three rows that the row counter test
  // builds on.
  void SetUp() override {
    FirebirdTest::SetUp();
    ConnectDb(EmbeddedTarget(CreateEmbeddedDb()));
    CommitDdl({"CREATE TABLE T (ID INTEGER, NAME VARCHAR(20))", "CREATE TABLE S (ID INTEGER)",
               "CREATE PROCEDURE P AS DECLARE I INTEGER; BEGIN I = 1; END"});
    transaction_->ExecuteImmediate("INSERT INTO S VALUES (1)");
    transaction_->ExecuteImmediate("INSERT INTO S VALUES (2)");
    transaction_->ExecuteImmediate("INSERT INTO S VALUES (3)");
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the database is closed before the base fixture cleans
    // up.
    CloseDb();
    FirebirdTest::TearDown();
  }
};

// Prepare tests its conditions in a fixed order: a connection, an open one, a transaction, an
// active one. Each step here meets one condition and so brings out the message of the next.
TEST_F(CommandLiveTest, PrepareChecks) {
  TGDSCommand command;
  command.SetSQL("SELECT 1 FROM RDB$DATABASE");
  EXPECT_EQ(MessageOf([&] { command.Prepare(); }), "Connection is not defined");
  auto closed = NewConnection<TGDSConnection>();
  command.SetConnection(closed.get());
  EXPECT_EQ(MessageOf([&] { command.Prepare(); }), "Cannot perform this operation on an closed connection");
  command.SetConnection(connection_.get());
  EXPECT_EQ(MessageOf([&] { command.Prepare(); }), "Transaction not assigned");
  // The raw pointer is kept for the calls below, and idleHolder takes the ownership back at once,
  // so the transaction is freed when the test ends.
  TCRTransaction* idle = connection_->GetTransactionClass()->Create().release();
  std::unique_ptr<TCRTransaction> idleHolder(idle);
  idle->AddConnection(connection_.get());
  command.SetTransaction(idle);
  EXPECT_EQ(MessageOf([&] { command.Prepare(); }), "Can't perform operation on inactive transaction");
  // idleHolder is declared after the command and so is destroyed before it; without this line the
  // command would be left pointing at a freed transaction.
  command.SetTransaction(nullptr);
}

TEST_F(CommandLiveTest, StatementTypesAndRefusals) {
  struct Case {
    const char* sql;
    uint16_t type;
  } cases[] = {
      {"SELECT * FROM T", 1},
      {"INSERT INTO T (ID) VALUES (1)", 2},
      {"UPDATE T SET ID = 2", 3},
      {"DELETE FROM T", 4},
      {"CREATE TABLE U (A INTEGER)", 5},
      {"EXECUTE PROCEDURE P", 8},
      {"SELECT * FROM T FOR UPDATE", 12},
  };
  for (const Case& c : cases) {
    TGDSCommand& command = Command(c.sql);
    command.Prepare();
    // The type is the server's own statement code. The plain accessor, the two variants and the
    // property must all give the same value for these statements.
    EXPECT_EQ(command.StatementType(), c.type) << c.sql;
    EXPECT_EQ(command.StatementTypeOrBlock(), c.type);
    EXPECT_EQ(command.RecordSetStatementType(), c.type);
    Variant v;
    command.GetProp(prStatementType, v);
    EXPECT_EQ(v.AsInteger(), c.type);
    EXPECT_EQ(command.GetCursorState(), csPrepared);
    EXPECT_NE(command.GetStatementHandle(), 0u);
    {
      // Counted only from here on, after the first Prepare: preparing a prepared command again
      // must not reach the client library.
      KESTRO_COUNT_ENTRY(isc_dsql_alloc_statement2) alloc;
      KESTRO_COUNT_ENTRY(isc_dsql_prepare) prepare;
      command.Prepare();
      EXPECT_EQ(alloc.Calls() + prepare.Calls(), 0);
    }
    // Unprepare puts everything back to the start: no handle, inactive, and type 0.
    command.Unprepare();
    EXPECT_EQ(command.GetCursorState(), csInactive);
    EXPECT_EQ(command.GetStatementHandle(), 0u);
    EXPECT_EQ(command.StatementType(), 0);
  }

  // An EXECUTE BLOCK answers 100, prepared or not, whatever type the server gives it;
  // another statement its StatementType (0 before the prepare).
  TGDSCommand& block = Command("EXECUTE BLOCK AS DECLARE X INTEGER; BEGIN X = 1; END");
  EXPECT_EQ(block.StatementTypeOrBlock(), 100);
  block.Prepare();
  EXPECT_NE(block.StatementType(), 0);
  EXPECT_EQ(block.StatementTypeOrBlock(), 100);
  TGDSCommand& plain = Command("SELECT * FROM T");
  EXPECT_EQ(plain.StatementTypeOrBlock(), 0);
  // The kept reference is the command itself, from the first request on.
  EXPECT_EQ(plain.GetSelfReference(), &plain);
  // Asked a second time to show that the answer does not change between requests.
  EXPECT_EQ(plain.GetSelfReference(), &plain);

  // Empty text and text of only white space are refused before a statement handle is allocated, so
  // there is nothing to release afterwards.
  for (const char* blank : {"", " \t\r\n  "}) {
    KESTRO_COUNT_ENTRY(isc_dsql_alloc_statement2) alloc;
    TGDSCommand& command = Command(blank);
    EXPECT_EQ(MessageOf([&] { command.Prepare(); }), "SQL statement cannot be empty");
    EXPECT_EQ(alloc.Calls(), 0);
  }

  // This statement is refused only once its handle exists, so the refusal has to free it: exactly
  // one call, after which the handle is 0 and the command inactive.
  KESTRO_COUNT_ENTRY(isc_dsql_free_statement) freed;
  TGDSCommand& command = Command("SET TRANSACTION");
  EXPECT_EQ(MessageOf([&] { command.Prepare(); }), "Unsupported SQL type");
  EXPECT_EQ(command.GetStatementHandle(), 0u);
  EXPECT_EQ(command.GetCursorState(), csInactive);
  EXPECT_EQ(freed.Calls(), 1);

  TGDSCommand& bad = Command("SELECT * FROM NO_SUCH_TABLE");
  try {
    bad.Prepare();
    // Reached only if Prepare did not throw; without it a missing error would pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const EIBCError& e) {
    EXPECT_EQ(e.ErrorNumber, 335544569) << e.Message();
  }
  // A prepare that fails on the server must not leave a handle behind either.
  EXPECT_EQ(bad.GetStatementHandle(), 0u);
}

TEST_F(CommandLiveTest, RowCountersAgainstTheServer) {
  TGDSCommand& insert = Command("INSERT INTO T (ID) SELECT ID FROM S");
  // Execute on an unprepared command prepares it, runs it and unprepares it again. The counters
  // have to outlive that, as they are read afterwards.
  insert.Execute();
  EXPECT_EQ(insert.GetCursorState(), csInactive);  // prepared for the execution only
  EXPECT_EQ(insert.InsertedRows(), 3);
  EXPECT_EQ(insert.UpdatedRows(), 0);
  EXPECT_EQ(insert.DeletedRows(), 0);
  EXPECT_EQ(insert.RowsAffected(), 3);
  Variant v;
  insert.GetProp(prInsertedRows, v);
  EXPECT_EQ(v.AsInteger(), 3);
  insert.GetProp(prRowsAffected, v);
  EXPECT_EQ(v.AsInteger(), 3);

  TGDSCommand& update = Command("UPDATE T SET NAME = 'x'");
  // Prepared by hand this time, so the statement stays prepared after the run and the state is
  // csExecuted, not csInactive.
  update.Prepare();
  update.Execute();
  EXPECT_EQ(update.GetCursorState(), csExecuted);
  EXPECT_EQ(update.UpdatedRows(), 3);
  EXPECT_EQ(update.RowsAffected(), 3);

  // T holds the IDs 1, 2 and 3, so two rows go and one remains for the check at the end.
  TGDSCommand& remove = Command("DELETE FROM T WHERE ID < 3");
  remove.Execute();
  EXPECT_EQ(remove.DeletedRows(), 2);
  EXPECT_EQ(remove.RowsAffected(), 2);

  TGDSCommand& off = Command("DELETE FROM S WHERE ID = 3");
  // With the query for counts switched off the row is still deleted, but the counters stay 0. The
  // count of S at the end, 2 of 3, shows that the delete took place.
  off.SetProp(prQueryRowsAffected, false);
  off.Execute();
  EXPECT_EQ(off.RowsAffected(), 0);
  EXPECT_EQ(off.DeletedRows(), 0);

  TGDSCommand& proc = Command("EXECUTE PROCEDURE P");
  proc.Execute();
  EXPECT_EQ(proc.RowsAffected(), 0);

  TGDSCommand& ddl = Command("CREATE TABLE U (A INTEGER)");
  ddl.Execute();
  EXPECT_EQ(ddl.RowsAffected(), 0);
  // isql-fb looks at the database from its own connection and sees only committed rows, so the
  // work is committed before the counts are compared.
  transaction_->Commit();
  connection_->Disconnect();
  EXPECT_EQ(IsqlCount(target_, "T"), 1);
  EXPECT_EQ(IsqlCount(target_, "S"), 2);
  // Zero rows, but the query itself works only if the CREATE TABLE went through.
  EXPECT_EQ(IsqlCount(target_, "U"), 0);
}

TEST_F(CommandLiveTest, ExecuteStatesAndNotification) {
  // Collects what the handler is told, one entry for each execution in order.
  std::vector<bool> told;
  struct TListener {
    std::vector<bool>* told;
    void After(bool ok) { told->push_back(ok); }
  } listener{&told};
  TGDSCommand& failing = Command("INSERT INTO T (ID) VALUES ('not a number')");
  failing.AfterExecute = TAfterBatchExecuteMethod::Of<&TListener::After>(&listener);
  // The text can't be converted to an integer. The command was not prepared beforehand, so after
  // the error it must be inactive again, with no handle and no longer executing.
  EXPECT_THROW(failing.Execute(), EIBCError);
  EXPECT_EQ(failing.GetCursorState(), csInactive);
  EXPECT_EQ(failing.GetStatementHandle(), 0u);
  EXPECT_FALSE(failing.Executing());

  // The same command is used again with a valid text. The handler stays attached and is told of
  // both runs, first the failure and then the success.
  failing.SetSQL("INSERT INTO T (ID) VALUES (7)");
  failing.Execute();
  EXPECT_EQ(told, (std::vector<bool>{false, true}));

  TGDSCommand& busy = Command("INSERT INTO T (ID) VALUES (8)");
  busy.Prepare();
  // The state is set by hand to act as if a run were under way; Execute must then return without
  // calling the client library.
  busy.SetCursorState(csExecuting);
  {
    KESTRO_COUNT_ENTRY(isc_dsql_execute) execute;
    busy.Execute();
    EXPECT_EQ(execute.Calls(), 0);
  }
  // Put back, because Execute would otherwise go on doing nothing.
  busy.SetCursorState(csPrepared);
  busy.Execute();
  busy.Execute();  // a prepared statement runs again
  // The counter covers the last run only: two runs of one row each give 1, not 2.
  EXPECT_EQ(busy.InsertedRows(), 1);
  transaction_->Commit();
  connection_->Disconnect();
  // One row with ID 7 and two with ID 8; the failed insert added nothing.
  EXPECT_EQ(IsqlCount(target_, "T"), 3);
}

TEST_F(CommandLiveTest, CursorNameAndPlan) {
  TGDSCommand& forUpdate = Command("SELECT * FROM S FOR UPDATE");
  forUpdate.Prepare();
  {
    // Counting starts after Prepare, which shows that it is Execute that gives the FOR UPDATE
    // cursor its name, and just once.
    KESTRO_COUNT_ENTRY(isc_dsql_set_cursor_name) named;
    forUpdate.Execute();
    EXPECT_EQ(named.Calls(), 1);
  }
  EXPECT_EQ(forUpdate.GetCursorState(), csExecuted);

  TGDSCommand& select = Command("SELECT * FROM RDB$DATABASE");
  Variant v;
  // Before the prepare there is no plan, and the property answers an empty string instead of
  // raising an error.
  select.GetProp(prCmdPlan, v);
  EXPECT_EQ(v.AsString(), "");
  select.Prepare();
  select.GetProp(prCmdPlan, v);
  EXPECT_EQ(v.AsString(), "PLAN (RDB$DATABASE NATURAL)");
  const AnsiString detailed = select.GetPlan(true);
  EXPECT_NE(detailed.find("RDB$DATABASE"), std::string::npos);
  // Each line feed must follow a carriage return. The test of i comes first so that a line feed at
  // the very start fails the check instead of reading before the string.
  for (size_t i = 0; i < detailed.size(); ++i)
    if (detailed[i] == '\n') {
      EXPECT_TRUE(i > 0 && detailed[i - 1] == '\r') << detailed;
    }
  // Makes sure that the loop had a line break to look at; a plan on one line would pass it without
  // testing anything.
  EXPECT_NE(detailed.find("\r\n"), std::string::npos) << detailed;

  TGDSCommand& insert = Command("INSERT INTO T (ID) VALUES (1)");
  insert.Prepare();
  // A plain insert has no access plan, so the text is empty even though the statement is prepared.
  EXPECT_EQ(insert.GetPlan(false), "");
}

// Not named for the thread-sanitizer run: the embedded engine overflows its deadlock detector.
TEST_F(CommandLiveTest, BreakExecFromASecondThreadCancelsALongStatement) {
  TGDSCommand& idle = Command("SELECT 1 FROM RDB$DATABASE");
  EXPECT_NO_THROW(idle.BreakExec());  // nothing runs

  // The loop only has to last long enough for a cancel to arrive. Should it finish first, number
  // stays 0 and the check below fails.
  TGDSCommand& slow = Command(
      "EXECUTE BLOCK AS DECLARE I BIGINT = 0; BEGIN WHILE (I < 2000000000) DO I = I + 1; END");
  slow.Prepare();
  // Read by the canceller while this thread writes it, hence atomic.
  std::atomic<bool> stop{false};
  std::thread canceller([&] {
    // Cancelling is repeated every 50 ms because a single request could come before the statement
    // has started and be lost.
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      try {
        // Errors are swallowed here because an exception that leaves a thread's function ends the
        // whole program.
        slow.BreakExec();
      } catch (...) {
      }
    }
  });
  int32_t number = 0;
  try {
    slow.Execute();
  } catch (const EIBCError& e) {
    number = e.ErrorNumber;
  }
  stop = true;
  // Joined before the state is checked, so no further cancel can interfere, and because destroying
  // a thread that is still joinable ends the program.
  canceller.join();
  EXPECT_EQ(number, 335544794);
  // The statement was prepared by hand, so a cancelled run returns it to csPrepared and keeps it
  // usable; an unprepared command would fall back to csInactive.
  EXPECT_EQ(slow.GetCursorState(), csPrepared);
  EXPECT_NO_THROW(slow.BreakExec());
}

// Sqld is the number of fields described and Sqln the number there is room for, so Sqln must never
// be the smaller. The SELECT shows no outputs at this point, although T has two columns, while the
// RETURNING column is already counted.
TEST_F(CommandLiveTest, DescribeGrowsTheDescriptors) {
  struct Case {
    const char* sql;
    int16_t inputs, outputs;
  } cases[] = {
      {"INSERT INTO T (ID, NAME) VALUES (?, ?) RETURNING ID", 2, 1},
      {"SELECT * FROM T WHERE ID = ?", 1, 0},
      {"UPDATE T SET NAME = 'a'", 0, 0},
  };
  for (const Case& c : cases) {
    TGDSCommand& command = Command(c.sql);
    command.Prepare();
    command.DescribeStatement(true);
    ASSERT_NE(command.InSQLDA(), nullptr);
    EXPECT_EQ(command.InSQLDA()->Sqld(), c.inputs) << c.sql;
    EXPECT_GE(command.InSQLDA()->Sqln(), c.inputs);
    EXPECT_EQ(command.OutSQLDA()->Sqld(), c.outputs) << c.sql;
    EXPECT_EQ(command.InSQLDA()->VarType(), vtGDS);  // a Firebird client uses version 1 descriptors
  }
}

// A command made by the connection takes over its default transaction and the connection itself.
// Ping, however, must work after the commit without starting that transaction again.
TEST_F(CommandLiveTest, ConnectionCommandsRunInTheInternalTransaction) {
  std::unique_ptr<TCRCommand> command = connection_->CreateCommand();
  ASSERT_TRUE(command->InheritsFrom(TGDSCommand::StaticClass()));
  EXPECT_EQ(command->GetTransaction(), transaction_);
  EXPECT_EQ(command->GetConnection(), connection_.get());
  transaction_->Commit();
  EXPECT_NO_THROW(connection_->Ping());
  EXPECT_FALSE(transaction_->GetInTransaction());
}

// Once the connection is marked as lost, Unprepare must not call the client library for a handle
// that has no server behind it, yet it still has to reset the command's own state.
TEST_F(CommandLiveTest, FreeAfterTheConnectionIsLost) {
  TGDSCommand& command = Command("SELECT * FROM T");
  command.Prepare();
  TGDS* gds = connection_->GetGDS();
  KESTRO_COUNT_ENTRY(isc_dsql_free_statement) freed;
  gds->ConnectionLost = true;
  EXPECT_NO_THROW(command.Unprepare());
  // Cleared again, because the connection is really still open and the teardown has to close it in
  // the normal way.
  gds->ConnectionLost = false;
  EXPECT_EQ(freed.Calls(), 0);
  EXPECT_EQ(command.GetCursorState(), csInactive);
}

}  // namespace
}  // namespace kestro
