// PID stream nodes and the PID scaling record.
#include "NodeImpl.hpp"
#include "NodeSupport.hpp"

#include <boost/lexical_cast.hpp>

#include <sstream>

namespace norvex {

namespace {

constexpr std::size_t kStreamEntryBytes = 24;
constexpr std::size_t kScalingEntryBytes = 16;

// The entries of a stream record that pass the gate, each converted by
// `compute` from its raw value and raw error.
template <class Sample, class Compute>
void appendStreamEntries(const Seq_t& record, TimeStampGatingState::Gate& gate, std::vector<Sample>& samples,
                         Compute compute) {
  for (std::uint64_t at = 0; at < record.length_i; at += kStreamEntryBytes) {
    const std::uint8_t* entry = record.data_i + at;
    const std::uint64_t timeStamp = le::getU64(entry);
    if (gate.drops(timeStamp)) continue;
    samples.emplace_back(timeStamp, compute(le::getI64(entry + 8), le::getI64(entry + 16)));
  }
}

// Unit of the record, or the table size when the unit has no table entry.
template <class Sample>
std::size_t streamUnit(const Seq_t& record, GlobalState& state) {
  detail::requireWholeItems(record, kStreamEntryBytes, StreamPIDDeviceQMB::kTypeName);
  return detail::pidUnit(state, record.address(), Sample::kTypeName);
}

}  // namespace

void scalingPIDDeviceQMB::serialize(std::vector<std::uint8_t>& bytes, const GlobalState&) const {
  if (value_i.size() != error_i.size()) {
    VQ_THROW(VQInternalException("value_i.size() == error_i.size()"));
  }
  if (value_i.size() != centerPoint_i.size()) {
    VQ_THROW(VQInternalException("value_i.size() == centerPoint_i.size()"));
  }
  for (std::size_t k = 0; k < value_i.size(); ++k) {
    detail::putF32(bytes, value_i[k]);
    detail::putF32(bytes, error_i[k]);
    le::putU64(bytes, centerPoint_i[k]);
  }
}

// --- Stream nodes ------------------------------------------------------------

template <>
void Node<StreamPIDDeviceQMB>::set(const std::string&, std::uint64_t timeStamp) {
  store(StreamPIDDeviceQMB(timeStamp, 0.0));
}

template <>
std::size_t Node<StreamPIDDeviceQMB>::append(const Seq_t&, GlobalState&, TimeStampGatingState&) {
  VQ_THROW(VQInternalException("Appending StreamPIDDeviceQMB data is not supported."));
}

template <>
void Node<StreamPIDValueDeviceQMB>::set(const std::string&, std::uint64_t timeStamp) {
  store(StreamPIDValueDeviceQMB(timeStamp, 0.0));
}

template <>
std::size_t Node<StreamPIDValueDeviceQMB>::append(const Seq_t& record, GlobalState& state,
                                                  TimeStampGatingState& gates) {
  const std::size_t unit = streamUnit<StreamPIDValueDeviceQMB>(record, state);
  if (unit >= state.scalingPIDValues_i.size()) return record.length_i;
  const double scale = state.scalingPIDValues_i[unit];
  appendStreamEntries(record, gates.gate(GATE_PID_VALUE), samples_i,
                      [scale](std::int64_t raw, std::int64_t) { return static_cast<double>(raw) * scale; });
  settle();
  return record.length_i;
}

template <>
void Node<StreamPIDErrorDeviceQMB>::set(const std::string&, std::uint64_t timeStamp) {
  store(StreamPIDErrorDeviceQMB(timeStamp, 0.0));
}

template <>
std::size_t Node<StreamPIDErrorDeviceQMB>::append(const Seq_t& record, GlobalState& state,
                                                  TimeStampGatingState& gates) {
  const std::size_t unit = streamUnit<StreamPIDErrorDeviceQMB>(record, state);
  if (unit >= state.scalingPIDErrors_i.size()) return record.length_i;
  const double scale = state.scalingPIDErrors_i[unit];
  appendStreamEntries(record, gates.gate(GATE_PID_ERROR), samples_i,
                      [scale](std::int64_t, std::int64_t error) { return static_cast<double>(error) * scale; });
  settle();
  return record.length_i;
}

template <>
void Node<StreamPIDShiftDeviceQMB>::set(const std::string&, std::uint64_t timeStamp) {
  store(StreamPIDShiftDeviceQMB(timeStamp, 0.0));
}

template <>
std::size_t Node<StreamPIDShiftDeviceQMB>::append(const Seq_t& record, GlobalState& state,
                                                  TimeStampGatingState& gates) {
  const std::size_t unit = streamUnit<StreamPIDShiftDeviceQMB>(record, state);
  if (unit >= state.scalingPIDValues_i.size() || unit >= state.centerPointPIDs_i.size()) return record.length_i;
  const double scale = state.scalingPIDValues_i[unit];
  const auto centre = static_cast<std::uint64_t>(state.centerPointPIDs_i[unit]);
  appendStreamEntries(record, gates.gate(GATE_PID_SHIFT), samples_i, [scale, centre](std::int64_t raw, std::int64_t) {
    // The device's two's-complement difference.
    const auto shift = static_cast<std::int64_t>(static_cast<std::uint64_t>(raw) - centre);
    return static_cast<double>(shift) * scale;
  });
  settle();
  return record.length_i;
}

// --- Scaling record ----------------------------------------------------------

template <>
void Node<scalingPIDDeviceQMB>::set(double value, std::uint64_t timeStamp) {
  scalingPIDDeviceQMB sample(value);
  sample.timeStamp = timeStamp;
  store(std::move(sample));
}

template <>
void Node<scalingPIDDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp) {
  set(static_cast<double>(floatDeviceAll::fromText(value)), timeStamp);
}

