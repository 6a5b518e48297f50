// The proxy tunnels of the TCP transport: HTTP CONNECT, SOCKS4, SOCKS5, and the server
// half of a SOCKS proxy.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "core/CRBase64.h"
#include "net/ScError.h"
#include "net/ScVioTcp.h"
#include "platform/Format.h"

namespace kestro {

namespace {

constexpr int32_t kBufferSize = 1024;
constexpr char SAccessDenied[] = "Socks access denided";

bool HasLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

std::string_view TrimControl(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) < 33) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 33) text.remove_suffix(1);
  return text;
}

}  // namespace

void TCRVioTcp::RaiseReadError() { RaiseLastError(); }

void TCRVioTcp::RaiseUnknownHost(const AnsiString& host) {
  const int error = GetSocketError();
  SetLastError(Format(SUnknownHostFmt, {host, error, error}), error);
  RaiseLastError();
}

void TCRVioTcp::NegotiateHttpConnect() {
  if (HasLineBreakOrNul(host_) || HasLineBreakOrNul(user_agent_)) throw EScError(seInvalidInputArgs);
  AnsiString agent;
  if (!TrimControl(user_agent_).empty()) agent = "\r\nUser-Agent: " + user_agent_;
  AnsiString target = host_.find(':') != AnsiString::npos ? "[" + host_ + "]" : host_;
  AnsiString request;
  if (!proxy_options_.Username.empty()) {
    AnsiString pair = proxy_options_.Username + ":" + proxy_options_.Password;
    TBytes credentials = TBase64::Encode(TBytes(pair.begin(), pair.end()));
    std::fill(pair.begin(), pair.end(), '\0');
    request = Format("CONNECT %s:%d HTTP/1.1\r\nHost: %s:%d%s\r\nProxy-Authorization: Basic %s\r\n\r\n",
                     {target, port_, target, port_, agent, AnsiString(credentials.begin(), credentials.end())});
  } else {
    request = Format("CONNECT %s:%d HTTP/1.0%s\r\n\r\n", {target, port_, agent});
  }
  WriteNoWait(reinterpret_cast<const uint8_t*>(request.data()), 0, static_cast<int32_t>(request.size()));
  std::fill(request.begin(), request.end(), '\0');
  AnsiString header;
  ReadHttpResponseHeader(header);
  CheckHttpResponse(header);
}

void TCRVioTcp::ReadHttpResponseHeader(AnsiString& text) {
  uint8_t buffer[kBufferSize];
  int32_t received = ReadNoWait(buffer, 0, 16);
  if (received < 1) RaiseReadError();
  int state = 0;
  int32_t scanned = 0;
  for (;;) {
    for (; scanned < received && state < 4; ++scanned) {
      uint8_t b = buffer[scanned];
      if (b == '\r') state = (state == 0 || state == 2) ? state + 1 : 1;
      else if (b == '\n') state = (state == 1 || state == 3) ? state + 1 : 0;
      else state = 0;
    }
    if (state == 4) break;
    if (received + 4 >= kBufferSize) throw SocketException("HTTP response is too large");
    int32_t n = ReadNoWait(buffer, received, 4 - state);
    if (n < 1) RaiseReadError();
    received += n;
  }
  text.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(scanned - 4));
}

void TCRVioTcp::CheckHttpResponse(const AnsiString& text) {
  AnsiString version = text.substr(0, 9);
  if (version != "HTTP/1.1 " && version != "HTTP/1.0 ") throw SocketException("Unknown HTTP version: " + version);
  if (text.compare(9, 3, "200") != 0 || text.size() < 12) throw SocketException("HTTP error: " + text.substr(std::min<size_t>(9, text.size())));
}

