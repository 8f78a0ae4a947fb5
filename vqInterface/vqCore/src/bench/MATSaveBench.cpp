// Saving demodulator samples as a MAT file: bytes per second of the saving
// front (conversion of the node and writing) for 10^6 and 10^7 samples;
// beside it libmatio's Mat_VarWrite writing the same eight columns
// uncompressed, from the same run; their ratio; and each one's peak resident
// memory above what was resident before, per byte of the sample columns.

#include "../../../../bench/BenchRateReporter.hpp"
#include "DAQNode.hpp"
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
  // Scans the process's own status text for the line that begins with the field name, so a caller
  // passes the name with its colon, as in VmRSS:.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // atof skips the blanks after the name and stops at the unit. The kernel counts in units of
    // 1024 bytes, so 2048 kB becomes 2097152.
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) * 1024;
  }
  return 0;
}

// Lets VmHWM start again from the current resident size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Owns a temporary directory for one benchmark run and deletes it with the saved files when it
// goes out of scope, so file sizes must be read before that.
struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/vqmatbench.XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Scratch() { fs::remove_all(path); }
  std::string path;
};

// Values depend on the index alone, so both benchmarks write identical columns; x repeats after
// 1000 samples and y after 777.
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

// Filled by report() under keys such as SaveFront/1000000 and read by main() for the table after
// the runs.
std::map<std::string, double> peakPerColumnByte;

// Bytes processed are the file's size times the iterations, so each side is rated by what it put
// on disk. The peak is set against 60 bytes per sample: 120 MB above the start for 1000000 samples
// gives 2.0.
void report(benchmark::State& state, const std::string& name, std::uint64_t fileBytes, double peakAbove) {
  state.SetBytesProcessed(std::int64_t(state.iterations() * fileBytes));
  const double columns = kColumnBytes * double(state.range(0));
  state.counters["peak_MB"] = peakAbove / 1e6;
  state.counters["peak_per_column_byte"] = peakAbove / columns;
  peakPerColumnByte[name + "/" + std::to_string(state.range(0))] = peakAbove / columns;
}

void SaveFront(benchmark::State& state) {
  const std::size_t n = std::size_t(state.range(0));
  // Built before the timed loop, so the samples are already resident when the baseline is read and
  // only what saving adds counts as peak.
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->resize(1);
  auto& samples = node->chunks().back()->samples;
  samples.reserve(n);
  for (std::size_t i = 0; i < n; ++i) samples.push_back(sampleAt(i));
  DAQNodeTree tree;
  tree["/dev0/demods/0/sample"] = node;
  Scratch scratch;
  double peakAbove = 0;
  for (auto _ : state) {
    MATInterfaceWrapper front(scratch.path, "bench", 0);
    // The peak must be reset before each save; otherwise VmHWM would still carry a higher mark
    // from an earlier iteration or benchmark.
    resetPeak();
    const double before = residentBytes("VmRSS:");
    front.save(tree);
    peakAbove = std::max(peakAbove, residentBytes("VmHWM:") - before);
  }
  report(state, "SaveFront", fs::file_size(scratch.path + "/bench_000/bench_00000.mat"), peakAbove);
}

// The plain alternative: the columns already exist; libmatio writes them.
void MatioVarWrite(benchmark::State& state) {
  const std::size_t n = std::size_t(state.range(0));
  std::vector<std::uint64_t> timestamp(n);
  std::vector<double> x(n), y(n), frequency(n), phase(n), auxin0(n), auxin1(n);
  std::vector<std::uint32_t> bits(n);
  for (std::size_t i = 0; i < n; ++i) {
    const vqDemodSample s = sampleAt(i);
    timestamp[i] = s.timestamp;
    x[i] = s.x;
    y[i] = s.y;
    frequency[i] = s.frequency;
    phase[i] = s.phase;
    bits[i] = s.bits;
    auxin0[i] = s.auxin0;
    auxin1[i] = s.auxin1;
  }
  // Class and type must match the element type of the vector behind each pointer, since libmatio
  // sees only a void pointer. The vectors must not be resized while the table is in use.
  const struct {
    const char* name;
    matio_classes cls;
    matio_types type;
    void* data;
  } columns[] = {{"timestamp", MAT_C_UINT64, MAT_T_UINT64, timestamp.data()},
                 {"x", MAT_C_DOUBLE, MAT_T_DOUBLE, x.data()},
                 {"y", MAT_C_DOUBLE, MAT_T_DOUBLE, y.data()},
                 {"frequency", MAT_C_DOUBLE, MAT_T_DOUBLE, frequency.data()},
                 {"phase", MAT_C_DOUBLE, MAT_T_DOUBLE, phase.data()},
                 {"bits", MAT_C_UINT32, MAT_T_UINT32, bits.data()},
                 {"auxin0", MAT_C_DOUBLE, MAT_T_DOUBLE, auxin0.data()},
                 {"auxin1", MAT_C_DOUBLE, MAT_T_DOUBLE, auxin1.data()}};
  Scratch scratch;
  const std::string path = scratch.path + "/matio.mat";
  double peakAbove = 0;
  for (auto _ : state) {
    resetPeak();
    const double before = residentBytes("VmRSS:");
    // Creating the file truncates the one of the iteration before, so the size read after the loop
    // is that of a single save.
    mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
    if (mat == nullptr) {
      state.SkipWithError("Mat_CreateVer failed");
      break;
    }
    std::size_t dims[2] = {1, n};
    for (const auto& c : columns) {
      // Without the flag libmatio would copy each column, adding to time and peak; with it
      // Mat_VarFree leaves the vectors' memory alone.
      matvar_t* var = Mat_VarCreate(c.name, c.cls, c.type, 2, dims, c.data, MAT_F_DONT_COPY_DATA);
      if (var == nullptr || Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE) != 0) state.SkipWithError("Mat_VarWrite failed");
      Mat_VarFree(var);
    }
    Mat_Close(mat);
    peakAbove = std::max(peakAbove, residentBytes("VmHWM:") - before);
  }
  report(state, "MatioVarWrite", fs::file_size(path), peakAbove);
}

// Three saves per size, measured in wall time, so that waiting for the disk counts and not just
// processor time.
BENCHMARK(SaveFront)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(MatioVarWrite)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  norvex::bench::RateReporter rates;
  benchmark::RunSpecifiedBenchmarks(&rates);

  std::printf("\nDemodulator samples saved as a MAT file: MB/s of the saving front (conversion and write)\n"
              "beside libmatio's Mat_VarWrite of the same columns, uncompressed; peak resident memory\n"
              "above the start, per byte of the sample columns\n");
  std::printf("%-10s %12s %12s %8s %12s %12s\n", "samples", "front MB/s", "matio MB/s", "ratio", "front peak",
              "matio peak");
  for (const char* n : {"1000000", "10000000"}) {
    const double front = rates.bytes(std::string("SaveFront/") + n) / 1e6;
    const double matio = rates.bytes(std::string("MatioVarWrite/") + n) / 1e6;
    // A run left out by a filter has no entry in the map, and operator[] then gives 0 for its
    // peak. A ratio above 1 means the front wrote more MB/s than libmatio.
    std::printf("%-10s %12.1f %12.1f %8.3f %12.2f %12.2f\n", n, front, matio, matio > 0 ? front / matio : 0.0,
                peakPerColumnByte[std::string("SaveFront/") + n], peakPerColumnByte[std::string("MatioVarWrite/") + n]);
  }
  benchmark::Shutdown();
  return 0;
}
