// The TLS wire tables, the version, compression and content conversions, the suite
// collection, session records, asynchronous results and the RFC 7919 groups.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>

#include "common/ExpectError.h"
#include "platform/Bytes.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/tls/ScTlsTestUtils.h"
#include "secure/tls/ScCipherSuites.h"
#include "secure/tls/ScSSLTypes.h"

namespace kestro {
namespace {

TEST(TlsWireTables, Codes) {
  EXPECT_EQ(ContentTypeCodes, (std::array<uint8_t, 6>{20, 21, 22, 23, 24, 0}));
  // The table is indexed by enumerator and holds the wire code, so its entries have to stay in the
  // order of the enumeration. An enumerator inserted without its table entry would shift the codes
  // behind it.
  EXPECT_EQ(HandshakeTypeCodes[htHelloRequest], 0);
  EXPECT_EQ(HandshakeTypeCodes[htNewSessionTicket], 4);
  EXPECT_EQ(HandshakeTypeCodes[htEncryptedExtensions], 8);
  EXPECT_EQ(HandshakeTypeCodes[htFinished], 20);
  EXPECT_EQ(HandshakeTypeCodes[htKeyUpdate], 24);
  EXPECT_EQ(HandshakeTypeCodes[htMessageHash], 254);
  EXPECT_EQ(HandshakeTypeCodes[htShuttdownSent], 201);
  EXPECT_EQ(HandshakeTypeCodes[htChangeCipherSpec], 204);
  EXPECT_EQ(HandshakeTypeCodes[htNothing], 255);
  EXPECT_EQ(AlertLevelCodes, (std::array<uint8_t, 2>{1, 2}));
  EXPECT_EQ(AlertDescriptionCodes[adCloseNotify], 0);
  EXPECT_EQ(AlertDescriptionCodes[adDecryptionFailed], 21);
  EXPECT_EQ(AlertDescriptionCodes[adInappropriateFallback], 86);
  EXPECT_EQ(AlertDescriptionCodes[adUserCanceled], 90);
  EXPECT_EQ(AlertDescriptionCodes[adNoRenegotiation], 100);
  EXPECT_EQ(AlertDescriptionCodes[adMissingExtension], 109);
  EXPECT_EQ(AlertDescriptionCodes[adCertificateRequired], 116);
  EXPECT_EQ(AlertDescriptionCodes[adNoApplicationProtocol], 120);
  EXPECT_EQ(KeyUpdateRequestCodes[kurUpdateRequested], 1);

  const std::string downgrade = "DOWNGRD";
  // The two sentinels share seven ASCII letters and differ only in the last byte, which is 0 for
  // TLS 1.1 and 1 for TLS 1.2. That is why the text and the eighth byte are checked separately.
  EXPECT_EQ(std::string(DowngradeTls11Sentinel.begin(), DowngradeTls11Sentinel.begin() + 7), downgrade);
  EXPECT_EQ(DowngradeTls11Sentinel[7], 0);
  EXPECT_EQ(std::string(DowngradeTls12Sentinel.begin(), DowngradeTls12Sentinel.begin() + 7), downgrade);
  EXPECT_EQ(DowngradeTls12Sentinel[7], 1);

  // The fixed random value of a HelloRetryRequest is the SHA-256 hash of that name. Computing it
  // with Python checks the table against an independent source, so the test needs python3 at this
  // path.
  const std::string digest =
      sctest::RunOk("/usr/bin/python3 -c 'import hashlib; print(hashlib.sha256(b\"HelloRetryRequest\").hexdigest())'");
  // The newline is added because Python's print ends its output with one.
  EXPECT_EQ(sctest::Hex(TBytes(HelloRetryRequestRandom.begin(), HelloRetryRequestRandom.end())) + "\n", digest);
}

TEST(TScLayersHelper, FromWire) {
  // The counter is an int, since a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int code = 0; code < 256; ++code) {
    TScContentType content = TScLayersHelper::ContentTypeFromWire(static_cast<uint8_t>(code));
    if (code >= 20 && code <= 24) {
      // Using the result as an index into the code table has to lead back to the same code, which
      // ties the two directions of the conversion together.
      EXPECT_EQ(ContentTypeCodes[static_cast<size_t>(content)], code);
    } else {
      EXPECT_EQ(content, TScContentType::ctUnknown) << code;
    }
  }
  EXPECT_EQ(TScLayersHelper::ContentTypeFromWire(22), TScContentType::ctHandshake);

