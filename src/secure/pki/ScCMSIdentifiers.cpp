// CMS subject identifiers, originators, attribute lists and S/MIME capabilities.
#include "core/CRFunctions.h"
#include "platform/Format.h"
#include "platform/Numbers.h"
#include "platform/StrUtils.h"
#include "secure/pki/ScCMS.h"
#include "secure/pki/ScCertificateExtensions.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro {

namespace {

// Holds the references by which CMS structures point to a certificate or key, and a list of S/MIME
// attributes, and turns them into DER and back. A reference is filled by hand, from a certificate
// or by Decode, and its type then decides which stored fields are encoded. The two reference
// classes share the helpers for the two forms they have in common, and each handles a third form
// itself: a key identifier with a date, or a bare public key. Encoding and decoding mirror each
// other, so a change to one needs its counterpart in the other.
void CheckNotNil(const void* argument) {
  if (argument == nullptr) RaiseScError(seInvalidInputArgs);
}

TBytes EncodeIssuerAndSerial(const TScDistinguishedName& issuer, const AnsiString& serialNumber) {
  return BuildDescription(asn1_ISSUER_AND_SERIAL_NUMBER_DESC, [&](TScASN1Compiler& c) {
    // An empty name is the empty SEQUENCE, not a missing element.
    const TBytes name = issuer.Encode();
    c.LexemByName("Issuer")->SetEncodedData(name.empty() ? TBytes{0x30, 0x00} : name);
    c.LexemByName("SerialNumber")->SetAsString(serialNumber);
  });
}

TBytes EncodeSubjectKeyIdentifier(const AnsiString& keyIdentifier) {
  return BuildDescription(asn1_SUBJECT_KEY_IDENTIFIER_DESC,
                       [&](TScASN1Compiler& c) { c.Root()->SetAsString(keyIdentifier); });
}

bool Present(const TScLexemInfo* node) { return node != nullptr && !node->GetIsNull(); }

// The two certificate references both identifiers share: issuer and serial number, or the
// subject key identifier (lower-case hex). False for another alternative.
bool DecodeCertificateReference(TScLexemInfo* chosen, TScDistinguishedName& issuer, AnsiString& serialNumber,
                                AnsiString& keyIdentifier, bool& byKeyIdentifier) {
  // Just the fields of the form found are filled in, so both Decode methods clear the old values
  // beforehand. On false nothing has been changed, and the caller tries its own third form.
  if (SameText(chosen->Name(), "IssuerAndSerialNumber")) {
    TScASNUtils::ParseDistinguishedName(issuer, chosen->LexemByName("Issuer"));
    serialNumber = chosen->LexemByName("SerialNumber")->GetAsString();
    byKeyIdentifier = false;
    return true;
  }
  if (SameText(chosen->Name(), "SubjectKeyIdentifier")) {
    keyIdentifier = BytesToHexStr(chosen->GetAsBytes());
    byKeyIdentifier = true;
    return true;
  }
  return false;
}

}  // namespace

// ---- TScCMSSubjectIdentifier --------------------------------------------------------------

TScCMSSubjectIdentifier::TScCMSSubjectIdentifier() : issuer_(std::make_unique<TScDistinguishedName>()) {}
TScCMSSubjectIdentifier::~TScCMSSubjectIdentifier() = default;

// The setters, both InitFromCertificate methods and Assign call this before they change anything,
// so a locked identifier raises and keeps its values.
void TScCMSSubjectIdentifier::CheckReadOnly() const {
  if (read_only_) RaiseScError(seChangingReadOnlyObject);
}

void TScCMSSubjectIdentifier::SetSubjectIdentifierType(TScCMSSubjectIdentifierType value) {
  CheckReadOnly();
  type_ = value;
}

void TScCMSSubjectIdentifier::SetIssuer(const TScDistinguishedName* value) {
  CheckReadOnly();
  CheckNotNil(value);
  issuer_->Assign(value);
}

void TScCMSSubjectIdentifier::SetSerialNumber(std::string_view value) {
  CheckReadOnly();
  serial_number_ = AnsiString(value);
}

