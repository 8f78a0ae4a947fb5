// First-generation backend: life cycle of the record, replies, subscriptions,
// poll and node listing.

#include "Server1Backend.hpp"

#include "DataMessage.hpp"
#include "LittleEndian.hpp"
#include "Server1Requests.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace norvex {
namespace vqAPI_vqServer1 {

namespace {

constexpr std::uint32_t kConnSize = 304;

VQResult_enum sendPathRequest(vqConnStruct& conn, std::uint16_t type, const char* path, std::uint16_t& reference) {
  std::vector<std::uint8_t> body;
  const VQResult_enum built = pathBody(path, body);
  if (built != VQ_RESULT_SUCCESS) return built;
  return sendCommand(conn, type, body, &reference);
}

}  // namespace

// --- Helpers ----------------------------------------------------------------

vqConnStruct* stateOf(VQConnectionProxy* conn) noexcept {
  if (conn == nullptr || conn->implementationTag_i != vqAPI::VQ_TAG_VQSERVER1) return nullptr;
  return conn->server1_i.get();
}

VQResult_enum openState(VQConnectionProxy* conn, vqConnStruct*& state) noexcept {
  state = stateOf(conn);
  if (state == nullptr || !connected(*state)) return VQ_RESULT_CONNECTION;
  return VQ_RESULT_SUCCESS;
}

VQResult_enum pathBody(const char* path, std::vector<std::uint8_t>& body) {
  if (path == nullptr) return VQ_RESULT_LENGTH;
  const std::size_t length = std::strlen(path);
  if (length > kMaxPath) return VQ_RESULT_LENGTH;
  le::putU16(body, static_cast<std::uint16_t>(length));
  body.insert(body.end(), path, path + length);
  return VQ_RESULT_SUCCESS;
}

VQResult_enum errorReplyResult(const vqConnStruct& conn) noexcept {
  if (conn.temporaryBuffer_i.size() < kHeaderSize + 2) return VQ_RESULT_COMMAND;
  const std::uint16_t code = le::getU16(conn.temporaryBuffer_i.data() + kHeaderSize);
  return code >= 0x8000 && code <= 0x801A ? static_cast<VQResult_enum>(code) : VQ_RESULT_COMMAND;
}

VQResult_enum waitAcknowledge(vqConnStruct& conn, std::uint16_t reference, std::uint16_t replyType, int timeoutMs) {
  const VQResult_enum waited = waitMessage(conn, reference, timeoutMs);
  if (waited != VQ_RESULT_SUCCESS) return waited;
  const std::uint16_t type = bufferType(conn);
  if (type == replyType) return VQ_RESULT_SUCCESS;
  return type == BINMSGTYPE_ERROR ? errorReplyResult(conn) : VQ_RESULT_COMMAND;
}

VQResult_enum waitParams(vqConnStruct& conn, std::uint16_t replyType, std::uint16_t reference,
                         std::vector<TypeValue>& results, std::size_t capacity, std::uint32_t a, std::uint32_t b) {
  results.clear();
  const VQResult_enum acknowledged = waitAcknowledge(conn, reference, replyType, kReplyTimeoutMs);
  if (acknowledged != VQ_RESULT_SUCCESS) return acknowledged;
  if (conn.temporaryBuffer_i.size() < kHeaderSize + 4) return VQ_RESULT_COMMAND;
  const std::uint32_t count = le::getU32(conn.temporaryBuffer_i.data() + kHeaderSize);
  VQResult_enum malformed = VQ_RESULT_SUCCESS;
  for (std::uint32_t i = 0; i < count; ++i) {
    const VQResult_enum waited = waitMessage(conn, reference, kReplyTimeoutMs);
    if (waited != VQ_RESULT_SUCCESS) return waited;
    if (bufferType(conn) != BINMSGTYPE_DATA || results.size() >= capacity) continue;
    vqAPI::DataMessage data;
    if (!vqAPI::parseDataMessage(conn.temporaryBuffer_i.data() + kHeaderSize,
                                 conn.temporaryBuffer_i.size() - kHeaderSize, data)) {
      malformed = VQ_RESULT_COMMAND;  // the rest is still read, so no reply is left behind
      continue;
    }
    const bool wanted = (a == 0 && b == 0) || data.valueType == a || data.valueType == b;
    if (!wanted || data.count != 1) continue;
    TypeValue value;
    value.valueType = data.valueType;
    value.path = data.pathText();
    value.value.assign(data.value, data.value + data.valueLength);
    results.push_back(std::move(value));
  }
  return malformed;
}

// --- Life cycle ---------------------------------------------------------------

std::uint32_t vqAPIGetConnSize() { return kConnSize; }

const char* vqAPIGetName() { return vqAPI::kServer1Name; }

VQResult_enum vqAPIInit(VQConnectionProxy* conn) {
  if (conn == nullptr) return VQ_RESULT_CONNECTION;
  try {
    conn->server1_i = std::make_unique<vqConnStruct>();
  } catch (const std::bad_alloc&) {
    return VQ_RESULT_ALLOCATION_FAILED;
  }
  conn->implementationTag_i = vqAPI::VQ_TAG_VQSERVER1;
  return VQ_RESULT_SUCCESS;
}

VQResult_enum vqAPIDestroy(VQConnectionProxy* conn) {
  vqConnStruct* state = stateOf(conn);
  if (state == nullptr) return VQ_RESULT_CONNECTION;
  closeSocket(*state);
  conn->server1_i.reset();
  return VQ_RESULT_SUCCESS;
}

VQResult_enum vqAPIConnect(VQConnectionProxy* conn, const char* host, std::uint16_t port) {
  return vqAPIConnectEx(conn, host, port, VQ_API_VERSION_1);
}

VQResult_enum vqAPIConnectEx(VQConnectionProxy* conn, const char* host, std::uint16_t port, VQAPIVersion_enum level) {
  vqConnStruct* state = stateOf(conn);
  if (state == nullptr || level != VQ_API_VERSION_1) return VQ_RESULT_CONNECTION;
  closeSocket(*state);
  state->queue_i.clear();
  state->queuedBytes_i = 0;
  state->windowUsed_i = 0;
  state->temporaryBuffer_i.clear();
  state->nextReference_i = 1;
  state->apiLevel_i = level;
  const VQResult_enum result = connectSocket(*state, host, port);
  if (result == VQ_RESULT_SUCCESS) state->apiLevel_i = level;
  return result;
}

VQResult_enum vqAPIDisconnect(VQConnectionProxy* conn) {
  vqConnStruct* state = stateOf(conn);
  if (state == nullptr) return VQ_RESULT_CONNECTION;
  closeSocket(*state);
  return VQ_RESULT_SUCCESS;
}

VQResult_enum vqAPIGetConnectionAPILevel(VQConnectionProxy* conn, VQAPIVersion_enum* level) {
  vqConnStruct* state = stateOf(conn);
  if (state == nullptr || state->apiLevel_i == 0) return VQ_RESULT_CONNECTION;
  if (level == nullptr) return VQ_RESULT_LENGTH;
  *level = static_cast<VQAPIVersion_enum>(state->apiLevel_i);
  return VQ_RESULT_SUCCESS;
}

// --- Subscriptions, devices, poll and listing ---------------------------------

namespace {
VQResult_enum subscribe(VQConnectionProxy* conn, const char* path, bool on) {
  vqConnStruct* state = nullptr;
  if (openState(conn, state) != VQ_RESULT_SUCCESS) return VQ_RESULT_CONNECTION;
  std::uint16_t reference = 0;
  const VQResult_enum sent = sendPathRequest(*state, on ? BINMSGTYPE_SUBSCRIBE : BINMSGTYPE_UNSUBSCRIBE, path,
                                             reference);
  if (sent != VQ_RESULT_SUCCESS) return sent;
  return waitAcknowledge(*state, reference, on ? BINMSGTYPE_SUBSCRIBE_REPLY : BINMSGTYPE_UNSUBSCRIBE_REPLY,
                         kReplyTimeoutMs);
}
}  // namespace

VQResult_enum vqAPISubscribe(VQConnectionProxy* conn, const char* path) { return subscribe(conn, path, true); }

VQResult_enum vqAPIUnSubscribe(VQConnectionProxy* conn, const char* path) { return subscribe(conn, path, false); }

VQResult_enum vqAPIUpdateDevices(VQConnectionProxy* conn) {
  vqConnStruct* state = nullptr;
  if (openState(conn, state) != VQ_RESULT_SUCCESS) return VQ_RESULT_CONNECTION;
  std::uint16_t reference = 0;
  const VQResult_enum sent = sendCommand(*state, BINMSGTYPE_UPDATE_DEVICES, {}, &reference);
  if (sent != VQ_RESULT_SUCCESS) return sent;
  return waitAcknowledge(*state, reference, BINMSGTYPE_UPDATE_DEVICES_REPLY, kUpdateTimeoutMs);
}

// The older server connects its devices itself.
VQResult_enum vqAPIConnectDevice(VQConnectionProxy*, const char*, const char*, const char*) {
  return VQ_RESULT_SUCCESS;
}

VQResult_enum vqAPIDisconnectDevice(VQConnectionProxy*, const char*) { return VQ_RESULT_SUCCESS; }

// Not in the older server's binary protocol.
VQResult_enum vqAPIEchoDevice(VQConnectionProxy*, const char*) { return VQ_RESULT_COMMAND; }
VQResult_enum vqAPISync(VQConnectionProxy*) { return VQ_RESULT_COMMAND; }
VQResult_enum vqAPIAsyncGetValueAsPollData(VQConnectionProxy*, const char*, std::uint32_t) { return VQ_RESULT_COMMAND; }
VQResult_enum vqAPIAsyncSubscribe(VQConnectionProxy*, const char*, std::uint32_t) { return VQ_RESULT_COMMAND; }
VQResult_enum vqAPIAsyncUnSubscribe(VQConnectionProxy*, const char*, std::uint32_t) { return VQ_RESULT_COMMAND; }

VQResult_enum vqAPIPollDataEx(VQConnectionProxy* conn, VQEvent* event, std::uint32_t timeoutMs) {
  vqConnStruct* state = nullptr;
  if (openState(conn, state) != VQ_RESULT_SUCCESS) return VQ_RESULT_CONNECTION;
  if (event == nullptr) return VQ_RESULT_LENGTH;
  state->temporaryBuffer_i.clear();
  event->valueType = VQ_VALUE_TYPE_NONE;
  event->count = 0;
  if (state->queue_i.empty()) {
    const int wait = static_cast<int>(std::min<std::uint32_t>(timeoutMs, INT_MAX));
    const VQResult_enum received = receiveMessage(*state, wait, 0);
    if (received != VQ_RESULT_SUCCESS && received != VQ_RESULT_TIMEOUT) return received;
    if (state->queue_i.empty()) return VQ_RESULT_SUCCESS;
  }
  const VQResult_enum taken = waitMessage(*state, 0, 0);
  if (taken != VQ_RESULT_SUCCESS) return taken;
  if (bufferType(*state) != BINMSGTYPE_DATA) return VQ_RESULT_SUCCESS;

  vqAPI::DataMessage data;
  const std::vector<std::uint8_t>& message = state->temporaryBuffer_i;
  if (!vqAPI::parseDataMessage(message.data() + kHeaderSize, message.size() - kHeaderSize, data) ||
      !vqAPI::valueDataConsistent(data)) {
    return VQ_RESULT_COMMAND;
  }
  if (data.pathLength >= VQ_EVENT_PATH_SIZE || data.valueLength > VQ_EVENT_DATA_SIZE) return VQ_RESULT_LENGTH;
  vqAPI::fillEvent(event, data);
  return VQ_RESULT_SUCCESS;
}

VQResult_enum vqAPIListNodes(VQConnectionProxy* conn, const char* path, char* buffer, int bufferSize, int flags) {
  vqConnStruct* state = nullptr;
  if (openState(conn, state) != VQ_RESULT_SUCCESS) return VQ_RESULT_CONNECTION;
  std::vector<std::uint8_t> body;
  const VQResult_enum built = pathBody(path, body);
  if (built != VQ_RESULT_SUCCESS) return built;
  le::putU32(body, static_cast<std::uint32_t>(flags));
  std::uint16_t reference = 0;
  const VQResult_enum sent = sendCommand(*state, BINMSGTYPE_LISTNODES, body, &reference);
  if (sent != VQ_RESULT_SUCCESS) return sent;
  const VQResult_enum acknowledged = waitAcknowledge(*state, reference, BINMSGTYPE_LISTNODES_REPLY, kReplyTimeoutMs);
  if (acknowledged != VQ_RESULT_SUCCESS) return acknowledged;

  if (buffer == nullptr || bufferSize <= 0) return VQ_RESULT_LENGTH;
  const std::uint8_t* text = state->temporaryBuffer_i.data() + kHeaderSize;
  const std::size_t length = state->temporaryBuffer_i.size() - kHeaderSize;
  // A closing line feed or zero byte becomes the terminator; any other last
  // character is kept and the terminator goes behind it.
  const bool closed = length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\0');
  const std::size_t kept = closed ? length - 1 : length;
  if (kept + 1 > static_cast<std::size_t>(bufferSize)) {
    buffer[0] = '\0';
    return VQ_RESULT_LENGTH;
  }
  std::memcpy(buffer, text, kept);
  buffer[kept] = '\0';
  return VQ_RESULT_SUCCESS;
}

}  // namespace vqAPI_vqServer1
}  // namespace norvex
