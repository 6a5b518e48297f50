// The TLS client as a component.
//
// TScSSLClient connects a transport to a host (directly, or through the proxy of its
// ProxyOptions, or through the HTTP tunnel when its HttpOptions are enabled), switches TLS
// on when IsSecure is set, and then reads and writes bytes, synchronously or with a
// background-receive notification (OnAsyncReceive). It owns one secure connection
// (TSecureSocket, or a TSecureConnection over caller-supplied data events) and fills the
// handshake options of that connection from its own properties when TLS starts.
//
// Trust: the server's chain is checked against the CA certificate named CACertName in the
// Storage, against the storage itself when SecurityOptions.TrustStorageCertificates is
// set, and against the system roots. When SecurityOptions has no server name, HostName is
// sent as server_name and is the name the certificate is checked against (an IP literal
// is sent as no server_name and matched against the certificate's addresses).
//
// Options: a property marked "refused" in the table of the class raises seClientOpened
// ("Changing an option is not allowed when the client is open") when its value changes
// while connected; "refused while secure" only while connected with TLS on. Setters do
// nothing for the value they already hold.
//
// TScSSLClientOptions is the set of TLS settings that HTTP and WebSocket requests carry and
// copy into a client (AssignClientOptions); TScSSLSecurityOptions the client's
// certificate-check and extension flags.
//
// Revocation: unless DisableCRLValidation is set the handshake asks the CRL source for the
// CRLs of the server's certificates, with the client, its Storage, AllowLoadCRLByHttp,
// ProxyOptions and OnObtainCRL: TScCRLList::LoadByDistributionPoint (the storage, the CRL
// cache under the home folder, a download over HTTP, then OnObtainCRL), or the one that
// SetScCRLSource registers.
//
// Threads: the component is used from one application thread; OnAsyncReceive runs on the
// receiving thread (ecDirectly), on the asynchronous event processor's thread
// (ecAsynchronous) or under the synchronisation lock in the receiving thread
// (ecSynchronous). Destroying the client removes its queued notifications.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/CLRClasses.h"
#include "net/CRVioOptions.h"
#include "platform/Components.h"
#include "platform/Methods.h"
#include "platform/Persistent.h"
#include "platform/Threads.h"
#include "platform/Types.h"
#include "secure/foundation/ScUtils.h"
#include "secure/pki/ScVantorCertificate.h"
#include "secure/tls/ScSSLExtensions.h"
#include "secure/tls/ScSSLTypes.h"
#include "secure/tls/ScSecureSocket.h"
#include "secure/tls/ScThread.h"

namespace kestro {

class TCRVio;
class TScSSLClient;
class TScStorage;
class TStream;

using TScAsyncReceiveEvent = TMethod<void(TObject* Sender)>;
using TScErrorEvent = TMethod<void(TObject* Sender, const Exception& E)>;

// The default protocols of a new client and options object.
inline constexpr TScSSLProtocols DefaultClientProtocols = ProtocolBit(spTls12) | ProtocolBit(spTls13);

// =====================================================================================
// The CRL source of the revocation check
// =====================================================================================

// Finds the CRL of a distribution point (crl stays nil when there is none): the client as
// sender, the storage to look in and save to, whether it may be downloaded, the proxy of a
// download, the point's name, whether a fresh one is wanted, and the application's source.
using TScCRLSource = void (*)(TObject* sender, TScStorage* storage, bool allowLoadByHttp,
                              const TProxyOptions* proxyOptions, const TScGeneralNames& distributionPointName,
                              bool update, const TScObtainCRLEvent& onObtainCRL, TScCRL*& crl);
// Sets the source of every client; nil restores the default, LoadByDistributionPoint.
void SetScCRLSource(TScCRLSource source);
TScCRLSource GetScCRLSource();

// =====================================================================================
// Security options of the client
// =====================================================================================

class TScSSLSecurityOptions : public TPersistent {
  KESTRO_CLASS(TScSSLSecurityOptions, TPersistent)
 public:
  // Bound to the client's extension list; none (or a client without one) raises
  // seInvalidInputArgs. The defaults add extended_master_secret, renegotiation_info and
  // signature_algorithms to the list when they are missing.
  explicit TScSSLSecurityOptions(TScSSLClient* client);
  // Bound to the list itself; nil raises seInvalidInputArgs.
  explicit TScSSLSecurityOptions(TTLSHelloExtensions* extensions);

