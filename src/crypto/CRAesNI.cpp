// AES and GHASH on the processor's AES-NI, PCLMULQDQ and SSE4.1 instructions,
// and the parallel modes on VAES's 256-bit registers (two blocks each), GCM's GHASH
// there on VPCLMULQDQ's.
//
// Every function here is compiled for those extensions alone (target
// attribute) and is only called once CryptoFeatures() reports them. The
// parallel modes run eight blocks through each round together, so that the
// round instructions overlap; GHASH folds eight blocks into one reduction by
// the powers H^8 ... H^1.
#include <immintrin.h>

#include <cstring>

#include "crypto/CRAesCore.h"

// The AES-NI helpers can be inlined into the VAES functions because the second list contains
// everything in the first. An extension used by an AES-NI helper must therefore be named in both
// lists.
#define KESTRO_AESNI __attribute__((target("aes,pclmul,sse4.1,ssse3")))
#define KESTRO_VAES __attribute__((target("vaes,vpclmulqdq,avx2,aes,pclmul,sse4.1,ssse3")))

namespace kestro::aescore {

namespace {

// Tied to the eight powers in TGHashKey: the folds index them with literal 7s and 6s, so changing
// this number alone would break them.
constexpr size_t kLanes = 8;

KESTRO_AESNI inline __m128i LoadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
KESTRO_AESNI inline void StoreU(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

struct TRoundKeys {
  __m128i k[kMaxRounds + 1];
  int rounds;
};

// Reads rounds + 1 keys of 16 bytes, 176 bytes for 10 rounds, with no alignment needed. rounds
// must not exceed kMaxRounds, or the writes run past k.
KESTRO_AESNI inline void LoadRoundKeys(TRoundKeys& rk, const uint8_t* keys, int rounds) {
  rk.rounds = rounds;
#pragma GCC unroll 15
  for (int i = 0; i <= rounds; ++i) rk.k[i] = LoadU(keys + 16 * i);
}

// Runs N independent blocks through one round before starting the next, so one block's latency is
// filled with work on the others. With 10 rounds, key 0 is XORed in, keys 1 to 9 go through
// aesenc, and key 10 goes through aesenclast, which leaves out MixColumns.
template <size_t N>
KESTRO_AESNI inline void EncryptN(const TRoundKeys& rk, __m128i* b) {
#pragma GCC unroll 8
  for (size_t i = 0; i < N; ++i) b[i] = _mm_xor_si128(b[i], rk.k[0]);
  for (int r = 1; r < rk.rounds; ++r)
#pragma GCC unroll 8
    for (size_t i = 0; i < N; ++i) b[i] = _mm_aesenc_si128(b[i], rk.k[r]);
#pragma GCC unroll 8
  for (size_t i = 0; i < N; ++i) b[i] = _mm_aesenclast_si128(b[i], rk.k[rk.rounds]);
}

// Walks the keys upwards like EncryptN, since the decryption keys are already stored in reverse
// order. aesdec implements the equivalent inverse cipher, so it needs the middle keys passed
// through InvMixColumns; encryption keys here would give wrong plaintext.
template <size_t N>
KESTRO_AESNI inline void DecryptN(const TRoundKeys& rk, __m128i* b) {
#pragma GCC unroll 8
  for (size_t i = 0; i < N; ++i) b[i] = _mm_xor_si128(b[i], rk.k[0]);
  for (int r = 1; r < rk.rounds; ++r)
#pragma GCC unroll 8
    for (size_t i = 0; i < N; ++i) b[i] = _mm_aesdec_si128(b[i], rk.k[r]);
#pragma GCC unroll 8
  for (size_t i = 0; i < N; ++i) b[i] = _mm_aesdeclast_si128(b[i], rk.k[rk.rounds]);
}

// GHASH's numbers are the blocks read big-endian: the byte order reversed.
KESTRO_AESNI inline __m128i Reflect(__m128i x) {
  // _mm_set_epi8 names the highest byte first, so result byte i is input byte 15 - i. The reversal
  // undoes itself, which is why the same function also turns a result back into block order before
  // it is stored.
  return _mm_shuffle_epi8(x, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// The three Karatsuba products of x and h summed into lo, mid, hi unreduced;
// hs holds h's two halves XORed in its low word.
struct TProduct {
  __m128i lo, mid, hi;
};

// 0x00 multiplies the low halves and 0x11 the high halves; the third product is (x.lo ^ x.hi) *
// (h.lo ^ h.hi), which takes three multiplications where the plain method takes four. Addition in
// this field is XOR, so the products of many blocks can pile up in p before a single Reduce.
KESTRO_AESNI inline void MultiplyAdd(TProduct& p, __m128i x, __m128i h, __m128i hs) {
  p.lo = _mm_xor_si128(p.lo, _mm_clmulepi64_si128(x, h, 0x00));
  p.hi = _mm_xor_si128(p.hi, _mm_clmulepi64_si128(x, h, 0x11));
  __m128i xs = _mm_xor_si128(x, _mm_shuffle_epi32(x, 0x4E));
  p.mid = _mm_xor_si128(p.mid, _mm_clmulepi64_si128(xs, hs, 0x00));
}

KESTRO_AESNI inline TProduct Product(__m128i x, __m128i h, __m128i hs) {
  TProduct p{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  MultiplyAdd(p, x, h, hs);
  return p;
}

// The 256-bit product, shifted left by one for the reflected order and
// reduced by x^128 = x^7 + x^2 + x + 1.
KESTRO_AESNI inline __m128i Reduce(const TProduct& p) {
  // The middle product still contains lo and hi; XORing them out leaves the cross terms, which
  // straddle the two 128-bit halves and are split between low and high.
  __m128i mid = _mm_xor_si128(p.mid, _mm_xor_si128(p.lo, p.hi));
  __m128i low = _mm_xor_si128(p.lo, _mm_slli_si128(mid, 8));
  __m128i high = _mm_xor_si128(p.hi, _mm_srli_si128(mid, 8));
  // The 64-bit shifts lose the top bit of each word, so those bits are saved here and put back one
  // word higher; the upper carry of low crosses into high. The upper carry of high is dropped: a
  // product of two 128-bit polynomials has no bit 255.
  __m128i carryLow = _mm_srli_epi64(low, 63), carryHigh = _mm_srli_epi64(high, 63);
  low = _mm_or_si128(_mm_slli_epi64(low, 1), _mm_slli_si128(carryLow, 8));
  high = _mm_or_si128(_mm_or_si128(_mm_slli_epi64(high, 1), _mm_slli_si128(carryHigh, 8)),
                      _mm_srli_si128(carryLow, 8));
  // In the reflected order, multiplying by x, x^2 and x^7 is a right shift by 1, 2 and 7. The bits
  // those shifts would push out of the lowest word are added to the word above first (63 = 64 - 1,
  // 62 = 64 - 2, 57 = 64 - 7), so only the low half of t is used.
  __m128i t = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(low, 63), _mm_slli_epi64(low, 62)), _mm_slli_epi64(low, 57));
  __m128i m = _mm_xor_si128(low, _mm_slli_si128(t, 8));
  // u holds the shifts within each word and v the bits that cross from the upper word to the lower
  // one. m itself, XORed in below, is the polynomial's term 1.
  __m128i u = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi64(m, 1), _mm_srli_epi64(m, 2)), _mm_srli_epi64(m, 7));
  __m128i v = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(m, 63), _mm_slli_epi64(m, 62)), _mm_slli_epi64(m, 57));
  return _mm_xor_si128(_mm_xor_si128(high, m), _mm_xor_si128(u, _mm_srli_si128(v, 8)));
}

