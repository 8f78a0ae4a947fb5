#pragma once
// Bulk IN buffer: one block received from endpoint 0x86 and the transfer that
// receives it. readAsync(n) requests up to n bytes, waitAsync makes the
// received block the buffer's content: bytes [0, blockSize()) of data(), read
// by the stream decoder from position() on.

#include "BulkTransfer_LibUSB.hpp"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvex {

class LibUSBApi;
class Handle_LibUSB;

class ReadBuffer_LibUSBImpl {
public:
  static constexpr std::uint8_t kEndpointNumber = 6;

  explicit ReadBuffer_LibUSBImpl(std::shared_ptr<LibUSBApi> api);
  // Cancels a pending read.
  ~ReadBuffer_LibUSBImpl();
  ReadBuffer_LibUSBImpl(const ReadBuffer_LibUSBImpl&) = delete;
  ReadBuffer_LibUSBImpl& operator=(const ReadBuffer_LibUSBImpl&) = delete;

  void setHandle(std::shared_ptr<Handle_LibUSB> handle) noexcept { transfer_i.setHandle(std::move(handle)); }
  void setTimeout(std::uint64_t milliseconds) noexcept { transfer_i.setTimeout(milliseconds); }
  std::uint64_t timeout() const noexcept { return transfer_i.timeout(); }
  std::uint64_t maxSize() const noexcept { return maxSize_i; }
  bool pending() const noexcept { return transfer_i.pending(); }
  // Pending and not yet completed by libusb.
  bool inProgress() const noexcept { return transfer_i.inProgress(); }

  // Largest block that may be requested; storage for it is reserved once.
  void updateMaxSize(std::uint64_t size);
  // Requests up to `size` bytes. Returns false: the data comes with waitAsync.
  bool readAsync(std::uint64_t size);
  // Completes the pending read; without one only rewinds the read position.
  void waitAsync();
  // Makes the first n bytes the block and rewinds.
  void setSize(std::uint64_t n);
  void cancel();

  // The stream decoder's view.
  std::uint8_t* data() noexcept { return buffer_i.data(); }
  const std::uint8_t* data() const noexcept { return buffer_i.data(); }
  std::size_t blockSize() const noexcept { return blockSize_i; }
  std::size_t position() const noexcept { return position_i; }
  void setPosition(std::size_t position) noexcept { position_i = position; }
  // Marks the block consumed: empty, position at the start.
  void rewind() noexcept {
    blockSize_i = 0;
    position_i = 0;
  }
  // The little-endian value whose first byte lies `index` bytes after the read position.
  template <class S>
  S get(std::size_t index) const noexcept {
    assert(position_i + index + sizeof(S) <= buffer_i.size());
    const std::uint8_t* in = buffer_i.data() + position_i + index;
    S value = 0;
    for (std::size_t i = 0; i < sizeof(S); ++i) value = static_cast<S>(value | (static_cast<S>(in[i]) << (8 * i)));
    return value;
  }

private:
  void resetStorage();

  impl::BulkTransfer_LibUSB transfer_i;
  std::vector<std::uint8_t> buffer_i;
  std::uint64_t maxSize_i = 0;
  std::size_t blockSize_i = 0;
  std::size_t position_i = 0;
};

// One per family: P and H name the family's protocol and hardware.
template <class P, class H>
class ReadBuffer_LibUSB : public ReadBuffer_LibUSBImpl {
public:
  using ReadBuffer_LibUSBImpl::ReadBuffer_LibUSBImpl;
};

}  // namespace norvex
