// Curves against openssl, X25519 against RFC 7748, Ed25519 against RFC 8032 and openssl.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../../common/ExpectError.h"
#include "crypto/CRCpu.h"
#include "secure/foundation/ScECFields.h"
#include "secure/foundation/ScECMath.h"
#include "secure/foundation/ScP256.h"
#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScTestUtils.h"

namespace kestro {
namespace {

using sctest::FromHex;
using sctest::Hex;
using sctest::RunOk;

// Our names and openssl's.
struct TCurveName {
  TScECName name;
  const char* openssl;
};

constexpr TCurveName kCurves[] = {
    {secp160r1, "secp160r1"}, {secp160r2, "secp160r2"}, {secp160k1, "secp160k1"}, {secp192r1, "prime192v1"},
    {secp192k1, "secp192k1"}, {secp224r1, "secp224r1"}, {secp224k1, "secp224k1"}, {secp256r1, "prime256v1"},
    {secp256k1, "secp256k1"}, {secp384r1, "secp384r1"}, {secp521r1, "secp521r1"}, {sect163r1, "sect163r1"},
    {sect163r2, "sect163r2"}, {sect163k1, "sect163k1"}, {sect193r1, "sect193r1"}, {sect193r2, "sect193r2"},
    {sect233r1, "sect233r1"}, {sect233k1, "sect233k1"}, {sect239k1, "sect239k1"}, {sect283r1, "sect283r1"},
    {sect283k1, "sect283k1"}, {sect409r1, "sect409r1"}, {sect409k1, "sect409k1"}, {sect571r1, "sect571r1"},
    {sect571k1, "sect571k1"},
};

// The dotted text of a DER object identifier (06 len bytes).
std::string OidText(const TBytes& der) {
  if (der.size() < 3 || der[0] != 6) return "";
  std::string text = std::to_string(der[2] / 40) + "." + std::to_string(der[2] % 40);
  uint64_t value = 0;
  for (size_t i = 3; i < 2 + static_cast<size_t>(der[1]) && i < der.size(); ++i) {
    value = (value << 7) | (der[i] & 0x7F);
    if ((der[i] & 0x80) == 0) {
      text += "." + std::to_string(value);
      value = 0;
    }
  }
  return text;
}

TEST(ScECCurveTable, IdentifiersAndSSHNames) {
  EXPECT_EQ(GetECCurveInfo(x25519).Oid, std::string("1.3.101.110"));
  EXPECT_EQ(GetECCurveInfo(secp256r1).SSHName, std::string("nistp256"));
  EXPECT_EQ(GetECCurveInfo(secp384r1).SSHName, std::string("nistp384"));
  EXPECT_EQ(GetECCurveInfo(secp521r1).SSHName, std::string("nistp521"));
  EXPECT_EQ(GetECCurveInfo(sect571k1).SSHName, std::string("1.3.132.0.38"));
  sctest::TTempDir dir;
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.openssl);
    std::string path = dir.File(c.openssl);
    RunOk(std::string("openssl ecparam -name ") + c.openssl + " -outform DER -out " + path);
    EXPECT_EQ(GetECCurveInfo(c.name).Oid, OidText(sctest::ReadFile(path)));
    EXPECT_EQ(GetECCurveInfo(c.name).Name, c.name);
  }
  ExpectError<EScError>([] { GetECCurveInfo(static_cast<TScECName>(26)); }, "Invalid Elliptic Curve name");
}

// On every curve: the base point decodes, n G is the point at infinity and (n - 1) G is -G.
TEST(TScCustomECCryptography, OrderOfTheBasePoint) {
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.openssl);
    const TScCustomECCryptography* curve = TScCustomECCryptography::ForName(c.name);
    auto g = curve->BasePoint();
    TBytes encoded = curve->EncodePoint(*g);
    EXPECT_EQ(encoded.size(), static_cast<size_t>(1 + 2 * curve->GetSize()));
    auto decoded = curve->DecodePoint(encoded);
    EXPECT_EQ(curve->EncodePoint(*decoded), encoded);
    auto ng = curve->MultiplyPoint(*g, curve->Order());
    EXPECT_TRUE(static_cast<TScECPointBI&>(*ng).IsInfinity());
    auto minusG = curve->MultiplyPoint(*g, curve->Order().AddInt64(-1));
    EXPECT_EQ(static_cast<TScECPointBI&>(*minusG).X.ToHex(), static_cast<TScECPointBI&>(*g).X.ToHex());
    EXPECT_TRUE(static_cast<TScECPointBI&>(*curve->AddPoints(*minusG, *g)).IsInfinity());
    // 2G + G = 3G, and the addition of a point to itself doubles it.
    auto g2 = curve->AddPoints(*g, *g), g3 = curve->MultiplyPoint(*g, TBigInteger::CreateFromInt64(3));
    EXPECT_EQ(curve->EncodePoint(*curve->AddPoints(*g2, *g)), curve->EncodePoint(*g3));
    EXPECT_EQ(curve->EncodePoint(*g2), curve->EncodePoint(*curve->MultiplyPoint(*g, TBigInteger::CreateFromInt64(2))));
  }
}

