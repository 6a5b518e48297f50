#include "secure/foundation/ScP256.h"

#include <cstring>

#include <x86intrin.h>

#include "platform/Secret.h"
#include "secure/foundation/ScBigInteger.h"
#include "secure/foundation/ScMontgomery.h"

namespace kestro::p256 {

namespace {

using scmath::u128;
using scmath::u64;

struct TFe {
  u64 v[4];
};

constexpr u64 kP[4] = {0xffffffffffffffffULL, 0x00000000ffffffffULL, 0, 0xffffffff00000001ULL};

// One multiply-accumulate step: (hi, lo) = a b + lo + carry.
#define P256_MAC(lo, carry, a, b)                                    \
  do {                                                               \
    u128 acc_ = static_cast<u128>(a) * (b) + (lo) + (carry);         \
    (lo) = static_cast<u64>(acc_);                                   \
    (carry) = static_cast<u64>(acc_ >> 64);                          \
  } while (0)

using ull = unsigned long long;

// r = t - p when t (with the bit above it, top) is p or more, else t; t below 2p.
inline void FinalSubtract(TFe& r, ull t0, ull t1, ull t2, ull t3, u64 top) {
  ull d0, d1, d2, d3;
  unsigned char b = _subborrow_u64(0, t0, kP[0], &d0);
  b = _subborrow_u64(b, t1, kP[1], &d1);
  b = _subborrow_u64(b, t2, kP[2], &d2);
  b = _subborrow_u64(b, t3, kP[3], &d3);
  // Keep t when the subtraction borrows and there is no top bit.
  const u64 keep = static_cast<u64>(0) - (static_cast<u64>(b) & (top ^ 1));
  r.v[0] = (t0 & keep) | (d0 & ~keep);
  r.v[1] = (t1 & keep) | (d1 & ~keep);
  r.v[2] = (t2 & keep) | (d2 & ~keep);
  r.v[3] = (t3 & keep) | (d3 & ~keep);
}

// r = a b / 2^256 mod p, for a below 2^256 and b below p (r below p).
//
// The product in eight limbs, then four Montgomery steps. With p = 2^256 - 2^224 + 2^192
// + 2^96 - 1, -p^-1 mod 2^64 is 1: a step adds q p for q = the low limb, where q p's low
// limb cancels it with a carry of q, and p's limbs 1 and 3 are the only other ones.
inline void Mul(TFe& r, const TFe& a, const TFe& b) {
  const u64 a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3];
  ull t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0, t6 = 0, t7 = 0, c;
  c = 0;
  P256_MAC(t0, c, a0, b.v[0]);
  P256_MAC(t1, c, a0, b.v[1]);
  P256_MAC(t2, c, a0, b.v[2]);
  P256_MAC(t3, c, a0, b.v[3]);
  t4 = c;
  c = 0;
  P256_MAC(t1, c, a1, b.v[0]);
  P256_MAC(t2, c, a1, b.v[1]);
  P256_MAC(t3, c, a1, b.v[2]);
  P256_MAC(t4, c, a1, b.v[3]);
  t5 = c;
  c = 0;
  P256_MAC(t2, c, a2, b.v[0]);
  P256_MAC(t3, c, a2, b.v[1]);
  P256_MAC(t4, c, a2, b.v[2]);
  P256_MAC(t5, c, a2, b.v[3]);
  t6 = c;
  c = 0;
  P256_MAC(t3, c, a3, b.v[0]);
  P256_MAC(t4, c, a3, b.v[1]);
  P256_MAC(t5, c, a3, b.v[2]);
  P256_MAC(t6, c, a3, b.v[3]);
  t7 = c;
  // Step i: q = t_i; t_{i+1} += q p1 + q; t_{i+2} += carry; t_{i+3} += q p3 + carry; the
  // carry goes into t_{i+4} and above.
  u64 top = 0;
  unsigned char k;
  u64 q;
#define P256_STEP(ti, ti1, ti2, ti3, ti4)                                                   \
  q = (ti);                                                                                \
  c = q;                                                                                   \
  P256_MAC(ti1, c, q, kP[1]);                                                              \
  {                                                                                        \
    u128 s_ = static_cast<u128>(ti2) + c;                                                  \
    (ti2) = static_cast<u64>(s_);                                                          \
    c = static_cast<u64>(s_ >> 64);                                                        \
  }                                                                                        \
  P256_MAC(ti3, c, q, kP[3]);
  P256_STEP(t0, t1, t2, t3, t4)
  k = _addcarry_u64(0, t4, c, &t4);
  k = _addcarry_u64(k, t5, 0, &t5);
  k = _addcarry_u64(k, t6, 0, &t6);
  k = _addcarry_u64(k, t7, 0, &t7);
  top += k;
  P256_STEP(t1, t2, t3, t4, t5)
  k = _addcarry_u64(0, t5, c, &t5);
  k = _addcarry_u64(k, t6, 0, &t6);
  k = _addcarry_u64(k, t7, 0, &t7);
  top += k;
  P256_STEP(t2, t3, t4, t5, t6)
  k = _addcarry_u64(0, t6, c, &t6);
  k = _addcarry_u64(k, t7, 0, &t7);
  top += k;
  P256_STEP(t3, t4, t5, t6, t7)
  k = _addcarry_u64(0, t7, c, &t7);
  top += k;
#undef P256_STEP
  FinalSubtract(r, t4, t5, t6, t7, top);
}
#undef P256_MAC

inline void Sqr(TFe& r, const TFe& a) { Mul(r, a, a); }

inline void SqrN(TFe& r, const TFe& a, int n) {
  Sqr(r, a);
  for (int i = 1; i < n; ++i) Sqr(r, r);
}

inline void Add(TFe& r, const TFe& a, const TFe& b) {
  ull s0, s1, s2, s3;
  unsigned char c = _addcarry_u64(0, a.v[0], b.v[0], &s0);
  c = _addcarry_u64(c, a.v[1], b.v[1], &s1);
  c = _addcarry_u64(c, a.v[2], b.v[2], &s2);
  c = _addcarry_u64(c, a.v[3], b.v[3], &s3);
  FinalSubtract(r, s0, s1, s2, s3, c);
}

inline void Sub(TFe& r, const TFe& a, const TFe& b) {
  ull d0, d1, d2, d3, r0, r1, r2, r3;
  unsigned char w = _subborrow_u64(0, a.v[0], b.v[0], &d0);
  w = _subborrow_u64(w, a.v[1], b.v[1], &d1);
  w = _subborrow_u64(w, a.v[2], b.v[2], &d2);
  w = _subborrow_u64(w, a.v[3], b.v[3], &d3);
  // Add p back after a borrow.
  const u64 m = static_cast<u64>(0) - static_cast<u64>(w);
  unsigned char c = _addcarry_u64(0, d0, kP[0] & m, &r0);
  c = _addcarry_u64(c, d1, kP[1] & m, &r1);
  c = _addcarry_u64(c, d2, kP[2] & m, &r2);
  _addcarry_u64(c, d3, kP[3] & m, &r3);
  r.v[0] = r0;
  r.v[1] = r1;
  r.v[2] = r2;
  r.v[3] = r3;
}

// r = -3 a
inline void MulMinus3(TFe& r, const TFe& a) {
  TFe t;
  Add(t, a, a);
  Add(t, t, a);
  Sub(r, TFe{}, t);
}

inline void CMov(TFe& r, const TFe& a, u64 mask) {
  for (int i = 0; i < 4; ++i) r.v[i] ^= (r.v[i] ^ a.v[i]) & mask;
}

inline u64 IsZeroMask(const TFe& a) { return scmath::IsZeroMask(a.v[0] | a.v[1] | a.v[2] | a.v[3]); }

// a^(p - 2): the inverse (0 for 0). p - 2 = ffffffff 00000001 0^96 ffffffff ffffffff fffffffd.
void Inv(TFe& r, const TFe& a) {
  TFe x2, x3, x6, x12, x15, x30, x32, t;
  Sqr(t, a);
  Mul(x2, t, a);
  Sqr(t, x2);
  Mul(x3, t, a);
  SqrN(t, x3, 3);
  Mul(x6, t, x3);
  SqrN(t, x6, 6);
  Mul(x12, t, x6);
  SqrN(t, x12, 3);
  Mul(x15, t, x3);
  SqrN(t, x15, 15);
  Mul(x30, t, x15);
  SqrN(t, x30, 2);
  Mul(x32, t, x2);
  SqrN(t, x32, 32);
  Mul(t, t, a);
  SqrN(t, t, 96);
  SqrN(t, t, 32);
  Mul(t, t, x32);
  SqrN(t, t, 32);
  Mul(t, t, x32);
  SqrN(t, t, 30);
  Mul(t, t, x30);
  SqrN(t, t, 2);
  Mul(r, t, a);
}

struct TPoint {
  TFe X, Y, Z;
};

struct TConstants {
  TFe r2;    // 2^512 mod p
  TFe one;   // 1 in Montgomery form
  TFe b3;    // 3b in Montgomery form
  TPoint g;  // the base point
};

TFe FromHex(const char* hex) {
  auto limbs = TBigInteger::CreateFromHex(hex).LimbsPadded(4);
  return {{limbs[0], limbs[1], limbs[2], limbs[3]}};
}

const TConstants& Constants() {
  static const TConstants c = [] {
    TConstants k;
    TBigInteger p = TBigInteger::CreateFromHex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    auto r2 = TBigInteger::CreateFromInt64(1).ShiftLeft(512).Mod(p).LimbsPadded(4);
    auto r1 = TBigInteger::CreateFromInt64(1).ShiftLeft(256).Mod(p).LimbsPadded(4);
    for (int i = 0; i < 4; ++i) {
      k.r2.v[i] = r2[i];
      k.one.v[i] = r1[i];
    }
    TFe b = FromHex("5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b");
    Mul(b, b, k.r2);
    Add(k.b3, b, b);
    Add(k.b3, k.b3, b);
    TFe gx = FromHex("6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296");
    TFe gy = FromHex("4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
    Mul(k.g.X, gx, k.r2);
    Mul(k.g.Y, gy, k.r2);
    k.g.Z = k.one;
    return k;
  }();
  return c;
}

TPoint Infinity() { return {TFe{}, Constants().one, TFe{}}; }

// The complete addition of Renes, Costello and Batina (2016) for a = -3: right for every
// pair of points, doubling and the point at infinity included. out may be p or q.
void PointAdd(TPoint& out, const TPoint& p, const TPoint& q) {
  const TFe& b3 = Constants().b3;
  TFe t0, t1, t2, t3, t4, t5, X3, Y3, Z3;
  Mul(t0, p.X, q.X);
  Mul(t1, p.Y, q.Y);
  Mul(t2, p.Z, q.Z);
  Add(t3, p.X, p.Y);
  Add(t4, q.X, q.Y);
  Mul(t3, t3, t4);
  Add(t4, t0, t1);
  Sub(t3, t3, t4);
  Add(t4, p.X, p.Z);
  Add(t5, q.X, q.Z);
  Mul(t4, t4, t5);
  Add(t5, t0, t2);
  Sub(t4, t4, t5);
  Add(t5, p.Y, p.Z);
  Add(X3, q.Y, q.Z);
  Mul(t5, t5, X3);
  Add(X3, t1, t2);
  Sub(t5, t5, X3);
  MulMinus3(Z3, t4);
  Mul(X3, b3, t2);
  Add(Z3, X3, Z3);
  Sub(X3, t1, Z3);
  Add(Z3, t1, Z3);
  Mul(Y3, X3, Z3);
  Add(t1, t0, t0);
  Add(t1, t1, t0);
  MulMinus3(t2, t2);
  Mul(t4, b3, t4);
  Add(t1, t1, t2);
  Sub(t2, t0, t2);
  MulMinus3(t2, t2);
  Add(t4, t4, t2);
  Mul(t0, t1, t4);
  Add(Y3, Y3, t0);
  Mul(t0, t5, t4);
  Mul(X3, t3, X3);
  Sub(X3, X3, t0);
  Mul(t0, t3, t1);
  Mul(Z3, t5, Z3);
  Add(Z3, Z3, t0);
  out = {X3, Y3, Z3};
}

// Jacobian coordinates for the runs of doublings: x = X/Z^2, y = Y/Z^3. The doubling
// below (a = -3) is right for every point of the curve, the point at infinity (Z = 0)
// included, as P-256 has no point of order 2; it takes 3 multiplications and 5 squarings
// where the complete addition of a point to itself takes 14 multiplications.
void JacobianDouble(TPoint& r, const TPoint& p) {
  TFe delta, gamma, beta, alpha, t, u;
  Sqr(delta, p.Z);
  Sqr(gamma, p.Y);
  Mul(beta, p.X, gamma);
  Sub(t, p.X, delta);
  Add(u, p.X, delta);
  Mul(alpha, t, u);
  Add(t, alpha, alpha);
  Add(alpha, t, alpha);  // 3 (X - delta)(X + delta)
  // Z3 = (Y + Z)^2 - gamma - delta
  Add(t, p.Y, p.Z);
  Sqr(t, t);
  Sub(t, t, gamma);
  Sub(r.Z, t, delta);
  // X3 = alpha^2 - 8 beta
  Add(beta, beta, beta);
  Add(beta, beta, beta);  // 4 beta
  Sqr(t, alpha);
  Add(u, beta, beta);
  Sub(r.X, t, u);
  // Y3 = alpha (4 beta - X3) - 8 gamma^2
  Sub(t, beta, r.X);
  Mul(t, alpha, t);
  Sqr(u, gamma);
  Add(u, u, u);
  Add(u, u, u);
  Add(u, u, u);
  Sub(r.Y, t, u);
}

// (X : Y : Z) projective to Jacobian (X Z : Y Z^2 : Z); the point at infinity becomes
// (1 : 1 : 0), chosen by a mask.
void ToJacobian(TPoint& r, const TPoint& p) {
  TFe zz;
  Sqr(zz, p.Z);
  Mul(r.X, p.X, p.Z);
  Mul(r.Y, p.Y, zz);
  r.Z = p.Z;
  const u64 infinity = IsZeroMask(p.Z);
  CMov(r.X, Constants().one, infinity);
  CMov(r.Y, Constants().one, infinity);
}

// Jacobian (X : Y : Z) to projective (X Z : Y : Z^3).
void ToProjective(TPoint& r, const TPoint& p) {
  TFe zz;
  Sqr(zz, p.Z);
  Mul(r.X, p.X, p.Z);
  r.Y = p.Y;
  Mul(r.Z, zz, p.Z);
}

// The entry of |digit| (1 = row[0]) or the point at infinity for 0, negated for a
// negative digit; every entry is read.
void Select(TPoint& r, const TPoint* row, int count, int digit) {
  const u64 negative = static_cast<u64>(static_cast<int64_t>(digit)) >> 63;
  const u64 negMask = static_cast<u64>(0) - negative;
  const u64 magnitude = (static_cast<u64>(static_cast<int64_t>(digit)) ^ negMask) + negative;
  r = Infinity();
  for (int j = 0; j < count; ++j) {
    const u64 m = static_cast<u64>(0) - (((magnitude ^ static_cast<u64>(j + 1)) - 1) >> 63);
    CMov(r.X, row[j].X, m);
    CMov(r.Y, row[j].Y, m);
    CMov(r.Z, row[j].Z, m);
  }
  TFe negY;
  Sub(negY, TFe{}, r.Y);
  CMov(r.Y, negY, negMask);
}

// The signed digits of k in radix 2^w, each in [-2^(w-1), 2^(w-1)), the last one the
// carry; count digits in all.
void SignedDigits(int* digits, int count, const u64* k, int w) {
  const int mask = (1 << w) - 1;
  int carry = 0;
  for (int i = 0; i < count; ++i) {
    const int pos = i * w;
    u64 bits = 0;
    if (pos < 256) {
      bits = k[pos / 64] >> (pos % 64);
      if (pos % 64 > 64 - w && pos / 64 < 3) bits |= k[pos / 64 + 1] << (64 - pos % 64);
    }
    int d = static_cast<int>(bits & static_cast<u64>(mask)) + carry;
    carry = (d + (1 << (w - 1))) >> w;
    digits[i] = d - (carry << w);
  }
}

bool ToAffine(u64* x, u64* y, const TPoint& p) {
  TFe zi, ax, ay;
  const u64 one[4] = {1, 0, 0, 0};
  Inv(zi, p.Z);
  Mul(ax, p.X, zi);
  Mul(ay, p.Y, zi);
  Mul(ax, ax, TFe{{one[0], one[1], one[2], one[3]}});
  Mul(ay, ay, TFe{{one[0], one[1], one[2], one[3]}});
  std::memcpy(x, ax.v, sizeof ax.v);
  std::memcpy(y, ay.v, sizeof ay.v);
  return IsZeroMask(p.Z) == 0;
}

// Row i: 1..8 times 256^i G, for i up to 32 (the carry digit of a 256-bit scalar).
struct TBaseTable {
  TPoint rows[33][8];
};

const TBaseTable& BaseTable() {
  static const TBaseTable* table = [] {
    auto* t = new TBaseTable;
    TPoint rowBase = Constants().g;
    for (auto& row : t->rows) {
      row[0] = rowBase;
      for (int j = 1; j < 8; ++j) PointAdd(row[j], row[j - 1], rowBase);
      for (int k = 0; k < 8; ++k) PointAdd(rowBase, rowBase, rowBase);
    }
    return t;
  }();
  return *table;
}

// k * p in projective coordinates.
TPoint MultiplyProjective(const u64* px, const u64* py, const u64* k) {
  const TConstants& c = Constants();
  TPoint p;
  Mul(p.X, TFe{{px[0], px[1], px[2], px[3]}}, c.r2);
  Mul(p.Y, TFe{{py[0], py[1], py[2], py[3]}}, c.r2);
  p.Z = c.one;
  // 1..16 times p.
  TPoint table[16];
  table[0] = p;
  PointAdd(table[1], p, p);
  for (int j = 2; j < 16; ++j) PointAdd(table[j], table[j - 1], p);
  int digits[52];
  SignedDigits(digits, 52, k, 5);
  TPoint r, t, j;
  Select(r, table, 16, digits[51]);
  for (int i = 50; i >= 0; --i) {
    ToJacobian(j, r);
    for (int d = 0; d < 5; ++d) JacobianDouble(j, j);
    ToProjective(r, j);
    Select(t, table, 16, digits[i]);
    PointAdd(r, r, t);
  }
  SecureZero(&j, sizeof j);
  SecureZero(digits, sizeof digits);
  SecureZero(&t, sizeof t);
  SecureZero(table, sizeof table);
  return r;
}

// k * G in projective coordinates.
TPoint MultiplyBaseProjective(const u64* k) {
  const TBaseTable& table = BaseTable();
  int digits[65];
  SignedDigits(digits, 65, k, 4);
  TPoint h = Infinity(), t;
  for (int i = 1; i < 65; i += 2) {
    Select(t, table.rows[i / 2], 8, digits[i]);
    PointAdd(h, h, t);
  }
  for (int d = 0; d < 4; ++d) PointAdd(h, h, h);
  for (int i = 0; i < 65; i += 2) {
    Select(t, table.rows[i / 2], 8, digits[i]);
    PointAdd(h, h, t);
  }
  SecureZero(digits, sizeof digits);
  SecureZero(&t, sizeof t);
  return h;
}

}  // namespace

bool Multiply(u64* x, u64* y, const u64* px, const u64* py, const u64* k) {
  TPoint r = MultiplyProjective(px, py, k);
  const bool finite = ToAffine(x, y, r);
  SecureZero(&r, sizeof r);
  return finite;
}

bool MultiplyBase(u64* x, u64* y, const u64* k) {
  TPoint h = MultiplyBaseProjective(k);
  const bool finite = ToAffine(x, y, h);
  SecureZero(&h, sizeof h);
  return finite;
}

bool MultiplyAdd(u64* x, u64* y, const u64* u1, const u64* px, const u64* py, const u64* u2) {
  TPoint a = MultiplyBaseProjective(u1), b = MultiplyProjective(px, py, u2);
  PointAdd(a, a, b);
  return ToAffine(x, y, a);
}

}  // namespace kestro::p256
