// The empty application-data record a client sends after its Finished under a CBC suite
// (against a chosen-plaintext attack on the chained IV) belongs to TLS 1.0 only: a Python
// ssl server counts the application-data records on the wire up to the client's text.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

#include "net/ScPeer.h"
#include "secure/tls/ScSecureSocket.h"
#include "secure/tls/ScTlsFixtures.h"

namespace kestro {
namespace {

using sctest::TPyPeer;
using sctest::TTlsFiles;

// argv: certificate, key, version ("1.0" or "1.2"), cipher. Prints the port, then the
// number of application-data records the client sent up to "ping\n", then the text.
constexpr char kCountingServer[] = R"PY(
import socket, ssl, sys, signal
signal.alarm(20)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
version = ssl.TLSVersion.TLSv1 if sys.argv[3] == '1.0' else ssl.TLSVersion.TLSv1_2
ctx.minimum_version = ctx.maximum_version = version
ctx.set_ciphers(sys.argv[4] + ':@SECLEVEL=0')
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
ls = socket.socket()
ls.bind(('127.0.0.1', 0))
ls.listen(1)
print(ls.getsockname()[1], flush=True)
c, _ = ls.accept()
c.settimeout(10)
inc, out = ssl.MemoryBIO(), ssl.MemoryBIO()
o = ctx.wrap_bio(inc, out, server_side=True)
raw = b''
def flush():
    d = out.read()
    if d: c.sendall(d)
def pump():
    global raw
    d = c.recv(65536)
    if not d: sys.exit(0)
    raw += d
    inc.write(d)
while True:
    try:
        o.do_handshake(); flush(); break
    except ssl.SSLWantReadError:
        flush(); pump()
text = b''
while not text.endswith(b'\n'):
    try: text += o.read(4096)
    except ssl.SSLWantReadError: pump()
count, at = 0, 0
while at + 5 <= len(raw):
    if raw[at] == 23: count += 1
    at += 5 + int.from_bytes(raw[at + 3:at + 5], 'big')
print(count, flush=True)
print(text.decode().strip(), flush=True)
)PY";

TEST(ScEmptyFragmentTest, OnlyTls10CbcSendsTheEmptyRecord) {
  if (ClientHandshakeLayerClass() == nullptr) GTEST_SKIP() << "no client handshake layer in this build";
  struct TCase {
    const char* version;
    TScSSLProtocol protocol;
    const char* cipher;
    TScSSLCipherAlgorithm suite;
    const char* records;  // up to and with the text
  } cases[] = {
      {"1.2", spTls12, "ECDHE-RSA-AES128-SHA256", caECDHE_RSA_AES_128_CBC_SHA256, "1"},
      {"1.2", spTls12, "ECDHE-RSA-AES128-SHA", caECDHE_RSA_AES_128_CBC_SHA, "1"},
      {"1.0", spTls1, "ECDHE-RSA-AES128-SHA", caECDHE_RSA_AES_128_CBC_SHA, "2"},
  };
  const TTlsFiles& files = TTlsFiles::Get();
  const auto root = sctest::LoadTlsCertificate("root");
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.cipher);
    TPyPeer peer(kCountingServer, {files.Pem("leaf-rsa-chain"), files.Key("leaf-rsa"), c.version, c.cipher});
    if (peer.Port() == 0) {
      // Python's ssl here may refuse the version or suite: say so, and go on.
      std::cout << "[ skipped ] Python's ssl cannot serve TLS " << c.version << " " << c.cipher << "\n";
      continue;
    }
    TSecureSocket socket(nullptr, nullptr, "", "127.0.0.1", peer.Port(), ivIPv4, false);
    TScSecurityOptions& options = *socket.SecurityOptions();
    TTLSHelloExtensions extensions, serverExtensions;
    extensions.FindOrCreate<TTLSRenegotiationIndicationExtension>();
    extensions.FindOrCreate<TTLSExtendedMasterSecretExtension>();
    extensions.Add(TTLSSignatureAlgorithmsExtension::CreateDefault());
    options.Protocols = ProtocolBit(c.protocol);
    options.CipherAlgorithms = {c.suite};
    options.ClientHelloExtensions = &extensions;
    options.ServerHelloExtensions = &serverExtensions;
    options.CACertificate = root.get();
    socket.SetTimeout(10);
    socket.SetIsSecure(true);
    ASSERT_NO_THROW(socket.Connect(nullptr));
    const std::string ping = "ping\n";
    socket.Write(reinterpret_cast<const uint8_t*>(ping.data()), 0, 5);
    EXPECT_EQ(peer.ReadLine(), c.records);
    EXPECT_EQ(peer.ReadLine(), "ping");
  }
}

}  // namespace
}  // namespace kestro
