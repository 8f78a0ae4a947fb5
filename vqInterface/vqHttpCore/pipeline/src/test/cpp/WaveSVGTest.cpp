#include "DataProcessorWaveSVG.hpp"
#include "PlotAxis.hpp"
#include "SvgWellFormed.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace {

constexpr std::uint64_t kOrigin = 1000;

// Sample i sits at raw horizontal value i for both processors: the time stamp
// one counts ticks from its origin.
struct DoubleWave {
  using Processor = DataProcessorWaveSVG;
  static void push(Processor& p, std::int64_t i, double v) { p.decimator().push_back(static_cast<double>(i), v); }
  // The first and last sample index a raw range [a, b] takes in.
  static std::int64_t firstIn(double a) { return static_cast<std::int64_t>(std::ceil(a)); }
  static std::int64_t lastIn(double b) { return static_cast<std::int64_t>(std::floor(b)); }
  // The last sample before b: statistics take [a, b).
  static std::int64_t lastBefore(double b) { return static_cast<std::int64_t>(std::ceil(b)) - 1; }
};

struct TimestampWave {
  using Processor = DataProcessorTimestampWaveSVG;
  static void push(Processor& p, std::int64_t i, double v) {
    p.decimator().push_back(kOrigin + static_cast<std::uint64_t>(i), v);
  }
  // Raw ranges become time stamps by truncation toward zero.
  static std::int64_t firstIn(double a) { return static_cast<std::int64_t>(std::trunc(a)); }
  static std::int64_t lastIn(double b) { return static_cast<std::int64_t>(std::trunc(b)); }
  static std::int64_t lastBefore(double b) { return static_cast<std::int64_t>(std::trunc(b)) - 1; }
};

Limit axis(double start, double end, std::int64_t length, double factor = 1.0) {
  return test::plotAxis(start, end, length, factor);
}

struct Point {
  std::int64_t x;
  std::int64_t y;
};

// The value of the attribute `name` of every element that starts with
// `opening`. Plain searching: std::regex recurses per character and runs out
// of stack on an envelope of thousands of points.
std::vector<std::string> attributeValues(const std::string& svg, const std::string& opening, const std::string& name) {
  std::vector<std::string> values;
  for (std::size_t at = svg.find(opening); at != std::string::npos; at = svg.find(opening, at + 1)) {
    const std::size_t end = svg.find('>', at);
    const std::size_t value = svg.find(" " + name + "=\"", at);
    if (value == std::string::npos || value > end) continue;
    const std::size_t first = value + name.size() + 3;
    values.push_back(svg.substr(first, svg.find('"', first) - first));
  }
  return values;
}

// The numbers of a text, read in pairs.
std::vector<Point> numberPairs(const std::string& text) {
  std::vector<std::int64_t> numbers;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '-' || std::isdigit(static_cast<unsigned char>(text[i]))) {
      std::size_t used = 0;
      numbers.push_back(std::stoll(text.substr(i, 24), &used));
      i += used;
    } else {
      ++i;
    }
  }
  std::vector<Point> points;
  for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) points.push_back({numbers[i], numbers[i + 1]});
  return points;
}

// The points of every wave element, one list per element: the polygons'
// points and the M and L commands of a line path.
std::vector<std::vector<Point>> wavePoints(const std::string& svg) {
  std::vector<std::vector<Point>> elements;
  for (const std::string& points : attributeValues(svg, "<polygon class=\"wave\"", "points"))
    elements.push_back(numberPairs(points));
  for (const std::string& d : attributeValues(svg, "<path class=\"wave\"", "d")) elements.push_back(numberPairs(d));
  return elements;
}

using test::expectWellFormed;

template <typename Wave>
class WaveSVG : public ::testing::Test {
protected:
  typename Wave::Processor processor{"w0i", "/dev0/demods/0/sample", 0};

  void show(double start, double end, std::int64_t width, const Limit& y) {
    processor.setTimeOrigin(kOrigin);
    processor.updateTransform(axis(start, end, width), y);
    processor.resetData();
  }
  std::string write() {
    std::ostringstream out;
    processor.write(out);
    return out.str();
  }
};

using Waves = ::testing::Types<DoubleWave, TimestampWave>;
TYPED_TEST_SUITE(WaveSVG, Waves);

