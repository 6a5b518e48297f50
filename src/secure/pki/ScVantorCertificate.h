// X.509 certificates, certificate lists and chain verification.
//
// TScCertificate keeps a certificate's DER bytes and decodes them once into a node tree;
// every field is read from that tree, and the derived objects (names, extensions, the
// signature algorithm, the public key) are built on first use and kept until Clear. The
// tree and the derived objects are read and built under the item lock, so threads may
// share one certificate.
//
// The checks of VerifyCertificate and VerifyChain never raise for a bad certificate: they
// add flags to a TScCertificateStatusSet and leave the verdict to the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/Methods.h"
#include "platform/Streams.h"
#include "platform/Types.h"
#include "secure/foundation/ScVantor.h"
#include "secure/foundation/ScVantorStorage.h"
#include "secure/pki/ScASN1.h"
#include "secure/pki/ScCertificateExtensions.h"
#include "secure/pki/ScCertificateNames.h"
#include "secure/pki/ScVantorDerItem.h"

namespace kestro {

class TScCRL;
class TScCertificate;
class TScCertificateList;

enum class TScCertificateStatus : uint8_t {
  csValid,
  csOtherError,
  csExpired,
  csInsecureSignature,
  csForbiddenSignature,
  csInvalidPolicies,
  csUnknownCriticalExtension,
  csCRLNotFound,
  csCRLIsNotValid,
  csCertificateIsRevoked,
  csInvalidBasicConstraints,
  csInvalidKeyUsage,
  csIssuerNotEqualSubject,
  csInvalidSubjectName,
  csUntrustedRoot,
  csInvalidSignature,
};
// 16 bits, bit n for value n; the empty set means valid.
using TScCertificateStatusSet = TScEnumSet<TScCertificateStatus, uint16_t>;
static_assert(sizeof(TScCertificateStatusSet) == 2);

// Releases a certificate's platform handle.
using TScFreeHandleEvent = TMethod<void(void* handle)>;
// A CRL source for the revocation check: the CRL of a distribution point (Update: fetch a
// fresh one), called with the certificate under test as Sender.
using TScObtainCRLEvent =
    TMethod<void(TObject* sender, const TScGeneralNames& distributionPointName, bool update, TScCRL*& crl)>;

// Whether the signature over the signed part verifies with the issuer's key under the
// signature algorithm (its RSASSA-PSS parameters are set into that key for the check).
bool VerifyIssuerSignature(TScCertificate& issuer, const TScSignatureAlgorithmIdentifier& algorithm,
                           const TBytes& signedPart, const TBytes& signature);

class TScCertificate : public TScDerItem, public TScKeyOwner {
  KESTRO_CLASS(TScCertificate, TScDerItem)
 public:
  explicit TScCertificate(TScStorageList* list = nullptr);
  ~TScCertificate() override;

  // --- Content ---
  // Replaces the whole certificate: empty bytes, or bytes that are no certificate, raise
  // seWrongCertContext and leave it not ready. Bytes after the certificate are dropped.
  void SetRawData(void* handle, TScFreeHandleEvent freeHandle, const TBytes& data);
  // Calls the old FreeHandle with the old handle (when both are set), then keeps the pair.
  void SetHandle(void* handle, TScFreeHandleEvent freeHandle);
  void* Handle() const { return handle_; }
  // From another certificate only (else seInvalidObjectClass); from one that never held
  // data seWrongCertContext.
  void Assign(const TScStorageItem* source) override;
  // Both made ready (else seObjNotReady); equal DER and both keys private or both not.
  bool Equals(const TScStorageItem* other) const override;

  // --- Files (TScDerItem) ---
  // Read from a "CERTIFICATE", "X509 CERTIFICATE" or "TRUSTED CERTIFICATE" PEM block, else
  // DER; written as a "CERTIFICATE" block; seCertificateNotReady unless ready.

