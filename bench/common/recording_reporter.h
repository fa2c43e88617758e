// What the benchmark programs share: running the registered benchmarks while keeping each one's
// real time per iteration, so that main can print its RATIO or RTF lines after the console table.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The console table as usual, and the seconds per iteration of every run by benchmark name
// (for example "OursReal/min_time:1.000").
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) {
        seconds[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

// Runs the benchmarks registered so far with the command line's options and returns the seconds
// per iteration by name; a benchmark that did not run is missing (and reads as 0).
inline std::map<std::string, double> RunRecordedBenchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.seconds;
}
