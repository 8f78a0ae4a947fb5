#include "IOKT7_USB.hpp"

#include "DeviceID_KT7USB.hpp"
#include "MonotonicClock.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace norvex {

namespace {

const DeviceID_KT7USB& kt7Identifier(const std::shared_ptr<DeviceID>& identifier) {
  const auto* kt7 = dynamic_cast<const DeviceID_KT7USB*>(identifier.get());
  if (kt7 == nullptr) VQ_THROW(VQIOInternalException("The identifier is not one of a first-family USB device."));
  return *kt7;
}

const std::array<std::uint8_t, IOKT7_USB::kFillerPiece> kZeros{};

}  // namespace

IOKT7_USB::IOKT7_USB(const std::shared_ptr<DeviceID>& identifier)
    : identifier_i(identifier),
      interface_i(std::make_unique<Interface>(kt7Identifier(identifier).api())),
      requests_i(*interface_i) {
  openSequence();
}

// The interface goes first (transfers cancelled, device and context closed),
// then the reference to the identifier.
IOKT7_USB::~IOKT7_USB() { interface_i.reset(); }

void IOKT7_USB::openSequence() {
  interface_i->openDevice(kt7Identifier(identifier_i).location());
  interface_i->claimInterface();
  vendorReset(1);
  versionInfo_i = readVersionInfo();
  lockIn(1);
  drainReadBuffers();
  dummyRead();
  drainReadBuffers();
  lockIn(0);
  vendorReset(0);
  Bitstream blank;
  blank.data_i.assign(kBlankImageBytes, 0);
  program(blank, 1, 0);
}

void IOKT7_USB::logPicVersion() {
  VQLOG(status) << "PIC Version:   " << unsigned(versionInfo_i.picMajor) << "." << unsigned(versionInfo_i.picMinor);
  stateEngine_i.logState();
}

void IOKT7_USB::syncPackageCount() {
  VQLOG(debug) << "Synchronized package count again.";
  stateEngine_i.setFirstPackage();
}

std::uint64_t IOKT7_USB::getTimeUs() {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0) return 0;
  return std::uint64_t(now.tv_sec) * 1000000 + std::uint64_t(now.tv_usec);
}

// ---- command stream ----

void IOKT7_USB::queueHeader(std::uint32_t address, std::uint32_t length, std::uint32_t mode) {
  std::uint8_t header[kHeaderSize];
  const std::uint32_t words[3] = {kHeaderSync, (length & ~3u) | mode, address & ~3u};
  for (int w = 0; w < 3; ++w) {
    for (int b = 0; b < 4; ++b) header[4 * w + b] = std::uint8_t(words[w] >> (8 * b));
  }
  queueBytes(header, kHeaderSize);
}

void IOKT7_USB::queueRequestData(std::uint32_t address, std::uint32_t length) {
  if (wrState_i != 0) VQ_THROW(VQIOInternalException("Wrong state of WR state engine during queing data request."));
  writeLength_i = 0;
  writeDone_i = 0;
  queueHeader(address, length, 0);
}

void IOKT7_USB::queueWriteBegin(std::uint32_t address, std::uint32_t length) {
  if (wrState_i != 0) VQ_THROW(VQIOInternalException("Wrong state of WR state engine during write begin."));
  writeLength_i = length;
  writeDone_i = 0;
  queueHeader(address, length, 1);
  wrState_i = 1;
}

void IOKT7_USB::queueWriteData(const std::uint8_t* data, std::uint32_t length) {
  if (data == nullptr) VQ_THROW(VQIOInternalException("Detected a NULL pointer during WR."));
  if (wrState_i != 1) VQ_THROW(VQIOInternalException("Wrong state of WR state engine during queing write data."));
  const std::uint32_t n = std::min(writeLength_i - writeDone_i, length);
  try {
    queueBytes(data, n);
  } catch (const VQIOTimeoutException& e) {
    VQLOG(warning) << "Write of register data timed out; the write is abandoned. " << e.what();
    wrState_i = 0;
    return;
  }
  writeDone_i += n;
  if (writeDone_i == writeLength_i) wrState_i = 0;
}

