// Pool managers and their validation threads.
//
// A pool manager owns the pools of one kind. GetConnection (the entry point) finds the
// manager of a manager class, creating it on first use, finds or creates the pool whose
// own parameters Equal the request's, and lets that pool lend a connection. Each manager
// runs one TValidateThread that every 30 seconds lets each pool run its background pass
// and frees the pools that have neither connections nor requests.
//
// Process-wide state: the list of managers (PoolManagers, made by CreatePoolManagers and
// freed with its managers by FreePoolManagers: the Python module object does both) and
// PoolManagersLock over it, created when the unit loads. Each manager class keeps its
// index into the list in a class-wide variable (-1 while it has no manager), read and
// written through its class record's GetPoolManagerIndex / SetPoolManagerIndex under
// PoolManagersLock.
//
// Locks. PoolManagersLock only while a manager is found, created or taken out of the
// list; a manager's Lock while a pool is found, created, released, validated or freed; a
// pool's Lock for the whole of a lending. They are taken one after another, never one
// inside another. The validation thread holds the manager's Lock for a whole pass and
// touches no Python object.
//
// Destroying a manager waits for the requests that are running on it, stops its thread
// and frees its pools; a pool with connections still lent is detached instead and frees
// itself when the last one comes back (CRConnectionPoolPools.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/CRTypes.h"
#include "dataaccess/CRConnectionPoolParams.h"
#include "dataaccess/CRConnectionPoolPools.h"
#include "platform/Classes.h"
#include "platform/Threads.h"

namespace kestro {

class TCRConnection;
class TCRConnectionPoolManager;

// The class record of the manager classes: the virtual constructor and the class
// functions. A concrete manager declares itself with KESTRO_CLASS_META and a descendant
// of this class that keeps the index in a class-wide variable.
class TCRConnectionPoolManagerClass : public TClass {
 public:
  using TClass::TClass;
  // The class's index into PoolManagers, -1 while it has no manager. Raises "The
  // TCRConnectionPoolManager.GetPoolManagerIndex function must be overriden" here.
  virtual int32_t GetPoolManagerIndex() const;
  // Raises "The TCRConnectionPoolManager.SetPoolManagerIndex procedure must be
  // overriden" here.
  virtual void SetPoolManagerIndex(int32_t index) const;
  // The connection a pool puts back when the given one is returned: the given one. A
  // class function, so that a returner may call it while the manager goes away.
  virtual TCRConnection* PrepareReturnedConnection(TCRConnection* connection) const { return connection; }

  // A new manager of this class, running its validation thread, appended to PoolManagers
  // with its index stored. The caller holds PoolManagersLock. EAssertionFailed when the
  // class cannot be created without arguments.
  TCRConnectionPoolManager* Create() const;
};

// Wakes in 200 ms steps; every 30000 ms (counting the duration of the last pass) it runs
// its manager's ValidatePools. A terminate request ends it within one step. Created
// running with a stack of ValidateThreadStackSize bytes; its manager stops and frees it.
class TValidateThread : public TThread {
  KESTRO_CLASS(TValidateThread, TThread)
 public:
  static constexpr size_t ValidateThreadStackSize = 4194304;
  static constexpr uint32_t ValidateInterval = 30000;
  static constexpr uint32_t SleepStep = 200;

  explicit TValidateThread(TCRConnectionPoolManager* manager);
  ~TValidateThread() override;

  TCRConnectionPoolManager* Manager() const { return manager_; }

 protected:
  void Execute() override;

 private:
  TCRConnectionPoolManager* const manager_;
};

class TCRConnectionPoolManager : public TObject {
  KESTRO_CLASS_META(TCRConnectionPoolManager, TObject, TCRConnectionPoolManagerClass)
 public:
  // Pools and Lock; the thread starts in AfterConstruction (TCRConnectionPoolManagerClass::Create).
  TCRConnectionPoolManager();
  // BeforeDestruction, then ClearPools.
  ~TCRConnectionPoolManager() override;
  // The first half of destruction, run while the object is still whole: out of
  // PoolManagers with its class's index -1; waits for the requests running on the
  // manager; stops and frees the thread. FreePoolManagers runs it before freeing; running
  // it again does nothing.
  void BeforeDestruction();
  TCRConnectionPoolManager(const TCRConnectionPoolManager&) = delete;
  TCRConnectionPoolManager& operator=(const TCRConnectionPoolManager&) = delete;

