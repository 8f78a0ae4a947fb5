// Scope shots: the three record conversions, their limits and bad formats,
// channel positions and the per-channel range.

#include "DAQNode.hpp"
#include "EventBuilder.hpp"
#include "LogRecorder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace norvex;
using namespace norvex::test;

namespace {

constexpr double kTimeBase = 1 / 1.8e9;

// Writes a level-4 or level-5 record with `perChannel` samples per channel
// into the event; sample i of the raw data is i (modulo the type's range).
template <typename Record>
VQEvent& scopeEvent(EventBuilder& events, std::uint32_t valueType, std::array<std::uint8_t, 4> enable,
                    std::uint32_t perChannel, std::uint8_t format, std::size_t headerSize) {
  // The record is written in place in the event's buffer, with the samples starting headerSize
  // bytes in. Only the head is zeroed, so fields a test wants to set must be written after this
  // call.
  Record& r = *static_cast<Record*>(events.event().value.untyped);
  std::memset(&r, 0, headerSize);
  r.timeStamp = 1000000;
  r.triggerTimeStamp = 999000;
  r.dt = 1e-6;
  for (int c = 0; c < 4; ++c) {
    r.channelEnable[c] = enable[c];
    r.channelScaling[c] = 0.5f;
  }
  r.sequenceNumber = 4;
  r.totalSamples = perChannel;
  r.sampleFormat = format;
  r.sampleCount = perChannel;
  std::uint8_t* samples = events.data() + headerSize;
  const std::size_t room = (VQ_EVENT_DATA_SIZE - headerSize) / 2;
  // Eight 16-bit values per channel sample cover four channels of 32-bit samples. The bound by
  // room keeps the oversized shots from writing past the event's buffer.
  for (std::size_t i = 0; i < std::min<std::size_t>(room, 8 * perChannel); ++i) {
    const std::int16_t v = std::int16_t(i);
    std::memcpy(samples + 2 * i, &v, 2);
  }
  return events.head(valueType, 1);
}

std::shared_ptr<vqData<vqScopeWave>> scopeNode() {
  auto node = makeNode<vqScopeWave>();
  // The conversion needs the time base to turn the record's dt in seconds into ticks.
  node->updateTimeBase(kTimeBase);
  return node;
}

}  // namespace

TEST(ScopeWave, LevelFourRecord) {
  EventBuilder events;
  auto node = scopeNode();
  node->appendData(scopeEvent<VQScopeWave>(events, VQ_VALUE_TYPE_SCOPE_WAVE, {1, 0, 1, 0}, 1000, 0, 88));
  const vqScopeWave& w = node->chunks().back()->samples.at(0);
  EXPECT_EQ(2u, w.channelCount);
  // Channels 0 and 2 are enabled, so 2 * 1000 samples are taken. The raw data counts up from 0,
  // which makes the last one 1999.
  EXPECT_EQ(2000u, w.wave16.size());
  EXPECT_EQ(1999, w.wave16.back());
  EXPECT_TRUE(w.wave32.empty());
  // The sample distance is truncated to whole ticks before it is multiplied. At roughly 1800 ticks
  // the 1000 samples span more than 1000000, so the expected start wraps below zero in unsigned
  // arithmetic. Repeating the formula here keeps the rounding the same.
  EXPECT_EQ(1000000u - tickType(std::trunc(1e-6 / kTimeBase)) * 1000, w.firstTimestamp);
  EXPECT_EQ(999000u, w.triggertimestamp);
  EXPECT_EQ(0.0, w.channeloffset[2]);
  EXPECT_EQ(kTimeBase, w.timeBase);
  EXPECT_EQ(4u, w.sequencenumber);
  EXPECT_EQ(1000000u, node->getLatestTimeStamp());
  EXPECT_EQ(100u, node->chunks().back()->samples.capacity());
}

TEST(ScopeWave, NoChannelEnabledStillHoldsOne) {
  EventBuilder events;
  auto node = scopeNode();
  node->appendData(scopeEvent<VQScopeWave>(events, VQ_VALUE_TYPE_SCOPE_WAVE, {0, 0, 0, 0}, 500, 0, 88));
  // An enable mask of all zeros counts as one channel; a count of zero would lose the 500 samples.
  EXPECT_EQ(1u, node->chunks().back()->samples[0].channelCount);
  EXPECT_EQ(500u, node->chunks().back()->samples[0].wave16.size());
}

