// The secure foundation's public-key operations, as ratios to `openssl speed` on this
// machine: ModPow (2048 and 8192 bits, against finite-field DH of the same size, whose
// exponents may be shorter), RSA-2048 signing and verification, P-256 agreement and
// ECDSA signing and verification, X25519 agreement, Ed25519 signing and verification.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "platform/Units.h"
#include "secure/foundation/ScBigInteger.h"
#include "secure/foundation/ScECMath.h"
#include "secure/foundation/ScRandom.h"
#include "secure/foundation/ScVantor.h"

namespace kestro {
namespace {

// Expects a multiple of 8, at least 8, as the division drops any remainder: 2048 gives 256 bytes.
// With the first byte the most significant, the two forced bits give the number its full length
// and make it odd.
TBigInteger RandomBits(int32_t bits) {
  TBytes bytes = ScRandomBytes(bits / 8);
  bytes[0] |= 0x80;
  bytes.back() |= 1;
  return TBigInteger::CreateFromBytes(bytes);
}

void BM_ModPow(benchmark::State& state) {
  const int32_t bits = static_cast<int32_t>(state.range(0));
  // The exponent is as long as the modulus, so the work grows with both. The base is reduced below
  // the modulus before timing starts.
  TBigInteger m = RandomBits(bits), e = RandomBits(bits), b = RandomBits(bits).Mod(m);
  for (auto _ : state) benchmark::DoNotOptimize(b.ModPow(e, m));
}
// The arguments become part of the run names, BM_ModPow/2048 and BM_ModPow/8192, under which the
// reporter looks the times up.
BENCHMARK(BM_ModPow)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond);

// A 2048-bit key of two random 1024-bit primes (Miller-Rabin with small bases).
bool IsProbablePrime(const TBigInteger& n) {
  // Splits n - 1 into d * 2^s with d odd; n = 41 gives d = 5 and s = 3. n must be odd and above
  // 37: a base equal to n leaves 0 and reads as composite, and n = 1 makes d zero, so the halving
  // loop never ends.
  TBigInteger one = TBigInteger::CreateFromInt64(1), nm1 = n.Sub(one), d = nm1;
  int s = 0;
  while (!d.IsOdd()) {
    d = d.ShiftRight(1);
    ++s;
  }
  for (int64_t base : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
    TBigInteger x = TBigInteger::CreateFromInt64(base).ModPow(d, n);
    // A prime n leaves 1 or n - 1 here, or reaches n - 1 in the squarings below. For n = 41 and
    // base 2, 2^5 mod 41 is 32, and 32 * 32 mod 41 is 40, so the base passes.
    if (x.IsOne() || x == nm1) continue;
    bool composite = true;
    // At most s - 1 squarings: if n - 1 has not turned up by then, n is composite. One failing
    // base settles it, while a prime has to pass all twelve.
    for (int i = 1; i < s && composite; ++i) {
      x = x.Mul(x).Mod(n);
      if (x == nm1) composite = false;
    }
    if (composite) return false;
  }
  return true;
}

TBigInteger RandomPrime(int32_t bits) {
  for (;;) {
    TBigInteger p = RandomBits(bits);
    // The public exponent 65537 must share no factor with p - 1, or ModInverse would have no
    // private exponent to find. This cheaper check comes first and spares some candidates the
    // Miller-Rabin rounds.
    if (TBigInteger::CreateFromInt64(65537).Gcd(p.AddInt64(-1)).IsOne() && IsProbablePrime(p)) return p;
  }
}

void BM_RSA2048Sign(benchmark::State& state) {
  TScRSAParts parts;
  parts.P = RandomPrime(1024);
  parts.Q = RandomPrime(1024);
  parts.N = parts.P.Mul(parts.Q);
  parts.E = TBigInteger::CreateFromInt64(65537);
  // phi = (P - 1)(Q - 1); D is the inverse of E modulo phi, so that raising to E and then to D
  // gives the number back modulo N.
  TBigInteger phi = parts.P.AddInt64(-1).Mul(parts.Q.AddInt64(-1));
  parts.D = parts.E.ModInverse(phi);
  TScKey key;
  key.SetRSAParts(parts);
  // 32 bytes, the length of a SHA-256 digest; only the signing is timed, no hashing.
  TBytes hash(32, 7);
  for (auto _ : state) benchmark::DoNotOptimize(key.SignHash(hash, TScHashAlgorithm::haSHA2_256, pmPKCS1));
}
BENCHMARK(BM_RSA2048Sign)->Unit(benchmark::kMillisecond);

// Builds its own key and signs once before the loop, so each iteration is one verification of the
// same signature.
void BM_RSA2048Verify(benchmark::State& state) {
  TScRSAParts parts;
  parts.P = RandomPrime(1024);
  parts.Q = RandomPrime(1024);
  parts.N = parts.P.Mul(parts.Q);
  parts.E = TBigInteger::CreateFromInt64(65537);
  parts.D = parts.E.ModInverse(parts.P.AddInt64(-1).Mul(parts.Q.AddInt64(-1)));
  TScKey key;
  key.SetRSAParts(parts);
  TBytes hash(32, 7);
  TBytes signature = key.SignHash(hash, TScHashAlgorithm::haSHA2_256, pmPKCS1);
  for (auto _ : state)
    benchmark::DoNotOptimize(key.VerifyHashSign(hash, signature, TScHashAlgorithm::haSHA2_256, pmPKCS1));
}
BENCHMARK(BM_RSA2048Verify)->Unit(benchmark::kMicrosecond);

void BM_P256Sign(benchmark::State& state) {
  TScKey key;
  key.GenerateEC(secp256r1);
  TBytes hash(32, 7);
  for (auto _ : state) {
    hash[0]++;  // a new nonce each time
    benchmark::DoNotOptimize(key.SignHash(hash, TScHashAlgorithm::haSHA2_256, pmPKCS1));
  }
}
void BM_P256Verify(benchmark::State& state) {
  TScKey key;
  key.GenerateEC(secp256r1);
  TBytes hash(32, 7);
  TBytes signature = key.SignHash(hash, TScHashAlgorithm::haSHA2_256, pmPKCS1);
  for (auto _ : state)
    benchmark::DoNotOptimize(key.VerifyHashSign(hash, signature, TScHashAlgorithm::haSHA2_256, pmPKCS1));
}
BENCHMARK(BM_P256Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_P256Verify)->Unit(benchmark::kMicrosecond);

// The peer's point, theirs times the base point, is computed before the loop. An iteration is thus
// only our half of the exchange: the private key mine applied to that point.
void Agreement(benchmark::State& state, TScECName name) {
  const TScCustomECCryptography* curve = TScCustomECCryptography::ForName(name);
  TBigInteger mine = curve->GeneratePrivateKey(), theirs = curve->GeneratePrivateKey();
  auto peer = curve->MultiplyPoint(*curve->BasePoint(), theirs);
  for (auto _ : state) benchmark::DoNotOptimize(curve->ComputeSharedSecret(*peer, mine));
}
void BM_P256Agreement(benchmark::State& state) { Agreement(state, secp256r1); }
void BM_X25519Agreement(benchmark::State& state) { Agreement(state, x25519); }
BENCHMARK(BM_P256Agreement)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_X25519Agreement)->Unit(benchmark::kMicrosecond);

