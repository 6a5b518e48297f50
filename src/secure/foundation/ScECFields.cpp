#include "secure/foundation/ScECFields.h"

#include <wmmintrin.h>

#include "crypto/CRCpu.h"
#include "platform/Secret.h"
#include "secure/foundation/ScUtils.h"

namespace kestro::scmath {

// =====================================================================================
// TFpField
// =====================================================================================

namespace {

bool ProcessorHasMulx() {
#if defined(__x86_64__)
  const TCpuFeatures& f = CryptoFeatures();
  return f.Bmi2 && f.Adx;
#else
  return false;
#endif
}

}  // namespace

TFpField::TFpField(const TBigInteger& p) : TFpField(p, ProcessorHasMulx()) {}

TFpField::TFpField(const TBigInteger& p, bool accelerated) : modulus_(p) {
  if (!p.IsOdd() || p.Limbs().size() > MaxLimbs) RaiseScError(seInvalidInputArgs);
  n_ = p.Limbs().size();
  bits_ = p.BitCount();
  p_minus_2_ = p.Sub(TBigInteger::CreateFromInt64(2));
  for (size_t i = 0; i < n_; ++i) p_[i] = p.Limbs()[i];
  m0inv_ = MontgomeryFactor(p_[0]);
#if defined(__x86_64__)
  adx_ = n_ == 4 && accelerated;
#else
  (void)accelerated;
#endif
  TBigInteger r2 = TBigInteger::CreateFromInt64(1).ShiftLeft(static_cast<int32_t>(128 * n_)).Mod(p);
  TBigInteger r1 = TBigInteger::CreateFromInt64(1).ShiftLeft(static_cast<int32_t>(64 * n_)).Mod(p);
  auto l2 = r2.LimbsPadded(n_), l1 = r1.LimbsPadded(n_);
  for (size_t i = 0; i < n_; ++i) {
    r2_[i] = l2[i];
    one_[i] = l1[i];
  }
}

void TFpField::Add(TFe& r, const TFe& a, const TFe& b) const {
  TFe s{}, d{};
  u64 carry = AddN(s.data(), a.data(), b.data(), n_);
  u64 borrow = SubN(d.data(), s.data(), p_.data(), n_);
  // Keep the sum when it is below p: no carry out and a borrow.
  u64 keep = static_cast<u64>(0) - (borrow & (carry ^ 1));
  SelectN(r.data(), keep, s.data(), d.data(), n_);
}

void TFpField::Sub(TFe& r, const TFe& a, const TFe& b) const {
  TFe d{}, s{};
  u64 borrow = SubN(d.data(), a.data(), b.data(), n_);
  AddN(s.data(), d.data(), p_.data(), n_);
  SelectN(r.data(), static_cast<u64>(0) - borrow, s.data(), d.data(), n_);
}

void TFpField::Mul(TFe& r, const TFe& a, const TFe& b) const {
  u64 t[MaxLimbs + 2];
  // The 256-bit fields (curve orders, secp256k1) unrolled, or by mulx and adx.
#if defined(__x86_64__)
  if (adx_) {
    MontMul4Adx(r.data(), a.data(), b.data(), p_.data(), m0inv_);
    return;
  }
#endif
  if (n_ == 4) MontMulFixed<4>(r.data(), a.data(), b.data(), p_.data(), m0inv_, t);
  else MontMul(r.data(), a.data(), b.data(), p_.data(), m0inv_, n_, t);
}

void TFpField::Pow(TFe& r, const TFe& a, const TBigInteger& e) const {
  // 4-bit windows read by index (the exponent is public), no multiplication for a zero
  // digit: a 256-bit exponent takes 256 squarings and at most 64 + 14 multiplications.
  const int32_t bits = e.BitCount();
  if (bits == 0) {
    r = one_;
    return;
  }
  TFe table[16];
  table[1] = a;
  for (int i = 2; i < 16; ++i) Mul(table[i], table[i - 1], a);
  const auto& limbs = e.Limbs();
  const auto digit = [&](int32_t w) { return (limbs[static_cast<size_t>(w) / 16] >> (4 * (w % 16))) & 15; };
  const int32_t windows = (bits + 3) / 4;
  TFe acc = table[digit(windows - 1)];
  for (int32_t w = windows - 2; w >= 0; --w) {
    for (int k = 0; k < 4; ++k) Mul(acc, acc, acc);
    const u64 d = digit(w);
    if (d != 0) Mul(acc, acc, table[d]);
  }
  r = acc;
  SecureZero(table, sizeof table);
  SecureZero(&acc, sizeof acc);
}

TFe TFpField::FromBig(const TBigInteger& value) const {
  TFe plain{}, r{};
  auto limbs = value.LimbsPadded(n_);
  for (size_t i = 0; i < n_; ++i) plain[i] = limbs[i];
  Mul(r, plain, r2_);
  return r;
}

TBigInteger TFpField::ToBig(const TFe& a) const {
  TFe one{}, r{};
  one[0] = 1;
  Mul(r, a, one);
  return TBigInteger::CreateFromLimbs(std::vector<u64>(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n_)));
}

