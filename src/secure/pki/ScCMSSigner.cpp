// CMS signer infos, SignerInfos and their signatures.
#include <algorithm>

#include "platform/DateTime.h"
#include "platform/StrUtils.h"
#include "secure/pki/ScCMS.h"
#include "secure/pki/ScCertificateExtensions.h"
#include "secure/pki/ScVantorCertificate.h"

namespace kestro {

namespace {

using DT = TScASN1DataType;

constexpr char OID_SHA256[] = "2.16.840.1.101.3.4.2.1";
// Doubles as the sign that no signature algorithm was picked: MatchSignatureAlgorithmToKey
// replaces it for keys that are not RSA, and GetSignatureParams then takes the hash from the
// digest algorithm.
constexpr char OID_RSA_ENCRYPTION[] = "1.2.840.113549.1.1.1";
constexpr char OID_RSASSA_PSS[] = "1.2.840.113549.1.1.10";
// Content streams are hashed in pieces of this size.
constexpr int64_t HashPieceSize = 65536;
// RSA and DSA signer keys need at least this many bits.
constexpr int32_t MinSignerKeyBits = 1024;
// The first year that UTCTime cannot express.
constexpr Word FirstGeneralizedTimeYear = 2050;

void CheckNotNil(const void* argument) {
  if (argument == nullptr) RaiseScError(seInvalidInputArgs);
}

bool Present(const TScLexemInfo* node) { return node != nullptr && !node->GetIsNull(); }

TDateTime NowUTC() { return Now() - GetTimeZoneBias(); }

// The digest of count bytes of the stream from its position, read in pieces.
TBytes HashStream(THashAlgorithm& hash, TStream& stream, int64_t count) {
  // The count must not be negative. 150000 bytes are read as 65536, 65536 and 18928, and a count
  // of 0 gives the digest of empty input.
  TBytes piece(static_cast<size_t>(std::min(count, HashPieceSize)));
  while (count > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, HashPieceSize));
    stream.ReadBuffer(piece.data(), n);
    hash.HashCore(piece.data(), 0, n);
    count -= n;
  }
  return hash.HashFinal();
}

// The stored digest and the computed one agree in length and octets.
void CompareDigests(const TBytes& stored, const TBytes& computed) {
  // A missing digest gets its own error, so it is not reported as a mismatch.
  if (stored.empty()) RaiseScError(seMessageDigestNotExists);
  if (stored != computed) RaiseScError(seInvalidMessageDigest);
}

// The signature identifier of an EC or DSA key signing digests of the hash.
AnsiString KeySignatureOid(TScKey& key, TScHashAlgorithm hash) {
  using HA = TScHashAlgorithm;
  TScSignatureAlgorithm kind;
  if (key.Algorithm() == aaEC) {
    if (key.IsEd25519()) return CipherFactory::SignatureAlgorithmToOid(sgEd25519);
    switch (hash) {
      case HA::haSHA1: kind = sgSHA1_ECDSA; break;
      case HA::haSHA2_224: kind = sgSHA2_224_ECDSA; break;
      case HA::haSHA2_256: kind = sgSHA2_256_ECDSA; break;
      case HA::haSHA2_384: kind = sgSHA2_384_ECDSA; break;
      case HA::haSHA2_512: kind = sgSHA2_512_ECDSA; break;
      default: RaiseScError(seUnknownSignatureAlgorithm);
    }
  } else {
    // The caller has already returned for RSA keys, so this branch serves DSA, which has no pair
    // here for digests above 256 bits.
    switch (hash) {
      case HA::haSHA1: kind = sgSHA1_DSA; break;
      case HA::haSHA2_224: kind = sgSHA2_224_DSA; break;
      case HA::haSHA2_256: kind = sgSHA2_256_DSA; break;
      default: RaiseScError(seUnknownSignatureAlgorithm);
    }
  }
  return CipherFactory::SignatureAlgorithmToOid(kind);
}

