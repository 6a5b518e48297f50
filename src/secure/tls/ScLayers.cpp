/*
 * Turns outgoing bytes into protected TLS records and received bytes back into application data,
 * handshake messages and alerts, and holds the handshake steps that client and server share.
 * TRecordLayer owns a THandshakeLayer: received records pass CheckNextRecord and DecryptRecord,
 * then go by content type to the receive buffer or to the handshake layer, which answers through
 * Send. The handshake layer installs ciphers in the record layer, and an installation restarts
 * that direction's sequence number, so both peers must change keys between the same two records.
 * Sending is serialised by send_lock_, which nested calls take again on the same thread. A
 * protocol violation goes to RaiseAlert, which tries to tell the peer and then throws.
 */
#include "secure/tls/ScLayers.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "crypto/CRBitUtils.h"
#include "crypto/CRCipher.h"
#include "crypto/CRRNG.h"
#include "platform/Exceptions.h"
#include "platform/Scope.h"
#include "platform/Secret.h"
#include "platform/Units.h"
#include "secure/foundation/ScECMath.h"
#include "secure/foundation/ScVantor.h"
#include "secure/pki/ScVantorCertificate.h"
#include "secure/tls/ScCipherSuites.h"
#include "secure/tls/ScLayersChain.h"
#include "secure/tls/ScSSL3HandshakeLayer.h"
#include "secure/tls/ScTLS13HandshakeLayer.h"
#include "secure/tls/ScTLS1HandshakeLayer.h"
#include "secure/foundation/ScRandom.h"

