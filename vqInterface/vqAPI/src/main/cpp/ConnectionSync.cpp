// Synchronisation by a sync request, or with the older server by a register
// echo of each device.

#include "ConnectionSync.hpp"

#include "AsciiCase.hpp"
#include "EventBlock.hpp"
#include "VQAPIExceptions.hpp"
#include "VQException.hpp"

#include <algorithm>
#include <cstring>

namespace norvex {
namespace vqAPI_AsyncSocket {

namespace {

constexpr std::uint16_t kSync = 26;
constexpr std::uint16_t kSyncReply = 27;

// Register written with 0 and read back until the device answered.
const unsigned char kEchoWrite[8] = {0x04, 0x10, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
// Register written with 0 once the first answer has come.
const unsigned char kEchoRelease[8] = {0x00, 0x10, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
constexpr std::int64_t kEchoReadAddress = 0x04001004;
constexpr std::int64_t kEchoReadBytes = 4;
constexpr std::int64_t kResendIntervalMs = 100;

std::string rawPath(const std::string& device, const char* suffix) { return "/" + device + suffix; }

// A byte-array event of four bytes, all equal to value.
bool isEchoAnswer(const VQEvent& event, std::uint8_t value) {
  if (event.valueType != VQ_VALUE_TYPE_BYTE_ARRAY || event.count != 1) return false;
  const VQByteBlock* block = event.value.byteArray;
  if (block->length != 4) return false;
  return std::all_of(block->bytes, block->bytes + 4, [value](std::uint8_t byte) { return byte == value; });
}

}  // namespace

void ConnectionSync::sync() {
  channel_i.checkConnected();
  if (channel_i.isOlderServer()) {
    std::vector<std::string> entries;
    requests_i.listNodesEx("", 0, entries);
    std::vector<std::string> devices;
    for (const std::string& entry : entries) {
      if (entry.compare(0, 3, "DEV") == 0) devices.push_back(lowerAscii(entry));
    }
    echoDevicesKT7(devices);
    return;
  }
  const std::uint16_t reference = channel_i.nextReference();
  channel_i.message().clear();
  channel_i.send(kSync, reference);
  channel_i.checkReplyType(channel_i.pollAndWaitForMsgRef(reference, DEFAULT_TIMEOUT * 1000), kSyncReply);
  // Everything received up to the sync reply is dropped.
  channel_i.replyIndex().update(channel_i.queue());
  poll_i.dropBefore(channel_i.replyIndex().position);
}

void ConnectionSync::echoDevice(const char* serial) {
  channel_i.checkConnected();
  if (!channel_i.isOlderServer()) {
    sync();
    return;
  }
  if (serial == nullptr) VQ_THROW(VQLengthException());
  echoDevicesKT7({lowerAscii(serial)});
}

void ConnectionSync::echoDevicesKT7(const std::vector<std::string>& devices) {
  const std::uint32_t length = sizeof kEchoWrite;
  for (const std::string& device : devices) {
    poll_i.subscribe(rawPath(device, "/raw/read/data").c_str(), true);
    requests_i.setBinaryData(rawPath(device, "/raw/write").c_str(), kEchoWrite, &length, 0,
                             ConnectionRequests::SET_ASYNC);
  }
  waitResponseKT7(devices, 0);
  waitResponseKT7(devices, 255);
  for (const std::string& device : devices) poll_i.subscribe(rawPath(device, "/raw/read/data").c_str(), false);
}

void ConnectionSync::waitResponseKT7(const std::vector<std::string>& devices, std::uint8_t value) {
  const vqAPI::EventPtr event(vqAPI::allocateEvent());
  if (!event) throw std::bad_alloc();
  channel_i.timeTracker()->update();
  const IntervalTimer overall = channel_i.timeTracker()->startIntervalTimer(std::chrono::seconds(DEFAULT_TIMEOUT));
  std::vector<bool> answered(devices.size(), false);
  const std::uint32_t releaseLength = sizeof kEchoRelease;

  IntervalTimer resend;
  bool request = true;
  for (;;) {
    if (request) {
      for (std::size_t i = 0; i < devices.size(); ++i) {
        if (answered[i]) continue;
        requests_i.setIntegerData(rawPath(devices[i], "/raw/read/address").c_str(), &kEchoReadAddress,
                                  ConnectionRequests::SET_ASYNC);
        requests_i.setIntegerData(rawPath(devices[i], "/raw/read/request").c_str(), &kEchoReadBytes,
                                  ConnectionRequests::SET_ASYNC);
      }
      resend = channel_i.timeTracker()->startIntervalTimer(std::chrono::milliseconds(kResendIntervalMs));
      request = false;
    }
    poll_i.poll(event.get(), 1);
    if (isEchoAnswer(*event, value)) {
      const std::string path = lowerAscii(event->path);
      for (std::size_t i = 0; i < devices.size(); ++i) {
        if (answered[i] || rawPath(devices[i], "/raw/read/data") != path) continue;
        if (value == 0)
          requests_i.setBinaryData(rawPath(devices[i], "/raw/write").c_str(), kEchoRelease, &releaseLength, 0,
                                   ConnectionRequests::SET_ASYNC);
        answered[i] = true;
        break;
      }
    }
    if (std::all_of(answered.begin(), answered.end(), [](bool done) { return done; })) return;
    channel_i.timeTracker()->update();
    if (overall.hasExpired()) VQ_THROW(VQTimeoutException());
    if (resend.hasExpired()) request = true;
  }
}

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
