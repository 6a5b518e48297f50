// The TLS 1.3 key schedule of a whole handshake against a Python hmac/hashlib reference
// (ScTls13ScheduleTables.py); its first values are those of RFC 8448 section 3.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ScHandshakeTestLayer.h"
#include "ScTlsTestUtils.h"
#include "crypto/CRCipher.h"
#include "crypto/CipherTestUtils.h"
#include "crypto/CryptoTestUtils.h"
#include "secure/tls/ScTLS13HandshakeLayer.h"

namespace kestro {
namespace {

#include "ScTls13ScheduleTables.inc"

using sctest::ExpectScErrorCode;
using sctest::Sub;
using sctest::TTestHandshakeLayer;
using testutil::FromHex;
using testutil::Hex;


struct Tls13Fixture {
  Tls13Fixture() {
    // Runs after client and server are constructed, since members are initialised before the
    // constructor body, but before a test appends or derives anything.
    session.CipherAlgorithm = caAES_128_GCM_SHA256;
  }
  // Appends hex bytes to both transcripts.
  void Append(const TBytes& bytes) {
    // Both ends must hash the same messages; one differing byte would give them different traffic
    // secrets and Finished values.
    client.AppendToTranscript(bytes, 0, TlsLength(bytes));
    server.AppendToTranscript(bytes, 0, TlsLength(bytes));
  }
  TTestHandshakeLayer layer;
  // Bound to the layer's session, so layer has to stay declared above it: members are initialised
  // in declaration order. Client and server share this one layer, so Alerts collects the alerts of
  // both.
  TScSSLSessionInfo& session = *layer.SessionInfo;
  TTls13HandshakeProtocol client{&layer, ceClient};
  TTls13HandshakeProtocol server{&layer, ceServer};
};

// Encrypting with the cipher and with a reference of the same key under one IV gives the
// same bytes.
void ExpectGcmKey(TSymmetricAlgorithm& cipher, const TBytes& key) {
  TCipher_Rijndael reference;
  reference.SetMode(cmGCM);
  reference.SetKey(key);
  // 12 bytes is the usual GCM nonce length, the one TLS 1.3 uses with this suite.
  const TBytes iv(12, 0x42);
  cipher.SetIV(iv);
  reference.SetIV(iv);
  // The same plaintext block for both. GCM encrypts in counter mode, so under one IV a different
  // key would show up as different ciphertext.
  TBytes a(16, 0x5A), b(16, 0x5A);
  cipher.EncryptInPlace(a.data(), 16);
  reference.EncryptInPlace(b.data(), 16);
  EXPECT_EQ(Hex(a), Hex(b));
}

TEST(TTls13HandshakeProtocol, FullHandshakeSchedule) {
  Tls13Fixture f;
  f.Append(FromHex(k13ClientHello));
  f.Append(FromHex(k13ServerHello));
  for (auto* s : {&f.client, &f.server}) {
    // An empty pre-shared key, hence no binder key in the next check.
    s->DeriveEarlySecret(TBytes());
    EXPECT_TRUE(s->BinderKey().empty());
    // ScheduleSecret moves with the schedule: k13Derived0 after this step, k13Derived1 after the
    // handshake step, k13MasterSecret after the application step, and empty once the resumption
    // secret is made.
    EXPECT_EQ(Hex(s->ScheduleSecret()), k13Derived0);
    // Both hellos must already be in the transcript, because the handshake traffic secrets are
    // derived from its hash up to the ServerHello.
    s->DeriveHandshakeSecret(FromHex(k13Shared));
    EXPECT_EQ(Hex(s->ClientHandshakeTrafficSecret()), k13Chts);
    EXPECT_EQ(Hex(s->ServerHandshakeTrafficSecret()), k13Shts);
    EXPECT_EQ(Hex(s->ScheduleSecret()), k13Derived1);
  }
  const TScCipherSuiteDesc& desc = TCipherSuites::GetCipherSuiteDesc(caAES_128_GCM_SHA256);
  std::unique_ptr<TCipherSuite> serverSuite = f.server.CreateCipherSuite(desc, cpBoth);
  // Local means what this end writes with: the server's local values are the server keys and its
  // remote ones the client keys. For the client below it is the other way round.
  EXPECT_EQ(Hex(serverSuite->LocalIVOrNonce), k13ServerHsIV);
  EXPECT_EQ(Hex(serverSuite->RemoteIVOrNonce), k13ClientHsIV);
  // GCM authenticates by itself, so the suite has no separate MAC.
  EXPECT_FALSE(serverSuite->LocalMAC);
  ExpectGcmKey(*serverSuite->Encryptor, FromHex(k13ServerHsKey));
  ExpectGcmKey(*serverSuite->Decryptor, FromHex(k13ClientHsKey));
  std::unique_ptr<TCipherSuite> clientRemote = f.client.CreateCipherSuite(desc, cpRemote);
  // cpRemote fills the receiving half and leaves the sending half null.
  EXPECT_FALSE(clientRemote->Encryptor);
  EXPECT_EQ(Hex(clientRemote->RemoteIVOrNonce), k13ServerHsIV);

  // The messages between the ServerHello and the server's Finished. They go in first because the
  // Finished value covers everything before it.
  f.Append(FromHex(k13Later));
  THandshakeMessage finished;
  finished.Init(htFinished);
  f.server.WriteFinished(finished);
  finished.Complete();
  // Skips the 4-byte handshake header (one type byte, three length bytes); the 32 bytes after it
  // are the HMAC-SHA-256 value.
  EXPECT_EQ(Hex(Sub(finished.Data(), 4, 32)), k13ServerFinished);
  // Writing its Finished makes the server drop this secret; the client still has its own copy for
  // the check that follows.
  EXPECT_TRUE(f.server.ServerHandshakeTrafficSecret().empty());
  // Verified before the message joins the transcript: the value covers the messages up to, but not
  // including, the Finished itself.
  f.client.VerifyFinished(finished.Data(), 4, 32);
  f.client.UpdateHandshakeHash(finished);
  f.server.UpdateHandshakeHash(finished);

  for (auto* s : {&f.client, &f.server}) {
    // Needs the server's Finished in both transcripts, so it follows the two UpdateHandshakeHash
    // calls.
    s->DeriveApplicationSecrets();
    EXPECT_EQ(Hex(s->ScheduleSecret()), k13MasterSecret);
    EXPECT_EQ(Hex(s->ClientApplicationTrafficSecret()), k13Cats);
    EXPECT_EQ(Hex(s->ServerTrafficSecret()), k13Sats);
  }
  // The same call as before, now giving application keys: CreateCipherSuite follows the stage that
  // the schedule has reached.
  std::unique_ptr<TCipherSuite> serverLocal = f.server.CreateCipherSuite(desc, cpLocal);
  EXPECT_FALSE(serverLocal->Decryptor);
  EXPECT_EQ(Hex(serverLocal->LocalIVOrNonce), k13ServerApIV);
  ExpectGcmKey(*serverLocal->Encryptor, FromHex(k13ServerApKey));

  finished.Init(htFinished);
  f.client.WriteFinished(finished);
  finished.Complete();
  EXPECT_EQ(Hex(Sub(finished.Data(), 4, 32)), k13ClientFinished);
  f.server.VerifyFinished(finished.Data(), 4, 32);
  f.client.UpdateHandshakeHash(finished);
  f.server.UpdateHandshakeHash(finished);
  for (auto* s : {&f.client, &f.server}) {
    // The resumption secret also covers the client's Finished, which is why both transcripts were
    // updated first.
    s->DeriveResumptionSecret();
    EXPECT_EQ(Hex(s->ResumptionMasterSecret()), k13ResMaster);
    EXPECT_TRUE(s->ScheduleSecret().empty());
  }
  // A post-handshake Finished uses the application traffic secret.
  THandshakeMessage late;
  late.Init(htFinished);
  f.client.WriteFinished(late);
  // Neither transcript has taken in the late message, so both ends compute over the same bytes.
  f.server.VerifyFinished(late.Data(), 4, 32);

  // Two key updates give the second generation, and the cipher states follow it.
  f.client.UpdateClientTrafficSecret();
  EXPECT_EQ(Hex(f.client.ClientTrafficSecret()), k13CatsUpd1);
  f.client.UpdateClientTrafficSecret();
  // The updates chain, each secret being made from the one before, so the second call must give
  // the second generation and not the first again.
  EXPECT_EQ(Hex(f.client.ClientApplicationTrafficSecret()), k13CatsUpd2);
  EXPECT_EQ(Hex(f.client.ClientTrafficSecret()), k13CatsUpd2);
  std::unique_ptr<TCipherSuite> updated = f.client.CreateCipherSuite(desc, cpLocal);
  ExpectGcmKey(*updated->Encryptor, FromHex(k13ClientApKeyUpd2));

  // Only AEAD suites.
  ExpectScErrorCode([&] { f.client.CreateCipherSuite(TCipherSuites::GetCipherSuiteDesc(caRSA_AES_128_CBC_SHA), cpBoth); },
                    seInvalidInputArgs);
}

TEST(TTls13HandshakeProtocol, HkdfExpandLabelLayoutAndContextLimit) {
  Tls13Fixture f;
  const TBytes secret = FromHex(k13Shts);
  // 255 bytes is the longest context that the one-byte length field can state.
  TBytes context(255);
  for (size_t i = 0; i < context.size(); ++i) context[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(Hex(f.server.HkdfExpandLabel(secret, "ctx", context, 20)), k13Label255);
  // The label's info: length, "tls13 " + label, context.
  const TBytes info = FromHex("0014" "09" "746c7331332063747822" "01" "ab");
  // The info spelled out: 0014 is the output length 20, 09 the length of "tls13 ctx", then those
  // nine characters, then 01 and the single context byte ab.
  EXPECT_EQ(Hex(f.server.HkdfExpand(secret, FromHex("001409746c73313320637478" "01ab"), 20)),
            Hex(f.server.HkdfExpandLabel(secret, "ctx", TBytes{0xAB}, 20)));
  (void)info;
  // Now 256 bytes, which one length byte cannot hold: cut to eight bits it would read 0.
  context.push_back(0);
  ExpectScErrorCode([&] { f.server.HkdfExpandLabel(secret, "ctx", context, 20); }, seInvalidInputArgs);
  // Exactly one alert, so the valid expansions above raised none.
  ASSERT_EQ(f.layer.Alerts.size(), 1u);
  EXPECT_EQ(f.layer.Alerts[0], adDecodeError);
  // An empty key, a null hash class and a negative count are each refused with the same error
  // code.
  ExpectScErrorCode([] { THMACDeriveKeyBytes(THash_SHA2_256::StaticClass(), TBytes(), TBytes{1}); },
                    seInvalidInputArgs);
  ExpectScErrorCode([] { THMACDeriveKeyBytes(nullptr, TBytes{1}, TBytes{1}); }, seInvalidInputArgs);
  ExpectScErrorCode([] { THMACDeriveKeyBytes(THash_SHA2_256::StaticClass(), TBytes{1}, TBytes()).GetBytes(-1); },
                    seInvalidInputArgs);
  // The stream continues across reads.
  THMACDeriveKeyBytes whole(THash_SHA2_256::StaticClass(), secret, TBytes{7});
  THMACDeriveKeyBytes parts(THash_SHA2_256::StaticClass(), secret, TBytes{7});
  TBytes joined = parts.GetBytes(10);
  // Starts inside the first 32-byte block and ends in the third (bytes 10 to 69), so a reader that
  // dropped the rest of a block between calls would differ from the single 70-byte read.
  const TBytes rest = parts.GetBytes(60);
  joined.insert(joined.end(), rest.begin(), rest.end());
  EXPECT_EQ(Hex(joined), Hex(whole.GetBytes(70)));
  // Three blocks of a known expansion (RFC 5869's first SHA-256 case, read on to 96
  // bytes), read across the blocks' ends.
  const TBytes prk = FromHex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
  THMACDeriveKeyBytes known(THash_SHA2_256::StaticClass(), prk, FromHex("f0f1f2f3f4f5f6f7f8f9"));
  TBytes okm = known.GetBytes(31);
  // After the first 31 bytes the reads end at 33, 42, 84 and 96: one crosses the block end at 32,
  // one stays inside the second block, one crosses 64, and the last stops exactly at the end of
  // the third block.
  for (int32_t count : {2, 9, 42, 12}) {
    const TBytes more = known.GetBytes(count);
    okm.insert(okm.end(), more.begin(), more.end());
  }
  EXPECT_EQ(Hex(okm),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"
            "b4b0a85a993b89b9b65683d60f0106d28fff039d0b6f3408900c0f2a9d4463de83622056be50a881bebf2b983ab43e069912f0a57582");
}

TEST(TTls13HandshakeProtocol, FinishedAlerts) {
  Tls13Fixture f;
  f.Append(FromHex(k13ClientHello));
  f.server.DeriveEarlySecret(TBytes());
  // Gives the server the client's handshake traffic secret, which checking the client's Finished
  // requires.
  f.server.DeriveHandshakeSecret(FromHex(k13Shared));
  // Longer than either count below, so the length check must go by the count passed and not by the
  // size of the buffer.
  const TBytes zeros(40, 0);
  struct Row {
    // 31 fails on length alone, as a SHA-256 Finished has 32 bytes. 32 passes that check and then
    // fails the comparison, with a different alert and error code.
    int32_t count;
    TScAlertDescription alert;
    TScErrorCode code;
  } rows[] = {{31, adDecodeError, seInvalidMessage}, {32, adDecryptError, seHashVerificationNotCorrespond}};
  for (const Row& row : rows) {
    // Both rows use the same layer, so the first row's alert must go before the second is counted.
    f.layer.Alerts.clear();
    ExpectScErrorCode([&] { f.server.VerifyFinished(zeros, 0, row.count); }, row.code);
    ASSERT_EQ(f.layer.Alerts.size(), 1u);
    EXPECT_EQ(f.layer.Alerts[0], row.alert);
  }
}

TEST(TTls13HandshakeProtocol, RetryRestartsTranscriptWithMessageHash) {
  Tls13Fixture f;
  const TBytes hello = FromHex(k13ClientHello);
  f.server.AppendToTranscript(hello, 0, TlsLength(hello));
  // Has to come before the reset, which puts this saved hash in place of the first ClientHello.
  f.server.SaveTranscriptHash();
  f.server.ResetTranscriptForRetry();
  const TBytes hash = THash_SHA2_256().ComputeHash(hello);
  // Header of the synthetic message_hash message: type 254, then the three-byte length 0, 0, 32.
  TBytes expected = {254, 0, 0, 32};
  expected.insert(expected.end(), hash.begin(), hash.end());
  // 4 header bytes plus the 32-byte hash.
  EXPECT_EQ(f.server.TranscriptLength(), 36);
  EXPECT_EQ(Hex(Sub(f.server.Transcript(), 0, 36)), Hex(expected));
  EXPECT_EQ(Hex(f.server.GetTranscriptHash()), Hex(THash_SHA2_256().ComputeHash(expected)));
}

TEST(TTls13HandshakeProtocol, BinderOfResumedClientHello) {
  Tls13Fixture f;
  const TBytes resumed = FromHex(k13ResumedClientHello);
  THandshakeMessage message;
  message.Init(htClientHello);
  // Skips the first 4 bytes because Init and Complete supply the handshake header themselves.
  message.WriteBuf(resumed, 4, TlsLength(resumed) - 4);
  message.Complete();
  // The pre-shared key is derived from the resumption master secret and the ticket nonce; the
  // binder is then written into the message in place.
  f.client.WritePskBinders(message, FromHex(k13ResMaster), FromHex(k13Nonce));
  EXPECT_EQ(Hex(f.client.BinderKey()), k13BinderKey);
  // The message ends with its single binder, so the value is in the last 32 bytes.
  EXPECT_EQ(Hex(Sub(message.Data(), resumed.size() - 32, 32)), k13Binder);
  // The server computes the same value over the received bytes up to the binders list.
  const TBytes binder =
      f.server.ComputeBinder(resumed, 0, TlsLength(resumed) - 35, FromHex(k13ResMaster), FromHex(k13Nonce));
  // The 35 bytes left out above are the list length (2), the binder's own length (1) and the
  // binder (32). A binder cannot cover itself, so the hash stops before the list.
  EXPECT_EQ(Hex(binder), k13Binder);
}

}  // namespace
}  // namespace kestro
