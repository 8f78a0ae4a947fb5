// appendData of every node kind: the records of one polled event become
// samples at the end of the node's latest chunk. Every count, length and bin
// count is checked against the event's data area before anything is read, so
// a damaged event is refused whole.

#include "DAQNode.hpp"
#include "DemodAppend.hpp"
#include "StreamGaps.hpp"

#include "VQLogger.hpp"

#include <cstring>
#include <string>
#include <type_traits>

namespace norvex {

using detail::checkStep;
using detail::followStep;
using detail::kPlaceholderCap;
using detail::lapseRestart;
using detail::noteRestart;

namespace {

constexpr std::size_t kEventBytes = VQ_EVENT_DATA_SIZE;

std::string eventPath(const VQEvent& event) { return std::string(event.path, strnlen(event.path, sizeof event.path)); }

[[noreturn]] void refuse(const VQEvent& event, const std::string& what) {
  VQ_THROW(VQException("appendData of '" + eventPath(event) + "': " + what));
}

// The event's records of type R, after checking that `count` of them fit the
// data area; null for count 0.
template <typename R>
const R* records(const VQEvent& event) {
  if (event.count == 0) return nullptr;
  if (!event.value.untyped) refuse(event, "the event holds no data area.");
  if (event.count > kEventBytes / sizeof(R)) {
    refuse(event, std::to_string(event.count) + " records of " + std::to_string(sizeof(R)) +
                      " bytes exceed the event's data area.");
  }
  return static_cast<const R*>(event.value.untyped);
}

// The one wave of a scope or PWA event; more than one is refused whole.
void expectOneWave(const VQEvent& event) {
  if (event.count > 1) {
    refuse(event, "an event may carry one wave only, this one claims " + std::to_string(event.count) + ".");
  }
  if (event.count == 1 && !event.value.untyped) refuse(event, "the event holds no data area.");
}

template <typename T>
vqDataChunk<T>& target(vqData<T>& node) {
  if (node.chunks().empty()) detail::throwNoChunk("appendData");
  return *node.chunks().back();
}

// Room for n more samples, keeping the vector's doubling. A fill beyond the
// doubled room (a stall's gap filled at once) gets what it needs and the
// room the chunk had: the ordinary fills after it go on in that room, where
// doubling the whole gap again would hold twice the gap at once.
template <typename T>
void reserveFor(std::vector<T>& samples, std::size_t n) {
  const std::size_t need = samples.size() + n;
  const std::size_t room = samples.capacity();
  if (need <= room) return;
  samples.reserve(need > 2 * room ? need + room : 2 * room);
}

// Whether `newest` behind the chunk's timestamp is an illegal step: not
// where the stream's device came back with its clock begun again. The
// chunk's first append after its device went away decides, and uses the
// mark up.
bool illegalStep(ContinousTime& header, tickType newest) {
  const bool anew = header.clockAnew_i;
  header.clockAnew_i = false;
  return newest < header.timestamp && !anew;
}

// The common end of an append: the newest timestamp is checked against the
// chunk's and becomes it.
void followTimestamp(ContinousTime& header, tickType newest) {
  if (illegalStep(header, newest)) throwExceptionIllegalTS(newest, header.timestamp);
  header.timestamp = newest;
}

template <typename T>
void copyLastSample(vqData<T>& node, const vqDataChunk<T>& chunk) {
  if (!chunk.samples.empty()) node.setLastSample(chunk.samples.back());
}

// Appends every record converted; `stamped` records carry the timestamp the
// chunk follows.
template <typename T, typename R, typename Convert>
void appendAll(vqData<T>& node, const VQEvent& event, bool stamped, Convert convert) {
  vqDataChunk<T>& c = target(node);
  const R* r = records<R>(event);
  const std::size_t n = event.count;
  if (n == 0) return;
  reserveFor(c.samples, n);
  for (std::size_t i = 0; i < n; ++i) c.append(convert(r[i]));
  if constexpr (hasSampleTime<T>::value) {
    if (stamped) followTimestamp(c, sampleTime(c.samples.back()));
  }
  copyLastSample(node, c);
}

// Placeholders continue the interval grid after `from`: NaN values where
// the kind has them (demodulator and aux-input samples); a DIO word has no
// value that says "none", so its losses are flagged and counted only.
template <typename T>
void appendPlaceholders(vqDataChunk<T>& c, tickType from, tickType interval, tickType count) {
  if constexpr (std::is_same<T, vqDioSample>::value) {
    return;
  } else {
    reserveFor(c.samples, std::size_t(count));
    T hole;
    if constexpr (std::is_same<T, vqAuxInSample>::value) hole = vqAuxInSample{0, kNaN, kNaN};
    for (tickType j = 1; j <= count; ++j) {
      hole.timestamp = from + j * interval;
      c.append(hole);
    }
  }
}

// A demodulator node's latest chunk as the place the append fills.
class ChunkSink final : public DemodSampleSink {
public:
  ChunkSink(vqData<vqDemodSample>& node, vqDataChunk<vqDemodSample>& chunk) : node_i(node), chunk_i(chunk) {}
  bool empty() const override { return chunk_i.samples.empty(); }
  void reserve(std::size_t count) override { reserveFor(chunk_i.samples, count); }
  void append(const VQDemodSample* records, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) chunk_i.append(demodFrom(records[i]));
    copyLastSample(node_i, chunk_i);
  }
  void appendHoles(tickType from, tickType interval, tickType count) override {
    appendPlaceholders(chunk_i, from, interval, count);
  }

private:
  vqData<vqDemodSample>& node_i;
  vqDataChunk<vqDemodSample>& chunk_i;
};

// The latest chunk of an aux-input or DIO node, filled through `convert`.
template <typename T, typename R, typename Convert>
class StreamChunkSink {
public:
  StreamChunkSink(vqData<T>& node, vqDataChunk<T>& chunk, Convert convert)
      : node_i(node), chunk_i(chunk), convert_i(convert) {}
  bool empty() const { return chunk_i.samples.empty(); }
  void reserve(std::size_t count) { reserveFor(chunk_i.samples, count); }
  void append(const R* records, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) chunk_i.append(convert_i(records[i]));
    copyLastSample(node_i, chunk_i);
  }
  void appendHoles(tickType from, tickType interval, tickType count) {
    appendPlaceholders(chunk_i, from, interval, count);
  }

private:
  vqData<T>& node_i;
  vqDataChunk<T>& chunk_i;
  Convert convert_i;
};

