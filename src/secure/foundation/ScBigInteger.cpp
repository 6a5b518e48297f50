/*
 * Implements unsigned big-number arithmetic on vectors of 64-bit limbs, least significant first,
 * with 128-bit intermediates carrying between limbs. Results pass through Normalize, which drops
 * leading zero limbs; Compare, BitCount and the zero and one tests depend on that form. DivMod
 * chooses between a one-limb and a multi-limb division and serves Div, Mod, ModInverse and,
 * through Mod, Gcd and ModPowEven. Modular powers go to TMontgomery for odd moduli and to plain
 * square-and-multiply for even ones. Assignment and destruction zero the old limbs before their
 * storage is given up.
 */
#include "secure/foundation/ScBigInteger.h"

#include <algorithm>
#include <bit>

#include "crypto/CRSymmetricAlgorithm.h"
#include "secure/foundation/ScMontgomery.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

using scmath::u128;
using scmath::u64;

namespace {

// Being noreturn lets callers leave variables unset on the failing path, as CreateFromHex does
// with v.
[[noreturn]] void RaiseInvalid() { RaiseScError(seInvalidInputArgs); }

// q = u / v (v of one limb); answers the remainder.
u64 DivSmall(std::vector<u64>& q, const std::vector<u64>& u, u64 v) {
  // Schoolbook division from the top limb down. The running remainder stays below v, so each
  // 128-bit step has a quotient that fits one limb. For u = 2^64 and v = 3 the top limb gives 0
  // remainder 1, the low one 0x5555555555555555 remainder 1.
  q.assign(u.size(), 0);
  u128 r = 0;
  for (size_t i = u.size(); i-- > 0;) {
    u128 cur = (r << 64) | u[i];
    q[i] = static_cast<u64>(cur / v);
    r = cur % v;
  }
  return static_cast<u64>(r);
}

// Knuth's algorithm D: q = u / v, r = u % v, for v of at least two limbs, v <= u.
void DivLong(const std::vector<u64>& u, const std::vector<u64>& v, std::vector<u64>& q, std::vector<u64>& r) {
  const size_t n = v.size();
  const size_t m = u.size() - n;
  // Shifting both operands left by s sets the divisor's top bit, which keeps the quotient
  // estimates below close to the true digit. The quotient is unchanged and the remainder comes out
  // scaled by 2^s. The tests of s avoid a shift by 64, which is undefined in C++.
  const int s = std::countl_zero(v[n - 1]);
  std::vector<u64> vn(n), un(u.size() + 1);
  for (size_t i = n - 1; i > 0; --i) vn[i] = (v[i] << s) | (s ? v[i - 1] >> (64 - s) : 0);
  vn[0] = v[0] << s;
  // The dividend gets one extra top limb for the bits shifted out, so un[j + n] exists even in the
  // first round.
  un[u.size()] = s ? u[u.size() - 1] >> (64 - s) : 0;
  for (size_t i = u.size() - 1; i > 0; --i) un[i] = (u[i] << s) | (s ? u[i - 1] >> (64 - s) : 0);
  un[0] = u[0] << s;
  q.assign(m + 1, 0);
  for (size_t j = m + 1; j-- > 0;) {
    // Estimates a quotient digit from the top two limbs of the current remainder and the top limb
    // of the divisor. It can be too large but never too small.
    u128 num = (static_cast<u128>(un[j + n]) << 64) | un[j + n - 1];
    u128 qhat = num / vn[n - 1];
    u128 rhat = num % vn[n - 1];
    // The second divisor limb corrects the estimate. Testing qhat >> 64 first keeps the product in
    // the other operand within 128 bits. Once rhat reaches 2^64 the comparison can no longer hold,
    // and rhat << 64 would lose bits, so the loop stops.
    while (qhat >> 64 != 0 ||
           qhat * vn[n - 2] > ((rhat << 64) | un[j + n - 2])) {
      --qhat;
      rhat += vn[n - 1];
      if (rhat >> 64 != 0) break;
    }
    // un[j .. j+n] -= qhat * vn
    __int128 borrow = 0;
    u64 carry = 0;
    for (size_t i = 0; i < n; ++i) {
      u128 p = qhat * vn[i] + carry;
      carry = static_cast<u64>(p >> 64);
      __int128 t = static_cast<__int128>(un[i + j]) - static_cast<u64>(p) + borrow;
      un[i + j] = static_cast<u64>(t);
      borrow = t >> 64;  // 0 or -1
    }
    __int128 t = static_cast<__int128>(un[j + n]) - carry + borrow;
    un[j + n] = static_cast<u64>(t);
    // A negative result means the digit was still one too large, so one divisor is added back. The
    // carry out of the top limb is dropped on purpose: it cancels the borrow of the subtraction.
    if (t < 0) {
      --qhat;
      u64 c = 0;
      for (size_t i = 0; i < n; ++i) {
        u128 sum = static_cast<u128>(un[i + j]) + vn[i] + c;
        un[i + j] = static_cast<u64>(sum);
        c = static_cast<u64>(sum >> 64);
      }
      un[j + n] += c;
    }
    q[j] = static_cast<u64>(qhat);
  }
  r.assign(n, 0);
  // What is left in un is the remainder times 2^s, so it is shifted back down.
  for (size_t i = 0; i < n; ++i) r[i] = (un[i] >> s) | (s ? un[i + 1] << (64 - s) : 0);
}

void Trim(std::vector<u64>& limbs) {
  while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
}

}  // namespace

