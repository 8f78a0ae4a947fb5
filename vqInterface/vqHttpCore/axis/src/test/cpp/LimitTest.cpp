// The axis range: zoom, pan and auto range on linear, logarithmic and
// decibel axes, label helpers, the settings round trip, and data bounds that
// are not finite, and a swept quantity taken into a horizontal axis.

#include "LogRecorder.hpp"
#include "SVGCommons.hpp"
#include "SVGLimit.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace norvex {
namespace test {
namespace {

// Counts the notifications of one range. The counter also runs during set-up, so tests that check
// an exact number set it to zero just before the step they measure.
struct Counted {
  Limit limit;
  int notifications = 0;
  Counted() {
    limit.setChangeCallback([this](const std::string&) { ++notifications; });
  }
};

// Goes through `update`, so the result counts as holding data, unlike a default MinMax, which the
// auto range ignores.
MinMax<double> range(double a, double b) {
  MinMax<double> m;
  m.update(a, b);
  return m;
}

// A factor of 2 halves the width of 1, and the alignment picks the fixed point: 0 the start, 1 the
// centre, 2 the end. A factor of 0 must not divide by zero; it acts like 0.001 and gives a width
// of 1000. The last row zooms out to -0.5 to 1.5, past the full range of 0 to 1, so the window is
// not clamped to it.
TEST(Limit, ZoomKeepsTheAlignedPoint) {
  const struct Case {
    std::int32_t alignment;
    double factor, start, end;
  } cases[] = {
      {0, 2, 0, 0.5}, {1, 2, 0.25, 0.75}, {2, 2, 0.5, 1}, {0, 0, 0, 1000}, {1, 0.5, -0.5, 1.5},
  };
  for (const Case& c : cases) {
    Counted r;
    r.limit.setAlignment(c.alignment);
    // `setAlignment` notifies too, so the count restarts after it.
    r.notifications = 0;
    r.limit.zoom(c.factor);
    EXPECT_DOUBLE_EQ(r.limit.pStart(), c.start) << c.alignment << " " << c.factor;
    EXPECT_DOUBLE_EQ(r.limit.pEnd(), c.end) << c.alignment << " " << c.factor;
    EXPECT_EQ(r.notifications, 1);
  }
  // The setters store illegal values as they are, and the error comes only when a value is used.
  // The alignment goes back to 0 before the mapping is spoiled, so each throw has one cause.
  Limit bad;
  bad.setAlignment(3);
  EXPECT_THROW(bad.zoom(2), VQAPIException);
  bad.setAlignment(0);
  bad.setMapping(5);
  EXPECT_THROW(bad.zoom(2), VQException);
  EXPECT_THROW(bad.secureMappedMin(), VQException);
}

// Mode 1 is manual and keeps the default window of 0 to 1; modes 0 and 2 carry the window along to
// 1 to 5.
TEST(Limit, FullRangeFollowsTheScalingMode) {
  for (const std::int32_t mode : {0, 1, 2}) {
    Counted r;
    r.limit.setAutoScaling(mode);
    r.limit.fullRange(1, 5);
    EXPECT_EQ(r.limit.pMin(), 1);
    EXPECT_EQ(r.limit.pMax(), 5);
    EXPECT_EQ(r.limit.pStart(), mode == 1 ? 0 : 1) << mode;
    EXPECT_EQ(r.limit.pEnd(), mode == 1 ? 1 : 5) << mode;
  }
  Counted r;
  r.notifications = 0;
  // Small changes are swallowed, so that a jittering bound does not cause constant redraws: on a
  // width of 1, a shift of 0.0005 is ignored and one of 0.002 is taken.
  EXPECT_FALSE(r.limit.updateFullRangeIfChanged(0, 1.0005));
  EXPECT_EQ(r.notifications, 0);
  EXPECT_TRUE(r.limit.updateFullRangeIfChanged(0, 1.002));
  EXPECT_EQ(r.notifications, 1);
  // The illegal mode is refused before it is stored, so the scaling still reads automatic
  // afterwards.
  EXPECT_THROW(r.limit.setAutoScaling(3), VQException);
  EXPECT_EQ(r.limit.scaling(), 0);
}

// A logarithm needs positive input, so bounds are held inside limits before they are mapped. The
// lower bound of 0 becomes the floor 1e-15, hence -15. The upper bound 1e-13 is lifted to -12
// instead of its own -13, and 1e60 is cut to 50. The power flag lowers the floor to 1e-30, hence
// -30.
TEST(Limit, MappedBoundsOfLogarithmicAndDecibelAxes) {
  Limit log;
  log.setMapping(1);
  log.setPMax(1e-13);
  EXPECT_EQ(log.secureMappedMin(), -15);
  EXPECT_EQ(log.secureMappedMax(), -12);
  log.setPMax(1e60);
  EXPECT_EQ(log.secureMappedMax(), 50);
  log.setPower(true);
  EXPECT_EQ(log.secureMappedMin(), -30);

  Limit db;
  db.setMapping(2);
  db.fullRange(0.001, 1);
  // An amplitude takes 20 dB per decade, so the three decades from 0.001 to 1 span 60 dB. As a
  // power they take 10 dB each, which gives 30 with the bounds unchanged.
  EXPECT_DOUBLE_EQ(db.secureMappedLimit(), 60);
  EXPECT_DOUBLE_EQ(db.secureMappedMin(), -60);
  db.setPower(true);
  EXPECT_DOUBLE_EQ(db.secureMappedLimit(), 30);

  // Pan by pixels against the window and against the full range.
  Limit logPan;
  logPan.setMapping(1);
  logPan.fullRange(1, 1000);
  // A negative pixel count moves the window towards higher values. The window's three decades fill
  // 100 pixels, so -100 shifts it by three decades, from 1 to 1000 up to 1000 to 1e6.
  logPan.panPixels(-100);
  EXPECT_NEAR(logPan.pStart(), 1000, 1e-9);
  EXPECT_NEAR(logPan.pEnd(), 1e6, 1e-6);
  Limit linear;
  // The sign is the other way round here: a positive count moves the window up. Half of the 100
  // pixels is half of the full range, so 0 to 1 becomes 0.5 to 1.5, again without clamping.
  linear.panGlobalPixels(50);
  EXPECT_DOUBLE_EQ(linear.pStart(), 0.5);
  EXPECT_DOUBLE_EQ(linear.pEnd(), 1.5);
}

// Pixels turn into values over the default 100 pixels, so 20 to 40 gives 0.2 to 0.4. Two equal
// pixels would make an empty window, so the value 0.5 is spread by a relative 5e-15 to each side.
// That spread cannot open a window at 0, because it multiplies, so {0, 0} ends at 0 to 1, as does
// the reversed pair {60, 40}.
TEST(Limit, ZoomRectAndZoomToData) {
  const struct Case {
    double a, b, start, end;
  } cases[] = {
      {50, 50, 0.5 * 0.999999999999995, 0.5 * 1.000000000000005},
      {60, 40, 0, 1},
      {0, 0, 0, 1},
      {20, 40, 0.2, 0.4},
  };
  for (const Case& c : cases) {
    Counted r;
    r.notifications = 0;
    r.limit.zoomRect(c.a, c.b);
    EXPECT_EQ(r.limit.pStart(), c.start) << c.a << " " << c.b;
    EXPECT_EQ(r.limit.pEnd(), c.end) << c.a << " " << c.b;
    // One notification comes even for the rows that leave the window at 0 to 1.
    EXPECT_EQ(r.notifications, 1);
  }

  Counted r;
  r.limit.zoomToData();
  EXPECT_EQ(r.notifications, 0) << "no extent yet";
  MinMax<std::int64_t> extent;
  // An extent with both ends at the coordinate limit gives no usable window, and the zoom falls
  // back to the full range.
  extent.update(kScreenCoordinateMax, kScreenCoordinateMax);
  // Zooming in first makes the fallback visible; from the default window the check for 0 to 1
  // would pass even if nothing happened.
  r.limit.zoomRect(20, 40);
  r.limit.setDataScreenExtent(extent);
  r.limit.zoomToData();
  EXPECT_EQ(r.limit.pStart(), 0);
  EXPECT_EQ(r.limit.pEnd(), 1);
  MinMax<std::int64_t> single;
  // A single data column has no width, so the window opens by 0.01, one of the 100 pixels, to each
  // side of 0.3. The window is back at 0 to 1 by now, which is what pixel 30 is measured against.
  single.update(30, 30);
  r.limit.setDataScreenExtent(single);
  r.limit.zoomToData();
  EXPECT_DOUBLE_EQ(r.limit.pStart(), 0.29);
  EXPECT_DOUBLE_EQ(r.limit.pEnd(), 0.31);
}

// Data from 2 to 8 fills enough of 0 to 10 to leave the range alone, which keeps the axis still
// while the data wobbles. Data from 6 to 8 fills only a fifth, so the range shrinks to it with a
// margin of 2% of the data width: 0.02 * 2 = 0.04, giving 5.96 to 8.04.
TEST(Limit, AutoRangeFollowsTheDataWithADeadBand) {
  Counted follow;
  follow.limit.setAutoScaling(2);
  follow.limit.fullRange(0, 10);
  follow.notifications = 0;
  EXPECT_FALSE(follow.limit.updateMinMax(range(2, 8)));
  EXPECT_EQ(follow.limit.pMin(), 0);
  EXPECT_EQ(follow.notifications, 0);
  // False although the window changed: the full range moved and took the window with it. True is
  // kept for a window that moves alone, as with the fixed full range below.
  EXPECT_FALSE(follow.limit.updateMinMax(range(6, 8)));
  EXPECT_DOUBLE_EQ(follow.limit.pMin(), 5.96);
  EXPECT_DOUBLE_EQ(follow.limit.pEnd(), 8.04);
  EXPECT_GT(follow.notifications, 0);

  Limit fixed;
  fixed.setAutoScaling(2);
  fixed.fullRange(0, 10);
  // Set after `fullRange`, this pins 0 to 10, so following the data can only move the window
  // inside it.
  fixed.setFixedFullRange(true);
  EXPECT_TRUE(fixed.updateMinMax(range(6, 8)));
  EXPECT_EQ(fixed.pMin(), 0);
  EXPECT_EQ(fixed.pMax(), 10);
  EXPECT_DOUBLE_EQ(fixed.pStart(), 5.96);
  EXPECT_DOUBLE_EQ(fixed.pEnd(), 8.04);

  // Automatic mode only widens, silently.
  Counted automatic;
  automatic.notifications = 0;
  // Only the lower side is exceeded. The margin is 2% of the data width of 1.5, so the bound
  // becomes -1 - 0.03 = -1.03, while the upper bound stays at 1 because 0.5 lies below it.
  EXPECT_FALSE(automatic.limit.updateMinMax(range(-1, 0.5)));
  EXPECT_DOUBLE_EQ(automatic.limit.pMin(), -1.03);
  EXPECT_EQ(automatic.limit.pMax(), 1);
  EXPECT_EQ(automatic.notifications, 0);
  // A MinMax that was never updated holds no data and must not move the range.
  EXPECT_FALSE(automatic.limit.updateMinMax(MinMax<double>()));
}

// The recorder is created before the range is used, so that it sees the first warning.
TEST(Limit, BoundsThatAreNotFiniteLeaveTheRangeAndAreLoggedOnce) {
  LogRecorder log;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Limit r;
  r.setAutoScaling(2);
  r.fullRange(0, 10);
  // Built from its bounds directly instead of through `update`, so the non-finite values reach the
  // range as they are.
  EXPECT_FALSE(r.updateMinMax(MinMax<double>(-inf, 5, true)));
  EXPECT_FALSE(r.updateMinMax(MinMax<double>(nan, nan, true)));
  // The bounds are taken together or not at all: 1 is finite, yet the lower bound is still 0
  // afterwards.
  r.fullRange(1, inf);
  EXPECT_FALSE(r.updateFullRangeIfChanged(nan, 3));
  // With no pixels to divide by, the pixel positions turn into infinite bounds, and the zoom has
  // to leave the window as it was.
  r.setScreenLength(0);
  r.zoomRect(10, 20);
  EXPECT_EQ(r.pMin(), 0);
  EXPECT_EQ(r.pMax(), 10);
  EXPECT_EQ(r.pStart(), 0);
  EXPECT_EQ(r.pEnd(), 10);
  // Several refused calls, one warning: the range remembers that it has already logged.
  EXPECT_EQ(log.startingWith(logging::warning, "Axis range").size(), 1u);
  r.setAbsolutePosition(5);  // zero length: nothing at all
  EXPECT_EQ(r.pStart(), 0);
}

// A plain unit gets a prefix letter and a raised one an exponent, since a prefix in front of a
// square would be squared as well. 0.5 keeps its unit while 0.05 turns into 50 m, so the change
// comes below 1, not at it. 1e-20 V^2 becomes 10e-21, in steps of three. Decibel axes and the
// value 0 get no prefix.
TEST(Limit, LabelHelpers) {
  const struct Case {
    double value;
    const char* unit;
    std::int32_t mapping;
    const char* prefix;
    double factor;
  } cases[] = {
      {0.5, "V", 0, "", 1},          {0.05, "V", 0, "m", 1000},
      {12345, "V", 0, "k", 0.001},   {0.05, "V&#178;", 0, "e-3", 1000},
      {0.05, "V", 2, "", 1},         {0, "V", 0, "", 1},
      {2e-6, "V", 0, "&#956;", 1e6}, {1e-20, "V^2", 0, "e-21", 1e21},
      {5e10, "Hz", 0, "G", 1e-9},
  };
  for (const Case& c : cases) {
    Limit r;
    r.setUnit(c.unit);
    r.setMapping(c.mapping);
    const auto prefix = r.getSiPrefix(c.value);
    EXPECT_EQ(prefix.first, c.prefix) << c.value << " " << c.unit;
    EXPECT_EQ(prefix.second, c.factor) << c.value << " " << c.unit;
  }
  Limit offset;
  // An offset is worth printing once the values have many more digits than the width needs. With a
  // width of 1 the upper bound 123457 is the offset itself; with a width of 1000 the labels stay
  // short enough and the offset is 0.
  offset.fullRange(123456, 123457);
  EXPECT_EQ(offset.getFullRangeLabelOffset(), 123457) << "six digits more than the width needs";
  offset.fullRange(123400, 123500);
  EXPECT_EQ(offset.getFullRangeLabelOffset(), 123500) << "rounded to the width's hundreds";
  offset.fullRange(123400, 124400);
  EXPECT_EQ(offset.getFullRangeLabelOffset(), 0) << "only three digits more";
  EXPECT_EQ(Limit().getFullRangeLabelOffset(), 0);
  EXPECT_EQ(Limit().getLabelDigits(0.1), 0) << "100 m per tick";
  Limit fine;
  fine.setScreenLength(1000);
  fine.fullRange(0, 0.002);
  // One pixel is 0.002 / 1000 = 2e-6, or 0.002 in the m prefix, so three decimals are needed to
  // tell neighbouring pixels apart.
  EXPECT_EQ(fine.getLabelDigits(0.0005), 3) << "2 m over 1000 px";
  Limit narrow;
  // The window is only 2e-5 wide next to a value of 1, so the labels would differ in the fifth
  // decimal alone; the offset takes the common 1.0001 out of them.
  narrow.fullRange(1.0001, 1.00012);
  EXPECT_DOUBLE_EQ(narrow.getVisibleLabelOffset(), 1.0001);
  EXPECT_EQ(Limit().getVisibleLabelOffset(), 0);
}

TEST(Limit, SettingsRoundTripAndPartialLoad) {
  Limit saved;
  // Neither bound has an exact binary form, so the exact comparisons below hold only if the
  // settings keep the full precision of a double.
  saved.fullRange(-0.1, 3.3);
  // Manual mode has to survive the loading too, or the stored window would be replaced by the full
  // range.
  saved.setAutoScaling(1);
  saved.zoomRect(10, 30);
  saved.setAlignment(2);
  // The mapping is changed after the zoom, so the rectangle still works on the linear axis: 10% to
  // 30% of the width 3.4 gives 0.24 to 0.92.
  saved.setMapping(2);
  boost::property_tree::ptree tree;
  saved.saveSettings(tree);
  Limit loaded;
  loaded.loadSettings(tree);
  EXPECT_EQ(loaded.pMin(), saved.pMin());
  EXPECT_EQ(loaded.pMax(), saved.pMax());
  EXPECT_EQ(loaded.pStart(), saved.pStart());
  EXPECT_EQ(loaded.pEnd(), saved.pEnd());
  EXPECT_EQ(loaded.alignment(), 2);
  EXPECT_EQ(loaded.mapping(), 2);
  EXPECT_EQ(loaded.scaling(), 1);

  // Only a window: the full range stays, the mode is applied, then the window.
  boost::property_tree::ptree window;
  window.put("pStart", 0.25);
  // Text that is no number counts as absent: `pEnd` keeps the 2 it got from `fullRange`, and the
  // valid `pStart` beside it is still taken.
  window.put("pEnd", "not a number");
  Counted partial;
  partial.limit.fullRange(0, 2);
  partial.notifications = 0;
  partial.limit.loadSettings(window);
  EXPECT_EQ(partial.limit.pMin(), 0);
  EXPECT_EQ(partial.limit.pStart(), 0.25);
  EXPECT_EQ(partial.limit.pEnd(), 2);
  EXPECT_EQ(partial.notifications, 2);
  boost::property_tree::ptree illegal;
  illegal.put("autoScaling", 7);
  // An illegal mode is not skipped like an unreadable number; it fails as it does in
  // `setAutoScaling`.
  EXPECT_THROW(partial.limit.loadSettings(illegal), VQException);
}

// A click on the overview of the full range puts the window there, placed
// by its alignment, its width kept, on every mapping.
TEST(Limit, AbsolutePositionPlacesTheWindowByItsAlignment) {
  // Position 50 of 100 pixels is the middle of the full range: 5 on the linear axis, decade 2 on
  // the logarithmic one. The width is kept in mapped space, so the window from 10 to 100 stays one
  // decade wide and, placed by its begin, becomes 100 to 1000. On the decibel axis pixel 25 lies a
  // quarter into three decades, at 10^-2.25.
  const struct Case {
    const char* name;
    std::int32_t mapping;
    double pMin, pMax, start, end;
    std::int64_t position;
    std::int32_t alignment;
    double placedStart, placedEnd;
  } cases[] = {
      {"linear, begin", 0, 0, 10, 2, 4, 50, 0, 5, 7},
      {"linear, centre", 0, 0, 10, 2, 4, 50, 1, 4, 6},
      {"linear, end", 0, 0, 10, 2, 4, 50, 2, 3, 5},
      {"linear, at the start", 0, 0, 10, 2, 4, 0, 0, 0, 2},
      {"logarithmic, begin", 1, 1, 1e4, 10, 100, 50, 0, 100, 1000},
      {"logarithmic, centre", 1, 1, 1e4, 10, 100, 50, 1, std::pow(10, 1.5), std::pow(10, 2.5)},
      {"logarithmic, end", 1, 1, 1e4, 10, 100, 50, 2, 10, 100},
      {"decibel, begin", 2, 0.001, 1, 0.01, 0.1, 25, 0, std::pow(10, -2.25), std::pow(10, -1.25)},
      {"decibel, end", 2, 0.001, 1, 0.01, 0.1, 25, 2, std::pow(10, -3.25), std::pow(10, -2.25)},
  };
  for (const Case& c : cases) {
    Counted r;
    r.limit.setMapping(c.mapping);
    // Manual scaling keeps the later calls independent: `fullRange` does not touch the window that
    // the case sets next.
    r.limit.setAutoScaling(SCALING_MANUAL);
    r.limit.fullRange(c.pMin, c.pMax);
    r.limit.setPStart(c.start);
    r.limit.setPEnd(c.end);
    r.limit.setAlignment(c.alignment);
    r.notifications = 0;
    r.limit.setAbsolutePosition(c.position);
    // The tolerance scales with the end of the window, because the expected values run from below
    // 0.001 up to 1000.
    EXPECT_NEAR(r.limit.pStart(), c.placedStart, 1e-9 * c.placedEnd) << c.name;
    EXPECT_NEAR(r.limit.pEnd(), c.placedEnd, 1e-9 * c.placedEnd) << c.name;
    EXPECT_EQ(r.limit.pMin(), c.pMin) << c.name << ": the full range stays";
    EXPECT_EQ(r.notifications, 1) << c.name;
  }
  Limit bad;
  bad.setAlignment(3);
  EXPECT_THROW(bad.setAbsolutePosition(10), VQAPIException);
}

// The three copies between ranges take what each names and nothing else;
// a copied range keeps the callback of its source.
TEST(Limit, EachCopyTakesWhatItNames) {
  // The source differs from a default range in each property compared below, so a value wrongly
  // taken or left out shows up. The power flag also lowers the smallest positive value, which is
  // compared along with the flags.
  Limit source;
  source.setAutoScaling(SCALING_MANUAL);
  source.fullRange(2, 3);
  source.setPStart(2.2);
  source.setPEnd(2.8);
  source.setAlignment(2);
  source.setMapping(1);
  source.setLabel("Voltage");
  source.setSymbol("U");
  source.setUnit("V", 2.5);
  source.setFixedFullRange(true);
  source.setPower(true);
  source.setScreenOffset(7);
  source.setScreenLength(300);

  struct Taken {
    bool range, texts, flags, screen;
  };
  // Each row names the groups its copy takes. Groups marked false are compared with `fresh`, which
  // proves that the target kept its defaults there.
  const struct Case {
    const char* name;
    void (Limit::*copy)(const Limit&);
    Taken taken;
  } cases[] = {
      {"updateFrom", &Limit::updateFrom, {true, true, true, false}},
      {"updateScopeFrom", &Limit::updateScopeFrom, {true, false, false, true}},
      {"updateScreenFrom", &Limit::updateScreenFrom, {false, false, false, true}},
  };
  const Limit fresh;
  for (const Case& c : cases) {
    Counted target;
    target.notifications = 0;
    (target.limit.*c.copy)(source);
    const Limit& t = target.limit;
    const Limit& from = c.taken.range ? source : fresh;
    EXPECT_EQ(t.pMin(), from.pMin()) << c.name;
    EXPECT_EQ(t.pMax(), from.pMax()) << c.name;
    EXPECT_EQ(t.pStart(), from.pStart()) << c.name;
    EXPECT_EQ(t.pEnd(), from.pEnd()) << c.name;
    EXPECT_EQ(t.alignment(), from.alignment()) << c.name;
    EXPECT_EQ(t.mapping(), from.mapping()) << c.name;
    EXPECT_EQ(t.scaling(), from.scaling()) << c.name;
    const Limit& texts = c.taken.texts ? source : fresh;
    EXPECT_EQ(t.label(), texts.label()) << c.name;
    EXPECT_EQ(t.symbol(), texts.symbol()) << c.name;
    EXPECT_EQ(t.unit(), texts.unit()) << c.name;
    EXPECT_EQ(t.unitFactor(), texts.unitFactor()) << c.name;
    const Limit& flags = c.taken.flags ? source : fresh;
    EXPECT_EQ(t.fixedFullRange(), flags.fixedFullRange()) << c.name;
    EXPECT_EQ(t.power(), flags.power()) << c.name;
    EXPECT_EQ(t.smallestPositive(), flags.smallestPositive()) << c.name;
    const Limit& screen = c.taken.screen ? source : fresh;
    EXPECT_EQ(t.screenOffset(), screen.screenOffset()) << c.name;
    EXPECT_EQ(t.screenLength(), screen.screenLength()) << c.name;
    // The source has no callback, so this also shows that copying a range's values does not
    // replace the target's callback. The copy reports once, not once per value.
    EXPECT_EQ(target.notifications, 1) << c.name << ": the target's own callback";
  }

  Counted owner;
  // The copy constructor does take the callback, which still points at `owner`. Such a copy must
  // therefore not notify after its owner is gone; here it is destroyed first.
  Limit copy = owner.limit;
  owner.notifications = 0;
  copy.resetZoom();
  EXPECT_EQ(owner.notifications, 1);
}

// Setters store and notify; the bounds carry the window along unless the
// scaling is manual; a new unit text drops its factor; the power and the
// fixed-range flags notify nothing, the power flag moving the floor.
TEST(Limit, SettersKeepTheirRule) {
  Counted r;
  r.limit.setAutoScaling(SCALING_MANUAL);
  r.notifications = 0;
  r.limit.setPMin(-1);
  r.limit.setPMax(3);
  EXPECT_EQ(r.limit.pStart(), 0) << "manual: the window stays";
  EXPECT_EQ(r.limit.pEnd(), 1);
  EXPECT_EQ(r.notifications, 2);
  // Leaving manual mode brings the window back to the full range at once, without waiting for the
  // next change of a bound.
  r.limit.setAutoScaling(SCALING_FOLLOW);
  EXPECT_EQ(r.limit.pStart(), -1);
  EXPECT_EQ(r.limit.pEnd(), 3);
  r.limit.setPMin(-2);
  r.limit.setPMax(4);
  EXPECT_EQ(r.limit.pStart(), -2);
  EXPECT_EQ(r.limit.pEnd(), 4);

  r.limit.setUnit("V", 3);
  // A factor belongs to the unit it was given with; keeping 3 here would scale the new unit
  // wrongly.
  r.limit.setUnit("A");
  EXPECT_EQ(r.limit.unitFactor(), 1.0);

  r.notifications = 0;
  r.limit.setPower(true);
  // A power goes with the square of an amplitude, so its floor is 1e-15 squared.
  EXPECT_EQ(r.limit.smallestPositive(), 1e-30);
  r.limit.setPower(false);
  EXPECT_EQ(r.limit.smallestPositive(), 1e-15);
  r.limit.setFixedFullRange(true);
  EXPECT_EQ(r.notifications, 0);
}

// A zoom around a pointer keeps the value under it; a pan on a decibel axis
// moves the window by decibels.
TEST(Limit, ZoomAroundAPointAndPanOnMappedAxes) {
  Limit log;
  log.setMapping(1);
  log.fullRange(1, 1e4);  // mapped 0 to 4 over 100 pixels
  // Pixel 25 is decade 1, a quarter into the window. Four decades shrink to two with that quarter
  // kept, so the window runs from 1 - 0.5 = 0.5 to 2.5.
  log.zoom(2, 25);        // the pointer at decade 1
  EXPECT_NEAR(log.pStart(), std::pow(10, 0.5), 1e-9);
  EXPECT_NEAR(log.pEnd(), std::pow(10, 2.5), 1e-9);
  // The pointer is held at pixel 0, so the start stays at decade 0.5 and the two decades halve to
  // one.
  log.zoom(2, -10);  // off the axis: taken at its start
  EXPECT_NEAR(log.pStart(), std::pow(10, 0.5), 1e-9);
  EXPECT_NEAR(log.pEnd(), std::pow(10, 1.5), 1e-9);

  Limit db;
  db.setMapping(2);
  db.fullRange(0.001, 1);
  db.doPan(20);  // one decade of an amplitude
  EXPECT_NEAR(db.pStart(), 0.01, 1e-12);
  EXPECT_NEAR(db.pEnd(), 10, 1e-9);
  // The flag leaves the stored window at 0.01 to 10 and only changes how many decibels a decade
  // takes, so -10 now undoes the pan by 20.
  db.setPower(true);
  db.doPan(-10);  // one decade of a power
  EXPECT_NEAR(db.pStart(), 0.001, 1e-12);
  EXPECT_NEAR(db.pEnd(), 1, 1e-9);
}

// The second and third updates each reach past one side only; their inner ends, 1.5 and 1.2, must
// not narrow what is already there.
TEST(MinMax, UpdateWidens) {
  MinMax<double> m;
  m.update(1, 2);
  m.update(0, 1.5);
  m.update(1.2, 3);
  EXPECT_EQ(m.min(), 0);
  EXPECT_EQ(m.max(), 3);
}

// ---- A swept quantity taken into a plot's horizontal axis

Limit description(const char* label, const char* unit, std::int32_t mapping, double start, double stop,
                  bool power = false) {
  Limit source;
  source.setLabel(label);
  source.setSymbol(std::string("sym ") + label);
  source.setUnit(unit, 1.0);
  source.setMapping(mapping);
  source.setPower(power);
  // Comes last so that the window follows to the sweep bounds; the stored bounds are physical
  // values whatever the mapping.
  source.fullRange(start, stop);
  return source;
}

// The sweep bounds arrive as physical values and are mapped by the target: 1000 to 1e6 reads as
// decades 3 to 6. For the power row the target still uses 20 dB per decade, because its own flag
// was never set.
TEST(AxisDescription, ANewUnitTakesTheSweepRangeAndMappingAndTheAxisShowsStartToStop) {
  const struct Case {
    const char* name;
    std::int32_t mapping;
    bool power;
    double start, stop;
    double mappedStart, mappedStop;
  } cases[] = {
      {"linear", 0, false, -180, 180, -180, 180},
      {"logarithmic", 1, false, 1000, 1e6, 3, 6},
      {"dB", 2, false, 10, 1e4, 20, 80},
      {"dB of a power", 2, true, 10, 1e4, 20, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both modes take the new full range; they differ only in whether the window goes along with
    // it.
    for (const std::int32_t scaling : {SCALING_AUTO, SCALING_MANUAL}) {
      Counted target;
      target.limit.setAutoScaling(scaling);
      target.limit.setUnit("s", 1.0);
      target.limit.fullRange(0, 2);
      target.limit.setPStart(0.5);
      target.limit.setPEnd(1.5);
      applyAxisDescription(target.limit, description("Frequency", "Hz", c.mapping, c.start, c.stop, c.power));
      const Limit& t = target.limit;
      EXPECT_EQ(t.label(), "Frequency");
      EXPECT_EQ(t.symbol(), "sym Frequency");
      EXPECT_EQ(t.unit(), "Hz");
      EXPECT_EQ(t.mapping(), c.mapping);
      EXPECT_DOUBLE_EQ(t.pMin(), c.start);
      EXPECT_DOUBLE_EQ(t.pMax(), c.stop);
      // The target's own dB factor maps: 20 unless the target is a power.
      EXPECT_DOUBLE_EQ(t.secureMappedMin(), c.mappedStart);
      EXPECT_DOUBLE_EQ(t.secureMappedMax(), c.mappedStop);
      if (scaling == SCALING_MANUAL) {
        EXPECT_DOUBLE_EQ(t.pStart(), 0.5) << "a manual window stays";
        EXPECT_DOUBLE_EQ(t.pEnd(), 1.5);
      } else {
        EXPECT_DOUBLE_EQ(t.pStart(), c.start);
        EXPECT_DOUBLE_EQ(t.pEnd(), c.stop);
        EXPECT_DOUBLE_EQ(t.secureMappedStart(), c.mappedStart);
        EXPECT_DOUBLE_EQ(t.secureMappedEnd(), c.mappedStop);
      }
    }
  }
}

// The window read back after the zoom is the reference, so the check does not depend on how the
// zoom rounds.
TEST(AxisDescription, TheSameUnitTakesOnlyTheTextsAndKeepsRangeZoomAndMapping) {
  Counted target;
  target.limit.setUnit("Hz", 1.0);
  target.limit.setMapping(1);
  target.limit.fullRange(100, 1e5);
  target.limit.zoomRect(0.25, 0.5);
  const double start = target.limit.pStart();
  const double end = target.limit.pEnd();
  target.notifications = 0;
  applyAxisDescription(target.limit, description("Demod Frequency", "Hz", 0, 1, 2));
  // The set-up calls were cleared away above, so the three notifications come from taking the
  // description alone.
  EXPECT_EQ(target.notifications, 3);
  EXPECT_EQ(target.limit.label(), "Demod Frequency");
  EXPECT_EQ(target.limit.mapping(), 1);
  EXPECT_DOUBLE_EQ(target.limit.pMin(), 100);
  EXPECT_DOUBLE_EQ(target.limit.pMax(), 1e5);
  EXPECT_DOUBLE_EQ(target.limit.pStart(), start);
  EXPECT_DOUBLE_EQ(target.limit.pEnd(), end);
}

// The failing call leaves a mixed state that callers must expect: the new label is in place, while
// unit, mapping and range are still those of the setpoint.
TEST(AxisDescription, TheUnitScaleIsTakenAndAnIllegalMappingFailsAfterTheTexts) {
  Limit target;
  Limit setpoint = description("Setpoint", "V", 0, -1, 1);
  setpoint.setUnitFactor(2.5);
  applyAxisDescription(target, setpoint);
  EXPECT_EQ(target.unitFactor(), 2.5);

  Limit bad = description("Bad", "A", 0, 0, 1);
  bad.setMapping(3);
  try {
    applyAxisDescription(target, bad);
    // Reached only if nothing was thrown; it records the failure, and the checks below still run.
    ADD_FAILURE() << "taken";
  } catch (const VQException& e) {
    EXPECT_NE(std::string(e.what()).find("Illegal mapping value."), std::string::npos) << e.what();
  }
  EXPECT_EQ(target.label(), "Bad");
  EXPECT_EQ(target.unit(), "V") << "nothing after the texts";
  EXPECT_EQ(target.mapping(), 0);
  EXPECT_DOUBLE_EQ(target.pMax(), 1);
}

}  // namespace
}  // namespace test
}  // namespace norvex