template <typename T, typename R, typename Convert>
StreamChunkSink<T, R, Convert> streamSink(vqData<T>& node, vqDataChunk<T>& chunk, Convert convert) {
  return StreamChunkSink<T, R, Convert>(node, chunk, convert);
}

}  // namespace

vqDemodSample demodFrom(const VQDemodSample& r) {
  vqDemodSample s;
  s.timestamp = r.timeStamp;
  s.x = r.x;
  s.y = r.y;
  s.frequency = r.frequency;
  s.phase = r.phase;
  s.bits = r.bits;
  s.trigger = r.trigger;
  s.auxin0 = r.auxIn0;
  s.auxin1 = r.auxIn1;
  return s;
}

// ---- Streams (demodulator, aux-input and DIO samples): gaps ------------------

namespace {

// The smallest forward step between consecutive records; 0 when there is none.
template <typename R>
tickType smallestStep(const R* r, std::size_t n) {
  tickType smallest = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (r[i].timeStamp <= r[i - 1].timeStamp) continue;
    const tickType step = r[i].timeStamp - r[i - 1].timeStamp;
    if (smallest == 0 || step < smallest) smallest = step;
  }
  return smallest;
}

// The records of an evenly timed stream appended to `sink`, gaps detected
// and filled as the chunk `header` asks. For a node's own chunk the sink's
// calls are resolved here, as a one-record event costs little more than the
// calls themselves.
template <typename R, typename Sink>
void appendStreamRecords(ContinousTime& c, Sink& sink, const VQEvent& event) {
  const R* r = records<R>(event);
  const std::size_t n = event.count;
  if (n > 0) {
    sink.reserve(n);
    const tickType ts0 = r[0].timeStamp;
    // A step backwards is only reported: it is neither a gap nor an interval.
    const bool backwards = ts0 < c.timestamp;
    if (illegalStep(c, ts0)) throwExceptionIllegalTS(ts0, c.timestamp);
    const bool boundaryChecked = c.interval_i != 0 && c.fillHoles_i;
    if (c.restart_i && c.interval_i != 0 && !c.fillHoles_i) noteRestart(c, r, n);
    if (c.interval_i != 0) {
      if (c.fillHoles_i && !backwards) {
        const tickType holes = checkStep(c, ts0, r, n);
        if (holes > 0) {
          c.blockloss = true;
          sink.appendHoles(c.timestamp, c.interval_i, holes);
          c.timestamp += holes * c.interval_i;  // the newest placeholder's
        }
      }
    } else if (n == 1) {
      if (!sink.empty() && !backwards) c.interval_i = ts0 - c.timestamp;
    } else {
      c.interval_i = smallestStep(r, n);
    }

    const tickType interval = c.interval_i;
    const tickType first = r[0].timeStamp;
    const tickType newest = r[n - 1].timeStamp;
    // An event lacking even one sample spans more than (n − 1) intervals.
    const bool inEvent = c.fillHoles_i && interval != 0 && n >= 2 &&
                         (newest < first || static_cast<unsigned __int128>(newest - first) >
                                                static_cast<unsigned __int128>(n - 1) * interval);
    if (inEvent) {
      for (std::size_t i = 0; i < n; ++i) {
        const tickType t = r[i].timeStamp;
        const bool checked = i == 0 && (boundaryChecked || backwards);
        if (!checked && !sink.empty()) {
          if (t < c.timestamp) {
            throwExceptionIllegalTS(t, c.timestamp);
          } else {
            const tickType holes = checkStep(c, t, r + i, n - i);
            if (holes > 0) sink.appendHoles(c.timestamp, c.interval_i, holes);
          }
        }
        sink.append(r + i, 1);
        c.timestamp = t;
      }
    } else {
      sink.append(r, n);
      c.timestamp = newest;
      // No step here is a gap; the newest two tell a raised rate, or a step
      // off the grid into a lowered one.
      if (c.fillHoles_i && interval != 0) {
        for (std::size_t i = n < 3 ? 1 : n - 2; i < n; ++i) {
          if (r[i].timeStamp <= r[i - 1].timeStamp) continue;
          const tickType d = r[i].timeStamp - r[i - 1].timeStamp;
          if (!followStep<R>(c, d)) c.offGrid_i = c.offGrid_i ? d != c.interval_i : d % c.interval_i != 0;
        }
        lapseRestart(c, newest);
      }
    }
  }
  if (c.throwIfSampleLoss_i && c.dataloss) {
    VQ_THROW(VQAPISampleLoss("Sample loss in '" + eventPath(event) + "' detected."));
  }
}

}  // namespace