// RSASSA-PSS parameters given, NULL (left from the rsaEncryption default) counting as none.
TBytes PSSParameters(const TScASN1AlgorithmIdentifier& algorithm) {
  const TBytes& parameters = algorithm.Parameters();
  if (parameters.size() == 2 && parameters[0] == 0x05 && parameters[1] == 0x00) return TBytes();
  return parameters;
}

// Sets an algorithm identifier node: the identifier and, when given, the parameters.
void FillAlgorithm(TScLexemInfo* node, const AnsiString& oid, const TBytes& parameters) {
  node->LexemByName("Algorithm")->SetAsOID(oid);
  if (!parameters.empty()) node->LexemByName("Parameters")->SetEncodedData(parameters);
}

}  // namespace

// ---- TScCMSSignerInfo ---------------------------------------------------------------------

TScCMSSignerInfo::TScCMSSignerInfo()
    : digest_algorithm_(std::make_unique<TScASN1AlgorithmIdentifier>()),
      sid_(std::make_unique<TScCMSSubjectIdentifier>()),
      signed_attributes_(std::make_unique<TScCMSSignedAttributes>()),
      unsigned_attributes_(std::make_unique<TScCMSUnsignedAttributes>()),
      signature_algorithm_(std::make_unique<TScASN1AlgorithmIdentifier>()),
      smime_capabilities_(std::make_unique<TScCMSSMIMEAttributes>()) {
  // The other constructors get these defaults by delegation. Sign later adapts the signature
  // algorithm to the key when it is still the RSA default.
  const TScOId sha256(OID_SHA256);
  digest_algorithm_->SetAlgorithm(&sha256);
  signature_algorithm_->SetRSAEncryption();
}

TScCMSSignerInfo::TScCMSSignerInfo(TScCMSSubjectIdentifierType identifierType, TScCertificate* certificate)
    : TScCMSSignerInfo() {
  CheckNotNil(certificate);
  certificate_ = certificate;
  sid_->InitFromCertificate(identifierType, certificate);
}

TScCMSSignerInfo::TScCMSSignerInfo(TScCertificate* certificate) : TScCMSSignerInfo() {
  CheckNotNil(certificate);
  certificate_ = certificate;
  sid_->InitFromCertificate(certificate);
}

TScCMSSignerInfo::~TScCMSSignerInfo() = default;

std::unique_ptr<TScPersistent> TScCMSSignerInfo::Clone() const {
  auto clone = std::make_unique<TScCMSSignerInfo>();
  clone->Assign(this);
  return clone;
}

// The certificate pointer is shared between both objects, and the read-only flag is not taken
// over. Another type or a null source ends in AssignError. Assigning an object to itself returns
// early, even when it is locked.
void TScCMSSignerInfo::Assign(const TScPersistent* source) {
  const auto* other = dynamic_cast<const TScCMSSignerInfo*>(source);
  if (other == nullptr) AssignError(source, this);
  if (other == this) return;
  CheckReadOnly();
  digest_algorithm_->Assign(other->digest_algorithm_.get());
  signature_algorithm_->Assign(other->signature_algorithm_.get());
  sid_->Assign(other->sid_.get());
  signed_attributes_->Assign(other->signed_attributes_.get());
  unsigned_attributes_->Assign(other->unsigned_attributes_.get());
  certificate_ = other->certificate_;
  // Set directly, because SetIncludedAttributes would add or remove attributes in the list just
  // copied.
  included_attributes_ = other->included_attributes_;
  smime_capabilities_->Assign(other->smime_capabilities_.get());
}

// The algorithms and the identifier are locked with the object, since callers can reach them
// without going through the setters here.
void TScCMSSignerInfo::SetReadOnly(bool value) {
  read_only_ = value;
  TScASNUtils::SetAlgorithmIdentifierReadOnly(*digest_algorithm_, value);
  sid_->SetReadOnly(value);
  TScASNUtils::SetAlgorithmIdentifierReadOnly(*signature_algorithm_, value);
}

void TScCMSSignerInfo::CheckReadOnly() const {
  if (read_only_) RaiseScError(seChangingReadOnlyObject);
}

