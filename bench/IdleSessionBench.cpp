// What an idle client session costs an in-process data server: CPU (cores)
// and resident memory (MB) per session that has done its handshake and then
// asks for nothing, with no device and with a simulated device connected
// (streaming its demodulators that no session subscribed), beside plain
// loopback TCP connections each served by a thread blocked in recv.
// Everything stays on loopback.

#include "BenchDataServer.hpp"
#include "BenchRateReporter.hpp"
#include "BenchSessionClient.hpp"
#include "BenchSimQMBServer.hpp"
#include "VQLogSetup.hpp"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr int kSessions = 50;
constexpr std::chrono::milliseconds kSettle{500};
constexpr std::chrono::milliseconds kWindow{2000};

using norvex::bench::connectLoopback;
using norvex::bench::cpuSeconds;

double residentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// CPU seconds of threads that do not belong to the server.
using OtherCpu = std::function<double()>;

// Cores the whole process but `others` uses over the window.
double processCores(const OtherCpu& others) {
  const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - others();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kWindow);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - others() - cpu) / elapsed.count();
}

struct PerConnection {
  double cores = 0.0;
  double megabytes = 0.0;
};

// Opens kSessions connections with `open`, and gives what each costs over
// what the process but `others` used before they came and after they went
// (the mean of both, so that a drift of the rest does not count).
template <class Open>
PerConnection measure(
    Open open, const OtherCpu& others = [] { return 0.0; }) {
  std::this_thread::sleep_for(kSettle);
  const double coresBefore = processCores(others);
  const double memoryBefore = residentMB();
  std::vector<int> fds;
  for (int i = 0; i < kSessions; ++i) fds.push_back(open());
  std::this_thread::sleep_for(kSettle);
  PerConnection figures;
  figures.megabytes = (residentMB() - memoryBefore) / kSessions;
  const double coresWith = processCores(others);
  for (const int fd : fds) ::close(fd);
  std::this_thread::sleep_for(kSettle);
  const double coresAfter = processCores(others);
  figures.cores = (coresWith - 0.5 * (coresBefore + coresAfter)) / kSessions;
  return figures;
}

// Accepts connections and serves each with a thread blocked in recv until the peer closes.
struct PlainServer {
  norvex::bench::LoopbackListener listener{[](int fd) {
    std::thread([fd] {
      std::uint8_t byte = 0;
      while (::recv(fd, &byte, 1, 0) > 0) {
      }
      ::close(fd);
    }).detach();
  }};
  const std::uint16_t port = listener.port;
};

PerConnection gSession;
PerConnection gDeviceSession;
PerConnection gPlain;

PerConnection idleSessions(
    std::uint16_t port, const OtherCpu& others = [] { return 0.0; }) {
  return measure(
      [port] {
        const int fd = connectLoopback(port);
        if (!norvex::bench::rawHandshake(fd)) throw std::runtime_error("handshake failed");
        return fd;
      },
      others);
}

void BM_IdleSessions(benchmark::State& state) {
  norvex::bench::DataServer server;
  for (auto _ : state) gSession = idleSessions(server.port);
  state.counters["cores_each"] = gSession.cores;
  state.counters["MB_each"] = gSession.megabytes;
}

// The device streams demodulator records at its default rate; nobody subscribes.
void BM_IdleSessionsWithDevice(benchmark::State& state) {
  norvex::bench::SimQMBServer rig{norvex::test::SimQMBConfig{}};
  // The simulated device's own thread is not the server's.
  const auto device = [&rig] { return rig.device->ioThreadCpuSeconds(); };
  for (auto _ : state) gDeviceSession = idleSessions(rig.port, device);
  state.counters["cores_each"] = gDeviceSession.cores;
  state.counters["MB_each"] = gDeviceSession.megabytes;
}

void BM_IdlePlainConnections(benchmark::State& state) {
  PlainServer server;
  for (auto _ : state) {
    gPlain = measure([&server] { return connectLoopback(server.port); });
  }
  state.counters["cores_each"] = gPlain.cores;
  state.counters["MB_each"] = gPlain.megabytes;
}

BENCHMARK(BM_IdleSessions)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleSessionsWithDevice)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdlePlainConnections)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  norvex::logging::closeLogs();
  benchmark::RunSpecifiedBenchmarks();

  std::printf("\nIdle connections: %d, each after its handshake\n", kSessions);
  std::printf("%-14s %14s %14s\n", "", "cores each", "MB each");
  std::printf("%-14s %14.5f %14.3f\n", "data server", gSession.cores, gSession.megabytes);
  std::printf("%-14s %14.5f %14.3f\n", "  with device", gDeviceSession.cores, gDeviceSession.megabytes);
  std::printf("%-14s %14.5f %14.3f\n", "plain TCP", gPlain.cores, gPlain.megabytes);
  // The plain figures are near zero: the ratio says little, the goal is absolute.
  norvex::bench::printSummaryRow("idle session [cores each]", gSession.cores, gPlain.cores, "<= 0.001");
  norvex::bench::printSummaryRow("idle session [MB each]", gSession.megabytes, gPlain.megabytes, "<= 1");
  norvex::bench::printSummaryRow("idle session, device attached [cores each]", gDeviceSession.cores, gPlain.cores,
                                 "<= 0.001");
  norvex::bench::printSummaryRow("idle session, device attached [MB each]", gDeviceSession.megabytes, gPlain.megabytes,
                                 "<= 1");
  benchmark::Shutdown();
  return 0;
}
