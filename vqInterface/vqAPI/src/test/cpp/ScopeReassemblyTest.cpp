// Scope shots reassembled from crafted frame streams: a fake data server sends
// the packets, the client's poll turns them into scope records.

#include "ApiTestSupport.hpp"
#include "ConnectionRecord.hpp"
#include "ConnectionState.hpp"
#include "LogRecorder.hpp"
#include "ScopeFrameBuilder.hpp"
#include "ScriptedServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace norvex::test;
using namespace norvex::vqAPI_AsyncSocket;

namespace {

const std::string kPath = "/dev8/scopes/0/wave";
// The clock base the crafted packets announce, in ticks per second. The records must report its
// inverse as dt, so changing it here changes the expected dt as well.
constexpr double kClockBase = 1.8e9;

// The head of a level-1 record.
struct WaveV1Head {
  // copyRecord fills this struct with memcpy from the first bytes of the record, so the order and
  // widths of the fields are the layout itself and must not be rearranged.
  double dt;
  std::uint32_t scopeChannel;
  std::uint32_t triggerChannel;
  std::uint32_t bwLimit;
  std::uint32_t sampleCount;
};

// An owned copy of one polled event. Only one of wave and v1 is filled and the other stays zero;
// valueType tells which. Samples are widened to 32 bits so that 16-bit and 32-bit records compare
// against the same kind of vector.
struct Record {
  std::uint32_t valueType = 0;
  std::string path;
  VQScopeWaveEx wave{};  // levels 4 and 5
  WaveV1Head v1{};       // level 1
  std::vector<std::int32_t> samples;
};

// Copies header and samples out of the event. The value type picks the header size, and the
// samples start directly behind that header.
Record copyRecord(const VQEvent& event) {
  Record record;
  record.valueType = event.valueType;
  record.path = event.path;
  const auto* data = static_cast<const std::uint8_t*>(event.value.untyped);
  if (event.valueType == VQ_VALUE_TYPE_SCOPE_WAVE_V1) {
    std::memcpy(&record.v1, data, VQ_SCOPE_WAVE_V1_HEADER_SIZE);
    const auto* samples = reinterpret_cast<const std::int16_t*>(data + VQ_SCOPE_WAVE_V1_HEADER_SIZE);
    record.samples.assign(samples, samples + record.v1.sampleCount);
    // Level 1 leaves here because its head has no channel mask or sample format: its samples are
    // read as 16-bit values and sampleCount is already their total.
    return record;
  }
  // A plain record has the shorter header and fills only the front of wave, so the fields behind
  // it, such as the channel offsets, keep their initial zeros.
  const bool extended = event.valueType == VQ_VALUE_TYPE_SCOPE_WAVE_EXT;
  const std::size_t head = extended ? VQ_SCOPE_WAVE_EX_HEADER_SIZE : VQ_SCOPE_WAVE_HEADER_SIZE;
  std::memcpy(&record.wave, data, head);
  const std::size_t channels = std::count_if(record.wave.channelEnable, record.wave.channelEnable + 4,
                                             [](std::uint8_t on) { return on != 0; });
  // sampleCount is per channel while the samples of the enabled channels lie interleaved. With two
  // channels and a sampleCount of 4, 8 values are copied.
  const std::size_t count = record.wave.sampleCount * channels;
  // The low two bits of the format give the sample width: format 5 has 1 there and is read as
  // 32-bit values, format 4 has 0 and is read as 16-bit values.
  if ((record.wave.sampleFormat & 3) == 1) {
    const auto* samples = reinterpret_cast<const std::int32_t*>(data + head);
    record.samples.assign(samples, samples + count);
  } else {
    const auto* samples = reinterpret_cast<const std::int16_t*>(data + head);
    record.samples.assign(samples, samples + count);
  }
  return record;
}

// Sends the packets to a client at the level and polls until it falls silent.
std::vector<Record> streamToClient(VQAPIVersion_enum level, const std::vector<std::vector<std::uint8_t>>& packets,
                                   std::chrono::milliseconds continuation = std::chrono::seconds(10)) {
  ScriptedServer server;
  ApiConnection conn;
  ApiEvent event = allocateEvent();
  EXPECT_EQ(conn.connect(server.port(), level), VQ_RESULT_SUCCESS);
  // Set before the first packet goes out, so it holds for the whole stream. The default of 10 s is
  // far longer than the last 500 ms poll, so the time-out matters only to a caller that passes a
  // shorter one.
  conn.get()->session_i->setScopeContinuationTimeout(continuation);
  // Sent from a thread of its own: large streams only go through while the client reads.
  std::atomic<bool> sent{false};
  // The thread uses server, packets and sent by reference, so it has to be joined before this
  // function returns.
  std::thread sender([&] {
    for (const auto& packet : packets) server.server().send(15, 0, packet);
    sent = true;
  });
  // An empty poll ends the stream only once everything was sent: a loaded
  // machine may start the sender late.
  std::vector<Record> records;
  // The limit keeps a stuck stream from hanging the test: 400 empty polls of 150 ms end after
  // about a minute.
  for (int i = 0; i < 400; ++i) {
    // Read before the poll, not after it. If the last packet went out just after an empty poll, a
    // flag read afterwards would already be true and the loop would end with that packet unread.
    const bool allSent = sent;
    const VQResult_enum result = vqAPIPollDataEx(conn, event.get(), allSent ? 500 : 150);
    EXPECT_EQ(result, VQ_RESULT_SUCCESS);
    // Leaves the loop instead of the function, so that the sender is still joined; destroying a
    // joinable thread would terminate the program.
    if (result != VQ_RESULT_SUCCESS) break;
    if (event->valueType == VQ_VALUE_TYPE_NONE) {
      if (allSent) break;
      continue;
    }
    // Copied at once, because the next poll writes into the same event.
    records.push_back(copyRecord(*event));
  }
  sender.join();
  return records;
}

// The frames of one shot, with the trigger placed so that no sample is
// padded or skipped. Raw samples count up from first; with two channels they
// are interleaved.
std::vector<FrameSpec> shotFrames(std::uint32_t sequence, std::uint32_t frames, std::uint32_t perFrame,
                                  std::int32_t first = 1, std::uint32_t channels = 1) {
  std::vector<FrameSpec> specs(frames);
  // Samples per channel, whereas perFrame counts the values of all channels together: 3 frames of
  // 8 with one channel give 24, 2 frames of 8 with two channels give 8.
  const std::uint32_t length = frames * perFrame / channels;
  for (std::uint32_t k = 0; k < frames; ++k) {
    FrameSpec& spec = specs[k];
    spec.sequence = sequence;
    spec.totalFrames = frames;
    spec.frameNumber = k;
    spec.length = length;
    // This needs 33 bits, so a time stamp cut to 32 bits would show up in the records.
    spec.lastTS = 0x100000000;
    // With several frames the trigger falls on the first sample. For a length of 24 it is lastTS -
    // 23, which makes 24 ticks with both ends counted. A single frame has its trigger on the last
    // sample instead and announces the whole length as pre-trigger.
    spec.triggerTS = frames > 1 ? spec.lastTS - length + 1 : spec.lastTS;
    spec.preTrigger = frames > 1 ? 0 : static_cast<std::int32_t>(length);
    spec.gain0 = 2.0f;
    spec.control = channels == 2 ? 0x0213 : 0x0011;
    // The count runs on across frames: with first = 1 and 8 values per frame, frame 1 starts at 9.
    // A lost, repeated or swapped frame therefore changes the sample values.
    for (std::uint32_t i = 0; i < perFrame; ++i)
      spec.samples.push_back(first + static_cast<std::int32_t>(k * perFrame + i));
  }
  return specs;
}

// The samples a record should hold for these frames, in the order given. Passing only some of a
// shot's frames gives the expectation for an incomplete shot.
std::vector<std::int32_t> decoded(ScopeFrameType_enum type, const std::vector<FrameSpec>& frames) {
  std::vector<std::int32_t> samples;
  for (const FrameSpec& frame : frames) {
    for (std::int32_t raw : frame.samples) samples.push_back(decodedSample(type, raw));
  }
  return samples;
}

// The default frame size is a header of 52 bytes and 8 samples of 16 bits. Frames of another type
// or sample count need their own size, for example 52 + 12 for 4 samples of 24 bits.
std::vector<std::uint8_t> packet(const std::vector<FrameSpec>& frames, ScopeFrameType_enum type = SCOPE_FRAME_16BIT,
                                 std::uint16_t frameBytes = 52 + 16) {
  return scopePacket(kPath, type, kClockBase, frameBytes, frames);
}

TEST(ScopeReassembly, ShotsFromCraftedFrameStreams) {
  const auto shot = shotFrames(1, 3, 8);
  // Raw values from 500 on cannot be mistaken for those of the first shot, which run from 1 to 24.
  const auto next = shotFrames(2, 3, 8, 500);
  FrameSpec stranger = shot[1];
  // The frame number stays 1 like that of the genuine frame, so the sequence number alone tells
  // the two apart.
  stranger.sequence = 7;
  std::vector<std::int32_t> gap = decoded(SCOPE_FRAME_16BIT, {shot[0]});
  // Zeros take the place of the missing frame: 8 samples of frame 0, then 8 zeros, then the 8 of
  // frame 2 appended below, so later samples keep their position.
  gap.resize(16, 0);
  const auto last = decoded(SCOPE_FRAME_16BIT, {shot[2]});
  gap.insert(gap.end(), last.begin(), last.end());

  struct Expected {
    // The cases fill these fields by position, in this order.
    std::uint32_t sequence;
    std::uint32_t blockNumber;
    std::uint8_t marker;
    std::uint8_t flags;
    std::uint8_t transferMode;
    std::vector<std::int32_t> samples;
  };
  struct Case {
    const char* what;
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<Expected> records;
  };
  const std::vector<std::int32_t> whole = decoded(SCOPE_FRAME_16BIT, shot);
  const std::vector<std::int32_t> firstTwo(whole.begin(), whole.begin() + 16);
  // Two ways of losing frames are told apart. With the middle frame missing, the shot still comes
  // as one block with flag 1. When a new shot cuts off the old one, the 16 samples received become
  // block 0 with marker 0, and the 8 absent ones follow as zeros in block 1 with marker 1 and flag
  // 1; both have transfer mode 1.
  const Case cases[] = {
      {"one message holds the shot", {packet(shot)}, {{1, 0, 1, 0, 0, whole}}},
      {"one frame per message", {packet({shot[0]}), packet({shot[1]}), packet({shot[2]})}, {{1, 0, 1, 0, 0, whole}}},
      {"missing middle frame", {packet({shot[0]}), packet({shot[2]})}, {{1, 0, 1, 1, 0, gap}}},
      {"frame of another shot inside a packet",
       {packet({shot[0], stranger, shot[1]}), packet({shot[2]})},
       {{1, 0, 1, 0, 0, whole}}},
      {"a new shot ends a short one",
       {packet({shot[0]}), packet({shot[1]}), packet(next)},
       {{1, 0, 0, 0, 1, firstTwo},
        {1, 1, 1, 1, 1, std::vector<std::int32_t>(8, 0)},
        {2, 0, 1, 0, 0, decoded(SCOPE_FRAME_16BIT, next)}}},
      {"frames too short to hold a header", {scopePacket(kPath, SCOPE_FRAME_16BIT, kClockBase, 40, {shot[0]})}, {}},
      {"frames with a header only", {scopePacket(kPath, SCOPE_FRAME_16BIT, kClockBase, 52, {shot[0]})}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new server and connection, so a half-finished shot cannot leak into the
    // next case.
    const auto records = streamToClient(VQ_API_VERSION_4, c.packets);
    // Fatal on purpose: the loop below indexes the expected records with the same i.
    ASSERT_EQ(records.size(), c.records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(i);
      const Record& got = records[i];
      const Expected& want = c.records[i];
      EXPECT_EQ(got.valueType, VQ_VALUE_TYPE_SCOPE_WAVE);
      EXPECT_EQ(got.path, kPath);
      EXPECT_EQ(got.wave.sequenceNumber, want.sequence);
      EXPECT_EQ(got.wave.blockNumber, want.blockNumber);
      EXPECT_EQ(got.wave.blockMarker, want.marker);
      EXPECT_EQ(got.wave.flags, want.flags);
      EXPECT_EQ(got.wave.dataTransferMode, want.transferMode);
      EXPECT_EQ(got.wave.sampleFormat, 4);
      // The size of the whole shot, also in records that carry only a block of 16 or 8 samples.
      EXPECT_EQ(got.wave.totalSamples, 24u);
      EXPECT_EQ(got.samples, want.samples);
    }
  }
}

TEST(ScopeReassembly, RecordFieldsPerLevel) {
  const auto shot = shotFrames(3, 2, 8);
  // Level 4: time stamps, scaling, channel and trigger fields.
  auto records = streamToClient(VQ_API_VERSION_4, {packet(shot)});
  ASSERT_EQ(records.size(), 1u);
  const VQScopeWaveEx& wave = records[0].wave;
  EXPECT_EQ(wave.triggerTimeStamp, shot[0].triggerTS);
  EXPECT_EQ(wave.timeStamp, shot[0].lastTS + 1) << "the whole shot: one tick behind its last sample";
  EXPECT_DOUBLE_EQ(wave.dt, 1.0 / kClockBase);
  EXPECT_EQ(wave.channelEnable[0], 1);
  EXPECT_EQ(wave.channelEnable[1], 0);
  EXPECT_EQ(wave.channelInput[0], 1);
  // The gain is divided by the full scale of the target width: 2^15 for 16-bit samples here, 2^31
  // for the 32-bit samples further down.
  EXPECT_FLOAT_EQ(wave.channelScaling[0], 2.0f / 32768);
  EXPECT_EQ(wave.sampleCount, 16u);

  // Level 5 with channel offsets from frames of type 5.
  auto offsets = shotFrames(4, 1, 8, 1, 2);
  offsets[0].offset0 = 0.25;
  offsets[0].offset1 = -0.5;
  // Frames of this type have a header of 76 bytes, and 8 samples of 12 bits pack into 12 bytes.
  records = streamToClient(VQ_API_VERSION_5, {packet(offsets, SCOPE_FRAME_12BIT_OFFSET, 76 + 12)});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].valueType, VQ_VALUE_TYPE_SCOPE_WAVE_EXT);
  EXPECT_EQ(records[0].wave.channelOffset[0], 0.25);
  EXPECT_EQ(records[0].wave.channelOffset[1], -0.5);
  EXPECT_EQ(records[0].wave.channelInput[1], 2);
  EXPECT_EQ(records[0].wave.sampleCount, 4u) << "interleaved, per channel";
  EXPECT_EQ(records[0].wave.dataTransferMode, 3) << "shots of one frame";
  EXPECT_EQ(records[0].samples, decoded(SCOPE_FRAME_12BIT_OFFSET, offsets));

