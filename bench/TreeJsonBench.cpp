// The multi-select node tree's JSON for 10,000 node keys (filter and node
// pattern matched, readable names looked up, the nested tree built and
// written), beside Boost.PropertyTree building the same nested tree from the
// same keys and writing it with write_json, in the same run. Reported: ms
// per tree and the ratio.

#include "BenchRateReporter.hpp"
#include "HTMLObjectTree.hpp"
#include "PageFixture.hpp"
#include "PropertyTreeJson.hpp"

#include <benchmark/benchmark.h>
#include <boost/property_tree/ptree.hpp>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace norvex;

// Every node named by its last path element.
const char* const kSignalRules = R"xml(<signalProps>
  <nodeRule match=".*/([^/]*)"><display>${p1}</display></nodeRule>
</signalProps>)xml";

// 10 groups of 10 units of 100 nodes.
const std::vector<std::string>& nodeKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> made;
    char text[64];
    for (int group = 0; group < 10; ++group) {
      for (int unit = 0; unit < 10; ++unit) {
        for (int node = 0; node < 100; ++node) {
          std::snprintf(text, sizeof text, "/dev0/grp%02d/unit%02d/sig%03d", group, unit, node);
          made.push_back(text);
        }
      }
    }
    return made;
  }();
  return keys;
}

ConfigRule everyNode() {
  boost::property_tree::ptree rule;
  rule.put("path-matcher", ".*");
  return ConfigRule(rule);
}

void TreeWidgetJson(benchmark::State& state) {
  test::PageSession session(1, VQ_API_VERSION_5, kSignalRules);
  auto tree = std::make_shared<detail::HTMLObjectTree>("t", "string", "root", &session.context, everyNode(),
                                                       nodeKeys());
  std::string json;
  tree->writeTree(json);  // the readable names are looked up once per session
  std::size_t bytes = 0;
  for (auto _ : state) {
    json.clear();
    tree->writeTree(json);
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
  state.counters["seconds_per_tree"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void PropertyTreeJson(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    boost::property_tree::ptree tree;
    for (const std::string& key : nodeKeys()) {
      tree.put(boost::property_tree::ptree::path_type(key.substr(1), '/'), key);
    }
    std::ostringstream out;
    boost::property_tree::write_json(out, tree, false);
    bytes = out.str().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
  state.counters["seconds_per_tree"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(TreeWidgetJson)->Unit(benchmark::kMillisecond);
BENCHMARK(PropertyTreeJson)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  norvex::bench::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  norvex::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double widget = 1e3 * reporter.counter("TreeWidgetJson", "seconds_per_tree");
  const double reference = 1e3 * reporter.counter("PropertyTreeJson", "seconds_per_tree");
  std::printf(
      "\nnode tree JSON of 10,000 keys: %.2f ms (%.0f bytes); Boost.PropertyTree put + write_json: %.2f ms "
      "(%.0f bytes); ratio %.3f\n",
      widget, reporter.counter("TreeWidgetJson", "json_bytes"), reference,
      reporter.counter("PropertyTreeJson", "json_bytes"), reference > 0 ? widget / reference : 0.0);
  norvex::bench::printSummaryRow("node tree JSON, 10,000 keys: ms (reference: Boost.PropertyTree put + write_json)",
                                 widget, reference, "< 2");
  return 0;
}
