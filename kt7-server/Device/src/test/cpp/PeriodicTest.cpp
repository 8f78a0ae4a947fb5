// The periodic handling of the device layer on its own clock: feature-list
// re-requests every 400 ms, timers, tree updates and read-backs.

#include "DeviceTestSupport.hpp"
#include "KT7DeviceFixture.hpp"

#include <gmock/gmock.h>

namespace norvex {
namespace test {
namespace {

class PeriodicTest : public KT7DeviceFixture {};

TEST_F(PeriodicTest, FeatureListIsRequestedAgainEvery400Milliseconds) {
  open();
  instrument->setSilent(true);
  dev().pre();
  LogRecorder log;
  pass();
  EXPECT_EQ(state().featureListState, 2);
  pass(399);
  EXPECT_FALSE(logged(log, "Requesting featurelist aperture again"));
  pass(1);
  EXPECT_TRUE(logged(log, "Requesting featurelist aperture again (Address=08020000, Length=12)!"));
  // The device answers again: the whole list is read and the tree built.
  instrument->setSilent(false);
  EXPECT_TRUE(passUntil([&] { return dev().initialized_i; }));
}

void noop(vqDevice*) {}
int fired = 0;
void count(vqDevice*) { ++fired; }

TEST_F(PeriodicTest, FourTimersAtMostAndTheDueOnesFire) {
  open();
  dev().pre();
  const Ptime t0 = boost::posix_time::time_from_string("2026-01-01 00:00:00");
  DeviceStateSetCurrentTime(&dev(), t0);
  fired = 0;
  DeviceStateTimer* handles[4] = {};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(DeviceStateTimerStart(&dev(), boost::posix_time::milliseconds(100 * (i + 1)), &count, &handles[i]), 0);
  }
  EXPECT_EQ(DeviceStateTimerStart(&dev(), boost::posix_time::milliseconds(1), &noop, nullptr), VQ_LENGTH);
  DeviceStateTimerCancel(&dev(), handles[1]);
  DeviceStateSetCurrentTime(&dev(), t0 + boost::posix_time::milliseconds(300));
  EXPECT_EQ(fired, 2) << "the 100 ms and the 300 ms timers; the 200 ms one was cancelled";
  ASSERT_EQ(DeviceStateTimerStart(&dev(), boost::posix_time::milliseconds(0), &count, nullptr), 0);
  DeviceStateSetCurrentTime(&dev(), t0 + boost::posix_time::milliseconds(300));
  EXPECT_EQ(fired, 3) << "expiry equal to the current time fires";
}

TEST_F(PeriodicTest, TreeIsAnnouncedOnceWhenUpdatesAndReadbacksAreDone) {
  open();
  dev().pre();
  DeviceState& s = state();
  DeviceStateTreeUpdateBegin(&dev(), "test");
  DeviceStateTreeUpdateBegin(&dev(), "test");
  DeviceStateTreeUpdateEnd(&dev(), "test");
  EXPECT_FALSE(dev().initialized_i);
  const std::int32_t ep = s.statsEndpoints[0];
  const std::int32_t other = s.statsEndpoints[1];
  DeviceStateEnableStreamEP(&dev(), ep);
  DeviceStateEnableStreamEP(&dev(), other);
  EXPECT_EQ(s.pendingUpdates, 2) << "the first streaming endpoint opens one update";
  DeviceStateTreeUpdateEnd(&dev(), "test");
  DeviceStateReadbackDone(&dev(), ep);
  EXPECT_FALSE(dev().initialized_i);
  DeviceStateReadbackDone(&dev(), other);
  EXPECT_TRUE(dev().initialized_i);
  EXPECT_TRUE(s.treeAnnounced);
  EXPECT_TRUE(s.ledRunning);
}

}  // namespace
}  // namespace test
}  // namespace norvex