// 0x4E swaps the two 64-bit halves, so both words of the result hold the same XOR; MultiplyAdd
// reads the low one.
KESTRO_AESNI inline __m128i HalvesXor(__m128i h) { return _mm_xor_si128(h, _mm_shuffle_epi32(h, 0x4E)); }

// hs keeps the Karatsuba factor of each power, so it is worked out once per call and not once per
// block.
struct TPowers {
  __m128i h[kLanes];   // h[i] = H^(i+1)
  __m128i hs[kLanes];
};

KESTRO_AESNI inline void LoadPowers(TPowers& p, const TGHashKey& key) {
#pragma GCC unroll 8
  for (size_t i = 0; i < kLanes; ++i) {
    // The aligned load relies on the alignas(16) of powers, so a key placed in raw memory must
    // keep that alignment.
    p.h[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(key.powers[i]));
    p.hs[i] = HalvesXor(p.h[i]);
  }
}

// accumulator ^ x[0], x[1] ... x[7] folded by H^8 ... H^1 in one reduction.
KESTRO_AESNI inline __m128i Fold8(const TPowers& p, __m128i accumulator, const __m128i* x) {
  // Eight steps of a = (a ^ x) * H expand to (a ^ x0) * H^8 ^ x1 * H^7 ^ ... ^ x7 * H. So x[0]
  // takes p.h[7] and x[7] takes p.h[0], and the accumulator joins the first block alone. The
  // blocks come in memory order, the accumulator already reflected.
  TProduct s = Product(_mm_xor_si128(Reflect(x[0]), accumulator), p.h[7], p.hs[7]);
#pragma GCC unroll 8
  for (size_t i = 1; i < kLanes; ++i) MultiplyAdd(s, Reflect(x[i]), p.h[7 - i], p.hs[7 - i]);
  return Reduce(s);
}

