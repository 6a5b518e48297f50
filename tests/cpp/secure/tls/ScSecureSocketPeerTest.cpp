// Secure sockets and connections in TLS against real peers on the loopback: openssl
// s_server, and a Python ssl server that can send bytes after its close_notify. The peer's
// chain is checked against the test CA, the host name against the host connected to.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "net/ScPeer.h"
#include "net/ScVioTcp.h"
#include "secure/pki/ScVantorKeychain.h"
#include "secure/tls/ScSecureSocket.h"
#include "secure/tls/ScTlsFixtures.h"
#include "secure/tls/ScTlsTestUtils.h"

namespace kestro {
namespace {

using sctest::TOpenSslServer;
using sctest::TPyPeer;
using sctest::TTlsFiles;

std::string Text(const uint8_t* data, int32_t count) { return std::string(reinterpret_cast<const char*>(data), count); }

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// A TLS 1.3 server over memory buffers: the handshake, one line read (printed in hex),
// "pong\n" sent, then close_notify with "junk" after it in one write.
constexpr char kJunkAfterCloseScript[] = R"PY(
import socket, ssl, sys, signal, time
signal.alarm(20)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.minimum_version = ssl.TLSVersion.TLSv1_3
ctx.maximum_version = ssl.TLSVersion.TLSv1_3
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
ls = socket.socket()
ls.bind(('127.0.0.1', 0))
ls.listen(1)
print(ls.getsockname()[1], flush=True)
c, _ = ls.accept()
inc, out = ssl.MemoryBIO(), ssl.MemoryBIO()
o = ctx.wrap_bio(inc, out, server_side=True)
def flush():
    d = out.read()
    if d: c.sendall(d)
def pump():
    d = c.recv(65536)
    if not d: sys.exit(0)
    inc.write(d)
while True:
    try:
        o.do_handshake(); flush(); break
    except ssl.SSLWantReadError:
        flush(); pump()
line = b''
while not line.endswith(b'\n'):
    try: line += o.read(4096)
    except ssl.SSLWantReadError: flush(); pump()
print(line.hex(), flush=True)
o.write(b'pong\n'); flush()
time.sleep(0.2)
try: o.unwrap()
except ssl.SSLWantReadError: pass
c.sendall(out.read() + b'junk')
c.settimeout(5)
try:
    while c.recv(4096): pass
except OSError:
    pass
)PY";

bool HaveClientLayer() { return ClientHandshakeLayerClass() != nullptr; }

// The options of a client that trusts the test CA (or only the system roots).
struct TClient {
  explicit TClient(TScSecurityOptions& options, bool trustTestRoot = true) {
    options.Protocols = ProtocolBit(spTls12) | ProtocolBit(spTls13);
    options.CipherAlgorithms = {caAES_128_GCM_SHA256, caAES_256_GCM_SHA384, caCHACHA20_POLY1305_SHA256,
                                caECDHE_RSA_AES_128_GCM_SHA256, caECDHE_ECDSA_AES_128_GCM_SHA256};
    options.ClientHelloExtensions = &extensions;
    options.ServerHelloExtensions = &serverExtensions;
    if (trustTestRoot) options.CACertificate = root.get();
    // What the TLS client component puts into every hello.
    extensions.FindOrCreate<TTLSRenegotiationIndicationExtension>();
    extensions.FindOrCreate<TTLSExtendedMasterSecretExtension>();
    extensions.Add(TTLSSignatureAlgorithmsExtension::CreateDefault());
  }
  std::unique_ptr<TScCertificate> root = sctest::LoadTlsCertificate("root");
  TTLSHelloExtensions extensions;
  TTLSHelloExtensions serverExtensions;
};

std::vector<std::string> Args(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Runs the handshake of a socket to the server; answers the error text, empty on success.
std::string HandshakeError(TSecureSocket& socket) {
  try {
    socket.SetIsSecure(true);
    socket.Connect(nullptr);
    return "";
  } catch (const Exception& e) {
    return e.what();
  }
}

class ScSecureSocketPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveClientLayer()) GTEST_SKIP() << "no client handshake layer in this build";
  }
};

