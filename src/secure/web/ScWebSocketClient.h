// The WebSocket client (RFC 6455, version 13).
//
// TScWebSocketClient opens a session with an HTTP/1.1 Upgrade request sent by
// TScHttpWebRequest, checks the server's answer and then speaks WebSocket frames
// (ScWebSocketClientFrames.h) over the TScSecureConnection that the handshake response hands
// over: plain for "ws:" and TLS for "wss:" URIs, directly or through the client's proxy.
// Received frames arrive through the connection's data-arrived notification on the
// transport's receive thread: data and close frames go to OnMessage or, without a handler,
// into a queue read by Receive and ReceiveMessage; pings are answered at once.
//
// Events reach the application in EventsCallMode: queued to the process-wide event
// processor (ecAsynchronous), run through the main-thread stand-in SynchronizeMethod
// (ecSynchronous) or called on the thread that found them (ecDirectly). OnMessage events
// still queued when the client is destroyed are dropped undelivered.
//
// The option objects (TScWebSocketClientOptions, TScHeartBeatOptions, TScWatchDogOptions)
// refuse guarded changes while a session is open. The heartbeat pings a quiet server and
// ends a session whose pings stay unanswered; the watchdog opens the session again after an
// abnormal end (not after a close handshake or an Abort). Both run on one
// TScWSConnectionIntervalThread per client, which never waits for a frame that another
// thread is writing: its ping waits a tick, and the close frame of its time-out is left out
// (it cannot go in the middle of that frame) before the disconnect ends the session.
//
// Close codes on the wire: only the codes RFC 6455 lets an endpoint send go into a close
// frame (CloseCodeMaySend); a close without a code is answered by a close without payload,
// and the client's own failure closes carry 1002 (protocol error), 1009 (frame too big) or
// 1001 (heartbeat time-out, transport failure). CloseStatus keeps 1006 after an abnormal end:
// a failure close ends the session in sAborted, also when the server answers it.
//
// A write that fails may leave a frame on the wire in part, so the stream carries no frame
// after it: the send raises the transport's error, the connection is closed without a close
// frame and the session ends as after a transport failure (sAborted, 1006).
//
// Locks, always taken in this order: the client lock (Connect, Close, Abort, releasing the
// connection), the state lock (state, close code and reason, pending error), the send lock
// (one frame or one run of fragments); the queue lock guards the frame queue and the pending
// control types. All are re-entrant.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/CLRClasses.h"
#include "net/CRVio.h"
#include "platform/Methods.h"
#include "platform/Streams.h"
#include "platform/Threads.h"
#include "platform/Utf8.h"
#include "secure/foundation/ScUtils.h"
#include "secure/tls/ScSSLClient.h"
#include "secure/tls/ScThread.h"
#include "secure/web/ScWebSocketClientFrames.h"

namespace kestro {

class TScWebSocketClient;
class TScSecureConnection;
class TScNetworkCredential;
class TScWebHeaderCollection;
class TScWebProxy;
class THashAlgorithm;

using TScOnWebSocketMessageEvent =
    TMethod<void(TObject* Sender, const TBytes& Data, TScWebSocketMessageType MessageType, bool EndOfMessage)>;
using TScOnWebSocketControlMessageEvent =
    TMethod<void(TObject* Sender, TScWebSocketControlMessageType ControlMessageType)>;

// =====================================================================================
// Options
// =====================================================================================

// Handshake and transport options.
class TScWebSocketClientOptions : public TPersistent {
  KESTRO_CLASS(TScWebSocketClientOptions, TPersistent)
 public:
  static constexpr int32_t DefaultReadWriteTimeout = 30;

  // The client is asked before a guarded value changes; it is not owned (may be nil).
  explicit TScWebSocketClientOptions(TScWebSocketClient* client);
  ~TScWebSocketClientOptions() override;

  void AssignTo(TPersistent* dest) const override;

