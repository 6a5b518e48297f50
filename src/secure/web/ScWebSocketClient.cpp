/*
 * Runs the client side of a WebSocket session, from the HTTP upgrade to the close. Connect opens
 * the transport and hands it to OpenSession; frames then come in through DoDataReceived, which
 * checks them and passes data to OnMessage or to the queue that the Receive methods empty.
 * client_lock_ serializes connecting and closing, send_lock_ keeps frames whole on the wire,
 * state_lock_ guards the close details and the interval thread, and queue_lock_ the received
 * frames. When a session ends, the state is set and the events are signaled, so that waiting calls
 * return and look at the state.
 */
#include "secure/web/ScWebSocketClient.h"

#include <algorithm>
#include <cstring>

#include "core/CRBase64.h"
#include "core/CRConsts.h"
#include "core/CRFunctions.h"
#include "crypto/CRHash.h"
#include "platform/Bytes.h"
#include "platform/Format.h"
#include "platform/Narrow.h"
#include "platform/Numbers.h"
#include "platform/Scope.h"
#include "platform/StrUtils.h"
#include "secure/foundation/ScRandom.h"
#include "secure/web/CRHttp.h"
#include "secure/web/CRSecureConnection.h"

namespace kestro {

namespace {

// Tells SendCloseFrame to send an empty payload. Close codes are 16-bit unsigned numbers, so -1
// cannot clash with one.
constexpr int32_t kWireNoCode = -1;
// 1006 and 1005 are reserved by the WebSocket standard for local use: they say that the session
// broke off, or that the close frame had no code, and never go out in a frame.
constexpr int32_t kCodeAbnormal = 1006;
constexpr int32_t kCodeEmpty = 1005;
constexpr int32_t kKeySize = 16;

AnsiString BytesToText(const TBytes& bytes, size_t from = 0) {
  if (from >= bytes.size()) return AnsiString();
  return AnsiString(reinterpret_cast<const char*>(bytes.data() + from), bytes.size() - from);
}

[[noreturn]] void RaiseInvalidArgument(const char* name) {
  throw WebSocketException(Format(SWSInvalidInputArg, {name}));
}

}  // namespace

// --- construction ---------------------------------------------------------------------------

TScWebSocketClient::TScWebSocketClient(TComponent* owner) : TComponent(owner) { Init(); }

TScWebSocketClient::TScWebSocketClient(const AnsiString& requestUri) : TComponent(nullptr) {
  Init();
  request_uri_ = requestUri;
}

void TScWebSocketClient::Init() {
  random_ = &RequireScRandom();
  // Message events hold this link instead of the client. After the destructor detaches it, an
  // event still waiting finds no client to call.
  link_ = std::make_shared<TScWebSocketOnMessageAsyncEvent::TLink>(this);
  options_ = std::make_unique<TScWebSocketClientOptions>(this);
  proxy_ = std::make_unique<TScWebProxy>();
  ssl_options_ = std::make_unique<TScSSLClientOptions>(this);
  heart_beat_options_ = std::make_unique<TScHeartBeatOptions>(this);
  watch_dog_options_ = std::make_unique<TScWatchDogOptions>(this);
  response_headers_ = std::make_unique<TScWebHeaderCollection>();
}

TScWebSocketClient::~TScWebSocketClient() {
  // Queued OnMessage events find no client from here on; one being delivered ends first.
  link_->Detach();
  std::unique_ptr<TScWSConnectionIntervalThread> thread;
  {
    TLock lock(state_lock_);
    // The thread is moved out under the lock but joined without it, as it may need the state lock
    // itself to finish.
    thread = std::move(interval_thread_);
  }
  if (thread) {
    thread->Terminate();
    state_.store(sClosed, std::memory_order_release);
    // The watchdog may wait on the closed event rather than on its wake event.
    closed_event_.SetEvent();
    thread->Wake();
    thread.reset();
  }
  // Stored again, since the thread may have changed the state, for instance by a reconnect, before
  // it ended.
  state_.store(sClosed, std::memory_order_release);
  ReleaseConnectionQuietly();
  // These come last because releasing the connection can itself queue an AfterDisconnect event. A
  // queued notification points straight at this object and must not outlive it.
  RemoveAsyncEvent(TScNotification::Of<&TScWebSocketClient::DoAfterDisconnect>(this));
  RemoveAsyncEvent(TScNotification::Of<&TScWebSocketClient::DoConnectFailNotify>(this));
  RemoveAsyncEvent(TScNotification::Of<&TScWebSocketClient::DoAsyncErrorNotify>(this));
  RemoveAsyncEvent(TScNotification::Of<&TScWebSocketClient::DoControlMessages>(this));
}

void TScWebSocketClient::AssignTo(TPersistent* dest) const {
  auto* d = dynamic_cast<TScWebSocketClient*>(dest);
  if (d == nullptr) {
    TComponent::AssignTo(dest);
    return;
  }
  // The setters are used on purpose: they refuse to change a client whose session is active, so
  // the target has to be closed or aborted. Event handlers are not copied.
  d->SetRequestUri(RequestUri());
  d->SetEventsCallMode(EventsCallMode());
  d->SetOptions(Options());
  d->SetProxy(Proxy());
  d->SetSSLOptions(SSLOptions());
  d->SetHeartBeatOptions(HeartBeatOptions());
  d->SetWatchDogOptions(WatchDogOptions());
}

void TScWebSocketClient::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // The storage is a separate component that may be destroyed first; dropping the reference keeps
  // ssl_options_ from pointing at a dead object. ssl_options_ itself is null until Init has made
  // it.
  if (operation == opRemove && ssl_options_ && component != nullptr && static_cast<TComponent*>(ssl_options_->Storage()) == component) {
    ssl_options_->SetStorage(nullptr);
  }
}

// --- properties -----------------------------------------------------------------------------

void TScWebSocketClient::CheckInactive() const {
  const TScWebSocketState state = State();
  // Connecting counts as active too. InternalConnect sets that state before it calls
  // BeforeConnect, so the setters raise in that handler unless the value stays the same.
  if (state != sClosed && state != sAborted) throw WebSocketException(SWSOptionChangeNotAllowed);
}

void TScWebSocketClient::SetRequestUri(const AnsiString& value) {
  // Equal values return before the state check, so setting the current URI again is allowed while
  // a session is open.
  if (value == request_uri_) return;
  CheckInactive();
  request_uri_ = value;
}

void TScWebSocketClient::SetEventsCallMode(TScEventCallMode value) {
  if (value == events_call_mode_) return;
  CheckInactive();
  events_call_mode_ = value;
}

void TScWebSocketClient::SetOptions(const TScWebSocketClientOptions* value) {
  // This compares the object, not its contents: another options object with the same values is
  // still refused during a session.
  if (value == options_.get()) return;
  CheckInactive();
  options_->Assign(value);
}

