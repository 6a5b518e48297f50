// A TCP byte stream carried through a relay script on an HTTP server, for networks where
// only HTTP is open. Every channel operation is one HTTP request to the relay, which holds
// the real connection to the host: "c" connects (a long-running request sent by a
// connector thread), "t" tests the tunnel and gives its relay port and keep-alive time,
// "r" reads, "w" writes, "s" waits for data, "l" keeps an idle tunnel alive (a timer
// thread) and "x" closes. A reply body starts with "OK:" or "ER:" and the relay's text.
//
// Threads: the data operations belong to one caller thread at a time; the connector runs
// during Connect only; the timer's keep-alive failures are kept under the lock and raised
// by the next data action.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "net/CRVio.h"
#include "platform/Methods.h"
#include "platform/Threads.h"
#include "platform/Types.h"

namespace kestro {

class TScHttpWebRequest;
class TScHttpWebResponse;
enum TScRequestMethod : uint8_t;

// Wakes every interval / 10 ms and calls the callback once nine tenths of the interval
// passed without a Stamp, stamping after it; a callback that answers False ends the
// thread.
class TTimerThread : public TThread {
  KESTRO_CLASS(TTimerThread, TThread)
 public:
  TTimerThread(uint32_t intervalMs, TMethod<bool()> callback);
  ~TTimerThread() override;
  void Stamp();

 protected:
  void Execute() override;
  void TerminatedSet() override { wake_.SetEvent(); }

 private:
  const uint32_t interval_;
  TMethod<bool()> callback_;
  std::atomic<uint32_t> last_;
  TEvent wake_{true, false};
};

// Runs one callback on its own thread; the abort callback stops it from outside. The
// destructor aborts and waits.
class THttpConnector : public TThread {
  KESTRO_CLASS(THttpConnector, TThread)
 public:
  THttpConnector(TMethod<void()> run, TMethod<void()> abort);
  ~THttpConnector() override;
  bool Done() const { return done_.load(std::memory_order_acquire); }

 protected:
  void Execute() override;

 private:
  TMethod<void()> run_;
  TMethod<void()> abort_;
  std::atomic<bool> done_{false};
};

class TCRVioHttp : public TCRVio {
  KESTRO_CLASS(TCRVioHttp, TCRVio)
 public:
  static constexpr int32_t MaxWritePiece = 2097152;

  // reserved is only kept; the option objects are copied (none: defaults).
  TCRVioHttp(TObject* reserved, const THttpOptions* httpOptions, const TProxyOptions* proxyOptions,
             const AnsiString& host, int32_t port, TIPVersion ipVersion = ivIPv4);
  ~TCRVioHttp() override;

  // SocketException "Cannot change TCP/IP version for the active connection" while open.
  void SetIPVersion(TIPVersion value);
  TIPVersion IPVersion() const { return ip_version_; }

  int32_t GetConnectionTimeout() override { return connection_timeout_; }
  void SetConnectionTimeout(int32_t value) override { connection_timeout_ = value; }
  int32_t GetSendTimeout() override { return send_timeout_; }
  void SetSendTimeout(int32_t value) override { send_timeout_ = value; }
  int32_t GetReceiveTimeout() override { return receive_timeout_; }
  void SetReceiveTimeout(int32_t value) override { receive_timeout_ = value; }

  bool GetConnected() override { return !tunnel_closed_.load(std::memory_order_acquire); }
  // Up to three attempts; HttpException "Cannot establish HTTP connection" (": " and the
  // cause when there is one) when none succeeds.
  void Connect() override;
  void Close() override;
  // Never raise: a failure's text becomes LastErrorText and the bytes moved are answered.
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override;
  int32_t WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) override;
  int32_t Write(const uint8_t* buffer, int32_t offset, int32_t count) override;
  // True at once for a pending read reply; False for 0 ms; else "s" requests until the
  // relay reports data (True), the tunnel closes (True) or the time-out passes (False; a
  // negative time-out waits without limit).
  bool WaitForData(int32_t timeout) override;

  const AnsiString& RelayUrl() const { return relay_url_; }
  const AnsiString& TunnelId() const { return tunnel_id_; }
  int32_t RelayPort() const { return relay_port_; }
  uint32_t KeepAliveInterval() const { return keep_alive_interval_; }

  // The keep-alive interval in ms for the seconds the relay gave and a receive time-out.
  static uint32_t KeepAliveMs(int32_t seconds, int32_t receiveTimeout);

 private:
  std::unique_ptr<TScHttpWebRequest> NewRequest(const AnsiString& url, TScRequestMethod method, int32_t timeout);
  AnsiString ActionUrl(char action) const;
  // Sends the action and checks its reply flag; the caller owns the response.
  std::unique_ptr<TScHttpWebResponse> SendAction(char action, int32_t timeout, bool raisePending,
                                                 const uint8_t* body = nullptr, int32_t count = 0);
  void CheckReplyFlag(TScHttpWebResponse& response);
  void ReadTestPayload(TScHttpWebResponse& response);
  void RaisePendingError();
  // The timer's callback: False once the tunnel is closed.
  bool KeepAlive();
  void StampTimer();
  void SendConnectRequest();
  void AbortConnectRequest();

  TObject* reserved_;
  THttpOptions http_options_;
  TProxyOptions proxy_options_;
  AnsiString host_;
  int32_t port_;
  AnsiString tunnel_id_;
  AnsiString relay_url_;
  AnsiString test_url_;
  AnsiString connect_url_;
  int32_t relay_port_ = 0;
  std::atomic<bool> tunnel_closed_{true};
  std::unique_ptr<TScHttpWebRequest> connect_request_;
  TCriticalSection connect_request_lock_;
  std::unique_ptr<TScHttpWebResponse> pending_read_;
  int32_t connection_timeout_ = 30;
  int32_t send_timeout_ = 0;
  int32_t receive_timeout_ = 30;
  uint32_t keep_alive_interval_ = 0;
  TCriticalSection lock_;
  std::unique_ptr<Exception> pending_error_;
  TIPVersion ip_version_;
  TEvent connect_event_{true, false};
  // Touched by the data threads only; the timer thread knows itself by its id.
  std::unique_ptr<TTimerThread> timer_;
  std::atomic<TThreadID> timer_thread_{};
};

}  // namespace kestro
