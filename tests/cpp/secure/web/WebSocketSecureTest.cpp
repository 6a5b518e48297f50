// The WebSocket client over TLS ("wss:") to python3-websockets behind Python's ssl with the
// test CA.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "secure/pki/ScVantorStorages.h"
#include "secure/tls/ScTlsFixtures.h"
#include "secure/web/ScWebSocketClient.h"
#include "secure/web/WebSocketTestServers.h"

namespace kestro {
namespace {

using wstest::TWsServer;

// A path that can't be opened yields an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The leaf followed by the intermediate, as Python's load_cert_chain takes them.
std::string ServerChain() {
  const sctest::TTlsFiles& files = sctest::TTlsFiles::Get();
  const std::string path = files.File("ws-leaf-chain.pem");
  // The stream is closed when the function returns, so the file is complete before the server is
  // told its path.
  std::ofstream out(path, std::ios::binary);
  out << ReadFile(files.Pem("leaf-rsa")) << ReadFile(files.File("chain-inter.pem"));
  return path;
}

TEST(WebSocketSecure, WssToPythonWithTheTestCa) {
  const std::string chain = ServerChain();
  // The server script splits this value at the comma into certificate and key, so neither path may
  // contain one.
  TWsServer server = TWsServer::Echo({"ssl=" + chain + "," + sctest::TTlsFiles::Get().Key("leaf-rsa")});
  // Port stays 0 if the script's first line was not its port.
  ASSERT_GT(server.Port(), 0);
  // Declared before the client, so it is destroyed after the client that refers to it.
  TScMemoryStorage storage;
  auto root = sctest::LoadTlsCertificate("root");
  // This name is what CACertificateName selects below; the two must match.
  root->SetName("root");
  storage.Certificates()->Add(root.release());

  TScWebSocketClient client("wss://localhost:" + std::to_string(server.Port()) + "/secure");
  client.SetEventsCallMode(ecDirectly);
  client.SSLOptions()->SetStorage(&storage);
  client.SSLOptions()->CACertificateName = "root";
  client.Connect();
  EXPECT_TRUE(client.IsSecure());
  client.Send("over tls");
  TBytes data;
  TScWebSocketMessageType type = mtBinary;
  client.ReceiveMessage(data, type, 10000);
  EXPECT_EQ(std::string(data.begin(), data.end()), "over tls");
  client.Close();
  EXPECT_EQ(client.State(), sClosed);
  // The trailing space is there because the server prints an empty close reason after the code.
  EXPECT_EQ(server.ReadUntil("closed"), "closed 1000 ");
}

}  // namespace
}  // namespace kestro
