/*
 * Runs the client side of the SSL 3.0 to TLS 1.3 handshake as a state machine over the record
 * layer. StartHandshake settles what is offered and sends the ClientHello; after that
 * ProcessMessage checks each server message against the current state and reads it, and
 * ContinueHandshake sends whatever that message calls for. The two extension lists in Options hold
 * what was offered and what was answered, and SessionInfo holds the session being made or resumed.
 * ProtocolFixed, Resumed, HelloRetryReceived and FinishedSent steer both halves, so the order in
 * which they are set matters.
 */
#include "secure/tls/ScClientHandshakeLayer.h"

#include <algorithm>
#include <cstring>

#include "platform/Numbers.h"
#include "platform/Secret.h"
#include "secure/foundation/ScECMath.h"
#include "secure/foundation/ScVantor.h"
#include "secure/pki/ScCertificateNames.h"
#include "secure/pki/ScVantorCertificate.h"
#include "platform/Units.h"
#include "secure/tls/ScCipherSuites.h"
#include "secure/tls/ScSecureSocket.h"
#include "secure/tls/ScTLS13HandshakeLayer.h"

namespace kestro {

namespace {

// Client connections of the secure sockets use this layer.
void InitializeScClientHandshakeLayer() { ClientHandshakeLayerClass() = &CreateHandshakeLayer<TClientHandshakeLayer>; }
void FinalizeScClientHandshakeLayer() { ClientHandshakeLayerClass() = nullptr; }

// SHA-256 of "HelloRetryRequest" (RFC 8446 section 4.1.3).
constexpr uint8_t kHelloRetryRandom[32] = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                           0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                           0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};
// The last eight bytes of a server random that admits a downgrade: "DOWNGRD" and 1 (to
// TLS 1.2) or 0 (to TLS 1.1 and below).
constexpr uint8_t kDowngrade[7] = {'D', 'O', 'W', 'N', 'G', 'R', 'D'};

// The default groups in the order offered; the finite-field ones only with TLS 1.3.
constexpr TScKExNamedGroupType kDefaultGroups[] = {kex_x25519,    kex_secp384r1, kex_secp256r1, kex_secp521r1,
                                                   kex_sect571r1, kex_sect571k1, kex_sect409r1, kex_sect409k1,
                                                   kex_sect283r1, kex_sect283k1, kex_secp256k1};

// Compares class identity, so an extension of a class derived from cls does not count as cls.
// CheckServerExtensions uses this to decide whether the server answers something that was really
// offered.
bool HasExactClass(const TTLSHelloExtensions& list, const TClass* cls) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Items(i)->ClassType() == cls) return true;
  }
  return false;
}

// The length in bytes of the minimal big-endian form.
int32_t ByteLength(const TBigInteger& value) { return (value.BitCount() + 7) / 8; }

}  // namespace

KESTRO_UNIT("ScClientHandshakeLayer", uoScClientHandshakeLayer, InitializeScClientHandshakeLayer,
            FinalizeScClientHandshakeLayer);

TClientHandshakeLayer::TClientHandshakeLayer(TRecordLayer* recordLayer, TScSecurityOptions* options)
    : THandshakeLayer(recordLayer, options) {}

TClientHandshakeLayer::~TClientHandshakeLayer() {
  try {
    ClearSecrets();
  } catch (...) {
    // Freeing does not fail; nothing can be reported from a destructor.
  }
}

// Also runs after each completed handshake, not just on destruction. The emptied values double as
// a guard: the pre-master secret methods raise when the prime or the curve key is empty, so a
// later handshake cannot reuse the parameters of an earlier one.
void TClientHandshakeLayer::ClearSecrets() {
  THandshakeLayer::ClearSecrets();
  DHPrime = TBigInteger();
  DHGenerator = TBigInteger();
  DHServerPublic = TBigInteger();
  ECKey.reset();
  ServerECPoint.reset();
}

// =====================================================================================
// ClientHello
// =====================================================================================

std::vector<TScSSLCipherAlgorithm> TClientHandshakeLayer::OfferableSuites() const {
  std::vector<TScSSLCipherAlgorithm> suites;
  for (TScSSLCipherAlgorithm suite : Options->CipherAlgorithms) {
    // One common protocol is enough to be offered. With TLS 1.0 and 1.2 enabled, a suite for TLS
    // 1.2 alone passes, and ProcessServerHello later checks the chosen suite against the protocol
    // actually negotiated. The order of Options->CipherAlgorithms is kept and becomes the order of
    // preference on the wire.
    if ((TCipherSuites::GetCipherSuiteDesc(suite).Protocols & Options->Protocols) != 0) suites.push_back(suite);
  }
  return suites;
}

// A session can be offered when it is valid, has a master secret and its protocol is still
// enabled. TLS 1.3 resumes by ticket alone; the earlier versions can use either a session ID or a
// ticket.
bool TClientHandshakeLayer::CanResume() const {
  const TScSSLSessionInfo& session = *SessionInfo;
  if (!session.IsValid() || session.MasterSecret().empty() || !HasProtocol(Options->Protocols, session.Protocol))
    return false;
  if (session.Protocol == spTls13) return session.Tickets().Count() > 0;
  return !session.SessionID.empty() || session.Tickets().Count() > 0;
}

// Brings the group, point format and key share extensions into line with the suites about to be
// offered. It runs only while the protocol is open, so a retry keeps the groups that PrepareRetry
// has set.
void TClientHandshakeLayer::PrepareGroupExtensions(const std::vector<TScSSLCipherAlgorithm>& suites) {
  TTLSHelloExtensions& list = *Options->ClientHelloExtensions;
  const bool needsGroups = std::any_of(suites.begin(), suites.end(), [](TScSSLCipherAlgorithm s) {
    const TScKeyExchangeKind kind = KeyExchangeOf(s);
    return kind == TScKeyExchangeKind::ECDHE || kind == TScKeyExchangeKind::Tls13;
  });
  // Elliptic-curve extensions left over from an earlier connection must go when no offered suite
  // can use them.
  if (!needsGroups) {
    list.RemoveClass(TTLSEllipticCurvePointFormatsExtension::StaticClass());
    list.RemoveClass(TTLSSupportedGroupsExtension::StaticClass());
    return;
  }
  list.FindOrCreate<TTLSEllipticCurvePointFormatsExtension>();
  auto* groups = list.FindOrCreate<TTLSSupportedGroupsExtension>();
  groups->Grease = RandomGrease();
  list.FindOrCreate<TTLSGreaseExtension>();
  const bool tls13 = HasProtocol(Options->Protocols, spTls13);
  auto* shares = list.Find<TTLSKeyShareExtension>();
  if (groups->Count() > 0) {
    // The application's groups. A share kept from an earlier connection gets new keys:
    // an ephemeral key is never used twice.
    if (shares != nullptr) {
      // The groups are copied out first because Clear empties the list they are read from. Adding
      // them back in the same order keeps the preference, and the saved GREASE value is restored
      // after the refill.
      std::vector<TScKExNamedGroupType> kept;
      for (int32_t i = 0; i < shares->Count(); ++i) kept.push_back(shares->GroupAt(i));
      const TScGreaseType grease = shares->Grease;
      shares->Clear();
      for (TScKExNamedGroupType group : kept) shares->Add(group);
      shares->Grease = grease;
    }
    return;
  }
  for (TScKExNamedGroupType group : kDefaultGroups) groups->Add(group);
  // The finite-field groups and the key share exist only for TLS 1.3; for earlier versions the
  // curve list is complete at this point.
  if (!tls13) return;
  for (int32_t i = 0; i < ScFiniteFieldGroupTypeCount; ++i) groups->AddFFDHE(i);
  shares = list.FindOrCreate<TTLSKeyShareExtension>();
  if (shares->Count() == 0) {
    // A single share keeps the hello small and saves making keys that may not be used. A server
    // that prefers another of the listed groups asks for it with a HelloRetryRequest.
    shares->Add(kex_x25519);
  } else {
    std::vector<TScKExNamedGroupType> kept;
    for (int32_t i = 0; i < shares->Count(); ++i) kept.push_back(shares->GroupAt(i));
    shares->Clear();
    for (TScKExNamedGroupType group : kept) shares->Add(group);
  }
  // Groups and shares carry the same GREASE value, since a share is expected to belong to a group
  // in the list.
  shares->Grease = groups->Grease;
}

