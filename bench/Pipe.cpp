// The pipe and the memory pool: pipe throughput between two threads (4 KiB and 64 KiB
// pieces) as a ratio to memcpy of the same pieces into a preallocated buffer, and the
// pool's Allocate/Release as a ratio to malloc/free.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "BenchReport.h"
#include "platform/Units.h"
#include "secure/tls/ScPipe.h"

namespace kestro {
namespace {

// 16 << 20 is 16,777,216 bytes, which both piece sizes divide exactly: 4,096 pieces of 4 KiB or
// 256 of 64 KiB. A size that leaves a remainder would take the memcpy loop past the end of its
// target and make the pipe carry more bytes than are reported.
constexpr int64_t kBytesPerRun = int64_t{16} << 20;

// The writer fills pieces of the given size through GetMemory/Advance and flushes each;
// the reader consumes everything it gets.
void BM_PipeThroughput(benchmark::State& state) {
  const int32_t piece = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> source(static_cast<size_t>(piece), 0x5A);
  for (auto _ : state) {
    // Both ends are completed by the end of a run, so each iteration gets its own pipe; creating
    // it and starting and joining the thread are part of the measured time.
    TScPipe pipe;
    std::thread reader([&pipe] {
      int64_t seen = 0;
      while (true) {
        TScReadResult result = pipe.Reader()->Read();
        if (result.Buffer) {
          seen += result.Buffer->Length();
          pipe.Reader()->AdvanceTo(result.Buffer->End());
        } else {
          // A result can come without a buffer; the default position keeps every Read paired with
          // an AdvanceTo.
          pipe.Reader()->AdvanceTo(TScSequencePosition());
        }
        // Tested only after the buffer is counted and consumed, so bytes that arrive together with
        // the completion are not dropped.
        if (result.IsCompleted) break;
      }
      benchmark::DoNotOptimize(seen);
      pipe.Reader()->Complete();
    });
    for (int64_t done = 0; done < kBytesPerRun; done += piece) {
      TScMemoryRef memory = pipe.Writer()->GetMemory(piece);
      std::memcpy(memory.Begin(), source.data(), static_cast<size_t>(piece));
      pipe.Writer()->Advance(piece);
      pipe.Writer()->Flush();
    }
    // Completion is what ends the reader's loop, so it has to precede the join, and the join has
    // to precede the end of the scope because the thread holds the pipe by reference.
    pipe.Writer()->Complete();
    reader.join();
  }
  state.SetBytesProcessed(state.iterations() * kBytesPerRun);
}
// Wall time, since the work is split over two threads and the default CPU time covers the main
// thread only.
BENCHMARK(BM_PipeThroughput)->Arg(4096)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same pieces copied into one preallocated buffer.
void BM_MemcpyPreallocated(benchmark::State& state) {
  const size_t piece = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> source(piece, 0x5A);
  std::vector<uint8_t> target(static_cast<size_t>(kBytesPerRun));
  for (auto _ : state) {
    for (size_t done = 0; done < target.size(); done += piece) std::memcpy(target.data() + done, source.data(), piece);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytesPerRun);
}
BENCHMARK(BM_MemcpyPreallocated)->Arg(4096)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PoolAllocateRelease(benchmark::State& state) {
  TScMemoryPool* pool = ScMemoryPool();
  for (auto _ : state) {
    int32_t size = 0;
    uint8_t* block = pool->Allocate(4096, size);
    benchmark::DoNotOptimize(block);
    // Release gets the size Allocate left in the variable, not the 4096 asked for.
    pool->Release(block, size);
  }
}
BENCHMARK(BM_PoolAllocateRelease);

void BM_MallocFree(benchmark::State& state) {
  for (auto _ : state) {
    void* block = std::malloc(4096);
    // Keeps the compiler from removing the unused malloc/free pair.
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}
BENCHMARK(BM_MallocFree);

class TPipeRatioReporter : public bench::TTimesReporter {
 public:
  void Finalize() override {
    TTimesReporter::Finalize();
    std::printf("\n%-34s %12s %12s %8s\n", "measure", "ours", "reference", "ratio");
    // Both sides move the same bytes per run, so 8 ms against 2 ms prints 4.00: above 1 means
    // slower than memcpy.
    ForEachArgument("BM_PipeThroughput", "BM_MemcpyPreallocated", [](const std::string& arg, double ours, double ref) {
      std::printf("%-34s %10.2fms %10.2fms %8.2f  (time, two threads / memcpy)\n",
                  ("pipe 16 MiB in pieces of " + arg).c_str(), ours, ref, ref > 0 ? ours / ref : 0.0);
    });
    // These two set no unit, so their times are in the library's default nanoseconds, as the row's
    // labels say.
    double pool = Time("BM_PoolAllocateRelease"), heap = Time("BM_MallocFree");
    std::printf("%-34s %10.2fns %10.2fns %8.2f  (time, pool / malloc+free)\n", "Allocate+Release 4096", pool, heap,
                heap > 0 ? pool / heap : 0.0);
  }
};

}  // namespace
}  // namespace kestro

int main(int argc, char** argv) {
  kestro::InitializeUnits();
  kestro::TPipeRatioReporter reporter;
  int rc = kestro::bench::RunBenchmarks(argc, argv, reporter);
  kestro::FinalizeUnits();
  return rc;
}
