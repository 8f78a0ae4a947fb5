// A recorded trace turned into stripe points and written as polylines: the
// trace over the visible window, its level and band at constant offsets,
// points the axes cannot take left out.

#include "ConverterFixture.hpp"
#include "ProcessInterface.hpp"
#include "SVGCommons.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace {

constexpr double kTimeBase = 1e-3;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kNone = StripePoint::kNone;

// 0 to 10 s across 800 pixels from the origin 1000 (ticks of 1 ms); -1 to 1
// up 800 pixels (or 0.01 to 100 on a logarithmic axis): 80 pixels a second,
// 400 per unit (200 per decade).
struct Stripe {
  DataProcessorWaveSVGStripe p{"m", "/dev0/trigger/0/lowpass", 0};
  explicit Stripe(std::int32_t yMapping = 0) {
    Limit y = yMapping == 0 ? test::plotAxis(-1, 1) : test::plotAxis(0.01, 100);
    y.setMapping(yMapping);
    p.updateTransform(test::plotAxis(0, 10), y);
    p.setTimeOrigin(1000);
  }
  void feed(const std::vector<CoreDouble>& samples, double level, double lower = 0, double upper = 0) {
    auto chunk = std::make_shared<vqDataChunk<CoreDouble>>();
    chunk->samples = samples;
    updateStripeProcessor(p, chunk, kTimeBase, level, lower, upper);
  }
};

TEST(StripeFeed, TraceLevelAndBandInPixelsAndPointsTheAxesCannotTake) {
  const struct Case {
    const char* name;
    std::int32_t yMapping;
    std::vector<CoreDouble> samples;
    double level, lower, upper;
    std::vector<StripePoint> expected;
  } cases[] = {
      {"linear with a band",
       0,
       {{2000, 0}, {3000, 0.5}, {4000, kNaN}, {5000, -0.5}},
       0.25,
       -0.25,
       0.5,
       {{80, 400, 500, 300, 600}, {160, 600, 700, 500, 800}, {320, 200, 300, 100, 400}}},
      {"linear without a level",
       0,
       {{2000, 0}, {3000, 0.5}},
       kNaN,
       0,
       0,
       {{80, 400, kNone, kNone, kNone}, {160, 600, kNone, kNone, kNone}}},
      // Log: 1 is two decades up; 0 is left out; a band value not positive
      // lies at the screen clamp.
      {"logarithmic",
       1,
       {{2000, 1}, {3000, 0}, {4000, 10}},
       9,
       -1,
       -20,
       {{80, 400, 600, kScreenCoordinateMin, kScreenCoordinateMin}, {240, 600, 656, 591, kScreenCoordinateMin}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stripe s(c.yMapping);
    s.feed(c.samples, c.level, c.lower, c.upper);
    EXPECT_EQ(s.p.points(), c.expected);
  }
}

TEST(StripeFeed, TheWindowIsThatOfTheChunkFeedAndNothingToDrawEmptiesThePoints) {
  Stripe s;
  std::vector<CoreDouble> ten;
  for (std::uint64_t t = 0; t < 14; ++t) ten.push_back({300 + 1000 * t, 0});  // 10 inside [1000, 11000]
  s.feed(ten, kNaN);
  ASSERT_EQ(s.p.points().size(), 12u) << "one more on each side";
  EXPECT_EQ(s.p.points().front().x, roundToScreen((300 - 1000) * 0.08));
  for (const auto& samples : std::vector<std::vector<CoreDouble>>{{}, {{5000, 0}}, {{5000, 0}, {5000, 1}}}) {
    s.feed(ten, kNaN);
    s.feed(samples, kNaN);
    EXPECT_TRUE(s.p.points().empty()) << samples.size();
  }
}

TEST(StripeFeed, ThePolylinesOfBandTraceAndLevel) {
  // Left edge 20, lower edge 820.
  Stripe s;
  s.feed({{2000, 0}, {3000, 0.5}}, 0.25, -0.25, 0.5);
  std::ostringstream out;
  s.p.writeOverlay(out);
  EXPECT_EQ(
      out.str(),
      "<polyline style=\"fill:#000000;fill-opacity:0.12;stroke:none\" points=\"100,521,180,321,180,19,100,219\"/>"
      "<polyline stroke=\"#000000\" opacity=\"0.5\" stroke-width=\"1\" fill=\"none\" stroke-dasharray=\"5,5\" "
      "points=\"100,420,180,220\"/>"
      "<polyline stroke=\"#000000\" opacity=\"0.25\" stroke-width=\"2\" fill=\"none\" points=\"100,320,180,120\"/>");
  s.feed({{2000, 0}, {3000, 0.5}}, kNaN);
  out.str("");
  s.p.writeOverlay(out);
  EXPECT_EQ(out.str(),
            "<polyline stroke=\"#000000\" opacity=\"0.5\" stroke-width=\"1\" fill=\"none\" stroke-dasharray=\"5,5\" "
            "points=\"100,420,180,220\"/>")
      << "only the trace without a level";
  s.feed({}, kNaN);
  out.str("");
  s.p.writeOverlay(out);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace norvex
