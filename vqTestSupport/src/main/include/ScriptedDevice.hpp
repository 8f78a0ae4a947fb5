#pragma once
// A device of a given type and node listing, served by a scripted data
// server, for the web UI's tests. Header only: it needs the web UI's device
// record, which the test-support library does not link.

#include "ConnectionFakeServer.hpp"
#include "Device.hpp"

#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {

struct ScriptedDevice {
  ConnectionFakeServer fake;
  std::unique_ptr<DAQConnection> conn;

  ScriptedDevice(const std::string& serial, const std::string& type, const std::vector<std::string>& paths,
                 double clock = 60e6) {
    std::string listing;
    for (const std::string& p : paths) listing += (listing.empty() ? "" : "\n") + p;
    fake.setValue("/" + serial + "/clockbase", doubleValue(clock));
    fake.setValue("/" + serial + "/features/devtype", byteValue(type));
    fake.setValue("/" + serial + "/system/activeinterface", byteValue("1GbE"));
    fake.setListing("/" + serial, listing);
    conn = fake.connect();
    // A new scripted server may be given the port of one before it, with
    // another device under the same name: what the web server kept of that
    // one is not this one's, as when a session loses its data server.
    Device::forgetDescriptions(conn->host(), conn->port());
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
