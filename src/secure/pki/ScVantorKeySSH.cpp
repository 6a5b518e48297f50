// TScKey in the SSH shapes: the RFC 4253 public key blob, the SSH2 private key blob and
// file, OpenSSH private keys ("openssh-key-v1"), public key lines, RFC 4716 public keys
// and PuTTY files of versions 2 and 3.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/CRFunctions.h"

#include "core/CRBase64.h"
#include "crypto/CRBitUtils.h"
#include "crypto/CRHash.h"
#include "crypto/CRPoly1305.h"
#include "platform/Bytes.h"
#include "secure/foundation/ScECMath.h"
#include "secure/foundation/ScHMAC.h"
#include "secure/foundation/ScRandom.h"
#include "secure/pki/ScReaderWriter.h"
#include "secure/pki/ScVantorArgon2.h"
#include "secure/pki/ScVantorKeyDerivation.h"
#include "secure/pki/ScVantorKeyFormats.h"

namespace kestro {

using namespace keyformats;

namespace {

constexpr char kSshRsa[] = "ssh-rsa";
constexpr char kSshDss[] = "ssh-dss";
constexpr char kSshEd25519[] = "ssh-ed25519";
constexpr char kEcdsaPrefix[] = "ecdsa-sha2-";
constexpr uint32_t kSSH2PrivateMagic = 0x3F6FF9EB;
constexpr char kSSH2RsaType[] = "if-modn{sign{rsa-pkcs1-sha1},encrypt{rsa-pkcs1v2-oaep}}";
constexpr char kSSH2DsaType[] = "dl-modp{sign{dsa-nist-sha1},dh{plain}}";

// The bytes are taken over one for one, with no character set conversion, so names read from a
// blob can be compared directly with the constants above. Bytes is the inverse.
AnsiString Text(const TBytes& bytes) { return AnsiString(bytes.begin(), bytes.end()); }
TBytes Bytes(std::string_view text) { return TBytes(text.begin(), text.end()); }


// Only the part after the prefix is looked up: sizeof counts the terminator, so 12 - 1 = 11
// characters are cut and "ecdsa-sha2-nistp256" gives "nistp256". The prefix test runs first, which
// also keeps substr within the string. Any other name raises seBrokenKey, which makes this the
// last branch for unknown algorithms in the readers below.
TScECName CurveOfSSHName(std::string_view algorithm) {
  TScECName curve{};
  if (!algorithm.starts_with(kEcdsaPrefix) || !CurveBySSHName(algorithm.substr(sizeof kEcdsaPrefix - 1), curve))
    RaiseScError(seBrokenKey);
  return curve;
}

// Ed25519 and X25519 keys both report the curve x25519, so IsEd25519 has to tell them apart. A key
// that is not Ed25519 has no name here and raises, which also stops PublicBlob for it.
AnsiString SSHAlgorithmName(TScKey& key) {
  switch (key.Algorithm()) {
    case aaRSA: return kSshRsa;
    case aaDSA: return kSshDss;
    default: {
      const TScCustomECCryptography* curve = key.ECCryptography();
      if (curve->Name() == x25519) {
        if (!key.IsEd25519()) RaiseScError(seInvalidPublicKeyAlgorithm);
        return kSshEd25519;
      }
      return kEcdsaPrefix + AnsiString(GetECCurveInfo(curve->Name()).SSHName);
    }
  }
}

// The public fields after the algorithm name of a public key blob.
void ReadPublicFields(TScKey& key, const AnsiString& algorithm, TSSH2DataReader& r) {
  // The order of the reads is the wire format: e comes before n here, while the OpenSSH private
  // section holds n first.
  if (algorithm == kSshRsa) {
    TScRSAParts parts;
    parts.E = r.ReadBigInteger();
    parts.N = r.ReadBigInteger();
    key.SetRSAParts(parts);
  } else if (algorithm == kSshDss) {
    TScDSAParts parts;
    parts.P = r.ReadBigInteger();
    parts.Q = r.ReadBigInteger();
    parts.G = r.ReadBigInteger();
    parts.Y = r.ReadBigInteger();
    key.SetDSAParts(parts);
  } else if (algorithm == kSshEd25519) {
    key.SetCurve25519Public(r.ReadString(), true);
  } else {
    const TScECName curve = CurveOfSSHName(algorithm);
    // The curve is named twice in an ECDSA blob, once inside the algorithm name and once as a
    // field of its own: "ecdsa-sha2-nistp256" must be followed by "nistp256". A blob whose two
    // names disagree is refused before the point is read.
    if (Text(r.ReadString()) != GetECCurveInfo(curve).SSHName) RaiseScError(seBrokenKey);
    key.SetECParts(curve, TBigInteger(), r.ReadString());
  }
}

// Has to mirror ReadPublicFields field for field. ImportOpenSSHPrivate also compares this output
// with the blob stored in the file, so a change of order or encoding would make it refuse good
// keys.
void WritePublicFields(TScKey& key, TSSH2DataStream& w) {
  switch (key.Algorithm()) {
    case aaRSA: {
      const TScRSAParts parts = key.GetRSAParts();
      w.WriteBigInteger(parts.E);
      w.WriteBigInteger(parts.N);
      return;
    }
    case aaDSA: {
      const TScDSAParts parts = key.GetDSAParts();
      for (const TBigInteger* v : {&parts.P, &parts.Q, &parts.G, &parts.Y}) w.WriteBigInteger(*v);
      return;
    }
    default: {
      const TScCustomECCryptography* curve = key.ECCryptography();
      if (curve->Name() == x25519) {
        // The curve name checked above is what makes this cast valid. The value is written as it
        // is, without the curve name and encoded point that the other curves get.
        w.WriteString(static_cast<const TScX25519Point&>(*key.PublicPoint()).Value);
      } else {
        w.WriteAString(GetECCurveInfo(curve->Name()).SSHName);
        w.WriteString(curve->EncodePoint(*key.PublicPoint()));
      }
    }
  }
}

TBytes PublicBlob(TScKey& key) {
  TSSH2DataStream w;
  w.WriteAString(SSHAlgorithmName(key));
  WritePublicFields(key, w);
  return w.GetData();
}

// The algorithm name at the front picks the fields that follow, and the blob must end with them:
// one byte left over raises seBrokenKey. The key is already set by then, so callers rely on
// GuardedImport, as ImportFromSSHPublicBlob does, to empty it again.
void ReadPublicBlob(TScKey& key, const TBytes& blob) {
  TSSH2DataReader r(blob);
  const AnsiString algorithm = Text(r.ReadString());
  ReadPublicFields(key, algorithm, r);
  if (r.Rest() != 0) RaiseScError(seBrokenKey);
}

// An RSA key from n, e, d, p, q; the CRT parts are derived.
void SetRSAPrivate(TScKey& key, TBigInteger n, TBigInteger e, TBigInteger d, TBigInteger p, TBigInteger q) {
  // Tested before the key is touched: a private key without d or without its two primes is not
  // accepted.
  if (d.IsZero() || p.IsZero() || q.IsZero()) RaiseScError(seBrokenKey);
  TScRSAParts parts;
  parts.N = std::move(n);
  parts.E = std::move(e);
  parts.D = std::move(d);
  parts.P = std::move(p);
  parts.Q = std::move(q);
  key.SetRSAParts(parts);
}

// The public value is computed again as G^X mod P and must equal Y, so a private number that
// belongs to another key is refused. The order of the tests matters: a P of fewer than 16 bits,
// zero included, is turned away before it can serve as the modulus.
void SetDSAPrivate(TScKey& key, TScDSAParts parts) {
  if (parts.X.IsZero() || parts.P.BitCount() < 16 || !(parts.G.ModPow(parts.X, parts.P) == parts.Y))
    RaiseScError(seBrokenKey);
  key.SetDSAParts(parts);
}

// The private scalar of an EC key must give its public point.
void SetECPrivateChecked(TScKey& key, TScECName curve, const TBigInteger& d, const TBytes& point) {
  if (d.IsZero()) RaiseScError(seBrokenKey);
  // The scalar goes in with an empty point, and the public point the key then holds is encoded and
  // compared with the stored one. The comparison is of bytes, so the stored point must use the
  // same encoding that EncodePoint writes. An empty stored point skips the check.
  key.SetECParts(curve, d, TBytes());
  if (!point.empty() && key.ECCryptography()->EncodePoint(*key.PublicPoint()) != point) RaiseScError(seBrokenKey);
}

// An Ed25519 key from its seed; the public key it gives must be the one stored.
void SetEd25519Checked(TScKey& key, TBytes seed, const TBytes& publicKey) {
  TWipeBytes wipe{seed};
  // The length is tested before the resize, which would otherwise cut a longer seed without
  // notice. A shorter one is filled with zero bytes at its end, so 31 bytes become 32 with a last
  // byte of 0. The OpenSSH reader passes exactly 32; the PuTTY reader passes the string as stored.
  if (seed.size() > 32) RaiseScError(seBrokenKey);
  seed.resize(32, 0);
  key.SetCurve25519Private(seed, true);
  if (!publicKey.empty() && static_cast<const TScX25519Point&>(*key.PublicPoint()).Value != publicKey)
    RaiseScError(seBrokenKey);
}

// Decrypts in place with a cipher of the SSH name; the length must be whole blocks.
void DecryptSSH(std::string_view cipherName, const TBytes& key, const TBytes& iv, TBytes& data) {
  const TScSymmetricAlgorithm algorithm = CipherFactory::SSHNameToCipher(cipherName);
  std::unique_ptr<TSymmetricAlgorithm> cipher = CipherFactory::CreateCipher(algorithm, key, iv);
  // This helper has no tag to check, so GCM is refused here; OpenSSH files under such a cipher go
  // through DecryptOpenSSHAuthenticated instead.
  if (cipher->GetMode() == TCipherMode::cmGCM) RaiseScError(seCipherNotSupported);
  const int32_t block = cipher->BlockSize();
  // With the 8-byte blocks of 3des-cbc, 56 bytes pass and 52 do not. Padding is not removed after
  // decryption: the readers find the end of the data from the lengths inside it.
  if (data.size() % static_cast<size_t>(block) != 0) RaiseScError(seBrokenKey);
  cipher->Decrypt(data, 0, Length32(data), data, 0);
}

// The SSH2 cipher key of a pass phrase: MD5(P) + MD5(P + MD5(P)), as many bytes as needed.
TBytes SSH2CipherKey(const AnsiString& password, int32_t length) {
  // For the 24 bytes of a 3DES key this takes all 16 bytes of the first digest and the first 8 of
  // the second. Reader and writer both call it, so they stay in step.
  return TScKeyDerivationProcessor::DeriveKeyPBKDF1(TScHashAlgorithm::haMD5, password, TBytes(), length, 1, true);
}

// --- The SSH2 private key blob -------------------------------------------------------------------

void ReadSSH2Private(TScKey& key, const TBytes& blob, const AnsiString& password) {
  TSSH2DataReader r(blob);
  if (r.ReadUInt32() != kSSH2PrivateMagic) RaiseScError(seBrokenKey);
  const uint32_t total = r.ReadUInt32();
  // The stored total counts the whole blob, its own four bytes and the magic before it included,
  // so a truncated or extended blob fails here.
  if (total != static_cast<uint32_t>(Length32(blob))) RaiseScError(seBrokenKey);
  const AnsiString type = Text(r.ReadString());
  const AnsiString cipher = Text(r.ReadString());
  TBytes data = r.ReadString();
  TWipeBytes wipeData{data};
  if (cipher == "3des-cbc") {
    TBytes cipherKey = SSH2CipherKey(password, 24);
    TWipeBytes wipeKey{cipherKey};
    // The initial vector is eight zero bytes, the same as in WriteSSH2Private; the blob has no
    // field for one.
    DecryptSSH(cipher, cipherKey, TBytes(8, 0), data);
  } else if (cipher != "none") {
    RaiseScError(seCipherNotSupported);
  }
  TSSH2DataReader inner(data);
  // The first word of the decrypted data is the length of the fields after it. Padding may follow,
  // so it can be smaller than what is left, but not larger. It is read as signed, so a value with
  // the top bit set is negative and refused. A wrong pass phrase often shows here, as the word is
  // then garbage.
  const int32_t length = inner.ReadInt32();
  if (length < 0 || length > inner.Rest()) RaiseScError(seBrokenKey);
  // Just the start of the type is compared, so the schemes named later in the braces may differ
  // from those in kSSH2RsaType.
  if (type.starts_with("if-modn{sign{rsa")) {
    // The declarators of one declaration are initialised from left to right, so the reads follow
    // the stored order e, d, n, u, p, q. SetRSAPrivate takes n first, hence the different order in
    // the call.
    TBigInteger e = inner.ReadBigIntegerBits(), d = inner.ReadBigIntegerBits(), n = inner.ReadBigIntegerBits();
    inner.ReadBigIntegerBits();  // u: p^-1 mod q, derived again
    TBigInteger p = inner.ReadBigIntegerBits(), q = inner.ReadBigIntegerBits();
    SetRSAPrivate(key, n, e, d, p, q);
  } else if (type.starts_with("dl-modp{sign{dsa")) {
    if (inner.ReadUInt32() != 0) RaiseScError(seBrokenKey);  // predefined groups are not used
    TScDSAParts parts;
    // G stands before Q here, unlike in the ssh-dss blob, where the order is P, Q, G, Y.
    parts.P = inner.ReadBigIntegerBits();
    parts.G = inner.ReadBigIntegerBits();
    parts.Q = inner.ReadBigIntegerBits();
    parts.Y = inner.ReadBigIntegerBits();
    parts.X = inner.ReadBigIntegerBits();
    SetDSAPrivate(key, parts);
  } else {
    RaiseScError(seInvalidPublicKeyAlgorithm);
  }
}

// Needs a private RSA or DSA key; an elliptic curve key raises seInvalidPublicKeyAlgorithm. The
// fields are written in the order ReadSSH2Private reads them, then wrapped with their length,
// encrypted if there is a password, and placed behind the outer header.
TBytes WriteSSH2Private(TScKey& key, const AnsiString& password) {
  if (!key.GetIsPrivate()) RaiseScError(seKeyNotPrivate);
  TSSH2DataStream body;
  AnsiString type;
  if (key.Algorithm() == aaRSA) {
    type = kSSH2RsaType;
    const TScRSAParts parts = key.GetRSAParts();
    body.WriteBigIntegerBits(parts.E);
    body.WriteBigIntegerBits(parts.D);
    body.WriteBigIntegerBits(parts.N);
    // This is u, the inverse of p modulo q: for p = 3 and q = 11 it is 4, since 3 * 4 = 12 = 1 mod
    // 11. The reader here skips it, but it must be present to keep p and q in their places.
    body.WriteBigIntegerBits(parts.P.ModInverse(parts.Q));
    body.WriteBigIntegerBits(parts.P);
    body.WriteBigIntegerBits(parts.Q);
  } else if (key.Algorithm() == aaDSA) {
    type = kSSH2DsaType;
    const TScDSAParts parts = key.GetDSAParts();
    // The zero word says that the group's numbers follow in full; ReadSSH2Private refuses any
    // other value.
    body.WriteInt32(0);
    for (const TBigInteger* v : {&parts.P, &parts.G, &parts.Q, &parts.Y, &parts.X}) body.WriteBigIntegerBits(*v);
  } else {
    RaiseScError(seInvalidPublicKeyAlgorithm);
  }
  TBytes inner = body.GetData();
  TWipeBytes wipeInner{inner};
  TSSH2DataStream data;
  // The length is that of the fields alone, taken before padding is added, so that the reader can
  // tell the fields from the zero bytes behind them.
  data.WriteInt32(Length32(inner));
  data.WriteBuf(inner);
  TBytes plain = data.GetData();
  TWipeBytes wipePlain{plain};
  const bool encrypt = !password.empty();
  if (encrypt) {
    // Rounds up to whole 8-byte blocks: 49 bytes become (49 + 7) / 8 * 8 = 56, and 48 stay 48.
    // Without a password nothing is padded.
    plain.resize((plain.size() + 7) / 8 * 8, 0);
    TBytes cipherKey = SSH2CipherKey(password, 24);
    TWipeBytes wipeKey{cipherKey};
    std::unique_ptr<TSymmetricAlgorithm> cipher = CipherFactory::CreateCipher(saTripleDES_cbc, cipherKey, TBytes(8, 0));
    cipher->Encrypt(plain, 0, Length32(plain), plain, 0);
  }
  TSSH2DataStream out;
  out.WriteInt32(static_cast<int32_t>(kSSH2PrivateMagic));
  out.WriteInt32(0);  // the total length, set below
  out.WriteAString(type);
  out.WriteAString(encrypt ? "3des-cbc" : "none");
  out.WriteString(plain);
  TBytes blob = out.GetData();
  // The total is known only once everything is written, so the placeholder is overwritten
  // afterwards. It lies at offset 4, right behind the four bytes of the magic.
  StoreBE32(blob.data() + 4, static_cast<uint32_t>(Length32(blob)));
  return blob;
}

// --- OpenSSH private keys ------------------------------------------------------------------------

constexpr char kOpenSSHMagic[] = "openssh-key-v1";  // followed by a zero byte
constexpr int32_t kOpenSSHTagSize = 16;
constexpr std::string_view kOpenSSHChaCha = "chacha20-poly1305@openssh.com";

// The key and IV bytes bcrypt_pbkdf gives for the cipher of the file: ChaCha20-Poly1305
// takes 64 key bytes and no IV, AES-GCM its key and a 12-byte IV, the others their key
// and a block.
int32_t OpenSSHKeyMaterialSize(std::string_view cipherName, TScSymmetricAlgorithm algorithm) {
  if (cipherName == kOpenSSHChaCha) return 64;
  const int32_t keyLength = CipherFactory::GetKeySize(algorithm);
  if (CipherFactory::GetCipherMode(algorithm) == cmGCM) return keyLength + 12;
  return keyLength + CipherFactory::GetBlockSize(algorithm);
}

// The private section under an authenticated cipher, decrypted in place after its tag
// is checked; the tag follows the section in the file. AES-GCM: the key, then the 12-byte
// IV, no additional data. ChaCha20-Poly1305 as the SSH packet layout runs it for sequence
// number 0: the first 32 key bytes, the Poly1305 key from block 0 of their key stream,
// the text from block 1; the second 32 bytes (the length cipher's) have no length to
// hide here. A tag that differs (a wrong pass phrase, a damaged file) raises seBrokenKey.
void DecryptOpenSSHAuthenticated(std::string_view cipherName, TScSymmetricAlgorithm algorithm, const TBytes& material,
                                 const TBytes& tag, TBytes& section) {
  if (cipherName == kOpenSSHChaCha) {
    if (section.size() % 8 != 0) RaiseScError(seBrokenKey);
    TBytes key(material.begin(), material.begin() + 32);
    TWipeBytes wipeKey{key};
    std::unique_ptr<TSymmetricAlgorithm> cipher = CipherFactory::CreateCipher(algorithm, key, TBytes(12));
    // In counter mode the cipher yields plain key stream, and the tag is computed and compared by
    // the code below.
    cipher->SetMode(cmCTR);
    const uint8_t nonce[12] = {};
    TBytes polyKey(32);
    TWipeBytes wipePolyKey{polyKey};
    cipher->SetIVRange(nonce, 0, 12);
    // Encrypting zero bytes leaves the key stream itself in the buffer, so polyKey becomes the
    // first 32 bytes of block 0.
    cipher->Encrypt(polyKey, 0, 32, polyKey, 0);
    uint8_t computed[kOpenSSHTagSize];
    // The tag covers the encrypted text, so it has to be checked before the section is decrypted
    // in place.
    Poly1305Tag(polyKey.data(), section.data(), section.size(), computed);
    if (CompareBufConstTime(computed, tag.data(), kOpenSSHTagSize) != 0) RaiseScError(seBrokenKey);
    // The step above used only half of the 64-byte block 0. The counter is therefore set back to
    // the start and moved on by one, so that the text begins exactly at block 1.
    cipher->SetIVRange(nonce, 0, 12);
    cipher->IncrementCounter();
    cipher->Decrypt(section, 0, Length32(section), section, 0);
    return;
  }
  if (section.size() % 16 != 0) RaiseScError(seBrokenKey);
  const int32_t keyLength = CipherFactory::GetKeySize(algorithm);
  TBytes key(material.begin(), material.begin() + keyLength);
  TWipeBytes wipeKey{key};
  // What follows the key in the derived bytes is the IV, 12 bytes by OpenSSHKeyMaterialSize.
  const TBytes iv(material.begin() + keyLength, material.end());
  std::unique_ptr<TSymmetricAlgorithm> cipher = CipherFactory::CreateCipher(algorithm, key, iv);
  cipher->SetTag(tag.data(), 0, kOpenSSHTagSize);
  try {
    cipher->Decrypt(section, 0, Length32(section), section, 0);
  } catch (const Exception&) {
    // Whatever the cipher raises is turned into seBrokenKey. GuardedImport passes some cipher
    // errors on unchanged, so without this a damaged file could be reported as an unsupported
    // cipher.
    RaiseScError(seBrokenKey);
  }
}

}  // namespace

namespace keyformats {

void ImportOpenSSHPrivate(TScKey& key, const TBytes& data, const AnsiString& password) {
  // The array has 14 characters and a terminator, so 15 bytes are compared and skipped.
  constexpr size_t kMagicSize = sizeof kOpenSSHMagic;  // with its zero byte
  if (data.size() < kMagicSize || std::memcmp(data.data(), kOpenSSHMagic, kMagicSize) != 0) RaiseScError(seBrokenKey);
  const TBytes rest(data.begin() + kMagicSize, data.end());
  TSSH2DataReader r(rest);
  const AnsiString cipherName = Text(r.ReadString());
  const AnsiString kdfName = Text(r.ReadString());
  const TBytes kdfOptions = r.ReadString();
  // The number of keys in the file; exactly one is accepted.
  if (r.ReadUInt32() != 1) RaiseScError(seBrokenKey);
  const TBytes publicBlob = r.ReadString();
  TBytes section = r.ReadString();
  TWipeBytes wipeSection{section};
  if (cipherName != "none") {
    // Cipher and key derivation go together: a cipher needs "bcrypt", and "none" as the cipher
    // allows only "none" as the derivation.
    if (kdfName != "bcrypt") RaiseScError(seBrokenKey);
    const TScSymmetricAlgorithm algorithm = CipherFactory::SSHNameToCipher(cipherName);
    const bool authenticated = CipherFactory::GetCipherMode(algorithm) == cmGCM;
    TSSH2DataReader options(kdfOptions);
    const TBytes salt = options.ReadString();
    const uint32_t rounds = options.ReadUInt32();
    // The count comes from the file and sets how long the derivation runs, so it is bounded before
    // use. This also keeps the cast to int32_t below in range.
    if (rounds < 1 || rounds > MaxBcryptRounds) RaiseScError(seBrokenKey);
    TBytes derived = TScKeyDerivationProcessor::DeriveKeyBcryptPbkdf(password, salt, static_cast<int32_t>(rounds),
                                                                     OpenSSHKeyMaterialSize(cipherName, algorithm));
    TWipeBytes wipeDerived{derived};
    if (authenticated) {
      // The tag lies behind the section's string and is not counted in its length, so it is read
      // from the outer reader once the section has been taken.
      if (r.Rest() < kOpenSSHTagSize) RaiseScError(seBrokenKey);
      const TBytes tag = r.ReadBytes(kOpenSSHTagSize);
      DecryptOpenSSHAuthenticated(cipherName, algorithm, derived, tag, section);
    } else {
      const int32_t keyLength = CipherFactory::GetKeySize(algorithm);
      const TBytes cipherKey(derived.begin(), derived.begin() + keyLength);
      // For a 32-byte key and 16-byte blocks, 48 bytes were derived: the first 32 are the key and
      // the last 16 the IV.
      const TBytes iv(derived.begin() + keyLength, derived.end());
      DecryptSSH(cipherName, cipherKey, iv, section);
    }
  } else if (kdfName != "none") {
    RaiseScError(seBrokenKey);
  }
  // Reads the key's own fields only; whatever follows them in the section, such as the comment and
  // the padding, is left unread.
  TSSH2DataReader s(section);
  // The two check words differ under a wrong pass phrase.
  if (s.ReadUInt32() != s.ReadUInt32()) RaiseScError(seBrokenKey);
  const AnsiString algorithm = Text(s.ReadString());
  if (algorithm == kSshRsa) {
    // Stored as n, e, d, iqmp, p, q; the left-to-right order of the declarators keeps the reads in
    // that order.
    TBigInteger n = s.ReadBigInteger(), e = s.ReadBigInteger(), d = s.ReadBigInteger();
    s.ReadBigInteger();  // iqmp, derived again
    TBigInteger p = s.ReadBigInteger(), q = s.ReadBigInteger();
    SetRSAPrivate(key, n, e, d, p, q);
  } else if (algorithm == kSshDss) {
    TScDSAParts parts;
    for (TBigInteger* v : {&parts.P, &parts.Q, &parts.G, &parts.Y, &parts.X}) *v = s.ReadBigInteger();
    SetDSAPrivate(key, parts);
  } else if (algorithm == kSshEd25519) {
    const TBytes publicKey = s.ReadString();
    TBytes secret = s.ReadString();
    TWipeBytes wipeSecret{secret};
    // The 64 bytes are the 32-byte seed followed by the public key. Only the seed is taken, and
    // the public key it gives is checked against the separate field read before it.
    if (secret.size() != 64) RaiseScError(seBrokenKey);
    SetEd25519Checked(key, TBytes(secret.begin(), secret.begin() + 32), publicKey);
  } else {
    const TScECName curve = CurveOfSSHName(algorithm);
    if (Text(s.ReadString()) != GetECCurveInfo(curve).SSHName) RaiseScError(seBrokenKey);
    // Read in a statement of its own, because the point precedes the scalar in the section and the
    // order in which call arguments are evaluated is not fixed.
    const TBytes point = s.ReadString();
    SetECPrivateChecked(key, curve, s.ReadBigInteger(), point);
  }
  // The public key stored beside the private one must be the same key.
  if (PublicBlob(key) != publicBlob) RaiseScError(seBrokenKey);
}

// Returns false while the text could still be something else: no blank on the first line, or an
// unknown first word. Once the algorithm is recognised, a bad blob raises instead.
bool ImportPublicKeyLine(TScKey& key, std::string_view text) {
  // "<algorithm> <Base64 blob> [comment]" on the first line.
  const size_t end = std::min(text.find('\n'), text.size());
  std::string_view line = text.substr(0, end);
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view algorithm = line.substr(0, space);
  if (algorithm != kSshRsa && algorithm != kSshDss && algorithm != kSshEd25519 && !algorithm.starts_with(kEcdsaPrefix))
    return false;
  std::string_view rest = line.substr(space + 1);
  // Cuts at the next blank, which drops the comment. When there is none, find gives npos and min
  // falls back to the full length.
  rest = rest.substr(0, std::min(rest.find(' '), rest.size()));
  const TBytes blob = TBase64::Decode(Bytes(rest));
  TSSH2DataReader r(blob);
  // The name in front of the blob is only a label, so it must agree with the one inside, which
  // decides how the blob is read. ReadPublicBlob then starts again from the first byte.
  if (Text(r.ReadString()) != algorithm) RaiseScError(seBrokenKey);
  ReadPublicBlob(key, blob);
  return true;
}

// The headers ("Tag: value", continued by a final backslash) and the Base64 body between
// the begin and end lines of RFC 4716 and the SSH2 private key file.
bool SplitSSH2Armour(std::string_view text, std::string_view beginLine, std::string_view endLine, AnsiString& comment,
                     TBytes& body) {
  // A missing begin line means another format and gives false; a begin line without its end line
  // is a damaged file and raises.
  const size_t begin = text.find(beginLine);
  if (begin == std::string_view::npos) return false;
  const size_t from = begin + beginLine.size();
  const size_t end = text.find(endLine, from);
  if (end == std::string_view::npos) RaiseScError(seBrokenKey);
  std::string_view inner = text.substr(from, end - from);
  AnsiString base64, header;
  bool continued = false;
  comment.clear();
  for (std::string_view line : TextLines(inner)) {
    // Blank lines are skipped first, so line.back() below has a character to look at.
    if (line.empty()) continue;
    // Headers stand only before the body: once Base64 has been collected, a colon no longer starts
    // one. A continuation line belongs to the header even if it has no colon.
    if (continued || (base64.empty() && line.find(':') != std::string_view::npos)) {
      continued = line.back() == '\\';
      // The backslash is dropped and the next line joined directly, so a line ending in "my \"
      // followed by "key" gives "my key".
      header.append(line.substr(0, line.size() - (continued ? 1 : 0)));
      if (!continued) {
        if (header.rfind("Comment:", 0) == 0) {
          std::string_view value(header);
          value.remove_prefix(8);
          while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
          // The quotes are removed only as a pair; the size test keeps a single quote character
          // from counting as both.
          if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
          comment = AnsiString(value);
        }
        header.clear();
      }
      continue;
    }
    base64.append(line);
  }
  body = TBase64::Decode(Bytes(base64));
  return true;
}

constexpr std::string_view kRFC4716Begin = "---- BEGIN SSH2 PUBLIC KEY ----";
constexpr std::string_view kRFC4716End = "---- END SSH2 PUBLIC KEY ----";
constexpr std::string_view kSSH2PrivateBegin = "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----";
constexpr std::string_view kSSH2PrivateEnd = "---- END SSH2 ENCRYPTED PRIVATE KEY ----";

bool ImportSSH2Armoured(TScKey& key, std::string_view text, const AnsiString& password) {
  AnsiString comment;
  TBytes body;
  TWipeBytes wipeBody{body};
  if (SplitSSH2Armour(text, kRFC4716Begin, kRFC4716End, comment, body)) {
    ReadPublicBlob(key, body);
    return true;
  }
  if (SplitSSH2Armour(text, kSSH2PrivateBegin, kSSH2PrivateEnd, comment, body)) {
    ReadSSH2Private(key, body, password);
    return true;
  }
  return false;
}

TKeyText SSH2Text(std::string_view begin, std::string_view end, const AnsiString& comment, TBytes body) {
  TKeyText text;
  text.begin = AnsiString(begin);
  text.end = AnsiString(end);
  text.comment = comment;
  text.body = std::move(body);
  // RFC 4716 allows at most 72 characters in a line, so 70 fits; TKeyText defaults to the 64 of
  // PEM.
  text.lineLength = 70;
  return text;
}

TKeyText SSH2PublicText(TScKey& key, const AnsiString& comment) {
  return SSH2Text(kRFC4716Begin, kRFC4716End, comment, PublicBlob(key));
}

// The begin line says "ENCRYPTED" even with an empty password; the cipher name inside the blob,
// then "none", tells whether the body really is.
TKeyText SSH2PrivateText(TScKey& key, const AnsiString& password, const AnsiString& comment) {
  return SSH2Text(kSSH2PrivateBegin, kSSH2PrivateEnd, comment, WriteSSH2Private(key, password));
}

// --- PuTTY -----------------------------------------------------------------------------------------

namespace {

// The header fields and decoded blobs of one file, as ParsePuTTY fills them. The derivation fields
// keep their defaults unless the file is an encrypted one of version 3.
struct TPuTTYFile {
  int version = 0;
  AnsiString algorithm, encryption, comment, keyDerivation, salt;
  int64_t memory = 0, passes = 0, parallelism = 0;
  TBytes publicBlob, privateBlob;
  AnsiString mac;
};

// The lines of a PuTTY file: "Name: value" headers and the Base64 lines they count.
bool ParsePuTTY(std::string_view text, TPuTTYFile& file) {
  // Works through the lines in a fixed order with the cursor i, which the helpers share and
  // advance. An unknown first line gives false; after that, a header that is missing or out of
  // place raises seBrokenKey.
  const std::vector<std::string_view> lines = TextLines(text);
  size_t i = 0;
  auto header = [&](std::string_view name, AnsiString& value) {
    // The name must be followed directly by a colon and a blank, so a longer header that merely
    // begins with it does not match.
    if (i >= lines.size() || !lines[i].starts_with(name) || lines[i].substr(name.size(), 2) != ": ")
      RaiseScError(seBrokenKey);
    value = AnsiString(lines[i].substr(name.size() + 2));
    ++i;
  };
  auto number = [](const AnsiString& value, int64_t limit) {
    // At most ten digits and no sign: the largest, 9999999999, fits a 64-bit integer, so stoll
    // cannot overflow and the limit decides the rest.
    if (value.empty() || value.size() > 10 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
      RaiseScError(seBrokenKey);
    const int64_t n = std::stoll(value);
    if (n > limit) RaiseScError(seBrokenKey);
    return n;
  };
  auto block = [&](std::string_view name, TBytes& out) {
    AnsiString count;
    header(name, count);
    const int64_t n = number(count, 100000);
    // The count is checked against the lines that remain before the loop reads them.
    if (i + static_cast<size_t>(n) > lines.size()) RaiseScError(seBrokenKey);
    AnsiString base64;
    for (int64_t k = 0; k < n; ++k) base64.append(lines[i++]);
    out = TBase64::Decode(Bytes(base64));
  };
  if (lines.empty()) return false;
  if (lines[0].starts_with("PuTTY-User-Key-File-2: ")) file.version = 2;
  else if (lines[0].starts_with("PuTTY-User-Key-File-3: ")) file.version = 3;
  else return false;
  // Both version prefixes are 23 characters long, the blank included; the algorithm name follows.
  file.algorithm = AnsiString(lines[0].substr(23));
  ++i;
  header("Encryption", file.encryption);
  header("Comment", file.comment);
  block("Public-Lines", file.publicBlob);
  if (file.version == 3 && file.encryption != "none") {
    AnsiString value;
    header("Key-Derivation", file.keyDerivation);
    header("Argon2-Memory", value);
    file.memory = number(value, MaxArgon2MemoryKiB);
    header("Argon2-Passes", value);
    file.passes = number(value, MaxArgon2Passes);
    header("Argon2-Parallelism", value);
    file.parallelism = number(value, 255);
    header("Argon2-Salt", file.salt);
  }
  block("Private-Lines", file.privateBlob);
  header("Private-MAC", file.mac);
  return true;
}

TBytes SHA1Of(const TBytes& data) { return THash_SHA1().ComputeHash(data); }

// Each variant is asked for 80 bytes, which ImportPuTTY divides into a 32-byte cipher key, a
// 16-byte IV and a 32-byte MAC key.
std::unique_ptr<TArgon2> CreateArgon2(const AnsiString& name) {
  if (name == "Argon2id") return std::make_unique<TArgon2id>(80);
  if (name == "Argon2i") return std::make_unique<TArgon2i>(80);
  if (name == "Argon2d") return std::make_unique<TArgon2d>(80);
  RaiseScError(seBrokenKey);
}

}  // namespace

bool ImportPuTTY(TScKey& key, std::string_view text, const AnsiString& password) {
  TPuTTYFile file;
  if (!ParsePuTTY(text, file)) return false;
  TWipeBytes wipePrivate{file.privateBlob};
  const bool encrypted = file.encryption == "aes256-cbc";
  if (!encrypted && file.encryption != "none") RaiseScError(seCipherNotSupported);
  // The IV starts as 16 zero bytes and stays so for version 2; version 3 replaces it with derived
  // bytes.
  TBytes cipherKey, iv(16, 0), macKey;
  TWipeBytes wipeKey{cipherKey}, wipeMac{macKey};
  if (file.version == 2) {
    if (encrypted) {
      // Version 2 hashes a four-byte big-endian counter and the pass phrase, for 0 and for 1. The
      // two SHA-1 digests give 40 bytes, cut to the 32 of an AES-256 key.
      for (uint8_t counter : {0, 1}) {
        TBytes input{0, 0, 0, counter};
        input.insert(input.end(), password.begin(), password.end());
        TBytes h = SHA1Of(input);
        cipherKey.insert(cipherKey.end(), h.begin(), h.end());
        SecureZero(input.data(), input.size());
      }
      cipherKey.resize(32);
    }
    // The MAC key of version 2 is the SHA-1 of this fixed text, with the pass phrase appended only
    // when the file is encrypted.
    TBytes input = Bytes("putty-private-key-file-mac-key");
    if (encrypted) input.insert(input.end(), password.begin(), password.end());
    macKey = SHA1Of(input);
    // An unencrypted file of version 3 takes neither branch, so its MAC key stays empty and the
    // MAC below is computed with that.
    SecureZero(input.data(), input.size());
  } else if (encrypted) {
    std::unique_ptr<TArgon2> argon2 = CreateArgon2(file.keyDerivation);
    // The salt must be whole pairs of hexadecimal digits before it is converted.
    if (file.salt.size() % 2 != 0 || !std::all_of(file.salt.begin(), file.salt.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      RaiseScError(seBrokenKey);
    argon2->SetSalt(HexStrToBytes(file.salt));
    argon2->SetMemorySize(static_cast<int32_t>(file.memory));
    argon2->SetIterations(static_cast<int32_t>(file.passes));
    argon2->SetDegreeOfParallelism(static_cast<int32_t>(file.parallelism));
    TBytes derived = argon2->Hash(Bytes(password));
    TWipeBytes wipeDerived{derived};
    cipherKey.assign(derived.begin(), derived.begin() + 32);
    iv.assign(derived.begin() + 32, derived.begin() + 48);
    macKey.assign(derived.begin() + 48, derived.end());
  }
  // Has to come before the MAC, which is computed over the decrypted private blob, its padding
  // included.
  if (encrypted) DecryptSSH("aes256-cbc", cipherKey, iv, file.privateBlob);
  TSSH2DataStream macData;
  macData.WriteAString(file.algorithm);
  macData.WriteAString(file.encryption);
  // The comment is under the MAC as well, so a file whose comment was edited by hand no longer
  // imports.
  macData.WriteAString(file.comment);
  macData.WriteString(file.publicBlob);
  macData.WriteString(file.privateBlob);
  TBytes macInput = macData.GetData();
  TWipeBytes wipeMacInput{macInput};
  const TBytes mac =
      THMAC(CipherFactory::GetHashClass(file.version == 2 ? TScHashAlgorithm::haSHA1 : TScHashAlgorithm::haSHA2_256),
            macKey)
          .ComputeHash(macInput);
  // A wrong pass phrase shows here.
  if (BytesToHexStr(mac) != file.mac) RaiseScError(seBrokenKey);

  TSSH2DataReader pub(file.publicBlob);
  // The header and the public blob each name the algorithm, and they must agree, since the
  // header's name selects how both blobs are read.
  if (Text(pub.ReadString()) != file.algorithm) RaiseScError(seBrokenKey);
  TSSH2DataReader s(file.privateBlob);
  if (file.algorithm == kSshRsa) {
    TScRSAParts parts;
    parts.E = pub.ReadBigInteger();
    parts.N = pub.ReadBigInteger();
    // The public numbers come from the public blob and only d, p and q from the private one; what
    // follows q is not read.
    TBigInteger d = s.ReadBigInteger(), p = s.ReadBigInteger(), q = s.ReadBigInteger();
    SetRSAPrivate(key, parts.N, parts.E, d, p, q);
  } else if (file.algorithm == kSshDss) {
    TScDSAParts parts;
    for (TBigInteger* v : {&parts.P, &parts.Q, &parts.G, &parts.Y}) *v = pub.ReadBigInteger();
    parts.X = s.ReadBigInteger();
    SetDSAPrivate(key, parts);
  } else if (file.algorithm == kSshEd25519) {
    const TBytes publicKey = pub.ReadString();
    SetEd25519Checked(key, s.ReadString(), publicKey);
  } else {
    const TScECName curve = CurveOfSSHName(file.algorithm);
    if (Text(pub.ReadString()) != GetECCurveInfo(curve).SSHName) RaiseScError(seBrokenKey);
    // Public and private parts come from two readers here, and SetECPrivateChecked makes sure that
    // they belong together.
    const TBytes point = pub.ReadString();
    SetECPrivateChecked(key, curve, s.ReadBigInteger(), point);
  }
  return true;
}

}  // namespace keyformats

// --- TScKey ----------------------------------------------------------------------------------------

void TScKey::ImportFromSSHPublicBlob(const TBytes& blob) {
  GuardedImport(*this, [&] { ReadPublicBlob(*this, blob); });
}

TBytes TScKey::ExportToSSHPublicBlob() {
  // Held across both the readiness test and the export, so another thread that takes this lock
  // cannot change the key in between.
  TLock guard(ItemLock());  // one key read whole
  if (!Ready()) RaiseScError(seKeyNotReady);
  return PublicBlob(*this);
}

void TScKey::ImportFromSSH2PrivateBlob(const TBytes& blob) {
  // This entry point has no password parameter, so an empty one is passed; ExportToSSH2PrivateBlob
  // does the same and thereby writes the blob with cipher "none".
  GuardedImport(*this, [&] { ReadSSH2Private(*this, blob, AnsiString()); });
}

TBytes TScKey::ExportToSSH2PrivateBlob() {
  TLock guard(ItemLock());  // one key read whole
  if (!Ready()) RaiseScError(seKeyNotReady);
  return WriteSSH2Private(*this, AnsiString());
}

}  // namespace kestro
