// The wave pyramid's range queries beside a plain scan of the same samples,
// in the same run: getStatistics (budget 1000) and getDecimated (800 columns,
// 8 x 800 points) over 10^3 to 10^8 samples against std::minmax_element over
// the same range. The pyramid's cost stays flat while the scan's grows with
// the length, so their ratio falls. Appending beside std::vector::push_back.
// SVGWrite writes the visible range as an SVG wave of a plot 800 pixels
// wide and reports its bytes, which the plot width bounds at every length.
//
// The wave of up to 10^7 samples keeps double values (24 bytes a raw sample,
// about 350 MB with the scan's copy). In those 24 bytes 10^8 samples would
// take 2.4 GB for the raw level alone, so the 10^8 row reads a wave of 4-byte
// positions and values: 16 bytes a raw sample, about 2.4 GB with the coarser
// levels and the scan's float copy. Its SVG write is left out: the wave
// processors keep double values, and the bytes are bounded at 10^7 already.

#include "BenchRateReporter.hpp"
#include "DataProcessorWaveSVG.hpp"
#include "SamplePyramidDecimator.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Pyramid = norvex::SamplePyramidDecimator<double, double>;

constexpr std::size_t kLongest = 10'000'000;
constexpr std::int64_t kLengths[] = {1'000, 10'000, 100'000, 1'000'000, 10'000'000};
constexpr std::int64_t kHuge = 100'000'000;
constexpr std::size_t kColumns = 800;
constexpr std::size_t kAppended = 1'000'000;

// One wave of kLongest samples, kept in a wave processor's pyramid and as
// plain values.
// The samples of both waves.
template <typename V>
void fill(std::size_t n, std::vector<V>& values, std::function<void(std::size_t, V)> push) {
  std::mt19937_64 random(49);
  std::normal_distribution<double> noise(0, 0.1);
  values.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const V v = static_cast<V>(std::sin(1e-4 * static_cast<double>(i)) + noise(random));
    values.push_back(v);
    push(i, v);
  }
}

struct Wave {
  norvex::DataProcessorWaveSVG processor{"bench", "/bench", 0};
  Pyramid& pyramid = processor.decimator();
  std::vector<double> values;
  Wave() {
    pyramid.rawLevel().reserve(kLongest);
    fill<double>(kLongest, values, [this](std::size_t i, double v) { pyramid.push_back(static_cast<double>(i), v); });
  }
};

// kHuge samples in 16 bytes each.
struct HugeWave {
  norvex::SamplePyramidDecimator<std::uint32_t, float> pyramid{6};
  std::vector<float> values;
  HugeWave() {
    pyramid.rawLevel().reserve(kHuge);
    fill<float>(kHuge, values, [this](std::size_t i, float v) { pyramid.push_back(static_cast<std::uint32_t>(i), v); });
  }
};

// Built on first use, before the first measurement of its benchmarks.
template <typename W>
W& wave() {
  static W w;
  return w;
}

void perCall(benchmark::State& state) {
  state.counters["seconds_per_call"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename W>
void GetStatistics(benchmark::State& state) {
  const W& w = wave<W>();
  const auto end = static_cast<decltype(w.pyramid.rawLevel().getFirstHorizontal())>(state.range(0));
  for (auto _ : state) {
    norvex::WaveStatistics statistics;
    w.pyramid.getStatistics(0, end, 1000, statistics);
    benchmark::DoNotOptimize(statistics.max_i);
  }
  perCall(state);
}

template <typename W>
void GetDecimated(benchmark::State& state) {
  const W& w = wave<W>();
  const auto end = static_cast<decltype(w.pyramid.rawLevel().getFirstHorizontal())>(state.range(0));
  std::vector<norvex::DecimatedColumn> columns(kColumns);
  for (auto _ : state) {
    w.pyramid.getDecimated(0, end, 8 * kColumns, false, columns);
    benchmark::DoNotOptimize(columns.data());
  }
  perCall(state);
}

template <typename W>
void MinMaxElement(benchmark::State& state) {
  const W& w = wave<W>();
  const auto last = w.values.begin() + state.range(0);
  for (auto _ : state) {
    auto range = std::minmax_element(w.values.begin(), last);
    benchmark::DoNotOptimize(range);
  }
  perCall(state);
}

norvex::Limit axis(double end, std::int64_t length) {
  norvex::Limit l;
  l.setScreenLength(length);
  l.setPMax(end);
  l.setPEnd(end);
  return l;
}

void SVGWrite(benchmark::State& state) {
  Wave& w = wave<Wave>();
  w.processor.updateTransform(axis(static_cast<double>(state.range(0)), static_cast<std::int64_t>(kColumns)),
                              axis(1.5, 300));
  std::ostringstream out;
  for (auto _ : state) {
    out.str(std::string());
    w.processor.write(out);
  }
  perCall(state);
  state.counters["svg_bytes"] = static_cast<double>(out.str().size());
}

void PyramidPushBack(benchmark::State& state) {
  Pyramid pyramid(6);
  for (auto _ : state) {
    pyramid.clear();  // keeps the capacities, as a refilled wave does
    for (std::size_t i = 0; i < kAppended; ++i) pyramid.push_back(static_cast<double>(i), 0.5);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kAppended));
}

void VectorPushBack(benchmark::State& state) {
  std::vector<std::pair<double, double>> samples;
  for (auto _ : state) {
    samples.clear();
    for (std::size_t i = 0; i < kAppended; ++i) samples.push_back({static_cast<double>(i), 0.5});
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kAppended));
}

