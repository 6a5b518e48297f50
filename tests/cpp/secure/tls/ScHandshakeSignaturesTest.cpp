// CertificateVerify and ServerKeyExchange signatures of the protocol services, checked
// both ways with `openssl pkeyutl` on keys and certificates made by openssl.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScHandshakeTestLayer.h"
#include "ScTlsTestUtils.h"
#include "crypto/CryptoTestUtils.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/pki/ScCertificateFixtures.h"
#include "secure/tls/ScTLS13HandshakeLayer.h"
#include "secure/tls/ScTLS1HandshakeLayer.h"

namespace kestro {
namespace {

using sctest::ExpectScErrorCode;
using sctest::RunOk;
using sctest::TCertFiles;
using sctest::TTestHandshakeLayer;
using sctest::TTempDir;

// A certificate with its private key: the fixtures' ones, and a P-384 key made here.
struct TSigner {
  // Both paths go into openssl command lines, while certificate holds the same key for the code
  // under test.
  std::string keyFile, pubFile;
  std::unique_ptr<TScCertificate> certificate;
};

// The directory is a function static, so the key and its certificate are made at the first call
// and shared by all tests of the process.
const TTempDir& ExtraDir() {
  static TTempDir dir;
  static bool made = false;
  if (!made) {
    made = true;
    const std::string k = dir.File("p384.key");
    RunOk("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out " + k);
    RunOk("openssl pkey -in " + k + " -pubout -out " + dir.File("p384.pub"));
    RunOk("openssl req -x509 -new -key " + k + " -subj /CN=P384 -days 2 -sha384 -out " + dir.File("p384.pem"));
  }
  return dir;
}

// The kind "pss" has no key of its own: it pairs rsa.key and rsa.pub with the certificate
// self-pss, so it differs from "rsa" in the certificate alone.
TSigner Signer(const std::string& kind) {
  TSigner s;
  std::string pem;
  if (kind == "p384") {
    const TTempDir& dir = ExtraDir();
    s.keyFile = dir.File("p384.key");
    s.pubFile = dir.File("p384.pub");
    pem = dir.File("p384.pem");
  } else {
    const std::string key = kind == "pss" ? "rsa" : kind;
    s.keyFile = TCertFiles::Get().File(key + ".key");
    s.pubFile = TCertFiles::Get().File(key + ".pub");
    pem = TCertFiles::Get().Pem("self-" + kind);
  }
  s.certificate = std::make_unique<TScCertificate>();
  s.certificate->ImportFrom(AnsiString(pem));
  // The certificate must be there first, since the private key is loaded into its key object.
  // Without this step it could verify but not sign.
  s.certificate->GetKey()->ImportFrom(AnsiString(s.keyFile));
  return s;
}

// Leaves out the private key import of Signer, so a check made with this certificate can rest on
// nothing but what a peer would have received.
std::unique_ptr<TScCertificate> PublicOnly(const std::string& kind) {
  auto certificate = std::make_unique<TScCertificate>();
  certificate->ImportFrom(AnsiString(kind == "p384" ? ExtraDir().File("p384.pem") : TCertFiles::Get().Pem("self-" + kind)));
  return certificate;
}

// openssl pkeyutl options of a scheme code.
std::string OpenSslOptions(uint16_t code) {
  // The options must match what the scheme code implies, or openssl would refuse a good signature.
  // For 0x0804 the salt is 32 bytes, the length of a SHA-256 digest; 0x0807 is Ed25519, which
  // hashes inside the algorithm and takes no digest option.
  switch (code) {
    case 0x0804: return "-digest sha256 -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:32";
    case 0x0403: return "-digest sha256";
    case 0x0503: return "-digest sha384";
    case 0x0807: return "";
    default: return "unknown";
  }
}

struct SignFixture : ::testing::Test {
  void SetUp() override {
    // Replaces the layer's own options by the fixture's, so that a test can change them through
    // the member options.
    layer.Options = &options;
    session.CipherAlgorithm = caAES_128_GCM_SHA256;
    const TBytes transcript = sctest::Bytes("a transcript of some handshake messages");
    // Both ends get the same transcript because its hash is part of the signed content. With
    // different transcripts no signature of one end would pass the check of the other.
    for (THandshakeProtocolService* s : std::initializer_list<THandshakeProtocolService*>{&server13, &client13}) {
      s->AppendToTranscript(transcript, 0, TlsLength(transcript));
    }
  }
  TTestHandshakeLayer layer;
  TScSecurityOptions options;
  // Refers into layer, so it has to be declared after it. The two services below also take the
  // layer's address and thereby share its session, options and list of alerts.
  TScSSLSessionInfo& session = *layer.SessionInfo;
  TTls13HandshakeProtocol server13{&layer, ceServer};
  TTls13HandshakeProtocol client13{&layer, ceClient};
  TTempDir dir;
};

// Each key signs in both directions: the server's message is checked by openssl and by the client,
// then a signature made by openssl is checked by the server. An error shared by our signing and
// checking code would still show up against openssl.
TEST_F(SignFixture, Tls13CertificateVerifyAgainstOpenSsl) {
  struct Row {
    const char* kind;
    uint16_t code;
  } rows[] = {{"rsa", 0x0804}, {"pss", 0x0804}, {"ec", 0x0403}, {"p384", 0x0503}, {"ed25519", 0x0807}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    TSigner signer = Signer(row.kind);
    THandshakeMessage message;
    message.Init(htCertificateVerify);
    server13.WriteCertificateVerify(message, signer.certificate.get());
    message.Complete();
    // Kept in a variable because two readers, read and again, each parse the same bytes from the
    // start.
    TBytes copy = message.Data();
    THandshakeMessage read(copy, 0);
    const uint16_t code = read.ReadInt16();
    EXPECT_EQ(code, row.code);
    // The reader begins behind the 4-byte message header. The body is the 2-byte scheme code, a
    // 2-byte length and the signature.
    const TBytes signature = read.ReadBytes(read.ReadInt16());
    const TBytes content = server13.CertificateVerifyContent(ceServer);
    // The 98 bytes are 64 bytes of padding, the 33 characters of the context string and one
    // separator byte; the 32 bytes after them are the SHA-256 transcript hash. The assertion also
    // keeps the iterators of the next check in range.
    ASSERT_EQ(content.size(), 98u + 32u);
    EXPECT_EQ(std::string(content.begin() + 64, content.begin() + 97), "TLS 1.3, server CertificateVerify");
    sctest::WriteFile(dir.File("content"), content);
    sctest::WriteFile(dir.File("sig"), signature);
    const std::string opts = OpenSslOptions(code);
    // With -rawin openssl hashes the input itself, so the file holds the full content and not its
    // digest.
    RunOk("openssl pkeyutl -verify -pubin -inkey " + signer.pubFile + " -rawin -in " + dir.File("content") +
          " -sigfile " + dir.File("sig") + " " + opts);
    // The client's check of the same message, with the public certificate.
    std::unique_ptr<TScCertificate> peer = PublicOnly(row.kind);
    THandshakeMessage again(copy, 0);
    client13.VerifyCertificateVerify(again, peer.get());

    // openssl's signature of the client's content passes the server's check.
    const TBytes clientContent = client13.CertificateVerifyContent(ceClient);
    sctest::WriteFile(dir.File("ccontent"), clientContent);
    // The same key now plays the client's part. Only the content differs, as it is built for
    // ceClient.
    RunOk("openssl pkeyutl -sign -inkey " + signer.keyFile + " -rawin -in " + dir.File("ccontent") + " -out " +
          dir.File("csig") + " " + opts);
    THandshakeMessage answer;
    answer.Init(htCertificateVerify);
    answer.WriteInt16(code);
    answer.WriteBuf16(sctest::ReadFile(dir.File("csig")));
    answer.Complete();
    TBytes answerBytes = answer.Data();
    THandshakeMessage received(answerBytes, 0);
    // Passes only if the server builds the content of the other end. With its own context string
    // the hash would differ and the signature would be refused.
    server13.VerifyCertificateVerify(received, peer.get());
  }
}

// The key is RSA in every row, and each row breaks one thing. The pair of alert and error code
// tells which check refused the message.
TEST_F(SignFixture, Tls13VerifyAlerts) {
  std::unique_ptr<TScCertificate> rsa = PublicOnly("rsa");
  struct Row {
    const char* what;
    uint16_t code;
    TBytes signature;
    TScAlertDescription alert;
    TScErrorCode error;
  } rows[] = {
      {"SHA-1 scheme", 0x0201, TBytes(256, 1), adInsufficientSecurity, seInvalidHashAlgorithm},
      {"another key type", 0x0403, TBytes(70, 1), adDecryptError, seCertificateNotCorrespondToRequiredSignatureAlgorithms},
      {"unknown scheme", 0xFEFE, TBytes(70, 1), adDecryptError, seInvalidSignatureSchemeAlgorithm},
      {"empty signature", 0x0804, TBytes(), adDecodeError, seInvalidMessage},
      {"wrong signature", 0x0804, TBytes(256, 1), adDecryptError, seHashVerificationNotCorrespond},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The layer is shared by the rows, so the list is emptied to let the size check below prove
    // that this row sent exactly one alert.
    layer.Alerts.clear();
    THandshakeMessage message;
    message.Init(htCertificateVerify);
    message.WriteInt16(row.code);
    message.WriteBuf16(row.signature);
    message.Complete();
    TBytes bytes = message.Data();
    THandshakeMessage received(bytes, 0);
    // RaiseAlert of the test layer records the alert and then throws, so both can be examined
    // after the call.
    ExpectScErrorCode([&] { server13.VerifyCertificateVerify(received, rsa.get()); }, row.error);
    ASSERT_EQ(layer.Alerts.size(), 1u);
    EXPECT_EQ(layer.Alerts[0], row.alert);
  }
  ExpectScErrorCode([&] { THandshakeMessage m; server13.WriteCertificateVerify(m, nullptr); }, seInvalidInputArgs);
}

TEST_F(SignFixture, SchemeChoiceFitsTheKey) {
  // The client's list offers schemes that do not fit first.
  TTLSHelloExtensions clientExtensions;
  auto* list = static_cast<TTLSSignatureAlgorithmsExtension*>(
      clientExtensions.FindOrCreate<TTLSSignatureAlgorithmsExtension>());
  // Emptied first, so that the order below is the whole list whatever FindOrCreate returned.
  list->Clear();
  for (TScSSLSignatureScheme s : {ssECDSA_SHA1, ssRSA_PSS_PSS_SHA256, ssECDSA_SECP384r1_SHA384, ssECDSA_SECP256r1_SHA256,
                                  ssRSA_PSS_RSAE_SHA384, ssEd25519}) {
    list->Add(s);
  }
  // The options hold a pointer to a local object, which must outlive every signature made in the
  // loop.
  options.ClientHelloExtensions = &clientExtensions;
  // The first scheme of the list that fits wins. For "ec", TLS 1.3 ties the scheme to the curve,
  // passes over the P-384 entry and takes 0x0403; TLS 1.2 ties it to the key type only and takes
  // the earlier 0x0503.
  struct Row {
    const char* kind;
    uint16_t tls13, tls12;
  } rows[] = {{"rsa", 0x0805, 0x0805}, {"ec", 0x0403, 0x0503}, {"p384", 0x0503, 0x0503}, {"ed25519", 0x0807, 0x0807}};
  TTls12HandshakeProtocol server12(&layer, ceServer);
  // The randoms are part of the data signed in a ServerKeyExchange. Both TLS 1.2 services read
  // them from this one layer, so they agree.
  layer.HelloRandoms = TBytes(64, 3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    TSigner signer = Signer(row.kind);
    THandshakeMessage message;
    message.Init(htCertificateVerify);
    server13.WriteCertificateVerify(message, signer.certificate.get());
    // Bytes 0 to 3 are the message header, so the scheme code is at 4 and 5.
    EXPECT_EQ((message.Data()[4] << 8) | message.Data()[5], row.tls13);
    THandshakeMessage exchange;
    exchange.Init(htServerKeyExchange);
    // These five bytes stand for the key exchange parameters. They are signed as plain bytes and
    // need not contain a usable key.
    exchange.WriteBuf(TBytes{3, 0, 23, 1, 4});
    server12.WriteServerKeyExchangeSignature(exchange, signer.certificate.get());
    // The code follows the 4 header bytes and 5 parameter bytes, hence offset 9.
    EXPECT_EQ((exchange.Data()[9] << 8) | exchange.Data()[10], row.tls12);
    // The client's check of the ServerKeyExchange: the parameters were read before it.
    exchange.Complete();
    TBytes bytes = exchange.Data();
    THandshakeMessage received(bytes, 0);
    // Moves past the parameters, because the check takes the bytes already read as the signed ones
    // and expects the scheme code next.
    received.Skip(5);
    TTls12HandshakeProtocol client12(&layer, ceClient);
    std::unique_ptr<TScCertificate> peer = PublicOnly(row.kind);
    client12.VerifyServerKeyExchangeSignature(received, peer.get());
  }
  // Without a list: RSA-PSS-RSAE even for a certificate its CA signed with RSASSA-PSS.
  options.ClientHelloExtensions = nullptr;
  TSigner pss = Signer("pss");
  THandshakeMessage message;
  message.Init(htCertificateVerify);
  server13.WriteCertificateVerify(message, pss.certificate.get());
  EXPECT_EQ((message.Data()[4] << 8) | message.Data()[5], 0x0804);
}

TEST_F(SignFixture, Tls12CertificateVerify) {
  session.CipherAlgorithm = caECDHE_RSA_AES_128_GCM_SHA256;
  TTls12HandshakeProtocol client(&layer, ceClient);
  TTls12HandshakeProtocol server(&layer, ceServer);
  const TBytes transcript = sctest::Bytes("client and server hello");
  for (auto* s : {&client, &server}) s->AppendToTranscript(transcript, 0, TlsLength(transcript));
  TSigner rsa = Signer("rsa");
  std::unique_ptr<TScCertificate> peer = PublicOnly("rsa");

  // Only unknown peer schemes.
  TBytes request = {0, 4, 0xFE, 0xFE, 0xFD, 0xFD};
  // Puts the message header in front: type 13 and a 3-byte length of 6, for the 2-byte list length
  // and two schemes of 2 bytes.
  request.insert(request.begin(), {13, 0, 0, 6});
  THandshakeMessage requestMessage(request, 0);
  client.ReadSignatureAlgorithms(requestMessage);
  THandshakeMessage message;
  message.Init(htCertificateVerify);
  ExpectScErrorCode([&] { client.WriteCertificateVerify(message, rsa.certificate.get()); },
                    seCertificateNotCorrespondToCertificateRequest);
  EXPECT_EQ(layer.Alerts.back(), adUnsupportedCertificate);

  // The peer asks for SHA-1 first: the signature is made, and the server refuses it.
  TBytes request2 = {13, 0, 0, 6, 0, 4, 0x02, 0x01, 0x04, 0x01};
  THandshakeMessage requestMessage2(request2, 0);
  // Replaces the schemes read from the previous request.
  client.ReadSignatureAlgorithms(requestMessage2);
  message.Init(htCertificateVerify);
  client.WriteCertificateVerify(message, rsa.certificate.get());
  message.Complete();
  TBytes bytes = message.Data();
  THandshakeMessage received(bytes, 0);
  layer.Alerts.clear();
  ExpectScErrorCode([&] { server.VerifyCertificateVerify(received, peer.get()); },
                    seCertificateNotCorrespondToRequiredSignatureAlgorithms);
  EXPECT_EQ(layer.Alerts.back(), adInsufficientSecurity);
  // The same scheme in a ServerKeyExchange passes.
  layer.HelloRandoms = TBytes(64, 7);
  THandshakeMessage exchange;
  exchange.Init(htServerKeyExchange);
  exchange.WriteBuf(TBytes{3, 0, 23});
  const TBytes params = {3, 0, 23};
  // The signed data is put together by hand: 64 bytes of randoms followed by the 3 parameter
  // bytes.
  TBytes data = layer.HelloRandoms;
  data.insert(data.end(), params.begin(), params.end());
  exchange.WriteInt16(0x0201);
  exchange.WriteBuf16(rsa.certificate->Sign(data, TScHashAlgorithm::haSHA1, pmPKCS1));
  exchange.Complete();
  TBytes exchangeBytes = exchange.Data();
  THandshakeMessage exchangeReceived(exchangeBytes, 0);
  exchangeReceived.Skip(3);
  client.VerifyServerKeyExchangeSignature(exchangeReceived, peer.get());

  // A good TLS 1.2 CertificateVerify, and one of length 0.
  TBytes request3 = {13, 0, 0, 4, 0, 2, 0x08, 0x04};
  THandshakeMessage requestMessage3(request3, 0);
  client.ReadSignatureAlgorithms(requestMessage3);
  message.Init(htCertificateVerify);
  client.WriteCertificateVerify(message, rsa.certificate.get());
  message.Complete();
  TBytes good = message.Data();
  THandshakeMessage goodReceived(good, 0);
  server.VerifyCertificateVerify(goodReceived, peer.get());
  // A CertificateVerify with body length 4: scheme 0x0804 and a signature length of 0.
  TBytes empty = {15, 0, 0, 4, 0x08, 0x04, 0, 0};
  THandshakeMessage emptyReceived(empty, 0);
  layer.Alerts.clear();
  ExpectScErrorCode([&] { server.VerifyCertificateVerify(emptyReceived, peer.get()); }, seInvalidMessage);
  EXPECT_EQ(layer.Alerts.back(), adDecodeError);
}

TEST_F(SignFixture, Md5Sha1SignaturesOfOlderVersions) {
  session.CipherAlgorithm = caRSA_AES_128_CBC_SHA;
  TTls10HandshakeProtocol client(&layer, ceClient);
  TTls10HandshakeProtocol server(&layer, ceServer);
  const TBytes transcript = sctest::Bytes("older hello messages");
  for (auto* s : {&client, &server}) s->AppendToTranscript(transcript, 0, TlsLength(transcript));
  TSigner rsa = Signer("rsa");
  std::unique_ptr<TScCertificate> peer = PublicOnly("rsa");
  THandshakeMessage message;
  message.Init(htCertificateVerify);
  client.WriteCertificateVerify(message, rsa.certificate.get());
  message.Complete();
  TBytes bytes = message.Data();
  // The signature is PKCS #1 over the 36 bytes MD5 + SHA-1 themselves.
  THandshakeMessage read(bytes, 0);
  // Before TLS 1.2 the message has no scheme code, so the signature length comes first.
  const TBytes signature = read.ReadBytes(read.ReadInt16());
  sctest::WriteFile(dir.File("sig"), signature);
  // verifyrecover removes the PKCS #1 padding and returns what was signed; od and tr turn it into
  // plain hex for the comparison.
  const std::string recovered =
      RunOk("openssl pkeyutl -verifyrecover -pubin -inkey " + TCertFiles::Get().File("rsa.pub") + " -in " +
            dir.File("sig") + " | od -An -tx1 | tr -d ' \\n'");
  TMD5SHA1CryptoServiceProvider md5sha1;
  EXPECT_EQ(recovered, testutil::Hex(md5sha1.ComputeHash(transcript)));
  THandshakeMessage received(bytes, 0);
  server.VerifyCertificateVerify(received, peer.get());
  // A fresh reader is needed, since received has been read to its end.
  THandshakeMessage again(bytes, 0);
  // One more byte changes the server's transcript hash, so the signature that has just passed must
  // now fail.
  server.AppendToTranscript(transcript, 0, 1);
  layer.Alerts.clear();
  ExpectScErrorCode([&] { server.VerifyCertificateVerify(again, peer.get()); }, seHashVerificationNotCorrespond);
  EXPECT_EQ(layer.Alerts.back(), adDecryptError);
}

}  // namespace
}  // namespace kestro
