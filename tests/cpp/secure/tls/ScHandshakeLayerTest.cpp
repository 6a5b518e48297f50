// The handshake layer's own work, under a layer that only records the messages it is
// given: reassembly of messages over records, where a message may stand, ChangeCipherSpec,
// alerts and close_notify, the version switch, the peer certificate's key checks and
// KeyUpdate framing. Records go in plain through the record layer, and what the layer
// sends comes back out of the record layer's pipe.
#include "secure/tls/ScLayers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/CryptoTestUtils.h"
#include "secure/tls/ScRecordScript.h"
#include "secure/tls/ScTLS1HandshakeLayer.h"
#include "secure/tls/ScTlsFixtures.h"
#include "secure/tls/ScTlsTestUtils.h"

namespace kestro {
namespace {

using sctest::Message;
using sctest::Record;
using testutil::Hex;

// One message as ProcessMessage got it. stateBefore keeps the layer's State at that moment, which
// shows that State moves on only after the message has been processed.
struct TSeen {
  TScHandshakeType type;
  TBytes body;
  TScHandshakeType stateBefore;
};

// Replaces the handshake logic with records of the calls, so reassembly, ordering checks and State
// are the base class's own work. StartHandshake does nothing, so the pipe holds only what a test
// has provoked.
class TRecordingLayer : public THandshakeLayer {
 public:
  using THandshakeLayer::THandshakeLayer;
  void StartHandshake() override {}
  void Renegotiate() override { ++Renegotiations; }

  std::vector<TSeen> Seen;
  std::vector<TScHandshakeType> Continued;
  int Renegotiations = 0;

 protected:
  void ProcessMessage(THandshakeMessage& message) override {
    // Reads the rest of the body, so the message counts as fully consumed. The braced list is
    // evaluated from left to right, and State is still that of the previous message.
    Seen.push_back({message.MessageType(), message.ReadBytes(message.RestCount()), State});
  }
  void ContinueHandshake(TScHandshakeType type) override { Continued.push_back(type); }
};

class HandshakeLayer : public ::testing::Test {
 protected:
  // The tests change options_ after this and before Make, because constructing the layer already
  // reads the protocols, the ticket lifetime and the session to resume.
  void SetUp() override {
    options_.Protocols = ProtocolBit(spTls12) | ProtocolBit(spTls13);
    options_.ClientHelloExtensions = &client_;
    options_.ServerHelloExtensions = &server_;
  }
  // Each call builds a new record layer and destroys the one before, together with its handshake
  // layer. A reference from an earlier Make is dangling afterwards and must not be used again.
  TRecordingLayer& Make(TScSSLConnectionEnd end = ceClient) {
    options_.ConnectionEnd = end;
    record_ = std::make_unique<TRecordLayer>(&options_, &CreateHandshakeLayer<TRecordingLayer>);
    script_.Attach(record_.get());
    // The cast holds because the record layer was given the factory for TRecordingLayer just
    // above.
    return static_cast<TRecordingLayer&>(*record_->HandshakeLayer());
  }
  TScSSLStatus Feed(const TBytes& bytes) { return script_.Feed(bytes); }
  // Takes what has been sent since the last call. A second call with nothing sent between gives no
  // bytes, which is how the tests show that no further alert went out.
  TBytes Sent() { return script_.Sent(); }
  void ExpectAlert(const TBytes& bytes, TScAlertDescription alert, TScErrorCode code) {
    script_.ExpectAlert(bytes, alert, code);
  }

