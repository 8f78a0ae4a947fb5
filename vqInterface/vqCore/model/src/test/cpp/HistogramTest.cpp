// The value histogram of a wave: bin placement under each mapping, the
// statistics the math panel reads, and the names it refuses.

#include "Histogram.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace norvex;

TEST(Histogram, PlacesValuesByMapping) {
  struct Case {
    std::size_t mapping;
    // The value is multiplied by yPhys, then mapped, then offset is added and the sum is
    // multiplied by scale; the result rounded to the nearest integer is the bin.
    double scale, offset, yPhys;
    double value;
    long bin;  // -1: counted but in no bin; -2: not counted at all
  };
  // Mapping 0 is linear, 1 is log10 and 2 is decibels, 20 x log10. With 30 bins 29.6 rounds to 30,
  // one past the last, while -0.4 still rounds to bin 0. Zero and negative values have no
  // logarithm and are left out altogether.
  const Case cases[] = {
      {0, 1, 0, 1, 2.5, 3},   {0, 1, 0, 1, -0.4, 0},  {0, 1, 0, 1, -0.5, -1},
      {0, 1, 0, 1, 29.6, -1}, {0, 10, 0.5, 2, 1, 25},                          // (1 x 2 + 0.5) x 10
      {1, 2, 1, 1, 100, 6},   {1, 2, 1, 10, 100, 8},                           // log10(100 x 10) + 1, x 2
      {1, 1, 0, 1, 0, -2},    {1, 1, 0, 1, -1, -2},   {2, 0.1, 0, 1, 100, 4},  // 40 dB
      {2, 1, 0, 1, 0, -2},    {0, 1, 0, 1, NAN, -1},
  };
  for (const Case& c : cases) {
    Histogram h;
    h.restart(30, c.scale, c.offset, c.mapping, c.yPhys);
    h.add(c.value);
    const double counted = c.bin == -2 ? 0 : 1;
    // The count covers binned values only, so it is 0 for both -1 and -2.
    EXPECT_EQ(h.getParameter("count"), c.bin >= 0 ? 1 : 0) << c.mapping << " " << c.value;
    if (c.bin >= 0) {
      EXPECT_EQ(h.bins()[c.bin], 1u) << c.mapping << " " << c.value;
    }
    if (counted == 0) {
      // What tells a value that was left out from one that merely missed the bins: the average is
      // NaN, as if nothing had been added.
      EXPECT_TRUE(std::isnan(h.getParameter("avg")));
    }
  }
}

TEST(Histogram, StatisticsOfAKnownDistribution) {
  // A normal distribution of mean 3 and deviation 0.5, 100 bins per unit
  // over [0, 10).
  std::mt19937_64 random(31);
  // The seed is fixed, so a run can be repeated. With 200000 values the mean has a standard error
  // of 0.5 / sqrt(200000), about 0.0011, well inside the tolerance of 0.005.
  std::normal_distribution<double> normal(3, 0.5);
  Histogram h;
  h.restart(1000, 100, 0, 0, 1);
  const int n = 200000;
  for (int i = 0; i < n; ++i) h.add(normal(random));
  EXPECT_EQ(h.getParameter("count"), n);
  EXPECT_NEAR(h.getParameter("avg"), 3, 0.005);
  EXPECT_NEAR(h.getParameter("std"), 0.5, 0.005);
  // Bins 250 to 350 hold [2.495, 3.505): within 1.01 deviations of the mean.
  double within = 0;
  for (int b = 250; b <= 350; ++b) within += h.bins()[b];
  // The share of a normal distribution within k deviations of its mean is erf(k / sqrt(2)), about
  // 0.69 for k = 1.01.
  EXPECT_NEAR(within / n, std::erf(1.01 / std::sqrt(2.0)), 0.005);
  EXPECT_GT(h.getMaxCount(), h.bins()[250]);

  Histogram empty;
  // Without values the count is a plain 0, but the average and the deviation are NaN, not 0.
  empty.restart(10, 1, 0, 0, 1);
  EXPECT_EQ(empty.getParameter("count"), 0);
  EXPECT_TRUE(std::isnan(empty.getParameter("avg")));
  EXPECT_TRUE(std::isnan(empty.getParameter("std")));
  EXPECT_EQ(empty.getBinCount(), 10u);
  EXPECT_EQ(empty.getMaxCount(), 0u);
}

TEST(Histogram, SpreadOnlyWhenNearlyEveryValueIsBinned) {
  struct Case {
    int inside, outside;
    std::size_t mapping;
    bool given;
  };
  // The deviation needs the linear mapping, more than 100 binned values and a binned share above
  // 0.999: 1999 of 2000 is enough, 1998 of 2000 and 999 of 1000 are exactly 0.999 and are not.
  const Case cases[] = {{100, 0, 0, false},  {101, 0, 0, true},  {1999, 1, 0, true},
                        {1998, 2, 0, false}, {999, 1, 0, false}, {500, 0, 1, false}};
  for (const Case& c : cases) {
    Histogram h;
    h.restart(10, 1, 0, c.mapping, 1);
    for (int i = 0; i < c.inside; ++i) h.add(5);
    for (int i = 0; i < c.outside; ++i) h.add(50);
    const double spread = h.getParameter("std");
    EXPECT_EQ(!std::isnan(spread), c.given) << c.inside << " " << c.outside;
    if (c.given && c.outside == 0) {
      EXPECT_EQ(spread, 0);
    }
  }
  // The average is that of the values, not of their bins.
  Histogram h;
  h.restart(10, 1, 0, 0, 1);
  // Both values round to bin 5, so an average taken from the bins would be 5; the 51 values of 5.2
  // and 50 of 4.8 give about 5.002.
  for (int i = 0; i < 101; ++i) h.add(i % 2 ? 4.8 : 5.2);
  EXPECT_NEAR(h.getParameter("avg"), (51 * 5.2 + 50 * 4.8) / 101, 1e-12);

  h.clear();
  EXPECT_EQ(h.getBinCount(), 10u);
  EXPECT_EQ(h.getParameter("count"), 0);
  h.addToBin(3, 7.0);
  // There is no bin 12 among the ten, so the count stays at 1, but the value still enters the
  // average: (7 + 1) / 2 = 4.
  h.addToBin(12, 1.0);
  EXPECT_EQ(h.bins()[3], 1u);
  EXPECT_EQ(h.getParameter("count"), 1);
  EXPECT_EQ(h.getParameter("avg"), 4);
  for (const char* name : {"mean", "std/0", ""}) {
    try {
      h.getParameter(name);
      // Reached only when the name was accepted; the message of the exception must repeat the
      // refused name, even an empty one.
      ADD_FAILURE() << name;
    } catch (const VQAPIException& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("Illegal parameter name ") + name + "."), std::string::npos);
      EXPECT_EQ(e.errorClass(), 0x8000u);
    }
  }
}
