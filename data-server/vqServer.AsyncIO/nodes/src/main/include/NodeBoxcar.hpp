#pragma once
// Boxcar nodes: the scaled output stream of one boxcar unit, and the scaling
// record of all units.
//
// Boxcar sample record: 16-byte entries of u64 time stamp and i64 raw value
// (the value in device units is the raw value shifted right by 16, sign
// kept). Scaling record: 16-byte entries, one per unit: f32 scale, i64
// offset (not aligned), 4 unused bytes.

#include "NodeTemplate.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

struct BoxcarDeviceQMB {
  static constexpr const char* kTypeName = "BoxcarDeviceQMB";
  static constexpr std::size_t kSampleWords = 4;

  BoxcarDeviceQMB() = default;
  BoxcarDeviceQMB(std::uint64_t ts, double v) : timeStamp(ts), value(v) {}

  static double fromDouble(double v) noexcept { return v; }
  static double toDouble(double v) noexcept { return v; }

  std::uint64_t timeStamp = 0;
  double value = 0.0;
};

struct scalingBoxcarDeviceQMB {
  static constexpr const char* kTypeName = "scalingBoxcarDeviceQMB";
  static constexpr std::size_t kSampleWords = 8;

  std::uint64_t timeStamp = 0;
  std::vector<float> scale = std::vector<float>(2, 0.0F);
  std::vector<std::int64_t> offset = std::vector<std::int64_t>(2, 0);
};

template <>
void Node<BoxcarDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp);
template <>
void Node<BoxcarDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
void Node<BoxcarDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
std::size_t Node<BoxcarDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);

template <>
void Node<scalingBoxcarDeviceQMB>::set(double value, std::uint64_t timeStamp);
template <>
void Node<scalingBoxcarDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp);
template <>
double Node<scalingBoxcarDeviceQMB>::value() const;
template <>
void Node<scalingBoxcarDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
void Node<scalingBoxcarDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
std::size_t Node<scalingBoxcarDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);

extern template class Node<BoxcarDeviceQMB>;
extern template class Node<scalingBoxcarDeviceQMB>;

}  // namespace norvex
