// Batches of the abstract command with a fake driver: the checks before anything runs, the
// batch command, the transaction and savepoint steps on success and on failure at any step,
// and the transaction lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "CRAccessTestUtil.h"
#include "dataaccess/CRAccess.h"

namespace kestro {
namespace {

// What the fake driver does and what it saw.
struct TBatchScript {
  bool needsTransaction = false;
  bool needsSavepoint = false;
  // A positive value below the rows asked for plays a driver that splits the batch. With 4 against
  // a batch of 10 rows, the batch guards itself with a transaction or savepoint even when both
  // flags above are false.
  int32_t runRows = 0;                 // GetBatchIters answers this (0: the rows asked for)
  std::vector<std::string> failAt;     // steps that raise: "Execute", "Commit", "Savepoint", ...
  std::vector<std::string> log;        // the steps in call order
  std::vector<std::string> executions; // what the batch command held when it executed
  std::function<void(TCRCommand&)> onExecute;

  // The entry is logged before the step may raise, so a failing step still shows in the log. With
  // failAt {"Commit"} the log ends in Commit, Rollback, After(False). Matching uses the bare step
  // name, while the entry may carry an argument.
  void Step(const std::string& step, const std::string& entry) {
    log.push_back(entry);
    if (std::find(failAt.begin(), failAt.end(), step) != failAt.end()) throw Exception(step + " failed");
  }
};

// The library creates the driver objects through their class records, so they take no script
// argument and reach it through this pointer. It is valid only between SetUp and TearDown.
TBatchScript* script = nullptr;

class TBatchTransaction : public TCRTransaction {
  KESTRO_CLASS_META(TBatchTransaction, TCRTransaction, TCRTransactionClass)
 public:
  // The transaction the application opened before the batch.
  void Open() { SetActive(true); }
  // The state changes only after the step has passed. A start that raises leaves the transaction
  // idle, which is what the "idle, start fails" case expects afterwards.
  void StartTransaction() override {
    script->Step("StartTransaction", "StartTransaction");
    SetActive(true);
  }
  // A commit that raises leaves the transaction active, so there is still something to roll back.
  // The following Rollback step then clears the state.
  void Commit() override {
    script->Step("Commit", "Commit");
    SetActive(false);
  }
  void Rollback() override {
    script->Step("Rollback", "Rollback");
    SetActive(false);
  }
  // Savepoints leave the active state alone. The name goes into the log so that the undo can be
  // matched to the savepoint it belongs to.
  void Savepoint(std::string_view name) override { script->Step("Savepoint", "Savepoint(" + std::string(name) + ")"); }
  void RollbackToSavepoint(std::string_view name) override {
    script->Step("RollbackToSavepoint", "RollbackToSavepoint(" + std::string(name) + ")");
  }
};

struct TBatchCommandClass : TCRCommandClass {
  using TCRCommandClass::TCRCommandClass;
  // The base class raises an error here, so a command that has to parse markers needs this
  // override.
  const TSQLParserClass* GetParserClass() const override { return TSQLParser::StaticClass(); }
};

class TBatchCommand : public TCRCommand {
  KESTRO_CLASS_META(TBatchCommand, TCRCommand, TBatchCommandClass)
 public:
  // Counts commands alive, including the batch command that the library makes behind the test's
  // back. It is a plain int, as the helper threads in this file only lock and unlock.
  TBatchCommand() { ++live; }
  ~TBatchCommand() override { --live; }
  bool BatchNeedsTransaction() override { return script->needsTransaction; }
  bool BatchNeedsSavepoint() override { return script->needsSavepoint; }
  int32_t GetBatchIters(int32_t iters) override { return script->runRows > 0 ? script->runRows : iters; }
  void Execute() override {
    Variant parseDisabled;
    GetProp(prParseDisabled, parseDisabled);
    // One line per run: text, rows, offset, rows processed, parse disabled and trim flag. It is
    // taken before onExecute runs, so it shows what the library set up and not what the callback
    // changes.
    script->executions.push_back(SQL() + "|" + std::to_string(BatchIters()) + "|" + std::to_string(BatchOffset()) +
                                 "|" + std::to_string(RowsProcessed()) + "|" + VarToStr(parseDisabled) + "|" +
                                 (TrimFixedChar() ? "trim" : "-"));
    // The callback comes before the step, so it also runs when Execute is scripted to fail.
    if (script->onExecute) script->onExecute(*this);
    script->Step("Execute", "Execute");
  }

