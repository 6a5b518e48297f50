// TCRVioTcp, the TCP transport: a channel over one stream socket.
//
// Connecting goes directly or through a proxy (HTTP CONNECT, SOCKS4, SOCKS5: the tunnel is
// negotiated by Connect after TryConnect reached the proxy). A ConnectionTimeout of 1
// second or more runs the connect on a short-lived TConnector thread while the caller
// waits for it with the time-out. Connects poll an abort flag (the transport's closing
// flag, or the connector's own), so CloseSocket from another thread ends a direct connect
// and an abandoned connector ends by itself, closing its own socket.
//
// The server side: TryBind / Bind, Listen, Accept and CreateAcceptedVio; and the server
// half of a SOCKS4/SOCKS5 proxy (ReadSocksRequest, WriteSocksReply).
//
// Lock order: a connector's lock is always taken before the transport's socket lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "net/ScVioSocket.h"

namespace kestro {

enum TCRConnectMode : uint8_t { cmBind = 0, cmConnect = 1 };

class TCRVioTcp;

class TConnector : public TThread {
  KESTRO_CLASS(TConnector, TThread)
 public:
  // socket: a socket the transport has bound already, which the connector then owns and
  // connects (-1: it makes its own).
  TConnector(const AnsiString& hostName, int32_t port, TCRVioTcp* vio, int64_t socket = -1);
  ~TConnector() override;

 protected:
  void Execute() override;

 private:
  friend class TCRVioTcp;
  TCRVioTcp* vio_;  // under lock_
  TCriticalSection lock_;
  std::atomic<bool> aborted_{false};
  AnsiString host_name_;
  int32_t port_;
  TIPVersion ip_version_;
  TCRConnectMode connect_mode_;
  int64_t initial_socket_;  // owned until Execute takes it
};

class TCRVioTcp : public TCRVioSocket {
  KESTRO_CLASS(TCRVioTcp, TCRVioSocket)
 public:
  // The address buffers: sockaddr_in6 is the larger.
  using TSockAddr = std::unique_ptr<sockaddr_storage>;

  TCRVioTcp();
  // The proxy options are copied (none leaves the defaults).
  TCRVioTcp(const TProxyOptions* proxyOptions, const AnsiString& userAgent, const AnsiString& host, int32_t port,
            TIPVersion ipVersion);
  ~TCRVioTcp() override;

  // "Socket not connected" without a socket, else WaitForData(0).
  bool DataAvailable() override;
  // Opens the connection (binds in bind mode). False with the last error text and code set
  // on a network failure; never raises for one.
  bool TryConnect() override;
  // TryConnect, raising its error ("Unknown socket error" without text), then the proxy
  // negotiation; a failing negotiation closes the socket.
  void Connect() override;
  void Close() override;
  // One receive, waiting for data at most ReceiveTimeout seconds from the call (0: no
  // limit). 0 on failure with the error stored ("Error on data reading from the
  // connection:...", or "Timeout on data reading from the connection:..." with ETIMEDOUT
  // when nothing came in time) or when the peer closed (or a close on another thread ended
  // it).
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override;
  // One send (no SIGPIPE) of what the socket takes, waiting for room at most SendTimeout
  // seconds; the bytes sent, with "Error on data writing to the connection:..." (or
  // "Timeout on data writing ..." with ETIMEDOUT) stored when nothing could be sent.
  int32_t WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) override;
  // Sends until everything is sent, the whole write bounded by SendTimeout seconds from
  // its start; the bytes sent, with the error stored when short. Without a socket: 0 and
  // "Error on data writing to the connection: Invalid socket".
  int32_t Write(const uint8_t* buffer, int32_t offset, int32_t count) override;
  void CloseSocket() override;
  // Waits up to timeout ms for the connector's hand-over; True when it came.
  virtual bool WaitForConnector(TConnector* connector, int32_t timeout, AnsiString& errorText);

