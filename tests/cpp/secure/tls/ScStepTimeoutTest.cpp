// Every blocking step of the TCP transport and of a TLS handshake over it ends at the
// configured time-out, counted from the step's start, against Python peers that stall: one
// that accepts and sends nothing, one that never reads, one that sends a record whose
// length promises more than comes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/ScPeer.h"
#include "net/ScVioTcp.h"
#include "secure/tls/ScSecureSocket.h"

namespace kestro {
namespace {

using sctest::TPyPeer;

constexpr int32_t kTimeout = 1;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(ScStepTimeoutTest, TransportStepsEndAtTheirTimeout) {
  enum TStep { stRead, stReadFull, stWrite };
  struct TCase {
    const char* name;
    std::vector<std::string> steps;
    TStep step;
    const char* error;  // the start of the stored error
  } cases[] = {
      {"receive from a silent peer", {"sleep:10"}, stRead, "Timeout on data reading from the connection"},
      {"read of more than comes", {"w:0102", "sleep:10"}, stReadFull, "Timeout on data reading from the connection"},
      // 64 MB fill the socket buffers of both ends many times over.
      {"write to a peer that never reads", {"sleep:10"}, stWrite, "Timeout on data writing to the connection"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPyPeer peer(c.steps);
    ASSERT_GT(peer.Port(), 0);
    TCRVioTcp vio(nullptr, "", "127.0.0.1", peer.Port(), ivIPv4);
    vio.SetTimeout(kTimeout);
    EXPECT_EQ(vio.GetSendTimeout(), kTimeout);
    vio.Connect();
    std::vector<uint8_t> buffer(c.step == stWrite ? 64 << 20 : 16);
    const auto start = std::chrono::steady_clock::now();
    int32_t n = 0;
    switch (c.step) {
      case stRead:
        n = vio.ReadNoWait(buffer.data(), 0, 16);
        break;
      case stReadFull:
        n = vio.Read(buffer.data(), 0, 16);
        break;
      case stWrite:
        n = vio.Write(buffer.data(), 0, static_cast<int32_t>(buffer.size()));
        break;
    }
    const double took = SecondsSince(start);
    EXPECT_GE(took, kTimeout * 0.9);
    EXPECT_LT(took, kTimeout * 1.5);
    EXPECT_LT(n, static_cast<int32_t>(buffer.size()));
    EXPECT_EQ(vio.LastErrorText().rfind(c.error, 0), 0u) << vio.LastErrorText();
    EXPECT_EQ(vio.LastErrorCode(), ETIMEDOUT);
  }
}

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
