// Secure connections over a transport or over the caller's data events.
#include "secure/tls/ScSecureSocket.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "core/CRFunctions.h"
#include "net/ScVioTcp.h"
#include "secure/tls/ScSocketController.h"

namespace kestro {

// Holds the class that Handshake creates for the server side. The caller gets a reference, so the
// handshake layer can store its class through it. A function-local static is initialised on the
// first call, so another file's static initialiser can store into it whatever the start-up order.
// It is null until then, and Handshake raises seInvalidInputArgs on null.
THandshakeLayerClass& ServerHandshakeLayerClass() {
  static THandshakeLayerClass layerClass = nullptr;
  return layerClass;
}

// The client counterpart; Handshake takes it for every ConnectionEnd other than ceServer.
THandshakeLayerClass& ClientHandshakeLayerClass() {
  static THandshakeLayerClass layerClass = nullptr;
  return layerClass;
}

// =====================================================================================
// TCustomSecureConnection
// =====================================================================================

TCustomSecureConnection::TCustomSecureConnection() : security_options_(std::make_unique<TScSecurityOptions>()) {
  // Timeout 0: no limit.
  security_options_->Timeout = NoTimeout;
}

// By now the derived part is gone, and with it the overrides of TransportWrite and TransportClose.
// The derived destructors therefore call Close and FreeController themselves, and this reset is
// only the last resort.
TCustomSecureConnection::~TCustomSecureConnection() {
  try {
    controller_.reset();
  } catch (...) {
    // Nothing can be reported from here.
  }
}

void TCustomSecureConnection::KeepException(const Exception& e) { last_exception_ = CloneException(&e); }

// Takes seconds and keeps milliseconds for the TLS layer. The product is formed in 64 bits: 30
// gives 30000, while 3,000,000 would give 3,000,000,000, more than an int32_t holds, and becomes
// NoTimeout. Zero and negative values also end as NoTimeout in the options.
void TCustomSecureConnection::SetTimeout(int32_t seconds) {
  if (seconds == timeout_) return;
  timeout_ = seconds == 0 ? NoTimeout : seconds;
  const int64_t ms = int64_t{timeout_} * 1000;
  security_options_->Timeout = ms > NoTimeout || ms < 0 ? NoTimeout : static_cast<int32_t>(ms);
}

// This and the next two functions adapt the controller's plain function pointers to the virtual
// transport methods. Handshake registers them with this as data, so the cast must name the same
// class as the pointer registered there.
void TCustomSecureConnection::DoTransportWrite(void* data, const uint8_t* buffer, int32_t offset, int32_t count) {
  static_cast<TCustomSecureConnection*>(data)->TransportWrite(buffer, offset, count);
}

int32_t TCustomSecureConnection::DoTransportRead(void* data, uint8_t* buffer, int32_t offset, int32_t count) {
  return static_cast<TCustomSecureConnection*>(data)->TransportRead(buffer, offset, count);
}

void TCustomSecureConnection::DoTransportClose(void* data, TSecureController*) {
  static_cast<TCustomSecureConnection*>(data)->TransportClose();
}

void TCustomSecureConnection::DoDataReceived(TReceiveBuffer*) {
  if (on_async_receive_) on_async_receive_(this);
}

// Gives nullptr while no handler is set, so the controller gets no event at all instead of one
// that leads to an empty handler.
TScReceiveEvent TCustomSecureConnection::DataReceivedEvent() {
  if (!on_async_receive_) return nullptr;
  return TScReceiveEvent::Of<&TCustomSecureConnection::DoDataReceived>(this);
}

// Builds the controller on the first call and restarts the handshake on an existing one. Each
// failure, also one of Restart, drops the controller, so the next call begins with a new one.
void TCustomSecureConnection::Handshake() {
  try {
    if (controller_ != nullptr) {
      controller_->Restart();
      return;
    }
    last_exception_.reset();
    const THandshakeLayerClass layerClass = security_options_->ConnectionEnd == ceServer
                                                ? ServerHandshakeLayerClass()
                                                : ClientHandshakeLayerClass();
    if (layerClass == nullptr) RaiseScError(seInvalidInputArgs);
    controller_ = CreateController(layerClass);
    // The callbacks must be in place before Connect, because the controller has no other way to
    // this object's transport methods.
    controller_->SetOnWrite(&DoTransportWrite, this);
    controller_->SetOnRead(&DoTransportRead, this);
    controller_->SetOnClose(&DoTransportClose, this);
    controller_->SetOnDataReceived(DataReceivedEvent());
    controller_->Connect();
  } catch (const SocketException& e) {
    controller_.reset();
    // The new exception keeps the ETIMEDOUT code and only its text gets a prefix: "timed out"
    // becomes "TLS handshake: timed out". Other socket errors go on unchanged.
    if (e.ErrorCode() != ETIMEDOUT) {
      KeepException(e);
      throw;
    }
    // A transport time-out names the step it ended.
    SocketException timedOut("TLS handshake: " + AnsiString(e.what()), e.ErrorCode());
    KeepException(timedOut);
    throw timedOut;
  } catch (const Exception& e) {
    // Handlers are tried in order and this one would also take a SocketException, so the one above
    // has to stay first.
    KeepException(e);
    controller_.reset();
    throw;
  } catch (...) {
    controller_.reset();
    throw;
  }
}

// A running controller gets the change at once; without one the handler is only stored, and
// Handshake passes it on.
void TCustomSecureConnection::SetOnAsyncReceive(const TNotifyEvent& value) {
  on_async_receive_ = value;
  if (controller_ != nullptr) controller_->SetOnDataReceived(DataReceivedEvent());
}

int32_t TCustomSecureConnection::GetAvailable() {
  if (controller_ == nullptr) return 0;
  const int64_t available = controller_->GetAvailable();
  return available > NoTimeout ? NoTimeout : static_cast<int32_t>(available);
}

bool TCustomSecureConnection::DataAvailable() { return controller_ != nullptr && GetAvailable() > 0; }

// Waits until at least one byte can be read. A negative timeout means no limit; without a
// controller the answer is false at once.
bool TCustomSecureConnection::WaitForData(int32_t timeout) {
  if (controller_ == nullptr) return false;
  return controller_->WaitForData(1, timeout < 0 ? INFINITE : static_cast<uint32_t>(timeout));
}

void TCustomSecureConnection::Shutdown() {
  try {
    if (GetConnected() && controller_ != nullptr) controller_->Shutdown();
  } catch (...) {
    // The closure is best effort.
  }
}

// An exception kept here goes before the controller's own. The controller's is cloned, so the
// result does not depend on the controller's lifetime, but the pointer ends with the next call
// that resets last_exception_, such as a secure Read or Write.
const Exception* TCustomSecureConnection::GetLastException() {
  if (last_exception_ == nullptr && controller_ != nullptr) {
    if (const Exception* recorded = controller_->GetLastException()) last_exception_ = CloneException(recorded);
  }
  return last_exception_.get();
}

int32_t TCustomSecureConnection::Write(const uint8_t* buffer, int32_t offset, int32_t count) {
  // TransportWrite reports no partial write: it returns normally or throws, so the full count is
  // the result.
  if (!is_secure_) {
    TransportWrite(buffer, offset, count);
    return count;
  }
  last_exception_.reset();
  if (!GetConnected() || controller_ == nullptr) throw SocketException("Socket error");
  try {
    return controller_->Write(buffer, offset, count);
  } catch (const Exception& e) {
    KeepException(e);
    throw;
  }
}

int32_t TCustomSecureConnection::Read(uint8_t* buffer, int32_t offset, int32_t count) {
  if (!is_secure_) return TransportRead(buffer, offset, count);
  last_exception_.reset();
  if (controller_ == nullptr) return 0;
  try {
    return controller_->Read(buffer, offset, count);
  } catch (const Exception& e) {
    KeepException(e);
    throw;
  }
}

// Repeats Read until count bytes have come, a read gives nothing, or the timeout has passed. The
// result may thus be smaller than count and the caller must compare them. For 100 bytes arriving
// as 60 and 40, the second read goes to offset + 60 and asks for 40.
int32_t TCustomSecureConnection::ReadFull(uint8_t* buffer, int32_t offset, int32_t count) {
  const uint32_t start = GetTickCount32();
  const auto limit = static_cast<uint32_t>(security_options_->Timeout < 0 ? 0 : security_options_->Timeout);
  int32_t done = 0;
  while (done < count) {
    const int32_t n = Read(buffer, offset + done, count - done);
    if (n < 1) break;
    done += n;
    // Checked only after the bytes are counted, so a late read still belongs to the result. The
    // check does not interrupt a Read that is waiting.
    if (TickDiff(start, GetTickCount32()) > limit) break;
  }
  return done;
}

void TCustomSecureConnection::Renegotiate() {
  if (!GetConnected() || controller_ == nullptr) RaiseScError(seConnectionNotSecure);
  controller_->Renegotiate();
}

TScSSLSessionInfo* TCustomSecureConnection::GetSessionInfo() {
  return controller_ != nullptr ? controller_->GetSessionInfo() : nullptr;
}

// The flag changes only after the handshake has succeeded; if it throws, the connection stays in
// its old mode. Without a connection only the flag is set, and Connect does the handshake later.
void TCustomSecureConnection::SetIsSecure(bool value) {
  if (value == is_secure_) return;
  if (value && GetConnected()) Handshake();
  is_secure_ = value;
}

void TCustomSecureConnection::AssignSecurityOptions(const TScSecurityOptions& options) {
  security_options_->Assign(&options);
}

// =====================================================================================
// TSecureSocket
// =====================================================================================

namespace {
std::atomic<TScHttpTunnelFactory> httpTunnelFactory{nullptr};
}  // namespace

// Must be called before a socket with enabled HTTP options is constructed, as the constructor
// raises without a factory. The release store pairs with the acquire load there, so what the
// installing thread wrote before is visible to the thread that uses the factory.
void SetHttpTunnelFactory(TScHttpTunnelFactory factory) { httpTunnelFactory.store(factory, std::memory_order_release); }

TSecureSocket::TSecureSocket(THttpOptions* httpOptions, TProxyOptions* proxyOptions, const AnsiString& userAgent,
                             const AnsiString& host, int32_t port, TIPVersion ipVersion, bool asyncRead)
    : host_(host) {
  security_options_->AsyncRead = asyncRead;
  security_options_->AsyncReceive = asyncRead;
  if (httpOptions != nullptr && httpOptions->Enabled) {
    const TScHttpTunnelFactory tunnel = httpTunnelFactory.load(std::memory_order_acquire);
    // Raised while vio_ holds nothing: a constructor that throws runs no destructor of its class,
    // so a transport made earlier would be lost.
    if (tunnel == nullptr) RaiseScError(seInvalidInputArgs);
    vio_ = tunnel(httpOptions, proxyOptions, host, port, ipVersion);
    owns_vio_ = true;
    return;
  }
  vio_ = new TCRVioTcp(proxyOptions, userAgent, host, port, ipVersion);
  owns_vio_ = true;
}

// Here host_ stays empty, so Handshake takes the certificate name from the transport. With ownsVio
// false the caller must keep the transport alive longer than this socket, whose destructor still
// closes it.
TSecureSocket::TSecureSocket(TCRVio* vio, bool ownsVio) {
  if (vio == nullptr) RaiseScError(seInvalidInputArgs);
  vio_ = vio;
  owns_vio_ = ownsVio;
}

TSecureSocket::~TSecureSocket() {
  try {
    Close();
  } catch (...) {
    // Kept as LastException; nothing more can be done here.
  }
  // The controller was given vio_ and has to go before the transport is deleted.
  FreeController();
  if (owns_vio_) delete vio_;
}

// Null when the transport is of another class; the callers then do nothing or return an empty
// address or port 0.
TCRVioTcp* TSecureSocket::Tcp() const { return dynamic_cast<TCRVioTcp*>(vio_); }

void TSecureSocket::SetTimeout(int32_t seconds) {
  TCustomSecureConnection::SetTimeout(seconds);
  vio_->SetTimeout(seconds);
  vio_->SetSendTimeout(seconds);
}

void TSecureSocket::Handshake() {
  // Ends the direct notification that SetOnAsyncReceive may have started on the transport. From
  // here on the handler is called through the controller's event.
  vio_->SetAsyncReceive(false);
  // The peer's certificate is checked against the host connected to unless a name is set
  // (the server_name the client sends replaces it).
  AnsiString& hostName = security_options_->CertificateHostName;
  // host_name_set_ remembers the name filled in here, which tells it from one set by the caller.
  // After a first handshake with "a.example" both are equal and the name is worked out again; if
  // the caller then sets "b.example", they differ and it stays.
  if (hostName.empty() || hostName == host_name_set_) {
    // The host the socket was made for (also through a tunnel), else the transport's.
    if (auto* socket = dynamic_cast<TCRVioSocket*>(vio_); host_.empty() && socket != nullptr)
      hostName = socket->Host();
    else
      hostName = host_;
    host_name_set_ = hostName;
  }
  TCustomSecureConnection::Handshake();
}

// Before the handshake the transport calls the handler itself, and an empty handler switches its
// asynchronous receive off. Once there is a controller, the handler goes there instead.
void TSecureSocket::SetOnAsyncReceive(const TNotifyEvent& value) {
  if (controller_ != nullptr) {
    TCustomSecureConnection::SetOnAsyncReceive(value);
    return;
  }
  on_async_receive_ = value;
  vio_->SetOnAsyncReceive(value);
  vio_->SetAsyncReceive(value.Assigned());
}

TNotifyEvent TSecureSocket::GetOnClose() { return vio_->GetOnClose(); }

void TSecureSocket::SetOnClose(const TNotifyEvent& value) { vio_->SetOnClose(value); }

std::unique_ptr<TSecureController> TSecureSocket::CreateController(THandshakeLayerClass handshakeLayerClass) {
  return std::make_unique<TSecureSocketController>(security_options_.get(), handshakeLayerClass, vio_);
}

// The transport may take only part of the data, so the loop goes on with the rest: if 600 of 1000
// bytes are taken, the next call sends 400 from offset + 600. A result of zero or less raises,
// with the transport's own text and code when it has a text; Handshake relies on that code to
// recognise ETIMEDOUT.
void TSecureSocket::TransportWrite(const uint8_t* buffer, int32_t offset, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    const int32_t n = vio_->Write(buffer, offset + done, count - done);
    if (n <= 0) {
      if (!vio_->LastErrorText().empty()) throw SocketException(vio_->LastErrorText(), vio_->LastErrorCode());
      RaiseScError(seCannotWriteSocketData);
    }
    done += n;
  }
}