void TScWebSocketClient::SetProxy(const TScWebProxy* value) {
  if (value == proxy_.get()) return;
  CheckInactive();
  proxy_->Assign(value);
}

void TScWebSocketClient::SetSSLOptions(const TScSSLClientOptions* value) {
  if (value == ssl_options_.get()) return;
  CheckInactive();
  ssl_options_->Assign(value);
}

void TScWebSocketClient::SetHeartBeatOptions(const TScHeartBeatOptions* value) {
  if (value == heart_beat_options_.get()) return;
  CheckInactive();
  heart_beat_options_->Assign(value);
}

void TScWebSocketClient::SetWatchDogOptions(const TScWatchDogOptions* value) {
  if (value == watch_dog_options_.get()) return;
  CheckInactive();
  watch_dog_options_->Assign(value);
}

TScWebSocketCloseStatus TScWebSocketClient::CloseStatus() const { return CloseStatusFromCode(CloseCode()); }

int32_t TScWebSocketClient::CloseCode() const {
  TLock lock(state_lock_);
  return close_code_;
}

AnsiString TScWebSocketClient::CloseStatusDescription() const {
  TLock lock(state_lock_);
  return close_reason_;
}

bool TScWebSocketClient::IsSecure() const { return connection_ != nullptr && connection_->GetIsSecure(); }

void TScWebSocketClient::ApplyTimeout(int32_t seconds) {
  // ReleaseConnection clears connection_ under this same lock, so the connection cannot go away
  // between the test and the call.
  TLock lock(send_lock_);
  if (connection_ != nullptr) connection_->SetTimeout(seconds);
}

// --- the opening handshake --------------------------------------------------------------------

AnsiString TScWebSocketClient::ComputeAccept(const AnsiString& key) {
  // The input is the Base64 text of the key as sent, not its 16 raw bytes. SHA-1 gives 20 bytes,
  // which become 28 characters of Base64.
  const AnsiString text = key + WebSocketGuid;
  const TBytes digest = THash_SHA1().ComputeHash(TBytes(text.begin(), text.end()));
  const TBytes encoded = TBase64::Encode(digest);
  return AnsiString(encoded.begin(), encoded.end());
}

void TScWebSocketClient::CreateKey() {
  TBytes nonce(kKeySize);
  random_->Random(nonce, 0, kKeySize);
  const TBytes encoded = TBase64::Encode(nonce);
  key_.assign(encoded.begin(), encoded.end());
  // The answer is derived together with the key, so that the check in InternalConnect always
  // compares against the key that was sent. The 16 random bytes make a key of 24 characters.
  expected_accept_ = ComputeAccept(key_);
}

// Keeps the interval thread from joining or deleting itself when it is the one that reconnects.
bool TScWebSocketClient::OnIntervalThread() const {
  const TScWSConnectionIntervalThread* thread = interval_thread_.get();
  return thread != nullptr && thread->Started() && SameThreadID(thread->ThreadID(), CurrentThreadID());
}

void TScWebSocketClient::Connect(const AnsiString& requestUri, TScCancellationToken* token) {
  SetRequestUri(requestUri);
  Connect(token);
}

void TScWebSocketClient::Connect(TScCancellationToken* token) {
  if (request_uri_.empty()) throw WebSocketException(SWSRequestUriEmpty);
  // Started before connecting, because events can already be queued while the connection is being
  // opened.
  if (events_call_mode_ == ecAsynchronous) StartAsyncEventProcessor();

  // An interval thread that was asked to end is joined before the client lock is taken: it
  // may itself be waiting for that lock (a reconnect).
  if (!OnIntervalThread()) {
    std::unique_ptr<TScWSConnectionIntervalThread> ended;
    {
      TLock lock(state_lock_);
      // Only a thread that has ended or was told to, and whose session is over, is taken out. One
      // that is still at work stays for the new session.
      if (interval_thread_ && (interval_thread_->Terminated() || interval_thread_->IsFinished()) &&
          (State() == sClosed || State() == sAborted)) {
        ended = std::move(interval_thread_);
      }
    }
    if (ended) {
      closed_event_.SetEvent();
      ended->Wake();
      ended.reset();
    }
  }

  {
    TLock clientLock(client_lock_);
    InternalConnect(token);
  }
  // Called after the client lock is released, so that a slow handler does not hold up another
  // thread's Close or Abort.
  if (AfterConnect.Assigned()) AfterConnect(this);
}

