// Appending events of every value type, built from the C API's records, and
// refusing events that claim more than their data area holds.

#include "DAQNode.hpp"
#include "EventBuilder.hpp"
#include "LogRecorder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace norvex;
using namespace norvex::test;

TEST(AppendKinds, ScalarsWithAndWithoutTimestamps) {
  EventBuilder events;
  auto doubles = makeNode<CoreDouble>(1, false);
  // A nonzero start value makes it visible if an untimed append overwrote the node's time with the
  // samples' 0.
  doubles->setNodeLastTimeStamp(77);
  doubles->appendData(events.records(VQ_VALUE_TYPE_DOUBLE_DATA, std::vector<double>{1.5, -2.5}));
  ASSERT_EQ(2u, doubles->chunks().back()->samples.size());
  EXPECT_EQ(0u, doubles->chunks().back()->samples[1].timestamp);
  EXPECT_EQ(-2.5, doubles->toDouble());
  EXPECT_EQ(77u, doubles->getLatestTimeStamp());  // untimed values leave it alone

  auto timed = makeNode<CoreDouble>();
  timed->appendData(events.records(VQ_VALUE_TYPE_DOUBLE_DATA_TS, std::vector<VQTimedDouble>{{5, 1.0}, {9, 3.0}}));
  EXPECT_EQ(9u, timed->getLatestTimeStamp());
  EXPECT_EQ(9u, timed->lastSample().timestamp);

  // One integer node takes both record layouts in turn: the untimed event brings a bare value, the
  // timed one a stamp followed by a value.
  auto integers = makeNode<CoreInteger>(1, false);
  integers->appendData(events.records(VQ_VALUE_TYPE_INTEGER_DATA, std::vector<std::int64_t>{-4}));
  EXPECT_EQ(-4, integers->lastSample().value);
  integers->appendData(events.records(VQ_VALUE_TYPE_INTEGER_DATA_TS, std::vector<VQTimedInteger>{{12, 8}}));
  EXPECT_EQ(12u, integers->getLatestTimeStamp());
  EXPECT_EQ(8.0, integers->toDouble());
}

TEST(AppendKinds, SampleRecords) {
  EventBuilder events;
  VQDemodSample d{};
  d.timeStamp = 100;
  // With x = 3 and y = 4 the magnitude comes out as exactly 5, so it can be compared without a
  // tolerance.
  d.x = 3;
  d.y = 4;
  d.frequency = 1e3;
  d.phase = 0.5;
  d.bits = 0xA5;
  d.trigger = 2;
  d.auxIn0 = 0.25;
  d.auxIn1 = -0.25;
  auto demod = makeNode<vqDemodSample>();
  demod->appendData(events.records(VQ_VALUE_TYPE_DEMOD_SAMPLE, std::vector<VQDemodSample>{d}));
  vqDemodSample s = demod->lastSample();
  EXPECT_EQ(100u, s.timestamp);
  EXPECT_EQ(0xA5u, s.bits);
  EXPECT_EQ(2u, s.trigger);
  EXPECT_EQ(-0.25, s.auxin1);
  // The magnitude is computed on demand: r stays NaN after the append until getR works it out and
  // stores it in the sample. This check therefore has to come before the getR call.
  EXPECT_TRUE(std::isnan(s.r));
  EXPECT_EQ(5.0, s.getR());
  EXPECT_EQ(5.0, s.r);

  auto dio = makeNode<vqDioSample>();
  dio->appendData(events.records(VQ_VALUE_TYPE_DIO_SAMPLE, std::vector<VQDIOSample>{{30, 0xF0, 0xDEAD}}));
  EXPECT_EQ(0xF0u, dio->lastSample().bits);
  EXPECT_EQ(30u, dio->getLatestTimeStamp());

  auto replies = makeNode<CoreAsyncReply>();
  // Neighbouring fields get different numbers so that a mix-up while copying the record would
  // show.
  replies->appendData(events.records(VQ_VALUE_TYPE_ASYNC_REPLY, std::vector<VQAsyncReply>{{40, 41, 7, 0x800C, 99}}));
  const CoreAsyncReply r = replies->lastSample();
  EXPECT_EQ(41u, r.sampletimestamp);
  EXPECT_EQ(7u, r.command);
  EXPECT_EQ(0x800Cu, r.resultcode);
  EXPECT_EQ(99u, r.tag);

  auto counts = makeNode<std::uint64_t>(1, false);
  // All 64 bits set would turn into -1 as a signed value and be rounded by a double, so this
  // catches a detour through either type.
  counts->appendData(events.records(VQ_VALUE_TYPE_INTEGER_DATA, std::vector<std::uint64_t>{1, ~0ull}));
  EXPECT_EQ(~0ull, counts->chunks().back()->samples[1]);
}

