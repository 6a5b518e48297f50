// The per-version protocol service of a TLS handshake. It reaches its handshake layer
// (THandshakeLayer, ScLayers.h) for the options, the session, the hello randoms, the
// extended-master-secret and handshaking flags and the alert sender.
//
// THandshakeProtocolService the base of the version classes (TLS 1.0-1.2, TLS 1.3, SSL 3.0):
//                           the transcript of the handshake messages and its hash, the master
//                           secret, and the virtual steps the layer calls.
//
// A service belongs to one handshake and is used by the thread that drives it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "crypto/CRHashAlgorithm.h"
#include "platform/Classes.h"
#include "platform/Types.h"
#include "secure/foundation/ScUtils.h"
#include "secure/pki/ScCertificateNames.h"
#include "secure/pki/ScVantorCertificate.h"
#include "secure/tls/ScCipherSuites.h"
#include "secure/tls/ScSSLExtensions.h"
#include "secure/tls/ScSSLMessages.h"
#include "secure/tls/ScSSLTypes.h"

namespace kestro {

// A byte count as the 32-bit length the messages and digests take; larger raises
// seInvalidInputArgs.
int32_t TlsLength(const TBytes& bytes);

class THandshakeLayer;

// Which cipher states CreateCipherSuite builds.
enum TScCipherPart : uint8_t { cpLocal, cpRemote, cpBoth };

class THandshakeProtocolService;
// The class of a protocol service, with its virtual constructor.
struct THandshakeProtocolServiceMeta : TClass {
  using TClass::TClass;
  virtual std::unique_ptr<THandshakeProtocolService> Create(THandshakeLayer* layer,
                                                            TScSSLConnectionEnd connectionEnd) const {
    (void)layer;
    (void)connectionEnd;
    return nullptr;
  }
};
using THandshakeProtocolServiceClass = const THandshakeProtocolServiceMeta*;

template <class T>
struct TProtocolServiceMeta : THandshakeProtocolServiceMeta {
  using THandshakeProtocolServiceMeta::THandshakeProtocolServiceMeta;
  std::unique_ptr<THandshakeProtocolService> Create(THandshakeLayer* layer,
                                                    TScSSLConnectionEnd connectionEnd) const override {
    return std::make_unique<T>(layer, connectionEnd);
  }
};

class THandshakeProtocolService : public TObject {
  KESTRO_CLASS_META(THandshakeProtocolService, TObject, THandshakeProtocolServiceMeta)
 public:
  // The first transcript buffer; later it grows by half its length.
  static constexpr int32_t InitialTranscriptCapacity = 16384;

  THandshakeProtocolService(THandshakeLayer* layer, TScSSLConnectionEnd connectionEnd);
  ~THandshakeProtocolService() override;
  THandshakeProtocolService(const THandshakeProtocolService&) = delete;
  THandshakeProtocolService& operator=(const THandshakeProtocolService&) = delete;

  // A service of the class for the old service's layer and the side, which takes over the
  // old one's transcript and master secret (the old one keeps empty arrays); the cached
  // hash is not taken over. A nil class or old service raises seInvalidInputArgs.
  static std::unique_ptr<THandshakeProtocolService> CreateFrom(THandshakeProtocolServiceClass serviceClass,
                                                               THandshakeProtocolService* oldService,
                                                               TScSSLConnectionEnd connectionEnd);

