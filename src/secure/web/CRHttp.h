// The HTTP/1.1 client: TScHttpWebRequest runs one exchange (connection from the pool or
// new, CONNECT tunnel through an HTTP proxy, TLS for https: and wss:, request line,
// headers and body, status line and headers, redirects, gateway retries, Digest answers)
// and hands back a TScHttpWebResponse from which the caller reads the body.
//
// Files: CRHttp.cpp (the request and the exchange), CRHttpMessage.cpp (the request line,
// header block and body as written), CRHttpResponse.cpp (the status line, headers and
// body as read), CRHttpDigest.cpp (Digest answers, RFC 7616).
//
// Threads: one thread runs GetResponse; Abort may come from another. The request's lock
// guards the aborted flag and the held connection between Abort and the cancellation
// checks; nothing else is locked.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/CLRClasses.h"
#include "net/CRVioOptions.h"
#include "platform/Components.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/Methods.h"
#include "platform/Streams.h"
#include "platform/Threads.h"
#include "platform/Types.h"
#include "secure/web/CRSecureConnection.h"

namespace kestro {

class TScHttpWebRequest;
class TScHttpWebResponse;
class TScSSLClientOptions;
class TScSSLSessionInfo;

enum TScRequestMethod : uint8_t { rmGET, rmHEAD, rmOPTIONS, rmPOST, rmPUT, rmDELETE, rmTRACE, rmCONNECT, rmPATCH };

// "GET", "HEAD", ... as in the request line.
const char* RequestMethodName(TScRequestMethod method);
// OPTIONS, POST, PUT, DELETE, TRACE and PATCH send a body.
bool MethodSendsBody(TScRequestMethod method);

// The status codes by name. Several names stand for one number (scFound and scRedirect
// for 302); a number maps to the first name of the list that stands for it.
enum TScHttpStatusCode : uint8_t {
  scAccepted, scAlreadyReported, scBadGateway, scBadRequest, scConflict, scContinue, scCreated, scEarlyHints,
  scExpectationFailed, scFailedDependency, scForbidden, scFound, scGatewayTimeout, scGone,
  scHttpVersionNotSupported, scIMUsed, scInsufficientStorage, scInternalServerError, scLengthRequired, scLocked,
  scLoopDetected, scMethodNotAllowed, scMisdirectedRequest, scMovedPermanently, scMultipleChoices, scMultiStatus,
  scNetworkAuthenticationRequired, scNoContent, scNonAuthoritativeInformation, scNotAcceptable, scNotExtended,
  scNotFound, scNotImplemented, scNotModified, scOK, scPartialContent, scPaymentRequired, scPermanentRedirect,
  scPreconditionFailed, scPreconditionRequired, scProcessing, scProxyAuthenticationRequired, scRedirect,
  scRedirectKeepVerb, scRedirectMethod, scRequestedRangeNotSatisfiable, scRequestEntityTooLarge,
  scRequestHeaderFieldsTooLarge, scRequestTimeout, scRequestUriTooLong, scResetContent, scSeeOther,
  scServiceUnavailable, scSwitchingProtocols, scTemporaryRedirect, scTooManyRequests, scUnauthorized,
  scUnavailableForLegalReasons, scUnprocessableEntity, scUnsupportedMediaType, scUnused, scUpgradeRequired,
  scUseProxy, scVariantAlsoNegotiates, scUnknown
};
constexpr int kHttpStatusCodeCount = scUnknown + 1;

// The name of a number (scUnknown when none stands for it) and the number of a name
// (0 for scUnknown).
TScHttpStatusCode HttpStatusCodeOf(int32_t code);
int32_t HttpStatusNumber(TScHttpStatusCode code);

// A set of status codes (AllowedStatusCodes).
class TScHttpStatusCodes {
 public:
  TScHttpStatusCodes() = default;
  TScHttpStatusCodes(std::initializer_list<TScHttpStatusCode> codes) {
    for (TScHttpStatusCode c : codes) Include(c);
  }
  void Include(TScHttpStatusCode code) { bits_.set(code); }
  void Exclude(TScHttpStatusCode code) { bits_.reset(code); }
  bool Contains(TScHttpStatusCode code) const { return bits_.test(code); }
  bool Empty() const { return bits_.none(); }
  bool operator==(const TScHttpStatusCodes&) const = default;

