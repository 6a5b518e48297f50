// What the TLS targets share. A handshake of the library's own client with its own server
// replays byte for byte when each side draws the same random bytes and reads the same clock:
// so the seeds are recorded handshakes, and a replayed (and mutated) input reaches past the
// first flight into the keyed records, the Finished messages and the application data.
//
//   - time() answers one fixed second in this executable (the ClientHello's time bytes, and
//     so every transcript, stay the same; the certificates below are valid then);
//   - the process-wide generator is a deterministic stream per thread, restarted for each
//     run from the seed of the side that runs;
//   - the peer's bytes come from the input in pieces of a size the input chooses, and what
//     the side under test sends is dropped.
//
// An input is: one byte choosing the setting (ReplaySettings), one byte choosing the piece
// size, then the peer's bytes. With KESTRO_FUZZ_RECORD=DIR in its environment a target
// records one seed per setting into DIR (its client and server talking through in-memory
// queues), replays each to check that it runs to the end, and exits. With
// KESTRO_FUZZ_VERIFY=DIR it replays every seed of DIR and exits 1, naming them, when one no
// longer runs to its end (what a side sends has changed: the seeds are to be recorded again).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FuzzCommon.h"
#include "crypto/CRRNG.h"
#include "platform/Streams.h"
#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScUtils.h"
#include "secure/pki/ScVantorCertificate.h"
#include "secure/tls/ScSecureSocket.h"
#include "secure/tls/ScSSLExtensions.h"

// 2027-01-15, inside the certificates' validity.
inline constexpr time_t kReplayTime = 1800000000;
extern "C" time_t time(time_t* t) noexcept {
  if (t != nullptr) *t = kReplayTime;
  return kReplayTime;
}

namespace kestro::fuzz {

// Self-signed test certificates of "localhost" (made with openssl req -x509 for these
// targets; the keys protect nothing).
#include "TlsReplayCertificates.inc"

// The per-thread deterministic generator (splitmix64).
class TReplayRandom : public TInterfacedObject, public IScRandom {
  KESTRO_CLASS(TReplayRandom, TInterfacedObject)
 public:
  static void Restart(uint64_t seed) { state_ = seed; }
  void Randomize(const TBytes&) override {}
  void Random(TBytes& buffer, int32_t offset, int32_t count) override {
    if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > buffer.size())
      RaiseScError(seInvalidInputArgs);
    Fill(buffer.data() + offset, count);
  }
  void Random(void* address, int32_t count) override {
    if (count < 0 || (count > 0 && address == nullptr)) RaiseScError(seInvalidInputArgs);
    Fill(static_cast<uint8_t*>(address), count);
  }

 private:
  static void Fill(uint8_t* out, int32_t count) {
    for (int32_t i = 0; i < count; i += 8) {
      uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      for (int32_t j = 0; j < 8 && i + j < count; ++j) out[i + j] = static_cast<uint8_t>(z >> (8 * j));
    }
  }
  static inline thread_local uint64_t state_ = 1;
};

inline constexpr uint64_t kClientSeed = 0x636c69656e74ull;
inline constexpr uint64_t kServerSeed = 0x736572766572ull;

inline void InstallReplayRandom() {
  static TReplayRandom* random = [] {
    auto* r = new TReplayRandom();
    r->AddRef();
    SetScRandom(r);
    return r;
  }();
  (void)random;
}

// One setting of both sides.
struct TReplaySetting {
  const char* name;
  TScSSLProtocols protocols;
  std::vector<TScSSLCipherAlgorithm> suites;  // empty: every suite with a key exchange
  bool ecCertificate;                         // the server's certificate: P-256, else RSA-2048
  bool clientCertificate;                     // the server asks for one and the client sends it
};

