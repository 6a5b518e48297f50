// The abstract connection of the data-access core.
//
// TCRConnection keeps the login and the connection options (set and read by property id,
// CRAccessProps.h) and owns an internal transaction, the SQL information, the map rules,
// the four transport option holders and one cached internal command and record set. Its
// class functions (on its class record, TCRConnectionClass) name the command, record-set,
// transaction, loader, metadata and map-rules classes of the database driver, so that a
// caller creates every driver object through the connection alone. Its error handler
// DoError lets an installed error hook suppress an error or reconnect; a reconnect that
// should repeat the interrupted operation is announced by raising EFailOver.
//
// Creating and destroying. Part of a connection's construction and destruction calls its
// driver's virtual operations (the transaction class, the map rules, Disconnect), which a
// C++ constructor or destructor cannot reach. So connections are made by the class
// record's Create or by NewConnection<T>(...), which construct the object and then run
// AfterConstruction; and they are destroyed by TCRConnection::Free or through
// TCRConnectionPtr, which run BeforeDestruction (Disconnect) first. A connection that
// came from a pool goes back with ReturnToPool instead.
//
// Threads. The internal command and record-set caches are guarded by the connection's
// lock, so several threads may borrow and give back the internal objects at once;
// everything else on a connection is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "dataaccess/CRAccessCommand.h"
#include "dataaccess/CRAccessProps.h"
#include "dataaccess/CRAccessRecordSet.h"
#include "dataaccess/CRAccessSQLInfo.h"
#include "dataaccess/CRAccessTransaction.h"
#include "dataaccess/CRConnectionPoolPools.h"
#include "net/CRVioOptions.h"
#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Methods.h"
#include "platform/Scope.h"
#include "platform/Secret.h"
#include "platform/Threads.h"
#include "platform/Types.h"
#include "platform/Variant.h"

namespace kestro {

class TCRConnection;
class TCRIOHandler;
class TDBObject;
class TCRFieldDesc;

// Raised by DoError after a successful reconnect, so that the interrupted operation is run
// again. The message is empty; FailOverCause is the cause the error hook chose.
class EFailOver : public Exception {
  KESTRO_CLASS(EFailOver, Exception)
 public:
  explicit EFailOver(uint8_t cause) : cause_(cause) {}
  uint8_t FailOverCause() const { return cause_; }

 private:
  uint8_t cause_;
};

// The error hook: (E, var Fail, var Reconnect, var Reexecute, Attempt, var Cause).
//   Fail       set it False to have the driver raise a silent abort instead of the error;
//   Reconnect  set it True to ask for a reconnect (it comes in True from the second call on);
//   Reexecute  set it True to have the operation repeated after a successful reconnect;
//   Attempt    0 on the first call for an error, then 1, 2, ... while reconnecting fails;
//   Cause      starts at 0; carried by the EFailOver.
using TErrorHook = TMethod<void(const Exception& E, bool& Fail, bool& Reconnect, bool& Reexecute,
                                int32_t Attempt, uint8_t& Cause)>;
// Called when the error hook stops asking for reconnects that failed.
using TConnectionLostHook = TMethod<void()>;
// Called after a successful reconnect.
using TReconnectedHook = TMethod<void()>;

// Destroys a connection as TCRConnection::Free does; a failure of its Disconnect is
// dropped (a deleter cannot raise).
struct TCRConnectionDeleter {
  void operator()(TCRConnection* connection) const noexcept;
};
using TCRConnectionPtr = std::unique_ptr<TCRConnection, TCRConnectionDeleter>;

// The class record of the connection classes: the virtual constructor and the class
// functions. A driver's connection declares itself with KESTRO_CLASS_META and a
// descendant of this class that overrides the class functions.
class TCRConnectionClass : public TClass {
 public:
  using TClass::TClass;
  // A new connection of this class, constructed and then AfterConstruction run
  // (EAssertionFailed when the class cannot be created without arguments).
  TCRConnectionPtr Create() const;

