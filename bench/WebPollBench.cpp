// A browser page's poll round trip with a reply that carries nothing new,
// over AJAX (a new HTTP/1.0 connection per poll, as the server closes each)
// and over the page's WebSocket (one text message each way), from 1 and
// from 20 sessions at once, each with its own session and client thread;
// beside a minimal Boost.Beast server answering the same bytes in the same
// run: first with fixture sessions (which answer at once), then with real
// sessions, each connected to a data server of this process and running its
// own thread that polls it. Then the server's CPU per idle session: the
// process's CPU time while nothing polls, with 20 sessions against none. The
// runs are bounded in count.

#include "BenchLiveWebServer.hpp"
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
// A real session's poll waits for its thread's turn: fewer polls.
constexpr int kLiveAjaxSingle = 300;
constexpr int kLiveAjaxEach = 30;
constexpr int kLiveSocketSingle = 500;
constexpr int kLiveSocketEach = 50;
constexpr double kIdleSeconds = 2.0;

const char* const kLiveIndex =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>bench</title></head><body>"
    "<div id=\"session\" data-token=\"$sessionId$\"></div></body></html>";

// A server the clients poll, and the sessions whose tokens they send (a
// Beast server takes the tokens of the web server it stands beside).
struct Target {
  std::uint16_t port = 0;
  bool webServer = false;
  std::vector<std::string> tokens;
};

Target gWeb;
Target gBeast;
Target gLive;
Target gLiveBeast;

void runAjax(benchmark::State& state, const Target& target) {
  const std::string request = nb::pollRequest(target.tokens.at(state.thread_index()), "");
  nb::runExchanges(state, [&] { return nb::httpRoundTrip(target.port, request); });
}

void runSocket(benchmark::State& state, const Target& target) {
  const std::string message = nb::pollMessage(target.tokens.at(state.thread_index()), "");
  nb::WebSocketClient client(target.port, target.webServer);
  nb::runExchanges(state, [&] { return client.poll(message); });
}

void BM_WebPollAjax(benchmark::State& state) { runAjax(state, gWeb); }
void BM_BeastPollAjax(benchmark::State& state) { runAjax(state, gBeast); }
void BM_WebPollSocket(benchmark::State& state) { runSocket(state, gWeb); }
void BM_BeastPollSocket(benchmark::State& state) { runSocket(state, gBeast); }
void BM_LivePollAjax(benchmark::State& state) { runAjax(state, gLive); }
void BM_LiveBeastPollAjax(benchmark::State& state) { runAjax(state, gLiveBeast); }
void BM_LivePollSocket(benchmark::State& state) { runSocket(state, gLive); }
void BM_LiveBeastPollSocket(benchmark::State& state) { runSocket(state, gLiveBeast); }

// Three repetitions each, interleaved: the medians stand for the figures.
#define VQ_SESSION_COUNTS(bm, single, each)                                     \
  BENCHMARK(bm)->Threads(1)->Iterations(single)->Repetitions(3)->UseRealTime(); \
  BENCHMARK(bm)->Threads(kSessions)->Iterations(each)->Repetitions(3)->UseRealTime()
VQ_SESSION_COUNTS(BM_WebPollAjax, kAjaxSingle, kAjaxEach);
VQ_SESSION_COUNTS(BM_BeastPollAjax, kAjaxSingle, kAjaxEach);
VQ_SESSION_COUNTS(BM_WebPollSocket, kSocketSingle, kSocketEach);
VQ_SESSION_COUNTS(BM_BeastPollSocket, kSocketSingle, kSocketEach);
VQ_SESSION_COUNTS(BM_LivePollAjax, kLiveAjaxSingle, kLiveAjaxEach);
VQ_SESSION_COUNTS(BM_LiveBeastPollAjax, kLiveAjaxSingle, kLiveAjaxEach);
VQ_SESSION_COUNTS(BM_LivePollSocket, kLiveSocketSingle, kLiveSocketEach);
VQ_SESSION_COUNTS(BM_LiveBeastPollSocket, kLiveSocketSingle, kLiveSocketEach);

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

