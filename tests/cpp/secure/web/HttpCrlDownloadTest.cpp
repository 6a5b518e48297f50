// The revocation check's CRL download goes through the HTTP client: CRLs made by
// `openssl ca -gencrl`, served by python3 -m http.server on the loopback.
#include <gtest/gtest.h>

#include <string>

#include "HttpPeers.h"
#include "secure/pki/ScCertificateFixtures.h"
#include "secure/pki/ScVantorCRL.h"
#include "secure/web/CRHttp.h"

namespace kestro {
namespace {

// Checks that TScCRL::DownloadFromUrl turns an HTTP download into a list equal to one imported
// from disk, and that HTTP failures and proxy settings pass through it. The first test serves the
// fixture directory with a real server, which must be ready before the first download. The second
// needs no origin server, because the proxy's refusal ends the exchange.
TEST(HttpCrlDownload, FromAnHttpServer) {
  sctest::TTempDir dir;
  sctest::RunFixtureScript("revocation-fixtures.sh", dir);
  const int port = sctest::FreeLoopbackPort();
  sctest::TProxyProcess server(
      {"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", dir.Path(), std::to_string(port)},
      port);
  ASSERT_TRUE(server.Ready());
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  TScCRL expected;
  expected.ImportFrom(AnsiString(dir.File("base.crl")));
  for (const char* file : {"/base.crl", "/base.der"}) {
    SCOPED_TRACE(file);
    std::unique_ptr<TScCRL> crl = TScCRL::DownloadFromUrl(base + file, nullptr);
    ASSERT_NE(crl, nullptr);
    EXPECT_TRUE(crl->Equals(&expected));
    EXPECT_EQ(crl->GetIssuer(), expected.GetIssuer());
  }
  // A missing list is reported as an HttpException with the server's status, so callers can tell
  // it from a parse failure.
  try {
    TScCRL::DownloadFromUrl(base + "/missing.crl", nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.Code(), 404);
  }
}

TEST(HttpCrlDownload, ProxySettingsAreUsed) {
  httptest::TCapturePeer proxy({"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"});
  TProxyOptions options;
  options.Hostname = "127.0.0.1";
  options.Port = proxy.Port();
  options.Username = "pu";
  options.Password = "pp";
  try {
    // Nothing has to listen on port 9: the proxy answers 407 to the CONNECT step, which is used
    // even for a plain http address.
    TScCRL::DownloadFromUrl("http://127.0.0.1:9/ca.crl", &options);
    ADD_FAILURE() << "no exception";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.Code(), 407);
  }
  const std::string seen = proxy.NextRequest();
  EXPECT_EQ(seen.rfind("CONNECT 127.0.0.1:9 HTTP/1.1\r\n", 0), 0u) << seen;
  EXPECT_NE(seen.find("Proxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos) << seen;
}

}  // namespace
}  // namespace kestro
