// The markers a processor draws over its wave: the cursor statistics (the
// tracking squares with gliding labels, minimum, maximum, mean and the sigma
// band over the cursor range) and the numbered peak triangles, read back
// element by element, and once from a real plotter processor's data.

#include "DataProcessorWaveSVG.hpp"
#include "PlotAxis.hpp"
#include "SvgWellFormed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace {

// A processor whose cursor statistics and peaks a test sets directly.
class MarkerProcessor final : public DataProcessorBase {
public:
  MarkerProcessor() : DataProcessorBase("w0", "/dev0/demods/0/sample", 0) {}
  WaveStatistics& cursorStats() { return cursorStatistics_i; }
  bool isSvgOutput() const override { return true; }
  void updateValueRange() override {}
  void resetData() override {}
  void write(std::ostream&) override {}
  void writeText(std::ostream&) override {}
};

struct Mark {
  std::string kind;
  std::string d;
  bool operator==(const Mark& o) const { return kind == o.kind && d == o.d; }
};

struct Label {
  std::string text;
  std::int64_t x;
  std::int64_t y;
  std::string anchor;
  bool operator==(const Label& o) const { return text == o.text && x == o.x && y == o.y && anchor == o.anchor; }
};

std::ostream& operator<<(std::ostream& out, const Mark& m) { return out << m.kind << " '" << m.d << "'"; }
std::ostream& operator<<(std::ostream& out, const Label& l) {
  return out << "'" << l.text << "' " << l.x << "," << l.y << " " << l.anchor;
}

struct Drawn {
  std::vector<Mark> marks;
  std::vector<Label> labels;  // the texts, without their backgrounds
};

// A label's place is its background's: the text beside it is shifted by
// its anchor.
Drawn read(const std::string& svg) {
  static const std::regex path(R"re(<path class="([^"]+)"[^>]* d="([^"]*)" />)re");
  static const std::regex background(R"re(<text class="label-bg" x="(-?\d+)" y="(-?\d+)" text-anchor="(\w+)">.*)re");
  static const std::regex text(R"re(<text\s+x="-?\d+" y="-?\d+" text-anchor="\w+">(.*)</text>)re");
  Drawn drawn;
  Label place{"", 0, 0, ""};
  std::istringstream lines(svg);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, m, path)) drawn.marks.push_back({m[1], m[2]});
    if (std::regex_match(line, m, background)) place = {"", std::stoll(m[1]), std::stoll(m[2]), m[3]};
    if (std::regex_match(line, m, text)) drawn.labels.push_back({m[1], place.x, place.y, place.anchor});
  }
  return drawn;
}

// One pixel per unit on both axes: X(v) = 20 + v, Y(v) = 420 - v.
Limit horizontal(std::int32_t mapping = 0) {
  Limit x = mapping == 0 ? test::plotAxis(0, 800, 800) : test::plotAxis(1, 1000, 800, 1.0, mapping);
  x.setUnit("s");
  return x;
}

Limit vertical() {
  Limit y = test::plotAxis(0, 400, 400);
  y.setUnit("V");
  return y;
}

constexpr char kEq[] = "&#8201;=&#8201;";
constexpr char kV[] = "&#8201;V";

std::string square(std::int64_t x, std::int64_t y) {
  return "M" + std::to_string(x) + " " + std::to_string(y) + " m-3 -3 l6 0 l0 6 l-6 0 z";
}
std::string level(std::int64_t a, std::int64_t y, std::int64_t w) {
  return "M" + std::to_string(a) + " " + std::to_string(y) + " l" + std::to_string(w) + " 0";
}
std::string band(std::int64_t a, std::int64_t bottom, std::int64_t top, std::int64_t w) {
  return "M" + std::to_string(a) + " " + std::to_string(bottom) + " l" + std::to_string(w) + " 0 l0 " +
         std::to_string(top - bottom) + " l" + std::to_string(-w) + " 0z";
}