// Offers the first stored ticket as a TLS 1.3 pre-shared key, or leaves the hello without one. An
// old extension is removed before any condition is tested, so a stale identity cannot stay behind.
// It must run after the other extensions have been created: pre_shared_key has to be the last one
// in a ClientHello (RFC 8446 section 4.2.11).
void TClientHandshakeLayer::PreparePreSharedKey() {
  TTLSHelloExtensions& list = *Options->ClientHelloExtensions;
  list.RemoveClass(TTLSPreSharedKeyExtension::StaticClass());
  psk_offered_ = false;
  if (!ProtocolFixed || HelloRetryReceived || !HasProtocol(Options->Protocols, spTls13) ||
      GetProtocol() != spTls13 || SessionInfo->Tickets().Count() == 0)
    return;
  const TScNewSessionTicket* ticket = SessionInfo->Tickets().Items(0);
  const int64_t age = static_cast<int64_t>(GetUnixTime()) - static_cast<int64_t>(ticket->CreateTime);
  // The lifetime is exclusive: a ticket for 7200 seconds is offered at an age of 7199 and no
  // longer at 7200. A negative age means that the clock was set back, and the ticket's age cannot
  // be told.
  if (age < 0 || age >= static_cast<int64_t>(ticket->LifeTime)) return;
  list.FindOrCreate<TTLSPskKeyExchangeModesExtension>();
  auto psk = std::make_unique<TTLSPreSharedKeyExtension>();
  psk->AddIdentity(*ticket);
  // The binder is tied to the hash of the suite under which the ticket was issued, which is also
  // the one suite offered when resuming.
  psk->BinderHashAlgorithm = TCipherSuites::GetCipherSuiteDesc(SessionInfo->CipherAlgorithm).HashAlgorithm;
  list.Add(std::move(psk));
  // Tells WriteClientHello that the finished message still needs its binders.
  psk_offered_ = true;
}

// Starts a first handshake, a resumption, a renegotiation or the second hello after a
// HelloRetryRequest. ProtocolFixed separates them: while it is false, suites and extensions are
// chosen afresh; once it is true, protocol, suite and compression come from SessionInfo. The
// extension list must be set by then, and the steps below build on each other, from resumption to
// versions to pre-shared key.
void TClientHandshakeLayer::StartHandshake() {
  if (Options->ClientHelloExtensions == nullptr) RaiseScError(seInvalidInputArgs);
  TTLSHelloExtensions& list = *Options->ClientHelloExtensions;
  FinishedSent = false;
  CertificateRequested = false;
  ExtendedMasterSecret = false;
  const bool retry = HelloRetryReceived;

  std::vector<TScSSLCipherAlgorithm> suites;
  if (!ProtocolFixed) {
    suites = OfferableSuites();
    if (suites.empty()) RaiseScError(seInvalidCipherAlgorithm);
    // A cookie belongs only in the answer to a HelloRetryRequest. In a retry ProtocolFixed is
    // true, so the cookie that CheckServerExtensions copied into the list does not reach this
    // test.
    if (list.Find<TTLSCookieExtension>() != nullptr) RaiseScError(seCookiesInInitialClientHello);
    PrepareGroupExtensions(suites);
    // TLS 1.3 servers refuse a ClientHello without signature_algorithms (missing_extension),
    // and TLS 1.2 ones assume SHA-1 without it: the library's list unless one was set.
    if ((HasProtocol(Options->Protocols, spTls12) || HasProtocol(Options->Protocols, spTls13)) &&
        list.Find<TTLSSignatureAlgorithmsExtension>() == nullptr)
      list.Add(TTLSSignatureAlgorithmsExtension::CreateDefault());
  }

  // Resumption of the session the options carried.
  if (ProtocolFixed || !CanResume()) {
    Resumed = false;
  } else {
    // The protocol is switched before the master secret is handed over, so that the secret goes to
    // the service in place for that protocol. Setting ProtocolFixed here makes the code below
    // offer just the session's own suite and compression.
    SwitchProtocol(SessionInfo->Protocol);
    ProtocolService->SetMasterSecret(SessionInfo->MasterSecret());
    ProtocolFixed = true;
    Resumed = true;
    // A TLS 1.2 ticket goes with a session ID of the client's own (RFC 5077 3.4): a server
    // that resumes echoes it, one that refuses answers with another, so its answer tells
    // which handshake follows.
    if (SessionInfo->Protocol != spTls13 && SessionInfo->SessionID.empty()) {
      SessionInfo->SessionID.assign(32, 0);
      Random->Random(SessionInfo->SessionID, 0, 32);
    }
  }

  TScCompression compression = Options->Compression;
  uint16_t version;
  const TScSSLProtocol highest = TScSSLVersionHelper::GetMaxProtocol(Options->Protocols);
  // TLS 1.3 is announced in an extension, and the version field stays at TLS 1.2. The major number
  // is in the low byte, so TLS 1.0 is 0x0103 and WriteClientHello sends 3, 1.
  offered_version_ = TScSSLVersionHelper::ProtocolToWire(highest == spTls13 ? spTls12 : highest);
  if (ProtocolFixed) {
    version = TScSSLVersionHelper::ProtocolToWire(GetProtocol());
    suites.assign(1, SessionInfo->CipherAlgorithm);
    compression = SessionInfo->Compression;
  } else {
    version = offered_version_;
  }

  const bool tls13Enabled = HasProtocol(Options->Protocols, spTls13);
  if (!ProtocolFixed && tls13Enabled) {
    // TLS 1.3 has no use for a session ID of its own, but a random one makes the hello look like a
    // TLS 1.2 resumption to middleboxes (RFC 8446 appendix D.4). The server has to echo it, which
    // ProcessServerHello checks. A retry skips this, because the second hello must carry the same
    // ID.
    SessionInfo->SessionID.assign(32, 0);
    Random->Random(SessionInfo->SessionID, 0, 32);
  }
  const bool fixedTls13 = ProtocolFixed && GetProtocol() == spTls13;
  if ((!ProtocolFixed && tls13Enabled) || fixedTls13) {
    auto* versions = list.FindOrCreate<TTLSSupportedVersionsExtension>();
    // When the protocol is already fixed, as in a resumption or a retry, TLS 1.3 is listed alone,
    // so the server cannot pick another version.
    versions->Versions = ProtocolBit(spTls13);
    if (!ProtocolFixed && HasProtocol(Options->Protocols, spTls12)) versions->Versions |= ProtocolBit(spTls12);
  } else {
    list.RemoveClass(TTLSSupportedVersionsExtension::StaticClass());
  }
  PreparePreSharedKey();
  // A TLS 1.2 ticket goes back in session_ticket; a new session asks for one.
  if (auto* ticket = list.Find<TTLSSessionTicketExtension>()) {
    const bool offer = Resumed && GetProtocol() != spTls13 && SessionInfo->Tickets().Count() > 0;
    // An empty ticket is how a client asks for a new one (RFC 5077). The assignment is made in
    // both cases so that a ticket from an earlier hello is not sent again.
    ticket->Ticket = offer ? SessionInfo->Tickets().Items(0)->Ticket : TBytes();
  }

  // The hello after a HelloRetryRequest must repeat the first one's random (RFC 8446 section
  // 4.1.2). HelloRandoms holds the client random in bytes 0 to 31 and the server random in bytes
  // 32 to 63; a new client random is 4 bytes of time followed by 28 random bytes.
  if (!(retry && GetProtocol() == spTls13)) {
    const TBytes now = MakeRandomTime();
    std::memcpy(HelloRandoms.data(), now.data(), 4);
    Random->Random(HelloRandoms, 4, 28);
  }
  WriteClientHello(suites, compression, version);
  State = htClientHello;
}

