#pragma once
// A simulated bus with one second-family device, and the checks every test
// of the USB layer ends with: nothing left open, no libusb rule broken.

#include "Interface_LibUSB.hpp"
#include "SimLibUSB.hpp"
#include "SimQMBUSBDevice.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {

using QMBInterface = Interface_LibUSB<USBQMB, 3>;

class SimBusFixture : public ::testing::Test {
protected:
  // The device core stays silent: the tests send bytes of their own.
  SimBusFixture() : sim(std::make_shared<SimLibUSB>()), device(std::make_shared<SimQMBUSBDevice>()) {
    device->core().setSilent(true);
  }

  void TearDown() override { EXPECT_EQ(sim->leftovers(), std::vector<std::string>()); }

  // Plugs the device at bus 1, address 2 unless told otherwise.
  int plug(SimUSBIdentity identity = SimUSBIdentity()) { return sim->plug(identity, device); }

  // An interface object with the device open and claimed.
  std::unique_ptr<QMBInterface> claimed(SimUSBIdentity identity = SimUSBIdentity()) {
    auto usb = std::make_unique<QMBInterface>(sim);
    usb->openDevice({identity.bus, identity.address});
    usb->claimInterface();
    return usb;
  }

  std::shared_ptr<SimLibUSB> sim;
  std::shared_ptr<SimQMBUSBDevice> device;
};

}  // namespace test
}  // namespace norvex