 private:
  std::bitset<kHttpStatusCodeCount> bits_;
};

// A status failure: the numeric status (0 when there is none) and the error body the
// server sent.
class HttpException : public Exception {
  KESTRO_CLASS(HttpException, Exception)
 public:
  explicit HttpException(AnsiString message) : Exception(std::move(message)) {}
  HttpException(int32_t code, AnsiString message) : Exception(std::move(message)), code_(code) {}
  HttpException(TScHttpStatusCode code, AnsiString message)
      : Exception(std::move(message)), code_(HttpStatusNumber(code)) {}
  HttpException(int32_t code, AnsiString message, AnsiString serverMessage)
      : Exception(std::move(message)), code_(code), server_message_(std::move(serverMessage)) {}

  int32_t Code() const { return code_; }
  TScHttpStatusCode StatusCode() const { return HttpStatusCodeOf(code_); }
  const AnsiString& ServerMessage() const { return server_message_; }

 private:
  int32_t code_ = 0;
  AnsiString server_message_;
};

// Byte reads and writes in the shape of the COM interface of the same name: the result
// is 0 on success.
class ISequentialStream {
 public:
  virtual int32_t Read(void* buffer, int32_t count, int32_t* read) = 0;
  virtual int32_t Write(const void* buffer, int32_t count, int32_t* written) = 0;

 protected:
  ~ISequentialStream() = default;
};

using TScBeforeSendDataEvent = TMethod<void(TObject* Sender, int64_t Offset, int64_t Count, bool& Cancel)>;
using TScOnGetNextChunkDataEvent = TMethod<void(TObject* Sender, const uint8_t*& Buffer, int32_t& Count)>;
using TScOnProgressEvent = TMethod<void(TObject* Sender, int64_t Total, int64_t Current, bool& Cancel)>;

// ---------------------------------------------------------------------------------------
// The response
// ---------------------------------------------------------------------------------------

class TScHttpWebResponse : public TPersistent, public ISequentialStream {
  KESTRO_CLASS(TScHttpWebResponse, TPersistent)
 public:
  TScHttpWebResponse();
  // Drains the unread body (failures swallowed), then hands a pooled connection back to
  // its pool and releases its reference.
  ~TScHttpWebResponse() override;
  TScHttpWebResponse(const TScHttpWebResponse&) = delete;
  TScHttpWebResponse& operator=(const TScHttpWebResponse&) = delete;

  // Reads the status line and the header block (the request calls it).
  void RetrieveHeaders(TScCancellationToken* token = nullptr);

  // Body bytes into buffer + offset (none: they are dropped), chunk aware; 0 at the end.
  int32_t Read(uint8_t* buffer, int32_t offset, int32_t count);
  AnsiString ReadAsString();
  TBytes ReadAsBytes();
  int32_t ReadToStream(TStream* stream);
  void SkipBody();
  bool WaitForData(int32_t timeout);

  // The first header of the name (case ignored); Exception "\"<name>\" header field is
  // not found" when there is none.
  AnsiString GetHeader(const AnsiString& name) const;
  AnsiString ContentEncoding() const;
  AnsiString ContentType() const;
  AnsiString Server() const;
  TDateTime LastModified() const;

  TScHttpStatusCode StatusCode() const { return HttpStatusCodeOf(status_code_); }
  int32_t StatusNumber() const { return status_code_; }
  const AnsiString& StatusDescription() const { return status_description_; }
  const TScVersion& ProtocolVersion() const { return *protocol_version_; }
  TScWebResponseHeaderCollection& Headers() { return *headers_; }
  const TScWebResponseHeaderCollection& Headers() const { return *headers_; }
  const TStringList& Cookies() const { return cookies_; }
  int64_t ContentLength() const { return content_length_; }
  TScRequestMethod Method() const { return method_; }
  const AnsiString& ResponseUri() const { return response_uri_; }
  bool IsSecure() const;
  // Closes the connection, when there is one.
  void Abort();

  // ISequentialStream: Read through Read at offset 0; Write writes nothing and answers 1.
  int32_t Read(void* buffer, int32_t count, int32_t* read) override;
  int32_t Write(const void* buffer, int32_t count, int32_t* written) override;

  TScOnProgressEvent OnProgress;

 private:
  friend class TScHttpWebRequest;
  friend class TScHttpWebResponseHelper;

