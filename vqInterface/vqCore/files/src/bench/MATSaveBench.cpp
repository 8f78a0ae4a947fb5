// Saving demodulator samples as a MAT file: bytes per second of the saving
// front (conversion of the node and writing) for 10^6 and 10^7 samples;
// beside it libmatio's Mat_VarWrite writing the same eight columns
// uncompressed, from the same run, with the columns ready or gathered from
// the samples first; the ratios; and the peak resident memory above what was
// resident before, per byte of the sample columns. Every save writes a new
// file, as saves do (the file of the one before is removed untimed).

#include "BenchRateReporter.hpp"
#include "DAQNode.hpp"
#include "MATInterface.hpp"
#include "MATInterfaceWrapper.hpp"

#include <benchmark/benchmark.h>
#include <matio.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace norvex;
namespace fs = std::filesystem;

// Bytes of the eight written columns per sample.
constexpr double kColumnBytes = 8 * 7 + 4;

// Resident memory in bytes, now (VmRSS) or at its peak (VmHWM).
double residentBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) * 1024;
  }
  return 0;
}

// Lets VmHWM start again from the current resident size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/vqmatbench.XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Scratch() { fs::remove_all(path); }
  std::string path;
};

vqDemodSample sampleAt(std::size_t i) {
  vqDemodSample s;
  s.timestamp = 1000 + 900 * i;
  s.x = 1e-3 * double(i % 1000);
  s.y = -2e-3 * double(i % 777);
  s.frequency = 1e6;
  s.phase = 0.5;
  s.bits = std::uint32_t(i);
  s.auxin0 = 0.25;
  s.auxin1 = -0.25;
  return s;
}

std::map<std::string, double> peakPerColumnByte;

void report(benchmark::State& state, const std::string& name, std::uint64_t fileBytes, double peakAbove) {
  state.SetBytesProcessed(std::int64_t(state.iterations() * fileBytes));
  const double columns = kColumnBytes * double(state.range(0));
  state.counters["peak_MB"] = peakAbove / 1e6;
  state.counters["peak_per_column_byte"] = peakAbove / columns;
  peakPerColumnByte[name + "/" + std::to_string(state.range(0))] = peakAbove / columns;
}

using Columns = DemodColumns;

bool writeWithMatio(const std::string& path, Columns& c) {
  mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
  if (mat == nullptr) return false;
  const struct {
    const char* name;
    matio_classes cls;
    matio_types type;
    void* data;
  } columns[] = {{"timestamp", MAT_C_UINT64, MAT_T_UINT64, c.timestamp.data()},
                 {"x", MAT_C_DOUBLE, MAT_T_DOUBLE, c.x.data()},
                 {"y", MAT_C_DOUBLE, MAT_T_DOUBLE, c.y.data()},
                 {"frequency", MAT_C_DOUBLE, MAT_T_DOUBLE, c.frequency.data()},
                 {"phase", MAT_C_DOUBLE, MAT_T_DOUBLE, c.phase.data()},
                 {"bits", MAT_C_UINT32, MAT_T_UINT32, c.bits.data()},
                 {"auxin0", MAT_C_DOUBLE, MAT_T_DOUBLE, c.auxin0.data()},
                 {"auxin1", MAT_C_DOUBLE, MAT_T_DOUBLE, c.auxin1.data()}};
  std::size_t dims[2] = {1, c.timestamp.size()};
  bool ok = true;
  for (const auto& column : columns) {
    matvar_t* var = Mat_VarCreate(column.name, column.cls, column.type, 2, dims, column.data, MAT_F_DONT_COPY_DATA);
    ok = ok && var != nullptr && Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE) == 0;
    Mat_VarFree(var);
  }
  return Mat_Close(mat) == 0 && ok;
}

std::vector<vqDemodSample> samplesOf(std::size_t n) {
  std::vector<vqDemodSample> samples;
  samples.reserve(n);
  for (std::size_t i = 0; i < n; ++i) samples.push_back(sampleAt(i));
  return samples;
}

void SaveFront(benchmark::State& state) {
  const std::size_t n = std::size_t(state.range(0));
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->resize(1);
  node->chunks().back()->samples = samplesOf(n);
  DAQNodeTree tree;
  tree["/dev0/demods/0/sample"] = node;
  Scratch scratch;
  MATInterfaceWrapper front(scratch.path, "bench", 0);
  double peakAbove = 0;
  std::uint64_t fileBytes = 0;
  for (auto _ : state) {
    const std::string path = front.filePath();
    resetPeak();
    const double before = residentBytes("VmRSS:");
    front.save(tree);
    peakAbove = std::max(peakAbove, residentBytes("VmHWM:") - before);
    state.PauseTiming();
    fileBytes = fs::file_size(path);
    fs::remove(path);
    state.ResumeTiming();
  }
  report(state, "SaveFront", fileBytes, peakAbove);
}

// The plain alternative: libmatio writes the columns, which already exist
// (range 1 = 0) or are gathered from the samples first, as the front does
// (range 1 = 1).
void MatioVarWrite(benchmark::State& state) {
  const std::vector<vqDemodSample> samples = samplesOf(std::size_t(state.range(0)));
  const bool gather = state.range(1) != 0;
  std::unique_ptr<Columns> ready(gather ? nullptr : new Columns(samples));
  Scratch scratch;
  double peakAbove = 0;
  std::uint64_t fileBytes = 0;
  int number = 0;
  for (auto _ : state) {
    const std::string path = scratch.path + "/matio_" + std::to_string(number++) + ".mat";
    resetPeak();
    const double before = residentBytes("VmRSS:");
    std::unique_ptr<Columns> gathered(gather ? new Columns(samples) : nullptr);
    if (!writeWithMatio(path, gather ? *gathered : *ready)) state.SkipWithError("libmatio could not write");
    gathered.reset();
    peakAbove = std::max(peakAbove, residentBytes("VmHWM:") - before);
    state.PauseTiming();
    fileBytes = fs::file_size(path);
    fs::remove(path);
    state.ResumeTiming();
  }
  report(state, gather ? "MatioGather" : "MatioVarWrite", fileBytes, peakAbove);
}

BENCHMARK(SaveFront)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(MatioVarWrite)
    ->ArgsProduct({{1000000, 10000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  norvex::bench::RateReporter rates;
  benchmark::RunSpecifiedBenchmarks(&rates);

  std::printf(
      "\nDemodulator samples saved as a MAT file: MB/s of the saving front (conversion and write)\n"
      "beside libmatio's Mat_VarWrite of the same columns, uncompressed, and beside libmatio after the\n"
      "same gathering of the columns from the samples; peak resident memory above the start, per byte\n"
      "of the sample columns\n");
  std::printf("%-10s %11s %11s %7s %13s %7s %11s %11s\n", "samples", "front MB/s", "matio MB/s", "ratio",
              "gather+matio", "ratio", "front peak", "matio peak");
  for (const std::string n : {"1000000", "10000000"}) {
    const double front = rates.bytes("SaveFront/" + n) / 1e6;
    const double matio = rates.bytes("MatioVarWrite/" + n + "/0") / 1e6;
    const double gathered = rates.bytes("MatioVarWrite/" + n + "/1") / 1e6;
    std::printf("%-10s %11.1f %11.1f %7.3f %13.1f %7.3f %11.2f %11.2f\n", n.c_str(), front, matio,
                matio > 0 ? front / matio : 0.0, gathered, gathered > 0 ? front / gathered : 0.0,
                peakPerColumnByte["SaveFront/" + n], peakPerColumnByte["MatioVarWrite/" + n]);
  }
  benchmark::Shutdown();
  return 0;
}
