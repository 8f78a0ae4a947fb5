// Client records of the scalar and byte-array node types, and the types that
// never reach clients.
#include "APINodeVisitor.hpp"

#include "ClientRecords.hpp"
#include "VQValueType.hpp"

namespace norvex {

namespace {

using detail::headerBytes;
using detail::kMaxRecordCount;
using detail::putHeader;

void putClientValue(std::vector<std::uint8_t>& out, double v) { le::putF64(out, v); }
void putClientValue(std::vector<std::uint8_t>& out, float v) { le::putF64(out, v); }
void putClientValue(std::vector<std::uint8_t>& out, std::int32_t v) { le::putI64(out, v); }
void putClientValue(std::vector<std::uint8_t>& out, std::uint32_t v) { le::putU64(out, v); }
void putClientValue(std::vector<std::uint8_t>& out, std::uint64_t v) { le::putU64(out, v); }

template <class T>
void writeScalars(APINodeVisitor& visitor, Node<T>& node, std::uint16_t plainType, std::uint16_t stampedType) {
  std::vector<std::uint8_t>& out = *visitor.payload_i;
  const bool stamped = visitor.withTimestamps_i;
  const std::uint16_t valueType = stamped ? stampedType : plainType;

  if (visitor.lastValueOnly_i) {
    putHeader(out, valueType, 1, node.path());
    if (stamped) {
      le::putU64(out, node.current().timeStamp);
    }
    putClientValue(out, node.current().value);
    return;
  }

  const auto& samples = node.samples();
  const std::uint64_t first = node.sentCount();
  if (first >= samples.size()) {
    return;
  }
  const std::uint64_t recordBytes = stamped ? 16 : 8;
  const std::uint64_t count = detail::recordsThatFit(samples.size() - first, headerBytes(node.path()), recordBytes,
                                                     visitor.maxPayload_i);
  putHeader(out, valueType, count, node.path());
  for (std::uint64_t i = first; i < first + count; ++i) {
    if (stamped) {
      le::putU64(out, samples[i].timeStamp);
    }
    putClientValue(out, samples[i].value);
  }
  node.advanceSentCount(count);
  visitor.lastTimestamp_i = samples[first + count - 1].timeStamp;
}

template <class T>
void writeDoubles(APINodeVisitor& visitor, Node<T>& node) {
  writeScalars(visitor, node, VQ_VALUE_TYPE_DOUBLE_DATA, VQ_VALUE_TYPE_DOUBLE_DATA_TS);
}

template <class T>
void writeIntegers(APINodeVisitor& visitor, Node<T>& node) {
  writeScalars(visitor, node, VQ_VALUE_TYPE_INTEGER_DATA, VQ_VALUE_TYPE_INTEGER_DATA_TS);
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
  if (headerBytes(node.path()) + byteRecordBytes(entry, stamped) > kMaxRecordCount) {
    VQ_THROW(VQException(std::string("Data packet ") + T::kTypeName + " too large."));
  }
}

template <class T>
void writeByteArrays(APINodeVisitor& visitor, Node<T>& node) {
  std::vector<std::uint8_t>& out = *visitor.payload_i;
  const bool stamped = visitor.withTimestamps_i;
  const std::uint16_t valueType = stamped ? VQ_VALUE_TYPE_BYTE_ARRAY_TS : VQ_VALUE_TYPE_BYTE_ARRAY;

  if (node.isEmpty()) {
    checkEncodable(node, node.current(), stamped);
    putHeader(out, valueType, 1, node.path());
    putByteRecord(out, node.current(), stamped);
    visitor.lastTimestamp_i = node.current().timeStamp;
    return;
  }

  const auto& samples = node.samples();
  const std::uint64_t first = node.sentCount();
  if (first >= samples.size()) {
    return;
  }
  checkEncodable(node, samples[first], stamped);
  // The limit splits bodies between entries; the first entry always goes.
  std::uint64_t bodyBytes = headerBytes(node.path()) + byteRecordBytes(samples[first], stamped);
  std::uint64_t count = 1;
  while (first + count < samples.size() && count < kMaxRecordCount) {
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
  node.advanceSentCount(count);
  visitor.lastTimestamp_i = samples[first + count - 1].timeStamp;
}

}  // namespace

void APINodeVisitor::visit(Node<BoxcarDeviceQMB>& node) { writeDoubles(*this, node); }
void APINodeVisitor::visit(Node<StreamPIDDeviceQMB>& node) { writeDoubles(*this, node); }
void APINodeVisitor::visit(Node<StreamPIDValueDeviceQMB>& node) { writeDoubles(*this, node); }
void APINodeVisitor::visit(Node<StreamPIDErrorDeviceQMB>& node) { writeDoubles(*this, node); }
void APINodeVisitor::visit(Node<StreamPIDShiftDeviceQMB>& node) { writeDoubles(*this, node); }
void APINodeVisitor::visit(Node<AuDeviceQMB>& node) { writeDoubles(*this, node); }
void APINodeVisitor::visit(Node<uint32DeviceAll>& node) { writeIntegers(*this, node); }
void APINodeVisitor::visit(Node<int32DeviceAll>& node) { writeIntegers(*this, node); }
void APINodeVisitor::visit(Node<uint64DeviceAll>& node) { writeIntegers(*this, node); }
void APINodeVisitor::visit(Node<floatDeviceAll>& node) { writeDoubles(*this, node); }
void APINodeVisitor::visit(Node<doubleDeviceAll>& node) { writeDoubles(*this, node); }
void APINodeVisitor::visit(Node<FreqNodeDeviceQMB>& node) { writeDoubles(*this, node); }

void APINodeVisitor::visit(Node<Ip4DeviceAll>& node) { writeByteArrays(*this, node); }
void APINodeVisitor::visit(Node<MacDeviceAll>& node) { writeByteArrays(*this, node); }
void APINodeVisitor::visit(Node<StringDeviceAll>& node) { writeByteArrays(*this, node); }
void APINodeVisitor::visit(Node<FwLogDeviceQMB>& node) { writeByteArrays(*this, node); }
void APINodeVisitor::visit(Node<PresetLabelDeviceAll>& node) { writeByteArrays(*this, node); }
void APINodeVisitor::visit(Node<BoardVersionDeviceAll>& node) { writeByteArrays(*this, node); }

// Decoding state of the device: never sent to clients.
void APINodeVisitor::visit(Node<scalingDemodDeviceQMB>&) {}
void APINodeVisitor::visit(Node<scalingBoxcarDeviceQMB>&) {}
void APINodeVisitor::visit(Node<scalingPIDDeviceQMB>&) {}
void APINodeVisitor::visit(Node<scalingAuxInDeviceQMB>&) {}
void APINodeVisitor::visit(Node<DemodNodeDeviceQMB>&) {}

}  // namespace norvex
