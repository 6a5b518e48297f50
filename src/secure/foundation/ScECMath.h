// Elliptic curves: the named-curve table, curve objects with their point arithmetic,
// X25519 (RFC 7748) and Ed25519 (RFC 8032).
//
// A curve object (TScCustomECCryptography) decodes, encodes and multiplies the points of
// its curve. Prime curves (short Weierstrass, y^2 = x^3 + ax + b) multiply with complete
// addition formulas in a ladder, P-256 by its own arithmetic (ScP256.h: signed windows,
// and precomputed multiples for the base point); binary curves (y^2 + xy = x^3 + ax^2 + b
// over GF(2^m)) with the Lopez-Dahab ladder; X25519 with the RFC 7748 ladder, its base
// point from precomputed multiples. The work of a multiplication depends on the curve
// only, not on the scalar or the point.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Classes.h"
#include "platform/Types.h"
#include "secure/foundation/ScBigInteger.h"
#include "secure/foundation/ScUtils.h"

namespace kestro {

// A point of a curve.
class TScCustomECPoint : public TObject {
  KESTRO_CLASS(TScCustomECPoint, TObject)
 public:
  virtual std::unique_ptr<TScCustomECPoint> Clone() const = 0;
};

// A point of a prime or binary curve in affine form: Z is 1, or 0 for the point at
// infinity (X and Y 0 then).
class TScECPointBI : public TScCustomECPoint {
  KESTRO_CLASS(TScECPointBI, TScCustomECPoint)
 public:
  TScECPointBI() = default;
  TScECPointBI(TBigInteger x, TBigInteger y, bool infinity = false)
      : X(std::move(x)), Y(std::move(y)), Z(TBigInteger::CreateFromInt64(infinity ? 0 : 1)) {}
  std::unique_ptr<TScCustomECPoint> Clone() const override { return std::make_unique<TScECPointBI>(*this); }
  bool IsInfinity() const { return Z.IsZero(); }

  TBigInteger X, Y, Z;
};

// A u-coordinate of Curve25519: 32 little-endian bytes.
class TScX25519Point : public TScCustomECPoint {
  KESTRO_CLASS(TScX25519Point, TScCustomECPoint)
 public:
  TScX25519Point() : Value(32, 0) {}
  explicit TScX25519Point(TBytes value) : Value(std::move(value)) {}
  std::unique_ptr<TScCustomECPoint> Clone() const override { return std::make_unique<TScX25519Point>(*this); }

  TBytes Value;
};

// The curve of a key or a key share.
class TScCustomECCryptography : public TObject {
  KESTRO_CLASS(TScCustomECCryptography, TObject)
 public:
  // The curve's name; for Ed25519 (not a named group) x25519 with IsEd25519 set.
  virtual TScECName Name() const = 0;
  // The field length in bytes (32 for x25519).
  virtual int32_t GetSize() const = 0;
  // The order of the base point.
  virtual const TBigInteger& Order() const = 0;
  virtual std::unique_ptr<TScCustomECPoint> BasePoint() const = 0;

  // A point from its encoding: 04 X Y (each GetSize() bytes) for prime and binary
  // curves, 32 bytes for x25519. Another form raises seWrongECPointFormat, a point that
  // is not on the curve seInvalidInputArgs.
  virtual std::unique_ptr<TScCustomECPoint> DecodePoint(const TBytes& data, int32_t offset, int32_t count) const = 0;
  std::unique_ptr<TScCustomECPoint> DecodePoint(const TBytes& data) const {
    return DecodePoint(data, 0, static_cast<int32_t>(data.size()));
  }
  // The encoding of a point (the point at infinity raises seInvalidInputArgs).
  virtual TBytes EncodePoint(const TScCustomECPoint& point) const = 0;
  // scalar * point. For x25519 the scalar's bytes are the little-endian private key
  // (GetBytesPadded(32) reversed), clamped as RFC 7748 says.
  virtual std::unique_ptr<TScCustomECPoint> MultiplyPoint(const TScCustomECPoint& point,
                                                          const TBigInteger& scalar) const = 0;
  // k * point for a secret k of OrderLimbs() little-endian limbs below the order (prime
  // and binary curves): x and y (room for 9 limbs each) receive the affine coordinates as
  // FieldLimbs() limbs, and the answer is false for the point at infinity (x and y zero).
  // No branch or memory address depends on k or on the coordinates made from it; only
  // whether the product is the point at infinity comes out.
  virtual bool MultiplySecret(uint64_t* x, uint64_t* y, const TScCustomECPoint& point, const uint64_t* k) const;
  size_t OrderLimbs() const { return Order().Limbs().size(); }
  virtual size_t FieldLimbs() const { return (static_cast<size_t>(GetSize()) + 7) / 8; }
  // a + b (prime and binary curves; public values only: the time depends on them).
  virtual std::unique_ptr<TScCustomECPoint> AddPoints(const TScCustomECPoint& a, const TScCustomECPoint& b) const;

  // A new private scalar: uniformly in [1, order - 1] (x25519: 32 random bytes).
  virtual TBigInteger GeneratePrivateKey() const;
  // The shared secret of a key agreement: the X coordinate of scalar * point, of
  // GetSize() bytes (x25519: the 32 bytes, all zero included).
  virtual TBytes ComputeSharedSecret(const TScCustomECPoint& peer, const TBigInteger& scalar) const;

  // The object for a named curve (one per name, shared, never freed before unload).
  static const TScCustomECCryptography* ForName(TScECName name);
};

// The named-curve table.
struct TScECCurveInfo {
  TScECName Name;
  const char* Oid;      // dotted object identifier
  const char* SSHName;  // the SSH name, or the identifier again
  bool Binary;
  bool HasArithmetic;
};
const TScECCurveInfo& GetECCurveInfo(TScECName name);

// Ed25519 (RFC 8032, pure form).
class TScEd25519 {
 public:
  TScEd25519() = delete;
  // The 32-byte public key of a 32-byte seed.
  static TBytes PublicKeyFromSeed(const TBytes& seed);
  // The 64-byte signature of the message.
  static TBytes Sign(const TBytes& seed, const TBytes& publicKey, const TBytes& message);
  // False for a malformed key or signature as for a wrong one.
  static bool Verify(const TBytes& publicKey, const TBytes& message, const TBytes& signature);
  // Whether 32 bytes decode to a point of the curve.
  static bool IsValidPublicKey(const TBytes& publicKey);
};

// X25519 (RFC 7748): the scalar and the u-coordinate as 32 bytes each.
TBytes X25519(const TBytes& scalar, const TBytes& u);
// X25519 of the base point (u = 9), from precomputed multiples: X25519(scalar, 9).
TBytes X25519Base(const TBytes& scalar);

}  // namespace kestro
