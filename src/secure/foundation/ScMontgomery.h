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

// r = t - m unless that borrows past t's top limb (top); t below 2m.
inline void MontFinalSubtract(u64* r, const u64* t, u64 top, const u64* m, size_t n) {
  u64 borrow = SubN(r, t, m, n);
  u64 keep = static_cast<u64>(0) - (borrow & (top ^ 1));  // borrow without a top limb: keep t
  SelectN(r, keep, t, r, n);
}

// r = a * b * 2^(-64n) mod m, for a, b < m and m odd; t has room for n + 2 limbs.
// r may be a or b.
//
// One pass per limb of b adds both a b_i and q m (q making the low limb zero) and shifts
// by one limb, so each limb of t is read and written once a pass.
inline void MontMul(u64* r, const u64* a, const u64* b, const u64* m, u64 m0inv, size_t n, u64* t) {
  for (size_t i = 0; i < n + 1; ++i) t[i] = 0;
  for (size_t i = 0; i < n; ++i) {
    const u64 bi = b[i];
    u128 p1 = static_cast<u128>(a[0]) * bi + t[0];
    const u64 q = static_cast<u64>(p1) * m0inv;
    u128 p2 = static_cast<u128>(q) * m[0] + static_cast<u64>(p1);
    u64 c1 = static_cast<u64>(p1 >> 64), c2 = static_cast<u64>(p2 >> 64);
    for (size_t j = 1; j < n; ++j) {
      p1 = static_cast<u128>(a[j]) * bi + t[j] + c1;
      p2 = static_cast<u128>(q) * m[j] + static_cast<u64>(p1) + c2;
      t[j - 1] = static_cast<u64>(p2);
      c1 = static_cast<u64>(p1 >> 64);
      c2 = static_cast<u64>(p2 >> 64);
    }
    const u128 s = static_cast<u128>(t[n]) + c1 + c2;
    t[n - 1] = static_cast<u64>(s);
    t[n] = static_cast<u64>(s >> 64);
  }
  MontFinalSubtract(r, t, t[n], m, n);
}

// MontMul for a length known when compiling (the loops unrolled); t has room for N + 1.
template <size_t N>
inline void MontMulFixed(u64* r, const u64* a, const u64* b, const u64* m, u64 m0inv, u64* t) {
#pragma GCC unroll 16
  for (size_t i = 0; i < N + 1; ++i) t[i] = 0;
#pragma GCC unroll 16
  for (size_t i = 0; i < N; ++i) {
    const u64 bi = b[i];
    u128 p1 = static_cast<u128>(a[0]) * bi + t[0];
    const u64 q = static_cast<u64>(p1) * m0inv;
    u128 p2 = static_cast<u128>(q) * m[0] + static_cast<u64>(p1);
    u64 c1 = static_cast<u64>(p1 >> 64), c2 = static_cast<u64>(p2 >> 64);
#pragma GCC unroll 16
    for (size_t j = 1; j < N; ++j) {
      p1 = static_cast<u128>(a[j]) * bi + t[j] + c1;
      p2 = static_cast<u128>(q) * m[j] + static_cast<u64>(p1) + c2;
      t[j - 1] = static_cast<u64>(p2);
      c1 = static_cast<u64>(p1 >> 64);
      c2 = static_cast<u64>(p2 >> 64);
    }
    const u128 s = static_cast<u128>(t[N]) + c1 + c2;
    t[N - 1] = static_cast<u64>(s);
    t[N] = static_cast<u64>(s >> 64);
  }
  MontFinalSubtract(r, t, t[N], m, N);
}

