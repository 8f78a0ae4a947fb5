// The path registry's update plus the page tree's writeUpdate for 1k and 10k
// page objects, each bound to a /local path, with none or one path changed
// per poll; beside it, in the same run, a plain std::map walk over as many
// entries with one look-up in a second map per entry (what a node handler
// costs at least). Reported: ns per handler, the ratio, and allocations per
// handler of an unchanged poll (goal: none).

#include "BenchRateReporter.hpp"
#include "CountingNew.hpp"
#include "HTMLObjectBase.hpp"
#include "PageSession.hpp"
#include "PathSubscription.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace norvex;

// A session of its own: configuration files in a temporary folder, a
// connection that never connects.
using Session = test::PageSession;

// A page object showing one number.
class Field : public HTMLObjectBase {
public:
  Field(SessionContext* context, const std::string& id) : HTMLObjectBase(id, "int", "root", context) {}
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override {
    if (paths_i.empty()) return writeChildren(chunk, builder);
    writeDataStart(chunk, id_i, "int");
    chunk << context_i->paths_i.getInt(paths_i.front()) << "</data>\n";
  }
};

std::string pathOf(std::size_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "/local/p%06zu", i);
  return text;
}

std::map<std::int64_t, double> unchangedAllocations;

void Registry(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const bool oneChanged = state.range(1) != 0;
  Session s;
  auto root = std::make_shared<Field>(&s.context, "root");
  for (std::size_t i = 0; i < count; ++i) {
    root->addChild(std::make_shared<Field>(&s.context, "f" + std::to_string(i)), {pathOf(i)});
    s.paths.init(pathOf(i), std::int64_t(0));
  }
  ResponseBuilder builder(false);
  ResponseChunk& chunk = builder.createResponseChunk();
  const std::string changedPath = pathOf(count / 2);
  std::int64_t value = 0;
  // Settle: the first update reports every new path, the first write is full.
  s.paths.update(s.pollTree);
  root->writeUpdate(chunk, builder);
  chunk.str(std::string());
  const std::uint64_t before = bench::allocationCount();
  for (auto _ : state) {
    if (oneChanged) s.paths.set(changedPath, ++value);
    s.paths.update(s.pollTree);
    root->writeUpdate(chunk, builder);
    if (oneChanged) chunk.seekp(0);
  }
  const double allocations = double(bench::allocationCount() - before);
  if (!oneChanged) unchangedAllocations[state.range(0)] = allocations / double(state.iterations() * count);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

struct Entry {
  std::uint64_t changedGeneration = 0;
  std::uint64_t generation = 1;
};

// The plain walk: every entry in path order, one look-up in a second map.
void MapWalk(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::map<std::string, Entry> entries;
  std::map<std::string, int> polled;
  for (std::size_t i = 0; i < count; ++i) {
    entries.emplace(pathOf(i), Entry());
    polled.emplace(pathOf(i), int(i));
  }
  std::uint64_t changed = 0;
  for (auto _ : state) {
    for (auto& entry : entries) {
      if (polled.find(entry.first) != polled.end() && entry.second.changedGeneration >= entry.second.generation) {
        ++changed;
      }
      ++entry.second.generation;
    }
    benchmark::DoNotOptimize(changed);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

BENCHMARK(Registry)->Args({1000, 0})->Args({1000, 1})->Args({10000, 0})->Args({10000, 1});
BENCHMARK(MapWalk)->Arg(1000)->Arg(10000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  norvex::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nns per handler: registry update + writeUpdate, beside a std::map walk with one look-up each\n");
  std::printf("%8s %10s %12s %12s %8s %16s\n", "paths", "changed", "registry", "map walk", "ratio", "allocs/handler");
  for (const std::int64_t count : {1000, 10000}) {
    const double walk = 1e9 / reporter.items("MapWalk/" + std::to_string(count));
    for (const int changed : {0, 1}) {
      const double registry = 1e9 / reporter.items("Registry/" + std::to_string(count) + "/" + std::to_string(changed));
      const double allocations = changed == 0 ? unchangedAllocations[count] : -1;
      std::printf("%8lld %10d %12.1f %12.1f %8.2f %16s\n", static_cast<long long>(count), changed, registry, walk,
                  registry / walk, changed == 0 ? std::to_string(allocations).c_str() : "-");
      norvex::bench::printSummaryRow("ns per handler, registry update + writeUpdate, " + std::to_string(count) +
                                         " /local paths, " + std::to_string(changed) + " changed (vs map walk)",
                                     registry, walk, "-");
    }
    norvex::bench::printSummaryRow("allocations per unchanged handler, " + std::to_string(count) + " paths",
                                   unchangedAllocations[count], 0, "0");
  }
  benchmark::Shutdown();
  return 0;
}
