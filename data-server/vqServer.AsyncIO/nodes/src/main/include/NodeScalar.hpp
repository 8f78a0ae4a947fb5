#pragma once
// Data types of the scalar and text nodes: one time stamp (device clock
// ticks, 0 for a value that never came from the device) and one value. Each
// type carries its conversions, so that Node<T> stays generic: from a double
// and from a text (a set), to a double (value), and its device form
// (serializeAll and append).
//
// The number types are polymorphic so that the types built on them (the
// arithmetic-unit and PID stream samples on doubleDeviceAll) can derive from
// them; the text type is a plain record.

#include "NodeTemplate.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

// Truncation toward zero for any double: NaN and values outside the target
// range give the range's minimum (the processor's "integer indefinite")
// instead of the undefined behaviour of a plain cast.
std::int64_t truncateToInt64(double v) noexcept;
std::int32_t truncateToInt32(double v) noexcept;

// The text form of a double: "%.17g", or nan / inf with the sign bit's minus.
std::string doubleText(double v);

struct doubleDeviceAll {
  static constexpr const char* kTypeName = "doubleDeviceAll";
  static constexpr std::size_t kSampleWords = 2;  // 32-bit words of one value on the device

  doubleDeviceAll() = default;
  doubleDeviceAll(std::uint64_t ts, double v) : timeStamp(ts), value(v) {}
  doubleDeviceAll(const doubleDeviceAll&) = default;
  doubleDeviceAll& operator=(const doubleDeviceAll&) = default;
  virtual ~doubleDeviceAll() = default;

  static double fromDouble(double v) noexcept { return v; }
  static double fromText(const std::string& text);  // boost::bad_lexical_cast
  static double toDouble(double v) noexcept { return v; }
  static void putDevice(std::vector<std::uint8_t>& out, double v);
  static double getDevice(const std::uint8_t* in) noexcept;

  std::uint64_t timeStamp = 0;
  double value = 0.0;
};

struct floatDeviceAll {
  static constexpr const char* kTypeName = "floatDeviceAll";
  static constexpr std::size_t kSampleWords = 1;

  floatDeviceAll() = default;
  floatDeviceAll(std::uint64_t ts, float v) : timeStamp(ts), value(v) {}
  floatDeviceAll(const floatDeviceAll&) = default;
  floatDeviceAll& operator=(const floatDeviceAll&) = default;
  virtual ~floatDeviceAll() = default;

  static float fromDouble(double v) noexcept { return static_cast<float>(v); }
  static float fromText(const std::string& text);
  static double toDouble(float v) noexcept { return v; }
  static void putDevice(std::vector<std::uint8_t>& out, float v);
  static float getDevice(const std::uint8_t* in) noexcept;

  std::uint64_t timeStamp = 0;
  float value = 0.0F;
};

struct int32DeviceAll {
  static constexpr const char* kTypeName = "int32DeviceAll";
  static constexpr std::size_t kSampleWords = 1;

  int32DeviceAll() = default;
  int32DeviceAll(std::uint64_t ts, std::int32_t v) : timeStamp(ts), value(v) {}
  int32DeviceAll(const int32DeviceAll&) = default;
  int32DeviceAll& operator=(const int32DeviceAll&) = default;
  virtual ~int32DeviceAll() = default;

  // fitInteger: truncated toward zero, beyond the range the nearest end; NaN
  // is refused with VQException.
  static std::int32_t fromDouble(double v);
  static std::int32_t fromText(const std::string& text);
  static double toDouble(std::int32_t v) noexcept { return static_cast<double>(v); }
  static void putDevice(std::vector<std::uint8_t>& out, std::int32_t v);
  static std::int32_t getDevice(const std::uint8_t* in) noexcept;

  std::uint64_t timeStamp = 0;
  std::int32_t value = 0;
};

struct uint32DeviceAll {
  static constexpr const char* kTypeName = "uint32DeviceAll";
  static constexpr std::size_t kSampleWords = 1;

  uint32DeviceAll() = default;
  uint32DeviceAll(std::uint64_t ts, std::uint32_t v) : timeStamp(ts), value(v) {}
  uint32DeviceAll(const uint32DeviceAll&) = default;
  uint32DeviceAll& operator=(const uint32DeviceAll&) = default;
  virtual ~uint32DeviceAll() = default;

  // As int32DeviceAll's: -1.0 gives 0, 1e12 gives 0xFFFFFFFF.
  static std::uint32_t fromDouble(double v);
  static std::uint32_t fromText(const std::string& text);
  static double toDouble(std::uint32_t v) noexcept { return static_cast<double>(v); }
  static void putDevice(std::vector<std::uint8_t>& out, std::uint32_t v);
  static std::uint32_t getDevice(const std::uint8_t* in) noexcept;

  std::uint64_t timeStamp = 0;
  std::uint32_t value = 0;
};

struct uint64DeviceAll {
  static constexpr const char* kTypeName = "uint64DeviceAll";
  static constexpr std::size_t kSampleWords = 2;

  uint64DeviceAll() = default;
  uint64DeviceAll(std::uint64_t ts, std::uint64_t v) : timeStamp(ts), value(v) {}
  uint64DeviceAll(const uint64DeviceAll&) = default;
  uint64DeviceAll& operator=(const uint64DeviceAll&) = default;
  virtual ~uint64DeviceAll() = default;

  // As int32DeviceAll's: -1.0 gives 0, 1e20 gives 2^64 - 1.
  static std::uint64_t fromDouble(double v);
  static std::uint64_t fromText(const std::string& text);
  static double toDouble(std::uint64_t v) noexcept { return static_cast<double>(v); }
  static void putDevice(std::vector<std::uint8_t>& out, std::uint64_t v);
  static std::uint64_t getDevice(const std::uint8_t* in) noexcept;

  std::uint64_t timeStamp = 0;
  std::uint64_t value = 0;
};

// Text values live only in the server (set by clients or the server itself);
// the device neither sends nor receives them through this type.
struct StringDeviceAll {
  static constexpr const char* kTypeName = "StringDeviceAll";
  static constexpr std::size_t kSampleWords = 1;

  StringDeviceAll() = default;
  StringDeviceAll(std::uint64_t ts, std::string v) : timeStamp(ts), value(std::move(v)) {}

  static std::string fromDouble(double v) { return doubleText(v); }
  static std::string fromText(const std::string& text) { return text; }
  static double toDouble(const std::string& v) noexcept;  // always a quiet NaN
  static void putDevice(std::vector<std::uint8_t>&, const std::string&) {}

  std::uint64_t timeStamp = 0;
  std::string value = "0";  // the text form of 0.0
};

// A text node takes no device data: the record is consumed, nothing stored.
template <>
std::size_t Node<StringDeviceAll>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates);

extern template class Node<doubleDeviceAll>;
extern template class Node<floatDeviceAll>;
extern template class Node<int32DeviceAll>;
extern template class Node<uint32DeviceAll>;
extern template class Node<uint64DeviceAll>;
extern template class Node<StringDeviceAll>;

}  // namespace norvex