  // Another security options object gets the four extension flags through their setters,
  // the nine flags and the two texts.
  void AssignTo(TPersistent* dest) const override;

  bool AllowLoadCRLByHttp() const { return allow_load_crl_by_http_; }
  void SetAllowLoadCRLByHttp(bool value) { allow_load_crl_by_http_ = value; }
  bool DisableCRLValidation() const { return disable_crl_validation_; }
  void SetDisableCRLValidation(bool value) { disable_crl_validation_ = value; }
  bool IgnoreServerCertificateConstraints() const { return ignore_constraints_; }
  void SetIgnoreServerCertificateConstraints(bool value) { ignore_constraints_ = value; }
  bool IgnoreServerCertificateInsecurity() const { return ignore_insecurity_; }
  void SetIgnoreServerCertificateInsecurity(bool value) { ignore_insecurity_ = value; }
  bool IgnoreServerCertificateValidity() const { return ignore_validity_; }
  void SetIgnoreServerCertificateValidity(bool value) { ignore_validity_ = value; }
  bool TrustSelfSignedCertificate() const { return trust_self_signed_; }
  void SetTrustSelfSignedCertificate(bool value) { trust_self_signed_ = value; }
  bool TrustServerCertificate() const { return trust_server_certificate_; }
  void SetTrustServerCertificate(bool value) { trust_server_certificate_ = value; }
  bool TrustStorageCertificates() const { return trust_storage_certificates_; }
  void SetTrustStorageCertificates(bool value) { trust_storage_certificates_ = value; }
  bool UseClientInitiatedRenegotiation() const { return use_client_initiated_renegotiation_; }
  void SetUseClientInitiatedRenegotiation(bool value) { use_client_initiated_renegotiation_ = value; }

  // Whether the extension list holds the extension; setting True adds it, False removes it.
  bool UseExtendedMasterSecret() const;
  void SetUseExtendedMasterSecret(bool value);
  bool UseSecureSessionResumption() const;
  void SetUseSecureSessionResumption(bool value);
  bool UseSecureRenegotiation() const;
  void SetUseSecureRenegotiation(bool value);
  bool UseSignatureAlgorithmsExtension() const;
  void SetUseSignatureAlgorithmsExtension(bool value);

  // The name sent as server_name and checked against the server's certificate (empty:
  // the client's HostName).
  const AnsiString& ServerName() const { return server_name_; }
  void SetServerName(const AnsiString& value) { server_name_ = value; }
  // A free text of the application, copied with the options and used by nothing.
  const AnsiString& Tag() const { return text_; }
  void SetTag(const AnsiString& value) { text_ = value; }

  TTLSHelloExtensions* Extensions() const { return extensions_; }

 protected:
  void DefinePublishedProperties(TFiler* filer) override;

 private:
  void Init();
  bool HasExtension(const TClass* extensionClass) const;
  void SetExtension(const TClass* extensionClass, bool value);

  TTLSHelloExtensions* extensions_;
  bool allow_load_crl_by_http_ = true;
  bool disable_crl_validation_ = false;
  bool ignore_constraints_ = false;
  bool ignore_insecurity_ = false;
  bool ignore_validity_ = false;
  bool trust_self_signed_ = false;
  bool trust_server_certificate_ = false;
  bool trust_storage_certificates_ = false;
  bool use_client_initiated_renegotiation_ = false;
  AnsiString server_name_;
  AnsiString text_;
};

// =====================================================================================
// Options of HTTP and WebSocket requests
// =====================================================================================

class TScSSLClientOptions : public TPersistent {
  KESTRO_CLASS(TScSSLClientOptions, TPersistent)
 public:
  // owner: the component that holds the options (told when the storage goes); may be nil.
  explicit TScSSLClientOptions(TComponent* owner);
  ~TScSSLClientOptions() override;
  TScSSLClientOptions(const TScSSLClientOptions&) = delete;
  TScSSLClientOptions& operator=(const TScSSLClientOptions&) = delete;

