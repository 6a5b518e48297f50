// The integer and float converters against the plain operations they stand for:
//  - Int32ToInt64, FloatToInt32 and Int32ToFloat beside a static_cast,
//  - FloatToString beside snprintf("%.15g"),
//  - FloatToBCD beside llround(x * 10000).
// Converters are called through a TConvertProcedure pointer, as a record set calls them. Each
// pair runs over the same 1024 values; at the end each run's time is printed as a ratio of
// its baseline.
//   bench_ConvNumbers
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "typemap/CRDataTypeMapConvFloat.h"
#include "typemap/CRDataTypeMapConvInteger.h"

namespace {

using kestro::TConvertInfo;
using kestro::TConvertProcedure;

// The item counts rely on every input list having this length, because one iteration converts a
// whole list.
constexpr size_t kValues = 1024;

// The generator yields 32 random bits, and the cast spreads them over the whole Int32 range,
// negative numbers included. The fixed seed repeats the same list in every run.
const std::vector<int32_t>& Integers() {
  static const std::vector<int32_t> values = [] {
    std::mt19937 random(42);
    std::vector<int32_t> v(kValues);
    for (int32_t& x : v) x = static_cast<int32_t>(random());
    return v;
  }();
  return values;
}

// Whole numbers within the Int32 range (no failure status) and amounts with up to 4 decimals.
const std::vector<double>& Wholes() {
  static const std::vector<double> values = [] {
    std::vector<double> v;
    // A double holds every Int32 exactly, so these values have no fraction and convert back
    // without loss.
    for (int32_t x : Integers()) v.push_back(static_cast<double>(x));
    return v;
  }();
  return values;
}

// The amounts run from -100000 to 99999.9999. The remainder is made signed before the subtraction,
// because an unsigned result below zero would wrap to a huge number. A remainder of 1234567890
// becomes 234567890 and then 23456.789.
const std::vector<double>& Amounts() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(7);
    std::vector<double> v(kValues);
    for (double& x : v) x = static_cast<double>(static_cast<int64_t>(random() % 2000000000) - 1000000000) / 10000;
    return v;
  }();
  return values;
}

// Runs a converter over values, writing into dest.
template <typename S, typename D>
void RunConverter(benchmark::State& state, TConvertProcedure convert, const std::vector<S>& values) {
  // Because the pointer itself is volatile, it is read again for each call. The compiler therefore
  // cannot work out the target and inline the converter, and the cost of the indirect call stays
  // in the measurement.
  TConvertProcedure volatile procedure = convert;
  D dest{};
  TConvertInfo info;
  // The destination is set once and overwritten by each conversion, while Source moves along the
  // list and points straight at its elements.
  info.Dest = &dest;
  for (auto _ : state) {
    for (const S& v : values) {
      info.Source = &v;
      // Both the returned status and the converted value are marked as used, so neither part of
      // the work can be removed.
      benchmark::DoNotOptimize(procedure(info));
      benchmark::DoNotOptimize(dest);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}

// The cast is compiled in place, with no call through a pointer, so the ratio for the simple
// conversions includes the price of the call. Marking each result as used keeps the loop from
// being dropped.
template <typename S, typename D>
void RunCast(benchmark::State& state, const std::vector<S>& values) {
  for (auto _ : state) {
    for (const S& v : values) {
      D dest = static_cast<D>(v);
      benchmark::DoNotOptimize(dest);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}

void BM_Int32ToInt64(benchmark::State& state) {
  RunConverter<int32_t, int64_t>(state, &kestro::TIntegerConverters::Int32ToInt64, Integers());
}
void BM_Int32ToInt64_Base(benchmark::State& state) { RunCast<int32_t, int64_t>(state, Integers()); }

void BM_FloatToInt32(benchmark::State& state) {
  // The input has to stay within the Int32 range for the baseline as well, since casting a double
  // outside it is undefined in C++.
  RunConverter<double, int32_t>(state, &kestro::TFloatConverters::FloatToInt32, Wholes());
}
void BM_FloatToInt32_Base(benchmark::State& state) { RunCast<double, int32_t>(state, Wholes()); }

void BM_Int32ToFloat(benchmark::State& state) {
  RunConverter<int32_t, double>(state, &kestro::TIntegerConverters::Int32ToFloat, Integers());
}
void BM_Int32ToFloat_Base(benchmark::State& state) { RunCast<int32_t, double>(state, Integers()); }

// RunConverter does not fit here, as the output is text in a character buffer and the converter
// also needs a length for it.
void BM_FloatToString(benchmark::State& state) {
  TConvertProcedure volatile procedure = &kestro::TFloatConverters::FloatToString;
  char dest[64];
  TConvertInfo info;
  info.Dest = dest;
  for (auto _ : state) {
    for (const double& v : Amounts()) {
      info.Source = &v;
      // The length is set before each call, so a change made by the converter could not affect the
      // next value. It stays below the 64 characters of dest.
      info.DestLen = 40;
      benchmark::DoNotOptimize(procedure(info));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}

void BM_FloatToString_Base(benchmark::State& state) {
  char dest[64];
  for (auto _ : state) {
    for (double v : Amounts()) {
      // The amounts have at most ten significant digits, so 15 are enough to print them in full,
      // for example 23456.789.
      benchmark::DoNotOptimize(std::snprintf(dest, sizeof dest, "%.15g", v));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}

void BM_FloatToBCD(benchmark::State& state) {
  // The result is an Int64 holding the amount times 10000, so 23456.789 stands as 234567890.
  RunConverter<double, int64_t>(state, &kestro::TFloatConverters::FloatToBCD, Amounts());
}

void BM_FloatToBCD_Base(benchmark::State& state) {
  for (auto _ : state) {
    // The product can fall just beside the whole number because most decimal fractions are inexact
    // in binary. Rounding brings back the scaled integer where a plain cast could cut it to one
    // less.
    for (double v : Amounts()) benchmark::DoNotOptimize(std::llround(v * 10000));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kValues));
}

// The names matter to the summary, which looks for each benchmark's baseline under its own name
// with "_Base" added.
BENCHMARK(BM_Int32ToInt64);
BENCHMARK(BM_Int32ToInt64_Base);
BENCHMARK(BM_FloatToInt32);
BENCHMARK(BM_FloatToInt32_Base);
BENCHMARK(BM_Int32ToFloat);
BENCHMARK(BM_Int32ToFloat_Base);
BENCHMARK(BM_FloatToString);
BENCHMARK(BM_FloatToString_Base);
BENCHMARK(BM_FloatToBCD);
BENCHMARK(BM_FloatToBCD_Base);

// The console output, then each run's time over its "_Base" run's.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // A name reported more than once keeps its latest time, so with repetitions the ratio uses the
    // last one and not the best.
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-24s %12s\n", "run", "time / base");
    for (const auto& [name, t] : times_) {
      auto base = times_.find(name + "_Base");
      // Baselines have no "_Base" partner of their own and are passed over here, as are runs whose
      // baseline was not selected. The test for zero protects the division.
      if (base == times_.end() || base->second <= 0) continue;
      std::printf("%-24s %12.3f\n", name.c_str(), t / base->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize takes the options it knows out of argv, so whatever is left besides the program
  // name is an error and ends the program before a run starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
