// The TLS client against a scripted Python server that answers the ClientHello with bytes
// that must be refused: the client fails with the named error and tells the server why
// with the alert it sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ScPeer.h"
#include "secure/tls/ScSecureSocket.h"

namespace kestro {
namespace {

using sctest::TPyPeer;

// Reads the ClientHello record, sends the hex bytes given, then prints the next record it
// gets (the client's alert) in hex, or "closed".
constexpr char kAnswerScript[] = R"PY(
import socket, sys, signal
signal.alarm(20)
ls = socket.socket()
ls.bind(('127.0.0.1', 0))
ls.listen(1)
print(ls.getsockname()[1], flush=True)
c, _ = ls.accept()
c.settimeout(10)
def exact(n):
    b = b''
    while len(b) < n:
        d = c.recv(n - len(b))
        if not d: return None
        b += d
    return b
def record():
    h = exact(5)
    if h is None: return None
    body = exact(int.from_bytes(h[3:5], 'big'))
    return None if body is None else h + body
record()
c.sendall(bytes.fromhex(sys.argv[1]))
r = record()
print(r.hex() if r else 'closed', flush=True)
)PY";

TEST(ScHostilePeerTest, ClientRefusesWhatTheServerMustNotSend) {
  if (ClientHandshakeLayerClass() == nullptr) GTEST_SKIP() << "no client handshake layer in this build";
  struct TCase {
    const char* name;
    const char* answer;  // hex
    const char* error;
    const char* alert;  // the alert's level and description in hex
  } cases[] = {
      // A ServerHello in a record of major version 2, then of 4.
      {"record major 2", "160203000402000000", "The client and server could not agree on the protocol version to use",
       "0246"},
      {"record major 4", "160403000402000000", "The client and server could not agree on the protocol version to use",
       "0246"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPyPeer peer(kAnswerScript, {c.answer});
    ASSERT_GT(peer.Port(), 0);
    TSecureSocket socket(nullptr, nullptr, "", "127.0.0.1", peer.Port(), ivIPv4, false);
    TScSecurityOptions& options = *socket.SecurityOptions();
    TTLSHelloExtensions extensions, serverExtensions;
    extensions.Add(TTLSSignatureAlgorithmsExtension::CreateDefault());
    options.Protocols = ProtocolBit(spTls12) | ProtocolBit(spTls13);
    options.CipherAlgorithms = {caAES_128_GCM_SHA256, caECDHE_RSA_AES_128_GCM_SHA256};
    options.ClientHelloExtensions = &extensions;
    options.ServerHelloExtensions = &serverExtensions;
    socket.SetTimeout(5);
    socket.SetIsSecure(true);
    std::string error;
    try {
      socket.Connect(nullptr);
    } catch (const Exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    const std::string alert = peer.ReadLine();
    EXPECT_EQ(alert.substr(0, 2), "15") << alert;
    EXPECT_EQ(alert.size() >= 4 ? alert.substr(alert.size() - 4) : alert, c.alert) << alert;
  }
}

}  // namespace
}  // namespace kestro