// The plain step for the blocks left after the runs of eight; it gives the same value as Fold8
// would, at the cost of one reduction per block.
KESTRO_AESNI inline __m128i Fold1(const TPowers& p, __m128i accumulator, __m128i x) {
  return Reduce(Product(_mm_xor_si128(Reflect(x), accumulator), p.h[0], p.hs[0]));
}

// memcpy allows any alignment; the swap turns the processor's little-endian word into the
// big-endian number.
inline uint64_t LoadBE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

inline void StoreBE64(uint8_t* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// The counter of CTR mode: bytes 15 to 1 as one big-endian number, byte 0 fixed.
struct TWideCounter {
  uint64_t hi, lo;
  // Answers the current value and then steps. _mm_set_epi64x takes the upper word first, so hi
  // lands in bytes 0 to 7 of the block.
  KESTRO_AESNI __m128i Next() {
    __m128i block = _mm_set_epi64x(static_cast<long long>(__builtin_bswap64(lo)),
                                   static_cast<long long>(__builtin_bswap64(hi)));
    // When lo wraps from all ones to 0, the carry goes into the low 56 bits of hi. The top byte of
    // hi is byte 0 of the block and is masked out, so it stays fixed even when those 56 bits wrap.
    if (++lo == 0) hi = (hi & 0xFF00000000000000ull) | ((hi + 1) & 0x00FFFFFFFFFFFFFFull);
    return block;
  }
};

}  // namespace

// Each block is encrypted on its own, in place, with no chaining. 19 blocks make two runs of eight
// and three single ones; zero blocks leave data untouched.
KESTRO_AESNI void AesNiEncryptBlocks(const uint8_t* enc, int rounds, uint8_t* data, size_t blocks) {
  TRoundKeys rk;
  LoadRoundKeys(rk, enc, rounds);
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes) {
    __m128i b[kLanes];
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i) b[i] = LoadU(data + 16 * i);
    EncryptN<kLanes>(rk, b);
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i) StoreU(data + 16 * i, b[i]);
  }
  for (; blocks > 0; --blocks, data += 16) {
    __m128i b = LoadU(data);
    EncryptN<1>(rk, &b);
    StoreU(data, b);
  }
}

KESTRO_AESNI void AesNiDecryptBlocks(const uint8_t* dec, int rounds, uint8_t* data, size_t blocks) {
  TRoundKeys rk;
  LoadRoundKeys(rk, dec, rounds);
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes) {
    __m128i b[kLanes];
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i) b[i] = LoadU(data + 16 * i);
    DecryptN<kLanes>(rk, b);
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i) StoreU(data + 16 * i, b[i]);
  }
  for (; blocks > 0; --blocks, data += 16) {
    __m128i b = LoadU(data);
    DecryptN<1>(rk, &b);
    StoreU(data, b);
  }
}