// CMS ties the version to the kind of identifier. EncodeToStream raises the SignedData version to
// the highest one returned here.
int TScCMSSignerInfo::GetVersion() const {
  switch (sid_->SubjectIdentifierType()) {
    case sitIssuerAndSerialNumber: return 1;
    case sitSubjectKeyIdentifier: return 3;
    default: RaiseScError(seInvalidIdentifierType);
  }
}

// The identifier follows the new certificate. With null, only the certificate goes and the
// identifier stays.
void TScCMSSignerInfo::SetCertificate(TScCertificate* certificate) {
  CheckReadOnly();
  certificate_ = certificate;
  if (certificate != nullptr) sid_->InitFromCertificate(certificate);
}

void TScCMSSignerInfo::SetDigestAlgorithm(const TScASN1AlgorithmIdentifier* value) {
  CheckReadOnly();
  CheckNotNil(value);
  digest_algorithm_->Assign(value);
}

void TScCMSSignerInfo::SetSignatureAlgorithm(const TScASN1AlgorithmIdentifier* value) {
  CheckReadOnly();
  CheckNotNil(value);
  signature_algorithm_->Assign(value);
}

void TScCMSSignerInfo::SetSid(const TScCMSSubjectIdentifier* value) {
  CheckReadOnly();
  sid_->Assign(value);
}

TScHashAlgorithm TScCMSSignerInfo::GetHashAlgorithm() const {
  return CipherFactory::OidToHashAlgorithm(digest_algorithm_->Algorithm().GetValue());
}

void TScCMSSignerInfo::SetHashAlgorithm(TScHashAlgorithm value) {
  CheckReadOnly();
  const TScOId oid(CipherFactory::HashAlgorithmToOid(value));
  digest_algorithm_->SetAlgorithm(&oid);
}

TScSignatureAlgorithm TScCMSSignerInfo::GetSignatureAlgorithmKind() const {
  return CipherFactory::OidToSignatureAlgorithm(signature_algorithm_->Algorithm().GetValue());
}

void TScCMSSignerInfo::SetSignatureAlgorithmKind(TScSignatureAlgorithm value) {
  CheckReadOnly();
  const TScOId oid(CipherFactory::SignatureAlgorithmToOid(value));
  signature_algorithm_->SetAlgorithm(&oid);
}

// Compares the old set with the new one and touches only attributes whose membership changed.
// Going from content type and signing time to signing time and message digest removes the content
// type and keeps the old time.
void TScCMSSignerInfo::SetIncludedAttributes(TScCMSIncludedAttributes value) {
  const TScCMSIncludedAttributes old = included_attributes_;
  if (old == value) return;
  included_attributes_ = value;
  const auto changed = [&](TScCMSIncludedAttribute a) { return old.Contains(a) != value.Contains(a); };
  if (changed(ciaContentType)) {
    if (value.Contains(ciaContentType))
      SetContentType(OID_CMS_DATA);
    else
      SetContentType("");
  }
  // A newly wanted digest is not set here, as the content may not be known yet;
  // UpdateSignedAttributes adds it when signing.
  if (changed(ciaMessageDigest) && !value.Contains(ciaMessageDigest)) SetMessageDigest(TBytes());
  // A time of 0 stands for none and makes SetSigningTime remove the attribute.
  if (changed(ciaSigningTime)) SetSigningTime(value.Contains(ciaSigningTime) ? NowUTC() : 0);
  included_attributes_ = value;
}

TScPKCS7Attribute* TScCMSSignerInfo::FindSignedAttribute(std::string_view oid) const {
  for (int i = 0; i < signed_attributes_->GetCount(); ++i)
    if (signed_attributes_->GetItem(i)->OId().GetValue() == oid) return signed_attributes_->GetItem(i);
  return nullptr;
}

bool TScCMSSignerInfo::RemoveSignedAttribute(std::string_view oid) {
  TScPKCS7Attribute* attribute = FindSignedAttribute(oid);
  if (attribute == nullptr) return false;
  signed_attributes_->Remove(attribute);
  return true;
}

