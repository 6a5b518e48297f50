// The shared pieces under the HTTP client and the WebSocket client.
//
//   TScVersion             an HTTP protocol version as four numbers (Build and Revision
//                          negative when absent).
//   TScNetworkCredential   user name, password, domain and bearer token; the password and
//                          the token are held in wiping buffers.
//   TScWebProxy            the proxy of a request; owns its credential object.
//   TScHttpParser          class-level text operations: URL split, header lines, token
//                          lists, authentication-challenge parameters, form encoding.
//   DefaultPortOfScheme    the default port of a URL scheme.
//   TScWebHeaderCollection and its request and response forms (CRSecureConnectionHeaders.cpp):
//                          ordered (name, value) pairs; the request form refuses the names
//                          the request sets from its own properties.
//   TScRequestCachePolicy  the caching wish of a request.
//   TScSecureConnectionParameters, TScSecureConnection, TScSecureConnectionStream
//                          (CRSecureConnectionChannel.cpp): the reference-counted byte
//                          channel under an HTTP exchange or a WebSocket session, the
//                          parameter set that builds it and names its pool, and a stream
//                          over it.
//   TScConnectionPoolManager, TScConnectionPool, TScValidateThread
//                          (CRSecureConnectionPool.cpp): the pools of kept-open channels.
//
// All texts are 8-bit (UTF-8) strings; names, schemes and tokens compare without regard to
// letter case.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/CLRClasses.h"
#include "core/CRTypes.h"
#include "net/CRConnectionPoolRing.h"
#include "net/CRVioOptions.h"
#include "net/CRVioWebHandler.h"
#include "platform/Methods.h"
#include "platform/Persistent.h"
#include "platform/Secret.h"
#include "platform/Threads.h"
#include "platform/Types.h"

namespace kestro {

class TCRVio;
class TScConnectionPool;
class TScSSLClient;
class TScSSLClientOptions;
class TScSSLSessionInfo;
class TScConnectionPoolManager;
class TScHttpWebRequest;
class TScHttpWebResponse;

// ---- version ------------------------------------------------------------------------------

class TScVersion : public TPersistent {
  KESTRO_CLASS(TScVersion, TPersistent)
 public:
  TScVersion() = default;
  TScVersion(int32_t major, int32_t minor, int32_t build = -1, int32_t revision = -1)
      : Major(major), Minor(minor), Build(build), Revision(revision) {}

  // Into another TScVersion: the four numbers; anything else: the assign error.
  void AssignTo(TPersistent* dest) const override;
  bool Equals(const TScVersion* other) const;
  // "Major.Minor", then ".Build" when Build >= 0, then ".Revision" when Revision >= 0.
  AnsiString ToString() const;
  // Digits and dots: "1.1" gives 1, 1, -1, -1. EConvertError "Invalid version format" for
  // no dot, more than three dots, another character or a number above 134217727; the
  // numbers stored before the failing character stay changed.
  void Parse(std::string_view text);

  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Build = -1;
  int32_t Revision = -1;
};

// ---- credentials and proxy --------------------------------------------------------------------

enum TScWebAuthenticationType : uint8_t { watBasic, watDigest, watBearerToken, watOther };

class TScNetworkCredential : public TPersistent {
  KESTRO_CLASS(TScNetworkCredential, TPersistent)
 public:
  TScNetworkCredential() = default;

  // Into another TScNetworkCredential: the five properties; anything else: the assign
  // error.
  void AssignTo(TPersistent* dest) const override;

  TScWebAuthenticationType AuthenticationType = watBasic;
  AnsiString Domain;
  TSecret Password;
  AnsiString UserName;
  TSecret Token;  // the bearer token of watBearerToken
};

class TScWebProxy : public TPersistent {
  KESTRO_CLASS(TScWebProxy, TPersistent)
 public:
  TScWebProxy();
  ~TScWebProxy() override;

