// The C API's figures beside the plain socket's, from the same run:
//  - synchronous get and set round trips per second, beside a TCP ping-pong
//    that moves the same bytes each way. The peer is a session server that
//    answers at once, so that the figure is the client's; the same requests
//    to the real data server program, through the C API and through a plain
//    socket client, show what the server adds;
//  - polled events and MB per second of a subscribed stream, beside the
//    loopback throughput of the same byte stream read by a plain socket.
// Everything stays on 127.0.0.1.

#include "BenchRateReporter.hpp"
#include "BenchSessionClient.hpp"
#include "DataServerProcess.hpp"
#include "FakeSessionServer.hpp"
#include "LittleEndian.hpp"
#include "vqAPI.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using norvex::test::FakeSessionServer;

// Times round trips and streaming through the C API and through bare sockets, then prints the two
// side by side. Fixtures starts the peers, and the benchmarks reach them through gFixtures, which
// main sets before it runs them. Each benchmark reports items, and the stream ones bytes too;
// RateReporter collects these as rates, and main looks them up by benchmark name for its tables.
// The byte counts below tie the sides together: the ping-pong servers and their clients use the
// same constants, and a plain client reads replies by size without parsing them.
constexpr const char* kGetPath = "/vq/clockbase";
// The path lengths, 13 for the get and 15 for this one, are written out as numbers in the sizes
// below and in BM_SocketGetDataServer, so a changed path means changing those too.
constexpr const char* kSetPath = "/vq/config/port";
// Get: request header, u16 path length, path; reply 6 {u32 1} and the data
// message {u16 33, u32 1, u16 length, path, u64 time stamp, f64}.
constexpr std::size_t kGetRequest = 12 + 2 + 13;
// 16 bytes for the count message and 49 for the data message make 65; the request has 27.
constexpr std::size_t kGetReply = (12 + 4) + (12 + 8 + 13 + 16);
// Synchronous integer set: request with the i64; reply 10 {u32 1} and the confirmation {u16 2, u32 1, path, i64}.
constexpr std::size_t kSetRequest = 12 + 2 + 15 + 8;
// 16 + 43 = 59 bytes, against 37 for the request.
constexpr std::size_t kSetReply = (12 + 4) + (12 + 8 + 15 + 8);
// Streamed messages: 400 demodulator samples each.
constexpr std::uint32_t kSamplesPerMessage = 400;

using norvex::bench::connectLoopback;
using norvex::bench::rawHandshake;
using norvex::bench::receiveAll;
using norvex::bench::receiveLine;
using norvex::bench::trySendAll;

// Accepts connections on a loopback port and serves each on a thread of its
// own until the peer goes; the listener closes with the object.
class LoopbackServer {
public:
  using Serve = std::function<void(int fd)>;
  // The address has port 0, so the system picks a free port and getsockname reads it back.
  // Listening starts before the constructor returns, so a client may connect at once even if the
  // acceptor thread has not run yet.
  explicit LoopbackServer(Serve serve) : serve_i(std::move(serve)) {
    listener_i = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_i, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_i, 16) != 0 || ::getsockname(listener_i, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("listener");
    }
    port_i = ntohs(address.sin_port);
    // Started last, since the thread uses listener_i and serve_i, which must be set by then.
    acceptor_i = std::thread([this] {
      for (;;) {
        const int fd = ::accept(listener_i, nullptr, nullptr);
        if (fd < 0) return;
        // Switches off the delay that gathers small writes; otherwise short replies could be held
        // back and the round trips would measure that wait.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        workers_i.emplace_back([this, fd] {
          serve_i(fd);
          ::close(fd);
        });
      }
    });
  }
  ~LoopbackServer() {
    ::shutdown(listener_i, SHUT_RDWR);
    ::close(listener_i);
    // The acceptor goes first: it is the thread that appends to workers_i, so the loop below may
    // walk the vector only after it has ended.
    acceptor_i.join();
    // A worker ends when its serve function returns, which here takes a peer that has closed.
    // Clients must therefore close their connections before this object goes, or the join waits on
    // them.
    for (std::thread& worker : workers_i) worker.join();
  }
  std::uint16_t port() const { return port_i; }

