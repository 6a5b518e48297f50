// The request: its properties, its buffered body and the exchange of GetResponse.
#include "secure/web/CRHttp.h"

#include <algorithm>
#include <limits>

#include "core/CRFunctions.h"
#include "net/CRVio.h"
#include "platform/Numbers.h"
#include "platform/Secret.h"
#include "platform/StrUtils.h"
#include "platform/Streams.h"
#include "platform/Units.h"
#include "secure/foundation/ScUtils.h"
#include "secure/foundation/ScVantorStorage.h"
#include "secure/pki/ScVantorCRL.h"
#include "secure/tls/ScSSLClient.h"

namespace kestro {

namespace {

constexpr const char* kMethodNames[] = {"GET", "HEAD", "OPTIONS", "POST", "PUT", "DELETE", "TRACE", "CONNECT", "PATCH"};

[[noreturn]] void RaiseNotExecuted() {
  throw HttpException("The operation is not allowed when the request is not executed");
}

// Methods that may be sent again after the connection broke (RFC 9110 9.2.2).
bool IsIdempotent(TScRequestMethod method) {
  switch (method) {
    case rmGET: case rmHEAD: case rmOPTIONS: case rmPUT: case rmDELETE: case rmTRACE:
      return true;
    default:
      return false;
  }
}

// The CRL download of the revocation check: a GET through the proxy given, the body as
// it came.
TBytes CRLHttpGet(const AnsiString& url, const TProxyOptions* proxyOptions) {
  TScHttpWebRequest request(url);
  if (proxyOptions != nullptr) {
    TScWebProxy& proxy = request.Proxy();
    proxy.Address = proxyOptions->Hostname;
    proxy.Port = proxyOptions->Port;
    proxy.Credentials().UserName = proxyOptions->Username;
    proxy.Credentials().Password = proxyOptions->Password;
    proxy.SocksVersion = proxyOptions->SocksVersion;
    proxy.UseSystemSettings = proxyOptions->UseSystemSettings;
  }
  std::unique_ptr<TScHttpWebResponse> response = request.GetResponse();
  TMemoryStream stream;
  response->ReadToStream(&stream);
  TBytes body(static_cast<size_t>(stream.GetSize()));
  stream.SetPosition(0);
  if (!body.empty()) stream.ReadBuffer(body.data(), static_cast<int64_t>(body.size()));
  return body;
}

void InitializeScHttp() {
  RegisterExceptionClass<HttpException>();
  SetCRLHttpGet(&CRLHttpGet);
}

void FinalizeScHttp() { SetCRLHttpGet(nullptr); }

}  // namespace

KESTRO_UNIT("ScHttp", uoScHttp, InitializeScHttp, FinalizeScHttp);

const char* RequestMethodName(TScRequestMethod method) {
  return method <= rmPATCH ? kMethodNames[method] : "";
}

bool MethodSendsBody(TScRequestMethod method) {
  switch (method) {
    case rmOPTIONS: case rmPOST: case rmPUT: case rmDELETE: case rmTRACE: case rmPATCH:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------------------

TScHttpWebRequest::TScHttpWebRequest(TComponent* owner) : TComponent(owner) { Init(); }

TScHttpWebRequest::TScHttpWebRequest(const AnsiString& requestUri) : TComponent(nullptr) {
  Init();
  request_uri_ = Trim(requestUri);
  current_uri_ = request_uri_;
  async_read_ = true;
}

void TScHttpWebRequest::Init() {
  cache_policy_ = std::make_unique<TScRequestCachePolicy>();
  credentials_ = std::make_unique<TScNetworkCredential>();
  headers_ = std::make_unique<TScWebRequestHeaderCollection>(
      this, MethodOf<&TScHttpWebRequest::BuildHeaderBlock>(this));
  protocol_version_ = std::make_unique<TScVersion>(1, 1);
  proxy_ = std::make_unique<TScWebProxy>();
  ssl_options_ = std::make_unique<TScSSLClientOptions>(this);
  cookies_.SetDelimiter(';');
}

TScHttpWebRequest::~TScHttpWebRequest() {
  TScSecureConnection* held = nullptr;
  {
    TLock guard(lock_);
    held = held_;
    held_ = nullptr;
  }
  if (held != nullptr) held->Release();
}

void TScHttpWebRequest::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component != nullptr && ssl_options_ != nullptr &&
      component == ssl_options_->Storage())
    ssl_options_->SetStorage(nullptr);
}

// ---------------------------------------------------------------------------------------
// Checks
// ---------------------------------------------------------------------------------------

void TScHttpWebRequest::CheckNotExecuted() const {
  if (held_ != nullptr) throw HttpException("The operation is not allowed when the request is executed");
}

void TScHttpWebRequest::CheckCancelled() {
  TLock guard(lock_);
  if (aborted_) throw OperationCanceledException("Operation canceled");
}

void TScHttpWebRequest::CheckBody() const {
  if ((method_ == rmGET || method_ == rmHEAD) && (content_length_ >= 0 || send_chunked_))
    throw HttpException(Format("Cannot send a content-body with the %s verb-type", {RequestMethodName(method_)}));
  if ((method_ == rmPOST || method_ == rmPUT) && content_length_ == -1 && !send_chunked_)
    throw HttpException("ContentLength must be set for POST or PUT requests");
  if (send_chunked_) {
    if (request_stream_ == nullptr && !on_get_next_chunk_data_)
      throw HttpException("RequestStream must be assigned when SendChunked is set");
    if (!body_.empty()) throw HttpException("Buffered data should not be wrote when SendChunked is set");
  } else {
    if (request_stream_ != nullptr) throw HttpException("RequestStream should not be assigned when SendChunked is set");
    if (content_length_ > 0 && static_cast<int64_t>(body_.size()) < content_length_)
      throw HttpException("You must write ContentLength bytes to the request buffer before calling GetResponse");
    if (transfer_encoding_ == "chunked") throw HttpException("SendChunked must be set when TransferEncoding is set");
  }
}

// ---------------------------------------------------------------------------------------
// The buffered body
// ---------------------------------------------------------------------------------------

namespace {
void CheckNotChunked(bool sendChunked) {
  if (sendChunked) throw HttpException("You can not write buffered data when SendChunked is set");
}
}  // namespace

void TScHttpWebRequest::WriteBuffer(const TBytes& bytes, int32_t offset, int32_t count) {
  CheckNotChunked(send_chunked_);
  if (count < 1) return;
  if (offset < 0 || static_cast<int64_t>(offset) + count > static_cast<int64_t>(bytes.size()))
    throw ArgumentException("Invalid input arguments");
  body_.insert(body_.end(), bytes.begin() + offset, bytes.begin() + offset + count);
}

void TScHttpWebRequest::WriteBuffer(const TBytes& bytes) {
  CheckNotChunked(send_chunked_);
  body_.insert(body_.end(), bytes.begin(), bytes.end());
}

void TScHttpWebRequest::WriteStream(TStream* stream) {
  CheckNotChunked(send_chunked_);
  KESTRO_ASSERT(stream != nullptr, "ScHttp");
  const int64_t length = stream->GetSize() - stream->GetPosition();
  TBytes bytes(static_cast<size_t>(std::max<int64_t>(length, 0)));
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  body_ = std::move(bytes);
}

void TScHttpWebRequest::WriteFormData(const TStringList& strings, const Encoding* encoding) {
  CheckNotChunked(send_chunked_);
  AnsiString text;
  for (int i = 0; i < strings.Count(); ++i) {
    if (i > 0) text += '&';
    const AnsiString& item = strings.Strings(i);
    const size_t eq = item.find('=');
    if (eq == AnsiString::npos) {
      text += TScHttpParser::UrlEncode(item, encoding);
    } else {
      text += TScHttpParser::UrlEncode(std::string_view(item).substr(0, eq), encoding);
      text += '=';
      text += TScHttpParser::UrlEncode(std::string_view(item).substr(eq + 1), encoding);
    }
  }
  body_.insert(body_.end(), text.begin(), text.end());
}

TBytes TScHttpWebRequest::ReadBuffer() const {
  if (content_length_ != -1 && content_length_ < static_cast<int64_t>(body_.size()))
    return TBytes(body_.begin(), body_.begin() + content_length_);
  return body_;
}

int32_t TScHttpWebRequest::Read(void* buffer, int32_t count, int32_t* read) {
  int64_t n = std::min<int64_t>(std::max(count, 0), static_cast<int64_t>(body_.size()));
  if (content_length_ != -1) n = std::min(n, content_length_);
  if (n > 0 && buffer != nullptr) std::memcpy(buffer, body_.data(), static_cast<size_t>(n));
  if (read != nullptr) *read = static_cast<int32_t>(n);
  return 0;
}

int32_t TScHttpWebRequest::Write(const void* buffer, int32_t count, int32_t* written) {
  CheckNotChunked(send_chunked_);
  if (written != nullptr) *written = count;
  if (buffer != nullptr && count > 0) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    body_.insert(body_.end(), p, p + count);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Connection control
// ---------------------------------------------------------------------------------------

void TScHttpWebRequest::Abort() {
  TLock guard(lock_);
  if (held_ != nullptr) held_->Close();
  aborted_ = true;
}

void TScHttpWebRequest::ReleaseConnection() {
  TScSecureConnection* held = nullptr;
  {
    TLock guard(lock_);
    held = held_;
    held_ = nullptr;
  }
  if (held == nullptr) return;
  try {
    held->Disconnect();
  } catch (...) {
    held->Release();
    throw;
  }
  held->Release();
}

void TScHttpWebRequest::Disconnect() {
  ReleaseConnection();
  body_.clear();
}

bool TScHttpWebRequest::IsSecure() { return held_ != nullptr && held_->GetIsSecure(); }

void TScHttpWebRequest::SaveSSLSessionInfo() {
  if (held_ == nullptr || held_->GetSessionInfo() == nullptr) RaiseNotExecuted();
  if (session_info_ == nullptr) session_info_ = std::make_unique<TScSSLSessionInfo>();
  session_info_->Assign(held_->GetSessionInfo());
}

AnsiString TScHttpWebRequest::HeadersText() const { return headers_->GetText(); }

void TScHttpWebRequest::SetHeadersText(const AnsiString& text) {
  CheckNotExecuted();
  headers_->SetText(text);
}

// ---------------------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------------------

#define KESTRO_HTTP_SETTER(Name, Type, field) \
  void TScHttpWebRequest::Set##Name(Type value) { \
    CheckNotExecuted();                            \
    field = value;                                 \
  }

KESTRO_HTTP_SETTER(Accept, const AnsiString&, accept_)
KESTRO_HTTP_SETTER(Connection, const AnsiString&, connection_text_)
KESTRO_HTTP_SETTER(ConnectionGroupName, const AnsiString&, connection_group_name_)
KESTRO_HTTP_SETTER(ContentLength, int64_t, content_length_)
KESTRO_HTTP_SETTER(ContentType, const AnsiString&, content_type_)
KESTRO_HTTP_SETTER(Date, TDateTime, date_)
KESTRO_HTTP_SETTER(Expect, const AnsiString&, expect_)
KESTRO_HTTP_SETTER(From, const AnsiString&, from_)
KESTRO_HTTP_SETTER(Host, const AnsiString&, host_)
KESTRO_HTTP_SETTER(IfModifiedSince, TDateTime, if_modified_since_)
KESTRO_HTTP_SETTER(Method, TScRequestMethod, method_)
KESTRO_HTTP_SETTER(Range, const AnsiString&, range_)
KESTRO_HTTP_SETTER(Referer, const AnsiString&, referer_)
KESTRO_HTTP_SETTER(Upgrade, const AnsiString&, upgrade_)
KESTRO_HTTP_SETTER(UserAgent, const AnsiString&, user_agent_)
KESTRO_HTTP_SETTER(IPVersion, TIPVersion, ip_version_)
KESTRO_HTTP_SETTER(MaximumAutomaticRedirections, int32_t, maximum_automatic_redirections_)
KESTRO_HTTP_SETTER(MaximumAutomaticReconnections, int32_t, maximum_automatic_reconnections_)
KESTRO_HTTP_SETTER(SendBlockSize, int32_t, send_block_size_)
KESTRO_HTTP_SETTER(RequestStream, TStream*, request_stream_)
KESTRO_HTTP_SETTER(AllowedStatusCodes, const TScHttpStatusCodes&, allowed_status_codes_)
KESTRO_HTTP_SETTER(AsyncRead, bool, async_read_)
KESTRO_HTTP_SETTER(OnGetNextChunkData, const TScOnGetNextChunkDataEvent&, on_get_next_chunk_data_)

#undef KESTRO_HTTP_SETTER

void TScHttpWebRequest::SetCachePolicy(const TScRequestCachePolicy* value) {
  CheckNotExecuted();
  cache_policy_->Assign(value);
}

void TScHttpWebRequest::SetCookies(const TStringList& value) {
  CheckNotExecuted();
  cookies_.Assign(&value);
}

void TScHttpWebRequest::SetCredentials(const TScNetworkCredential* value) {
  CheckNotExecuted();
  credentials_->Assign(value);
}

void TScHttpWebRequest::SetHeaders(const TScWebHeaderCollection* value) {
  CheckNotExecuted();
  headers_->Assign(value);
}

void TScHttpWebRequest::SetProtocolVersion(const TScVersion* value) {
  CheckNotExecuted();
  protocol_version_->Assign(value);
}

void TScHttpWebRequest::SetProxy(const TScWebProxy* value) {
  CheckNotExecuted();
  proxy_->Assign(value);
}

void TScHttpWebRequest::SetSSLOptions(const TScSSLClientOptions* value) {
  CheckNotExecuted();
  ssl_options_->Assign(value);
}

void TScHttpWebRequest::SetKeepAlive(bool value) {
  CheckNotExecuted();
  if (value == keep_alive_) return;
  keep_alive_ = value;
  AdjustConnectionHeader();
}

void TScHttpWebRequest::SetReadWriteTimeout(int32_t value) {
  CheckNotExecuted();
  if (value == read_write_timeout_) return;
  read_write_timeout_ = value;
}

void TScHttpWebRequest::SetRequestUri(const AnsiString& value) {
  CheckNotExecuted();
  request_uri_ = Trim(value);
  current_uri_ = request_uri_;
}

void TScHttpWebRequest::SetTransferEncoding(const AnsiString& value) {
  CheckNotExecuted();
  if (send_chunked_ && SameText(value, "binary"))
    throw ArgumentException("TransferEncoding can not be 'binary' when SendChunked is set");
  transfer_encoding_ = value;
}

void TScHttpWebRequest::SetSendChunked(bool value) {
  CheckNotExecuted();
  send_chunked_ = value;
  if (value && SameText(transfer_encoding_, "binary")) transfer_encoding_ = "chunked";
}

// ---------------------------------------------------------------------------------------
// The exchange
// ---------------------------------------------------------------------------------------

void TScHttpWebRequest::SplitCurrentUri() {
  TUriParts parts;
  TScHttpParser::ParseURL(current_uri_, parts.scheme, parts.user, parts.password, parts.host, parts.portText,
                          parts.path, parts.document, parts.parameters, parts.query, parts.fragment);
  if (parts.scheme.empty()) parts.scheme = "http:";
  if (!parts.user.empty() || !parts.password.empty()) {
    credentials_->UserName = parts.user;
    credentials_->Password = parts.password;
  }
  SecureWipe(parts.password);
  const AnsiString portText = parts.portText.empty() ? DefaultPortOfScheme(parts.scheme) : parts.portText.substr(1);
  parts.port = StrToInt(portText);
  uri_ = std::move(parts);

  // The origin of the first pass; a redirect elsewhere loses the credentials and cookies.
  const AnsiString origin = LowerCase(uri_.scheme) + "//" + LowerCase(uri_.host) + ":" + IntToStr(uri_.port);
  if (origin_.empty()) origin_ = origin;
  same_origin_ = origin == origin_;
}

TCRProxyType TScHttpWebRequest::ProxyTypeFor() {
  if (proxy_->SocksVersion != svNoSocks) return ptSocks;
  if (SameText(uri_.scheme, "http:")) return ptHttp;
  if (SameText(uri_.scheme, "https:")) return ptHttps;
  return ptSocks;
}

void TScHttpWebRequest::Connect(TScHttpWebResponse& response, TScCancellationToken* token,
                                bool& brokenConnection) {
  const bool secure = SameText(uri_.scheme, "https:") || SameText(uri_.scheme, "wss:");
  ssl_options_->ServerName = uri_.host;

  TScSecureConnection* connection = nullptr;
  bool pooled = false;
  {
    TScSecureConnectionParameters params;
    params.ConnectionGroupName = connection_group_name_;
    if (!proxy_->Address.empty() && proxy_->SocksVersion == svNoSocks) {
      params.HostName = proxy_->Address;
      params.Port = proxy_->Port;
    } else {
      params.HostName = uri_.host;
      params.Port = uri_.port;
    }
    params.IPVersion = ip_version_;
    params.Timeout = read_write_timeout_;
    params.IsSecure = secure;
    params.AsyncRead = async_read_;
    params.SSLOptions().Assign(ssl_options_.get());
    TProxyOptions& po = params.ProxyOptions();
    po.Hostname = proxy_->Address;
    po.Port = proxy_->Port;
    po.Username = proxy_->Credentials().UserName;
    po.Password = AnsiString(proxy_->Credentials().Password.View());
    po.SocksVersion = proxy_->SocksVersion;
    po.NoHttpProxy = true;
    po.UseSystemSettings = proxy_->UseSystemSettings;
    po.ProxyTypeCallback = MethodOf<&TScHttpWebRequest::ProxyTypeFor>(this);

    CheckCancelled();
    if (!connection_group_name_.empty() && keep_alive_) {
      connection = TScConnectionPoolManager::GetConnection(params);
      connection->AddRef();
      connection->SetTimeout(read_write_timeout_);
      pooled = true;
    } else {
      connection = new TScSecureConnection();
      try {
        connection->Initialize(params);
      } catch (...) {
        connection->Release();
        SecureWipe(po.Password);
        throw;
      }
    }
    SecureWipe(po.Password);
  }
  {
    TLock guard(lock_);
    held_ = connection;
  }

  response.SetConnection(connection);
  response.status_code_ = 0;
  if (token != nullptr) token->ThrowIfCancellationRequested();
  CheckCancelled();

  if (!connection->Valid()) {
    connection->Connect(token);
    proxy_->SystemProxyFound = connection->GetSystemProxyFound();
    if (ProxyInUse() && method_ != rmCONNECT) {
      const TScRequestMethod saved = method_;
      try {
        CheckCancelled();
        method_ = rmCONNECT;
        connect_step_ = true;
        SendRequest(token);
        connect_step_ = false;
        response.method_ = rmCONNECT;
        response.upgrade_asked_ = false;
        CheckCancelled();
        response.RetrieveHeaders(token);
      } catch (...) {
        method_ = saved;
        connect_step_ = false;
        throw;
      }
      method_ = saved;
    }
  }

  if (response.status_code_ == 0 || response.status_code_ == 200) {
    response.status_code_ = 0;
    try {
      if (secure) {
        if (session_info_ != nullptr) connection->SetSessionInfo(session_info_.get());
        CheckCancelled();
        connection->SetIsSecure(true);
      }
      CheckCancelled();
      SendRequest(token);
      if (AfterSendRequest) AfterSendRequest(this);
      if (OnConnected) OnConnected(this);
      CheckCancelled();
      response.method_ = method_;
      response.upgrade_asked_ = !upgrade_.empty();
      response.RetrieveHeaders(token);
      if (AfterRetrieveHeaders) AfterRetrieveHeaders(this);
    } catch (const SocketException&) {
      // A pooled connection may have been closed by the server while it was idle: the
      // request goes again on another one, unless sending it twice could do harm.
      if (!pooled || !IsIdempotent(method_)) throw;
      brokenConnection = true;
      response.status_code_ = 504;
    }
  }
}

bool TScHttpWebRequest::HandleStatus(TScHttpWebResponse& response, int32_t& retries, int32_t& redirects,
                                     bool& digestTried, bool brokenConnection, AnsiString& errorText) {
  const int32_t status = response.status_code_;
  if (status == 502 || status == 503 || status == 504) {
    ++retries;
    if (retries > maximum_automatic_reconnections_) {
      if (brokenConnection && held_ != nullptr) held_->RaiseLastError();
      throw HttpException(status, response.status_description_);
    }
    if (status == 503) {
      if (response.retry_after_ < 1 || response.retry_after_ > read_write_timeout_)
        throw HttpException(status, response.status_description_);
      Sleep(static_cast<uint32_t>(response.retry_after_) * 1000u);
    } else {
      Sleep(static_cast<uint32_t>(retries) * 1000u);
    }
    return true;
  }

  if (status >= 300 && status <= 308) {
    ++redirects;
    // A redirect to a proxy (305) is not followed: a server must not choose the proxy.
    if (redirects > maximum_automatic_redirections_ || response.location_.empty() ||
        response.location_ == current_uri_ || status == 305)
      throw HttpException(status, response.status_description_);
    current_uri_ = response.location_;
    if (response.cookies_.Count() > 0) cookies_.Assign(&response.cookies_);
    if (method_ == rmCONNECT) method_ = rmGET;
    if (current_uri_.find("//") == AnsiString::npos && !current_uri_.empty() && current_uri_[0] == '/')
      current_uri_ = uri_.scheme + "//" + uri_.host + uri_.portText + current_uri_;
    return true;
  }

  if (status >= 400) {
    CheckCancelled();
    if ((response.content_length_ > 0 || response.chunked_) &&
        !allowed_status_codes_.Contains(HttpStatusCodeOf(status)))
      errorText = response.ReadAsString();
    if (status == 401) {
      if (!digestTried && BuildDigestAuthorization(response.authenticate_)) {
        digestTried = true;
        return true;
      }
      if (OnAuthenticationNeeded) {
        OnAuthenticationNeeded(this);
        return true;
      }
    }
    throw HttpException(status, response.status_description_, errorText);
  }
  return false;
}

std::unique_ptr<TScHttpWebResponse> TScHttpWebRequest::GetResponse(TScCancellationToken* token) {
  CheckCancelled();
  CheckNotExecuted();
  CheckBody();
  status_code_ = 0;
  status_description_.clear();
  AnsiString errorText;
  int32_t retries = 0, redirects = 0;
  bool brokenConnection = false, digestTried = false;
  origin_.clear();
  same_origin_ = true;

  auto response = std::make_unique<TScHttpWebResponse>();
  try {
    for (;;) {
      if (BeforeSendRequest) BeforeSendRequest(this);
      SplitCurrentUri();
      brokenConnection = false;
      Connect(*response, token, brokenConnection);
      if (!HandleStatus(*response, retries, redirects, digestTried, brokenConnection, errorText)) break;
      ReleaseConnection();
      response->SetConnection(nullptr);
      CheckCancelled();
    }
  } catch (const Exception& e) {
    if (OnConnected) OnConnected(this);
    status_code_ = response->status_code_;
    status_description_ = response->status_description_.empty() ? e.Message() : response->status_description_;
    bool aborted;
    {
      TLock guard(lock_);
      aborted = aborted_;
    }
    // Whatever failed after an Abort (a read on the closed connection) is the cancel.
    if (!aborted && allowed_status_codes_.Contains(HttpStatusCodeOf(status_code_))) return response;
    response->SetConnection(nullptr);
    ReleaseConnection();
    if (aborted) throw OperationCanceledException("Operation canceled");
    if (!brokenConnection && status_code_ != 0 && status_code_ != 200)
      throw HttpException(status_code_, status_description_, errorText);
    throw;
  }
  if (OnConnected) OnConnected(this);
  response->response_uri_ = current_uri_;
  return response;
}

}  // namespace kestro
