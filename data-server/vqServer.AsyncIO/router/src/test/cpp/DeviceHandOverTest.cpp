// The device base: the session hand-over between session threads and the
// device thread, zombie clean-up, waking waiting readers, references and
// exact path lookup.

#include "RouterTestSupport.hpp"

#include "LogRecorder.hpp"
#include "SessionDataImpl.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include <future>

namespace norvex {
namespace routertest {
namespace {

class DeviceHandOver : public ::testing::Test {
protected:
  void start(std::int32_t sessionTimeout = 1) {
    test::StandInBehaviour behaviour;
    behaviour.sessionTimeout = sessionTimeout;
    device_i = std::make_shared<test::StandInDeviceImpl>(carrier_i, "DEV5", behaviour);
    handle_i = std::make_shared<vqAsyncDevice>(device_i);
    handle_i->start();
    ASSERT_TRUE(waitUntil([&] { return device_i->isConnected(); }));
  }

  void TearDown() override {
    if (!handle_i) return;
    handle_i->stop();
    EXPECT_TRUE(waitUntil([&] { return handle_i->stopped(); }));
  }

  static std::string failureOf(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const VQIOException& e) {
      return e.what();
    }
    return "no failure";
  }

  exception::ExceptionCarrier carrier_i;
  std::shared_ptr<test::StandInDeviceImpl> device_i;
  std::shared_ptr<vqAsyncDevice> handle_i;
};

TEST_F(DeviceHandOver, ConcurrentCallersEachGetTheirOwnRecord) {
  start();
  auto first = std::async(std::launch::async, [&] { return handle_i->createSession(); });
  auto second = std::async(std::launch::async, [&] { return handle_i->createSession(); });
  const auto a = first.get();
  const auto b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_NE(a->copies_i->begin()->second, b->copies_i->begin()->second);  // each has its own node copies
  EXPECT_EQ(device_i->sessionCount(), 2u);
}

TEST_F(DeviceHandOver, BusyDeviceTimesOutAndItsLateRecordGoesToTheNextCaller) {
  start();
  device_i->pause(true);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf([&] { handle_i->createSession(); }), "Timeout during server nodes session creation.");
  // A hang guard: the time-out is one second.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));

  device_i->pause(false);  // serves the request that is still flagged
  ASSERT_TRUE(waitUntil([&] { return device_i->sessionCount() == 1; }));
  device_i->pause(true);  // the next caller needs no device step
  const auto late = handle_i->createSession();
  ASSERT_TRUE(late);
  EXPECT_EQ(late, device_i->sessionSnapshot().front());
}

TEST_F(DeviceHandOver, StoppedDeviceFailsTheHandOver) {
  start();
  handle_i->stop();
  ASSERT_TRUE(waitUntil([&] { return handle_i->stopped(); }));
  EXPECT_EQ(failureOf([&] { handle_i->createSession(); }), "Thread exited during server nodes session creation.");
}

// A caller that waits when the device thread ends learns of it then, not
// after the time-out.
TEST_F(DeviceHandOver, AWaitForARecordEndsWithTheDeviceThread) {
  start(60);
  device_i->pause(true);
  auto waiting = std::async(std::launch::async, [&] { return failureOf([&] { handle_i->createSession(); }); });
  ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "it waits";
  handle_i->stop();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), "Thread exited during server nodes session creation.");
}

TEST_F(DeviceHandOver, RecordsOfEndedSessionsAreCleanedUp) {
  test::LogRecorder log;
  start();
  auto kept = handle_i->createSession();
  auto ended = handle_i->createSession();
  ASSERT_EQ(device_i->sessionCount(), 2u);
  ended.reset();
  const std::string cleaned = "Cleaned up session vector from 2 to 1 sessions.";
  ASSERT_TRUE(waitUntil([&] { return log.count(logging::debug, cleaned) == 1; }));
  ASSERT_EQ(device_i->sessionCount(), 1u);
  EXPECT_EQ(device_i->sessionSnapshot().front(), kept);
}

// Session requests that keep coming hold the clean-up back for many steps;
// the zombie is still logged once.
TEST_F(DeviceHandOver, AZombieIsLoggedOnceWhileRequestsHoldItsCleanUpBack) {
  test::LogRecorder log;
  start();
  auto ended = handle_i->createSession();
  ended.reset();
  std::vector<std::shared_ptr<impl::SessionDataImpl>> created;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) created.push_back(handle_i->createSession());
  ASSERT_TRUE(waitUntil([&] { return !log.startingWith(logging::debug, "Cleaned up session vector from ").empty(); }));
  EXPECT_EQ(log.count(logging::debug, "found Zombie!"), 1u) << created.size() << " sessions created meanwhile";
}

TEST_F(DeviceHandOver, AbortWakesReadersOfTheDevice) {
  start();
  const auto record = handle_i->createSession();
  record->setAssociatedDevice(handle_i);
  std::atomic<int> wakes{0};
  record->setWaker([&wakes] { ++wakes; });
  handle_i->abortWaitingSessions();
  EXPECT_EQ(wakes.load(), 1);
  handle_i->abortWaitingSessions();  // woken again although it has not read meanwhile
  EXPECT_EQ(wakes.load(), 2);
  record->setWaker(nullptr);  // the device's destructor wakes its sessions too

  // A read takes what is there and never waits for the device thread.
  device_i->pause(true);
  impl::SessionDataImpl::NodeMap out;
  auto reader = std::async(std::launch::async, [&] { record->read(out); });
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_NO_THROW(reader.get());
}

TEST_F(DeviceHandOver, ReferencesWrapAndSkipZero) {
  test::StandInDeviceImpl device(carrier_i, "DEV5");
  EXPECT_EQ(device.nextReference(), 1u);
  std::uint16_t last = 1;
  for (int i = 2; i <= 0xFFFF; ++i) last = device.nextReference();
  EXPECT_EQ(last, 0xFFFFu);
  EXPECT_EQ(device.nextReference(), 1u);
  EXPECT_EQ(device.nextReference(), 2u);
}

TEST_F(DeviceHandOver, PathLookupIsExact) {
  const impl::VQAsyncDeviceImplBase::PathMap paths = {{"/VQ/ABOUT/VERSION", 4}};
  EXPECT_EQ(impl::VQAsyncDeviceImplBase::findAddress(paths, "/VQ/ABOUT/VERSION"), 4u);
  try {
    impl::VQAsyncDeviceImplBase::findAddress(paths, "/vq/about/version");
    FAIL() << "the lookup does not fold case";
  } catch (const VQNotFoundException& e) {
    EXPECT_STREQ(e.what(), "Path /vq/about/version not found.");
  }
}

}  // namespace
}  // namespace routertest
}  // namespace norvex