// Cannot run blocks in parallel, because each input needs the cipher block before it. c serves as
// both chain and output, and the last cipher block goes back into chain so that a further call
// continues the message.
KESTRO_AESNI void AesNiEncryptCBC(const uint8_t* enc, int rounds, uint8_t* chain, uint8_t* data, size_t blocks) {
  TRoundKeys rk;
  LoadRoundKeys(rk, enc, rounds);
  __m128i c = LoadU(chain);
  for (; blocks > 0; --blocks, data += 16) {
    c = _mm_xor_si128(c, LoadU(data));
    EncryptN<1>(rk, &c);
    StoreU(data, c);
  }
  StoreU(chain, c);
}

KESTRO_AESNI void AesNiDecryptCBC(const uint8_t* dec, int rounds, uint8_t* chain, uint8_t* data, size_t blocks) {
  TRoundKeys rk;
  LoadRoundKeys(rk, dec, rounds);
  __m128i previous = LoadU(chain);
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes) {
    __m128i c[kLanes], b[kLanes];
#pragma GCC unroll 8
    // The cipher blocks are kept in c because the stores below overwrite data, and each is still
    // needed to unchain the block after it.
    for (size_t i = 0; i < kLanes; ++i) b[i] = c[i] = LoadU(data + 16 * i);
    DecryptN<kLanes>(rk, b);
    StoreU(data, _mm_xor_si128(b[0], previous));
#pragma GCC unroll 8
    for (size_t i = 1; i < kLanes; ++i) StoreU(data + 16 * i, _mm_xor_si128(b[i], c[i - 1]));
    // The last cipher block of this run unchains the first block of the next run or of the
    // single-block loop.
    previous = c[kLanes - 1];
  }
  for (; blocks > 0; --blocks, data += 16) {
    __m128i c = LoadU(data), b = c;
    DecryptN<1>(rk, &b);
    StoreU(data, _mm_xor_si128(b, previous));
    previous = c;
  }
  StoreU(chain, previous);
}

KESTRO_AESNI void AesNiCTR(const uint8_t* enc, int rounds, uint8_t* counter, uint8_t* data, size_t blocks) {
  TRoundKeys rk;
  LoadRoundKeys(rk, enc, rounds);
  // Works on a copy of the counter; the caller's bytes change only at the end.
  TWideCounter ctr{LoadBE64(counter), LoadBE64(counter + 8)};
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes) {
    __m128i b[kLanes];
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i) b[i] = ctr.Next();
    EncryptN<kLanes>(rk, b);
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i) StoreU(data + 16 * i, _mm_xor_si128(b[i], LoadU(data + 16 * i)));
  }
  // Whole blocks only: each one uses up a counter value, so a partial block is the caller's to
  // handle.
  for (; blocks > 0; --blocks, data += 16) {
    __m128i b = ctr.Next();
    EncryptN<1>(rk, &b);
    StoreU(data, _mm_xor_si128(b, LoadU(data)));
  }
  StoreBE64(counter, ctr.hi);
  StoreBE64(counter + 8, ctr.lo);
}

// Fills powers alone, in reflected form, leaving hi, lo and ready as they were. One factor is H in
// every step, so its halves are combined once; powers[0] is H and powers[7] is H^8.
KESTRO_AESNI void ClMulGHashInit(TGHashKey& key, const uint8_t h[16]) {
  const __m128i h1 = Reflect(LoadU(h));
  const __m128i hs = HalvesXor(h1);
  __m128i power = h1;
#pragma GCC unroll 8
  for (size_t i = 0; i < kLanes; ++i) {
    _mm_store_si128(reinterpret_cast<__m128i*>(key.powers[i]), power);
    power = Reduce(Product(power, h1, hs));
  }
}

