// Time from connect to the banner line of the older server program
// (vqServerKT7_simdevices, started here, no instrument), for a lone client and
// for 30 clients connecting together (until the last has its banner); beside
// a plain accept-and-write loop on loopback in the same run, and the ratio.
// Rounds are bounded in count; everything stays on 127.0.0.1.

#include "BenchRateReporter.hpp"
#include "BenchServerProgram.hpp"
#include "BenchSessionClient.hpp"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLoneRounds = 200;
constexpr int kCrowdRounds = 20;
constexpr int kCrowd = 30;
// An array rather than a pointer, so that sizeof gives its length; the plain listener in main
// sends sizeof kBanner - 1 bytes, which leaves out the terminating zero.
const char kBanner[] = "vqServer V15.01 revision 28460/Linux, Copyright (c) norvex instruments\r\n";

// Reads until the line end; false when the peer closed first.
bool readBanner(int fd) {
  // The line end is looked for only in the last two bytes received, so this relies on the peer
  // staying quiet after its banner. A line that fills the 256 bytes without ending counts as no
  // banner.
  char buffer[256];
  std::size_t got = 0;
  while (got < sizeof buffer) {
    const ssize_t n = ::recv(fd, buffer + got, sizeof buffer - got, 0);
    if (n <= 0) return false;
    got += std::size_t(n);
    if (got >= 2 && buffer[got - 2] == '\r' && buffer[got - 1] == '\n') return true;
  }
  return false;
}

// Seconds from connect to the banner of one client.
double bannerSeconds(std::uint16_t port) {
  // The clock starts before the socket connects, so the figure holds connection setup and the wait
  // to be accepted as well as the banner itself.
  const auto start = Clock::now();
  int fd = -1;
  try {
    fd = norvex::bench::connectLoopback(port);
  } catch (const std::exception&) {
    // A refused connection gives the same -1 as a missing banner. The start-up loop in main
    // depends on this while the server program is not listening yet.
    return -1.0;
  }
  const bool greeted = readBanner(fd);
  // Read before the close, so that tearing the connection down is not part of the figure.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return greeted ? seconds : -1.0;
}

// `count` client threads, started together for every round.
class Crowd {
public:
  // The threads start in the constructor body, when the members declared after threads_i are
  // initialised too. They park at once, because round_i and their own `seen` both begin at 0.
  Crowd(std::uint16_t port, int count) : port_i(port), seconds_i(std::size_t(count)) {
    for (int i = 0; i < count; ++i) threads_i.emplace_back([this, i] { client(std::size_t(i)); });
  }
  // Raising round_i is what gets the clients past their wait; ending_i then makes them return
  // instead of connecting. Both change under the lock, and the joins keep the members alive until
  // the last thread is out.
  ~Crowd() {
    {
      std::lock_guard<std::mutex> lock(lock_i);
      ending_i = true;
      ++round_i;
    }
    wake_i.notify_all();
    for (auto& thread : threads_i) thread.join();
  }

  // Seconds until the last client of one round had its banner; -1 when one never came.
  double round() {
    std::unique_lock<std::mutex> lock(lock_i);
    // Reset under the same lock that starts the round, so no client of the new round can count
    // itself before the reset.
    done_i = 0;
    ++round_i;
    wake_i.notify_all();
    // The wait releases lock_i, which the clients need to pick up the round and to store their
    // results.
    finished_i.wait(lock, [this] { return done_i == seconds_i.size(); });
    const double longest = *std::max_element(seconds_i.begin(), seconds_i.end());
    // The maximum alone would hide a failure: with 29 clients at 0.002 and one at -1 it is still
    // 0.002.
    const bool failed = std::any_of(seconds_i.begin(), seconds_i.end(), [](double s) { return s < 0; });
    return failed ? -1.0 : longest;
  }

private:
  void client(std::size_t index) {
    int seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(lock_i);
        // Comparing round numbers instead of waiting for a bare signal means that a client still
        // on its way back here when round() notifies does not miss the round, and a spurious
        // wake-up does not start one.
        wake_i.wait(lock, [&] { return round_i != seen; });
        seen = round_i;
        if (ending_i) return;
      }
      // Runs without the lock; holding it would make the clients connect one after another. Each
      // client clocks itself from its own connect, so the delay in waking its thread is not
      // counted.
      const double seconds = bannerSeconds(port_i);
      std::lock_guard<std::mutex> lock(lock_i);
      seconds_i[index] = seconds;
      // The client that completes the count wakes round(), so seconds_i is fully written for this
      // round when it is read.
      if (++done_i == seconds_i.size()) finished_i.notify_one();
    }
  }

  std::uint16_t port_i;
  std::vector<double> seconds_i;
  std::vector<std::thread> threads_i;
  std::mutex lock_i;
  std::condition_variable wake_i;
  std::condition_variable finished_i;
  int round_i = 0;
  std::size_t done_i = 0;
  bool ending_i = false;
};