// P-256: k (2G), by the windows over any point, equals (2k) G, by the base point's
// tables, and kG + kG by the affine addition: scalars at the digit boundaries (a window
// of all ones, the carry into the top digit), near the order, and random ones.
void P256PathsAgree() {
  const TScCustomECCryptography* curve = TScCustomECCryptography::ForName(secp256r1);
  const TBigInteger& n = curve->Order();
  auto g = curve->BasePoint();
  auto g2 = curve->AddPoints(*g, *g);
  std::vector<TBigInteger> scalars = {
      TBigInteger::CreateFromInt64(1),  TBigInteger::CreateFromInt64(15), TBigInteger::CreateFromInt64(16),
      TBigInteger::CreateFromInt64(17), TBigInteger::CreateFromInt64(31), TBigInteger::CreateFromInt64(0x8888),
      n.AddInt64(-1),                   n.AddInt64(-2),                   n.ShiftRight(1),
      TBigInteger::CreateFromHex("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff").Mod(n)};
  for (int i = 0; i < 8; ++i) scalars.push_back(TBigInteger::CreateFromBytes(ScRandomBytes(32)).Mod(n));
  for (const TBigInteger& k : scalars) {
    SCOPED_TRACE(k.ToHex());
    auto viaWindows = curve->MultiplyPoint(*g2, k);
    auto viaTables = curve->MultiplyPoint(*g, k.Add(k).Mod(n));
    EXPECT_EQ(Hex(curve->EncodePoint(*viaWindows)), Hex(curve->EncodePoint(*viaTables)));
    // k G + k G, by the addition of affine points.
    auto kg = curve->MultiplyPoint(*g, k);
    EXPECT_EQ(Hex(curve->EncodePoint(*curve->AddPoints(*kg, *kg))), Hex(curve->EncodePoint(*viaTables)));
  }
  // (n - 1) (2G) = -2G, and a zero scalar gives the point at infinity on both paths.
  auto minus = curve->MultiplyPoint(*g2, n.AddInt64(-1));
  EXPECT_TRUE(static_cast<TScECPointBI&>(*curve->AddPoints(*minus, *g2)).IsInfinity());
  EXPECT_TRUE(static_cast<TScECPointBI&>(*curve->MultiplyPoint(*g2, TBigInteger())).IsInfinity());
  EXPECT_TRUE(static_cast<TScECPointBI&>(*curve->MultiplyPoint(*g, n)).IsInfinity());
}

// On the field arithmetic by mulx and adx and on the portable one.
TEST(TScCustomECCryptography, P256PathsAgree) {
  const TCryptoPaths saved = CryptoPaths();
  for (TCryptoPaths paths : {cpAll, cpPortable}) {
    SetCryptoPaths(paths);
    SCOPED_TRACE(paths == cpAll ? "the processor's instructions" : "portable");
    P256PathsAgree();
  }
  SetCryptoPaths(saved);
}

