// The check of a certificate against its issuer and of a whole chain.
#include <cstdint>

#include "platform/DateTime.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro {

namespace {

using S = TScCertificateStatus;

// The subject's policies are all among the issuer's, or the issuer allows any policy.
bool CheckPolicies(const TScCertPoliciesExtension* subject, const TScCertPoliciesExtension* issuer) {
  // VerifyCertificate calls this with both extensions present; the null test turns a missing one
  // into a refusal instead of a crash.
  if (subject == nullptr || issuer == nullptr) return false;
  const TScPolicyList& allowed = issuer->Policies();
  // 2.5.29.32.0 is anyPolicy, and it is looked for on the issuer's side only. A subject that lists
  // anyPolicy under an issuer that lists just 1.2.3 gets false, because no equal identifier is
  // found.
  for (int i = 0; i < allowed.GetCount(); ++i)
    if (allowed.GetItem(i)->PolicyIdentifier == "2.5.29.32.0") return true;
  const TScPolicyList& wanted = subject->Policies();
  for (int i = 0; i < wanted.GetCount(); ++i) {
    bool found = false;
    for (int j = 0; j < allowed.GetCount() && !found; ++j)
      found = allowed.GetItem(j)->PolicyIdentifier == wanted.GetItem(i)->PolicyIdentifier;
    if (!found) return false;
  }
  return true;
}

// The critical extensions a certificate may carry; exactly these classes.
bool IsKnownCritical(const TScCertificateExtension* extension) {
  // Classes are compared exactly, so a class derived from one of these counts as unknown until it
  // is named here too.
  const TClass* type = extension->ClassType();
  return type == TScCertBasicConstraintsExtension::StaticClass() || type == TScCertKeyUsageExtension::StaticClass() ||
         type == TScCertExtendedKeyUsageExtension::StaticClass() ||
         type == TScCertSubjectAlternativeNameExtension::StaticClass() ||
         type == TScCertPoliciesExtension::StaticClass() ||
         type == TScCertCRLDistributionPointsExtension::StaticClass();
}

}  // namespace

// Flags are only added to the caller's set, apart from csUntrustedRoot, so the results of several
// links add up in one status. A failed check does not stop the ones after it.
void TScCertificate::VerifyCertificate(TScObtainCRLEvent onObtainCRL, TScCertificate* issuer,
                                       TScCertificateStatusSet& status) {
  const TDateTime now = NowUtc();  // the validity dates are UTC
  // Both end points belong to the validity period: a moment equal to NotAfter still passes.
  if (now < GetNotBefore() || now > GetNotAfter()) status.Include(S::csExpired);

  if (issuer != nullptr) {
    if (!GetIssuerName().IsEqual(&issuer->GetSubjectName())) status.Include(S::csIssuerNotEqualSubject);
    const auto* policies = GetExtensions().Find<TScCertPoliciesExtension>();
    // Policies bind here only when the subject marks them critical; otherwise the pointer is
    // dropped and both policy tests below are skipped.
    if (policies != nullptr && !policies->Critical()) policies = nullptr;
    bool constrained = false;
    const TScExtensions& issuerExtensions = issuer->GetExtensions();
    for (int i = 0; i < issuerExtensions.GetCount(); ++i) {
      const TScCertificateExtension* extension = issuerExtensions.GetItem(i);
      if (const auto* constraints = dynamic_cast<const TScCertBasicConstraintsExtension*>(extension)) {
        constrained = true;
        if (!constraints->CA()) status.Include(S::csInvalidBasicConstraints);
      } else if (const auto* usage = dynamic_cast<const TScCertKeyUsageExtension*>(extension)) {
        if (!usage->KeyUsageFlags().Contains(TScKeyUsageFlag::kfKeyCertSign)) status.Include(S::csInvalidKeyUsage);
      } else if (const auto* allowed = dynamic_cast<const TScCertPoliciesExtension*>(extension)) {
        if (policies != nullptr && !CheckPolicies(policies, allowed)) status.Include(S::csInvalidPolicies);
        // Null marks the policies as handled, so the test after the loop fires only for an issuer
        // that has no policies extension.
        policies = nullptr;
      }
    }
    // An issuer without basic constraints is flagged just like one whose CA flag is false. A
    // missing key usage extension, by contrast, adds no flag.
    if (!constrained) status.Include(S::csInvalidBasicConstraints);
    if (policies != nullptr && !issuer->IsSelfSigned() && !issuer->GetIssuerName().IsEqual(&issuer->GetSubjectName()))
      status.Include(S::csInvalidPolicies);
    if (!CheckSignature(issuer)) status.Include(S::csInvalidSignature);
  } else if (IsSelfSigned()) {
    // A self-signed end of the chain gets the date check alone: the return skips the hash,
    // revocation and critical extension checks below. A last certificate that is not self-signed
    // goes through them and keeps csUntrustedRoot.
    status.Exclude(S::csUntrustedRoot);
    return;
  }

  if (GetKey()->Algorithm() == aaRSA) {
    TScHashAlgorithm hash;
    TScPaddingMode padding;
    GetSignatureParams(GetSignatureAlgorithm(), hash, padding);
    switch (hash) {
      case TScHashAlgorithm::haNone:
      case TScHashAlgorithm::haMD5:
      case TScHashAlgorithm::haMD4:
      case TScHashAlgorithm::haMD2: status.Include(S::csForbiddenSignature); break;
      case TScHashAlgorithm::haSHA1: status.Include(S::csInsecureSignature); break;
      default: break;
    }
  }

  // An unset event means that revocation is not checked at all, and no csCRLNotFound is added for
  // it.
  if (onObtainCRL) CheckRevocation(onObtainCRL, issuer, status);

  const TScExtensions& extensions = GetExtensions();
  for (int i = 0; i < extensions.GetCount(); ++i) {
    const TScCertificateExtension* extension = extensions.GetItem(i);
    if (extension->Critical() && !IsKnownCritical(extension)) status.Include(S::csUnknownCriticalExtension);
  }
}