void BM_Ed25519Sign(benchmark::State& state) {
  // The public key is derived from the seed once and handed to Sign, which keeps this derivation
  // out of the loop.
  TBytes seed = ScRandomBytes(32), pub = TScEd25519::PublicKeyFromSeed(seed), message(64, 1);
  for (auto _ : state) benchmark::DoNotOptimize(TScEd25519::Sign(seed, pub, message));
}
void BM_Ed25519Verify(benchmark::State& state) {
  TBytes seed = ScRandomBytes(32), pub = TScEd25519::PublicKeyFromSeed(seed), message(64, 1);
  TBytes signature = TScEd25519::Sign(seed, pub, message);
  for (auto _ : state) benchmark::DoNotOptimize(TScEd25519::Verify(pub, message, signature));
}
BENCHMARK(BM_Ed25519Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ed25519Verify)->Unit(benchmark::kMicrosecond);

// The operations per second `openssl speed` reports in the given column of its last line
// (counted from the end: 0 the last); 0 when openssl is missing.
double OpenSslRate(const std::string& algorithm, int fromEnd) {
  // Each call measures for real, a second per test, so it blocks for that long. Error output is
  // discarded and tail keeps the last line, where the results stand.
  std::string command = "openssl speed -seconds 1 " + algorithm + " 2>/dev/null | tail -1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  std::string line;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) line = buffer;
  pclose(pipe);
  std::istringstream words(line);
  std::vector<std::string> fields;
  for (std::string w; words >> w;) fields.push_back(w);
  // Covers a line with too few words, including the empty one left when openssl can't be run.
  // Otherwise the index counts back from the end: with seven words, fromEnd 1 picks index 5.
  if (static_cast<int>(fields.size()) <= fromEnd) return 0;
  return std::atof(fields[fields.size() - 1 - static_cast<size_t>(fromEnd)].c_str());
}

