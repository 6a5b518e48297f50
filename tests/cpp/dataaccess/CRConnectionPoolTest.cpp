// The pools on their own: lending and waiting, opening new connections, taking back,
// the versions, the overflow pool and the background pass.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRConnectionPoolFakes.h"

namespace kestro::test {
namespace {

using namespace std::chrono_literals;

void LogStartWait() { LogPoolEvent("StartWait"); }
void LogStopWait() { LogPoolEvent("StopWait"); }

int CountEvents(const std::string& entry) {
  std::lock_guard<std::mutex> guard(PoolEventLogMutex());
  int count = 0;
  for (const std::string& e : PoolEventLog()) count += e == entry ? 1 : 0;
  return count;
}

// Pools here are built without a manager and driven directly, so lending, returning and passes
// happen exactly when a test calls for them.
class CRConnectionPool : public ::testing::Test {
 protected:
  void SetUp() override {
    PoolCounters().Reset();
    PoolEventLog().clear();
  }
  void TearDown() override {
    // The wait limit, the notification procedures and the log switch are process-wide. Left set,
    // they would carry over into the next test.
    SetConnectionPoolWaitTimeout(INFINITE);
    SetWaitNotificationProcs(nullptr, nullptr);
    TPoolConnection::log_events = false;
  }

  std::unique_ptr<TPoolTestLocalPool> Bounded(int32_t maxSize) {
    // Changes the fixture's params, which stay as they are for later pools in the same test. Other
    // fields set earlier, such as MinPoolSize, therefore apply to those pools as well.
    params.MaxPoolSize = maxSize;
    return std::make_unique<TPoolTestLocalPool>(nullptr, params);
  }
  std::unique_ptr<TCROverflowConnectionPool> Overflow(int32_t maxSize) {
    params.MaxPoolSize = maxSize;
    return std::make_unique<TCROverflowConnectionPool>(nullptr, params);
  }
  // Lends as the manager does: under the pool's Lock.
  static TPoolConnection* Lend(TCRConnectionPool& pool) {
    // A borrower may block inside GetConnection. ReturnConnection is called without this lock and
    // has to get through meanwhile, or the wait would never end.
    TLock guard(pool.Lock());
    return static_cast<TPoolConnection*>(pool.GetConnection());
  }
  // Fills a bounded pool with count idle connections.
  static void FillIdle(TCRConnectionPool& pool, int count) {
    // All connections are lent before the first goes back; lending and returning one at a time
    // would reuse a single connection. count must not exceed the pool's capacity, or the next Lend
    // would wait with nobody to return anything.
    std::vector<TCRConnection*> lent;
    for (int i = 0; i < count; ++i) lent.push_back(Lend(pool));
    for (TCRConnection* c : lent) ASSERT_TRUE(pool.ReturnConnection(c));
  }

