// The connection parameters, the reference-counted channel and its stream form.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "core/CRFunctions.h"
#include "net/CRVioChannel.h"
#include "net/ScConsts.h"
#include "net/ScVioTcp.h"
#include "platform/Exceptions.h"
#include "platform/StrUtils.h"
#include "secure/foundation/ScUtils.h"
#include "secure/tls/ScSSLClient.h"
#include "secure/tls/ScSSLExtensions.h"
#include "secure/web/CRSecureConnection.h"

namespace kestro {

namespace {

constexpr char SAlreadyCreated[] = "Secure connection is already created";
constexpr char SInvalidInputArgs[] = "Invalid input arguments";
constexpr char SConnectionForciblyClosed[] =
    "Error on data reading from the connection: \r\nAn existing connection was forcibly closed";

// Whether the socket still leads to a peer: nothing waiting, or data waiting. End of
// stream, an error or a hang-up mean the peer is gone.
bool SocketStillOpen(int64_t handle) {
  if (handle < 0) return false;
  pollfd fd{static_cast<int>(handle), POLLIN, 0};
  int ready;
  do {
    ready = poll(&fd, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return false;
  if (ready == 0) return true;
  if ((fd.revents & (POLLERR | POLLNVAL)) != 0) return false;
  char byte;
  ssize_t got;
  do {
    got = recv(fd.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got > 0) return true;
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return (fd.revents & POLLHUP) == 0;
  return false;
}

// A host as a URL gives it, "[...]" for an IPv6 address, without its brackets.
AnsiString ResolvableHost(const AnsiString& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

// ---- TScSecureConnectionParameters --------------------------------------------------------------

TScSecureConnectionParameters::TScSecureConnectionParameters()
    : proxy_options_(std::make_unique<TProxyOptions>()), ssl_options_(std::make_unique<TScSSLClientOptions>(nullptr)) {}

TScSecureConnectionParameters::~TScSecureConnectionParameters() = default;

void TScSecureConnectionParameters::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TScSecureConnectionParameters*>(dest);
  if (target == nullptr) {
    inherited::AssignTo(dest);
    return;
  }
  target->proxy_options_->Assign(proxy_options_.get());
  target->ssl_options_->Assign(ssl_options_.get());
  target->MinPoolSize = MinPoolSize;
  target->MaxPoolSize = MaxPoolSize;
  target->ConnectionLifetime = ConnectionLifetime;
  target->ConnectionGroupName = ConnectionGroupName;
  target->ProxyUserAgent = ProxyUserAgent;
  target->BindAddress = BindAddress;
  target->HostName = HostName;
  target->Port = Port;
  target->IPVersion = IPVersion;
  target->Timeout = Timeout;
  target->IsSecure = IsSecure;
  target->AsyncRead = AsyncRead;
}

bool TScSecureConnectionParameters::Equals(const TScSecureConnectionParameters* other) const {
  if (other == nullptr) return false;
  const TProxyOptions& a = *proxy_options_;
  const TProxyOptions& b = *other->proxy_options_;
  return MinPoolSize == other->MinPoolSize && MaxPoolSize == other->MaxPoolSize &&
         ConnectionLifetime == other->ConnectionLifetime &&
         AnsiSameText(ConnectionGroupName, other->ConnectionGroupName) &&
         AnsiSameText(BindAddress, other->BindAddress) && AnsiSameText(HostName, other->HostName) &&
         Port == other->Port && IPVersion == other->IPVersion && AsyncRead == other->AsyncRead &&
         AnsiSameText(a.Hostname, b.Hostname) && a.Port == b.Port && AnsiSameText(a.Username, b.Username) &&
         AnsiSameText(a.Password, b.Password) && a.SocksVersion == b.SocksVersion &&
         a.UseSystemSettings == b.UseSystemSettings && AnsiSameText(ProxyUserAgent, other->ProxyUserAgent) &&
         IsSecure == other->IsSecure;
}

// ---- TScSecureConnection: building --------------------------------------------------------------

TScSecureConnection::TScSecureConnection() = default;

TScSecureConnection::~TScSecureConnection() {
  try {
    Disconnect();
  } catch (...) {
    // Freeing goes on; the failure of the last disconnect is of no use to anyone.
  }
}

void TScSecureConnection::CheckNotCreated() const {
  if (vio_ != nullptr || ssl_client_ != nullptr) throw Exception(SAlreadyCreated);
}

void TScSecureConnection::BuildSSLClient(const TScSecureConnectionParameters& parameters) {
  if (ssl_client_ != nullptr) throw Exception(SAlreadyCreated);
  auto client = std::make_unique<TScSSLClient>(nullptr);
  client->SetHostName(ResolvableHost(parameters.HostName));
  client->SetPort(parameters.Port);
  client->SetIPVersion(parameters.IPVersion);
  client->SetEventsCallMode(ecDirectly);
  client->SetAsyncRead(parameters.AsyncRead);
  client->SetDisableCloseSocketOnShutdownAlert(disable_close_socket_on_shutdown_alert_);
  client->SetProxyOptions(parameters.ProxyOptions());
  client->AssignClientOptions(parameters.SSLOptions());
  ssl_client_ = std::move(client);
}

void TScSecureConnection::Initialize(const TScSecureConnectionParameters& parameters) {
  CheckNotCreated();
  closed_.store(false, std::memory_order_release);
  TLock guard(lock_);
  is_secure_ = parameters.IsSecure;
  if (is_secure_)
    BuildSSLClient(parameters);
  else
    vio_ = std::make_unique<TCRVioTcp>(&parameters.ProxyOptions(), parameters.ProxyUserAgent,
                                       ResolvableHost(parameters.HostName), parameters.Port, parameters.IPVersion);
  try {
    SetTimeout(parameters.Timeout);
    SetBindAddress(parameters.BindAddress);
  } catch (...) {
    // A connection that could not be built stays unbuilt.
    ssl_client_.reset();
    vio_.reset();
    throw;
  }
}

void TScSecureConnection::InitializeWithVio(const TScSecureConnectionParameters& parameters, TCRVio* vio) {
  if (vio == nullptr) throw Exception(SInvalidInputArgs);
  CheckNotCreated();
  TLock guard(lock_);
  is_secure_ = parameters.IsSecure;
  if (is_secure_) {
    BuildSSLClient(parameters);
    try {
      TScSSLClientUtils::SetVio(ssl_client_.get(), vio);
    } catch (...) {
      ssl_client_.reset();
      throw;
    }
  }
  vio_.reset(vio);
  SetTimeout(parameters.Timeout);
}

void TScSecureConnection::Connect(TScCancellationToken* token) {
  connect_tick_ = GetTickCount32();
  if (ssl_client_ != nullptr) {
    ssl_client_->Connect(token);
    closed_.store(false, std::memory_order_release);
    valid_.store(true, std::memory_order_release);
    return;
  }
  if (vio_ == nullptr) throw Exception(SInvalidInputArgs);
  const TScCancellationCallback onCancel = MethodOf<&TCRVio::Close>(vio_.get());
  if (token != nullptr) token->Register(onCancel);
  try {
    vio_->Connect();
  } catch (...) {
    if (token != nullptr) token->Unregister(onCancel);
    throw;
  }
  if (token != nullptr) token->Unregister(onCancel);
  closed_.store(false, std::memory_order_release);
  valid_.store(true, std::memory_order_release);
}

// ---- closing and the pool -----------------------------------------------------------------------

bool TScSecureConnection::BeginClosing() {
  TLock guard(lock_);
  if (closed_.load(std::memory_order_acquire)) return false;
  closed_.store(true, std::memory_order_release);
  valid_.store(false, std::memory_order_release);
  return true;
}

void TScSecureConnection::CloseTransport() {
  if (ssl_client_ != nullptr)
    ssl_client_->Disconnect();
  else if (vio_ != nullptr)
    vio_->Close();
}

void TScSecureConnection::Disconnect() {
  if (!BeginClosing()) return;
  if (TScConnectionPool* pool = pool_) {
    // Every idle connection of the pool is checked before it is lent again; this one goes
    // back invalid, so the pool frees it.
    pool->Invalidate();
    pool->PutConnection(this);
    return;
  }
  CloseTransport();
}

void TScSecureConnection::Close() {
  if (!BeginClosing()) return;
  CloseTransport();
}

void TScSecureConnection::ReturnToPool() {
  if (TScConnectionPool* pool = pool_) pool->PutConnection(this);
}

bool TScSecureConnection::CheckIsValid() {
  bool valid;
  if (ssl_client_ != nullptr)
    valid = !closed_.load(std::memory_order_acquire) && ssl_client_->GetConnected();
  else
    valid = !closed_.load(std::memory_order_acquire) && vio_ != nullptr && vio_->GetConnected();
  if (valid && ssl_client_ == nullptr)
    if (auto* socket = dynamic_cast<TCRVioSocket*>(vio_.get())) {
      // Held open against a close on another thread while it is probed.
      TCRVioSocket::THandleUse use(*socket);
      valid = SocketStillOpen(use.Handle());
    }
  valid_.store(valid, std::memory_order_release);
  return valid;
}

// ---- properties -----------------------------------------------------------------------------------

bool TScSecureConnection::GetIsSecure() const {
  // The client raises for a closed connection; a closed one is not secure.
  return is_secure_ && ssl_client_ != nullptr && ssl_client_->GetConnected() && ssl_client_->GetIsSecure();
}

void TScSecureConnection::SetIsSecure(bool value) {
  if (is_secure_ && ssl_client_ != nullptr) ssl_client_->SetIsSecure(value);
}

void TScSecureConnection::SetSessionInfo(const TScSSLSessionInfo* session) {
  if (session == nullptr) throw EScError(seInvalidInputArgs);
  if (ssl_client_ == nullptr) throw EScError(seConnectionNotSecure);
  ssl_client_->SetSessionInfo(session);
}

TScSSLSessionInfo* TScSecureConnection::GetSessionInfo() const {
  return ssl_client_ != nullptr ? ssl_client_->GetSessionInfo() : nullptr;
}

void TScSecureConnection::AssignSessionInfo(const TScSecureConnection* other) {
  if (other == nullptr) throw EScError(seInvalidInputArgs);
  if (ssl_client_ == nullptr) throw EScError(seConnectionNotSecure);
  if (other->ssl_client_ == nullptr) throw EScError(seSourceConnectionNotSecure);
  const TScSSLSessionInfo* session = other->ssl_client_->GetSessionInfo();
  if (session == nullptr) return;
  bool resumable;
  if (session->Protocol == spTls13)
    resumable = session->Tickets().Count() > 0;
  else
    resumable = other->ssl_client_->ClientHelloExtensions().Find<TTLSSessionTicketExtension>() != nullptr ||
                !session->SessionID.empty();
  if (resumable) ssl_client_->SetSessionInfo(session);
}

void TScSecureConnection::Renegotiate() {
  if (ssl_client_ != nullptr) ssl_client_->Renegotiate();
}

void TScSecureConnection::SetTimeout(int32_t seconds) {
  if (ssl_client_ != nullptr)
    ssl_client_->SetTimeout(seconds);
  else if (vio_ != nullptr)
    vio_->SetTimeout(seconds);
}

void TScSecureConnection::SetBindAddress(const AnsiString& value) {
  if (value.empty()) return;
  if (ssl_client_ != nullptr) {
    ssl_client_->SetBindAddress(value);
    return;
  }
  if (auto* tcp = dynamic_cast<TCRVioTcp*>(vio_.get())) {
    tcp->SetBindAddress(value);
    tcp->Bind();
  }
}

bool TScSecureConnection::GetSystemProxyFound() const {
  if (ssl_client_ != nullptr) return ssl_client_->ProxyOptions().UsingSystemProxy;
  if (auto* tcp = dynamic_cast<TCRVioTcp*>(vio_.get())) return tcp->ProxyOptions().UsingSystemProxy;
  return false;
}

void TScSecureConnection::SetSocketOption(int32_t level, int32_t option, int32_t value) {
  if (ssl_client_ != nullptr) {
    ssl_client_->SetSocketOption(level, option, value);
    return;
  }
  if (auto* tcp = dynamic_cast<TCRVioTcp*>(vio_.get())) tcp->SetSocketOption(level, option, value);
}

AnsiString TScSecureConnection::GetLocalIP() const {
  if (ssl_client_ != nullptr) return ssl_client_->GetLocalIP();
  if (auto* tcp = dynamic_cast<TCRVioTcp*>(vio_.get())) return tcp->GetLocalIP();
  return AnsiString();
}

int32_t TScSecureConnection::GetLocalPort() const {
  if (ssl_client_ != nullptr) return ssl_client_->GetLocalPort();
  if (auto* tcp = dynamic_cast<TCRVioTcp*>(vio_.get())) return tcp->GetLocalPort();
  return 0;
}

AnsiString TScSecureConnection::GetRemoteIP() const {
  if (ssl_client_ != nullptr) return ssl_client_->GetRemoteIP();
  if (auto* tcp = dynamic_cast<TCRVioTcp*>(vio_.get())) return tcp->GetRemoteIP();
  return AnsiString();
}

int32_t TScSecureConnection::GetRemotePort() const {
  if (ssl_client_ != nullptr) return ssl_client_->GetRemotePort();
  if (auto* tcp = dynamic_cast<TCRVioTcp*>(vio_.get())) return tcp->GetRemotePort();
  return 0;
}

TNotifyEvent TScSecureConnection::GetAfterDisconnect() const {
  if (ssl_client_ != nullptr) return ssl_client_->AfterDisconnect;
  return vio_ != nullptr ? vio_->GetOnClose() : TNotifyEvent();
}

void TScSecureConnection::SetAfterDisconnect(const TNotifyEvent& value) {
  if (ssl_client_ != nullptr) {
    ssl_client_->AfterDisconnect = value;
    return;
  }
  if (vio_ != nullptr) vio_->SetOnClose(value);
}

void TScSecureConnection::SetOnAsyncReceive(const TNotifyEvent& value) {
  if (value.Code() == on_async_receive_.Code()) return;
  on_async_receive_ = value;
  if (ssl_client_ != nullptr) {
    ssl_client_->SetOnAsyncReceive(on_async_receive_);
    return;
  }
  if (vio_ == nullptr) return;
  vio_->SetOnAsyncReceive(on_async_receive_);
  vio_->SetAsyncReceive(on_async_receive_.Assigned());
}

void TScSecureConnection::SetDisableCloseSocketOnShutdownAlert(bool value) {
  if (value == disable_close_socket_on_shutdown_alert_) return;
  disable_close_socket_on_shutdown_alert_ = value;
  if (ssl_client_ != nullptr) ssl_client_->SetDisableCloseSocketOnShutdownAlert(value);
}

// ---- the handler's transport ------------------------------------------------------------------------

bool TScSecureConnection::GetConnected() {
  return !closed_.load(std::memory_order_acquire) && (ssl_client_ != nullptr || vio_ != nullptr);
}

void TScSecureConnection::RaiseLastError() {
  if (ssl_client_ != nullptr) {
    if (std::unique_ptr<Exception> failure = ssl_client_->GetLastException()) RaiseException(failure.get());
    throw SocketException(SConnectionForciblyClosed);
  }
  if (vio_ != nullptr && !vio_->LastErrorText().empty())
    throw SocketException(vio_->LastErrorText(), vio_->LastErrorCode());
  throw SocketException(SConnectionForciblyClosed);
}

bool TScSecureConnection::WaitForData(int32_t timeout) {
  if (TCRWebHandler::WaitForData(timeout)) return true;
  if (ssl_client_ != nullptr) return ssl_client_->WaitForData(timeout);
  return vio_ != nullptr && vio_->GetConnected() && vio_->WaitForData(timeout);
}

int32_t TScSecureConnection::InternalWrite(const uint8_t* buffer, int32_t offset, int32_t count) {
  if (ssl_client_ != nullptr) return ssl_client_->Write(buffer + offset, count);
  if (vio_ == nullptr) RaiseLastError();
  const int32_t written = vio_->Write(buffer, offset, count);
  if (vio_->LastErrorCode() != 0) throw SocketException(vio_->LastErrorText(), vio_->LastErrorCode());
  return written;
}

int32_t TScSecureConnection::InternalReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) {
  if (ssl_client_ != nullptr) return ssl_client_->ReadNoWait(buffer + offset, count);
  if (vio_ == nullptr) return 0;
  return vio_->ReadNoWait(buffer, offset, count);
}

// ---- TScSecureConnectionStream ----------------------------------------------------------------------

TScSecureConnectionStream::TScSecureConnectionStream(TScSecureConnection* connection) : connection_(connection) {
  KESTRO_ASSERT(connection != nullptr, "ScSecureConnection");
}

namespace {
int32_t StreamCount(int64_t count) {
  if (count < 0) return 0;
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}
}  // namespace

int64_t TScSecureConnectionStream::Read(void* buffer, int64_t count) {
  return connection_->ReadNoWait(static_cast<uint8_t*>(buffer), 0, StreamCount(count));
}

int64_t TScSecureConnectionStream::Write(const void* buffer, int64_t count) {
  // Writes go in pieces of at most 2 GiB - 1, so that no length is cut.
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int32_t piece = StreamCount(count - done);
    connection_->Write(bytes + done, 0, piece);
    done += piece;
  }
  return count;
}

int64_t TScSecureConnectionStream::Seek(int64_t /*offset*/, TSeekOrigin /*origin*/) { return 0; }

int64_t TScSecureConnectionStream::GetSize() { return 0; }

}  // namespace kestro