// Connect calls this with the client lock held. It either returns with the session opened or
// releases what it acquired, leaves the state aborted and rethrows.
void TScWebSocketClient::InternalConnect(TScCancellationToken* token) {
  {
    TLock lock(state_lock_);
    const TScWebSocketState state = State();
    if (state != sClosed && state != sAborted) throw WebSocketException(SWSClientOpen);
    pending_error_.reset();
  }
  // The old connection goes before the state changes: its disconnect can call DoDisconnected,
  // which would overwrite the connecting state with an aborted one.
  ReleaseConnection();
  state_.store(sConnecting, std::memory_order_release);

  // Owns the transport between the HTTP response and OpenSession. While it is not null, the
  // handler below has to release it.
  TScSecureConnection* taken = nullptr;
  try {
    // The session before may have left this flag and the events set. A closed event left signaled
    // would make the next Close return without waiting for the peer's answer.
    heart_beat_timed_out_.store(false, std::memory_order_release);
    closed_event_.ResetEvent();
    data_event_.ResetEvent();
    {
      TLock lock(queue_lock_);
      frame_queue_.clear();
      pending_control_types_.clear();
    }
    response_headers_->Clear();
    {
      TLock lock(state_lock_);
      close_code_ = 0;
      close_reason_.clear();
      close_frame_sent_ = false;
      failure_close_ = false;
    }
    sub_protocol_.clear();
    server_extensions_.clear();
    message_complete_ = true;
    incoming_fragmented_ = false;
    incoming_text_.Reset();
    codec_.ResetReceiveBuffer();

    if (BeforeConnect.Assigned()) BeforeConnect(this);
    if (!OnIntervalThread()) CreateKey();

    if (heart_beat_options_->Enabled() || watch_dog_options_->Enabled()) {
      TLock lock(state_lock_);
      if (interval_thread_ && interval_thread_->IsFinished() && !OnIntervalThread()) interval_thread_.reset();
      // A thread that still runs is kept for the new session; a finished one was removed just
      // above, unless this call runs on it. The ticks restart so that times from the last session
      // do not count.
      if (!interval_thread_) interval_thread_.reset(NewThread<TScWSConnectionIntervalThread>(this));
      ping_tick_.store(0, std::memory_order_relaxed);
      pong_tick_.store(0, std::memory_order_relaxed);
    }

    auto request = std::make_unique<TScHttpWebRequest>(request_uri_);
    request->SetReadWriteTimeout(options_->ReadWriteTimeout());
    request->SetCredentials(options_->Credentials());
    request->SetIPVersion(options_->IPVersion());
    request->SetProxy(proxy_.get());
    request->SetSSLOptions(ssl_options_.get());
    for (const AnsiString& cookie : TScHttpParser::SplitTokens(options_->Cookies(), ';')) {
      request->Cookies().Add(cookie);
    }
    request->SetUserAgent(options_->UserAgent());
    // The handler has to be in place before the headers are assigned, so that the ones from the
    // options are checked by AcceptAnyHeader, which refuses none.
    request->Headers().OnCheckHeader =
        TScWebHeaderCollection::TCheckHeaderEvent::Of<&TScWebSocketClient::AcceptAnyHeader>(this);
    request->Headers().Assign(options_->RequestHeaders());
    request->SetUpgrade("websocket");
    request->SetConnection("Upgrade");
    TScWebHeaderCollection* headers = &request->Headers();
    if (!options_->Origin().empty()) headers->Add("Origin", options_->Origin());
    headers->Add("Sec-WebSocket-Key", key_);
    if (!options_->SubProtocols().empty()) headers->Add("Sec-WebSocket-Protocol", options_->SubProtocols());
    headers->Add("Sec-WebSocket-Version", "13");
    if (!options_->Extensions().empty()) headers->Add("Sec-WebSocket-Extensions", options_->Extensions());

    std::unique_ptr<TScHttpWebResponse> response = request->GetResponse(token);
    if (response->StatusCode() != scSwitchingProtocols) throw WebSocketException(SWSProtocolNotUsed);
    // The connection is taken over at once, so that a refused answer closes it rather than
    // leaving the response to drain a body that an upgrade never has.
    taken = TScHttpWebResponseHelper::GetSecureConnection(response.get());
    // Ownership passes here: the response must not keep the transport, or both it and this method
    // would release it.
    TScHttpWebResponseHelper::SetSecureConnection(response.get(), nullptr);

    const TScWebHeaderCollection* answer = &response->Headers();
    AnsiString value;
    // The header's text is left in the shared variable value, so each check must directly follow
    // its own require.
    auto require = [&](const char* name) {
      if (!answer->TryGetValue(name, value)) throw WebSocketException(Format(SWSHeaderNotFound, {name}));
    };
    auto incorrect = [](const char* name) { throw WebSocketException(Format(SWSHeaderIncorrect, {name})); };
    require("Upgrade");
    if (!SameText(Trim(value), "websocket")) incorrect("Upgrade");
    require("Connection");
    // Connection may list several tokens, such as "keep-alive, Upgrade", so the token is looked
    // for instead of comparing the whole value.
    if (!TScHttpParser::ContainsToken("Upgrade", value)) incorrect("Connection");
    require("Sec-WebSocket-Accept");
    // Base64 is case-sensitive: the accept value is compared exactly.
    if (Trim(value) != expected_accept_) incorrect("Sec-WebSocket-Accept");
    if (answer->TryGetValue("Sec-WebSocket-Extensions", value)) {
      // Beyond its use as a property, a non-empty value here relaxes CheckReceivedFrame: reserved
      // bits are then let through and text is not checked as UTF-8.
      server_extensions_ = value;
      if (!TScHttpParser::ContainsToken(value, options_->Extensions())) incorrect("Sec-WebSocket-Extensions");
    }
    if (answer->TryGetValue("Sec-WebSocket-Protocol", value)) {
      sub_protocol_ = value;
      if (!TScHttpParser::ContainsToken(value, options_->SubProtocols())) incorrect("Sec-WebSocket-Protocol");
    }
    response_headers_->Assign(answer);

    TScSecureConnection* upgraded = taken;
    // Cleared before the call: from OpenSession on, the transport belongs to connection_, and the
    // handler below would otherwise release it twice.
    taken = nullptr;
    OpenSession(upgraded);
    // Set last, so that frames buffered during the handshake are processed in OpenSession before
    // notifications can start a second reading.
    connection_->SetOnAsyncReceive(TNotifyEvent::Of<&TScWebSocketClient::DoDataReceived>(this));
  } catch (...) {
    if (taken != nullptr) {
      DisconnectQuietly(taken);
      taken->Release();
    }
    // The connect's own failure is rethrown below; the release's would only hide it.
    ReleaseConnectionQuietly();
    // Set for failures at any stage, including those before OpenSession, when the state still says
    // connecting and would block the next Connect.
    state_.store(sAborted, std::memory_order_release);
    // The attempt has ended: a watchdog waiting for an end sees it.
    WakeWaiters();
    throw;
  }
  if (heart_beat_options_->Enabled()) {
    // Until now the thread could only find the session connecting; waking it lets it see that the
    // session is open.
    TLock lock(state_lock_);
    if (interval_thread_) interval_thread_->Wake();
  }
}

void TScWebSocketClient::OpenSession(TScSecureConnection* connection) {
  {
    TLock lock(send_lock_);
    connection_ = connection;
    // The same pointer is kept in an atomic for DisconnectConnection, which cannot take the send
    // lock while another thread is blocked in a send.
    open_connection_.store(connection, std::memory_order_release);
    stream_broken_ = false;
  }
  connection_->SetAfterDisconnect(TNotifyEvent::Of<&TScWebSocketClient::DoDisconnected>(this));
  // Open before frames can arrive, so that a ping that comes at once can be answered.
  state_.store(sOpen, std::memory_order_release);
  // Frames that came with the handshake answer wait in the connection's read buffer,
  // where no data-arrived notification would find them.
  if (connection_->ReadPos() < connection_->ReadEnd()) DoDataReceived(nullptr);
}

void TScWebSocketClient::AcceptAnyHeader(const AnsiString& /*name*/, const AnsiString& /*value*/) {}

// --- sending --------------------------------------------------------------------------------

void TScWebSocketClient::CheckOpen() const {
  const TScWebSocketState state = State();
  // A received close still lets frames out, because the reply to it has to be sent. Once this side
  // has sent its own close frame, nothing may follow it.
  if ((state != sOpen && state != sCloseReceived) || connection_ == nullptr) {
    throw WebSocketException(SWSClientClosed);
  }
}

void TScWebSocketClient::WriteBuiltFrame() {
  const int32_t count = codec_.SendCount();
  const int32_t written = connection_->Write(codec_.SendData(), 0, count);
  // A short write counts as a failure, since the rest of the frame would be missing from the
  // stream.
  if (written < count) connection_->RaiseLastError();
}

void TScWebSocketClient::SendFrame(const uint8_t* data, int32_t count, TScWebSocketFrameType frameType,
                                   bool endOfMessage) {
  std::unique_lock<TCriticalSection> lock(send_lock_);
  SendFrameLocked(lock, data, count, frameType, endOfMessage);
}

