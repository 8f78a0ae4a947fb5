#pragma once
// Bulk OUT buffer: the bytes to send to endpoint 0x02 and the transfer that
// sends them. Fill buffer(), writeAsync, then waitAsync; the buffer is empty
// again after every completion or failure.

#include "BulkTransfer_LibUSB.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvex {

class LibUSBApi;
class Handle_LibUSB;

namespace impl {

class WriteBuffer_LibUSBImpl {
public:
  static constexpr unsigned char kEndpoint = 0x02;

  WriteBuffer_LibUSBImpl(std::shared_ptr<LibUSBApi> api, std::uint64_t maxSize);
  // Cancels a pending write.
  ~WriteBuffer_LibUSBImpl();
  WriteBuffer_LibUSBImpl(const WriteBuffer_LibUSBImpl&) = delete;
  WriteBuffer_LibUSBImpl& operator=(const WriteBuffer_LibUSBImpl&) = delete;

  void setHandle(std::shared_ptr<Handle_LibUSB> handle) noexcept { transfer_i.setHandle(std::move(handle)); }
  void setTimeout(std::uint64_t milliseconds) noexcept { transfer_i.setTimeout(milliseconds); }
  std::uint64_t timeout() const noexcept { return transfer_i.timeout(); }

  // The bytes of the next transfer; callers append to it directly.
  std::vector<std::uint8_t>& buffer() noexcept { return buffer_i; }
  const std::vector<std::uint8_t>& buffer() const noexcept { return buffer_i; }
  std::uint64_t maxSize() const noexcept { return maxSize_i; }
  std::uint64_t transferLength() const noexcept { return transferLength_i; }
  bool pending() const noexcept { return transfer_i.pending(); }

  // Submits the whole buffer. Returns false: completion is reported by waitAsync.
  bool writeAsync();
  // Submits a copy of the given bytes (the buffer owns what libusb reads).
  bool writeAsync(const std::uint8_t* data, std::size_t count);
  void waitAsync();
  void cancel();

private:
  void resetStorage();

  BulkTransfer_LibUSB transfer_i;
  std::vector<std::uint8_t> buffer_i;
  std::uint64_t maxSize_i;
  std::uint64_t transferLength_i = 0;
};

}  // namespace impl

// One per family: P and H name the family's protocol and hardware.
template <class P, class H>
class WriteBuffer_LibUSB : public impl::WriteBuffer_LibUSBImpl {
public:
  using impl::WriteBuffer_LibUSBImpl::WriteBuffer_LibUSBImpl;
};

}  // namespace norvex