TEST(WaveMarkers, StatisticsMarkersOverTheCursorRange) {
  struct Case {
    const char* name;
    std::vector<double> cursorValues;
    std::uint64_t count;
    double min, max, avg, sigma;
    std::pair<double, double> range;
    std::int32_t xMapping;
    double yScaling;
    std::vector<Mark> marks;
    std::vector<Label> labels;
  };
  const std::string v = kV;
  const std::string eq = kEq;
  const Case cases[] = {
      {"everything, range given backwards",
       {100, 300},
       5,
       50,
       350,
       200,
       30,
       {400, 100},
       0,
       1.0,
       {{"marker-tracking", square(120, 320)},
        {"marker-tracking", square(420, 120)},
        {"marker-minmax", level(120, 370, 300)},
        {"marker-minmax", level(120, 70, 300)},
        {"marker-std", band(120, 250, 190, 300)},
        {"marker-avg", level(120, 220, 300)}},
       {{"100" + v, 114, 325, "end"},
        {"300" + v, 426, 125, "start"},
        {"min" + eq + "50" + v, 124, 383, "start"},
        {"max" + eq + "350" + v, 124, 65, "start"},
        {"&#963;" + eq + "30" + v, 270, 203, "middle"},
        {"&#181;" + eq + "200" + v, 270, 233, "middle"}}},
      {"two points: no sigma band",
       {100, 300},
       2,
       50,
       350,
       200,
       30,
       {100, 400},
       0,
       1.0,
       {{"marker-tracking", square(120, 320)},
        {"marker-tracking", square(420, 120)},
        {"marker-minmax", level(120, 370, 300)},
        {"marker-minmax", level(120, 70, 300)},
        {"marker-avg", level(120, 220, 300)}},
       {{"100" + v, 114, 325, "end"},
        {"300" + v, 426, 125, "start"},
        {"min" + eq + "50" + v, 124, 383, "start"},
        {"max" + eq + "350" + v, 124, 65, "start"},
        {"&#181;" + eq + "200" + v, 270, 233, "middle"}}},
      // Extremes off screen, no cursor values: the band and the mean alone.
      {"band of 15 pixels: no label",
       {},
       5,
       -100,
       1000,
       200,
       7.5,
       {100, 400},
       0,
       1.0,
       {{"marker-std", band(120, 227, 212, 300)}, {"marker-avg", level(120, 220, 300)}},
       {{"&#181;" + eq + "200" + v, 270, 233, "middle"}}},
      {"band of 21 pixels: labelled",
       {},
       5,
       -100,
       1000,
       200,
       10.5,
       {100, 400},
       0,
       1.0,
       {{"marker-std", band(120, 230, 209, 300)}, {"marker-avg", level(120, 220, 300)}},
       {{"&#963;" + eq + "10.5" + v, 270, 222, "middle"}, {"&#181;" + eq + "200" + v, 270, 233, "middle"}}},
      // The left cursor sits left of the plot: no square, the lines over
      // the visible part of the range.
      {"cursor outside the plot",
       {100, 300},
       5,
       50,
       350,
       200,
       30,
       {-50, 300},
       0,
       1.0,
       {{"marker-tracking", square(320, 120)},
        {"marker-minmax", level(20, 370, 300)},
        {"marker-minmax", level(20, 70, 300)},
        {"marker-std", band(20, 250, 190, 300)},
        {"marker-avg", level(20, 220, 300)}},
       {{"300" + v, 326, 125, "start"},
        {"min" + eq + "50" + v, 24, 383, "start"},
        {"max" + eq + "350" + v, 24, 65, "start"},
        {"&#963;" + eq + "30" + v, 170, 203, "middle"},
        {"&#181;" + eq + "200" + v, 170, 233, "middle"}}},
      {"nothing counted: the squares alone",
       {100, 300},
       0,
       50,
       350,
       200,
       30,
       {100, 400},
       0,
       1.0,
       {{"marker-tracking", square(120, 320)}, {"marker-tracking", square(420, 120)}},
       {{"100" + v, 114, 325, "end"}, {"300" + v, 426, 125, "start"}}},
      {"a cursor at 0 on a log axis", {100, 300}, 5, 50, 350, 200, 30, {0, 100}, 1, 1.0, {}, {}},
      {"zero vertical scaling", {100, 300}, 5, 50, 350, 200, 30, {100, 400}, 0, 0.0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkerProcessor processor;
    processor.updateTransform(horizontal(c.xMapping), vertical());
    processor.setPhysScaling(1.0, c.yScaling);
    WaveStatistics& s = processor.cursorStats();
    s.values_i = c.cursorValues;
    s.count_i = c.count;
    s.min_i = c.min;
    s.max_i = c.max;
    s.avg_i = c.avg;
    s.M2_i = c.sigma * c.sigma * static_cast<double>(c.count - 1);
    std::pair<double, double> range = c.range;
    std::vector<std::int64_t> rows;
    std::ostringstream out;
    processor.writeStatisticsMarkers(out, range, rows);
    const Drawn drawn = read(out.str());
    EXPECT_EQ(drawn.marks, c.marks);
    EXPECT_EQ(drawn.labels, c.labels);
    if (c.yScaling != 0) {
      EXPECT_LE(range.first, range.second);
      test::expectWellFormed(out.str());
    }
  }
}

// The first write puts each cursor label beside its square; after that the
// left one goes a fifth and the right one a tenth of the way per write.
TEST(WaveMarkers, CursorLabelsGlideTowardsTheirSquares) {
  MarkerProcessor processor;
  processor.updateTransform(horizontal(), vertical());
  WaveStatistics& s = processor.cursorStats();
  std::vector<std::int64_t> rows;
  auto labelHeights = [&](double value) {
    s.values_i = {value, value};
    std::pair<double, double> range{100, 400};
    std::ostringstream out;
    processor.writeStatisticsMarkers(out, range, rows);
    std::vector<std::int64_t> heights;
    for (const Label& l : read(out.str()).labels) heights.push_back(l.y);
    return heights;
  };
  EXPECT_EQ(labelHeights(320), (std::vector<std::int64_t>{105, 105}));  // squares at 100
  EXPECT_EQ(rows, (std::vector<std::int64_t>{100, 100}));
  EXPECT_EQ(labelHeights(220), (std::vector<std::int64_t>{125, 115}));  // squares at 200
  EXPECT_EQ(rows, (std::vector<std::int64_t>{120, 110}));
}

TEST(WaveMarkers, PeaksAreNumberedInOrderAndCrowdedOnesLoseTheirValues) {
  MarkerProcessor processor;
  processor.updateTransform(horizontal(), vertical());
  DataProcessorParameters parameters;
  parameters.peaksEnabled_i = true;
  processor.setParameters(parameters);
  // Heights are stored twice as large as they are drawn.
  processor.setPeakHeightScale(2.0);
  auto& peaks = processor.peakFilter().peaks();
  peaks = {
      {100, 400},   // P1 at (120, 220)
      {120, 420},   // P2, 20 right of and 10 above P1: crowded
      {300, 2000},  // P3 above the plot: not drawn, still numbered
      {310, 410},   // P4 far from every earlier peak
      {600, 810},   // P5 above the plot's top (y 15)
      {620, 780},   // P6, 15 below the undrawn P5: crowded by it
  };
  std::ostringstream out;
  processor.writePeakMarkers(out);
  auto triangle = [](std::int64_t x, std::int64_t y) {
    return Mark{"marker-peak", "M " + std::to_string(x) + " " + std::to_string(y) + "m0 -1 l5 -8.64 l-10 0 z"};
  };
  const Drawn drawn = read(out.str());
  EXPECT_EQ(drawn.marks,
            (std::vector<Mark>{triangle(120, 220), triangle(140, 210), triangle(330, 215), triangle(640, 30)}));
  const std::string v = kV;
  EXPECT_EQ(drawn.labels, (std::vector<Label>{{"P1", 120, 206, "middle"},
                                              {"100&#8201;s", 120, 192, "middle"},
                                              {"400" + v, 120, 178, "middle"},
                                              {"P2", 140, 196, "middle"},
                                              {"P4", 330, 201, "middle"},
                                              {"310&#8201;s", 330, 187, "middle"},
                                              {"410" + v, 330, 173, "middle"},
                                              {"P6", 640, 16, "middle"}}));
  EXPECT_NE(out.str().find("stroke=\"#000\" stroke-width=\"1pt\" fill=\"#000\""), std::string::npos);
  test::expectWellFormed(out.str());

  parameters.peaksEnabled_i = false;
  processor.setParameters(parameters);
  std::ostringstream off;
  processor.writePeakMarkers(off);
  EXPECT_EQ(off.str(), "");
}

// The plotter's processor over real samples: two bumps, the cursors on the
// first one's flanks.
TEST(WaveMarkers, APlotterProcessorsOwnStatisticsAndPeaksPlaceTheMarkers) {
  constexpr std::uint64_t origin = 5000;
  DataProcessorTimestampWaveSVG processor("w0", "/dev0/demods/0/sample", 0);
  processor.setTimeOrigin(origin);
  processor.updateTransform(horizontal(), vertical());
  DataProcessorParameters parameters;
  parameters.peaksEnabled_i = true;
  parameters.peakCount_i = 2;
  processor.setParameters(parameters);
  processor.resetData();
  auto value = [](std::int64_t i) {
    const double first = std::max(0.0, 200.0 - 2.0 * std::fabs(static_cast<double>(i - 200)));
    const double second = std::max(0.0, 150.0 - 2.0 * std::fabs(static_cast<double>(i - 600)));
    return 100.0 + first + second;
  };
  for (std::int64_t i = 0; i < 800; ++i)
    processor.decimator().push_back(origin + static_cast<std::uint64_t>(i), value(i));

  processor.updateCursorStatistics(150, 250);
  std::pair<double, double> range{150, 250};
  std::vector<std::int64_t> rows;
  std::ostringstream stats;
  processor.writeStatisticsMarkers(stats, range, rows);
  const Drawn s = read(stats.str());
  ASSERT_GE(s.marks.size(), 4u) << stats.str();
  EXPECT_EQ(s.marks[0], (Mark{"marker-tracking", square(170, 420 - static_cast<std::int64_t>(value(150)))}));
  EXPECT_EQ(s.marks[1], (Mark{"marker-tracking", square(270, 420 - static_cast<std::int64_t>(value(250)))}));
  EXPECT_EQ(s.marks[2], (Mark{"marker-minmax", level(170, 420 - 200, 100)}));  // the flanks' foot
  EXPECT_EQ(s.marks[3], (Mark{"marker-minmax", level(170, 420 - 300, 100)}));  // the top

  processor.updatePeaks();
  std::ostringstream peaks;
  processor.writePeakMarkers(peaks);
  const Drawn p = read(peaks.str());
  ASSERT_EQ(p.marks.size(), 2u) << peaks.str();
  EXPECT_EQ(p.marks[0].d, "M 220 120m0 -1 l5 -8.64 l-10 0 z");
  EXPECT_EQ(p.marks[1].d, "M 620 170m0 -1 l5 -8.64 l-10 0 z");
}

// An axis that shows its raw values scaled (the output plot's phase in
// degrees of a wave held in radians): the peak is found in raw values, its
// position is published in the axis' unit and its marker stands on it.
TEST(WaveMarkers, PeaksOnAScaledAxisAreInItsUnitAndMarkedWhereTheyAre) {
  DataProcessorWaveSVG processor("w0", "/dev0/outputpwas/0/wave", 0);
  Limit x = test::plotAxis(0, 800, 800);
  x.setUnit("deg", 2.0);
  processor.updateTransform(x, vertical());
  DataProcessorParameters parameters;
  parameters.peaksEnabled_i = true;
  parameters.peakCount_i = 1;
  processor.setParameters(parameters);
  processor.resetData();
  for (std::int64_t i = 0; i < 400; ++i) {
    processor.decimator().push_back(static_cast<double>(i),
                                    100.0 + std::max(0.0, 200.0 - 2.0 * std::fabs(static_cast<double>(i - 100))));
  }
  processor.updatePeaks();
  EXPECT_DOUBLE_EQ(processor.peakFilter().getParameter("pos/0"), 200.0) << "raw 100 shown as 200 deg";
  EXPECT_DOUBLE_EQ(processor.peakFilter().getParameter("height/0"), 300.0);
  std::ostringstream peaks;
  processor.writePeakMarkers(peaks);
  const Drawn p = read(peaks.str());
  ASSERT_EQ(p.marks.size(), 1u) << peaks.str();
  EXPECT_EQ(p.marks[0].d, "M 220 120m0 -1 l5 -8.64 l-10 0 z");
}

}  // namespace
}  // namespace norvex
