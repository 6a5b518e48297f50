#include "crypto/CRCpu.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kestro {

namespace {

TCpuFeatures ReadFeatures() {
  TCpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  f.Sse2 = __builtin_cpu_supports("sse2");
  f.AesNi = __builtin_cpu_supports("aes");
  f.ClMul = __builtin_cpu_supports("pclmul");
  f.Ssse3 = __builtin_cpu_supports("ssse3");
  f.Sse41 = __builtin_cpu_supports("sse4.1");
  f.Avx2 = __builtin_cpu_supports("avx2");
  f.Vaes = f.Avx2 && __builtin_cpu_supports("vaes") && __builtin_cpu_supports("vpclmulqdq");
  f.ShaNi = __builtin_cpu_supports("sha") && f.Sse41;
  f.Bmi2 = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  f.Adx = __builtin_cpu_supports("adx");
  // The AES and GHASH paths assume each other and the SSE4.1 inserts.
  if (!(f.AesNi && f.ClMul && f.Ssse3 && f.Sse41)) f.AesNi = f.ClMul = f.Vaes = false;
#endif
  return f;
}

TCryptoPaths PathsFromEnvironment() {
  const char* v = std::getenv("KESTRO_CRYPTO_PORTABLE");
  if (v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0) return cpPortable;
  v = std::getenv("KESTRO_CRYPTO_NARROW");
  if (v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0) return cpNarrow;
  return cpAll;
}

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
    f.Avx2 = f.Vaes = false;
    return f;
  }();
  switch (PathsSetting().load(std::memory_order_relaxed)) {
    case cpPortable: return none;
    case cpNarrow: return narrow;
    default: return CpuFeatures();
  }
}

void SetCryptoPaths(TCryptoPaths paths) { PathsSetting().store(paths, std::memory_order_relaxed); }

TCryptoPaths CryptoPaths() { return static_cast<TCryptoPaths>(PathsSetting().load(std::memory_order_relaxed)); }

void SetPortableCrypto(bool value) { SetCryptoPaths(value ? cpPortable : cpAll); }

bool PortableCrypto() { return CryptoPaths() == cpPortable; }

}  // namespace kestro
