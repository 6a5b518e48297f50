/*
 * Checks the transaction base class and the contract between it and a driver subclass. The base
 * keeps the active and native flags, the options, the connection list, an owner, an error hook and
 * a reentrant lock, while a driver supplies the start and end operations and reports through
 * SetActive and SetNative. Two small subclasses play the driver: one changes the base flags, the
 * other overrides the question whether a transaction is running. Failures are compared by their
 * full message, and the state is read again afterwards to show that a refused call changed
 * nothing. The last tests use real threads to show that the lock excludes and is given back on an
 * exception.
 */
#include "dataaccess/CRAccessTransaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "dataaccess/DAConsts.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"

namespace kestro {
namespace {

// The transaction only keeps connection pointers and never looks at the objects, so
// plain placeholders stand in for connections here.
struct FakeConnection {
  int id = 0;
};

// The result may be stored and compared but not dereferenced, since no real connection lives at
// that address.
TCRConnection* AsConnection(FakeConnection& c) { return reinterpret_cast<TCRConnection*>(&c); }

// A driver-like transaction without a server: it keeps the active flag and counts the
// calls that would reach the server.
class TTestTransaction : public TCRTransaction {
  KESTRO_CLASS_META(TTestTransaction, TCRTransaction, TCRTransactionClass)
 public:
  // Both checks run before any change, so a refused start leaves the flags and the counter alone.
  // The state check comes first: an active transaction is reported as active whatever its list
  // holds.
  void StartTransaction() override {
    CheckInactive();
    if (ConnectionCount() == 0) throw Exception(SNoConnectionsInTransaction);
    SetActive(true);
    // Having started the transaction itself, this object is also the one to end it. AssignConnect
    // from an active source gives the opposite answer.
    SetNative(true);
    ++server_calls;
  }
  void Commit() override {
    CheckActive();
    SetActive(false);
    ++server_calls;
  }
  void Rollback() override {
    CheckActive();
    SetActive(false);
    ++server_calls;
  }

  int server_calls = 0;
};

// Answers GetInTransaction from its own switch and leaves the base flag alone.
class TSwitchTransaction : public TCRTransaction {
  KESTRO_CLASS_META(TSwitchTransaction, TCRTransaction, TCRTransactionClass)
 public:
  bool GetInTransaction() const override { return in_transaction; }
  bool in_transaction = false;
};

// Create hands back a base pointer, so ownership moves through release() into a pointer of the
// derived type; the static cast holds because this class record makes exactly that class. The
// result is active, lists one connection and has server_calls at 1. Only the address of the
// connection is kept, so the caller's object has to outlive any use of it.
std::unique_ptr<TTestTransaction> StartedTransaction(FakeConnection& connection) {
  std::unique_ptr<TCRTransaction> t = TTestTransaction::StaticClass()->Create();
  auto result = std::unique_ptr<TTestTransaction>(static_cast<TTestTransaction*>(t.release()));
  result->AddConnection(AsConnection(connection));
  result->StartTransaction();
  return result;
}

// Also pins the class: a subclass of Exception would be caught here too, but the name check would
// then record a failure and the test would go on. If nothing is thrown, the marker text makes the
// caller's comparison fail.
AnsiString MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName().c_str(), "Exception");
    return e.Message();
  }
  return "(no exception)";
}