// Needs the powers from ClMulGHashInit. The accumulator is kept in block byte order between calls,
// so a message may be split at any block boundary without changing the result.
KESTRO_AESNI void ClMulGHash(const TGHashKey& key, uint8_t accumulator[16], const uint8_t* data, size_t blocks) {
  TPowers p;
  LoadPowers(p, key);
  __m128i a = Reflect(LoadU(accumulator));
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes) {
    __m128i x[kLanes];
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i) x[i] = LoadU(data + 16 * i);
    a = Fold8(p, a, x);
  }
  for (; blocks > 0; --blocks, data += 16) a = Fold1(p, a, LoadU(data));
  StoreU(accumulator, Reflect(a));
}

KESTRO_AESNI void AesNiGCM(const uint8_t* enc, int rounds, const TGHashKey& key, uint8_t accumulator[16],
                           uint8_t* counter, uint8_t* data, size_t blocks, bool encrypt) {
  TRoundKeys rk;
  LoadRoundKeys(rk, enc, rounds);
  TPowers p;
  LoadPowers(p, key);
  __m128i a = Reflect(LoadU(accumulator));
  // Only word 3 (bytes 12 to 15) is replaced for each block; the first 12 bytes come from base
  // throughout. ctr wraps from 0xFFFFFFFF to 0 with no carry into them. It is stepped before use,
  // unlike in AesNiCTR.
  const __m128i base = LoadU(counter);
  uint32_t ctr;
  std::memcpy(&ctr, counter + 12, 4);
  ctr = __builtin_bswap32(ctr);
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes) {
    __m128i b[kLanes], in[kLanes];
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i)
      b[i] = _mm_insert_epi32(base, static_cast<int>(__builtin_bswap32(++ctr)), 3);
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i) in[i] = LoadU(data + 16 * i);
    EncryptN<kLanes>(rk, b);
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i) {
      b[i] = _mm_xor_si128(b[i], in[i]);
      StoreU(data + 16 * i, b[i]);
    }
    // GHASH runs over the ciphertext, which is the output when encrypting and the input when
    // decrypting. in holds that input, since data has been overwritten by now.
    a = Fold8(p, a, encrypt ? b : in);
  }
  for (; blocks > 0; --blocks, data += 16) {
    __m128i b = _mm_insert_epi32(base, static_cast<int>(__builtin_bswap32(++ctr)), 3);
    const __m128i in = LoadU(data);
    EncryptN<1>(rk, &b);
    b = _mm_xor_si128(b, in);
    StoreU(data, b);
    a = Fold1(p, a, encrypt ? b : in);
  }
  // Stored as the last value used, because the next call steps before it encrypts.
  ctr = __builtin_bswap32(ctr);
  std::memcpy(counter + 12, &ctr, 4);
  StoreU(accumulator, Reflect(a));
}

// ---------------------------------------------------------------------------
// VAES: eight blocks as four pairs.

