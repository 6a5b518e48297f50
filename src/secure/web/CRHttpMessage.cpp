// The request as the client writes it: request line, header block and body (from the
// buffered bytes, or chunked from RequestStream or OnGetNextChunkData).
#include <algorithm>
#include <limits>

#include "core/CRBase64.h"
#include "core/CRFunctions.h"
#include "platform/Numbers.h"
#include "platform/Secret.h"
#include "platform/StrUtils.h"
#include "secure/web/CRHttp.h"

namespace kestro {

namespace {

constexpr int32_t kDefaultChunkSize = 16384;

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

[[noreturn]] void RaiseInvalidHeaderCharacter() { throw HttpException("Invalid character in HTTP header"); }

// A field name is a token (RFC 9110 5.1): a blank or separator in one makes a different
// header, or none, of what the caller set.
bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || std::string_view("\"(),/:;<=>?@[\\]{}").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

// Appends "name: value" CR LF; a CR or LF in either would start a line of its own.
void AddLine(AnsiString& block, std::string_view name, std::string_view value) {
  if (HasLineBreak(name) || HasLineBreak(value)) RaiseInvalidHeaderCharacter();
  if (!IsToken(name)) throw HttpException("Invalid HTTP header name \"" + AnsiString(name) + "\"");
  SecureAppend(block, name);
  SecureAppend(block, ": ");
  SecureAppend(block, value);
  SecureAppend(block, "\r\n");
}

// "Basic " and the Base64 of user:password.
void AddBasicLine(AnsiString& block, std::string_view name, std::string_view user, std::string_view password) {
  TWipingVector<uint8_t> plain;
  plain.insert(plain.end(), user.begin(), user.end());
  plain.push_back(':');
  plain.insert(plain.end(), password.begin(), password.end());
  TBytes bytes(plain.begin(), plain.end());
  TBytes encoded = TBase64::Encode(bytes);
  SecureZero(bytes.data(), bytes.size());
  AnsiString value = "Basic ";
  value.append(encoded.begin(), encoded.end());
  SecureZero(encoded.data(), encoded.size());
  AddLine(block, name, value);
  SecureWipe(value);
}

}  // namespace

void TScHttpWebRequest::AdjustConnectionHeader() {
  if (keep_alive_)
    connection_text_ = TScHttpParser::SetToken(TScHttpParser::SetToken(connection_text_, "close", ""), "keep-alive",
                                               "keep-alive");
  else
    connection_text_ =
        TScHttpParser::SetToken(TScHttpParser::SetToken(connection_text_, "keep-alive", ""), "close", "close");
}

bool TScHttpWebRequest::ProxyInUse() const {
  return (!proxy_->Address.empty() || proxy_->SystemProxyFound) && proxy_->SocksVersion == svNoSocks;
}

AnsiString TScHttpWebRequest::RequestTarget() const {
  AnsiString target;
  if (method_ == rmCONNECT) {
    target = uri_.host + ":" + IntToStr(uri_.port);
  } else {
    // The fragment is the client's own: it is never sent (RFC 9110 4.2.4).
    target = uri_.path + uri_.document + uri_.parameters + uri_.query;
    // A plus is literal in a path: a blank goes percent-encoded.
    size_t pos = 0;
    while ((pos = target.find(' ', pos)) != AnsiString::npos) {
      target.replace(pos, 1, "%20");
      pos += 3;
    }
  }
  if (HasLineBreak(target)) RaiseInvalidHeaderCharacter();
  return target;
}

AnsiString TScHttpWebRequest::BuildHeaderBlock() {
  AnsiString block;
  try {
    AddLine(block, "Host", host_.empty() ? uri_.host + uri_.portText : host_);
    if (ProxyInUse()) {
      if (keep_alive_) AddLine(block, "Proxy-Connection", "keep-alive");
      AddLine(block, "Port", IntToStr(uri_.port));
      const TScNetworkCredential& pc = proxy_->Credentials();
      if (!pc.UserName.empty() && !pc.Password.Empty())
        AddBasicLine(block, "Proxy-Authorization", pc.UserName, pc.Password.View());
    }

    if (!connect_step_) {
      block += cache_policy_->HeaderLines();
      // Credentials go to the origin the exchange started at only.
      if (same_origin_) {
        if (credentials_->AuthenticationType == watBasic && !credentials_->UserName.empty() &&
            !credentials_->Password.Empty())
          AddBasicLine(block, "Authorization", credentials_->UserName, credentials_->Password.View());
        else if (credentials_->AuthenticationType == watBearerToken && !credentials_->Token.Empty()) {
          AnsiString value = "Bearer ";
          SecureAppend(value, credentials_->Token.View());
          AddLine(block, "Authorization", value);
          SecureWipe(value);
        }
      }
      if (!upgrade_.empty()) AddLine(block, "Upgrade", upgrade_);
      AdjustConnectionHeader();
      if (!connection_text_.empty()) AddLine(block, "Connection", connection_text_);
      if (date_ != 0) AddLine(block, "Date", DateTimeToHttpDate(date_));
      if (!transfer_encoding_.empty()) AddLine(block, "Transfer-Encoding", transfer_encoding_);
      if (!accept_.empty()) AddLine(block, "Accept", accept_);
      if (!expect_.empty()) AddLine(block, "Expect", expect_);
      if (!from_.empty()) AddLine(block, "From", from_);
      if (if_modified_since_ != 0) AddLine(block, "If-Modified-Since", DateTimeToHttpDate(if_modified_since_));
      if (!range_.empty()) AddLine(block, "Range", range_);
      if (!referer_.empty()) AddLine(block, "Referer", referer_);
      if (cookies_.Count() > 0 && same_origin_) AddLine(block, "Cookie", cookies_.DelimitedText());
      if (MethodSendsBody(method_)) {
        if (!content_type_.empty()) AddLine(block, "Content-Type", content_type_);
        if (content_length_ >= 0 && !send_chunked_) AddLine(block, "Content-Length", IntToStr(content_length_));
      }
      for (int i = 0; i < headers_->Count(); ++i) {
        if (!same_origin_ && SameText(headers_->Keys(i), "Authorization")) continue;
        AddLine(block, headers_->Keys(i), headers_->ValueFromIndex(i));
      }
    }
    if (!user_agent_.empty()) AddLine(block, "User-Agent", user_agent_);
  } catch (...) {
    SecureWipe(block);
    throw;
  }
  return block;
}

void TScHttpWebRequest::SendRequest(TScCancellationToken* token) {
  if (send_chunked_ && transfer_encoding_.empty()) transfer_encoding_ = "chunked";
  AnsiString message = RequestMethodName(method_);
  message += ' ';
  message += RequestTarget();
  message += " HTTP/";
  message += protocol_version_->ToString();
  message += "\r\n";
  AnsiString block;
  try {
    block = headers_->GetHeaderBlock();
    SecureAppend(message, block);
    SecureWipe(block);
    SecureAppend(message, "\r\n");
    WriteAll(reinterpret_cast<const uint8_t*>(message.data()), message.size());
  } catch (...) {
    SecureWipe(block);
    SecureWipe(message);
    throw;
  }
  SecureWipe(message);
  if (token != nullptr) token->ThrowIfCancellationRequested();
  if (MethodSendsBody(method_)) SendBody(token);
}

void TScHttpWebRequest::WriteAll(const uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const auto piece = static_cast<int32_t>(std::min<size_t>(count - done, std::numeric_limits<int32_t>::max()));
    const int32_t n = held_->Write(buffer + done, 0, piece);
    if (n <= 0) held_->RaiseLastError();
    done += static_cast<size_t>(n);
  }
}

