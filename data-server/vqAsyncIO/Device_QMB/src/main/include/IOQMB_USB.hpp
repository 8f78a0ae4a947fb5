#pragma once
// The transport of a second-family device on USB. It owns an interface
// object of its own (a libusb context, the open and claimed device, 512 bulk
// IN buffers and two bulk OUT buffers), keeps 511 reads queued on the device
// from the first poll on and feeds them, in the order they were queued, to
// the read state engine. Every write is one package with one block; flush
// sends the collected packages in one bulk transfer. No thread and no lock of
// its own: the device worker serialises all calls.

#include "IODeviceBase.hpp"
#include "Interface_LibUSB.hpp"
#include "StateEngineRD_QMB.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvex {

class DeviceID;

class IOQMB_USB : public IODeviceBase {
public:
  using Interface = Interface_LibUSB<USBQMB, USBQMB::productId>;

  // A read buffer the device does not fill within this time ends with a read time-out.
  static constexpr std::uint64_t kReadTimeout = 20000;
  // Bytes requested per read, and the size of a write buffer.
  static constexpr std::size_t kTransferSize = 8192;
  // The largest payload of one write. Its frame (32 bytes of headers more)
  // may take a write buffer beyond kTransferSize; it is sent whole.
  static constexpr std::size_t kMaxPayload = 8164;

  // The identifier must be alive and a DeviceID_QMBUSB. Opens, checks and
  // claims the device; queues no transfer yet.
  explicit IOQMB_USB(const std::weak_ptr<DeviceID>& device);
  ~IOQMB_USB() override;

  // Records to `records`; the second vector is not used on USB. Never waits
  // for the device.
  void poll(std::vector<Seq_t>& records, std::vector<Seq_t>& unused) override;
  // Queues one package: a read request of readLength words, or with
  // readLength 0 a write of `data` (whole 32-bit words, at most 8164 bytes).
  void write(std::uint32_t address, std::uint32_t readLength, std::vector<std::uint8_t>& data,
             std::uint16_t id) override;
  // Sends the queued packages and waits until the device took them.
  void flush() override;
  IOStatistics getStatistics(IOProtoType_enum protocol) override;
  // Asks the device to hold (or let go of) the connection; throws once a
  // device that held it lets go by itself.
  void keepAlive(bool acquire, std::uint64_t timeStamp) override;
  std::uint32_t getSerial() override { return serial_i; }

  void syncPackageCount();
  // The current read buffer holds no unprocessed bytes.
  bool isReadIdle();
  // The device's information record is at version 2 or later.
  bool isReady();

private:
  // Moves to the next buffer of the ring once it completed and queues reads
  // on every idle buffer.
  void advanceRing();

  std::unique_ptr<Interface> interface_i;
  std::uint64_t packageCount_i = 0;
  std::uint32_t serial_i = 0;
  std::size_t currentRead_i = 0;
  StateEngineRD_QMB engine_i;
  bool acquired_i = false;
};

}  // namespace norvex
