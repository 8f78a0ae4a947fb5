// Connections per second that the data server accepts, greets, hands the
// hello to and sees closed, from 1 and from 16 connecting clients, beside a
// plain accept-and-close loop on the same loopback interface. Both sides
// count a connection once the client has seen the server's answer (hello, or
// the plain server's close). The runs are bounded in count.

#include "BenchDataServer.hpp"
#include "BenchRateReporter.hpp"
#include "BenchSessionClient.hpp"
#include "VQLogSetup.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

// Connections per client thread: bounded, so that the closed connections
// waiting out their TCP time-out stay far below the ephemeral port range.
constexpr int kConnectionsSingle = 1000;
constexpr int kConnectionsEach = 250;

// Accepts and closes at once, on one thread.
struct AcceptCloseServer {
  norvex::bench::LoopbackListener listener{[](int fd) { ::close(fd); }, 128};
  const std::uint16_t port = listener.port;
};

norvex::bench::DataServer* gDataServer = nullptr;
AcceptCloseServer* gPlain = nullptr;

void BM_SessionConnect(benchmark::State& state) {
  for (auto _ : state) {
    const int fd = norvex::bench::connectLoopback(gDataServer->port);
    const bool greeted = norvex::bench::rawHandshake(fd);
    ::close(fd);
    if (!greeted) {
      state.SkipWithError("no hello");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PlainAcceptClose(benchmark::State& state) {
  for (auto _ : state) {
    const int fd = norvex::bench::connectLoopback(gPlain->port);
    std::uint8_t byte = 0;
    const bool closed = ::recv(fd, &byte, 1, 0) == 0;
    ::close(fd);
    if (!closed) {
      state.SkipWithError("the plain server did not close");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SessionConnect)->Threads(1)->Iterations(kConnectionsSingle)->UseRealTime();
BENCHMARK(BM_SessionConnect)->Threads(16)->Iterations(kConnectionsEach)->UseRealTime();
BENCHMARK(BM_PlainAcceptClose)->Threads(1)->Iterations(kConnectionsSingle)->UseRealTime();
BENCHMARK(BM_PlainAcceptClose)->Threads(16)->Iterations(kConnectionsEach)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The server's records would drown the figures.
  norvex::logging::closeLogs();
  norvex::bench::DataServer dataServer;
  AcceptCloseServer plain;
  gDataServer = &dataServer;
  gPlain = &plain;
  norvex::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nConnections per second: connect, handshake (banner, line, hello), close\n");
  std::printf("%-8s %18s %18s %8s\n", "clients", "data server", "accept+close", "ratio");
  for (int threads : {1, 16}) {
    const double server = reporter.items("BM_SessionConnect", threads);
    const double baseline = reporter.items("BM_PlainAcceptClose", threads);
    std::printf("%-8d %18.0f %18.0f %8.3f\n", threads, server, baseline, baseline > 0 ? server / baseline : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
