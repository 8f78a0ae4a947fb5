// Conversions of the scalar and text data types.
#include "NodeScalar.hpp"

#include "IntegerFit.hpp"
#include "LittleEndian.hpp"
#include "VQException.hpp"

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <cstring>
#include <limits>

namespace norvex {

namespace {

template <class Integer>
Integer truncateOrMin(double v) noexcept {
  constexpr double lowest = static_cast<double>(std::numeric_limits<Integer>::min());  // -2^(bits-1), exact
  // For 64 bits lowest - 1.0 rounds to lowest, which then maps to lowest anyway.
  if (!(v > lowest - 1.0 && v < -lowest)) {
    return std::numeric_limits<Integer>::min();
  }
  return static_cast<Integer>(v);
}

// What a set of an integer node takes from a number; a value the type cannot
// hold is clamped to the end nearest to it, never wrapped.
template <class Integer>
Integer integerOfSet(double v) {
  const IntegerFit<Integer> fit = fitInteger<Integer>(v);
  if (!fit.number) VQ_THROW(VQException("NaN is no value of an integer node."));
  return fit.value;
}

}  // namespace

std::int64_t truncateToInt64(double v) noexcept { return truncateOrMin<std::int64_t>(v); }

std::int32_t truncateToInt32(double v) noexcept { return truncateOrMin<std::int32_t>(v); }

std::string doubleText(double v) { return boost::lexical_cast<std::string>(v); }

double doubleDeviceAll::fromText(const std::string& text) { return boost::lexical_cast<double>(text); }

void doubleDeviceAll::putDevice(std::vector<std::uint8_t>& out, double v) { le::putF64(out, v); }

double doubleDeviceAll::getDevice(const std::uint8_t* in) noexcept { return le::getF64(in); }

float floatDeviceAll::fromText(const std::string& text) { return boost::lexical_cast<float>(text); }

void floatDeviceAll::putDevice(std::vector<std::uint8_t>& out, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  le::putU32(out, bits);
}

float floatDeviceAll::getDevice(const std::uint8_t* in) noexcept {
  const std::uint32_t bits = le::getU32(in);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::int32_t int32DeviceAll::fromDouble(double v) { return integerOfSet<std::int32_t>(v); }

std::int32_t int32DeviceAll::fromText(const std::string& text) { return boost::lexical_cast<std::int32_t>(text); }

void int32DeviceAll::putDevice(std::vector<std::uint8_t>& out, std::int32_t v) { le::putI32(out, v); }

std::int32_t int32DeviceAll::getDevice(const std::uint8_t* in) noexcept { return le::getI32(in); }

std::uint32_t uint32DeviceAll::fromDouble(double v) { return integerOfSet<std::uint32_t>(v); }

std::uint32_t uint32DeviceAll::fromText(const std::string& text) { return boost::lexical_cast<std::uint32_t>(text); }

void uint32DeviceAll::putDevice(std::vector<std::uint8_t>& out, std::uint32_t v) { le::putU32(out, v); }

std::uint32_t uint32DeviceAll::getDevice(const std::uint8_t* in) noexcept { return le::getU32(in); }

std::uint64_t uint64DeviceAll::fromDouble(double v) { return integerOfSet<std::uint64_t>(v); }

std::uint64_t uint64DeviceAll::fromText(const std::string& text) { return boost::lexical_cast<std::uint64_t>(text); }

void uint64DeviceAll::putDevice(std::vector<std::uint8_t>& out, std::uint64_t v) { le::putU64(out, v); }

std::uint64_t uint64DeviceAll::getDevice(const std::uint8_t* in) noexcept { return le::getU64(in); }

double StringDeviceAll::toDouble(const std::string&) noexcept { return std::numeric_limits<double>::quiet_NaN(); }

}  // namespace norvex
