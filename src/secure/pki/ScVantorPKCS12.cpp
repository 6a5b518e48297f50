// PKCS #12 reading.
#include "secure/pki/ScVantorPKCS12.h"

#include <cstring>

#include "core/CRBase64.h"
#include "platform/Secret.h"
#include "secure/foundation/ScHMAC.h"
#include "secure/pki/ScASN1.h"
#include "secure/pki/ScCMS.h"
#include "secure/pki/ScCertificateExtensions.h"
#include "secure/pki/ScVantorCRL.h"
#include "secure/pki/ScVantorCertificate.h"
#include "secure/pki/ScVantorKeyDerivation.h"
#include "secure/pki/ScVantorKeyFormats.h"

namespace kestro {

namespace {

// Types are matched as dotted text against GetAsOID. A bag id outside this list is skipped, while
// an unlisted content type or certificate type refuses the input.
constexpr char OID_KEY_BAG[] = "1.2.840.113549.1.12.10.1.1";
constexpr char OID_SHROUDED_KEY_BAG[] = "1.2.840.113549.1.12.10.1.2";
constexpr char OID_CERT_BAG[] = "1.2.840.113549.1.12.10.1.3";
constexpr char OID_CRL_BAG[] = "1.2.840.113549.1.12.10.1.4";
constexpr char OID_SECRET_BAG[] = "1.2.840.113549.1.12.10.1.5";
constexpr char OID_SAFE_CONTENTS_BAG[] = "1.2.840.113549.1.12.10.1.6";
constexpr char OID_ENCRYPTED_DATA[] = "1.2.840.113549.1.7.6";
constexpr char OID_X509_CERTIFICATE[] = "1.2.840.113549.1.9.22.1";
constexpr char OID_SDSI_CERTIFICATE[] = "1.2.840.113549.1.9.22.2";
constexpr char OID_X509_CRL[] = "1.2.840.113549.1.9.23.1";
constexpr char OID_FRIENDLY_NAME[] = "1.2.840.113549.1.9.20";
constexpr char OID_LOCAL_KEY_ID[] = "1.2.840.113549.1.9.21";

// Being noreturn lets a branch or a whole function end in this call without a return value, as
// DecryptSafeContents does.
[[noreturn]] void WrongFormat() { RaiseScError(seWrongPKCS12Context); }

bool Present(const TScLexemInfo* node) { return node != nullptr && !node->GetIsNull(); }

// The element inside an explicitly tagged one ([0] of a ContentInfo or a SafeBag).
TBytes ExplicitContent(TScLexemInfo* node) {
  if (!Present(node)) WrongFormat();
  // The encoding is taken to have a one-byte tag, so the length octets begin at index 1.
  const TBytes der = node->GetEncodedData();
  if (der.size() < 2) WrongFormat();
  const uint8_t first = der[1];
  if (first == 0x80) {  // indefinite: the content ends with two zero octets
    if (der.size() < 4) WrongFormat();
    return TBytes(der.begin() + 2, der.end() - 2);
  }
  size_t at = 2;
  size_t length = first;
  // Long form: the low seven bits give the number of length octets. For A0 82 01 00, n is 2,
  // length becomes 256 and at becomes 4, so the whole encoding must be 260 bytes.
  if (first > 0x80) {
    const size_t n = first & 0x7F;
    // At most four octets keep the length within 32 bits, and the second test keeps the loop below
    // inside the buffer.
    if (n > 4 || at + n > der.size()) WrongFormat();
    length = 0;
    for (size_t i = 0; i < n; ++i) length = (length << 8) | der[at + i];
    at += n;
  }
  // An exact match refuses both a cut-off element and bytes trailing after it.
  if (at + length != der.size()) WrongFormat();
  return TBytes(der.begin() + static_cast<std::ptrdiff_t>(at), der.end());
}

// Equal length and bytes, in time that depends on the length only.
bool SameBytes(const TBytes& a, const TBytes& b) {
  // Two empty arrays count as equal, which PairKeysWithCertificates relies on for bags without a
  // LocalKeyId.
  if (a.size() != b.size()) return false;
  uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

int32_t Length32(const TBytes& data) {
  if (data.size() > static_cast<size_t>(INT32_MAX)) WrongFormat();
  return static_cast<int32_t>(data.size());
}

// An iteration count of the data, within the bounds of the key derivation.
int32_t Iterations(TScLexemInfo* node) {
  // An absent count stands for one iteration.
  if (!Present(node)) return 1;
  const TBytes value = node->GetAsBigInteger();
  int64_t count = 0;
  for (uint8_t b : value) {
    // The bytes are read highest first, so 08 00 gives 8 * 256 + 0 = 2048. Testing the limit after
    // each byte stops a long number before it can overflow count.
    count = count * 256 + b;
    if (count > TScKeyDerivationProcessor::MaxPBEIterations) WrongFormat();
  }
  if (count < 1) WrongFormat();
  return static_cast<int32_t>(count);
}

// Checks the MAC with the password. An empty password has two forms (no bytes, or the
// terminator alone, as openssl writes it); the answer is the form that matched.
bool CheckMac(TScASN1Compiler& pfx, const TBytes& authSafes, const AnsiString& password) {
  TScLexemInfo* mac = pfx.LexemByName("MacData");
  const TScHashAlgorithm hash = CipherFactory::OidToHashAlgorithm(mac->FindLexem("Algorithm")->GetAsOID());
  const TBytes salt = mac->FindLexem("MacSalt")->GetAsBytes();
  const TBytes digest = mac->FindLexem("Digest")->GetAsBytes();
  const int32_t iterations = Iterations(mac->FindLexem("Iters"));
  // Only an empty password gets the second pass; for any other the break below ends the loop after
  // the first.
  for (const bool emptyTerminated : {true, false}) {
    TBytes key = TScKeyDerivationProcessor::DeriveKeyPKCS12(hash, password, salt, kpMacKey, iterations,
                                                            CipherFactory::GetHashSize(hash), emptyTerminated);
    THMAC hmac(CipherFactory::GetHashClass(hash), key);
    SecureZero(key.data(), key.size());
    if (SameBytes(hmac.ComputeHash(authSafes), digest)) return emptyTerminated;
    if (!password.empty()) break;
  }
  // A wrong password and altered data both end here, as the digest cannot tell them apart.
  RaiseScError(sePKCS12DataBroken);
}

// The SafeContents inside an encryptedData ContentInfo, decrypted with the password; an
// empty password in the form given first, then in the other.
TBytes DecryptSafeContents(const TBytes& encryptedData, const AnsiString& password, bool emptyTerminated) {
  TScASN1Compiler c;
  if (!c.ParseData(asn1_ENCRYPTED_DATA_DESC, encryptedData)) WrongFormat();
  TScASN1AlgorithmIdentifier algorithm;
  TScASNUtils::ParseAlgorithmIdentifier(algorithm, c.LexemByName("ContentEncryptionAlgorithm"));
  const AnsiString oid = algorithm.Algorithm().GetValue();
  TScLexemInfo* content = c.LexemByName("EncryptedContent");
  const TBytes encrypted = Present(content) ? content->GetAsBytes() : TBytes();
  // The second form is tried only for an empty password under a PKCS #12 scheme. Data decrypted
  // with the wrong form can end in valid padding by chance, so then the result must also parse as
  // SafeContents.
  const bool twoForms = password.empty() && TScKeyDerivationProcessor::IsPKCS12Scheme(oid);
  for (const bool terminated : {emptyTerminated, !emptyTerminated}) {
    // The cipher is made anew in each pass, because the form of the password changes what is
    // derived from it.
    std::unique_ptr<TSymmetricAlgorithm> cipher =
        TScKeyDerivationProcessor::CreateCipherByOid(oid, algorithm.Parameters(), password, terminated);
    if (!cipher) WrongFormat();
    const int32_t block = cipher->BlockSize();
    // An empty ciphertext, or one that is not a whole number of blocks, is refused before
    // decryption.
    if (encrypted.empty() || (block > 1 && encrypted.size() % static_cast<size_t>(block) != 0)) WrongFormat();
    // Decryption works in place on a copy, so the second pass still finds the ciphertext
    // unchanged.
    TBytes data = encrypted;
    cipher->Decrypt(data, 0, Length32(data), data, 0);
    // With two forms to try, the wrong one is told by the contents as well as the padding.
    if ((block <= 1 || keyformats::RemoveBlockPadding(data, block)) &&
        (!twoForms || TScASN1Compiler().ParseData(asn1_SAFE_CONTENTS_DESC_EX, data)))
      return data;
    // The output of a failed pass is wiped before the other form is tried or the error is raised.
    SecureZero(data.data(), data.size());
    if (!twoForms) break;
  }
  WrongFormat();
}

// The "Value" of a cert, CRL or secret bag and its type.
void ReadBagValue(const TBytes& value, AnsiString& typeId, TScLexemInfo*& node, TScASN1Compiler& c) {
  // The node handed back belongs to the tree parsed into c, so the caller supplies c and must keep
  // it alive while it uses the node.
  if (!c.ParseData(asn1_SAFE_BAG_VALUE_DESC, value)) WrongFormat();
  typeId = c.LexemByName("TypeID")->GetAsOID();
  node = c.LexemByName("Value");
  if (!Present(node)) WrongFormat();
}

}  // namespace

TScPKCS12Bag::~TScPKCS12Bag() {
  // A secret bag holds its value in plain form, so the bytes are wiped before the memory is
  // released.
  if (!SecretValue.empty()) SecureZero(SecretValue.data(), SecretValue.size());
}

TScPKCS12Processor::~TScPKCS12Processor() { FreeBags(); }

void TScPKCS12Processor::FreeBags() {
  // The bags own their items, so clearing the lists also destroys the keys, certificates and CRLs
  // that the bags still hold.
  key_bags_.clear();
  certificate_bags_.clear();
  crl_bags_.clear();
  secret_bags_.clear();
}

void TScPKCS12Processor::ImportFromFile(const AnsiString& fileName, const AnsiString& password) {
  // Other writers are shut out while the file is open, so its contents cannot change halfway
  // through the parse.
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  ImportFrom(&stream, password);
}

void TScPKCS12Processor::ImportFrom(TStream* stream, const AnsiString& password) {
  if (stream == nullptr) RaiseScError(seInvalidInputArgs);
  // Earlier results go first, even if this import then fails. An import that throws partway leaves
  // the bags read so far in the lists, not yet paired.
  FreeBags();
  // A stream standing at its end, for instance just after being written, is read from the start;
  // otherwise reading begins at the current position.
  if (stream->GetPosition() == stream->GetSize()) stream->SetPosition(0);

  TScASN1Compiler pfx;
  if (!pfx.ParseStream(asn1_PFX_DESC, stream)) WrongFormat();
  if (pfx.LexemByName("Version")->GetAsInteger() != 3) WrongFormat();

  TScLexemInfo* authSafe = pfx.LexemByName("AuthSafe");
  const AnsiString authSafeType = authSafe->FindLexem("ContentType")->GetAsOID();
  TBytes safes;
  if (authSafeType == OID_CMS_DATA) {
    safes = ExplicitContent(authSafe->FindLexem("Content"));
  } else if (authSafeType == OID_CMS_SIGNED_DATA) {
    // Signed input needs CertificateSign to be set before the import. The signature is verified
    // before the content is taken out.
    if (CertificateSign == nullptr) RaiseScError(seCertificateSignNotSet);
    TScCMSSignedData signedData;
    signedData.Decode(authSafe->GetEncodedData());
    signedData.Verify(CertificateSign);
    safes = signedData.EncapContentInfo().GetContent();
  } else {
    WrongFormat();
  }

  TScASN1Compiler authSafes;
  if (!authSafes.ParseData(asn1_AUTH_SAFE_DESC_EX, safes)) WrongFormat();
  TScLexemInfo* list = authSafes.LexemByName("AuthSafes");
  // For an empty password, the form the MAC was made with; without a MAC, openssl's first.
  bool emptyTerminated = true;
  // The MAC is checked before any part is decrypted, and it covers the encoding of the AuthSafes
  // list. MacData is optional; when present, the form of an empty password that matched is the one
  // DecryptSafeContents tries first.
  if (Present(pfx.LexemByName("MacData"))) emptyTerminated = CheckMac(pfx, list->GetEncodedData(), password);

  // Each part names its own protection, so one input can mix plain, password-encrypted and
  // enveloped parts.
  for (int i = 0; i < list->GetCount(); ++i) {
    TScLexemInfo* info = list->GetItem(i);
    const AnsiString type = info->FindLexem("ContentType")->GetAsOID();
    TBytes bags;
    if (type == OID_CMS_DATA) {
      bags = ExplicitContent(info->FindLexem("Content"));
    } else if (type == OID_ENCRYPTED_DATA) {
      bags = DecryptSafeContents(ExplicitContent(info->FindLexem("Content")), password, emptyTerminated);
    } else if (type == OID_CMS_ENVELOPED_DATA) {
      if (CertificateEnc == nullptr) RaiseScError(seCertificateEncNotSet);
      TScCMSEnvelopedData envelopedData;
      envelopedData.Decode(info->GetEncodedData());
      bags = envelopedData.Decrypt(CertificateEnc);
    } else {
      WrongFormat();
    }
    // The decrypted contents may include unencrypted keys, so they are wiped both when reading
    // succeeds and when it throws.
    try {
      ReadSafeContents(bags, password, 0);
    } catch (...) {
      SecureZero(bags.data(), bags.size());
      throw;
    }
    SecureZero(bags.data(), bags.size());
  }
  // Pairing waits until all the parts are read, since a key and its certificate may lie in
  // different parts and in either order.
  PairKeysWithCertificates();
}

void TScPKCS12Processor::ReadSafeContents(const TBytes& data, const AnsiString& password, int depth) {
  // The depth starts at 0 and grows by one for each SafeContents bag inside another, so the input
  // cannot drive the recursion without limit.
  if (depth > MaxNestingDepth) WrongFormat();
  TScASN1Compiler c;
  if (!c.ParseData(asn1_SAFE_CONTENTS_DESC_EX, data)) WrongFormat();
  TScLexemInfo* list = c.LexemByName("SafeBags");
  for (int i = 0; i < list->GetCount(); ++i) {
    TScLexemInfo* safeBag = list->GetItem(i);
    const AnsiString bagId = safeBag->FindLexem("BagID")->GetAsOID();
    TBytes value = ExplicitContent(safeBag->FindLexem("BagValue"));
    if (bagId == OID_SAFE_CONTENTS_BAG) {
      // Nested bags land in the same four lists as the outer ones, so the nesting is not kept.
      ReadSafeContents(value, password, depth + 1);
      continue;
    }
    auto bag = std::make_unique<TScPKCS12Bag>();
    TScLexemInfo* attributes = safeBag->FindLexem("BagAttributes");
    if (Present(attributes)) {
      for (int a = 0; a < attributes->GetCount(); ++a) {
        TScLexemInfo* attribute = attributes->GetItem(a);
        TScLexemInfo* values = attribute->FindLexem("AttrValues");
        // An attribute with an empty value set is passed over, since the code below takes the
        // first value. Further values are ignored.
        if (values->GetCount() == 0) continue;
        const AnsiString id = attribute->FindLexem("AttrId")->GetAsOID();
        TScLexemInfo* first = values->GetItem(0)->FindLexem("AttrValue");
        if (id == OID_FRIENDLY_NAME)
          bag->FriendlyName = first->GetAsString();
        else if (id == OID_LOCAL_KEY_ID)
          bag->LocalKeyId = first->GetAsBytes();
      }
    }

    if (bagId == OID_KEY_BAG || bagId == OID_SHROUDED_KEY_BAG) {
      auto key = std::make_unique<TScKey>();
      if (bagId == OID_KEY_BAG)
        key->ImportFromPKCS8(value);
      else
        key->ImportFromEncryptedPKCS8(value, password);
      SecureZero(value.data(), value.size());
      // A key that was parsed but is not usable stops the whole import instead of being listed.
      if (!key->Ready()) RaiseScError(seBrokenKey);
      bag->Item = std::move(key);
      // A bag joins its list only once its item is complete, so a throw above leaves no
      // half-filled bag behind.
      key_bags_.push_back(std::move(bag));
    } else if (bagId == OID_CERT_BAG) {
      TScASN1Compiler v;
      AnsiString type;
      TScLexemInfo* node = nullptr;
      ReadBagValue(value, type, node, v);
      TBytes der;
      if (type == OID_X509_CERTIFICATE)
        der = node->GetAsBytes();
      else if (type == OID_SDSI_CERTIFICATE)
        der = TBase64::Decode(node->GetAsBytes());
      else
        WrongFormat();
      auto certificate = std::make_unique<TScCertificate>();
      // The certificate is built from the DER alone, so it gets a null handle and an empty free
      // event.
      certificate->SetRawData(nullptr, TScFreeHandleEvent(), der);
      bag->Item = std::move(certificate);
      certificate_bags_.push_back(std::move(bag));
    } else if (bagId == OID_CRL_BAG) {
      TScASN1Compiler v;
      AnsiString type;
      TScLexemInfo* node = nullptr;
      ReadBagValue(value, type, node, v);
      // Only X.509 CRLs are accepted; another type refuses the whole input rather than skipping
      // the bag.
      if (type != OID_X509_CRL) WrongFormat();
      auto crl = std::make_unique<TScCRL>();
      crl->SetRawData(node->GetAsBytes());
      bag->Item = std::move(crl);
      crl_bags_.push_back(std::move(bag));
    } else if (bagId == OID_SECRET_BAG) {
      TScASN1Compiler v;
      TScLexemInfo* node = nullptr;
      ReadBagValue(value, bag->SecretTypeId, node, v);
      bag->SecretValue = node->GetAsBytes();
      // The encoded copy is wiped here; the one kept in the bag is wiped by the bag's destructor.
      SecureZero(value.data(), value.size());
      secret_bags_.push_back(std::move(bag));
    }
    // Any other bag is skipped.
  }
}

void TScPKCS12Processor::PairKeysWithCertificates() {
  for (const auto& certificateBag : certificate_bags_) {
    // The cast holds because only certificate bags, whose item is set before they are added, enter
    // this list.
    auto* certificate = static_cast<TScCertificate*>(certificateBag->Item.get());
    for (const auto& keyBag : key_bags_) {
      // Equal ids only select candidates. If neither bag has an id they also match, and the
      // comparison of the public keys below decides.
      if (keyBag->Item == nullptr || !SameBytes(keyBag->LocalKeyId, certificateBag->LocalKeyId)) continue;
      // Only the private key of the certificate's own public key is taken.
      if (!certificate->GetKey()->Equals(keyBag->Item.get())) continue;
      // The key bag keeps its own item, so one key can serve several certificates. The first
      // matching key wins, and a certificate without a match stays as it was read.
      certificate->GetKey()->Assign(keyBag->Item.get());
      break;
    }
  }
}

}  // namespace kestro
