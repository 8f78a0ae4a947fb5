/*
 * Handles libusb events for one open device and keeps the transfers handed to adopt, with their
 * buffers, until their callback has run or the device is closed.
 */
#include "Handle_LibUSB.hpp"

#include "EventHandle_LibUSB.hpp"
#include "LibUSBApi.hpp"
#include "VQLogger.hpp"

#include <algorithm>

namespace norvex {

Handle_LibUSB::Handle_LibUSB(std::shared_ptr<LibUSBApi> api, libusb_device_handle* handle,
                             libusb_context* context) noexcept
    : api_i(std::move(api)), handle_i(handle), context_i(context) {}

Handle_LibUSB::~Handle_LibUSB() {
  if (handle_i != nullptr) api_i->close(handle_i);
  // Closing the device ends libusb's use of every transfer still in flight.
  if (!adopted_i.empty()) {
    VQLOG(debug) << "Released " << adopted_i.size() << " USB transfers that never completed.";
  }
  adopted_i.clear();
}

int Handle_LibUSB::handleEvents(std::chrono::microseconds timeout) {
  if (handle_i == nullptr) return LIBUSB_ERROR_NO_DEVICE;
  // Split into whole seconds and the rest: 10 ms arrives as 10000 microseconds and gives tv_sec 0,
  // tv_usec 10000.
  timeval tv{};
  tv.tv_sec = static_cast<decltype(tv.tv_sec)>(timeout.count() / 1000000);
  tv.tv_usec = static_cast<decltype(tv.tv_usec)>(timeout.count() % 1000000);
  const int result = api_i->handleEventsTimeout(context_i, &tv);
  // Callbacks run inside the call above, so adopted entries may have finished even if it returned
  // an error.
  if (!adopted_i.empty()) releaseCompleted();
  return result;
}

void Handle_LibUSB::adopt(std::shared_ptr<EventHandle_LibUSB> event, std::vector<std::uint8_t> storage) {
  adopted_i.push_back({std::move(event), std::move(storage)});
}

void Handle_LibUSB::releaseCompleted() {
  adopted_i.erase(
      std::remove_if(adopted_i.begin(), adopted_i.end(), [](const Adopted& entry) { return !entry.event->inFlight(); }),
      adopted_i.end());
}

}  // namespace norvex
