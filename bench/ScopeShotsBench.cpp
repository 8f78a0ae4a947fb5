// Scope shots per second end to end: the simulated second-family device's
// scope (a shot every millisecond at the most) through the data server to
// the scope tab, counted as the shots its wave takes over from its
// processing thread; beside, in the same run and from the same server, the
// shots the client library receives on a connection of its own. Shot
// lengths 1024 and 16384 samples. Everything stays on loopback.

#include "BenchScopeShots.hpp"
#include "BenchSimQMBServer.hpp"
#include "DAQConnection.hpp"
#include "DAQNode.hpp"
#include "Device.hpp"
#include "FigureMakers.hpp"
#include "PageFixture.hpp"
#include "detail/HTMLFigureScope.hpp"
#include "detail/SVGPlotScope.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <set>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
// The least time a counted window lasts. The loop checks the clock only between steps, so the last
// step can run past it, and the rates divide by the measured time instead.
constexpr auto kRunTime = std::chrono::seconds(3);

norvex::test::SimQMBConfig scopeDevice() {
  norvex::test::SimQMBConfig config;
  config.demodRate = 0;
  config.scopeInterval = std::chrono::milliseconds(1);
  config.instrument.enabled = true;
  config.instrument.inputWave = {0.5};
  config.instrument.initialFrequencies = {100000.0};
  return config;
}

// The cast to unsigned char matters because std::tolower is undefined for a negative char.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Both receivers are driven in turn from this one thread, so time spent in the page's update also
// delays the client's next poll.
void BM_ScopeShotsEndToEnd(benchmark::State& state) {
  const auto length = std::int64_t(state.range(0));
  norvex::bench::SimQMBServer server(scopeDevice());
  const std::string serial = lower(server.serial);
  const std::string scope = "/" + serial + "/scopes/0/";

  norvex::test::PageSession page(server.port, VQ_API_VERSION_5);
  page.connection.connect();
  page.device.detectFeatures(page.connection, serial);
  norvex::installPageObjectMakers(norvex::figureObjectMakers());
  auto figure = std::make_shared<norvex::impl::HTMLFigureScope>("tab1", "", "root", &page.context);
  figure->registerId();
  figure->init();
  figure->onChildrenConstructed();
  page.connection.syncSetInt(scope + "length", length);

  norvex::DAQConnection client("127.0.0.1", server.port, VQ_API_VERSION_5);
  client.connect();
  client.subscribe(scope + "wave");
  norvex::DAQNodeTree received;

  // A running total, not a rate: the highest count among the plot's scope waves, or 0 while there
  // is none. Callers take the difference of two readings.
  const auto shown = [&] {
    std::uint64_t shots = 0;
    for (const auto& wave : figure->plot()->waves()) {
      if (const auto* w = dynamic_cast<norvex::impl::SVGWaveScope*>(wave.get()))
        shots = std::max(shots, w->shotsShown());
    }
    return shots;
  };
  // One turn for each receiver. The set holds a shot number once, so a shot met again in a later
  // step adds nothing.
  const auto step = [&](std::set<std::uint32_t>& shots) {
    page.connection.poll(0.01, 10, page.pollTree, 0, 1);
    page.update();
    client.poll(0.001, 1, received, 0, 1);
    norvex::bench::countShots(received, scope + "wave", shots);
  };

  double seconds = 0;
  std::uint64_t shownShots = 0;
  std::set<std::uint32_t> clientShots;
  for (auto _ : state) {
    page.paths.set("/local/tab1/run", std::int64_t(1));
    // Shots of the warm-up second go into a set that is then dropped, so they don't raise the
    // client's count.
    std::set<std::uint32_t> warmUp;
    for (auto until = Clock::now() + std::chrono::seconds(1); Clock::now() < until;) step(warmUp);
    if (shown() == 0) {
      state.SkipWithError("no shot reached the scope tab");
      break;
    }
    // The tab's total already includes the warm-up. With 800 shots here and 3500 at the end, 2700
    // count, which over 3 s is 900 per second.
    const std::uint64_t before = shown();
    const auto start = Clock::now();
    while (Clock::now() - start < kRunTime) step(clientShots);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    shownShots = shown() - before;
    page.paths.set("/local/tab1/run", std::int64_t(0));
    page.update();
  }
  client.unsubscribe(scope + "wave");
  // Still zero if the warm-up showed no shot; the counters are then left out and nothing is
  // divided by zero.
  if (seconds <= 0) return;
  const double tab = double(shownShots) / seconds;
  const double library = double(clientShots.size()) / seconds;
  state.counters["tab_shots_per_s"] = tab;
  state.counters["client_shots_per_s"] = library;
  state.counters["ratio"] = library > 0 ? tab / library : 0.0;
}

// The single iteration is needed: clientShots would grow across iterations, while seconds and
// shownShots hold just the last one.
BENCHMARK(BM_ScopeShotsEndToEnd)->Arg(1024)->Arg(16384)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
