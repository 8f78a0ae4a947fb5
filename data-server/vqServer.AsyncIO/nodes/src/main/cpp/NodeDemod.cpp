// The demodulator nodes: whole records, single-demodulator samples, scale
// factors and oscillator frequencies.
#include "NodeImpl.hpp"
#include "NodeSupport.hpp"

#include "LittleEndian.hpp"

#include <boost/lexical_cast.hpp>

#include <bitset>

namespace norvex {

namespace {

using detail::kAuxCountScale;

struct DemodRecordHead {
  std::uint64_t timeStamp;
  std::uint16_t mask;
  std::uint32_t trigger;
  std::uint32_t dioBits;
  std::int16_t aux0;
  std::int16_t aux1;
};

DemodRecordHead readHead(const std::uint8_t* in) noexcept {
  return DemodRecordHead{le::getUnsigned<std::uint64_t>(in),
                         le::getUnsigned<std::uint16_t>(in + 8),
                         le::getUnsigned<std::uint32_t>(in + 12) & 0x3FFu,
                         le::getUnsigned<std::uint32_t>(in + 16),
                         static_cast<std::int16_t>(le::getUnsigned<std::uint16_t>(in + 20)),
                         static_cast<std::int16_t>(le::getUnsigned<std::uint16_t>(in + 22))};
}

// Bytes a record with this mask needs: only demodulators 0 to 7 carry blocks.
std::uint64_t demodRecordBytes(std::uint16_t mask) noexcept {
  return kDemodRecordHeaderBytes + kDemodBlockBytes * std::bitset<kDemodCount>(mask & 0xFFu).count();
}

void requireRecordHeader(const Seq_t& record, const char* typeName) {
  if (record.length_i < kDemodRecordHeaderBytes) {
    VQ_THROW(VQIOInternalException(std::string("Illegal length of ") + typeName + "."));
  }
}

double signedFixedPoint(std::uint64_t word) noexcept {
  return static_cast<double>(static_cast<std::int64_t>(word & ~std::uint64_t{0x3FF}));
}

struct BlockFields {
  double xRaw;
  double yRaw;
  double frequency;
  double phase;
};

BlockFields readBlock(const std::uint8_t* block, double timeBase, double phaseScale) noexcept {
  const auto xWord = le::getUnsigned<std::uint64_t>(block);
  const auto oscillator = le::getUnsigned<std::uint64_t>(block + 16);
  const auto harmonic = static_cast<double>(xWord & 0x3FF);
  return BlockFields{signedFixedPoint(xWord), signedFixedPoint(le::getUnsigned<std::uint64_t>(block + 8)),
                     (static_cast<double>(oscillator >> 16) * timeBase) * harmonic,
                     static_cast<double>(oscillator & 0xFFFF) * phaseScale};
}

double auxVolts(std::int16_t raw, const GlobalState& state, std::size_t input) noexcept {
  const double scale = input < state.scalingAuxIns_i.size() ? state.scalingAuxIns_i[input] : 1.0;
  return (static_cast<double>(raw) * scale) * kAuxCountScale;
}

std::int64_t fixedPointWord(double value) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(truncateToInt64(value / kDemodFixedPointFactor)) &
                                   ~std::uint64_t{0x3FF});
}

void encodeWholeRecord(std::vector<std::uint8_t>& out, const DemodNodeDeviceQMB& s, const GlobalState& state) {
  le::putU64(out, s.timeStamp);
  le::putU16(out, s.demodMask);
  le::putU16(out, 0);
  le::putU32(out, s.trigger);
  le::putU32(out, s.dioBits);
  const double scale0 = state.scalingAuxIns_i.size() > 0 ? state.scalingAuxIns_i[0] : 10.0;
  const double scale1 = state.scalingAuxIns_i.size() > 1 ? state.scalingAuxIns_i[1] : 10.0;
  le::putU16(out, detail::auxCount(s.auxIn0, scale0));
  le::putU16(out, detail::auxCount(s.auxIn1, scale1));
  for (std::size_t i = 0; i < kDemodCount; ++i) {
    if ((s.demodMask & (1u << i)) == 0) continue;
    le::putI64(out, fixedPointWord(s.x[i]));
    le::putI64(out, fixedPointWord(s.y[i]));
    le::putU64(out, 0);
  }
}

}  // namespace

double FreqNodeDeviceQMB::fromText(const std::string& text) { return boost::lexical_cast<double>(text); }

std::uint64_t frequencyWord(double f, double clockBase, double frequencyScale) {
  if (std::isnan(f)) {
    VQ_THROW(VQIOInternalException("Frequency is not a number."));
  }
  if (!(frequencyScale > 0.0) || !(clockBase >= 0.0)) {
    VQ_THROW(VQInternalException("The device model has no frequency scale."));
  }
  const double limited = std::max(0.0, std::min(clockBase, f));
  auto word = static_cast<std::uint64_t>(limited / frequencyScale);
  const double below = static_cast<double>(word) * frequencyScale;
  const double above = static_cast<double>(word + 1) * frequencyScale;
  // Round to the nearest word; a tie keeps the lower one, and the clock base
  // itself is not rounded.
  if (clockBase > limited && below <= limited && above >= limited && limited - below > above - limited) {
    ++word;
  }
  return word;
}

