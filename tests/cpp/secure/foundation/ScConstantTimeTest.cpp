// The scalar multiplications under Valgrind's memcheck with the secret scalar marked
// undefined: a branch on it, or a memory address computed from it, is a memcheck error,
// so a step whose time or cache footprint depends on the secret fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "crypto/CRCpu.h"
#include "crypto/CRHash.h"
#include "secure/foundation/ScBigInteger.h"
#include "secure/foundation/ScECFields.h"
#include "secure/foundation/ScECMath.h"
#include "secure/foundation/ScMontgomery.h"
#include "secure/foundation/ScP256.h"
#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScTestUtils.h"
#include "secure/foundation/ScVantor.h"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define KESTRO_HAS_MEMCHECK 1
#else
#define KESTRO_HAS_MEMCHECK 0
#define VALGRIND_MAKE_MEM_UNDEFINED(p, n) ((void)(p), (void)(n))
#define VALGRIND_MAKE_MEM_DEFINED(p, n) ((void)(p), (void)(n))
#endif

namespace kestro {
namespace {

template <typename T>
void Secret(T* data, size_t count) {
  VALGRIND_MAKE_MEM_UNDEFINED(data, count * sizeof(T));
}
// A result may be used (compared, printed) once it is out.
template <typename T>
void Public(T* data, size_t count) {
  VALGRIND_MAKE_MEM_DEFINED(data, count * sizeof(T));
}

// A scalar below the P-256 order: random, the top limb below the order's.
void P256Scalar(uint64_t* k) {
  TBytes random = ScRandomBytes(32);
  for (int i = 0; i < 4; ++i) {
    k[i] = 0;
    for (int j = 0; j < 8; ++j) k[i] |= static_cast<uint64_t>(random[static_cast<size_t>(8 * i + j)]) << (8 * j);
  }
  k[3] &= 0x7fffffffffffffffULL;
}

// Whether the host runs mulx, adcx and adox: valgrind's processor runs them but reports no
// ADX, so the driver passes the host's answer on.
bool HostHasAdx() {
  const char* hostAdx = std::getenv("KESTRO_TEST_HOST_ADX");
  return hostAdx != nullptr && std::string(hostAdx) == "1";
}

// Run by ConstantTime.ScalarMultiplicationsUnderMemcheck inside valgrind; outside it the
// marks do nothing and it checks the results only.
TEST(ConstantTime, DISABLED_SecretsUnderMemcheck) {
  // P-256 on the portable arithmetic and on mulx and adx (where the host has them): the
  // base point's tables and the windows over another point (ECDH's key), then ECDSA's
  // signing steps with the nonce and the key marked, k G and k^-1 (e + r d) modulo the
  // order.
  const TBigInteger order =
      TBigInteger::CreateFromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  std::vector<p256::TArithmetic> arithmetics = {p256::arPortable};
  if (HostHasAdx()) arithmetics.push_back(p256::arMulx);
  for (p256::TArithmetic arithmetic : arithmetics) {
    SCOPED_TRACE(arithmetic == p256::arMulx ? "mulx and adx" : "portable");
    uint64_t k[4], x[4], y[4], gx[4], gy[4], d[4], e[4];
    P256Scalar(k);
    P256Scalar(d);
    P256Scalar(e);
    const TBigInteger nonce = TBigInteger::CreateFromLimbs(std::vector<uint64_t>(k, k + 4));
    const TBigInteger key = TBigInteger::CreateFromLimbs(std::vector<uint64_t>(d, d + 4));
    const TBigInteger hash = TBigInteger::CreateFromLimbs(std::vector<uint64_t>(e, e + 4));
    const uint64_t one[4] = {1, 0, 0, 0};
    ASSERT_TRUE(p256::MultiplyBase(gx, gy, one, arithmetic));
    Secret(k, 4);
    bool finite = p256::MultiplyBase(x, y, k, arithmetic);
    Public(x, 4);
    Public(y, 4);
    Public(&finite, 1);
    EXPECT_TRUE(finite);
    uint64_t x2[4], y2[4];
    finite = p256::Multiply(x2, y2, gx, gy, k, arithmetic);
    Public(x2, 4);
    Public(y2, 4);
    Public(&finite, 1);
    EXPECT_TRUE(finite);
    Public(k, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(x[i], x2[i]);

    // s = k^-1 (e + r d), r the x of k G, with the nonce and the key marked.
    const scmath::TFpField fn(order, arithmetic == p256::arMulx);
    const TBigInteger r = TBigInteger::CreateFromLimbs(std::vector<uint64_t>(x, x + 4)).Mod(order);
    const scmath::TFe expected = fn.FromBig(nonce.ModInverse(order).Mul(hash.Add(r.Mul(key))).Mod(order));
    Secret(const_cast<uint64_t*>(nonce.Limbs().data()), nonce.Limbs().size());
    Secret(const_cast<uint64_t*>(key.Limbs().data()), key.Limbs().size());
    scmath::TFe kInverse, t, sig;
    fn.Inv(kInverse, fn.FromBig(nonce));
    fn.Mul(t, fn.FromBig(key), fn.FromBig(r));
    fn.Add(t, t, fn.FromBig(hash));
    fn.Mul(sig, kInverse, t);
    uint64_t same = fn.EqualMask(sig, expected);
    Public(&same, 1);
    Public(const_cast<uint64_t*>(nonce.Limbs().data()), nonce.Limbs().size());
    Public(const_cast<uint64_t*>(key.Limbs().data()), key.Limbs().size());
    EXPECT_EQ(same, ~static_cast<uint64_t>(0));
  }

  // X25519: the ladder and the base point's tables.
  TBytes scalar = ScRandomBytes(32), nine(32, 0);
  nine[0] = 9;
  Secret(scalar.data(), scalar.size());
  TBytes viaLadder = X25519(scalar, nine);
  TBytes viaTables = X25519Base(scalar);
  Public(viaLadder.data(), viaLadder.size());
  Public(viaTables.data(), viaTables.size());
  EXPECT_EQ(viaLadder, viaTables);

  // Ed25519: the public key and a signature of a secret seed.
  TBytes seed = ScRandomBytes(32), message(40, 7);
  Secret(seed.data(), seed.size());
  TBytes pub = TScEd25519::PublicKeyFromSeed(seed);
  Public(pub.data(), pub.size());
  TBytes signature = TScEd25519::Sign(seed, pub, message);
  Public(signature.data(), signature.size());
  EXPECT_TRUE(TScEd25519::Verify(pub, message, signature));
}

// The check of the check: a branch on a marked secret is found.
TEST(ConstantTime, DISABLED_ABranchOnASecretIsFound) {
  TBytes secret = ScRandomBytes(8);
  Secret(secret.data(), secret.size());
  volatile int taken = 0;
  if ((secret[3] & 1) != 0) taken = taken + 1;
  EXPECT_GE(taken, 0);
}

// A private value as the key keeps it, marked secret in place (a copy of it keeps the mark).
void SecretValue(const TBigInteger& value) {
  Secret(const_cast<uint64_t*>(value.Limbs().data()), value.Limbs().size());
}

// ECDSA and DSA signatures and an ECDH agreement by keys set from marked private values:
// the key's checks, the deterministic nonce, k G or g^k, k^-1 (e + r d) and the shared
// secret, on P-256, P-384 and a binary curve (the Lopez-Dahab ladder). The signatures are
// deterministic: each must equal the one of the same key set from the unmarked value.
TEST(ConstantTime, DISABLED_KeySignaturesAndAgreementsUnderMemcheck) {
  const TBytes digest = THash_SHA2_256().ComputeHash(sctest::Bytes("a message to sign"));
  for (TScECName name : {secp256r1, secp384r1, sect283k1}) {
    SCOPED_TRACE(static_cast<int>(name));
    const TScCustomECCryptography& curve = *TScCustomECCryptography::ForName(name);
    const TBigInteger d = curve.GeneratePrivateKey(), peerScalar = curve.GeneratePrivateKey();
    TScKey plain, peer;
    plain.SetECParts(name, d, TBytes());
    peer.SetECParts(name, peerScalar, TBytes());
    const TBytes publicPoint = curve.EncodePoint(*plain.PublicPoint());
    const TBytes expected = plain.SignHash(digest, TScHashAlgorithm::haSHA2_256, pmNone);
    const TBytes expectedSecret = curve.ComputeSharedSecret(*peer.PublicPoint(), d);

    const TBigInteger marked = d;
    SecretValue(marked);
    TScKey key;
    key.SetECParts(name, marked, publicPoint);
    TBytes signature = key.SignHash(digest, TScHashAlgorithm::haSHA2_256, pmNone);
    Public(signature.data(), signature.size());
    EXPECT_EQ(signature, expected);
    TBytes secret = curve.ComputeSharedSecret(*peer.PublicPoint(), key.GetECPrivateScalar());
    Public(secret.data(), secret.size());
    EXPECT_EQ(secret, expectedSecret);
  }

  sctest::TTempDir dir;
  sctest::RunOk("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out " +
                dir.File("dsap.pem"));
  sctest::TOpenSslKey k(dir, "dsa", "-paramfile " + dir.File("dsap.pem"));
  TScDSAParts parts{TBigInteger::CreateFromBytes(k.Field("P")), TBigInteger::CreateFromBytes(k.Field("Q")),
                    TBigInteger::CreateFromBytes(k.Field("G")), TBigInteger::CreateFromBytes(k.Field("pub")),
                    TBigInteger::CreateFromBytes(k.Field("priv"))};
  TScKey plain, key;
  plain.SetDSAParts(parts);
  const TBytes expected = plain.SignHash(digest, TScHashAlgorithm::haSHA2_256, pmNone);
  SecretValue(parts.X);
  key.SetDSAParts(parts);
  TBytes signature = key.SignHash(digest, TScHashAlgorithm::haSHA2_256, pmNone);
  Public(signature.data(), signature.size());
  EXPECT_EQ(signature, expected);
}

// A random odd modulus of n limbs with its top bit set, a base and an exponent of n limbs.
struct TPowOperands {
  explicit TPowOperands(size_t n) : m(Limbs(n)), base(Limbs(n)), exponent(Limbs(n)) {
    m[0] |= 1;
    m[n - 1] |= static_cast<uint64_t>(1) << 63;
  }
  static std::vector<uint64_t> Limbs(size_t n) {
    TBytes random = ScRandomBytes(8 * n);
    std::vector<uint64_t> limbs(n, 0);
    for (size_t i = 0; i < 8 * n; ++i) limbs[i / 8] |= static_cast<uint64_t>(random[i]) << (8 * (i % 8));
    return limbs;
  }
  // base^exponent mod m by the public path, before anything is marked.
  std::vector<uint64_t> Expected() const {
    return TBigInteger::CreateFromLimbs(base)
        .ModPowPublic(TBigInteger::CreateFromLimbs(exponent), TBigInteger::CreateFromLimbs(m))
        .LimbsPadded(m.size());
  }
  std::vector<uint64_t> m, base, exponent;
};

// The private RSA exponentiation of a CRT half (1024 bits) and DSA's nonce steps, with the
// modulus (a secret prime of the key), the base and the exponent marked: R^2 by doublings,
// the windows and their table reads, the reduction of a base of twice the length, on the
// portable loops and on mulx and adx (where the machine has them); then the inverse of a
// secret nonce modulo a group order by Fermat's theorem.
TEST(ConstantTime, DISABLED_ExponentsAndNoncesUnderMemcheck) {
  // Valgrind's processor reports no ADX: the driver says whether the machine has it.
  const char* hostAdx = std::getenv("KESTRO_TEST_HOST_ADX");
  const bool withAdx = hostAdx != nullptr && std::string(hostAdx) == "1";
  for (bool accelerated : {false, withAdx}) {
    TPowOperands op(16);
    const std::vector<uint64_t> expected = op.Expected();
    // A base of twice the modulus's length (a blinded RSA input reduced by a prime).
    std::vector<uint64_t> wide = TPowOperands::Limbs(32);
    const std::vector<uint64_t> wideExpected = TBigInteger::CreateFromLimbs(wide)
                                                   .Mod(TBigInteger::CreateFromLimbs(op.m))
                                                   .LimbsPadded(16);
    Secret(op.m.data(), op.m.size());
    Secret(op.base.data(), op.base.size());
    Secret(op.exponent.data(), op.exponent.size());
    Secret(wide.data(), wide.size());
    scmath::TMontgomery mont(op.m.data(), op.m.size(), accelerated);
    std::vector<uint64_t> rr(16), r(16), reduced(16);
    mont.ComputeRR(rr.data());
    mont.Pow(r.data(), op.base.data(), op.exponent.data(), op.exponent.size(), rr.data());
    mont.ReduceWide(reduced.data(), wide.data(), wide.size(), rr.data());
    Public(r.data(), r.size());
    Public(reduced.data(), reduced.size());
    EXPECT_EQ(r, expected) << (accelerated ? "mulx and adx" : "portable");
    EXPECT_EQ(reduced, wideExpected) << (accelerated ? "mulx and adx" : "portable");
  }

  // k^(q - 2) mod q, as DSA and ECDSA signing invert the nonce (q: the P-256 order).
  const scmath::TFpField fq(
      TBigInteger::CreateFromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551"));
  TBigInteger nonce = TBigInteger::CreateFromLimbs(TPowOperands::Limbs(4)).Mod(fq.Modulus());
  const uint64_t* limbs = nonce.Limbs().data();
  Secret(const_cast<uint64_t*>(limbs), nonce.Limbs().size());
  scmath::TFe k = fq.FromBig(nonce), kInverse, product;
  fq.Inv(kInverse, k);
  fq.Mul(product, k, kInverse);
  const uint64_t isOne = fq.EqualMask(product, fq.One());
  Public(const_cast<uint64_t*>(limbs), nonce.Limbs().size());
  uint64_t seen = isOne;
  Public(&seen, 1);
  EXPECT_EQ(seen, ~static_cast<uint64_t>(0));
}

// The check of the check for the exponentiations: the public path's square and multiply,
// given a marked exponent, branches on its bits and is found.
TEST(ConstantTime, DISABLED_AnExponentFollowedByItsBitsIsFound) {
  TPowOperands op(16);
  std::vector<uint64_t> rr = TBigInteger::CreateFromInt64(1)
                                 .ShiftLeft(128 * 16)
                                 .Mod(TBigInteger::CreateFromLimbs(op.m))
                                 .LimbsPadded(16),
                        r(16);
  scmath::TMontgomery mont(op.m.data(), op.m.size());
  Secret(op.exponent.data(), op.exponent.size());
  mont.PowPublic(r.data(), op.base.data(), op.exponent.data(), op.exponent.size(), rr.data());
  Public(r.data(), r.size());
  Public(op.exponent.data(), op.exponent.size());
  EXPECT_EQ(r, op.Expected());
}

// An RSA key from two primes openssl makes of the given sizes (p q of any balance), the
// private parts as limbs, and a blinding pair for a random r.
struct TRsaOperands {
  TRsaOperands(int pBits, int qBits) {
    const TBigInteger one = TBigInteger::CreateFromInt64(1), e = TBigInteger::CreateFromInt64(65537);
    for (;;) {
      P = Prime(pBits);
      Q = Prime(qBits);
      if (P == Q) continue;
      try {
        D = e.ModInverse(P.Sub(one).Mul(Q.Sub(one)));
        break;
      } catch (const EScError&) {
        // 65537 divides p - 1 or q - 1: other primes
      }
    }
    N = P.Mul(Q);
    const size_t nl = N.Limbs().size();
    rrN = one.ShiftLeft(static_cast<int32_t>(128 * nl)).Mod(N).LimbsPadded(nl);
    m = TBigInteger::CreateFromLimbs(TPowOperands::Limbs(nl)).Mod(N).LimbsPadded(nl);
    TBigInteger r = TBigInteger::CreateFromLimbs(TPowOperands::Limbs(nl)).Mod(N);
    rInverse = r.ModInverse(N).LimbsPadded(nl);
    rE = r.ModPowPublic(e, N).LimbsPadded(nl);
    expected = TBigInteger::CreateFromLimbs(m).ModPowPublic(D, N).LimbsPadded(nl);
    p = P.Limbs();
    q = Q.Limbs();
    dp = D.Mod(P.Sub(one)).LimbsPadded(p.size());
    dq = D.Mod(Q.Sub(one)).LimbsPadded(q.size());
    qInverse = Q.ModInverse(P).LimbsPadded(p.size());
    d = D.LimbsPadded(nl);
  }
  static TBigInteger Prime(int bits) {
    std::string digits = sctest::RunOk("openssl prime -generate -hex -bits " + std::to_string(bits));
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) digits.pop_back();
    return TBigInteger::CreateFromHex(digits);
  }
  scmath::TRsaPrivateLimbs Key(bool crt) const {
    scmath::TRsaPrivateLimbs key;
    key.n = N.Limbs().data();
    key.rrN = rrN.data();
    key.nLimbs = rrN.size();
    if (crt) {
      key.p = p.data();
      key.q = q.data();
      key.pLimbs = p.size();
      key.qLimbs = q.size();
      key.dp = dp.data();
      key.dpLimbs = dp.size();
      key.dq = dq.data();
      key.dqLimbs = dq.size();
      key.qInverse = qInverse.data();
      key.qInverseLimbs = qInverse.size();
    } else {
      key.d = d.data();
      key.dLimbs = d.size();
    }
    return key;
  }
  // Every private part and the blinding pair.
  std::vector<std::vector<uint64_t>*> Secrets() { return {&p, &q, &dp, &dq, &qInverse, &d, &rE, &rInverse}; }

  TBigInteger P, Q, D, N;
  std::vector<uint64_t> rrN, m, rE, rInverse, expected, p, q, dp, dq, qInverse, d;
};

// The whole private operation, from the blinded input to the unblinded output, with the
// key's private parts and the blinding pair marked, with and without the primes, on the
// portable loops and on mulx and adx (where the machine has them).
TEST(ConstantTime, DISABLED_RsaKeyPartsUnderMemcheck) {
  const char* hostAdx = std::getenv("KESTRO_TEST_HOST_ADX");
  const bool withAdx = hostAdx != nullptr && std::string(hostAdx) == "1";
  TRsaOperands op(1024, 1024);
  for (auto* v : op.Secrets()) Secret(v->data(), v->size());
  for (bool accelerated : {false, withAdx}) {
    for (bool crt : {true, false}) {
      std::vector<uint64_t> s(op.m.size());
      scmath::RsaPrivate(s.data(), op.m.data(), op.rE.data(), op.rInverse.data(), op.Key(crt), accelerated);
      Public(s.data(), s.size());
      EXPECT_EQ(s, op.expected) << (accelerated ? "mulx and adx" : "portable") << (crt ? ", CRT" : ", d");
    }
  }
}

// Keys of balanced and unbalanced primes (the blinded input up to more than twice a
// prime's length, the second half's result longer than the first prime), with and without
// the primes, on both paths: the result is m^d mod n.
TEST(ConstantTime, RsaPrivateOfEveryKeyShape) {
  const struct { int pBits, qBits; } shapes[] = {{1024, 1024}, {1000, 1048}, {512, 1536}, {1536, 512}, {768, 320}};
  const TCpuFeatures& f = CpuFeatures();
  for (const auto& shape : shapes) {
    TRsaOperands op(shape.pBits, shape.qBits);
    for (bool accelerated : {false, f.Bmi2 && f.Adx}) {
      for (bool crt : {true, false}) {
        std::vector<uint64_t> s(op.m.size());
        scmath::RsaPrivate(s.data(), op.m.data(), op.rE.data(), op.rInverse.data(), op.Key(crt), accelerated);
        EXPECT_EQ(s, op.expected) << shape.pBits << "+" << shape.qBits << (accelerated ? " mulx and adx" : " portable")
                                  << (crt ? ", CRT" : ", d");
      }
    }
  }
}

// Why the memcheck runs cannot happen here, or nullptr when they can.
const char* MemcheckMissing() {
  if (!KESTRO_HAS_MEMCHECK) return "built without valgrind/memcheck.h";
  // Under sanitizers the shadow memory is the sanitizer's own: memcheck cannot run there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return "a sanitizer build";
#else
  int status = 0;
  sctest::Run("valgrind --version 2>&1", &status);
  return status != 0 ? "valgrind is not installed" : nullptr;
#endif
}

std::string Memcheck(const std::string& test, int* status) {
  const TCpuFeatures& f = CpuFeatures();
  return sctest::Run(std::string("KESTRO_TEST_HOST_ADX=") + (f.Bmi2 && f.Adx ? "1" : "0") + " valgrind --tool=memcheck -q --error-exitcode=42 --read-var-info=no /proc/" +
                         std::to_string(getpid()) + "/exe --gtest_also_run_disabled_tests --gtest_filter=" + test +
                         " 2>&1",
                     status);
}

TEST(ConstantTime, ScalarMultiplicationsUnderMemcheck) {
  if (const char* why = MemcheckMissing()) GTEST_SKIP() << why;
  int status = 0;
  std::string output = Memcheck("ConstantTime.DISABLED_ABranchOnASecretIsFound", &status);
  EXPECT_EQ(status, 42) << output;
  EXPECT_NE(output.find("uninitialised"), std::string::npos) << output;
  output = Memcheck("ConstantTime.DISABLED_SecretsUnderMemcheck", &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(ConstantTime, ExponentiationsUnderMemcheck) {
  if (const char* why = MemcheckMissing()) GTEST_SKIP() << why;
  int status = 0;
  std::string output = Memcheck("ConstantTime.DISABLED_AnExponentFollowedByItsBitsIsFound", &status);
  EXPECT_EQ(status, 42) << output;
  EXPECT_NE(output.find("uninitialised"), std::string::npos) << output;
  output = Memcheck("ConstantTime.DISABLED_ExponentsAndNoncesUnderMemcheck", &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(ConstantTime, SignaturesAndAgreementsUnderMemcheck) {
  if (const char* why = MemcheckMissing()) GTEST_SKIP() << why;
  int status = 0;
  const std::string output = Memcheck("ConstantTime.DISABLED_KeySignaturesAndAgreementsUnderMemcheck", &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(ConstantTime, RsaPrivateUnderMemcheck) {
  if (const char* why = MemcheckMissing()) GTEST_SKIP() << why;
  int status = 0;
  const std::string output = Memcheck("ConstantTime.DISABLED_RsaKeyPartsUnderMemcheck", &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace kestro
