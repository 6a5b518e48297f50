// A fake database driver for the data-access tests: connection, transaction, command,
// record set, SQL information, map rules and pool. The fakes record what is called on them
// in their connection's log, in call order, and count their live instances.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/CRAccess.h"

namespace kestro::test {

class TFakeConnection;

// The SQL information of an upper-casing dialect.
class TUpperSQLInfo : public TSQLInfo {
  KESTRO_CLASS_META(TUpperSQLInfo, TSQLInfo, TSQLInfoClass)
 public:
  TUpperSQLInfo() = default;
  explicit TUpperSQLInfo(const TSQLParserClass* parserClass) : TSQLInfo(parserClass) {}
  TIdentCase IdentCase() const override { return icUpper; }
};

class TFakeMapRules : public TObject {
  KESTRO_CLASS(TFakeMapRules, TObject)
};

class TFakeTransaction : public TCRTransaction {
  KESTRO_CLASS_META(TFakeTransaction, TCRTransaction, TCRTransactionClass)
};

struct TFakeCommandClass : TCRCommandClass {
  using TCRCommandClass::TCRCommandClass;
  const TSQLInfoClass* GetSQLInfoClass() const override { return TUpperSQLInfo::StaticClass(); }
  const TSQLParserClass* GetParserClass() const override { return TSQLParser::StaticClass(); }
};

// Executing the SQL "fail" raises.
class TFakeCommand : public TCRCommand {
  KESTRO_CLASS_META(TFakeCommand, TCRCommand, TFakeCommandClass)
 public:
  TFakeCommand() { ++live; }
  ~TFakeCommand() override { --live; }
  void Execute() override;

  static inline std::atomic<int> live{0};
  // Set while a thread holds the command (the threaded test).
  std::atomic<bool> in_use{false};
};

// The command of the fake record set (not counted among the fake commands).
class TFakeRecordSetCommand : public TCRCommand {
  KESTRO_CLASS_META(TFakeRecordSetCommand, TCRCommand, TFakeCommandClass)
};

// The SQL "rows:N" opens with N records; "fail-open" fails to open; after "fail-close"
// closing fails once.
class TFakeRecordSet : public TCRRecordSet {
  KESTRO_CLASS_META(TFakeRecordSet, TCRRecordSet, TCRRecordSetClass)
 protected:
  void CreateCommand() override { SetCommand(new TFakeRecordSetCommand()); }

 public:
  TFakeRecordSet() { ++live; }
  ~TFakeRecordSet() override { --live; }
  void Open() override;
  void Close() override;
  int32_t GetRecordCount() const override { return records_; }
  bool SetProp(int32_t prop, const Variant& value) override;

  static inline std::atomic<int> live{0};
  std::atomic<bool> in_use{false};

 private:
  int32_t records_ = 0;
};

struct TFakeConnectionClass : TCRConnectionClass {
  using TCRConnectionClass::TCRConnectionClass;
  const TCRCommandClass* GetCommandClass() const override { return TFakeCommand::StaticClass(); }
  const TCRRecordSetClass* GetRecordSetClass() const override { return TFakeRecordSet::StaticClass(); }
  const TCRTransactionClass* GetTransactionClass() const override { return TFakeTransaction::StaticClass(); }
  const TClass* GetLoaderClass() const override { return TObject::StaticClass(); }
  const TClass* GetMetaDataClass() const override { return TObject::StaticClass(); }
  const TClass* GetMapRulesClass() const override { return TFakeMapRules::StaticClass(); }
};

class TFakeConnection : public TCRConnection {
  KESTRO_CLASS_META(TFakeConnection, TCRConnection, TFakeConnectionClass)
 public:
  void Connect(std::string_view connectString) override;
  void Disconnect() override;
  bool CanReuseInternalCommand(TCRCommand* command) override;
  bool SetProp(int32_t prop, const Variant& value) override;
  bool GetProp(int32_t prop, Variant& value) override;
  void SetIsolationLevel(TCRIsolationLevel value) override;

  void Log(std::string entry) {
    std::lock_guard<std::mutex> guard(log_mutex_);
    if (mirror != nullptr) mirror->push_back(entry);
    log_.push_back(std::move(entry));
  }
  std::vector<std::string> TakeLog() {
    std::lock_guard<std::mutex> guard(log_mutex_);
    std::vector<std::string> result;
    result.swap(log_);
    return result;
  }
  void MarkValid(bool value) { is_valid_ = value; }

