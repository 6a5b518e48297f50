#include "net/ScVioTcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Format.h"

namespace kestro {

namespace {

// A connect in progress looks at its abort flag this often.
constexpr int kAbortPollMs = 50;

std::atomic<bool> g_finalized{false};
// Marks the unit finalized at unload, after which failed reads and writes no longer record
// error texts.
struct TUnitLifetime {
  ~TUnitLifetime() { g_finalized.store(true); }
} g_unit_lifetime;

AnsiString OsText(const char* format, int32_t code) {
  return Format(format, {SocketErrorMessage(code), code, code});
}

// A blocking connect that gives up when aborted is set; 0 or the OS error.
int ConnectAbortable(int fd, const sockaddr* addr, socklen_t length, const std::atomic<bool>& aborted) {
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int error = 0;
  if (connect(fd, addr, length) != 0) {
    error = errno;
    if (error == EINPROGRESS || error == EINTR) {
      error = 0;
      for (;;) {
        if (aborted.load(std::memory_order_acquire)) {
          error = ECONNABORTED;
          break;
        }
        pollfd p{fd, POLLOUT, 0};
        int rc = poll(&p, 1, kAbortPollMs);
        if (rc < 0 && errno != EINTR) {
          error = errno;
          break;
        }
        if (rc > 0) {
          socklen_t len = sizeof error;
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
          break;
        }
      }
    }
  }
  fcntl(fd, F_SETFL, flags);
  return error;
}

}  // namespace

AnsiString GetLocalHostName() {
  utsname name{};
  if (uname(&name) != 0) return AnsiString();
  return AnsiString(name.nodename);
}

// ---------------------------------------------------------------------------
// TConnector

TConnector::TConnector(const AnsiString& hostName, int32_t port, TCRVioTcp* vio, int64_t socket)
    : TThread(false, TAsyncThread::ThreadStackSize),
      vio_(vio),
      host_name_(hostName),
      port_(port),
      ip_version_(vio->IPVersion()),
      connect_mode_(vio->ConnectMode()),
      initial_socket_(socket) {}

TConnector::~TConnector() {
  if (Started() && !FreeOnTerminate()) WaitFor();
  if (initial_socket_ != -1) CloseSocketHandle(initial_socket_);  // never started
}

void TConnector::Execute() {
  int64_t socket = initial_socket_;
  initial_socket_ = -1;
  TCRVioTcp::TSockAddr addr;
  AnsiString errorText;
  int32_t errorCode = 0;
  try {
    TCRVioTcp::OpenSocket(host_name_, port_, ip_version_, connect_mode_, aborted_, socket, addr, errorText,
                          errorCode);
  } catch (const std::exception& e) {
    errorText = e.what();
  }
  TLock guard(lock_);
  if (vio_ != nullptr) {
    {
      TLock socketGuard(vio_->socket_lock_);
      vio_->handle_.store(socket, std::memory_order_release);
      vio_->remote_addr_ = std::move(addr);
      vio_->SetLastError(errorText, errorCode);
    }
    vio_->connect_event_.SetEvent();
    vio_ = nullptr;
  } else {
    CloseSocketHandle(socket);
  }
}

// ---------------------------------------------------------------------------
// TCRVioTcp

TCRVioTcp::TCRVioTcp() { InitFields(); }

TCRVioTcp::TCRVioTcp(const TProxyOptions* proxyOptions, const AnsiString& userAgent, const AnsiString& host,
                     int32_t port, TIPVersion ipVersion)
    : TCRVioSocket(host, port, ipVersion), user_agent_(userAgent) {
  InitFields();
  if (proxyOptions != nullptr) proxy_options_.Assign(proxyOptions);
}

TCRVioTcp::~TCRVioTcp() {
  ReleaseConnector();
  CloseForDestroy();
}

void TCRVioTcp::InitFields() {
  connect_mode_ = cmConnect;
  socks_version_ = svNoSocks;
}

TConnector* TCRVioTcp::Connector() {
  std::lock_guard<std::mutex> guard(connector_mutex_);
  return connector_;
}

void TCRVioTcp::RetrySleep(uint32_t ms) { Sleep(ms); }

bool TCRVioTcp::DataAvailable() {
  if (GetSocketHandle() == -1) throw SocketException(SSocketNotConnected);
  return WaitForData(0);
}

void TCRVioTcp::CloseSocket() {
  TCRVioSocket::CloseSocket();
  SetLocalSockAddr(nullptr);
  SetRemoteSockAddr(nullptr);
}

bool TCRVioTcp::WaitForConnector(TConnector*, int32_t timeout, AnsiString& errorText) {
  errorText.clear();
  return connect_event_.WaitFor(static_cast<uint32_t>(timeout)) == wrSignaled;
}

void TCRVioTcp::ReleaseConnector() {
  TConnector* finished = nullptr;
  {
    std::lock_guard<std::mutex> guard(connector_mutex_);
    TConnector* connector = connector_;
    connector_ = nullptr;
    if (connector != nullptr) {
      bool abandoned = false;
      {
        TLock lock(connector->lock_);
        if (connector->vio_ != nullptr) {
          // Still connecting: it ends by itself, closing its own socket, and frees itself.
          connector->vio_ = nullptr;
          connector->aborted_.store(true, std::memory_order_release);
          connector->SetFreeOnTerminate(true);
          SetLastErrorText("Socket was aborted");
          abandoned = true;
        }
      }
      if (!abandoned) finished = connector;
    }
    connect_event_.SetEvent();
  }
  delete finished;
}

void TCRVioTcp::SetLocalSockAddr(TSockAddr addr) {
  TLock guard(socket_lock_);
  local_addr_ = std::move(addr);
}

void TCRVioTcp::SetRemoteSockAddr(TSockAddr addr) {
  TLock guard(socket_lock_);
  remote_addr_ = std::move(addr);
}

socklen_t TCRVioTcp::GetSockAddrSize(const sockaddr_storage* addr) {
  return addr != nullptr && addr->ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

AnsiString TCRVioTcp::SockAddrToIP(const sockaddr_storage* addr) {
  if (addr->ss_family == AF_INET6)
    return IPv6ToStr(reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr.s6_addr);
  if (addr->ss_family == AF_INET)
    return IPv4ToStr(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr);
  throw SocketException(SUnknownSocketError);
}

int32_t TCRVioTcp::SockAddrToPort(const sockaddr_storage* addr) {
  if (addr->ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(addr)->sin6_port);
  if (addr->ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(addr)->sin_port);
  throw SocketException(SUnknownSocketError);
}

bool TCRVioTcp::OpenSocket(const AnsiString& host, int32_t port, TIPVersion ipVersion, TCRConnectMode mode,
                           const std::atomic<bool>& aborted, int64_t& socket, TSockAddr& sockAddr,
                           AnsiString& errorText, int32_t& errorCode) {
  if (port < 0 || port > 65535) {
    // Cut to 16 bits it would reach another port.
    errorCode = EINVAL;
    errorText = Format("Invalid port number: %d", {port});
    return false;
  }
  TAddressRecordPtr record = ResolveHost(host, ipVersion);
  if (!record) {
    errorCode = GetSocketError();
    errorText = Format(SUnknownHostFmt, {host, errorCode, errorCode});
    return false;
  }
  bool ok = false;
  if (!aborted.load(std::memory_order_acquire)) {
    if (socket == -1) {
      socket = CreateTCPSocket(record->Family, SOCK_STREAM, IPPROTO_TCP);
      if (socket == -1) {
        errorCode = GetSocketError();
        errorText = OsText("Cannot create TCP/IP socket:\r\n%s.\r\nSocket Error Code: %d($%X)", errorCode);
        return false;
      }
      SetKeepAlive(socket, true);
    }
    if (!aborted.load(std::memory_order_acquire)) {
      uint16_t netPort = htons(static_cast<uint16_t>(port));
      if (record->Family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&record->Address)->sin6_port = netPort;
      else
        reinterpret_cast<sockaddr_in*>(&record->Address)->sin_port = netPort;
      const auto* addr = reinterpret_cast<const sockaddr*>(&record->Address);
      int fd = static_cast<int>(socket);
      if (mode == cmBind) {
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, addr, record->AddressLength) != 0) {
          errorCode = GetSocketError();
          errorText = Format("Cannot bind to address '%s':\r\n%s.\r\nSocket Error Code: %d($%X)",
                             {host, SocketErrorMessage(errorCode), errorCode, errorCode});
        } else {
          ok = true;
        }
      } else {
        int error = ConnectAbortable(fd, addr, record->AddressLength, aborted);
        if (error != 0) {
          errorCode = error;
          errorText = Format("Cannot connect to server on host '%s':\r\n%s.\r\nSocket Error Code: %d($%X)",
                             {host, SocketErrorMessage(error), error, error});
        } else {
          ok = true;
        }
      }
    }
  } else if (socket == -1) {
    errorText = "Socket was aborted";
  }
  if (!ok || aborted.load(std::memory_order_acquire)) {
    CloseSocketHandle(socket);
    socket = -1;
    return false;
  }
  sockAddr = std::make_unique<sockaddr_storage>();
  std::memcpy(sockAddr.get(), &record->Address, record->AddressLength);
  return true;
}