void TScCMSSubjectIdentifier::SetSubjectKeyIdentifier(std::string_view value) {
  CheckReadOnly();
  subject_key_identifier_ = AnsiString(value);
}

void TScCMSSubjectIdentifier::SetDate(TDateTime value) {
  CheckReadOnly();
  date_ = value;
}

void TScCMSSubjectIdentifier::InitFromCertificate(TScCMSSubjectIdentifierType type, TScCertificate* certificate) {
  CheckReadOnly();
  CheckNotNil(certificate);
  type_ = type;
  // The issuer, serial number and key identifier are copied whatever the type, so
  // SetSubjectIdentifierType can later switch the form without the certificate.
  issuer_->Assign(&certificate->GetIssuerName());
  serial_number_ = certificate->GetSerialNumber();
  subject_key_identifier_ = certificate->GetSubjectKeyIdentifier();
  // These two types name the certificate by its key identifier alone; without one there would be
  // nothing to encode or compare. The other overload refers by issuer and serial number and
  // accepts an empty key identifier.
  if ((type == sitSubjectKeyIdentifier || type == sitKeyIdentifier) && subject_key_identifier_.empty())
    RaiseScError(seNullSubjectKeyIdentifier);
}

void TScCMSSubjectIdentifier::InitFromCertificate(TScCertificate* certificate) {
  CheckReadOnly();
  CheckNotNil(certificate);
  type_ = sitIssuerAndSerialNumber;
  issuer_->Assign(&certificate->GetIssuerName());
  serial_number_ = certificate->GetSerialNumber();
  subject_key_identifier_ = certificate->GetSubjectKeyIdentifier();
}

void TScCMSSubjectIdentifier::Assign(const TScCMSSubjectIdentifier* source) {
  CheckReadOnly();
  CheckNotNil(source);
  if (source == this) return;
  // The read-only flag belongs to the target and is not copied, so a copy of a locked identifier
  // can still be changed.
  type_ = source->type_;
  issuer_->Assign(source->issuer_.get());
  serial_number_ = source->serial_number_;
  subject_key_identifier_ = source->subject_key_identifier_;
  date_ = source->date_;
}

bool TScCMSSubjectIdentifier::CheckCertificateMatching(TScCertificate* certificate) const {
  CheckNotNil(certificate);
  // The type decides which fields count, and the others are not looked at. Issuer and serial
  // number must both be equal, as a serial number is unique just within one issuer. The key
  // identifier is hex text, so its letter case is ignored.
  switch (type_) {
    case sitIssuerAndSerialNumber:
      return issuer_->IsEqual(&certificate->GetIssuerName()) && serial_number_ == certificate->GetSerialNumber();
    case sitSubjectKeyIdentifier:
    case sitKeyIdentifier:
      return SameText(subject_key_identifier_, certificate->GetSubjectKeyIdentifier());
  }
  throw Exception(Format("Internal error in %s.\r\nInvalid %s: %s",
                         {"TScCMSSubjectIdentifier.CheckCertificateMatching", "FSubjectIdentifierType",
                          IntToStr(static_cast<int>(type_))}));
}

void TScCMSSubjectIdentifier::Decode(TScLexemInfo* node) {
  CheckNotNil(node);
  serial_number_.clear();
  subject_key_identifier_.clear();
  // 0 stands for no date, and Encode leaves the Date element out for it.
  date_ = 0;
  issuer_->Clear();
  TScLexemInfo* chosen = node->GetActualLexem();
  bool byKeyIdentifier = false;
  if (DecodeCertificateReference(chosen, *issuer_, serial_number_, subject_key_identifier_, byKeyIdentifier)) {
    type_ = byKeyIdentifier ? sitSubjectKeyIdentifier : sitIssuerAndSerialNumber;
  } else if (SameText(chosen->Name(), "KeyId")) {
    // Unlike the plain key identifier, this form is a structure, so the identifier is looked up by
    // name inside it. The date in it is optional.
    type_ = sitKeyIdentifier;
    subject_key_identifier_ = BytesToHexStr(chosen->LexemByName("SubjectKeyIdentifier")->GetAsBytes());
    TScLexemInfo* date = chosen->LexemByName("Date");
    if (Present(date)) date_ = date->GetAsDateTime();
  } else {
    RaiseScError(seWrongDataFormat);
  }
}

