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

// The schedule of a pair in memory: w[S] holds words 2S and 2S + 1 of both blocks (the
// first block's in the low half, the second's in the high half), wk the words plus their
// round constants in the order the rounds read them (word t of block L at
// wk[4 (t / 2) + 2 L + t % 2]). The blocks are at a and b (the same block twice for a
// last one alone).
struct TPairSchedule {
  const uint8_t* a;
  const uint8_t* b;
  __m256i* w;
  uint64_t* wk;
};

KESTRO_SHA512_AVX2 __attribute__((always_inline)) inline void StoreStep(const TPairSchedule& n, int s, __m256i w) {
  _mm256_store_si256(n.w + s, w);
  const __m256i k = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kSHA512K + 2 * s)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(n.wk + 4 * s), _mm256_add_epi64(w, k));
}

// Step s < 8: message words 2s and 2s + 1 of both blocks (big-endian).
KESTRO_SHA512_AVX2 __attribute__((always_inline)) inline void LoadStep(const TPairSchedule& n, int s) {
  const __m256i bigEndian =
      _mm256_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n.a + 16 * s));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n.b + 16 * s));
  StoreStep(n, s, _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), bigEndian));
}

// Step s >= 8: W[t] = s1(W[t - 2]) + W[t - 7] + s0(W[t - 15]) + W[t - 16] for t = 2s, 2s + 1.
KESTRO_SHA512_AVX2 __attribute__((always_inline)) inline void ExtendStep(const TPairSchedule& n, int s) {
  const __m256i* w = n.w + s;
  const __m256i w16 = _mm256_load_si256(w - 8);
  const __m256i w15 = _mm256_alignr_epi8(_mm256_load_si256(w - 7), w16, 8);
  const __m256i w7 = _mm256_alignr_epi8(_mm256_load_si256(w - 3), _mm256_load_si256(w - 4), 8);
  StoreStep(n, s, _mm256_add_epi64(_mm256_add_epi64(w16, SmallSigma0(w15)),
                                   _mm256_add_epi64(w7, SmallSigma1(_mm256_load_si256(w - 1)))));
}

// One round; wk is the schedule word plus the round constant. Maj(a, b, c) is
// b ^ ((a ^ b) & (b ^ c)), and a ^ b is the next round's b ^ c. T1 goes whole to d and
// to the next a: six additions a round. The compiler orders the sums itself; held to an
// order that makes each of the round's two chains five operations deep, the rounds ran
// no faster, so what bounds them is the count of integer operations, not the chains.
#define KESTRO_SHA512_ROUND(a, b, c, d, e, f, g, h, wk)                                          \
  {                                                                                              \
    const uint64_t sum1 = std::rotr(e, 14) ^ std::rotr(e, 18) ^ std::rotr(e, 41);                \
    const uint64_t t1 = h + (wk) + ((e & f) ^ (~e & g)) + sum1;                                  \
    const uint64_t sum0 = std::rotr(a, 28) ^ std::rotr(a, 34) ^ std::rotr(a, 39);                \
    const uint64_t ab = a ^ b;                                                                   \
    d += t1;                                                                                     \
    h = t1 + (b ^ (ab & bc)) + sum0;                                                             \
    bc = ab;                                                                                     \
  }

