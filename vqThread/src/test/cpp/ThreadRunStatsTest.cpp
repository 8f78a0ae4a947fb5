// Loop statistics, driven with made-up time stamps instead of sleeping.
#include "LogRecorder.hpp"
#include "TestThreads.hpp"
#include "ThreadRunStats.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace norvex {
namespace {

constexpr std::uint64_t kDay = ThreadRunStats::kDay;

// Feeds iterations of `step` us starting at `start` (wrapping at midnight)
// until a report comes out or the count runs out; returns the report.
std::string runUntilReport(ThreadRunStats& stats, std::uint64_t& now, std::uint64_t step, int limit = 100000) {
  // The limit ends the loop for statistics that never report; the caller then gets an empty
  // string. `now` stays at the last stamp fed, so the caller can see how far the clock went.
  for (int i = 0; i < limit; ++i) {
    now = (now + step) % kDay;
    std::string report = stats.measure(now);
    if (!report.empty()) return report;
  }
  return std::string();
}

std::string marker(const std::string& report) {
  const auto end = report.rfind(").");
  return end == std::string::npos ? "<none>" : report.substr(end + 2);
}

TEST(ThreadRunStats, FirstPeriodIsSkippedThenEvery20sOfLoopTimeOneReport) {
  ThreadRunStats stats("Worker");
  EXPECT_EQ(stats.reportText(), "");
  std::uint64_t now = 1000000000;
  // Measured from the stale time stamp 0: a single 1000 s iteration.
  EXPECT_EQ(stats.measure(now), "");

  test::LogRecorder log;
  int steps = 0;
  std::string report;
  while (report.empty() && steps < 10000) {
    now += 5000;
    ++steps;
    report = stats.measure(now);
  }
  EXPECT_EQ(steps, 4001);  // 4000 x 5 ms is exactly 20 s, not more
  // The total of 4002 also counts the skipped first call. The number in parentheses is where the
  // longest iteration began, the first one among equals.
  EXPECT_EQ(report,
            "Loop statistic of       Worker (): loops =   4001/    4002, min =    5.00ms, "
            "avg =    5.00ms, max =    5.00ms (1000000000).");
  EXPECT_EQ(log.count(logging::status, report), 1u);

  // A period of exactly one iteration.
  now += 25000000;
  // 25 s pass the 20 s bound at once. The iteration began at 1000000000 + 4001 x 5000 =
  // 1020005000; minimum, maximum and count start afresh, the total goes on.
  EXPECT_EQ(stats.measure(now),
            "Loop statistic of       Worker (): loops =      1/    4003, min = 25000.00ms, "
            "avg = 25000.00ms, max = 25000.00ms (1020005000). ***");
}

TEST(ThreadRunStats, MarkersForLongIterations) {
  struct Case {
    const char* name;
    std::uint64_t spike;  // one iteration among 1 ms ones
    const char* marker;
  };
  // The 1 ms iterations keep the average near 1 ms. With the 200 ms spike, 19802 iterations take
  // 20.001 s, so the average is 1.01 ms and the spike about 198 times that.
  const Case cases[] = {
      {"over 100 x average", 200000, " !!!!"},
      {"over 10 x average", 20000, " !!"},
      {"below 10 x average", 9000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThreadRunStats stats("Spiky");
    std::uint64_t now = 3600000000ull;
    ASSERT_EQ(stats.measure(now), "");
    for (int i = 0; i < 100; ++i) ASSERT_EQ(stats.measure(now += 1000), "");
    const std::uint64_t spikeStart = now;
    ASSERT_EQ(stats.measure(now += c.spike), "");
    const std::string report = runUntilReport(stats, now, 1000);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(marker(report), c.marker) << report;
    EXPECT_NE(report.find("(" + std::to_string(spikeStart) + ")."), std::string::npos) << report;
  }
}

TEST(ThreadRunStats, IterationAcrossMidnightKeepsItsTrueDuration) {
  ThreadRunStats stats("Night");
  std::uint64_t now = kDay - 10000000;  // 23:59:50
  ASSERT_EQ(stats.measure(now), "");
  // 2000 steps reach midnight, where the stamp falls back to 0, and 2001 more end the period at
  // 10005000.
  const std::string report = runUntilReport(stats, now, 5000);
  EXPECT_LT(now, kDay - 10000000);  // the period crossed midnight
  EXPECT_EQ(report,
            "Loop statistic of        Night (): loops =   4001/    4002, min =    5.00ms, "
            "avg =    5.00ms, max =    5.00ms (86390000000).");
}

TEST(ThreadRunStats, SwitchingAParentSwitchesItsSubtree) {
  exception::ExceptionCarrier carrier;
  test::Made parent = test::makeThread("Parent", carrier);
  test::Made child = test::makeThread("Child", carrier);
  parent.thread->testImpl().addChild(child.thread);

  test::LogRecorder log;
  parent.thread->enableThreadRunStats(true);
  parent.thread->enableThreadRunStats(false);
  const std::vector<std::string> expected = {"Loop statistic of Parent enabled.", "Loop statistic of Child enabled.",
                                             "Loop statistic of Parent disabled.", "Loop statistic of Child disabled."};
  // Comparing whole lists also checks the order, parent before child, and that neither thread logs
  // a switch twice.
  EXPECT_EQ(log.startingWith(logging::status, "Loop statistic of "), expected);
}

}  // namespace
}  // namespace norvex
