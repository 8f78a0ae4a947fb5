// What the Python client adds, each beside its plain alternative in the same
// run, with the real data server and the simulated device:
// - a getDouble round trip from a Python loop beside the same loop in C++
//   through the C API (goal: within 1.3 x);
// - subscribe and poll of one demodulator streaming VQ_BENCH_DEMOD_RATE
//   samples/s (default 1000000) from Python beside a bare vqAPIPollDataEx
//   loop: samples received per second and the client's CPU per million
//   samples (goal: keeps up, at most 1.5 x the C API's CPU);
// - 10 s of one demodulator at 100 k samples/s converted to numpy arrays
//   beside a memcpy of the same sample bytes (goal: within 2 x).
// The interpreter is embedded; the extension is imported from the build.

#include "BenchApiSubscription.hpp"
#include "BenchRateReporter.hpp"
#include "ConnectionDevice.hpp"
#include "DAQConnection.hpp"
#include "DAQServer.hpp"
#include "DataServerProcess.hpp"
#include "PythonResults.hpp"
#include "vqAPI.h"

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

namespace py = pybind11;
using namespace norvex;

// Runs each Python measurement and its plain counterpart in one process and prints them side by
// side. main starts the interpreter, then the device and server, and publishes these through a
// global pointer that the networked benchmarks read. Each benchmark opens its own connection or,
// for the numpy pair, works on a tree built in memory. Results travel as counters or item rates
// into the reporter, from which main fetches them by benchmark name once the run is over.
constexpr const char* kValuePath = "/vq/clockbase";
constexpr const char* kSamplePath = "/dev0/demods/0/sample";
// Used both as the C++ iteration count and as the length of the Python loop, so both sides average
// over the same number of calls.
constexpr int kRoundTrips = 2000;
constexpr double kPollSeconds = 3.0;
constexpr std::size_t kConvertSamples = 1000000;  // 10 s at 100 k samples/s

// Kept as text: it goes unparsed to the device's command line and into the printed summary.
std::string demodRate() {
  const char* rate = std::getenv("VQ_BENCH_DEMOD_RATE");
  return rate != nullptr ? rate : "1000000";
}

// CPU seconds of all threads of this process, user and system together, so threads of the client
// count too. The device and the server are processes of their own and stay out of it. 1 s and
// 500000000 ns give 1.5.
double processCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The processes the networked benchmarks talk to. The constructor has the server connect the
// device, so that paths under /dev0 can be subscribed to later; the connection used for this is
// local to the constructor.
struct Fixture {
  Fixture()
      : device(VQ_SIMDEVICE_PATH, {"--demod-rate", demodRate(), "--clock", "1.8e9"}),
        server(VQ_DATASERVER_PATH, {}, std::chrono::seconds(30), device.address()) {
    DAQConnection conn("127.0.0.1", server.port(), VQ_API_VERSION_5);
    conn.connect();
    test::connectListedDevice(conn, "dev0");
  }
  // The order matters: the server's initializer asks the device for its address, so the device has
  // to be built first. Destruction runs in reverse and ends the server before the device.
  test::SimDeviceProcess device;
  test::DataServerProcess server;
};

// Points to a local of main and is set only while the benchmarks run.
Fixture* gFixture = nullptr;

void BM_CApiGetDouble(benchmark::State& state) {
  VQConnectionProxy* conn = nullptr;
  if (vqAPIInit(&conn) != 0 ||
      vqAPIConnectEx(conn, "127.0.0.1", gFixture->server.port(), VQ_API_VERSION_5, nullptr) != 0) {
    state.SkipWithError("no connection");
    return;
  }
  double value = 0;
  // Untimed calls to warm up, the same 200 as in the other two getDouble benchmarks.
  for (int i = 0; i < 200; ++i) vqAPIGetValueD(conn, kValuePath, &value);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (vqAPIGetValueD(conn, kValuePath, &value) != 0) state.SkipWithError("get failed");
    benchmark::DoNotOptimize(value);
  }
  // Total time over iterations: 0.1 s for 2000 calls gives 5e-5, which main prints as 50 us.
  state.counters["s_per_call"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                                 double(state.iterations());
  vqAPIDisconnect(conn);
  vqAPIDestroy(conn);
}

// The client object the module wraps, from C++: what the client core adds
// before Python does.
void BM_ClientObjectGetDouble(benchmark::State& state) {
  vqDAQServer client("127.0.0.1", gFixture->server.port(), VQ_API_VERSION_5);
  double value = 0;
  for (int i = 0; i < 200; ++i) value = client.getDouble(kValuePath);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    value = client.getDouble(kValuePath);
    benchmark::DoNotOptimize(value);
  }
  state.counters["s_per_call"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                                 double(state.iterations());
}