  TCRConnectionParameters params;
};

// ---- lending and waiting --------------------------------------------------------------------------

TEST_F(CRConnectionPool, ThirdBorrowerOfABoundedPoolWaitsAndGetsTheReturnedConnection) {
  auto pool = Bounded(2);
  // Raises the version to 1 before anything is lent, so the check of PoolVersion below can tell a
  // stamped connection from one left at 0.
  pool->Revalidate();
  TPoolConnection* c1 = Lend(*pool);
  TPoolConnection* c2 = Lend(*pool);
  ASSERT_NE(c1, nullptr);
  ASSERT_NE(c2, nullptr);
  EXPECT_NE(c1, c2);
  EXPECT_EQ(c1->Pool(), pool.get());
  EXPECT_EQ(c1->PoolVersion(), 1);
  EXPECT_EQ(pool->TakenCount(), 2);

  std::atomic<TCRConnection*> third{nullptr};
  std::thread borrower([&] { third = Lend(*pool); });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(third.load(), nullptr);
  EXPECT_TRUE(pool->ReturnConnection(c1));
  borrower.join();
  EXPECT_EQ(third.load(), c1);
  EXPECT_EQ(c1->Pool(), pool.get());
  // Still two: the third borrower was given c1 again and nothing new was opened.
  EXPECT_EQ(PoolCounters().connects, 2);

  EXPECT_TRUE(pool->ReturnConnection(c1));
  EXPECT_TRUE(pool->ReturnConnection(c2));
  EXPECT_EQ(pool->IdleCount(), 2);
  EXPECT_EQ(pool->TakenCount(), 0);
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 2);
  pool.reset();
  EXPECT_EQ(PoolCounters().Live(), 0);
}

TEST_F(CRConnectionPool, FiniteWaitLimitEndsWithMaximumConnectionsReached) {
  auto pool = Bounded(1);
  TPoolConnection* c = Lend(*pool);
  SetConnectionPoolWaitTimeout(50);
  EXPECT_EQ(PoolMessageOf([&] { Lend(*pool); }), "Maximum connections reached in pool");
  // The borrower that timed out must not count as a slot; the 1 is c itself.
  EXPECT_EQ(pool->TakenCount(), 1);
  EXPECT_TRUE(pool->ReturnConnection(c));
  EXPECT_EQ(pool->TakenCount(), 0);
}

TEST_F(CRConnectionPool, BorrowerWaitsWhileThePassHoldsTheLastSlot) {
  auto pool = Bounded(1);
  FillIdle(*pool, 1);
  TCRConnection* held = nullptr;
  uint32_t stamp = 0;
  // The connection is now neither idle nor lent, yet its slot is taken. A borrower therefore finds
  // an empty queue and a full pool, and has to wait for the pass to finish.
  ASSERT_TRUE(pool->HoldForPass(held, stamp));
  EXPECT_EQ(pool->TakenCount(), 1);

  // A generous limit: a borrower that gave up at once would fail here.
  SetConnectionPoolWaitTimeout(10000);
  std::atomic<TCRConnection*> got{nullptr};
  std::thread borrower([&] { got = Lend(*pool); });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(got.load(), nullptr);
  // Puts the connection back with the stamp it was taken out with, frees the slot and wakes the
  // borrower.
  EXPECT_TRUE(pool->ReleaseConnection(held, stamp));
  borrower.join();
  EXPECT_EQ(got.load(), held);
  EXPECT_TRUE(pool->ReturnConnection(got.load()));
}

TEST_F(CRConnectionPool, BoundedPoolWithoutCapacityRefusesAtOnce) {
  // A negative size is treated as 0. The wait limit is infinite here, so the refusal must come
  // without waiting: no connection could ever be returned to end the wait.
  for (int32_t size : {0, -3}) {
    auto pool = Bounded(size);
    EXPECT_EQ(pool->Capacity(), 0);
    EXPECT_EQ(PoolMessageOf([&] { Lend(*pool); }), "Maximum connections reached in pool");
    EXPECT_EQ(pool->TakenCount(), 0);
  }
}

// ---- new connections ------------------------------------------------------------------------------

TEST_F(CRConnectionPool, NewConnectionGetsItsLoginThenHandlerThenOptions) {
  params.Server = "srv";
  params.Username = "usr";
  params.Password = "pwd";
  params.CreateOptionObjects();
  params.SSLOptions->Cipher = "cipher";
  params.SSLOptions->CA = "ca";
  params.SSLOptions->Key = "key";
  params.SSLOptions->KeyPassword = "keypwd";
  params.SSLOptions->Cert = "cert";
  params.HttpOptions->Url = "http://tunnel";
  params.ProxyOptions->Hostname = "proxy";
  params.ProxyOptions->Port = 8080;
  int handlerStandIn = 0;
  // Only the address is used, to compare and to test for null. Nothing may call through it, which
  // is why it is taken off the connection before the return.
  auto* handler = reinterpret_cast<TCRIOHandler*>(&handlerStandIn);
  params.IOHandler = handler;
  SetWaitNotificationProcs(&LogStartWait, &LogStopWait);
  TPoolConnection::log_events = true;

  auto pool = Bounded(1);
  // The pool's own copy is equal to the request, option objects included.
  EXPECT_TRUE(pool->Parameters().Equals(&params));
  TPoolConnection* c = Lend(*pool);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->IOHandler(), handler);

