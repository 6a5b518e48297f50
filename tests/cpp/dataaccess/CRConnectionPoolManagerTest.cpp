// The pool managers: the process-wide list and class indexes, sharing pools, the
// overflow manager's outputs, validation passes and the thread, clearing and destroying.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dataaccess/CRConnectionPoolFakes.h"

namespace kestro::test {
namespace {

using namespace std::chrono_literals;

// A manager class that supplies the index getter only.
struct TGetterOnlyManagerClass : TCRConnectionPoolManagerClass {
  using TCRConnectionPoolManagerClass::TCRConnectionPoolManagerClass;
  // Answers -1, the value that stands for "no manager yet", so a request gets past the getter and
  // goes on to store an index. That is how the test reaches the setter the class leaves to its
  // base.
  int32_t GetPoolManagerIndex() const override { return -1; }
};

class TGetterOnlyManager : public TCROverflowConnectionPoolManager {
  KESTRO_CLASS_META(TGetterOnlyManager, TCROverflowConnectionPoolManager, TGetterOnlyManagerClass)
};

const TCRConnectionPoolManagerClass* OverflowClass() { return TPoolTestOverflowManager::StaticClass(); }
const TCRConnectionPoolManagerClass* OtherOverflowClass() { return TPoolTestOtherOverflowManager::StaticClass(); }
const TCRConnectionPoolManagerClass* LocalClass() { return TPoolTestLocalManager::StaticClass(); }

// Each test gets a new manager list and must leave no connection alive. The class indexes are
// static variables that outlive a test, so the list has to be freed before the next one is made;
// freeing puts the indexes back to -1.
class CRConnectionPoolManager : public ::testing::Test {
 protected:
  void SetUp() override {
    PoolCounters().Reset();
    CreatePoolManagers();
  }
  void TearDown() override {
    // Freeing comes before the Live check because idle connections belong to pools that die with
    // their managers. It must also bear a second call: the test with the destroyer thread has
    // already freed the list by the time it gets here.
    FreePoolManagers();
    SetConnectionPoolWaitTimeout(INFINITE);
    EXPECT_EQ(PoolCounters().Live(), 0);
  }

