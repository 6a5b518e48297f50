// The extensions of certificates, CRLs and CRL entries: the common base, the owning list
// that picks a typed class by the extension's identifier, the key, constraint and name
// extensions, and the class methods other units decode names and identifiers through.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/Types.h"
#include "secure/foundation/ScUtils.h"
#include "secure/pki/ScASN1.h"
#include "secure/pki/ScCertificateExts.h"

namespace kestro {

enum class TScCRLReason : uint8_t {
  crKeyCompromise,
  crCACompromise,
  crAffiliationChanged,
  crSuperseded,
  crCessationOfOperation,
  crCertificateHold,
  crPrivilegeWithdrawn,
  crAACompromise,
  crRemoveFromCRL,
  crUnspecified,
};
using TScCRLReasons = TScEnumSet<TScCRLReason>;

enum class TScKeyUsageFlag : uint8_t {
  kfDigitalSignature,
  kfNonRepudiation,
  kfKeyEncipherment,
  kfDataEncipherment,
  kfKeyAgreement,
  kfKeyCertSign,
  kfCRLSign,
  kfEncipherOnly,
  kfDecipherOnly,
};
using TScKeyUsageFlags = TScEnumSet<TScKeyUsageFlag>;

// Display names, indexed by the enumerations.
extern const std::array<std::string_view, 10> ScCRLReasonNames;
extern const std::array<std::string_view, 9> ScKeyUsageNames;

// One extension: identifier, critical flag and the extnValue contents as received. A typed
// subclass decodes the contents in its constructor (EScError seWrongExtensionData when they
// do not match) and again in Assign.
class TScCertificateExtension : public TScPersistent {
  KESTRO_CLASS(TScCertificateExtension, TScPersistent)
 public:
  TScCertificateExtension(std::string_view oid, bool critical, const TBytes& rawData);

  // A new object of the same class built from the identifier, flag and contents.
  std::unique_ptr<TScPersistent> Clone() const override;
  // From any extension: identifier, flag and contents, then this class's decoding.
  void Assign(const TScPersistent* source) override;
  // Base class: the contents as lower-case hex.
  virtual AnsiString GetValueText() const;

  const TScOId& OID() const { return oid_; }
  bool Critical() const { return critical_; }
  const TBytes& RawData() const { return raw_data_; }

 protected:
  virtual void Decode() {}
  // The compiler holding the contents parsed by the description; seWrongExtensionData when
  // they do not match.
  void ParseRaw(TScASN1Compiler& compiler, TScASN1Description description) const;

 private:
  TScOId oid_;
  bool critical_ = false;
  TBytes raw_data_;
};

// Clone for a subclass with the base constructor's signature.
#define KESTRO_EXTENSION_CLONE(Class)                                  \
  std::unique_ptr<TScPersistent> Clone() const override {              \
    return std::make_unique<Class>(OID().GetValue(), Critical(), RawData()); \
  }

class TScExtensions : public TScPersistentObjectList {
  KESTRO_CLASS_META(TScExtensions, TScPersistentObjectList, TScItemClassMeta<TScCertificateExtension>)
 public:
  TScCertificateExtension* GetItem(int index) const {
    return static_cast<TScCertificateExtension*>(TScPersistentObjectList::GetItem(index));
  }
  // Nil raises seInvalidInputArgs.
  void SetItem(int index, std::unique_ptr<TScCertificateExtension> item);
  // The first item of exactly that class (a subclass does not match), or nil.
  TScCertificateExtension* FindExtensionByClass(const TClass* extensionClass) const;
  template <class T>
  T* Find() const {
    return static_cast<T*>(FindExtensionByClass(T::StaticClass()));
  }
  // Clears the list, then one typed extension per item of an Extensions array node, in
  // order. A failing item raises; the items before it stay.
  void Decode(TScLexemInfo* node);
};

// The class methods other units decode identifiers, names and extension lists through.
class TScASNUtils : public TObject {
  KESTRO_CLASS(TScASNUtils, TObject)
 public:
  TScASNUtils() = delete;
  static void ParseAlgorithmIdentifier(TScASN1AlgorithmIdentifier& identifier, TScLexemInfo* node) {
    identifier.Decode(node);
  }
  static void ParseDistinguishedName(TScDistinguishedName& name, TScLexemInfo* node) { name.Decode(node); }
  static void ParsePKCS7Attributes(TScPKCS7Attributes& attributes, TScLexemInfo* node) { attributes.Decode(node); }
  static void ParseExtensions(TScExtensions& extensions, TScLexemInfo* node) { extensions.Decode(node); }
  static void SetOIdOnChanging(TScOId& oid, TScOIdEvent event) { oid.OnChanging = event; }
  static void SetOIdOnChange(TScOId& oid, TScOIdEvent event) { oid.OnChanged = event; }
  static void SetOIdReadOnly(TScOId& oid, bool value) { oid.SetReadOnly(value); }
  static void SetAlgorithmIdentifierReadOnly(TScASN1AlgorithmIdentifier& identifier, bool value) {
    identifier.SetReadOnly(value);
  }
};

// ---- Key, constraint and name extensions ----------------------------------------------

// 2.5.29.19, and 2.5.29.10 with its SubjectType bit string.
class TScCertBasicConstraintsExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCertBasicConstraintsExtension, TScCertificateExtension)
 public:
  TScCertBasicConstraintsExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCertBasicConstraintsExtension)
  AnsiString GetValueText() const override;

  bool CA() const { return ca_; }
  bool HasPathLenConstraint() const { return has_path_len_; }
  int32_t PathLenConstraint() const { return path_len_; }

 protected:
  void Decode() override;

 private:
  bool ca_ = false;
  bool has_path_len_ = false;
  int32_t path_len_ = 0;
};

class TScCertKeyUsageExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCertKeyUsageExtension, TScCertificateExtension)
 public:
  TScCertKeyUsageExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCertKeyUsageExtension)
  AnsiString GetValueText() const override;
  TScKeyUsageFlags KeyUsageFlags() const { return flags_; }

 protected:
  void Decode() override;

 private:
  TScKeyUsageFlags flags_;
};

class TScCertExtendedKeyUsageExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCertExtendedKeyUsageExtension, TScCertificateExtension)
 public:
  TScCertExtendedKeyUsageExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCertExtendedKeyUsageExtension)
  AnsiString GetValueText() const override;
  const TScOIds& KeyPurposes() const { return key_purposes_; }

 protected:
  void Decode() override;

 private:
  TScOIds key_purposes_;
};

class TScCertSubjectKeyIdExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCertSubjectKeyIdExtension, TScCertificateExtension)
 public:
  TScCertSubjectKeyIdExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCertSubjectKeyIdExtension)
  AnsiString GetValueText() const override { return key_identifier_; }
  const AnsiString& KeyIdentifier() const { return key_identifier_; }

 protected:
  void Decode() override;

 private:
  AnsiString key_identifier_;
};

// 2.5.29.35, and 2.5.29.1 whose issuer is a sequence of bare names.
class TScCertAuthorityKeyIdExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCertAuthorityKeyIdExtension, TScCertificateExtension)
 public:
  TScCertAuthorityKeyIdExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCertAuthorityKeyIdExtension)
  AnsiString GetValueText() const override;
  const AnsiString& KeyIdentifier() const { return key_identifier_; }
  // Upper-case hex of the INTEGER's content octets.
  const AnsiString& CertSerialNumber() const { return cert_serial_number_; }
  const TScGeneralNames& CertIssuer() const { return cert_issuer_; }

 protected:
  void Decode() override;

 private:
  AnsiString key_identifier_;
  AnsiString cert_serial_number_;
  TScGeneralNames cert_issuer_;
};

class TScCertAlternativeNameExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCertAlternativeNameExtension, TScCertificateExtension)
 public:
  TScCertAlternativeNameExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCertAlternativeNameExtension)
  AnsiString GetValueText() const override { return general_names_.GetText(); }
  const TScGeneralNames& GeneralNames() const { return general_names_; }

 protected:
  void Decode() override;

 private:
  TScGeneralNames general_names_;
};

class TScCertSubjectAlternativeNameExtension : public TScCertAlternativeNameExtension {
  KESTRO_CLASS(TScCertSubjectAlternativeNameExtension, TScCertAlternativeNameExtension)
 public:
  using TScCertAlternativeNameExtension::TScCertAlternativeNameExtension;
  KESTRO_EXTENSION_CLONE(TScCertSubjectAlternativeNameExtension)
};

class TScCertIssuerAlternativeNameExtension : public TScCertAlternativeNameExtension {
  KESTRO_CLASS(TScCertIssuerAlternativeNameExtension, TScCertAlternativeNameExtension)
 public:
  using TScCertAlternativeNameExtension::TScCertAlternativeNameExtension;
  KESTRO_EXTENSION_CLONE(TScCertIssuerAlternativeNameExtension)
};

class TScCertSubjectDirectoryAttributesExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCertSubjectDirectoryAttributesExtension, TScCertificateExtension)
 public:
  TScCertSubjectDirectoryAttributesExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCertSubjectDirectoryAttributesExtension)
  AnsiString GetValueText() const override;
  const TScPKCS7Attributes& Attributes() const { return attributes_; }

 protected:
  void Decode() override;

 private:
  TScPKCS7Attributes attributes_;
};

// ---- CRL and CRL-entry extensions --------------------------------------------------------

// A ReasonFlags bit string (absent or empty: no reasons; the unused bit 0 is ignored).
TScCRLReasons DecodeReasonFlags(TScLexemInfo* node);
// Display names in enumeration order joined by ", ".
AnsiString ReasonFlagsToText(TScCRLReasons reasons);
// A DistributionPointName alternative: "FullName" appends its general names,
// "NameRelativeToCRLIssuer" one name of kind "Relative Name".
void DecodeDistributionPointName(TScLexemInfo* node, TScGeneralNames& names);

// 2.5.29.20; the INTEGER as upper-case hex of its content octets.
class TScCRLNumberExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCRLNumberExtension, TScCertificateExtension)
 public:
  TScCRLNumberExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCRLNumberExtension)
  AnsiString GetValueText() const override { return "CRL Number: " + crl_number_; }
  const AnsiString& CRLNumber() const { return crl_number_; }

 protected:
  void Decode() override;

 private:
  AnsiString crl_number_;
};

// 2.5.29.27.
class TScCRLDeltaIndicatorExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCRLDeltaIndicatorExtension, TScCertificateExtension)
 public:
  TScCRLDeltaIndicatorExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCRLDeltaIndicatorExtension)
  AnsiString GetValueText() const override { return "Base CRL Number: " + base_crl_number_; }
  const AnsiString& BaseCRLNumber() const { return base_crl_number_; }

 protected:
  void Decode() override;

 private:
  AnsiString base_crl_number_;
};

// 2.5.29.28.
class TScCRLIssuingDistributionPointExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCRLIssuingDistributionPointExtension, TScCertificateExtension)
 public:
  TScCRLIssuingDistributionPointExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCRLIssuingDistributionPointExtension)
  AnsiString GetValueText() const override;
  const TScGeneralNames& DistributionPointName() const { return distribution_point_name_; }
  TScCRLReasons OnlySomeReasons() const { return only_some_reasons_; }
  bool IndirectCRL() const { return indirect_crl_; }
  bool OnlyContainsUserCerts() const { return only_user_; }
  bool OnlyContainsCACerts() const { return only_ca_; }
  bool OnlyContainsAttributeCerts() const { return only_attribute_; }

 protected:
  void Decode() override;

 private:
  TScGeneralNames distribution_point_name_;
  TScCRLReasons only_some_reasons_;
  bool indirect_crl_ = false;
  bool only_user_ = false;
  bool only_ca_ = false;
  bool only_attribute_ = false;
};

// 2.5.29.21.
class TScCRLReasonCodeExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCRLReasonCodeExtension, TScCertificateExtension)
 public:
  TScCRLReasonCodeExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCRLReasonCodeExtension)
  AnsiString GetValueText() const override;
  TScCRLReason Reason() const { return reason_; }

 protected:
  void Decode() override;

 private:
  TScCRLReason reason_ = TScCRLReason::crUnspecified;
};

// 2.5.29.24.
class TScCRLInvalidityDateExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCRLInvalidityDateExtension, TScCertificateExtension)
 public:
  TScCRLInvalidityDateExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCRLInvalidityDateExtension)
  AnsiString GetValueText() const override;
  TDateTime InvalidityDate() const { return invalidity_date_; }

 protected:
  void Decode() override;

 private:
  TDateTime invalidity_date_ = 0;
};

// 2.5.29.29.
class TScCRLCertificateIssuerExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCRLCertificateIssuerExtension, TScCertificateExtension)
 public:
  TScCRLCertificateIssuerExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCRLCertificateIssuerExtension)
  AnsiString GetValueText() const override { return "Certificate Issuer: \r\n" + certificate_issuer_.GetText(); }
  const TScGeneralNames& CertificateIssuer() const { return certificate_issuer_; }

 protected:
  void Decode() override;

 private:
  TScGeneralNames certificate_issuer_;
};

