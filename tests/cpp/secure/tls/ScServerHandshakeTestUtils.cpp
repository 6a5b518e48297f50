#include "ScServerHandshakeTestUtils.h"

#include <poll.h>

#include <cstring>

#include "net/CRVioChannel.h"
#include "platform/Numbers.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro::sctest {

// =====================================================================================
// The server setup
// =====================================================================================

void TServerSetup::SupplyChain(void* context, TObject*, TScDistinguishedNameList*, TScCertificateList* chain) {
  auto* setup = static_cast<TServerSetup*>(context);
  if (setup->LeafPem.empty()) return;
  auto add = [&](const std::string& pem, const std::string& key) {
    auto certificate = std::make_unique<TScCertificate>();
    certificate->ImportFrom(AnsiString(pem));
    if (!key.empty()) certificate->GetKey()->ImportFrom(AnsiString(key));
    certificate->SetName(IntToStr(chain->GetCount()));
    chain->Add(certificate.get());
    certificate.release();
  };
  add(setup->LeafPem, setup->LeafKey);
  for (const std::string& pem : setup->ChainPems) add(pem, "");
}

// =====================================================================================
// The loopback server
// =====================================================================================

namespace {

struct TSocketTransport {
  int fd;
  int timeLimitMs;
};

void SocketWrite(void* data, const uint8_t* buffer, int32_t offset, int32_t count) {
  auto* t = static_cast<TSocketTransport*>(data);
  int32_t done = 0;
  while (done < count) {
    ssize_t n = send(t->fd, buffer + offset + done, static_cast<size_t>(count - done), MSG_NOSIGNAL);
    if (n <= 0) throw SocketException("test transport: send failed");
    done += static_cast<int32_t>(n);
  }
}

int32_t SocketRead(void* data, uint8_t* buffer, int32_t offset, int32_t count) {
  auto* t = static_cast<TSocketTransport*>(data);
  pollfd p{t->fd, POLLIN, 0};
  if (poll(&p, 1, t->timeLimitMs) <= 0) return 0;
  ssize_t n = recv(t->fd, buffer + offset, static_cast<size_t>(count), 0);
  return n <= 0 ? 0 : static_cast<int32_t>(n);
}

}  // namespace

TLoopbackServer::TLoopbackServer(TServerSetup& setup, int timeLimitMs) : time_limit_ms_(timeLimitMs) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd_, 1) != 0) {
    ADD_FAILURE() << "cannot listen on the loopback";
    return;
  }
  socklen_t length = sizeof a;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &length);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this, &setup] { Run(setup); });
}

void TLoopbackServer::Run(TServerSetup& setup) {
  auto fail = [this](const std::string& text, TScErrorCode code) {
    std::lock_guard<std::mutex> g(mutex_);
    if (error_.empty()) {
      error_ = text;
      error_code_ = code;
    }
  };
  pollfd p{listen_fd_, POLLIN, 0};
  if (poll(&p, 1, time_limit_ms_) > 0) fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd_ < 0) {
    fail("no connection", seSuccess);
  } else {
    TSocketTransport transport{fd_, time_limit_ms_};
    try {
      TSecureController controller(&setup.Options, CreateHandshakeLayer<TServerHandshakeLayer>);
      controller.SetOnWrite(&SocketWrite, &transport);
      controller.SetOnRead(&SocketRead, &transport);
      controller.Connect();
      auto* layer = static_cast<TServerHandshakeLayer*>(controller.RecordLayer().HandshakeLayer());
      protocol_ = layer->GetProtocol();
      suite_ = controller.GetSessionInfo()->CipherAlgorithm;
      resumed_ = layer->GetResumed();
      peer_certificate_ = controller.GetRemoteCertificate() != nullptr;
      handshake_done_ = true;
      changed_.notify_all();
      uint8_t buffer[16384];
      while (!stop_) {
        std::vector<std::function<void(TSecureController&)>> posted;
        {
          std::lock_guard<std::mutex> g(mutex_);
          posted.swap(posted_);
        }
        for (auto& f : posted) f(controller);
        pollfd q{fd_, POLLIN, 0};
        if (controller.GetAvailable() == 0 && poll(&q, 1, 50) == 0) continue;
        const int32_t n = controller.Read(buffer, 0, sizeof buffer);
        if (n <= 0) break;
        {
          std::lock_guard<std::mutex> g(mutex_);
          received_.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
        }
        const std::string reply = "echo:" + std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
        controller.Write(reply.data(), 0, static_cast<int32_t>(reply.size()));
      }
    } catch (const EScError& e) {
      fail(e.Message(), e.ErrorCode());
    } catch (const std::exception& e) {
      fail(e.what(), seSuccess);
    }
  }
  // The peer sees the end of the connection at once.
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
  done_ = true;
  changed_.notify_all();
}

