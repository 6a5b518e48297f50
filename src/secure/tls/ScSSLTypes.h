// The types every layer of the TLS stack shares: the enumerations of protocols, cipher
// suites, signature schemes, groups, content, handshake and alert codes with their wire
// values; the conversions of protocol versions, compression methods and content types;
// the ordered cipher-suite collection; the session and ticket records kept for resumption;
// an asynchronous-result object; and the finite-field Diffie-Hellman groups of RFC 7919,
// built when the library loads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/CRTypes.h"
#include "platform/Classes.h"
#include "platform/Exceptions.h"
#include "platform/Interfaces.h"
#include "platform/Persistent.h"
#include "platform/Threads.h"
#include "platform/Types.h"
#include "secure/foundation/ScBigInteger.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

class TScCertificate;

// =====================================================================================
// Enumerations
// =====================================================================================

enum TScSSLProtocol : uint8_t { spSsl3, spTls1, spTls11, spTls12, spTls13 };
inline constexpr int ScSSLProtocolCount = 5;
// A set of protocols: bit n for value n.
using TScSSLProtocols = uint8_t;
constexpr TScSSLProtocols ProtocolBit(TScSSLProtocol protocol) {
  return static_cast<TScSSLProtocols>(1u << protocol);
}
constexpr bool HasProtocol(TScSSLProtocols set, TScSSLProtocol protocol) { return (set & ProtocolBit(protocol)) != 0; }

// The cipher suites (codes, names and descriptions are in ScCipherSuites.h).
enum TScSSLCipherAlgorithm : uint8_t {
  caNone,
  caAnon_RC4_128_MD5,
  caAnon_3DES_168_CBC_SHA,
  caAnon_AES_128_CBC_SHA,
  caAnon_AES_256_CBC_SHA,
  caAnon_AES_128_CBC_SHA256,
  caAnon_AES_256_CBC_SHA256,
  caRSA_RC4_128_MD5,
  caRSA_RC4_128_SHA,
  caRSA_DES_56_CBC_SHA,
  caRSA_3DES_168_CBC_SHA,
  caRSA_AES_128_CBC_SHA,
  caRSA_AES_256_CBC_SHA,
  caRSA_AES_128_CBC_SHA256,
  caRSA_AES_256_CBC_SHA256,
  caRSA_AES_128_GCM_SHA256,
  caRSA_AES_256_GCM_SHA384,
  caDHE_RSA_DES_56_CBC_SHA,
  caDHE_RSA_3DES_168_CBC_SHA,
  caDHE_RSA_AES_128_CBC_SHA,
  caDHE_RSA_AES_256_CBC_SHA,
  caDHE_RSA_AES_128_CBC_SHA256,
  caDHE_RSA_AES_256_CBC_SHA256,
  caDHE_RSA_AES_128_GCM_SHA256,
  caDHE_RSA_AES_256_GCM_SHA384,
  caDHE_RSA_CHACHA20_POLY1305_SHA256,
  caECDHE_RSA_RC4_128_SHA,
  caECDHE_RSA_3DES_168_CBC_SHA,
  caECDHE_RSA_AES_128_CBC_SHA,
  caECDHE_RSA_AES_256_CBC_SHA,
  caECDHE_RSA_AES_128_CBC_SHA256,
  caECDHE_RSA_AES_256_CBC_SHA384,
  caECDHE_RSA_AES_128_GCM_SHA256,
  caECDHE_RSA_AES_256_GCM_SHA384,
  caECDHE_RSA_CHACHA20_POLY1305_SHA256,
  caECDHE_ECDSA_RC4_128_SHA,
  caECDHE_ECDSA_3DES_168_CBC_SHA,
  caECDHE_ECDSA_AES_128_CBC_SHA,
  caECDHE_ECDSA_AES_256_CBC_SHA,
  caECDHE_ECDSA_AES_128_CBC_SHA256,
  caECDHE_ECDSA_AES_256_CBC_SHA384,
  caECDHE_ECDSA_AES_128_GCM_SHA256,
  caECDHE_ECDSA_AES_256_GCM_SHA384,
  caECDHE_ECDSA_CHACHA20_POLY1305_SHA256,
  caAES_128_GCM_SHA256,
  caAES_256_GCM_SHA384,
  caCHACHA20_POLY1305_SHA256
};
inline constexpr int ScSSLCipherAlgorithmCount = 47;