// --- Life --------------------------------------------------------------------------------

TBigInteger& TBigInteger::operator=(const TBigInteger& other) {
  // Without the self test, Wipe would zero the very limbs about to be copied.
  if (this != &other) {
    Wipe();
    limbs_ = other.limbs_;
  }
  return *this;
}

TBigInteger& TBigInteger::operator=(TBigInteger&& other) noexcept {
  if (this != &other) {
    Wipe();
    limbs_ = std::move(other.limbs_);
    // Leaves the source as a valid zero, whatever state the vector move gives it.
    other.limbs_.clear();
  }
  return *this;
}

TBigInteger::~TBigInteger() { Wipe(); }

// Zeroes the limbs but keeps their count, so the object breaks the no-leading-zeros rule until its
// limbs are replaced or destroyed.
void TBigInteger::Wipe() noexcept {
  if (!limbs_.empty()) SecureZero(limbs_.data(), limbs_.size() * sizeof(u64));
}

void TBigInteger::Normalize() { Trim(limbs_); }

// --- Creation ------------------------------------------------------------------------------

TBigInteger TBigInteger::CreateFromBytes(const uint8_t* data, size_t count) {
  TBigInteger r;
  r.limbs_.assign((count + 7) / 8, 0);
  for (size_t i = 0; i < count; ++i) {
    // The last byte is the least significant. With 9 bytes, data[0] lands at bit 64, the bottom of
    // the second limb, and data[8] at bit 0.
    size_t bit = (count - 1 - i) * 8;
    r.limbs_[bit / 64] |= static_cast<u64>(data[i]) << (bit % 64);
  }
  r.Normalize();
  return r;
}

TBigInteger TBigInteger::CreateFromBytes(const TBytes& bytes) { return CreateFromBytes(bytes.data(), bytes.size()); }

TBigInteger TBigInteger::CreateFromBytesRange(const TBytes& bytes, int32_t offset, int32_t count) {
  // The sum is formed in size_t, so two large int32_t values cannot overflow it; the sign tests
  // must come first because a negative value would convert to a huge one.
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > bytes.size())
    RaiseInvalid();
  return CreateFromBytes(bytes.data() + offset, static_cast<size_t>(count));
}

TBigInteger TBigInteger::CreateFromInt64(int64_t value) {
  if (value < 0) RaiseInvalid();
  TBigInteger r;
  // Zero must stay an empty vector, since IsZero tests only for that.
  if (value != 0) r.limbs_.push_back(static_cast<u64>(value));
  return r;
}

TBigInteger TBigInteger::CreateFromHex(std::string_view text) {
  TBigInteger r;
  r.limbs_.assign((text.size() + 15) / 16, 0);
  // Digits are read from the right, 16 to a limb: "1f" puts 15 at bit 0 and 1 at bit 4, giving 31.
  // Signs, spaces and an "0x" prefix are rejected.
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[text.size() - 1 - i];
    u64 v;
    if (c >= '0' && c <= '9') v = static_cast<u64>(c - '0');
    else if (c >= 'a' && c <= 'f') v = static_cast<u64>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v = static_cast<u64>(c - 'A' + 10);
    else RaiseInvalid();
    r.limbs_[i / 16] |= v << (4 * (i % 16));
  }
  r.Normalize();
  return r;
}

TBigInteger TBigInteger::CreateFromLimbs(std::vector<uint64_t> limbs) {
  TBigInteger r;
  r.limbs_ = std::move(limbs);
  r.Normalize();
  return r;
}