// An existing attribute is emptied and used again, so the setters end with one value and add no
// second attribute of the same type.
TScPKCS7Attribute& TScCMSSignerInfo::ResetSignedAttribute(std::string_view oid) {
  TScPKCS7Attribute* attribute = FindSignedAttribute(oid);
  if (attribute != nullptr) {
    attribute->Clear();
    return *attribute;
  }
  auto created = std::make_unique<TScPKCS7Attribute>(oid);
  TScPKCS7Attribute& result = *created;
  signed_attributes_->Add(std::move(created));
  return result;
}

AnsiString TScCMSSignerInfo::GetContentType() const {
  const TScPKCS7Attribute* attribute = FindSignedAttribute(OID_CMS_CONTENT_TYPE);
  if (attribute == nullptr || attribute->GetValueCount() == 0) return AnsiString();
  return attribute->GetValue(0)->GetValueAsString();
}

// The attribute and its flag change together: an empty oid removes both, other text sets both.
// SetMessageDigest and SetSigningTime follow the same pattern, with an empty digest and a time of
// 0.
void TScCMSSignerInfo::SetContentType(std::string_view oid) {
  if (oid.empty()) {
    RemoveSignedAttribute(OID_CMS_CONTENT_TYPE);
    included_attributes_.Exclude(ciaContentType);
    return;
  }
  ResetSignedAttribute(OID_CMS_CONTENT_TYPE).AddValue(oid, DT::dtObjectIdentifier);
  included_attributes_.Include(ciaContentType);
}

TBytes TScCMSSignerInfo::GetMessageDigest() const {
  const TScPKCS7Attribute* attribute = FindSignedAttribute(OID_CMS_MESSAGE_DIGEST);
  if (attribute == nullptr || attribute->GetValueCount() == 0) return TBytes();
  return attribute->GetValue(0)->Value();
}

void TScCMSSignerInfo::SetMessageDigest(const TBytes& digest) {
  if (digest.empty()) {
    RemoveSignedAttribute(OID_CMS_MESSAGE_DIGEST);
    included_attributes_.Exclude(ciaMessageDigest);
    return;
  }
  ResetSignedAttribute(OID_CMS_MESSAGE_DIGEST).AddValue(digest, DT::dtOctetString);
  included_attributes_.Include(ciaMessageDigest);
}

// The stored bytes go into a stream because the reader works on one, and the value type tells it
// which time format to expect. Returns 0 when there is no signing time.
TDateTime TScCMSSignerInfo::GetSigningTime() const {
  const TScPKCS7Attribute* attribute = FindSignedAttribute(OID_CMS_SIGNING_TIME);
  if (attribute == nullptr || attribute->GetValueCount() == 0) return 0;
  const TScASN1Attribute* value = attribute->GetValue(0);
  TMemoryStream stream;
  if (!value->Value().empty()) stream.WriteBuffer(value->Value().data(), static_cast<int64_t>(value->Value().size()));
  TScLexemData data;
  data.Size = static_cast<int64_t>(value->Value().size());
  data.DataType = value->ValueType();
  return TScASN1Reader::GetAsDateTime(&stream, data);
}

void TScCMSSignerInfo::SetSigningTime(TDateTime value) {
  if (value == 0) {
    RemoveSignedAttribute(OID_CMS_SIGNING_TIME);
    included_attributes_.Exclude(ciaSigningTime);
    return;
  }
  Word year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  TScLexemData data;
  // UTCTime has a two-digit year, which CMS reads as 1950 to 2049. A time in 2049 is written as
  // UTCTime, one in 2050 as GeneralizedTime.
  data.DataType = year >= FirstGeneralizedTimeYear ? DT::dtGeneralizedTime : DT::dtUTCTime;
  TScASN1Writer::SetAsDateTime(data, value);
  ResetSignedAttribute(OID_CMS_SIGNING_TIME).AddValue(data.Value, data.DataType);
  included_attributes_.Include(ciaSigningTime);
}

TBytes TScCMSSignerInfo::ComputeHash(const TBytes& data) const {
  return CipherFactory::CreateHash(GetHashAlgorithm())->ComputeHash(data);
}

