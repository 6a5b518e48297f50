// Connection pools.
//
// A pool holds the idle connections of one parameter set, lends them out and takes them
// back; its manager (CRConnectionPoolManagers.h) creates, finds and frees it, and the
// manager's validation thread lets it check and thin its idle connections (Validate).
//
//   TCRConnectionPool          the abstract pool: its manager, its own copy of the
//                              parameters, the lending lock and the counters.
//   TCRLocalConnectionPool     a bounded pool: at most MaxPoolSize connections lent at one
//                              time (a further borrower waits for a slot), an idle queue
//                              kept as a ring of MaxPoolSize entries, new connections
//                              opened through the connection class a driver's pool names
//                              (GetConnectorClass), two version counters and a lifetime
//                              that decide whether a connection may be reused.
//   TCROverflowConnectionPool  the pool of the overflow manager: it never waits and never
//                              opens a connection. With no usable idle connection it
//                              answers none but counts a slot; the caller then opens a
//                              connection of its own, sets its Pool and PoolVersion (from
//                              the parameters' output fields) and hands it back through
//                              ReturnConnection when done. When the caller's own open
//                              fails it must call CancelLending, which gives that slot
//                              back.
//
// Slots. TakenCount counts the connections lent out plus those the validation pass or
// Clear has taken out of the queue for the moment. A bounded pool resets SlotEvent when
// TakenCount reaches MaxPoolSize and signals it whenever a slot comes back.
//
// Versions. Invalidate raises ValidateVersion and InvalidateVersion: every connection lent
// or idle before is discarded instead of reused. Revalidate raises ValidateVersion only:
// every connection is checked (CheckIsValid) before its next reuse. A checked connection
// gets PoolVersion := ValidateVersion whatever the result.
//
// Locks. The manager holds the pool's Lock through the whole of a lending (the wait for a
// slot included). Inside, QueueLock (the ring) is always taken before CountLock
// (TakenCount, SlotEvent); StampLock (StampCounter) is taken alone. Returners and the
// validation pass never take Lock, so a return wakes a waiting borrower. No connection is
// connected, checked or disconnected while QueueLock, CountLock or StampLock is held.
//
// Lifetime. A pool that its manager frees while connections are still lent out is
// detached: it keeps nothing idle, frees every connection that comes back (ReturnConnection
// answers False) and frees itself when the last one has come back. A connection therefore
// never points to a freed pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dataaccess/CRConnectionPoolParams.h"
#include "net/CRConnectionPoolRing.h"
#include "platform/Classes.h"
#include "platform/Threads.h"

namespace kestro {

class TCRConnection;
class TCRConnectionClass;
class TCRConnectionPoolManager;
class TCRConnectionPoolManagerClass;

// ---- settings and notifications -------------------------------------------------------------

// How long a borrower of a bounded pool waits for a free slot, in milliseconds (INFINITE,
// the default, waits without a limit). A wait that runs out raises
// "Maximum connections reached in pool".
uint32_t GetConnectionPoolWaitTimeout();
void SetConnectionPoolWaitTimeout(uint32_t timeoutMs);

// Busy indication around a long operation (opening a new pooled connection): an
// application may install a start and a stop procedure; StartWaitNotification and
// StopWaitNotification call them, or do nothing while none is installed.
using TWaitNotificationProc = void (*)();
void SetWaitNotificationProcs(TWaitNotificationProc startProc, TWaitNotificationProc stopProc);
void StartWaitNotification();
void StopWaitNotification();

// ---- the abstract pool -------------------------------------------------------------------------

class TCRConnectionPool : public TObject {
  KESTRO_CLASS(TCRConnectionPool, TObject)
 public:
  // A pool of the manager with its own copy of the parameters (a set of the same class
  // that Assigns them, with the option objects the given set has).
  TCRConnectionPool(TCRConnectionPoolManager* manager, const TCRConnectionParameters& parameters);
  ~TCRConnectionPool() override;
  TCRConnectionPool(const TCRConnectionPool&) = delete;
  TCRConnectionPool& operator=(const TCRConnectionPool&) = delete;

