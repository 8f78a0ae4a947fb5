#pragma once
// Connects a device that a data server lists through a DAQConnection: waits
// until it is visible, then connects it on the first interface it offers.
// Shared by the end-to-end tests and the poll benchmark.

#include "DAQConnection.hpp"

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace test {

inline std::string byteText(DAQConnection& conn, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  conn.getByte(path, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// Throws the last failure when the device is not connected within about 90 s.
inline void connectListedDevice(DAQConnection& conn, const std::string& serial) {
  std::string upper = serial;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const auto visibleDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (byteText(conn, "/vq/devices/visible").find(upper) == std::string::npos &&
         std::chrono::steady_clock::now() < visibleDeadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string interfaces = byteText(conn, "/vq/devices/" + serial + "/interfaces");
  // The server takes the device's stream on fixed UDP ports, which a test run
  // in another build tree may hold for a while: try again until then.
  const auto connectDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (;;) {
    try {
      conn.connectDevice(serial, interfaces.substr(0, interfaces.find(',')), "");
      return;
    } catch (const VQAPIException&) {
      if (std::chrono::steady_clock::now() >= connectDeadline) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
}

}  // namespace test
}  // namespace norvex
