#pragma once
// The board version node: a hardware version the device reports as one
// 32-bit word (byte 0 letter index, byte 1 minor, byte 2 major), shown to
// clients as text such as 1.5 or 1.5.B.

#include "NodeTemplate.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

struct BoardVersionDeviceAll {
  static constexpr const char* kTypeName = "BoardVersionDeviceAll";
  static constexpr std::size_t kSampleWords = 1;

  BoardVersionDeviceAll() = default;
  BoardVersionDeviceAll(std::uint64_t ts, std::string v) : timeStamp(ts), value(std::move(v)) {}

  static std::string text(std::uint32_t word);
  static std::string fromDouble(double) { return std::string(); }
  static std::string fromText(const std::string& text) { return text; }
  static double toDouble(const std::string& v) noexcept;
  static std::string getDevice(const std::uint8_t* in);

  std::uint64_t timeStamp = 0;
  std::string value;
};

template <>
void Node<BoardVersionDeviceAll>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;
template <>
void Node<BoardVersionDeviceAll>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const;

extern template class Node<BoardVersionDeviceAll>;

}  // namespace norvex