void TCRVioTcp::ApplyOptions() {
  if (connect_mode_ == cmConnect) {
    THandleUse use(*this);
    if (use) SetNoDelay(use.Handle());
  }
  auto reapply = [this](int32_t& field, auto setter) {
    int32_t value = field;
    field = -1;
    try {
      (this->*setter)(value);
    } catch (...) {
      field = value;
      throw;
    }
    field = value;
  };
  if (send_timeout_ != 0) reapply(send_timeout_, &TCRVioTcp::SetSendTimeout);
  reapply(receive_timeout_, &TCRVioTcp::SetReceiveTimeout);
  if (send_buffer_size_ != DefaultBufferSize) reapply(send_buffer_size_, &TCRVioTcp::SetSendBufferSize);
  if (receive_buffer_size_ != DefaultBufferSize) reapply(receive_buffer_size_, &TCRVioTcp::SetReceiveBufferSize);
}

bool TCRVioTcp::TryConnect() {
  bool result = TCRVio::TryConnect();
  ReleaseConnector();
  SetLocalSockAddr(nullptr);
  SetRemoteSockAddr(nullptr);
  closing_.store(false, std::memory_order_release);
  ClearLastError();
  if (host_.empty()) host_ = "localhost";
  if (proxy_options_.SocksVersion == svNoSocks && proxy_options_.NoHttpProxy) proxy_options_.Hostname.clear();

  AnsiString targetHost;
  int32_t targetPort;
  if (connect_mode_ == cmBind) {
    targetHost = bind_address_;
    targetPort = bind_port_;
  } else {
    bool found = false;
    if (proxy_options_.UseSystemSettings) found = proxy_options_.GetSystemProxy(targetHost, targetPort);
    if (!found) {
      if (!proxy_options_.Hostname.empty()) {
        targetHost = proxy_options_.Hostname;
        targetPort = proxy_options_.Port;
      } else {
        targetHost = host_;
        targetPort = port_;
      }
    }
  }

  if (connection_timeout_ < 1) {
    // A socket bound before connecting is taken out while it connects: OpenSocket closes it
    // when the connect fails, so the handle must not keep its number.
    int64_t socket;
    {
      TLock socketGuard(socket_lock_);
      socket = DetachHandle();
    }
    TSockAddr addr;
    AnsiString errorText;
    int32_t errorCode = 0;
    result = OpenSocket(targetHost, targetPort, ip_version_, connect_mode_, closing_, socket, addr, errorText,
                        errorCode);
    SetLastError(errorText, errorCode);
    if (result) {
      TLock guard(socket_lock_);
      if (closing_.load(std::memory_order_acquire)) {
        // Closed from another thread just as the connect succeeded.
        CloseSocketHandle(socket);
        result = false;
      } else {
        handle_.store(socket, std::memory_order_release);
        remote_addr_ = std::move(addr);
      }
    }
  } else {
    connect_event_.ResetEvent();
    {
      // A socket bound before connecting goes to the connector, which connects it (or
      // closes it when it is abandoned) and hands it back.
      int64_t bound;
      {
        TLock socketGuard(socket_lock_);
        bound = DetachHandle();
      }
      std::lock_guard<std::mutex> guard(connector_mutex_);
      connector_ = NewThread<TConnector>(targetHost, targetPort, this, bound);
    }
    int32_t timeout = connection_timeout_ < 2147484 ? connection_timeout_ * 1000 : 2147483647;
    AnsiString waitText;
    bool signalled = WaitForConnector(Connector(), timeout, waitText);
    {
      std::lock_guard<std::mutex> guard(connector_mutex_);
      TConnector* connector = connector_;
      if (connector == nullptr) {
        // Released by another thread meanwhile.
        signalled = false;
      } else if (!signalled) {
        TLock lock(connector->lock_);
        if (connector->vio_ == nullptr) {
          signalled = true;  // handed over just now
        } else {
          connector->vio_ = nullptr;
          connector->aborted_.store(true, std::memory_order_release);
          connector->SetFreeOnTerminate(true);
          connector_ = nullptr;
        }
      }
    }
    if (signalled) {
      result = LastErrorText().empty() && GetSocketHandle() != -1;
    } else {
      closing_.store(true, std::memory_order_release);
      if (!waitText.empty())
        SetLastErrorText(waitText);
      else if (LastErrorText().empty())
        SetLastErrorText(Format("Cannot connect to server on host '%s': Connection timed out", {targetHost}));
      result = false;
    }
  }

  if (result) {
    try {
      ApplyOptions();
    } catch (...) {
      CloseSocket();
      throw;
    }
  }
  if (!result) CloseSocket();
  return result;
}