private:
  // Called from several worker threads at once when there are several connections, so it must not
  // keep unguarded shared state.
  Serve serve_i;
  int listener_i = -1;
  std::uint16_t port_i = 0;
  std::thread acceptor_i;
  // Needs no lock: the acceptor thread appends, and the destructor reads after joining it.
  // Finished threads stay here until then.
  std::vector<std::thread> workers_i;
};

// The stream a data server sends for one subscribed demodulator.
std::vector<std::uint8_t> streamChunk() {
  // Zeros will do, because the benchmarks check the sample count and the number of bytes, not the
  // values.
  std::vector<std::uint8_t> samples(kSamplesPerMessage * sizeof(VQDemodSample), 0);
  const auto body = FakeSessionServer::dataBody(VQ_VALUE_TYPE_DEMOD_SAMPLE, kSamplesPerMessage, "/dev8/demods/0/sample",
                                                samples);
  // Reference 0, since a streamed message answers no request; serveRequests puts the request's
  // reference into its type 15 messages instead.
  const auto message = FakeSessionServer::frame(15, 0, body);
  std::vector<std::uint8_t> chunk;
  // Sixteen equal messages go out per send call, so the sender spends less time in system calls
  // per message.
  for (int i = 0; i < 16; ++i) chunk.insert(chunk.end(), message.begin(), message.end());
  return chunk;
}

// Size of one message on the wire, header included. The division is exact because the chunk holds
// 16 copies of the same message; the 16 must match the loop in streamChunk.
std::size_t messageBytes() { return streamChunk().size() / 16; }

// Banner, switch line, hello; then the stream until the peer goes.
void serveStream(int fd) {
  const std::string banner = "Stream bench\r\n";
  if (!trySendAll(fd, reinterpret_cast<const std::uint8_t*>(banner.data()), banner.size())) return;
  // The client's line is read to take it off the stream; its content does not matter here.
  receiveLine(fd);
  const auto hello = FakeSessionServer::frame(1, 0, {0x0F, 0, 1, 0, 1, 0x71});
  if (!trySendAll(fd, hello.data(), hello.size())) return;
  const auto chunk = streamChunk();
  // The sends block once the socket buffers are full, so the reader sets the pace. The loop ends
  // when a send fails, normally because the client has closed.
  while (trySendAll(fd, chunk.data(), chunk.size())) {
  }
}

// A session server that answers gets and synchronous integer sets at once
// with replies of the data server's sizes.
void serveRequests(int fd) {
  const std::string banner = "Echo bench\r\n";
  if (!trySendAll(fd, reinterpret_cast<const std::uint8_t*>(banner.data()), banner.size())) return;
  receiveLine(fd);
  const auto hello = FakeSessionServer::frame(1, 0, {0x0F, 0, 1, 0, 1, 0x71});
  if (!trySendAll(fd, hello.data(), hello.size())) return;
  std::vector<std::uint8_t> header(12);
  std::vector<std::uint8_t> body;
  while (receiveAll(fd, header.data(), header.size())) {
    // The header has the type at offset 0, the message length at 4 and the reference at 8. The
    // length counts the 12 header bytes as well, so a get of 27 bytes leaves a body of 15.
    const std::uint16_t type = norvex::le::getU16(header.data());
    const std::uint16_t reference = norvex::le::getU16(header.data() + 8);
    body.resize(norvex::le::getU32(header.data() + 4) - 12);
    if (!receiveAll(fd, body.data(), body.size())) return;
    // The body starts with the u16 path length, then the path. It is echoed in the reply, which
    // gives the reply the size that a plain client expects.
    const std::string path(body.begin() + 2, body.begin() + 2 + norvex::le::getU16(body.data()));
    std::vector<std::uint8_t> reply;
    // Type 4 is the get; whatever else arrives is answered as an integer set.
    if (type == 4) {
      // Count and value are joined in one buffer and sent together, so the client need not wait
      // for a second send. Both carry the request's reference, by which the client finds them.
      reply = FakeSessionServer::frame(6, reference, FakeSessionServer::countBody(1));
      const auto value = FakeSessionServer::frame(
          15, reference,
          FakeSessionServer::dataBody(VQ_VALUE_TYPE_DOUBLE_DATA_TS, 1, path, std::vector<std::uint8_t>(16, 0)));
      reply.insert(reply.end(), value.begin(), value.end());
    } else {
      reply = FakeSessionServer::frame(10, reference, FakeSessionServer::countBody(1));
      // The confirmation holds 0 whatever value was set.
      const auto confirm = FakeSessionServer::frame(
          15, reference,
          FakeSessionServer::dataBody(VQ_VALUE_TYPE_INTEGER_DATA, 1, path, std::vector<std::uint8_t>(8, 0)));
      reply.insert(reply.end(), confirm.begin(), confirm.end());
    }
    if (!trySendAll(fd, reply.data(), reply.size())) return;
  }
}

