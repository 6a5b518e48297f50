// The check of a peer's certificate chain, on the test CA hierarchy of tls-fixtures.sh.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Numbers.h"
#include "secure/pki/ScVantorKeychain.h"
#include "secure/tls/ScLayersChain.h"
#include "secure/tls/ScTlsFixtures.h"
#include "secure/tls/ScTlsTestUtils.h"

namespace kestro {
namespace {

using S = TScCertificateStatus;
using sctest::TTlsFiles;

std::string StatusText(TScCertificateStatusSet status) {
  static const char* const names[] = {"Valid",
                                      "OtherError",
                                      "Expired",
                                      "InsecureSignature",
                                      "ForbiddenSignature",
                                      "InvalidPolicies",
                                      "UnknownCriticalExtension",
                                      "CRLNotFound",
                                      "CRLIsNotValid",
                                      "CertificateIsRevoked",
                                      "InvalidBasicConstraints",
                                      "InvalidKeyUsage",
                                      "IssuerNotEqualSubject",
                                      "InvalidSubjectName",
                                      "UntrustedRoot",
                                      "InvalidSignature"};
  std::string text;
  for (int i = 0; i < 16; ++i)
    if (status.Contains(static_cast<S>(i))) text += (text.empty() ? "" : " ") + std::string(names[i]);
  return text;
}

// The certificates of the names as a peer sends them, leaf first.
std::unique_ptr<TScCertificateList> Received(const std::vector<std::string>& names) {
  auto list = std::make_unique<TScCertificateList>();
  for (size_t i = 0; i < names.size(); ++i) {
    auto certificate = sctest::LoadTlsCertificate(names[i]);
    certificate->SetName(IntToStr(static_cast<int64_t>(i)));
    list->Add(certificate.release());
  }
  return list;
}

// Options as the handshake layer sets them for a client.
struct TClientOptions {
  TClientOptions() {
    options.OrderCertificateChain = true;
    options.CertificateHostName = "localhost";
  }
  TScSecurityOptions options;
};

// The system root storage over another bundle for one test; the machine's bundle after.
class TSystemRoots {
 public:
  explicit TSystemRoots(const std::string& bundle) { SystemRootStorage()->SetKeychainPath(bundle); }
  ~TSystemRoots() { SystemRootStorage()->SetKeychainPath(ScSystemRootBundle); }
};

std::string VerifyText(const std::vector<std::string>& names, TScSecurityOptions& options) {
  auto received = Received(names);
  return StatusText(TScTLSCertificateChain::Verify(*received, options));
}

TEST(ScCertificateChainTest, ChainsAgainstTheCACertificate) {
  const auto root = sctest::LoadTlsCertificate("root");
  struct TCase {
    std::vector<std::string> received;
    bool ordered;
    std::string status;
  } cases[] = {
      {{"leaf-rsa", "inter"}, true, ""},
      // Sent out of order, with the server's own root: checked as leaf, intermediate, CA.
      {{"leaf-rsa", "root", "inter"}, true, ""},
      {{"leaf-ec", "inter"}, true, ""},
      {{"leaf-ed25519", "inter"}, true, ""},
      // Without ordering the list stands as sent, the root in the middle: the chain breaks
      // (its signature check fails with it, and is not what is told).
      {{"leaf-rsa", "root", "inter"}, false, "IssuerNotEqualSubject"},
      // The intermediate is missing.
      {{"leaf-rsa"}, true, "IssuerNotEqualSubject"},
      {{"leaf-expired", "inter"}, true, "Expired"},
      {{"leaf-eku-client-crit", "inter"}, true, "InvalidKeyUsage"},
      // Not critical, as CAs mark it: still no server certificate.
      {{"leaf-eku-client", "inter"}, true, "InvalidKeyUsage"},
      {{"leaf-eku-any", "inter"}, true, ""},
      {{"leaf-noku", "inter"}, true, "InvalidKeyUsage"},
      // A chain of another CA ends in its own root, which nothing trusts.
      {{"other-leaf", "other-root"}, true, "UntrustedRoot"},
  };
  for (const TCase& c : cases) {
    TClientOptions client;
    client.options.CACertificate = root.get();
    client.options.OrderCertificateChain = c.ordered;
    EXPECT_EQ(VerifyText(c.received, client.options), c.status) << c.received.front() << " ordered " << c.ordered;
  }
}

TEST(ScCertificateChainTest, SelfSignedAndUntrustedRoots) {
  TClientOptions client;
  EXPECT_EQ(VerifyText({"self"}, client.options), "OtherError UntrustedRoot");
  client.options.TrustSelfSignedCertificate = true;
  EXPECT_EQ(VerifyText({"self"}, client.options), "");
  // A root the peer sends anchors nothing, in order or not.
  for (bool ordered : {true, false}) {
    client.options.OrderCertificateChain = ordered;
    EXPECT_EQ(VerifyText({"other-leaf", "other-root"}, client.options), "UntrustedRoot") << ordered;
    EXPECT_EQ(VerifyText({"leaf-rsa", "inter", "root"}, client.options), "UntrustedRoot") << ordered;
  }
}

TEST(ScCertificateChainTest, EmptyListRaises) {
  TClientOptions client;
  TScCertificateList empty;
  sctest::ExpectScErrorCode([&] { TScTLSCertificateChain::Verify(empty, client.options); }, seCertificateNotExists);
}

TEST(ScCertificateChainTest, ServerSideChecksAClientCertificateWithoutHostName) {
  const auto root = sctest::LoadTlsCertificate("root");
  TScSecurityOptions server;
  server.ConnectionEnd = ceServer;
  server.OrderCertificateChain = true;
  server.CACertificate = root.get();
  EXPECT_EQ(VerifyText({"client", "inter"}, server), "");
  // An extended key usage, critical or not, must name clientAuth (or any purpose) here.
  EXPECT_EQ(VerifyText({"leaf-eku-client-crit", "inter"}, server), "");
  EXPECT_EQ(VerifyText({"leaf-eku-client", "inter"}, server), "");
  EXPECT_EQ(VerifyText({"leaf-eku-any", "inter"}, server), "");
  EXPECT_EQ(VerifyText({"leaf-rsa", "inter"}, server), "InvalidKeyUsage");
  EXPECT_EQ(VerifyText({"leaf-noeku", "inter"}, server), "");
}

// The purposes of a leaf agree with "openssl verify -purpose": a server certificate must
// allow serverAuth, a client's clientAuth, whether its extended key usage is critical or not;
// one without the extension serves both.
TEST(ScCertificateChainTest, ExtendedKeyUsageAgreesWithOpenSslVerify) {
  const auto root = sctest::LoadTlsCertificate("root");
  const TTlsFiles& files = TTlsFiles::Get();
  for (const char* leaf : {"leaf-rsa", "leaf-eku-client", "leaf-eku-client-crit", "leaf-eku-any", "leaf-noeku", "client"}) {
    for (const bool server : {true, false}) {
      SCOPED_TRACE(std::string(leaf) + (server ? " as server" : " as client"));
      int status = -1;
      sctest::Run("OPENSSL_CONF=" + files.File("openssl.cnf") + " openssl verify -purpose " +
                      (server ? "sslserver" : "sslclient") + " -CAfile " + files.Pem("root") + " -untrusted " +
                      files.Pem("inter") + " " + files.Pem(leaf) + " 2>&1",
                  &status);
      TScSecurityOptions options;
      options.OrderCertificateChain = true;
      options.CACertificate = root.get();
      options.ConnectionEnd = server ? ceClient : ceServer;
      options.CertificateHostName = "localhost";
      auto received = Received({leaf, "inter"});
      const bool refused = TScTLSCertificateChain::Verify(*received, options).Contains(S::csInvalidKeyUsage);
      if (std::string(leaf) == "leaf-eku-any") {
        // anyExtendedKeyUsage allows every purpose (RFC 5280); openssl 3.0 alone asks for
        // the named one.
        EXPECT_FALSE(refused);
      } else {
        EXPECT_EQ(refused, status != 0);
      }
    }
  }
}

// Records what the validation callback saw, and clears the status.
struct TSeen {
  TScCertificate* certificate = nullptr;
  int chain = 0;
  std::string subject;
  void Clear(TObject*, TScCertificate* certificate, TScCertificateList* chain, TScCertificateStatusSet& status) {
    this->certificate = certificate;
    this->chain = chain->GetCount();
    subject = chain->GetCertificate(0)->GetSubject();
    status = {};
  }
};

TEST(ScCertificateChainTest, ValidationCallbackDecides) {
  TSeen seen;
  TClientOptions client;
  client.options.CertificateHostName = "nowhere.test";
  client.options.OnRemoteCertificateValidation = TScRemoteCertificateValidationEvent::Of<&TSeen::Clear>(&seen);
  auto received = Received({"other-leaf", "other-root"});
  EXPECT_EQ(StatusText(TScTLSCertificateChain::Verify(*received, client.options)), "");
  EXPECT_EQ(seen.certificate, received->GetCertificate(0));
  EXPECT_EQ(seen.chain, 1);
  EXPECT_EQ(seen.subject, "localhost");
}

TEST(ScCertificateChainTest, DomainMatches) {
  struct TCase {
    const char* host;
    const char* name;
    bool matches;
  } cases[] = {
      {"a.b.c", "*.b.c", true},      {"b.c", "*.b.c", false},       {"x.a.b.c", "*.b.c", false},
      {"a.b.c", "a*.b.c", false},    {"ab.b.c", "a*.b.c", false},   {"A.B.C", "a.b.c", true},
      {"a.b.c", "a.*.c", false},     {"a.b.c", "a.b.c.", true},     {"a.b.c", "a.b.d", false},
      {"a.b.c", "?.b.c", false},     {"a.b.c", "[a].b.c", false},   {"", "*", false},
      {"localhost", "localhost", true}, {"localhost", "*", false},  {"a.test", "*.test", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TScTLSCertificateChain::DomainMatches(c.host, c.name), c.matches) << c.host << " / " << c.name;
}

// Wildcard names decide as "openssl x509 -checkhost" does, each in a certificate of its own.
TEST(ScCertificateChainTest, WildcardNamesAgreeWithOpenSslCheckHost) {
  struct TCase {
    const char* name;
    const char* host;
    bool matches;
  } cases[] = {
      {"*", "localhost", false},
      {"*.test", "a.test", false},
      {"*.com", "x.com", false},
      {"*.a.test", "b.a.test", true},
      {"*.a.test", "a.test", false},
      {"*.a.test", "c.b.a.test", false},
      {"*.Example.com", "WWW.example.COM", true},
      {"a.*.example.com", "a.b.example.com", false},
      {"www.example.com", "www.example.com", true},
      {"www.example.com", "example.com", false},
  };
  const TTlsFiles& files = TTlsFiles::Get();
  sctest::TTempDir dir;
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.host);
    const std::string pem = dir.File("name" + std::to_string(index++) + ".pem");
    sctest::RunOk("OPENSSL_CONF=" + files.File("openssl.cnf") + " openssl req -x509 -new -key " + files.Key("self") +
                  " -subj /CN=wildcard -days 2 -sha256 -addext 'subjectAltName=DNS:" + c.name + "' -out " + pem);
    const std::string verdict =
        sctest::Run("OPENSSL_CONF=" + files.File("openssl.cnf") + " openssl x509 -noout -in " + pem +
                    " -checkhost '" + c.host + "' 2>&1");
    EXPECT_EQ(verdict.find("does match") != std::string::npos, c.matches) << verdict;
    TScCertificateList received;
    auto certificate = std::make_unique<TScCertificate>();
    certificate->ImportFrom(AnsiString(pem));
    certificate->SetName("0");
    received.Add(certificate.release());
    TScSecurityOptions options;
    options.TrustSelfSignedCertificate = true;
    options.CertificateHostName = c.host;
    EXPECT_EQ(TScTLSCertificateChain::Verify(received, options).Contains(S::csInvalidSubjectName), !c.matches);
  }
}

TEST(ScCertificateChainTest, HostNames) {
  const auto root = sctest::LoadTlsCertificate("root");
  struct TCase {
    const char* leaf;
    const char* host;
    bool matches;
  } cases[] = {
      {"leaf-rsa", "localhost", true},
      {"leaf-rsa", "LEAF.TEST", true},
      {"leaf-rsa", "127.0.0.1", true},
      {"leaf-rsa", "127.0.0.2", false},
      {"leaf-rsa", "other.test", false},
      // A DNS name that does not match; the matching common name is not looked at.
      {"leaf-dns", "localhost", false},
      {"leaf-dns", "other.test", true},
      // An IP address matches only an iPAddress name, never a DNS or common name.
      {"leaf-dns", "127.0.0.1", false},
      {"leaf-ip", "127.0.0.1", true},
      {"leaf-ip", "[::1]", false},
      // No DNS name at all: the common name.
      {"leaf-ip", "other.test", true},
      {"leaf-cn", "localhost", true},
      {"leaf-cn", "127.0.0.1", false},
      // No host name is a fault of its own.
      {"leaf-rsa", "", false},
  };
  for (const TCase& c : cases) {
    TClientOptions client;
    client.options.CACertificate = root.get();
    client.options.CertificateHostName = c.host;
    EXPECT_EQ(VerifyText({c.leaf, "inter"}, client.options), c.matches ? "" : "InvalidSubjectName")
        << c.leaf << " / " << c.host;
  }
}

TEST(ScCertificateChainTest, SystemRootsAndTrustedStorage) {
  {
    // The machine's bundle does not know the test CA.
    TClientOptions client;
    EXPECT_EQ(VerifyText({"leaf-rsa", "inter"}, client.options), "UntrustedRoot");
  }
  {
    TSystemRoots roots(TTlsFiles::Get().Pem("bundle"));
    TClientOptions client;
    EXPECT_EQ(VerifyText({"leaf-rsa", "inter"}, client.options), "");
    EXPECT_EQ(VerifyText({"leaf-rsa", "root", "inter"}, client.options), "");
    // Only the leaf: its issuer is not among the roots.
    EXPECT_EQ(VerifyText({"leaf-rsa"}, client.options), "UntrustedRoot");
    // A trusted storage that holds the intermediate; its root then comes from the system.
    TScCryptoAPIStorage trusted;
    trusted.SetKeychainPath(TTlsFiles::Get().Pem("chain-inter"));
    client.options.Storage = &trusted;
    EXPECT_EQ(VerifyText({"leaf-rsa"}, client.options), "");
  }
  {
    // Without the test root among the system roots a trusted storage holding it anchors.
    TClientOptions client;
    TScCryptoAPIStorage trusted;
    trusted.SetKeychainPath(TTlsFiles::Get().Pem("bundle"));
    client.options.Storage = &trusted;
    EXPECT_EQ(VerifyText({"leaf-rsa", "inter"}, client.options), "");
    EXPECT_EQ(VerifyText({"other-leaf"}, client.options), "UntrustedRoot");
  }
  EXPECT_EQ(SystemRootStorage()->KeychainPath(), ScSystemRootBundle);
}

}  // namespace
}  // namespace kestro
