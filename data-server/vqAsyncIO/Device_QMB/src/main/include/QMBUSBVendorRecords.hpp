#pragma once
// The two records a second-family device sends over its USB control pipe:
// the information record (vendor request 0xC0) and the acquire record
// (vendor request 0xC3). Byte 1 of both is the device's error code.

#include "DeviceID.hpp"

#include <cstdint>

namespace norvex {

struct vendor_cmd_device_info_t {
  static constexpr std::uint8_t kRequest = 0xC0;
  std::uint8_t bytes[52];
};

struct vendor_cmd_acquire_device_t {
  static constexpr std::uint8_t kRequest = 0xC3;
  std::uint8_t bytes[5];
  // Non-zero while the device holds the connection as acquired.
  bool acquired() const noexcept { return bytes[4] != 0; }
};

namespace qmbusb {

// A non-zero error code throws VQException "Error <code> during vendor command.".
void checkVendorError(std::uint8_t errorCode);

// The defaults of a USB device's information before its record was read.
DeviceInfo defaultDeviceInfo();

// The record's fields that its version carries, over the defaults. Throws on
// a non-zero error code.
DeviceInfo decodeDeviceInfo(const vendor_cmd_device_info_t& record);

}  // namespace qmbusb
}  // namespace norvex