  // 24-bit samples: 32-bit targets at level 4.
  auto wide = shotFrames(5, 2, 4, 0x123456);
  records = streamToClient(VQ_API_VERSION_4, {packet(wide, SCOPE_FRAME_24BIT, 52 + 12)});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].wave.sampleFormat, 5);
  EXPECT_FLOAT_EQ(records[0].wave.channelScaling[0], 2.0f / 2147483648.0f);
  EXPECT_EQ(records[0].samples, decoded(SCOPE_FRAME_24BIT, wide));
}

TEST(ScopeReassembly, LevelOneRecords) {
  // Both channels selected: only channel 1 remains.
  const auto both = shotFrames(6, 2, 8, 1, 2);
  auto records = streamToClient(VQ_API_VERSION_1, {packet(both)});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].valueType, VQ_VALUE_TYPE_SCOPE_WAVE_V1);
  EXPECT_EQ(records[0].v1.sampleCount, 8u);
  EXPECT_EQ(records[0].v1.bwLimit, 0u);
  EXPECT_DOUBLE_EQ(records[0].v1.dt, 1.0 / kClockBase);
  std::vector<std::int32_t> channel1;
  const auto all = decoded(SCOPE_FRAME_16BIT, both);
  for (std::size_t i = 0; i < all.size(); i += 2) channel1.push_back(all[i]);
  EXPECT_EQ(records[0].samples, channel1);

  // 24-bit samples have no 16-bit form: zeros and a block marked not clean,
  // never the bytes of the previous poll.
  auto wide = shotFrames(7, 1, 8, 0x400000);
  // The order matters: the 16-bit shot goes first to leave nonzero samples in the event, which
  // streamToClient reuses for the second poll.
  records = streamToClient(VQ_API_VERSION_1, {packet(both), packet(wide, SCOPE_FRAME_24BIT, 52 + 24)});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].v1.bwLimit, 0xFFFFu);
  EXPECT_EQ(records[1].samples, std::vector<std::int32_t>(8, 0));
}