void TClientHandshakeLayer::WriteClientHello(const std::vector<TScSSLCipherAlgorithm>& suites,
                                             TScCompression compression, uint16_t version) {
  // Writes the fields in wire order, then completes, binds, hashes and sends. The order of these
  // last steps is fixed, as each of them needs the bytes left by the one before.
  THandshakeMessage& m = *OutMessage;
  m.Init(htClientHello);
  m.WriteInt8(static_cast<uint8_t>(version & 0xFF));
  m.WriteInt8(static_cast<uint8_t>(version >> 8));
  m.WriteBuf(HelloRandoms, 0, 32);
  m.WriteBuf8(SessionInfo->SessionID);
  // The list's 16-bit length holds at most 32767 codes.
  if (suites.size() > 0x7FFF) RaiseScError(seInvalidCipherAlgorithm);
  m.WriteInt16(static_cast<uint16_t>(suites.size() * 2));
  for (TScSSLCipherAlgorithm suite : suites) m.WriteInt16(TCipherSuites::GetCipherSuiteCode(suite));
  TBytes methods;
  TScCompressionHelper::ToWireList(compression, methods);
  m.WriteBuf8(methods);
  Options->ClientHelloExtensions->Write(m, ceClient, TScSSLVersionHelper::GetMaxProtocol(Options->Protocols));
  m.Complete();
  // The binders are computed over the hello itself, so they can be filled in only once the message
  // and its lengths are complete. They must also be in place before the transcript hash is
  // updated, or the two sides would hash different bytes.
  if (psk_offered_) {
    const TScNewSessionTicket* ticket = SessionInfo->Tickets().Items(0);
    ProtocolService->WritePskBinders(m, SessionInfo->MasterSecret(), ticket->Nonce);
  }
  ProtocolService->UpdateHandshakeHash(m);
  RecordLayer->SendHandshakeMessage(m);
}

// =====================================================================================
// Dispatch
// =====================================================================================

bool TClientHandshakeLayer::IsStateAccepted(TScHandshakeType type) const {
  // Decides from State, the last step taken, whether a message of this type may come now. Apart
  // from the tickets, key updates and requests allowed after the handshake, each type has a short
  // list of predecessors, so a skipped, repeated or reordered message is refused before it is
  // read.
  const bool tls13 = GetProtocol() == spTls13;
  switch (type) {
    case htHelloRequest:
      return !tls13 && State == htFinished;
    case htServerHello:
      return State == htClientHello;
    case htNewSessionTicket:
      // After this side's Finished, also after a KeyUpdate or a post-handshake request.
      if (tls13) return FinishedSent && State != htClientHello;
      // The ticket comes just before the server's ChangeCipherSpec. In a resumed handshake that is
      // right after the ServerHello; in a full one it is after the client's flight, when the last
      // message received was ServerHelloDone.
      return State == (Resumed ? htServerHello : htServerHelloDone);
    case htEncryptedExtensions:
      return tls13 && State == htServerHello;
    case htCertificate:
      if (tls13) return State == htEncryptedExtensions || State == htCertificateRequest;
      return State == htServerHello;
    case htServerKeyExchange:
      // Anonymous suites send no certificate, so for them alone the key exchange may follow the
      // ServerHello directly.
      return !tls13 && (State == htCertificate ||
                        (State == htServerHello && KeyExchangeOf(SessionInfo->CipherAlgorithm) ==
                                                       TScKeyExchangeKind::Anonymous));
    case htCertificateRequest:
      if (!tls13) return State == htCertificate || State == htServerKeyExchange;
      if (FinishedSent) return IsPostHandshakeAuthAllowed();
      return State == htEncryptedExtensions;
    case htServerHelloDone:
      return !tls13 && (State == htCertificate || State == htServerKeyExchange || State == htCertificateRequest);
    case htCertificateVerify:
      return tls13 && State == htCertificate;
    case htFinished:
      // A TLS 1.3 handshake resumed with a pre-shared key has no certificate messages, and
      // Finished follows EncryptedExtensions. In a full one the server must have proved its key
      // first: without CertificateVerify its Finished is refused.
      if (tls13) return State == (Resumed ? htEncryptedExtensions : htCertificateVerify);
      return State == htChangeCipherSpec;
    case htKeyUpdate:
      return tls13 && FinishedSent;
    default:
      return false;
  }
}

// Only reads and checks; answers are sent by ContinueHandshake. The state is tested before the
// dispatch, so the handlers can rely on the messages that must come before theirs.
void TClientHandshakeLayer::ProcessMessage(THandshakeMessage& message) {
  const TScHandshakeType type = message.MessageType();
  if (!IsStateAccepted(type)) RaiseAlert(adUnexpectedMessage, seUnexpectedPacketType);
  switch (type) {
    case htHelloRequest:
      ProcessHelloRequest(message);
      break;
    case htServerHello:
      ProcessServerHello(message);
      break;
    case htNewSessionTicket:
      ProcessNewSessionTicket(message);
      break;
    case htEncryptedExtensions:
      ProcessEncryptedExtensions(message);
      break;
    case htCertificate:
      ProcessCertificate(message);
      break;
    case htServerKeyExchange:
      ProcessServerKeyExchange(message);
      break;
    case htCertificateRequest:
      ProcessCertificateRequest(message);
      break;
    case htServerHelloDone:
      ProcessServerHelloDone(message);
      break;
    case htCertificateVerify:
      ProcessCertificateVerify(message);
      break;
    case htFinished:
      ProcessFinished(message);
      break;
    case htKeyUpdate:
      ProcessKeyUpdate(message);
      break;
    default:
      RaiseAlert(adUnexpectedMessage, seUnexpectedPacketType);
  }
}