void TCRVioTcp::NegotiateSocks4() {
  const AnsiString& user = proxy_options_.Username;
  int32_t ip = StrToIPv4(host_);
  if (ip == -1) {
    TAddressRecordPtr record = ResolveHost(host_, ivIPv4);
    if (!record) RaiseUnknownHost(host_);
    ip = static_cast<int32_t>(reinterpret_cast<const sockaddr_in*>(&record->Address)->sin_addr.s_addr);
  }
  TBytes request(9 + user.size());
  request[0] = 4;
  request[1] = 1;
  request[2] = static_cast<uint8_t>(port_ >> 8);
  request[3] = static_cast<uint8_t>(port_);
  std::memcpy(&request[4], &ip, 4);
  std::memcpy(&request[8], user.data(), user.size());
  request[8 + user.size()] = 0;
  WriteNoWait(request.data(), 0, static_cast<int32_t>(request.size()));
  uint8_t reply[8];
  if (ReadNoWait(reply, 0, 8) < 8) RaiseReadError();
  if (reply[1] != 90) throw SocketException(SAccessDenied);
}

void TCRVioTcp::WriteSocks5Address(uint8_t* buffer, int32_t& position, const AnsiString& host, int32_t port) {
  int32_t ip = StrToIPv4(host);
  if (ip != -1) {
    buffer[position++] = 1;
    std::memcpy(buffer + position, &ip, 4);
    position += 4;
  } else if (proxy_options_.ResolveDNS) {
    TAddressRecordPtr record = ResolveHost(host, ip_version_);
    if (!record) RaiseUnknownHost(host);
    if (record->Family == AF_INET6) {
      buffer[position++] = 4;
      std::memcpy(buffer + position, &reinterpret_cast<const sockaddr_in6*>(&record->Address)->sin6_addr, 16);
      position += 16;
    } else {
      buffer[position++] = 1;
      std::memcpy(buffer + position, &reinterpret_cast<const sockaddr_in*>(&record->Address)->sin_addr, 4);
      position += 4;
    }
  } else {
    if (host.size() > 255) throw EScError(seInvalidInputArgs);
    buffer[position++] = 3;
    buffer[position++] = static_cast<uint8_t>(host.size());
    std::memcpy(buffer + position, host.data(), host.size());
    position += static_cast<int32_t>(host.size());
  }
  buffer[position++] = static_cast<uint8_t>(port >> 8);
  buffer[position++] = static_cast<uint8_t>(port);
}

void TCRVioTcp::NegotiateSocks5() {
  const AnsiString& user = proxy_options_.Username;
  const AnsiString& password = proxy_options_.Password;
  if (user.size() > 255 || password.size() > 255) throw EScError(seInvalidInputArgs);
  uint8_t buffer[kBufferSize];
  int32_t length;
  if (!user.empty()) {
    const uint8_t greeting[] = {5, 2, 0, 2};
    WriteNoWait(greeting, 0, 4);
  } else {
    const uint8_t greeting[] = {5, 1, 0};
    WriteNoWait(greeting, 0, 3);
  }
  if (ReadNoWait(buffer, 0, 2) < 2) RaiseReadError();
  if (buffer[0] != 5 || buffer[1] == 255) throw SocketException(SAccessDenied);
  if (buffer[1] == 2) {
    TBytes login;
    login.push_back(1);
    login.push_back(static_cast<uint8_t>(user.size()));
    login.insert(login.end(), user.begin(), user.end());
    login.push_back(static_cast<uint8_t>(password.size()));
    login.insert(login.end(), password.begin(), password.end());
    WriteNoWait(login.data(), 0, static_cast<int32_t>(login.size()));
    std::fill(login.begin(), login.end(), 0);
    if (ReadNoWait(buffer, 0, 2) < 2) RaiseReadError();
    if (buffer[1] != 0) throw SocketException(SAccessDenied);
  }
  length = 0;
  buffer[length++] = 5;
  buffer[length++] = 1;
  buffer[length++] = 0;
  WriteSocks5Address(buffer, length, host_, port_);
  WriteNoWait(buffer, 0, length);

  int32_t received = ReadNoWait(buffer, 0, kBufferSize);
  if (received < 7) RaiseReadError();
  if (buffer[1] != 0) throw SocketException(Format("%s [%d]", {SAccessDenied, int(buffer[1])}));
  int32_t expected;
  switch (buffer[3]) {
    case 1: expected = 10; break;
    case 3: expected = 7 + buffer[4]; break;
    case 4: expected = 22; break;
    default: throw SocketException(Format("Unknown Socks address type [%d]", {int(buffer[3])}));
  }
  if (received < expected) {
    int32_t missing = expected - received;
    if (ReadNoWait(buffer, received, missing) < missing) RaiseReadError();
  } else if (received > expected) {
    throw SocketException("Socks response is too large");
  }
}

