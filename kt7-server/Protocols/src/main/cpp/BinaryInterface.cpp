#include "BinaryInterface.hpp"

#include "LittleEndian.hpp"
#include "ServerHooks.hpp"
#include "VQLogger.hpp"

#include <boost/thread/locks.hpp>

#include <algorithm>
#include <cstring>

namespace norvex {
namespace {

void putU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void putU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The DataBinaryMessageHeader of every message the server writes.
void writeHeader(std::uint8_t* out, std::uint16_t type, std::uint32_t total, std::uint16_t reference) {
  std::memset(out, 0, binmsg::kHeaderSize);
  putU16(out, type);
  putU32(out + 4, total);
  putU16(out + 8, reference);
}

int replyError(IFaceDataBinary& iface, std::uint16_t reference, std::uint16_t code) {
  std::uint8_t body[2];
  putU16(body, code);
  return OutputBinaryMessage(iface, body, sizeof body, BINMSGTYPE_ERROR, reference);
}

int replyCount(IFaceDataBinary& iface, std::uint16_t type, std::uint16_t reference, std::uint32_t count) {
  std::uint8_t body[4];
  putU32(body, count);
  return OutputBinaryMessage(iface, body, sizeof body, type, reference);
}

void AppendBinaryNodeName(const TreeNode& node, std::uint32_t flags, std::vector<std::uint8_t>& list,
                          std::uint32_t& length) {
  if (nodeFlag(node, "nolist")) return;
  if ((flags & binmsg::LIST_LEAVES_ONLY) != 0 && (!node.children.empty() || !node.endpoint)) return;
  if ((flags & binmsg::LIST_SETTINGS_ONLY) != 0 && !nodeFlag(node, "setting")) return;
  // Whole names and paths, however long: a listing that cut or left them out
  // would name nodes that are not there, or hide ones that are.
  const std::string text = (flags & binmsg::LIST_ABSOLUTE) != 0 ? nodePathLocked(node) : node.name;
  if (static_cast<std::uint64_t>(length) + text.size() > binmsg::kBufferSize - 1) return;
  std::memcpy(list.data() + length, text.data(), text.size());
  length += static_cast<std::uint32_t>(text.size());
  list[length++] = '\n';
}

void ListBinaryChildren(const TreeNode& node, int depth, int depthLimit, std::uint32_t flags,
                        std::vector<std::uint8_t>& list, std::uint32_t& length) {
  for (const auto& child : node.children) {
    AppendBinaryNodeName(*child, flags, list, length);
    if (depthLimit < 0 || depth + 1 < depthLimit)
      ListBinaryChildren(*child, depth + 1, depthLimit, flags, list, length);
  }
}

bool isSet(std::uint16_t type) {
  return type == BINMSGTYPE_SET_INT || type == BINMSGTYPE_SET_DOUBLE || type == BINMSGTYPE_SET_BYTES ||
         type == BINMSGTYPE_SYNC_SET_INT || type == BINMSGTYPE_SYNC_SET_DOUBLE || type == BINMSGTYPE_SYNC_SET_BYTES;
}

bool carriesPath(std::uint16_t type) {
  return type == BINMSGTYPE_LISTNODES || type == BINMSGTYPE_GET || type == BINMSGTYPE_GET_AS_EVENT || isSet(type) ||
         type == BINMSGTYPE_SUBSCRIBE || type == BINMSGTYPE_UNSUBSCRIBE;
}

int pathRequest(const std::uint8_t* body, std::uint32_t bodyLength, std::uint16_t type, std::uint16_t reference,
                IFaceDataBinary& iface) {
  std::string path;
  std::uint32_t consumed = bodyLength;
  const int status = DecodeBinaryPath(path, body, &consumed);
  if (status != 0) {
    // Answered like any other short body, so the client need not wait for its time-out.
    replyError(iface, reference, static_cast<std::uint16_t>(status));
    return status;
  }
  const std::uint8_t* field = body + consumed;
  const std::uint32_t fieldLength = bodyLength - consumed;

  // Arguments must lie inside the message.
  std::uint32_t byteCount = 0;
  bool fits = true;
  if (type == BINMSGTYPE_LISTNODES) {
    fits = fieldLength >= 4;
  } else if (type == BINMSGTYPE_SET_BYTES || type == BINMSGTYPE_SYNC_SET_BYTES) {
    fits = fieldLength >= 4 && (byteCount = le::getU32(field)) <= fieldLength - 4;
  } else if (isSet(type)) {
    fits = fieldLength >= 8;
  }
  if (!fits) {
    replyError(iface, reference, VQ_LENGTH);
    return VQ_LENGTH;
  }

  SessionRecord* session = iface.getSessionRecord();
  boost::shared_lock<boost::shared_mutex> lock(treeMapLock());
  NodeSet nodes;
  DispatcherResolvePaths(nodes, "", path);
  switch (type) {
    case BINMSGTYPE_LISTNODES: {
      const std::uint32_t flags = le::getU32(field);
      std::uint32_t length = 0;
      const int depthLimit = (flags & binmsg::LIST_RECURSIVE) != 0 ? -1 : 1;
      for (const auto& node : nodes) ListBinaryChildren(*node, 0, depthLimit, flags, iface.list_i, length);
      return OutputBinaryMessage(iface, iface.list_i.data(), length, BINMSGTYPE_LISTNODES_REPLY, reference);
    }
    case BINMSGTYPE_GET:
    case BINMSGTYPE_GET_AS_EVENT: {
      // The values follow the reply: the session holds them back until the
      // command is answered.
      const WriteCount count = DispatcherRequestValue(session, type == BINMSGTYPE_GET ? reference : std::uint16_t{0},
                                                      nodes);
      return replyCount(iface, BINMSGTYPE_GET_REPLY, reference, count.queued);
    }
    case BINMSGTYPE_SUBSCRIBE:
    case BINMSGTYPE_UNSUBSCRIBE: {
      const int replied = OutputBinaryMessage(
          iface, nullptr, 0, type == BINMSGTYPE_SUBSCRIBE ? BINMSGTYPE_SUBSCRIBE_REPLY : BINMSGTYPE_UNSUBSCRIBE_REPLY,
          reference);
      if (replied != 0) return replied;
      return DispatcherSubscribe(session, nodes, type == BINMSGTYPE_SUBSCRIBE);
    }
    default: break;
  }
  WriteCount count;
  if (type == BINMSGTYPE_SET_INT || type == BINMSGTYPE_SYNC_SET_INT) {
    count = DispatcherWriteInteger(session, reference, nodes, le::getI64(field));
  } else if (type == BINMSGTYPE_SET_DOUBLE || type == BINMSGTYPE_SYNC_SET_DOUBLE) {
    count = DispatcherWriteDouble(session, reference, nodes, le::getF64(field));
  } else {
    count = DispatcherWriteByteArray(session, reference, nodes, field + 4, byteCount);
  }
  // Refused outright, or no matched node takes a write of this kind.
  if (count.refused > 0 || (count.declined > 0 && count.declined == count.endpoints)) {
    return replyError(iface, reference, VQ_READ_ONLY);
  }
  return replyCount(iface, BINMSGTYPE_SET_REPLY, reference, count.queued);
}

int process(IFaceDataBinary& iface, bool withBody) {
  const std::uint8_t* header = iface.receive_i.data();
  const std::uint32_t total = le::getU32(header + 4);
  const std::uint32_t bodyLength = withBody ? total - binmsg::kHeaderSize : 0;
  const int status = ProcessBinaryMessage(header + binmsg::kHeaderSize, static_cast<int>(bodyLength),
                                          le::getU16(header), le::getU16(header + 8), iface);
  iface.fill_i = 0;
  iface.state_i = 0;
  if (status != 0) {
    VQLOG(error) << "Error in InputBinaryMessage (" << (withBody ? "w" : "w/o") << " body), error code = " << std::hex
                 << status << ".";
  }
  return status;
}

}  // namespace

int InitBinaryInterface(IFaceDataBinary& iface) {
  iface.state_i = 0;
  iface.fill_i = 0;
  iface.skip_i = 0;
  std::uint8_t hello[18];
  writeHeader(hello, BINMSGTYPE_HELLO, sizeof hello, 0);
  putU16(hello + 12, 15);
  putU16(hello + 14, 1);
  putU16(hello + 16, 28460);
  iface.write(hello, sizeof hello, dataReply);
  return 0;
}

int DestroyBinaryInterface(IFaceDataBinary&) { return 0; }

int InputBinaryMessage(const std::uint8_t* data, int length, IFaceDataBinary& iface) {
  int firstError = 0;
  std::uint32_t remaining = length > 0 ? static_cast<std::uint32_t>(length) : 0;
  while (remaining > 0) {
    if (iface.skip_i > 0) {
      const std::uint32_t n = std::min(iface.skip_i, remaining);
      iface.skip_i -= n;
      data += n;
      remaining -= n;
      continue;
    }
    const std::uint32_t want = iface.state_i == 0 ? binmsg::kHeaderSize : le::getU32(iface.receive_i.data() + 4);
    const std::uint32_t n = std::min(want - iface.fill_i, remaining);
    std::memcpy(iface.receive_i.data() + iface.fill_i, data, n);
    iface.fill_i += n;
    data += n;
    remaining -= n;
    if (iface.fill_i < want) break;
    int status = 0;
    if (iface.state_i == 0) {
      const std::uint32_t total = le::getU32(iface.receive_i.data() + 4);
      if (total <= binmsg::kHeaderSize) {
        status = process(iface, false);
      } else if (total > binmsg::kBufferSize) {
        // Too large to hold: answered and passed over, framing kept.
        const std::uint16_t reference = le::getU16(iface.receive_i.data() + 8);
        VQLOG(warning) << "Binary message of " << total << " bytes exceeds the receive buffer; skipped.";
        iface.skip_i = total - binmsg::kHeaderSize;
        iface.fill_i = 0;
        replyError(iface, reference, VQ_LENGTH);
      } else {
        iface.state_i = 1;
      }
    } else {
      status = process(iface, true);
    }
    if (status != 0 && firstError == 0) firstError = status;
  }
  return firstError;
}

int ProcessBinaryMessage(const std::uint8_t* body, int bodyLength, std::uint16_t type, std::uint16_t reference,
                         IFaceDataBinary& iface) {
  const std::uint32_t length = bodyLength > 0 ? static_cast<std::uint32_t>(bodyLength) : 0;
  if (!olderServerAnswers(type)) return 0;
  if (carriesPath(type)) return pathRequest(body, length, type, reference, iface);
  if (type == BINMSGTYPE_SYNC) return OutputBinaryMessage(iface, nullptr, 0, BINMSGTYPE_SYNC_REPLY, reference);
  if (type == BINMSGTYPE_UPDATE_DEVICES) {
    VQ_STATUS status = VQ_INTERNAL;
    try {
      status = DeviceStateRequestDeviceUpdate();
    } catch (const std::exception& e) {
      VQLOG(error) << "Device update failed: " << e.what();
    }
    if (status != VQ_SUCCESS) return replyError(iface, reference, VQ_INTERNAL);
    return OutputBinaryMessage(iface, nullptr, 0, BINMSGTYPE_UPDATE_DEVICES_REPLY, reference);
  }
  return 0;
}

int DecodeBinaryPath(std::string& path, const std::uint8_t* field, std::uint32_t* length) {
  if (*length < 2) return VQ_LENGTH;
  const std::uint32_t n = le::getU16(field);
  if (*length < 2 + n) return VQ_LENGTH;
  path.assign(reinterpret_cast<const char*>(field + 2), n);
  *length = 2 + n;
  return 0;
}

int OutputBinaryMessage(IFaceDataBinary& iface, const std::uint8_t* body, std::uint32_t bodyLength, std::uint16_t type,
                        std::uint16_t reference) {
  std::vector<std::uint8_t> message(binmsg::kHeaderSize + static_cast<std::size_t>(bodyLength));
  writeHeader(message.data(), type, static_cast<std::uint32_t>(message.size()), reference);
  if (bodyLength > 0) std::memcpy(message.data() + binmsg::kHeaderSize, body, bodyLength);
  iface.write(message.data(), static_cast<std::uint32_t>(message.size()), dataReferenced);
  return 0;
}

std::uint32_t burstRecordSize(std::uint16_t bufferedType) {
  switch (bufferedType) {
    case record::kDouble:
    case record::kInteger: return 8;
    case record::kDemodSample: return 64;
    case record::kAuxInSample: return 24;
    case record::kDioSample: return 16;
    default: return 0;
  }
}

std::uint32_t wholeRecordsPrefix(std::uint16_t bufferedType, const std::uint8_t* data, std::uint32_t length,
                                 std::uint32_t limit) {
  const std::uint32_t bound = std::min(length, limit);
  if (bufferedType == record::kByteArray) {
    std::uint32_t at = 0;
    while (bound - at >= 4) {
      const std::uint64_t next = static_cast<std::uint64_t>(at) + 4 + le::getU32(data + at);
      if (next > bound) break;
      at = static_cast<std::uint32_t>(next);
    }
    return at;
  }
  const std::uint32_t size = burstRecordSize(bufferedType);
  return size == 0 ? bound : bound - bound % size;
}

namespace {
std::uint32_t typeCount(std::uint16_t type, std::uint32_t length) {
  const std::uint32_t size = burstRecordSize(type);
  return size == 0 ? 1 : length / size;
}

// Header, value type, count and path of a type-15 message (the vqBinaryMessage
// layout); 0 when it does not fit.
std::uint32_t dataPrefix(std::uint8_t* out, std::uint16_t reference, std::uint16_t valueType, std::uint32_t count,
                         const std::string& path, std::uint32_t dataLength) {
  const std::uint32_t pathLength = static_cast<std::uint32_t>(std::min<std::size_t>(path.size(), 0xFFFF));
  const std::uint64_t total = 20ull + pathLength + dataLength;
  if (total > kConversionBufferSize) return 0;
  writeHeader(out, BINMSGTYPE_DATA, static_cast<std::uint32_t>(total), reference);
  putU16(out + 12, valueType);
  putU32(out + 14, count);
  putU16(out + 18, static_cast<std::uint16_t>(pathLength));
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the path field has its length in front, no terminator.
  std::memcpy(out + 20, path.data(), pathLength);
  return 20 + pathLength;
}
}  // namespace

std::int32_t ConvertBinaryValue(const std::string* path, const std::uint16_t*, std::uint16_t reference,
                                std::uint16_t recordType, std::uint8_t* out, std::uint32_t* outLength,
                                const std::uint8_t* payload, std::uint32_t payloadLength) {
  *outLength = 0;
  const std::uint32_t at = dataPrefix(out, reference, recordType, 1, *path, payloadLength);
  if (at == 0) return VQ_LENGTH;
  if (payloadLength > 0) std::memcpy(out + at, payload, payloadLength);
  *outLength = at + payloadLength;
  return 0;
}

std::int32_t ConvertBinaryBurst(const std::string* path, const std::uint16_t*, std::uint16_t bufferedType,
                                std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* data,
                                std::uint32_t dataLength) {
  *outLength = 0;
  const std::uint32_t pathLength = static_cast<std::uint32_t>(std::min<std::size_t>(path->size(), 0xFFFF));
  const std::uint32_t room = kConversionBufferSize - 20 - std::min(pathLength, kConversionBufferSize - 24);
  const std::uint32_t usable = wholeRecordsPrefix(bufferedType, data, dataLength, room);
  const std::int32_t status = usable < dataLength ? VQ_LENGTH : 0;
  if (bufferedType != record::kByteArray) {
    const std::uint32_t at = dataPrefix(out, 0, bufferedType, typeCount(bufferedType, usable), *path, usable);
    if (at == 0) return VQ_LENGTH;
    std::memcpy(out + at, data, usable);
    *outLength = at + usable;
    return status;
  }
  // Byte arrays: one u32 total, then all bytes without their length fields.
  std::uint32_t total = 0;
  for (std::uint32_t i = 0; i < usable; i += 4 + le::getU32(data + i)) total += le::getU32(data + i);
  const std::uint32_t at = dataPrefix(out, 0, bufferedType, 1, *path, 4 + total);
  if (at == 0) return VQ_LENGTH;
  putU32(out + at, total);
  std::uint32_t write = at + 4;
  for (std::uint32_t i = 0; i < usable;) {
    const std::uint32_t chunk = le::getU32(data + i);
    std::memcpy(out + write, data + i + 4, chunk);
    write += chunk;
    i += 4 + chunk;
  }
  *outLength = write;
  return status;
}

}  // namespace norvex