  TIPVersion IPVersion() const { return ip_version_; }
  void SetIPVersion(TIPVersion value);
  // Seconds; never refused. A new value also reaches the client's open connection.
  int32_t ReadWriteTimeout() const { return read_write_timeout_.load(std::memory_order_relaxed); }
  void SetReadWriteTimeout(int32_t value);
  // -1 for a negative ReadWriteTimeout, ReadWriteTimeout * 1000 below 2147484 seconds,
  // 2147483647 from there on: the bound of every wait of the client.
  int32_t ReadWriteTimeoutMs() const { return read_write_timeout_ms_.load(std::memory_order_relaxed); }
  TScNetworkCredential* Credentials() const { return credentials_.get(); }
  // Copies into the owned credential.
  void SetCredentials(const TScNetworkCredential* value);
  const AnsiString& Origin() const { return origin_; }
  void SetOrigin(const AnsiString& value);
  // Comma-separated "Sec-WebSocket-Protocol" offer.
  const AnsiString& SubProtocols() const { return sub_protocols_; }
  void SetSubProtocols(const AnsiString& value);
  // Comma-separated "Sec-WebSocket-Extensions" offer.
  const AnsiString& Extensions() const { return extensions_; }
  void SetExtensions(const AnsiString& value);
  // ";"-separated cookies of the handshake.
  const AnsiString& Cookies() const { return cookies_; }
  void SetCookies(const AnsiString& value);
  const AnsiString& UserAgent() const { return user_agent_; }
  void SetUserAgent(const AnsiString& value);
  // Further handshake headers; any name is accepted, the protected ones too.
  TScWebHeaderCollection* RequestHeaders() const { return request_headers_.get(); }
  // Copies into the owned collection.
  void SetRequestHeaders(const TScWebHeaderCollection* value);
  // The largest payload of one outgoing data frame; 0 sends every piece as one frame.
  // Never refused.
  uint32_t MaxFragmentSize() const { return max_fragment_size_.load(std::memory_order_relaxed); }
  void SetMaxFragmentSize(uint32_t value) { max_fragment_size_.store(value, std::memory_order_relaxed); }

  // The streamed form of RequestHeaders ("name=value" lines), streamed as "RequestHeadersText".
  AnsiString RequestHeadersText() const;
  void SetRequestHeadersText(const AnsiString& value);

 protected:
  // The published properties, each stored when it differs from its default: IPVersion,
  // ReadWriteTimeout, the credentials' AuthenticationType, Domain and UserName (as
  // "Credentials.<name>"; their password and token are never streamed), Origin,
  // SubProtocols, Extensions, Cookies, UserAgent and MaxFragmentSize. Reading sets them
  // through their setters.
  void DefinePublishedProperties(TFiler* filer) override;
  // "RequestHeadersText", stored when the header text is not empty.
  void DefineProperties(TFiler* filer) override;

 private:
  void CheckInactive() const;

  TScWebSocketClient* client_;
  TIPVersion ip_version_ = ivIPv4;
  std::atomic<int32_t> read_write_timeout_{DefaultReadWriteTimeout};
  std::atomic<int32_t> read_write_timeout_ms_{DefaultReadWriteTimeout * 1000};
  std::unique_ptr<TScNetworkCredential> credentials_;
  AnsiString origin_;
  AnsiString sub_protocols_;
  AnsiString extensions_;
  AnsiString cookies_;
  AnsiString user_agent_;
  std::unique_ptr<TScWebHeaderCollection> request_headers_;
  std::atomic<uint32_t> max_fragment_size_{0};
};

// Pings while the session is open; every value is guarded.
class TScHeartBeatOptions : public TPersistent {
  KESTRO_CLASS(TScHeartBeatOptions, TPersistent)
 public:
  explicit TScHeartBeatOptions(TScWebSocketClient* client) : client_(client) {}
  void AssignTo(TPersistent* dest) const override;

  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabled(bool value);
  // Seconds between pings.
  int32_t Interval() const { return interval_.load(std::memory_order_relaxed); }
  void SetInterval(int32_t value);
  // Seconds a ping may stay unanswered before the session is ended.
  int32_t Timeout() const { return timeout_.load(std::memory_order_relaxed); }
  void SetTimeout(int32_t value);

 protected:
  // Enabled, Interval and Timeout, each stored when it differs from its default.
  void DefinePublishedProperties(TFiler* filer) override;