  static inline int live = 0;
};

struct TBatchConnectionClass : TCRConnectionClass {
  using TCRConnectionClass::TCRConnectionClass;
  // Both CreateCommand and the inner batch command use this class, which is why the two count in
  // TBatchCommand::live.
  const TCRCommandClass* GetCommandClass() const override { return TBatchCommand::StaticClass(); }
  const TCRTransactionClass* GetTransactionClass() const override { return TBatchTransaction::StaticClass(); }
};

class TBatchConnection : public TCRConnection {
  KESTRO_CLASS_META(TBatchConnection, TCRConnection, TBatchConnectionClass)
 public:
  // Freeing a connection disconnects it first and the base version raises an abstract error, so
  // even a driver with nothing to close must override this.
  void Disconnect() override {}
};

void RecordAfterBatch(void* context, bool succeeded) {
  static_cast<TBatchScript*>(context)->log.push_back(succeeded ? "After(True)" : "After(False)");
}

using test::MessageOf;

class CRAccessCommandBatch : public ::testing::Test {
 protected:
  // The script is set before any driver object exists. SetSQL creates the parameters, so their
  // array sizes can only be given after it. Twelve values each is the limit for offset plus rows
  // in the tests below.
  void SetUp() override {
    script = &s;
    live_before = TBatchCommand::live;
    conn = NewConnection<TBatchConnection>();
    cmd = conn->CreateCommand();
    cmd->SetSQL("INSERT INTO t VALUES (:a, :b)");
    for (int i = 0; i < cmd->Params().Count(); ++i) cmd->Params().Items(i)->SetArraySize(12);
    cmd->AfterBatchExecute = TAfterBatchExecuteMethod(&RecordAfterBatch, &s);
  }
  // The command goes before the connection it refers to. The count is compared once both are gone,
  // so a batch command left behind would show up here.
  void TearDown() override {
    cmd.reset();
    conn.reset();
    EXPECT_EQ(TBatchCommand::live, live_before);
    script = nullptr;
  }
  // The cast holds because GetTransactionClass names TBatchTransaction.
  TBatchTransaction* Transaction() { return static_cast<TBatchTransaction*>(conn->GetInternalTransaction()); }

