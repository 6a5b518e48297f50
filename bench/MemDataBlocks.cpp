// The record block allocator against malloc/free: 1M record items of 64 bytes taken one by
// one (as a fetch fills the record list) and then all given back (as a close drops them),
// beside malloc/free of the same 108-byte items (44-byte header and the record). Reports
// ns per item, the blocks cut per run (one allocation per 25 items is expected), and at
// the end the allocator's time as a ratio of malloc/free's.
//
// glibc hands the memory of the freed 2.7 KB blocks back to the system (heap trimming), so
// every round of the default run pays the page faults of cutting them again, which the
// 112-byte malloc chunks (kept in glibc's fast bins) do not. The NoTrim run switches the
// trimming off for itself and shows the allocator's own cost.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchReport.h"
#include "dataaccess/MemDataBlocks.h"

namespace {

constexpr int kItems = 1000000;
constexpr int32_t kRecordSize = 64;

// Counts the blocks the allocator cuts while the items are in use.
int CountBlocks(const kestro::TBlockManager& m) {
  int n = 0;
  for (kestro::PBlockHeader b = m.FirstBlock(); b != nullptr; b = kestro::BlockHeader::Next(b)) ++n;
  return n;
}

void BM_BlockManager(benchmark::State& state) {
  kestro::TBlockManager m;
  m.RecordSize = kRecordSize;
  std::vector<kestro::PItemHeader> items(kItems);
  int blocks = 0;
  for (auto _ : state) {
    for (int i = 0; i < kItems; ++i) m.AllocItem(items[static_cast<size_t>(i)]);
    benchmark::DoNotOptimize(items.data());
    state.PauseTiming();
    blocks = CountBlocks(m);
    state.ResumeTiming();
    for (int i = 0; i < kItems; ++i) m.FreeItem(items[static_cast<size_t>(i)]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  state.counters["ns/item"] = benchmark::Counter(static_cast<double>(kItems) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["blocks"] = blocks;
  state.counters["items/block"] = static_cast<double>(kItems) / blocks;
}

void BM_BlockManagerNoTrim(benchmark::State& state) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  BM_BlockManager(state);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);  // glibc's default
}

void BM_Malloc(benchmark::State& state) {
  std::vector<void*> items(kItems);
  for (auto _ : state) {
    for (int i = 0; i < kItems; ++i) items[static_cast<size_t>(i)] = std::malloc(kRecordSize + kestro::ItemHeader::HeaderSize);
    benchmark::DoNotOptimize(items.data());
    for (int i = 0; i < kItems; ++i) std::free(items[static_cast<size_t>(i)]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  state.counters["ns/item"] = benchmark::Counter(static_cast<double>(kItems) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["blocks"] = kItems;
}

BENCHMARK(BM_BlockManager)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockManagerNoTrim)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Malloc)->Unit(benchmark::kMillisecond);

// The console output, then allocator time / malloc time.
class TRatioReporter : public kestro::bench::TTimesReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double blocks = Time("BM_BlockManager");
    const double noTrim = Time("BM_BlockManagerNoTrim");
    const double malloc = Time("BM_Malloc");
    if (blocks <= 0 || noTrim <= 0 || malloc <= 0) return;
    std::printf("\n%-10s %14s %14s %16s\n", "", "blocks ms/1M", "malloc ms/1M", "blocks / malloc");
    std::printf("%-10s %14.2f %14.2f %16.3f\n", "default", blocks, malloc, blocks / malloc);
    std::printf("%-10s %14.2f %14.2f %16.3f\n", "no trim", noTrim, malloc, noTrim / malloc);
  }
};

}  // namespace

int main(int argc, char** argv) {
  TRatioReporter reporter;
  return kestro::bench::RunBenchmarks(argc, argv, reporter);
}
