// UTF-8 <-> UTF-16 buffer fills against a plain byte-copy loop over the same number of
// bytes: 1 KB of ASCII and 1 KB of mixed text (Latin, Cyrillic, CJK, emoji); and the raw
// UTF-8 to UTF-16 fill of the blob and memo paths over 64 KB of memo text: words of ASCII
// mixed with 2-, 3- and 4-byte characters, and all-Cyrillic words. Reports MB/s per
// benchmark, heap allocations per call, and at the end each conversion's speed as a ratio
// of the copy loop's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Every allocation of the process is counted, to show that the conversions make none.
#include "BenchAllocations.h"
#include "BenchReport.h"
#include "core/CRFunctions.h"

namespace {

using kestro::bench::AllocationCount;

constexpr size_t kTextBytes = 1024;

// About kTextBytes of UTF-8, cut on a character boundary.
std::string MakeText(const std::string& piece) {
  std::string s;
  while (s.size() + piece.size() <= kTextBytes) s += piece;
  for (unsigned char c : piece) {
    if (s.size() >= kTextBytes) break;
    if (c >= 0x80) break;
    s += static_cast<char>(c);
  }
  return s;
}

const std::string& AsciiText() {
  static const std::string s = MakeText("The quick brown fox jumps over the lazy dog 0123456789. ");
  return s;
}

const std::string& MixedText() {
  static const std::string s =
      MakeText("Gr\xc3\xbc\xc3\x9f" "e, \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 "
               "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 text; ");
  return s;
}

// About bytes of UTF-8: the words repeated.
std::string Repeat(std::initializer_list<const char*> words, size_t bytes) {
  std::string s;
  while (s.size() < bytes)
    for (const char* w : words) s += w;
  return s;
}

constexpr size_t kMemoBytes = 64 * 1024;

const std::string& MemoMixedText() {
  static const std::string s = Repeat({"caf\xC3\xA9 ", "\xD0\x96\xD0\xB0 ", "\xE6\x97\xA5\xE6\x9C\xAC ",
                                       "plain text ", "\xF0\x9F\x98\x80 ", "na\xC3\xAFve "},
                                      kMemoBytes);
  return s;
}

const std::string& MemoCyrillicText() {
  static const std::string s = Repeat({"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "}, kMemoBytes);
  return s;
}

void SetCounters(benchmark::State& state, size_t bytes, long allocationsBefore) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  kestro::bench::SetAllocationsPerCall(state, allocationsBefore);
}

void BM_ByteCopyLoop(benchmark::State& state) {
  std::vector<uint8_t> src(kTextBytes, 'a'), dst(kTextBytes);
  long before = AllocationCount();
  for (auto _ : state) {
    const uint8_t* s = src.data();
    uint8_t* d = dst.data();
    for (size_t i = 0; i < kTextBytes; ++i) d[i] = s[i];
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, kTextBytes, before);
}

void Utf8ToUtf16(benchmark::State& state, const std::string& text) {
  int32_t units = kestro::Utf8ToUtf16Exact(nullptr, 0, text.data(), static_cast<int32_t>(text.size()));
  std::vector<char16_t> out(static_cast<size_t>(units));
  long before = AllocationCount();
  for (auto _ : state) {
    int32_t n = kestro::Utf8ToUtf16Exact(out.data(), units, text.data(), static_cast<int32_t>(text.size()));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  SetCounters(state, text.size(), before);
}

void Utf16ToUtf8(benchmark::State& state, const std::string& text) {
  std::u16string wide = kestro::Utf8DecodeString(text);
  std::vector<uint8_t> out(text.size());
  long before = AllocationCount();
  for (auto _ : state) {
    int32_t n = kestro::Utf16ToUtf8Exact(out.data(), static_cast<int32_t>(out.size()), wide.data(),
                                         static_cast<int32_t>(wide.size()));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  SetCounters(state, text.size(), before);
}

void Utf8ToUtf16Raw(benchmark::State& state, const std::string& text) {
  const auto* src = reinterpret_cast<const uint8_t*>(text.data());
  std::vector<char16_t> out(kestro::Utf8ToUtf16Raw(src, text.size(), nullptr, 0));
  long before = AllocationCount();
  for (auto _ : state) {
    size_t n = kestro::Utf8ToUtf16Raw(src, text.size(), out.data(), out.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  SetCounters(state, text.size(), before);
}

void BM_Utf8ToUtf16Exact_Ascii(benchmark::State& state) { Utf8ToUtf16(state, AsciiText()); }
void BM_Utf8ToUtf16Exact_Mixed(benchmark::State& state) { Utf8ToUtf16(state, MixedText()); }
void BM_Utf8ToUtf16Raw_MemoMixed(benchmark::State& state) { Utf8ToUtf16Raw(state, MemoMixedText()); }
void BM_Utf8ToUtf16Raw_MemoCyrillic(benchmark::State& state) { Utf8ToUtf16Raw(state, MemoCyrillicText()); }
void BM_Utf16ToUtf8Exact_Ascii(benchmark::State& state) { Utf16ToUtf8(state, AsciiText()); }
void BM_Utf16ToUtf8Exact_Mixed(benchmark::State& state) { Utf16ToUtf8(state, MixedText()); }

BENCHMARK(BM_ByteCopyLoop);
BENCHMARK(BM_Utf8ToUtf16Exact_Ascii);
BENCHMARK(BM_Utf8ToUtf16Exact_Mixed);
BENCHMARK(BM_Utf8ToUtf16Raw_MemoMixed);
BENCHMARK(BM_Utf8ToUtf16Raw_MemoCyrillic);
BENCHMARK(BM_Utf16ToUtf8Exact_Ascii);
BENCHMARK(BM_Utf16ToUtf8Exact_Mixed);

// The console output, then the ratios to the copy loop.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double copy = rates_.count("BM_ByteCopyLoop") ? rates_["BM_ByteCopyLoop"] : 0;
    std::printf("\n%-32s %10s %12s\n", "benchmark", "MB/s", "vs copy loop");
    for (const auto& [name, rate] : rates_)
      std::printf("%-32s %10.1f %12.3f\n", name.c_str(), rate / 1e6, copy > 0 ? rate / copy : 0.0);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  TRatioReporter reporter;
  return kestro::bench::RunBenchmarks(argc, argv, reporter);
}