void appendDemodEvent(ContinousTime& header, DemodSampleSink& sink, const VQEvent& event) {
  appendStreamRecords<VQDemodSample>(header, sink, event);
}

template <>
void vqData<vqDemodSample>::appendData(const VQEvent& event) {
  Chunk& c = target(*this);
  ChunkSink sink(*this, c);
  appendStreamRecords<VQDemodSample>(c, sink, event);
}

template <>
void vqData<vqAuxInSample>::appendData(const VQEvent& event) {
  Chunk& c = target(*this);
  auto sink = streamSink<vqAuxInSample, VQAuxInSample>(*this, c, [](const VQAuxInSample& v) {
    return vqAuxInSample{v.timeStamp, v.ch0, v.ch1};
  });
  appendStreamRecords<VQAuxInSample>(c, sink, event);
}

template <>
void vqData<vqDioSample>::appendData(const VQEvent& event) {
  Chunk& c = target(*this);
  auto sink = streamSink<vqDioSample, VQDIOSample>(*this, c, [](const VQDIOSample& v) {
    return vqDioSample{v.timeStamp, v.bits};
  });
  appendStreamRecords<VQDIOSample>(c, sink, event);
}

// ---- Scalar kinds ------------------------------------------------------------

template <>
void vqData<CoreDouble>::appendData(const VQEvent& event) {
  if (event.valueType == VQ_VALUE_TYPE_DOUBLE_DATA) {
    appendAll<CoreDouble, double>(*this, event, false, [](double v) { return CoreDouble{0, v}; });
  } else {
    appendAll<CoreDouble, VQTimedDouble>(*this, event, true, [](const VQTimedDouble& v) {
      return CoreDouble{v.timeStamp, v.value};
    });
  }
}

template <>
void vqData<CoreInteger>::appendData(const VQEvent& event) {
  if (event.valueType == VQ_VALUE_TYPE_INTEGER_DATA) {
    appendAll<CoreInteger, std::int64_t>(*this, event, false, [](std::int64_t v) { return CoreInteger{0, v}; });
  } else {
    appendAll<CoreInteger, VQTimedInteger>(*this, event, true, [](const VQTimedInteger& v) {
      return CoreInteger{v.timeStamp, v.value};
    });
  }
}

template <>
void vqData<CoreAsyncReply>::appendData(const VQEvent& event) {
  appendAll<CoreAsyncReply, VQAsyncReply>(*this, event, true, [](const VQAsyncReply& v) {
    return CoreAsyncReply{v.timeStamp, v.sampleTimeStamp, v.command, v.resultCode, v.tag};
  });
}

template <>
void vqData<std::uint64_t>::appendData(const VQEvent& event) {
  appendAll<std::uint64_t, std::uint64_t>(*this, event, false, [](std::uint64_t v) { return v; });
}

