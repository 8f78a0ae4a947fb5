// A browser page's poll round trip with a reply that carries nothing new,
// over AJAX (a new HTTP/1.0 connection per poll, as the server closes each)
// and over the page's WebSocket (one text message each way), from 1 and
// from 20 sessions at once, each with its own session and client thread;
// beside a minimal Boost.Beast server answering the same bytes in the same
// run. Then the server's CPU per idle session: the process's CPU time while
// nothing polls, with 20 sessions against none. The runs are bounded in
// count.

#include "BenchRateReporter.hpp"
#include "BenchWebServers.hpp"
#include "VQLogSetup.hpp"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace nb = norvex::bench;

namespace {

constexpr int kSessions = 20;
constexpr int kAjaxSingle = 2000;
constexpr int kAjaxEach = 200;
constexpr int kSocketSingle = 5000;
constexpr int kSocketEach = 1000;
constexpr double kIdleSeconds = 2.0;

std::uint16_t gWebPort = 0;
std::uint16_t gBeastPort = 0;
std::vector<std::string> gTokens;

void runAjax(benchmark::State& state, std::uint16_t port) {
  const std::string request = nb::pollRequest(gTokens.at(state.thread_index()), "");
  nb::runExchanges(state, [&] { return nb::httpRoundTrip(port, request); });
}

void runSocket(benchmark::State& state, std::uint16_t port) {
  const std::string message = nb::pollMessage(gTokens.at(state.thread_index()), "");
  nb::WebSocketClient client(port, port == gWebPort);
  nb::runExchanges(state, [&] { return client.poll(message); });
}

void BM_WebPollAjax(benchmark::State& state) { runAjax(state, gWebPort); }
void BM_BeastPollAjax(benchmark::State& state) { runAjax(state, gBeastPort); }
void BM_WebPollSocket(benchmark::State& state) { runSocket(state, gWebPort); }
void BM_BeastPollSocket(benchmark::State& state) { runSocket(state, gBeastPort); }

// Three repetitions each, interleaved: the medians stand for the figures.
#define VQ_SESSION_COUNTS(bm, single, each) \
  BENCHMARK(bm)->Threads(1)->Iterations(single)->Repetitions(3)->UseRealTime(); \
  BENCHMARK(bm)->Threads(kSessions)->Iterations(each)->Repetitions(3)->UseRealTime()
VQ_SESSION_COUNTS(BM_WebPollAjax, kAjaxSingle, kAjaxEach);
VQ_SESSION_COUNTS(BM_BeastPollAjax, kAjaxSingle, kAjaxEach);
VQ_SESSION_COUNTS(BM_WebPollSocket, kSocketSingle, kSocketEach);
VQ_SESSION_COUNTS(BM_BeastPollSocket, kSocketSingle, kSocketEach);

double processCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The process's CPU while nothing is asked of it, in percent of one core.
double idleCpuPercent() {
  const double before = processCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return 100.0 * (processCpuSeconds() - before) / wall;
}

// One session's round trip in microseconds: the sessions poll at once, so
// each waits `threads` times as long as the rate of all of them says.
double roundTripMicros(const nb::RateReporter& reporter, const std::string& name, int threads) {
  const double rate = reporter.items(name, threads);
  return rate > 0 ? 1e6 * threads / rate : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  nb::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  norvex::logging::closeLogs();
  char folderTemplate[] = "/tmp/vqwebpollbench-XXXXXX";
  const std::string folder = ::mkdtemp(folderTemplate);

  int status = 0;
  {
    nb::WebServer web(folder);
    gWebPort = web.server.port();
    const double serverIdle = idleCpuPercent();
    for (int i = 0; i < kSessions; ++i) gTokens.push_back(nb::newSessionToken(gWebPort));
    const double sessionsIdle = idleCpuPercent();
    // Beast answers with what the web server's session answers.
    const std::string reply = [&] {
      nb::WebSocketClient client(gWebPort, true);
      client.poll(nb::pollMessage(gTokens.front(), ""));
      return client.reply();
    }();
    nb::BeastServer beastServer(std::string(), reply);
    gBeastPort = beastServer.port;

    nb::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nPoll round trip of one session, reply of %zu bytes (microseconds)\n", reply.size());
    std::printf("%-10s %-9s %12s %12s %8s\n", "transport", "sessions", "web server", "Beast", "ratio");
    const char* rows[][4] = {{"AJAX", "BM_WebPollAjax", "BM_BeastPollAjax", "-"},
                             {"WebSocket", "BM_WebPollSocket", "BM_BeastPollSocket", "<= 1.5 (within 1.5x of Beast)"}};
    for (const auto& row : rows) {
      for (int threads : {1, kSessions}) {
        const double ours = roundTripMicros(reporter, row[1], threads);
        const double theirs = roundTripMicros(reporter, row[2], threads);
        std::printf("%-10s %-9d %12.1f %12.1f %8.3f\n", row[0], threads, ours, theirs,
                    theirs > 0 ? ours / theirs : 0.0);
        nb::printSummaryRow(std::string("web poll round trip over ") + row[0] + ", " + std::to_string(threads) +
                                (threads == 1 ? " session (us)" : " sessions (us)"),
                            ours, theirs, row[3]);
        if (ours == 0 || theirs == 0) status = 1;
      }
    }
    const double perSession = (sessionsIdle - serverIdle) / kSessions;
    std::printf("\nServer CPU while idle: %.3f %% of a core without sessions, %.3f %% with %d; per idle session "
                "%.4f %%\n",
                serverIdle, sessionsIdle, kSessions, perSession);
    nb::printSummaryRow("web server CPU per idle session (% of a core; reference: the idle server)", perSession,
                        serverIdle, "-");
  }
  benchmark::Shutdown();
  boost::system::error_code ignored;
  boost::filesystem::remove_all(folder, ignored);
  return status;
}