// P-256's u1 G + u2 Q in one pass (verification) against the two products added: u1 and
// u2 of 0, 1, 2, 15, 16, 17, the order less one and less two (the non-adjacent form's top
// digits), 2^255 and 2^256 - 1 reduced, random ones; Q of G, -G, 2G and a random point; on
// both copies of the arithmetic. A sum at infinity comes out false.
TEST(TScCustomECCryptography, P256MultiplyAddEqualsTheSum) {
  const TScCustomECCryptography* curve = TScCustomECCryptography::ForName(secp256r1);
  const TBigInteger& n = curve->Order();
  auto g = curve->BasePoint();
  std::vector<std::unique_ptr<TScCustomECPoint>> points;
  points.push_back(curve->BasePoint());
  points.push_back(curve->MultiplyPoint(*g, n.AddInt64(-1)));
  points.push_back(curve->AddPoints(*g, *g));
  points.push_back(curve->MultiplyPoint(*g, TBigInteger::CreateFromBytes(ScRandomBytes(32)).Mod(n)));
  const TBigInteger one = TBigInteger::CreateFromInt64(1);
  std::vector<TBigInteger> scalars = {TBigInteger(),
                                      one,
                                      TBigInteger::CreateFromInt64(2),
                                      TBigInteger::CreateFromInt64(15),
                                      TBigInteger::CreateFromInt64(16),
                                      TBigInteger::CreateFromInt64(17),
                                      n.AddInt64(-1),
                                      n.AddInt64(-2),
                                      one.ShiftLeft(255),
                                      one.ShiftLeft(256).AddInt64(-1).Mod(n)};
  for (int i = 0; i < 3; ++i) scalars.push_back(TBigInteger::CreateFromBytes(ScRandomBytes(32)).Mod(n));
  for (p256::TArithmetic arithmetic : {p256::arPortable, p256::arChosen}) {
    SCOPED_TRACE(arithmetic == p256::arPortable ? "portable" : "the processor's");
    for (const auto& q : points) {
      const TScECPointBI& qp = static_cast<const TScECPointBI&>(*q);
      SCOPED_TRACE(qp.X.ToHex());
      const std::vector<uint64_t> qx = qp.X.LimbsPadded(4), qy = qp.Y.LimbsPadded(4);
      for (const TBigInteger& u1 : scalars) {
        for (const TBigInteger& u2 : scalars) {
          auto sum = curve->AddPoints(*curve->MultiplyPoint(*g, u1), *curve->MultiplyPoint(*q, u2));
          const TScECPointBI& expected = static_cast<const TScECPointBI&>(*sum);
          const std::vector<uint64_t> a = u1.LimbsPadded(4), b = u2.LimbsPadded(4);
          std::vector<uint64_t> x(4), y(4);
          const bool finite = p256::MultiplyAdd(x.data(), y.data(), a.data(), qx.data(), qy.data(), b.data(), arithmetic);
          ASSERT_EQ(finite, !expected.IsInfinity()) << u1.ToHex() << " " << u2.ToHex();
          if (!finite) continue;
          EXPECT_EQ(TBigInteger::CreateFromLimbs(x).ToHex(), expected.X.ToHex()) << u1.ToHex() << " " << u2.ToHex();
          EXPECT_EQ(TBigInteger::CreateFromLimbs(y).ToHex(), expected.Y.ToHex()) << u1.ToHex() << " " << u2.ToHex();
        }
      }
    }
  }
}

// The prime fields of the curve orders against the big integers: products, inverses and
// powers of random values and of the extremes (0, 1, p - 1), for four limbs (by mulx and
// adx, or unrolled) and for more, on both paths.
TEST(TFpField, ProductsAndInversesEqualTheBigIntegers) {
  const TCryptoPaths saved = CryptoPaths();
  for (TCryptoPaths paths : {cpAll, cpPortable}) {
    SetCryptoPaths(paths);
    SCOPED_TRACE(paths == cpAll ? "the processor's instructions" : "portable");
    for (TScECName name : {secp256r1, secp256k1, secp384r1, secp521r1, secp160r1, secp224r1}) {
      const TBigInteger& p = TScCustomECCryptography::ForName(name)->Order();
      SCOPED_TRACE(p.ToHex());
      const scmath::TFpField f(p);
      std::vector<TBigInteger> values = {TBigInteger(), TBigInteger::CreateFromInt64(1), p.AddInt64(-1)};
      for (int i = 0; i < 6; ++i) values.push_back(TBigInteger::CreateFromBytes(ScRandomBytes(70)).Mod(p));
      for (const TBigInteger& a : values) {
        for (const TBigInteger& b : values) {
          scmath::TFe r;
          f.Mul(r, f.FromBig(a), f.FromBig(b));
          EXPECT_EQ(f.ToBig(r).ToHex(), a.Mul(b).Mod(p).ToHex());
        }
        scmath::TFe inverse;
        f.Inv(inverse, f.FromBig(a));
        EXPECT_EQ(f.ToBig(inverse).ToHex(), a.IsZero() ? "0" : a.ModInverse(p).ToHex());
        const TBigInteger e = TBigInteger::CreateFromBytes(ScRandomBytes(9));
        f.Pow(inverse, f.FromBig(a), e);
        EXPECT_EQ(f.ToBig(inverse).ToHex(), a.ModPowPublic(e, p).ToHex());
      }
    }
  }
  SetCryptoPaths(saved);
}

