#pragma once
// A PCIe device on the simulated driver, and helpers to build the bytes a
// device sends.

#include "DeviceID_RWNPCIE.hpp"
#include "HostPackageQMB.hpp"
#include "PackageHeaderQMB.hpp"
#include "SimPCIeDriver.hpp"

#include <chrono>
#include <memory>
#include <vector>

namespace norvex {
namespace test {

inline SimQMBConfig quietConfig(std::uint32_t serial = 4711) {
  SimQMBConfig config;
  config.serial = serial;
  config.demodRate = 0;
  config.statusInterval = std::chrono::hours(1);
  return config;
}

// One device package of blocks (address, flags, data) as the device sends it.
struct DeviceBlock {
  std::uint32_t address;
  std::uint16_t flags;
  std::vector<std::uint8_t> data;
};

inline std::vector<std::uint8_t> devicePackage(const std::vector<DeviceBlock>& blocks, std::uint16_t count,
                                               std::uint64_t timeStamp = 1000) {
  std::vector<std::uint8_t> body;
  for (const DeviceBlock& b : blocks) {
    BlockHeaderQMB(0, b.flags, std::uint32_t(b.data.size() / 4), b.address).encode(body);
    body.insert(body.end(), b.data.begin(), b.data.end());
  }
  PackageHeaderQMB header;
  header.firstWord_i = std::uint32_t(body.size() / 4);
  header.timeStamp_i = timeStamp;
  header.count_i = count;
  std::vector<std::uint8_t> out;
  qmb::appendPackagePrefix(out, header);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace test
}  // namespace norvex
