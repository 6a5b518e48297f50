// ChaCha20 key streams several blocks at a time: eight on AVX2, four on SSE2.
// Each vector lane holds one block's word, so the rounds run on all blocks at
// once; the lanes are then transposed back into consecutive 64-byte blocks.
// Poly1305 in four lanes on AVX2, between those rounds or on its own.
#include <immintrin.h>

#include "crypto/CRChaChaCore.h"
#include "platform/Secret.h"

#include <cstdint>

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


struct TNothingBetween {
  void operator()(int) const {}
};

// Eight blocks of key stream from the state with the counter word set to counter ..
// counter + 7, XORed into the 512 bytes at data; between(round) runs after each of the
// ten double rounds.
template <class Between = TNothingBetween>
KESTRO_AVX2 __attribute__((always_inline)) inline void ChaChaXor8(const uint32_t state[16], uint32_t counter,
                                                                  uint8_t* data, const Between& between = {}) {
  const __m256i lanes = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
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
    between(round);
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

// ---------------------------------------------------------------- Poly1305 on AVX2
//
// Four accumulators, one per 64-bit lane, each on five 26-bit limbs: the blocks go four
// at a time, block j of each group into lane j, as h := h r^4 + m. At the end lane j is
// multiplied by r^(4 - j) and the lanes are added, which gives the sum of m_i r^(n - i + 1)
// of the serial form. Products of limbs fit the lanes' 64 bits (limbs below 2^27, the
// multiplier's below 2^26 and five times them below 2^29, five terms a limb).

constexpr uint64_t kMask26 = 0x3FFFFFF;

// a times b mod 2^130 - 5 on 26-bit limbs, carried so that every limb is below 2^26 but
// the second (below 2^26 + 2^6).
inline void MulLimbs(const uint64_t a[5], const uint64_t b[5], uint64_t out[5]) {
  const uint64_t s1 = 5 * b[1], s2 = 5 * b[2], s3 = 5 * b[3], s4 = 5 * b[4];
  uint64_t d0 = a[0] * b[0] + a[1] * s4 + a[2] * s3 + a[3] * s2 + a[4] * s1;
  uint64_t d1 = a[0] * b[1] + a[1] * b[0] + a[2] * s4 + a[3] * s3 + a[4] * s2;
  uint64_t d2 = a[0] * b[2] + a[1] * b[1] + a[2] * b[0] + a[3] * s4 + a[4] * s3;
  uint64_t d3 = a[0] * b[3] + a[1] * b[2] + a[2] * b[1] + a[3] * b[0] + a[4] * s4;
  uint64_t d4 = a[0] * b[4] + a[1] * b[3] + a[2] * b[2] + a[3] * b[1] + a[4] * b[0];
  d1 += d0 >> 26;
  d2 += d1 >> 26;
  d3 += d2 >> 26;
  d4 += d3 >> 26;
  d0 = (d0 & kMask26) + 5 * (d4 >> 26);
  out[0] = d0 & kMask26;
  out[1] = (d1 & kMask26) + (d0 >> 26);
  out[2] = d2 & kMask26;
  out[3] = d3 & kMask26;
  out[4] = d4 & kMask26;
}

// A multiplier on four lanes: the limbs and five times limbs 1 to 4.
struct TPolyMultiplier {
  __m256i r[5], s[5];
};

KESTRO_AVX2 inline void SetMultiplier(TPolyMultiplier& m, const uint64_t* const lane[4]) {
  for (int i = 0; i < 5; ++i) {
    m.r[i] = _mm256_set_epi64x(static_cast<long long>(lane[3][i]), static_cast<long long>(lane[2][i]),
                               static_cast<long long>(lane[1][i]), static_cast<long long>(lane[0][i]));
    m.s[i] = _mm256_add_epi64(m.r[i], _mm256_slli_epi64(m.r[i], 2));
  }
}

// d = h m on each lane, not carried.
KESTRO_AVX2 __attribute__((always_inline)) inline void MulLanes(const __m256i h[5], const TPolyMultiplier& m,
                                                                __m256i d[5]) {
#define mul _mm256_mul_epu32
#define add _mm256_add_epi64
  d[0] = add(add(add(mul(h[0], m.r[0]), mul(h[1], m.s[4])), add(mul(h[2], m.s[3]), mul(h[3], m.s[2]))),
             mul(h[4], m.s[1]));
  d[1] = add(add(add(mul(h[0], m.r[1]), mul(h[1], m.r[0])), add(mul(h[2], m.s[4]), mul(h[3], m.s[3]))),
             mul(h[4], m.s[2]));
  d[2] = add(add(add(mul(h[0], m.r[2]), mul(h[1], m.r[1])), add(mul(h[2], m.r[0]), mul(h[3], m.s[4]))),
             mul(h[4], m.s[3]));
  d[3] = add(add(add(mul(h[0], m.r[3]), mul(h[1], m.r[2])), add(mul(h[2], m.r[1]), mul(h[3], m.r[0]))),
             mul(h[4], m.s[4]));
  d[4] = add(add(add(mul(h[0], m.r[4]), mul(h[1], m.r[3])), add(mul(h[2], m.r[2]), mul(h[3], m.r[1]))),
             mul(h[4], m.r[0]));
#undef mul
#undef add
}

// h = d carried to limbs below 2^26 (the second and the last below 2^26 + 2^12), two
// chains side by side.
KESTRO_AVX2 __attribute__((always_inline)) inline void CarryLanes(__m256i d[5], __m256i h[5]) {
  const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(kMask26));
  __m256i c = _mm256_srli_epi64(d[0], 26), e = _mm256_srli_epi64(d[3], 26);
  d[0] = _mm256_and_si256(d[0], mask);
  d[3] = _mm256_and_si256(d[3], mask);
  d[1] = _mm256_add_epi64(d[1], c);
  d[4] = _mm256_add_epi64(d[4], e);
  c = _mm256_srli_epi64(d[1], 26);
  e = _mm256_srli_epi64(d[4], 26);
  d[1] = _mm256_and_si256(d[1], mask);
  d[4] = _mm256_and_si256(d[4], mask);
  d[2] = _mm256_add_epi64(d[2], c);
  d[0] = _mm256_add_epi64(d[0], _mm256_add_epi64(e, _mm256_slli_epi64(e, 2)));
  c = _mm256_srli_epi64(d[2], 26);
  e = _mm256_srli_epi64(d[0], 26);
  h[2] = _mm256_and_si256(d[2], mask);
  h[0] = _mm256_and_si256(d[0], mask);
  d[3] = _mm256_add_epi64(d[3], c);
  h[1] = _mm256_add_epi64(d[1], e);
  c = _mm256_srli_epi64(d[3], 26);
  h[3] = _mm256_and_si256(d[3], mask);
  h[4] = _mm256_add_epi64(d[4], c);
}