// New private scalars lie in [1, order - 1] and reach the order's length (less its top bit
// where the order is a little above a power of two: the values with that bit are few).
TEST(TScCustomECCryptography, GeneratedScalarsLieBelowTheOrder) {
  for (TScECName name : {secp256r1, secp160r1, secp521r1, sect163k1, sect571r1}) {
    const TScCustomECCryptography* curve = TScCustomECCryptography::ForName(name);
    const TBigInteger& n = curve->Order();
    SCOPED_TRACE(n.ToHex());
    int32_t widest = 0;
    for (int i = 0; i < 64; ++i) {
      const TBigInteger k = curve->GeneratePrivateKey();
      EXPECT_FALSE(k.IsZero());
      EXPECT_FALSE(k.GreaterOrEqual(n));
      widest = std::max(widest, k.BitCount());
    }
    const TBigInteger withTopBit = n.Sub(TBigInteger::CreateFromInt64(1).ShiftLeft(n.BitCount() - 1));
    EXPECT_GE(widest, withTopBit.BitCount() < n.BitCount() - 8 ? n.BitCount() - 1 : n.BitCount());
  }
}

// Limbs of any length reduced modulo a curve order, against the big integers': orders whose
// top limb is full (a value of their length is below four times the order: subtractions)
// and others (bit by bit), values from none to longer than the order, around its
// multiples and all ones.
TEST(TFpField, ReducedLimbsEqualTheBigIntegers) {
  for (TScECName name : {secp256r1, secp384r1, secp521r1, secp160r1, sect571r1, sect163k1}) {
    const TBigInteger& n = TScCustomECCryptography::ForName(name)->Order();
    SCOPED_TRACE(n.ToHex());
    const scmath::TFpField f(n);
    const size_t nl = f.Limbs();
    const TBigInteger ones = TBigInteger::CreateFromInt64(1).ShiftLeft(static_cast<int32_t>(64 * nl)).AddInt64(-1);
    std::vector<TBigInteger> values = {TBigInteger(), TBigInteger::CreateFromInt64(1), n.AddInt64(-1), n,
                                       n.AddInt64(1), n.Add(n), n.Add(n).Add(n).AddInt64(5), ones};
    for (size_t bytes : {8 * nl, 8 * nl + 16}) values.push_back(TBigInteger::CreateFromBytes(ScRandomBytes(bytes)));
    for (const TBigInteger& v : values) {
      SCOPED_TRACE(v.ToHex());
      std::vector<uint64_t> out(nl, ~static_cast<uint64_t>(0));
      f.ReduceLimbs(out.data(), v.Limbs().data(), v.Limbs().size());
      EXPECT_EQ(TBigInteger::CreateFromLimbs(out).ToHex(), v.Mod(n).ToHex());
    }
  }
}

// The inverse by division steps against the big integers' for the moduli it serves (the
// P-256 prime, the 256-bit curve orders, a 160-bit order in four limbs), the smallest odd
// modulus above one and a random odd one of 256 bits that need not be prime: 0, 1, 2, the
// top values, values of one bit and random ones; a value sharing a factor with the modulus
// has no inverse and is left out.
TEST(TFpField, InverseByDivisionStepsEqualsTheBigIntegers) {
  std::vector<TBigInteger> moduli = {
      TBigInteger::CreateFromHex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff"),
      TScCustomECCryptography::ForName(secp256r1)->Order(), TScCustomECCryptography::ForName(secp256k1)->Order(),
      TScCustomECCryptography::ForName(secp160r1)->Order(), TBigInteger::CreateFromInt64(3)};
  TBytes random = ScRandomBytes(32);
  random[0] |= 0x80;
  random[31] |= 1;
  moduli.push_back(TBigInteger::CreateFromBytes(random));
  for (const TBigInteger& m : moduli) {
    SCOPED_TRACE(m.ToHex());
    const std::vector<uint64_t> ml = m.LimbsPadded(4);
    const scmath::TDivstepModulus divstep(ml.data());
    const TBigInteger one = TBigInteger::CreateFromInt64(1);
    std::vector<TBigInteger> values = {TBigInteger(), one, TBigInteger::CreateFromInt64(2), m.AddInt64(-1),
                                       m.AddInt64(-2), m.ShiftRight(1)};
    for (int32_t bit : {63, 64, 127, 200, 255}) values.push_back(one.ShiftLeft(bit).Mod(m));
    for (int i = 0; i < 40; ++i) values.push_back(TBigInteger::CreateFromBytes(ScRandomBytes(40)).Mod(m));
    for (const TBigInteger& a : values) {
      if (!a.IsZero() && !a.Gcd(m).IsOne()) continue;
      const std::vector<uint64_t> al = a.LimbsPadded(4);
      uint64_t r[4];
      scmath::InverseDivsteps(r, al.data(), divstep);
      EXPECT_EQ(TBigInteger::CreateFromLimbs(std::vector<uint64_t>(r, r + 4)).ToHex(),
                a.IsZero() ? "0" : a.ModInverse(m).ToHex())
          << a.ToHex();
    }
  }
}

