// The WebSocket client through an HTTP proxy: tinyproxy's CONNECT tunnel to python3-websockets,
// in plain text ("ws:") and over TLS ("wss:") with the test CA.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "net/ScProxyFixtures.h"
#include "secure/pki/ScVantorStorages.h"
#include "secure/tls/ScTlsFixtures.h"
#include "secure/web/CRSecureConnection.h"
#include "secure/web/ScWebSocketClient.h"
#include "secure/web/WebSocketTestServers.h"

namespace kestro {
namespace {

using wstest::TWsServer;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The leaf followed by the intermediate, as Python's load_cert_chain takes them.
std::string ServerChain() {
  const sctest::TTlsFiles& files = sctest::TTlsFiles::Get();
  const std::string path = files.File("ws-proxy-leaf-chain.pem");
  std::ofstream out(path, std::ios::binary);
  out << ReadAll(files.Pem("leaf-rsa")) << ReadAll(files.File("chain-inter.pem"));
  return path;
}

// tinyproxy on a free loopback port with a configuration of its own, logging each request.
struct TTinyproxy {
  explicit TTinyproxy(const sctest::TTempDir& dir) : log(dir.File("tinyproxy.log")) {
    const int port = sctest::FreeLoopbackPort();
    std::ofstream(dir.File("tinyproxy.conf")) << "Port " << port
                                              << "\nListen 127.0.0.1\nTimeout 20\nMaxClients 8\nAllow 127.0.0.1\n"
                                                 "LogLevel Info\nLogFile \""
                                              << log << "\"\n";
    process = std::make_unique<sctest::TProxyProcess>(
        std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", dir.File("tinyproxy.conf")}, port);
  }
  std::string log;
  std::unique_ptr<sctest::TProxyProcess> process;
};

TEST(WebSocketProxy, SessionsThroughTinyproxy) {
  if (access("/usr/bin/tinyproxy", X_OK) != 0) GTEST_SKIP() << "tinyproxy is not installed";
  sctest::TTempDir dir;
  TTinyproxy proxy(dir);
  ASSERT_TRUE(proxy.process->Ready());
  const std::string chain = ServerChain();
  TScMemoryStorage storage;
  auto root = sctest::LoadTlsCertificate("root");
  root->SetName("root");
  storage.Certificates()->Add(root.release());

  for (bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "wss" : "ws");
    std::vector<std::string> options;
    if (secure) options.push_back("ssl=" + chain + "," + sctest::TTlsFiles::Get().Key("leaf-rsa"));
    TWsServer server = TWsServer::Echo(options);
    ASSERT_GT(server.Port(), 0);
    const std::string authority = (secure ? "localhost:" : "127.0.0.1:") + std::to_string(server.Port());
    TScWebSocketClient client((secure ? "wss://" : "ws://") + authority + "/proxied");
    client.SetEventsCallMode(ecDirectly);
    client.Proxy()->Address = "127.0.0.1";
    client.Proxy()->Port = proxy.process->Port();
    if (secure) {
      client.SSLOptions()->SetStorage(&storage);
      client.SSLOptions()->CACertificateName = "root";
    }
    client.Connect();
    EXPECT_EQ(client.IsSecure(), secure);
    TBytes data;
    TScWebSocketMessageType type = mtBinary;
    client.Send("through the proxy");
    client.ReceiveMessage(data, type, 10000);
    EXPECT_EQ(std::string(data.begin(), data.end()), "through the proxy");
    EXPECT_EQ(type, mtText);
    // A message of many frames' worth, both ways through the tunnel.
    const TBytes big(300000, 0x5A);
    client.Send(big, 0, static_cast<int32_t>(big.size()), mtBinary, true);
    client.ReceiveMessage(data, type, 10000);
    EXPECT_EQ(data, big);
    EXPECT_EQ(type, mtBinary);
    client.Close();
    EXPECT_EQ(client.State(), sClosed);
    EXPECT_EQ(server.ReadUntil("closed"), "closed 1000 ");
    // The session went through the proxy's tunnel.
    EXPECT_NE(ReadAll(proxy.log).find("CONNECT " + authority), std::string::npos) << ReadAll(proxy.log);
  }

  // Without the proxy there is no way to the server: the client does not go around it.
  TWsServer server = TWsServer::Echo();
  const int port = proxy.process->Port();
  proxy.process.reset();
  TScWebSocketClient client("ws://127.0.0.1:" + std::to_string(server.Port()) + "/");
  client.Proxy()->Address = "127.0.0.1";
  client.Proxy()->Port = port;
  EXPECT_THROW(client.Connect(), Exception);
  EXPECT_NE(client.State(), sOpen);
}

}  // namespace
}  // namespace kestro