void TLoopbackServer::Post(std::function<void(TSecureController&)> f) {
  std::lock_guard<std::mutex> g(mutex_);
  posted_.push_back(std::move(f));
}

bool TLoopbackServer::WaitDone(int timeoutMs) {
  std::unique_lock<std::mutex> g(mutex_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return done_.load(); });
}

void TLoopbackServer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  if (listen_fd_ >= 0) close(listen_fd_);
  fd_ = listen_fd_ = -1;
}

// =====================================================================================
// ClientHellos
// =====================================================================================

namespace {

uint16_t Get16(const TBytes& b, size_t at) {
  if (at + 2 > b.size()) throw std::runtime_error("short ClientHello");
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
void Put16(TBytes& b, size_t value) {
  b.push_back(static_cast<uint8_t>(value >> 8));
  b.push_back(static_cast<uint8_t>(value));
}
void Put24(TBytes& b, size_t value) {
  b.push_back(static_cast<uint8_t>(value >> 16));
  Put16(b, value & 0xFFFF);
}
TBytes Slice(const TBytes& b, size_t at, size_t count) {
  if (at + count > b.size()) throw std::runtime_error("short ClientHello");
  return TBytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + count));
}

}  // namespace

TClientHello TClientHello::Parse(const TBytes& message) {
  TClientHello h;
  size_t at = 4;  // the handshake header
  h.Major = message.at(at);
  h.Minor = message.at(at + 1);
  at += 2;
  h.Random = Slice(message, at, 32);
  at += 32;
  const size_t idLength = message.at(at++);
  h.SessionId = Slice(message, at, idLength);
  at += idLength;
  const size_t suites = Get16(message, at);
  at += 2;
  for (size_t i = 0; i < suites / 2; ++i) h.Suites.push_back(Get16(message, at + 2 * i));
  at += suites;
  const size_t methods = message.at(at++);
  h.Compression = Slice(message, at, methods);
  at += methods;
  h.HasExtensionBlock = at < message.size();
  if (!h.HasExtensionBlock) return h;
  const size_t end = at + 2 + Get16(message, at);
  at += 2;
  while (at < end) {
    TExtension e;
    e.Type = Get16(message, at);
    const size_t length = Get16(message, at + 2);
    e.Data = Slice(message, at + 4, length);
    at += 4 + length;
    h.Extensions.push_back(std::move(e));
  }
  return h;
}

TBytes TClientHello::Build() const {
  TBytes body;
  body.push_back(Major);
  body.push_back(Minor);
  body.insert(body.end(), Random.begin(), Random.end());
  body.push_back(static_cast<uint8_t>(SessionId.size()));
  body.insert(body.end(), SessionId.begin(), SessionId.end());
  Put16(body, Suites.size() * 2);
  for (uint16_t s : Suites) Put16(body, s);
  body.push_back(static_cast<uint8_t>(Compression.size()));
  body.insert(body.end(), Compression.begin(), Compression.end());
  if (HasExtensionBlock) {
    TBytes block;
    for (const TExtension& e : Extensions) {
      Put16(block, e.Type);
      Put16(block, e.Data.size());
      block.insert(block.end(), e.Data.begin(), e.Data.end());
    }
    Put16(body, block.size());
    body.insert(body.end(), block.begin(), block.end());
  }
  return HandshakeMessage(1, body);
}

TBytes TClientHello::Record() const { return HandshakeRecord(Build(), 1); }

TClientHello::TExtension* TClientHello::Find(uint16_t type) {
  for (TExtension& e : Extensions) {
    if (e.Type == type) return &e;
  }
  return nullptr;
}

void TClientHello::Remove(uint16_t type) {
  std::erase_if(Extensions, [type](const TExtension& e) { return e.Type == type; });
}

TBytes CaptureClientHello(const std::string& maxVersion, const std::string& ciphers) {
  std::string script =
      "import ssl,sys\n"
      "c=ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)\n"
      "c.check_hostname=False\n"
      "c.verify_mode=ssl.CERT_NONE\n"
      "c.maximum_version=ssl.TLSVersion." + maxVersion + "\n";
  // A cipher string the openssl under Python's ssl cannot take answers no hello.
  if (!ciphers.empty())
    script += "try: c.set_ciphers('" + ciphers + "')\nexcept ssl.SSLError: sys.exit(3)\n";
  script +=
      "i,o=ssl.MemoryBIO(),ssl.MemoryBIO()\n"
      "s=c.wrap_bio(i,o,server_hostname='localhost')\n"
      "try: s.do_handshake()\n"
      "except ssl.SSLWantReadError: pass\n"
      "print(o.read().hex())\n";
  TTempDir dir;
  const std::string file = dir.File("hello.py");
  WriteFile(file, TBytes(script.begin(), script.end()));
  int status = 0;
  std::string hex = Run("/usr/bin/python3 " + file + " 2>&1", &status);
  if (status == 3) return {};
  EXPECT_EQ(status, 0) << hex;
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  const TBytes record = FromHex(hex);
  // One record: 5 header bytes, then the message.
  return TBytes(record.begin() + 5, record.end());
}