TYPED_TEST(WaveSVG, AtMostTwoPointsPerPixelColumnAtAnyLength) {
  constexpr std::int64_t width = 500;
  for (std::int64_t n : {10, 499, 600, 5000, 300000}) {
    SCOPED_TRACE(n);
    this->show(0, static_cast<double>(n - 1), width, axis(-1.5, 1.5, 300));
    for (std::int64_t i = 0; i < n; ++i) TypeParam::push(this->processor, i, std::sin(0.01 * static_cast<double>(i)));
    const std::string svg = this->write();
    expectWellFormed(svg);
    EXPECT_EQ(svg.find("<polygon") != std::string::npos, n > width);

    std::map<std::int64_t, int> perColumn;
    std::size_t total = 0;
    for (const auto& element : wavePoints(svg)) {
      for (const Point& p : element) ++perColumn[p.x];
      total += element.size();
    }
    // The line through the samples reaches one sample past each end.
    EXPECT_EQ(total, static_cast<std::size_t>(n > width ? 2 * (width / 5 + 1) : n));
    for (const auto& [x, count] : perColumn) EXPECT_LE(count, 2) << "column " << x;
    EXPECT_TRUE(this->processor.screenRange().valid());
  }
}

TYPED_TEST(WaveSVG, StatisticsOfTheVisibleRangeAndTheCursorAreaMatchADirectComputation) {
  constexpr std::int64_t n = 100000;
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.3, 2.0);
  std::vector<double> v(n);
  for (double& x : v) x = noise(random);

  struct Case {
    double start, end;  // visible, physical
    double c0, c1;      // cursors, physical
    double xFactor, yFactor;
  };
  const Case cases[] = {
      {12345.5, 87654.25, 500.75, 99000.5, 1.0, 1.0},
      {0, 99999, 40000.5, 40020.5, 1.0, 2.0},      // a narrow cursor area read at level 0
      {100, 180000, 150000.5, 2000.5, 2.0, -0.5},  // cursors in reverse order, scaled axes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    this->processor.setTimeOrigin(kOrigin);
    this->processor.updateTransform(axis(c.start, c.end, 800, c.xFactor), axis(-10, 10, 300, c.yFactor));
    this->processor.resetData();
    for (std::int64_t i = 0; i < n; ++i) TypeParam::push(this->processor, i, v[static_cast<std::size_t>(i)]);

    auto expectRange = [&](const WaveStatistics& s, double a, double b) {
      const std::int64_t lo = std::max<std::int64_t>(TypeParam::firstIn(std::min(a, b)), 0);
      const std::int64_t hi = std::min<std::int64_t>(TypeParam::lastBefore(std::max(a, b)), n - 1);
      const std::int64_t last = std::min<std::int64_t>(TypeParam::lastIn(std::max(a, b)), n - 1);
      // The statistics are read from whole elements of the finest level that
      // holds the range in at most 1000 of them; element j of level L covers
      // the samples j * 16^L up to (j + 1) * 16^L - 1.
      std::int64_t span = 1;
      for (std::int64_t c = hi - lo + 1; c > 1000; c /= 16) span *= 16;
      const std::int64_t from = lo / span * span;
      const std::int64_t to = std::min((hi / span + 1) * span - 1, n - 1);
      double sum = 0;
      double minimum = INFINITY;
      double maximum = -INFINITY;
      for (std::int64_t i = from; i <= to; ++i) {
        sum += v[static_cast<std::size_t>(i)];
        minimum = std::min(minimum, v[static_cast<std::size_t>(i)]);
        maximum = std::max(maximum, v[static_cast<std::size_t>(i)]);
      }
      const double mean = sum / static_cast<double>(to - from + 1);
      double m2 = 0;
      for (std::int64_t i = from; i <= to; ++i) {
        const double d = v[static_cast<std::size_t>(i)] - mean;
        m2 += d * d;
      }
      EXPECT_EQ(s.count_i, static_cast<std::uint64_t>(to - from + 1));
      EXPECT_NEAR(s.avg_i, mean, 1e-9);
      EXPECT_NEAR(s.M2_i, m2, 1e-9 * m2);
      EXPECT_EQ(s.min_i, minimum);
      EXPECT_EQ(s.max_i, maximum);
      // The wave at the range's ends, in the order the range came in.
      const std::vector<double>& ends = this->processor.cursorStatistics().values_i;
      ASSERT_EQ(ends.size(), 2u);
      const double atLow = v[static_cast<std::size_t>(lo)] * c.yFactor;
      const double atHigh = v[static_cast<std::size_t>(last)] * c.yFactor;
      EXPECT_EQ(ends[0], a <= b ? atLow : atHigh);
      EXPECT_EQ(ends[1], a <= b ? atHigh : atLow);
      EXPECT_EQ(s.reversed_i, a > b);
    };

    this->processor.updateVisibleStatistics();
    expectRange(this->processor.statistics(), c.start / c.xFactor, c.end / c.xFactor);
    this->processor.updateCursorStatistics(c.c0, c.c1);
    expectRange(this->processor.cursorStatistics(), c.c0 / c.xFactor, c.c1 / c.xFactor);
  }
}

