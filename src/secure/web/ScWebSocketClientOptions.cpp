// The option objects of the WebSocket client and its heartbeat and watchdog thread.
#include <algorithm>
#include <limits>

#include "core/CRFunctions.h"
#include "platform/Filer.h"
#include "platform/Narrow.h"
#include "platform/Scope.h"
#include "secure/web/CRSecureConnection.h"
#include "secure/web/ScWebSocketClient.h"

namespace kestro {

// --- TScWebSocketClientOptions ------------------------------------------------------------

TScWebSocketClientOptions::TScWebSocketClientOptions(TScWebSocketClient* client)
    : client_(client),
      credentials_(std::make_unique<TScNetworkCredential>()),
      request_headers_(std::make_unique<TScWebHeaderCollection>()) {}

TScWebSocketClientOptions::~TScWebSocketClientOptions() = default;

void TScWebSocketClientOptions::CheckInactive() const {
  if (client_ != nullptr) client_->CheckInactive();
}

void TScWebSocketClientOptions::AssignTo(TPersistent* dest) const {
  auto* d = dynamic_cast<TScWebSocketClientOptions*>(dest);
  if (d == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  d->SetIPVersion(IPVersion());
  d->SetReadWriteTimeout(ReadWriteTimeout());
  d->SetCredentials(Credentials());
  d->SetOrigin(Origin());
  d->SetSubProtocols(SubProtocols());
  d->SetExtensions(Extensions());
  d->SetCookies(Cookies());
  d->SetUserAgent(UserAgent());
  d->SetRequestHeaders(RequestHeaders());
  d->SetMaxFragmentSize(MaxFragmentSize());
}

void TScWebSocketClientOptions::SetIPVersion(TIPVersion value) {
  if (value == ip_version_) return;
  CheckInactive();
  ip_version_ = value;
}

void TScWebSocketClientOptions::SetReadWriteTimeout(int32_t value) {
  if (value == ReadWriteTimeout()) return;
  read_write_timeout_.store(value, std::memory_order_relaxed);
  int32_t ms;
  if (value < 0) {
    ms = -1;
  } else if (value < 2147484) {
    ms = value * 1000;
  } else {
    ms = std::numeric_limits<int32_t>::max();
  }
  read_write_timeout_ms_.store(ms, std::memory_order_relaxed);
  if (client_ != nullptr) client_->ApplyTimeout(value);
}

void TScWebSocketClientOptions::SetCredentials(const TScNetworkCredential* value) {
  if (value == credentials_.get()) return;
  CheckInactive();
  credentials_->Assign(value);
}

void TScWebSocketClientOptions::SetOrigin(const AnsiString& value) {
  if (origin_ == value) return;
  CheckInactive();
  origin_ = value;
}

void TScWebSocketClientOptions::SetSubProtocols(const AnsiString& value) {
  if (sub_protocols_ == value) return;
  CheckInactive();
  sub_protocols_ = value;
}

void TScWebSocketClientOptions::SetExtensions(const AnsiString& value) {
  if (extensions_ == value) return;
  CheckInactive();
  extensions_ = value;
}

void TScWebSocketClientOptions::SetCookies(const AnsiString& value) {
  if (cookies_ == value) return;
  CheckInactive();
  cookies_ = value;
}

void TScWebSocketClientOptions::SetUserAgent(const AnsiString& value) {
  if (user_agent_ == value) return;
  CheckInactive();
  user_agent_ = value;
}

void TScWebSocketClientOptions::SetRequestHeaders(const TScWebHeaderCollection* value) {
  if (value == request_headers_.get()) return;
  CheckInactive();
  request_headers_->Assign(value);
}

AnsiString TScWebSocketClientOptions::RequestHeadersText() const { return request_headers_->GetText(); }

void TScWebSocketClientOptions::SetRequestHeadersText(const AnsiString& value) {
  CheckInactive();
  request_headers_->SetText(value);
}

namespace {

// An integer read from a stream that must lie within low..high.
int64_t ReadIntegerIn(TReader& reader, int64_t low, int64_t high) {
  const int64_t value = reader.ReadInteger();
  if (value < low || value > high) throw EReadError("Invalid property value");
  return value;
}

// A text property streamed through its getter and setter, stored when not empty.
template <class T>
void DefineText(TFiler* filer, std::string_view name, T& object, const AnsiString& (T::*get)() const,
                void (T::*set)(const AnsiString&)) {
  filer->DefineProperty(
      name, [&object, set](TReader& reader) { (object.*set)(reader.ReadString()); },
      [&object, get](TWriter& writer) { writer.WriteString((object.*get)()); }, !(object.*get)().empty());
}

// An integer property (32-bit signed) streamed through its getter and setter.
template <class T>
void DefineInteger(TFiler* filer, std::string_view name, T& object, int32_t (T::*get)() const,
                   void (T::*set)(int32_t), int32_t defaultValue) {
  filer->DefineProperty(
      name,
      [&object, set](TReader& reader) {
        (object.*set)(static_cast<int32_t>(
            ReadIntegerIn(reader, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
      },
      [&object, get](TWriter& writer) { writer.WriteInteger((object.*get)()); }, (object.*get)() != defaultValue);
}

template <class T>
void DefineBoolean(TFiler* filer, std::string_view name, T& object, bool (T::*get)() const, void (T::*set)(bool),
                   bool defaultValue) {
  filer->DefineProperty(
      name, [&object, set](TReader& reader) { (object.*set)(reader.ReadBoolean()); },
      [&object, get](TWriter& writer) { writer.WriteBoolean((object.*get)()); }, (object.*get)() != defaultValue);
}

}  // namespace

void TScWebSocketClientOptions::DefinePublishedProperties(TFiler* filer) {
  TPersistent::DefinePublishedProperties(filer);
  using O = TScWebSocketClientOptions;
  filer->DefineProperty(
      "IPVersion",
      [this](TReader& reader) { SetIPVersion(static_cast<TIPVersion>(ReadIntegerIn(reader, ivIPv4, ivIPBoth))); },
      [this](TWriter& writer) { writer.WriteInteger(ip_version_); }, ip_version_ != ivIPv4);
  DefineInteger(filer, "ReadWriteTimeout", *this, &O::ReadWriteTimeout, &O::SetReadWriteTimeout,
                DefaultReadWriteTimeout);
  // The credentials' plain parts; a password or token never goes into a stream.
  TScNetworkCredential& credentials = *credentials_;
  filer->DefineProperty(
      "Credentials.AuthenticationType",
      [this, &credentials](TReader& reader) {
        const auto value = static_cast<TScWebAuthenticationType>(ReadIntegerIn(reader, watBasic, watOther));
        CheckInactive();
        credentials.AuthenticationType = value;
      },
      [&credentials](TWriter& writer) { writer.WriteInteger(credentials.AuthenticationType); },
      credentials.AuthenticationType != watBasic);
  for (AnsiString* field : {&credentials.Domain, &credentials.UserName}) {
    filer->DefineProperty(
        field == &credentials.Domain ? "Credentials.Domain" : "Credentials.UserName",
        [this, field](TReader& reader) {
          AnsiString value = reader.ReadString();
          CheckInactive();
          *field = std::move(value);
        },
        [field](TWriter& writer) { writer.WriteString(*field); }, !field->empty());
  }
  DefineText(filer, "Origin", *this, &O::Origin, &O::SetOrigin);
  DefineText(filer, "SubProtocols", *this, &O::SubProtocols, &O::SetSubProtocols);
  DefineText(filer, "Extensions", *this, &O::Extensions, &O::SetExtensions);
  DefineText(filer, "Cookies", *this, &O::Cookies, &O::SetCookies);
  DefineText(filer, "UserAgent", *this, &O::UserAgent, &O::SetUserAgent);
  filer->DefineProperty(
      "MaxFragmentSize",
      [this](TReader& reader) {
        SetMaxFragmentSize(static_cast<uint32_t>(ReadIntegerIn(reader, 0, std::numeric_limits<uint32_t>::max())));
      },
      [this](TWriter& writer) { writer.WriteInteger(MaxFragmentSize()); }, MaxFragmentSize() != 0);
}

void TScWebSocketClientOptions::DefineProperties(TFiler* filer) {
  TPersistent::DefineProperties(filer);
  filer->DefineProperty(
      "RequestHeadersText", [this](TReader& reader) { SetRequestHeadersText(reader.ReadString()); },
      [this](TWriter& writer) { writer.WriteString(RequestHeadersText()); }, !RequestHeadersText().empty());
}

// --- TScHeartBeatOptions and TScWatchDogOptions --------------------------------------------

namespace {

template <class T, class V>
void SetGuarded(TScWebSocketClient* client, std::atomic<T>& field, V value) {
  if (field.load(std::memory_order_relaxed) == value) return;
  if (client != nullptr) client->CheckInactive();
  field.store(value, std::memory_order_relaxed);
}

}  // namespace

void TScHeartBeatOptions::AssignTo(TPersistent* dest) const {
  auto* d = dynamic_cast<TScHeartBeatOptions*>(dest);
  if (d == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  d->SetEnabled(Enabled());
  d->SetInterval(Interval());
  d->SetTimeout(Timeout());
}

void TScHeartBeatOptions::DefinePublishedProperties(TFiler* filer) {
  TPersistent::DefinePublishedProperties(filer);
  using O = TScHeartBeatOptions;
  DefineBoolean(filer, "Enabled", *this, &O::Enabled, &O::SetEnabled, false);
  DefineInteger(filer, "Interval", *this, &O::Interval, &O::SetInterval, 15);
  DefineInteger(filer, "Timeout", *this, &O::Timeout, &O::SetTimeout, 120);
}

void TScHeartBeatOptions::SetEnabled(bool value) { SetGuarded(client_, enabled_, value); }
void TScHeartBeatOptions::SetInterval(int32_t value) { SetGuarded(client_, interval_, value); }
void TScHeartBeatOptions::SetTimeout(int32_t value) { SetGuarded(client_, timeout_, value); }

void TScWatchDogOptions::AssignTo(TPersistent* dest) const {
  auto* d = dynamic_cast<TScWatchDogOptions*>(dest);
  if (d == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  d->SetEnabled(Enabled());
  d->SetAttempts(Attempts());
  d->SetInterval(Interval());
}

void TScWatchDogOptions::DefinePublishedProperties(TFiler* filer) {
  TPersistent::DefinePublishedProperties(filer);
  using O = TScWatchDogOptions;
  DefineBoolean(filer, "Enabled", *this, &O::Enabled, &O::SetEnabled, false);
  DefineInteger(filer, "Attempts", *this, &O::Attempts, &O::SetAttempts, 0);
  DefineInteger(filer, "Interval", *this, &O::Interval, &O::SetInterval, -1);
}

void TScWatchDogOptions::SetEnabled(bool value) { SetGuarded(client_, enabled_, value); }
void TScWatchDogOptions::SetAttempts(int32_t value) { SetGuarded(client_, attempts_, value); }
void TScWatchDogOptions::SetInterval(int32_t value) { SetGuarded(client_, interval_, value); }

// --- TScWSConnectionIntervalThread ----------------------------------------------------------

TScWSConnectionIntervalThread::TScWSConnectionIntervalThread(TScWebSocketClient* client)
    : TThread(false, StackSize), client_(client) {}

TScWSConnectionIntervalThread::~TScWSConnectionIntervalThread() {
  Terminate();
  wake_event_.SetEvent();
  if (Started() && !SameThreadID(ThreadID(), CurrentThreadID())) WaitFor();
}

bool TScWSConnectionIntervalThread::PingAnswered(uint32_t pingTick, uint32_t pongTick) {
  if (pingTick <= pongTick) return true;
  return pingTick > 0xF0000000u && pongTick < 0x10000000u && pongTick != 0;
}

int32_t TScWSConnectionIntervalThread::FirstReconnectDelay(int32_t interval, uint32_t random) {
  if (interval < 0) return static_cast<int32_t>(random % 5000u) + 1;
  return ClampNarrow<int32_t>(int64_t{interval} * 1000);
}

int32_t TScWSConnectionIntervalThread::NextReconnectDelay(int32_t interval, int32_t wait) {
  if (interval >= 0 || wait >= MaxGrowingDelayMs) return wait;
  // By half, and by at least 1 ms: a first delay of 1 ms would never grow by half of it.
  return wait + std::max(wait / 2, 1);
}

void TScWSConnectionIntervalThread::Execute() {
  int32_t wait = -1;
  int32_t attemptsLeft = NoReconnect;
  bool reconnecting = false;
  int32_t tickCount = 0;
  TScWebSocketClient& client = *client_;
  while (!Terminated()) {
    wake_event_.WaitFor(wait < 0 ? INFINITE : static_cast<uint32_t>(wait));
    wake_event_.ResetEvent();
    if (Terminated()) break;

    // Heartbeat.
    if (client.HeartBeatOptions()->Enabled() && client.State() == sOpen) {
      reconnecting = false;
      attemptsLeft = NoReconnect;
      if (wait == -1) tickCount = 0;
      wait = 1000;
      ++tickCount;
      const uint32_t pingTick = client.ping_tick_.load(std::memory_order_relaxed);
      const bool answered = PingAnswered(pingTick, client.pong_tick_.load(std::memory_order_relaxed));
      if (!answered) {
        const uint32_t elapsed = TickDiff(pingTick, GetTickCount32()) / 1000;
        if (static_cast<int64_t>(elapsed) > client.HeartBeatOptions()->Timeout()) {
          client.heart_beat_timed_out_.store(true, std::memory_order_release);
          client.SendFailureCloseQuietly(1001);
          client.DisconnectConnectionQuietly();
          continue;
        }
      }
      if (tickCount < client.HeartBeatOptions()->Interval()) continue;
      // While another thread writes a frame the ping waits for it, one tick at a time, so that
      // this thread stays free to end the session; a ping that has not gone out is not
      // counted as unanswered.
      try {
        if (!client.SendControlFrameIfIdle(nullptr, 0, ftPing, answered ? &client.ping_tick_ : nullptr)) continue;
        tickCount = 0;
      } catch (const Exception& e) {
        tickCount = 0;
        client.DeliverAsyncErrorOrReport(e);
      }
      continue;
    }

    // Watchdog.
    if (!client.WatchDogOptions()->Enabled() || Terminated()) {
      wait = -1;
      continue;
    }
    client.closed_event_.WaitFor(INFINITE);
    if (Terminated()) break;
    if (!reconnecting) {
      // An end has just been seen.
      reconnecting = true;
      const int32_t attempts = client.WatchDogOptions()->Attempts();
      attemptsLeft = attempts > 0 ? attempts : NoReconnect;
      uint32_t random = 0;
      client.random_->Random(&random, sizeof random);
      wait = FirstReconnectDelay(client.WatchDogOptions()->Interval(), random);
      continue;
    }
    if (attemptsLeft != NoReconnect) --attemptsLeft;
    try {
      if (client.State() != sOpen) client.Connect(nullptr);
      wait = -1;
      reconnecting = false;
      attemptsLeft = NoReconnect;
    } catch (const Exception& e) {
      if (client.State() == sOpen) {
        wait = -1;
        reconnecting = false;
        attemptsLeft = NoReconnect;
        continue;
      }
      client.DeliverAsyncErrorOrReport(e);
      if (attemptsLeft <= 0) {
        try {
          client.DoConnectFail();
        } catch (...) {
          // The watchdog ends here in any case; the handler's failure goes to the report.
          ReportCurrentScException();
        }
        break;
      }
      wait = NextReconnectDelay(client.WatchDogOptions()->Interval(), wait);
    }
  }
  finished_.store(true, std::memory_order_release);
}

// --- TScWebSocketOnMessageAsyncEvent --------------------------------------------------------

TScWebSocketOnMessageAsyncEvent::TScWebSocketOnMessageAsyncEvent(std::shared_ptr<TLink> link, TBytes data,
                                                                 TScWebSocketMessageType messageType,
                                                                 bool endOfMessage)
    : link_(std::move(link)), data_(std::move(data)), message_type_(messageType), end_of_message_(endOfMessage) {}

void TScWebSocketOnMessageAsyncEvent::InternalNotify() {
  TScWebSocketClient* client = link_->Enter();
  if (client == nullptr) return;
  ScopeExit leave([&] { link_->Leave(); });
  const TScOnWebSocketMessageEvent handler = client->OnMessage;
  if (handler.Assigned()) handler(client, data_, message_type_, end_of_message_);
}

namespace {

// The link whose delivery runs in this thread, if any.
thread_local const TScWebSocketOnMessageAsyncEvent::TLink* tls_delivering = nullptr;

}  // namespace

TScWebSocketClient* TScWebSocketOnMessageAsyncEvent::TLink::Enter() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (client_ == nullptr) return nullptr;
  ++running_;
  tls_delivering = this;
  return client_;
}

void TScWebSocketOnMessageAsyncEvent::TLink::Leave() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    tls_delivering = nullptr;
  }
  idle_.notify_all();
}

void TScWebSocketOnMessageAsyncEvent::TLink::Detach() {
  std::unique_lock<std::mutex> lock(mutex_);
  client_ = nullptr;
  const int own = tls_delivering == this ? 1 : 0;
  idle_.wait(lock, [&] { return running_ <= own; });
}

}  // namespace kestro
