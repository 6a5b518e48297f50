#include "secure/foundation/ScP256.h"

#include <cstring>


#include <x86intrin.h>

#include "crypto/CRCpu.h"
#include "platform/Secret.h"
#include "secure/foundation/ScBigInteger.h"
#include "secure/foundation/ScECFields.h"
#include "secure/foundation/ScMontgomery.h"

namespace kestro::p256 {

namespace {

using scmath::u128;
using scmath::u64;

struct TFe {
  u64 v[4];
};

constexpr u64 kP[4] = {0xffffffffffffffffULL, 0x00000000ffffffffULL, 0, 0xffffffff00000001ULL};

using ull = unsigned long long;

struct TPoint {
  TFe X, Y, Z;
};

// A point other than the point at infinity, with Z = 1 left out.
struct TAffine {
  TFe X, Y;
};

struct TConstants {
  TFe r2;    // 2^512 mod p
  TFe one;   // 1 in Montgomery form
  TFe b;     // b in Montgomery form
  TFe b3;    // 3b
  TPoint g;  // the base point
  scmath::TDivstepModulus divstep;  // p, for the inversions
};

// Row i: 1..16 times 32^i G in affine coordinates, for the 52 signed 5-bit digits of a
// scalar (the last one with the carry), so k G takes one mixed addition per digit and no
// doubling.
struct TBaseTable {
  TAffine rows[52][16];
};

const TConstants& Constants();
const TBaseTable& BaseTable();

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

// The width-5 non-adjacent form of k below 2^256, for public scalars only (its time and
// digits follow k): odd digits in (-16, 16), at least four zeros after each one, digit i of
// weight 2^i; the count of digits (at most 257).
int WnafDigits(int8_t* digits, const u64* k) {
  u64 d[5] = {k[0], k[1], k[2], k[3], 0};
  int count = 0;
  while ((d[0] | d[1] | d[2] | d[3] | d[4]) != 0) {
    int digit = 0;
    if ((d[0] & 1) != 0) {
      digit = static_cast<int>(d[0] & 31);
      if (digit >= 16) digit -= 32;
      // d -= digit, which leaves the low five bits zero.
      const u64 magnitude = static_cast<u64>(digit < 0 ? -digit : digit);
      unsigned char c = 0;
      ull t;
      if (digit > 0) {
        c = _subborrow_u64(0, d[0], magnitude, &t);
        d[0] = t;
        for (int i = 1; i < 5; ++i) {
          c = _subborrow_u64(c, d[i], 0, &t);
          d[i] = t;
        }
      } else {
        c = _addcarry_u64(0, d[0], magnitude, &t);
        d[0] = t;
        for (int i = 1; i < 5; ++i) {
          c = _addcarry_u64(c, d[i], 0, &t);
          d[i] = t;
        }
      }
    }
    digits[count++] = static_cast<int8_t>(digit);
    for (int i = 0; i < 4; ++i) d[i] = (d[i] >> 1) | (d[i + 1] << 63);
    d[4] >>= 1;
  }
  return count;
}

namespace portable {
#include "secure/foundation/ScP256Arith.inc"
}  // namespace portable

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("bmi2,adx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("bmi2,adx")
#endif
namespace adx {
#define P256_ADX 1
#include "secure/foundation/ScP256Arith.inc"
#undef P256_ADX
}  // namespace adx
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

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
    portable::Mul(k.b, b, k.r2);
    portable::Add(k.b3, k.b, k.b);
    portable::Add(k.b3, k.b3, k.b);
    TFe gx = FromHex("6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296");
    TFe gy = FromHex("4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
    portable::Mul(k.g.X, gx, k.r2);
    portable::Mul(k.g.Y, gy, k.r2);
    k.g.Z = k.one;
    k.divstep = scmath::TDivstepModulus(kP);
    return k;
  }();
  return c;
}

const TBaseTable& BaseTable() {
  static const TBaseTable* table = [] {
    using namespace portable;
    const TConstants& c = Constants();
    auto* t = new TBaseTable;
    TPoint rowBase = c.g, row[16];
    for (auto& out : t->rows) {
      row[0] = rowBase;
      for (int j = 1; j < 16; ++j) PointAdd(row[j], row[j - 1], rowBase);
      PointAdd(rowBase, row[15], row[15]);  // 32 times the row's base
      // The row's Z inverted at once (Montgomery's trick): prefix[j] = Z_0 ... Z_j.
      TFe prefix[16], inverse, zi;
      prefix[0] = row[0].Z;
      for (int j = 1; j < 16; ++j) Mul(prefix[j], prefix[j - 1], row[j].Z);
      // (Z R)^-1 R^2 = Z^-1 R, the inverse in Montgomery form.
      scmath::InverseDivsteps(inverse.v, prefix[15].v, c.divstep);
      Mul(inverse, inverse, c.r2);
      Mul(inverse, inverse, c.r2);
      for (int j = 15; j >= 0; --j) {
        if (j > 0) {
          Mul(zi, inverse, prefix[j - 1]);
          Mul(inverse, inverse, row[j].Z);
        } else {
          zi = inverse;
        }
        Mul(out[j].X, row[j].X, zi);
        Mul(out[j].Y, row[j].Y, zi);
      }
    }
    return t;
  }();
  return *table;
}

// The copy for this processor, as the crypto paths allow.
bool UseAdx(TArithmetic arithmetic) {
  if (arithmetic != arChosen) return arithmetic == arMulx;
  return CryptoHasMulxAdx();
}

}  // namespace

bool Multiply(u64* x, u64* y, const u64* px, const u64* py, const u64* k, TArithmetic arithmetic) {
  const bool fast = UseAdx(arithmetic);
  TPoint r = fast ? adx::MultiplyProjective(px, py, k) : portable::MultiplyProjective(px, py, k);
  const bool finite = fast ? adx::ToAffine(x, y, r) : portable::ToAffine(x, y, r);
  SecureZero(&r, sizeof r);
  return finite;
}

bool MultiplyBase(u64* x, u64* y, const u64* k, TArithmetic arithmetic) {
  const bool fast = UseAdx(arithmetic);
  TPoint h = fast ? adx::MultiplyBaseProjective(k) : portable::MultiplyBaseProjective(k);
  const bool finite = fast ? adx::ToAffine(x, y, h) : portable::ToAffine(x, y, h);
  SecureZero(&h, sizeof h);
  return finite;
}

bool MultiplyAdd(u64* x, u64* y, const u64* u1, const u64* px, const u64* py, const u64* u2,
                 TArithmetic arithmetic) {
  return UseAdx(arithmetic) ? adx::MultiplyAddPublic(x, y, u1, px, py, u2)
                            : portable::MultiplyAddPublic(x, y, u1, px, py, u2);
}

}  // namespace kestro::p256