// Sends what the given message calls for, after it has been processed. Types not listed need no
// answer, because the server's flight goes on or the handshake is already over.
void TClientHandshakeLayer::ContinueHandshake(TScHandshakeType messageType) {
  switch (messageType) {
    case htHelloRequest:
      Renegotiate();
      break;
    case htServerHello:
      // Before TLS 1.3 the server goes on with its own flight, and this side waits for
      // ServerHelloDone or, when resuming, for Finished.
      if (GetProtocol() != spTls13) break;
      SendChangeCipherSpec();
      // HelloRetryReceived still holds what the ServerHello just read has set. A retry narrows the
      // groups first and then sends a second hello; otherwise both shares are known and the
      // handshake keys can be made.
      if (HelloRetryReceived) {
        PrepareRetry();
        StartHandshake();
      } else {
        ComputeTls13SharedSecret();
      }
      break;
    case htCertificateRequest:
      if (FinishedSent) SendPostHandshakeCertificate();
      break;
    case htServerHelloDone:
      SendClientFlight();
      break;
    case htFinished:
      AfterServerFinished();
      break;
    case htKeyUpdate:
      // The answer does not ask for an update in turn; otherwise two peers would go on requesting
      // updates from each other.
      if (KeyUpdateRequested) SendKeyUpdate(kurUpdateNotRequested);
      break;
    default:
      break;
  }
}

// =====================================================================================
// ServerHello
// =====================================================================================

void TClientHandshakeLayer::ProcessServerHello(THandshakeMessage& message) {
  // Takes the server's choices in stages: version, random, session ID, suite and compression, then
  // the extensions, which can still raise the protocol to TLS 1.3. Only after that is the protocol
  // switched and decided whether this is a resumption, and the key schedule starts last.
  if (Options->ServerHelloExtensions == nullptr) RaiseScError(seInvalidInputArgs);
  TTLSHelloExtensions& received = *Options->ServerHelloExtensions;
  KeyUpdatePending = false;
  SetHandshaking(true);

  const uint8_t major = message.ReadInt8();
  const uint8_t minor = message.ReadInt8();
  if (major < 3) RaiseAlert(adProtocolVersion, seNotAgreeOnProtocol);
  // Version bytes 3, 1 give 31 and TLS 1.0; 3, 3 give 33 and TLS 1.2. A TLS 1.3 server also sends
  // 3, 3 here, and CheckServerExtensions corrects the protocol when it finds supported_versions.
  const int32_t wire = major * 10 + minor;
  TScSSLProtocol protocol = wire <= 30 ? spSsl3 : wire == 31 ? spTls1 : wire == 32 ? spTls11 : spTls12;
  const uint16_t legacyVersion = static_cast<uint16_t>(major | (minor << 8));

  message.ReadBuf(HelloRandoms, 32, 32);
  // A HelloRetryRequest has the form of a ServerHello and is known only by this fixed random. One
  // retry is allowed in a handshake; a second in a row is refused.
  const bool retry = std::memcmp(HelloRandoms.data() + 32, kHelloRetryRandom, 32) == 0;
  if (retry) {
    if (HelloRetryReceived) RaiseAlert(adUnexpectedMessage, seUnexpectedPacketType);
    HelloRetryReceived = true;
  } else {
    HelloRetryReceived = false;
  }

  const uint8_t idLength = message.ReadInt8();
  if (idLength > 32) RaiseScError(seInvalidMessage);
  const TBytes sessionId = message.ReadBytes(idLength);

  const TScSSLCipherAlgorithm suite = TCipherSuites::GetCipherSuiteByCode(message.ReadInt16());
  const auto& offered = Options->CipherAlgorithms;
  // The configured list is tested, and where the protocol is fixed the suite must also equal the
  // session's, since only that one was offered. For a hello after a retry this means that the
  // server has to keep the suite it named in the retry.
  if (suite == caNone || std::find(offered.begin(), offered.end(), suite) == offered.end())
    RaiseAlert(adIllegalParameter, seVerifyEncAlgFailed);
  const TScCompression compression = TScCompressionHelper::FromWire(message.ReadInt8());
  if (Options->Compression != csAllowed && compression != Options->Compression)
    RaiseAlert(adIllegalParameter, seVerifyCompressAlgFailed);
  if (ProtocolFixed) {
    if (suite != SessionInfo->CipherAlgorithm) RaiseAlert(adIllegalParameter, seVerifyEncAlgFailed);
    if (compression != SessionInfo->Compression) RaiseAlert(adIllegalParameter, seVerifyCompressAlgFailed);
  } else {
    SessionInfo->CipherAlgorithm = suite;
    SessionInfo->Compression = compression;
    SessionInfo->DisableInsertEmptyFragment = Options->DisableInsertEmptyFragment;
  }

  // Extensions of an earlier handshake must not count as answers to this hello.
  // EncryptedExtensions are later added to the same list.
  received.Clear();
  if (message.RestCount() > 0) {
    try {
      received.Read(message, ceClient);
    } catch (const EScError& e) {
      if (e.ErrorCode() == seInvalidMessage) RaiseAlert(adDecodeError, seInvalidMessage);
      RaiseAlert(adIllegalParameter, e.ErrorCode());
    } catch (const std::exception&) {
      RaiseAlert(adDecodeError, seInvalidMessage);
    }
  }
  // Has to come before SwitchProtocol, as it may change protocol to TLS 1.3, and before
  // ExtendedMasterSecret is compared below, as it sets that flag.
  CheckServerExtensions(retry, legacyVersion, false, protocol);

  SwitchProtocol(protocol);
  if (protocol == spTls13) {
    if (received.Find<TTLSRenegotiationIndicationExtension>() != nullptr) RaiseScError(seRenegotiationDenied);
    if (sessionId != SessionInfo->SessionID) RaiseAlert(adIllegalParameter, seIllegalSessionIDParameter);
    // The server accepts the offered key by answering with the extension. CheckServerExtensions
    // has already refused one that was not offered.
    Resumed = received.Find<TTLSPreSharedKeyExtension>() != nullptr;
    // Without an accepted key (none offered, refused, or a retry) the handshake is a full
    // one, with a key schedule of its own.
    if (!Resumed) ProtocolFixed = false;
  } else {
    // Resumption is the server's answer, not the offer: it echoes the session ID it resumes.
    // Refused, the handshake is a full one (a certificate request in it is answered).
    const bool offered = Resumed;
    // An empty ID never counts as an echo, even if the session's own were empty. The comparison
    // must come before the next line, which overwrites the ID that was offered.
    Resumed = offered && !sessionId.empty() && sessionId == SessionInfo->SessionID;
    SessionInfo->SessionID = sessionId;
    HelloRetryReceived = false;
    if (Resumed) {
      // RFC 7627 5.3: a resumed session keeps the extended master secret state it had.
      if (SessionInfo->ExtendedMasterSecret != ExtendedMasterSecret)
        RaiseAlert(adHandshakeFailure, seExtendedMasterSecretModeRequired);
    } else if (ProtocolFixed && !offered && SessionInfo->ExtendedMasterSecret != ExtendedMasterSecret) {
      RaiseScErrorFmt(seUnsupportedExtension, {AnsiString(TTLSExtendedMasterSecretExtension::StaticClass()->ClassName())});
    }
    SessionInfo->ExtendedMasterSecret = ExtendedMasterSecret;
    if (SecureRenegotiation() && received.Find<TTLSRenegotiationIndicationExtension>() == nullptr)
      RaiseScError(seRenegotiationDenied);
  }
  if (ProtocolFixed) {
    if (protocol != SessionInfo->Protocol) RaiseAlert(adIllegalParameter, seNotAgreeOnProtocol);
  } else {
    SessionInfo->Protocol = protocol;
  }
  // The random of a HelloRetryRequest is a constant and can carry no downgrade mark.
  if (!retry) CheckDowngrade(protocol);
  if (!HasProtocol(TCipherSuites::GetCipherSuiteDesc(SessionInfo->CipherAlgorithm).Protocols, protocol))
    RaiseScError(seInvalidCipherAlgorithm);
  // This is the TLS 1.3 handshake without a pre-shared key: the early secret is derived from an
  // empty key. After a retry the transcript is reset as well, since RFC 8446 section 4.4.1 puts a
  // hash in the place of the first ClientHello.
  if (protocol == spTls13 && !ProtocolFixed) {
    ProtocolService->SaveTranscriptHash();
    ProtocolService->DeriveEarlySecret(TBytes());
    if (retry) ProtocolService->ResetTranscriptForRetry();
  }
  // Set in every case, also where it was cleared above to start a full handshake. From here on a
  // retry or a renegotiation is bound to this protocol and suite.
  ProtocolFixed = true;
}

