// CipherFactory: the tables of hashes, ciphers, signature algorithms and SSH names.
#include <array>

#include "core/CRFunctions.h"
#include "crypto/CRCipher.h"
#include "crypto/CRHash.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

namespace {

using HA = TScHashAlgorithm;

// The class is reached through a function pointer, so filling the table needs only function
// addresses and StaticClass runs when a row is used, not while static objects are being set up.
struct THashRow {
  THashAlgorithmClass (*hashClass)();
  const char* oid;
  const char* text;
};

// Gives each hash class the same plain function signature, so that its address fits
// THashRow::hashClass whatever T is.
template <class T>
THashAlgorithmClass HashClassOf() {
  return T::StaticClass();
}

// In the order of TScHashAlgorithm.
const std::array<THashRow, ScHashAlgorithmCount> kHashes{{
    {nullptr, "", "NONE"},
    {&HashClassOf<THash_SHA1>, "1.3.14.3.2.26", "SHA1"},
    {&HashClassOf<THash_SHA2_256>, "2.16.840.1.101.3.4.2.1", "SHA256"},
    {&HashClassOf<THash_SHA2_512>, "2.16.840.1.101.3.4.2.3", "SHA512"},
    {&HashClassOf<THash_SHA2_224>, "2.16.840.1.101.3.4.2.4", "SHA224"},
    {&HashClassOf<THash_SHA2_384>, "2.16.840.1.101.3.4.2.2", "SHA384"},
    {&HashClassOf<THash_MD5>, "1.2.840.113549.2.5", "MD5"},
    {&HashClassOf<THash_MD4>, "1.2.840.113549.2.4", "MD4"},
    {&HashClassOf<THash_MD2>, "1.2.840.113549.2.2", "MD2"},
}};

// Makes no range check. The callers compare the result with kHashes.size(), and as the type is
// unsigned that one comparison covers every value outside the table.
size_t HashIndex(TScHashAlgorithm algorithm) { return static_cast<size_t>(algorithm); }

// Several rows share a class and differ only in mode and key size, so the class alone does not
// identify an algorithm. keySize is in bytes: aes256-cbc has 32, aes128-cbc has 16.
struct TCipherRow {
  TSymmetricAlgorithmClass (*cipherClass)();
  TCipherMode mode;
  int32_t keySize;
  const char* oid;  // CBC content-encryption identifier, or ""
  const char* sshName;
};

template <class T>
TSymmetricAlgorithmClass CipherClassOf() {
  return T::StaticClass();
}

// In the order of TScSymmetricAlgorithm.
const std::array<TCipherRow, ScSymmetricAlgorithmCount> kCiphers{{
    {&CipherClassOf<TCipher_Rijndael>, cmCTR, 32, "", "aes256-ctr"},
    {&CipherClassOf<TCipher_Rijndael>, cmCTR, 24, "", "aes192-ctr"},
    {&CipherClassOf<TCipher_Rijndael>, cmCTR, 16, "", "aes128-ctr"},
    {&CipherClassOf<TCipher_Rijndael>, cmGCM, 32, "", "aes256-gcm@openssh.com"},
    {&CipherClassOf<TCipher_Rijndael>, cmGCM, 16, "", "aes128-gcm@openssh.com"},
    {&CipherClassOf<TCipher_Rijndael>, cmCBC, 32, "2.16.840.1.101.3.4.1.42", "aes256-cbc"},
    {&CipherClassOf<TCipher_Rijndael>, cmCBC, 24, "2.16.840.1.101.3.4.1.22", "aes192-cbc"},
    {&CipherClassOf<TCipher_Rijndael>, cmCBC, 16, "2.16.840.1.101.3.4.1.2", "aes128-cbc"},
    {&CipherClassOf<TCipher_Chacha20Poly1305>, cmGCM, 32, "", "chacha20-poly1305@openssh.com"},
    {&CipherClassOf<TCipher_Blowfish>, cmCTR, 32, "", "blowfish-ctr"},
    {&CipherClassOf<TCipher_Blowfish>, cmCBC, 16, "", "blowfish-cbc"},
    {&CipherClassOf<TCipher_Cast128>, cmCBC, 16, "", "cast128-cbc"},
    {&CipherClassOf<TCipher_3DES>, cmCTR, 24, "", "3des-ctr"},
    {&CipherClassOf<TCipher_3DES>, cmCBC, 24, "1.2.840.113549.3.7", "3des-cbc"},
}};

// The checked way into kCiphers: the range test comes before the index. The row is part of a
// static table, so the reference stays valid after the call. As elsewhere here, the code after
// RaiseScError relies on it not returning.
const TCipherRow& CipherRow(TScSymmetricAlgorithm algorithm) {
  if (static_cast<size_t>(algorithm) >= kCiphers.size()) RaiseScError(seInvalidCipherAlgorithm);
  return kCiphers[algorithm];
}

// The row's position is the TScSignatureAlgorithm value, so a row added or moved here needs the
// same change in the enumeration.
struct TSignatureRow {
  const char* oid;
  TScHashAlgorithm hash;  // haNone for the EC and EdDSA algorithms
};

// In the order of TScSignatureAlgorithm.
const std::array<TSignatureRow, ScSignatureAlgorithmCount> kSignatures{{
    {"1.2.840.113549.1.1.5", HA::haSHA1},
    {"1.2.840.113549.1.1.11", HA::haSHA2_256},
    {"1.2.840.113549.1.1.14", HA::haSHA2_224},
    {"1.2.840.113549.1.1.12", HA::haSHA2_384},
    {"1.2.840.113549.1.1.13", HA::haSHA2_512},
    {"1.2.840.113549.1.1.4", HA::haMD5},
    {"1.2.840.113549.1.1.3", HA::haMD4},
    {"1.2.840.113549.1.1.2", HA::haMD2},
    {"1.2.840.113549.1.1.10", HA::haSHA1},
    {"1.2.840.10040.4.3", HA::haSHA1},
    {"2.16.840.1.101.3.4.3.1", HA::haSHA2_224},
    {"2.16.840.1.101.3.4.3.2", HA::haSHA2_256},
    {"1.2.840.10045.4.1", HA::haNone},
    {"1.2.840.10045.4.3.1", HA::haNone},
    {"1.2.840.10045.4.3.2", HA::haNone},
    {"1.2.840.10045.4.3.3", HA::haNone},
    {"1.2.840.10045.4.3.4", HA::haNone},
    {"1.3.101.112", HA::haNone},
    // The hash is the digest algorithm's.
    {"1.2.840.113549.1.1.1", HA::haNone},
}};

// In the order of TScHMACAlgorithm.
constexpr std::array<const char*, ScHMACAlgorithmCount> kHMACNames{
    "hmac-sha2-256", "hmac-sha2-512", "hmac-sha2-224", "hmac-sha2-384",
    "hmac-sha2-256-etm@openssh.com", "hmac-sha2-512-etm@openssh.com", "hmac-sha2-224-etm@openssh.com",
    "hmac-sha2-384-etm@openssh.com", "hmac-sha1", "hmac-sha1-etm@openssh.com", "hmac-md5"};

// In the order of TScKeyExchangeAlgorithm.
constexpr std::array<const char*, ScKeyExchangeAlgorithmCount> kKeyExchangeNames{
    "curve25519-sha256", "ecdh-sha2-nistp521", "ecdh-sha2-nistp384", "ecdh-sha2-nistp256",
    "diffie-hellman-group-exchange-sha256", "diffie-hellman-group16-sha512",
    "diffie-hellman-group18-sha512", "diffie-hellman-group14-sha256", "diffie-hellman-group14-sha1",
    "diffie-hellman-group1-sha1", "diffie-hellman-group-exchange-sha1"};
// The name the curve25519 exchange had before it was standardised.
constexpr char kCurve25519LibsshName[] = "curve25519-sha256@libssh.org";

// In the order of TScAsymmetricAlgorithm.
constexpr std::array<const char*, ScAsymmetricAlgorithmCount> kPublicKeyTexts{"DSA", "RSA", "EC"};
// The EC entry names a single curve. Names of other curves and ssh-ed25519 are accepted on the way
// in by SSHNameToPublicKeyAlgorithm, not through this table.
constexpr std::array<const char*, ScAsymmetricAlgorithmCount> kPublicKeySSHNames{"ssh-dss", "ssh-rsa",
                                                                                  "ecdsa-sha2-nistp256"};

// Compares whole names, case included, and answers the index, which is also the enumeration value.
// A miss gives -1 instead of raising, so each caller can raise its own error or try other names
// first.
template <size_t N>
int FindName(const std::array<const char*, N>& names, std::string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<int>(i);
  return -1;
}

}  // namespace

