// CMS recipients and the four RecipientInfo kinds, read and written through their templates.
#include "platform/StrUtils.h"
#include "secure/pki/ScCMS.h"
#include "secure/pki/ScCertificateExtensions.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro {

namespace {

void CheckNotNil(const void* argument) {
  if (argument == nullptr) RaiseScError(seInvalidInputArgs);
}

bool Present(const TScLexemInfo* node) { return node != nullptr && !node->GetIsNull(); }

// An AlgorithmIdentifier node: the identifier and, when there are any, the parameters.
void FillAlgorithm(TScLexemInfo* node, const TScASN1AlgorithmIdentifier& algorithm) {
  node->LexemByName("Algorithm")->SetAsOID(algorithm.Algorithm().GetValue());
  if (!algorithm.Parameters().empty()) node->LexemByName("Parameters")->SetEncodedData(algorithm.Parameters());
}

// The direct child of a node of that name (names recur at deeper levels).
TScLexemInfo* DirectChild(TScLexemInfo* node, std::string_view name) {
  if (node->IsComplexNode()) {
    auto* complex = static_cast<TScComplexLexemInfo*>(node);
    for (int i = 0; i < complex->ChildCount(); ++i)
      if (SameText(complex->Child(i)->Name(), name)) return complex->Child(i);
  }
  RaiseScError(seWrongDataFormat);
}

}  // namespace

// ---- TScCMSRecipient ----------------------------------------------------------------------

void TScCMSRecipient::Init(TScCMSSubjectIdentifierType identifierType, TScCertificate* certificate) {
  CheckNotNil(certificate);
  identifier_type_ = identifierType;
  certificate_ = certificate;
}

void TScCMSRecipient::SetCertificate(TScCertificate* certificate) { Init(sitIssuerAndSerialNumber, certificate); }

// ---- TScCMSRecipientInfo ------------------------------------------------------------------

TScCMSRecipientInfo::TScCMSRecipientInfo() : TScCMSRecipientInfo(ritUnknown) {}

TScCMSRecipientInfo::TScCMSRecipientInfo(TScCMSRecipientInfoType type)
    : type_(type), key_encryption_algorithm_(std::make_unique<TScASN1AlgorithmIdentifier>()) {}

TScCMSRecipientInfo::~TScCMSRecipientInfo() = default;

void TScCMSRecipientInfo::Assign(const TScPersistent* source) {
  if (source == nullptr || !IsA<TScCMSRecipientInfo>(source)) AssignError(source, this);
  if (source == this) return;
  const auto* other = static_cast<const TScCMSRecipientInfo*>(source);
  type_ = other->type_;
  key_encryption_algorithm_->Assign(other->key_encryption_algorithm_.get());
  EncryptedKey = other->EncryptedKey;
}

int TScCMSRecipientInfo::GetVersion() const { RaiseScError(seInvalidRecipientInfo); }

TScLexemInfo* TScCMSRecipientInfo::ChosenAlternative(TScLexemInfo* node, std::string_view alternative) {
  CheckNotNil(node);
  TScLexemInfo* choice = SameText(node->Name(), "RecipientInfo") ? node : node->FindLexem("RecipientInfo");
  TScLexemInfo* chosen = choice->GetActualLexem();
  if (chosen == choice || !SameText(chosen->Name(), alternative)) RaiseScError(seInvalidRecipientInfo);
  return chosen;
}

void TScCMSRecipientInfo::DecodeKeyFields(TScLexemInfo* algorithm, TScLexemInfo* encryptedKey) {
  TScASNUtils::ParseAlgorithmIdentifier(*key_encryption_algorithm_, algorithm);
  EncryptedKey = encryptedKey->GetAsBytes();
}

// ---- TScCMSKeyTransRecipientInfo ----------------------------------------------------------

TScCMSKeyTransRecipientInfo::TScCMSKeyTransRecipientInfo()
    : TScCMSRecipientInfo(ritKeyTransport), recipient_identifier_(std::make_unique<TScCMSSubjectIdentifier>()) {}
TScCMSKeyTransRecipientInfo::~TScCMSKeyTransRecipientInfo() = default;

std::unique_ptr<TScPersistent> TScCMSKeyTransRecipientInfo::Clone() const {
  auto copy = std::make_unique<TScCMSKeyTransRecipientInfo>();
  copy->Assign(this);
  return copy;
}

