// The finite fields of the curves, on fixed arrays of at most 9 64-bit limbs: a prime
// field in Montgomery form and a binary field GF(2^m) with a sparse reduction polynomial.
// Every operation runs the same steps whatever the values (inversion too), so secret
// scalars and coordinates do not show in the timing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "secure/foundation/ScBigInteger.h"
#include "secure/foundation/ScMontgomery.h"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define KESTRO_SC_DECLASSIFY(p, n) VALGRIND_MAKE_MEM_DEFINED(p, n)
#else
#define KESTRO_SC_DECLASSIFY(p, n) ((void)(p), (void)(n))
#endif

namespace kestro::scmath {

inline constexpr size_t MaxLimbs = 9;
using TFe = std::array<u64, MaxLimbs>;

// Marks a value made from secrets as public: the signature's r and s, whether a nonce
// candidate was taken, whether a product is the point at infinity. Under valgrind's
// memcheck (where the constant-time tests run with the secrets undefined) it makes the
// bytes defined; elsewhere it costs a few instructions that do nothing.
inline void Declassify(const void* data, size_t count) {
  (void)KESTRO_SC_DECLASSIFY(data, count);
}

// Bit i of a little-endian limb array (i public).
inline u64 LimbBit(const u64* limbs, size_t i) { return (limbs[i / 64] >> (i % 64)) & 1; }

// count big-endian bytes from the low bytes of n limbs, and back (count at most 8 n; the
// limbs above the bytes zero): the same steps whatever the values.
inline void LimbsToBytes(uint8_t* out, size_t count, const u64* limbs) {
  for (size_t j = 0; j < count; ++j) out[count - 1 - j] = static_cast<uint8_t>(limbs[j / 8] >> (8 * (j % 8)));
}
inline void BytesToLimbs(u64* limbs, size_t n, const uint8_t* data, size_t count) {
  for (size_t i = 0; i < n; ++i) limbs[i] = 0;
  for (size_t j = 0; j < count; ++j) limbs[j / 8] |= static_cast<u64>(data[count - 1 - j]) << (8 * (j % 8));
}

// An odd modulus of at most 256 bits for InverseDivsteps: its value in signed 62-bit
// limbs and its inverse modulo 2^62.
struct TDivstepModulus {
  TDivstepModulus() = default;
  explicit TDivstepModulus(const u64* m);  // four limbs
  int64_t v[5] = {};
  u64 inverse62 = 0;
};

// r = a^-1 mod m (0 for 0), a below m, four limbs each, by 590 division steps of
// Bernstein and Yang in batches of 59 (the half-delta form, enough for every input below
// 2^256): the same steps whatever a is, with no branch on it and no table.
void InverseDivsteps(u64* r, const u64* a, const TDivstepModulus& m);

// Z/pZ for an odd p of at most 576 bits; elements are kept in Montgomery form.
class TFpField {
 public:
  TFpField() = default;
  explicit TFpField(const TBigInteger& p);
  // With the four-limb products by mulx, adcx and adox when accelerated (four limbs only),
  // whatever the processor reports: for a caller that knows it runs them.
  TFpField(const TBigInteger& p, bool accelerated);

  size_t Limbs() const { return n_; }
  int32_t Bits() const { return bits_; }
  int32_t Bytes() const { return (bits_ + 7) / 8; }
  const TBigInteger& Modulus() const { return modulus_; }

  void Add(TFe& r, const TFe& a, const TFe& b) const;
  void Sub(TFe& r, const TFe& a, const TFe& b) const;
  void Mul(TFe& r, const TFe& a, const TFe& b) const;
  void Sqr(TFe& r, const TFe& a) const { Mul(r, a, a); }
  // a^e for a public exponent (its bits choose the steps; a's value none).
  void Pow(TFe& r, const TFe& a, const TBigInteger& e) const;
  // The inverse for a prime p (0 for 0): by division steps up to four limbs, else as
  // a^(p-2).
  void Inv(TFe& r, const TFe& a) const;

  // Into Montgomery form; the value must be below p.
  TFe FromBig(const TBigInteger& value) const;
  TBigInteger ToBig(const TFe& a) const;
  // The same on Limbs() plain little-endian limbs, for secrets: no TBigInteger between.
  TFe FromLimbs(const u64* value) const;
  void ToLimbs(u64* out, const TFe& a) const;
  // All ones when the Limbs() limbs are below p.
  u64 BelowMask(const u64* value) const;
  // n limbs of any value reduced modulo p into Limbs() plain limbs, bit by bit.
  void ReduceLimbs(u64* out, const u64* value, size_t n) const;
  // Big-endian bytes of any length reduced modulo p, bit by bit in constant time.
  TFe FromBytesReduce(const uint8_t* data, size_t count) const;
  TFe One() const { return one_; }
  TFe Zero() const { return TFe{}; }
  // All ones when a is 0 (or equal to b).
  u64 IsZeroMask(const TFe& a) const;
  u64 EqualMask(const TFe& a, const TFe& b) const;

 private:
  size_t n_ = 0;
  int32_t bits_ = 0;
  TBigInteger modulus_, p_minus_2_;
  TFe p_{}, r2_{}, r3_{}, one_{};
  TDivstepModulus divstep_;
  u64 m0inv_ = 0;
  bool adx_ = false;  // four limbs on a processor with BMI2 and ADX
};

// GF(2^m) modulo x^m + the terms in the list (descending, 0 included), m at most 571.
class TF2mField {
 public:
  TF2mField() = default;
  // The reduction polynomial as an integer (bit i: the coefficient of x^i).
  explicit TF2mField(const TBigInteger& polynomial);

  int32_t Degree() const { return m_; }
  int32_t Bytes() const { return (m_ + 7) / 8; }
  size_t Limbs() const { return n_; }

  static void Add(TFe& r, const TFe& a, const TFe& b) {
    for (size_t i = 0; i < MaxLimbs; ++i) r[i] = a[i] ^ b[i];
  }
  void Mul(TFe& r, const TFe& a, const TFe& b) const;
  void Sqr(TFe& r, const TFe& a) const { Mul(r, a, a); }
  // a^(2^m - 2): the inverse (0 for 0).
  void Inv(TFe& r, const TFe& a) const;

  // The value must be of degree below m.
  static TFe FromBig(const TBigInteger& value);
  static TBigInteger ToBig(const TFe& a);
  static u64 IsZeroMask(const TFe& a);

 private:
  void Reduce(TFe& r, u64* wide) const;

  int32_t m_ = 0;
  size_t n_ = 0;
  std::vector<int32_t> terms_;  // the exponents below m with coefficient 1
};

}  // namespace kestro::scmath