// The caller holds send_lock_ through sendLock. It is passed by reference because a failed write
// unlocks it in EndBrokenSession, so the caller must not count on still holding it after an
// exception.
void TScWebSocketClient::SendFrameLocked(std::unique_lock<TCriticalSection>& sendLock, const uint8_t* data,
                                         int32_t count, TScWebSocketFrameType frameType, bool endOfMessage) {
  CheckOpen();
  if (stream_broken_) throw WebSocketException(SWSClientClosed);
  if (count < 0) RaiseInvalidArgument("Count");
  if (data == nullptr && count > 0) RaiseInvalidArgument("Data");
  const bool control = frameType == ftClose || frameType == ftPing || frameType == ftPong;
  // Continuation is worked out below from the message in progress, so callers name only the
  // message's real type.
  if (frameType == ftContinue) RaiseInvalidArgument("FrameType");
  const bool wasComplete = message_complete_;
  const TScWebSocketFrameType wasType = outgoing_message_type_;
  // Control frames leave the message state alone, so a ping may go between two parts of a message.
  // Sending "ab" without the end and then "c" with it makes the second a continuation frame,
  // provided the type is the same.
  if (!control) {
    if (message_complete_) {
      outgoing_message_type_ = frameType;
    } else {
      if (frameType != outgoing_message_type_) throw WebSocketException(SWSMessageTypeChanged);
      frameType = ftContinue;
    }
    message_complete_ = endOfMessage;
  }
  // Once a write has begun, a failure may have left a frame on the wire in part: nothing the
  // stream carries after it would be read as what it is.
  bool writing = false;
  try {
    // Zero means no splitting, and control frames may not be fragmented. With a limit of 4, a
    // final text of 10 bytes goes out as 4 bytes of text, 4 of continuation and 2 of continuation,
    // and only the last has the end mark.
    const uint32_t maxFragment = control ? 0 : options_->MaxFragmentSize();
    int32_t offset = 0;
    int32_t remaining = count;
    // The body runs once even when count is 0, as an empty ping or an empty message is still a
    // frame.
    do {
      int32_t piece = remaining;
      bool fin = control || endOfMessage;
      if (maxFragment != 0 && maxFragment < static_cast<uint32_t>(remaining)) {
        piece = static_cast<int32_t>(maxFragment);
        fin = false;
      }
      codec_.BuildFrame(data == nullptr ? nullptr : data + offset, piece, frameType, fin, *random_);
      // Set just before the first write and never cleared. A later piece that cannot be built
      // therefore ends the session too, because the peer already has the start of the message.
      writing = true;
      WriteBuiltFrame();
      offset += piece;
      remaining -= piece;
      frameType = ftContinue;
    } while (remaining > 0);
  } catch (...) {
    if (!writing) {
      // No byte has gone out, so the message state is put back and the caller may send the same
      // part again.
      message_complete_ = wasComplete;
      outgoing_message_type_ = wasType;
      throw;
    }
    EndBrokenSession(sendLock);
    throw;
  }
}

void TScWebSocketClient::EndBrokenSession(std::unique_lock<TCriticalSection>& sendLock) {
  // Set while the lock is still held: a thread waiting to send gets the lock next and is turned
  // away by this flag instead of writing behind half a frame.
  stream_broken_ = true;
  sendLock.unlock();
  {
    TLock lock(state_lock_);
    // As when the transport closes: after the server's close frame the disconnect ends the
    // session closed, with the server's code.
    const TScWebSocketState state = State();
    if (state == sOpen || state == sCloseSent) {
      state_.store(sAborted, std::memory_order_release);
      close_code_ = kCodeAbnormal;
    }
  }
  // Without the send lock: the transport's close waits for its receive thread, which may
  // be waiting for that lock to answer a ping.
  DisconnectConnectionQuietly();
  WakeWaiters();
}

void TScWebSocketClient::Send(const uint8_t* buffer, int32_t offset, int32_t count,
                              TScWebSocketMessageType messageType, bool endOfMessage) {
  if (messageType == mtClose) throw WebSocketException(SWSUseCloseMethod);
  // This relies on mtClose being the highest of the message types, with text and binary below it.
  if (messageType > mtClose) RaiseInvalidArgument("MessageType");
  if (offset < 0) RaiseInvalidArgument("Offset");
  // A null buffer stays null instead of being moved by the offset, so that the check for null with
  // a count above zero still works. The caller answers for offset and count lying inside the
  // buffer.
  SendFrame(buffer == nullptr ? nullptr : buffer + offset, count, messageType == mtText ? ftText : ftBinary,
            endOfMessage);
}

void TScWebSocketClient::Send(const TBytes& buffer, int32_t offset, int32_t count,
                              TScWebSocketMessageType messageType, bool endOfMessage) {
  // The sum is made in size_t, where two large int32_t values cannot overflow.
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > buffer.size()) {
    if (messageType == mtClose) throw WebSocketException(SWSUseCloseMethod);
    // Names the argument at fault: for 10 bytes, offset 12 gives "Offset", while offset 4 with
    // count 8 gives "Count".
    RaiseInvalidArgument(offset < 0 || static_cast<size_t>(offset) > buffer.size() ? "Offset" : "Count");
  }
  Send(buffer.data(), offset, count, messageType, endOfMessage);
}

void TScWebSocketClient::Send(const AnsiString& text) {
  const int32_t count = CheckedNarrow<int32_t>(text.size(), "Text length");
  SendFrame(reinterpret_cast<const uint8_t*>(text.data()), count, ftText, true);
}

void TScWebSocketClient::Ping(const TBytes& payload) {
  // Reset before sending; done afterwards, it could wipe out a pong that came back at once. Any
  // pong satisfies the wait, as payloads are not compared. Do not call this from a handler that
  // runs on the receiving thread, since that thread has to read the pong.
  pong_event_.ResetEvent();
  SendFrame(payload.data(), CheckedNarrow<int32_t>(payload.size(), "Payload length"), ftPing, true);
  const int32_t timeout = options_->ReadWriteTimeoutMs();
  const TWaitResult result = pong_event_.WaitFor(timeout < 0 ? INFINITE : static_cast<uint32_t>(timeout));
  const TScWebSocketState state = State();
  // The end of a session signals the event as well, so the state is checked to tell a pong from a
  // lost connection.
  if (result != wrSignaled || state == sClosed || state == sAborted) throw WebSocketException(SWSPingTimeout);
}

void TScWebSocketClient::SendPing() { SendFrame(nullptr, 0, ftPing, true); }