  // These are the codes accepted from the wire. The table also has codes for internal states,
  // which a peer must not be able to produce, so this list is kept apart from it.
  const int messages[] = {0, 1, 2, 4, 5, 8, 11, 12, 13, 14, 15, 16, 20, 24, 254};
  int found = 0;
  for (int code = 0; code < 256; ++code) {
    TScHandshakeType type = TScLayersHelper::HandshakeTypeFromWire(static_cast<uint8_t>(code));
    if (std::find(std::begin(messages), std::end(messages), code) != std::end(messages)) {
      EXPECT_EQ(HandshakeTypeCodes[type], code);
      // This relies on the order of the enumeration: a type taken from the wire may not come after
      // htMessageHash.
      EXPECT_LE(type, htMessageHash);
      ++found;
    } else {
      // The state values 201 to 204 are no messages either.
      EXPECT_EQ(type, htNothing) << code;
    }
  }
  // The count guards the list itself. A code entered twice, or one outside 0 to 255, would make it
  // smaller than the number of entries.
  EXPECT_EQ(found, 15);
  EXPECT_EQ(TScLayersHelper::HandshakeTypeFromWire(3), htNothing);
  EXPECT_EQ(TScLayersHelper::HandshakeTypeFromWire(1), htClientHello);
}

// A set is a bit mask with one bit for each protocol, so the order of the arguments and repeated
// ones make no difference. An empty list gives 0.
constexpr TScSSLProtocols Set(std::initializer_list<TScSSLProtocol> protocols) {
  TScSSLProtocols set = 0;
  for (TScSSLProtocol p : protocols) set |= ProtocolBit(p);
  return set;
}

TEST(TScSSLVersionHelper, FindAndGetProtocol) {
  struct {
    TScSSLProtocols set;
    TScSSLProtocol requested;
    bool found;
    // This column counts only where found is true; in the other rows it is a filler.
    TScSSLProtocol protocol;
  } const cases[] = {
      {Set({spTls11, spTls12}), spTls1, false, spSsl3},
      {Set({spSsl3, spTls12}), spTls11, true, spSsl3},
      {Set({spTls12}), spTls13, true, spTls12},
      {Set({spTls12, spTls13}), spTls13, true, spTls13},
      {Set({spTls1, spTls11, spTls12}), spTls12, true, spTls12},
      {Set({spTls1, spTls13}), spTls12, true, spTls1},
      {Set({spSsl3}), spSsl3, true, spSsl3},
      {0, spTls13, false, spSsl3},
  };
  for (const auto& c : cases) {
    TScSSLProtocol protocol = spSsl3;
    // FindProtocol reports failure through its return value. What it leaves in protocol is then
    // not checked, so callers should not rely on it.
    EXPECT_EQ(TScSSLVersionHelper::FindProtocol(c.set, c.requested, protocol), c.found);
    if (c.found) {
      EXPECT_EQ(protocol, c.protocol);
      EXPECT_EQ(TScSSLVersionHelper::GetProtocol(c.set, c.requested), c.protocol);
    } else {
      // GetProtocol runs the same choice but raises an error when there is no common version, so
      // its result needs no further check.
      ExpectError<EScError>([&] { TScSSLVersionHelper::GetProtocol(c.set, c.requested); },
                            "The client and server could not agree on the protocol version to use");
    }
  }
}

TEST(TScSSLVersionHelper, WireVersions) {
  struct {
    uint8_t major, minor;
    // Versions outside the known range go to the nearest end: 2.0 becomes SSL 3 and 4.0 becomes
    // TLS 1.2. 3.4 also gives TLS 1.2, because TLS 1.3 is not negotiated through this field but
    // through an extension.
    TScSSLProtocol protocol;
  } const from[] = {
      {3, 4, spTls12}, {3, 3, spTls12}, {3, 2, spTls11}, {3, 1, spTls1}, {3, 0, spSsl3}, {2, 0, spSsl3}, {4, 0, spTls12},
  };
  for (const auto& c : from) {
    // The version is held as the two wire bytes read in little-endian order, so the major number
    // is in the low byte: 3, 1 becomes 0x0103.
    const uint8_t bytes[2] = {c.major, c.minor};
    EXPECT_EQ(TScSSLVersionHelper::ProtocolFromWire(LoadLE16(bytes)), c.protocol) << int(c.major) << "," << int(c.minor);
  }
  struct {
    TScSSLProtocol protocol;
    // TLS 1.3 is sent as 3, 3, the same as TLS 1.2. The conversion is therefore not reversible:
    // spTls13 written and read back gives spTls12.
    uint8_t major, minor;
  } const to[] = {{spSsl3, 3, 0}, {spTls1, 3, 1}, {spTls11, 3, 2}, {spTls12, 3, 3}, {spTls13, 3, 3}};
  for (const auto& c : to) {
    uint8_t bytes[2];
    StoreLE16(bytes, TScSSLVersionHelper::ProtocolToWire(c.protocol));
    EXPECT_EQ(bytes[0], c.major);
    EXPECT_EQ(bytes[1], c.minor);
  }
  // An empty set gives spSsl3 for both ends, the same as a set that holds just spSsl3. A caller
  // that needs to tell them apart has to test the set for 0.
  EXPECT_EQ(TScSSLVersionHelper::GetMinProtocol(0), spSsl3);
  EXPECT_EQ(TScSSLVersionHelper::GetMaxProtocol(0), spSsl3);
  EXPECT_EQ(TScSSLVersionHelper::GetMinProtocol(Set({spTls11, spTls13})), spTls11);
  EXPECT_EQ(TScSSLVersionHelper::GetMaxProtocol(Set({spTls11, spTls13})), spTls13);
}

TEST(TScCompressionHelper, WireMethods) {
  EXPECT_EQ(TScCompressionHelper::FromWire(0), csNone);
  EXPECT_EQ(TScCompressionHelper::FromWire(1), csRequired);
  for (uint8_t method : {2, 64, 255}) {
    SCOPED_TRACE(int(method));
    sctest::ExpectScErrorCode([&] { TScCompressionHelper::FromWire(method); }, seInvalidCompressionAlgorithm);
  }
  // The list starts with other contents to show that ToWireList replaces what is there and does
  // not append.
  TBytes methods{9, 9, 9};
  TScCompressionHelper::ToWireList(csNone, methods);
  EXPECT_EQ(methods, TBytes{0});
  TScCompressionHelper::ToWireList(csAllowed, methods);
  EXPECT_EQ(methods, (TBytes{0, 1}));
  // A required compression is offered with the same two methods as an allowed one, since method 0
  // stays in the list. The difference cannot be seen on the wire.
  TScCompressionHelper::ToWireList(csRequired, methods);
  EXPECT_EQ(methods, (TBytes{0, 1}));
}

TEST(TScSSLCipherSuites, DefaultLists) {
  for (bool strong : {false, true}) {
    TScSSLCipherSuites suites(nullptr);
    int changes = 0;
    // The counter comes back through the context pointer, so the lambda captures nothing and can
    // be passed as a plain function.
    suites.OnChanged = TNotifyEvent([](void* count, TObject*) { ++*static_cast<int*>(count); }, &changes);
    SetDefaultCipherSuites(suites, strong);
    EXPECT_EQ(changes, 1);  // one change for the whole list
    ASSERT_EQ(suites.Count(), strong ? 11 : 29);
    EXPECT_TRUE(IsDefaultCipherSuites(suites, strong));
    // Testing against the other setting as well shows that the comparison tells the two lists
    // apart and does not just accept a list that was filled by default.
    EXPECT_FALSE(IsDefaultCipherSuites(suites, !strong));
    std::vector<TScSSLCipherAlgorithm> list;
    suites.GetCipherSuites(list);
    // The order of the list matters, so both ends are fixed here by name; IsDefaultCipherSuites is
    // what notices a change in between.
    EXPECT_EQ(list.front(), caAES_256_GCM_SHA384);
    EXPECT_EQ(list.back(), strong ? caDHE_RSA_AES_128_GCM_SHA256 : caRSA_AES_128_CBC_SHA256);
    for (TScSSLCipherAlgorithm suite : list) {
      const std::string name = TCipherSuites::GetCipherSuiteName(suite);
      EXPECT_EQ(name.find("RC4"), std::string::npos);
      // No DES of any size (3DES falls to Sweet32), RC4 or export suite.
      EXPECT_EQ(name.find("DES"), std::string::npos) << name;
      EXPECT_EQ(name.find("EXPORT"), std::string::npos) << name;
      EXPECT_FALSE(name.starts_with("ANON"));
      // A suite must not occur twice, as the list would then still have the expected count with
      // another suite missing.
      EXPECT_EQ(std::count(list.begin(), list.end(), suite), 1) << name;
      // The strong list is AEAD with forward secrecy.
      if (strong) {
        EXPECT_EQ(TCipherSuites::GetCipherSuiteDesc(suite).CipherMode, cmGCM) << name;
        // The prefix RSA_ stands for RSA key exchange, which has no forward secrecy. Testing the
        // start of the name keeps ECDHE_RSA_ and DHE_RSA_, where RSA only signs, from matching.
        EXPECT_FALSE(name.starts_with("RSA_")) << name;
      }
    }
  }

  TScSSLCipherSuites suites(nullptr);
  EXPECT_FALSE(IsDefaultCipherSuites(suites, true));
  SetDefaultCipherSuites(suites, false);
  // The same suites in a different order are no longer the default. The item moved from 5 to 6, so
  // it has to be fetched from 6 to be moved back.
  suites.Items(5)->SetIndex(6);  // reordered
  EXPECT_FALSE(IsDefaultCipherSuites(suites, false));
  suites.Items(6)->SetIndex(5);
  EXPECT_TRUE(IsDefaultCipherSuites(suites, false));
  // Index 28 is the last of the 29 suites. That is why Add, which appends, restores the default
  // list completely two steps further on.
  suites.Delete(28);  // removed
  EXPECT_FALSE(IsDefaultCipherSuites(suites, false));
  suites.Add(caRSA_AES_128_CBC_SHA256);
  EXPECT_TRUE(IsDefaultCipherSuites(suites, false));
  // The count stays at 29 here, so the comparison has to look at the algorithms and not just at
  // the size.
  suites.Items(0)->SetCipherAlgorithm(caAES_128_GCM_SHA256);  // changed
  EXPECT_FALSE(IsDefaultCipherSuites(suites, false));
}

TEST(TScSSLCipherSuites, ItemText) {
  TScSSLCipherSuites suites(nullptr);
  TScSSLCipherSuiteItem* item = suites.Add(caECDHE_RSA_RC4_128_SHA);
  // The text contains CBC although the enumerator does not. It has to come from the table of names
  // and cannot be built from the enumerator's spelling.
  EXPECT_EQ(item->GetAsString(), "ECDHE_RSA_RC4_128_CBC_SHA");
  // The setter also takes the longer form with tls_ and _with_, and it takes it in lower case.
  item->SetAsString("tls_ecdhe_ecdsa_with_aes_256_gcm_sha384");
  EXPECT_EQ(item->CipherAlgorithm(), caECDHE_ECDSA_AES_256_GCM_SHA384);
  // An unknown name has to raise before the item is changed, so the suite set above is still there
  // afterwards.
  sctest::ExpectScErrorCode([&] { item->SetAsString("AES128-SHA"); }, seInvalidCipherAlgorithm);
  EXPECT_EQ(item->CipherAlgorithm(), caECDHE_ECDSA_AES_256_GCM_SHA384);

  TScSSLCipherSuites copy(nullptr);
  // This entry has to disappear: Assign replaces the contents, and if it appended, the count would
  // be 2.
  copy.Add(caNone);
  copy.Assign(&suites);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Items(0)->CipherAlgorithm(), caECDHE_ECDSA_AES_256_GCM_SHA384);
}