void TSecureSocket::TransportClose() {
  if (vio_ != nullptr) vio_->Close();
}

int32_t TSecureSocket::TransportRead(uint8_t* buffer, int32_t offset, int32_t count) {
  const int32_t n = vio_->ReadNoWait(buffer, offset, count);
  // Zero or less without an error text is not a failure, and the caller gets the number as it is.
  if (n <= 0 && !vio_->LastErrorText().empty()) throw SocketException(vio_->LastErrorText(), vio_->LastErrorCode());
  return n;
}

int32_t TSecureSocket::GetAvailable() {
  if (is_secure_) return TCustomSecureConnection::GetAvailable();
  // In plain mode the transport tells only whether data is waiting, so 1 stands for "some" and is
  // not a byte count.
  return vio_->DataAvailable() ? 1 : 0;
}

bool TSecureSocket::GetConnected() { return vio_->GetConnected(); }

bool TSecureSocket::DataAvailable() {
  if (controller_ != nullptr) return TCustomSecureConnection::DataAvailable();
  return vio_->DataAvailable();
}

// The token's callback while Connect waits in the transport. It makes that call fail, and Connect
// then reports the failure as a cancellation.
void TSecureSocket::CancelConnect() {
  // Closing a descriptor does not wake a receive blocked on it (a proxy's answer); shutting
  // the socket down does.
  if (TCRVioTcp* tcp = Tcp()) {
    try {
      tcp->ShutdownSocket(SHUT_RDWR);
    } catch (...) {
      // No socket yet: closing aborts the connect.
    }
  }
  vio_->Close();
}