  // Another options object gets every value and a copy of the extension list.
  void AssignTo(TPersistent* dest) const override;

  TComponent* Owner() const { return owner_; }
  TScSSLCipherSuites& CipherSuites() { return *cipher_suites_; }
  const TScSSLCipherSuites& CipherSuites() const { return *cipher_suites_; }
  void SetCipherSuites(const TScSSLCipherSuites& value) { cipher_suites_->Assign(&value); }
  TScStorage* Storage() const { return storage_; }
  // Moves the owner's free notification from the old storage to the new one.
  void SetStorage(TScStorage* value);
  TTLSHelloExtensions& Extensions() { return *extensions_; }
  const TTLSHelloExtensions& Extensions() const { return *extensions_; }

  TScSSLProtocols Protocols = DefaultClientProtocols;
  AnsiString ClientCertificateName;
  AnsiString CACertificateName;
  bool AllowLoadCRLByHttp = true;
  bool DisableCRLValidation = false;
  bool IgnoreServerCertificateConstraints = false;
  bool IgnoreServerCertificateInsecurity = false;
  bool IgnoreServerCertificateValidity = false;
  bool TrustSelfSignedCertificate = false;
  bool TrustServerCertificate = false;
  bool TrustStorageCertificates = false;
  bool UseClientInitiatedRenegotiation = false;
  TScRemoteCertificateValidationEvent OnServerCertificateValidation;
  TScObtainCRLEvent OnObtainCRL;
  AnsiString ServerName;
  bool UseSecureSessionResumption = false;
  bool DisableInsertEmptyFragment = false;

 protected:
  void DefinePublishedProperties(TFiler* filer) override;

 private:
  TComponent* owner_;
  std::unique_ptr<TScSSLCipherSuites> cipher_suites_;
  TScStorage* storage_ = nullptr;
  std::unique_ptr<TTLSHelloExtensions> extensions_;
};

// =====================================================================================
// The client
// =====================================================================================

class TScSSLClient : public TComponent {
  KESTRO_CLASS(TScSSLClient, TComponent)
 public:
  explicit TScSSLClient(TComponent* owner = nullptr);
  ~TScSSLClient() override;

  void Connect() { SetConnected(true, nullptr); }
  // The token closes the transport when it is cancelled during the connect.
  void Connect(TScCancellationToken* token) { SetConnected(true, token); }
  void Disconnect() { SetConnected(false, nullptr); }

  virtual bool GetConnected();
  void SetConnected(bool value) { SetConnected(value, nullptr); }
  virtual void SetConnected(bool value, TScCancellationToken* token);

  // seClientClosed without a connection. True runs the handshake; False sends nothing and
  // lets later reads and writes bypass TLS.
  bool GetIsSecure();
  void SetIsSecure(bool value);

  // Until count bytes arrived, a read brings nothing, or Timeout has passed since the
  // call began; the bytes read. 0 without a connection or data.
  int32_t Read(void* buffer, int32_t count);
  int32_t Read(TBytes& buffer, int32_t offset, int32_t count);
  // One read of the connection.
  int32_t ReadNoWait(void* buffer, int32_t count);
  int32_t ReadNoWait(TBytes& buffer, int32_t offset, int32_t count);
  // When connected, count bytes written (as TLS records when secure) and count; else 0.
  int32_t Write(const void* buffer, int32_t count);
  int32_t Write(const TBytes& buffer, int32_t offset, int32_t count);
  // Milliseconds; False without a connection or data.
  bool WaitForData(int32_t timeout);
  int32_t GetAvailable();
  void Renegotiate();
  // The connection's last failure (a copy), or nil.
  std::unique_ptr<Exception> GetLastException();
  // The negotiated session, or nil.
  TScSSLSessionInfo* GetSessionInfo();
  // Prepares resumption of the session (nil: seInvalidInputArgs).
  void SetSessionInfo(const TScSSLSessionInfo* session);
  // Resumption of the other client's session.
  void SetSessionInfoFrom(TScSSLClient* client);

  void SetSocketOption(int32_t level, int32_t option, int32_t value);
  AnsiString GetLocalIP();
  int32_t GetLocalPort();
  AnsiString GetRemoteIP();
  int32_t GetRemotePort();

