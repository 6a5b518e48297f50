// The secure library's speed table: every primitive beside `openssl speed` on this
// machine in one run, as a ratio (ours / openssl's; above 1 is faster).
//
//   build/bench/bench_SecureSpeed [--benchmark_repetitions=N] [--benchmark_filter=REGEX]
//                                 [--benchmark_min_time=SECONDS]
//
// On a shared machine the figures move from run to run: each side counts its best, of
// the repetitions for the library and of three `openssl speed` runs for openssl.
//
// Each bulk row enciphers, deciphers or digests one 16 KB buffer per iteration (a GCM
// or ChaCha20-Poly1305 message with its IV and tag), beside `openssl speed -evp X
// -bytes 16384`; each public-key row runs one agreement, signature or verification per
// iteration, beside the operations per second of `openssl speed ALGORITHM`; each row of kRows names its benchmark, the openssl arguments and how
// to read openssl's last line. A row whose benchmark did not run (filtered out) is left
// out of the table. The processor path is the default; KESTRO_CRYPTO_PORTABLE=1 in the
// environment measures the portable constant-time code instead, KESTRO_CRYPTO_NARROW=1
// the paths on 128-bit registers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "crypto/CRCipher.h"
#include "crypto/CRCpu.h"
#include "crypto/CRHash.h"
#include "platform/Units.h"
#include "secure/foundation/ScECMath.h"
#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScVantor.h"

namespace kestro {
namespace {

constexpr int32_t kBuffer = 16384;

TBytes Filled(size_t n, uint8_t seed) {
  TBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 131);
  return b;
}

// One 16 KB message per iteration: the IV set, then the buffer enciphered (or
// deciphered) in place; AEAD messages carry their tag.
template <class TCipher>
void CipherRun(benchmark::State& state, TCipherMode mode, int keyBytes, bool encrypt) {
  TCipher c;
  c.SetMode(mode);
  c.SetKey(Filled(static_cast<size_t>(keyBytes), 1));
  const TBytes iv = Filled(mode == cmGCM ? 12 : 16, 2);
  TBytes data = Filled(kBuffer, 3);
  if (mode == cmGCM && !encrypt) {
    c.SetIV(iv);
    c.EncryptPtr(data.data(), data.data(), kBuffer);
  }
  const TBytes tag = mode == cmGCM ? c.GetTag() : TBytes();
  const TBytes cipherText = data;
  for (auto _ : state) {
    c.SetIV(iv);
    if (encrypt) {
      c.EncryptPtr(data.data(), data.data(), kBuffer);
    } else {
      if (mode == cmGCM) {
        c.SetTag(tag.data(), 0, 16);
        std::copy(cipherText.begin(), cipherText.end(), data.begin());
      }
      c.DecryptPtr(data.data(), data.data(), kBuffer);
    }
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBuffer);
}

void BM_AesGcm(benchmark::State& s) { CipherRun<TCipher_Rijndael>(s, cmGCM, static_cast<int>(s.range(0)), true); }
void BM_AesGcmDecrypt(benchmark::State& s) {
  CipherRun<TCipher_Rijndael>(s, cmGCM, static_cast<int>(s.range(0)), false);
}
void BM_AesCbc(benchmark::State& s) { CipherRun<TCipher_Rijndael>(s, cmCBC, static_cast<int>(s.range(0)), true); }
void BM_AesCbcDecrypt(benchmark::State& s) {
  CipherRun<TCipher_Rijndael>(s, cmCBC, static_cast<int>(s.range(0)), false);
}
void BM_AesCtr(benchmark::State& s) { CipherRun<TCipher_Rijndael>(s, cmCTR, static_cast<int>(s.range(0)), true); }
void BM_ChaCha20Poly1305(benchmark::State& s) { CipherRun<TCipher_Chacha20Poly1305>(s, cmGCM, 32, true); }
void BM_ChaCha20(benchmark::State& s) { CipherRun<TCipher_Chacha20Poly1305>(s, cmCTR, 32, true); }
BENCHMARK(BM_AesGcm)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AesGcmDecrypt)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AesCbc)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AesCbcDecrypt)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AesCtr)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChaCha20Poly1305)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChaCha20)->Unit(benchmark::kMicrosecond);