 private:
  TScWebSocketClient* client_;
  std::atomic<bool> enabled_{false};
  std::atomic<int32_t> interval_{15};
  std::atomic<int32_t> timeout_{120};
};

// Reconnects after an abnormal end; every value is guarded.
class TScWatchDogOptions : public TPersistent {
  KESTRO_CLASS(TScWatchDogOptions, TPersistent)
 public:
  explicit TScWatchDogOptions(TScWebSocketClient* client) : client_(client) {}
  void AssignTo(TPersistent* dest) const override;

  bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabled(bool value);
  // Attempts after one end; 0 or less means 2147483647.
  int32_t Attempts() const { return attempts_.load(std::memory_order_relaxed); }
  void SetAttempts(int32_t value);
  // Seconds before each attempt; negative: a random first delay of 1 to 5000 ms that grows
  // by half after each failed attempt until it reaches 120000 ms.
  int32_t Interval() const { return interval_.load(std::memory_order_relaxed); }
  void SetInterval(int32_t value);

 protected:
  // Enabled, Attempts and Interval, each stored when it differs from its default.
  void DefinePublishedProperties(TFiler* filer) override;

 private:
  TScWebSocketClient* client_;
  std::atomic<bool> enabled_{false};
  std::atomic<int32_t> attempts_{0};
  std::atomic<int32_t> interval_{-1};
};

// =====================================================================================
// The heartbeat and watchdog thread
// =====================================================================================

class TScWSConnectionIntervalThread : public TThread {
  KESTRO_CLASS(TScWSConnectionIntervalThread, TThread)
 public:
  static constexpr size_t StackSize = 4194304;
  // Attempts left while no reconnect is under way.
  static constexpr int32_t NoReconnect = 2147483647;
  static constexpr int32_t MaxGrowingDelayMs = 120000;

  // Made running with NewThread; the client is not owned.
  explicit TScWSConnectionIntervalThread(TScWebSocketClient* client);
  // Terminate request, wake, wait for the body to end.
  ~TScWSConnectionIntervalThread() override;

  void Wake() { wake_event_.SetEvent(); }
  // The body has ended.
  bool IsFinished() const { return finished_.load(std::memory_order_acquire); }

  // The last heartbeat ping counts as answered: its tick is not above the pong tick, or the
  // tick counter wrapped between them.
  static bool PingAnswered(uint32_t pingTick, uint32_t pongTick);
  // The delay before the first attempt after an end: 1 to 5000 ms from the random number
  // for a negative interval, else interval seconds (limited to 2147483647 ms).
  static int32_t FirstReconnectDelay(int32_t interval, uint32_t random);
  // The delay after a failed attempt: grows by half for a negative interval while below
  // 120000 ms.
  static int32_t NextReconnectDelay(int32_t interval, int32_t wait);

 protected:
  void Execute() override;

 private:
  // One heartbeat step; false when the loop should wait again at once.
  void HeartBeat(int32_t& wait, int32_t& attemptsLeft, int32_t& tickCount);
  // One watchdog step; false when the thread should end.
  bool WatchDog(int32_t& wait, int32_t& attemptsLeft);

  TScWebSocketClient* client_;
  std::atomic<bool> finished_{false};
  TEvent wake_event_{true, false};
};

// One received frame for OnMessage.
class TScWebSocketOnMessageAsyncEvent : public TScAsyncEvent {
  KESTRO_CLASS(TScWebSocketOnMessageAsyncEvent, TScAsyncEvent)
 public:
  // Shared by the client and its queued events. The client detaches itself when it goes:
  // an event delivered later calls nothing, and the detach waits for a delivery that is
  // running (unless it runs in that delivery itself).
  class TLink {
   public:
    explicit TLink(TScWebSocketClient* client) : client_(client) {}
    // The client for one delivery (nil once detached); Leave must follow a non-nil answer.
    TScWebSocketClient* Enter();
    void Leave();
    void Detach();

   private:
    std::mutex mutex_;
    std::condition_variable idle_;
    TScWebSocketClient* client_;
    int running_ = 0;
  };
  TScWebSocketOnMessageAsyncEvent(std::shared_ptr<TLink> link, TBytes data, TScWebSocketMessageType messageType,
                                  bool endOfMessage);

 protected:
  void InternalNotify() override;