// Checks the received extensions against the offered ones and applies those that change the
// connection. It serves ServerHello, HelloRetryRequest and EncryptedExtensions: helloRetry permits
// the cookie, encrypted adjusts the record limit, and legacyVersion is 0 where the message has no
// version field. protocol is changed only when supported_versions is found.
void TClientHandshakeLayer::CheckServerExtensions(bool helloRetry, uint16_t legacyVersion, bool encrypted,
                                                  TScSSLProtocol& protocol) {
  TTLSHelloExtensions& received = *Options->ServerHelloExtensions;
  TTLSHelloExtensions& offered = *Options->ClientHelloExtensions;
  bool maxFragmentSeen = false;
  bool recordLimitSeen = false;
  auto unsupported = [](const TTLSHelloExtension* extension) {
    RaiseScErrorFmt(seUnsupportedExtension, {extension->ClassName()});
  };
  for (int i = 0; i < received.Count(); ++i) {
    TTLSHelloExtension* extension = received.Items(i);
    const TClass* cls = extension->ClassType();
    if (auto* unknown = dynamic_cast<TTLSUnknownExtension*>(extension)) {
      RaiseScErrorFmt(seUnknownExtensionClass, {IntToStr(unknown->ExtensionType)});
    }
    // Only a client sends these two, so they are refused in an answer even though they may stand
    // in the offered list.
    if (extension->Is<TTLSSignatureAlgorithmsExtension>() || cls == TTLSPostHandshakeAuthExtension::StaticClass())
      unsupported(extension);
    if (cls == TTLSCookieExtension::StaticClass()) {
      // The cookie is the one extension that may come without having been offered. A copy goes
      // into the client's list, from where the second hello sends it back; the received list keeps
      // its own object.
      if (!helloRetry) unsupported(extension);
      if (offered.Find<TTLSCookieExtension>() != nullptr) RaiseScError(seCookiesInInitialClientHello);
      auto copy = std::make_unique<TTLSCookieExtension>();
      copy->Assign(extension);
      offered.Add(std::move(copy));
      continue;
    }
    if (!HasExactClass(offered, cls)) unsupported(extension);
    if (cls == TTLSSupportedVersionsExtension::StaticClass()) {
      // Selected by a ServerHello whose legacy version is below TLS 1.2's 3.3.
      if (legacyVersion != 0 && (legacyVersion >> 8) < 3) RaiseScErrorFmt(seUnsupportedExtension, {AnsiString("43")});
      if (static_cast<TTLSSupportedVersionsExtension*>(extension)->SelectedVersion != spTls13)
        RaiseScError(seWrongExtensionData);
      protocol = spTls13;
    } else if (cls == TTLSExtendedMasterSecretExtension::StaticClass()) {
      ExtendedMasterSecret = true;
    } else if (cls == TTLSMaxFragmentLengthExtension::StaticClass() ||
               cls == TTLSRecordSizeLimitExtension::StaticClass()) {
      ApplyFragmentLimit(extension, maxFragmentSeen, recordLimitSeen, encrypted);
    } else if (cls == TTLSRenegotiationIndicationExtension::StaticClass()) {
      if (auto* own = ClientRenegotiationInfo()) own->Check(*static_cast<TTLSRenegotiationIndicationExtension*>(extension));
    }
  }
}

// The two ways of limiting record size exclude each other. The flags are kept by the caller across
// its loop, so the second kind is refused whichever comes first.
void TClientHandshakeLayer::ApplyFragmentLimit(TTLSHelloExtension* extension, bool& maxFragmentSeen,
                                               bool& recordLimitSeen, bool encrypted) {
  if (auto* fragment = dynamic_cast<TTLSMaxFragmentLengthExtension*>(extension)) {
    const auto* own = Options->ClientHelloExtensions->Find<TTLSMaxFragmentLengthExtension>();
    // The server may only repeat the length that was asked for, never choose another.
    if (recordLimitSeen || own == nullptr || own->MaxFragmentLength != fragment->MaxFragmentLength)
      RaiseAlert(adIllegalParameter, seWrongExtensionData);
    maxFragmentSeen = true;
    RecordLayer->SetMaxFragmentLength(fragment->GetLength());
    return;
  }
  auto* limit = static_cast<TTLSRecordSizeLimitExtension*>(extension);
  if (maxFragmentSeen) RaiseAlert(adIllegalParameter, seWrongExtensionData);
  recordLimitSeen = true;
  // Under TLS 1.3 the limit counts the inner content type byte too.
  const int32_t plain = static_cast<int32_t>(limit->RecordSizeLimit()) - (encrypted ? 1 : 0);
  RecordLayer->SetMaxFragmentLength(std::clamp(plain, 1, TRecordLayer::DefaultMaxFragmentLength));
}

