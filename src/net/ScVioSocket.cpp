#include "net/ScVioSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <ctime>
#include <cerrno>
#include <cstring>

#include "platform/Format.h"

namespace kestro {

namespace {

std::atomic<THostLookup> g_host_lookup{nullptr};

// The run-time's integer conversion: optional sign, decimal digits or "$" and hex digits.
bool ParseInt(std::string_view text, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= text.size()) return false;
  int64_t result = 0;
  for (; i < text.size(); ++i) {
    int digit;
    char c = text[i];
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) digit = std::tolower(c) - 'a' + 10;
    else return false;
    result = result * base + digit;
    if (result > 0xFFFFFFFFLL) return false;
  }
  value = negative ? -result : result;
  return true;
}

}  // namespace

int32_t GetSocketError() { return errno; }

AnsiString SocketErrorMessage(int32_t code) {
  char buffer[256];
  // The GNU strerror_r answers the text (maybe not in buffer).
  return AnsiString(strerror_r(code, buffer, sizeof buffer));
}

int32_t StrToIPv4(std::string_view text) {
  uint8_t bytes[4];
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    size_t end = part < 3 ? text.find('.', start) : text.size();
    if (end == std::string_view::npos) return -1;
    int64_t value;
    if (!ParseInt(text.substr(start, end - start), value)) return -1;
    bytes[part] = static_cast<uint8_t>(value & 0xFF);
    start = end + 1;
  }
  int32_t result;
  std::memcpy(&result, bytes, 4);
  return result;
}

AnsiString IPv4ToStr(uint32_t address) {
  uint8_t b[4];
  std::memcpy(b, &address, 4);
  return Format("%d.%d.%d.%d", {int(b[0]), int(b[1]), int(b[2]), int(b[3])});
}

AnsiString IPv6ToStr(const uint8_t* address16) {
  AnsiString text;
  for (int i = 0; i < 8; ++i) {
    if (i > 0) text += ':';
    text += Format("%.4X", {unsigned(address16[2 * i]) << 8 | address16[2 * i + 1]});
  }
  return text;
}

bool IsIPv6Text(std::string_view text) {
  if (text.empty() || text.find(':') == std::string_view::npos) return false;
  for (char c : text)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '%' || c == '/')) return false;
  return true;
}

int DefaultHostLookup(const char* host, int family, sockaddr_storage* address) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &result);
  if (rc != 0 || result == nullptr) {
    int code = rc == EAI_SYSTEM ? errno : EHOSTUNREACH;
    if (result) freeaddrinfo(result);
    return code == 0 ? EHOSTUNREACH : code;
  }
  std::memset(address, 0, sizeof *address);
  std::memcpy(address, result->ai_addr, std::min<size_t>(result->ai_addrlen, sizeof *address));
  freeaddrinfo(result);
  return 0;
}

void SetHostLookup(THostLookup lookup) { g_host_lookup.store(lookup); }

namespace {

bool LookUp(std::string_view host, int family, sockaddr_storage& address) {
  THostLookup lookup = g_host_lookup.load();
  if (lookup == nullptr) lookup = DefaultHostLookup;
  AnsiString name(host);
  int rc = lookup(name.c_str(), family, &address);
  if (rc != 0) {
    errno = rc;
    return false;
  }
  if (address.ss_family != family) {
    errno = EAFNOSUPPORT;
    return false;
  }
  return true;
}

}  // namespace

TAddressRecordPtr ResolveAddress(std::string_view host, int family, int socketType, int protocol) {
  auto record = std::make_unique<TAddressRecord>();
  record->SocketType = socketType;
  record->Protocol = protocol;
  if (family != AF_INET) {
    AnsiString text(host);
    in6_addr parsed{};
    sockaddr_storage found{};
    bool ok = false;
    if (inet_pton(AF_INET6, text.c_str(), &parsed) == 1) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&found);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = parsed;
      ok = true;
    } else {
      ok = LookUp(host, AF_INET6, found);
    }
    if (ok) {
      record->Family = AF_INET6;
      record->AddressLength = sizeof(sockaddr_in6);
      std::memcpy(&record->Address, &found, sizeof(sockaddr_in6));
      reinterpret_cast<sockaddr_in6*>(&record->Address)->sin6_port = 0;
      return record;
    }
  }
  if (family != AF_INET6) {
    int32_t ip = StrToIPv4(host);
    sockaddr_storage found{};
    bool ok = true;
    if (ip == -1) {
      ok = LookUp(host, AF_INET, found);
      if (ok) ip = static_cast<int32_t>(reinterpret_cast<sockaddr_in*>(&found)->sin_addr.s_addr);
    }
    if (ok) {
      record->Family = AF_INET;
      record->AddressLength = sizeof(sockaddr_in);
      auto* in4 = reinterpret_cast<sockaddr_in*>(&record->Address);
      in4->sin_family = AF_INET;
      in4->sin_addr.s_addr = static_cast<in_addr_t>(ip);
      return record;
    }
  }
  return nullptr;
}

