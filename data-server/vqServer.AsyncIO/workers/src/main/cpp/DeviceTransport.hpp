#pragma once
// The worker's transport to its device: the handle, the readiness handles its
// pauses wait on, and every write. Writes come from the worker and from the
// session threads alike, so each goes out with its flush under one lock.
//
// Threads. open() and io() are the worker thread's (io() polls and reads the
// serial without the lock, as only the worker does that); the writes and
// flush() may come from any thread.

#include "IODeviceBase.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace norvex {

class DeviceID;

namespace impl {

class DeviceTransport {
public:
  // Opens the device's transport; worker start-up.
  void open(DeviceID& device);

  IODeviceBase& io() { return *io_i; }
  const std::vector<int>& readinessHandles() const noexcept { return readinessHandles_i; }
  // For writers that lock for themselves (session requests, background tasks).
  std::mutex& mutex() noexcept { return mutex_i; }
  const std::shared_ptr<IODeviceBase>& handle() const noexcept { return io_i; }

  // Writes `bytes` to `address`, flushed; a non-zero reference asks for an
  // answer. The transport may take the bytes over.
  void write(std::uint32_t address, std::vector<std::uint8_t>& bytes, std::uint16_t reference);
  void writeWord(std::uint32_t address, std::uint32_t value);
  // Asks for `words` words at `address`, flushed.
  void request(std::uint32_t address, std::uint32_t words, std::uint16_t reference);
  void flush();
  // Tells the device the host's time.
  void announceHost();

private:
  std::shared_ptr<IODeviceBase> io_i;
  std::vector<int> readinessHandles_i;  // of io_i, taken at start-up
  std::mutex mutex_i;
};

}  // namespace impl
}  // namespace norvex
