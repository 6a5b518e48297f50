// The portable AES and GHASH in constant time.
//
// AES works on the 16 state bytes as one vector of byte lanes: the S-box is the
// field inverse (x^254, by multiplications and the linear power maps) followed
// by the affine map, all lane-wise logic with no lookup; ShiftRows and the
// column rotations are fixed shuffles.
//
// GHASH multiplies by 64-bit integer products of operands thinned to every
// fourth bit, so that no carry reaches a bit that is kept; the high half of a
// product comes from the bit-reversed operands.
#include "crypto/CRAesCore.h"

#include <cstring>

namespace kestro::aescore {

namespace {

typedef uint8_t V16 __attribute__((vector_size(16)));
typedef int8_t S16 __attribute__((vector_size(16)));

inline V16 Load(const uint8_t* p) {
  V16 v;
  std::memcpy(&v, p, 16);
  return v;
}

inline void Store(uint8_t* p, V16 v) { std::memcpy(p, &v, 16); }

// All ones in the lanes whose bit i is set.
inline V16 BitMask(V16 a, int i) { return -((a >> i) & 1); }

inline V16 XTime(V16 a) { return (a << 1) ^ (BitMask(a, 7) & 0x1B); }

inline V16 Multiply(V16 a, V16 b) {
  V16 r = (BitMask(b, 0) & a);
  for (int i = 1; i < 8; ++i) {
    a = XTime(a);
    r ^= BitMask(b, i) & a;
  }
  return r;
}

constexpr uint8_t XTimeByte(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

constexpr uint8_t MulByte(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) r ^= a;
    a = XTimeByte(a);
    b >>= 1;
  }
  return r;
}

// x -> x^(2^k) is linear over the bits: the images of the eight basis bytes.
struct TPowerMap {
  uint8_t image[8] = {};
};

constexpr TPowerMap MakePowerMap(int k) {
  TPowerMap m;
  for (int i = 0; i < 8; ++i) {
    uint8_t x = static_cast<uint8_t>(1u << i);
    for (int j = 0; j < k; ++j) x = MulByte(x, x);
    m.image[i] = x;
  }
  return m;
}

constexpr TPowerMap kSquare = MakePowerMap(1);
constexpr TPowerMap kFourth = MakePowerMap(2);
constexpr TPowerMap kSixteenth = MakePowerMap(4);

inline V16 Power(V16 a, const TPowerMap& m) {
  V16 r = BitMask(a, 0) & m.image[0];
  for (int i = 1; i < 8; ++i) r ^= BitMask(a, i) & m.image[i];
  return r;
}

// The field inverse (0 for 0) as x^254.
inline V16 Inverse(V16 x) {
  V16 x2 = Power(x, kSquare);
  V16 x3 = Multiply(x2, x);
  V16 x12 = Power(x3, kFourth);
  V16 x15 = Multiply(x12, x3);
  V16 x240 = Power(x15, kSixteenth);
  V16 x252 = Multiply(x240, x12);
  return Multiply(x252, x2);
}

inline V16 Rotl(V16 a, int k) { return (a << k) | (a >> (8 - k)); }

inline V16 SubBytes(V16 a) {
  V16 b = Inverse(a);
  return b ^ Rotl(b, 1) ^ Rotl(b, 2) ^ Rotl(b, 3) ^ Rotl(b, 4) ^ 0x63;
}

inline V16 InvSubBytes(V16 a) { return Inverse(Rotl(a, 1) ^ Rotl(a, 3) ^ Rotl(a, 6) ^ 0x05); }

// Byte 4c + r of the state is row r of column c.
constexpr V16 kShiftRows = {0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11};
constexpr V16 kInvShiftRows = {0, 13, 10, 7, 4, 1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3};
constexpr V16 kRotate1 = {1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12};
constexpr V16 kRotate2 = {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13};

#if defined(__clang__)
// clang has no variable shuffle: the bytes one by one (the fuzz builds only).
inline V16 Shuffle(V16 a, V16 order) {
  V16 r = {};
  for (int i = 0; i < 16; ++i) r[i] = a[order[i] & 15];
  return r;
}
#else
inline V16 Shuffle(V16 a, V16 order) { return __builtin_shuffle(a, order); }
#endif

// b_r = 2 a_r + 3 a_(r+1) + a_(r+2) + a_(r+3) in each column.
inline V16 MixColumns(V16 a) {
  V16 t = a ^ Shuffle(a, kRotate1);
  V16 all = t ^ Shuffle(t, kRotate2);
  return XTime(t) ^ all ^ a;
}

// The inverse matrix is the forward one times the circulant (5, 0, 4, 0).
inline V16 InvMixColumns(V16 a) {
  V16 w = XTime(XTime(a ^ Shuffle(a, kRotate2)));
  return MixColumns(a ^ w);
}

// ---------------------------------------------------------------------------
// GHASH

// The low 64 bits of the carry-less product: each operand split into four
// combs of every fourth bit; a sum of at most 16 terms lands on a kept bit only
// in the lowest 64 positions, where it fits in four bits.
inline uint64_t ClMulLow(uint64_t x, uint64_t y) {
  constexpr uint64_t m0 = 0x1111111111111111ull, m1 = m0 << 1, m2 = m0 << 2, m3 = m0 << 3;
  const uint64_t x0 = x & m0, x1 = x & m1, x2 = x & m2, x3 = x & m3;
  const uint64_t y0 = y & m0, y1 = y & m1, y2 = y & m2, y3 = y & m3;
  uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
  uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
  uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
  uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
  return (z0 & m0) | (z1 & m1) | (z2 & m2) | (z3 & m3);
}

inline uint64_t Reverse64(uint64_t x) {
  x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
  x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
  return __builtin_bswap64(x);
}

inline uint64_t LoadBE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

inline void StoreBE64(uint8_t* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// (hi, lo) := (hi, lo) * (yh, yl) in GCM's field; rh, rl are the bit
// reversals of yh, yl.
inline void FieldMultiply(uint64_t& hi, uint64_t& lo, uint64_t yh, uint64_t yl, uint64_t rh, uint64_t rl) {
  const uint64_t xh = hi, xl = lo, xs = xh ^ xl, ys = yh ^ yl, rs = rh ^ rl;
  const uint64_t qh = Reverse64(xh), ql = Reverse64(xl), qs = qh ^ ql;
  // Karatsuba over the halves: low, high and middle 128-bit products.
  uint64_t z0l = ClMulLow(xl, yl), z0h = Reverse64(ClMulLow(ql, rl)) >> 1;
  uint64_t z2l = ClMulLow(xh, yh), z2h = Reverse64(ClMulLow(qh, rh)) >> 1;
  uint64_t z1l = ClMulLow(xs, ys), z1h = Reverse64(ClMulLow(qs, rs)) >> 1;
  z1l ^= z0l ^ z2l;
  z1h ^= z0h ^ z2h;
  // The 256-bit product w3:w2:w1:w0, shifted left by one for the reflected order.
  uint64_t w0 = z0l, w1 = z0h ^ z1l, w2 = z2l ^ z1h, w3 = z2h;
  w3 = (w3 << 1) | (w2 >> 63);
  w2 = (w2 << 1) | (w1 >> 63);
  w1 = (w1 << 1) | (w0 >> 63);
  w0 <<= 1;
  // The low half reduced by x^128 = x^7 + x^2 + x + 1.
  w1 ^= (w0 << 63) ^ (w0 << 62) ^ (w0 << 57);
  hi = w3 ^ w1 ^ (w1 >> 1) ^ (w1 >> 2) ^ (w1 >> 7);
  lo = w2 ^ w0 ^ ((w0 >> 1) | (w1 << 63)) ^ ((w0 >> 2) | (w1 << 62)) ^ ((w0 >> 7) | (w1 << 57));
}

}  // namespace

int ExpandKey(const uint8_t* key, int length, uint8_t* enc, uint8_t* dec) {
  const int rounds = length <= 16 ? 10 : length <= 24 ? 12 : 14;
  const int nk = length / 4;
  const int total = 4 * (rounds + 1);
  std::memcpy(enc, key, static_cast<size_t>(length));
  uint8_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    uint8_t temp[4];
    std::memcpy(temp, enc + 4 * (i - 1), 4);
    if (i % nk == 0 || (nk > 6 && i % nk == 4)) {
      V16 v{};
      if (i % nk == 0) {
        v[0] = temp[1], v[1] = temp[2], v[2] = temp[3], v[3] = temp[0];
      } else {
        v[0] = temp[0], v[1] = temp[1], v[2] = temp[2], v[3] = temp[3];
      }
      v = SubBytes(v);
      for (int j = 0; j < 4; ++j) temp[j] = v[j];
      if (i % nk == 0) {
        temp[0] ^= rcon;
        rcon = XTimeByte(rcon);
      }
    }
    for (int j = 0; j < 4; ++j) enc[4 * i + j] = static_cast<uint8_t>(enc[4 * (i - nk) + j] ^ temp[j]);
  }
  for (int r = 0; r <= rounds; ++r) {
    V16 k = Load(enc + 16 * (rounds - r));
    if (r > 0 && r < rounds) k = InvMixColumns(k);
    Store(dec + 16 * r, k);
  }
  return rounds;
}

