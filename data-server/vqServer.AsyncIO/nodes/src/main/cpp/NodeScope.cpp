// The scope node: frames buffered whole, shots kept whole.
#include "NodeImpl.hpp"
#include "NodeSupport.hpp"

#include <algorithm>
#include <cstring>

namespace norvex {

ScopeDeviceAll::FrameHeader ScopeDeviceAll::FrameHeader::read(const std::uint8_t* data, std::size_t length) noexcept {
  FrameHeader header;
  if (length <= kScopeFrameHeaderBytes) {
    return header;
  }
  header.valid_i = true;
  header.sequence_i = le::getU32(data) & 0xFFFFFFu;
  header.totalFrames_i = le::getU32(data + 4) & 0xFFFFFFu;
  header.frameNumber_i = le::getU32(data + 8) & 0xFFFFFFu;
  header.timeStamp_i = le::getU64(data + 44);
  return header;
}

ScopeDeviceAll::ScopeDeviceAll(const FrameHeader& header, ScopeFrameType_enum frameType, double clockBase,
                               const unsigned char* data, std::size_t length)
    : length_i(static_cast<std::uint16_t>(std::min(length, kScopeFrameMaxBytes))),
      header_i(header),
      frameType_i(frameType),
      clockBase_i(clockBase) {
  if (length_i != 0) {
    std::memcpy(data_i.data(), data, length_i);
  }
}

template <>
void Node<ScopeDeviceAll>::set(double, std::uint64_t) {
  VQ_THROW(VQInternalException("set(double) is not supported for Node<ScopeDeviceAll>"));
}

template <>
void Node<ScopeDeviceAll>::set(const std::string&, std::uint64_t) {
  VQ_THROW(VQInternalException("set(string) is not supported for Node<ScopeDeviceAll>"));
}

template <>
void Node<ScopeDeviceAll>::updateTimeStamp(std::uint64_t) {
  VQ_THROW(VQInternalException("updateTimestamp(ts) is not supported for Node<ScopeDeviceAll>"));
}

template <>
ScopeDeviceAll* Node<ScopeDeviceAll>::stampedTarget(std::uint64_t) {
  VQ_THROW(VQInternalException("Scope frames are not merged by time stamp."));
}

template <>
double Node<ScopeDeviceAll>::value() const {
  return detail::quietNaN();
}

template <>
void Node<ScopeDeviceAll>::serializeAll(std::vector<std::uint8_t>&, const GlobalState&) const {}

template <>
void Node<ScopeDeviceAll>::serializeCurrent(std::vector<std::uint8_t>&, const GlobalState&) const {}

template <>
std::shared_ptr<NodeBase> Node<ScopeDeviceAll>::moveValue() {
  auto taken = std::make_shared<Node<ScopeDeviceAll>>(path_i, listOrder_i, flags_i);
  taken->hasValue_i = hasValue_i;
  hasValue_i = false;
  return taken;
}

template <>
std::size_t Node<ScopeDeviceAll>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates) {
  if (record.length_i > kScopeFrameMaxBytes) {
    VQ_THROW(VQIOInternalException("Illegal length of ScopeDeviceAll."));
  }
  const auto length = static_cast<std::size_t>(record.length_i);
  const ScopeDeviceAll::FrameHeader header = ScopeDeviceAll::FrameHeader::read(record.data_i, length);
  const ScopeDeviceAll::FrameHeader& last = current_i.header_i;

  // A mark deferred to the end of a shot also ends at the next shot.
  if (removalDeferred_i && (header.sequence_i != last.sequence_i || header.totalFrames_i == 0)) {
    unsubscribed_i = true;
    removalDeferred_i = false;
  }
  TimeStampGatingState::Gate& gate = gates.gate(GATE_SCOPE);
  if (gate.armed_i && gate.timeStamp_i < header.timeStamp_i) {
    gate.armed_i = false;
  }
  // After creation, and after a frame without a valid header, the node waits
  // for the start of a shot (or an unsplit shot).
  const bool atShotStart = last.valid_i || header.frameNumber_i == 0 || header.totalFrames_i == 0;
  if (!unsubscribed_i && !gate.armed_i && atShotStart) {
    const NodeDeviceModel& model = detail::deviceModel(state);
    samples_i.emplace_back(header, static_cast<ScopeFrameType_enum>(model.scopeFrameType()), model.scopeClockBase(),
                           record.data_i, length);
    current_i.header_i = header;
    hasValue_i = true;
  }
  if (removalDeferred_i && header.frameNumber_i >= header.totalFrames_i - 1u) {
    unsubscribed_i = true;
    removalDeferred_i = false;
  }
  return length;
}

template <>
void Node<ScopeDeviceAll>::markUnsubscribed() {
  const ScopeDeviceAll::FrameHeader& last = current_i.header_i;
  // A session leaving in the middle of a shot still gets the rest of it.
  if (last.valid_i && last.frameNumber_i < last.totalFrames_i - 1u) {
    removalDeferred_i = true;
  } else {
    unsubscribed_i = true;
  }
}

template <>
void Node<ScopeDeviceAll>::clearUnsubscribed() {
  if (unsubscribed_i) {
    unsubscribed_i = false;
  } else {
    removalDeferred_i = false;
  }
}

template class Node<ScopeDeviceAll>;

}  // namespace norvex