void TScCMSKeyTransRecipientInfo::Assign(const TScPersistent* source) {
  TScCMSRecipientInfo::Assign(source);
  if (source != this && IsA<TScCMSKeyTransRecipientInfo>(source))
    recipient_identifier_->Assign(static_cast<const TScCMSKeyTransRecipientInfo*>(source)->recipient_identifier_.get());
}

int TScCMSKeyTransRecipientInfo::GetVersion() const {
  switch (recipient_identifier_->SubjectIdentifierType()) {
    case sitIssuerAndSerialNumber:
      return 0;
    case sitSubjectKeyIdentifier:
      return 2;
    default:
      RaiseScError(seInvalidIdentifierType);
  }
}

void TScCMSKeyTransRecipientInfo::InitFromRecipient(const TScCMSRecipient* recipient, const TBytes& encryptedKey) {
  CheckNotNil(recipient);
  recipient_identifier_->InitFromCertificate(recipient->IdentifierType(), recipient->Certificate());
  key_encryption_algorithm_->SetRSAEncryption();
  EncryptedKey = encryptedKey;
}

void TScCMSKeyTransRecipientInfo::Decode(TScLexemInfo* node) {
  TScLexemInfo* ktri = ChosenAlternative(node, "ktri");
  recipient_identifier_->Decode(ktri->FindLexem("RecipientIdentifier"));
  DecodeKeyFields(ktri->FindLexem("KeyEncryptionAlgorithm"), ktri->FindLexem("EncryptedKey"));
}

TBytes TScCMSKeyTransRecipientInfo::Encode() const {
  const int version = GetVersion();
  return BuildDescription(asn1_KEY_TRANS_RECIPIENT_INFO_DESC, [&](TScASN1Compiler& c) {
    c.LexemByName("Version")->SetAsInteger(version);
    TScLexemInfo* rid = c.Tree()->FindLexem("RecipientIdentifier");
    rid->SelectChoice(version == 0 ? "IssuerAndSerialNumber" : "SubjectKeyIdentifier");
    rid->GetActualLexem()->SetEncodedData(recipient_identifier_->Encode());
    FillAlgorithm(c.LexemByName("KeyEncryptionAlgorithm"), *key_encryption_algorithm_);
    c.LexemByName("EncryptedKey")->SetAsBytes(EncryptedKey);
  });
}

// ---- TScCMSKeyAgreeRecipientInfo ----------------------------------------------------------

TScCMSKeyAgreeRecipientInfo::TScCMSKeyAgreeRecipientInfo()
    : TScCMSRecipientInfo(ritKeyAgreement),
      recipient_identifier_(std::make_unique<TScCMSSubjectIdentifier>()),
      originator_(std::make_unique<TScCMSOriginatorIdentifierOrKey>()) {}
TScCMSKeyAgreeRecipientInfo::~TScCMSKeyAgreeRecipientInfo() = default;

std::unique_ptr<TScPersistent> TScCMSKeyAgreeRecipientInfo::Clone() const {
  auto copy = std::make_unique<TScCMSKeyAgreeRecipientInfo>();
  copy->Assign(this);
  return copy;
}

void TScCMSKeyAgreeRecipientInfo::Assign(const TScPersistent* source) {
  TScCMSRecipientInfo::Assign(source);
  if (source == this || !IsA<TScCMSKeyAgreeRecipientInfo>(source)) return;
  const auto* other = static_cast<const TScCMSKeyAgreeRecipientInfo*>(source);
  recipient_identifier_->Assign(other->recipient_identifier_.get());
  originator_->Assign(other->originator_.get());
  Ukm = other->Ukm;
}

void TScCMSKeyAgreeRecipientInfo::Decode(TScLexemInfo* node) {
  TScLexemInfo* kari = ChosenAlternative(node, "kari");
  originator_->Decode(DirectChild(kari, "Originator"));
  TScLexemInfo* ukm = DirectChild(kari, "Ukm");
  Ukm = Present(ukm) ? ukm->GetAsBytes() : TBytes();
  TScASNUtils::ParseAlgorithmIdentifier(*key_encryption_algorithm_, DirectChild(kari, "KeyEncryptionAlgorithm"));
  TScLexemInfo* keys = DirectChild(kari, "RecipientEncryptedKeys");
  if (keys->GetCount() > 1) RaiseScError(seWrongDataFormat);
  if (keys->GetCount() == 1) {
    TScLexemInfo* key = keys->GetItem(0);
    recipient_identifier_->Decode(key->FindLexem("Rid"));
    EncryptedKey = key->FindLexem("EncryptedKey")->GetAsBytes();
  }
}

