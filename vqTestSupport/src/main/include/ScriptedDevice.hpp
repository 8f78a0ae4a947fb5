#pragma once
// A device of a given type and node listing, served by a scripted data
// server, for the web UI's tests. Header only: it needs the web UI's device
// record, which the test-support library does not link.

#include "ConnectionFakeServer.hpp"
#include "Device.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {

struct ScriptedDevice {
  ConnectionFakeServer fake;
  std::unique_ptr<DAQConnection> conn;

  // `port` 0: a free one.
  ScriptedDevice(const std::string& serial, const std::string& type, const std::vector<std::string>& paths,
                 double clock = 60e6, std::uint16_t port = 0)
      : fake(port) {
    std::string listing;
    for (const std::string& p : paths) listing += (listing.empty() ? "" : "\n") + p;
    fake.setValue("/" + serial + "/clockbase", doubleValue(clock));
    fake.setValue("/" + serial + "/features/devtype", byteValue(type));
    fake.setValue("/" + serial + "/system/activeinterface", byteValue("1GbE"));
    fake.setListing("/" + serial, listing);
    conn = fake.connect();
  }

  // A device record detected from this listing.
  Device detect(const std::string& serial) {
    Device device;
    device.detectFeatures(*conn, serial);
    return device;
  }
};

}  // namespace test
}  // namespace norvex
