// The protocol services of TLS 1.0-1.2 and SSL 3.0: transcript, key derivation, key
// blocks and Finished, against known answers computed with Python's hmac and hashlib
// (ScTlsDerivationTables.py).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScHandshakeTestLayer.h"
#include "ScTlsTestUtils.h"
#include "crypto/CRCipher.h"
#include "crypto/CipherTestUtils.h"
#include "crypto/CryptoTestUtils.h"
#include "secure/tls/ScSSL3HandshakeLayer.h"
#include "secure/tls/ScTLS1HandshakeLayer.h"

namespace kestro {
namespace {

#include "ScTlsDerivationTables.inc"

using sctest::ExpectScErrorCode;
using sctest::Sub;
using sctest::TTestHandshakeLayer;
using testutil::FromHex;
using testutil::Hex;


// Converts a literal to bytes without its terminating zero, which would otherwise go into the
// hash.
TBytes Text(const char* s) { return TBytes(s, s + std::char_traits<char>::length(s)); }

// Sets the suite and the hello randoms before a service is constructed over the layer, since key
// derivation reads both from there. session refers into layer and so has to follow it.
struct ServiceFixture {
  explicit ServiceFixture(TScSSLCipherAlgorithm suite) {
    session.CipherAlgorithm = suite;
    layer.HelloRandoms = FromHex(kRandoms);
  }
  TTestHandshakeLayer layer;
  TScSSLSessionInfo& session = *layer.SessionInfo;
};

// ---- transcript -----------------------------------------------------------------------

TEST(THandshakeProtocolService, TranscriptGrowsFirstTo16384ThenByHalf) {
  TTestHandshakeLayer layer;
  TTls12HandshakeProtocol service(&layer, ceClient);
  const TBytes small(100, 0xAB);
  // Appending nothing does not allocate the buffer, so the first growth belongs to the first real
  // byte.
  service.AppendToTranscript(small, 0, 0);
  EXPECT_EQ(service.Transcript().size(), 0u);
  service.AppendToTranscript(small, 0, 100);
  // Transcript() is the whole buffer with its spare room; the part in use is given by
  // TranscriptLength. Whoever hashes the buffer has to stop at that length.
  EXPECT_EQ(service.Transcript().size(), 16384u);
  EXPECT_EQ(service.TranscriptLength(), 100);
  // 16384 - 100 = 16284 bytes fill the buffer to its last byte, so it must not grow yet.
  const TBytes fill(16284, 0x01);
  service.AppendToTranscript(fill, 0, TlsLength(fill));
  EXPECT_EQ(service.Transcript().size(), 16384u);
  // The first byte that does not fit adds half of the size: 16384 + 8192 = 24576.
  service.AppendToTranscript(small, 0, 1);
  EXPECT_EQ(service.Transcript().size(), 24576u);
  // A step larger than half the buffer grows to what is needed.
  const TBytes big(50000, 0x02);
  service.AppendToTranscript(big, 0, TlsLength(big));
  // 24576 and a half would be 36864, too little for 16385 + 50000 = 66385, so the buffer takes
  // exactly the needed size.
  EXPECT_EQ(service.Transcript().size(), static_cast<size_t>(16385 + 50000));
  // The single byte appended before the last growth must still stand directly in front of the new
  // data, so growing keeps the contents.
  EXPECT_EQ(service.Transcript()[16384], 0xAB);
  EXPECT_EQ(service.Transcript()[16385], 0x02);
}

TEST(THandshakeProtocolService, TranscriptHashIsACopyRecomputedAfterGrowth) {
  ServiceFixture f(caECDHE_RSA_AES_128_GCM_SHA256);
  TTestHandshakeLayer& layer = f.layer;
  TTls12HandshakeProtocol service(&layer, ceClient);
  const TBytes transcript = FromHex(kTranscript);
  THandshakeMessage message;
  message.Init(htClientHello);
  // Five body bytes with the four-byte header that the message adds give the first nine bytes of
  // the reference transcript, which is what the hash below is compared with.
  message.WriteBuf(Sub(transcript, 4, 5));
  message.Complete();
  service.UpdateHandshakeHash(message);
  TBytes first = service.GetTranscriptHash();
  // Had the service handed out its own buffer, this change would show in the next call.
  first[0] ^= 0xFF;  // the caller's copy
  EXPECT_EQ(Hex(service.GetTranscriptHash()), Hex(THash_SHA2_256().ComputeHash(Sub(transcript, 0, 9))));
  // Appends the rest from offset 9 after a hash has already been taken. A stored hash must be
  // dropped here, or the last comparison would still see the one over nine bytes.
  service.AppendToTranscript(transcript, 9, TlsLength(transcript) - 9);
  EXPECT_EQ(Hex(service.GetTranscriptHash()), Hex(THash_SHA2_256().ComputeHash(transcript)));
}

TEST(THandshakeProtocolService, CreateFromMovesTranscriptAndMasterSecret) {
  ServiceFixture f(caECDHE_RSA_AES_128_GCM_SHA256);
  TTestHandshakeLayer& layer = f.layer;
  TTls10HandshakeProtocol old(&layer, ceServer);
  const TBytes transcript = FromHex(kTranscript);
  old.AppendToTranscript(transcript, 0, TlsLength(transcript));
  old.SetMasterSecret(FromHex(kMaster10));
  (void)old.GetTranscriptHash();
  // The old service has already computed a hash with the digest of TLS 1.0. The new one must not
  // inherit that result, only the raw transcript bytes.
  std::unique_ptr<THandshakeProtocolService> next =
      THandshakeProtocolService::CreateFrom(TTls12HandshakeProtocol::StaticClass(), &old, ceServer);
  EXPECT_EQ(next->GetProtocol(), spTls12);
  EXPECT_EQ(next->Layer(), &layer);
  EXPECT_EQ(next->TranscriptLength(), TlsLength(transcript));
  EXPECT_EQ(Hex(next->MasterSecret()), kMaster10);
  // The contents are moved and not copied, so the old service is empty afterwards and of no more
  // use for the handshake.
  EXPECT_EQ(old.TranscriptLength(), 0);
  EXPECT_TRUE(old.Transcript().empty());
  EXPECT_TRUE(old.MasterSecret().empty());
  // The new service hashes with its own digest.
  EXPECT_EQ(Hex(next->GetTranscriptHash()), Hex(THash_SHA2_256().ComputeHash(transcript)));
  // There is no switch without a predecessor: a null service is refused as a bad argument.
  ExpectScErrorCode(
      [] { THandshakeProtocolService::CreateFrom(TTls12HandshakeProtocol::StaticClass(), nullptr, ceClient); },
      seInvalidInputArgs);
}

// ---- pseudo-random functions ----------------------------------------------------------

std::unique_ptr<TPseudoRandomDeriveBytes> MakePrf(int kind, const TBytes& secret, const AnsiString& label,
                                                  const TBytes& seed) {
  // The kind selects the class and the hash argument: 10 takes the class of TLS 1.0, 384 the class
  // of TLS 1.2 with SHA-384, and every other value the class of TLS 1.2 with haSHA1.
  if (kind == 10) return TPseudoRandomDeriveBytes1::StaticClass()->Create(secret, label, seed, TScHashAlgorithm::haMD5);
  return TPseudoRandomDeriveBytes12::StaticClass()->Create(
      secret, label, seed, kind == 384 ? TScHashAlgorithm::haSHA2_384 : TScHashAlgorithm::haSHA1);
}

TEST(TPseudoRandomDeriveBytes, MatchReferenceAndStreamAcrossCalls) {
  for (const PrfRow& row : kPrfRows) {
    SCOPED_TRACE(std::to_string(row.kind) + " secret " + row.secret);
    const TBytes secret = FromHex(row.secret);
    const TBytes seed = FromHex(row.seed);
    EXPECT_EQ(Hex(MakePrf(row.kind, secret, row.label, seed)->GetBytes(100)), row.out);
    // 10 then 22 bytes equal one read of 32; the stream goes on past a block.
    auto prf = MakePrf(row.kind, secret, row.label, seed);
    // The three reads of 10, 22 and 68 bytes make up the 100 of the single read above. The first
    // ends inside a block, so the object must keep the unused rest of it for the next call.
    TBytes joined = prf->GetBytes(10);
    const TBytes rest = prf->GetBytes(22);
    joined.insert(joined.end(), rest.begin(), rest.end());
    const TBytes tail = prf->GetBytes(68);
    joined.insert(joined.end(), tail.begin(), tail.end());
    EXPECT_EQ(Hex(joined), row.out);
  }
}

TEST(TPseudoRandomDeriveBytes, BadArgumentsAreRefused) {
  const TBytes secret(8, 1);
  const TBytes seed(8, 2);
  ExpectScErrorCode([&] { MakePrf(12, secret, "", seed); }, seInvalidInputArgs);
  ExpectScErrorCode([&] { MakePrf(10, secret, "", seed); }, seInvalidInputArgs);
  // The bare expansion has no label to fall back on, so an empty seed is refused here, as is a
  // null hash class in the next check.
  ExpectScErrorCode([&] { TExpansionDeriveBytes(THash_SHA2_256::StaticClass(), secret, TBytes()); }, seInvalidInputArgs);
  ExpectScErrorCode([&] { TExpansionDeriveBytes(nullptr, secret, seed); }, seInvalidInputArgs);
  // The arguments for construction are valid; it is the negative count given to GetBytes that is
  // refused.
  ExpectScErrorCode([&] { MakePrf(12, secret, "label", seed)->GetBytes(-1); }, seInvalidInputArgs);
  ExpectScErrorCode([&] { MakePrf(10, secret, "label", seed)->GetBytes(-1); }, seInvalidInputArgs);
  // An empty label with an empty seed is refused; a label alone is a seed.
  EXPECT_EQ(MakePrf(12, secret, "label", TBytes())->GetBytes(5).size(), 5u);
}

// ---- TLS 1.0-1.2 ----------------------------------------------------------------------

TEST(TTlsHandshakeProtocol, MasterSecretPlainAndExtended) {
  const TBytes pms = FromHex(kPreMaster);
  const TBytes transcript = FromHex(kTranscript);
  {
    ServiceFixture f(caRSA_AES_128_CBC_SHA);
    TTls10HandshakeProtocol service(&f.layer, ceClient);
    service.CalculateMasterSecret(pms);
    EXPECT_EQ(Hex(service.MasterSecret()), kMaster10);
    // Neither a session id nor a ticket: nothing kept for resumption.
    EXPECT_TRUE(f.session.MasterSecret().empty());
  }
  {
    // Here the session has an id, so it could be resumed, and the master secret must be stored in
    // the session as well as in the service.
    ServiceFixture f(caECDHE_RSA_AES_128_GCM_SHA256);
    f.session.SessionID = TBytes(32, 9);
    TTls12HandshakeProtocol service(&f.layer, ceServer);
    service.CalculateMasterSecret(pms);
    EXPECT_EQ(Hex(service.MasterSecret()), kMaster12);
    EXPECT_EQ(Hex(f.session.MasterSecret()), kMaster12);
  }
  {
    ServiceFixture f(caECDHE_RSA_AES_128_GCM_SHA256);
    TTLSHelloExtensions serverExtensions;
    // A session ticket extension of the server is the other reason to keep the secret; this
    // session has no id.
    serverExtensions.Add(std::make_unique<TTLSSessionTicketExtension>());
    TScSecurityOptions options;
    options.ServerHelloExtensions = &serverExtensions;
    f.layer.Options = &options;
    f.layer.ExtendedMasterSecret = true;
    TTls12HandshakeProtocol service(&f.layer, ceClient);
    // The extended master secret is bound to the hash of the transcript and not to the hello
    // randoms, so the transcript must be complete before CalculateMasterSecret runs. Appended
    // later, it would give a different secret without any error.
    service.AppendToTranscript(transcript, 0, TlsLength(transcript));
    service.CalculateMasterSecret(pms);
    EXPECT_EQ(Hex(service.MasterSecret()), kExtendedMaster12);
    EXPECT_EQ(Hex(f.session.MasterSecret()), kExtendedMaster12);
  }
}

// Encrypts one block with the cipher and with a reference cipher of the class, mode,
// key and IV; equal output means the cipher holds that key.
void ExpectCipherKey(TSymmetricAlgorithm& cipher, std::unique_ptr<TSymmetricAlgorithm> reference, const TBytes& key,
                     const TBytes& iv) {
  // The mode comes from the cipher under test, so the comparison covers key and IV, while a wrong
  // mode would not be noticed here.
  reference->SetMode(cipher.GetMode());
  reference->SetKey(key);
  reference->SetIV(iv);
  TBytes a(16, 0x5A), b(16, 0x5A);
  // Encrypts even when the cipher is the Decryptor, since equal output is enough to show the same
  // key and IV. In a chaining mode the call moves the cipher's state on, so a cipher can be
  // checked this way only once.
  cipher.EncryptInPlace(a.data(), 16);
  reference->EncryptInPlace(b.data(), 16);
  EXPECT_EQ(Hex(a), Hex(b));
}

TEST(TTlsHandshakeProtocol, KeyBlockOrderAndSides) {
  const TBytes kb12 = FromHex(kKeyBlock12);
  const TBytes kb10 = FromHex(kKeyBlock10);
  // mac, key and iv are lengths in bytes for one side. A mac of 0 marks the AEAD suites, and their
  // iv is the fixed part of the nonce, 4 bytes for GCM and 12 for ChaCha20.
  struct Row {
    TScSSLCipherAlgorithm suite;
    bool tls12;
    size_t mac, key, iv;
  } rows[] = {
      {caECDHE_RSA_AES_128_GCM_SHA256, true, 0, 16, 4},
      {caECDHE_RSA_CHACHA20_POLY1305_SHA256, true, 0, 32, 12},
      {caRSA_AES_128_CBC_SHA, false, 20, 16, 16},
  };
  for (const Row& row : rows) {
    for (TScSSLConnectionEnd side : {ceClient, ceServer}) {
      SCOPED_TRACE(std::to_string(row.suite) + (side == ceServer ? " server" : " client"));
      ServiceFixture f(row.suite);
      std::unique_ptr<THandshakeProtocolService> service;
      if (row.tls12) {
        service = std::make_unique<TTls12HandshakeProtocol>(&f.layer, side);
        service->SetMasterSecret(FromHex(kMaster12));
      } else {
        // TLS 1.1 derives its keys as TLS 1.0 does, so the master secret and key block of TLS 1.0
        // serve as its reference.
        service = std::make_unique<TTls11HandshakeProtocol>(&f.layer, side);
        service->SetMasterSecret(FromHex(kMaster10));
      }
      const TBytes& kb = row.tls12 ? kb12 : kb10;
      const TScCipherSuiteDesc& desc = TCipherSuites::GetCipherSuiteDesc(row.suite);
      std::unique_ptr<TCipherSuite> suite = service->CreateCipherSuite(desc, cpBoth);
      ASSERT_TRUE(suite->Encryptor && suite->Decryptor);
      // The key block holds both MAC keys, both cipher keys, then both IVs, each time the client's
      // first. For AES-128-CBC with SHA-1, keys is 2 * 20 = 40 and ivs is 40 + 2 * 16 = 72, so a
      // server writes with the key at 40 + 16 = 56 and the IV at 72 + 16 = 88.
      const size_t mine = side == ceServer ? 1 : 0;
      const size_t keys = 2 * row.mac;
      const size_t ivs = keys + 2 * row.key;
      // An AEAD suite has no MAC objects and leaves its IVs in the suite for building nonces. A
      // CBC suite gives the IV to the cipher itself and leaves LocalIVOrNonce empty, so there it
      // can be checked only by encrypting.
      if (row.mac == 0) {
        EXPECT_FALSE(suite->LocalMAC);
        EXPECT_FALSE(suite->RemoteMAC);
        EXPECT_EQ(Hex(suite->LocalIVOrNonce), Hex(Sub(kb, ivs + mine * row.iv, row.iv)));
        EXPECT_EQ(Hex(suite->RemoteIVOrNonce), Hex(Sub(kb, ivs + (1 - mine) * row.iv, row.iv)));
      } else {
        ASSERT_TRUE(suite->LocalMAC && suite->RemoteMAC);
        EXPECT_TRUE(suite->LocalMAC->InheritsFrom(THMAC::StaticClass()));
        EXPECT_EQ(Hex(suite->LocalMAC->Key()), Hex(Sub(kb, mine * row.mac, row.mac)));
        EXPECT_EQ(Hex(suite->RemoteMAC->Key()), Hex(Sub(kb, (1 - mine) * row.mac, row.mac)));
        EXPECT_TRUE(suite->LocalIVOrNonce.empty());
        ExpectCipherKey(*suite->Encryptor, std::make_unique<TCipher_Rijndael>(), Sub(kb, keys + mine * row.key, row.key),
                        Sub(kb, ivs + mine * row.iv, row.iv));
        // What one side reads with is what the other writes with, hence 1 - mine: a swap of the
        // two halves would fail for both sides.
        ExpectCipherKey(*suite->Decryptor, std::make_unique<TCipher_Rijndael>(),
                        Sub(kb, keys + (1 - mine) * row.key, row.key), Sub(kb, ivs + (1 - mine) * row.iv, row.iv));
      }
    }
  }
}

TEST(TTlsHandshakeProtocol, FinishedWrittenAndVerified) {
  const TBytes transcript = FromHex(kTranscript);
  ServiceFixture f(caECDHE_RSA_AES_128_GCM_SHA256);
  TTls12HandshakeProtocol client(&f.layer, ceClient);
  TTls12HandshakeProtocol server(&f.layer, ceServer);
  // Both ends get the same secret and the same transcript, so they can differ only in the label
  // that their side puts into Finished.
  for (auto* s : {&client, &server}) {
    s->SetMasterSecret(FromHex(kMaster12));
    s->AppendToTranscript(transcript, 0, TlsLength(transcript));
  }
  THandshakeMessage message;
  message.Init(htFinished);
  client.WriteFinished(message);
  // The value starts behind the four-byte header and has 12 bytes in TLS.
  const TBytes written = Sub(message.Data(), 4, 12);
  EXPECT_EQ(Hex(written), kFinished12Client);
  // Verification reports a mismatch by throwing, so returning from the call is the check.
  server.VerifyFinished(message.Data(), 4, 12);
  message.Init(htFinished);
  server.WriteFinished(message);
  EXPECT_EQ(Hex(Sub(message.Data(), 4, 12)), kFinished12Server);
  client.VerifyFinished(message.Data(), 4, 12);

  ServiceFixture f10(caRSA_AES_128_CBC_SHA);
  TTls10HandshakeProtocol client10(&f10.layer, ceClient);
  client10.SetMasterSecret(FromHex(kMaster10));
  client10.AppendToTranscript(transcript, 0, TlsLength(transcript));
  message.Init(htFinished);
  client10.WriteFinished(message);
  // TLS 1.0 uses another derivation and another transcript digest, but the value has the same 12
  // bytes.
  EXPECT_EQ(Hex(Sub(message.Data(), 4, 12)), kFinished10Client);
}

// ---- SSL 3.0 --------------------------------------------------------------------------

TEST(TSsl3DeriveBytes, MasterSecretAndTheLimitOf416Bytes) {
  const TBytes pms = FromHex(kPreMaster);
  const TBytes randoms = FromHex(kRandoms);
  // MD5(pms + SHA1("A" + pms + randoms)), then the "BB" and "CCC" blocks.
  TBytes inner = Text("A");
  inner.insert(inner.end(), pms.begin(), pms.end());
  inner.insert(inner.end(), randoms.begin(), randoms.end());
  TBytes outer = pms;
  const TBytes sha = THash_SHA1().ComputeHash(inner);
  outer.insert(outer.end(), sha.begin(), sha.end());
  const std::string master = kMasterSsl3;
  // MD5 gives 16 bytes, so the first block covers the first 32 hex digits of the master secret.
  EXPECT_EQ(Hex(THash_MD5().ComputeHash(outer)), master.substr(0, 32));

  ServiceFixture f(caRSA_3DES_168_CBC_SHA);
  TSsl3HandshakeProtocol service(&f.layer, ceClient);
  service.CalculateMasterSecret(pms);
  EXPECT_EQ(Hex(service.MasterSecret()), master);

  TSsl3DeriveBytes all(service.MasterSecret(), randoms, false);
  // Each block has 16 bytes and its own letter, from "A" to 26 times "Z", so the output ends at 26
  // * 16 = 416 bytes. The object counts over its calls: after this read even one byte more is
  // refused.
  EXPECT_EQ(Hex(all.GetBytes(TSsl3DeriveBytes::MaxOutput)), kKeyBlockSsl3);
  try {
    all.GetBytes(1);
    ADD_FAILURE() << "417 bytes";
  } catch (const EScError& e) {
    EXPECT_EQ(e.ErrorCode(), seSsl3PseudoRandomError);
    EXPECT_EQ(e.Message(), "The SSL3 pseudo random function can only output 416 bytes");
  }
  // The seed must be two hello randoms of 32 bytes, 64 together. One byte less is refused, and so
  // is a single random given to ComputeMasterSecret below.
  ExpectScErrorCode([&] { TSsl3DeriveBytes(pms, TBytes(63), true); }, seInvalidInputArgs);
  ExpectScErrorCode([&] { TSsl3DeriveBytes(pms, randoms, true).GetBytes(-1); }, seInvalidInputArgs);
  ExpectScErrorCode([&] { service.ComputeMasterSecret(pms, TBytes(32), "master secret"); }, seInvalidInputArgs);
}

TEST(TSsl3RecordMAC, PadsByDigestAndOnlyMd5OrSha1) {
  const TBytes record = FromHex(kRecordBytes);
  // The literal has 21 bytes and the first 20 are used, the size of a SHA-1 MAC key; the MD5 MAC
  // takes the first 16 of those.
  const TBytes key = Sub(FromHex("0102030405060708090a0b0c0d0e0f101112131415"), 0, 20);
  TSsl3RecordMAC md5(TScHashAlgorithm::haMD5, Sub(key, 0, 16));
  TSsl3RecordMAC sha1(TScHashAlgorithm::haSHA1, key);
  // SSL 3.0 pads with 48 bytes for MD5 and 40 for SHA-1, so the length depends on the digest.
  EXPECT_EQ(md5.PadLength(), 48);
  EXPECT_EQ(sha1.PadLength(), 40);
  EXPECT_EQ(md5.GetHashSize(), 16);
  EXPECT_EQ(sha1.GetHashSize(), 20);
  // Fed in pieces as the record layer does, twice in a row.
  for (int round = 0; round < 2; ++round) {
    md5.HashCore(record.data(), 0, 8);
    md5.HashCore(record.data(), 8, TlsLength(record) - 8);
    // HashFinal must leave the object ready for the next record with the key still in place, or
    // the second round would give another value.
    EXPECT_EQ(Hex(md5.HashFinal()), kRecordMacMd5);
    EXPECT_EQ(Hex(sha1.ComputeHash(record)), kRecordMacSha1);
  }
  try {
    TSsl3RecordMAC bad(TScHashAlgorithm::haSHA2_256, key);
    ADD_FAILURE() << "SHA-256 record MAC";
  } catch (const EScError& e) {
    // The text ends in the ordinal of the enum value, so moving entries within TScHashAlgorithm
    // changes this message and the one for SHA-384 below.
    EXPECT_EQ(e.Message(), "Internal error in TSsl3RecordMAC.Create.\r\nInvalid HashAlg: 2");
  }
  ExpectScErrorCode([] { TSsl3RecordMAC(TScHashAlgorithm::haMD5, TBytes()); }, seInvalidInputArgs);
  try {
    // The digest object passed in matches the algorithm, so the refusal rests on the algorithm
    // itself and not on a mismatch of the two.
    TSsl3HandshakeMac bad(TScHashAlgorithm::haSHA2_384, std::make_unique<THash_SHA2_384>(), key);
    ADD_FAILURE() << "SHA-384 handshake MAC";
  } catch (const EScError& e) {
    EXPECT_EQ(e.Message(), "Internal error in TSsl3HandshakeMac.Create.\r\nInvalid HashAlg: 5");
  }
}

TEST(TSsl3HandshakeProtocol, FinishedAndHandshakeMac) {
  const TBytes transcript = FromHex(kTranscript);
  const TBytes master = FromHex(kMasterSsl3);
  ServiceFixture f(caRSA_3DES_168_CBC_SHA);
  TSsl3HandshakeProtocol client(&f.layer, ceClient);
  TSsl3HandshakeProtocol server(&f.layer, ceServer);
  for (auto* s : {&client, &server}) {
    s->SetMasterSecret(master);
    s->AppendToTranscript(transcript, 0, TlsLength(transcript));
  }
  THandshakeMessage message;
  message.Init(htFinished);
  client.WriteFinished(message);
  // The SSL 3.0 value is an MD5 and a SHA-1 result one after the other, 16 + 20 = 36 bytes.
  EXPECT_EQ(message.WriteOffset() - message.BodyOffset(), 36);
  EXPECT_EQ(Hex(Sub(message.Data(), 4, 36)), kFinishedSsl3Client);
  server.VerifyFinished(message.Data(), 4, 36);
  message.Init(htFinished);
  server.WriteFinished(message);
  EXPECT_EQ(Hex(Sub(message.Data(), 4, 36)), kFinishedSsl3Server);
  client.VerifyFinished(message.Data(), 4, 36);

  // The handshake MAC of one digest is the matching half of the Finished value.
  TSsl3HandshakeMac mac(TScHashAlgorithm::haSHA1, std::make_unique<THash_SHA1>(), master);
  mac.HashCore(transcript.data(), 0, TlsLength(transcript));
  // The sender's mark goes in after the transcript, "CLNT" for the client. The order matters, as
  // the hash runs over both in sequence.
  mac.HashCore(reinterpret_cast<const uint8_t*>("CLNT"), 0, 4);
  // Skips the 32 hex digits of the MD5 half, so what remains is the SHA-1 half.
  EXPECT_EQ(Hex(mac.HashFinal()), std::string(kFinishedSsl3Client).substr(32));
}

TEST(TSsl3HandshakeProtocol, KeyBlockIVsByCipher) {
  const TBytes kb = FromHex(kKeyBlockSsl3);
  struct Row {
    TScSSLCipherAlgorithm suite;
    size_t mac, key, iv;
  } rows[] = {{caRSA_3DES_168_CBC_SHA, 20, 24, 8}, {caRSA_RC4_128_MD5, 16, 16, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.suite));
    ServiceFixture f(row.suite);
    TSsl3HandshakeProtocol service(&f.layer, ceServer);
    service.SetMasterSecret(FromHex(kMasterSsl3));
    std::unique_ptr<TCipherSuite> suite =
        service.CreateCipherSuite(TCipherSuites::GetCipherSuiteDesc(row.suite), cpBoth);
    ASSERT_TRUE(suite->LocalMAC && suite->RemoteMAC);
    EXPECT_TRUE(suite->LocalMAC->InheritsFrom(TSsl3RecordMAC::StaticClass()));
    // The service is the server, so its own MAC key is the second one in the block and the
    // client's is the first.
    EXPECT_EQ(Hex(suite->LocalMAC->Key()), Hex(Sub(kb, row.mac, row.mac)));
    EXPECT_EQ(Hex(suite->RemoteMAC->Key()), Hex(Sub(kb, 0, row.mac)));
    // For a stream cipher the factor is 0 and the check becomes 0 == 0, so the block size is
    // compared only where the suite has an IV.
    EXPECT_EQ(suite->Encryptor->BlockSize() * (row.iv ? 1 : 0), static_cast<int32_t>(row.iv));
    if (row.iv != 0) {
      // For 3DES the IVs begin at 2 * 20 + 2 * 24 = 88. The server's key is then at 40 + 24 = 64
      // and its IV at 88 + 8 = 96.
      const size_t ivs = 2 * row.mac + 2 * row.key;
      TCipher_3DES reference;
      reference.SetMode(cmCBC);
      reference.SetKey(Sub(kb, 2 * row.mac + row.key, row.key));
      reference.SetIV(Sub(kb, ivs + row.iv, row.iv));
      // One block of 3DES is 8 bytes, so the 16-byte helper used for AES does not fit here.
      TBytes a(8, 0x11), b(8, 0x11);
      suite->Encryptor->EncryptInPlace(a.data(), 8);
      reference.EncryptInPlace(b.data(), 8);
      EXPECT_EQ(Hex(a), Hex(b));
    }
  }
}

// ---- alerts of Finished ---------------------------------------------------------------

TEST(THandshakeProtocolService, FinishedAlerts) {
  const TBytes transcript = FromHex(kTranscript);
  ServiceFixture f(caECDHE_RSA_AES_128_GCM_SHA256);
  TTls12HandshakeProtocol tls(&f.layer, ceServer);
  TSsl3HandshakeProtocol ssl3(&f.layer, ceServer);
  for (THandshakeProtocolService* s : std::initializer_list<THandshakeProtocolService*>{&tls, &ssl3}) {
    s->SetMasterSecret(FromHex(kMaster12));
    s->AppendToTranscript(transcript, 0, TlsLength(transcript));
  }
  // Long enough for the largest read below, 36 bytes from offset 2, so a refusal comes from the
  // length or the value and not from the end of the buffer.
  const TBytes zeros(40, 0);
  struct Row {
    THandshakeProtocolService* service;
    int32_t count;
    TScAlertDescription alert;
    TScErrorCode code;
  } rows[] = {
      {&tls, 11, adDecodeError, seInvalidMessage},
      {&tls, 36, adDecodeError, seInvalidMessage},
      {&tls, 12, adDecryptError, seHashVerificationNotCorrespond},
      {&ssl3, 12, adDecodeError, seInvalidMessage},
      {&ssl3, 36, adDecryptError, seHashVerificationNotCorrespond},
  };
  // The length is judged before the value. TLS expects 12 bytes and SSL 3.0 expects 36, so each
  // length is a decode error for one service, while for the other the zeros get as far as the
  // comparison and give a decrypt error.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.count));
    // Both services report to one layer, so the alerts are emptied to count those of this row
    // alone.
    f.layer.Alerts.clear();
    ExpectScErrorCode([&] { row.service->VerifyFinished(zeros, 2, row.count); }, row.code);
    ASSERT_EQ(f.layer.Alerts.size(), 1u);
    EXPECT_EQ(f.layer.Alerts[0], row.alert);
  }
}

}  // namespace
}  // namespace kestro
