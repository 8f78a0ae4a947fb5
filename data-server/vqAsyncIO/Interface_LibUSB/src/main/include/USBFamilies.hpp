#pragma once
// The two device families on USB: product id, bulk buffer classes, their
// number and sizes. Interface_LibUSB is instantiated once per family.

#include "ReadBuffer_LibUSB.hpp"
#include "WriteBuffer_LibUSB.hpp"

#include <cstddef>
#include <cstdint>

namespace norvex {

// Both families carry the maker's vendor id.
constexpr std::uint16_t kUSBVendorId = 0x1E7B;

struct ProtocolKT7 {};
struct HardwareKT7USB {};
struct ProtocolQMB {};
struct HardwareQMBUSB {};

// First family.
struct USBKT7 {
  static constexpr std::uint16_t productId = 2;
  using WriteBuffer = WriteBuffer_LibUSB<ProtocolKT7, HardwareKT7USB>;
  using ReadBuffer = ReadBuffer_LibUSB<ProtocolKT7, HardwareKT7USB>;
  static constexpr std::size_t writeBufferCapacity = 16384;
  static constexpr std::size_t readBufferCount = 2;
  static constexpr std::size_t readBufferMaxSize = 262144;
};

// Second family.
struct USBQMB {
  static constexpr std::uint16_t productId = 3;
  using WriteBuffer = WriteBuffer_LibUSB<ProtocolQMB, HardwareQMBUSB>;
  using ReadBuffer = ReadBuffer_LibUSB<ProtocolQMB, HardwareQMBUSB>;
  static constexpr std::size_t writeBufferCapacity = 8192;
  static constexpr std::size_t readBufferCount = 512;
  static constexpr std::size_t readBufferMaxSize = 8192;
};

}  // namespace norvex
