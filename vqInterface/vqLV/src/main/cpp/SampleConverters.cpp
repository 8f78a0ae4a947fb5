// Converters of events whose items are fixed-size records, and of the
// one-item byte-array and tree-change events.

#include "EventData.hpp"
#include "LVArrays.hpp"
#include "vqLV.h"

#include <cstddef>

using norvex::lv::checkEvent;
using norvex::lv::elementsOf;
using norvex::lv::EventData;
using norvex::lv::load;
using norvex::lv::sizeArrays;

namespace {

// Reads the record at an index the caller has already checked against the data area; nothing is
// checked here. The index is widened before the multiplication, so the byte offset is not computed
// in 32 bits.
template <typename Record>
Record record(const EventData& data, std::int32_t index) {
  return load<Record>(data.begin() + static_cast<std::size_t>(index) * sizeof(Record));
}

// The road of every converter of fixed-size records: the common checks, the
// count against the data area, the arrays sized in cluster order, then the
// items copied by fill (which may still refuse the event, leaving the arrays
// sized).
template <typename Record, typename Cluster, typename Size, typename Fill>
std::int32_t convertRecords(const VQEvent* event, Cluster* cluster, std::uint32_t valueType, Size size, Fill fill) {
  // Has to come before EventData is built from *event, since this is where a null event is turned
  // away.
  if (const std::int32_t refused = checkEvent(event, cluster, {valueType})) return refused;
  const EventData data(*event);
  // Guards both steps below: the narrowing of the count to a signed 32-bit number, and the loops
  // in fill, which read n records without further checks.
  if (!data.holdsItems(event->count, sizeof(Record))) return VQ_RESULT_ERROR;
  const auto n = static_cast<std::int32_t>(event->count);
  // Sizing must be finished before fill fetches any element pointer, because resizing a LabVIEW
  // handle may move its block.
  if (const std::int32_t failed = size(*cluster, n)) return failed;
  return fill(*cluster, data, n);
}

// The demodulator arrays that both demodulator clusters share, in cluster order.
template <typename Cluster>
std::int32_t sizeDemodArrays(Cluster& c, std::int32_t n) {
  // Leaves out trigger, which VQLVDemodCluster does not have; vqDemodSampleToLVEx sizes that array
  // itself.
  return sizeArrays(n, c.timeStamp, c.x, c.y, c.phase, c.frequency, c.bits, c.auxIn0, c.auxIn1);
}

// The arrays are distinct blocks of the host and none is the event: telling
// the compiler so lets it keep the loop tight.
template <typename Cluster>
void fillDemodArrays(Cluster& c, const EventData& data, std::int32_t n) {
  // Requires arrays already sized to at least n elements. The __restrict promise holds as long as
  // no two handles of the cluster share a block; if they did, the behaviour would be undefined.
  std::uint64_t* __restrict timeStamp = elementsOf(c.timeStamp);
  double* __restrict x = elementsOf(c.x);
  double* __restrict y = elementsOf(c.y);
  double* __restrict phase = elementsOf(c.phase);
  double* __restrict frequency = elementsOf(c.frequency);
  std::uint32_t* __restrict bits = elementsOf(c.bits);
  double* __restrict auxIn0 = elementsOf(c.auxIn0);
  double* __restrict auxIn1 = elementsOf(c.auxIn1);
  const std::uint8_t* __restrict samples = data.begin();
  for (std::int32_t i = 0; i < n; ++i) {
    // Fields are loaded one by one from their byte offsets in the record, so sample 2 starts at 2
    // * sizeof(VQDemodSample) and no whole record is copied first.
    const std::uint8_t* s = samples + static_cast<std::size_t>(i) * sizeof(VQDemodSample);
    timeStamp[i] = load<std::uint64_t>(s + offsetof(VQDemodSample, timeStamp));
    x[i] = load<double>(s + offsetof(VQDemodSample, x));
    y[i] = load<double>(s + offsetof(VQDemodSample, y));
    phase[i] = load<double>(s + offsetof(VQDemodSample, phase));
    frequency[i] = load<double>(s + offsetof(VQDemodSample, frequency));
    bits[i] = load<std::uint32_t>(s + offsetof(VQDemodSample, bits));
    auxIn0[i] = load<double>(s + offsetof(VQDemodSample, auxIn0));
    auxIn1[i] = load<double>(s + offsetof(VQDemodSample, auxIn1));
  }
}

}  // namespace

