// Demodulator samples from a simulated first-family instrument through the
// older server program (vqServerKT7_simdevices, started here) to 1 and 10
// binary clients (libvqAPI, level 1), at several offered rates: samples per
// second each client received, samples lost (gaps in the round count the
// instrument writes into every sample), and the server's CPU time per
// million samples of the stream. Beside it, in the same run, a plain
// loopback TCP pump of the same bytes at the same pace to as many readers,
// and the ratio. The dispatcher is built for one batch under 2 MiB per
// endpoint every 50 ms: 32767 samples of 64 bytes, some 655000 per second.
//
// The simulated instrument lives in the server process (its device thread
// generates the samples it then reads), so the server's CPU includes it; its
// own share is measured apart, in this process, and reported beside.
// Everything stays on 127.0.0.1.

#include "BenchRateReporter.hpp"
#include "BenchServerProgram.hpp"
#include "BenchSessionClient.hpp"
#include "SimKT7USBDevice.hpp"
#include "vqAPI.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSerial = 4371;
constexpr const char* kDemod = "/dev4371/demods/0";
constexpr std::size_t kSampleBytes = 64;
constexpr double kWarmUpSeconds = 1.0;
constexpr double kMeasureSeconds = 3.0;
constexpr double kBatchSeconds = 0.05;
// Offered samples per second: well below, just below and far beyond the
// design bound (the last shows what the chain carries at most).
const std::int64_t kRates[] = {200000, 600000, 3000000};
const std::int64_t kClients[] = {1, 10};

pid_t startServer(std::uint16_t port, std::int64_t rate) {
  const std::string serial = std::to_string(kSerial);
  return norvex::bench::startServerProgram(
      VQ_SERVERKT7_SIMDEVICES, port,
      {"VQ_NO_REALTIME=1", "VQ_TEST_SIM_KT7=" + serial, "VQ_TEST_SIM_KT7_UNITS=" + serial, "VQ_TEST_SIM_KT7_DEMODS=1",
       "VQ_TEST_SIM_KT7_DEMOD_RATE=" + std::to_string(rate)});
}

VQConnectionProxy* connect(std::uint16_t port) {
  VQConnectionProxy* conn = nullptr;
  if (vqAPIInit(&conn) != VQ_RESULT_SUCCESS) return nullptr;
  if (vqAPIConnectEx(conn, "127.0.0.1", port, VQ_API_VERSION_1, nullptr) == VQ_RESULT_SUCCESS) return conn;
  vqAPIDestroy(conn);
  return nullptr;
}

void disconnect(VQConnectionProxy* conn) {
  if (conn == nullptr) return;
  vqAPIDisconnect(conn);
  vqAPIDestroy(conn);
}

// One subscribed client polling on its own thread: samples received and
// rounds missing between them (the instrument counts its rounds in the DIO
// bits), read by the main thread while it runs.
class Client {
public:
  explicit Client(std::uint16_t port) : conn_i(connect(port)), event_i(vqAPIAllocateEventEx()) {
    subscribed_i = conn_i != nullptr &&
                   vqAPISubscribe(conn_i, (std::string(kDemod) + "/sample").c_str()) == VQ_RESULT_SUCCESS;
    if (subscribed_i) thread_i = std::thread([this] { run(); });
  }
  ~Client() {
    stop_i = true;
    if (thread_i.joinable()) thread_i.join();
    vqAPIDeallocateEventEx(event_i);
    disconnect(conn_i);
  }
  bool subscribed() const { return subscribed_i; }
  std::pair<std::uint64_t, std::uint64_t> counts() const { return {samples_i.load(), lost_i.load()}; }

private:
  void run() {
    std::uint32_t last = 0;
    while (!stop_i) {
      if (vqAPIPollDataEx(conn_i, event_i, 100) != VQ_RESULT_SUCCESS) break;
      if (event_i->valueType != VQ_VALUE_TYPE_DEMOD_SAMPLE) continue;
      std::uint64_t lost = 0;
      for (std::uint32_t i = 0; i < event_i->count; ++i) {
        const std::uint32_t round = event_i->value.demodSample[i].bits;
        if ((samples_i > 0 || i > 0) && round != last + 1) lost += std::uint32_t(round - last - 1);
        last = round;
      }
      lost_i += lost;
      samples_i += event_i->count;
    }
  }

