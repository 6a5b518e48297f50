// Curve25519: X25519 (RFC 7748) and Ed25519 (RFC 8032).
//
// Both run on the 51-bit-limb field of ScField25519.h. X25519 is the Montgomery ladder;
// the fixed-base multiplications (Ed25519 keys and signatures, X25519 public values)
// add one precomputed multiple of the base point per signed radix-16 digit of the scalar,
// each chosen from its row of eight by masks; Ed25519 verification, on public values
// only, runs the two multiplications of the check together in width-5 and width-7
// non-adjacent forms.
#include <algorithm>

#include "crypto/CRHash.h"
#include "crypto/CRSymmetricAlgorithm.h"
#include "secure/foundation/ScECFields.h"
#include "secure/foundation/ScECMath.h"
#include "secure/foundation/ScField25519.h"
#include "secure/foundation/ScMontgomery.h"
#include "secure/foundation/ScRandom.h"

namespace kestro {

namespace fe = fe25519;
using scmath::u64;

namespace {

const char kL[] = "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed";

// u64 mask of all ones when a == b (small non-negative values).
inline u64 EqMask(u64 a, u64 b) { return static_cast<u64>(0) - (((a ^ b) - 1) >> 63); }

}  // namespace

// --- X25519 ---------------------------------------------------------------------------------

namespace {

// The ladder on x-coordinates (RFC 7748, section 5) for a clamped scalar.
void Ladder(uint8_t* out, const uint8_t* k, const fe::TFe& x1) {
  fe::TFe x2 = fe::One(), z2 = fe::Zero(), x3 = x1, z3 = fe::One();
  fe::TFe A, AA, B, BB, E, C, D, DA, CB, t;
  u64 swap = 0;
  for (int i = 254; i >= 0; --i) {
    const u64 bit = (k[i / 8] >> (i % 8)) & 1;
    swap ^= bit;
    fe::CSwap(x2, x3, static_cast<u64>(0) - swap);
    fe::CSwap(z2, z3, static_cast<u64>(0) - swap);
    swap = bit;
    fe::Add(A, x2, z2);
    fe::Sqr(AA, A);
    fe::Sub(B, x2, z2);
    fe::Sqr(BB, B);
    fe::Sub(E, AA, BB);
    fe::Add(C, x3, z3);
    fe::Sub(D, x3, z3);
    fe::Mul(DA, D, A);
    fe::Mul(CB, C, B);
    fe::Add(t, DA, CB);
    fe::Sqr(x3, t);
    fe::Sub(t, DA, CB);
    fe::Sqr(t, t);
    fe::Mul(z3, x1, t);
    fe::Mul(x2, AA, BB);
    fe::MulSmall(t, E, 121665);
    fe::Add(t, AA, t);
    fe::Mul(z2, E, t);
  }
  fe::CSwap(x2, x3, static_cast<u64>(0) - swap);
  fe::CSwap(z2, z3, static_cast<u64>(0) - swap);
  fe::Inv(z2, z2);
  fe::Mul(x2, x2, z2);
  fe::ToBytes(out, x2);
}

void Clamp(uint8_t* k) {
  k[0] &= 248;
  k[31] &= 127;
  k[31] |= 64;
}

}  // namespace

TBytes X25519(const TBytes& scalar, const TBytes& u) {
  if (scalar.size() != 32 || u.size() != 32) RaiseScError(seInvalidInputArgs);
  uint8_t k[32];
  std::copy(scalar.begin(), scalar.end(), k);
  Clamp(k);
  fe::TFe x1;
  fe::FromBytes(x1, u.data());  // the top bit is masked off
  TBytes out(32);
  Ladder(out.data(), k, x1);
  SecureZero(k, sizeof k);
  return out;
}

namespace {

class TScECCryptographyX25519 : public TScCustomECCryptography {
  KESTRO_CLASS(TScECCryptographyX25519, TScCustomECCryptography)
 public:
  TScECCryptographyX25519() : order_(TBigInteger::CreateFromHex(kL)) {}