  std::vector<std::string> expected = {"SetServer:srv", "SetUsername:usr", "SetPassword:pwd"};
  // The order of the ids is part of the test, since the two lists are compared element by element.
  // Sorting them would break it.
  for (int id : {68, 65, 67, 73, 66, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63}) {
    expected.push_back("SetProp:" + std::to_string(id));
  }
  expected.insert(expected.end(), {"StartWait", "Connect", "StopWait"});
  std::vector<std::string> seen;
  for (const std::string& entry : PoolEventLog()) {
    // rfind with position 0 tests for a prefix. For such entries the value is cut off:
    // "SetProp:58=8080 (handler set)" is compared as "SetProp:58".
    if (entry.rfind("SetProp:", 0) == 0) {
      EXPECT_NE(entry.find("(handler set)"), std::string::npos) << entry;
      seen.push_back(entry.substr(0, entry.find('=')));
    } else {
      seen.push_back(entry);
    }
  }
  EXPECT_EQ(seen, expected);
  // A few values travel as they stand.
  const auto has = [](const std::string& entry) {
    // Compares prefixes, so the handler note at the end of an entry does not matter.
    for (const std::string& e : PoolEventLog())
      if (e.rfind(entry, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has("SetProp:68=cipher"));
  EXPECT_TRUE(has("SetProp:51=http://tunnel"));
  EXPECT_TRUE(has("SetProp:58=8080"));
  c->SetIOHandler(nullptr);  // the stand-in is no handler
  EXPECT_TRUE(pool->ReturnConnection(c));

  // Without option objects only the login is set.
  PoolEventLog().clear();
  TCRConnectionParameters plain;
  plain.Server = "srv";
  TPoolTestLocalPool plainPool(nullptr, plain);
  TPoolConnection* p = Lend(plainPool);
  // Besides counting the connect, this shows that logging is still on; with an empty log the loop
  // below would pass without testing anything.
  EXPECT_EQ(CountEvents("Connect"), 1);
  for (const std::string& entry : PoolEventLog()) EXPECT_NE(entry.rfind("SetProp:", 0), 0u) << entry;
  EXPECT_TRUE(plainPool.ReturnConnection(p));
}

TEST_F(CRConnectionPool, FailedNewConnectionIsFreedAndItsSlotComesBack) {
  struct Case {
    const char* step;
    int failSetServer;
    int failConnects;
    const char* message;
    // How many StartWait and StopWait calls are expected. Initialising fails before the wait is
    // announced, giving 0 of each. A failing Connect happens between the two, and StopWait has to
    // follow even then, giving 1 of each.
    int notifications;
  };
  const Case cases[] = {
      {"initialise", 1, 0, "server refused", 0},
      {"connect", 0, 1, "connect failed", 1},
  };
  SetWaitNotificationProcs(&LogStartWait, &LogStopWait);
  // A slot that did not come back would make the second lending fail instead of hang.
  SetConnectionPoolWaitTimeout(2000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // The previous case's pool died at the end of its loop turn. Were it still alive here, its
    // connection would be destroyed after the reset and Live would go to -1.
    PoolCounters().Reset();
    PoolEventLog().clear();
    PoolCounters().failSetServer = c.failSetServer;
    PoolCounters().failConnects = c.failConnects;
    auto pool = Bounded(1);
    EXPECT_EQ(PoolMessageOf([&] { Lend(*pool); }), c.message);
    EXPECT_EQ(pool->TakenCount(), 0);
    EXPECT_EQ(PoolCounters().Live(), 0);
    EXPECT_EQ(CountEvents("StartWait"), c.notifications);
    EXPECT_EQ(CountEvents("StopWait"), c.notifications);
    TPoolConnection* next = Lend(*pool);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(pool->ReturnConnection(next));
  }

  // Uses the size of 1 left in params by the last Bounded call. The slot is taken before the
  // connector class is asked for or not at all; either way none may remain taken after the error.
  TCRLocalConnectionPool base(nullptr, params);
  EXPECT_EQ(PoolMessageOf([&] { Lend(base); }),
            "The TCRLocalConnectionPool.GetConnectorClass function must be overriden");
  EXPECT_EQ(base.TakenCount(), 0);
}

// ---- taking back ----------------------------------------------------------------------------------

TEST_F(CRConnectionPool, PutConnectionKeepsOnlyUsableConnections) {
  // One way for a connection to come back per row. A connection is kept when it is connected,
  // valid, within its lifetime and not older than the last Invalidate; after a Revalidate it must
  // also pass one check.
  struct Case {
    const char* name;
    // In milliseconds: the 20 ms sleep in the lifetime row is well past its limit of 1.
    uint32_t lifeTime;
    std::function<void(TCRLocalConnectionPool&)> beforeLending;
    std::function<void(TCRLocalConnectionPool&, TPoolConnection&)> beforeReturn;
    bool kept;
    int checks;
  };
  const auto nothing = [](TCRLocalConnectionPool&) {};
  const Case cases[] = {
      {"usable", 0, nothing, [](TCRLocalConnectionPool&, TPoolConnection&) {}, true, 0},
      {"not connected", 0, nothing, [](TCRLocalConnectionPool&, TPoolConnection& c) { c.Disconnect(); }, false, 0},
      {"lost its server while lent", 0, nothing,
       [](TCRLocalConnectionPool&, TPoolConnection& c) { c.SetIsValid(false); }, false, 0},
      {"outlived its lifetime", 1, nothing,
       [](TCRLocalConnectionPool&, TPoolConnection&) { std::this_thread::sleep_for(20ms); }, false, 0},
      {"lent before Invalidate", 0, nothing, [](TCRLocalConnectionPool& p, TPoolConnection&) { p.Invalidate(); },
       false, 0},
      {"lent after Revalidate, before Invalidate", 0, [](TCRLocalConnectionPool& p) { p.Revalidate(); },
       [](TCRLocalConnectionPool& p, TPoolConnection&) { p.Invalidate(); }, false, 0},
      {"revalidated, check fails", 0, nothing,
       [](TCRLocalConnectionPool& p, TPoolConnection& c) {
         // The connection was lent under the older version, so its return triggers a check.
         // Without this call the failing check would go unnoticed and the connection would be
         // kept.
         p.Revalidate();
         c.check_passes = false;
       },
       false, 1},
      {"revalidated, check raises", 0, nothing,
       [](TCRLocalConnectionPool& p, TPoolConnection& c) {
         p.Revalidate();
         // The exception must not reach the caller of ReturnConnection; it counts as a failed
         // check.
         c.check_raises = true;
       },
       false, 1},
      {"revalidated, check passes", 0, nothing,
       [](TCRLocalConnectionPool& p, TPoolConnection&) { p.Revalidate(); }, true, 1},
      {"discarded with a raising Disconnect", 0, nothing,
       [](TCRLocalConnectionPool& p, TPoolConnection& c) {
         p.Invalidate();
         // Invalidate makes the discard certain, and then Disconnect raises. The connection still
         // has to be freed and its slot given back.
         c.disconnect_fails = true;
       },
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoolCounters().Reset();
    params.ConnectionLifeTime = c.lifeTime;
    auto pool = Bounded(2);
    c.beforeLending(*pool);
    TPoolConnection* conn = Lend(*pool);
    c.beforeReturn(*pool, *conn);
    // Read after beforeReturn, because the "not connected" row has already called Disconnect once.
    // That row goes from 1 to 2, the other discarded ones from 0 to 1.
    const int disconnectsBefore = PoolCounters().disconnects;
    // When this answers false the connection has been freed, so conn is read further down in the
    // kept branch alone.
    EXPECT_EQ(pool->ReturnConnection(conn), c.kept);
    EXPECT_EQ(PoolCounters().checks, c.checks);
    EXPECT_EQ(pool->IdleCount(), c.kept ? 1 : 0);
    EXPECT_EQ(pool->TakenCount(), 0);
    EXPECT_EQ(PoolCounters().Live(), c.kept ? 1 : 0);
    if (c.kept) {
      EXPECT_EQ(conn->Pool(), nullptr);
      // A connection that passed its check takes over the current version; otherwise the next
      // lending would check it again.
      EXPECT_EQ(conn->PoolVersion(), pool->ValidateVersion());
    } else {
      EXPECT_EQ(PoolCounters().disconnects, disconnectsBefore + 1);
    }
  }
}

TEST_F(CRConnectionPool, PutConnectionOfAnotherPoolIsAnAssertion) {
  auto pool = Bounded(1);
  auto other = Bounded(1);
  TPoolConnection* c = Lend(*pool);
  EXPECT_THROW(other->PutConnection(c), EAssertionFailed);
  // The refused call must leave the connection with its real pool, so that it can still be
  // returned there.
  EXPECT_EQ(c->Pool(), pool.get());
  EXPECT_TRUE(pool->ReturnConnection(c));
}

// ---- versions on lending --------------------------------------------------------------------------

TEST_F(CRConnectionPool, InvalidateDiscardsLentAndIdleConnections) {
  auto pool = Bounded(3);
  TPoolConnection* c1 = Lend(*pool);
  TPoolConnection* c2 = Lend(*pool);
  EXPECT_TRUE(pool->ReturnConnection(c1));
  pool->Invalidate();
  EXPECT_FALSE(pool->ReturnConnection(c2));
  // The one alive is c1. Invalidate raises the version but frees nothing itself; idle connections
  // go when a lending or a pass comes across them.
  EXPECT_EQ(PoolCounters().Live(), 1);

  // The idle one is discarded at the lending and a new one opened in its place.
  TPoolConnection* c3 = Lend(*pool);
  EXPECT_EQ(PoolCounters().connects, 3);
  EXPECT_EQ(PoolCounters().Live(), 1);
  EXPECT_EQ(pool->IdleCount(), 0);
  EXPECT_EQ(pool->TakenCount(), 1);
  EXPECT_EQ(c3->PoolVersion(), pool->ValidateVersion());
  EXPECT_TRUE(pool->ReturnConnection(c3));
}

TEST_F(CRConnectionPool, RevalidateChecksEachIdleConnectionOnce) {
  auto pool = Bounded(2);
  FillIdle(*pool, 2);
  pool->Revalidate();
  TPoolConnection* a = Lend(*pool);
  TPoolConnection* b = Lend(*pool);
  EXPECT_EQ(PoolCounters().checks, 2);
  EXPECT_TRUE(pool->ReturnConnection(a));
  EXPECT_TRUE(pool->ReturnConnection(b));
  a = Lend(*pool);
  b = Lend(*pool);
  // The first lending after Revalidate checked both and brought them up to the current version, so
  // the second round adds no checks.
  EXPECT_EQ(PoolCounters().checks, 2);
  EXPECT_TRUE(pool->ReturnConnection(a));
  EXPECT_TRUE(pool->ReturnConnection(b));
}

TEST_F(CRConnectionPool, ValidateFlagChecksEveryLendingAndReplacesAFailure) {
  params.Validate = true;
  auto pool = Bounded(1);
  TPoolConnection* c = Lend(*pool);
  EXPECT_EQ(PoolCounters().checks, 0);  // a new connection is not checked
  EXPECT_TRUE(pool->ReturnConnection(c));
  EXPECT_EQ(Lend(*pool), c);
  EXPECT_EQ(PoolCounters().checks, 1);
  c->check_passes = false;
  EXPECT_TRUE(pool->ReturnConnection(c));  // its version is current: no check on the way back
  // The idle connection fails its check, is freed, and a new one is opened within the same
  // lending. The pool has one slot, so the replacement must use the slot of the failed one. c is
  // gone from here on.
  TPoolConnection* replaced = Lend(*pool);
  EXPECT_EQ(PoolCounters().checks, 2);
  EXPECT_EQ(PoolCounters().connects, 2);
  EXPECT_EQ(PoolCounters().Live(), 1);
  EXPECT_TRUE(replaced->check_passes);
  EXPECT_TRUE(pool->ReturnConnection(replaced));

  // The overflow pool answers none instead, the slot counted.
  auto overflow = Overflow(1);
  params.Pool = overflow.get();
  EXPECT_EQ(Lend(*overflow), nullptr);
  TPoolConnection* own = OpenOwnConnection(params);
  // params.PoolVersion was never filled in by a manager here, so the current version is set by
  // hand.
  own->SetPoolVersion(overflow->ValidateVersion());
  EXPECT_TRUE(overflow->ReturnConnection(own));
  own->check_passes = false;
  // params.Validate is still true, so own is checked, fails and is freed. The pool opens nothing
  // itself; it answers none and keeps the slot for the connection the caller is now to open.
  EXPECT_EQ(Lend(*overflow), nullptr);
  EXPECT_EQ(overflow->TakenCount(), 1);
  EXPECT_EQ(overflow->IdleCount(), 0);
}

// ---- the overflow pool ------------------------------------------------------------------------------

TEST_F(CRConnectionPool, OverflowPoolNeverWaitsAndQueuesTheCallersConnections) {
  auto pool = Overflow(2);
  // The size does not limit lending in this pool: three requests on a size of 2 all come back at
  // once and count three slots. It limits how many returned connections are queued.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Lend(*pool), nullptr);
  EXPECT_EQ(pool->TakenCount(), 3);
  EXPECT_EQ(PoolCounters().created, 0);

  params.Pool = pool.get();
  params.PoolVersion = pool->ValidateVersion();
  TPoolConnection* own1 = OpenOwnConnection(params);
  TPoolConnection* own2 = OpenOwnConnection(params);
  TPoolConnection* own3 = OpenOwnConnection(params);
  EXPECT_TRUE(pool->ReturnConnection(own1));
  EXPECT_TRUE(pool->ReturnConnection(own2));
  EXPECT_FALSE(pool->ReturnConnection(own3));  // the queue holds MaxPoolSize
  EXPECT_EQ(pool->IdleCount(), 2);
  EXPECT_EQ(pool->TakenCount(), 0);
  EXPECT_EQ(PoolCounters().Live(), 2);

  TPoolConnection* again = Lend(*pool);
  // The queue hands out the connection that came back first.
  EXPECT_EQ(again, own1);
  EXPECT_EQ(again->Pool(), pool.get());
  EXPECT_TRUE(pool->ReturnConnection(again));
  pool.reset();
  EXPECT_EQ(PoolCounters().Live(), 0);
}

TEST_F(CRConnectionPool, CancelLendingGivesTheSlotOfAFailedOpenBack) {
  auto pool = Overflow(1);
  params.Pool = pool.get();
  EXPECT_EQ(Lend(*pool), nullptr);
  EXPECT_EQ(pool->TakenCount(), 1);
  TCRConnectionPtr own = TPoolConnection::StaticClass()->Create();
  own->SetPool(pool.get());
  pool->CancelLending(own.get());
  EXPECT_EQ(own->Pool(), nullptr);
  EXPECT_EQ(pool->TakenCount(), 0);
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 0);
  // The first call cleared the connection's pool, so a second one asserts and cannot give back a
  // slot twice.
  EXPECT_THROW(pool->CancelLending(own.get()), EAssertionFailed);

  // With the slot back, the pass can examine and age out what is idle.
  EXPECT_EQ(Lend(*pool), nullptr);
  TPoolConnection* idle = OpenOwnConnection(params);
  EXPECT_TRUE(pool->ReturnConnection(idle));
  EXPECT_EQ(Lend(*pool), idle);
  idle->check_passes = false;
  EXPECT_TRUE(pool->ReturnConnection(idle));
  // A pass does not check a connection it sees for the first time after use. Revalidate makes the
  // check due, so the failing connection is dropped in this one pass.
  pool->Revalidate();
  pool->Validate();
  EXPECT_EQ(pool->IdleCount(), 0);
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 0);
}

TEST_F(CRConnectionPool, OverflowPoolOfSizeZeroKeepsNothing) {
  auto pool = Overflow(0);
  EXPECT_EQ(pool->Capacity(), 0);
  // A slot is counted even with size 0. The return below gives it back while refusing the
  // connection, which brings the total to 0.
  EXPECT_EQ(Lend(*pool), nullptr);
  params.Pool = pool.get();
  TPoolConnection* own = OpenOwnConnection(params);
  EXPECT_FALSE(pool->ReturnConnection(own));
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 0);
  pool->Validate();
  pool->Clear();
  EXPECT_EQ(PoolCounters().Live(), 0);
}

