// Synchronisation: after it, everything sent before has been carried out and
// data received before is no longer returned by poll. The data server has a
// request for it; with the older server each device echoes a register write
// back through its raw read node.

#include "ConnectionState.hpp"

#include "EventBlock.hpp"
#include "VQAPIExceptions.hpp"
#include "VQException.hpp"

#include <algorithm>
#include <cctype>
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

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return text;
}

std::string rawPath(const std::string& device, const char* suffix) { return "/" + device + suffix; }

// A byte-array event of four bytes, all equal to value.
bool isEchoAnswer(const VQEvent& event, std::uint8_t value) {
  if (event.valueType != VQ_VALUE_TYPE_BYTE_ARRAY || event.count != 1) return false;
  const VQByteBlock* block = event.value.byteArray;
  if (block->length != 4) return false;
  return std::all_of(block->bytes, block->bytes + 4, [value](std::uint8_t byte) { return byte == value; });
}

}  // namespace

void ConnectionState::sync() {
  checkConnected();
  if (kt7Server_i) {
    std::vector<std::string> entries;
    listNodesEx("", 0, entries);
    std::vector<std::string> devices;
    for (const std::string& entry : entries) {
      if (entry.compare(0, 3, "DEV") == 0) devices.push_back(lowerCase(entry));
    }
    echoDevicesKT7(devices);
    return;
  }
  const std::uint16_t reference = nextReference();
  message_i.clear();
  send(kSync, reference);
  checkReplyType(pollAndWaitForMsgRef(reference, DEFAULT_TIMEOUT * 1000), kSyncReply);
  // Everything received up to the sync reply is dropped.
  replyQueueIndex_i.update(queue_i);
  streamEvents_i.dropBefore(replyQueueIndex_i.position);
}

void ConnectionState::echoDevice(const char* serial) {
  checkConnected();
  if (!kt7Server_i) {
    sync();
    return;
  }
  if (serial == nullptr) VQ_THROW(VQLengthException());
  echoDevicesKT7({lowerCase(serial)});
}

void ConnectionState::echoDevicesKT7(const std::vector<std::string>& devices) {
  const std::uint32_t length = sizeof kEchoWrite;
  for (const std::string& device : devices) {
    subscribe(rawPath(device, "/raw/read/data").c_str(), true);
    setBinaryData(rawPath(device, "/raw/write").c_str(), kEchoWrite, &length, 0, SET_ASYNC);
  }
  waitResponseKT7(devices, 0);
  waitResponseKT7(devices, 255);
  for (const std::string& device : devices) subscribe(rawPath(device, "/raw/read/data").c_str(), false);
}

void ConnectionState::waitResponseKT7(const std::vector<std::string>& devices, std::uint8_t value) {
  const vqAPI::EventPtr event(vqAPI::allocateEvent());
  if (!event) throw std::bad_alloc();
  timeTracker_i->update();
  const IntervalTimer overall = timeTracker_i->startIntervalTimer(std::chrono::seconds(DEFAULT_TIMEOUT));
  std::vector<bool> answered(devices.size(), false);
  const std::uint32_t releaseLength = sizeof kEchoRelease;

  IntervalTimer resend;
  bool request = true;
  for (;;) {
    if (request) {
      for (std::size_t i = 0; i < devices.size(); ++i) {
        if (answered[i]) continue;
        setIntegerData(rawPath(devices[i], "/raw/read/address").c_str(), &kEchoReadAddress, SET_ASYNC);
        setIntegerData(rawPath(devices[i], "/raw/read/request").c_str(), &kEchoReadBytes, SET_ASYNC);
      }
      resend = timeTracker_i->startIntervalTimer(std::chrono::milliseconds(kResendIntervalMs));
      request = false;
    }
    poll(event.get(), 1);
    if (isEchoAnswer(*event, value)) {
      const std::string path = lowerCase(event->path);
      for (std::size_t i = 0; i < devices.size(); ++i) {
        if (answered[i] || rawPath(devices[i], "/raw/read/data") != path) continue;
        if (value == 0)
          setBinaryData(rawPath(devices[i], "/raw/write").c_str(), kEchoRelease, &releaseLength, 0, SET_ASYNC);
        answered[i] = true;
        break;
      }
    }
    if (std::all_of(answered.begin(), answered.end(), [](bool done) { return done; })) return;
    timeTracker_i->update();
    if (overall.hasExpired()) VQ_THROW(VQTimeoutException());
    if (resend.hasExpired()) request = true;
  }
}

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
