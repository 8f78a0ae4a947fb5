// Demodulator samples per second that a module takes from its own connection
// and hands over through read every 100 ms (the test module, made and driven
// by handle through the client object), beside a bare vqAPIPollDataEx loop
// against the same data server and simulated device in the same run; then
// the ratio. The device streams at VQ_BENCH_DEMOD_RATE records per second
// (default 500000).

#include "BenchApiSubscription.hpp"
#include "ConnectionDevice.hpp"
#include "DAQServer.hpp"
#include "TestModule.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace norvex;
using Clock = std::chrono::steady_clock;

constexpr const char* kSamplePath = "/dev0/demods/0/sample";
constexpr auto kRound = std::chrono::seconds(1);

std::string demodRate() {
  const char* rate = std::getenv("VQ_BENCH_DEMOD_RATE");
  return rate != nullptr ? rate : "500000";
}

std::unique_ptr<test::SimDeviceProcess> gDevice;
std::unique_ptr<test::DataServerProcess> gServer;
double gModuleRate = 0;
double gBareRate = 0;

double samplesIn(DAQNodeTree& tree) {
  const auto found = tree.find(kSamplePath);
  if (found == tree.end()) return 0;
  double count = 0;
  for (const auto& chunk : static_cast<vqData<vqDemodSample>&>(*found->second).chunks()) {
    count += double(chunk->samples.size());
  }
  return count;
}

void BM_ModuleRead(benchmark::State& state) {
  registerModuleMaker("sweep", [](const ModuleArgs& args) -> std::shared_ptr<DAQBase> {
    return std::make_shared<test::TestModule>(*args.carrier, args.host, args.port, args.level, args.sessionName);
  });
  vqDAQServer client("127.0.0.1", gServer->port(), VQ_API_VERSION_5);
  const std::uint64_t handle = client.sweep(10);
  client.subscribe(handle, kSamplePath);
  client.execute(handle);
  DAQNodeTree tree;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  client.read(handle, tree);
  double samples = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    while (Clock::now() - start < kRound) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      tree.clear();
      client.read(handle, tree);
      samples += samplesIn(tree);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  client.finish(handle);
  client.clear(handle);
  registerModuleMaker("sweep", nullptr);
  gModuleRate = samples / seconds;
  state.counters["samples_per_s"] = gModuleRate;
}

void BM_BareApiPoll(benchmark::State& state) {
  norvex::bench::ApiSubscription api(state, gServer->port(), kSamplePath);
  if (!api) return;
  VQConnectionProxy* const conn = api.connection();
  VQEvent* const event = api.event();
  double samples = 0;
  double seconds = 0;
  bool first = true;
  for (auto _ : state) {
    const auto start = Clock::now();
    double count = 0;
    while (Clock::now() - start < kRound) {
      if (vqAPIPollDataEx(conn, event, 10) != VQ_RESULT_SUCCESS) break;
      if (event->valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE) count += event->count;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    // The first round includes the subscription's start-up, as the module's
    // warm-up read does.
    if (!first) {
      samples += count;
      seconds += elapsed;
    }
    first = false;
  }
  gBareRate = seconds > 0 ? samples / seconds : 0;
  state.counters["samples_per_s"] = gBareRate;
}

BENCHMARK(BM_ModuleRead)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareApiPoll)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  try {
    std::string failure = test::startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, gDevice, gServer,
                                                     demodRate());
    if (!failure.empty()) throw std::runtime_error(failure);
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ModuleReadBench: %s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  std::printf(
      "Demodulator samples: through a module and read every 100 ms %.0f/s, bare vqAPIPollDataEx %.0f/s, "
      "ratio %.3f (goal >= 0.8)\n",
      gModuleRate, gBareRate, gBareRate > 0 ? gModuleRate / gBareRate : 0.0);
  gServer.reset();
  gDevice.reset();
  return 0;
}