  // Behaviour switches.
  int connect_failures = 0;      // this many Connect calls fail (-1: all)
  bool disconnect_fails = false;
  bool reuse_command = true;
  bool keep_option4 = false;     // handle property 4 here (stored) instead of the base
  bool log_calls = true;
  Variant option4 = Variant(static_cast<short>(5));
  // Receives a copy of every entry; it outlives the connection.
  std::vector<std::string>* mirror = nullptr;

 private:
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

// A connection class that supplies only its transaction class, to reach the base class's
// own operations.
struct TMinimalConnectionClass : TCRConnectionClass {
  using TCRConnectionClass::TCRConnectionClass;
  const TCRTransactionClass* GetTransactionClass() const override { return TFakeTransaction::StaticClass(); }
};

class TMinimalConnection : public TCRConnection {
  KESTRO_CLASS_META(TMinimalConnection, TCRConnection, TMinimalConnectionClass)
};

// Takes connections back and keeps them (or frees them, with keep False).
class TFakePool : public TCRConnectionPool {
  KESTRO_CLASS(TFakePool, TCRConnectionPool)
 public:
  bool keep = true;
  std::vector<TCRConnection*> returned;
  bool hook_was_set = true;
  void* component_seen = reinterpret_cast<void*>(1);

 protected:
  bool PutConnection(TCRConnection* connection) override;
};

// ---- inline definitions ---------------------------------------------------------------------

inline std::string BoolText(bool value) { return value ? "True" : "False"; }

inline void TFakeCommand::Execute() {
  if (auto* connection = dynamic_cast<TFakeConnection*>(GetConnection()); connection && connection->log_calls) {
    connection->Log("Execute:" + SQL());
  }
  if (SQL() == "fail") throw Exception("execute failed");
}

inline void TFakeRecordSet::Open() {
  auto* connection = dynamic_cast<TFakeConnection*>(GetConnection());
  if (connection && connection->log_calls) connection->Log("Open:" + SQL());
  if (SQL() == "fail-open") throw Exception("open failed");
  records_ = SQL().rfind("rows:", 0) == 0 ? std::stoi(SQL().substr(5)) : 0;
}

inline void TFakeRecordSet::Close() {
  auto* connection = dynamic_cast<TFakeConnection*>(GetConnection());
  if (connection && connection->log_calls) connection->Log("Close");
  records_ = 0;
  if (SQL() == "fail-close") {
    SetSQL("");
    throw Exception("close failed");
  }
}

inline bool TFakeRecordSet::SetProp(int32_t prop, const Variant& value) {
  auto* connection = dynamic_cast<TFakeConnection*>(GetConnection());
  if (connection && connection->log_calls) {
    connection->Log("RS.SetProp(" + std::to_string(prop) + "," + BoolText(value.AsBoolean()) + ")");
  }
  return true;
}

inline void TFakeConnection::Connect(std::string_view connectString) {
  Log("Connect");
  if (connect_failures != 0) {
    if (connect_failures > 0) --connect_failures;
    throw Exception("connect failed");
  }
  TCRConnection::Connect(connectString);
  connected_ = true;
}

inline void TFakeConnection::Disconnect() {
  Variant p4;
  GetProp(prOption4, p4);
  Log("Disconnect(p4=" + p4.AsString() + ")");
  if (disconnect_fails) throw Exception("disconnect failed");
  connected_ = false;
}

inline bool TFakeConnection::CanReuseInternalCommand(TCRCommand* /*command*/) {
  if (log_calls) Log("CanReuseInternalCommand");
  return reuse_command;
}

inline bool TFakeConnection::SetProp(int32_t prop, const Variant& value) {
  if (prop == prOption4 && keep_option4) {
    Log("SetProp4=" + value.AsString());
    option4 = value;
    return true;
  }
  return TCRConnection::SetProp(prop, value);
}

inline bool TFakeConnection::GetProp(int32_t prop, Variant& value) {
  if (prop == prOption4 && keep_option4) {
    value = option4;
    return true;
  }
  return TCRConnection::GetProp(prop, value);
}

inline void TFakeConnection::SetIsolationLevel(TCRIsolationLevel value) {
  Log("SetIsolationLevel(" + std::to_string(static_cast<int>(value)) + ")");
  TCRConnection::SetIsolationLevel(value);
}

inline bool TFakePool::PutConnection(TCRConnection* connection) {
  returned.push_back(connection);
  hook_was_set = connection->ErrorHook.Assigned();
  component_seen = connection->Component();
  if (!keep) {
    TCRConnection::Free(connection);
    return false;
  }
  return true;
}

}  // namespace kestro::test