// A count of 1 or more is read from the current position; a lower one means the whole stream from
// its start. With 100 bytes and position 40, a count of 10 hashes bytes 40 to 49 and a count of 0
// hashes all 100.
TBytes TScCMSSignerInfo::ComputeHash(TStream* stream, int64_t count) const {
  CheckNotNil(stream);
  if (count < 1) {
    stream->SetPosition(0);
    count = stream->GetSize();
  }
  return HashStream(*CipherFactory::CreateHash(GetHashAlgorithm()), *stream, count);
}

void TScCMSSignerInfo::VerifyMessageDigest(const TBytes& data) const {
  CompareDigests(GetMessageDigest(), ComputeHash(data));
}

void TScCMSSignerInfo::VerifyMessageDigest(TStream* stream, int64_t count) const {
  CheckNotNil(stream);
  const TBytes stored = GetMessageDigest();
  // Checked before hashing, so a missing digest fails without reading the stream.
  if (stored.empty()) RaiseScError(seMessageDigestNotExists);
  CompareDigests(stored, ComputeHash(stream, count));
}

// ---- TScCMSSignature ----------------------------------------------------------------------

TScCMSSignature::TScCMSSignature() : content_stream_(std::make_unique<TScStreamInfo>()) { SetReadOnly(true); }
TScCMSSignature::~TScCMSSignature() = default;

std::unique_ptr<TScPersistent> TScCMSSignature::Clone() const {
  auto clone = std::make_unique<TScCMSSignature>();
  // The constructor leaves the object read-only, and Assign would raise on it.
  clone->SetReadOnly(false);
  clone->Assign(this);
  clone->SetReadOnly(true);
  return clone;
}

// Bytes and stream window exclude each other: setting one clears the other. The read-only flag is
// not checked, so content can be supplied to a decoded signature for verification.
void TScCMSSignature::SetContent(const TBytes& content) {
  content_ = content;
  content_stream_->Init(nullptr, 0, 0);
}

void TScCMSSignature::SetContentStream(const TScStreamInfo* window) {
  CheckNotNil(window);
  content_.clear();
  content_stream_->Assign(window);
}

// Empty content counts as no content, both for bytes and for a window of length 0.
bool TScCMSSignature::HasContent() const {
  return (content_stream_->Stream() != nullptr && content_stream_->Count() > 0) || !content_.empty();
}

// With true it hashes the content, for the message digest attribute. With false it hashes what the
// signature covers: the encoded attributes, or the content when there are none.
TBytes TScCMSSignature::ComputeDigest(bool content) const {
  std::unique_ptr<THashAlgorithm> hash = CipherFactory::CreateHash(GetHashAlgorithm());
  if (content || signed_attributes_->GetCount() == 0) {
    if (content_stream_->Stream() != nullptr && content_stream_->Count() > 0) {
      // The position is set on every call, since signing and verifying can read the same window
      // more than once.
      content_stream_->Stream()->SetPosition(content_stream_->Position());
      return HashStream(*hash, *content_stream_->Stream(), content_stream_->Count());
    }
    if (content_.empty()) RaiseScError(seContentDataNotFound);
    return hash->ComputeHash(content_);
  }
  // RFC 5652 5.4: the attributes are signed as a SET, not under their implicit tag.
  TBytes attributes = signed_attributes_->Encode();
  // Only the first byte, the tag, changes, so length and contents stay as encoded.
  attributes[0] = 0x31;
  return hash->ComputeHash(attributes);
}

TBytes TScCMSSignature::SignedBytes() const {
  // Ed25519 signs the message itself, not a digest of it (RFC 8419): the attributes as a
  // SET when there are any, else the whole content.
  if (signed_attributes_->GetCount() > 0) {
    TBytes attributes = signed_attributes_->Encode();
    attributes[0] = 0x31;
    return attributes;
  }
  if (content_stream_->Stream() != nullptr && content_stream_->Count() > 0) {
    // The whole content is loaded into memory here, as the signing call takes one block.
    TBytes content(static_cast<size_t>(content_stream_->Count()));
    content_stream_->Stream()->SetPosition(content_stream_->Position());
    content_stream_->Stream()->ReadBuffer(content.data(), content_stream_->Count());
    return content;
  }
  if (content_.empty()) RaiseScError(seContentDataNotFound);
  return content_;
}