void TCRVioTcp::Connect() {
  connect_mode_ = cmConnect;
  if (!TryConnect()) {
    if (LastErrorText().empty()) throw SocketException(SUnknownSocketError, 0);
    RaiseLastError();
  }
  if (!proxy_options_.Hostname.empty() || proxy_options_.UsingSystemProxy) {
    try {
      switch (proxy_options_.SocksVersion) {
        case svNoSocks:
          NegotiateHttpConnect();
          break;
        case svSocks4:
          NegotiateSocks4();
          break;
        case svSocks5:
          NegotiateSocks5();
          break;
      }
    } catch (...) {
      CloseSocket();
      throw;
    }
  }
}

void TCRVioTcp::Close() {
  ReleaseConnector();
  TCRVioSocket::Close();
}

namespace {
constexpr char SReadTimeoutFmt[] =
    "Timeout on data reading from the connection: nothing came within %d second(s).\r\nSocket Error Code: %d($%X)";
constexpr char SWriteTimeoutFmt[] =
    "Timeout on data writing to the connection: the peer took nothing within %d second(s).\r\nSocket Error Code: "
    "%d($%X)";
}  // namespace

// Receives and sends never block in the system call: the socket is waited for with poll
// up to what is left of the step's time, then the call is made without waiting. So a step
// ends at its time-out however many partial transfers or interrupted waits it meets.
int32_t TCRVioTcp::ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) {
  THandleUse use(*this);
  if (!use) throw SocketException(SSocketNotConnected);
  ClearLastError();
  const TStepDeadline deadline(receive_timeout_);
  ssize_t n = -1;
  int error = 0;
  for (;;) {
    n = SocketReceive(use.Descriptor(), buffer + offset, static_cast<size_t>(count < 0 ? 0 : count), MSG_DONTWAIT);
    if (n >= 0) break;
    error = GetSocketError();
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) break;
    const int32_t left = deadline.RemainingMs();
    int32_t waitError = 0;
    if (left == 0) {
      error = ETIMEDOUT;
      break;
    }
    WaitForReadable(use.Handle(), left, waitError);
    if (use.Detached()) return 0;  // closed meanwhile: as at the peer's close
    if (waitError != 0) {
      error = waitError;
      break;
    }
  }
  if (n < 0) {
    if (!g_finalized.load()) {
      if (error == ETIMEDOUT)
        SetLastError(Format(SReadTimeoutFmt, {receive_timeout_, error, error}), error);
      else
        SetLastError(
            OsText("Error on data reading from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)", error), error);
    }
    return 0;
  }
  return static_cast<int32_t>(n);
}

