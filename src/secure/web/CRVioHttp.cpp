#include "secure/web/CRVioHttp.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/CRFunctions.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "platform/Units.h"
#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScUtils.h"
#include "secure/tls/ScSSLClient.h"
#include "secure/tls/ScSecureSocket.h"
#include "secure/web/CRHttp.h"

namespace kestro {

namespace {

constexpr size_t kThreadStack = 4194304;
constexpr int32_t kWaitTimeout = 15;
constexpr int32_t kKeepAliveTimeout = 30;
constexpr int32_t kCloseTimeout = 1;

TCRVio* NewHttpTunnel(const THttpOptions* httpOptions, const TProxyOptions* proxyOptions, const AnsiString& host,
                      int32_t port, TIPVersion ipVersion) {
  return new TCRVioHttp(nullptr, httpOptions, proxyOptions, host, port, ipVersion);
}

void InitializeScVioHttp() { SetHttpTunnelFactory(&NewHttpTunnel); }
void FinalizeScVioHttp() { SetHttpTunnelFactory(nullptr); }

uint32_t SecondsToMs(int64_t seconds) {
  const int64_t ms = seconds * 1000;
  return ms > std::numeric_limits<int32_t>::max() ? static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
                                                   : static_cast<uint32_t>(std::max<int64_t>(ms, 0));
}

bool ParseInt32Line(const AnsiString& line, int32_t& value) {
  const AnsiString t = Trim(line);
  if (t.empty() || t.find_first_not_of("0123456789-") != AnsiString::npos) return false;
  return TryStrToInt(t, value);
}

}  // namespace

KESTRO_UNIT("ScVioHttp", uoScVioHttp, InitializeScVioHttp, FinalizeScVioHttp);

// ---------------------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------------------

TTimerThread::TTimerThread(uint32_t intervalMs, TMethod<bool()> callback)
    : TThread(true, kThreadStack), interval_(intervalMs), callback_(callback), last_(GetTickCount32()) {
  Start();
}

TTimerThread::~TTimerThread() {
  Terminate();
  if (Started()) WaitFor();
}

void TTimerThread::Stamp() { last_.store(GetTickCount32(), std::memory_order_release); }

void TTimerThread::Execute() {
  const uint32_t step = std::max<uint32_t>(interval_ / 10, 1);
  while (!Terminated()) {
    wake_.WaitFor(step);
    if (Terminated()) break;
    if (TickDiff(last_.load(std::memory_order_acquire), GetTickCount32()) + step >= interval_) {
      if (!callback_()) break;
      Stamp();
    }
  }
}

THttpConnector::THttpConnector(TMethod<void()> run, TMethod<void()> abort)
    : TThread(true, kThreadStack), run_(run), abort_(abort) {
  Start();
}

THttpConnector::~THttpConnector() {
  try {
    abort_();
  } catch (...) {
    // A destructor may not throw; the thread is joined below whatever the abort did.
  }
  if (Started()) WaitFor();
}

void THttpConnector::Execute() {
  try {
    run_();
  } catch (...) {
    // The connect's outcome is read by the caller from what run_ leaves, not from here.
  }
  done_.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------
// The tunnel
// ---------------------------------------------------------------------------------------

TCRVioHttp::TCRVioHttp(TObject* reserved, const THttpOptions* httpOptions, const TProxyOptions* proxyOptions,
                       const AnsiString& host, int32_t port, TIPVersion ipVersion)
    : reserved_(reserved), host_(host), port_(port), ip_version_(ipVersion) {
  if (httpOptions != nullptr) {
    http_options_.Assign(httpOptions);
    http_options_.ProxyOptions = nullptr;
  }
  if (proxyOptions != nullptr) proxy_options_.Assign(proxyOptions);
  // The id tells the relay's tunnels apart: drawn from the secure generator.
  uint32_t r[2];
  RequireScRandom().Random(r, sizeof r);
  tunnel_id_ = IntToStr(r[0] % 1000000) + "_" + IntToStr(r[1] % 1000000);

  relay_url_ = Trim(http_options_.Url);
  if (!relay_url_.ends_with("/") && !relay_url_.ends_with(".php")) relay_url_ += "/";
  // The host goes into the query encoded, so that it cannot add parameters of its own.
  const AnsiString query = Format("s=%s&p=%d&id=%s", {TScHttpParser::UrlEncode(host_, nullptr), port_, tunnel_id_});
  test_url_ = relay_url_ + "?a=t&" + query;
  connect_url_ = relay_url_ + "?a=c&" + query;
}

TCRVioHttp::~TCRVioHttp() {
  CloseForDestroy();
  timer_.reset();
  pending_read_.reset();
}

void TCRVioHttp::SetIPVersion(TIPVersion value) {
  if (GetConnected()) throw SocketException("Cannot change TCP/IP version for the active connection");
  ip_version_ = value;
}

uint32_t TCRVioHttp::KeepAliveMs(int32_t seconds, int32_t receiveTimeout) {
  const int64_t d = receiveTimeout < 1 ? 7 : receiveTimeout;
  int64_t interval = seconds;
  if (interval > 2 * d)
    interval -= d;
  else
    interval /= 2;
  if (interval < 1) interval = 1;
  return SecondsToMs(interval);
}

std::unique_ptr<TScHttpWebRequest> TCRVioHttp::NewRequest(const AnsiString& url, TScRequestMethod method,
                                                          int32_t timeout) {
  auto request = std::make_unique<TScHttpWebRequest>(url);
  request->SetMethod(method);
  request->SetContentType("application/octet-stream");
  const TScRequestCachePolicy noStore(clNoCacheNoStore);
  request->SetCachePolicy(&noStore);
  request->SetIPVersion(ip_version_);
  request->SetReadWriteTimeout(timeout);
  TScNetworkCredential& credentials = request->Credentials();
  credentials.UserName = http_options_.Username;
  credentials.Password = http_options_.Password;
  credentials.Token = http_options_.Token;
  credentials.AuthenticationType = http_options_.AuthenticationType == atBearerToken ? watBearerToken : watBasic;
  TScWebProxy& proxy = request->Proxy();
  proxy.Address = proxy_options_.Hostname;
  proxy.Port = proxy_options_.Port;
  proxy.Credentials().UserName = proxy_options_.Username;
  proxy.Credentials().Password = proxy_options_.Password;
  proxy.UseSystemSettings = proxy_options_.UseSystemSettings;
  TScSSLClientOptions& ssl = request->SSLOptions();
  ssl.IgnoreServerCertificateConstraints = http_options_.TrustServerCertificate;
  ssl.IgnoreServerCertificateValidity = http_options_.TrustServerCertificate;
  ssl.TrustServerCertificate = http_options_.TrustServerCertificate;
  return request;
}

AnsiString TCRVioHttp::ActionUrl(char action) const {
  return relay_url_ + "?a=" + AnsiString(1, action) + "&port=" + IntToStr(relay_port_);
}

void TCRVioHttp::RaisePendingError() {
  std::unique_ptr<Exception> error;
  {
    TLock guard(lock_);
    error = std::move(pending_error_);
  }
  if (error != nullptr) RaiseException(error.get());
}

void TCRVioHttp::CheckReplyFlag(TScHttpWebResponse& response) {
  try {
    uint8_t flag[3];
    int32_t n = 0;
    while (n < 3) {
      const int32_t got = response.Read(flag, n, 3 - n);
      if (got <= 0) break;
      n += got;
    }
    if (n < 3) throw HttpException("Invalid script response. Failed to read success flag");
    const AnsiString text(reinterpret_cast<const char*>(flag), 3);
    if (SameText(text, "OK:")) return;
    AnsiString message = SameText(text, "ER:") ? AnsiString() : "HTTP script unknown error: " + text;
    uint8_t rest[1024];
    const int32_t got = response.Read(rest, 0, sizeof rest);
    if (got > 0) message.append(reinterpret_cast<const char*>(rest), static_cast<size_t>(got));
    throw HttpException(message.empty() ? AnsiString("HTTP script reported error") : message);
  } catch (...) {
    try {
      Close();
    } catch (...) {
      // The script's error is the one raised below; the close's would only hide it.
    }
    throw;
  }
}

std::unique_ptr<TScHttpWebResponse> TCRVioHttp::SendAction(char action, int32_t timeout, bool raisePending,
                                                           const uint8_t* body, int32_t count) {
  if (raisePending) RaisePendingError();
  const AnsiString url = action == 't' ? test_url_ + "&port=" + IntToStr(relay_port_) : ActionUrl(action);
  auto request = NewRequest(url, body != nullptr ? rmPOST : rmGET, timeout);
  if (body != nullptr) {
    request->SetContentLength(count);
    request->Write(body, count, nullptr);
  }
  std::unique_ptr<TScHttpWebResponse> response = request->GetResponse();
  CheckReplyFlag(*response);
  return response;
}

void TCRVioHttp::ReadTestPayload(TScHttpWebResponse& response) {
  uint8_t buffer[64];
  const int32_t n = response.Read(buffer, 0, sizeof buffer);
  const AnsiString text(reinterpret_cast<const char*>(buffer), static_cast<size_t>(std::max(n, 0)));
  const size_t first = text.find('\n', 1);
  const size_t second = first == AnsiString::npos ? AnsiString::npos : text.find('\n', first + 1);
  int32_t port = 0, seconds = 0;
  if (n < 4 || second == AnsiString::npos || !ParseInt32Line(text.substr(0, first), port) ||
      !ParseInt32Line(text.substr(first + 1, second - first - 1), seconds))
    throw HttpException("Invalid HTTP script response on connection");
  relay_port_ = port;
  keep_alive_interval_ = KeepAliveMs(seconds, receive_timeout_);
}

void TCRVioHttp::SendConnectRequest() {
  TScHttpWebRequest* request;
  {
    TLock guard(connect_request_lock_);
    request = connect_request_.get();
  }
  try {
    request->GetResponse();
  } catch (...) {
    connect_event_.SetEvent();
    request->Disconnect();
    throw;
  }
  request->Disconnect();
}

void TCRVioHttp::AbortConnectRequest() {
  TLock guard(connect_request_lock_);
  if (connect_request_ != nullptr) connect_request_->Abort();
}

void TCRVioHttp::StampTimer() {
  if (timer_ != nullptr) timer_->Stamp();
}

void TCRVioHttp::Connect() {
  TCRVio::TryConnect();
  SetLastErrorText({});
  const uint32_t limit = SecondsToMs(connection_timeout_);
  bool connected = false;
  AnsiString errorText;
  try {
    for (int attempt = 0; attempt < 3 && !connected; ++attempt) {
      connect_event_.ResetEvent();
      const uint32_t start = GetTickCount32();
      {
        // A new request per attempt: an aborted request stays aborted.
        TLock guard(connect_request_lock_);
        connect_request_ =
            NewRequest(connect_url_ + "&port=" + IntToStr(relay_port_), rmGET, connection_timeout_ > 0 ? connection_timeout_ : 30);
        connect_request_->OnConnected = TNotifyEvent(
            [](void* event, TObject*) { static_cast<TEvent*>(event)->SetEvent(); }, &connect_event_);
      }
      auto connector = std::make_unique<THttpConnector>(MethodOf<&TCRVioHttp::SendConnectRequest>(this),
                                                        MethodOf<&TCRVioHttp::AbortConnectRequest>(this));
      connect_event_.WaitFor(INFINITE);
      const int32_t testTimeout = std::max(connection_timeout_, 1);
      // Without a failure of the connect request itself, the last test failure is the
      // cause that the final error names.
      AnsiString testError;
      while (limit == 0 || TickDiff(start, GetTickCount32()) < limit) {
        try {
          std::unique_ptr<TScHttpWebResponse> reply = SendAction('t', testTimeout, true);
          ReadTestPayload(*reply);
          connected = true;
          break;
        } catch (const Exception& e) {
          testError = e.Message();
        }
        if (connector->Done()) break;
      }
      if (!connected) {
        TLock guard(connect_request_lock_);
        errorText = connect_request_->StatusCode() == scOK || connect_request_->StatusDescription().empty()
                        ? testError
                        : connect_request_->StatusDescription();
      }
      connector.reset();
    }
  } catch (const Exception& e) {
    SetLastErrorText(e.Message());
    throw;
  }
  if (!connected)
    throw HttpException(errorText.empty() ? AnsiString("Cannot establish HTTP connection")
                                          : "Cannot establish HTTP connection: " + errorText);
  timer_.reset();
  // A failed test reply closed the channel on the way; it is open now.
  TCRVio::TryConnect();
  tunnel_closed_.store(false, std::memory_order_release);
  timer_ = std::make_unique<TTimerThread>(keep_alive_interval_, MethodOf<&TCRVioHttp::KeepAlive>(this));
  timer_thread_.store(timer_->ThreadID(), std::memory_order_release);
  timer_->Stamp();
}

bool TCRVioHttp::KeepAlive() {
  if (!GetConnected()) return false;
  try {
    SendAction('l', kKeepAliveTimeout, false);
  } catch (const Exception& e) {
    TLock guard(lock_);
    pending_error_ = CloneException(&e);
  }
  return true;
}

void TCRVioHttp::Close() {
  if (!GetConnected()) {
    TCRVio::Close();
    return;
  }
  {
    TLock guard(Lock());
    if (tunnel_closed_.exchange(true, std::memory_order_acq_rel)) {
      TCRVio::Close();
      return;
    }
  }
  try {
    NewRequest(ActionUrl('x'), rmGET, kCloseTimeout)->GetResponse();
  } catch (...) {
    // The tunnel closes here either way; the server ends it too when its client is gone.
  }
  TCRVio::Close();
  {
    TLock guard(lock_);
    pending_error_.reset();
  }
  // The timer may be the caller (a reply check of its keep-alive closed the tunnel): it
  // ends by itself then, and the destructor or the next connect frees it.
  if (!pthread_equal(timer_thread_.load(std::memory_order_acquire), CurrentThreadID())) {
    timer_.reset();
    pending_read_.reset();
  }
}

int32_t TCRVioHttp::ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) {
  if (!GetConnected() || count == 0) return 0;
  SetLastErrorText({});
  int32_t result = 0;
  try {
    std::unique_ptr<TScHttpWebResponse> response = std::move(pending_read_);
    if (response == nullptr) {
      response = SendAction('r', receive_timeout_, true);
      StampTimer();
    }
    result = response->Read(buffer, offset, count);
    if (result == count && response->WaitForData(0)) pending_read_ = std::move(response);
  } catch (const Exception& e) {
    SetLastErrorText(e.Message());
  }
  return result;
}

int32_t TCRVioHttp::WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) {
  if (!GetConnected()) return 0;
  int32_t result = 0;
  try {
    while (result < count) {
      const int32_t piece = std::min(count - result, MaxWritePiece);
      SendAction('w', receive_timeout_, true, buffer + offset + result, piece);
      StampTimer();
      result += piece;
    }
  } catch (const Exception& e) {
    SetLastErrorText(e.Message());
  }
  return result;
}

int32_t TCRVioHttp::Write(const uint8_t* buffer, int32_t offset, int32_t count) {
  return WriteNoWait(buffer, offset, count);
}

bool TCRVioHttp::WaitForData(int32_t timeout) {
  if (pending_read_ != nullptr) return true;
  if (timeout == 0) return false;
  const uint32_t start = GetTickCount32();
  bool result = false;
  while (GetConnected()) {
    if (timeout > 0 && TickDiff(start, GetTickCount32()) >= static_cast<uint32_t>(timeout)) break;
    std::unique_ptr<TScHttpWebResponse> response;
    try {
      response = NewRequest(ActionUrl('s'), rmGET, kWaitTimeout)->GetResponse();
    } catch (const Exception&) {
      continue;
    }
    uint8_t flag[3];
    int32_t n = 0;
    while (n < 3) {
      const int32_t got = response->Read(flag, n, 3 - n);
      if (got <= 0) break;
      n += got;
    }
    if (n < 3) throw HttpException("Invalid script response. Failed to read success flag");
    if (SameText(AnsiString(reinterpret_cast<const char*>(flag), 3), "OK:")) {
      result = true;
      break;
    }
  }
  if (!GetConnected()) result = true;
  StampTimer();
  return result;
}

}  // namespace kestro
