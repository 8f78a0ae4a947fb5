#pragma once
// Helpers of the C API tests: owning wrappers of records and events, and
// bodies of the messages the fake servers send.

#include "DataServerProcess.hpp"
#include "FakeSessionServer.hpp"
#include "LittleEndian.hpp"
#include "vqAPI.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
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

inline std::vector<std::uint8_t> f64Bytes(double value) {
  std::vector<std::uint8_t> bytes;
  le::putF64(bytes, value);
  return bytes;
}

inline std::vector<std::uint8_t> i64Bytes(std::int64_t value) {
  std::vector<std::uint8_t> bytes;
  le::putI64(bytes, value);
  return bytes;
}

inline std::vector<std::uint8_t> byteBlock(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  le::putU32(bytes, static_cast<std::uint32_t>(text.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

inline std::vector<std::uint8_t> demodSamples(std::uint64_t firstTimeStamp, int count) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    VQDemodSample sample{};
    sample.timeStamp = firstTimeStamp + static_cast<std::uint64_t>(i) * 16;
    sample.x = i;
    sample.y = -i;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&sample);
    bytes.insert(bytes.end(), raw, raw + sizeof sample);
  }
  return bytes;
}

// Answers a get (4) with 6 {1} and one data message of the given value.
inline void answerGet(FakeSessionServer& server, const FakeMessage& request, std::uint16_t valueType,
                      const std::vector<std::uint8_t>& value) {
  server.send(6, request.reference, FakeSessionServer::countBody(1));
  server.send(15, request.reference, FakeSessionServer::dataBody(valueType, 1, request.path(), value));
}

// A byte-array node's text; empty when the get fails.
inline std::string textValue(VQConnectionProxy* conn, const std::string& path) {
  std::vector<unsigned char> buffer(65536);
  std::uint32_t length = 0;
  if (vqAPIGetValueB(conn, path.c_str(), buffer.data(), &length, static_cast<std::uint32_t>(buffer.size())) !=
      VQ_RESULT_SUCCESS) {
    return std::string();
  }
  return std::string(buffer.begin(), buffer.begin() + length);
}

// Connects the simulated device of a server started with its static address
// (listed as dev0) through the C API, once the server sees it.
inline void connectSimDevice(VQConnectionProxy* conn, const DataServerProcess& server) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (textValue(conn, "/vq/devices/visible").find("DEV0") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string interfaces = textValue(conn, "/vq/devices/dev0/interfaces");
  ASSERT_FALSE(interfaces.empty()) << "the device was not found:\n" << server.output();
  const std::string deviceInterface = interfaces.substr(0, interfaces.find(','));
  ASSERT_EQ(vqAPIConnectDevice(conn, "dev0", deviceInterface.c_str(), nullptr), VQ_RESULT_SUCCESS) << server.output();
}

}  // namespace test
}  // namespace norvex
