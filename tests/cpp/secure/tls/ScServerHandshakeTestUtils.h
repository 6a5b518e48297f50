// What the server handshake tests use: the library's TLS server on a loopback socket (one
// connection, an echo of what it reads), an openssl s_client launcher, an in-memory
// transport driven by a script of client steps, and real ClientHellos (made by Python's
// ssl module) taken apart and put together again with one field changed.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "secure/foundation/ScTestUtils.h"
#include "secure/tls/ScLayers.h"
#include "secure/tls/ScServerHandshakeLayer.h"
#include "secure/tls/ScTlsFixtures.h"

namespace kestro::sctest {

// =====================================================================================
// openssl s_client
// =====================================================================================

// "openssl s_client -connect 127.0.0.1:PORT -msg" with the arguments given.
inline std::unique_ptr<TCapturedProcess> StartSClient(int port, const std::vector<std::string>& args,
                                                      int timeLimit = 30) {
  std::vector<std::string> argv = {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-msg"};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<TCapturedProcess>(argv, timeLimit);
}

// =====================================================================================
// The library's server on a loopback socket
// =====================================================================================

// The settings of a test server: its options and extension lists, its certificate chain
// (given to the certificate-selection callback) and the lists it needs kept alive.
struct TServerSetup {
  TServerSetup() {
    Options.ConnectionEnd = ceServer;
    Options.Protocols = ProtocolBit(spTls12) | ProtocolBit(spTls13);
    Options.ClientHelloExtensions = &ClientExtensions;
    Options.ServerHelloExtensions = &ServerExtensions;
    Options.Timeout = 10000;
    for (int s = 1; s < ScSSLCipherAlgorithmCount; ++s) {
      const auto suite = static_cast<TScSSLCipherAlgorithm>(s);
      if (suite > caAnon_AES_256_CBC_SHA256) Options.CipherAlgorithms.push_back(suite);
    }
    Options.OnCertificateRequest = TScCertificateRequestEvent(&SupplyChain, this);
  }
  TServerSetup(const TServerSetup&) = delete;
  TServerSetup& operator=(const TServerSetup&) = delete;

  // The leaf (with its private key from keyFile, none when empty) and the certificates
  // sent after it; the callback reads them anew for each handshake.
  void SetCertificate(const std::string& pem, const std::string& keyFile,
                      const std::vector<std::string>& chain = {}) {
    LeafPem = pem;
    LeafKey = keyFile;
    ChainPems = chain;
  }

  static void SupplyChain(void* context, TObject*, TScDistinguishedNameList*, TScCertificateList* chain);

  TScSecurityOptions Options;
  TTLSHelloExtensions ClientExtensions;
  TTLSHelloExtensions ServerExtensions;
  std::string LeafPem, LeafKey;
  std::vector<std::string> ChainPems;
};

// One connection accepted on 127.0.0.1 (a free port) and served by a secure controller:
// the handshake, then every read is answered with "echo:" and the data, until the peer
// closes or the time runs out. Fails are kept for the test (Error, Alert).
class TLoopbackServer {
 public:
  explicit TLoopbackServer(TServerSetup& setup, int timeLimitMs = 20000);
  ~TLoopbackServer() { Stop(); }
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;

  int Port() const { return port_; }
  // Waits for the connection to end; answers whether it ended within the time.
  bool WaitDone(int timeoutMs = 20000);
  void Stop();
  // Runs f on the server thread's controller between two reads (nothing when none).
  void Post(std::function<void(TSecureController&)> f);

  // The first failure on the server side (empty: none), its error code and whether it was
  // answered with an alert.
  std::string Error() {
    std::lock_guard<std::mutex> g(mutex_);
    return error_;
  }
  TScErrorCode ErrorCode() {
    std::lock_guard<std::mutex> g(mutex_);
    return error_code_;
  }
  bool HandshakeDone() const { return handshake_done_; }
  // Facts of the session, taken when the handshake ended.
  TScSSLProtocol Protocol() const { return protocol_; }
  TScSSLCipherAlgorithm CipherSuite() const { return suite_; }
  bool Resumed() const { return resumed_; }
  bool HelloRetrySent() const { return hello_retry_; }
  bool PeerCertificateSeen() const { return peer_certificate_; }
  // What the server read as application data.
  std::string Received() {
    std::lock_guard<std::mutex> g(mutex_);
    return received_;
  }

 private:
  void Run(TServerSetup& setup);

  int listen_fd_ = -1;
  int fd_ = -1;
  int port_ = 0;
  int time_limit_ms_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<bool> handshake_done_{false};
  TScSSLProtocol protocol_ = spSsl3;
  TScSSLCipherAlgorithm suite_ = caNone;
  bool resumed_ = false;
  bool hello_retry_ = false;
  bool peer_certificate_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string error_;
  TScErrorCode error_code_ = seSuccess;
  std::string received_;
  std::vector<std::function<void(TSecureController&)>> posted_;
};

// =====================================================================================
// ClientHellos
// =====================================================================================

// A ClientHello handshake message taken apart (the record header is not part of it).
struct TClientHello {
  uint8_t Major = 3, Minor = 3;
  TBytes Random = TBytes(32);
  TBytes SessionId;
  std::vector<uint16_t> Suites;
  TBytes Compression = {0};
  struct TExtension {
    uint16_t Type;
    TBytes Data;
  };
  std::vector<TExtension> Extensions;
  bool HasExtensionBlock = true;

  static TClientHello Parse(const TBytes& message);
  // The handshake message, header included.
  TBytes Build() const;
  // The message as one handshake record (several when longer than 16384 bytes).
  TBytes Record() const;

  TExtension* Find(uint16_t type);
  void Remove(uint16_t type);
};

// A ClientHello of Python's ssl module (OpenSSL): maxVersion "TLSv1_2" / "TLSv1_3", an
// OpenSSL cipher string for the TLS 1.2 suites (empty: the default) and the groups. Empty
// when the openssl under Python's ssl has no suite of the cipher string.
TBytes CaptureClientHello(const std::string& maxVersion, const std::string& ciphers = "");

// =====================================================================================
// In-memory transport
// =====================================================================================

// A secure controller of the server over two byte queues. Each time the server wants to
// read and nothing is queued, the next step of the script runs: it sees all the server
// wrote so far and answers the bytes to give it (empty: the peer closed).
class TScriptedServer {
 public:
  using TStep = std::function<TBytes(const TBytes& written)>;

  explicit TScriptedServer(TServerSetup& setup);
  ~TScriptedServer();

  // Runs the handshake with the steps; answers the failure (empty when none: the handshake
  // completed, or the script ended and the peer closed).
  std::string Run(std::vector<TStep> steps);
  TScErrorCode ErrorCode() const { return error_code_; }
  bool AlertError() const { return alert_error_; }
  const TBytes& Written() const { return written_; }
  TSecureController& Controller() { return *controller_; }
  // The records the server wrote: content type and content.
  struct TRecord {
    uint8_t Type;
    TBytes Content;
  };
  std::vector<TRecord> Records() const;
  // The first alert record's description code; -1 when none was written.
  int AlertCode() const;
  // The handshake message types in the plain records written (encrypted ones count as 0).
  std::vector<int> PlainHandshakeTypes() const;

 private:
  static void OnWrite(void* data, const uint8_t* buffer, int32_t offset, int32_t count);
  static int32_t OnRead(void* data, uint8_t* buffer, int32_t offset, int32_t count);

  std::unique_ptr<TSecureController> controller_;
  std::vector<TStep> steps_;
  size_t next_step_ = 0;
  TBytes pending_;
  size_t pending_pos_ = 0;
  TBytes written_;
  TScErrorCode error_code_ = seSuccess;
  bool alert_error_ = false;
};

// A handshake record of the message bytes.
TBytes HandshakeRecord(const TBytes& message, uint8_t minor = 3);
// One handshake message: type, 24-bit length, body.
TBytes HandshakeMessage(uint8_t type, const TBytes& body);
// The body of the first plain handshake message of the type in the records; empty when none.
TBytes FindHandshakeBody(const std::vector<TScriptedServer::TRecord>& records, uint8_t type);

}  // namespace kestro::sctest
