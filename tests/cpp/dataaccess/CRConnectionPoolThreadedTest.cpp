// Borrowers, returners, invalidations, clearing and validation passes at the same time,
// on an overflow manager (as the Python connection uses it) and on bounded pools.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dataaccess/CRConnectionPoolFakes.h"

namespace kestro::test {
namespace {

TCRConnectionPoolManager* ManagerOf(const TCRConnectionPoolManagerClass* managerClass) {
  TLock guard(PoolManagersLock());
  const int32_t index = managerClass->GetPoolManagerIndex();
  return index < 0 ? nullptr : static_cast<TCRConnectionPoolManager*>(PoolManagers()->Items(index));
}

// The Python connection's road: a pooled connection, or else its own one opened and
// tagged with the pool (or the slot given back when opening "fails").
void OverflowRound(int round) {
  TCRConnectionParameters p;
  p.MaxPoolSize = 3;
  p.Username = round % 2 == 0 ? "user" : "USER";
  TCRConnection* c = TCRConnectionPoolManager::GetConnection(TPoolTestOverflowManager::StaticClass(), p);
  if (c == nullptr) {
    if (round % 7 == 0) {
      TCRConnectionPtr own = TPoolConnection::StaticClass()->Create();
      own->SetPool(p.Pool);
      p.Pool->CancelLending(own.get());
      return;
    }
    c = OpenOwnConnection(p);
  }
  if (round % 5 == 0) static_cast<TPoolConnection*>(c)->check_passes = false;
  c->ReturnToPool();
}

void BoundedRound(int round) {
  TCRConnectionParameters p;
  p.MaxPoolSize = 2;
  p.Validate = round % 3 == 0;
  TCRConnection* c = TCRConnectionPoolManager::GetConnection(TPoolTestLocalManager::StaticClass(), p);
  if (round % 11 == 0) c->Disconnect();
  c->ReturnToPool();
}

TEST(CRConnectionPoolThreaded, LendingReturningAndInvalidatingWhilePassesRun) {
  PoolCounters().Reset();
  CreatePoolManagers();
  constexpr int kWorkers = 6;
  constexpr int kRounds = 300;

  std::atomic<bool> stop{false};
  std::thread validator([&] {
    for (int i = 0; !stop.load(); ++i) {
      for (const TCRConnectionPoolManagerClass* managerClass :
           {static_cast<const TCRConnectionPoolManagerClass*>(TPoolTestOverflowManager::StaticClass()),
            static_cast<const TCRConnectionPoolManagerClass*>(TPoolTestLocalManager::StaticClass())}) {
        if (TCRConnectionPoolManager* manager = ManagerOf(managerClass)) manager->ValidatePools();
        if (i % 4 == 0) TCRConnectionPoolManager::InvalidateManagerPools(managerClass);
      }
      // Pools with connections still lent are detached.
      if (i % 9 == 0) TCRConnectionPoolManager::ClearManagerPools(TPoolTestOverflowManager::StaticClass());
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([w] {
      for (int round = 0; round < kRounds; ++round) {
        if (w % 2 == 0) {
          OverflowRound(round);
        } else {
          BoundedRound(round);
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  stop = true;
  validator.join();

  // Everything is back: each pool holds only idle connections, and they are all that live.
  int idle = 0;
  for (const TCRConnectionPoolManagerClass* managerClass :
       {static_cast<const TCRConnectionPoolManagerClass*>(TPoolTestOverflowManager::StaticClass()),
        static_cast<const TCRConnectionPoolManagerClass*>(TPoolTestLocalManager::StaticClass())}) {
    TCRConnectionPoolManager* manager = ManagerOf(managerClass);
    ASSERT_NE(manager, nullptr);
    for (int i = 0; i < manager->PoolCount(); ++i) {
      auto* pool = static_cast<TCRLocalConnectionPool*>(manager->Pool(i));
      EXPECT_EQ(pool->TakenCount(), 0);
      idle += pool->IdleCount();
    }
  }
  EXPECT_EQ(PoolCounters().Live(), idle);
  EXPECT_GT(PoolCounters().created, 0);

  FreePoolManagers();
  EXPECT_EQ(PoolCounters().Live(), 0);
}

}  // namespace
}  // namespace kestro::test
