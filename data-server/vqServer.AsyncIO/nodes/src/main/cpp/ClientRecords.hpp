#pragma once
// Pieces of a data-message body shared by the visitor's sources: the body
// head (value type, count, path) and the split of a backlog into bodies.

#include "LittleEndian.hpp"
#include "VQException.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace norvex {
namespace detail {

constexpr std::uint64_t kMaxRecordCount = std::numeric_limits<std::uint32_t>::max();

// Value type, count and path length.
constexpr std::uint64_t kBodyHeaderBytes = 8;

inline std::uint64_t headerBytes(const std::string& path) { return kBodyHeaderBytes + path.size(); }

inline void putHeader(std::vector<std::uint8_t>& out, std::uint16_t valueType, std::uint64_t count,
                      const std::string& path) {
  if (path.size() > std::numeric_limits<std::uint16_t>::max()) {
    VQ_THROW(
        VQInternalException("Node path of " + std::to_string(path.size()) + " bytes does not fit a data message."));
  }
  le::putU16(out, valueType);
  le::putU32(out, static_cast<std::uint32_t>(count));
  le::putU16(out, static_cast<std::uint16_t>(path.size()));
  out.insert(out.end(), path.begin(), path.end());
}

// Records that fit in one body after the header; a single record always goes,
// even one that alone exceeds the limit, so that nothing stalls.
inline std::uint64_t recordsThatFit(std::uint64_t unsent, std::uint64_t header, std::uint64_t recordBytes,
                                    std::uint64_t maxPayload) {
  const std::uint64_t room = maxPayload > header ? (maxPayload - header) / recordBytes : 0;
  return std::min({unsent, std::max<std::uint64_t>(room, 1), kMaxRecordCount});
}

}  // namespace detail
}  // namespace norvex