enum TScSSLSignatureScheme : uint8_t {
  ssRSA_PKCS1_SHA256,
  ssRSA_PKCS1_SHA384,
  ssRSA_PKCS1_SHA512,
  ssECDSA_SECP256r1_SHA256,
  ssECDSA_SECP384r1_SHA384,
  ssECDSA_SECP521r1_SHA512,
  ssRSA_PSS_RSAE_SHA256,
  ssRSA_PSS_RSAE_SHA384,
  ssRSA_PSS_RSAE_SHA512,
  ssRSA_PSS_PSS_SHA256,
  ssRSA_PSS_PSS_SHA384,
  ssRSA_PSS_PSS_SHA512,
  ssEd25519,
  ssRSA_PKCS1_SHA1,
  ssECDSA_SHA1
};
inline constexpr int ScSSLSignatureSchemeCount = 15;

enum TScECurveDomainType : uint8_t { ecdtExplicitPrime, ecdtExplicitChar2, ecdtNamedCurve };

enum TScFiniteFieldGroupType : uint8_t { ffDHE2048, ffDHE3072, ffDHE4096, ffDHE6144, ffDHE8192 };
inline constexpr int ScFiniteFieldGroupTypeCount = 5;

// The named groups: the first 26 in the order of TScECName, then the finite-field groups.
enum TScKExNamedGroupType : uint8_t {
  kex_x25519,
  kex_secp160r1,
  kex_secp160r2,
  kex_secp160k1,
  kex_secp192r1,
  kex_secp192k1,
  kex_secp224r1,
  kex_secp224k1,
  kex_secp256r1,
  kex_secp256k1,
  kex_secp384r1,
  kex_secp521r1,
  kex_sect163r1,
  kex_sect163r2,
  kex_sect163k1,
  kex_sect193r1,
  kex_sect193r2,
  kex_sect233r1,
  kex_sect233k1,
  kex_sect239k1,
  kex_sect283r1,
  kex_sect283k1,
  kex_sect409r1,
  kex_sect409k1,
  kex_sect571r1,
  kex_sect571k1,
  kex_ffDHE2048,
  kex_ffDHE3072,
  kex_ffDHE4096,
  kex_ffDHE6144,
  kex_ffDHE8192
};
inline constexpr int ScKExNamedGroupTypeCount = 31;

enum TScSSLStatus : uint8_t { ssOK, ssContinueNeeded, ssMessageIncomplete, ssShuttedDown };
enum TScSSLConnectionEnd : uint8_t { ceClient, ceServer };
enum TScExtendedMasterSecretMode : uint8_t { emsmDisable, emsmAllow, emsmRequire };
enum TScCredentialVerification : uint8_t { cvManual, cvAuto, cvNone };

// Scoped: the plain name ctUnknown is taken.
enum class TScContentType : uint8_t {
  ctChangeCipherSpec,
  ctAlert,
  ctHandshake,
  ctApplicationData,
  ctHeartBeat,
  ctUnknown
};
inline constexpr int ScContentTypeCount = 6;

// The handshake messages, then five states of the handshake layer (htShuttdownSent on).
enum TScHandshakeType : uint8_t {
  htHelloRequest,
  htClientHello,
  htServerHello,
  htNewSessionTicket,
  htEndOfEarlyData,
  htEncryptedExtensions,
  htCertificate,
  htServerKeyExchange,
  htCertificateRequest,
  htServerHelloDone,
  htCertificateVerify,
  htClientKeyExchange,
  htFinished,
  htKeyUpdate,
  htMessageHash,
  htShuttdownSent,
  htShuttdownRecv,
  htShuttedDown,
  htChangeCipherSpec,
  htNothing
};
inline constexpr int ScHandshakeTypeCount = 20;

