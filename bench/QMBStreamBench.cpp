// Demodulator samples per second from a simulated second-family network
// device through an in-process data server to one subscribed client, with
// the server's CPU time per million samples, at several offered rates; and,
// from the same run, a plain pump that receives the same datagrams over UDP
// and forwards their bytes over TCP to a reader. Then the same stream to 1
// and to 50 subscribed clients at once, beside a plain pump that writes the
// same sample bytes over TCP to as many readers. Everything stays on
// loopback: the device binds a 127.x address of its own, and the server
// takes that static loopback address without sending any datagram.

#include "BenchRateReporter.hpp"
#include "BenchSessionClient.hpp"
#include "BenchSimQMBServer.hpp"
#include "VQLogSetup.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kSamplePath = "/DEV0/DEMODS/0/SAMPLE";
constexpr std::size_t kDemodSampleBytes = 64;       // one sample as a client receives it
constexpr std::size_t kWireRecordBytes = 12 + 216;  // block header and record of 8 demodulators
constexpr double kWarmUpSeconds = 0.5;
constexpr double kMeasureSeconds = 2.0;
const std::int64_t kRates[] = {100000, 300000, 1000000, 2000000};

using norvex::bench::cpuSeconds;
using norvex::bench::sendAll;
using norvex::bench::threadCpuSeconds;

sockaddr_in loopback(const char* address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

using Rig = norvex::bench::SimQMBServer;

Rig* gRig = nullptr;

// A session client that counts the demodulator samples it receives and the
// gaps in their record numbers; samples_i and lost_i are read by other threads.
class Client : public norvex::bench::SessionClient {
public:
  using SessionClient::SessionClient;

  void receiveLoop(const std::atomic<bool>& stop) {
    receiveMessages(stop, [this](const norvex::bench::FrameHead& head, const std::vector<std::uint8_t>& body) {
      norvex::bench::DataMessage data;
      if (!norvex::bench::readDataMessage(head.type, body, data) || !data.isPath(kSamplePath)) return;
      const std::uint8_t* record = data.samples;
      for (std::uint32_t i = 0; i < data.count; ++i, record += kDemodSampleBytes) {
        std::uint32_t number = 0;  // the device numbers its records in the DIO word
        std::memcpy(&number, record + 40, 4);
        if ((samples_i > 0 || expectFirst_i) && number != lastNumber_i + 1) {
          lost_i += std::uint32_t(number - lastNumber_i - 1);
        }
        lastNumber_i = number;
        ++samples_i;
      }
    });
  }

  // The number of the first record the device will send: one that goes
  // missing before the first that arrives counts too. Called before the
  // reader starts.
  void expectFirst(std::uint32_t number) {
    lastNumber_i = number - 1;
    expectFirst_i = true;
  }

  // Records missing from the first expected to the device's last: gaps, and
  // the tail that never came. Read once the reader has stopped.
  double missedUpTo(std::uint32_t lastRecord) const {
    return double(lost_i) + double(std::uint32_t(lastRecord - lastNumber_i));
  }

  std::atomic<std::uint64_t> samples_i{0};
  std::atomic<std::uint64_t> lost_i{0};

private:
  std::uint32_t lastNumber_i = 0;
  bool expectFirst_i = false;
};

// Once the device is quiet: waits until the clients have received nothing
// new for a while (at most a few seconds), so that a sample still under way
// on a busy machine arrives instead of counting as lost.
template <class Received>
void drain(Received received) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::uint64_t seen = received();
  for (int quiet = 0; quiet < 10 && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::uint64_t now = received();
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
}

// The number the quiet device gives its next record.
std::uint32_t nextRecordNumber() { return std::uint32_t(gRig->device->core().counters().demodRecords); }

norvex::test::SimQMBConfig quietDevice() {
  norvex::test::SimQMBConfig config;
  config.demodRate = 0;
  return config;
}

struct Figures {
  double offered = 0;        // records per second the device sent
  double delivered = 0;      // samples per second the client received
  double lost = 0;           // samples missing at the client, warm-up and drain included
  double cpuPerMillion = 0;  // CPU seconds per million samples (server, or pump)
  double cores = 0;          // CPU seconds per second
  double deviceCores = 0;    // the simulated device's I/O thread, CPU seconds per second
};
std::map<std::int64_t, Figures> gServer;
std::map<std::int64_t, Figures> gPump;

void BM_QMBStreamThroughServer(benchmark::State& state) {
  const double rate = double(state.range(0));
  Figures f;
  for (auto _ : state) {
    Client client(gRig->port);
    client.subscribe(kSamplePath);
    client.expectFirst(nextRecordNumber());
    std::atomic<bool> stop{false};
    std::thread reader([&] { client.receiveLoop(stop); });
    gRig->device->core().setDemodRate(rate);
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));

    const auto records0 = gRig->device->core().counters().demodRecords;
    const auto samples0 = client.samples_i.load();
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double device0 = gRig->device->ioThreadCpuSeconds();
    const double others0 = threadCpuSeconds(reader) + device0;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
    const double process1 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double device1 = gRig->device->ioThreadCpuSeconds();
    const double others1 = threadCpuSeconds(reader) + device1;
    const auto records1 = gRig->device->core().counters().demodRecords;
    const auto samples1 = client.samples_i.load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    gRig->device->core().setDemodRate(0);
    drain([&] { return client.samples_i.load(); });
    stop = true;
    client.shutdown();
    reader.join();

    const double samples = double(samples1 - samples0);
    const double serverCpu = (process1 - process0) - (others1 - others0);
    f.offered = double(records1 - records0) / seconds;
    f.delivered = samples / seconds;
    // Every record of the run counts, the warm-up's too: a loss while the
    // stream starts is as much a loss as one while it is timed.
    f.lost = client.missedUpTo(nextRecordNumber() - 1);
    f.cpuPerMillion = samples > 0 ? serverCpu / (samples / 1e6) : 0;
    f.cores = serverCpu / seconds;
    f.deviceCores = (device1 - device0) / seconds;
  }
  state.counters["offered_per_s"] = f.offered;
  state.counters["samples_per_s"] = f.delivered;
  state.counters["lost"] = f.lost;
  state.counters["server_cores"] = f.cores;
  gServer[state.range(0)] = f;
}

