// The TLS client's revocation check end to end: openssl s_server presents a certificate
// whose CRL distribution point is python3's http.server on the loopback, serving the CRL
// of `openssl ca -gencrl`; the CRL cache lives in a temporary home.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net/ScProxyFixtures.h"
#include "platform/Scope.h"
#include "secure/pki/ScCertificateFixtures.h"
#include "secure/pki/ScVantorCRL.h"
#include "secure/pki/ScVantorStorages.h"
#include "secure/tls/ScLayers.h"
#include "secure/tls/ScSSLClient.h"
#include "secure/tls/ScTlsFixtures.h"

namespace kestro {
namespace {

using sctest::TOpenSslServer;
using sctest::TTempDir;

// The certificates, the CRL and the HTTP server are made once for the suite, since they do not
// change. The CRL cache, the trusted root and the client's storage are made anew for each test, so
// that one test's downloaded CRL cannot decide another's result.
class TlsRevocationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = new TTempDir;
    // The port has to be known before the script runs: the script receives it for the CRL address
    // in the certificates, and the HTTP server must then listen on that same port.
    port_ = sctest::FreeLoopbackPort();
    sctest::RunFixtureScript("revocation-fixtures.sh", *files_, std::to_string(port_));
    crl_server_ = new sctest::TProxyProcess(
        {"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", files_->Path(),
         std::to_string(port_)},
        port_);
  }
  static void TearDownTestSuite() {
    // The server is stopped before the directory it serves is removed.
    delete crl_server_;
    delete files_;
  }
  void SetUp() override {
    // A server that did not start failed the suite's set-up with its output.
    ASSERT_TRUE(crl_server_ != nullptr && crl_server_->Ready()) << "the CRL server did not start";
    // The default CRL storage is shared by the whole process, so its path is saved here and put
    // back in TearDown. Each change of the path is followed by a Refresh, so that the list is read
    // from the new directory.
    saved_path_ = DefaultCRLStorage()->Path();
    DefaultCRLStorage()->SetPath(home_.File("CRL"));
    DefaultCRLStorage()->CRLs()->Refresh();
    auto root = std::make_unique<TScCertificate>();
    root->ImportFrom(AnsiString(files_->File("root.pem")));
    // The name is what SetCACertName looks for in ClientFor. The two must match for the server's
    // chain to lead to a trusted root.
    root->SetName("root");
    storage_.Certificates()->Add(root.release());
  }
  void TearDown() override {
    DefaultCRLStorage()->SetPath(saved_path_);
    DefaultCRLStorage()->CRLs()->Refresh();
  }

  // Both leaf certificates use the same key file, so only the certificate changes between the
  // cases. The server takes a single connection and also sends the intermediate certificate that
  // links the leaf to the root.
  static std::unique_ptr<TOpenSslServer> ServerWith(const std::string& leaf) {
    return std::make_unique<TOpenSslServer>(std::vector<std::string>{
        "-naccept", "1", "-cert", files_->File(leaf + ".pem"), "-key", files_->File("leaf.key"), "-cert_chain",
        files_->File("ca.pem")});
  }
  std::unique_ptr<TScSSLClient> ClientFor(const TOpenSslServer& server) {
    auto client = std::make_unique<TScSSLClient>();
    client->SetHostName("localhost");
    client->SetPort(server.Port());
    client->SetTimeout(10);
    // The client gets a pointer to the fixture's storage, which outlives the client because the
    // client is local to the test.
    client->SetStorage(&storage_);
    client->SetCACertName("root");
    return client;
  }
  // The handshake's failure text, or "" when it completed.
  static std::string Handshake(TScSSLClient& client) {
    // Connect opens the plain connection only. The TLS handshake, with the revocation check in it,
    // runs inside SetIsSecure, so that is the call whose failure is caught.
    client.Connect();
    try {
      client.SetIsSecure(true);
    } catch (const EScError& e) {
      return e.what();
    }
    EXPECT_TRUE(client.GetIsSecure());
    client.Disconnect();
    return "";
  }
  // The cache file is named after the CRL's address. Its presence is the tests' evidence that the
  // CRL was downloaded.
  std::string CachedCRL() const {
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/base.crl";
    return home_.File("CRL/" + std::string(TScCRLList::GetCRLNameByUrl(url)) + ".crl");
  }

  // Null until the set-up of the suite has made them. SetUp tests the server pointer for that
  // reason before it goes on.
  static inline TTempDir* files_ = nullptr;
  static inline int port_ = 0;
  static inline sctest::TProxyProcess* crl_server_ = nullptr;
  // A new directory for each test, so the cache starts empty.
  TTempDir home_;
  AnsiString saved_path_;
  TScMemoryStorage storage_;
};

TEST_F(TlsRevocationTest, ARevokedServerCertificateFailsTheHandshake) {
  auto server = ServerWith("leaf-revoked");
  auto client = ClientFor(*server);
  EXPECT_EQ(Handshake(*client), "Certificate is revoked");
  EXPECT_TRUE(std::filesystem::exists(CachedCRL()));
}

TEST_F(TlsRevocationTest, AnUnrevokedOnePassesAndItsCRLIsCached) {
  auto server = ServerWith("leaf-good");
  auto client = ClientFor(*server);
  EXPECT_EQ(Handshake(*client), "");
  EXPECT_TRUE(std::filesystem::exists(CachedCRL()));
}

TEST_F(TlsRevocationTest, DisableCRLValidationSkipsTheCheck) {
  auto server = ServerWith("leaf-revoked");
  auto client = ClientFor(*server);
  // The leaf is the revoked one, so a completed handshake shows that the check was left out. The
  // absent cache file shows that no CRL was fetched either.
  client->SecurityOptions().SetDisableCRLValidation(true);
  EXPECT_EQ(Handshake(*client), "");
  EXPECT_FALSE(std::filesystem::exists(CachedCRL()));
}

TEST_F(TlsRevocationTest, WithoutDownloadsTheApplicationsSourceIsAsked) {
  struct TOwnSource {
    TScCRL* crl = nullptr;
    int calls = 0;
    // The CRL is returned through the last parameter. A null there means that the application has
    // none.
    void Obtain(TObject* sender, const TScGeneralNames&, bool, TScCRL*& result) {
      ++calls;
      EXPECT_NE(sender, nullptr);
      result = crl;
    }
  };
  // The CRL is a local object lent to the client by pointer. It is declared outside the loop so
  // that it outlives every client that may look at it.
  TScCRL base;
  base.ImportFrom(AnsiString(files_->File("base.crl")));
  struct Row {
    TScCRL* given;
    const char* expected;
  } rows[] = {{&base, "Certificate is revoked"}, {nullptr, "CRL not found"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    TOwnSource source{row.given};
    auto server = ServerWith("leaf-revoked");
    auto client = ClientFor(*server);
    // With HTTP loading off the handler is the only source left. A CRL from it gives the revoked
    // answer, while null fails the handshake with "CRL not found" instead of letting the
    // certificate pass.
    client->SecurityOptions().SetAllowLoadCRLByHttp(false);
    client->OnObtainCRL = TScObtainCRLEvent::Of<&TOwnSource::Obtain>(&source);
    EXPECT_EQ(Handshake(*client), row.expected);
    // Only a lower bound is checked, since the number of requests during a handshake is not part
    // of what is tested.
    EXPECT_GE(source.calls, 1);
    EXPECT_FALSE(std::filesystem::exists(CachedCRL()));
  }
}

}  // namespace
}  // namespace kestro