// Runs Python code with `port` and the constants bound; returns its `result`.
py::object runPython(const char* code) {
  // This is a reference to the interpreter's global dictionary, not a copy. Names stay bound from
  // one script to the next, and each script has to assign result anew, or the caller would get the
  // previous one.
  py::dict scope = py::globals();
  scope["port"] = gFixture->server.port();
  scope["path"] = kValuePath;
  scope["sample"] = kSamplePath;
  scope["n"] = kRoundTrips;
  scope["seconds"] = kPollSeconds;
  py::exec(code, scope);
  return scope["result"];
}

void BM_PythonGetDouble(benchmark::State& state) {
  for (auto _ : state) {
    // The script takes the time itself, so parsing, import, connecting and warm-up stay out of the
    // figure.
    const double perCall = runPython(R"(
import time
import norvex.vqPython as vq
daq = vq.vqDAQServer('127.0.0.1', port, 5)
for i in range(200):
    daq.getDouble(path)
start = time.perf_counter()
for i in range(n):
    daq.getDouble(path)
result = (time.perf_counter() - start) / n
daq.disconnect()
)")
                               .cast<double>();
    // One iteration stands for the whole Python loop. Reporting the time per call keeps the figure
    // comparable with the C++ benchmarks, where one iteration is one call.
    state.SetIterationTime(perCall);
    state.counters["s_per_call"] = perCall;
  }
}

void BM_CApiPoll(benchmark::State& state) {
  bench::ApiSubscription api(state, gFixture->server.port(), kSamplePath);
  if (!api) return;
  for (auto _ : state) {
    double samples = 0;
    const double cpu0 = processCpu();
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::duration<double>(kPollSeconds);
    while (std::chrono::steady_clock::now() < until) {
      // The short timeout lets the loop look at the clock again soon when no data arrives.
      if (vqAPIPollDataEx(api.connection(), api.event(), 10) != VQ_RESULT_SUCCESS) {
        state.SkipWithError("poll failed");
        return;
      }
      // An event carries many samples, so its count is added, not 1. Events of other types are
      // polled but not counted.
      if (api.event()->valueType == VQ_VALUE_TYPE_DEMOD_SAMPLE) samples += api.event()->count;
    }
    // The last poll can run past the deadline, so the rate is taken over the measured time and not
    // over kPollSeconds.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(wall);
    state.counters["samples_per_s"] = samples / wall;
    // With 3000000 samples and 0.6 s of CPU time this gives 0.2.
    state.counters["cpu_s_per_million"] = (processCpu() - cpu0) / (samples / 1e6);
  }
}

void BM_PythonPoll(benchmark::State& state) {
  for (auto _ : state) {
    // The first poll comes before the clocks start and its data is dropped, so setting up the
    // subscription is not measured. The chained get calls turn a poll without this node into None
    // instead of a KeyError. If nothing arrived, the CPU figure is 0.0, which avoids a division by
    // zero.
    py::tuple figures = runPython(R"(
import time
import norvex.vqPython as vq
daq = vq.vqDAQServer('127.0.0.1', port, 5)
daq.subscribe(sample)
daq.poll(0.2, 10)
count = 0
cpu0, start = time.process_time(), time.perf_counter()
while time.perf_counter() - start < seconds:
    data = daq.poll(0.1, 10)
    node = data.get('dev0', {}).get('demods', {}).get('0', {}).get('sample')
    if node is not None:
        count += len(node['x'])
wall, cpu = time.perf_counter() - start, time.process_time() - cpu0
daq.unsubscribe(sample)
daq.disconnect()
result = (count / wall, cpu / (count / 1e6) if count else 0.0, wall)
)");
    state.SetIterationTime(figures[2].cast<double>());
    state.counters["samples_per_s"] = figures[0].cast<double>();
    state.counters["cpu_s_per_million"] = figures[1].cast<double>();
  }
}

// Builds one node with a single chunk holding all samples, so the conversion is measured without a
// server or a poll.
DAQNodeTree demodTree() {
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  auto chunk = std::make_shared<vqDataChunk<vqDemodSample>>();
  chunk->samples.resize(kConvertSamples);
  for (std::size_t i = 0; i < kConvertSamples; ++i) {
    // 18000 ticks are one sample period at 100 k samples/s with a clock of 1.8e9. The last value
    // is about 1.8e10, beyond 32 bits; the size_t index makes the product 64 bits wide on a 64-bit
    // platform.
    chunk->samples[i].timestamp = 18000 * i;
    chunk->samples[i].x = double(i);
    chunk->samples[i].y = -double(i);
  }
  node->chunks().push_back(chunk);
  DAQNodeTree tree;
  tree[kSamplePath] = node;
  return tree;
}

