// 10^6 demodulator records saved as CSV, in lines and megabytes per second,
// beside a plain fprintf loop writing the same lines into a file of the same
// folder, from the same run. Files go to VQ_BENCH_DIR (default /tmp).

#include "BenchRateReporter.hpp"
#include "CSVInterface.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using namespace norvex;
namespace fs = std::filesystem;

constexpr std::size_t kRecords = 1000000;

std::string benchFolder() {
  // The process id keeps simultaneous runs apart. The benchmarks delete this folder with all its
  // contents, so the name must not be one that is used for anything else.
  const char* base = std::getenv("VQ_BENCH_DIR");
  return (fs::path(base != nullptr ? base : "/tmp") / ("vqcsvbench." + std::to_string(::getpid()))).string();
}

std::shared_ptr<vqData<vqDemodSample>> demodNode() {
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->resize(1);
  // The chunk exists only after the resize above.
  auto& samples = node->chunks().back()->samples;
  samples.resize(kRecords);
  for (std::size_t i = 0; i < kRecords; ++i) {
    vqDemodSample& s = samples[i];
    // Steps of 900000 from a fixed start: record 2 gets 123458589000. The ULL constants keep the
    // product in 64 bits.
    s.timestamp = 123456789000ULL + 900000ULL * i;
    s.x = 1e-3 * std::sin(double(i) * 1e-3);
    s.y = 1e-3 * std::cos(double(i) * 1e-3);
    s.frequency = 100000.00012345 + double(i) * 1e-7;
    // Rises from 0 to 6.282, just under two pi, and then starts again.
    s.phase = double(i % 6283) * 1e-3;
    s.bits = std::uint32_t(i & 0xFF);
    s.trigger = 0;
    s.auxin0 = 0.5;
    s.auxin1 = -0.25;
  }
  return node;
}

void CSVSaveDemod(benchmark::State& state) {
  const auto node = demodNode();
  DAQNodeTree tree;
  tree["/dev0/demods/0/sample"] = node;
  const std::string folder = benchFolder();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    // Removing the folder and building the writer both lie inside the timed loop and count towards
    // the rate. Without the removal, a save would meet the files of the one before.
    fs::remove_all(folder);
    CSVInterface csv("Tarnwick AG", "Corvix Data Structure", 0, "bench", "; ");
    csv.save(folder, tree);
    bytes += csv.getBytesSaved();
  }
  fs::remove_all(folder);
  // The library wants totals over all iterations: 5 runs give 5,000,000 items, and the bytes are
  // summed in the loop for the same reason.
  state.SetItemsProcessed(std::int64_t(state.iterations() * kRecords));
  state.SetBytesProcessed(std::int64_t(bytes));
}

// The plain alternative: the same lines, header included, through fprintf.
void FprintfDemod(benchmark::State& state) {
  const auto node = demodNode();
  const auto& samples = node->chunks().back()->samples;
  const std::string folder = benchFolder();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Append mode still starts with an empty file, because the folder has just been removed and
    // created again.
    FILE* file = std::fopen((folder + "/plain.csv").c_str(), "a");
    if (file == nullptr) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError("cannot open the file");
      break;
    }
    std::fprintf(file, "chunk; timestamp; x; y; freq; phase; dio; trigger; auxin0; auxin1\n");
    for (const vqDemodSample& s : samples) {
      // The constant 0 fills the chunk column, as there is a single chunk. The cast makes the
      // timestamp fit %llu on platforms where the 64-bit type is unsigned long.
      std::fprintf(file, "%d; %llu; %.6g; %.6g; %.14g; %.6g; %u; %u; %.6g; %.6g\n", 0,
                   static_cast<unsigned long long>(s.timestamp), s.x, s.y, s.frequency, s.phase, s.bits, s.trigger,
                   s.auxin0, s.auxin1);
    }
    // Must come before fclose. The position includes text still in the buffer and, as the file
    // began empty, equals the bytes of this iteration.
    bytes += std::uint64_t(std::ftell(file));
    std::fclose(file);
  }
  fs::remove_all(folder);
  state.SetItemsProcessed(std::int64_t(state.iterations() * kRecords));
  state.SetBytesProcessed(std::int64_t(bytes));
}

// A fixed count of 5 gives both benchmarks the same number of passes, whatever their speed.
BENCHMARK(CSVSaveDemod)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(FprintfDemod)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  norvex::bench::RateReporter rates;
  benchmark::RunSpecifiedBenchmarks(&rates);
  // The reporter has rates to give only after the run above.
  const double lines = rates.items("CSVSaveDemod"), plainLines = rates.items("FprintfDemod");
  const double bytes = rates.bytes("CSVSaveDemod"), plainBytes = rates.bytes("FprintfDemod");
  std::printf("\n10^6 demodulator records as CSV lines, beside a plain fprintf loop\n");
  std::printf("%-10s %14s %14s %8s\n", "", "CSV save", "fprintf", "ratio");
  // The ratio is above 1 when the CSV save is faster, and prints as 0 if the fprintf loop has no
  // rate, for instance after an error.
  std::printf("%-10s %14.0f %14.0f %8.3f\n", "lines/s", lines, plainLines, plainLines > 0 ? lines / plainLines : 0.0);
  std::printf("%-10s %14.1f %14.1f %8.3f\n", "MB/s", bytes / 1e6, plainBytes / 1e6,
              plainBytes > 0 ? bytes / plainBytes : 0.0);
  benchmark::Shutdown();
  return 0;
}
