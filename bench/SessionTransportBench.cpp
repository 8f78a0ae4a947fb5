// Messages per second and MB/s of IOSessionRaw between two loopback
// endpoints, beside a plain blocking socket pair that moves the same bytes
// (the same 12-byte header and payload per message) in the same run.
// Then a stream into a reader that is busy in spells: a session's reader,
// which receives only what has arrived when it polls and leaves the rest
// in the socket's kernel buffer, beside a reader that keeps thirteen
// receives of 1 MiB outstanding on the same kind of socket. Everything stays
// on 127.0.0.1.

#include "BenchRateReporter.hpp"
#include "HandleTCPIP.hpp"
#include "IOSessionRaw.hpp"
#include "VQLogSetup.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using norvex::HandleTCPIP;
using norvex::IOSessionRaw;
using norvex::SessionRawSeqRD_t;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kDataType = 15;  // data message: no path prefix
constexpr auto kRunLimit = std::chrono::seconds(30);
constexpr int kSocketBufferSize = 0x100000;

// Messages per iteration: enough bytes that set-up costs vanish.
std::size_t messagesFor(std::size_t payload) {
  if (payload == 0) return 200000;
  if (payload <= 1024) return 50000;
  return 2000;
}

struct SessionPair {
  SessionPair() {
    tcp::acceptor acceptor(acceptorService, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    client = std::make_unique<IOSessionRaw>(acceptor.local_endpoint());
    acceptor.accept(accepted->socket());
    server = std::make_unique<IOSessionRaw>(std::weak_ptr<HandleTCPIP>(accepted));
  }
  boost::asio::io_context acceptorService;
  std::shared_ptr<HandleTCPIP> accepted = std::make_shared<HandleTCPIP>();
  std::unique_ptr<IOSessionRaw> client;
  std::unique_ptr<IOSessionRaw> server;
};

// The plain alternative: the connecting side gets the options a client
// session sets, the accepted side keeps the defaults, as with the sessions.
struct PlainPair {
  PlainPair() {
    tcp::acceptor acceptor(service, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    sender.connect(acceptor.local_endpoint());
    sender.set_option(tcp::no_delay(true));
    sender.set_option(boost::asio::socket_base::send_buffer_size(kSocketBufferSize));
    sender.set_option(boost::asio::socket_base::receive_buffer_size(kSocketBufferSize));
    acceptor.accept(receiver);
  }
  boost::asio::io_context service;
  tcp::socket sender{service};
  tcp::socket receiver{service};
};

// Sends count messages from the client session while another thread polls
// them out of the server session. Returns the seconds it took, or a negative
// value when the run did not finish in time.
double runSession(SessionPair& pair, std::size_t payloadSize, std::size_t count) {
  std::atomic<bool> done{false};
  std::atomic<bool> failed{false};
  const auto start = Clock::now();
  std::thread reader([&] {
    std::deque<SessionRawSeqRD_t> queue;
    std::size_t received = 0;
    const auto deadline = start + kRunLimit;
    while (received < count && Clock::now() < deadline) {
      pair.server->poll(queue);
      for (SessionRawSeqRD_t& record : queue) {
        if (record.flags_i & norvex::kSessionSeqConsumed) continue;
        record.flags_i |= norvex::kSessionSeqConsumed;
        ++received;
      }
    }
    pair.server->poll(queue);  // give the buffers back for the next run
    failed = received < count;
    done = true;
  });

  std::vector<std::uint8_t> payload;
  for (std::size_t i = 0; i < count; ++i) {
    payload.resize(payloadSize);
    if (payloadSize >= sizeof i) std::memcpy(payload.data(), &i, sizeof i);
    pair.client->write(kDataType, static_cast<std::uint16_t>(i), payload);
  }
  pair.client->flush();
  // The last write only progresses while this side runs its session.
  std::deque<SessionRawSeqRD_t> ignored;
  while (!done) pair.client->poll(ignored);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  reader.join();
  return failed ? -1.0 : seconds;
}

double runPlain(PlainPair& pair, std::size_t payloadSize, std::size_t count) {
  const std::size_t total = count * (12 + payloadSize);
  const auto start = Clock::now();
  std::thread reader([&] {
    std::vector<std::uint8_t> buffer(0x100000);
    std::size_t received = 0;
    boost::system::error_code error;
    while (received < total && !error) received += pair.receiver.read_some(boost::asio::buffer(buffer), error);
  });

  std::array<std::uint8_t, 12> header{};
  header[0] = kDataType;
  const std::uint32_t length = static_cast<std::uint32_t>(12 + payloadSize);
  std::memcpy(header.data() + 4, &length, sizeof length);
  std::vector<std::uint8_t> payload(payloadSize, 0);
  for (std::size_t i = 0; i < count; ++i) {
    if (payloadSize >= sizeof i) std::memcpy(payload.data(), &i, sizeof i);
    const std::array<boost::asio::const_buffer, 2> message{boost::asio::buffer(header), boost::asio::buffer(payload)};
    boost::asio::write(pair.sender, message);
  }
  reader.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SessionTransport(benchmark::State& state) {
  const std::size_t payloadSize = static_cast<std::size_t>(state.range(0));
  const std::size_t count = messagesFor(payloadSize);
  SessionPair sessions;
  PlainPair plain;
  double sessionSeconds = 0;
  double plainSeconds = 0;
  std::size_t iterations = 0;
  for (auto _ : state) {
    const double s = runSession(sessions, payloadSize, count);
    if (s < 0) {
      state.SkipWithError("session run did not finish in time");
      break;
    }
    sessionSeconds += s;
    plainSeconds += runPlain(plain, payloadSize, count);
    ++iterations;
  }
  if (iterations == 0) return;
  const double messages = static_cast<double>(count * iterations);
  const double megabytes = messages * static_cast<double>(12 + payloadSize) / 1e6;
  state.counters["session_msgs_per_s"] = messages / sessionSeconds;
  state.counters["plain_msgs_per_s"] = messages / plainSeconds;
  state.counters["session_MBps"] = megabytes / sessionSeconds;
  state.counters["plain_MBps"] = megabytes / plainSeconds;
  state.counters["session_to_plain"] = plainSeconds / sessionSeconds;
}

BENCHMARK(BM_SessionTransport)->Arg(0)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- A reader busy in spells --------------------------------------------

constexpr std::size_t kStreamPayload = 65536;
constexpr std::size_t kStreamMessages = 1500;  // about 98 MB
constexpr std::size_t kOutstandingReads = 13;
constexpr std::size_t kReadBufferSize = 0x100000;
// After every 4 MiB taken the reader works for 2 ms, as a client does that
// handles what a poll gave it.
constexpr std::size_t kBytesBetweenSpells = std::size_t{4} * 0x100000;
constexpr auto kSpell = std::chrono::milliseconds(2);

void busyFor(std::chrono::steady_clock::duration spell) {
  const auto until = Clock::now() + spell;
  while (Clock::now() < until) {
  }
}

// Writes the stream's framed messages as fast as the socket takes them.
void writeStream(tcp::socket& sender) {
  std::array<std::uint8_t, 12> header{};
  header[0] = kDataType;
  const std::uint32_t length = static_cast<std::uint32_t>(12 + kStreamPayload);
  std::memcpy(header.data() + 4, &length, sizeof length);
  std::vector<std::uint8_t> payload(kStreamPayload, 0);
  boost::system::error_code error;
  for (std::size_t i = 0; i < kStreamMessages && !error; ++i) {
    const std::array<boost::asio::const_buffer, 2> message{boost::asio::buffer(header), boost::asio::buffer(payload)};
    boost::asio::write(sender, message, error);
  }
}

// The stream's seconds into `receive`, which takes what has arrived without
// waiting and returns the bytes it took; the reader works for a spell after
// every kBytesBetweenSpells. Negative when it did not finish in time.
double readStream(tcp::socket& sender, const std::function<std::size_t()>& receive) {
  const std::size_t total = kStreamMessages * (12 + kStreamPayload);
  const auto start = Clock::now();
  std::thread writer([&] { writeStream(sender); });
  std::size_t received = 0;
  std::size_t sinceSpell = 0;
  const auto deadline = start + kRunLimit;
  while (received < total && Clock::now() < deadline) {
    const std::size_t got = receive();
    received += got;
    sinceSpell += got;
    if (sinceSpell >= kBytesBetweenSpells) {
      busyFor(kSpell);
      sinceSpell = 0;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  return received < total ? -1.0 : seconds;
}

// A session's reader on the connecting side (the client's socket options),
// the stream written by a plain socket on the accepted side.
double runSessionReader() {
  boost::asio::io_context service;
  tcp::acceptor acceptor(service, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  IOSessionRaw reader(acceptor.local_endpoint());
  tcp::socket sender(service);
  acceptor.accept(sender);
  std::deque<SessionRawSeqRD_t> queue;
  return readStream(sender, [&] {
    std::size_t bytes = 0;
    reader.poll(queue);
    for (SessionRawSeqRD_t& record : queue) {
      if (record.flags_i & norvex::kSessionSeqConsumed) continue;
      record.flags_i |= norvex::kSessionSeqConsumed;
      bytes += 12 + kStreamPayload;
    }
    return bytes;
  });
}

// The same socket options on the connecting side; thirteen receives of 1 MiB
// kept outstanding, each started again as soon as it completed, completed
// when the reader runs its event loop without waiting.
double runPoolReader() {
  boost::asio::io_context service;
  tcp::acceptor acceptor(service, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  tcp::socket reader(service);
  reader.connect(acceptor.local_endpoint());
  reader.set_option(tcp::no_delay(true));
  reader.set_option(boost::asio::socket_base::send_buffer_size(kSocketBufferSize));
  reader.set_option(boost::asio::socket_base::receive_buffer_size(kSocketBufferSize));
  tcp::socket sender(service);
  acceptor.accept(sender);
  std::vector<std::vector<std::uint8_t>> buffers(kOutstandingReads, std::vector<std::uint8_t>(kReadBufferSize));
  std::size_t completed = 0;
  bool failed = false;
  std::function<void(std::size_t)> start = [&](std::size_t i) {
    reader.async_read_some(boost::asio::buffer(buffers[i]),
                           [&, i](const boost::system::error_code& error, std::size_t n) {
                             completed += n;
                             if (error) {
                               failed = true;
                               return;
                             }
                             start(i);
                           });
  };
  for (std::size_t i = 0; i < kOutstandingReads; ++i) start(i);
  const double seconds = readStream(sender, [&] {
    completed = 0;
    service.poll();
    service.restart();
    return failed ? std::size_t(0) : completed;
  });
  reader.close();
  service.poll();
  return seconds;
}

double gSessionReaderSeconds = 0;
double gPoolReaderSeconds = 0;

void BM_BusyReader(benchmark::State& state) {
  const bool pool = state.range(0) != 0;
  double seconds = 0;
  std::size_t iterations = 0;
  for (auto _ : state) {
    const double s = pool ? runPoolReader() : runSessionReader();
    if (s < 0) {
      state.SkipWithError("the stream did not arrive in time");
      break;
    }
    seconds += s;
    ++iterations;
  }
  if (iterations == 0) return;
  const double megabytes = static_cast<double>(iterations * kStreamMessages * (12 + kStreamPayload)) / 1e6;
  state.counters["MBps"] = megabytes / seconds;
  (pool ? gPoolReaderSeconds : gSessionReaderSeconds) = seconds / static_cast<double>(iterations);
}

BENCHMARK(BM_BusyReader)->ArgName("pool")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  norvex::bench::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  // A session's records would drown the figures.
  norvex::logging::closeLogs();
  norvex::bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double session = reporter.counter("BM_BusyReader/pool:0", "MBps");
  const double pool = reporter.counter("BM_BusyReader/pool:1", "MBps");
  if (session > 0 && pool > 0) {
    norvex::bench::printSummaryRow(
        "stream into a reader busy 2 ms per 4 MiB, kernel socket buffer [MB/s] "
        "(reference: 13 reads of 1 MiB outstanding)",
        session, pool, ">= 0.9");
  }
  benchmark::Shutdown();
  return 0;
}