void TClientHandshakeLayer::CheckDowngrade(TScSSLProtocol negotiated) {
  // The server random starts at byte 32 of HelloRandoms, and the last 8 of its 32 bytes start at
  // offset 24. Seven of them are the mark and the eighth tells which downgrade is meant.
  const uint8_t* tail = HelloRandoms.data() + 32 + 24;
  const bool marked = std::memcmp(tail, kDowngrade, 7) == 0;
  if (!marked) return;
  const bool toTls12 = tail[7] == 1;
  const bool toTls11 = tail[7] == 0;
  bool refused = false;
  if (HasProtocol(Options->Protocols, spTls13)) {
    // What counts is this side's highest enabled version. With TLS 1.3 enabled either mark is
    // refused when an older protocol was negotiated; with TLS 1.2 as the highest, only the mark
    // for TLS 1.1 and below matters.
    refused = negotiated != spTls13 && (toTls12 || toTls11);
  } else if (HasProtocol(Options->Protocols, spTls12)) {
    refused = negotiated <= spTls11 && toTls11;
  }
  if (refused) RaiseAlert(adIllegalParameter, seIllegalRandomParameter);
}

// Narrows the offer to the one group that the server asked for. StartHandshake must follow, as
// this changes only the extension list and sends nothing.
void TClientHandshakeLayer::PrepareRetry() {
  TTLSHelloExtensions& offered = *Options->ClientHelloExtensions;
  auto* serverShare = Options->ServerHelloExtensions->Find<TTLSKeyShareExtension>();
  auto* clientShare = offered.Find<TTLSKeyShareExtension>();
  auto* groups = offered.Find<TTLSSupportedGroupsExtension>();
  if (serverShare == nullptr || clientShare == nullptr || serverShare->Count() != 1 || groups == nullptr)
    RaiseAlert(adIllegalParameter, seVerifyKeyExAlgFailed);
  const TScKExNamedGroupType group = serverShare->GroupAt(0);
  bool supported = false;
  for (int32_t i = 0; i < groups->Count(); ++i) supported = supported || groups->Groups(i) == group;
  for (int32_t i = 0; i < clientShare->Count(); ++i) {
    // A group for which a share was already sent is refused: a retry for it would change nothing
    // (RFC 8446 section 4.2.8). The group must therefore be in the offered list but not among the
    // shares.
    if (clientShare->GroupAt(i) == group) supported = false;
  }
  if (!supported) RaiseAlert(adIllegalParameter, seVerifyKeyExAlgFailed);
  groups->Clear();
  groups->Add(group);
  clientShare->Clear();
  // Makes a new key pair for the requested group; the shares of the first hello are gone by now.
  clientShare->Add(group);
}

// Combines the server's single share with the private key of the same group, starts the handshake
// keys and turns on encryption in both directions. Everything the server sends after its
// ServerHello is encrypted with these keys.
void TClientHandshakeLayer::ComputeTls13SharedSecret() {
  auto* serverShare = Options->ServerHelloExtensions->Find<TTLSKeyShareExtension>();
  auto* clientShare = Options->ClientHelloExtensions->Find<TTLSKeyShareExtension>();
  if (serverShare == nullptr || clientShare == nullptr || serverShare->Count() != 1)
    RaiseAlert(adIllegalParameter, seIllegalKeyShareParameters);
  const TScKExNamedGroupType group = serverShare->GroupAt(0);
  int32_t own = -1;
  for (int32_t i = 0; i < clientShare->Count(); ++i) {
    // The server may answer only with a group for which a share was sent. Having the group in the
    // supported list is not enough, since no private key would exist for it.
    if (clientShare->GroupAt(i) == group) own = i;
  }
  if (own < 0) RaiseAlert(adIllegalParameter, seIllegalKeyShareParameters);
  TBytes secret;
  TWipeBytesOnExit wipe{&secret};
  if (group >= kex_ffDHE2048) {
    const TBigInteger& p = GetFFDHEPrime(static_cast<TScFiniteFieldGroupType>(group - kex_ffDHE2048));
    const TBigInteger& y = serverShare->DHPublicAt(0);
    if (y.BitCount() < 2 || y.GreaterOrEqual(p)) RaiseAlert(adIllegalParameter, seWrongExtensionData);
    // TLS 1.3 takes the secret at the full length of the prime with its leading zeros. Without the
    // padding, a result one byte short would give keys that differ from the server's.
    secret = y.ModPow(clientShare->DHPrivateAt(own), p).GetBytesPadded(ByteLength(p));
  } else {
    TScKey* key = clientShare->KeyAt(own);
    const TScCustomECPoint* point = serverShare->PeerPointAt(0);
    if (key == nullptr || point == nullptr) RaiseAlert(adIllegalParameter, seIllegalKeyShareParameters);
    secret = ECSharedSecret(*key, *point);
    // An all-zero result comes from a peer point of small order and would not depend on this
    // side's key (RFC 7748 section 6.1).
    if (group == kex_x25519 && IsAllZero(secret)) RaiseAlert(adIllegalParameter, seIllegalKeyShareParameters);
  }
  ProtocolService->DeriveHandshakeSecret(secret);
  // Wiped as soon as it has been used; the guard above covers the paths that leave by an
  // exception.
  WipeBytes(secret);
  ChangeCipher(cpBoth);
}

// =====================================================================================
// The rest of the server's flight
// =====================================================================================

void TClientHandshakeLayer::ProcessEncryptedExtensions(THandshakeMessage& message) {
  // Appended to what the ServerHello carried.
  try {
    Options->ServerHelloExtensions->Read(message, ceClient);
  } catch (const std::exception&) {
    RaiseAlert(adIllegalParameter, seWrongExtensionData);
  }
  TScSSLProtocol protocol = spTls13;
  // The whole list is checked again, including what the ServerHello brought. Passing true for
  // encrypted takes the inner type byte off a record size limit, and the local protocol variable
  // is there because the parameter is a reference.
  CheckServerExtensions(false, 0, true, protocol);
}

