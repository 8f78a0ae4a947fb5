/*
 * Checks how raw values become pixels. Each case builds axis limits, hands them to a
 * Transformation through updateAll and compares the mapped positions with hand-worked numbers on
 * linear, logarithmic and decibel axes. Invalid and extreme inputs and rounding ties follow, and
 * the last case passes limits through a processor's updateTransform and reads back its copy.
 */
#include "DataProcessorBase.hpp"
#include "PlotAxis.hpp"
#include "SVGCommons.hpp"
#include "Transformation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvex {
namespace {

// Offset before length, as the cases give them.
Limit axis(double start, double end, std::int64_t offset, std::int64_t length, std::int32_t mapping = 0) {
  // Offset and length share one integer type, so swapping them here would still compile.
  return test::plotAxis(start, end, length, 1.0, mapping, offset);
}

TEST(TransformationTest, LinearHorizontalPlacesRawValuesOnPixels) {
  Transformation t;
  t.updateAll(axis(0, 10, 104, 600), axis(0, 1, 0, 100));
  EXPECT_DOUBLE_EQ(t.xScale_i, 60.0);
  EXPECT_DOUBLE_EQ(t.xOffset_i, 0.0);
  std::int64_t column = 0;
  ASSERT_TRUE(t.mapHorizontal(2.5, column));
  // The mapped column is relative to the plot: 2.5 * 60 = 150, and the left edge at 104 makes it
  // 254.
  EXPECT_EQ(t.xmin_i + column, 254);
}

TEST(TransformationTest, VerticalMappingsAndClamp) {
  Transformation t;
  t.updateAll(axis(0, 1, 0, 100), axis(0.001, 1000, 0, 300, 1));
  // Six decades share 300 pixels, 50 each; 1.0 lies three decades above the start, hence 150.
  // Heights grow upwards from the axis start.
  EXPECT_DOUBLE_EQ(t.yScale_i, 50.0);
  EXPECT_DOUBLE_EQ(t.yOffset_i, 150.0);
  std::int64_t h = -1;
  ASSERT_TRUE(t.mapVertical(1.0, h));
  EXPECT_EQ(h, 150);
  // Zero and negative values have no logarithm, so the mapping reports failure.
  EXPECT_FALSE(t.mapVertical(0.0, h));
  EXPECT_FALSE(t.mapVertical(-3.0, h));

  // Decibel: 100 maps to 20 with the power flag, 40 without.
  Limit db = axis(0, 100, 0, 100, 2);
  db.setPower(true);
  t.updateAll(axis(0, 1, 0, 100), db);
  const double span = db.secureMappedRange();
  ASSERT_TRUE(t.mapVertical(100.0, h));
  EXPECT_EQ(h, std::llround((20.0 - db.secureMappedStart()) * 100.0 / span));
  db.setPower(false);
  t.updateAll(axis(0, 1, 0, 100), db);
  ASSERT_TRUE(t.mapVertical(100.0, h));
  // The range is read again because span was taken with the power flag set.
  EXPECT_EQ(h, std::llround((40.0 - db.secureMappedStart()) * 100.0 / db.secureMappedRange()));

  // Far-off values stop at the screen clamp instead of wrapping.
  t.updateAll(axis(0, 1, 0, 100), axis(0, 1, 0, 100));
  ASSERT_TRUE(t.mapVertical(1e300, h));
  EXPECT_EQ(h, kScreenCoordinateMax);
  ASSERT_TRUE(t.mapVertical(-1e300, h));
  EXPECT_EQ(h, kScreenCoordinateMin);
  // Infinity counts as a far-off value: it succeeds and is clamped.
  ASSERT_TRUE(t.mapHorizontal(std::numeric_limits<double>::infinity(), h));
  EXPECT_EQ(h, kScreenCoordinateMax);
}

TEST(TransformationTest, RoundingIsHalfAwayFromZero) {
  EXPECT_EQ(roundToScreen(2.5), 3);
  EXPECT_EQ(roundToScreen(-2.5), -3);
  EXPECT_EQ(roundToScreen(2.4999), 2);
}

TEST(TransformationTest, ProcessorBaseKeepsCopiesOfTheLimitsWithoutTheirCallbacks) {
  struct Probe : DataProcessorBase {
    Probe() : DataProcessorBase("w0i", "/dev0/demods/0/sample", 3) {}
    bool isSvgOutput() const override { return false; }
    void updateValueRange() override {}
    void resetData() override {}
    void write(std::ostream&) override {}
    void writeText(std::ostream&) override {}
    const Limit& x() const { return xLimit_i; }
  } probe;
  int calls = 0;
  Limit x = axis(2, 4, 10, 400);
  x.setUnitFactor(0.5);
  // Set after the unit factor, so only updateTransform could raise the count.
  x.setChangeCallback([&](const std::string&) { ++calls; });
  probe.updateTransform(x, axis(0, 1, 0, 100));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(probe.x().screenOffset(), 10);
  EXPECT_EQ(probe.x().screenLength(), 400);
  EXPECT_DOUBLE_EQ(probe.x().pStart(), 2);
  EXPECT_DOUBLE_EQ(probe.physXScaling(), 0.5);
  EXPECT_EQ(DataProcessorBase::signalString("/dev0/demods/0/sample", "x"), "/dev0/demods/0/sample.x");
  // An empty field name adds no trailing dot.
  EXPECT_EQ(DataProcessorBase::signalString("/dev0/pids/0/value", ""), "/dev0/pids/0/value");
  EXPECT_EQ(probe.index(), 3);
}

}  // namespace
}  // namespace norvex