// The peers start in the order the members are declared, the data server program first, and stop
// in reverse order when main returns.
struct Fixtures {
  Fixtures()
      : dataServer(VQ_DATASERVER_PATH),
        requests(serveRequests),
        getPingPong([](int fd) { pingPong(fd, kGetRequest, kGetReply); }),
        setPingPong([](int fd) { pingPong(fd, kSetRequest, kSetReply); }),
        stream(serveStream) {}

  // Knows no message format: it reads a fixed number of bytes and answers with a fixed number of
  // zeros. That works as long as the client sends the same request size and waits for the reply
  // before it sends again.
  static void pingPong(int fd, std::size_t request, std::size_t reply) {
    std::vector<std::uint8_t> in(request);
    const std::vector<std::uint8_t> out(reply, 0);
    while (receiveAll(fd, in.data(), in.size()) && trySendAll(fd, out.data(), out.size())) {
    }
  }

  norvex::test::DataServerProcess dataServer;
  LoopbackServer requests;
  LoopbackServer getPingPong;
  LoopbackServer setPingPong;
  LoopbackServer stream;
};

// Benchmarks are plain functions registered before main runs, so they cannot be handed the
// fixtures. The pointer refers to a local of main and is valid while the benchmarks run.
Fixtures* gFixtures = nullptr;

// On success the caller owns the connection and must destroy it. On failure the benchmark is
// already marked as skipped and a half-made connection destroyed, so a null result needs no more
// than a return.
VQConnectionProxy* connectApi(benchmark::State& state, std::uint16_t port) {
  VQConnectionProxy* conn = nullptr;
  if (vqAPIInit(&conn) != VQ_RESULT_SUCCESS ||
      vqAPIConnectEx(conn, "127.0.0.1", port, VQ_API_VERSION_5, nullptr) != VQ_RESULT_SUCCESS) {
    state.SkipWithError("connect failed");
    if (conn != nullptr) vqAPIDestroy(conn);
    return nullptr;
  }
  return conn;
}

// Reads the benchmark's argument, so it suits only benchmarks registered with Arg.
std::uint16_t peerPort(benchmark::State& state) {
  return state.range(0) == 0 ? gFixtures->requests.port() : gFixtures->dataServer.port();
}

void BM_ApiGet(benchmark::State& state) {
  VQConnectionProxy* conn = connectApi(state, peerPort(state));
  if (conn == nullptr) return;
  double value = 0;
  for (auto _ : state) {
    if (vqAPIGetValueD(conn, kGetPath, &value) != VQ_RESULT_SUCCESS) {
      // SkipWithError does not leave the loop by itself, hence the break. The code after the loop
      // still runs and releases the connection.
      state.SkipWithError("get failed");
      break;
    }
  }
  // One item is one round trip, so the item rate is round trips per second.
  state.SetItemsProcessed(state.iterations());
  vqAPIDestroy(conn);
}

