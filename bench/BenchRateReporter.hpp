#pragma once
// A console reporter that also keeps the items per second of every run, by
// benchmark function and thread count, for the summary a benchmark prints.

#include <benchmark/benchmark.h>

#include <cstdint>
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
      const auto rate = run.counters.find("items_per_second");
      if (rate != run.counters.end()) rates_i[{run.run_name.function_name, run.threads}] = rate->second.value;
    }
  }
  double rate(const std::string& function, std::int64_t threads) const {
    const auto found = rates_i.find({function, threads});
    return found == rates_i.end() ? 0.0 : found->second;
  }

private:
  std::map<std::pair<std::string, std::int64_t>, double> rates_i;
};

}  // namespace bench
}  // namespace norvex
