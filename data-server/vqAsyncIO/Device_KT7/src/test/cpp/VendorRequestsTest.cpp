// The vendor requests as the simulated device receives them, and the
// failures of their replies.

#include "KT7Fixture.hpp"
#include "KT7VendorRequests.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace norvex {
namespace test {
namespace {

// Opens the simulated device through the real interface class and puts the request layer on top.
// The address passed to openDevice has to match the defaults of plug(), bus 1 and address 2.
class VendorRequests : public KT7Fixture {
protected:
  void SetUp() override {
    plug();
    usb = std::make_unique<KT7Interface>(sim);
    usb->openDevice({1, 2});
    requests = std::make_unique<KT7VendorRequests>(*usb);
  }
  // The request object was built on *usb and goes first. The interface has to be gone before the
  // base class looks for leftovers, since a device still open would count as one.
  void TearDown() override {
    requests.reset();
    usb.reset();
    KT7Fixture::TearDown();
  }

  std::unique_ptr<KT7Interface> usb;
  std::unique_ptr<KT7VendorRequests> requests;
};

// One vendor operation with the setup packet it has to produce. The arguments in the table are
// chosen so that truncation and byte placement can be seen in value and index.
struct Operation {
  const char* name;
  std::function<void(KT7VendorRequests&)> call;
  std::uint8_t request;
  std::uint16_t value;
  std::uint16_t index;
  const char* statusText;  // message when the status byte is not 0
};

// getStats(0x85) sends only 0x05 and getVQValue(0x1FF) only 0xFF. startProgram(0x12345, 1) puts
// the low 16 bits into value, while index holds bits 16 to 23 in its low byte and the second
// argument in its high byte. reset sends 0xE600 instead of its argument. Operations without a
// message of their own report the exception's type name.
const Operation operations[] = {
    {"getVersions", [](KT7VendorRequests& r) { r.getVersions(); }, 0xDF, 0, 0,
     "The IOCTL for getting the version data failed."},
    {"clearPipe", [](KT7VendorRequests& r) { r.clearPipe(1); }, 0x01, 0, 0,
     "The IOCTL for clearing the USB bulk pipes failed."},
    {"reset", [](KT7VendorRequests& r) { r.reset(7); }, 0x03, 0xE600, 0, "The IOCTL reset failed."},
    {"getStats", [](KT7VendorRequests& r) { r.getStats(0x85); }, 0xDD, 0x05, 0,
     "The IOCTL for getting the device statistic failed."},
    {"readRegister",
     [](KT7VendorRequests& r) {
       // Four bytes are the most one request carries, and the test expects one request per call.
       // Value holds the start register 40 (0x28) in the high byte and the count in the low byte.
       std::vector<std::uint8_t> b(4);
       r.readRegister(40, b);
     },
     0xD5, 0x2804, 0, "The IOCTL for reading device registers failed."},
    {"lockIn", [](KT7VendorRequests& r) { r.lockIn(1); }, 0xDC, 1, 0, "VQIOInternalException"},
    {"getConfigStatus", [](KT7VendorRequests& r) { r.getConfigStatus(); }, 0xD3, 0, 0, "VQIOInternalException"},
    {"startProgram", [](KT7VendorRequests& r) { r.startProgram(0x12345, 1); }, 0xD2, 0x2345, 0x0101,
     "VQIOInternalException"},
    {"dummyRead", [](KT7VendorRequests& r) { r.dummyRead(); }, 0xDB, 0, 0, "VQIOInternalException"},
    {"getVQValue", [](KT7VendorRequests& r) { r.getVQValue(0x1FF); }, 0xDE, 0xFF, 0, "VQIOInternalException"},
    {"vendorReset", [](KT7VendorRequests& r) { r.vendorReset(0); }, 0xDA, 0, 0, "VQIOInternalException"},
};

TEST_F(VendorRequests, EachOperationSendsItsSetupPacketAndChecksTheStatusByte) {
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.name);
    const std::size_t before = device->requests().size();
    op.call(*requests);
    const auto sent = device->requests();
    ASSERT_EQ(sent.size(), before + 1);
    // 0xC0 is a vendor request to the device with data flowing to the host. Even commands such as
    // reset read a reply, because the status byte comes back in it.
    EXPECT_EQ(sent.back().requestType, 0xC0);
    EXPECT_EQ(sent.back().request, op.request);
    EXPECT_EQ(sent.back().value, op.value);
    EXPECT_EQ(sent.back().index, op.index);
    EXPECT_EQ(sent.back().length, 8);