#if defined(__x86_64__)
// MontMulFixed<4> by mulx: per limb of b, a row adds a b_i (the low halves on the adcx
// chain, CF; the high halves on the adox chain, OF), a second row adds q m for q making
// the low limb zero, and that limb is dropped; the six registers of the accumulator turn
// by one limb a row. For a processor with BMI2 and ADX only.
inline void MontMul4Adx(u64* r, const u64* a, const u64* b, const u64* m, u64 m0inv) {
  static const u64 kZero = 0;
  u64 y0, y1, y2, y3, y4, y5, lo, hi;
  __asm__(
      "xorl %k[y0], %k[y0]\n\t"
      "xorl %k[y1], %k[y1]\n\t"
      "xorl %k[y2], %k[y2]\n\t"
      "xorl %k[y3], %k[y3]\n\t"
      "xorl %k[y4], %k[y4]\n\t"
      "xorl %k[y5], %k[y5]\n\t"
      "movq 0(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y0]\n\t"
      "adoxq %[hi], %[y1]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y1]\n\t"
      "adoxq %[hi], %[y2]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y2]\n\t"
      "adoxq %[hi], %[y3]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y3]\n\t"
      "adoxq %[hi], %[y4]\n\t"
      "adcxq %[zero], %[y4]\n\t"
      "adoxq %[zero], %[y5]\n\t"
      "adcxq %[zero], %[y5]\n\t"
      "movq %[y0], %%rdx\n\t"
      "imulq %[m0inv], %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq 0(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y0]\n\t"
      "adoxq %[hi], %[y1]\n\t"
      "mulxq 8(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y1]\n\t"
      "adoxq %[hi], %[y2]\n\t"
      "mulxq 16(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y2]\n\t"
      "adoxq %[hi], %[y3]\n\t"
      "mulxq 24(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y3]\n\t"
      "adoxq %[hi], %[y4]\n\t"
      "adcxq %[zero], %[y4]\n\t"
      "adoxq %[zero], %[y5]\n\t"
      "adcxq %[zero], %[y5]\n\t"
      "xorl %k[y0], %k[y0]\n\t"
      "movq 8(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y1]\n\t"
      "adoxq %[hi], %[y2]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y2]\n\t"
      "adoxq %[hi], %[y3]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y3]\n\t"
      "adoxq %[hi], %[y4]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y4]\n\t"
      "adoxq %[hi], %[y5]\n\t"
      "adcxq %[zero], %[y5]\n\t"
      "adoxq %[zero], %[y0]\n\t"
      "adcxq %[zero], %[y0]\n\t"
      "movq %[y1], %%rdx\n\t"
      "imulq %[m0inv], %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq 0(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y1]\n\t"
      "adoxq %[hi], %[y2]\n\t"
      "mulxq 8(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y2]\n\t"
      "adoxq %[hi], %[y3]\n\t"
      "mulxq 16(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y3]\n\t"
      "adoxq %[hi], %[y4]\n\t"
      "mulxq 24(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y4]\n\t"
      "adoxq %[hi], %[y5]\n\t"
      "adcxq %[zero], %[y5]\n\t"
      "adoxq %[zero], %[y0]\n\t"
      "adcxq %[zero], %[y0]\n\t"
      "xorl %k[y1], %k[y1]\n\t"
      "movq 16(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y2]\n\t"
      "adoxq %[hi], %[y3]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y3]\n\t"
      "adoxq %[hi], %[y4]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y4]\n\t"
      "adoxq %[hi], %[y5]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y5]\n\t"
      "adoxq %[hi], %[y0]\n\t"
      "adcxq %[zero], %[y0]\n\t"
      "adoxq %[zero], %[y1]\n\t"
      "adcxq %[zero], %[y1]\n\t"
      "movq %[y2], %%rdx\n\t"
      "imulq %[m0inv], %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq 0(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y2]\n\t"
      "adoxq %[hi], %[y3]\n\t"
      "mulxq 8(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y3]\n\t"
      "adoxq %[hi], %[y4]\n\t"
      "mulxq 16(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y4]\n\t"
      "adoxq %[hi], %[y5]\n\t"
      "mulxq 24(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y5]\n\t"
      "adoxq %[hi], %[y0]\n\t"
      "adcxq %[zero], %[y0]\n\t"
      "adoxq %[zero], %[y1]\n\t"
      "adcxq %[zero], %[y1]\n\t"
      "xorl %k[y2], %k[y2]\n\t"
      "movq 24(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y3]\n\t"
      "adoxq %[hi], %[y4]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y4]\n\t"
      "adoxq %[hi], %[y5]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y5]\n\t"
      "adoxq %[hi], %[y0]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y0]\n\t"
      "adoxq %[hi], %[y1]\n\t"
      "adcxq %[zero], %[y1]\n\t"
      "adoxq %[zero], %[y2]\n\t"
      "adcxq %[zero], %[y2]\n\t"
      "movq %[y3], %%rdx\n\t"
      "imulq %[m0inv], %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq 0(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y3]\n\t"
      "adoxq %[hi], %[y4]\n\t"
      "mulxq 8(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y4]\n\t"
      "adoxq %[hi], %[y5]\n\t"
      "mulxq 16(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y5]\n\t"
      "adoxq %[hi], %[y0]\n\t"
      "mulxq 24(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[y0]\n\t"
      "adoxq %[hi], %[y1]\n\t"
      "adcxq %[zero], %[y1]\n\t"
      "adoxq %[zero], %[y2]\n\t"
      "adcxq %[zero], %[y2]\n\t"
      : [y0] "=&r"(y0), [y1] "=&r"(y1), [y2] "=&r"(y2), [y3] "=&r"(y3), [y4] "=&r"(y4), [y5] "=&r"(y5),
        [lo] "=&r"(lo), [hi] "=&r"(hi)
      : [a] "r"(a), [b] "r"(b), [m] "r"(m), [m0inv] "m"(m0inv), [zero] "m"(kZero)
      : "rdx", "cc", "memory");
  const u64 t[4] = {y4, y5, y0, y1};
  MontFinalSubtract(r, t, y2, m, 4);
}
#endif

