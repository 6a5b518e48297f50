// JSON text, token by token and as a tree, on the same 20 MB document of mixed values,
// beside Python's json module (its C accelerator) and, where its header is installed
// (Debian's nlohmann-json3-dev), nlohmann/json: the text reader's token loop and the
// deserializer's tree against json.loads and nlohmann's parse, the text writer driven
// through a tree against json.dumps (compact separators) and nlohmann's dump. Reports MB/s
// and heap allocations per call, then each side's time and the ratio (the reference's time
// / ours: above 1 means faster than the reference).
//
//   build/bench/bench_Json [--benchmark_min_time=2]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define KESTRO_BENCH_NLOHMANN 1
#endif

#include "BenchAllocations.h"
#include "BenchReport.h"
#include "core/CLRClasses.h"
#include "platform/Units.h"
#include "secure/web/CRJson.h"

namespace {

using namespace kestro;

constexpr size_t kDocumentBytes = 20 * 1024 * 1024;

// An array of records with strings (escapes and UTF-8 among them), integers, doubles,
// Booleans, nulls and nested arrays.
const std::string& Document() {
  static const std::string text = [] {
    std::string s = "[";
    for (int i = 0; s.size() < kDocumentBytes; ++i) {
      if (i > 0) s += ',';
      s += "{\"id\":" + std::to_string(i) + ",\"name\":\"record \\\"" + std::to_string(i * 7) +
           "\\\" caf\xC3\xA9\\n\",\"score\":" + std::to_string(i % 1000) + "." + std::to_string(i % 97) +
           "25,\"ok\":" + (i % 3 ? "true" : "false") + ",\"tags\":[\"alpha\",\"beta\",\"gamma\"],\"none\":null," +
           "\"big\":" + std::to_string(1234567890123LL + i) + "}";
    }
    s += "]";
    return s;
  }();
  return text;
}

void Rate(benchmark::State& state, long allocationsBefore) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document().size()));
  bench::SetAllocationsPerCall(state, allocationsBefore);
}

// Every token with its value read, as a caller driving the reader does.
void BM_JsonReadTokens(benchmark::State& state) {
  const std::string& text = Document();
  TJSONTextReader reader;
  AnsiString s;
  TCRJSONTag kind;
  int32_t size = 0;
  const long before = bench::AllocationCount();
  for (auto _ : state) {
    reader.SetText(text);
    reader.BeginRead();
    int64_t tokens = 0;
    for (;;) {
      const TCRJSONTag tag = reader.ReadTag();
      if (tag == jtNone) break;
      if (tag == jtString) {
        reader.ReadAnsiString(s, false, true, size);
      } else if (tag == jtNumber) {
        reader.ReadNumber(s, kind);
      } else if (tag == jtBoolean) {
        reader.ReadBoolean();
      }
      ++tokens;
    }
    reader.EndRead();
    benchmark::DoNotOptimize(tokens);
  }
  Rate(state, before);
}
BENCHMARK(BM_JsonReadTokens)->Unit(benchmark::kMillisecond);

void BM_JsonReadTree(benchmark::State& state) {
  const std::string& text = Document();
  TJSONDeserializer d;
  const long before = bench::AllocationCount();
  for (auto _ : state) {
    auto tree = d.FromText(text);
    benchmark::DoNotOptimize(tree.get());
  }
  Rate(state, before);
}
BENCHMARK(BM_JsonReadTree)->Unit(benchmark::kMillisecond);

void BM_JsonWriteTree(benchmark::State& state) {
  TJSONDeserializer d;
  const std::unique_ptr<TCRJSONValue> tree = d.FromText(Document());
  TJSONSerializer serializer;
  const long before = bench::AllocationCount();
  for (auto _ : state) {
    AnsiString text = serializer.ToText(tree.get());
    benchmark::DoNotOptimize(text.data());
  }
  Rate(state, before);
}
BENCHMARK(BM_JsonWriteTree)->Unit(benchmark::kMillisecond);

