// A TLS handshake's reads over the TCP transport end at the configured time-out, counted
// from the step's start, against Python peers that stall: one that accepts and sends
// nothing, one that sends a record whose length promises more than comes. The transport's
// own steps: tests/cpp/net/ScStepTimeoutTest.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/Elapsed.h"
#include "net/ScPeer.h"
#include "secure/tls/ScSecureSocket.h"

namespace kestro {
namespace {

using sctest::TPyPeer;

constexpr int32_t kTimeout = 1;

TEST(ScStepTimeoutTest, TlsHandshakeReadsEndAtTheTimeout) {
  if (ClientHandshakeLayerClass() == nullptr) GTEST_SKIP() << "no client handshake layer in this build";
  struct TCase {
    const char* name;
    std::vector<std::string> steps;
  } cases[] = {
      {"silent server", {}},
      // A ServerHello record of 5 bytes of which 4 come.
      {"record longer than sent", {"r:5", "w:160303000502000001", "sleep:10"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPyPeer peer(c.steps);
    ASSERT_GT(peer.Port(), 0);
    TSecureSocket socket(nullptr, nullptr, "", "127.0.0.1", peer.Port(), ivIPv4, false);
    TScSecurityOptions& options = *socket.SecurityOptions();
    TTLSHelloExtensions extensions, serverExtensions;
    extensions.Add(TTLSSignatureAlgorithmsExtension::CreateDefault());
    options.Protocols = ProtocolBit(spTls12) | ProtocolBit(spTls13);
    options.CipherAlgorithms = {caAES_128_GCM_SHA256, caECDHE_RSA_AES_128_GCM_SHA256};
    options.ClientHelloExtensions = &extensions;
    options.ServerHelloExtensions = &serverExtensions;
    socket.SetTimeout(kTimeout);
    socket.SetIsSecure(true);
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    try {
      socket.Connect(nullptr);
    } catch (const Exception& e) {
      error = e.what();
    }
    const double took = SecondsSince(start);
    EXPECT_GE(took, kTimeout * 0.9);
    EXPECT_LT(took, kTimeout * 1.5);
    EXPECT_EQ(error.rfind("TLS handshake: Timeout on data reading from the connection", 0), 0u) << error;
  }
}

}  // namespace
}  // namespace kestro
