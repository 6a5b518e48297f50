// Certificate policies, policy mappings, CRL distribution points and the information
// access extensions, with their entry classes.
#include "platform/StrUtils.h"
#include "secure/pki/ScCertificateExtensions.h"
#include "secure/pki/ScOIDNames.h"

namespace kestro {

namespace {

bool Present(const TScLexemInfo* node) { return node != nullptr && !node->GetIsNull(); }

template <class T>
const T* SourceOf(const TScPersistent* source, const TObject* destination) {
  const auto* other = dynamic_cast<const T*>(source);
  if (other == nullptr) TScPersistent::AssignError(source, destination);
  return other;
}

template <class T>
std::unique_ptr<TScPersistent> CloneOf(const T* self) {
  auto clone = std::make_unique<T>();
  clone->Assign(self);
  return clone;
}

// The table's description of a dotted identifier, or the identifier.
AnsiString NameOf(const AnsiString& oid) {
  AnsiString name = OIDToName(oid);
  return name.empty() ? oid : name;
}

AnsiString Number(int n) { return AnsiString(std::to_string(n)); }

constexpr std::string_view kCPS = "1.3.6.1.5.5.7.2.1";
constexpr std::string_view kUserNotice = "1.3.6.1.5.5.7.2.2";

void DecodeQualifier(TScLexemInfo* item, TScQualifier& q) {
  q.QualifierId = item->LexemByName("QualifierId")->GetAsOID();
  TScLexemInfo* value = item->LexemByName("Qualifier");
  if (!Present(value)) return;
  if (q.QualifierId == kCPS) {
    if (SameText(value->Name(), "CPSuri")) q.CPSuri = value->GetAsString();
  } else if (q.QualifierId == kUserNotice && SameText(value->Name(), "UserNotice")) {
    TScLexemInfo* organization = value->LexemByName("Organization");
    if (Present(organization)) q.Organization = organization->GetAsString();
    TScLexemInfo* text = value->LexemByName("ExplicitText");
    if (Present(text)) q.ExplicitText = text->GetAsString();
  }
}

AnsiString QualifierValue(const TScQualifier& q) {
  if (q.QualifierId == kCPS) return q.CPSuri;
  if (q.QualifierId == kUserNotice)
    return (q.Organization.empty() ? AnsiString() : "Organization=" + q.Organization + "; ") + "Explicit Text=" +
           q.ExplicitText;
  return AnsiString();
}

void DecodeAccess(TScLexemInfo* array, TScInfoAccessList& list) {
  list.Clear();
  for (int i = 0; i < array->GetCount(); ++i) {
    auto entry = std::make_unique<TScInfoAccess>();
    TScInfoAccess* access = entry.get();
    list.Add(std::move(entry));
    TScLexemInfo* item = array->GetItem(i);
    access->AccessMethod.SetValue(item->LexemByName("AccessMethod")->GetAsOID());
    access->AccessLocation.Decode(item->LexemByName("AccessLocation"));
  }
}

AnsiString AccessText(const TScInfoAccessList& list, const char* title) {
  AnsiString text;
  for (int i = 0; i < list.GetCount(); ++i) {
    const TScInfoAccess* a = list.GetItem(i);
    if (i > 0) text += "; \r\n";
    text += "[" + Number(i + 1) + "]" + title + " \r\nAccess Method=" + a->AccessMethod.GetFriendlyName() + " (" +
            a->AccessMethod.GetValue() + "); \r\nAlternative Name: " + a->AccessLocation.GetText();
  }
  return text;
}

}  // namespace

// ---- Entries ------------------------------------------------------------------------------

std::unique_ptr<TScPersistent> TScPolicy::Clone() const { return CloneOf(this); }
void TScPolicy::Assign(const TScPersistent* source) {
  const auto* other = SourceOf<TScPolicy>(source, this);
  PolicyIdentifier = other->PolicyIdentifier;
  Qualifiers = other->Qualifiers;
}

std::unique_ptr<TScPersistent> TScPolicyMapping::Clone() const { return CloneOf(this); }
void TScPolicyMapping::Assign(const TScPersistent* source) {
  const auto* other = SourceOf<TScPolicyMapping>(source, this);
  IssuerDomainPolicy.Assign(&other->IssuerDomainPolicy);
  SubjectDomainPolicy.Assign(&other->SubjectDomainPolicy);
}

std::unique_ptr<TScPersistent> TScCRLDistributionPoint::Clone() const { return CloneOf(this); }
void TScCRLDistributionPoint::Assign(const TScPersistent* source) {
  const auto* other = SourceOf<TScCRLDistributionPoint>(source, this);
  DistributionPointName.Assign(&other->DistributionPointName);
  Reasons = other->Reasons;
  CRLIssuer.Assign(&other->CRLIssuer);
}

std::unique_ptr<TScPersistent> TScInfoAccess::Clone() const { return CloneOf(this); }
void TScInfoAccess::Assign(const TScPersistent* source) {
  const auto* other = SourceOf<TScInfoAccess>(source, this);
  AccessMethod.Assign(&other->AccessMethod);
  AccessLocation.Assign(&other->AccessLocation);
}

// ---- Policies and mappings ----------------------------------------------------------------

TScCertPoliciesExtension::TScCertPoliciesExtension(std::string_view oid, bool critical, const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCertPoliciesExtension::Decode() {
  TScASN1Compiler c;
  ParseRaw(c, asn1_CERTIFICATE_POLICIES_EXTENSION_DESC);
  policies_.Clear();
  TScLexemInfo* array = c.LexemByName("Policies");
  for (int i = 0; i < array->GetCount(); ++i) {
    auto entry = std::make_unique<TScPolicy>();
    TScPolicy* policy = entry.get();
    policies_.Add(std::move(entry));
    TScLexemInfo* item = array->GetItem(i);
    policy->PolicyIdentifier = item->LexemByName("Identifier")->GetAsOID();
    TScLexemInfo* qualifiers = item->LexemByName("Qualifiers");
    if (!Present(qualifiers)) continue;
    for (int j = 0; j < qualifiers->GetCount(); ++j) {
      TScQualifier q;
      DecodeQualifier(qualifiers->GetItem(j), q);
      policy->Qualifiers.push_back(std::move(q));
    }
  }
}

AnsiString TScCertPoliciesExtension::GetValueText() const {
  AnsiString text;
  for (int n = 0; n < policies_.GetCount(); ++n) {
    const TScPolicy* p = policies_.GetItem(n);
    if (n > 0) text += "; \r\n";
    text += "[" + Number(n + 1) + "]Certificate Policy: \r\nPolicy Identifier=" + NameOf(p->PolicyIdentifier);
    for (size_t m = 0; m < p->Qualifiers.size(); ++m) {
      const TScQualifier& q = p->Qualifiers[m];
      text += "; \r\n[" + Number(n + 1) + "," + Number(static_cast<int>(m) + 1) +
              "]Policy Qualifier Info: \r\nPolicy Qualifier Id=" + NameOf(q.QualifierId) + "; Qualifier: " +
              QualifierValue(q);
    }
  }
  return text;
}

TScCertPolicyMappingsExtension::TScCertPolicyMappingsExtension(std::string_view oid, bool critical,
                                                               const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCertPolicyMappingsExtension::Decode() {
  TScASN1Compiler c;
  ParseRaw(c, asn1_POLICY_MAPPINGS_EXTENSION_DESC);
  mappings_.Clear();
  TScLexemInfo* array = c.LexemByName("PolicyMappings");
  for (int i = 0; i < array->GetCount(); ++i) {
    TScLexemInfo* item = array->GetItem(i);
    mappings_.Add(std::make_unique<TScPolicyMapping>(item->LexemByName("IssuerDomainPolicy")->GetAsOID(),
                                                     item->LexemByName("SubjectDomainPolicy")->GetAsOID()));
  }
}

AnsiString TScCertPolicyMappingsExtension::GetValueText() const {
  AnsiString text;
  for (int i = 0; i < mappings_.GetCount(); ++i) {
    const TScPolicyMapping* m = mappings_.GetItem(i);
    if (i > 0) text += "; \r\n";
    text += "Issuer Domain Policy=" + m->IssuerDomainPolicy.GetFriendlyName() +
            ", Subject Domain Policy=" + m->SubjectDomainPolicy.GetFriendlyName();
  }
  return text;
}

// ---- Distribution points ------------------------------------------------------------------

TScCertCRLDistributionPointsExtension::TScCertCRLDistributionPointsExtension(std::string_view oid, bool critical,
                                                                             const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCertCRLDistributionPointsExtension::Decode() {
  TScASN1Compiler c;
  ParseRaw(c, asn1_CRL_DISTRIBUTION_POINTS_EXTENSION_DESC);
  points_.Clear();
  TScLexemInfo* array = c.LexemByName("CRLDistributionPoints");
  for (int i = 0; i < array->GetCount(); ++i) {
    auto entry = std::make_unique<TScCRLDistributionPoint>();
    TScCRLDistributionPoint* point = entry.get();
    points_.Add(std::move(entry));
    TScLexemInfo* item = array->GetItem(i);
    DecodeDistributionPointName(item->LexemByName("DistributionPoint"), point->DistributionPointName);
    point->Reasons = DecodeReasonFlags(item->LexemByName("Reasons"));
    TScLexemInfo* issuer = item->LexemByName("CRLIssuer");
    if (Present(issuer)) point->CRLIssuer.Decode(issuer);
  }
}

AnsiString TScCertCRLDistributionPointsExtension::GetValueText() const {
  AnsiString text;
  for (int i = 0; i < points_.GetCount(); ++i) {
    const TScCRLDistributionPoint* p = points_.GetItem(i);
    if (i > 0) text += "; \r\n";
    text += "[" + Number(i + 1) + "]CRL Distribution Point \r\n";
    const AnsiString name = p->DistributionPointName.GetText();
    if (!name.empty()) text += "Distribution Point Name: \r\n" + name;
    const AnsiString reasons = ReasonFlagsToText(p->Reasons);
    if (!reasons.empty()) text += "; \r\nCRL Reasons=" + reasons;
    const AnsiString issuer = p->CRLIssuer.GetText();
    if (!issuer.empty()) text += "; \r\nCRL Issuer: \r\n" + issuer;
  }
  return text;
}

// ---- Information access -------------------------------------------------------------------

TScCertAuthorityInfoAccessExtension::TScCertAuthorityInfoAccessExtension(std::string_view oid, bool critical,
                                                                         const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCertAuthorityInfoAccessExtension::Decode() {
  TScASN1Compiler c;
  ParseRaw(c, asn1_AUTHORITY_INFO_ACCESS_EXTENSION_DESC);
  DecodeAccess(c.LexemByName("AuthorityInfoAccess"), access_);
}

AnsiString TScCertAuthorityInfoAccessExtension::GetValueText() const {
  return AccessText(access_, "Authority Info Access");
}

TScCertSubjectInfoAccessExtension::TScCertSubjectInfoAccessExtension(std::string_view oid, bool critical,
                                                                     const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCertSubjectInfoAccessExtension::Decode() {
  TScASN1Compiler c;
  ParseRaw(c, asn1_SUBJECT_INFO_ACCESS_EXTENSION_DESC);
  DecodeAccess(c.LexemByName("SubjectInfoAccess"), access_);
}

AnsiString TScCertSubjectInfoAccessExtension::GetValueText() const {
  return AccessText(access_, "Subject Info Access");
}

}  // namespace kestro