#ifdef KESTRO_BENCH_NLOHMANN
// The reference C++ library on the same text: its DOM read and its compact dump.
void BM_NlohmannReadTree(benchmark::State& state) {
  const std::string& text = Document();
  const long before = bench::AllocationCount();
  for (auto _ : state) {
    nlohmann::json tree = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(tree);
  }
  Rate(state, before);
}
BENCHMARK(BM_NlohmannReadTree)->Unit(benchmark::kMillisecond);

void BM_NlohmannWriteTree(benchmark::State& state) {
  const nlohmann::json tree = nlohmann::json::parse(Document());
  const long before = bench::AllocationCount();
  for (auto _ : state) {
    std::string text = tree.dump();
    benchmark::DoNotOptimize(text.data());
  }
  Rate(state, before);
}
BENCHMARK(BM_NlohmannWriteTree)->Unit(benchmark::kMillisecond);
#endif

// Python's best of five, in seconds of processor time (as the rows compare ours): "loads"
// and "dumps" of the same document.
bool PythonTimes(double& loads, double& dumps) {
  char name[] = "/tmp/kestro-json-bench.XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return false;
  FILE* file = fdopen(fd, "wb");
  std::fwrite(Document().data(), 1, Document().size(), file);
  std::fclose(file);
  const std::string command =
      std::string("/usr/bin/python3 -c \"import json,sys,time\n"
                  "t=open(sys.argv[1],encoding='utf-8').read()\n"
                  "def best(f):\n"
                  "  r=[]\n"
                  "  for _ in range(5):\n"
                  "    s=time.process_time(); f(); r.append(time.process_time()-s)\n"
                  "  return min(r)\n"
                  "o=json.loads(t)\n"
                  "print(best(lambda: json.loads(t)), best(lambda: json.dumps(o, separators=(',',':'))))\" ") +
      name;
  FILE* pipe = popen(command.c_str(), "r");
  bool ok = pipe != nullptr && std::fscanf(pipe, "%lf %lf", &loads, &dumps) == 2;
  if (pipe != nullptr) ok = pclose(pipe) == 0 && ok;
  std::remove(name);
  return ok;
}

class TJsonReporter : public bench::TTimesReporter {
 public:
  void Finalize() override {
    TTimesReporter::Finalize();
    double loads = 0;
    double dumps = 0;
    if (!PythonTimes(loads, dumps)) {
      std::printf("\nPython's json could not be timed\n");
      loads = dumps = 0;
    }
    // Processor times, so that a busy machine's waits count on neither side.
    std::printf("\n%.1f MB document, processor time (ratio: the reference's time / ours)\n",
                Document().size() / 1048576.0);
    std::printf("%-34s %10s %14s %8s  %s\n", "", "ours (ms)", "reference (ms)", "ratio", "target");
    auto row = [&](const char* what, const char* name, double reference, const char* target) {
      const double ours = CpuTime(name);  // milliseconds per iteration (the unit of the runs)
      if (ours > 0 && reference > 0)
        std::printf("%-34s %10.1f %14.1f %8.2f  %s\n", what, ours, reference, reference / ours, target);
    };
    row("read tokens / json.loads", "BM_JsonReadTokens", loads * 1e3, "printed");
    row("read tree / json.loads", "BM_JsonReadTree", loads * 1e3, ">= 1.0");
    row("write tree / json.dumps", "BM_JsonWriteTree", dumps * 1e3, "printed");
    row("read tree / nlohmann parse", "BM_JsonReadTree", CpuTime("BM_NlohmannReadTree"), ">= 0.67 (within 1.5x)");
    row("write tree / nlohmann dump", "BM_JsonWriteTree", CpuTime("BM_NlohmannWriteTree"), ">= 0.83 (within 1.2x)");
  }
};

}  // namespace

int main(int argc, char** argv) {
  kestro::InitializeUnits();
  TJsonReporter reporter;
  return kestro::bench::RunBenchmarks(argc, argv, reporter);
}
