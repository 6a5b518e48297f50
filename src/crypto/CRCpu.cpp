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

bool PortableFromEnvironment() {
  const char* v = std::getenv("KESTRO_CRYPTO_PORTABLE");
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

const TCpuFeatures kNone{};

std::atomic<bool>& PortableFlag() {
  static std::atomic<bool> flag{PortableFromEnvironment()};
  return flag;
}

}  // namespace

const TCpuFeatures& CpuFeatures() {
  static const TCpuFeatures features = ReadFeatures();
  return features;
}

const TCpuFeatures& CryptoFeatures() {
  return PortableFlag().load(std::memory_order_relaxed) ? kNone : CpuFeatures();
}

void SetPortableCrypto(bool value) { PortableFlag().store(value, std::memory_order_relaxed); }

bool PortableCrypto() { return PortableFlag().load(std::memory_order_relaxed); }

}  // namespace kestro