  // ---- virtual steps; the base does nothing where a version has nothing to do ----
  virtual void ResetTranscriptForRetry() {}
  // A new suite object with the cipher states of the suite for the part.
  virtual std::unique_ptr<TCipherSuite> CreateCipherSuite(const TScCipherSuiteDesc& suite, TScCipherPart part) = 0;
  virtual void SaveTranscriptHash() {}
  virtual void DeriveEarlySecret(const TBytes& preSharedKey) { (void)preSharedKey; }
  virtual void DeriveHandshakeSecret(const TBytes& sharedSecret) { (void)sharedSecret; }
  virtual void DeriveApplicationSecrets() {}
  virtual void DeriveResumptionSecret() {}
  virtual void UpdateClientTrafficSecret() {}
  virtual void UpdateServerTrafficSecret() {}
  // MasterSecret := 48 bytes of the version's key derivation.
  virtual void ComputeMasterSecret(const TBytes& preMasterSecret, const TBytes& seed, const AnsiString& label) = 0;
  // CertificateRequest: the certificate types rsa_sign and ecdsa_sign, the version's
  // signature algorithms, and the authorities' names (none with a nil list).
  virtual void WriteCertificateRequest(THandshakeMessage& message, const TScDistinguishedNameList* authorities);
  // The authorities named by a request (an empty list when it names none); nil when it
  // offers neither rsa_sign nor ecdsa_sign.
  virtual std::unique_ptr<TScDistinguishedNameList> ReadCertificateRequest(THandshakeMessage& message);
  virtual void WriteSignatureAlgorithms(THandshakeMessage& message) { (void)message; }
  virtual void ReadSignatureAlgorithms(THandshakeMessage& message) { (void)message; }
  // Certificate: each non-nil certificate's DER with a 24-bit length, after the 24-bit
  // total; a nil list is an empty one.
  virtual void WriteCertificateList(THandshakeMessage& message, const std::vector<TScCertificate*>* certificates);
  // Adds the received certificates to the list, named "0", "1", ...; lengths beyond the
  // message and undecodable certificates are answered with decode_error.
  virtual void ReadCertificateList(THandshakeMessage& message, TScCertificateList& certificates);
  // The signatures of SSL 3.0, TLS 1.0 and 1.1: the 36-byte MD5 + SHA-1 value (the SSL 3.0
  // handshake MAC form under SSL 3.0) signed as it is with PKCS #1, with a 16-bit length;
  // CertificateVerify over the transcript, ServerKeyExchange over the hello randoms and
  // the parameters before the signature.
  virtual void WriteCertificateVerify(THandshakeMessage& message, TScCertificate* certificate);
  virtual void VerifyCertificateVerify(THandshakeMessage& message, TScCertificate* certificate);
  virtual void WriteServerKeyExchangeSignature(THandshakeMessage& message, TScCertificate* certificate);
  virtual void VerifyServerKeyExchangeSignature(THandshakeMessage& message, TScCertificate* certificate);
  // Appends the verify data of this side.
  virtual void WriteFinished(THandshakeMessage& message) = 0;
  // Checks the peer's verify data (count bytes of data at offset); a wrong length or value
  // is answered with an alert.
  virtual void VerifyFinished(const TBytes& data, int32_t offset, int32_t count) = 0;
  // The session's master secret := MasterSecret; the body is the ticket's lifetime hint
  // and a new ticket (EncodeTicket).
  virtual void WriteNewSessionTicket(THandshakeMessage& message, TScSSLSessionInfo& session);
  // Adds the received ticket to the session; the session's master secret := MasterSecret.
  virtual void ReadNewSessionTicket(THandshakeMessage& message, TScSSLSessionInfo& session);
  // 0 when the session_ticket extension holds a ticket that decodes (MasterSecret is then
  // the session's), else -1.
  virtual int32_t ResumeFromTicket(THandshakeMessage& message, const TTLSHelloExtensions& extensions,
                                   TScSSLSessionInfo& session);
  // The client's binder over the completed ClientHello that ends with its binders list.
  virtual void WritePskBinders(THandshakeMessage& message, const TBytes& resumptionSecret, const TBytes& nonce) {
    (void)message;
    (void)resumptionSecret;
    (void)nonce;
  }
  // The digest of the transcript, a new object.
  virtual std::unique_ptr<THashAlgorithm> CreateHashAlgorithm() = 0;
  virtual TScSSLProtocol GetProtocol() const = 0;

  // ---- transcript and master secret ----
  // Zero-fills the used transcript and the master secret and empties both.
  void WipeSecrets();
  // Back to the first length bytes of the transcript (a TLS 1.3 post-handshake
  // authentication ends where the handshake ended); the rest is zero-filled.
  void TruncateTranscript(int32_t length);
  void SetMasterSecret(const TBytes& bytes);
  const TBytes& MasterSecret() const { return master_secret_; }
  // The session's cipher suite.
  TScSSLCipherAlgorithm GetCipherSuite() const;
  // The suite's hash (the key derivation's and, for TLS 1.2, the transcript's).
  TScHashAlgorithm GetSuiteHash() const;
  // Appends a completed message from its 4-byte header to its WriteOffset.
  void UpdateHandshakeHash(const THandshakeMessage& message);
  void AppendToTranscript(const TBytes& data, int32_t offset, int32_t count);
  void AppendToTranscript(const uint8_t* data, int32_t count);
  // A copy of the transcript hash, recomputed only when the transcript grew.
  TBytes GetTranscriptHash();
  // The master secret from the pre-master secret: the extended form over the transcript
  // hash when the layer says so, else over the hello randoms; kept in the session info
  // when the session can be resumed.
  void CalculateMasterSecret(const TBytes& preMasterSecret);