// ---- the background pass ----------------------------------------------------------------------------

TEST_F(CRConnectionPool, PassKeepsANewestFirstStampHistory) {
  auto pool = Bounded(2);
  pool->Validate();
  FillIdle(*pool, 1);  // stamp 1
  pool->Validate();
  FillIdle(*pool, 2);  // stamps 2 and 3
  pool->Validate();
  // Each pass puts the current stamp counter in front. The three passes saw 0, 1 and 3, so the
  // history reads 3, 1, 0.
  EXPECT_EQ(pool->StampHistory(0), 3u);
  EXPECT_EQ(pool->StampHistory(1), 1u);
  EXPECT_EQ(pool->StampHistory(2), 0u);
}

// Without a minimum size, a connection nobody uses keeps its old stamp and ages from pass to pass.
// Pass 1 leaves it alone, passes 2 to 8 check it once each, and pass 9 closes it without another
// check, hence 7 checks in all.
TEST_F(CRConnectionPool, PassWithoutMinimumChecksAndClosesInTheEighthPassAfterTheFirst) {
  auto pool = Bounded(2);
  FillIdle(*pool, 1);
  pool->Validate();  // the first pass that sees it: recent, no check
  EXPECT_EQ(PoolCounters().checks, 0);
  for (int pass = 2; pass <= 8; ++pass) {
    pool->Validate();
    EXPECT_EQ(PoolCounters().checks, pass - 1) << pass;
    EXPECT_EQ(pool->IdleCount(), 1) << pass;
  }
  pool->Validate();
  EXPECT_EQ(pool->IdleCount(), 0);
  EXPECT_EQ(pool->TakenCount(), 0);
  EXPECT_EQ(PoolCounters().Live(), 0);
  EXPECT_EQ(PoolCounters().checks, 7);
}

