#pragma once
// Keeps the counters of every benchmark run (items and bytes per second and
// a benchmark's own), so that a benchmark's main can print the system's
// figure beside the plain alternative's from the same run.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace bench {

class RateReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, the median of them stands for the benchmark; it is
      // reported after the single repetitions and so replaces them.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      auto& counters = counters_i[Key{nameOf(run), run.threads}];
      for (const auto& counter : run.counters) counters[counter.first] = counter.second.value;
    }
  }

  // `name`: the function's name, followed by "/" and the arguments if it has
  // any ("BM_ApiGet/1"); 0 for a run that did not take place.
  double items(const std::string& name, std::int64_t threads = 1) const {
    return counter(name, "items_per_second", threads);
  }
  double bytes(const std::string& name, std::int64_t threads = 1) const {
    return counter(name, "bytes_per_second", threads);
  }
  // A counter the benchmark set itself ("allocs_per_handover"); 0 when absent.
  double counter(const std::string& name, const std::string& counter, std::int64_t threads = 1) const {
    const auto run = counters_i.find(Key{name, threads});
    if (run == counters_i.end()) return 0.0;
    const auto found = run->second.find(counter);
    return found == run->second.end() ? 0.0 : found->second;
  }

private:
  using Key = std::pair<std::string, std::int64_t>;

  static std::string nameOf(const Run& run) {
    return run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
  }

  std::map<Key, std::map<std::string, double>> counters_i;
};

// The command line with the repetitions of every benchmark run in random
// order, unless it says otherwise: a figure and its reference then share the
// machine's changing load instead of each meeting its own. Pass the result to
// benchmark::Initialize; it points into argv and the returned storage.
class InterleavedArguments {
public:
  InterleavedArguments(int argc, char** argv) : arguments_i(argv, argv + argc) {
    const std::string name = flag_i.substr(0, flag_i.find('='));
    bool given = false;
    for (int i = 1; i < argc; ++i) given = given || std::string(argv[i]).rfind(name, 0) == 0;
    if (!given) arguments_i.push_back(&flag_i[0]);
    count_i = static_cast<int>(arguments_i.size());
  }
  int* argc() { return &count_i; }
  char** argv() { return arguments_i.data(); }

private:
  std::string flag_i = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> arguments_i;
  int count_i = 0;
};

// One row of the table tools/bench gathers from every benchmark's output: the
// measure, the system's figure, the reference's figure from the same run,
// their ratio (figure over reference) and the goal for that ratio.
inline void printSummaryRow(const std::string& measure, double figure, double reference, const std::string& goal) {
  std::printf("@summary\t%s\t%.4g\t%.4g\t%.3f\t%s\n", measure.c_str(), figure, reference,
              reference != 0 ? figure / reference : 0.0, goal.c_str());
}

}  // namespace bench
}  // namespace norvex
