#pragma once
// One first-family instrument on the simulated bus (virtual time) served by a
// USB device thread whose passes the test runs itself, with a clock of the
// test's own for the device layer's timers and retries.

#include "DeviceEncFX2.hpp"
#include "DeviceList_KT7USB.hpp"
#include "DeviceTestSupport.hpp"
#include "ExceptionCarrier.hpp"
#include "SimKT7USBDevice.hpp"
#include "SimLibUSB.hpp"

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <functional>
#include <memory>

namespace norvex {
namespace test {

class ClockedDevice : public impl::DeviceEncFX2Impl {
public:
  using DeviceEncFX2Impl::DeviceEncFX2Impl;
  Ptime now() const override { return clock; }
  Ptime clock = boost::posix_time::time_from_string("2026-01-01 00:00:00");
};

class TestDeviceThread : public DeviceEncFX2 {
public:
  TestDeviceThread(exception::ExceptionCarrier& carrier, const std::shared_ptr<DeviceID>& id)
      : DeviceEncFX2(std::make_shared<ClockedDevice>(carrier, id)) {}
  ClockedDevice& clocked() const { return static_cast<ClockedDevice&>(device()); }
};

inline SimUSBIdentity kt7Bus(std::uint8_t address) {
  SimUSBIdentity identity;
  identity.productId = 2;
  identity.bus = 1;
  identity.address = address;
  return identity;
}

class KT7DeviceFixture : public ::testing::Test {
protected:
  KT7DeviceFixture() : sim(std::make_shared<SimLibUSB>()), instrument(std::make_shared<SimKT7USBDevice>()) {}
  ~KT7DeviceFixture() override {
    thread.reset();
    list.reset();
  }

  void open(const SimKT7Instrument& setup = SimKT7Instrument()) {
    instrument->makeInstrument(setup);
    busNumber = sim->plug(kt7Bus(2), instrument);
    list = std::make_shared<DeviceList_KT7USB>(sim);
    list->update();
    ASSERT_EQ(list->getDeviceUIDs().size(), 1u);
    thread = std::make_shared<TestDeviceThread>(carrier, list->getDeviceId(list->getDeviceUIDs()[0]));
  }
  // A quiet instrument (no spontaneous messages) whose device state is
  // made: its tree holds the nodes every device has before its feature list.
  void openPrepared() {
    SimKT7Instrument setup;
    setup.spontaneousMs = 0;
    open(setup);
    dev().pre();
  }
  ClockedDevice& dev() { return thread->clocked(); }
  DeviceState& state() { return *dev().DevState; }

  // One pass of the thread, 101 ms later on the layer's clock.
  void pass(long milliseconds = 101) {
    dev().clock += boost::posix_time::milliseconds(milliseconds);
    dev().run();
  }
  // Passes until the condition holds; false when it never did.
  bool passUntil(const std::function<bool()>& condition, int passes = 200) {
    for (int i = 0; i < passes; ++i) {
      if (condition()) return true;
      pass();
    }
    return condition();
  }
  std::int32_t epOf(const std::string& path) {
    const auto node = nodeAt(state().tree->root, path);
    EXPECT_TRUE(node && node->endpoint) << path;
    return node && node->endpoint ? node->endpoint->id : -1;
  }
  // Sends a message through a pass and returns the records it produced for
  // the message's endpoint (and for RAW/READ/DATA).
  std::vector<ValueRecord> exchange(const std::vector<std::uint8_t>& message) {
    takeRecords(dev().rdFifo_i);
    EXPECT_TRUE(queueMessage(dev(), message));
    pass();
    std::int32_t EPId;
    std::memcpy(&EPId, message.data() + 4, 4);
    std::vector<ValueRecord> answers;
    for (const ValueRecord& r : takeRecords(dev().rdFifo_i)) {
      if (r.EPId == EPId || r.EPId == state().rawDataEPId) answers.push_back(r);
    }
    return answers;
  }
  // A client's write of a number (an integer, or a double) to the node at `path`.
  std::vector<std::uint8_t> numberMessage(const std::string& path, double value, bool integer) {
    std::vector<std::uint8_t> message = deviceMessage(epOf(path), integer ? 2 : 1);
    if (integer) {
      const std::int64_t n = std::int64_t(value);
      std::memcpy(message.data() + 12, &n, 8);
    } else {
      std::memcpy(message.data() + 12, &value, 8);
    }
    return message;
  }
  // Writes a number to the node at `path` through a pass and returns every
  // record it produced.
  std::vector<ValueRecord> write(const std::string& path, double value, bool integer) {
    const std::vector<std::uint8_t> message = numberMessage(path, value, integer);
    takeRecords(dev().rdFifo_i);
    EXPECT_TRUE(queueMessage(dev(), message));
    pass();
    return takeRecords(dev().rdFifo_i);
  }
  void startAndBuild() {
    dev().pre();
    ASSERT_TRUE(passUntil([&] { return dev().initialized_i; })) << "state " << state().featureListState;
  }

  std::shared_ptr<SimLibUSB> sim;
  std::shared_ptr<SimKT7USBDevice> instrument;
  int busNumber = 0;
  std::shared_ptr<DeviceList_KT7USB> list;
  exception::ExceptionCarrier carrier;
  std::shared_ptr<TestDeviceThread> thread;
};

}  // namespace test
}  // namespace norvex
