#include "IOQMB_USB.hpp"

#include "DeviceID_QMBUSB.hpp"
#include "HostPackageQMB.hpp"
#include "QMBUSBVendorRecords.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <chrono>

namespace norvex {
namespace {

std::shared_ptr<DeviceID_QMBUSB> usbDevice(const std::weak_ptr<DeviceID>& device) {
  auto found = std::dynamic_pointer_cast<DeviceID_QMBUSB>(std::shared_ptr<DeviceID>(device));
  if (!found) VQ_THROW(VQIOInternalException("The device is not a second-family USB device."));
  return found;
}

}  // namespace

IOQMB_USB::IOQMB_USB(const std::weak_ptr<DeviceID>& device) {
  const auto id = usbDevice(device);
  interface_i = std::make_unique<Interface>(id->api());
  interface_i->openDevice(id->location());
  if (!isReady()) VQ_THROW(VQIOException("Device is not ready."));
  interface_i->claimInterface();
  serial_i = id->getSerial();
  interface_i->setReadTimeout(kReadTimeout);
}

IOQMB_USB::~IOQMB_USB() = default;

bool IOQMB_USB::isReady() {
  vendor_cmd_device_info_t record{};
  interface_i->transferIOCTL(true, vendor_cmd_device_info_t::kRequest, 0, 0, record);
  qmbusb::checkVendorError(record.bytes[1]);
  return record.bytes[2] > 1;
}

void IOQMB_USB::syncPackageCount() { VQLOG(debug) << "Synchronized package count again."; }

bool IOQMB_USB::isReadIdle() { return interface_i->readBuffer(currentRead_i).blockSize() == 0; }

void IOQMB_USB::poll(std::vector<Seq_t>& records, std::vector<Seq_t>&) {
  if (isReadIdle()) advanceRing();
  engine_i.process(interface_i->readBuffer(currentRead_i), records, currentRead_i);
}

void IOQMB_USB::advanceRing() {
  const std::size_t previous = currentRead_i;
  currentRead_i = (previous + 1) % Interface::kReadBuffers;
  auto& next = interface_i->readBuffer(currentRead_i);
  interface_i->handle()->handleEvents(std::chrono::microseconds(0));
  if (next.inProgress()) {
    currentRead_i = previous;
    return;
  }
  // Completed (or never queued): returns at once, or throws the read's failure.
  next.waitAsync();
  std::uint32_t inFlight = 0;
  std::uint32_t ready = 1;
  for (std::size_t i = 1; i < Interface::kReadBuffers; ++i) {
    auto& buffer = interface_i->readBuffer((currentRead_i + i) % Interface::kReadBuffers);
    if (buffer.pending()) {
      if (buffer.inProgress()) {
        ++inFlight;
      } else {
        ++ready;
      }
      continue;
    }
    buffer.readAsync(kTransferSize);
    ++inFlight;
  }
  engine_i.setBufferFigures(inFlight, ready);
}

void IOQMB_USB::write(std::uint32_t address, std::uint32_t readLength, std::vector<std::uint8_t>& data,
                      std::uint16_t id) {
  const std::size_t payload = readLength != 0 ? 0 : data.size();
  if (payload > kMaxPayload) VQ_THROW(VQIOException("Write buffer overflow."));
  if (interface_i->writeBuffer(0)->buffer().size() >= kTransferSize) flush();
  // Refuses a payload that is not whole 32-bit words before appending anything.
  qmb::appendHostPackage(interface_i->writeBuffer(0)->buffer(), std::uint16_t(packageCount_i), id, address, readLength,
                         data.data(), payload);
  ++packageCount_i;
}

void IOQMB_USB::flush() {
  if (interface_i->writeBuffer(0)->buffer().empty()) return;
  interface_i->writeBuffer(1)->waitAsync();
  interface_i->swapWriteBuffers();
  auto* filled = interface_i->writeBuffer(1);
  filled->writeAsync();
  filled->waitAsync();
}

IOStatistics IOQMB_USB::getStatistics(IOProtoType_enum protocol) { return engine_i.getStatistics(protocol); }

void IOQMB_USB::keepAlive(bool acquire, std::uint64_t) {
  vendor_cmd_acquire_device_t record{};
  interface_i->transferIOCTL(true, vendor_cmd_acquire_device_t::kRequest, acquire ? 1 : 0, 0, record);
  qmbusb::checkVendorError(record.bytes[1]);
  if (acquired_i && !record.acquired()) VQ_THROW(VQException("USB connection was terminated by the device."));
  acquired_i = record.acquired();
}

}  // namespace norvex
