#include "NodeSamples.hpp"

#include "LittleEndian.hpp"

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <limits>

namespace norvex {

namespace {

// Truncation toward zero for any double: NaN and values outside the target
// range give the range's minimum (the processor's "integer indefinite"),
// instead of the undefined behaviour of a plain cast.
template <class Integer>
Integer truncateOrMin(double v) noexcept {
  constexpr double lowest = static_cast<double>(std::numeric_limits<Integer>::min());  // -2^(bits-1), exact
  // For 64 bits lowest - 1.0 rounds to lowest, which then maps to lowest anyway.
  if (!(v > lowest - 1.0 && v < -lowest)) {
    return std::numeric_limits<Integer>::min();
  }
  return static_cast<Integer>(v);
}

}  // namespace

double doubleDeviceAll::fromText(const std::string& text) { return boost::lexical_cast<double>(text); }

void doubleDeviceAll::putDevice(std::vector<std::uint8_t>& out, double v) { le::putF64(out, v); }

double doubleDeviceAll::getDevice(const std::uint8_t* in) noexcept { return le::getF64(in); }

std::uint32_t uint32DeviceAll::fromDouble(double v) noexcept {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(truncateOrMin<std::int64_t>(v)));
}

std::uint32_t uint32DeviceAll::fromText(const std::string& text) {
  return boost::lexical_cast<std::uint32_t>(text);
}

void uint32DeviceAll::putDevice(std::vector<std::uint8_t>& out, std::uint32_t v) { le::putU32(out, v); }

std::uint32_t uint32DeviceAll::getDevice(const std::uint8_t* in) noexcept { return le::getU32(in); }

std::int32_t int32DeviceAll::fromDouble(double v) noexcept { return truncateOrMin<std::int32_t>(v); }

std::int32_t int32DeviceAll::fromText(const std::string& text) { return boost::lexical_cast<std::int32_t>(text); }

void int32DeviceAll::putDevice(std::vector<std::uint8_t>& out, std::int32_t v) { le::putI32(out, v); }

std::int32_t int32DeviceAll::getDevice(const std::uint8_t* in) noexcept { return le::getI32(in); }

std::string StringDeviceAll::fromDouble(double v) { return boost::lexical_cast<std::string>(v); }

double StringDeviceAll::toDouble(const std::string&) noexcept { return std::numeric_limits<double>::quiet_NaN(); }

}  // namespace norvex