TBytes TScCMSKeyAgreeRecipientInfo::Encode() const {
  return BuildDescription(asn1_KEY_AGREE_RECIPIENT_INFO_DESC, [&](TScASN1Compiler& c) {
    TScLexemInfo* kari = c.Root();
    DirectChild(kari, "Version")->SetAsInteger(GetVersion());
    TScLexemInfo* originator = DirectChild(kari, "Originator");
    switch (originator_->OriginatorType) {
      case oitIssuerAndSerialNumber: originator->SelectChoice("IssuerAndSerialNumber"); break;
      case oitSubjectKeyIdentifier: originator->SelectChoice("SubjectKeyIdentifier"); break;
      case oitPublicKeyInfo: originator->SelectChoice("PublicKey"); break;
    }
    originator->GetActualLexem()->SetEncodedData(originator_->Encode());
    if (!Ukm.empty()) DirectChild(kari, "Ukm")->SetAsBytes(Ukm);
    FillAlgorithm(DirectChild(kari, "KeyEncryptionAlgorithm"), *key_encryption_algorithm_);
    TScLexemInfo* keys = DirectChild(kari, "RecipientEncryptedKeys");
    keys->SetCount(1);
    TScLexemInfo* rid = keys->GetItem(0)->FindLexem("Rid");
    switch (recipient_identifier_->SubjectIdentifierType()) {
      case sitIssuerAndSerialNumber: rid->SelectChoice("IssuerAndSerialNumber"); break;
      case sitKeyIdentifier: rid->SelectChoice("KeyId"); break;
      default: RaiseScError(seInvalidIdentifierType);
    }
    rid->GetActualLexem()->SetEncodedData(recipient_identifier_->Encode());
    keys->GetItem(0)->FindLexem("EncryptedKey")->SetAsBytes(EncryptedKey);
  });
}

// ---- TScCMSKEKRecipientInfo ---------------------------------------------------------------

TScCMSKEKRecipientInfo::TScCMSKEKRecipientInfo() : TScCMSRecipientInfo(ritKEK) {}

std::unique_ptr<TScPersistent> TScCMSKEKRecipientInfo::Clone() const {
  auto copy = std::make_unique<TScCMSKEKRecipientInfo>();
  copy->Assign(this);
  return copy;
}

void TScCMSKEKRecipientInfo::Assign(const TScPersistent* source) {
  TScCMSRecipientInfo::Assign(source);
  if (source == this || !IsA<TScCMSKEKRecipientInfo>(source)) return;
  const auto* other = static_cast<const TScCMSKEKRecipientInfo*>(source);
  KeyIdentifier = other->KeyIdentifier;
  Date = other->Date;
}

void TScCMSKEKRecipientInfo::Decode(TScLexemInfo* node) {
  TScLexemInfo* kekri = ChosenAlternative(node, "kekri");
  TScLexemInfo* identifier = DirectChild(kekri, "KEKIdentifier");
  KeyIdentifier = DirectChild(identifier, "KeyIdentifier")->GetAsBytes();
  TScLexemInfo* date = DirectChild(identifier, "Date");
  Date = Present(date) ? date->GetAsDateTime() : 0;
  DecodeKeyFields(DirectChild(kekri, "KeyEncryptionAlgorithm"), DirectChild(kekri, "EncryptedKey"));
}

TBytes TScCMSKEKRecipientInfo::Encode() const {
  return BuildDescription(asn1_KEK_RECIPIENT_INFO_DESC, [&](TScASN1Compiler& c) {
    TScLexemInfo* kekri = c.Root();
    DirectChild(kekri, "Version")->SetAsInteger(GetVersion());
    TScLexemInfo* identifier = DirectChild(kekri, "KEKIdentifier");
    DirectChild(identifier, "KeyIdentifier")->SetAsBytes(KeyIdentifier);
    if (Date != 0) DirectChild(identifier, "Date")->SetAsDateTime(Date);
    FillAlgorithm(DirectChild(kekri, "KeyEncryptionAlgorithm"), *key_encryption_algorithm_);
    DirectChild(kekri, "EncryptedKey")->SetAsBytes(EncryptedKey);
  });
}