int32_t TCRVioTcp::SendWithin(const uint8_t* buffer, int32_t count, bool all) {
  THandleUse use(*this);
  if (!use) throw SocketException(SSocketNotConnected);
  ClearLastError();
  const TStepDeadline deadline(send_timeout_);
  int32_t sent = 0;
  int error = 0;
  while (sent < count || count <= 0) {
    const ssize_t n = SocketSend(use.Descriptor(), buffer + sent, static_cast<size_t>(count - sent < 0 ? 0 : count - sent),
                                 MSG_DONTWAIT);
    if (n >= 0) {
      sent += static_cast<int32_t>(n);
      if (!all || count <= 0) break;
      continue;
    }
    error = GetSocketError();
    if (error == EINTR) continue;
    if (error != EAGAIN && error != EWOULDBLOCK) break;
    const int32_t left = deadline.RemainingMs();
    if (left == 0) {
      error = ETIMEDOUT;
      break;
    }
    int32_t waitError = 0;
    WaitForWritable(use.Handle(), left, waitError);
    if (use.Detached()) {
      error = EPIPE;
      break;
    }
    if (waitError != 0) {
      error = waitError;
      break;
    }
  }
  if (error != 0 && !g_finalized.load()) {
    if (error == ETIMEDOUT)
      SetLastError(Format(SWriteTimeoutFmt, {send_timeout_, error, error}), error);
    else
      SetLastError(OsText("Error on data writing to the connection:\r\n%s.\r\nSocket Error Code: %d($%X)", error),
                   error);
  }
  return sent;
}

