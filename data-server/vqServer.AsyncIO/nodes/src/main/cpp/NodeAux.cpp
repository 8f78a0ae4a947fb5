// Aux-input, DIO and arithmetic-unit nodes and the aux-input scale factors.
#include "NodeImpl.hpp"
#include "NodeSupport.hpp"

#include <boost/lexical_cast.hpp>

namespace norvex {

namespace {

constexpr std::size_t kRecordBytes = 12;  // aux-input and DIO records
constexpr std::size_t kAuHeaderBytes = 20;
// 2^-51 / sqrt(2) in single precision (bit pattern 0x25B504F3).
constexpr float kAuFixedPointFactor = 3.1401849e-16F;

double auxScale(const GlobalState& state, std::size_t input) noexcept {
  return input < state.scalingAuxIns_i.size() ? state.scalingAuxIns_i[input] : 10.0;
}

void putAuxSample(std::vector<std::uint8_t>& out, const AuxInNodeDeviceQMB& sample, const GlobalState& state) {
  le::putU64(out, sample.timeStamp);
  le::putU16(out, detail::auxCount(sample.ch0, auxScale(state, 0)));
  le::putU16(out, detail::auxCount(sample.ch1, auxScale(state, 1)));
}

void putDioSample(std::vector<std::uint8_t>& out, const DioNodeDeviceQMB& sample) {
  le::putU64(out, sample.timeStamp);
  le::putU32(out, sample.bits);
}

}  // namespace

// --- Aux inputs --------------------------------------------------------------

template <>
void Node<AuxInNodeDeviceQMB>::set(double, std::uint64_t timeStamp) {
  AuxInNodeDeviceQMB sample;
  sample.timeStamp = timeStamp;
  store(sample);
}

template <>
void Node<AuxInNodeDeviceQMB>::set(const std::string&, std::uint64_t timeStamp) {
  set(0.0, timeStamp);
}

template <>
double Node<AuxInNodeDeviceQMB>::value() const {
  return detail::quietNaN();
}

template <>
void Node<AuxInNodeDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const {
  for (const AuxInNodeDeviceQMB& sample : samples_i) putAuxSample(bytes, sample, state);
}

template <>
void Node<AuxInNodeDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const {
  putAuxSample(bytes, current_i, state);
}

template <>
std::size_t Node<AuxInNodeDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates) {
  detail::requireWholeItems(record, kRecordBytes, AuxInNodeDeviceQMB::kTypeName);
  TimeStampGatingState::Gate& gate = gates.gate(GATE_AUXIN);
  for (std::uint64_t at = 0; at < record.length_i; at += kRecordBytes) {
    const std::uint8_t* entry = record.data_i + at;
    const std::uint64_t timeStamp = le::getU64(entry);
    if (gate.drops(timeStamp)) continue;
    AuxInNodeDeviceQMB sample;
    sample.timeStamp = timeStamp;
    const auto count0 = static_cast<std::int16_t>(le::getU16(entry + 8));
    const auto count1 = static_cast<std::int16_t>(le::getU16(entry + 10));
    sample.ch0 = (count0 * auxScale(state, 0)) * detail::kAuxCountScale;
    sample.ch1 = (count1 * auxScale(state, 1)) * detail::kAuxCountScale;
    samples_i.push_back(sample);
  }
  settle();
  return record.length_i;
}

// --- DIO ---------------------------------------------------------------------

template <>
void Node<DioNodeDeviceQMB>::set(double value, std::uint64_t timeStamp) {
  DioNodeDeviceQMB sample;
  sample.timeStamp = timeStamp;
  sample.bits = static_cast<std::uint32_t>(static_cast<std::uint64_t>(truncateToInt64(value)));
  store(sample);
}

template <>
void Node<DioNodeDeviceQMB>::set(const std::string&, std::uint64_t timeStamp) {
  DioNodeDeviceQMB sample;
  sample.timeStamp = timeStamp;
  store(sample);
}

template <>
double Node<DioNodeDeviceQMB>::value() const {
  return static_cast<double>(samples_i.empty() ? current_i.bits : samples_i.back().bits);
}

template <>
void Node<DioNodeDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState&) const {
  for (const DioNodeDeviceQMB& sample : samples_i) putDioSample(bytes, sample);
}

template <>
void Node<DioNodeDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState&) const {
  putDioSample(bytes, current_i);
}

