/*
 * Derives the TLS 1.3 secrets with HKDF and uses them for traffic ciphers, Finished messages,
 * pre-shared-key binders and session tickets. schedule_secret_ links the stages: early, handshake,
 * application and resumption must run in that order, as each one reads what the one before left.
 * Traffic and resumption secrets also take in the transcript hash at the moment of the call, so a
 * stage run one message too early or late gives keys the peer does not have. The hash follows the
 * session's cipher suite, which must therefore be set first.
 */
#include "secure/tls/ScTLS13HandshakeLayer.h"

#include <algorithm>
#include <cstring>

#include "crypto/CRHash.h"
#include "platform/Scope.h"

namespace kestro {

// --- THMACDeriveKeyBytes ---------------------------------------------------------------

THMAC THMACDeriveKeyBytes::MakeHMAC(THashAlgorithmClass hashClass, const TBytes& prk) {
  // Runs from the constructor's initializer list, so bad input is refused before hmac_ is built.
  // HKDF-Expand needs a real key, hence the refusal of an empty one.
  if (hashClass == nullptr || prk.empty()) RaiseScError(seInvalidInputArgs);
  return THMAC(hashClass, prk);
}

THMACDeriveKeyBytes::THMACDeriveKeyBytes(THashAlgorithmClass hashClass, const TBytes& prk, const TBytes& info)
    : hmac_(MakeHMAC(hashClass, prk)) {
  // info_ is the caller's info with the block counter as its last byte, 0 until NextBlock raises
  // it. Reserving the extra byte first keeps push_back from moving the data and leaving an unwiped
  // copy in freed memory.
  info_.reserve(info.size() + 1);
  info_ = info;
  info_.push_back(0);
  NextBlock();
}

THMACDeriveKeyBytes::~THMACDeriveKeyBytes() {
  WipeBytes(info_);
  WipeBytes(block_);
  WipeBytes(t_);
}

void THMACDeriveKeyBytes::NextBlock() {
  // T(i) = HMAC(T(i - 1) + info + i), T(0) empty. The HMAC starts over only when a
  // further block is asked for: most expansions take one.
  if (!ready_) hmac_.Initialize();
  ready_ = false;
  // Raised before it is hashed, so the first block uses 1, as HKDF numbers them.
  ++info_.back();
  hmac_.HashCore(t_.data(), 0, TlsLength(t_));
  hmac_.HashCore(info_.data(), 0, TlsLength(info_));
  TBytes next = hmac_.HashFinal();
  WipeBytes(t_);
  // t_ keeps the whole block as input for the next one, while block_ and block_pos_ track what
  // GetBytes has yet to hand out.
  t_ = next;
  WipeBytes(block_);
  block_ = std::move(next);
  block_pos_ = 0;
}

// Takes further blocks as needed: with SHA-256, 48 bytes are the 32 of T(1) and the first 16 of
// T(2). Later calls go on in the same stream, so two calls do not give the same bytes.
TBytes THMACDeriveKeyBytes::GetBytes(int32_t count) {
  if (count < 0) RaiseScError(seInvalidInputArgs);
  TBytes result(static_cast<size_t>(count));
  TakeStreamBytes(result.data(), count, block_, block_pos_, [this] { NextBlock(); });
  return result;
}

// --- TTls13HandshakeProtocol: HKDF -----------------------------------------------------

TTls13HandshakeProtocol::~TTls13HandshakeProtocol() {
  // A new member that holds a secret has to be added to this list, or it is freed without being
  // wiped. empty_hash_ is left out because the hash of empty input is public.
  for (TBytes* secret : {&schedule_secret_, &binder_key_, &binder_finished_key_, &client_traffic_secret_,
                         &server_traffic_secret_, &client_handshake_traffic_secret_, &server_handshake_traffic_secret_,
                         &client_application_traffic_secret_, &server_application_traffic_secret_,
                         &resumption_master_secret_, &retry_hash_}) {
    WipeBytes(*secret);
  }
}

THashAlgorithmClass TTls13HandshakeProtocol::HashClass() const {
  // Any suite hash other than SHA-384 falls to SHA-256, so asking before the suite is chosen gives
  // an answer that may change later.
  if (GetSuiteHash() == TScHashAlgorithm::haSHA2_384) return THash_SHA2_384::StaticClass();
  return THash_SHA2_256::StaticClass();
}

int32_t TTls13HandshakeProtocol::HashLength() const { return HashClass()->HashSize(); }

std::unique_ptr<THashAlgorithm> TTls13HandshakeProtocol::CreateHashAlgorithm() {
  return std::unique_ptr<THashAlgorithm>(HashClass()->Create());
}

TBytes TTls13HandshakeProtocol::HkdfExtract(const TBytes& salt, const TBytes& ikm) {
  // THMAC is built directly because MakeHMAC refuses an empty key, and DeriveEarlySecret passes an
  // empty salt. HMAC pads a short key with zeros, so an empty salt equals the hash-length zeros
  // that HKDF prescribes.
  THMAC hmac(HashClass(), salt);
  return hmac.ComputeHash(ikm);
}

TBytes TTls13HandshakeProtocol::HkdfExpand(const TBytes& prk, const TBytes& info, int32_t length) {
  THMACDeriveKeyBytes expand(HashClass(), prk, info);
  return expand.GetBytes(length);
}

TBytes TTls13HandshakeProtocol::HkdfExpandLabel(const TBytes& secret, const AnsiString& label, const TBytes& context,
                                                int32_t length) {
  // The context length is written as a single byte below, so a longer context could not be
  // encoded.
  if (context.size() > 255) RaiseAlert(adDecodeError, seInvalidInputArgs);
  static constexpr char kPrefix[] = "tls13 ";
  const size_t labelLength = label.size() + 6;
  if (labelLength > 255 || length < 0 || length > 0xFFFF) RaiseScError(seInvalidInputArgs);
  // The HkdfLabel of RFC 8446 section 7.1. For label "key", length 16 and no context it is 00 10,
  // 09, the nine characters "tls13 key", then 00: 13 bytes in all, just what the reserve asks for.
  TBytes info;
  info.reserve(4 + labelLength + context.size());
  info.push_back(static_cast<uint8_t>(length >> 8));
  info.push_back(static_cast<uint8_t>(length & 0xFF));
  info.push_back(static_cast<uint8_t>(labelLength));
  info.insert(info.end(), kPrefix, kPrefix + 6);
  info.insert(info.end(), label.begin(), label.end());
  info.push_back(static_cast<uint8_t>(context.size()));
  info.insert(info.end(), context.begin(), context.end());
  return HkdfExpand(secret, info, length);
}

// Takes the finished hash of the messages, not the messages themselves; the length of that hash is
// also the length of the secret.
TBytes TTls13HandshakeProtocol::DeriveSecret(const TBytes& secret, const AnsiString& label,
                                             const TBytes& transcriptHash) {
  return HkdfExpandLabel(secret, label, transcriptHash, TlsLength(transcriptHash));
}

const TBytes& TTls13HandshakeProtocol::GetEmptyHash() {
  // Kept after the first use and tied to the hash of that time, so it must be cleared when the
  // suite changes, as ResumeFromTicket does.
  if (empty_hash_.empty()) empty_hash_ = CreateHashAlgorithm()->ComputeHash(TBytes());
  return empty_hash_;
}

void TTls13HandshakeProtocol::SetResumptionMasterSecret(const TBytes& value) {
  // The wipe comes before the copy, so value must not refer to resumption_master_secret_ itself.
  WipeBytes(resumption_master_secret_);
  resumption_master_secret_ = value;
}

// --- key schedule ----------------------------------------------------------------------

void TTls13HandshakeProtocol::DeriveEarlySecret(const TBytes& preSharedKey) {
  const int32_t hashLength = HashLength();
  // Without a pre-shared key the schedule still starts here, with hash-length zeros in its place:
  // 32 for SHA-256, 48 for SHA-384.
  TBytes early = HkdfExtract(TBytes(), preSharedKey.empty() ? TBytes(static_cast<size_t>(hashLength)) : preSharedKey);
  TWipeBytesOnExit wipe{&early};
  WipeBytes(binder_key_);
  WipeBytes(binder_finished_key_);
  // Binder keys exist only for a pre-shared key, and "res binder" is the label for keys that come
  // from tickets. Without one, both members stay empty.
  if (!preSharedKey.empty()) {
    binder_key_ = DeriveSecret(early, "res binder", GetEmptyHash());
    binder_finished_key_ = HkdfExpandLabel(binder_key_, "finished", TBytes(), hashLength);
  }
  WipeBytes(schedule_secret_);
  schedule_secret_ = DeriveSecret(early, "derived", GetEmptyHash());
}

void TTls13HandshakeProtocol::DeriveHandshakeSecret(const TBytes& sharedSecret) {
  // The salt is what DeriveEarlySecret left. The transcript must end with the ServerHello at this
  // point, since DeriveTrafficSecrets hashes it as it stands.
  TBytes secret = HkdfExtract(schedule_secret_, sharedSecret);
  TWipeBytesOnExit wipe{&secret};
  DeriveTrafficSecrets(secret, "c hs traffic", "s hs traffic", client_handshake_traffic_secret_,
                       server_handshake_traffic_secret_);
  WipeBytes(schedule_secret_);
  schedule_secret_ = DeriveSecret(secret, "derived", GetEmptyHash());
}

void TTls13HandshakeProtocol::DeriveApplicationSecrets() {
  // No new key material enters at this stage, so zeros take its place. The transcript must reach
  // the server's Finished and go no further.
  TBytes master = HkdfExtract(schedule_secret_, TBytes(static_cast<size_t>(HashLength())));
  DeriveTrafficSecrets(master, "c ap traffic", "s ap traffic", client_application_traffic_secret_,
                       server_application_traffic_secret_);
  WipeBytes(schedule_secret_);
  // The master secret is kept as it is, without a "derived" step, because DeriveResumptionSecret
  // expands it directly.
  schedule_secret_ = std::move(master);
}

void TTls13HandshakeProtocol::DeriveTrafficSecrets(const TBytes& secret, const AnsiString& clientLabel,
                                                   const AnsiString& serverLabel, TBytes& clientSecret,
                                                   TBytes& serverSecret) {
  // One hash serves both directions. Each secret is stored twice: in the stage's own member, which
  // Finished and KeyUpdate need later, and in client_traffic_secret_ or server_traffic_secret_,
  // the pair that CreateCipherSuite reads. Secrets of the earlier stage's pair are gone after
  // this, so a cipher still needing them must be built before.
  TBytes hash = GetTranscriptHash();
  WipeBytes(clientSecret);
  WipeBytes(serverSecret);
  WipeBytes(client_traffic_secret_);
  WipeBytes(server_traffic_secret_);
  clientSecret = DeriveSecret(secret, clientLabel, hash);
  client_traffic_secret_ = clientSecret;
  serverSecret = DeriveSecret(secret, serverLabel, hash);
  server_traffic_secret_ = serverSecret;
}

void TTls13HandshakeProtocol::DeriveResumptionSecret() {
  // Covers the transcript through the client's Finished. It is the last use of the master secret,
  // so schedule_secret_ is wiped and no further stage can follow.
  TBytes hash = GetTranscriptHash();
  SetResumptionMasterSecret(DeriveSecret(schedule_secret_, "res master", hash));
  WipeBytes(schedule_secret_);
}

void TTls13HandshakeProtocol::UpdateClientTrafficSecret() {
  // The KeyUpdate step: the next secret comes from the present one alone, without the transcript.
  // Ciphers already built keep their old key until CreateCipherSuite makes new ones.
  TBytes next = HkdfExpandLabel(client_application_traffic_secret_, "traffic upd", TBytes(), HashLength());
  WipeBytes(client_application_traffic_secret_);
  WipeBytes(client_traffic_secret_);
  client_application_traffic_secret_ = next;
  client_traffic_secret_ = std::move(next);
}

void TTls13HandshakeProtocol::UpdateServerTrafficSecret() {
  // Apart from the client's step because a KeyUpdate changes one direction only; the two sides may
  // have made different numbers of updates.
  TBytes next = HkdfExpandLabel(server_application_traffic_secret_, "traffic upd", TBytes(), HashLength());
  WipeBytes(server_application_traffic_secret_);
  WipeBytes(server_traffic_secret_);
  server_application_traffic_secret_ = next;
  server_traffic_secret_ = std::move(next);
}

// Does nothing: TLS 1.3 has no master secret made from a pre-master secret and the randoms. The
// Derive methods above take its place.
void TTls13HandshakeProtocol::ComputeMasterSecret(const TBytes& preMasterSecret, const TBytes& seed,
                                                  const AnsiString& label) {
  (void)preMasterSecret;
  (void)seed;
  (void)label;
}

// --- cipher states ---------------------------------------------------------------------

std::unique_ptr<TSymmetricAlgorithm> TTls13HandshakeProtocol::MakeTrafficCipher(const TScCipherSuiteDesc& suite,
                                                                                const TBytes& secret, TBytes& iv) {
  // The key is as long as the suite asks, while the IV is 12 bytes for every suite. Both come from
  // the traffic secret alone, so the peer reaches the same values from its own copy.
  TBytes key = HkdfExpandLabel(secret, "key", TBytes(), suite.KeyMaterialLength);
  TWipeBytesOnExit wipe{&key};
  std::unique_ptr<TSymmetricAlgorithm> cipher(suite.CipherClass()->Create());
  if (!cipher) RaiseScError(seInvalidInputArgs);
  cipher->SetMode(suite.CipherMode);
  cipher->SetKey(key);
  iv = HkdfExpandLabel(secret, "iv", TBytes(), 12);
  return cipher;
}

std::unique_ptr<TCipherSuite> TTls13HandshakeProtocol::CreateCipherSuite(const TScCipherSuiteDesc& suite,
                                                                         TScCipherPart part) {
  if (suite.CipherMode != cmGCM) RaiseScError(seInvalidInputArgs);
  auto result = std::make_unique<TCipherSuite>();
  // Each side encrypts with its own secret and decrypts with the other's: a server's Encryptor
  // takes server_traffic_secret_. A direction that part leaves out stays without a cipher, so
  // reading and writing can change keys at different times.
  const bool server = connection_end_ == ceServer;
  if (part == cpLocal || part == cpBoth) {
    result->Encryptor = MakeTrafficCipher(suite, server ? server_traffic_secret_ : client_traffic_secret_,
                                          result->LocalIVOrNonce);
  }
  if (part == cpRemote || part == cpBoth) {
    result->Decryptor = MakeTrafficCipher(suite, server ? client_traffic_secret_ : server_traffic_secret_,
                                          result->RemoteIVOrNonce);
  }
  return result;
}

// --- HelloRetryRequest -----------------------------------------------------------------

void TTls13HandshakeProtocol::SaveTranscriptHash() { retry_hash_ = GetTranscriptHash(); }

void TTls13HandshakeProtocol::ResetTranscriptForRetry() {
  // After a HelloRetryRequest the first ClientHello counts only as a message_hash message holding
  // its hash (RFC 8446 section 4.4.1). SaveTranscriptHash must have run while the transcript held
  // just that hello; here the old bytes are cleared and the substitute becomes the first entry.
  if (transcript_length_ > 0) std::fill(transcript_.begin(), transcript_.begin() + transcript_length_, uint8_t{0});
  transcript_length_ = 0;
  THandshakeMessage message;
  message.Init(htMessageHash);
  message.WriteBuf(retry_hash_);
  message.Complete();
  UpdateHandshakeHash(message);
}

// --- Finished --------------------------------------------------------------------------

TBytes TTls13HandshakeProtocol::ComputeVerifyData(TScSSLConnectionEnd side) {
  TBytes hash = GetTranscriptHash();
  TBytes& handshakeSecret = side == ceServer ? server_handshake_traffic_secret_ : client_handshake_traffic_secret_;
  // The handshake secret of the side is preferred because client_traffic_secret_ and
  // server_traffic_secret_ may already hold application secrets when a Finished is handled. Once
  // it is used up, a later call falls back to the current traffic secret.
  const TBytes& base =
      !handshakeSecret.empty() ? handshakeSecret : (side == ceServer ? server_traffic_secret_ : client_traffic_secret_);
  TBytes finishedKey = HkdfExpandLabel(base, "finished", TBytes(), TlsLength(hash));
  TWipeBytesOnExit wipe{&finishedKey};
  // base may refer to this very member, so the wipe has to wait until finishedKey is derived.
  WipeBytes(handshakeSecret);
  THMAC hmac(HashClass(), finishedKey);
  return hmac.ComputeHash(hash);
}

void TTls13HandshakeProtocol::WriteFinished(THandshakeMessage& message) {
  WriteVerifyData(message, ComputeVerifyData(connection_end_));
}

void TTls13HandshakeProtocol::VerifyFinished(const TBytes& data, int32_t offset, int32_t count) {
  // The expected value is the other side's: a server computes what the client should have sent.
  CheckVerifyData(data, offset, count, ComputeVerifyData(connection_end_ == ceServer ? ceClient : ceServer));
}

// --- binders ---------------------------------------------------------------------------

TBytes TTls13HandshakeProtocol::ComputeBinder(const TBytes& data, int32_t offset, int32_t count,
                                              const TBytes& resumptionSecret, const TBytes& nonce) {
  // Added in 64 bits, as two large int32_t values could overflow and pass the check.
  if (offset < 0 || count < 0 || static_cast<int64_t>(offset) + count > static_cast<int64_t>(data.size())) {
    RaiseScError(seInvalidInputArgs);
  }
  // The ticket's nonce makes a separate key for each ticket of one session, all from the same
  // resumption secret.
  TBytes psk = HkdfExpandLabel(resumptionSecret, "resumption", nonce, HashLength());
  TWipeBytesOnExit wipe{&psk};
  // Besides the binder key this sets schedule_secret_, so after a match the key schedule has
  // already taken in the pre-shared key.
  DeriveEarlySecret(psk);
  std::unique_ptr<THashAlgorithm> hash = CreateHashAlgorithm();
  hash->HashCore(data.data(), offset, count);
  TBytes digest = hash->HashFinal();
  THMAC hmac(HashClass(), binder_finished_key_);
  return hmac.ComputeHash(digest);
}

void TTls13HandshakeProtocol::WritePskBinders(THandshakeMessage& message, const TBytes& resumptionSecret,
                                              const TBytes& nonce) {
  const int32_t hashLength = HashLength();
  // The hash starts at the 4-byte handshake header, so the header and the binder's length fields
  // must be in place already. With the body at 9, the end at 309 and a 32-byte hash, start is 5
  // and count is 309 - 32 - 9 + 1 = 269: hashing stops at 274, the three length bytes follow, and
  // the binder fills 277 to 308.
  const int32_t start = message.BodyOffset() - 4;
  // Up to the binders list: its 2-byte length and the binder's 1-byte length stay out.
  const int32_t count = message.WriteOffset() - hashLength - message.BodyOffset() + 1;
  if (count <= 0) RaiseScError(seInvalidInputArgs);
  TBytes binder = ComputeBinder(message.Data(), start, count, resumptionSecret, nonce);
  std::memcpy(message.Data().data() + (message.WriteOffset() - hashLength), binder.data(),
              static_cast<size_t>(hashLength));
}

}  // namespace kestro