  // The background pass of the validation thread. Nothing here.
  virtual void Validate() {}
  // Frees every idle connection. Nothing here.
  virtual void Clear() {}
  // Discards every connection lent or idle before the call. Nothing here.
  virtual void Invalidate() {}
  // Connections lent or idle. TakenCount here.
  virtual int32_t GetTotalConnectionsCount();
  // Takes back a connection this pool lent: True when the pool kept it, False when it
  // freed it; the caller must not touch it afterwards either way.
  virtual bool PutConnection(TCRConnection* connection) = 0;
  // Lends a connection, or none. The manager holds Lock. Abstract here (EAbstractError).
  virtual TCRConnection* GetConnection();
  // Checks every connection before its next reuse. Nothing here.
  virtual void Revalidate() {}
  // The lending that handed the caller none is given up (the caller's own connection was
  // never opened): clears the connection's Pool (which must be this pool; assertion) and
  // gives the slot of that lending back. The connection stays the caller's. Here only
  // Pool is cleared.
  virtual void CancelLending(TCRConnection* connection);

  // The connection's way back (TCRConnection::ReturnToPool): PutConnection with the
  // connection the manager class's PrepareReturnedConnection answers.
  bool ReturnConnection(TCRConnection* connection);

  const TCRConnectionParameters& Parameters() const { return *parameters_; }
  // Held by the manager for the whole of a lending.
  TCriticalSection& Lock() { return lock_; }
  // True for a pool whose lending is not limited by MaxPoolSize.
  bool Unlimited() const { return unlimited_; }
  // Requests in progress that reference the pool; kept by the manager under its Lock.
  int32_t UsageCount() const { return usage_count_; }
  // The manager that owns the pool; none once the pool is detached.
  TCRConnectionPoolManager* Manager() const { return manager_.load(std::memory_order_acquire); }

 protected:
  // A pool of no manager with default parameters.
  TCRConnectionPool();

  // Called by the manager instead of freeing the pool: True when the pool may be freed at
  // once; False when it has detached itself and frees itself later. True here.
  virtual bool Detach();

  std::atomic<TCRConnectionPoolManager*> manager_{nullptr};
  // Set at creation; the class record outlives every manager, so a returner may use it
  // while the manager goes away.
  const TCRConnectionPoolManagerClass* manager_class_ = nullptr;
  std::unique_ptr<TCRConnectionParameters> parameters_;
  TCriticalSection lock_;
  int32_t usage_count_ = 0;
  bool unlimited_ = false;
  int32_t taken_count_ = 0;

 private:
  friend class TCRConnectionPoolManager;
};

// ---- the bounded pool -----------------------------------------------------------------------

class TCRLocalConnectionPool : public TCRConnectionPool {
  KESTRO_CLASS(TCRLocalConnectionPool, TCRConnectionPool)
 public:
  // The ring and its stamps have max(MaxPoolSize, 0) entries; SlotEvent is signalled.
  TCRLocalConnectionPool(TCRConnectionPoolManager* manager, const TCRConnectionParameters& parameters);
  // Frees every idle connection.
  ~TCRLocalConnectionPool() override;

  // The background pass: ages idle connections out through the stamp history, checks
  // the ones that need it, and drops about an eighth of the surplus above MinPoolSize.
  void Validate() override;
  // Frees every idle connection.
  void Clear() override;
  void Invalidate() override;
  void Revalidate() override;
  // TakenCount + IdleCount (QueueLock, then CountLock).
  int32_t GetTotalConnectionsCount() override;
  // Keeps the connection (True) when it is alive, Connected, not invalidated, checked
  // when its version asks for it, and the queue has room; else frees it (False). Pool
  // must be this pool (assertion) and is cleared.
  bool PutConnection(TCRConnection* connection) override;
  // Waits for a free slot, then lends the head of the queue (discarding one that is
  // invalidated or fails its check) or else a new connection. The result has Pool set to
  // this pool and PoolVersion = ValidateVersion.
  TCRConnection* GetConnection() override;
  void CancelLending(TCRConnection* connection) override;