namespace kestro {

namespace {

// AES-GCM and ChaCha20-Poly1305 both use a 16-byte tag and a 12-byte nonce in TLS, so one code
// path for mode cmGCM can serve both.
constexpr int32_t kTagSize = 16;
constexpr int32_t kAeadNonceSize = 12;
// Room beyond the fragment for an explicit IV, MAC, padding, inner type and tag.
constexpr int32_t kRecordOverhead = 2048;

// The enum value is the table index, so the order of TScContentType and of ContentTypeCodes must
// agree.
uint8_t ContentCode(TScContentType type) { return ContentTypeCodes[static_cast<size_t>(type)]; }

// High byte first, as TLS writes its lengths: 300 becomes 01 2C. Bits above the lowest 16 are
// dropped, so the caller keeps the value below 65536.
void PutUInt16BE(uint8_t* out, int32_t value) {
  out[0] = static_cast<uint8_t>((value >> 8) & 0xFF);
  out[1] = static_cast<uint8_t>(value & 0xFF);
}

// nonce XOR (4 zero bytes, the 8-byte big-endian sequence).
void SequenceNonce(const TBytes& fixed, int64_t sequence, uint8_t* out) {
  uint8_t seq[8];
  TRecordLayer::SequenceToBytes(sequence, seq);
  // Copies 12 bytes whatever the size of fixed, so the vector must hold at least that many;
  // PrepareProtection resizes it to 12. The sequence then changes only the last eight: sequence 1
  // flips the lowest bit of out[11].
  std::memcpy(out, fixed.data(), kAeadNonceSize);
  for (int i = 0; i < 8; ++i) out[4 + i] ^= seq[i];
}

// The record MAC: sequence, type, [version,] length, data (SSL 3.0 without the version).
TBytes RecordMac(THashAlgorithm& mac, int64_t sequence, uint8_t type, uint8_t major, uint8_t minor, bool ssl3,
                 const uint8_t* data, int32_t length) {
  // Room for the longer form: 8 bytes of sequence, 1 of type, 2 of version and 2 of length make
  // 13. SSL 3.0 leaves the version out and hashes 11.
  uint8_t head[13];
  TRecordLayer::SequenceToBytes(sequence, head);
  head[8] = type;
  int32_t headLength = 11;
  if (ssl3) {
    PutUInt16BE(head + 9, length);
  } else {
    head[9] = major;
    head[10] = minor;
    PutUInt16BE(head + 11, length);
    headLength = 13;
  }
  // The same MAC object serves record after record, so it is restarted before the header goes in.
  mac.Initialize();
  mac.HashCore(head, 0, headLength);
  mac.HashCore(data, 0, length);
  return mac.HashFinal();
}

// 0xFF when a < b, else 0, for values below 2^31, without a branch.
uint32_t LessMask(uint32_t a, uint32_t b) { return 0u - ((a - b) >> 31); }

void InitializeScLayers() { RegisterExceptionClass<EScAlertError>(); }
void FinalizeScLayers() {}

}  // namespace

KESTRO_UNIT("ScLayers", uoScLayers, InitializeScLayers, FinalizeScLayers);

// =====================================================================================
// Handshake layer base
// =====================================================================================

THandshakeLayer::THandshakeLayer(TRecordLayer* recordLayer, TScSecurityOptions* options) {
  if (recordLayer == nullptr || options == nullptr) RaiseScError(seInvalidInputArgs);
  Random = &RequireScRandom();
  LocalCertificates = std::make_unique<TScCertificateList>();
  SessionInfo = std::make_unique<TScSSLSessionInfo>();
  OutMessage = std::make_unique<THandshakeMessage>();
  RecordLayer = recordLayer;
  Options = options;
  FragmentBuffer.assign(InitialFragmentBufferLength, 0);
  SessionInfo->CipherAlgorithm = caNone;
  if (Options->SessionTicketLifetime > MaxTicketLifetime) Options->SessionTicketLifetime = MaxTicketLifetime;
  // The layer starts with the lowest enabled protocol as a placeholder; SwitchProtocol replaces
  // the service once the peers have agreed on a version.
  const TScSSLProtocol lowest = TScSSLVersionHelper::GetMinProtocol(Options->Protocols);
  SetProtocolService(ProtocolServiceClassOf(lowest)->Create(this, Options->ConnectionEnd));
  // After the service: the session to resume keeps its own protocol.
  if (Options->SessionInfo != nullptr && Options->SessionInfo->IsValid()) SessionInfo->Assign(Options->SessionInfo);
  ResetState();
}

THandshakeLayer::~THandshakeLayer() {
  try {
    // Inside a destructor the call reaches this class's ClearSecrets and not an override, because
    // the derived part is already gone.
    ClearSecrets();
  } catch (...) {
    // Wiping does not fail; nothing can be reported from a destructor.
  }
  SecureZero(HelloRandoms.data(), HelloRandoms.size());
  if (FragmentCount > 0) SecureZero(FragmentBuffer.data(), static_cast<size_t>(FragmentCount));
}

void THandshakeLayer::ResetState() {
  ChangeCipherSpecSent = false;
  Resumed = false;
}

void THandshakeLayer::ClearSecrets() {
  SecureZero(HelloRandoms.data(), HelloRandoms.size());
  // The pending suite holds keys that were derived but not yet handed to the record layer, so it
  // goes together with the randoms.
  PendingCipherSuite.reset();
}

// Maps a protocol to the class that implements its handshake details. The switch has no default; a
// value outside the listed protocols falls through to the raise at the end.
THandshakeProtocolServiceClass THandshakeLayer::ProtocolServiceClassOf(TScSSLProtocol protocol) {
  switch (protocol) {
    case spSsl3:
      return TSsl3HandshakeProtocol::StaticClass();
    case spTls1:
      return TTls10HandshakeProtocol::StaticClass();
    case spTls11:
      return TTls11HandshakeProtocol::StaticClass();
    case spTls12:
      return TTls12HandshakeProtocol::StaticClass();
    case spTls13:
      return TTls13HandshakeProtocol::StaticClass();
  }
  RaiseScError(seInvalidInputArgs);
}

void THandshakeLayer::SetProtocolService(std::unique_ptr<THandshakeProtocolService> service) {
  if (!service) RaiseScError(seInvalidInputArgs);
  ProtocolService = std::move(service);
  // Keeps the session's protocol in step with the service. Since this overwrites
  // SessionInfo->Protocol, a session copied in before the call would lose its own value.
  SessionInfo->Protocol = ProtocolService->GetProtocol();
}

TScSSLProtocol THandshakeLayer::GetProtocol() const { return ProtocolService->GetProtocol(); }

void THandshakeLayer::SwitchProtocol(TScSSLProtocol protocol) {
  // Once the version is fixed, a later hello may name only the same one again; a different one
  // ends the handshake, even if the options enable it.
  if (ProtocolFixed) {
    if (protocol != GetProtocol()) RaiseAlert(adProtocolVersion, seNotAgreeOnProtocol);
    return;
  }
  if ((Options->Protocols & ProtocolBit(protocol)) == 0) RaiseAlert(adProtocolVersion, seNotAgreeOnProtocol);
  if (protocol == GetProtocol()) return;
  // The new service is built from the old one, which therefore has to exist until CreateFrom
  // returns; SetProtocolService replaces it afterwards.
  SetProtocolService(
      THandshakeProtocolService::CreateFrom(ProtocolServiceClassOf(protocol), ProtocolService.get(), Options->ConnectionEnd));
}

void THandshakeLayer::SetHandshaking(bool value) {
  // The exchange makes the change and the test one step, so the event is touched only when the
  // flag really flips and repeated calls with the same value do nothing.
  if (Handshaking.exchange(value, std::memory_order_acq_rel) == value) return;
  if (value) {
    RecordLayer->HandshakeDoneEvent().ResetEvent();
  } else {
    RecordLayer->HandshakeDoneEvent().SetEvent();
  }
}

TBytes THandshakeLayer::MakeRandomTime() {
  // The Unix time as four bytes, highest first: 0x01020304 gives 01 02 03 04.
  const uint32_t now = GetUnixTime();
  return TBytes{static_cast<uint8_t>(now >> 24), static_cast<uint8_t>(now >> 16), static_cast<uint8_t>(now >> 8),
                static_cast<uint8_t>(now)};
}

// ---- alerts ------------------------------------------------------------------------

TScAlertLevel THandshakeLayer::AlertLevelOf(TScAlertDescription description) {
  // Picks the level for alerts sent by RaiseAlert. A warning level here does not let the
  // connection go on, because RaiseAlert throws for either level. Close_notify is not in the list;
  // SendCloseNotify writes its warning level itself.
  switch (description) {
    case adBadCertificate:
    case adUnsupportedCertificate:
    case adCertificateRevoked:
    case adCertificateExpired:
    case adCertificateUnknown:
    case adUserCanceled:
    case adNoRenegotiation:
      return alWarning;
    default:
      return alFatal;
  }
}

void THandshakeLayer::WriteAlert(uint8_t level, uint8_t description) {
  const uint8_t body[2] = {level, description};
  RecordLayer->Send(body, 2, TScContentType::ctAlert);
}

// Does not return: callers rely on the throw and use values right after a failed check without
// testing them again.
void THandshakeLayer::RaiseAlert(TScAlertDescription description, TScErrorCode errorCode) {
  try {
    WriteAlert(AlertLevelCodes[AlertLevelOf(description)], AlertDescriptionCodes[description]);
  } catch (const Exception&) {
    // The peer may be gone already; the failure that made the alert is what counts.
  }
  throw EScAlertError(errorCode, description);
}

TScSSLStatus THandshakeLayer::ProcessAlert(TRecordMessage& record) {
  // An alert is exactly a level byte and a description byte, so the two reads below stay inside
  // the record.
  if (record.ContentLength != 2) RaiseAlert(adDecodeError, seInvalidMessage);
  const uint8_t* body = record.Content->data() + record.ContentOffset;
  // A fatal alert from the peer is raised as an error with its code and gets no alert in reply.
  if (body[0] == AlertLevelCodes[alFatal]) RaiseScErrorFmt(seFailureAlert, {static_cast<int32_t>(body[1])});
  if (body[1] != AlertDescriptionCodes[adCloseNotify]) return ssOK;
  bool answer = false;
  {
    // StateLock covers the decision alone. Shutdown holds send_lock_ when SendCloseNotify takes
    // StateLock, so sending from inside this block would take the two locks in the opposite order
    // and could deadlock.
    std::lock_guard<TCriticalSection> guard(StateLock);
    if (State == htShuttdownSent || State == htShuttedDown) {
      State = htShuttedDown;
    } else {
      // The peer closes first: the state becomes htShuttdownRecv here, and the SendCloseNotify
      // below moves it on to htShuttedDown. Had this side closed first, the branch above would end
      // the exchange without a second answer.
      State = htShuttdownRecv;
      answer = true;
    }
  }
  if (answer) SendCloseNotify();
  return ssShuttedDown;
}

void THandshakeLayer::SendCloseNotify() {
  {
    std::lock_guard<TCriticalSection> guard(StateLock);
    // Close_notify goes out once: a second call finds one of these two states and returns.
    if (State == htShuttdownSent || State == htShuttedDown) return;
    // The state changes before the alert is written, so a concurrent caller already sees it as
    // sent.
    State = State == htShuttdownRecv ? htShuttedDown : htShuttdownSent;
  }
  WriteAlert(AlertLevelCodes[alWarning], AlertDescriptionCodes[adCloseNotify]);
}

// ---- handshake records -------------------------------------------------------------

std::unique_ptr<THandshakeMessage> THandshakeLayer::ExtractMessage(TBytes& data, int32_t offset, int32_t end) {
  // A handshake header is one type byte and a 24-bit length. The sum is formed in 64 bits so that
  // it cannot wrap before the comparison.
  if (static_cast<int64_t>(offset) + 4 > end) return nullptr;
  const uint8_t* header = data.data() + offset;
  const int64_t length = (int64_t{header[1]} << 16) | (int64_t{header[2]} << 8) | int64_t{header[3]};
  // The length is tested before waiting for the body, so a peer cannot make this side collect an
  // oversized message. Bytes 01 00 01 00 announce 256, which makes 260 with the header.
  if (length > MaxMessageLength) RaiseAlert(adDecodeError, seInvalidMessage);
  // Null means "not complete yet", not an error; ProcessHandshakeRecord then keeps the bytes for
  // the next record.
  if (static_cast<int64_t>(offset) + 4 + length > end) return nullptr;
  return std::make_unique<THandshakeMessage>(data, offset);
}

TScSSLStatus THandshakeLayer::ProcessHandshakeRecord(TRecordMessage& record) {
  // Held for the whole record: the answers and the cipher changes they bring must not mix with
  // application data sent by other threads.
  RecordLayer->LockSend();
  ScopeExit unlock([this] { RecordLayer->UnlockSend(); });
  // An empty handshake record carries nothing that could advance the handshake, and TLS forbids
  // it.
  if (record.ContentLength <= 0) RaiseAlert(adDecodeError, seInvalidMessage);

  // The record's bytes in place, or appended to the bytes an earlier record left.
  const bool buffered = FragmentCount > 0;
  TBytes* data = record.Content;
  int32_t offset = record.ContentOffset;
  int32_t end = record.ContentOffset + record.ContentLength;
  if (buffered) {
    // With 100 bytes kept and a record of 50, needed is 150; the new bytes go in at index 100 and
    // parsing starts again at offset 0. The bound is one message of the greatest length plus its
    // 4-byte header.
    const int64_t needed = static_cast<int64_t>(FragmentCount) + record.ContentLength;
    if (needed > MaxMessageLength + 4) RaiseAlert(adDecodeError, seInvalidMessage);
    if (needed > static_cast<int64_t>(FragmentBuffer.size())) FragmentBuffer.resize(static_cast<size_t>(needed));
    std::memcpy(FragmentBuffer.data() + FragmentCount, record.Content->data() + record.ContentOffset,
                static_cast<size_t>(record.ContentLength));
    data = &FragmentBuffer;
    offset = 0;
    end = static_cast<int32_t>(needed);
  }

  const int32_t first = offset;
  for (;;) {
    std::unique_ptr<THandshakeMessage> message = ExtractMessage(*data, offset, end);
    if (!message) break;
    const TScHandshakeType type = message->MessageType();
    // Bytes of an earlier record end up in the first message only.
    const bool fromEarlier = buffered && offset == first;
    // These types sit next to a key change or open a flight, so they have to begin their record
    // and may not be pieced together from an earlier one. Bytes on both sides of a key change
    // would otherwise share one record. A KeyUpdate behind another message in the same record is
    // refused, for example.
    const bool leading = type == htClientHello || type == htServerHello || type == htEndOfEarlyData ||
                         type == htKeyUpdate;
    if ((leading && (offset != first || fromEarlier)) || (type == htFinished && fromEarlier))
      RaiseAlert(adUnexpectedMessage, seUnexpectedPacketType);
    const int32_t messageEnd = message->WriteOffset();
    // The handler runs while State still names the previous message, which is what its order
    // checks compare against; State moves on only after it succeeds.
    ProcessMessage(*message);
    State = type;
    // A TLS 1.3 NewSessionTicket comes after the handshake and is not part of it either
    // (a later post-handshake authentication signs the handshake's transcript).
    const bool outside = type == htHelloRequest || type == htKeyUpdate ||
                         (type == htNewSessionTicket && GetProtocol() == spTls13);
    // Appended after ProcessMessage, because a Finished or CertificateVerify is checked against
    // the transcript before it, and ahead of ContinueHandshake, because the answers sent there
    // cover this message too.
    if (!outside) ProtocolService->AppendToTranscript(*data, offset, messageEnd - offset);
    message.reset();
    offset = messageEnd;
    // The parsed message is released first; whatever has to be sent in reply starts from here,
    // with State and the transcript up to date.
    ContinueHandshake(type);
  }

  const int32_t rest = end - offset;
  if (rest > 0) {
    // Growth can be needed only when the bytes still lie in the record. If they came from
    // FragmentBuffer, the rest is no longer than what it already holds.
    if (rest > static_cast<int32_t>(FragmentBuffer.size())) FragmentBuffer.resize(static_cast<size_t>(rest));
    // memmove, since source and target may overlap in FragmentBuffer. The bytes must be copied at
    // all because the record's own storage is reused once this call returns.
    std::memmove(FragmentBuffer.data(), data->data() + offset, static_cast<size_t>(rest));
  }
  FragmentCount = rest;
  return ssOK;
}

// ---- ChangeCipherSpec and cipher changes ---------------------------------------------

TScSSLStatus THandshakeLayer::ProcessChangeCipherSpec(TRecordMessage& record) {
  if (record.ContentLength != 1 || (*record.Content)[static_cast<size_t>(record.ContentOffset)] != 1)
    RaiseAlert(adDecodeError, seInvalidMessage);
  // In TLS 1.3 this record exists for middlebox compatibility and changes no keys. It is accepted
  // right after a hello and otherwise ignored.
  if (GetProtocol() == spTls13) {
    if (State != htClientHello && State != htServerHello) RaiseAlert(adUnexpectedMessage, seUnexpectedPacketType);
    return ssMessageIncomplete;
  }
  // In the older versions ChangeCipherSpec is not a handshake message and so is missing from the
  // transcript; its place has to be checked here. Accepting it early would switch to keys that are
  // not settled yet.
  bool accepted;
  if (Options->ConnectionEnd == ceServer) {
    if (Resumed) {
      accepted = State == htClientHello;
    } else {
      // A client that sent a certificate must have proved possession of its key first. Without
      // one, RemoteCertificate is null and ClientKeyExchange is the last message before the
      // switch.
      accepted = State == (RemoteCertificate ? htCertificateVerify : htClientKeyExchange);
    }
  } else {
    accepted = State == htNewSessionTicket || State == (Resumed ? htServerHello : htServerHelloDone);
  }
  if (!accepted) RaiseAlert(adUnexpectedMessage, seUnexpectedPacketType);
  // Whichever direction switches first creates the suite for both; the other direction later takes
  // its half from the same object.
  if (!PendingCipherSuite) {
    PendingCipherSuite =
        ProtocolService->CreateCipherSuite(TCipherSuites::GetCipherSuiteDesc(SessionInfo->CipherAlgorithm), cpBoth);
  }
  // The decryptor and MAC are moved out, so the read half of the pending suite can be installed
  // once.
  RecordLayer->SetReadCipher(std::move(PendingCipherSuite->Decryptor), PendingCipherSuite->RemoteIVOrNonce,
                             std::move(PendingCipherSuite->RemoteMAC));
  PendingCipherSuite->RemoteIVOrNonce.clear();
  State = htChangeCipherSpec;
  return ssMessageIncomplete;
}

void THandshakeLayer::SendChangeCipherSpec() {
  // Callers may ask more than once in a handshake; the flag keeps it to one record until
  // SendFinished clears it.
  if (ChangeCipherSpecSent) return;
  const uint8_t body = 1;
  // Sent before the new write cipher is set, so the record itself still travels under the old
  // protection.
  RecordLayer->Send(&body, 1, TScContentType::ctChangeCipherSpec);
  ChangeCipherSpecSent = true;
  // TLS 1.3 installs its keys through ChangeCipher, so nothing in the pending suite is touched.
  if (GetProtocol() == spTls13) return;
  if (!PendingCipherSuite) {
    PendingCipherSuite =
        ProtocolService->CreateCipherSuite(TCipherSuites::GetCipherSuiteDesc(SessionInfo->CipherAlgorithm), cpBoth);
  }
  RecordLayer->SetWriteCipher(std::move(PendingCipherSuite->Encryptor), PendingCipherSuite->LocalIVOrNonce,
                              std::move(PendingCipherSuite->LocalMAC));
  PendingCipherSuite->LocalIVOrNonce.clear();
}

// Derives a suite from the current secrets and installs it at once, without a ChangeCipherSpec.
// cpLocal replaces the write side, cpRemote the read side, cpBoth both; the secrets must already
// be those of the new epoch.
void THandshakeLayer::ChangeCipher(TScCipherPart part) {
  std::unique_ptr<TCipherSuite> suite =
      ProtocolService->CreateCipherSuite(TCipherSuites::GetCipherSuiteDesc(SessionInfo->CipherAlgorithm), part);
  if (part == cpLocal || part == cpBoth)
    RecordLayer->SetWriteCipher(std::move(suite->Encryptor), suite->LocalIVOrNonce, std::move(suite->LocalMAC));
  if (part == cpRemote || part == cpBoth)
    RecordLayer->SetReadCipher(std::move(suite->Decryptor), suite->RemoteIVOrNonce, std::move(suite->RemoteMAC));
}

// ---- messages both sides send ------------------------------------------------------

void THandshakeLayer::SendOutMessage(bool addToTranscript) {
  // Complete comes first because both the transcript and the record need the finished message,
  // including its header.
  OutMessage->Complete();
  if (addToTranscript) ProtocolService->UpdateHandshakeHash(*OutMessage);
  RecordLayer->SendHandshakeMessage(*OutMessage);
}

void THandshakeLayer::SendCertificate(TScCertificateList* certificates) {
  std::vector<TScCertificate*> chain;
  // A null list gives an empty certificate message, which is how a client says it has no
  // certificate to offer.
  if (certificates != nullptr) {
    for (int i = 0; i < certificates->GetCount(); ++i) chain.push_back(certificates->GetCertificate(i));
  }
  OutMessage->Init(htCertificate);
  ProtocolService->WriteCertificateList(*OutMessage, &chain);
  SendOutMessage();
}

void THandshakeLayer::SendCertificateVerify(TScCertificate* certificate) {
  OutMessage->Init(htCertificateVerify);
  ProtocolService->WriteCertificateVerify(*OutMessage, certificate);
  SendOutMessage();
}

void THandshakeLayer::SendFinished() {
  OutMessage->Init(htFinished);
  // Marks where the verify data begins, so that count below covers the body without the handshake
  // header.
  const int32_t start = OutMessage->WriteOffset();
  ProtocolService->WriteFinished(*OutMessage);
  const int32_t count = OutMessage->WriteOffset() - start;
  const bool server = Options->ConnectionEnd == ceServer;
  TTLSHelloExtensions* list = server ? Options->ServerHelloExtensions : Options->ClientHelloExtensions;
  if (list != nullptr) {
    // RFC 5746 ties a renegotiation to the handshake before it through the Finished values, so
    // this side's value is kept in the extension for a later hello.
    if (auto* renegotiation = list->Find<TTLSRenegotiationIndicationExtension>()) {
      if (server) {
        renegotiation->SetServerVerifyData(OutMessage->Data(), start, count);
      } else {
        renegotiation->SetClientVerifyData(OutMessage->Data(), start, count);
      }
    }
  }
  SendOutMessage();
  FinishedSent = true;
  // Cleared after the send, so the next handshake on this connection can send its own
  // ChangeCipherSpec.
  ChangeCipherSpecSent = false;
}

// ---- the peer's certificate ----------------------------------------------------------

void THandshakeLayer::ProcessCertificate(THandshakeMessage& message) {
  // The old certificate and the session's pointer to it are dropped before parsing, so a failure
  // in the middle leaves no earlier peer identity behind.
  RemoteCertificate.reset();
  SessionInfo->PeerCertificate = nullptr;
  TScCertificateList received;
  ProtocolService->ReadCertificateList(message, received);
  if (received.GetCount() == 0) {
    // A server has to identify itself, so an empty list ends the handshake on the client. On a
    // server the callback decides: it gets a null certificate and refuses by setting a status. If
    // it accepts, RemoteCertificate stays null, which ProcessChangeCipherSpec takes into account.
    if (Options->ConnectionEnd == ceClient) RaiseAlert(adDecodeError, sePeerCertificateNotReceived);
    if (Options->OnRemoteCertificateValidation) {
      TScCertificateStatusSet status;
      Options->OnRemoteCertificateValidation(this, nullptr, &received, status);
      if (!status.Empty()) RaiseAlert(adBadCertificate, seCertificateNotValid);
    }
    return;
  }
  // The leaf leaves the list; the rest is freed with it.
  TScCertificate* leaf = received.GetCertificate(0);
  {
    std::unique_ptr<TScStorageItem> item = received.Remove(leaf);
    // Remove hands over ownership, so RemoteCertificate outlives the local list; SessionInfo then
    // receives a pointer to the same object and does not get a copy.
    RemoteCertificate.reset(static_cast<TScCertificate*>(item.release()));
  }
  SessionInfo->PeerCertificate = RemoteCertificate.get();
  TScKey* key = RemoteCertificate->GetKey();
  if (key->Algorithm() == aaDSA) RaiseAlert(adHandshakeFailure, seInvalidPublicKeyAlgorithm);
  // RSA keys below the minimum (2048 bits unless lowered; 1024 at the least) are too
  // weak to stand for the peer.
  if (key->Algorithm() == aaRSA &&
      key->GetBitCount() < std::max<int32_t>(Options->MinPublicKeyLength, 1024))
    RaiseAlert(adInsufficientSecurity, seErrorPublicKeyLength);

  bool verify = true;
  // The callback may clear verify, and TrustServerCertificate has the same effect: the chain check
  // below is skipped, while the key checks above have already been applied.
  if (Options->OnNeedCertificateValidation) Options->OnNeedCertificateValidation(this, verify);
  if (!verify || Options->TrustServerCertificate) return;

  // The chain to check: the leaf again (as a copy), then the others as received.
  TScCertificateList chain;
  {
    // A copy is needed because the chain frees what it is given, while RemoteCertificate keeps the
    // leaf for later signature checks.
    auto copy = std::make_unique<TScCertificate>();
    copy->Assign(RemoteCertificate.get());
    copy->SetName("0");
    chain.Add(copy.release());
  }
  // Taking element 0 until the list is empty keeps the peer's order. The chain owns the
  // certificates afterwards.
  while (received.GetCount() > 0) {
    TScCertificate* next = received.GetCertificate(0);
    std::unique_ptr<TScStorageItem> item = received.Remove(next);
    chain.Add(item.release());
  }
  // The result is a set, so several findings may be present at once. The loop walks the enum
  // values downwards from csInvalidSignature to csOtherError and raises the first one no option
  // excuses. An expired certificate with a bad signature is thus reported as a bad signature,
  // whatever the validity option says. The order of the enum is the order of severity.
  const TScCertificateStatusSet status = VerifyRemoteCertificate(chain);
  for (int value = static_cast<int>(TScCertificateStatus::csInvalidSignature);
       value >= static_cast<int>(TScCertificateStatus::csOtherError); --value) {
    const auto s = static_cast<TScCertificateStatus>(value);
    if (!status.Contains(s)) continue;
    if (Options->IgnoreServerCertificateValidity &&
        (s == TScCertificateStatus::csOtherError || s == TScCertificateStatus::csExpired))
      continue;
    if (Options->IgnoreServerCertificateConstraints &&
        (s == TScCertificateStatus::csInvalidBasicConstraints || s == TScCertificateStatus::csInvalidKeyUsage))
      continue;
    if (Options->IgnoreServerCertificateInsecurity && s == TScCertificateStatus::csInsecureSignature) continue;
    RaiseAlert(adBadCertificate, CertificateStatusError(s));
  }
}

void THandshakeLayer::ProcessCertificateVerify(THandshakeMessage& message) {
  ProtocolService->VerifyCertificateVerify(message, RemoteCertificate.get());
}

// Translates a chain status into the error code shown to the caller; a status without a case of
// its own ends as seCertificateNotValid.
TScErrorCode THandshakeLayer::CertificateStatusError(TScCertificateStatus status) {
  switch (status) {
    case TScCertificateStatus::csExpired:
      return seCertNotValidityPeriod;
    case TScCertificateStatus::csInsecureSignature:
      return seInsecureSignature;
    case TScCertificateStatus::csForbiddenSignature:
      return seForbiddenSignature;
    case TScCertificateStatus::csInvalidPolicies:
      return seInvalidPolicies;
    case TScCertificateStatus::csUnknownCriticalExtension:
      return seUnknownCriticalExtension;
    case TScCertificateStatus::csCRLNotFound:
      return seCRLNotFound;
    case TScCertificateStatus::csCRLIsNotValid:
      return seCRLIsNotValid;
    case TScCertificateStatus::csCertificateIsRevoked:
      return seCertificateIsRevoked;
    case TScCertificateStatus::csInvalidBasicConstraints:
      return seCertCANotValid;
    case TScCertificateStatus::csInvalidKeyUsage:
      return seCertKeyUsageNotValid;
    case TScCertificateStatus::csIssuerNotEqualSubject:
      return seIssuerNotEqualSubject;
    case TScCertificateStatus::csInvalidSubjectName:
      return seInvalidSubjectName;
    case TScCertificateStatus::csUntrustedRoot:
      return seCertNotTrusted;
    case TScCertificateStatus::csInvalidSignature:
      return seCertSignatureNotValid;
    default:
      return seCertificateNotValid;
  }
}

TScCertificateStatusSet THandshakeLayer::VerifyRemoteCertificate(TScCertificateList& certificates) {
  if (certificates.GetCount() == 0) RaiseAlert(adHandshakeFailure, seCertificateNotExists);
  Options->OrderCertificateChain = true;
  const AnsiString serverName = GetServerName();
  // The name from the ClientHello takes precedence; without one, the host name already set in the
  // options stays in force.
  if (!serverName.empty()) Options->CertificateHostName = serverName;
  return TScTLSCertificateChain::Verify(certificates, *Options);
}

// ---- KeyUpdate and key refresh -------------------------------------------------------

void THandshakeLayer::RefreshKeys() {
  if (Handshaking || KeyUpdatePending) return;
  // Set before anything is sent: the messages below go through Send, which ends in
  // StartRenegotiationIfDue, and the flag keeps that call from starting another refresh.
  KeyUpdatePending = true;
  if (GetProtocol() == spTls13) {
    SendKeyUpdate(kurUpdateRequested);
  } else {
    // This layer's method is called directly, because TRecordLayer::Renegotiate returns at once
    // while KeyUpdatePending is set.
    Renegotiate();
  }
}

void THandshakeLayer::SendKeyUpdate(TScKeyUpdateRequest request) {
  OutMessage->Init(htKeyUpdate);
  OutMessage->WriteInt8(KeyUpdateRequestCodes[request]);
  // Sent under the old key and kept out of the transcript. Only then are this side's secret and
  // write cipher advanced, since the peer switches its read key after reading this message.
  SendOutMessage(false);
  if (Options->ConnectionEnd == ceServer) {
    ProtocolService->UpdateServerTrafficSecret();
  } else {
    ProtocolService->UpdateClientTrafficSecret();
  }
  ChangeCipher(cpLocal);
}

void THandshakeLayer::ProcessKeyUpdate(THandshakeMessage& message) {
  // The body is a single byte; a shorter or longer one is refused before it is read.
  if (message.RestCount() != 1) RaiseAlert(adDecodeError, seInvalidMessage);
  KeyUpdatePending = false;
  const uint8_t value = message.ReadInt8();
  if (value > 1) RaiseAlert(adIllegalParameter, seInvalidMessage);
  // The request is only noted here; the peer's read secret and cipher are advanced below, and an
  // answer is a separate step.
  KeyUpdateRequested = value == 1;
  if (Options->ConnectionEnd == ceServer) {
    ProtocolService->UpdateClientTrafficSecret();
  } else {
    ProtocolService->UpdateServerTrafficSecret();
  }
  // The peer uses its new key from the next record on, so the read cipher must be replaced before
  // another record is decrypted; this also sets read_sequence_ back to 0.
  ChangeCipher(cpRemote);
}

// ---- small queries -------------------------------------------------------------------

bool THandshakeLayer::IsPostHandshakeAuthAllowed() const {
  // TLS 1.3 lets a server ask for a certificate after the handshake only if the client offered
  // this extension in its hello.
  return GetProtocol() == spTls13 && Options->ClientHelloExtensions != nullptr &&
         Options->ClientHelloExtensions->Find<TTLSPostHandshakeAuthExtension>() != nullptr;
}

TScCertificate* THandshakeLayer::GetLocalCertificate() const {
  return LocalCertificates->GetCount() > 0 ? LocalCertificates->GetCertificate(0) : nullptr;
}

AnsiString THandshakeLayer::GetServerName() const {
  // Yields an empty string without a ClientHello list, without the extension or without names;
  // with several names the last one is returned.
  if (Options->ClientHelloExtensions == nullptr) return {};
  const auto* names = Options->ClientHelloExtensions->Find<TTLSServerNameExtension>();
  if (names == nullptr || names->ServerNames.Count() == 0) return {};
  return names->ServerNames.Strings(names->ServerNames.Count() - 1);
}

void THandshakeLayer::ClearProtocolSecrets() { ProtocolService->WipeSecrets(); }

// =====================================================================================
// Key exchange helpers
// =====================================================================================

TScKeyExchangeKind KeyExchangeOf(TScSSLCipherAlgorithm suite) {
  // The suites are classified by enum ranges, so the order of TScSSLCipherAlgorithm matters. A
  // suite inserted inside a range takes that range's key exchange.
  if (suite >= caAnon_RC4_128_MD5 && suite <= caAnon_AES_256_CBC_SHA256) return TScKeyExchangeKind::Anonymous;
  if (suite >= caRSA_RC4_128_MD5 && suite <= caRSA_AES_256_GCM_SHA384) return TScKeyExchangeKind::RSA;
  if (suite >= caDHE_RSA_DES_56_CBC_SHA && suite <= caDHE_RSA_CHACHA20_POLY1305_SHA256) return TScKeyExchangeKind::DHE;
  if (suite >= caECDHE_RSA_RC4_128_SHA && suite <= caECDHE_ECDSA_CHACHA20_POLY1305_SHA256)
    return TScKeyExchangeKind::ECDHE;
  // Whatever lies outside the ranges above, other than caNone, counts as a TLS 1.3 suite, whose
  // name does not fix the key exchange.
  return suite == caNone ? TScKeyExchangeKind::None : TScKeyExchangeKind::Tls13;
}

TBytes ECSharedSecret(TScKey& key, const TScCustomECPoint& peer) {
  const TScCustomECCryptography* curve = key.ECCryptography();
  // The other curves use the private scalar as stored; x25519 needs the byte order turned round
  // first.
  if (curve->Name() != x25519) return curve->ComputeSharedSecret(peer, key.GetECPrivateScalar());
  // The x25519 scalar is the private key's bytes read little-endian.
  TBytes bytes = key.GetCurve25519Private();
  // CreateFromBytes takes the highest byte first, so bytes 01 02, meaning 0x0201, are reversed to
  // 02 01. The byte copy is wiped once the number exists.
  std::reverse(bytes.begin(), bytes.end());
  const TBigInteger scalar = TBigInteger::CreateFromBytes(bytes);
  SecureZero(bytes.data(), bytes.size());
  return curve->ComputeSharedSecret(peer, scalar);
}

bool IsAllZero(const TBytes& bytes) {
  // ORs the whole array without leaving early, so the running time does not show where the first
  // non-zero byte is. An empty array counts as all zero.
  uint8_t any = 0;
  for (uint8_t b : bytes) any |= b;
  return any == 0;
}

// =====================================================================================
// Record layer: life cycle
// =====================================================================================

TRecordLayer::TRecordLayer(TScSecurityOptions* options, THandshakeLayerClass handshakeLayerClass)
    : options_(options), random_(&RequireScRandom()), handshake_layer_class_(handshakeLayerClass) {
  if (options == nullptr || handshakeLayerClass == nullptr) RaiseScError(seInvalidInputArgs);
  TScPipeOptions pipeOptions;
  pipeOptions.MinimumSegmentSize = 4096;
  pipeOptions.PauseWriterThreshold = 0;
  pipeOptions.ResumeWriterThreshold = 0;
  output_pipe_ = std::make_unique<TScPipe>(pipeOptions);
  CreateHandshakeLayer();
}

TRecordLayer::~TRecordLayer() {
  // The handshake layer goes first, while the record layer it points back to still has its
  // members.
  handshake_layer_.reset();
  FreeProtection();
}

void TRecordLayer::CreateHandshakeLayer() {
  handshake_layer_ = handshake_layer_class_(this, options_);
  if (!handshake_layer_) RaiseScError(seInvalidInputArgs);
  // The event follows the new layer's flag.
  if (handshake_layer_->Handshaking) {
    handshake_done_event_.ResetEvent();
  } else {
    handshake_done_event_.SetEvent();
  }
}

void TRecordLayer::FreeProtection() {
  write_compressor_.reset();
  read_decompressor_.reset();
  write_cipher_.reset();
  read_cipher_.reset();
  write_mac_.reset();
  read_mac_.reset();
  // The wide allowance applies again as long as no read cipher is set; SetReadCipher narrows it.
  max_expansion_ = 2048;
}

void TRecordLayer::Reset() {
  // Both locks are held, send_lock_ before flush_lock_, so no thread can write a record or flush
  // while the layer is torn down. Code that needs both has to take them in this order.
  std::lock_guard<TCriticalSection> send(send_lock_);
  std::lock_guard<TCriticalSection> flush(flush_lock_);
  handshake_layer_.reset();
  read_sequence_ = 0;
  write_sequence_ = 0;
  FreeProtection();
  max_fragment_length_ = DefaultMaxFragmentLength;
  CreateHandshakeLayer();
}

void TRecordLayer::SetMaxFragmentLength(int32_t value) {
  if (value < 1 || value > DefaultMaxFragmentLength) RaiseScError(seInvalidInputArgs);
  max_fragment_length_ = value;
}

bool TRecordLayer::GetHandshaking() const { return handshake_layer_->Handshaking; }

void TRecordLayer::SetHandshaking(bool value) { handshake_layer_->SetHandshaking(value); }

// =====================================================================================
// Keys
// =====================================================================================

bool TRecordLayer::IsAesGcm(TSymmetricAlgorithm* cipher) const {
  // The mode alone does not tell the ciphers apart, since the cmGCM path also serves ciphers that
  // are not AES. The difference matters in TLS 1.2, where AES-GCM sends 8 nonce bytes in the
  // record and the others derive theirs from the sequence.
  return cipher->GetMode() == cmGCM && dynamic_cast<TCipher_Rijndael*>(cipher) != nullptr;
}

IntfPtr<IScCompression> TRecordLayer::PrepareProtection(TSymmetricAlgorithm& cipher, const TBytes& iv, bool write,
                                                        TBytes& nonce, TBytes& aad) {
  if (cipher.GetMode() == cmGCM) {
    // Four bytes is the fixed part of a TLS 1.2 AES-GCM nonce and twelve a full one;
    // PrepareWriteNonce relies on the first four being present.
    if (iv.size() < 4 || iv.size() > kAeadNonceSize) handshake_layer_->RaiseAlert(adDecodeError, seInvalidInputArgs);
    const auto known = static_cast<int32_t>(iv.size());
    nonce.assign(iv.begin(), iv.end());
    nonce.resize(kAeadNonceSize, 0);
    // For writing, the bytes that were not derived start at a random value: with a 4-byte IV,
    // bytes 4 to 11 are drawn here and IncrementNonce counts them up per record. For reading they
    // stay zero until a record brings them.
    if (write && known < kAeadNonceSize) random_->Random(nonce.data() + known, kAeadNonceSize - known);
    // TLS 1.3 authenticates the 5-byte record header; TLS 1.2 authenticates 13 bytes: sequence 8,
    // type 1, version 2 and length 2.
    aad.resize(handshake_layer_->GetProtocol() == spTls13 ? 5 : 13);
  } else if (cipher.GetMode() == cmCBC) {
    nonce.resize(static_cast<size_t>(cipher.BlockSize()));
    // An IV of another size, such as none, is not set; TLS 1.1 and 1.2 bring a fresh IV with the
    // record.
    if (static_cast<int32_t>(iv.size()) == cipher.BlockSize()) cipher.SetIV(iv);
  }
  TScSSLSessionInfo* session = handshake_layer_->SessionInfo.get();
  // Write and read side each get a compressor object of their own, because the compression state
  // runs on across the records of one direction.
  if (session != nullptr && session->Compression == csRequired) return IntfPtr<IScCompression>(new TScZCompression());
  return {};
}

void TRecordLayer::SetWriteCipher(std::unique_ptr<TSymmetricAlgorithm> cipher, const TBytes& iv,
                                  std::unique_ptr<THashAlgorithm> mac) {
  if (!cipher) RaiseScError(seInvalidInputArgs);
  std::lock_guard<TCriticalSection> send(send_lock_);
  TBytes nonce;
  TBytes aad;
  // Everything that may throw happens on local variables, so a failure leaves the current write
  // protection untouched.
  IntfPtr<IScCompression> compressor = PrepareProtection(*cipher, iv, true, nonce, aad);
  write_cipher_ = std::move(cipher);
  write_mac_ = std::move(mac);
  write_nonce_ = std::move(nonce);
  write_aad_ = std::move(aad);
  write_compressor_ = compressor;
  // The sequence counts records under one key. It enters the MAC, the AAD or the nonce, so both
  // peers must restart it at the same record.
  write_sequence_ = 0;
}

void TRecordLayer::SetReadCipher(std::unique_ptr<TSymmetricAlgorithm> cipher, const TBytes& iv,
                                 std::unique_ptr<THashAlgorithm> mac) {
  if (!cipher) RaiseScError(seInvalidInputArgs);
  TBytes nonce;
  TBytes aad;
  IntfPtr<IScCompression> decompressor = PrepareProtection(*cipher, iv, false, nonce, aad);
  read_cipher_ = std::move(cipher);
  read_mac_ = std::move(mac);
  // The size of this buffer doubles as the MAC length in DecryptRecord; it is 0 for ciphers that
  // bring their own tag.
  read_mac_value_.assign(read_mac_ ? static_cast<size_t>(read_mac_->GetHashSize()) : 0, 0);
  read_nonce_ = std::move(nonce);
  read_aad_ = std::move(aad);
  read_decompressor_ = decompressor;
  read_sequence_ = 0;
  // The allowance is what protection may add to a fragment: CheckNextRecord refuses a record
  // longer than the fragment limit plus this number.
  const TScSSLProtocol protocol = handshake_layer_->GetProtocol();
  if (protocol == spTls13) {
    max_expansion_ = 256;
  } else if (read_decompressor_) {
    max_expansion_ = 2048;
  } else {
    max_expansion_ = 1024;
  }
}

// =====================================================================================
// Sending
// =====================================================================================

void TRecordLayer::IncrementNonce(TBytes& nonce) {
  // Counts up the big-endian number in the bytes from index 4 on, with carry: an ending of 00 FF
  // becomes 01 00. The first four bytes are the fixed part and do not change.
  for (size_t i = nonce.size(); i > 4; --i) {
    if (++nonce[i - 1] != 0) break;
  }
}

void TRecordLayer::SequenceToBytes(int64_t sequence, uint8_t* out) {
  auto value = static_cast<uint64_t>(sequence);
  // Highest byte first: 258 becomes 00 00 00 00 00 00 01 02.
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

void TRecordLayer::Send(const void* data, int32_t count, TScContentType type) {
  if (count < 0 || (count > 0 && data == nullptr)) RaiseScError(seInvalidInputArgs);
  std::lock_guard<TCriticalSection> send(send_lock_);
  const uint16_t version = TScSSLVersionHelper::ProtocolToWire(handshake_layer_->GetProtocol());
  // The wire value keeps the major version in its low byte: 0x0103 gives major 3, minor 1, which
  // is TLS 1.0.
  record_info_.MajorVersion = static_cast<uint8_t>(version & 0xFF);
  record_info_.MinorVersion = static_cast<uint8_t>(version >> 8);
  const auto* bytes = static_cast<const uint8_t*>(data);
  int32_t offset = 0;
  do {
    // With 10 bytes and a limit of 4 the records carry 4, 4 and 2. The loop tests at its end, so a
    // count of 0 still sends one empty record.
    const int32_t fragment = std::min(count - offset, max_fragment_length_);
    // Set again for each fragment, because WriteRecord replaces it with application data when it
    // encrypts for TLS 1.3.
    record_info_.ContentType = type;
    WriteRecord(bytes != nullptr ? bytes + offset : nullptr, fragment);
    offset += fragment;
  } while (offset < count);
  // Checked after the data is out, still under send_lock_. The method called takes the lock once
  // more, so it has to be re-entrant.
  StartRenegotiationIfDue(write_sequence_);
}

void TRecordLayer::SendHandshakeMessage(const THandshakeMessage& message) {
  Send(message.Data().data(), message.WriteOffset(), TScContentType::ctHandshake);
}

void TRecordLayer::StartRenegotiationIfDue(int64_t sequence) {
  // A key should protect a bounded number of records; beyond the limit the keys are refreshed, by
  // KeyUpdate in TLS 1.3 and by renegotiation before it. A client does so only if the options
  // allow it.
  if (sequence <= RenegotiationSequence) return;
  if (options_->ConnectionEnd != ceServer && !options_->UseClientInitiatedRenegotiation) return;
  if (handshake_layer_->Handshaking || handshake_layer_->KeyUpdatePending) return;
  std::lock_guard<TCriticalSection> send(send_lock_);
  handshake_layer_->RefreshKeys();
}

int32_t TRecordLayer::PrepareWriteNonce(uint8_t* out) {
  const TScSSLProtocol protocol = handshake_layer_->GetProtocol();
  const TCipherMode mode = write_cipher_->GetMode();
  int32_t length = 0;
  // TLS 1.1 and 1.2 put a random IV of one block in front of each CBC record, 16 bytes for AES.
  // SSL 3.0 and TLS 1.0 have no such field, so no branch applies and the result is 0.
  if (mode == cmCBC && (protocol == spTls11 || protocol == spTls12)) {
    random_->Random(write_nonce_.data(), static_cast<int32_t>(write_nonce_.size()));
    write_cipher_->SetIV(write_nonce_);
    length = static_cast<int32_t>(write_nonce_.size());
    std::memcpy(out, write_nonce_.data(), write_nonce_.size());
  } else if (mode == cmGCM && protocol != spTls13 && IsAesGcm(write_cipher_.get())) {
    write_cipher_->SetIVRange(write_nonce_.data(), 0, kAeadNonceSize);
    // The peer knows the first four nonce bytes from the key derivation, so only the other eight
    // are sent.
    length = 8;
    std::memcpy(out, write_nonce_.data() + 4, 8);
  } else if (mode == cmGCM) {
    uint8_t nonce[kAeadNonceSize];
    SequenceNonce(write_nonce_, write_sequence_, nonce);
    write_cipher_->SetIVRange(nonce, 0, kAeadNonceSize);
  }
  // Moves to the next nonce after this one is set and copied; using a nonce twice under one key
  // would break GCM. The sequence-based nonces need no such step, as write_sequence_ advances.
  if (length > 0 && mode == cmGCM) IncrementNonce(write_nonce_);
  return length;
}

void TRecordLayer::WriteRecord(const uint8_t* data, int32_t count) {
  TScPipeWriter* writer = output_pipe_->Writer();
  TScMemoryRef memory = writer->GetMemory(count + kRecordOverhead);
  uint8_t* record = memory.Begin();
  uint8_t* body = record + HeaderSize;
  const TScSSLProtocol protocol = handshake_layer_->GetProtocol();
  int32_t length = 0;

  // A ChangeCipherSpec during a TLS 1.3 handshake goes out unencrypted even with a cipher set. It
  // skips the increment of write_sequence_ too, as the peer does not count it in its nonce.
  const bool plain = !write_cipher_ || (protocol == spTls13 && record_info_.ContentType == TScContentType::ctChangeCipherSpec &&
                                        handshake_layer_->Handshaking);
  if (plain) {
    if (count > 0) std::memcpy(body, data, static_cast<size_t>(count));
    length = count;
    record_info_.ContentLength = count;
  } else {
    const int32_t explicitLength = PrepareWriteNonce(body);
    uint8_t* fragment = body + explicitLength;
    int32_t fragmentLength = count;
    // Compression comes before MAC and encryption, so the MAC covers the compressed bytes. The
    // output may exceed the input by at most 1024 bytes, which kRecordOverhead has room for.
    if (write_compressor_ && count > 0) {
      TBytes input(data, data + count);
      TBytes output(static_cast<size_t>(count) + 1024);
      int32_t outLength = static_cast<int32_t>(output.size());
      write_compressor_->Compress(input, 0, count, output, 0, outLength, false);
      if (outLength > count + 1024) RaiseScError(seInvalidMessageLength);
      std::memcpy(fragment, output.data(), static_cast<size_t>(outLength));
      fragmentLength = outLength;
    } else if (count > 0) {
      std::memcpy(fragment, data, static_cast<size_t>(count));
    }
    record_info_.ContentLength = fragmentLength;
    const uint8_t type = ContentCode(record_info_.ContentType);

    int32_t macLength = 0;
    if (write_mac_) {
      const TBytes digest = RecordMac(*write_mac_, write_sequence_, type, record_info_.MajorVersion,
                                      record_info_.MinorVersion, protocol == spSsl3, fragment, fragmentLength);
      macLength = static_cast<int32_t>(digest.size());
      std::memcpy(fragment + fragmentLength, digest.data(), digest.size());
    }

    int32_t bodyLength = fragmentLength + macLength;
    switch (write_cipher_->GetMode()) {
      case cmECB:
        break;
      case cmCBC: {
        const int32_t block = write_cipher_->BlockSize();
        // The padding and its length byte must fill the last block. With block 16 and a body of
        // 37, (37 + 1) % 16 is 6, so 10 padding bytes follow and 37 + 10 + 1 is 48. With a body of
        // 31 the padding is 0 and the length byte alone completes 32.
        const int32_t padding = (block - ((bodyLength + 1) % block)) % block;
        uint8_t* pad = fragment + bodyLength;
        // TLS requires every padding byte to equal the length byte, and the receiver checks it;
        // SSL 3.0 leaves the contents open.
        if (protocol == spSsl3) {
          if (padding > 0) random_->Random(pad, padding);
        } else {
          std::memset(pad, padding, static_cast<size_t>(padding));
        }
        pad[padding] = static_cast<uint8_t>(padding);
        bodyLength += padding + 1;
        break;
      }
      case cmGCM:
        if (protocol == spTls13) {
          // TLS 1.3 hides the real type inside the encrypted part, behind the data, and shows
          // application data outside. For 100 data bytes the inner part is 101, and the length
          // authenticated and sent is 117 with the tag.
          fragment[bodyLength++] = type;
          record_info_.ContentType = TScContentType::ctApplicationData;
          write_aad_[0] = ContentCode(TScContentType::ctApplicationData);
          write_aad_[1] = record_info_.MajorVersion;
          write_aad_[2] = record_info_.MinorVersion;
          PutUInt16BE(write_aad_.data() + 3, bodyLength + kTagSize);
        } else {
          SequenceToBytes(write_sequence_, write_aad_.data());
          write_aad_[8] = type;
          write_aad_[9] = record_info_.MajorVersion;
          write_aad_[10] = record_info_.MinorVersion;
          // TLS 1.2 authenticates the length of the data itself, without the explicit nonce or the
          // tag.
          PutUInt16BE(write_aad_.data() + 11, fragmentLength);
        }
        write_cipher_->SetAAD(write_aad_);
        break;
      default:
        RaiseAssertion("ScLayers", __LINE__);
    }
    write_cipher_->EncryptPtr(fragment, fragment, bodyLength);
    // For 100 bytes under TLS 1.2 AES-GCM, 8 nonce bytes and 100 encrypted bytes make 108, and the
    // tag brings it to 124.
    length = explicitLength + bodyLength;
    if (write_cipher_->GetMode() == cmGCM) {
      const TBytes tag = write_cipher_->GetTag();
      std::memcpy(body + length, tag.data(), kTagSize);
      length += kTagSize;
    }
    ++write_sequence_;
  }
  record_info_.FragmentLength = length;
  // Written last, because the length and, in TLS 1.3, the outer type are known only now.
  record_info_.WriteHeader(record, length);
  writer->Advance(HeaderSize + length);
  const TScFlushResult result = writer->Flush();
  // A canceled or completed pipe has no one left to carry the record, so going on would lose data
  // silently.
  if (result.IsCanceled || result.IsCompleted) throw EScAlertError(seErrorHandshakeProcedure, adInternalError);
}

void TRecordLayer::StartHandshake() {
  std::lock_guard<TCriticalSection> send(send_lock_);
  handshake_layer_->StartHandshake();
}

void TRecordLayer::Renegotiate() {
  std::lock_guard<TCriticalSection> send(send_lock_);
  // Tested under the lock, so that two threads cannot both find the layer idle and start a
  // handshake.
  if (handshake_layer_->Handshaking || handshake_layer_->KeyUpdatePending) return;
  handshake_layer_->Renegotiate();
}

void TRecordLayer::Shutdown() {
  std::lock_guard<TCriticalSection> send(send_lock_);
  handshake_layer_->SendCloseNotify();
}

// =====================================================================================
// Receiving
// =====================================================================================

int32_t TRecordLayer::CheckNextRecord(const TRecordMessage& message, int32_t& needed) {
  const int32_t unread = message.WriteOffset - message.ReadOffset;
  if (unread < HeaderSize) {
    // needed is what must still arrive: with 3 of the 5 header bytes present it is 2. For an empty
    // buffer it is 0, and the header test in ProcessReceived's loop stops the processing instead.
    needed = unread > 0 ? HeaderSize - unread : 0;
    return 0;
  }
  const uint8_t* header = message.Data.data() + message.ReadOffset;
  // Every record of SSL 3.0 and TLS carries major version 3; anything else is not this
  // protocol at all, and is refused before its body is waited for.
  if (header[1] != 3) handshake_layer_->RaiseAlert(adProtocolVersion, seNotAgreeOnProtocol);
  const int32_t length = (header[3] << 8) | header[4];
  if (length > max_fragment_length_ + max_expansion_) handshake_layer_->RaiseAlert(adRecordOverflow, seInvalidMessageLength);
  // For a body of 100, 5 unread bytes give 100 and 105 give 0; with 200 the result is -95, meaning
  // that more records may follow.
  needed = length + HeaderSize - unread;
  return length;
}

TScSSLStatus TRecordLayer::ProcessReceived(TRecordMessage& message, TReceiveBuffer& buffer, int32_t& needed) {
  TScSSLStatus status = ssMessageIncomplete;
  CheckNextRecord(message, needed);
  if (needed > 0) return ssMessageIncomplete;
  // A whole header with the whole body behind it (an empty record included).
  while (message.WriteOffset - message.ReadOffset >= HeaderSize && needed < 1) {
    const uint8_t* header = message.Data.data() + message.ReadOffset;
    message.ContentType = TScLayersHelper::ContentTypeFromWire(header[0]);
    message.MajorVersion = header[1];
    message.MinorVersion = header[2];
    message.FragmentLength = (header[3] << 8) | header[4];
    // Fills in the content and, in TLS 1.3, replaces the content type with the inner one, so the
    // switch below must come after it.
    DecryptRecord(message);
    // The header check allowed for the expansion; here the plain length, after decompression, must
    // meet the limit itself.
    if (message.ContentLength > max_fragment_length_)
      handshake_layer_->RaiseAlert(adRecordOverflow, seInvalidMessageLength);
    switch (message.ContentType) {
      case TScContentType::ctApplicationData:
        // Data received while a handshake runs would fall between two sets of keys or identities,
        // so it is refused.
        if (handshake_layer_->Handshaking)
          handshake_layer_->RaiseAlert(adUnexpectedMessage, seErrorHandshakeProcedure);
        buffer.Write(message.Content->data(), message.ContentOffset, message.ContentLength);
        status = ssOK;
        break;
      case TScContentType::ctChangeCipherSpec:
        status = handshake_layer_->ProcessChangeCipherSpec(message);
        break;
      case TScContentType::ctHandshake:
        status = handshake_layer_->ProcessHandshakeRecord(message);
        break;
      case TScContentType::ctAlert:
        status = handshake_layer_->ProcessAlert(message);
        break;
      default:
        handshake_layer_->RaiseAlert(adUnexpectedMessage, seUnknownMessageType);
    }
    // Advances by the length on the wire, since ContentLength no longer includes padding, MAC or
    // tag.
    message.ReadOffset += HeaderSize + message.FragmentLength;
    // Nothing behind a close_notify is processed.
    if (status == ssShuttedDown) break;
    CheckNextRecord(message, needed);
  }
  message.Compact();
  // After a refresh was asked for, the peer may send a limited number of further records under its
  // old key; beyond that the connection ends.
  if (handshake_layer_->KeyUpdatePending && read_sequence_ > RenegotiationSequence + RenegotiationGrace) {
    handshake_layer_->RaiseAlert(adUnexpectedMessage, seErrorHandshakeProcedure);
  }
  StartRenegotiationIfDue(read_sequence_);
  return status;
}

void TRecordLayer::DecryptRecord(TRecordMessage& message) {
  TBytes& data = message.Data;
  int32_t start = message.ReadOffset + HeaderSize;
  int32_t length = message.FragmentLength;
  const TScSSLProtocol protocol = handshake_layer_->GetProtocol();
  message.Content = &data;

  // Mirrors the plain case of WriteRecord and returns without counting the record, so the sequence
  // numbers of both sides stay equal.
  if (!read_cipher_ || (protocol == spTls13 && message.ContentType == TScContentType::ctChangeCipherSpec &&
                        handshake_layer_->Handshaking)) {
    message.ContentOffset = start;
    message.ContentLength = length;
    return;
  }
  const int32_t macSize = static_cast<int32_t>(read_mac_value_.size());
  // A stream cipher's empty record is its MAC alone, which TLS allows; a CBC record needs
  // a padding byte beyond the MAC.
  if (read_mac_ && (length < macSize || (length == macSize && read_cipher_->GetMode() == cmCBC)))
    handshake_layer_->RaiseAlert(adBadRecordMac, seInvalidMessageLength);

  const uint8_t type = data[static_cast<size_t>(message.ReadOffset)];
  uint8_t* body = data.data() + start;
  int32_t dataLength = 0;
  uint32_t bad = 0;
  // The bytes hashed after the real MAC so that every CBC record costs the same.
  int32_t extraMacBytes = 0;

  switch (read_cipher_->GetMode()) {
    case cmECB:
      read_cipher_->DecryptPtr(body, body, length);
      dataLength = length - macSize;
      std::memcpy(read_mac_value_.data(), body + dataLength, static_cast<size_t>(macSize));
      break;

    case cmCBC: {
      const int32_t block = read_cipher_->BlockSize();
      // CBC decrypts whole blocks only, so another length cannot come from a correct sender.
      if (length % block != 0) handshake_layer_->RaiseAlert(adBadRecordMac, seInvalidMessageLength);
      if (protocol == spTls11 || protocol == spTls12) {
        // The first block is the explicit IV and not data; start, body and length all move past
        // it.
        read_cipher_->SetIVRange(body, 0, block);
        start += block;
        body += block;
        length -= block;
      }
      // Tested again because the IV block was taken off: the MAC and one padding length byte must
      // still fit, or room would go below zero.
      if (length < macSize + 1) handshake_layer_->RaiseAlert(adBadRecordMac, seCorruptMessage);
      read_cipher_->DecryptPtr(body, body, length);
      const uint32_t padding = body[length - 1];
      const auto room = static_cast<uint32_t>(length - macSize - 1);  // the most padding that fits
      // tooLong: 0xFF when the padding claims more than the record holds.
      const uint32_t tooLong = LessMask(room, padding);
      // A padding that is too long is replaced by 0 and work goes on, so the failure is reported
      // only after the MAC. For length 48 and a 20-byte MAC, room is 27; a padding byte of 10 is
      // used as it is, while 200 sets the mask and counts as 0.
      const uint32_t usedPadding = padding & ~tooLong;
      bad |= tooLong;
      if (protocol != spSsl3) {
        // Every byte that may be padding is read; only those within the claimed length count.
        const uint32_t checked = std::min<uint32_t>(255, room);
        uint32_t diff = 0;
        for (uint32_t i = 1; i <= checked; ++i) {
          // The mask is all ones for i up to usedPadding and zero beyond. The loop therefore runs
          // equally long for a given record length, whatever the padding byte says.
          const uint32_t inPadding = LessMask(i, usedPadding + 1);
          diff |= inPadding & (body[static_cast<uint32_t>(length) - 1 - i] ^ usedPadding);
        }
        bad |= LessMask(0, diff);
      }
      dataLength = static_cast<int32_t>(room - usedPadding);
      std::memcpy(read_mac_value_.data(), body + dataLength, static_cast<size_t>(macSize));
      // Keeps dataLength plus extraMacBytes constant for a given record. In the example with
      // padding 10, the data is 17 bytes and the extra 11, together 28, which is 48 less the MAC.
      extraMacBytes = length - macSize - dataLength;
      break;
    }

    case cmGCM: {
      uint8_t nonce[kAeadNonceSize];
      if (protocol == spTls13) {
        if (length < kTagSize) handshake_layer_->RaiseAlert(adBadRecordMac, seInvalidMessageLength);
        SequenceNonce(read_nonce_, read_sequence_, nonce);
        read_cipher_->SetIVRange(nonce, 0, kAeadNonceSize);
        // The authenticated data is the record header exactly as it arrived, so a changed type or
        // length makes the tag fail.
        std::memcpy(read_aad_.data(), data.data() + message.ReadOffset, HeaderSize);
        read_cipher_->SetAAD(read_aad_);
        dataLength = length - kTagSize;
        read_cipher_->SetTag(body, dataLength, kTagSize);
        try {
          read_cipher_->DecryptPtr(body, body, dataLength);
        } catch (const Exception&) {
          handshake_layer_->RaiseAlert(adBadRecordMac, seInvalidEncData);
        }
        while (dataLength > 0 && body[dataLength - 1] == 0) --dataLength;
        // The step above removed zero padding from the end; the last non-zero byte is the real
        // type. The bytes 68 69 16 00 00 shrink to three, 16 names a handshake record, and two
        // data bytes remain. A record of nothing but zeros has no type and is refused.
        if (dataLength == 0) handshake_layer_->RaiseAlert(adBadRecordMac, seCorruptMessage);
        --dataLength;
        message.ContentType = TScLayersHelper::ContentTypeFromWire(body[dataLength]);
        // ChangeCipherSpec exists in TLS 1.3 only as an unencrypted record, so it may not appear
        // as an inner type.
        if (message.ContentType == TScContentType::ctChangeCipherSpec)
          handshake_layer_->RaiseAlert(adBadRecordMac, seCorruptMessage);
        break;
      }
      if (IsAesGcm(read_cipher_.get())) {
        if (length < kTagSize + 8) handshake_layer_->RaiseAlert(adBadRecordMac, seInvalidMessageLength);
        // The sender's eight explicit bytes complete the nonce; the first four stay as the key
        // derivation gave them.
        std::memcpy(read_nonce_.data() + 4, body, 8);
        read_cipher_->SetIVRange(read_nonce_.data(), 0, kAeadNonceSize);
        start += 8;
        body += 8;
        length -= 8;
      } else {
        if (length < kTagSize) handshake_layer_->RaiseAlert(adBadRecordMac, seInvalidMessageLength);
        SequenceNonce(read_nonce_, read_sequence_, nonce);
        read_cipher_->SetIVRange(nonce, 0, kAeadNonceSize);
      }
      dataLength = length - kTagSize;
      SequenceToBytes(read_sequence_, read_aad_.data());
      read_aad_[8] = type;
      read_aad_[9] = message.MajorVersion;
      read_aad_[10] = message.MinorVersion;
      // The length of the data alone, matching what WriteRecord authenticates; explicit nonce and
      // tag are already taken off.
      PutUInt16BE(read_aad_.data() + 11, dataLength);
      read_cipher_->SetAAD(read_aad_);
      read_cipher_->SetTag(body, dataLength, kTagSize);
      try {
        read_cipher_->DecryptPtr(body, body, dataLength);
      } catch (const Exception&) {
        handshake_layer_->RaiseAlert(adBadRecordMac, seInvalidEncData);
      }
      break;
    }

    default:
      RaiseAssertion("ScLayers", __LINE__);
  }

  // Computed even if the padding was found wrong, so that bad padding and a bad MAC take the same
  // path and end in the same alert below.
  if (read_mac_) {
    const TBytes digest = RecordMac(*read_mac_, read_sequence_, type, message.MajorVersion, message.MinorVersion,
                                    protocol == spSsl3, body, dataLength);
    if (static_cast<int32_t>(digest.size()) != macSize ||
        CompareBufConstTime(digest.data(), read_mac_value_.data(), macSize) != 0) {
      bad = 1;
    }
    if (extraMacBytes > 0) {
      // As much hashing again as the padding took from the data.
      read_mac_->Initialize();
      read_mac_->HashCore(body + dataLength, 0, extraMacBytes);
      (void)read_mac_->HashFinal();
    }
  }
  // The one place where padding and MAC failures are reported, before any of the data is passed
  // on.
  if (bad != 0) handshake_layer_->RaiseAlert(adBadRecordMac, seCorruptMessage);

  message.ContentOffset = start;
  message.ContentLength = dataLength;
  if (read_decompressor_ && dataLength >= 1) {
    int32_t position = start;
    int32_t rest = dataLength;
    // Starts with four times the compressed size as a guess; the loop enlarges the buffer if it
    // fills up.
    decompressed_.assign(static_cast<size_t>(dataLength) * 4, 0);
    int32_t written = 0;
    for (;;) {
      int32_t room = static_cast<int32_t>(decompressed_.size()) - written;
      const int32_t before = room;
      const bool ended = read_decompressor_->DecompressStep(data, position, rest, decompressed_, written, room);
      // room shrinks by what the step produced, so the difference is the number of new bytes.
      written += before - room;
      if (ended || rest <= 0) break;
      // Tested before the buffer grows, so a small record that expands enormously is stopped
      // early. The final size is checked again in ProcessReceived.
      if (written > max_fragment_length_) handshake_layer_->RaiseAlert(adRecordOverflow, seInvalidMessageLength);
      if (room == 0) decompressed_.resize(decompressed_.size() + static_cast<size_t>(rest) * 4);
    }
    // The content now lies in decompressed_, which the next compressed record overwrites; whoever
    // needs the bytes longer must copy them.
    message.Content = &decompressed_;
    message.ContentOffset = 0;
    message.ContentLength = written;
  }
  // Reached only for a record that passed its checks; the number then matches the sender's for the
  // next record.
  ++read_sequence_;
}

}  // namespace kestro