  VQConnectionProxy* conn_i;
  VQEvent* event_i;
  bool subscribed_i = false;
  std::atomic<bool> stop_i{false};
  std::atomic<std::uint64_t> samples_i{0};
  std::atomic<std::uint64_t> lost_i{0};
  std::thread thread_i;
};

struct Figures {
  double delivered = 0;      // samples per second at each client (their mean)
  double lost = 0;           // samples missing, all clients together
  double lostByAll = 0;      // of those, missing at every client alike
  double cpuPerMillion = 0;  // CPU seconds per million samples of the stream
  double cores = 0;          // CPU seconds per second
};
using Key = std::pair<std::int64_t, std::int64_t>;  // offered rate, clients
std::map<Key, Figures> gServer;
std::map<Key, Figures> gPump;
double gSimCpuPerMillion = 0;

void BM_KT7DemodStream(benchmark::State& state) {
  const std::int64_t rate = state.range(0);
  const auto clients = std::size_t(state.range(1));
  Figures f;
  for (auto _ : state) {
    const std::uint16_t port = norvex::bench::freeShortPort();
    const pid_t pid = startServer(port, rate);
    if (pid < 0) {
      state.SkipWithError("the server did not start");
      break;
    }
    // The instrument is up once its demodulator answers.
    VQConnectionProxy* control = nullptr;
    for (int i = 0; i < 150 && control == nullptr; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      control = connect(port);
      double value = 0;
      if (control != nullptr &&
          vqAPIGetValueD(control, (std::string(kDemod) + "/rate").c_str(), &value) != VQ_RESULT_SUCCESS) {
        disconnect(control);
        control = nullptr;
      }
    }
    std::vector<std::unique_ptr<Client>> readers;
    bool ready = control != nullptr;
    for (std::size_t c = 0; ready && c < clients; ++c) {
      readers.push_back(std::make_unique<Client>(port));
      ready = readers.back()->subscribed();
    }
    if (ready) ready = vqAPISetValueD(control, (std::string(kDemod) + "/rate").c_str(), 1000) == VQ_RESULT_SUCCESS;
    if (!ready) {
      state.SkipWithError("the server did not come up with its instrument");
    } else {
      std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
      std::vector<std::pair<std::uint64_t, std::uint64_t>> before;
      for (const auto& r : readers) before.push_back(r->counts());
      const double cpu0 = norvex::bench::processCpuSeconds(pid);
      const auto start = Clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
      const double cpu1 = norvex::bench::processCpuSeconds(pid);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      std::uint64_t samples = 0;
      std::uint64_t lost = 0;
      std::uint64_t fewest = ~0ull;
      for (std::size_t c = 0; c < readers.size(); ++c) {
        const auto after = readers[c]->counts();
        samples += after.first - before[c].first;
        lost += after.second - before[c].second;
        fewest = std::min<std::uint64_t>(fewest, after.second - before[c].second);
      }
      // Lost by every client alike: before the sessions (instrument, device
      // layer, dispatcher); the rest a session dropped for its own client.
      f.lostByAll = double(fewest) * double(clients);
      const double perClient = double(samples) / double(clients);
      f.delivered = perClient / seconds;
      f.lost = double(lost);
      f.cpuPerMillion = perClient > 0 ? (cpu1 - cpu0) / (perClient / 1e6) : 0;
      f.cores = (cpu1 - cpu0) / seconds;
      vqAPISetValueD(control, (std::string(kDemod) + "/rate").c_str(), 0);
    }
    readers.clear();
    disconnect(control);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  state.counters["samples_per_s"] = f.delivered;
  state.counters["lost"] = f.lost;
  state.counters["lost_by_all"] = f.lostByAll;
  state.counters["server_cpu_s_per_M"] = f.cpuPerMillion;
  state.counters["server_cores"] = f.cores;
  gServer[{rate, state.range(1)}] = f;
}

// The same bytes at the same pace, plainly: one thread per reader sends a
// batch of the samples due every 50 ms over loopback TCP, as a session
// thread would, and the reader counts what arrives.
void BM_PlainTcpPump(benchmark::State& state) {
  const std::int64_t rate = state.range(0);
  const auto clients = std::size_t(state.range(1));
  Figures f;
  for (auto _ : state) {
    const auto batch = std::size_t(double(rate) * kBatchSeconds) * kSampleBytes;
    std::vector<std::uint8_t> block(batch, 0x5A);
    std::vector<std::thread> senders;
    std::vector<std::thread> receivers;
    std::vector<std::atomic<std::uint64_t>> received(clients);
    std::vector<double> senderCpu(clients, 0.0);
    std::atomic<std::uint64_t> sent{0};
    const auto start = Clock::now();
    for (std::size_t c = 0; c < clients; ++c) {
      const auto ends = norvex::bench::loopbackPair();
      senders.emplace_back([&, c, fd = ends.first] {
        clockid_t clock{};
        pthread_getcpuclockid(pthread_self(), &clock);
        const double cpu0 = norvex::bench::cpuSeconds(clock);
        std::uint64_t batches = 0;
        for (;;) {
          const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
          if (elapsed >= kMeasureSeconds) break;
          const auto due = std::uint64_t(elapsed / kBatchSeconds) + 1;
          for (; batches < due && Clock::now() - start < std::chrono::duration<double>(kMeasureSeconds); ++batches) {
            if (!norvex::bench::trySendAll(fd, block.data(), block.size())) break;
            sent += block.size();
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        senderCpu[c] = norvex::bench::cpuSeconds(clock) - cpu0;
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
      });
      receivers.emplace_back([&, c, fd = ends.second] {
        std::vector<std::uint8_t> in(1 << 20);
        for (;;) {
          const ssize_t n = ::recv(fd, in.data(), in.size(), 0);
          if (n <= 0) break;
          received[c] += std::uint64_t(n);
        }
        ::close(fd);
      });
    }
    for (auto& t : senders) t.join();
    for (auto& t : receivers) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::uint64_t bytes = 0;
    for (auto& r : received) bytes += r.load();
    double cpu = 0;
    for (double c : senderCpu) cpu += c;
    const double perClient = double(bytes) / double(kSampleBytes) / double(clients);
    f.delivered = perClient / seconds;
    f.lost = double(sent.load() - bytes) / double(kSampleBytes);
    f.cpuPerMillion = perClient > 0 ? cpu / (perClient / 1e6) : 0;
    f.cores = cpu / seconds;
  }
  state.counters["samples_per_s"] = f.delivered;
  state.counters["lost"] = f.lost;
  state.counters["pump_cpu_s_per_M"] = f.cpuPerMillion;
  gPump[{rate, state.range(1)}] = f;
}

// What the simulated instrument itself costs per million samples: its
// demodulator stream generated faster than it is read, and read off its bulk
// pipe in this process, for half a second.
void BM_SimulatedInstrumentAlone(benchmark::State& state) {
  using norvex::test::SimKT7Instrument;
  constexpr std::size_t kPackageBytes = 58;  // header, 40-byte record, counter and end words
  norvex::test::SimKT7USBDevice device;
  SimKT7Instrument setup;
  setup.demods = 1;
  setup.spontaneousMs = 0;
  setup.demodRoundsPerSecond = 20000000;
  device.makeInstrument(setup);
  device.setWord(SimKT7Instrument::kDemodSettings + 12, 0);  // the rate word asks for output
  std::vector<std::uint8_t> in(524288);
  double cpu = 0;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const double cpu0 = norvex::bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (const auto end = Clock::now() + std::chrono::milliseconds(500); Clock::now() < end;) {
      bytes += device.bulkIn(0x86, in.data(), in.size());
    }
    cpu = norvex::bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
  }
  const double samples = double(bytes / kPackageBytes);
  gSimCpuPerMillion = samples > 0 ? cpu / (samples / 1e6) : 0;
  state.counters["sim_cpu_s_per_M"] = gSimCpuPerMillion;
  state.counters["samples_per_s"] = samples / 0.5;
}

void cases(benchmark::internal::Benchmark* b) {
  for (const std::int64_t rate : kRates) {
    for (const std::int64_t clients : kClients) b->Args({rate, clients});
  }
}

BENCHMARK(BM_SimulatedInstrumentAlone)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KT7DemodStream)->Apply(cases)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainTcpPump)->Apply(cases)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  std::printf(
      "\nDemodulator samples (%zu bytes each at the client) through vqServerKT7_simdevices; the simulated\n"
      "instrument alone costs %.3f CPU s per M samples (inside the server's figure).\n",
      kSampleBytes, gSimCpuPerMillion);
  std::printf("%10s %7s | %12s %9s %9s %10s %10s %7s | %12s %8s %10s | %6s %6s\n", "offered/s", "clients", "server/s",
              "lost", "by all", "CPU/M", "less sim", "cores", "pump/s", "lost", "CPU/M", "rate", "CPU");
  for (const std::int64_t rate : kRates) {
    for (const std::int64_t clients : kClients) {
      const Figures& s = gServer[{rate, clients}];
      const Figures& p = gPump[{rate, clients}];
      std::printf("%10lld %7lld | %12.0f %9.0f %9.0f %9.3fs %9.3fs %7.2f | %12.0f %8.0f %9.3fs | %6.3f %6.2f\n",
                  static_cast<long long>(rate), static_cast<long long>(clients), s.delivered, s.lost, s.lostByAll,
                  s.cpuPerMillion, s.cpuPerMillion - gSimCpuPerMillion, s.cores, p.delivered, p.lost, p.cpuPerMillion,
                  p.delivered > 0 ? s.delivered / p.delivered : 0.0,
                  p.cpuPerMillion > 0 ? (s.cpuPerMillion - gSimCpuPerMillion) / p.cpuPerMillion : 0.0);
    }
  }
  std::printf(
      "server/s, pump/s: samples per second at each client. lost: samples missing, all clients together;\n"
      "by all: of those, the ones every client missed alike (lost before the sessions).\n"
      "CPU/M: CPU seconds per million samples of the stream (server: the whole process, simulated\n"
      "instrument included; less sim: without its share; pump: its sending threads). ratio rate:\n"
      "server/s over pump/s; ratio CPU: server CPU/M less sim over pump CPU/M.\n");
  for (const std::int64_t rate : kRates) {
    for (const std::int64_t clients : kClients) {
      const Figures& s = gServer[{rate, clients}];
      const Figures& p = gPump[{rate, clients}];
      const std::string run = "KT7 demod stream " + std::to_string(rate / 1000) + "k/s offered, " +
                              std::to_string(clients) + " client(s)";
      norvex::bench::printSummaryRow(run + ": samples/s per client (pump)", s.delivered, p.delivered,
                                     rate <= 655000 ? ">= 0.99" : "-");
      norvex::bench::printSummaryRow(run + ": samples lost (pump: its loss)", s.lost, p.lost,
                                     rate <= 655000 && clients == 1 ? "server 0" : "-");
      norvex::bench::printSummaryRow(run + ": server CPU s per M samples, less sim (pump)",
                                     s.cpuPerMillion - gSimCpuPerMillion, p.cpuPerMillion, "-");
    }
  }
  benchmark::Shutdown();
  return 0;
}