  int32_t ReadPlain(uint8_t* buffer, int32_t offset, int32_t count);
  // HttpException naming the bytes read and the length announced; the connection is closed.
  [[noreturn]] void RaiseShortBody();
  // The next chunk-size line, and the trailer after the last chunk.
  void ReadChunkSize();
  void ReadWhole(TBytes& out);
  // Takes a reference to connection (nil: none) after dropping the one held.
  void SetConnection(TScSecureConnection* connection);

  TStringList cookies_;
  std::unique_ptr<TScWebResponseHeaderCollection> headers_;
  TScRequestMethod method_ = rmGET;
  bool upgrade_asked_ = false;  // the request carried an Upgrade field
  std::unique_ptr<TScVersion> protocol_version_;
  AnsiString location_;
  AnsiString authenticate_;
  int32_t status_code_ = 0;
  AnsiString status_description_;
  AnsiString response_uri_;
  int32_t retry_after_ = 0;
  int64_t content_length_ = -1;
  int64_t bytes_read_ = 0;
  bool chunked_ = false;
  TBytes read_buffer_;
  TScSecureConnection* connection_ = nullptr;
};

class TScHttpWebResponseHelper {
 public:
  static TScSecureConnection* GetSecureConnection(const TScHttpWebResponse* response) {
    return response->connection_;
  }
  // Replaces the connection without touching reference counts (the WebSocket client sets
  // nil after taking the connection over).
  static void SetSecureConnection(TScHttpWebResponse* response, TScSecureConnection* connection) {
    response->connection_ = connection;
  }
};

// ---------------------------------------------------------------------------------------
// Digest answers
// ---------------------------------------------------------------------------------------

struct TScDigestInput {
  AnsiString challenge;  // the WWW-Authenticate value
  AnsiString userName;
  std::string_view password;  // not copied
  AnsiString method;     // the request line's method name
  AnsiString uri;        // the request line's target
  AnsiString cnonce;     // empty: H(hex of 16 random bytes)
};

// The "Digest ..." Authorization value answering the challenge, or false when it cannot
// be answered (not Digest, no parameters, a qop other than auth first, an algorithm other
// than MD5, SHA-256 and SHA-512-256).
bool BuildDigestAnswer(const TScDigestInput& input, AnsiString& answer);

// ---------------------------------------------------------------------------------------
// The request
// ---------------------------------------------------------------------------------------

class TScHttpWebRequest : public TComponent, public ISequentialStream {
  KESTRO_CLASS(TScHttpWebRequest, TComponent)
 public:
  explicit TScHttpWebRequest(TComponent* owner = nullptr);
  // Without an owner: RequestUri is the trimmed text, AsyncRead True.
  explicit TScHttpWebRequest(const AnsiString& requestUri);
  ~TScHttpWebRequest() override;

  // Runs the exchange; the caller owns the response. The token is tested between steps.
  std::unique_ptr<TScHttpWebResponse> GetResponse(TScCancellationToken* token = nullptr);
  // Closes the held connection and marks the request aborted for good (any thread).
  void Abort();
  // Disconnects and releases the held connection and empties the buffered body.
  void Disconnect();

  void WriteBuffer(const TBytes& bytes, int32_t offset, int32_t count);
  void WriteBuffer(const TBytes& bytes);
  void WriteStream(TStream* stream);
  // name=value items form-encoded and joined by "&"; the text's UTF-8 bytes are appended.
  void WriteFormData(const TStringList& strings, const Encoding* encoding = nullptr);
  TBytes ReadBuffer() const;
  // Keeps the held connection's TLS session, so that the next connection of this request
  // resumes it. HttpException "The operation is not allowed when the request is not
  // executed" without a connection that has a TLS session.
  void SaveSSLSessionInfo();

  // ISequentialStream over the buffered body.
  int32_t Read(void* buffer, int32_t count, int32_t* read) override;
  int32_t Write(const void* buffer, int32_t count, int32_t* written) override;

  // Answers a Digest challenge into Headers' "Authorization"; false when it cannot.
  bool BuildDigestAuthorization(const AnsiString& challenge);

  // The header block of the request as the request header collection writes it.
  AnsiString BuildHeaderBlock();