// An inverting input scaling turns every envelope column upside down on
// screen; the outline still runs above the column maxima and below the minima.
TYPED_TEST(WaveSVG, NegativeVerticalScaleDrawsTheEnvelopeTheRightWayUp) {
  constexpr std::int64_t n = 20000;
  this->show(0, n - 1, 400, axis(-1.2, 0.2, 300, -1.0));
  for (std::int64_t i = 0; i < n; ++i)
    TypeParam::push(this->processor, i, 0.5 + 0.5 * std::sin(0.003 * static_cast<double>(i)));
  const std::string svg = this->write();
  expectWellFormed(svg);

  const Transformation& t = this->processor.transformation();
  std::size_t filled = 0;
  for (const DecimatedColumn& c : this->processor.columns()) {
    if (c.count_i == 0) continue;
    ++filled;
    std::int64_t fromMax = 0;
    std::int64_t fromMin = 0;
    ASSERT_TRUE(t.mapVertical(c.max_i, fromMax));
    ASSERT_TRUE(t.mapVertical(c.min_i, fromMin));
    EXPECT_EQ(c.screen_i[0], fromMax);
    EXPECT_EQ(c.screen_i[1], fromMin);
  }
  EXPECT_EQ(filled, this->processor.columns().size());
  ASSERT_TRUE(this->processor.screenRange().valid());
  // Physical values -1 .. 0 inside the visible -1.2 .. 0.2 of a 300 pixel axis.
  EXPECT_GE(this->processor.screenRange().min(), 300 * 0.2 / 1.4 - 1);
  EXPECT_LE(this->processor.screenRange().max(), 300 * 1.2 / 1.4 + 1);

  const auto elements = wavePoints(svg);
  ASSERT_EQ(elements.size(), 1u);
  const std::vector<Point>& outline = elements[0];
  const std::size_t half = outline.size() / 2;
  ASSERT_EQ(half, filled);
  for (std::size_t k = 0; k < half; ++k) {
    const Point& upper = outline[k];
    const Point& lower = outline[outline.size() - 1 - k];
    EXPECT_EQ(upper.x, lower.x);
    EXPECT_LT(upper.y, lower.y) << "column " << k;
  }
}

