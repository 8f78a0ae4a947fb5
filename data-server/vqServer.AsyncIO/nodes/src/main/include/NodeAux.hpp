#pragma once
// Aux-input, DIO and arithmetic-unit nodes, and the aux-input scale factors.
//
// Aux-input data: 12-byte records of u64 time stamp, i16 count 0, i16
// count 1. DIO data: 12-byte records of u64 time stamp, u32 bits.
// Arithmetic-unit data: u32 N, u64 first time stamp (offset 4), u32 time
// stamp increment, f32 scale, then N 64-bit fixed-point words (bits 0-9
// flags, bit 8 marks an invalid value). Aux-input scaling: f32 factors.

#include "NodeScalar.hpp"
#include "NodeTemplate.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

struct AuxInNodeDeviceQMB {
  static constexpr const char* kTypeName = "AuxInNodeDeviceQMB";
  static constexpr std::size_t kSampleWords = 3;

  std::uint64_t timeStamp = 0;
  double ch0 = 0.0;  // volts
  double ch1 = 0.0;
};

struct DioNodeDeviceQMB {
  static constexpr const char* kTypeName = "DioNodeDeviceQMB";
  static constexpr std::size_t kSampleWords = 3;

  std::uint64_t timeStamp = 0;
  std::uint32_t bits = 0;
};

struct AuDeviceQMB : doubleDeviceAll {
  static constexpr const char* kTypeName = "AuDeviceQMB";
  using doubleDeviceAll::doubleDeviceAll;
  AuDeviceQMB() = default;
};

struct scalingAuxInDeviceQMB {
  static constexpr const char* kTypeName = "scalingAuxInDeviceQMB";
  static constexpr std::size_t kSampleWords = 8;

  std::uint64_t timeStamp = 0;
  std::vector<float> factors = std::vector<float>(8, 0.0F);
};

template <>
void Node<AuxInNodeDeviceQMB>::set(double value, std::uint64_t timeStamp);
template <>
void Node<AuxInNodeDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp);
template <>
double Node<AuxInNodeDeviceQMB>::value() const;
template <>
void Node<AuxInNodeDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
void Node<AuxInNodeDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
std::size_t Node<AuxInNodeDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);

template <>
void Node<DioNodeDeviceQMB>::set(double value, std::uint64_t timeStamp);
template <>
void Node<DioNodeDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp);
template <>
double Node<DioNodeDeviceQMB>::value() const;
template <>
void Node<DioNodeDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
void Node<DioNodeDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
std::size_t Node<DioNodeDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);

template <>
void Node<AuDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp);
template <>
std::size_t Node<AuDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);

template <>
void Node<scalingAuxInDeviceQMB>::set(double value, std::uint64_t timeStamp);
template <>
void Node<scalingAuxInDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp);
template <>
double Node<scalingAuxInDeviceQMB>::value() const;
template <>
void Node<scalingAuxInDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
void Node<scalingAuxInDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
std::size_t Node<scalingAuxInDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);

extern template class Node<AuxInNodeDeviceQMB>;
extern template class Node<DioNodeDeviceQMB>;
extern template class Node<AuDeviceQMB>;
extern template class Node<scalingAuxInDeviceQMB>;

}  // namespace norvex
