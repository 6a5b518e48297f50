// The BSD-socket routines of the socket transports and TCRVioSocket, the
// abstract socket transport.
//
// TCRVioSocket keeps the remote host, port and IP version, the local bind address, the
// time-outs and buffer sizes of a connection and its socket handle; it waits for data with
// poll() (any descriptor number). The TCP transport (ScVioTcp.h) derives from it and
// does the connecting.
//
// Threads. The socket lock guards the handle and its closing: CloseSocket may run on any
// thread (closing or aborting a connection) while a connect runs; it sets the closing flag
// that a connect in progress reads as an abort. Every system call on the descriptor (wait,
// receive, send, shutdown, options, accept) runs under a THandleUse, which keeps the
// descriptor open until the call has returned: CloseSocket takes the handle away first (no
// new call starts), shuts the socket down both ways when calls are still running (Linux
// wakes no call blocked on a descriptor that is merely closed, and the number may be reused
// by the next open at once), waits for them to return and only then closes the descriptor.
// A call woken so ends as at the peer's close (a receive brings nothing, a wait answers
// False). No use is held while anything else is called, so a close from any thread, also
// from a receive callback, never waits for itself.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "net/CRVioChannel.h"
#include "net/CRVioOptions.h"
#include "platform/Threads.h"
#include "platform/Types.h"

namespace kestro {

inline constexpr char SSocketNotConnected[] = "Socket not connected";
inline constexpr char SUnknownSocketError[] = "Unknown socket error";
// Host, code, code.
inline constexpr char SUnknownHostFmt[] = "Unknown host '%s'.\r\nSocket Error Code: %d($%X)";

// ---------------------------------------------------------------------------
// Socket routines. Failures are told by the result (-1, False) and errno, never by
// exceptions.

// The calling thread's last OS error number (errno).
int32_t GetSocketError();
// The system's message for an OS error number.
AnsiString SocketErrorMessage(int32_t code);

// Four dot-separated numbers (each a signed decimal integer, "$" for hexadecimal; the low
// 8 bits of each taken) as an IPv4 address in network byte order; -1 when the text is not
// of that form (so 255.255.255.255 counts as not converted).
int32_t StrToIPv4(std::string_view text);
// Dotted decimal text of the four bytes of an address in network byte order.
AnsiString IPv4ToStr(uint32_t address);
// Eight groups of four upper-case hex digits joined by ":", no zero groups shortened.
AnsiString IPv6ToStr(const uint8_t* address16);
// Not empty, at least one ":" and otherwise only letters, digits, "%" and "/".
bool IsIPv6Text(std::string_view text);

// A resolved address: the shape of the platform's addrinfo with one socket address.
struct TAddressRecord {
  int32_t Family = 0;      // AF_INET or AF_INET6
  int32_t SocketType = 0;  // SOCK_STREAM
  int32_t Protocol = 0;    // IPPROTO_TCP
  socklen_t AddressLength = 0;  // 16 for IPv4, 28 for IPv6
  sockaddr_storage Address{};
};
using TAddressRecordPtr = std::unique_ptr<TAddressRecord>;

// The name service: the first address of the family (AF_INET or AF_INET6) for a host name
// into address; 0 on success, else an OS error number that becomes errno. The default asks
// getaddrinfo; tests install their own so that no lookup leaves the machine.
using THostLookup = int (*)(const char* host, int family, sockaddr_storage* address);
void SetHostLookup(THostLookup lookup);  // none restores the default
int DefaultHostLookup(const char* host, int family, sockaddr_storage* address);

// Hints family AF_INET6: an IPv6 text, else the name service for IPv6. Family AF_INET:
// StrToIPv4, else the name service for IPv4. Family 0 (both): IPv6 first, then IPv4.
// Answers none on failure (errno set).
TAddressRecordPtr ResolveAddress(std::string_view host, int family, int socketType, int protocol);
// ResolveAddress for the IP version with stream sockets over TCP.
TAddressRecordPtr ResolveHost(std::string_view host, TIPVersion ipVersion);

int32_t SocketGetOption(int fd, int level, int option, void* value, socklen_t* length);
int32_t SocketSetOption(int fd, int level, int option, const void* value, socklen_t length);
int32_t SocketShutdown(int fd, int how);
// recv / send (send with MSG_NOSIGNAL: a closed peer never raises SIGPIPE).
ssize_t SocketReceive(int fd, void* buffer, size_t count, int flags);
ssize_t SocketSend(int fd, const void* buffer, size_t count, int flags);

// SO_SNDTIMEO for a valid descriptor and at least 1 second.
void SetSendTimeoutOption(int64_t fd, int32_t seconds);
// SO_RCVTIMEO for a valid descriptor (0 removes the time-out).
void SetReceiveTimeoutOption(int64_t fd, int32_t seconds);
// SO_SNDBUF for a valid descriptor and a size above 0.
void SetSendBufferOption(int64_t fd, int32_t size);
// SO_RCVBUF for a valid descriptor.
void SetReceiveBufferOption(int64_t fd, int32_t size);
// TCP_NODELAY on; the setsockopt result.
int32_t SetNoDelay(int64_t fd);
int32_t SetKeepAlive(int64_t fd, bool value);
int32_t SetBroadcast(int64_t fd, bool value);
// A socket with close-on-exec; -1 on failure.
int64_t CreateTCPSocket(int family, int type, int protocol);
void ShutdownSocketHandle(int64_t fd, int how);
void CloseSocketHandle(int64_t fd);
// Waits up to ms milliseconds (negative: no limit) for the descriptor to be readable.
// error is 0 on readiness or time-out, the OS error when the wait failed (EINTR is waited
// through).
bool WaitForReadable(int64_t fd, int32_t ms, int32_t& error);
// Waits up to ms milliseconds (negative: no limit) for room to send; the same answers as
// WaitForReadable.
bool WaitForWritable(int64_t fd, int32_t ms, int32_t& error);

// The end of a blocking step that may last a number of seconds (0 or less: no limit),
// measured from the moment it is made.
class TStepDeadline {
 public:
  explicit TStepDeadline(int32_t seconds);
  // The milliseconds left: -1 without a limit, 0 once the time is up.
  int32_t RemainingMs() const;
  bool Limited() const { return limited_; }