 private:
  std::shared_ptr<TLink> link_;
  TBytes data_;
  TScWebSocketMessageType message_type_;
  bool end_of_message_;
};

// A received frame waiting for Receive.
class TScWebSocketDataFrame : public TObject {
  KESTRO_CLASS(TScWebSocketDataFrame, TObject)
 public:
  TScWebSocketDataFrame(TBytes payload, TScWebSocketMessageType messageType, bool endOfMessage)
      : Payload(std::move(payload)), MessageType(messageType), EndOfMessage(endOfMessage) {}

  TBytes Payload;
  int32_t ReadPos = 0;
  TScWebSocketMessageType MessageType;
  bool EndOfMessage;
};

// =====================================================================================
// The client
// =====================================================================================

class TScWebSocketClient : public TComponent {
  KESTRO_CLASS(TScWebSocketClient, TComponent)
 public:
  static constexpr char WebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

  // Exception "Internal Error" without the process-wide random generator.
  explicit TScWebSocketClient(TComponent* owner = nullptr);
  explicit TScWebSocketClient(const AnsiString& requestUri);
  ~TScWebSocketClient() override;

  void AssignTo(TPersistent* dest) const override;

  // --- session ---------------------------------------------------------------------
  void Connect(TScCancellationToken* token = nullptr);
  void Connect(const AnsiString& requestUri, TScCancellationToken* token = nullptr);
  // The close handshake: sends a close frame, waits up to ReadWriteTimeoutMs for the
  // server's, then closes the connection.
  void Close(TScWebSocketCloseStatus status = csNormalClosure, const AnsiString& reason = AnsiString());
  // Ends the session without a close frame.
  void Abort();

  // --- sending ---------------------------------------------------------------------
  void Send(const uint8_t* buffer, int32_t offset, int32_t count, TScWebSocketMessageType messageType,
            bool endOfMessage = true);
  void Send(const TBytes& buffer, int32_t offset, int32_t count, TScWebSocketMessageType messageType,
            bool endOfMessage = true);
  // The text's UTF-8 bytes as one text message.
  void Send(const AnsiString& text);
  // Sends a ping and waits up to ReadWriteTimeoutMs for a pong.
  void Ping(const TBytes& payload = TBytes());
  // An empty ping without waiting.
  void SendPing();
  void Pong(const TBytes& payload = TBytes());

  // --- receiving -------------------------------------------------------------------
  // Up to count bytes of the queued frames into buffer + offset, never past the end of a
  // message; 0 when nothing came within ReadWriteTimeoutMs.
  int32_t Receive(uint8_t* buffer, int32_t offset, int32_t count, TScWebSocketMessageType& messageType,
                  bool& endOfMessage);
  int32_t Receive(TBytes& buffer, int32_t offset, int32_t count, TScWebSocketMessageType& messageType,
                  bool& endOfMessage);
  // One whole message; timeout in ms (-1: ReadWriteTimeoutMs).
  void ReceiveMessage(TStream* stream, TScWebSocketMessageType& messageType, int32_t timeout = -1);
  void ReceiveMessage(TBytes& data, TScWebSocketMessageType& messageType, int32_t timeout = -1);

  // --- properties ------------------------------------------------------------------
  const AnsiString& RequestUri() const { return request_uri_; }
  void SetRequestUri(const AnsiString& value);
  TScWebSocketClientOptions* Options() const { return options_.get(); }
  void SetOptions(const TScWebSocketClientOptions* value);
  TScWebProxy* Proxy() const { return proxy_.get(); }
  void SetProxy(const TScWebProxy* value);
  TScSSLClientOptions* SSLOptions() const { return ssl_options_.get(); }
  void SetSSLOptions(const TScSSLClientOptions* value);
  TScHeartBeatOptions* HeartBeatOptions() const { return heart_beat_options_.get(); }
  void SetHeartBeatOptions(const TScHeartBeatOptions* value);
  TScWatchDogOptions* WatchDogOptions() const { return watch_dog_options_.get(); }
  void SetWatchDogOptions(const TScWatchDogOptions* value);
  TScEventCallMode EventsCallMode() const { return events_call_mode_; }
  void SetEventsCallMode(TScEventCallMode value);

  TNotifyEvent BeforeConnect;
  TNotifyEvent AfterConnect;
  TNotifyEvent AfterDisconnect;
  TScErrorEvent OnAsyncError;
  TNotifyEvent OnConnectFail;
  TScOnWebSocketMessageEvent OnMessage;
  TScOnWebSocketControlMessageEvent OnControlMessage;