// The reply of a session's poll when nothing changed, over its WebSocket.
std::string emptyReply(const Target& target) {
  nb::WebSocketClient client(target.port, true);
  client.poll(nb::pollMessage(target.tokens.front(), ""));
  return client.reply();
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
    gWeb = {web.server.port(), true, {}};
    const double serverIdle = idleCpuPercent();
    for (int i = 0; i < kSessions; ++i) {
      gWeb.tokens.push_back(nb::newSessionToken(gWeb.port, static_cast<unsigned>(i)));
    }
    const double sessionsIdle = idleCpuPercent();
    // Beast answers with what the web server's session answers.
    const std::string reply = emptyReply(gWeb);
    nb::BeastServer beastServer(std::string(), reply);
    gBeast = {beastServer.port, false, gWeb.tokens};

    const std::string liveFolder = folder + "/live";
    boost::filesystem::create_directories(liveFolder);
    nb::writeLiveResources(liveFolder, kLiveIndex, "");
    nb::LiveWebServer live(liveFolder);
    gLive = {live.server.port(), true, {}};
    for (int i = 0; i < kSessions; ++i) {
      gLive.tokens.push_back(nb::newSessionToken(gLive.port, static_cast<unsigned>(i)));
      // The first poll writes the page whole; the benchmark's polls find it
      // unchanged.
      nb::WebSocketClient client(gLive.port, true);
      for (int poll = 0; poll < 3; ++poll) client.poll(nb::pollMessage(gLive.tokens.back(), ""));
    }
    const double liveIdle = idleCpuPercent();
    const std::string liveReply = emptyReply(gLive);
    nb::BeastServer liveBeastServer(std::string(), liveReply);
    gLiveBeast = {liveBeastServer.port, false, gLive.tokens};

    nb::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf(
        "\nPoll round trip of one session, reply of %zu bytes (fixture) and %zu bytes (real) "
        "(microseconds)\n",
        reply.size(), liveReply.size());
    std::printf("%-10s %-9s %-8s %12s %12s %8s\n", "transport", "sessions", "kind", "web server", "Beast", "ratio");
    const char* rows[][5] = {
        {"AJAX", "fixture", "BM_WebPollAjax", "BM_BeastPollAjax", "-"},
        {"WebSocket", "fixture", "BM_WebPollSocket", "BM_BeastPollSocket", "<= 1.5 (within 1.5x of Beast)"},
        {"AJAX", "real", "BM_LivePollAjax", "BM_LiveBeastPollAjax", "-"},
        {"WebSocket", "real", "BM_LivePollSocket", "BM_LiveBeastPollSocket", "<= 1.5 (within 1.5x of Beast)"}};
    for (const auto& row : rows) {
      for (int threads : {1, kSessions}) {
        const double ours = roundTripMicros(reporter, row[2], threads);
        const double theirs = roundTripMicros(reporter, row[3], threads);
        std::printf("%-10s %-9d %-8s %12.1f %12.1f %8.3f\n", row[0], threads, row[1], ours, theirs,
                    theirs > 0 ? ours / theirs : 0.0);
        nb::printSummaryRow(std::string("web poll round trip over ") + row[0] + ", " + std::to_string(threads) + " " +
                                row[1] + (threads == 1 ? " session (us)" : " sessions (us)"),
                            ours, theirs, row[4]);
        if (ours == 0 || theirs == 0) status = 1;
      }
    }
    const double perSession = (sessionsIdle - serverIdle) / kSessions;
    const double perLiveSession = (liveIdle - sessionsIdle) / kSessions;
    std::printf(
        "\nServer CPU while idle: %.3f %% of a core without sessions, %.3f %% with %d fixture sessions; "
        "per idle session %.4f %%\n",
        serverIdle, sessionsIdle, kSessions, perSession);
    std::printf("With %d real sessions as well (and their data server): %.3f %%; per idle real session %.4f %%\n",
                kSessions, liveIdle, perLiveSession);
    nb::printSummaryRow("web server CPU per idle session (% of a core; reference: the idle server)", perSession,
                        serverIdle, "-");
    nb::printSummaryRow(
        "web server CPU per idle real session with its data server (% of a core; reference: the "
        "idle server)",
        perLiveSession, serverIdle, "-");
  }
  benchmark::Shutdown();
  boost::system::error_code ignored;
  boost::filesystem::remove_all(folder, ignored);
  return status;
}
