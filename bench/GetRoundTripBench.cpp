// Get round trips per second on /VQ/CLOCKBASE against an in-process data
// server, from 1 and from 8 clients, beside a plain TCP ping-pong that moves
// the same number of bytes each way. Everything stays on 127.0.0.1.

#include "BenchDataServer.hpp"
#include "BenchInstructionCount.hpp"
#include "BenchRateReporter.hpp"
#include "BenchSessionClient.hpp"
#include "VQLogSetup.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kPath = "/VQ/CLOCKBASE";
// Get request: header, u16 path length, path.
constexpr std::size_t kRequestBytes = 12 + 2 + 13;
// Reply 6 {u32 1}, then data message 15 {u16 32, u32 1, u16 13, path, u64 time stamp, f64 value}.
constexpr std::size_t kReplyBytes = (12 + 4) + (12 + 2 + 4 + 2 + 13 + 16);

// A blocking client socket; closes itself.
class Socket {
public:
  explicit Socket(std::uint16_t port) : fd_i(norvex::bench::connectLoopback(port)) {}
  explicit Socket(int fd) : fd_i(fd) {
    const int on = 1;
    ::setsockopt(fd_i, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~Socket() { ::close(fd_i); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  void sendAll(const std::uint8_t* data, std::size_t size) { norvex::bench::sendAll(fd_i, data, size); }
  // False when the peer closed the connection.
  bool receiveAll(std::uint8_t* data, std::size_t size) { return norvex::bench::receiveAll(fd_i, data, size); }
  int fd() const { return fd_i; }

private:
  int fd_i;
};

std::array<std::uint8_t, kRequestBytes> getRequest() {
  std::array<std::uint8_t, kRequestBytes> request{};
  const std::uint32_t length = kRequestBytes;
  request[0] = 4;  // get
  std::memcpy(&request[4], &length, 4);
  request[8] = 1;  // reference
  request[12] = 13;
  std::memcpy(&request[14], kPath, 13);
  return request;
}

norvex::bench::DataServer* gDataServer = nullptr;

// A server that answers each request-sized read with a reply-sized write.
struct PingPongServer {
  norvex::bench::LoopbackListener listener{[](int fd) {
    std::thread([fd] {
      Socket peer(fd);
      std::array<std::uint8_t, kRequestBytes> request{};
      std::array<std::uint8_t, kReplyBytes> reply{};
      while (peer.receiveAll(request.data(), request.size())) peer.sendAll(reply.data(), reply.size());
    }).detach();
  }};
  const std::uint16_t port = listener.port;
};

PingPongServer* gPingPong = nullptr;

void BM_SessionGet(benchmark::State& state) {
  Socket client(gDataServer->port);
  if (!norvex::bench::rawHandshake(client.fd())) {
    state.SkipWithError("handshake failed");
    return;
  }
  const auto request = getRequest();
  std::array<std::uint8_t, kReplyBytes> reply{};
  norvex::bench::CountedLoop counted(state);
  for (auto _ : state) {
    counted.iteration();
    client.sendAll(request.data(), request.size());
    if (!client.receiveAll(reply.data(), reply.size()) || reply[0] != 6 || reply[16] != 15) {
      state.SkipWithError("unexpected reply");
      break;
    }
  }
  norvex::bench::CountedLoop::done(state);
  state.SetItemsProcessed(state.iterations());
}

void BM_PlainPingPong(benchmark::State& state) {
  Socket client(gPingPong->port);
  const std::array<std::uint8_t, kRequestBytes> request{};
  std::array<std::uint8_t, kReplyBytes> reply{};
  for (auto _ : state) {
    client.sendAll(request.data(), request.size());
    if (!client.receiveAll(reply.data(), reply.size())) {
      state.SkipWithError("ping-pong peer closed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// Repetitions in random order (see InterleavedArguments), the median of each counts.
BENCHMARK(BM_SessionGet)->Threads(1)->Threads(8)->UseRealTime()->MinTime(0.4)->Repetitions(5);
BENCHMARK(BM_PlainPingPong)->Threads(1)->Threads(8)->UseRealTime()->MinTime(0.4)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  norvex::bench::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  // The server's records would drown the figures.
  norvex::logging::closeLogs();
  norvex::bench::DataServer dataServer;
  PingPongServer pingPong;
  gDataServer = &dataServer;
  gPingPong = &pingPong;
  norvex::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nGet round trips per second on %s (request %zu bytes, reply %zu bytes)\n", kPath, kRequestBytes,
              kReplyBytes);
  std::printf("%-8s %18s %18s %8s\n", "clients", "data server", "plain TCP", "ratio");
  for (int threads : {1, 8}) {
    const double server = reporter.items("BM_SessionGet", threads);
    const double plain = reporter.items("BM_PlainPingPong", threads);
    std::printf("%-8d %18.0f %18.0f %8.3f\n", threads, server, plain, plain > 0 ? server / plain : 0.0);
  }
  for (int threads : {1, 8}) {
    const double server = reporter.items("BM_SessionGet", threads);
    const double plain = reporter.items("BM_PlainPingPong", threads);
    // Time per round trip of one client, in microseconds.
    if (server > 0 && plain > 0) {
      norvex::bench::printSummaryRow("get round trip, " + std::to_string(threads) + " client(s) [us]",
                                     threads * 1e6 / server, threads * 1e6 / plain, "<= 1.5");
    }
  }
  benchmark::Shutdown();
  return 0;
}
