#pragma once
// The transport of one first-family instrument on USB. It reaches the
// instrument's USB controller with vendor requests and its FPGA with a bulk
// command stream (12-byte headers on endpoint 0x02) and a bulk read stream
// (packages on endpoint 0x86, decoded by StateEngineRD_USB). Construction
// runs the whole open sequence and programs a blank image; there is no
// separate open or close. One thread uses an object at a time.

#include "Bitstream.hpp"
#include "DeviceID.hpp"
#include "IODeviceBase.hpp"
#include "Interface_LibUSB.hpp"
#include "KT7VendorRequests.hpp"
#include "StateEngineRD_USB.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvex {

class IOKT7_USB : public IODeviceBase {
public:
  using Interface = Interface_LibUSB<USBKT7, USBKT7::productId>;

  static constexpr std::uint32_t kHeaderSync = 0x00005A47;
  static constexpr std::size_t kHeaderSize = 12;
  static constexpr std::uint8_t kReadEndpoint = 0x86;
  static constexpr std::size_t kBlankImageBytes = 4096;
  static constexpr std::size_t kFillerPiece = 1024;
  static constexpr std::uint32_t kPollBudgetMs = 100;
  // Images carry a 24-bit size.
  static constexpr std::size_t kMaxImageBytes = 1u << 24;
  // Reprogramming after a missing INIT bit stops after this many attempts.
  static constexpr int kMaxInitRetries = 3;

  // The identifier must be a DeviceID_KT7USB. Throws the I/O exceptions of
  // the open sequence; no object exists then.
  explicit IOKT7_USB(const std::shared_ptr<DeviceID>& identifier);
  ~IOKT7_USB() override;
  IOKT7_USB(const IOKT7_USB&) = delete;
  IOKT7_USB& operator=(const IOKT7_USB&) = delete;

  // Vendor requests (the status byte is checked, see KT7VendorRequests).
  KT7VendorRequests& requests() noexcept { return requests_i; }
  Version getVersions() { return requests_i.getVersions(); }
  void clearPipe(std::uint8_t pipe) { requests_i.clearPipe(pipe); }
  void reset(std::uint8_t unit) { requests_i.reset(unit); }
  DeviceStats getStats(std::uint8_t endpoint) { return requests_i.getStats(endpoint); }
  void readRegister(std::uint8_t address, std::vector<std::uint8_t>& data) { requests_i.readRegister(address, data); }
  void readRegister(std::uint8_t address, std::vector<std::uint16_t>& words) {
    requests_i.readRegister(address, words);
  }
  void lockIn(std::uint8_t on) { requests_i.lockIn(on); }
  ConfigStatus getConfigStatus() { return requests_i.getConfigStatus(); }
  void startProgram(std::size_t size, std::uint8_t mode) { requests_i.startProgram(size, mode); }
  void dummyRead() { requests_i.dummyRead(); }
  std::uint32_t getVQValue(std::uint32_t index) { return requests_i.getVQValue(index); }
  void vendorReset(std::uint8_t on) { requests_i.vendorReset(on); }
  VersionInfoKT7 readVersionInfo() { return requests_i.readVersionInfo(); }
  const VersionInfoKT7& versionInfo() const noexcept { return versionInfo_i; }
  void logPicVersion();

  // Command stream. Nothing reaches the device before flushWriteBuffer (or a
  // full write buffer).
  void queueRequestData(std::uint32_t address, std::uint32_t length);
  void queueWriteBegin(std::uint32_t address, std::uint32_t length);
  void queueWriteData(const std::uint8_t* data, std::uint32_t length);
  void flushWriteBuffer();
  void write(std::uint32_t address, std::uint32_t length, const std::uint8_t* data);

  // Collects the next response: address and payload length, both 0 after
  // `timeoutMs` (0: no time-out) counted from `startUs`.
  void pollRead(std::uint32_t* address, std::uint32_t* length, std::uint8_t* buffer, std::uint32_t bufferSize,
                std::uint32_t timeoutMs, std::uint64_t startUs);
  // Requests `length` bytes at `address` and waits for their response, at
  // most readDeadlineMs() in all.
  void read(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer, std::uint32_t bufferSize);
  void drainReadBuffers();
  static std::uint64_t getTimeUs();

  // mode 1 accepts an incomplete configuration when no retry is allowed.
  // The whole call, retries included, ends within programDeadlineMs().
  void program(const Bitstream& image, std::uint8_t mode, std::uint8_t retry);

  void setReadDeadlineMs(std::uint64_t ms) noexcept { readDeadlineMs_i = ms; }
  std::uint64_t readDeadlineMs() const noexcept { return readDeadlineMs_i; }
  void setProgramDeadlineMs(std::uint64_t ms) noexcept { programDeadlineMs_i = ms; }
  std::uint64_t programDeadlineMs() const noexcept { return programDeadlineMs_i; }

  std::uint64_t fieldAccessorA() const noexcept { return stateEngine_i.bytes(); }
  std::uint64_t fieldAccessorB() const noexcept { return directBytes_i; }
  std::uint64_t fieldAccessorC() const noexcept { return stateEngine_i.skipped(); }
  // Bytes of the command stream handed to the device so far.
  std::uint64_t bytesSent() const noexcept { return bytesSent_i; }
  std::uint32_t wrState() const noexcept { return wrState_i; }
  const StateEngineRD_USB& stateEngine() const noexcept { return stateEngine_i; }

  void syncPackageCount();
  bool isReadIdle() const noexcept { return true; }
  std::uint32_t getState() const noexcept { return versionInfo_i.serial; }

  // IODeviceBase: the data server does not drive this family.
  void poll(std::vector<Seq_t>&, std::vector<Seq_t>&) override {}
  void write(std::uint32_t, std::uint32_t, std::vector<std::uint8_t>&, std::uint16_t) override {}
  void flush() override {}
  IOStatistics getStatistics(IOProtoType_enum) override { return IOStatistics(); }
  void keepAlive(bool, std::uint64_t) override {}
  std::uint32_t getSerial() override { return versionInfo_i.serial; }

private:
  void openSequence();
  void queueHeader(std::uint32_t address, std::uint32_t length, std::uint32_t mode);
  void queueBytes(const std::uint8_t* data, std::size_t length);
  // Sends bytes from the caller's memory through the current write buffer.
  void sendDirect(const std::uint8_t* data, std::size_t length);
  // One programming pass; returns the last configuration status.
  ConfigStatus programOnce(const Bitstream& image, std::uint8_t mode, std::uint64_t deadlineNs);

  std::shared_ptr<DeviceID> identifier_i;
  std::unique_ptr<Interface> interface_i;
  KT7VendorRequests requests_i;
  std::size_t readIndex_i = 0;
  VersionInfoKT7 versionInfo_i;
  std::uint32_t wrState_i = 0;
  std::uint64_t directBytes_i = 0;
  std::uint64_t bytesSent_i = 0;
  std::uint32_t writeLength_i = 0;
  std::uint32_t writeDone_i = 0;
  StateEngineRD_USB stateEngine_i;
  std::uint64_t readDeadlineMs_i = 2000;
  std::uint64_t programDeadlineMs_i = 60000;
};

}  // namespace norvex