  TScECName Name() const override { return x25519; }
  int32_t GetSize() const override { return 32; }
  const TBigInteger& Order() const override { return order_; }
  std::unique_ptr<TScCustomECPoint> BasePoint() const override {
    TBytes u(32, 0);
    u[0] = 9;
    return std::make_unique<TScX25519Point>(std::move(u));
  }
  std::unique_ptr<TScCustomECPoint> DecodePoint(const TBytes& data, int32_t offset, int32_t count) const override {
    if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > data.size())
      RaiseScError(seInvalidInputArgs);
    if (count != 32) RaiseScError(seWrongECPointFormat);
    return std::make_unique<TScX25519Point>(TBytes(data.begin() + offset, data.begin() + offset + 32));
  }
  TBytes EncodePoint(const TScCustomECPoint& point) const override {
    const auto* u = dynamic_cast<const TScX25519Point*>(&point);
    if (u == nullptr || u->Value.size() != 32) RaiseScError(seInvalidInputArgs);
    return u->Value;
  }
  std::unique_ptr<TScCustomECPoint> MultiplyPoint(const TScCustomECPoint& point,
                                                  const TBigInteger& scalar) const override {
    TBytes k = scalar.GetBytesPadded(32);
    std::reverse(k.begin(), k.end());
    const TBytes& u = EncodePoint(point);
    // The base point's multiples come from the fixed-base tables; the ladder gives the same.
    const bool base = u[0] == 9 && std::all_of(u.begin() + 1, u.end(), [](uint8_t b) { return b == 0; });
    auto result = std::make_unique<TScX25519Point>(base ? X25519Base(k) : X25519(k, u));
    SecureZero(k.data(), k.size());
    return result;
  }
  TBigInteger GeneratePrivateKey() const override {
    TBytes k = ScRandomBytes(32);
    std::reverse(k.begin(), k.end());
    TBigInteger r = TBigInteger::CreateFromBytes(k);
    SecureZero(k.data(), k.size());
    return r;
  }