TEST_F(CRConnectionPool, PassWithMinimumRestampsWhatItKeeps) {
  params.MinPoolSize = 1;
  auto pool = Bounded(2);
  FillIdle(*pool, 1);
  for (int pass = 0; pass < 12; ++pass) pool->Validate();
  EXPECT_EQ(pool->IdleCount(), 1);
  EXPECT_EQ(PoolCounters().checks, 0);
  // One stamp from the return in FillIdle and one from each of the 12 passes. The new stamp makes
  // the connection look recently used, so it is neither checked nor aged out.
  EXPECT_EQ(pool->StampCounter(), 13u);
}

TEST_F(CRConnectionPool, PassDropsAboutAnEighthOfTheSurplus) {
  struct Case {
    int32_t surplus;
    int dropped;
  };
  // The rows sit on both sides of each step: the drop goes from 0 to 1 between 1 and 2, and from 1
  // to 2 between 9 and 10. They fit (surplus + 6) / 8 in whole numbers: 10 gives 16 / 8 = 2, 17
  // gives 23 / 8 = 2. A negative surplus drops nothing.
  const Case cases[] = {{1, 0}, {2, 1}, {9, 1}, {10, 2}, {17, 2}, {-1, 0}, {-10, 0}, {-20, 0}};
  constexpr int kIdle = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.surplus);
    PoolCounters().Reset();
    // Picks the minimum that yields the wanted surplus over 12 idle connections: 10 needs 2, -20
    // needs 32. For 17 it is -5, since the surplus then exceeds what is idle.
    params.MinPoolSize = kIdle - c.surplus;
    auto pool = Bounded(40);
    FillIdle(*pool, kIdle);
    pool->Validate();  // the surplus of the first pass is 0: nothing dropped
    EXPECT_EQ(pool->Surplus(), c.surplus);
    EXPECT_EQ(pool->IdleCount(), kIdle);
    // This pass works with the surplus the first one worked out, so two passes are needed to see a
    // drop.
    pool->Validate();
    EXPECT_EQ(pool->IdleCount(), kIdle - c.dropped);
    EXPECT_EQ(pool->TakenCount(), 0);
    EXPECT_EQ(PoolCounters().Live(), kIdle - c.dropped);
  }
}

