// The recorder's two hot spots. Samples per second through an edge trigger
// with its low-pass on (100 kS/s demodulator data, 1 kHz bandwidth), beside a
// bare second-order IIR loop over the same values in the same run. Then one
// evaluation that cuts 100 windows out of 8 polled demodulator streams, timed
// beside the 0.05 s buffer length that sets how often it runs.

#include "BenchRateReporter.hpp"
#include "ConnectionFakeServer.hpp"
#include "DAQRecorder.hpp"
#include "DAQTrigger.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace norvex;

constexpr std::size_t kRecords = 4096;
constexpr tickType kInterval = 10;  // 1e-6 s ticks: 100 kS/s
using Event = std::unique_ptr<VQEvent, void (*)(VQEvent*)>;

// A 50 Hz sine with a little ripple, as demodulator x.
Event sineEvent(tickType first, const std::string& path = "/dev0/demods/0/sample", std::size_t records = kRecords) {
  Event event(vqAPIAllocateEventEx(), &vqAPIDeallocateEventEx);
  event->valueType = VQ_VALUE_TYPE_DEMOD_SAMPLE;
  event->count = std::uint32_t(records);
  std::strncpy(event->path, path.c_str(), sizeof event->path - 1);
  for (std::size_t i = 0; i < records; ++i) {
    VQDemodSample& s = event->value.demodSample[i];
    s = VQDemodSample{};
    s.timeStamp = first + kInterval * i;
    const double t = double(s.timeStamp) * 1e-6;
    s.x = std::sin(2 * M_PI * 50 * t) + 0.01 * std::sin(2 * M_PI * 20000 * t);
  }
  return event;
}

void EdgeTriggerWithLowPass(benchmark::State& state) {
  TriggerSetting setting;
  setting.devicePath = "/dev0/demods/0/sample";
  setting.source = 0;
  setting.edge = 3;
  setting.bandwidth = 1000;
  setting.endless = true;
  setting.updateThresholds();
  auto trigger = makeTrigger(setting.devicePath, VQ_VALUE_TYPE_DEMOD_SAMPLE, 1e-6, setting);
  Event event = sineEvent(kInterval);
  TriggerTimes times;
  tickType next = kInterval;
  for (auto _ : state) {
    // Each event continues the last one, as a live stream does.
    for (std::size_t i = 0; i < kRecords; ++i) event->value.demodSample[i].timeStamp = next + kInterval * i;
    next += kInterval * kRecords;
    trigger->search(*event, times, 1, 0);
    times.clear();
    trigger->lowpassTrace.clear();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * kRecords));
}

// The plain alternative: the same filter recursion over the same values.
void BareSecondOrderIIR(benchmark::State& state) {
  Event event = sineEvent(kInterval);
  const double b0 = 0.0009446, b1 = 0.0018893, b2 = 0.0009446, a1 = -1.9111971, a2 = 0.9149758;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kRecords; ++i) {
      const double x = event->value.demodSample[i].x;
      const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
    }
    benchmark::DoNotOptimize(y1);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * kRecords));
}

// A recorder holding 0.1 s of 8 demodulator streams with 100 triggers
// queued, ready for the evaluation that cuts their windows.
struct PreparedRecorder {
  explicit PreparedRecorder(test::ConnectionFakeServer& server) {
    recorder = std::make_unique<DAQRecorder>(carrier, "127.0.0.1", server.port(), VQ_API_VERSION_5, 10.0, 1, 0, "");
    recorder->set("trigger/device", std::string("dev0"));
    recorder->set("trigger/0/path", std::string("demods/0/sample"));
    recorder->set("trigger/0/type", std::int64_t(6));  // hardware trigger word
    recorder->set("trigger/0/edge", std::int64_t(1));
    recorder->set("trigger/0/count", std::int64_t(1000));
    recorder->set("trigger/0/delay", -0.0002);
    recorder->set("trigger/0/duration", 0.0005);
    recorder->impl().run();
    recorder->execute();
    recorder->impl().run();
    // 0.1 s of each stream, in events of 1000 samples; the trigger word
    // rises every 1 ms, at 500, 1500, ... The first evaluation sees the
    // 0.1 s, and after one more event the next cuts the 100 windows.
    for (tickType first = 0; first <= 100000; first += 10000) {
      if (first == 100000) recorder->impl().evaluateNow();
      for (int demod = 0; demod < 8; ++demod) {
        Event event = sineEvent(first, "/dev0/demods/" + std::to_string(demod) + "/sample", 1000);
        for (std::size_t i = 0; i < 1000; ++i) {
          VQDemodSample& s = event->value.demodSample[i];
          s.trigger = (s.timeStamp / 500) % 2 == 1 ? 1 : 0;
        }
        recorder->impl().processEvent(*event);
      }
    }
  }
  exception::ExceptionCarrier carrier;
  std::unique_ptr<DAQRecorder> recorder;
};

void EvaluationOf100Windows(benchmark::State& state) {
  test::ConnectionFakeServer server;
  server.setValue("/dev0/clockbase", test::doubleValue(1e6));
  std::uint64_t windows = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PreparedRecorder prepared(server);
    const std::uint64_t before = prepared.recorder->impl().triggerCount();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    prepared.recorder->impl().evaluateNow();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    windows += prepared.recorder->impl().triggerCount() - before;
    prepared.recorder.reset();
    state.ResumeTiming();
  }
  const double n = double(state.iterations() > 0 ? state.iterations() : 1);
  state.counters["windows"] = double(windows) / n;
  state.counters["seconds_per_evaluation"] = seconds / n;
}

BENCHMARK(EdgeTriggerWithLowPass);
BENCHMARK(BareSecondOrderIIR);
BENCHMARK(EvaluationOf100Windows)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RateReporter collected;
  benchmark::RunSpecifiedBenchmarks(&collected);
  const double trigger = collected.items("EdgeTriggerWithLowPass");
  const double bare = collected.items("BareSecondOrderIIR");
  std::printf("\nSamples per second: edge trigger with low-pass %.0f, bare second-order IIR %.0f, ratio %.3f\n",
              trigger, bare, bare > 0 ? trigger / bare : 0.0);
  bench::printSummaryRow("edge trigger with low-pass, samples/s (bare IIR)", trigger, bare, ">= 0.333");
  const std::string evaluation = "EvaluationOf100Windows";
  const double seconds = collected.counter(evaluation, "seconds_per_evaluation");
  std::printf("One evaluation cutting %.0f windows of 8 signals: %.3f ms, %.2f %% of a 0.05 s buffer\n",
              collected.counter(evaluation, "windows"), seconds * 1e3, seconds / 0.05 * 100);
  bench::printSummaryRow("recorder evaluation of 100 windows x 8 signals, s (0.05 s buffer)", seconds, 0.05, "<= 0.1");
  benchmark::Shutdown();
  return 0;
}
