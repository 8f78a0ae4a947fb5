#pragma once
// A simulated bus with one first-family device at bus 1, address 2, and the
// check every test ends with: nothing left open, no libusb rule broken.

#include "Interface_LibUSB.hpp"
#include "SimKT7USBDevice.hpp"
#include "SimLibUSB.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {

using KT7Interface = Interface_LibUSB<USBKT7, USBKT7::productId>;

class KT7Fixture : public ::testing::Test {
protected:
  KT7Fixture() : sim(std::make_shared<SimLibUSB>()), device(std::make_shared<SimKT7USBDevice>()) {}

  void TearDown() override { EXPECT_EQ(sim->leftovers(), std::vector<std::string>()); }

  static SimUSBIdentity kt7At(std::uint8_t bus, std::uint8_t address) {
    SimUSBIdentity identity;
    identity.productId = 2;
    identity.bus = bus;
    identity.address = address;
    return identity;
  }

  int plug(std::uint8_t bus = 1, std::uint8_t address = 2) { return sim->plug(kt7At(bus, address), device); }

  std::shared_ptr<SimLibUSB> sim;
  std::shared_ptr<SimKT7USBDevice> device;
};

}  // namespace test
}  // namespace norvex
