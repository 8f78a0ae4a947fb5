// Sweep points per second in fast mode (settling 0, one sample per point)
// through the sweeper module, beside a hand-written C API loop (asynchronous
// set, then poll until a sample shows the new frequency) against the same
// data server and simulated device in the same run; then the ratio. The device
// streams at VQ_BENCH_DEMOD_RATE records per second (default 50000).

#include "BenchApiSubscription.hpp"
#include "ConnectionDevice.hpp"
#include "DAQSweeper.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace norvex;
using Clock = std::chrono::steady_clock;

constexpr const char* kSamplePath = "/dev0/demods/0/sample";
constexpr const char* kFrequencyPath = "/dev0/oscs/0/freq";
constexpr int kPoints = 200;

std::unique_ptr<test::SimDeviceProcess> gDevice;
std::unique_ptr<test::DataServerProcess> gServer;
double gSweeperRate = 0;
double gHandRate = 0;

// Rounds lie 1000 apart and points 3 apart, so the 200 points of a round span 597 and no two
// rounds overlap: round 1 runs from 101000 to 101597.
double pointFrequency(int round, int i) { return 100000.0 + 1000.0 * round + 3.0 * i; }

void BM_SweeperPoints(benchmark::State& state) {
  exception::ExceptionCarrier carrier;
  DAQSweeper sweeper(carrier, "127.0.0.1", gServer->port(), VQ_API_VERSION_5, 100, "");
  sweeper.set("sweep/device", std::string("dev0"));
  sweeper.set("sweep/samplecount", std::int64_t(kPoints));
  sweeper.set("sweep/bandwidthcontrol", std::int64_t(0));
  sweeper.set("sweep/bandwidth", 1000.0);  // unused by the manual mode, but must be positive
  sweeper.set("sweep/settling/inaccuracy", 0.1);
  sweeper.set("sweep/averaging/tc", 0.0);
  sweeper.set("sweep/averaging/sample", std::int64_t(1));
  sweeper.subscribe(kSamplePath);
  sweeper.start();
  double points = 0;
  double seconds = 0;
  int round = 0;
  for (auto _ : state) {
    // The round rises before its first use, so the three iterations sweep rounds 1 to 3.
    sweeper.set("sweep/start", pointFrequency(++round, 0));
    sweeper.set("sweep/stop", pointFrequency(round, kPoints - 1));
    // The clock starts after the range is set, so the time covers the preparation in execute() as
    // well as the sweep itself.
    const auto start = Clock::now();
    sweeper.execute();
    while (!sweeper.finished()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    points += kPoints;
    seconds += elapsed;
  }
  sweeper.stop();
  while (!sweeper.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  gSweeperRate = points / seconds;
  state.counters["points_per_s"] = gSweeperRate;
}

void BM_HandLoopPoints(benchmark::State& state) {
  norvex::bench::ApiSubscription api(state, gServer->port(), kSamplePath);
  // gHandRate then stays 0, which main() reports as ratio 0.
  if (!api) return;
  VQConnectionProxy* const conn = api.connection();
  VQEvent* const event = api.event();
  double points = 0;
  double seconds = 0;
  // Starts far from the sweeper's rounds: the first one here is 51, at 151000, so no frequency
  // repeats one the oscillator was given before.
  int round = 50;
  for (auto _ : state) {
    ++round;
    const auto start = Clock::now();
    for (int i = 0; i < kPoints; ++i) {
      const double f = pointFrequency(round, i);
      // The set does not wait for the device; the loop below learns from the samples when the
      // value took effect.
      vqAPIAsyncSetDoubleData(conn, kFrequencyPath, f);
      bool shown = false;
      while (!shown) {
        if (vqAPIPollDataEx(conn, event, 100) != VQ_RESULT_SUCCESS) break;
        if (event->valueType != VQ_VALUE_TYPE_DEMOD_SAMPLE) continue;
        for (std::uint32_t k = 0; k < event->count && !shown; ++k) {
          // Points are 3 apart, so a tolerance of 1e-3 cannot take the previous point for the new
          // one.
          shown = std::fabs(event->value.demodSample[k].frequency - f) < 1e-3;
        }
      }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    points += kPoints;
    seconds += elapsed;
  }
  gHandRate = points / seconds;
  state.counters["points_per_s"] = gHandRate;
}

// Manual time makes the reported figure the one given to SetIterationTime, and the fixed count of
// three keeps the library from choosing its own.
BENCHMARK(BM_SweeperPoints)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandLoopPoints)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* rate = std::getenv("VQ_BENCH_DEMOD_RATE");
  try {
    // The device comes first, since the server is started with its address.
    gDevice = std::make_unique<test::SimDeviceProcess>(
        VQ_SIMDEVICE_PATH, std::vector<std::string>{"--demod-rate", rate != nullptr ? rate : "50000", "--clock",
                                                    "1.8e9", "--model", "1", "--tc-limits", "1e-6,100"});
    gServer = std::make_unique<test::DataServerProcess>(VQ_DATASERVER_PATH, std::vector<std::string>{},
                                                        std::chrono::seconds(30), gDevice->address());
    DAQConnection conn("127.0.0.1", gServer->port(), VQ_API_VERSION_5);
    conn.connect();
    test::connectListedDevice(conn, "dev0");
    // The demodulator must follow oscillator 0, the one the hand loop sets, for its samples to
    // show the new frequency.
    conn.setInt("/dev0/demods/0/oscselect", 0);
    // The same value as the lower of the two --tc-limits passed above.
    conn.setDouble("/dev0/demods/0/timeconstant", 1e-6);
    conn.sync();
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "SweeperPointsBench: %s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  std::printf(
      "Fast-mode sweep points: through the sweeper %.1f/s, hand-written C API loop %.1f/s, "
      "ratio %.3f (goal >= 1)\n",
      gSweeperRate, gHandRate, gHandRate > 0 ? gSweeperRate / gHandRate : 0.0);
  // The server goes before the device it is connected to.
  gServer.reset();
  gDevice.reset();
  return 0;
}