  // Properties. Every setter raises HttpException "The operation is not allowed when the
  // request is executed" while a connection is held.
  const AnsiString& Accept() const { return accept_; }
  void SetAccept(const AnsiString& value);
  TScRequestCachePolicy& CachePolicy() { return *cache_policy_; }
  void SetCachePolicy(const TScRequestCachePolicy* value);
  const AnsiString& Connection() const { return connection_text_; }
  void SetConnection(const AnsiString& value);
  const AnsiString& ConnectionGroupName() const { return connection_group_name_; }
  void SetConnectionGroupName(const AnsiString& value);
  int64_t ContentLength() const { return content_length_; }
  void SetContentLength(int64_t value);
  const AnsiString& ContentType() const { return content_type_; }
  void SetContentType(const AnsiString& value);
  TStringList& Cookies() { return cookies_; }
  void SetCookies(const TStringList& value);
  TScNetworkCredential& Credentials() { return *credentials_; }
  void SetCredentials(const TScNetworkCredential* value);
  TDateTime Date() const { return date_; }
  void SetDate(TDateTime value);
  const AnsiString& Expect() const { return expect_; }
  void SetExpect(const AnsiString& value);
  const AnsiString& From() const { return from_; }
  void SetFrom(const AnsiString& value);
  TScWebRequestHeaderCollection& Headers() { return *headers_; }
  void SetHeaders(const TScWebHeaderCollection* value);
  const AnsiString& Host() const { return host_; }
  void SetHost(const AnsiString& value);
  TDateTime IfModifiedSince() const { return if_modified_since_; }
  void SetIfModifiedSince(TDateTime value);
  bool KeepAlive() const { return keep_alive_; }
  void SetKeepAlive(bool value);
  TScRequestMethod Method() const { return method_; }
  void SetMethod(TScRequestMethod value);
  TScVersion& ProtocolVersion() { return *protocol_version_; }
  void SetProtocolVersion(const TScVersion* value);
  TScWebProxy& Proxy() { return *proxy_; }
  void SetProxy(const TScWebProxy* value);
  const AnsiString& Range() const { return range_; }
  void SetRange(const AnsiString& value);
  int32_t ReadWriteTimeout() const { return read_write_timeout_; }
  void SetReadWriteTimeout(int32_t value);
  const AnsiString& Referer() const { return referer_; }
  void SetReferer(const AnsiString& value);
  const AnsiString& RequestUri() const { return request_uri_; }
  void SetRequestUri(const AnsiString& value);
  const AnsiString& TransferEncoding() const { return transfer_encoding_; }
  void SetTransferEncoding(const AnsiString& value);
  const AnsiString& Upgrade() const { return upgrade_; }
  void SetUpgrade(const AnsiString& value);
  const AnsiString& UserAgent() const { return user_agent_; }
  void SetUserAgent(const AnsiString& value);
  TIPVersion IPVersion() const { return ip_version_; }
  void SetIPVersion(TIPVersion value);
  int32_t MaximumAutomaticRedirections() const { return maximum_automatic_redirections_; }
  void SetMaximumAutomaticRedirections(int32_t value);
  int32_t MaximumAutomaticReconnections() const { return maximum_automatic_reconnections_; }
  void SetMaximumAutomaticReconnections(int32_t value);
  bool SendChunked() const { return send_chunked_; }
  void SetSendChunked(bool value);
  int32_t SendBlockSize() const { return send_block_size_; }
  void SetSendBlockSize(int32_t value);
  TScSSLClientOptions& SSLOptions() { return *ssl_options_; }
  void SetSSLOptions(const TScSSLClientOptions* value);

  TStream* RequestStream() const { return request_stream_; }
  void SetRequestStream(TStream* value);
  const TScHttpStatusCodes& AllowedStatusCodes() const { return allowed_status_codes_; }
  void SetAllowedStatusCodes(const TScHttpStatusCodes& value);
  bool AsyncRead() const { return async_read_; }
  void SetAsyncRead(bool value);
  TScOnGetNextChunkDataEvent OnGetNextChunkData() const { return on_get_next_chunk_data_; }
  void SetOnGetNextChunkData(const TScOnGetNextChunkDataEvent& value);

  // The status of the last failed exchange (0 and empty at the start of each).
  TScHttpStatusCode StatusCode() const { return HttpStatusCodeOf(status_code_); }
  int32_t StatusNumber() const { return status_code_; }
  const AnsiString& StatusDescription() const { return status_description_; }
  // True when a connection is held and TLS is active on it.
  bool IsSecure();

