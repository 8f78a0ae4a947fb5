// Scope waves per second from a simulated first-family instrument through the
// older server program (vqServerKT7_simdevices, started here) to one binary
// client (libvqAPI, level 1), with the server's CPU time per wave; beside a
// plain loopback TCP pump of the same bytes in the same run, and the ratio.
// The instrument sends a wave every millisecond (its fastest). Everything
// stays on 127.0.0.1.

#include "BenchServerProgram.hpp"
#include "BenchSessionClient.hpp"
#include "vqAPI.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRunTime = std::chrono::seconds(3);

// The sample count becomes the last field of the signals setting, so 2048 gives "1:0:2048". The
// device number 4361 must match the /dev4361 paths used below. The caller owns the returned
// process and has to end it and wait for it.
pid_t startServer(std::uint16_t port, std::uint32_t samples) {
  return norvex::bench::startServerProgram(
      VQ_SERVERKT7_SIMDEVICES, port,
      {"VQ_NO_REALTIME=1", "VQ_TEST_SIM_KT7=4361", "VQ_TEST_SIM_KT7_SIGNALS=1:0:" + std::to_string(samples)});
}

// Bytes per second of a loopback TCP connection carrying `total` bytes in
// chunks of `chunk`.
double pumpRate(std::uint64_t total, std::size_t chunk) {
  const auto ends = norvex::bench::loopbackPair();
  const int server = ends.first;
  const int client = ends.second;
  const auto start = Clock::now();
  // Writing needs its own thread: once the socket buffers are full, send blocks until this thread
  // reads, so doing both in turn on one thread would hang.
  std::thread writer([&] {
    std::vector<std::uint8_t> block(chunk, 0x5A);
    for (std::uint64_t sent = 0; sent < total;) {
      // The last block is cut to what is left: a total of 10000 in chunks of 4096 goes out as
      // 4096, 4096 and 1808. MSG_NOSIGNAL turns a closed peer into an error return instead of a
      // SIGPIPE that ends the process.
      const ssize_t n = send(server, block.data(), std::min<std::uint64_t>(chunk, total - sent), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += std::uint64_t(n);
    }
  });
  std::vector<std::uint8_t> in(1 << 20);
  for (std::uint64_t got = 0; got < total;) {
    const ssize_t n = recv(client, in.data(), in.size(), 0);
    if (n <= 0) break;
    got += std::uint64_t(n);
  }
  // The time is taken when the last byte has been read, before the join, so ending the thread is
  // not counted.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  close(server);
  close(client);
  return double(total) / seconds;
}

void BM_ScopeWaves(benchmark::State& state) {
  const auto samples = std::uint32_t(state.range(0));
  const std::uint16_t port = norvex::bench::freeShortPort();
  const pid_t pid = startServer(port, samples);
  VQConnectionProxy* conn = nullptr;
  vqAPIInit(&conn);
  VQEvent* event = vqAPIAllocateEventEx();
  bool ready = false;
  // Up to 150 tries, 200 ms apart, give the server at least 30 s. A connection alone is not
  // enough: the scope's node must answer too, and until it does the connection is dropped so that
  // the next try starts afresh.
  for (int i = 0; i < 150 && !ready; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (vqAPIConnectEx(conn, "127.0.0.1", port, VQ_API_VERSION_1, nullptr) != VQ_RESULT_SUCCESS) continue;
    std::int64_t time = 0;
    const VQResult_enum got = vqAPIGetValueI(conn, "/dev4361/scopes/0/time", &time);
    ready = got == VQ_RESULT_SUCCESS;
    if (!ready) vqAPIDisconnect(conn);
  }
  std::uint64_t waves = 0;
  std::uint64_t bytes = 0;
  double cpu = 0;
  double seconds = 0;
  for (auto _ : state) {
    if (!ready || vqAPISubscribe(conn, "/dev4361/scopes/0/wave") != VQ_RESULT_SUCCESS) {
      state.SkipWithError("the server did not come up with its instrument");
      break;
    }
    // Warm up, then count whole waves for the run time.
    for (auto until = Clock::now() + std::chrono::seconds(1); Clock::now() < until;) vqAPIPollDataEx(conn, event, 100);
    // Both start readings come after the warm-up, so start-up and subscription cost stay out of
    // the figures.
    const double cpu0 = norvex::bench::processCpuSeconds(pid);
    const auto start = Clock::now();
    while (Clock::now() - start < kRunTime) {
      if (vqAPIPollDataEx(conn, event, 100) != VQ_RESULT_SUCCESS) continue;
      if (event->valueType != VQ_VALUE_TYPE_SCOPE_WAVE_V1) continue;
      // One event can hold several waves back to back, each a header followed by 2-byte samples.
      // The step comes from each wave's own header: 2048 samples take the header plus 4096 bytes.
      const auto* at = static_cast<const std::uint8_t*>(event->value.untyped);
      for (std::uint32_t r = 0; r < event->count; ++r) {
        const auto* head = reinterpret_cast<const VQScopeWaveV1*>(at);
        // Waves of another length are not counted as waves, but their bytes still enter the byte
        // rate.
        if (head->sampleCount == samples) ++waves;
        const std::size_t size = VQ_SCOPE_WAVE_V1_HEADER_SIZE + 2 * std::size_t(head->sampleCount);
        bytes += size;
        at += size;
      }
    }
    // The last poll may run past kRunTime by up to its 100 ms wait, so the rates divide by the
    // time really taken.
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cpu = norvex::bench::processCpuSeconds(pid) - cpu0;
  }
  vqAPIDeallocateEventEx(event);
  vqAPIDisconnect(conn);
  vqAPIDestroy(conn);
  // The server's CPU time has been read by now. The wait reaps the child and keeps it from
  // competing with the pump run below.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  // Without a wave there is nothing to divide by and no bytes to pump.
  if (waves == 0) return;
  const double rate = double(bytes) / seconds;
  const double pump = pumpRate(bytes, VQ_SCOPE_WAVE_V1_HEADER_SIZE + 2 * std::size_t(samples));
  state.counters["waves_per_s"] = double(waves) / seconds;
  state.counters["MB_per_s"] = rate / 1e6;
  state.counters["server_cpu_us_per_wave"] = cpu / double(waves) * 1e6;
  state.counters["pump_MB_per_s"] = pump / 1e6;
  state.counters["ratio"] = rate / pump;
}

// One iteration is enough, as it already counts waves for the whole of kRunTime.
BENCHMARK(BM_ScopeWaves)->Arg(2048)->Arg(65536)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
