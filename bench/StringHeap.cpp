// The string heap against malloc/free: NewBuf/DisposeBuf of 16- and 200-byte strings,
// 1M of each per run, beside malloc/free of the same sizes. The strings are taken in
// batches of 1000 and then given back, as a fetch fills records and a close drops them.
// Reports ns per string and the heap pages allocated during the timed runs (pages and
// large buffers are the heap's only system allocations; none is expected once the size
// class has free buffers), and at the end each heap run's time as a ratio of
// malloc/free at the same size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "datavalues/MemDataStringHeap.h"

namespace {

constexpr int kStrings = 1000000;
constexpr int kBatch = 1000;

int CountPages(const void* page) {
  int n = 0;
  while (page != nullptr) {
    ++n;
    const void* previous;
    std::memcpy(&previous, page, sizeof previous);
    page = previous;
  }
  return n;
}

void BM_StringHeap(benchmark::State& state) {
  const auto size = static_cast<int32_t>(state.range(0));
  kestro::TStringHeap heap;
  std::vector<void*> batch(kBatch);
  // Warm up: the class gets its free buffers.
  for (int j = 0; j < kBatch; ++j) batch[j] = heap.NewBuf(size);
  for (int j = 0; j < kBatch; ++j) heap.DisposeBuf(batch[j]);
  const int pagesBefore = CountPages(heap.Pages());
  for (auto _ : state) {
    for (int i = 0; i < kStrings; i += kBatch) {
      for (int j = 0; j < kBatch; ++j) batch[j] = heap.NewBuf(size);
      benchmark::DoNotOptimize(batch.data());
      for (int j = 0; j < kBatch; ++j) heap.DisposeBuf(batch[j]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kStrings);
  state.counters["ns/string"] = benchmark::Counter(
      static_cast<double>(kStrings) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["new pages"] = CountPages(heap.Pages()) - pagesBefore;
}

void BM_Malloc(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  std::vector<void*> batch(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kStrings; i += kBatch) {
      for (int j = 0; j < kBatch; ++j) batch[j] = std::malloc(size);
      benchmark::DoNotOptimize(batch.data());
      for (int j = 0; j < kBatch; ++j) std::free(batch[j]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kStrings);
  state.counters["ns/string"] = benchmark::Counter(
      static_cast<double>(kStrings) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_StringHeap)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Malloc)->Arg(16)->Arg(200)->Unit(benchmark::kMillisecond);

// The console output, then heap time / malloc time per size.
class TRatioReporter : public kestro::bench::TTimesReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-8s %14s %14s %18s\n", "bytes", "heap ms/1M", "malloc ms/1M", "heap / malloc");
    ForEachArgument("BM_StringHeap", "BM_Malloc", [](const std::string& size, double heap, double malloc) {
      std::printf("%-8s %14.2f %14.2f %18.3f\n", size.c_str(), heap, malloc, heap / malloc);
    });
  }
};

}  // namespace

int main(int argc, char** argv) {
  TRatioReporter reporter;
  return kestro::bench::RunBenchmarks(argc, argv, reporter);
}
