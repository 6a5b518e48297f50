// Real hellos: the extension blocks of ClientHellos that openssl s_client sends parse
// completely, and a ClientHello built from our blocks gets a ServerHello from openssl
// s_server, whose block parses too. A Python script between them, on 127.0.0.1, starts the
// openssl process, bounds it in time and stops it by its pid.
#include <gtest/gtest.h>

#include <string>

#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/tls/ScCipherSuites.h"
#include "secure/tls/ScSSLExtensions.h"

namespace kestro {
namespace {

using sctest::FromHex;
using sctest::Hex;

// What both scripts share: printing the first TLS record read from a socket as hex.
constexpr char kRecordPrelude[] = R"PY(
def print_record(c):
    def read(n):
        b = b''
        while len(b) < n:
            d = c.recv(n - len(b))
            if not d: break
            b += d
        return b
    head = read(5)
    print((head + read(int.from_bytes(head[3:5], 'big'))).hex(), flush=True)
)PY";

// Listens on a free port, runs s_client against it with the given flags, prints the
// first record it receives as hex.
constexpr char kClientHelloScript[] = R"PY(
import os, socket, subprocess, sys, signal
signal.alarm(30)
ls = socket.socket()
ls.bind(('127.0.0.1', 0))
ls.listen(1)
port = ls.getsockname()[1]
p = subprocess.Popen([os.environ.get('KESTRO_TEST_OPENSSL') or 'openssl', 's_client', '-connect', '127.0.0.1:%d' % port] + sys.argv[1:],
                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    c, _ = ls.accept()
    print_record(c)
    c.close()
finally:
    p.kill()
    p.wait()
)PY";

// Starts s_server with the certificate and key on a free port, sends the hex record,
// prints the first record of the answer as hex.
constexpr char kServerHelloScript[] = R"PY(
import os, socket, subprocess, sys, signal, time
signal.alarm(30)
s = socket.socket()
s.bind(('127.0.0.1', 0))
port = s.getsockname()[1]
s.close()
p = subprocess.Popen([os.environ.get('KESTRO_TEST_OPENSSL') or 'openssl', 's_server', '-accept', '127.0.0.1:%d' % port, '-tls1_3', '-naccept', '1',
                      '-cert', sys.argv[1], '-key', sys.argv[2]],
                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    for _ in range(200):
        try:
            c = socket.create_connection(('127.0.0.1', port), timeout=10)
            break
        except OSError:
            time.sleep(0.05)
    c.sendall(bytes.fromhex(sys.argv[3]))
    print_record(c)
    c.close()
finally:
    p.kill()
    p.wait()
)PY";

// The prelude and the script, quoted for the shell.
std::string Script(const char* body) {
  // The prelude goes first because both bodies call print_record, which Python must have seen
  // defined by then.
  const std::string text = std::string(kRecordPrelude) + body;
  std::string q = "'";
  // Inside single quotes the shell takes everything literally except the quote itself, so a quote
  // in the script closes the string, adds an escaped quote and opens it again: a'b becomes
  // 'a'\''b'. Without this the b'' in the prelude would end the argument early.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Skips the hello fields before the extensions.
void SkipHelloHead(THandshakeMessage& m, bool client) {
  // Both hellos begin alike: two bytes of version, 32 of random and a session id with a one-byte
  // length. The inner read consumes the length, so the outer Skip starts right behind it.
  m.Skip(2 + 32);
  m.Skip(m.ReadInt8());
  if (client) {
    // A client lists its cipher suites behind a 16-bit byte count and its compression methods
    // behind an 8-bit one.
    m.Skip(m.ReadInt16());
    m.Skip(m.ReadInt8());
  } else {
    // A server names one chosen suite, two bytes, and one compression method, one byte, with no
    // lengths before them.
    m.Skip(2 + 1);
  }
}

TEST(TTLSHelloExtensions, OpenSSLClientHellos) {
  struct Row {
    const char* flags;
    TScSSLProtocols versions;  // offered in supported_versions
  };
  // A versions value of 0 marks the hello that offers TLS 1.2 only and sends the loop into the
  // branch that checks the TLS 1.2 extensions instead.
  const Row rows[] = {{"-tls1_2 -groups X25519:P-256 -servername a.b", 0},
                      {"-tls1_3 -groups X25519:P-256 -servername a.b", ProtocolBit(spTls13)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    // The flags stay unquoted so that the shell splits them into separate arguments, which the
    // script passes on to s_client.
    std::string record = sctest::RunOk("/usr/bin/python3 -c " + Script(kClientHelloScript) + " " + row.flags);
    TBytes bytes = FromHex(record);
    ASSERT_GT(bytes.size(), 50u) << record;
    ASSERT_EQ(bytes[0], 0x16);
    // Offset 5 steps over the record header (type, version, length), so the message starts at the
    // handshake type.
    THandshakeMessage m(bytes, 5);
    ASSERT_EQ(m.MessageType(), htClientHello);
    SkipHelloHead(m, true);
    TTLSHelloExtensions list;
    // The end given to Read is the reader's own: ceServer selects the forms a client sends, such
    // as a list of versions instead of one selected version.
    list.Read(m, ceServer);
    EXPECT_EQ(m.RestCount(), 0);
    EXPECT_GE(list.Count(), 4);
    auto* names = list.Find<TTLSServerNameExtension>();
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->ServerNames.Count(), 1);
    EXPECT_EQ(names->ServerNames.Strings(0), "a.b");
    auto* groups = list.Find<TTLSSupportedGroupsExtension>();
    ASSERT_NE(groups, nullptr);
    // The first entry must be the first group of the -groups flag, which shows that the order of
    // preference survives the parse.
    EXPECT_EQ(groups->Groups(0), kex_x25519);
    EXPECT_NE(list.Find<TTLSSignatureAlgorithmsExtension>(), nullptr);
    auto* versions = list.Find<TTLSSupportedVersionsExtension>();
    if (row.versions != 0) {
      ASSERT_NE(versions, nullptr);
      EXPECT_EQ(versions->Versions, row.versions);
      auto* shares = list.Find<TTLSKeyShareExtension>();
      ASSERT_NE(shares, nullptr);
      EXPECT_EQ(shares->GroupAt(0), kex_x25519);
      EXPECT_NE(shares->PeerPointAt(0), nullptr);
      EXPECT_NE(list.Find<TTLSPskKeyExchangeModesExtension>(), nullptr);
    } else {
      EXPECT_NE(list.Find<TTLSEllipticCurvePointFormatsExtension>(), nullptr);
      EXPECT_NE(list.Find<TTLSExtendedMasterSecretExtension>(), nullptr);
    }
    // What was read is written back to the same block (no padding on the server side).
    THandshakeMessage again;
    again.Init(htServerHello);
    TTLSHelloExtensions copy;
    // Assign makes separate objects, so the deletion below does not touch the list that was read.
    copy.Assign(list);
    // Deleting moves the later items down by one, so the index steps back to keep the next item
    // from being passed over.
    for (int i = 0; i < copy.Count(); ++i) {
      // key_share and pre_shared_key are written from this side's own values.
      if (copy.Items(i)->Is<TTLSKeyShareExtension>()) copy.Delete(i--);
    }
    // The client forms are written because the block is read back as ceServer. spTls12 is passed
    // for the TLS 1.3 row too, as it leaves the list unfiltered.
    copy.Write(again, ceClient, spTls12);
    again.Complete();
    THandshakeMessage parsed(again.Data(), 0);
    TTLSHelloExtensions back;
    back.Read(parsed, ceServer);
    EXPECT_EQ(parsed.RestCount(), 0);
    EXPECT_EQ(back.Count(), copy.Count());
  }
}

TEST(TTLSHelloExtensions, OpenSSLServerHello) {
  sctest::TTempDir dir;
  const std::string cert = dir.File("cert.pem"), key = dir.File("key.pem");
  // -nodes leaves the key unencrypted, so s_server can load it without asking for a passphrase.
  // The P-256 key suits the ECDSA scheme in the default signature_algorithms.
  sctest::RunOk("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost -days 1 "
                "-keyout " + key + " -out " + cert);

  THandshakeMessage hello;
  hello.Init(htClientHello);
  // 0x0303 is the TLS 1.2 code. TLS 1.3 keeps it in this field, and the real offer stands in
  // supported_versions.
  hello.WriteInt16(0x0303);
  hello.WriteBuf(ScRandomBytes(32));
  hello.WriteBuf8(ScRandomBytes(32));
  TBytes suites(6);
  TCipherSuites::WriteCipherSuiteCode(caAES_128_GCM_SHA256, suites, 0);
  TCipherSuites::WriteCipherSuiteCode(caAES_256_GCM_SHA384, suites, 2);
  TCipherSuites::WriteCipherSuiteCode(caCHACHA20_POLY1305_SHA256, suites, 4);
  hello.WriteBuf16(suites);
  hello.WriteBuf8({0});

  TTLSHelloExtensions extensions;
  extensions.Add(std::make_unique<TTLSGreaseExtension>());
  auto names = std::make_unique<TTLSServerNameExtension>();
  names->ServerNames.Add("localhost");
  extensions.Add(std::move(names));
  extensions.Add(std::make_unique<TTLSExtendedMasterSecretExtension>());
  extensions.Add(std::make_unique<TTLSRenegotiationIndicationExtension>());
  auto groups = std::make_unique<TTLSSupportedGroupsExtension>();
  // The same GREASE value is set on key_share below, since a group that has a share must also be
  // listed here.
  groups->Grease = gt3A3A;
  groups->Add(kex_x25519);
  groups->Add(kex_secp256r1);
  extensions.Add(std::move(groups));
  extensions.Add(std::make_unique<TTLSEllipticCurvePointFormatsExtension>());
  extensions.Add(std::make_unique<TTLSSessionTicketExtension>());
  auto alpn = std::make_unique<TTLSApplicationLayerProtocolNegotiationExtension>();
  alpn->ProtocolNames.Add("http/1.1");
  extensions.Add(std::move(alpn));
  extensions.Add(std::make_unique<TTLSCertificateStatusRequestExtension>());
  extensions.Add(TTLSSignatureAlgorithmsExtension::CreateDefault());
  auto shares = std::make_unique<TTLSKeyShareExtension>();
  shares->Grease = gt3A3A;
  // Two groups are offered but a share goes out for X25519 only, so that is the group expected in
  // the answer.
  shares->Add(kex_x25519);
  extensions.Add(std::move(shares));
  extensions.Add(std::make_unique<TTLSPskKeyExchangeModesExtension>());
  auto versions = std::make_unique<TTLSSupportedVersionsExtension>();
  versions->Versions = ProtocolBit(spTls13) | ProtocolBit(spTls12);
  extensions.Add(std::move(versions));
  auto limit = std::make_unique<TTLSRecordSizeLimitExtension>();
  // 16385 is 2^14 + 1, the largest value the setter takes: a full TLS 1.3 plaintext plus its
  // content type byte.
  limit->SetRecordSizeLimit(16385);
  extensions.Add(std::move(limit));
  // The block has to be written last, because the padding is worked out from what the message
  // already holds.
  extensions.Write(hello, ceClient, spTls12);
  hello.Complete();
  ASSERT_EQ(hello.WriteOffset(), 512);  // padded

  TRecordMessageInfo info;
  info.ContentType = TScContentType::ctHandshake;
  // The record header says 3.1, the customary version for a first ClientHello. It is independent
  // of the versions offered inside.
  info.MajorVersion = 3;
  info.MinorVersion = 1;
  TBytes record(5);
  info.WriteHeader(record, hello.WriteOffset());
  // Only the bytes up to WriteOffset belong to the message, so the copy stops there and not at the
  // end of the buffer.
  record.insert(record.end(), hello.Data().begin(), hello.Data().begin() + hello.WriteOffset());

  const std::string answer = sctest::RunOk("/usr/bin/python3 -c " + Script(kServerHelloScript) + " " + cert + " " + key + " " +
                                           Hex(record));
  TBytes bytes = FromHex(answer);
  ASSERT_GT(bytes.size(), 5u) << answer;
  ASSERT_EQ(bytes[0], 0x16) << "not a handshake record (an alert?): " << answer;
  THandshakeMessage server(bytes, 5);
  ASSERT_EQ(server.MessageType(), htServerHello);
  SkipHelloHead(server, false);
  TTLSHelloExtensions received;
  // As ceClient the same classes expect the server's forms: one selected version and one share
  // without a list length.
  received.Read(server, ceClient);
  EXPECT_EQ(server.RestCount(), 0);
  auto* selected = received.Find<TTLSSupportedVersionsExtension>();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->SelectedVersion, spTls13);
  auto* share = received.Find<TTLSKeyShareExtension>();
  ASSERT_NE(share, nullptr);
  ASSERT_EQ(share->Count(), 1);
  EXPECT_EQ(share->GroupAt(0), kex_x25519);
  ASSERT_NE(share->PeerPointAt(0), nullptr);
  // Encoding the decoded point again must give the 32 bytes of an X25519 public value.
  EXPECT_EQ(TScCustomECCryptography::ForName(x25519)->EncodePoint(*share->PeerPointAt(0)).size(), 32u);
}

}  // namespace
}  // namespace kestro
