// Scope waves of all three record kinds and the PWA waves, single and walked.

#include "LVArrays.hpp"
#include "LVTestSupport.hpp"

#include <gtest/gtest.h>

#include <array>

using namespace norvex::test;

namespace {

class ScopeConverter : public LVTest {};
class PwaConverter : public LVTest {};

// Three samples for each format, to match the sample count used in the headers below. The outer
// 32-bit values do not fit into 16 bits, so narrowing would change them, and the floats are exact
// in binary.
const std::vector<std::int16_t> kInt16 = {-3, 7, 32767};
const std::vector<std::int32_t> kInt32 = {-100000, 5, 70000};
const std::vector<float> kFloat = {0.5f, -1.25f, 3.0f};
const std::array<double, 4> kOffsets = {0.125, -0.25, 0.5, -1.0};

// A header whose fields mostly differ from one another, so that two swapped fields would fail a
// comparison. The remaining fields stay zero from the initialization. The caller chooses the
// format and count, and no samples are attached here.
VQScopeWave scopeHead(std::uint8_t sampleFormat, std::uint32_t sampleCount) {
  VQScopeWave w{};
  w.timeStamp = 111;
  w.triggerTimeStamp = 222;
  w.dt = 1.0 / 60e6;
  const std::uint8_t enable[4] = {1, 1, 0, 0};
  const std::uint8_t input[4] = {0, 3, 0, 0};
  const std::uint8_t bandwidth[4] = {1, 0, 1, 0};
  const std::uint8_t math[4] = {0, 2, 0, 0};
  // Four bytes per channel, unlike the one-byte settings above, hence the sizeof in its memcpy.
  const float scaling[4] = {0.5f, 2.0f, 0.0f, 0.0f};
  std::memcpy(w.channelEnable, enable, 4);
  std::memcpy(w.channelInput, input, 4);
  w.triggerEnable = 1;
  w.triggerInput = 5;
  std::memcpy(w.channelBWLimit, bandwidth, 4);
  std::memcpy(w.channelMath, math, 4);
  std::memcpy(w.channelScaling, scaling, sizeof scaling);
  w.sequenceNumber = 7;
  w.segmentNumber = 8;
  w.blockNumber = 9;
  w.totalSamples = 12345;
  w.dataTransferMode = 3;
  w.blockMarker = 1;
  w.flags = 0;
  w.sampleFormat = sampleFormat;
  w.sampleCount = sampleCount;
  return w;
}

// A wave of API level 4 (35) or 5 (36) with three samples of the format's kind.
std::vector<std::uint8_t> scopeWave(std::uint32_t valueType, std::uint8_t sampleFormat) {
  std::vector<std::uint8_t> bytes;
  append(bytes, scopeHead(sampleFormat, 3), VQ_SCOPE_WAVE_HEADER_SIZE);
  if (valueType == VQ_VALUE_TYPE_SCOPE_WAVE_EXT) {
    // The four doubles directly follow the common header. The rest of the longer header is filled
    // with 0xEE, so that reading the offsets or samples from a wrong position yields visible
    // rubbish instead of zeros.
    for (double offset : kOffsets) append(bytes, offset);
    bytes.resize(VQ_SCOPE_WAVE_EX_HEADER_SIZE, 0xEE);
  }
  // The low two bits name the sample kind: 4 counts as 0 (16-bit), 5 as 1 (32-bit) and 6 as 2
  // (float). Both 3 and 7 give 3, which names no kind.
  switch (sampleFormat & 3) {
    case 0: appendAll(bytes, kInt16); break;
    case 1: appendAll(bytes, kInt32); break;
    case 2: appendAll(bytes, kFloat); break;
    default: appendAll(bytes, kInt32); break;  // not the wave's: must not be copied
  }
  return bytes;
}

// Widens the bytes behind a LabVIEW handle to int, so they compare with plain int lists and print
// as numbers when a check fails.
template <typename Block>
std::vector<int> u8s(Block** handle) {
  const auto values = elements(handle);
  return std::vector<int>(values.begin(), values.end());
}

TEST_F(ScopeConverter, WavesOfLevelsFourAndFiveFillHeaderAndTheArrayOfTheirSampleFormat) {
  enum Kind { None, Int16, Int32, Float };
  struct Case {
    std::uint32_t valueType;
    std::uint8_t sampleFormat;
    Kind kind;
  };
  // Formats 0 and 4, 1 and 5, and 2 and 6 must behave alike, while 3 and 7 fill no sample array.
  // The cases cover both record kinds, since the samples start at a different offset in each.
  const Case cases[] = {
      {35, 0, Int16}, {35, 4, Int16}, {35, 1, Int32}, {35, 5, Int32}, {35, 2, Float},
      {35, 6, Float}, {35, 3, None},  {36, 1, Int32}, {36, 0, Int16}, {36, 7, None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.valueType) + " format " + std::to_string(c.sampleFormat));
    TestEvent event(c.valueType, 1, "/DEV0/SCOPES/0/WAVE", scopeWave(c.valueType, c.sampleFormat));
    LVCluster<VQLVScopeCluster> cluster;
    // Samples of an earlier wave in every array.
    ASSERT_EQ(norvex::lv::sizeArrays(2, cluster->samplesInt16, cluster->samplesInt32, cluster->samplesFloat), 0);
    // A format without a kind still succeeds: the header is converted and the sample arrays end up
    // empty.
    ASSERT_EQ(vqScopeWaveToLV(event, cluster.ptr()), 0);

    const VQLVScopeCluster& s = cluster.get();
    EXPECT_EQ(s.timeStamp, 111u);
    EXPECT_EQ(s.triggerTimeStamp, 222u);
    // Exact equality works because the value is copied and both sides come from the same
    // expression.
    EXPECT_EQ(s.dt, 1.0 / 60e6);
    EXPECT_EQ(u8s(s.channelEnable), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(u8s(s.channelInput), (std::vector<int>{0, 3, 0, 0}));
    EXPECT_EQ(s.triggerEnable, 1);
    EXPECT_EQ(s.triggerInput, 5);
    EXPECT_EQ(u8s(s.channelBWLimit), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(u8s(s.channelMath), (std::vector<int>{0, 2, 0, 0}));
    EXPECT_EQ(elements(s.channelScaling), (std::vector<float>{0.5f, 2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(s.sequenceNumber, 7u);
    EXPECT_EQ(s.segmentNumber, 8u);
    EXPECT_EQ(s.blockNumber, 9u);
    EXPECT_EQ(s.dataTransferMode, 3);
    EXPECT_EQ(s.blockMarker, 1);
    EXPECT_EQ(s.flags, 0);
    EXPECT_EQ(s.sampleFormat, c.sampleFormat);
    // Reports the header's count even where no samples are copied, as with formats 3 and 7. A
    // reader must therefore take the length from the sample arrays.
    EXPECT_EQ(s.sampleCount, 3u);
    // A level 4 wave has no offsets, but the array still gets four zeros and is not left empty.
    const std::vector<double> extended = c.valueType == 36 ? std::vector<double>(kOffsets.begin(), kOffsets.end())
                                                           : std::vector<double>(4, 0.0);
    EXPECT_EQ(elements(s.extendedHeader), extended);
    // At most one of the three arrays may hold samples. The other two must have lost the two
    // elements sized beforehand, or samples of an earlier wave would appear next to the new ones.
    EXPECT_EQ(elements(s.samplesInt16), c.kind == Int16 ? kInt16 : std::vector<std::int16_t>{});
    EXPECT_EQ(elements(s.samplesInt32), c.kind == Int32 ? kInt32 : std::vector<std::int32_t>{});
    EXPECT_EQ(elements(s.samplesFloat), c.kind == Float ? kFloat : std::vector<float>{});
  }
}

TEST_F(ScopeConverter, LevelOneWavesFillTheFirstChannelAndLeaveTheExtendedHeader) {
  // The cluster is shared by both conversions on purpose. The first leaves offsets, float samples
  // and nonzero header fields behind, and the level 1 wave must reset all of them but the offsets.
  LVCluster<VQLVScopeCluster> cluster;
  TestEvent extended(VQ_VALUE_TYPE_SCOPE_WAVE_EXT, 1, "/DEV0/SCOPES/0/WAVE", scopeWave(36, 2));
  ASSERT_EQ(vqScopeWaveToLV(extended, cluster.ptr()), 0);

  VQScopeWaveV1 head{};
  head.dt = 2.5e-9;
  // 0x102 has the low byte 2, which is the channel input expected below.
  head.scopeChannel = 0x102;  // only the low byte is a channel input
  head.triggerChannel = 3;
  head.bwLimit = 1;
  head.sampleCount = 3;
  std::vector<std::uint8_t> bytes;
  append(bytes, head, VQ_SCOPE_WAVE_V1_HEADER_SIZE);
  appendAll(bytes, kInt16);
  TestEvent event(VQ_VALUE_TYPE_SCOPE_WAVE_V1, 1, "/DEV0/SCOPES/0/WAVE", bytes);
  ASSERT_EQ(vqScopeWaveToLV(event, cluster.ptr()), 0);

  const VQLVScopeCluster& s = cluster.get();
  EXPECT_EQ(s.timeStamp, 0u);
  EXPECT_EQ(s.triggerTimeStamp, 0u);
  EXPECT_EQ(s.dt, 2.5e-9);
  // The old record describes one channel: it lands in the first place of each channel array and
  // the other three places become 0.
  EXPECT_EQ(u8s(s.channelEnable), (std::vector<int>{1, 0, 0, 0}));
  EXPECT_EQ(u8s(s.channelInput), (std::vector<int>{2, 0, 0, 0}));
  EXPECT_EQ(s.triggerEnable, 1);
  EXPECT_EQ(s.triggerInput, 3);
  EXPECT_EQ(u8s(s.channelBWLimit), (std::vector<int>{1, 0, 0, 0}));
  EXPECT_EQ(u8s(s.channelMath), (std::vector<int>{0, 0, 0, 0}));
  // The level 1 record brings no scaling of its own here, so the first channel gets the neutral
  // factor 1.
  EXPECT_EQ(elements(s.channelScaling), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
  // The earlier wave left 7, 8 and 9, so numbers that were not cleared would add up to 24.
  EXPECT_EQ(s.sequenceNumber + s.segmentNumber + s.blockNumber, 0u);
  EXPECT_EQ(s.dataTransferMode, 0);
  EXPECT_EQ(s.blockMarker, 1);
  EXPECT_EQ(s.flags, 0);
  EXPECT_EQ(s.sampleFormat, 0);
  EXPECT_EQ(s.sampleCount, 3u);
  // These offsets still come from the extended wave; the level 1 conversion does not touch them.
  EXPECT_EQ(elements(s.extendedHeader), std::vector<double>(kOffsets.begin(), kOffsets.end()));
  EXPECT_EQ(elements(s.samplesInt16), kInt16);
  EXPECT_TRUE(elements(s.samplesInt32).empty());
  EXPECT_TRUE(elements(s.samplesFloat).empty());

  head.triggerChannel = 0;
  // Rewrites the header inside the event and keeps the samples. Since s refers to the cluster
  // itself, it shows the result of the next conversion without being fetched again.
  std::memcpy(event.data(), &head, VQ_SCOPE_WAVE_V1_HEADER_SIZE);
  ASSERT_EQ(vqScopeWaveToLV(event, cluster.ptr()), 0);
  EXPECT_EQ(s.triggerEnable, 0) << "no trigger channel, no trigger";
}

TEST_F(ScopeConverter, RefusesOtherEventsBeforeTouchingTheCluster) {
  LVCluster<VQLVScopeCluster> cluster;
  // Carries the bytes of a valid scope wave, so nothing but the value type can cause the refusal.
  TestEvent demod(VQ_VALUE_TYPE_DEMOD_SAMPLE, 1, "/DEV0/SCOPES/0/WAVE", scopeWave(35, 0));
  TestEvent none(VQ_VALUE_TYPE_SCOPE_WAVE, 0, "/DEV0/SCOPES/0/WAVE", scopeWave(35, 0));
  EXPECT_EQ(vqScopeWaveToLV(nullptr, cluster.ptr()), VQLV_RESULT_NULL_EVENT);
  EXPECT_EQ(vqScopeWaveToLV(demod, cluster.ptr()), VQ_RESULT_TYPE_MISMATCH);
  EXPECT_EQ(vqScopeWaveToLV(none, cluster.ptr()), VQ_RESULT_ERROR) << "an event without a wave";
  EXPECT_EQ(lvStandInResizeCalls(), 0u);
  EXPECT_EQ(cluster->timeStamp, 0u);
}

// PWA wave number index of a test event, with bins bins.
void appendPwaWave(std::vector<std::uint8_t>& bytes, std::uint32_t index, std::uint32_t bins) {
  // Most values depend on the index, so a wave converted from the wrong position is recognized.
  // expectPwaWave repeats these formulas, and the two must be changed together.
  VQPwaWaveRecord w{};
  w.timeStamp = 9000 + index;
  w.sampleCount = 100 + index;
  w.inputSelect = 1 + index;
  w.oscSelect = 2;
  w.harmonic = 3;
  w.binCount = bins;
  w.frequency = 1e3 * (index + 1);
  w.mode = 1;
  w.type = 2;
  w.overflow = static_cast<std::uint8_t>(index);
  w.commensurable = 1;
  // Stops where the bins begin, because their number varies: a record takes 48 bytes plus 32 per
  // bin.
  append(bytes, w, offsetof(VQPwaWaveRecord, bins));
  // Wave 2, bin 1 for example gets the phase 0.1 + 2 and the count 10 * 2 + 1 = 21, so both the
  // wave and the bin can be told from the value.
  for (std::uint32_t b = 0; b < bins; ++b)
    append(bytes, VQPwaBin{0.1 * b + index, 1.0 + b, -1.0 - b, 10 * index + b, 0});
}

// Checks a cluster against what appendPwaWave wrote for the same index and number of bins. The
// phases are compared exactly because both sides evaluate the same expression.
void expectPwaWave(const VQLVPwaCluster& c, std::uint32_t index, std::uint32_t bins) {
  SCOPED_TRACE("wave " + std::to_string(index));
  EXPECT_EQ(c.timeStamp, 9000u + index);
  EXPECT_EQ(c.sampleCount, 100u + index);
  EXPECT_EQ(c.inputSelect, 1u + index);
  EXPECT_EQ(c.oscSelect, 2u);
  EXPECT_EQ(c.harmonic, 3u);
  EXPECT_EQ(c.binCount, bins);
  EXPECT_EQ(c.frequency, 1e3 * (index + 1));
  EXPECT_EQ(c.mode, 1);
  EXPECT_EQ(c.type, 2);
  EXPECT_EQ(c.overflow, index);
  EXPECT_EQ(c.commensurable, 1);
  // These checks end the helper before the loop indexes arrays of the wrong length; the calling
  // test goes on.
  ASSERT_EQ(countOf(c.binPhase), static_cast<std::int32_t>(bins));
  ASSERT_EQ(countOf(c.countBin), static_cast<std::int32_t>(bins));
  for (std::uint32_t b = 0; b < bins; ++b) {
    EXPECT_EQ(elements(c.binPhase)[b], 0.1 * b + index);
    EXPECT_EQ(elements(c.x)[b], 1.0 + b);
    EXPECT_EQ(elements(c.y)[b], -1.0 - b);
    EXPECT_EQ(elements(c.countBin)[b], 10 * index + b);
  }
}

TEST_F(PwaConverter, WalkVisitsEveryWaveOnceAndStopsAtTheEnd) {
  // The middle wave has no bins, yet it takes 48 bytes and counts as a stop of its own. The waves
  // end at 48 + 64 = 112, 112 + 48 = 160 and 160 + 48 + 96 = 304.
  const std::uint32_t bins[] = {2, 0, 3};
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < 3; ++i) appendPwaWave(bytes, i, bins[i]);
  TestEvent event(VQ_VALUE_TYPE_PWA_WAVE, 3, "/DEV0/PWAS/0/WAVE", bytes);
  LVCluster<VQLVPwaCluster> cluster;

  // A null cursor asks for the first wave. Each successful call moves it on, so the caller passes
  // the same variable back without changing it.
  const void* cursor = nullptr;
  std::size_t offset = 0;
  for (std::uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(vqPWAWaveToLV___(event, cluster.ptr(), 0, &cursor), 0) << i;
    expectPwaWave(cluster.get(), i, bins[i]);
    offset += 48 + 32 * bins[i];
    EXPECT_EQ(cursor, event.data() + offset) << "the cursor names the next wave";
  }
  // At the end of the last wave, and anywhere that is not a wave's start.
  const void* const misplaced[] = {cursor, event.data() + 8, event.data() + offset + 48, &bins};
  // The four positions are the end of the last wave, a place inside the first header, one beyond
  // the last wave and an address outside the event. The cursor comes from the caller, so it has to
  // match the start of a wave before anything is read through it.
  for (const void* at : misplaced) {
    cursor = at;
    EXPECT_EQ(vqPWAWaveToLV___(event, cluster.ptr(), 0, &cursor), VQLV_RESULT_PWA_NO_WAVE);
    // A refused cursor is not moved, so repeating the call at the end gives the same answer again.
    EXPECT_EQ(cursor, at);
  }
  // The cluster still shows the last wave; the refused calls wrote nothing over it.
  expectPwaWave(cluster.get(), 2, bins[2]);

  cursor = nullptr;
  // The flag must be 0. Any wave would have been available from the null cursor, so the refusal is
  // due to the flag, and the cursor stays null.
  EXPECT_EQ(vqPWAWaveToLV___(event, cluster.ptr(), 1, &cursor), VQLV_RESULT_PWA_FLAG);
  EXPECT_EQ(cursor, nullptr);
  TestEvent empty(VQ_VALUE_TYPE_PWA_WAVE, 0, "/DEV0/PWAS/0/WAVE", bytes);
  // To the walk an empty event is simply its end, so it gets the same code as a finished walk and
  // not the general error that a scope event without a wave gets.
  EXPECT_EQ(vqPWAWaveToLV___(empty, cluster.ptr(), 0, &cursor), VQLV_RESULT_PWA_NO_WAVE);
  TestEvent demod(VQ_VALUE_TYPE_DEMOD_SAMPLE, 3, "/DEV0/PWAS/0/WAVE", bytes);
  EXPECT_EQ(vqPWAWaveToLV___(demod, cluster.ptr(), 0, &cursor), VQ_RESULT_TYPE_MISMATCH);
  EXPECT_EQ(vqPWAWaveToLV___(nullptr, cluster.ptr(), 0, &cursor), VQLV_RESULT_NULL_EVENT);
  EXPECT_EQ(cursor, nullptr);
}

TEST_F(PwaConverter, SingleTakesTheFirstWave) {
  std::vector<std::uint8_t> bytes;
  // The two waves differ in index and number of bins, so taking the second one would fail both the
  // header and the array checks.
  appendPwaWave(bytes, 0, 4);
  appendPwaWave(bytes, 1, 1);
  TestEvent event(VQ_VALUE_TYPE_PWA_WAVE, 2, "/DEV0/PWAS/0/WAVE", bytes);
  LVCluster<VQLVPwaCluster> cluster;
  ASSERT_EQ(vqPWAWaveToLVSingle(event, cluster.ptr()), 0);
  expectPwaWave(cluster.get(), 0, 4);
  TestEvent demod(VQ_VALUE_TYPE_DEMOD_SAMPLE, 2, "/DEV0/PWAS/0/WAVE", bytes);
  EXPECT_EQ(vqPWAWaveToLVSingle(demod, cluster.ptr()), VQ_RESULT_TYPE_MISMATCH);
  EXPECT_EQ(vqPWAWaveToLVSingle(nullptr, cluster.ptr()), VQLV_RESULT_NULL_EVENT);
  // The mismatched and the null event must leave the converted wave in the cluster as it was.
  expectPwaWave(cluster.get(), 0, 4);
}

}  // namespace