// Passes FIRST to END - 1 of block L's rounds (pass P is rounds 8 P to 8 P + 7), each with
// two steps of the next pair's schedule by STEP (nothing when STEP is KESTRO_SHA512_NO_STEP).
// The passes are a loop rather than unrolled: the whole compression unrolled is larger
// than the processor's cache of decoded instructions, and decoding would then set the pace.
#define KESTRO_SHA512_PASSES(FIRST, END, STEP)                                             \
  _Pragma("GCC unroll 1") for (int p = FIRST; p < END; ++p) {                              \
    const uint64_t* q = wk + 16 * p + 2 * L;                                               \
    KESTRO_SHA512_ROUND(a, b, c, d, e, f, g, h, q[0])                                      \
    KESTRO_SHA512_ROUND(h, a, b, c, d, e, f, g, q[1])                                      \
    KESTRO_SHA512_ROUND(g, h, a, b, c, d, e, f, q[4])                                      \
    KESTRO_SHA512_ROUND(f, g, h, a, b, c, d, e, q[5])                                      \
    STEP(next, 20 * L + 2 * p);                                                            \
    KESTRO_SHA512_ROUND(e, f, g, h, a, b, c, d, q[8])                                      \
    KESTRO_SHA512_ROUND(d, e, f, g, h, a, b, c, q[9])                                      \
    KESTRO_SHA512_ROUND(c, d, e, f, g, h, a, b, q[12])                                     \
    KESTRO_SHA512_ROUND(b, c, d, e, f, g, h, a, q[13])                                     \
    STEP(next, 20 * L + 2 * p + 1);                                                        \
  }
#define KESTRO_SHA512_NO_STEP(next, s)

// The 80 rounds of the pair's block L (0 or 1) from its words in wk, and with them, when
// next is given, steps 20 L to 20 L + 19 of the next pair's schedule.
template <int L>
KESTRO_SHA512_AVX2 __attribute__((always_inline)) inline void BlockRounds(uint64_t state[8], const uint64_t* wk,
                                                                          const TPairSchedule* next) {
  uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
  uint64_t bc = b ^ c;
  if (next == nullptr) {
    KESTRO_SHA512_PASSES(0, 10, KESTRO_SHA512_NO_STEP)
  } else {
    const TPairSchedule& n = *next;
#define KESTRO_SHA512_LOAD(next, s) LoadStep(n, s)
#define KESTRO_SHA512_EXTEND(next, s) ExtendStep(n, s)
    if constexpr (L == 0) {
      KESTRO_SHA512_PASSES(0, 4, KESTRO_SHA512_LOAD)
      KESTRO_SHA512_PASSES(4, 10, KESTRO_SHA512_EXTEND)
    } else {
      KESTRO_SHA512_PASSES(0, 10, KESTRO_SHA512_EXTEND)
    }
#undef KESTRO_SHA512_EXTEND
#undef KESTRO_SHA512_LOAD
  }
  state[0] += a; state[1] += b; state[2] += c; state[3] += d;
  state[4] += e; state[5] += f; state[6] += g; state[7] += h;
}

#undef KESTRO_SHA512_NO_STEP
#undef KESTRO_SHA512_PASSES
#undef KESTRO_SHA512_ROUND

}  // namespace

KESTRO_SHA512_AVX2 void Sha512BlocksAvx2(uint64_t state[8], const uint8_t* data, size_t blocks) {
  if (blocks == 0) return;
  // The schedules of the pair being hashed and of the next one, in turn.
  alignas(32) uint64_t wk[2][160];
  alignas(32) __m256i w[2][40];
  // A last block alone is scheduled in both halves; only the first half is used.
  auto second = [](const uint8_t* p, size_t left) { return left >= 2 ? p + 128 : p; };
  {
    const TPairSchedule first{data, second(data, blocks), w[0], wk[0]};
    for (int s = 0; s < 8; ++s) LoadStep(first, s);
    for (int s = 8; s < 40; ++s) ExtendStep(first, s);
  }
  int current = 0;
  while (blocks > 0) {
    const size_t pair = blocks >= 2 ? 2 : 1;
    blocks -= pair;
    data += 128 * pair;
    // The next pair is scheduled only after a full one.
    const TPairSchedule following{data, second(data, blocks), w[current ^ 1], wk[current ^ 1]};
    const TPairSchedule* next = blocks > 0 ? &following : nullptr;
    BlockRounds<0>(state, wk[current], next);
    if (pair == 2) BlockRounds<1>(state, wk[current], next);
    current ^= 1;
  }
  SecureZero(wk, sizeof wk);
  SecureZero(w, sizeof w);
}

}  // namespace kestro::shacore