// --- Hashes -----------------------------------------------------------------------------

THashAlgorithmClass CipherFactory::GetHashClass(TScHashAlgorithm algorithm) {
  size_t i = HashIndex(algorithm);
  // The entry for "NONE" is within the range but has no class function, so without the second test
  // the next line would call through a null pointer.
  if (i >= kHashes.size() || kHashes[i].hashClass == nullptr) RaiseScError(seInvalidHashAlgorithm);
  return kHashes[i].hashClass();
}

// Each call creates a new object that the caller owns. GetHashClass raises for an algorithm
// without a class, so Create is not reached with one.
std::unique_ptr<THashAlgorithm> CipherFactory::CreateHash(TScHashAlgorithm algorithm) {
  return std::unique_ptr<THashAlgorithm>(GetHashClass(algorithm)->Create());
}

int32_t CipherFactory::GetHashSize(TScHashAlgorithm algorithm) {
  // Must come before GetHashClass, which refuses haNone: "no hash" has a size of 0 here and is not
  // an error. Values outside the table still raise.
  if (algorithm == HA::haNone) return 0;
  return GetHashClass(algorithm)->HashSize();
}

TScHashAlgorithm CipherFactory::OidToHashAlgorithm(std::string_view oid) {
  // The index of the matching row is the answer, which holds only while kHashes keeps the order of
  // the enumeration. "1.3.14.3.2.26" stops at row 1, SHA1.
  for (size_t i = 0; i < kHashes.size(); ++i)
    if (oid == kHashes[i].oid) return static_cast<TScHashAlgorithm>(i);
  RaiseScError(seUnknownHashAlgorithm);
}