enum TScAlertLevel : uint8_t { alWarning, alFatal };

enum TScAlertDescription : uint8_t {
  adCloseNotify,
  adUnexpectedMessage,
  adBadRecordMac,
  adDecryptionFailed,
  adRecordOverflow,
  adDecompressionFailure,
  adHandshakeFailure,
  adBadCertificate,
  adUnsupportedCertificate,
  adCertificateRevoked,
  adCertificateExpired,
  adCertificateUnknown,
  adIllegalParameter,
  adUnknownCa,
  adAccessDenied,
  adDecodeError,
  adDecryptError,
  adExportRestriction,
  adProtocolVersion,
  adInsufficientSecurity,
  adInternalError,
  adInappropriateFallback,
  adUserCanceled,
  adNoRenegotiation,
  adMissingExtension,
  adUnsupportedExtension,
  adUnrecognizedName,
  adBadCertificateStatusResponse,
  adUnknownPskIdentity,
  adCertificateRequired,
  adNoApplicationProtocol
};
inline constexpr int ScAlertDescriptionCount = 31;

enum TScKeyUpdateRequest : uint8_t { kurUpdateNotRequested, kurUpdateRequested };

// =====================================================================================
// Wire codes (the TLS registries of RFC 5246 and RFC 8446), indexed by the enumerations
// =====================================================================================

inline constexpr std::array<uint8_t, ScContentTypeCount> ContentTypeCodes = {20, 21, 22, 23, 24, 0};

inline constexpr std::array<uint8_t, ScHandshakeTypeCount> HandshakeTypeCodes = {
    0, 1, 2, 4, 5, 8, 11, 12, 13, 14, 15, 16, 20, 24, 254, 201, 202, 203, 204, 255};

inline constexpr std::array<uint8_t, 2> AlertLevelCodes = {1, 2};

inline constexpr std::array<uint8_t, ScAlertDescriptionCount> AlertDescriptionCodes = {
    0,  10, 20, 21, 22, 30, 40, 42,  43,  44,  45,  46,  47,  48,  49, 50,
    51, 60, 70, 71, 80, 86, 90, 100, 109, 110, 112, 113, 115, 116, 120};

inline constexpr std::array<uint8_t, 2> KeyUpdateRequestCodes = {0, 1};

// The last 8 bytes of a server random that answers below its highest version (RFC 8446
// section 4.1.3): "DOWNGRD" and 0 for TLS 1.1 and below, 1 for TLS 1.2.
inline constexpr std::array<uint8_t, 8> DowngradeTls11Sentinel = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x00};
inline constexpr std::array<uint8_t, 8> DowngradeTls12Sentinel = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x01};