  // --- Fields (each makes the certificate ready first, else seObjNotReady) ---
  int32_t GetVersion();
  // Upper-case hex of the INTEGER's content octets, leading zero octets kept.
  AnsiString GetSerialNumber();
  TDateTime GetNotBefore();
  TDateTime GetNotAfter();
  const TScSignatureAlgorithmIdentifier& GetSignatureAlgorithm() override;
  TBytes GetSignature() override;
  const TScDistinguishedName& GetIssuerName();
  const TScDistinguishedName& GetSubjectName();
  AnsiString GetIssuer();
  AnsiString GetSubject();
  const TScExtensions& GetExtensions();
  // The first subject key identifier extension's identifier, or empty.
  AnsiString GetSubjectKeyIdentifier();
  TBytes GetFingerprint(TScHashAlgorithm hashAlgorithm);
  // Lower-case hex pairs joined by ":".
  AnsiString GetFingerprintString(TScHashAlgorithm hashAlgorithm);
  // The common name, else the organisational unit, organisation, e-mail address, else the
  // first attribute; empty for an empty name.
  static AnsiString GetDisplayName(const TScDistinguishedName& name);
  // The CRL distribution points extension (nil when there is none).
  const TScCertCRLDistributionPointsExtension* GetCRLDistributionPoints();

  // --- Key and signatures ---
  // The subject public key, built on first use and kept with the decoded state (callers do
  // not free it); it locks as the certificate. An unsupported key algorithm raises
  // seInvalidPublicKeyAlgorithm.
  TScKey* GetKey();
  TBytes Sign(const TBytes& data, TScHashAlgorithm hashAlgorithm, TScPaddingMode padding);
  TBytes SignHash(const TBytes& hash, TScHashAlgorithm hashAlgorithm, TScPaddingMode padding);
  bool VerifySign(const TBytes& data, const TBytes& signature, TScHashAlgorithm hashAlgorithm,
                  TScPaddingMode padding);
  bool VerifyHashSign(const TBytes& hash, const TBytes& signature, TScHashAlgorithm hashAlgorithm,
                      TScPaddingMode padding);
  TBytes Encrypt(const TBytes& data);
  TBytes Decrypt(const TBytes& data);
  // The padding of the identifier and its hash (for RSASSA-PSS the hash of its parameters).
  static void GetSignatureParams(const TScSignatureAlgorithmIdentifier& signatureAlgorithm,
                                 TScHashAlgorithm& hashAlgorithm, TScPaddingMode& padding);
  // Whether this certificate's signature verifies with the issuer's key.
  bool CheckSignature(TScCertificate* issuer);
  // Issuer name equal to subject name and a signature that verifies with its own key; a
  // failure on the way counts as not self-signed.
  bool IsSelfSigned();

  // The only change the key accepts is the private key matching the certificate; anything
  // else raises seCertKeyCannotBeChanged and the key takes back its former value.
  void KeyChanged(TScKey& key) override;

  // --- Verification ---
  // Adds flags for this certificate checked against its issuer (nil: the last of a chain,
  // for which a self-signed certificate clears csUntrustedRoot).
  void VerifyCertificate(TScObtainCRLEvent onObtainCRL, TScCertificate* issuer, TScCertificateStatusSet& status);

  // The revocation check against the CRLs of the distribution points (and their delta CRLs)
  // that the source gives; adds csCRLNotFound, csCRLIsNotValid, csCertificateIsRevoked and,
  // with an issuer, the CRL issuer flags. The source's CRLs stay its own. A nil source
  // raises seInvalidInputArgs.
  // The check works on a reason of its own: checks of one certificate may run in several
  // threads at once, each with its own flags and reason.
  void CheckRevocation(TScObtainCRLEvent onObtainCRL, TScCertificate* issuer, TScCertificateStatusSet& status);
  // The same, with the reason the check ended with (0xFF: none, else a TScCRLReason).
  void CheckRevocation(TScObtainCRLEvent onObtainCRL, TScCertificate* issuer, TScCertificateStatusSet& status,
                       uint8_t& reason);
  // The delta step for the delta CRL of the names against the base CRL (nil base or
  // source: seInvalidInputArgs); a delta entry sets the reason, the caller's own or,
  // without one, the certificate's RevocationReason.
  void CheckDeltaCRL(TScObtainCRLEvent onObtainCRL, const TScGeneralNames& distributionPointName, TScCRL* baseCRL,
                     TScCertificate* issuer, TScCertificateStatusSet& status);
  void CheckDeltaCRL(TScObtainCRLEvent onObtainCRL, const TScGeneralNames& distributionPointName, TScCRL* baseCRL,
                     TScCertificate* issuer, TScCertificateStatusSet& status, uint8_t& reason);

