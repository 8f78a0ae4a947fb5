// First-generation backend: get and set of node values.

#include "Server1Backend.hpp"

#include "DataMessage.hpp"
#include "LittleEndian.hpp"
#include "SafeConversion.hpp"
#include "Server1Requests.hpp"

#include <cstring>

namespace norvex {
namespace vqAPI_vqServer1 {

namespace {

enum SetMode_enum { SET_PLAIN = 0, SET_SYNC = 1, SET_ASYNC = 2 };

// Sends a get (type 4) and reads up to one value of type a or b.
VQResult_enum getOne(VQConnectionProxy* conn, const char* path, std::uint32_t a, std::uint32_t b, TypeValue& out) {
  vqConnStruct* state = nullptr;
  if (openState(conn, state) != VQ_RESULT_SUCCESS) return VQ_RESULT_CONNECTION;
  std::vector<std::uint8_t> body;
  const VQResult_enum built = pathBody(path, body);
  if (built != VQ_RESULT_SUCCESS) return built;
  std::uint16_t reference = 0;
  const VQResult_enum sent = sendCommand(*state, BINMSGTYPE_GET, body, &reference);
  if (sent != VQ_RESULT_SUCCESS) return sent;
  std::vector<TypeValue> results;
  const VQResult_enum read = waitParams(*state, BINMSGTYPE_GET_REPLY, reference, results, 1, a, b);
  if (read != VQ_RESULT_SUCCESS) return read;
  if (results.empty()) return VQ_RESULT_NOT_FOUND;
  out = std::move(results.front());
  return VQ_RESULT_SUCCESS;
}

// A number of value type 1 (double) or 2 (integer) into either target.
VQResult_enum getNumber(VQConnectionProxy* conn, const char* path, double* d, std::int64_t* i) {
  TypeValue value;
  const VQResult_enum got = getOne(conn, path, VQ_VALUE_TYPE_DOUBLE_DATA, VQ_VALUE_TYPE_INTEGER_DATA, value);
  if (got != VQ_RESULT_SUCCESS) return got;
  if (value.value.size() < 8) return VQ_RESULT_COMMAND;
  if (value.valueType == VQ_VALUE_TYPE_DOUBLE_DATA) {
    const double v = le::getF64(value.value.data());
    if (d != nullptr) *d = v;
    // A double beyond the 64-bit range has no integer to give: say so rather
    // than hand back a wrapped value.
    if (i != nullptr && !vqAPI::truncateToInt64(v, *i)) return VQ_RESULT_TYPE_MISMATCH;
    return VQ_RESULT_SUCCESS;
  }
  if (value.valueType == VQ_VALUE_TYPE_INTEGER_DATA) {
    const std::int64_t v = le::getI64(value.value.data());
    if (d != nullptr) *d = static_cast<double>(v);
    if (i != nullptr) *i = v;
    return VQ_RESULT_SUCCESS;
  }
  return VQ_RESULT_NOT_FOUND;
}

VQResult_enum getSample(VQConnectionProxy* conn, const char* path, void* sample, std::size_t size,
                        std::uint32_t valueType) {
  if (stateOf(conn) == nullptr) return VQ_RESULT_CONNECTION;
  if (sample == nullptr) return VQ_RESULT_LENGTH;
  TypeValue value;
  const VQResult_enum got = getOne(conn, path, valueType, valueType, value);
  if (got != VQ_RESULT_SUCCESS) return got;
  if (value.valueType != valueType) return VQ_RESULT_NOT_FOUND;
  if (value.value.size() < size) return VQ_RESULT_COMMAND;
  std::memcpy(sample, value.value.data(), size);
  return VQ_RESULT_SUCCESS;
}

VQResult_enum setNumber(VQConnectionProxy* conn, const char* path, std::uint16_t type, std::uint64_t bits,
                        SetMode_enum mode) {
  vqConnStruct* state = nullptr;
  if (openState(conn, state) != VQ_RESULT_SUCCESS) return VQ_RESULT_CONNECTION;
  std::vector<std::uint8_t> body;
  const VQResult_enum built = pathBody(path, body);
  if (built != VQ_RESULT_SUCCESS) return built;
  le::putU64(body, bits);
  std::uint16_t reference = 0;
  const VQResult_enum sent = sendCommand(*state, type, body, &reference);
  // An asynchronous set returns once it is sent: its caller asked not to
  // wait for the device.
  if (sent != VQ_RESULT_SUCCESS || mode == SET_ASYNC) return sent;
  std::vector<TypeValue> results;
  const VQResult_enum read = waitParams(*state, BINMSGTYPE_SET_REPLY, reference, results, 1, VQ_VALUE_TYPE_DOUBLE_DATA,
                                        VQ_VALUE_TYPE_INTEGER_DATA);
  if (read != VQ_RESULT_SUCCESS) return read;
  return results.empty() ? VQ_RESULT_NOT_FOUND : VQ_RESULT_SUCCESS;
}

VQResult_enum setDouble(VQConnectionProxy* conn, const char* path, double value, SetMode_enum mode) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return setNumber(conn, path, mode == SET_SYNC ? BINMSGTYPE_SYNC_SET_DOUBLE : BINMSGTYPE_SET_DOUBLE, bits, mode);
}

VQResult_enum setInteger(VQConnectionProxy* conn, const char* path, std::int64_t value, SetMode_enum mode) {
  return setNumber(conn, path, mode == SET_SYNC ? BINMSGTYPE_SYNC_SET_INT : BINMSGTYPE_SET_INT,
                   static_cast<std::uint64_t>(value), mode);
}

VQResult_enum setBytes(VQConnectionProxy* conn, const char* path, const unsigned char* bytes, std::uint32_t length,
                       SetMode_enum mode) {
  if (stateOf(conn) == nullptr) return VQ_RESULT_CONNECTION;
  if (length == 0 || bytes == nullptr) return VQ_RESULT_LENGTH;
  vqConnStruct* state = nullptr;
  if (openState(conn, state) != VQ_RESULT_SUCCESS) return VQ_RESULT_CONNECTION;
  std::vector<std::uint8_t> body;
  const VQResult_enum built = pathBody(path, body);
  if (built != VQ_RESULT_SUCCESS) return built;
  if (length > kWindowSize) return VQ_RESULT_LENGTH;
  le::putU32(body, length);
  body.insert(body.end(), bytes, bytes + length);
  std::uint16_t reference = 0;
  const VQResult_enum sent = sendCommand(*state, mode == SET_SYNC ? BINMSGTYPE_SYNC_SET_BYTES : BINMSGTYPE_SET_BYTES,
                                         body, &reference);
  if (sent != VQ_RESULT_SUCCESS || mode == SET_ASYNC) return sent;
  std::vector<TypeValue> results;
  const VQResult_enum read = waitParams(*state, BINMSGTYPE_SET_REPLY, reference, results, 1, VQ_VALUE_TYPE_INTEGER_DATA,
                                        0);
  if (read != VQ_RESULT_SUCCESS) return read;
  if (results.empty()) return VQ_RESULT_NOT_FOUND;
  const TypeValue& written = results.front();
  if (written.valueType != VQ_VALUE_TYPE_INTEGER_DATA || written.value.size() < 4 ||
      le::getU32(written.value.data()) != length) {
    return VQ_RESULT_INTERNAL;
  }
  return VQ_RESULT_SUCCESS;
}

}  // namespace

VQResult_enum vqAPIGetValueD(VQConnectionProxy* conn, const char* path, double* value) {
  if (stateOf(conn) == nullptr) return VQ_RESULT_CONNECTION;
  if (value == nullptr) return VQ_RESULT_LENGTH;
  return getNumber(conn, path, value, nullptr);
}

VQResult_enum vqAPIGetValueI(VQConnectionProxy* conn, const char* path, std::int64_t* value) {
  if (stateOf(conn) == nullptr) return VQ_RESULT_CONNECTION;
  if (value == nullptr) return VQ_RESULT_LENGTH;
  return getNumber(conn, path, nullptr, value);
}

VQResult_enum vqAPIGetDemodSample(VQConnectionProxy* conn, const char* path, VQDemodSample* sample) {
  return getSample(conn, path, sample, sizeof(VQDemodSample), VQ_VALUE_TYPE_DEMOD_SAMPLE);
}

VQResult_enum vqAPIGetDIOSample(VQConnectionProxy* conn, const char* path, VQDIOSample* sample) {
  return getSample(conn, path, sample, sizeof(VQDIOSample), VQ_VALUE_TYPE_DIO_SAMPLE);
}

VQResult_enum vqAPIGetAuxInSample(VQConnectionProxy* conn, const char* path, VQAuxInSample* sample) {
  return getSample(conn, path, sample, sizeof(VQAuxInSample), VQ_VALUE_TYPE_AUXIN_SAMPLE);
}

VQResult_enum vqAPIGetValueB(VQConnectionProxy* conn, const char* path, unsigned char* buffer, std::uint32_t* length,
                             std::uint32_t bufferSize) {
  if (length != nullptr) *length = 0;
  vqConnStruct* state = nullptr;
  if (openState(conn, state) != VQ_RESULT_SUCCESS) return VQ_RESULT_CONNECTION;
  std::vector<std::uint8_t> body;
  const VQResult_enum built = pathBody(path, body);
  if (built != VQ_RESULT_SUCCESS) return built;
  std::uint16_t reference = 0;
  const VQResult_enum sent = sendCommand(*state, BINMSGTYPE_GET, body, &reference);
  if (sent != VQ_RESULT_SUCCESS) return sent;
  const VQResult_enum waited = waitMessage(*state, reference, kReplyTimeoutMs);
  if (waited != VQ_RESULT_SUCCESS) return waited;
  if (bufferType(*state) != BINMSGTYPE_GET_REPLY || state->temporaryBuffer_i.size() < kHeaderSize + 4)
    return VQ_RESULT_NOT_FOUND;
  const std::uint32_t count = le::getU32(state->temporaryBuffer_i.data() + kHeaderSize);
  if (count == 0) return VQ_RESULT_NOT_FOUND;

  VQResult_enum result = VQ_RESULT_NOT_FOUND;
  for (std::uint32_t i = 0; i < count; ++i) {
    const VQResult_enum next = waitMessage(*state, reference, kReplyTimeoutMs);
    if (next != VQ_RESULT_SUCCESS) return next;
    if (result != VQ_RESULT_NOT_FOUND || bufferType(*state) != BINMSGTYPE_DATA)
      continue;  // later ones are read and ignored
    vqAPI::DataMessage data;
    const std::vector<std::uint8_t>& message = state->temporaryBuffer_i;
    if (!vqAPI::parseDataMessage(message.data() + kHeaderSize, message.size() - kHeaderSize, data)) {
      result = VQ_RESULT_COMMAND;
      continue;
    }
    const bool timed = data.valueType == VQ_VALUE_TYPE_BYTE_ARRAY_TS;
    if ((data.valueType != VQ_VALUE_TYPE_BYTE_ARRAY && !timed) || data.count != 1) continue;
    const std::size_t head = timed ? 12 : 4;
    if (data.valueLength < head) {
      result = VQ_RESULT_COMMAND;
      continue;
    }
    const std::uint32_t n = le::getU32(data.value + head - 4);
    if (n > data.valueLength - head) {
      result = VQ_RESULT_COMMAND;
      continue;
    }
    if (length != nullptr) *length = n;
    // Too small a buffer is an error, with the length the value needs.
    if (buffer == nullptr || bufferSize < n) {
      result = VQ_RESULT_LENGTH;
      continue;
    }
    std::memcpy(buffer, data.value + head, n);
    result = VQ_RESULT_SUCCESS;
  }
  return result;
}

VQResult_enum vqAPIGetValueAsPollData(VQConnectionProxy* conn, const char* path) {
  vqConnStruct* state = nullptr;
  if (openState(conn, state) != VQ_RESULT_SUCCESS) return VQ_RESULT_CONNECTION;
  std::vector<std::uint8_t> body;
  const VQResult_enum built = pathBody(path, body);
  if (built != VQ_RESULT_SUCCESS) return built;
  std::uint16_t reference = 0;
  const VQResult_enum sent = sendCommand(*state, BINMSGTYPE_GET_AS_EVENT, body, &reference);
  if (sent != VQ_RESULT_SUCCESS) return sent;
  const VQResult_enum acknowledged = waitAcknowledge(*state, reference, BINMSGTYPE_GET_REPLY, kReplyTimeoutMs);
  if (acknowledged != VQ_RESULT_SUCCESS) return acknowledged;
  if (state->temporaryBuffer_i.size() < kHeaderSize + 4) return VQ_RESULT_COMMAND;
  return le::getU32(state->temporaryBuffer_i.data() + kHeaderSize) > 0 ? VQ_RESULT_SUCCESS : VQ_RESULT_NOT_FOUND;
}

VQResult_enum vqAPISetValueD(VQConnectionProxy* conn, const char* path, double value) {
  return setDouble(conn, path, value, SET_PLAIN);
}

VQResult_enum vqAPISetValueI(VQConnectionProxy* conn, const char* path, std::int64_t value) {
  return setInteger(conn, path, value, SET_PLAIN);
}

VQResult_enum vqAPISetValueB(VQConnectionProxy* conn, const char* path, const unsigned char* bytes,
                             std::uint32_t length) {
  return setBytes(conn, path, bytes, length, SET_PLAIN);
}

VQResult_enum vqAPISyncSetValueD(VQConnectionProxy* conn, const char* path, double* value) {
  if (stateOf(conn) == nullptr) return VQ_RESULT_CONNECTION;
  if (value == nullptr) return VQ_RESULT_LENGTH;
  return setDouble(conn, path, *value, SET_SYNC);
}

VQResult_enum vqAPISyncSetValueI(VQConnectionProxy* conn, const char* path, std::int64_t* value) {
  if (stateOf(conn) == nullptr) return VQ_RESULT_CONNECTION;
  if (value == nullptr) return VQ_RESULT_LENGTH;
  return setInteger(conn, path, *value, SET_SYNC);
}

VQResult_enum vqAPISyncSetValueB(VQConnectionProxy* conn, const char* path, const unsigned char* bytes,
                                 std::uint32_t* length, std::uint32_t /*bufferSize*/) {
  if (stateOf(conn) == nullptr) return VQ_RESULT_CONNECTION;
  if (length == nullptr) return VQ_RESULT_LENGTH;
  return setBytes(conn, path, bytes, *length, SET_SYNC);
}

VQResult_enum vqAPIAsyncSetDoubleData(VQConnectionProxy* conn, const char* path, double value) {
  return setDouble(conn, path, value, SET_ASYNC);
}

VQResult_enum vqAPIAsyncSetIntegerData(VQConnectionProxy* conn, const char* path, std::int64_t value) {
  return setInteger(conn, path, value, SET_ASYNC);
}

VQResult_enum vqAPIAsyncSetByteArray(VQConnectionProxy* conn, const char* path, const unsigned char* bytes,
                                     std::uint32_t length) {
  return setBytes(conn, path, bytes, length, SET_ASYNC);
}

}  // namespace vqAPI_vqServer1
}  // namespace norvex
