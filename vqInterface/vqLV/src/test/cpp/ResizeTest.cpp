// How the converters size LabVIEW's arrays: the type codes the host gets,
// no call at steady sizes, a failing resize that stops the call, and counts
// the event cannot hold refused before any array is touched.

#include "LVArrays.hpp"
#include "LVTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace norvex::test;

namespace {

class Resizes : public LVTest {};

// Builds the item bytes of a scope event: a header of the kind that the value type asks for, then
// sampleBytes bytes of 0x11. The sample count in the header and the bytes that follow are
// independent, so a caller can claim far more samples than it supplies. The level 1 header takes
// no sample format, so that argument has no effect there.
std::vector<std::uint8_t> scopeBytes(std::uint32_t valueType, std::uint8_t sampleFormat, std::uint32_t sampleCount,
                                     std::size_t sampleBytes) {
  std::vector<std::uint8_t> bytes;
  if (valueType == VQ_VALUE_TYPE_SCOPE_WAVE_V1) {
    VQScopeWaveV1 head{};
    head.sampleCount = sampleCount;
    append(bytes, head, VQ_SCOPE_WAVE_V1_HEADER_SIZE);
  } else {
    VQScopeWave head{};
    head.sampleFormat = sampleFormat;
    head.sampleCount = sampleCount;
    append(bytes, head, VQ_SCOPE_WAVE_HEADER_SIZE);
    // The extended kind starts with the same header; growing the vector fills the rest of the
    // longer header with zeros, so the samples appended next start where this kind expects them.
    if (valueType == VQ_VALUE_TYPE_SCOPE_WAVE_EXT) bytes.resize(VQ_SCOPE_WAVE_EX_HEADER_SIZE);
  }
  bytes.resize(bytes.size() + sampleBytes, 0x11);
  return bytes;
}

// One PWA record cut off where its bins begin, then 32 zero bytes per bin. At most four bins are
// really stored: a count of 4 gives 128 bytes of bins, and so does a count made to overrun the
// event, which keeps the oversized cases cheap to build.
std::vector<std::uint8_t> pwaBytes(std::uint32_t binCount) {
  VQPwaWaveRecord wave{};
  wave.binCount = binCount;
  std::vector<std::uint8_t> bytes;
  append(bytes, wave, offsetof(VQPwaWaveRecord, bins));
  bytes.resize(bytes.size() + 32 * std::min<std::uint32_t>(binCount, 4), 0);
  return bytes;
}

// The layout is an optional 8-byte time stamp, a 4-byte length and the content. The stored content
// stops at 16 bytes whatever the length says: length 9 with a time stamp gives 8 + 4 + 9 = 21
// bytes, while length 2^32-1 without one gives 4 + 16 = 20.
std::vector<std::uint8_t> byteArrayBytes(std::uint32_t length, bool timed) {
  std::vector<std::uint8_t> bytes;
  if (timed) append(bytes, std::uint64_t{1});
  append(bytes, length);
  bytes.resize(bytes.size() + std::min<std::uint32_t>(length, 16), 'b');
  return bytes;
}

// One conversion of an event into a cluster that lives as long as the row.
struct Row {
  const char* what;
  std::uint32_t valueType;
  std::uint32_t count;
  std::vector<std::uint8_t> data;
  // The order matters as well as the values, since the list is compared with the host calls in
  // sequence. Reordering the arrays in a converter breaks the row even if each array still gets
  // its own code.
  std::vector<std::int32_t> codes;  // of a first conversion into empty arrays
  std::function<std::int32_t(VQEvent*)> convert;
};

// Binds a converter to a cluster of its own. std::function needs a copyable callable, and the rows
// are copied out of an initializer list, so the cluster is held by shared_ptr: copies of a row
// share one cluster, and the arrays sized by one call are still there for the next.
template <typename Cluster, typename Converter>
std::function<std::int32_t(VQEvent*)> into(Converter converter) {
  auto cluster = std::make_shared<LVCluster<Cluster>>();
  return [cluster, converter](VQEvent* event) { return converter(event, cluster->ptr()); };
}

// Expected codes per row: 8 stands at the time stamp arrays, 10 at doubles, 5 at bytes and 2 at
// 16-bit samples, while 7 serves the four-byte elements, including the float scaling and float
// samples. A level 1 scope wave has no 10, because its conversion does not size the extended
// header.
std::vector<Row> rows() {
  // Zeros are enough here because just the resizes are checked. 64 bytes hold four 16-byte DIO or
  // double records, or two 24-byte aux-input records with 16 bytes to spare.
  const std::vector<std::uint8_t> sixteen(64, 0);
  return {
      {"demodulator with trigger",
       VQ_VALUE_TYPE_DEMOD_SAMPLE,
       5,
       demodSamples(5),
       {8, 10, 10, 10, 10, 7, 10, 10, 7},
       into<VQLVDemodClusterEx>(vqDemodSampleToLVEx)},
      {"demodulator with index",
       VQ_VALUE_TYPE_DEMOD_SAMPLE,
       5,
       demodSamples(5),
       {8, 10, 10, 10, 10, 7, 10, 10},
       into<VQLVDemodCluster>(vqDemodSampleToLV)},
      {"DIO", VQ_VALUE_TYPE_DIO_SAMPLE, 4, sixteen, {8, 7}, into<VQLVDIOCluster>(vqDIOSampleToLV)},
      {"aux inputs", VQ_VALUE_TYPE_AUXIN_SAMPLE, 2, sixteen, {8, 10, 10}, into<VQLVAuxInCluster>(vqAUXInSampleToLV)},
      {"doubles", VQ_VALUE_TYPE_DOUBLE_DATA_TS, 4, sixteen, {8, 10}, into<VQLVDoubleTSCluster>(vqDoubleDataTSToLV)},
      {"bytes",
       VQ_VALUE_TYPE_BYTE_ARRAY_TS,
       1,
       byteArrayBytes(9, true),
       {5},
       into<VQLVByteArrayCluster>(vqByteArrayToLV)},
      {"scope, 16-bit",
       VQ_VALUE_TYPE_SCOPE_WAVE,
       1,
       scopeBytes(35, 0, 8, 16),
       {5, 5, 5, 5, 7, 10, 2},
       into<VQLVScopeCluster>(vqScopeWaveToLV)},
      {"scope, 32-bit",
       VQ_VALUE_TYPE_SCOPE_WAVE_EXT,
       1,
       scopeBytes(36, 1, 8, 32),
       {5, 5, 5, 5, 7, 10, 7},
       into<VQLVScopeCluster>(vqScopeWaveToLV)},
      {"scope, float",
       VQ_VALUE_TYPE_SCOPE_WAVE,
       1,
       scopeBytes(35, 2, 8, 32),
       {5, 5, 5, 5, 7, 10, 7},
       into<VQLVScopeCluster>(vqScopeWaveToLV)},
      {"scope, level 1",
       VQ_VALUE_TYPE_SCOPE_WAVE_V1,
       1,
       scopeBytes(4, 0, 8, 16),
       {5, 5, 5, 5, 7, 2},
       into<VQLVScopeCluster>(vqScopeWaveToLV)},
      {"PWA", VQ_VALUE_TYPE_PWA_WAVE, 1, pwaBytes(4), {10, 10, 10, 7}, into<VQLVPwaCluster>(vqPWAWaveToLVSingle)},
  };
}

TEST_F(Resizes, EachArrayGetsItsTypeCodeOnceAndNeverAgainAtTheSameSize) {
  for (Row& row : rows()) {
    SCOPED_TRACE(row.what);
    TestEvent event(row.valueType, row.count, "/DEV0/DEMODS/0/SAMPLE", row.data);
    // Clears the calls recorded for the previous row, so that the codes read below belong to this
    // one conversion.
    lvStandInReset();
    ASSERT_EQ(row.convert(event), 0);
    EXPECT_EQ(resizeCodes(), row.codes);
    // The second reset drops the first conversion's calls but not the cluster, whose arrays keep
    // their sizes. Three more conversions of the same event must then reach the host zero times.
    lvStandInReset();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(row.convert(event), 0);
    EXPECT_EQ(lvStandInResizeCalls(), 0u) << "a steady stream resized its arrays";
  }
}

// One cluster goes through the counts 3, 7, 1, 0 and 2, so its arrays have to grow, shrink, become
// empty and grow again. An array that just kept its largest size would fail at the third event.
TEST_F(Resizes, ArraysFollowTheCountOfEachEvent) {
  LVCluster<VQLVDemodClusterEx> cluster;
  for (std::uint32_t count : {3u, 7u, 1u, 0u, 2u}) {
    // The data holds seven samples for each count, so the event's count and not the amount of data
    // must decide the array sizes.
    TestEvent event(VQ_VALUE_TYPE_DEMOD_SAMPLE, count, "/DEV0/DEMODS/0/SAMPLE", demodSamples(7));
    ASSERT_EQ(vqDemodSampleToLVEx(event, cluster.ptr()), 0);
    const auto n = static_cast<std::int32_t>(count);
    for (std::int32_t got : {countOf(cluster->timeStamp), countOf(cluster->x), countOf(cluster->phase),
                             countOf(cluster->bits), countOf(cluster->auxIn1), countOf(cluster->trigger)}) {
      EXPECT_EQ(got, n);
    }
    // back() on an empty vector is undefined, so the event without samples is checked by its sizes
    // alone. For count 1 the last trigger is that of sample 0.
    if (count > 0) {
      EXPECT_EQ(elements(cluster->trigger).back(), demodSample(count - 1).trigger);
    }
  }
}

TEST_F(Resizes, AFailingResizeStopsTheCallWithAllocationFailed) {
  TestEvent event(VQ_VALUE_TYPE_DEMOD_SAMPLE, 3, "/DEV0/DEMODS/0/SAMPLE", demodSamples(3));
  // The converter makes nine resize calls for an empty cluster, one per array, and each of them
  // gets its turn to fail.
  for (std::uint64_t failing = 1; failing <= 9; ++failing) {
    SCOPED_TRACE(failing);
    // The number of the failing call counts from the reset, so the reset has to come before the
    // failure is armed.
    lvStandInReset();
    lvStandInFailCall(failing);
    // The cluster must be new in each round: arrays already sized by an earlier round would need
    // no call, and the numbering would shift.
    LVCluster<VQLVDemodClusterEx> cluster;
    EXPECT_EQ(vqDemodSampleToLVEx(event, cluster.ptr()), VQ_RESULT_ALLOCATION_FAILED);
    EXPECT_EQ(lvStandInResizeCalls(), failing) << "the call went on after the failure";
    LVArrayDBLHdl* const doubles[] = {&cluster->x,         &cluster->y,      &cluster->phase,
                                      &cluster->frequency, &cluster->auxIn0, &cluster->auxIn1};
    // Position of each double array in the call order; 1 is the time stamps, 6 the bits and 9 the
    // trigger. With call 6 failing, x, y, phase and frequency (2 to 5) exist and the two aux
    // inputs (7 and 8) are still null.
    const std::uint64_t doubleCall[] = {2, 3, 4, 5, 7, 8};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(*doubles[i] != nullptr, doubleCall[i] < failing) << i;
    EXPECT_EQ(cluster->trigger, nullptr);
  }

  // Emptying a sample array the wave leaves unused may fail without harm.
  TestEvent wave(VQ_VALUE_TYPE_SCOPE_WAVE, 1, "/DEV0/SCOPES/0/WAVE", scopeBytes(35, 0, 4, 8));
  LVCluster<VQLVScopeCluster> cluster;
  // Gives the 32-bit array two elements, so that a 16-bit wave has something to empty. With a null
  // array there would be no eighth call to fail.
  ASSERT_EQ(norvex::lv::sizeArrays(2, cluster->samplesInt32), 0);
  lvStandInReset();
  lvStandInFailCall(8);  // six header arrays, the 16-bit samples, then the 32-bit ones
  EXPECT_EQ(vqScopeWaveToLV(wave, cluster.ptr()), 0);
  EXPECT_EQ(countOf(cluster->samplesInt16), 4);
  // The failed call left the old two elements in place, although the wave's own samples are 16-bit
  // and the conversion reports success.
  EXPECT_EQ(countOf(cluster->samplesInt32), 2);
  lvStandInReset();
  // The header arrays and the 16-bit samples already fit, so at most the leftover 32-bit array
  // still needs a call. A seventh call is not reached and the armed failure has no effect.
  lvStandInFailCall(7);
  EXPECT_EQ(vqScopeWaveToLV(wave, cluster.ptr()), 0) << "the arrays have their sizes now";
  LVCluster<VQLVScopeCluster> fresh;
  lvStandInReset();
  lvStandInFailCall(7);
  EXPECT_EQ(vqScopeWaveToLV(wave, fresh.ptr()), VQ_RESULT_ALLOCATION_FAILED) << "the samples' own array";
}

// Each count is just past what the data area can hold, or the largest 32-bit value. The byte array
// of kArea - 3 needs 4 + kArea - 3 = kArea + 1 bytes; the time-stamped one needs 12 + kArea - 11,
// again one too many. The largest counts catch sums done in 32 bits: 4 + (2^32-1) would wrap to 3,
// and 88 + 4 * (2^32-1) to 84, and both would seem to fit.
TEST_F(Resizes, CountsBeyondTheEventsDataAreaAreRefusedBeforeAnyResize) {
  constexpr std::uint32_t kArea = VQ_EVENT_DATA_SIZE;
  struct Case {
    const char* what;
    std::uint32_t valueType;
    std::uint32_t count;
    std::vector<std::uint8_t> data;
  };
  const Case cases[] = {
      {"demodulator samples", VQ_VALUE_TYPE_DEMOD_SAMPLE, kArea / 64 + 1, {}},
      {"demodulator count 2^32-1", VQ_VALUE_TYPE_DEMOD_SAMPLE, 0xFFFFFFFFu, {}},
      {"DIO samples", VQ_VALUE_TYPE_DIO_SAMPLE, kArea / 16 + 1, {}},
      {"aux-input samples", VQ_VALUE_TYPE_AUXIN_SAMPLE, kArea / 24 + 1, {}},
      {"doubles", VQ_VALUE_TYPE_DOUBLE_DATA_TS, kArea / 16 + 1, {}},
      {"byte array", VQ_VALUE_TYPE_BYTE_ARRAY, 1, byteArrayBytes(kArea - 3, false)},
      {"byte array of 2^32-1", VQ_VALUE_TYPE_BYTE_ARRAY, 1, byteArrayBytes(0xFFFFFFFFu, false)},
      {"time-stamped byte array", VQ_VALUE_TYPE_BYTE_ARRAY_TS, 1, byteArrayBytes(kArea - 11, true)},
      {"scope level 1", VQ_VALUE_TYPE_SCOPE_WAVE_V1, 1, scopeBytes(4, 0, (kArea - 24) / 2 + 1, 0)},
      {"scope 32-bit", VQ_VALUE_TYPE_SCOPE_WAVE, 1, scopeBytes(35, 1, (kArea - 88) / 4 + 1, 0)},
      {"scope 16-bit, extended", VQ_VALUE_TYPE_SCOPE_WAVE_EXT, 1, scopeBytes(36, 4, (kArea - 376) / 2 + 1, 0)},
      {"scope of 2^32-1 floats", VQ_VALUE_TYPE_SCOPE_WAVE, 1, scopeBytes(35, 2, 0xFFFFFFFFu, 0)},
      {"PWA bins", VQ_VALUE_TYPE_PWA_WAVE, 1, pwaBytes((kArea - 48) / 32 + 1)},
      {"PWA waves", VQ_VALUE_TYPE_PWA_WAVE, kArea / 48 + 1, pwaBytes(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEvent event(c.valueType, c.count, "/DEV0/DEMODS/0/SAMPLE", c.data);
    lvStandInReset();
    // New clusters for each case have null arrays, so a converter that sized anything before
    // checking the count would show up in the call counter.
    LVCluster<VQLVDemodClusterEx> demodEx;
    LVCluster<VQLVDemodCluster> demod;
    LVCluster<VQLVDIOCluster> dio;
    LVCluster<VQLVAuxInCluster> aux;
    LVCluster<VQLVDoubleTSCluster> doubles;
    LVCluster<VQLVByteArrayCluster> bytes;
    LVCluster<VQLVScopeCluster> scope;
    LVCluster<VQLVPwaCluster> pwa;
    const void* cursor = nullptr;
    std::int32_t result = -1;
    switch (c.valueType) {
      case VQ_VALUE_TYPE_DEMOD_SAMPLE:
        // Both demodulator converters must refuse; the one with the trigger is checked below
        // through result.
        EXPECT_EQ(vqDemodSampleToLV(event, demod.ptr()), VQ_RESULT_ERROR);
        result = vqDemodSampleToLVEx(event, demodEx.ptr());
        break;
      case VQ_VALUE_TYPE_DIO_SAMPLE: result = vqDIOSampleToLV(event, dio.ptr()); break;
      case VQ_VALUE_TYPE_AUXIN_SAMPLE: result = vqAUXInSampleToLV(event, aux.ptr()); break;
      case VQ_VALUE_TYPE_DOUBLE_DATA_TS: result = vqDoubleDataTSToLV(event, doubles.ptr()); break;
      case VQ_VALUE_TYPE_BYTE_ARRAY:
      case VQ_VALUE_TYPE_BYTE_ARRAY_TS: result = vqByteArrayToLV(event, bytes.ptr()); break;
      case VQ_VALUE_TYPE_PWA_WAVE:
        // The walk checks the whole event before its first wave, so it refuses with the same code
        // as the single conversion and leaves the cursor at null.
        EXPECT_EQ(vqPWAWaveToLV___(event, pwa.ptr(), 0, &cursor), VQ_RESULT_ERROR);
        EXPECT_EQ(cursor, nullptr);
        result = vqPWAWaveToLVSingle(event, pwa.ptr());
        break;
      // The three scope value types share one converter and end up here.
      default: result = vqScopeWaveToLV(event, scope.ptr()); break;
    }
    EXPECT_EQ(result, VQ_RESULT_ERROR);
    EXPECT_EQ(lvStandInResizeCalls(), 0u);
  }

  // Exactly the data area is still an event.
  TestEvent full(VQ_VALUE_TYPE_DEMOD_SAMPLE, kArea / 64, "/DEV0/DEMODS/0/SAMPLE", demodSamples(2));
  LVCluster<VQLVDemodClusterEx> cluster;
  ASSERT_EQ(vqDemodSampleToLVEx(full, cluster.ptr()), 0);
  EXPECT_EQ(countOf(cluster->trigger), static_cast<std::int32_t>(kArea / 64));
  // Just two samples were supplied for the full event, so the second is the last one with known
  // content.
  EXPECT_EQ(elements(cluster->trigger)[1], demodSample(1).trigger);

  // Value data that is not the event's own is not read.
  std::vector<std::uint8_t> elsewhere = demodSamples(1);
  full->value.untyped = elsewhere.data();
  // One sample would fit easily, and elsewhere holds a valid one. That leaves the foreign data
  // pointer as the reason for the refusal.
  full->count = 1;
  EXPECT_EQ(vqDemodSampleToLVEx(full, cluster.ptr()), VQ_RESULT_ERROR);
}

}  // namespace