// The same datagrams at the same pace: one thread receives them over UDP and
// forwards their bytes over TCP to a reader, as the server does with less work.
void BM_PlainUdpTcpPump(benchmark::State& state) {
  const double rate = double(state.range(0));
  const std::size_t perDatagram = (8000 - 20) / kWireRecordBytes;
  const std::size_t datagramBytes = 20 + perDatagram * kWireRecordBytes;
  Figures f;
  for (auto _ : state) {
    const int in = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in inAddress = loopback("127.0.0.1", 0);
    socklen_t size = sizeof inAddress;
    ::bind(in, reinterpret_cast<sockaddr*>(&inAddress), sizeof inAddress);
    ::getsockname(in, reinterpret_cast<sockaddr*>(&inAddress), &size);
    timeval timeout{0, 100000};
    ::setsockopt(in, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const auto ends = norvex::bench::loopbackPair();
    const int out = ends.first;
    const int readerFd = ends.second;

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> forwarded{0};
    std::thread pump([&] {
      std::vector<std::uint8_t> datagram(65536);
      while (!stop) {
        const ssize_t got = ::recv(in, datagram.data(), datagram.size(), 0);
        if (got <= 0) continue;
        sendAll(out, datagram.data(), std::size_t(got));
        forwarded += std::uint64_t(got) / datagramBytes;
      }
      ::shutdown(out, SHUT_WR);
    });
    std::thread reader([&] {
      std::vector<std::uint8_t> buffer(1 << 16);
      while (::recv(readerFd, buffer.data(), buffer.size(), 0) > 0) {
      }
    });
    // The sender paces datagrams like the device.
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<std::uint8_t> datagram(datagramBytes, 0x5A);
    const double datagramsPerSecond = rate / double(perDatagram);
    const auto start = std::chrono::steady_clock::now();
    const double pump0 = threadCpuSeconds(pump);
    std::uint64_t sent = 0;
    for (;;) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (elapsed >= kMeasureSeconds) break;
      const auto due = std::uint64_t(elapsed * datagramsPerSecond);
      for (; sent < due; ++sent) {
        ::sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&inAddress),
                 sizeof inAddress);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the pump drain
    const double pump1 = threadCpuSeconds(pump);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    pump.join();
    reader.join();
    for (const int fd : {in, out, readerFd, sender}) ::close(fd);

    const double samples = double(forwarded.load() * perDatagram);
    f.offered = double(sent * perDatagram) / kMeasureSeconds;
    f.delivered = samples / kMeasureSeconds;  // what was sent in the window, drained or not
    f.lost = double((sent - forwarded.load()) * perDatagram);
    f.cpuPerMillion = samples > 0 ? (pump1 - pump0) / (samples / 1e6) : 0;
    f.cores = (pump1 - pump0) / seconds;
  }
  state.counters["samples_per_s"] = f.delivered;
  state.counters["lost"] = f.lost;
  state.counters["pump_cores"] = f.cores;
  gPump[state.range(0)] = f;
}

// --- One stream to many clients ----------------------------------------------

constexpr double kFanOutRate = 100000;
const std::int64_t kFanOutClients[] = {1, 50};