AnsiString CipherFactory::HashAlgorithmToOid(TScHashAlgorithm algorithm) {
  size_t i = HashIndex(algorithm);
  // Row 0 stands for no hash and has no identifier to give, so it is refused together with values
  // outside the table.
  if (i == 0 || i >= kHashes.size()) RaiseScError(seUnknownHashAlgorithm);
  return kHashes[i].oid;
}

// Unlike HashAlgorithmToOid this accepts row 0 and answers "NONE"; only a value outside the table
// raises.
AnsiString CipherFactory::HashAlgorithmToText(TScHashAlgorithm algorithm) {
  size_t i = HashIndex(algorithm);
  if (i >= kHashes.size()) RaiseScError(seInvalidHashAlgorithm);
  return kHashes[i].text;
}

// --- Ciphers ----------------------------------------------------------------------------

TSymmetricAlgorithmClass CipherFactory::GetCipherClass(TScSymmetricAlgorithm algorithm) {
  return CipherRow(algorithm).cipherClass();
}

TCipherMode CipherFactory::GetCipherMode(TScSymmetricAlgorithm algorithm) { return CipherRow(algorithm).mode; }

std::unique_ptr<TSymmetricAlgorithm> CipherFactory::CreateCipher(TScSymmetricAlgorithm algorithm, const TBytes& key,
                                                                 const TBytes& iv) {
  // The row's keySize is not applied here. aes128-cbc and aes256-cbc give the same class and mode,
  // so only the key passed in tells them apart; GetKeySize gives the length that belongs to the
  // algorithm.
  const TCipherRow& row = CipherRow(algorithm);
  // Owned from the start, so the cipher is freed if one of the setters below raises.
  std::unique_ptr<TSymmetricAlgorithm> cipher(row.cipherClass()->Create());
  cipher->SetMode(row.mode);
  cipher->SetKey(key);
  cipher->SetIV(iv);
  return cipher;
}