// A plot wider than the writer's limit is drawn as if it had that width:
// the buffers stay bounded whatever width a page asks for.
TYPED_TEST(WaveSVG, BuffersStayBoundedOnAHugePlot) {
  constexpr std::int64_t n = 100000;
  this->show(0, n - 1, 4'000'000'000LL, axis(-1.5, 1.5, 300));
  for (std::int64_t i = 0; i < n; ++i) TypeParam::push(this->processor, i, std::cos(0.02 * static_cast<double>(i)));
  const std::string svg = this->write();
  const std::size_t columns = DataProcessorWaveSVGBase::kMaxPlotWidth / 5 + 1;
  EXPECT_EQ(this->processor.columns().size(), columns);
  std::size_t total = 0;
  for (const auto& element : wavePoints(svg)) total += element.size();
  EXPECT_EQ(total, 2 * columns);
}

// The histogram counts the raw samples of the range, each once.
TYPED_TEST(WaveSVG, HistogramCountsTheSamplesOfTheRange) {
  constexpr std::int64_t n = 20000;
  this->show(0, n - 1, 500, axis(-1, 1, 300));
  Histogram expected;
  expected.restart(300, 150, 1, 0, 1.0);
  const std::int64_t first = 3000;
  const std::int64_t last = 17000;  // the range ends before it
  for (std::int64_t i = 0; i < n; ++i) {
    const double v = std::sin(0.37 * static_cast<double>(i));
    TypeParam::push(this->processor, i, v);
    if (i >= first && i < last) expected.add(v);
  }
  this->processor.histogram().restart(300, 150, 1, 0, 1.0);
  this->processor.fillHistogram(static_cast<double>(first), static_cast<double>(last));
  EXPECT_EQ(this->processor.histogram().bins(), expected.bins());
  EXPECT_EQ(this->processor.histogram().getParameter("count"), expected.getParameter("count"));
  EXPECT_GT(expected.getParameter("count"), 0.9 * static_cast<double>(last - first));
}

// The auto range follows the data only when the vertical axis follows it.
TYPED_TEST(WaveSVG, ValueRangeFollowsTheDataOverTheFullRange) {
  constexpr std::int64_t n = 50000;
  Limit y = axis(-1, 1, 300);
  this->show(0, n - 1, 500, y);
  double minimum = INFINITY;
  double maximum = -INFINITY;
  for (std::int64_t i = 0; i < n; ++i) {
    const double v = std::sin(0.001 * static_cast<double>(i)) * (1.0 + 1e-5 * static_cast<double>(i));
    minimum = std::min(minimum, v);
    maximum = std::max(maximum, v);
    TypeParam::push(this->processor, i, v);
  }
  this->processor.updateValueRange();
  EXPECT_FALSE(this->processor.valueRange().valid());

  y.setAutoScaling(SCALING_FOLLOW);
  this->processor.updateTransform(axis(0, n - 1, 500), y);
  this->processor.updateValueRange();
  ASSERT_TRUE(this->processor.valueRange().valid());
  EXPECT_EQ(this->processor.valueRange().min(), minimum);
  EXPECT_EQ(this->processor.valueRange().max(), maximum);
}

// With the spectrum flag on, the visible statistics carry the distortion of a
// spectrum: the lines after the largest one (the fundamental) against it,
// read from the elements of the finest level that holds the range in at most
// 1000 of them. Their maxima keep the harmonic lines; the zero-frequency line
// never counts, also inside a coarse element.
TEST(WaveSVGTest, DistortionOfTheVisibleSpectrum) {
  const double harmonics[] = {0.1, 0.05, 0.02, 0.01};
  struct Case {
    std::int64_t bins, fundamental;
    double start, end;
  };
  const Case cases[] = {
      {1000, 100, 0, 999},          // the raw level
      {100000, 1000, 0, 99999},     // elements of 256 bins
      {100000, 1000, 500, 60000},   // the range starts before the fundamental
      {100000, 1000, 2500, 99999},  // the fundamental lies before the range
      {100000, 1000, 0, 900},       // ... and after it: nothing follows the peak
  };
  std::mt19937 random(3);
  std::uniform_real_distribution<double> noise(0, 1e-3);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bins) + " bins, " + std::to_string(c.start) + " to " + std::to_string(c.end));
    std::vector<double> spectrum(static_cast<std::size_t>(c.bins));
    for (double& v : spectrum) v = noise(random);
    spectrum[0] = 5;
    spectrum[static_cast<std::size_t>(c.fundamental)] = 1;
    for (std::size_t k = 0; k < 4; ++k) spectrum[static_cast<std::size_t>(c.fundamental) * (k + 2)] = harmonics[k];

    DataProcessorWaveSVG processor("w0i", "/dev0/pwas/0/wave", 0);
    processor.updateTransform(axis(c.start, c.end, 800), axis(0, 1, 300));
    processor.resetData();
    for (std::size_t i = 0; i < spectrum.size(); ++i) {
      processor.decimator().push_back(static_cast<double>(i), spectrum[i]);
    }
    processor.updateVisibleStatistics();
    EXPECT_TRUE(std::isnan(processor.statistics().thd_i)) << "no distortion without the spectrum flag";
    DataProcessorParameters parameters = processor.parameters();
    parameters.spectrum_i = true;
    processor.setParameters(parameters);
    processor.updateVisibleStatistics();

    // Element j spans bins j * span up to (j + 1) * span - 1; with the
    // fundamental at 1 the distortion is the root of the sum of squares.
    const auto lo = static_cast<std::int64_t>(c.start);
    const auto hi = static_cast<std::int64_t>(c.end);
    std::int64_t span = 1;
    for (std::int64_t n = hi - lo + 1; n > 1000; n /= 16) span *= 16;
    auto elementMax = [&](std::int64_t j) {
      double m = 0;
      for (std::int64_t i = j * span; i < std::min((j + 1) * span, c.bins); ++i) {
        m = std::max(m, spectrum[static_cast<std::size_t>(i)]);
      }
      return m;
    };
    const std::int64_t fundamental = c.fundamental / span;
    double sum = 0;
    for (std::int64_t j = std::max(lo / span, fundamental + 1); j <= hi / span; ++j) {
      sum += elementMax(j) * elementMax(j);
    }
    EXPECT_NEAR(processor.statistics().thd_i, std::sqrt(sum), 1e-12);
    // Over the whole spectrum the harmonics alone set its lower bound.
    if (c.start == 0 && c.end == static_cast<double>(c.bins - 1)) {
      double lines = 0;
      for (double h : harmonics) lines += h * h;
      EXPECT_GT(processor.statistics().thd_i, std::sqrt(lines));
    }
  }
}

TEST(WaveSVGTest, ColourText) {
  struct Case {
    WaveColour colour;
    const char* text;
  };
  const Case cases[] = {
      {{1, 0.5, 0, 1}, "#ff8000"},
      {{1.2, -0.1, 0.999, 1}, "#ff00ff"},
      {{}, "#0000ff"},
  };
  for (const Case& c : cases) EXPECT_EQ(DataProcessorWaveSVGBase::colourText(c.colour), c.text);
}

}  // namespace
}  // namespace norvex
