#pragma once
// Keeps the items and bytes per second of every benchmark run, so that a
// benchmark's main can print the system's figure beside the plain
// alternative's from the same run.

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
      const Key key{nameOf(run), run.threads};
      const auto items = run.counters.find("items_per_second");
      const auto bytes = run.counters.find("bytes_per_second");
      if (items != run.counters.end()) items_i[key] = items->second.value;
      if (bytes != run.counters.end()) bytes_i[key] = bytes->second.value;
    }
  }

  // `name`: the function's name, followed by "/" and the arguments if it has
  // any ("BM_ApiGet/1"); 0 for a run that did not take place.
  double items(const std::string& name, std::int64_t threads = 1) const { return find(items_i, {name, threads}); }
  double bytes(const std::string& name, std::int64_t threads = 1) const { return find(bytes_i, {name, threads}); }

private:
  using Key = std::pair<std::string, std::int64_t>;

  static std::string nameOf(const Run& run) {
    return run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
  }
  static double find(const std::map<Key, double>& values, const Key& key) {
    const auto it = values.find(key);
    return it == values.end() ? 0.0 : it->second;
  }

  std::map<Key, double> items_i;
  std::map<Key, double> bytes_i;
};

}  // namespace bench
}  // namespace norvex
