// HTTPS exchanges against openssl s_server -www on the loopback with the test CA's
// certificates: trust through the TLS options, the certificate error of an untrusted
// server, session resumption from a kept session, and a tunnel through tinyproxy.
#include <gtest/gtest.h>

#include <string>

#include "HttpPeers.h"
#include "net/ScProxyFixtures.h"
#include "secure/tls/ScLayers.h"
#include "secure/tls/ScSSLClientTestUtils.h"
#include "secure/tls/ScSecureSocket.h"
#include "secure/web/CRHttp.h"

namespace kestro {
namespace {

using namespace sctest;

class HttpsExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ClientHandshakeLayerClass() == nullptr) GTEST_SKIP() << "no client handshake layer in this build";
  }
  static std::string Url(const TOpenSslServer& server, const char* host = "localhost") {
    return "https://" + std::string(host) + ":" + std::to_string(server.Port()) + "/";
  }
  static void Trust(TScHttpWebRequest& request, TTestStorage& trust) {
    request.SSLOptions().SetStorage(&trust.storage);
    request.SSLOptions().CACertificateName = "root";
  }
};

TEST_F(HttpsExchange, TrustedAndUntrustedServers) {
  TOpenSslServer server(Args({"-www", "-naccept", "2"}, ServerCertificateArgs("leaf-rsa")));
  ASSERT_GT(server.Port(), 0);
  TTestStorage trust;
  {
    TScHttpWebRequest request(Url(server));
    Trust(request, trust);
    std::unique_ptr<TScHttpWebResponse> r = request.GetResponse();
    EXPECT_EQ(r->StatusCode(), scOK);
    // s_server's page tells the session it served (it closes right after it, so the
    // connection's own state is not read here).
    const AnsiString page = r->ReadAsString();
    EXPECT_NE(page.find("New, TLSv1.3, Cipher is"), std::string::npos) << page.substr(0, 600);
  }
  // Without the test root the server's chain is not trusted.
  TScHttpWebRequest untrusted(Url(server));
  EXPECT_THROW(untrusted.GetResponse(), EScAlertError);
}

TEST_F(HttpsExchange, KeptSessionIsResumed) {
  TOpenSslServer server(Args({"-www", "-naccept", "2", "-tls1_2"}, ServerCertificateArgs("leaf-rsa")));
  ASSERT_GT(server.Port(), 0);
  TTestStorage trust;
  TScHttpWebRequest request(Url(server));
  Trust(request, trust);
  const AnsiString first = request.GetResponse()->ReadAsString();
  EXPECT_NE(first.find("New, TLSv1.2"), std::string::npos) << first.substr(0, 400);
  request.SaveSSLSessionInfo();
  request.Disconnect();
  const AnsiString second = request.GetResponse()->ReadAsString();
  EXPECT_NE(second.find("Reused, TLSv1.2"), std::string::npos) << second.substr(0, 400);
}

TEST_F(HttpsExchange, ThroughTinyproxy) {
  TTempDir dir;
  std::unique_ptr<TProxyProcess> proxy = StartTinyproxy(dir);
  if (proxy == nullptr) GTEST_SKIP() << "tinyproxy is not installed";
  ASSERT_TRUE(proxy->Ready());
  TOpenSslServer server(Args({"-www", "-naccept", "1"}, ServerCertificateArgs("leaf-rsa")));
  ASSERT_GT(server.Port(), 0);
  TTestStorage trust;
  TScHttpWebRequest request(Url(server, "127.0.0.1"));
  Trust(request, trust);
  request.Proxy().Address = "127.0.0.1";
  request.Proxy().Port = proxy->Port();
  std::unique_ptr<TScHttpWebResponse> r = request.GetResponse();
  EXPECT_EQ(r->StatusCode(), scOK);
  const AnsiString page = r->ReadAsString();
  EXPECT_NE(page.find("New, TLSv1.3, Cipher is"), std::string::npos) << page.substr(0, 600);
}

}  // namespace
}  // namespace kestro
