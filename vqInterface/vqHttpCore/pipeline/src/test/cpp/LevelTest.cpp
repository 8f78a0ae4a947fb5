// One pyramid level: its elements' merging, its storage, range statistics,
// envelopes, points, histograms, distortion and peaks, on small hand-made
// levels and on a synthetic spectrum with known harmonic lines.

#include "SamplePyramidDecimator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace norvex;

namespace {

using Raw = DecimatorLevel<SampleElement<double, double>, double, double>;
using Stats = DecimatorLevel<SampleStatsElement<double, double>, double, double>;
using Element = SampleStatsElement<double, double>;
const double kNaN = std::nan("");

Raw raw(const std::vector<std::pair<double, double>>& samples) {
  Raw level;
  for (const auto& [x, v] : samples) level.add(x, v);
  return level;
}

// Raw samples at 0, 1, 2, ... with the given values.
Raw rawValues(const std::vector<double>& values) {
  Raw level;
  for (std::size_t i = 0; i < values.size(); ++i) level.add(double(i), values[i]);
  return level;
}

}  // namespace

TEST(SampleElements, MergeSamplesAndElements) {
  Element e(5, 2.0);
  EXPECT_FALSE(e.isComplete());
  EXPECT_FALSE(e.add(7, 4.0));
  EXPECT_EQ(e.last_i, 7);
  EXPECT_EQ(e.count_i, 2u);
  EXPECT_EQ(e.avg_i, 3);
  EXPECT_EQ(e.M2_i, 2);
  EXPECT_EQ(e.max_i, 4);
  for (int i = 0; i < 13; ++i) EXPECT_FALSE(e.add(6, 3.0));
  EXPECT_TRUE(e.add(6, 3.0));  // the sixteenth part
  EXPECT_EQ(e.first_i, 5);     // samples inside the span leave it

  Element a(0, 1.0), b(0, 3.0);
  a.count_i = b.count_i = 16;
  b.merged_i = 9;
  EXPECT_FALSE(a.add(b));
  EXPECT_EQ(a.count_i, 32u);
  EXPECT_EQ(a.avg_i, 2);
  EXPECT_EQ(a.M2_i, 32);
  EXPECT_EQ(a.merged_i, 2);  // the other element's parts play no part
  EXPECT_EQ(Element::startedFrom(a).merged_i, 1);

  const SampleElement<double, float> sample(1, 1, 2.5f);
  EXPECT_TRUE(sample.isComplete());
  EXPECT_EQ(sample.avg(), 2.5);
  EXPECT_EQ(sample.M2(), 0);
  EXPECT_FALSE(earlierThanFirst(SampleElement<double, double>::key(kNaN), SampleElement<double, double>::key(1)));
  EXPECT_TRUE(earlierThanLast(SampleStatsElement<std::uint64_t, double>::key(0),
                              SampleStatsElement<std::uint64_t, double>::key(~0ull)));
}

TEST(DecimatorLevel, StorageGrowsTrimsAndShrinks) {
  Stats stats;
  for (int i = 0; i < 15; ++i) EXPECT_FALSE(stats.add(i, 1));
  EXPECT_TRUE(stats.add(15, 1));
  EXPECT_FALSE(stats.add(16, 1));
  EXPECT_EQ(stats.size(), 2u);

  Raw level;
  for (int i = 0; i < 17; ++i) EXPECT_FALSE(level.add(i, i));
  EXPECT_EQ(level.capacity(), 256u);
  EXPECT_FALSE(level.add(kNaN, 1));  // a NaN position is no sample
  EXPECT_EQ(level.size(), 17u);
  level.eraseBefore(2);
  EXPECT_EQ(level.getFirstHorizontal(), 2);
  level.eraseBefore(kNaN);
  EXPECT_EQ(level.size(), 15u);
  level.setCapacity(2);
  EXPECT_EQ(level.getLastHorizontal(), 3);  // the oldest stay
  level.clear();
  EXPECT_TRUE(level.empty());
  EXPECT_EQ(level.capacity(), 2u);
  level.setCapacity(0);
  EXPECT_FALSE(level.add(1, 1));
  EXPECT_TRUE(level.empty());

  Raw big;
  for (int i = 0; i < 65537; ++i) big.add(i, 0);
  EXPECT_EQ(big.capacity(), 131072u);
}

