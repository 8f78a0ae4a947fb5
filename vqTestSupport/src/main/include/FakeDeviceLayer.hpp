#pragma once
// The device layer of a data server whose devices are fakes: one scripted
// device list holding a FakeDeviceID per serial, a scripted listener over it
// (CONNECT sets of the pseudo-device connect and disconnect them), and the
// real device worker over each fake transport with a stub model. Used by the
// test-only fake-device build of the server, by in-process tests and by the
// benchmarks; never by the shipped server.

#include "FakeDeviceID.hpp"
#include "ServerComposition.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {

class FakeDeviceLayer {
public:
  FakeDeviceLayer(const std::vector<std::uint32_t>& serials, const FakeDeviceSettings& settings);

  // A fresh layer for one router: its own list and listener over the same
  // devices.
  DeviceLayer operator()() const;

  const std::vector<std::shared_ptr<FakeDeviceID>>& devices() const { return devices_i; }

private:
  std::vector<std::shared_ptr<FakeDeviceID>> devices_i;
};

// Serial numbers from a comma-separated text such as "dev1000,dev1001" (the
// "dev" is optional, letters in any case). Throws VQException for anything
// else, and for an empty list.
std::vector<std::uint32_t> parseFakeDeviceSerials(const std::string& text);

}  // namespace test
}  // namespace norvex