inline const std::vector<TReplaySetting>& ReplaySettings() {
  static const std::vector<TReplaySetting> settings = {
      {"tls13-rsa", ProtocolBit(spTls13), {}, false, false},
      {"tls13-ec", ProtocolBit(spTls13), {caCHACHA20_POLY1305_SHA256}, true, false},
      {"tls13-mutual", ProtocolBit(spTls13), {caAES_256_GCM_SHA384}, true, true},
      {"tls12-ecdhe-rsa", ProtocolBit(spTls12), {caECDHE_RSA_AES_128_GCM_SHA256}, false, false},
      {"tls12-rsa", ProtocolBit(spTls12), {caRSA_AES_128_CBC_SHA256, caRSA_AES_256_GCM_SHA384}, false, false},
      {"tls12-ecdsa-cbc", ProtocolBit(spTls12), {caECDHE_ECDSA_AES_128_CBC_SHA}, true, false},
      {"tls12-chacha-mutual", ProtocolBit(spTls12), {caECDHE_ECDSA_CHACHA20_POLY1305_SHA256}, true, true},
      {"tls11", ProtocolBit(spTls1) | ProtocolBit(spTls11), {caECDHE_RSA_AES_256_CBC_SHA}, false, false},
  };
  return settings;
}

inline TScCertificate* MakeCertificate(bool ec) {
  auto certificate = std::make_unique<TScCertificate>();
  auto load = [](const char* text, auto&& import) {
    TMemoryStream stream;
    stream.WriteBuffer(text, static_cast<int64_t>(std::char_traits<char>::length(text)));
    stream.SetPosition(0);
    import(&stream);
  };
  load(ec ? kEcCertificate : kRsaCertificate, [&](TStream* s) { certificate->ImportFrom(s); });
  load(ec ? kEcKey : kRsaKey, [&](TStream* s) { certificate->GetKey()->ImportFrom(s); });
  certificate->SetName("0");
  return certificate.release();
}

inline void SupplyRsaChain(void*, TObject*, TScDistinguishedNameList*, TScCertificateList* chain) {
  chain->Add(MakeCertificate(false));
}
inline void SupplyEcChain(void*, TObject*, TScDistinguishedNameList*, TScCertificateList* chain) {
  chain->Add(MakeCertificate(true));
}
// Every chain is taken as trusted: a replay does not stop at a chain check, and a mutated
// certificate still reaches the signature checks with its key.
inline void TrustAnyChain(void*, TObject*, TScCertificate*, TScCertificateList*, TScCertificateStatusSet& status) {
  status = TScCertificateStatusSet();
}

// One side of a run. Send and Receive are given by the caller.
struct TReplayEnd {
  TReplayEnd(const TReplaySetting& setting, TScSSLConnectionEnd end) {
    TScSecurityOptions& options = *connection.SecurityOptions();
    options.ConnectionEnd = end;
    options.Protocols = setting.protocols;
    options.ClientHelloExtensions = &clientExtensions;
    options.ServerHelloExtensions = &serverExtensions;
    if (setting.suites.empty()) {
      for (int s = caAnon_AES_256_CBC_SHA256 + 1; s < ScSSLCipherAlgorithmCount; ++s)
        options.CipherAlgorithms.push_back(static_cast<TScSSLCipherAlgorithm>(s));
    } else {
      options.CipherAlgorithms = setting.suites;
    }
    options.OnRemoteCertificateValidation = TScRemoteCertificateValidationEvent(&TrustAnyChain, nullptr);
    options.TrustServerCertificate = true;
    options.CertificateHostName = "localhost";
    if (end == ceServer) {
      options.OnCertificateRequest =
          TScCertificateRequestEvent(setting.ecCertificate ? &SupplyEcChain : &SupplyRsaChain, nullptr);
      options.RequestClientCertificate = setting.clientCertificate;
      options.NewSessionTicketCount = 1;
    } else if (setting.clientCertificate) {
      options.OnCertificateRequest = TScCertificateRequestEvent(&SupplyEcChain, nullptr);
    }
    connection.SetTimeout(10);
    connection.SetIsSecure(true);
  }