namespace {

struct TWideKeys {
  __m256i k[kMaxRounds + 1];
  int rounds;
};

KESTRO_VAES inline void LoadWideKeys(TWideKeys& rk, const uint8_t* keys, int rounds) {
  rk.rounds = rounds;
#pragma GCC unroll 15
  // The wide instructions treat each 128-bit half as a separate block with its own key, so the
  // same round key is put in both halves.
  for (int i = 0; i <= rounds; ++i) rk.k[i] = _mm256_broadcastsi128_si256(LoadU(keys + 16 * i));
}

constexpr size_t kPairs = kLanes / 2;

// Fixed at four registers, that is eight blocks; callers hand smaller remainders to the AES-NI
// functions.
KESTRO_VAES inline void EncryptPairs(const TWideKeys& rk, __m256i* b) {
#pragma GCC unroll 8
  for (size_t i = 0; i < kPairs; ++i) b[i] = _mm256_xor_si256(b[i], rk.k[0]);
  for (int r = 1; r < rk.rounds; ++r)
#pragma GCC unroll 8
    for (size_t i = 0; i < kPairs; ++i) b[i] = _mm256_aesenc_epi128(b[i], rk.k[r]);
#pragma GCC unroll 8
  for (size_t i = 0; i < kPairs; ++i) b[i] = _mm256_aesenclast_epi128(b[i], rk.k[rk.rounds]);
}

KESTRO_VAES inline void DecryptPairs(const TWideKeys& rk, __m256i* b) {
#pragma GCC unroll 8
  for (size_t i = 0; i < kPairs; ++i) b[i] = _mm256_xor_si256(b[i], rk.k[0]);
  for (int r = 1; r < rk.rounds; ++r)
#pragma GCC unroll 8
    for (size_t i = 0; i < kPairs; ++i) b[i] = _mm256_aesdec_epi128(b[i], rk.k[r]);
#pragma GCC unroll 8
  for (size_t i = 0; i < kPairs; ++i) b[i] = _mm256_aesdeclast_epi128(b[i], rk.k[rk.rounds]);
}

KESTRO_VAES inline __m256i LoadPair(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
KESTRO_VAES inline void StorePair(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// low is the block that comes first in memory; _mm256_set_m128i takes the upper half first.
KESTRO_VAES inline __m256i Pair(__m128i low, __m128i high) { return _mm256_set_m128i(high, low); }

// The powers by pairs for VPCLMULQDQ on 256-bit registers: pair i (blocks 2i and 2i + 1 of
// eight) is multiplied by H^(8 - 2i) in its low half and H^(7 - 2i) in its high half.
struct TWidePowers {
  __m256i h[kPairs], hs[kPairs];
};

// The shuffle stays within each 128-bit half, so each of the two blocks gets its own halves
// combined.
KESTRO_VAES inline __m256i WideHalvesXor(__m256i h) { return _mm256_xor_si256(h, _mm256_shuffle_epi32(h, 0x4E)); }

KESTRO_VAES inline void LoadWidePowers(TWidePowers& w, const TGHashKey& key) {
#pragma GCC unroll 4
  for (size_t i = 0; i < kPairs; ++i) {
    // Pair 0 gets powers[7] and powers[6], that is H^8 and H^7; pair 3 gets powers[1] and
    // powers[0], H^2 and H.
    w.h[i] = Pair(_mm_load_si128(reinterpret_cast<const __m128i*>(key.powers[7 - 2 * i])),
                  _mm_load_si128(reinterpret_cast<const __m128i*>(key.powers[6 - 2 * i])));
    w.hs[i] = WideHalvesXor(w.h[i]);
  }
}

// accumulator ^ block 0, blocks 1 ... 7 (as four pairs) folded by H^8 ... H^1 in one
// reduction: the Karatsuba products of two blocks per instruction, their halves added.
KESTRO_VAES inline __m128i Fold8Wide(const TWidePowers& w, __m128i accumulator, const __m256i* x) {
  const __m256i reverse = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7,
                                          8, 9, 10, 11, 12, 13, 14, 15);
  __m256i lo = _mm256_setzero_si256(), mid = lo, hi = lo;
#pragma GCC unroll 4
  for (size_t i = 0; i < kPairs; ++i) {
    __m256i v = _mm256_shuffle_epi8(x[i], reverse);
    // The zero extension clears the upper half, so the accumulator joins block 0 and leaves block
    // 1 unchanged.
    if (i == 0) v = _mm256_xor_si256(v, _mm256_zextsi128_si256(accumulator));
    lo = _mm256_xor_si256(lo, _mm256_clmulepi64_epi128(v, w.h[i], 0x00));
    hi = _mm256_xor_si256(hi, _mm256_clmulepi64_epi128(v, w.h[i], 0x11));
    mid = _mm256_xor_si256(mid, _mm256_clmulepi64_epi128(WideHalvesXor(v), w.hs[i], 0x00));
  }
  // Adds the two halves' products into one, which is allowed before reduction since both are plain
  // sums. The lambda is a function of its own and needs the target attribute itself.
  auto fold = [](__m256i v) KESTRO_VAES {
    return _mm_xor_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  };
  return Reduce(TProduct{fold(lo), fold(mid), fold(hi)});
}

}  // namespace

KESTRO_VAES void VaesEncryptBlocks(const uint8_t* enc, int rounds, uint8_t* data, size_t blocks) {
  TWideKeys rk;
  LoadWideKeys(rk, enc, rounds);
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes) {
    __m256i b[kPairs];
#pragma GCC unroll 8
    for (size_t i = 0; i < kPairs; ++i) b[i] = LoadPair(data + 32 * i);
    EncryptPairs(rk, b);
#pragma GCC unroll 8
    for (size_t i = 0; i < kPairs; ++i) StorePair(data + 32 * i, b[i]);
  }
  // data has already moved past the full runs, so the remaining one to seven blocks start at it.
  if (blocks > 0) AesNiEncryptBlocks(enc, rounds, data, blocks);
}