TEST(CRTransactionTest, NewTransactionThroughTheClassFactory) {
  const TCRTransactionClass* cls = TCRTransaction::StaticClass();
  std::unique_ptr<TCRTransaction> t = cls->Create();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->ClassType(), cls);
  EXPECT_FALSE(t->GetInTransaction());
  EXPECT_FALSE(t->GetInTransactionEx());
  EXPECT_EQ(t->GetTransactionId(), 0);
  EXPECT_FALSE(t->IsReadOnlyReadCommitted());
  EXPECT_TRUE(t->Native());
  EXPECT_EQ(t->Owner(), nullptr);
  EXPECT_FALSE(t->OnError().Assigned());
  EXPECT_EQ(t->ConnectionCount(), 0);
  EXPECT_EQ(t->GetConnections().Count(), 0);

  Variant v;
  // The level travels as a plain integer and the read-only option as a boolean, so the variant's
  // type is checked along with its value.
  EXPECT_TRUE(t->GetProp(prIsolationLevel, v));
  EXPECT_EQ(v.VType(), varInteger);
  EXPECT_EQ(v.AsInteger(), 0);
  EXPECT_EQ(t->IsolationLevel(), ilReadCommitted);
  EXPECT_TRUE(t->GetProp(prReadOnly, v));
  EXPECT_EQ(v.VType(), varBoolean);
  EXPECT_FALSE(v.AsBoolean());

  // A driver's class record makes the driver's class.
  std::unique_ptr<TCRTransaction> d = TTestTransaction::StaticClass()->Create();
  EXPECT_EQ(d->ClassName(), "TTestTransaction");
  EXPECT_TRUE(d->Is<TCRTransaction>());
}

TEST(CRTransactionTest, EnumerationsKeepTheirDeclarationOrder) {
  // The order matters because SetProp and GetProp carry a level as its number; moving an entry
  // would change what a stored 4 means.
  const TCRIsolationLevel levels[] = {ilReadCommitted, ilReadUnCommitted, ilRepeatableRead,
                                      ilIsolated,      ilSnapshot,        ilCustom};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<int>(levels[i]), i);
  EXPECT_EQ(static_cast<int>(taCommit), 0);
  EXPECT_EQ(static_cast<int>(taRollback), 1);
}

TEST(CRTransactionTest, ConnectionListKeepsEachConnectionOnceInOrder) {
  FakeConnection c[3] = {{1}, {2}, {3}};
  {
    TCRTransaction t;
    EXPECT_TRUE(t.AddConnection(AsConnection(c[0])));
    EXPECT_TRUE(t.AddConnection(AsConnection(c[1])));
    // A duplicate is refused with false rather than an exception, and the first entry keeps its
    // place, so the count stays at 2.
    EXPECT_FALSE(t.AddConnection(AsConnection(c[0])));
    EXPECT_EQ(t.ConnectionCount(), 2);
    EXPECT_TRUE(t.AddConnection(AsConnection(c[2])));

    // This is a reference to the live list, not a copy, so the removals further down show through
    // it as well.
    const TCRConnections& list = t.GetConnections();
    ASSERT_EQ(list.Count(), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(list.Items(i), AsConnection(c[i]));
      EXPECT_EQ(t.Connections(i), AsConnection(c[i]));
    }
    // With three entries the valid indexes are 0 to 2; one past the end and a negative index both
    // raise.
    EXPECT_THROW(list.Items(3), EListError);
    EXPECT_THROW(t.Connections(-1), EListError);

    // Removing the middle entry closes the gap: c[2] moves from index 2 to index 1. A second
    // removal, or one of a connection that was never added, returns false and changes nothing.
    EXPECT_TRUE(t.RemoveConnection(AsConnection(c[1])));
    EXPECT_FALSE(t.RemoveConnection(AsConnection(c[1])));
    FakeConnection stranger{9};
    EXPECT_FALSE(t.RemoveConnection(AsConnection(stranger)));
    ASSERT_EQ(t.ConnectionCount(), 2);
    EXPECT_EQ(list.Items(0), AsConnection(c[0]));
    EXPECT_EQ(list.Items(1), AsConnection(c[2]));
    EXPECT_EQ(list.IndexOf(AsConnection(c[2])), 1);
    EXPECT_EQ(list.IndexOf(AsConnection(c[1])), -1);
  }
  // The transaction is gone; the connections it listed are untouched.
  EXPECT_EQ(c[0].id, 1);
  EXPECT_EQ(c[2].id, 3);
}

