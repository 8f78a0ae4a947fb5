#pragma once
// Settings of one data server run. Filled from the command line before any
// thread starts and only read afterwards, so it needs no lock.

#include <cstdint>
#include <string>

namespace norvex {

struct DataServerProperties {
  // Interfaces searched for devices: 1 USB, 2 IP, 8 PCIe.
  std::uint64_t interfaces_i = 0;
  // Device families searched: bit 0 the first (USB-only) family, bit 1 the second.
  std::uint64_t families_i = 0xFFFFFFFEull;
  std::uint32_t port_i = 8004;
  bool openOverride_i = false;
  std::string deviceIp_i;
  std::uint32_t devicePort_i = 8010;
  std::string deviceSerial_i;
  // Session buffer size in bytes; limits the body of one data message.
  std::uint64_t bufferSize_i = 65536;
  bool autoConnect_i = true;
  // The folder of the system-wide device preselection file, read when the
  // user's own is missing (a service's user has no home folder).
  std::string systemFolder_i = "/etc/vqdataserver";
};

}  // namespace norvex