TEST(ScopeWave, LevelFiveRecordWithOffsetsAnd32BitSamples) {
  EventBuilder events;
  auto node = scopeNode();
  VQEvent& e = scopeEvent<VQScopeWaveEx>(events, VQ_VALUE_TYPE_SCOPE_WAVE_EXT, {0, 1, 0, 0}, 10, 1, 376);
  // Set after scopeEvent, which zeroes the head.
  e.value.scopeWaveEx->channelOffset[1] = 0.125;
  // The value does not fit in 16 bits, so reading it back shows that format 1 is taken as 32-bit
  // samples.
  const std::int32_t first = -70000;
  std::memcpy(events.data() + 376, &first, 4);
  node->appendData(e);
  const vqScopeWave& w = node->chunks().back()->samples.at(0);
  EXPECT_EQ(0.125, w.channeloffset[1]);
  ASSERT_EQ(10u, w.wave32.size());
  EXPECT_EQ(-70000, w.wave32[0]);
  EXPECT_TRUE(w.wave16.empty());
}

// Each record's bound follows from its own head size.
TEST(ScopeWave, OversizedShotsAreCutToTheirRecordsRoom) {
  struct Case {
    std::uint32_t valueType;
    std::size_t header;
    std::size_t kept;
  };
  const Case cases[] = {{VQ_VALUE_TYPE_SCOPE_WAVE, 88, (VQ_EVENT_DATA_SIZE - 88) / 2},
                        {VQ_VALUE_TYPE_SCOPE_WAVE_EXT, 376, (VQ_EVENT_DATA_SIZE - 376) / 2}};
  for (const Case& c : cases) {
    // A recorder per case keeps the count of one warning tied to a single record.
    LogRecorder log;
    EventBuilder events;
    auto node = scopeNode();
    // Two channels of 3000000 samples claim 6000000, the number the warning quotes. The 88 or 376
    // bytes of head decide how many fit.
    VQEvent& e = c.header == 88 ? scopeEvent<VQScopeWave>(events, c.valueType, {1, 1, 0, 0}, 3000000, 0, 88)
                                : scopeEvent<VQScopeWaveEx>(events, c.valueType, {1, 1, 0, 0}, 3000000, 0, 376);
    node->appendData(e);
    const vqScopeWave& w = node->chunks().back()->samples.at(0);
    EXPECT_EQ(c.kept, w.wave16.size());
    // Since the header's count is not reduced, code that reads a channel has to bound itself by
    // the size of the sample vector, not by this number.
    EXPECT_EQ(3000000u, w.samplesPerChannel);  // the header counts stay
    EXPECT_EQ(
        1u, log.count(logging::warning, "Bad sample count 6000000 in scope event, truncating to the max event size."));
    // Reading channel 1 of the cut shot stays inside the samples held.
    const MinMax<double> range = node->chunks().back()->minMax.value(1);
    // Channel 1 would start at sample 3000000, past the end of what was kept, so it has no range.
    // Channel 0 is partly held and does have one.
    EXPECT_FALSE(range.valid());
    EXPECT_TRUE(node->chunks().back()->minMax.value(0).valid());
  }
}

TEST(ScopeWave, FloatAndUnknownFormatsKeepTheWaveWithoutSamples) {
  struct Case {
    std::uint8_t format;
    std::vector<std::string> errors;
  };
  // Format 7 gives two errors, in this order: first the one on reading the format, then the one on
  // converting the samples. Format 2 is known and gives one.
  const Case cases[] = {
      {2, {"Float sample type is not yet supported, data was not processed."}},
      {7, {"Unknown sample format 7, assuming Int16 = 0.", "Unknown sampleFormat 7, data was not processed."}},
  };
  for (const Case& c : cases) {
    LogRecorder log;
    EventBuilder events;
    auto node = scopeNode();
    node->appendData(scopeEvent<VQScopeWave>(events, VQ_VALUE_TYPE_SCOPE_WAVE, {1, 0, 0, 0}, 16, c.format, 88));
    // The wave is appended even though its samples were not converted, so at(0) must succeed.
    const vqScopeWave& w = node->chunks().back()->samples.at(0);
    EXPECT_TRUE(w.wave16.empty() && w.wave32.empty());
    std::vector<std::string> errors;
    for (const auto& line : log.lines()) {
      if (line.level == logging::error) errors.push_back(line.text);
    }
    EXPECT_EQ(c.errors, errors);
  }
}