  // Into another TScWebProxy: Address, Port, SocksVersion, UseSystemSettings and a copy of
  // the credentials into the target's own credential object (SystemProxyFound is not
  // copied); anything else: the assign error.
  void AssignTo(TPersistent* dest) const override;

  // The owned credential object; setting copies into it (nil changes nothing).
  TScNetworkCredential& Credentials() { return *credentials_; }
  const TScNetworkCredential& Credentials() const { return *credentials_; }
  void SetCredentials(const TScNetworkCredential* value);

  AnsiString Address;  // empty: no explicit proxy
  int32_t Port = 8080;
  TCRSocksVersion SocksVersion = svNoSocks;
  bool UseSystemSettings = false;
  // Whether the transport of the last connection found a system proxy.
  bool SystemProxyFound = false;

 private:
  std::unique_ptr<TScNetworkCredential> credentials_;
};

// ---- text operations ------------------------------------------------------------------------

class TScHttpParser {
 public:
  TScHttpParser() = delete;

  // Splits a URL into its ten pieces: the scheme with its colon ("http:"), user name,
  // password, host, the port with its colon (":8080"), path ("/" at least), document,
  // parameters (from ";"), query (from "?") and fragment (from "#"). A bracketed IPv6
  // host ("[::1]") is kept whole. Never fails.
  static void ParseURL(std::string_view url, AnsiString& scheme, AnsiString& user, AnsiString& password,
                       AnsiString& host, AnsiString& port, AnsiString& path, AnsiString& document,
                       AnsiString& parameters, AnsiString& query, AnsiString& fragment);
  // The text before the first ':' and the trimmed text after it; without a colon the whole
  // line and an empty value.
  static void ParseHeaderLine(std::string_view line, AnsiString& name, AnsiString& value);
  // Trimmed pieces between separators; the piece after the last separator only when it is
  // not empty.
  static std::vector<AnsiString> SplitTokens(std::string_view text, char separator);
  // Whether a trimmed piece of the comma-separated list equals the item (case ignored).
  static bool ContainsToken(std::string_view item, std::string_view list);
  // Replaces (or with an empty newItem removes) the first piece equal to oldItem; appends
  // newItem when there is none.
  static AnsiString SetToken(std::string_view list, std::string_view oldItem, std::string_view newItem);
  // Comma-separated name=value (or name:value) items, values possibly in double quotes,
  // optionally inside braces. The caller owns the list.
  static std::unique_ptr<TStrValueStringList> ParseHeaderParameters(std::string_view text);
  // Form encoding: blank as '+', letters, digits, '*', '-', '.', '_' and NUL as they are,
  // every other character as %XX of its bytes in the encoding (nil: UTF-8), or as "&#code;"
  // when the encoding lacks it.
  static AnsiString UrlEncode(std::string_view text, const Encoding* encoding);
  // Field index (1-based) of the text split at the separator; empty when there are fewer.
  static AnsiString GetToken(std::string_view text, char separator, int32_t index);
  // Separators plus one; 0 for an empty text.
  static int32_t CountTokens(std::string_view text, char separator);
};

// The default port of a scheme given with its colon ("https:" gives "443"), case ignored;
// "80" for an empty or unknown scheme.
AnsiString DefaultPortOfScheme(std::string_view scheme);

// ---- header collections -----------------------------------------------------------------------

class TScWebHeaderCollection : public TStrValueStringList {
  KESTRO_CLASS(TScWebHeaderCollection, TStrValueStringList)
 public:
  // Called with (name, value) instead of the collection's own check before a pair is
  // inserted; it refuses a pair by raising.
  using TCheckHeaderEvent = TMethod<void(const AnsiString& name, const AnsiString& value)>;

  TScWebHeaderCollection();
  ~TScWebHeaderCollection() override;

  // Every pair as "name: value" CR LF, in list order.
  virtual AnsiString GetHeaderBlock() const;
  // Every pair as "name=value" CR LF: the streamed form.
  AnsiString GetText() const;
  // Clears, then one pair a line: a line with a name before its first '=' adds that name
  // with the value of the first line of the text of that name; any other line is a name
  // with an empty value. Stops at the first pair the insert check refuses.
  void SetText(std::string_view text);