TAddressRecordPtr ResolveHost(std::string_view host, TIPVersion ipVersion) {
  int family = ipVersion == ivIPv4 ? AF_INET : ipVersion == ivIPv6 ? AF_INET6 : 0;
  return ResolveAddress(host, family, SOCK_STREAM, IPPROTO_TCP);
}

int32_t SocketGetOption(int fd, int level, int option, void* value, socklen_t* length) {
  return getsockopt(fd, level, option, value, length);
}
int32_t SocketSetOption(int fd, int level, int option, const void* value, socklen_t length) {
  return setsockopt(fd, level, option, value, length);
}
int32_t SocketShutdown(int fd, int how) { return shutdown(fd, how); }
ssize_t SocketReceive(int fd, void* buffer, size_t count, int flags) { return recv(fd, buffer, count, flags); }
ssize_t SocketSend(int fd, const void* buffer, size_t count, int flags) {
  return send(fd, buffer, count, flags | MSG_NOSIGNAL);
}

namespace {
void SetTimeoutOption(int64_t fd, int option, int32_t seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  setsockopt(static_cast<int>(fd), SOL_SOCKET, option, &tv, sizeof tv);
}
int32_t SetIntOption(int64_t fd, int level, int option, int value) {
  return setsockopt(static_cast<int>(fd), level, option, &value, sizeof value);
}
}  // namespace

void SetSendTimeoutOption(int64_t fd, int32_t seconds) {
  if (fd != -1 && seconds >= 1) SetTimeoutOption(fd, SO_SNDTIMEO, seconds);
}
void SetReceiveTimeoutOption(int64_t fd, int32_t seconds) {
  if (fd != -1) SetTimeoutOption(fd, SO_RCVTIMEO, seconds < 0 ? 0 : seconds);
}
void SetSendBufferOption(int64_t fd, int32_t size) {
  if (fd != -1 && size > 0) SetIntOption(fd, SOL_SOCKET, SO_SNDBUF, size);
}
void SetReceiveBufferOption(int64_t fd, int32_t size) {
  if (fd != -1) SetIntOption(fd, SOL_SOCKET, SO_RCVBUF, size);
}
int32_t SetNoDelay(int64_t fd) { return SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1); }
int32_t SetKeepAlive(int64_t fd, bool value) { return SetIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, value ? 1 : 0); }
int32_t SetBroadcast(int64_t fd, bool value) { return SetIntOption(fd, SOL_SOCKET, SO_BROADCAST, value ? 1 : 0); }

int64_t CreateTCPSocket(int family, int type, int protocol) {
  int fd = socket(family, type | SOCK_CLOEXEC, protocol);
  return fd < 0 ? -1 : fd;
}

void ShutdownSocketHandle(int64_t fd, int how) {
  if (fd != -1) shutdown(static_cast<int>(fd), how);
}
void CloseSocketHandle(int64_t fd) {
  if (fd != -1) close(static_cast<int>(fd));
}

namespace {
bool WaitForEvents(int64_t fd, short events, int32_t ms, int32_t& error) {
  pollfd p{};
  p.fd = static_cast<int>(fd);
  p.events = events;
  for (;;) {
    int rc = poll(&p, 1, ms < 0 ? -1 : ms);
    if (rc > 0) {
      error = 0;
      if (p.revents & POLLNVAL) {
        error = EBADF;
        return false;
      }
      return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
    if (rc == 0) {
      error = 0;
      return false;
    }
    if (errno != EINTR) {
      error = errno;
      return false;
    }
  }
}
}  // namespace

bool WaitForReadable(int64_t fd, int32_t ms, int32_t& error) { return WaitForEvents(fd, POLLIN, ms, error); }
bool WaitForWritable(int64_t fd, int32_t ms, int32_t& error) { return WaitForEvents(fd, POLLOUT, ms, error); }

namespace {
int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}
}  // namespace

TStepDeadline::TStepDeadline(int32_t seconds) : limited_(seconds > 0) {
  if (limited_) end_ms_ = MonotonicMs() + int64_t{seconds} * 1000;
}

int32_t TStepDeadline::RemainingMs() const {
  if (!limited_) return -1;
  const int64_t left = end_ms_ - MonotonicMs();
  return left <= 0 ? 0 : left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
}

// ---------------------------------------------------------------------------

TCRVioSocket::THandleUse::THandleUse(TCRVioSocket& socket) : socket_(socket) {
  std::lock_guard<std::mutex> guard(socket.use_lock_);
  handle_ = socket.handle_.load(std::memory_order_acquire);
  if (handle_ == -1) return;
  ++socket.users_;
  generation_ = socket.use_generation_.load(std::memory_order_relaxed);
}

TCRVioSocket::THandleUse::~THandleUse() {
  if (handle_ == -1) return;
  std::lock_guard<std::mutex> guard(socket_.use_lock_);
  if (generation_ == socket_.use_generation_.load(std::memory_order_relaxed)) {
    --socket_.users_;
  } else if (--socket_.draining_ == 0) {
    socket_.use_released_.notify_all();
  }
}