// ---- TScCMSPasswordRecipientInfo ----------------------------------------------------------

TScCMSPasswordRecipientInfo::TScCMSPasswordRecipientInfo()
    : TScCMSRecipientInfo(ritPassword), key_derivation_algorithm_(std::make_unique<TScASN1AlgorithmIdentifier>()) {}
TScCMSPasswordRecipientInfo::~TScCMSPasswordRecipientInfo() = default;

std::unique_ptr<TScPersistent> TScCMSPasswordRecipientInfo::Clone() const {
  auto copy = std::make_unique<TScCMSPasswordRecipientInfo>();
  copy->Assign(this);
  return copy;
}

void TScCMSPasswordRecipientInfo::Assign(const TScPersistent* source) {
  TScCMSRecipientInfo::Assign(source);
  if (source != this && IsA<TScCMSPasswordRecipientInfo>(source))
    key_derivation_algorithm_->Assign(
        static_cast<const TScCMSPasswordRecipientInfo*>(source)->key_derivation_algorithm_.get());
}

void TScCMSPasswordRecipientInfo::Decode(TScLexemInfo* node) {
  TScLexemInfo* pwri = ChosenAlternative(node, "pwri");
  TScLexemInfo* derivation = DirectChild(pwri, "KeyDerivationAlgorithm");
  if (Present(derivation))
    TScASNUtils::ParseAlgorithmIdentifier(*key_derivation_algorithm_, derivation);
  else
    key_derivation_algorithm_->Clear();
  DecodeKeyFields(DirectChild(pwri, "KeyEncryptionAlgorithm"), DirectChild(pwri, "EncryptedKey"));
}

TBytes TScCMSPasswordRecipientInfo::Encode() const {
  return BuildDescription(asn1_PASSWORD_RECIPIENT_INFO_DESC, [&](TScASN1Compiler& c) {
    TScLexemInfo* pwri = c.Root();
    DirectChild(pwri, "Version")->SetAsInteger(GetVersion());
    // A derivation read as absent stays absent: an empty identifier cannot be written.
    if (!key_derivation_algorithm_->Algorithm().GetValue().empty())
      FillAlgorithm(DirectChild(pwri, "KeyDerivationAlgorithm"), *key_derivation_algorithm_);
    FillAlgorithm(DirectChild(pwri, "KeyEncryptionAlgorithm"), *key_encryption_algorithm_);
    DirectChild(pwri, "EncryptedKey")->SetAsBytes(EncryptedKey);
  });
}

// ---- TScCMSOtherRecipientInfo -------------------------------------------------------------

std::unique_ptr<TScPersistent> TScCMSOtherRecipientInfo::Clone() const {
  auto copy = std::make_unique<TScCMSOtherRecipientInfo>();
  copy->Assign(this);
  return copy;
}

void TScCMSOtherRecipientInfo::Assign(const TScPersistent* source) {
  TScCMSRecipientInfo::Assign(source);
  if (source == this || !IsA<TScCMSOtherRecipientInfo>(source)) return;
  const auto* other = static_cast<const TScCMSOtherRecipientInfo*>(source);
  alternative_ = other->alternative_;
  raw_data_ = other->raw_data_;
}

int TScCMSOtherRecipientInfo::GetVersion() const { return SameText(alternative_, "kari") ? 3 : 0; }

void TScCMSOtherRecipientInfo::Decode(TScLexemInfo* node) {
  CheckNotNil(node);
  TScLexemInfo* choice = SameText(node->Name(), "RecipientInfo") ? node : node->FindLexem("RecipientInfo");
  TScLexemInfo* chosen = choice->GetActualLexem();
  alternative_ = chosen == choice ? AnsiString() : chosen->Name();
  raw_data_ = chosen->GetEncodedData();
}

// ---- TScCMSRecipientInfos -----------------------------------------------------------------

void TScCMSRecipientInfos::SetRecipientInfo(int index, std::unique_ptr<TScCMSRecipientInfo> recipientInfo) {
  CheckNotNil(recipientInfo.get());
  TScPersistentObjectList::SetItem(index, std::move(recipientInfo));
}

}  // namespace kestro