  static socklen_t GetSockAddrSize(const sockaddr_storage* addr);
  // IPv6: eight groups of four upper-case hex digits joined by ":"; IPv4: dotted decimal;
  // another family "Unknown socket error".
  static AnsiString SockAddrToIP(const sockaddr_storage* addr);
  static int32_t SockAddrToPort(const sockaddr_storage* addr);
  // Resolves, creates the socket and connects or binds it; polls aborted. True only on
  // success that was not aborted; then socket and sockAddr hold the result.
  static bool OpenSocket(const AnsiString& host, int32_t port, TIPVersion ipVersion, TCRConnectMode mode,
                         const std::atomic<bool>& aborted, int64_t& socket, TSockAddr& sockAddr,
                         AnsiString& errorText, int32_t& errorCode);

  // "Socket error" with a socket; binds BindAddress:BindPort (empty: 0.0.0.0 or ::).
  bool TryBind();
  void Bind();
  // SO_LINGER 5 s, then listen.
  void Listen(int32_t backlog);
  void Accept(int64_t& handle, TSockAddr& sockAddr);
  // A transport over an accepted socket, with NoDelay and the listener's keep-alive.
  std::unique_ptr<TCRVioTcp> CreateAcceptedVio(int64_t handle, TSockAddr sockAddr);
  void ShutdownSocket(int32_t how);

  int32_t GetSocketOption(int32_t level, int32_t option);
  void SetSocketOption(int32_t level, int32_t option, int32_t value);

  const sockaddr_storage* GetLocalSockAddr();
  const sockaddr_storage* GetRemoteSockAddr();
  void SetLocalSockAddr(TSockAddr addr);
  void SetRemoteSockAddr(TSockAddr addr);
  AnsiString GetLocalIP() { return SockAddrToIP(GetLocalSockAddr()); }
  int32_t GetLocalPort() { return SockAddrToPort(GetLocalSockAddr()); }
  AnsiString GetRemoteIP() { return SockAddrToIP(GetRemoteSockAddr()); }
  int32_t GetRemotePort() { return SockAddrToPort(GetRemoteSockAddr()); }

  // Frees a connector that has handed over, abandons one that has not.
  void ReleaseConnector();

  // Client negotiations of the tunnel to Host:Port; raise SocketException.
  void NegotiateHttpConnect();
  void NegotiateSocks4();
  void NegotiateSocks5();
  void WriteSocks5Address(uint8_t* buffer, int32_t& position, const AnsiString& host, int32_t port);
  void ReadHttpResponseHeader(AnsiString& text);
  static void CheckHttpResponse(const AnsiString& text);
  // Server side of a SOCKS proxy.
  void ReadSocksRequest(AnsiString& host, int32_t& port);
  void WriteSocksReply(const AnsiString& host, int32_t port);

  TProxyOptions& ProxyOptions() { return proxy_options_; }
  const AnsiString& UserAgent() const { return user_agent_; }
  void SetUserAgent(const AnsiString& value) { user_agent_ = value; }
  TCRConnectMode ConnectMode() const { return connect_mode_; }
  TCRSocksVersion SocksVersion() const { return socks_version_; }
  // The connector of the last timed connect, kept until the next ReleaseConnector.
  TConnector* Connector();

 protected:
  // Used by Read and Write between attempts and by ReadNoWait's retries.
  void RetrySleep(uint32_t ms) override;

 private:
  friend class TConnector;
  void InitFields();
  void ApplyOptions();
  [[noreturn]] void RaiseReadError();
  // Sends count bytes (all: until everything is sent, else one send of what fits), waiting
  // for room within SendTimeout from the call; the bytes sent, the error stored when short.
  int32_t SendWithin(const uint8_t* buffer, int32_t count, bool all);
  // Stores errno and "Unknown host '...'" as the last error and raises them.
  [[noreturn]] void RaiseUnknownHost(const AnsiString& host);

  AnsiString user_agent_;
  TProxyOptions proxy_options_;
  std::mutex connector_mutex_;  // guards connector_ only; never held around another lock
  TConnector* connector_ = nullptr;
  TEvent connect_event_{true, false};
  TSockAddr local_addr_;
  TSockAddr remote_addr_;
  TCRConnectMode connect_mode_ = cmConnect;
  TCRSocksVersion socks_version_ = svNoSocks;
};

// The node name uname reports; empty when it fails.
AnsiString GetLocalHostName();

}  // namespace kestro
