// The periodic waveform analyser node: frame reassembly and wave completion.
#include "NodeImpl.hpp"
#include "NodeSupport.hpp"

#include <algorithm>

namespace norvex {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPhaseOffsetUnit = 2.9802322387695312e-08;  // 2^-25 of a turn

// Sample count, overflow flags, frequency, bin phases, means and the
// uniformity of the bin counts of a wave whose frames are in.
void completeWave(PwaDeviceQMB& wave, double frequencyScale) {
  PwaFrameHeader& header = wave.header;
  header.counterStart = header.counterEnd - header.counterStart - header.counterCorrection;
  if ((header.overflowBits & 0x01) != 0) {
    wave.overflow |= 0x01;
    VQLOG(status) << "Data accumulator overflow.";
  }
  if ((header.overflowBits & 0x02) != 0) {
    wave.overflow |= 0x02;
    VQLOG(status) << "Counter at limit.";
  }
  const auto binCount = static_cast<double>(wave.bins.size());
  wave.frequency = static_cast<double>(header.frequencyWord) * frequencyScale;
  double step = kTwoPi / binCount;
  double origin = 0.0;
  if (header.modeBit()) {
    wave.frequency *= header.harmonic;
  } else {
    step /= header.harmonic;
    origin = header.phaseOffset * kTwoPi * kPhaseOffsetUnit;
  }
  std::uint32_t largest = 0;
  std::uint32_t smallest = wave.bins.empty() ? 0 : wave.bins.front().countBin;
  for (std::size_t i = 0; i < wave.bins.size(); ++i) {
    PwaBin& bin = wave.bins[i];
    bin.binPhase = static_cast<double>(i) * step + origin;
    if (bin.countBin != 0) {
      bin.x /= bin.countBin;
      bin.y /= bin.countBin;
    }
    largest = std::max(largest, bin.countBin);
    smallest = std::min(smallest, bin.countBin);
  }
  wave.commensurable = largest == 0
                           ? 0
                           : static_cast<std::uint8_t>(static_cast<double>(largest - smallest) / largest * 255.0);
}

}  // namespace

PwaFrameHeader PwaFrameHeader::read(const std::uint8_t* frame) noexcept {
  PwaFrameHeader h;
  h.frameIndex = frame[0];
  h.frameCount = frame[1];
  h.sequence = frame[2];
  h.type = frame[3];
  h.modeFlags = frame[4];
  h.oscSelect = frame[5];
  h.inputSelect = frame[6];
  h.phaseOffset = le::getU32(frame + 8);
  h.harmonic = le::getU16(frame + 12);
  h.counterEnd = le::getU64(frame + 16);
  h.counterStart = le::getU64(frame + 24);
  h.counterCorrection = frame[32];
  h.overflowBits = frame[33];
  h.binCount = le::getU16(frame + 34);
  h.firstBin = le::getU16(frame + 36);
  h.frameBins = le::getU16(frame + 38);
  h.frequencyWord = le::getU64(frame + 40);
  h.timeStamp = le::getU64(frame + 48);
  h.valueScale = detail::getF32(frame + 56);
  return h;
}

template <>
void Node<PwaDeviceQMB>::set(double, std::uint64_t timeStamp) {
  PwaDeviceQMB wave;
  wave.timeStamp = timeStamp;
  store(std::move(wave));
}

template <>
void Node<PwaDeviceQMB>::set(const std::string&, std::uint64_t timeStamp) {
  set(0.0, timeStamp);
}

template <>
double Node<PwaDeviceQMB>::value() const {
  return detail::quietNaN();
}

template <>
void Node<PwaDeviceQMB>::serializeAll(std::vector<std::uint8_t>&, const GlobalState&) const {}

template <>
void Node<PwaDeviceQMB>::serializeCurrent(std::vector<std::uint8_t>&, const GlobalState&) const {}

template <>
std::shared_ptr<NodeBase> Node<PwaDeviceQMB>::moveValue() {
  auto taken = std::make_shared<Node<PwaDeviceQMB>>(path_i, listOrder_i, flags_i);
  std::swap(current_i, taken->current_i);
  std::swap(hasValue_i, taken->hasValue_i);
  // The frame count belongs to the assembly going on here.
  std::swap(current_i.framesReceived, taken->current_i.framesReceived);
  return taken;
}

template <>
std::size_t Node<PwaDeviceQMB>::append(const Seq_t& record, GlobalState& state, TimeStampGatingState& gates) {
  const std::uint64_t length = record.length_i;
  if (length < kPwaFrameHeaderBytes) {
    VQ_THROW(VQIOInternalException("PWA data frame is shorter than the header."));
  }
  const PwaFrameHeader header = PwaFrameHeader::read(record.data_i);
  PwaDeviceQMB& wave = current_i;
  if (gates.gate(GATE_PWA).drops(header.timeStamp)) {
    wave = PwaDeviceQMB();
    return length;
  }

  // A finished wave moves into the buffer by exchanging its bins with the
  // new entry's, so the bins are not copied.
  const auto publish = [this, &state, &wave]() {
    completeWave(wave, detail::deviceModel(state).getFrequencyScale());
    samples_i.emplace_back();
    PwaDeviceQMB& published = samples_i.back();
    published.timeStamp = wave.timeStamp;
    published.header = wave.header;
    published.bins.swap(wave.bins);
    published.frequency = wave.frequency;
    published.overflow = wave.overflow;
    published.commensurable = wave.commensurable;
    const std::uint32_t framesReceived = wave.framesReceived;
    wave = PwaDeviceQMB();
    wave.framesReceived = framesReceived;
  };

  const bool continuation = header.sequence == wave.header.sequence && header.frameIndex != 0;
  if (!continuation) {
    if (!wave.bins.empty()) {
      if (wave.framesReceived != wave.header.frameCount) {
        VQLOG(warning) << "Missing frames in PWA wave.";
        wave.overflow |= PwaDeviceQMB::kMissingFrames;
      }
      publish();
    }
    wave.timeStamp = header.timeStamp;
    wave.header = header;
    wave.bins.assign(header.binCount, PwaBin());
    wave.framesReceived = 0;
  }

  if (std::size_t{header.firstBin} + header.frameBins > wave.bins.size()) {
    VQ_THROW(VQIOInternalException("PWA data out of bound."));
  }
  const bool twoSums = header.type == 0;
  const std::size_t entryBytes = twoSums ? 20 : 12;
  if (length - kPwaFrameHeaderBytes != entryBytes * header.frameBins) {
    VQ_THROW(VQIOInternalException("PWA data length mismatch."));
  }
  // The scale of the frame that started the wave.
  const double scale = wave.header.valueScale;
  const std::uint8_t* entry = record.data_i + kPwaFrameHeaderBytes;
  for (std::size_t j = 0; j < header.frameBins; ++j, entry += entryBytes) {
    PwaBin& bin = wave.bins[header.firstBin + j];
    bin.binPhase = 0.0;
    bin.countBin = le::getU32(entry);
    bin.x = static_cast<double>(le::getI64(entry + 4)) * scale;
    bin.y = twoSums ? static_cast<double>(le::getI64(entry + 12)) * scale : 0.0;
  }
  ++wave.framesReceived;
  if (wave.framesReceived == wave.header.frameCount) {
    publish();
  }
  return length;
}

template class Node<PwaDeviceQMB>;

}  // namespace norvex