 private:
  TBigInteger order_;
};

// --- Ed25519 --------------------------------------------------------------------------------

// Extended coordinates: x = X/Z, y = Y/Z, xy = T/Z.
struct TEdPoint {
  fe::TFe X, Y, Z, T;
};
// An affine point for additions: y + x, y - x, 2dxy.
struct TEdNiels {
  fe::TFe yPlusX, yMinusX, xy2d;
};
// A projective point for additions: Y + X, Y - X, Z, 2dT.
struct TEdCached {
  fe::TFe YPlusX, YMinusX, Z, T2d;
};

struct TEdConstants {
  fe::TFe d, d2, sqrtM1;  // d, 2d, 2^((p-1)/4)
};

const TEdConstants& Ed() {
  static const TEdConstants c = [] {
    TEdConstants k;
    fe::TFe den = fe::Small(121666), num = fe::Small(121665);
    fe::Inv(den, den);
    fe::Mul(k.d, num, den);
    fe::Neg(k.d, k.d);
    fe::Add(k.d2, k.d, k.d);
    fe::Mul(k.d2, k.d2, fe::One());  // carried
    // 2^((p-1)/4) = 2^(2^253 - 5) = (2^(2^252 - 3))^2 * 2
    fe::TFe two = fe::Small(2), t;
    fe::PowP58(t, two);
    fe::Sqr(t, t);
    fe::Mul(k.sqrtM1, t, two);
    return k;
  }();
  return c;
}

TEdPoint EdIdentity() { return {fe::Zero(), fe::One(), fe::One(), fe::Zero()}; }

void EdDouble(TEdPoint& r, const TEdPoint& p) {
  fe::TFe A, B, C, E, F, G, H;
  fe::Sqr(A, p.X);
  fe::Sqr(B, p.Y);
  fe::Sqr(C, p.Z);
  fe::Add(C, C, C);
  fe::Add(H, A, B);
  fe::Add(E, p.X, p.Y);
  fe::Sqr(E, E);
  fe::Sub(E, H, E);
  fe::Sub(G, A, B);
  fe::Add(F, C, G);
  fe::Mul(r.X, E, F);
  fe::Mul(r.Y, G, H);
  fe::Mul(r.T, E, H);
  fe::Mul(r.Z, F, G);
}

// The tail shared by the additions: E = B - A, F = D - C, G = D + C, H = B + A.
void EdFinish(TEdPoint& r, const fe::TFe& A, const fe::TFe& B, const fe::TFe& C, const fe::TFe& D) {
  fe::TFe E, F, G, H;
  fe::Sub(E, B, A);
  fe::Sub(F, D, C);
  fe::Add(G, D, C);
  fe::Add(H, B, A);
  fe::Mul(r.X, E, F);
  fe::Mul(r.Y, G, H);
  fe::Mul(r.T, E, H);
  fe::Mul(r.Z, F, G);
}

void EdAddNiels(TEdPoint& r, const TEdPoint& p, const TEdNiels& q) {
  fe::TFe A, B, C, D;
  fe::Sub(A, p.Y, p.X);
  fe::Mul(A, A, q.yMinusX);
  fe::Add(B, p.Y, p.X);
  fe::Mul(B, B, q.yPlusX);
  fe::Mul(C, p.T, q.xy2d);
  fe::Add(D, p.Z, p.Z);
  EdFinish(r, A, B, C, D);
}

void EdSubNiels(TEdPoint& r, const TEdPoint& p, const TEdNiels& q) {
  fe::TFe A, B, C, D;
  fe::Sub(A, p.Y, p.X);
  fe::Mul(A, A, q.yPlusX);
  fe::Add(B, p.Y, p.X);
  fe::Mul(B, B, q.yMinusX);
  fe::Mul(C, p.T, q.xy2d);
  fe::Neg(C, C);
  fe::Add(D, p.Z, p.Z);
  EdFinish(r, A, B, C, D);
}

void EdAddCached(TEdPoint& r, const TEdPoint& p, const TEdCached& q, bool subtract) {
  fe::TFe A, B, C, D;
  fe::Sub(A, p.Y, p.X);
  fe::Mul(A, A, subtract ? q.YPlusX : q.YMinusX);
  fe::Add(B, p.Y, p.X);
  fe::Mul(B, B, subtract ? q.YMinusX : q.YPlusX);
  fe::Mul(C, p.T, q.T2d);
  if (subtract) fe::Neg(C, C);
  fe::Mul(D, p.Z, q.Z);
  fe::Add(D, D, D);
  EdFinish(r, A, B, C, D);
}

TEdCached ToCached(const TEdPoint& p) {
  TEdCached c;
  fe::Add(c.YPlusX, p.Y, p.X);
  fe::Sub(c.YMinusX, p.Y, p.X);
  c.Z = p.Z;
  fe::Mul(c.T2d, p.T, Ed().d2);
  return c;
}

TEdNiels ToNiels(const TEdPoint& p) {
  fe::TFe zi, x, y;
  fe::Inv(zi, p.Z);
  fe::Mul(x, p.X, zi);
  fe::Mul(y, p.Y, zi);
  TEdNiels n;
  fe::Add(n.yPlusX, y, x);
  fe::Mul(n.yPlusX, n.yPlusX, fe::One());  // carried, so that the table's limbs are bounded
  fe::Sub(n.yMinusX, y, x);
  fe::Mul(n.xy2d, x, y);
  fe::Mul(n.xy2d, n.xy2d, Ed().d2);
  return n;
}

void EncodeEd(uint8_t* out, const TEdPoint& p) {
  fe::TFe zi, x, y;
  fe::Inv(zi, p.Z);
  fe::Mul(x, p.X, zi);
  fe::Mul(y, p.Y, zi);
  uint8_t xb[32];
  fe::ToBytes(out, y);
  fe::ToBytes(xb, x);
  out[31] |= static_cast<uint8_t>(xb[0] << 7);
}

bool IsZero(const fe::TFe& a) {
  uint8_t b[32];
  fe::ToBytes(b, a);
  uint8_t any = 0;
  for (uint8_t x : b) any |= x;
  return any == 0;
}

bool Equal(const fe::TFe& a, const fe::TFe& b) {
  fe::TFe d;
  fe::Sub(d, a, b);
  return IsZero(d);
}

// A point from its encoding (public values: the time may depend on them); a y of p or
// above, or an x that does not exist, refuses.
bool DecodeEd(const uint8_t* bytes, TEdPoint& out) {
  uint8_t yb[32];
  std::copy(bytes, bytes + 32, yb);
  const bool xOdd = (yb[31] & 0x80) != 0;
  yb[31] &= 0x7F;
  fe::TFe y;
  fe::FromBytes(y, yb);
  uint8_t canonical[32];
  fe::ToBytes(canonical, y);
  if (!std::equal(canonical, canonical + 32, yb)) return false;
  fe::TFe yy, u, v, v3, x, t, vxx;
  fe::Sqr(yy, y);
  fe::Sub(u, yy, fe::One());
  fe::Mul(v, yy, Ed().d);
  fe::Add(v, v, fe::One());
  // x = u v^3 (u v^7)^((p-5)/8)
  fe::Sqr(v3, v);
  fe::Mul(v3, v3, v);
  fe::Sqr(t, v3);
  fe::Mul(t, t, v);
  fe::Mul(t, t, u);
  fe::PowP58(t, t);
  fe::Mul(x, u, v3);
  fe::Mul(x, x, t);
  fe::Sqr(vxx, x);
  fe::Mul(vxx, vxx, v);
  if (Equal(vxx, u)) {
  } else {
    fe::TFe negU;
    fe::Neg(negU, u);
    if (!Equal(vxx, negU)) return false;
    fe::Mul(x, x, Ed().sqrtM1);
  }
  uint8_t xb[32];
  fe::ToBytes(xb, x);
  if (IsZero(x) && xOdd) return false;
  if (((xb[0] & 1) != 0) != xOdd) fe::Neg(x, x);
  out.X = x;
  out.Y = y;
  out.Z = fe::One();
  fe::Mul(out.T, x, y);
  return true;
}

const TEdPoint& EdBase() {
  static const TEdPoint base = [] {
    uint8_t enc[32];
    enc[0] = 0x58;
    std::fill(enc + 1, enc + 32, 0x66);
    TEdPoint b;
    DecodeEd(enc, b);
    return b;
  }();
  return base;
}

// Row i: 1..8 times 256^i B. Row 32 (the last): the odd multiples 1, 3, ..., 63 of B for
// the verification.
struct TEdBaseTables {
  TEdNiels rows[32][8];
  TEdNiels odd[32];
};

const TEdBaseTables& BaseTables() {
  static const TEdBaseTables* tables = [] {
    auto* t = new TEdBaseTables;
    TEdPoint rowBase = EdBase();
    for (auto& row : t->rows) {
      TEdPoint p = rowBase;
      TEdCached c = ToCached(rowBase);
      for (int j = 0; j < 8; ++j) {
        row[j] = ToNiels(p);
        if (j < 7) EdAddCached(p, p, c, false);
      }
      for (int k = 0; k < 8; ++k) EdDouble(rowBase, rowBase);
    }
    TEdPoint p = EdBase(), twice;
    EdDouble(twice, p);
    TEdCached c = ToCached(twice);
    for (auto& entry : t->odd) {
      entry = ToNiels(p);
      EdAddCached(p, p, c, false);
    }
    return t;
  }();
  return *tables;
}

// The row's entry for the digit b in [-8, 8], read whole row through masks.
void SelectNiels(TEdNiels& r, const TEdNiels* row, int8_t b) {
  const u64 negative = static_cast<u64>(static_cast<int64_t>(b)) >> 63;
  const u64 negMask = static_cast<u64>(0) - negative;
  const u64 babs = (static_cast<u64>(static_cast<int64_t>(b)) ^ negMask) + negative;
  r = {fe::One(), fe::One(), fe::Zero()};
  for (u64 j = 1; j <= 8; ++j) {
    const u64 m = EqMask(babs, j);
    fe::CMov(r.yPlusX, row[j - 1].yPlusX, m);
    fe::CMov(r.yMinusX, row[j - 1].yMinusX, m);
    fe::CMov(r.xy2d, row[j - 1].xy2d, m);
  }
  // -(x, y) = (-x, y): y + x and y - x change places, 2dxy its sign.
  fe::CSwap(r.yPlusX, r.yMinusX, negMask);
  fe::TFe neg;
  fe::Neg(neg, r.xy2d);
  fe::CMov(r.xy2d, neg, negMask);
}

// a * B for 32 little-endian bytes a with the top bit clear, in constant time.
TEdPoint EdMultiplyBase(const uint8_t* a) {
  int8_t e[64];
  for (int i = 0; i < 32; ++i) {
    e[2 * i] = static_cast<int8_t>(a[i] & 15);
    e[2 * i + 1] = static_cast<int8_t>(a[i] >> 4);
  }
  // Digits in [-8, 8): each digit of 8 or more lends 16 to the next one.
  int8_t carry = 0;
  for (int i = 0; i < 63; ++i) {
    e[i] = static_cast<int8_t>(e[i] + carry);
    carry = static_cast<int8_t>((e[i] + 8) >> 4);
    e[i] = static_cast<int8_t>(e[i] - carry * 16);
  }
  e[63] = static_cast<int8_t>(e[63] + carry);

  const TEdBaseTables& t = BaseTables();
  TEdPoint h = EdIdentity();
  TEdNiels n;
  for (int i = 1; i < 64; i += 2) {
    SelectNiels(n, t.rows[i / 2], e[i]);
    EdAddNiels(h, h, n);
  }
  for (int k = 0; k < 4; ++k) EdDouble(h, h);
  for (int i = 0; i < 64; i += 2) {
    SelectNiels(n, t.rows[i / 2], e[i]);
    EdAddNiels(h, h, n);
  }
  SecureZero(e, sizeof e);
  SecureZero(&n, sizeof n);
  return h;
}

// The width-w non-adjacent form of a 256-bit little-endian scalar (public: the time
// depends on it). Digits are odd, below 2^(w-1) in size, at most one in any w places.
void NonAdjacentForm(int8_t* naf, const uint8_t* scalar, int w) {
  u64 k[5] = {};
  for (int i = 0; i < 32; ++i) k[i / 8] |= static_cast<u64>(scalar[i]) << (8 * (i % 8));
  std::fill(naf, naf + 257, 0);
  const int64_t window = int64_t{1} << w;
  for (int i = 0; i < 257; ++i) {
    if ((k[0] & 1) != 0) {
      int64_t d = static_cast<int64_t>(k[0] & static_cast<u64>(window - 1));
      if (d >= window / 2) d -= window;
      naf[i] = static_cast<int8_t>(d);
      // k -= d
      if (d > 0) {
        u64 borrow = static_cast<u64>(d);
        for (u64& limb : k) {
          u64 before = limb;
          limb -= borrow;
          borrow = before < borrow ? 1 : 0;
        }
      } else {
        u64 add = static_cast<u64>(-d);
        for (u64& limb : k) {
          limb += add;
          add = limb < add ? 1 : 0;
        }
      }
    }
    for (int j = 0; j < 4; ++j) k[j] = (k[j] >> 1) | (k[j + 1] << 63);
    k[4] >>= 1;
  }
}

// s B - k A, for public s and k.
TEdPoint EdDoubleScalarVarTime(const uint8_t* s, const uint8_t* k, const TEdPoint& A) {
  int8_t sNaf[257], kNaf[257];
  NonAdjacentForm(sNaf, s, 7);
  NonAdjacentForm(kNaf, k, 5);
  // 1, 3, ..., 15 times A: subtracted for the positive digits of k, added for the negative.
  TEdCached odd[8];
  TEdPoint p = A, twice;
  EdDouble(twice, A);
  TEdCached c2 = ToCached(twice);
  for (auto& entry : odd) {
    entry = ToCached(p);
    EdAddCached(p, p, c2, false);
  }
  const TEdBaseTables& t = BaseTables();
  int i = 256;
  while (i >= 0 && sNaf[i] == 0 && kNaf[i] == 0) --i;
  TEdPoint r = EdIdentity();
  for (; i >= 0; --i) {
    EdDouble(r, r);
    if (sNaf[i] > 0) EdAddNiels(r, r, t.odd[sNaf[i] / 2]);
    else if (sNaf[i] < 0) EdSubNiels(r, r, t.odd[-sNaf[i] / 2]);
    if (kNaf[i] > 0) EdAddCached(r, r, odd[kNaf[i] / 2], true);
    else if (kNaf[i] < 0) EdAddCached(r, r, odd[-kNaf[i] / 2], false);
  }
  return r;
}

TBytes Sha512(std::initializer_list<const TBytes*> parts) {
  THash_SHA2_512 hash;
  // In pieces that fit the digest's 32-bit counts, whatever the message length.
  constexpr size_t kPiece = 1 << 30;
  for (const TBytes* part : parts)
    for (size_t pos = 0; pos < part->size(); pos += kPiece)
      hash.HashCore(part->data() + pos, 0, static_cast<int32_t>(std::min(kPiece, part->size() - pos)));
  return hash.HashFinal();
}

// Scalars modulo the group order L, on four limbs with Montgomery multiplication
// (R = 2^256); every step in constant time.
struct TScalarField {
  u64 l[4], r2[4], r3[4], m0inv;
};

const TScalarField& Scalars() {
  static const TScalarField f = [] {
    TScalarField s{};
    TBigInteger L = TBigInteger::CreateFromHex(kL);
    auto limbs = L.LimbsPadded(4);
    auto r2 = TBigInteger::CreateFromInt64(1).ShiftLeft(512).Mod(L).LimbsPadded(4);
    auto r3 = TBigInteger::CreateFromInt64(1).ShiftLeft(768).Mod(L).LimbsPadded(4);
    for (int i = 0; i < 4; ++i) {
      s.l[i] = limbs[i];
      s.r2[i] = r2[i];
      s.r3[i] = r3[i];
    }
    s.m0inv = scmath::MontgomeryFactor(s.l[0]);
    return s;
  }();
  return f;
}

// r = a b / R mod L, for a below R and b below L (r below L).
void ScMul(u64* r, const u64* a, const u64* b) {
  const TScalarField& f = Scalars();
  u64 t[6];
  scmath::MontMul(r, a, b, f.l, f.m0inv, 4, t);
}

// r = a + b mod L, for a and b below L.
void ScAdd(u64* r, const u64* a, const u64* b) {
  const TScalarField& f = Scalars();
  u64 s[4], d[4];
  scmath::AddN(s, a, b, 4);  // below 2L < 2^254: no carry
  const u64 borrow = scmath::SubN(d, s, f.l, 4);
  scmath::SelectN(r, static_cast<u64>(0) - borrow, s, d, 4);
}

void LoadLE(u64* limbs, const uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) {
    u64 x = 0;
    for (int j = 7; j >= 0; --j) x = (x << 8) | bytes[8 * i + j];
    limbs[i] = x;
  }
}

