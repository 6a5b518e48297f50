// The converter helpers and decimal converters against the plain operations they wrap:
//  - BCDToText beside std::to_chars of the scaled integer,
//  - WriteAnsiString beside memcpy, WriteExtAnsiString beside malloc + memcpy + free,
//  - the dtFMTBCD to dtFloat converter beside strtold of the decimal text.
// Each pair runs over the same 1024 values; at the end each run's time is printed as a
// ratio of its baseline.
//   bench_ConvDecimal
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "datavalues/MemDataStringHeap.h"
#include "platform/Bcd.h"
#include "typemap/CRDataTypeMapConvDecimal.h"

namespace {

using kestro::TBcd;
using kestro::TConvertInfo;
using kestro::TDecimalConverters;

// Every benchmark makes one pass over this many values per iteration and multiplies by it for the
// item count, so each input list must have exactly this length.
constexpr size_t kValues = 1024;

// The fixed seed gives the same values in every run, so times can be compared between runs. The
// numbers are integers scaled by 10000: the remainder lies in 0 to 99,999,999,999, and the
// subtraction centres it on zero.
const std::vector<int64_t>& ScaledValues() {
  static const std::vector<int64_t> values = [] {
    std::mt19937_64 random(42);
    std::vector<int64_t> v(kValues);
    for (int64_t& x : v) x = static_cast<int64_t>(random() % 100000000000) - 50000000000;  // +-5,000,000
    return v;
  }();
  return values;
}

// The texts come from BCDToText itself, so the string and FMTBCD benchmarks work on the same 1024
// numbers in their decimal form.
const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    for (int64_t v : ScaledValues()) t.push_back(TDecimalConverters::BCDToText(v));
    return t;
  }();
  return texts;
}

void BM_BCDToText(benchmark::State& state) {
  // Taking the list before the loop keeps its one-time construction out of the measured time.
  const auto& values = ScaledValues();
  for (auto _ : state) {
    for (int64_t v : values) benchmark::DoNotOptimize(TDecimalConverters::BCDToText(v));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}

// Formats the scaled integer as it stands, without placing a decimal point. The longest text,
// -50000000000, has 12 characters and fits the buffer easily.
void BM_BCDToText_Base(benchmark::State& state) {
  const auto& values = ScaledValues();
  char buf[32];
  for (auto _ : state) {
    for (int64_t v : values) {
      auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
      // A string is built here as well, because BCDToText returns its text as one and the baseline
      // should bear that cost too.
      benchmark::DoNotOptimize(std::string(buf, end));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}

void BM_WriteAnsiString(benchmark::State& state) {
  const auto& texts = Texts();
  char dest[64];
  for (auto _ : state) {
    for (const std::string& t : texts) {
      // Both lengths are set anew for each text, so nothing a call might do to them can carry over
      // to the next.
      int32_t sourceLen = static_cast<int32_t>(t.size());
      int32_t destLen = 32;
      benchmark::DoNotOptimize(
          TDecimalConverters::WriteAnsiString(t.data(), 0, sourceLen, dest, 0, destLen, false));
      // Makes the compiler assume that the written characters are read, so the stores are not
      // dropped.
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}

void BM_WriteAnsiString_Base(benchmark::State& state) {
  const auto& texts = Texts();
  char dest[64];
  for (auto _ : state) {
    for (const std::string& t : texts) {
      std::memcpy(dest, t.data(), t.size());
      // The copy covers size() characters only, so the terminator is stored separately.
      dest[t.size()] = 0;
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}

void BM_WriteExtAnsiString(benchmark::State& state) {
  const auto& texts = Texts();
  kestro::TStringHeap heap;
  // The same pointer goes into every call and holds the latest block afterwards. It starts as null
  // because there is no earlier block to replace.
  void* block = nullptr;
  for (auto _ : state) {
    for (const std::string& t : texts) {
      int32_t sourceLen = static_cast<int32_t>(t.size());
      int32_t destLen = 32;
      TDecimalConverters::WriteExtAnsiString(&heap, t.data(), 0, sourceLen, block, 0, destLen, false);
      benchmark::DoNotOptimize(block);
    }
  }
  // The last block is still held after the loop and must go back to the heap that made it, while
  // that heap still exists.
  heap.DisposeBuf(block);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}

void BM_WriteExtAnsiString_Base(benchmark::State& state) {
  const auto& texts = Texts();
  void* block = nullptr;
  for (auto _ : state) {
    for (const std::string& t : texts) {
      void* fresh = std::malloc(t.size() + 1);
      // The extra octet copies the terminator along with the text.
      std::memcpy(fresh, t.data(), t.size() + 1);
      // The previous block is released once the new one is filled, so one block remains at a time.
      // In the first pass the pointer is null, which free accepts.
      std::free(block);
      block = fresh;
      benchmark::DoNotOptimize(block);
    }
  }
  std::free(block);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}

void BM_FMTBCDToFloat(benchmark::State& state) {
  std::vector<TBcd> records;
  // The texts are parsed into records ahead of the loop, so only the conversion from a finished
  // record is timed.
  for (const std::string& t : Texts()) records.push_back(kestro::StrToBcd(t));
  double d = 0;
  TConvertInfo info;
  // The destination stays the same for all values; only Source changes from one call to the next.
  info.Dest = &d;
  for (auto _ : state) {
    for (const TBcd& r : records) {
      info.Source = r.Data();
      TDecimalConverters::FMTBCDToFloat(info);
      benchmark::DoNotOptimize(d);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}

void BM_FMTBCDToFloat_Base(benchmark::State& state) {
  const auto& texts = Texts();
  for (auto _ : state) {
    // The baseline starts from text, not from a record, so the ratio sets the converter against a
    // full parse of the same number.
    for (const std::string& t : texts) benchmark::DoNotOptimize(std::strtold(t.c_str(), nullptr));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}

// The summary pairs runs by name: each benchmark needs a partner with the same name plus "_Base".
BENCHMARK(BM_BCDToText);
BENCHMARK(BM_BCDToText_Base);
BENCHMARK(BM_WriteAnsiString);
BENCHMARK(BM_WriteAnsiString_Base);
BENCHMARK(BM_WriteExtAnsiString);
BENCHMARK(BM_WriteExtAnsiString_Base);
BENCHMARK(BM_FMTBCDToFloat);
BENCHMARK(BM_FMTBCDToFloat_Base);

// The console output, then each run's time over its "_Base" run's.
class TRatioReporter : public kestro::bench::TTimesReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-24s %12s\n", "run", "time / base");
    for (const auto& [name, t] : Times()) {
      // Time gives 0 for an unknown name. That skips the baselines themselves, since nothing is
      // called BM_BCDToText_Base_Base, and also runs whose baseline was filtered out. A run of 30
      // against a base of 20 prints 1.500.
      const double base = Time(name + "_Base");
      if (base <= 0) continue;
      std::printf("%-24s %12.3f\n", name.c_str(), t / base);
    }
  }
};

}  // namespace

// The exit code is 1 when an argument is not recognised, and no benchmark runs in that case.
int main(int argc, char** argv) {
  TRatioReporter reporter;
  return kestro::bench::RunBenchmarks(argc, argv, reporter);
}