void lengths(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : kLengths) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

void huge(benchmark::internal::Benchmark* b) { b->Arg(kHuge)->Unit(benchmark::kMicrosecond); }

BENCHMARK_TEMPLATE(GetStatistics, Wave)->Name("GetStatistics")->Apply(lengths);
BENCHMARK_TEMPLATE(GetDecimated, Wave)->Name("GetDecimated")->Apply(lengths);
BENCHMARK_TEMPLATE(MinMaxElement, Wave)->Name("MinMaxElement")->Apply(lengths);
BENCHMARK_TEMPLATE(GetStatistics, HugeWave)->Name("GetStatistics")->Apply(huge);
BENCHMARK_TEMPLATE(GetDecimated, HugeWave)->Name("GetDecimated")->Apply(huge);
BENCHMARK_TEMPLATE(MinMaxElement, HugeWave)->Name("MinMaxElement")->Apply(huge);
BENCHMARK(SVGWrite)->Apply(lengths);
BENCHMARK(PyramidPushBack)->Unit(benchmark::kMillisecond);
BENCHMARK(VectorPushBack)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  norvex::bench::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  wave<Wave>();  // built once, outside every measurement
  norvex::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%10s | %14s %14s %14s | %10s %10s\n", "samples", "getStatistics", "getDecimated", "minmax_element",
              "stats/scan", "decim/scan");
  auto micros = [&](const char* name, std::int64_t n) {
    return 1e6 * reporter.counter(std::string(name) + "/" + std::to_string(n), "seconds_per_call");
  };
  std::vector<std::int64_t> all(std::begin(kLengths), std::end(kLengths));
  all.push_back(kHuge);
  for (std::int64_t n : all) {
    const double stats = micros("GetStatistics", n), decimated = micros("GetDecimated", n),
                 scan = micros("MinMaxElement", n);
    std::printf("%10lld | %12.2fus %12.2fus %12.2fus | %10.3f %10.3f\n", static_cast<long long>(n), stats, decimated,
                scan, scan > 0 ? stats / scan : 0.0, scan > 0 ? decimated / scan : 0.0);
  }
  for (std::int64_t n : all) {
    const std::string length = "1e" + std::to_string(static_cast<int>(std::lround(std::log10(n))));
    norvex::bench::printSummaryRow("wave getStatistics, " + length + " samples: us (reference: minmax_element)",
                                   micros("GetStatistics", n), micros("MinMaxElement", n), "flat; < 1 from 1e5");
    norvex::bench::printSummaryRow(
        "wave getDecimated 800 columns, " + length + " samples: us (reference: minmax_element)",
        micros("GetDecimated", n), micros("MinMaxElement", n), "flat; < 1 from 1e6");
    if (n == kHuge) continue;
    norvex::bench::printSummaryRow("wave SVG write 800 pixels, " + length + " samples: us (reference: minmax_element)",
                                   micros("SVGWrite", n), micros("MinMaxElement", n), "flat; < 1 from 1e6");
    // Two points of at most 24 bytes for each pixel column bound the output.
    norvex::bench::printSummaryRow(
        "wave SVG bytes, " + length + " samples (reference: 800 pixels x 2 points x 24 bytes)",
        reporter.counter("SVGWrite/" + std::to_string(n), "svg_bytes"), static_cast<double>(kColumns * 2 * 24), "< 1");
  }
  const double pyramid = reporter.items("PyramidPushBack"), vector = reporter.items("VectorPushBack");
  // Every sample merges into level 1 by the running mean, whose division
  // bounds the rate; a fast demodulator stream needs 0.1 M samples/s.
  norvex::bench::printSummaryRow("wave push_back: M samples/s (reference: std::vector push_back)", pyramid / 1e6,
                                 vector / 1e6, "> 0.05");
  return 0;
}