template <>
double Node<scalingPIDDeviceQMB>::value() const {
  return detail::firstOrNaN(samples_i.empty() ? current_i.value_i : samples_i.back().value_i);
}

template <>
void Node<scalingPIDDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const {
  for (const scalingPIDDeviceQMB& sample : samples_i) sample.serialize(bytes, state);
}

template <>
void Node<scalingPIDDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const {
  current_i.serialize(bytes, state);
}

template <>
std::size_t Node<scalingPIDDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState&) {
  detail::requireWholeItems(record, kScalingEntryBytes, scalingPIDDeviceQMB::kTypeName);
  scalingPIDDeviceQMB* target = stampedTarget(record.timeStamp_i);
  if (target == nullptr) {
    return record.length_i;
  }
  // One entry per unit: size the tables for every unit the device has.
  if (state.deviceModel_i) {
    detail::fillUnitAddresses(*state.deviceModel_i, state.addressPIDs_i, NodeDeviceModel::FEATURE_PID_DAT);
    detail::growPidTables(state);
  }
  // The record carries the complete set: it replaces the lists, so records
  // with the same time stamp cannot make them grow.
  const std::size_t entries = record.length_i / kScalingEntryBytes;
  target->value_i.resize(entries);
  target->error_i.resize(entries);
  target->centerPoint_i.resize(entries);
  std::ostringstream text;
  for (std::size_t k = 0; k < entries; ++k) {
    const std::uint8_t* entry = record.data_i + kScalingEntryBytes * k;
    const float valueScale = detail::getF32(entry);
    const float errorScale = detail::getF32(entry + 4);
    const std::uint64_t centre = le::getU64(entry + 8);
    target->value_i[k] = valueScale;
    target->error_i[k] = errorScale;
    target->centerPoint_i[k] = centre;
    if (k < state.scalingPIDValues_i.size()) {
      state.scalingPIDValues_i[k] = valueScale;
      text << valueScale << ' ';
    }
    if (k < state.scalingPIDErrors_i.size()) {
      state.scalingPIDErrors_i[k] = errorScale;
      text << errorScale << ' ';
    }
    if (k < state.centerPointPIDs_i.size()) {
      state.centerPointPIDs_i[k] = static_cast<std::int64_t>(centre);
      text << centre << ' ';
    }
  }
  VQLOG(debug) << "Updated pid scaling " << text.str();
  settle();
  return record.length_i;
}

template class Node<StreamPIDDeviceQMB>;
template class Node<StreamPIDValueDeviceQMB>;
template class Node<StreamPIDErrorDeviceQMB>;
template class Node<StreamPIDShiftDeviceQMB>;
template class Node<scalingPIDDeviceQMB>;

}  // namespace norvex
