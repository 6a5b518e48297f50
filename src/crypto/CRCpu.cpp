/*
 * Decides which processor features the crypto code may use. CpuFeatures reports what the processor
 * has, detected once, while CryptoFeatures narrows that by a process-wide setting. The setting
 * starts from the environment and can be changed at run time through SetCryptoPaths.
 */
#include "crypto/CRCpu.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#if defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif

namespace kestro {

namespace {

TCpuFeatures ReadFeatures() {
  TCpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  f.Sse2 = __builtin_cpu_supports("sse2");
  f.Ssse3 = __builtin_cpu_supports("ssse3");
  f.Sse41 = __builtin_cpu_supports("sse4.1");
  f.Avx2 = __builtin_cpu_supports("avx2");
#if defined(__clang__)
  // clang's builtin knows none of the other names: CPUID leaf 1, ECX bits 25 (AES) and 1
  // (PCLMULQDQ); leaf 7, EBX bits 29 (SHA), 3 and 8 (BMI1, BMI2) and 19 (ADX), ECX bits 9
  // (VAES) and 10 (VPCLMULQDQ).
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
    f.AesNi = (ecx >> 25) & 1;
    f.ClMul = (ecx >> 1) & 1;
  }
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    // The wide AES flag also stands for AVX2 and the wide carry-less multiply, so callers need to
    // test only one flag.
    f.Vaes = f.Avx2 && ((ecx >> 9) & 1) && ((ecx >> 10) & 1);
    f.ShaNi = ((ebx >> 29) & 1) && f.Sse41;
    f.Bmi2 = ((ebx >> 3) & 1) && ((ebx >> 8) & 1);
    f.Adx = (ebx >> 19) & 1;
  }
#else
  f.AesNi = __builtin_cpu_supports("aes");
  f.ClMul = __builtin_cpu_supports("pclmul");
  f.Vaes = f.Avx2 && __builtin_cpu_supports("vaes") && __builtin_cpu_supports("vpclmulqdq");
  f.ShaNi = __builtin_cpu_supports("sha") && f.Sse41;
  f.Bmi2 = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  f.Adx = __builtin_cpu_supports("adx");
#endif
  // The AES and GHASH paths assume each other and the SSE4.1 inserts.
  if (!(f.AesNi && f.ClMul && f.Ssse3 && f.Sse41)) f.AesNi = f.ClMul = f.Vaes = false;
#endif
  return f;
}

// An unset or empty variable, or one equal to 0, counts as off. The portable variable is read
// first and wins when both are on.
TCryptoPaths PathsFromEnvironment() {
  const char* v = std::getenv("KESTRO_CRYPTO_PORTABLE");
  if (v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0) return cpPortable;
  v = std::getenv("KESTRO_CRYPTO_NARROW");
  if (v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0) return cpNarrow;
  return cpAll;
}

// The environment is read at the first call, even one made by SetCryptoPaths, whose store then
// replaces that value.
std::atomic<int>& PathsSetting() {
  static std::atomic<int> paths{PathsFromEnvironment()};
  return paths;
}

}  // namespace

const TCpuFeatures& CpuFeatures() {
  static const TCpuFeatures features = ReadFeatures();
  return features;
}

const TCpuFeatures& CryptoFeatures() {
  static const TCpuFeatures none{};
  static const TCpuFeatures narrow = [] {
    TCpuFeatures f = CpuFeatures();
    // AES-NI and the other features stay on; only the AVX2 and VAES paths are turned off.
    f.Avx2 = f.Vaes = false;
    return f;
  }();
  // Relaxed order is enough, as no other data is published through this value.
  switch (PathsSetting().load(std::memory_order_relaxed)) {
    case cpPortable: return none;
    case cpNarrow: return narrow;
    default: return CpuFeatures();
  }
}

bool CryptoHasMulxAdx() {
  const TCpuFeatures& f = CryptoFeatures();
  return f.Bmi2 && f.Adx;
}

void SetCryptoPaths(TCryptoPaths paths) { PathsSetting().store(paths, std::memory_order_relaxed); }

TCryptoPaths CryptoPaths() { return static_cast<TCryptoPaths>(PathsSetting().load(std::memory_order_relaxed)); }

// Passing false selects all paths, which also drops a narrow setting taken from the environment.
void SetPortableCrypto(bool value) { SetCryptoPaths(value ? cpPortable : cpAll); }

bool PortableCrypto() { return CryptoPaths() == cpPortable; }

}  // namespace kestro