void EncryptPortable(const uint8_t* enc, int rounds, uint8_t* block) {
  V16 s = Load(block) ^ Load(enc);
  for (int r = 1; r < rounds; ++r) s = MixColumns(Shuffle(SubBytes(s), kShiftRows)) ^ Load(enc + 16 * r);
  Store(block, Shuffle(SubBytes(s), kShiftRows) ^ Load(enc + 16 * rounds));
}

void DecryptPortable(const uint8_t* dec, int rounds, uint8_t* block) {
  V16 s = Load(block) ^ Load(dec);
  for (int r = 1; r < rounds; ++r) s = InvMixColumns(InvSubBytes(Shuffle(s, kInvShiftRows))) ^ Load(dec + 16 * r);
  Store(block, InvSubBytes(Shuffle(s, kInvShiftRows)) ^ Load(dec + 16 * rounds));
}

void GHashInitPortable(TGHashKey& key, const uint8_t h[16]) {
  key.hi = LoadBE64(h);
  key.lo = LoadBE64(h + 8);
}

void GHashPortable(const TGHashKey& key, uint8_t accumulator[16], const uint8_t* data, size_t blocks) {
  const uint64_t yh = key.hi, yl = key.lo, rh = Reverse64(yh), rl = Reverse64(yl);
  uint64_t hi = LoadBE64(accumulator), lo = LoadBE64(accumulator + 8);
  for (size_t i = 0; i < blocks; ++i, data += 16) {
    hi ^= LoadBE64(data);
    lo ^= LoadBE64(data + 8);
    FieldMultiply(hi, lo, yh, yl, rh, rl);
  }
  StoreBE64(accumulator, hi);
  StoreBE64(accumulator + 8, lo);
}

}  // namespace kestro::aescore