void TCRVioTcp::ReadSocksRequest(AnsiString& host, int32_t& port) {
  uint8_t buffer[kBufferSize];
  int32_t received = ReadNoWait(buffer, 0, kBufferSize);
  if (received < 2) RaiseReadError();
  // Reads once more so that at least need bytes are there.
  auto complete = [&](int32_t need) {
    if (need > kBufferSize) throw SocketException("Socks response is too large");
    if (received < need) {
      int32_t n = ReadNoWait(buffer, received, need - received);
      if (n > 0) received += n;
      if (received < need) RaiseReadError();
    }
  };
  if (buffer[0] == 4) {
    socks_version_ = svSocks4;
    complete(9);
    int32_t scan = 8;
    for (;;) {
      while (scan < received && buffer[scan] != 0) ++scan;
      if (scan < received) break;
      if (received >= kBufferSize) throw SocketException("Socks response is too large");
      int32_t n = ReadNoWait(buffer, received, kBufferSize - received);
      if (n < 1) RaiseReadError();
      received += n;
    }
    if (buffer[1] != 1) throw SocketException("Unsupported Socks command type");
    port = buffer[2] * 256 + buffer[3];
    uint32_t ip;
    std::memcpy(&ip, buffer + 4, 4);
    host = IPv4ToStr(ip);
    return;
  }
  if (buffer[0] != 5) throw SocketException("Unknown Socks version");
  socks_version_ = svSocks5;
  complete(buffer[1] + 2);
  bool none = false;
  for (int32_t i = 0; i < buffer[1]; ++i)
    if (buffer[2 + i] == 0) none = true;
  if (!none) {
    // Only "no authentication" is served; refuse the methods offered (RFC 1928: 05 FF).
    const uint8_t refusal[] = {5, 255};
    WriteNoWait(refusal, 0, 2);
    throw SocketException("Unsupported Socks auth type");
  }
  const uint8_t choice[] = {5, 0};
  WriteNoWait(choice, 0, 2);
  received = ReadNoWait(buffer, 0, kBufferSize);
  if (received < 5) RaiseReadError();
  if (buffer[0] != 5) throw SocketException("Unknown Socks version");
  if (buffer[1] != 1) throw SocketException("Unsupported Socks command type");
  int32_t expected;
  switch (buffer[3]) {
    case 1: expected = 10; break;
    case 3: expected = 7 + buffer[4]; break;
    case 4: expected = 22; break;
    default: throw SocketException("Unknown Socks address type");
  }
  complete(expected);
  int32_t portAt = expected - 2;
  port = buffer[portAt] * 256 + buffer[portAt + 1];
  if (buffer[3] == 1) {
    uint32_t ip;
    std::memcpy(&ip, buffer + 4, 4);
    host = IPv4ToStr(ip);
  } else if (buffer[3] == 3) {
    host.assign(reinterpret_cast<const char*>(buffer + 5), buffer[4]);
  } else {
    host = IPv6ToStr(buffer + 4);
  }
}

void TCRVioTcp::WriteSocksReply(const AnsiString& host, int32_t port) {
  uint8_t buffer[kBufferSize];
  int32_t length = 0;
  if (socks_version_ == svSocks4) {
    std::memset(buffer, 0, 8);
    buffer[1] = 90;
    length = 8;
  } else if (socks_version_ == svSocks5) {
    buffer[length++] = 5;
    buffer[length++] = 0;
    buffer[length++] = 0;
    WriteSocks5Address(buffer, length, host, port);
  } else {
    throw SocketException("Unknown Socks version");
  }
  if (WriteNoWait(buffer, 0, length) < length) RaiseLastError();
}

}  // namespace kestro
