#include "secure/foundation/ScECFields.h"

#include <wmmintrin.h>

#include "crypto/CRCpu.h"
#include "platform/Secret.h"
#include "secure/foundation/ScUtils.h"

namespace kestro::scmath {

// =====================================================================================
// Inversion by division steps
// =====================================================================================

namespace {

using i128 = __int128;
constexpr u64 kMask62 = ~static_cast<u64>(0) >> 2;

struct TSigned62 {
  int64_t v[5];
};

// The transition matrix of 59 division steps, scaled by 2^62: [f'; g'] 2^62 = t [f; g].
struct TTransition {
  int64_t u, v, q, r;
};

TSigned62 ToSigned62(const u64* a) {
  return {{static_cast<int64_t>(a[0] & kMask62), static_cast<int64_t>(((a[0] >> 62) | (a[1] << 2)) & kMask62),
           static_cast<int64_t>(((a[1] >> 60) | (a[2] << 4)) & kMask62),
           static_cast<int64_t>(((a[2] >> 58) | (a[3] << 6)) & kMask62), static_cast<int64_t>(a[3] >> 56)}};
}

// 59 steps on the low limbs of f and g (f odd). zeta is -(delta + 1/2): a step with
// delta > 0 (zeta < 0) and g odd swaps f and g into (g, (g - f) / 2); another with g
// odd gives (f, (g + f) / 2), and one with g even (f, g / 2). Every step computes both
// outcomes and keeps one by masks.
int64_t Divsteps59(int64_t zeta, u64 f, u64 g, TTransition& t) {
  u64 u = 8, v = 0, q = 0, r = 8;  // 2^3: 59 more doublings of f's row make 2^62
  for (int i = 3; i < 62; ++i) {
    const u64 negative = static_cast<u64>(zeta >> 63);  // all ones when zeta < 0
    const u64 odd = static_cast<u64>(0) - (g & 1);
    // g += f (or -f when swapping), and likewise the rows.
    const u64 x = (f ^ negative) - negative, y = (u ^ negative) - negative, z = (v ^ negative) - negative;
    g += x & odd;
    q += y & odd;
    r += z & odd;
    const u64 swap = negative & odd;
    zeta = (zeta ^ static_cast<int64_t>(swap)) - 1;  // -zeta - 2 on a swap, else zeta - 1
    // On a swap f takes the old g, now g - f plus f.
    f += g & swap;
    u += q & swap;
    v += r & swap;
    g >>= 1;
    u <<= 1;
    v <<= 1;
  }
  t = {static_cast<int64_t>(u), static_cast<int64_t>(v), static_cast<int64_t>(q), static_cast<int64_t>(r)};
  return zeta;
}

// [f; g] = t [f; g] / 2^62, exact.
void UpdateFG(TSigned62& f, TSigned62& g, const TTransition& t) {
  i128 cf = static_cast<i128>(t.u) * f.v[0] + static_cast<i128>(t.v) * g.v[0];
  i128 cg = static_cast<i128>(t.q) * f.v[0] + static_cast<i128>(t.r) * g.v[0];
  cf >>= 62;
  cg >>= 62;
  for (int i = 1; i < 5; ++i) {
    cf += static_cast<i128>(t.u) * f.v[i] + static_cast<i128>(t.v) * g.v[i];
    cg += static_cast<i128>(t.q) * f.v[i] + static_cast<i128>(t.r) * g.v[i];
    f.v[i - 1] = static_cast<int64_t>(static_cast<u64>(cf) & kMask62);
    g.v[i - 1] = static_cast<int64_t>(static_cast<u64>(cg) & kMask62);
    cf >>= 62;
    cg >>= 62;
  }
  f.v[4] = static_cast<int64_t>(cf);
  g.v[4] = static_cast<int64_t>(cg);
}

// [d; e] = (t [d; e] + m [md; me]) / 2^62 mod m, md and me chosen so that the division is
// exact; d and e stay in (-2m, m).
void UpdateDE(TSigned62& d, TSigned62& e, const TTransition& t, const TDivstepModulus& m) {
  const int64_t sd = d.v[4] >> 63, se = e.v[4] >> 63;
  // Plus [u, q] when d is negative and [v, r] when e is, to keep the ranges.
  int64_t md = (t.u & sd) + (t.v & se);
  int64_t me = (t.q & sd) + (t.r & se);
  i128 cd = static_cast<i128>(t.u) * d.v[0] + static_cast<i128>(t.v) * e.v[0];
  i128 ce = static_cast<i128>(t.q) * d.v[0] + static_cast<i128>(t.r) * e.v[0];
  md -= static_cast<int64_t>((m.inverse62 * static_cast<u64>(cd) + static_cast<u64>(md)) & kMask62);
  me -= static_cast<int64_t>((m.inverse62 * static_cast<u64>(ce) + static_cast<u64>(me)) & kMask62);
  cd += static_cast<i128>(m.v[0]) * md;
  ce += static_cast<i128>(m.v[0]) * me;
  cd >>= 62;  // the low 62 bits are zero now
  ce >>= 62;
  for (int i = 1; i < 5; ++i) {
    cd += static_cast<i128>(t.u) * d.v[i] + static_cast<i128>(t.v) * e.v[i] + static_cast<i128>(m.v[i]) * md;
    ce += static_cast<i128>(t.q) * d.v[i] + static_cast<i128>(t.r) * e.v[i] + static_cast<i128>(m.v[i]) * me;
    d.v[i - 1] = static_cast<int64_t>(static_cast<u64>(cd) & kMask62);
    e.v[i - 1] = static_cast<int64_t>(static_cast<u64>(ce) & kMask62);
    cd >>= 62;
    ce >>= 62;
  }
  d.v[4] = static_cast<int64_t>(cd);
  e.v[4] = static_cast<int64_t>(ce);
}

// The limbs back to the range [0, 2^62), the top one taking the carries.
void Carry62(int64_t* v) {
  for (int i = 0; i < 4; ++i) {
    v[i + 1] += v[i] >> 62;
    v[i] &= static_cast<int64_t>(kMask62);
  }
}

// d in (-2m, m), times the sign of f (the top limb's), into [0, m).
void Normalize(TSigned62& d, int64_t sign, const TDivstepModulus& m) {
  int64_t add = d.v[4] >> 63;
  for (int i = 0; i < 5; ++i) d.v[i] += m.v[i] & add;
  const int64_t negate = sign >> 63;
  for (int i = 0; i < 5; ++i) d.v[i] = (d.v[i] ^ negate) - negate;
  Carry62(d.v);
  add = d.v[4] >> 63;
  for (int i = 0; i < 5; ++i) d.v[i] += m.v[i] & add;
  Carry62(d.v);
}

}  // namespace

TDivstepModulus::TDivstepModulus(const u64* m) {
  const TSigned62 s = ToSigned62(m);
  for (int i = 0; i < 5; ++i) v[i] = s.v[i];
  // m^-1 mod 2^64 by Newton's steps (each doubles the correct low bits), then mod 2^62.
  u64 x = m[0];  // right to 3 bits for an odd m
  for (int i = 0; i < 5; ++i) x *= 2 - m[0] * x;
  inverse62 = x & kMask62;
}

void InverseDivsteps(u64* r, const u64* a, const TDivstepModulus& m) {
  TSigned62 d{}, e{{1, 0, 0, 0, 0}}, f{}, g = ToSigned62(a);
  for (int i = 0; i < 5; ++i) f.v[i] = m.v[i];
  int64_t zeta = -1;  // delta = 1/2
  for (int i = 0; i < 10; ++i) {
    TTransition t;
    zeta = Divsteps59(zeta, static_cast<u64>(f.v[0]), static_cast<u64>(g.v[0]), t);
    UpdateDE(d, e, t, m);
    UpdateFG(f, g, t);
  }
  // g is 0 and f is +-1 (+-m for a = 0, where d stays 0).
  Normalize(d, f.v[4], m);
  const u64 v0 = static_cast<u64>(d.v[0]), v1 = static_cast<u64>(d.v[1]), v2 = static_cast<u64>(d.v[2]),
            v3 = static_cast<u64>(d.v[3]), v4 = static_cast<u64>(d.v[4]);
  r[0] = v0 | (v1 << 62);
  r[1] = (v1 >> 2) | (v2 << 60);
  r[2] = (v2 >> 4) | (v3 << 58);
  r[3] = (v3 >> 6) | (v4 << 56);
  SecureZero(&d, sizeof d);
  SecureZero(&e, sizeof e);
  SecureZero(&g, sizeof g);
}

// =====================================================================================
// TFpField
// =====================================================================================

TFpField::TFpField(const TBigInteger& p) : TFpField(p, CryptoHasMulxAdx()) {}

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
  TBigInteger r3 = TBigInteger::CreateFromInt64(1).ShiftLeft(static_cast<int32_t>(192 * n_)).Mod(p);
  auto l2 = r2.LimbsPadded(n_), l1 = r1.LimbsPadded(n_), l3 = r3.LimbsPadded(n_);
  for (size_t i = 0; i < n_; ++i) {
    r2_[i] = l2[i];
    r3_[i] = l3[i];
    one_[i] = l1[i];
  }
  if (n_ <= 4) divstep_ = TDivstepModulus(p_.data());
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

void TFpField::Inv(TFe& r, const TFe& a) const {
  if (n_ > 4) {
    Pow(r, a, p_minus_2_);
    return;
  }
  // (a R)^-1, then times R^3 by a Montgomery product: a^-1 R.
  TFe inverse{}, value{};  // the limbs above n_ zero
  for (size_t i = 0; i < n_; ++i) value[i] = a[i];
  InverseDivsteps(inverse.data(), value.data(), divstep_);
  SecureZero(&value, sizeof value);
  Mul(r, inverse, r3_);
  SecureZero(&inverse, sizeof inverse);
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

TFe TFpField::FromLimbs(const u64* value) const {
  TFe plain{}, r{};
  for (size_t i = 0; i < n_; ++i) plain[i] = value[i];
  Mul(r, plain, r2_);
  SecureZero(&plain, sizeof plain);
  return r;
}

void TFpField::ToLimbs(u64* out, const TFe& a) const {
  TFe one{}, r{};
  one[0] = 1;
  Mul(r, a, one);
  for (size_t i = 0; i < n_; ++i) out[i] = r[i];
  SecureZero(&r, sizeof r);
}

u64 TFpField::BelowMask(const u64* value) const {
  TFe d{};
  const u64 borrow = SubN(d.data(), value, p_.data(), n_);
  SecureZero(&d, sizeof d);
  return static_cast<u64>(0) - borrow;
}

void TFpField::ReduceLimbs(u64* out, const u64* value, size_t n) const {
  if (n <= n_ && 64 * n <= static_cast<size_t>(bits_) + 1) {
    // Below 2^(bits + 1), so below 4p: p taken off three times, each time it does not borrow.
    TFe v{}, d{};
    for (size_t i = 0; i < n; ++i) v[i] = value[i];
    for (int round = 0; round < 3; ++round) {
      const u64 borrow = SubN(d.data(), v.data(), p_.data(), n_);
      SelectN(v.data(), static_cast<u64>(0) - borrow, v.data(), d.data(), n_);
    }
    for (size_t i = 0; i < n_; ++i) out[i] = v[i];
    SecureZero(&v, sizeof v);
    SecureZero(&d, sizeof d);
    return;
  }
  std::vector<uint8_t> bytes(8 * n);
  LimbsToBytes(bytes.data(), bytes.size(), value);
  TFe r = FromBytesReduce(bytes.data(), bytes.size());
  SecureZero(bytes.data(), bytes.size());
  ToLimbs(out, r);
  SecureZero(&r, sizeof r);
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