void StoreLE(uint8_t* bytes, const u64* limbs) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j) bytes[8 * i + j] = static_cast<uint8_t>(limbs[i] >> (8 * j));
}

// 64 little-endian bytes modulo L: (lo R + hi R^2) / R.
void ScReduceWide(u64* r, const uint8_t* wide) {
  const TScalarField& f = Scalars();
  u64 lo[4], hi[4], a[4], b[4];
  LoadLE(lo, wide);
  LoadLE(hi, wide + 32);
  ScMul(a, lo, f.r2);
  ScMul(b, hi, f.r3);
  ScAdd(a, a, b);
  const u64 one[4] = {1, 0, 0, 0};
  ScMul(r, a, one);
  SecureZero(lo, sizeof lo);
  SecureZero(hi, sizeof hi);
  SecureZero(a, sizeof a);
}

TBytes X25519BaseOf(const TBytes& scalar) {
  uint8_t k[32];
  std::copy(scalar.begin(), scalar.end(), k);
  Clamp(k);
  // u = (1 + y) / (1 - y) = (Z + Y) / (Z - Y) of the Edwards point k B.
  TEdPoint p = EdMultiplyBase(k);
  fe::TFe num, den;
  fe::Add(num, p.Z, p.Y);
  fe::Sub(den, p.Z, p.Y);
  fe::Inv(den, den);
  fe::Mul(num, num, den);
  TBytes out(32);
  fe::ToBytes(out.data(), num);
  SecureZero(k, sizeof k);
  SecureZero(&p, sizeof p);
  return out;
}

}  // namespace

