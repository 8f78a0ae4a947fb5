#include "BulkTransfer_LibUSB.hpp"

#include "EventHandle_LibUSB.hpp"
#include "LibUSBApi.hpp"
#include "LibUSBErrorText.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <chrono>
#include <climits>

namespace norvex {
namespace impl {

BulkTransfer_LibUSB::BulkTransfer_LibUSB(std::shared_ptr<LibUSBApi> api, Direction_enum direction,
                                         unsigned char endpoint)
    : api_i(std::move(api)),
      direction_i(direction),
      endpoint_i(endpoint),
      event_i(std::make_shared<EventHandle_LibUSB>(api_i)) {}

bool BulkTransfer_LibUSB::inProgress() const noexcept { return pending_i && event_i->inFlight(); }

int BulkTransfer_LibUSB::submit(std::uint8_t* data, std::size_t length) {
  if (pending_i) VQ_THROW(VQIOInternalException("A USB transfer was submitted while the previous one is pending."));
  if (!handle_i || handle_i->get() == nullptr) VQ_THROW(VQIOInternalException("No USB device is open."));
  if (length > static_cast<std::size_t>(INT_MAX)) VQ_THROW(VQIOInternalException("USB transfer too large."));
  // A transfer handed to the device handle after a failed cancel is replaced here.
  if (!event_i) event_i = std::make_shared<EventHandle_LibUSB>(api_i);

  libusb_transfer* transfer = event_i->transfer();
  libusb_fill_bulk_transfer(transfer, handle_i->get(), endpoint_i, data, static_cast<int>(length),
                            &EventHandle_LibUSB::completedCallback, event_i.get(),
                            static_cast<unsigned int>(timeout_i));
  // The flag is set before submitting: libusb may complete the transfer from
  // any later event handling, and the callback must find it set.
  event_i->setInFlight();
  const int result = api_i->submitTransfer(transfer);
  if (result != LIBUSB_SUCCESS) return result;
  activeHandle_i = handle_i;
  pending_i = true;
  return result;
}

BulkTransfer_LibUSB::Completion BulkTransfer_LibUSB::wait() {
  Completion completion;
  while (event_i->inFlight()) {
    const int result = activeHandle_i->handleEvents(std::chrono::microseconds(5));
    if (result != LIBUSB_SUCCESS && result != LIBUSB_ERROR_INTERRUPTED) {
      completion.eventError = result;
      return completion;
    }
  }
  pending_i = false;
  activeHandle_i.reset();
  const libusb_transfer* transfer = event_i->transfer();
  completion.status = transfer->status;
  completion.length = transfer->actual_length > 0 ? static_cast<std::size_t>(transfer->actual_length) : 0;
  return completion;
}

void BulkTransfer_LibUSB::cancel(std::vector<std::uint8_t>& storage) {
  if (!pending_i) return;
  // Completed but not yet collected: libusb is done with it, nothing to cancel.
  if (!event_i->inFlight()) {
    pending_i = false;
    activeHandle_i.reset();
    return;
  }
  const int cancelled = api_i->cancelTransfer(event_i->transfer());
  if (cancelled != LIBUSB_SUCCESS) {
    VQLOG(error) << "Error during " << name() << " cancel. " << getLibusbErrorText(cancelled);
  }
  for (int pass = 0; pass < kCancelPasses && event_i->inFlight(); ++pass) {
    const int result = activeHandle_i->handleEvents(std::chrono::milliseconds(10));
    if (result != LIBUSB_SUCCESS) {
      VQLOG(error) << "Error while handling events during " << name() << " cancel. " << getLibusbErrorText(result);
      break;
    }
  }
  if (event_i->inFlight()) {
    VQLOG(error) << "Could not cancel all transfers. "
                 << "This should never happen as it will create resource leakage.";
    // libusb may still write into the storage or complete the transfer: both
    // stay with the device handle until the callback ran or the device closed.
    activeHandle_i->adopt(std::move(event_i), std::move(storage));
    event_i.reset();
    storage = std::vector<std::uint8_t>();
  }
  pending_i = false;
  activeHandle_i.reset();
}

}  // namespace impl
}  // namespace norvex