TEST(ScopeReassembly, LeadingPaddingAndContinuationTimeout) {
  // The trigger lies 4 samples before the first returned one.
  auto early = shotFrames(8, 2, 8);
  // shotFrames puts the trigger on the first sample, so asking for 4 samples before it reaches
  // back to where no data exist.
  for (FrameSpec& frame : early) frame.preTrigger = 4;
  auto records = streamToClient(VQ_API_VERSION_4, {packet(early)});
  ASSERT_EQ(records.size(), 1u);
  std::vector<std::int32_t> padded(4, 0);
  const auto data = decoded(SCOPE_FRAME_16BIT, early);
  // The record keeps its length of 16: 4 zeros in front push the last 4 samples out.
  padded.insert(padded.end(), data.begin(), data.end() - 4);
  EXPECT_EQ(records[0].samples, padded);
  EXPECT_EQ(records[0].wave.flags, 1);

  // The rest of a shot never comes: what arrived is returned after the time-out.
  LogRecorder log;
  const auto shot = shotFrames(9, 3, 8);
  // 100 ms is shorter than either poll wait in streamToClient, so the time-out passes before the
  // loop gives up.
  records = streamToClient(VQ_API_VERSION_4, {packet({shot[0]})}, std::chrono::milliseconds(100));
  ASSERT_EQ(records.size(), 1u);
  // Only the 8 samples received, with no zeros for the rest, unlike a shot that is cut off by a
  // new one.
  EXPECT_EQ(records[0].samples, decoded(SCOPE_FRAME_16BIT, {shot[0]}));
  EXPECT_EQ(records[0].wave.blockMarker, 0);
  EXPECT_EQ(log.startingWith(norvex::logging::error, "Scope continuation was not received within timeout (10s)").size(),
            1u);
}

