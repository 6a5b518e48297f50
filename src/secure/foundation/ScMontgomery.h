// Fixed-length limb arithmetic shared by the big integers and the curve fields:
// Montgomery multiplication (CIOS) and constant-time selection over n 64-bit limbs,
// least significant limb first. Nothing here branches on limb values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestro::scmath {

using u64 = uint64_t;
using u128 = unsigned __int128;

// -m^-1 mod 2^64 for an odd m0.
inline u64 MontgomeryFactor(u64 m0) {
  u64 inv = 1;
  for (int i = 0; i < 6; ++i) inv *= 2 - m0 * inv;  // Newton: doubles the correct bits
  return ~inv + 1;
}

// r = a + b over n limbs; answers the carry.
inline u64 AddN(u64* r, const u64* a, const u64* b, size_t n) {
  u64 carry = 0;
  for (size_t i = 0; i < n; ++i) {
    u128 t = static_cast<u128>(a[i]) + b[i] + carry;
    r[i] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  return carry;
}

// r = a - b over n limbs; answers the borrow (0 or 1).
inline u64 SubN(u64* r, const u64* a, const u64* b, size_t n) {
  u64 borrow = 0;
  for (size_t i = 0; i < n; ++i) {
    u128 t = static_cast<u128>(a[i]) - b[i] - borrow;
    r[i] = static_cast<u64>(t);
    borrow = static_cast<u64>(t >> 64) & 1;
  }
  return borrow;
}

// r = mask ? a : b (mask all ones or zero).
inline void SelectN(u64* r, u64 mask, const u64* a, const u64* b, size_t n) {
  for (size_t i = 0; i < n; ++i) r[i] = (a[i] & mask) | (b[i] & ~mask);
}

// Swaps a and b when mask is all ones.
inline void SwapN(u64 mask, u64* a, u64* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    u64 t = (a[i] ^ b[i]) & mask;
    a[i] ^= t;
    b[i] ^= t;
  }
}

// All ones when x is zero, else zero.
inline u64 IsZeroMask(u64 x) { return ((x | (0 - x)) >> 63) - 1; }

// r = a * b * 2^(-64n) mod m, for a, b < m and m odd; t has room for n + 2 limbs.
// r may be a or b.
inline void MontMul(u64* r, const u64* a, const u64* b, const u64* m, u64 m0inv, size_t n, u64* t) {
  for (size_t i = 0; i < n + 2; ++i) t[i] = 0;
  for (size_t i = 0; i < n; ++i) {
    u64 carry = 0;
    const u64 bi = b[i];
    for (size_t j = 0; j < n; ++j) {
      u128 p = static_cast<u128>(a[j]) * bi + t[j] + carry;
      t[j] = static_cast<u64>(p);
      carry = static_cast<u64>(p >> 64);
    }
    u128 s = static_cast<u128>(t[n]) + carry;
    t[n] = static_cast<u64>(s);
    t[n + 1] = static_cast<u64>(s >> 64);
    const u64 q = t[0] * m0inv;
    u128 p = static_cast<u128>(q) * m[0] + t[0];
    carry = static_cast<u64>(p >> 64);
    for (size_t j = 1; j < n; ++j) {
      p = static_cast<u128>(q) * m[j] + t[j] + carry;
      t[j - 1] = static_cast<u64>(p);
      carry = static_cast<u64>(p >> 64);
    }
    s = static_cast<u128>(t[n]) + carry;
    t[n - 1] = static_cast<u64>(s);
    t[n] = t[n + 1] + static_cast<u64>(s >> 64);
  }
  // t < 2m: subtract m unless that borrows past the top limb.
  u64 borrow = SubN(r, t, m, n);
  u64 keep = static_cast<u64>(0) - (borrow & (t[n] ^ 1));  // borrow without a top limb: keep t
  SelectN(r, keep, t, r, n);
}

}  // namespace kestro::scmath
