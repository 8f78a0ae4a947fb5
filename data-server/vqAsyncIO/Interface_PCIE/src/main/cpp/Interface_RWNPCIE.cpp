/*
 * Moves data to and from a PCIe device by DMA, using buffers that hand their own memory to the
 * driver. openDevice opens the nodes and creates a HandlePCIE, which owns the control descriptor
 * and one stream; enableDevice then gives that handle and a size limit to the buffers. A transfer
 * starts with readAsync or writeAsync and is collected with waitAsync. In between, pending_i marks
 * a transfer not yet collected and done_i one the driver needs no more questions about.
 * closeDevice cancels what is still running and gives up the interface's share of the handle.
 */
#include "Interface_RWNPCIE.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"
#include "pcie_wrapper.hpp"

#include <cstdio>

namespace norvex {

// --- StreamPCIE ------------------------------------------------------------------

StreamPCIE::StreamPCIE(std::shared_ptr<PCIeDriverApi> driver, int number) : driver_i(std::move(driver)) {
  char path[64];
  std::snprintf(path, sizeof(path), pcie::kStreamNodePattern, number);
  path_i = path;
  fd_i = pcie_open_stream(*driver_i, path_i.c_str());
  VQLOG(debug) << "stream open " << path_i << " = " << fd_i;
  // No destructor runs after this throw, and none is needed: pcie_open_stream has already closed
  // the descriptor if only its ioctl failed.
  if (fd_i < 0) VQ_THROW(VQIOInternalException("Failed to open the PCIe stream on device " + path_i));
}

StreamPCIE::~StreamPCIE() {
  VQLOG(debug) << "stream close " << path_i << " " << fd_i;
  close();
}

// May be called repeatedly. ~HandlePCIE closes the stream explicitly and ~StreamPCIE calls this
// again; the -1 keeps the descriptor from being closed twice, when its number might already belong
// to another file.
void StreamPCIE::close() {
  if (fd_i < 0) return;
  pcie_close_stream(*driver_i, fd_i);
  fd_i = -1;
}

// The reset closes and reopens the stream on the same descriptor, so fd_i stays valid and the
// stream can be used afterwards. A stream already closed is skipped.
void StreamPCIE::cancelAll() {
  if (fd_i >= 0 && pcie_reset_stream(*driver_i, fd_i) != 0) {
    VQ_THROW(VQIOInternalException("Failed to cancel all transfers of the PCIe stream on device " + path_i));
  }
}

// --- HandlePCIE ------------------------------------------------------------------

HandlePCIE::HandlePCIE() { VQLOG(debug) << "HandlePCIE created"; }

HandlePCIE::HandlePCIE(std::shared_ptr<PCIeDriverApi> driver, int controlDescriptor)
    : driver_i(std::move(driver)), fd_i(controlDescriptor) {
  VQLOG(debug) << "Acquiring PCIe handle with enabled driver. " << fd_i;
  // If this constructor throws, ~HandlePCIE does not run, so the control descriptor has to be
  // closed here before the exception goes on.
  try {
    stream_i = std::make_shared<StreamPCIE>(driver_i, 0);
  } catch (...) {
    // The handle owns the control descriptor from here on, also when the stream fails.
    driver_i->close(fd_i);
    throw;
  }
}

// The stream goes before the control descriptor. It is closed by an explicit call because other
// owners of the shared pointer could otherwise keep it open longer.
HandlePCIE::~HandlePCIE() {
  VQLOG(debug) << "Releasing PCIe handle. " << fd_i;
  if (fd_i >= 0) {
    if (stream_i) {
      VQLOG(debug) << "stream close " << stream_i->path() << " " << stream_i->descriptor();
      stream_i->close();
    }
    driver_i->close(fd_i);
  }
  VQLOG(debug) << "HandlePCIE destructed";
}

// --- Buffers ---------------------------------------------------------------------

BufferPCIE::BufferPCIE(const char* what) {
  VQLOG(debug) << what;
  // Each buffer has a single descriptor, so a transfer is never split and transfer() describes all
  // of it.
  if (pcie_alloc_transfers(&control_i, 1) != 0) {
    VQ_THROW(VQIOException("Failed to allocate memory for DMA transfers"));
  }
}

BufferPCIE::~BufferPCIE() { pcie_free_transfers(&control_i); }

// Throws both without a handle and with a handle that has no stream, such as the one the interface
// starts with. The reference is valid only while that stream object lives.
StreamPCIE& BufferPCIE::stream() const {
  if (!handle_i || !handle_i->stream()) VQ_THROW(VQIOInternalException("The PCIe device is not open."));
  return *handle_i->stream();
}

// Blocks in the driver until the transfer ends. A successful status call says only that the
// waiting is over, so the descriptor is checked separately for a size and a complete status.
// Clearing pending_i is left to the caller.
void BufferPCIE::waitForCompletion(const char* failure) {
  StreamPCIE& s = stream();
  bool done = false;
  if (pcie_transfer_status(s.driver(), s.descriptor(), &control_i, true, &done) != 0 || !done) {
    VQ_THROW(VQIOException(failure));
  }
  done_i = true;
  if (transfer().size == 0 || transfer().status != pcie::kTransferComplete) {
    VQ_THROW(VQIOException("PCIe driver reported invalid transfer."));
  }
}

ReadBuffer_PCIE::ReadBuffer_PCIE() : BufferPCIE("Allocating PCIe read buffer") {}

ReadBuffer_PCIE::~ReadBuffer_PCIE() { VQLOG(debug) << "Releasing PCIe read buffer."; }

void ReadBuffer_PCIE::updateMaxSize(std::size_t size) {
  // Reserving can move the storage, and the driver would go on writing to the old address.
  if (pending_i) VQ_THROW(VQInternalException("DMA buffer resized with a transfer pending."));
  maxSize_i = size;
  buffer_i.reserve(size);
  readIter_i = 0;
}

bool ReadBuffer_PCIE::readAsync(std::size_t size) {
  if (pending_i) VQ_THROW(VQInternalException("DMA read queued on a buffer with a transfer pending."));
  if (size > maxSize_i) VQ_THROW(VQIOException("Requested a too large data package."));
  blockSize_i = size;
  // waitAsync shrinks the vector to what arrived, so it may have to grow again. After a 4096 byte
  // read that delivered 100, the next 4096 byte read starts from size 100. This has to happen
  // before data() goes to the driver, and no resize may follow until the transfer is collected.
  if (buffer_i.size() < size) buffer_i.resize(size);
  readIter_i = 0;
  // Nothing is given to the driver. The result true means finished at once; false means the
  // transfer is under way.
  if (size == 0) {
    pending_i = false;
    done_i = true;
    return true;
  }
  StreamPCIE& s = stream();
  const int result = pcie_start_read(s.driver(), s.descriptor(), buffer_i.data(), size, &control_i);
  if (result != 0) {
    rewind();
    // The descriptor already names the size; left so, a later collect would hand out stale bytes.
    control_i.transfers[0].size = 0;
    VQ_THROW(VQIOInternalException("Read error " + std::to_string(result) + " during PCIe read."));
  }
  pending_i = true;
  done_i = false;
  return false;
}

// Asks without blocking. Once done_i is set the driver is not asked again, and the answer is
// pending_i: true for a finished read not yet collected, false for an idle buffer.
bool ReadBuffer_PCIE::ready() {
  if (done_i) return pending_i;
  StreamPCIE& s = stream();
  bool done = false;
  if (pcie_transfer_status(s.driver(), s.descriptor(), &control_i, false, &done) != 0) {
    VQ_THROW(VQIOException("PCIe driver failed to get transfer status"));
  }
  if (!done) return false;
  done_i = true;
  return pending_i;
}

void ReadBuffer_PCIE::waitAsync() {
  if (pending_i && !done_i) waitForCompletion("PCIe driver failed to wait for read transfer completion");
  // Needed for a read that ready() found finished: waitForCompletion, which has the same check, is
  // then skipped.
  if (pending_i && (transfer().size == 0 || transfer().status != pcie::kTransferComplete)) {
    VQ_THROW(VQIOException("PCIe driver reported invalid transfer."));
  }
  pending_i = false;
  // A driver never reports more than was asked for; the check keeps a faulty one from moving the end past the data.
  const std::size_t delivered = std::min<std::size_t>(transfer().size, buffer_i.size());
  // Vector and block size both shrink to the delivered bytes: 100 of 4096 leave a block of 100.
  // Another call without a new read computes the same length, so it only rewinds.
  buffer_i.resize(delivered);
  blockSize_i = delivered;
  readIter_i = 0;
}

WriteBuffer_PCIE::WriteBuffer_PCIE() : BufferPCIE("Allocating PCIe write buffer") {}

WriteBuffer_PCIE::~WriteBuffer_PCIE() { VQLOG(debug) << "Releasing PCIe write buffer."; }

void WriteBuffer_PCIE::updateMaxSize(std::size_t size) {
  if (pending_i) VQ_THROW(VQInternalException("DMA buffer resized with a transfer pending."));
  maxSize_i = size;
  buffer_i.reserve(size);
}

// The driver reads directly from the vector, so it must not be changed before waitAsync.
// transferSize_i keeps the length after the bytes are cleared. If the start fails, nothing is
// pending and the bytes stay in the buffer.
bool WriteBuffer_PCIE::writeAsync() {
  if (pending_i) VQ_THROW(VQInternalException("DMA write queued on a buffer with a transfer pending."));
  transferSize_i = buffer_i.size();
  if (transferSize_i == 0) {
    pending_i = false;
    done_i = true;
    return true;
  }
  StreamPCIE& s = stream();
  const int result = pcie_start_write(s.driver(), s.descriptor(), buffer_i.data(), transferSize_i, &control_i);
  if (result != 0) VQ_THROW(VQIOInternalException("Write error " + std::to_string(result) + " during PCIe write."));
  pending_i = true;
  done_i = false;
  return false;
}

void WriteBuffer_PCIE::waitAsync() {
  if (pending_i && !done_i) waitForCompletion("PCIe driver failed to wait for write transfer completion");
  pending_i = false;
  // clear() keeps the reserved capacity, so filling the buffer again up to that size does not
  // reallocate.
  buffer_i.clear();
}

// --- Interface_RWNPCIE ------------------------------------------------------------

Interface_RWNPCIE::Interface_RWNPCIE(std::shared_ptr<PCIeDriverApi> driver)
    : driver_i(std::move(driver)), handle_i(std::make_shared<HandlePCIE>()) {
  for (auto& buffer : writeBuffers_i) buffer = std::make_unique<WriteBuffer_PCIE>();
  VQLOG(debug) << "Interface_RWNPCIE created";
}

Interface_RWNPCIE::~Interface_RWNPCIE() {
  closeDevice();
  if (globalFd_i >= 0) driver_i->close(globalFd_i);
  VQLOG(debug) << "Interface_RWNPCIE destructed";
}

void Interface_RWNPCIE::openDevice(const std::string& path) {
  // The global node is opened once and kept for later calls, also when opening the device itself
  // fails. Only the destructor closes it.
  if (globalFd_i < 0) {
    globalFd_i = driver_i->open(pcie::kGlobalNode);
    if (globalFd_i < 0) {
      VQLOG(error) << "Could not open the device " << pcie::kGlobalNode << "."
                   << "Are the access rights correct?";
      VQ_THROW(VQIOInternalException("The specified device could not be found. Was it disconnected meanwhile?"));
    }
  }
  const int control = driver_i->open(path);
  if (control < 0) {
    VQLOG(error) << "Could not open the device " << path << "."
                 << "Are the access rights correct?";
    VQ_THROW(VQIOInternalException("The specified device could not be found. Was it disconnected meanwhile?"));
  }
  // The new handle takes over the control descriptor. If its stream cannot be opened, the
  // exception leaves handle_i as it was.
  handle_i = std::make_shared<HandlePCIE>(driver_i, control);
}

// Has to follow openDevice, because the buffers work with the handle present at this moment. It
// throws if one of them still has a transfer pending.
void Interface_RWNPCIE::enableDevice() {
  for (auto& buffer : writeBuffers_i) {
    buffer->setHandle(handle_i);
    buffer->updateMaxSize(kBufferSize);
  }
  for (auto& buffer : readBuffers_i) {
    buffer.setHandle(handle_i);
    buffer.updateMaxSize(kBufferSize);
  }
}

void Interface_RWNPCIE::closeDevice() {
  for (auto& buffer : readBuffers_i) buffer.rewind();
  if (handle_i && handle_i->stream()) {
    // The destructor calls this method too, and an exception leaving a destructor ends the
    // program, so a failed cancel is only logged.
    try {
      handle_i->stream()->cancelAll();
    } catch (const VQIOException& e) {
      VQLOG(error) << "Caught an exception during cancelling all pending transfers. "
                   << "This may result in resource leakage. " << e.what();
    }
  }
  // The descriptors are closed by ~HandlePCIE, which runs when the last shared pointer to the
  // handle is gone.
  handle_i.reset();
}

}  // namespace norvex