TEST(CRTransactionTest, PropertiesReadBackWhatWasSet) {
  TCRTransaction t;
  Variant v;
  // Counting from zero, 4 is the place of ilSnapshot in the enumeration.
  EXPECT_TRUE(t.SetProp(prIsolationLevel, 4));
  EXPECT_TRUE(t.GetProp(prIsolationLevel, v));
  EXPECT_EQ(v.AsInteger(), 4);
  EXPECT_EQ(t.IsolationLevel(), ilSnapshot);

  EXPECT_TRUE(t.SetProp(prReadOnly, true));
  EXPECT_TRUE(t.GetProp(prReadOnly, v));
  EXPECT_TRUE(v.AsBoolean());
  EXPECT_TRUE(t.ReadOnly());
  // Still the base answer; only a driver relates the two options.
  EXPECT_FALSE(t.IsReadOnlyReadCommitted());

  // The options may change in any state.
  FakeConnection c;
  auto active = StartedTransaction(c);
  EXPECT_TRUE(active->SetProp(prIsolationLevel, static_cast<int>(ilCustom)));
  EXPECT_EQ(active->IsolationLevel(), ilCustom);
  EXPECT_TRUE(active->GetInTransaction());
}

TEST(CRTransactionTest, AnIsolationLevelOutsideTheEnumerationIsRefused) {
  TCRTransaction t;
  t.SetProp(prIsolationLevel, static_cast<int>(ilRepeatableRead));
  // -1 and 6 lie just outside the valid range 0 to 5. 256 would become 0, a valid level, if it
  // were narrowed to one byte before the range check, so the check has to see the full integer.
  for (int bad : {-1, 6, 255, 256}) {
    EXPECT_EQ(MessageOf([&] { t.SetProp(prIsolationLevel, bad); }),
              "Invalid value " + std::to_string(bad) + " of property 22");
    EXPECT_EQ(t.IsolationLevel(), ilRepeatableRead);
  }
}

TEST(CRTransactionTest, BaseOperationsRaiseTheirTextsAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(TCRTransaction&)> call;
    const char* expected;
  };
  const Case cases[] = {
      {"SetProp 99", [](TCRTransaction& t) { t.SetProp(99, 1); },
       "Internal error in TCRTransaction.SetProp.\r\nInvalid Prop: 99"},
      {"GetProp 99", [](TCRTransaction& t) { Variant v; t.GetProp(99, v); },
       "Internal error in TCRTransaction.GetProp.\r\nInvalid Prop: 99"},
      {"StartTransaction", [](TCRTransaction& t) { t.StartTransaction(); },
       "The TCRTransaction.StartTransaction procedure must be overriden"},
      {"Commit", [](TCRTransaction& t) { t.Commit(); },
       "The TCRTransaction.Commit procedure must be overriden"},
      {"Rollback", [](TCRTransaction& t) { t.Rollback(); },
       "The TCRTransaction.Rollback procedure must be overriden"},
      {"CommitRetaining", [](TCRTransaction& t) { t.CommitRetaining(); },
       "Operation is not supported by the database"},
      {"RollbackRetaining", [](TCRTransaction& t) { t.RollbackRetaining(); },
       "Operation is not supported by the database"},
      {"Savepoint", [](TCRTransaction& t) { t.Savepoint("SP1"); },
       "Operation is not supported by the database"},
      {"ReleaseSavepoint", [](TCRTransaction& t) { t.ReleaseSavepoint("SP1"); },
       "Operation is not supported by the database"},
      {"RollbackToSavepoint", [](TCRTransaction& t) { t.RollbackToSavepoint("SP1"); },
       "Operation is not supported by the database"},
      {"CheckActive", [](TCRTransaction& t) { t.CheckActive(); },
       "Can't perform operation on inactive transaction"},
  };
  FakeConnection c;
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    TCRTransaction t;
    t.AddConnection(AsConnection(c));
    // Both options are set away from their defaults, so a failing call that reset them would be
    // noticed below. Each case gets its own transaction and cannot hide the effects of an earlier
    // one.
    t.SetProp(prIsolationLevel, static_cast<int>(ilSnapshot));
    t.SetProp(prReadOnly, true);
    EXPECT_EQ(MessageOf([&] { tc.call(t); }), tc.expected);
    EXPECT_FALSE(t.GetInTransaction());
    EXPECT_TRUE(t.Native());
    EXPECT_EQ(t.ConnectionCount(), 1);
    EXPECT_EQ(t.IsolationLevel(), ilSnapshot);
    EXPECT_TRUE(t.ReadOnly());
  }

  // An unknown id leaves the caller's value as it was.
  TCRTransaction t;
  // GetProp writes to the caller's variant only for an id it knows; a text is used here because
  // neither property would produce one.
  Variant v = "kept";
  EXPECT_THROW(t.GetProp(99, v), Exception);
  EXPECT_EQ(v.AsString(), "kept");
}

