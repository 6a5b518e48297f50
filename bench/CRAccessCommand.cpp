// Command parameters: parsing the markers of a 20-parameter INSERT (SetSQL with ParamCheck
// on: the rewritten text, 20 parameters and 20 occurrences), and filling a 10,000-row DML
// array of integers and of strings through SetItemValue beside assigning the same values
// into a std::vector<Variant>. Reports ns per statement or per item, and at the end the
// DML array's time as a ratio of the vector's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "dataaccess/CRAccess.h"
#include "platform/Units.h"

namespace {

using namespace kestro;

constexpr int kRows = 10000;

struct TBenchCommandClass : TCRCommandClass {
  using TCRCommandClass::TCRCommandClass;
  const TSQLParserClass* GetParserClass() const override { return TSQLParser::StaticClass(); }
};

class TBenchCommand : public TCRCommand {
  KESTRO_CLASS_META(TBenchCommand, TCRCommand, TBenchCommandClass)
};

std::string InsertOf20() {
  std::string columns;
  std::string values;
  for (int i = 0; i < 20; ++i) {
    if (i > 0) {
      columns += ", ";
      values += ", ";
    }
    columns += "COLUMN_" + std::to_string(i);
    values += ":COLUMN_" + std::to_string(i);
  }
  return "INSERT INTO BENCH_TABLE (" + columns + ") VALUES (" + values + ")";
}

void BM_ParseSQL(benchmark::State& state) {
  const std::string sql = InsertOf20();
  auto cmd = TBenchCommand::StaticClass()->Create();
  for (auto _ : state) {
    cmd->SetSQL(sql);
    benchmark::DoNotOptimize(cmd->FinalSQL().data());
  }
  if (cmd->Params().Count() != 20) state.SkipWithError("expected 20 parameters");
  state.counters["ns/statement"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<Variant> Values(bool strings) {
  std::vector<Variant> values;
  values.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    if (strings) {
      values.emplace_back("name " + std::to_string(i));
    } else {
      values.emplace_back(i);
    }
  }
  return values;
}

void CountItems(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["ns/item"] = benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DMLArray(benchmark::State& state) {
  const std::vector<Variant> values = Values(state.range(0) != 0);
  TParamDesc param;
  param.SetArraySize(kRows);
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) param.SetItemValue(i, values[static_cast<size_t>(i)]);
    benchmark::ClobberMemory();
  }
  CountItems(state);
}

void BM_VariantVector(benchmark::State& state) {
  const std::vector<Variant> values = Values(state.range(0) != 0);
  std::vector<Variant> items(kRows);
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) items[static_cast<size_t>(i)] = values[static_cast<size_t>(i)];
    benchmark::ClobberMemory();
  }
  CountItems(state);
}

BENCHMARK(BM_ParseSQL);
// Argument 0: integers, 1: strings.
BENCHMARK(BM_DMLArray)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VariantVector)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The console output, then the DML array's time / the vector's per value kind.
class TRatioReporter : public kestro::bench::TTimesReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-10s %16s %16s %18s\n", "values", "DML array us", "vector us", "array / vector");
    ForEachArgument("BM_DMLArray", "BM_VariantVector", [](const std::string& arg, double array, double vector) {
      const char* kind = arg == "0" ? "integers" : "strings";
      std::printf("%-10s %16.1f %16.1f %18.3f\n", kind, array, vector, array / vector);
    });
  }
};

}  // namespace

int main(int argc, char** argv) {
  kestro::InitializeUnits();
  TRatioReporter reporter;
  const int result = kestro::bench::RunBenchmarks(argc, argv, reporter);
  kestro::FinalizeUnits();
  return result;
}