class TOpenSslRatioReporter : public bench::TTimesReporter {
 public:
  void Finalize() override {
    TTimesReporter::Finalize();
    struct TRow {
      const char* benchmark;
      const char* openssl;
      int column;
      // Must agree with the Unit the benchmark is registered with: 1e3 for milliseconds, 1e6 for
      // microseconds.
      double unitsPerSecond;  // the benchmark's time unit
    };
    // The names must match the registered runs exactly, arguments included. Where openssl reports
    // signing and verification on one line, column 1 is read for signing and 0 for verification.
    const TRow rows[] = {
        {"BM_ModPow/2048", "ffdh2048", 0, 1e3},  {"BM_ModPow/8192", "ffdh8192", 0, 1e3},
        {"BM_RSA2048Sign", "rsa2048", 1, 1e3},   {"BM_RSA2048Verify", "rsa2048", 0, 1e6},
        {"BM_P256Agreement", "ecdhp256", 0, 1e6}, {"BM_P256Sign", "ecdsap256", 1, 1e6},
        {"BM_P256Verify", "ecdsap256", 0, 1e6},
        {"BM_X25519Agreement", "ecdhx25519", 0, 1e6}, {"BM_Ed25519Sign", "ed25519", 1, 1e6},
        {"BM_Ed25519Verify", "ed25519", 0, 1e6},
    };
    std::printf("\n%-22s %12s %14s %10s  (openssl speed)\n", "benchmark", "ours op/s", "openssl op/s", "ratio");
    for (const TRow& row : rows) {
      double t = Time(row.benchmark);
      // A benchmark that did not run has no time; skipping it here also avoids starting openssl
      // for it.
      if (t <= 0) continue;
      // Turns time per operation into a rate: 2 ms with 1e3 units per second is 500 operations per
      // second.
      double ours = row.unitsPerSecond / t, theirs = OpenSslRate(row.openssl, row.column);
      std::printf("%-22s %12.1f %14.1f %10.3f  %s\n", row.benchmark, ours, theirs, theirs > 0 ? ours / theirs : 0.0,
                  row.openssl);
    }
  }
};

}  // namespace
}  // namespace kestro

int main(int argc, char** argv) {
  // The units are initialised before any benchmark runs and finalised after the last, so the
  // result code is held in rc until then.
  kestro::InitializeUnits();
  kestro::TOpenSslRatioReporter reporter;
  int rc = kestro::bench::RunBenchmarks(argc, argv, reporter);
  kestro::FinalizeUnits();
  return rc;
}
