// Streamed samples per second through the older server: 64-byte demodulator
// records pushed into a buffered endpoint, drained by the real dispatcher
// thread through real sessions to 1 and 10 binary clients on loopback TCP;
// beside a plain loopback TCP pump of the same bytes to as many clients, in
// the same run, with the ratio. Everything stays on 127.0.0.1.

#include "BenchSessionClient.hpp"
#include "DispatcherOld.hpp"
#include "ExceptionCarrier.hpp"
#include "KT7Dispatcher.hpp"
#include "KT7Session.hpp"
#include "LittleEndian.hpp"
#include "ServerHooks.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace norvex;
using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kRecord = 64;
// One commit is 256 records of 64 bytes, 16384 bytes.
constexpr std::uint32_t kRecordsPerBlock = 256;
constexpr auto kRunTime = std::chrono::milliseconds(1500);

struct Texts : ServerHooks {
  std::string getString(int id) const override { return id == banner ? "vqServer bench" : "(c) bench"; }
  void updateDevices() override {}
};

// The 5 second limit applies to each wait for more data, not to the whole read. On false, part of
// the bytes may already be consumed, so the stream can no longer be split into messages.
bool readExactly(int fd, std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 5000) != 1) return false;
    const ssize_t r = recv(fd, out + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Loops because send may take only part of the data. An error ends it silently, and MSG_NOSIGNAL
// turns a closed peer into such an error instead of a fatal signal.
void sendAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
    if (sent <= 0) return;
    p += sent;
    n -= static_cast<std::size_t>(sent);
  }
}

// Reads type-15 messages and counts their samples until told to stop.
void countSamples(int fd, std::atomic<bool>& stop, std::atomic<std::uint64_t>& samples) {
  std::vector<std::uint8_t> body(4 * 1024 * 1024);
  while (!stop) {
    std::uint8_t header[12];
    pollfd ready{fd, POLLIN, 0};
    // The short timeout lets an idle reader notice `stop` within about 50 ms.
    if (poll(&ready, 1, 50) != 1) continue;
    if (!readExactly(fd, header, 12)) return;
    const std::uint32_t total = le::getU32(header + 4);
    // The length includes the 12 header bytes. Testing for less than 12 first keeps the unsigned
    // subtraction from wrapping; a length of 20 leaves 8 body bytes to read.
    if (total < 12 || total - 12 > body.size() || !readExactly(fd, body.data(), total - 12)) return;
    // The sample count sits at body offset 2, bytes 14 to 17 of the message, so the minimum of 20
    // guarantees that it was received.
    if (le::getU16(header) == 15 && total >= 20) samples += le::getU32(body.data() + 2);
  }
}

