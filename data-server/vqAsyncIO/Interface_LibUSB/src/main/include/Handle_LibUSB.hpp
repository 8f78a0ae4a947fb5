#pragma once
// The open device as the interface object, its claim record and its bulk
// buffers share it. The handle is closed when the last of them lets go.
//
// A transfer whose cancellation never completed may still be owned by libusb:
// its buffer hands it over with its storage (adopt), and the handle keeps both
// until the completion callback has run or, at the latest, until the device
// is closed, after which libusb no longer touches them.

#include <libusb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvex {

class LibUSBApi;
class EventHandle_LibUSB;

class Handle_LibUSB {
public:
  // Nothing open.
  Handle_LibUSB() = default;
  Handle_LibUSB(std::shared_ptr<LibUSBApi> api, libusb_device_handle* handle, libusb_context* context) noexcept;
  ~Handle_LibUSB();
  Handle_LibUSB(const Handle_LibUSB&) = delete;
  Handle_LibUSB& operator=(const Handle_LibUSB&) = delete;

  libusb_device_handle* get() const noexcept { return handle_i; }
  libusb_context* context() const noexcept { return context_i; }
  LibUSBApi& api() const noexcept { return *api_i; }

  // One pass of libusb's event handling on the context; the library's result.
  int handleEvents(std::chrono::microseconds timeout);

  // Keeps a transfer libusb may still own, and the memory it points into.
  void adopt(std::shared_ptr<EventHandle_LibUSB> event, std::vector<std::uint8_t> storage);
  std::size_t adoptedCount() const noexcept { return adopted_i.size(); }

private:
  struct Adopted {
    std::shared_ptr<EventHandle_LibUSB> event;
    std::vector<std::uint8_t> storage;
  };
  // Lets go of the adopted transfers whose callback has run.
  void releaseCompleted();

  std::shared_ptr<LibUSBApi> api_i;
  libusb_device_handle* handle_i = nullptr;
  libusb_context* context_i = nullptr;
  std::vector<Adopted> adopted_i;
};

}  // namespace norvex