// The server random that marks a HelloRetryRequest (SHA-256 of "HelloRetryRequest").
inline constexpr std::array<uint8_t, 32> HelloRetryRequestRandom = {
    0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
    0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

// =====================================================================================
// Conversions
// =====================================================================================

class TScSSLVersionHelper {
 public:
  TScSSLVersionHelper() = delete;

  // The highest protocol of the set that is not above the requested one; false when the
  // set has none.
  static bool FindProtocol(TScSSLProtocols protocols, TScSSLProtocol requested, TScSSLProtocol& protocol);
  // The same; none raises seNotAgreeOnProtocol.
  static TScSSLProtocol GetProtocol(TScSSLProtocols protocols, TScSSLProtocol requested);
  // The two version bytes of a record or hello as one number, the first byte low (as
  // LoadLE16 reads them): 3,3 and above give spTls12 (TLS 1.3 is never read from a version
  // field), 3,2 spTls11, 3,1 spTls1, anything else spSsl3.
  static TScSSLProtocol ProtocolFromWire(uint16_t version);
  // The version bytes in the same form (StoreLE16 writes them): 3,0 for SSL 3.0, 3,1,
  // 3,2, and 3,3 for TLS 1.2 and TLS 1.3.
  static uint16_t ProtocolToWire(TScSSLProtocol protocol);
  // The lowest / highest member; spSsl3 for an empty set.
  static TScSSLProtocol GetMinProtocol(TScSSLProtocols protocols);
  static TScSSLProtocol GetMaxProtocol(TScSSLProtocols protocols);
};

class TScCompressionHelper {
 public:
  TScCompressionHelper() = delete;

  // 0 gives csNone, 1 (DEFLATE) csRequired; another byte raises
  // seInvalidCompressionAlgorithm.
  static TScCompression FromWire(uint8_t method);
  // The methods offered: [0] for csNone, [0, 1] for csAllowed and csRequired.
  static void ToWireList(TScCompression compression, TBytes& methods);
};

class TScLayersHelper {
 public:
  TScLayersHelper() = delete;

  // Codes 20 to 24 give their content type, any other byte ctUnknown.
  static TScContentType ContentTypeFromWire(uint8_t code);
  // A message code gives its handshake type, any other byte htNothing.
  static TScHandshakeType HandshakeTypeFromWire(uint8_t code);
};

// =====================================================================================
// The cipher-suite collection
// =====================================================================================

class TScSSLCipherSuiteItem : public TScCollectionItem {
  KESTRO_CLASS(TScSSLCipherSuiteItem, TScCollectionItem)
 public:
  TScSSLCipherAlgorithm CipherAlgorithm() const { return cipher_algorithm_; }
  void SetCipherAlgorithm(TScSSLCipherAlgorithm value);

  // Another suite item copies its suite.
  void Assign(const TPersistent* source) override;
  // The suite's name; an unknown text raises seInvalidCipherAlgorithm.
  AnsiString GetAsString() const override;
  void SetAsString(std::string_view value) override;

 private:
  TScSSLCipherAlgorithm cipher_algorithm_ = caNone;
};

// The suites in order of preference.
class TScSSLCipherSuites : public TScCollection {
  KESTRO_CLASS(TScSSLCipherSuites, TScCollection)
 public:
  explicit TScSSLCipherSuites(TPersistent* owner) : TScCollection(owner, TScSSLCipherSuiteItem::StaticClass()) {}

  TScSSLCipherSuiteItem* Items(int index) const { return static_cast<TScSSLCipherSuiteItem*>(TScCollection::Items(index)); }
  // A new item with the suite at the end.
  TScSSLCipherSuiteItem* Add(TScSSLCipherAlgorithm algorithm);
  // The suites in collection order.
  void GetCipherSuites(std::vector<TScSSLCipherAlgorithm>& suites) const;
};

// Adds the default suites (the 11 AEAD suites of forward secrecy; without strongOnly
// 18 further CBC and RSA key-transport suites) in order of preference. No 3DES, RC4 or
// export suite is among them (Sweet32 and kin): a caller who must speak with an old peer
// adds such a suite to its list explicitly.
void SetDefaultCipherSuites(TScSSLCipherSuites& suites, bool strongOnly);
// Whether the collection holds exactly the default list of the flag, in that order.
bool IsDefaultCipherSuites(const TScSSLCipherSuites& suites, bool strongOnly);

// =====================================================================================
// Session tickets and sessions
// =====================================================================================

// One session ticket received from a server. Subclasses (ticket extensions) are copied
// through their class record (ClassType()->CreateInstance() and Assign).
class TScNewSessionTicket : public TPersistent {
  KESTRO_CLASS(TScNewSessionTicket, TPersistent)
 public:
  void Assign(const TPersistent* source) override;

  // Seconds since 1970 of the local clock when the ticket came.
  uint32_t CreateTime = 0;
  uint32_t LifeTime = 0;
  uint32_t AgeAdd = 0;
  TBytes Nonce;
  TBytes Ticket;
  // Kept for the handshake layer.
  TBytes Data;
};

class TScNewSessionTicketList : public TCRObjectList {
  KESTRO_CLASS(TScNewSessionTicketList, TCRObjectList)
 public:
  TScNewSessionTicket* Items(int index) const { return static_cast<TScNewSessionTicket*>(TCRObjectList::Items(index)); }
  // Takes the ticket over.
  int Add(TScNewSessionTicket* ticket) { return TCRObjectList::Add(ticket); }
  // Clears, then adds a copy of each source ticket, of the ticket's own class.
  void Assign(const TScNewSessionTicketList& source);
};

// What is kept to resume a session.
class TScSSLSessionInfo : public TPersistent {
  KESTRO_CLASS(TScSSLSessionInfo, TPersistent)
 public:
  TScSSLSessionInfo() = default;
  ~TScSSLSessionInfo() override;
  TScSSLSessionInfo(const TScSSLSessionInfo&) = delete;
  TScSSLSessionInfo& operator=(const TScSSLSessionInfo&) = delete;

  // Another session copies every field: the master secret as a copy, the tickets as new
  // objects of their own class.
  void Assign(const TPersistent* source) override;

  bool IsValid() const { return valid_; }
  // False also clears the secrets (Clear).
  void SetValid(bool value);
  // Overwrites the master secret with zeros and empties it; clears the
  // extended-master-secret flag and the tickets.
  void Clear();

  const TBytes& MasterSecret() const { return master_secret_; }
  // Stores a copy (the old secret is overwritten first).
  void SetMasterSecret(const TBytes& value);

  TScNewSessionTicketList& Tickets() { return tickets_; }
  const TScNewSessionTicketList& Tickets() const { return tickets_; }

  TScSSLCipherAlgorithm CipherAlgorithm = caNone;
  TScCompression Compression = csNone;
  TScSSLProtocol Protocol = spSsl3;
  // The server's end-entity certificate, not owned.
  TScCertificate* PeerCertificate = nullptr;
  bool DisableInsertEmptyFragment = false;
  TBytes SessionID;
  bool ExtendedMasterSecret = false;
  // Kept for the handshake layer.
  TBytes Data;
  uint32_t Value = 0;

 private:
  void WipeMasterSecret();

  bool valid_ = false;
  TBytes master_secret_;
  TScNewSessionTicketList tickets_;
};

// =====================================================================================
// Asynchronous results
// =====================================================================================

// The result of an asynchronous operation, held by interface references (the caller
// keeps one while it completes the result).
class TScAsyncResult : public TInterfacedObject, public IScAsyncResult {
  KESTRO_CLASS(TScAsyncResult, TInterfacedObject)
 public:
  // lock: held by the caller of Complete, released around the callback (may be nil).
  TScAsyncResult(AsyncCallback callback, TObject* state, TCriticalSection* lock);
  ~TScAsyncResult() override;

  // Once only: keeps the exception (may be nil), marks the result complete, calls the
  // callback with the result's interface and signals the wait handle when one was made.
  void Complete(std::unique_ptr<Exception> exception);
  // Raises the kept exception as its own class, and forgets it; nothing without one.
  void RaisePendingException();

  TObject* AsyncState() const override { return state_; }
  bool IsCompleted() const override;
  // A manual-reset event, made on first use (signalled when already complete).
  TEvent* AsyncWaitHandle() override;

 private:
  AsyncCallback callback_;
  TObject* state_;
  TCriticalSection* lock_;
  mutable std::mutex mutex_;
  bool completed_ = false;
  std::unique_ptr<TEvent> event_;
  std::unique_ptr<Exception> exception_;
};

// =====================================================================================
// Finite-field Diffie-Hellman groups (RFC 7919)
// =====================================================================================

// The prime of the group; another value raises "Internal error in FFDHE_PRIME.\r\nInvalid
// FFGType: <value>".
const TBigInteger& GetFFDHEPrime(TScFiniteFieldGroupType group);
// The generator of every group: 2.
const TBigInteger& GetFFDHEGenerator();

}  // namespace kestro
