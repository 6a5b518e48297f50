// TScKey: parts, generation, signatures and RSA encryption.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "crypto/CRBitUtils.h"
#include "crypto/CRSymmetricAlgorithm.h"
#include "platform/Bytes.h"
#include "secure/foundation/ScECFields.h"
#include "secure/foundation/ScHMAC.h"
#include "secure/foundation/ScMontgomery.h"
#include "secure/foundation/ScP256.h"
#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScVantor.h"

namespace kestro {

using HA = TScHashAlgorithm;
using scmath::TFe;
using scmath::TFpField;

// SetRSAParts fills a fresh TRSA and then swaps it in; it never edits the one in place. View hands
// the same object to its view by copying the pointer, so an operation already running keeps the
// old key after a change. Code that edited parts in place would alter numbers under such an
// operation.
struct TScKey::TRSA {
  TScRSAParts parts;
  bool isPrivate = false;
  // Set by SetRSAParts when D, P and Q are all present, by which time DP, DQ and InverseQ are
  // filled in too. RSAPrivate reads it to choose between the two half-size exponentiations and the
  // single one with D.
  bool crt = false;

  // The blinding pair of the private operation, r^E and r^-1 mod N for a random r, as
  // limbs of N's length: each use squares both (a new pair from the old one without an
  // inversion), and every kBlindingUses uses draws a new r. A copy of the key starts
  // without one.
  static constexpr int kBlindingUses = 32;
  // The views of a key share one TBlinding, because View shares the TRSA that owns it. The mutex
  // therefore guards the pair and the counter against signatures and decryptions running at the
  // same time; the key's item lock does not cover them.
  struct TBlinding {
    std::mutex lock;
    std::vector<uint64_t> rE, rInverse;
    int uses = 0;  // 0: none yet, or due for a new r
    ~TBlinding() {
      SecureZero(rE.data(), rE.size() * sizeof(uint64_t));
      SecureZero(rInverse.data(), rInverse.size() * sizeof(uint64_t));
    }
  };
  std::unique_ptr<TBlinding> blinding = std::make_unique<TBlinding>();

  TRSA() = default;
  // The blinding is left to its member initializer, which gives the copy its own empty pair and
  // its own mutex. A std::mutex cannot be copied, so the default copy would not compile.
  TRSA(const TRSA& other) : parts(other.parts), isPrivate(other.isPrivate), crt(other.crt) {}
};

struct TScKey::TDSA {
  TScDSAParts parts;
  bool isPrivate = false;
};

struct TScKey::TEC {
  // Not owned: InternalAssign copies the pointer, and Equals takes two keys to be on the same
  // curve only when the pointers are equal.
  const TScCustomECCryptography* curve = nullptr;
  // An Ed25519 key is also stored with the x25519 curve object, so the curve's name alone does not
  // tell the two apart. Code that branches on ec_ must look at this flag before it uses d or the
  // curve arithmetic, because for Ed25519 the secret is in seed and d stays zero.
  bool ed25519 = false;
  std::unique_ptr<TScCustomECPoint> publicPoint;
  TBigInteger d;        // the private scalar (prime and binary curves, X25519)
  TBytes seed;          // the Ed25519 private seed
  bool isPrivate = false;