bool TScWebSocketClient::SendControlFrameIfIdle(const uint8_t* data, int32_t count, TScWebSocketFrameType frameType,
                                                std::atomic<uint32_t>* tick) {
  // Never waits: if another thread is sending, nothing is written and the result is false. The
  // tick is stored before the write, so that a fast pong cannot carry an earlier time than its
  // ping.
  std::unique_lock<TCriticalSection> lock(send_lock_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  if (tick != nullptr) tick->store(GetTickCount32(), std::memory_order_relaxed);
  SendFrameLocked(lock, data, count, frameType, true);
  return true;
}

void TScWebSocketClient::Pong(const TBytes& payload) {
  SendFrame(payload.data(), CheckedNarrow<int32_t>(payload.size(), "Payload length"), ftPong, true);
}

// --- closing --------------------------------------------------------------------------------

void TScWebSocketClient::TerminateIntervalThread() {
  TLock lock(state_lock_);
  // This only asks the thread to end; the destructor or a later Connect joins it. ProcessClose and
  // SendCloseFrame call it with the state lock already held, so that lock must stay re-entrant.
  if (interval_thread_) interval_thread_->Terminate();
}

// localCode is what CloseCode reports afterwards, wireCode what the peer is told. A protocol
// error, for example, is kept as 1006 here and sent as 1002. With kWireNoCode the reason stays
// local as well.
void TScWebSocketClient::SendCloseFrame(int32_t localCode, int32_t wireCode, const AnsiString& fullReason,
                                        bool failure) {
  // A control frame holds at most 125 bytes: the code and 123 of the reason, cut before a
  // character that would not fit whole.
  constexpr size_t kMaxReason = 123;
  AnsiString reason = fullReason;
  if (reason.size() > kMaxReason) {
    // cut is the index of the first byte dropped. If a two-byte character lies at 122 and 123,
    // byte 123 is a continuation byte, so the cut moves back to 122 and the whole character goes.
    size_t cut = kMaxReason;
    while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80) --cut;
    reason.resize(cut);
  }
  {
    TLock lock(state_lock_);
    const TScWebSocketState state = State();
    // A session sends one close frame at most. The flag is set under the lock before the write, so
    // of two threads closing at once the second returns here without an error.
    if ((state != sOpen && state != sCloseReceived) || close_frame_sent_) return;
    close_frame_sent_ = true;
    failure_close_ = failure;
    close_code_ = localCode;
    close_reason_ = reason;
  }
  // The frame goes out without the state lock: a transport that closes calls DoDisconnected
  // under its own lock, which then takes the state lock.
  ScopeExit after([&] {
    TLock lock(state_lock_);
    if (!heart_beat_timed_out_.load(std::memory_order_acquire)) TerminateIntervalThread();
    const TScWebSocketState state = State();
    if (state == sCloseReceived) {
      state_.store(sClosed, std::memory_order_release);
    } else if (state == sOpen) {
      state_.store(sCloseSent, std::memory_order_release);
    }
  });
  TBytes payload;
  if (wireCode != kWireNoCode) {
    payload.resize(2 + reason.size());
    // The code goes first in network byte order: 1000 becomes the bytes 03 E8.
    StoreBE16(payload.data(), static_cast<uint16_t>(wireCode));
    std::memcpy(payload.data() + 2, reason.data(), reason.size());
  }
  const int32_t count = CheckedNarrow<int32_t>(payload.size(), "Close reason length");
  if (!failure) {
    SendFrame(payload.data(), count, ftClose, true);
    return;
  }
  // A failure close never waits for a frame that another thread is writing (to a peer that may
  // read no more): it cannot go in the middle of that frame, and the disconnect that follows
  // ends the session and that write.
  SendControlFrameIfIdle(payload.data(), count, ftClose);
}

void TScWebSocketClient::SendClose(TScWebSocketCloseStatus status, const AnsiString& reason) {
  const int32_t code = CloseStatusToCode(status);
  // A code that may not appear in a frame is still recorded locally, and the peer gets an empty
  // close frame.
  SendCloseFrame(code, CloseCodeMaySend(code) ? code : kWireNoCode, reason);
}

void TScWebSocketClient::SendFailureClose(int32_t wireCode) {
  SendCloseFrame(kCodeAbnormal, wireCode, AnsiString(), true);
}

void TScWebSocketClient::Close(TScWebSocketCloseStatus status, const AnsiString& reason) {
  TLock clientLock(client_lock_);
  if (connection_ == nullptr) throw WebSocketException(SWSClientClosed);
  // Runs on every way out, so the transport is closed even if the frame could not be sent or no
  // answer came.
  ScopeExit disconnect([&] { DisconnectConnection(); });
  SendClose(status, reason);
  // Waits only when the peer's close frame is still due. If it came earlier, the reply has already
  // made the state closed. A timeout is no error here: the disconnect follows and DoDisconnected
  // records an aborted session.
  if (State() == sCloseSent) {
    const int32_t timeout = options_->ReadWriteTimeoutMs();
    closed_event_.WaitFor(timeout < 0 ? INFINITE : static_cast<uint32_t>(timeout));
  }
}

void TScWebSocketClient::Abort() {
  TLock clientLock(client_lock_);
  if (connection_ == nullptr) return;
  {
    // The thread is told to end together with the state change, so that it does not take the abort
    // for a lost connection to restore.
    TLock lock(state_lock_);
    if (interval_thread_) interval_thread_->Terminate();
    state_.store(sAborted, std::memory_order_release);
  }
  ScopeExit wake([&] { WakeWaiters(); });
  connection_->Disconnect();
}

void TScWebSocketClient::DisconnectConnection() {
  // No lock: a send blocked in the transport holds the send lock until the disconnect ends it.
  TScSecureConnection* connection = open_connection_.load(std::memory_order_acquire);
  if (connection != nullptr) connection->Disconnect();
}

void TScWebSocketClient::WakeWaiters() {
  // Setting the data event does not mean there is data. Receivers check the queue again and raise
  // if it is empty, and Ping checks the state.
  data_event_.SetEvent();
  pong_event_.SetEvent();
  closed_event_.SetEvent();
}

void TScWebSocketClient::ReleaseConnection() {
  if (connection_ == nullptr) return;
  WakeWaiters();
  // Disconnected before the locks are taken: a thread blocked in a write holds the send lock until
  // the disconnect makes that write end.
  DisconnectQuietly(connection_);
  try {
    connection_->SetOnAsyncReceive(nullptr);
  } catch (...) {
    // The connection is released below, so no data-arrived notification can reach this client.
  }
  TLock clientLock(client_lock_);
  TLock sendLock(send_lock_);
  open_connection_.store(nullptr, std::memory_order_release);
  connection_->Release();
  connection_ = nullptr;
}

// --- receiving ------------------------------------------------------------------------------

bool TScWebSocketClient::HasBufferedData() {
  // One notification can bring several frames, so both the codec's own buffer and the transport
  // are asked; a timeout of 0 polls without waiting.
  return codec_.HasBufferedData() || (connection_ != nullptr && connection_->WaitForData(0));
}

