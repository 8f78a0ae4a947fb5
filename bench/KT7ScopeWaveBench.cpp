// Scope waves per second from a simulated first-family instrument through the
// older server program (vqServerKT7_simdevices, started here) to one binary
// client (libvqAPI, level 1), with the server's CPU time per wave; beside a
// plain loopback TCP pump of the same bytes in the same run, and the ratio.
// The instrument sends a wave every millisecond (its fastest). Everything
// stays on 127.0.0.1.

#include "BenchSessionClient.hpp"
#include "vqAPI.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRunTime = std::chrono::seconds(3);

// A free loopback port below 32768: the program's port option is a signed
// 16-bit value.
std::uint16_t freePort() {
  for (std::uint16_t port = 20000 + std::uint16_t(getpid() % 10000); port < 32768; ++port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (free) return port;
  }
  return 0;
}

pid_t startServer(std::uint16_t port, std::uint32_t samples) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("VQ_NO_REALTIME=1");
  env.push_back("VQ_TEST_SIM_KT7=4361");
  env.push_back("VQ_TEST_SIM_KT7_SIGNALS=1:0:" + std::to_string(samples));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = VQ_SERVERKT7_SIMDEVICES;
  std::string portText = std::to_string(port);
  std::string portOption = "--port";
  char* argv[] = {program.data(), portOption.data(), portText.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  if (spawned != 0) std::fprintf(stderr, "cannot start %s: %d\n", program.c_str(), spawned);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// User plus system CPU time of a process, in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Bytes per second of a loopback TCP connection carrying `total` bytes in
// chunks of `chunk`.
double pumpRate(std::uint64_t total, std::size_t chunk) {
  const auto ends = norvex::bench::loopbackPair();
  const int server = ends.first;
  const int client = ends.second;
  const auto start = Clock::now();
  std::thread writer([&] {
    std::vector<std::uint8_t> block(chunk, 0x5A);
    for (std::uint64_t sent = 0; sent < total;) {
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
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  close(server);
  close(client);
  return double(total) / seconds;
}

void BM_ScopeWaves(benchmark::State& state) {
  const auto samples = std::uint32_t(state.range(0));
  const std::uint16_t port = freePort();
  const pid_t pid = startServer(port, samples);
  VQConnectionProxy* conn = nullptr;
  vqAPIInit(&conn);
  VQEvent* event = vqAPIAllocateEventEx();
  bool ready = false;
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
    const double cpu0 = cpuSeconds(pid);
    const auto start = Clock::now();
    while (Clock::now() - start < kRunTime) {
      if (vqAPIPollDataEx(conn, event, 100) != VQ_RESULT_SUCCESS) continue;
      if (event->valueType != VQ_VALUE_TYPE_SCOPE_WAVE_V1) continue;
      const auto* at = static_cast<const std::uint8_t*>(event->value.untyped);
      for (std::uint32_t r = 0; r < event->count; ++r) {
        const auto* head = reinterpret_cast<const VQScopeWaveV1*>(at);
        if (head->sampleCount == samples) ++waves;
        const std::size_t size = VQ_SCOPE_WAVE_V1_HEADER_SIZE + 2 * std::size_t(head->sampleCount);
        bytes += size;
        at += size;
      }
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cpu = cpuSeconds(pid) - cpu0;
  }
  vqAPIDeallocateEventEx(event);
  vqAPIDisconnect(conn);
  vqAPIDestroy(conn);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  if (waves == 0) return;
  const double rate = double(bytes) / seconds;
  const double pump = pumpRate(bytes, VQ_SCOPE_WAVE_V1_HEADER_SIZE + 2 * std::size_t(samples));
  state.counters["waves_per_s"] = double(waves) / seconds;
  state.counters["MB_per_s"] = rate / 1e6;
  state.counters["server_cpu_us_per_wave"] = cpu / double(waves) * 1e6;
  state.counters["pump_MB_per_s"] = pump / 1e6;
  state.counters["ratio"] = rate / pump;
}

BENCHMARK(BM_ScopeWaves)->Arg(2048)->Arg(65536)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