// t (2n limbs) holds the products a_i * a_j below the diagonal (i < j); it becomes a^2: the
// products doubled (a^2 < 2^(128n): no bit leaves the top) plus the squares a_i^2.
inline void DoubleAndAddSquares(u64* t, const u64* a, size_t n) {
  u64 shifted = 0, carry = 0;
  for (size_t i = 0; i < n; ++i) {
    const u128 sq = static_cast<u128>(a[i]) * a[i];
    const u64 lo = (t[2 * i] << 1) | shifted;
    const u64 hi = (t[2 * i + 1] << 1) | (t[2 * i] >> 63);
    shifted = t[2 * i + 1] >> 63;
    u128 s = static_cast<u128>(lo) + static_cast<u64>(sq) + carry;
    t[2 * i] = static_cast<u64>(s);
    s = static_cast<u128>(hi) + static_cast<u64>(sq >> 64) + static_cast<u64>(s >> 64);
    t[2 * i + 1] = static_cast<u64>(s);
    carry = static_cast<u64>(s >> 64);
  }
}

// r = a^2 * 2^(-64n) mod m, for a < m and m odd; t has room for 2n limbs. r may be a.
//
// The square from the products below the diagonal, doubled, and the diagonal's squares,
// then n reduction steps: about three quarters of MontMul's multiplications.
inline void MontSqr(u64* r, const u64* a, const u64* m, u64 m0inv, size_t n, u64* t) {
  for (size_t i = 0; i < 2 * n; ++i) t[i] = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    u64 carry = 0;
    const u64 ai = a[i];
    for (size_t j = i + 1; j < n; ++j) {
      const u128 p = static_cast<u128>(ai) * a[j] + t[i + j] + carry;
      t[i + j] = static_cast<u64>(p);
      carry = static_cast<u64>(p >> 64);
    }
    t[i + n] = carry;
  }
  // Doubled (a^2 < 2^(128n): no bit leaves the top), plus the squares a_i^2.
  DoubleAndAddSquares(t, a, n);
  // Reduction: row i makes t[i] zero; the carry out of t[i + n] goes to the next row's.
  u64 top = 0;
  for (size_t i = 0; i < n; ++i) {
    const u64 q = t[i] * m0inv;
    u64 c = 0;
    for (size_t j = 0; j < n; ++j) {
      const u128 p = static_cast<u128>(q) * m[j] + t[i + j] + c;
      t[i + j] = static_cast<u64>(p);
      c = static_cast<u64>(p >> 64);
    }
    const u128 s = static_cast<u128>(t[i + n]) + c + top;
    t[i + n] = static_cast<u64>(s);
    top = static_cast<u64>(s >> 64);
  }
  MontFinalSubtract(r, t + n, top, m, n);
}

}  // namespace kestro::scmath

