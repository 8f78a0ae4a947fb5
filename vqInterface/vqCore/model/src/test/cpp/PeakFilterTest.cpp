// Found peaks by name, the index of a path level, and the statistics record's
// reset.

#include "PathIndex.hpp"
#include "PeakFilter.hpp"
#include "VQAPIException.hpp"
#include "WaveStatistics.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace norvex;

namespace {

// A call that does not throw yields "(none)", which contains none of the expected messages, so the
// check fails. Other exception types pass through and fail the test.
std::string failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const VQAPIException& e) {
    return e.what();
  }
  return "(none)";
}

}  // namespace

TEST(PeakFilter, PeaksByName) {
  PeakFilter filter;
  EXPECT_EQ(filter.getMaxPeaks(), 10u);
  filter.setScales(1000, 0.5);
  filter.addPeak(2, 3);
  // Scales apply when a peak is added. The first peak stays at 2 * 1000 = 2000 and 3 * 0.5 = 1.5
  // after this change.
  filter.setScales(1, 1);
  filter.addPeak(5, 6);
  filter.addPeak(7, 8);
  struct Case {
    const char* name;
    double value;
  };
  // Three peaks are held, so index 3 and index 99 both read as NaN and raise nothing.
  const Case cases[] = {{"pos/0", 2000}, {"height/0", 1.5}, {"pos/2", 7},
                        {"height/1", 6}, {"pos/3", NAN},    {"height/99", NAN}};
  for (const Case& c : cases) {
    const double got = filter.getParameter(c.name);
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(got)) << c.name;
    } else {
      EXPECT_EQ(got, c.value) << c.name;
    }
  }
  const struct {
    const char* name;
    const char* message;
  } errors[] = {{"pos", "Index not found at level 1 in path pos"},
                {"width/0", "Illegal parameter name width/0."},
                {"pos/x", "Invalid index string at level 1 in path pos/x"}};
  for (const auto& e : errors)
    EXPECT_NE(failure([&] { filter.getParameter(e.name); }).find(e.message), std::string::npos) << e.name;

  // Moved off the default of 10 to show that clearing drops the peaks but keeps the limit.
  filter.setMaxPeaks(5);
  filter.clearPeaks();
  EXPECT_EQ(filter.getPeakCount(), 0u);
  EXPECT_EQ(filter.getMaxPeaks(), 5u);
}

TEST(PathIndex, IndexAtLevel) {
  EXPECT_EQ(extractIndexFromPathLevel("/dev1234/demods/3/sample", 2), 3u);
  // Levels count from zero and empty parts between slashes are skipped, so "0" is at level 2.
  EXPECT_EQ(extractIndexFromPathLevel("//dev1234//demods/0", 2), 0u);
  // Too many digits and a minus sign are refused, not wrapped into some other index.
  const struct {
    const char* path;
    std::size_t level;
    const char* message;
  } errors[] = {{"/dev1234/demods/3/sample", 1, "Invalid index string at level 1 in path /dev1234/demods/3/sample"},
                {"/dev1234/demods/3/sample", 4, "Index not found at level 4 in path /dev1234/demods/3/sample"},
                {"/a/99999999999999999999999", 1, "Invalid index string at level 1"},
                {"/a/-1", 1, "Invalid index string at level 1"}};
  for (const auto& e : errors)
    EXPECT_NE(failure([&] { extractIndexFromPathLevel(e.path, e.level); }).find(e.message), std::string::npos)
        << e.path;
}

TEST(WaveStatistics, ResetKeepsTheScale) {
  WaveStatistics s;
  s.avg_i = s.M2_i = s.min_i = s.max_i = 1;
  s.count_i = 5;
  s.values_i = {1, 2};
  s.reversed_i = true;
  s.thd_i = 0.1;
  s.scale_i = 3;
  // Entry 1 is 2, times the scale of 3. Index 2 lies past the end and gives NaN.
  EXPECT_EQ(s.getScaledValue(1), 6);
  EXPECT_TRUE(std::isnan(s.getScaledValue(2)));
  s.reset();
  EXPECT_EQ(s.count_i, 0u);
  EXPECT_TRUE(s.values_i.empty());
  EXPECT_FALSE(s.reversed_i);
  // Distortion and integral reset to NaN, the average to zero.
  EXPECT_TRUE(std::isnan(s.thd_i));
  EXPECT_TRUE(std::isnan(s.integral_i));
  EXPECT_EQ(s.avg_i, 0);
  EXPECT_EQ(s.scale_i, 3);
}
