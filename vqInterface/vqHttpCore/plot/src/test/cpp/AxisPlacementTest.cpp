// Tick placement shared by the axis renderers: the 1-2-5 step, the pixel
// clamp, the drawn interval with its pan extension, decades and the digit
// and fine positions inside a decade; and the unit texts of labels.

#include "AxisFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace norvex {
namespace {

using test::axisOver;

// niceStep rounds up to the next 1, 2 or 5 times a power of ten, so 0.51 becomes 1 and 1234
// becomes 2000. A value already on the sequence must stay: 1e-7 may not slip to 2e-7 through an
// inexact logarithm. The tolerance is relative, which holds the smallest step as tightly as the
// largest.
TEST(AxisPlacement, NiceStep) {
  const struct {
    double g, step;
  } cases[] = {{0.4, 0.5}, {0.51, 1}, {3, 5},       {7, 10},      {0.0123, 0.02}, {1, 1},
               {0.8, 1},   {2, 2},    {1e-7, 1e-7}, {1234, 2000}, {0.05, 0.05}};
  for (const auto& c : cases) EXPECT_NEAR(niceStep(c.g), c.step, c.step * 1e-12) << c.g;
}

// Halves go upward on both sides of zero, as floor(v + 0.5) does: 0.5 gives 1 but -0.5 gives 0.
// Results are held within 10000 either way, infinities included, and NaN takes the lower bound.
TEST(AxisPlacement, ToPixel) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    std::int64_t pixel;
  } cases[] = {{12345.6, 10000}, {nan, -10000}, {-0.4, 0},      {0.5, 1},     {-0.5, 0},
               {-12345, -10000}, {inf, 10000},  {-inf, -10000}, {244.5, 245}, {-1.6, -2}};
  for (const auto& c : cases) EXPECT_EQ(toPixel(c.v), c.pixel) << c.v;
}

// The sign is dropped only when the digits shown are all zero: at one decimal -0.04 reads 0.0,
// while -0.06 rounds to -0.1 and keeps it.
TEST(AxisPlacement, FixedNumbersNeverReadMinusZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    int decimals;
    const char* text;
  } cases[] = {{-1e-17, 1, "0.0"},    {-0.04, 1, "0.0"},    {-0.4, 0, "0"},    {-0.06, 1, "-0.1"}, {-0.0, 2, "0.00"},
               {-2.5e-4, 3, "0.000"}, {-1e-3, 3, "-0.001"}, {-inf, 1, "-inf"}, {12.3, 2, "12.30"}};
  for (const auto& c : cases) EXPECT_EQ(formatFixed(c.v, c.decimals), c.text) << c.v;
}

// Six decimals remove the error of computed positions, so whole vectors can be compared with exact
// literals.
std::vector<double> rounded(const std::vector<double>& values) {
  std::vector<double> out;
  for (double v : values) out.push_back(std::round(v * 1e6) / 1e6);
  return out;
}

TEST(AxisPlacement, DrawnIntervalAndLinearPositions) {
  struct Case {
    const char* what;
    double start, end;
    std::int64_t length;
    bool live;
    double step, lo, hi;
    std::vector<double> grid;
  };
  const Case cases[] = {
      {"-1 to 1 on 400 pixels", -1, 1, 400, false, 0.5, -1, 1, {-1, -0.5, 0, 0.5, 1}},
      {"0 to 10000 on 800 pixels",
       0,
       10000,
       800,
       false,
       1000,
       0,
       10000,
       {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000}},
      {"live: one span beyond each end",
       0,
       1,
       400,
       true,
       0.2,
       -1,
       2,
       {-1, -0.8, -0.6, -0.4, -0.2, 0, 0.2, 0.4, 0.6, 0.8, 1, 1.2, 1.4, 1.6, 1.8, 2}},
  };
  for (const Case& c : cases) {
    test::TestAxis axis = axisOver(c.start, c.end, c.length);
    axis.flags.exportingFigure = !c.live;
    AxisSteps s;
    // The step is the span of 80 pixels made nice: 2 / 400 * 80 = 0.4 becomes 0.5. All cases pass
    // true here, so the export flag alone decides whether lo and hi reach past the window.
    ASSERT_TRUE(axisSteps(axis, 80, true, s)) << c.what;
    EXPECT_DOUBLE_EQ(s.step, c.step) << c.what;
    EXPECT_DOUBLE_EQ(s.lo, c.lo) << c.what;
    EXPECT_DOUBLE_EQ(s.hi, c.hi) << c.what;
    // The first position is the lowest multiple of the step not below lo, which keeps ticks on
    // round values wherever the window starts.
    EXPECT_EQ(rounded(linearPositions(s.step * std::ceil(s.lo / s.step), s.step, s.hi)), c.grid) << c.what;
  }
  // Nothing to draw for an empty or inverted window, or no screen.
  AxisSteps s;
  EXPECT_FALSE(axisSteps(axisOver(1, 1, 400), 80, false, s));
  test::TestAxis inverted = axisOver(0, 1, 400);
  inverted.range.setPStart(2);
  EXPECT_FALSE(axisSteps(inverted, 80, false, s));
  EXPECT_FALSE(axisSteps(axisOver(0, 1, 0), 80, false, s));
  EXPECT_TRUE(linearPositions(1, 1, 0).empty());
}