TEST(AppendKinds, TreeChanges) {
  EventBuilder events;
  auto untimed = makeNode<vqTreeChanged>(1, false);
  VQTreeChange change{};
  change.action = 2;
  // No terminator fits in the field, so the reader has to stop at the field's size instead of
  // searching for a zero byte.
  std::memset(change.name, 'n', sizeof change.name);  // a name filling all 32 bytes
  untimed->appendData(events.records(VQ_VALUE_TYPE_TREE_CHANGE, std::vector<VQTreeChange>{change}));
  untimed->appendData(events.records(VQ_VALUE_TYPE_TREE_CHANGE, std::vector<VQTreeChange>{}));
  EXPECT_EQ(2u, untimed->getLatestTimeStamp());  // counts events, the empty one too
  EXPECT_EQ(std::string(32, 'n'), untimed->lastSample().name);
  EXPECT_EQ(0u, untimed->lastSample().timestamp);

  auto timed = makeNode<vqTreeChanged>();
  VQTimedTreeChange t{};
  t.timeStamp = 500;
  t.action = 1;
  std::strcpy(t.name, "/dev0/new");
  timed->appendData(events.records(VQ_VALUE_TYPE_TREE_CHANGE_TS, std::vector<VQTimedTreeChange>{t}));
  EXPECT_EQ("/dev0/new", timed->lastSample().name);
  EXPECT_EQ(500u, timed->getLatestTimeStamp());
}

TEST(AppendKinds, ByteArraysTakeTheFirstRecordOnly) {
  EventBuilder events;
  auto node = makeNode<std::string>(1, false);
  // The head claims three records while only one is laid out, as a 4-byte length followed by that
  // many bytes. The zero byte in the middle shows that the length, not a terminator, ends the
  // text.
  events.head(VQ_VALUE_TYPE_BYTE_ARRAY, 3);
  const char bytes[] = {'a', '\0', 'b'};
  std::uint32_t length = 3;
  std::memcpy(events.data(), &length, 4);
  std::memcpy(events.data() + 4, bytes, 3);
  node->appendData(events.event());
  ASSERT_EQ(1u, node->chunks().back()->samples.size());
  EXPECT_EQ(std::string(bytes, 3), node->lastSample());
  // An event without records is accepted and leaves the earlier sample in place.
  node->appendData(events.head(VQ_VALUE_TYPE_BYTE_ARRAY, 0));
  EXPECT_EQ(1u, node->chunks().back()->samples.size());

  // The timed layout puts an 8-byte stamp first, which moves the length to offset 8 and the text
  // to offset 12. The length variable still holds 3, matching "xyz".
  events.head(VQ_VALUE_TYPE_BYTE_ARRAY_TS, 1);
  const std::uint64_t stamp = 1234;
  std::memcpy(events.data(), &stamp, 8);
  std::memcpy(events.data() + 8, &length, 4);
  std::memcpy(events.data() + 12, "xyz", 3);
  node->appendData(events.event());
  EXPECT_EQ("xyz", node->lastSample());
  EXPECT_EQ(1234u, node->getLatestTimeStamp());
}

TEST(AppendKinds, PulseWidthWave) {
  EventBuilder events;
  auto node = makeNode<vqPwaWave>();
  // The reference points into the event's own data area, so the fields are written in place.
  // Clearing the record first gives every field not set below a known value.
  VQPwaWaveRecord& r = *events.event().value.pwaWave;
  std::memset(&r, 0, sizeof r);
  r.timeStamp = 700;
  r.sampleCount = 64;
  r.inputSelect = 1;
  r.oscSelect = 2;
  r.harmonic = 3;
  // The bin count must match the bins filled in below, since it tells the append how many to copy.
  r.binCount = 2;
  r.frequency = 1e5;
  r.mode = 1;
  r.type = 2;
  r.overflow = 1;
  r.commensurable = 1;
  r.bins[0] = VQPwaBin{0.1, 1.0, 2.0, 5, 0};
  r.bins[1] = VQPwaBin{0.2, 3.0, 4.0, 6, 0};
  // The head is set after the record is filled, so this relies on it leaving the data area
  // untouched.
  events.head(VQ_VALUE_TYPE_PWA_WAVE, 1);
  node->appendData(events.event());
  const vqPwaWave& w = node->lastSample();
  EXPECT_EQ(700u, w.timestamp);
  EXPECT_EQ(3u, w.harmonic);
  EXPECT_EQ(2u, w.type);
  EXPECT_EQ(1u, w.mode);
  ASSERT_EQ(2u, w.bins.size());
  EXPECT_EQ(6u, w.bins[1].countbin);
  EXPECT_EQ(3.0, w.bins[1].x);
  EXPECT_TRUE(std::isnan(w.bins[1].r));
  // The copy is deep.
  vqPwaWave copy = w;
  // If both waves shared their bins, the 99 written here would show up in the node's stored
  // sample.
  copy.bins[0].x = 99;
  EXPECT_EQ(1.0, node->chunks().back()->samples[0].bins[0].x);
}

