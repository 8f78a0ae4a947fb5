// One scope processing job (Hann window, FFT, averaging over shots, filling
// the pyramid with the spectrum) for shots of 2^10 to 2^20 samples, beside a
// bare KISS FFT of the same length (plan, transform, free) in the same run;
// their time ratio per length. Peak memory: each is run once per length in a
// child process of its own, and the children's peak resident sizes are
// compared (both hold the same shot; the difference is what the job adds).

#include "BenchRateReporter.hpp"
#include "DataProcessorWavePNGScope.hpp"

#include <benchmark/benchmark.h>
#include <kiss_fft.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kMinPower = 10;
constexpr int kMaxPower = 20;

norvex::ScopeSamples16 shot(std::size_t n) {
  norvex::ScopeSamples16 samples(n);
  std::mt19937 random(51);
  std::normal_distribution<double> noise(0, 200);
  for (std::size_t i = 0; i < n; ++i) {
    samples[i] = static_cast<std::int16_t>(12000 * std::sin(0.05 * double(i)) + noise(random));
  }
  return samples;
}

norvex::DataProcessorParameters spectrum() {
  norvex::DataProcessorParameters parameters;
  parameters.spectrum_i = true;
  parameters.fftWindow_i = 1;
  return parameters;
}

norvex::ScopeShotProcessingProps props() {
  norvex::ScopeShotProcessingProps p;
  p.dt = 1e-6;
  p.scale = 1.0f / 32768.0f;
  p.averagingCount = 4;
  return p;
}

// The job as the scope thread runs it; the result record lives on, so
// averaging and the pyramid's storage carry over from shot to shot.
void runJob(const norvex::ScopeSamples16& samples, norvex::ProcessedScopeShot<double, float>& result) {
  static const norvex::DataProcessorParameters parameters = spectrum();
  static const norvex::ScopeShotProcessingProps p = props();
  norvex::doProcessScopeShot(samples, p, parameters, result);
  if (result.points == 0) std::abort();
}

void runBareFFT(const norvex::ScopeSamples16& samples, std::vector<kiss_fft_cpx>& in, std::vector<kiss_fft_cpx>& out) {
  const std::size_t n = samples.size();
  for (std::size_t i = 0; i < n; ++i) in[i] = {float(samples[i]) / 32768.0f, 0.0f};
  kiss_fft_cfg cfg = kiss_fft_alloc(int(n), 0, nullptr, nullptr);
  kiss_fft(cfg, in.data(), out.data());
  kiss_fft_free(cfg);
}

void perCall(benchmark::State& state) {
  state.counters["seconds_per_call"] = benchmark::Counter(double(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ScopeJob(benchmark::State& state) {
  const norvex::ScopeSamples16 samples = shot(std::size_t(state.range(0)));
  norvex::ProcessedScopeShot<double, float> result;
  for (auto _ : state) {
    runJob(samples, result);
    benchmark::ClobberMemory();
  }
  perCall(state);
}

void BareKissFFT(benchmark::State& state) {
  const norvex::ScopeSamples16 samples = shot(std::size_t(state.range(0)));
  std::vector<kiss_fft_cpx> in(samples.size());
  std::vector<kiss_fft_cpx> out(samples.size());
  for (auto _ : state) {
    runBareFFT(samples, in, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  perCall(state);
}

void lengths(benchmark::internal::Benchmark* b) {
  for (int p = kMinPower; p <= kMaxPower; ++p) b->Arg(std::int64_t(1) << p);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(ScopeJob)->Apply(lengths);
BENCHMARK(BareKissFFT)->Apply(lengths);

// Peak resident size in KiB of a child that runs `work` once.
long childPeakKiB(const std::function<void()>& work) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  // Children first, while this process has no threads.
  std::vector<std::pair<long, long>> peaks;
  for (int p = kMinPower; p <= kMaxPower; ++p) {
    const std::size_t n = std::size_t(1) << p;
    const long job = childPeakKiB([n] {
      const norvex::ScopeSamples16 samples = shot(n);
      norvex::ProcessedScopeShot<double, float> result;
      runJob(samples, result);
      runJob(samples, result);  // the averaged second shot
    });
    const long bare = childPeakKiB([n] {
      const norvex::ScopeSamples16 samples = shot(n);
      std::vector<kiss_fft_cpx> in(n);
      std::vector<kiss_fft_cpx> out(n);
      runBareFFT(samples, in, out);
    });
    peaks.emplace_back(job, bare);
  }

  norvex::bench::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  norvex::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  for (int p = kMinPower; p <= kMaxPower; ++p) {
    const std::string n = std::to_string(std::int64_t(1) << p);
    norvex::bench::printSummaryRow("scope job 2^" + std::to_string(p) + " samples: ms (reference: bare kiss_fft)",
                                   1e3 * reporter.counter("ScopeJob/" + n, "seconds_per_call"),
                                   1e3 * reporter.counter("BareKissFFT/" + n, "seconds_per_call"), "-");
  }
  for (int p = kMinPower; p <= kMaxPower; ++p) {
    const auto [job, bare] = peaks[std::size_t(p - kMinPower)];
    norvex::bench::printSummaryRow(
        "scope job 2^" + std::to_string(p) + " samples: peak resident MiB (reference: bare kiss_fft)",
        double(job) / 1024.0, double(bare) / 1024.0, "-");
  }
  return 0;
}
