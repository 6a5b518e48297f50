// Connection pools: lending, taking back, the slots and the ring, the versions, opening
// new connections and the background pass.
#include "dataaccess/CRConnectionPoolPools.h"

#include <algorithm>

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
    : TCRConnectionPool(manager, parameters), ring_(parameters.MaxPoolSize) {}

TCRLocalConnectionPool::~TCRLocalConnectionPool() {
  // Nobody else uses the pool now; the slots Clear takes and gives back must not free it
  // a second time.
  ring_.ForgetSelfFree();
  Clear();
}

// ---- slots and the ring ----------------------------------------------------------------------------

void TCRLocalConnectionPool::ReleaseSlot() {
  if (ring_.ReleaseSlot()) delete this;
}

bool TCRLocalConnectionPool::Dequeue(TCRConnection*& connection, uint32_t& stamp, TSlot slot) {
  return ring_.Dequeue(connection, stamp, slot);
}

bool TCRLocalConnectionPool::ReleaseConnection(TCRConnection* connection, uint32_t stamp) {
  if (ring_.Enqueue(connection, stamp)) return true;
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

int32_t TCRLocalConnectionPool::GetTotalConnectionsCount() { return ring_.TotalCount(); }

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
  // Wait for a free slot (a bounded pool without capacity could never lend: it fails at
  // once). The pass may take the last one for a moment between the wait and the count:
  // then the wait goes on, within the same time limit.
  if (!ring_.AcquireSlot(GetConnectionPoolWaitTimeout())) throw Exception(SMaxConnectionsReached);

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
  // Kept: given back within the last eight passes, not past its lifetime, not
  // invalidated, and either given back since the last pass and not to be checked again,
  // or passing its check. Pools with a minimum restamp what they keep, so that the minimum
  // is not aged out.
  const int32_t minPoolSize = parameters_->MinPoolSize;
  ring_.Validate(
      minPoolSize,
      [&](TCRConnection* connection, uint32_t& stamp, uint32_t old, uint32_t recent) {
        const int32_t version = connection->PoolVersion();
        bool keep = stamp > old && IsAlive(connection) && version >= InvalidateVersion();
        if (keep && !(stamp > recent && version >= ValidateVersion())) keep = CheckAndStamp(connection);
        if (keep && minPoolSize > 0) stamp = NextStamp();
        return keep;
      },
      [&](TCRConnection* connection) { FreeConnection(connection, false); });
}

void TCRLocalConnectionPool::Clear() {
  TCRConnection* connection = nullptr;
  uint32_t stamp = 0;
  // Force: the slot limit must not leave idle connections behind.
  while (Dequeue(connection, stamp, TSlot::Force)) FreeConnection(connection, false);
}

bool TCRLocalConnectionPool::Detach() {
  TCRConnectionPool::Detach();
  ring_.StopQueueing();
  Clear();
  // With connections still lent the last one to come back frees the pool; nothing of the
  // pool may be touched after that.
  return !ring_.DetachKeepsSlots();
}

// ---- TCROverflowConnectionPool -----------------------------------------------------------------------

TCROverflowConnectionPool::TCROverflowConnectionPool(TCRConnectionPoolManager* manager,
                                                     const TCRConnectionParameters& parameters)
    : TCRLocalConnectionPool(manager, parameters) {
  unlimited_ = true;
  ring_.SetUnlimited(true);
}

}  // namespace kestro