  TTLSHelloExtensions clientExtensions;
  TTLSHelloExtensions serverExtensions;
  TSecureConnection connection;
};

// The session both sides run: the handshake; the client sends "hello", the server answers
// "world" and closes; each side reads until its peer's bytes end. Answers whether the
// handshake came through and the peer's text was read.
inline bool RunSession(TReplayEnd& end, bool client) {
  std::string got;
  const std::string expected = client ? "world" : "hello";
  try {
    end.connection.Connect(nullptr);
    const std::string own = client ? "hello" : "world";
    if (client) end.connection.Write(reinterpret_cast<const uint8_t*>(own.data()), 0, 5);
    uint8_t buffer[512];
    for (int i = 0; i < 64; ++i) {
      const int32_t n = end.connection.Read(buffer, 0, sizeof buffer);
      if (n <= 0) break;
      got.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
      if (!client && got.size() >= 5) break;
    }
    if (!client) {
      end.connection.Write(reinterpret_cast<const uint8_t*>(own.data()), 0, 5);
      end.connection.Shutdown();
    }
  } catch (const Exception&) {
    // The library's own failure is a fine end; the text read so far tells how far it came.
  }
  return got.compare(0, 5, expected) == 0;
}

// The peer's bytes of one input, handed over in pieces.
struct TReplaySource {
  const uint8_t* data;
  size_t size;
  size_t piece;
  size_t pos = 0;

  static void Send(void*, TObject*, const uint8_t*, int32_t, int32_t) {}
  static int32_t Receive(void* self, TObject*, uint8_t* buffer, int32_t offset, int32_t count) {
    auto* s = static_cast<TReplaySource*>(self);
    const size_t n = std::min({s->size - s->pos, s->piece, static_cast<size_t>(std::max(count, 0))});
    std::copy(s->data + s->pos, s->data + s->pos + n, buffer + offset);
    s->pos += n;
    return static_cast<int32_t>(n);
  }
};

// One input against the side under test (client: the input is the server's bytes).
inline bool ReplayOne(const uint8_t* data, size_t size, bool client) {
  if (size < 2) return false;
  const auto& settings = ReplaySettings();
  const TReplaySetting& setting = settings[data[0] % settings.size()];
  TReplaySource source{data + 2, size - 2, 1 + static_cast<size_t>(data[1]) * 64};
  TReplayRandom::Restart(client ? kClientSeed : kServerSeed);
  TReplayEnd end(setting, client ? ceClient : ceServer);
  end.connection.OnSendDataToTarget = TScSendDataToTargetEvent(&TReplaySource::Send, &source);
  end.connection.OnReceiveDataFromSource = TScReceiveDataFromSourceEvent(&TReplaySource::Receive, &source);
  return RunSession(end, client);
}

