// The text-source converters against the plain operations they stand for:
//  - StringToInt32, StringToInt64 and StringToFloat on typical texts beside std::from_chars,
//  - StringToString beside memcpy,
//  - WideStringToString beside a plain UTF-16 to UTF-8 loop.
// Converters are called through a TConvertProcedure pointer, as a record set calls them.
//   bench_ConvText
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "typemap/CRDataTypeMapConvTextFloat.h"
#include "typemap/CRDataTypeMapConvTextNumber.h"
#include "typemap/CRDataTypeMapConvTextString.h"
#include "platform/Units.h"

namespace {

using kestro::TConvertInfo;
using kestro::TConvertProcedure;

const std::vector<std::string> kIntegers = {"12345", "-42", "0", "2147483647", "987654", "-100000", "7", "31337"};
const std::vector<std::string> kFloats = {"-3.25", "12345", "0.5", "1e10", "3.14159", "-0.001", "42.0", "6.02e23"};

template <typename D>
void RunConverter(benchmark::State& state, TConvertProcedure convert, const std::vector<std::string>& texts) {
  TConvertProcedure volatile procedure = convert;
  D dest{};
  TConvertInfo info;
  info.Dest = &dest;
  for (auto _ : state) {
    for (const std::string& t : texts) {
      info.Source = t.c_str();
      info.SourceLen = static_cast<int32_t>(t.size());
      benchmark::DoNotOptimize(procedure(info));
      benchmark::DoNotOptimize(dest);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

template <typename D>
void RunFromChars(benchmark::State& state, const std::vector<std::string>& texts) {
  for (auto _ : state) {
    for (const std::string& t : texts) {
      D dest{};
      benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), dest));
      benchmark::DoNotOptimize(dest);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

void BM_StringToInt32(benchmark::State& s) { RunConverter<int32_t>(s, &kestro::TTextNumberConverters::StringToInt32, kIntegers); }
void BM_FromCharsInt32(benchmark::State& s) { RunFromChars<int32_t>(s, kIntegers); }
void BM_StringToInt64(benchmark::State& s) { RunConverter<int64_t>(s, &kestro::TTextNumberConverters::StringToInt64, kIntegers); }
void BM_FromCharsInt64(benchmark::State& s) { RunFromChars<int64_t>(s, kIntegers); }
void BM_StringToFloat(benchmark::State& s) { RunConverter<double>(s, &kestro::TTextFloatConverters::StringToFloat, kFloats); }
void BM_FromCharsDouble(benchmark::State& s) { RunFromChars<double>(s, kFloats); }
BENCHMARK(BM_StringToInt32);
BENCHMARK(BM_FromCharsInt32);
BENCHMARK(BM_StringToInt64);
BENCHMARK(BM_FromCharsInt64);
BENCHMARK(BM_StringToFloat);
BENCHMARK(BM_FromCharsDouble);

constexpr int32_t kTextLength = 40;

void BM_StringToString(benchmark::State& state) {
  const std::string text(kTextLength, 'x');
  char dest[kTextLength + 1];
  TConvertProcedure volatile procedure = &kestro::TTextStringConverters::StringToString;
  TConvertInfo info;
  info.Source = text.c_str();
  info.SourceLen = kTextLength;
  info.Dest = dest;
  for (auto _ : state) {
    info.DestLen = kTextLength;
    benchmark::DoNotOptimize(procedure(info));
    benchmark::DoNotOptimize(dest);
  }
  state.SetBytesProcessed(state.iterations() * kTextLength);
}

void BM_Memcpy(benchmark::State& state) {
  const std::string text(kTextLength, 'x');
  char dest[kTextLength + 1];
  for (auto _ : state) {
    std::memcpy(dest, text.c_str(), kTextLength + 1);
    benchmark::DoNotOptimize(dest);
  }
  state.SetBytesProcessed(state.iterations() * kTextLength);
}

void BM_WideStringToString(benchmark::State& state) {
  const std::u16string text(kTextLength, u'x');
  char dest[3 * kTextLength + 1];
  TConvertProcedure volatile procedure = &kestro::TTextStringConverters::WideStringToString;
  TConvertInfo info;
  info.Source = text.c_str();
  info.SourceLen = kTextLength;
  info.Dest = dest;
  for (auto _ : state) {
    info.DestLen = 3 * kTextLength;
    benchmark::DoNotOptimize(procedure(info));
    benchmark::DoNotOptimize(dest);
  }
  state.SetBytesProcessed(state.iterations() * kTextLength * 2);
}

// A plain UTF-16 to UTF-8 loop (no validation of pairs beyond the basic split).
void BM_PlainUtf16ToUtf8(benchmark::State& state) {
  const std::u16string text(kTextLength, u'x');
  char dest[3 * kTextLength + 1];
  for (auto _ : state) {
    char* p = dest;
    for (char16_t c : text) {
      if (c < 0x80) {
        *p++ = static_cast<char>(c);
      } else if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
      } else {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    *p = 0;
    benchmark::DoNotOptimize(dest);
  }
  state.SetBytesProcessed(state.iterations() * kTextLength * 2);
}

BENCHMARK(BM_StringToString);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_WideStringToString);
BENCHMARK(BM_PlainUtf16ToUtf8);

}  // namespace

int main(int argc, char** argv) {
  kestro::InitializeUnits();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kestro::FinalizeUnits();
  return 0;
}