void TSecureSocket::Connect(TScCancellationToken* token) {
  // Without this Handshake would find the old controller and restart it instead of building one
  // for the new connection.
  FreeController();
  FreeLastException();
  const TScCancellationCallback cancel = TScCancellationCallback::Of<&TSecureSocket::CancelConnect>(this);
  if (token != nullptr) token->Register(cancel);
  try {
    vio_->Connect();
  } catch (...) {
    if (token != nullptr) {
      // The callback holds a pointer to this socket, so both the failing and the successful path
      // must unregister it.
      token->Unregister(cancel);
      // The failure of a connect that the token broke off is the cancellation.
      token->ThrowIfCancellationRequested();
    }
    throw;
  }
  if (token != nullptr) {
    token->Unregister(cancel);
    if (token->IsCancellationRequested()) {
      // Cancelled before the transport began to connect: nothing stays open.
      vio_->Close();
      token->ThrowIfCancellationRequested();
    }
  }
  // The callback is unregistered by now, so the token covers the transport's connect but not the
  // handshake.
  if (is_secure_) Handshake();
}

bool TSecureSocket::WaitForData(int32_t timeout) {
  if (is_secure_) return TCustomSecureConnection::WaitForData(timeout);
  return vio_->WaitForData(timeout);
}

void TSecureSocket::Shutdown() {
  if (is_secure_) {
    TCustomSecureConnection::Shutdown();
    return;
  }
  try {
    if (TCRVioTcp* tcp = Tcp(); tcp != nullptr && tcp->GetConnected()) tcp->ShutdownSocket(SHUT_RDWR);
  } catch (...) {
    // The closure is best effort.
  }
}