  static TCRConnection* Get(const TCRConnectionPoolManagerClass* managerClass, TCRConnectionParameters& p) {
    return TCRConnectionPoolManager::GetConnection(managerClass, p);
  }
  static TCRConnectionPoolManager* ManagerOf(const TCRConnectionPoolManagerClass* managerClass) {
    // The index and the list entry have to be read under one lock; otherwise the list could change
    // between the two reads and the index would point at the wrong manager or at none.
    TLock guard(PoolManagersLock());
    const int32_t index = managerClass->GetPoolManagerIndex();
    return index < 0 ? nullptr : static_cast<TCRConnectionPoolManager*>(PoolManagers()->Items(index));
  }
  static int32_t UsageOf(TCRConnectionPoolManager& manager, TCRConnectionPool* pool) {
    // Requests on other threads change the count under the manager's lock, and one test polls this
    // while a borrower is blocked.
    TLock guard(manager.Lock());
    return pool->UsageCount();
  }
  // What the caller does when opening its own connection failed after a none answer.
  static void CancelOwnOpen(const TCRConnectionParameters& p) {
    // The connection is never opened. It is tagged with the pool because CancelLending asserts
    // that the connection belongs to it. The call gives back the slot counted with the none
    // answer, and the owning pointer frees the connection on return. p.Pool must be set.
    TCRConnectionPtr own = TPoolConnection::StaticClass()->Create();
    own->SetPool(p.Pool);
    p.Pool->CancelLending(own.get());
  }
};

TEST_F(CRConnectionPoolManager, BaseIndexOperationsMustBeOverridden) {
  TCRConnectionParameters p;
  const char* getter = "The TCRConnectionPoolManager.GetPoolManagerIndex function must be overriden";
  EXPECT_EQ(PoolMessageOf([&] { Get(TCRConnectionPoolManager::StaticClass(), p); }), getter);
  EXPECT_EQ(PoolMessageOf([&] { Get(TCROverflowConnectionPoolManager::StaticClass(), p); }), getter);
  EXPECT_EQ(PoolMessageOf([&] { Get(TGetterOnlyManager::StaticClass(), p); }),
            "The TCRConnectionPoolManager.SetPoolManagerIndex procedure must be overriden");
  // None of the three failed requests may leave a manager in the list, not even the last, which
  // failed while storing its index.
  EXPECT_EQ(PoolManagers()->Count(), 0);
  // Clearing or invalidating needs the index too.
  EXPECT_THROW(TCRConnectionPoolManager::ClearManagerPools(TCRConnectionPoolManager::StaticClass()), Exception);
}

TEST_F(CRConnectionPoolManager, FirstRequestCreatesTheManagerAndEqualParametersSharePools) {
  EXPECT_EQ(OverflowClass()->GetPoolManagerIndex(), -1);
  TCRConnectionParameters p;
  p.Username = "Ann";
  p.Server = "Host";
  EXPECT_EQ(Get(OverflowClass(), p), nullptr);
  EXPECT_EQ(OverflowClass()->GetPoolManagerIndex(), 0);
  TCRConnectionPoolManager* manager = ManagerOf(OverflowClass());
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(manager->Is<TPoolTestOverflowManager>());
  ASSERT_NE(manager->ValidateThread(), nullptr);
  EXPECT_EQ(manager->ValidateThread()->StackSize(), 4194304u);
  EXPECT_TRUE(manager->ValidateThread()->Started());
  EXPECT_FALSE(manager->ValidateThread()->Finished());
  ASSERT_EQ(manager->PoolCount(), 1);
  EXPECT_EQ(p.Pool, manager->Pool(0));
  EXPECT_EQ(p.PoolVersion, 0);
  // Usage counts requests in progress, not lent slots. The request is over, so it is 0 although
  // the slot for the caller's own connection is still out.
  EXPECT_EQ(UsageOf(*manager, p.Pool), 0);

  // Another class gets a manager of its own; the first one is found again by its index.
  TCRConnectionParameters q;
  EXPECT_EQ(Get(OtherOverflowClass(), q), nullptr);
  EXPECT_EQ(OtherOverflowClass()->GetPoolManagerIndex(), 1);
  EXPECT_NE(ManagerOf(OtherOverflowClass()), manager);

  TCRConnectionParameters same;
  // User name and server differ from the first request in letter case alone, and still have to
  // lead to the same pool.
  same.Username = "ANN";
  same.Server = "host";
  EXPECT_EQ(Get(OverflowClass(), same), nullptr);
  EXPECT_EQ(ManagerOf(OverflowClass()), manager);
  EXPECT_EQ(same.Pool, p.Pool);
  EXPECT_EQ(manager->PoolCount(), 1);

  TCRConnectionParameters bigger;
  bigger.Assign(&same);
  bigger.MaxPoolSize = 5;
  EXPECT_EQ(Get(OverflowClass(), bigger), nullptr);
  EXPECT_NE(bigger.Pool, p.Pool);
  EXPECT_EQ(manager->PoolCount(), 2);
  EXPECT_EQ(bigger.Pool->Parameters().MaxPoolSize, 5);

  // All four requests were answered with none, so each holds a slot. p and same share a pool and
  // give back one slot each there.
  for (TCRConnectionParameters* each : {&p, &q, &same, &bigger}) CancelOwnOpen(*each);
}

TEST_F(CRConnectionPoolManager, OverflowManagerReportsThePoolWithOrWithoutAConnection) {
  TCRConnectionParameters p;
  EXPECT_EQ(Get(OverflowClass(), p), nullptr);
  TCRConnectionPool* pool = p.Pool;
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(p.PoolVersion, 0);
  CancelOwnOpen(p);

  // Raises the pool's version from 0 to 1 and keeps the pool itself, so the next request finds the
  // same pool but reports version 1.
  TCRConnectionPoolManager::InvalidateManagerPools(OverflowClass());
  p.Pool = nullptr;
  EXPECT_EQ(Get(OverflowClass(), p), nullptr);
  EXPECT_EQ(p.Pool, pool);
  EXPECT_EQ(p.PoolVersion, 1);
  // Takes pool and version from p. With version 1 the connection is current, so the return keeps
  // it; a connection tagged with version 0 would be discarded here.
  TPoolConnection* own = OpenOwnConnection(p);
  own->ReturnToPool();
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 1);

