// Curve25519: X25519 (RFC 7748) and Ed25519 (RFC 8032).
#include <algorithm>

#include "crypto/CRHash.h"
#include "crypto/CRSymmetricAlgorithm.h"
#include "secure/foundation/ScECFields.h"
#include "secure/foundation/ScECMath.h"
#include "secure/foundation/ScRandom.h"

namespace kestro {

using scmath::TFe;
using scmath::TFpField;
using scmath::u64;

namespace {

const char kP[] = "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed";
const char kL[] = "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed";

const TFpField& Field() {
  static const TFpField field(TBigInteger::CreateFromHex(kP));
  return field;
}

const TFpField& ScalarField() {
  static const TFpField field(TBigInteger::CreateFromHex(kL));
  return field;
}

// Little-endian bytes to a field element (reduced modulo p).
TFe FromLE(const TFpField& f, const uint8_t* data, size_t count) {
  uint8_t be[64];
  for (size_t i = 0; i < count; ++i) be[i] = data[count - 1 - i];
  TFe r = f.FromBytesReduce(be, count);
  SecureZero(be, sizeof be);
  return r;
}

TBytes ToLE(const TFpField& f, const TFe& a) {
  TBytes be = f.ToBig(a).GetBytesPadded(32);
  std::reverse(be.begin(), be.end());
  return be;
}

void Swap(u64 mask, TFe& a, TFe& b) { scmath::SwapN(mask, a.data(), b.data(), scmath::MaxLimbs); }

}  // namespace

// --- X25519 ---------------------------------------------------------------------------------

TBytes X25519(const TBytes& scalar, const TBytes& u) {
  if (scalar.size() != 32 || u.size() != 32) RaiseScError(seInvalidInputArgs);
  const TFpField& f = Field();
  uint8_t k[32];
  std::copy(scalar.begin(), scalar.end(), k);
  k[0] &= 248;
  k[31] &= 127;
  k[31] |= 64;
  uint8_t uu[32];
  std::copy(u.begin(), u.end(), uu);
  uu[31] &= 127;
  const TFe x1 = FromLE(f, uu, 32);
  const TFe a24 = f.FromBig(TBigInteger::CreateFromInt64(121665));
  TFe x2 = f.One(), z2 = f.Zero(), x3 = x1, z3 = f.One();
  TFe A, AA, B, BB, E, C, D, DA, CB, t;
  u64 swap = 0;
  for (int i = 254; i >= 0; --i) {
    u64 bit = (k[i / 8] >> (i % 8)) & 1;
    swap ^= bit;
    Swap(static_cast<u64>(0) - swap, x2, x3);
    Swap(static_cast<u64>(0) - swap, z2, z3);
    swap = bit;
    f.Add(A, x2, z2);
    f.Sqr(AA, A);
    f.Sub(B, x2, z2);
    f.Sqr(BB, B);
    f.Sub(E, AA, BB);
    f.Add(C, x3, z3);
    f.Sub(D, x3, z3);
    f.Mul(DA, D, A);
    f.Mul(CB, C, B);
    f.Add(t, DA, CB);
    f.Sqr(x3, t);
    f.Sub(t, DA, CB);
    f.Sqr(t, t);
    f.Mul(z3, x1, t);
    f.Mul(x2, AA, BB);
    f.Mul(t, a24, E);
    f.Add(t, AA, t);
    f.Mul(z2, E, t);
  }
  Swap(static_cast<u64>(0) - swap, x2, x3);
  Swap(static_cast<u64>(0) - swap, z2, z3);
  f.Inv(z2, z2);
  f.Mul(x2, x2, z2);
  SecureZero(k, sizeof k);
  return ToLE(f, x2);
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
    auto result = std::make_unique<TScX25519Point>(X25519(k, EncodePoint(point)));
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

struct TEdPoint {
  TFe X, Y, Z, T;
};

struct TEdConstants {
  TFe d2;        // 2d
  TFe d;
  TFe sqrtM1;    // 2^((p-1)/4)
  TEdPoint base;
};

bool DecodeEd(const uint8_t* bytes, TEdPoint& out);

const TEdConstants& Ed() {
  static const TEdConstants c = [] {
    const TFpField& f = Field();
    TEdConstants k;
    TFe num = f.FromBig(TBigInteger::CreateFromInt64(121665)), den = f.FromBig(TBigInteger::CreateFromInt64(121666));
    f.Inv(den, den);
    f.Mul(k.d, num, den);
    f.Sub(k.d, f.Zero(), k.d);
    f.Add(k.d2, k.d, k.d);
    TBigInteger p = TBigInteger::CreateFromHex(kP);
    f.Pow(k.sqrtM1, f.FromBig(TBigInteger::CreateFromInt64(2)), p.AddInt64(-1).ShiftRight(2));
    return k;
  }();
  return c;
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

void EdAdd(TEdPoint& r, const TEdPoint& p, const TEdPoint& q) {
  const TFpField& f = Field();
  TFe A, B, C, D, E, F, G, H, t;
  f.Sub(A, p.Y, p.X);
  f.Sub(t, q.Y, q.X);
  f.Mul(A, A, t);
  f.Add(B, p.Y, p.X);
  f.Add(t, q.Y, q.X);
  f.Mul(B, B, t);
  f.Mul(C, p.T, Ed().d2);
  f.Mul(C, C, q.T);
  f.Mul(D, p.Z, q.Z);
  f.Add(D, D, D);
  f.Sub(E, B, A);
  f.Sub(F, D, C);
  f.Add(G, D, C);
  f.Add(H, B, A);
  f.Mul(r.X, E, F);
  f.Mul(r.Y, G, H);
  f.Mul(r.T, E, H);
  f.Mul(r.Z, F, G);
}

TEdPoint EdIdentity() {
  const TFpField& f = Field();
  return {f.Zero(), f.One(), f.One(), f.Zero()};
}

// scalar (32 little-endian bytes) * p, 256 ladder steps.
TEdPoint EdMultiply(const TEdPoint& p, const uint8_t* scalar) {
  TEdPoint r0 = EdIdentity(), r1 = p;
  for (int i = 255; i >= 0; --i) {
    u64 mask = static_cast<u64>(0) - static_cast<u64>((scalar[i / 8] >> (i % 8)) & 1);
    auto swap = [&] {
      Swap(mask, r0.X, r1.X);
      Swap(mask, r0.Y, r1.Y);
      Swap(mask, r0.Z, r1.Z);
      Swap(mask, r0.T, r1.T);
    };
    swap();
    EdAdd(r1, r0, r1);
    EdAdd(r0, r0, r0);
    swap();
  }
  return r0;
}

TBytes EncodeEd(const TEdPoint& p) {
  const TFpField& f = Field();
  TFe zi, x, y;
  f.Inv(zi, p.Z);
  f.Mul(x, p.X, zi);
  f.Mul(y, p.Y, zi);
  TBytes out = ToLE(f, y);
  if (f.ToBig(x).IsOdd()) out[31] |= 0x80;
  return out;
}

bool DecodeEd(const uint8_t* bytes, TEdPoint& out) {
  const TFpField& f = Field();
  uint8_t be[32];
  for (int i = 0; i < 32; ++i) be[i] = bytes[31 - i];
  const bool xOdd = (be[0] & 0x80) != 0;
  be[0] &= 0x7F;
  TBigInteger yb = TBigInteger::CreateFromBytes(be, 32);
  if (yb.GreaterOrEqual(f.Modulus())) return false;
  TFe y = f.FromBig(yb), yy, u, v, v3, x, t, vxx;
  f.Sqr(yy, y);
  f.Sub(u, yy, f.One());
  f.Mul(v, yy, Ed().d);
  f.Add(v, v, f.One());
  // x = u v^3 (u v^7)^((p-5)/8)
  f.Sqr(v3, v);
  f.Mul(v3, v3, v);
  f.Sqr(t, v3);
  f.Mul(t, t, v);
  f.Mul(t, t, u);
  f.Pow(t, t, f.Modulus().AddInt64(-5).ShiftRight(3));
  f.Mul(x, u, v3);
  f.Mul(x, x, t);
  f.Sqr(vxx, x);
  f.Mul(vxx, vxx, v);
  TFe negU;
  f.Sub(negU, f.Zero(), u);
  if (f.EqualMask(vxx, u)) {
  } else if (f.EqualMask(vxx, negU)) {
    f.Mul(x, x, Ed().sqrtM1);
  } else {
    return false;
  }
  TBigInteger xb = f.ToBig(x);
  if (xb.IsZero() && xOdd) return false;
  if (xb.IsOdd() != xOdd) f.Sub(x, f.Zero(), x);
  out.X = x;
  out.Y = y;
  out.Z = f.One();
  f.Mul(out.T, x, y);
  return true;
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

// 64 little-endian bytes modulo L, as a scalar-field element.
TFe ReduceScalar(const TBytes& wide) { return FromLE(ScalarField(), wide.data(), wide.size()); }

}  // namespace

std::unique_ptr<TScCustomECCryptography> MakeX25519Cryptography() {
  return std::make_unique<TScECCryptographyX25519>();
}

TBytes TScEd25519::PublicKeyFromSeed(const TBytes& seed) {
  if (seed.size() != 32) RaiseScError(seInvalidInputArgs);
  TBytes h = Sha512({&seed});
  h[0] &= 248;
  h[31] &= 127;
  h[31] |= 64;
  TBytes a = EncodeEd(EdMultiply(EdBase(), h.data()));
  SecureZero(h.data(), h.size());
  return a;
}

TBytes TScEd25519::Sign(const TBytes& seed, const TBytes& publicKey, const TBytes& message) {
  if (seed.size() != 32 || publicKey.size() != 32) RaiseScError(seInvalidInputArgs);
  const TFpField& l = ScalarField();
  TBytes h = Sha512({&seed});
  h[0] &= 248;
  h[31] &= 127;
  h[31] |= 64;
  TBytes prefix(h.begin() + 32, h.end());
  TBytes rWide = Sha512({&prefix, &message});
  TFe r = ReduceScalar(rWide);
  TBytes rBytes = ToLE(l, r);
  TBytes R = EncodeEd(EdMultiply(EdBase(), rBytes.data()));
  TBytes kWide = Sha512({&R, &publicKey, &message});
  TFe k = ReduceScalar(kWide), s = FromLE(l, h.data(), 32), S;
  l.Mul(S, k, s);
  l.Add(S, S, r);
  TBytes signature = R;
  TBytes sBytes = ToLE(l, S);
  signature.insert(signature.end(), sBytes.begin(), sBytes.end());
  for (TBytes* secret : {&h, &prefix, &rWide, &rBytes}) SecureZero(secret->data(), secret->size());
  return signature;
}

bool TScEd25519::Verify(const TBytes& publicKey, const TBytes& message, const TBytes& signature) {
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  TEdPoint A, R;
  if (!DecodeEd(publicKey.data(), A) || !DecodeEd(signature.data(), R)) return false;
  uint8_t sBe[32];
  for (int i = 0; i < 32; ++i) sBe[i] = signature[63 - static_cast<size_t>(i)];
  if (TBigInteger::CreateFromBytes(sBe, 32).GreaterOrEqual(ScalarField().Modulus())) return false;
  TBytes Rbytes(signature.begin(), signature.begin() + 32);
  TBytes kWide = Sha512({&Rbytes, &publicKey, &message});
  TBytes k = ToLE(ScalarField(), ReduceScalar(kWide));
  TEdPoint sB = EdMultiply(EdBase(), signature.data() + 32);
  TEdPoint kA = EdMultiply(A, k.data()), sum;
  EdAdd(sum, R, kA);
  return EncodeEd(sB) == EncodeEd(sum);
}

bool TScEd25519::IsValidPublicKey(const TBytes& publicKey) {
  TEdPoint p;
  return publicKey.size() == 32 && DecodeEd(publicKey.data(), p);
}

}  // namespace kestro
