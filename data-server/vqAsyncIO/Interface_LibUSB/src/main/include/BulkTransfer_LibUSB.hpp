#pragma once
// The part the read and write buffers share: one reusable bulk transfer on
// one endpoint, submitted on the device handle, completed by driving libusb's
// event handling on the caller's thread, and cancelled when its buffer goes.

#include "Handle_LibUSB.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvex {

class LibUSBApi;
class EventHandle_LibUSB;

namespace impl {

class BulkTransfer_LibUSB {
public:
  enum Direction_enum { DIRECTION_WRITE, DIRECTION_READ };

  struct Completion {
    int status = LIBUSB_TRANSFER_COMPLETED;
    std::size_t length = 0;
    // Non-zero when event handling itself failed; the transfer is then still
    // in flight and must be cancelled.
    int eventError = 0;
  };

  BulkTransfer_LibUSB(std::shared_ptr<LibUSBApi> api, Direction_enum direction, unsigned char endpoint);
  BulkTransfer_LibUSB(const BulkTransfer_LibUSB&) = delete;
  BulkTransfer_LibUSB& operator=(const BulkTransfer_LibUSB&) = delete;

  void setHandle(std::shared_ptr<Handle_LibUSB> handle) noexcept { handle_i = std::move(handle); }
  const std::shared_ptr<Handle_LibUSB>& handle() const noexcept { return handle_i; }
  void setTimeout(std::uint64_t milliseconds) noexcept { timeout_i = milliseconds; }
  std::uint64_t timeout() const noexcept { return timeout_i; }
  unsigned char endpoint() const noexcept { return endpoint_i; }

  bool pending() const noexcept { return pending_i; }
  // Submitted and its completion callback has not run yet.
  bool inProgress() const noexcept;

  // The library's result; the transfer is pending only after success.
  int submit(std::uint8_t* data, std::size_t length);
  // Waits for the callback of the pending transfer and clears pending,
  // unless event handling fails (see Completion::eventError).
  Completion wait();
  // Cancels a pending transfer. When its callback does not run within the
  // passes, the transfer and `storage` (the memory it writes or reads) go to
  // the device handle, and `storage` is left empty.
  void cancel(std::vector<std::uint8_t>& storage);

  static constexpr int kCancelPasses = 100;

private:
  const char* name() const noexcept { return direction_i == DIRECTION_READ ? "read" : "write"; }

  std::shared_ptr<LibUSBApi> api_i;
  Direction_enum direction_i;
  unsigned char endpoint_i;
  std::uint64_t timeout_i = 2000;
  std::shared_ptr<Handle_LibUSB> handle_i;
  // The handle the pending transfer was submitted on.
  std::shared_ptr<Handle_LibUSB> activeHandle_i;
  std::shared_ptr<EventHandle_LibUSB> event_i;
  bool pending_i = false;
};

}  // namespace impl
}  // namespace norvex
