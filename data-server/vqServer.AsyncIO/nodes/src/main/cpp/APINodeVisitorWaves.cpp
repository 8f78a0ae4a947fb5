// Client records of the streamed sample types: demodulator, aux-input and
// DIO samples, analyser waves and scope frames.
#include "APINodeVisitor.hpp"

#include "ClientRecords.hpp"
#include "VQLogger.hpp"
#include "VQValueType.hpp"

#include <cstring>

namespace norvex {

namespace {

using detail::headerBytes;
using detail::putHeader;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "demodulator samples are sent as their memory image, which is the little-endian client record");

// Records of a fixed size that carry their own time stamps: the current value
// for a get, else the unsent samples that fit.
template <class T, class Put>
void writeFixedRecords(APINodeVisitor& visitor, Node<T>& node, std::uint16_t valueType, std::uint64_t recordBytes,
                       Put put) {
  std::vector<std::uint8_t>& out = *visitor.payload_i;
  if (visitor.lastValueOnly_i) {
    putHeader(out, valueType, 1, node.path());
    put(out, &node.current(), 1);
    return;
  }
  const auto& samples = node.samples();
  const std::uint64_t first = node.sentCount();
  if (first >= samples.size()) {
    return;
  }
  const std::uint64_t count = detail::recordsThatFit(samples.size() - first, headerBytes(node.path()), recordBytes,
                                                     visitor.maxPayload_i);
  out.reserve(out.size() + headerBytes(node.path()) + count * recordBytes);
  putHeader(out, valueType, count, node.path());
  put(out, samples.data() + first, count);
  node.advanceSentCount(count);
  visitor.lastTimestamp_i = samples[first + count - 1].timeStamp;
}

// The samples are kept in the client record's layout: one copy, no conversion.
void putDemodSamples(std::vector<std::uint8_t>& out, const SingleDemodDeviceQMB* samples, std::uint64_t count) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
  out.insert(out.end(), bytes, bytes + count * sizeof(SingleDemodDeviceQMB));
}

void putAuxSamples(std::vector<std::uint8_t>& out, const AuxInNodeDeviceQMB* samples, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    le::putU64(out, samples[i].timeStamp);
    le::putF64(out, samples[i].ch0);
    le::putF64(out, samples[i].ch1);
  }
}

void putDioSamples(std::vector<std::uint8_t>& out, const DioNodeDeviceQMB* samples, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    le::putU64(out, samples[i].timeStamp);
    le::putU32(out, samples[i].bits);
    le::putU32(out, 0);
  }
}

void putWave(std::vector<std::uint8_t>& out, const PwaDeviceQMB& wave) {
  const PwaFrameHeader& header = wave.header;
  le::putU64(out, wave.timeStamp);
  le::putU64(out, header.counterStart);  // the sample count once the wave is complete
  le::putU32(out, header.inputSelect);
  le::putU32(out, header.oscSelect);
  le::putU32(out, header.harmonic);
  le::putU32(out, static_cast<std::uint32_t>(wave.bins.size()));
  le::putF64(out, wave.frequency);
  out.push_back(header.type);
  out.push_back(header.modeBit() ? 1 : 0);
  out.push_back(wave.overflow);
  out.push_back(wave.commensurable);
  le::putU32(out, 0);
  for (const PwaBin& bin : wave.bins) {
    le::putF64(out, bin.binPhase);
    le::putF64(out, bin.x);
    le::putF64(out, bin.y);
    le::putU32(out, bin.countBin);
    le::putU32(out, 0);
  }
}

constexpr std::uint64_t kWaveHeadBytes = 48;
constexpr std::uint64_t kWaveBinBytes = 32;
// Frame type, clock base and frame length after the path.
constexpr std::uint64_t kScopeHeadBytes = 12;
// Backlog, in bodies, beyond which complete shots are dropped.
constexpr std::uint64_t kScopeBacklogBodies = 50;

