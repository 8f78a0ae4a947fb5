#pragma once
// Helpers of the C API tests: owning wrappers of records and events, and
// bodies of the messages the fake servers send.

#include "ApiTestConnection.hpp"
#include "DataServerProcess.hpp"
#include "FakeSessionServer.hpp"
#include "LittleEndian.hpp"
#include "vqAPI.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {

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

}  // namespace test
}  // namespace norvex
