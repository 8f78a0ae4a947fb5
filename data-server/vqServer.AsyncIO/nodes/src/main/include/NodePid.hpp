#pragma once
// PID stream nodes: the raw stream node of a unit (never fed), the scaled
// value, error and shift streams, and the PID scaling record.
//
// PID stream record: 24-byte entries of u64 time stamp, i64 raw value, i64
// raw error. PID scaling record: 16-byte entries, one per unit: f32 value
// scale, f32 error scale, u64 centre point.

#include "NodeScalar.hpp"
#include "NodeTemplate.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

struct StreamPIDDeviceQMB : doubleDeviceAll {
  static constexpr const char* kTypeName = "StreamPIDDeviceQMB";
  using doubleDeviceAll::doubleDeviceAll;
  StreamPIDDeviceQMB() = default;
};

struct StreamPIDValueDeviceQMB : doubleDeviceAll {
  static constexpr const char* kTypeName = "StreamPIDValueDeviceQMB";
  using doubleDeviceAll::doubleDeviceAll;
  StreamPIDValueDeviceQMB() = default;
};

struct StreamPIDErrorDeviceQMB : doubleDeviceAll {
  static constexpr const char* kTypeName = "StreamPIDErrorDeviceQMB";
  using doubleDeviceAll::doubleDeviceAll;
  StreamPIDErrorDeviceQMB() = default;
};

struct StreamPIDShiftDeviceQMB : doubleDeviceAll {
  static constexpr const char* kTypeName = "StreamPIDShiftDeviceQMB";
  using doubleDeviceAll::doubleDeviceAll;
  StreamPIDShiftDeviceQMB() = default;
};

struct scalingPIDDeviceQMB {
  static constexpr const char* kTypeName = "scalingPIDDeviceQMB";
  static constexpr std::size_t kSampleWords = 16;
  static constexpr std::size_t kDefaultUnits = 16;

  scalingPIDDeviceQMB() = default;
  // Every unit's value scale v, error scale 1 and centre point 0.
  explicit scalingPIDDeviceQMB(double v) : value_i(kDefaultUnits, static_cast<float>(v)) {}

  // The device form: per entry value scale, error scale, centre point.
  void serialize(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;

  std::uint64_t timeStamp = 0;
  std::vector<float> value_i = std::vector<float>(kDefaultUnits, 0.0F);
  std::vector<float> error_i = std::vector<float>(kDefaultUnits, 1.0F);
  std::vector<std::uint64_t> centerPoint_i = std::vector<std::uint64_t>(kDefaultUnits, 0);
};

template <>
void Node<StreamPIDDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp);
template <>
std::size_t Node<StreamPIDDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);
template <>
void Node<StreamPIDValueDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp);
template <>
std::size_t Node<StreamPIDValueDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);
template <>
void Node<StreamPIDErrorDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp);
template <>
std::size_t Node<StreamPIDErrorDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);
template <>
void Node<StreamPIDShiftDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp);
template <>
std::size_t Node<StreamPIDShiftDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);

template <>
void Node<scalingPIDDeviceQMB>::set(double value, std::uint64_t timeStamp);
template <>
void Node<scalingPIDDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp);
template <>
double Node<scalingPIDDeviceQMB>::value() const;
template <>
void Node<scalingPIDDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
void Node<scalingPIDDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
std::size_t Node<scalingPIDDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);

extern template class Node<StreamPIDDeviceQMB>;
extern template class Node<StreamPIDValueDeviceQMB>;
extern template class Node<StreamPIDErrorDeviceQMB>;
extern template class Node<StreamPIDShiftDeviceQMB>;
extern template class Node<scalingPIDDeviceQMB>;

}  // namespace norvex