void BM_ApiSyncSet(benchmark::State& state) {
  VQConnectionProxy* conn = connectApi(state, peerPort(state));
  if (conn == nullptr) return;
  // The port the data server already uses, so the repeated set asks it for no change of port.
  std::int64_t value = gFixtures->dataServer.port();
  for (auto _ : state) {
    if (vqAPISyncSetValueI(conn, kSetPath, &value) != VQ_RESULT_SUCCESS) {
      state.SkipWithError("set failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  vqAPIDestroy(conn);
}

// The sizes must be those the peer was built with in Fixtures. A request shorter than the peer's
// read would leave both sides waiting for each other.
void rawPingPong(benchmark::State& state, std::uint16_t port, std::size_t request, std::size_t reply) {
  const int fd = connectLoopback(port);
  const std::vector<std::uint8_t> out(request, 0);
  std::vector<std::uint8_t> in(reply);
  for (auto _ : state) {
    if (!trySendAll(fd, out.data(), out.size()) || !receiveAll(fd, in.data(), in.size())) {
      state.SkipWithError("ping-pong peer closed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  ::close(fd);
}

// The data server's own share: the same get from a plain socket client.
void BM_SocketGetDataServer(benchmark::State& state) {
  const int fd = connectLoopback(gFixtures->dataServer.port());
  // The data server speaks the session protocol, so the plain client has to open a session before
  // its first request; the ping-pong peers need none.
  if (!rawHandshake(fd)) {
    state.SkipWithError("handshake failed");
    ::close(fd);
    return;
  }
  // The body starts with the path length 13 as a little-endian u16. The same bytes, with reference
  // 1, are sent in each round.
  std::vector<std::uint8_t> request = FakeSessionServer::frame(4, 1, {13, 0});
  request.insert(request.end(), kGetPath, kGetPath + 13);
  // The path was appended after the frame was built, so the length in the header is too small by
  // 13. The low byte at offset 4 is enough for the full 27; a request of 256 bytes or more would
  // need the others too.
  request[4] = static_cast<std::uint8_t>(request.size());
  // Reads the count message and the data message as one block of 65 bytes, without looking at
  // either.
  std::vector<std::uint8_t> reply(kGetReply);
  for (auto _ : state) {
    if (!trySendAll(fd, request.data(), request.size()) || !receiveAll(fd, reply.data(), reply.size())) {
      state.SkipWithError("get failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  ::close(fd);
}

void BM_RawGetPingPong(benchmark::State& state) {
  rawPingPong(state, gFixtures->getPingPong.port(), kGetRequest, kGetReply);
}

void BM_RawSetPingPong(benchmark::State& state) {
  rawPingPong(state, gFixtures->setPingPong.port(), kSetRequest, kSetReply);
}

void BM_ApiStream(benchmark::State& state) {
  // No subscribe call is needed: this peer starts to stream right after its hello.
  VQConnectionProxy* conn = connectApi(state, gFixtures->stream.port());
  VQEvent* event = vqAPIAllocateEventEx();
  if (conn == nullptr || event == nullptr) {
    if (conn != nullptr) vqAPIDestroy(conn);
    vqAPIDeallocateEventEx(event);
    state.SkipWithError("no stream");
    return;
  }
  for (auto _ : state) {
    // One iteration takes one event, which must hold a whole message of 400 samples. An empty or
    // shorter event ends the benchmark as failed, since the byte count below would no longer be
    // true.
    if (vqAPIPollDataEx(conn, event, 1000) != VQ_RESULT_SUCCESS || event->count != kSamplesPerMessage) {
      state.SkipWithError("poll failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  // Counts wire bytes, headers included, as BM_RawStream does, so that the two rates can be
  // compared.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(messageBytes()));
  vqAPIDeallocateEventEx(event);
  vqAPIDestroy(conn);
}

void BM_RawStream(benchmark::State& state) {
  const int fd = connectLoopback(gFixtures->stream.port());
  rawHandshake(fd);
  // One iteration reads as many bytes as one message has, so the items of both stream benchmarks
  // mean the same.
  std::vector<std::uint8_t> message(messageBytes());
  for (auto _ : state) {
    if (!receiveAll(fd, message.data(), message.size())) {
      state.SkipWithError("stream closed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.size()));
  ::close(fd);
}

// Argument 0: the session server that answers at once; 1: the data server program.
// Repetitions in random order (see InterleavedArguments), the median of each counts.
BENCHMARK(BM_ApiGet)->Arg(0)->Arg(1)->UseRealTime()->MinTime(0.4)->Repetitions(3);
// Real time is used because the work is shared with peers on other threads or in another process;
// the CPU time of this thread would leave out the waiting.
BENCHMARK(BM_RawGetPingPong)->UseRealTime()->MinTime(0.4)->Repetitions(3);
BENCHMARK(BM_SocketGetDataServer)->UseRealTime()->MinTime(0.4)->Repetitions(3);
BENCHMARK(BM_ApiSyncSet)->Arg(0)->Arg(1)->UseRealTime()->MinTime(0.4)->Repetitions(3);
BENCHMARK(BM_RawSetPingPong)->UseRealTime()->MinTime(0.4)->Repetitions(3);
BENCHMARK(BM_ApiStream)->UseRealTime()->MinTime(0.4)->Repetitions(3);
BENCHMARK(BM_RawStream)->UseRealTime()->MinTime(0.4)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  norvex::bench::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  // Declared in main, so the peers outlive the benchmark runs and stop when main returns.
  Fixtures fixtures;
  gFixtures = &fixtures;
  norvex::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nRound trips per second through the C API (API level 5) and a plain TCP ping-pong of the same sizes\n");
  std::printf("%-26s %12s %12s %8s %22s\n", "request", "C API", "plain TCP", "ratio", "time ratio (goal <=1.5)");
  // The names must match the registered benchmarks, argument included. The byte counts in the
  // texts repeat kGetRequest to kSetReply by hand.
  const struct {
    const char* what;
    const char* api;
    const char* raw;
  } rows[] = {{"get (27/65 bytes)", "BM_ApiGet/0", "BM_RawGetPingPong"},
              {"sync set (37/59 bytes)", "BM_ApiSyncSet/0", "BM_RawSetPingPong"}};
  for (const auto& row : rows) {
    const double api = reporter.items(row.api);
    const double raw = reporter.items(row.raw);
    // The two ratios are inverses: 40000 round trips against 50000 give 0.800 as rate and 1.25 as
    // time. A rate of 0 prints 0 instead of dividing by it.
    std::printf("%-26s %12.0f %12.0f %8.3f %22.2f\n", row.what, api, raw, raw > 0 ? api / raw : 0.0,
                api > 0 ? raw / api : 0.0);
  }
  std::printf("\nThe same against the vqDataServer program: C API, plain socket client\n");
  std::printf("%-26s %12.0f %12.0f %8.3f\n", "get /vq/clockbase", reporter.items("BM_ApiGet/1"),
              reporter.items("BM_SocketGetDataServer"),
              reporter.items("BM_SocketGetDataServer") > 0
                  ? reporter.items("BM_ApiGet/1") / reporter.items("BM_SocketGetDataServer")
                  : 0.0);
  std::printf("%-26s %12.0f\n", "sync set /vq/config/port", reporter.items("BM_ApiSyncSet/1"));
  // Microseconds per round trip; the data server's against a raw ping-pong of the same sizes.
  const auto perTrip = [](double rate) { return rate > 0 ? 1e6 / rate : 0.0; };
  // perTrip turns a rate into microseconds: 50000 per second become 20.
  norvex::bench::printSummaryRow("C API get, fake server [us]", perTrip(reporter.items("BM_ApiGet/0")),
                                 perTrip(reporter.items("BM_RawGetPingPong")), "<= 1.5");
  norvex::bench::printSummaryRow("C API sync set, fake server [us]", perTrip(reporter.items("BM_ApiSyncSet/0")),
                                 perTrip(reporter.items("BM_RawSetPingPong")), "<= 1.5");
  // Measured against the same ping-pong as the session server above, so the difference between the
  // two rows is the data server's part.
  norvex::bench::printSummaryRow("C API get, data server [us]", perTrip(reporter.items("BM_ApiGet/1")),
                                 perTrip(reporter.items("BM_RawGetPingPong")), "<= 1.5");
  norvex::bench::printSummaryRow("C API sync set, data server [us]", perTrip(reporter.items("BM_ApiSyncSet/1")),
                                 perTrip(reporter.items("BM_RawSetPingPong")), "<= 1.5");
  // One item is one event of 400 samples, so this is events per second, not samples.
  const double events = reporter.items("BM_ApiStream");
  const double apiBytes = reporter.bytes("BM_ApiStream");
  const double rawBytes = reporter.bytes("BM_RawStream");
  std::printf("\nSubscribed stream of %u demodulator samples per message (%zu bytes)\n", kSamplesPerMessage,
              messageBytes());
  std::printf("%-22s %14.0f events/s %10.1f MB/s\n", "C API poll", events, apiBytes / 1e6);
  std::printf("%-22s %14s %10.1f MB/s\n", "plain TCP read", "", rawBytes / 1e6);
  std::printf("%-22s %14s %10.3f\n", "ratio", "", rawBytes > 0 ? apiBytes / rawBytes : 0.0);
  benchmark::Shutdown();
  return 0;
}
