#pragma once
// The object layer over the driver wrapper: the open DMA stream
// (StreamPCIE), the open control device with its stream (HandlePCIE), the
// page-aligned DMA buffers, and Interface_RWNPCIE, which opens one device and
// owns its two write buffers and its ring of eight read buffers. Driver
// failures become exceptions of the I/O family.
//
// One interface and its buffers belong to one transport and are used by one
// thread at a time; there are no locks. The handle is shared by the buffers
// only so that the descriptors close after the last buffer let go of it.

#include "PCIeDriverApi.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace norvex {

namespace detail {
// Storage aligned to the page size, as the driver maps it for DMA.
template <class T>
struct PageAlignedAllocator {
  using value_type = T;
  static constexpr std::size_t kPageSize = 4096;
  PageAlignedAllocator() = default;
  template <class U>
  PageAlignedAllocator(const PageAlignedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    const std::size_t bytes = ((n * sizeof(T) + kPageSize - 1) / kPageSize) * kPageSize;
    void* p = std::aligned_alloc(kPageSize, bytes == 0 ? kPageSize : bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }
  template <class U>
  bool operator==(const PageAlignedAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const PageAlignedAllocator<U>&) const noexcept {
    return false;
  }
};
}  // namespace detail

using DMAStorage = std::vector<std::uint8_t, detail::PageAlignedAllocator<std::uint8_t>>;

class StreamPCIE {
public:
  // Opens "/dev/vqRwn.0.Stream<number>"; VQIOInternalException on failure.
  StreamPCIE(std::shared_ptr<PCIeDriverApi> driver, int number);
  ~StreamPCIE();
  StreamPCIE(const StreamPCIE&) = delete;
  StreamPCIE& operator=(const StreamPCIE&) = delete;

  // Drops every queued transfer; VQIOInternalException when the driver refuses.
  void cancelAll();
  void close();

  int descriptor() const noexcept { return fd_i; }
  const std::string& path() const noexcept { return path_i; }
  PCIeDriverApi& driver() const noexcept { return *driver_i; }

private:
  const std::shared_ptr<PCIeDriverApi> driver_i;
  std::string path_i;
  int fd_i = -1;
};

class HandlePCIE {
public:
  // The placeholder of an interface that has no device open.
  HandlePCIE();
  // Takes the open control descriptor and opens stream 0.
  HandlePCIE(std::shared_ptr<PCIeDriverApi> driver, int controlDescriptor);
  ~HandlePCIE();
  HandlePCIE(const HandlePCIE&) = delete;
  HandlePCIE& operator=(const HandlePCIE&) = delete;

  int descriptor() const noexcept { return fd_i; }
  // Null for the placeholder.
  const std::shared_ptr<StreamPCIE>& stream() const noexcept { return stream_i; }

private:
  std::shared_ptr<PCIeDriverApi> driver_i;
  int fd_i = -1;
  std::shared_ptr<StreamPCIE> stream_i;
};

// One DMA buffer with one transfer descriptor; the common part of both directions.
class BufferPCIE {
public:
  static constexpr std::size_t PageSize = detail::PageAlignedAllocator<std::uint8_t>::kPageSize;

  BufferPCIE(const BufferPCIE&) = delete;
  BufferPCIE& operator=(const BufferPCIE&) = delete;

  void setHandle(std::shared_ptr<HandlePCIE> handle) { handle_i = std::move(handle); }
  bool pending() const noexcept { return pending_i; }
  std::size_t maxSize() const noexcept { return maxSize_i; }
  const pcie_transfer& transfer() const noexcept { return control_i.transfers[0]; }

protected:
  explicit BufferPCIE(const char* what);
  ~BufferPCIE();

  // The stream the transfers go to; VQIOInternalException without one.
  StreamPCIE& stream() const;
  // Blocks until the queued transfer completed; throws `failure` or
  // "PCIe driver reported invalid transfer.".
  void waitForCompletion(const char* failure);

  DMAStorage buffer_i;
  std::size_t maxSize_i = 0;
  bool pending_i = false;
  bool done_i = true;
  pcie_transfer_control control_i{0, 0, nullptr};
  std::shared_ptr<HandlePCIE> handle_i;
};

class ReadBuffer_PCIE : public BufferPCIE {
public:
  ReadBuffer_PCIE();
  ~ReadBuffer_PCIE();

  // No transfer may be pending.
  void updateMaxSize(std::size_t size);
  // Queues a read of `size` bytes; true when it completed at once (size 0).
  bool readAsync(std::size_t size);
  // A completed transfer waits to be collected; never blocks.
  bool ready();
  // Collects the transfer, blocking if needed: the buffer then holds the
  // bytes the driver delivered.
  void waitAsync();

  // The read engine's view.
  std::uint8_t* data() noexcept { return buffer_i.data(); }
  std::size_t blockSize() const noexcept { return blockSize_i; }
  std::size_t position() const noexcept { return readIter_i; }
  void setPosition(std::size_t position) noexcept { readIter_i = position; }
  void rewind() noexcept {
    blockSize_i = 0;
    readIter_i = 0;
  }

private:
  std::size_t blockSize_i = 0;
  std::size_t readIter_i = 0;
};

class WriteBuffer_PCIE : public BufferPCIE {
public:
  WriteBuffer_PCIE();
  ~WriteBuffer_PCIE();

  void updateMaxSize(std::size_t size);
  // The frames waiting to be sent; the transport appends to it.
  DMAStorage& buffer() noexcept { return buffer_i; }
  // Sends the whole buffer; true when it completed at once (empty buffer).
  bool writeAsync();
  // Waits for the transfer, then empties the buffer.
  void waitAsync();

private:
  std::size_t transferSize_i = 0;
};

class Interface_RWNPCIE {
public:
  static constexpr std::size_t kReadBuffers = 8;
  static constexpr std::size_t kWriteBuffers = 2;
  static constexpr std::size_t kBufferSize = 16384;

  explicit Interface_RWNPCIE(std::shared_ptr<PCIeDriverApi> driver);
  ~Interface_RWNPCIE();
  Interface_RWNPCIE(const Interface_RWNPCIE&) = delete;
  Interface_RWNPCIE& operator=(const Interface_RWNPCIE&) = delete;

  // Opens the global node, the control node `path` and stream 0.
  void openDevice(const std::string& path);
  // Hands the handle to every buffer and sizes them.
  void enableDevice();
  // Cancels the queued transfers and lets go of the handle.
  void closeDevice();

  WriteBuffer_PCIE& writeBuffer(std::size_t index) { return *writeBuffers_i[index]; }
  // The active write buffer becomes the other one.
  void swapWriteBuffers() { std::swap(writeBuffers_i[0], writeBuffers_i[1]); }
  ReadBuffer_PCIE& readBuffer(std::size_t index) { return readBuffers_i[index & ringMask_i]; }
  std::size_t ringMask() const noexcept { return ringMask_i; }
  const std::shared_ptr<HandlePCIE>& handle() const noexcept { return handle_i; }

private:
  const std::shared_ptr<PCIeDriverApi> driver_i;
  std::shared_ptr<HandlePCIE> handle_i;
  int globalFd_i = -1;
  std::array<std::unique_ptr<WriteBuffer_PCIE>, kWriteBuffers> writeBuffers_i;
  std::array<ReadBuffer_PCIE, kReadBuffers> readBuffers_i;
  const std::size_t ringMask_i = kReadBuffers - 1;
};

}  // namespace norvex