TEST(CRTransactionTest, DriverStartsAndEndsThroughTheChecks) {
  std::unique_ptr<TCRTransaction> base = TTestTransaction::StaticClass()->Create();
  auto& t = static_cast<TTestTransaction&>(*base);
  // Neither refused call reaches the counter. The 2 expected at the end is one successful start
  // plus one commit.
  EXPECT_EQ(MessageOf([&] { t.StartTransaction(); }), "There are no connections in the transaction");
  EXPECT_EQ(MessageOf([&] { t.Commit(); }), "Can't perform operation on inactive transaction");

  FakeConnection c;
  t.AddConnection(AsConnection(c));
  t.StartTransaction();
  EXPECT_TRUE(t.GetInTransaction());
  EXPECT_EQ(MessageOf([&] { t.StartTransaction(); }), "Can't perform operation on active transaction");
  EXPECT_EQ(MessageOf([&] { t.CheckInactive(); }), "Can't perform operation on active transaction");
  EXPECT_NO_THROW(t.CheckActive());
  // The retaining and savepoint operations the driver does not supply stay unsupported.
  EXPECT_EQ(MessageOf([&] { t.CommitRetaining(); }), "Operation is not supported by the database");
  EXPECT_TRUE(t.GetInTransaction());
  t.Commit();
  EXPECT_FALSE(t.GetInTransaction());
  EXPECT_EQ(t.server_calls, 2);
}

// The base flag stays false throughout, so these expectations hold only if the checks and
// GetInTransactionEx call the virtual GetInTransaction instead of reading the flag.
TEST(CRTransactionTest, ChecksAndInTransactionExFollowTheVirtualAnswer) {
  TSwitchTransaction t;
  EXPECT_FALSE(t.GetInTransactionEx());
  EXPECT_NO_THROW(t.CheckInactive());
  EXPECT_THROW(t.CheckActive(), Exception);

  t.in_transaction = true;
  TCRTransaction& base = t;
  EXPECT_TRUE(base.GetInTransactionEx());
  EXPECT_NO_THROW(base.CheckActive());
  EXPECT_EQ(MessageOf([&] { base.CheckInactive(); }), "Can't perform operation on active transaction");
}

TEST(CRTransactionTest, AssignConnectTakesOverTheState) {
  FakeConnection c;
  auto source = StartedTransaction(c);

  // From an active source: active, and no longer the one to end it.
  TCRTransaction taken;
  // Only the state is taken over: the source lists one connection, yet the target's list stays
  // empty.
  taken.AssignConnect(source.get());
  EXPECT_TRUE(taken.GetInTransaction());
  EXPECT_FALSE(taken.Native());
  EXPECT_EQ(taken.ConnectionCount(), 0);

  // From an idle source: idle, native kept.
  auto target = StartedTransaction(c);
  TCRTransaction idle;
  // The target was active and native before. The idle source clears the active flag, while the
  // native flag survives because there is no foreign transaction to leave alone.
  target->AssignConnect(&idle);
  EXPECT_FALSE(target->GetInTransaction());
  EXPECT_TRUE(target->Native());

  // The null check comes before any change, so the transaction taken over earlier is still active.
  EXPECT_THROW(taken.AssignConnect(nullptr), EAssertionFailed);
  EXPECT_TRUE(taken.GetInTransaction());
}

