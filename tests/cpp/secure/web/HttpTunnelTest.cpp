// The HTTP tunnel against a relay stand-in on the loopback (python3 http.server) that
// holds real TCP connections to an echo server and logs every request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "HttpPeers.h"
#include "secure/tls/ScLayers.h"
#include "secure/tls/ScSSLClientTestUtils.h"
#include "secure/tls/ScSecureSocket.h"
#include "secure/web/CRHttp.h"
#include "secure/web/CRVioHttp.h"

namespace kestro {
namespace {

using httptest::TRelayPeer;

class HttpTunnel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(relay_.Port(), 0);
    options_.Url = relay_.Url("/relay");
    options_.Username = "tu";
    options_.Password = "tp";
  }
  // The relay's request log since the last call, one line per request.
  std::vector<std::string> Log() {
    TScHttpWebRequest request(relay_.Url("/log"));
    const AnsiString text = request.GetResponse()->ReadAsString();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  void Control(const std::string& query) {
    TScHttpWebRequest request(relay_.Url("/ctl?" + query));
    request.GetResponse();
  }
  std::unique_ptr<TCRVioHttp> Open() {
    auto vio = std::make_unique<TCRVioHttp>(nullptr, &options_, nullptr, "127.0.0.1", relay_.EchoPort());
    vio->Connect();
    return vio;
  }
  static std::string Read(TCRVio& vio, int32_t count) {
    std::string out(static_cast<size_t>(count), '\0');
    const int32_t n = vio.ReadNoWait(reinterpret_cast<uint8_t*>(out.data()), 0, count);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
  }
  static int32_t Write(TCRVio& vio, const std::string& text) {
    return vio.WriteNoWait(reinterpret_cast<const uint8_t*>(text.data()), 0, static_cast<int32_t>(text.size()));
  }

  TRelayPeer relay_;
  THttpOptions options_;
};

TEST(HttpTunnelRules, RelayUrlAndKeepAlive) {
  struct {
    const char* url;
    const char* relay;
  } const urls[] = {{" http://h/relay ", "http://h/relay/"}, {"http://h/relay/", "http://h/relay/"},
                    {"http://h/tunnel.php", "http://h/tunnel.php"}};
  for (const auto& u : urls) {
    THttpOptions options;
    options.Url = u.url;
    TCRVioHttp vio(nullptr, &options, nullptr, "h", 1);
    EXPECT_EQ(vio.RelayUrl(), u.relay);
    EXPECT_FALSE(vio.GetConnected());
  }
  struct {
    int32_t seconds, receiveTimeout;
    uint32_t ms;
  } const intervals[] = {{20, 30, 10000}, {60, 30, 30000}, {61, 30, 31000}, {100, 30, 70000},
                         {1, 30, 1000},   {0, 30, 1000},   {20, 0, 13000},  {10, 0, 5000}};
  for (const auto& i : intervals) {
    SCOPED_TRACE(std::to_string(i.seconds) + "/" + std::to_string(i.receiveTimeout));
    EXPECT_EQ(TCRVioHttp::KeepAliveMs(i.seconds, i.receiveTimeout), i.ms);
  }
}

TEST_F(HttpTunnel, ConnectAndEcho) {
  auto vio = Open();
  EXPECT_TRUE(vio->GetConnected());
  EXPECT_EQ(vio->RelayPort(), 7);
  EXPECT_EQ(vio->KeepAliveInterval(), 10000u);  // 20 s is not above 60: halved
  EXPECT_EQ(Write(*vio, "hello"), 5);
  EXPECT_EQ(Read(*vio, 100), "hello");
  try {
    vio->SetIPVersion(ivIPv6);
    ADD_FAILURE() << "no exception";
  } catch (const SocketException& e) {
    EXPECT_STREQ(e.what(), "Cannot change TCP/IP version for the active connection");
  }
  vio->Close();
  EXPECT_FALSE(vio->GetConnected());

  const std::string auth = " no-store,no-cache no-cache Basic dHU6dHA=";
  const std::string query = "s=127.0.0.1&p=" + std::to_string(relay_.EchoPort()) + "&id=" + vio->TunnelId();
  // A failed test (one that reached the relay long before its connect) is sent again. The
  // connect and the tests go on two connections, so the relay may log a test first.
  const std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 5u);
  size_t connects = 0;
  for (size_t i = 0; i + 3 < log.size(); ++i) {
    if (log[i] == "GET /relay/?a=c&" + query + "&port=0 0" + auth + " -") {
      ++connects;
    } else {
      EXPECT_EQ(log[i], "GET /relay/?a=t&" + query + "&port=0 0" + auth + " -");
    }
  }
  EXPECT_EQ(connects, 1u);
  const size_t n = log.size();
  EXPECT_EQ(log[n - 3], "POST /relay/?a=w&port=7 5" + auth + " application/octet-stream");
  EXPECT_EQ(log[n - 2], "GET /relay/?a=r&port=7 0" + auth + " -");
  EXPECT_EQ(log[n - 1], "GET /relay/?a=x&port=7 0" + auth + " -");
}

