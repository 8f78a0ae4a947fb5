#pragma once
// Connects a device that a data server lists through a DAQConnection: waits
// until it is visible, then connects it on the first interface it offers.
// Shared by the end-to-end tests and the poll benchmark.

#include "DAQConnection.hpp"
#include "DataServerProcess.hpp"

#include <cctype>
#include <chrono>
#include <memory>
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

// Starts the simulated device (`rate` demodulator samples/s, 1.8 GHz clock, and
// any further options) and
// a data server that knows it, and connects the device as dev0; returns the
// failure text, empty on success.
inline std::string startDeviceAndServer(const std::string& deviceBinary, const std::string& serverBinary,
                                        std::unique_ptr<SimDeviceProcess>& device,
                                        std::unique_ptr<DataServerProcess>& server, const std::string& rate = "2000",
                                        const std::vector<std::string>& extraDeviceArgs = {}) {
  std::vector<std::string> deviceArgs{"--demod-rate", rate, "--clock", "1.8e9"};
  deviceArgs.insert(deviceArgs.end(), extraDeviceArgs.begin(), extraDeviceArgs.end());
  device = std::make_unique<SimDeviceProcess>(deviceBinary, deviceArgs);
  server = std::make_unique<DataServerProcess>(serverBinary, std::vector<std::string>{}, std::chrono::seconds(30),
                                               device->address());
  try {
    DAQConnection conn("127.0.0.1", server->port(), VQ_API_VERSION_5);
    conn.connect();
    connectListedDevice(conn, "dev0");
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::string();
}

}  // namespace test
}  // namespace norvex