// The four 16-byte blocks at p, block j in lane j, on 26-bit limbs with the 2^128 bit.
KESTRO_AVX2 __attribute__((always_inline)) inline void LoadBlocks4(const uint8_t* p, __m256i m[5]) {
  const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(kMask26));
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));       // blocks 0, 1
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));  // blocks 2, 3
  // The low and the high halves of blocks 0, 2, 1, 3, then put in order.
  const __m256i lo = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
  const __m256i hi = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xD8);
  m[0] = _mm256_and_si256(lo, mask);
  m[1] = _mm256_and_si256(_mm256_srli_epi64(lo, 26), mask);
  m[2] = _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(lo, 52), _mm256_slli_epi64(hi, 12)), mask);
  m[3] = _mm256_and_si256(_mm256_srli_epi64(hi, 14), mask);
  m[4] = _mm256_or_si256(_mm256_srli_epi64(hi, 40), _mm256_set1_epi64x(1ll << 24));
}

// Poly1305 over runs of whole groups of four blocks, carrying h in four lanes between
// the runs: started from the serial h (radix 2^64) and finished back into it.
class TPoly1305x4 {
 public:
  KESTRO_AVX2 TPoly1305x4(const uint64_t h[3], const uint64_t r[2]) {
    uint64_t p[4][5];  // r, r^2, r^3, r^4 on 26-bit limbs
    p[0][0] = r[0] & kMask26;
    p[0][1] = (r[0] >> 26) & kMask26;
    p[0][2] = ((r[0] >> 52) | (r[1] << 12)) & kMask26;
    p[0][3] = (r[1] >> 14) & kMask26;
    p[0][4] = r[1] >> 40;
    MulLimbs(p[0], p[0], p[1]);
    MulLimbs(p[1], p[0], p[2]);
    MulLimbs(p[1], p[1], p[3]);
    const uint64_t* const fourth[4] = {p[3], p[3], p[3], p[3]};
    const uint64_t* const last[4] = {p[3], p[2], p[1], p[0]};
    SetMultiplier(step_, fourth);
    SetMultiplier(last_, last);
    for (int i = 0; i < 5; ++i) r4_[i] = p[3][i];
    SecureZero(p, sizeof p);
    // The serial h in lane 0, zeros in the others.
    const uint64_t l[5] = {h[0] & kMask26, (h[0] >> 26) & kMask26, ((h[0] >> 52) | (h[1] << 12)) & kMask26,
                           (h[1] >> 14) & kMask26, (h[1] >> 40) | (h[2] << 24)};
    for (int i = 0; i < 5; ++i) h_[i] = _mm256_set_epi64x(0, 0, 0, static_cast<long long>(l[i]));
  }

