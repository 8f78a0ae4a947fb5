#pragma once
// The background task that loads a new FPGA bitstream or firmware image
// into a second-family device: it streams the image into the device's
// memory, writes the image's check value and length, waits until the device
// has taken the image, follows its progress and orders a soft reset.
//
// Device addresses (B = base of the device's update registers):
//   0x81000000 + n        write   image bytes from offset n on, in chunks
//   0x81000000 + length   write   the check value, one 32-bit word
//   B                     write   image length in 32-bit words
//   B + 4                 read    busy: 1 while the device processes the image
//   B + 8                 read    error: 0 when all is well
//   B + 12                read    progress of the device's processing, percent
//   0xDC1C                write   soft reset, value 1

#include "DeviceBackgroundTask.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class Resource;

namespace impl {

// A device that never starts, or stops making progress, fails its update
// instead of keeping the task (and its worker) waiting for ever.
struct UpdateTaskTimeouts {
  // From the length write until the device reports busy.
  std::chrono::milliseconds start{30000};
  // While busy, from the start or the last progress change on.
  std::chrono::milliseconds progress{120000};
};

class UpdateTask : public DeviceBackgroundTask {
public:
  enum State_enum : std::uint32_t {
    STATE_IDLE = 0,
    STATE_WRITING_DATA = 1,
    STATE_WRITING_CRC = 2,
    STATE_WRITING_LENGTH = 3,
    STATE_WAIT_START = 4,
    STATE_WAIT_DONE = 5,
    STATE_DONE_FAIL = 6,
    STATE_DONE_OK = 7,
  };

  using Timeouts = UpdateTaskTimeouts;

  static constexpr std::uint32_t kImageAddress = 0x81000000;
  static constexpr std::uint32_t kSoftResetAddress = 0xDC1C;
  static constexpr std::size_t kChunkSize = 1024;

  // Reads the image through a reader of its own. Subscribes the busy, error
  // and progress addresses in the session, so that their values reach it.
  UpdateTask(const std::shared_ptr<Resource>& resource, std::shared_ptr<SessionDataImpl> session, std::uint32_t base,
             std::string path, Timeouts timeouts = Timeouts());
  ~UpdateTask() override;

  bool execute(std::mutex& transportMutex, const std::shared_ptr<IODeviceBase>& transport) override;

  std::uint32_t state() const noexcept { return state_i; }
  // The device's upgrade node path; kept for whoever created the task.
  const std::string& path() const noexcept { return path_i; }

private:
  void writeData(std::mutex& transportMutex, const std::shared_ptr<IODeviceBase>& transport);
  void waitStart();
  void waitDone();
  void updateProgress(double fraction);
  void writeToDevice(std::mutex& transportMutex, const std::shared_ptr<IODeviceBase>& transport, std::uint32_t address,
                     std::vector<std::uint8_t> bytes);
  void writeWord(std::mutex& transportMutex, const std::shared_ptr<IODeviceBase>& transport, std::uint32_t address,
                 std::uint32_t value);
  // The value of the session's node at the address; VQNotFoundException
  // with `missing` when the session has none.
  double nodeValue(std::uint32_t address, const char* missing) const;
  void restartDeadline(std::chrono::milliseconds timeout);
  bool deadlinePassed() const;

  std::shared_ptr<Resource> resource_i;
  std::vector<std::uint8_t> buffer_i;
  std::uint64_t total_i = 0;
  std::uint32_t base_i;
  std::string path_i;
  std::uint32_t lastProgress_i = 0;
  Timeouts timeouts_i;
  std::uint64_t deadlineNs_i = 0;
};

}  // namespace impl
}  // namespace norvex