TBytes HandshakeMessage(uint8_t type, const TBytes& body) {
  TBytes m;
  m.push_back(type);
  Put24(m, body.size());
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

TBytes HandshakeRecord(const TBytes& message, uint8_t minor) {
  TBytes out;
  for (size_t at = 0; at < message.size() || at == 0; at += 16384) {
    const size_t n = std::min<size_t>(16384, message.size() - at);
    out.push_back(22);
    out.push_back(3);
    out.push_back(minor);
    Put16(out, n);
    out.insert(out.end(), message.begin() + static_cast<std::ptrdiff_t>(at),
               message.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (message.empty()) break;
  }
  return out;
}

// =====================================================================================
// The in-memory transport
// =====================================================================================

TScriptedServer::TScriptedServer(TServerSetup& setup)
    : controller_(std::make_unique<TSecureController>(&setup.Options, CreateHandshakeLayer<TServerHandshakeLayer>)) {
  controller_->SetOnWrite(&OnWrite, this);
  controller_->SetOnRead(&OnRead, this);
}

TScriptedServer::~TScriptedServer() = default;

void TScriptedServer::OnWrite(void* data, const uint8_t* buffer, int32_t offset, int32_t count) {
  auto* self = static_cast<TScriptedServer*>(data);
  self->written_.insert(self->written_.end(), buffer + offset, buffer + offset + count);
}

int32_t TScriptedServer::OnRead(void* data, uint8_t* buffer, int32_t offset, int32_t count) {
  auto* self = static_cast<TScriptedServer*>(data);
  while (self->pending_pos_ >= self->pending_.size()) {
    if (self->next_step_ >= self->steps_.size()) return 0;
    self->pending_ = self->steps_[self->next_step_++](self->written_);
    self->pending_pos_ = 0;
    if (self->pending_.empty()) return 0;
  }
  const size_t n = std::min<size_t>(static_cast<size_t>(count), self->pending_.size() - self->pending_pos_);
  std::memcpy(buffer + offset, self->pending_.data() + self->pending_pos_, n);
  self->pending_pos_ += n;
  return static_cast<int32_t>(n);
}

std::string TScriptedServer::Run(std::vector<TStep> steps) {
  steps_ = std::move(steps);
  next_step_ = 0;
  try {
    controller_->Connect();
  } catch (const EScAlertError& e) {
    error_code_ = e.ErrorCode();
    alert_error_ = true;
    return e.Message();
  } catch (const EScError& e) {
    error_code_ = e.ErrorCode();
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::vector<TScriptedServer::TRecord> TScriptedServer::Records() const {
  std::vector<TRecord> records;
  size_t at = 0;
  while (at + 5 <= written_.size()) {
    const size_t length = Get16(written_, at + 3);
    if (at + 5 + length > written_.size()) break;
    records.push_back({written_[at], Slice(written_, at + 5, length)});
    at += 5 + length;
  }
  return records;
}

int TScriptedServer::AlertCode() const {
  for (const TRecord& r : Records()) {
    if (r.Type == 21 && r.Content.size() == 2) return r.Content[1];
  }
  return -1;
}

std::vector<int> TScriptedServer::PlainHandshakeTypes() const {
  std::vector<int> types;
  for (const TRecord& r : Records()) {
    if (r.Type != 22) continue;
    size_t at = 0;
    while (at + 4 <= r.Content.size()) {
      types.push_back(r.Content[at]);
      at += 4 + ((r.Content[at + 1] << 16) | (r.Content[at + 2] << 8) | r.Content[at + 3]);
    }
  }
  return types;
}

TBytes FindHandshakeBody(const std::vector<TScriptedServer::TRecord>& records, uint8_t type) {
  TBytes stream;
  for (const auto& r : records) {
    if (r.Type == 22) stream.insert(stream.end(), r.Content.begin(), r.Content.end());
  }
  size_t at = 0;
  while (at + 4 <= stream.size()) {
    const size_t length = (stream[at + 1] << 16) | (stream[at + 2] << 8) | stream[at + 3];
    if (stream[at] == type) return Slice(stream, at + 4, length);
    at += 4 + length;
  }
  return {};
}

}  // namespace kestro::sctest
