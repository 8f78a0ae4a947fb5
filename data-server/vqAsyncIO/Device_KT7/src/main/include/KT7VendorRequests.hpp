#pragma once
// The first family's vendor requests on endpoint 0: the request objects that
// turn parameter bytes into the setup packet, the records read back, and the
// operations both the device list and the transport issue. Every request is
// device-to-host with an 8-byte reply: byte 1 the status (0 success), the
// data from byte 2 on (register bytes from byte 4 on).

#include "InterfaceLibUSBCore.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace norvex {

using KT7Reply = std::array<std::uint8_t, 8>;

namespace detail {
std::uint16_t ioctlValue(std::uint64_t request, const std::vector<std::uint8_t>& parameters);
std::uint16_t ioctlIndex(std::uint64_t request, const std::vector<std::uint8_t>& parameters);
}  // namespace detail

// One vendor request; the parameter bytes are never sent, they only feed
// value and index. Too few of them throw std::out_of_range.
template <std::uint64_t N>
class IOCTL {
public:
  IOCTL() = default;
  explicit IOCTL(std::vector<std::uint8_t> bytes) : parameters(std::move(bytes)) {}

  static constexpr std::uint8_t requestType() { return 0xC0; }
  static constexpr std::uint8_t request() { return static_cast<std::uint8_t>(N); }
  std::uint16_t value() const { return detail::ioctlValue(N, parameters); }
  std::uint16_t index() const { return detail::ioctlIndex(N, parameters); }

  std::vector<std::uint8_t> parameters;
};

// One control transfer of the request with an 8-byte reply. Time-out:
// VQIOTimeoutException "Timeout during IOCTL command."; other transfer errors
// and a reply shorter than 8 bytes: VQIOInternalException.
KT7Reply transferIOCTL(InterfaceLibUSBCore& usb, std::uint8_t request, std::uint16_t value, std::uint16_t index);
template <std::uint64_t N>
KT7Reply transferIOCTL(InterfaceLibUSBCore& usb, const IOCTL<N>& request) {
  return transferIOCTL(usb, request.request(), request.value(), request.index());
}

struct Version {
  std::uint32_t picMajor = 0;
  std::uint32_t picMinor = 0;
  std::uint32_t firmwareMajor = 0;
  std::uint32_t firmwareMinor = 0;
  // Reply byte 6 x 256 + reply byte 7.
  std::uint32_t extra = 0;
};

// Filled from the version request and registers 32 to 43.
struct VersionInfoKT7 {
  std::uint32_t partNumber = 0;  // registers 36 to 39
  std::uint32_t serial = 0;      // registers 32 to 35
  std::uint8_t firmwareMajor = 0;
  std::uint8_t firmwareMinor = 0;
  std::uint8_t picMajor = 0;
  std::uint8_t picMinor = 0;
  std::array<std::uint8_t, 4> registers40{};
};

struct DeviceStats {
  std::uint8_t status = 0;
  // Packets waiting in the endpoint: bits 4 to 6 of the status.
  std::uint8_t packets = 0;
  std::uint16_t value = 0;
};

struct ConfigStatus {
  static constexpr std::uint32_t kPicFlagComplete = 0x80;
  static constexpr std::uint32_t CONFIG_STATUS_BIT_INIT = 0x08;
  static constexpr std::uint32_t kConfigFlagTaking = 0x02;

  // Filler bytes the instrument still asks for during programming.
  std::uint32_t requestedBytes = 0;
  std::uint32_t picFlags = 0;
  std::uint32_t configFlags = 0;
};

// Card states 1 to 6 and their 2-bit flags.
using ENCFX2_CARDSTATE = std::uint32_t;
using ENCFX2_CARDSTATE_FLAG = std::uint8_t;

// The vendor-request operations on an open device.
class KT7VendorRequests {
public:
  explicit KT7VendorRequests(InterfaceLibUSBCore& usb) noexcept : usb_i(usb) {}

  // The status text differs between the device list and the transport.
  Version getVersions(const char* failText = "The IOCTL for getting the version data failed.");
  void clearPipe(std::uint8_t pipe);
  void reset(std::uint8_t unit);
  DeviceStats getStats(std::uint8_t endpoint);
  // Fills the vector from the register on, at most 4 bytes per request. The
  // register address wraps at 256; reads must be shorter than 256 bytes.
  void readRegister(std::uint8_t address, std::vector<std::uint8_t>& data);
  void readRegister(std::uint8_t address, std::vector<std::uint16_t>& words);
  void lockIn(std::uint8_t on);
  ConfigStatus getConfigStatus();
  void startProgram(std::size_t size, std::uint8_t mode);
  void dummyRead();
  std::uint32_t getVQValue(std::uint32_t index);
  void vendorReset(std::uint8_t on);
  std::array<std::uint16_t, 3> getRequest0Words();

  // Registers 32 to 39: the value of bytes 4 to 7, then that of bytes 0 to 3.
  std::pair<std::uint32_t, std::uint32_t> readVersionWords();
  std::array<std::uint8_t, 4> readVersionBytes();
  VersionInfoKT7 readVersionInfo(const char* versionFailText = "The IOCTL for getting the version data failed.");
  std::int32_t getCardStateValue(ENCFX2_CARDSTATE state);
  ENCFX2_CARDSTATE_FLAG getCardstateFlag(ENCFX2_CARDSTATE state);

private:
  // Request N; a non-zero status byte throws VQIOInternalException with the
  // text, or with the class's default message when the text is null.
  template <std::uint64_t N>
  KT7Reply issue(const IOCTL<N>& request, const char* failText);

  InterfaceLibUSBCore& usb_i;
};

}  // namespace norvex
