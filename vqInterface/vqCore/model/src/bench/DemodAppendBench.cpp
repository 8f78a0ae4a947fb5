// Demodulator events appended to a node, in samples per second, for events
// of 1, 64, 4096 and 65536 records with hole filling off and on; beside it,
// memcpy of the same record bytes into a fixed buffer, from the same run.
// Then the allocations of one recycle period (a double-buffer swap, the
// filled chunk handed to a result node, a recycled chunk taken back),
// counted through CountingNew.hpp: zero expected.

#include "CountingNew.hpp"
#include "DAQNode.hpp"
#include "vqAPI.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace norvex;

constexpr tickType kInterval = 900000;
// A chunk is emptied (storage kept) once it holds this many samples.
constexpr std::size_t kChunkSamples = 1 << 20;

using Event = std::unique_ptr<VQEvent, void (*)(VQEvent*)>;

Event demodEvent(std::size_t records) {
  Event event(vqAPIAllocateEventEx(), &vqAPIDeallocateEventEx);
  event->valueType = VQ_VALUE_TYPE_DEMOD_SAMPLE;
  event->count = std::uint32_t(records);
  std::strcpy(event->path, "/dev0/demods/0/sample");
  for (std::size_t i = 0; i < records; ++i) {
    VQDemodSample& s = event->value.demodSample[i];
    s = VQDemodSample{};
    s.timeStamp = kInterval * (i + 1);
    s.x = double(i);
    s.y = 1.0;
  }
  return event;
}

void AppendDemodEvents(benchmark::State& state) {
  const auto records = std::size_t(state.range(0));
  const bool fill = state.range(1) != 0;
  Event event = demodEvent(records);
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->resize(1);
  node->fillHoles(fill);
  auto& chunk = *node->chunks().back();
  chunk.samples.reserve(kChunkSamples + records);
  node->appendData(*event);  // learns the interval
  for (auto _ : state) {
    if (chunk.samples.size() + records > kChunkSamples) chunk.samples.clear();
    // Each event continues the last one on the grid, as a live stream does.
    chunk.timestamp = 0;
    node->appendData(*event);
    benchmark::DoNotOptimize(chunk.samples.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * records));
}

// The plain alternative: the record bytes copied into a fixed buffer.
void MemcpyDemodRecords(benchmark::State& state) {
  const auto records = std::size_t(state.range(0));
  Event event = demodEvent(records);
  std::vector<VQDemodSample> buffer(kChunkSamples + records);
  std::size_t at = 0;
  for (auto _ : state) {
    if (at + records > kChunkSamples) at = 0;
    std::memcpy(&buffer[at], event->value.demodSample, records * sizeof(VQDemodSample));
    at += records;
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * records));
}

// One recycle period of a live node: fill the latest chunk, swap the double
// buffer, hand the filled chunk to the result node, take a recycled chunk
// back, and return the result's chunk to the recycler.
void RecyclePeriod(benchmark::State& state) {
  Event event = demodEvent(4096);
  auto live = std::make_shared<vqData<vqDemodSample>>(true);
  auto result = std::make_shared<vqData<vqDemodSample>>(true);
  auto recycler = std::make_shared<vqData<vqDemodSample>>(true);
  live->resize(2);
  recycler->resize(2);
  auto period = [&] {
    live->chunks().back()->timestamp = 0;
    live->appendData(*event);
    live->swapDoubleBuffer();
    live->transfer(result, 1);
    recycler->transferRecycle(live, 1);
    result->transferAndClear(recycler, 1);
  };
  // Until every chunk in the loop has its storage.
  for (int i = 0; i < 8; ++i) period();
  const std::uint64_t before = norvex::bench::allocationCount();
  for (auto _ : state) period();
  state.counters["allocs_per_period"] = double(norvex::bench::allocationCount() - before) /
                                        double(state.iterations() > 0 ? state.iterations() : 1);
  state.SetItemsProcessed(std::int64_t(state.iterations() * 4096));
}

BENCHMARK(AppendDemodEvents)->ArgsProduct({{1, 64, 4096, 65536}, {0, 1}});
BENCHMARK(MemcpyDemodRecords)->Arg(1)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(RecyclePeriod);

// Keeps each run's counters for the summary table.
class Collect : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      for (const auto& [name, counter] : run.counters) values_i[run.benchmark_name() + ":" + name] = counter.value;
    }
  }
  double value(const std::string& run, const std::string& counter) const {
    const auto found = values_i.find(run + ":" + counter);
    return found == values_i.end() ? 0.0 : found->second;
  }

private:
  std::map<std::string, double> values_i;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collect collected;
  benchmark::RunSpecifiedBenchmarks(&collected);

  std::printf("\nDemodulator samples per second appended to a node, beside memcpy of the same records\n");
  std::printf("%-9s %-6s %16s %16s %8s\n", "records", "fill", "appendData", "memcpy", "ratio");
  for (const char* records : {"1", "64", "4096", "65536"}) {
    const double plain = collected.value(std::string("MemcpyDemodRecords/") + records, "items_per_second");
    for (const char* fill : {"0", "1"}) {
      const double node = collected.value(std::string("AppendDemodEvents/") + records + "/" + fill, "items_per_second");
      std::printf("%-9s %-6s %16.0f %16.0f %8.3f\n", records, fill[0] == '1' ? "on" : "off", node, plain,
                  plain > 0 ? node / plain : 0.0);
    }
  }
  std::printf("Allocations per recycle period: %.3f\n", collected.value("RecyclePeriod", "allocs_per_period"));
  benchmark::Shutdown();
  return 0;
}
