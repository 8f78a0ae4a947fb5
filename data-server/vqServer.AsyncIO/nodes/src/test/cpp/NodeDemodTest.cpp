// Demodulator nodes: single-demodulator and whole-record decoding with
// scaling and gating, scale-factor records, oscillator frequencies, and the
// client records of single-demodulator samples.

#include "NodeKindsSupport.hpp"

#include "VQException.hpp"

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace norvex {
namespace {

using nodetest::Bytes;
using nodetest::DeviceState;
using test::DemodBlock;
using test::DemodHead;
using test::demodRecord;

constexpr double kPi = 3.141592653589793;
// As an X or Y word at scale 1, 2^52 decodes to sqrt(2), which gives the expected values below a
// simple form.
const std::int64_t kTwoTo52 = std::int64_t{1} << 52;
const std::int64_t kTwoTo40 = std::int64_t{1} << 40;

TEST(NodeDemod, SingleDemodulatorDecoding) {
  struct Case {
    const char* name;
    std::uint16_t mask;
    std::vector<DemodBlock> blocks;
    std::size_t channel;
    // Tells whether the node buffers a sample; when it is false the four numbers after it are not
    // compared.
    bool sample;
    double x, y, frequency, phase;
  };
  // The fields are X, harmonic, Y, oscillator word and phase. Phase counts 65536 to the turn, so
  // 16384 is pi / 2.
  const DemodBlock first{kTwoTo52, 3, -kTwoTo52, 156375, 16384};
  const DemodBlock second{2 * kTwoTo52, 2, 0, 156375, 0};
  // Oscillator word 156375 times 1.8e9 / 2^48. A block's frequency is this times its harmonic, so
  // harmonic 3 gives 3 * hz.
  const double hz = 1.000000082740371;
  const double root2 = 1.414213562373095;
  // Blocks are packed without gaps, so a block's place depends on how many lower mask bits are
  // set. With mask 0b101, demodulator 2 has one block before it and starts at 24 + 24 = 48, not at
  // 72. Demodulator 9 is announced but has no block, so it gets a sample with the head's values
  // and zeros. The mask has 16 bits, so channel 16 cannot be present.
  const Case cases[] = {
      {"block of demodulator 0", 0x1, {first}, 0, true, root2, -root2, 3 * hz, kPi / 2},
      {"absent demodulator", 0x1, {first}, 1, false, 0, 0, 0, 0},
      {"mask 0b101: node 0 reads bytes 24-47", 0x5, {first, second}, 0, true, root2, -root2, 3 * hz, kPi / 2},
      {"mask 0b101: node 2 reads bytes 48-71", 0x5, {first, second}, 2, true, 2 * root2, 0, 2 * hz, 0},
      {"harmonic 0 gives frequency 0", 0x1, {{kTwoTo52, 0, 0, 156375, 0}}, 0, true, root2, 0, 0, 0},
      {"demodulator 9 has no block", 0x200, {}, 9, true, 0, 0, 0, 0},
      {"channel 16 is never present", 0xFFFF, {}, 16, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceState device;
    Node<SingleDemodDeviceQMB> node("/DEV1/DEMODS/0/SAMPLE", 1, 76);
    const Bytes bytes = demodRecord(DemodHead{1000, c.mask, 0xFFFFFC05u, 0xABCD, 16384, -16384}, c.blocks);
    test::DeviceRecord record(bytes, 0xC000, 7);
    // The full size is returned even when the demodulator is absent, so the caller moves past the
    // record either way.
    EXPECT_EQ(node.append(record.seq, c.channel, device.global, device.gates), bytes.size());
    ASSERT_EQ(node.samples().size(), c.sample ? 1u : 0u);
    // A record without this demodulator leaves the node without a value, unlike the empty records
    // of other node kinds.
    EXPECT_EQ(node.hasValue(), c.sample);
    if (!c.sample) continue;
    const SingleDemodDeviceQMB& s = node.samples()[0];
    EXPECT_EQ(s.timeStamp, 1000u);  // the record's own stamp, not the package's
    EXPECT_DOUBLE_EQ(s.x, c.x);
    EXPECT_DOUBLE_EQ(s.y, c.y);
    EXPECT_DOUBLE_EQ(s.frequency, c.frequency);
    EXPECT_DOUBLE_EQ(s.phase, c.phase);
    // Only the low 10 bits of the trigger word are kept: 0xFFFFFC05 becomes 0x5.
    EXPECT_EQ(s.trigger, 0x5u);
    EXPECT_EQ(s.dioBits, 0xABCDu);
    EXPECT_EQ(s.auxIn0, 5.0);
    EXPECT_EQ(s.auxIn1, -5.0);
    // The sample is 64 bytes without padding, so comparing raw memory compares exactly its fields.
    EXPECT_EQ(std::memcmp(&node.current(), &s, sizeof s), 0);
    EXPECT_TRUE(std::isnan(node.value()));
  }
}

TEST(NodeDemod, ScaleFactorsRecordsAndGate) {
  DeviceState device;
  Node<scalingDemodDeviceQMB> scaling("/DEV1/RAW/SCALING/DEMODS", 1, 76);
  device.append(scaling, test::floatRecord({2.0F, 0.5F, 4.0F, 8.0F}), 10);
  // Four words update the first four factors; the other four keep their starting value of 1.0.
  EXPECT_EQ(device.global.scalingDemods_i, (std::vector<double>{2.0, 0.5, 4.0, 8.0, 1.0, 1.0, 1.0, 1.0}));

  // Records are offered to every demodulator node of the session in turn;
  // the one gate is decided before the mask.
  std::vector<std::unique_ptr<Node<SingleDemodDeviceQMB>>> nodes;
  for (int k = 0; k < 3; ++k) nodes.push_back(std::make_unique<Node<SingleDemodDeviceQMB>>("/DEV1/S", 1, 76));
  auto offer = [&](std::uint64_t stamp) {
    // Mask 0x2 announces demodulator 1 only, so of the three nodes offered the record just
    // nodes[1] may buffer it.
    const Bytes bytes = demodRecord(DemodHead{stamp, 0x2, 0, 0, 0, 0}, {{kTwoTo52, 1, 0, 0, 0}});
    test::DeviceRecord record(bytes, 0xC000, 0);
    for (std::size_t k = 0; k < nodes.size(); ++k) nodes[k]->append(record.seq, k, device.global, device.gates);
  };
  device.gates.armAll(500);
  // A stamp equal to the armed one does not open the gate; 501 is the first that does.
  offer(500);
  EXPECT_TRUE(nodes[1]->isEmpty());
  offer(501);
  offer(499);  // older records after the gate are taken as they come
  ASSERT_EQ(nodes[1]->samples().size(), 2u);
  EXPECT_EQ(nodes[1]->samples()[1].timeStamp, 499u);
  // The factor is picked by demodulator number, not by block position: the only block belongs to
  // demodulator 1, whose factor is 0.5.
  EXPECT_DOUBLE_EQ(nodes[1]->samples()[0].x, 0.5 * 1.414213562373095);
  EXPECT_TRUE(nodes[0]->isEmpty());
  EXPECT_FALSE(device.gates.gates_i[GATE_DEMOD].armed_i);
  EXPECT_TRUE(device.gates.gates_i[GATE_BOXCAR].armed_i);
}

TEST(NodeDemod, MalformedRecordsAreRefusedUnread) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t channel;
  };
  // Mask 0x3 promises two blocks, 24 + 2 * 24 = 72 bytes, but only 48 are sent. Channel 1 is used
  // below because its block is the missing one.
  Bytes twoBlocksOneSent = demodRecord(DemodHead{1, 0x3, 0, 0, 0, 0}, {{}});
  const Case cases[] = {
      {"shorter than the head", Bytes(20, 0), 0},
      {"announced block beyond the end", twoBlocksOneSent, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceState device;
    Node<SingleDemodDeviceQMB> single("/DEV1/S", 1, 76);
    test::DeviceRecord record(c.bytes, 0xC000, 0);
    EXPECT_THROW(single.append(record.seq, c.channel, device.global, device.gates), VQIOInternalException);
    EXPECT_TRUE(single.isEmpty());
    EXPECT_FALSE(single.hasValue());
    Node<DemodNodeDeviceQMB> whole("/DEV1/RAW/SAMPLES", 1, 76);
    // The node for whole records must refuse the same bytes, since it would read each announced
    // block.
    EXPECT_THROW(device.append(whole, c.bytes), VQIOInternalException);
    EXPECT_TRUE(whole.isEmpty());
  }
  // The single-demodulator node needs its channel.
  DeviceState device;
  Node<SingleDemodDeviceQMB> single("/DEV1/S", 1, 76);
  // This append passes no channel, so the node cannot know which block is its own. That is a
  // caller's mistake, not bad device data, hence the different exception type.
  EXPECT_THROW(device.append(single, demodRecord(DemodHead{}, {})), VQInternalException);
}

TEST(NodeDemod, BufferTargetDoublesAheadOfNeed) {
  DeviceState device;
  Node<SingleDemodDeviceQMB> node("/DEV1/S", 1, 76);
  const Bytes bytes = demodRecord(DemodHead{1, 0x1, 0, 0, 0, 0}, {{}});
  test::DeviceRecord record(bytes, 0xC000, 0);
  node.append(record.seq, 0, device.global, device.gates);
  EXPECT_EQ(node.samples().capacity(), NodeBase::minBufferCapacity);
  // Together with the append above this makes minBufferCapacity + 1 samples, one more than the
  // first target holds, so the target must have doubled.
  for (std::uint64_t i = 1; i <= NodeBase::minBufferCapacity; ++i)
    node.append(record.seq, 0, device.global, device.gates);
  EXPECT_EQ(node.bufferCapacity(), 2 * NodeBase::minBufferCapacity);
  EXPECT_GE(node.samples().capacity(), 2 * NodeBase::minBufferCapacity);
}

// A block of samples decoded once for several buffers goes in whole: after
// what the buffer held, in order, the last one current, the target again
// ahead of need.
TEST(NodeDemod, ABlockOfSamplesFollowsWhatTheBufferHeld) {
  Node<SingleDemodDeviceQMB> node("/DEV1/S", 1, 76);
  SingleDemodDeviceQMB first;
  first.timeStamp = 1;
  node.appendSample(first);
  // With the sample already held, the block exceeds twice the minimum capacity, so doubling the
  // target once would not be enough.
  std::vector<SingleDemodDeviceQMB> block(3 * NodeBase::minBufferCapacity);
  for (std::size_t i = 0; i < block.size(); ++i) block[i].timeStamp = 2 + i;
  node.appendSamples(block.data(), block.size());
  // A count of zero must change nothing: the current sample stays the last one of the block
  // before.
  node.appendSamples(block.data(), 0);
  ASSERT_EQ(node.samples().size(), block.size() + 1);
  for (std::size_t i = 0; i < node.samples().size(); ++i) EXPECT_EQ(node.samples()[i].timeStamp, 1 + i);
  EXPECT_EQ(node.current().timeStamp, block.back().timeStamp);
  EXPECT_TRUE(node.hasValue());
  EXPECT_GE(node.bufferCapacity(), node.samples().size());
  EXPECT_GE(node.samples().capacity(), node.bufferCapacity());
}

TEST(NodeDemod, WholeRecordDecodesAndEncodes) {
  DeviceState device;
  device.global.scalingDemods_i[2] = 0.5;
  Node<DemodNodeDeviceQMB> node("/DEV1/RAW/SAMPLES", 1, 76);
  // Mask 0x5 sends two packed blocks, which must land at indexes 0 and 2 of the arrays. Index 1
  // stays 0.0, and the second block takes factor 0.5 from index 2.
  const Bytes bytes = demodRecord(DemodHead{77, 0x5, 0x3FF, 9, 16384, 0},
                                  {{kTwoTo52, 1, kTwoTo40, 156375, 0}, {kTwoTo52, 2, 0, 0, 0}});
  EXPECT_EQ(device.append(node, bytes), bytes.size());
  const DemodNodeDeviceQMB& s = node.current();
  EXPECT_EQ(s.demodMask, 0x5);
  EXPECT_DOUBLE_EQ(s.x[0], 1.414213562373095);
  EXPECT_DOUBLE_EQ(s.x[2], 0.5 * 1.414213562373095);
  EXPECT_DOUBLE_EQ(s.frequency[0], 1.000000082740371);
  EXPECT_EQ(s.x[1], 0.0);
  EXPECT_EQ(s.auxIn0, 5.0);
  EXPECT_TRUE(std::isnan(node.value()));

  // The encoding carries X and Y as fixed-point words without the scale
  // (the harmonic and the oscillator word are not encoded).
  std::vector<std::uint8_t> out;
  node.serializeCurrent(out, device.global);
  ASSERT_EQ(out.size(), 24u + 2 * 24u);
  // The head survives the round trip byte for byte. Trigger 0x3FF fills exactly the 10 bits that
  // are kept, and the aux voltage turns back into count 16384.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 24, out.begin()));
  EXPECT_EQ(le::getI64(out.data() + 24), kTwoTo52);
  EXPECT_EQ(le::getI64(out.data() + 32), kTwoTo40);
  // The second block starts at 24 + 24 = 48. Its X was halved by the scale on decoding and the
  // scale is not divided out again, so 2^51 comes back instead of 2^52.
  EXPECT_EQ(le::getI64(out.data() + 48), kTwoTo52 / 2);
}

TEST(NodeDemod, ScaleFactorRecords) {
  struct Case {
    const char* name;
    std::vector<float> first;
    std::uint64_t secondStamp;
    std::vector<float> second;
    std::size_t samples;
    std::vector<float> kept;  // values of the newest sample
    double scale0;            // scalingDemods_i[0] afterwards
    std::size_t inversions;
  };
  // The first list is stamped 10, and the second stamp decides whether a sample is added, replaced
  // or dropped. In the ten-word case the first list is empty but still counts as a sample, which
  // is why two are expected.
  const Case cases[] = {
      {"later stamp adds a sample", {1, 2}, 20, {3}, 2, {3}, 3.0, 0},
      {"same stamp replaces the list",
       {1, 2, 3, 4, 5, 6, 7, 8},
       10,
       {9, 9, 9, 9, 9, 9, 9, 9},
       1,
       {9, 9, 9, 9, 9, 9, 9, 9},
       9.0,
       0},
      {"ten words kept, eight applied",
       {},
       20,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       2,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       1.0,
       0},
      {"older record dropped", {4}, 5, {6}, 1, {4}, 4.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceState device;
    test::LogRecorder logs;
    Node<scalingDemodDeviceQMB> node("/DEV1/RAW/SCALING/DEMODS", 1, 76);
    device.append(node, test::floatRecord(c.first), 10);
    device.append(node, test::floatRecord(c.second), c.secondStamp);
    EXPECT_EQ(node.samples().size(), c.samples);
    EXPECT_EQ(node.samples().back().values, c.kept);
    EXPECT_EQ(node.current().values, c.kept);
    // The device-wide list stays at eight factors whatever the record's length: words past the
    // eighth are kept in the node's sample only.
    EXPECT_EQ(device.global.scalingDemods_i.size(), 8u);
    EXPECT_EQ(device.global.scalingDemods_i[0], c.scale0);
    // The full text is matched because it names the node and both stamps. Only the dropped record
    // may log it, so the other cases expect no entry.
    EXPECT_EQ(logs.startingWith(logging::error,
                                "Timestamp inversion detected, data with earlier timestamp is "
                                "dropped (/DEV1/RAW/SCALING/DEMODS, 5 < 10).")
                  .size(),
              c.inversions);
  }
  // An empty newer record leaves an empty list: no value, no failure.
  DeviceState device;
  Node<scalingDemodDeviceQMB> node("/DEV1/RAW/SCALING/DEMODS", 1, 76);
  // Before the first record the value is 0.0; the empty list appended next turns it into NaN.
  EXPECT_EQ(node.value(), 0.0);
  device.append(node, {}, 30);
  EXPECT_TRUE(std::isnan(node.value()));
  EXPECT_THROW(device.append(node, Bytes(6, 0), 31), VQIOInternalException);
  EXPECT_THROW(node.set(std::string("x"), 0), boost::bad_lexical_cast);
  node.set(std::string("2.5"), 40);
  std::vector<std::uint8_t> out;
  node.serializeCurrent(out, device.global);
  // One number set by a client is written out as eight equal factors, one for each demodulator.
  EXPECT_EQ(out, test::floatRecord(std::vector<float>(8, 2.5F)));
}

TEST(NodeDemod, OscillatorFrequency) {
  DeviceState device;
  Node<FreqNodeDeviceQMB> node("/DEV1/OSCS/0/FREQ", 1, 0);
  device.append(node, test::wordRecord({1, 156375}), 10);  // the last word counts
  EXPECT_DOUBLE_EQ(node.value(), 1.000000082740371);
  // 312750 is twice 156375, so the frequency doubles. The equal stamp overwrites the last sample,
  // and the count stays at 1.
  device.append(node, test::wordRecord({312750}), 10);  // same stamp: updates in place
  EXPECT_EQ(node.samples().size(), 1u);
  EXPECT_DOUBLE_EQ(node.value(), 2.000000165480742);
  // An empty record here means frequency 0.0, whereas the scale-factor nodes answer NaN. The 12
  // bytes that follow are not a whole number of 8-byte words.
  device.append(node, {}, 11);
  EXPECT_EQ(node.value(), 0.0);
  EXPECT_THROW(device.append(node, Bytes(12, 0), 12), VQIOInternalException);

  struct Case {
    double hertz;
    std::uint64_t word;
  };
  // The word is hertz * 2^48 / 1.8e9, cut to an integer: 1000 Hz gives 156374987. The range is
  // clamped, so 2.0e9 yields the same 2^48 as 1.8e9, and a negative frequency yields 0.
  const Case cases[] = {{1000.0, 156374987}, {2.0e9, 281474976710656}, {1.8e9, 281474976710656}, {-5.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hertz);
    // Each case sets a clone, whose buffer starts empty, so serializeAll writes just the one word
    // under test and the original node keeps its samples.
    auto copy = std::dynamic_pointer_cast<Node<FreqNodeDeviceQMB>>(node.cloneValue());
    copy->set(c.hertz, 0);
    std::vector<std::uint8_t> out;
    copy->serializeAll(out, device.global);
    EXPECT_EQ(out, test::wordRecord({c.word}));
  }

  // A text set converts the text; a bad text fails before anything is
  // written.
  auto copy = node.cloneValue();
  copy->set(std::string("1000"), 0);
  std::vector<std::uint8_t> out;
  copy->serializeAll(out, device.global);
  EXPECT_EQ(out, test::wordRecord({156374987}));
  auto bad = node.cloneValue();
  EXPECT_THROW(bad->set(std::string("1 kHz"), 0), boost::bad_lexical_cast);
  EXPECT_TRUE(bad->isEmpty());
  auto notANumber = node.cloneValue();
  // The text "nan" is a valid double for lexical_cast, so the set succeeds. Only serialising finds
  // that no word exists for it, and it must throw before writing any bytes.
  notANumber->set(std::string("nan"), 0);
  out.clear();
  EXPECT_THROW(notANumber->serializeAll(out, device.global), VQIOInternalException);
  EXPECT_TRUE(out.empty());
}

TEST(NodeDemod, SingleDemodulatorSerialisationIsRefused) {
  DeviceState device;
  Node<SingleDemodDeviceQMB> node("/DEV1/S", 1, 76);
  std::vector<std::uint8_t> out;
  node.serializeAll(out, device.global);  // nothing buffered: nothing to refuse
  // serializeCurrent is refused even with an empty buffer, because it would write the current
  // value rather than the buffered ones.
  EXPECT_THROW(node.serializeCurrent(out, device.global), VQInternalException);
  node.set(1.0, 5);
  EXPECT_THROW(node.serializeAll(out, device.global), VQInternalException);
  EXPECT_TRUE(out.empty());
}

TEST(NodeDemod, ClientRecordsAreTheSampleImages) {
  DeviceState device;
  Node<SingleDemodDeviceQMB> node("/DEV1/DEMODS/0/SAMPLE", 1, 76);
  for (std::uint64_t stamp = 1; stamp <= 5; ++stamp) {
    // The head and block fields get different small values, so two fields swapped in the client
    // record would show up.
    const Bytes bytes = demodRecord(DemodHead{stamp, 0x1, 1, 2, 3, 4}, {{kTwoTo52, 1, 7 * 1024, 99, 5}});
    test::DeviceRecord record(bytes, 0xC000, 0);
    node.append(record.seq, 0, device.global, device.gates);
  }
  const std::string path = node.path();
  // Room for three 64-byte records after the head.
  const nodetest::Visit visit = nodetest::visitNode(node, 8 + path.size() + 3 * 64 + 10);
  nodetest::BodyReader in(visit.body);
  const nodetest::BodyHead head = nodetest::readHead(in);
  EXPECT_EQ(head.valueType, 3);
  EXPECT_EQ(head.count, 3u);
  EXPECT_EQ(head.path, path);
  // The record is read field by field in client order: the DIO bits come before the trigger, and
  // the fields add up to 64 bytes.
  for (std::size_t i = 0; i < 3; ++i) {
    const SingleDemodDeviceQMB& s = node.samples()[i];
    EXPECT_EQ(in.u64(), s.timeStamp);
    EXPECT_EQ(in.f64(), s.x);
    EXPECT_EQ(in.f64(), s.y);
    EXPECT_EQ(in.f64(), s.frequency);
    EXPECT_EQ(in.f64(), s.phase);
    EXPECT_EQ(in.u32(), s.dioBits);
    EXPECT_EQ(in.u32(), s.trigger);
    EXPECT_EQ(in.f64(), s.auxIn0);
    EXPECT_EQ(in.f64(), s.auxIn1);
  }
  EXPECT_EQ(in.remaining(), 0u);
  // The visit reports the stamp of the last sample it wrote, not of the newest one buffered.
  // Samples 4 and 5 did not fit: the 10 spare bytes are too few for another record.
  EXPECT_EQ(visit.lastTimestamp, 3u);
  EXPECT_EQ(node.sentCount(), 3u);

  // A get request returns the newest value at once, although samples 4 and 5 are still unsent. It
  // must leave the sent count at 3, or the stream would skip those two.
  const nodetest::Visit get = nodetest::visitNode(node, 65536, true);
  nodetest::BodyReader value(get.body);
  EXPECT_EQ(nodetest::readHead(value).count, 1u);
  EXPECT_EQ(value.u64(), 5u);  // the current value
  EXPECT_EQ(node.sentCount(), 3u);
}

}  // namespace
}  // namespace norvex