  // Starts the validation thread, appends the manager to PoolManagers and stores its
  // index. The caller holds PoolManagersLock.
  virtual void AfterConstruction();

  const TCRConnectionPoolManagerClass* ManagerClass() const;

  // A new pool of this manager with the parameters. Abstract here (EAbstractError).
  virtual std::unique_ptr<TCRConnectionPool> CreateConnectionPool(const TCRConnectionParameters& parameters);
  // The pool's GetConnection under the pool's Lock.
  virtual TCRConnection* InternalGetConnection(TCRConnectionPool* pool, TCRConnectionParameters& parameters);

  // The entry point: the manager of the class (created on first use, under
  // PoolManagersLock), GetPool, InternalGetConnection, and ReleasePool whether that
  // succeeds or fails. None when the pool answers none (overflow pools). PoolManagers
  // must exist (assertion).
  static TCRConnection* GetConnection(const TCRConnectionPoolManagerClass* managerClass,
                                      TCRConnectionParameters& parameters);

  // Under Lock: the first pool whose parameters Equal these, else a new one appended;
  // its UsageCount + 1.
  TCRConnectionPool* GetPool(const TCRConnectionParameters& parameters);
  // Under Lock: UsageCount - 1.
  void ReleasePool(TCRConnectionPool* pool);

  // Frees every pool, waiting (1 ms steps, the lock left in between) for those with a
  // request in progress. A pool with connections still lent is detached.
  void ClearPools();
  // Under Lock: Invalidate of every pool.
  void InvalidatePools();
  // One validation pass under Lock: from the last pool to the first, Validate, then free
  // the pool when it has no request in progress and no connection. Answers False when
  // the thread's terminate request stopped it (thread may be none).
  bool ValidatePools(const TThread* thread = nullptr);

  // ClearPools / InvalidatePools of the class's manager, when it has one.
  static void ClearManagerPools(const TCRConnectionPoolManagerClass* managerClass);
  static void InvalidateManagerPools(const TCRConnectionPoolManagerClass* managerClass);

  int32_t PoolCount();
  TCRConnectionPool* Pool(int32_t index);
  TValidateThread* ValidateThread() const { return validate_thread_.get(); }
  TCriticalSection& Lock() { return lock_; }

 private:
  // Under PoolManagersLock: the class's manager (created when asked and there is none),
  // with a request counted that keeps it from being destroyed; none when there is none.
  static TCRConnectionPoolManager* AcquireManager(const TCRConnectionPoolManagerClass* managerClass, bool create);
  // Ends the request counted by AcquireManager.
  void EndRequest() { requests_.fetch_sub(1, std::memory_order_acq_rel); }

  std::unique_ptr<TCRObjectList> pools_;
  std::unique_ptr<TValidateThread> validate_thread_;
  TCriticalSection lock_;
  // GetConnection calls between finding this manager and releasing its pool.
  std::atomic<int32_t> requests_{0};

  friend class TCRConnectionPoolManagerClass;
};

// Creates TCROverflowConnectionPool pools and tells the caller through the parameters'
// Pool and PoolVersion which pool served the request, whether a connection came or not.
class TCROverflowConnectionPoolManager : public TCRConnectionPoolManager {
  KESTRO_CLASS_META(TCROverflowConnectionPoolManager, TCRConnectionPoolManager, TCRConnectionPoolManagerClass)
 public:
  std::unique_ptr<TCRConnectionPool> CreateConnectionPool(const TCRConnectionParameters& parameters) override;
  TCRConnection* InternalGetConnection(TCRConnectionPool* pool, TCRConnectionParameters& parameters) override;
};

// ---- process-wide state -------------------------------------------------------------------------

// The lock over PoolManagers; exists while the unit is loaded.
TCriticalSection& PoolManagersLock();
// The list of managers, or none.
TCRObjectList* PoolManagers();
// Creates PoolManagers unless it exists.
void CreatePoolManagers();
// Frees PoolManagers with every manager (their class indexes become -1).
void FreePoolManagers();

}  // namespace kestro
