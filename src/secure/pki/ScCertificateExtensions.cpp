// The extension base, the extension list with its factory, and the key, constraint and
// name extensions.
#include "secure/pki/ScCertificateExtensions.h"

#include "core/CRFunctions.h"

namespace kestro {

// Holds the base behaviour of an extension, the list that builds typed extensions from a parsed
// certificate or CRL, and the decoders for key, constraint and name extensions. The list reads
// identifier, critical flag and contents from each item, looks the identifier up in a table of
// factories and falls back to the plain base class when there is no row. A typed constructor
// stores the raw bytes in the base and decodes them at once; Assign replaces the bytes and decodes
// again. The raw bytes are therefore the source of the decoded fields, and each text method
// renders what was decoded.
const std::array<std::string_view, 10> ScCRLReasonNames = {
    "Key Compromise",         "CA Compromise",     "Affiliation Changed",  "Superseded",
    "Cessation Of Operation", "Certificate Hold",  "Privilege Withdrawn", "AA Compromise",
    "Remove From CRL",        "Unspecified"};

// Positions match both TScKeyUsageFlag and the bit numbers of the KeyUsage bit string, so
// reordering the entries would mislabel the flags.
const std::array<std::string_view, 9> ScKeyUsageNames = {
    "Digital Signature", "Non-Repudiation",     "Key Encipherment", "Data Encipherment", "Key Agreement",
    "Certificate Signing", "CRL Signing", "Encipher Only", "Decipher Only"};

namespace {

// Covers both ways an optional element can be missing: no node at all, or a node marked null.
bool Present(const TScLexemInfo* node) { return node != nullptr && !node->GetIsNull(); }

using TFactory = std::unique_ptr<TScCertificateExtension> (*)(std::string_view, bool, const TBytes&);

// Gives each typed constructor the one plain function signature that a table row can point to. A
// class used here needs the base constructor's three parameters.
template <class T>
std::unique_ptr<TScCertificateExtension> Make(std::string_view oid, bool critical, const TBytes& raw) {
  return std::make_unique<T>(oid, critical, raw);
}

struct TExtensionRow {
  // Views a string literal in the table, so the text lives as long as the program.
  std::string_view oid;
  TFactory make;
};

// Searched in order, by exact text.
const TExtensionRow kExtensionClasses[] = {
    {"2.5.29.10", Make<TScCertBasicConstraintsExtension>},
    {"2.5.29.19", Make<TScCertBasicConstraintsExtension>},
    {"2.5.29.15", Make<TScCertKeyUsageExtension>},
    {"2.5.29.37", Make<TScCertExtendedKeyUsageExtension>},
    {"2.5.29.14", Make<TScCertSubjectKeyIdExtension>},
    {"2.5.29.35", Make<TScCertAuthorityKeyIdExtension>},
    {"2.5.29.1", Make<TScCertAuthorityKeyIdExtension>},
    {"2.5.29.17", Make<TScCertSubjectAlternativeNameExtension>},
    {"2.5.29.18", Make<TScCertIssuerAlternativeNameExtension>},
    {"2.5.29.9", Make<TScCertSubjectDirectoryAttributesExtension>},
    {"2.5.29.32", Make<TScCertPoliciesExtension>},
    {"2.5.29.33", Make<TScCertPolicyMappingsExtension>},
    {"2.5.29.31", Make<TScCertCRLDistributionPointsExtension>},
    {"2.5.29.46", Make<TScCertFreshestCRLExtension>},
    {"1.3.6.1.5.5.7.1.1", Make<TScCertAuthorityInfoAccessExtension>},
    {"1.3.6.1.5.5.7.1.11", Make<TScCertSubjectInfoAccessExtension>},
    {"2.5.29.20", Make<TScCRLNumberExtension>},
    {"2.5.29.27", Make<TScCRLDeltaIndicatorExtension>},
    {"2.5.29.28", Make<TScCRLIssuingDistributionPointExtension>},
    {"2.5.29.21", Make<TScCRLReasonCodeExtension>},
    {"2.5.29.24", Make<TScCRLInvalidityDateExtension>},
    {"2.5.29.29", Make<TScCRLCertificateIssuerExtension>},
    {"1.3.6.1.4.1.11129.2.4.2", Make<TScCertSignedCertificateTimestampListExtension>},
};

}  // namespace

// ---- TScCertificateExtension --------------------------------------------------------------

TScCertificateExtension::TScCertificateExtension(std::string_view oid, bool critical, const TBytes& rawData)
    : oid_(oid), critical_(critical), raw_data_(rawData) {}

// Subclasses replace this through KESTRO_EXTENSION_CLONE; one that did not would be cloned as a
// plain extension without its decoded fields. A typed clone decodes the contents afresh instead of
// copying the fields.
std::unique_ptr<TScPersistent> TScCertificateExtension::Clone() const {
  return std::make_unique<TScCertificateExtension>(oid_.GetValue(), critical_, raw_data_);
}

void TScCertificateExtension::Assign(const TScPersistent* source) {
  const auto* other = dynamic_cast<const TScCertificateExtension*>(source);
  // AssignError must not return, because the pointer is dereferenced next.
  if (other == nullptr) AssignError(source, this);
  if (other != this) {
    // All three values are in place before Decode runs, since some decoders choose their syntax by
    // the identifier as well as reading the contents. If Decode raises, the new identifier, flag
    // and contents stay.
    oid_.Assign(&other->oid_);
    critical_ = other->critical_;
    raw_data_ = other->raw_data_;
  }
  // Virtual, so the target's class decides how the bytes are read, whatever class the source has.
  // It also runs on self-assignment, where only the copying is skipped.
  Decode();
}

AnsiString TScCertificateExtension::GetValueText() const { return BytesToHexStr(raw_data_); }

// Turns a failed parse into the error the typed constructors report. The compiler belongs to the
// caller, so the nodes can be looked up in it after this returns.
void TScCertificateExtension::ParseRaw(TScASN1Compiler& compiler, TScASN1Description description) const {
  if (!compiler.ParseData(description, raw_data_)) RaiseScError(seWrongExtensionData);
}

// ---- TScExtensions ------------------------------------------------------------------------

void TScExtensions::SetItem(int index, std::unique_ptr<TScCertificateExtension> item) {
  // The search below dereferences each item without a test, so a null entry must not get in this
  // way.
  if (item == nullptr) RaiseScError(seInvalidInputArgs);
  TScPersistentObjectList::SetItem(index, std::move(item));
}

// Compares class descriptors for identity, which is what lets Find cast the result statically.
// Asking for the CRL distribution points class thus does not return a freshest-CRL extension,
// although that derives from it. With duplicates, the first in list order wins.
TScCertificateExtension* TScExtensions::FindExtensionByClass(const TClass* extensionClass) const {
  for (int i = 0; i < GetCount(); ++i)
    if (GetItem(i)->ClassType() == extensionClass) return GetItem(i);
  return nullptr;
}

void TScExtensions::Decode(TScLexemInfo* node) {
  // Clearing comes before the null test, so a missing Extensions node leaves an empty list and not
  // the previous one.
  Clear();
  if (node == nullptr) return;
  for (int i = 0; i < node->GetCount(); ++i) {
    TScLexemInfo* item = node->GetItem(i);
    const AnsiString oid = item->LexemByName("ExtnID")->GetAsOID();
    TScLexemInfo* critical = item->LexemByName("Critical");
    // The critical flag defaults to false in the standard and is normally omitted then, so an
    // absent node means not critical.
    const bool isCritical = Present(critical) && critical->GetAsBoolean();
    const TBytes raw = item->LexemByName("ExtnValue")->GetAsBytes();
    // Stays null when no row matches, which selects the generic class below. Identifiers are
    // compared as dotted text, so a row must be spelled exactly as GetAsOID writes it.
    TFactory make = nullptr;
    for (const TExtensionRow& row : kExtensionClasses) {
      if (row.oid == oid) {
        make = row.make;
        break;
      }
    }
    // An unknown identifier is kept with its flag and raw contents, so a caller can still see it
    // and notice that it is critical.
    if (make != nullptr)
      Add(make(oid, isCritical, raw));
    else
      Add(std::make_unique<TScCertificateExtension>(oid, isCritical, raw));
  }
}

// ---- Basic constraints --------------------------------------------------------------------

TScCertBasicConstraintsExtension::TScCertBasicConstraintsExtension(std::string_view oid, bool critical,
                                                                   const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCertBasicConstraintsExtension::Decode() {
  TScASN1Compiler c;
  // The older identifier encodes the subject type as a bit string whose top bit means CA: 0x80
  // gives a CA, 0x40 an end entity. The current one uses an optional BOOLEAN.
  if (OID().GetValue() == "2.5.29.10") {
    ParseRaw(c, asn1_BASIC_CONSTRAINTS_EXTENSION_DESC);
    TScLexemInfo* type = c.LexemByName("SubjectType");
    const TBytes bits = Present(type) ? type->GetAsBytes() : TBytes();
    ca_ = !bits.empty() && (bits[0] & 0x80) != 0;
  } else {
    ParseRaw(c, asn1_BASIC_CONSTRAINTS2_EXTENSION_DESC);
    TScLexemInfo* ca = c.LexemByName("CA");
    ca_ = Present(ca) && ca->GetAsBoolean();
  }
  // Both descriptions name the path length node alike, so one lookup serves either branch.
  TScLexemInfo* len = c.LexemByName("Len");
  // Presence is kept apart from the value because a limit of 0 is a real constraint, while
  // path_len_ is also 0 when there is none.
  has_path_len_ = Present(len);
  path_len_ = 0;
  if (has_path_len_) {
    const int64_t value = len->GetAsInteger();
    // The check precedes the narrowing cast; a length of 2147483648 raises instead of wrapping to
    // a negative number.
    if (value < INT32_MIN || value > INT32_MAX) RaiseScError(seWrongExtensionData);
    path_len_ = static_cast<int32_t>(value);
  }
}

// A CA with a limit of 0 reads "Subject Type=CA; Path Length Constraint=0"; without a limit the
// last word is None.
AnsiString TScCertBasicConstraintsExtension::GetValueText() const {
  return AnsiString("Subject Type=") + (ca_ ? "CA" : "End Entity") + "; Path Length Constraint=" +
         (has_path_len_ ? AnsiString(std::to_string(path_len_)) : AnsiString("None"));
}

// ---- Key usage ----------------------------------------------------------------------------

TScCertKeyUsageExtension::TScCertKeyUsageExtension(std::string_view oid, bool critical, const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCertKeyUsageExtension::Decode() {
  TScASN1Compiler c;
  ParseRaw(c, asn1_KEY_USAGE_EXTENSION_DESC);
  const TBytes bits = c.LexemByName("Data")->GetAsBytes();
  // Flags are only ever included below, so a repeated Decode has to start from an empty set.
  flags_ = {};
  if (!bits.empty()) {
    // Bit 0 is the top bit of the byte and equals the enumerator's value. A byte of 0x06 sets
    // indexes 5 and 6, kfKeyCertSign and kfCRLSign.
    for (int i = 0; i < 8; ++i)
      if ((bits[0] & (0x80 >> i)) != 0) flags_.Include(static_cast<TScKeyUsageFlag>(i));
  }
  // The ninth flag falls into a second byte, which shorter encodings leave out.
  if (bits.size() >= 2 && (bits[1] & 0x80) != 0) flags_.Include(TScKeyUsageFlag::kfDecipherOnly);
}

// Names follow enumeration order: a first byte of 0xA0 gives "Digital Signature, Key
// Encipherment". No flags give an empty string.
AnsiString TScCertKeyUsageExtension::GetValueText() const {
  AnsiString text;
  for (size_t i = 0; i < ScKeyUsageNames.size(); ++i) {
    if (!flags_.Contains(static_cast<TScKeyUsageFlag>(i))) continue;
    if (!text.empty()) text += ", ";
    text += ScKeyUsageNames[i];
  }
  return text;
}

// ---- Extended key usage -------------------------------------------------------------------

TScCertExtendedKeyUsageExtension::TScCertExtendedKeyUsageExtension(std::string_view oid, bool critical,
                                                                   const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCertExtendedKeyUsageExtension::Decode() {
  TScASN1Compiler c;
  ParseRaw(c, asn1_EXTENDED_KEY_USAGE_EXTENSION_DESC);
  // Purposes are added one by one, so those from earlier contents are removed before the loop.
  key_purposes_.Clear();
  TScLexemInfo* usage = c.LexemByName("Usage");
  for (int i = 0; i < usage->GetCount(); ++i)
    key_purposes_.Add(std::make_unique<TScOId>(usage->GetItem(i)->LexemByName("ID")->GetAsOID()));
}

// Each purpose is written as its friendly name with the dotted identifier in parentheses, in the
// order of the encoding.
AnsiString TScCertExtendedKeyUsageExtension::GetValueText() const {
  AnsiString text;
  for (int i = 0; i < key_purposes_.GetCount(); ++i) {
    if (i > 0) text += ", ";
    const TScOId* oid = key_purposes_.GetItem(i);
    text += oid->GetFriendlyName() + " (" + oid->GetValue() + ")";
  }
  return text;
}

// ---- Key identifiers ----------------------------------------------------------------------

TScCertSubjectKeyIdExtension::TScCertSubjectKeyIdExtension(std::string_view oid, bool critical,
                                                           const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCertSubjectKeyIdExtension::Decode() {
  TScASN1Compiler c;
  ParseRaw(c, asn1_SUBJECT_KEY_ID_EXTENSION_DESC);
  // Only the octets inside the parsed node are converted, whereas the base class's text would show
  // the whole encoded contents.
  key_identifier_ = BytesToHexStr(c.LexemByName("Data")->GetAsBytes());
}

TScCertAuthorityKeyIdExtension::TScCertAuthorityKeyIdExtension(std::string_view oid, bool critical,
                                                               const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCertAuthorityKeyIdExtension::Decode() {
  TScASN1Compiler c;
  // The two identifiers differ in how the issuer is encoded, so this choice selects both the
  // description here and the issuer decoding below. Key identifier and serial number have the same
  // node names in both.
  const bool current = OID().GetValue() == "2.5.29.35";
  ParseRaw(c, current ? asn1_AUTHORITY_KEY_ID_EXTENSION_DESC : asn1_AUTHORITY_KEY_ID_EXTENSION_DESC2);
  TScLexemInfo* keyId = c.LexemByName("KeyID");
  // All three parts are optional, and an absent one is reset to empty so that nothing survives
  // from earlier contents. The key identifier is lower-case hex, while the serial number is
  // upper-case, which matters when comparing either with other text.
  key_identifier_ = Present(keyId) ? BytesToHexStr(keyId->GetAsBytes()) : AnsiString();
  TScLexemInfo* serial = c.LexemByName("SerialNumber");
  cert_serial_number_ = Present(serial) ? serial->GetAsString() : AnsiString();
  // Has to come before the early return, or an extension without an issuer would keep the previous
  // one.
  cert_issuer_.Clear();
  TScLexemInfo* issuer = c.LexemByName("Issuer");
  if (!Present(issuer)) return;
  if (current) {
    cert_issuer_.Decode(issuer);
    return;
  }
  // The older form lists directory names without the general-name wrapper, so each one is wrapped
  // here. Callers then read the issuer from CertIssuer in the same way for both identifiers.
  for (int i = 0; i < issuer->GetCount(); ++i) {
    auto name = std::make_unique<TScGeneralName>();
    TScDistinguishedName dn;
    dn.Decode(issuer->GetItem(i)->LexemByName("DirectoryName"));
    name->SetDirectoryName(&dn);
    // The readable text is filled in separately from the structured name.
    name->Value = dn.GetText();
    cert_issuer_.Add(std::move(name));
  }
}

// The KeyID label is written even when the identifier is empty; issuer and serial number appear
// only when present, each bringing its own leading separator.
AnsiString TScCertAuthorityKeyIdExtension::GetValueText() const {
  AnsiString text = "KeyID=" + key_identifier_;
  if (cert_issuer_.GetCount() > 0) text += "; \r\nCertificate Issuer: \r\n" + cert_issuer_.GetText();
  if (!cert_serial_number_.empty()) text += "; \r\nCertificate SerialNumber=" + cert_serial_number_;
  return text;
}

// ---- Alternative names and directory attributes -------------------------------------------

TScCertAlternativeNameExtension::TScCertAlternativeNameExtension(std::string_view oid, bool critical,
                                                                 const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  // The subject and issuer classes inherit this constructor and do not override Decode, so the
  // call made here already does their whole decoding.
  Decode();
}

void TScCertAlternativeNameExtension::Decode() {
  TScASN1Compiler c;
  ParseRaw(c, asn1_ALTERNATIVE_NAME_EXTENSION_DESC);
  // General names are appended by decoding, so the list is emptied for a repeated Decode.
  general_names_.Clear();
  general_names_.Decode(c.LexemByName("GeneralNames"));
}

TScCertSubjectDirectoryAttributesExtension::TScCertSubjectDirectoryAttributesExtension(std::string_view oid,
                                                                                       bool critical,
                                                                                       const TBytes& rawData)
    : TScCertificateExtension(oid, critical, rawData) {
  Decode();
}

void TScCertSubjectDirectoryAttributesExtension::Decode() {
  TScASN1Compiler c;
  ParseRaw(c, asn1_SUBJECT_DIRECTORY_ATTRIBUTES_EXTENSION_DESC);
  attributes_.Decode(c.LexemByName("Attributes"));
}

// Values of one attribute are joined by commas and attributes by a semicolon and line break, so
// two attributes A and B read "A: x, y; \r\nB: z". An attribute without values still shows its
// name and colon.
AnsiString TScCertSubjectDirectoryAttributesExtension::GetValueText() const {
  AnsiString text;
  for (int i = 0; i < attributes_.GetCount(); ++i) {
    const TScPKCS7Attribute* attribute = attributes_.GetItem(i);
    if (i > 0) text += "; \r\n";
    text += attribute->OId().GetFriendlyName() + ": ";
    for (int j = 0; j < attribute->GetValueCount(); ++j) {
      if (j > 0) text += ", ";
      text += attribute->GetValue(j)->GetValueAsString();
    }
  }
  return text;
}

}  // namespace kestro
