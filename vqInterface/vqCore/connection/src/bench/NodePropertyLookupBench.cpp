// Property lookups per second with the path patterns compiled once, beside
// the plain walk that compiles each pattern it tests on every lookup, from
// the same run and over the same paths.

#include "BenchRateReporter.hpp"
#include "NodePropertyManager.hpp"
#include "NodePropertyTable.hpp"

#include <benchmark/benchmark.h>
#include <boost/regex.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace norvex;

// Early, late and missing rows of both mappings.
const std::vector<std::string> paths = {
    "/dev8/aucarts/0/sample",           "/dev8/demods/3/sample",   "/dev8/sigouts/1/amplitudes/7",
    "/dev8/stats/datastream/bandwidth", "/dev8/foo/bar",           "/dev8/demods/0/sample.Theta",
    "/dev8/scopes/0/wave.1PwrBWN",      "/dev8/auxouts/0/value.X",
};

// The plain walk: every tested pattern is compiled for this one lookup.
template <class Value>
const Value* compileAndMatch(const std::map<std::string, Value>& rows, const std::string& path) {
  for (const auto& row : rows)
    if (boost::regex_match(path, boost::regex(row.first))) return &row.second;
  return nullptr;
}

const PropertyValue& plainLookup(const std::string& path, const std::string& property) {
  const auto stop = path.find('.');
  const NodeProps* props = nullptr;
  if (stop == std::string::npos) {
    props = compileAndMatch(globalNodePropsMapping().rows(), path);
  } else if (const SignalProps* list = compileAndMatch(globalNodeSigPropsMapping().rows(), path.substr(0, stop))) {
    props = findSignal(*list, path.substr(stop + 1));
  }
  if (!props) props = &defaultNodeProps();
  const auto it = props->find(property);
  return it == props->end() ? emptyProp() : it->second;
}

void CompiledOnce(benchmark::State& state) {
  const NodePropertyManager manager;
  for (auto _ : state)
    for (const auto& path : paths) benchmark::DoNotOptimize(&manager.getProperty(path, "display"));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}

void CompiledPerLookup(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& path : paths) benchmark::DoNotOptimize(&plainLookup(path, "display"));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}

BENCHMARK(CompiledOnce);
BENCHMARK(CompiledPerLookup);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  norvex::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double once = reporter.items("CompiledOnce");
  const double perLookup = reporter.items("CompiledPerLookup");
  std::printf("\nProperty lookups per second over %zu paths\n", paths.size());
  std::printf("%16s %20s %8s\n", "compiled once", "compiled per lookup", "ratio");
  std::printf("%16.0f %20.0f %8.1f\n", once, perLookup, perLookup > 0 ? once / perLookup : 0.0);
  benchmark::Shutdown();
  return 0;
}