struct FanOutFigures {
  double cores = 0;      // server (or pump) CPU seconds per second
  double lost = 0;       // samples missing at the clients, summed
  double delivered = 0;  // samples per second, summed over the clients
};
std::map<std::int64_t, FanOutFigures> gFanOutServer;
std::map<std::int64_t, FanOutFigures> gFanOutPump;

// Every client subscribes the same demodulator; a client misses a sample when
// its record numbers skip one, or when its last record is not the device's
// last once the stream has stopped and drained.
void BM_QMBStreamFanOut(benchmark::State& state) {
  const auto count = std::size_t(state.range(0));
  FanOutFigures f;
  for (auto _ : state) {
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < count; ++i) {
      clients.push_back(std::make_unique<Client>(gRig->port));
      clients.back()->subscribe(kSamplePath);
    }
    for (const auto& client : clients) client->expectFirst(nextRecordNumber());
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (const auto& client : clients) readers.emplace_back([&stop, c = client.get()] { c->receiveLoop(stop); });
    const auto others = [&] {
      double cpu = gRig->device->ioThreadCpuSeconds();
      for (std::thread& reader : readers) cpu += threadCpuSeconds(reader);
      return cpu;
    };
    const auto delivered = [&] {
      std::uint64_t samples = 0;
      for (const auto& client : clients) samples += client->samples_i;
      return samples;
    };
    gRig->device->core().setDemodRate(kFanOutRate);
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));

    const auto samples0 = delivered();
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double others0 = others();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
    const double process1 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double others1 = others();
    const auto samples1 = delivered();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    gRig->device->core().setDemodRate(0);
    drain(delivered);
    stop = true;
    for (const auto& client : clients) client->shutdown();
    for (std::thread& reader : readers) reader.join();
    const std::uint32_t lastRecord = nextRecordNumber() - 1;
    double lost = 0;
    for (const auto& client : clients) lost += client->missedUpTo(lastRecord);
    f.cores = ((process1 - process0) - (others1 - others0)) / seconds;
    f.lost = lost;
    f.delivered = double(samples1 - samples0) / seconds;
  }
  state.counters["server_cores"] = f.cores;
  state.counters["lost"] = f.lost;
  state.counters["samples_per_s"] = f.delivered;
  gFanOutServer[state.range(0)] = f;
}

