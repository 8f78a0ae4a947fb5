// Device worker's transport: opening it and writing to it under its lock.

#include "DeviceTransport.hpp"

#include "DeviceID.hpp"
#include "LittleEndian.hpp"

#include <ctime>

namespace norvex {
namespace impl {

namespace {

constexpr std::uint32_t kHostTimeAddress = 0x1010;

}  // namespace

void DeviceTransport::open(DeviceID& device) {
  io_i = device.createIO();
  readinessHandles_i = io_i->readinessHandles();
}

void DeviceTransport::write(std::uint32_t address, std::vector<std::uint8_t>& bytes, std::uint16_t reference) {
  std::lock_guard<std::mutex> lock(mutex_i);
  io_i->write(address, 0, bytes, reference);
  io_i->flush();
}

void DeviceTransport::writeWord(std::uint32_t address, std::uint32_t value) {
  std::vector<std::uint8_t> bytes;
  le::putU32(bytes, value);
  write(address, bytes, 0);
}

void DeviceTransport::request(std::uint32_t address, std::uint32_t words, std::uint16_t reference) {
  std::vector<std::uint8_t> none;
  std::lock_guard<std::mutex> lock(mutex_i);
  io_i->write(address, words, none, reference);
  io_i->flush();
}

void DeviceTransport::flush() {
  std::lock_guard<std::mutex> lock(mutex_i);
  io_i->flush();
}

void DeviceTransport::announceHost() {
  // Seconds since 1970 as a signed 32-bit count, sign-extended.
  const auto seconds = static_cast<std::int32_t>(std::time(nullptr));
  std::vector<std::uint8_t> bytes;
  le::putU64(bytes, static_cast<std::uint64_t>(static_cast<std::int64_t>(seconds)));
  write(kHostTimeAddress, bytes, 0);
}

}  // namespace impl
}  // namespace norvex
