/*
 * Wraps one libusb transfer and clears its in-flight flag from the completion callback, which
 * finds the object again through user_data.
 */
#include "EventHandle_LibUSB.hpp"

#include "LibUSBApi.hpp"
#include "VQException.hpp"

namespace norvex {

void FreeTransfer::operator()(libusb_transfer* transfer) const noexcept {
  if (transfer != nullptr) api->freeTransfer(transfer);
}

EventHandle_LibUSB::EventHandle_LibUSB(const std::shared_ptr<LibUSBApi>& api)
    : transfer_i(api->allocTransfer(0), FreeTransfer{api}) {
  if (!transfer_i) VQ_THROW(VQIOInternalException("Could not allocate a USB transfer."));
  transfer_i->user_data = this;
}

// Runs inside libusb's event handling, whatever status the transfer ended with.
void LIBUSB_CALL EventHandle_LibUSB::completedCallback(libusb_transfer* transfer) {
  static_cast<EventHandle_LibUSB*>(transfer->user_data)->inFlight_i = 0;
}

}  // namespace norvex