// The old exception is cleared first, so one found afterwards comes from this closing. With a
// controller the closing is left to Disconnect; the controller itself stays until Connect or the
// destructor frees it.
void TSecureSocket::Close() {
  FreeLastException();
  try {
    if (controller_ != nullptr)
      controller_->Disconnect();
    else
      vio_->Close();
  } catch (const Exception& e) {
    KeepException(e);
    throw;
  }
}

const Exception* TSecureSocket::GetLastException() {
  const Exception* last = TCustomSecureConnection::GetLastException();
  // In plain mode the transport reports failures as text and code, not as exceptions, so one is
  // made from them and kept, which leaves the caller a pointer this object owns.
  if (last == nullptr && !is_secure_ && !vio_->LastErrorText().empty()) {
    last_exception_ = std::make_unique<SocketException>(vio_->LastErrorText(), vio_->LastErrorCode());
    last = last_exception_.get();
  }
  return last;
}

void TSecureSocket::Bind(const AnsiString& address) {
  TCRVioTcp* tcp = Tcp();
  if (address.empty() || tcp == nullptr) return;
  tcp->SetBindAddress(address);
  tcp->Bind();
}

void TSecureSocket::SetSocketOption(int32_t level, int32_t option, int32_t value) {
  if (TCRVioTcp* tcp = Tcp()) tcp->SetSocketOption(level, option, value);
}

