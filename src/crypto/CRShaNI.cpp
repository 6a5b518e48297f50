// SHA-1 and SHA-256 compressions on the processor's SHA extensions (SHA-NI),
// compiled for them alone and called only when CryptoFeatures().ShaNi.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "crypto/CRShaCore.h"

// Folds 64-byte message blocks into the SHA-1 and SHA-256 chaining words with the processor's SHA
// instructions. Each function turns the state into the lane order the instructions want, runs the
// rounds while a ring of four vectors holds the latest sixteen message words, adds the state from
// before the block, and restores the array order once at the end. No padding is added here, so
// data must hold blocks * 64 bytes.
#define KESTRO_SHANI __attribute__((target("sha,sse4.1,ssse3")))

namespace kestro::shacore {

namespace {

KESTRO_SHANI inline __m128i LoadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Four SHA-1 rounds of the group g (function and constant g / 5); wk holds the
// message words plus E.
template <int F>
KESTRO_SHANI inline __m128i Sha1Rounds(__m128i abcd, __m128i wk) {
  return _mm_sha1rnds4_epu32(abcd, wk, F);
}

}  // namespace

KESTRO_SHANI void Sha1BlocksNI(uint32_t state[5], const uint8_t* data, size_t blocks) {
  // The message words big-endian with the first in the top lane, as the state.
  const __m128i order = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
  __m128i abcd = _mm_shuffle_epi32(LoadU(reinterpret_cast<const uint8_t*>(state)), 0x1B);
  // E sits in the top lane over zeros, so adding it to the first message vector changes the top
  // word alone.
  __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abcdSaved = abcd, eSaved = e;
    __m128i m[4];
    // Holds abcd from before the latest group. Its A, rotated left by 30, is the E of the next
    // group, and sha1nexte adds it to the top message word.
    __m128i previous = abcd;
#define KESTRO_SHA1_GROUP(g)                                                                            \
  {                                                                                                     \
    if ((g) < 4)                                                                                        \
      m[(g) & 3] = _mm_shuffle_epi8(LoadU(data + 16 * ((g) & 3)), order);                               \
    else                                                                                                \
      m[(g) & 3] = _mm_sha1msg2_epu32(                                                                  \
          _mm_xor_si128(_mm_sha1msg1_epu32(m[(g) & 3], m[((g) + 1) & 3]), m[((g) + 2) & 3]), m[((g) + 3) & 3]); \
    const __m128i wk = (g) == 0 ? _mm_add_epi32(e, m[0]) : _mm_sha1nexte_epu32(previous, m[(g) & 3]);      \
    previous = abcd;                                                                                    \
    abcd = Sha1Rounds<(g) / 5>(abcd, wk);                                                               \
  }
    // Twenty groups of four make the 80 rounds. They are written out because the function number
    // must be a compile-time constant: group 7 gives 7 / 5 = 1 for rounds 28 to 31.
    KESTRO_SHA1_GROUP(0) KESTRO_SHA1_GROUP(1) KESTRO_SHA1_GROUP(2) KESTRO_SHA1_GROUP(3) KESTRO_SHA1_GROUP(4)
    KESTRO_SHA1_GROUP(5) KESTRO_SHA1_GROUP(6) KESTRO_SHA1_GROUP(7) KESTRO_SHA1_GROUP(8) KESTRO_SHA1_GROUP(9)
    KESTRO_SHA1_GROUP(10) KESTRO_SHA1_GROUP(11) KESTRO_SHA1_GROUP(12) KESTRO_SHA1_GROUP(13)
    KESTRO_SHA1_GROUP(14) KESTRO_SHA1_GROUP(15) KESTRO_SHA1_GROUP(16) KESTRO_SHA1_GROUP(17)
    KESTRO_SHA1_GROUP(18) KESTRO_SHA1_GROUP(19)
#undef KESTRO_SHA1_GROUP
    e = _mm_sha1nexte_epu32(previous, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

KESTRO_SHANI void Sha256BlocksNI(uint32_t state[8], const uint8_t* data, size_t blocks) {
  const __m128i order = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
  // The instructions keep the state as (A, B, E, F) and (C, D, G, H), A and C on top.
  __m128i t = _mm_shuffle_epi32(LoadU(reinterpret_cast<const uint8_t*>(state)), 0xB1);
  __m128i cdgh = _mm_shuffle_epi32(LoadU(reinterpret_cast<const uint8_t*>(state + 4)), 0x1B);
  // From the top lane down, t is now C D A B and cdgh is E F G H; the shift by 8 bytes joins A B
  // with E F, and the blend below joins C D with G H.
  __m128i abef = _mm_alignr_epi8(t, cdgh, 8);
  cdgh = _mm_blend_epi16(cdgh, t, 0xF0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abefSaved = abef, cdghSaved = cdgh;
    __m128i m[4];
#pragma GCC unroll 16
    // From group 4 on, the oldest vector is overwritten. Group 4 makes words 16 to 19 from words 0
    // to 15, and the shift by 4 bytes picks words 9 to 12, the ones seven places back.
    for (int g = 0; g < 16; ++g) {
      if (g < 4)
        m[g & 3] = _mm_shuffle_epi8(LoadU(data + 16 * (g & 3)), order);
      else
        m[g & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(m[g & 3], m[(g + 1) & 3]),
                                                      _mm_alignr_epi8(m[(g + 3) & 3], m[(g + 2) & 3], 4)),
                                        m[(g + 3) & 3]);
      __m128i wk = _mm_add_epi32(m[g & 3], LoadU(reinterpret_cast<const uint8_t*>(kSHA256K + 4 * g)));
      // Two rounds turn the old abef into the new cdgh, so the result goes into the other
      // variable, and the second call swaps the names back. Each call reads the two low words of
      // wk, hence the shuffle.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
    }
    abef = _mm_add_epi32(abef, abefSaved);
    cdgh = _mm_add_epi32(cdgh, cdghSaved);
  }
  t = _mm_shuffle_epi32(abef, 0x1B);
  cdgh = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(t, cdgh, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(cdgh, t, 8));
}

}  // namespace kestro::shacore
