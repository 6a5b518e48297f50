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

namespace kestro {

class TScCRL;
class TScCertificate;
class TScCertificateList;

enum TScCertificateEncoding : uint8_t { cfCER, cfPEM };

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

// The PEM block of one of the labels (in that order of preference) at the stream's position,
// or, when there is none, all the bytes from there as DER. After a block the stream stands
// just after its end marker; without one at its end. Markers are searched in the bytes and
// positions are byte offsets, whatever bytes come before a block.
TBytes ReadPEMOrDER(TStream* stream, std::initializer_list<std::string_view> labels);

// A new tree holding the decode of the bytes by the description; empty bytes or a mismatch
// raise the error code given.
std::unique_ptr<TScASN1Compiler> DecodeOrRaise(TScASN1Description description, const TBytes& data,
                                               TScErrorCode error);
// Drops the bytes that follow the tree's outer element from the data it was decoded from.
void DropBytesAfterRoot(const TScASN1Compiler& tree, TBytes& data);

// The source of an assignment as a T; another class raises seInvalidObjectClass.
template <class T>
const T& AssignSourceOf(const TScStorageItem* source) {
  if (!IsA<T>(source))
    RaiseScErrorFmt(seInvalidObjectClass,
                    {T::StaticClass()->Name(), source != nullptr ? source->ClassName() : AnsiString("nil")});
  return static_cast<const T&>(*source);
}

// Whether the signature over the signed part verifies with the issuer's key under the
// signature algorithm (its RSASSA-PSS parameters are set into that key for the check).
bool VerifyIssuerSignature(TScCertificate& issuer, const TScSignatureAlgorithmIdentifier& algorithm,
                           const TBytes& signedPart, const TBytes& signature);

class TScCertificate : public TScStorageItem, public TScKeyOwner {
  KESTRO_CLASS(TScCertificate, TScStorageItem)
 public:
  explicit TScCertificate(TScStorageList* list = nullptr);
  ~TScCertificate() override;

  // --- Content ---
  // Replaces the whole certificate: empty bytes, or bytes that are no certificate, raise
  // seWrongCertContext and leave it not ready. Bytes after the certificate are dropped.
  void SetRawData(void* handle, TScFreeHandleEvent freeHandle, const TBytes& data);
  TBytes GetRawData() const;
  // Calls the old FreeHandle with the old handle (when both are set), then keeps the pair.
  void SetHandle(void* handle, TScFreeHandleEvent freeHandle);
  void* Handle() const { return handle_; }
  // From another certificate only (else seInvalidObjectClass); from one that never held
  // data seWrongCertContext.
  void Assign(const TScStorageItem* source) override;
  // Both made ready (else seObjNotReady); equal DER and both keys private or both not.
  bool Equals(const TScStorageItem* other) const override;

  // --- Files ---
  // A "CERTIFICATE", "X509 CERTIFICATE" or "TRUSTED CERTIFICATE" PEM block at the stream's
  // position, else the rest of the stream as DER; then saved when it belongs to a storage.
  void ImportFrom(TStream* stream);
  void ImportFrom(const AnsiString& fileName);
  // seCertificateNotReady unless ready.
  void ExportTo(TStream* stream, TScCertificateEncoding encoding);
  void ExportTo(const AnsiString& fileName, TScCertificateEncoding encoding);

  // --- Fields (each makes the certificate ready first, else seObjNotReady) ---
  int32_t GetVersion();
  // Upper-case hex of the INTEGER's content octets, leading zero octets kept.
  AnsiString GetSerialNumber();
  TDateTime GetNotBefore();
  TDateTime GetNotAfter();
  const TScSignatureAlgorithmIdentifier& GetSignatureAlgorithm();
  TBytes GetSignature();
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
  // not free it). An unsupported key algorithm raises seInvalidPublicKeyAlgorithm.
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

 private:
  // Under the item lock: CheckReady, then the top nodes of the tree.
  TScLexemInfo* TBS();
  TScLexemInfo* Node(std::string_view name);
  void FreeKeys();

  std::unique_ptr<TScASN1Compiler> tree_;
  TBytes raw_data_;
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
  std::mutex key_build_lock_;
};

inline constexpr char ScCertificateListExt[] = "crt";
using TScCertificateListMeta = TScStorageListMetaOf<TScCertificate, ScCertificateListExt>;

class TScCertificateList : public TScStorageList {
  KESTRO_CLASS_META(TScCertificateList, TScStorageList, TScCertificateListMeta)
 public:
  using TScStorageList::TScStorageList;
  TScCertificate* GetCertificate(int index) {
    TLock guard(Lock());
    return static_cast<TScCertificate*>(GetItem(index));
  }
  void SetCertificate(int index, const TScCertificate* value) { SetItem(index, value); }
  void CheckCertificateName(std::string_view name) const { CheckName(name, true); }
  TScCertificate* FindCertificate(std::string_view name) {
    TLock guard(Lock());
    return static_cast<TScCertificate*>(FindItem(name));
  }
  TScCertificate* CertificateByName(std::string_view name) {
    TLock guard(Lock());
    return static_cast<TScCertificate*>(ItemByName(name));
  }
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
