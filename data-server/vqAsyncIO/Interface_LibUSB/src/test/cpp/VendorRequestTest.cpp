// Vendor control requests: the whole record or an error, never stale bytes.

#include "LibUSBErrorText.hpp"
#include "SimBusFixture.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

namespace norvex {
namespace test {
namespace {

// The calls below pass no length, so the request takes it from this type. Its 52 bytes are the
// total named in the expected messages.
struct InfoRecord {
  std::uint8_t bytes[52];
};

// A row either expects the record, with an empty thrown text, or names the complete message. The
// timeout flag then selects the exception type that must carry it.
struct ControlCase {
  const char* name;
  int replyLength;     // negative: the whole record
  int controlResult;   // a libusb error instead of a reply
  const char* thrown;  // empty: the record arrives
  bool timeout;
};

// Test names in CTest stay the same from run to run.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class VendorRequest : public SimBusFixture, public ::testing::WithParamInterface<ControlCase> {};

// The device is opened but not claimed, which is enough for these control requests.
TEST_P(VendorRequest, DeliversTheWholeRecordOrThrows) {
  const ControlCase& c = GetParam();
  plug();
  device->setReplyLength(c.replyLength);
  device->setControlResult(c.controlResult);
  QMBInterface usb(sim);
  usb.openDevice({1, 2});
  InfoRecord record;
  // The marker makes leftovers visible: after a failure no byte may still be 0xEE, and after a
  // success all 52 must equal the encoded record.
  std::memset(record.bytes, 0xEE, sizeof record.bytes);
  if (std::string(c.thrown).empty()) {
    usb.transferIOCTL(true, SimQMBUSBDevice::kRequestInfo, 0, 0, record);
    const auto expected = SimQMBUSBDevice::encodeInfo(SimQMBUSBInfo());
    EXPECT_EQ(std::vector<std::uint8_t>(record.bytes, record.bytes + sizeof record.bytes), expected);
    return;
  }
  try {
    usb.transferIOCTL(true, SimQMBUSBDevice::kRequestInfo, 0, 0, record);
    ADD_FAILURE() << "record taken";
  } catch (const VQIOTimeoutException& e) {
    EXPECT_TRUE(c.timeout);
    EXPECT_STREQ(e.what(), c.thrown);
  } catch (const VQIOInternalException& e) {
    EXPECT_FALSE(c.timeout);
    EXPECT_STREQ(e.what(), c.thrown);
  }
  // Nothing of an earlier content survives a failed request.
  for (std::uint8_t byte : record.bytes) EXPECT_NE(byte, 0xEE);
}

// A short reply is no error for libusb, which just returns the count, so the length has to be
// checked separately. One missing byte is enough to fail, and a length of 0 is a real empty reply,
// since only negative values mean the whole record.
const ControlCase controlCases[] = {
    {"Whole", -1, 0, "", false},
    {"Short", 51, 0, "Vendor command 192 transferred 51 of 52 bytes.", false},
    {"Empty", 0, 0, "Vendor command 192 transferred 0 of 52 bytes.", false},
    {"Timeout", -1, LIBUSB_ERROR_TIMEOUT, "Timeout during IOCTL command.", true},
    {"Pipe", -1, LIBUSB_ERROR_PIPE, "Libusb: Pipe error (LIBUSB_ERROR_PIPE).", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, VendorRequest, ::testing::ValuesIn(controlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// These numbers lie outside what the texts cover: 0 is success and not an error, -13 follows the
// last consecutive error code -12, and 7 follows the last transfer status 6.
TEST(LibusbTexts, FallbackTextsCarryTheSignedNumber) {
  EXPECT_EQ(getLibusbErrorText(0), "Unknown error 0 of libusb.");
  EXPECT_EQ(getLibusbErrorText(-13), "Unknown error -13 of libusb.");
  EXPECT_EQ(getLibusbErrorText(LIBUSB_ERROR_NOT_SUPPORTED),
            "Operation not supported or unimplemented on this platform (LIBUSB_ERROR_NOT_SUPPORTED).");
  EXPECT_EQ(getLibusbErrorText(LIBUSB_ERROR_OTHER), "Libusb: Other error (LIBUSB_ERROR_OTHER).");
  EXPECT_EQ(getLibusbTransferStatusText(7), "Unknown status 7 of libusb.");
  EXPECT_EQ(getLibusbTransferStatusText(-1), "Unknown status -1 of libusb.");
}

}  // namespace
}  // namespace test
}  // namespace norvex