// --- Arithmetic --------------------------------------------------------------------------

TBigInteger TBigInteger::Add(const TBigInteger& other) const {
  // a is the longer operand, so b alone needs the bounds test; the extra result limb receives the
  // last carry.
  const auto& a = limbs_.size() >= other.limbs_.size() ? limbs_ : other.limbs_;
  const auto& b = limbs_.size() >= other.limbs_.size() ? other.limbs_ : limbs_;
  TBigInteger r;
  r.limbs_.resize(a.size() + 1);
  u64 carry = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    u128 t = static_cast<u128>(a[i]) + (i < b.size() ? b[i] : 0) + carry;
    r.limbs_[i] = static_cast<u64>(t);
    carry = static_cast<u64>(t >> 64);
  }
  r.limbs_[a.size()] = carry;
  r.Normalize();
  return r;
}

TBigInteger TBigInteger::AddInt64(int64_t value) const {
  if (value >= 0) return Add(CreateFromInt64(value));
  // Negating in unsigned arithmetic gives the magnitude even for the smallest int64_t, whose
  // signed negation would overflow.
  return Sub(CreateFromLimbs({static_cast<u64>(0) - static_cast<u64>(value)}));
}

TBigInteger TBigInteger::Sub(const TBigInteger& other) const {
  // With this check the borrow out of the top limb is 0, so the loop's final borrow can be
  // ignored.
  if (Compare(other) < 0) RaiseInvalid();
  TBigInteger r;
  r.limbs_.resize(limbs_.size());
  u64 borrow = 0;
  for (size_t i = 0; i < limbs_.size(); ++i) {
    u128 t = static_cast<u128>(limbs_[i]) - (i < other.limbs_.size() ? other.limbs_[i] : 0) - borrow;
    r.limbs_[i] = static_cast<u64>(t);
    // A negative difference wraps in 128 bits and fills the upper half with ones; one bit of it is
    // the borrow.
    borrow = static_cast<u64>(t >> 64) & 1;
  }
  r.Normalize();
  return r;
}

TBigInteger TBigInteger::Mul(const TBigInteger& other) const {
  TBigInteger r;
  if (IsZero() || other.IsZero()) return r;
  r.limbs_.assign(limbs_.size() + other.limbs_.size(), 0);
  for (size_t i = 0; i < limbs_.size(); ++i) {
    u64 carry = 0;
    for (size_t j = 0; j < other.limbs_.size(); ++j) {
      // Cannot overflow: (2^64 - 1)^2 + 2(2^64 - 1) is exactly 2^128 - 1.
      u128 t = static_cast<u128>(limbs_[i]) * other.limbs_[j] + r.limbs_[i + j] + carry;
      r.limbs_[i + j] = static_cast<u64>(t);
      carry = static_cast<u64>(t >> 64);
    }
    r.limbs_[i + other.limbs_.size()] = carry;
  }
  r.Normalize();
  return r;
}

void TBigInteger::DivMod(const TBigInteger& dividend, const TBigInteger& divisor, TBigInteger& quotient,
                         TBigInteger& remainder) {
  if (divisor.IsZero()) RaiseInvalid();
  // Results are built in locals, so quotient or remainder may be the same object as an operand.
  // The order of the branches meets DivLong's needs: a divisor of at least two limbs, not above
  // the dividend.
  TBigInteger q, r;
  if (dividend.Compare(divisor) < 0) {
    r = dividend;
  } else if (divisor.limbs_.size() == 1) {
    u64 rest = DivSmall(q.limbs_, dividend.limbs_, divisor.limbs_[0]);
    if (rest != 0) r.limbs_.push_back(rest);
  } else {
    DivLong(dividend.limbs_, divisor.limbs_, q.limbs_, r.limbs_);
  }
  q.Normalize();
  r.Normalize();
  quotient = std::move(q);
  remainder = std::move(r);
}

TBigInteger TBigInteger::Div(const TBigInteger& divisor) const {
  TBigInteger q, r;
  DivMod(*this, divisor, q, r);
  return q;
}

TBigInteger TBigInteger::Mod(const TBigInteger& modulus) const {
  TBigInteger q, r;
  DivMod(*this, modulus, q, r);
  return r;
}

