// The Certificate, CertificateRequest and signature_algorithms bodies of the protocol
// services, over certificates made by openssl for the certificate tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScHandshakeTestLayer.h"
#include "ScTlsTestUtils.h"
#include "crypto/CryptoTestUtils.h"
#include "secure/pki/ScCertificateFixtures.h"
#include "secure/tls/ScTLS13HandshakeLayer.h"
#include "secure/tls/ScTLS1HandshakeLayer.h"

namespace kestro {
namespace {

using sctest::ExpectScErrorCode;
using sctest::LoadCertificate;
using sctest::TTestHandshakeLayer;
using testutil::Hex;

// Cuts the message down to its body: the bytes start behind the handshake header at BodyOffset and
// stop at WriteOffset, not at the end of Data(), so whatever the buffer holds past the write
// position is left out of the comparison.
TBytes Body(THandshakeMessage& message) {
  return TBytes(message.Data().begin() + message.BodyOffset(), message.Data().begin() + message.WriteOffset());
}

// A received message over the body bytes.
struct TReceived {
  // Puts the four header bytes in front of the body, one type code and a 24-bit big-endian length,
  // so a body of 600 bytes is announced as 00 02 58. The default type suits the certificate tests;
  // the CertificateRequest tests pass their own.
  explicit TReceived(const TBytes& body, TScHandshakeType type = htCertificate) {
    data = {static_cast<uint8_t>(HandshakeTypeCodes[type]), static_cast<uint8_t>(body.size() >> 16),
            static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    data.insert(data.end(), body.begin(), body.end());
    message = std::make_unique<THandshakeMessage>(data, 0);
  }
  // Declared before message, so it is destroyed after it.
  TBytes data;
  std::unique_ptr<THandshakeMessage> message;
};

// Both services are servers on one layer, so an alert from either lands in the same layer.Alerts.
// The order of the members matters: session is a reference into layer and the services take its
// address, so layer has to be constructed first.
struct BodiesFixture : ::testing::Test {
  void SetUp() override {
    session.CipherAlgorithm = caECDHE_RSA_AES_128_GCM_SHA256;
  }
  TTestHandshakeLayer layer;
  TScSSLSessionInfo& session = *layer.SessionInfo;
  TTls12HandshakeProtocol tls12{&layer, ceServer};
  TTls13HandshakeProtocol tls13{&layer, ceServer};
};

TEST_F(BodiesFixture, CertificateListRoundTripInBothForms) {
  std::unique_ptr<TScCertificate> rsa = LoadCertificate("self-rsa");
  std::unique_ptr<TScCertificate> ec = LoadCertificate("self-ec");
  // The null entry in the middle must be skipped by the writer without leaving a gap. The list
  // read back therefore holds two certificates, rsa at 0 and ec at 1.
  const std::vector<TScCertificate*> chain = {rsa.get(), nullptr, ec.get()};
  for (THandshakeProtocolService* service : std::initializer_list<THandshakeProtocolService*>{&tls12, &tls13}) {
    SCOPED_TRACE(service->ClassName());
    THandshakeMessage message;
    message.Init(htCertificate);
    service->WriteCertificateList(message, &chain);
    TReceived received(Body(message));
    TScCertificateList list;
    service->ReadCertificateList(*received.message, list);
    ASSERT_EQ(list.GetCount(), 2);
    // The reader names the certificates by their position in the received list, counted from zero,
    // and not by their place in the chain that was written.
    EXPECT_EQ(list.GetCertificate(0)->Name(), "0");
    EXPECT_EQ(list.GetCertificate(1)->Name(), "1");
    EXPECT_EQ(Hex(list.GetCertificate(0)->GetRawData()), Hex(rsa->GetRawData()));
    EXPECT_EQ(Hex(list.GetCertificate(1)->GetRawData()), Hex(ec->GetRawData()));
  }
  THandshakeMessage empty;
  empty.Init(htCertificate);
  // A null chain is valid input and writes an empty list. In TLS 1.2 that is just the three-byte
  // total length; the TLS 1.3 form below has one more zero byte in front, the length of an empty
  // request context.
  tls12.WriteCertificateList(empty, nullptr);
  EXPECT_EQ(Hex(Body(empty)), "000000");
  empty.Init(htCertificate);
  tls13.WriteCertificateList(empty, nullptr);
  EXPECT_EQ(Hex(Body(empty)), "00000000");
  TReceived received(TBytes{0, 0, 0});
  TScCertificateList list;
  tls12.ReadCertificateList(*received.message, list);
  // A total length of zero is a well-formed list, so reading it raises nothing and adds nothing.
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(BodiesFixture, MalformedBodiesGiveDecodeError) {
  const TBytes der = LoadCertificate("self-rsa")->GetRawData();
  auto u24 = [](size_t n) { return TBytes{static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}; };
  auto cat = [](std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Each row breaks one thing. For a DER of n bytes the right total is n + 3, the entry's length
  // field plus its data: the first row claims n + 4, the second keeps the total but gives the
  // entry n + 1. The third is framed correctly (7 = 3 + 4), but its four bytes are no certificate.
  // The last carries a one-byte request context, though this service has sent none.
  struct Row {
    const char* what;
    THandshakeProtocolService* service;
    TBytes body;
  } rows[] = {
      {"total beyond the message", &tls12, cat({u24(der.size() + 4), u24(der.size()), der})},
      {"entry beyond the message", &tls12, cat({u24(der.size() + 3), u24(der.size() + 1), der})},
      {"no certificate", &tls12, cat({u24(7), u24(4), TBytes{1, 2, 3, 4}})},
      {"TLS 1.3 context not sent", &tls13, cat({TBytes{1, 9}, u24(0)})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The layer is shared by all rows, so the alerts of the row before must go, or the check for
    // exactly one alert would fail from the second row on.
    layer.Alerts.clear();
    TReceived received(row.body);
    TScCertificateList list;
    ExpectScErrorCode([&] { row.service->ReadCertificateList(*received.message, list); }, seInvalidMessage);
    ASSERT_EQ(layer.Alerts.size(), 1u);
    EXPECT_EQ(layer.Alerts[0], adDecodeError);
  }
}

TEST_F(BodiesFixture, PostHandshakeRequestContextMustBeEchoed) {
  // Puts the layer in the state after the handshake. The request written there has a 16-byte
  // context, which the server keeps in OwnRequestContext to compare with the answer.
  layer.Handshaking = false;
  THandshakeMessage request;
  request.Init(htCertificateRequest);
  tls13.WriteCertificateRequest(request, nullptr);
  ASSERT_EQ(tls13.OwnRequestContext().size(), 16u);
  // The client reads the request and echoes its context.
  TTestHandshakeLayer clientLayer;
  // The client has a layer of its own, so its alerts stay apart from the server's, and it must
  // agree on the suite.
  clientLayer.SessionInfo->CipherAlgorithm = session.CipherAlgorithm;
  TTls13HandshakeProtocol client(&clientLayer, ceClient);
  TReceived received(Body(request), htCertificateRequest);
  std::unique_ptr<TScDistinguishedNameList> names = client.ReadCertificateRequest(*received.message);
  ASSERT_TRUE(names);
  // The null authorities given to the writer arrive as an empty list, not as a null pointer.
  EXPECT_EQ(names->GetCount(), 0);
  EXPECT_EQ(Hex(client.PeerRequestContext()), Hex(tls13.OwnRequestContext()));
  std::unique_ptr<TScCertificate> rsa = LoadCertificate("self-rsa");
  const std::vector<TScCertificate*> chain = {rsa.get()};
  THandshakeMessage certificate;
  certificate.Init(htCertificate);
  // Relies on the client having read the request above: that is where the context it writes into
  // its certificate message comes from.
  client.WriteCertificateList(certificate, &chain);
  TReceived answer(Body(certificate));
  TScCertificateList list;
  tls13.ReadCertificateList(*answer.message, list);
  EXPECT_EQ(list.GetCount(), 1);
  // Another context of the same length.
  TBytes other = Body(certificate);
  // Byte 0 of the body is the context length and byte 1 the first byte of the context. Flipping
  // that byte keeps the framing intact, so only a comparison of the contents can refuse the
  // message.
  other[1] ^= 0xFF;
  TReceived wrong(other);
  TScCertificateList none;
  ExpectScErrorCode([&] { tls13.ReadCertificateList(*wrong.message, none); }, seInvalidMessage);
  EXPECT_EQ(layer.Alerts.back(), adDecodeError);
}

TEST_F(BodiesFixture, CertificateRequestTypesAndAuthorities) {
  std::unique_ptr<TScCertificate> rsa = LoadCertificate("self-rsa");
  TScDistinguishedNameList authorities;
  auto subject = std::make_unique<TScDistinguishedName>();
  const TBytes subjectDer = rsa->GetSubjectName().Encode();
  subject->Decode(subjectDer, 0, static_cast<int64_t>(subjectDer.size()));
  authorities.Add(std::move(subject));
  THandshakeMessage message;
  message.Init(htCertificateRequest);
  tls12.WriteCertificateRequest(message, &authorities);
  const TBytes body = Body(message);
  // Two certificate types follow the count: 1 for RSA signing and 0x40 for ECDSA signing.
  EXPECT_EQ(Hex(TBytes(body.begin(), body.begin() + 3)), "020140");
  // The scheme list has a two-byte length of 0x001a, 26 bytes or 13 schemes of two bytes each.
  // With the length field that makes 28 bytes, so the list ends at offset 3 + 28 = 31. The client
  // must come back with the same 13.
  EXPECT_EQ(Hex(TBytes(body.begin() + 3, body.begin() + 31)),
            "001a040105010601040305030603080408050806080908" "0a080b0807");
  TReceived received(body, htCertificateRequest);
  TTls12HandshakeProtocol client(&layer, ceClient);
  std::unique_ptr<TScDistinguishedNameList> names = client.ReadCertificateRequest(*received.message);
  ASSERT_TRUE(names);
  ASSERT_EQ(names->GetCount(), 1);
  EXPECT_EQ(Hex(names->GetItem(0)->Encode()), Hex(rsa->GetSubjectName().Encode()));
  EXPECT_EQ(client.PeerSignatureSchemes().size(), 13u);

  // Only dss_sign: nil. Ending after the types and schemes: an empty list.
  TReceived dss(TBytes{1, 2, 0, 2, 0x04, 0x01, 0, 0}, htCertificateRequest);
  // The null pointer is a result of its own and no error: no type in the request can be used. It
  // must stay distinct from the empty list of the next case, which means that any authority will
  // do.
  EXPECT_FALSE(client.ReadCertificateRequest(*dss.message));
  TReceived shortRequest(TBytes{1, 2, 0, 2, 0x04, 0x01}, htCertificateRequest);
  std::unique_ptr<TScDistinguishedNameList> empty = client.ReadCertificateRequest(*shortRequest.message);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetCount(), 0);
  // A name longer than the message.
  TReceived longName(TBytes{1, 1, 0, 0, 0, 4, 0, 9, 0x30, 0}, htCertificateRequest);
  // In this body the authorities claim 4 bytes, which is right, but the name inside them claims 9
  // where only 2 remain.
  layer.Alerts.clear();
  ExpectScErrorCode([&] { client.ReadCertificateRequest(*longName.message); }, seInvalidMessage);
  EXPECT_EQ(layer.Alerts, std::vector<TScAlertDescription>{adDecodeError});
}

TEST_F(BodiesFixture, PeerSchemesSkipUnknownCodes) {
  TTls12HandshakeProtocol client(&layer, ceClient);
  // 0x0807 Ed25519, 0xFEFE unknown, 0x0201 SHA-1 PKCS #1, 0x0403.
  TReceived received(TBytes{0, 8, 0x08, 0x07, 0xFE, 0xFE, 0x02, 0x01, 0x04, 0x03}, htCertificateRequest);
  client.ReadSignatureAlgorithms(*received.message);
  // The unknown code is dropped without an error, and the other three keep the order in which the
  // peer sent them.
  EXPECT_EQ(client.PeerSignatureSchemes(),
            (std::vector<TScSSLSignatureScheme>{ssEd25519, ssRSA_PKCS1_SHA1, ssECDSA_SECP256r1_SHA256}));
  TReceived none(TBytes{0, 0});
  client.ReadSignatureAlgorithms(*none.message);
  // An empty scheme list does not clear what was read before: the three schemes of the first
  // message remain.
  EXPECT_EQ(client.PeerSignatureSchemes().size(), 3u);
}

}  // namespace
}  // namespace kestro