TEST_F(HttpTunnel, BearerTokenAndEncodedHost) {
  options_.AuthenticationType = atBearerToken;
  options_.Token = "t0k";
  // A host that would add parameters of its own goes into the query encoded.
  TCRVioHttp vio(nullptr, &options_, nullptr, "evil&a=x", 1);
  EXPECT_THROW(vio.Connect(), HttpException);
  // The connect and the tests go on two connections: the relay may log a test first.
  const std::vector<std::string> log = Log();
  const auto connect = std::find_if(log.begin(), log.end(),
                                    [](const std::string& line) { return line.find("?a=c&") != std::string::npos; });
  ASSERT_NE(connect, log.end());
  EXPECT_NE(connect->find("?a=c&s=evil%26a%3Dx&p=1&id="), std::string::npos) << *connect;
  EXPECT_NE(connect->find("Bearer t0k"), std::string::npos) << *connect;
}

TEST_F(HttpTunnel, LargeWritesAndPartialReads) {
  auto vio = Open();
  Log();
  const std::string big(5 * 1024 * 1024, 'w');
  EXPECT_EQ(Write(*vio, big), static_cast<int32_t>(big.size()));
  std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].substr(0, 34), "POST /relay/?a=w&port=7 2097152 no");
  EXPECT_EQ(log[1].substr(0, 34), "POST /relay/?a=w&port=7 2097152 no");
  EXPECT_EQ(log[2].substr(0, 34), "POST /relay/?a=w&port=7 1048576 no");
  // Read the echo back in small pieces: one reply serves several reads.
  size_t got = 0;
  while (got < big.size()) {
    const std::string piece = Read(*vio, 65536);
    ASSERT_FALSE(piece.empty()) << vio->LastErrorText();
    got += piece.size();
  }
  log = Log();
  EXPECT_LT(log.size(), 20u);
  EXPECT_EQ(got, big.size());
}

TEST_F(HttpTunnel, WaitForData) {
  auto vio = Open();
  EXPECT_FALSE(vio->WaitForData(0));
  EXPECT_FALSE(vio->WaitForData(700));  // nothing waits: "s" until the time-out
  Write(*vio, "0123456789");
  EXPECT_TRUE(vio->WaitForData(5000));
  EXPECT_EQ(Read(*vio, 4), "0123");
  EXPECT_TRUE(vio->WaitForData(0));  // the pending reply
  EXPECT_EQ(Read(*vio, 4), "4567");
  EXPECT_EQ(Read(*vio, 4), "89");
  EXPECT_FALSE(vio->WaitForData(0));
}

TEST_F(HttpTunnel, ReplyErrors) {
  struct {
    const char* reply;
    const char* text;
  } const cases[] = {
      {"er", "relay says no"},
      {"garbage", "HTTP script unknown error: XYZwhat is this"},
      {"short", "Invalid script response. Failed to read success flag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto vio = Open();
    Control(std::string("action=r&reply=") + c.reply);
    // Read and write never raise: the failure's text is the channel's error text.
    EXPECT_EQ(Read(*vio, 10), "");
    EXPECT_EQ(vio->LastErrorText(), c.text);
    EXPECT_FALSE(vio->GetConnected());  // the failed reply closed the tunnel
    EXPECT_EQ(Write(*vio, "x"), 0);
  }
}

TEST_F(HttpTunnel, ConnectFailures) {
  Control("action=t&reply=bad&times=1000");
  TCRVioHttp bad(nullptr, &options_, nullptr, "127.0.0.1", relay_.EchoPort());
  try {
    bad.Connect();
    ADD_FAILURE() << "no exception";
  } catch (const HttpException& e) {
    EXPECT_STREQ(e.what(), "Cannot establish HTTP connection: Invalid HTTP script response on connection");
  }
  int connects = 0;
  for (const std::string& line : Log()) connects += line.find("?a=c&") != std::string::npos;
  EXPECT_EQ(connects, 3);

  THttpOptions nowhere;
  nowhere.Url = "http://127.0.0.1:1/relay";
  TCRVioHttp refused(nullptr, &nowhere, nullptr, "127.0.0.1", 1);
  refused.SetConnectionTimeout(2);
  try {
    refused.Connect();
    ADD_FAILURE() << "no exception";
  } catch (const HttpException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot establish HTTP connection: ", 0), 0u) << e.what();
  }
}

TEST_F(HttpTunnel, KeepAlive) {
  Control("keepalive=4");  // halved: 2 s
  auto vio = Open();
  EXPECT_EQ(vio->KeepAliveInterval(), 2000u);
  Log();
  // Traffic keeps the timer quiet.
  for (int i = 0; i < 6; ++i) {
    Write(*vio, "x");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  int keepAlives = 0;
  for (const std::string& line : Log()) keepAlives += line.find("?a=l&") != std::string::npos;
  EXPECT_EQ(keepAlives, 0);
  // Idle: "l" after about 1.8 s.
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  for (const std::string& line : Log()) keepAlives += line.find("?a=l&") != std::string::npos;
  EXPECT_GE(keepAlives, 1);

  // A keep-alive whose request fails surfaces at the next data action.
  Control("action=l&reply=none&times=9");
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  EXPECT_EQ(Read(*vio, 10), "");
  EXPECT_FALSE(vio->LastErrorText().empty());
  const auto t0 = std::chrono::steady_clock::now();
  vio->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));  // the timer stops at once
}

