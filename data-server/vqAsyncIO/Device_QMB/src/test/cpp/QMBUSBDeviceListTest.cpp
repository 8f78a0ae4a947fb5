// The USB device list of the second family against a simulated bus:
// enumeration, information records, devices in use, failures.

#include "DeviceList_QMBUSB.hpp"
#include "LogRecorder.hpp"
#include "QMBUSBFixture.hpp"
#include "QMBUSBVendorRecords.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

namespace norvex {
namespace test {
namespace {

const DeviceUID kAtBus1Address2{1, 2, 0xCD94BF13};

class QMBUSBDeviceList : public QMBUSBFixture {
protected:
  std::vector<DeviceUID> keys(const DeviceList_QMBUSB& list) const { return list.getDeviceUIDs(); }
};

TEST_F(QMBUSBDeviceList, ListsOnlyReadableSecondFamilyDevicesWithTheirRecord) {
  plug(1, 2);
  plug(std::make_shared<SimQMBUSBDevice>(), 1, 3, 2);  // first family
  plug(std::make_shared<SimQMBUSBDevice>(), 1, 4, 7);  // another product of the maker
  const int unreadable = plug(std::make_shared<SimQMBUSBDevice>(), 1, 5);
  sim->faults(unreadable).descriptorResult = LIBUSB_ERROR_IO;

  DeviceList_QMBUSB list(sim);
  list.update();
  ASSERT_EQ(keys(list), std::vector<DeviceUID>{kAtBus1Address2});
  const auto id = list.getDeviceId(kAtBus1Address2);
  EXPECT_EQ(id->getFamily(), 2);
  EXPECT_EQ(id->getInterfaceType(), 1);
  const DeviceInfo info = id->getDeviceInfo();
  const SimQMBUSBInfo sent;
  EXPECT_EQ(info.serial, sent.serial);
  EXPECT_EQ(info.version, 6);
  EXPECT_EQ(info.device, "192.168.1.10");
  EXPECT_EQ(info.host, "192.168.1.1");
  EXPECT_EQ(info.featureListLength, 800u);
  // Between updates no device is open in the list's interface object.
  EXPECT_EQ(sim->counters().openHandles, 0u);
}

struct RecordCase {
  const char* name;
  std::uint8_t version;
  std::uint32_t fwWord;
  std::uint32_t featureListBytes;
  // Expected.
  std::uint32_t hwRevision;
  std::uint32_t fwRevision;
  std::uint8_t factory;
  std::string device;
  std::uint64_t sfc;
  std::uint32_t deviceType;
  std::uint32_t minServerVersion;
  std::uint32_t featureListLength;
};

// Test names in CTest stay the same from run to run.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class QMBUSBRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(QMBUSBRecord, TakesTheFieldsItsVersionCarries) {
  const RecordCase& c = GetParam();
  SimQMBUSBInfo sent;
  sent.version = c.version;
  sent.fwRevisionWord = c.fwWord;
  sent.featureListBytes = c.featureListBytes;
  vendor_cmd_device_info_t record;
  const auto bytes = SimQMBUSBDevice::encodeInfo(sent);
  std::memcpy(record.bytes, bytes.data(), sizeof record.bytes);