// The bytes' own cost: one thread writes each reader the samples the server
// would, kFanOutRate 64-byte samples a second in a message a millisecond.
void BM_PlainTcpFanOut(benchmark::State& state) {
  const auto count = std::size_t(state.range(0));
  const std::size_t perMessage = std::size_t(kFanOutRate / 1000);
  FanOutFigures f;
  for (auto _ : state) {
    std::vector<int> out;
    std::vector<int> in;
    {
      std::vector<int> accepted;
      std::mutex mutex;
      std::condition_variable arrived;
      norvex::bench::LoopbackListener server{[&](int fd) {
        std::lock_guard<std::mutex> lock(mutex);
        accepted.push_back(fd);
        arrived.notify_one();
      }};
      for (std::size_t i = 0; i < count; ++i) in.push_back(norvex::bench::connectLoopback(server.port));
      std::unique_lock<std::mutex> lock(mutex);
      arrived.wait(lock, [&] { return accepted.size() == count; });
      out = accepted;
    }
    std::atomic<std::uint64_t> received{0};
    std::vector<std::thread> readers;
    for (const int fd : in) {
      readers.emplace_back([fd, &received] {
        std::vector<std::uint8_t> buffer(1 << 16);
        ssize_t got = 0;
        while ((got = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) received += std::uint64_t(got);
      });
    }
    const std::vector<std::uint8_t> message(
        norvex::bench::kFrameHeaderBytes + 8 + std::strlen(kSamplePath) + perMessage * kDemodSampleBytes, 0x5A);
    double pumpCpu = 0;
    std::thread pump([&] {
      const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      const auto start = std::chrono::steady_clock::now();
      for (std::uint64_t tick = 1;; ++tick) {
        const auto due = start + std::chrono::microseconds(1000 * tick);
        if (due - start > std::chrono::duration<double>(kMeasureSeconds)) break;
        std::this_thread::sleep_until(due);
        for (const int fd : out) sendAll(fd, message.data(), message.size());
      }
      pumpCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    });
    pump.join();
    for (const int fd : out) ::shutdown(fd, SHUT_WR);
    for (std::thread& reader : readers) reader.join();
    for (const int fd : out) ::close(fd);
    for (const int fd : in) ::close(fd);
    const double expected = double(count) * (kMeasureSeconds * 1000) * double(message.size());
    f.cores = pumpCpu / kMeasureSeconds;
    f.lost = (expected - double(received.load())) / double(message.size()) * double(perMessage);
    f.delivered = double(received.load()) / double(message.size()) * double(perMessage) / kMeasureSeconds;
  }
  state.counters["pump_cores"] = f.cores;
  state.counters["samples_per_s"] = f.delivered;
  gFanOutPump[state.range(0)] = f;
}

void fanOut(benchmark::internal::Benchmark* b) {
  for (const std::int64_t clients : kFanOutClients) b->Arg(clients);
}

void rates(benchmark::internal::Benchmark* b) {
  for (const std::int64_t rate : kRates) b->Arg(rate);
}

BENCHMARK(BM_QMBStreamThroughServer)->Apply(rates)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainUdpTcpPump)->Apply(rates)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QMBStreamFanOut)->Apply(fanOut)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainTcpFanOut)->Apply(fanOut)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  norvex::logging::closeLogs();  // the server's records would drown the figures
  Rig rig{quietDevice()};
  gRig = &rig;
  benchmark::RunSpecifiedBenchmarks();

  std::printf("\nDemodulator records (8 demodulators, %zu wire bytes each) from a simulated device on %s\n",
              kWireRecordBytes, rig.address.c_str());
  std::printf("%12s | %12s %8s | %12s %8s %10s %8s | %12s %8s %10s | %6s\n", "offered/s", "device/s", "cores",
              "server/s", "lost", "CPU/M", "cores", "pump/s", "lost", "CPU/M", "ratio");
  for (const std::int64_t rate : kRates) {
    const Figures& s = gServer[rate];
    const Figures& p = gPump[rate];
    std::printf("%12lld | %12.0f %8.3f | %12.0f %8.0f %9.3fs %8.3f | %12.0f %8.0f %9.3fs | %6.2f\n",
                static_cast<long long>(rate), s.offered, s.deviceCores, s.delivered, s.lost, s.cpuPerMillion, s.cores,
                p.delivered, p.lost, p.cpuPerMillion, p.cpuPerMillion > 0 ? s.cpuPerMillion / p.cpuPerMillion : 0.0);
  }
  for (const std::int64_t rate : kRates) {
    const Figures& server = gServer[rate];
    const Figures& pump = gPump[rate];
    const std::string offered = std::to_string(rate / 1000) + "k samples/s";
    norvex::bench::printSummaryRow("simulated device " + offered + ": samples lost (pump: its loss)", server.lost,
                                   pump.lost, "server 0");
    norvex::bench::printSummaryRow("simulated device " + offered + ": CPU s per M samples", server.cpuPerMillion,
                                   pump.cpuPerMillion, "-");
    norvex::bench::printSummaryRow("simulated device " + offered + ": server cores (pump: its cores)", server.cores,
                                   pump.cpuPerMillion * static_cast<double>(rate) / 1e6, "1M/s: server <= 0.5");
  }
  std::printf(
      "device/s, cores: records the simulated device sent per second and its I/O thread's CPU.\n"
      "lost: samples missing at the client over the whole run, warm-up and drain included.\n"
      "CPU/M: CPU seconds per million samples (server: the whole server process but the device and the\n"
      "client threads; pump: its forwarding thread). ratio: server CPU/M over pump CPU/M.\n");

  std::printf("\nOne stream of %.0f samples/s to several clients at once (each subscribes demodulator 0)\n",
              kFanOutRate);
  std::printf("%8s | %14s %8s %8s | %14s %8s\n", "clients", "server/s", "lost", "cores", "pump/s", "cores");
  for (const std::int64_t clients : kFanOutClients) {
    const FanOutFigures& s = gFanOutServer[clients];
    const FanOutFigures& p = gFanOutPump[clients];
    std::printf("%8lld | %14.0f %8.0f %8.3f | %14.0f %8.3f\n", static_cast<long long>(clients), s.delivered, s.lost,
                s.cores, p.delivered, p.cores);
  }
  const FanOutFigures& one = gFanOutServer[1];
  const FanOutFigures& many = gFanOutServer[50];
  const FanOutFigures& manyPump = gFanOutPump[50];
  const double bound = 2 * one.cores + manyPump.cores;
  norvex::bench::printSummaryRow("50 clients x 100k samples/s: samples lost (pump: its loss)", many.lost,
                                 gFanOutPump[50].lost, "server 0");
  norvex::bench::printSummaryRow("1 client x 100k samples/s: server cores (pump: its cores)", one.cores,
                                 gFanOutPump[1].cores, "-");
  char goal[96];
  std::snprintf(goal, sizeof goal, "<= 1.5 x (2 x 1 client + pump) = %.3f", 1.5 * bound);
  norvex::bench::printSummaryRow("50 clients x 100k samples/s: server cores (pump: its cores)", many.cores,
                                 manyPump.cores, goal);
  norvex::bench::printSummaryRow("50 clients: server cores (reference: 2 x 1 client + pump)", many.cores, bound,
                                 "<= 1.5");
  benchmark::Shutdown();
  return 0;
}