TEST(DecimatorLevel, RangeStatistics) {
  const Raw level = raw({{1, 2}, {2, 4}, {4, 6}});
  EXPECT_EQ(level.count(1, 4), 2u);
  EXPECT_EQ(level.count(2, 2), 0u);
  EXPECT_TRUE(std::isnan(level.min(2, 2)));
  EXPECT_TRUE(std::isnan(level.min(5, 3)));
  EXPECT_TRUE(std::isnan(level.min(kNaN, 3)));
  EXPECT_EQ(level.count(5, 3), 0u);
  EXPECT_EQ(level.integral(0, 5), 16);
  const Raw four = rawValues({1, 2, 3, 4});
  EXPECT_EQ(four.avg(0, 4), 2.5);
  EXPECT_EQ(four.M2(0, 4), 5);
  EXPECT_DOUBLE_EQ(four.variance(0, 4), 5.0 / 3);
  EXPECT_TRUE(std::isnan(four.variance(0, 1)));
  EXPECT_EQ(four.M2(0, 1), 0);

  Stats stats;  // one element spanning 10 to 25
  for (int x = 10; x <= 25; x += 5) stats.add(x, x);
  EXPECT_EQ(stats.count(20, 21), 4u);
  EXPECT_TRUE(std::isnan(stats.min(26, 30)));
  EXPECT_EQ(stats.count(5, 10), 0u);
}

