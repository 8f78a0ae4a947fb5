// The range of a chunk: calculated on the first request, then kept current
// on append; copies keep it without a new scan.

#include "DAQNode.hpp"
#include "EventBuilder.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace norvex;
using namespace norvex::test;

namespace {

std::shared_ptr<vqData<CoreDouble>> values(const std::vector<double>& vs) {
  auto node = makeNode<CoreDouble>();
  for (double v : vs) node->chunks().back()->append(CoreDouble{0, v});
  return node;
}

}  // namespace

TEST(MinMax, DoublesFromTheFirstRequestOn) {
  struct Case {
    std::vector<double> values;
    double min, max;
  };
  const double nan = std::nan("");
  const Case cases[] = {{{3, -1, 7}, -1, 7}, {{nan, 1, 2}, nan, nan}, {{1, nan, 2}, 1, 2}};
  for (const Case& c : cases) {
    auto node = values(c.values);
    auto& minMax = node->chunks().back()->minMax;
    EXPECT_FALSE(minMax.calculated());
    const MinMax<double> range = minMax.value();
    ASSERT_TRUE(range.valid());
    if (std::isnan(c.min)) {
      EXPECT_TRUE(std::isnan(range.min()) && std::isnan(range.max()));
    } else {
      EXPECT_EQ(c.min, range.min());
      EXPECT_EQ(c.max, range.max());
    }
  }
  auto node = values({3, -1, 7});
  auto& minMax = node->chunks().back()->minMax;
  minMax.value();
  node->chunks().back()->append(CoreDouble{0, 10});
  EXPECT_EQ(10, minMax.value().max());
  EXPECT_FALSE(values({}).get()->chunks().back()->minMax.value().valid());
}

TEST(MinMax, AppendsBeforeAnyRequestCostNothing) {
  auto node = makeNode<CoreDouble>();
  EventBuilder events;
  node->appendData(events.records(VQ_VALUE_TYPE_DOUBLE_DATA_TS, std::vector<VQTimedDouble>{{1, 5}, {2, -5}}));
  EXPECT_FALSE(node->chunks().back()->minMax.calculated());
  EXPECT_EQ(-5, node->chunks().back()->minMax.value().min());
}

TEST(MinMax, IntegersCompareSigned) {
  auto node = makeNode<CoreInteger>();
  node->chunks().back()->append(CoreInteger{0, -5});
  node->chunks().back()->append(CoreInteger{0, 3});
  const MinMax<std::int64_t> range = node->chunks().back()->minMax.value();
  EXPECT_EQ(-5, range.min());
  EXPECT_EQ(3, range.max());
}

TEST(MinMax, DemodulatorSignalsAreCalculatedOneAtATime) {
  auto node = makeNode<vqDemodSample>();
  EventBuilder events;
  node->appendData(events.demod({3, 4}));  // x = timestamp, y = 1
  auto& chunk = *node->chunks().back();
  auto& minMax = chunk.minMax;
  const MinMax<double> r = minMax.value(2);
  EXPECT_DOUBLE_EQ(std::sqrt(10.0), r.min());
  EXPECT_DOUBLE_EQ(std::sqrt(17.0), r.max());
  EXPECT_FALSE(std::isnan(chunk.samples[0].r));  // stored in the samples
  EXPECT_TRUE(std::isnan(chunk.samples[0].theta));
  EXPECT_FALSE(minMax.calculated(0));
  EXPECT_FALSE(minMax.calculated(1));
  node->appendData(events.demod({10}));
  EXPECT_DOUBLE_EQ(std::sqrt(101.0), minMax.value(2).max());
  EXPECT_FALSE(minMax.calculated(0));
  EXPECT_EQ(10.0, minMax.value(0).max());       // a later signal scans anew
  EXPECT_EQ(1.0, minMax.value(9).max() + 1.0);  // trigger bits: 0
  EXPECT_THROW(minMax.value(12), VQException);
}

TEST(MinMax, CopiesKeepTheRangeAndScanTheirOwnSamples) {
  auto node = makeNode<vqDemodSample>();
  EventBuilder events;
  node->appendData(events.demod({3, 4}));
  auto& source = *node->chunks().back();
  source.minMax.value(2);
  auto copy = std::dynamic_pointer_cast<vqData<vqDemodSample>>(node->copyLastDataChunk());
  auto& copied = *copy->chunks().back();
  EXPECT_TRUE(copied.minMax.calculated(2));
  copied.samples[0].x = -100;
  EXPECT_EQ(-100.0, copied.minMax.value(0).min());
  EXPECT_FALSE(source.minMax.calculated(0));
  EXPECT_EQ(3.0, source.minMax.value(0).min());
}

TEST(MinMax, ClearingForgetsTheRange) {
  auto node = values({1, 2});
  node->chunks().back()->minMax.value();
  node->clearLastBuffer();
  EXPECT_FALSE(node->chunks().back()->minMax.calculated());
}

TEST(Interpolate, TableCases) {
  const std::vector<double> x = {1, 2, 4};
  const std::vector<double> y = {10, 20, 40};
  EXPECT_EQ(30.0, interpolate(x, y, 3.0));
  EXPECT_EQ(10.0, interpolate(x, y, 1.0));
  EXPECT_EQ(20.0, interpolate(x, y, 2.0));
  EXPECT_TRUE(std::isnan(interpolate(x, y, 0.5)));
  EXPECT_TRUE(std::isnan(interpolate(x, y, 5.0)));
  EXPECT_TRUE(std::isnan(interpolate(x, y, std::nan(""))));
  EXPECT_TRUE(std::isnan(interpolate(std::vector<double>{}, std::vector<double>{}, 1.0)));
  EXPECT_THROW(interpolate(x, std::vector<double>{1, 2}, 1.5), VQException);
}
