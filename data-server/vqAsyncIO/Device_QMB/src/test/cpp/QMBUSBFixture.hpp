#pragma once
// Second-family devices on a simulated USB bus, for the USB device list and
// transport tests; every test ends with nothing of libusb left open.

#include "DeviceID_QMBUSB.hpp"
#include "SimLibUSB.hpp"
#include "SimQMBUSBDevice.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {

class QMBUSBFixture : public ::testing::Test {
protected:
  // The device core stays silent unless a test lets it talk: most tests
  // send device bytes of their own.
  QMBUSBFixture() : sim(std::make_shared<SimLibUSB>()), device(std::make_shared<SimQMBUSBDevice>()) {
    device->core().setSilent(true);
  }

  void TearDown() override { EXPECT_EQ(sim->leftovers(), std::vector<std::string>()); }

  int plug(std::uint8_t bus = 1, std::uint8_t address = 2, std::uint16_t product = 3) {
    return plug(device, bus, address, product);
  }
  int plug(std::shared_ptr<SimQMBUSBDevice> which, std::uint8_t bus, std::uint8_t address, std::uint16_t product = 3) {
    SimUSBIdentity identity;
    identity.bus = bus;
    identity.address = address;
    identity.productId = product;
    return sim->plug(identity, std::move(which));
  }

  // An identifier as the device list makes it, owned by a shared pointer.
  std::shared_ptr<DeviceID_QMBUSB> identifier(std::uint8_t bus = 1, std::uint8_t address = 2) {
    return std::make_shared<DeviceID_QMBUSB>(USBLocation{bus, address}, sim);
  }

  std::shared_ptr<SimLibUSB> sim;
  std::shared_ptr<SimQMBUSBDevice> device;
};

}  // namespace test
}  // namespace norvex
