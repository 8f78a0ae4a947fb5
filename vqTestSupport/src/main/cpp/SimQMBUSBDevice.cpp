/*
 * Plays the USB end of a device for a host under test: control transfers answer an info request
 * and an acquire request, and bulk transfers carry command bytes to and from a simulated device
 * core. Host bytes go straight into the core, while the core's output is fetched into
 * deviceBytes_i when the host reads or a test queues bytes of its own. Setters change what later
 * control replies contain. State is shared under mutex_i; reply and collectCore do not lock it
 * themselves, so their callers must already hold it.
 */
#include "SimQMBUSBDevice.hpp"

#include "LittleEndian.hpp"

#include <algorithm>
#include <utility>

namespace norvex {
namespace test {

namespace {

// The serial of the info record replaces the one in the caller's configuration, so the core and
// the info reply start with the same serial. A later setInfo changes the reply but not the core.
SimQMBConfig usbConfig(SimQMBConfig config, const SimQMBUSBInfo& info) {
  config.serial = info.serial;
  config.singleStream = true;
  return config;
}

}  // namespace

SimQMBUSBDevice::SimQMBUSBDevice(const SimQMBUSBInfo& info, SimQMBConfig config)
    : core_i(std::make_unique<SimQMBDeviceCore>(usbConfig(std::move(config), info))), info_i(info) {}

// Fields are appended back to back without padding, integers in little-endian order, so the order
// of these calls is the record layout. Moving or adding one shifts the offsets of everything
// behind it.
std::vector<std::uint8_t> SimQMBUSBDevice::encodeInfo(const SimQMBUSBInfo& info) {
  std::vector<std::uint8_t> record;
  record.reserve(kInfoSize);
  record.push_back(0);
  record.push_back(0);  // error code, set per reply
  record.push_back(info.version);
  record.push_back(info.available);
  record.push_back(info.active);
  record.push_back(0);
  record.insert(record.end(), info.mac.begin(), info.mac.end());
  le::putU32(record, info.serial);
  le::putU32(record, info.hwRevision);
  le::putU32(record, info.fwRevisionWord);
  record.insert(record.end(), info.deviceIp.begin(), info.deviceIp.end());
  record.insert(record.end(), info.hostIp.begin(), info.hostIp.end());
  le::putU64(record, info.sfc);
  le::putU32(record, info.deviceType);
  le::putI32(record, info.minServerVersion);
  le::putU32(record, info.featureListBytes);
  return record;
}

void SimQMBUSBDevice::setInfo(const SimQMBUSBInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_i);
  info_i = info;
}
void SimQMBUSBDevice::setErrorCode(std::uint8_t code) {
  std::lock_guard<std::mutex> lock(mutex_i);
  errorCode_i = code;
}
void SimQMBUSBDevice::setControlResult(int result) {
  std::lock_guard<std::mutex> lock(mutex_i);
  controlResult_i = result;
}
void SimQMBUSBDevice::setReplyLength(int length) {
  std::lock_guard<std::mutex> lock(mutex_i);
  replyLength_i = length;
}
// Drops the current acquisition and blocks new ones: with terminated_i set, an acquire request
// with a non-zero value still leaves acquired_i false.
void SimQMBUSBDevice::terminateAcquisition() {
  std::lock_guard<std::mutex> lock(mutex_i);
  terminated_i = true;
  acquired_i = false;
}

void SimQMBUSBDevice::queueDeviceBytes(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // Fetching the core's output first keeps the stream in order: bytes the core has already
  // produced are read before the ones queued here.
  collectCore();
  deviceBytes_i.insert(deviceBytes_i.end(), bytes.begin(), bytes.end());
}
// Counts bytes already collected; output still held by the core shows up after the next bulkIn or
// queueDeviceBytes.
std::size_t SimQMBUSBDevice::queuedDeviceBytes() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return deviceBytes_i.size();
}
std::vector<std::uint8_t> SimQMBUSBDevice::hostBytes() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return hostBytes_i;
}
bool SimQMBUSBDevice::acquired() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return acquired_i;
}
std::size_t SimQMBUSBDevice::controlRequests() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return controlRequests_i;
}

// Copies the shortest of the record, the host's buffer and the configured reply length, which lets
// a test produce short replies. A five-byte record with length 64 and replyLength_i 3 gives 3
// bytes; a negative replyLength_i sets no limit.
int SimQMBUSBDevice::reply(const std::vector<std::uint8_t>& record, unsigned char* data, std::uint16_t length) const {
  std::size_t count = std::min<std::size_t>(record.size(), length);
  if (replyLength_i >= 0) count = std::min<std::size_t>(count, static_cast<std::size_t>(replyLength_i));
  std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(count), data);
  return static_cast<int>(count);
}

int SimQMBUSBDevice::control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t,
                             unsigned char* data, std::uint16_t length) {
  std::lock_guard<std::mutex> lock(mutex_i);
  ++controlRequests_i;
  // A forced result ends the transfer before the request is looked at, so data and acquired_i stay
  // untouched, though the request has been counted.
  if (controlResult_i != 0) return controlResult_i;
  // NOLINTNEXTLINE(bugprone-suspicious-enum-usage): libusb builds the request type from flags of three of its enumerations.
  const std::uint8_t vendorIn = LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE | LIBUSB_ENDPOINT_IN;
  if (requestType != vendorIn) return LIBUSB_ERROR_PIPE;
  if (request == kRequestInfo) {
    std::vector<std::uint8_t> record = encodeInfo(info_i);
    // encodeInfo leaves this byte zero; the error code is filled in per reply because it is kept
    // apart from info_i.
    record[1] = errorCode_i;
    return reply(record, data, length);
  }
  if (request == kRequestAcquire) {
    // Value 0 releases and any other value acquires. With an error code set the state stays as it
    // was, and byte 4 of the reply reports that unchanged state.
    if (errorCode_i == 0) acquired_i = value != 0 && !terminated_i;
    const std::vector<std::uint8_t> record{0, errorCode_i, 0, 0, static_cast<std::uint8_t>(acquired_i ? 1 : 0)};
    return reply(record, data, length);
  }
  return LIBUSB_ERROR_PIPE;
}

void SimQMBUSBDevice::bulkOut(unsigned char, const std::uint8_t* data, std::size_t length) {
  std::lock_guard<std::mutex> lock(mutex_i);
  hostBytes_i.insert(hostBytes_i.end(), data, data + length);
  core_i->consumeHostBytes(data, length);
}

void SimQMBUSBDevice::collectCore() {
  core_i->advance();
  const std::vector<std::uint8_t> produced = core_i->takeCommandBytes();
  deviceBytes_i.insert(deviceBytes_i.end(), produced.begin(), produced.end());
}

std::size_t SimQMBUSBDevice::bulkIn(unsigned char, std::uint8_t* out, std::size_t room) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // The core is advanced from the host's read, so a reply to an earlier bulkOut can be returned by
  // this same call.
  collectCore();
  // The result is 0 when nothing is waiting. With 10 bytes queued and room for 4, the call returns
  // 4 and leaves 6 for the next read.
  const std::size_t count = std::min(room, deviceBytes_i.size());
  std::copy(deviceBytes_i.begin(), deviceBytes_i.begin() + static_cast<std::ptrdiff_t>(count), out);
  deviceBytes_i.erase(deviceBytes_i.begin(), deviceBytes_i.begin() + static_cast<std::ptrdiff_t>(count));
  return count;
}

}  // namespace test
}  // namespace norvex
