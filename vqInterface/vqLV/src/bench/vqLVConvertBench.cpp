// Demodulator events converted into LabVIEW arrays by libvqLV.so, with 1, 64
// and 4096 samples per event, at steady size (the arrays already have the
// event's count): events and MB per second, and the resize calls per event.
// Beside it, from the same run, memcpy of the same sample bytes. The host's
// NumericArrayResize comes from the test stand-in library.

#include "BenchRateReporter.hpp"
#include "LVHostStandIn.h"
#include "vqLV.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An event of n demodulator samples in a buffer of vqLvInit's size.
VQEvent* demodEvent(std::uint32_t n) {
  // On success the caller owns the event and gives it back with vqAPIDeallocateEventEx; null is
  // passed on for the benchmarks to report.
  VQEvent* event = vqAPIAllocateEventEx();
  if (event == nullptr) return nullptr;
  event->valueType = VQ_VALUE_TYPE_DEMOD_SAMPLE;
  event->count = n;
  std::snprintf(event->path, sizeof event->path, "/DEV0/DEMODS/0/SAMPLE");
  auto* samples = event->value.demodSample;
  for (std::uint32_t i = 0; i < n; ++i) {
    // The values follow the index: sample 3 has time stamp 1048, x 1.5 and y -1.5.
    samples[i] = VQDemodSample{1000 + 16 * std::uint64_t{i}, 0.5 * i, -0.5 * i, 1e3, 0.1 * i, i, 0, 1.0, 2.0};
  }
  return event;
}

// The handles arrive by value and are disposed from left to right, so the cluster's own fields
// keep their old values and must not be used afterwards.
template <typename... Handles>
void dispose(Handles... handles) {
  (lvStandInDisposeHandle(handles), ...);
}

void ConvertDemodEvents(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  VQEvent* event = demodEvent(n);
  VQLVDemodClusterEx cluster{};
  // This untimed conversion brings the arrays to n elements, so the loop below runs at steady
  // size.
  if (event == nullptr || vqDemodSampleToLVEx(event, &cluster) != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  lvStandInReset();
  for (auto _ : state) {
    // Keeps the result and the array writes observable, otherwise the optimiser could drop work
    // whose output nobody reads.
    benchmark::DoNotOptimize(vqDemodSampleToLVEx(event, &cluster));
    benchmark::ClobberMemory();
  }
  // One item is one event whatever n is, so items_per_second means events per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n * sizeof(VQDemodSample)));
  // An average over the timed conversions: 0 when no array is resized, 9 if each of the cluster's
  // nine arrays took one resize call per event.
  state.counters["resizes_per_event"] = static_cast<double>(lvStandInResizeCalls()) /
                                        static_cast<double>(state.iterations());
  dispose(cluster.timeStamp, cluster.x, cluster.y, cluster.phase, cluster.frequency, cluster.bits, cluster.auxIn0,
          cluster.auxIn1, cluster.trigger);
  vqAPIDeallocateEventEx(event);
}

void MemcpySameBytes(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  VQEvent* event = demodEvent(n);
  if (event == nullptr) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::vector<std::uint8_t> target(n * sizeof(VQDemodSample));
  for (auto _ : state) {
    // Copies the records unsplit into one block allocated before the loop, so the figure holds
    // neither allocation nor sorting into arrays.
    std::memcpy(target.data(), event->value.untyped, target.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * target.size()));
  vqAPIDeallocateEventEx(event);
}

// Each argument becomes part of the benchmark's name, as in ConvertDemodEvents/64. The table in
// main looks results up by that name, so its list of sample counts must match these.
BENCHMARK(ConvertDemodEvents)->Arg(1)->Arg(64)->Arg(4096);
BENCHMARK(MemcpySameBytes)->Arg(1)->Arg(64)->Arg(4096);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  norvex::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nDemodulator events into LabVIEW arrays (vqDemodSampleToLVEx) beside memcpy of the same bytes\n");
  std::printf("%-8s %14s %10s %14s %10s %12s %18s\n", "samples", "events/s", "MB/s", "memcpy ev/s", "MB/s",
              "time ratio", "resizes per event");
  for (const char* samples : {"1", "64", "4096"}) {
    auto figure = [&](const char* function, const char* name) {
      return reporter.counter(std::string(function) + "/" + samples, name);
    };
    const double events = figure("ConvertDemodEvents", "items_per_second");
    const double plainEvents = figure("MemcpySameBytes", "items_per_second");
    // The time ratio is memcpy's event rate over the converter's: 2,000,000 against 500,000 events
    // per second prints 4.00, a conversion taking four times as long. A converter rate of 0 prints
    // 0.00 instead of dividing by it.
    std::printf("%-8s %14.0f %10.1f %14.0f %10.1f %12.2f %18.3f\n", samples, events,
                figure("ConvertDemodEvents", "bytes_per_second") / 1e6, plainEvents,
                figure("MemcpySameBytes", "bytes_per_second") / 1e6, events > 0 ? plainEvents / events : 0.0,
                figure("ConvertDemodEvents", "resizes_per_event"));
  }
  benchmark::Shutdown();
  return 0;
}
