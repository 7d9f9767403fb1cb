// BenchReport: what the benchmarks share to print their ratios: a console
// reporter that remembers every rate each benchmark reached, and the median.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace lumivex::bench {

// Keeps the console table and remembers every rate each benchmark reached.
class TRateReporter : public benchmark::ConsoleReporter {
 public:
  TRateReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto counter = run.counters.find("items_per_second");
      if (run.run_type == Run::RT_Iteration && counter != run.counters.end()) {
        Rates[run.run_name.function_name].push_back(counter->second.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, std::vector<double>> Rates;
};

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The median of the ratios a[i] / b[i] of repetitions run in the same round
// (random interleaving runs every benchmark once per round), so that a
// round the machine slowed down weighs on both sides; 0 when the two
// counts differ.
inline double PairedRatio(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.empty() || a.size() != b.size()) return 0.0;
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i] / b[i]);
  return Median(std::move(ratios));
}

// Other work on the machine moves the rates: unless told otherwise, every
// benchmark runs in seven rounds, interleaved at random, so that medians
// and paired ratios can be compared. Initializes Google Benchmark with the
// command line and these defaults; false when an argument is unknown.
inline bool InitializeWithRounds(int argc, char** argv, double minTime) {
  std::vector<std::string> defaults = {"--benchmark_repetitions=7",
                                       "--benchmark_enable_random_interleaving=true",
                                       "--benchmark_min_time=" + std::to_string(minTime)};
  std::vector<char*> args(argv, argv + argc);
  auto given = [&](const char* flag) {
    for (int i = 1; i < argc; ++i) {
      if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    }
    return false;
  };
  for (std::string& flag : defaults) {
    if (!given(flag.substr(0, flag.find('=')).c_str())) args.push_back(flag.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}  // namespace lumivex::bench
