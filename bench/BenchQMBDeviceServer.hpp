#pragma once
// A simulated second-family network device on a loopback address of its own
// and an in-process data server that takes that static address (no
// discovery datagram leaves the host) and connects the device.

#include "BenchDataServer.hpp"
#include "BenchSessionClient.hpp"
#include "DataServerProperties.hpp"
#include "SimQMBDevice.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace norvex {
namespace bench {

struct QMBDeviceServer {
  // The device streams no demodulator records until told to.
  QMBDeviceServer() {
    test::SimQMBConfig config;
    config.demodRate = 0;
    std::mt19937 rng(std::random_device{}());
    for (int tries = 0; !device && tries < 20; ++tries) {
      test::SimQMBNetDevice::Endpoints endpoints;
      endpoints.address = "127.0." + std::to_string(1 + rng() % 250) + "." + std::to_string(2 + rng() % 250);
      try {
        device = std::make_unique<test::SimQMBNetDevice>(config, endpoints);
        address = endpoints.address;
      } catch (const std::exception&) {
      }
    }
    if (!device) throw std::runtime_error("no loopback address for the simulated device");
    DataServerProperties properties;
    properties.interfaces_i = 2;  // IP, with the static loopback address only
    properties.deviceIp_i = address;
    data = std::make_unique<DataServer>(properties);
    port = data->port;
    SessionClient control(port);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (control.getText("/VQ/DEVICES/VISIBLE").find("DEV0") == std::string::npos) wait(end, "found");
    control.setDouble("/VQ/DEVICES/DEV0/CONNECT", 1.0);
    while (control.getText("/VQ/DEVICES/CONNECTED").find("DEV0") == std::string::npos) wait(end, "connected");
  }
  QMBDeviceServer(const QMBDeviceServer&) = delete;
  QMBDeviceServer& operator=(const QMBDeviceServer&) = delete;

  static void wait(std::chrono::steady_clock::time_point end, const char* what) {
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error(std::string("the device was not ") + what);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  std::unique_ptr<test::SimQMBNetDevice> device;
  std::string address;
  std::unique_ptr<DataServer> data;  // goes before the device
  std::uint16_t port = 0;
};

}  // namespace bench
}  // namespace norvex
