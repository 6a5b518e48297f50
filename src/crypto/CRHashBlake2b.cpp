// BLAKE2b (RFC 7693).
#include <bit>
#include <cstring>

#include "crypto/CRHash.h"
#include "platform/Exceptions.h"

namespace kestro {

namespace {

constexpr uint64_t kBlake2bIV[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull,
                                    0xa54ff53a5f1d36f1ull, 0x510e527fade682d1ull, 0x9b05688c2b3e6c1full,
                                    0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};

// Row r gives the order in which round r takes the sixteen message words, two for each call of g.
// There are twelve rounds but ten distinct orders, so the last two rows repeat the first two.
constexpr uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

constexpr size_t kBlock = 128;

[[noreturn]] void RaiseInvalidArguments() { throw Exception("Invalid input arguments"); }

}  // namespace

THash_Blake2b::THash_Blake2b() {
  // iv_ must be filled first, since Initialize copies it into h_.
  std::memcpy(iv_, kBlake2bIV, sizeof iv_);
  Initialize();
}

void THash_Blake2b::Initialize() {
  t_ = 0;
  buffered_ = 0;
  std::memset(buffer_, 0, sizeof buffer_);
  // For a 32-byte digest the next step XORs 0x01010020 into h_[0], so digests of different lengths
  // differ from the first block on, and a short one is no prefix of a long one.
  std::memcpy(h_, iv_, sizeof h_);
  // Parameter block: digest length, no key, fan-out 1, depth 1.
  h_[0] ^= 0x01010000ull ^ static_cast<uint64_t>(digest_size_);
}

void THash_Blake2b::SetDigestSize(int32_t size) {
  if (size < 1 || size > 64) RaiseInvalidArguments();
  digest_size_ = size;
  // The length is part of h_[0], so the state must be rebuilt. This drops buffered input and any
  // key: set the size before the key.
  Initialize();
}

// Starts a keyed message by queuing the key, padded with zeros to 128 bytes, as its first block.
// An empty key leaves the hash unkeyed. Initialize discards the key, so it has to be set again for
// each message, including after ComputeHash.
void THash_Blake2b::SetKey(const TBytes& key) {
  if (key.size() > 64) RaiseInvalidArguments();
  if (key.empty()) return;
  // The key block must be the message's first block.
  KESTRO_ASSERT(t_ == 0 && buffered_ == 0, "CRHash");
  // The key length goes into the second byte: a 32-byte digest with a 32-byte key gives 0x01012020
  // as the combined parameter word.
  h_[0] ^= static_cast<uint64_t>(key.size()) << 8;
  std::memset(buffer_, 0, sizeof buffer_);
  std::memcpy(buffer_, key.data(), key.size());
  // The block is only marked full, not compressed: if no message bytes follow, it is the last
  // block and HashFinal must flag it.
  buffered_ = static_cast<int32_t>(kBlock);
}

void THash_Blake2b::Compress(const uint8_t* block, bool last) {
  uint64_t m[16];
  std::memcpy(m, block, sizeof m);  // little-endian words
  uint64_t v[16];
  std::memcpy(v, h_, sizeof h_);
  std::memcpy(v + 8, kBlake2bIV, sizeof kBlake2bIV);
  // The callers advance t_ before the call, so it already counts the bytes of this block.
  v[12] ^= t_;  // the counter's upper 64 bits (v[13]) stay zero
  if (last) v[14] = ~v[14];

  auto g = [&v](int a, int b, int c, int d, uint64_t x, uint64_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = std::rotr(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = std::rotr(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = std::rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = std::rotr(v[b] ^ v[c], 63);
  };
  // Each round mixes the four columns of the 4 x 4 matrix v, then its four diagonals, so a change
  // in one column spreads to the others.
  for (const auto& s : kSigma) {
    g(0, 4, 8, 12, m[s[0]], m[s[1]]);
    g(1, 5, 9, 13, m[s[2]], m[s[3]]);
    g(2, 6, 10, 14, m[s[4]], m[s[5]]);
    g(3, 7, 11, 15, m[s[6]], m[s[7]]);
    g(0, 5, 10, 15, m[s[8]], m[s[9]]);
    g(1, 6, 11, 12, m[s[10]], m[s[11]]);
    g(2, 7, 8, 13, m[s[12]], m[s[13]]);
    g(3, 4, 9, 14, m[s[14]], m[s[15]]);
  }
  for (int i = 0; i < 8; ++i) h_[i] ^= v[i] ^ v[i + 8];
}

void THash_Blake2b::HashCore(const uint8_t* data, int32_t offset, int32_t count) {
  if (data == nullptr || count < 1) return;
  const uint8_t* p = data + offset;
  size_t n = static_cast<size_t>(count);
  // A block is compressed only once more input follows it: the message's last
  // block must be compressed by HashFinal with the final flag.
  while (n > 0) {
    if (buffered_ == static_cast<int32_t>(kBlock)) {
      t_ += kBlock;
      Compress(buffer_, false);
      buffered_ = 0;
    }
    if (buffered_ == 0) {
      // The test is strict so that a full final block stays behind. With an empty buffer, 256
      // bytes compress one block and buffer 128; 300 bytes compress two and buffer 44.
      for (; n > kBlock; p += kBlock, n -= kBlock) {
        t_ += kBlock;
        Compress(p, false);
      }
    }
    size_t take = kBlock - static_cast<size_t>(buffered_);
    if (take > n) take = n;
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += static_cast<int32_t>(take);
    p += take;
    n -= take;
  }
}

TBytes THash_Blake2b::HashFinal() {
  // Only real bytes are counted, not the zero padding: 300 bytes give 256 + 44 = 300. An empty
  // unkeyed message compresses one zero block with a count of 0.
  t_ += static_cast<uint64_t>(buffered_);
  std::memset(buffer_ + buffered_, 0, kBlock - static_cast<size_t>(buffered_));
  Compress(buffer_, true);
  // The digest is the first digest_size_ bytes of h_ as they lie in memory, which relies on
  // little-endian words just as Compress does.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(h_);
  return TBytes(p, p + digest_size_);
}

}  // namespace kestro
