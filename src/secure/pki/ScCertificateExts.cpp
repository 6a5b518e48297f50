// Object identifiers, algorithm identifiers and the PSS and OAEP parameters.
#include "secure/pki/ScCertificateExts.h"

#include "secure/pki/ScOIDNames.h"

namespace kestro {

namespace {

using HA = TScHashAlgorithm;

constexpr std::string_view kRSAEncryptionOid = "1.2.840.113549.1.1.1";

TScLexemInfo* Child(TScLexemInfo* node, std::string_view name) { return node->LexemByName(name); }

bool Present(const TScLexemInfo* node) { return node != nullptr && !node->GetIsNull(); }

// The hash of an AlgorithmIdentifier node; the default when the node is absent. An empty
// identifier names no hash either.
HA HashOf(TScLexemInfo* algorithm, HA absent) {
  if (!Present(algorithm)) return absent;
  const HA hash = CipherFactory::OidToHashAlgorithm(Child(algorithm, "Algorithm")->GetAsOID());
  if (hash == HA::haNone) RaiseScError(seUnknownHashAlgorithm);
  return hash;
}

// The hash identifier with NULL parameters, as RSASSA-PSS-params are commonly written.
void SetHash(TScLexemInfo* algorithm, HA hash) {
  Child(algorithm, "Algorithm")->SetAsOID(CipherFactory::HashAlgorithmToOid(hash));
  Child(algorithm, "Parameters")->SetEncodedData(TBytes{0x05, 0x00});
}

// The hash, mask generation function and MGF1 hash that RSASSA-PSS-params and
// RSAES-OAEP-params share.
struct THashAndMGF {
  HA hash = HA::haSHA1;
  HA mgf1Hash = HA::haSHA1;
};

THashAndMGF DecodeHashAndMGF(TScASN1Compiler& c, TScASN1Description description, const TBytes& data) {
  if (data.empty()) RaiseScError(seInvalidInputArgs);
  if (!c.ParseData(description, data)) RaiseScError(seWrongDataFormat);
  THashAndMGF result;
  result.hash = HashOf(c.LexemByName("HashAlgorithm"), HA::haSHA1);
  TScLexemInfo* mgf = c.LexemByName("MaskGenAlgorithm");
  if (Present(mgf)) {
    if (Child(mgf, "Algorithm")->GetAsOID() != TScPSSParams::MGF1Oid) RaiseScError(seUnknownMGFId);
    result.mgf1Hash = HashOf(Child(mgf, "Parameters"), HA::haSHA1);
  }
  return result;
}

// Sets the elements whose values differ from the DEFAULT ones.
void EncodeHashAndMGF(TScASN1Compiler& c, HA hash, std::string_view mgf, HA mgf1Hash) {
  if (hash != HA::haSHA1) SetHash(c.LexemByName("HashAlgorithm"), hash);
  if (mgf1Hash != HA::haSHA1) {
    TScLexemInfo* node = c.LexemByName("MaskGenAlgorithm");
    Child(node, "Algorithm")->SetAsOID(mgf);
    SetHash(Child(node, "Parameters"), mgf1Hash);
  }
}

// The octets of a tree in which something was set; none for an untouched tree.
void BuildIfSet(TScASN1Compiler& c, TBytes& data) {
  data.clear();
  if (!c.Root()->GetIsNull()) c.Build(data);
}

}  // namespace

// =====================================================================================
// PSS and OAEP parameters
// =====================================================================================

void TScPSSParamsCodec::Decode(TScPSSParams& params, const TBytes& data) {
  TScASN1Compiler c;
  const THashAndMGF hashes = DecodeHashAndMGF(c, asn1_RSASSA_PSS_PARAMS_DESC, data);
  TScLexemInfo* salt = c.LexemByName("SaltLength");
  TScLexemInfo* trailer = c.LexemByName("TrailerField");
  const int64_t saltLength = Present(salt) ? salt->GetAsInteger() : 20;
  const int64_t trailerField = Present(trailer) ? trailer->GetAsInteger() : 0;
  if (saltLength > INT32_MAX || trailerField > INT32_MAX) RaiseScError(seWrongDataFormat);
  params.HashAlgorithm = hashes.hash;
  params.MGF1HashAlgorithm = hashes.mgf1Hash;
  params.SaltLength = static_cast<int32_t>(saltLength);
  params.TrailerField = static_cast<int32_t>(trailerField);
}

void TScPSSParamsCodec::Encode(const TScPSSParams& params, TBytes& data) {
  TScASN1Compiler c;
  c.Parse(asn1_RSASSA_PSS_PARAMS_DESC);
  EncodeHashAndMGF(c, params.HashAlgorithm, params.MaskGenerationFunction, params.MGF1HashAlgorithm);
  if (params.SaltLength != 20) c.LexemByName("SaltLength")->SetAsInteger(params.SaltLength);
  if (params.TrailerField != 0) c.LexemByName("TrailerField")->SetAsInteger(params.TrailerField);
  BuildIfSet(c, data);
}

void TScOAEPParams::Assign(const TScOAEPParams* source) {
  if (source == nullptr) RaiseScError(seInvalidInputArgs);
  SetHashAlgorithm(source->hash_algorithm_);
  MaskGenerationFunction = source->MaskGenerationFunction;
  MGF1HashAlgorithm = source->MGF1HashAlgorithm;
}

const TBytes& TScOAEPParams::GetLabelHash() {
  if (label_hash_.empty()) label_hash_ = CipherFactory::CreateHash(hash_algorithm_)->ComputeHash(TBytes());
  return label_hash_;
}

void TScOAEPParams::SetHashAlgorithm(TScHashAlgorithm value) {
  if (value == hash_algorithm_) return;
  hash_algorithm_ = value;
  label_hash_.clear();
}

void TScOAEPParams::Decode(const TBytes& data) {
  TScASN1Compiler c;
  const THashAndMGF hashes = DecodeHashAndMGF(c, asn1_RSAES_OAEP_PARAMS_DESC, data);
  SetHashAlgorithm(hashes.hash);
  MGF1HashAlgorithm = hashes.mgf1Hash;
}

void TScOAEPParams::Encode(TBytes& data) const {
  TScASN1Compiler c;
  c.Parse(asn1_RSAES_OAEP_PARAMS_DESC);
  EncodeHashAndMGF(c, hash_algorithm_, MaskGenerationFunction, MGF1HashAlgorithm);
  BuildIfSet(c, data);
}

// =====================================================================================
// TScOId
// =====================================================================================

std::unique_ptr<TScPersistent> TScOId::Clone() const {
  auto clone = std::make_unique<TScOId>();
  clone->Assign(this);
  return clone;
}

void TScOId::Assign(const TScPersistent* source) {
  const auto* other = dynamic_cast<const TScOId*>(source);
  if (other == nullptr) AssignError(source, this);
  CheckReadOnly();
  if (other == this) return;
  Changing();
  value_ = other->value_;
  friendly_name_ = other->friendly_name_;
  Changed();
}

void TScOId::CheckReadOnly() const {
  if (read_only_) RaiseScError(seChangingReadOnlyObject);
}

void TScOId::SetValue(std::string_view value) {
  CheckReadOnly();
  if (value == value_) return;
  Changing();
  value_ = AnsiString(value);
  friendly_name_ = OIDToName(value);
  Changed();
}

void TScOId::SetFriendlyName(std::string_view name) {
  CheckReadOnly();
  if (name == friendly_name_) return;
  Changing();
  friendly_name_ = AnsiString(name);
  AnsiString oid = NameToOID(name);
  if (!oid.empty()) value_ = std::move(oid);
  Changed();
}

// =====================================================================================
// Algorithm identifiers
// =====================================================================================

std::unique_ptr<TScPersistent> TScASN1AlgorithmIdentifier::Clone() const {
  auto clone = std::make_unique<TScASN1AlgorithmIdentifier>();
  clone->Assign(this);
  return clone;
}

void TScASN1AlgorithmIdentifier::Assign(const TScPersistent* source) {
  const auto* other = dynamic_cast<const TScASN1AlgorithmIdentifier*>(source);
  if (other == nullptr) AssignError(source, this);
  CheckReadOnly();
  if (other != this) {
    algorithm_.Assign(&other->algorithm_);
    parameters_ = other->parameters_;
  }
  Changed();
}

void TScASN1AlgorithmIdentifier::CheckReadOnly() const {
  if (read_only_) RaiseScError(seChangingReadOnlyObject);
}

void TScASN1AlgorithmIdentifier::Decode(TScLexemInfo* node) {
  if (node == nullptr) RaiseScError(seInvalidInputArgs);
  const bool wasReadOnly = read_only_;
  SetReadOnly(false);
  try {
    TScLexemInfo* parameters = Child(node, "Parameters");
    algorithm_.SetValue(Child(node, "Algorithm")->GetAsOID());
    parameters_ = Present(parameters) ? parameters->GetEncodedData() : TBytes();
    Changed();
  } catch (...) {
    SetReadOnly(wasReadOnly);
    throw;
  }
  SetReadOnly(wasReadOnly);
}

void TScASN1AlgorithmIdentifier::Clear() {
  CheckReadOnly();
  algorithm_.SetValue("");
  parameters_.clear();
  Changed();
}

void TScASN1AlgorithmIdentifier::SetRSAEncryption() {
  CheckReadOnly();
  algorithm_.SetValue(kRSAEncryptionOid);
  parameters_ = TBytes{0x05, 0x00};
  Changed();
}

void TScASN1AlgorithmIdentifier::SetAlgorithm(const TScOId* oid) {
  CheckReadOnly();
  algorithm_.Assign(oid);
  Changed();
}

void TScASN1AlgorithmIdentifier::SetParameters(const TBytes& parameters) {
  CheckReadOnly();
  parameters_ = parameters;
  Changed();
}

void TScASN1AlgorithmIdentifier::SetReadOnly(bool value) {
  read_only_ = value;
  algorithm_.SetReadOnly(value);
}

namespace {

struct TSignatureRow {
  std::string_view oid;
  HA hash;
  TScPaddingMode padding;
};

// Searched in order, by exact text.
constexpr TSignatureRow kSignatureAlgorithms[] = {
    {"1.3.101.112", HA::haNone, pmNone},          {"1.3.101.110", HA::haNone, pmNone},
    {"1.2.840.113549.1.1.5", HA::haSHA1, pmPKCS1}, {"1.2.840.10040.4.3", HA::haSHA1, pmNone},
    {"1.2.840.10045.4.1", HA::haSHA1, pmNone},     {"1.2.840.113549.1.1.10", HA::haSHA1, pmPSS},
    {"1.2.840.113549.1.1.11", HA::haSHA2_256, pmPKCS1}, {"2.16.840.1.101.3.4.3.2", HA::haSHA2_256, pmNone},
    {"1.2.840.10045.4.3.2", HA::haSHA2_256, pmNone}, {"1.2.840.113549.1.1.14", HA::haSHA2_224, pmPKCS1},
    {"2.16.840.1.101.3.4.3.1", HA::haSHA2_224, pmNone}, {"1.2.840.10045.4.3.1", HA::haSHA2_224, pmNone},
    {"1.2.840.113549.1.1.13", HA::haSHA2_512, pmPKCS1}, {"1.2.840.10045.4.3.4", HA::haSHA2_512, pmNone},
    {"1.2.840.113549.1.1.12", HA::haSHA2_384, pmPKCS1}, {"1.2.840.10045.4.3.3", HA::haSHA2_384, pmNone},
    {"1.2.840.113549.1.1.4", HA::haMD5, pmPKCS1},  {"1.2.840.113549.1.1.3", HA::haMD4, pmPKCS1},
    {"1.2.840.113549.1.1.2", HA::haMD2, pmPKCS1},
};

}  // namespace

void TScSignatureAlgorithmIdentifier::Changed() {
  const TSignatureRow* found = nullptr;
  for (const TSignatureRow& row : kSignatureAlgorithms) {
    if (row.oid == algorithm_.GetValue()) {
      found = &row;
      break;
    }
  }
  if (found == nullptr) RaiseScError(seUnknownHashAlgorithm);
  if (found->padding == pmPSS) {
    TScPSSParams params;
    TScPSSParamsCodec::Decode(params, parameters_);
    pss_params_.Assign(&params);
  } else {
    pss_params_.SetDefaults();
  }
  hash_algorithm_ = found->hash;
  padding_mode_ = found->padding;
}

}  // namespace kestro
