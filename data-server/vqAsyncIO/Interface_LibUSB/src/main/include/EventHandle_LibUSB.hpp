#pragma once
// One libusb transfer with its completion flag. The transfer's user data is
// the event handle itself; the completion callback only clears the flag, the
// buffer reads status and length afterwards.

#include <libusb.h>

#include <cstdint>
#include <memory>

namespace norvex {

class LibUSBApi;

struct FreeTransfer {
  std::shared_ptr<LibUSBApi> api;
  void operator()(libusb_transfer* transfer) const noexcept;
};

class EventHandle_LibUSB {
public:
  explicit EventHandle_LibUSB(const std::shared_ptr<LibUSBApi>& api);
  EventHandle_LibUSB(const EventHandle_LibUSB&) = delete;
  EventHandle_LibUSB& operator=(const EventHandle_LibUSB&) = delete;

  static void LIBUSB_CALL completedCallback(libusb_transfer* transfer);

  libusb_transfer* transfer() const noexcept { return transfer_i.get(); }
  bool inFlight() const noexcept { return inFlight_i != 0; }
  void setInFlight() noexcept { inFlight_i = 1; }

private:
  std::unique_ptr<libusb_transfer, FreeTransfer> transfer_i;
  // Written by the callback, which runs inside event handling on the thread
  // that waits, so it needs no lock.
  std::uint8_t inFlight_i = 1;
};

}  // namespace norvex