KESTRO_VAES void VaesDecryptBlocks(const uint8_t* dec, int rounds, uint8_t* data, size_t blocks) {
  TWideKeys rk;
  LoadWideKeys(rk, dec, rounds);
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes) {
    __m256i b[kPairs];
#pragma GCC unroll 8
    for (size_t i = 0; i < kPairs; ++i) b[i] = LoadPair(data + 32 * i);
    DecryptPairs(rk, b);
#pragma GCC unroll 8
    for (size_t i = 0; i < kPairs; ++i) StorePair(data + 32 * i, b[i]);
  }
  if (blocks > 0) AesNiDecryptBlocks(dec, rounds, data, blocks);
}

KESTRO_VAES void VaesDecryptCBC(const uint8_t* dec, int rounds, uint8_t* chain, uint8_t* data, size_t blocks) {
  TWideKeys rk;
  LoadWideKeys(rk, dec, rounds);
  __m128i previous = LoadU(chain);
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes) {
    __m256i b[kPairs], c[kPairs];
#pragma GCC unroll 8
    for (size_t i = 0; i < kPairs; ++i) b[i] = LoadPair(data + 32 * i);
    // Each block's predecessor: the chain, then the cipher blocks shifted by one.
    c[0] = Pair(previous, LoadU(data));
#pragma GCC unroll 8
    // For i = 1 this reads from byte 16, blocks 1 and 2, which are the predecessors of blocks 2
    // and 3.
    for (size_t i = 1; i < kPairs; ++i) c[i] = LoadPair(data + 32 * i - 16);
    // Must be read before the stores below replace the ciphertext with plaintext.
    previous = LoadU(data + 16 * (kLanes - 1));
    DecryptPairs(rk, b);
#pragma GCC unroll 8
    for (size_t i = 0; i < kPairs; ++i) StorePair(data + 32 * i, _mm256_xor_si256(b[i], c[i]));
  }
  // Must come before the call below, which takes its first predecessor from chain.
  StoreU(chain, previous);
  if (blocks > 0) AesNiDecryptCBC(dec, rounds, chain, data, blocks);
}

KESTRO_VAES void VaesCTR(const uint8_t* enc, int rounds, uint8_t* counter, uint8_t* data, size_t blocks) {
  TWideKeys rk;
  LoadWideKeys(rk, enc, rounds);
  // The lanes hold the counter block byte-reversed, its low 64 bits in the low
  // word, stepped by a 64-bit add while no carry leaves that word in a run.
  const __m256i reverse = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7,
                                          8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i step = _mm256_set_epi64x(0, 2, 0, 2);
  TWideCounter ctr{LoadBE64(counter), LoadBE64(counter + 8)};
  for (; blocks >= kLanes; blocks -= kLanes, data += 16 * kLanes) {
    __m256i b[kPairs];
    // Holds only if adding eight cannot wrap lo. With lo = 2^64 - 9 the run uses values up to 2^64
    // - 2 and leaves lo at 2^64 - 1; one higher, and lo would become 0 and owe hi a carry, so
    // Next() takes over.
    if (ctr.lo <= ~uint64_t{0} - kLanes) {
      const __m128i first = _mm_set_epi64x(static_cast<long long>(ctr.hi), static_cast<long long>(ctr.lo));
      // Adds 1 to the low word of the upper half, giving the pair n, n + 1; each step then adds 2
      // to both.
      __m256i next = _mm256_add_epi64(_mm256_broadcastsi128_si256(first), _mm256_set_epi64x(0, 1, 0, 0));
#pragma GCC unroll 8
      for (size_t i = 0; i < kPairs; ++i) {
        b[i] = _mm256_shuffle_epi8(next, reverse);
        next = _mm256_add_epi64(next, step);
      }
      ctr.lo += kLanes;
    } else {
      for (size_t i = 0; i < kPairs; ++i) {
        // The first value is taken in a statement of its own because the order in which arguments
        // are evaluated is unspecified; two Next() calls inside Pair could swap the blocks.
        const __m128i low = ctr.Next();
        b[i] = Pair(low, ctr.Next());
      }
    }
    EncryptPairs(rk, b);
#pragma GCC unroll 8
    for (size_t i = 0; i < kPairs; ++i) StorePair(data + 32 * i, _mm256_xor_si256(b[i], LoadPair(data + 32 * i)));
  }
  // Written back before the tail call, which reads its starting value from counter.
  StoreBE64(counter, ctr.hi);
  StoreBE64(counter + 8, ctr.lo);
  if (blocks > 0) AesNiCTR(enc, rounds, counter, data, blocks);
}