// ---- Policy, distribution point and information access extensions ------------------------

struct TScQualifier {
  AnsiString QualifierId;
  AnsiString CPSuri;
  AnsiString Organization;
  AnsiString ExplicitText;
};

class TScPolicy : public TScPersistent {
  KESTRO_CLASS(TScPolicy, TScPersistent)
 public:
  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent* source) override;
  AnsiString PolicyIdentifier;
  std::vector<TScQualifier> Qualifiers;
};

class TScPolicyMapping : public TScPersistent {
  KESTRO_CLASS(TScPolicyMapping, TScPersistent)
 public:
  TScPolicyMapping() = default;
  TScPolicyMapping(std::string_view issuer, std::string_view subject)
      : IssuerDomainPolicy(issuer), SubjectDomainPolicy(subject) {}
  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent* source) override;
  TScOId IssuerDomainPolicy;
  TScOId SubjectDomainPolicy;
};

class TScCRLDistributionPoint : public TScPersistent {
  KESTRO_CLASS(TScCRLDistributionPoint, TScPersistent)
 public:
  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent* source) override;
  TScGeneralNames DistributionPointName;
  TScCRLReasons Reasons;
  TScGeneralNames CRLIssuer;
};

class TScInfoAccess : public TScPersistent {
  KESTRO_CLASS(TScInfoAccess, TScPersistent)
 public:
  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent* source) override;
  TScOId AccessMethod;
  TScGeneralName AccessLocation;
};

// A typed owning list whose SetItem refuses nil (seInvalidInputArgs).
#define KESTRO_ENTRY_LIST(List, Entry)                                                      \
  class List : public TScPersistentObjectList {                                             \
    KESTRO_CLASS_META(List, TScPersistentObjectList, TScItemClassMeta<Entry>)               \
   public:                                                                                  \
    Entry* GetItem(int index) const { return static_cast<Entry*>(TScPersistentObjectList::GetItem(index)); } \
    void SetItem(int index, std::unique_ptr<Entry> item) {                                  \
      if (item == nullptr) RaiseScError(seInvalidInputArgs);                                \
      TScPersistentObjectList::SetItem(index, std::move(item));                             \
    }                                                                                       \
  };
KESTRO_ENTRY_LIST(TScPolicyList, TScPolicy)
KESTRO_ENTRY_LIST(TScPolicyMappingList, TScPolicyMapping)
KESTRO_ENTRY_LIST(TScCRLDistributionPointList, TScCRLDistributionPoint)
KESTRO_ENTRY_LIST(TScInfoAccessList, TScInfoAccess)

// 2.5.29.32. A qualifier other than CPS or user notice, or one whose value has another
// shape, is kept with its identifier and empty fields.
class TScCertPoliciesExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCertPoliciesExtension, TScCertificateExtension)
 public:
  TScCertPoliciesExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCertPoliciesExtension)
  AnsiString GetValueText() const override;
  const TScPolicyList& Policies() const { return policies_; }

 protected:
  void Decode() override;

 private:
  TScPolicyList policies_;
};

class TScCertPolicyMappingsExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCertPolicyMappingsExtension, TScCertificateExtension)
 public:
  TScCertPolicyMappingsExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCertPolicyMappingsExtension)
  AnsiString GetValueText() const override;
  const TScPolicyMappingList& PolicyMappings() const { return mappings_; }

 protected:
  void Decode() override;

 private:
  TScPolicyMappingList mappings_;
};

class TScCertCRLDistributionPointsExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCertCRLDistributionPointsExtension, TScCertificateExtension)
 public:
  TScCertCRLDistributionPointsExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCertCRLDistributionPointsExtension)
  AnsiString GetValueText() const override;
  const TScCRLDistributionPointList& DistributionPoints() const { return points_; }

 protected:
  void Decode() override;

 private:
  TScCRLDistributionPointList points_;
};

class TScCertFreshestCRLExtension : public TScCertCRLDistributionPointsExtension {
  KESTRO_CLASS(TScCertFreshestCRLExtension, TScCertCRLDistributionPointsExtension)
 public:
  using TScCertCRLDistributionPointsExtension::TScCertCRLDistributionPointsExtension;
  KESTRO_EXTENSION_CLONE(TScCertFreshestCRLExtension)
};

class TScCertAuthorityInfoAccessExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCertAuthorityInfoAccessExtension, TScCertificateExtension)
 public:
  TScCertAuthorityInfoAccessExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCertAuthorityInfoAccessExtension)
  AnsiString GetValueText() const override;
  const TScInfoAccessList& AccessDescriptions() const { return access_; }

 protected:
  void Decode() override;

 private:
  TScInfoAccessList access_;
};

class TScCertSubjectInfoAccessExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCertSubjectInfoAccessExtension, TScCertificateExtension)
 public:
  TScCertSubjectInfoAccessExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCertSubjectInfoAccessExtension)
  AnsiString GetValueText() const override;
  const TScInfoAccessList& AccessDescriptions() const { return access_; }

 protected:
  void Decode() override;

 private:
  TScInfoAccessList access_;
};

// ---- Signed certificate timestamps --------------------------------------------------------

// One signed certificate timestamp of a Certificate Transparency log (RFC 6962), as read;
// no log signature is checked.
class TScSignedCertificateTimestamp : public TScPersistent {
  KESTRO_CLASS(TScSignedCertificateTimestamp, TScPersistent)
 public:
  TScSignedCertificateTimestamp() = default;

  std::unique_ptr<TScPersistent> Clone() const override;
  // From another timestamp only (else seAssignError): all fields, the bytes as copies.
  void Assign(const TScPersistent* source) override;

  // Fills the fields from the serialized SCT that starts at the position and ends before
  // the limit (its own length prefix). A version other than 0 stops after the version byte
  // with the other fields empty; a field that runs past the limit, or a signature of no
  // bytes, raises seWrongExtensionData. Nothing past the limit is read.
  void Parse(const TBytes& data, size_t position, size_t limit);
  void Parse(const TBytes& data, size_t position) { Parse(data, position, data.size()); }
  // Version, log id, local time, hash, signature algorithm and signature, one per line.
  AnsiString GetText() const;

  int32_t Version() const { return version_; }
  const TBytes& LogID() const { return log_id_; }
  // Local time.
  TDateTime Timestamp() const { return timestamp_; }
  TScHashAlgorithm HashAlgorithm() const { return hash_algorithm_; }
  TScAsymmetricAlgorithm SignatureAlgorithm() const { return signature_algorithm_; }
  const TBytes& Signature() const { return signature_; }

 private:
  int32_t version_ = 0;
  TBytes log_id_;
  TDateTime timestamp_ = 0;
  TScHashAlgorithm hash_algorithm_ = TScHashAlgorithm::haNone;
  TScAsymmetricAlgorithm signature_algorithm_ = aaDSA;
  TBytes signature_;
};

class TScSignedCertificateTimestampList : public TScPersistentObjectList {
  KESTRO_CLASS_META(TScSignedCertificateTimestampList, TScPersistentObjectList,
                    TScItemClassMeta<TScSignedCertificateTimestamp>)
 public:
  TScSignedCertificateTimestamp* GetItem(int index) const {
    return static_cast<TScSignedCertificateTimestamp*>(TScPersistentObjectList::GetItem(index));
  }
  // Nil raises seInvalidInputArgs.
  void SetItem(int index, std::unique_ptr<TScSignedCertificateTimestamp> item) {
    if (item == nullptr) RaiseScError(seInvalidInputArgs);
    TScPersistentObjectList::SetItem(index, std::move(item));
  }
  // Each timestamp's text followed by a blank line; empty for no timestamps.
  AnsiString GetText() const;
};

// 1.3.6.1.4.1.11129.2.4.2: the TLS-encoded SignedCertificateTimestampList inside an OCTET
// STRING. A length that disagrees with the data raises seWrongExtensionData; the timestamps
// read before it stay in the list.
class TScCertSignedCertificateTimestampListExtension : public TScCertificateExtension {
  KESTRO_CLASS(TScCertSignedCertificateTimestampListExtension, TScCertificateExtension)
 public:
  TScCertSignedCertificateTimestampListExtension(std::string_view oid, bool critical, const TBytes& rawData);
  KESTRO_EXTENSION_CLONE(TScCertSignedCertificateTimestampListExtension)
  AnsiString GetValueText() const override { return timestamps_.GetText(); }
  const TScSignedCertificateTimestampList& Timestamps() const { return timestamps_; }

 protected:
  void Decode() override;

 private:
  TScSignedCertificateTimestampList timestamps_;
};

}  // namespace kestro