// Frames of one run: same length, type and shot, consecutive numbers, up to
// the last frame of the shot or the body limit. The first frame always goes.
std::uint64_t scopeRun(const std::vector<ScopeDeviceAll>& frames, std::uint64_t first, std::uint64_t bodyBytes,
                       std::uint64_t maxPayload) {
  const ScopeDeviceAll& head = frames[first];
  std::uint64_t count = 1;
  while (!frames[first + count - 1].header_i.endsShot() && first + count < frames.size() &&
         count < detail::kMaxRecordCount) {
    const ScopeDeviceAll& previous = frames[first + count - 1];
    const ScopeDeviceAll& next = frames[first + count];
    if (next.length_i != head.length_i || next.frameType_i != head.frameType_i ||
        next.header_i.sequence_i != head.header_i.sequence_i ||
        next.header_i.frameNumber_i != previous.header_i.frameNumber_i + 1 || bodyBytes + head.length_i > maxPayload) {
      break;
    }
    bodyBytes += head.length_i;
    ++count;
  }
  return count;
}

}  // namespace

void APINodeVisitor::visit(Node<SingleDemodDeviceQMB>& node) {
  writeFixedRecords(*this, node, VQ_VALUE_TYPE_DEMOD_SAMPLE, sizeof(SingleDemodDeviceQMB), putDemodSamples);
}

void APINodeVisitor::visit(Node<AuxInNodeDeviceQMB>& node) {
  writeFixedRecords(*this, node, VQ_VALUE_TYPE_AUXIN_SAMPLE, 24, putAuxSamples);
}

void APINodeVisitor::visit(Node<DioNodeDeviceQMB>& node) {
  writeFixedRecords(*this, node, VQ_VALUE_TYPE_DIO_SAMPLE, 16, putDioSamples);
}

// One wave per body. A wave larger than the limit still goes, alone, so that
// it cannot hold back the node's later waves.
void APINodeVisitor::visit(Node<PwaDeviceQMB>& node) {
  std::vector<std::uint8_t>& out = *payload_i;
  if (lastValueOnly_i) {
    putHeader(out, VQ_VALUE_TYPE_PWA_WAVE, 1, node.path());
    putWave(out, node.current());
    return;
  }
  const auto& waves = node.samples();
  const std::uint64_t first = node.sentCount();
  if (first >= waves.size()) {
    return;
  }
  const PwaDeviceQMB& wave = waves[first];
  out.reserve(out.size() + headerBytes(node.path()) + kWaveHeadBytes + kWaveBinBytes * wave.bins.size());
  putHeader(out, VQ_VALUE_TYPE_PWA_WAVE, 1, node.path());
  putWave(out, wave);
  node.advanceSentCount(1);
  lastTimestamp_i = wave.timeStamp;
}

void APINodeVisitor::visit(Node<ScopeDeviceAll>& node) {
  if (lastValueOnly_i) {
    return;
  }
  const auto& frames = node.samples();
  const std::uint64_t first = node.sentCount();
  if (first >= frames.size() || frames[first].frameType_i > 0xFFFF) {
    return;
  }
  const ScopeDeviceAll& head = frames[first];
  const std::uint64_t headBytes = headerBytes(node.path()) + kScopeHeadBytes;
  const std::uint64_t count = scopeRun(frames, first, headBytes + head.length_i, maxPayload_i);
  const ScopeDeviceAll& last = frames[first + count - 1];

  // A backlog of many bodies is cut at a shot boundary: the rest is dropped.
  const std::uint64_t unsent = frames.size() - first;
  const bool overloaded = maxPayload_i != 0 && unsent * head.length_i / maxPayload_i > kScopeBacklogBodies;
  if (overloaded && last.header_i.endsShot() && frames.back().header_i.sequence_i != head.header_i.sequence_i) {
    VQLOG(warning) << "Too many scope frames per poll, dropping. Reduce scope data rate.";
    node.advanceSentCount(unsent);
  } else {
    node.advanceSentCount(count);
  }

  std::vector<std::uint8_t>& out = *payload_i;
  out.reserve(out.size() + headBytes + count * head.length_i);
  putHeader(out, VQ_VALUE_TYPE_SCOPE_WAVE, count, node.path());
  le::putU16(out, static_cast<std::uint16_t>(head.frameType_i));
  le::putF64(out, head.clockBase_i);
  le::putU16(out, head.length_i);
  for (std::uint64_t i = first; i < first + count; ++i) {
    out.insert(out.end(), frames[i].data_i.begin(), frames[i].data_i.begin() + head.length_i);
  }
  lastTimestamp_i = last.header_i.timeStamp_i;
}

}  // namespace norvex
