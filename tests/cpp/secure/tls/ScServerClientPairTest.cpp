// The library's own client against its own server: two TSecureConnection objects whose data
// events are joined by in-memory byte queues (no socket), the server on a thread of its
// own. The one peer for SSL 3.0, which Debian's openssl no longer speaks.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "secure/tls/ScSecureSocket.h"
#include "secure/tls/ScServerHandshakeLayer.h"
#include "secure/tls/ScTlsFixtures.h"

namespace kestro {
namespace {

using sctest::TTlsFiles;

// Bytes from one side to the other; a read waits up to ten seconds for the first byte.
class TByteQueue {
 public:
  void Write(const uint8_t* data, int32_t count) {
    std::lock_guard<std::mutex> g(mutex_);
    bytes_.insert(bytes_.end(), data, data + count);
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

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<uint8_t> bytes_;
  bool closed_ = false;
};

// One end: a TSecureConnection writing into out and reading from in.
struct TEnd {
  TEnd(TByteQueue& in, TByteQueue& out, TScSSLConnectionEnd end, TScSSLProtocols protocols) : in(in), out(out) {
    connection.OnSendDataToTarget = TScSendDataToTargetEvent(&Send, this);
    connection.OnReceiveDataFromSource = TScReceiveDataFromSourceEvent(&Receive, this);
    TScSecurityOptions& options = *connection.SecurityOptions();
    options.ConnectionEnd = end;
    options.Protocols = protocols;
    options.ClientHelloExtensions = &clientExtensions;
    options.ServerHelloExtensions = &serverExtensions;
    for (int s = 1; s < ScSSLCipherAlgorithmCount; ++s) {
      const auto suite = static_cast<TScSSLCipherAlgorithm>(s);
      if (suite > caAnon_AES_256_CBC_SHA256) options.CipherAlgorithms.push_back(suite);
    }
    connection.SetTimeout(10);
    connection.SetIsSecure(true);
  }

  static void Send(void* data, TObject*, const uint8_t* buffer, int32_t offset, int32_t count) {
    static_cast<TEnd*>(data)->out.Write(buffer + offset, count);
  }
  static int32_t Receive(void* data, TObject*, uint8_t* buffer, int32_t offset, int32_t count) {
    return static_cast<TEnd*>(data)->in.Read(buffer + offset, count);
  }

  // The handshake; answers the failure's message (empty: none) and keeps its code.
  std::string Connect() {
    try {
      connection.Connect(nullptr);
    } catch (const EScError& e) {
      code = e.ErrorCode();
      out.Close();
      return e.Message();
    } catch (const std::exception& e) {
      out.Close();
      return e.what();
    }
    return "";
  }
  std::string ReadText() {
    uint8_t buffer[256];
    const int32_t n = connection.Read(buffer, 0, sizeof buffer);
    return std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(std::max(n, 0)));
  }
  void WriteText(const std::string& text) {
    connection.Write(reinterpret_cast<const uint8_t*>(text.data()), 0, static_cast<int32_t>(text.size()));
  }

  TByteQueue& in;
  TByteQueue& out;
  TTLSHelloExtensions clientExtensions;
  TTLSHelloExtensions serverExtensions;
  TSecureConnection connection;
  TScErrorCode code = seSuccess;
};

void SupplyServerChain(void*, TObject*, TScDistinguishedNameList*, TScCertificateList* chain) {
  const TTlsFiles& files = TTlsFiles::Get();
  auto leaf = std::make_unique<TScCertificate>();
  leaf->ImportFrom(AnsiString(files.Pem("leaf-rsa")));
  leaf->GetKey()->ImportFrom(AnsiString(files.Key("leaf-rsa")));
  leaf->SetName("0");
  chain->Add(leaf.get());
  leaf.release();
  auto intermediate = std::make_unique<TScCertificate>();
  intermediate->ImportFrom(AnsiString(files.Pem("inter")));
  intermediate->SetName("1");
  chain->Add(intermediate.get());
  intermediate.release();
}

class TPairTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = sctest::LoadTlsCertificate("root"); }

  // Client and server with the protocols; the server's options may be changed by prepare.
  struct TRun {
    std::string clientError, serverError;
    TScErrorCode clientCode = seSuccess, serverCode = seSuccess;
    TScSSLProtocol protocol = spSsl3;
    TScSSLCipherAlgorithm suite = caNone;
    std::string atServer, atClient;
  };
  TRun Run(TScSSLProtocols protocols, const std::function<void(TScSecurityOptions&)>& prepare = nullptr) {
    TByteQueue toServer, toClient;
    TEnd server(toServer, toClient, ceServer, protocols);
    TEnd client(toClient, toServer, ceClient, protocols);
    server.connection.SecurityOptions()->OnCertificateRequest = TScCertificateRequestEvent(&SupplyServerChain, nullptr);
    client.connection.SecurityOptions()->CACertificate = root_.get();
    client.connection.SecurityOptions()->CertificateHostName = "localhost";
    if (prepare) prepare(*server.connection.SecurityOptions());
    TRun run;
    std::thread serverThread([&] {
      run.serverError = server.Connect();
      run.serverCode = server.code;
      if (!run.serverError.empty()) return;
      run.atServer = server.ReadText();
      server.WriteText("world");
    });
    run.clientError = client.Connect();
    run.clientCode = client.code;
    if (run.clientError.empty()) {
      run.protocol = client.connection.GetSessionInfo()->Protocol;
      run.suite = client.connection.GetSessionInfo()->CipherAlgorithm;
      client.WriteText("hello");
      run.atClient = client.ReadText();
    }
    serverThread.join();
    return run;
  }

  std::unique_ptr<TScCertificate> root_;
};

TEST_F(TPairTest, EachVersionCompletesAndMovesData) {
  struct TRow {
    TScSSLProtocols protocols;
    TScSSLProtocol expected;
  } rows[] = {
      {ProtocolBit(spTls12) | ProtocolBit(spTls13), spTls13},
      {ProtocolBit(spTls12), spTls12},
      {ProtocolBit(spTls1), spTls1},
      {ProtocolBit(spSsl3), spSsl3},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.expected));
    const TRun run = Run(row.protocols);
    ASSERT_EQ(run.clientError, "") << run.serverError;
    EXPECT_EQ(run.serverError, "");
    EXPECT_EQ(run.protocol, row.expected);
    EXPECT_NE(run.suite, caNone);
    EXPECT_EQ(run.atServer, "hello");
    EXPECT_EQ(run.atClient, "world");
  }
}

TEST_F(TPairTest, ARefusedClientHelloIsAHandshakeFailure) {
  const TRun run = Run(ProtocolBit(spSsl3), [](TScSecurityOptions& options) {
    options.OnClientHello = TScClientHelloEvent([](void*, TObject*, THandshakeLayer*, bool& refuse) { refuse = true; },
                                                nullptr);
  });
  EXPECT_EQ(run.serverCode, seSSLNegotiationCommandFailed) << run.serverError;
  EXPECT_EQ(run.clientCode, seFailureAlert) << run.clientError;
  EXPECT_NE(run.clientError.find("[40]"), std::string::npos) << run.clientError;
}

}  // namespace
}  // namespace kestro
