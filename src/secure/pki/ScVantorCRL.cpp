/*
 * Loads a CRL from its DER bytes and answers whether a certificate is listed, covered and
 * correctly signed. SetRawData parses the outer structure and decodes the algorithm and issuer at
 * once; extensions, entries and the serial index follow when first needed and stay cached until
 * Clear drops them with the tree. IsRevoked works on the index, whose keys and the certificate's
 * serial both pass through SerialKey, so differing encodings of one number still meet. CheckScope,
 * IsDeltaCompatible and CheckIssuer compare names and extensions and leave the entries alone.
 */
#include "secure/pki/ScVantorCRL.h"

#include <limits>
#include <mutex>

#include "platform/StrUtils.h"

namespace kestro {

namespace {

// An optional element can be missing in two ways, as a null pointer or as a node marked null, and
// both count as absent.
bool Present(const TScLexemInfo* node) { return node != nullptr && !node->GetIsNull(); }

// The serial number text in one form for comparing: upper case, without the octets a
// non-minimal encoding puts in front (00 before an octet below 80, FF before one from 80).
std::string SerialKey(std::string_view serial) {
  // Upper case first: the comparisons with "FF" and '8' below expect it, and in ASCII 'A' to 'F'
  // sort after '9', so one test covers 8 to F.
  std::string key = UpperCase(serial);
  size_t start = 0;
  // Four digits are two octets, so one octet is left after each cut: "00" stays "00", and
  // key[start + 2] is in range.
  while (key.size() - start >= 4) {
    const char next = key[start + 2];
    const bool highBit = next >= '8';
    // "00007F" loses both zero octets and gives "7F", and "FF80" gives "80". "0080" stays whole,
    // because there the zero octet carries the sign: without it the number would read as negative.
    if ((key.compare(start, 2, "00") == 0 && !highBit) || (key.compare(start, 2, "FF") == 0 && highBit)) start += 2;
    else break;
  }
  return key.substr(start);
}

// Entry extensions are decoded on first use; one lock serves every entry.
std::mutex& EntryDecodeLock() {
  // A function-local static is built once, even when several threads come here first.
  static std::mutex lock;
  return lock;
}

}  // namespace

// --- TScRevokedCertificate --------------------------------------------------------------------

std::unique_ptr<TScPersistent> TScRevokedCertificate::Clone() const {
  // Assign decodes the source's extensions, so cloning an entry with broken extensions raises.
  auto clone = std::make_unique<TScRevokedCertificate>();
  clone->Assign(this);
  return clone;
}

void TScRevokedCertificate::Assign(const TScPersistent* source) {
  const auto* other = dynamic_cast<const TScRevokedCertificate*>(source);
  // AssignError must not return, since other is read right below.
  if (other == nullptr) AssignError(source, this);
  if (other == this) return;
  SerialNumber = other->SerialNumber;
  RevocationDate = other->RevocationDate;
  // Read through the getter, so that extensions the source still holds encoded are decoded before
  // the copy.
  extensions_.Assign(&other->GetCrlEntryExtensions());
  // Bytes left from this entry's earlier value would be decoded over the copied extensions at the
  // next read.
  encoded_extensions_.clear();
}

// Non-empty encoded bytes are the sign that decoding is still due. The mutex is not recursive, so
// nothing called while it is held may ask for an entry's extensions again.
const TScExtensions& TScRevokedCertificate::GetCrlEntryExtensions() const {
  std::lock_guard<std::mutex> guard(EntryDecodeLock());
  if (!encoded_extensions_.empty()) {
    TScASN1Compiler compiler;
    if (!compiler.ParseData(asn1_EXTENSIONS_DESC, encoded_extensions_)) RaiseScError(seWrongDataFormat);
    extensions_.Decode(compiler.Root());
    // Cleared only after a successful decode; after a failure the bytes stay and the next call
    // raises again instead of returning an empty set.
    encoded_extensions_.clear();
  }
  return extensions_;
}

// --- TScCRL life ------------------------------------------------------------------------------

namespace {
constexpr std::string_view kCRLLabels[] = {"X509 CRL", "CRL"};
}  // namespace

TScCRL::TScCRL(TScStorageList* list) : TScDerItem(list, kCRLLabels, seCRLNotReady) {}

// Clear is called here because a base destructor would no longer reach this override. Clear takes
// the item lock a second time, which therefore has to be recursive.
TScCRL::~TScCRL() {
  TLock guard(ItemLock());
  Clear();
}

void TScCRL::Clear() {
  TLock guard(ItemLock());
  signature_algorithm_.reset();
  issuer_name_.reset();
  crl_extensions_.reset();
  revoked_.reset();
  index_.reset();
  tree_.reset();
  // Goes together with the dropped tree: GetRevokedCertificates and RevocationIndex decide by this
  // flag alone whether a full decode is needed.
  partial_ = true;
}

void TScCRL::SetRawData(const TBytes& data) {
  TChangeLock guard(*this);
  SetReady(false);
  raw_data_ = data;
  partial_ = true;
  // A tree still present would belong to the earlier data, with caches to match, so loading stops
  // instead of overwriting it.
  if (tree_) RaiseScError(seInternalError);
  // Everything is decoded into locals first and moved into the members only when all of it
  // succeeded; bad input leaves no half-filled object behind.
  auto tree = DecodeOrRaise(asn1_PARTIAL_CERTIFICATE_LIST_DESC, raw_data_, seWrongCRLContext);
  auto algorithm = std::make_unique<TScSignatureAlgorithmIdentifier>();
  auto issuer = std::make_unique<TScDistinguishedName>();
  algorithm->Decode(tree->Root()->LexemByName("SignatureAlgorithm"));
  issuer->Decode(tree->Root()->LexemByName("TBSCertList")->LexemByName("Issuer"));
  // Has to come before FullDecode can run, which parses raw_data_ again and should see the CRL
  // alone.
  DropBytesAfterRoot(*tree, raw_data_);
  tree_ = std::move(tree);
  signature_algorithm_ = std::move(algorithm);
  issuer_name_ = std::move(issuer);
  // Last, because the getters rely on a ready CRL having its tree, algorithm and issuer set.
  MarkReady();
}

void TScCRL::Assign(const TScStorageItem* source) { TScStorageItem::Assign(&AssignSourceOf<TScCRL>(source)); }

void TScCRL::InternalAssign(const TScStorageItem* source) {
  AssignRawData(AssignSourceOf<TScCRL>(source));
}

bool TScCRL::Equals(const TScStorageItem* other) const {
  // The type test must come first, as the static_cast checks nothing itself.
  return IsA<TScCRL>(other) && SameRawData(*static_cast<const TScCRL*>(other));
}

// --- Fields -----------------------------------------------------------------------------------

TScLexemInfo* TScCRL::TBS() {
  // The node returned belongs to tree_, which Clear frees and GetRevokedCertificates replaces, so
  // it is good only while the item lock is held.
  CheckReady();
  return tree_->Root()->LexemByName("TBSCertList");
}

int32_t TScCRL::GetVersion() {
  const auto locked = LockReady();
  return VersionOf(TBS());
}

TBytes TScCRL::GetSignature() {
  const auto locked = LockReady();
  return tree_->Root()->LexemByName("SignatureValue")->GetAsBytes();
}

const TScSignatureAlgorithmIdentifier& TScCRL::GetSignatureAlgorithm() {
  const auto locked = LockReady();
  // Needs no null test, since SetRawData fills it before the CRL becomes ready. The reference ends
  // when Clear frees the object.
  return *signature_algorithm_;
}

const TScDistinguishedName& TScCRL::GetIssuerName() {
  const auto locked = LockReady();
  return *issuer_name_;
}

// One attribute picked for display, not the whole name; compare issuers with GetIssuerName.
AnsiString TScCRL::GetIssuer() { return TScCertificate::GetDisplayName(GetIssuerName()); }

TDateTime TScCRL::GetThisUpdate() {
  const auto locked = LockReady();
  return TBS()->LexemByName("ThisUpdate")->GetAsDateTime();
}

TDateTime TScCRL::GetNextUpdate() {
  const auto locked = LockReady();
  TScLexemInfo* next = TBS()->LexemByName("NextUpdate");
  return Present(next) ? next->GetAsDateTime() : TDateTime(0);
}

const TScExtensions& TScCRL::GetCRLExtensions() {
  const auto locked = LockReady();
  // The result is dereferenced at once, so DecodeExtensions has to give an object even for a CRL
  // without extensions.
  if (!crl_extensions_) crl_extensions_ = DecodeExtensions(TBS()->LexemByName("CrlExtensions"));
  return *crl_extensions_;
}

// Parses raw_data_ afresh and leaves tree_ alone, so the caller chooses whether to keep the result
// or use it once.
std::unique_ptr<TScASN1Compiler> TScCRL::FullDecode() const {
  return DecodeOrRaise(asn1_CERTIFICATE_LIST_DESC, raw_data_, seWrongCRLContext);
}

namespace {

// The entries of a fully decoded tree, in order.
std::unique_ptr<TScRevokedCertificates> ReadEntries(TScASN1Compiler& tree) {
  // Needs a full tree, as in a partial one the list has no items to walk. The result is never
  // null: a CRL that revokes nothing may omit the list and gives an empty one.
  auto entries = std::make_unique<TScRevokedCertificates>();
  TScLexemInfo* list = tree.Root()->LexemByName("TBSCertList")->LexemByName("RevokedCertificates");
  if (!Present(list)) return entries;
  for (int i = 0; i < list->GetCount(); ++i) {
    TScLexemInfo* item = list->GetItem(i);
    TScLexemInfo* extensions = item->LexemByName("CrlEntryExtensions");
    // The extensions are handed over still encoded; the entry decodes them when asked, which keeps
    // this loop cheap for long lists.
    entries->Add(std::make_unique<TScRevokedCertificate>(
        item->LexemByName("UserCertificate")->GetAsString(), item->LexemByName("RevocationDate")->GetAsDateTime(),
        Present(extensions) ? extensions->GetEncodedData() : TBytes()));
  }
  return entries;
}

}  // namespace

const TScRevokedCertificates& TScCRL::GetRevokedCertificates() {
  const auto locked = LockReady();
  if (partial_) {
    // A new tree replaces the partial one; every read of the tree holds the item lock.
    tree_ = FullDecode();
    // Set only after the decode succeeded; if it raises, the partial tree stays in use and the
    // next call tries again.
    partial_ = false;
  }
  if (!revoked_) revoked_ = ReadEntries(*tree_);
  return *revoked_;
}

// --- Checks -----------------------------------------------------------------------------------

const TScCRL::TRevocationIndex& TScCRL::RevocationIndex() {
  const auto locked = LockReady();
  if (index_) return *index_;
  std::unique_ptr<TScRevokedCertificates> ownEntries;
  // Entries already decoded are borrowed; otherwise ownEntries holds a temporary set until the
  // function returns.
  const TScRevokedCertificates* entries = revoked_.get();
  if (entries == nullptr) {
    // The entries were not asked for: a full decode of its own, freed again right after.
    auto tree = partial_ ? FullDecode() : nullptr;
    // With partial_ false, tree_ is already full and is read directly, as after a call that
    // swapped the tree but failed while reading the entries.
    ownEntries = ReadEntries(tree ? *tree : *tree_);
    entries = ownEntries.get();
  }
  auto index = std::make_unique<TRevocationIndex>();
  // An entry's certificate issuer also holds for the entries after it until another one is named,
  // so the walk must keep the CRL's order. Four entries with none, A, none, B get -1, 0, 0, 1.
  int issuer = -1;
  for (int i = 0; i < entries->GetCount(); ++i) {
    const TScRevokedCertificate* entry = entries->GetRevokedCertificate(i);
    const TScExtensions& extensions = entry->GetCrlEntryExtensions();
    if (const auto* certificateIssuer = extensions.Find<TScCRLCertificateIssuerExtension>()) {
      // Copied, because the entries may be the temporary set that is freed on return.
      auto names = std::make_unique<TScGeneralNames>();
      names->Assign(&certificateIssuer->CertificateIssuer());
      index->issuers.push_back(std::move(names));
      issuer = static_cast<int>(index->issuers.size()) - 1;
    }
    const auto* reasonCode = extensions.Find<TScCRLReasonCodeExtension>();
    const TScCRLReason reason = reasonCode != nullptr ? reasonCode->Reason() : TScCRLReason::crUnspecified;
    // One serial can collect several records, since different issuers in an indirect CRL may use
    // the same number.
    index->serials[SerialKey(entry->SerialNumber)].push_back(TRevocation{issuer, reason});
  }
  // Stored only when complete: an entry whose extensions do not decode raises above, and the next
  // call starts anew.
  index_ = std::move(index);
  return *index_;
}

bool TScCRL::IsRevoked(TScCertificate* certificate, TScCRLReason& reason) {
  if (certificate == nullptr) RaiseScError(seInvalidInputArgs);
  // Set before anything can return, so a false result always comes with crUnspecified.
  reason = TScCRLReason::crUnspecified;
  CheckReady();
  const std::string serial = SerialKey(certificate->GetSerialNumber());
  const TScDistinguishedName& certificateIssuer = certificate->GetIssuerName();
  const TRevocationIndex& index = RevocationIndex();
  const auto found = index.serials.find(serial);
  if (found == index.serials.end()) return false;
  for (const TRevocation& revocation : found->second) {
    // Below zero the serial alone decides; that the CRL's issuer fits the certificate is tested in
    // CheckScope, not here. Otherwise the certificate's issuer must be among the names in force
    // for the entry. The first match in CRL order wins.
    if (revocation.issuer < 0 ||
        index.issuers[static_cast<size_t>(revocation.issuer)]->ContainsDirectoryName(&certificateIssuer)) {
      reason = revocation.reason;
      return true;
    }
  }
  return false;
}

bool TScCRL::CheckScope(TScCertificate* certificate, const TScCRLDistributionPoint* distributionPoint) {
  if (certificate == nullptr || distributionPoint == nullptr) RaiseScError(seInvalidInputArgs);
  const auto* idp = GetCRLExtensions().Find<TScCRLIssuingDistributionPointExtension>();
  // Without this extension the CRL has no narrower scope, so equal issuers are enough.
  if (idp == nullptr) return certificate->GetIssuerName().IsEqual(&GetIssuerName());

  // Normally the certificate's issuer signs the CRL. For an indirect CRL the distribution point
  // may name another signer, and its first name is then expected instead.
  const TScDistinguishedName* expected = &certificate->GetIssuerName();
  if (idp->IndirectCRL() && distributionPoint->CRLIssuer.GetCount() > 0)
    expected = &distributionPoint->CRLIssuer.GetItem(0)->DirectoryName();
  if (!expected->IsEqual(&GetIssuerName())) return false;

  const auto* constraints = certificate->GetExtensions().Find<TScCertBasicConstraintsExtension>();
  // A certificate without basic constraints counts as a user certificate.
  const bool isCA = constraints != nullptr && constraints->CA();
  if (idp->OnlyContainsUserCerts() && isCA) return false;
  if (idp->OnlyContainsCACerts() && !isCA) return false;
  if (idp->OnlyContainsAttributeCerts()) return false;
  const TScGeneralNames& scopeNames = idp->DistributionPointName();
  // No distribution point name means the CRL is not split by location, and the checks above settle
  // it.
  if (scopeNames.GetCount() == 0) return true;

  // From here the CRL covers one part only, so the certificate must share at least one name with
  // it; a certificate without distribution points cannot. All its points are tried, not just the
  // one passed in.
  const auto* points = certificate->GetCRLDistributionPoints();
  if (points == nullptr) return false;
  for (int p = 0; p < points->DistributionPoints().GetCount(); ++p) {
    const TScCRLDistributionPoint* point = points->DistributionPoints().GetItem(p);
    // A point without a name of its own is matched by its CRL issuer names.
    const TScGeneralNames& names =
        point->DistributionPointName.GetCount() > 0 ? point->DistributionPointName : point->CRLIssuer;
    for (int i = 0; i < scopeNames.GetCount(); ++i)
      for (int j = 0; j < names.GetCount(); ++j)
        if (SameText(scopeNames.GetItem(i)->Value, names.GetItem(j)->Value)) return true;
  }
  return false;
}

bool TScCRL::IsDeltaCompatible(TScCRL* delta) {
  if (delta == nullptr) RaiseScError(seInvalidInputArgs);
  if (!GetIssuerName().IsEqual(&delta->GetIssuerName())) return false;

  const auto* a = GetCRLExtensions().Find<TScCRLIssuingDistributionPointExtension>();
  const auto* b = delta->GetCRLExtensions().Find<TScCRLIssuingDistributionPointExtension>();
  // Both or neither must have the extension; after this test a non-null a also means a non-null b,
  // which the comparison below relies on.
  if ((a == nullptr) != (b == nullptr)) return false;
  if (a != nullptr &&
      (!a->DistributionPointName().IsEqual(&b->DistributionPointName()) ||
       !(a->OnlySomeReasons() == b->OnlySomeReasons()) || a->OnlyContainsUserCerts() != b->OnlyContainsUserCerts() ||
       a->OnlyContainsCACerts() != b->OnlyContainsCACerts() || a->IndirectCRL() != b->IndirectCRL() ||
       a->OnlyContainsAttributeCerts() != b->OnlyContainsAttributeCerts()))
    return false;

  // The same both-or-neither rule for the key identifier, so that base and delta point to the same
  // signing key.
  const auto* x = GetCRLExtensions().Find<TScCertAuthorityKeyIdExtension>();
  const auto* y = delta->GetCRLExtensions().Find<TScCertAuthorityKeyIdExtension>();
  if ((x == nullptr) != (y == nullptr)) return false;
  if (x != nullptr && (!SameText(x->KeyIdentifier(), y->KeyIdentifier()) ||
                       !SameText(x->CertSerialNumber(), y->CertSerialNumber()) ||
                       !x->CertIssuer().IsEqual(&y->CertIssuer())))
    return false;
  return true;
}

bool TScCRL::CheckSignature(TScCertificate* issuer) {
  if (issuer == nullptr) RaiseScError(seInvalidInputArgs);
  return SignedBy(*issuer);
}

// An X.509 signature covers the encoded TBSCertList only, not the outer algorithm or the signature
// value.
TBytes TScCRL::SignedPart() { return TBS()->GetEncodedData(); }

// Flags are only added, never cleared, and a failed check does not stop the next one, so the
// caller sees every reason at once and should pass in a set it has prepared.
void TScCRL::CheckIssuer(TScCertificate* issuer, TScCertificateStatusSet& status) {
  if (issuer == nullptr) RaiseScError(seInvalidInputArgs);
  CheckReady();
  if (!GetIssuerName().IsEqual(&issuer->GetSubjectName())) status.Include(TScCertificateStatus::csIssuerNotEqualSubject);
  const auto* usage = issuer->GetExtensions().Find<TScCertKeyUsageExtension>();
  // A certificate without key usage is not restricted, so only a present extension lacking the
  // flag counts against it.
  if (usage != nullptr && !usage->KeyUsageFlags().Contains(TScKeyUsageFlag::kfCRLSign))
    status.Include(TScCertificateStatus::csInvalidKeyUsage);
  if (!CheckSignature(issuer)) status.Include(TScCertificateStatus::csInvalidSignature);
}

// Null also when the CRL sits in a storage list of another type.
TScCRLList* TScCRL::GetCRLList() const { return dynamic_cast<TScCRLList*>(StorageList()); }

void TScCRL::SetCRLList(TScCRLList* list) { SetStorageList(list); }

}  // namespace kestro