  TScWebSocketState State() const { return state_.load(std::memory_order_acquire); }
  TScWebSocketCloseStatus CloseStatus() const;
  int32_t CloseCode() const;
  AnsiString CloseStatusDescription() const;
  const AnsiString& SubProtocol() const { return sub_protocol_; }
  const AnsiString& ServerExtensions() const { return server_extensions_; }
  TScWebHeaderCollection* ResponseHeaders() const { return response_headers_.get(); }
  bool IsSecure() const;
  // The Sec-WebSocket-Key of the last handshake and the accept value expected for it.
  const AnsiString& Key() const { return key_; }
  const AnsiString& ExpectedAccept() const { return expected_accept_; }

  // State sClosed or sAborted, else WebSocketException "Changing an option is not allowed
  // when the client is open".
  void CheckInactive() const;

  // Base64 of the SHA-1 digest of key followed by the RFC 6455 GUID.
  static AnsiString ComputeAccept(const AnsiString& key);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TScWSConnectionIntervalThread;
  friend class TScWebSocketClientOptions;
  friend class TScWebSocketOnMessageAsyncEvent;
  // The fuzz target of the receiving side: a session opened over an in-memory connection, as
  // after a handshake, its notifications made by the target (fuzz/fuzz_websocket_client.cpp).
  friend struct TScWebSocketReplay;

  void Init();
  void CreateKey();
  void CheckOpen() const;
  void SendFrame(const uint8_t* data, int32_t count, TScWebSocketFrameType frameType, bool endOfMessage);
  // SendFrame with the send lock held; a write that fails ends the session (EndBrokenSession)
  // and passes the failure on.
  void SendFrameLocked(std::unique_lock<TCriticalSection>& sendLock, const uint8_t* data, int32_t count,
                       TScWebSocketFrameType frameType, bool endOfMessage);
  // After a failed write: no frame goes out any more (no close frame either); the session ends
  // aborted with CloseCode 1006 (closed, once the server's close frame has come) and the
  // connection is closed. Releases the send lock first.
  void EndBrokenSession(std::unique_lock<TCriticalSection>& sendLock);
  // A control frame only when no other thread is writing a frame: false, and nothing sent,
  // while the send lock is taken. The tick, when given, takes the time just before the frame
  // goes out.
  bool SendControlFrameIfIdle(const uint8_t* data, int32_t count, TScWebSocketFrameType frameType,
                              std::atomic<uint32_t>* tick = nullptr);
  // The close frame: localCode becomes CloseCode; wireCode goes into the frame, or no
  // payload at all when it is below 0.
  // A failure close ends the session as aborted with CloseCode 1006, whatever the peer answers.
  void SendCloseFrame(int32_t localCode, int32_t wireCode, const AnsiString& reason, bool failure = false);
  void SendClose(TScWebSocketCloseStatus status, const AnsiString& reason);
  // The close that ends a session after a failure: CloseCode 1006, wireCode on the wire.
  void SendFailureClose(int32_t wireCode);
  // The session is ending after a failure: the close frame is a courtesy to a peer the
  // transport may have lost already, so a failure to send it changes nothing.
  void SendFailureCloseQuietly(int32_t wireCode) noexcept;
  // The user's OnAsyncError for a failure that ends the session; a failure to deliver it (or
  // one the handler raises) goes to the secure library's exception report.
  void DeliverAsyncErrorOrReport(const Exception& exception) noexcept;
  void DoDataReceived(TObject* sender);
  // What the peer must not send (RFC 6455 5.2-5.5, 7.4, 8.1): WebSocketException for a frame
  // out of sequence or malformed, EWebSocketInvalidPayload for text that is not UTF-8.
  void CheckReceivedFrame(const TScWebSocketFrame& frame);
  // Drops the queued frames of a message that did not end: it is not delivered.
  void DropUnfinishedMessage();
  void ProcessDataFrame(TScWebSocketFrame& frame);
  void ProcessControlMessage(TScWebSocketFrame& frame);
  void ProcessClose(const TBytes& payload);
  void DoDisconnected(TObject* sender);
  void DoAfterDisconnect();
  void DoConnectFail();
  void DoAsyncError(const Exception& exception);
  void DoAsyncErrorNotify();
  void DoControlMessages();
  void DoConnectFailNotify();
  // Runs the method in EventsCallMode: queued, through SynchronizeMethod or at once.
  template <void (TScWebSocketClient::*M)()>
  void Deliver();
  void InternalConnect(TScCancellationToken* token);
  // Takes over the upgraded connection (the caller's reference) and opens the session on it,
  // reading the frames that came with the handshake answer; the caller then asks the
  // connection for its data-arrived notifications. A failure leaves the connection the
  // client's, released with it.
  void OpenSession(TScSecureConnection* connection);
  void AcceptAnyHeader(const AnsiString& name, const AnsiString& value);
  // Writes the frame the codec built.
  void WriteBuiltFrame();
  void ReleaseConnection();
  // For the destructor and a failed connect: the first failure is the one that counts.
  void ReleaseConnectionQuietly() noexcept;
  static void DisconnectQuietly(TScSecureConnection* connection) noexcept;
  // Disconnect of the session's connection, when there is one.
  void DisconnectConnection();
  // For the paths that end the session whatever the transport says: the state is set before,
  // so a transport that fails to close leaves nothing for a caller to act on.
  void DisconnectConnectionQuietly() noexcept;
  // A new ReadWriteTimeout (seconds) for the open connection.
  void ApplyTimeout(int32_t seconds);
  void WakeWaiters();
  bool HasBufferedData();
  void TerminateIntervalThread();
  void CheckReceive() const;
  bool OnIntervalThread() const;
  // Waits up to timeout ms (-1: no limit) for the data event.
  bool WaitForQueue(int32_t timeout);

