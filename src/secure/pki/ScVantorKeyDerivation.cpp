/*
 * Turns passwords into key bytes by four schemes (PBKDF1, PBKDF2, the PKCS#12 derivation and
 * bcrypt_pbkdf) and builds ready ciphers for password-based encryption identifiers.
 * CreateCipherByOid is where they meet: it parses the ASN.1 parameters, bounds the iteration
 * count, picks the derivation that belongs to the identifier, then sets key and IV on a new
 * cipher. Each derivation produces hash-sized blocks until the wanted length is filled and cuts
 * the last one. Intermediate secrets are wiped by scope guards, while the returned key is the
 * caller's to wipe.
 */
#include "secure/pki/ScVantorKeyDerivation.h"

#include <algorithm>
#include <cstring>

#include "core/CRFunctions.h"
#include "crypto/CRCipher.h"
#include "crypto/CRHash.h"
#include "secure/foundation/ScHMAC.h"
#include "secure/pki/ScASN1.h"

namespace kestro {

namespace {

// Zeroes a buffer when the scope ends, on every path.
struct TWipe {
  // A reference, so the guard must be declared after its buffer: destruction runs in reverse
  // order, and the bytes are zeroed before the vector frees them. It wipes what the buffer holds
  // at scope end, not what it held at the declaration.
  TBytes& b;
  ~TWipe() { SecureZero(b.data(), b.size()); }
};

void CheckLength(int32_t length, const char* name) {
  // Negative lengths must stop here, since the callers cast the value to size_t, where -1 would
  // become a huge size.
  if (length < 0) throw EArgumentException(Format("%s must not be negative", {name}));
}

TBytes PasswordBytes(const AnsiString& password) { return TBytes(password.begin(), password.end()); }

// password ^ hashed `iterations` times in a row (at least once).
TBytes HashRepeated(THashAlgorithm& h, const TBytes& input, int32_t iterations) {
  TBytes d = h.ComputeHash(input);
  for (int32_t i = 1; i < iterations; ++i) {
    TBytes next = h.ComputeHash(d);
    // Wiped before the move, because the assignment gives up the old buffer while it still holds
    // the previous digest.
    SecureZero(d.data(), d.size());
    d = std::move(next);
  }
  return d;
}

}  // namespace

// The first block is plain PBKDF1. For longer keys the next block hashes the previous digest
// together with the password and salt, in the order that digestLast selects. With MD5 and a
// 24-byte key, the first digest gives 16 bytes and the second gives 8.
TBytes TScKeyDerivationProcessor::DeriveKeyPBKDF1(TScHashAlgorithm hash, const AnsiString& password,
                                                  const TBytes& salt, int32_t keyLength, int32_t iterations,
                                                  bool digestLast) {
  CheckLength(keyLength, "KeyLength");
  std::unique_ptr<THashAlgorithm> h = CipherFactory::CreateHash(hash);
  TBytes data = PasswordBytes(password);
  TWipe wipeData{data};
  // At most 8 salt bytes are used; a longer salt is cut without an error, and a shorter one is
  // taken whole.
  data.insert(data.end(), salt.begin(), salt.begin() + std::min<size_t>(8, salt.size()));

  TBytes result;
  result.reserve(static_cast<size_t>(keyLength));
  TBytes d = HashRepeated(*h, data, iterations);
  TWipe wipeD{d};
  TBytes input;
  TWipe wipeInput{input};
  for (;;) {
    const size_t take = std::min(static_cast<size_t>(keyLength) - result.size(), d.size());
    result.insert(result.end(), d.begin(), d.begin() + static_cast<ptrdiff_t>(take));
    // The test sits in the middle of the loop so that no further block is computed once the key is
    // full. A length of 0 leaves here with an empty result.
    if (result.size() >= static_cast<size_t>(keyLength)) break;
    // Zeroed first because clear only sets the size to 0 and leaves the old bytes in memory.
    SecureZero(input.data(), input.size());
    input.clear();
    if (digestLast) {
      input.insert(input.end(), data.begin(), data.end());
      input.insert(input.end(), d.begin(), d.end());
    } else {
      input.insert(input.end(), d.begin(), d.end());
      input.insert(input.end(), data.begin(), data.end());
    }
    SecureZero(d.data(), d.size());
    d = HashRepeated(*h, input, iterations);
  }
  return result;
}

TBytes TScKeyDerivationProcessor::DeriveKeyPBKDF2(const AnsiString& password, const TBytes& salt,
                                                  int32_t keyLength, int32_t iterations) {
  // Both conditions must hold for SHA-256: 32 bytes with 2048 iterations gets it, while 32 bytes
  // with 1000, or 16 bytes with 10000, gets SHA-1. Changing either argument across its limit
  // therefore changes the whole key, and data made under the old choice needs the overload that
  // names the PRF.
  const TScHashAlgorithm prf =
      keyLength >= 32 && iterations >= 2048 ? TScHashAlgorithm::haSHA2_256 : TScHashAlgorithm::haSHA1;
  return DeriveKeyPBKDF2(prf, password, salt, keyLength, iterations);
}

TBytes TScKeyDerivationProcessor::DeriveKeyPBKDF2(TScHashAlgorithm prf, const AnsiString& password,
                                                  const TBytes& salt, int32_t keyLength, int32_t iterations) {
  CheckLength(keyLength, "KeyLength");
  TBytes key = PasswordBytes(password);
  TWipe wipeKey{key};
  // The password is the HMAC key and the salt is part of the message, so one HMAC object serves
  // all the blocks.
  THMAC hmac(CipherFactory::GetHashClass(prf), key);
  TBytes result;
  result.reserve(static_cast<size_t>(keyLength));
  TBytes block = salt;
  block.resize(salt.size() + 4);
  TBytes u, t;
  TWipe wipeU{u}, wipeT{t};
  // Blocks are numbered from 1, and the number follows the salt as four big-endian bytes. A
  // 32-byte key with SHA-1 takes 20 bytes from block 1 and 12 from block 2.
  for (uint32_t i = 1; result.size() < static_cast<size_t>(keyLength); ++i) {
    block[salt.size()] = static_cast<uint8_t>(i >> 24);
    block[salt.size() + 1] = static_cast<uint8_t>(i >> 16);
    block[salt.size() + 2] = static_cast<uint8_t>(i >> 8);
    block[salt.size() + 3] = static_cast<uint8_t>(i);
    u = hmac.ComputeHash(block);
    t = u;
    for (int32_t j = 1; j < iterations; ++j) {
      TBytes next = hmac.ComputeHash(u);
      SecureZero(u.data(), u.size());
      u = std::move(next);
      // The block is the XOR of every round's output, not just the last one. The first output is
      // already in t, so the loop starts at 1, and an iteration count below 1 works like 1.
      for (size_t k = 0; k < t.size(); ++k) t[k] ^= u[k];
    }
    const size_t take = std::min(static_cast<size_t>(keyLength) - result.size(), t.size());
    result.insert(result.end(), t.begin(), t.begin() + static_cast<ptrdiff_t>(take));
    SecureZero(t.data(), t.size());
  }
  return result;
}

// Hashes a block made of the purpose byte, the salt and the password, then changes the salt and
// password part for each further block. The purpose byte is what makes key, IV and MAC key differ
// for the same password and salt.
TBytes TScKeyDerivationProcessor::DeriveKeyPKCS12(TScHashAlgorithm hash, const AnsiString& password,
                                                  const TBytes& salt, TKeyPurpose purpose, int32_t iterations,
                                                  int32_t keyLength, bool emptyTerminated) {
  uint8_t id;
  switch (purpose) {
    case kpEncKey: id = 1; break;
    case kpIV: id = 2; break;
    case kpMacKey: id = 3; break;
    default: throw EArgumentException("Invalid argument: KeyPurpose");
  }
  CheckLength(keyLength, "KeyLength");
  std::unique_ptr<THashAlgorithm> h = CipherFactory::CreateHash(hash);
  const size_t u = static_cast<size_t>(h->GetHashSize());
  // v is the input block size of the hash, derived from its digest size u: SHA-1 with 20 bytes
  // gives 64, SHA-384 with 48 and SHA-512 with 64 give 128.
  const size_t v = u <= 32 ? 64 : 128;

  // The password as BMPString with its terminator.
  TBytes bmp;
  TWipe wipeBmp{bmp};
  if (!password.empty()) {
    // The password is read as UTF-8 here, whereas the PBKDF1 and PBKDF2 methods take its bytes
    // unchanged. "ab" becomes 00 61 00 62 and, with the terminator, 00 61 00 62 00 00.
    WideString wide = Utf8DecodeString(password);
    bmp.reserve(wide.size() * 2 + 2);
    for (char16_t c : wide) {
      bmp.push_back(static_cast<uint8_t>(c >> 8));
      bmp.push_back(static_cast<uint8_t>(c));
    }
    SecureZero(wide.data(), wide.size() * sizeof(char16_t));
  }
  // An empty password has two possible encodings, the bare terminator or no bytes at all, and they
  // give different keys. emptyTerminated selects one; for other passwords it has no effect.
  if (!password.empty() || emptyTerminated) {
    bmp.push_back(0);
    bmp.push_back(0);
  }
  auto fill = [v](const TBytes& src) {
    TBytes out;
    if (src.empty()) return out;
    // Rounds up to whole blocks of v and repeats the source to fill them: an 8-byte salt with v =
    // 64 is written 8 times, and 65 bytes would fill 128. Empty input stays empty and adds no
    // block.
    out.resize(v * ((src.size() + v - 1) / v));
    for (size_t i = 0; i < out.size(); ++i) out[i] = src[i % src.size()];
    return out;
  };
  TBytes I = fill(salt);
  TBytes p = fill(bmp);
  TWipe wipeP{p}, wipeI{I};
  I.insert(I.end(), p.begin(), p.end());

  TBytes result;
  result.reserve(static_cast<size_t>(keyLength));
  // Starts with v copies of the purpose byte. This prefix stays the same for every block; only the
  // part after it is rewritten.
  TBytes input(v, id);
  TWipe wipeInput{input};
  input.insert(input.end(), I.begin(), I.end());
  TBytes a;
  TWipe wipeA{a};
  for (;;) {
    SecureZero(a.data(), a.size());
    a = HashRepeated(*h, input, iterations);
    const size_t take = std::min(static_cast<size_t>(keyLength) - result.size(), a.size());
    result.insert(result.end(), a.begin(), a.begin() + static_cast<ptrdiff_t>(take));
    if (result.size() >= static_cast<size_t>(keyLength)) break;
    // Ij := (Ij + B + 1) mod 2^(8v), B := A repeated to v bytes.
    for (size_t off = 0; off < I.size(); off += v) {
      // The starting carry is the + 1 of the formula. Bytes are added from the last to the first,
      // as the block is one big-endian number: 0xFF plus 0x01 plus carry 1 is 257, which stores 1
      // and carries 1. The carry left after the first byte is dropped, which is the mod.
      unsigned carry = 1;
      for (size_t k = v; k-- > 0;) {
        carry += static_cast<unsigned>(I[off + k]) + a[k % u];
        I[off + k] = static_cast<uint8_t>(carry);
        carry >>= 8;
      }
    }
    std::copy(I.begin(), I.end(), input.begin() + static_cast<ptrdiff_t>(v));
  }
  return result;
}

namespace {

// The bcrypt hash of bcrypt_pbkdf: the text "OxychromaticBlowfishSwatDynamite" with each
// 4-byte group reversed, so that the little-endian cipher reads the standard's words.
TBytes BcryptHash(const TBytes& sp, const TBytes& ss) {
  static constexpr char kText[] = "OxychromaticBlowfishSwatDynamite";
  TCipher_BlowfishLE bf;
  // The salted expansion comes first; the 64 rounds then alternate salt and password, in that
  // order. Swapping the two calls would give a different hash.
  bf.ExpandKeyWithSalt(sp, ss);
  for (int i = 0; i < 64; ++i) {
    bf.ExpandKey(ss);
    bf.ExpandKey(sp);
  }
  TBytes data(32);
  // The index mirrors each group of four: i = 0 reads character 3, i = 3 reads character 0, and i
  // = 5 reads 4 + 3 - 1 = 6. The data so begins with "cyxO".
  for (size_t i = 0; i < 32; ++i) data[i] = static_cast<uint8_t>(kText[(i & ~size_t{3}) + 3 - (i & 3)]);
  for (int i = 0; i < 64; ++i)
    for (int32_t b = 0; b < 4; ++b) bf.EncodeBlock(data.data(), 2 * b, 8);
  return data;
}

}  // namespace

// Works like PBKDF2 with BcryptHash as its function: the hashed password is fixed, the first round
// takes the hash of salt and block number, and later rounds take the hash of the previous output.
// The rounds are XORed together. A length of 0 gives no blocks and an empty key.
TBytes TScKeyDerivationProcessor::DeriveKeyBcryptPbkdf(const AnsiString& password, const TBytes& salt,
                                                       int32_t rounds, int32_t keyLength) {
  CheckLength(keyLength, "KeyLength");
  if (rounds < 1) throw EArgumentException("Invalid argument: Rounds");
  THash_SHA2_512 sha;
  TBytes pw = PasswordBytes(password);
  TWipe wipePw{pw};
  TBytes sp = sha.ComputeHash(pw);
  TWipe wipeSp{sp};
  const size_t length = static_cast<size_t>(keyLength);
  // Rounds up to whole 32-byte outputs: 48 bytes need (48 + 31) / 32 = 2 blocks.
  const size_t blocks = (length + 31) / 32;
  TBytes result(length);
  TBytes counted = salt;
  counted.resize(salt.size() + 4);
  TBytes out, t, ss;
  TWipe wipeOut{out}, wipeT{t}, wipeSs{ss};
  for (size_t k = 1; k <= blocks; ++k) {
    const uint32_t n = static_cast<uint32_t>(k);
    counted[salt.size()] = static_cast<uint8_t>(n >> 24);
    counted[salt.size() + 1] = static_cast<uint8_t>(n >> 16);
    counted[salt.size() + 2] = static_cast<uint8_t>(n >> 8);
    counted[salt.size() + 3] = static_cast<uint8_t>(n);
    SecureZero(ss.data(), ss.size());
    ss = sha.ComputeHash(counted);
    SecureZero(t.data(), t.size());
    t = BcryptHash(sp, ss);
    SecureZero(out.data(), out.size());
    out = t;
    for (int32_t r = 1; r < rounds; ++r) {
      SecureZero(ss.data(), ss.size());
      ss = sha.ComputeHash(t);
      SecureZero(t.data(), t.size());
      t = BcryptHash(sp, ss);
      for (size_t j = 0; j < out.size(); ++j) out[j] ^= t[j];
    }
    for (size_t j = 0; j < out.size(); ++j) {
      // Output bytes are interleaved across the key instead of being joined block after block.
      // With 48 bytes and 2 blocks, block 1 fills positions 0, 2, 4 and block 2 fills 1, 3, 5, and
      // so on; at j = 24 the position reaches 48 and the rest of the block is dropped. Changing
      // the key length can therefore move every byte.
      const size_t dest = (k - 1) + j * blocks;
      if (dest >= length) break;
      result[dest] = out[j];
    }
  }
  return result;
}

namespace {

// One row per supported identifier. The PKCS#12 branch uses both lengths but not the hash field,
// as it passes SHA-1 itself. The other branch uses the hash and splits 16 derived bytes into key
// and IV, so its rows must keep 8 and 8. An ivLength of 0 means that no IV is derived.
struct TPBEScheme {
  std::string_view oid;
  TScSymmetricAlgorithmEx cipher;
  TCipherMode mode;
  TScHashAlgorithm hash;
  int32_t keyLength, ivLength;
};

constexpr TPBEScheme kPBESchemes[] = {
    {"1.2.840.113549.1.5.1", sa_DES, TCipherMode::cmCBC, TScHashAlgorithm::haMD2, 8, 8},
    {"1.2.840.113549.1.5.4", sa_RC2, TCipherMode::cmCBC, TScHashAlgorithm::haMD2, 8, 8},
    {"1.2.840.113549.1.5.3", sa_DES, TCipherMode::cmCBC, TScHashAlgorithm::haMD5, 8, 8},
    {"1.2.840.113549.1.5.6", sa_RC2, TCipherMode::cmCBC, TScHashAlgorithm::haMD5, 8, 8},
    {"1.2.840.113549.1.5.10", sa_DES, TCipherMode::cmCBC, TScHashAlgorithm::haSHA1, 8, 8},
    {"1.2.840.113549.1.5.11", sa_RC2, TCipherMode::cmCBC, TScHashAlgorithm::haSHA1, 8, 8},
    {"1.2.840.113549.1.12.1.1", sa_RC4, TCipherMode::cmECB, TScHashAlgorithm::haSHA1, 16, 0},
    {"1.2.840.113549.1.12.1.2", sa_RC4, TCipherMode::cmECB, TScHashAlgorithm::haSHA1, 5, 0},
    {"1.2.840.113549.1.12.1.3", sa_TripleDES, TCipherMode::cmCBC, TScHashAlgorithm::haSHA1, 24, 8},
    {"1.2.840.113549.1.12.1.4", sa_TripleDES, TCipherMode::cmCBC, TScHashAlgorithm::haSHA1, 16, 8},
    {"1.2.840.113549.1.12.1.5", sa_RC2, TCipherMode::cmCBC, TScHashAlgorithm::haSHA1, 16, 8},
    {"1.2.840.113549.1.12.1.6", sa_RC2, TCipherMode::cmCBC, TScHashAlgorithm::haSHA1, 5, 8},
};

// The HMAC digests of PBKDF2-params (RFC 8018 appendix B.1.2); haNone for another identifier.
TScHashAlgorithm PrfToHash(std::string_view oid) {
  if (oid == "1.2.840.113549.2.7") return TScHashAlgorithm::haSHA1;
  if (oid == "1.2.840.113549.2.8") return TScHashAlgorithm::haSHA2_224;
  if (oid == "1.2.840.113549.2.9") return TScHashAlgorithm::haSHA2_256;
  if (oid == "1.2.840.113549.2.10") return TScHashAlgorithm::haSHA2_384;
  if (oid == "1.2.840.113549.2.11") return TScHashAlgorithm::haSHA2_512;
  return TScHashAlgorithm::haNone;
}

bool ReadIterations(const TScASN1Compiler& c, int32_t& iterations) {
  const int64_t v = c.LexemByName("Iters")->GetAsInteger();
  // The count comes from the parsed parameters and decides how long the derivation runs, hence the
  // upper bound. It is compared as 64 bits before the cast, so a large value is refused instead of
  // wrapping to a small one.
  if (v < 1 || v > TScKeyDerivationProcessor::MaxPBEIterations) return false;
  iterations = static_cast<int32_t>(v);
  return true;
}

}  // namespace

// Returns nullptr for an identifier outside the table, parameters that do not parse, or values out
// of range, so callers must test the result. The parameters are checked before the costly
// derivation starts. emptyTerminated reaches the PKCS#12 derivation only.
std::unique_ptr<TSymmetricAlgorithm> TScKeyDerivationProcessor::CreateCipherByOid(std::string_view oid,
                                                                                  const TBytes& parameters,
                                                                                  const AnsiString& password,
                                                                                  bool emptyTerminated) {
  TScASN1Compiler c;
  int32_t iterations = 0;
  if (oid == "1.2.840.113549.1.5.13") {
    // The parse must stay on the left of the ||, because ReadIterations reads from the tree that
    // it fills.
    if (!c.ParseData(asn1_PBES2_PARAMS_DESC, parameters) || !ReadIterations(c, iterations)) return nullptr;
    TScHashAlgorithm prf = TScHashAlgorithm::haSHA1;  // the default PRF of PBKDF2-params
    TScLexemInfo* prfNode = c.LexemByName("Prf");
    if (prfNode && !prfNode->GetIsNull()) {
      prf = PrfToHash(c.LexemByName("PrfAlgorithm")->GetAsOID());
      if (prf == TScHashAlgorithm::haNone) return nullptr;
    }
    const TScSymmetricAlgorithm cipher = CipherFactory::OidToCipher(c.LexemByName("Algo")->GetAsOID());
    const int32_t keyLength = CipherFactory::GetKeySize(cipher);
    TScLexemInfo* lengthNode = c.LexemByName("KeyLength");
    // The key length field is optional. When present it has to match the cipher's own key size: a
    // stated 16 for a cipher with 32-byte keys ends in nullptr.
    if (lengthNode && !lengthNode->GetIsNull() && lengthNode->GetAsInteger() != keyLength) return nullptr;
    const TBytes iv = c.LexemByName("IV")->GetAsBytes();
    // An IV of another size is refused here, before the derivation spends its iterations.
    if (static_cast<int64_t>(iv.size()) != CipherFactory::GetBlockSize(cipher)) return nullptr;
    TBytes key = DeriveKeyPBKDF2(prf, password, c.LexemByName("Salt")->GetAsBytes(), keyLength, iterations);
    TWipe wipeKey{key};
    return CipherFactory::CreateCipher(cipher, key, iv);
  }
  const TPBEScheme* scheme = nullptr;
  for (const TPBEScheme& s : kPBESchemes)
    if (s.oid == oid) scheme = &s;
  if (!scheme) return nullptr;
  // This one flag selects both the parameter description and the derivation, so the two cannot get
  // out of step.
  const bool pkcs12 = IsPKCS12Scheme(oid);
  if (!c.ParseData(pkcs12 ? asn1_PKCS12_PBE_PARAMS_DESC : asn1_PBES1_PARAMS_DESC, parameters) ||
      !ReadIterations(c, iterations))
    return nullptr;
  const TBytes salt = c.LexemByName("Salt")->GetAsBytes();
  TBytes key, iv;
  TWipe wipeKey{key}, wipeIv{iv};
  if (pkcs12) {
    // Key and IV come from separate runs that differ in purpose and length, not from one long
    // output that is split.
    key = DeriveKeyPKCS12(TScHashAlgorithm::haSHA1, password, salt, kpEncKey, iterations, scheme->keyLength,
                          emptyTerminated);
    if (scheme->ivLength > 0)
      iv = DeriveKeyPKCS12(TScHashAlgorithm::haSHA1, password, salt, kpIV, iterations, scheme->ivLength,
                           emptyTerminated);
  } else {
    // MD2 and MD5 give exactly 16 bytes and SHA-1 gives 20, so one digest is enough and the
    // digestLast argument has no influence. The first 8 bytes become the key and the last 8 the
    // IV.
    TBytes dk = DeriveKeyPBKDF1(scheme->hash, password, salt, 16, iterations, false);
    TWipe wipeDk{dk};
    key.assign(dk.begin(), dk.begin() + 8);
    iv.assign(dk.begin() + 8, dk.end());
  }
  std::unique_ptr<TSymmetricAlgorithm> cipher = CipherFactory::CreateCipherEx(scheme->cipher, scheme->mode);
  // RC2 with as many effective key bits as the key has, as the PBE schemes use it.
  if (auto* rc2 = dynamic_cast<TCipher_RC2*>(cipher.get())) rc2->SetEffectiveKeyBits(8 * scheme->keyLength);
  cipher->SetKey(key);
  // The RC4 rows leave the IV empty, so none is set for them.
  if (!iv.empty()) cipher->SetIV(iv);
  return cipher;
}

bool TScKeyDerivationProcessor::IsPKCS12Scheme(std::string_view oid) {
  // Tests the prefix alone, so an identifier under this arc that has no table row also gives true.
  // CreateCipherByOid asks only after it has found a row.
  return oid.starts_with("1.2.840.113549.1.12.1.");
}

}  // namespace kestro