TEST(DecimatorLevel, DecimatedColumns) {
  struct Case {
    std::vector<double> xs;
    bool fine;
    std::vector<std::uint64_t> counts;  // of the first columns
  };
  const Case cases[] = {
      {{0.5, 3.5, 6.5}, false, {1, 0, 0, 1}},                // single elements spread over columns
      {{0.1, 0.2, 0.3, 0.4, 0.5, 3.5}, true, {5, 0, 0, 1}},  // more than 4 before the gap
      {{1.0, 1.000001, 10}, true, {1, 1}},                   // on an edge: the lower column; 10 is out
      {{0.5, 0.6, 5.5}, false, {2, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    Raw level;
    for (double x : c.xs) level.add(x, x);
    std::vector<DecimatedColumn> columns(10);
    EXPECT_EQ(level.getEnvelope(0, 10, false, columns), c.fine);
    for (std::size_t i = 0; i < c.counts.size(); ++i) EXPECT_EQ(columns[i].count_i, c.counts[i]) << i;
  }
  Raw level = raw({{5, 1}, {11, 4}, {50, 2}, {500, 3}});
  std::vector<DecimatedColumn> columns(2);
  level.getEnvelope(1, 3, true, columns);  // [10, 1000) with the edge at 100
  EXPECT_EQ(columns[0].count_i, 2u);
  EXPECT_EQ(columns[1].count_i, 1u);
  EXPECT_TRUE(level.getEnvelope(3, 1, false, columns));
  EXPECT_EQ(columns[0].count_i, 0u);

  // Time stamps: a range narrower than its columns advances one tick a column
  // (the sample on an edge stays in the lower one).
  DecimatorLevel<SampleElement<std::uint64_t, double>, std::uint64_t, double> ticks;
  for (std::uint64_t t = 100; t < 104; ++t) ticks.add(t, double(t));
  std::vector<DecimatedColumn> many(10);
  ticks.getEnvelope(100, 104, false, many);
  EXPECT_EQ(many[0].count_i, 2u);
  EXPECT_EQ(many[1].count_i, 1u);
  EXPECT_EQ(many[2].max_i, 103);
}

TEST(DecimatorLevel, PointsAndHistogram) {
  const Raw level = raw({{1, 1}, {2, 2}, {3, 3}, {5, 5}, {6, 6}});
  Raw::Points_t points;
  level.getPoints(2, 5, points, false);
  EXPECT_EQ(points, (Raw::Points_t{{2, 2}, {3, 3}}));
  level.getPoints(2, 5, points, true);
  EXPECT_EQ(points, (Raw::Points_t{{1, 1}, {2, 2}, {3, 3}, {5, 5}}));
  level.getPoints(3.5, 4.5, points, true);  // between samples: both neighbours
  EXPECT_EQ(points, (Raw::Points_t{{3, 3}, {5, 5}}));
  level.getPoints(7, 9, points, true);
  EXPECT_TRUE(points.empty());
  level.getPoints(-5, 0, points, true);
  EXPECT_EQ(points, (Raw::Points_t{{1, 1}}));

  Histogram histogram;
  histogram.restart(5, 1, 0, 0, 1);
  raw({{0, 2.5}, {1, -0.4}, {2, -0.5}}).fillHistogram(0, 3, histogram);
  EXPECT_EQ(histogram.bins()[3], 1u);
  EXPECT_EQ(histogram.bins()[0], 1u);
  EXPECT_EQ(histogram.getParameter("count"), 2);
  EXPECT_DOUBLE_EQ(histogram.getParameter("avg"), 1.6 / 3);
  histogram.restart(5, 1, 0, 1, 1);
  raw({{0, 0}, {1, -1}, {2, 100}}).fillHistogram(0, 3, histogram);
  EXPECT_EQ(histogram.bins()[2], 1u);
  EXPECT_EQ(histogram.getParameter("avg"), 100);
}

// A spectrum: a zero-frequency line, a fundamental and harmonics of known
// amplitude on a low noise floor.
TEST(DecimatorLevel, DistortionAndPeaksOfASpectrum) {
  const double fundamental = 1.0;
  const double harmonics[] = {0.1, 0.05, 0.02};
  std::vector<double> spectrum(1000, 1e-4);
  spectrum[0] = 5;  // the zero-frequency line never counts
  spectrum[100] = fundamental;
  for (int k = 0; k < 3; ++k) spectrum[200 + 100 * k] = harmonics[k];
  const Raw level = rawValues(spectrum);
  WaveStatistics statistics;
  level.calcThd(0, 999, statistics);
  double sum = 0;
  for (double h : harmonics) sum += h * h;
  sum += 1e-8 * (999 - 100 - 3);  // the noise floor after the fundamental
  EXPECT_NEAR(statistics.thd_i, std::sqrt(sum), 1e-12);
  level.calcThd(0, 50, statistics);  // the fundamental lies after the range
  EXPECT_EQ(statistics.thd_i, 0);
  level.calcThd(-10, -1, statistics);
  EXPECT_EQ(statistics.thd_i, 0);
  const Raw small = rawValues({9, 4, 1, 2});
  small.calcThd(0, 3, statistics);
  EXPECT_DOUBLE_EQ(statistics.thd_i, std::sqrt(5.0) / 4);

  // Peaks through a pyramid: candidates on level 1, refined on the raw level.
  SamplePyramidDecimator<double, double> pyramid(6);
  for (std::size_t i = 0; i < spectrum.size(); ++i) pyramid.push_back(double(i), spectrum[i]);
  Raw::ApproxVals_t peaks;
  pyramid.levels()[1]->approxPeaks(1, 999, peaks);
  std::sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.y_i > b.y_i; });
  ASSERT_GE(peaks.size(), 4u);
  peaks.resize(4);
  pyramid.rawLevel().precisePeaks(peaks.begin(), peaks.end());
  const double positions[] = {100, 200, 300, 400};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(peaks[k].xFirst_i, positions[k]);
    EXPECT_EQ(peaks[k].xLast_i, positions[k]);
  }

  struct Case {
    std::vector<double> maxima;
    std::vector<double> found;
  };
  const Case cases[] = {
      {{1, 3, 2, 5, 4}, {3, 5}}, {{3, 1}, {3}}, {{-3, -5}, {}}, {{1, 3, 3, 1}, {}}, {{1, kNaN, 2, 1}, {}}};
  for (const Case& c : cases) {
    Raw::ApproxVals_t found{{7, 7, 42}};  // appended after what is there
    rawValues(c.maxima).approxPeaks(0, 100, found);
    ASSERT_EQ(found.size(), c.found.size() + 1);
    for (std::size_t i = 0; i < c.found.size(); ++i) EXPECT_EQ(found[i + 1].y_i, c.found[i]);
  }
  // Equal maxima: the first sample holding it.
  Raw::ApproxVals_t entry{{2.0, 2.9, 7}};
  raw({{2.0, 1}, {2.3, 7}, {2.6, 7}, {2.9, 1}}).precisePeaks(entry.begin(), entry.end());
  EXPECT_EQ(entry[0].xFirst_i, 2.3);
  EXPECT_EQ(entry[0].y_i, 7);
}