// Takes hash and padding from the signature algorithm. PSS uses its parameters, rsaEncryption
// falls back to the digest algorithm, and other identifiers use the hash they name: ECDSA with
// SHA2-384 gives haSHA2_384.
void TScCMSSignature::GetSignatureParams(TScHashAlgorithm& hashAlgorithm, TScPaddingMode& padding) const {
  CheckNotNil(certificate_);
  const AnsiString& oid = signature_algorithm_->Algorithm().GetValue();
  if (oid == OID_RSASSA_PSS) {
    // This refers to the key's own parameters, so decoding overwrites them. When the algorithm
    // carries none, the values already in the key are used.
    TScPSSParams& params = certificate_->GetKey()->PSSParams();
    const TBytes parameters = PSSParameters(*signature_algorithm_);
    if (!parameters.empty()) TScPSSParamsCodec::Decode(params, parameters);
    hashAlgorithm = params.HashAlgorithm;
    padding = pmPSS;
  } else if (oid == OID_RSA_ENCRYPTION) {
    hashAlgorithm = TScHashAlgorithm::haNone;
    padding = pmPKCS1;
  } else {
    hashAlgorithm = CipherFactory::SignatureAlgorithmToHashAlgorithm(CipherFactory::OidToSignatureAlgorithm(oid));
    padding = pmPKCS1;
  }
  // Catches the cases above that named no hash, rsaEncryption among them.
  if (hashAlgorithm == TScHashAlgorithm::haNone) hashAlgorithm = GetHashAlgorithm();
}

// Brings the list in line with the included set: drops what is not wanted, creates what is missing
// and leaves values already present alone. It must run before the attributes are hashed, because
// the signature covers them.
void TScCMSSignature::UpdateSignedAttributes() {
  const auto has = [&](const char* oid) { return FindSignedAttribute(oid) != nullptr; };
  if (!included_attributes_.Contains(ciaContentType))
    RemoveSignedAttribute(OID_CMS_CONTENT_TYPE);
  else if (!has(OID_CMS_CONTENT_TYPE))
    SetContentType(encap_content_type_);
  if (!included_attributes_.Contains(ciaMessageDigest))
    RemoveSignedAttribute(OID_CMS_MESSAGE_DIGEST);
  else if (!has(OID_CMS_MESSAGE_DIGEST))
    SetMessageDigest(ComputeDigest(true));
  if (!included_attributes_.Contains(ciaSigningTime))
    RemoveSignedAttribute(OID_CMS_SIGNING_TIME);
  else if (!has(OID_CMS_SIGNING_TIME))
    SetSigningTime(NowUTC());
}

// An algorithm other than rsaEncryption counts as chosen and is kept. The default fits an RSA key;
// for other keys the identifier is derived from key and digest, so an ECDSA key with SHA2-256 gets
// the sgSHA2_256_ECDSA identifier.
void TScCMSSignature::MatchSignatureAlgorithmToKey() {
  if (signature_algorithm_->Algorithm().GetValue() != OID_RSA_ENCRYPTION) return;
  TScKey* key = certificate_->GetKey();
  if (key->Algorithm() == aaRSA) return;
  // RFC 8419: an Ed25519 signer's message digest is SHA-512.
  if (key->IsEd25519() && GetHashAlgorithm() == TScHashAlgorithm::haSHA2_256) SetHashAlgorithm(TScHashAlgorithm::haSHA2_512);
  const TScOId oid(KeySignatureOid(*key, GetHashAlgorithm()));
  signature_algorithm_->SetAlgorithm(&oid);
  signature_algorithm_->SetParameters(TBytes());
}