  // The driver's classes. Abstract in the base (EAbstractError).
  virtual const TCRCommandClass* GetCommandClass() const;
  virtual const TCRRecordSetClass* GetRecordSetClass() const;
  virtual const TCRTransactionClass* GetTransactionClass() const;
  virtual const TClass* GetLoaderClass() const;
  virtual const TClass* GetMetaDataClass() const;
  // The base command's map-rules class.
  virtual const TClass* GetMapRulesClass() const;
};

class TCRConnection : public TObject {
  KESTRO_CLASS_META(TCRConnection, TObject, TCRConnectionClass)
 public:
  // Disconnected, valid, native; Flag47 True; TimeKind tkLocal; the option holders and the
  // lock exist. The internal transaction and the map rules come in AfterConstruction.
  TCRConnection();
  TCRConnection(const TCRConnection&) = delete;
  TCRConnection& operator=(const TCRConnection&) = delete;
  // Frees the internal transaction, the SQL information, the option holders, the map
  // rules, the cached command and record set, in this order. Free disconnects before.
  ~TCRConnection() override;

  // The second half of the virtual constructor: the internal transaction of
  // GetTransactionClass with this connection added, then MapRules := CreateMapRules.
  virtual void AfterConstruction();
  // The first half of destruction: Disconnect.
  virtual void BeforeDestruction();
  // BeforeDestruction, then delete. The object is freed also when Disconnect raises;
  // the failure is raised again afterwards. Nothing happens for nullptr.
  static void Free(TCRConnection* connection);

  // The class record of this object and its class functions.
  const TCRConnectionClass* ConnectionClass() const;
  const TCRCommandClass* GetCommandClass() const { return ConnectionClass()->GetCommandClass(); }
  const TCRRecordSetClass* GetRecordSetClass() const { return ConnectionClass()->GetRecordSetClass(); }
  const TCRTransactionClass* GetTransactionClass() const { return ConnectionClass()->GetTransactionClass(); }
  const TClass* GetLoaderClass() const { return ConnectionClass()->GetLoaderClass(); }
  const TClass* GetMetaDataClass() const { return ConnectionClass()->GetMetaDataClass(); }
  const TClass* GetMapRulesClass() const { return ConnectionClass()->GetMapRulesClass(); }

  // --- virtual operations ---

  // An instance of the command class's SQL information class, with its parser class.
  virtual std::unique_ptr<TSQLInfo> CreateSQLInfo();
  // An instance of GetMapRulesClass; none when there is no map-rules class.
  virtual std::unique_ptr<TObject> CreateMapRules();
  // GetCommandClass.
  virtual const TCRCommandClass* GetInternalCommandClass();
  // True.
  virtual bool CanReuseInternalCommand(TCRCommand* command);
  // Nothing here (a driver gives the command the internal transaction).
  virtual void InitInternalCommand(TCRCommand* command);
  // True.
  virtual bool CanReuseInternalRecordSet(TCRRecordSet* recordSet);
  // Record-set properties 15 False, 14 True and 12 True, in this order: all rows are
  // fetched at once, long strings are kept out of the record.
  virtual void InitInternalRecordSet(TCRRecordSet* recordSet);
  // "Operation is not supported by the database".
  virtual TDBObject* CreateObject(Word dataType, TCRTransaction* transaction);
  // The error handler (see the file head and the error hook). Without an error hook
  // nothing changes. Re-entrant calls (from inside the handling) return at once.
  virtual void DoError(const Exception& E, bool& fail);
  // ConnectTime := the wall clock in milliseconds; IsValid := True. A driver attaches and
  // then calls this.
  virtual void Connect(std::string_view connectString);
  // Abstract (EAbstractError); a driver detaches and clears Connected.
  virtual void Disconnect();
  virtual void Ping();
  // Copies the server, user name, password, EnableBCD, EnableFMTBCD, Flag47, TimeKind,
  // ErrorHook and IOHandler of the source and assigns the contents of its four option
  // holders to this connection's own.
  virtual void Assign(const TCRConnection* source);
  virtual void AssignConnect(TCRConnection* source);
  virtual TCRTransaction* GetInternalTransaction() const { return internal_transaction_.get(); }
  virtual void SetIsolationLevel(TCRIsolationLevel value) { isolation_level_ = value; }
  virtual void SetUsername(std::string_view value) { username_ = AnsiString(value); }
  virtual void SetPassword(std::string_view value) { password_.Assign(value); }
  virtual void SetServer(std::string_view value) { server_ = AnsiString(value); }
  // Abstract; a driver checks the connection and updates IsValid.
  virtual void CheckIsValid();
  // Requires a pool (assertion); clears ErrorHook and Component and hands the connection
  // back to its pool, after which it belongs to the pool (kept or freed).
  virtual void ReturnToPool();
  virtual AnsiString GetServerVersion();
  virtual AnsiString GetServerVersionFull();
  virtual AnsiString GetClientVersion();
  // True here.
  virtual bool GetFlag45() const { return true; }
  // The connection's ids (CRAccessProps.h); any other id raises
  // "Internal error in TCRConnection.SetProp.\r\nInvalid Prop: <id>".
  virtual bool SetProp(int32_t prop, const Variant& value);
  // As SetProp, with "TCRConnection.GetProp".
  virtual bool GetProp(int32_t prop, Variant& value);

