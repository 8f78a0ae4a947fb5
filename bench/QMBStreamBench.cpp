// Demodulator samples per second from a simulated second-family network
// device through an in-process data server to one subscribed client, with
// the server's CPU time per million samples, at several offered rates; and,
// from the same run, a plain pump that receives the same datagrams over UDP
// and forwards their bytes over TCP to a reader. Everything stays on
// loopback: the device binds a 127.x address of its own, and the server
// takes that static loopback address without sending any datagram.

#include "BenchRateReporter.hpp"
#include "BenchSessionClient.hpp"
#include "BenchSimQMBServer.hpp"
#include "SimQMBDevice.hpp"
#include "VQLogSetup.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kSamplePath = "/DEV0/DEMODS/0/SAMPLE";
constexpr std::size_t kDemodSampleBytes = 64;  // one sample as a client receives it
constexpr std::size_t kWireRecordBytes = 12 + 216;  // block header and record of 8 demodulators
constexpr double kWarmUpSeconds = 0.5;
constexpr double kMeasureSeconds = 2.0;
const std::int64_t kRates[] = {100000, 300000, 1000000, 3000000};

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
        if (samples_i > 0 && number != lastNumber_i + 1) lost_i += std::uint32_t(number - lastNumber_i - 1);
        lastNumber_i = number;
        ++samples_i;
      }
    });
  }

  std::atomic<std::uint64_t> samples_i{0};
  std::atomic<std::uint64_t> lost_i{0};

private:
  std::uint32_t lastNumber_i = 0;
};

// The simulated device, quiet until a benchmark sets its rate, and a data
// server that probes its loopback address.
norvex::test::SimQMBConfig quietDevice() {
  norvex::test::SimQMBConfig config;
  config.demodRate = 0;
  return config;
}

using Rig = norvex::bench::SimQMBServer;
Rig* gRig = nullptr;

struct Figures {
  double offered = 0;        // records per second the device sent
  double delivered = 0;      // samples per second the client received
  double lost = 0;           // samples missing at the client
  double cpuPerMillion = 0;  // CPU seconds per million samples (server, or pump)
  double cores = 0;          // CPU seconds per second
};
std::map<std::int64_t, Figures> gServer;
std::map<std::int64_t, Figures> gPump;

void BM_QMBStreamThroughServer(benchmark::State& state) {
  const double rate = double(state.range(0));
  Figures f;
  for (auto _ : state) {
    Client client(gRig->port);
    client.subscribe(kSamplePath);
    std::atomic<bool> stop{false};
    std::thread reader([&] { client.receiveLoop(stop); });
    gRig->device->core().setDemodRate(rate);
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));

    const auto records0 = gRig->device->core().counters().demodRecords;
    const auto samples0 = client.samples_i.load(), lost0 = client.lost_i.load();
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double others0 = threadCpuSeconds(reader) + gRig->device->ioThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
    const double process1 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double others1 = threadCpuSeconds(reader) + gRig->device->ioThreadCpuSeconds();
    const auto records1 = gRig->device->core().counters().demodRecords;
    const auto samples1 = client.samples_i.load(), lost1 = client.lost_i.load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    gRig->device->core().setDemodRate(0);
    stop = true;
    client.shutdown();
    reader.join();

    const double samples = double(samples1 - samples0);
    const double serverCpu = (process1 - process0) - (others1 - others0);
    f.offered = double(records1 - records0) / seconds;
    f.delivered = samples / seconds;
    f.lost = double(lost1 - lost0);
    f.cpuPerMillion = samples > 0 ? serverCpu / (samples / 1e6) : 0;
    f.cores = serverCpu / seconds;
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
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in tcpAddress = loopback("127.0.0.1", 0);
    size = sizeof tcpAddress;
    ::bind(listener, reinterpret_cast<sockaddr*>(&tcpAddress), sizeof tcpAddress);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&tcpAddress), &size);
    const int readerFd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(readerFd, reinterpret_cast<sockaddr*>(&tcpAddress), sizeof tcpAddress);
    const int out = ::accept(listener, nullptr, nullptr);
    ::close(listener);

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

void rates(benchmark::internal::Benchmark* b) {
  for (const std::int64_t rate : kRates) b->Arg(rate);
}

BENCHMARK(BM_QMBStreamThroughServer)->Apply(rates)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainUdpTcpPump)->Apply(rates)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  norvex::logging::closeLogs();  // the server's records would drown the figures
  Rig rig{quietDevice()};
  gRig = &rig;
  benchmark::RunSpecifiedBenchmarks();

  std::printf("\nDemodulator records (8 demodulators, %zu wire bytes each) from a simulated device on %s\n",
              kWireRecordBytes, rig.address.c_str());
  std::printf("%12s | %12s %12s %8s %10s %8s | %12s %8s %10s | %6s\n", "offered/s", "device/s", "server/s", "lost",
              "CPU/M", "cores", "pump/s", "lost", "CPU/M", "ratio");
  for (const std::int64_t rate : kRates) {
    const Figures& s = gServer[rate];
    const Figures& p = gPump[rate];
    std::printf("%12lld | %12.0f %12.0f %8.0f %9.3fs %8.3f | %12.0f %8.0f %9.3fs | %6.2f\n", static_cast<long long>(rate),
                s.offered, s.delivered, s.lost, s.cpuPerMillion, s.cores, p.delivered, p.lost, p.cpuPerMillion,
                p.cpuPerMillion > 0 ? s.cpuPerMillion / p.cpuPerMillion : 0.0);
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
  std::printf("CPU/M: CPU seconds per million samples (server: the whole server process but the device and the\n"
              "client threads; pump: its forwarding thread). ratio: server CPU/M over pump CPU/M.\n");
  benchmark::Shutdown();
  return 0;
}