TEST(ScopeReassembly, ShotsLargerThanOneEventComeInBlocks) {
  // 80 frames of 32000 samples: more than the 2,097,108 that fit one event.
  constexpr std::uint32_t kFrames = 80;
  constexpr std::uint32_t kPerFrame = 32000;
  // Counting from 0 makes the raw value equal to the sample's index in the shot, which the checks
  // at the block border rely on.
  const auto shot = shotFrames(10, kFrames, kPerFrame, 0);
  std::vector<std::vector<std::uint8_t>> packets;
  // Ten messages of 8 frames each. kFrames has to stay a multiple of 8, or the last range would
  // run past the end of shot.
  for (std::uint32_t k = 0; k < kFrames; k += 8) {
    packets.push_back(
        packet(std::vector<FrameSpec>(shot.begin() + k, shot.begin() + k + 8), SCOPE_FRAME_16BIT, 52 + kPerFrame * 2));
  }
  for (VQAPIVersion_enum level : {VQ_API_VERSION_4, VQ_API_VERSION_1}) {
    SCOPED_TRACE(level);
    // One recorder per level, so the warning of level 1 is counted by itself.
    LogRecorder log;
    const auto records = streamToClient(level, packets);
    if (level == VQ_API_VERSION_1) {
      ASSERT_EQ(records.size(), 1u) << "level 1 carries the first block only";
      EXPECT_EQ(log.startingWith(norvex::logging::warning, "API v1 doesn't support block transfer").size(), 1u);
      continue;
    }
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].wave.blockNumber, 0u);
    EXPECT_EQ(records[0].wave.blockMarker, 0);
    EXPECT_EQ(records[1].wave.blockNumber, 1u);
    EXPECT_EQ(records[1].wave.blockMarker, 1);
    // The sum is checked rather than each size, so the test does not depend on where exactly the
    // shot is split.
    EXPECT_EQ(records[0].samples.size() + records[1].samples.size(), std::size_t{kFrames} * kPerFrame);
    // Sample k carries the raw value k (16 bits): the blocks join without a gap.
    EXPECT_EQ(records[1].samples.front(),
              static_cast<std::int16_t>(static_cast<std::uint16_t>(records[0].samples.size())));
    EXPECT_EQ(records[1].samples.back(), static_cast<std::int16_t>(kFrames * kPerFrame - 1));
  }
}