  // --- the rest ---

  bool GetConnected() const { return connected_; }
  // True: Connect with an empty connection text; False: Disconnect.
  void SetConnected(bool value);
  const AnsiString& GetUsername() const { return username_; }
  // The password lives in a buffer that is wiped when it changes and when the connection goes.
  std::string_view GetPassword() const { return password_.View(); }
  const AnsiString& GetServer() const { return server_; }
  // Made on first use with CreateSQLInfo.
  TSQLInfo* GetSQLInfo();

  // A command of GetInternalCommandClass with this connection and its Component, after
  // InitInternalCommand.
  std::unique_ptr<TCRCommand> CreateCommand();
  // A record set of GetRecordSetClass with this connection, after InitInternalRecordSet.
  std::unique_ptr<TCRRecordSet> CreateRecordSet();

  // Lends the cached internal command when CanReuseInternalCommand accepts it (a rejected
  // one is freed), else a new one. Give it back with ReleaseInternalCommand.
  std::unique_ptr<TCRCommand> GetInternalCommand();
  // Keeps the command as the cached one, or frees it when one is cached already; command
  // is empty afterwards.
  void ReleaseInternalCommand(std::unique_ptr<TCRCommand>& command);
  // Borrows the internal command, sets the SQL, executes and always gives it back.
  void ExecuteInternalSQL(std::string_view sql);
  // As the command pair, with CanReuseInternalRecordSet and CreateRecordSet.
  std::unique_ptr<TCRRecordSet> GetInternalRecordSet();
  // Closes the record set first; when closing fails it is freed and the failure raised
  // again. Then kept or freed as ReleaseInternalCommand does.
  void ReleaseInternalRecordSet(std::unique_ptr<TCRRecordSet>& recordSet);
  // Borrows the internal record set, sets the SQL and opens it. Without records it is given
  // back and the answer is none; when a step fails it is freed and the failure raised again.
  std::unique_ptr<TCRRecordSet> OpenInternalRecordSet(std::string_view sql);

  // --- state ---

  TErrorHook ErrorHook;
  TConnectionLostHook ConnectionLostHook;
  TReconnectedHook ReconnectedHook;