// Bytes from one side to the other in a recording; a read waits up to ten seconds.
class TRecordQueue {
 public:
  void Write(const uint8_t* data, int32_t count) {
    std::lock_guard<std::mutex> g(mutex_);
    bytes_.insert(bytes_.end(), data, data + count);
    recorded_.insert(recorded_.end(), data, data + count);
    changed_.notify_all();
  }
  int32_t Read(uint8_t* data, int32_t count) {
    std::unique_lock<std::mutex> g(mutex_);
    changed_.wait_for(g, std::chrono::seconds(10), [&] { return !bytes_.empty() || closed_; });
    const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(bytes_.size()));
    std::copy(bytes_.begin(), bytes_.begin() + n, data);
    bytes_.erase(bytes_.begin(), bytes_.begin() + n);
    return n;
  }
  void Close() {
    std::lock_guard<std::mutex> g(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  std::vector<uint8_t> Recorded() {
    std::lock_guard<std::mutex> g(mutex_);
    return recorded_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<uint8_t> bytes_;
  std::vector<uint8_t> recorded_;
  bool closed_ = false;
};

struct TRecordLink {
  TRecordQueue* in;
  TRecordQueue* out;
  static void Send(void* self, TObject*, const uint8_t* buffer, int32_t offset, int32_t count) {
    static_cast<TRecordLink*>(self)->out->Write(buffer + offset, count);
  }
  static int32_t Receive(void* self, TObject*, uint8_t* buffer, int32_t offset, int32_t count) {
    return static_cast<TRecordLink*>(self)->in->Read(buffer + offset, count);
  }
};

// The verify mode (KESTRO_FUZZ_VERIFY=DIR): every seed of DIR runs to its end.
inline void VerifySeedsIfAsked(bool client) {
  const char* dir = std::getenv("KESTRO_FUZZ_VERIFY");
  if (dir == nullptr) return;
  int seeds = 0, stale = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++seeds;
    if (ReplayOne(seed.data(), seed.size(), client)) continue;
    ++stale;
    std::fprintf(stderr, "%s no longer replays to its end\n", entry.path().c_str());
  }
  std::fprintf(stderr, "%d seeds, %d that no longer replay to their end\n", seeds, stale);
  std::exit(stale == 0 && seeds > 0 ? 0 : 1);
}

// The record mode (KESTRO_FUZZ_RECORD=DIR): one seed per setting, each replayed once.
inline void RecordSeedsIfAsked(bool client) {
  VerifySeedsIfAsked(client);
  const char* dir = std::getenv("KESTRO_FUZZ_RECORD");
  if (dir == nullptr) return;
  int failures = 0;
  const auto& settings = ReplaySettings();
  for (size_t i = 0; i < settings.size(); ++i) {
    const TReplaySetting& setting = settings[i];
    TRecordQueue toServer, toClient;
    TRecordLink serverLink{&toServer, &toClient}, clientLink{&toClient, &toServer};
    bool serverDone = false, clientDone = false;
    std::thread serverThread([&] {
      TReplayRandom::Restart(kServerSeed);
      TReplayEnd server(setting, ceServer);
      server.connection.OnSendDataToTarget = TScSendDataToTargetEvent(&TRecordLink::Send, &serverLink);
      server.connection.OnReceiveDataFromSource = TScReceiveDataFromSourceEvent(&TRecordLink::Receive, &serverLink);
      serverDone = RunSession(server, false);
      toClient.Close();
    });
    {
      TReplayRandom::Restart(kClientSeed);
      TReplayEnd clientEnd(setting, ceClient);
      clientEnd.connection.OnSendDataToTarget = TScSendDataToTargetEvent(&TRecordLink::Send, &clientLink);
      clientEnd.connection.OnReceiveDataFromSource =
          TScReceiveDataFromSourceEvent(&TRecordLink::Receive, &clientLink);
      clientDone = RunSession(clientEnd, true);
      toServer.Close();
    }
    serverThread.join();
    std::vector<uint8_t> seed = {static_cast<uint8_t>(i), 0xff};
    const std::vector<uint8_t> peer = (client ? toClient : toServer).Recorded();
    seed.insert(seed.end(), peer.begin(), peer.end());
    // Twice: the second run shows that nothing the first left behind changes a replay.
    const bool replayed =
        ReplayOne(seed.data(), seed.size(), client) && ReplayOne(seed.data(), seed.size(), client);
    std::fprintf(stderr, "%-22s client %s, server %s, %zu bytes, replay %s\n", setting.name,
                 clientDone ? "done" : "FAILED", serverDone ? "done" : "FAILED", peer.size(),
                 replayed ? "done" : "FAILED");
    if (!clientDone || !serverDone || !replayed) {
      ++failures;
      continue;
    }
    const std::string path = std::string(dir) + "/" + setting.name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(seed.data(), 1, seed.size(), f);
      std::fclose(f);
    } else {
      ++failures;
    }
  }
  std::exit(failures == 0 ? 0 : 1);
}

}  // namespace kestro::fuzz