// The order matters. The key is checked, the algorithms are settled, the attributes are filled
// using the final digest algorithm, and only then is the signature computed over them.
void TScCMSSignature::Sign() {
  if (certificate_ == nullptr) RaiseScError(seCertificateNotExists);
  TScKey* key = certificate_->GetKey();
  // EC keys are exempt because they are far shorter at comparable strength, 256 bits for instance.
  if (key->Algorithm() != aaEC && key->GetBitCount() < MinSignerKeyBits) RaiseScError(seSmallCertificateKeyLength);
  MatchSignatureAlgorithmToKey();
  UpdateSignedAttributes();
  TScHashAlgorithm hash;
  TScPaddingMode padding;
  GetSignatureParams(hash, padding);
  if (key->IsEd25519()) {
    // Ed25519 does its own hashing of the message, so no digest is handed in.
    signature_ = certificate_->Sign(SignedBytes(), hash, padding);
    return;
  }
  const TBytes digest = ComputeDigest(false);
  signature_ = certificate_->SignHash(digest, hash, padding);
}

// Returns normally only when all checks pass. With signed attributes there are two links, content
// to stored digest and attributes to signature, and both must hold. Without them the signature is
// checked against the content itself.
void TScCMSSignature::Verify() {
  if (certificate_ == nullptr) RaiseScError(seCertificateNotExists);
  if (signature_.empty()) RaiseScError(seSignatureNotFound);
  if (signed_attributes_->GetCount() > 0) {
    // The attributes are signed, the content is not: the stored digest ties them together.
    const TBytes stored = GetMessageDigest();
    if (stored.empty()) RaiseScError(seMessageDigestNotExists);
    if (!HasContent()) RaiseScError(seContentDataNotFound);
    CompareDigests(stored, ComputeDigest(true));
  }
  TScHashAlgorithm hash;
  TScPaddingMode padding;
  GetSignatureParams(hash, padding);
  if (certificate_->GetKey()->IsEd25519()) {
    if (!certificate_->VerifySign(SignedBytes(), signature_, hash, padding)) RaiseScError(seInvalidSignature);
    return;
  }
  const TBytes digest = ComputeDigest(false);
  if (!certificate_->VerifyHashSign(digest, signature_, hash, padding)) RaiseScError(seInvalidSignature);
}

// The signed attributes are encoded afresh here, so the list must not change between Sign and this
// call, or the signature would no longer match what is written.
TBytes TScCMSSignature::Encode() const {
  TScASN1Compiler c;
  if (!c.Parse(asn1_SIGNER_INFO_DESC)) RaiseScError(seWrongDataFormat);
  c.LexemByName("Version")->SetAsInteger(GetVersion());
  TScLexemInfo* sid = c.Tree()->FindLexem("Sid");
  // The choice is made first, so that GetActualLexem gives the branch for this kind of identifier.
  sid->SelectChoice(sid_->SubjectIdentifierType() == sitIssuerAndSerialNumber ? "IssuerAndSerialNumber"
                                                                               : "SubjectKeyIdentifier");
  sid->GetActualLexem()->SetEncodedData(sid_->Encode());
  FillAlgorithm(c.LexemByName("DigestAlgorithm"), digest_algorithm_->Algorithm().GetValue(),
                digest_algorithm_->Parameters());
  // An empty list is left out: A0 00 is refused by other verifiers.
  if (signed_attributes_->GetCount() > 0) c.LexemByName("SignedAttrs")->SetEncodedData(signed_attributes_->Encode());

  const AnsiString& oid = signature_algorithm_->Algorithm().GetValue();
  TBytes parameters;
  if (oid == OID_RSASSA_PSS) {
    // Parameters already in the algorithm come first, then those of the key.
    parameters = PSSParameters(*signature_algorithm_);
    if (parameters.empty() && certificate_ != nullptr) {
      TScPSSParamsCodec::Encode(certificate_->GetKey()->PSSParams(), parameters);
      // Parameters at their defaults are the empty SEQUENCE.
      if (parameters.empty()) parameters = TBytes{0x30, 0x00};
    }
    // Still empty here only when there is no certificate to take parameters from.
    if (parameters.empty()) parameters = TBytes{0x05, 0x00};
  } else if (oid == OID_RSA_ENCRYPTION) {
    parameters = TBytes{0x05, 0x00};
  }
  FillAlgorithm(c.LexemByName("SignatureAlgorithm"), oid, parameters);
  c.LexemByName("Signature")->SetAsBytes(signature_);
  if (unsigned_attributes_->GetCount() > 0)
    c.LexemByName("UnsignedAttrs")->SetEncodedData(unsigned_attributes_->Encode());
  TBytes out;
  c.Build(out);
  return out;
}