  // Refused while secure.
  void AssignClientOptions(const TScSSLClientOptions& options);
  // Another client gets the connection settings, the options objects and the names.
  void AssignTo(TPersistent* dest) const override;

  // Reads the stored properties (a stored Connected connects when reading ends) / writes
  // them.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream);

  // --- Properties ---
  const AnsiString& BindAddress() const { return bind_address_; }
  void SetBindAddress(const AnsiString& value);
  const AnsiString& HostName() const { return host_name_; }
  void SetHostName(const AnsiString& value);
  int32_t Port() const { return port_; }
  void SetPort(int32_t value);
  // Seconds.
  int32_t Timeout() const { return timeout_; }
  void SetTimeout(int32_t value);
  TIPVersion IPVersion() const { return ip_version_; }
  void SetIPVersion(TIPVersion value);
  THttpOptions& HttpOptions() { return *http_options_; }
  void SetHttpOptions(const THttpOptions& value);
  TProxyOptions& ProxyOptions() { return *proxy_options_; }
  void SetProxyOptions(const TProxyOptions& value);
  TScSSLSecurityOptions& SecurityOptions() { return *security_options_; }
  void SetSecurityOptions(const TScSSLSecurityOptions& value);
  TScSSLCipherSuites& CipherSuites() { return *cipher_suites_; }
  void SetCipherSuites(const TScSSLCipherSuites& value);
  TScCompression Compression() const { return compression_; }
  void SetCompression(TScCompression value);
  TScSSLProtocols Protocols() const { return protocols_; }
  void SetProtocols(TScSSLProtocols value);
  bool DisableInsertEmptyFragment() const { return disable_insert_empty_fragment_; }
  void SetDisableInsertEmptyFragment(bool value);
  bool DisableCloseSocketOnShutdownAlert() const { return disable_close_socket_on_shutdown_alert_; }
  void SetDisableCloseSocketOnShutdownAlert(bool value);
  TScStorage* Storage() const { return storage_; }
  // Disconnects first.
  void SetStorage(TScStorage* value);
  const AnsiString& CertName() const { return cert_name_; }
  void SetCertName(const AnsiString& value);
  const AnsiString& CACertName() const { return ca_cert_name_; }
  void SetCACertName(const AnsiString& value);
  TScEventCallMode EventsCallMode() const { return events_call_mode_; }
  void SetEventsCallMode(TScEventCallMode value);
  bool AsyncRead() const { return async_read_; }
  void SetAsyncRead(bool value);
  int32_t MinDHEKeyLength() const { return min_dhe_key_length_; }
  void SetMinDHEKeyLength(int32_t value);
  // The smallest RSA or DSA key of the server's certificate accepted, in bits.
  int32_t MinPublicKeyLength() const { return min_public_key_length_; }
  void SetMinPublicKeyLength(int32_t value);
  const AnsiString& UserAgent() const { return user_agent_; }
  void SetUserAgent(const AnsiString& value) { user_agent_ = value; }
  // While connected the connection's notification is installed or removed at once.
  TScAsyncReceiveEvent OnAsyncReceive() const;
  void SetOnAsyncReceive(const TScAsyncReceiveEvent& value);

  // The client-hello extensions (SecurityOptions' flags read and change them) and the
  // server's hello extensions of the last handshake.
  TTLSHelloExtensions& ClientHelloExtensions() { return *client_hello_extensions_; }
  TTLSHelloExtensions& ServerHelloExtensions() { return *server_hello_extensions_; }
  // The connection object, or nil.
  TCustomSecureConnection* Connection() const { return connection_.get(); }

  TNotifyEvent BeforeConnect;
  TNotifyEvent AfterConnect;
  TNotifyEvent BeforeDisconnect;
  TNotifyEvent AfterDisconnect;
  TScRemoteCertificateValidationEvent OnServerCertificateValidation;
  TScObtainCRLEvent OnObtainCRL;
  TScErrorEvent OnAsyncError;

 protected:
  virtual void DoConnect(TScCancellationToken* token);
  virtual void DoDisconnect();
  // A connect asked for while loading.
  virtual void Loaded();
  void Notification(TComponent* component, TOperation operation) override;
  void DefinePublishedProperties(TFiler* filer) override;

