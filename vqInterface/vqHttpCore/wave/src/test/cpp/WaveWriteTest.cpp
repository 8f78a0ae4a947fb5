// The wave's write over a demodulator node in the session's tree: the
// fragment is well-formed (xmllint), never more than two points per pixel
// column at any length or plot width, the drawn samples map back to their
// values, and the text export gives the visible samples.

#include "WaveFixture.hpp"
#include "XmlLint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

const char* const kPath = "/dev0/demods/0/sample";
const char* const kSignal = "/dev0/demods/0/sample.x";
// 2^-17 s per tick, one sample per tick: view bounds on whole samples are
// exact binary numbers.
constexpr double kTimeBase = 1.0 / 131072;
constexpr std::uint64_t kStart = 5000000;

double valueAt(std::uint64_t i) { return std::sin(double(i) * 1e-3) + 0.3 * std::sin(double(i) * 0.37); }

// `count` samples of X in one chunk of the session's tree.
void fillTree(PageSession& session, std::uint64_t count) {
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->updateTimeBase(kTimeBase);
  auto chunk = std::make_shared<vqDataChunk<vqDemodSample>>();
  chunk->samples.resize(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    chunk->samples[i].timestamp = kStart + i;
    chunk->samples[i].x = valueAt(i);
    chunk->samples[i].y = 0;
  }
  node->chunks().push_back(chunk);
  node->setLastSample(chunk->samples.back());
  session.pollTree[kPath] = node;
}

struct View {
  std::shared_ptr<DataPlot> plot;
  std::shared_ptr<TestDataWave> wave;
};

View makeView(PageSession& session, PropertyTable& properties, std::int64_t width, double x0, double x1) {
  properties.set(kSignal, "pMin", "-1.5");
  properties.set(kSignal, "pMax", "1.5");
  View v;
  v.plot = makeDataPlot(session, properties, {kSignal}, width, 300);
  v.wave = v.plot->wave(0);
  Limit& x = v.plot->xLimit();
  x.setPMin(0);
  x.setPMax(20);
  x.setPStart(x0);
  x.setPEnd(x1);
  v.wave->updateTransform();
  return v;
}

// Points per pixel column of the drawn path and polygons, the largest.
std::size_t mostPerColumn(const std::string& svg) {
  std::map<std::int64_t, std::size_t> perColumn;
  for (const PathPoint& p : pathPoints(svg)) ++perColumn[p.x];
  for (std::int64_t x : polygonColumns(svg)) ++perColumn[x];
  std::size_t most = 0;
  for (const auto& [x, n] : perColumn) most = std::max(most, n);
  return most;
}

// The window keeps every sample of its 10 s (10^6 here); the drawing stays
// within two points per column, also for a plot far wider than any screen.
TEST(WaveWrite, AtMostTwoPointsPerColumnAtAnyLength) {
  ASSERT_TRUE(haveXmllint());
  struct Case {
    std::uint64_t samples;
    std::int64_t width;
    double seconds;
  };
  const Case cases[] = {{300, 500, 300 * kTimeBase},
                        {100000, 500, 1},
                        {1000000, 500, 1000000 * kTimeBase},
                        {1000000, 1000000, 1000000 * kTimeBase}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples, width " + std::to_string(c.width));
    PageSession session;
    PropertyTable properties;
    fillTree(session, c.samples);
    View v = makeView(session, properties, c.width, 0, c.seconds);
    const std::string svg = fullWrite(*v.wave);
    const LintResult lint = xmllint(svg);
    EXPECT_EQ(lint.status, 0) << lint.output;
    auto& pyramid = v.wave->timestampProcessor().decimator();
    EXPECT_EQ(pyramid.size(kStart, kStart + c.samples), c.samples);
    EXPECT_EQ(pyramid.rawLevel().getFirstHorizontal(), kStart);
    EXPECT_LE(mostPerColumn(svg), 2u);
    const std::size_t drawn = pathPoints(svg).size() + polygonColumns(svg).size();
    EXPECT_GT(drawn, 0u);
    const std::size_t columns = std::size_t(DataProcessorWaveSVGBase::kMaxPlotWidth);
    EXPECT_LE(drawn, 2 * columns + 4);
    EXPECT_TRUE(v.wave->redrawn());
  }
}

