// Pool managers: the process-wide list, finding and creating pools, the entry point, the
// validation thread, clearing and destroying.
#include "dataaccess/CRConnectionPoolManagers.h"

#include <chrono>

#include "core/CRFunctions.h"
#include "dataaccess/CRAccessProps.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "platform/Units.h"

namespace kestro {

namespace {

// Lives from unit initialization to finalization; PoolManagersLock() asserts when it is asked for
// outside that span.
TCriticalSection* poolManagersLock = nullptr;
// Under poolManagersLock.
TCRObjectList* poolManagers = nullptr;

void InitializeConnectionPoolUnit() { poolManagersLock = new TCriticalSection(); }

// The managers go first because FreePoolManagers and each manager's BeforeDestruction take
// poolManagersLock, so the lock has to outlive them.
void FinalizeConnectionPoolUnit() {
  FreePoolManagers();
  delete poolManagersLock;
  poolManagersLock = nullptr;
}

// Takes no lock itself: the caller holds PoolManagersLock, so the index and the list cannot drift
// apart between the check and the use.
TCRConnectionPoolManager* ManagerAt(int32_t index) {
  KESTRO_ASSERT(index >= 0 && index < poolManagers->Count(), "CRConnectionPool");
  auto* manager = dynamic_cast<TCRConnectionPoolManager*>(poolManagers->Items(index));
  KESTRO_ASSERT(manager != nullptr, "CRConnectionPool");
  return manager;
}

TCRConnectionPool* PoolOf(TCRObjectList& pools, int32_t index) {
  return static_cast<TCRConnectionPool*>(pools.Items(index));
}

}  // namespace

KESTRO_UNIT("CRConnectionPool", uoCRConnectionPool, InitializeConnectionPoolUnit, FinalizeConnectionPoolUnit);

// ---- process-wide state -------------------------------------------------------------------------

TCriticalSection& PoolManagersLock() {
  KESTRO_ASSERT(poolManagersLock != nullptr, "CRConnectionPool");
  return *poolManagersLock;
}

TCRObjectList* PoolManagers() { return poolManagers; }

void CreatePoolManagers() {
  TLock guard(PoolManagersLock());
  if (poolManagers == nullptr) poolManagers = new TCRObjectList();
}

// Works in two phases. Under the lock the list is detached and each class index becomes -1, so no
// new request can find a manager; the slow part, waiting for requests and threads, then runs
// without the lock. A second call finds no list and returns at once.
void FreePoolManagers() {
  std::unique_ptr<TCRObjectList> list;
  {
    TLock guard(PoolManagersLock());
    list.reset(poolManagers);
    poolManagers = nullptr;
    if (list == nullptr) return;
    for (int i = 0; i < list->Count(); ++i) {
      try {
        static_cast<TCRConnectionPoolManager*>(list->Items(i))->ManagerClass()->SetPoolManagerIndex(-1);
      } catch (...) {
        // A manager in the list has its index operations.
      }
    }
  }
  // Outside the lock: each manager waits for the requests running on it and stops its
  // thread before its destruction begins (a request may still call its virtual
  // operations until then).
  for (int i = 0; i < list->Count(); ++i) static_cast<TCRConnectionPoolManager*>(list->Items(i))->BeforeDestruction();
  // The list owns its managers, so this destroys them. Each destructor runs BeforeDestruction
  // again, which finds nothing left to do, and then clears the pools.
  list.reset();
}

// ---- the class record -------------------------------------------------------------------------

int32_t TCRConnectionPoolManagerClass::GetPoolManagerIndex() const {
  RaiseFunctionNotOverridden("TCRConnectionPoolManager.GetPoolManagerIndex");
}

void TCRConnectionPoolManagerClass::SetPoolManagerIndex(int32_t /*index*/) const {
  RaiseProcedureNotOverridden("TCRConnectionPoolManager.SetPoolManagerIndex");
}

// The caller already holds PoolManagersLock, and BeforeDestruction on the failure path takes it
// again, which relies on the lock being re-entrant.
TCRConnectionPoolManager* TCRConnectionPoolManagerClass::Create() const {
  TObject* object = CreateInstance();
  auto* manager = dynamic_cast<TCRConnectionPoolManager*>(object);
  if (manager == nullptr) {
    delete object;
    RaiseAssertion("CRConnectionPool", __LINE__, "The pool manager class cannot be created");
  }
  // If AfterConstruction throws, the thread may already be running and using the manager, so it is
  // stopped while the object is still whole, and only then is the object deleted.
  ScopeFail onFailure([&] {
    manager->BeforeDestruction();
    delete manager;
  });
  manager->AfterConstruction();
  return manager;
}

// ---- TValidateThread ------------------------------------------------------------------------------

TValidateThread::TValidateThread(TCRConnectionPoolManager* manager)
    : TThread(false, ValidateThreadStackSize), manager_(manager) {}

TValidateThread::~TValidateThread() { TerminateAndWait(); }

// Sleeps in short steps so that a terminate request is noticed quickly: 30000 / 200 gives 150
// steps before the first pass.
void TValidateThread::Execute() {
  uint32_t waited = 0;
  while (!Terminated()) {
    while (waited < ValidateInterval) {
      Sleep(SleepStep);
      if (Terminated()) return;
      waited += SleepStep;
    }
    const uint32_t start = GetTickCount32();
    // False means that termination was requested during the pass, so the thread ends without
    // another wait.
    if (!manager_->ValidatePools(this)) return;
    // The next pass starts about ValidateInterval after this one started.
    waited = TickDiff(start, GetTickCount32());
  }
}

// ---- TCRConnectionPoolManager --------------------------------------------------------------------

TCRConnectionPoolManager::TCRConnectionPoolManager() : pools_(std::make_unique<TCRObjectList>()) {}

// Requests and the validation thread have to be gone before the pools are freed, since both work
// on pools_. ClearPools then leaves the list empty, so the reset frees only the list itself.
TCRConnectionPoolManager::~TCRConnectionPoolManager() {
  BeforeDestruction();
  ClearPools();
  pools_.reset();
}

void TCRConnectionPoolManager::BeforeDestruction() {
  try {
    TLock guard(PoolManagersLock());
    if (poolManagers != nullptr) {
      const int position = poolManagers->IndexOf(this);
      if (position >= 0) {
        poolManagers->Extract(this);
        // Extraction moves the later managers down by one, so their stored indexes are rewritten.
        // With A, B and C at 0, 1 and 2, removing B puts C at 1, and the loop starts at 1 and
        // stores 1 for C.
        for (int i = position; i < poolManagers->Count(); ++i) ManagerAt(i)->ManagerClass()->SetPoolManagerIndex(i);
        ManagerClass()->SetPoolManagerIndex(-1);
      }
    }
  } catch (...) {
    // Only a manager with index operations is ever in the list.
  }
  // No request finds the manager any more; the running ones end first.
  while (requests_.load(std::memory_order_acquire) != 0) Sleep(1);
  if (validate_thread_ != nullptr) {
    validate_thread_->TerminateAndWait();
    validate_thread_.reset();
  }
}

// The thread is started before the manager is listed, so a failure to start it leaves the list and
// the class index untouched.
void TCRConnectionPoolManager::AfterConstruction() {
  validate_thread_.reset(NewThread<TValidateThread>(this));
  TCRObjectList* list = PoolManagers();
  KESTRO_ASSERT(list != nullptr, "CRConnectionPool");
  // The count before Add is the position the manager is about to get: with two managers listed,
  // the new one stores 2.
  ManagerClass()->SetPoolManagerIndex(list->Count());
  list->Add(this);
}

const TCRConnectionPoolManagerClass* TCRConnectionPoolManager::ManagerClass() const {
  const auto* result = dynamic_cast<const TCRConnectionPoolManagerClass*>(ClassType());
  KESTRO_ASSERT(result != nullptr, "CRConnectionPool");
  return result;
}

std::unique_ptr<TCRConnectionPool> TCRConnectionPoolManager::CreateConnectionPool(
    const TCRConnectionParameters& /*parameters*/) {
  RaiseAbstractError();
}

TCRConnection* TCRConnectionPoolManager::InternalGetConnection(TCRConnectionPool* pool,
                                                               TCRConnectionParameters& /*parameters*/) {
  TLock guard(pool->Lock());
  return pool->GetConnection();
}

// Lookup, creation and counting happen under one lock, so two simultaneous first requests cannot
// create two managers for a class, and a manager that was found cannot be destroyed before it is
// counted. Each non-null result must be paired with one EndRequest.
TCRConnectionPoolManager* TCRConnectionPoolManager::AcquireManager(
    const TCRConnectionPoolManagerClass* managerClass, bool create) {
  TLock guard(PoolManagersLock());
  KESTRO_ASSERT(poolManagers != nullptr || !create, "CRConnectionPool");
  if (poolManagers == nullptr) return nullptr;
  const int32_t index = managerClass->GetPoolManagerIndex();
  TCRConnectionPoolManager* manager = nullptr;
  if (index != -1) {
    manager = ManagerAt(index);
  } else if (create) {
    manager = managerClass->Create();
  }
  if (manager != nullptr) manager->requests_.fetch_add(1, std::memory_order_acq_rel);
  return manager;
}

TCRConnection* TCRConnectionPoolManager::GetConnection(const TCRConnectionPoolManagerClass* managerClass,
                                                       TCRConnectionParameters& parameters) {
  TCRConnectionPoolManager* manager = AcquireManager(managerClass, true);
  // Declared before the pool is obtained, so it runs last: the pool is released first, and the
  // manager stays alive until then, on exceptions too.
  ScopeExit endRequest([&] { manager->EndRequest(); });

  TCRConnectionPool* pool = manager->GetPool(parameters);
  TCRConnection* connection = nullptr;
  {
    // The usage count raised by GetPool protects the pool while the lending runs without the
    // manager's lock. It drops once the lending ends, not when the connection comes back.
    ScopeExit atExit([&] { manager->ReleasePool(pool); });
    connection = manager->InternalGetConnection(pool, parameters);
  }
  return connection;
}

// Search, creation and the usage count share one hold of the lock. Equal requests therefore end up
// on one pool, and neither ClearPools nor ValidatePools can free it before the count is raised.
TCRConnectionPool* TCRConnectionPoolManager::GetPool(const TCRConnectionParameters& parameters) {
  TLock guard(lock_);
  TCRConnectionPool* pool = nullptr;
  for (int i = 0; i < pools_->Count() && pool == nullptr; ++i) {
    if (PoolOf(*pools_, i)->Parameters().Equals(&parameters)) pool = PoolOf(*pools_, i);
  }
  if (pool == nullptr) {
    std::unique_ptr<TCRConnectionPool> created = CreateConnectionPool(parameters);
    // The unique pointer keeps ownership until Add has succeeded, so the pool is not leaked if Add
    // throws.
    pools_->Add(created.get());
    pool = created.release();
  }
  ++pool->usage_count_;
  return pool;
}

void TCRConnectionPoolManager::ReleasePool(TCRConnectionPool* pool) {
  TLock guard(lock_);
  --pool->usage_count_;
}

// Repeats passes over the list until one leaves it empty; pools added in the meantime are cleared
// as well.
void TCRConnectionPoolManager::ClearPools() {
  for (;;) {
    {
      TLock guard(lock_);
      for (int i = pools_->Count() - 1; i >= 0; --i) {
        TCRConnectionPool* pool = PoolOf(*pools_, i);
        if (pool->usage_count_ != 0) continue;
        pools_->Extract(pool);
        // Extract takes the pool off the list without freeing it. Detach then decides who frees
        // it: True means here and now, otherwise the pool does so itself when its last lent
        // connection returns.
        if (pool->Detach()) delete pool;
      }
      if (pools_->Count() == 0) return;
    }
    // A request is still running on a pool: let it release the pool.
    Sleep(1);
  }
}

void TCRConnectionPoolManager::InvalidatePools() {
  TLock guard(lock_);
  for (int i = 0; i < pools_->Count(); ++i) PoolOf(*pools_, i)->Invalidate();
}

bool TCRConnectionPoolManager::ValidatePools(const TThread* thread) {
  TLock guard(lock_);
  // Going from last to first keeps the indexes still to be visited valid when Delete removes a
  // pool.
  for (int i = pools_->Count() - 1; i >= 0; --i) {
    if (thread != nullptr && thread->Terminated()) return false;
    TCRConnectionPool* pool = PoolOf(*pools_, i);
    pool->Validate();
    // Checked after Validate, so a pool whose last connections were dropped in this pass can go at
    // once. A nonzero usage count keeps an empty pool that a request is about to use.
    if (pool->usage_count_ == 0 && pool->GetTotalConnectionsCount() == 0) pools_->Delete(i);
  }
  return true;
}

// Never creates a manager, so a class without one is left alone. The counted request keeps the
// manager alive during the call; ClearPools waits on pool usage counts and not on this count, so
// it does not block itself.
void TCRConnectionPoolManager::ClearManagerPools(const TCRConnectionPoolManagerClass* managerClass) {
  if (TCRConnectionPoolManager* manager = AcquireManager(managerClass, false)) {
    ScopeExit endRequest([&] { manager->EndRequest(); });
    manager->ClearPools();
  }
}

void TCRConnectionPoolManager::InvalidateManagerPools(const TCRConnectionPoolManagerClass* managerClass) {
  if (TCRConnectionPoolManager* manager = AcquireManager(managerClass, false)) {
    ScopeExit endRequest([&] { manager->EndRequest(); });
    manager->InvalidatePools();
  }
}

int32_t TCRConnectionPoolManager::PoolCount() {
  TLock guard(lock_);
  return pools_->Count();
}

TCRConnectionPool* TCRConnectionPoolManager::Pool(int32_t index) {
  TLock guard(lock_);
  return PoolOf(*pools_, index);
}

// ---- TCROverflowConnectionPoolManager ------------------------------------------------------------

std::unique_ptr<TCRConnectionPool> TCROverflowConnectionPoolManager::CreateConnectionPool(
    const TCRConnectionParameters& parameters) {
  return std::make_unique<TCROverflowConnectionPool>(this, parameters);
}

TCRConnection* TCROverflowConnectionPoolManager::InternalGetConnection(TCRConnectionPool* pool,
                                                                       TCRConnectionParameters& parameters) {
  TCRConnection* connection = TCRConnectionPoolManager::InternalGetConnection(pool, parameters);
  // Set even when the connection is null, so the caller still learns which pool to turn to. If the
  // lending throws, both fields keep their previous values.
  parameters.Pool = pool;
  const auto* local = dynamic_cast<const TCRLocalConnectionPool*>(pool);
  parameters.PoolVersion = local != nullptr ? local->ValidateVersion() : 0;
  return connection;
}

}  // namespace kestro