TEST(ScopeReassembly, OlderFormAndBrokenPackets) {
  // The older form: the format word is the frame size; 52 + 16 bytes of 16-bit samples.
  const auto shot = shotFrames(11, 1, 8);
  auto records = streamToClient(VQ_API_VERSION_4, {olderScopePacket(kPath, SCOPE_FRAME_16BIT, 52 + 16 + 4, shot)});
  ASSERT_EQ(records.size(), 1u);
  // olderScopePacket is given no clock base, and a frame size of 72 leads to 60e6 ticks per
  // second.
  EXPECT_DOUBLE_EQ(records[0].wave.dt, 1.0 / 60e6);
  EXPECT_EQ(records[0].samples, decoded(SCOPE_FRAME_16BIT, shot));

  // A packet that breaks its own format is refused and the stream goes on.
  ScriptedServer server;
  ApiConnection conn;
  ApiEvent event = allocateEvent();
  ASSERT_EQ(conn.connect(server.port()), VQ_RESULT_SUCCESS);
  auto noFrames = packet(shot);
  noFrames[2] = 0;  // frame count 0
  auto cut = packet(shot);
  cut.resize(cut.size() - 1);
  for (const auto& broken : {noFrames, cut}) {
    server.server().send(15, 0, broken);
    // A good message directly behind each broken one: if the refusal consumed too much or too
    // little, the second poll would not deliver this path.
    server.server().send(15, 0, FakeSessionServer::dataBody(1, 1, "/dev8/after", f64Bytes(1)));
    EXPECT_EQ(vqAPIPollDataEx(conn, event.get(), 2000), VQ_RESULT_COMMAND);
    ASSERT_EQ(vqAPIPollDataEx(conn, event.get(), 2000), VQ_RESULT_SUCCESS);
    EXPECT_STREQ(event->path, "/dev8/after");
  }
}

