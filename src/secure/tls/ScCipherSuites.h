// The TLS vocabulary of cipher suites, signature schemes and named groups: wire codes,
// names, and one description record per suite (cipher class, mode, key and IV sizes,
// hash, the protocol versions it may be used with); and the conversions of the curve
// names to and from their object identifiers and SSH names.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "crypto/CRCryptoTransformIntf.h"
#include "crypto/CRSymmetricAlgorithm.h"
#include "platform/Types.h"
#include "secure/foundation/ScHMAC.h"
#include "secure/foundation/ScUtils.h"
#include "secure/tls/ScSSLTypes.h"

namespace kestro {

// The description of a cipher suite.
struct TScCipherSuiteDesc {
  // The cipher class (TSymmetricAlgorithm itself for caNone).
  TSymmetricAlgorithmClass (*CipherClass)();
  // cmECB for stream ciphers, cmCBC, or cmGCM (AES-GCM and ChaCha20-Poly1305 alike).
  TCipherMode CipherMode;
  int32_t KeyMaterialLength;
  // The fixed IV taken from the key block: 4 for AES-GCM under TLS 1.2, 12 for
  // ChaCha20-Poly1305 and the TLS 1.3 suites, the block size for CBC, 0 for RC4.
  int32_t IVSize;
  // The record MAC's hash (stream and CBC suites) and the hash of the key derivation.
  TScHashAlgorithm HashAlgorithm;
  // The protocols the suite is offered and accepted under (bit n for TScSSLProtocol n).
  TScSSLProtocols Protocols;
};

// The cipher states of both directions built from one key block: the record layer takes
// over the parts it is handed (moving them out of the record). The nonce parts are wiped
// with the record.
class TCipherSuite : public TObject {
  KESTRO_CLASS(TCipherSuite, TObject)
 public:
  TCipherSuite() = default;
  ~TCipherSuite() override;
  TCipherSuite(const TCipherSuite&) = delete;
  TCipherSuite& operator=(const TCipherSuite&) = delete;

  std::unique_ptr<TSymmetricAlgorithm> Encryptor;
  std::unique_ptr<TSymmetricAlgorithm> Decryptor;
  // THMAC or the SSL 3.0 record MAC; none for the AEAD suites.
  std::unique_ptr<TKeyedHashAlgorithm> LocalMAC;
  std::unique_ptr<TKeyedHashAlgorithm> RemoteMAC;
  // The implicit nonce parts of the AEAD suites (the TLS 1.3 per-record nonce base).
  TBytes LocalIVOrNonce;
  TBytes RemoteIVOrNonce;
};

class TCipherSuites {
 public:
  TCipherSuites() = delete;

  static const TScCipherSuiteDesc& GetCipherSuiteDesc(TScSSLCipherAlgorithm suite);
  // The suite's two code bytes as one number, the first byte high.
  static uint16_t GetCipherSuiteCode(TScSSLCipherAlgorithm suite);
  // The suite whose code it is; caNone for an unknown code (and for 0).
  static TScSSLCipherAlgorithm GetCipherSuiteByCode(uint16_t code);
  // Writes the two code bytes at position; a buffer shorter than position + 2 raises
  // seInvalidInputArgs.
  static void WriteCipherSuiteCode(TScSSLCipherAlgorithm suite, TBytes& buffer, int32_t position);
  static AnsiString GetCipherSuiteName(TScSSLCipherAlgorithm suite);
  // The stored name, the IANA name ("TLS_..._WITH_...") or either with "-" for "_", in any
  // letter case; an unknown name raises seInvalidCipherAlgorithm.
  static TScSSLCipherAlgorithm GetCipherSuiteByName(std::string_view name);

  static uint16_t GetSignatureSchemeCode(TScSSLSignatureScheme scheme);
  // The scheme with the code, or 255 when none has it.
  static TScSSLSignatureScheme GetSignatureSchemeByCode(uint16_t code);

  static uint16_t GetNamedGroupCode(TScKExNamedGroupType group);
  // The curve of an elliptic-curve group code; the finite-field groups and unknown codes
  // raise seInvalidEllipticCurveName.
  static TScECName GetNamedGroupByCode(uint16_t code);

  // The curve with the object identifier / SSH name, in any letter case; none raises
  // seUnknownEllipticCurveId.
  static TScECName OidToECName(std::string_view oid);
  static TScECName SSHNameToECName(std::string_view name);
  static AnsiString ECNameToOid(TScECName name);
  static AnsiString ECNameToSSHName(TScECName name);
};

}  // namespace kestro