// Samples per second received by all clients through the dispatcher.
double dispatcherRun(int clients) {
  // The hooks go in before the dispatcher and the sessions exist and are taken out only after both
  // are gone.
  setServerHooks(std::make_shared<Texts>());
  exception::ExceptionCarrier carrier;
  auto dispatcher = std::make_shared<Dispatcher>(carrier);
  auto reply = std::make_shared<BufferFifo<128u, 65536u>>();
  auto request = std::make_shared<BufferFifo<128u, 65536u>>();
  std::shared_ptr<DispatcherTree> tree;
  std::shared_ptr<BufferFifoBase> stream;
  {
    // The adder lives only in this block; the tree and the stream FIFO outlive it through the
    // shared pointers declared outside.
    DispatcherTreeAdder adder(900, reply, request);
    tree = adder.tree();
    adder.root()->setName("BENCH", false);
    auto node = std::make_shared<TreeNode>();
    node->setName("STREAM", false);
    TreeNode::addChild(adder.root(), node);
    std::int32_t id = -1;
    // Fills in the id by which the next call finds the endpoint to buffer. The FIFO that call
    // returns is the one the producer loop below writes to.
    DispatcherTreeAddEndpoint(tree, node, 0, &id);
    stream = DispatcherTreeBufferEndpoint(tree, id, record::kDemodSample);
  }
  dispatcher->start();

  std::vector<std::shared_ptr<Session>> sessions;
  std::vector<int> fds;
  for (int i = 0; i < clients; ++i) {
    // The first end is handed to the session, the second is the client's side and is closed at the
    // end of the run.
    const auto pair = norvex::bench::loopbackPair();
    sessions.push_back(std::make_shared<Session>(carrier, pair.first, true));
    sessions.back()->start();
    fds.push_back(pair.second);
    std::uint8_t line[256];
    // The greeting is read one byte at a time up to the newline, so that nothing behind it is
    // swallowed before the binary protocol starts.
    std::size_t got = 0;
    while (got < sizeof line && readExactly(pair.second, line + got, 1) && line[got] != '\n') ++got;
    sendAll(pair.second, "proto bin\n", 10);
    std::uint8_t hello[18];
    readExactly(pair.second, hello, sizeof hello);
    const std::string path = "/bench/stream";
    std::vector<std::uint8_t> subscribe;
    le::putU16(subscribe, 11);
    le::putU16(subscribe, 0);
    // The total counts 12 header bytes, the 2-byte path length and the path: 14 + 13 = 27 for
    // "/bench/stream".
    le::putU32(subscribe, static_cast<std::uint32_t>(14 + path.size()));
    le::putU32(subscribe, 1);
    le::putU16(subscribe, static_cast<std::uint16_t>(path.size()));
    subscribe.insert(subscribe.end(), path.begin(), path.end());
    sendAll(pair.second, subscribe.data(), subscribe.size());
    std::uint8_t reply12[12];
    // Taking the 12-byte reply here means the subscription is answered before streaming starts,
    // and countSamples begins at a message boundary.
    readExactly(pair.second, reply12, sizeof reply12);
  }

  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> received{0};
  std::vector<std::thread> readers;
  for (int fd : fds) readers.emplace_back([&, fd] { countSamples(fd, stop, received); });
  const std::vector<std::uint8_t> block(kRecord * kRecordsPerBlock, 0x5A);
  const auto start = Clock::now();
  while (Clock::now() - start < kRunTime) {
    // Without a valid writer nothing is committed; the loop pauses 200 microseconds and tries
    // again, so the rate is set by what the chain carries and not by a fixed pace.
    FifoWriter writer(stream, static_cast<std::uint32_t>(block.size()));
    if (!writer.valid()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    writer.commit(block.data(), static_cast<std::uint32_t>(block.size()));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last batches
  // Taken after the 200 ms tail, because samples that arrive during it are counted as well: a 1.5
  // s run is divided by about 1.7 s.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  // The readers are joined before the sessions stop and before the descriptors close, so none of
  // them polls a closed socket.
  for (auto& reader : readers) reader.join();
  for (auto& session : sessions) session->stop();
  // stop() is followed by a wait for stopped(), so the dispatcher thread has finished before the
  // tree it drains is removed.
  dispatcher->stop();
  while (!dispatcher->stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (int fd : fds) close(fd);
  sessions.clear();
  { DispatcherTreeRemover remover(tree); }
  dispatcher.reset();
  setServerHooks(nullptr);
  // Summed over the clients: with 10 of them a record delivered to all counts ten times. plainRun
  // sums the same way, which keeps the ratio comparable.
  return static_cast<double>(received.load()) / seconds;
}

// The plain alternative: one thread writes the same record bytes to every
// client socket, in the same 2 MiB batches, and the clients count them.
double plainRun(int clients) {
  std::vector<int> senders, receivers;
  for (int i = 0; i < clients; ++i) {
    const auto pair = norvex::bench::loopbackPair();
    senders.push_back(pair.first);
    receivers.push_back(pair.second);
  }
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> bytes{0};
  std::vector<std::thread> readers;
  for (int fd : receivers) {
    readers.emplace_back([&, fd] {
      std::vector<std::uint8_t> buffer(1 << 20);
      while (!stop) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 50) != 1) continue;
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) return;
        bytes += static_cast<std::uint64_t>(n);
      }
    });
  }
  // 32767 records of 64 bytes are 2097088 bytes, one record short of 2 MiB.
  const std::vector<std::uint8_t> batch(32767 * kRecord, 0x5A);
  const auto start = Clock::now();
  while (Clock::now() - start < kRunTime) {
    // The clients are served in turn with blocking sends, so a slow reader holds up the others
    // too.
    for (int fd : senders) sendAll(fd, batch.data(), batch.size());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Ending the sending side lets a reader take what is still in flight and then return on a
  // zero-length read, usually before `stop` is set.
  for (int fd : senders) shutdown(fd, SHUT_WR);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop = true;
  for (auto& reader : readers) reader.join();
  for (int fd : senders) close(fd);
  for (int fd : receivers) close(fd);
  // Bytes are turned into records, so the figure has the same unit as the one from dispatcherRun.
  return static_cast<double>(bytes.load()) / kRecord / seconds;
}

void KT7DispatchBench(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  double system = 0.0, plain = 0.0;
  for (auto _ : state) {
    // The two runs follow each other and never overlap, so they do not compete for the processor.
    system = dispatcherRun(clients);
    plain = plainRun(clients);
  }
  state.counters["kt7_samples_per_s"] = system;
  state.counters["plain_tcp_samples_per_s"] = plain;
  state.counters["ratio"] = plain > 0 ? system / plain : 0.0;
}

BENCHMARK(KT7DispatchBench)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