TEST(TScCustomECCryptography, DecodePointRefusesOtherForms) {
  for (TScECName name : {secp256r1, sect283k1}) {
    const TScCustomECCryptography* curve = TScCustomECCryptography::ForName(name);
    TBytes encoded = curve->EncodePoint(*curve->BasePoint());
    TBytes offCurve = encoded;
    offCurve.back() ^= 1;
    ExpectError<EScError>([&] { curve->DecodePoint(offCurve); }, "Invalid input arguments");
    TBytes compressed = encoded;
    compressed[0] = 2;
    ExpectError<EScError>([&] { curve->DecodePoint(compressed); }, "Wrong Elliptic Curve point format");
    ExpectError<EScError>([&] { curve->DecodePoint(encoded, 0, static_cast<int32_t>(encoded.size()) - 1); },
                          "Wrong Elliptic Curve point format");
    ExpectError<EScError>([&] { curve->DecodePoint(encoded, 1, static_cast<int32_t>(encoded.size())); },
                          "Invalid input arguments");
  }
  const TScCustomECCryptography* x = TScCustomECCryptography::ForName(x25519);
  EXPECT_EQ(x->GetSize(), 32);
  ExpectError<EScError>([&] { x->DecodePoint(TBytes(31)); }, "Wrong Elliptic Curve point format");
}

