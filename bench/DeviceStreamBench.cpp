// Demodulator samples per second that an in-process data server delivers
// from a fake device to 1 and to 4 subscribed clients, and the server's CPU
// time per million delivered samples, beside plain loopback TCP connections
// that move the same bytes in messages of the same size. Everything stays on
// 127.0.0.1.

#include "BenchInstructionCount.hpp"
#include "BenchRateReporter.hpp"
#include "BenchSessionClient.hpp"
#include "DataServerProperties.hpp"
#include "ExceptionCarrier.hpp"
#include "FakeDeviceLayer.hpp"
#include "ServerComposition.hpp"
#include "StubDeviceModel.hpp"
#include "VQLogSetup.hpp"
#include "vqAsyncServerSocket.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kSerial = 1000;
constexpr const char* kSamplePath = "/DEV1000/DEMODS/0/SAMPLE";
// Demodulator records the fake device offers per second; more than the
// server delivers, so that the figures show its capacity.
constexpr double kOfferedRate = 12e6;
// Under callgrind, where the server delivers far fewer: a rate it keeps up
// with to 4 clients, so that every record the device makes is
// delivered and the instructions per sample do not follow how far it falls
// behind.
constexpr double kCountedRate = 10e3;
constexpr double kWarmUpSeconds = 0.5;
constexpr double kMeasureSeconds = 2.0;

using norvex::bench::connectLoopback;
using norvex::bench::cpuSeconds;
using norvex::bench::sendAll;
using norvex::bench::threadCpuSeconds;

// A session client that counts the streamed samples of one node; samples_i,
// bytes_i and messages_i are read by other threads.
class Client : public norvex::bench::SessionClient {
public:
  using SessionClient::SessionClient;

  // Counts until `stop`.
  void receiveLoop(const std::atomic<bool>& stop) {
    receiveMessages(stop, [this](const norvex::bench::FrameHead& head, const std::vector<std::uint8_t>& body) {
      bytes_i += head.length;
      ++messages_i;
      norvex::bench::DataMessage data;
      if (norvex::bench::readDataMessage(head.type, body, data) && data.isPath(kSamplePath)) samples_i += data.count;
    });
  }

  std::atomic<std::uint64_t> samples_i{0};
  std::atomic<std::uint64_t> bytes_i{0};
  std::atomic<std::uint64_t> messages_i{0};
};