// A ticket class of its own, as the ticket-extension class of the handshake options is.
class TTestTicket : public TScNewSessionTicket {
  // The class carries type information of its own, so that a copy of a ticket list can be checked
  // for entries of the same class as in the source.
  KESTRO_CLASS(TTestTicket, TScNewSessionTicket)
 public:
  void Assign(const TPersistent* source) override {
    // The base class copies the common ticket fields, so this override has to deal only with the
    // field it adds.
    TScNewSessionTicket::Assign(source);
    // A plain ticket is also a valid source. The cast then gives null and Extension keeps its
    // value.
    if (const auto* t = dynamic_cast<const TTestTicket*>(source)) Extension = t->Extension;
  }
  int Extension = 0;
};

class TSessionInfoTest : public ::testing::Test {
 protected:
  // The fields are given values that can be told apart from empty ones, so a field that Assign
  // forgets shows up as a difference. The two tickets are of different classes to test a mixed
  // list.
  void SetUp() override {
    session.SetValid(true);
    session.CipherAlgorithm = caAES_128_GCM_SHA256;
    session.Compression = csRequired;
    session.Protocol = spTls13;
    session.DisableInsertEmptyFragment = true;
    session.SessionID = {1, 2, 3};
    session.SetMasterSecret(TBytes(48, 0xAB));
    session.ExtendedMasterSecret = true;
    session.Data = {7};
    session.Value = 42;
    // Nothing in the fixture deletes the tickets, so it relies on the list to take them over when
    // they are added.
    auto* ticket = new TTestTicket;
    ticket->CreateTime = GetUnixTime();
    ticket->LifeTime = 600;
    ticket->AgeAdd = 0xDEADBEEF;
    ticket->Nonce = {1};
    ticket->Ticket = {2, 2};
    ticket->Data = {3};
    ticket->Extension = 5;
    session.Tickets().Add(ticket);
    session.Tickets().Add(new TScNewSessionTicket);
  }

