// The pools of kept-open web connections, their managers and the validation thread.
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/CRFunctions.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "platform/Units.h"
#include "secure/web/CRSecureConnection.h"

namespace kestro {

namespace {

constexpr char SMaxConnectionsReached[] = "Maximum connections reached in pool";

// The process-wide state of the unit: the global lock, the manager list and the index of
// the current manager in it (-1: none).
struct TScPoolState {
  TCriticalSection lock;
  std::vector<std::unique_ptr<TScConnectionPoolManager>> managers;
  int32_t current = -1;
};

TScPoolState& PoolState() {
  static TScPoolState* state = new TScPoolState();  // never freed: connections may outlive finalisation
  return *state;
}

void InitSecureConnectionUnit() { PoolState(); }

void FinishSecureConnectionUnit() {
  TScPoolState& state = PoolState();
  std::vector<std::unique_ptr<TScConnectionPoolManager>> managers;
  {
    TLock guard(state.lock);
    managers.swap(state.managers);
    state.current = -1;
  }
  managers.clear();  // outside the global lock: each stops its thread and frees its pools
}

}  // namespace

KESTRO_UNIT("ScSecureConnection", uoScSecureConnection, InitSecureConnectionUnit, FinishSecureConnectionUnit);

// ---- TScConnectionPool --------------------------------------------------------------------------

TScConnectionPool::TScConnectionPool(TScConnectionPoolManager* manager, const TScSecureConnectionParameters& parameters)
    : parameters_(std::make_unique<TScSecureConnectionParameters>()),
      manager_(manager),
      ring_(parameters.MaxPoolSize) {
  parameters_->Assign(&parameters);
}

TScConnectionPool::~TScConnectionPool() {
  ring_.ForgetSelfFree();
  Clear();
}

void TScConnectionPool::ReleaseSlot() {
  if (ring_.ReleaseSlot()) delete this;
}

void TScConnectionPool::FreeConnection(TScSecureConnection* connection, bool keepSlot) {
  try {
    connection->Disconnect();
  } catch (...) {
    // Released in any case.
  }
  try {
    connection->Release();
  } catch (...) {
    // The connection is gone from the pool either way.
  }
  if (!keepSlot) ReleaseSlot();
}

bool TScConnectionPool::CheckLifetime(const TScSecureConnection* connection) const {
  const int32_t lifetime = parameters_->ConnectionLifetime;
  if (lifetime <= 0) return true;
  return TickDiff(connection->ConnectTick(), GetTickCount32()) <= static_cast<uint32_t>(lifetime);
}

bool TScConnectionPool::CheckConnection(TScSecureConnection* connection) {
  bool valid = false;
  try {
    valid = connection->CheckIsValid();
  } catch (...) {
    valid = false;
  }
  connection->validation_tick_ = ValidationTick();
  return valid;
}

TScSecureConnection* TScConnectionPool::GetConnection() {
  // A pool without room (MaxPoolSize 0 or less) fails at once instead of waiting for ever.
  if (!ring_.AcquireSlot(INFINITE)) throw Exception(SMaxConnectionsReached);

  TScSecureConnection* connection = nullptr;
  uint32_t stamp = 0;
  if (ring_.Dequeue(connection, stamp, TConnectionPoolRing<TScSecureConnection>::TSlot::None) &&
      connection->ValidationTick() < ValidationTick() && !CheckConnection(connection)) {
    FreeConnection(connection, true);
    connection = nullptr;
  }
  if (connection == nullptr) {
    // A failed creation gives its slot back and wakes a waiting borrower.
    ScopeFail onFailure([&] { ReleaseSlot(); });
    auto* fresh = new TScSecureConnection();
    try {
      fresh->Initialize(*parameters_);
    } catch (...) {
      fresh->Release();
      throw;
    }
    connection = fresh;
  }
  connection->pool_ = this;
  connection->validation_tick_ = ValidationTick();
  return connection;
}

bool TScConnectionPool::PutConnection(TScSecureConnection* connection) {
  KESTRO_ASSERT(connection != nullptr && connection->pool_ == this, "ScSecureConnection");
  connection->pool_ = nullptr;
  const bool keep = CheckLifetime(connection) && connection->Valid() &&
                    (connection->ValidationTick() >= ValidationTick() || CheckConnection(connection));
  if (keep && ring_.Enqueue(connection, ring_.NextStamp())) return true;
  FreeConnection(connection, false);
  return false;
}

void TScConnectionPool::Validate() {
  ring_.Validate(
      parameters_->MinPoolSize,
      [&](TScSecureConnection* connection, uint32_t& stamp, uint32_t old, uint32_t recent) {
        return stamp > old && CheckLifetime(connection) &&
               ((stamp > recent && connection->ValidationTick() >= ValidationTick()) || CheckConnection(connection));
      },
      [&](TScSecureConnection* connection) { FreeConnection(connection, false); });
}

void TScConnectionPool::Clear() {
  TScSecureConnection* connection = nullptr;
  uint32_t stamp = 0;
  while (ring_.Dequeue(connection, stamp, TConnectionPoolRing<TScSecureConnection>::TSlot::Force))
    FreeConnection(connection, false);
}

bool TScConnectionPool::Detach() {
  manager_ = nullptr;
  ring_.StopQueueing();
  Clear();
  return !ring_.DetachKeepsSlots();
}

// ---- TScValidateThread ------------------------------------------------------------------------------

TScValidateThread::TScValidateThread(TScConnectionPoolManager* manager)
    : TThread(false, ValidateThreadStackSize), manager_(manager) {}

TScValidateThread::~TScValidateThread() { TerminateAndWait(); }

void TScValidateThread::Execute() {
  try {
    uint32_t elapsed = 0;
    while (!Terminated()) {
      if (elapsed < Interval && wake_event_.WaitFor(Interval - elapsed) == wrSignaled) return;
      const uint32_t start = GetTickCount32();
      if (!manager_->ValidatePools(this)) return;
      elapsed = TickDiff(start, GetTickCount32());
    }
  } catch (...) {
    // Pooling goes on without validation.
  }
}

// ---- TScConnectionPoolManager -------------------------------------------------------------------------

TScConnectionPoolManager::TScConnectionPoolManager() = default;

TScConnectionPoolManager::~TScConnectionPoolManager() {
  {
    TScPoolState& state = PoolState();
    TLock guard(state.lock);
    if (state.current >= 0 && state.current < static_cast<int32_t>(state.managers.size()) &&
        state.managers[static_cast<size_t>(state.current)].get() == this)
      state.current = -1;
  }
  if (validate_thread_ != nullptr) {
    validate_thread_->Terminate();
    validate_thread_->WaitFor();
    validate_thread_.reset();
  }
  ClearPools();
}

TScConnectionPoolManager* TScConnectionPoolManager::Current() {
  TScPoolState& state = PoolState();
  TLock guard(state.lock);
  if (state.current < 0) return nullptr;
  return state.managers[static_cast<size_t>(state.current)].get();
}

TScSecureConnection* TScConnectionPoolManager::GetConnection(const TScSecureConnectionParameters& parameters) {
  TScConnectionPoolManager* manager;
  {
    TScPoolState& state = PoolState();
    TLock guard(state.lock);
    if (state.current < 0) {
      auto created = std::make_unique<TScConnectionPoolManager>();
      created->validate_thread_.reset(NewThread<TScValidateThread>(created.get()));
      state.managers.push_back(std::move(created));
      state.current = static_cast<int32_t>(state.managers.size()) - 1;
    }
    manager = state.managers[static_cast<size_t>(state.current)].get();
  }
  TScConnectionPool* pool = manager->GetConnectionPool(parameters);
  ScopeExit release([&] { manager->ReleaseConnectionPool(pool); });
  return manager->InternalGetConnection(pool);
}

void TScConnectionPoolManager::Clear() {
  if (TScConnectionPoolManager* manager = Current()) manager->ClearPools();
}

TScConnectionPool* TScConnectionPoolManager::GetConnectionPool(const TScSecureConnectionParameters& parameters) {
  TLock guard(lock_);
  TScConnectionPool* pool = nullptr;
  for (const auto& item : pools_)
    if (item->Parameters().Equals(&parameters)) {
      pool = item.get();
      break;
    }
  if (pool == nullptr) {
    pools_.push_back(std::make_unique<TScConnectionPool>(this, parameters));
    pool = pools_.back().get();
  }
  ++pool->user_count_;
  return pool;
}

void TScConnectionPoolManager::ReleaseConnectionPool(TScConnectionPool* pool) {
  TLock guard(lock_);
  --pool->user_count_;
}

TScSecureConnection* TScConnectionPoolManager::InternalGetConnection(TScConnectionPool* pool) {
  TLock guard(pool->Lock());
  return pool->GetConnection();
}

void TScConnectionPoolManager::FreePool(std::unique_ptr<TScConnectionPool> pool) {
  // A pool with connections still lent frees itself when the last one comes back.
  if (!pool->Detach()) pool.release();
}

void TScConnectionPoolManager::ClearPools() {
  for (;;) {
    TLock guard(lock_);
    for (size_t i = pools_.size(); i-- > 0;) {
      if (pools_[i]->UserCount() != 0) continue;
      std::unique_ptr<TScConnectionPool> pool = std::move(pools_[i]);
      pools_.erase(pools_.begin() + static_cast<std::ptrdiff_t>(i));
      FreePool(std::move(pool));
    }
    if (pools_.empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool TScConnectionPoolManager::ValidatePools(const TThread* thread) {
  TLock guard(lock_);
  for (size_t i = pools_.size(); i-- > 0;) {
    if (thread != nullptr && thread->Terminated()) return false;
    TScConnectionPool* pool = pools_[i].get();
    pool->Validate();
    if (pool->UserCount() == 0 && pool->GetTotalConnectionsCount() == 0) {
      std::unique_ptr<TScConnectionPool> gone = std::move(pools_[i]);
      pools_.erase(pools_.begin() + static_cast<std::ptrdiff_t>(i));
      FreePool(std::move(gone));
    }
  }
  return true;
}

int32_t TScConnectionPoolManager::PoolCount() {
  TLock guard(lock_);
  return static_cast<int32_t>(pools_.size());
}

TScConnectionPool* TScConnectionPoolManager::Pool(int32_t index) {
  TLock guard(lock_);
  return pools_.at(static_cast<size_t>(index)).get();
}

}  // namespace kestro