  // groups groups of four blocks at p.
  KESTRO_AVX2 __attribute__((always_inline)) inline void Blocks(const uint8_t* p, size_t groups) {
    __m256i m[5], d[5];
    if (!started_ && groups > 0) {
      // The first group is added without a multiplication: it is multiplied at the end.
      LoadBlocks4(p, m);
      for (int i = 0; i < 5; ++i) h_[i] = _mm256_add_epi64(h_[i], m[i]);
      started_ = true;
      p += 64;
      --groups;
    }
    if (groups >= 2) {
      // Two groups a step, as h := h r^8 + m r^4 + m': the two products are independent
      // of each other, and one carry serves both (the sums of products stay below 2^60).
      if (!eighthSet_) {
        uint64_t r8[5];
        MulLimbs(r4_, r4_, r8);
        const uint64_t* const eighth[4] = {r8, r8, r8, r8};
        SetMultiplier(eighth_, eighth);
        SecureZero(r8, sizeof r8);
        eighthSet_ = true;
      }
      __m256i m2[5], e[5];
      for (; groups >= 2; groups -= 2, p += 128) {
        LoadBlocks4(p, m);
        LoadBlocks4(p + 64, m2);
        MulLanes(h_, eighth_, d);
        MulLanes(m, step_, e);
        for (int i = 0; i < 5; ++i) d[i] = _mm256_add_epi64(_mm256_add_epi64(d[i], e[i]), m2[i]);
        CarryLanes(d, h_);
      }
    }
    for (; groups > 0; --groups, p += 64) {
      LoadBlocks4(p, m);
      MulLanes(h_, step_, d);
      for (int i = 0; i < 5; ++i) d[i] = _mm256_add_epi64(d[i], m[i]);
      CarryLanes(d, h_);
    }
  }