TBytes TScCMSSubjectIdentifier::Encode() const {
  // Decode sets type_ from the alternative it found, so a decoded identifier is written back in
  // the same form. The date goes out with sitKeyIdentifier alone; with the other two types it is
  // dropped.
  switch (type_) {
    case sitIssuerAndSerialNumber:
      return EncodeIssuerAndSerial(*issuer_, serial_number_);
    case sitSubjectKeyIdentifier:
      return EncodeSubjectKeyIdentifier(subject_key_identifier_);
    case sitKeyIdentifier:
      return BuildDescription(asn1_RECIPIENT_KEY_IDENTIFIER_DESC, [&](TScASN1Compiler& c) {
        c.LexemByName("SubjectKeyIdentifier")->SetAsString(subject_key_identifier_);
        if (date_ != 0) c.LexemByName("Date")->SetAsDateTime(date_);
      });
  }
  RaiseScError(seInternalError);
}

// ---- TScCMSOriginatorIdentifierOrKey ------------------------------------------------------

TScCMSOriginatorIdentifierOrKey::TScCMSOriginatorIdentifierOrKey()
    : issuer_(std::make_unique<TScDistinguishedName>()), algorithm_(std::make_unique<TScASN1AlgorithmIdentifier>()) {}
TScCMSOriginatorIdentifierOrKey::~TScCMSOriginatorIdentifierOrKey() = default;

void TScCMSOriginatorIdentifierOrKey::InitFromCertificate(TScCMSOriginatorIdentifierOrKeyType type,
                                                          TScCertificate* certificate) {
  CheckNotNil(certificate);
  // This method fills in the issuer, serial number and key identifier but no public key, so the
  // type that needs one is refused before any field changes.
  if (type == oitPublicKeyInfo) RaiseScError(seInvalidInputArgs);
  OriginatorType = type;
  issuer_->Assign(&certificate->GetIssuerName());
  SerialNumber = certificate->GetSerialNumber();
  SubjectKeyIdentifier = certificate->GetSubjectKeyIdentifier();
}

void TScCMSOriginatorIdentifierOrKey::InitFromCertificate(TScCertificate* certificate) {
  InitFromCertificate(oitIssuerAndSerialNumber, certificate);
}

void TScCMSOriginatorIdentifierOrKey::Assign(const TScCMSOriginatorIdentifierOrKey* source) {
  CheckNotNil(source);
  if (source == this) return;
  OriginatorType = source->OriginatorType;
  issuer_->Assign(source->issuer_.get());
  SerialNumber = source->SerialNumber;
  SubjectKeyIdentifier = source->SubjectKeyIdentifier;
  algorithm_->Assign(source->algorithm_.get());
  PublicKey = source->PublicKey;
}

void TScCMSOriginatorIdentifierOrKey::Decode(TScLexemInfo* node) {
  CheckNotNil(node);
  // The fields of all three forms are cleared, because the one found fills just its own. Without
  // this, a public key from an earlier Decode would remain beside a newly read serial number.
  SerialNumber.clear();
  SubjectKeyIdentifier.clear();
  issuer_->Clear();
  PublicKey.clear();
  algorithm_->Clear();
  TScLexemInfo* chosen = node->GetActualLexem();
  bool byKeyIdentifier = false;
  if (DecodeCertificateReference(chosen, *issuer_, SerialNumber, SubjectKeyIdentifier, byKeyIdentifier)) {
    OriginatorType = byKeyIdentifier ? oitSubjectKeyIdentifier : oitIssuerAndSerialNumber;
  } else if (SameText(chosen->Name(), "PublicKey")) {
    OriginatorType = oitPublicKeyInfo;
    TScASNUtils::ParseAlgorithmIdentifier(*algorithm_, chosen->LexemByName("Algorithm"));
    // The inner "PublicKey" is the BIT STRING; the alternative itself carries the same name.
    auto* complex = static_cast<TScComplexLexemInfo*>(chosen);
    for (int i = 0; i < complex->ChildCount(); ++i)
      if (SameText(complex->Child(i)->Name(), "PublicKey")) PublicKey = complex->Child(i)->GetAsBytes();
  } else {
    RaiseScError(seWrongDataFormat);
  }
}

