#pragma once
// A simulated second-family network device on a loopback address of its own
// and an in-process data server that takes that static address (it sends no
// discovery datagram) and connects the device. Everything stays on loopback.

#include "BenchSessionClient.hpp"
#include "DataServerProperties.hpp"
#include "ExceptionCarrier.hpp"
#include "SimQMBDevice.hpp"
#include "vqAsyncServerSocket.hpp"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace norvex::bench {

struct SimQMBServer {
  explicit SimQMBServer(const test::SimQMBConfig& config = {}) {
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
    properties.port_i = 0;
    properties.interfaces_i = 2;  // IP, with the static loopback address only
    properties.deviceIp_i = address;
    server = std::make_shared<vqAsyncServerSocket>("Server", carrier, properties);
    port = server->listeningPort();
    server->start();
    control = std::make_unique<SessionClient>(port);
    // The server names a device on a static address by what its probe finds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const std::string visible = control->getText("/VQ/DEVICES/VISIBLE");
      std::size_t stop = std::string::npos;
      for (std::size_t at = visible.find("DEV"); at != std::string::npos; at = visible.find("DEV", at + 1)) {
        for (stop = at + 3; stop < visible.size() && std::isdigit(static_cast<unsigned char>(visible[stop]));) ++stop;
        if (stop > at + 3) {
          serial = visible.substr(at, stop - at);
          break;
        }
      }
      if (!serial.empty()) break;
      wait(end, "found");
    }
    control->setDouble("/VQ/DEVICES/" + serial + "/CONNECT", 1.0);
    while (control->getText("/VQ/DEVICES/CONNECTED").find(serial) == std::string::npos) wait(end, "connected");
  }
  ~SimQMBServer() {
    control.reset();
    server->terminate();
  }
  SimQMBServer(const SimQMBServer&) = delete;
  SimQMBServer& operator=(const SimQMBServer&) = delete;

  static void wait(std::chrono::steady_clock::time_point end, const char* what) {
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error(std::string("the device was not ") + what);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  std::unique_ptr<test::SimQMBNetDevice> device;
  std::string address;
  std::string serial;  // as the server names the device: DEV and digits
  DataServerProperties properties;
  exception::ExceptionCarrier carrier;
  std::shared_ptr<vqAsyncServerSocket> server;
  std::uint16_t port = 0;
  std::unique_ptr<SessionClient> control;
};

}  // namespace norvex::bench