void TScCertificateChain::VerifyChain(TScObtainCRLEvent onObtainCRL, const std::vector<TScCertificate*>& certificates,
                                      TScCertificateStatusSet& status) {
  // The result starts as untrusted, so an empty chain returns with csUntrustedRoot set.
  status = TScCertificateStatusSet{S::csUntrustedRoot};
  if (certificates.empty()) return;
  // Written as j + 1 < size, the loop has no rounds for a single certificate, which is then
  // checked only as the last of the chain.
  for (size_t j = 0; j + 1 < certificates.size(); ++j)
    certificates[j]->VerifyCertificate(onObtainCRL, certificates[j + 1], status);
  certificates.back()->VerifyCertificate(onObtainCRL, nullptr, status);

  // Each CA's path length constraint: how many CA certificates may follow it down to the
  // end-entity certificate (self-issued ones not counted).
  for (size_t j = 1; j < certificates.size(); ++j) {
    const auto* constraints = certificates[j]->GetExtensions().Find<TScCertBasicConstraintsExtension>();
    if (constraints == nullptr || !constraints->CA() || !constraints->HasPathLenConstraint()) continue;
    int64_t below = 0;
    // Counting starts at 1 because index 0 is the end-entity certificate. For leaf, A, B, root the
    // root has j = 3, so A and B give below = 2, and a path length of 1 is exceeded.
    for (size_t k = 1; k < j; ++k) {
      TScCertificate* ca = certificates[k];
      if (!ca->GetIssuerName().IsEqual(&ca->GetSubjectName())) ++below;
    }
    if (below > constraints->PathLenConstraint()) status.Include(S::csInvalidBasicConstraints);
  }
}

void TScCertificateChain::VerifyChain(TScObtainCRLEvent onObtainCRL, TScCertificateList& certificates,
                                      TScCertificateStatusSet& status) {
  std::vector<TScCertificate*> chain;
  {
    // The list lock covers only the copying of the pointers, so the slow checks and the CRL event
    // run without it. The vector does not own the certificates; they must stay alive until
    // VerifyChain returns.
    TLock guard(certificates.Lock());
    chain.reserve(static_cast<size_t>(certificates.GetCount()));
    for (int i = 0; i < certificates.GetCount(); ++i) chain.push_back(certificates.GetCertificate(i));
  }
  VerifyChain(onObtainCRL, chain, status);
}

}  // namespace kestro