void TClientHandshakeLayer::ProcessServerKeyExchange(THandshakeMessage& message) {
  // Reads the server's ephemeral parameters and keeps them in the members from which
  // SendClientKeyExchange later makes the pre-master secret. The message is signed in all but the
  // anonymous suites, so those need the server certificate first.
  const TScKeyExchangeKind kind = KeyExchangeOf(SessionInfo->CipherAlgorithm);
  if (kind != TScKeyExchangeKind::Anonymous) {
    if (kind != TScKeyExchangeKind::DHE && kind != TScKeyExchangeKind::ECDHE)
      RaiseScError(seErrorServerKeyExchangeNonExportable);
    if (!RemoteCertificate) RaiseScError(seServerCertificateNotReceived);
  }
  if (kind == TScKeyExchangeKind::DHE || kind == TScKeyExchangeKind::Anonymous) {
    // Turns bits into bytes: a minimum of 1024 bits asks for 128 bytes. A negative option counts
    // as no minimum.
    const int32_t minimum = std::max(Options->MinDHEKeyLength, 0) / 8;
    const TBytes p = message.ReadBytes(message.ReadInt16());
    if (static_cast<int32_t>(p.size()) < minimum) RaiseScError(seErrorDiffieHelmanKeyLength);
    const TBytes g = message.ReadBytes(message.ReadInt16());
    const TBytes ys = message.ReadBytes(message.ReadInt16());
    if (static_cast<int32_t>(ys.size()) < minimum) RaiseScError(seErrorDiffieHelmanKeyLength);
    DHPrime = TBigInteger::CreateFromBytes(p);
    DHGenerator = TBigInteger::CreateFromBytes(g);
    DHServerPublic = TBigInteger::CreateFromBytes(ys);
    // Ys in 2 .. p - 2, and a sound group (RFC 7919 section 3, RFC 2631).
    if (DHPrime.BitCount() < 2 || DHGenerator.BitCount() < 2 || DHGenerator.GreaterOrEqual(DHPrime))
      RaiseAlert(adIllegalParameter, seIllegalKeyShareParameters);
    if (DHServerPublic.BitCount() < 2 || DHServerPublic.GreaterOrEqual(DHPrime.AddInt64(-1)))
      RaiseAlert(adIllegalParameter, seIllegalKeyShareParameters);
  } else {
    if (message.ReadInt8() != 3) RaiseScError(seECurveDomainTypeNotSupported);
    const TScECName curveName = TCipherSuites::GetNamedGroupByCode(message.ReadInt16());
    const TScCustomECCryptography* curve = TScCustomECCryptography::ForName(curveName);
    // An x25519 point is its 32-byte coordinate alone. Other curves use the uncompressed form, one
    // leading byte and two coordinates: with a coordinate size of 32 that is 65 bytes. Compressed
    // points fail this comparison.
    const int32_t pointLength = curveName == x25519 ? 32 : 2 * curve->GetSize() + 1;
    const uint8_t length = message.ReadInt8();
    if (length != pointLength || message.RestCount() < length) RaiseScError(seInvalidMessage);
    const TBytes encoded = message.ReadBytes(length);
    ECKey = std::make_unique<TScKey>();
    // This side's key has to be on the curve that the server has just named, so it cannot be made
    // earlier.
    ECKey->GenerateEC(curveName);
    try {
      ServerECPoint = curve->DecodePoint(encoded);
    } catch (const EScError&) {
      RaiseAlert(adIllegalParameter, seIllegalKeyShareParameters);
    }
  }
  if (kind != TScKeyExchangeKind::Anonymous)
    ProtocolService->VerifyServerKeyExchangeSignature(message, RemoteCertificate.get());
}

void TClientHandshakeLayer::ProcessCertificateRequest(THandshakeMessage& message) {
  std::unique_ptr<TScDistinguishedNameList> authorities = ProtocolService->ReadCertificateRequest(message);
  // Cleared even if no callback is set. Certificates chosen for an earlier request are not sent
  // again, and an empty list is answered with an empty Certificate message and no
  // CertificateVerify.
  LocalCertificates->Clear();
  if (authorities && Options->OnCertificateRequest)
    Options->OnCertificateRequest(this, authorities.get(), LocalCertificates.get());
  authorities.reset();
  CertificateRequested = !Resumed;
}

void TClientHandshakeLayer::ProcessServerHelloDone(THandshakeMessage& message) {
  if (message.RestCount() != 0) RaiseScError(seInvalidMessage);
  Resumed = false;
}

void TClientHandshakeLayer::ProcessFinished(THandshakeMessage& message) {
  const int32_t offset = message.ReadOffset();
  const int32_t count = message.RestCount();
  // The server's verify data is also kept for the renegotiation extension, which has to prove in
  // the next handshake that it continues this connection (RFC 5746). Both calls read the bytes in
  // place, and Skip then marks them as consumed.
  if (auto* own = ClientRenegotiationInfo()) own->SetServerVerifyData(message.Data(), offset, count);
  ProtocolService->VerifyFinished(message.Data(), offset, count);
  message.Skip(count);
}

void TClientHandshakeLayer::ProcessNewSessionTicket(THandshakeMessage& message) {
  // Before TLS 1.3 a ticket may come only if the server announced it in its ServerHello. TLS 1.3
  // has no such announcement.
  if (GetProtocol() != spTls13 && (Options->ServerHelloExtensions == nullptr ||
                                   Options->ServerHelloExtensions->Find<TTLSSessionTicketExtension>() == nullptr))
    RaiseScError(seSessionTicketDenied);
  ProtocolService->ReadNewSessionTicket(message, *SessionInfo);
}

void TClientHandshakeLayer::ProcessHelloRequest(THandshakeMessage& message) {
  if (message.RestCount() != 0) RaiseScError(seInvalidMessage);
  // A request that arrives during a handshake is ignored, as TLS allows; Renegotiate makes the
  // same test and sends nothing.
  if (Handshaking) return;
  if (!SecureRenegotiation()) RaiseScError(seRenegotiationDenied);
}

// =====================================================================================
// This side's flights
// =====================================================================================

void TClientHandshakeLayer::SendClientFlight() {
  // Sends the client's messages of a full handshake before TLS 1.3, in the order the protocol
  // demands. A requested certificate is sent even when the list is empty, because the server waits
  // for the message.
  if (CertificateRequested) SendCertificate(LocalCertificates.get());
  SendClientKeyExchange();
  // This signs the handshake so far and so has to follow the key exchange message. With no
  // certificate there is no key to sign with, and the message is left out.
  if (CertificateRequested && LocalCertificates->GetCount() > 0) SendCertificateVerify(GetLocalCertificate());
  // Has to come after SendClientKeyExchange, which computes the master secret that the new cipher
  // keys depend on, and before Finished, the first message sent under them.
  SendChangeCipherSpec();
  SendFinished();
  // The empty record against a chosen-plaintext attack on the chained IV (BEAST) is for
  // SSL 3.0 and TLS 1.0 only: later versions send an explicit IV with every record, and a
  // server that speaks first would wait for data that the empty record is not.
  const TScCipherSuiteDesc& desc = TCipherSuites::GetCipherSuiteDesc(SessionInfo->CipherAlgorithm);
  const TScSSLProtocol protocol = GetProtocol();
  if (desc.CipherMode == cmCBC && (protocol == spSsl3 || protocol == spTls1) && !Options->DisableInsertEmptyFragment)
    RecordLayer->Send(nullptr, 0, TScContentType::ctApplicationData);
}

// Lets the suite's key exchange write its public part into the message and return the secret part.
// TLS 1.3 suites fall to the default branch and raise, as they have no such message.
void TClientHandshakeLayer::SendClientKeyExchange() {
  THandshakeMessage& m = *OutMessage;
  m.Init(htClientKeyExchange);
  TBytes preMaster;
  TWipeBytesOnExit wipe{&preMaster};
  switch (KeyExchangeOf(SessionInfo->CipherAlgorithm)) {
    case TScKeyExchangeKind::DHE:
    case TScKeyExchangeKind::Anonymous:
      preMaster = MakeDHEPreMasterSecret(m);
      break;
    case TScKeyExchangeKind::RSA:
      preMaster = MakeRSAPreMasterSecret(m);
      break;
    case TScKeyExchangeKind::ECDHE:
      preMaster = MakeECDHEPreMasterSecret(m);
      break;
    default:
      RaiseScError(seInvalidCipherAlgorithm);
  }
  SendOutMessage();
  // Comes after the send on purpose: the extended master secret hashes the transcript up to and
  // including this message (RFC 7627).
  ProtocolService->CalculateMasterSecret(preMaster);
}