 private:
  bool limited_;
  int64_t end_ms_ = 0;
};

// ---------------------------------------------------------------------------

class TCRVioSocket : public TCRVio {
  KESTRO_CLASS(TCRVioSocket, TCRVio)
 public:
  static constexpr int32_t DefaultReceiveTimeout = 30;
  static constexpr int32_t DefaultBufferSize = 8192;

  // Holds the descriptor open for the system calls made within its scope (see Threads at
  // the top of this file); Handle() is -1 when there is no socket.
  class THandleUse {
   public:
    explicit THandleUse(TCRVioSocket& socket);
    ~THandleUse();
    THandleUse(const THandleUse&) = delete;
    THandleUse& operator=(const THandleUse&) = delete;

    int64_t Handle() const { return handle_; }
    int Descriptor() const { return static_cast<int>(handle_); }
    explicit operator bool() const { return handle_ != -1; }
    // The socket was closed (its handle taken away) since the use began.
    bool Detached() const;

   private:
    TCRVioSocket& socket_;
    uint64_t generation_ = 0;
    int64_t handle_;
  };

  TCRVioSocket();
  TCRVioSocket(const AnsiString& host, int32_t port, TIPVersion ipVersion);
  ~TCRVioSocket() override;

  // The receive, the send and the connection time-out at once: every blocking step of the
  // socket (connect, each receive, each send) is bounded by it.
  void SetTimeout(int32_t value) override;
  int32_t GetConnectionTimeout() override;
  void SetConnectionTimeout(int32_t value) override;
  int32_t GetSendTimeout() override;
  // Stored when it changes; applied to a live socket when at least 1.
  void SetSendTimeout(int32_t value) override;
  int32_t GetReceiveTimeout() override;
  // Stored when it changes and applied to a live socket (0 removes the time-out).
  void SetReceiveTimeout(int32_t value) override;

  // The handle is not -1.
  bool GetConnected() override;
  // shutdown of the sending side.
  void Shutdown() override;
  // CloseSocket.
  void CloseHandle() override;
  // "Socket not connected" without a socket. A failing wait raises SocketException "Error
  // on data waiting from the connection:..." while the socket is still there, else False;
  // a wait that a close ends answers False.
  bool WaitForData(int32_t timeout) override;

  // Under the socket lock: sets the closing flag, takes the handle away (DetachHandle) and
  // closes it.
  virtual void CloseSocket();
  int64_t GetSocketHandle() const { return handle_.load(std::memory_order_acquire); }

  int32_t SendBufferSize() const { return send_buffer_size_; }
  void SetSendBufferSize(int32_t value);
  int32_t ReceiveBufferSize() const { return receive_buffer_size_; }
  void SetReceiveBufferSize(int32_t value);

  // While connected these raise SocketException "Cannot change host for the active
  // connection" (bind address, host), "... port ..." (bind port, port) or "Cannot change
  // TCP/IP version for the active connection", stored as the last error text too.
  const AnsiString& BindAddress() const { return bind_address_; }
  void SetBindAddress(const AnsiString& value);
  int32_t BindPort() const { return bind_port_; }
  void SetBindPort(int32_t value);
  const AnsiString& Host() const { return host_; }
  void SetHost(const AnsiString& value);
  int32_t Port() const { return port_; }
  void SetPort(int32_t value);
  TIPVersion IPVersion() const { return ip_version_; }
  void SetIPVersion(TIPVersion value);

  bool Closing() const { return closing_.load(std::memory_order_acquire); }
  TCriticalSection& SocketLock() { return socket_lock_; }

 protected:
  void RaiseActiveChange(const char* message);
  // Takes the handle away (-1 when there is none) once no call uses it any more: calls
  // still running are woken by a shutdown of both directions and waited for. The caller
  // then owns the descriptor. Never called while this thread holds a use.
  int64_t DetachHandle();

  AnsiString bind_address_;
  int32_t bind_port_ = 0;
  AnsiString host_;
  int32_t port_ = 0;
  int32_t connection_timeout_ = 0;
  int32_t send_timeout_ = 0;
  int32_t receive_timeout_ = DefaultReceiveTimeout;
  int32_t send_buffer_size_ = DefaultBufferSize;
  int32_t receive_buffer_size_ = DefaultBufferSize;
  TIPVersion ip_version_ = ivIPv4;
  TCriticalSection socket_lock_;
  std::atomic<int64_t> handle_{-1};
  std::atomic<bool> closing_{false};

 private:
  // The uses of the descriptor. A detach counts the uses still held as draining and starts
  // a new generation, so that their release is told from the uses of a later handle.
  std::mutex use_lock_;
  std::condition_variable use_released_;
  std::atomic<uint64_t> use_generation_{0};
  int32_t users_ = 0;
  int32_t draining_ = 0;
};

}  // namespace kestro