  IScRandom* random_ = nullptr;
  TScSecureConnection* connection_ = nullptr;  // one reference held
  // connection_ for DisconnectConnection, read without a lock.
  std::atomic<TScSecureConnection*> open_connection_{nullptr};
  AnsiString key_;
  AnsiString expected_accept_;
  int32_t close_code_ = 0;
  AnsiString close_reason_;
  bool close_frame_sent_ = false;  // this session's close frame has gone out
  bool failure_close_ = false;     // and it was a failure close
  std::atomic<TScWebSocketState> state_{sClosed};
  bool message_complete_ = true;
  bool stream_broken_ = false;  // a write failed: the outgoing stream carries no more frames (send lock)
  TScWebSocketFrameType outgoing_message_type_ = ftText;
  TScWebSocketMessageType incoming_message_type_ = mtText;
  bool incoming_fragmented_ = false;  // a data frame without FIN came, its message goes on
  TUtf8Checker incoming_text_;        // the received text message so far
  TScWebSocketFrameCodec codec_;
  std::vector<std::unique_ptr<TScWebSocketDataFrame>> frame_queue_;
  TCriticalSection queue_lock_;
  TEvent data_event_{true, false};
  std::vector<TScWebSocketControlMessageType> pending_control_types_;
  std::atomic<uint32_t> ping_tick_{0};
  std::atomic<uint32_t> pong_tick_{0};
  TEvent pong_event_{true, false};
  std::atomic<bool> heart_beat_timed_out_{false};
  TEvent closed_event_{true, false};
  mutable TCriticalSection state_lock_;
  TCriticalSection send_lock_;
  TCriticalSection client_lock_;
  std::unique_ptr<Exception> pending_error_;
  std::unique_ptr<TScWSConnectionIntervalThread> interval_thread_;
  std::shared_ptr<TScWebSocketOnMessageAsyncEvent::TLink> link_;

  AnsiString request_uri_;
  std::unique_ptr<TScWebSocketClientOptions> options_;
  std::unique_ptr<TScWebProxy> proxy_;
  std::unique_ptr<TScSSLClientOptions> ssl_options_;
  std::unique_ptr<TScHeartBeatOptions> heart_beat_options_;
  std::unique_ptr<TScWatchDogOptions> watch_dog_options_;
  TScEventCallMode events_call_mode_ = ecAsynchronous;
  AnsiString sub_protocol_;
  AnsiString server_extensions_;
  std::unique_ptr<TScWebHeaderCollection> response_headers_;
};

}  // namespace kestro
