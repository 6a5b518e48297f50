// The library's 192-byte session tickets, the process-wide ticket keys and the
// NewSessionTicket bodies of TLS 1.2 and TLS 1.3.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ScHandshakeTestLayer.h"
#include "ScTlsTestUtils.h"
#include "crypto/CRCipher.h"
#include "crypto/CRHash.h"
#include "crypto/CryptoTestUtils.h"
#include "secure/tls/ScTLS13HandshakeLayer.h"
#include "secure/tls/ScTLS1HandshakeLayer.h"

namespace kestro {
namespace {

using sctest::TTestHandshakeLayer;
using testutil::Hex;

// Seconds of Unix time that the ticket code sees during a test. Tests move it by hand, so key
// rotation and expiry need no waiting.
uint32_t g_now = 0;
uint32_t TestClock() { return g_now; }

// Sets the ticket clock to a day far from any earlier rotation and restores it.
struct TicketClockFixture : ::testing::Test {
  void SetUp() override {
    g_now = GetUnixTime() + 400u * 86400u;
    old_ = SetTicketClock(&TestClock);
    // The layer holds a pointer to options, so a test may still change a lifetime or set a
    // callback after SetUp and the service sees it.
    layer.Options = &options;
    options.SessionTicketLifetime = 604800;
    session.CipherAlgorithm = caECDHE_RSA_AES_128_GCM_SHA256;
    session.Compression = csRequired;
    session.SessionID = TBytes(32, 0x33);
    session.SetMasterSecret(TBytes(48, 0x44));
  }
  // The clock outlives the fixture, so the one that SetTicketClock handed back in SetUp is put
  // back for the tests that follow.
  void TearDown() override { SetTicketClock(old_); }