template <class THash>
void DigestRun(benchmark::State& state) {
  THash h;
  const TBytes data = Filled(kBuffer, 4);
  for (auto _ : state) {
    h.HashCore(data.data(), 0, kBuffer);
    benchmark::DoNotOptimize(h.HashFinal());
    h.Initialize();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBuffer);
}

void BM_SHA1(benchmark::State& s) { DigestRun<THash_SHA1>(s); }
void BM_SHA256(benchmark::State& s) { DigestRun<THash_SHA2_256>(s); }
void BM_SHA512(benchmark::State& s) { DigestRun<THash_SHA2_512>(s); }
BENCHMARK(BM_SHA1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SHA256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SHA512)->Unit(benchmark::kMicrosecond);

// --- Public-key operations, one per iteration --------------------------------------------

// A fixed RSA-2048 test key: two 1024-bit primes.
const char kRsaP[] =
    "00e5d8dd7c9355829f90e3d099d6877ad9b40aec3a143564152ff7fe4b6be7d2"
    "f183f994732fcbdbdb2cfcc08dae0e3a36f8333570f98518fdf0426ffbb505a4"
    "93b3cbbf9819140e68b70a5a6ba569ef50076108e1504d30e8abeb8598572d66"
    "865a025d03abb2c5b890a5e67023d81ac2a519552f0daffc5319706562c80874"
    "5f";
const char kRsaQ[] =
    "00bde625284e0b3c4bad7241aa504cd28677c4d05cf8a6bf846127e75a7cf098"
    "e031578716c2559bd704665f956610339b9fab9cb67b46e259dd8b9a552d6450"
    "de76fba136d6b40f476a8253df042c1d577ecde8f70241aa23d62a9caddb778c"
    "21ba198044fa71adc4070df41fa1764bedcb36e2f8ccd2cf632fde1f3f9cae63"
    "3d";

TScKey& RsaKey() {
  static TScKey* key = [] {
    TScRSAParts parts;
    parts.P = TBigInteger::CreateFromHex(kRsaP);
    parts.Q = TBigInteger::CreateFromHex(kRsaQ);
    parts.N = parts.P.Mul(parts.Q);
    parts.E = TBigInteger::CreateFromInt64(65537);
    parts.D = parts.E.ModInverse(parts.P.AddInt64(-1).Mul(parts.Q.AddInt64(-1)));
    auto* k = new TScKey;
    k->SetRSAParts(parts);
    return k;
  }();
  return *key;
}

void BM_RSA2048Sign(benchmark::State& s) {
  TBytes hash(32, 7);
  for (auto _ : s) benchmark::DoNotOptimize(RsaKey().SignHash(hash, TScHashAlgorithm::haSHA2_256, pmPKCS1));
}
void BM_RSA2048Verify(benchmark::State& s) {
  TBytes hash(32, 7), signature = RsaKey().SignHash(hash, TScHashAlgorithm::haSHA2_256, pmPKCS1);
  for (auto _ : s)
    benchmark::DoNotOptimize(RsaKey().VerifyHashSign(hash, signature, TScHashAlgorithm::haSHA2_256, pmPKCS1));
}

void Agreement(benchmark::State& s, TScECName name) {
  const TScCustomECCryptography* curve = TScCustomECCryptography::ForName(name);
  TBigInteger mine = curve->GeneratePrivateKey(), theirs = curve->GeneratePrivateKey();
  auto peer = curve->MultiplyPoint(*curve->BasePoint(), theirs);
  for (auto _ : s) benchmark::DoNotOptimize(curve->ComputeSharedSecret(*peer, mine));
}
void BM_X25519(benchmark::State& s) { Agreement(s, x25519); }
void BM_P256Ecdh(benchmark::State& s) { Agreement(s, secp256r1); }