// Our secret from openssl's private key and peer point equals `openssl pkeyutl -derive`.
TEST(TScCustomECCryptography, AgreementEqualsOpenSsl) {
  sctest::TTempDir dir;
  const TCurveName cases[] = {{secp256r1, "prime256v1"}, {secp384r1, "secp384r1"}, {secp521r1, "secp521r1"},
                              {secp256k1, "secp256k1"},  {sect283k1, "sect283k1"}, {sect409r1, "sect409r1"},
                              {sect571k1, "sect571k1"},  {secp160r1, "secp160r1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.openssl);
    std::string args = std::string("-algorithm EC -pkeyopt ec_paramgen_curve:") + c.openssl;
    sctest::TOpenSslKey a(dir, std::string(c.openssl) + "-a", args), b(dir, std::string(c.openssl) + "-b", args);
    std::string secretPath = dir.File("secret");
    RunOk("openssl pkeyutl -derive -inkey " + a.privatePem + " -peerkey " + b.publicPem + " -out " + secretPath);
    const TScCustomECCryptography* curve = TScCustomECCryptography::ForName(c.name);
    auto peer = curve->DecodePoint(b.Field("pub"));
    TBigInteger scalar = TBigInteger::CreateFromBytes(a.Field("priv"));
    EXPECT_EQ(Hex(curve->ComputeSharedSecret(*peer, scalar)), Hex(sctest::ReadFile(secretPath)));
    // And our public point is openssl's.
    EXPECT_EQ(Hex(curve->EncodePoint(*curve->MultiplyPoint(*curve->BasePoint(), scalar))), Hex(a.Field("pub")));
  }
}

TEST(X25519, Rfc7748) {
  struct TCase {
    const char* scalar;
    const char* u;
    const char* out;
  };
  const TCase cases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(X25519(FromHex(c.scalar), FromHex(c.u))), c.out);

  // The iterated test: k, u := X25519(k, u), k.
  TBytes k(32, 0), u(32, 0);
  k[0] = u[0] = 9;
  for (int i = 1; i <= 1000; ++i) {
    TBytes next = X25519(k, u);
    u = k;
    k = next;
    if (i == 1) {
      EXPECT_EQ(Hex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(Hex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");

  // Section 6.1, through the curve object.
  const TScCustomECCryptography* curve = TScCustomECCryptography::ForName(x25519);
  auto scalarOf = [](const char* hex) {
    TBytes b = FromHex(hex);
    std::reverse(b.begin(), b.end());
    return TBigInteger::CreateFromBytes(b);
  };
  TBigInteger alice = scalarOf("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  TBigInteger bob = scalarOf("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  auto alicePub = curve->MultiplyPoint(*curve->BasePoint(), alice);
  auto bobPub = curve->MultiplyPoint(*curve->BasePoint(), bob);
  EXPECT_EQ(Hex(curve->EncodePoint(*alicePub)), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(Hex(curve->EncodePoint(*bobPub)), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  EXPECT_EQ(Hex(curve->ComputeSharedSecret(*bobPub, alice)), shared);
  EXPECT_EQ(Hex(curve->ComputeSharedSecret(*alicePub, bob)), shared);

  // A peer value of small order gives the all-zero secret, which the caller sees.
  EXPECT_EQ(Hex(curve->ComputeSharedSecret(TScX25519Point(TBytes(32, 0)), alice)), std::string(64, '0'));
  EXPECT_NE(curve->GeneratePrivateKey(), curve->GeneratePrivateKey());
}

// The base point's multiples (fixed-base tables) equal the ladder's, for scalars with
// the digit patterns that lend to the next digit (all ones, 8s) and random ones.
TEST(X25519, BasePointTablesEqualTheLadder) {
  const TScCustomECCryptography* curve = TScCustomECCryptography::ForName(x25519);
  TBytes nine(32, 0);
  nine[0] = 9;
  std::vector<TBytes> scalars = {TBytes(32, 0xFF), TBytes(32, 0x88), TBytes(32, 0x77), TBytes(32, 0)};
  for (int i = 0; i < 20; ++i) scalars.push_back(ScRandomBytes(32));
  for (const TBytes& k : scalars) {
    SCOPED_TRACE(Hex(k));
    TBytes be(k.rbegin(), k.rend());
    auto viaCurve = curve->MultiplyPoint(*curve->BasePoint(), TBigInteger::CreateFromBytes(be));
    EXPECT_EQ(Hex(curve->EncodePoint(*viaCurve)), Hex(X25519(k, nine)));
  }
}

TEST(Ed25519, Rfc8032) {
  struct TCase {
    const char* seed;
    const char* pub;
    const char* message;
    const char* signature;
  };
  const TCase cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const auto& c : cases) {
    TBytes seed = FromHex(c.seed), pub = FromHex(c.pub), message = FromHex(c.message);
    EXPECT_EQ(Hex(TScEd25519::PublicKeyFromSeed(seed)), c.pub);
    TBytes signature = TScEd25519::Sign(seed, pub, message);
    EXPECT_EQ(Hex(signature), c.signature);
    EXPECT_TRUE(TScEd25519::Verify(pub, message, signature));
    signature[10] ^= 4;
    EXPECT_FALSE(TScEd25519::Verify(pub, message, signature));
    message.push_back(0);
    EXPECT_FALSE(TScEd25519::Verify(pub, message, FromHex(c.signature)));
  }
  EXPECT_FALSE(TScEd25519::Verify(FromHex(cases[0].pub), TBytes(), TBytes(63)));
  // y = 2 is not the y of any point.
  TBytes notAPoint(32, 0);
  notAPoint[0] = 2;
  EXPECT_FALSE(TScEd25519::IsValidPublicKey(notAPoint));
}

TEST(Ed25519, VerifiesOpenSslSignatures) {
  sctest::TTempDir dir;
  sctest::TOpenSslKey key(dir, "ed", "-algorithm ED25519");
  TBytes message = sctest::Bytes("a message signed by openssl");
  sctest::WriteFile(dir.File("msg"), message);
  RunOk("openssl pkeyutl -sign -rawin -inkey " + key.privatePem + " -in " + dir.File("msg") + " -out " +
        dir.File("sig"));
  TBytes signature = sctest::ReadFile(dir.File("sig"));
  TBytes pub = key.Field("pub");
  EXPECT_TRUE(TScEd25519::Verify(pub, message, signature));
  EXPECT_EQ(TScEd25519::PublicKeyFromSeed(key.Field("priv")), pub);
  // Ed25519 signatures are deterministic: ours is openssl's.
  EXPECT_EQ(Hex(TScEd25519::Sign(key.Field("priv"), pub, message)), Hex(signature));
}

}  // namespace
}  // namespace kestro
