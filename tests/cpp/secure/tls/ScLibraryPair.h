// The library's own client against its own server: two TSecureConnection objects whose data
// events are joined by in-memory byte queues (no socket), the server on a thread of its own.
// The other side for what no installed peer can take: SSL 3.0, and the suites, groups and
// schemes a system's openssl lacks, so those cases still run on every machine.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "secure/tls/ScSecureSocket.h"
#include "secure/tls/ScServerHandshakeLayer.h"
#include "secure/tls/ScTlsFixtures.h"

namespace kestro::sctest {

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

// The server's chain: the leaf that data names (leaf-rsa when none), then the intermediate.
inline void SupplyServerChain(void* data, TObject*, TScDistinguishedNameList*, TScCertificateList* chain) {
  const TTlsFiles& files = TTlsFiles::Get();
  const std::string name = data != nullptr ? static_cast<const char*>(data) : "leaf-rsa";
  auto leaf = std::make_unique<TScCertificate>();
  leaf->ImportFrom(AnsiString(files.Pem(name)));
  leaf->GetKey()->ImportFrom(AnsiString(files.Key(name)));
  leaf->SetName("0");
  chain->Add(leaf.get());
  leaf.release();
  auto intermediate = std::make_unique<TScCertificate>();
  intermediate->ImportFrom(AnsiString(files.Pem("inter")));
  intermediate->SetName("1");
  chain->Add(intermediate.get());
  intermediate.release();
}

// The result of one handshake of the pair.
struct TPairRun {
  std::string clientError, serverError;
  TScErrorCode clientCode = seSuccess, serverCode = seSuccess;
  TScSSLProtocol protocol = spSsl3;
  TScSSLCipherAlgorithm suite = caNone;
  std::string atServer, atClient;
};

// The library's client against its own server: "hello" one way and "world" back after the
// handshake. prepare changes the server's options, prepareClient the client's; the server
// sends the certificate of the name with the intermediate. emptyWriteFirst: the client
// writes zero bytes before "hello".
inline TPairRun RunLibraryPair(TScSSLProtocols protocols,
                               const std::function<void(TScSecurityOptions&)>& prepare = nullptr,
                               const std::function<void(TScSecurityOptions&)>& prepareClient = nullptr,
                               const char* certificate = "leaf-rsa", bool emptyWriteFirst = false) {
  const std::unique_ptr<TScCertificate> root = LoadTlsCertificate("root");
  TByteQueue toServer, toClient;
  TEnd server(toServer, toClient, ceServer, protocols);
  TEnd client(toClient, toServer, ceClient, protocols);
  server.connection.SecurityOptions()->OnCertificateRequest = TScCertificateRequestEvent(
      &SupplyServerChain, const_cast<char*>(certificate));
  client.connection.SecurityOptions()->CACertificate = root.get();
  client.connection.SecurityOptions()->CertificateHostName = "localhost";
  if (prepare) prepare(*server.connection.SecurityOptions());
  if (prepareClient) prepareClient(*client.connection.SecurityOptions());
  TPairRun run;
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
    if (emptyWriteFirst) client.WriteText("");
    client.WriteText("hello");
    run.atClient = client.ReadText();
  }
  serverThread.join();
  return run;
}

}  // namespace kestro::sctest
