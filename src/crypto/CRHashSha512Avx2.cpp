// SHA-512's compression with the message schedule on AVX2, compiled for AVX2 and BMI2
// alone and called only when CryptoFeatures() has both.
//
// The blocks go in pairs. Each 256-bit register holds two consecutive schedule words
// of the pair's first block in its low half and the same two of the second block in
// its high half, so one pass of the vector code yields four words; the words plus
// their round constants go to a buffer that the scalar rounds read. The schedule of
// the next pair is computed between the rounds of the current one: the vector units
// work beside the integer units that run the rounds, and the rounds never wait for it.
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "crypto/CRShaCore.h"
#include "platform/Secret.h"

#define KESTRO_SHA512_AVX2 __attribute__((target("avx2,bmi,bmi2")))

namespace kestro::shacore {

namespace {

// rotr(x, 1) ^ rotr(x, 8) ^ (x >> 7) on each 64-bit lane; the rotation by 8 as a byte shuffle.
KESTRO_SHA512_AVX2 inline __m256i SmallSigma0(__m256i x) {
  const __m256i byRotr8 =
      _mm256_set_epi8(8, 15, 14, 13, 12, 11, 10, 9, 0, 7, 6, 5, 4, 3, 2, 1, 8, 15, 14, 13, 12, 11, 10, 9, 0, 7, 6, 5, 4, 3, 2, 1);
  __m256i s = _mm256_xor_si256(_mm256_srli_epi64(x, 1), _mm256_slli_epi64(x, 63));
  s = _mm256_xor_si256(s, _mm256_shuffle_epi8(x, byRotr8));
  return _mm256_xor_si256(s, _mm256_srli_epi64(x, 7));
}

// rotr(x, 19) ^ rotr(x, 61) ^ (x >> 6) on each 64-bit lane.
KESTRO_SHA512_AVX2 inline __m256i SmallSigma1(__m256i x) {
  __m256i s = _mm256_xor_si256(_mm256_srli_epi64(x, 19), _mm256_slli_epi64(x, 45));
  s = _mm256_xor_si256(s, _mm256_xor_si256(_mm256_srli_epi64(x, 61), _mm256_slli_epi64(x, 3)));
  return _mm256_xor_si256(s, _mm256_srli_epi64(x, 6));
}

// Step S of a pair's schedule: words 2S and 2S + 1 of both blocks into ring[S % 8] (which
// held words 2S - 16 and 2S - 15), and with their round constants into wk[4S..4S + 3]
// (the first block's two words, then the second's). Steps 0 to 7 read the message
// words (big-endian) of the blocks at a and b.
template <int S>
KESTRO_SHA512_AVX2 __attribute__((always_inline)) inline void ScheduleStep(__m256i (&ring)[8], const uint8_t* a,
                                                                           const uint8_t* b, uint64_t* wk) {
  __m256i w;
  if constexpr (S < 8) {
    const __m256i bigEndian =
        _mm256_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * S));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * S));
    w = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), bigEndian);
  } else {
    // W[t] = s1(W[t - 2]) + W[t - 7] + s0(W[t - 15]) + W[t - 16] for t = 2S, 2S + 1.
    const __m256i w15 = _mm256_alignr_epi8(ring[(S + 1) & 7], ring[S & 7], 8);
    const __m256i w7 = _mm256_alignr_epi8(ring[(S + 5) & 7], ring[(S + 4) & 7], 8);
    w = _mm256_add_epi64(_mm256_add_epi64(ring[S & 7], SmallSigma0(w15)),
                         _mm256_add_epi64(w7, SmallSigma1(ring[(S + 7) & 7])));
  }
  ring[S & 7] = w;
  const __m256i k = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kSHA512K + 2 * S)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(wk + 4 * S), _mm256_add_epi64(w, k));
}

template <int... S>
KESTRO_SHA512_AVX2 __attribute__((always_inline)) inline void ScheduleSteps(__m256i (&ring)[8], const uint8_t* a,
                                                                            const uint8_t* b, uint64_t* wk,
                                                                            std::integer_sequence<int, S...>) {
  (ScheduleStep<S>(ring, a, b, wk), ...);
}

