#pragma once
// The USB interface object of one device family (P: USBKT7 or USBQMB) and its
// product id. It owns its libusb context, at most one open device with its
// claimed interface, two write buffers (current and spare) and the family's
// read buffers. One thread uses it at a time; it takes no lock.
//
// Life: constructed (context, first enumeration) -> openDevice -> claimInterface
// (the buffers get the device) -> transfers -> closeDevice or destruction.

#include "InterfaceLibUSBCore.hpp"
#include "LibUSBApi.hpp"
#include "USBFamilies.hpp"
#include "VQException.hpp"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvex {

template <class P, std::uint16_t PROD_ID>
class Interface_LibUSB : public InterfaceLibUSBCore {
public:
  using WriteBuffer = typename P::WriteBuffer;
  using ReadBuffer = typename P::ReadBuffer;
  static constexpr std::size_t kReadBuffers = P::readBufferCount;

  explicit Interface_LibUSB(std::shared_ptr<LibUSBApi> api = systemLibUSB()) : InterfaceLibUSBCore(std::move(api)) {
    for (auto& slot : writeBuffers_i) {
      slot = std::make_unique<WriteBuffer>(this->api(), P::writeBufferCapacity);
    }
    readBuffers_i.reserve(kReadBuffers);
    for (std::size_t i = 0; i < kReadBuffers; ++i) {
      readBuffers_i.push_back(std::make_unique<ReadBuffer>(this->api()));
      readBuffers_i.back()->updateMaxSize(P::readBufferMaxSize);
    }
  }

  // Cancels every pending transfer while the device and the context are still open.
  ~Interface_LibUSB() {
    resetReadBuffers();
    for (auto& slot : writeBuffers_i) slot.reset();
    readBuffers_i.clear();
  }

  void openDevice(USBLocation location) { openDeviceOf(PROD_ID, location); }

  // Claims the interface and hands the device to every buffer. Needs both
  // write buffers, so an object on which closeDevice ran is not claimed again.
  void claimInterface() {
    if (!writeBuffers_i[0] || !writeBuffers_i[1]) {
      VQ_THROW(VQIOInternalException("The USB interface was closed and cannot be claimed again."));
    }
    claimDeviceInterface();
    for (auto& slot : writeBuffers_i) slot->setHandle(handle());
    for (auto& buffer : readBuffers_i) buffer->setHandle(handle());
  }

  // Vendor request reading (in) or sending one record of plain bytes.
  template <class Record>
  void transferIOCTL(bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index, Record& record) {
    static_assert(std::is_trivially_copyable<Record>::value, "a vendor record is plain bytes");
    static_assert(sizeof(Record) <= 0xFFFF, "a vendor record fits one control transfer");
    transferControl(in, request, value, index, reinterpret_cast<std::uint8_t*>(&record),
                    static_cast<std::uint16_t>(sizeof(Record)));
  }

  // Applies from the next read that is submitted.
  void setReadTimeout(std::uint64_t milliseconds) {
    if (milliseconds == readTimeout_i) return;
    readTimeout_i = milliseconds;
    for (auto& buffer : readBuffers_i) buffer->setTimeout(milliseconds);
  }

  // Ends the use of the device; the object can open another one, but its
  // write buffer slots stay empty.
  void closeDevice() {
    resetReadBuffers();
    for (auto& slot : writeBuffers_i) slot.reset();
    dropHandle();
  }

  // Slot 0 is the current, slot 1 the spare write buffer; empty after closeDevice.
  WriteBuffer* writeBuffer(std::size_t slot) noexcept { return writeBuffers_i[slot].get(); }
  void swapWriteBuffers() noexcept { std::swap(writeBuffers_i[0], writeBuffers_i[1]); }

  ReadBuffer& readBuffer(std::size_t index) noexcept {
    assert(index < kReadBuffers);
    return *readBuffers_i[index];
  }

private:
  void resetReadBuffers() {
    for (auto& buffer : readBuffers_i) buffer->rewind();
  }

  std::unique_ptr<WriteBuffer> writeBuffers_i[2];
  std::vector<std::unique_ptr<ReadBuffer>> readBuffers_i;
};

}  // namespace norvex