  TCheckHeaderEvent OnCheckHeader;

 protected:
  void CheckName(std::string_view name, std::string_view value) override;
  // The collection's own check, used when OnCheckHeader is not set. Nothing here.
  virtual void CheckHeader(std::string_view name, std::string_view value);

  // The pairs as name, separator, value, CR LF, through the text builder.
  AnsiString PairsText(std::string_view separator) const;

 private:
  std::unique_ptr<AnsiStringBuilder> builder_;  // reused by the text forms
};

class TScWebRequestHeaderCollection : public TScWebHeaderCollection {
  KESTRO_CLASS(TScWebRequestHeaderCollection, TScWebHeaderCollection)
 public:
  // Builds the request's whole header block (its own lines, then these pairs).
  using TBuildHeaderBlock = TMethod<AnsiString()>;

  explicit TScWebRequestHeaderCollection(TScHttpWebRequest* request, TBuildHeaderBlock buildHeaderBlock = nullptr);

  // The 19 names the request sets from its own properties, compared ignoring case.
  static bool IsProtectedName(std::string_view name);

  // The request's header block through the builder it gave; without one the pairs as in
  // the base collection.
  AnsiString GetHeaderBlock() const override;
  TScHttpWebRequest* Request() const { return request_; }

 protected:
  // Exception "The '<name>' header must be modified using the appropriate property or
  // method" for a protected name, the name as written.
  void CheckHeader(std::string_view name, std::string_view value) override;

 private:
  TScHttpWebRequest* request_;
  TBuildHeaderBlock build_header_block_;
};

class TScWebResponseHeaderCollection : public TScWebHeaderCollection {
  KESTRO_CLASS(TScWebResponseHeaderCollection, TScWebHeaderCollection)
 public:
  explicit TScWebResponseHeaderCollection(TScHttpWebResponse* response) : response_(response) {}

  TScHttpWebResponse* Response() const { return response_; }

 private:
  TScHttpWebResponse* response_;
};

// ---- cache policy -----------------------------------------------------------------------------

enum TScRequestCacheLevel : uint8_t { clDefault, clNoCacheNoStore, clReload };

class TScRequestCachePolicy : public TPersistent {
  KESTRO_CLASS(TScRequestCachePolicy, TPersistent)
 public:
  explicit TScRequestCachePolicy(TScRequestCacheLevel level = clDefault) : Level(level) {}

  void AssignTo(TPersistent* dest) const override;
  // The header lines of the level, each ended by CR LF: "Cache-Control: no-store,no-cache"
  // and "Pragma: no-cache" for clNoCacheNoStore, "Cache-Control: no-cache" and
  // "Pragma: no-cache" for clReload, nothing for clDefault.
  AnsiString HeaderLines() const;

  TScRequestCacheLevel Level = clDefault;
};

// ---- connection parameters ------------------------------------------------------------------

class TScSecureConnectionParameters : public TPersistent {
  KESTRO_CLASS(TScSecureConnectionParameters, TPersistent)
 public:
  TScSecureConnectionParameters();
  ~TScSecureConnectionParameters() override;

  // Into another parameter set: every field, both option objects assigned into the
  // target's own.
  void AssignTo(TPersistent* dest) const override;
  // The pool identity: every field but Timeout and the TLS options, texts compared
  // ignoring case; never equal to nil.
  bool Equals(const TScSecureConnectionParameters* other) const;

  TProxyOptions& ProxyOptions() { return *proxy_options_; }
  const TProxyOptions& ProxyOptions() const { return *proxy_options_; }
  TScSSLClientOptions& SSLOptions() { return *ssl_options_; }
  const TScSSLClientOptions& SSLOptions() const { return *ssl_options_; }

