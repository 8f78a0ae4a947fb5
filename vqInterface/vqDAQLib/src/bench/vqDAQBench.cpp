// What the MATLAB extension adds, each beside its plain alternative in the
// same run:
// - a getDouble round trip from an Octave loop through vqDAQ beside the same
//   loop in C through the C API, against one data server (goal: the extension
//   adds under 30 %; the Octave loop over the trivial "connected" command
//   shows what the host's call itself costs);
// - demodulator samples converted per second into MATLAB arrays beside a
//   memcpy of the same sample bytes (each sample is copied once).
// The MX functions come from Octave's library, which works outside the
// interpreter too.

#include "BenchRateReporter.hpp"
#include "DAQServer.hpp"
#include "DataServerProcess.hpp"
#include "MatlabInterface.hpp"
#include "vqAPI.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace norvex;

constexpr const char* kPath = "/vq/clockbase";
constexpr int kRoundTrips = 2000;
constexpr std::size_t kSamples = 100000;

test::DataServerProcess* gServer = nullptr;

void BM_CApiGetDouble(benchmark::State& state) {
  VQConnectionProxy* conn = nullptr;
  if (vqAPIInit(&conn) != 0 || vqAPIConnectEx(conn, "127.0.0.1", gServer->port(), VQ_API_VERSION_5, nullptr) != 0) {
    state.SkipWithError("no connection");
    return;
  }
  double value = 0;
  for (int i = 0; i < 200; ++i) vqAPIGetValueD(conn, kPath, &value);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (vqAPIGetValueD(conn, kPath, &value) != 0) state.SkipWithError("get failed");
    benchmark::DoNotOptimize(value);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["s_per_call"] = seconds / double(state.iterations());
  vqAPIDisconnect(conn);
  vqAPIDestroy(conn);
}

// The client object the extension calls, from C++: what the core adds.
void BM_ClientObjectGetDouble(benchmark::State& state) {
  vqDAQServer server("127.0.0.1", gServer->port(), VQ_API_VERSION_5);
  double value = 0;
  for (int i = 0; i < 200; ++i) value = server.getDouble(kPath);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    value = server.getDouble(kPath);
    benchmark::DoNotOptimize(value);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["s_per_call"] = seconds / double(state.iterations());
}

// One Octave process: connect, warm up, then time both loops there.
void BM_OctaveGetDouble(benchmark::State& state) {
  const std::string code =
      "addpath('" VQ_DAQ_MEX_DIR "'); vqDAQ('connect', '127.0.0.1', " + std::to_string(gServer->port()) +
      ", int64(5)); p = '" + kPath + "'; for i = 1:200 vqDAQ('getDouble', p); end; n = " + std::to_string(kRoundTrips) +
      "; tic; for i = 1:n vqDAQ('getDouble', p); end; t = toc; tic; "
      "for i = 1:n vqDAQ('connected'); end; t0 = toc; tic; for i = 1:n vqDAQ('UINT32toFLOAT', 1065353216); end; "
      "t1 = toc; printf('@octave %.9g %.9g %.9g\\n', t / n, t0 / n, t1 / n);";
  const std::string command = std::string(VQ_OCTAVE_CLI) + " --norc --no-history --quiet --eval \"" + code + "\" 2>&1";
  for (auto _ : state) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot start octave-cli");
    char line[512];
    double perCall = 0, perHostCall = 0, perLocalCall = 0;
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
      if (std::sscanf(line, "@octave %lf %lf %lf", &perCall, &perHostCall, &perLocalCall) == 3) break;
    }
    if (perCall <= 0) {
      state.SkipWithError("octave-cli reported nothing");
      return;
    }
    state.SetIterationTime(perCall);
    state.counters["s_per_call"] = perCall;
    state.counters["host_s_per_call"] = perHostCall;
    state.counters["local_s_per_call"] = perLocalCall;
  }
}

std::shared_ptr<vqData<vqDemodSample>> demodNode() {
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  auto chunk = std::make_shared<vqDataChunk<vqDemodSample>>();
  chunk->samples.resize(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) {
    chunk->samples[i].timestamp = i;
    chunk->samples[i].x = double(i);
  }
  node->chunks().push_back(chunk);
  return node;
}

void BM_DemodToMatlab(benchmark::State& state) {
  const auto node = demodNode();
  for (auto _ : state) {
    MatlabVisitor visitor;
    node->accept(visitor);
    mxDestroyArray(visitor.array());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kSamples));
}

void BM_MemcpySampleBytes(benchmark::State& state) {
  const auto node = demodNode();
  const auto& samples = node->chunks().back()->samples;
  const std::size_t bytes = samples.size() * sizeof(vqDemodSample);
  for (auto _ : state) {
    // A fresh destination each time, as the conversion allocates its arrays.
    std::unique_ptr<char[]> target(new char[bytes]);
    std::memcpy(target.get(), samples.data(), bytes);
    benchmark::DoNotOptimize(target.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kSamples));
}

BENCHMARK(BM_CApiGetDouble)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientObjectGetDouble)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OctaveGetDouble)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DemodToMatlab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySampleBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  norvex::bench::RateReporter reporter;
  try {
    test::DataServerProcess server(VQ_DATASERVER_PATH);
    gServer = &server;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    gServer = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vqDAQBench: %s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  const double cCall = reporter.counter("BM_CApiGetDouble", "s_per_call");
  const double octaveCall = reporter.counter("BM_OctaveGetDouble", "s_per_call");
  const double hostCall = reporter.counter("BM_OctaveGetDouble", "host_s_per_call");
  const double coreCall = reporter.counter("BM_ClientObjectGetDouble", "s_per_call");
  const double localCall = reporter.counter("BM_OctaveGetDouble", "local_s_per_call");
  const double convert = reporter.items("BM_DemodToMatlab");
  const double copy = reporter.items("BM_MemcpySampleBytes");
  std::printf(
      "getDouble round trip: vqDAQ from Octave %.1f us (of which %.1f us the host's call of a trivial "
      "command), client object from C++ %.1f us, C API from C %.1f us\n",
      octaveCall * 1e6, hostCall * 1e6, coreCall * 1e6, cCall * 1e6);
  std::printf("demodulator samples to MATLAB arrays %.3g/s, memcpy of their bytes %.3g/s\n", convert, copy);
  norvex::bench::printSummaryRow("vqDAQ getDouble from Octave, us (C API from C)", octaveCall * 1e6, cCall * 1e6,
                                 "<= 1.3");
  // The extension's own work on a call (arguments, dispatch, result array)
  // without the network, against the round trip it would add to.
  norvex::bench::printSummaryRow("vqDAQ call without network from Octave, us (C API round trip)", localCall * 1e6,
                                 cCall * 1e6, "<= 0.3");
  norvex::bench::printSummaryRow("vqDAQ poll conversion, samples/s (memcpy)", convert, copy, "copied once");
  return 0;
}