void BM_PollToNumpy(benchmark::State& state) {
  const DAQNodeTree tree = demodTree();
  for (auto _ : state) {
    // The result dies at the end of each iteration, so releasing the arrays is timed as well, like
    // the buffer in the memcpy benchmark.
    py::object result = python::treeResult(tree);
    benchmark::DoNotOptimize(result.ptr());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kConvertSamples));
}

void BM_MemcpySampleBytes(benchmark::State& state) {
  const DAQNodeTree tree = demodTree();
  // The cast is unchecked and relies on demodTree having stored this very node type under the
  // path.
  const auto& samples = static_cast<const vqData<vqDemodSample>&>(*tree.at(kSamplePath)).chunks().back()->samples;
  const std::size_t bytes = samples.size() * sizeof(vqDemodSample);
  for (auto _ : state) {
    // A fresh destination each time, as the conversion allocates its arrays.
    std::unique_ptr<char[]> target(new char[bytes]);
    std::memcpy(target.get(), samples.data(), bytes);
    benchmark::DoNotOptimize(target.get());
    // Makes the compiler treat the copied bytes as observed; otherwise it could drop the copy.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kConvertSamples));
}

BENCHMARK(BM_CApiGetDouble)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientObjectGetDouble)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
// Manual time makes the library use what the benchmark passed to SetIterationTime. One iteration
// is enough, as the script loops by itself.
BENCHMARK(BM_PythonGetDouble)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CApiPoll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonPoll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// Wall-clock rates: the machine may be shared.
BENCHMARK(BM_PollToNumpy)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySampleBytes)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RateReporter reporter;
  try {
    // Declared before the fixture, so it is destroyed after it. Python objects must not outlive
    // this block.
    py::scoped_interpreter interpreter;
    // Position 0 puts the build's module ahead of an installed one of the same name.
    py::module_::import("sys").attr("path").attr("insert")(0, VQ_PYTHON_DIR);
    Fixture fixture;
    gFixture = &fixture;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Cleared while the fixture still exists, so the pointer never dangles.
    gFixture = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vqPythonBench: %s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  // The names must match the registered benchmark functions exactly, as they are looked up as
  // strings. The reporter is declared outside the try block so that it still holds the figures
  // here.
  const double cCall = reporter.counter("BM_CApiGetDouble", "s_per_call");
  const double pyCall = reporter.counter("BM_PythonGetDouble", "s_per_call");
  const double coreCall = reporter.counter("BM_ClientObjectGetDouble", "s_per_call");
  const double cRate = reporter.counter("BM_CApiPoll", "samples_per_s");
  const double pyRate = reporter.counter("BM_PythonPoll", "samples_per_s");
  const double cCpu = reporter.counter("BM_CApiPoll", "cpu_s_per_million");
  const double pyCpu = reporter.counter("BM_PythonPoll", "cpu_s_per_million");
  const double convert = reporter.items("BM_PollToNumpy");
  const double copy = reporter.items("BM_MemcpySampleBytes");
  std::printf("getDouble round trip: Python %.1f us, client object from C++ %.1f us, C API %.1f us\n", pyCall * 1e6,
              coreCall * 1e6, cCall * 1e6);
  std::printf("poll at %s samples/s: Python %.0f/s with %.3f CPU s per million, C API %.0f/s with %.3f\n",
              demodRate().c_str(), pyRate, pyCpu, cRate, cCpu);
  std::printf("10 s at 100 k samples/s to numpy %.3g samples/s, memcpy of their bytes %.3g/s\n", convert, copy);
  bench::printSummaryRow("vqPython getDouble, us (C API)", pyCall * 1e6, cCall * 1e6, "<= 1.3");
  bench::printSummaryRow("vqPython getDouble, us (client object from C++)", pyCall * 1e6, coreCall * 1e6, "-");
  bench::printSummaryRow("vqPython poll at " + demodRate() + "/s, samples/s (C API)", pyRate, cRate, ">= 1");
  bench::printSummaryRow("vqPython poll CPU, s per million samples (C API)", pyCpu, cCpu, "<= 1.5");
  // Rates: the ratio is the memcpy's time over the conversion's.
  bench::printSummaryRow("vqPython poll to numpy, samples/s (memcpy)", convert, copy, ">= 0.5");
  return 0;
}