TBigInteger TBigInteger::ShiftLeft(int32_t bits) const {
  if (bits < 0) return ShiftRight(-bits);
  TBigInteger r;
  if (IsZero()) return r;
  size_t words = static_cast<size_t>(bits) / 64;
  int shift = bits % 64;
  // One limb beyond the whole-word shift takes the bits that spill over. Shifting 1 by 70 gives
  // words = 1 and shift = 6, so limb 1 becomes 64.
  r.limbs_.assign(limbs_.size() + words + 1, 0);
  for (size_t i = 0; i < limbs_.size(); ++i) {
    r.limbs_[i + words] |= limbs_[i] << shift;
    if (shift) r.limbs_[i + words + 1] |= limbs_[i] >> (64 - shift);
  }
  r.Normalize();
  return r;
}

TBigInteger TBigInteger::ShiftRight(int32_t bits) const {
  if (bits < 0) return ShiftLeft(-bits);
  TBigInteger r;
  size_t words = static_cast<size_t>(bits) / 64;
  // Covers zero as well as shifts past the top limb, and keeps the size subtraction below from
  // wrapping.
  if (words >= limbs_.size()) return r;
  int shift = bits % 64;
  r.limbs_.assign(limbs_.size() - words, 0);
  for (size_t i = 0; i < r.limbs_.size(); ++i) {
    r.limbs_[i] = limbs_[i + words] >> shift;
    if (shift && i + words + 1 < limbs_.size()) r.limbs_[i] |= limbs_[i + words + 1] << (64 - shift);
  }
  r.Normalize();
  return r;
}

TBigInteger TBigInteger::ModPow(const TBigInteger& exponent, const TBigInteger& modulus) const {
  if (modulus.IsZero()) RaiseInvalid();
  // Anything mod 1 is 0. Montgomery form needs an odd modulus, hence the separate path for even
  // ones.
  if (modulus.IsOne()) return TBigInteger();
  if (!modulus.IsOdd()) return ModPowEven(exponent, modulus);
  const size_t n = modulus.limbs_.size();
  scmath::TMontgomery mont(modulus.limbs_.data(), n);
  std::vector<u64> rr(n), r(n);
  mont.ComputeRR(rr.data());
  // A base of the modulus's length goes in as it is (the Montgomery product takes any
  // value below R), one of up to twice its length is reduced by Montgomery products, and
  // only a longer one is divided.
  std::vector<u64> b(n);
  if (limbs_.size() <= n) {
    b = LimbsPadded(n);
  } else if (limbs_.size() <= 2 * n) {
    mont.ReduceWide(b.data(), limbs_.data(), limbs_.size(), rr.data());
  } else {
    b = Mod(modulus).LimbsPadded(n);
  }
  mont.Pow(r.data(), b.data(), exponent.limbs_.data(), exponent.limbs_.size(), rr.data());
  // b is a plain vector holding the base, so no destructor clears it; r moves into the result and
  // is wiped with that.
  SecureZero(b.data(), b.size() * sizeof(u64));
  return CreateFromLimbs(std::move(r));
}

TBigInteger TBigInteger::ModPowPublic(const TBigInteger& exponent, const TBigInteger& modulus) const {
  if (modulus.IsZero()) RaiseInvalid();
  if (modulus.IsOne()) return TBigInteger();
  if (!modulus.IsOdd()) return ModPowEven(exponent, modulus);
  const size_t n = modulus.limbs_.size();
  scmath::TMontgomery mont(modulus.limbs_.data(), n);
  // This is R^2 mod m for R = 2^(64n), for example 2^512 mod m with four limbs. It comes from an
  // ordinary division, whose steps vary with the modulus, so the modulus must be public.
  std::vector<u64> rr = CreateFromInt64(1).ShiftLeft(static_cast<int32_t>(128 * n)).Mod(modulus).LimbsPadded(n);
  std::vector<u64> b = limbs_.size() > n ? Mod(modulus).LimbsPadded(n) : LimbsPadded(n), r(n);
  mont.PowPublic(r.data(), b.data(), exponent.limbs_.data(), exponent.limbs_.size(), rr.data());
  return CreateFromLimbs(std::move(r));
}

TBigInteger TBigInteger::ModPowEven(const TBigInteger& exponent, const TBigInteger& modulus) const {
  TBigInteger base = Compare(modulus) >= 0 ? Mod(modulus) : *this;
  // A zero exponent skips the loop and gives 1, already reduced because an even nonzero modulus is
  // at least 2. For exponent 5, binary 101, the result runs through base, base^2 and base^5.
  TBigInteger result = CreateFromInt64(1);
  for (int32_t bit = exponent.BitCount() - 1; bit >= 0; --bit) {
    result = result.Mul(result).Mod(modulus);
    if (exponent.TestBit(bit)) result = result.Mul(base).Mod(modulus);
  }
  return result;
}

