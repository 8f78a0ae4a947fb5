#pragma once
// A console reporter that keeps every counter of every run, so that a
// benchmark's summary can print its figures beside the plain alternative's.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace bench {

class CounterReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto& counters = counters_i[{run.run_name.function_name, run.run_name.args}];
      for (const auto& counter : run.counters) counters[counter.first] = counter.second.value;
    }
  }

  // A counter of the run of function with args ("items_per_second" and
  // "bytes_per_second" included); 0 when there was none.
  double counter(const std::string& function, const std::string& args, const std::string& name) const {
    const auto run = counters_i.find({function, args});
    if (run == counters_i.end()) return 0.0;
    const auto found = run->second.find(name);
    return found == run->second.end() ? 0.0 : found->second;
  }

private:
  std::map<std::pair<std::string, std::string>, std::map<std::string, double>> counters_i;
};

}  // namespace bench
}  // namespace norvex