namespace kestro::scmath {

// The Montgomery arithmetic of one odd modulus of any length, for the big integers'
// exponentiations: multiplication and squaring row by row, each row by mulx with the
// adcx and adox carry chains where the processor has BMI2 and ADX (chosen when the
// object is made, as the crypto paths allow), else by the portable loops above. The
// modulus's value shows in no branch and no address.
class TMontgomery {
 public:
  // t[0..len) += a[0..len) * b, answering the limb carried out.
  using TRow = u64 (*)(u64* t, const u64* a, u64 b, size_t len);

  // m: n limbs, odd, above 1 (kept by pointer: it must outlive the object).
  TMontgomery(const u64* m, size_t n);
  // The same with the path given: mulx and adx (only where the processor has them) or
  // the portable loops.
  TMontgomery(const u64* m, size_t n, bool accelerated);
  ~TMontgomery();
  TMontgomery(const TMontgomery&) = delete;
  TMontgomery& operator=(const TMontgomery&) = delete;

  size_t Limbs() const { return n_; }
  bool Accelerated() const { return adx_; }

  // r = a b / R mod m (R = 2^(64n)), for a below R and b below m; r may be a or b.
  void Mul(u64* r, const u64* a, const u64* b);
  // r = a^2 / R mod m, for a below m; r may be a.
  void Sqr(u64* r, const u64* a);

  // R^2 mod m by 128 doublings and Montgomery products, in constant time; m's top limb
  // above zero (the doublings start from 2^(64(n - 1)), which must be below m).
  void ComputeRR(u64* rr);
  // r = x mod m for x of count limbs, n < count <= 2n, in constant time: the high part
  // times R and the low part by Montgomery products (x = hi R + lo).
  void ReduceWide(u64* r, const u64* x, size_t count, const u64* rr);

  // r = base^exponent mod m in constant time: 4-bit windows over every bit of the
  // exponent's limbs, each window reading every table entry. base: n limbs (any value
  // below R); rr = R^2 mod m.
  void Pow(u64* r, const u64* base, const u64* exponent, size_t exponentLimbs, const u64* rr);
  // The same for a public exponent: the steps follow its bits (square and multiply, or
  // windows read by index for long exponents).
  void PowPublic(u64* r, const u64* base, const u64* exponent, size_t exponentLimbs, const u64* rr);

 private:
  const u64* m_;
  size_t n_;
  u64 m0inv_;
  bool adx_;
  TRow row_;  // the row of n limbs
  u64* t_;    // 2n + 2 limbs of scratch
};

// An RSA private key as fixed-length limbs, least significant first. Lengths are those of
// the modulus and the primes, never of a value met on the way.
struct TRsaPrivateLimbs {
  const u64* n = nullptr;    // nLimbs, odd
  const u64* rrN = nullptr;  // R^2 mod n, nLimbs
  size_t nLimbs = 0;
  // With the primes: p and q (odd, pLimbs and qLimbs, p q = n), dp, dq and qInverse of
  // their own lengths (qInverse = q^-1 mod p, any value: it is reduced by p here).
  const u64* p = nullptr;
  const u64* q = nullptr;
  size_t pLimbs = 0, qLimbs = 0;
  const u64* dp = nullptr;
  const u64* dq = nullptr;
  const u64* qInverse = nullptr;
  size_t dpLimbs = 0, dqLimbs = 0, qInverseLimbs = 0;
  // Without them (p null): d of dLimbs.
  const u64* d = nullptr;
  size_t dLimbs = 0;
};

// s = ((m rE mod n)^d mod n) rInverse mod n, all of nLimbs: the blinding products and the
// unblinding as Montgomery products mod n; with the primes, the two halves' powers, the
// recombination h = (s1 - s2) qInverse mod p by a subtraction with a masked add-back and
// Montgomery products, and s2 + h q as a full product of fixed length. No branch and no
// address depends on m, rE, rInverse or the key's secret parts. m, rE and rInverse below n.
void RsaPrivate(u64* s, const u64* m, const u64* rE, const u64* rInverse, const TRsaPrivateLimbs& key);
// The same with the path given (mulx and adx only where the processor has them).
void RsaPrivate(u64* s, const u64* m, const u64* rE, const u64* rInverse, const TRsaPrivateLimbs& key,
                bool accelerated);

}  // namespace kestro::scmath
