#pragma once
// For tests that drive the real data server through the C API (vqAPICore,
// libvqAPI.so or libvqLV.so): reading a text node, and having the server
// connect the simulated network device. Header-only: only tests that link a
// copy of the C API include it.

#include "DataServerProcess.hpp"
#include "vqAPI.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace test {

// The text of a byte-array node; empty when it cannot be read.
inline std::string nodeText(VQConnectionProxy* conn, const std::string& path) {
  std::vector<unsigned char> buffer(65536);
  std::uint32_t length = 0;
  if (vqAPIGetValueB(conn, path.c_str(), buffer.data(), &length, static_cast<std::uint32_t>(buffer.size())) !=
      VQ_RESULT_SUCCESS) {
    return std::string();
  }
  return std::string(buffer.begin(), buffer.begin() + length);
}

// Connects the simulated device (a device at a static address is listed with
// serial 0) through the connection, once the server sees it.
inline void connectSimDevice(VQConnectionProxy* conn, const DataServerProcess& server) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (nodeText(conn, "/vq/devices/visible").find("DEV0") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string interfaces = nodeText(conn, "/vq/devices/dev0/interfaces");
  ASSERT_FALSE(interfaces.empty()) << "the device was not found:\n" << server.output();
  const std::string deviceInterface = interfaces.substr(0, interfaces.find(','));
  ASSERT_EQ(vqAPIConnectDevice(conn, "dev0", deviceInterface.c_str(), nullptr), VQ_RESULT_SUCCESS) << server.output();
}

}  // namespace test
}  // namespace norvex
