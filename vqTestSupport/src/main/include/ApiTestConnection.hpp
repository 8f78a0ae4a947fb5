#pragma once
// C API fixtures for tests of modules that link the C API: an owning
// connection record, an owning event, and connecting a device that a data
// server lists. Header-only: the test-support library itself does not link
// the C API.

#include "vqAPI.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace test {

// A connection record that is destroyed with the test.
class ApiConnection {
public:
  ApiConnection() { EXPECT_EQ(vqAPIInit(&conn_i), VQ_RESULT_SUCCESS); }
  ~ApiConnection() {
    if (conn_i != nullptr) vqAPIDestroy(conn_i);
  }
  ApiConnection(const ApiConnection&) = delete;
  ApiConnection& operator=(const ApiConnection&) = delete;

  VQConnectionProxy* get() const noexcept { return conn_i; }
  operator VQConnectionProxy*() const noexcept { return conn_i; }

  VQResult_enum connect(std::uint16_t port, VQAPIVersion_enum level = VQ_API_VERSION_5,
                        const char* implementation = nullptr) {
    return vqAPIConnectEx(conn_i, "127.0.0.1", port, level, implementation);
  }

private:
  VQConnectionProxy* conn_i = nullptr;
};

struct EventDeleter {
  void operator()(VQEvent* event) const noexcept { vqAPIDeallocateEventEx(event); }
};
using ApiEvent = std::unique_ptr<VQEvent, EventDeleter>;
inline ApiEvent allocateEvent() { return ApiEvent(vqAPIAllocateEventEx()); }

// The text of a byte-array node; empty when it cannot be read.
inline std::string byteNodeText(VQConnectionProxy* conn, const std::string& path) {
  std::vector<unsigned char> buffer(65536);
  std::uint32_t length = 0;
  if (vqAPIGetValueB(conn, path.c_str(), buffer.data(), &length, static_cast<std::uint32_t>(buffer.size())) !=
      VQ_RESULT_SUCCESS) {
    return std::string();
  }
  return std::string(buffer.begin(), buffer.begin() + length);
}

// Waits until the server lists the device (serial in lower case, "dev0") as
// visible, then connects it on the first interface it offers.
inline ::testing::AssertionResult connectVisibleDevice(VQConnectionProxy* conn, const std::string& serial,
                                                       std::chrono::seconds wait = std::chrono::seconds(15)) {
  std::string upper = serial;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (byteNodeText(conn, "/vq/devices/visible").find(upper) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string interfaces = byteNodeText(conn, "/vq/devices/" + serial + "/interfaces");
  if (interfaces.empty()) return ::testing::AssertionFailure() << "the device " << serial << " was not found";
  const std::string deviceInterface = interfaces.substr(0, interfaces.find(','));
  const VQResult_enum result = vqAPIConnectDevice(conn, serial.c_str(), deviceInterface.c_str(), nullptr);
  if (result != VQ_RESULT_SUCCESS) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(result));
    return ::testing::AssertionFailure() << "connecting " << serial << " gave " << code;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace test
}  // namespace norvex