  // Both outputs are spoiled first, so the checks below show that they are also written when a
  // connection is handed out.
  p.Pool = nullptr;
  p.PoolVersion = -1;
  TCRConnection* lent = Get(OverflowClass(), p);
  EXPECT_EQ(lent, own);
  EXPECT_EQ(lent->Pool(), pool);
  EXPECT_EQ(p.Pool, pool);
  EXPECT_EQ(p.PoolVersion, 1);
  lent->ReturnToPool();

  // A class without a manager: nothing happens.
  TCRConnectionPoolManager::ClearManagerPools(OtherOverflowClass());
  TCRConnectionPoolManager::InvalidateManagerPools(OtherOverflowClass());
  EXPECT_EQ(OtherOverflowClass()->GetPoolManagerIndex(), -1);

  TCRConnectionPoolManager::ClearManagerPools(OverflowClass());
  EXPECT_EQ(ManagerOf(OverflowClass())->PoolCount(), 0);
  EXPECT_EQ(PoolCounters().Live(), 0);
}

TEST_F(CRConnectionPoolManager, FailedLendingReleasesThePool) {
  TCRConnectionParameters p;
  p.MaxPoolSize = 1;
  PoolCounters().failConnects = 1;
  EXPECT_EQ(PoolMessageOf([&] { Get(LocalClass(), p); }), "connect failed");
  TCRConnectionPoolManager* manager = ManagerOf(LocalClass());
  ASSERT_EQ(manager->PoolCount(), 1);
  TCRConnectionPool* pool = manager->Pool(0);
  // The usage must be released on the way out of the exception too. A count left at 1 would make
  // validation passes keep this pool for good.
  EXPECT_EQ(UsageOf(*manager, pool), 0);
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 0);

  // The one planned failure is used up, so this request connects. The pool has a single slot; had
  // the failure kept it, the request would wait here instead.
  TCRConnection* c = Get(LocalClass(), p);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Pool(), pool);
  EXPECT_EQ(p.Pool, nullptr);  // only the overflow manager reports the pool
  c->ReturnToPool();
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 1);
}

// Sets up three pools: one with an idle connection, one with nothing, and one with nothing but a
// request in progress. A pass may remove just the second; the third has to wait until its request
// is released.
TEST_F(CRConnectionPoolManager, PassFreesOnlyPoolsWithoutConnectionsAndRequests) {
  TCRConnectionParameters idle;
  EXPECT_EQ(Get(OverflowClass(), idle), nullptr);
  OpenOwnConnection(idle)->ReturnToPool();

  TCRConnectionParameters empty;
  empty.MaxPoolSize = 7;
  EXPECT_EQ(Get(OverflowClass(), empty), nullptr);
  CancelOwnOpen(empty);

  TCRConnectionPoolManager* manager = ManagerOf(OverflowClass());
  TCRConnectionParameters busy;
  busy.MaxPoolSize = 8;
  // GetPool without a lending raises the usage count and must be paired with ReleasePool below.
  TCRConnectionPool* inUse = manager->GetPool(busy);  // a request in progress
  ASSERT_EQ(manager->PoolCount(), 3);

  EXPECT_TRUE(manager->ValidatePools());
  ASSERT_EQ(manager->PoolCount(), 2);
  EXPECT_EQ(manager->Pool(0), idle.Pool);
  EXPECT_EQ(manager->Pool(1), inUse);

  manager->ReleasePool(inUse);
  EXPECT_TRUE(manager->ValidatePools());
  ASSERT_EQ(manager->PoolCount(), 1);

  // The idle connection ages out, and its pool goes with it in the same pass.
  for (int pass = 3; pass <= 8; ++pass) EXPECT_TRUE(manager->ValidatePools());
  EXPECT_EQ(manager->PoolCount(), 1);
  EXPECT_TRUE(manager->ValidatePools());  // the ninth pass
  EXPECT_EQ(manager->PoolCount(), 0);
  EXPECT_EQ(PoolCounters().Live(), 0);
}

