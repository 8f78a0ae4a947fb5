// The boxcar nodes: scaled output streams and the scaling record.
#include "NodeImpl.hpp"
#include "NodeSupport.hpp"

#include <boost/lexical_cast.hpp>

namespace norvex {

namespace {

constexpr std::size_t kEntryBytes = 16;

void putScalingEntries(std::vector<std::uint8_t>& out, const scalingBoxcarDeviceQMB& sample) {
  const std::size_t entries = std::min(sample.scale.size(), sample.offset.size());
  for (std::size_t i = 0; i < entries; ++i) {
    detail::putF32(out, sample.scale[i]);
    le::putI64(out, sample.offset[i]);
    le::putU32(out, 0);
  }
}

}  // namespace

template <>
void Node<BoxcarDeviceQMB>::set(const std::string&, std::uint64_t timeStamp) {
  store(BoxcarDeviceQMB(timeStamp, 0.0));
}

template <>
void Node<BoxcarDeviceQMB>::serializeAll(std::vector<std::uint8_t>&, const GlobalState&) const {
  if (!samples_i.empty()) {
    VQ_THROW(VQIOInternalException("BoxcarDeviceQMB values cannot be written to the device."));
  }
}

template <>
void Node<BoxcarDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>&, const GlobalState&) const {
  VQ_THROW(VQIOInternalException("BoxcarDeviceQMB values cannot be written to the device."));
}

template <>
std::size_t Node<BoxcarDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates) {
  detail::requireWholeItems(record, kEntryBytes, BoxcarDeviceQMB::kTypeName);
  const std::size_t unit = detail::boxcarUnit(state, record.address());
  if (unit >= state.scalingBoxcars_i.size() || unit >= state.offsetBoxcars_i.size()) {
    return record.length_i;
  }
  const double scale = state.scalingBoxcars_i[unit];
  const std::int64_t offset = state.offsetBoxcars_i[unit];
  TimeStampGatingState::Gate& gate = gates.gate(GATE_BOXCAR);
  for (std::uint64_t at = 0; at < record.length_i; at += kEntryBytes) {
    const std::uint8_t* entry = record.data_i + at;
    const std::uint64_t timeStamp = le::getU64(entry);
    if (gate.drops(timeStamp)) continue;
    // Two's complement sum, as the device computes it.
    const std::int64_t raw = le::getI64(entry + 8) >> 16;
    const auto sum = static_cast<std::int64_t>(static_cast<std::uint64_t>(raw) + static_cast<std::uint64_t>(offset));
    samples_i.emplace_back(timeStamp, static_cast<double>(sum) * scale);
  }
  settle();
  return record.length_i;
}

template <>
void Node<scalingBoxcarDeviceQMB>::set(double value, std::uint64_t timeStamp) {
  scalingBoxcarDeviceQMB sample;
  sample.timeStamp = timeStamp;
  sample.scale.assign(2, static_cast<float>(value));
  sample.offset.assign(2, 0);
  store(std::move(sample));
}

template <>
void Node<scalingBoxcarDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp) {
  set(static_cast<double>(boost::lexical_cast<float>(value)), timeStamp);
}

template <>
double Node<scalingBoxcarDeviceQMB>::value() const {
  return detail::firstOrNaN(samples_i.empty() ? current_i.scale : samples_i.back().scale);
}

template <>
void Node<scalingBoxcarDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState&) const {
  for (const scalingBoxcarDeviceQMB& sample : samples_i) putScalingEntries(bytes, sample);
}

template <>
void Node<scalingBoxcarDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState&) const {
  putScalingEntries(bytes, current_i);
}

template <>
std::size_t Node<scalingBoxcarDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState&) {
  detail::requireWholeItems(record, kEntryBytes, scalingBoxcarDeviceQMB::kTypeName);
  scalingBoxcarDeviceQMB* target = stampedTarget(record.timeStamp_i);
  if (target == nullptr) {
    return record.length_i;
  }
  // One entry per unit: size the tables for every unit the device has, so
  // that a scaling record arriving before the first sample loses nothing.
  if (state.deviceModel_i) {
    detail::fillUnitAddresses(*state.deviceModel_i, state.addressBoxcars_i, NodeDeviceModel::FEATURE_BOX_DAT);
  }
  const std::size_t entries = record.length_i / kEntryBytes;
  const std::size_t units = std::max(state.addressBoxcars_i.size(), state.scalingBoxcars_i.size());
  if (state.scalingBoxcars_i.size() < units) state.scalingBoxcars_i.resize(units, 1.0);
  if (state.offsetBoxcars_i.size() < units) state.offsetBoxcars_i.resize(units, 0);
  // The record carries the complete set: it replaces the lists, so records
  // with the same time stamp cannot make them grow.
  target->scale.resize(entries);
  target->offset.resize(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t* entry = record.data_i + kEntryBytes * i;
    const float scale = detail::getF32(entry);
    const std::int64_t offset = le::getI64(entry + 4);
    target->scale[i] = scale;
    target->offset[i] = offset;
    if (i < state.scalingBoxcars_i.size()) state.scalingBoxcars_i[i] = scale;
    if (i < state.offsetBoxcars_i.size()) state.offsetBoxcars_i[i] = offset;
  }
  settle();
  return record.length_i;
}

template class Node<BoxcarDeviceQMB>;
template class Node<scalingBoxcarDeviceQMB>;

}  // namespace norvex
