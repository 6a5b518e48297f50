/*
 * Computes MD2, MD4, MD5, SHA-1 and SHA-2 digests over messages that arrive in pieces of any
 * length. HashCore passes input through FeedBlocks, which hands complete blocks to the class's
 * compression and keeps the tail in buffer_; count_ holds the total bytes and, by its remainder,
 * how many of them are buffered. HashFinal pads that tail, compresses it and copies the digest out
 * of the chaining state. It leaves that state changed, so Initialize must run before the next
 * message. The 64-byte classes share one HashCore and HashFinal and differ in Transform, Finish
 * and starting words; the 128-byte classes differ in starting words and digest length.
 */
#include "crypto/CRHash.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "crypto/CRBitUtils.h"
#include "crypto/CRCpu.h"
#include "crypto/CRShaCore.h"
#include "platform/Bytes.h"

namespace kestro {

namespace {

// Feeds count bytes through a B-byte block buffer holding counter % B bytes:
// fills the buffer and compresses it when full, compresses whole blocks
// straight from the input (all of them in one call where compress also takes a
// block count), and keeps the rest.
template <size_t B, class Compress>
inline void FeedBlocks(uint8_t* buffer, uint64_t& counter, const uint8_t* data, size_t count, Compress compress) {
  // True for a callable that takes a pointer and a block count. SHA-512 passes such a one, so that
  // its vector path sees a long run of blocks at once.
  constexpr bool kRuns = std::is_invocable_v<Compress, const uint8_t*, size_t>;
  // The fill level must be taken before the counter grows, because it is derived from the counter.
  // With B = 64, 60 bytes buffered and 100 arriving, 4 complete the buffer, 64 are compressed
  // straight from the input and 32 are kept; the counter is then 160, and 160 % 64 is again 32.
  size_t r = static_cast<size_t>(counter % B);
  counter += count;
  if (r > 0) {
    size_t n = count < B - r ? count : B - r;
    std::memcpy(buffer + r, data, n);
    data += n;
    count -= n;
    // The buffer is still not full, so all the input has been absorbed and there is nothing to
    // compress yet.
    if (r + n < B) return;
    if constexpr (kRuns)
      compress(buffer, 1);
    else
      compress(buffer);
  }
  if constexpr (kRuns) {
    // The guard keeps the callable from being called with zero blocks.
    if (count >= B) compress(data, count / B);
    data += count - count % B;
    count %= B;
  } else {
    for (; count >= B; data += B, count -= B) compress(data);
  }
  // Here the buffer is empty, either from the start or because it was just compressed, so the tail
  // goes to offset 0.
  if (count > 0) std::memcpy(buffer, data, count);
}

// ---------------------------------------------------------------- MD2

// The permutation of 0..255 built from the digits of pi.
constexpr uint8_t kMD2S[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,   243, 192, 199,
    115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212, 224, 22,  103, 66,  111, 24,
    138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142, 187, 47,  238, 122, 169, 104,
    121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,
    53,  62,  204, 231, 191, 247, 151, 3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,
    170, 198, 79,  184, 56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,
    100, 113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246, 28,  70,
    97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,
    44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,  106, 220, 55,  200, 108, 193,
    171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254,
    59,  0,   29,  57,  242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,
    80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20};

// ---------------------------------------------------------------- MD5

constexpr uint32_t kMD5T[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu, 0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
    0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu, 0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
    0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau, 0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
    0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu, 0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
    0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu, 0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
    0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u, 0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
    0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u, 0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u, 0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u,
};

// ---------------------------------------------------------------- SHA-2

constexpr uint32_t kSHA256Init[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                     0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
// SHA-224 returns seven of these words, but the eighth still takes part in every compression. Each
// word is the low half of the matching word in kSHA384Init.
constexpr uint32_t kSHA224Init[8] = {0xc1059ed8u, 0x367cd507u, 0x3070dd17u, 0xf70e5939u,
                                     0xffc00b31u, 0x68581511u, 0x64f98fa7u, 0xbefa4fa4u};

using shacore::kSHA512K;

constexpr uint64_t kSHA512Init[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull,
                                     0xa54ff53a5f1d36f1ull, 0x510e527fade682d1ull, 0x9b05688c2b3e6c1full,
                                     0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
// All eight words feed the compression; the 48-byte digest is the first six of them.
constexpr uint64_t kSHA384Init[8] = {0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull,
                                     0x152fecd8f70e5939ull, 0x67332667ffc00b31ull, 0x8eb44a8768581511ull,
                                     0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull};
// Separate starting values make a SHA-512/256 digest differ from the first 32 bytes of a SHA-512
// digest.
constexpr uint64_t kSHA512_256Init[8] = {0x22312194fc2bf72cull, 0x9f555fa3c84c64c2ull, 0x2393b86b6f53b151ull,
                                         0x963877195940eabdull, 0x96283ee2a88effe3ull, 0xbe5e1e2553863992ull,
                                         0x2b0199fc2c85b8aaull, 0x0eb72ddc81c52ca2ull};

}  // namespace

// ================================================================ MD2

THash_MD2::THash_MD2() { Initialize(); }

// x_ has to be cleared as well as the counter, since its first 16 bytes carry the chaining state
// from block to block.
void THash_MD2::Initialize() {
  count_ = 0;
  std::memset(buffer_, 0, sizeof buffer_);
  std::memset(checksum_, 0, sizeof checksum_);
  std::memset(x_, 0, sizeof x_);
}

// Lays out x_ as state, block, and state XOR block, then stirs all 48 bytes for 18 passes. Only
// the first 16 bytes matter afterwards; the other 32 are rebuilt for the next block.
void THash_MD2::Compress(const uint8_t* block, bool updateChecksum) {
  for (int j = 0; j < 16; ++j) {
    x_[16 + j] = block[j];
    x_[32 + j] = static_cast<uint8_t>(block[j] ^ x_[j]);
  }
  uint32_t t = 0;
  for (uint32_t j = 0; j < 18; ++j) {
    // Each byte is changed by the table entry that the previous result selects, so the order is
    // fixed. For the first block of a message x_[0] is 0 and t is 0: x_[0] becomes kMD2S[0] = 41,
    // and x_[1] then becomes kMD2S[41] = 66.
    for (int k = 0; k < 48; ++k) t = x_[k] ^= kMD2S[t];
    // t carries over into the next pass; the mask keeps it a valid index into the 256-entry table.
    t = (t + j) & 0xff;
  }
  if (updateChecksum) {
    uint8_t l = checksum_[15];
    // l chains from the last checksum byte of the previous block. For an empty message the padding
    // bytes are 16, so the first checksum byte becomes kMD2S[16 ^ 0] = 98.
    for (int j = 0; j < 16; ++j) l = checksum_[j] ^= kMD2S[block[j] ^ l];
  }
}

void THash_MD2::HashCore(const uint8_t* data, int32_t offset, int32_t count) {
  // A null pointer or a count below 1 leaves the state untouched, so empty updates do not affect
  // the digest.
  if (data == nullptr || count < 1) return;
  FeedBlocks<16>(buffer_, count_, data + offset, static_cast<size_t>(count),
                 [this](const uint8_t* block) { Compress(block, true); });
}

TBytes THash_MD2::HashFinal() {
  size_t r = static_cast<size_t>(count_ % 16);
  // Padding is added even when the tail is empty: n bytes of value n, with n from 1 to 16. A
  // 16-byte message gets a further block of sixteen 16s, a 13-byte one gets three 3s.
  std::memset(buffer_ + r, static_cast<int>(16 - r), 16 - r);
  Compress(buffer_, true);
  // The checksum itself is the last block. It must follow the padded block, which still changes
  // it, and it is passed with false so that it is not altered while being read.
  Compress(checksum_, false);
  return TBytes(x_, x_ + 16);
}

// ================================================================ MD4 family

THash_MD4::THash_MD4() { Initialize(); }

void THash_MD4::Initialize() {
  count_ = 0;
  std::memset(buffer_, 0, sizeof buffer_);
  // Clears all eight words, although at most five are set below; the SHA-2 classes overwrite all
  // eight after this.
  std::memset(digest_, 0, sizeof digest_);
  digest_[0] = 0x67452301u;
  digest_[1] = 0xefcdab89u;
  digest_[2] = 0x98badcfeu;
  digest_[3] = 0x10325476u;
  digest_[4] = 0xc3d2e1f0u;
}

void THash_MD4::HashCore(const uint8_t* data, int32_t offset, int32_t count) {
  if (data == nullptr || count < 1) return;
  FeedBlocks<64>(buffer_, count_, data + offset, static_cast<size_t>(count),
                 [this](const uint8_t* block) { Transform(block); });
}

// Writes the 0x80 marker, zeros up to byte 56 and then the length. A 55-byte tail fits exactly in
// one block; a 56-byte tail leaves no room for the length and takes a second block.
void THash_MD4::PadAndCompress(bool bigEndianLength) {
  size_t r = static_cast<size_t>(count_ % 64);
  // There is always room for the marker, because FeedBlocks never leaves a full buffer behind.
  buffer_[r++] = 0x80;
  if (r > 56) {
    std::memset(buffer_ + r, 0, 64 - r);
    Transform(buffer_);
    r = 0;
  }
  std::memset(buffer_ + r, 0, 56 - r);
  // The length counts message bits only, as count_ does not include the padding.
  uint64_t bits = count_ << 3;
  if (bigEndianLength) {
    PutInt64BE(bits, buffer_, 56);
  } else {
    // Copies the host's byte order, so the little-endian length relies on a little-endian host.
    std::memcpy(buffer_ + 56, &bits, 8);
  }
  Transform(buffer_);
}

void THash_MD4::Finish() { PadAndCompress(false); }

// Finish must leave digest_ in output byte order, because the words are copied out here as raw
// bytes. GetHashSize cuts the result, for example to 28 of the 32 bytes for SHA-224.
TBytes THash_MD4::HashFinal() {
  Finish();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(digest_);
  return TBytes(p, p + GetHashSize());
}

// Three rounds of sixteen steps, each with its own mixing function, word order and rotations. The
// four variables move along by one at each step, so after sixteen steps each has returned to its
// own place.
void THash_MD4::Transform(const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
  uint32_t a = digest_[0], b = digest_[1], c = digest_[2], d = digest_[3];

  auto F = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
  // Bitwise majority: a result bit is set where at least two of the three inputs have it set.
  auto G = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
  auto H = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };

  // The message word used at each step of rounds two and three; step 1 of round two, for instance,
  // reads x[4]. Round one takes the words in order.
  static constexpr int kR2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  static constexpr int kR3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  static constexpr int kS1[4] = {3, 7, 11, 19}, kS2[4] = {3, 5, 9, 13}, kS3[4] = {3, 9, 11, 15};

  for (int i = 0; i < 16; ++i) {
    uint32_t t = RotateLeft(a + F(b, c, d) + x[i], kS1[i & 3]);
    a = d; d = c; c = b; b = t;
  }
  for (int i = 0; i < 16; ++i) {
    uint32_t t = RotateLeft(a + G(b, c, d) + x[kR2[i]] + 0x5a827999u, kS2[i & 3]);
    a = d; d = c; c = b; b = t;
  }
  for (int i = 0; i < 16; ++i) {
    uint32_t t = RotateLeft(a + H(b, c, d) + x[kR3[i]] + 0x6ed9eba1u, kS3[i & 3]);
    a = d; d = c; c = b; b = t;
  }
  // Adding the result to the old chaining words, rather than replacing them, is what links this
  // block to those before it.
  digest_[0] += a;
  digest_[1] += b;
  digest_[2] += c;
  digest_[3] += d;
}

THash_MD5::THash_MD5() { Initialize(); }

void THash_MD5::Transform(const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
  uint32_t a = digest_[0], b = digest_[1], c = digest_[2], d = digest_[3];
  // Each step: a := b + rotl(a + f(b, c, d) + x[k] + T[i], s), the words turning.
#define KESTRO_MD5_STEP(f, a, b, c, d, k, i, s) a = b + RotateLeft(a + f(b, c, d) + x[k] + kMD5T[i], s)
// Takes y's bits where x is set and z's bits elsewhere, without needing a NOT. The G form below
// makes the same kind of choice with z as the selector.
#define KESTRO_MD5_F(x, y, z) (z ^ (x & (y ^ z)))
#define KESTRO_MD5_G(x, y, z) (y ^ (z & (x ^ y)))
#define KESTRO_MD5_H(x, y, z) (x ^ y ^ z)
#define KESTRO_MD5_I(x, y, z) (y ^ (x | ~z))
// Four steps with the variable names turned by one each time, so no values are moved and the names
// line up again at the end. i indexes kMD5T, the k arguments pick message words and the s
// arguments are rotations.
#define KESTRO_MD5_ROUND(f, i, k0, k1, k2, k3, s0, s1, s2, s3) \
  KESTRO_MD5_STEP(f, a, b, c, d, k0, i, s0);                  \
  KESTRO_MD5_STEP(f, d, a, b, c, k1, i + 1, s1);              \
  KESTRO_MD5_STEP(f, c, d, a, b, k2, i + 2, s2);              \
  KESTRO_MD5_STEP(f, b, c, d, a, k3, i + 3, s3)
  KESTRO_MD5_ROUND(KESTRO_MD5_F, 0, 0, 1, 2, 3, 7, 12, 17, 22);
  KESTRO_MD5_ROUND(KESTRO_MD5_F, 4, 4, 5, 6, 7, 7, 12, 17, 22);
  KESTRO_MD5_ROUND(KESTRO_MD5_F, 8, 8, 9, 10, 11, 7, 12, 17, 22);
  KESTRO_MD5_ROUND(KESTRO_MD5_F, 12, 12, 13, 14, 15, 7, 12, 17, 22);
  // From here the word for step i is (5i + 1) mod 16: step 16 gives 81 mod 16 = 1 and step 17
  // gives 86 mod 16 = 6.
  KESTRO_MD5_ROUND(KESTRO_MD5_G, 16, 1, 6, 11, 0, 5, 9, 14, 20);
  KESTRO_MD5_ROUND(KESTRO_MD5_G, 20, 5, 10, 15, 4, 5, 9, 14, 20);
  KESTRO_MD5_ROUND(KESTRO_MD5_G, 24, 9, 14, 3, 8, 5, 9, 14, 20);
  KESTRO_MD5_ROUND(KESTRO_MD5_G, 28, 13, 2, 7, 12, 5, 9, 14, 20);
  // The word for step i is now (3i + 5) mod 16: step 32 gives 101 mod 16 = 5.
  KESTRO_MD5_ROUND(KESTRO_MD5_H, 32, 5, 8, 11, 14, 4, 11, 16, 23);
  KESTRO_MD5_ROUND(KESTRO_MD5_H, 36, 1, 4, 7, 10, 4, 11, 16, 23);
  KESTRO_MD5_ROUND(KESTRO_MD5_H, 40, 13, 0, 3, 6, 4, 11, 16, 23);
  KESTRO_MD5_ROUND(KESTRO_MD5_H, 44, 9, 12, 15, 2, 4, 11, 16, 23);
  // The word for step i is now 7i mod 16: step 49 gives 343 mod 16 = 7.
  KESTRO_MD5_ROUND(KESTRO_MD5_I, 48, 0, 7, 14, 5, 6, 10, 15, 21);
  KESTRO_MD5_ROUND(KESTRO_MD5_I, 52, 12, 3, 10, 1, 6, 10, 15, 21);
  KESTRO_MD5_ROUND(KESTRO_MD5_I, 56, 8, 15, 6, 13, 6, 10, 15, 21);
  KESTRO_MD5_ROUND(KESTRO_MD5_I, 60, 4, 11, 2, 9, 6, 10, 15, 21);
#undef KESTRO_MD5_ROUND
#undef KESTRO_MD5_I
#undef KESTRO_MD5_H
#undef KESTRO_MD5_G
#undef KESTRO_MD5_F
#undef KESTRO_MD5_STEP
  digest_[0] += a;
  digest_[1] += b;
  digest_[2] += c;
  digest_[3] += d;
}

// The choice is made once per object; Initialize does not touch it, so it holds for later messages
// too.
THash_SHA::THash_SHA() : sha_ni_(CryptoFeatures().ShaNi) {}

void THash_SHA::Finish() {
  PadAndCompress(true);
  // Turns the words into big-endian bytes in place, after the last compression. On a little-endian
  // host the word 0x6a09e667 lies in memory as 67 e6 09 6a and becomes 6a 09 e6 67. SHA-1 uses
  // only the first five words; swapping the rest does no harm to its 20-byte result.
  SwapEndianArray32(digest_, digest_, 8);
}

THash_SHA1::THash_SHA1() { Initialize(); }

void THash_SHA1::Transform(const uint8_t* block) {
  if (sha_ni_) {
    shacore::Sha1BlocksNI(digest_, block, 1);
    return;
  }
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE32(block + 4 * i);
  uint32_t a = digest_[0], b = digest_[1], c = digest_[2], d = digest_[3], e = digest_[4];
  // Five steps per pass with the words renamed instead of moved; the schedule
  // lives in a 16-word ring.
  auto W = [&w](int i) -> uint32_t {
    if (i < 16) return w[i];
    // The ring slot about to be overwritten holds the word from sixteen steps back, the oldest one
    // still needed. For i = 16 this reads slots 13, 8, 2 and 0 and stores into slot 0.
    uint32_t v = RotateLeft(w[(i - 3) & 15] ^ w[(i - 8) & 15] ^ w[(i - 14) & 15] ^ w[i & 15], 1);
    w[i & 15] = v;
    return v;
  };
// W changes the ring, so it must be evaluated exactly once per step and in rising order of i.
#define KESTRO_SHA1_STEP(f, k, a, b, c, d, e, i) \
  e += RotateLeft(a, 5) + (f) + (k) + W(i);      \
  b = RotateLeft(b, 30)
// After five steps each name is back on its own variable, which is why the loops below advance i
// by 5.
#define KESTRO_SHA1_PASS(F, k, i)                     \
  KESTRO_SHA1_STEP(F(b, c, d), k, a, b, c, d, e, i);     \
  KESTRO_SHA1_STEP(F(a, b, c), k, e, a, b, c, d, i + 1); \
  KESTRO_SHA1_STEP(F(e, a, b), k, d, e, a, b, c, i + 2); \
  KESTRO_SHA1_STEP(F(d, e, a), k, c, d, e, a, b, i + 3); \
  KESTRO_SHA1_STEP(F(c, d, e), k, b, c, d, e, a, i + 4)
#define KESTRO_SHA1_CH(x, y, z) (z ^ (x & (y ^ z)))
#define KESTRO_SHA1_PARITY(x, y, z) (x ^ y ^ z)
#define KESTRO_SHA1_MAJ(x, y, z) ((x & y) | (z & (x | y)))
  for (int i = 0; i < 20; i += 5) { KESTRO_SHA1_PASS(KESTRO_SHA1_CH, 0x5a827999u, i); }
  for (int i = 20; i < 40; i += 5) { KESTRO_SHA1_PASS(KESTRO_SHA1_PARITY, 0x6ed9eba1u, i); }
  for (int i = 40; i < 60; i += 5) { KESTRO_SHA1_PASS(KESTRO_SHA1_MAJ, 0x8f1bbcdcu, i); }
  for (int i = 60; i < 80; i += 5) { KESTRO_SHA1_PASS(KESTRO_SHA1_PARITY, 0xca62c1d6u, i); }
#undef KESTRO_SHA1_MAJ
#undef KESTRO_SHA1_PARITY
#undef KESTRO_SHA1_CH
#undef KESTRO_SHA1_PASS
#undef KESTRO_SHA1_STEP
  digest_[0] += a;
  digest_[1] += b;
  digest_[2] += c;
  digest_[3] += d;
  digest_[4] += e;
}

// A virtual call in a constructor reaches only the class under construction, so each class with
// its own starting words calls Initialize itself. For SHA-224 this one runs first and is then
// overridden by its own.
THash_SHA2_256::THash_SHA2_256() { Initialize(); }

void THash_SHA2_256::Initialize() {
  // The base call comes first: it resets the counter and buffer but also writes the MD4 words,
  // which the copy then replaces.
  THash_MD4::Initialize();
  std::memcpy(digest_, kSHA256Init, sizeof digest_);
}

// Sixteen rounds per pass with the working words renamed instead of moved; the
// message schedule lives in a 16-word ring whose indices are constants in each
// pass, so that it stays in registers. W(j) is the schedule word of round j of
// the pass. Maj(a, b, c) is b ^ ((a ^ b) & (b ^ c)), and a ^ b is the next
// round's b ^ c (bc). T1 goes whole to d and to the next a: one addition fewer
// than adding its parts to each.
#define KESTRO_SHA2_ROUND(a, b, c, d, e, f, g, h, j)                                   \
  {                                                                                  \
    auto sum1 = std::rotr(e, S1a) ^ std::rotr(e, S1b) ^ std::rotr(e, S1c);            \
    auto t1 = h + k[j] + W(j) + ((e & f) ^ (~e & g)) + sum1;                           \
    auto sum0 = std::rotr(a, S0a) ^ std::rotr(a, S0b) ^ std::rotr(a, S0c);            \
    auto ab = a ^ b;                                                                 \
    d += t1;                                                                         \
    h = t1 + (b ^ (ab & bc)) + sum0;                                                 \
    bc = ab;                                                                         \
  }
// Eight rounds bring the names back to their places, so two of these passes make the sixteen
// rounds that use up one turn of the ring.
#define KESTRO_SHA2_PASS(j)                       \
  KESTRO_SHA2_ROUND(a, b, c, d, e, f, g, h, j)     \
  KESTRO_SHA2_ROUND(h, a, b, c, d, e, f, g, j + 1) \
  KESTRO_SHA2_ROUND(g, h, a, b, c, d, e, f, j + 2) \
  KESTRO_SHA2_ROUND(f, g, h, a, b, c, d, e, j + 3) \
  KESTRO_SHA2_ROUND(e, f, g, h, a, b, c, d, j + 4) \
  KESTRO_SHA2_ROUND(d, e, f, g, h, a, b, c, j + 5) \
  KESTRO_SHA2_ROUND(c, d, e, f, g, h, a, b, j + 6) \
  KESTRO_SHA2_ROUND(b, c, d, e, f, g, h, a, j + 7)

namespace {

// The SHA-2 compression of one block into the digest. SHA-256 and SHA-512 differ only in
// the word, the round count, the round constants and the rotation amounts, which P holds.
template <typename P>
__attribute__((always_inline)) inline void Sha2Compress(typename P::Word (&digest)[8], const uint8_t* block) {
  using Word = typename P::Word;
  constexpr int S0a = P::kSum0[0], S0b = P::kSum0[1], S0c = P::kSum0[2];
  constexpr int S1a = P::kSum1[0], S1b = P::kSum1[1], S1c = P::kSum1[2];
  Word w[16];
  for (int i = 0; i < 16; ++i) w[i] = P::Load(block + sizeof(Word) * i);
  Word a = digest[0], b = digest[1], c = digest[2], d = digest[3];
  Word e = digest[4], f = digest[5], g = digest[6], h = digest[7];
  // Every round expects bc to hold b ^ c for its own names and leaves the value for the next, so
  // only the first needs it computed.
  Word bc = b ^ c;
  {
    const Word* k = P::kK;
    // The first sixteen rounds use the message words unchanged.
    auto W = [&w](int j) -> Word { return w[j]; };
    KESTRO_SHA2_PASS(0)
    KESTRO_SHA2_PASS(8)
  }
  // Three further turns for 64 rounds, four for 80. The round count has to be a multiple of 16.
  for (int i = 16; i < P::kRounds; i += 16) {
    const Word* k = P::kK + i;
    // Replaces slot j, sixteen rounds old, by the new schedule word. Offsets 1, 9 and 14 are the
    // words 15, 7 and 2 rounds back: for round 16, j is 0 and they are words 1, 9 and 14. Slots
    // below j are already renewed, so each must be computed once, in order.
    auto W = [&w](int j) -> Word {
      Word x = w[(j + 1) & 15], y = w[(j + 14) & 15];
      Word s0 = std::rotr(x, P::kSigma0[0]) ^ std::rotr(x, P::kSigma0[1]) ^ (x >> P::kSigma0[2]);
      Word s1 = std::rotr(y, P::kSigma1[0]) ^ std::rotr(y, P::kSigma1[1]) ^ (y >> P::kSigma1[2]);
      return w[j] += s0 + w[(j + 9) & 15] + s1;
    };
    KESTRO_SHA2_PASS(0)
    KESTRO_SHA2_PASS(8)
  }
  digest[0] += a; digest[1] += b; digest[2] += c; digest[3] += d;
  digest[4] += e; digest[5] += f; digest[6] += g; digest[7] += h;
}

struct TSha256Params {
  using Word = uint32_t;
  static constexpr int kRounds = 64;
  static constexpr int kSum0[3] = {2, 13, 22}, kSum1[3] = {6, 11, 25};
  // The first two amounts are rotations; the third is a plain shift that drops bits.
  static constexpr int kSigma0[3] = {7, 18, 3}, kSigma1[3] = {17, 19, 10};
  static constexpr const uint32_t* kK = shacore::kSHA256K;
  static uint32_t Load(const uint8_t* p) { return LoadBE32(p); }
};

struct TSha512Params {
  using Word = uint64_t;
  static constexpr int kRounds = 80;
  static constexpr int kSum0[3] = {28, 34, 39}, kSum1[3] = {14, 18, 41};
  // As for SHA-256, the third amount is a shift.
  static constexpr int kSigma0[3] = {1, 8, 7}, kSigma1[3] = {19, 61, 6};
  static constexpr const uint64_t* kK = kSHA512K;
  static uint64_t Load(const uint8_t* p) { return LoadBE64(p); }
};

}  // namespace

void THash_SHA2_256::Transform(const uint8_t* block) {
  if (sha_ni_)
    shacore::Sha256BlocksNI(digest_, block, 1);
  else
    Sha2Compress<TSha256Params>(digest_, block);
}

THash_SHA2_224::THash_SHA2_224() { Initialize(); }

void THash_SHA2_224::Initialize() {
  THash_MD4::Initialize();
  // Runs after the base reset for the same reason as in SHA-256; the compression is inherited
  // unchanged.
  std::memcpy(digest_, kSHA224Init, sizeof digest_);
}

// ================================================================ SHA-512 family

THash_SHA2_512::THash_SHA2_512()
    : bmi2_(CryptoFeatures().Bmi2), avx2_(CryptoFeatures().Bmi2 && CryptoFeatures().Avx2) {
  // The vector path is taken only with both features present, so avx2_ implies bmi2_.
  Initialize();
}

void THash_SHA2_512::Initialize() {
  count_ = 0;
  std::memset(buffer_, 0, sizeof buffer_);
  std::memcpy(digest_, kSHA512Init, sizeof digest_);
}

void THash_SHA2_512::HashCore(const uint8_t* data, int32_t offset, int32_t count) {
  if (data == nullptr || count < 1) return;
  FeedBlocks<128>(buffer_, count_, data + offset, static_cast<size_t>(count),
                  [this](const uint8_t* blocks, size_t n) { TransformBlocks(blocks, n); });
}

TBytes THash_SHA2_512::HashFinal() {
  size_t r = static_cast<size_t>(count_ % 128);
  buffer_[r++] = 0x80;
  // The length field is 16 bytes here, so a tail of up to 111 bytes fits in one block and one of
  // 112 or more takes a second.
  if (r > 112) {
    std::memset(buffer_ + r, 0, 128 - r);
    Transform(buffer_);
    r = 0;
  }
  std::memset(buffer_ + r, 0, 112 - r);
  // The 128-bit bit length: the counter times 8.
  PutInt64BE(count_ >> 61, buffer_, 112);
  // The two halves form one number: 2^61 bytes give a high half of 1 and a low half of 0, so no
  // bits of the count are lost.
  PutInt64BE(count_ << 3, buffer_, 120);
  Transform(buffer_);
  SwapEndianArray64(digest_, digest_, 8);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(digest_);
  return TBytes(p, p + GetHashSize());
}

namespace {

void Sha512Compress(uint64_t (&digest)[8], const uint8_t* block) { Sha2Compress<TSha512Params>(digest, block); }

// The same with BMI2's rotations that leave their source (rorx) and ANDN.
__attribute__((target("bmi,bmi2"))) void Sha512CompressBmi2(uint64_t (&digest)[8], const uint8_t* block) {
  // The shared body is forced inline, so it is compiled here under this function's target and may
  // use those instructions. It may be called only where the processor has them.
  Sha2Compress<TSha512Params>(digest, block);
}

}  // namespace

// The AVX2 path schedules its first pair of blocks before any round runs; only the pairs
// after it are scheduled between rounds. Below four blocks that set-up costs more than
// the vector schedule saves, and the blocks go one at a time through the scalar rounds.
constexpr size_t kSha512VectorFrom = 4;

// Both branches advance digest_ over the same n blocks in order; the choice affects speed only.
void THash_SHA2_512::TransformBlocks(const uint8_t* blocks, size_t n) {
  if (avx2_ && n >= kSha512VectorFrom) {
    shacore::Sha512BlocksAvx2(digest_, blocks, n);
  } else {
    for (; n > 0; --n, blocks += 128) Transform(blocks);
  }
}

void THash_SHA2_512::Transform(const uint8_t* block) {
  if (bmi2_)
    Sha512CompressBmi2(digest_, block);
  else
    Sha512Compress(digest_, block);
}

#undef KESTRO_SHA2_PASS
#undef KESTRO_SHA2_ROUND

THash_SHA2_384::THash_SHA2_384() { Initialize(); }

void THash_SHA2_384::Initialize() {
  // Resets the counter and buffer; its SHA-512 starting words are then replaced, so the copy has
  // to come second.
  THash_SHA2_512::Initialize();
  std::memcpy(digest_, kSHA384Init, sizeof digest_);
}

THash_SHA2_512_256::THash_SHA2_512_256() { Initialize(); }

void THash_SHA2_512_256::Initialize() {
  THash_SHA2_512::Initialize();
  std::memcpy(digest_, kSHA512_256Init, sizeof digest_);
}

}  // namespace kestro