// Covers algorithms that kCiphers lacks, such as DES, RC2 and RC4, and leaves the mode to the
// caller. The result has no key or IV yet; the caller sets them.
std::unique_ptr<TSymmetricAlgorithm> CipherFactory::CreateCipherEx(TScSymmetricAlgorithmEx algorithm,
                                                                   TCipherMode mode) {
  TSymmetricAlgorithmClass cls = nullptr;
  switch (algorithm) {
    case sa_DES: cls = TCipher_1DES::StaticClass(); break;
    case sa_TripleDES: cls = TCipher_3DES::StaticClass(); break;
    case sa_Blowfish: cls = TCipher_Blowfish::StaticClass(); break;
    // The three AES sizes share one class, and the size asked for is not passed on: the caller has
    // to set a key of the matching length.
    case sa_AES128:
    case sa_AES192:
    case sa_AES256: cls = TCipher_Rijndael::StaticClass(); break;
    case sa_Cast128: cls = TCipher_Cast128::StaticClass(); break;
    case sa_RC2: cls = TCipher_RC2::StaticClass(); break;
    case sa_RC4: cls = TCipher_RC4::StaticClass(); break;
    // Raising here keeps a null class from reaching Create below.
    default: RaiseScError(seInvalidCipherAlgorithm);
  }
  std::unique_ptr<TSymmetricAlgorithm> cipher(cls->Create());
  // RC4 is a stream cipher without block modes, so the mode argument is ignored for it.
  if (algorithm != sa_RC4) cipher->SetMode(mode);
  return cipher;
}

int32_t CipherFactory::GetKeySize(TScSymmetricAlgorithm algorithm) { return CipherRow(algorithm).keySize; }

// Read from the class description, not from the table, and no cipher object is created for it.
int32_t CipherFactory::GetBlockSize(TScSymmetricAlgorithm algorithm) {
  return CipherRow(algorithm).cipherClass()->GetInfo().BlockSize;
}

AnsiString CipherFactory::CipherToOid(TScSymmetricAlgorithm algorithm) {
  // The range test has to stand first, as the second test indexes the table. CipherRow is not used
  // because it raises a different error: here a value outside the table and a cipher without an
  // identifier, such as aes256-ctr, both give seCipherNotSupported.
  if (static_cast<size_t>(algorithm) >= kCiphers.size() || *kCiphers[algorithm].oid == '\0')
    RaiseScError(seCipherNotSupported);
  return kCiphers[algorithm].oid;
}

TScSymmetricAlgorithm CipherFactory::OidToCipher(std::string_view oid) {
  // Rows without an identifier are skipped; otherwise an empty oid would match the first of them
  // and come back as aes256-ctr. "1.2.840.113549.3.7" matches the last row, 3des-cbc.
  for (size_t i = 0; i < kCiphers.size(); ++i)
    if (*kCiphers[i].oid != '\0' && oid == kCiphers[i].oid) return static_cast<TScSymmetricAlgorithm>(i);
  RaiseScError(seCipherNotSupported);
}

// --- Signature and public-key algorithms -------------------------------------------------

TScSignatureAlgorithm CipherFactory::OidToSignatureAlgorithm(std::string_view oid) {
  // "1.2.840.113549.1.1.11" stops at index 1, and SignatureAlgorithmToHashAlgorithm then gives
  // SHA-256 for that value.
  for (size_t i = 0; i < kSignatures.size(); ++i)
    if (oid == kSignatures[i].oid) return static_cast<TScSignatureAlgorithm>(i);
  RaiseScError(seUnknownSignatureAlgorithm);
}

AnsiString CipherFactory::SignatureAlgorithmToOid(TScSignatureAlgorithm algorithm) {
  if (static_cast<size_t>(algorithm) >= kSignatures.size()) RaiseScError(seUnknownSignatureAlgorithm);
  return kSignatures[algorithm].oid;
}