TBytes X25519Base(const TBytes& scalar) {
  if (scalar.size() != 32) RaiseScError(seInvalidInputArgs);
  return X25519BaseOf(scalar);
}

std::unique_ptr<TScCustomECCryptography> MakeX25519Cryptography() {
  return std::make_unique<TScECCryptographyX25519>();
}

TBytes TScEd25519::PublicKeyFromSeed(const TBytes& seed) {
  if (seed.size() != 32) RaiseScError(seInvalidInputArgs);
  TBytes h = Sha512({&seed});
  Clamp(h.data());
  TBytes a(32);
  EncodeEd(a.data(), EdMultiplyBase(h.data()));
  SecureZero(h.data(), h.size());
  return a;
}

TBytes TScEd25519::Sign(const TBytes& seed, const TBytes& publicKey, const TBytes& message) {
  if (seed.size() != 32 || publicKey.size() != 32) RaiseScError(seInvalidInputArgs);
  TBytes h = Sha512({&seed});
  Clamp(h.data());
  TBytes prefix(h.begin() + 32, h.end());
  TBytes rWide = Sha512({&prefix, &message});
  u64 r[4], k[4], s[4], S[4];
  ScReduceWide(r, rWide.data());
  uint8_t rBytes[32];
  StoreLE(rBytes, r);
  TBytes signature(64);
  EncodeEd(signature.data(), EdMultiplyBase(rBytes));
  TBytes R(signature.begin(), signature.begin() + 32);
  TBytes kWide = Sha512({&R, &publicKey, &message});
  ScReduceWide(k, kWide.data());
  // S = r + k s: s R / R... s in Montgomery form first, then k (s R) / R = k s.
  LoadLE(s, h.data());
  ScMul(s, s, Scalars().r2);
  ScMul(S, k, s);
  ScAdd(S, S, r);
  StoreLE(signature.data() + 32, S);
  for (TBytes* secret : {&h, &prefix, &rWide}) SecureZero(secret->data(), secret->size());
  SecureZero(rBytes, sizeof rBytes);
  SecureZero(r, sizeof r);
  SecureZero(s, sizeof s);
  return signature;
}