  TScSSLSessionInfo session;
};

TEST_F(TSessionInfoTest, SetValidFalseClearsTheSecrets) {
  // Invalidating a session removes what could be used to resume it, the master secret and the
  // tickets. The session ID and the cipher suite stay, so the record can still be identified.
  session.SetValid(false);
  EXPECT_FALSE(session.IsValid());
  EXPECT_TRUE(session.MasterSecret().empty());
  EXPECT_FALSE(session.ExtendedMasterSecret);
  EXPECT_EQ(session.Tickets().Count(), 0);
  EXPECT_EQ(session.SessionID, (TBytes{1, 2, 3}));
  EXPECT_EQ(session.CipherAlgorithm, caAES_128_GCM_SHA256);
  // The flag can be switched on again after the secrets were cleared, so IsValid alone does not
  // prove that there is a master secret.
  session.SetValid(true);
  EXPECT_TRUE(session.IsValid());
}

TEST_F(TSessionInfoTest, AssignCopiesEverything) {
  TScSSLSessionInfo copy;
  copy.Assign(&session);
  EXPECT_TRUE(copy.IsValid());
  EXPECT_EQ(copy.CipherAlgorithm, caAES_128_GCM_SHA256);
  EXPECT_EQ(copy.Compression, csRequired);
  EXPECT_EQ(copy.Protocol, spTls13);
  EXPECT_TRUE(copy.DisableInsertEmptyFragment);
  EXPECT_EQ(copy.SessionID, session.SessionID);
  EXPECT_EQ(copy.MasterSecret(), TBytes(48, 0xAB));
  // The secret must have storage of its own. If the two records shared it, clearing one would wipe
  // the other.
  EXPECT_NE(copy.MasterSecret().data(), session.MasterSecret().data());
  EXPECT_TRUE(copy.ExtendedMasterSecret);
  EXPECT_EQ(copy.Data, TBytes{7});
  EXPECT_EQ(copy.Value, 42u);
  ASSERT_EQ(copy.Tickets().Count(), 2);
  // The cast succeeds only if Assign made an entry of the source ticket's own class. A plain
  // ticket in its place would have lost Extension.
  auto* ticket = dynamic_cast<TTestTicket*>(copy.Tickets().Items(0));
  ASSERT_NE(ticket, nullptr);
  EXPECT_NE(ticket, session.Tickets().Items(0));
  EXPECT_EQ(ticket->LifeTime, 600u);
  EXPECT_EQ(ticket->AgeAdd, 0xDEADBEEFu);
  EXPECT_EQ(ticket->Ticket, (TBytes{2, 2}));
  EXPECT_EQ(ticket->Nonce, TBytes{1});
  EXPECT_EQ(ticket->Data, TBytes{3});
  EXPECT_EQ(ticket->Extension, 5);
  // The second ticket must stay a plain one, so the class is chosen for each entry and not once
  // for the list.
  EXPECT_EQ(copy.Tickets().Items(1)->ClassType(), TScNewSessionTicket::StaticClass());

  // The copy stands alone: clearing the source leaves it.
  session.SetValid(false);
  EXPECT_EQ(copy.MasterSecret(), TBytes(48, 0xAB));
  EXPECT_EQ(copy.Tickets().Count(), 2);

  // Assigning over a used record replaces its tickets.
  copy.Assign(&session);
  // The source was cleared above and has no tickets, while the copy still had two. Assign has to
  // remove them along with the secret.
  EXPECT_EQ(copy.Tickets().Count(), 0);
  EXPECT_TRUE(copy.MasterSecret().empty());
  // Assigning a record to itself must pass without an error, whereas a null source has to raise
  // one.
  copy.Assign(&copy);
  EXPECT_THROW(copy.Assign(nullptr), Exception);
}