void TScHttpWebRequest::SendData(const uint8_t* buffer, int32_t count, TScCancellationToken* token) {
  if (BeforeSendData) {
    bool cancel = false;
    BeforeSendData(this, sent_, content_length_, cancel);
    if (cancel) throw OperationCanceledException("Data sending canceled");
  }
  WriteAll(buffer, count);
  sent_ += count;
  if (token != nullptr) token->ThrowIfCancellationRequested();
}

void TScHttpWebRequest::GetNextChunk(const uint8_t*& buffer, int32_t& count, TBytes& chunkBuffer) {
  buffer = nullptr;
  count = 0;
  if (request_stream_ != nullptr) {
    int64_t wanted = static_cast<int64_t>(chunkBuffer.size());
    if (content_length_ >= 0) wanted = std::min(wanted, content_length_ - sent_);
    if (wanted <= 0) return;
    const int64_t n = request_stream_->Read(chunkBuffer.data(), wanted);
    if (n > 0) {
      buffer = chunkBuffer.data();
      count = static_cast<int32_t>(n);
    }
  } else if (on_get_next_chunk_data_) {
    on_get_next_chunk_data_(this, buffer, count);
    if (buffer == nullptr || count < 0) count = 0;
  } else {
    throw HttpException("RequestStream must be assigned when SendChunked is set");
  }
}

void TScHttpWebRequest::WriteChunkSize(int32_t count) {
  const AnsiString line = IntToHex(count, 1) + "\r\n";
  WriteAll(reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

void TScHttpWebRequest::SendBody(TScCancellationToken* token) {
  sent_ = 0;
  if (!send_chunked_) {
    const int64_t total = std::min<int64_t>(content_length_, static_cast<int64_t>(body_.size()));
    while (sent_ < total) {
      int64_t piece = std::min<int64_t>(total - sent_, std::numeric_limits<int32_t>::max());
      if (send_block_size_ > 0) piece = std::min<int64_t>(piece, send_block_size_);
      SendData(body_.data() + sent_, static_cast<int32_t>(piece), token);
    }
    return;
  }

  TBytes chunkBuffer;
  if (request_stream_ != nullptr) {
    int64_t size = send_block_size_;
    if (size < 1) size = content_length_ >= 1 ? std::min<int64_t>(content_length_, 1 << 30) : kDefaultChunkSize;
    chunkBuffer.resize(static_cast<size_t>(size));
  }
  static const uint8_t kCrLf[] = {'\r', '\n'};
  while (content_length_ == -1 || sent_ < content_length_) {
    const uint8_t* buffer = nullptr;
    int32_t count = 0;
    GetNextChunk(buffer, count, chunkBuffer);
    if (count == 0) break;
    WriteChunkSize(count);
    SendData(buffer, count, token);
    WriteAll(kCrLf, 2);
  }
  static const uint8_t kLastChunk[] = {'0', '\r', '\n', '\r', '\n'};
  WriteAll(kLastChunk, 5);
}

}  // namespace kestro