TEST_F(ScSecureSocketPeerTest, SetIsSecureHandshakesAtOnceWhenConnected) {
  TOpenSslServer server(Args(sctest::ServerCertificateArgs("leaf-rsa"), {"-tls1_3"}));
  TSecureSocket socket(nullptr, nullptr, "", "127.0.0.1", server.Port(), ivIPv4, false);
  TClient client(*socket.SecurityOptions());
  socket.Connect(nullptr);
  EXPECT_EQ(socket.Controller(), nullptr);
  socket.SetIsSecure(true);
  ASSERT_NE(socket.Controller(), nullptr);
  ASSERT_NE(socket.GetSessionInfo(), nullptr);
  EXPECT_EQ(socket.GetSessionInfo()->Protocol, spTls13);
  const std::string ping = "ping\n";
  EXPECT_EQ(socket.Write(Bytes(ping), 0, 5), 5);
  EXPECT_TRUE(server.WaitFor("ping"));
  server.Send("pong\n");
  uint8_t buffer[8];
  EXPECT_EQ(socket.ReadFull(buffer, 0, 5), 5);
  EXPECT_EQ(Text(buffer, 5), "pong\n");
  socket.Shutdown();
  socket.Close();
  EXPECT_EQ(socket.GetLastException(), nullptr);
}

TEST_F(ScSecureSocketPeerTest, ChainsAndHostNamesThroughTheHandshake) {
  struct TCase {
    const char* leaf;
    const char* chain;
    bool ignoreValidity;
    const char* error;
  } cases[] = {
      {"leaf-rsa", "chain-root-inter", false, ""},
      {"leaf-ec", "chain-inter", false, ""},
      {"leaf-ed25519", "chain-inter", false, ""},
      // Connected to 127.0.0.1 without a server name: the iPAddress name decides.
      {"leaf-ip", "chain-inter", false, ""},
      {"leaf-dns", "chain-inter", false, "Invalid subject name"},
      {"leaf-expired", "chain-inter", false, "Certificate is outside its validity period"},
      {"leaf-expired", "chain-inter", true, ""},
      // Anchored nowhere: neither the CA certificate nor a system root is its issuer.
      {"other-leaf", "", true, "The certificate is not trusted by the trust provider"},
      // The intermediate not sent: its absence is told, not a bad signature.
      {"leaf-rsa", "", false, "Issuer name does not equal the subject name of the parent certificate"},
      {"leaf-eku-client-crit", "chain-inter", false, "Certificate key usage is not valid"},
      {"leaf-eku-client", "chain-inter", false, "Certificate key usage is not valid"},
      {"leaf-rsa1024", "chain-inter", false, "Public key length is too small"},
      {"leaf-rsa1023", "chain-inter", false, "Public key length is too small"},
  };
  for (const TCase& c : cases) {
    TOpenSslServer server(Args(sctest::ServerCertificateArgs(c.leaf, c.chain), {"-cipher", "DEFAULT:@SECLEVEL=0"}));
    TSecureSocket socket(nullptr, nullptr, "", "127.0.0.1", server.Port(), ivIPv4, false);
    TClient client(*socket.SecurityOptions(), std::string(c.leaf) != "other-leaf");
    socket.SecurityOptions()->IgnoreServerCertificateValidity = c.ignoreValidity;
    EXPECT_EQ(HandshakeError(socket), c.error) << c.leaf;
  }
}

TEST_F(ScSecureSocketPeerTest, SystemRootsAnchorTheTestCA) {
  TOpenSslServer server(sctest::ServerCertificateArgs("leaf-rsa"));
  SystemRootStorage()->SetKeychainPath(TTlsFiles::Get().Pem("bundle"));
  TSecureSocket socket(nullptr, nullptr, "", "127.0.0.1", server.Port(), ivIPv4, false);
  TClient client(*socket.SecurityOptions(), false);
  const std::string error = HandshakeError(socket);
  SystemRootStorage()->SetKeychainPath(ScSystemRootBundle);
  EXPECT_EQ(error, "");
}

// Moves the bytes of a TSecureConnection over a TCP transport of the test's own.
struct TCarrier {
  TCRVioTcp vio;
  int sends = 0;
  TCarrier(int port) : vio(nullptr, "", "127.0.0.1", port, ivIPv4) { vio.Connect(); }
  void Send(TObject*, const uint8_t* buffer, int32_t offset, int32_t count) {
    ++sends;
    vio.Write(buffer, offset, count);
  }
  int32_t Receive(TObject*, uint8_t* buffer, int32_t offset, int32_t count) {
    return vio.ReadNoWait(buffer, offset, count);
  }
};

TEST_F(ScSecureSocketPeerTest, SecureConnectionRunsTlsOverTheCallersBytes) {
  TOpenSslServer server(Args(sctest::ServerCertificateArgs("leaf-ec"), {"-tls1_3"}));
  TCarrier carrier(server.Port());
  TSecureConnection connection;
  TClient client(*connection.SecurityOptions());
  connection.SecurityOptions()->CertificateHostName = "localhost";
  connection.OnSendDataToTarget = TScSendDataToTargetEvent::Of<&TCarrier::Send>(&carrier);
  connection.OnReceiveDataFromSource = TScReceiveDataFromSourceEvent::Of<&TCarrier::Receive>(&carrier);
  connection.SetIsSecure(true);
  connection.Connect(nullptr);
  EXPECT_GT(carrier.sends, 0);
  ASSERT_NE(connection.GetSessionInfo(), nullptr);
  const std::string hello = "hello\n";
  connection.Write(Bytes(hello), 0, 6);
  EXPECT_TRUE(server.WaitFor("hello"));
  server.Send("world\n");
  uint8_t buffer[8];
  EXPECT_EQ(connection.ReadFull(buffer, 0, 6), 6);
  EXPECT_EQ(Text(buffer, 6), "world\n");
  connection.Close();
  EXPECT_FALSE(connection.GetConnected());
}