  // Must stay above record_: members are destroyed in reverse order, and the record layer holds a
  // pointer to these options for its whole life.
  TScSecurityOptions options_;
  TTLSHelloExtensions client_;
  TTLSHelloExtensions server_;
  std::unique_ptr<TRecordLayer> record_;
  sctest::TRecordScript script_;
};

TEST_F(HandshakeLayer, MessagesAreReassembledAcrossRecordsAndProcessedOnce) {
  TRecordingLayer& layer = Make();
  // A certificate message of 600 bytes over three records.
  TBytes body(600);
  // The counting pattern makes a lost, repeated or swapped fragment visible in the comparison of
  // the body.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i);
  const TBytes whole = Message(11, body);
  // Three bytes end inside the four-byte header, so at this point the layer cannot even know the
  // length of the message.
  Feed(Record(22, TBytes(whole.begin(), whole.begin() + 3)));
  Feed(Record(22, TBytes(whole.begin() + 3, whole.begin() + 300)));
  EXPECT_TRUE(layer.Seen.empty());
  // Counts all buffered bytes, the header included: 3 + 297.
  EXPECT_EQ(layer.FragmentCount, 300);
  Feed(Record(22, TBytes(whole.begin() + 300, whole.end())));
  ASSERT_EQ(layer.Seen.size(), 1u);
  EXPECT_EQ(layer.Seen[0].type, htCertificate);
  EXPECT_EQ(layer.Seen[0].body, body);
  EXPECT_EQ(layer.State, htCertificate);
  EXPECT_EQ(layer.FragmentCount, 0);
  // The transcript takes in the header as well, 4 + 600 bytes, and takes the message once although
  // it came in three records.
  EXPECT_EQ(layer.ProtocolService->TranscriptLength(), 604);

  // Two whole messages and half of a third: two now, the third with the next record.
  TBytes two = Message(12, {1, 2});
  const TBytes done = Message(14, {});
  const TBytes third = Message(15, TBytes(12, 7));
  two.insert(two.end(), done.begin(), done.end());
  // The record now holds 6 bytes of message 12, 4 of message 14 and the first 6 of message 15,
  // which are its header and two bytes of its body.
  two.insert(two.end(), third.begin(), third.begin() + 6);
  Feed(Record(22, two));
  ASSERT_EQ(layer.Seen.size(), 3u);
  // The second message already sees the state left by the first, so State is advanced per message
  // and not per record.
  EXPECT_EQ(layer.Seen[1].stateBefore, htCertificate);
  EXPECT_EQ(layer.Seen[2].type, htServerHelloDone);
  EXPECT_EQ(layer.FragmentCount, 6);
  Feed(Record(22, TBytes(third.begin() + 6, third.end())));
  ASSERT_EQ(layer.Seen.size(), 4u);
  EXPECT_EQ(layer.Seen[3].body, TBytes(12, 7));
  // ContinueHandshake runs once for each completed message, in order, also when one record brings
  // two of them.
  EXPECT_EQ(layer.Continued, (std::vector<TScHandshakeType>{htCertificate, htServerKeyExchange, htServerHelloDone,
                                                             htCertificateVerify}));
  EXPECT_EQ(layer.FragmentCount, 0);
}

TEST_F(HandshakeLayer, MessagesThatMustLeadTheirRecord) {
  // All records but the last must go in without an exception; the last is the one that is refused
  // or accepted. The member last is read only for accepted cases.
  struct Case {
    const char* name;
    std::vector<TBytes> records;
    bool refused;
    TScHandshakeType last = htNothing;
  };
  const TBytes finished = Message(20, TBytes(12, 1));
  const TBytes serverHello = Message(2, TBytes(40, 2));
  TBytes certAndHello = Message(11, {0, 0, 0});
  certAndHello.insert(certAndHello.end(), serverHello.begin(), serverHello.end());
  TBytes certAndFinished = Message(11, {0, 0, 0});
  certAndFinished.insert(certAndFinished.end(), finished.begin(), finished.end());
  // ServerHello and KeyUpdate must begin their record, since a change of keys hangs on them.
  // Finished is treated more loosely: it may follow another message in the same record, but no
  // part of it may come from an earlier record.
  const std::vector<Case> cases = {
      {"ServerHello after another message", {certAndHello}, true},
      {"ServerHello from an earlier record", {TBytes(serverHello.begin(), serverHello.begin() + 10),
                                              TBytes(serverHello.begin() + 10, serverHello.end())},
       true},
      {"KeyUpdate after another message", {[] {
         TBytes b = Message(4, {0, 0, 0, 0});
         TBytes k = Message(24, {0});
         b.insert(b.end(), k.begin(), k.end());
         return b;
       }()},
       true},
      {"Finished from an earlier record",
       {TBytes(finished.begin(), finished.begin() + 4), TBytes(finished.begin() + 4, finished.end())},
       true},
      {"Finished after another message of its record", {certAndFinished}, false, htFinished},
      {"ServerHello alone", {serverHello}, false, htServerHello},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh layer for each case, so fragments and State of a refused case cannot reach the next
    // one.
    TRecordingLayer& layer = Make();
    for (size_t i = 0; i + 1 < c.records.size(); ++i) Feed(Record(22, c.records[i]));
    if (c.refused) {
      ExpectAlert(Record(22, c.records.back()), adUnexpectedMessage, seUnexpectedPacketType);
    } else {
      Feed(Record(22, c.records.back()));
      ASSERT_FALSE(layer.Seen.empty());
      EXPECT_EQ(layer.Seen.back().type, c.last);
    }
  }
}

TEST_F(HandshakeLayer, MalformedRecordsGiveDecodeError) {
  struct Case {
    const char* name;
    TBytes record;
  };
  // The last row sends only a header. Its length 0x040001 is 262145, one above the limit, and it
  // is refused at once, without waiting for a body.
  const std::vector<Case> cases = {
      {"empty handshake record", Record(22, {})},
      {"ChangeCipherSpec of two bytes", Record(20, {1, 1})},
      {"ChangeCipherSpec of value 2", Record(20, {2})},
      {"alert of three bytes", Record(21, {1, 0, 0})},
      {"alert of one byte", Record(21, {2})},
      {"message longer than 262144 bytes", Record(22, {11, 0x04, 0x00, 0x01})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    ExpectAlert(c.record, adDecodeError, seInvalidMessage);
  }
}

TEST_F(HandshakeLayer, ChangeCipherSpecUnderTls13IsIgnoredOnlyAroundTheHellos) {
  TRecordingLayer& layer = Make();
  layer.SwitchProtocol(spTls13);
  // The state is set by hand in place of running a handshake up to this point.
  layer.State = htServerHello;
  // Ignored means that the record is consumed, the state stays, no alert is sent and the status
  // asks for more data.
  EXPECT_EQ(Feed(Record(20, {1})), ssMessageIncomplete);
  EXPECT_EQ(layer.State, htServerHello);
  EXPECT_EQ(Sent(), TBytes());
  layer.State = htEncryptedExtensions;
  // The same record is fatal once the state has moved on to EncryptedExtensions.
  ExpectAlert(Record(20, {1}), adUnexpectedMessage, seUnexpectedPacketType);
}

TEST_F(HandshakeLayer, ChangeCipherSpecOfOlderVersionsNeedsItsState) {
  struct Case {
    TScSSLConnectionEnd end;
    bool resumed;
    bool certificate;
    TScHandshakeType accepted;
    TScHandshakeType refused;
  };
  // In a full handshake a client takes ChangeCipherSpec after ServerHelloDone or NewSessionTicket,
  // in a resumed one straight after ServerHello. A server takes it after ClientHello when resuming
  // and after ClientKeyExchange otherwise. The second state of each row is one where the same
  // record is refused.
  const std::vector<Case> cases = {
      {ceClient, false, false, htServerHelloDone, htServerHello},
      {ceClient, false, false, htNewSessionTicket, htCertificate},
      {ceClient, true, false, htServerHello, htServerHelloDone},
      {ceServer, true, false, htClientHello, htClientKeyExchange},
      {ceServer, false, false, htClientKeyExchange, htCertificateVerify},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.accepted));
    TRecordingLayer& layer = Make(c.end);
    layer.SwitchProtocol(spTls12);
    layer.SessionInfo->CipherAlgorithm = caECDHE_RSA_AES_128_GCM_SHA256;
    // An accepted ChangeCipherSpec leads to a cipher suite being built, and its keys come from the
    // master secret, so the suite and the secret must be in place before the record is fed.
    layer.ProtocolService->SetMasterSecret(TBytes(48, 5));
    layer.Resumed = c.resumed;
    layer.State = c.refused;
    ExpectAlert(Record(20, {1}), adUnexpectedMessage, seUnexpectedPacketType);
    layer.State = c.accepted;
    EXPECT_EQ(Feed(Record(20, {1})), ssMessageIncomplete);
    EXPECT_EQ(layer.State, htChangeCipherSpec);
    ASSERT_NE(layer.PendingCipherSuite, nullptr);
    EXPECT_EQ(layer.PendingCipherSuite->Decryptor, nullptr) << "the read half went to the record layer";
    // The write half stays pending: receiving the peer's ChangeCipherSpec changes the keys for
    // reading only.
    EXPECT_NE(layer.PendingCipherSuite->Encryptor, nullptr);
  }
}

TEST_F(HandshakeLayer, FatalAlertsRaiseWithTheirCodeAndSendNothing) {
  Make();
  // Handlers are tried in order, so the exception that stands for an alert of our own is picked
  // out before the general one.
  try {
    Feed(Record(21, {2, 40}));
    ADD_FAILURE() << "no exception";
  } catch (const EScAlertError&) {
    ADD_FAILURE() << "a received alert is not answered";
  } catch (const EScError& e) {
    EXPECT_EQ(e.ErrorCode(), seFailureAlert);
    // The number of the received alert, 40 for handshake_failure, is kept at the end of the
    // message text.
    EXPECT_TRUE(e.Message().ends_with("[40]")) << e.Message();
  }
  EXPECT_EQ(Sent(), TBytes());
  // A warning other than close_notify is ignored.
  EXPECT_EQ(Feed(Record(21, {1, 90})), ssOK);
  EXPECT_EQ(Sent(), TBytes());
}

TEST_F(HandshakeLayer, CloseNotifyGoesOutOnce) {
  // Received first: answered, and nothing more later.
  TRecordingLayer& layer = Make();
  EXPECT_EQ(Feed(Record(21, {1, 0})), ssShuttedDown);
  EXPECT_EQ(layer.State, htShuttedDown) << "received, then answered";
  // The whole record: content type 0x15, version 0x0303, length 2, then level warning and
  // description close_notify.
  EXPECT_EQ(Hex(Sent()), "1503030002" "0100");
  // Must do nothing, because the answer to the peer's alert has already been the one close_notify
  // of this connection.
  layer.SendCloseNotify();
  EXPECT_EQ(Sent(), TBytes());

  // Sent first: the peer's reply ends the shutdown without another alert.
  TRecordingLayer& other = Make();
  other.SendCloseNotify();
  other.SendCloseNotify();
  EXPECT_EQ(Hex(Sent()), "1503030002" "0100");
  // Our alert is out but the peer's is still missing, so this state is distinct from
  // htShuttedDown, which is reached only with the reply.
  EXPECT_EQ(other.State, htShuttdownSent);
  EXPECT_EQ(Feed(Record(21, {1, 0})), ssShuttedDown);
  EXPECT_EQ(other.State, htShuttedDown);
  EXPECT_EQ(Sent(), TBytes());
}

TEST_F(HandshakeLayer, AlertLevels) {
  TRecordingLayer& layer = Make();
  // The level follows from the description alone, 1 for a warning and 2 for fatal. RaiseAlert
  // throws in both cases, so a warning level does not mean that the call returns.
  const std::vector<std::pair<TScAlertDescription, uint8_t>> cases = {
      {adBadCertificate, 1},       {adCertificateExpired, 1}, {adUserCanceled, 1}, {adNoRenegotiation, 1},
      {adHandshakeFailure, 2},     {adDecodeError, 2},        {adIllegalParameter, 2},
  };
  for (const auto& [alert, level] : cases) {
    sctest::ExpectScErrorCode([&] { layer.RaiseAlert(alert, seInvalidMessage); }, seInvalidMessage);
    EXPECT_EQ(Hex(Sent()), Hex(Record(21, {level, AlertDescriptionCodes[alert]})));
  }
}

TEST_F(HandshakeLayer, ConstructionStartsAtTheLowestProtocolAndCapsTheTicketLifetime) {
  // Above the cap of 604800 seconds, which is 7 days. The capped value is written back into the
  // caller's options and is not just used inside the layer.
  options_.SessionTicketLifetime = 1000000;
  options_.Protocols = ProtocolBit(spTls1) | ProtocolBit(spTls12);
  TScSSLSessionInfo resumable;
  resumable.SetValid(true);
  resumable.CipherAlgorithm = caRSA_AES_128_CBC_SHA;
  resumable.SessionID = TBytes(32, 9);
  options_.SessionInfo = &resumable;
  TRecordingLayer& layer = Make();
  EXPECT_EQ(options_.SessionTicketLifetime, 604800);
  // The layer begins at the lowest enabled version and not the highest; with TLS 1.0 and 1.2
  // enabled that is TLS 1.0.
  EXPECT_EQ(layer.GetProtocol(), spTls1);
  EXPECT_EQ(layer.SessionInfo->SessionID, TBytes(32, 9));
  EXPECT_TRUE(layer.Handshaking);
  EXPECT_EQ(layer.State, htNothing);
  // resumable is a local and dies before the fixture does, so the options must not keep pointing
  // at it during the teardown.
  options_.SessionInfo = nullptr;
}

TEST_F(HandshakeLayer, VersionSwitches) {
  TRecordingLayer& layer = Make();
  EXPECT_EQ(layer.GetProtocol(), spTls12);
  const TBytes bytes = {1, 2, 3};
  // Transcript and master secret are set before the switch, because the switch replaces the
  // protocol service and both have to survive that.
  layer.ProtocolService->AppendToTranscript(bytes, 0, 3);
  layer.ProtocolService->SetMasterSecret(TBytes(48, 1));
  layer.SwitchProtocol(spTls13);
  EXPECT_EQ(layer.GetProtocol(), spTls13);
  EXPECT_EQ(layer.SessionInfo->Protocol, spTls13);
  EXPECT_EQ(layer.ProtocolService->TranscriptLength(), 3) << "the new service takes over the transcript";
  EXPECT_EQ(layer.ProtocolService->MasterSecret(), TBytes(48, 1));

  // TLS 1.1 is not among the enabled protocols. The refusal sends alert 70, protocol_version, as
  // fatal.
  sctest::ExpectScErrorCode([&] { layer.SwitchProtocol(spTls11); }, seNotAgreeOnProtocol);
  EXPECT_EQ(Hex(Sent()), Hex(Record(21, {2, 70})));
  // Once the version is fixed, a switch to the current one is still accepted, while any other is
  // refused even though the options enable it.
  layer.ProtocolFixed = true;
  layer.SwitchProtocol(spTls13);
  sctest::ExpectScErrorCode([&] { layer.SwitchProtocol(spTls12); }, seNotAgreeOnProtocol);
  // The refused switch has left the current version in place.
  EXPECT_EQ(layer.GetProtocol(), spTls13);
}

TEST_F(HandshakeLayer, KeyUpdateBodies) {
  struct Case {
    TBytes body;
    TScAlertDescription alert;
  };
  // A KeyUpdate body is exactly one byte with the value 0 or 1. A wrong length is a decode error;
  // the right length with the value 2 is an illegal parameter. The exception carries the same code
  // in both cases, so only the alert tells them apart.
  for (const Case& c : std::vector<Case>{{{}, adDecodeError}, {{0, 0}, adDecodeError}, {{2}, adIllegalParameter}}) {
    TRecordingLayer& layer = Make();
    TBytes m = Message(24, c.body);
    THandshakeMessage message(m, 0);
    sctest::ExpectScErrorCode([&] { layer.ProcessKeyUpdate(message); }, seInvalidMessage);
    EXPECT_EQ(Hex(Sent()), Hex(Record(21, {2, AlertDescriptionCodes[c.alert]})));
  }
}

// The peer's leaf: its key is checked before the chain (verification is off here).
TEST_F(HandshakeLayer, PeerCertificateKeys) {
  // adCloseNotify serves as the marker for acceptance here, since a refused key is answered with
  // some other alert.
  struct Case {
    const char* name;
    int32_t minimum;            // MinPublicKeyLength
    TScAlertDescription alert;  // adCloseNotify: accepted
    TScErrorCode code;
  };
  const int32_t byDefault = TScSecurityOptions::DefaultMinPublicKeyLength;
  const std::vector<Case> cases = {
      {"leaf-dsa", byDefault, adHandshakeFailure, seInvalidPublicKeyAlgorithm},
      {"leaf-rsa1023", byDefault, adInsufficientSecurity, seErrorPublicKeyLength},
      {"leaf-rsa1024", byDefault, adInsufficientSecurity, seErrorPublicKeyLength},
      {"leaf-rsa", byDefault, adCloseNotify, seSuccess},
      {"leaf-ec", byDefault, adCloseNotify, seSuccess},
      // Lowered by the caller; never below 1024 bits.
      {"leaf-rsa1024", 1024, adCloseNotify, seSuccess},
      {"leaf-rsa1023", 512, adInsufficientSecurity, seErrorPublicKeyLength},
  };
  // Keeps the chain out of the test, so an alert can come only from the checks of the key.
  options_.TrustServerCertificate = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.minimum));
    options_.MinPublicKeyLength = c.minimum;
    TRecordingLayer& layer = Make();
    layer.SwitchProtocol(spTls12);
    std::unique_ptr<TScCertificate> certificate = sctest::LoadTlsCertificate(c.name);
    std::vector<TScCertificate*> list = {certificate.get()};
    THandshakeMessage out;
    out.Init(htCertificate);
    // The layer's own service writes the list and reads it back, so the format fits the version.
    // Complete has to follow before the bytes are taken as a received message from offset 0.
    layer.ProtocolService->WriteCertificateList(out, &list);
    out.Complete();
    THandshakeMessage in(out.Data(), 0);
    if (c.alert == adCloseNotify) {
      layer.ProcessCertificate(in);
      ASSERT_NE(layer.RemoteCertificate, nullptr);
      EXPECT_EQ(layer.RemoteCertificate->GetRawData(), certificate->GetRawData());
      // The session holds a plain pointer to the certificate that RemoteCertificate owns, so it is
      // valid only as long as the layer keeps that certificate.
      EXPECT_EQ(layer.SessionInfo->PeerCertificate, layer.RemoteCertificate.get());
    } else {
      sctest::ExpectScErrorCode([&] { layer.ProcessCertificate(in); }, c.code);
      // The level is derived from the description by the layer's own mapping, so the rows need not
      // state it.
      EXPECT_EQ(Hex(Sent()), Hex(Record(21, {AlertLevelCodes[THandshakeLayer::AlertLevelOf(c.alert)],
                                              AlertDescriptionCodes[c.alert]})));
    }
  }
}

TEST_F(HandshakeLayer, AnEmptyCertificateList) {
  // A client must get one.
  TRecordingLayer& client = Make(ceClient);
  client.SwitchProtocol(spTls12);
  // A certificate message whose list has the total length zero, the TLS 1.2 form of sending no
  // certificate.
  TBytes empty = Message(11, {0, 0, 0});
  THandshakeMessage forClient(empty, 0);
  sctest::ExpectScErrorCode([&] { client.ProcessCertificate(forClient); }, sePeerCertificateNotReceived);
  // The client answers with a fatal alert 50, decode_error, although the exception says that the
  // certificate was not received.
  EXPECT_EQ(Hex(Sent()), Hex(Record(21, {2, 50})));
  // A server without a validation callback goes on without one.
  TRecordingLayer& server = Make(ceServer);
  server.SwitchProtocol(spTls12);
  THandshakeMessage forServer(empty, 0);
  // Returns normally: for a server a missing client certificate is no error in itself, and
  // RemoteCertificate stays null.
  server.ProcessCertificate(forServer);
  EXPECT_EQ(server.RemoteCertificate, nullptr);
  EXPECT_EQ(Sent(), TBytes());
}

}  // namespace
}  // namespace kestro
