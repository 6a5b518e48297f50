// The portable AES and GHASH, ChaCha20-Poly1305, Poly1305 alone and SHA-512 on each path in constant
// time, checked by Valgrind's memcheck:
// the key and the data are marked undefined, so that a branch or a memory
// index that depends on them is reported as a use of an undefined value, and
// the run fails. A control run of a secret-indexed table read must fail the
// same way, which shows the check sees such a leak.
#include "crypto/CRCipher.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CipherTestUtils.h"
#include "crypto/CRCpu.h"
#include "crypto/CRHash.h"
#include "crypto/CRPoly1305.h"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define KESTRO_HAVE_MEMCHECK 1
#else
#define VALGRIND_MAKE_MEM_UNDEFINED(address, size) ((void)(address), (void)(size))
#define VALGRIND_MAKE_MEM_DEFINED(address, size) ((void)(address), (void)(size))
#endif

namespace kestro {
namespace {

using testutil::TestBytes;

template <class T>
void Secret(T& bytes) {
  VALGRIND_MAKE_MEM_UNDEFINED(bytes.data(), bytes.size());
}

// What runs under memcheck (the DISABLED_ prefix keeps it out of plain runs).
TEST(ConstantTimeProbe, DISABLED_PortableAesAndGhash) {
  SetPortableCrypto(true);
  for (int keyLength : {16, 24, 32}) {
    TBytes key = TestBytes(static_cast<uint64_t>(keyLength), static_cast<size_t>(keyLength));
    TBytes data = TestBytes(99, 1000);
    Secret(key);
    Secret(data);
    for (TCipherMode mode : {cmECB, cmCBC, cmCTR, cmGCM}) {
      TCipher_Rijndael c;
      c.SetMode(mode);
      c.SetKey(key);
      c.SetIV(TestBytes(5, mode == cmGCM ? 12 : 16));
      TBytes text = data;
      const int32_t n = mode == cmECB || mode == cmCBC ? 992 : 1000;
      c.EncryptPtr(text.data(), text.data(), n);
      if (mode == cmGCM) {
        // GHASH over additional data, an IV of another length and the cipher text.
        c.SetAAD(data);
        c.SetIV(TestBytes(6, 16));
        TBytes tag = c.ComputeTag(text.data(), 0, n);
        VALGRIND_MAKE_MEM_DEFINED(tag.data(), tag.size());
      } else {
        c.SetIV(TestBytes(5, 16));
        c.DecryptPtr(text.data(), text.data(), n);
      }
      VALGRIND_MAKE_MEM_DEFINED(text.data(), text.size());
    }
  }
}

// ChaCha20-Poly1305 (eight blocks at a time with the four-lane authenticator on AVX2),
// Poly1305 alone (four lanes, the serial blocks and a short last one) and SHA-512 (the
// schedule on AVX2) on the processor's paths and the portable code.
// Encryption only: deciphering runs the same steps in another order, and then branches
// on whether the tag matched, which memcheck would rightly report.
TEST(ConstantTimeProbe, DISABLED_ChaChaPolyAndSha512) {
  for (TCryptoPaths paths : {cpAll, cpNarrow, cpPortable}) {
    SetCryptoPaths(paths);
    TBytes key = TestBytes(31, 32);
    TBytes data = TestBytes(98, 2000);
    Secret(key);
    Secret(data);
    TCipher_Chacha20Poly1305 c;
    c.SetMode(cmGCM);
    c.SetKey(key);
    c.SetIV(TestBytes(7, 12));
    c.SetAAD(TestBytes(8, 13));
    TBytes text = data;
    c.EncryptPtr(text.data(), text.data(), static_cast<int32_t>(text.size()));
    TBytes tag = c.GetTag();
    VALGRIND_MAKE_MEM_DEFINED(tag.data(), tag.size());
    VALGRIND_MAKE_MEM_DEFINED(text.data(), text.size());
    Poly1305Tag(key.data(), data.data(), data.size() - 3, tag.data());
    VALGRIND_MAKE_MEM_DEFINED(tag.data(), tag.size());
    THash_SHA2_512 sha;
    TBytes digest = sha.ComputeHash(data);
    VALGRIND_MAKE_MEM_DEFINED(digest.data(), digest.size());
  }
  SetCryptoPaths(cpAll);
}

// The control: a lookup indexed by a secret byte, as table-driven AES does.
TEST(ConstantTimeProbe, DISABLED_TableLookupControl) {
  static const uint8_t table[256] = {1, 2, 3};
  TBytes key = TestBytes(1, 16);
  Secret(key);
  volatile uint8_t sink = 0;
  for (uint8_t b : key) sink = sink + table[b];
  (void)sink;
}

// Runs one probe under memcheck; answers its exit status (-1: no valgrind run).
int UnderMemcheck(const std::string& probe, std::string& output) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = 0;
  const std::string command = "timeout 600 valgrind --tool=memcheck --error-exitcode=97 --track-origins=no -q " +
                              std::string(self) + " --gtest_also_run_disabled_tests --gtest_filter=ConstantTimeProbe." +
                              probe + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int rc = pclose(pipe);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

TEST(ConstantTime, PortableAesAndGhashUnderMemcheck) {
#ifndef KESTRO_HAVE_MEMCHECK
  GTEST_SKIP() << "valgrind's client header is missing (Debian package valgrind)";
#endif
  if (Sanitized()) GTEST_SKIP() << "valgrind cannot run a sanitizer build";
  if (std::system("valgrind --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "valgrind is not installed";
  std::string control;
  EXPECT_EQ(UnderMemcheck("DISABLED_TableLookupControl", control), 97) << control;
  std::string output;
  EXPECT_EQ(UnderMemcheck("DISABLED_PortableAesAndGhash", output), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  output.clear();
  EXPECT_EQ(UnderMemcheck("DISABLED_ChaChaPolyAndSha512", output), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace kestro