  // The class of new connections. Raises "The TCRLocalConnectionPool.GetConnectorClass
  // function must be overriden"; a driver's pool supplies its connection class.
  virtual const TCRConnectionClass* GetConnectorClass();
  // A new connection of GetConnectorClass after InitConnectorParams (the caller owns it);
  // when initialising fails the connection is freed and the failure passes on.
  virtual TCRConnection* CreateNewConnector();
  // StartWaitNotification, Connect, and StopWaitNotification in every case.
  virtual void ConnectNewConnector(TCRConnection* connection);
  // SetServer, SetUsername, SetPassword from the parameters, then InitConnectorOptions.
  virtual void InitConnectorParams(TCRConnection* connection);
  // The parameters' IOHandler, then SetProp for each option object the parameters have:
  // SSL 68, 65, 67, 73, 66; HTTP 50 to 56; proxy 57 to 63.
  virtual void InitConnectorOptions(TCRConnection* connection);
  // Queues the connection with the stamp and gives its slot back: True. A detached pool
  // or a full queue frees the connection instead (the slot given back too): False.
  virtual bool ReleaseConnection(TCRConnection* connection, uint32_t stamp);

  // Read for inspection (each under its lock).
  int32_t IdleCount() { return ring_.IdleCount(); }
  int32_t TakenCount() { return ring_.TakenCount(); }
  int32_t Surplus() const { return ring_.Surplus(); }
  uint32_t StampCounter() { return ring_.StampCounter(); }
  uint32_t StampHistory(int index) const { return ring_.StampHistory(index); }
  int32_t ValidateVersion() const { return validate_version_.load(std::memory_order_acquire); }
  int32_t InvalidateVersion() const { return invalidate_version_.load(std::memory_order_acquire); }
  int32_t Capacity() const { return ring_.Capacity(); }

  static constexpr int kStampHistorySize = TConnectionPoolRing<TCRConnection>::kStampHistorySize;

 protected:
  bool Detach() override;

  using TSlot = TConnectionPoolRing<TCRConnection>::TSlot;
  // Takes the head of the queue. TSlot::Take also takes a slot and fails when TakenCount
  // is at or above MaxPoolSize; TSlot::Force takes one in any case. Fails on an empty
  // queue.
  bool Dequeue(TCRConnection*& connection, uint32_t& stamp, TSlot slot);
  // TakenCount - 1 and SlotEvent signalled. A detached pool frees itself with its last
  // slot: nothing of the pool may be touched after this call.
  void ReleaseSlot();
  // Disconnects and frees the connection (failures swallowed); unless keepSlot, then
  // ReleaseSlot.
  void FreeConnection(TCRConnection* connection, bool keepSlot);
  // ConnectionLifeTime 0, or at most that many ms since ConnectTime (modulo 2^32).
  bool IsAlive(const TCRConnection* connection) const;
  // CheckIsValid; the connection is valid when it stays IsValid and Connected (a raising
  // check counts as failed). PoolVersion := ValidateVersion whatever the result.
  bool CheckAndStamp(TCRConnection* connection);
  // StampCounter + 1, under StampLock.
  uint32_t NextStamp() { return ring_.NextStamp(); }

  // The idle connections, the slots and the stamps.
  TConnectionPoolRing<TCRConnection> ring_;

 private:
  std::atomic<int32_t> validate_version_{0};
  std::atomic<int32_t> invalidate_version_{0};
  // Serialises Invalidate and Revalidate; readers load the versions alone.
  std::mutex versions_mutex_;
};

// ---- the overflow pool ------------------------------------------------------------------------

class TCROverflowConnectionPool : public TCRLocalConnectionPool {
  KESTRO_CLASS(TCROverflowConnectionPool, TCRLocalConnectionPool)
 public:
  TCROverflowConnectionPool(TCRConnectionPoolManager* manager, const TCRConnectionParameters& parameters);

  // None: the caller opens its own connection.
  TCRConnection* CreateNewConnector() override { return nullptr; }
  void ConnectNewConnector(TCRConnection* /*connection*/) override {}
  void InitConnectorParams(TCRConnection* /*connection*/) override {}
};

}  // namespace kestro