AnsiString TSecureSocket::GetLocalIP() {
  TCRVioTcp* tcp = Tcp();
  return tcp != nullptr ? tcp->GetLocalIP() : AnsiString();
}

int32_t TSecureSocket::GetLocalPort() {
  TCRVioTcp* tcp = Tcp();
  return tcp != nullptr ? tcp->GetLocalPort() : 0;
}

AnsiString TSecureSocket::GetRemoteIP() {
  TCRVioTcp* tcp = Tcp();
  return tcp != nullptr ? tcp->GetRemoteIP() : AnsiString();
}

int32_t TSecureSocket::GetRemotePort() {
  TCRVioTcp* tcp = Tcp();
  return tcp != nullptr ? tcp->GetRemotePort() : 0;
}

// =====================================================================================
// TSecureConnection
// =====================================================================================

TSecureConnection::~TSecureConnection() {
  // Close can still call the caller's events, so whatever they refer to must outlive this object.
  try {
    Close();
  } catch (...) {
    // Kept as LastException; nothing more can be done here.
  }
  FreeController();
}

// Both events are checked before a controller exists, so a missing one fails before any data is
// sent.
void TSecureConnection::Handshake() {
  if (!OnSendDataToTarget) RaiseScErrorFmt(seEventHandlerNotDefined, {"OnSendDataToTarget"});
  if (!OnReceiveDataFromSource) RaiseScErrorFmt(seEventHandlerNotDefined, {"OnReceiveDataFromSource"});
  TCustomSecureConnection::Handshake();
}

std::unique_ptr<TSecureController> TSecureConnection::CreateController(THandshakeLayerClass handshakeLayerClass) {
  return std::make_unique<TSecureController>(security_options_.get(), handshakeLayerClass);
}

// The event has no way here to report a partial send, so the handler must take all count bytes or
// throw.
void TSecureConnection::TransportWrite(const uint8_t* buffer, int32_t offset, int32_t count) {
  if (!OnSendDataToTarget) RaiseScErrorFmt(seEventHandlerNotDefined, {"OnSendDataToTarget"});
  OnSendDataToTarget(this, buffer, offset, count);
}

int32_t TSecureConnection::TransportRead(uint8_t* buffer, int32_t offset, int32_t count) {
  if (!OnReceiveDataFromSource) RaiseScErrorFmt(seEventHandlerNotDefined, {"OnReceiveDataFromSource"});
  return OnReceiveDataFromSource(this, buffer, offset, count);
}

void TSecureConnection::TransportClose() {
  // Taken off first, so a handler that calls Close itself is not led back here by the controller.
  // Handshake sets the callback again on a new controller.
  if (controller_ != nullptr) controller_->SetOnClose(nullptr, nullptr);
  if (OnClose) OnClose(this);
}

// There is no transport to open: the caller provides the link, and Connected only records the
// state. The token is looked at once, before the handshake.
void TSecureConnection::Connect(TScCancellationToken* token) {
  FreeController();
  FreeLastException();
  Connected = true;
  if (token != nullptr) token->ThrowIfCancellationRequested();
  if (is_secure_) Handshake();
}

void TSecureConnection::Close() {
  FreeLastException();
  Connected = false;
  try {
    // Without a controller nothing else would lead to OnClose, so it is called directly; otherwise
    // it comes through TransportClose.
    if (controller_ != nullptr)
      controller_->Disconnect();
    else if (OnClose)
      OnClose(this);
  } catch (const Exception& e) {
    KeepException(e);
    throw;
  }
}

}  // namespace kestro