  // Milliseconds of the wall clock at the last Connect; 0 before.
  int64_t ConnectTime() const { return connect_time_; }
  // The map rules (a map-rules collection of GetMapRulesClass), or none.
  TObject* MapRules() const { return map_rules_.get(); }
  bool NativeConnection() const { return native_connection_; }
  bool AutoCommit() const { return auto_commit_; }
  bool ConvertEOL() const { return convert_eol_; }
  bool IsValid() const { return is_valid_; }
  void SetIsValid(bool value) { is_valid_ = value; }
  TCRConnectionPool* Pool() const { return pool_; }
  void SetPool(TCRConnectionPool* value) { pool_ = value; }
  int32_t PoolVersion() const { return pool_version_; }
  void SetPoolVersion(int32_t value) { pool_version_ = value; }
  bool TakenFromPool() const { return taken_from_pool_; }
  void SetTakenFromPool(bool value) { taken_from_pool_ = value; }
  // An opaque reference to the object that owns the connection; not owned. Commands the
  // connection creates get it.
  void* Component() const { return component_; }
  void SetComponent(void* value) { component_ = value; }
  bool KeepServerInfo() const { return keep_server_info_; }
  TCRIsolationLevel IsolationLevel() const { return isolation_level_; }
  bool EnableBCD() const { return enable_bcd_; }
  bool EnableFMTBCD() const { return enable_fmtbcd_; }
  bool Flag47() const { return flag47_; }
  TTimeKind TimeKind() const { return time_kind_; }
  uint8_t BlockFlag34() const { return block_flag34_; }
  bool InErrorHandling() const { return in_error_handling_; }
  bool Reconnected() const { return reconnected_; }
  TCRIOHandler* IOHandler() const { return io_handler_; }
  void SetIOHandler(TCRIOHandler* value) { io_handler_ = value; }
  THttpOptions* HttpOptions() const { return http_options_.get(); }
  TProxyOptions* ProxyOptions() const { return proxy_options_.get(); }
  TSSHOptions* SSHOptions() const { return ssh_options_.get(); }
  TSSLOptions* SSLOptions() const { return ssl_options_.get(); }

 protected:
  // For drivers: the flags they keep up to date.
  bool connected_ = false;
  bool native_connection_ = true;
  bool is_valid_ = true;

 private:
  int64_t connect_time_ = 0;
  std::unique_ptr<TSQLInfo> sql_info_;
  std::unique_ptr<TObject> map_rules_;
  std::unique_ptr<TCRCommand> internal_command_;
  std::unique_ptr<TCRRecordSet> internal_record_set_;
  TCriticalSection lock_;
  std::unique_ptr<TCRTransaction> internal_transaction_;
  AnsiString username_;
  TSecret password_;
  AnsiString server_;
  bool auto_commit_ = false;
  bool convert_eol_ = false;
  TCRConnectionPool* pool_ = nullptr;
  int32_t pool_version_ = 0;
  bool taken_from_pool_ = false;
  void* component_ = nullptr;
  bool keep_server_info_ = false;
  TCRIsolationLevel isolation_level_ = ilReadCommitted;
  bool enable_bcd_ = false;
  bool enable_fmtbcd_ = false;
  bool flag47_ = true;
  TTimeKind time_kind_ = tkLocal;
  bool in_error_handling_ = false;
  bool reconnected_ = false;
  uint8_t block_flag34_ = 0;
  TCRIOHandler* io_handler_ = nullptr;
  std::unique_ptr<THttpOptions> http_options_;
  std::unique_ptr<TProxyOptions> proxy_options_;
  std::unique_ptr<TSSHOptions> ssh_options_;
  std::unique_ptr<TSSLOptions> ssl_options_;
};

// A connection of the class T made with the arguments, then AfterConstruction run; when
// that fails the object is deleted (without Disconnect) and the failure passes on.
template <class T, class... Args>
std::unique_ptr<T, TCRConnectionDeleter> NewConnection(Args&&... args) {
  static_assert(std::is_base_of_v<TCRConnection, T>, "NewConnection makes TCRConnection objects");
  T* connection = new T(std::forward<Args>(args)...);
  ScopeFail onFailure([&] { delete connection; });
  connection->AfterConstruction();
  return std::unique_ptr<T, TCRConnectionDeleter>(connection);
}

// The text of the list from the 1-based position up to the next ';' (or the end), with
// the characters below 33 dropped at both ends. The position moves past the ';', or to
// the length + 1 when there is none.
AnsiString ExtractFieldName(std::string_view text, int32_t& pos);

// The table name of the field's table information; empty when the field has none.
AnsiString GetFieldTableName(const TCRFieldDesc& field);

// A connector base class; nothing in this system creates one.
class TCRConnector : public TObject {
  KESTRO_CLASS(TCRConnector, TObject)
 public:
  explicit TCRConnector(TObject* owner) : owner_(owner) {}
  TObject* Owner() const { return owner_; }

 private:
  TObject* owner_;  // not owned
};

}  // namespace kestro