int32_t TCRVioTcp::WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) {
  return SendWithin(buffer + offset, count, false);
}

int32_t TCRVioTcp::Write(const uint8_t* buffer, int32_t offset, int32_t count) {
  if (GetSocketHandle() == -1) {
    SetLastError("Error on data writing to the connection: Invalid socket", 0);
    return 0;
  }
  // The whole write is one step: its time-out runs from here, not per partial send.
  try {
    return SendWithin(buffer + offset, count, true);
  } catch (const SocketException&) {
    // Closed by another thread just now.
    SetLastError("Error on data writing to the connection: Invalid socket", 0);
    return 0;
  }
}

bool TCRVioTcp::TryBind() {
  if (GetSocketHandle() != -1) throw SocketException("Socket error", 0);
  if (bind_address_.empty()) bind_address_ = ip_version_ == ivIPv4 ? "0.0.0.0" : "::";
  connect_mode_ = cmBind;
  try {
    bool result = TryConnect();
    connect_mode_ = cmConnect;
    return result;
  } catch (...) {
    connect_mode_ = cmConnect;
    throw;
  }
}

void TCRVioTcp::Bind() {
  if (!TryBind()) {
    if (LastErrorText().empty()) throw SocketException(SUnknownSocketError, 0);
    RaiseLastError();
  }
}