KESTRO_VAES void VaesGCM(const uint8_t* enc, int rounds, const TGHashKey& key, uint8_t accumulator[16],
                         uint8_t* counter, uint8_t* data, size_t blocks, bool encrypt) {
  TWideKeys rk;
  LoadWideKeys(rk, enc, rounds);
  TWidePowers p;
  LoadWidePowers(p, key);
  __m128i a = Reflect(LoadU(accumulator));
  // The counter block's last word steps by one per block, big-endian; the lanes
  // hold it byte-reversed so that a 32-bit add steps it.
  const __m256i swap = _mm256_set_epi8(12, 13, 14, 15, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 12, 13, 14, 15, 11, 10, 9,
                                       8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m128i base = LoadU(counter);
  // swap reverses only bytes 12 to 15 of each half and undoes itself, so it also restores the
  // block order in the loop. The halves start at counter + 1 and counter + 2, as the counter steps
  // before each block.
  __m256i next = _mm256_add_epi32(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(base), swap),
                                  _mm256_set_epi32(2, 0, 0, 0, 1, 0, 0, 0));
  const __m256i step = _mm256_set_epi32(2, 0, 0, 0, 2, 0, 0, 0);
  size_t done = 0;
  // done never exceeds blocks, so the unsigned subtraction cannot wrap.
  for (; blocks - done >= kLanes; done += kLanes, data += 16 * kLanes) {
    __m256i b[kPairs], in[kPairs];
#pragma GCC unroll 8
    for (size_t i = 0; i < kPairs; ++i) {
      b[i] = _mm256_shuffle_epi8(next, swap);
      next = _mm256_add_epi32(next, step);
      in[i] = LoadPair(data + 32 * i);
    }
    EncryptPairs(rk, b);
#pragma GCC unroll 8
    for (size_t i = 0; i < kPairs; ++i) {
      b[i] = _mm256_xor_si256(b[i], in[i]);
      StorePair(data + 32 * i, b[i]);
    }
    a = Fold8Wide(p, a, encrypt ? b : in);
  }
  // The accumulator and the counter must both be stored before AesNiGCM finishes the tail, since
  // it loads them from memory.
  StoreU(accumulator, Reflect(a));
  uint32_t ctr;
  std::memcpy(&ctr, counter + 12, 4);
  // The sum wraps at 32 bits just as the lanes do. With a counter of 1 and 20 blocks, the wide
  // loop uses 2 to 17, done is 16, the counter becomes 17, and AesNiGCM goes on with 18.
  ctr = __builtin_bswap32(__builtin_bswap32(ctr) + static_cast<uint32_t>(done));
  std::memcpy(counter + 12, &ctr, 4);
  if (blocks > done) AesNiGCM(enc, rounds, key, accumulator, counter, data, blocks - done, encrypt);
}

}  // namespace kestro::aescore