void BM_P256Sign(benchmark::State& s) {
  TScKey key;
  key.GenerateEC(secp256r1);
  TBytes hash(32, 7);
  for (auto _ : s) {
    ++hash[0];  // a new nonce each time
    benchmark::DoNotOptimize(key.SignHash(hash, TScHashAlgorithm::haSHA2_256, pmPKCS1));
  }
}
void BM_P256Verify(benchmark::State& s) {
  TScKey key;
  key.GenerateEC(secp256r1);
  TBytes hash(32, 7), signature = key.SignHash(hash, TScHashAlgorithm::haSHA2_256, pmPKCS1);
  for (auto _ : s)
    benchmark::DoNotOptimize(key.VerifyHashSign(hash, signature, TScHashAlgorithm::haSHA2_256, pmPKCS1));
}

void BM_Ed25519Sign(benchmark::State& s) {
  TBytes seed = ScRandomBytes(32), pub = TScEd25519::PublicKeyFromSeed(seed), message(64, 1);
  for (auto _ : s) benchmark::DoNotOptimize(TScEd25519::Sign(seed, pub, message));
}
void BM_Ed25519Verify(benchmark::State& s) {
  TBytes seed = ScRandomBytes(32), pub = TScEd25519::PublicKeyFromSeed(seed), message(64, 1);
  TBytes signature = TScEd25519::Sign(seed, pub, message);
  for (auto _ : s) benchmark::DoNotOptimize(TScEd25519::Verify(pub, message, signature));
}

BENCHMARK(BM_X25519)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_P256Ecdh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_P256Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_P256Verify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ed25519Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ed25519Verify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RSA2048Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RSA2048Verify)->Unit(benchmark::kMicrosecond);

// The figure `openssl speed -seconds 1 ARGS` prints in the given column of its last
// line, counted from the end (0 the last); 0 when openssl is missing. Bulk figures
// are in 1000s of bytes per second.
double OpenSslFigureOnce(const std::string& arguments, int fromEnd) {
  std::string command = "openssl speed -seconds 1 " + arguments + " 2>/dev/null | tail -1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  std::string line;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) line = buffer;
  pclose(pipe);
  std::istringstream words(line);
  std::vector<std::string> fields;
  for (std::string w; words >> w;) fields.push_back(w);
  if (static_cast<int>(fields.size()) <= fromEnd) return 0;
  return std::atof(fields[fields.size() - 1 - static_cast<size_t>(fromEnd)].c_str());
}

// The best of three runs.
double OpenSslFigure(const std::string& arguments, int fromEnd) {
  double best = 0;
  for (int i = 0; i < 3; ++i) best = std::max(best, OpenSslFigureOnce(arguments, fromEnd));
  return best;
}

enum TFigure { fgMBps, fgOpsPerSecond };

struct TRow {
  const char* label;
  const char* benchmark;  // the run's name; its time unit is the microsecond
  const char* openssl;    // the arguments of `openssl speed`
  int column;             // counted from the end of openssl's last line
  TFigure figure;
  double target;          // the ratio aimed at (0: printed only)
};