TFe TFpField::FromBytesReduce(const uint8_t* data, size_t count) const {
  TFe acc{}, doubled{}, reduced{};
  for (size_t i = 0; i < count; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      // acc = 2 * acc + bit, then less p when that does not go below zero.
      u64 carry = 0;
      for (size_t j = 0; j < n_; ++j) {
        doubled[j] = (acc[j] << 1) | carry;
        carry = acc[j] >> 63;
      }
      doubled[0] |= (data[i] >> bit) & 1;
      u64 borrow = SubN(reduced.data(), doubled.data(), p_.data(), n_);
      u64 keep = static_cast<u64>(0) - (borrow & (carry ^ 1));
      SelectN(acc.data(), keep, doubled.data(), reduced.data(), n_);
    }
  }
  TFe r{};
  Mul(r, acc, r2_);
  return r;
}

u64 TFpField::IsZeroMask(const TFe& a) const {
  u64 any = 0;
  for (size_t i = 0; i < n_; ++i) any |= a[i];
  return scmath::IsZeroMask(any);
}

u64 TFpField::EqualMask(const TFe& a, const TFe& b) const {
  u64 any = 0;
  for (size_t i = 0; i < n_; ++i) any |= a[i] ^ b[i];
  return scmath::IsZeroMask(any);
}

// =====================================================================================
// TF2mField
// =====================================================================================

namespace {

// The carry-less product of two 64-bit words: the low word in lo, the high in hi.
void ClMulPortable(u64 a, u64 b, u64& lo, u64& hi) {
  u64 l = 0, h = 0;
  for (int i = 0; i < 64; ++i) {
    u64 mask = static_cast<u64>(0) - ((b >> i) & 1);
    l ^= (a << i) & mask;
    if (i > 0) h ^= (a >> (64 - i)) & mask;
  }
  lo = l;
  hi = h;
}

__attribute__((target("pclmul,sse2"))) void ClMulHardware(u64 a, u64 b, u64& lo, u64& hi) {
  __m128i x = _mm_set_epi64x(0, static_cast<long long>(a));
  __m128i y = _mm_set_epi64x(0, static_cast<long long>(b));
  __m128i p = _mm_clmulepi64_si128(x, y, 0);
  lo = static_cast<u64>(_mm_cvtsi128_si64(p));
  hi = static_cast<u64>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(p, p)));
}

const bool hasClMul = __builtin_cpu_supports("pclmul");

}  // namespace

TF2mField::TF2mField(const TBigInteger& polynomial) {
  m_ = polynomial.BitCount() - 1;
  if (m_ < 2 || m_ > static_cast<int32_t>(MaxLimbs * 64) - 1) RaiseScError(seInvalidInputArgs);
  n_ = static_cast<size_t>(m_ + 64) / 64;
  for (int32_t e = m_ - 1; e >= 0; --e)
    if (polynomial.TestBit(e)) terms_.push_back(e);
}

void TF2mField::Reduce(TFe& r, u64* wide) const {
  const size_t top = 2 * n_;
  const size_t j0 = static_cast<size_t>(m_) / 64;
  auto xorAt = [&](size_t pos, u64 t) {
    wide[pos / 64] ^= t << (pos % 64);
    if (pos % 64 != 0) wide[pos / 64 + 1] ^= t >> (64 - pos % 64);
  };
  // Whole words above x^m: x^(64j) = x^(64j - m) * (the other terms).
  for (size_t j = top; j-- > j0 + 1;) {
    u64 t = wide[j];
    wide[j] = 0;
    for (int32_t e : terms_) xorAt(64 * j - static_cast<size_t>(m_) + static_cast<size_t>(e), t);
  }
  // The bits of word j0 from x^m up.
  const int shift = m_ % 64;
  u64 t = wide[j0] >> shift;
  wide[j0] &= (static_cast<u64>(1) << shift) - 1;
  for (int32_t e : terms_) xorAt(static_cast<size_t>(e), t);
  r = TFe{};
  for (size_t i = 0; i < n_; ++i) r[i] = wide[i];
}

void TF2mField::Mul(TFe& r, const TFe& a, const TFe& b) const {
  u64 wide[2 * MaxLimbs + 1] = {};
  for (size_t i = 0; i < n_; ++i) {
    for (size_t j = 0; j < n_; ++j) {
      u64 lo, hi;
      if (hasClMul) ClMulHardware(a[i], b[j], lo, hi);
      else ClMulPortable(a[i], b[j], lo, hi);
      wide[i + j] ^= lo;
      wide[i + j + 1] ^= hi;
    }
  }
  Reduce(r, wide);
}

void TF2mField::Inv(TFe& r, const TFe& a) const {
  // a^(2^m - 2) = (a^(2^(m-1) - 1))^2.
  TFe acc = a;
  for (int32_t i = 1; i < m_ - 1; ++i) {
    Sqr(acc, acc);
    Mul(acc, acc, a);
  }
  Sqr(r, acc);
}

TFe TF2mField::FromBig(const TBigInteger& value) {
  TFe r{};
  const auto& limbs = value.Limbs();
  for (size_t i = 0; i < limbs.size() && i < MaxLimbs; ++i) r[i] = limbs[i];
  return r;
}

TBigInteger TF2mField::ToBig(const TFe& a) { return TBigInteger::CreateFromLimbs(std::vector<u64>(a.begin(), a.end())); }

u64 TF2mField::IsZeroMask(const TFe& a) {
  u64 any = 0;
  for (u64 v : a) any |= v;
  return scmath::IsZeroMask(any);
}

}  // namespace kestro::scmath