void TScWebSocketClient::DoDataReceived(TObject* /*sender*/) {
  try {
    TScWebSocketFrame frame;
    do {
      if (!codec_.ReadFrame(connection_, frame)) return;
      // Checked before either kind of processing, which may move the payload away and change the
      // message type that the check relies on.
      CheckReceivedFrame(frame);
      if (frame.FrameType == ftPing || frame.FrameType == ftPong) {
        ProcessControlMessage(frame);
      } else {
        const bool close = frame.FrameType == ftClose;
        ProcessDataFrame(frame);
        // A close frame is the last one a peer may send, so nothing behind it is read.
        if (close) return;
      }
    } while (HasBufferedData());
  } catch (const Exception& e) {
    int32_t wireCode = 1001;  // the transport failed
    // The specific classes are tested before WebSocketException, so that an oversized frame or bad
    // text keeps its own code instead of the general protocol error 1002.
    if (dynamic_cast<const EWebSocketFrameTooBig*>(&e) != nullptr) {
      wireCode = 1009;
    } else if (dynamic_cast<const EWebSocketInvalidPayload*>(&e) != nullptr) {
      wireCode = 1007;
    } else if (dynamic_cast<const WebSocketException*>(&e) != nullptr) {
      wireCode = 1002;
    }
    // The order matters: the broken message leaves the queue before anyone hears of the error, and
    // the flag is set before the close frame is sent, since SendCloseFrame would otherwise tell
    // the interval thread to end.
    DropUnfinishedMessage();
    DeliverAsyncErrorOrReport(e);
    heart_beat_timed_out_.store(true, std::memory_order_release);
    SendFailureCloseQuietly(wireCode);
    DisconnectConnectionQuietly();
  }
}

void TScWebSocketClient::DeliverAsyncErrorOrReport(const Exception& exception) noexcept {
  try {
    // An exception from the user's handler must not escape, or the close frame and the disconnect
    // after this call would be skipped.
    DoAsyncError(exception);
  } catch (...) {
    ReportCurrentScException();
  }
}

void TScWebSocketClient::SendFailureCloseQuietly(int32_t wireCode) noexcept {
  try {
    SendFailureClose(wireCode);
  } catch (...) {
    // Quietly: the session ends aborted whether or not the peer hears why.
  }
}

void TScWebSocketClient::DisconnectConnectionQuietly() noexcept {
  try {
    DisconnectConnection();
  } catch (...) {
    // Quietly: the state already says the session ended; the transport is released later.
  }
}

void TScWebSocketClient::ReleaseConnectionQuietly() noexcept {
  try {
    ReleaseConnection();
  } catch (...) {
    // Quietly: the client is going away or has failed already; the connection's own
    // destructor releases what the release could not.
  }
}

void TScWebSocketClient::DisconnectQuietly(TScSecureConnection* connection) noexcept {
  try {
    connection->Disconnect();
  } catch (...) {
    // Quietly: the connection is released right after, closed or not.
  }
}

namespace {

// The codes a close frame may carry from the peer: those an endpoint may send, and the
// registered 1012 to 1014.
bool CloseCodeMayReceive(int32_t code) { return CloseCodeMaySend(code) || (code >= 1012 && code <= 1014); }

}  // namespace

void TScWebSocketClient::CheckReceivedFrame(const TScWebSocketFrame& frame) {
  // Without an extension agreed no reserved bit has a meaning.
  if (frame.Rsv != 0 && server_extensions_.empty()) throw WebSocketException("Protocol error: reserved bits are set");
  const std::string_view payload(reinterpret_cast<const char*>(frame.Payload.data()), frame.Payload.size());
  switch (frame.FrameType) {
    case ftPing:
    case ftPong:
    case ftClose:
      if (!frame.Fin) throw WebSocketException("Protocol error: a control frame is fragmented");
      if (frame.Payload.size() > 125) throw WebSocketException("Protocol error: a control frame is longer than 125 bytes");
      if (frame.FrameType == ftClose && !frame.Payload.empty()) {
        // An empty payload is allowed and means no code, but a single byte cannot hold one.
        if (frame.Payload.size() < 2) throw WebSocketException("Protocol error: the close frame's code is cut short");
        const int32_t code = LoadBE16(frame.Payload.data());
        if (!CloseCodeMayReceive(code)) {
          throw WebSocketException(Format("Protocol error: close code %s is not allowed", {IntToStr(code)}));
        }
        if (!IsValidUtf8(payload.substr(2))) throw EWebSocketInvalidPayload("The close reason is not UTF-8 text");
      }
      // Returns before the fragment state is touched, because control frames may come between the
      // fragments of a message.
      return;
    case ftText:
    case ftBinary:
      if (incoming_fragmented_) throw WebSocketException("Protocol error: a new message inside a fragmented one");
      incoming_text_.Reset();
      break;
    case ftContinue:
      if (!incoming_fragmented_) throw WebSocketException("Protocol error: a continuation frame with no message");
      break;
  }
  incoming_fragmented_ = !frame.Fin;
  // A continuation frame does not say what it carries. Its type comes from the message's first
  // frame, which ProcessDataFrame stored in incoming_message_type_.
  const bool text = frame.FrameType == ftText || (frame.FrameType == ftContinue && incoming_message_type_ == mtText);
  // An agreed extension may carry text in another form.
  if (!text || !server_extensions_.empty()) return;
  // The check carries over from frame to frame: a character whose bytes are split between two
  // fragments passes, and only the final frame must end on a whole character.
  if (!incoming_text_.Add(payload) || (frame.Fin && !incoming_text_.Complete())) {
    throw EWebSocketInvalidPayload("The received text message is not UTF-8 text");
  }
}

void TScWebSocketClient::DropUnfinishedMessage() {
  // Works from the back to the last frame that ends a message: with one whole message and two
  // fragments queued, only the whole one stays. Readers never get to see fragments whose end
  // cannot come any more.
  TLock lock(queue_lock_);
  while (!frame_queue_.empty() && !frame_queue_.back()->EndOfMessage) frame_queue_.pop_back();
  if (frame_queue_.empty()) data_event_.ResetEvent();
}

