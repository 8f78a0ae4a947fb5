// One zoom FFT block of 2^10 to 2^20 samples: doFFT (window, quantity and
// transform) plus assign (scaled spectrum, grid and filter response into the
// result record), beside a bare fftw_execute of the same length and flags
// from the same run, for the complex mode 0 and the amplitude mode 1.

#include "BenchRateReporter.hpp"
#include "BinaryFFT.hpp"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace norvex;

constexpr std::uint64_t kDelta = 900000;
constexpr int kModes[] = {0, 1};

std::vector<VQDemodSample> stream(std::size_t count) {
  std::vector<VQDemodSample> out(count);
  for (std::size_t k = 0; k < count; ++k) {
    out[k].timeStamp = 1000 + k * kDelta;
    out[k].x = 0.5 + 0.1 * std::cos(0.01 * double(k));
    out[k].y = 0.1 * std::sin(0.01 * double(k));
    out[k].frequency = 1000.0;
  }
  return out;
}

void BlockTransform(benchmark::State& state) {
  const auto bits = std::uint64_t(state.range(0));
  const auto mode = std::uint64_t(state.range(1));
  impl::BinaryFFT block(bits, mode, false, 0.0, 0, 1e-3, 4, 1 / 1.8e9, FFT_WINDOW_HANN);
  const auto samples = stream(std::size_t(1) << bits);
  block.appendSamples(samples.data(), samples.size());
  block.setFFTSize(block.blockSize());
  vqAnyCluster cluster;
  for (const char* name : impl::BinaryFFT::kVectorElements) cluster.elements[name];
  for (const char* name : impl::BinaryFFT::kScalarElements) cluster.elements[name];
  block.doFFT();  // plans once, as the first full spectrum does
  for (auto _ : state) {
    block.doFFT();
    block.assign(cluster);
    benchmark::DoNotOptimize(cluster.elements.at("r").data());
  }
  state.SetItemsProcessed(state.iterations());
}

// The plain alternative: the transform alone on FFTW's own buffers.
void BareExecute(benchmark::State& state) {
  const int n = 1 << state.range(0);
  const bool complex = state.range(1) == 0;
  fftw_complex* out = fftw_alloc_complex(std::size_t(n));
  fftw_complex* in = fftw_alloc_complex(std::size_t(n));
  double* real = fftw_alloc_real(std::size_t(n));
  for (int k = 0; k < n; ++k) {
    in[k][0] = real[k] = std::cos(0.01 * k);
    in[k][1] = 0.0;
  }
  fftw_plan plan = complex ? fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE)
                           : fftw_plan_dft_r2c_1d(n, real, out, FFTW_ESTIMATE);
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(out);
  }
  fftw_destroy_plan(plan);
  fftw_free(real);
  fftw_free(in);
  fftw_free(out);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BlockTransform)->ArgsProduct({{10, 12, 14, 16, 18, 20}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BareExecute)->ArgsProduct({{10, 12, 14, 16, 18, 20}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  norvex::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMicroseconds per block: doFFT + assign beside a bare fftw_execute (FFTW_ESTIMATE)\n");
  std::printf("%-6s %-5s %14s %14s %8s\n", "bits", "mode", "block", "fftw_execute", "ratio");
  for (int bits = 10; bits <= 20; bits += 2) {
    for (int mode : kModes) {
      const std::string args = "/" + std::to_string(bits) + "/" + std::to_string(mode);
      const double block = reporter.items("BlockTransform" + args);
      const double bare = reporter.items("BareExecute" + args);
      if (block <= 0 || bare <= 0) continue;
      std::printf("%-6d %-5d %14.1f %14.1f %8.2f\n", bits, mode, 1e6 / block, 1e6 / bare, bare / block);
      // Figures in microseconds per block: the ratio is block time over bare time.
      norvex::bench::printSummaryRow(
          "zoom FFT block 2^" + std::to_string(bits) + " mode " + std::to_string(mode) + " (us per block)", 1e6 / block,
          1e6 / bare, bits >= 16 ? "<= 3" : "-");
    }
  }
  benchmark::Shutdown();
  return 0;
}