void TCRVioTcp::Listen(int32_t backlog) {
  if (GetSocketHandle() == -1) throw SocketException(SSocketNotConnected);
  try {
    // The use ends before the handler closes the socket.
    THandleUse use(*this);
    if (!use) throw SocketException(SSocketNotConnected);
    linger l{1, 5};
    setsockopt(use.Descriptor(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    if (listen(use.Descriptor(), backlog) != 0) {
      const int error = GetSocketError();
      SetLastError(OsText("Error on listening for incoming connection:\r\n%s.\r\nSocket Error Code: %d($%X)", error),
                   error);
      RaiseLastError();
    }
  } catch (...) {
    CloseSocket();
    throw;
  }
}

void TCRVioTcp::Accept(int64_t& handle, TSockAddr& sockAddr) {
  auto addr = std::make_unique<sockaddr_storage>();
  socklen_t length = sizeof(sockaddr_storage);
  int accepted;
  int error = 0;
  {
    THandleUse use(*this);
    if (!use) throw SocketException(SSocketNotConnected);
    do {
      accepted = accept4(use.Descriptor(), reinterpret_cast<sockaddr*>(addr.get()), &length, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    if (accepted < 0) error = GetSocketError();
  }
  if (accepted < 0) {
    SetLastError(
        OsText("Error on accepting of incoming connection attempt:\r\n%s.\r\nSocket Error Code: %d($%X)", error),
        error);
    RaiseLastError();
  }
  handle = accepted;
  sockAddr = std::move(addr);
}

std::unique_ptr<TCRVioTcp> TCRVioTcp::CreateAcceptedVio(int64_t handle, TSockAddr sockAddr) {
  auto vio = std::make_unique<TCRVioTcp>();
  vio->handle_.store(handle, std::memory_order_release);
  vio->ip_version_ = ip_version_;
  vio->SetLocalSockAddr(nullptr);
  vio->SetRemoteSockAddr(std::move(sockAddr));
  SetNoDelay(handle);
  vio->SetSocketOption(SOL_SOCKET, SO_KEEPALIVE, GetSocketOption(SOL_SOCKET, SO_KEEPALIVE));
  return vio;
}

void TCRVioTcp::ShutdownSocket(int32_t how) {
  THandleUse use(*this);
  ShutdownSocketHandle(use.Handle(), how);
}

int32_t TCRVioTcp::GetSocketOption(int32_t level, int32_t option) {
  int value = 0;
  int error = 0;
  {
    THandleUse use(*this);
    if (!use) throw SocketException(SSocketNotConnected);
    socklen_t length = sizeof value;
    if (getsockopt(use.Descriptor(), level, option, &value, &length) != 0) error = GetSocketError();
  }
  if (error != 0) {
    SetLastError(OsText("Error on retrieving socket options:\r\n%s.\r\nSocket Error Code: %d($%X)", error), error);
    RaiseLastError();
  }
  return value;
}

void TCRVioTcp::SetSocketOption(int32_t level, int32_t option, int32_t value) {
  THandleUse use(*this);
  if (!use) throw SocketException(SSocketNotConnected);
  setsockopt(use.Descriptor(), level, option, &value, sizeof value);
}

const sockaddr_storage* TCRVioTcp::GetLocalSockAddr() {
  TLock guard(socket_lock_);
  if (!local_addr_ && remote_addr_) {
    auto addr = std::make_unique<sockaddr_storage>();
    socklen_t length = GetSockAddrSize(remote_addr_.get());
    if (getsockname(static_cast<int>(GetSocketHandle()), reinterpret_cast<sockaddr*>(addr.get()), &length) != 0) {
      int32_t code = GetSocketError();
      throw SocketException(Format("Socket error.\r\nSocket Error Code = %d($%X)", {code, code}), code);
    }
    local_addr_ = std::move(addr);
  }
  if (!local_addr_) throw SocketException(SSocketNotConnected);
  return local_addr_.get();
}

const sockaddr_storage* TCRVioTcp::GetRemoteSockAddr() {
  TLock guard(socket_lock_);
  if (!remote_addr_) throw SocketException(SSocketNotConnected);
  return remote_addr_.get();
}

}  // namespace kestro