std::uint16_t gServerPort = 0;
std::uint16_t gPlainPort = 0;

void runBanners(benchmark::State& state, std::uint16_t port) {
  const int clients = int(state.range(0));
  if (clients == 1) {
    for (auto _ : state) {
      const double seconds = bannerSeconds(port);
      if (seconds < 0) {
        state.SkipWithError("no banner");
        break;
      }
      state.SetIterationTime(seconds);
    }
    return;
  }
  // Built ahead of the timing loop, so the same threads serve all rounds and creating them stays
  // out of the figures.
  Crowd crowd(port, clients);
  for (auto _ : state) {
    const double seconds = crowd.round();
    if (seconds < 0) {
      state.SkipWithError("a client had no banner");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_KT7ServerBanner(benchmark::State& state) { runBanners(state, gServerPort); }
void BM_PlainAcceptWrite(benchmark::State& state) { runBanners(state, gPlainPort); }

BENCHMARK(BM_KT7ServerBanner)->Arg(1)->Iterations(kLoneRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KT7ServerBanner)->Arg(kCrowd)->Iterations(kCrowdRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAcceptWrite)->Arg(1)->Iterations(kLoneRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAcceptWrite)->Arg(kCrowd)->Iterations(kCrowdRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

// Milliseconds per iteration of a manual-time run.
double millis(const std::vector<benchmark::BenchmarkReporter::Run>& runs, const std::string& name) {
  for (const auto& run : runs) {
    if (run.benchmark_name() == name && !run.error_occurred && run.iterations > 0) {
      return run.GetAdjustedRealTime();
    }
  }
  return 0.0;
}

class Reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    runs_i.insert(runs_i.end(), runs.begin(), runs.end());
  }
  // The leading :: is needed: inside the class, the member's own name hides the free function.
  double millis(const std::string& name) const { return ::millis(runs_i, name); }

private:
  std::vector<Run> runs_i;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  signal(SIGPIPE, SIG_IGN);
  norvex::bench::LoopbackListener plain(
      [](int fd) {
        ::send(fd, kBanner, sizeof kBanner - 1, MSG_NOSIGNAL);
        ::close(fd);
      },
      128);
  // Both ports have to be set before the benchmarks run, since the registered functions receive
  // nothing but the state and read the ports from these globals.
  gPlainPort = plain.port;
  gServerPort = norvex::bench::freeShortPort();
  const pid_t server = norvex::bench::startServerProgram(VQ_SERVERKT7_SIMDEVICES, gServerPort, {"VQ_NO_REALTIME=1"});
  if (server < 0) return 1;
  // The program is up once a client gets its banner.
  bool up = false;
  // Up to 200 tries with 50 ms between them, so a server that refuses connections is given up
  // after some 10 seconds.
  for (int i = 0; i < 200 && !up; ++i) {
    up = bannerSeconds(gServerPort) >= 0;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (up) {
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nMilliseconds from connect to the banner (30 clients: until the last has it)\n");
    std::printf("%-8s %14s %14s %8s %12s\n", "clients", "vqServerKT7", "accept+write", "ratio", "difference");
    for (int clients : {1, kCrowd}) {
      // Must match the name the library builds from the registration:
      // "/1/iterations:200/manual_time" for the lone client, "/30/iterations:20/manual_time" for
      // the crowd. A change to the registered options has to be repeated here, or millis() finds
      // nothing and the table shows 0.
      const std::string suffix = "/" + std::to_string(clients) +
                                 "/iterations:" + std::to_string(clients == 1 ? kLoneRounds : kCrowdRounds) +
                                 "/manual_time";
      const double system = reporter.millis("BM_KT7ServerBanner" + suffix);
      const double reference = reporter.millis("BM_PlainAcceptWrite" + suffix);
      std::printf("%-8d %14.3f %14.3f %8.2f %12.3f\n", clients, system, reference,
                  reference > 0 ? system / reference : 0.0, system - reference);
      norvex::bench::printSummaryRow("ms connect to banner, " + std::to_string(clients) +
                                         (clients == 1 ? " client" : " clients") + " (vqServerKT7 vs accept+write)",
                                     system, reference, clients == 1 ? "within 5 ms of plain" : "all within 3 s");
    }
  } else {
    std::fprintf(stderr, "the server program never greeted\n");
  }
  // Reached whether or not the server greeted, so the child is ended and reaped in both cases.
  kill(server, SIGTERM);
  int status = 0;
  waitpid(server, &status, 0);
  return up ? 0 : 1;
}