// Draws a private exponent, writes the public value and returns the shared secret at the full
// length of the prime. An empty prime means that no ServerKeyExchange has filled it in.
TBytes TClientHandshakeLayer::MakeDHEPreMasterSecret(THandshakeMessage& message) {
  if (DHPrime.BitCount() < 2) RaiseScError(seInvalidMessage);
  const int32_t n = ByteLength(DHPrime);
  // Primes under 2048 bits get an exponent of 512 bits, larger ones an exponent of 1024 bits.
  TBytes exponent(DHPrime.BitCount() < 2048 ? 64 : 128);
  TWipeBytesOnExit wipe{&exponent};
  TBytes z;
  TBigInteger yc;
  for (;;) {
    Random->Random(exponent, 0, static_cast<int32_t>(exponent.size()));
    // Leaves the first byte between 1 and 0x7F: 0xFF becomes 0x7F, 0x80 becomes 0x40 and 0 becomes
    // 1. The exponent is thus never zero and keeps its full length in bytes, with the top bit
    // clear.
    if (exponent[0] & 0x80) exponent[0] >>= 1;
    if (exponent[0] == 0) exponent[0] = 1;
    const TBigInteger x = TBigInteger::CreateFromBytes(exponent);
    yc = DHGenerator.ModPow(x, DHPrime);
    const TBigInteger shared = DHServerPublic.ModPow(x, DHPrime);
    // Up to TLS 1.2 the leading zero bytes of the shared secret are stripped before use (RFC 5246
    // section 8.1.2). Taking only results of full length makes the padded and the stripped form
    // the same; a shorter one leads to a new exponent, and yc is computed again with it.
    if (ByteLength(shared) == n) {
      z = shared.GetBytesPadded(n);
      break;
    }
  }
  message.WriteBuf16(yc.GetBytesPadded(n));
  return z;
}

// Makes a 48-byte secret, two version bytes and 46 random ones, and encrypts it to the key in the
// server's certificate. The plain form is returned for the master secret, and only the encrypted
// one goes into the message.
TBytes TClientHandshakeLayer::MakeRSAPreMasterSecret(THandshakeMessage& message) {
  if (!RemoteCertificate) RaiseScError(seServerCertificateNotReceived);
  TBytes preMaster(48);
  Random->Random(preMaster, 0, 48);
  preMaster[0] = static_cast<uint8_t>(offered_version_ & 0xFF);
  preMaster[1] = static_cast<uint8_t>(offered_version_ >> 8);
  const TBytes encrypted = RemoteCertificate->GetKey()->Encrypt(preMaster, pmPKCS2);
  // SSL 3.0 sends the encrypted secret without a length in front; TLS added the two length bytes.
  if (GetProtocol() == spSsl3) {
    message.WriteBuf(encrypted);
  } else {
    message.WriteBuf16(encrypted);
  }
  return preMaster;
}

// Needs both the key and the server point from ProcessServerKeyExchange. The point sent is the
// public half of the key made there, and the x25519 result gets the same all-zero test as under
// TLS 1.3.
TBytes TClientHandshakeLayer::MakeECDHEPreMasterSecret(THandshakeMessage& message) {
  if (!ECKey || !ServerECPoint) RaiseScError(seInvalidMessage);
  message.WriteBuf8(ECKey->ECCryptography()->EncodePoint(*ECKey->PublicPoint()));
  TBytes secret = ECSharedSecret(*ECKey, *ServerECPoint);
  if (ECKey->ECCryptography()->Name() == x25519 && IsAllZero(secret)) RaiseScError(seIllegalKeyShareParameters);
  return secret;
}

// Ends the handshake once the server's Finished has been accepted. In TLS 1.3 and in a resumed
// older handshake the server finishes first, so this side's last messages are still to be sent; in
// a full older handshake SendClientFlight has already sent them.
void TClientHandshakeLayer::AfterServerFinished() {
  if (GetProtocol() == spTls13) {
    // The application secrets cover the transcript up to the server's Finished (RFC 8446 section
    // 7.1), so they have to be derived before this side's own messages are added to it.
    ProtocolService->DeriveApplicationSecrets();
    if (!FinishedSent) {
      if (CertificateRequested) {
        SendCertificate(LocalCertificates.get());
        if (LocalCertificates->GetCount() > 0) SendCertificateVerify(GetLocalCertificate());
      }
      SendFinished();
      SetHandshaking(false);
      // This secret also covers the client's Finished and can be derived only after it was sent.
      ProtocolService->DeriveResumptionSecret();
    }
    // The client's last flight still goes out under the handshake keys; the application keys take
    // over after it.
    ChangeCipher(cpBoth);
  } else {
    if (!FinishedSent) {
      // FinishedSent still being false here means a resumed session, in which this side answers
      // with nothing but ChangeCipherSpec and Finished.
      SendChangeCipherSpec();
      SendFinished();
    }
    SetHandshaking(false);
  }
  // Within this class a session becomes valid only here, after both sides have finished, and
  // CanResume asks for that mark.
  SessionInfo->SetValid(true);
  ClearSecrets();
  // A later CertificateRequest signs the transcript of this handshake: it is kept, also
  // when the handshake itself asked for a certificate.
  if (IsPostHandshakeAuthAllowed()) {
    // Marks where the transcript of the main handshake ends. SendPostHandshakeCertificate cuts
    // back to this length, so its own messages do not count for the next request.
    handshake_transcript_length_ = ProtocolService->TranscriptLength();
  } else {
    ClearProtocolSecrets();
  }
}

// Answers a certificate request that arrives after the handshake. Finished is sent even without a
// certificate, since it closes the answer in either case.
void TClientHandshakeLayer::SendPostHandshakeCertificate() {
  SendCertificate(LocalCertificates.get());
  if (LocalCertificates->GetCount() > 0) SendCertificateVerify(GetLocalCertificate());
  SendFinished();
  SetHandshaking(false);
  // The resumption secret of the handshake stays (the schedule that made it is gone, and
  // the tickets are keyed with it); the next request signs the handshake's transcript
  // again.
  ProtocolService->TruncateTranscript(handshake_transcript_length_);
}

// =====================================================================================
// Renegotiation
// =====================================================================================

TTLSRenegotiationIndicationExtension* TClientHandshakeLayer::ClientRenegotiationInfo() const {
  // Returns null both without an extension list and without the extension in it, so callers have
  // one test to make.
  if (Options->ClientHelloExtensions == nullptr) return nullptr;
  return Options->ClientHelloExtensions->Find<TTLSRenegotiationIndicationExtension>();
}

// True once the client's extension carries the flag. From then on ProcessServerHello insists on
// the extension in each ServerHello before TLS 1.3, and a HelloRequest may start a renegotiation.
bool TClientHandshakeLayer::SecureRenegotiation() const {
  const auto* own = ClientRenegotiationInfo();
  return own != nullptr && own->SecureRenegotiation;
}

void TClientHandshakeLayer::Renegotiate() {
  if (Handshaking) return;
  // The extension is told before StartHandshake, because the new hello is written there.
  // ProtocolFixed is still true from the handshake before, so the new one offers just the current
  // protocol and suite.
  if (auto* own = ClientRenegotiationInfo()) own->SetRenegotiating(true);
  StartHandshake();
}

}  // namespace kestro
