// Start-up cost of the load-time units.
#include <benchmark/benchmark.h>

#include "platform/Units.h"

static void BM_InitializeUnits(benchmark::State& state) {
  for (auto _ : state) {
    kestro::InitializeUnits();
    kestro::FinalizeUnits();
  }
}
BENCHMARK(BM_InitializeUnits);

BENCHMARK_MAIN();
