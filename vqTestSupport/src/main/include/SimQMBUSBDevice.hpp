#pragma once
// One second-family device as the USB side sees it, for the libusb
// substitute (SimLibUSB): the information record of vendor request 0xC0 and
// the acquire request 0xC3 on the control pipe; on the bulk pipes the
// simulated device core (SimQMBDeviceCore, in its single-stream mode) takes
// the host's packages from endpoint 0x02 and its answers, status blocks and
// demodulator records leave on endpoint 0x86. A test may also queue raw
// device bytes of its own (with the core silenced, they are all there is).

#include "SimLibUSB.hpp"
#include "SimQMBDevice.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace norvex {
namespace test {

// The fields of the 52-byte information record; version 6 carries them all.
struct SimQMBUSBInfo {
  std::uint8_t version = 6;
  std::uint8_t available = 1;
  std::uint8_t active = 0;
  // As the device sends them: record bytes 6 to 11.
  std::array<std::uint8_t, 6> mac{{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
  std::uint32_t serial = 2048;
  std::uint32_t hwRevision = 7;
  // Bit 31 is the factory flag.
  std::uint32_t fwRevisionWord = 52000;
  std::array<std::uint8_t, 4> deviceIp{{192, 168, 1, 10}};
  std::array<std::uint8_t, 4> hostIp{{192, 168, 1, 1}};
  std::uint64_t sfc = 0x30;
  std::uint32_t deviceType = 4;
  std::int32_t minServerVersion = 20000;
  std::uint32_t featureListBytes = 3200;
};

class SimQMBUSBDevice : public SimUSBFunction {
public:
  static constexpr std::uint8_t kRequestInfo = 0xC0;
  static constexpr std::uint8_t kRequestAcquire = 0xC3;
  static constexpr std::size_t kInfoSize = 52;
  static constexpr std::size_t kAcquireSize = 5;

  // The core plays a device of the record's serial on one stream.
  explicit SimQMBUSBDevice(const SimQMBUSBInfo& info = SimQMBUSBInfo(), SimQMBConfig config = SimQMBConfig());

  SimQMBDeviceCore& core() { return *core_i; }

  // The record as the device sends it.
  static std::vector<std::uint8_t> encodeInfo(const SimQMBUSBInfo& info);

  void setInfo(const SimQMBUSBInfo& info);
  // Fault switches of the control pipe: the error byte of both replies, a
  // libusb error code instead of a reply, and a reply cut to this many bytes
  // (negative: whole).
  void setErrorCode(std::uint8_t code);
  void setControlResult(int result);
  void setReplyLength(int length);
  // The device lets go of its acquisition (byte 4 of the acquire reply turns 0).
  void terminateAcquisition();

  // Bytes the device sends next on bulk IN, after what the core sent before.
  void queueDeviceBytes(const std::vector<std::uint8_t>& bytes);
  std::size_t queuedDeviceBytes() const;
  // Everything the host sent on bulk OUT so far.
  std::vector<std::uint8_t> hostBytes() const;
  bool acquired() const;
  std::size_t controlRequests() const;

  int control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
              unsigned char* data, std::uint16_t length) override;
  void bulkOut(unsigned char endpoint, const std::uint8_t* data, std::size_t length) override;
  std::size_t bulkIn(unsigned char endpoint, std::uint8_t* out, std::size_t room) override;

private:
  int reply(const std::vector<std::uint8_t>& record, unsigned char* data, std::uint16_t length) const;

  // Takes what the core produced into the bulk IN queue.
  void collectCore();

  mutable std::mutex mutex_i;
  std::unique_ptr<SimQMBDeviceCore> core_i;
  SimQMBUSBInfo info_i;
  std::uint8_t errorCode_i = 0;
  int controlResult_i = 0;
  int replyLength_i = -1;
  bool acquired_i = false;
  bool terminated_i = false;
  std::size_t controlRequests_i = 0;
  std::deque<std::uint8_t> deviceBytes_i;
  std::vector<std::uint8_t> hostBytes_i;
};

}  // namespace test
}  // namespace norvex