// --- session tickets -------------------------------------------------------------------

namespace kestro {

void TTls13HandshakeProtocol::WriteNewSessionTicket(THandshakeMessage& message, TScSSLSessionInfo& session) {
  // Set before EncodeTicket, which builds the ticket from the session; the resumption secret must
  // therefore be derived by now.
  session.SetMasterSecret(resumption_master_secret_);
  std::unique_ptr<TScNewSessionTicketExt> ticket = EncodeTicket(session);
  message.WriteInt32(ticket->LifeTime);
  message.WriteInt32(ticket->AgeAdd);
  message.WriteBuf8(ticket->Nonce);
  message.WriteBuf16(ticket->Ticket);
  // An empty extension list; the field is required even so.
  message.WriteInt16(0);
}

void TTls13HandshakeProtocol::ReadNewSessionTicket(THandshakeMessage& message, TScSSLSessionInfo& session) {
  auto ticket = std::make_unique<TScNewSessionTicketExt>();
  ticket->LifeTime = message.ReadInt32();
  ticket->AgeAdd = message.ReadInt32();
  ticket->Nonce = message.ReadBytes(message.ReadInt8());
  ticket->Ticket = message.ReadBytes(message.ReadInt16());
  ticket->Extensions.Read(message, connection_end_);
  ticket->CreateTime = GetUnixTime();
  // The session's ticket list takes over the ticket. The master secret stored next is the
  // resumption secret, from which ComputeBinder later makes the key with this ticket's nonce.
  session.Tickets().Add(ticket.release());
  session.SetMasterSecret(resumption_master_secret_);
}

// Returns the index of the first identity whose ticket decodes and whose binder matches, or -1.
// DecodeTicket writes to session before the binder is checked, so its contents count only when the
// result is not negative.
int32_t TTls13HandshakeProtocol::ResumeFromTicket(THandshakeMessage& message, const TTLSHelloExtensions& extensions,
                                                  TScSSLSessionInfo& session) {
  auto* psk = extensions.Find<TTLSPreSharedKeyExtension>();
  if (psk == nullptr) return -1;
  const int32_t count = psk->IdentityCount();
  // The binders list (its length, then each binder with its length) ends the message; the
  // binders cover what comes before it. Each binder is as long as its own ticket's hash.
  int64_t bindersLength = 2;
  for (int32_t i = 0; i < count; ++i) bindersLength += 1 + static_cast<int64_t>(psk->IdentityAt(i)->Data.size());
  const int32_t start = message.BodyOffset() - 4;
  // Counted back from the read position, so the message must have been read to its end, and the
  // pre-shared-key extension must be its last.
  const int64_t length = static_cast<int64_t>(message.ReadOffset()) - start - bindersLength;
  if (length <= 0) return -1;
  // The empty-input hash is kept per hash: whatever suite the handshake goes on with
  // makes its own again.
  ScopeExit forget([this] { empty_hash_.clear(); });
  for (int32_t i = 0; i < count; ++i) {
    TScNewSessionTicket* identity = psk->IdentityAt(i);
    if (!DecodeTicket(*identity, session)) continue;
    // The ticket's suite decides the hash of its binder.
    Session().CipherAlgorithm = session.CipherAlgorithm;
    // The previous identity may have used another hash, and DeriveEarlySecret would take its stale
    // empty hash for this one.
    empty_hash_.clear();
    TBytes binder =
        ComputeBinder(message.Data(), start, static_cast<int32_t>(length), session.MasterSecret(), session.Data);
    const bool match = identity->Data.size() == binder.size() &&
                       EqualConstTime(identity->Data, 0, binder, TlsLength(binder));
    WipeBytes(binder);
    if (match) return i;
    // ComputeBinder left an early secret built on a key the client did not prove; it must not
    // carry into the handshake.
    WipeBytes(schedule_secret_);
  }
  return -1;
}

}  // namespace kestro
