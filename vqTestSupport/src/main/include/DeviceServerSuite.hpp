#pragma once
// A test suite sharing one simulated device and one data server that has it
// connected as dev0, started once for the suite. `Suite` is the deriving
// fixture, so that each suite has servers of its own; its SetUpTestSuite
// calls startSuite. A failed start fails every test of the suite with the
// server's output.

#include "ConnectionDevice.hpp"
#include "DataServerProcess.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {

template <typename Suite>
class DeviceServerSuite : public ::testing::Test {
protected:
  static void startSuite(const std::string& deviceBinary, const std::string& serverBinary,
                         const std::string& rate = "2000", const std::vector<std::string>& extraDeviceArgs = {}) {
    failure_s = startDeviceAndServer(deviceBinary, serverBinary, device_s, server_s, rate, extraDeviceArgs);
  }
  static void TearDownTestSuite() {
    server_s.reset();
    device_s.reset();
  }
  void SetUp() override { ASSERT_EQ(failure_s, "") << (server_s ? server_s->output() : std::string()); }

  static inline std::unique_ptr<SimDeviceProcess> device_s;
  static inline std::unique_ptr<DataServerProcess> server_s;
  static inline std::string failure_s;
};

}  // namespace test
}  // namespace norvex
