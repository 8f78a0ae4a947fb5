// The raster image's writers beside their plain alternatives, in the same
// run: the PNG write of a 1000 x 400 image with 1 and 3 drawn layers beside
// zlib's compress2 at the same level (3) of the same RGBA bytes, and the
// run-length canvas form beside a memcpy of those bytes. The PNG write
// composites, compresses and base64-encodes; compress2 only compresses.

#include "BenchRateReporter.hpp"
#include "PNGInterface.hpp"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kWidth = 1000;
constexpr std::int64_t kHeight = 400;

// A noisy wave per layer, one vertical envelope line per column as the
// raster processors draw it.
norvex::PNGInterface<true> drawn(std::int64_t layers) {
  norvex::PNGInterface<true> image;
  image.setSize(kWidth, kHeight);
  std::mt19937 random(50);
  std::normal_distribution<double> noise(0, 8);
  for (std::int64_t k = 0; k < layers; ++k) {
    image.setCurrentLayer("wave" + std::to_string(k));
    image.getColorMap().setGradient(int(60 * k), 0, 255);
    for (std::int64_t x = 0; x < kWidth; ++x) {
      const double centre = 200 + 120 * std::sin(0.01 * double(x) + double(k));
      image.line(x, std::int64_t(centre - 10 + noise(random)), x, std::int64_t(centre + 10 + noise(random)), 80);
    }
  }
  return image;
}

norvex::PNGInterface<true>& image(std::int64_t layers) {
  static norvex::PNGInterface<true> one = drawn(1);
  static norvex::PNGInterface<true> three = drawn(3);
  return layers == 1 ? one : three;
}

// The composited RGBA bytes of the image, as the PNG write builds them.
const std::vector<std::uint32_t>& rgba(std::int64_t layers) {
  static std::vector<std::uint32_t> pixels[2];
  auto& p = pixels[layers == 1 ? 0 : 1];
  if (p.empty()) {
    std::ostringstream out;
    image(layers).write(out);
    p = image(layers).pixels();
  }
  return p;
}

void perCall(benchmark::State& state) {
  state.counters["seconds_per_call"] = benchmark::Counter(double(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void PNGWrite(benchmark::State& state) {
  auto& img = image(state.range(0));
  std::ostringstream out;
  for (auto _ : state) {
    out.str(std::string());
    img.write(out);
  }
  perCall(state);
  state.counters["png_bytes"] = double(img.encoded().size());
}

void Compress2(benchmark::State& state) {
  const auto& pixels = rgba(state.range(0));
  const uLong size = uLong(pixels.size() * 4);
  std::vector<Bytef> compressed(compressBound(size));
  uLongf length = 0;
  for (auto _ : state) {
    length = uLongf(compressed.size());
    compress2(compressed.data(), &length, reinterpret_cast<const Bytef*>(pixels.data()), size, 3);
    benchmark::DoNotOptimize(compressed.data());
  }
  perCall(state);
  state.counters["zlib_bytes"] = double(length);
}

void RawWrite(benchmark::State& state) {
  auto& img = image(state.range(0));
  std::ostringstream out;
  for (auto _ : state) {
    out.str(std::string());
    img.writeRaw(out);
  }
  perCall(state);
  state.counters["raw_bytes"] = double(out.str().size());
}

void Memcpy(benchmark::State& state) {
  const auto& pixels = rgba(state.range(0));
  std::vector<std::uint32_t> copy(pixels.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), pixels.data(), pixels.size() * 4);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  perCall(state);
}

void layers(benchmark::internal::Benchmark* b) { b->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond); }

BENCHMARK(PNGWrite)->Apply(layers);
BENCHMARK(Compress2)->Apply(layers);
BENCHMARK(RawWrite)->Apply(layers);
BENCHMARK(Memcpy)->Apply(layers);

}  // namespace

int main(int argc, char** argv) {
  norvex::bench::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  rgba(1);  // drawn and composited once, outside every measurement
  rgba(3);
  norvex::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto millis = [&](const char* name, int n) {
    return 1e3 * reporter.counter(std::string(name) + "/" + std::to_string(n), "seconds_per_call");
  };
  for (int n : {1, 3}) {
    const std::string layers = std::to_string(n) + (n == 1 ? " layer" : " layers");
    norvex::bench::printSummaryRow("PNG write 1000x400, " + layers + ": ms (reference: zlib compress2 level 3)",
                                   millis("PNGWrite", n), millis("Compress2", n), "< 3");
    norvex::bench::printSummaryRow("PNG bytes 1000x400, " + layers + " (reference: compress2 bytes)",
                                   reporter.counter("PNGWrite/" + std::to_string(n), "png_bytes"),
                                   reporter.counter("Compress2/" + std::to_string(n), "zlib_bytes"), "< 1.5");
    norvex::bench::printSummaryRow("raw canvas write 1000x400, " + layers + ": ms (reference: memcpy of the RGBA)",
                                   millis("RawWrite", n), millis("Memcpy", n), "-");
  }
  return 0;
}
