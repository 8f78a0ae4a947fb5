// The web server's HTTP round trips beside a minimal Boost.Beast server in
// the same process: a GET of a 16 KiB file, and a poll of a browser session
// (a fixture session, which answers at once) against Beast answering the
// same bytes. Both servers run one I/O thread, answer HTTP/1.0 and close
// each connection; clients connect anew for every request, from 1 and from
// 16 threads. The runs are bounded in count.

#include "BenchRateReporter.hpp"
#include "BenchWebServers.hpp"
#include "VQLogSetup.hpp"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <cstdio>
#include <fstream>
#include <string>

using namespace norvex::bench;

namespace {

constexpr int kRequestsSingle = 2000;
constexpr int kRequestsEach = 250;
constexpr std::size_t kFileSize = 16 * 1024;

std::uint16_t gWebPort = 0;
std::uint16_t gBeastPort = 0;
std::string gFileRequest;
std::string gPollRequest;

void run(benchmark::State& state, std::uint16_t port, const std::string& request) {
  runExchanges(state, [&] { return httpRoundTrip(port, request); });
}

void BM_WebServerFile(benchmark::State& state) { run(state, gWebPort, gFileRequest); }
void BM_BeastFile(benchmark::State& state) { run(state, gBeastPort, gFileRequest); }
void BM_WebServerPoll(benchmark::State& state) { run(state, gWebPort, gPollRequest); }
void BM_BeastPoll(benchmark::State& state) { run(state, gBeastPort, gPollRequest); }

// Three repetitions each, interleaved: the medians stand for the figures.
#define VQ_BOTH_CLIENT_COUNTS(bm)                                                        \
  BENCHMARK(bm)->Threads(1)->Iterations(kRequestsSingle)->Repetitions(3)->UseRealTime(); \
  BENCHMARK(bm)->Threads(16)->Iterations(kRequestsEach)->Repetitions(3)->UseRealTime()
VQ_BOTH_CLIENT_COUNTS(BM_WebServerFile);
VQ_BOTH_CLIENT_COUNTS(BM_BeastFile);
VQ_BOTH_CLIENT_COUNTS(BM_WebServerPoll);
VQ_BOTH_CLIENT_COUNTS(BM_BeastPoll);

}  // namespace

int main(int argc, char** argv) {
  norvex::bench::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  norvex::logging::closeLogs();
  char folderTemplate[] = "/tmp/vqwebbench-XXXXXX";
  const std::string folder = ::mkdtemp(folderTemplate);
  const std::string file(kFileSize, 'x');
  std::ofstream(folder + "/file16k.txt", std::ios::binary) << file;

  int status = 0;
  {
    WebServer web(folder);
    gWebPort = web.server.port();
    const std::string token = newSessionToken(gWebPort);
    gFileRequest = "GET /file16k.txt HTTP/1.0\r\n\r\n";
    gPollRequest = pollRequest(token, "poll");
    // Beast answers the poll with what the web server's session answers.
    const std::string pollReply = httpBody(httpExchange(gWebPort, gPollRequest));
    BeastServer beastServer(file, pollReply);
    gBeastPort = beastServer.port;

    norvex::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nRequests per second, a new connection each (HTTP/1.0)\n");
    std::printf("%-22s %-8s %14s %14s %8s\n", "request", "clients", "web server", "Beast", "ratio");
    const char* names[][3] = {{"GET 16 KiB file", "BM_WebServerFile", "BM_BeastFile"},
                              {"poll round trip", "BM_WebServerPoll", "BM_BeastPoll"}};
    for (const auto& row : names) {
      for (int threads : {1, 16}) {
        const double ours = reporter.items(row[1], threads);
        const double theirs = reporter.items(row[2], threads);
        std::printf("%-22s %-8d %14.0f %14.0f %8.3f\n", row[0], threads, ours, theirs,
                    theirs > 0 ? ours / theirs : 0.0);
        norvex::bench::printSummaryRow(std::string("web server ") + row[0] + ", " + std::to_string(threads) +
                                           (threads == 1 ? " client (req/s)" : " clients (req/s)"),
                                       ours, theirs, ">= 0.67 (within 1.5x of Beast)");
        if (ours == 0 || theirs == 0) status = 1;
      }
    }
  }
  benchmark::Shutdown();
  boost::system::error_code ignored;
  boost::filesystem::remove_all(folder, ignored);
  return status;
}