  int32_t MinPoolSize = 0;
  int32_t MaxPoolSize = 100;
  int32_t ConnectionLifetime = 0;  // milliseconds; 0: no limit
  AnsiString ConnectionGroupName;
  AnsiString ProxyUserAgent;
  AnsiString BindAddress;
  AnsiString HostName;
  int32_t Port = 0;
  TIPVersion IPVersion = ivIPv4;
  int32_t Timeout = 0;  // seconds
  bool IsSecure = false;
  bool AsyncRead = true;

 private:
  std::unique_ptr<TProxyOptions> proxy_options_;
  std::unique_ptr<TScSSLClientOptions> ssl_options_;  // made without owner
};

// ---- the connection ---------------------------------------------------------------------------

// Reference-counted (1 at creation; the last Release frees it). A connection lent by a pool
// goes back to it through ReturnToPool or Disconnect, which hand the caller's reference to
// the pool.
class TScSecureConnection : public TCRWebHandler {
  KESTRO_CLASS(TScSecureConnection, TCRWebHandler)
 public:
  TScSecureConnection();

  // Builds the transport (TLS: a TLS client, plain: a TCP transport): Exception "Secure
  // connection is already created" when there is one. A plain transport binds at once
  // when the parameters give a BindAddress.
  void Initialize(const TScSecureConnectionParameters& parameters);
  // Builds the connection over the given transport, which it then owns (TLS: the TLS
  // client runs over it): Exception
  // "Invalid input arguments" for nil, "Secure connection is already created" when there
  // is one (the transport stays the caller's then).
  void InitializeWithVio(const TScSecureConnectionParameters& parameters, TCRVio* vio);
  // Opens the connection; the token closes the transport when it is cancelled meanwhile.
  // A failure leaves the connection initialized and not valid.
  void Connect(TScCancellationToken* token = nullptr);
  // Ends the use once: a lent connection invalidates its pool and goes back to it (which
  // frees it: the caller's reference is gone); any other closes its transport.
  void Disconnect();
  // Closes the transport once, without touching the pool.
  void Close();
  // Gives a lent connection (and the caller's reference) back to its pool.
  void ReturnToPool();
  // Not closed, and the transport still connected: TLS the client's Connected, plain the
  // socket with the peer not gone.
  bool CheckIsValid();

  // A TLS connection with TLS switched on.
  bool GetIsSecure() const;
  // A TLS connection switches TLS on (handshake) or off on the open channel.
  void SetIsSecure(bool value);
  // Session resumption: EScError seInvalidInputArgs for nil, seConnectionNotSecure
  // without a TLS client.
  void SetSessionInfo(const TScSSLSessionInfo* session);
  // The TLS client's session, nil without one.
  TScSSLSessionInfo* GetSessionInfo() const;
  // Takes over the other connection's session when it can be resumed (a TLS 1.3 session
  // with a ticket; an older one with a ticket extension or a session id): EScError
  // seInvalidInputArgs for nil, seConnectionNotSecure without a TLS client of its own,
  // seSourceConnectionNotSecure without one on the other side.
  void AssignSessionInfo(const TScSecureConnection* other);
  // TLS only.
  void Renegotiate();
  void SetTimeout(int32_t seconds);
  // Nothing for empty text; a plain transport binds its socket at once.
  void SetBindAddress(const AnsiString& value);
  bool GetSystemProxyFound() const;
  void SetSocketOption(int32_t level, int32_t option, int32_t value);
  AnsiString GetLocalIP() const;
  int32_t GetLocalPort() const;
  AnsiString GetRemoteIP() const;
  int32_t GetRemotePort() const;
  // The transport's one-shot close notification.
  TNotifyEvent GetAfterDisconnect() const;
  void SetAfterDisconnect(const TNotifyEvent& value);
  // The data-arrival notification; nil switches it off.
  void SetOnAsyncReceive(const TNotifyEvent& value);
  bool DisableCloseSocketOnShutdownAlert() const { return disable_close_socket_on_shutdown_alert_; }
  void SetDisableCloseSocketOnShutdownAlert(bool value);

