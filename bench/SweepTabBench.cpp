// Sweep points per second in fast mode (settling time 0, the shortest
// settling the sweeper allows, one sample per point, automatic bandwidth): single
// sweeps started from the sweeper tab as the page starts them (its single
// parameter set, the session updated until the tab reports the sweep done),
// beside the same sweeper module driven directly through vqDAQServer with the
// module operations of the tab's run (subscribe, execute, poll finished, read
// the result, finish, unsubscribe). Both run against one data server and one
// simulated device, started here on loopback, in the same run; both loops
// look every millisecond, as a page's polls would.

#include "BenchRateReporter.hpp"
#include "BuiltinModules.hpp"
#include "ConnectionDevice.hpp"
#include "DAQServer.hpp"
#include "DataServerProcess.hpp"
#include "HTMLHistoryList.hpp"
#include "HTMLPlotMath.hpp"
#include "ModuleAccessor.hpp"
#include "ModuleSeams.hpp"
#include "PageFixture.hpp"
#include "VQLogSetup.hpp"
#include "detail/HTMLFigureSweep.hpp"
#include "detail/HTMLSignalGrouping.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using norvex::impl::HTMLFigureSweep;

constexpr std::int64_t kPoints = 50;
constexpr auto kLook = std::chrono::milliseconds(1);
constexpr auto kSweepLimit = std::chrono::seconds(60);
const char* const kSample = "/dev0/demods/0/sample";

// The parameters of a fast sweep, by module parameter below "sweep/".
struct FastSetting {
  const char* name;
  double value;
  bool integer;
};
const FastSetting kFast[] = {
    {"start", 10000.0, false},
    {"stop", 110000.0, false},
    {"samplecount", double(kPoints), true},
    {"settling/time", 0.0, false},
    {"settling/inaccuracy", 0.1, false},
    {"averaging/sample", 1, true},
    {"averaging/tc", 0.0, false},
    {"order", 4, true},
};

std::unique_ptr<norvex::test::SimDeviceProcess> gDevice;
std::unique_ptr<norvex::test::DataServerProcess> gServer;

bool waitFor(const std::function<bool()>& done, const std::function<void()>& look) {
  const auto until = std::chrono::steady_clock::now() + kSweepLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(kLook);
    look();
  }
  return true;
}

// The tab as the page builder makes it, on a session of its own.
struct Tab {
  Tab() : session(gServer->port()) {
    session.connection.connect();
    session.device.detectFeatures(session.connection, "dev0");
    const std::string id = "sweep1";
    figure = std::make_shared<HTMLFigureSweep>(id, "", "page", &session.context);
    figure->activateSubscriptions();
    figure->registerId();
    figure->init();
    figure->addChild(
        std::make_shared<norvex::detail::HTMLHistoryList>(id + "sweephistorylist", "double", id, &session.context));
    figure->addChild(std::make_shared<norvex::detail::HTMLPlotMath>(id + "plotmath", "none", id, &session.context));
    auto groups = std::make_shared<norvex::detail::HTMLSignalGrouping>(id + "signalgroups", "string", id,
                                                                       &session.context);
    groups->init();
    figure->addChild(groups);
    figure->callOnChildrenConstructed();
    figure->setSize(1000, 800);
    figure->onResize(1, 10);
    // The first update applies what the tab's bindings published; the fast
    // settings come after it.
    session.update();
    for (const FastSetting& s : kFast) {
      const std::string path = "/module/sweep1/sweep/" + std::string(s.name);
      if (s.integer) {
        session.paths.set(path, static_cast<std::int64_t>(s.value));
      } else {
        session.paths.set(path, s.value);
      }
      session.update();
    }
  }
  ~Tab() {
    figure->deactivateSubscriptions();
    figure->unregisterIds();
  }
  bool sweep() {
    session.paths.set("/local/sweep1/single", std::int64_t(1));
    session.update();
    if (!figure->running()) return false;
    return waitFor([&] { return !figure->running(); }, [&] { session.update(); }) &&
           session.paths.getInt("/local/sweep1/progress") == 100;
  }

  norvex::test::PageSession session;
  std::shared_ptr<HTMLFigureSweep> figure;
};

std::unique_ptr<Tab> gTab;
std::unique_ptr<norvex::vqDAQServer> gClient;
std::uint64_t gHandle = 0;

void BM_SweepFromTab(benchmark::State& state) {
  for (auto _ : state) {
    if (!gTab->sweep()) {
      state.SkipWithError(("the tab's sweep did not end: " + gTab->figure->status()).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_SweepDirect(benchmark::State& state) {
  norvex::DAQNodeTree tree;
  for (auto _ : state) {
    // The module operations of the tab's run: subscribe, execute, finish and
    // unsubscribe every node once the sweep is done.
    gClient->subscribe(gHandle, kSample);
    gClient->execute(gHandle);
    if (!waitFor([&] { return gClient->finished(gHandle); }, [] {})) {
      state.SkipWithError("the module's sweep did not end");
      break;
    }
    gClient->read(gHandle, tree);
    gClient->finish(gHandle);
    gClient->unsubscribe(gHandle, "*");
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

BENCHMARK(BM_SweepFromTab)->Iterations(4)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepDirect)->Iterations(4)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  norvex::bench::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  norvex::logging::closeLogs();
  norvex::installDefaultModuleMakers(norvex::impl::builtinModuleMakers());
  const std::string failure = norvex::test::startDeviceAndServer(
      VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, gDevice, gServer, "2000",
      {"--resonance", "100000,10,0.5", "--tc-limits", "1e-6,100"});
  if (!failure.empty()) {
    std::fprintf(stderr, "no data server with the simulated device: %s\n", failure.c_str());
    return 1;
  }
  int status = 0;
  {
    gTab = std::make_unique<Tab>();
    gClient = std::make_unique<norvex::vqDAQServer>("127.0.0.1", gServer->port(), VQ_API_VERSION_5);
    gHandle = gClient->sweep(100);
    gClient->set(gHandle, "sweep/device", std::string("dev0"));
    for (const FastSetting& s : kFast) {
      const std::string path = "sweep/" + std::string(s.name);
      if (s.integer) {
        gClient->set(gHandle, path, static_cast<std::int64_t>(s.value));
      } else {
        gClient->set(gHandle, path, s.value);
      }
    }

    norvex::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double tab = reporter.items("BM_SweepFromTab");
    const double direct = reporter.items("BM_SweepDirect");
    std::printf("\nSweep points per second, fast mode, %lld points a sweep\n", static_cast<long long>(kPoints));
    std::printf("%-44s %12.1f\n", "from the sweeper tab", tab);
    std::printf("%-44s %12.1f\n", "the module directly through vqDAQServer", direct);
    std::printf("ratio (tab over direct): %.3f (goal: at least 0.9)\n", direct > 0 ? tab / direct : 0.0);
    norvex::bench::printSummaryRow("sweep points per second from the sweeper tab", tab, direct,
                                   "at least 0.9 of the module driven directly");
    if (tab == 0 || direct == 0) status = 1;
    gClient.reset();
    gTab.reset();
  }
  benchmark::Shutdown();
  gServer.reset();
  gDevice.reset();
  return status;
}