TEST(CRTransactionTest, ResetClearsTheActiveFlagWithoutAServerCall) {
  FakeConnection c;
  auto t = StartedTransaction(c);
  // The one call counted so far is the start; Reset must not add a second.
  ASSERT_EQ(t->server_calls, 1);
  t->Reset();
  EXPECT_FALSE(t->GetInTransaction());
  EXPECT_EQ(t->server_calls, 1);
  EXPECT_EQ(t->ConnectionCount(), 1);
  // Idle again: it can be started anew.
  t->StartTransaction();
  EXPECT_TRUE(t->GetInTransaction());
}

TEST(CRTransactionTest, OwnerAndErrorHookAreKeptForTheDriver) {
  struct Receiver {
    // fail is passed by reference, so the receiver's answer gets back to the caller. The address
    // of the exception is kept to show that the very same object arrives, not a copy.
    void OnError(const Exception& e, bool& fail) {
      seen = &e;
      fail = false;
    }
    const Exception* seen = nullptr;
  } receiver;
  TCRTransaction t;
  TObject owner;
  t.SetOwner(&owner);
  // The hook is bound to the receiver's address. The receiver is declared before the transaction
  // and therefore destroyed after it.
  t.SetOnError(TErrorProc::Of<&Receiver::OnError>(&receiver));
  EXPECT_EQ(t.Owner(), &owner);

  Exception error("client error");
  bool fail = true;
  t.OnError()(error, fail);
  EXPECT_EQ(receiver.seen, &error);
  EXPECT_FALSE(fail);
}

TEST(CRTransactionTest, LockIsReentrantAndTheGuardReleasesOnAnException) {
  TCRTransaction t;
  // Each Lock needs its own Unlock on the same thread. With a lock that is not reentrant, the
  // second call would not return normally.
  t.Lock();
  t.Lock();
  t.Unlock();
  t.Unlock();

  EXPECT_THROW(
      {
        TCRTransactionLockGuard guard(t);
        TCRTransactionLockGuard again(t);
        throw std::runtime_error("batch failed");
      },
      std::runtime_error);

  // Released twice over: another thread takes it at once.
  std::thread other([&] {
    TCRTransactionLockGuard guard(t);
  });
  // If one of the two levels were still held, the other thread could not finish and this join
  // would hang instead of reporting a failure.
  other.join();
}

TEST(CRTransactionLockThreaded, SecondThreadWaitsWhileTheLockIsHeld) {
  TCRTransaction t;
  std::atomic<bool> entered{false};
  std::atomic<bool> trying{false};
  int shared = 0;  // guarded by the transaction's lock

  // Declared outside the block so that the join comes after the guard is gone. Joining while the
  // guard is held would deadlock, as the thread waits for that same lock.
  std::thread other;
  {
    TCRTransactionLockGuard guard(t);
    other = std::thread([&] {
      // Set just before the lock is requested; the main thread spins on it so that its pause
      // starts only once this thread is running.
      trying = true;
      TCRTransactionLockGuard inner(t);
      entered = true;
      ++shared;
    });
    while (!trying) std::this_thread::yield();
    // Gives the second thread time to reach the lock. The pause decides only how surely a broken
    // lock is caught: a slow thread cannot make a working lock fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
    ++shared;
  }
  other.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(shared, 2);

  // The guard also gives the lock back when the holder fails.
  std::atomic<int> done{0};
  auto batch = [&](bool fail) {
    for (int i = 0; i < 200; ++i) {
      // The guard lives inside the try block, so unwinding releases the lock before the handler
      // runs.
      try {
        TCRTransactionLockGuard guard(t);
        ++shared;
        if (fail && i % 2 == 0) throw Exception("batch failed");
      } catch (const Exception&) {
      }
    }
    ++done;
  };
  std::thread a(batch, true);
  std::thread b(batch, false);
  a.join();
  b.join();
  EXPECT_EQ(done, 2);
  // 2 from the first part plus 200 from each thread. The failing batch throws after its increment,
  // so its 100 exceptions cost no counts; a smaller total would mean that increments ran at the
  // same time and were lost.
  EXPECT_EQ(shared, 402);
}

}  // namespace
}  // namespace kestro