  // The text form of Headers ("name=value" lines).
  AnsiString HeadersText() const;
  void SetHeadersText(const AnsiString& text);

  // The URI the exchange is at (RequestUri, then the redirects' targets).
  const AnsiString& CurrentUri() const { return current_uri_; }

  TNotifyEvent OnConnected;
  TNotifyEvent OnAuthenticationNeeded;
  TNotifyEvent BeforeSendRequest;
  TNotifyEvent AfterSendRequest;
  TNotifyEvent AfterRetrieveHeaders;
  TScBeforeSendDataEvent BeforeSendData;

 protected:
  // The storage of SSLOptions going away leaves SSLOptions without one.
  void Notification(TComponent* component, TOperation operation) override;

 private:
  struct TUriParts {
    AnsiString scheme, user, password, host, portText, path, document, parameters, query, fragment;
    int32_t port = 0;
  };

  void Init();
  void CheckNotExecuted() const;
  void CheckCancelled();
  void CheckBody() const;
  void SplitCurrentUri();
  void AdjustConnectionHeader();
  AnsiString RequestTarget() const;
  bool ProxyInUse() const;
  TCRProxyType ProxyTypeFor();

  // One pass: a connection, the CONNECT tunnel, TLS, the request, the response header.
  // A pooled connection that broke sets brokenConnection and the status 504.
  void Connect(TScHttpWebResponse& response, TScCancellationToken* token, bool& brokenConnection);
  void ReleaseConnection();
  // Status handling; true when the exchange is repeated.
  bool HandleStatus(TScHttpWebResponse& response, int32_t& retries, int32_t& redirects, bool& digestTried,
                    bool brokenConnection, AnsiString& errorText);

  void SendRequest(TScCancellationToken* token);
  void SendBody(TScCancellationToken* token);
  void SendData(const uint8_t* buffer, int32_t count, TScCancellationToken* token);
  void GetNextChunk(const uint8_t*& buffer, int32_t& count, TBytes& chunkBuffer);
  void WriteChunkSize(int32_t count);
  // Writes all count bytes to the held connection.
  void WriteAll(const uint8_t* buffer, size_t count);

  mutable TCriticalSection lock_;
  std::unique_ptr<TScRequestCachePolicy> cache_policy_;
  std::unique_ptr<TScNetworkCredential> credentials_;
  std::unique_ptr<TScWebRequestHeaderCollection> headers_;
  std::unique_ptr<TScVersion> protocol_version_;
  std::unique_ptr<TScWebProxy> proxy_;
  std::unique_ptr<TScSSLClientOptions> ssl_options_;
  std::unique_ptr<TScSSLSessionInfo> session_info_;
  TStringList cookies_;

  AnsiString accept_, connection_text_, connection_group_name_, content_type_, expect_, from_, host_, range_,
      referer_, request_uri_, transfer_encoding_, upgrade_, user_agent_;
  int64_t content_length_ = -1;
  TDateTime date_ = 0;
  TDateTime if_modified_since_ = 0;
  bool keep_alive_ = true;
  TScRequestMethod method_ = rmGET;
  int32_t read_write_timeout_ = 15;
  TIPVersion ip_version_ = ivIPv4;
  int32_t maximum_automatic_redirections_ = 50;
  int32_t maximum_automatic_reconnections_ = 10;
  bool send_chunked_ = false;
  int32_t send_block_size_ = 16384;
  TStream* request_stream_ = nullptr;
  TScHttpStatusCodes allowed_status_codes_;
  bool async_read_ = false;
  TScOnGetNextChunkDataEvent on_get_next_chunk_data_;
  int32_t status_code_ = 0;
  AnsiString status_description_;

  TBytes body_;
  int64_t sent_ = 0;
  AnsiString current_uri_;
  TUriParts uri_;
  bool aborted_ = false;
  TScSecureConnection* held_ = nullptr;
  bool connect_step_ = false;   // the CONNECT step of the exchange is being sent
  // The scheme, host and port the exchange started at; credentials and cookies are sent
  // to that origin only.
  AnsiString origin_;
  bool same_origin_ = true;
};

}  // namespace kestro