 private:
  friend class TScSSLClientUtils;
  friend class TScSSLClientCipherSuites;

  // seClientOpened when the value changes while connected / while secure.
  void CheckInactive();
  void CheckNotSecure();
  bool IsSecureNow();
  // A connection that is connected or still holds data.
  bool CanRead();
  // Checks the certificate names against the storage.
  void CheckCertificateNames();
  void StartEventProcessorIfNeeded();
  // Takes the new connection over, with the time-out and the notifications.
  void InstallConnection(std::unique_ptr<TCustomSecureConnection> connection);
  void InstallReceiveNotification();

  // The handshake's hooks.
  void DoCertificateRequest(TObject* sender, TScDistinguishedNameList* authorities, TScCertificateList* chain);
  void DoRemoteCertificateValidation(TObject* sender, TScCertificate* certificate, TScCertificateList* chain,
                                     TScCertificateStatusSet& status);
  void DoCheckRevocation(TObject* sender, const TScGeneralNames& distributionPointName, bool update, TScCRL*& crl);
  // The connection's notifications.
  void DoConnectionClosed(TObject* sender);
  void DoDataReceived(TObject* sender);
  // Runs OnAsyncReceive; a failure other than EAbort goes to OnAsyncError and is answered
  // true.
  bool RunAsyncReceive(std::unique_ptr<Exception>& failure);
  void AsyncReceiveNotification();
  TScNotification AsyncNotification() { return TScNotification::Of<&TScSSLClient::AsyncReceiveNotification>(this); }

  std::unique_ptr<THttpOptions> http_options_;
  std::unique_ptr<TProxyOptions> proxy_options_;
  std::unique_ptr<TTLSHelloExtensions> client_hello_extensions_;
  std::unique_ptr<TTLSHelloExtensions> server_hello_extensions_;
  std::unique_ptr<TScSSLCipherSuites> cipher_suites_;
  std::unique_ptr<TScSSLSecurityOptions> security_options_;
  std::unique_ptr<TScSSLSessionInfo> session_info_;
  std::unique_ptr<TCustomSecureConnection> connection_;
  AnsiString bind_address_;
  AnsiString host_name_;
  int32_t port_ = 0;
  int32_t timeout_ = 30;
  TIPVersion ip_version_ = ivIPv4;
  TScCompression compression_ = csNone;
  TScSSLProtocols protocols_ = DefaultClientProtocols;
  bool disable_insert_empty_fragment_ = false;
  bool disable_close_socket_on_shutdown_alert_ = false;
  TScStorage* storage_ = nullptr;
  AnsiString cert_name_;
  AnsiString ca_cert_name_;
  TScEventCallMode events_call_mode_ = ecAsynchronous;
  bool async_read_ = true;
  int32_t min_dhe_key_length_ = TScSecurityOptions::DefaultMinDHEKeyLength;
  int32_t min_public_key_length_ = TScSecurityOptions::DefaultMinPublicKeyLength;
  AnsiString user_agent_;
  // Guards the receive handler, which the receiving thread reads.
  mutable TCriticalSection event_lock_;
  TScAsyncReceiveEvent on_async_receive_;
  // The server_name this client added to the extension list for the last handshake.
  AnsiString added_server_name_;
  bool loading_ = false;
  bool stream_connected_ = false;
  // Set when the destructor starts; the connection's close notification reads it on the
  // receiving thread.
  std::atomic<bool> destroying_{false};
};

class TScSSLClientUtils {
 public:
  TScSSLClientUtils() = delete;
  // The client's connection becomes a TSecureSocket over the connected transport (not
  // owned), after the certificate names were checked.
  static void SetVio(TScSSLClient* client, TCRVio* vio);
  // The client's connection becomes a TSecureConnection whose data goes through the two
  // events; it is started then (with TLS when the client is secure) and answers whether
  // it is connected.
  static bool SetSecureConnection(TScSSLClient* client, const TScSendDataToTargetEvent& sendData,
                                  const TScReceiveDataFromSourceEvent& receiveData);
};

}  // namespace kestro
