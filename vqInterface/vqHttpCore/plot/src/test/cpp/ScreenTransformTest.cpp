// Screen transforms: each calculator kind on linear, logarithmic and dB
// ranges, the fixed coordinate counted back from the far edge, and the
// refusal of an unknown mapping.

#include "ScreenTransform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace norvex {
namespace {

using namespace impl;

// Full range [fullMin, fullMax], visible [start, end], screen offset and length.
Limit axis(double fullMin, double fullMax, double start, double end, std::int64_t offset, std::int64_t length,
           std::int32_t mapping = 0, bool power = false) {
  Limit l;
  l.setScreenOffset(offset);
  l.setScreenLength(length);
  l.setMapping(mapping);
  l.setPower(power);
  l.setAutoScaling(SCALING_MANUAL);
  l.setPMax(fullMax);
  l.setPMin(fullMin);
  l.setPEnd(end);
  l.setPStart(start);
  return l;
}

// The expected line lists scale and offset for the horizontal and then for the vertical direction.
// Each offset is the pixel reached at x, and the scale is the number of pixels per unit around it.
struct Case {
  const char* what;
  std::shared_ptr<TransformCalcBase> calc;
  Limit limit;
  std::int64_t crossSize;
  double x;
  ScreenLine expected;
};

TEST(ScreenTransform, EveryKind) {
  // For x 5 on the full range the scale is 400 / 10 = 40 and the pixel 104 + 5 * 40 = 304. On the
  // visible range 2 to 4 the scale is 400 / 2 = 200, so x 3 gives 104 + 1 * 200 = 304.
  const Limit lin = axis(0, 10, 2, 4, 104, 400);
  // Screen y grows downwards, so vertical scales are negative and the range begins at the bottom
  // edge, 32 + 200 = 232. The value 5 lies at 232 - 5 * 20 = 132, and a shift of 4 moves the
  // bottom edge to 236.
  const Limit v = axis(0, 10, 0, 10, 32, 200);
  // x is given in decades here. The visible range 10 to 100 is one decade on 300 pixels, so 1.5
  // lies at (1.5 - 1) * 300 = 150. The full range has three decades, hence scale 100.
  const Limit log = axis(1, 1000, 10, 100, 0, 300, 1);
  // x is given in dB. The range 0.1 to 1 spans -20 to 0 dB, so the scale is 400 / 20 = 20 and -10
  // lies at 200.
  const Limit db = axis(0.01, 1, 0.1, 1, 0, 400, 2);
  // As a power the same range spans only -10 to 0 dB, which doubles the scale to 40.
  const Limit dbPower = axis(0.01, 1, 0.1, 1, 0, 400, 2, true);
  const Case cases[] = {
      {"full H follows the whole range",
       std::make_shared<CalcPhysicalToScreenFullH>(23),
       lin,
       300,
       5,
       {40, 304, 0, 23}},
      {"zoomed H follows the visible range",
       std::make_shared<CalcPhysicalToScreenZoomedH>(-55),
       lin,
       300,
       3,
       {200, 304, 0, 245}},
      {"sub-zoomed H is one pixel per unit",
       std::make_shared<CalcPhysicalToScreenSubZoomedH>(0),
       lin,
       300,
       7.5,
       {1, 7.5, 0, 0}},
      {"begin H", std::make_shared<CalcFixScreenBeginH>(-23), lin, 300, 3, {0, 107, 0, 277}},
      {"end H, 5 pixels before the end", std::make_shared<CalcFixScreenEndH>(1), lin, 300, -5, {0, 499, 0, 1}},
      {"relative H", std::make_shared<CalcRelativeScreenH>(23), lin, 300, 12, {0, 12, 0, 23}},
      {"full V at the middle",
       std::make_shared<CalcPhysicalToScreenFullShiftedV>(104, 0),
       v,
       600,
       5,
       {0, 104, -20, 132}},
      {"full V at the begin is the bottom edge",
       std::make_shared<CalcPhysicalToScreenFullShiftedV>(104, 0),
       v,
       600,
       0,
       {0, 104, -20, 232}},
      {"full V shifted", std::make_shared<CalcPhysicalToScreenFullShiftedV>(-5, 4), v, 600, 0, {0, 595, -20, 236}},
      {"zoomed V", std::make_shared<CalcPhysicalToScreenZoomedShiftedV>(99, 4), lin, 600, 3, {0, 99, -200, 308}},
      {"sub-zoomed V", std::make_shared<CalcPhysicalToScreenSubZoomedShiftedV>(-5, 4), lin, 600, 10, {0, 595, -1, 14}},
      {"begin V", std::make_shared<CalcFixScreenBeginV>(48), lin, 600, 2, {0, 48, 0, 106}},
      {"end V", std::make_shared<CalcFixScreenEndV>(-34), lin, 600, -1, {0, 566, 0, 503}},
      {"relative V", std::make_shared<CalcRelativeScreenV>(102), lin, 600, 23, {0, 102, 0, 23}},
      {"zoomed H on decades", std::make_shared<CalcPhysicalToScreenZoomedH>(0), log, 300, 1.5, {300, 150, 0, 0}},
      {"full H on decades", std::make_shared<CalcPhysicalToScreenFullH>(0), log, 300, 2, {100, 200, 0, 0}},
      {"zoomed H in dB, 20 log10", std::make_shared<CalcPhysicalToScreenZoomedH>(0), db, 300, -10, {20, 200, 0, 0}},
      {"zoomed H in dB of power, 10 log10",
       std::make_shared<CalcPhysicalToScreenZoomedH>(0),
       dbPower,
       300,
       -5,
       {40, 200, 0, 0}},
  };
  for (const Case& c : cases) {
    // The cross size matters for negative fixed coordinates: -55 with a size of 300 gives 245.
    const ScreenLine got = c.calc->calc(c.limit, c.crossSize, c.x);
    // The logarithmic cases go through floating-point logarithms, so the comparison allows a few
    // units in the last place.
    EXPECT_DOUBLE_EQ(got.hScale, c.expected.hScale) << c.what;
    EXPECT_DOUBLE_EQ(got.hOffset, c.expected.hOffset) << c.what;
    EXPECT_DOUBLE_EQ(got.vScale, c.expected.vScale) << c.what;
    EXPECT_DOUBLE_EQ(got.vOffset, c.expected.vOffset) << c.what;
  }
}

TEST(ScreenTransform, FixedCoordinateCountsBackFromTheFarEdge) {
  const Limit l = axis(0, 1, 0, 1, 0, 100);
  EXPECT_EQ(CalcRelativeScreenH(-23).calc(l, 300, 0).vOffset, 277);
  // Zero is the near edge and stays 0; only negative values count back from 300.
  EXPECT_EQ(CalcRelativeScreenH(0).calc(l, 300, 0).vOffset, 0);
  EXPECT_EQ(CalcRelativeScreenV(-23).calc(l, 300, 0).hOffset, 277);
  // The point of a line at a parameter.
  const ScreenLine line = CalcPhysicalToScreenFullH(5).calc(l, 300, 0);
  // The line was calculated at 0, so 0.25 moves it by 0.25 * 100 pixels, while y keeps the fixed
  // coordinate because its scale is 0.
  EXPECT_DOUBLE_EQ(line.x(0.25), 25);
  EXPECT_DOUBLE_EQ(line.y(0.25), 5);
}

TEST(ScreenTransform, UnknownMappingThrows) {
  Limit l = axis(0, 1, 0, 1, 0, 100);
  // Set outside the try block: the limit accepts the value, and the refusal has to come from
  // calc().
  l.setMapping(7);
  try {
    CalcPhysicalToScreenZoomedH(0).calc(l, 100, 0);
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Illegal mapping value."), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace norvex