// Zoomed in to fewer samples than columns, every sample is one point of the
// path: its column and its height map back to its time and value within
// half a pixel.
TEST(WaveWrite, ZoomedInThePathHoldsTheRawSamples) {
  PageSession session;
  PropertyTable properties;
  fillTree(session, 1000000);
  View v = makeView(session, properties, 500, 262144 * kTimeBase, 262344 * kTimeBase);
  fullWrite(*v.wave);  // the first write takes the data in
  // The same drawing again goes whole only inside a write of what holds
  // the wave.
  const std::string svg = fullWrite(*v.plot->traceGroup());
  const std::vector<PathPoint> points = pathPoints(svg);
  const Limit& x = v.plot->xLimit();
  const double x0 = x.pStart();
  const double x1 = x.pEnd();
  const Limit& y = v.wave->limit();
  const double W = double(x.screenLength());
  const double H = double(y.screenLength());
  const double ymax = double(y.screenOffset() + y.screenLength());
  const double halfPixel = 0.5 * (y.pEnd() - y.pStart()) / H + 1e-12;
  // 200 samples in the view and one neighbour on each side.
  ASSERT_EQ(points.size(), 202u);
  for (std::size_t k = 0; k < points.size(); ++k) {
    SCOPED_TRACE(k);
    const std::uint64_t i = std::uint64_t(std::llround(x0 / kTimeBase)) - 1 + k;
    const double column = double(x.screenOffset()) + (double(i) * kTimeBase - x0) * W / (x1 - x0);
    EXPECT_LE(std::fabs(double(points[k].x) - column), 0.5 + 1e-9);
    const double value = y.pStart() + (ymax - double(points[k].y)) * (y.pEnd() - y.pStart()) / H;
    EXPECT_LE(std::fabs(value - valueAt(i)), halfPixel);
    EXPECT_EQ(points[k].move, k == 0);
  }
}

// The text export: the visible samples, time and value with the session's
// delimiter, in the order they came.
TEST(WaveWrite, TextExportGivesTheVisibleSamples) {
  PageSession session;
  PropertyTable properties;
  fillTree(session, 10000);
  View v = makeView(session, properties, 500, 1000 * kTimeBase, 1050 * kTimeBase);
  session.paths.set("/local/csvdelimiter", std::string(";"));
  session.update();
  std::ostringstream out;
  v.wave->writeTextData(out);
  std::istringstream lines(out.str());
  std::string line;
  std::vector<std::pair<double, double>> read;
  while (std::getline(lines, line)) {
    const auto at = line.find(';');
    ASSERT_NE(at, std::string::npos) << line;
    read.emplace_back(std::stod(line.substr(0, at)), std::stod(line.substr(at + 1)));
  }
  // The range is closed: the sample on the view's right edge is shown, so it
  // is saved too.
  ASSERT_EQ(read.size(), 51u);
  for (std::size_t k = 0; k < read.size(); ++k) {
    const std::uint64_t i = 1000 + k;
    EXPECT_NEAR(read[k].first, double(i) * kTimeBase, 1e-12);
    EXPECT_NEAR(read[k].second, valueAt(i), 1e-11);
  }
}

// Without its node the wave writes an empty frame and keeps no ranges.
// A wave drawn past both edges of its range publishes the clamping state 3
// and raises the legend's flag once; drawn inside it, 0.
TEST(WaveWrite, ClampingFollowsTheDrawing) {
  PageSession session;
  PropertyTable properties;
  fillTree(session, 3000);
  View v = makeView(session, properties, 500, 0, 3000 * kTimeBase);
  fullWrite(*v.wave);
  EXPECT_EQ(v.wave->waveClamping()->get(), 0);
  EXPECT_FALSE(v.wave->legendUpdate()->get());

  Limit& range = v.wave->limit();
  range.setPMin(-0.1);
  range.setPMax(0.1);
  range.setPStart(-0.1);
  range.setPEnd(0.1);
  v.wave->updateTransform();
  fullWrite(*v.wave);
  EXPECT_EQ(v.wave->waveClamping()->get(), 3);
  EXPECT_TRUE(v.wave->legendUpdate()->get());
  v.wave->legendUpdate()->set(false);
  fullWrite(*v.wave);
  EXPECT_EQ(v.wave->waveClamping()->get(), 3);
  EXPECT_FALSE(v.wave->legendUpdate()->get()) << "no change, no flag";
}

TEST(WaveWrite, WithoutItsNodeTheFrameIsEmpty) {
  PageSession session;
  PropertyTable properties;
  View v = makeView(session, properties, 500, 0, 1);
  const std::string svg = fullWrite(*v.wave);
  EXPECT_EQ(xmllint(svg).status, 0);
  EXPECT_EQ(pathPoints(svg).size() + polygonColumns(svg).size(), 0u);
  EXPECT_NE(svg.find("id=\"" + v.wave->id() + "g\""), std::string::npos) << svg;
  EXPECT_FALSE(v.wave->visibleRange().valid());
}

}  // namespace
}  // namespace test
}  // namespace norvex
