// Connection pools: lending, taking back, the slots and the ring, the versions, opening
// new connections and the background pass.
#include "dataaccess/CRConnectionPoolPools.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "core/CRFunctions.h"
#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRConnectionPoolManagers.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"

namespace kestro {

namespace {

constexpr char SMaxConnectionsReached[] = "Maximum connections reached in pool";

std::atomic<uint32_t> waitTimeout{INFINITE};
std::atomic<TWaitNotificationProc> startWaitProc{nullptr};
std::atomic<TWaitNotificationProc> stopWaitProc{nullptr};

// Milliseconds of a monotonic clock, for measuring waits.
uint64_t SteadyMSecs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---- settings and notifications -------------------------------------------------------------

uint32_t GetConnectionPoolWaitTimeout() { return waitTimeout.load(std::memory_order_acquire); }
void SetConnectionPoolWaitTimeout(uint32_t timeoutMs) { waitTimeout.store(timeoutMs, std::memory_order_release); }

void SetWaitNotificationProcs(TWaitNotificationProc startProc, TWaitNotificationProc stopProc) {
  startWaitProc.store(startProc, std::memory_order_release);
  stopWaitProc.store(stopProc, std::memory_order_release);
}

void StartWaitNotification() {
  if (TWaitNotificationProc proc = startWaitProc.load(std::memory_order_acquire)) proc();
}

void StopWaitNotification() {
  if (TWaitNotificationProc proc = stopWaitProc.load(std::memory_order_acquire)) proc();
}

// ---- TCRConnectionPool ---------------------------------------------------------------------------

TCRConnectionPool::TCRConnectionPool() : parameters_(std::make_unique<TCRConnectionParameters>()) {}

TCRConnectionPool::TCRConnectionPool(TCRConnectionPoolManager* manager, const TCRConnectionParameters& parameters)
    : manager_(manager), parameters_(parameters.ParametersClass()->Create()) {
  // A new set has no option objects, and Assign copies only into those the target has:
  // the copy gets the kinds the given set has, so that it equals the given set.
  if (parameters.SSLOptions != nullptr) parameters_->SSLOptions = std::make_unique<TSSLOptions>();
  if (parameters.HttpOptions != nullptr) parameters_->HttpOptions = std::make_unique<THttpOptions>();
  if (parameters.ProxyOptions != nullptr) parameters_->ProxyOptions = std::make_unique<TProxyOptions>();
  parameters_->Assign(&parameters);
  if (manager != nullptr) manager_class_ = manager->ManagerClass();
}

TCRConnectionPool::~TCRConnectionPool() = default;

int32_t TCRConnectionPool::GetTotalConnectionsCount() { return taken_count_; }

TCRConnection* TCRConnectionPool::GetConnection() { RaiseAbstractError(); }

void TCRConnectionPool::CancelLending(TCRConnection* connection) {
  KESTRO_ASSERT(connection != nullptr && connection->Pool() == this, "CRConnectionPool");
  connection->SetPool(nullptr);
}

bool TCRConnectionPool::ReturnConnection(TCRConnection* connection) {
  TCRConnection* back =
      manager_class_ != nullptr ? manager_class_->PrepareReturnedConnection(connection) : connection;
  return PutConnection(back);
}

bool TCRConnectionPool::Detach() {
  manager_.store(nullptr, std::memory_order_release);
  return true;
}

// ---- TCRLocalConnectionPool: creation --------------------------------------------------------------

TCRLocalConnectionPool::TCRLocalConnectionPool(TCRConnectionPoolManager* manager,
                                               const TCRConnectionParameters& parameters)
    : TCRConnectionPool(manager, parameters),
      items_(static_cast<size_t>(std::max<int32_t>(parameters.MaxPoolSize, 0)), nullptr),
      stamps_(items_.size(), 0),
      slot_event_(CreateEvent(true)) {}

TCRLocalConnectionPool::~TCRLocalConnectionPool() {
  // Nobody else uses the pool now; the slots Clear takes and gives back must not free it
  // a second time.
  free_with_last_slot_ = false;
  Clear();
}

// ---- slots and the ring ----------------------------------------------------------------------------

void TCRLocalConnectionPool::TakeSlotLocked() {
  ++taken_count_;
  if (!unlimited_ && taken_count_ >= parameters_->MaxPoolSize) slot_event_->ResetEvent();
}

void TCRLocalConnectionPool::ReleaseSlot() {
  bool freePool;
  {
    TLock count(count_lock_);
    --taken_count_;
    slot_event_->SetEvent();
    freePool = free_with_last_slot_ && taken_count_ == 0;
  }
  if (freePool) delete this;
}

bool TCRLocalConnectionPool::Dequeue(TCRConnection*& connection, uint32_t& stamp, TSlot slot) {
  TLock queue(queue_lock_);
  if (idle_count_ == 0) return false;
  if (slot != TSlot::None) {
    TLock count(count_lock_);
    if (slot == TSlot::Take && taken_count_ >= parameters_->MaxPoolSize) return false;
    TakeSlotLocked();
  }
  connection = items_[head_];
  stamp = stamps_[head_];
  items_[head_] = nullptr;
  head_ = (head_ + 1) % static_cast<uint32_t>(items_.size());
  --idle_count_;
  return true;
}

bool TCRLocalConnectionPool::ReleaseConnection(TCRConnection* connection, uint32_t stamp) {
  {
    TLock queue(queue_lock_);
    if (!detached_ && idle_count_ < Capacity()) {
      items_[tail_] = connection;
      stamps_[tail_] = stamp;
      tail_ = (tail_ + 1) % static_cast<uint32_t>(items_.size());
      ++idle_count_;
      TLock count(count_lock_);
      --taken_count_;
      slot_event_->SetEvent();
      return true;
    }
  }
  FreeConnection(connection, false);
  return false;
}

void TCRLocalConnectionPool::FreeConnection(TCRConnection* connection, bool keepSlot) {
  try {
    TCRConnection::Free(connection);
  } catch (...) {
    // The connection is freed also when its Disconnect fails; the failure is of no use here.
  }
  if (!keepSlot) ReleaseSlot();
}

int32_t TCRLocalConnectionPool::IdleCount() {
  TLock queue(queue_lock_);
  return idle_count_;
}

int32_t TCRLocalConnectionPool::TakenCount() {
  TLock count(count_lock_);
  return taken_count_;
}

uint32_t TCRLocalConnectionPool::StampCounter() {
  TLock stamps(stamp_lock_);
  return stamp_counter_;
}

uint32_t TCRLocalConnectionPool::NextStamp() {
  TLock stamps(stamp_lock_);
  return ++stamp_counter_;
}

int32_t TCRLocalConnectionPool::GetTotalConnectionsCount() {
  TLock queue(queue_lock_);
  TLock count(count_lock_);
  return taken_count_ + idle_count_;
}

// ---- versions and checks ---------------------------------------------------------------------------

void TCRLocalConnectionPool::Invalidate() {
  // Both versions move past every stamp given so far (ValidateVersion may be ahead of
  // InvalidateVersion after Revalidate), so whatever was lent or idle is discarded.
  std::lock_guard<std::mutex> guard(versions_mutex_);
  const int32_t next = validate_version_.load(std::memory_order_acquire) + 1;
  validate_version_.store(next, std::memory_order_release);
  invalidate_version_.store(next, std::memory_order_release);
}

void TCRLocalConnectionPool::Revalidate() {
  std::lock_guard<std::mutex> guard(versions_mutex_);
  validate_version_.fetch_add(1, std::memory_order_acq_rel);
}

bool TCRLocalConnectionPool::IsAlive(const TCRConnection* connection) const {
  const uint32_t lifeTime = parameters_->ConnectionLifeTime;
  if (lifeTime == 0) return true;
  const uint32_t elapsed =
      TickDiff(static_cast<uint32_t>(connection->ConnectTime()), static_cast<uint32_t>(GetTickCount()));
  return elapsed <= lifeTime;
}

bool TCRLocalConnectionPool::CheckAndStamp(TCRConnection* connection) {
  bool valid = false;
  try {
    connection->CheckIsValid();
    valid = connection->IsValid() && connection->GetConnected();
  } catch (...) {
    valid = false;
  }
  connection->SetPoolVersion(ValidateVersion());
  return valid;
}

// ---- lending ---------------------------------------------------------------------------------------

TCRConnection* TCRLocalConnectionPool::GetConnection() {
  const int32_t maxSize = parameters_->MaxPoolSize;
  // A bounded pool without capacity could never lend: waiting would never end.
  if (!unlimited_ && maxSize <= 0) throw Exception(SMaxConnectionsReached);

  // Wait for a free slot. The pass may take the last one for a moment between the wait
  // and the count: then wait again, within the same time limit.
  const uint32_t limit = GetConnectionPoolWaitTimeout();
  const uint64_t start = SteadyMSecs();
  for (;;) {
    uint32_t wait = INFINITE;
    if (limit != INFINITE) {
      const uint64_t elapsed = SteadyMSecs() - start;
      wait = elapsed >= limit ? 0 : static_cast<uint32_t>(limit - elapsed);
    }
    if (slot_event_->WaitFor(wait) != wrSignaled) throw Exception(SMaxConnectionsReached);
    TLock count(count_lock_);
    if (unlimited_ || taken_count_ < maxSize) {
      TakeSlotLocked();
      break;
    }
    slot_event_->ResetEvent();
  }

  TCRConnection* connection = nullptr;
  uint32_t stamp = 0;
  if (Dequeue(connection, stamp, TSlot::None)) {
    bool discard = connection->PoolVersion() < InvalidateVersion();
    if (!discard && (parameters_->Validate || connection->PoolVersion() < ValidateVersion())) {
      discard = !CheckAndStamp(connection);
    }
    if (discard) {
      FreeConnection(connection, true);
      connection = nullptr;
    }
  }

  if (connection == nullptr) {
    ScopeFail onFailure([&] {
      // The new connection is freed by now; the slot goes back.
      ReleaseSlot();
    });
    TCRConnectionPtr fresh(CreateNewConnector());
    if (fresh != nullptr) {
      ConnectNewConnector(fresh.get());
      connection = fresh.release();
    }
  }

  // With none (overflow pool) the slot stays taken for the caller's own connection.
  if (connection != nullptr) {
    connection->SetPool(this);
    connection->SetPoolVersion(ValidateVersion());
  }
  return connection;
}

void TCRLocalConnectionPool::CancelLending(TCRConnection* connection) {
  TCRConnectionPool::CancelLending(connection);
  ReleaseSlot();
}

// ---- taking back -----------------------------------------------------------------------------------

bool TCRLocalConnectionPool::PutConnection(TCRConnection* connection) {
  KESTRO_ASSERT(connection != nullptr && connection->Pool() == this, "CRConnectionPool");
  connection->SetPool(nullptr);

  const int32_t version = connection->PoolVersion();
  // A connection whose use found it no longer valid (its server gone) is not lent again.
  const bool keep = IsAlive(connection) && connection->GetConnected() && connection->IsValid() &&
                    version >= InvalidateVersion() && (version >= ValidateVersion() || CheckAndStamp(connection));
  // ReleaseConnection and FreeConnection give the slot back: the pool is not touched after.
  if (keep) return ReleaseConnection(connection, NextStamp());
  FreeConnection(connection, false);
  return false;
}

// ---- new connections -------------------------------------------------------------------------------

const TCRConnectionClass* TCRLocalConnectionPool::GetConnectorClass() {
  RaiseFunctionNotOverridden("TCRLocalConnectionPool.GetConnectorClass");
}

TCRConnection* TCRLocalConnectionPool::CreateNewConnector() {
  TCRConnectionPtr connection = GetConnectorClass()->Create();
  InitConnectorParams(connection.get());
  return connection.release();
}

void TCRLocalConnectionPool::ConnectNewConnector(TCRConnection* connection) {
  StartWaitNotification();
  ScopeExit atExit([&] { StopWaitNotification(); });
  connection->Connect("");
}

void TCRLocalConnectionPool::InitConnectorParams(TCRConnection* connection) {
  connection->SetServer(parameters_->Server);
  connection->SetUsername(parameters_->Username);
  connection->SetPassword(parameters_->Password.View());
  InitConnectorOptions(connection);
}

void TCRLocalConnectionPool::InitConnectorOptions(TCRConnection* connection) {
  connection->SetIOHandler(parameters_->IOHandler);
  if (const TSSLOptions* ssl = parameters_->SSLOptions.get()) {
    connection->SetProp(prSSLCipher, Variant(ssl->Cipher));
    connection->SetProp(prSSLCA, Variant(ssl->CA));
    connection->SetProp(prSSLKey, Variant(ssl->Key));
    connection->SetProp(prSSLKeyPassword, Variant(ssl->KeyPassword));
    connection->SetProp(prSSLCert, Variant(ssl->Cert));
  }
  if (const THttpOptions* http = parameters_->HttpOptions.get()) {
    connection->SetProp(prHttpEnabled, Variant(http->Enabled));
    connection->SetProp(prHttpUrl, Variant(http->Url));
    connection->SetProp(prHttpUsername, Variant(http->Username));
    connection->SetProp(prHttpPassword, Variant(http->Password));
    connection->SetProp(prHttpToken, Variant(http->Token));
    connection->SetProp(prHttpAuthenticationType, Variant(static_cast<int>(http->AuthenticationType)));
    connection->SetProp(prHttpTrustServerCertificate, Variant(http->TrustServerCertificate));
  }
  if (const TProxyOptions* proxy = parameters_->ProxyOptions.get()) {
    connection->SetProp(prProxyHostname, Variant(proxy->Hostname));
    connection->SetProp(prProxyPort, Variant(static_cast<int>(proxy->Port)));
    connection->SetProp(prProxyUsername, Variant(proxy->Username));
    connection->SetProp(prProxyPassword, Variant(proxy->Password));
    connection->SetProp(prProxySocksVersion, Variant(static_cast<int>(proxy->SocksVersion)));
    connection->SetProp(prProxyResolveDNS, Variant(proxy->ResolveDNS));
    connection->SetProp(prProxyUseSystemSettings, Variant(proxy->UseSystemSettings));
  }
}

// ---- the background pass and clearing ----------------------------------------------------------------

void TCRLocalConnectionPool::Validate() {
  // 1. The stamp history: Recent was taken one pass ago, Old eight passes ago.
  const uint32_t recent = stamp_history_[0];
  const uint32_t old = stamp_history_[kStampHistorySize - 1];
  std::copy_backward(stamp_history_, stamp_history_ + kStampHistorySize - 1, stamp_history_ + kStampHistorySize);
  stamp_history_[0] = StampCounter();

  // 2. About an eighth of the surplus the last pass expected goes now.
  const int64_t toDrop = (static_cast<int64_t>(surplus_) + 6) / 8;
  const int32_t idleAtStart = IdleCount();
  surplus_ = ClampToInt32(static_cast<int64_t>(idleAtStart) - parameters_->MinPoolSize - toDrop);

  // 3. Each connection idle at the start, once, in queue order; it holds a slot while it is
  //    out of the queue, so nobody lends it meanwhile.
  int64_t removed = 0;
  TCRConnection* connection = nullptr;
  uint32_t stamp = 0;
  for (int32_t i = 0; i < idleAtStart; ++i) {
    if (!Dequeue(connection, stamp, TSlot::Take)) break;
    bool keep = false;
    try {
      const int32_t version = connection->PoolVersion();
      keep = stamp > old && IsAlive(connection) && version >= InvalidateVersion();
      if (keep && !(stamp > recent && version >= ValidateVersion())) keep = CheckAndStamp(connection);
      if (keep && parameters_->MinPoolSize > 0) stamp = NextStamp();
    } catch (...) {
      // A connection that cannot be examined is not kept.
      keep = false;
    }
    if (!keep || !ReleaseConnection(connection, stamp)) {
      if (!keep) FreeConnection(connection, false);
      ++removed;
    }
  }

  // 4. The rest of the share from the head of the queue.
  for (; removed < toDrop; ++removed) {
    if (!Dequeue(connection, stamp, TSlot::Take)) break;
    FreeConnection(connection, false);
  }
}

void TCRLocalConnectionPool::Clear() {
  TCRConnection* connection = nullptr;
  uint32_t stamp = 0;
  // Force: the slot limit must not leave idle connections behind.
  while (Dequeue(connection, stamp, TSlot::Force)) FreeConnection(connection, false);
}

bool TCRLocalConnectionPool::Detach() {
  TCRConnectionPool::Detach();
  {
    TLock queue(queue_lock_);
    TLock count(count_lock_);
    detached_ = true;
  }
  Clear();
  TLock count(count_lock_);
  if (taken_count_ == 0) return true;
  // Connections are still lent: the last one to come back frees the pool. Nothing of the
  // pool may be touched once this lock is left.
  free_with_last_slot_ = true;
  return false;
}

// ---- TCROverflowConnectionPool -----------------------------------------------------------------------

TCROverflowConnectionPool::TCROverflowConnectionPool(TCRConnectionPoolManager* manager,
                                                     const TCRConnectionParameters& parameters)
    : TCRLocalConnectionPool(manager, parameters) {
  unlimited_ = true;
}

}  // namespace kestro
