// Deadlines on the connection's stored time and the rate-limited log.

#include "LogRecorder.hpp"
#include "TimeTracker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace norvex::vqAPI_AsyncSocket;

namespace {

constexpr std::int64_t kSecondNs = 1000000000;

TEST(IntervalTimer, ExpiresOnlyAgainstTheStoredTime) {
  auto tracker = std::make_shared<TimeTracker>();
  tracker->store(10 * kSecondNs);
  // A timer made without a tracker has no deadline and so does not expire.
  const IntervalTimer never;
  const IntervalTimer timer = tracker->startIntervalTimer(std::chrono::milliseconds(5));
  EXPECT_FALSE(never.hasExpired());
  EXPECT_FALSE(timer.hasExpired());
  // 5 ms are 5000000 ns. Expiry needs a stored time strictly later than the deadline, hence the
  // second store one nanosecond further on.
  tracker->store(10 * kSecondNs + 5000000);
  EXPECT_FALSE(timer.hasExpired()) << "the deadline itself is not past";
  tracker->store(10 * kSecondNs + 5000001);
  EXPECT_TRUE(timer.hasExpired());
  EXPECT_EQ(tracker->startIntervalTimer(std::chrono::seconds(2)).remainingNs(), 2 * kSecondNs);
  EXPECT_EQ(tracker->startIntervalTimer(std::chrono::microseconds(3)).remainingNs(), 3000);
  // Setting the time back makes the expired timer unexpired again: expiry is worked out at the
  // call and not remembered.
  tracker->store(0);
  EXPECT_FALSE(timer.hasExpired());
}

TEST(TimedLogger, OneRecordPerIntervalWithTheCountOfTheRest) {
  norvex::test::LogRecorder log;
  auto tracker = std::make_shared<TimeTracker>();
  tracker->store(kSecondNs);
  TimedLogger logger(tracker, std::chrono::microseconds(5000000));
  for (int i = 0; i < 100; ++i) {
    // The stored time runs from 1 s to 1.99 s, inside the 5 s interval, so the first record is
    // written and the other 99 are only counted.
    tracker->store(kSecondNs + i * 10000000);  // 100 times within 1 s
    logger.log("gap", norvex::logging::warning) << "Frames will be ignored.";
  }
  logger.log("other", norvex::logging::error) << "Another key.";
  // 7 s is 6 s after the first record, so this one is written and carries the count. The other key
  // in between has an interval of its own.
  tracker->store(7 * kSecondNs);
  logger.log("gap", norvex::logging::warning) << "Frames will be ignored.";

  const auto records = log.startingWith(norvex::logging::warning, "Frames will be ignored.");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], "Frames will be ignored.");
  EXPECT_EQ(records[1], "Frames will be ignored. (+99 similar)");
  EXPECT_EQ(log.startingWith(norvex::logging::error, "Another key.").size(), 1u);
}

}  // namespace
