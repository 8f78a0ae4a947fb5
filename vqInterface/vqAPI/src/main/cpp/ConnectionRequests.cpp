// Requests and replies of the session backend: one request per call, written
// and flushed at once, then a wait for the reply with its reference among
// whatever else arrives meanwhile.

#include "ConnectionRequests.hpp"

#include "BinMsgType.hpp"

#include "DataMessage.hpp"
#include "LittleEndian.hpp"
#include "LogText.hpp"
#include "SafeConversion.hpp"
#include "VQAPIExceptions.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/split.hpp>

#include <cstring>
#include <limits>

namespace norvex {
namespace vqAPI_AsyncSocket {

namespace {

// Turns each call into one message on the shared SessionChannel and, unless it is asynchronous,
// blocks until the answer is in. A call takes a new reference, fills the channel's message buffer,
// sends it and waits for messages with that reference. Gets and sets are answered by a count first
// and then by data messages under the same reference, so one call may wait several times. Failures
// leave as exceptions: a wrong argument, no matching node, an unexpected type or a malformed reply
// each have their own.
constexpr std::int64_t kReplyTimeoutMs = DEFAULT_TIMEOUT * 1000;
// Limit for connecting and disconnecting a device; updateDevices keeps to kReplyTimeoutMs.
constexpr std::int64_t kDeviceTimeoutMs = LONG_TIMEOUT * 1000;

// Bytes of a request besides its variable part must still fit the u32 length.
constexpr std::uint64_t kMaxMessageBytes = std::numeric_limits<std::uint32_t>::max();

// The u32 count of a get or set reply.
std::uint32_t replyCount(const SessionRawSeqRD_t& reply) {
  // Checked first, so that a short reply ends as an exception and not as a read past its end.
  if (reply.length_i < 4) VQ_THROW(VQCommandException());
  return le::getU32(reply.start_i);
}

// Turns a message that cannot be parsed into an exception, so callers need not test for it. The
// result still has to be checked for type, count and length.
vqAPI::DataMessage parseData(const SessionRawSeqRD_t& message) {
  vqAPI::DataMessage data;
  if (!vqAPI::parseDataMessage(message.start_i, message.length_i, data)) VQ_THROW(VQCommandException());
  return data;
}

// A null pointer is fine with a count of 0: the range is empty and nothing is appended.
void putBytes(std::vector<std::uint8_t>& out, const void* bytes, std::size_t count) {
  const auto* first = static_cast<const std::uint8_t*>(bytes);
  out.insert(out.end(), first, first + count);
}

}  // namespace

// Takes in the whole answer to a numeric set: a count, then that many confirmations. With a count
// of 3 it waits four times, each time under the same reference.
void ConnectionRequests::processSetNumericReply(std::uint16_t reference) {
  const SessionRawSeqRD_t& reply = channel_i.pollAndWaitForMsgRef(reference, kReplyTimeoutMs);
  channel_i.checkReplyType(reply, BINMSGTYPE_SET_REPLY);
  const std::uint32_t count = replyCount(reply);
  // A count of 0 means the path matched nothing, and no confirmation follows.
  if (count == 0) VQ_THROW(VQNotFoundException());
  for (std::uint32_t i = 0; i < count; ++i) {
    const SessionRawSeqRD_t& confirmation = channel_i.pollAndWaitForMsgRef(reference, kReplyTimeoutMs);
    channel_i.checkReplyType(confirmation, BINMSGTYPE_DATA);
    const vqAPI::DataMessage data = parseData(confirmation);
    // Either numeric type will do, whichever type was sent. The confirmed value is not compared
    // with the one sent.
    if ((data.valueType != VQ_VALUE_TYPE_DOUBLE_DATA && data.valueType != VQ_VALUE_TYPE_INTEGER_DATA) ||
        data.count != 1) {
      VQ_THROW(VQException("Unexpected set confirmation."));
    }
  }
}

void ConnectionRequests::setDoubleData(const char* path, const double* value, SetValueMode_enum mode) {
  channel_i.checkConnected();
  // Checked before a reference is taken or the message begun, so a wrong argument sends nothing.
  if (value == nullptr) VQ_THROW(VQLengthException());
  const std::uint16_t reference = channel_i.nextReference();
  channel_i.beginRequest(path);
  le::putF64(channel_i.message(), *value);
  // SET_ASYNC shares the message type of the ordinary set; it differs in that the reply is not
  // awaited.
  channel_i.send(mode == SET_SYNC ? BINMSGTYPE_SYNC_SET_DOUBLE : BINMSGTYPE_SET_DOUBLE, reference);
  // Without the wait an asynchronous set returns once it is sent, so this call does not report a
  // path that matches nothing.
  if (mode != SET_ASYNC) processSetNumericReply(reference);
}

// Same course as setDoubleData, with the value as an i64, so large integers are not rounded
// through a double.
void ConnectionRequests::setIntegerData(const char* path, const std::int64_t* value, SetValueMode_enum mode) {
  channel_i.checkConnected();
  if (value == nullptr) VQ_THROW(VQLengthException());
  const std::uint16_t reference = channel_i.nextReference();
  channel_i.beginRequest(path);
  le::putI64(channel_i.message(), *value);
  channel_i.send(mode == SET_SYNC ? BINMSGTYPE_SYNC_SET_INT : BINMSGTYPE_SET_INT, reference);
  if (mode != SET_ASYNC) processSetNumericReply(reference);
}

void ConnectionRequests::setBinaryData(const char* path, const unsigned char* bytes, const std::uint32_t* length,
                                       std::uint32_t /*bufferSize*/, SetValueMode_enum mode) {
  channel_i.checkConnected();
  // A null pointer is allowed with length 0, which sets an empty array.
  if (length == nullptr || (bytes == nullptr && *length > 0)) VQ_THROW(VQLengthException());
  // Header, path and length field must leave room for the bytes in the u32 message length.
  if (*length > kMaxMessageBytes - (12 + 2 + 0xFFFF + 4)) VQ_THROW(VQLengthException());
  // Read once, so that the length field, the copied bytes and the check of the confirmation use
  // the same number.
  const std::uint32_t sent = *length;
  const std::uint16_t reference = channel_i.nextReference();
  channel_i.beginRequest(path);
  le::putU32(channel_i.message(), sent);
  putBytes(channel_i.message(), bytes, sent);
  channel_i.send(mode == SET_SYNC ? BINMSGTYPE_SYNC_SET_BYTES : BINMSGTYPE_SET_BYTES, reference);
  if (mode == SET_ASYNC) return;

  const SessionRawSeqRD_t& reply = channel_i.pollAndWaitForMsgRef(reference, kReplyTimeoutMs);
  channel_i.checkReplyType(reply, BINMSGTYPE_SET_REPLY);
  const std::uint32_t count = replyCount(reply);
  if (count == 0) VQ_THROW(VQNotFoundException());
  for (std::uint32_t i = 0; i < count; ++i) {
    const SessionRawSeqRD_t& confirmation = channel_i.pollAndWaitForMsgRef(reference, kReplyTimeoutMs);
    channel_i.checkReplyType(confirmation, BINMSGTYPE_DATA);
    const vqAPI::DataMessage data = parseData(confirmation);
    // A byte-array set is confirmed by an integer that holds the number of bytes, not by the bytes
    // themselves.
    if (data.valueType != VQ_VALUE_TYPE_INTEGER_DATA || data.count != 1) {
      VQ_THROW(VQException("Unexpected byte-array set confirmation."));
    }
    if (data.valueLength < 8) VQ_THROW(VQCommandException());
    // After 100 bytes were sent, each confirmation must say 100; another number means that the
    // array did not arrive whole.
    if (le::getI64(data.value) != static_cast<std::int64_t>(sent)) VQ_THROW(VQInternalException("VQInternalException"));
  }
}

// Waits twice: for the count, then for the data message. The callers here parse the returned
// message at once and are done with it before they wait for another.
const SessionRawSeqRD_t& ConnectionRequests::getSingleValue(std::uint16_t reference) {
  const SessionRawSeqRD_t& reply = channel_i.pollAndWaitForMsgRef(reference, kReplyTimeoutMs);
  channel_i.checkReplyType(reply, BINMSGTYPE_GET_REPLY);
  // Must be exactly 1: a path that matches several nodes is refused in the same way as one that
  // matches none.
  if (replyCount(reply) != 1) VQ_THROW(VQNotFoundException());
  const SessionRawSeqRD_t& value = channel_i.pollAndWaitForMsgRef(reference, kReplyTimeoutMs);
  channel_i.checkReplyType(value, BINMSGTYPE_DATA);
  return value;
}

// Leaves it to the caller to pick the result: integer tells the type of the node. For an integer
// node both i and d are set, for a double node d alone, and i keeps its old value.
void ConnectionRequests::getNumber(const char* path, double& d, std::int64_t& i, bool& integer) {
  channel_i.checkConnected();
  const std::uint16_t reference = channel_i.nextReference();
  channel_i.beginRequest(path);
  channel_i.send(BINMSGTYPE_GET, reference);
  const vqAPI::DataMessage data = parseData(getSingleValue(reference));

  const std::uint16_t t = data.valueType;
  const bool timed = t == VQ_VALUE_TYPE_DOUBLE_DATA_TS || t == VQ_VALUE_TYPE_INTEGER_DATA_TS;
  const bool isDouble = t == VQ_VALUE_TYPE_DOUBLE_DATA || t == VQ_VALUE_TYPE_DOUBLE_DATA_TS;
  const bool isInteger = t == VQ_VALUE_TYPE_INTEGER_DATA || t == VQ_VALUE_TYPE_INTEGER_DATA_TS;
  // A node of another type: the client core tells it apart (vqAPI::getNumber).
  if ((!isDouble && !isInteger) || data.count != 1) VQ_THROW(VQTypeMismatchException());
  // The types with a time stamp put its 8 bytes before the number, so they need at least 16 bytes
  // of value, the others 8.
  const std::size_t offset = timed ? 8 : 0;
  if (data.valueLength < offset + 8) VQ_THROW(VQCommandException());
  integer = isInteger;
  if (isDouble) {
    d = le::getF64(data.value + offset);
    return;
  }
  i = le::getI64(data.value + offset);
  // Beyond 2^53 this may round: 9007199254740993 becomes 9007199254740992. A caller that needs the
  // exact number takes i.
  d = static_cast<double>(i);
}

void ConnectionRequests::getDoubleIntegerData(const char* path, double* d, std::int64_t* i) {
  // Either pointer may be null, but not both; a null one means that form is not wanted.
  if (d == nullptr && i == nullptr) VQ_THROW(VQLengthException());
  double real = 0;
  std::int64_t whole = 0;
  bool integer = false;
  // A node of another type is this call's mistake (0x801A), never a broken
  // connection: the connection and its streams go on.
  getNumber(path, real, whole, integer);
  // An integer node hands over the i64 as received, so it does not lose digits on a way through
  // double.
  if (integer) {
    if (d != nullptr) *d = real;
    if (i != nullptr) *i = whole;
    return;
  }
  // Comes before the write to *d, so that a value which cannot be given as an integer leaves *d
  // untouched.
  if (i != nullptr && !vqAPI::truncateToInt64(real, *i)) VQ_THROW(VQTypeMismatchException());
  if (d != nullptr) *d = real;
}

void ConnectionRequests::getSample(const char* path, void* destination, std::size_t size, std::uint16_t valueType) {
  channel_i.checkConnected();
  if (destination == nullptr) VQ_THROW(VQLengthException());
  const std::uint16_t reference = channel_i.nextReference();
  channel_i.beginRequest(path);
  channel_i.send(BINMSGTYPE_GET, reference);
  const vqAPI::DataMessage data = parseData(getSingleValue(reference));
  // A node of another type is reported as not found here, unlike in getNumber, which reports a
  // type mismatch.
  if (data.valueType != valueType || data.count != 1) VQ_THROW(VQNotFoundException());
  // A longer value is accepted, and its first size bytes are used. They are copied as they are, so
  // the destination must have the layout and byte order of the message.
  if (data.valueLength < size) VQ_THROW(VQCommandException());
  std::memcpy(destination, data.value, size);
}

void ConnectionRequests::getValueB(const char* path, unsigned char* buffer, std::uint32_t* length, std::uint32_t size) {
  channel_i.checkConnected();
  if (length == nullptr) VQ_THROW(VQLengthException());
  const std::uint16_t reference = channel_i.nextReference();
  channel_i.beginRequest(path);
  channel_i.send(BINMSGTYPE_GET, reference);
  const vqAPI::DataMessage data = parseData(getSingleValue(reference));
  if ((data.valueType != VQ_VALUE_TYPE_BYTE_ARRAY && data.valueType != VQ_VALUE_TYPE_BYTE_ARRAY_TS) ||
      data.count != 1) {
    VQ_THROW(VQTypeMismatchException());
  }
  // Bytes before the array: a u32 length, with an 8-byte time stamp ahead of it in the _TS type.
  const std::size_t head = data.valueType == VQ_VALUE_TYPE_BYTE_ARRAY_TS ? 12 : 4;
  if (data.valueLength < head) VQ_THROW(VQCommandException());
  // The length is the last field of the head, at offset 0 or 8. It reaches *length before the
  // buffer is checked, so a caller whose buffer is too small still learns how much there is.
  const std::uint32_t n = le::getU32(data.value + head - 4);
  // The subtraction cannot wrap, because the line above made sure of the head; adding head to n
  // instead could overflow where size_t has 32 bits.
  if (n > data.valueLength - head) VQ_THROW(VQCommandException());
  *length = n;
  // The caller's buffer must be two bytes larger than the data.
  if (size == 0 || n >= size - 1 || buffer == nullptr) VQ_THROW(VQLengthException());
  // Copies n bytes and adds no terminating zero.
  std::memcpy(buffer, data.value + head, n);
}

// Waits for the count alone. The value itself is not awaited here; it is meant to reach the caller
// as an event of a later poll.
void ConnectionRequests::getValueAsPollData(const char* path) {
  channel_i.checkConnected();
  const std::uint16_t reference = channel_i.nextReference();
  channel_i.beginRequest(path);
  channel_i.send(BINMSGTYPE_GET_AS_EVENT, reference);
  const SessionRawSeqRD_t& reply = channel_i.pollAndWaitForMsgRef(reference, kReplyTimeoutMs);
  channel_i.checkReplyType(reply, BINMSGTYPE_GET_REPLY);
  if (replyCount(reply) != 1) VQ_THROW(VQNotFoundException());
}

void ConnectionRequests::asyncGetValueAsPollData(const char* path, std::uint32_t tag) {
  if (channel_i.isOlderServer()) {
    getValueAsPollData(path);
    // Thrown even though the request above succeeded: it tells the caller that the value was asked
    // for synchronously and that the tag was not sent.
    VQ_THROW(VQNoAsyncException());
  }
  channel_i.beginRequest(path);
  le::putU32(channel_i.message(), tag);
  // Reference 0, as no reply is awaited here; the tag after the path takes the place of a
  // reference.
  channel_i.send(BINMSGTYPE_ASYNC_GET_AS_EVENT, 0);
}

void ConnectionRequests::listNodes(const char* path, char* buffer, int size, int flags) {
  channel_i.checkConnected();
  const std::uint16_t reference = channel_i.nextReference();
  channel_i.beginRequest(path);
  le::putU32(channel_i.message(), static_cast<std::uint32_t>(flags));
  channel_i.send(BINMSGTYPE_LISTNODES, reference);
  const SessionRawSeqRD_t& reply = channel_i.pollAndWaitForMsgRef(reference, kReplyTimeoutMs);
  // Checked after the wait, so the reply has already been taken off the channel when the call
  // fails over its buffer.
  if (size <= 0 || buffer == nullptr) VQ_THROW(VQLengthException());
  // Done before the reply type is checked, so the caller finds an empty string if that check
  // throws.
  buffer[0] = '\0';
  channel_i.checkReplyType(reply, BINMSGTYPE_LISTNODES_REPLY);
  const std::size_t n = reply.length_i;
  if (n == 0) return;
  // Keeps one byte for the terminating zero: a buffer of 10 takes a reply of at most 9 bytes, a
  // final newline included.
  if (n > static_cast<std::size_t>(size) - 1) VQ_THROW(VQLengthException());
  std::memcpy(buffer, reply.start_i, n);
  // The final newline becomes the terminator, so splitting the text at newlines yields no empty
  // last entry.
  if (buffer[n - 1] == '\n') {
    buffer[n - 1] = '\0';
  } else {
    buffer[n] = '\0';
  }
}

void ConnectionRequests::listNodesEx(const char* path, int flags, std::vector<std::string>& list) {
  std::string text;
  // Each round sends the request anew. The first buffer takes lists of up to 9999 bytes, and
  // exceptions other than VQLengthException leave the loop and the function with the caller's list
  // unchanged.
  for (const int size : {10000, 100000, 1000000}) {
    std::vector<char> buffer(static_cast<std::size_t>(size));
    try {
      listNodes(path, buffer.data(), size, flags);
      text = buffer.data();
      break;
    } catch (const VQLengthException&) {
      // Try again with the next larger buffer; after the largest, go on without a list.
      VQLOG(debug) << "Node list of " << escapeForLog(path != nullptr ? path : "") << " exceeds " << size << " bytes.";
    }
  }
  list.clear();
  // Splitting an empty text gives one empty string, so a path without nodes yields a list of one
  // empty entry, not an empty list.
  boost::algorithm::split(list, text, [](char ch) { return ch == '\n'; });
}

void ConnectionRequests::connectDevice(const char* serial, const char* deviceInterface, const char* parameters) {
  channel_i.checkConnected();
  const std::uint16_t reference = channel_i.nextReference();
  // This request has no path, so it clears the buffer itself instead of calling beginRequest;
  // otherwise bytes of the previous request would go out with it.
  channel_i.message().clear();
  channel_i.appendStringToMessage(serial);
  channel_i.appendStringToMessage(deviceInterface);
  // The message has three strings in a fixed order, so missing parameters are sent as an empty
  // string and not left out.
  channel_i.appendStringToMessage(parameters != nullptr ? parameters : "");
  channel_i.send(BINMSGTYPE_DEVICE_CONNECT, reference);
  channel_i.checkReplyType(channel_i.pollAndWaitForMsgRef(reference, kDeviceTimeoutMs),
                           BINMSGTYPE_DEVICE_CONNECT_REPLY);
}

void ConnectionRequests::disconnectDevice(const char* serial) {
  channel_i.checkConnected();
  const std::uint16_t reference = channel_i.nextReference();
  channel_i.message().clear();
  channel_i.appendStringToMessage(serial);
  channel_i.send(BINMSGTYPE_DEVICE_DISCONNECT, reference);
  channel_i.checkReplyType(channel_i.pollAndWaitForMsgRef(reference, kDeviceTimeoutMs),
                           BINMSGTYPE_DEVICE_DISCONNECT_REPLY);
}

void ConnectionRequests::updateDevices() {
  channel_i.checkConnected();
  const std::uint16_t reference = channel_i.nextReference();
  // The request has no body; clearing drops what the last request left in the buffer.
  channel_i.message().clear();
  channel_i.send(BINMSGTYPE_UPDATE_DEVICES, reference);
  channel_i.checkReplyType(channel_i.pollAndWaitForMsgRef(reference, kReplyTimeoutMs), BINMSGTYPE_UPDATE_DEVICES_REPLY);
}

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
