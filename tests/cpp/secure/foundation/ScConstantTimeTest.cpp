// The scalar multiplications under Valgrind's memcheck with the secret scalar marked
// undefined: a branch on it, or a memory address computed from it, is a memcheck error,
// so a step whose time or cache footprint depends on the secret fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "secure/foundation/ScECMath.h"
#include "secure/foundation/ScP256.h"
#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScTestUtils.h"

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

// Run by ConstantTime.ScalarMultiplicationsUnderMemcheck inside valgrind; outside it the
// marks do nothing and it checks the results only.
TEST(ConstantTime, DISABLED_SecretsUnderMemcheck) {
  // P-256, the base point's tables and the windows over another point.
  uint64_t k[4], x[4], y[4], gx[4], gy[4];
  P256Scalar(k);
  const uint64_t one[4] = {1, 0, 0, 0};
  ASSERT_TRUE(p256::MultiplyBase(gx, gy, one));
  Secret(k, 4);
  bool finite = p256::MultiplyBase(x, y, k);
  Public(x, 4);
  Public(y, 4);
  Public(&finite, 1);
  EXPECT_TRUE(finite);
  uint64_t x2[4], y2[4];
  finite = p256::Multiply(x2, y2, gx, gy, k);
  Public(x2, 4);
  Public(y2, 4);
  Public(&finite, 1);
  EXPECT_TRUE(finite);
  Public(k, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(x[i], x2[i]);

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

std::string Memcheck(const std::string& test, int* status) {
  return sctest::Run("valgrind --tool=memcheck -q --error-exitcode=42 --read-var-info=no /proc/" +
                         std::to_string(getpid()) + "/exe --gtest_also_run_disabled_tests --gtest_filter=" + test +
                         " 2>&1",
                     status);
}

TEST(ConstantTime, ScalarMultiplicationsUnderMemcheck) {
  if (!KESTRO_HAS_MEMCHECK) GTEST_SKIP() << "built without valgrind/memcheck.h";
  int status = 0;
  sctest::Run("valgrind --version 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "valgrind is not installed";
  // Under sanitizers the shadow memory is the sanitizer's own: memcheck cannot run there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer build";
#endif
  std::string output = Memcheck("ConstantTime.DISABLED_ABranchOnASecretIsFound", &status);
  EXPECT_EQ(status, 42) << output;
  EXPECT_NE(output.find("uninitialised"), std::string::npos) << output;
  output = Memcheck("ConstantTime.DISABLED_SecretsUnderMemcheck", &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace kestro
