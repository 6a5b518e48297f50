// The response as the client reads it: status line, header block and the body by length,
// chunk by chunk, or up to the end of the connection.
#include <algorithm>
#include <limits>
#include <string>

#include "core/CRFunctions.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "secure/web/CRHttp.h"

namespace kestro {

namespace {

constexpr int32_t kStatusNumbers[kHttpStatusCodeCount] = {
    202, 208, 502, 400, 409, 100, 201, 103, 417, 424, 403, 302, 504, 410, 505, 226, 507, 500, 411, 423,
    508, 405, 421, 301, 300, 207, 511, 204, 203, 406, 510, 404, 501, 304, 200, 206, 402, 308, 412, 428,
    102, 407, 302, 307, 303, 416, 413, 431, 408, 414, 205, 303, 503, 101, 307, 429, 401, 451, 422, 415,
    306, 426, 305, 506, 0};

constexpr int32_t kReadBufferSize = 32768;
constexpr int32_t kWholeBodyStep = 4096;
constexpr int32_t kWholeBodyFree = 1024;

// A decimal number of the whole text (surrounding blanks allowed, no sign prefixes of
// other bases), or false.
bool ParseDecimal64(const AnsiString& text, int64_t& value) {
  const AnsiString t = Trim(text);
  if (t.empty()) return false;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    if (v > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

}  // namespace

TScHttpStatusCode HttpStatusCodeOf(int32_t code) {
  for (int i = 0; i < scUnknown; ++i)
    if (kStatusNumbers[i] == code) return static_cast<TScHttpStatusCode>(i);
  return scUnknown;
}

int32_t HttpStatusNumber(TScHttpStatusCode code) {
  return code < scUnknown ? kStatusNumbers[code] : 0;
}

// ---------------------------------------------------------------------------------------

TScHttpWebResponse::TScHttpWebResponse()
    : headers_(std::make_unique<TScWebResponseHeaderCollection>(this)),
      protocol_version_(std::make_unique<TScVersion>()) {
  cookies_.SetDelimiter(';');
}

TScHttpWebResponse::~TScHttpWebResponse() {
  if (connection_ != nullptr) {
    try {
      SkipBody();
    } catch (...) {
      // A destructor may not throw; a body that cannot be skipped makes the connection unfit, and the pool drops it.
    }
    TScSecureConnection* connection = connection_;
    connection_ = nullptr;
    try {
      connection->ReturnToPool();
    } catch (...) {
      // A destructor may not throw; a connection the pool cannot take back is closed with it.
    }
    connection->Release();
  }
}

void TScHttpWebResponse::SetConnection(TScSecureConnection* connection) {
  if (connection == connection_) return;
  if (connection != nullptr) connection->AddRef();
  TScSecureConnection* old = connection_;
  connection_ = connection;
  if (old != nullptr) old->Release();
}

bool TScHttpWebResponse::IsSecure() const { return connection_ != nullptr && connection_->GetIsSecure(); }

void TScHttpWebResponse::Abort() {
  if (connection_ != nullptr) connection_->Close();
}

void TScHttpWebResponse::RetrieveHeaders(TScCancellationToken* token) {
  KESTRO_ASSERT(connection_ != nullptr, "ScHttp");
  connection_->ResetReadBuffer();
  status_code_ = 0;
  status_description_.clear();
  retry_after_ = 0;
  content_length_ = -1;
  bytes_read_ = 0;
  chunked_ = false;
  headers_->Clear();
  location_.clear();
  authenticate_.clear();

  // An interim answer (1xx) is followed by the final one of the same request: it is read
  // past, or the rest of this exchange would be taken for the next request's answer. 101
  // is the final answer of an upgrade.
  do {
    status_code_ = 0;
    status_description_.clear();
    headers_->Clear();
    const AnsiString line = connection_->ReadLineDefault(token);
    if (UpperCase(line.substr(0, 5)) != "HTTP/") throw HttpException("Unknown protocol");
    const size_t space = line.find(' ', 5);
    protocol_version_->Parse(Trim(line.substr(5, space == AnsiString::npos ? AnsiString::npos : space - 5)));
    // The status is three digits, then a blank and the reason (which may be empty).
    const AnsiString rest = space == AnsiString::npos ? AnsiString() : line.substr(space + 1);
    if (rest.size() < 3 || (rest.size() > 3 && rest[3] != ' ') ||
        !std::all_of(rest.begin(), rest.begin() + 3, [](char ch) { return ch >= '0' && ch <= '9'; })) {
      throw HttpException("Protocol error: invalid status line \"" + line + "\"");
    }
    status_code_ = (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
    status_description_ = rest.size() > 4 ? rest.substr(4) : AnsiString();

    for (;;) {
      const AnsiString headerLine = Trim(connection_->ReadLineDefault(token));
      if (headerLine.empty()) break;
      AnsiString name, value;
      TScHttpParser::ParseHeaderLine(headerLine, name, value);
      headers_->Add(name, value);
    }
  } while (status_code_ >= 100 && status_code_ < 200 && status_code_ != 101);
  // A server switches protocols only when asked to (RFC 9110 15.2.2): what follows a 101 is
  // no HTTP answer to this request.
  if (status_code_ == 101 && !upgrade_asked_) {
    status_code_ = 0;
    status_description_.clear();
    connection_->Close();
    throw HttpException("Protocol error: a switch of protocols that the request did not ask for");
  }

  cookies_.Clear();
  const AnsiString setCookie = headers_->Values("Set-Cookie");
  if (!setCookie.empty())
    for (const AnsiString& item : TScHttpParser::SplitTokens(setCookie, ';')) cookies_.Add(item);

  location_ = headers_->Values("Location");
  authenticate_ = headers_->Values("WWW-Authenticate");
  int64_t retryAfter = 0;
  if (ParseDecimal64(headers_->Values("Retry-After"), retryAfter) && retryAfter <= std::numeric_limits<int32_t>::max())
    retry_after_ = static_cast<int32_t>(retryAfter);

  if (headers_->IndexOf("Transfer-Encoding") >= 0) {
    if (TScHttpParser::ContainsToken("chunked", headers_->Values("Transfer-Encoding"))) {
      chunked_ = true;
      content_length_ = 0;
    }
  } else if (headers_->IndexOf("Content-Length") >= 0) {
    // A length that is no number would leave the body to be read as the next response;
    // lengths that differ leave no way to tell where it ends (RFC 9112 6.3). The same
    // length repeated, in fields or a list, is that length.
    int64_t length = -1;
    for (int i = 0; i < headers_->Count(); ++i) {
      if (!SameText(headers_->Keys(i), "Content-Length")) continue;
      for (const AnsiString& item : TScHttpParser::SplitTokens(headers_->ValueFromIndex(i), ',')) {
        int64_t one = 0;
        if (!ParseDecimal64(item, one) || (length >= 0 && one != length))
          throw HttpException("Protocol error: message length is invalid");
        length = one;
      }
    }
    if (length < 0) throw HttpException("Protocol error: message length is invalid");
    content_length_ = length;
  }
  // Answers that carry no body whatever their headers say (RFC 9112 6.3): reading one
  // would wait for bytes that never come, or take the next answer for a body.
  if (method_ == rmHEAD || (status_code_ >= 100 && status_code_ < 200) || status_code_ == 204 ||
      status_code_ == 304 || (method_ == rmCONNECT && status_code_ >= 200 && status_code_ < 300)) {
    chunked_ = false;
    content_length_ = 0;
  }
}

void TScHttpWebResponse::RaiseShortBody() {
  // The connection ended (or stalled past its timeout) inside a body of known length: what
  // was read is not the body, and the connection is no good for another request.
  const AnsiString message = Format("Protocol error: the body ended after %s of %s bytes",
                                    {IntToStr(bytes_read_), IntToStr(content_length_)});
  if (connection_ != nullptr) connection_->Close();
  throw HttpException(message);
}

int32_t TScHttpWebResponse::ReadPlain(uint8_t* buffer, int32_t offset, int32_t count) {
  if (connection_ == nullptr) return 0;
  const bool known = content_length_ >= 0 && !chunked_;
  if (content_length_ >= 0) {
    if (bytes_read_ >= content_length_) return 0;
    count = static_cast<int32_t>(std::min<int64_t>(count, content_length_ - bytes_read_));
  }
  if (count < 1) return 0;

  const int32_t buffered = connection_->ReadAhead(-1, -1);
  if (buffered <= 0 && !connection_->GetConnected()) {
    if (known) RaiseShortBody();
    return 0;
  }
  int32_t total = 0;
  if (buffered > 0) total = connection_->ReadNoWait(buffer, offset, std::min(buffered, count));
  while (total < count && (total == 0 || content_length_ >= 0 || connection_->WaitForData(0))) {
    const int32_t n = connection_->ReadNoWait(buffer, buffer != nullptr ? offset + total : 0, count - total);
    if (n <= 0) break;
    total += n;
  }

  bytes_read_ += total;
  if (known && total < count) RaiseShortBody();
  if (OnProgress) {
    bool cancel = false;
    OnProgress(this, content_length_, bytes_read_, cancel);
    if (cancel) throw OperationCanceledException("Data reading canceled");
  }
  return total;
}

void TScHttpWebResponse::ReadChunkSize() {
  const AnsiString line = connection_->ReadLineDefault();
  const AnsiString sizeText = Trim(GetFirstWord(line, ";"));
  int64_t size = 0;
  if (!sizeText.empty()) {
    // Up to 15 digits: the sum of the chunk sizes stays a 64-bit length.
    if (sizeText.size() > 15 || sizeText.find_first_not_of("0123456789abcdefABCDEF") != AnsiString::npos)
      throw EConvertError(Format("\"%s\" is an invalid integer", {sizeText}));
    size = static_cast<int64_t>(std::stoull(sizeText, nullptr, 16));
  }
  if (size > 0)
    content_length_ += size;
  else
    chunked_ = false;

  if (!chunked_) {
    for (;;) {
      const AnsiString trailer = Trim(connection_->ReadLineDefault());
      if (trailer.empty()) break;
      AnsiString name, value;
      TScHttpParser::ParseHeaderLine(trailer, name, value);
      headers_->Add(name, value);
    }
  }
}

int32_t TScHttpWebResponse::Read(uint8_t* buffer, int32_t offset, int32_t count) {
  if (!chunked_) return ReadPlain(buffer, offset, count);
  if (connection_ == nullptr || count < 1) return 0;
  if (bytes_read_ == content_length_) {
    ReadChunkSize();
    if (!chunked_) return 0;
  }
  const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(count, content_length_ - bytes_read_));
  const int32_t n = ReadPlain(buffer, offset, wanted);
  if (n < wanted) throw HttpException("Protocol error: message length is invalid");
  if (bytes_read_ == content_length_) {
    bool ok = false;
    if (connection_->ReadAhead(2, -1) >= 2) {
      uint8_t crlf[2];
      ok = connection_->ReadNoWait(crlf, 0, 2) == 2 && crlf[0] == '\r' && crlf[1] == '\n';
    }
    if (!ok) {
      chunked_ = false;
      throw HttpException("Protocol error: message is invalid");
    }
  }
  return n;
}

void TScHttpWebResponse::ReadWhole(TBytes& out) {
  out.clear();
  size_t used = 0;
  for (;;) {
    if (out.size() - used < static_cast<size_t>(kWholeBodyFree)) out.resize(out.size() + kWholeBodyStep);
    const size_t room = std::min<size_t>(out.size() - used, std::numeric_limits<int32_t>::max());
    const int32_t n = Read(out.data() + used, 0, static_cast<int32_t>(room));
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  out.resize(used);
}

AnsiString TScHttpWebResponse::ReadAsString() {
  TBytes bytes;
  ReadWhole(bytes);
  return AnsiString(bytes.begin(), bytes.end());
}

TBytes TScHttpWebResponse::ReadAsBytes() {
  TBytes bytes;
  ReadWhole(bytes);
  return bytes;
}

int32_t TScHttpWebResponse::ReadToStream(TStream* stream) {
  KESTRO_ASSERT(stream != nullptr, "ScHttp");
  if (read_buffer_.size() < static_cast<size_t>(kReadBufferSize)) read_buffer_.resize(kReadBufferSize);
  int64_t total = 0;
  for (;;) {
    const int32_t n = Read(read_buffer_.data(), 0, static_cast<int32_t>(read_buffer_.size()));
    if (n <= 0) break;
    stream->WriteBuffer(read_buffer_.data(), n);
    total += n;
  }
  return static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
}

void TScHttpWebResponse::SkipBody() {
  if (connection_ == nullptr) return;
  if (content_length_ == -1) {
    const int32_t buffered = connection_->ReadAhead(-1, -1);
    if (buffered > 0) connection_->ReadNoWait(nullptr, 0, buffered);
    return;
  }
  do {
    if (Read(nullptr, 0, std::numeric_limits<int32_t>::max()) <= 0 && !chunked_) break;
  } while (chunked_);
}

bool TScHttpWebResponse::WaitForData(int32_t timeout) {
  if (connection_ == nullptr) return false;
  if (chunked_ || connection_->ReadAhead(-1, -1) > 0) return true;
  if (content_length_ >= 0) return bytes_read_ < content_length_;
  return connection_->WaitForData(timeout);
}

AnsiString TScHttpWebResponse::GetHeader(const AnsiString& name) const {
  const int index = headers_->IndexOf(name);
  if (index < 0) throw Exception(Format("\"%s\" header field is not found", {name}));
  return headers_->ValueFromIndex(index);
}

AnsiString TScHttpWebResponse::ContentEncoding() const { return headers_->Values("Content-Encoding"); }
AnsiString TScHttpWebResponse::ContentType() const { return headers_->Values("Content-Type"); }
AnsiString TScHttpWebResponse::Server() const { return headers_->Values("Server"); }

TDateTime TScHttpWebResponse::LastModified() const {
  const AnsiString text = headers_->Values("Last-Modified");
  return text.empty() ? 0 : HttpDateToDateTime(text);
}

int32_t TScHttpWebResponse::Read(void* buffer, int32_t count, int32_t* read) {
  const int32_t n = Read(static_cast<uint8_t*>(buffer), 0, count);
  if (read != nullptr) *read = n;
  return 0;
}

int32_t TScHttpWebResponse::Write(const void*, int32_t, int32_t* written) {
  if (written != nullptr) *written = 0;
  return 1;
}

}  // namespace kestro