// --- Whole demodulator record ------------------------------------------------

template <>
void Node<DemodNodeDeviceQMB>::set(double, std::uint64_t timeStamp) {
  DemodNodeDeviceQMB sample;
  sample.timeStamp = timeStamp;
  store(sample);
}

template <>
void Node<DemodNodeDeviceQMB>::set(const std::string&, std::uint64_t timeStamp) {
  set(0.0, timeStamp);
}

template <>
double Node<DemodNodeDeviceQMB>::value() const {
  return detail::quietNaN();
}

template <>
void Node<DemodNodeDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const {
  for (const DemodNodeDeviceQMB& sample : samples_i) encodeWholeRecord(bytes, sample, state);
}

template <>
void Node<DemodNodeDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const {
  encodeWholeRecord(bytes, current_i, state);
}

template <>
std::size_t Node<DemodNodeDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates) {
  requireRecordHeader(record, DemodNodeDeviceQMB::kTypeName);
  const DemodRecordHead head = readHead(record.data_i);
  if (record.length_i < demodRecordBytes(head.mask)) {
    VQ_THROW(VQIOInternalException("Illegal length of DemodNodeDeviceQMB."));
  }
  const NodeDeviceModel& model = detail::deviceModel(state);
  const double timeBase = model.getFrequencyScale();
  const double phaseScale = model.getPhaseScale();
  if (gates.gate(GATE_DEMOD).drops(head.timeStamp)) {
    return record.length_i;
  }

  samples_i.emplace_back();
  DemodNodeDeviceQMB& sample = samples_i.back();
  sample.timeStamp = head.timeStamp;
  sample.demodMask = head.mask;
  sample.trigger = head.trigger;
  sample.dioBits = head.dioBits;
  sample.auxIn0 = auxVolts(head.aux0, state, 0);
  sample.auxIn1 = auxVolts(head.aux1, state, 1);
  const std::uint8_t* block = record.data_i + kDemodRecordHeaderBytes;
  for (std::size_t i = 0; i < kDemodCount; ++i) {
    if ((head.mask & (1u << i)) == 0) continue;
    const BlockFields fields = readBlock(block, timeBase, phaseScale);
    const double scale = i < state.scalingDemods_i.size() ? state.scalingDemods_i[i] : 1.0;
    sample.x[i] = (fields.xRaw * kDemodFixedPointFactor) * scale;
    sample.y[i] = (fields.yRaw * kDemodFixedPointFactor) * scale;
    sample.frequency[i] = fields.frequency;
    sample.phase[i] = fields.phase;
    block += kDemodBlockBytes;
  }
  settle();
  return record.length_i;
}

// --- Single demodulator ------------------------------------------------------

template <>
void Node<SingleDemodDeviceQMB>::set(double, std::uint64_t timeStamp) {
  SingleDemodDeviceQMB sample;
  sample.timeStamp = timeStamp;
  store(sample);
}

template <>
void Node<SingleDemodDeviceQMB>::set(const std::string&, std::uint64_t timeStamp) {
  set(0.0, timeStamp);
}

template <>
double Node<SingleDemodDeviceQMB>::value() const {
  return detail::quietNaN();
}

template <>
void Node<SingleDemodDeviceQMB>::serializeAll(std::vector<std::uint8_t>&, const GlobalState&) const {
  if (!samples_i.empty()) {
    VQ_THROW(VQInternalException("serialization of demod sample is not supported!"));
  }
}

template <>
void Node<SingleDemodDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>&, const GlobalState&) const {
  VQ_THROW(VQInternalException("serialization of demod sample is not supported!"));
}

template <>
std::size_t Node<SingleDemodDeviceQMB>::append(const Seq_t&, GlobalState&, TimeStampGatingState&) {
  VQ_THROW(VQInternalException("Appending SingleDemodQMB data is not supported without definition of the channel."));
}

DemodScales demodScales(const GlobalState& state) {
  const NodeDeviceModel& model = detail::deviceModel(state);
  return DemodScales{model.getFrequencyScale(), model.getPhaseScale()};
}