// The object is unlocked while reading, and both ways out lock it again. The certificate and flags
// are reset first, so a reused object keeps none from an earlier read.
void TScCMSSignature::Decode(TScLexemInfo* node) {
  CheckNotNil(node);
  SetReadOnly(false);
  try {
    certificate_ = nullptr;
    included_attributes_ = TScCMSIncludedAttributes();
    smime_capabilities_->Clear();
    sid_->Decode(node->FindLexem("Sid"));
    TScASNUtils::ParseAlgorithmIdentifier(*digest_algorithm_, node->LexemByName("DigestAlgorithm"));
    TScASNUtils::ParseAlgorithmIdentifier(*signature_algorithm_, node->LexemByName("SignatureAlgorithm"));
    // Both lists are cleared first, because an absent node skips its parse and would leave old
    // attributes behind.
    signed_attributes_->Clear();
    unsigned_attributes_->Clear();
    TScLexemInfo* signedAttrs = node->LexemByName("SignedAttrs");
    if (Present(signedAttrs)) TScASNUtils::ParsePKCS7Attributes(*signed_attributes_, signedAttrs);
    TScLexemInfo* unsignedAttrs = node->LexemByName("UnsignedAttrs");
    if (Present(unsignedAttrs)) TScASNUtils::ParsePKCS7Attributes(*unsigned_attributes_, unsignedAttrs);
    signature_ = node->LexemByName("Signature")->GetAsBytes();

    // Rebuilds the included set from what was read, so that the flags agree with the list. An
    // attribute without a value sets no flag.
    for (int i = 0; i < signed_attributes_->GetCount(); ++i) {
      const TScPKCS7Attribute* attribute = signed_attributes_->GetItem(i);
      if (attribute->GetValueCount() == 0) continue;
      const AnsiString& oid = attribute->OId().GetValue();
      if (oid == OID_CMS_CONTENT_TYPE) {
        included_attributes_.Include(ciaContentType);
      } else if (oid == OID_CMS_MESSAGE_DIGEST) {
        included_attributes_.Include(ciaMessageDigest);
      } else if (oid == OID_CMS_SIGNING_TIME) {
        included_attributes_.Include(ciaSigningTime);
      } else if (oid == OID_CMS_SMIME_CAPABILITIES && !included_attributes_.Contains(ciaSMIMEAttribute)) {
        // The flag doubles as a marker, so only the first capabilities attribute with a value is
        // decoded.
        included_attributes_.Include(ciaSMIMEAttribute);
        smime_capabilities_->Decode(attribute->GetValue(0)->Value());
      }
    }

    // Looks for the signer certificate in the source, by key identifier or by serial number and
    // issuer, and stops at the first match. With no match certificate_ stays null, and Verify
    // raises until one is set.
    if (certificate_source_ != nullptr) {
      for (int i = 0; i < certificate_source_->GetCount() && certificate_ == nullptr; ++i) {
        TScCertificate* candidate = certificate_source_->GetCertificate(i);
        if (sid_->SubjectIdentifierType() == sitSubjectKeyIdentifier) {
          if (SameText(sid_->SubjectKeyIdentifier(), candidate->GetSubjectKeyIdentifier())) certificate_ = candidate;
        } else if (sid_->SerialNumber() == candidate->GetSerialNumber() &&
                   sid_->Issuer().IsEqual(&candidate->GetIssuerName())) {
          certificate_ = candidate;
        }
      }
    }
  } catch (...) {
    SetReadOnly(true);
    throw;
  }
  SetReadOnly(true);
}

// The list takes ownership. A null is refused because users of the list call the entries without
// checking them.
void TScCMSSignatures::SetSignature(int index, std::unique_ptr<TScCMSSignature> signature) {
  CheckNotNil(signature.get());
  TScPersistentObjectList::SetItem(index, std::move(signature));
}

}  // namespace kestro
