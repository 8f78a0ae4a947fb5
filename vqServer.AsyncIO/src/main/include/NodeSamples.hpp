#pragma once
// Sample types of the scalar and text node kinds: one time stamp (device
// clock ticks, 0 for a value that never came from the device) and one value.
// Each type also carries its conversions, so that Node<T> stays generic:
// from a double and from a text (a set), to a double (value), and its device
// encoding (serialize and append).
//
// The number types are polymorphic so that the kinds built on them (for
// instance the arithmetic-unit samples on doubleDeviceAll) can derive from
// them; the text type is a plain record.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

struct doubleDeviceAll {
  using value_type = double;
  static constexpr const char* kTypeName = "doubleDeviceAll";
  static constexpr std::size_t kRequestWords = 2;  // 32-bit words of one value on the device
  static constexpr bool kTakesDeviceData = true;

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

struct uint32DeviceAll {
  using value_type = std::uint32_t;
  static constexpr const char* kTypeName = "uint32DeviceAll";
  static constexpr std::size_t kRequestWords = 1;
  static constexpr bool kTakesDeviceData = true;

  uint32DeviceAll() = default;
  uint32DeviceAll(std::uint64_t ts, std::uint32_t v) : timeStamp(ts), value(v) {}
  uint32DeviceAll(const uint32DeviceAll&) = default;
  uint32DeviceAll& operator=(const uint32DeviceAll&) = default;
  virtual ~uint32DeviceAll() = default;

  // Truncates toward zero to 64 bits and keeps the low 32 (-1.0 gives 0xFFFFFFFF).
  static std::uint32_t fromDouble(double v) noexcept;
  static std::uint32_t fromText(const std::string& text);
  static double toDouble(std::uint32_t v) noexcept { return static_cast<double>(v); }
  static void putDevice(std::vector<std::uint8_t>& out, std::uint32_t v);
  static std::uint32_t getDevice(const std::uint8_t* in) noexcept;

  std::uint64_t timeStamp = 0;
  std::uint32_t value = 0;
};

struct int32DeviceAll {
  using value_type = std::int32_t;
  static constexpr const char* kTypeName = "int32DeviceAll";
  static constexpr std::size_t kRequestWords = 1;
  static constexpr bool kTakesDeviceData = true;

  int32DeviceAll() = default;
  int32DeviceAll(std::uint64_t ts, std::int32_t v) : timeStamp(ts), value(v) {}
  int32DeviceAll(const int32DeviceAll&) = default;
  int32DeviceAll& operator=(const int32DeviceAll&) = default;
  virtual ~int32DeviceAll() = default;

  // Truncates toward zero; NaN and values outside the 32-bit range give INT32_MIN.
  static std::int32_t fromDouble(double v) noexcept;
  static std::int32_t fromText(const std::string& text);
  static double toDouble(std::int32_t v) noexcept { return static_cast<double>(v); }
  static void putDevice(std::vector<std::uint8_t>& out, std::int32_t v);
  static std::int32_t getDevice(const std::uint8_t* in) noexcept;

  std::uint64_t timeStamp = 0;
  std::int32_t value = 0;
};

// Text values live only in the server (set by clients or the server itself);
// the device neither sends nor receives them through this kind.
struct StringDeviceAll {
  using value_type = std::string;
  static constexpr const char* kTypeName = "StringDeviceAll";
  static constexpr std::size_t kRequestWords = 1;
  static constexpr bool kTakesDeviceData = false;

  StringDeviceAll() = default;
  StringDeviceAll(std::uint64_t ts, std::string v) : timeStamp(ts), value(std::move(v)) {}

  // The text form of the double: "%.17g", or nan / inf with their sign.
  static std::string fromDouble(double v);
  static std::string fromText(const std::string& text) { return text; }
  static double toDouble(const std::string& v) noexcept;  // always a quiet NaN
  static void putDevice(std::vector<std::uint8_t>&, const std::string&) {}

  std::uint64_t timeStamp = 0;
  std::string value = "0";  // the text form of 0.0
};

}  // namespace norvex
