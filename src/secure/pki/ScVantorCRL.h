// Certificate revocation lists.
//
// A CRL is decoded first without its list of revoked certificates, which stays one opaque
// element, so that loading, storing and checking a large CRL builds no node per entry. The
// entries are decoded when asked for (GetRevokedCertificates). The revocation lookup uses an
// index of serial numbers built once from a full decode; it honours the certificate issuers
// of indirect CRLs and the reason codes, so IsRevoked answers the same whether or not the
// entries have been decoded.
//
// The tree and the derived objects are read and built under the item lock; the full decode
// parses into a new tree that replaces the partial one under that lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "secure/foundation/ScVantor.h"
#include "secure/foundation/ScVantorStorage.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro {

class TProxyOptions;
class TScCRLList;

// The body of an HTTP GET of the URL, through the proxy when one is given; HTTP failures
// raise. The HTTP client lives above this layer and hands its GET in at start-up.
using TScCRLHttpGet = TBytes (*)(const AnsiString& url, const TProxyOptions* proxyOptions);
void SetCRLHttpGet(TScCRLHttpGet get);
TScCRLHttpGet GetCRLHttpGet();

// One entry of a CRL.
class TScRevokedCertificate : public TScPersistent {
  KESTRO_CLASS(TScRevokedCertificate, TScPersistent)
 public:
  TScRevokedCertificate() = default;
  TScRevokedCertificate(std::string_view serialNumber, TDateTime revocationDate, const TBytes& encodedExtensions)
      : SerialNumber(serialNumber), RevocationDate(revocationDate), encoded_extensions_(encodedExtensions) {}

  std::unique_ptr<TScPersistent> Clone() const override;
  // From another entry (else seAssignError): the serial number, the date and the
  // extensions (decoded first).
  void Assign(const TScPersistent* source) override;

  // The entry's extensions, decoded on first use (seWrongDataFormat when they do not decode).
  const TScExtensions& GetCrlEntryExtensions() const;

  // Upper-case hex of the serial number's content octets.
  AnsiString SerialNumber;
  TDateTime RevocationDate = 0;

 private:
  mutable TScExtensions extensions_;
  mutable TBytes encoded_extensions_;
};

class TScRevokedCertificates : public TScPersistentObjectList {
  KESTRO_CLASS_META(TScRevokedCertificates, TScPersistentObjectList, TScItemClassMeta<TScRevokedCertificate>)
 public:
  TScRevokedCertificate* GetRevokedCertificate(int index) const {
    return static_cast<TScRevokedCertificate*>(GetItem(index));
  }
  void SetRevokedCertificate(int index, std::unique_ptr<TScRevokedCertificate> value) {
    if (value == nullptr) RaiseScError(seInvalidInputArgs);
    SetItem(index, std::move(value));
  }
};

class TScCRL : public TScDerItem {
  KESTRO_CLASS(TScCRL, TScDerItem)
 public:
  explicit TScCRL(TScStorageList* list = nullptr);
  ~TScCRL() override;

  // Empty bytes or bytes that are no CRL raise seWrongCRLContext and leave it not ready.
  void SetRawData(const TBytes& data);
  // From another CRL only (else seInvalidObjectClass); from one that never held data
  // seWrongCRLContext.
  void Assign(const TScStorageItem* source) override;
  // Both ready (else seObjNotReady) and the same DER.
  bool Equals(const TScStorageItem* other) const override;

  // Files (TScDerItem): read from an "X509 CRL" or "CRL" PEM block, else DER; written as an
  // "X509 CRL" block; seCRLNotReady unless ready.

  // --- Fields (seObjNotReady when not ready) ---
  int32_t GetVersion();
  TBytes GetSignature() override;
  const TScSignatureAlgorithmIdentifier& GetSignatureAlgorithm() override;
  const TScDistinguishedName& GetIssuerName();
  AnsiString GetIssuer();
  TDateTime GetThisUpdate();
  // 0 when the CRL has no next update.
  TDateTime GetNextUpdate();
  const TScExtensions& GetCRLExtensions();
  // The entries, decoded on first use.
  const TScRevokedCertificates& GetRevokedCertificates();