const TRow kRows[] = {
    {"AES-128-GCM", "BM_AesGcm/16", "-evp aes-128-gcm -bytes 16384", 0, fgMBps, 0.8},
    {"AES-256-GCM", "BM_AesGcm/32", "-evp aes-256-gcm -bytes 16384", 0, fgMBps, 0.8},
    {"AES-128-GCM decrypt", "BM_AesGcmDecrypt/16", "-decrypt -evp aes-128-gcm -bytes 16384", 0, fgMBps, 0.8},
    {"AES-256-GCM decrypt", "BM_AesGcmDecrypt/32", "-decrypt -evp aes-256-gcm -bytes 16384", 0, fgMBps, 0.8},
    {"AES-128-CBC encrypt", "BM_AesCbc/16", "-evp aes-128-cbc -bytes 16384", 0, fgMBps, 0.8},
    {"AES-256-CBC encrypt", "BM_AesCbc/32", "-evp aes-256-cbc -bytes 16384", 0, fgMBps, 0.8},
    {"AES-128-CBC decrypt", "BM_AesCbcDecrypt/16", "-decrypt -evp aes-128-cbc -bytes 16384", 0, fgMBps, 0.8},
    {"AES-256-CBC decrypt", "BM_AesCbcDecrypt/32", "-decrypt -evp aes-256-cbc -bytes 16384", 0, fgMBps, 0.8},
    {"AES-128-CTR", "BM_AesCtr/16", "-evp aes-128-ctr -bytes 16384", 0, fgMBps, 0},
    {"ChaCha20-Poly1305", "BM_ChaCha20Poly1305", "-evp chacha20-poly1305 -bytes 16384", 0, fgMBps, 0.6},
    {"ChaCha20", "BM_ChaCha20", "-evp chacha20 -bytes 16384", 0, fgMBps, 0},
    {"SHA-1", "BM_SHA1", "-evp sha1 -bytes 16384", 0, fgMBps, 0.8},
    {"SHA-256", "BM_SHA256", "-evp sha256 -bytes 16384", 0, fgMBps, 0.8},
    {"SHA-512", "BM_SHA512", "-evp sha512 -bytes 16384", 0, fgMBps, 0.8},
    {"X25519", "BM_X25519", "ecdhx25519", 0, fgOpsPerSecond, 0.5},
    {"P-256 ECDH", "BM_P256Ecdh", "ecdhp256", 0, fgOpsPerSecond, 0.5},
    {"P-256 ECDSA sign", "BM_P256Sign", "ecdsap256", 1, fgOpsPerSecond, 0.5},
    {"P-256 ECDSA verify", "BM_P256Verify", "ecdsap256", 0, fgOpsPerSecond, 0.5},
    {"Ed25519 sign", "BM_Ed25519Sign", "ed25519", 1, fgOpsPerSecond, 0.5},
    {"Ed25519 verify", "BM_Ed25519Verify", "ed25519", 0, fgOpsPerSecond, 0.5},
    {"RSA-2048 sign", "BM_RSA2048Sign", "rsa2048", 1, fgOpsPerSecond, 0.5},
    {"RSA-2048 verify", "BM_RSA2048Verify", "rsa2048", 0, fgOpsPerSecond, 0.5},
};

class TSpeedTableReporter : public bench::TTimesReporter {
 public:
  // Keeps the fastest repetition of each benchmark (the aggregates are left out).
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> kept;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate) continue;
      const std::string name = run.benchmark_name();
      const double t = run.GetAdjustedRealTime();
      auto it = best_.find(name);
      if (it != best_.end() && it->second <= t) continue;
      best_[name] = t;
      kept.push_back(run);
    }
    if (!kept.empty()) TTimesReporter::ReportRuns(kept);
  }

  void Finalize() override {
    TTimesReporter::Finalize();
    const TCpuFeatures& f = CryptoFeatures();
    std::printf("\npaths: %s%s%s%s%s\n", PortableCrypto() ? "portable (forced)" : "processor",
                f.AesNi ? " aes-ni+pclmul" : "", f.Vaes ? " vaes+vpclmulqdq" : "", f.Avx2 ? " avx2" : "",
                f.ShaNi ? " sha-ni" : "");
    std::printf("| primitive | library | openssl | ratio | target |\n|---|---|---|---|---|\n");
    for (const TRow& row : kRows) {
      const double t = Time(row.benchmark);
      if (t <= 0) continue;
      double ours = 0, theirs = OpenSslFigure(row.openssl, row.column);
      const char* unit = "MB/s";
      if (row.figure == fgMBps) {
        ours = kBuffer / t;  // bytes per microsecond = MB/s
        theirs /= 1000;
      } else {
        ours = 1e6 / t;
        unit = "op/s";
      }
      char target[32] = "printed";
      if (row.target > 0) std::snprintf(target, sizeof target, ">= %.1fx", row.target);
      std::printf("| %s | %.0f %s | %.0f %s | %.2fx | %s |\n", row.label, ours, unit, theirs, unit,
                  theirs > 0 ? ours / theirs : 0.0, target);
    }
  }

 private:
  std::map<std::string, double> best_;
};

}  // namespace
}  // namespace kestro

int main(int argc, char** argv) {
  kestro::InitializeUnits();
  kestro::TSpeedTableReporter reporter;
  int rc = kestro::bench::RunBenchmarks(argc, argv, reporter);
  kestro::FinalizeUnits();
  return rc;
}
