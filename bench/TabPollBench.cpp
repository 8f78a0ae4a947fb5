// What an instrument tab adds to a poll: for each tab of the shipped pages,
// one browser command on a tab control, the change-handler pass it sets off
// and the write of the tab's fragment, on a session of a simulated device
// with all its units (a data server in this process); beside the round trip
// of a poll of a page without tabs on the web server's real sessions, in the
// same run. Counts are bounded.

#include "BenchLiveWebServer.hpp"
#include "BenchRateReporter.hpp"
#include "BenchSimQMBServer.hpp"
#include "BenchWebServers.hpp"
#include "FigureMakers.hpp"
#include "HTMLObjectBase.hpp"
#include "PageBuilder.hpp"
#include "PageSession.hpp"
#include "ResponseChunk.hpp"
#include "VQLogSetup.hpp"

#include <benchmark/benchmark.h>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace nb = norvex::bench;
namespace fs = boost::filesystem;

constexpr int kPolls = 300;
const std::string kResources = VQ_RESOURCE_SOURCE;

// A tab of the shipped pages and the control whose command each iteration
// sends, between two values by turns.
struct TabCase {
  const char* name;
  const char* page;
  const char* control;  // below /local/<tab id>/
  std::int64_t values[2];
  // Device settings the tab's handlers need, written before the page is made.
  void (*prepare)(norvex::DAQConnection& connection, const norvex::Device& device, const std::string& serial);
};

// Filters of every modulator at order 4, so that they convert to bandwidths.
void modulatorOrders(norvex::DAQConnection& connection, const norvex::Device& device, const std::string& serial) {
  for (std::size_t m = 0; m < device.featureCount(norvex::FEATURE_MODS); ++m) {
    for (const char* part : {"carrier", "sidebands/0", "sidebands/1"}) {
      connection.setInt("/" + serial + "/mods/" + std::to_string(m) + "/" + part + "/order", 4);
    }
  }
}

const TabCase kTabs[] = {
    // The filter form: the modulator's three filters converted again.
    {"modulation", "mod.html", "mods/0/tcbw", {1, 2}, modulatorOrders},
};

// One session on the simulated device with the tab's shipped page.
struct TabSession {
  TabSession(std::uint16_t port, const std::string& serial, const TabCase& tab)
      : s(port), control("/local/bench1/" + std::string(tab.control)) {
    s.connection.connect();
    s.device.detectFeatures(s.connection, serial);
    if (tab.prepare != nullptr) tab.prepare(s.connection, s.device, serial);
    for (const char* name : {tab.page, "vqHttpConfig.xml"}) {
      fs::copy_file(kResources + "/" + name, s.folder + "/" + name, fs::copy_options::overwrite_existing);
    }
    std::ifstream in(kResources + "/vqHttpConfig.xml");
    std::stringstream rules;
    rules << in.rdbuf();
    s.readRules(rules.str());
    owner = std::make_shared<norvex::HTMLObjectBase>("page1", "div", "", &s.context);
    owner->registerId();
    norvex::loadPageDescription(*owner, tab.page, {{"tab", "bench1"}, {"device", serial}}, "page1");
    // The device's values arrive; the first passes lay the tab out.
    for (int i = 0; i < 20; ++i) {
      s.connection.poll(0.05, 20, s.pollTree, 0, 1);
      s.update();
      norvex::ResponseBuilder builder(false);
      owner->writeUpdate(builder.createResponseChunk(), builder);
    }
  }
  // One command, the handler pass and the fragment write: its size.
  std::size_t step(std::int64_t value) {
    s.paths.set(control, value);
    s.update();
    norvex::ResponseBuilder builder(false);
    owner->writeUpdate(builder.createResponseChunk(), builder);
    std::size_t size = 0;
    for (const auto& chunk : builder.chunks()) size += chunk->str().size();
    return size;
  }

  norvex::test::PageSession s;
  std::string control;
  std::shared_ptr<norvex::HTMLObjectBase> owner;
};

nb::SimQMBServer* gRig = nullptr;
std::string gSerial;
std::uint16_t gWebPort = 0;
std::string gToken;
std::vector<std::size_t> gFragmentSizes(sizeof kTabs / sizeof kTabs[0], 0);

void BM_TabCommand(benchmark::State& state) {
  const std::size_t which = static_cast<std::size_t>(state.range(0));
  const TabCase& tab = kTabs[which];
  state.SetLabel(tab.name);
  TabSession session(gRig->port, gSerial, tab);
  std::size_t turn = 0;
  std::size_t size = 0;
  for (auto _ : state) {
    size = session.step(tab.values[turn++ % 2]);
    if (size == 0) {
      state.SkipWithError("the command wrote nothing");
      break;
    }
  }
  gFragmentSizes[which] = size;
  state.SetItemsProcessed(state.iterations());
}

void BM_PollWithoutTabs(benchmark::State& state) {
  nb::runExchanges(state, [] { return nb::httpRoundTrip(gWebPort, nb::pollRequest(gToken, "")); });
}

BENCHMARK(BM_TabCommand)->DenseRange(0, sizeof kTabs / sizeof kTabs[0] - 1)->Iterations(kPolls)->Repetitions(3)
    ->UseRealTime();
BENCHMARK(BM_PollWithoutTabs)->Iterations(kPolls)->Repetitions(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  nb::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  norvex::logging::closeLogs();
  norvex::installPageObjectMakers(norvex::figureObjectMakers());
  char folderTemplate[] = "/tmp/vqtabbench-XXXXXX";
  const std::string folder = ::mkdtemp(folderTemplate);
  nb::writeLiveResources(folder,
                         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>bench</title></head><body>"
                         "<div id=\"session\" data-token=\"$sessionId$\"></div></body></html>",
                         "");
  int status = 0;
  {
    nb::SimQMBServer rig;
    gRig = &rig;
    gSerial = boost::algorithm::to_lower_copy(rig.serial);
    nb::LiveWebServer live(folder);
    gWebPort = live.server.port();
    gToken = nb::newSessionToken(gWebPort);
    for (int i = 0; i < 5; ++i) nb::httpRoundTrip(gWebPort, nb::pollRequest(gToken, ""));

    nb::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double poll = reporter.items("BM_PollWithoutTabs");
    const double pollUs = poll > 0 ? 1e6 / poll : 0;
    std::printf("\nOne tab command: the change handlers it sets off and the tab's fragment, beside a poll\n");
    std::printf("%-28s %14s %14s %10s\n", "tab", "latency (us)", "fragment (B)", "ratio");
    for (std::size_t i = 0; i < sizeof kTabs / sizeof kTabs[0]; ++i) {
      const double rate = reporter.items("BM_TabCommand/" + std::to_string(i));
      const double us = rate > 0 ? 1e6 / rate : 0;
      std::printf("%-28s %14.1f %14zu %10.2f\n", kTabs[i].name, us, gFragmentSizes[i], pollUs > 0 ? us / pollUs : 0);
      nb::printSummaryRow(std::string(kTabs[i].name) + " tab command, handlers and fragment (us)", us, pollUs,
                          "reported (poll of a page without tabs as reference)");
      if (rate == 0) status = 1;
    }
    std::printf("%-28s %14.1f\n", "poll without tabs", pollUs);
    if (poll == 0) status = 1;
  }
  benchmark::Shutdown();
  boost::system::error_code ignored;
  fs::remove_all(folder, ignored);
  return status;
}