  // ---- session tickets ----
  static constexpr int32_t TicketLength = 192;
  // The longest ticket lifetime, seconds (seven days).
  static constexpr int32_t MaxTicketLifetime = 604800;
  // The key name and key of the built-in ticket protection (the options' callback when
  // set): the process-wide pair, replaced when it is more than a day old.
  void GetTicketKeys(TBytes& keyName, TBytes& key);
  // The key of the ticket's key name: the current or the previous pair's; empty when none.
  void FindTicketKey(const TBytes& ticket, TBytes& key);
  // A new ticket for the session: creation time, lifetime, age add, nonce (seven zero
  // bytes and the low byte of the session's ticket counter, which then counts on) and the
  // encrypted 192-byte ticket (or the options' encoder's bytes).
  std::unique_ptr<TScNewSessionTicketExt> EncodeTicket(TScSSLSessionInfo& session);
  // Whether the ticket is one of ours, intact and not expired; fills the session (its
  // Data takes the ticket nonce) and the ticket's creation time, age add and nonce. A
  // non-zero LifeTime of the ticket is the obfuscated age of a TLS 1.3 identity.
  bool DecodeTicket(TScNewSessionTicket& ticket, TScSSLSessionInfo& session);

  const TBytes& Transcript() const { return transcript_; }
  int32_t TranscriptLength() const { return transcript_length_; }
  THandshakeLayer* Layer() const { return layer_; }
  TScSSLConnectionEnd ConnectionEnd() const { return connection_end_; }

 protected:
  // The layer's alert.
  [[noreturn]] void RaiseAlert(TScAlertDescription description, TScErrorCode errorCode);
  // The Finished body of every version: appends this side's verify data, then wipes it.
  void WriteVerifyData(THandshakeMessage& message, TBytes verifyData);
  // Checks the peer's verify data (count bytes of data at offset) against the expected
  // bytes, which are wiped after: another length is answered with decode_error, another
  // value (compared in constant time) with decrypt_error.
  void CheckVerifyData(const TBytes& data, int32_t offset, int32_t count, TBytes expected);
  // MD5 + SHA-1 of the bytes, in the SSL 3.0 form under SSL 3.0.
  TBytes Md5Sha1Of(const uint8_t* data, int32_t count);
  // A certificate from its DER or PEM bytes; bytes that are none give decode_error.
  std::unique_ptr<TScCertificate> DecodeCertificate(const TBytes& der);
  // The 24-bit total and the entries of a Certificate body (TLS 1.3: each followed by its
  // extensions block, which is skipped).
  void ReadCertificateEntries(THandshakeMessage& message, TScCertificateList& certificates, bool withExtensions);
  // The layer's session info; none raises seInvalidInputArgs.
  TScSSLSessionInfo& Session() const;

  THandshakeLayer* layer_;
  TScSSLConnectionEnd connection_end_;
  TBytes transcript_;
  int32_t transcript_length_ = 0;
  int32_t hashed_length_ = -1;
  TBytes transcript_hash_;
  TBytes master_secret_;
  std::unique_ptr<THashAlgorithm> hash_algorithm_;
};

// Whether a key can sign with the scheme: an Ed25519 key only with Ed25519, an ECDSA key
// with an ECDSA scheme (under TLS 1.3 the one of its curve), an rsaEncryption key with the
// PKCS #1 and RSAE-PSS schemes (not those that need an RSASSA-PSS key).
bool SchemeFitsKey(TScSSLSignatureScheme scheme, TScKey& key, bool tls13);

// The clock of the ticket keys and ticket ages (nil: GetUnixTime); answers the previous
// one. For tests that age tickets.
using TTicketClock = uint32_t (*)();
TTicketClock SetTicketClock(TTicketClock clock);

// Overwrites the bytes with zeros and empties the array.
void WipeBytes(TBytes& bytes) noexcept;

// Wipes the arrays (WipeBytes) when the scope ends, also by an exception.
class TWipeBytesOnExit {
 public:
  TWipeBytesOnExit(std::initializer_list<TBytes*> items) : items_(items) {}
  ~TWipeBytesOnExit() {
    for (TBytes* item : items_) WipeBytes(*item);
  }
  TWipeBytesOnExit(const TWipeBytesOnExit&) = delete;
  TWipeBytesOnExit& operator=(const TWipeBytesOnExit&) = delete;

 private:
  std::vector<TBytes*> items_;
};

// The next count bytes of a stream of blocks: from block at pos, calling next() to make
// the following block whenever one is used up. A negative count raises seInvalidInputArgs.
template <class FNext>
void TakeStreamBytes(uint8_t* out, int32_t count, const TBytes& block, int32_t& pos, FNext&& next) {
  if (count < 0) RaiseScError(seInvalidInputArgs);
  int32_t done = 0;
  while (done < count) {
    if (pos >= TlsLength(block)) next();
    const int32_t n = std::min(count - done, TlsLength(block) - pos);
    std::memcpy(out + done, block.data() + pos, static_cast<size_t>(n));
    pos += n;
    done += n;
  }
}

// The same bytes, in time that does not depend on where they differ.
bool EqualConstTime(const TBytes& a, int32_t aOffset, const TBytes& b, int32_t count);

}  // namespace kestro
