// Fakes for the connection pool tests: a connection that counts what the pools do to it
// and fails on demand, a bounded pool that opens such connections, and manager classes
// with their own class-wide indexes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/CRAccessConnection.h"
#include "dataaccess/CRAccessFakes.h"
#include "dataaccess/CRConnectionPool.h"

namespace kestro::test {

// Counters over every pool test connection, reset by the fixtures.
struct TPoolConnectionCounters {
  std::atomic<int> created{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> connects{0};
  std::atomic<int> disconnects{0};
  std::atomic<int> checks{0};
  // The next this many Connect calls fail.
  std::atomic<int> failConnects{0};
  // The next this many SetServer calls fail (initialising a new connection fails).
  std::atomic<int> failSetServer{0};

  void Reset() {
    created = destroyed = connects = disconnects = checks = failConnects = failSetServer = 0;
  }
  int Live() const { return created - destroyed; }
};

inline TPoolConnectionCounters& PoolCounters() {
  static TPoolConnectionCounters counters;
  return counters;
}

// A process-wide log of the wait notifications and of the connections' calls, for
// order tests.
inline std::vector<std::string>& PoolEventLog() {
  static std::vector<std::string> log;
  return log;
}
inline std::mutex& PoolEventLogMutex() {
  static std::mutex mutex;
  return mutex;
}
inline void LogPoolEvent(std::string entry) {
  std::lock_guard<std::mutex> guard(PoolEventLogMutex());
  PoolEventLog().push_back(std::move(entry));
}

struct TPoolConnectionClass : TCRConnectionClass {
  using TCRConnectionClass::TCRConnectionClass;
  const TCRTransactionClass* GetTransactionClass() const override { return TFakeTransaction::StaticClass(); }
};

class TPoolConnection : public TCRConnection {
  KESTRO_CLASS_META(TPoolConnection, TCRConnection, TPoolConnectionClass)
 public:
  TPoolConnection() { ++PoolCounters().created; }
  ~TPoolConnection() override { ++PoolCounters().destroyed; }

  void Connect(std::string_view connectString) override {
    ++PoolCounters().connects;
    if (log_events) LogPoolEvent("Connect");
    int pending = PoolCounters().failConnects.load();
    while (pending > 0 && !PoolCounters().failConnects.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending > 0) throw Exception("connect failed");
    TCRConnection::Connect(connectString);
    connected_ = true;
  }
  void Disconnect() override {
    ++PoolCounters().disconnects;
    connected_ = false;
    if (disconnect_fails) throw Exception("disconnect failed");
  }
  void CheckIsValid() override {
    ++PoolCounters().checks;
    if (check_raises) throw Exception("check failed");
    is_valid_ = check_passes;
    if (!check_passes) connected_ = false;
  }
  void SetServer(std::string_view value) override {
    int pending = PoolCounters().failSetServer.load();
    while (pending > 0 && !PoolCounters().failSetServer.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending > 0) throw Exception("server refused");
    if (log_events) LogPoolEvent("SetServer:" + std::string(value));
    TCRConnection::SetServer(value);
  }
  void SetUsername(std::string_view value) override {
    if (log_events) LogPoolEvent("SetUsername:" + std::string(value));
    TCRConnection::SetUsername(value);
  }
  void SetPassword(std::string_view value) override {
    if (log_events) LogPoolEvent("SetPassword:" + std::string(value));
    TCRConnection::SetPassword(value);
  }
  bool SetProp(int32_t prop, const Variant& value) override {
    if (log_events) {
      LogPoolEvent("SetProp:" + std::to_string(prop) + "=" + value.AsString() +
                   (IOHandler() != nullptr ? " (handler set)" : ""));
    }
    return true;
  }

  // Opens the connection as a caller of the overflow pool does with its own one.
  void Open() { Connect(""); }

  bool check_passes = true;
  bool check_raises = false;
  bool disconnect_fails = false;
  // Only the order tests log; the threaded test would only grow the log.
  static inline std::atomic<bool> log_events{false};
};

// A bounded pool of a driver: it opens TPoolConnection objects.
class TPoolTestLocalPool : public TCRLocalConnectionPool {
  KESTRO_CLASS(TPoolTestLocalPool, TCRLocalConnectionPool)
 public:
  using TCRLocalConnectionPool::TCRLocalConnectionPool;
  const TCRConnectionClass* GetConnectorClass() override { return TPoolConnection::StaticClass(); }

  // Takes the head of the queue out with a slot, as the background pass does, and puts
  // it back.
  bool HoldForPass(TCRConnection*& connection, uint32_t& stamp) { return Dequeue(connection, stamp, TSlot::Take); }
};

// A manager class record keeping its index in a class-wide variable per Tag.
template <class Tag>
struct TIndexedManagerClass : TCRConnectionPoolManagerClass {
  using TCRConnectionPoolManagerClass::TCRConnectionPoolManagerClass;
  int32_t GetPoolManagerIndex() const override { return index; }
  void SetPoolManagerIndex(int32_t value) const override { index = value; }
  static inline int32_t index = -1;
};

struct TOverflowTag {};
struct TLocalTag {};
struct TOtherOverflowTag {};

// The overflow manager as the Python layer derives it.
class TPoolTestOverflowManager : public TCROverflowConnectionPoolManager {
  KESTRO_CLASS_META(TPoolTestOverflowManager, TCROverflowConnectionPoolManager, TIndexedManagerClass<TOverflowTag>)
};

class TPoolTestOtherOverflowManager : public TCROverflowConnectionPoolManager {
  KESTRO_CLASS_META(TPoolTestOtherOverflowManager, TCROverflowConnectionPoolManager,
                    TIndexedManagerClass<TOtherOverflowTag>)
};

// A manager of bounded pools.
class TPoolTestLocalManager : public TCRConnectionPoolManager {
  KESTRO_CLASS_META(TPoolTestLocalManager, TCRConnectionPoolManager, TIndexedManagerClass<TLocalTag>)
 public:
  std::unique_ptr<TCRConnectionPool> CreateConnectionPool(const TCRConnectionParameters& parameters) override {
    return std::make_unique<TPoolTestLocalPool>(this, parameters);
  }
};

// The message of the Exception the action raises; "" when it raises none.
inline std::string PoolMessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

// A connection the caller opened itself and tagged with the pool the overflow manager
// named.
inline TPoolConnection* OpenOwnConnection(const TCRConnectionParameters& parameters) {
  TCRConnectionPtr owned = TPoolConnection::StaticClass()->Create();
  static_cast<TPoolConnection*>(owned.get())->Open();
  auto* connection = static_cast<TPoolConnection*>(owned.release());
  connection->SetPool(parameters.Pool);
  connection->SetPoolVersion(parameters.PoolVersion);
  return connection;
}

}  // namespace kestro::test
