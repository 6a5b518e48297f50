// The abstract transaction.
//
// TCRTransaction holds the connections that take part in a transaction (in the order
// they were added, not owned), the isolation level (property 22) and the read-only
// option (property 23), an active flag, a native flag and a lock. It does no database
// work: a driver derives its own class and replaces the operations that talk to the
// server. Every connection owns one internal transaction, made through the virtual
// constructor of its driver's transaction class (TCRTransactionClass::Create), and adds
// itself with AddConnection.
//
// States as the base sees them: idle (GetInTransaction False) and active. The base never
// makes itself active: a driver's StartTransaction does (it begins with CheckInactive,
// needs at least one connection, starts the database transaction and sets native), its
// Commit and Rollback lead back to idle (they begin with CheckActive, as do the retaining
// and savepoint operations). Reset returns to idle without a server call. AssignConnect
// takes over another object's state; an object that took over an active transaction is
// not native and is not the one to end it on the server.
//
// Threads: the connection list, the options and the flags are not locked; they belong to
// the thread that owns the connection. The lock (re-entrant) is taken by nothing here: it
// guards batch execution inside an already open transaction, through Lock / Unlock or a
// TCRTransactionLockGuard, which releases it on every path.
//
// Failures are Exception with the data-access texts (DAConsts.h); nothing changes before
// a raise.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "dataaccess/CRAccessProps.h"
#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Methods.h"
#include "platform/Threads.h"
#include "platform/Variant.h"

namespace kestro {

class TCRConnection;
class TCRTransaction;

// How an owner ends an open transaction.
enum TCRTransactionAction : uint8_t { taCommit, taRollback };

// The error hook of a transaction: called by a driver with a client error of a
// transaction that spans several connections; Fail is True on entry, and clearing it
// turns the error into a silent abort.
using TErrorProc = TMethod<void(const Exception& E, bool& Fail)>;

// The connections of a transaction, in the order they were added; the list does not own
// them. A pointer list: the vector's own operations, plus the count and the checked
// 0-based Items of the run-time library's lists.
class TCRConnections : public std::vector<TCRConnection*> {
 public:
  int32_t Count() const { return static_cast<int32_t>(size()); }
  // EListError "List index (<n>) out of bounds" outside 0..Count-1.
  TCRConnection* Items(int32_t index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return (*this)[static_cast<size_t>(index)];
  }
  int32_t IndexOf(const TCRConnection* connection) const {
    for (int32_t i = 0; i < Count(); ++i)
      if ((*this)[static_cast<size_t>(i)] == connection) return i;
    return -1;
  }
};

// The class record of the transaction classes: the virtual constructor.
class TCRTransactionClass : public TClass {
 public:
  using TClass::TClass;
  // A new transaction of this class (EAssertionFailed when the class cannot be created
  // without arguments).
  std::unique_ptr<TCRTransaction> Create() const;
};

class TCRTransaction : public TObject {
  KESTRO_CLASS_META(TCRTransaction, TObject, TCRTransactionClass)
 public:
  // Idle, native, no connections, ilReadCommitted, not read-only, no owner, no hook.
  TCRTransaction() = default;
  // Frees the connection list (not the connections) and the lock.
  ~TCRTransaction() override = default;
  TCRTransaction(const TCRTransaction&) = delete;
  TCRTransaction& operator=(const TCRTransaction&) = delete;

  // Appends the connection and answers True; False when it is listed already.
  virtual bool AddConnection(TCRConnection* connection);
  // Removes the connection and answers True; False when it is not listed.
  virtual bool RemoveConnection(TCRConnection* connection);

  // 22: the isolation level (the value read as an integer; an ordinal outside
  // TCRIsolationLevel raises "Invalid value <v> of property 22"); 23: read-only (the
  // value read as a Boolean). Any other id raises
  // "Internal error in TCRTransaction.SetProp.\r\nInvalid Prop: <id>". A driver handles
  // its own ids first and passes the others here.
  virtual bool SetProp(int32_t prop, const Variant& value);
  // 22: the isolation level as an integer; 23: read-only as a Boolean. Any other id
  // raises the internal error with "TCRTransaction.GetProp"; Value is left as it was.
  virtual bool GetProp(int32_t prop, Variant& value);

  // The active flag (a driver may answer from its own state instead).
  virtual bool GetInTransaction() const;
  // GetInTransaction, through the virtual call.
  virtual bool GetInTransactionEx() const;
  // Copies Source's active flag; when it is True this object is no longer native. A
  // driver also takes over Source's handle. Source must not be nil (assertion).
  virtual void AssignConnect(TCRTransaction* source);

  // "The TCRTransaction.<operation> procedure must be overriden".
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();

  // 0 here.
  virtual int64_t GetTransactionId() const;

  // "Operation is not supported by the database".
  virtual void CommitRetaining();
  virtual void RollbackRetaining();
  virtual void Savepoint(std::string_view name);
  virtual void ReleaseSavepoint(std::string_view name);
  virtual void RollbackToSavepoint(std::string_view name);

  // Clears the active flag without any server call.
  virtual void Reset();
  // False here.
  virtual bool IsReadOnlyReadCommitted() const;

  // "Can't perform operation on inactive transaction" when GetInTransaction is False.
  void CheckActive() const;
  // "Can't perform operation on active transaction" when GetInTransaction is True.
  void CheckInactive() const;

  // Enter and leave the re-entrant lock.
  void Lock() { lock_.Enter(); }
  void Unlock() { lock_.Leave(); }

  TCRConnections& GetConnections() { return connections_; }
  const TCRConnections& GetConnections() const { return connections_; }
  int32_t ConnectionCount() const { return connections_.Count(); }
  // EListError "List index (<n>) out of bounds" outside 0..ConnectionCount-1.
  TCRConnection* Connections(int32_t index) const;

  TCRIsolationLevel IsolationLevel() const { return isolation_level_; }
  bool ReadOnly() const { return read_only_; }
  bool Native() const { return native_; }

  // An opaque reference that a driver hands to the connection's error processing with a
  // client error; never set here.
  TObject* Owner() const { return owner_; }
  void SetOwner(TObject* value) { owner_ = value; }
  // Empty at creation; never called here.
  const TErrorProc& OnError() const { return on_error_; }
  void SetOnError(const TErrorProc& value) { on_error_ = value; }

 protected:
  // For drivers that keep the flags up to date.
  void SetActive(bool value) { active_ = value; }
  void SetNative(bool value) { native_ = value; }
  bool Active() const { return active_; }

 private:
  TCriticalSection lock_;
  bool active_ = false;
  TObject* owner_ = nullptr;
  TErrorProc on_error_;
  TCRConnections connections_;
  TCRIsolationLevel isolation_level_ = ilReadCommitted;
  bool read_only_ = false;
  bool native_ = true;
};

using TCRTransactionClassRef = const TCRTransactionClass*;

// Holds a transaction's lock for the lifetime of the guard: released on every path out of
// the scope, exceptions included.
class TCRTransactionLockGuard {
 public:
  explicit TCRTransactionLockGuard(TCRTransaction& transaction) : transaction_(transaction) {
    transaction_.Lock();
  }
  ~TCRTransactionLockGuard() { transaction_.Unlock(); }
  TCRTransactionLockGuard(const TCRTransactionLockGuard&) = delete;
  TCRTransactionLockGuard& operator=(const TCRTransactionLockGuard&) = delete;

 private:
  TCRTransaction& transaction_;
};

}  // namespace kestro
