// The extensions of CRLs and CRL entries, and the reason-flag and distribution-point name
// rules they share with the distribution-point extensions.
#include "platform/DateTime.h"
#include "platform/StrUtils.h"
#include "secure/pki/ScCertificateExtensions.h"

namespace kestro {

namespace {

// Decodes the contents of CRL and CRL-entry extensions into typed fields and renders those fields
// as display text. Each constructor passes the identifier, flag and bytes to the base class and
// then runs its own Decode, which parses the stored bytes with a local compiler and moves the
// named nodes' values into members. The base class's Assign runs Decode again on the same object,
// so a Decode has to replace earlier results rather than add to them. Optional nodes pass a
// null-and-presence check first, so an absent element reads as false or as an empty set or list.
bool Present(const TScLexemInfo* node) { return node != nullptr && !node->GetIsNull(); }

// The presence test comes first and short-circuits, so an omitted BOOLEAN reads as false without
// the node being touched.
bool FlagOf(TScASN1Compiler& c, std::string_view name) {
  TScLexemInfo* node = c.LexemByName(name);
  return Present(node) && node->GetAsBoolean();
}

const char* BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace

TScCRLReasons DecodeReasonFlags(TScLexemInfo* node) {
  TScCRLReasons reasons;
  if (!Present(node)) return reasons;
  const TBytes bits = node->GetAsBytes();
  if (bits.empty()) return reasons;
  // ASN.1 numbers bits from the top of the first byte and bit 0 is unused, so the scan starts at
  // 0x40 and loop index i stands for bit i + 1. A first byte of 0x60 gives indexes 0 and 1, key
  // compromise and CA compromise. This works because the first seven enumerators follow the bit
  // order.
  for (int i = 0; i < 7; ++i)
    if ((bits[0] & (0x40 >> i)) != 0) reasons.Include(static_cast<TScCRLReason>(i));
  // Bit 8 is the top bit of a second byte, which is there only when the encoding is long enough,
  // hence the size test.
  if (bits.size() >= 2 && (bits[1] & 0x80) != 0) reasons.Include(TScCRLReason::crAACompromise);
  return reasons;
}

AnsiString ReasonFlagsToText(TScCRLReasons reasons) {
  AnsiString text;
  // The index serves both as enumerator and as position in the name table, so the two must keep
  // the same order and length. An empty set gives an empty string, which GetValueText uses to
  // leave the line out.
  for (size_t i = 0; i < ScCRLReasonNames.size(); ++i) {
    if (!reasons.Contains(static_cast<TScCRLReason>(i))) continue;
    if (!text.empty()) text += ", ";
    text += ScCRLReasonNames[i];
  }
  return text;
}

// The node's own name tells which alternative was encoded; an absent node or another name adds
// nothing. Names are appended, so a caller that reuses a list clears it first.
void DecodeDistributionPointName(TScLexemInfo* node, TScGeneralNames& names) {
  if (!Present(node)) return;
  if (SameText(node->Name(), "FullName")) {
    names.Decode(node);
  } else if (SameText(node->Name(), "NameRelativeToCRLIssuer")) {
    // A relative name is only a fragment of a distinguished name, so it is kept as text under its
    // own kind instead of being decoded as a general name.
    TScRelativeDistinguishedName rdn;
    rdn.Decode(node);
    names.Add(std::make_unique<TScGeneralName>("Relative Name", rdn.GetText()));
  }
}

// ---- CRL number and delta indicator -------------------------------------------------------

TScCRLNumberExtension::TScCRLNumberExtension(std::string_view oid, bool critical, const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  // This virtual call must stand in this constructor: while the base constructor runs, Decode
  // still resolves to the base's empty version.
  Decode();
}

void TScCRLNumberExtension::Decode() {
  TScASN1Compiler c;
  ParseRaw(c, asn1_CRL_NUMBER_EXTENSION_DESC);
  crl_number_ = c.LexemByName("CRLNumber")->GetAsString();
}

TScCRLDeltaIndicatorExtension::TScCRLDeltaIndicatorExtension(std::string_view oid, bool critical,
                                                             const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCRLDeltaIndicatorExtension::Decode() {
  TScASN1Compiler c;
  // A delta indicator has the same syntax as a CRL number, a single INTEGER, so it shares that
  // description and its node name.
  ParseRaw(c, asn1_CRL_NUMBER_EXTENSION_DESC);
  base_crl_number_ = c.LexemByName("CRLNumber")->GetAsString();
}

// ---- Issuing distribution point -----------------------------------------------------------

TScCRLIssuingDistributionPointExtension::TScCRLIssuingDistributionPointExtension(std::string_view oid,
                                                                                 bool critical,
                                                                                 const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCRLIssuingDistributionPointExtension::Decode() {
  TScASN1Compiler c;
  ParseRaw(c, asn1_CRL_ISSUING_DISTRIBUTION_POINT_EXTENSION_DESC);
  // The name decoder appends, so without this a second Decode through Assign would keep the names
  // of the previous contents.
  distribution_point_name_.Clear();
  DecodeDistributionPointName(c.LexemByName("DistributionPoint"), distribution_point_name_);
  only_some_reasons_ = DecodeReasonFlags(c.LexemByName("OnlySomeReasons"));
  indirect_crl_ = FlagOf(c, "IndirectCRL");
  only_user_ = FlagOf(c, "OnlyContainsUserCerts");
  only_ca_ = FlagOf(c, "OnlyContainsCACerts");
  only_attribute_ = FlagOf(c, "OnlyContainsAttributeCerts");
}

// The four flags are always written, while the name block and the reasons line appear only when
// they have content. The last flag carries no trailing separator, so a line added after it needs
// one put in between.
AnsiString TScCRLIssuingDistributionPointExtension::GetValueText() const {
  AnsiString text = "Issuing CRL Distribution Point \r\n";
  const AnsiString name = distribution_point_name_.GetText();
  if (!name.empty()) text += "Distribution Point Name: \r\n" + name + "\r\n";
  text += AnsiString("Only Contains User Certs=") + BoolText(only_user_) + "; \r\n";
  text += AnsiString("Only Contains CA Certs=") + BoolText(only_ca_) + "; \r\n";
  const AnsiString reasons = ReasonFlagsToText(only_some_reasons_);
  if (!reasons.empty()) text += "Only Some Reasons=" + reasons + "; \r\n";
  text += AnsiString("Indirect CRL=") + BoolText(indirect_crl_) + "; \r\n";
  text += AnsiString("Only Contains Attribute Certs=") + BoolText(only_attribute_);
  return text;
}

// ---- Entry extensions ---------------------------------------------------------------------

TScCRLReasonCodeExtension::TScCRLReasonCodeExtension(std::string_view oid, bool critical, const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCRLReasonCodeExtension::Decode() {
  using R = TScCRLReason;
  TScASN1Compiler c;
  ParseRaw(c, asn1_CRL_REASON_EXTENSION_DESC);
  // The encoded codes are not the enumerator values, so a cast would pick wrong reasons: code 1
  // maps to enumerator 0, and code 9 to crPrivilegeWithdrawn, which is 6. Code 0, the unassigned 7
  // and unknown values all become crUnspecified.
  switch (c.LexemByName("CRLReason")->GetAsInteger()) {
    case 1: reason_ = R::crKeyCompromise; break;
    case 2: reason_ = R::crCACompromise; break;
    case 3: reason_ = R::crAffiliationChanged; break;
    case 4: reason_ = R::crSuperseded; break;
    case 5: reason_ = R::crCessationOfOperation; break;
    case 6: reason_ = R::crCertificateHold; break;
    case 8: reason_ = R::crRemoveFromCRL; break;
    case 9: reason_ = R::crPrivilegeWithdrawn; break;
    case 10: reason_ = R::crAACompromise; break;
    default: reason_ = R::crUnspecified; break;
  }
}

AnsiString TScCRLReasonCodeExtension::GetValueText() const {
  // The enumerator indexes the name table directly; Decode stores only named enumerators, so the
  // index stays within its ten entries.
  return AnsiString("CRL Reason: ") + AnsiString(ScCRLReasonNames[static_cast<size_t>(reason_)]);
}

TScCRLInvalidityDateExtension::TScCRLInvalidityDateExtension(std::string_view oid, bool critical,
                                                             const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCRLInvalidityDateExtension::Decode() {
  TScASN1Compiler c;
  ParseRaw(c, asn1_CRL_INVALIDITY_DATE_EXTENSION_DESC);
  invalidity_date_ = c.LexemByName("InvalidityDate")->GetAsDateTime();
}

AnsiString TScCRLInvalidityDateExtension::GetValueText() const {
  return "Invalidity Date: " + DateTimeToStr(invalidity_date_);
}

TScCRLCertificateIssuerExtension::TScCRLCertificateIssuerExtension(std::string_view oid, bool critical,
                                                                   const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCRLCertificateIssuerExtension::Decode() {
  TScASN1Compiler c;
  ParseRaw(c, asn1_CRL_CERTIFICATE_ISSUER_EXTENSION_DESC);
  // Decoding general names adds to the list, so the issuers of earlier contents are dropped first.
  certificate_issuer_.Clear();
  certificate_issuer_.Decode(c.LexemByName("CertificateIssuer"));
}

}  // namespace kestro
