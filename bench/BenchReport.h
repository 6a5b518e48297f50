// What the benchmark programs share: a console reporter that keeps the time of every run
// for a summary printed after the runs, and the body of main().
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kestro::bench {

// The console output, with the adjusted real time of each run kept by its whole name and,
// for a name of the form "BM_Name/argument", also by benchmark and argument. A derived
// reporter prints its summary in Finalize().
class TTimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      const double t = run.GetAdjustedRealTime();
      times_[name] = t;
      cpu_times_[name] = run.GetAdjustedCPUTime();
      const size_t slash = name.find('/');
      if (slash != std::string::npos) by_argument_[name.substr(0, slash)][name.substr(slash + 1)] = t;
    }
  }

 protected:
  using TTimes = std::map<std::string, double>;

  // Every run's time by its name, in name order.
  const TTimes& Times() const { return times_; }
  // The time of the run of that name; 0 when it did not run.
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }
  // Its processor time: on a busy machine, what the run took without the time it waited.
  double CpuTime(const std::string& name) const {
    auto it = cpu_times_.find(name);
    return it == cpu_times_.end() ? 0 : it->second;
  }
  // Calls row(argument, first's time, second's time) for each argument both benchmarks ran
  // with, in argument order.
  template <class Row>
  void ForEachArgument(const std::string& first, const std::string& second, Row row) const {
    auto a = by_argument_.find(first);
    auto b = by_argument_.find(second);
    if (a == by_argument_.end() || b == by_argument_.end()) return;
    for (const auto& [argument, t] : a->second) {
      auto it = b->second.find(argument);
      if (it != b->second.end()) row(argument, t, it->second);
    }
  }

 private:
  TTimes times_;
  TTimes cpu_times_;
  std::map<std::string, TTimes> by_argument_;
};

// The body of main(): runs the benchmarks the command line selects with that reporter.
inline int RunBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace kestro::bench