    // The same call is repeated with a complete reply whose status is nonzero, so only the status
    // check can make it fail.
    device->setStatus(op.request, 1);
    try {
      op.call(*requests);
      ADD_FAILURE() << "a failed status was taken as success";
    } catch (const VQIOInternalException& e) {
      EXPECT_STREQ(e.what(), op.statusText);
    }
    device->setStatus(op.request, 0);
  }
}

// Request 223 is 0xDF, the one getVersions sends. A reply missing a single byte, 7 of 8, is
// refused like an empty one, and a libusb time-out has its own exception type.
TEST_F(VendorRequests, AShortOrFailedReplyIsAnErrorNotZeroData) {
  struct Case {
    const char* name;
    int replyLength;
    int controlResult;
    const char* text;
    bool timeout;
  };
  const Case cases[] = {
      {"no status byte", 1, 0, "Vendor command 223 transferred 1 of 8 bytes.", false},
      {"empty", 0, 0, "Vendor command 223 transferred 0 of 8 bytes.", false},
      {"data cut", 7, 0, "Vendor command 223 transferred 7 of 8 bytes.", false},
      {"time-out", -1, LIBUSB_ERROR_TIMEOUT, "Timeout during IOCTL command.", true},
      {"busy", -1, LIBUSB_ERROR_BUSY, "Libusb: Resource busy (LIBUSB_ERROR_BUSY).", false},
      {"gone", -1, LIBUSB_ERROR_NO_DEVICE,
       "Libusb: No such device (it may have been disconnected) (LIBUSB_ERROR_NO_DEVICE).", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->setReplyLength(c.replyLength);
    device->setControlResult(c.controlResult);
    try {
      requests->getVersions();
      ADD_FAILURE() << "reply taken";
    } catch (const VQIOTimeoutException& e) {
      // The handler that runs tells the exception type, so this flag checks the type as well as
      // the text.
      EXPECT_TRUE(c.timeout);
      EXPECT_STREQ(e.what(), c.text);
    } catch (const VQIOInternalException& e) {
      EXPECT_FALSE(c.timeout);
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  // Back to a normal reply, to show that the earlier failures leave the interface usable.
  device->setReplyLength(-1);
  device->setControlResult(0);
  EXPECT_EQ(requests->getVersions().picMajor, 3u);
}

TEST_F(VendorRequests, RegisterReadsAreSplitIntoRequestsOfAtMostFourBytes) {
  // Every register gets a different value derived from its number, so a read from a wrong address
  // cannot pass.
  for (int i = 0; i < 256; ++i) device->setControllerRegister(std::uint8_t(i), std::uint8_t(i ^ 0x5A));
  struct Case {
    // The number of elements to read; when words is set these are 16-bit, so 3 means 6 bytes.
    std::size_t bytes;
    bool words;
    std::vector<std::uint16_t> values;  // expected wValue of each request
  };
  // Five bytes from register 16 become 4 from 0x10 and 1 from 0x14. Three words become 4 and 2
  // bytes. The last case reads registers 254 and 255, the end of the 8-bit range, and an empty
  // buffer sends nothing.
  const Case cases[] = {
      {0, false, {}},
      {5, false, {0x1004, 0x1401}},
      {3, true, {0x1004, 0x1402}},
      {2, false, {0xFE02}},
  };
  for (const Case& c : cases) {
    // The start register is the high byte of the first expected value; with no request expected,
    // 16 is used.
    const std::uint8_t address = c.values.empty() ? 16 : std::uint8_t(c.values[0] >> 8);
    const std::size_t before = device->requests().size();
    if (c.words) {
      std::vector<std::uint16_t> words(c.bytes);
      requests->readRegister(address, words);
      for (std::size_t k = 0; k < words.size(); ++k) {
        // The lower register supplies the low byte: registers 16 and 17 hold 0x4A and 0x4B and
        // give 0x4B4A.
        const unsigned lo = (address + 2 * k) ^ 0x5A, hi = (address + 2 * k + 1) ^ 0x5A;
        EXPECT_EQ(words[k], (lo & 0xFF) | ((hi & 0xFF) << 8));
      }
    } else {
      std::vector<std::uint8_t> bytes(c.bytes);
      requests->readRegister(address, bytes);
      for (std::size_t k = 0; k < bytes.size(); ++k) EXPECT_EQ(bytes[k], ((address + k) ^ 0x5A) & 0xFF);
    }
    const auto sent = device->requests();
    std::vector<std::uint16_t> values;
    for (std::size_t k = before; k < sent.size(); ++k) values.push_back(sent[k].value);
    EXPECT_EQ(values, c.values);
  }
  // The device side counts in 8 bits: a longer read is refused, not looped forever.
  std::vector<std::uint8_t> tooLong(256);
  EXPECT_THROW(requests->readRegister(0, tooLong), VQIOInternalException);
}

TEST_F(VendorRequests, RecordsCarryTheDeviceIdentity) {
  const VersionInfoKT7 info = requests->readVersionInfo();
  // The simulated device was made with default settings, so a default identity holds the values it
  // has to report.
  const SimKT7Identity id;
  EXPECT_EQ(info.serial, id.serial);
  EXPECT_EQ(info.partNumber, id.partNumber);
  EXPECT_EQ(info.picMajor, id.picMajor);
  EXPECT_EQ(info.picMinor, id.picMinor);
  EXPECT_EQ(info.firmwareMajor, id.firmwareMajor);
  EXPECT_EQ(info.firmwareMinor, id.firmwareMinor);
  EXPECT_EQ(info.registers40, id.registers40);
  EXPECT_EQ(requests->getVersions().extra, 0x0102u);
  EXPECT_EQ(requests->getVQValue(0), id.serial);
  EXPECT_EQ(requests->getRequest0Words(), (std::array<std::uint16_t, 3>{0x1234, 0x5678, 0x9ABC}));
}

TEST_F(VendorRequests, CardStatesReadTheirRegisters) {
  for (int r = 16; r <= 27; ++r) device->setControllerRegister(std::uint8_t(r), std::uint8_t(r));
  // Flags are two bits wide, lowest pair first: register 30 holds 0, 1, 2, 3 for states 1 to 4,
  // and register 31 starts with 2 and 3 for states 5 and 6.
  device->setControllerRegister(30, 0b11100100);
  device->setControllerRegister(31, 0b00001110);
  // State 1 combines registers 16 and 17, low byte first. State 6 is register 26 alone, since
  // adding 27 as a high byte would give 6938.
  EXPECT_EQ(requests->getCardStateValue(1), 16 + 256 * 17);
  EXPECT_EQ(requests->getCardStateValue(6), 26);
  EXPECT_EQ(requests->getCardstateFlag(1), 0);
  EXPECT_EQ(requests->getCardstateFlag(2), 1);
  EXPECT_EQ(requests->getCardstateFlag(4), 3);
  EXPECT_EQ(requests->getCardstateFlag(5), 2);
  EXPECT_EQ(requests->getCardstateFlag(6), 3);
  const std::size_t before = device->requests().size();
  for (ENCFX2_CARDSTATE bad : {0u, 7u}) {
    EXPECT_THROW(requests->getCardStateValue(bad), VQIOException);
    EXPECT_THROW(requests->getCardstateFlag(bad), VQIOException);
  }
  // Numbers outside 1 to 6 are refused before anything is sent to the device.
  EXPECT_EQ(device->requests().size(), before);
}

// Parameter bytes 0 and 1 form value and bytes 2 and 3 form index, low byte first. Request 3 has a
// fixed value whatever its parameter, and 223 needs none. A half-supplied word throws instead of
// being filled with zero.
TEST(IOCTLRequest, ValueAndIndexComeFromTheParameterBytes) {
  EXPECT_EQ(IOCTL<210>({0x45, 0x23, 0x01, 0x01}).value(), 0x2345);
  EXPECT_EQ(IOCTL<210>({0x45, 0x23, 0x01, 0x01}).index(), 0x0101);
  EXPECT_EQ(IOCTL<3>({9}).value(), 0xE600);
  EXPECT_EQ(IOCTL<223>().value(), 0);
  EXPECT_EQ(IOCTL<223>().requestType(), 0xC0);
  EXPECT_THROW(IOCTL<213>({4}).value(), std::out_of_range);
  EXPECT_THROW(IOCTL<210>({1, 2, 3}).index(), std::out_of_range);
}

}  // namespace
}  // namespace test
}  // namespace norvex