template <>
void vqData<vqTreeChanged>::appendData(const VQEvent& event) {
  auto name = [](const char* text) { return std::string(text, strnlen(text, 32)); };
  if (event.valueType == VQ_VALUE_TYPE_TREE_CHANGE) {
    appendAll<vqTreeChanged, VQTreeChange>(*this, event, false, [&](const VQTreeChange& v) {
      return vqTreeChanged{0, v.action, name(v.name)};
    });
    // Changes without timestamps are counted instead.
    target(*this).timestamp += 1;
  } else {
    appendAll<vqTreeChanged, VQTimedTreeChange>(*this, event, true, [&](const VQTimedTreeChange& v) {
      return vqTreeChanged{v.timeStamp, v.action, name(v.name)};
    });
  }
}

// ---- Byte strings: the first record only --------------------------------------

template <>
void vqData<std::string>::appendData(const VQEvent& event) {
  Chunk& c = target(*this);
  if (event.count == 0) return;
  if (!event.value.untyped) refuse(event, "the event holds no data area.");
  const auto* bytes = static_cast<const std::uint8_t*>(event.value.untyped);
  if (event.valueType == VQ_VALUE_TYPE_BYTE_ARRAY) {
    const VQByteBlock& block = *event.value.byteArray;
    if (block.length > kEventBytes - sizeof(VQByteBlock)) {
      refuse(event, "a byte array longer than the event's data area.");
    }
    c.samples.emplace_back(reinterpret_cast<const char*>(bytes + sizeof(VQByteBlock)), block.length);
  } else {
    constexpr std::size_t head = offsetof(VQTimedByteBlock, bytes);
    const VQTimedByteBlock& block = *event.value.byteArrayTS;
    if (block.length > kEventBytes - head) refuse(event, "a byte array longer than the event's data area.");
    c.samples.emplace_back(reinterpret_cast<const char*>(bytes + head), block.length);
    followTimestamp(c, block.timeStamp);
  }
  copyLastSample(*this, c);
}

// ---- Waves -------------------------------------------------------------------

template <>
void vqData<vqPwaWave>::appendData(const VQEvent& event) {
  Chunk& c = target(*this);
  expectOneWave(event);
  if (event.count == 0) return;
  const VQPwaWaveRecord& r = *event.value.pwaWave;
  if (r.binCount > (kEventBytes - sizeof(VQPwaWaveRecord)) / sizeof(VQPwaBin)) {
    refuse(event, "a PWA wave of " + std::to_string(r.binCount) + " bins exceeds the event's data area.");
  }
  vqPwaWave wave;
  wave.timestamp = r.timeStamp;
  wave.samplecount = r.sampleCount;
  wave.frequency = r.frequency;
  wave.inputselect = r.inputSelect;
  wave.oscselect = r.oscSelect;
  wave.harmonic = r.harmonic;
  wave.type = r.type;
  wave.mode = r.mode;
  wave.overflow = r.overflow;
  wave.commensurable = r.commensurable;
  wave.bins.resize(r.binCount);
  for (std::uint32_t i = 0; i < r.binCount; ++i) {
    vqPwaSample& bin = wave.bins[i];
    bin.binphase = r.bins[i].binPhase;
    bin.x = r.bins[i].x;
    bin.y = r.bins[i].y;
    bin.countbin = r.bins[i].countBin;
  }
  c.samples.push_back(std::move(wave));
  followTimestamp(c, c.samples.back().timestamp);
  copyLastSample(*this, c);
}

template <>
void vqData<vqScopeWave>::appendData(const VQEvent& event) {
  Chunk& c = target(*this);
  const std::uint32_t type = event.valueType;
  if (type != VQ_VALUE_TYPE_SCOPE_WAVE_V1 && type != VQ_VALUE_TYPE_SCOPE_WAVE && type != VQ_VALUE_TYPE_SCOPE_WAVE_EXT) {
    VQ_THROW(VQException("Attempt to append non-scope event to scope data"));
  }
  expectOneWave(event);
  if (c.samples.empty()) c.samples.reserve(100);
  if (event.count == 0) return;
  if (type == VQ_VALUE_TYPE_SCOPE_WAVE) {
    c.samples.emplace_back(*event.value.scopeWave, timeBase_i);
  } else if (type == VQ_VALUE_TYPE_SCOPE_WAVE_EXT) {
    c.samples.emplace_back(*event.value.scopeWaveEx, timeBase_i);
  } else {
    c.samples.emplace_back(*event.value.scopeWaveV1, timeBase_i);
  }
  c.minMax.add(c.samples.back());
  followTimestamp(c, c.samples.back().timestamp);
}

// Filled by modules and file readers, never from events.
template <>
void vqData<vqWaveProperty>::appendData(const VQEvent&) {}
template <>
void vqData<vqAnyCluster>::appendData(const VQEvent&) {}

}  // namespace norvex