struct TCallbackLog {
  int calls = 0;
  IScAsyncResult* result = nullptr;
  bool lockFree = false;
  // A null lock makes the callback skip the lock test, and lockFree then stays false.
  TCriticalSection* lock = nullptr;
};

void OnComplete(void* context, IScAsyncResult* result) {
  // The log travels as the context pointer given to AsyncCallback, so it has to live until the
  // operation has completed.
  auto* log = static_cast<TCallbackLog*>(context);
  ++log->calls;
  log->result = result;
  if (log->lock != nullptr) {
    // The lock is released around the call: another thread can take it.
    std::atomic<bool> taken{false};
    // The attempt has to come from a second thread. On this one it would prove nothing if the lock
    // lets its owner enter again.
    std::thread other([&] {
      if (log->lock->TryEnter()) {
        taken = true;
        // The helper has to give the lock back, since Complete takes it again after the callback.
        log->lock->Leave();
      }
    });
    // Joining first makes sure that the attempt is finished before its outcome is read and before
    // the captured locals go out of scope.
    other.join();
    log->lockFree = taken;
  }
}

TEST(TScAsyncResult, CompletesOnce) {
  TObject state;
  TCallbackLog log;
  TCriticalSection lock;
  log.lock = &lock;
  IntfPtr<TScAsyncResult> result(new TScAsyncResult(AsyncCallback(&OnComplete, &log), &state, &lock));
  EXPECT_FALSE(result->IsCompleted());
  EXPECT_EQ(result->AsyncState(), &state);
  // The handle is fetched before completion, so the same event must later change from unsignaled
  // to signaled. Waiting with 0 polls it without blocking.
  TEvent* early = result->AsyncWaitHandle();
  EXPECT_EQ(early->WaitFor(0), wrTimeout);

  // Complete is called with the lock held. It leaves the lock for the time of the callback and
  // enters it again before it returns, so the caller still has to leave it.
  lock.Enter();
  result->Complete(std::make_unique<EScError>(seSocketClosed));
  // Taken again after the callback: another thread cannot have it.
  bool takenElsewhere = true;
  // The thread is joined in the same statement, so the plain bool can be read afterwards without a
  // race.
  std::thread([&] {
    takenElsewhere = lock.TryEnter();
    if (takenElsewhere) lock.Leave();
  }).join();
  EXPECT_FALSE(takenElsewhere);
  lock.Leave();
  EXPECT_TRUE(log.lockFree);
  EXPECT_EQ(log.calls, 1);
  // The callback receives the interface pointer, so the object is converted to that type before
  // the two are compared.
  EXPECT_EQ(log.result, static_cast<IScAsyncResult*>(result.get()));
  EXPECT_TRUE(result->IsCompleted());
  EXPECT_EQ(early->WaitFor(0), wrSignaled);

  // A second completion is ignored: the callback does not run again, and the null passed here does
  // not replace the stored error, which is raised next.
  result->Complete(nullptr);
  EXPECT_EQ(log.calls, 1);
  ExpectError<EScError>([&] { result->RaisePendingException(); }, "Socket closed. Cannot receive data");
  // Raising hands the error over once, so this second call has to return normally.
  result->RaisePendingException();  // forgotten
}