// One round; wk is the schedule word plus the round constant. Maj(a, b, c) is
// b ^ ((a ^ b) & (b ^ c)), and a ^ b is the next round's b ^ c. The sums are ordered so
// that Sum1(e), the round's longest path, comes last: the next e is ready one addition
// after it.
#define KESTRO_SHA512_ROUND(a, b, c, d, e, f, g, h, wk)                                          \
  {                                                                                              \
    const uint64_t early = h + (wk) + ((e & f) ^ (~e & g));                                      \
    const uint64_t sum1 = std::rotr(e, 14) ^ std::rotr(e, 18) ^ std::rotr(e, 41);                \
    const uint64_t sum0 = std::rotr(a, 28) ^ std::rotr(a, 34) ^ std::rotr(a, 39);                \
    const uint64_t ab = a ^ b;                                                                   \
    const uint64_t fromA = sum0 + (b ^ (ab & bc));                                               \
    d = (d + early) + sum1;                                                                      \
    h = (early + fromA) + sum1;                                                                  \
    bc = ab;                                                                                     \
  }

// The 80 rounds of the pair's block L (0 or 1) from its words in wk, and with them, when
// next, steps 20 L to 20 L + 19 of the next pair's schedule (blocks na and nb) into nwk.
template <int L>
KESTRO_SHA512_AVX2 __attribute__((always_inline)) inline void BlockRounds(uint64_t state[8], const uint64_t* wk,
                                                                          __m256i (&ring)[8], const uint8_t* na,
                                                                          const uint8_t* nb, uint64_t* nwk, bool next) {
  uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
  uint64_t bc = b ^ c;
  // Word t of block L is wk[4 (t / 2) + 2 L + t % 2]; a pass is rounds 8 P to 8 P + 7.
#define KESTRO_SHA512_PASS(P)                                                              \
  {                                                                                        \
    const uint64_t* q = wk + 16 * (P) + 2 * L;                                             \
    KESTRO_SHA512_ROUND(a, b, c, d, e, f, g, h, q[0])                                      \
    KESTRO_SHA512_ROUND(h, a, b, c, d, e, f, g, q[1])                                      \
    KESTRO_SHA512_ROUND(g, h, a, b, c, d, e, f, q[4])                                      \
    KESTRO_SHA512_ROUND(f, g, h, a, b, c, d, e, q[5])                                      \
    if (next) ScheduleStep<20 * L + 2 * (P)>(ring, na, nb, nwk);                           \
    KESTRO_SHA512_ROUND(e, f, g, h, a, b, c, d, q[8])                                      \
    KESTRO_SHA512_ROUND(d, e, f, g, h, a, b, c, q[9])                                      \
    KESTRO_SHA512_ROUND(c, d, e, f, g, h, a, b, q[12])                                     \
    KESTRO_SHA512_ROUND(b, c, d, e, f, g, h, a, q[13])                                     \
    if (next) ScheduleStep<20 * L + 2 * (P) + 1>(ring, na, nb, nwk);                       \
  }
  KESTRO_SHA512_PASS(0)
  KESTRO_SHA512_PASS(1)
  KESTRO_SHA512_PASS(2)
  KESTRO_SHA512_PASS(3)
  KESTRO_SHA512_PASS(4)
  KESTRO_SHA512_PASS(5)
  KESTRO_SHA512_PASS(6)
  KESTRO_SHA512_PASS(7)
  KESTRO_SHA512_PASS(8)
  KESTRO_SHA512_PASS(9)
#undef KESTRO_SHA512_PASS
  state[0] += a; state[1] += b; state[2] += c; state[3] += d;
  state[4] += e; state[5] += f; state[6] += g; state[7] += h;
}

#undef KESTRO_SHA512_ROUND

}  // namespace

KESTRO_SHA512_AVX2 void Sha512BlocksAvx2(uint64_t state[8], const uint8_t* data, size_t blocks) {
  if (blocks == 0) return;
  // The words of the pair being hashed and of the next one, in turn.
  alignas(32) uint64_t wk[2][160];
  __m256i ring[8];
  // A last block alone is scheduled in both halves; only the first half is used.
  auto second = [](const uint8_t* p, size_t left) { return left >= 2 ? p + 128 : p; };
  ScheduleSteps(ring, data, second(data, blocks), wk[0], std::make_integer_sequence<int, 40>());
  int current = 0;
  while (blocks > 0) {
    const size_t pair = blocks >= 2 ? 2 : 1;
    blocks -= pair;
    data += 128 * pair;
    const bool next = blocks > 0;  // only after a full pair
    const uint8_t* nb = second(data, blocks);
    BlockRounds<0>(state, wk[current], ring, data, nb, wk[current ^ 1], next);
    if (pair == 2) BlockRounds<1>(state, wk[current], ring, data, nb, wk[current ^ 1], next);
    current ^= 1;
  }
  SecureZero(wk, sizeof wk);
}

}  // namespace kestro::shacore