void IOKT7_USB::write(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) {
  if (data == nullptr) VQ_THROW(VQIOException("Detected a NULL pointer."));
  queueWriteBegin(address, length);
  queueWriteData(data, length);
  flushWriteBuffer();
}

void IOKT7_USB::sendDirect(const std::uint8_t* data, std::size_t length) {
  Interface::WriteBuffer& current = *interface_i->writeBuffer(0);
  current.writeAsync(data, length);
  current.waitAsync();
}

void IOKT7_USB::queueBytes(const std::uint8_t* data, std::size_t length) {
  const std::size_t capacity = USBKT7::writeBufferCapacity;
  std::size_t taken = 0;
  {
    std::vector<std::uint8_t>& buffer = interface_i->writeBuffer(0)->buffer();
    const std::size_t free = capacity - std::min(capacity, buffer.size());
    if (!buffer.empty() || length < free) {
      taken = std::min(free, length);
      buffer.insert(buffer.end(), data, data + taken);
    }
    if (buffer.size() >= capacity) flushWriteBuffer();
  }
  std::size_t rest = length - taken;
  if (rest > capacity) {
    // Whole buffers go out straight from the caller's memory.
    interface_i->writeBuffer(1)->waitAsync();
    interface_i->swapWriteBuffers();
    const std::size_t direct = rest / capacity * capacity;
    Interface::WriteBuffer& former = *interface_i->writeBuffer(1);
    former.writeAsync(data + taken, direct);
    former.waitAsync();
    directBytes_i += direct;
    bytesSent_i += direct;
    taken += direct;
    rest -= direct;
  }
  std::vector<std::uint8_t>& buffer = interface_i->writeBuffer(0)->buffer();
  buffer.insert(buffer.end(), data + taken, data + taken + rest);
}

void IOKT7_USB::flushWriteBuffer() {
  if (interface_i->writeBuffer(0)->buffer().empty()) return;
  bytesSent_i += interface_i->writeBuffer(0)->buffer().size();
  interface_i->writeBuffer(1)->waitAsync();
  interface_i->swapWriteBuffers();
  Interface::WriteBuffer& former = *interface_i->writeBuffer(1);
  former.writeAsync();
  former.waitAsync();
}

// ---- read stream ----

void IOKT7_USB::pollRead(std::uint32_t* address, std::uint32_t* length, std::uint8_t* buffer, std::uint32_t bufferSize,
                         std::uint32_t timeoutMs, std::uint64_t startUs) {
  auto store = [&](std::uint32_t a, std::uint32_t l) {
    if (address != nullptr) *address = a;
    if (length != nullptr) *length = l;
  };
  interface_i->setReadTimeout(timeoutMs);
  std::uint32_t total = 0;
  std::uint32_t resultAddress = 0;
  try {
    for (;;) {
      if (interface_i->readBuffer(readIndex_i).blockSize() == 0) {
        const std::size_t other = 1 - readIndex_i;
        interface_i->readBuffer(other).waitAsync();
        interface_i->readBuffer(readIndex_i).readAsync(USBKT7::readBufferMaxSize);
        readIndex_i = other;
      }
      // Completion is read from the package count: a package dropped by the
      // engine must not pass for a response.
      const std::uint64_t before = stateEngine_i.packages();
      stateEngine_i.process(interface_i->readBuffer(readIndex_i), buffer, bufferSize, total);
      if (stateEngine_i.packages() != before) {
        const std::uint32_t word = stateEngine_i.lengthWord();
        const std::uint32_t payload = word & ~StateEngineRD_USB::kLengthFlagMask;
        if (total == 0) {
          if ((word & StateEngineRD_USB::kFlagUncounted) == 0) {
            resultAddress = stateEngine_i.address();
            total += payload;
          }
        } else {
          total += payload;
        }
        if ((word & StateEngineRD_USB::kFlagContinued) != 0) continue;
        store(resultAddress, total);
        return;
      }
      if (total == 0 && stateEngine_i.state() == StateEngineRD_USB::STATE_SYNC && timeoutMs > 0 &&
          getTimeUs() - startUs >= std::uint64_t(timeoutMs) * 1000) {
        store(0, 0);
        return;
      }
    }
  } catch (const VQIOTimeoutException& e) {
    VQLOG(info) << "Detected a timeout in poll. " << e.what();
    store(0, 0);
  }
}