void TScWebSocketClient::ProcessDataFrame(TScWebSocketFrame& frame) {
  int32_t closeCode = 0;
  bool closeHasCode = false;
  switch (frame.FrameType) {
    case ftText:
      incoming_message_type_ = mtText;
      break;
    case ftBinary:
      incoming_message_type_ = mtBinary;
      break;
    case ftClose:
      incoming_message_type_ = mtClose;
      closeHasCode = frame.Payload.size() >= 2;
      // Done before the frame is handed on, so that a reader who gets the close message already
      // finds its code, reason and state. The payload must be read here, as it is moved away
      // below.
      ProcessClose(frame.Payload);
      closeCode = CloseCode();
      break;
    default:
      break;
  }
  const bool isClose = frame.FrameType == ftClose;
  const TScOnWebSocketMessageEvent handler = OnMessage;
  if (handler.Assigned()) {
    auto* event = new TScWebSocketOnMessageAsyncEvent(link_, std::move(frame.Payload), incoming_message_type_, frame.Fin);
    event->Notify(events_call_mode_);
  } else {
    // The close frame is queued like data, so a Receive call reports it as a message of type
    // mtClose.
    TLock lock(queue_lock_);
    frame_queue_.push_back(
        std::make_unique<TScWebSocketDataFrame>(std::move(frame.Payload), incoming_message_type_, frame.Fin));
    data_event_.SetEvent();
  }
  if (isClose) {
    // The disconnect runs even if the reply fails. If this side began the close, the state is
    // closed by now and SendCloseFrame returns without sending a second frame.
    ScopeExit disconnect([&] { DisconnectConnection(); });
    // The reply echoes a code that may be sent and carries no payload otherwise.
    SendCloseFrame(closeCode, closeHasCode && CloseCodeMaySend(closeCode) ? closeCode : kWireNoCode,
                   CloseStatusDescription());
  }
}

void TScWebSocketClient::ProcessClose(const TBytes& payload) {
  TLock lock(state_lock_);
  if (!heart_beat_timed_out_.load(std::memory_order_acquire)) TerminateIntervalThread();
  // A session that was aborted, or ended by a failure close, keeps that end. The peer's close
  // frame (its answer, or one that crossed ours) comes in while the connection is being closed:
  // whether it is read before the disconnect depends on timing alone.
  if (failure_close_ || State() == sAborted) {
    closed_event_.SetEvent();
    return;
  }
  // The bytes 03 E8 followed by "bye" give code 1000 and reason "bye"; an empty payload gives
  // 1005.
  close_code_ = payload.size() >= 2 ? LoadBE16(payload.data()) : kCodeEmpty;
  close_reason_ = payload.size() >= 3 ? BytesToText(payload, 2) : AnsiString();
  const TScWebSocketState state = State();
  // A frame that answers ours completes the close. Otherwise the state stays close-received until
  // SendCloseFrame has replied.
  if (state == sCloseSent) {
    state_.store(sClosed, std::memory_order_release);
  } else if (state != sClosed) {
    state_.store(sCloseReceived, std::memory_order_release);
  }
  closed_event_.SetEvent();
}

void TScWebSocketClient::ProcessControlMessage(TScWebSocketFrame& frame) {
  TScWebSocketControlMessageType type;
  if (frame.FrameType == ftPing) {
    type = cmtPing;
  } else if (frame.FrameType == ftPong) {
    type = cmtPong;
    // The tick records when the last pong came, while the event releases a thread waiting in Ping.
    pong_tick_.store(GetTickCount32(), std::memory_order_relaxed);
    pong_event_.SetEvent();
  } else {
    throw Exception(Format(SInternalError, {"TScWebSocketClient.ProcessControlMessage", "FrameType",
                                            IntToStr(static_cast<int>(frame.FrameType))}));
  }
  const TScOnWebSocketControlMessageEvent handler = OnControlMessage;
  if (handler.Assigned()) {
    if (events_call_mode_ == ecDirectly) {
      handler(this, type);
    } else {
      {
        TLock lock(queue_lock_);
        // A notification carries no arguments, so the type waits in this list until
        // DoControlMessages collects it.
        pending_control_types_.push_back(type);
      }
      Deliver<&TScWebSocketClient::DoControlMessages>();
    }
  }
  // A pong has to return the ping's payload. It goes out after the handler step, so a slow handler
  // called directly delays the answer.
  if (type == cmtPing) Pong(frame.Payload);
}

void TScWebSocketClient::DoControlMessages() {
  std::vector<TScWebSocketControlMessageType> types;
  {
    TLock lock(queue_lock_);
    // Takes everything queued at once, so a later notification may find the list empty and call
    // nothing. The handlers run without the lock.
    types.swap(pending_control_types_);
  }
  const TScOnWebSocketControlMessageEvent handler = OnControlMessage;
  if (!handler.Assigned()) return;
  for (TScWebSocketControlMessageType type : types) handler(this, type);
}

void TScWebSocketClient::CheckReceive() const {
  if (connection_ == nullptr) throw WebSocketException(SWSClientClosed);
  // With a handler set, frames go to it and not into the queue, so a receive call would wait for
  // data that never arrives there.
  if (OnMessage.Assigned()) throw WebSocketException(SWSReceiveWithOnMessage);
}

bool TScWebSocketClient::WaitForQueue(int32_t timeout) {
  return data_event_.WaitFor(timeout < 0 ? INFINITE : static_cast<uint32_t>(timeout)) == wrSignaled;
}

int32_t TScWebSocketClient::Receive(uint8_t* buffer, int32_t offset, int32_t count,
                                    TScWebSocketMessageType& messageType, bool& endOfMessage) {
  CheckReceive();
  endOfMessage = false;
  // The wait applies only while the session is open. After its end, frames already queued can
  // still be read, and an empty queue raises instead. A timeout returns 0 with endOfMessage false.
  if (State() == sOpen && !WaitForQueue(options_->ReadWriteTimeoutMs())) return 0;
  TLock lock(queue_lock_);
  if (frame_queue_.empty()) throw WebSocketException(SWSNotEnoughData);
  // Looks ahead: the type of the next frame is reported and the frame stays in the queue.
  if (count <= 0) {
    messageType = frame_queue_.front()->MessageType;
    return 0;
  }
  if (buffer == nullptr || offset < 0) RaiseInvalidArgument("Data");
  int32_t copied = 0;
  // Goes on over several frames but never past the end of a message. From a final frame of 5 bytes
  // a count of 3 gives 3 bytes with endOfMessage false, and the next call gives the other 2 with
  // it true.
  while (count > 0 && !endOfMessage && !frame_queue_.empty()) {
    TScWebSocketDataFrame& frame = *frame_queue_.front();
    messageType = frame.MessageType;
    const int32_t unread = static_cast<int32_t>(frame.Payload.size()) - frame.ReadPos;
    if (count < unread) {
      std::memcpy(buffer + offset + copied, frame.Payload.data() + frame.ReadPos, static_cast<size_t>(count));
      frame.ReadPos += count;
      copied += count;
      count = 0;
    } else {
      if (unread > 0) {
        std::memcpy(buffer + offset + copied, frame.Payload.data() + frame.ReadPos, static_cast<size_t>(unread));
      }
      copied += unread;
      count -= unread;
      endOfMessage = frame.EndOfMessage;
      frame_queue_.erase(frame_queue_.begin());
      // Reset under the queue lock, so that a frame pushed by the receiving side at the same
      // moment cannot lose its signal.
      if (frame_queue_.empty()) data_event_.ResetEvent();
    }
  }
  return copied;
}

