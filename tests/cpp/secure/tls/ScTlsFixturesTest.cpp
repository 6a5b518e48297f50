// The shared TLS fixtures themselves: openssl's own client accepts the test CA's chains
// from the s_server the launcher runs, and the launcher stops its server.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "secure/tls/ScTlsFixtures.h"

namespace kestro {
namespace {

using sctest::TOpenSslServer;
using sctest::TTlsFiles;

TEST(ScTlsFixturesTest, OpenSslAcceptsTheTestChainsAndTheServerStops) {
  const TTlsFiles& files = TTlsFiles::Get();
  for (const char* leaf : {"leaf-rsa", "leaf-ec", "leaf-ed25519"}) {
    std::vector<std::string> args = sctest::ServerCertificateArgs(leaf);
    args.push_back("-msg");
    TOpenSslServer server(args);
    ASSERT_GT(server.Port(), 0);
    const std::string out = sctest::RunOk("echo hello | openssl s_client -connect 127.0.0.1:" +
                                          std::to_string(server.Port()) + " -CAfile " + files.Pem("root") +
                                          " -verify_return_error -verify_hostname localhost -tls1_3");
    EXPECT_NE(out.find("Verify return code: 0 (ok)"), std::string::npos) << leaf << "\n" << out;
    EXPECT_TRUE(server.WaitFor("hello")) << server.Output();
    EXPECT_NE(server.Output().find("<<< TLS 1.3, Handshake [length"), std::string::npos);
    const pid_t pid = server.Pid();
    server.Stop();
    EXPECT_NE(kill(pid, 0), 0);
  }
}

}  // namespace
}  // namespace kestro
