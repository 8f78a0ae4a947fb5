/*
 * Sends the content of one vector as a bulk transfer and empties it once the outcome is known. The
 * buffer is filled first, then writeAsync submits it without waiting, and waitAsync returns on
 * success or throws. The vector must stay unchanged in between, since the transfer reads from its
 * memory.
 */
#include "WriteBuffer_LibUSB.hpp"

#include "LibUSBErrorText.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

namespace norvex {
namespace impl {

WriteBuffer_LibUSBImpl::WriteBuffer_LibUSBImpl(std::shared_ptr<LibUSBApi> api, std::uint64_t maxSize)
    : transfer_i(std::move(api), BulkTransfer_LibUSB::DIRECTION_WRITE, kEndpoint), maxSize_i(maxSize) {
  buffer_i.reserve(maxSize_i);
}

WriteBuffer_LibUSBImpl::~WriteBuffer_LibUSBImpl() {
  try {
    cancel();
  } catch (const VQIOException& e) {
    VQLOG(error) << "Caught an exception during cancelling all pending transfers. "
                 << "This may result in resource leakage. " << e.what();
  } catch (const std::exception& e) {
    VQLOG(error) << "Caught an exception during cancelling all pending transfers. " << e.what();
  }
}

bool WriteBuffer_LibUSBImpl::writeAsync() {
  // Recorded separately because waitAsync clears buffer_i, after which its size no longer tells
  // how much was submitted.
  transferLength_i = buffer_i.size();
  const int result = transfer_i.submit(buffer_i.data(), buffer_i.size());
  if (result != LIBUSB_SUCCESS) {
    buffer_i.clear();
    VQ_THROW(VQIOInternalException("Write error during writeAsync(). " + getLibusbErrorText(result)));
  }
  return false;
}

bool WriteBuffer_LibUSBImpl::writeAsync(const std::uint8_t* data, std::size_t count) {
  // Tested before assign, which would overwrite or move the bytes that the running transfer still
  // reads.
  if (transfer_i.pending()) {
    VQ_THROW(VQIOInternalException("A USB transfer was submitted while the previous one is pending."));
  }
  buffer_i.assign(data, data + count);
  return writeAsync();
}

void WriteBuffer_LibUSBImpl::waitAsync() {
  if (!transfer_i.pending()) return;
  const BulkTransfer_LibUSB::Completion done = transfer_i.wait();
  if (done.eventError != 0) {
    cancel();
    VQ_THROW(VQIOInternalException("Write error during waitAsync(). " + getLibusbErrorText(done.eventError)));
  }
  // Cleared before the status is looked at, so a timed-out or failed write also leaves an empty
  // buffer and its bytes do not go out again with the next writeAsync.
  buffer_i.clear();
  if (done.status == LIBUSB_TRANSFER_COMPLETED) return;
  if (done.status == LIBUSB_TRANSFER_TIMED_OUT) VQ_THROW(VQIOTimeoutException("Write timeout during waitAsync()."));
  VQ_THROW(VQIOInternalException("Write error during waitAsync(). " + getLibusbTransferStatusText(done.status)));
}

void WriteBuffer_LibUSBImpl::cancel() {
  transfer_i.cancel(buffer_i);
  resetStorage();
}

void WriteBuffer_LibUSBImpl::resetStorage() {
  buffer_i.clear();
  // After a failed cancel the old storage went with its transfer.
  if (buffer_i.capacity() < maxSize_i) buffer_i.reserve(maxSize_i);
}

}  // namespace impl
}  // namespace norvex