TEST_F(HttpTunnel, SecureSocketRunsOverTheTunnel) {
  options_.Enabled = true;
  TSecureSocket socket(&options_, nullptr, "", "127.0.0.1", relay_.EchoPort(), ivIPv4, false);
  ASSERT_NE(dynamic_cast<TCRVioHttp*>(socket.Vio()), nullptr);
  socket.Connect(nullptr);
  const uint8_t ping[] = {'p', 'i', 'n', 'g'};
  EXPECT_EQ(socket.Write(ping, 0, 4), 4);
  uint8_t back[4] = {};
  EXPECT_EQ(socket.ReadFull(back, 0, 4), 4);
  EXPECT_EQ(std::string(back, back + 4), "ping");
  socket.Close();
  bool closed = false;
  for (const std::string& line : Log()) closed = closed || line.find("?a=x&") != std::string::npos;
  EXPECT_TRUE(closed);
}

TEST_F(HttpTunnel, TlsClientThroughTheTunnel) {
  if (ClientHandshakeLayerClass() == nullptr) GTEST_SKIP() << "no client handshake layer in this build";
  sctest::TOpenSslServer server(sctest::Args({"-tls1_3", "-naccept", "1"}, sctest::ServerCertificateArgs("leaf-rsa")));
  ASSERT_GT(server.Port(), 0);
  sctest::TTestStorage trust;
  std::unique_ptr<TScSSLClient> client = sctest::ClientFor(server, &trust.storage, "127.0.0.1");
  options_.Enabled = true;
  client->SetHttpOptions(options_);
  client->Connect();
  client->SetIsSecure(true);
  EXPECT_TRUE(client->GetIsSecure());
  client->Write("through the relay\n", 18);
  EXPECT_TRUE(server.WaitFor("through the relay"));
  server.Send("back\n");
  char back[5] = {};
  EXPECT_EQ(client->Read(back, 5), 5);
  EXPECT_EQ(std::string(back, 5), "back\n");
  client->Disconnect();
}

TEST(HttpTunnelHttps, UntrustedRelayFailsUnlessTrusted) {
  if (ClientHandshakeLayerClass() == nullptr) GTEST_SKIP() << "no client handshake layer in this build";
  const sctest::TTlsFiles& files = sctest::TTlsFiles::Get();
  TRelayPeer relay({files.Pem("leaf-rsa"), files.Key("leaf-rsa")});
  ASSERT_GT(relay.Port(), 0);
  for (bool trusted : {false, true}) {
    SCOPED_TRACE(trusted);
    THttpOptions options;
    options.Url = "https://127.0.0.1:" + std::to_string(relay.Port()) + "/relay";
    options.TrustServerCertificate = trusted;
    TCRVioHttp vio(nullptr, &options, nullptr, "127.0.0.1", relay.EchoPort());
    vio.SetConnectionTimeout(5);
    if (!trusted) {
      EXPECT_THROW(vio.Connect(), HttpException);
      continue;
    }
    vio.Connect();
    EXPECT_EQ(vio.WriteNoWait(reinterpret_cast<const uint8_t*>("tls"), 0, 3), 3);
    uint8_t back[3] = {};
    EXPECT_EQ(vio.ReadNoWait(back, 0, 3), 3);
    vio.Close();
  }
}

}  // namespace
}  // namespace kestro