bool TScEd25519::Verify(const TBytes& publicKey, const TBytes& message, const TBytes& signature) {
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  TEdPoint A, R;
  if (!DecodeEd(publicKey.data(), A) || !DecodeEd(signature.data(), R)) return false;
  uint8_t sBe[32];
  for (int i = 0; i < 32; ++i) sBe[i] = signature[63 - static_cast<size_t>(i)];
  if (TBigInteger::CreateFromBytes(sBe, 32).GreaterOrEqual(TBigInteger::CreateFromHex(kL))) return false;
  TBytes Rbytes(signature.begin(), signature.begin() + 32);
  TBytes kWide = Sha512({&Rbytes, &publicKey, &message});
  u64 k[4];
  ScReduceWide(k, kWide.data());
  uint8_t kBytes[32];
  StoreLE(kBytes, k);
  // s B = R + k A, as s B - k A = R: R decoded, so its encoding is the canonical one.
  uint8_t check[32];
  EncodeEd(check, EdDoubleScalarVarTime(signature.data() + 32, kBytes, A));
  return std::equal(check, check + 32, Rbytes.begin());
}

bool TScEd25519::IsValidPublicKey(const TBytes& publicKey) {
  TEdPoint p;
  return publicKey.size() == 32 && DecodeEd(publicKey.data(), p);
}

}  // namespace kestro