TEST(TScAsyncResult, WaitHandleAfterCompletion) {
  // The callback, the state and the lock may all be null; Complete then just records the result.
  IntfPtr<TScAsyncResult> result(new TScAsyncResult(nullptr, nullptr, nullptr));
  result->Complete(nullptr);
  // The handle is first requested when the work is already done. It has to be signaled from the
  // start, because no later completion would wake a waiter.
  EXPECT_EQ(result->AsyncWaitHandle()->WaitFor(0), wrSignaled);
  result->RaisePendingException();
}

TEST(TScAsyncResultThreaded, WaiterWakesOnCompletion) {
  IntfPtr<TScAsyncResult> result(new TScAsyncResult(nullptr, nullptr, nullptr));
  // Fetching the handle before the thread starts makes sure that it is the completion that signals
  // it.
  TEvent* handle = result->AsyncWaitHandle();
  std::thread completer([&] { result->Complete(nullptr); });
  // The wait is limited to ten seconds, so a lost signal fails the test and does not hang it.
  // EXPECT lets the test go on to join, without which destroying the running thread object would
  // end the program.
  EXPECT_EQ(handle->WaitFor(10000), wrSignaled);
  completer.join();
  EXPECT_TRUE(result->IsCompleted());
}

// The primes as openssl gives them (RFC 7919), made at set-up.
TEST(FFDHE, PrimesAgreeWithOpenSsl) {
  // The sizes stand in the order of the group enumeration, because the loop index selects both the
  // size and the group.
  const int bits[] = {2048, 3072, 4096, 6144, 8192};
  for (int i = 0; i < ScFiniteFieldGroupTypeCount; ++i) {
    SCOPED_TRACE(bits[i]);
    // The reference values come from the openssl program, which has to be on the path and know the
    // ffdhe groups by name.
    const std::string out = sctest::RunOk("openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe" +
                                          std::to_string(bits[i]) + " | openssl asn1parse");
    // Two INTEGER lines: the prime and the generator.
    std::vector<std::string> integers;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      size_t at = line.find("INTEGER");
      if (at == std::string::npos) continue;
      // The colon is searched from the word INTEGER onwards, since asn1parse also prints one after
      // the offset at the start of the line. What follows it is the value in hex.
      size_t colon = line.find(':', at);
      integers.push_back(line.substr(colon + 1));
    }
    // ASSERT stops here if the output has another form, because the code below reads both entries
    // without checking again.
    ASSERT_EQ(integers.size(), 2u) << out;
    const TBigInteger& prime = GetFFDHEPrime(static_cast<TScFiniteFieldGroupType>(i));
    EXPECT_EQ(prime, TBigInteger::CreateFromHex(integers[0]));
    EXPECT_EQ(prime.BitCount(), bits[i]);
    EXPECT_EQ(GetFFDHEGenerator(), TBigInteger::CreateFromHex(integers[1]));
  }
  EXPECT_EQ(GetFFDHEGenerator(), TBigInteger::CreateFromInt64(2));
  // A group number outside the enumeration must end in an error that names it and not in a read
  // past the known primes.
  ExpectError<Exception>([] { GetFFDHEPrime(static_cast<TScFiniteFieldGroupType>(7)); },
                         "Internal error in FFDHE_PRIME.\r\nInvalid FFGType: 7");
}

}  // namespace
}  // namespace kestro
