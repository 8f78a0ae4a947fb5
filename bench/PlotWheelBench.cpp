// A wheel turn on a plot in a real browser session: the latency from a
// "mousewheelh" command to the poll reply that holds the rewritten plot
// (its axes, cursors and marker), beside the poll round trip of the same
// page unchanged, in the same run. The web server and a data server run in
// this process on free loopback ports; the page is the test build's host
// figure with one plot of the test kind, its marker on a /local path.
// Polls go over HTTP/1.0 with a new connection each. Counts are bounded.

#include "BenchLiveWebServer.hpp"
#include "BenchPagePoll.hpp"
#include "BenchRateReporter.hpp"
#include "BenchSessionClient.hpp"
#include "HostFigure.hpp"
#include "VQLogSetup.hpp"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

constexpr int kPolls = 400;

const char* const kIndex =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>bench</title></head><body>"
    "<div id=\"session\" data-token=\"$sessionId$\"></div>"
    "<div id=\"hf\" data-vqconfig=\"hostfigure\"></div></body></html>";

using norvex::bench::httpRequest;
using norvex::bench::Page;

Page gPage;
std::size_t gUnchangedSize = 0;
std::size_t gWheelSize = 0;

void BM_PollUnchanged(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    size = gPage.poll("").size();
    if (size == 0) {
      state.SkipWithError("poll failed");
      break;
    }
  }
  gUnchangedSize = size;
  state.SetItemsProcessed(state.iterations());
}

void BM_WheelToRewrittenPlot(benchmark::State& state) {
  // In and out by turns, so the range stays where it began.
  int sign = 1;
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string reply = gPage.poll("?action=mousewheelh&id=hfp0&data=" + std::to_string(2 * sign) + "&x=550");
    sign = -sign;
    if (reply.find("hfp0ha0g") == std::string::npos) {
      state.SkipWithError("the reply does not hold the rewritten axis");
      break;
    }
    size = reply.size();
  }
  gWheelSize = size;
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PollUnchanged)->Iterations(kPolls)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_WheelToRewrittenPlot)->Iterations(kPolls)->Repetitions(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  norvex::bench::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  norvex::logging::closeLogs();
  norvex::installPageObjectMakers(norvex::test::hostFigureObjectMakers());
  char folderTemplate[] = "/tmp/vqplotbench-XXXXXX";
  const std::string folder = ::mkdtemp(folderTemplate);
  norvex::bench::writeLiveResources(folder, kIndex,
                                    "<rule data-vqconfig=\"hostfigure\" backingClass=\"TestHostFigure\" "
                                    "node=\"/local/bench/level\" min=\"0\" max=\"10\"/>");

  int status = 0;
  {
    norvex::bench::LiveWebServer live(folder);
    gPage.port = live.server.port();
    const std::string page = httpRequest(gPage.port, "GET / HTTP/1.0\r\n\r\n");
    const std::size_t at = page.find("data-token=\"");
    if (at == std::string::npos) {
      std::fprintf(stderr, "no session page: %s\n", page.substr(0, 300).c_str());
      status = 1;
    } else {
      gPage.token = page.substr(at + 12, 32);
      // The first polls lay the page out and write it whole.
      gPage.poll("?action=resize&x=1360&y=640");
      for (int i = 0; i < 5; ++i) gPage.poll("");

      norvex::bench::RateReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      const double unchanged = reporter.items("BM_PollUnchanged");
      const double wheel = reporter.items("BM_WheelToRewrittenPlot");
      const double unchangedUs = unchanged > 0 ? 1e6 / unchanged : 0;
      const double wheelUs = wheel > 0 ? 1e6 / wheel : 0;
      std::printf("\nPoll round trips of one session, a new HTTP/1.0 connection each\n");
      std::printf("%-40s %12s %12s\n", "poll", "latency (us)", "reply (B)");
      std::printf("%-40s %12.1f %12zu\n", "mousewheelh to the rewritten plot", wheelUs, gWheelSize);
      std::printf("%-40s %12.1f %12zu\n", "unchanged page", unchangedUs, gUnchangedSize);
      std::printf("ratio (wheel over unchanged): %.2f\n", unchangedUs > 0 ? wheelUs / unchangedUs : 0.0);
      norvex::bench::printSummaryRow("plot wheel to rewritten plot, poll latency (us)", wheelUs, unchangedUs,
                                     "reported (unchanged page's poll as reference)");
      norvex::bench::printSummaryRow("plot wheel reply size (bytes)", double(gWheelSize), double(gUnchangedSize),
                                     "reported");
      if (wheel == 0 || unchanged == 0) status = 1;
    }
  }
  benchmark::Shutdown();
  boost::system::error_code ignored;
  boost::filesystem::remove_all(folder, ignored);
  return status;
}
