/*
 * Appends a node's values to a message payload as one little-endian body: a header with value
 * type, record count and path, then the records. The typed visits only choose value types and pass
 * on to two templates, one for scalars and one for byte strings. For unread samples both start at
 * the node's read position, take as many as the payload limit allows and then advance that
 * position, so a node with more samples needs further visits. The visitor then holds the time
 * stamp of the last sample sent.
 */
#include "APINodeVisitor.hpp"

#include "LittleEndian.hpp"
#include "VQException.hpp"
#include "VQValueType.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace norvex {

namespace {

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

// Value type, count and path length.
constexpr std::uint64_t kBodyHeaderBytes = 8;

// Two bytes of value type, four of count and two of path length make the 8; a 20-byte path gives a
// 28-byte header.
std::uint64_t headerBytes(const std::string& path) { return kBodyHeaderBytes + path.size(); }

void putHeader(std::vector<std::uint8_t>& out, std::uint16_t valueType, std::uint64_t count,
               const std::string& path) {
  // The length field has 16 bits; a longer path would be cut there and shift everything the reader
  // decodes after it.
  if (path.size() > std::numeric_limits<std::uint16_t>::max()) {
    VQ_THROW(VQInternalException("Node path of " + std::to_string(path.size()) +
                                 " bytes does not fit a data message."));
  }
  le::putU16(out, valueType);
  le::putU32(out, static_cast<std::uint32_t>(count));
  le::putU16(out, static_cast<std::uint16_t>(path.size()));
  out.insert(out.end(), path.begin(), path.end());
}

void putClientValue(std::vector<std::uint8_t>& out, double v) { le::putF64(out, v); }
// 32-bit integers go out as 64 bits, so that a scalar value takes 8 bytes for each type, as
// recordBytes in writeScalars assumes.
void putClientValue(std::vector<std::uint8_t>& out, std::int32_t v) { le::putI64(out, v); }
void putClientValue(std::vector<std::uint8_t>& out, std::uint32_t v) { le::putU64(out, v); }

// Records that fit in one body after the header; a single record always goes,
// even one that alone exceeds the limit, so that nothing stalls.
std::uint64_t recordsThatFit(std::uint64_t unsent, std::uint64_t header, std::uint64_t recordBytes,
                             std::uint64_t maxPayload) {
  // With a limit of 1000, a 28-byte header and 16-byte records, 972 / 16 gives 60 records. A limit
  // at or below the header must not be subtracted from: the unsigned difference would wrap to a
  // huge count.
  const std::uint64_t room = maxPayload > header ? (maxPayload - header) / recordBytes : 0;
  return std::min({unsent, std::max<std::uint64_t>(room, 1), kMaxCount});
}

template <class T>
void writeScalars(APINodeVisitor& visitor, Node<T>& node, std::uint16_t plainType, std::uint16_t stampedType) {
  std::vector<std::uint8_t>& out = *visitor.payload_i;
  const bool stamped = visitor.withTimestamps_i;
  const std::uint16_t valueType = stamped ? stampedType : plainType;

  // Sends the last value alone and leaves read position and lastTimestamp_i as they are.
  if (visitor.lastValueOnly_i) {
    putHeader(out, valueType, 1, node.path());
    if (stamped) {
      le::putU64(out, node.last().timeStamp);
    }
    putClientValue(out, node.last().value);
    return;
  }

  const auto& samples = node.samples();
  const std::uint64_t first = node.readPosition();
  // Nothing unread: no header either, so the payload stays as it was.
  if (first >= samples.size()) {
    return;
  }
  const std::uint64_t recordBytes = stamped ? 16 : 8;
  const std::uint64_t count =
      recordsThatFit(samples.size() - first, headerBytes(node.path()), recordBytes, visitor.maxPayload_i);
  putHeader(out, valueType, count, node.path());
  for (std::uint64_t i = first; i < first + count; ++i) {
    if (stamped) {
      le::putU64(out, samples[i].timeStamp);
    }
    putClientValue(out, samples[i].value);
  }
  // Only what was written is consumed; the rest waits for the next visit.
  node.advanceReadPosition(count);
  visitor.lastTimestamp_i = samples[first + count - 1].timeStamp;
}

template <class T>
std::uint64_t byteRecordBytes(const T& entry, bool stamped) {
  return (stamped ? 8 : 0) + 4 + entry.value.size();
}

template <class T>
void putByteRecord(std::vector<std::uint8_t>& out, const T& entry, bool stamped) {
  if (stamped) {
    le::putU64(out, entry.timeStamp);
  }
  le::putU32(out, static_cast<std::uint32_t>(entry.value.size()));
  out.insert(out.end(), entry.value.begin(), entry.value.end());
}

// The byte counts and the message length are 32-bit: a value beyond them
// cannot be encoded at all.
template <class T>
void checkEncodable(const Node<T>& node, const T& entry, bool stamped) {
  if (headerBytes(node.path()) + byteRecordBytes(entry, stamped) > kMaxCount) {
    VQ_THROW(VQException(std::string("Data packet ") + T::kTypeName + " too large."));
  }
}

template <class T>
void writeByteArrays(APINodeVisitor& visitor, Node<T>& node) {
  std::vector<std::uint8_t>& out = *visitor.payload_i;
  const bool stamped = visitor.withTimestamps_i;
  const std::uint16_t valueType = stamped ? VQ_VALUE_TYPE_BYTE_ARRAY_TS : VQ_VALUE_TYPE_BYTE_ARRAY;

  // Unlike a scalar node, an empty byte-array node still sends a record, its last value; the read
  // position stays where it is.
  if (node.isEmpty()) {
    checkEncodable(node, node.last(), stamped);
    putHeader(out, valueType, 1, node.path());
    putByteRecord(out, node.last(), stamped);
    visitor.lastTimestamp_i = node.last().timeStamp;
    return;
  }

  const auto& samples = node.samples();
  const std::uint64_t first = node.readPosition();
  if (first >= samples.size()) {
    return;
  }
  // Checked for the first entry only, which is taken whatever its size; the loop below holds later
  // ones to maxPayload_i.
  checkEncodable(node, samples[first], stamped);
  // The limit splits bodies between entries; the first entry always goes.
  std::uint64_t bodyBytes = headerBytes(node.path()) + byteRecordBytes(samples[first], stamped);
  std::uint64_t count = 1;
  while (first + count < samples.size() && count < kMaxCount) {
    const std::uint64_t next = bodyBytes + byteRecordBytes(samples[first + count], stamped);
    if (next > visitor.maxPayload_i) {
      break;
    }
    bodyBytes = next;
    ++count;
  }
  out.reserve(out.size() + bodyBytes);
  putHeader(out, valueType, count, node.path());
  for (std::uint64_t i = first; i < first + count; ++i) {
    putByteRecord(out, samples[i], stamped);
  }
  node.advanceReadPosition(count);
  visitor.lastTimestamp_i = samples[first + count - 1].timeStamp;
}

}  // namespace

void APINodeVisitor::visit(Node<uint32DeviceAll>& node) {
  writeScalars(*this, node, VQ_VALUE_TYPE_INTEGER_DATA, VQ_VALUE_TYPE_INTEGER_DATA_TS);
}

void APINodeVisitor::visit(Node<int32DeviceAll>& node) {
  writeScalars(*this, node, VQ_VALUE_TYPE_INTEGER_DATA, VQ_VALUE_TYPE_INTEGER_DATA_TS);
}

void APINodeVisitor::visit(Node<doubleDeviceAll>& node) {
  writeScalars(*this, node, VQ_VALUE_TYPE_DOUBLE_DATA, VQ_VALUE_TYPE_DOUBLE_DATA_TS);
}

void APINodeVisitor::visit(Node<StringDeviceAll>& node) { writeByteArrays(*this, node); }

}  // namespace norvex