TEST_F(ScSecureSocketPeerTest, BytesAfterThePeersCloseNotifyAreKeptAsTheLastFailure) {
  const TTlsFiles& files = TTlsFiles::Get();
  TPyPeer peer(kJunkAfterCloseScript, {files.Pem("leaf-rsa-chain"), files.Key("leaf-rsa")});
  ASSERT_GT(peer.Port(), 0);
  TSecureSocket socket(nullptr, nullptr, "", "127.0.0.1", peer.Port(), ivIPv4, true);
  TClient client(*socket.SecurityOptions());
  socket.SetTimeout(10);
  socket.SecurityOptions()->DisableCloseSocketOnShutdownAlert = true;
  ASSERT_EQ(HandshakeError(socket), "");
  const std::string ping = "ping\n";
  socket.Write(Bytes(ping), 0, 5);
  EXPECT_EQ(peer.ReadLine(), "70696e670a");
  uint8_t buffer[8];
  EXPECT_EQ(socket.ReadFull(buffer, 0, 5), 5);
  EXPECT_EQ(Text(buffer, 5), "pong\n");
  // The failure comes on the transport's receive thread.
  const Exception* last = nullptr;
  for (int i = 0; i < 500 && (last = socket.GetLastException()) == nullptr; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->what(), "Invalid SSL server behaviour - data was sent after the shutdown alert");
}

// A TLS 1.3 socket to s_server, receiving in the background.
struct TBackgroundSocket {
  TOpenSslServer server{Args(sctest::ServerCertificateArgs("leaf-rsa"), {"-tls1_3"})};
  TSecureSocket socket{nullptr, nullptr, "", "127.0.0.1", server.Port(), ivIPv4, true};
  TClient client{*socket.SecurityOptions()};
  TBackgroundSocket() { socket.SetTimeout(10); }
};

// s_server answers our close_notify with its own, and the receive thread closes the
// connection on it. A Close on the caller's thread meanwhile returns only when that close
// is done: the transport's close notification (held up here) has run.
TEST_F(ScSecureSocketPeerTest, CloseWaitsForTheReceiversCloseOnThePeersCloseNotifyThreaded) {
  TBackgroundSocket s;
  ASSERT_EQ(HandshakeError(s.socket), "");
  struct TSlowClose {
    TEvent entered;
    std::atomic<bool> finished{false};
    void Closed(TObject*) {
      entered.SetEvent();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      finished = true;
    }
  } slow;
  s.socket.SetOnClose(TNotifyEvent::Of<&TSlowClose::Closed>(&slow));
  s.socket.Shutdown();
  ASSERT_EQ(slow.entered.WaitFor(10000), wrSignaled) << s.server.Output();
  s.socket.Close();
  EXPECT_TRUE(slow.finished);
  EXPECT_FALSE(s.socket.GetConnected());
  EXPECT_EQ(s.socket.GetLastException(), nullptr);
}

// A data notification on the receive thread disconnects while the caller's Close is
// stopping that thread: neither waits for the other.
TEST_F(ScSecureSocketPeerTest, AReceiverDisconnectingDuringTheCallersCloseEndsThreaded) {
  TBackgroundSocket s;
  ASSERT_EQ(HandshakeError(s.socket), "");
  struct TDisconnectingReceiver {
    explicit TDisconnectingReceiver(TSecureController* c) : controller(c) {}
    TSecureController* controller;
    TEvent entered;
    std::atomic<bool> sawClosed{false};
    void Received(TObject*) {
      entered.SetEvent();
      for (int i = 0; i < 1000 && !controller->Closed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      sawClosed = controller->Closed();
      controller->Disconnect();
    }
  } receiver(s.socket.Controller());
  s.socket.SetOnAsyncReceive(TNotifyEvent::Of<&TDisconnectingReceiver::Received>(&receiver));
  s.server.Send("x\n");
  ASSERT_EQ(receiver.entered.WaitFor(10000), wrSignaled) << s.server.Output();
  s.socket.Close();
  EXPECT_TRUE(receiver.sawClosed);
  EXPECT_FALSE(s.socket.GetConnected());
}

}  // namespace
}  // namespace kestro