TEST_F(CRConnectionPoolManager, ValidationThreadEndsSoonAfterATerminateRequest) {
  TCRConnectionParameters p;
  EXPECT_EQ(Get(OverflowClass(), p), nullptr);
  CancelOwnOpen(p);
  TCRConnectionPoolManager* manager = ManagerOf(OverflowClass());
  TValidateThread* thread = manager->ValidateThread();
  EXPECT_EQ(thread->Manager(), manager);
  // Gives the thread time to get into its waiting, so that the terminate request has to interrupt
  // a wait.
  std::this_thread::sleep_for(50ms);

  const auto start = std::chrono::steady_clock::now();
  thread->TerminateAndWait();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // one 200 ms step, generously
  EXPECT_TRUE(thread->Finished());
  EXPECT_FALSE(thread->FatalException());
  // A pass stops at the terminate request and leaves the pool alone.
  EXPECT_FALSE(manager->ValidatePools(thread));
  EXPECT_EQ(manager->PoolCount(), 1);
}

TEST_F(CRConnectionPoolManager, ConnectionsReturnedAfterTheirPoolsManagerIsGoneAreFreed) {
  TCRConnectionParameters p;
  EXPECT_EQ(Get(OverflowClass(), p), nullptr);
  OpenOwnConnection(p)->ReturnToPool();
  TCRConnection* lent = Get(OverflowClass(), p);
  ASSERT_NE(lent, nullptr);
  // The idle connection is already lent, so this answers none and takes a second slot. The pool
  // now has two connections out and none idle.
  EXPECT_EQ(Get(OverflowClass(), p), nullptr);
  TPoolConnection* own = OpenOwnConnection(p);
  TCRConnectionPool* pool = p.Pool;

  FreePoolManagers();
  EXPECT_EQ(OverflowClass()->GetPoolManagerIndex(), -1);
  // Freeing the managers leaves lent connections alone. Their pool stays alive without a manager,
  // so the pool pointer remains usable until the last of them comes back.
  EXPECT_EQ(PoolCounters().Live(), 2);
  EXPECT_EQ(pool->Manager(), nullptr);

  const int disconnects = PoolCounters().disconnects;
  EXPECT_FALSE(pool->ReturnConnection(lent));
  EXPECT_EQ(PoolCounters().Live(), 1);
  // Neither own nor pool may be touched after this call.
  own->ReturnToPool();  // the last one: the detached pool goes with it
  EXPECT_EQ(PoolCounters().Live(), 0);
  EXPECT_EQ(PoolCounters().disconnects, disconnects + 2);

  // A new list starts from scratch.
  CreatePoolManagers();
  TCRConnectionParameters again;
  EXPECT_EQ(Get(OverflowClass(), again), nullptr);
  EXPECT_EQ(OverflowClass()->GetPoolManagerIndex(), 0);
  CancelOwnOpen(again);
}

// A borrower blocks on a full pool while another thread frees the managers. The freeing has to
// wait until the request ends, or the borrower would wake up in a destroyed pool.
TEST_F(CRConnectionPoolManager, DestroyingTheManagersWaitsForARequestInProgress) {
  TCRConnectionParameters p;
  p.MaxPoolSize = 1;
  TCRConnection* held = Get(LocalClass(), p);
  ASSERT_NE(held, nullptr);
  TCRConnectionPoolManager* manager = ManagerOf(LocalClass());
  TCRConnectionPool* pool = held->Pool();

  std::atomic<bool> borrowed{false};
  std::atomic<bool> freed{false};
  std::thread borrower([&] {
    TCRConnectionParameters q;
    q.MaxPoolSize = 1;
    TCRConnection* c = Get(LocalClass(), q);
    borrowed = true;
    // This may run before or after the managers are gone. In both orders the connection ends up
    // freed, which the final Live check relies on.
    c->ReturnToPool();
  });
  // Waits up to 500 x 10 ms = 5 s for the borrower to be inside its request. The count starts at
  // 0, since the request that lent held has ended.
  for (int i = 0; i < 500 && UsageOf(*manager, pool) == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(UsageOf(*manager, pool), 1);

  std::thread destroyer([&] {
    FreePoolManagers();
    freed = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(freed.load());
  EXPECT_FALSE(borrowed.load());
  // Order matters: the return wakes the borrower, the end of its request drops the usage to 0, and
  // that lets the destroyer go on. Joining first would hang.
  held->ReturnToPool();
  borrower.join();
  destroyer.join();
  EXPECT_TRUE(borrowed.load());
  EXPECT_TRUE(freed.load());
  EXPECT_EQ(PoolCounters().Live(), 0);
}

}  // namespace
}  // namespace kestro::test