  bool GetConnected() override;
  void RaiseLastError() override;
  bool WaitForData(int32_t timeout) override;

  bool Valid() const { return valid_.load(std::memory_order_acquire); }
  bool Closed() const { return closed_.load(std::memory_order_acquire); }
  uint32_t ConnectTick() const { return connect_tick_; }
  int32_t ValidationTick() const { return validation_tick_; }
  // The pool that lent the connection; nil while idle or without pool.
  TScConnectionPool* Pool() const { return pool_; }
  TCRVio* Vio() const { return vio_.get(); }
  TScSSLClient* SSLClient() const { return ssl_client_.get(); }

 protected:
  ~TScSecureConnection() override;

  int32_t InternalWrite(const uint8_t* buffer, int32_t offset, int32_t count) override;
  int32_t InternalReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override;

 private:
  friend class TScConnectionPool;

  void CheckNotCreated() const;
  void BuildSSLClient(const TScSecureConnectionParameters& parameters);
  // Step 1 of Disconnect and Close: False when closing had begun already.
  bool BeginClosing();
  void CloseTransport();

  TCriticalSection lock_;
  std::unique_ptr<TCRVio> vio_;
  std::unique_ptr<TScSSLClient> ssl_client_;
  bool disable_close_socket_on_shutdown_alert_ = false;
  bool is_secure_ = false;
  uint32_t connect_tick_ = 0;
  int32_t validation_tick_ = 0;
  TScConnectionPool* pool_ = nullptr;
  std::atomic<bool> valid_{false};
  std::atomic<bool> closed_{false};
  TNotifyEvent on_async_receive_;
};

// A connection shown as a stream: reads and writes at offset 0; Size and Seek are 0. The
// connection is neither owned nor counted.
class TScSecureConnectionStream : public TStream {
  KESTRO_CLASS(TScSecureConnectionStream, TStream)
 public:
  // The connection must be given (EAssertionFailed for nil).
  explicit TScSecureConnectionStream(TScSecureConnection* connection);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t /*newSize*/) override {}

 private:
  TScSecureConnection* connection_;
};

// ---- the pool ---------------------------------------------------------------------------------

class TScConnectionPool : public TObject {
  KESTRO_CLASS(TScConnectionPool, TObject)
 public:
  TScConnectionPool(TScConnectionPoolManager* manager, const TScSecureConnectionParameters& parameters);
  // Frees every idle connection.
  ~TScConnectionPool() override;
  TScConnectionPool(const TScConnectionPool&) = delete;
  TScConnectionPool& operator=(const TScConnectionPool&) = delete;

  // Waits for room, then lends an idle connection (checked first when the pool was
  // invalidated since its last check; a dead one is freed) or a new, initialized and not
  // connected one. The caller connects it when it is not Valid. A failed creation gives
  // its slot back.
  TScSecureConnection* GetConnection();
  // Takes back a connection this pool lent, with the caller's reference: kept (True) when
  // it is valid, within its lifetime, and checked when the pool was invalidated since; else
  // freed (False).
  bool PutConnection(TScSecureConnection* connection);
  // One background pass (see TConnectionPoolRing::Validate).
  void Validate();
  // Every idle connection is checked before it is lent again.
  void Invalidate() { validation_tick_.fetch_add(1, std::memory_order_acq_rel); }
  // Frees every idle connection.
  void Clear();
  // Lent and idle connections.
  int32_t GetTotalConnectionsCount() { return ring_.TotalCount(); }

  const TScSecureConnectionParameters& Parameters() const { return *parameters_; }
  TScConnectionPoolManager* Manager() const { return manager_; }
  // Held around each GetConnection, its wait for room included.
  TCriticalSection& Lock() { return lock_; }
  // Callers inside the manager's GetConnection for this pool; under the manager's lock.
  int32_t UserCount() const { return user_count_; }
  int32_t ValidationTick() const { return validation_tick_.load(std::memory_order_acquire); }
  int32_t IdleCount() { return ring_.IdleCount(); }
  int32_t InUseCount() { return ring_.TakenCount(); }

