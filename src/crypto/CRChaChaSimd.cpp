// ChaCha20 key streams several blocks at a time: eight on AVX2, four on SSE2.
// Each vector lane holds one block's word, so the rounds run on all blocks at
// once; the lanes are then transposed back into consecutive 64-byte blocks.
#include <immintrin.h>

#include "crypto/CRChaChaCore.h"
#include "platform/Secret.h"

#define KESTRO_AVX2 __attribute__((target("avx2")))

namespace kestro::chachacore {

namespace {

KESTRO_AVX2 inline __m256i Rotl16(__m256i x) {
  const __m256i order = _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, 13, 12, 15, 14, 9, 8, 11,
                                        10, 5, 4, 7, 6, 1, 0, 3, 2);
  return _mm256_shuffle_epi8(x, order);
}

KESTRO_AVX2 inline __m256i Rotl8(__m256i x) {
  const __m256i order = _mm256_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3, 14, 13, 12, 15, 10, 9, 8,
                                        11, 6, 5, 4, 7, 2, 1, 0, 3);
  return _mm256_shuffle_epi8(x, order);
}

template <int N>
KESTRO_AVX2 inline __m256i Rotl(__m256i x) {
  return _mm256_or_si256(_mm256_slli_epi32(x, N), _mm256_srli_epi32(x, 32 - N));
}

KESTRO_AVX2 inline void Quarter8(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  a = _mm256_add_epi32(a, b);
  d = Rotl16(_mm256_xor_si256(d, a));
  c = _mm256_add_epi32(c, d);
  b = Rotl<12>(_mm256_xor_si256(b, c));
  a = _mm256_add_epi32(a, b);
  d = Rotl8(_mm256_xor_si256(d, a));
  c = _mm256_add_epi32(c, d);
  b = Rotl<7>(_mm256_xor_si256(b, c));
}

// Rows r[0..7] (a word of eight blocks each) to columns: r[j] becomes block j's eight words.
KESTRO_AVX2 inline void Transpose8(__m256i* r) {
  __m256i t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int j = 0; j < 4; ++j) {
    r[j] = _mm256_permute2x128_si256(u[j], u[j + 4], 0x20);
    r[j + 4] = _mm256_permute2x128_si256(u[j], u[j + 4], 0x31);
  }
}

inline __m128i Rotl128(__m128i x, int n) {
  return _mm_or_si128(_mm_slli_epi32(x, n), _mm_srli_epi32(x, 32 - n));
}

inline void Quarter4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  a = _mm_add_epi32(a, b);
  d = Rotl128(_mm_xor_si128(d, a), 16);
  c = _mm_add_epi32(c, d);
  b = Rotl128(_mm_xor_si128(b, c), 12);
  a = _mm_add_epi32(a, b);
  d = Rotl128(_mm_xor_si128(d, a), 8);
  c = _mm_add_epi32(c, d);
  b = Rotl128(_mm_xor_si128(b, c), 7);
}

// Rows r[0..3] to columns, as Transpose8 on four.
inline void Transpose4(__m128i* r) {
  __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpackhi_epi32(r[0], r[1]);
  __m128i t2 = _mm_unpacklo_epi32(r[2], r[3]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
  r[0] = _mm_unpacklo_epi64(t0, t2);
  r[1] = _mm_unpackhi_epi64(t0, t2);
  r[2] = _mm_unpacklo_epi64(t1, t3);
  r[3] = _mm_unpackhi_epi64(t1, t3);
}

}  // namespace

KESTRO_AVX2 void ChaChaXorAvx2(const uint32_t state[16], uint8_t* data, size_t blocks) {
  const __m256i lanes = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  uint32_t counter = state[12];
  for (; blocks >= 8; blocks -= 8, data += 512, counter += 8) {
    __m256i x[16];
    for (int i = 0; i < 16; ++i) x[i] = _mm256_set1_epi32(static_cast<int>(state[i]));
    const __m256i counters = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(counter)), lanes);
    x[12] = counters;
    for (int round = 0; round < 10; ++round) {
      Quarter8(x[0], x[4], x[8], x[12]);
      Quarter8(x[1], x[5], x[9], x[13]);
      Quarter8(x[2], x[6], x[10], x[14]);
      Quarter8(x[3], x[7], x[11], x[15]);
      Quarter8(x[0], x[5], x[10], x[15]);
      Quarter8(x[1], x[6], x[11], x[12]);
      Quarter8(x[2], x[7], x[8], x[13]);
      Quarter8(x[3], x[4], x[9], x[14]);
    }
    // The input words added back, read again rather than kept in registers.
    for (int i = 0; i < 16; ++i)
      x[i] = _mm256_add_epi32(x[i], i == 12 ? counters : _mm256_set1_epi32(static_cast<int>(state[i])));
    Transpose8(x);
    Transpose8(x + 8);
    for (int j = 0; j < 8; ++j) {
      __m256i* p = reinterpret_cast<__m256i*>(data + 64 * j);
      _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), x[j]));
      _mm256_storeu_si256(p + 1, _mm256_xor_si256(_mm256_loadu_si256(p + 1), x[8 + j]));
    }
  }
  if (blocks > 0) {
    uint32_t rest[16];
    for (int i = 0; i < 16; ++i) rest[i] = state[i];
    rest[12] = counter;
    ChaChaXorSse2(rest, data, blocks);
  }
}

