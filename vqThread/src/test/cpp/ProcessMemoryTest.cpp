// Freed memory goes back after sessions end: never without an end, at most
// once a period however many end, and an end within the period is not lost.
#include "ProcessMemory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace norvex {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(FreedMemoryRelease, ReleasesOnceAPeriodAfterSessionsEndedAndKeepsALateEnd) {
  FreedMemoryRelease release(milliseconds(1000));
  const Clock::time_point t0 = Clock::now();
  struct Step {
    int at_ms;
    bool ended;  // sessions ended just before this step
    bool released;
  };
  const std::vector<Step> steps = {
      {0, false, false},     // nothing ended yet
      {100, true, true},     // the first end is released at once
      {200, true, false},    // another within the period waits...
      {1000, false, false},  // ...for the whole period
      {1100, false, true},   // ...and is released then, without a new end
      {1200, false, false},  // nothing pending any more
      {5000, false, false}, {5100, true, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at_ms);
    if (step.ended) release.sessionsEnded();
    EXPECT_EQ(release.step(t0 + milliseconds(step.at_ms)), step.released);
  }
}

}  // namespace
}  // namespace norvex