  TBatchScript s;
  int live_before = 0;
  std::unique_ptr<TBatchConnection, TCRConnectionDeleter> conn;
  std::unique_ptr<TCRCommand> cmd;
};

TEST_F(CRAccessCommandBatch, ChecksComeBeforeAnythingRuns) {
  cmd->SetSQL("SELECT a FROM t WHERE b = :b");
  // A new text replaces the parameters, so the array size has to be set again after each SetSQL.
  cmd->Params().Items(0)->SetArraySize(12);
  EXPECT_EQ(MessageOf([&] { cmd->ExecuteBatch(2, 0); }), "The SQL statement is not allowable for a bulk operation");
  cmd->SetSQL("UPDATE t SET a = :a");
  cmd->Params().Items(0)->SetArraySize(12);
  // 5 + 10 = 15 rows would reach past the 12 values of the parameter. 5 + 7 = 12 below just fits.
  EXPECT_EQ(MessageOf([&] { cmd->ExecuteBatch(10, 5); }), "Invalid batch parameters count");
  EXPECT_TRUE(s.log.empty());
  // A refused batch leaves no trace: no step logged, no batch command made and no transaction
  // opened.
  EXPECT_EQ(cmd->GetBatchCommand(), nullptr);
  EXPECT_FALSE(Transaction()->GetInTransaction());
  // Exactly all rows is fine.
  cmd->ExecuteBatch(7, 5);
  EXPECT_EQ(s.log, (std::vector<std::string>{"Execute", "After(True)"}));
}

TEST_F(CRAccessCommandBatch, TheBatchCommandIsMadeOnceAndSetBeforeItRuns) {
  cmd->SetTrimFixedChar(true);
  // The first run leaves 99 in the batch command. The second recorded run must still show 0
  // processed rows, so the counter is reset before each execution.
  s.onExecute = [](TCRCommand& batch) { batch.SetRowsProcessed(99); };
  cmd->ExecuteBatch(4, 2);
  TCRCommand* batch = cmd->GetBatchCommand();
  ASSERT_NE(batch, nullptr);
  EXPECT_TRUE(batch->Is<TBatchCommand>());
  EXPECT_EQ(batch->GetParentCommand(), cmd.get());
  EXPECT_EQ(batch->GetConnection(), conn.get());
  // Two more than before SetUp: cmd and its batch command. The second ExecuteBatch must not raise
  // this number.
  EXPECT_EQ(TBatchCommand::live, live_before + 2);
  cmd->ExecuteBatch(3, 9);
  EXPECT_EQ(cmd->GetBatchCommand(), batch);
  EXPECT_EQ(TBatchCommand::live, live_before + 2);
  // The final text of this command, taken as final by the batch command.
  EXPECT_EQ(s.executions, (std::vector<std::string>{"INSERT INTO t VALUES (?, ?)|4|2|0|True|trim",
                                                    "INSERT INTO t VALUES (?, ?)|3|9|0|True|trim"}));
  // The markers are already written as '?', and with parsing disabled the batch command makes no
  // parameters from them.
  EXPECT_EQ(batch->Params().Count(), 0);
}

// One ExecuteBatch(10, 0) call and its outcome. The rows below are filled by position, so a new
// field must keep this order or all rows change.
struct TBatchCase {
  const char* Name;
  bool Active;  // the transaction is open before the batch
  bool NeedsTransaction;
  bool NeedsSavepoint;
  int32_t RunRows;
  std::vector<std::string> FailAt;
  std::vector<std::string> Log;  // "SP" stands for the savepoint name
  const char* Error;             // nullptr: no failure
  bool ActiveAfter;
};

const std::vector<TBatchCase>& BatchCases() {
  // A failure in the opening step, StartTransaction or Savepoint, ends the batch with neither an
  // undo nor an After call. From Execute on, a failure gives After(False), after an undo if the
  // batch opened something itself. If the undo fails too, the caller still gets the first error,
  // "Execute failed".
  static const std::vector<TBatchCase> cases = {
      {"idle, nothing asked", false, false, false, 0, {}, {"Execute", "After(True)"}, nullptr, false},
      {"idle, transaction", false, true, false, 0, {}, {"StartTransaction", "Execute", "Commit", "After(True)"},
       nullptr, false},
      {"idle, transaction, execute fails", false, true, false, 0, {"Execute"},
       {"StartTransaction", "Execute", "Rollback", "After(False)"}, "Execute failed", false},
      {"idle, transaction, commit fails", false, true, false, 0, {"Commit"},
       {"StartTransaction", "Execute", "Commit", "Rollback", "After(False)"}, "Commit failed", false},
      {"idle, start fails", false, true, false, 0, {"StartTransaction"}, {"StartTransaction"},
       "StartTransaction failed", false},
      {"idle, savepoint asked", false, false, true, 0, {}, {"Execute", "After(True)"}, nullptr, false},
      {"active, savepoint", true, false, true, 0, {}, {"Savepoint(SP)", "Execute", "After(True)"}, nullptr, true},
      {"active, savepoint, execute fails", true, false, true, 0, {"Execute"},
       {"Savepoint(SP)", "Execute", "RollbackToSavepoint(SP)", "After(False)"}, "Execute failed", true},
      {"active, savepoint fails", true, false, true, 0, {"Savepoint"}, {"Savepoint(SP)"}, "Savepoint failed", true},
      {"active, undo fails too", true, false, true, 0, {"Execute", "RollbackToSavepoint"},
       {"Savepoint(SP)", "Execute", "RollbackToSavepoint(SP)", "After(False)"}, "Execute failed", true},
      {"active, transaction asked", true, true, false, 0, {}, {"Execute", "After(True)"}, nullptr, true},
      {"active, transaction asked, execute fails", true, true, false, 0, {"Execute"}, {"Execute", "After(False)"},
       "Execute failed", true},
      // Rows split by the driver: the batch opens a transaction or a savepoint of its own and
      // undoes it on failure, whatever the driver asks for.
      {"idle, split", false, false, false, 4, {}, {"StartTransaction", "Execute", "Commit", "After(True)"}, nullptr,
       false},
      {"idle, split, execute fails", false, false, false, 4, {"Execute"},
       {"StartTransaction", "Execute", "Rollback", "After(False)"}, "Execute failed", false},
      {"active, split, execute fails", true, false, false, 4, {"Execute"},
       {"Savepoint(SP)", "Execute", "RollbackToSavepoint(SP)", "After(False)"}, "Execute failed", true},
  };
  return cases;
}

TEST_F(CRAccessCommandBatch, TransactionAndSavepointSteps) {
  const std::string savepoint = cmd->BatchSavepointName();
  for (const TBatchCase& c : BatchCases()) {
    SCOPED_TRACE(c.Name);
    s.needsTransaction = c.NeedsTransaction;
    s.needsSavepoint = c.NeedsSavepoint;
    s.runRows = c.RunRows;
    // The old failures go before the transaction is prepared and the new ones come after it, so
    // that preparing a case cannot raise.
    s.failAt.clear();
    s.log.clear();
    // The cases share one transaction, so each sets its own starting state. An open transaction
    // left by the case before is reset for an idle one.
    if (c.Active) {
      Transaction()->Open();
    } else if (Transaction()->GetInTransaction()) {
      Transaction()->Reset();
    }
    s.failAt = c.FailAt;
    const std::string message = MessageOf([&] { cmd->ExecuteBatch(10, 0); });
    EXPECT_EQ(message, c.Error != nullptr ? c.Error : "<no error>");
    std::vector<std::string> expected = c.Log;
    for (std::string& entry : expected) {
      // The search is case sensitive, so it passes over the "Sa" of "Savepoint(SP)" and finds the
      // placeholder in the brackets.
      const size_t at = entry.find("SP");
      if (at != std::string::npos) entry.replace(at, 2, savepoint);
    }
    EXPECT_EQ(s.log, expected);
    EXPECT_EQ(Transaction()->GetInTransaction(), c.ActiveAfter);
  }
}

// ^SAVEPOINT_BU_[0-9A-F]{16}$
bool IsSavepointName(const std::string& name) {
  const std::string prefix = "SAVEPOINT_BU_";
  // The length, 13 + 16 = 29, is checked first, so the digit check below runs over exactly 16
  // characters.
  if (name.size() != prefix.size() + 16 || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

TEST_F(CRAccessCommandBatch, SavepointNameIdentifiesTheCommand) {
  auto other = conn->CreateCommand();
  const std::string mine = cmd->BatchSavepointName();
  EXPECT_TRUE(IsSavepointName(mine)) << mine;
  EXPECT_TRUE(IsSavepointName(other->BatchSavepointName()));
  EXPECT_FALSE(IsSavepointName("SAVEPOINT_BU_00000000000000af"));
  EXPECT_NE(mine, other->BatchSavepointName());
  // The name must not change between calls, since the undo has to name the savepoint that was set.
  EXPECT_EQ(cmd->BatchSavepointName(), mine);
}

// Whether another thread can take the transaction's lock now (it waits up to the limit).
bool LockFreeFromOtherThread(TCRTransaction* transaction, std::chrono::milliseconds limit) {
  auto attempt = std::async(std::launch::async, [transaction] {
    transaction->Lock();
    transaction->Unlock();
  });
  // A future from std::async waits for its thread when it is destroyed. On a timeout this function
  // therefore returns only once the lock has been obtained, so it must not be called where the
  // caller's own thread holds the lock.
  return attempt.wait_for(limit) == std::future_status::ready;
}

TEST_F(CRAccessCommandBatch, LockHeldOnlyInsideAnActiveTransactionThreaded) {
  TBatchTransaction* transaction = Transaction();
  // Declared outside the callback on purpose. If it were destroyed inside, it would wait for a
  // lock that the running batch still holds, and neither would go on.
  std::future<void> pending;
  bool freeDuringIdleBatch = false;
  bool blockedDuringActiveBatch = false;

  // The batch opens its own transaction here, yet the lock stays free: only a transaction already
  // active when the batch begins is locked.
  s.onExecute = [&](TCRCommand&) { freeDuringIdleBatch = LockFreeFromOtherThread(transaction, std::chrono::seconds(10)); };
  s.needsTransaction = true;
  cmd->ExecuteBatch(2, 0);
  EXPECT_TRUE(freeDuringIdleBatch);

  // The first batch committed and left the transaction idle. Once opened here, it stays active
  // through both remaining batches.
  transaction->Open();
  s.onExecute = [&](TCRCommand&) {
    pending = std::async(std::launch::async, [transaction] {
      transaction->Lock();
      transaction->Unlock();
    });
    blockedDuringActiveBatch = pending.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
  };
  cmd->ExecuteBatch(2, 0);
  EXPECT_TRUE(blockedDuringActiveBatch);
  // The waiting thread gets the lock as soon as the batch has returned, which shows the release
  // after success.
  EXPECT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);

  // Released after a failure too.
  s.onExecute = nullptr;
  s.needsSavepoint = true;
  s.failAt = {"Execute"};
  EXPECT_EQ(MessageOf([&] { cmd->ExecuteBatch(2, 0); }), "Execute failed");
  EXPECT_TRUE(LockFreeFromOtherThread(transaction, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace kestro