TEST(ScopeWave, FirstGenerationRecord) {
  LogRecorder log;
  EventBuilder events;
  auto node = scopeNode();
  // Later than the shot's timestamp of 0. The step back draws one warning, and the latest
  // timestamp still becomes 0.
  node->setNodeLastTimeStamp(50);
  VQScopeWaveV1& r = *events.event().value.scopeWaveV1;
  r.dt = 2e-6;
  // Only the low byte survives as the channel's input: 0x102 becomes 2.
  r.scopeChannel = 0x102;
  r.triggerChannel = 3;
  // All bits set give a bandwidth limit of 255 and a flag of 1; the value 7 used further down
  // gives a flag of 0.
  r.bwLimit = 0xFFFF;
  r.sampleCount = 4;
  const std::int16_t raw[] = {1, -2, 3, -4};
  std::memcpy(events.data() + 24, raw, sizeof raw);
  node->appendData(events.head(VQ_VALUE_TYPE_SCOPE_WAVE_V1, 1));
  const vqScopeWave& w = node->chunks().back()->samples.at(0);
  EXPECT_EQ(1u, w.flags);
  EXPECT_EQ(255u, w.channelbwlimit[0]);
  EXPECT_EQ(2u, w.channelinput[0]);
  EXPECT_EQ(3u, w.triggerinput);
  EXPECT_EQ(1u, w.channelenable[0]);
  EXPECT_EQ(1u, w.blockmarker);
  EXPECT_EQ(4u, w.totalsamples);
  EXPECT_EQ((std::vector<std::int16_t>{1, -2, 3, -4}), w.wave16);
  // Scaling is NaN even for the channel in use, whereas the offset is 0 for channel 0 and NaN for
  // channel 1.
  EXPECT_TRUE(std::isnan(w.channelscaling[0]) && std::isnan(w.channeloffset[1]));
  EXPECT_EQ(0.0, w.channeloffset[0]);
  EXPECT_EQ(0u, node->getLatestTimeStamp());
  EXPECT_EQ(1u, log.startingWith(logging::warning, "Illegal timestamp").size());

  r.bwLimit = 7;
  // The claimed count is cut to the event's room: 24 bytes of head and 2097140 samples of two
  // bytes make 4194304 bytes.
  r.sampleCount = 0xFFFFFFFF;
  node->appendData(events.head(VQ_VALUE_TYPE_SCOPE_WAVE_V1, 1));
  EXPECT_EQ(0u, node->chunks().back()->samples.at(1).flags);
  EXPECT_EQ(2097140u, node->chunks().back()->samples.at(1).wave16.size());
}

TEST(ScopeWave, ChannelPositions) {
  vqScopeWave w;
  w.channelenable[0] = 1;
  w.channelenable[2] = 1;
  w.channelCount = 2;
  w.samplesPerChannel = 100;
  std::size_t start = 0, step = 0;
  // Positions count enabled channels only. Channel 2 is the second one enabled, so it starts at 1
  // * 100 and its samples are adjacent.
  w.getChannelOffset(2, start, step);
  EXPECT_EQ(100u, start);
  EXPECT_EQ(1u, step);
  w.sampleFormat = 4;  // interleaved
  // Interleaved, the same channel starts at sample 1 and recurs every 2 samples, the number of
  // enabled channels.
  w.getChannelOffset(2, start, step);
  EXPECT_EQ(1u, start);
  EXPECT_EQ(2u, step);
  // Channel numbers run from 0 to 3.
  EXPECT_THROW(w.getChannelOffset(4, start, step), VQException);
}

TEST(ScopeWave, ChannelRanges) {
  auto node = scopeNode();
  vqScopeWave w;
  w.channelenable[0] = w.channelenable[1] = 1;
  w.channelCount = 2;
  w.samplesPerChannel = 4;
  w.channelscaling[0] = w.channelscaling[1] = 0.5f;
  // Read one channel after the other, channel 0 has 1 to 4 and channel 1 has 10 to 40. Scaled by
  // 0.5 that is 0.5 to 2 and 5 to 20.
  w.wave16 = {1, 2, 3, 4, 10, 20, 30, 40};
  node->chunks().back()->append(w);
  auto& minMax = node->chunks().back()->minMax;
  EXPECT_EQ(0.5, minMax.value(0).min());
  EXPECT_EQ(2.0, minMax.value(0).max());
  EXPECT_EQ(5.0, minMax.value(1).min());
  EXPECT_EQ(20.0, minMax.value(1).max());
  // Channel 2 is neither enabled nor asked for, so no range has been worked out for it.
  EXPECT_FALSE(minMax.calculated(2));
  EXPECT_THROW(minMax.value(4), VQException);

  auto interleaved = scopeNode();
  // The same array is now read at every second place: channel 0 gets 1, 3, 10 and 30, hence 0.5 to
  // 15.
  w.sampleFormat = 4;
  interleaved->chunks().back()->append(w);
  EXPECT_EQ(0.5, interleaved->chunks().back()->minMax.value(0).min());
  EXPECT_EQ(15.0, interleaved->chunks().back()->minMax.value(0).max());
  // A further wave follows the channels in use.
  w.wave16 = {-100, 0, 0, 0, 0, 0, 0, 0};
  // Channel 0's range was already read, so this append must still widen it: -100 * 0.5 = -50.
  interleaved->chunks().back()->append(w);
  EXPECT_EQ(-50.0, interleaved->chunks().back()->minMax.value(0).min());

  LogRecorder log;
  auto floats = scopeNode();
  // A float format gives an invalid range and one logged error, although the 16-bit vector still
  // holds values.
  w.sampleFormat = 2;
  floats->chunks().back()->append(w);
  EXPECT_FALSE(floats->chunks().back()->minMax.value(0).valid());
  EXPECT_EQ(1u, log.count(logging::error, "Unknown scope sample format in MinMaxOnDemand."));
}
