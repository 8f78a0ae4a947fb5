// A swept quantity taken into a plot's horizontal axis: texts always, range
// and mapping only with a new unit, the physical sweep range in every mapping.

#include "SVGLimit.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace norvex {
namespace test {
namespace {

// The callback captures `this`, so a Counted has to stay where it was built: a copy's limit would
// still raise the counter of the original.
struct Counted {
  Limit limit;
  int notifications = 0;
  Counted() {
    limit.setChangeCallback([this](const std::string&) { ++notifications; });
  }
};

// The mapping is set before the range, and the scaling stays automatic, so `fullRange` also opens
// the source's own window from start to stop.
Limit description(const char* label, const char* unit, std::int32_t mapping, double start, double stop,
                  bool power = false) {
  Limit source;
  source.setLabel(label);
  source.setSymbol(std::string("sym ") + label);
  source.setUnit(unit, 1.0);
  source.setMapping(mapping);
  source.setPower(power);
  source.fullRange(start, stop);
  return source;
}

// The last two rows expect the same result because the source's power flag is not taken over: the
// target maps 10 to 20 * log10(10) = 20 dB and 1e4 to 80 dB. A factor of 10 would give 10 and 40.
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
    for (const std::int32_t scaling : {SCALING_AUTO, SCALING_MANUAL}) {
      Counted target;
      target.limit.setAutoScaling(scaling);
      target.limit.setUnit("s", 1.0);
      target.limit.fullRange(0, 2);
      // The window is set after `fullRange`, which in automatic mode would overwrite it with 0 to
      // 2. At 0.5 to 1.5 it differs from both full ranges, so a kept window can be told from a
      // moved one.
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

// The description differs in mapping and range as well (linear, 1 to 2), so anything taken beyond
// the texts would show in the checks.
TEST(AxisDescription, TheSameUnitTakesOnlyTheTextsAndKeepsRangeZoomAndMapping) {
  Counted target;
  target.limit.setUnit("Hz", 1.0);
  target.limit.setMapping(1);
  target.limit.fullRange(100, 1e5);
  // The arguments are pixels of the default 100, giving a narrow window near the start that a zoom
  // reset would visibly undo.
  target.limit.zoomRect(0.25, 0.5);
  const double start = target.limit.pStart();
  const double end = target.limit.pEnd();
  target.notifications = 0;
  applyAxisDescription(target.limit, description("Demod Frequency", "Hz", 0, 1, 2));
  EXPECT_EQ(target.notifications, 3);
  EXPECT_EQ(target.limit.label(), "Demod Frequency");
  EXPECT_EQ(target.limit.mapping(), 1);
  EXPECT_DOUBLE_EQ(target.limit.pMin(), 100);
  EXPECT_DOUBLE_EQ(target.limit.pMax(), 1e5);
  EXPECT_DOUBLE_EQ(target.limit.pStart(), start);
  EXPECT_DOUBLE_EQ(target.limit.pEnd(), end);
}

// `setMapping` accepts 3 without complaint, so the error can only come from
// `applyAxisDescription`. The first call leaves the target at V, which makes A a new unit and
// takes the second call into the mapping check.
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
