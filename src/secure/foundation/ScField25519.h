// GF(2^255 - 19) on five 51-bit limbs, the arithmetic of X25519 and Ed25519.
//
// Limb bounds: Mul, Sqr, Sub and ToBytes give limbs below 2^52; Add leaves the sum
// uncarried (two carried inputs give limbs below 2^53); Sub takes a subtrahend below 2^53
// (it adds 4p first); Mul and Sqr take limbs below 2^54. Nothing branches on or indexes by a
// limb value; ToBytes gives the one canonical encoding.
#pragma once

#include <cstdint>
#include <cstring>

namespace kestro::fe25519 {

using u64 = uint64_t;
using u128 = unsigned __int128;

inline constexpr u64 kMask51 = (static_cast<u64>(1) << 51) - 1;

struct TFe {
  u64 v[5];
};

inline TFe Zero() { return {{0, 0, 0, 0, 0}}; }
inline TFe One() { return {{1, 0, 0, 0, 0}}; }
inline TFe Small(u64 x) { return {{x, 0, 0, 0, 0}}; }

inline void Carry(u64* r, u128 t0, u128 t1, u128 t2, u128 t3, u128 t4) {
  u64 c;
  r[0] = static_cast<u64>(t0) & kMask51;
  t1 += static_cast<u64>(t0 >> 51);
  r[1] = static_cast<u64>(t1) & kMask51;
  t2 += static_cast<u64>(t1 >> 51);
  r[2] = static_cast<u64>(t2) & kMask51;
  t3 += static_cast<u64>(t2 >> 51);
  r[3] = static_cast<u64>(t3) & kMask51;
  t4 += static_cast<u64>(t3 >> 51);
  r[4] = static_cast<u64>(t4) & kMask51;
  c = static_cast<u64>(t4 >> 51);
  r[0] += c * 19;
  r[1] += r[0] >> 51;
  r[0] &= kMask51;
}

inline void Add(TFe& r, const TFe& a, const TFe& b) {
  for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
}

// a + 4p - b, carried.
inline void Sub(TFe& r, const TFe& a, const TFe& b) {
  constexpr u64 k0 = (static_cast<u64>(1) << 53) - 76, k = (static_cast<u64>(1) << 53) - 4;
  u64 t[5] = {a.v[0] + k0 - b.v[0], a.v[1] + k - b.v[1], a.v[2] + k - b.v[2], a.v[3] + k - b.v[3],
              a.v[4] + k - b.v[4]};
  u64 c;
  c = t[0] >> 51;
  t[0] &= kMask51;
  t[1] += c;
  c = t[1] >> 51;
  t[1] &= kMask51;
  t[2] += c;
  c = t[2] >> 51;
  t[2] &= kMask51;
  t[3] += c;
  c = t[3] >> 51;
  t[3] &= kMask51;
  t[4] += c;
  c = t[4] >> 51;
  t[4] &= kMask51;
  t[0] += c * 19;
  std::memcpy(r.v, t, sizeof t);
}

inline void Neg(TFe& r, const TFe& a) { Sub(r, Zero(), a); }

inline void Mul(TFe& r, const TFe& a, const TFe& b) {
  const u64 a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
  const u64 b0 = b.v[0], b1 = b.v[1], b2 = b.v[2], b3 = b.v[3], b4 = b.v[4];
  const u64 b1n = b1 * 19, b2n = b2 * 19, b3n = b3 * 19, b4n = b4 * 19;
  u128 t0 = static_cast<u128>(a0) * b0 + static_cast<u128>(a1) * b4n + static_cast<u128>(a2) * b3n +
            static_cast<u128>(a3) * b2n + static_cast<u128>(a4) * b1n;
  u128 t1 = static_cast<u128>(a0) * b1 + static_cast<u128>(a1) * b0 + static_cast<u128>(a2) * b4n +
            static_cast<u128>(a3) * b3n + static_cast<u128>(a4) * b2n;
  u128 t2 = static_cast<u128>(a0) * b2 + static_cast<u128>(a1) * b1 + static_cast<u128>(a2) * b0 +
            static_cast<u128>(a3) * b4n + static_cast<u128>(a4) * b3n;
  u128 t3 = static_cast<u128>(a0) * b3 + static_cast<u128>(a1) * b2 + static_cast<u128>(a2) * b1 +
            static_cast<u128>(a3) * b0 + static_cast<u128>(a4) * b4n;
  u128 t4 = static_cast<u128>(a0) * b4 + static_cast<u128>(a1) * b3 + static_cast<u128>(a2) * b2 +
            static_cast<u128>(a3) * b1 + static_cast<u128>(a4) * b0;
  Carry(r.v, t0, t1, t2, t3, t4);
}

inline void Sqr(TFe& r, const TFe& a) {
  const u64 a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
  const u64 d0 = 2 * a0, d1 = 2 * a1, d2 = 2 * a2, a3n = 19 * a3, a4n = 19 * a4;
  u128 t0 = static_cast<u128>(a0) * a0 + static_cast<u128>(d1) * a4n + static_cast<u128>(d2) * a3n;
  u128 t1 = static_cast<u128>(d0) * a1 + static_cast<u128>(d2) * a4n + static_cast<u128>(a3) * a3n;
  u128 t2 = static_cast<u128>(d0) * a2 + static_cast<u128>(a1) * a1 + static_cast<u128>(2 * a3) * a4n;
  u128 t3 = static_cast<u128>(d0) * a3 + static_cast<u128>(d1) * a2 + static_cast<u128>(a4) * a4n;
  u128 t4 = static_cast<u128>(d0) * a4 + static_cast<u128>(d1) * a3 + static_cast<u128>(a2) * a2;
  Carry(r.v, t0, t1, t2, t3, t4);
}

// a squared n times.
inline void SqrN(TFe& r, const TFe& a, int n) {
  Sqr(r, a);
  for (int i = 1; i < n; ++i) Sqr(r, r);
}

// a * c for c below 2^20.
inline void MulSmall(TFe& r, const TFe& a, u64 c) {
  Carry(r.v, static_cast<u128>(a.v[0]) * c, static_cast<u128>(a.v[1]) * c, static_cast<u128>(a.v[2]) * c,
        static_cast<u128>(a.v[3]) * c, static_cast<u128>(a.v[4]) * c);
}

// z^(2^250 - 1) and z^11, the common part of the inversion and the square root.
inline void Pow2_250(TFe& z250, TFe& z11, const TFe& z) {
  TFe z2, z9, t, z5, z10, z20, z50, z100;
  Sqr(z2, z);
  SqrN(t, z2, 2);
  Mul(z9, t, z);
  Mul(z11, z9, z2);
  Sqr(t, z11);
  Mul(z5, t, z9);  // 2^5 - 1
  SqrN(t, z5, 5);
  Mul(z10, t, z5);  // 2^10 - 1
  SqrN(t, z10, 10);
  Mul(z20, t, z10);  // 2^20 - 1
  SqrN(t, z20, 20);
  Mul(t, t, z20);  // 2^40 - 1
  SqrN(t, t, 10);
  Mul(z50, t, z10);  // 2^50 - 1
  SqrN(t, z50, 50);
  Mul(z100, t, z50);  // 2^100 - 1
  SqrN(t, z100, 100);
  Mul(t, t, z100);  // 2^200 - 1
  SqrN(t, t, 50);
  Mul(z250, t, z50);  // 2^250 - 1
}

// z^(p - 2) = z^(2^255 - 21): the inverse (0 for 0).
inline void Inv(TFe& r, const TFe& z) {
  TFe z250, z11;
  Pow2_250(z250, z11, z);
  SqrN(z250, z250, 5);
  Mul(r, z250, z11);
}

// z^((p - 5) / 8) = z^(2^252 - 3).
inline void PowP58(TFe& r, const TFe& z) {
  TFe z250, z11;
  Pow2_250(z250, z11, z);
  SqrN(z250, z250, 2);
  Mul(r, z250, z);
}

// 32 little-endian bytes; the top bit is ignored, a value of p or above is reduced.
inline void FromBytes(TFe& r, const uint8_t* s) {
  u64 w[4];
  for (int i = 0; i < 4; ++i) {
    u64 x = 0;
    for (int j = 7; j >= 0; --j) x = (x << 8) | s[8 * i + j];
    w[i] = x;
  }
  r.v[0] = w[0] & kMask51;
  r.v[1] = ((w[0] >> 51) | (w[1] << 13)) & kMask51;
  r.v[2] = ((w[1] >> 38) | (w[2] << 26)) & kMask51;
  r.v[3] = ((w[2] >> 25) | (w[3] << 39)) & kMask51;
  r.v[4] = (w[3] >> 12) & kMask51;
}

// The canonical 32 little-endian bytes (the value reduced below p).
inline void ToBytes(uint8_t* s, const TFe& a) {
  u64 h[5];
  Carry(h, a.v[0], a.v[1], a.v[2], a.v[3], a.v[4]);
  Carry(h, h[0], h[1], h[2], h[3], h[4]);
  // q = 1 when h >= p, that is when h + 19 reaches 2^255.
  u64 q = (h[0] + 19) >> 51;
  q = (h[1] + q) >> 51;
  q = (h[2] + q) >> 51;
  q = (h[3] + q) >> 51;
  q = (h[4] + q) >> 51;
  h[0] += 19 * q;
  h[1] += h[0] >> 51;
  h[0] &= kMask51;
  h[2] += h[1] >> 51;
  h[1] &= kMask51;
  h[3] += h[2] >> 51;
  h[2] &= kMask51;
  h[4] += h[3] >> 51;
  h[3] &= kMask51;
  h[4] &= kMask51;
  const u64 w[4] = {h[0] | (h[1] << 51), (h[1] >> 13) | (h[2] << 38), (h[2] >> 26) | (h[3] << 25),
                    (h[3] >> 39) | (h[4] << 12)};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j) s[8 * i + j] = static_cast<uint8_t>(w[i] >> (8 * j));
}

// r = b when mask is all ones, else r unchanged.
inline void CMov(TFe& r, const TFe& b, u64 mask) {
  for (int i = 0; i < 5; ++i) r.v[i] ^= (r.v[i] ^ b.v[i]) & mask;
}

inline void CSwap(TFe& a, TFe& b, u64 mask) {
  for (int i = 0; i < 5; ++i) {
    u64 t = (a.v[i] ^ b.v[i]) & mask;
    a.v[i] ^= t;
    b.v[i] ^= t;
  }
}

}  // namespace kestro::fe25519
