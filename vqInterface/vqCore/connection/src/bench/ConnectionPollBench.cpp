// Demodulator samples per second through DAQConnection::poll into a node
// tree, beside a bare vqAPIPollDataEx loop that only counts the samples,
// against the same data server and simulated device in the same run; then
// the ratio. The device streams at VQ_BENCH_DEMOD_RATE records per second
// (default 500000, the highest rate the simulated device holds steadily); both
// loops should keep up with it.

#include "BenchApiSubscription.hpp"
#include "BenchRateReporter.hpp"
#include "ConnectionDevice.hpp"
#include "DAQConnection.hpp"
#include "DataServerProcess.hpp"
#include "vqAPI.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace norvex;

constexpr const char* kSamplePath = "/dev0/demods/0/sample";
// Nominal length of a round; the rates divide by the time measured, as a round can run a little
// longer.
constexpr double kSecondsPerRound = 1.0;

// Read for the device's command line and again for the printed summary, so both name the same
// rate.
std::string demodRate() {
  const char* rate = std::getenv("VQ_BENCH_DEMOD_RATE");
  return rate != nullptr ? rate : "500000";
}

// Connects the device to the server once, through a connection that ends with the constructor;
// each benchmark then opens its own.
struct Fixture {
  Fixture()
      : device(VQ_SIMDEVICE_PATH, {"--demod-rate", demodRate(), "--clock", "1.8e9"}),
        server(VQ_DATASERVER_PATH, {}, std::chrono::seconds(30), device.address()) {
    DAQConnection conn("127.0.0.1", server.port(), VQ_API_VERSION_5);
    conn.connect();
    test::connectListedDevice(conn, "dev0");
  }

  // Must stay declared before `server`, whose initializer needs the device's address. Destruction
  // runs the other way, server first.
  test::SimDeviceProcess device;
  test::DataServerProcess server;
};

// Borrowed from `main`, which owns the fixture; set before the benchmarks run, since their
// functions take only the state.
Fixture* gFixture = nullptr;

void BM_DAQConnectionPoll(benchmark::State& state) {
  DAQConnection conn("127.0.0.1", gFixture->server.port(), VQ_API_VERSION_5);
  conn.connect();
  conn.subscribe(kSamplePath);
  DAQNodeTree tree;
  // Settles, and the node exists.
  for (int round = 0; round < 10 && tree.count(kSamplePath) == 0; ++round) {
    // At most ten rounds of 0.2 s, so about two seconds pass before the benchmark gives up.
    conn.poll(0.2, 10, tree, pollflag::fillHoles, 1);
  }
  if (tree.count(kSamplePath) == 0) {
    state.SkipWithError("no demodulator samples arrive");
    return;
  }
  double samples = 0;
  double seconds = 0;
  for (auto _ : state) {
    // The cast is unchecked and relies on this path holding demodulator samples.
    auto& node = static_cast<vqData<vqDemodSample>&>(*tree[kSamplePath]);
    // Clearing happens before the clock starts, and it makes the size after the poll the count of
    // this round alone.
    node.latestChunk().samples.clear();  // capacity kept: no growth across rounds
    const auto start = std::chrono::steady_clock::now();
    conn.poll(kSecondsPerRound, 10, tree, pollflag::fillHoles, 1);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    samples += double(node.latestChunk().samples.size());
    seconds += elapsed;
  }
  conn.unsubscribe(kSamplePath);
  state.counters["samples_per_s"] = samples / seconds;
}

void BM_BareApiPoll(benchmark::State& state) {
  norvex::bench::ApiSubscription api(state, gFixture->server.port(), kSamplePath);
  if (!api) return;
  VQConnectionProxy* const conn = api.connection();
  VQEvent* const event = api.event();
  // Returns the number of samples, or -1 when a poll fails, which no count can be. The deadline is
  // tested only between polls, so the last one may run past it.
  auto pollFor = [&](double seconds) {
    double count = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (vqAPIPollDataEx(conn, event, 10) != VQ_RESULT_SUCCESS) return -1.0;
      // One event can carry several samples, so its count is added; events of other types are
      // passed over.
      if (event->valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE) count += event->count;
    }
    return count;
  };
  // Lets the stream settle as in the other benchmark; the count is dropped.
  pollFor(0.2);
  double samples = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double count = pollFor(kSecondsPerRound);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (count < 0) {
      state.SkipWithError("poll failed");
      // A skipped benchmark has to leave the loop itself.
      break;
    }
    state.SetIterationTime(elapsed);
    samples += count;
    seconds += elapsed;
  }
  // A failure in the first round leaves `seconds` at 0, and the counter is then 0 instead of 0/0.
  state.counters["samples_per_s"] = seconds > 0 ? samples / seconds : 0;
}

// Manual time takes the value given to `SetIterationTime`, leaving the clearing out. The fixed
// count makes three rounds of about a second each.
BENCHMARK(BM_DAQConnectionPoll)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareApiPoll)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Declared outside the `try` so that the processes live until `main` returns.
  std::unique_ptr<Fixture> fixture;
  bench::RateReporter reporter;
  try {
    fixture = std::make_unique<Fixture>();
    gFixture = fixture.get();
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& e) {
    // Reached when the device or server does not start, as the fixture's constructor throws.
    std::fprintf(stderr, "ConnectionPollBench: %s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  // Looked up by the benchmark's function name and the counter's name; renaming either there needs
  // the same change here.
  const double pollRate = reporter.counter("BM_DAQConnectionPoll", "samples_per_s");
  const double bareRate = reporter.counter("BM_BareApiPoll", "samples_per_s");
  // The goal is only printed and does not affect the exit code. For example, 450000/s beside
  // 500000/s gives 0.900.
  std::printf(
      "Demodulator samples at %s records/s: DAQConnection::poll into a tree %.0f/s, bare vqAPIPollDataEx %.0f/s, "
      "ratio %.3f (goal >= 0.9)\n",
      demodRate().c_str(), pollRate, bareRate, bareRate > 0 ? pollRate / bareRate : 0.0);
  gFixture = nullptr;
  return 0;
}