TScHashAlgorithm CipherFactory::SignatureAlgorithmToHashAlgorithm(TScSignatureAlgorithm algorithm) {
  // An unknown value does not raise, unlike in SignatureAlgorithmToOid. The caller gets haNone,
  // the same answer as for the rows that name no hash.
  if (static_cast<size_t>(algorithm) >= kSignatures.size()) return HA::haNone;
  return kSignatures[algorithm].hash;
}

AnsiString CipherFactory::PublicKeyAlgorithmToText(TScAsymmetricAlgorithm algorithm) {
  if (static_cast<size_t>(algorithm) >= kPublicKeyTexts.size()) RaiseScError(seInvalidPublicKeyAlgorithm);
  return kPublicKeyTexts[algorithm];
}

// --- SSH names ----------------------------------------------------------------------------

AnsiString CipherFactory::CipherToSSHName(TScSymmetricAlgorithm algorithm) { return CipherRow(algorithm).sshName; }

// No row has an empty SSH name, so an empty name matches nothing and raises, and the guard that
// OidToCipher needs is not needed here.
TScSymmetricAlgorithm CipherFactory::SSHNameToCipher(std::string_view name) {
  for (size_t i = 0; i < kCiphers.size(); ++i)
    if (name == kCiphers[i].sshName) return static_cast<TScSymmetricAlgorithm>(i);
  RaiseScError(seInvalidCipherAlgorithm);
}

AnsiString CipherFactory::HMACToSSHName(TScHMACAlgorithm algorithm) {
  if (static_cast<size_t>(algorithm) >= kHMACNames.size()) RaiseScError(seInvalidHashAlgorithm);
  return kHMACNames[algorithm];
}

TScHMACAlgorithm CipherFactory::SSHNameToHMAC(std::string_view name) {
  int i = FindName(kHMACNames, name);
  // The test must precede the cast, or -1 would become a meaningless enumeration value.
  // "hmac-sha1" gives index 8.
  if (i < 0) RaiseScError(seInvalidHashAlgorithm);
  return static_cast<TScHMACAlgorithm>(i);
}

AnsiString CipherFactory::KeyExchangeToSSHName(TScKeyExchangeAlgorithm algorithm) {
  if (static_cast<size_t>(algorithm) >= kKeyExchangeNames.size()) RaiseScError(seInvalidKeyExchangeAlgorithm);
  return kKeyExchangeNames[algorithm];
}

TScKeyExchangeAlgorithm CipherFactory::SSHNameToKeyExchange(std::string_view name) {
  // Two names lead to one value, so the older one is tested apart from the table.
  // KeyExchangeToSSHName gives back "curve25519-sha256" for both, so the spelling that was
  // received is lost.
  if (name == kCurve25519LibsshName) return keCurve25519Sha256;
  int i = FindName(kKeyExchangeNames, name);
  if (i < 0) RaiseScError(seInvalidKeyExchangeAlgorithm);
  return static_cast<TScKeyExchangeAlgorithm>(i);
}

AnsiString CipherFactory::PublicKeyAlgorithmToSSHName(TScAsymmetricAlgorithm algorithm) {
  if (static_cast<size_t>(algorithm) >= kPublicKeySSHNames.size()) RaiseScError(seInvalidPublicKeyAlgorithm);
  return kPublicKeySSHNames[algorithm];
}

TScAsymmetricAlgorithm CipherFactory::SSHNameToPublicKeyAlgorithm(std::string_view name) {
  // The table is tried first and settles ssh-dss, ssh-rsa and ecdsa-sha2-nistp256. The tests below
  // see only other names.
  int i = FindName(kPublicKeySSHNames, name);
  if (i >= 0) return static_cast<TScAsymmetricAlgorithm>(i);
  // The prefix has 11 characters, so something must follow it: "ecdsa-sha2-nistp384" has 19 and
  // passes, the bare prefix raises. The curve name itself is not checked here.
  if (name.starts_with("ecdsa-sha2-") && name.size() > 11) return aaEC;
  // Ed25519 counts as EC too, so a caller that must tell it from ECDSA has to keep the name.
  if (name == "ssh-ed25519") return aaEC;
  RaiseScError(seInvalidPublicKeyAlgorithm);
}

}  // namespace kestro