  const DeviceInfo info = qmbusb::decodeDeviceInfo(record);
  EXPECT_EQ(info.version, c.version);
  EXPECT_EQ(info.serial, sent.serial);
  EXPECT_EQ(info.availability, sent.available);
  EXPECT_EQ(info.interfaceType, 1u);
  EXPECT_EQ(info.hwRevision, c.hwRevision);
  EXPECT_EQ(info.fwRevision, c.fwRevision);
  EXPECT_EQ(info.factory, c.factory);
  EXPECT_EQ(info.device, c.device);
  EXPECT_EQ(info.sfc, c.sfc);
  EXPECT_EQ(info.deviceType, c.deviceType);
  EXPECT_EQ(info.minServerVersion, c.minServerVersion);
  EXPECT_EQ(info.featureListLength, c.featureListLength);
}

const RecordCase recordCases[] = {
    {"Version1KeepsDefaults", 1, 52000, 3200, 0, 0, 0, "", 0, 2, 0xFFFFFFFF, 512},
    {"Version2", 2, 0x80000005, 3200, 7, 5, 1, "192.168.1.10", 0, 2, 0xFFFFFFFF, 512},
    {"Version5", 5, 52000, 3200, 7, 52000, 0, "192.168.1.10", 0x30, 4, 20000, 512},
    {"Version6RoundsTheLengthUp", 6, 52000, 5, 7, 52000, 0, "192.168.1.10", 0x30, 4, 20000, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, QMBUSBRecord, ::testing::ValuesIn(recordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QMBUSBRecordError, RefusedRequestThrowsWithItsCode) {
  vendor_cmd_device_info_t record{};
  record.bytes[1] = 3;
  try {
    qmbusb::decodeDeviceInfo(record);
    ADD_FAILURE() << "decoded";
  } catch (const VQException& e) {
    EXPECT_STREQ(e.what(), "Error 3 during vendor command.");
  }
}

TEST_F(QMBUSBDeviceList, UnusedDeviceIsReadAgainAtEveryUpdate) {
  plug();
  DeviceList_QMBUSB list(sim);
  LogRecorder log;
  list.update();
  EXPECT_EQ(log.startingWith(logging::debug, "Device was just plugged in.").size(), 1u);
  EXPECT_EQ(log.startingWith(logging::debug, "Device list change ...").size(), 1u);

  SimQMBUSBInfo changed;
  changed.serial = 4097;
  device->setInfo(changed);
  list.update();
  EXPECT_EQ(log.startingWith(logging::debug, "Device 2048 was removed or never used.1").size(), 1u);
  EXPECT_EQ(list.getDeviceId(kAtBus1Address2)->getSerial(), 4097u);
  EXPECT_EQ(log.startingWith(logging::debug, "Device list change ...").size(), 1u);
}

TEST_F(QMBUSBDeviceList, DeviceInUseIsNeitherOpenedNorAsked) {
  plug();
  DeviceList_QMBUSB list(sim);
  list.update();
  std::shared_ptr<DeviceID> worker = list.getDeviceId(kAtBus1Address2);
  const std::size_t requests = device->controlRequests();

  LogRecorder log;
  list.update();
  EXPECT_EQ(device->controlRequests(), requests);
  EXPECT_EQ(list.getDeviceId(kAtBus1Address2), worker);
  EXPECT_EQ(log.startingWith(logging::debug, "Device 2048 is used (2) -> Do not access.").size(), 1u);

  // The worker marks it invalid: it leaves the list, and comes back as new.
  worker->setListed(false);
  list.update();
  EXPECT_EQ(log.startingWith(logging::warning,
                             "The device DEV2048 was marked invalid. "
                             "Will remove it from the detected devices.")
                .size(),
            1u);
  EXPECT_TRUE(list.getDeviceUIDs().empty());
  worker.reset();
  list.update();
  EXPECT_EQ(list.getDeviceUIDs().size(), 1u);
}

TEST_F(QMBUSBDeviceList, UnpluggedDeviceLeavesTheList) {
  const int number = plug();
  DeviceList_QMBUSB list(sim);
  list.update();
  sim->unplug(number);
  LogRecorder log;
  list.update();
  EXPECT_TRUE(list.getDeviceUIDs().empty());
  EXPECT_EQ(log.startingWith(logging::debug, "... updated to ...").size(), 1u);
  EXPECT_EQ(log.startingWith(logging::debug, "Device serial 2048, version 6").size(), 1u);
}

TEST_F(QMBUSBDeviceList, FailedOpensAreLoggedOnceIn256) {
  const int number = plug();
  sim->faults(number).openResult = LIBUSB_ERROR_ACCESS;
  DeviceList_QMBUSB list(sim);
  LogRecorder log;
  for (int i = 0; i < 257; ++i) list.update();
  const auto lines = log.startingWith(logging::error, "Could not open the device (Error repetition ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Could not open the device (Error repetition 0). The specified device", 0), 0u);
  EXPECT_EQ(lines[1].rfind("Could not open the device (Error repetition 256). ", 0), 0u);
  EXPECT_TRUE(list.getDeviceUIDs().empty());

  sim->faults(number).openResult = 0;
  list.update();
  EXPECT_EQ(list.getDeviceUIDs().size(), 1u);
}

struct ControlFailure {
  const char* name;
  int replyLength;
  int controlResult;
  const char* text;
};

// Test names in CTest stay the same from run to run.
void PrintTo(const ControlFailure& c, std::ostream* os) { *os << c.name; }

class QMBUSBDeviceListControl : public QMBUSBFixture, public ::testing::WithParamInterface<ControlFailure> {};

TEST_P(QMBUSBDeviceListControl, DeviceWithoutItsRecordIsLeftOut) {
  plug();
  device->setReplyLength(GetParam().replyLength);
  device->setControlResult(GetParam().controlResult);
  DeviceList_QMBUSB list(sim);
  LogRecorder log;
  list.update();
  EXPECT_TRUE(list.getDeviceUIDs().empty());
  const auto lines = log.startingWith(logging::error, "Could not access control pipe of the device. ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string("Could not access control pipe of the device. The device will be disabled. "
                                  "Please disconnect the USB cable or powercycle the device "
                                  "(Error repetition 0). ") +
                          GetParam().text);
  EXPECT_EQ(sim->counters().openHandles, 0u);
}

const ControlFailure controlFailures[] = {
    {"Timeout", -1, LIBUSB_ERROR_TIMEOUT, "Timeout during IOCTL command."},
    {"ShortReply", 40, 0, "Vendor command 192 transferred 40 of 52 bytes."},
    {"Pipe", -1, LIBUSB_ERROR_PIPE, "Libusb: Pipe error (LIBUSB_ERROR_PIPE)."},
};

INSTANTIATE_TEST_SUITE_P(Cases, QMBUSBDeviceListControl, ::testing::ValuesIn(controlFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QMBUSBDeviceList, RefusedInformationRequestEndsTheUpdateAndKeepsTheList) {
  plug();
  DeviceList_QMBUSB list(sim);
  list.update();
  device->setErrorCode(3);
  EXPECT_THROW(list.update(), VQException);
  EXPECT_EQ(list.getDeviceUIDs().size(), 1u);
  EXPECT_EQ(sim->counters().openHandles, 0u);
}

TEST_F(QMBUSBDeviceList, KeyOfALocation) {
  EXPECT_EQ(DeviceID_QMBUSB::computeId({1, 2}), 0xCD94BF13u);
  EXPECT_NE(DeviceID_QMBUSB::computeId({2, 1}), DeviceID_QMBUSB::computeId({1, 2}));
}

// The production libusb on a machine without such a device: nothing found,
// nothing above debug level logged.
TEST(QMBUSBDeviceListSystem, FindsNothingQuietlyWithoutADevice) {
  LogRecorder log;
  std::unique_ptr<DeviceList_QMBUSB> list;
  try {
    list = std::make_unique<DeviceList_QMBUSB>();
  } catch (const VQIOInternalException& e) {
    GTEST_SKIP() << "libusb cannot be set up here: " << e.what();
  }
  list->update();
  list->update();
  EXPECT_TRUE(list->getDeviceUIDs().empty());
  list.reset();
  for (const auto& line : log.lines()) EXPECT_LE(line.level, logging::debug) << line.text;
}

}  // namespace
}  // namespace test
}  // namespace norvex