TEST(ScopePacket, FormatWordAndFrameDump) {
  struct Case {
    std::uint16_t frameBytes;
    ScopeFrameType_enum type;
    double clockBase;
  };
  // The last size matches no frame type, yet parsing succeeds and reports type none with clock
  // base 0.
  const Case cases[] = {{1588, SCOPE_FRAME_12BIT, 1.8e9}, {1024, SCOPE_FRAME_16BIT, 60e6}, {1026, SCOPE_FRAME_NONE, 0}};
  for (const Case& c : cases) {
    FrameSpec spec;
    // The body is built as 16-bit in every case; the parser has to derive the type from the frame
    // size alone.
    const auto body = olderScopePacket("/p", SCOPE_FRAME_16BIT, c.frameBytes, {spec});
    ScopePacket parsed;
    ASSERT_TRUE(ScopePacket::parse(body.data(), body.size(), parsed)) << c.frameBytes;
    EXPECT_EQ(parsed.frameType, c.type) << c.frameBytes;
    EXPECT_EQ(parsed.clockBase, c.clockBase) << c.frameBytes;
    EXPECT_EQ(parsed.frameByteSize, c.frameBytes);
    ScopePacket refused;
    EXPECT_FALSE(ScopePacket::parse(body.data(), body.size() - 1, refused)) << "shorter than its frames";
  }

  FrameSpec spec;
  spec.sequence = 5;
  spec.totalFrames = 2;
  spec.frameNumber = 1;
  spec.gain0 = 0.5f;
  // Two 16-bit samples are 4 bytes, or one double word, which gives the frame size 52 + 4 = 56
  // below. Fields not set here appear in the dump with the defaults of FrameSpec.
  spec.samples = {1, 2};
  const auto frame = buildFrame(SCOPE_FRAME_16BIT, spec, 56);
  // The last argument is the number of data bytes available. The frame announces 4, so 4 is just
  // enough and 3 makes it invalid.
  const ScopeFrame decodedFrame(frame.data(), SCOPE_FRAME_16BIT, 4);
  EXPECT_EQ(decodedFrame.dump(),
            "[sequence=5, totalFrames=2, frameNumber=1, control=17, channelCount=1, segment=0, missedTriggers=0, "
            "rate=0, length=0, preTrigger=0, dataSizeInDWords=1, triggerTS=0, lastTS=0, gain0=0.5, gain1=1, "
            "dataSizeInSamples=2]");
  EXPECT_TRUE(decodedFrame.valid);
  EXPECT_FALSE(ScopeFrame(frame.data(), SCOPE_FRAME_16BIT, 3).valid) << "more samples announced than carried";
}

}  // namespace
