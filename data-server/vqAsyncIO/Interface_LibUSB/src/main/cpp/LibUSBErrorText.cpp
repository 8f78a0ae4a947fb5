/*
 * Turns libusb's numbers into text for logs and exceptions. There are two functions because libusb
 * has two separate numberings: calls return negative error codes, while a finished transfer
 * carries a status from zero upwards. A number passed to the wrong function ends in its default
 * text.
 */
#include "LibUSBErrorText.hpp"

#include <libusb.h>

namespace norvex {

// LIBUSB_SUCCESS has no case, so 0 would give "Unknown error 0 of libusb."; callers test for
// failure first.
std::string getLibusbErrorText(int errorCode) {
  switch (errorCode) {
    case LIBUSB_ERROR_IO: return "Libusb: Input/output error (LIBUSB_ERROR_IO).";
    case LIBUSB_ERROR_INVALID_PARAM: return "Libusb: Invalid parameter (LIBUSB_ERROR_INVALID_PARAM).";
    case LIBUSB_ERROR_ACCESS: return "Libusb: Access denied (insufficient permissions) (LIBUSB_ERROR_ACCESS).";
    case LIBUSB_ERROR_NO_DEVICE:
      return "Libusb: No such device (it may have been disconnected) (LIBUSB_ERROR_NO_DEVICE).";
    case LIBUSB_ERROR_NOT_FOUND: return "Libusb: Entity not found (LIBUSB_ERROR_NOT_FOUND).";
    case LIBUSB_ERROR_BUSY: return "Libusb: Resource busy (LIBUSB_ERROR_BUSY).";
    case LIBUSB_ERROR_TIMEOUT: return "Libusb: Operation timed out (LIBUSB_ERROR_TIMEOUT).";
    case LIBUSB_ERROR_OVERFLOW: return "Libusb: Overflow (LIBUSB_ERROR_OVERFLOW).";
    case LIBUSB_ERROR_PIPE: return "Libusb: Pipe error (LIBUSB_ERROR_PIPE).";
    case LIBUSB_ERROR_INTERRUPTED:
      return "Libusb: System call interrupted (perhaps due to signal) (LIBUSB_ERROR_INTERRUPTED).";
    case LIBUSB_ERROR_NO_MEM: return "Libusb: Insufficient memory (LIBUSB_ERROR_NO_MEM).";
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return "Operation not supported or unimplemented on this platform (LIBUSB_ERROR_NOT_SUPPORTED).";
    case LIBUSB_ERROR_OTHER: return "Libusb: Other error (LIBUSB_ERROR_OTHER).";
    // Keeps the number in the text, so a code without a case can still be looked up.
    default: return "Unknown error " + std::to_string(errorCode) + " of libusb.";
  }
}

// Expects the status field of a transfer, which libusb sets before it runs the callback; it means
// nothing while the transfer is in flight. Success has a text here, unlike above.
std::string getLibusbTransferStatusText(int status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return "Libusb: Transfer completed without error (LIBUSB_TRANSFER_COMPLETED).";
    case LIBUSB_TRANSFER_ERROR: return "Libusb: Transfer failed (LIBUSB_TRANSFER_ERROR).";
    case LIBUSB_TRANSFER_TIMED_OUT: return "Libusb: Transfer timed out (LIBUSB_TRANSFER_TIMED_OUT).";
    case LIBUSB_TRANSFER_CANCELLED: return "Libusb: Transfer was cancelled (LIBUSB_TRANSFER_CANCELLED).";
    case LIBUSB_TRANSFER_STALL:
      return "Libusb: For bulk/interrupt endpoints: halt condition detected (endpoint stalled). "
             "For control endpoints: control request not supported (LIBUSB_TRANSFER_STALL).";
    case LIBUSB_TRANSFER_NO_DEVICE: return "Libusb: Device was disconnected (LIBUSB_TRANSFER_NO_DEVICE).";
    case LIBUSB_TRANSFER_OVERFLOW: return "Libusb: Device sent more data than requested (LIBUSB_TRANSFER_OVERFLOW).";
    default: return "Unknown status " + std::to_string(status) + " of libusb.";
  }
}

}  // namespace norvex