  ~TEC() {
    if (!seed.empty()) SecureZero(seed.data(), seed.size());
  }
};

namespace {

void Wipe(TBytes& bytes) {
  if (!bytes.empty()) SecureZero(bytes.data(), bytes.size());
}

// Rounds up to whole bytes: 2048 bits give 256, 2049 bits give 257, and zero gives 0.
int32_t ByteLength(const TBigInteger& n) { return (n.BitCount() + 7) / 8; }

// Whether a private value is below a public bound, with no branch on the value's limbs:
// only the answer comes out (a key part above its bound is refused).
bool BelowBound(const TBigInteger& value, const TBigInteger& bound) {
  const size_t n = bound.Limbs().size();
  // A value with more limbs than the bound is refused here, since it would not fit the padded
  // buffer. This step depends on the limb count only, not on what the limbs hold.
  if (value.Limbs().size() > n) return false;
  std::vector<uint64_t> limbs = value.LimbsPadded(n), difference(n);
  // The answer is the borrow of value - bound: 5 - 7 borrows and gives 1, while 7 - 7 does not and
  // gives 0, so a value equal to the bound is refused. The difference itself is thrown away and
  // wiped, as it would reveal the value.
  uint64_t below = scmath::SubN(difference.data(), limbs.data(), bound.Limbs().data(), n);
  SecureZero(limbs.data(), n * sizeof(uint64_t));
  SecureZero(difference.data(), n * sizeof(uint64_t));
  scmath::Declassify(&below, sizeof below);
  return below != 0;
}

TBytes Digest(HA algorithm, const TBytes& data) {
  // With haNone the caller's data already is the digest and goes on unchanged. Its length is then
  // whatever the caller passed, which the padding functions and NonceHash have to cope with.
  if (algorithm == HA::haNone) return data;
  return CipherFactory::CreateHash(algorithm)->ComputeHash(data);
}

// The DER DigestInfo prefix of a PKCS #1 v1.5 signature.
TBytes DigestInfoPrefix(HA algorithm) {
  switch (algorithm) {
    case HA::haMD2: return {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x02, 0x05, 0x00, 0x04, 0x10};
    case HA::haMD4: return {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x04, 0x05, 0x00, 0x04, 0x10};
    case HA::haMD5: return {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
    case HA::haSHA1: return {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    case HA::haSHA2_224: return {0x30, 0x2d, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04, 0x05, 0x00, 0x04, 0x1c};
    case HA::haSHA2_256: return {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    case HA::haSHA2_384: return {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
    case HA::haSHA2_512: return {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};
    // An algorithm not listed, haNone among them, gets an empty prefix, so Pkcs1SignaturePad
    // places the hash bytes in the block bare.
    default: return {};
  }
}

// EMSA-PKCS1-v1_5: 00 01 FF .. FF 00 T, emLen bytes.
TBytes Pkcs1SignaturePad(const TBytes& hash, HA algorithm, int32_t emLen) {
  TBytes t = DigestInfoPrefix(algorithm);
  // A named algorithm must come with a hash of exactly its size; only haNone lets any length
  // through, up to the limit checked below.
  if (algorithm != HA::haNone && hash.size() != static_cast<size_t>(CipherFactory::GetHashSize(algorithm)))
    RaiseScError(seInvalidInputArgs);
  t.insert(t.end(), hash.begin(), hash.end());
  // The 11 bytes are the 00 01 at the front, the 00 before T and the least padding of eight FF
  // bytes. For SHA-256 T has 19 + 32 = 51 bytes, so in a 256-byte block the 00 lands at index 204
  // and the FF bytes fill 2 to 203.
  if (t.size() + 11 > static_cast<size_t>(emLen)) RaiseScError(seInvalidInputArgs);
  TBytes em(static_cast<size_t>(emLen), 0xFF);
  em[0] = 0;
  em[1] = 1;
  em[em.size() - t.size() - 1] = 0;
  std::copy(t.begin(), t.end(), em.end() - static_cast<std::ptrdiff_t>(t.size()));
  return em;
}

// MGF1 (RFC 8017, B.2.1).
TBytes Mgf1(HA algorithm, const TBytes& seed, size_t length) {
  auto hash = CipherFactory::CreateHash(algorithm);
  TBytes mask;
  // Each round hashes the seed followed by a four-byte big-endian counter starting at 0. Whole
  // digests are appended and the excess is cut afterwards: 223 bytes with SHA-256 take seven
  // rounds, 224 bytes, of which the last is dropped.
  for (uint32_t counter = 0; mask.size() < length; ++counter) {
    TBytes block = seed;
    block.resize(seed.size() + 4);
    StoreBE32(block.data() + seed.size(), counter);
    TBytes h = hash->ComputeHash(block);
    mask.insert(mask.end(), h.begin(), h.end());
  }
  mask.resize(length);
  return mask;
}

// EMSA-PSS-ENCODE (RFC 8017, 9.1.1) of a message hash, for emBits bits.
TBytes PssEncode(const TBytes& mHash, int32_t emBits, const TScPSSParams& params, IScRandom& random) {
  const int32_t hLen = CipherFactory::GetHashSize(params.HashAlgorithm);
  const int32_t emLen = (emBits + 7) / 8;
  const int32_t sLen = params.SaltLength;
  // The 2 stands for the 01 byte before the salt and the closing BC byte. When the block is large
  // enough db has room for both the 01 and the salt, so the index arithmetic below cannot go below
  // zero.
  if (sLen < 0 || mHash.size() != static_cast<size_t>(hLen) || emLen < hLen + sLen + 2)
    RaiseScError(seInvalidInputArgs);
  TBytes salt(static_cast<size_t>(sLen));
  if (sLen > 0) random.Random(salt.data(), sLen);
  TBytes mPrime(8, 0);
  mPrime.insert(mPrime.end(), mHash.begin(), mHash.end());
  mPrime.insert(mPrime.end(), salt.begin(), salt.end());
  TBytes h = CipherFactory::CreateHash(params.HashAlgorithm)->ComputeHash(mPrime);
  // db is zeros, a 01 byte and the salt. With emBits 2047, a 32-byte hash and a 32-byte salt,
  // emLen is 256 and db has 223 bytes: zeros up to index 189, 01 at 190 and the salt from 191 to
  // 222.
  TBytes db(static_cast<size_t>(emLen - hLen - 1), 0);
  db[db.size() - salt.size() - 1] = 1;
  std::copy(salt.begin(), salt.end(), db.end() - static_cast<std::ptrdiff_t>(salt.size()));
  TBytes mask = Mgf1(params.MGF1HashAlgorithm, h, db.size());
  for (size_t i = 0; i < db.size(); ++i) db[i] ^= mask[i];
  // Clears the bits of the first byte that lie above emBits, after the mask was applied, since the
  // mask fills them at random. For emBits 2047 the shift is 1 and the byte is cut with 0x7F.
  // RSASignHash passes one bit less than N has, so the block is below N as RSAPrivate demands.
  db[0] &= static_cast<uint8_t>(0xFF >> (8 * emLen - emBits));
  TBytes em = db;
  em.insert(em.end(), h.begin(), h.end());
  em.push_back(0xBC);
  return em;
}

// EMSA-PSS-VERIFY (RFC 8017, 9.1.2).
bool PssVerify(const TBytes& mHash, const TBytes& em, int32_t emBits, const TScPSSParams& params) {
  const int32_t hLen = CipherFactory::GetHashSize(params.HashAlgorithm);
  const int32_t emLen = (emBits + 7) / 8;
  const int32_t sLen = params.SaltLength;
  // The size test comes before the read of em.back(), and the length test before the slices below,
  // so a short or odd block ends in false rather than in a read outside it.
  if (sLen < 0 || mHash.size() != static_cast<size_t>(hLen) || em.size() != static_cast<size_t>(emLen) ||
      emLen < hLen + sLen + 2 || em.back() != 0xBC)
    return false;
  TBytes db(em.begin(), em.begin() + (emLen - hLen - 1));
  TBytes h(em.begin() + (emLen - hLen - 1), em.end() - 1);
  const uint8_t topMask = static_cast<uint8_t>(0xFF >> (8 * emLen - emBits));
  // The encoder cleared these top bits last, so they must arrive as zero. They are cleared again
  // after unmasking because the mask puts its own bits there.
  if ((db[0] & ~topMask) != 0) return false;
  TBytes mask = Mgf1(params.MGF1HashAlgorithm, h, db.size());
  for (size_t i = 0; i < db.size(); ++i) db[i] ^= mask[i];
  db[0] &= topMask;
  // The salt length is not searched for but taken from params: the 01 byte must stand at exactly
  // this index, with zeros before it. In the example of 223 bytes and a 32-byte salt that is index
  // 190, and a signature made with another salt length fails.
  const size_t zeros = db.size() - static_cast<size_t>(sLen) - 1;
  for (size_t i = 0; i < zeros; ++i)
    if (db[i] != 0) return false;
  if (db[zeros] != 1) return false;
  TBytes mPrime(8, 0);
  mPrime.insert(mPrime.end(), mHash.begin(), mHash.end());
  mPrime.insert(mPrime.end(), db.end() - sLen, db.end());
  return CipherFactory::CreateHash(params.HashAlgorithm)->ComputeHash(mPrime) == h;
}

// --- DER SEQUENCE { INTEGER r, INTEGER s } ----------------------------------------------------

void DerLength(TBytes& out, size_t length) {
  // Picks the shortest form: 70 becomes 46, 200 becomes 81 C8 and 300 becomes 82 01 2C. The last
  // form holds two bytes, so lengths must stay below 65536.
  if (length < 128) {
    out.push_back(static_cast<uint8_t>(length));
  } else if (length < 256) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(length));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
  }
}

TBytes DerInteger(const TBigInteger& value) {
  TBytes content = value.GetBytes();
  // A DER INTEGER is signed, so a leading byte with its top bit set would read as a negative
  // number. A zero byte in front prevents that: the value 0x80 is written as 02 02 00 80.
  // ParseDerSignature refuses the form without it.
  if (content[0] & 0x80) content.insert(content.begin(), 0);
  TBytes out{0x02};
  DerLength(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

TBytes DerSignature(const TBigInteger& r, const TBigInteger& s) {
  TBytes body = DerInteger(r), second = DerInteger(s);
  body.insert(body.end(), second.begin(), second.end());
  TBytes out{0x30};
  DerLength(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// On success pos stands at the first content byte and length is known to fit in the data. On
// failure pos may already have moved, so a caller must give up rather than retry from it.
bool ReadDerHeader(const TBytes& data, size_t& pos, uint8_t tag, size_t& length) {
  if (pos + 2 > data.size() || data[pos] != tag) return false;
  size_t first = data[pos + 1];
  pos += 2;
  if (first < 128) {
    length = first;
  } else {
    size_t count = first & 0x7F;
    // A count of 0 is the indefinite form, which DER does not allow, and more than two length
    // bytes are not taken. The bound is tested before the loop below reads the bytes.
    if (count == 0 || count > 2 || pos + count > data.size()) return false;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | data[pos++];
    // A length under 128 has to use the one-byte form: 81 46 is refused because 70 is written as
    // plain 46.
    if (length < 128) return false;
  }
  return pos + length <= data.size();
}

bool ParseDerSignature(const TBytes& data, TBigInteger& r, TBigInteger& s) {
  size_t pos = 0, length = 0;
  // The sequence must cover the data to its last byte, and the final test of pos does the same for
  // the two integers inside it. Bytes added after the signature or after s therefore make it
  // invalid.
  if (!ReadDerHeader(data, pos, 0x30, length) || pos + length != data.size()) return false;
  for (TBigInteger* value : {&r, &s}) {
    size_t n = 0;
    // The order of the tests matters: n == 0 is ruled out before data[pos] is read, since an empty
    // integer at the end would leave pos one past the data. A set top bit means a negative number,
    // which r and s can never be.
    if (!ReadDerHeader(data, pos, 0x02, n) || n == 0 || (data[pos] & 0x80) != 0) return false;
    *value = TBigInteger::CreateFromBytesRange(data, static_cast<int32_t>(pos), static_cast<int32_t>(n));
    pos += n;
  }
  return pos == data.size();
}

// --- Nonces (RFC 6979) ------------------------------------------------------------------------

// The leftmost qlen bits of the hash as an integer.
TBigInteger Bits2Int(const TBytes& bytes, int32_t qlen) {
  // Only the leading bytes matter: the integer has at most qlen bits.
  const size_t used = std::min(bytes.size(), static_cast<size_t>(qlen + 7) / 8);
  TBigInteger v = TBigInteger::CreateFromBytes(bytes.data(), used);
  const int32_t blen = static_cast<int32_t>(used) * 8;
  // The shift drops the bits below the top qlen. For a 233-bit order and a 32-byte hash 30 bytes
  // are used, 240 bits, and 7 are shifted out. A hash shorter than the order is taken whole. The
  // result may still be at or above the order, so callers reduce it.
  return blen > qlen ? v.ShiftRight(blen - qlen) : v;
}

// Picks the hash that drives the nonce HMAC. A named SHA algorithm is used itself; for haNone and
// the MD family the choice follows the hash's length, so a bare 48-byte hash gets SHA-384, and a
// 16-byte MD5 value, which has no case, gets SHA-256.
HA NonceHash(HA algorithm, size_t hashLength) {
  if (algorithm != HA::haNone && algorithm != HA::haMD5 && algorithm != HA::haMD4 && algorithm != HA::haMD2)
    return algorithm;
  switch (hashLength) {
    case 20: return HA::haSHA1;
    case 28: return HA::haSHA2_224;
    case 48: return HA::haSHA2_384;
    case 64: return HA::haSHA2_512;
    default: return HA::haSHA2_256;
  }
}

// The deterministic nonce k in [1, q-1] of the private key x and the message hash, both
// secrets as limbs of q's length: the key's octets, each candidate and its comparison
// with q take the same steps whatever their values. Only whether a candidate is taken
// comes out (a candidate left is never used).
class TNonceGenerator {
 public:
  using u64 = scmath::u64;

  TNonceGenerator(const TBigInteger& q, const u64* x, const TBytes& hash, HA hashAlgorithm)
      : q_(q.Limbs()),
        n_(q_.size()),
        qlen_(q.BitCount()),
        rlen_((qlen_ + 7) / 8),
        hashClass_(CipherFactory::GetHashClass(hashAlgorithm)) {
    const size_t hlen = static_cast<size_t>(hashClass_->HashSize());
    TBytes xOctets(static_cast<size_t>(rlen_));
    scmath::LimbsToBytes(xOctets.data(), xOctets.size(), x);
    TBigInteger h = Bits2Int(hash, qlen_);  // public
    // One subtraction is enough: h has at most qlen bits and q has its top bit set, so h is below
    // 2q.
    if (h.GreaterOrEqual(q)) h = h.Sub(q);
    TBytes hOctets = h.GetBytesPadded(rlen_);
    v_.assign(hlen, 0x01);
    k_.assign(hlen, 0x00);
    // The two seeding rounds of RFC 6979 differ only in the byte between V and the key. In each,
    // the new key is computed with the old key and old V, and V is then renewed under the new key.
    // Changing that order would give other nonces and so other signatures.
    for (uint8_t round : {0x00, 0x01}) {
      TBytes input = v_;
      input.push_back(round);
      input.insert(input.end(), xOctets.begin(), xOctets.end());
      input.insert(input.end(), hOctets.begin(), hOctets.end());
      Rekey(Mac(input));
      v_ = Mac(v_);
      Wipe(input);
    }
    Wipe(xOctets);
  }
  ~TNonceGenerator() {
    Wipe(v_);
    Wipe(k_);
  }

  size_t Limbs() const { return n_; }

  // The next nonce into Limbs() limbs.
  void Next(u64* k) {
    std::vector<u64> difference(n_);
    for (;;) {
      TBytes t;
      // Collects digests until there are as many bytes as q has. A 521-bit q needs 66 bytes, so
      // SHA-256 runs three times for 96 bytes and the rest is cut off.
      while (static_cast<int32_t>(t.size()) < rlen_) {
        v_ = Mac(v_);
        t.insert(t.end(), v_.begin(), v_.end());
      }
      t.resize(static_cast<size_t>(rlen_));
      // The leftmost qlen bits of t.
      scmath::BytesToLimbs(k, n_, t.data(), t.size());
      Wipe(t);
      const unsigned shift = static_cast<unsigned>(8 * rlen_ - qlen_);
      // Moves the number down so that only its top qlen bits remain, 528 - 521 = 7 places for a
      // 521-bit q. The test keeps out a shift of 0, for which 64 - shift would be a shift by the
      // full word width, undefined in C++.
      if (shift != 0) {
        for (size_t i = 0; i < n_; ++i) k[i] = (k[i] >> shift) | (i + 1 < n_ ? k[i + 1] << (64 - shift) : 0);
      }
      u64 any = 0;
      for (size_t i = 0; i < n_; ++i) any |= k[i];
      // SubN's borrow, 1 when k is below q, becomes a mask of all ones. Together with the test for
      // zero it accepts k from 1 to q - 1 and nothing else, without a branch on k.
      const u64 below = static_cast<u64>(0) - scmath::SubN(difference.data(), k, q_.data(), n_);
      u64 taken = below & ~scmath::IsZeroMask(any);
      SecureZero(difference.data(), difference.size() * sizeof(u64));
      scmath::Declassify(&taken, sizeof taken);
      TBytes input = v_;
      input.push_back(0x00);
      // The state moves on even when the candidate is accepted. A signer that gets a zero r or s
      // calls Next again and so receives a different nonce, as RFC 6979 has it, instead of looping
      // on the same one.
      Rekey(Mac(input));
      v_ = Mac(v_);
      if (taken != 0) return;
    }
  }

 private:
  TBytes Mac(const TBytes& data) { return THMAC(hashClass_, k_).ComputeHash(data); }
  void Rekey(TBytes key) {
    // The argument was computed with the old key before this call, so the old key can be wiped
    // here before it is replaced.
    Wipe(k_);
    k_ = std::move(key);
  }

  // A reference into the caller's q, not a copy: the number given to the constructor must outlive
  // the generator. Both signers pass a member of the key or the curve's order.
  const std::vector<u64>& q_;
  size_t n_;
  int32_t qlen_, rlen_;
  THashAlgorithmClass hashClass_;
  TBytes v_, k_;
};

// A private scalar as limbs of the given count (it is below the group order), wiped when done.
struct TSecretLimbs {
  // A zero TBigInteger gives a zero-filled buffer of count limbs, which is how the signers make
  // room for the nonce. The copy operations are deleted so that the secret stays in one buffer,
  // which the destructor wipes.
  TSecretLimbs(const TBigInteger& value, size_t count) : limbs(value.LimbsPadded(count)) { limbs.resize(count); }
  ~TSecretLimbs() { SecureZero(limbs.data(), limbs.size() * sizeof(uint64_t)); }
  TSecretLimbs(const TSecretLimbs&) = delete;
  TSecretLimbs& operator=(const TSecretLimbs&) = delete;
  uint64_t* data() { return limbs.data(); }
  std::vector<uint64_t> limbs;
};

// The cast throws std::bad_cast for a point of another type, such as the TScX25519Point of the
// Curve25519 keys. ECVerifyHash turns the x25519 curve away before it gets here.
const TScECPointBI& AsPointBI(const TScCustomECPoint& point) { return dynamic_cast<const TScECPointBI&>(point); }

}  // namespace

// --- Life ---------------------------------------------------------------------------------------

TScKey::TScKey(TScStorageList* list) : TScStorageItem(list), random_(RequireScRandom()) {}

TScKey::~TScKey() = default;

void TScKey::Clear() {
  // Drops this key's hold on the parts. A view that is still running keeps the objects alive until
  // it ends.
  rsa_.reset();
  dsa_.reset();
  ec_.reset();
  algorithm_ = aaRSA;
}

void TScKey::Assign(const TScStorageItem* source) {
  const auto* key = dynamic_cast<const TScKey*>(source);
  if (key == nullptr || key == this || key->ClassType() != ClassType()) {
    // A null source, the key itself or an object of a different class has no parts to copy here
    // and is left to the base class.
    TScStorageItem::Assign(source);
    return;
  }
  // Copied under the source's lock alone, then assigned under this key's change lock: two
  // keys assigned to each other on two threads never wait for each other's lock.
  TScKey copy;
  {
    TLock guard(key->ItemLock());
    copy.InternalAssign(key);
  }
  TScStorageItem::Assign(&copy);
}

void TScKey::InternalAssign(const TScStorageItem* source) {
  const auto& other = static_cast<const TScKey&>(*source);
  Clear();
  algorithm_ = other.algorithm_;
  // The parts are copied deeply, unlike in View, so the two keys share no blinding state and
  // either can change alone. TEC is copied field by field because its point sits behind a
  // unique_ptr and has to be cloned.
  if (other.rsa_) rsa_ = std::make_unique<TRSA>(*other.rsa_);
  if (other.dsa_) dsa_ = std::make_unique<TDSA>(*other.dsa_);
  if (other.ec_) {
    ec_ = std::make_unique<TEC>();
    ec_->curve = other.ec_->curve;
    ec_->ed25519 = other.ec_->ed25519;
    ec_->publicPoint = other.ec_->publicPoint ? other.ec_->publicPoint->Clone() : nullptr;
    ec_->d = other.ec_->d;
    ec_->seed = other.ec_->seed;
    ec_->isPrivate = other.ec_->isPrivate;
  }
  pss_.Assign(&other.pss_);
  if (other.Ready()) MarkReady();
}

// --- Queries ----------------------------------------------------------------------------------

TScAsymmetricAlgorithm TScKey::Algorithm() {
  const auto locked = LockReady();
  return algorithm_;
}

int32_t TScKey::GetBitCount() {
  const auto locked = LockReady();
  switch (algorithm_) {
    case aaRSA: return rsa_->parts.N.BitCount();
    case aaDSA: return dsa_->parts.P.BitCount();
    // For an elliptic curve the size is that of the group order, not of the field.
    default: return ec_->curve->Order().BitCount();
  }
}

bool TScKey::GetIsPrivate() {
  const auto locked = LockReady();
  switch (algorithm_) {
    case aaRSA: return rsa_->isPrivate;
    case aaDSA: return dsa_->isPrivate;
    default: return ec_->isPrivate;
  }
}

bool TScKey::Equals(const TScStorageItem* other) const {
  const auto* key = dynamic_cast<const TScKey*>(other);
  if (key == nullptr) return false;
  // Both keys read whole: their item locks together, taken without an order between them.
  std::unique_lock<TCriticalSection> mine(ItemLock(), std::defer_lock), theirs(key->ItemLock(), std::defer_lock);
  // A key compared with itself has a single lock, which is taken once through mine while theirs
  // stays unlocked.
  if (&ItemLock() == &key->ItemLock()) mine.lock();
  else std::lock(mine, theirs);
  if (!Ready() || !key->Ready() || key->algorithm_ != algorithm_) return false;
  if (key == this) return true;
  switch (algorithm_) {
    case aaRSA: {
      const TScRSAParts &a = rsa_->parts, &b = key->rsa_->parts;
      if (!(a.N == b.N) || !(a.E == b.E)) return false;
      // The private parts count only when both keys have them. A public key thus equals the
      // private key it belongs to, for DSA and the curves as well, and callers that need the
      // private half must ask GetIsPrivate.
      return !(rsa_->isPrivate && key->rsa_->isPrivate) || a.D == b.D;
    }
    case aaDSA: {
      const TScDSAParts &a = dsa_->parts, &b = key->dsa_->parts;
      if (!(a.P == b.P) || !(a.Q == b.Q) || !(a.G == b.G) || !(a.Y == b.Y)) return false;
      return !(dsa_->isPrivate && key->dsa_->isPrivate) || a.X == b.X;
    }
    default: {
      if (ec_->curve != key->ec_->curve || ec_->ed25519 != key->ec_->ed25519) return false;
      if (ec_->curve->EncodePoint(*ec_->publicPoint) != key->ec_->curve->EncodePoint(*key->ec_->publicPoint))
        return false;
      if (!(ec_->isPrivate && key->ec_->isPrivate)) return true;
      return ec_->ed25519 ? ec_->seed == key->ec_->seed : ec_->d == key->ec_->d;
    }
  }
}

void TScKey::CheckPrivate() {
  if (!GetIsPrivate()) RaiseScError(seCannotSignData);
}

// --- Making keys --------------------------------------------------------------------------------

void TScKey::SetRSAParts(const TScRSAParts& parts) {
  TChangeLock guard(*this);
  // The key stops being ready before the new parts are checked, and MarkReady comes only after
  // they are in place. A set of parts that is refused therefore does not leave the method as a
  // ready key.
  SetReady(false);
  // N must be odd for the Montgomery arithmetic in RSAPrivate, which works only for odd moduli. D
  // is not needed: when it is zero the key is a public one.
  if (parts.N.BitCount() < 16 || !parts.N.IsOdd() || parts.E.IsZero() || parts.E.GreaterOrEqual(parts.N))
    RaiseScError(seBrokenKey);
  auto rsa = std::make_unique<TRSA>();
  rsa->parts = parts;
  TScRSAParts& p = rsa->parts;
  rsa->isPrivate = !p.D.IsZero();
  if (rsa->isPrivate && !p.P.IsZero() && !p.Q.IsZero()) {
    // Primes that do not multiply to N would make the CRT result wrong for every input, so they
    // are refused here rather than found at the first signature.
    if (!(p.P.Mul(p.Q) == p.N)) RaiseScError(seBrokenKey);
    TBigInteger one = TBigInteger::CreateFromInt64(1);
    // Missing CRT values are derived, given ones are kept. With P = 251, Q = 257, E = 3 and D =
    // 42667, DP is 42667 mod 250 = 167, DQ is 42667 mod 256 = 171, and InverseQ is 42, since 257 *
    // 42 leaves 1 modulo 251.
    if (p.DP.IsZero()) p.DP = p.D.Mod(p.P.Sub(one));
    if (p.DQ.IsZero()) p.DQ = p.D.Mod(p.Q.Sub(one));
    if (p.InverseQ.IsZero()) p.InverseQ = p.Q.ModInverse(p.P);
    rsa->crt = true;
  }
  rsa_ = std::move(rsa);
  algorithm_ = aaRSA;
  MarkReady();
  // While import_depth_ is not zero the setter leaves the saving out; the other setters hold to
  // the same rule.
  if (import_depth_ == 0) SaveIfReady();
}

TScRSAParts TScKey::GetRSAParts() {
  const auto locked = LockReady();
  if (algorithm_ != aaRSA) RaiseScError(seInvalidPublicKeyAlgorithm);
  return rsa_->parts;
}

void TScKey::SetDSAParts(const TScDSAParts& parts) {
  TChangeLock guard(*this);
  SetReady(false);
  // P and Q must be odd because DSASignHash does Montgomery arithmetic modulo P and field
  // arithmetic modulo Q. X may be zero, which passes the bound and marks the key as public only; X
  // is the secret here, hence the comparison through BelowBound.
  if (parts.P.BitCount() < 16 || parts.Q.IsZero() || parts.G.IsZero() || parts.Y.IsZero() ||
      !parts.P.IsOdd() || !BelowBound(parts.X, parts.Q) || !parts.Q.IsOdd())
    RaiseScError(seBrokenKey);
  dsa_ = std::make_unique<TDSA>();
  dsa_->parts = parts;
  dsa_->isPrivate = !parts.X.IsZero();
  algorithm_ = aaDSA;
  MarkReady();
  if (import_depth_ == 0) SaveIfReady();
}

TScDSAParts TScKey::GetDSAParts() {
  const auto locked = LockReady();
  if (algorithm_ != aaDSA) RaiseScError(seInvalidPublicKeyAlgorithm);
  return dsa_->parts;
}

void TScKey::SetECParts(TScECName curve, const TBigInteger& privateScalar, const TBytes& publicPoint) {
  TChangeLock guard(*this);
  SetReady(false);
  auto ec = std::make_unique<TEC>();
  ec->curve = TScCustomECCryptography::ForName(curve);
  // X25519 scalars are exempt: a clamped one has bit 254 set and so lies above the group order,
  // which is a little over 2^252.
  if (curve != x25519 && !BelowBound(privateScalar, ec->curve->Order())) RaiseScError(seBrokenKey);
  ec->d = privateScalar;
  ec->isPrivate = !privateScalar.IsZero();
  // A given point is decoded and used. Without one it is computed as the scalar times the base
  // point, which is what GenerateEC relies on when it passes empty bytes. With neither point nor
  // scalar there is no key.
  if (!publicPoint.empty()) ec->publicPoint = ec->curve->DecodePoint(publicPoint);
  else if (ec->isPrivate) ec->publicPoint = ec->curve->MultiplyPoint(*ec->curve->BasePoint(), privateScalar);
  else RaiseScError(seBrokenKey);
  if (const auto* p = dynamic_cast<const TScECPointBI*>(ec->publicPoint.get()); p && p->IsInfinity())
    RaiseScError(seBrokenKey);
  ec_ = std::move(ec);
  algorithm_ = aaEC;
  MarkReady();
  if (import_depth_ == 0) SaveIfReady();
}

void TScKey::SetCurve25519Public(const TBytes& keyBits, bool ed25519) {
  TChangeLock guard(*this);
  SetReady(false);
  if (keyBits.size() != 32 || (ed25519 && !TScEd25519::IsValidPublicKey(keyBits))) RaiseScError(seBrokenKey);
  ec_ = std::make_unique<TEC>();
  ec_->curve = TScCustomECCryptography::ForName(x25519);
  ec_->ed25519 = ed25519;
  ec_->publicPoint = std::make_unique<TScX25519Point>(keyBits);
  algorithm_ = aaEC;
  MarkReady();
  if (import_depth_ == 0) SaveIfReady();
}

void TScKey::SetCurve25519Private(const TBytes& privateBytes, bool ed25519) {
  TChangeLock guard(*this);
  SetReady(false);
  if (privateBytes.size() != 32) RaiseScError(seBrokenKey);
  auto ec = std::make_unique<TEC>();
  ec->curve = TScCustomECCryptography::ForName(x25519);
  ec->ed25519 = ed25519;
  ec->isPrivate = true;
  if (ed25519) {
    ec->seed = privateBytes;
    ec->publicPoint = std::make_unique<TScX25519Point>(TScEd25519::PublicKeyFromSeed(privateBytes));
  } else {
    TBytes le = privateBytes;
    // X25519 keys are little-endian byte strings while CreateFromBytes reads the most significant
    // byte first. GetCurve25519Private reverses again after padding to 32 bytes, so a key whose
    // last bytes are zero comes back at full length.
    std::reverse(le.begin(), le.end());
    ec->d = TBigInteger::CreateFromBytes(le);
    Wipe(le);
    ec->publicPoint = ec->curve->MultiplyPoint(*ec->curve->BasePoint(), ec->d);
  }
  ec_ = std::move(ec);
  algorithm_ = aaEC;
  MarkReady();
  if (import_depth_ == 0) SaveIfReady();
}

void TScKey::GenerateEC(TScECName curve) {
  const TScCustomECCryptography* c = TScCustomECCryptography::ForName(curve);
  SetECParts(curve, c->GeneratePrivateKey(), TBytes());
}

const TScCustomECCryptography* TScKey::ECCryptography() {
  const auto locked = LockReady();
  return ec_ ? ec_->curve : nullptr;
}

const TScCustomECPoint* TScKey::PublicPoint() {
  const auto locked = LockReady();
  // The point still belongs to the key. A pointer kept across Clear or one of the setters may
  // refer to an object that has been released.
  return ec_ ? ec_->publicPoint.get() : nullptr;
}

bool TScKey::IsEd25519() {
  const auto locked = LockReady();
  return ec_ && ec_->ed25519;
}

TBigInteger TScKey::GetECPrivateScalar() {
  const auto locked = LockReady();
  if (algorithm_ != aaEC) RaiseScError(seInvalidPublicKeyAlgorithm);
  // Curve25519 keys give zero here, not an error. Their private bytes are to be had from
  // GetCurve25519Private only, because an Ed25519 seed is not a scalar.
  return ec_->curve->Name() == x25519 ? TBigInteger() : ec_->d;
}

TBytes TScKey::GetCurve25519Private() {
  const auto locked = LockReady();
  if (algorithm_ != aaEC || ec_->curve->Name() != x25519) RaiseScError(seInvalidPublicKeyAlgorithm);
  if (!ec_->isPrivate) return {};
  if (ec_->ed25519) return ec_->seed;
  TBytes le = ec_->d.GetBytesPadded(32);
  std::reverse(le.begin(), le.end());
  return le;
}

// --- Signatures -----------------------------------------------------------------------------------

// The signatures and the encryption run on a view: the item lock is held only while the view
// takes the key's state, so that one key signs and decrypts on several threads at once while
// a change of it on another thread waits for no operation.
void TScKey::View(TScKey& view) {
  const auto locked = LockReady();
  view.algorithm_ = algorithm_;
  // The three pointers are shared, not copied, so taking a view costs little and the views use one
  // blinding pair. Only the PSS parameters are copied.
  view.rsa_ = rsa_;
  view.dsa_ = dsa_;
  view.ec_ = ec_;
  view.pss_.Assign(&pss_);
  // Marks the object as a view, so the operation called on it through OnView runs its body instead
  // of making another view.
  view.view_ = true;
  view.MarkReady();
}

TBytes TScKey::Sign(const TBytes& data, TScHashAlgorithm hash, TScPaddingMode padding) {
  if (!view_) return OnView([&](TScKey& view) { return view.Sign(data, hash, padding); });
  const auto locked = LockReady();
  // Ed25519 takes the message itself, so hash and padding have no effect here. The private half is
  // checked in this branch because it returns before SignHash, which checks it for the other keys.
  if (IsEd25519()) {
    CheckPrivate();
    return TScEd25519::Sign(ec_->seed, static_cast<const TScX25519Point&>(*ec_->publicPoint).Value, data);
  }
  TBytes digest = Digest(hash, data);
  return SignHash(digest, hash, padding);
}

TBytes TScKey::SignHash(const TBytes& hash, TScHashAlgorithm hashAlgorithm, TScPaddingMode padding) {
  if (!view_) return OnView([&](TScKey& view) { return view.SignHash(hash, hashAlgorithm, padding); });
  const auto locked = LockReady();
  CheckPrivate();
  switch (algorithm_) {
    case aaRSA: return RSASignHash(hash, hashAlgorithm, padding);
    case aaDSA: return DSASignHash(hash, hashAlgorithm);
    default:
      // An Ed25519 key signs the given bytes as if they were the message. The result matches Sign
      // only when both are given the same bytes, not when this one gets the message's hash;
      // VerifyHashSign mirrors this.
      if (ec_->ed25519)
        return TScEd25519::Sign(ec_->seed, static_cast<const TScX25519Point&>(*ec_->publicPoint).Value, hash);
      return ECSignHash(hash, hashAlgorithm);
  }
}

bool TScKey::VerifySign(const TBytes& data, const TBytes& signature, TScHashAlgorithm hash, TScPaddingMode padding) {
  if (!view_) return OnView([&](TScKey& view) { return view.VerifySign(data, signature, hash, padding); });
  const auto locked = LockReady();
  if (IsEd25519()) return TScEd25519::Verify(static_cast<const TScX25519Point&>(*ec_->publicPoint).Value, data, signature);
  TBytes digest = Digest(hash, data);
  return VerifyHashSign(digest, signature, hash, padding);
}

bool TScKey::VerifyHashSign(const TBytes& hash, const TBytes& signature, TScHashAlgorithm hashAlgorithm,
                            TScPaddingMode padding) {
  if (!view_) return OnView([&](TScKey& view) { return view.VerifyHashSign(hash, signature, hashAlgorithm, padding); });
  const auto locked = LockReady();
  switch (algorithm_) {
    case aaRSA: return RSAVerifyHash(hash, signature, hashAlgorithm, padding);
    case aaDSA: return DSAVerifyHash(hash, signature);
    default:
      if (ec_->ed25519)
        return TScEd25519::Verify(static_cast<const TScX25519Point&>(*ec_->publicPoint).Value, hash, signature);
      return ECVerifyHash(hash, signature);
  }
}

// --- RSA ----------------------------------------------------------------------------------------

TBigInteger TScKey::RSAPublic(const TBigInteger& m) { return m.ModPowPublic(rsa_->parts.E, rsa_->parts.N); }

// m^D mod N with CRT when the primes are known, blinded by a random r: (m r^E)^D r^-1, on
// limbs of fixed length from the blinded input to the unblinded output.
TBigInteger TScKey::RSAPrivate(const TBigInteger& m) {
  const TScRSAParts& k = rsa_->parts;
  if (m.GreaterOrEqual(k.N)) RaiseScError(seInvalidInputArgs);
  using u64 = uint64_t;
  const size_t nl = k.N.Limbs().size();
  const auto wipe = [](std::vector<u64>& v) { SecureZero(v.data(), v.size() * sizeof(u64)); };
  // N is public: R^2 mod N by a division.
  const std::vector<u64> rrN =
      TBigInteger::CreateFromInt64(1).ShiftLeft(static_cast<int32_t>(128 * nl)).Mod(k.N).LimbsPadded(nl);
  std::vector<u64> rE, rInverse;
  {
    TRSA::TBlinding& b = *rsa_->blinding;
    std::lock_guard<std::mutex> hold(b.lock);
    scmath::TMontgomery mont(k.N.Limbs().data(), nl);
    std::vector<u64> t(nl);
    // A new r is drawn on the first use and after every 32: that call leaves uses at 1, the next
    // 31 calls square the pair, and the last of them brings uses back to 0.
    if (b.uses == 0 || b.rE.size() != nl) {
      // r^-1 = u (r u)^-1 for another random u: the inversion, which is not in constant
      // time, sees r u only, which tells nothing of r.
      std::vector<u64> one(nl, 0), r(nl), u(nl), ru(nl), inverse;
      one[0] = 1;
      const auto draw = [&](std::vector<u64>& v) {  // a random value below N
        TBytes random = ScRandomBytes(8 * nl);
        for (size_t i = 0; i < nl; ++i) std::memcpy(&t[i], &random[8 * i], 8);
        Wipe(random);
        mont.Mul(v.data(), t.data(), rrN.data());  // t R mod N
        mont.Mul(v.data(), v.data(), one.data());  // t mod N
      };
      for (;;) {
        draw(r);
        draw(u);
        mont.Mul(t.data(), r.data(), u.data());
        mont.Mul(ru.data(), t.data(), rrN.data());
        // ModInverse raises when r u has no inverse modulo N. The loop then draws both values
        // anew, since the pair cannot be repaired.
        try {
          inverse = TBigInteger::CreateFromLimbs(ru).ModInverse(k.N).LimbsPadded(nl);
          break;
        } catch (const EScError&) {
          // r u shares a factor with N: try others
        }
      }
      b.rInverse.resize(nl);
      b.rE.resize(nl);
      // Gives (r u)^-1 u = r^-1, first with a factor R^-1 and, after the next product, without it.
      mont.Mul(t.data(), inverse.data(), u.data());
      mont.Mul(b.rInverse.data(), t.data(), rrN.data());
      mont.PowPublic(b.rE.data(), r.data(), k.E.Limbs().data(), k.E.Limbs().size(), rrN.data());  // E is public
      for (auto* v : {&r, &u, &ru, &inverse}) wipe(*v);
      b.uses = 0;
    } else {
      // Squaring keeps the two halves matched: (r^E)^2 is (r^2)^E, and (r^-1)^2 is the inverse of
      // r^2. Both must be squared together, or the unblinding would no longer undo the blinding.
      for (auto* v : {&b.rE, &b.rInverse}) {
        mont.Sqr(t.data(), v->data());
        mont.Mul(v->data(), t.data(), rrN.data());
      }
    }
    wipe(t);
    b.uses = (b.uses + 1) % TRSA::kBlindingUses;
    // Copies are taken while the lock is held, and the long exponentiation runs after it is
    // released. Other threads can then square the shared pair without changing the one in use
    // here.
    rE = b.rE;
    rInverse = b.rInverse;
  }
  // Every secret part zero-extended to the length of N or of its prime.
  const auto padded = [](const TBigInteger& v, size_t n) { return v.LimbsPadded(std::max(n, v.Limbs().size())); };
  const std::vector<u64> input = m.LimbsPadded(nl);
  std::vector<u64> out(nl), p, q, dp, dq, qInverse, d;
  scmath::TRsaPrivateLimbs key;
  key.n = k.N.Limbs().data();
  key.rrN = rrN.data();
  key.nLimbs = nl;
  // key holds bare pointers into the vectors above it, so those must live and keep their size
  // until RsaPrivate returns. Only one side is filled: the CRT values or D.
  if (rsa_->crt) {
    const size_t pl = k.P.Limbs().size(), ql = k.Q.Limbs().size();
    p = k.P.Limbs();
    q = k.Q.Limbs();
    dp = padded(k.DP, pl);
    dq = padded(k.DQ, ql);
    qInverse = padded(k.InverseQ, pl);
    key.p = p.data();
    key.q = q.data();
    key.pLimbs = pl;
    key.qLimbs = ql;
    key.dp = dp.data();
    key.dpLimbs = dp.size();
    key.dq = dq.data();
    key.dqLimbs = dq.size();
    key.qInverse = qInverse.data();
    key.qInverseLimbs = qInverse.size();
  } else {
    d = padded(k.D, nl);
    key.d = d.data();
    key.dLimbs = d.size();
  }
  scmath::RsaPrivate(out.data(), input.data(), rE.data(), rInverse.data(), key);
  for (auto* v : {&rE, &rInverse, &p, &q, &dp, &dq, &qInverse, &d}) wipe(*v);
  TBigInteger s = TBigInteger::CreateFromLimbs(std::move(out));  // the result is public
  // A fault in the private operation must not give away the primes.
  if (!(RSAPublic(s) == m)) RaiseScError(seInternalError);
  return s;
}

TBytes TScKey::RSASignHash(const TBytes& hash, TScHashAlgorithm hashAlgorithm, TScPaddingMode padding) {
  const int32_t k = ByteLength(rsa_->parts.N);
  TBytes em;
  if (padding == pmPKCS1) em = Pkcs1SignaturePad(hash, hashAlgorithm, k);
  else if (padding == pmPSS) em = PssEncode(hash, rsa_->parts.N.BitCount() - 1, pss_, random_);
  else RaiseScError(seInvalidInputArgs);
  return RSAPrivate(TBigInteger::CreateFromBytes(em)).GetBytesPadded(k);
}

bool TScKey::RSAVerifyHash(const TBytes& hash, const TBytes& signature, TScHashAlgorithm hashAlgorithm,
                           TScPaddingMode padding) {
  const int32_t k = ByteLength(rsa_->parts.N);
  if (signature.size() != static_cast<size_t>(k)) return false;
  TBigInteger s = TBigInteger::CreateFromBytes(signature);
  // A signature at or above N is refused: s + N would otherwise verify just as s does, giving one
  // message two accepted forms.
  if (s.GreaterOrEqual(rsa_->parts.N)) return false;
  TBigInteger m = RSAPublic(s);
  if (padding == pmPKCS1) {
    TBytes expected;
    try {
      // Verification builds the whole expected block and compares it, instead of parsing the one
      // recovered from the signature. No part of the padding can then go unexamined. The encoder
      // raises for a hash of the wrong size or an N that is too small, which here means an invalid
      // signature.
      expected = Pkcs1SignaturePad(hash, hashAlgorithm, k);
    } catch (const EScError&) {
      return false;
    }
    TBytes em = m.GetBytesPadded(k);
    return CompareBufConstTime(em.data(), expected.data(), k) == 0;
  }
  if (padding == pmPSS) {
    const int32_t emBits = rsa_->parts.N.BitCount() - 1;
    // The encoded block has at most emBits bits, so a larger number cannot have come from
    // PssEncode. When N has 2049 bits it might not even fit the 256 bytes asked for in the next
    // line.
    if (m.BitCount() > emBits) return false;
    return PssVerify(hash, m.GetBytesPadded((emBits + 7) / 8), emBits, pss_);
  }
  RaiseScError(seInvalidInputArgs);
}

TBytes TScKey::Encrypt(const TBytes& data, TScPaddingMode padding) {
  if (!view_) return OnView([&](TScKey& view) { return view.Encrypt(data, padding); });
  const auto locked = LockReady();
  if (algorithm_ == aaDSA) RaiseScError(seDSACannotEncrypt);
  if (algorithm_ == aaEC) RaiseScError(seECCannotEncrypt);
  if (padding != pmPKCS2) RaiseScError(seInvalidInputArgs);
  const int32_t k = ByteLength(rsa_->parts.N);
  // Leaves room for 00 02, eight padding bytes and the zero before the data: a 2048-bit key takes
  // at most 256 - 11 = 245 bytes. Testing k first keeps k - 11 from turning into a huge unsigned
  // number.
  if (k < 11 || data.size() > static_cast<size_t>(k - 11)) RaiseScError(seInvalidInputArgs);
  const int32_t length = static_cast<int32_t>(data.size());
  TBytes em(static_cast<size_t>(k), 0);
  em[1] = 2;
  // Padding bytes must not be zero, as the first zero marks where the data begins, so a zero is
  // drawn again. For 48 bytes of data in a 256-byte block the padding fills 2 to 206, index 207
  // keeps the zero from the initial fill and the data starts at 208.
  for (int32_t i = 2; i < k - length - 1; ++i) {
    do random_.Random(&em[static_cast<size_t>(i)], 1);
    while (em[static_cast<size_t>(i)] == 0);
  }
  std::copy(data.begin(), data.end(), em.end() - length);
  TBytes c = RSAPublic(TBigInteger::CreateFromBytes(em)).GetBytesPadded(k);
  Wipe(em);
  return c;
}

TBytes TScKey::Decrypt(const TBytes& data, TScPaddingMode padding) {
  if (!view_) return OnView([&](TScKey& view) { return view.Decrypt(data, padding); });
  const auto locked = LockReady();
  if (algorithm_ != aaRSA || !rsa_->isPrivate) RaiseScError(seCannotDecryptData);
  if (padding != pmPKCS2) RaiseScError(seInvalidInputArgs);
  const int32_t k = ByteLength(rsa_->parts.N);
  if (data.size() != static_cast<size_t>(k)) RaiseScError(seInvalidInputArgs);
  TBigInteger c = TBigInteger::CreateFromBytes(data);
  if (c.GreaterOrEqual(rsa_->parts.N)) RaiseScError(seIPCorruptData);
  TBytes em = RSAPrivate(c).GetBytesPadded(k);
  // Look at every byte whatever the padding holds: the first zero after the padding
  // string, which must be at least 8 bytes long.
  uint32_t bad = em[0] | (em[1] ^ 2u);
  size_t separator = 0;
  for (size_t i = 2; i < em.size(); ++i) {
    uint32_t isZero = (static_cast<uint32_t>(em[i]) - 1u) >> 31;  // 1 for a zero byte
    // Only the first zero byte passes, because separator stays 0 until one is found. The next line
    // turns the flag into a full mask and stores the index; later zeros, which may belong to the
    // message, change nothing.
    uint32_t first = isZero & static_cast<uint32_t>(separator == 0);
    separator |= (static_cast<size_t>(0) - first) & i;
  }
  // The padding starts at index 2, so eight bytes of it put the separator at 10 or later. A block
  // without any zero leaves separator at 0 and fails the same test.
  bad |= static_cast<uint32_t>(separator < 10);
  if (bad != 0) {
    Wipe(em);
    RaiseScError(seIPCorruptData);
  }
  TBytes message(em.begin() + static_cast<std::ptrdiff_t>(separator) + 1, em.end());
  Wipe(em);
  return message;
}

TBytes TScKey::DecryptPKCS2Fixed(const TBytes& data, const TBytes& substitute) {
  if (!view_) return OnView([&](TScKey& view) { return view.DecryptPKCS2Fixed(data, substitute); });
  const auto locked = LockReady();
  if (algorithm_ != aaRSA || !rsa_->isPrivate) RaiseScError(seCannotDecryptData);
  const size_t k = static_cast<size_t>(ByteLength(rsa_->parts.N));
  const size_t length = substitute.size();
  TBytes result = substitute;
  // These tests, like the one of c against N, use only public values, so an early return tells
  // nothing of the decrypted block. The size test also puts separator at 10 or more, which leaves
  // at least eight bytes of padding.
  if (data.size() != k || length + 11 > k) return result;
  TBigInteger c = TBigInteger::CreateFromBytes(data);
  if (c.GreaterOrEqual(rsa_->parts.N)) return result;
  TBytes em = RSAPrivate(c).GetBytesPadded(static_cast<int32_t>(k));
  // 00 02, at least 8 non-zero padding bytes, a zero, then exactly length bytes: every byte
  // is looked at and the outcome only ever becomes a mask.
  const size_t separator = k - length - 1;
  uint32_t bad = em[0] | (em[1] ^ 2u) | em[separator];
  for (size_t i = 2; i < separator; ++i) bad |= (static_cast<uint32_t>(em[i]) - 1u) >> 31;
  // For any non-zero bad, either bad or its negative has the top bit set. With bad 0 the shift
  // gives 0 and 0 - 1 ends in 0xFF; with bad 5 it gives 1 and the mask is 0. The caller is not
  // told which of the two contents it received.
  const uint8_t keep = static_cast<uint8_t>(((bad | (0u - bad)) >> 31) - 1u);  // 0xFF when sound
  for (size_t i = 0; i < length; ++i) {
    result[i] = static_cast<uint8_t>((em[separator + 1 + i] & keep) | (substitute[i] & ~keep));
  }
  Wipe(em);
  return result;
}

// --- DSA ------------------------------------------------------------------------------------------

TBytes TScKey::DSASignHash(const TBytes& hash, TScHashAlgorithm hashAlgorithm) {
  const TScDSAParts& k = dsa_->parts;
  const TFpField fq(k.Q);
  TBigInteger e = Bits2Int(hash, k.Q.BitCount()).Mod(k.Q);
  const size_t ql = fq.Limbs(), pl = k.P.Limbs().size();
  TSecretLimbs x(k.X, ql), nonce(TBigInteger(), ql);
  TNonceGenerator nonces(k.Q, x.data(), hash, NonceHash(hashAlgorithm, hash.size()));
  // G^k mod p over the nonce's limbs as they are: the exponentiation's steps follow its
  // length, which is q's.
  scmath::TMontgomery mont(k.P.Limbs().data(), pl);
  std::vector<uint64_t> rr(pl), g = k.G.LimbsPadded(pl), power(pl), sLimbs(ql);
  mont.ComputeRR(rr.data());
  for (;;) {
    nonces.Next(nonce.data());
    mont.Pow(power.data(), g.data(), nonce.data(), ql, rr.data());
    scmath::Declassify(power.data(), power.size() * sizeof(uint64_t));  // r is public
    TBigInteger r = TBigInteger::CreateFromLimbs(power).Mod(k.Q);
    if (r.IsZero()) continue;
    TFe kInv, s, t;
    // Computes s = k^-1 (e + x r) mod q. With q = 11, p = 23, g = 4, x = 3, e = 6 and k = 5, r is
    // (4^5 mod 23) mod 11 = 1 and s is 9 * (6 + 3) mod 11 = 4.
    fq.Inv(kInv, fq.FromLimbs(nonce.data()));
    fq.Mul(t, fq.FromLimbs(x.data()), fq.FromBig(r));
    fq.Add(t, t, fq.FromBig(e));
    fq.Mul(s, kInv, t);
    fq.ToLimbs(sLimbs.data(), s);
    // With the nonce and a finished signature the private key can be computed, so the values
    // derived from the nonce are wiped as soon as s is known.
    SecureZero(&kInv, sizeof kInv);
    SecureZero(&t, sizeof t);
    scmath::Declassify(sLimbs.data(), sLimbs.size() * sizeof(uint64_t));
    TBigInteger sValue = TBigInteger::CreateFromLimbs(sLimbs);
    if (sValue.IsZero()) continue;
    return DerSignature(r, sValue);
  }
}

bool TScKey::DSAVerifyHash(const TBytes& hash, const TBytes& signature) {
  const TScDSAParts& k = dsa_->parts;
  TBigInteger r, s;
  if (!ParseDerSignature(signature, r, s)) return false;
  // Must precede the inversion: a zero s has no inverse, and values at or above q would be second
  // forms of a valid signature.
  if (r.IsZero() || s.IsZero() || r.GreaterOrEqual(k.Q) || s.GreaterOrEqual(k.Q)) return false;
  TBigInteger e = Bits2Int(hash, k.Q.BitCount()).Mod(k.Q);
  TBigInteger w = s.ModInverse(k.Q);
  TBigInteger u1 = e.Mul(w).Mod(k.Q), u2 = r.Mul(w).Mod(k.Q);
  // Checks that g^u1 y^u2 gives r again. Continuing the small example with y = 18, r = 1 and s =
  // 4: w is 3, u1 is 7, u2 is 3, and 8 * 13 mod 23 = 12, which is 1 modulo 11.
  TBigInteger v = k.G.ModPowPublic(u1, k.P).Mul(k.Y.ModPowPublic(u2, k.P)).Mod(k.P).Mod(k.Q);
  return v == r;
}

// --- ECDSA ----------------------------------------------------------------------------------------

namespace {

// The field modulo a curve's order, made once per curve.
const TFpField& OrderField(const TScCustomECCryptography& curve) {
  static std::array<std::unique_ptr<TFpField>, ScECNameCount> fields;
  static std::array<std::once_flag, ScECNameCount> made;
  const TScECName name = curve.Name();
  // call_once lets several threads ask for the same curve at once while one of them builds the
  // field. The entry is found by the curve's name and stays for the life of the process, so the
  // returned reference can be kept.
  std::call_once(made[name], [&] { fields[name] = std::make_unique<TFpField>(curve.Order()); });
  return *fields[name];
}

}  // namespace

TBytes TScKey::ECSignHash(const TBytes& hash, TScHashAlgorithm hashAlgorithm) {
  if (ec_->curve->Name() == x25519) RaiseScError(seInvalidPublicKeyAlgorithm);
  const TBigInteger& n = ec_->curve->Order();
  const TFpField& fn = OrderField(*ec_->curve);
  TBigInteger e = Bits2Int(hash, n.BitCount()).Mod(n);
  const TScCustomECCryptography& curve = *ec_->curve;
  // The x coordinate is a field element and the scalars are modulo the order, so their limb counts
  // are kept apart. x and y have room for MaxLimbs, of which only the first fl are read for r.
  const size_t nl = fn.Limbs(), fl = curve.FieldLimbs();
  TSecretLimbs d(ec_->d, nl), nonce(TBigInteger(), nl);
  TNonceGenerator nonces(n, d.data(), hash, NonceHash(hashAlgorithm, hash.size()));
  auto g = curve.BasePoint();
  std::array<uint64_t, scmath::MaxLimbs> x{}, y{};
  std::vector<uint64_t> sLimbs(nl);
  for (;;) {
    nonces.Next(nonce.data());
    const bool finite = curve.MultiplySecret(x.data(), y.data(), *g, nonce.data());
    // r, from k G's x, is public; y goes unused.
    scmath::Declassify(x.data(), sizeof x);
    SecureZero(y.data(), sizeof y);
    // A point at infinity has no x coordinate to make r from; the next nonce is tried, as it is
    // for a zero r or s.
    if (!finite) continue;
    TBigInteger r =
        TBigInteger::CreateFromLimbs(std::vector<uint64_t>(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(fl)))
            .Mod(n);
    if (r.IsZero()) continue;
    TFe kInv, s, t;
    fn.Inv(kInv, fn.FromLimbs(nonce.data()));
    fn.Mul(t, fn.FromLimbs(d.data()), fn.FromBig(r));
    fn.Add(t, t, fn.FromBig(e));
    // The same equation as in DSA, s = k^-1 (e + d r), here modulo the curve's order n.
    fn.Mul(s, kInv, t);
    fn.ToLimbs(sLimbs.data(), s);
    SecureZero(&kInv, sizeof kInv);
    SecureZero(&t, sizeof t);
    scmath::Declassify(sLimbs.data(), sLimbs.size() * sizeof(uint64_t));
    TBigInteger sValue = TBigInteger::CreateFromLimbs(sLimbs);
    if (sValue.IsZero()) continue;
    return DerSignature(r, sValue);
  }
}

bool TScKey::ECVerifyHash(const TBytes& hash, const TBytes& signature) {
  if (ec_->curve->Name() == x25519) RaiseScError(seInvalidPublicKeyAlgorithm);
  const TBigInteger& n = ec_->curve->Order();
  TBigInteger r, s;
  if (!ParseDerSignature(signature, r, s)) return false;
  if (r.IsZero() || s.IsZero() || r.GreaterOrEqual(n) || s.GreaterOrEqual(n)) return false;
  TBigInteger e = Bits2Int(hash, n.BitCount()).Mod(n);
  const TFpField& fn = OrderField(*ec_->curve);
  TFe w, u1f, u2f;
  fn.Inv(w, fn.FromBig(s));
  fn.Mul(u1f, w, fn.FromBig(e));
  fn.Mul(u2f, w, fn.FromBig(r));
  TBigInteger u1 = fn.ToBig(u1f), u2 = fn.ToBig(u2f);
  const TScCustomECCryptography& c = *ec_->curve;
  const TScECPointBI& q = AsPointBI(*ec_->publicPoint);
  // secp256r1 has a combined routine working on four 64-bit limbs for each coordinate and scalar.
  // A public point at infinity has no coordinates to hand over and takes the general path.
  if (c.Name() == secp256r1 && !q.IsInfinity()) {
    // u1 G + u2 Q in one pass, one conversion to affine coordinates.
    std::vector<uint64_t> a = u1.LimbsPadded(4), b = u2.LimbsPadded(4), qx = q.X.LimbsPadded(4),
                          qy = q.Y.LimbsPadded(4), x(4), y(4);
    if (!p256::MultiplyAdd(x.data(), y.data(), a.data(), qx.data(), qy.data(), b.data())) return false;
    return TBigInteger::CreateFromLimbs(std::move(x)).Mod(n) == r;
  }
  auto sum = c.AddPoints(*c.MultiplyPoint(*c.BasePoint(), u1), *c.MultiplyPoint(*ec_->publicPoint, u2));
  const TScECPointBI& p = AsPointBI(*sum);
  // The sum may be infinity, which has no x, so that is tested first and counts as invalid. x is
  // reduced modulo n because the signer reduced it too, and the field can be larger than the
  // order.
  return !p.IsInfinity() && p.X.Mod(n) == r;
}

}  // namespace kestro