KESTRO_AVX2 void ChaChaPolyAvx2(const uint32_t state[16], uint8_t* data, size_t blocks, uint64_t h[3],
                                const uint64_t r[2], bool encrypt) {
  const __m256i lanes = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  uint32_t counter = state[12];
  const uint8_t* pending = nullptr;  // the last output, still to authenticate when encrypting
  for (; blocks >= 8; blocks -= 8, data += 512, counter += 8) {
    // 32 Poly1305 blocks: three after each double round, two at the end.
    const uint8_t* mac = encrypt ? pending : data;
    __m256i x[16];
    for (int i = 0; i < 16; ++i) x[i] = _mm256_set1_epi32(static_cast<int>(state[i]));
    const __m256i counters = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(counter)), lanes);
    x[12] = counters;
    for (int round = 0; round < 10; ++round) {
      Quarter8(x[0], x[4], x[8], x[12]);
      Quarter8(x[1], x[5], x[9], x[13]);
      Quarter8(x[2], x[6], x[10], x[14]);
      Quarter8(x[3], x[7], x[11], x[15]);
      if (mac != nullptr) Poly1305Blocks(h, r, mac + 48 * round, 2);
      Quarter8(x[0], x[5], x[10], x[15]);
      Quarter8(x[1], x[6], x[11], x[12]);
      Quarter8(x[2], x[7], x[8], x[13]);
      Quarter8(x[3], x[4], x[9], x[14]);
      if (mac != nullptr) Poly1305Blocks(h, r, mac + 48 * round + 32, 1);
    }
    if (mac != nullptr) Poly1305Blocks(h, r, mac + 480, 2);
    for (int i = 0; i < 16; ++i)
      x[i] = _mm256_add_epi32(x[i], i == 12 ? counters : _mm256_set1_epi32(static_cast<int>(state[i])));
    Transpose8(x);
    Transpose8(x + 8);
    for (int j = 0; j < 8; ++j) {
      __m256i* p = reinterpret_cast<__m256i*>(data + 64 * j);
      _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), x[j]));
      _mm256_storeu_si256(p + 1, _mm256_xor_si256(_mm256_loadu_si256(p + 1), x[8 + j]));
    }
    pending = data;
  }
  if (encrypt && pending != nullptr) Poly1305Blocks(h, r, pending, 32);
}

void ChaChaXorSse2(const uint32_t state[16], uint8_t* data, size_t blocks) {
  const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
  uint32_t counter = state[12];
  for (; blocks >= 4; blocks -= 4, data += 256, counter += 4) {
    __m128i x[16], s[16];
    for (int i = 0; i < 16; ++i) s[i] = _mm_set1_epi32(static_cast<int>(state[i]));
    s[12] = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(counter)), lanes);
    for (int i = 0; i < 16; ++i) x[i] = s[i];
    for (int round = 0; round < 10; ++round) {
      Quarter4(x[0], x[4], x[8], x[12]);
      Quarter4(x[1], x[5], x[9], x[13]);
      Quarter4(x[2], x[6], x[10], x[14]);
      Quarter4(x[3], x[7], x[11], x[15]);
      Quarter4(x[0], x[5], x[10], x[15]);
      Quarter4(x[1], x[6], x[11], x[12]);
      Quarter4(x[2], x[7], x[8], x[13]);
      Quarter4(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; ++i) x[i] = _mm_add_epi32(x[i], s[i]);
    for (int q = 0; q < 16; q += 4) Transpose4(x + q);
    // Block j's words 4q..4q+3 are in x[q + j].
    for (int j = 0; j < 4; ++j) {
      for (int q = 0; q < 4; ++q) {
        __m128i* p = reinterpret_cast<__m128i*>(data + 64 * j + 16 * q);
        _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), x[4 * q + j]));
      }
    }
  }
  // Fewer than four blocks: the lanes of one more pass, only those stored.
  if (blocks > 0) {
    alignas(16) uint8_t tail[256] = {};
    for (size_t i = 0; i < 64 * blocks; ++i) tail[i] = data[i];
    uint32_t rest[16];
    for (int i = 0; i < 16; ++i) rest[i] = state[i];
    rest[12] = counter;
    ChaChaXorSse2(rest, tail, 4);
    for (size_t i = 0; i < 64 * blocks; ++i) data[i] = tail[i];
    SecureZero(tail, sizeof(tail));
  }
}

}  // namespace kestro::chachacore
