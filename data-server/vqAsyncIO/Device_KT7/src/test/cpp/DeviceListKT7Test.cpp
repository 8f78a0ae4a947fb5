// The first-family USB device list on a simulated bus.

#include "DeviceID_KT7USB.hpp"
#include "DeviceList.hpp"
#include "DeviceList_KT7USB.hpp"
#include "IOKT7_USB.hpp"
#include "KT7Fixture.hpp"
#include "LogRecorder.hpp"
#include "SimQMBUSBDevice.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace test {
namespace {

class DeviceListKT7 : public KT7Fixture {
protected:
  void TearDown() override {
    list.reset();
    KT7Fixture::TearDown();
  }
  std::shared_ptr<DeviceID> entry(std::uint8_t bus = 1, std::uint8_t address = 2) {
    return list->getDeviceId(DeviceUID{1, 1, DeviceID_KT7USB::computeId({bus, address})});
  }

  std::unique_ptr<DeviceList_KT7USB> list;
};

TEST(DeviceIDKT7, KeyIdComesFromBusAndAddress) {
  EXPECT_EQ(DeviceID_KT7USB::computeId({1, 2}), 0xCD94BF13u);
  EXPECT_NE(DeviceID_KT7USB::computeId({2, 1}), DeviceID_KT7USB::computeId({1, 2}));
  DeviceID_KT7USB id({3, 9}, nullptr);
  EXPECT_EQ(id.busAddress(), 0x0903);
  EXPECT_EQ(id.getFamily(), 1);
  EXPECT_EQ(id.getInterfaceType(), 1);
  // Not shared-owned: no transport.
  EXPECT_THROW(id.createIO(), std::bad_weak_ptr);
}

TEST_F(DeviceListKT7, ListsOnlyFirstFamilyDevicesWithTheirIdentification) {
  plug(1, 2);
  SimUSBIdentity qmb;  // product 3
  qmb.address = 3;
  sim->plug(qmb, std::make_shared<SimQMBUSBDevice>());
  SimUSBIdentity other = kt7At(1, 4);
  other.vendorId = 0x1234;
  sim->plug(other, device);
  list = std::make_unique<DeviceList_KT7USB>(sim);
  LogRecorder log;
  list->update();
  ASSERT_EQ(list->getDeviceUIDs().size(), 1u);
  const auto id = entry();
  const SimKT7Identity identity;
  EXPECT_EQ(id->getSerial(), identity.serial);
  EXPECT_EQ(id->getDeviceInfo().serial, identity.serial);
  const auto identification = static_cast<DeviceID_KT7USB&>(*id).identification();
  EXPECT_EQ(identification.partNumber, identity.partNumber);
  EXPECT_EQ(identification.registers40, identity.registers40);
  EXPECT_EQ(log.startingWith(logging::debug, "Device was just plugged in.").size(), 1u);
  EXPECT_EQ(log.startingWith(logging::debug, "Device P/N 117899265, S/N 4321").size(), 1u);
  // Version, then the registers at 32, 36 and 40.
  std::vector<std::pair<int, int>> sent;
  for (const auto& r : device->requests()) sent.emplace_back(r.request, r.value);
  EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{0xDF, 0}, {0xD5, 0x2004}, {0xD5, 0x2404}, {0xD5, 0x2804}}));
}

TEST_F(DeviceListKT7, AnUnusedDeviceIsIdentifiedAgainAndADeviceInUseKeepsItsIdentifier) {
  const int number = plug();
  list = std::make_unique<DeviceList_KT7USB>(sim);
  list->update();
  const DeviceID* first = entry().get();
  list->update();
  EXPECT_NE(entry().get(), first);

  // A worker connects the device through the listed identifier.
  std::shared_ptr<DeviceID> held = entry();
  std::shared_ptr<IODeviceBase> io = held->createIO();
  const std::size_t requests = device->requests().size();
  list->update();
  EXPECT_EQ(entry(), held);
  EXPECT_EQ(device->requests().size(), requests);

  // The worker lets go and marks it invalid: it leaves the list.
  held->setListed(false);
  LogRecorder log;
  list->update();
  EXPECT_TRUE(list->getDeviceUIDs().empty());
  EXPECT_EQ(log.startingWith(logging::warning, "The device DEV4321 was marked invalid.").size(), 1u);
  io.reset();
  held.reset();

  list->update();
  ASSERT_EQ(list->getDeviceUIDs().size(), 1u);
  sim->unplug(number);
  list->update();
  EXPECT_TRUE(list->getDeviceUIDs().empty());
  EXPECT_EQ(log.startingWith(logging::debug, "... updated to ...").size(), 3u);
}

TEST_F(DeviceListKT7, FailuresLeaveTheDeviceOutAndAreLoggedAtTheFirstAndEvery256th) {
  const int number = plug();
  list = std::make_unique<DeviceList_KT7USB>(sim);
  sim->faults(number).openResult = LIBUSB_ERROR_ACCESS;
  LogRecorder log;
  for (int i = 0; i < 256; ++i) list->update();
  EXPECT_TRUE(list->getDeviceUIDs().empty());
  EXPECT_EQ(log.startingWith(logging::error, "Could not open the device (Error repetition 0). ").size(), 1u);
  EXPECT_EQ(log.startingWith(logging::error, "Could not open the device (").size(), 1u);
  list->update();
  EXPECT_EQ(log.startingWith(logging::error, "Could not open the device (Error repetition 256). ").size(), 1u);

  // The control pipe fails: logged with the hint for a new device, device closed again.
  sim->faults(number).openResult = 0;
  device->setControlResult(LIBUSB_ERROR_TIMEOUT);
  list.reset();
  list = std::make_unique<DeviceList_KT7USB>(sim);
  list->update();
  EXPECT_TRUE(list->getDeviceUIDs().empty());
  EXPECT_EQ(log.startingWith(logging::error,
                             "Could not access control pipe of the device. The device will be disabled. Please "
                             "disconnect the USB cable or powercycle the device (Error repetition 0). Timeout "
                             "during IOCTL command.")
                .size(),
            1u);
  EXPECT_EQ(sim->counters().openHandles, 0u);

  device->setControlResult(0);
  list->update();
  EXPECT_EQ(list->getDeviceUIDs().size(), 1u);
  // Enumeration failure: the exception leaves update, the entries stay.
  sim->setListResult(LIBUSB_ERROR_NO_MEM);
  EXPECT_THROW(list->update(), VQIOInternalException);
  EXPECT_EQ(list->getDeviceUIDs().size(), 1u);
  sim->setListResult(0);
}

TEST_F(DeviceListKT7, TheFrontListsTheDeviceByNameOnlyWhenItsFamilyIsSelected) {
  plug();
  auto kt7 = std::make_shared<DeviceList_KT7USB>(sim);
  DeviceList front;
  front.addDeviceLists({kt7});
  // The data server's mask leaves the first family out.
  front.update(0xFF, 0xFFFFFFFE);
  EXPECT_TRUE(front.getDeviceUIDs().empty());
  front.update(INTERFACE_USB, FAMILY_KT7);
  const auto uids = front.getDeviceUIDs();
  ASSERT_EQ(uids.size(), 1u);
  EXPECT_EQ(front.getSerialString(uids[0]), "DEV4321");
  EXPECT_TRUE(front.isAvailable(uids[0]));
  EXPECT_EQ(DeviceList::getFamily(uids[0]), FAMILY_KT7);
  EXPECT_EQ(DeviceList::getInterface(uids[0]), INTERFACE_USB);
}

}  // namespace
}  // namespace test
}  // namespace norvex