// Foreign events are dropped silently here: no exception and no sample, whereas a scope node
// throws on a demodulator event.
TEST(AppendKinds, ModuleKindsIgnoreEvents) {
  EventBuilder events;
  auto properties = makeNode<vqWaveProperty>();
  auto clusters = makeNode<vqAnyCluster>();
  properties->appendData(events.demod({1, 2}));
  clusters->appendData(events.demod({1, 2}));
  EXPECT_TRUE(properties->emptyChunks());
  EXPECT_TRUE(clusters->emptyChunks());
}

namespace {

// The node is held as a factory because the cases need different node types, each created fresh
// when its case runs.
struct BadEvent {
  const char* name;
  std::function<vqNodePtr()> node;
  std::function<void(EventBuilder&)> build;
  const char* message;  // a part of the message
};

// Overwrites four bytes at a byte offset of the data area, which lets a case forge a single length
// or count. Copying bytes makes the offset's alignment irrelevant.
std::uint32_t put32(EventBuilder& e, std::size_t at, std::uint32_t v) {
  std::memcpy(e.data() + at, &v, 4);
  return v;
}

// Each case claims more than the event can hold, claims two waves where one is allowed, or sends
// the wrong kind of event.
const BadEvent kBadEvents[] = {
    {"demodulator count beyond the data area", [] { return makeNode<vqDemodSample>(); },
     [](EventBuilder& e) { e.head(VQ_VALUE_TYPE_DEMOD_SAMPLE, VQ_EVENT_DATA_SIZE / 64 + 1); }, "exceed"},
    {"double count beyond the data area", [] { return makeNode<CoreDouble>(); },
     [](EventBuilder& e) { e.head(VQ_VALUE_TYPE_DOUBLE_DATA_TS, 0xFFFFFFFFu); }, "exceed"},
    {"byte array longer than the data area", [] { return makeNode<std::string>(1, false); },
     [](EventBuilder& e) {
       e.head(VQ_VALUE_TYPE_BYTE_ARRAY, 1);
       // The length field takes 4 bytes and leaves the data size minus 4 for the text, so this
       // claim is one byte too long.
       put32(e, 0, VQ_EVENT_DATA_SIZE - 3);
     },
     "longer"},
    {"timed byte array longer than the data area", [] { return makeNode<std::string>(); },
     [](EventBuilder& e) {
       e.head(VQ_VALUE_TYPE_BYTE_ARRAY_TS, 1);
       // Adding the 12 bytes of stamp and length to this value in 32 bits would wrap round to 11
       // and look harmless, so the bounds check must not overflow.
       put32(e, 8, 0xFFFFFFFFu);
     },
     "longer"},
    {"PWA bins beyond the data area", [] { return makeNode<vqPwaWave>(); },
     [](EventBuilder& e) {
       e.head(VQ_VALUE_TYPE_PWA_WAVE, 1);
       // Offset 28 is where the wave record keeps its bin count; the claimed bins themselves are
       // not written.
       put32(e, 28, 200000);
     },
     "bins"},
    {"two PWA waves", [] { return makeNode<vqPwaWave>(); }, [](EventBuilder& e) { e.head(VQ_VALUE_TYPE_PWA_WAVE, 2); },
     "one wave"},
    {"two scope waves", [] { return makeNode<vqScopeWave>(); },
     [](EventBuilder& e) { e.head(VQ_VALUE_TYPE_SCOPE_WAVE, 2); }, "one wave"},
    {"demodulator event on a scope node", [] { return makeNode<vqScopeWave>(); }, [](EventBuilder& e) { e.demod({1}); },
     "Attempt to append non-scope event to scope data"},
};

}  // namespace

// Whole refusal means an exception and a node that is still empty, with no part of the event
// appended before the error was noticed.
TEST(AppendKinds, DamagedEventsAreRefusedWhole) {
  for (const BadEvent& bad : kBadEvents) {
    EventBuilder events;
    vqNodePtr node = bad.node();
    bad.build(events);
    try {
      node->appendData(events.event());
      // This failure does not end the test, so the emptiness check and the remaining cases still
      // run.
      ADD_FAILURE() << bad.name << ": accepted";
    } catch (const VQException& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(bad.message)) << bad.name << ": " << e.what();
      // Finding the text at position 0 means the message begins with the event's path. The scope
      // node's refusal is worded differently and is exempt.
      if (std::string(bad.message).find("Attempt") == std::string::npos) {
        EXPECT_EQ(0u, std::string(e.what()).find("appendData of '" + std::string(events.event().path) + "'"));
      }
    }
    EXPECT_TRUE(node->emptyChunks()) << bad.name;
  }
}