int32_t TScWebSocketClient::Receive(TBytes& buffer, int32_t offset, int32_t count,
                                    TScWebSocketMessageType& messageType, bool& endOfMessage) {
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > buffer.size()) {
    RaiseInvalidArgument("Count");
  }
  return Receive(buffer.data(), offset, count, messageType, endOfMessage);
}

namespace {

// Takes the queued frames of one message into the sink, frame by frame, waiting for the
// rest of a message that has not come whole yet.
template <class Sink>
void TakeMessage(TCriticalSection& queueLock, std::vector<std::unique_ptr<TScWebSocketDataFrame>>& queue,
                 TEvent& dataEvent, int32_t timeout, TScWebSocketMessageType& messageType, Sink&& sink) {
  const uint32_t wait = timeout < 0 ? INFINITE : static_cast<uint32_t>(timeout);
  while (true) {
    {
      TLock lock(queueLock);
      // An empty queue at this point means that the wait was ended by the session's end or that
      // another reader was faster. What the sink has taken by then is not put back.
      if (queue.empty()) throw WebSocketException(SWSNotEnoughData);
      while (!queue.empty()) {
        std::unique_ptr<TScWebSocketDataFrame> frame = std::move(queue.front());
        queue.erase(queue.begin());
        if (queue.empty()) dataEvent.ResetEvent();
        messageType = frame->MessageType;
        // The sink runs with the queue lock held, so a slow target stream also holds up the thread
        // that queues new frames.
        sink(*frame);
        if (frame->EndOfMessage) return;
      }
    }
    // Waits without the lock, so that the next frame can be queued. The timeout counts anew for
    // each wait, not for the whole message.
    if (dataEvent.WaitFor(wait) != wrSignaled) throw WebSocketException(SWSNotEnoughData);
  }
}

}  // namespace

void TScWebSocketClient::ReceiveMessage(TStream* stream, TScWebSocketMessageType& messageType, int32_t timeout) {
  CheckReceive();
  if (stream == nullptr) RaiseInvalidArgument("Stream");
  if (timeout < 0) timeout = options_->ReadWriteTimeoutMs();
  if (State() == sOpen && !WaitForQueue(timeout)) throw WebSocketException(SWSNotEnoughData);
  TakeMessage(queue_lock_, frame_queue_, data_event_, timeout, messageType, [&](TScWebSocketDataFrame& frame) {
    // An earlier Receive may have taken the front of this frame, so only what follows ReadPos is
    // written.
    const size_t unread = frame.Payload.size() - static_cast<size_t>(frame.ReadPos);
    if (unread > 0) stream->WriteBuffer(frame.Payload.data() + frame.ReadPos, static_cast<int64_t>(unread));
  });
}

void TScWebSocketClient::ReceiveMessage(TBytes& data, TScWebSocketMessageType& messageType, int32_t timeout) {
  CheckReceive();
  if (timeout < 0) timeout = options_->ReadWriteTimeoutMs();
  if (State() == sOpen && !WaitForQueue(timeout)) throw WebSocketException(SWSNotEnoughData);
  data.clear();
  bool first = true;
  TakeMessage(queue_lock_, frame_queue_, data_event_, timeout, messageType, [&](TScWebSocketDataFrame& frame) {
    // The first frame's buffer is taken over without a copy when nothing of it was read before;
    // later frames are appended to it.
    if (first && frame.ReadPos == 0) {
      data = std::move(frame.Payload);
    } else {
      data.insert(data.end(), frame.Payload.begin() + frame.ReadPos, frame.Payload.end());
    }
    first = false;
  });
}

// --- session end and background failures ------------------------------------------------------

template <void (TScWebSocketClient::*M)()>
void TScWebSocketClient::Deliver() {
  // A method delivered this way can wait in the event queue, so the destructor needs a matching
  // RemoveAsyncEvent for it.
  const TScNotification notification = TScNotification::Of<M>(this);
  switch (events_call_mode_) {
    case ecAsynchronous:
      AddAsyncEvent(notification);
      break;
    case ecSynchronous:
      SynchronizeMethod(notification);
      break;
    case ecDirectly:
      notification();
      break;
  }
}

void TScWebSocketClient::DoDisconnected(TObject* /*sender*/) {
  // Without the watchdog the thread has nothing left to do once the transport is gone; with it,
  // the thread stays to deal with the loss.
  if (!watch_dog_options_->Enabled()) TerminateIntervalThread();
  {
    TLock lock(state_lock_);
    const TScWebSocketState state = State();
    // Only a session whose peer has sent a close frame ends as closed. One that sent its own and
    // got no answer is recorded as aborted with 1006.
    if (state == sCloseReceived || state == sClosed) {
      state_.store(sClosed, std::memory_order_release);
    } else {
      state_.store(sAborted, std::memory_order_release);
      close_code_ = kCodeAbnormal;
    }
  }
  WakeWaiters();
  if (AfterDisconnect.Assigned()) Deliver<&TScWebSocketClient::DoAfterDisconnect>();
  TLock lock(state_lock_);
  // Woken last, when the new state is in place and the disconnect event has been passed on.
  if (interval_thread_) interval_thread_->Wake();
}

void TScWebSocketClient::DoAfterDisconnect() {
  const TNotifyEvent handler = AfterDisconnect;
  if (handler.Assigned()) handler(this);
}

void TScWebSocketClient::DoConnectFail() {
  if (!OnConnectFail.Assigned()) return;
  Deliver<&TScWebSocketClient::DoConnectFailNotify>();
}

void TScWebSocketClient::DoConnectFailNotify() {
  const TNotifyEvent handler = OnConnectFail;
  if (handler.Assigned()) handler(this);
}

void TScWebSocketClient::DoAsyncError(const Exception& exception) {
  if (!OnAsyncError.Assigned()) return;
  {
    TLock lock(state_lock_);
    // Cloned because the caught exception ends with its handler. Only one error is held: a second
    // one before delivery replaces the first.
    pending_error_ = CloneException(&exception);
  }
  // Called after the lock is released, since in direct mode the user's handler runs inside this
  // call.
  Deliver<&TScWebSocketClient::DoAsyncErrorNotify>();
}

void TScWebSocketClient::DoAsyncErrorNotify() {
  std::unique_ptr<Exception> error;
  {
    TLock lock(state_lock_);
    // Moving the error out means that a second notification for a replaced error finds nothing and
    // calls no handler.
    error = std::move(pending_error_);
  }
  const TScErrorEvent handler = OnAsyncError;
  if (error && handler.Assigned()) handler(this, *error);
}

}  // namespace kestro