  TTicketClock old_ = nullptr;
  TTestHandshakeLayer layer;
  TScSecurityOptions options;
  // An alias of the layer's own session, not a copy. It and service are initialised from layer, so
  // both have to stay declared after it.
  TScSSLSessionInfo& session = *layer.SessionInfo;
  TTls12HandshakeProtocol service{&layer, ceServer};
};

// Wraps the raw bytes in a fresh ticket object, so nothing but the bytes can help the decoding.
// Without out, the decoded session goes to a local one and is dropped.
bool Decodes(THandshakeProtocolService& service, const TBytes& bytes, TScSSLSessionInfo* out = nullptr) {
  TScNewSessionTicket ticket;
  ticket.Ticket = bytes;
  TScSSLSessionInfo session;
  const bool result = service.DecodeTicket(ticket, out != nullptr ? *out : session);
  return result;
}

TEST_F(TicketClockFixture, RoundTripOfTheSession) {
  std::unique_ptr<TScNewSessionTicketExt> ticket = service.EncodeTicket(session);
  ASSERT_EQ(ticket->Ticket.size(), 192u);
  EXPECT_EQ(ticket->CreateTime, g_now);
  EXPECT_EQ(ticket->LifeTime, 604800u);
  TScSSLSessionInfo decoded;
  TScNewSessionTicket received;
  received.Ticket = ticket->Ticket;
  ASSERT_TRUE(service.DecodeTicket(received, decoded));
  EXPECT_EQ(decoded.Protocol, spTls12);
  EXPECT_EQ(decoded.CipherAlgorithm, caECDHE_RSA_AES_128_GCM_SHA256);
  EXPECT_EQ(decoded.Compression, csRequired);
  EXPECT_EQ(Hex(decoded.SessionID), Hex(session.SessionID));
  EXPECT_EQ(Hex(decoded.MasterSecret()), Hex(session.MasterSecret()));
  // Only the ticket bytes were copied into received, so creation time, age add and nonce must have
  // come out of the encrypted part.
  EXPECT_EQ(received.CreateTime, ticket->CreateTime);
  EXPECT_EQ(received.AgeAdd, ticket->AgeAdd);
  EXPECT_EQ(Hex(received.Nonce), Hex(ticket->Nonce));
  // The secret does not travel in clear.
  const std::string clear = Hex(ticket->Ticket);
  EXPECT_EQ(clear.find(Hex(TBytes(48, 0x44))), std::string::npos);
}

TEST_F(TicketClockFixture, NonceCountsAndLifetimeIsCapped) {
  // Chosen to show that the nonce takes just the low byte of the counter: 0x1FE gives ..fe and
  // 0x1FF gives ..ff, while session.Value itself goes on to 0x200.
  session.Value = 0x1FE;
  // One second above seven days (7 * 86400 = 604800), the most a ticket is given.
  options.SessionTicketLifetime = 604801;
  std::unique_ptr<TScNewSessionTicketExt> first = service.EncodeTicket(session);
  std::unique_ptr<TScNewSessionTicketExt> second = service.EncodeTicket(session);
  EXPECT_EQ(Hex(first->Nonce), "00000000000000fe");
  EXPECT_EQ(Hex(second->Nonce), "00000000000000ff");
  EXPECT_EQ(session.Value, 0x200u);
  EXPECT_EQ(first->LifeTime, 604800u);
  // Two tickets within a day share the key name.
  EXPECT_EQ(Hex(TBytes(first->Ticket.begin(), first->Ticket.begin() + 16)),
            Hex(TBytes(second->Ticket.begin(), second->Ticket.begin() + 16)));
}

TEST_F(TicketClockFixture, DamagedTicketsDoNotResumeAndSendNoAlert) {
  const TBytes good = service.EncodeTicket(session)->Ticket;
  ASSERT_TRUE(Decodes(service, good));
  // Both ends of the key name (0, 15), the IV (16), the encrypted part (40 to 159) and both ends
  // of the MAC (160, 191).
  for (int offset : {0, 15, 16, 40, 52, 100, 159, 160, 191}) {
    SCOPED_TRACE(offset);
    TBytes bad = good;
    bad[static_cast<size_t>(offset)] ^= 0x01;
    EXPECT_FALSE(Decodes(service, bad));
  }
  EXPECT_FALSE(Decodes(service, TBytes(good.begin(), good.begin() + 191)));
  // Checked once at the end, so it covers all ten refusals above: a bad ticket leads to a full
  // handshake, not to a fatal error.
  EXPECT_TRUE(layer.Alerts.empty());
}

TEST_F(TicketClockFixture, KeysRotateDailyAndThePreviousStillDecodes) {
  const TBytes old = service.EncodeTicket(session)->Ticket;
  // One second more than a day, so the next ticket is made under a new key and carries another key
  // name.
  g_now += 86401;
  const TBytes newer = service.EncodeTicket(session)->Ticket;
  EXPECT_NE(Hex(TBytes(old.begin(), old.begin() + 16)), Hex(TBytes(newer.begin(), newer.begin() + 16)));
  EXPECT_TRUE(Decodes(service, old));
  g_now += 86401;
  (void)service.EncodeTicket(session);
  // The old ticket is 172802 seconds old, well within the lifetime of 604800. It is refused
  // because its key is now two rotations back, while newer still has the previous key.
  EXPECT_FALSE(Decodes(service, old));
  EXPECT_TRUE(Decodes(service, newer));
}

TEST_F(TicketClockFixture, AgeBeyondLifetimeOrInTheFuture) {
  options.SessionTicketLifetime = 600;
  const TBytes ticket = service.EncodeTicket(session)->Ticket;
  g_now += 600;
  // The limit is inclusive: an age of exactly 600 seconds passes and 601 does not.
  EXPECT_TRUE(Decodes(service, ticket));
  g_now += 1;
  EXPECT_FALSE(Decodes(service, ticket));
  g_now -= 602;  // created one second from now
  // The age is now 601 - 602 = -1 seconds, which would be a huge number in unsigned arithmetic.
  // Such a ticket has to be refused as well.
  EXPECT_FALSE(Decodes(service, ticket));
}

// A TLS 1.3 identity carries the ticket's age in milliseconds plus the ticket's age add
// (mod 2^32); an age outside the lifetime is refused whatever the ticket's own creation
// time says.
TEST_F(TicketClockFixture, ObfuscatedAgeOutsideTheLifetimeIsRefused) {
  options.SessionTicketLifetime = 600;
  const std::unique_ptr<TScNewSessionTicketExt> issued = service.EncodeTicket(session);
  // The clock stands still here, so the ticket's own age is 0 and only the age sent by the client
  // can cause a refusal. 600000 ms is exactly the lifetime of 600 s.
  const struct {
    uint32_t ageMs;
    bool usable;
  } cases[] = {{1, true},  {600000, true}, {600001, false}, {0xFFFFFFFFu, false},  // "minus one"
               {0x80000000u, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ageMs);
    TScNewSessionTicket ticket;
    ticket.Ticket = issued->Ticket;
    ticket.LifeTime = issued->AgeAdd + c.ageMs;
    if (ticket.LifeTime == 0) continue;  // 0 stands for "no age", a TLS 1.2 ticket
    TScSSLSessionInfo decoded;
    EXPECT_EQ(service.DecodeTicket(ticket, decoded), c.usable);
    // Holds for the refused rows too: the age add is read from the ticket before the age is
    // judged.
    EXPECT_EQ(ticket.AgeAdd, issued->AgeAdd);
  }
}

// A ticket key the test knows, through the options' callbacks, to build tickets the
// library would not issue.
TBytes g_key_name(16, 0x61), g_key(16, 0x62);
void GetKeys(TObject*, TBytes& name, TBytes& key) {
  name = g_key_name;
  key = g_key;
}
// Answers an empty key when the name is not the test's. The size is tested first, so that the
// comparison never reads past the end of a short ticket.
void FindKey(TObject*, const TBytes& ticket, TBytes& key) {
  key = ticket.size() >= 16 && std::equal(g_key_name.begin(), g_key_name.end(), ticket.begin()) ? g_key : TBytes();
}

// Decrypts the ticket, lets edit change the plain bytes, encrypts and signs again.
template <class F>
TBytes Reseal(TBytes ticket, F edit) {
  // Works in place on the 192 bytes: key name at 0, IV at 16, 128 encrypted bytes at 32,
  // HMAC-SHA256 at 160. The same key serves for AES and for the MAC.
  TCipher_Rijndael aes;
  aes.SetMode(cmCBC);
  aes.SetKey(g_key);
  aes.SetIVRange(ticket.data(), 16, 16);
  aes.DecryptPtr(ticket.data() + 32, ticket.data() + 32, 128);
  edit(ticket);
  // Sets the IV again so that encryption starts from the one stored in the ticket, not from the
  // chaining state the decryption left behind.
  aes.SetIVRange(ticket.data(), 16, 16);
  aes.EncryptPtr(ticket.data() + 32, ticket.data() + 32, 128);
  THMAC hmac(THash_SHA2_256::StaticClass(), g_key);
  // The MAC covers name, IV and ciphertext, so it can only be computed after the encryption.
  const TBytes mac = hmac.ComputeHashRange(ticket, 0, 160);
  std::copy(mac.begin(), mac.end(), ticket.begin() + 160);
  return ticket;
}

TEST_F(TicketClockFixture, ForgedContentsAreRefused) {
  // With these callbacks the ticket is made under g_key, which Reseal needs to open it and sign it
  // again.
  options.OnGetSessionTicketKeys = &GetKeys;
  options.OnFindSessionTicketKey = &FindKey;
  const TBytes ticket = service.EncodeTicket(session)->Ticket;
  EXPECT_EQ(Hex(TBytes(ticket.begin(), ticket.begin() + 16)), Hex(g_key_name));
  // The control case: a ticket resealed without a change still decodes, so the refusals below come
  // from the edited field and not from Reseal.
  EXPECT_TRUE(Decodes(service, Reseal(ticket, [](TBytes&) {})));
  struct Row {
    const char* what;
    int offset;
    uint8_t value;
  } rows[] = {
      {"protocol above TLS 1.3", 48, 5},
      {"protocol 255", 48, 255},
      {"unknown suite", 49, 0xFF},
      {"no master secret", 85, 0},
      {"master secret of 49 bytes", 85, 49},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TScSSLSessionInfo out;
    const TBytes forged = Reseal(ticket, [&](TBytes& t) {
      // Offsets count from the start of the ticket, so 48 is byte 16 of the plain part.
      t[static_cast<size_t>(row.offset)] = row.value;
      // The suite takes two bytes, 49 and 50; both are set to give 0xFFFF.
      if (row.offset == 49) t[50] = 0xFF;
    });
    EXPECT_FALSE(Decodes(service, forged, &out));
  }
}

// ---- NewSessionTicket bodies ----------------------------------------------------------

TEST_F(TicketClockFixture, Tls12NewSessionTicketAndResumption) {
  // Differs from the 0x44 secret that SetUp put in the session, so the check after the write shows
  // that the handshake's secret replaced it.
  service.SetMasterSecret(TBytes(48, 0x55));
  THandshakeMessage message;
  message.Init(htNewSessionTicket);
  service.WriteNewSessionTicket(message, session);
  message.Complete();
  EXPECT_EQ(Hex(session.MasterSecret()), Hex(TBytes(48, 0x55)));

  TTestHandshakeLayer clientLayer;
  TScSSLSessionInfo& clientSession = *clientLayer.SessionInfo;
  TTls12HandshakeProtocol client(&clientLayer, ceClient);
  client.SetMasterSecret(TBytes(48, 0x55));
  THandshakeMessage received(message.Data(), 0);
  client.ReadNewSessionTicket(received, clientSession);
  ASSERT_EQ(clientSession.Tickets().Count(), 1);
  TScNewSessionTicket* ticket = clientSession.Tickets().Items(0);
  EXPECT_EQ(ticket->LifeTime, 604800u);
  ASSERT_EQ(ticket->Ticket.size(), 192u);

  TTLSHelloExtensions extensions;
  THandshakeMessage hello;
  TScSSLSessionInfo resumed;
  // A new server protocol that was given no master secret: the one it holds at the end can only
  // come from the ticket.
  TTls12HandshakeProtocol next(&layer, ceServer);
  // The answer is the index of the ticket used, or -1 for a full handshake. It is -1 without the
  // extension and with an empty one, and 0 once the ticket is filled in.
  EXPECT_EQ(next.ResumeFromTicket(hello, extensions, resumed), -1);
  auto* extension = static_cast<TTLSSessionTicketExtension*>(extensions.FindOrCreate<TTLSSessionTicketExtension>());
  EXPECT_EQ(next.ResumeFromTicket(hello, extensions, resumed), -1);
  extension->Ticket = ticket->Ticket;
  EXPECT_EQ(next.ResumeFromTicket(hello, extensions, resumed), 0);
  EXPECT_EQ(Hex(next.MasterSecret()), Hex(TBytes(48, 0x55)));
}

struct Tls13TicketFixture : TicketClockFixture {
  void SetUp() override {
    // Must run first, since it sets a TLS 1.2 suite that the next lines replace with a TLS 1.3
    // one.
    TicketClockFixture::SetUp();
    session.CipherAlgorithm = caAES_128_GCM_SHA256;
    clientSession.CipherAlgorithm = caAES_128_GCM_SHA256;
    // Stands in for a finished handshake, after which both ends hold the same resumption secret,
    // 32 bytes long as the suite's hash is SHA-256.
    for (auto* s : {&server13, &client13}) s->SetResumptionMasterSecret(TBytes(32, 0x66));
  }
  TTestHandshakeLayer clientLayer;
  TScSSLSessionInfo& clientSession = *clientLayer.SessionInfo;
  TTls13HandshakeProtocol server13{&layer, ceServer};
  TTls13HandshakeProtocol client13{&clientLayer, ceClient};
};

TEST_F(Tls13TicketFixture, NewSessionTicketRoundTrip) {
  THandshakeMessage message;
  message.Init(htNewSessionTicket);
  server13.WriteNewSessionTicket(message, session);
  message.Complete();
  THandshakeMessage received(message.Data(), 0);
  client13.ReadNewSessionTicket(received, clientSession);
  ASSERT_EQ(clientSession.Tickets().Count(), 1);
  TScNewSessionTicket* ticket = clientSession.Tickets().Items(0);
  EXPECT_EQ(ticket->LifeTime, 604800u);
  EXPECT_EQ(ticket->Nonce.size(), 8u);
  EXPECT_EQ(ticket->Ticket.size(), 192u);
  EXPECT_EQ(Hex(session.MasterSecret()), Hex(TBytes(32, 0x66)));
  EXPECT_EQ(Hex(clientSession.MasterSecret()), Hex(TBytes(32, 0x66)));
  // The server's own record of what it wrote.
  TScNewSessionTicket decoded;
  decoded.Ticket = ticket->Ticket;
  TScSSLSessionInfo out;
  ASSERT_TRUE(server13.DecodeTicket(decoded, out));
  EXPECT_EQ(decoded.AgeAdd, ticket->AgeAdd);
  EXPECT_EQ(Hex(decoded.Nonce), Hex(ticket->Nonce));
}

TEST_F(Tls13TicketFixture, ResumeFromTicketTriesEachIdentity) {
  // EncodeTicket is called directly here, so the session must be given the resumption secret
  // first; WriteNewSessionTicket does that itself.
  session.SetMasterSecret(server13.ResumptionMasterSecret());
  std::unique_ptr<TScNewSessionTicketExt> issued = server13.EncodeTicket(session);
  // The client's view: the resumption secret and nonce give the binder of its hello.
  const int32_t hashLength = 32;
  TTLSHelloExtensions extensions;
  auto* psk = static_cast<TTLSPreSharedKeyExtension*>(extensions.FindOrCreate<TTLSPreSharedKeyExtension>());
  TScNewSessionTicket junk;
  // Has the right length but a key name that no key carries. Placed first, it makes the server go
  // on to the second identity.
  junk.Ticket = TBytes(192, 0x01);
  psk->AddIdentity(junk);
  TScNewSessionTicket good;
  good.Ticket = issued->Ticket;
  psk->AddIdentity(good);
  // As the extension reads them: each identity with its binder from the list below.
  psk->IdentityAt(0)->Data = TBytes(hashLength, 0);
  // A ClientHello body ending with a binders list of two binders.
  THandshakeMessage hello;
  hello.Init(htClientHello);
  hello.WriteBuf(TBytes(40, 0x77));
  // The length of the binders list in bytes: two entries of one length byte and 32 bytes of
  // binder, 2 * 33 = 66.
  hello.WriteInt16(2 * (hashLength + 1));
  for (int i = 0; i < 2; ++i) {
    hello.WriteInt8(hashLength);
    hello.WriteBuf(TBytes(hashLength, 0));
  }
  hello.Complete();
  // A binder covers the hello up to the binders list, so the last 2 + 66 = 68 bytes are left out.
  // That is why zeros can stand in the list itself.
  const int32_t covered = hello.WriteOffset() - 2 - 2 * (hashLength + 1);
  const TBytes binder =
      client13.ComputeBinder(hello.Data(), 0, covered, TBytes(32, 0x66), issued->Nonce);
  hello.Skip(hello.RestCount());  // the whole hello has been read
  psk->IdentityAt(1)->Data = binder;
  TScSSLSessionInfo ticketSession;
  EXPECT_EQ(server13.ResumeFromTicket(hello, extensions, ticketSession), 1);
  EXPECT_FALSE(server13.ScheduleSecret().empty());
  EXPECT_EQ(Hex(ticketSession.MasterSecret()), Hex(TBytes(32, 0x66)));

  // One flipped bit in the binder: the ticket still decrypts, but the client no longer proves that
  // it knows the secret. The schedule secret left by the success above must be cleared too.
  psk->IdentityAt(1)->Data[0] ^= 1;
  EXPECT_EQ(server13.ResumeFromTicket(hello, extensions, ticketSession), -1);
  EXPECT_TRUE(server13.ScheduleSecret().empty());
  EXPECT_TRUE(layer.Alerts.empty());
}

}  // namespace
}  // namespace kestro