// The busiest path of the server: every demodulator record's channels are
// decoded here, once per record for all sessions.
bool decodeDemodSample(const Seq_t& record, std::size_t channel, const GlobalState& state, const DemodScales& scales,
                       SingleDemodDeviceQMB& sample) {
  requireRecordHeader(record, SingleDemodDeviceQMB::kTypeName);
  const DemodRecordHead head = readHead(record.data_i);
  if (channel >= 16 || (head.mask & (1u << channel)) == 0) return false;
  const std::uint8_t* block = nullptr;
  if (channel < kDemodCount) {
    const std::uint64_t offset = kDemodRecordHeaderBytes +
                                 kDemodBlockBytes * std::bitset<kDemodCount>(head.mask & ((1u << channel) - 1)).count();
    if (offset + kDemodBlockBytes > record.length_i) {
      VQ_THROW(VQIOInternalException("Illegal length of SingleDemodDeviceQMB."));
    }
    block = record.data_i + offset;
  }
  sample = SingleDemodDeviceQMB();
  sample.timeStamp = head.timeStamp;
  sample.trigger = head.trigger;
  sample.dioBits = head.dioBits;
  sample.auxIn0 = auxVolts(head.aux0, state, 0);
  sample.auxIn1 = auxVolts(head.aux1, state, 1);
  if (block != nullptr) {
    const BlockFields fields = readBlock(block, scales.timeBase, scales.phaseScale);
    const double scale = channel < state.scalingDemods_i.size() ? state.scalingDemods_i[channel] : 1.0;
    const double factor = scale * kDemodFixedPointFactor;
    sample.x = fields.xRaw * factor;
    sample.y = fields.yRaw * factor;
    sample.frequency = fields.frequency;
    sample.phase = fields.phase;
  }
  return true;
}

template <>
std::size_t Node<SingleDemodDeviceQMB>::append(const Seq_t& record, std::size_t channel, GlobalState& state,
                                               TimeStampGatingState& gates) {
  requireRecordHeader(record, SingleDemodDeviceQMB::kTypeName);
  const DemodScales scales = demodScales(state);
  if (gates.gate(GATE_DEMOD).drops(le::getU64(record.data_i))) {
    return record.length_i;
  }
  SingleDemodDeviceQMB sample;
  if (decodeDemodSample(record, channel, state, scales, sample)) appendSample(sample);
  return record.length_i;
}

// --- Demodulator scale factors -----------------------------------------------

template <>
void Node<scalingDemodDeviceQMB>::set(double value, std::uint64_t timeStamp) {
  scalingDemodDeviceQMB sample;
  sample.timeStamp = timeStamp;
  sample.values.assign(kDemodCount, static_cast<float>(value));
  store(std::move(sample));
}

template <>
void Node<scalingDemodDeviceQMB>::set(const std::string& value, std::uint64_t timeStamp) {
  set(static_cast<double>(boost::lexical_cast<float>(value)), timeStamp);
}

template <>
double Node<scalingDemodDeviceQMB>::value() const {
  return detail::firstOrNaN(samples_i.empty() ? current_i.values : samples_i.back().values);
}

template <>
void Node<scalingDemodDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState&) const {
  for (const scalingDemodDeviceQMB& sample : samples_i) {
    for (float v : sample.values) detail::putF32(bytes, v);
  }
}

template <>
void Node<scalingDemodDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState&) const {
  for (float v : current_i.values) detail::putF32(bytes, v);
}

template <>
std::size_t Node<scalingDemodDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState&) {
  detail::requireWholeItems(record, 4, scalingDemodDeviceQMB::kTypeName);
  scalingDemodDeviceQMB* target = stampedTarget(record.timeStamp_i);
  if (target == nullptr) {
    return record.length_i;
  }
  // A record carries the complete set: it replaces the list, so records with
  // the same time stamp cannot make it grow.
  const std::size_t count = record.length_i / 4;
  target->values.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float factor = detail::getF32(record.data_i + 4 * i);
    target->values[i] = factor;
    if (i < state.scalingDemods_i.size()) state.scalingDemods_i[i] = factor;
  }
  settle();
  return record.length_i;
}

// --- Oscillator frequency ----------------------------------------------------

template <>
void Node<FreqNodeDeviceQMB>::serializeAll(std::vector<std::uint8_t>& bytes, const GlobalState& state) const {
  const NodeDeviceModel& model = detail::deviceModel(state);
  for (const FreqNodeDeviceQMB& sample : samples_i) {
    le::putU64(bytes, frequencyWord(sample.value, model.getClockBase(), model.getFrequencyScale()));
  }
}

template <>
void Node<FreqNodeDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>& bytes, const GlobalState& state) const {
  const NodeDeviceModel& model = detail::deviceModel(state);
  le::putU64(bytes, frequencyWord(current_i.value, model.getClockBase(), model.getFrequencyScale()));
}

template <>
std::size_t Node<FreqNodeDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState&) {
  detail::requireWholeItems(record, 8, FreqNodeDeviceQMB::kTypeName);
  const double timeBase = detail::deviceModel(state).getFrequencyScale();
  FreqNodeDeviceQMB* target = stampedTarget(record.timeStamp_i);
  if (target == nullptr) {
    return record.length_i;
  }
  for (std::uint64_t at = 0; at < record.length_i; at += 8) {
    target->value = static_cast<double>(le::getU64(record.data_i + at)) * timeBase;
  }
  settle();
  return record.length_i;
}

template class Node<DemodNodeDeviceQMB>;
template class Node<SingleDemodDeviceQMB>;
template class Node<scalingDemodDeviceQMB>;
template class Node<FreqNodeDeviceQMB>;

}  // namespace norvex
