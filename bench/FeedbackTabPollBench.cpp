// One poll of a page session with a PID or a PLL tab: the device poll, the
// change-handler pass of the update (with the tab's advisor given a new
// setting on every poll, so it recomputes) and the tab's fragment written
// whole with its plots, beside
// the poll and update of a session without tabs, in the same run. The data
// server runs in this process with a simulated network device on loopback.

#include "BenchRateReporter.hpp"
#include "BenchSimQMBServer.hpp"
#include "BuiltinModules.hpp"
#include "ModuleSeams.hpp"
#include "PageFixture.hpp"
#include "ResponseChunk.hpp"
#include "VQLogSetup.hpp"
#include "detail/HTMLTabPid.hpp"
#include "detail/HTMLTabPll.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace norvex;

constexpr int kPolls = 300;

bench::SimQMBServer* gServer = nullptr;
std::size_t gFragmentBytes[2] = {0, 0};

std::unique_ptr<test::PageSession> openSession() {
  auto s = std::make_unique<test::PageSession>(gServer->port);
  s->connection.connect();
  std::string serial = gServer->serial;
  std::transform(serial.begin(), serial.end(), serial.begin(), [](unsigned char c) { return std::tolower(c); });
  s->device.detectFeatures(s->connection, serial);
  return s;
}

void pollOnce(test::PageSession& s) {
  s.connection.poll(0.001, 1, s.pollTree, 0, 1);
  s.update();
}

void BM_PollWithoutTabs(benchmark::State& state) {
  const auto s = openSession();
  for (int i = 0; i < 5; ++i) pollOnce(*s);
  for (auto _ : state) pollOnce(*s);
  state.SetItemsProcessed(state.iterations());
}

template <typename Tab>
void pollTab(benchmark::State& state, const char* id, const std::string& advisorPath, std::size_t slot) {
  const auto s = openSession();
  auto tab = std::make_shared<Tab>(id, "", "page", &s->context);
  tab->activateSubscriptions();
  tab->registerId();
  tab->init();
  tab->setSize(1200, 600);
  tab->onResize(1, 10);
  for (int i = 0; i < 5; ++i) pollOnce(*s);
  std::int64_t k = 0;
  for (auto _ : state) {
    s->paths.set(advisorPath, 1.0 + 0.1 * static_cast<double>(++k % 2));
    pollOnce(*s);
    // The tab written whole: the most one poll writes of it.
    tab->invalidate();
    // What every page write names; unsubscribed, the update drops it.
    s->paths.addHandler("/local/webserver/revision", "string");
    ResponseBuilder builder(false);
    tab->writeUpdate(builder.createResponseChunk(), builder);
    std::size_t bytes = 0;
    for (const auto& chunk : builder.chunks()) bytes += chunk->str().size();
    gFragmentBytes[slot] = bytes;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations());
  tab->deactivateSubscriptions();
  tab->unregisterIds();
}

void BM_PollPidTab(benchmark::State& state) {
  pollTab<impl::HTMLTabPid>(state, "pid1", "/local/pid1/0/pidAdvisor/p", 0);
}

void BM_PollPllTab(benchmark::State& state) {
  pollTab<impl::HTMLTabPll>(state, "pll1", "/module/pll10/pllAdvisor/p", 1);
}

BENCHMARK(BM_PollWithoutTabs)->Iterations(kPolls)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_PollPidTab)->Iterations(kPolls)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_PollPllTab)->Iterations(kPolls)->Repetitions(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::InterleavedArguments arguments(argc, argv);
  benchmark::Initialize(arguments.argc(), arguments.argv());
  logging::closeLogs();
  installDefaultModuleMakers(impl::builtinModuleMakers());
  int status = 0;
  {
    bench::SimQMBServer server;
    gServer = &server;
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = reporter.items("BM_PollWithoutTabs");
    const double bareUs = bare > 0 ? 1e6 / bare : 0;
    std::printf("\nOne poll of a page session: device poll, change handlers, the tab's fragment\n");
    std::printf("%-36s %12s %12s %8s\n", "session", "latency (us)", "fragment (B)", "ratio");
    std::printf("%-36s %12.1f %12s %8s\n", "without tabs", bareUs, "-", "1.00");
    const struct {
      const char* name;
      const char* label;
      std::size_t slot;
    } tabs[] = {{"BM_PollPidTab", "PID tab, advisor recomputing", 0}, {"BM_PollPllTab", "PLL tab, advisor recomputing", 1}};
    for (const auto& tab : tabs) {
      const double rate = reporter.items(tab.name);
      const double us = rate > 0 ? 1e6 / rate : 0;
      std::printf("%-36s %12.1f %12zu %8.2f\n", tab.label, us, gFragmentBytes[tab.slot], bareUs > 0 ? us / bareUs : 0);
      bench::printSummaryRow(std::string(tab.label) + ", poll latency (us)", us, bareUs,
                             "reported (a session without tabs as reference)");
      if (rate == 0) status = 1;
    }
    if (bare == 0) status = 1;
    gServer = nullptr;
  }
  benchmark::Shutdown();
  return status;
}