 private:
  friend class TScConnectionPoolManager;

  // CheckIsValid, and the connection's validation tick := the pool's.
  bool CheckConnection(TScSecureConnection* connection);
  bool CheckLifetime(const TScSecureConnection* connection) const;
  // Disconnects and releases (failures swallowed); unless keepSlot, gives the slot back.
  void FreeConnection(TScSecureConnection* connection, bool keepSlot);
  void ReleaseSlot();
  // For the manager that lets the pool go: True when it may be freed at once; False when
  // connections are still lent, after which the last one to come back frees the pool.
  bool Detach();

  std::unique_ptr<TScSecureConnectionParameters> parameters_;
  TScConnectionPoolManager* manager_;
  TCriticalSection lock_;
  int32_t user_count_ = 0;
  std::atomic<int32_t> validation_tick_{0};
  TConnectionPoolRing<TScSecureConnection> ring_;
};

// Every 30000 ms (counted from the start of the previous pass) a pass over the manager's
// pools; Terminate wakes it at once.
class TScValidateThread : public TThread {
  KESTRO_CLASS(TScValidateThread, TThread)
 public:
  static constexpr size_t ValidateThreadStackSize = 4194304;
  static constexpr uint32_t Interval = 30000;

  explicit TScValidateThread(TScConnectionPoolManager* manager);
  ~TScValidateThread() override;

 protected:
  void Execute() override;
  void TerminatedSet() override { wake_event_.SetEvent(); }

 private:
  TScConnectionPoolManager* const manager_;
  TEvent wake_event_{true, false};
};

class TScConnectionPoolManager : public TObject {
  KESTRO_CLASS(TScConnectionPoolManager, TObject)
 public:
  // The pool list, the lock and the running validation thread; the manager adds itself
  // to the manager list as the current manager. The caller holds the global lock.
  TScConnectionPoolManager();
  // Out of the manager list, the thread stopped, every pool freed (or detached).
  ~TScConnectionPoolManager() override;
  TScConnectionPoolManager(const TScConnectionPoolManager&) = delete;
  TScConnectionPoolManager& operator=(const TScConnectionPoolManager&) = delete;

  // A connection for the parameters from the pool of their identity (the current manager
  // made on first use). The caller connects it when it is not Valid.
  static TScSecureConnection* GetConnection(const TScSecureConnectionParameters& parameters);
  // ClearPools of the current manager, if there is one.
  static void Clear();
  // The current manager, or nil.
  static TScConnectionPoolManager* Current();

  // Under the manager lock: the first pool of equal parameters, else a new one; its user
  // count + 1.
  TScConnectionPool* GetConnectionPool(const TScSecureConnectionParameters& parameters);
  void ReleaseConnectionPool(TScConnectionPool* pool);
  // The pool's GetConnection under the pool's lock.
  TScSecureConnection* InternalGetConnection(TScConnectionPool* pool);
  // Frees every pool, waiting (1 ms steps) for those with users; a pool with connections
  // still lent is detached and frees itself when the last one comes back.
  void ClearPools();
  // One pass under the manager lock: from the last pool to the first, Validate, then free
  // the pool when it has no users and no connections. False when the thread (may be nil)
  // was asked to terminate.
  bool ValidatePools(const TThread* thread = nullptr);

  int32_t PoolCount();
  TScConnectionPool* Pool(int32_t index);
  TScValidateThread* ValidateThread() const { return validate_thread_.get(); }
  TCriticalSection& Lock() { return lock_; }

 private:
  void FreePool(std::unique_ptr<TScConnectionPool> pool);

  std::vector<std::unique_ptr<TScConnectionPool>> pools_;
  std::unique_ptr<TScValidateThread> validate_thread_;
  TCriticalSection lock_;
};

}  // namespace kestro