// One data server with one fake device for the whole run.
struct DataServer {
  DataServer() {
    norvex::test::FakeDeviceSettings settings = norvex::test::stubDeviceSettings();
    settings.streamAddresses = {norvex::test::FakeDeviceSettings::kDemodStream};
    settings.maxRecordsPerPoll = 4096;
    norvex::impl::replaceDeviceLayer(norvex::test::FakeDeviceLayer({kSerial}, settings));
    properties.port_i = 0;
    properties.interfaces_i = 0;
    server = std::make_shared<norvex::vqAsyncServerSocket>("Server", carrier, properties);
    port = server->listeningPort();
    server->start();
    control = std::make_unique<Client>(port);
    control->setDouble("/VQ/DEVICES/DEV1000/CONNECT", 1.0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (control->getText("/VQ/DEVICES/CONNECTED").find("DEV1000") == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) throw std::runtime_error("the fake device did not connect");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~DataServer() {
    control.reset();
    server->terminate();
    norvex::impl::replaceDeviceLayer(nullptr);
  }

  norvex::DataServerProperties properties;
  norvex::exception::ExceptionCarrier carrier;
  std::shared_ptr<norvex::vqAsyncServerSocket> server;
  std::uint16_t port = 0;
  std::unique_ptr<Client> control;
};

DataServer* gDataServer = nullptr;

struct Figures {
  double samplesPerSecond = 0;  // delivered to all clients together
  double cpuPerMillion = 0;     // server CPU seconds per million samples
  double bytesPerClient = 0;    // moved in the window, per client
  double bytesPerMessage = 0;
};
std::map<std::int64_t, Figures> gServerFigures;
std::map<std::int64_t, Figures> gPlainFigures;

void BM_DeviceStream(benchmark::State& state) {
  const auto clients = static_cast<std::size_t>(state.range(0));
  Figures figures;
  for (auto _ : state) {
    std::vector<std::unique_ptr<Client>> sessions;
    for (std::size_t i = 0; i < clients; ++i) {
      sessions.push_back(std::make_unique<Client>(gDataServer->port));
      sessions.back()->subscribe("/dev1000/demods/0/sample");
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (auto& session : sessions) readers.emplace_back([&] { session->receiveLoop(stop); });
    gDataServer->control->setDouble("/dev1000/test/streamrate",
                                    norvex::bench::underValgrind() ? kCountedRate : kOfferedRate);
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));

    const auto snapshot = [&](double& clientCpu, std::uint64_t& samples, std::uint64_t& bytes,
                              std::uint64_t& messages) {
      clientCpu = 0;
      samples = bytes = messages = 0;
      for (std::size_t i = 0; i < clients; ++i) {
        clientCpu += threadCpuSeconds(readers[i]);
        samples += sessions[i]->samples_i;
        bytes += sessions[i]->bytes_i;
        messages += sessions[i]->messages_i;
      }
    };
    double clientCpu0 = 0, clientCpu1 = 0;
    std::uint64_t samples0 = 0, samples1 = 0, bytes0 = 0, bytes1 = 0, messages0 = 0, messages1 = 0;
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    snapshot(clientCpu0, samples0, bytes0, messages0);
    norvex::bench::startCounting();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
    const double process1 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    snapshot(clientCpu1, samples1, bytes1, messages1);
    // The device's records and the clients' reading are in the count too.
    norvex::bench::stopCounting(samples1 - samples0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    gDataServer->control->setDouble("/dev1000/test/streamrate", 0.0);
    stop = true;
    for (auto& session : sessions) session->shutdown();
    for (auto& reader : readers) reader.join();

    const double samples = static_cast<double>(samples1 - samples0);
    figures.samplesPerSecond = samples / seconds;
    figures.cpuPerMillion = ((process1 - process0) - (clientCpu1 - clientCpu0)) / (samples / 1e6);
    figures.bytesPerClient = static_cast<double>(bytes1 - bytes0) / static_cast<double>(clients);
    figures.bytesPerMessage = static_cast<double>(bytes1 - bytes0) / static_cast<double>(messages1 - messages0);
  }
  state.counters["samples_per_s"] = figures.samplesPerSecond;
  state.counters["server_cpu_s_per_Msample"] = figures.cpuPerMillion;
  gServerFigures[state.range(0)] = figures;
}

// The same bytes per client as the server's run, in messages of its mean
// size, each over its own loopback connection; the writers stand for the server.
void BM_PlainLoopback(benchmark::State& state) {
  const auto clients = static_cast<std::size_t>(state.range(0));
  const Figures& server = gServerFigures[state.range(0)];
  const auto total = static_cast<std::uint64_t>(server.bytesPerClient);
  const auto message = static_cast<std::size_t>(server.bytesPerMessage > 0 ? server.bytesPerMessage : 65536);
  Figures figures;
  for (auto _ : state) {
    std::vector<int> listeners;
    std::vector<std::thread> writers;
    std::vector<std::thread> readers;
    std::vector<int> readerFds;
    for (std::size_t i = 0; i < clients; ++i) {
      const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof address;
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
      ::listen(listener, 1);
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
      readerFds.push_back(connectLoopback(ntohs(address.sin_port)));
      listeners.push_back(::accept(listener, nullptr, nullptr));
      ::close(listener);
    }
    std::vector<double> writerCpu(clients, 0.0);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < clients; ++i) {
      writers.emplace_back([&, i] {
        std::vector<std::uint8_t> chunk(message, 0x5A);
        for (std::uint64_t sent = 0; sent < total; sent += message) sendAll(listeners[i], chunk.data(), chunk.size());
        ::shutdown(listeners[i], SHUT_WR);
        writerCpu[i] = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      });
      readers.emplace_back([&, i] {
        std::vector<std::uint8_t> buffer(1 << 16);
        while (::recv(readerFds[i], buffer.data(), buffer.size(), 0) > 0) {
        }
      });
    }
    for (auto& writer : writers) writer.join();
    for (auto& reader : readers) reader.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const int fd : listeners) ::close(fd);
    for (const int fd : readerFds) ::close(fd);
    const double samplesEquivalent = server.samplesPerSecond * kMeasureSeconds;
    figures.samplesPerSecond = samplesEquivalent / seconds;
    double cpu = 0;
    for (const double seconds : writerCpu) cpu += seconds;
    figures.cpuPerMillion = cpu / (samplesEquivalent / 1e6);
  }
  state.counters["samples_per_s"] = figures.samplesPerSecond;
  state.counters["writer_cpu_s_per_Msample"] = figures.cpuPerMillion;
  gPlainFigures[state.range(0)] = figures;
}

BENCHMARK(BM_DeviceStream)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLoopback)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The server's records would drown the figures.
  norvex::logging::closeLogs();
  DataServer dataServer;
  gDataServer = &dataServer;
  benchmark::RunSpecifiedBenchmarks();

  std::printf("\nDemodulator samples (64 bytes each) of one fake device, offered at %.0f per second\n", kOfferedRate);
  std::printf("%-8s %16s %16s %14s %14s %8s\n", "clients", "server samples/s", "plain samples/s", "server CPU/M",
              "plain CPU/M", "ratio");
  for (const std::int64_t clients : {1, 4}) {
    const Figures& server = gServerFigures[clients];
    const Figures& plain = gPlainFigures[clients];
    std::printf("%-8lld %16.0f %16.0f %13.3fs %13.3fs %8.3f\n", static_cast<long long>(clients),
                server.samplesPerSecond, plain.samplesPerSecond, server.cpuPerMillion, plain.cpuPerMillion,
                plain.samplesPerSecond > 0 ? server.samplesPerSecond / plain.samplesPerSecond : 0.0);
  }
  for (const std::int64_t clients : {1, 4}) {
    norvex::bench::printSummaryRow(
        "fake device stream, " + std::to_string(clients) + " client(s) [CPU s per M samples]",
        gServerFigures[clients].cpuPerMillion, gPlainFigures[clients].cpuPerMillion, "-");
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory of the run: %.0f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  benchmark::Shutdown();
  return 0;
}
