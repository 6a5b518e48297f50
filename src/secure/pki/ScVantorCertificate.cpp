/*
 * Parses a certificate's DER once into a tree and serves its fields from there, decoding names,
 * extensions and algorithm at first use and caching them under the item lock. GetKey builds the
 * public key together with a reference copy and registers the certificate as the key's owner; a
 * change to that key then comes back through KeyChanged, which accepts it or restores the copy.
 * Certificate signatures are verified with the issuer's key under the issuer's lock. Clear drops
 * tree, caches, handle and key together, so nothing derived outlives the data it came from.
 */
#include "secure/pki/ScVantorCertificate.h"

#include <cstring>
#include <limits>

#include "core/CRBase64.h"
#include "platform/DateTime.h"
#include "platform/Scope.h"

namespace kestro {

namespace {

// Optional elements may come back as null or as a node marked null; both mean absent.
bool Present(const TScLexemInfo* node) { return node != nullptr && !node->GetIsNull(); }

}  // namespace

// --- Life -------------------------------------------------------------------------------------

namespace {
constexpr std::string_view kCertificateLabels[] = {"CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE"};
}  // namespace

TScCertificate::TScCertificate(TScStorageList* list)
    : TScDerItem(list, kCertificateLabels, seCertificateNotReady) {}

// Clear has to run while the object is still whole, since it passes this to the key and calls the
// handle's free function.
TScCertificate::~TScCertificate() {
  TLock guard(ItemLock());
  Clear();
}

void TScCertificate::FreeKeys() {
  // The key reports changes to its owners, so the certificate is taken off before it lets go of
  // the key.
  if (key_) key_->RemoveOwner(this);
  key_.reset();
  key_copy_.reset();
}

void TScCertificate::Clear() {
  TLock guard(ItemLock());
  // Frees the handle held so far through its own callback.
  SetHandle(nullptr, nullptr);
  // Points into extensions_, which is freed below, so the pointer and its flag are reset with it.
  crl_distribution_points_ = nullptr;
  crl_distribution_points_found_ = false;
  tree_.reset();
  issuer_name_.reset();
  subject_name_.reset();
  extensions_.reset();
  signature_algorithm_.reset();
  FreeKeys();
  // -1 means not yet determined; IsSelfSigned stores 0 or 1.
  self_signed_ = -1;
}

void TScCertificate::SetRawData(void* handle, TScFreeHandleEvent freeHandle, const TBytes& data) {
  TChangeLock guard(*this);
  SetReady(false);
  // Taken over before the parse, so a handle that arrives with undecodable data already belongs to
  // this object and a later Clear frees it.
  handle_ = handle;
  free_handle_ = freeHandle;
  raw_data_ = data;
  if (tree_) RaiseScError(seInternalError);
  // Only the structure is checked here. Names, extensions and the key are decoded by their
  // getters, so a fault in one of them raises there and not while loading.
  auto tree = DecodeOrRaise(asn1_CERTIFICATE_DESC, raw_data_, seWrongCertContext);
  // What follows the certificate (the trust settings of a trusted certificate) is not kept.
  DropBytesAfterRoot(*tree, raw_data_);
  tree_ = std::move(tree);
  // Last, so that the getters find tree_ set whenever the certificate is ready.
  MarkReady();
}

void TScCertificate::SetHandle(void* handle, TScFreeHandleEvent freeHandle) {
  TLock guard(ItemLock());
  // A handle without a callback is only borrowed and is not freed. The new handle must not be the
  // one already held, which would be freed here and then stored again.
  if (handle_ != nullptr && free_handle_) free_handle_(handle_);
  handle_ = handle;
  free_handle_ = freeHandle;
}

void TScCertificate::Assign(const TScStorageItem* source) {
  TScStorageItem::Assign(&AssignSourceOf<TScCertificate>(source));
}

void TScCertificate::InternalAssign(const TScStorageItem* source) {
  AssignRawData(AssignSourceOf<TScCertificate>(source));
}

// The same DER is not enough: a certificate whose key has its private part differs from one with
// the public key only. The casts are needed because GetKey may build the key, and for an
// unsupported key algorithm the comparison raises.
bool TScCertificate::Equals(const TScStorageItem* other) const {
  if (!IsA<TScCertificate>(other)) return false;
  auto* that = const_cast<TScCertificate*>(static_cast<const TScCertificate*>(other));
  if (!SameRawData(*that)) return false;
  return const_cast<TScCertificate*>(this)->GetKey()->GetIsPrivate() == that->GetKey()->GetIsPrivate();
}

// Bytes that come in this way have no system handle, so none is set.
void TScCertificate::ReplaceRawData(const TBytes& der) { SetRawData(nullptr, nullptr, der); }

// --- Fields -----------------------------------------------------------------------------------

TScLexemInfo* TScCertificate::Node(std::string_view name) {
  // Finds direct children of the root. The node lives in tree_, so callers keep the item lock
  // while they use it.
  CheckReady();
  return tree_->Root()->LexemByName(name);
}

TScLexemInfo* TScCertificate::TBS() { return Node("TBSCertificate"); }

int32_t TScCertificate::GetVersion() {
  const auto locked = LockReady();
  return VersionOf(TBS());
}

AnsiString TScCertificate::GetSerialNumber() {
  const auto locked = LockReady();
  return TBS()->LexemByName("SerialNumber")->GetAsString();
}

TDateTime TScCertificate::GetNotBefore() {
  const auto locked = LockReady();
  return TBS()->LexemByName("Validity")->LexemByName("NotBefore")->GetAsDateTime();
}

TDateTime TScCertificate::GetNotAfter() {
  const auto locked = LockReady();
  return TBS()->LexemByName("Validity")->LexemByName("NotAfter")->GetAsDateTime();
}

const TScSignatureAlgorithmIdentifier& TScCertificate::GetSignatureAlgorithm() {
  const auto locked = LockReady();
  if (!signature_algorithm_) {
    auto algorithm = std::make_unique<TScSignatureAlgorithmIdentifier>();
    // Taken from the Signature field inside the signed part, so the signature itself covers it;
    // the CRL class reads the outer field instead.
    algorithm->Decode(TBS()->LexemByName("Signature"));
    signature_algorithm_ = std::move(algorithm);
  }
  return *signature_algorithm_;
}

TBytes TScCertificate::GetSignature() {
  const auto locked = LockReady();
  return Node("SignatureValue")->GetAsBytes();
}

const TScDistinguishedName& TScCertificate::GetIssuerName() {
  const auto locked = LockReady();
  if (!issuer_name_) {
    // Decoded into a local first: if Decode raises, the cache stays empty and the next call tries
    // again. The subject name follows the same pattern.
    auto name = std::make_unique<TScDistinguishedName>();
    name->Decode(TBS()->LexemByName("Issuer"));
    issuer_name_ = std::move(name);
  }
  return *issuer_name_;
}

const TScDistinguishedName& TScCertificate::GetSubjectName() {
  const auto locked = LockReady();
  if (!subject_name_) {
    auto name = std::make_unique<TScDistinguishedName>();
    name->Decode(TBS()->LexemByName("Subject"));
    subject_name_ = std::move(name);
  }
  return *subject_name_;
}

AnsiString TScCertificate::GetIssuer() { return GetDisplayName(GetIssuerName()); }
AnsiString TScCertificate::GetSubject() { return GetDisplayName(GetSubjectName()); }

const TScExtensions& TScCertificate::GetExtensions() {
  const auto locked = LockReady();
  // Cached as one set that the extension lookups share; pointers found in it end with Clear.
  if (!extensions_) extensions_ = DecodeExtensions(TBS()->LexemByName("Extensions"));
  return *extensions_;
}

AnsiString TScCertificate::GetSubjectKeyIdentifier() {
  const auto* ski = GetExtensions().Find<TScCertSubjectKeyIdExtension>();
  // A missing extension and an empty identifier both give an empty string.
  return ski != nullptr ? ski->KeyIdentifier() : AnsiString();
}

const TScCertCRLDistributionPointsExtension* TScCertificate::GetCRLDistributionPoints() {
  const auto locked = LockReady();
  // A flag of its own is needed because null is a valid result; without it a certificate lacking
  // the extension would be searched again on every call.
  if (!crl_distribution_points_found_) {
    crl_distribution_points_ = GetExtensions().Find<TScCertCRLDistributionPointsExtension>();
    crl_distribution_points_found_ = true;
  }
  return crl_distribution_points_;
}

TBytes TScCertificate::GetFingerprint(TScHashAlgorithm hashAlgorithm) {
  const auto locked = LockReady();
  // Hashes the whole DER, signature included. SetRawData has cut what followed the certificate, so
  // trailing trust settings do not alter the fingerprint.
  return CipherFactory::CreateHash(hashAlgorithm)->ComputeHash(raw_data_);
}

AnsiString TScCertificate::GetFingerprintString(TScHashAlgorithm hashAlgorithm) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const TBytes digest = GetFingerprint(hashAlgorithm);
  AnsiString text;
  // Two digits and a colon per octet, one colon more than needed: a 20-octet digest reserves 60
  // characters and uses 59.
  text.reserve(digest.size() * 3);
  for (size_t i = 0; i < digest.size(); ++i) {
    if (i > 0) text += ':';
    // High half first: the octet AB gives index 10, then 11, hence "ab".
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

AnsiString TScCertificate::GetDisplayName(const TScDistinguishedName& name) {
  if (name.GetCount() == 0) return AnsiString();
  // Common name, organizational unit, organization, then e-mail address. The attribute type is the
  // outer loop, so preference beats position: with the organization first and the common name
  // last, the common name is returned.
  for (std::string_view oid : {"2.5.4.3", "2.5.4.11", "2.5.4.10", "1.2.840.113549.1.9.1"}) {
    for (int i = 0; i < name.GetCount(); ++i) {
      const TScRelativeDistinguishedName* rdn = name.GetRDN(i);
      for (int j = 0; j < rdn->GetCount(); ++j)
        if (rdn->GetAttribute(j)->OId().GetValue() == oid) return rdn->GetAttribute(j)->GetValueAsString();
    }
  }
  // None of the four is there, as in a name with only a country: the first attribute of the first
  // non-empty RDN serves instead.
  for (int i = 0; i < name.GetCount(); ++i)
    if (name.GetRDN(i)->GetCount() > 0) return name.GetRDN(i)->GetAttribute(0)->GetValueAsString();
  return AnsiString();
}

// --- Key and signatures -----------------------------------------------------------------------

TScKey* TScCertificate::GetKey() {
  // The key locks as the certificate (SetLockOwner): a change of the key, which the
  // certificate checks and may take back, and the certificate's own work on its key take
  // the same locks in the same order. It is built under the item lock, before any other
  // thread can reach it.
  const auto locked = LockReady();
  // A key that has lost its data is dropped and built again from the certificate, so callers do
  // not get an unready one.
  if (key_ && !key_->Ready()) FreeKeys();
  if (key_) return key_.get();
  TScLexemInfo* info = TBS()->LexemByName("SubjectPublicKeyInfo");
  TScLexemInfo* algorithm = info->LexemByName("Algorithm");
  const AnsiString oid = algorithm->LexemByName("Algorithm")->GetAsOID();
  TBytes parameters;
  TScLexemInfo* parametersNode = algorithm->LexemByName("Parameters");
  // Absent parameters stay empty bytes and are passed on so to the DSA and EC imports; the RSA and
  // curve 25519 branches do not use them.
  if (Present(parametersNode)) parameters = parametersNode->GetEncodedData();
  const TBytes bits = info->LexemByName("SubjectPublicKey")->GetAsBytes();
  auto key = std::make_unique<TScKey>();
  // Accepts the rsaEncryption identifier and also the bare PKCS #1 arc above it.
  if (oid == "1.2.840.113549.1.1.1" || oid == "1.2.840.113549.1.1") {
    key->ImportFromPKCS1(aaRSA, bits, true);
  } else if (oid == "1.2.840.10040.4.1") {
    key->ImportDSAPublic(parameters, bits);
  } else if (oid == "1.2.840.10045.2.1") {
    key->ImportECPublic(parameters, bits);
  } else if (oid == "1.3.101.110" || oid == "1.3.101.112") {
    // Two identifiers share this import; the flag is true for Ed25519 (112), which signs, and
    // false for X25519 (110), which agrees keys.
    key->ImportCurve25519Public(bits, oid == "1.3.101.112");
  } else {
    RaiseScError(seInvalidPublicKeyAlgorithm);
  }
  // The reference KeyChanged compares with and restores from. It is a separate object, so changes
  // to the key handed out do not reach it.
  auto copy = std::make_unique<TScKey>();
  copy->Assign(key.get());
  key->SetLockOwner(this);
  // Linked only once the import and the copy are done. Until key_ is set below, KeyChanged ignores
  // notices from this key.
  key->AddOwner(this);
  key_ = std::move(key);
  key_copy_ = std::move(copy);
  return key_.get();
}

// The signing and decrypting calls need a private key, which the certificate's own data never
// holds; it has to be put into the key from GetKey first.
TBytes TScCertificate::Sign(const TBytes& data, TScHashAlgorithm hashAlgorithm, TScPaddingMode padding) {
  return GetKey()->Sign(data, hashAlgorithm, padding);
}

TBytes TScCertificate::SignHash(const TBytes& hash, TScHashAlgorithm hashAlgorithm, TScPaddingMode padding) {
  return GetKey()->SignHash(hash, hashAlgorithm, padding);
}

bool TScCertificate::VerifySign(const TBytes& data, const TBytes& signature, TScHashAlgorithm hashAlgorithm,
                                TScPaddingMode padding) {
  return GetKey()->VerifySign(data, signature, hashAlgorithm, padding);
}

bool TScCertificate::VerifyHashSign(const TBytes& hash, const TBytes& signature, TScHashAlgorithm hashAlgorithm,
                                    TScPaddingMode padding) {
  return GetKey()->VerifyHashSign(hash, signature, hashAlgorithm, padding);
}

TBytes TScCertificate::Encrypt(const TBytes& data) { return GetKey()->Encrypt(data, pmPKCS2); }

TBytes TScCertificate::Decrypt(const TBytes& data) { return GetKey()->Decrypt(data, pmPKCS2); }

void TScCertificate::GetSignatureParams(const TScSignatureAlgorithmIdentifier& signatureAlgorithm,
                                        TScHashAlgorithm& hashAlgorithm, TScPaddingMode& padding) {
  padding = signatureAlgorithm.PaddingMode();
  // With PSS the algorithm identifier names no hash of its own; the hash stands in the PSS
  // parameters.
  hashAlgorithm = padding == pmPSS ? signatureAlgorithm.PSSParams().HashAlgorithm : signatureAlgorithm.HashAlgorithm();
}

bool VerifyIssuerSignature(TScCertificate& issuer, const TScSignatureAlgorithmIdentifier& algorithm,
                           const TBytes& signedPart, const TBytes& signature) {
  TScHashAlgorithm hashAlgorithm;
  TScPaddingMode padding;
  TScCertificate::GetSignatureParams(algorithm, hashAlgorithm, padding);
  TScKey* key = issuer.GetKey();
  // The parameters are written into the issuer's key and used under its lock (the
  // issuer's), so that checks running at once with one issuer cannot mix them.
  const auto locked = key->LockReady();
  // Written on every check, PSS or not, so that parameters left by an earlier check cannot linger.
  key->PSSParams().Assign(&algorithm.PSSParams());
  return key->VerifySign(signedPart, signature, hashAlgorithm, padding);
}

bool TScCertificate::CheckSignature(TScCertificate* issuer) {
  if (issuer == nullptr) RaiseScError(seInternalError);
  return SignedBy(*issuer);
}

TBytes TScCertificate::SignedPart() { return TBS()->GetEncodedData(); }

// An unready certificate raises at the first lock, outside the try block, and is not reported as
// merely not self-signed.
bool TScCertificate::IsSelfSigned() {
  {
    const auto locked = LockReady();
    if (self_signed_ >= 0) return self_signed_ == 1;
  }
  // Verified outside the item lock, as every signature check, which holds the issuer's.
  int selfSigned;
  try {
    // The names are compared first, which spares most certificates the costly signature check.
    selfSigned = GetIssuerName().IsEqual(&GetSubjectName()) && CheckSignature(this) ? 1 : 0;
  } catch (const std::exception&) {
    // A key or signature that cannot be processed, such as one with an unsupported algorithm,
    // counts as not self-signed.
    selfSigned = 0;
  }
  TLock guard(ItemLock());
  // The lock was released meanwhile: another thread may have stored its answer or the certificate
  // may have been cleared, so the result is kept only if still unknown and ready.
  if (self_signed_ < 0 && Ready()) self_signed_ = selfSigned;
  return selfSigned == 1;
}

// In effect one kind of change passes: the key now has its private part and still equals the
// reference copy. Anything else is undone and raised to whoever changed the key.
void TScCertificate::KeyChanged(TScKey& key) {
  // Told under the key's change lock, which is the certificate's own.
  TChangeLock guard(*this);
  // Restoring assigns to key_ and can trigger this call again; the flag stops that loop. Keys
  // other than the current one are ignored.
  if (restoring_key_ || !key_ || &key != key_.get()) return;
  try {
    if (!key_->GetIsPrivate()) RaiseScError(seCertKeyCannotBeChanged);
    if (!key_->Equals(key_copy_.get())) RaiseScError(seCertKeyCannotBeChanged);
    // The first accepted private key goes into the copy too, so a later rejected change falls back
    // to the private key and not to the bare public one.
    if (!key_copy_->GetIsPrivate()) key_copy_->Assign(key_.get());
  } catch (...) {
    restoring_key_ = true;
    // Resets the flag even when the Assign below raises; otherwise later changes would go
    // unchecked.
    ScopeExit restored([&] { restoring_key_ = false; });
    key_->Assign(key_copy_.get());
    throw;
  }
}

TScCertificateList* TScCertificate::GetCertificateList() const {
  return dynamic_cast<TScCertificateList*>(StorageList());
}

void TScCertificate::SetCertificateList(TScCertificateList* list) { SetStorageList(list); }

// --- TScCertificateList -----------------------------------------------------------------------

TScCertificate* TScCertificateList::FindCertificateBySubject(const TScDistinguishedName& name) {
  // The list stays locked for the whole walk, so it cannot change between GetCount and
  // GetCertificate. With equal subjects the first in list order wins, and the caller does not own
  // the result.
  TLock guard(Lock());
  for (int i = 0; i < GetCount(); ++i) {
    TScCertificate* certificate = GetCertificate(i);
    if (certificate->GetSubjectName().IsEqual(&name)) return certificate;
  }
  return nullptr;
}

}  // namespace kestro
