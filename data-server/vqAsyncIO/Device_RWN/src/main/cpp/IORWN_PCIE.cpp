#include "IORWN_PCIE.hpp"

#include "DeviceID_RWNPCIE.hpp"
#include "HostPackageQMB.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <cstdio>

namespace norvex {
namespace {

std::shared_ptr<DeviceID_RWNPCIE> pcieDevice(const std::weak_ptr<DeviceID>& device) {
  auto found = std::dynamic_pointer_cast<DeviceID_RWNPCIE>(std::shared_ptr<DeviceID>(device));
  if (!found) VQ_THROW(VQIOInternalException("The device is not a PCIe device."));
  return found;
}

}  // namespace

IORWN_PCIE::IORWN_PCIE(const std::weak_ptr<DeviceID>& device) {
  const auto id = pcieDevice(device);
  interface_i = std::make_unique<Interface_RWNPCIE>(id->driver());
  VQLOG(debug) << "Will open PCIe device.";
  interface_i->openDevice(id->path());
  VQLOG(debug) << "Will enable device.";
  interface_i->enableDevice();
  serial_i = id->getSerial();
  frame_i.reserve(Interface_RWNPCIE::kBufferSize);
  VQLOG(debug) << "Device on PCIe started.";
}

IORWN_PCIE::~IORWN_PCIE() { VQLOG(debug) << "IORWN_PCIE destructed"; }

void IORWN_PCIE::syncPackageCount() { VQLOG(debug) << "Synchronized package count again."; }

bool IORWN_PCIE::isReadIdle() { return interface_i->readBuffer(currentRead_i).blockSize() == 0; }

void IORWN_PCIE::poll(std::vector<Seq_t>& records, std::vector<Seq_t>&) {
  if (isReadIdle()) {
    const std::size_t next = (currentRead_i + 1) & interface_i->ringMask();
    ReadBuffer_PCIE& buffer = interface_i->readBuffer(next);
    if (!buffer.pending() || buffer.ready()) {
      currentRead_i = next;
      buffer.waitAsync();
      std::uint32_t pending = 0;
      std::uint32_t ready = 1;
      for (std::size_t i = 1; i < Interface_RWNPCIE::kReadBuffers; ++i) {
        ReadBuffer_PCIE& other = interface_i->readBuffer(currentRead_i + i);
        if (!other.pending()) {
          other.readAsync(other.maxSize());
          ++pending;
        } else if (other.ready()) {
          ++ready;
        } else {
          ++pending;
        }
      }
      engine_i.setBufferFigures(pending, ready);
    }
  }
  ReadBuffer_PCIE& current = interface_i->readBuffer(currentRead_i);
  if (current.blockSize() != 0) engine_i.process(current, records, currentRead_i);
}

void IORWN_PCIE::write(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& data,
                       std::uint16_t flags) {
  char text[96];
  std::snprintf(text, sizeof(text), "Executing write on address 0x%08x with length %d.", address, int(length));
  VQLOG(debug) << text;
  WriteBuffer_PCIE& active = interface_i->writeBuffer(0);
  if (active.buffer().size() >= active.maxSize()) flush();
  const std::size_t payload = length != 0 ? 0 : data.size();
  // The whole frame must fit an empty buffer: the device takes no transfer beyond its size.
  if (payload + kFrameOverhead > interface_i->writeBuffer(0).maxSize()) {
    VQ_THROW(VQIOException("Write buffer overflow."));
  }
  frame_i.clear();
  // Refuses data that is not whole 32-bit words: its frame would not match its lengths.
  qmb::appendHostPackage(frame_i, std::uint16_t(packageCount_i), flags, address, length, data.data(), payload);
  DMAStorage& target = interface_i->writeBuffer(0).buffer();
  target.insert(target.end(), frame_i.begin(), frame_i.end());
  ++packageCount_i;
}

void IORWN_PCIE::flush() {
  if (interface_i->writeBuffer(0).buffer().empty()) return;
  interface_i->writeBuffer(1).waitAsync();
  interface_i->swapWriteBuffers();
  WriteBuffer_PCIE& filled = interface_i->writeBuffer(1);
  filled.writeAsync();
  filled.waitAsync();
}

IOStatistics IORWN_PCIE::getStatistics(IOProtoType_enum protocol) { return engine_i.getStatistics(protocol); }

void IORWN_PCIE::keepAlive(bool, std::uint64_t timeStamp) {
  if (timeStamp != lastKeepAlive_i) {
    lastKeepAlive_i = timeStamp;
    unchangedCount_i = 0;
    return;
  }
  if (++unchangedCount_i > kMaxUnchangedKeepAlive) {
    VQ_THROW(VQException("PCIe connection was terminated by the device. No timestamp change observed for 8s"));
  }
}

}  // namespace norvex
