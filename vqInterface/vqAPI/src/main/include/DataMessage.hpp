#pragma once
// Bounds-checked reading of the bodies the servers send. Every length, count
// and path length taken from a body is checked against the body's size
// before it is used; a body that contradicts itself is a VQCommandException.

#include "SessionMessage.hpp"
#include "vqAPI.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvex {
namespace vqAPI {

// A data message (type 15): value type, count, path and the value data.
struct DataMessage {
  std::uint16_t valueType = 0;
  std::uint32_t count = 0;
  const char* path = nullptr;  // not terminated
  std::size_t pathLength = 0;
  const std::uint8_t* value = nullptr;
  std::size_t valueLength = 0;

  std::string pathText() const { return std::string(path, pathLength); }
};

// Parses a data body; false when it is shorter than its own fields say.
bool parseDataMessage(const std::uint8_t* body, std::size_t length, DataMessage& out) noexcept;

// Whether the value data hold what the value type and count announce: count
// records of a fixed-size type, or one record whose own length fields fit.
// Value types the client does not know are passed on unchecked.
bool valueDataConsistent(const DataMessage& message) noexcept;

// Copies a parsed data message into an event: the caller has checked the
// path (at most 255 bytes) and the value length (at most 4 MiB).
void fillEvent(VQEvent* event, const DataMessage& message) noexcept;

// The value data area of an event: directly behind its head.
inline std::uint8_t* eventData(VQEvent* event) noexcept {
  return reinterpret_cast<std::uint8_t*>(event) + sizeof(VQEvent);
}

}  // namespace vqAPI
}  // namespace norvex