TBigInteger TBigInteger::ModInverse(const TBigInteger& modulus) const {
  if (modulus.IsZero() || modulus.IsOne()) RaiseInvalid();
  // Extended Euclid, keeping x1 * self = u and x2 * self = v modulo the modulus. For 3 mod 7 the
  // first step has q = 2 and r = 1, so x is 0 + 7 - 2 = 5, and 3 * 5 = 15 leaves 1.
  TBigInteger u = Mod(modulus), v = modulus;
  TBigInteger x1 = CreateFromInt64(1), x2;
  while (!u.IsZero() && !u.IsOne()) {
    TBigInteger q, r;
    DivMod(v, u, q, r);
    TBigInteger qx = q.Mul(x1).Mod(modulus);
    // Values cannot go negative, so the modulus is added before subtracting when x2 is below qx.
    TBigInteger x = x2.GreaterOrEqual(qx) ? x2.Sub(qx) : x2.Add(modulus).Sub(qx);
    v = std::move(u);
    u = std::move(r);
    x2 = std::move(x1);
    x1 = std::move(x);
  }
  // u reaches 0 without passing 1 when the two numbers share a factor, as 2 and 4 do.
  if (u.IsZero()) RaiseInvalid();
  return x1;
}

TBigInteger TBigInteger::Gcd(const TBigInteger& other) const {
  TBigInteger a = *this, b = other;
  // If a starts below b, the first round merely swaps them. A zero operand yields the other one,
  // and two zeros yield 0.
  while (!b.IsZero()) {
    TBigInteger r = a.Mod(b);
    a = std::move(b);
    b = std::move(r);
  }
  return a;
}

// --- Queries and conversions ---------------------------------------------------------------

int TBigInteger::Compare(const TBigInteger& other) const {
  // More limbs means a larger number only because leading zero limbs are never kept.
  if (limbs_.size() != other.limbs_.size()) return limbs_.size() < other.limbs_.size() ? -1 : 1;
  for (size_t i = limbs_.size(); i-- > 0;)
    if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
  return 0;
}

bool TBigInteger::TestBit(int32_t bit) const {
  if (bit < 0) return false;
  size_t limb = static_cast<size_t>(bit) / 64;
  return limb < limbs_.size() && ((limbs_[limb] >> (bit % 64)) & 1) != 0;
}

int32_t TBigInteger::BitCount() const {
  if (limbs_.empty()) return 0;
  return static_cast<int32_t>(limbs_.size() * 64 - static_cast<size_t>(std::countl_zero(limbs_.back())));
}

TBytes TBigInteger::GetBytes() const {
  if (IsZero()) return TBytes(1, 0);
  return GetBytesPadded((BitCount() + 7) / 8);
}

TBytes TBigInteger::GetBytesPadded(int32_t length) const {
  // Length 0 is accepted for zero alone and gives an empty array. The value 0x1234 with length 4
  // becomes 00 00 12 34.
  if (length < 0 || (BitCount() + 7) / 8 > length) RaiseInvalid();
  TBytes out(static_cast<size_t>(length), 0);
  for (size_t i = 0; i < out.size() && i / 8 < limbs_.size(); ++i)
    out[out.size() - 1 - i] = static_cast<uint8_t>(limbs_[i / 8] >> (8 * (i % 8)));
  return out;
}

AnsiString TBigInteger::ToHex() const {
  if (IsZero()) return "0";
  static const char digits[] = "0123456789abcdef";
  AnsiString s;
  // Starts at the highest nonzero digit: 0x1f has 5 bits, so the first nibble index is 1.
  for (int32_t nibble = (BitCount() + 3) / 4 - 1; nibble >= 0; --nibble)
    s += digits[(limbs_[static_cast<size_t>(nibble) / 16] >> (4 * (nibble % 16))) & 15];
  return s;
}

std::vector<uint64_t> TBigInteger::LimbsPadded(size_t n) const {
  // A value longer than n is returned whole, not cut, so callers needing exactly n limbs must
  // check or reduce first.
  std::vector<u64> out(std::max(n, limbs_.size()), 0);
  std::copy(limbs_.begin(), limbs_.end(), out.begin());
  return out;
}

}  // namespace kestro