TEST(AxisPlacement, Decades) {
  struct Case {
    const char* what;
    double start, end;
    std::int64_t length;
    double spacing;
    double decadeStep;
    std::vector<double> decades;
  };
  const Case cases[] = {
      {"eight decades on 800 pixels", 1, 1e8, 800, 80, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"20 decades on 2000 pixels at 40: nice step 0.5 becomes 4", 1e-10, 1e10, 2000, 40, 4, {-12, -8, -4, 0, 4, 8}},
      {"less than a decade", 200, 500, 400, 80, 1, {2}},
  };
  for (const Case& c : cases) {
    AxisSteps s;
    ASSERT_TRUE(axisSteps(axisOver(c.start, c.end, c.length, 1), c.spacing, false, s)) << c.what;
    // Decades are multiples of the step beginning at or below the window's start: with step 4 and
    // a start at -10 the first is -12. For 200 to 500 the only decade, 2, lies before the window,
    // yet its digits fall inside.
    const Decades d = logDecades(s);
    EXPECT_EQ(d.step, c.decadeStep) << c.what;
    EXPECT_EQ(rounded(d.values), c.decades) << c.what;
  }
}

TEST(AxisPlacement, DigitAndFinePositions) {
  // Two decades in view: digit lines 2 to 9 where the next digit is inside
  // too, no fine positions.
  AxisSteps s;
  ASSERT_TRUE(axisSteps(axisOver(10, 1000, 400, 1), 80, false, s));
  std::vector<double> digits;
  for (const DecadeMark& m : decadeMarks(s, 2, 80, 400, true)) {
    EXPECT_FALSE(m.fine);
    digits.push_back(m.offset);
  }
  EXPECT_EQ(digits, std::vector<double>({0.301, 0.4771, 0.6021, 0.699, 0.7782, 0.8451, 0.9031, 0.9542}));

  // 200 to 500: fine positions 2 and 2.5 (step 0.5), then 3 and 4 (step 1);
  // 2 although 10^(log10(200) - 2) comes back a little above 2. A digit line
  // needs the next digit inside: only 3 (2 lies below 200 and 4 to 5 reaches
  // past 500 by the table's rounding).
  ASSERT_TRUE(axisSteps(axisOver(200, 500, 400, 1), 80, false, s));
  std::vector<double> fine;
  std::vector<double> lines;
  for (const DecadeMark& m : decadeMarks(s, 2, 80, 400, false)) {
    // A fine mark's value counts in units of its decade, so 2.5 here stands for 250.
    if (m.fine) fine.push_back(std::round(m.value * 1e3) / 1e3);
    if (!m.fine) lines.push_back(m.offset);
  }
  EXPECT_EQ(fine, std::vector<double>({2, 2.5, 3, 4}));
  EXPECT_EQ(lines, std::vector<double>({0.4771}));
}

// A prefix joins a plain unit directly, but a thin space parts it from a unit with a raised
// exponent, where mV&#178; would read as the square of a millivolt.
TEST(AxisPlacement, UnitTexts) {
  const struct {
    const char *prefix, *unit;
    bool title;
    const char* text;
  } cases[] = {
      {"k", "Hz", true, "kHz"},
      {"k", "Hz", false, "&#8201;kHz"},
      {"", "", false, ""},
      {"m", "V&#178;", true, "1m&#8201;V&#178;"},
      {"m", "V&#178;", false, "m&#8201;V&#178;"},
      {"", "V^2/Hz", true, "V^2/Hz"},
      {"", "V&#179;", false, "&#8201;V&#179;"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatUnitLabel(c.prefix, c.unit, c.title), c.text) << c.unit;

  Limit l;
  l.setUnit("V");
  EXPECT_EQ(axisUnitText(l), "V");
  l.setMapping(2);
  EXPECT_EQ(axisUnitText(l), "dBV");

  // The codes 0, 1 and 2 give the start, middle and end as a fraction of the window.
  EXPECT_EQ(getAlignmentPos(0), 0);
  EXPECT_EQ(getAlignmentPos(1), 0.5);
  EXPECT_EQ(getAlignmentPos(2), 1);
  // Catching by hand lets the message be checked as well, and the search accepts further text
  // around it.
  try {
    getAlignmentPos(3);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Illegal alignment value."), std::string::npos);
  }
}

}  // namespace
}  // namespace norvex