bool TCRVioSocket::THandleUse::Detached() const {
  return handle_ != -1 && generation_ != socket_.use_generation_.load(std::memory_order_acquire);
}

int64_t TCRVioSocket::DetachHandle() {
  std::unique_lock<std::mutex> lock(use_lock_);
  const int64_t fd = handle_.exchange(-1, std::memory_order_acq_rel);
  if (fd == -1) return -1;
  use_generation_.fetch_add(1, std::memory_order_release);
  if (users_ > 0) {
    draining_ += users_;
    users_ = 0;
    // Wakes a receive, wait, send or accept blocked on the descriptor.
    ShutdownSocketHandle(fd, SHUT_RDWR);
  }
  use_released_.wait(lock, [this] { return draining_ == 0; });
  return fd;
}

TCRVioSocket::TCRVioSocket() = default;

TCRVioSocket::TCRVioSocket(const AnsiString& host, int32_t port, TIPVersion ipVersion)
    : host_(host), port_(port), ip_version_(ipVersion) {}

TCRVioSocket::~TCRVioSocket() { CloseForDestroy(); }

void TCRVioSocket::SetTimeout(int32_t value) {
  TCRVio::SetTimeout(value);
  SetSendTimeout(value);
}

int32_t TCRVioSocket::GetConnectionTimeout() { return connection_timeout_; }
void TCRVioSocket::SetConnectionTimeout(int32_t value) { connection_timeout_ = value; }
int32_t TCRVioSocket::GetSendTimeout() { return send_timeout_; }
int32_t TCRVioSocket::GetReceiveTimeout() { return receive_timeout_; }

void TCRVioSocket::SetSendTimeout(int32_t value) {
  if (value == send_timeout_) return;
  send_timeout_ = value;
  THandleUse use(*this);
  SetSendTimeoutOption(use.Handle(), value);
}

void TCRVioSocket::SetReceiveTimeout(int32_t value) {
  if (value == receive_timeout_) return;
  receive_timeout_ = value;
  THandleUse use(*this);
  SetReceiveTimeoutOption(use.Handle(), value);
}

void TCRVioSocket::SetSendBufferSize(int32_t value) {
  if (value == send_buffer_size_) return;
  send_buffer_size_ = value;
  THandleUse use(*this);
  SetSendBufferOption(use.Handle(), value);
}

void TCRVioSocket::SetReceiveBufferSize(int32_t value) {
  if (value == receive_buffer_size_) return;
  receive_buffer_size_ = value;
  THandleUse use(*this);
  SetReceiveBufferOption(use.Handle(), value);
}

bool TCRVioSocket::GetConnected() { return GetSocketHandle() != -1; }

void TCRVioSocket::Shutdown() {
  THandleUse use(*this);
  ShutdownSocketHandle(use.Handle(), SHUT_WR);
}

void TCRVioSocket::CloseHandle() { CloseSocket(); }

void TCRVioSocket::CloseSocket() {
  TLock guard(socket_lock_);
  closing_.store(true, std::memory_order_release);
  CloseSocketHandle(DetachHandle());
}

bool TCRVioSocket::WaitForData(int32_t timeout) {
  int32_t error = 0;
  bool result;
  bool closedMeanwhile;
  {
    THandleUse use(*this);
    if (!use) throw SocketException(SSocketNotConnected);
    SetLastErrorText({});
    result = WaitForReadable(use.Handle(), timeout, error);
    closedMeanwhile = use.Detached();
  }
  SetLastErrorCode(error);
  // A close ends the wait (by shutting the socket down): no data.
  if (closedMeanwhile) return false;
  if (error != 0) {
    if (GetSocketHandle() == -1) return false;
    SetLastErrorText(Format("Error on data waiting from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)",
                            {SocketErrorMessage(error), error, error}));
    RaiseLastError();
  }
  return result;
}

void TCRVioSocket::RaiseActiveChange(const char* message) {
  SetLastError(message, 0);
  throw SocketException(message);
}

void TCRVioSocket::SetBindAddress(const AnsiString& value) {
  if (GetConnected()) RaiseActiveChange("Cannot change host for the active connection");
  bind_address_ = value;
}
void TCRVioSocket::SetBindPort(int32_t value) {
  if (GetConnected()) RaiseActiveChange("Cannot change port for the active connection");
  bind_port_ = value;
}
void TCRVioSocket::SetHost(const AnsiString& value) {
  if (GetConnected()) RaiseActiveChange("Cannot change host for the active connection");
  host_ = value;
}
void TCRVioSocket::SetPort(int32_t value) {
  if (GetConnected()) RaiseActiveChange("Cannot change port for the active connection");
  port_ = value;
}
void TCRVioSocket::SetIPVersion(TIPVersion value) {
  if (GetConnected()) RaiseActiveChange("Cannot change TCP/IP version for the active connection");
  ip_version_ = value;
}

}  // namespace kestro
