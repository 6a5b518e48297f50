// The library's own client against its own server: two TSecureConnection objects whose data
// events are joined by in-memory byte queues (no socket), the server on a thread of its
// own. The one peer for SSL 3.0, which Debian's openssl no longer speaks.
#include <gtest/gtest.h>

#include <string>

#include "secure/tls/ScLibraryPair.h"

namespace kestro {
namespace {

using sctest::RunLibraryPair;
using sctest::TPairRun;

TEST(TPairTest, EachVersionCompletesAndMovesData) {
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
    const TPairRun run = RunLibraryPair(row.protocols);
    ASSERT_EQ(run.clientError, "") << run.serverError;
    EXPECT_EQ(run.serverError, "");
    EXPECT_EQ(run.protocol, row.expected);
    EXPECT_NE(run.suite, caNone);
    EXPECT_EQ(run.atServer, "hello");
    EXPECT_EQ(run.atClient, "world");
  }
}

// A write of zero bytes sends nothing, under a stream cipher too; the next text arrives.
TEST(TPairTest, AZeroByteWriteLeavesTheStreamIntact) {
  struct TRow {
    TScSSLProtocols protocols;
    TScSSLCipherAlgorithm suite;
  } rows[] = {
      {ProtocolBit(spTls1), caRSA_RC4_128_SHA},
      {ProtocolBit(spTls12), caECDHE_RSA_AES_128_CBC_SHA},
      {ProtocolBit(spTls13), caAES_128_GCM_SHA256},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(TCipherSuites::GetCipherSuiteName(row.suite));
    const TPairRun run = RunLibraryPair(
        row.protocols, [&](TScSecurityOptions& options) { options.CipherAlgorithms = {row.suite}; }, nullptr,
        "leaf-rsa", true);
    ASSERT_EQ(run.clientError, "") << run.serverError;
    EXPECT_EQ(run.serverError, "");
    EXPECT_EQ(run.suite, row.suite);
    EXPECT_EQ(run.atServer, "hello");
    EXPECT_EQ(run.atClient, "world");
  }
}

TEST(TPairTest, ARefusedClientHelloIsAHandshakeFailure) {
  const TPairRun run = RunLibraryPair(ProtocolBit(spSsl3), [](TScSecurityOptions& options) {
    options.OnClientHello = TScClientHelloEvent([](void*, TObject*, THandshakeLayer*, bool& refuse) { refuse = true; },
                                                nullptr);
  });
  EXPECT_EQ(run.serverCode, seSSLNegotiationCommandFailed) << run.serverError;
  EXPECT_EQ(run.clientCode, seFailureAlert) << run.clientError;
  EXPECT_NE(run.clientError.find("[40]"), std::string::npos) << run.clientError;
}

}  // namespace
}  // namespace kestro
