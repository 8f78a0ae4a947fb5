// The session hand-over of the devices that throw when it fails (the
// pseudo-device and the stand-in): one failed hand-over costs only its own
// caller.

#include "ExceptionCarrier.hpp"
#include "SessionDataImpl.hpp"
#include "StandInDevice.hpp"
#include "VQException.hpp"
#include "WaitSupport.hpp"
#include "vqAsyncDevice.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace norvex {
namespace {

// Answers the first session request with an empty slot, as a device thread
// does whose record went to another caller, and every later one with a record.
class EmptyFirstHandOver : public test::StandInDeviceImpl {
public:
  using StandInDeviceImpl::StandInDeviceImpl;
  void createInternalSession() override {
    if (++answers_i == 1) return;
    StandInDeviceImpl::createInternalSession();
  }
  std::uint32_t answers() const { return answers_i; }

private:
  std::atomic<std::uint32_t> answers_i{0};
};

std::string failureOf(const vqAsyncDevice& handle) {
  try {
    handle.createSession();
  } catch (const VQIOException& e) {
    return e.what();
  }
  return "no failure";
}

TEST(SessionHandOver, AnEmptyHandOverFailsOnlyItsOwnCaller) {
  exception::ExceptionCarrier carrier;
  test::StandInBehaviour behaviour;
  behaviour.sessionTimeout = 60;  // a caller that waits gets its answer long before
  const auto device = std::make_shared<EmptyFirstHandOver>(carrier, "DEV6", behaviour);
  vqAsyncDevice handle(device);
  handle.start();
  ASSERT_TRUE(test::waitUntil([&] { return device->isConnected(); }));

  EXPECT_EQ(failureOf(handle), "Session creation failed.");
  // The next caller is answered by a request of its own, not by the empty
  // answer its predecessor was given.
  std::shared_ptr<impl::SessionDataImpl> record;
  ASSERT_NO_THROW(record = handle.createSession());
  ASSERT_TRUE(record);
  EXPECT_EQ(device->answers(), 2u);
  EXPECT_EQ(device->sessionCount(), 1u);
  EXPECT_EQ(record, device->sessionSnapshot().front());

  handle.stop();
  EXPECT_TRUE(test::waitUntil([&] { return handle.stopped(); }));
}

// The empty answer comes late, after its caller timed out, as it does when a
// step overwrote the slot its caller then emptied.
TEST(SessionHandOver, ALateEmptyAnswerIsNoAnswerToTheNextCaller) {
  exception::ExceptionCarrier carrier;
  test::StandInBehaviour behaviour;
  behaviour.sessionTimeout = 1;
  const auto device = std::make_shared<EmptyFirstHandOver>(carrier, "DEV6", behaviour);
  vqAsyncDevice handle(device);
  handle.start();
  ASSERT_TRUE(test::waitUntil([&] { return device->isConnected(); }));

  device->pause(true);
  EXPECT_EQ(failureOf(handle), "Timeout during server nodes session creation.");
  device->pause(false);  // answers the request still flagged, with an empty slot
  ASSERT_TRUE(test::waitUntil([&] { return device->answers() == 1; }));
  const std::uint64_t steps = device->steps();
  ASSERT_TRUE(test::waitUntil([&] { return device->steps() > steps; }));  // that step has ended

  std::shared_ptr<impl::SessionDataImpl> record;
  ASSERT_NO_THROW(record = handle.createSession());
  ASSERT_TRUE(record);
  EXPECT_EQ(device->answers(), 2u);

  handle.stop();
  EXPECT_TRUE(test::waitUntil([&] { return handle.stopped(); }));
}

}  // namespace
}  // namespace norvex
