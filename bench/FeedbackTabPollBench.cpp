// One poll of a page session with a feedback or modulation tab: the device
// poll, the change-handler pass of the update (with a new setting on every
// poll: the PID and PLL tabs' advisors recompute, the modulation tab
// converts its filters to another form, the output analyser tab changes its
// display) and the tab's fragment written whole
// with its plots, beside the poll and update of a session without tabs, in
// the same run. The data server runs in this process with a simulated
// network device on loopback.

#include "BenchRateReporter.hpp"
#include "BenchSimQMBServer.hpp"
#include "BuiltinModules.hpp"
#include "ModuleSeams.hpp"
#include "PageSession.hpp"
#include "ResponseChunk.hpp"
#include "VQLogSetup.hpp"
#include "detail/HTMLTabMod.hpp"
#include "detail/HTMLTabOutPWA.hpp"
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
std::size_t gFragmentBytes[4] = {0, 0, 0, 0};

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

// The setting of poll k.
using Change = void (*)(test::PageSession& s, std::int64_t k);

template <typename Tab>
void pollTab(benchmark::State& state, const char* id, Change change, std::size_t slot) {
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
    change(*s, ++k);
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
  pollTab<impl::HTMLTabPid>(
      state, "pid1",
      [](test::PageSession& s, std::int64_t k) {
        s.paths.set("/local/pid1/0/pidAdvisor/p", 1.0 + 0.1 * double(k % 2));
      },
      0);
}

void BM_PollPllTab(benchmark::State& state) {
  pollTab<impl::HTMLTabPll>(
      state, "pll1",
      [](test::PageSession& s, std::int64_t k) {
        s.paths.set("/module/pll10/pllAdvisor/p", 1.0 + 0.1 * double(k % 2));
      },
      1);
}

void BM_PollModTab(benchmark::State& state) {
  // Filters of every modulator at order 4, so that they convert to bandwidths.
  {
    const auto s = openSession();
    const std::string device = "/" + s->device.deviceSerial() + "/mods/";
    for (std::size_t m = 0; m < s->device.featureCount(FEATURE_MODS); ++m) {
      for (const char* part : {"carrier", "sidebands/0", "sidebands/1"}) {
        s->connection.setInt(device + std::to_string(m) + "/" + part + "/order", 4);
      }
    }
  }
  pollTab<impl::HTMLTabMod>(
      state, "mod1",
      [](test::PageSession& s, std::int64_t k) { s.paths.set("/local/mod1/mods/0/tcbw", std::int64_t(1 + k % 2)); }, 2);
}

void BM_PollOutPwaTab(benchmark::State& state) {
  // The display between phase and harmonics: axes, controls and the wave's
  // settings set up anew on every poll.
  pollTab<impl::HTMLTabOutPWA>(
      state, "outpwa1",
      [](test::PageSession& s, std::int64_t k) {
        s.paths.set("/local/outpwa1/transformation", std::int64_t(3 * (k % 2)));
      },
      3);
}

BENCHMARK(BM_PollWithoutTabs)->Iterations(kPolls)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_PollPidTab)->Iterations(kPolls)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_PollPllTab)->Iterations(kPolls)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_PollModTab)->Iterations(kPolls)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_PollOutPwaTab)->Iterations(kPolls)->Repetitions(3)->UseRealTime();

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
    } tabs[] = {{"BM_PollPidTab", "PID tab, advisor recomputing", 0},
                {"BM_PollPllTab", "PLL tab, advisor recomputing", 1},
                {"BM_PollModTab", "modulation tab, filter form changed", 2},
                {"BM_PollOutPwaTab", "output PWA tab, display changed", 3}};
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