  // --- Checks ---
  // Whether the certificate is listed (for an indirect CRL: under the certificate's issuer),
  // and the entry's reason (crUnspecified when it has none).
  bool IsRevoked(TScCertificate* certificate, TScCRLReason& reason);
  // Whether this CRL covers the certificate for one of its own distribution points.
  bool CheckScope(TScCertificate* certificate, const TScCRLDistributionPoint* distributionPoint);
  // Whether delta can serve as a delta CRL of this one.
  bool IsDeltaCompatible(TScCRL* delta);
  // Whether the signature verifies with the issuer certificate's key.
  bool CheckSignature(TScCertificate* issuer);
  // Adds csIssuerNotEqualSubject, csInvalidKeyUsage (no cRLSign) and csInvalidSignature.
  void CheckIssuer(TScCertificate* issuer, TScCertificateStatusSet& status);

  TScCRLList* GetCRLList() const;
  void SetCRLList(TScCRLList* list);

  // A new CRL of no storage read from the body at the URL (PEM or DER), named
  // TScCRLList::GetCRLNameByUrl (url). HTTP and import failures raise.
  static std::unique_ptr<TScCRL> DownloadFromUrl(const AnsiString& url, const TProxyOptions* proxyOptions);

 protected:
  void InternalAssign(const TScStorageItem* source) override;
  void Clear() override;
  TBytes SignedPart() override;
  void ReplaceRawData(const TBytes& der) override { SetRawData(der); }

 private:
  // One listed serial number: the certificate issuer in force for it (-1: the CRL's own
  // issuer) and its reason.
  struct TRevocation {
    int issuer;
    TScCRLReason reason;
  };
  struct TRevocationIndex {
    std::unordered_map<std::string, std::vector<TRevocation>> serials;
    std::vector<std::unique_ptr<TScGeneralNames>> issuers;
  };

  TScLexemInfo* TBS();
  // Builds the index from the decoded entries, or from a full decode made for it.
  const TRevocationIndex& RevocationIndex();
  std::unique_ptr<TScASN1Compiler> FullDecode() const;

  std::unique_ptr<TScASN1Compiler> tree_;
  bool partial_ = true;
  std::unique_ptr<TScSignatureAlgorithmIdentifier> signature_algorithm_;
  std::unique_ptr<TScDistinguishedName> issuer_name_;
  std::unique_ptr<TScExtensions> crl_extensions_;
  std::unique_ptr<TScRevokedCertificates> revoked_;
  std::unique_ptr<TRevocationIndex> index_;
};

inline constexpr char ScCRLListExt[] = "crl";
using TScCRLListMeta = TScStorageListMetaOf<TScCRL, ScCRLListExt>;

class TScCRLList : public TScDerItemList<TScCRL> {
  KESTRO_CLASS_META(TScCRLList, TScStorageList, TScCRLListMeta)
 public:
  using TScDerItemList::TScDerItemList;
  TScCRL* GetCRL(int index) { return TypedItem(index); }
  void SetCRL(int index, const TScCRL* value) { SetItem(index, value); }
  void CheckCRLName(std::string_view name) const { CheckName(name, true); }
  TScCRL* FindCRL(std::string_view name) { return TypedFind(name); }
  TScCRL* CRLByName(std::string_view name) { return TypedByName(name); }
  void GetCRLNames(TStringList& list) const { GetItemNames(list); }

  // Held while CRLs of the standard source are used. A download that replaces a CRL in a
  // list takes the old one out, and it is freed only once no scope is left: a CRL handed
  // back by LoadByDistributionPoint stays valid while the scope taken before the call
  // lives, whatever other threads update meanwhile. The revocation check holds one for its
  // whole run; scopes nest and may overlap across threads.
  class TUseScope {
   public:
    TUseScope();
    ~TUseScope();
    TUseScope(const TUseScope&) = delete;
    TUseScope& operator=(const TUseScope&) = delete;
  };

  // The storage name of the CRL at the URL: the lower-case hex SHA-1 of its UTF-8 bytes.
  static AnsiString GetCRLNameByUrl(std::string_view url);
  // The standard CRL source of the revocation check. For the first name starting exactly
  // "http": the cached CRL (the default CRL storage) or the caller's storage's one, the
  // later next update winning, unless update is asked; else, when allowed, a download that
  // replaces both copies (the default storage keeps the CRL handed back, the caller's
  // storage a copy). Failures there are swallowed; then the caller's own event is asked.
  // CRL is nil when nothing was found; it is never the caller's to free. It stays valid
  // while a TUseScope taken before the call lives (the CRLs a download replaces wait for
  // the last scope); without a scope, until the next update of that CRL.
  static void LoadByDistributionPoint(TObject* sender, TScStorage* storage, bool allowDownload,
                                      const TProxyOptions* proxyOptions,
                                      const TScGeneralNames& distributionPointName,
                                      TScObtainCRLEvent onObtainCRL, bool update, TScCRL*& crl);
};

}  // namespace kestro
