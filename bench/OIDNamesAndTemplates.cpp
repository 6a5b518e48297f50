// Start-up work of the key and certificate units: loading the OID name table into its
// sorted list, beside a plain std::sort of the same pairs (the ratio is printed at the end),
// and compiling all 80 built-in ASN.1 descriptions as their first use does. Times in
// microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "BenchReport.h"
#include "platform/Units.h"
#include "secure/pki/ScASN1.h"
#include "secure/pki/ScOIDNames.h"

namespace {

using namespace kestro;

void BM_OIDNameList(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BuildOIDNameList());
}

// The same pairs copied into a vector of strings and sorted by key.
void BM_PlainSort(benchmark::State& state) {
  const auto table = ScOIDNameTable();
  for (auto _ : state) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(table.size());
    for (const TScOIDName& row : table) pairs.emplace_back(row.Oid, row.Name);
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(pairs);
  }
}

void BM_CompileAllDescriptions(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < ScASN1DescriptionCount; ++i)
      benchmark::DoNotOptimize(TScASN1Compiler::Compile(ScASN1DescriptionText(static_cast<TScASN1Description>(i))));
  }
}

BENCHMARK(BM_OIDNameList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileAllDescriptions)->Unit(benchmark::kMicrosecond);

class TRatioReporter : public bench::TTimesReporter {
 public:
  void Finalize() override {
    TTimesReporter::Finalize();
    const double plain = Time("BM_PlainSort");
    std::printf("\n%zu pairs: name list %.1f us, plain sort %.1f us, ratio %.2f\n", ScOIDNameTable().size(),
                Time("BM_OIDNameList"), plain, plain > 0 ? Time("BM_OIDNameList") / plain : 0.0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  kestro::InitializeUnits();
  TRatioReporter reporter;
  const int rc = kestro::bench::RunBenchmarks(argc, argv, reporter);
  kestro::FinalizeUnits();
  return rc;
}
