/*
 * Receives blocks over one bulk IN transfer into a vector that is reused from read to read. A read
 * goes through readAsync, then waitAsync, then decoding from position_i; blockSize_i holds the
 * requested length once the transfer is submitted and the received length after a successful or
 * timed-out wait. Size changes and new reads are refused while a transfer is pending, because
 * libusb still holds a pointer into the vector's memory.
 */
#include "ReadBuffer_LibUSB.hpp"

#include "LibUSBErrorText.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <algorithm>

namespace norvex {

ReadBuffer_LibUSBImpl::ReadBuffer_LibUSBImpl(std::shared_ptr<LibUSBApi> api)
    : transfer_i(std::move(api), impl::BulkTransfer_LibUSB::DIRECTION_READ, 0x80 | kEndpointNumber) {}

ReadBuffer_LibUSBImpl::~ReadBuffer_LibUSBImpl() {
  try {
    // An exception that left the destructor would end the process, so a failed cancel is only
    // logged.
    cancel();
  } catch (const VQIOException& e) {
    VQLOG(error) << "Caught an exception during cancelling all pending transfers. "
                 << "This may result in resource leakage. " << e.what();
  } catch (const std::exception& e) {
    VQLOG(error) << "Caught an exception during cancelling all pending transfers. " << e.what();
  }
}

void ReadBuffer_LibUSBImpl::updateMaxSize(std::uint64_t size) {
  if (pending()) VQ_THROW(VQIOInternalException("The size of a pending USB read cannot change."));
  maxSize_i = size;
  buffer_i.reserve(maxSize_i);
  position_i = 0;
}

bool ReadBuffer_LibUSBImpl::readAsync(std::uint64_t size) {
  if (size > maxSize_i) VQ_THROW(VQIOException("Requested a too large data package."));
  if (pending()) VQ_THROW(VQIOInternalException("A USB transfer was submitted while the previous one is pending."));
  blockSize_i = size;
  // The vector grows before its address goes to submit and does not shrink: after a read of 1024
  // bytes, a read of 512 leaves its size at 1024, and only blockSize_i tells which bytes count.
  if (buffer_i.size() < size) buffer_i.resize(size);
  position_i = 0;
  const int result = transfer_i.submit(buffer_i.data(), size);
  if (result != LIBUSB_SUCCESS) {
    rewind();
    VQ_THROW(VQIOInternalException("Read error during readAsync(). " + getLibusbErrorText(result)));
  }
  return false;
}

void ReadBuffer_LibUSBImpl::waitAsync() {
  position_i = 0;
  if (!pending()) return;
  const impl::BulkTransfer_LibUSB::Completion done = transfer_i.wait();
  if (done.eventError != 0) {
    cancel();
    VQ_THROW(VQIOInternalException("Read error during waitAsync(). " + getLibusbErrorText(done.eventError)));
  }
  // A short block is normal: with 512 bytes requested and 64 received, the block becomes 64 bytes.
  // The minimum keeps it within the request.
  const std::size_t received = std::min(done.length, blockSize_i);
  if (done.status == LIBUSB_TRANSFER_COMPLETED) {
    setSize(received);
    return;
  }
  if (done.status == LIBUSB_TRANSFER_TIMED_OUT) {
    // The bytes that arrived before the time-out stay the block.
    setSize(received);
    VQ_THROW(VQIOTimeoutException("Read timeout during waitAsync()."));
  }
  rewind();
  VQ_THROW(VQIOInternalException("Read error during waitAsync(). " + getLibusbTransferStatusText(done.status)));
}

void ReadBuffer_LibUSBImpl::setSize(std::uint64_t n) {
  if (pending()) VQ_THROW(VQIOInternalException("The size of a pending USB read cannot change."));
  blockSize_i = n;
  if (buffer_i.size() < n) buffer_i.resize(n);
  position_i = 0;
}

void ReadBuffer_LibUSBImpl::cancel() {
  transfer_i.cancel(buffer_i);
  resetStorage();
}

void ReadBuffer_LibUSBImpl::resetStorage() {
  rewind();
  // After a failed cancel the old storage went with its transfer.
  if (buffer_i.capacity() < maxSize_i) buffer_i.reserve(maxSize_i);
}

}  // namespace norvex