  // The lanes multiplied by r^4, r^3, r^2, r and added, into h (radix 2^64, h[2] below 8).
  KESTRO_AVX2 void Finish(uint64_t h[3]) {
    __m256i d[5], f[5];
    MulLanes(h_, last_, d);
    CarryLanes(d, f);
    alignas(32) uint64_t lane[5][4];
    for (int i = 0; i < 5; ++i) _mm256_store_si256(reinterpret_cast<__m256i*>(lane[i]), f[i]);
    uint64_t l[5];
    for (int i = 0; i < 5; ++i) l[i] = lane[i][0] + lane[i][1] + lane[i][2] + lane[i][3];  // below 2^28
    using u128 = unsigned __int128;
    u128 t = static_cast<u128>(l[0]) + (static_cast<u128>(l[1]) << 26) + (static_cast<u128>(l[2]) << 52);
    uint64_t h0 = static_cast<uint64_t>(t);
    t = (t >> 64) + (static_cast<u128>(l[3]) << 14) + (static_cast<u128>(l[4]) << 40);
    uint64_t h1 = static_cast<uint64_t>(t);
    uint64_t h2 = static_cast<uint64_t>(t >> 64);
    // The bits from 2^130 up folded back once (2^130 = 5).
    t = static_cast<u128>(h0) + 5 * (h2 >> 2);
    h0 = static_cast<uint64_t>(t);
    t = static_cast<u128>(h1) + static_cast<uint64_t>(t >> 64);
    h1 = static_cast<uint64_t>(t);
    h[0] = h0;
    h[1] = h1;
    h[2] = (h2 & 3) + static_cast<uint64_t>(t >> 64);
    SecureZero(lane, sizeof lane);
  }

  KESTRO_AVX2 ~TPoly1305x4() {
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < 5; ++i)
      step_.r[i] = step_.s[i] = last_.r[i] = last_.s[i] = eighth_.r[i] = eighth_.s[i] = zero;
    SecureZero(&step_, sizeof step_);
    SecureZero(&last_, sizeof last_);
    SecureZero(&eighth_, sizeof eighth_);
    SecureZero(r4_, sizeof r4_);
  }

 private:
  TPolyMultiplier step_, last_;  // r^4 in every lane; r^4, r^3, r^2, r
  TPolyMultiplier eighth_;       // r^8 in every lane, once two groups come in one run
  uint64_t r4_[5];               // r^4 on 26-bit limbs, for r^8
  __m256i h_[5];
  bool started_ = false, eighthSet_ = false;
};

}  // namespace

KESTRO_AVX2 void ChaChaXorAvx2(const uint32_t state[16], uint8_t* data, size_t blocks) {
  uint32_t counter = state[12];
  for (; blocks >= 8; blocks -= 8, data += 512, counter += 8) ChaChaXor8(state, counter, data);
  if (blocks > 0) {
    uint32_t rest[16];
    for (int i = 0; i < 16; ++i) rest[i] = state[i];
    rest[12] = counter;
    ChaChaXorSse2(rest, data, blocks);
  }
}

KESTRO_AVX2 void Poly1305BlocksAvx2(uint64_t h[3], const uint64_t r[2], const uint8_t* data, size_t groups) {
  TPoly1305x4 poly(h, r);
  poly.Blocks(data, groups);
  poly.Finish(h);
}

KESTRO_AVX2 void ChaChaPolyAvx2(const uint32_t state[16], uint8_t* data, size_t blocks, uint64_t h[3],
                                const uint64_t r[2], bool encrypt) {
  // Eight blocks at a time, with Poly1305 run between their double rounds, a group of
  // four of its blocks after each of the first eight: the input when decrypting, the
  // output of the eight blocks before when encrypting (the last eight after the loop).
  // The authenticator's multiplications fill the gaps that the rounds' chains of
  // dependent additions, XORs and rotations leave.
  TPoly1305x4 poly(h, r);
  struct TPolyBetween {
    TPoly1305x4* poly;
    const uint8_t* mac;
    KESTRO_AVX2 void operator()(int round) const {
      if (mac != nullptr && round < 8) poly->Blocks(mac + 64 * round, 1);
    }
  };
  uint32_t counter = state[12];
  const uint8_t* pending = nullptr;
  for (; blocks >= 8; blocks -= 8, data += 512, counter += 8) {
    ChaChaXor8(state, counter, data, TPolyBetween{&poly, encrypt ? pending : data});
    pending = data;
  }
  if (encrypt && pending != nullptr) poly.Blocks(pending, 8);
  poly.Finish(h);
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
