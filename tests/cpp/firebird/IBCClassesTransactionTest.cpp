// The Firebird transaction: the TPB byte for byte, and the transaction life on the
// embedded engine and the loopback server, checked against CURRENT_TRANSACTION and against
// isql-fb reading what a commit wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FbLiveFixture.h"
#include "FbTestEnv.h"
#include "IBCClassesTestUtil.h"
#include "firebird/IBCClassesConnection.h"
#include "firebird/IBCClassesTransaction.h"

namespace kestro {
namespace {

using fbtest::EmbeddedTarget;
using fbtest::IsqlCount;
using fbtest::NewTargetConnection;
using fbtest::QueryInt64;
using fbtest::ServerTarget;
using fbtest::TDbTarget;

using Bytes = std::vector<int>;

// Each byte is widened to an int so that a failed comparison prints plain numbers. BuildTPB has to
// run first, since the pointer and the length describe its last result.
Bytes Tpb(TGDSTransaction& transaction) {
  transaction.BuildTPB();
  const uint8_t* p = transaction.TPB();
  return Bytes(p, p + transaction.TPBLength());
}

using fbtest::MessageOf;

// ---- the TPB --------------------------------------------------------------------------------------

TEST(IBCClassesTPBTest, IsolationLevelsAndLines) {
  // Each row pairs property values with the exact bytes they must give; all start with 3. An
  // option with a value is written as its code, a one-byte length and the value. So
  // "lock_write=T1" gives 11, 2, 'T', '1', and "lock_timeout=70000" gives 21, 4 and the four bytes
  // of 0x00011170 with the lowest first: 0x70, 0x11, 0x01, 0. The text "nan" is no error here but
  // yields a timeout of 10. The leading 3 does not count as an option either, so "shared" still
  // adds its own 3. Blank lines and a line without a name are skipped.
  struct Case {
    TCRIsolationLevel level;
    bool readOnly;
    const char* params;  // property 1033 (read only with ilCustom)
    Bytes expected;
  } cases[] = {
      {ilReadCommitted, false, "", {3, 15, 17, 7, 9}},
      {ilReadCommitted, true, "", {3, 15, 17, 7, 8}},
      {ilSnapshot, true, "", {3, 2, 7, 8}},
      {ilRepeatableRead, false, "", {3, 2, 7, 9}},
      {ilIsolated, false, "", {3, 1, 9}},
      {ilCustom, false, "", {3}},
      {ilCustom, false, "isc_tpb_concurrency;wait;write", {3, 2, 6, 9}},
      {ilCustom, false, "read_committed;rec_version;lock_timeout=5", {3, 15, 17, 21, 4, 5, 0, 0, 0}},
      {ilCustom, false, "lock_write=T1", {3, 11, 2, 'T', '1'}},
      {ilCustom, false, "LOCK_READ=T2;protected", {3, 10, 2, 'T', '2', 4}},
      {ilCustom, false, "lock_timeout=nan", {3, 21, 4, 10, 0, 0, 0}},
      {ilCustom, false, "lock_timeout=70000", {3, 21, 4, 0x70, 0x11, 0x01, 0}},
      // An option is written once; bytes of lengths and values do not count as options.
      {ilCustom, false, "wait;nowait;wait", {3, 6, 7}},
      {ilCustom, false, "shared", {3, 3}},
      {ilCustom, false, "lock_timeout=5;exclusive", {3, 21, 4, 5, 0, 0, 0, 5}},
      {ilCustom, false, "lock_timeout=1;lock_timeout=2", {3, 21, 4, 1, 0, 0, 0}},
      {ilCustom, false, "  ;=x;read", {3, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    TGDSTransaction transaction;
    // The level goes in before the lines: with a level other than ilCustom, setting prTPBParams
    // just empties the list, and the ilCustom rows would lose their options.
    transaction.SetProp(prIsolationLevel, static_cast<int>(c.level));
    transaction.SetProp(prReadOnly, c.readOnly);
    transaction.SetProp(prTPBParams, c.params);
    EXPECT_EQ(Tpb(transaction), c.expected);
  }
}

TEST(IBCClassesTPBTest, LinesThatCannotBePlaced) {
  // One transaction serves all the cases, since setting prTPBParams replaces the lines of the case
  // before. It also shows that a failed build does not stop the next one from reporting its own
  // error.
  TGDSTransaction transaction;
  transaction.SetProp(prIsolationLevel, static_cast<int>(ilCustom));
  // A known but refused name is reported in its full isc_tpb_ form even when given short, as
  // "verb_time" is, while an unknown name is echoed as written. The value of 256 bytes is one more
  // than a one-byte length can hold.
  struct Case {
    std::string params;
    std::string message;
  } cases[] = {
      {"verb_time", "Unsupported TPB constant (isc_tpb_verb_time)"},
      {"isc_tpb_commit_time", "Unsupported TPB constant (isc_tpb_commit_time)"},
      {"foo", "Unknown TPB constant (foo)"},
      {"read;lock_timeout=5;foo", "Unknown TPB constant (foo)"},
      {"lock_write=" + std::string(256, 'T'),
       "The value of isc_tpb_lock_write is too long: 256 bytes (at most 255)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    transaction.SetProp(prTPBParams, c.params);
    EXPECT_EQ(MessageOf([&] { transaction.BuildTPB(); }), c.message);
    // A failed build leaves no half-written block: in "read;lock_timeout=5;foo" two good lines
    // come before the bad one, and the length is still 0.
    EXPECT_EQ(transaction.TPBLength(), 0);
  }

  // The level itself is accepted by SetProp; the refusal comes when the TPB is built.
  TGDSTransaction uncommitted;
  uncommitted.SetProp(prIsolationLevel, static_cast<int>(ilReadUnCommitted));
  EXPECT_EQ(MessageOf([&] { uncommitted.BuildTPB(); }), "Unsupported transaction isolation level");
}

TEST(IBCClassesTPBTest, ParamsProperty) {
  TGDSTransaction transaction;
  transaction.SetProp(prTPBParams, "wait;read");  // not ilCustom: only emptied
  EXPECT_EQ(transaction.GetParams()->Count(), 0);
  transaction.SetProp(prIsolationLevel, static_cast<int>(ilCustom));
  // Lines are split at semicolons and at line breaks, then trimmed, and empty pieces are dropped,
  // so this text gives two entries. Reading the property back joins them with a single "\n", not
  // with the separators that were given.
  transaction.SetProp(prTPBParams, " wait;\r\nread ");
  EXPECT_EQ(transaction.GetParams()->Count(), 2);
  Variant text;
  transaction.GetProp(prTPBParams, text);
  EXPECT_EQ(text.AsString(), "wait\nread");
  EXPECT_TRUE(transaction.SetProp(4242, 1));  // other ids are accepted and ignored
  // Reading is stricter than writing: the id that SetProp has just accepted makes GetProp throw.
  EXPECT_EQ(MessageOf([&] { transaction.GetProp(4242, text); }),
            "Internal error in TCRTransaction.GetProp.\r\nInvalid Prop: 4242");
}

TEST(IBCClassesTPBTest, TransactionIdAnswers) {
  // The answer is an item byte, a two-byte length and the value, both with the lowest byte first.
  // In the first array the length is 4 and the value 0x2A, thus 42. In the second the length is 8,
  // the low half 1 and the high half 2, thus 2 * 2^32 + 1. A length of 3 is refused although its
  // three bytes are present.
  const uint8_t four[] = {4, 4, 0, 0x2A, 0, 0, 0};
  const uint8_t eight[] = {4, 8, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  const uint8_t three[] = {4, 3, 0, 1, 2, 3};
  EXPECT_EQ(TGDSTransaction::DecodeTransactionId(four, sizeof four), 42);
  EXPECT_EQ(TGDSTransaction::DecodeTransactionId(eight, sizeof eight), (int64_t{2} << 32) | 1);
  EXPECT_EQ(MessageOf([&] { TGDSTransaction::DecodeTransactionId(three, sizeof three); }),
            "Unsupported length of TransactionID (isc_info_tra_id)");
}

// ---- the transaction life on both engines ------------------------------------------------------

class TransactionLiveTest : public fbtest::FirebirdTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // The check comes before the base SetUp, so a skipped test sets nothing up. It also keeps
    // ServerTarget from being reached without a server, whose settings it reads through the
    // TestServer pointer.
    if (GetParam() && fbtest::TestServer() == nullptr) GTEST_SKIP() << "no test server (FB_TEST_PORT is not set)";
    FirebirdTest::SetUp();
  }

  // A new database with the table T (ID INTEGER).
  TDbTarget NewDatabase(const std::string& name = "test.fdb") {
    // The name matters for the embedded engine alone; CreateServerDb takes none. A test that needs
    // two embedded databases must therefore pass two different names.
    const TDbTarget target = GetParam() ? ServerTarget(CreateServerDb()) : EmbeddedTarget(CreateEmbeddedDb(name));
    auto connection = NewTargetConnection(target);
    connection->Connect("");
    TGDSTransaction* transaction = connection->GetGDSTransaction();
    transaction->StartTransaction();
    transaction->ExecuteImmediate("CREATE TABLE T (ID INTEGER)");
    // The table has to be committed before the connection closes, because the tests open
    // connections of their own and must find T there.
    transaction->Commit();
    connection->Disconnect();
    return target;
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, TransactionLiveTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Server" : "Embedded"; });

TEST_P(TransactionLiveTest, StartCommitRollbackAndRetaining) {
  auto connection = NewTargetConnection(NewDatabase());
  connection->Connect("");
  // This pointer is kept for the whole test, across the Disconnect and the second Connect further
  // down, so the connection must keep the same transaction object through both.
  TGDSTransaction* transaction = connection->GetGDSTransaction();
  EXPECT_EQ(MessageOf([&] { transaction->Commit(); }), "Can't perform operation on inactive transaction");
  EXPECT_EQ(MessageOf([&] { transaction->GetTransactionId(); }), "Can't perform operation on inactive transaction");
  EXPECT_EQ(MessageOf([&] { transaction->Savepoint("S"); }), "Can't perform operation on inactive transaction");

  transaction->StartTransaction();
  ASSERT_TRUE(transaction->GetInTransaction());
  // The id from the client call is compared with what the engine says inside the same transaction,
  // so both have to go through the same handle.
  EXPECT_EQ(transaction->GetTransactionId(),
            QueryInt64(*connection, transaction->TransactionHandlePtr(), "SELECT CURRENT_TRANSACTION FROM RDB$DATABASE"));
  EXPECT_EQ(MessageOf([&] { transaction->StartTransaction(); }), "Can't perform operation on active transaction");
  // The list of lines guards itself: while the transaction is active, adding to it directly is
  // refused, just as a second start is.
  EXPECT_EQ(MessageOf([&] { transaction->GetParams()->Add("wait"); }),
            "Can't perform operation on active transaction");

  const isc_tr_handle handle = transaction->GetHandle();
  const int64_t firstId = transaction->GetTransactionId();
  transaction->ExecuteImmediate("INSERT INTO T VALUES (1)");
  transaction->CommitRetaining();
  EXPECT_EQ(transaction->GetHandle(), handle);
  // A retaining commit keeps the handle but goes on under a new transaction number, so an id read
  // before it must not be reused afterwards.
  EXPECT_NE(transaction->GetTransactionId(), firstId);
  EXPECT_EQ(transaction->GetTransactionId(),
            QueryInt64(*connection, transaction->TransactionHandlePtr(), "SELECT CURRENT_TRANSACTION FROM RDB$DATABASE"));
  transaction->ExecuteImmediate("INSERT INTO T VALUES (2)");
  transaction->RollbackRetaining();
  EXPECT_EQ(transaction->GetHandle(), handle);
  // Row 1 was made permanent by the retaining commit, and the retaining rollback took back just
  // row 2, which leaves one row.
  EXPECT_EQ(QueryInt64(*connection, transaction->TransactionHandlePtr(), "SELECT COUNT(*) FROM T"), 1);
  transaction->Commit();
  EXPECT_FALSE(transaction->GetInTransaction());
  EXPECT_EQ(transaction->GetHandle(), 0u);

  transaction->StartTransaction();
  transaction->ExecuteImmediate("INSERT INTO T VALUES (3)");
  transaction->Rollback();
  EXPECT_FALSE(transaction->GetInTransaction());
  transaction->StartTransaction();
  // Row 3 went with the rollback, so the count is still 1. Row 4 is then left uncommitted on
  // purpose, and the count of 2 after the reconnect (rows 1 and 4) proves that Disconnect
  // committed it.
  EXPECT_EQ(QueryInt64(*connection, transaction->TransactionHandlePtr(), "SELECT COUNT(*) FROM T"), 1);
  transaction->ExecuteImmediate("INSERT INTO T VALUES (4)");
  // Disconnect commits the active internal transaction.
  connection->Disconnect();
  EXPECT_FALSE(transaction->GetInTransaction());
  connection->Connect("");
  transaction->StartTransaction();
  EXPECT_EQ(QueryInt64(*connection, transaction->TransactionHandlePtr(), "SELECT COUNT(*) FROM T"), 2);
  transaction->Commit();
}

TEST_P(TransactionLiveTest, SavepointUndoesOneInsert) {
  const TDbTarget target = NewDatabase();
  auto connection = NewTargetConnection(target);
  connection->Connect("");
  TGDSTransaction* transaction = connection->GetGDSTransaction();
  transaction->StartTransaction();
  transaction->ExecuteImmediate("INSERT INTO T VALUES (1)");
  transaction->Savepoint("S1");
  transaction->ExecuteImmediate("INSERT INTO T VALUES (2)");
  // Rolling back to S1 undoes row 2 but keeps the savepoint itself, which is why it can still be
  // released on the next line. After the release the name is gone and the same call fails, yet the
  // transaction stays usable and commits row 1.
  transaction->RollbackToSavepoint("S1");
  transaction->ReleaseSavepoint("S1");
  EXPECT_EQ(MessageOf([&] { transaction->RollbackToSavepoint("S1"); }).empty(), false);  // released
  transaction->Commit();
  connection->Disconnect();
  EXPECT_EQ(IsqlCount(target, "T"), 1);
}

TEST_P(TransactionLiveTest, TwoAttachmentsCommitTogether) {
  const TDbTarget first = NewDatabase("one.fdb");
  const TDbTarget second = NewDatabase("two.fdb");
  auto c1 = NewTargetConnection(first);
  auto c2 = NewTargetConnection(second);
  c1->Connect("");

  // Declared after c1 and c2, so it is destroyed before the connections whose raw pointers it was
  // given.
  TGDSTransaction transaction;
  EXPECT_EQ(MessageOf([&] { transaction.StartTransaction(); }), "There are no connections in the transaction");
  transaction.AddConnection(c1.get());
  transaction.AddConnection(c2.get());
  // A connection may be added while closed, but every one must be open at the start: c1 is
  // connected here and c2 is not, which is enough for the refusal.
  EXPECT_EQ(MessageOf([&] { transaction.StartTransaction(); }), "Can't start transaction with closed connection");
  c2->Connect("");

  // What isc_start_multiple receives.
  std::vector<uint8_t> blocks;
  short count = 0;
  {
    KESTRO_COUNT_ENTRY(isc_start_multiple) starts;
    // The blocks are copied while the call is running, so the checks below do not depend on how
    // long the caller keeps its buffer. If the entry were never called, count would stay 0 and the
    // assertion after the scope would stop the test before blocks is read.
    starts.Observe([&](ISC_STATUS*, isc_tr_handle*, short n, void* teb) {
      count = n;
      blocks.assign(static_cast<uint8_t*>(teb), static_cast<uint8_t*>(teb) + n * TISC_TEB::Size);
    });
    transaction.StartTransaction();
  }

  ASSERT_EQ(count, 2);
  TGDSConnection* connections[2] = {c1.get(), c2.get()};
  for (int i = 0; i < 2; ++i) {
    // Block i belongs to the connection added i-th. The fields are copied out with memcpy because
    // they lie at byte offsets in a plain byte buffer, where a cast pointer might be misaligned.
    const uint8_t* block = blocks.data() + i * TISC_TEB::Size;
    void* handleCell = nullptr;
    int32_t length = 0;
    void* tpb = nullptr;
    std::memcpy(&handleCell, block + TISC_TEB::DatabaseHandle, sizeof handleCell);
    std::memcpy(&length, block + TISC_TEB::TPBLength, sizeof length);
    std::memcpy(&tpb, block + TISC_TEB::TPB, sizeof tpb);
    // The block holds the address of the connection's handle, not its value. Both blocks share one
    // TPB buffer, and its five bytes come from the default settings, as no property was set.
    EXPECT_EQ(handleCell, connections[i]->DatabaseHandlePtr());
    EXPECT_EQ(length, 5);
    EXPECT_EQ(tpb, transaction.TPB());
  }

  transaction.ExecuteImmediate("INSERT INTO T VALUES (7)");  // on both, in list order
  transaction.Commit();
  c1->Disconnect();
  c2->Disconnect();
  EXPECT_EQ(IsqlCount(first, "T"), 1);
  EXPECT_EQ(IsqlCount(second, "T"), 1);
}

// A commit trigger that refuses every commit while T holds the row 13 ("no thirteen").
void RefuseCommitsOfThirteen(TGDSTransaction& transaction) {
  // The exception is created first because the trigger's body names it. This commit itself passes
  // as long as T holds no 13, so call this before inserting that row.
  transaction.StartTransaction();
  transaction.ExecuteImmediate("CREATE EXCEPTION E_NO 'no thirteen'");
  transaction.ExecuteImmediate(
      "CREATE TRIGGER TR_NO ON TRANSACTION COMMIT AS BEGIN "
      "IF (EXISTS(SELECT 1 FROM T WHERE ID = 13)) THEN EXCEPTION E_NO; END");
  transaction.Commit();
}

TEST_P(TransactionLiveTest, FailedCommitIsRolledBack) {
  const TDbTarget target = NewDatabase();
  auto connection = NewTargetConnection(target);
  connection->Connect("");
  TGDSTransaction* transaction = connection->GetGDSTransaction();
  RefuseCommitsOfThirteen(*transaction);

  transaction->StartTransaction();
  transaction->ExecuteImmediate("INSERT INTO T VALUES (13)");
  // Commit has to do two things here: pass on the engine's own message and still end the
  // transaction, so that the caller has no rollback to do.
  try {
    transaction->Commit();
    FAIL() << "the commit passed";
  } catch (const EIBCError& e) {
    EXPECT_NE(e.Message().find("no thirteen"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(transaction->GetInTransaction());  // rolled back on the same handle

  transaction->StartTransaction();
  // Had row 13 survived, the count would be 1 and the trigger would refuse the commit below as
  // well.
  EXPECT_EQ(QueryInt64(*connection, transaction->TransactionHandlePtr(), "SELECT COUNT(*) FROM T"), 0);
  transaction->ExecuteImmediate("INSERT INTO T VALUES (1)");
  transaction->Commit();
  connection->Disconnect();
  EXPECT_EQ(IsqlCount(target, "T"), 1);
}

TEST_P(TransactionLiveTest, FailedCommitRetainingUndoesItsWork) {
  const TDbTarget target = NewDatabase();
  auto connection = NewTargetConnection(target);
  connection->Connect("");
  TGDSTransaction* transaction = connection->GetGDSTransaction();
  RefuseCommitsOfThirteen(*transaction);

  // As autocommit runs it: each statement, then a commit that keeps the transaction.
  transaction->StartTransaction();
  transaction->ExecuteImmediate("INSERT INTO T VALUES (1)");
  transaction->CommitRetaining();
  transaction->ExecuteImmediate("INSERT INTO T VALUES (13)");
  EXPECT_NE(MessageOf([&] { transaction->CommitRetaining(); }).find("no thirteen"), std::string::npos);
  // The refused work is gone; the transaction goes on, and so does the next statement.
  EXPECT_TRUE(transaction->GetInTransaction());
  EXPECT_EQ(QueryInt64(*connection, transaction->TransactionHandlePtr(), "SELECT COUNT(*) FROM T WHERE ID = 13"), 0);
  transaction->ExecuteImmediate("INSERT INTO T VALUES (2)");
  transaction->CommitRetaining();
  // This rollback has nothing left to undo: rows 1 and 2 were made permanent by their retaining
  // commits and row 13 was already taken back, hence the final count of 2.
  transaction->Rollback();
  connection->Disconnect();
  EXPECT_EQ(IsqlCount(target, "T"), 2);
}

TEST_P(TransactionLiveTest, CommitThatLostTheConnectionReportsItsOwnError) {
  if (GetParam()) GTEST_SKIP() << "one engine is enough for a simulated loss";
  auto connection = NewTargetConnection(NewDatabase());
  connection->Connect("");
  TGDSTransaction* transaction = connection->GetGDSTransaction();
  transaction->StartTransaction();
  // The handle is copied because the transaction gives up its own when Commit fails, and the copy
  // is then the one way left to reach the engine's transaction.
  isc_tr_handle handle = transaction->GetHandle();

  TGDS* gds = fbtest::RealClient();
  std::string message;
  int32_t number = 0;
  {
    // The commit entry answers with a network read error in place of the real call, so the engine
    // never hears of the commit.
    fbtest::ScopedClientFault<&TGDS::isc_commit_transaction> fault(gds, 1, fbtest::ClientError(isc_net_read_err));
    try {
      transaction->Commit();
    } catch (const EIBCError& e) {
      message = e.Message();
      number = e.ErrorNumber;
    }
  }
  // The number must be that of the failed commit, not of anything tried after it. The object
  // counts as inactive although the engine's transaction is still open.
  EXPECT_EQ(number, isc_net_read_err) << message;
  EXPECT_FALSE(transaction->GetInTransaction());

  ISC_STATUS_ARRAY status = {};
  // A result of 0 shows that nothing had ended the transaction before, and it closes it while the
  // connection is still attached.
  EXPECT_EQ(gds->isc_rollback_transaction(status, &handle), 0);  // the real one is still open
}

}  // namespace
}  // namespace kestro
