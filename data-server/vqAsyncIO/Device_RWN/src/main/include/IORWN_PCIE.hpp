#pragma once
// The transport of a PCIe device. It owns the device's interface (two write
// buffers, a ring of eight DMA read buffers) and the stream decoder. Every
// write appends one command frame to the active write buffer and flush sends
// them; poll keeps a read queued on every buffer but the one being decoded
// and takes completed buffers in ring order, so the decoder sees the device's
// bytes in sequence. No thread and no lock of its own: the device worker
// serialises all calls.

#include "IODeviceBase.hpp"
#include "Interface_RWNPCIE.hpp"
#include "StateEngineRD_QMB.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvex {

class DeviceID;

class IORWN_PCIE : public IODeviceBase {
public:
  // Sync word, package header and block header in front of every payload.
  static constexpr std::size_t kFrameOverhead = 32;
  // keepAlive calls in a row without a new time stamp that are tolerated.
  static constexpr std::uint32_t kMaxUnchangedKeepAlive = 7;

  // The identifier must be alive and a DeviceID_RWNPCIE. Opens the device and
  // sizes the buffers; queues no read yet.
  explicit IORWN_PCIE(const std::weak_ptr<DeviceID>& device);
  ~IORWN_PCIE() override;

  // Records to `records`; the second vector is not used on PCIe. Never waits
  // for a read that has not completed.
  void poll(std::vector<Seq_t>& records, std::vector<Seq_t>& unused) override;
  // One frame: a read request of `length` words, or with length 0 a write of
  // `data` (whole 32-bit words).
  void write(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& data,
             std::uint16_t flags) override;
  // Sends the collected frames and returns once the device took them.
  void flush() override;
  IOStatistics getStatistics(IOProtoType_enum protocol) override;
  // Throws once the device's time stamp stood still for eight calls in a row.
  void keepAlive(bool alive, std::uint64_t timeStamp) override;
  std::uint32_t getSerial() override { return serial_i; }

  void syncPackageCount();
  bool isReadIdle();
  std::uint32_t getState() const noexcept { return serial_i; }
  // The frames waiting in the active write buffer (tests).
  const DMAStorage& pendingFrames() { return interface_i->writeBuffer(0).buffer(); }

private:
  std::uint64_t packageCount_i = 0;
  std::unique_ptr<Interface_RWNPCIE> interface_i;
  std::uint32_t serial_i = 0;
  std::size_t currentRead_i = 0;
  StateEngineRD_QMB engine_i;
  std::uint64_t lastKeepAlive_i = 0;
  std::uint32_t unchangedCount_i = 0;
  std::vector<std::uint8_t> frame_i;  // reused for every write
};

}  // namespace norvex