TBytes TScCMSOriginatorIdentifierOrKey::Encode() const {
  switch (OriginatorType) {
    case oitIssuerAndSerialNumber:
      return EncodeIssuerAndSerial(*issuer_, SerialNumber);
    case oitSubjectKeyIdentifier:
      return EncodeSubjectKeyIdentifier(SubjectKeyIdentifier);
    case oitPublicKeyInfo:
      return BuildDescription(asn1_PUBLIC_KEY_DESC, [&](TScASN1Compiler& c) {
        auto* root = static_cast<TScComplexLexemInfo*>(c.Root());
        TScLexemInfo* algorithm = root->FindLexem("Algorithm");
        algorithm->LexemByName("Algorithm")->SetAsOID(algorithm_->Algorithm().GetValue());
        // Empty parameters are left out, not written as an empty value.
        if (!algorithm_->Parameters().empty())
          algorithm->LexemByName("Parameters")->SetEncodedData(algorithm_->Parameters());
        // As in Decode, the node for the key bits is picked from the direct children of the
        // structure.
        for (int i = 0; i < root->ChildCount(); ++i)
          if (SameText(root->Child(i)->Name(), "PublicKey")) root->Child(i)->SetAsBytes(PublicKey);
      });
  }
  RaiseScError(seInternalError);
}

// ---- TScCMSSMIMEAttributes ----------------------------------------------------------------

std::unique_ptr<TScCMSSMIMEAttributes> TScCMSSMIMEAttributes::CreateFromData(const TBytes& data) {
  auto result = std::make_unique<TScCMSSMIMEAttributes>();
  result->Decode(data);
  return result;
}

void TScCMSSMIMEAttributes::Decode(const TBytes& data) {
  // Empty input is refused before Clear and leaves the list as it was. Data that does not fit the
  // description is refused after it and leaves the list empty.
  if (data.empty()) RaiseScError(seInvalidInputArgs);
  Clear();
  TScASN1Compiler c;
  if (!c.ParseData(asn1_SMIME_ATTRIBUTE_DESC, data)) RaiseScError(seWrongDataFormat);
  TScLexemInfo* attrs = c.LexemByName("Attrs");
  for (int i = 0; i < attrs->GetCount(); ++i) {
    TScLexemInfo* item = attrs->GetItem(i);
    TScLexemInfo* value = item->LexemByName("AttrValue");
    // An attribute may have no value. It is kept with empty bytes and the type dtAny, the pair by
    // which Encode recognises it and leaves AttrValue out again.
    const bool present = Present(value);
    Add(std::make_unique<TScASN1Attribute>(item->LexemByName("AttrType")->GetAsOID(),
                                           present ? value->GetAsBytes() : TBytes(),
                                           present ? value->GetDataType() : TScASN1DataType::dtAny));
  }
}

TBytes TScCMSSMIMEAttributes::Encode() const {
  return BuildDescription(asn1_SMIME_ATTRIBUTE_DESC, [&](TScASN1Compiler& c) {
    TScLexemInfo* attrs = c.LexemByName("Attrs");
    attrs->SetCount(GetCount());
    for (int i = 0; i < GetCount(); ++i) {
      const TScASN1Attribute* item = GetItem(i);
      TScLexemInfo* element = attrs->GetItem(i);
      element->LexemByName("AttrType")->SetAsOID(item->OId().GetValue());
      // Both conditions are needed: empty bytes under a definite type are a value in their own
      // right, such as an empty string, and are written.
      if (item->ValueType() == TScASN1DataType::dtAny && item->Value().empty()) continue;
      TScLexemInfo* value = element->LexemByName("AttrValue");
      // AttrValue can hold different types, so the node is given the attribute's own type before
      // its bytes.
      value->SetDataType(item->ValueType());
      value->SetAsBytes(item->Value());
    }
  });
}

}  // namespace kestro
