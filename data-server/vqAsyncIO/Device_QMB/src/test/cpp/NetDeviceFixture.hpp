#pragma once
// A simulated network device on a loopback address of its own and a
// transport connected to it, polled the way a device worker polls.

#include "DeviceID_TCP.hpp"
#include "IOQMB_TCP.hpp"
#include "PortMap.hpp"
#include "SimQMBDevice.hpp"

#include <gtest/gtest.h>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace test {

// A loopback address no other test of this run is likely to use.
inline std::string someLoopbackAddress() {
  static std::mt19937 rng(std::random_device{}());
  return "127.0." + std::to_string(1 + rng() % 250) + "." + std::to_string(2 + rng() % 250);
}

// A UDP port that was free a moment ago, as the first port of a pool.
inline std::uint32_t freeUdpPort() {
  boost::asio::io_context io;
  boost::asio::ip::udp::socket s(io, boost::asio::ip::udp::endpoint(boost::asio::ip::udp::v4(), 0));
  return s.local_endpoint().port();
}

struct CopiedRecord {
  std::uint32_t address;
  std::uint16_t id;
  std::uint16_t flags;
  std::uint64_t timeStamp;
  std::vector<std::uint8_t> data;
};

struct Polled {
  std::vector<CopiedRecord> tcp;
  std::vector<CopiedRecord> udp;
};

// Polls until done(polled) or the time is up; records are copied at once,
// because they point into buffers that the next poll reuses.
inline bool pollUntil(IODeviceBase& io, Polled& polled, const std::function<bool(const Polled&)>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::vector<Seq_t> tcp, udp;
  while (std::chrono::steady_clock::now() < end) {
    tcp.clear();
    udp.clear();
    io.poll(tcp, udp);
    for (const auto* list : {&tcp, &udp}) {
      for (const Seq_t& r : *list) {
        (list == &tcp ? polled.tcp : polled.udp)
            .push_back({r.address_i, r.id_i, r.flags_i, r.timeStamp_i,
                        std::vector<std::uint8_t>(r.data_i, r.data_i + r.length_i)});
      }
    }
    if (done(polled)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

class NetDeviceTest : public ::testing::Test {
protected:
  void startDevice(const SimQMBConfig& config = SimQMBConfig()) {
    SimQMBNetDevice::Endpoints endpoints;
    endpoints.address = address_i;
    endpoints.tcpPort = 0;
    device_i = std::make_unique<SimQMBNetDevice>(config, endpoints);
    id_i = std::make_shared<DeviceID_TCP>(boost::asio::ip::make_address(address_i), device_i->tcpPort(), pool_i);
  }
  std::shared_ptr<IOQMB_TCP> connect(const TimingQMB& timing = TimingQMB()) {
    return std::make_shared<IOQMB_TCP>(id_i, timing);
  }

  std::string address_i = someLoopbackAddress();
  std::shared_ptr<PortMap> pool_i = std::make_shared<PortMap>(freeUdpPort());
  std::unique_ptr<SimQMBNetDevice> device_i;
  std::shared_ptr<DeviceID_TCP> id_i;
};

}  // namespace test
}  // namespace norvex