template <>
std::size_t Node<DioNodeDeviceQMB>::append(const Seq_t& record, GlobalState&, TimeStampGatingState& gates) {
  detail::requireWholeItems(record, kRecordBytes, DioNodeDeviceQMB::kTypeName);
  TimeStampGatingState::Gate& gate = gates.gate(GATE_DIO);
  for (std::uint64_t at = 0; at < record.length_i; at += kRecordBytes) {
    const std::uint8_t* entry = record.data_i + at;
    const std::uint64_t timeStamp = le::getU64(entry);
    if (gate.drops(timeStamp)) continue;
    DioNodeDeviceQMB sample;
    sample.timeStamp = timeStamp;
    sample.bits = le::getU32(entry + 8);
    samples_i.push_back(sample);
  }
  settle();
  return record.length_i;
}

// --- Arithmetic unit ---------------------------------------------------------

template <>
void Node<AuDeviceQMB>::set(const std::string&, std::uint64_t timeStamp) {
  store(AuDeviceQMB(timeStamp, 0.0));
}

template <>
std::size_t Node<AuDeviceQMB>::append(const Seq_t& record, GlobalState&, TimeStampGatingState& gates) {
  const std::uint64_t length = record.length_i;
  if (length < kAuHeaderBytes) {
    VQ_THROW(VQIOInternalException("Illegal length of AuDeviceQMB."));
  }
  const std::uint8_t* in = record.data_i;
  const std::uint64_t count = le::getU32(in);
  const std::uint64_t firstTimeStamp = le::getU64(in + 4);
  // The gate is decided on the record's first time stamp alone.
  if (gates.gate(GATE_AU).drops(firstTimeStamp)) {
    return length;
  }
  if (length != kAuHeaderBytes + 8 * count) {
    VQ_THROW(VQIOInternalException("Illegal length of AuDeviceQMB."));
  }
  const std::uint64_t increment = le::getU32(in + 12);
  const float factor = detail::getF32(in + 16) * kAuFixedPointFactor;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t word = le::getU64(in + kAuHeaderBytes + 8 * i);
    const double value = (word & 0x100) != 0
                             ? detail::quietNaN()
                             : static_cast<double>(static_cast<std::int64_t>(word & ~std::uint64_t{0x3FF})) *
                                   static_cast<double>(factor);
    samples_i.emplace_back(firstTimeStamp + i * increment, value);
  }
  settle();
  return length;
}

// --- Aux-input scale factors -------------------------------------------------

template <>
void Node<scalingAuxInDeviceQMB>::set(double value, std::uint64_t timeStamp) {
  scalingAuxInDeviceQMB sample;
  sample.timeStamp = timeStamp;
  sample.factors.assign(8, static_cast<float>(value));
  store(std::move(sample));
}

template <>
void Node<scalingAuxInDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp) {
  set(static_cast<double>(boost::lexical_cast<float>(value)), timeStamp);
}

template <>
double Node<scalingAuxInDeviceQMB>::value() const {
  return detail::firstOrNaN(samples_i.empty() ? current_i.factors : samples_i.back().factors);
}

template <>
void Node<scalingAuxInDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState&) const {
  for (const scalingAuxInDeviceQMB& sample : samples_i) {
    for (float factor : sample.factors) detail::putF32(bytes, factor);
  }
}

template <>
void Node<scalingAuxInDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState&) const {
  for (float factor : current_i.factors) detail::putF32(bytes, factor);
}

template <>
std::size_t Node<scalingAuxInDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState&) {
  detail::requireWholeItems(record, 4, scalingAuxInDeviceQMB::kTypeName);
  scalingAuxInDeviceQMB* target = stampedTarget(record.timeStamp_i);
  if (target == nullptr) {
    return record.length_i;
  }
  // A record carries the complete set: it replaces the list, so records with
  // the same time stamp cannot make it grow.
  const std::size_t count = record.length_i / 4;
  target->factors.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float factor = detail::getF32(record.data_i + 4 * i);
    target->factors[i] = factor;
    if (i < state.scalingAuxIns_i.size()) state.scalingAuxIns_i[i] = factor;
  }
  settle();
  return record.length_i;
}

template class Node<AuxInNodeDeviceQMB>;
template class Node<DioNodeDeviceQMB>;
template class Node<AuDeviceQMB>;
template class Node<scalingAuxInDeviceQMB>;

}  // namespace norvex
