// Single-demodulator records appended to the nodes of S sessions and handed
// over to the sessions' output copies, as the device worker does, for S = 1
// and 4: records per second and allocations per hand-over in steady state
// (counted through CountingNew.hpp). Beside it, the plain
// alternative: memcpy of the same 64-byte samples into S fixed buffers.

#include "BenchRateReporter.hpp"
#include "CountingNew.hpp"
#include "DeviceBase.hpp"
#include "GlobalState.hpp"
#include "Node.hpp"
#include "Seq_t.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using norvex::Node;
using norvex::SingleDemodDeviceQMB;

// Records between two hand-overs: a session polling every few milliseconds
// at some hundred kilosamples per second.
constexpr std::size_t kRecordsPerHandOver = 512;

class ClockModel : public norvex::DeviceBase {
public:
  ClockModel() : DeviceBase(nullptr, 0, 0, 0) {}
  double getClockBase() const override { return 1.8e9; }
  double getFrequencyScale() const override { return 1.8e9 * std::ldexp(1.0, -48); }
  double getPhaseScale() const override { return 6.283185307179586 / 65536.0; }
  void createTree(PathMap&) override {}
  void subscribeNodes(NodeMap&) override {}
  void createBackgroundTasks(TaskList&, SessionList&) override {}

protected:
  void initDeviceProperties() override {}
};

// A demodulator record with blocks for demodulators 0 to 3.
std::vector<std::uint8_t> demodRecord() {
  std::vector<std::uint8_t> bytes(24 + 4 * 24, 0);
  bytes[8] = 0x0F;
  for (std::size_t block = 0; block < 4; ++block) {
    const std::uint64_t x = (std::uint64_t{1} << 50) | 1;
    std::memcpy(&bytes[24 + 24 * block], &x, 8);
  }
  return bytes;
}

struct Session {
  Node<SingleDemodDeviceQMB> collecting{"/DEV1/DEMODS/0/SAMPLE", 1, 76};
  Node<SingleDemodDeviceQMB> output{"/DEV1/DEMODS/0/SAMPLE", 1, 76};
  norvex::TimeStampGatingState gates;
};

void NodeAppendAndHandOver(benchmark::State& state) {
  const auto sessionCount = static_cast<std::size_t>(state.range(0));
  norvex::GlobalState global;
  global.deviceModel_i = std::make_shared<ClockModel>();
  std::vector<std::unique_ptr<Session>> sessions;
  for (std::size_t s = 0; s < sessionCount; ++s) sessions.push_back(std::make_unique<Session>());
  std::vector<std::uint8_t> bytes = demodRecord();
  norvex::Seq_t record;
  record.data_i = bytes.data();
  record.length_i = bytes.size();
  record.address_i = 0xC000;

  std::uint64_t stamp = 0;
  auto round = [&]() {
    for (std::size_t r = 0; r < kRecordsPerHandOver; ++r) {
      std::memcpy(bytes.data(), &++stamp, 8);
      for (auto& session : sessions) session->collecting.append(record, 0, global, session->gates);
    }
    for (auto& session : sessions) session->collecting.swapData(session->output);
  };
  // Two rounds bring both buffers of every session to their size.
  round();
  round();
  const std::uint64_t before = norvex::bench::allocationCount();
  std::uint64_t handOvers = 0;
  for (auto _ : state) {
    round();
    handOvers += sessionCount;
    benchmark::DoNotOptimize(sessions.front()->output.samples().data());
  }
  const std::uint64_t allocated = norvex::bench::allocationCount() - before;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecordsPerHandOver));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordsPerHandOver * sessionCount *
                                                    sizeof(SingleDemodDeviceQMB)));
  state.counters["allocs_per_handover"] = static_cast<double>(allocated) / static_cast<double>(handOvers);
  state.counters["sessions"] = static_cast<double>(sessionCount);
}

// The plain alternative: the same samples copied into one fixed buffer per
// session, no decoding, no hand-over.
void MemcpySameBytes(benchmark::State& state) {
  const auto sessionCount = static_cast<std::size_t>(state.range(0));
  const SingleDemodDeviceQMB sample{};
  std::vector<std::vector<SingleDemodDeviceQMB>> buffers(sessionCount,
                                                         std::vector<SingleDemodDeviceQMB>(kRecordsPerHandOver));
  for (auto _ : state) {
    for (std::size_t r = 0; r < kRecordsPerHandOver; ++r) {
      for (auto& buffer : buffers) std::memcpy(&buffer[r], &sample, sizeof sample);
    }
    benchmark::DoNotOptimize(buffers.front().data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecordsPerHandOver));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordsPerHandOver * sessionCount *
                                                    sizeof(SingleDemodDeviceQMB)));
  state.counters["sessions"] = static_cast<double>(sessionCount);
}

BENCHMARK(NodeAppendAndHandOver)->Arg(1)->Arg(4);
BENCHMARK(MemcpySameBytes)->Arg(1)->Arg(4);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  norvex::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nSingle-demodulator records per second, appended and handed over every %zu records\n",
              kRecordsPerHandOver);
  std::printf("%-9s %16s %16s %8s %22s\n", "sessions", "nodes", "memcpy", "ratio", "allocs per hand-over");
  for (const char* sessions : {"1", "4"}) {
    const std::string run = std::string("/") + sessions;
    const double nodes = reporter.items("NodeAppendAndHandOver" + run);
    const double plain = reporter.items("MemcpySameBytes" + run);
    std::printf("%-9s %16.0f %16.0f %8.3f %22.3f\n", sessions, nodes, plain, plain > 0 ? nodes / plain : 0.0,
                reporter.counter("NodeAppendAndHandOver" + run, "allocs_per_handover"));
  }
  benchmark::Shutdown();
  return 0;
}
