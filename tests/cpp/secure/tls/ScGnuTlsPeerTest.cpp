// The TLS client against gnutls-serv (an echo server): suites openssl here lacks, and
// TLS 1.3 certificate requests as gnutls writes them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "secure/tls/ScGnuTlsFixtures.h"
#include "secure/tls/ScSecureSocket.h"
#include "secure/tls/ScSSLTypes.h"

namespace kestro {
namespace {

using sctest::TGnuTlsServer;
using sctest::TTlsFiles;

// Only the named suites and versions of gnutls' built-in NORMAL set.
constexpr char kTls12_3Des[] = "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+3DES-CBC:-KX-ALL:+ECDHE-RSA";
constexpr char kTls12_Rc4[] = "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+ARCFOUR-128:-KX-ALL:+ECDHE-RSA";
constexpr char kTls12_Cbc[] = "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+AES-128-CBC:-KX-ALL:+ECDHE-RSA";
constexpr char kTls13[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3";

// A client socket to the server that trusts the test CA, offering the suites given (none:
// the default list).
struct TClient {
  TClient(int port, std::vector<TScSSLCipherAlgorithm> suites) : socket(nullptr, nullptr, "", "127.0.0.1", port, ivIPv4, false) {
    TScSecurityOptions& options = *socket.SecurityOptions();
    options.Protocols = ProtocolBit(spTls12) | ProtocolBit(spTls13);
    if (suites.empty()) {
      TScSSLCipherSuites defaults(nullptr);
      SetDefaultCipherSuites(defaults, false);
      defaults.GetCipherSuites(suites);
    }
    options.CipherAlgorithms = suites;
    options.CACertificate = root.get();
    options.ClientHelloExtensions = &extensions;
    options.ServerHelloExtensions = &serverExtensions;
    extensions.FindOrCreate<TTLSRenegotiationIndicationExtension>();
    extensions.FindOrCreate<TTLSExtendedMasterSecretExtension>();
    extensions.Add(TTLSSignatureAlgorithmsExtension::CreateDefault());
    socket.SetTimeout(10);
  }
  // The handshake's error, empty on success.
  std::string Handshake() {
    try {
      socket.SetIsSecure(true);
      socket.Connect(nullptr);
      return "";
    } catch (const Exception& e) {
      return e.what();
    }
  }
  // Writes the text and reads its echo.
  std::string Echo(const std::string& text) {
    socket.Write(reinterpret_cast<const uint8_t*>(text.data()), 0, static_cast<int32_t>(text.size()));
    std::string back(text.size(), '\0');
    const int32_t n = socket.ReadFull(reinterpret_cast<uint8_t*>(back.data()), 0, static_cast<int32_t>(back.size()));
    back.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return back;
  }

  std::unique_ptr<TScCertificate> root = sctest::LoadTlsCertificate("root");
  TTLSHelloExtensions extensions;
  TTLSHelloExtensions serverExtensions;
  TSecureSocket socket;
};

#define SKIP_WITHOUT_GNUTLS(priority)                                       \
  do {                                                                      \
    if (ClientHandshakeLayerClass() == nullptr)                             \
      GTEST_SKIP() << "no client handshake layer in this build";            \
    if (const std::string missing = sctest::GnuTlsMissing(priority); !missing.empty()) \
      GTEST_SKIP() << missing;                                              \
  } while (false)

TEST(ScGnuTlsPeerTest, DefaultSuitesRefuseA3DesOnlyServerAnExplicitChoiceSpeaks) {
  SKIP_WITHOUT_GNUTLS(kTls12_3Des);
  {
    TGnuTlsServer server(kTls12_3Des, "leaf-rsa", {"--disable-client-cert"});
    TClient client(server.Port(), {});
    EXPECT_NE(client.Handshake(), "");
  }
  TGnuTlsServer server(kTls12_3Des, "leaf-rsa", {"--disable-client-cert"});
  TClient client(server.Port(), {caECDHE_RSA_3DES_168_CBC_SHA});
  ASSERT_EQ(client.Handshake(), "");
  EXPECT_EQ(client.socket.GetSessionInfo()->CipherAlgorithm, caECDHE_RSA_3DES_168_CBC_SHA);
  EXPECT_EQ(client.Echo("ping\n"), "ping\n");
}

// The client's chain, leaf (with its key) first.
struct TClientChain {
  int requests = 0;
  int authorities = -1;
  void Choose(TObject*, TScDistinguishedNameList* names, TScCertificateList* chain) {
    ++requests;
    authorities = names != nullptr ? names->GetCount() : -1;
    std::unique_ptr<TScCertificate> leaf = sctest::LoadTlsCertificate("client");
    leaf->GetKey()->ImportFrom(AnsiString(TTlsFiles::Get().Key("client")));
    leaf->SetName("0");
    chain->Add(leaf.release());
    std::unique_ptr<TScCertificate> inter = sctest::LoadTlsCertificate("inter");
    inter->SetName("1");
    chain->Add(inter.release());
  }
};

// gnutls asks for a client certificate in TLS 1.3 with status_request among the
// request's extensions; an optional request is answered with or without a certificate.
TEST(ScGnuTlsPeerTest, Tls13CertificateRequestWithItsExtensions) {
  SKIP_WITHOUT_GNUTLS(kTls13);
  struct TCase {
    const char* name;
    std::vector<std::string> args;
    bool sendCertificate;
  } cases[] = {
      {"optional, none sent", {}, false},
      {"optional, sent", {"--verify-client-cert", "--x509cafile", TTlsFiles::Get().Pem("root")}, true},
      {"required", {"--require-client-cert", "--verify-client-cert", "--x509cafile", TTlsFiles::Get().Pem("root")}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TGnuTlsServer server(kTls13, "leaf-rsa", c.args);
    TClient client(server.Port(), {caAES_128_GCM_SHA256, caAES_256_GCM_SHA384});
    TClientChain chain;
    if (c.sendCertificate)
      client.socket.SecurityOptions()->OnCertificateRequest = TScCertificateRequestEvent::Of<&TClientChain::Choose>(&chain);
    ASSERT_EQ(client.Handshake(), "") << server.Output();
    EXPECT_EQ(client.socket.GetSessionInfo()->Protocol, spTls13);
    EXPECT_EQ(client.Echo("ping\n"), "ping\n") << server.Output();
    EXPECT_EQ(chain.requests, c.sendCertificate ? 1 : 0);
    // The server names its one trusted CA in certificate_authorities.
    if (c.sendCertificate) {
      EXPECT_EQ(chain.authorities, 1);
    }
  }
}

}  // namespace
}  // namespace kestro