void IOKT7_USB::read(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer, std::uint32_t bufferSize) {
  if (buffer == nullptr) VQ_THROW(VQIOException("Detected a NULL pointer."));
  queueRequestData(address, length);
  flushWriteBuffer();
  // A device that keeps answering other requests must not hold the caller forever.
  const std::uint64_t deadline = monotonicNs() + readDeadlineMs_i * 1000000;
  for (;;) {
    std::uint32_t gotAddress = 0;
    std::uint32_t gotLength = 0;
    pollRead(&gotAddress, &gotLength, buffer, bufferSize, kPollBudgetMs, getTimeUs());
    if (gotAddress == 0 && gotLength == 0) VQ_THROW(VQIOTimeoutException());
    if (gotAddress == address && gotLength == length) return;
    if (monotonicNs() >= deadline) {
      VQ_THROW(
          VQIOTimeoutException("No response to the register read within " + std::to_string(readDeadlineMs_i) + " ms."));
    }
  }
}

void IOKT7_USB::drainReadBuffers() {
  const unsigned waiting = getStats(kReadEndpoint).packets;
  for (unsigned i = 0; i < waiting; ++i) {
    Interface::ReadBuffer& block = interface_i->readBuffer(readIndex_i);
    try {
      block.readAsync(512);
      block.waitAsync();
    } catch (const VQIOTimeoutException& e) {
      VQLOG(debug) << "Read buffers drained. " << e.what();
      return;
    }
  }
}

// ---- FPGA programming ----

ConfigStatus IOKT7_USB::programOnce(const Bitstream& image, std::uint8_t mode, std::uint64_t deadlineNs) {
  interface_i->writeBuffer(1)->waitAsync();
  interface_i->swapWriteBuffers();
  startProgram(image.data_i.size(), mode);
  sendDirect(image.data_i.data(), image.data_i.size());
  for (;;) {
    ConfigStatus status;
    try {
      status = getConfigStatus();
    } catch (const VQIOException& e) {
      VQLOG(error) << "getConfigStatus after programming failed.";
      VQLOG(debug) << e.what();
      VQ_THROW(VQIOProgramFailedException());
    }
    if (status.requestedBytes > 0) {
      sendDirect(kZeros.data(), std::min<std::size_t>(status.requestedBytes, kFillerPiece));
    }
    if ((status.configFlags & ConfigStatus::kConfigFlagTaking) == 0) return status;
    if (monotonicNs() >= deadlineNs) {
      VQ_THROW(VQIOProgramFailedException("The FPGA kept asking for configuration data; programming abandoned."));
    }
  }
}

void IOKT7_USB::program(const Bitstream& image, std::uint8_t mode, std::uint8_t retry) {
  if (image.data_i.size() >= kMaxImageBytes) {
    VQ_THROW(
        VQIOProgramFailedException("The FPGA image is too large (" + std::to_string(image.data_i.size()) + " bytes)."));
  }
  const std::uint64_t deadline = monotonicNs() + programDeadlineMs_i * 1000000;
  for (int attempt = 0;; ++attempt) {
    ConfigStatus status = programOnce(image, mode, deadline);
    if (status.picFlags & ConfigStatus::kPicFlagComplete) return;
    if (retry == 0) {
      if (mode == 1) return;
      VQ_THROW(VQIOProgramFailedException());
    }
    if (status.picFlags & ConfigStatus::CONFIG_STATUS_BIT_INIT) {
      status = programOnce(image, mode, deadline);
      if ((status.picFlags & ConfigStatus::kPicFlagComplete) || mode == 1) return;
      VQ_THROW(VQIOProgramFailedException());
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "Detected a missing CONFIG_STATUS_BIT_INIT which indicates a CRC error during programming (PIC "
                  "flags 0x%02x). Will retry calibration.",
                  unsigned(status.picFlags));
    VQLOG(error) << text;
    if (attempt >= kMaxInitRetries || monotonicNs() >= deadline) {
      VQ_THROW(
          VQIOProgramFailedException("FPGA programming failed after " + std::to_string(attempt + 1) + " attempts."));
    }
    reset(1);
  }
}

}  // namespace norvex
