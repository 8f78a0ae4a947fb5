// Time and memory of the DeviceBrandol node tree: the full build of a
// connecting device (parse the 3200-byte self-description, fill the
// address-to-node map, fill the path-to-address map) and the per-session
// copy (another subscribeNodes). Beside them the plain alternatives: cloning
// every node of a built map, and filling a path map from prepared pairs.
// Memory is counted by the global allocation functions of this program.

#include "DeviceBase.hpp"
#include "DeviceID.hpp"
#include "NodeBase.hpp"
#include "SelfDescription.hpp"
#include "VQLogSetup.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

std::atomic<std::uint64_t> allocatedBytes{0};
std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Not inlined, so that GCC matches each delete with a new, not with malloc.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocatedBytes.fetch_add(size, std::memory_order_relaxed);
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using norvex::DeviceBase;

class BenchDeviceID : public norvex::DeviceID {
public:
  BenchDeviceID() : DeviceID(norvex::DeviceUID{norvex::INTERFACE_1GBE, norvex::FAMILY_QMB, 1}) {}
  std::shared_ptr<norvex::IODeviceBase> createIO() override { return nullptr; }
};

std::shared_ptr<DeviceBase> newModel() {
  auto model = DeviceBase::create(std::make_shared<BenchDeviceID>());
  model->serial_i = 2001;
  model->serialText_i = "dev2001";
  return model;
}

const std::vector<std::uint8_t>& description() {
  static const std::vector<std::uint8_t> bytes = norvex::test::makeBrandolSelfDescription();
  return bytes;
}

// Allocation figures of one iteration, averaged over the run.
class MemoryCounter {
public:
  MemoryCounter() : bytes_i(allocatedBytes.load()), count_i(allocations.load()) {}
  void report(benchmark::State& state) const {
    const double iterations = static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(allocatedBytes.load() - bytes_i) / iterations;
    state.counters["allocs"] = static_cast<double>(allocations.load() - count_i) / iterations;
  }

private:
  std::uint64_t bytes_i;
  std::uint64_t count_i;
};

void BM_FullTreeBuild(benchmark::State& state) {
  std::size_t nodes = 0;
  const MemoryCounter memory;
  for (auto _ : state) {
    const auto model = newModel();
    model->parseFeatureList(description());
    DeviceBase::NodeMap nodeMap;
    DeviceBase::PathMap pathMap;
    model->subscribeNodes(nodeMap);
    model->createTree(pathMap);
    nodes = nodeMap.size();
    benchmark::DoNotOptimize(pathMap);
  }
  memory.report(state);
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_FullTreeBuild)->Unit(benchmark::kMillisecond);

void BM_SessionCopy_SubscribeNodes(benchmark::State& state) {
  const auto model = newModel();
  model->parseFeatureList(description());
  const MemoryCounter memory;
  for (auto _ : state) {
    DeviceBase::NodeMap copy;
    model->subscribeNodes(copy);
    benchmark::DoNotOptimize(copy);
  }
  memory.report(state);
}
BENCHMARK(BM_SessionCopy_SubscribeNodes)->Unit(benchmark::kMillisecond);

// Plain alternative: copy the device's built map node by node.
void BM_SessionCopy_PlainClone(benchmark::State& state) {
  const auto model = newModel();
  model->parseFeatureList(description());
  DeviceBase::NodeMap device;
  model->subscribeNodes(device);
  const MemoryCounter memory;
  for (auto _ : state) {
    DeviceBase::NodeMap copy;
    for (const auto& entry : device) copy.emplace_hint(copy.end(), entry.first, entry.second->cloneValue());
    benchmark::DoNotOptimize(copy);
  }
  memory.report(state);
}
BENCHMARK(BM_SessionCopy_PlainClone)->Unit(benchmark::kMillisecond);

void BM_PathMap_CreateTree(benchmark::State& state) {
  const auto model = newModel();
  model->parseFeatureList(description());
  const MemoryCounter memory;
  for (auto _ : state) {
    DeviceBase::PathMap paths;
    model->createTree(paths);
    benchmark::DoNotOptimize(paths);
  }
  memory.report(state);
}
BENCHMARK(BM_PathMap_CreateTree)->Unit(benchmark::kMillisecond);

// Plain alternative: the same pairs, prepared, inserted into a map.
void BM_PathMap_PlainInsert(benchmark::State& state) {
  const auto model = newModel();
  model->parseFeatureList(description());
  DeviceBase::PathMap built;
  model->createTree(built);
  const std::vector<std::pair<std::string, std::uint32_t>> pairs(built.begin(), built.end());
  const MemoryCounter memory;
  for (auto _ : state) {
    DeviceBase::PathMap paths;
    for (const auto& pair : pairs) paths[pair.first] = pair.second;
    benchmark::DoNotOptimize(paths);
  }
  memory.report(state);
}
BENCHMARK(BM_PathMap_PlainInsert)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  norvex::logging::closeLogs();  // the status line of every parse would swamp the figures
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