TEST_F(CRConnectionPool, PassDropsWhatCannotBeKept) {
  // Minimum and size are equal, so nothing is surplus and each loss below comes from a failed
  // check, an old version or age.
  params.MinPoolSize = 4;
  auto pool = Bounded(4);
  std::vector<TPoolConnection*> lent;
  for (int i = 0; i < 4; ++i) lent.push_back(Lend(*pool));
  lent[1]->check_raises = true;
  lent[2]->check_passes = false;
  for (TPoolConnection* c : lent) ASSERT_TRUE(pool->ReturnConnection(c));

  // Makes all four due for a check in the very next pass, although they were just used. The
  // raising check must not stop the pass: the other three are still checked.
  pool->Revalidate();
  pool->Validate();
  EXPECT_EQ(PoolCounters().checks, 4);
  EXPECT_EQ(pool->IdleCount(), 2);
  EXPECT_EQ(pool->TakenCount(), 0);
  EXPECT_EQ(PoolCounters().Live(), 2);

  pool->Invalidate();
  pool->Validate();
  EXPECT_EQ(pool->IdleCount(), 0);
  EXPECT_EQ(pool->TakenCount(), 0);
  EXPECT_EQ(PoolCounters().Live(), 0);

  // Long enough for FillIdle to return the connection within its lifetime, while the 400 ms sleep
  // is past it. MinPoolSize is still 4, so age wins over the minimum.
  params.ConnectionLifeTime = 300;
  auto aging = Bounded(1);
  FillIdle(*aging, 1);
  std::this_thread::sleep_for(400ms);
  aging->Validate();
  EXPECT_EQ(aging->IdleCount(), 0);
  EXPECT_EQ(PoolCounters().Live(), 0);
}

TEST_F(CRConnectionPool, ClearFreesEveryIdleConnectionEvenWithAllSlotsTaken) {
  auto pool = Overflow(2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Lend(*pool), nullptr);
  params.Pool = pool.get();
  EXPECT_TRUE(pool->ReturnConnection(OpenOwnConnection(params)));
  EXPECT_TRUE(pool->ReturnConnection(OpenOwnConnection(params)));
  // Four requests minus two returns leaves 2, which equals the size. Clear therefore cannot count
  // on a free slot for taking connections out of the queue.
  EXPECT_EQ(pool->TakenCount(), 2);
  EXPECT_EQ(pool->IdleCount(), 2);
  pool->Clear();
  EXPECT_EQ(pool->IdleCount(), 0);
  // The two slots belong to callers that still have their connections to open or return, so Clear
  // must not reset the count.
  EXPECT_EQ(pool->TakenCount(), 2);
  EXPECT_EQ(PoolCounters().Live(), 0);
}

}  // namespace
}  // namespace kestro::test