  // The reason the last revocation check that ended left (0xFF: none); with checks in
  // several threads, which one was last is not told: each check hands its own reason to
  // its caller.
  uint8_t RevocationReason() const { return revocation_reason_.load(std::memory_order_acquire); }
  void SetRevocationReason(uint8_t value) { revocation_reason_.store(value, std::memory_order_release); }

  TScCertificateList* GetCertificateList() const;
  void SetCertificateList(TScCertificateList* list);

 protected:
  void InternalAssign(const TScStorageItem* source) override;
  void Clear() override;
  TBytes SignedPart() override;
  void ReplaceRawData(const TBytes& der) override;

 private:
  // Under the item lock: CheckReady, then the top nodes of the tree.
  TScLexemInfo* TBS();
  TScLexemInfo* Node(std::string_view name);
  void FreeKeys();

  std::unique_ptr<TScASN1Compiler> tree_;
  void* handle_ = nullptr;
  TScFreeHandleEvent free_handle_;
  std::unique_ptr<TScDistinguishedName> issuer_name_;
  std::unique_ptr<TScDistinguishedName> subject_name_;
  std::unique_ptr<TScExtensions> extensions_;
  const TScCertCRLDistributionPointsExtension* crl_distribution_points_ = nullptr;
  bool crl_distribution_points_found_ = false;
  std::unique_ptr<TScKey> key_;
  std::unique_ptr<TScKey> key_copy_;
  std::unique_ptr<TScSignatureAlgorithmIdentifier> signature_algorithm_;
  std::atomic<uint8_t> revocation_reason_{0xFF};
  int32_t self_signed_ = -1;
  bool restoring_key_ = false;
};

inline constexpr char ScCertificateListExt[] = "crt";
using TScCertificateListMeta = TScStorageListMetaOf<TScCertificate, ScCertificateListExt>;

class TScCertificateList : public TScDerItemList<TScCertificate> {
  KESTRO_CLASS_META(TScCertificateList, TScStorageList, TScCertificateListMeta)
 public:
  using TScDerItemList::TScDerItemList;
  TScCertificate* GetCertificate(int index) { return TypedItem(index); }
  void SetCertificate(int index, const TScCertificate* value) { SetItem(index, value); }
  void CheckCertificateName(std::string_view name) const { CheckName(name, true); }
  TScCertificate* FindCertificate(std::string_view name) { return TypedFind(name); }
  TScCertificate* CertificateByName(std::string_view name) { return TypedByName(name); }
  void GetCertificateNames(TStringList& list) const { GetItemNames(list); }
  // The first certificate, in list order, whose subject name equals the name; nil when none.
  TScCertificate* FindCertificateBySubject(const TScDistinguishedName& name);
};

class TScCertificateChain {
 public:
  TScCertificateChain() = delete;
  // The end-entity certificate first, each next one the issuer of the one before. Status
  // is overwritten: it starts as [csUntrustedRoot], which a self-signed last certificate
  // clears. Each CA's path length constraint is enforced.
  static void VerifyChain(TScObtainCRLEvent onObtainCRL, const std::vector<TScCertificate*>& certificates,
                          TScCertificateStatusSet& status);
  static void VerifyChain(TScObtainCRLEvent onObtainCRL, TScCertificateList& certificates,
                          TScCertificateStatusSet& status);
};

}  // namespace kestro