extern "C" {

int32_t vqDemodSampleToLVEx(const VQEvent* event, VQLVDemodClusterEx* cluster) {
  return convertRecords<VQDemodSample>(
      event, cluster, VQ_VALUE_TYPE_DEMOD_SAMPLE,
      [](VQLVDemodClusterEx& c, std::int32_t n) {
        // The trigger array is sized last, and not at all when one of the shared arrays failed;
        // that first failure is what the caller gets.
        const std::int32_t failed = sizeDemodArrays(c, n);
        return failed != 0 ? failed : sizeArrays(n, c.trigger);
      },
      [](VQLVDemodClusterEx& c, const EventData& data, std::int32_t n) {
        fillDemodArrays(c, data, n);
        auto* trigger = elementsOf(c.trigger);
        // A second pass over the samples, for the one array that fillDemodArrays does not know.
        for (std::int32_t i = 0; i < n; ++i) trigger[i] = record<VQDemodSample>(data, i).trigger;
        return 0;
      });
}

int32_t vqDemodSampleToLV(const VQEvent* event, VQLVDemodCluster* cluster) {
  // The fill step captures the event because the demodulator's index comes from its path, which
  // EventData does not carry.
  return convertRecords<VQDemodSample>(event, cluster, VQ_VALUE_TYPE_DEMOD_SAMPLE, sizeDemodArrays<VQLVDemodCluster>,
                                       [event](VQLVDemodCluster& c, const EventData& data, std::int32_t n) {
                                         // Looked up before any sample is copied. For a path such
                                         // as "/DEV0/DEMODS/3/SAMPLE" the index is 3; without "S/"
                                         // in the path the event is refused, with the arrays
                                         // already sized to n but not filled and demodIndex
                                         // unchanged.
                                         if (!norvex::lv::demodIndexOfPath(event->path, c.demodIndex))
                                           return std::int32_t{VQLV_RESULT_NO_DEMOD_INDEX};
                                         fillDemodArrays(c, data, n);
                                         // Both returns are spelled std::int32_t because a lambda
                                         // without a declared return type needs all its returns to
                                         // deduce the same type.
                                         return std::int32_t{0};
                                       });
}

int32_t vqDIOSampleToLV(const VQEvent* event, VQLVDIOCluster* cluster) {
  return convertRecords<VQDIOSample>(
      event, cluster, VQ_VALUE_TYPE_DIO_SAMPLE,
      [](VQLVDIOCluster& c, std::int32_t n) { return sizeArrays(n, c.timeStamp, c.bits); },
      [](VQLVDIOCluster& c, const EventData& data, std::int32_t n) {
        auto* timeStamp = elementsOf(c.timeStamp);
        auto* bits = elementsOf(c.bits);
        // Turns records into arrays: item i of the event goes to element i of each array, so equal
        // indices belong together.
        for (std::int32_t i = 0; i < n; ++i) {
          const auto s = record<VQDIOSample>(data, i);
          timeStamp[i] = s.timeStamp;
          bits[i] = s.bits;
        }
        return 0;
      });
}

int32_t vqDoubleDataTSToLV(const VQEvent* event, VQLVDoubleTSCluster* cluster) {
  return convertRecords<VQTimedDouble>(
      event, cluster, VQ_VALUE_TYPE_DOUBLE_DATA_TS,
      [](VQLVDoubleTSCluster& c, std::int32_t n) { return sizeArrays(n, c.timeStamp, c.value); },
      [](VQLVDoubleTSCluster& c, const EventData& data, std::int32_t n) {
        auto* timeStamp = elementsOf(c.timeStamp);
        auto* value = elementsOf(c.value);
        for (std::int32_t i = 0; i < n; ++i) {
          const auto s = record<VQTimedDouble>(data, i);
          timeStamp[i] = s.timeStamp;
          value[i] = s.value;
        }
        return 0;
      });
}

int32_t vqAUXInSampleToLV(const VQEvent* event, VQLVAuxInCluster* cluster) {
  return convertRecords<VQAuxInSample>(
      event, cluster, VQ_VALUE_TYPE_AUXIN_SAMPLE,
      [](VQLVAuxInCluster& c, std::int32_t n) { return sizeArrays(n, c.timeStamp, c.ch0, c.ch1); },
      [](VQLVAuxInCluster& c, const EventData& data, std::int32_t n) {
        auto* timeStamp = elementsOf(c.timeStamp);
        auto* ch0 = elementsOf(c.ch0);
        auto* ch1 = elementsOf(c.ch1);
        for (std::int32_t i = 0; i < n; ++i) {
          const auto s = record<VQAuxInSample>(data, i);
          timeStamp[i] = s.timeStamp;
          ch0[i] = s.ch0;
          ch1[i] = s.ch1;
        }
        return 0;
      });
}

// Handles two layouts in one routine: a length followed by the bytes, or the same with a time
// stamp in front. It does not use convertRecords, since the item's size depends on the length
// stored in it.
int32_t vqByteArrayToLV(const VQEvent* event, VQLVByteArrayCluster* cluster) {
  if (const std::int32_t refused = checkEvent(event, cluster,
                                              {VQ_VALUE_TYPE_BYTE_ARRAY, VQ_VALUE_TYPE_BYTE_ARRAY_TS})) {
    return refused;
  }
  const EventData data(*event);
  const bool timed = event->valueType == VQ_VALUE_TYPE_BYTE_ARRAY_TS;
  // The number of bytes in front of the payload, which must lie in the data area before the length
  // may be read.
  const std::size_t head = timed ? offsetof(VQTimedByteBlock, bytes) : offsetof(VQByteBlock, bytes);
  // Only the first item is converted; an event without one has nothing to give.
  if (event->count == 0 || !data.holds(0, head)) return VQ_RESULT_ERROR;
  const std::uint32_t length = load<std::uint32_t>(data.begin() + (timed ? offsetof(VQTimedByteBlock, length) : 0));
  // The stored length is not taken on trust: if it says 10 and 6 bytes remain after the head, the
  // event is refused. This also comes before the narrowing to a signed count.
  if (!data.holds(head, length)) return VQ_RESULT_ERROR;
  const auto n = static_cast<std::int32_t>(length);
  // Done before timeStamp is written, so a failed sizing leaves that field as it was.
  if (const std::int32_t failed = sizeArrays(n, cluster->bytes)) return failed;
  // Events without a time stamp report 0, which overwrites a value left from an earlier call.
  cluster->timeStamp = timed ? load<std::uint64_t>(data.begin()) : 0;
  // An empty LabVIEW array may have no block at all, so its elements are not touched when there is
  // nothing to copy.
  if (n > 0) std::memcpy(elementsOf(cluster->bytes), data.begin() + head, length);
  return 0;
}

// Converts the first item alone. A null name is allowed, as copyTerminated then does nothing and
// the cluster is still filled; otherwise it must have room for kNameSize bytes.
int32_t vqTreeChangeToLV(const VQEvent* event, VQLVTreeChangeCluster* cluster, char* name) {
  if (const std::int32_t refused = checkEvent(event, cluster,
                                              {VQ_VALUE_TYPE_TREE_CHANGE, VQ_VALUE_TYPE_TREE_CHANGE_TS})) {
    return refused;
  }
  const EventData data(*event);
  // Serves as both the room in the caller's buffer and the limit for reading the record's name.
  // The terminator takes one byte, so a name that fills the field loses its last character.
  constexpr std::size_t kNameSize = sizeof(VQTreeChange::name);
  if (event->valueType == VQ_VALUE_TYPE_TREE_CHANGE_TS) {
    // The whole record has to lie in the data area, as load copies all of it, name included.
    if (event->count == 0 || !data.holds(0, sizeof(VQTimedTreeChange))) return VQ_RESULT_ERROR;
    const auto change = load<VQTimedTreeChange>(data.begin());
    cluster->timeStamp = change.timeStamp;
    cluster->action = change.action;
    norvex::lv::copyTerminated(name, kNameSize, change.name, kNameSize);
  } else {
    if (event->count == 0 || !data.holds(0, sizeof(VQTreeChange))) return VQ_RESULT_ERROR;
    const auto change = load<VQTreeChange>(data.begin());
    cluster->timeStamp = 0;
    cluster->action = change.action;
    norvex::lv::copyTerminated(name, kNameSize, change.name, kNameSize);
  }
  return 0;
}

}  // extern "C"
