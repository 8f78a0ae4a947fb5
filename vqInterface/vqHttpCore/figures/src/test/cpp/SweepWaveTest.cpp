// Which sweeps of a history the sweep wave draws, and the key of a wave in
// the module's results.

#include "detail/SVGPlotSweep.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <numeric>

namespace norvex {
namespace test {
namespace {

using impl::SVGWaveSweep;

// Half-open: range(15, 25) gives 15 to 24. `from` must not exceed `to`, or the unsigned difference
// wraps to a huge size.
std::vector<std::size_t> range(std::size_t from, std::size_t to) {
  std::vector<std::size_t> values(to - from);
  std::iota(values.begin(), values.end(), from);
  return values;
}

TEST(SweepWave, DrawsTheTenOldestAndTheTenNewestShownSweeps) {
  struct Case {
    const char* name;
    std::size_t count;
    std::vector<std::size_t> hidden;
    std::vector<std::size_t> drawn;
  };
  // For 25 sweeps the expected indices are 0 to 9 and 15 to 24; the five between, 10 to 14, are
  // left out.
  std::vector<std::size_t> ends = range(0, 10);
  for (std::size_t k : range(15, 25)) ends.push_back(k);
  // Results are positions in the full history, so hiding sweep 4 of 11 leaves a gap, 0 to 3 and 5
  // to 10, without renumbering.
  std::vector<std::size_t> withoutHidden = range(0, 11);
  withoutHidden.erase(withoutHidden.begin() + 4);
  const Case cases[] = {
      {"twelve: all", 12, {}, range(0, 12)},
      {"twenty-five: both ends", 25, {}, ends},
      {"a hidden sweep neither draws nor counts", 11, {4}, withoutHidden},
      {"none", 0, {}, {}},
  };
  for (const Case& c : cases) {
    // Sized once before any address is taken, so the pointers in `properties` stay valid.
    std::deque<vqWaveProperty> records(c.count);
    std::vector<const vqWaveProperty*> properties;
    for (std::size_t k = 0; k < c.count; ++k) {
      records[k].status = 1;
      properties.push_back(&records[k]);
    }
    for (std::size_t k : c.hidden) records[k].status = 0;
    EXPECT_EQ(SVGWaveSweep::drawnSweeps(properties), c.drawn) << c.name;
  }
  // A history chunk without record has no property: not drawn.
  vqWaveProperty shown;
  shown.status = 1;
  // The null entry still occupies position 0, hence index 1 for the shown one.
  EXPECT_EQ(SVGWaveSweep::drawnSweeps({nullptr, &shown}), std::vector<std::size_t>{1});
}

TEST(SweepWave, TheResultKeyStartsAfterTheModuleName) {
  EXPECT_EQ(SVGWaveSweep::moduleNodeKey("/module/sweep1/sweep/dev0/demods/0/sample"), "/dev0/demods/0/sample");
  // Cutting at the last "/sweep/" instead would leave only "/x".
  EXPECT_EQ(SVGWaveSweep::moduleNodeKey("/module/tab/sweep/dev0/sweep/x"), "/dev0/sweep/x") << "the first only";
  EXPECT_EQ(SVGWaveSweep::moduleNodeKey("/dev0/demods/0/sample"), "/dev0/demods/0/sample");
}

}  // namespace
}  // namespace test
}  // namespace norvex
