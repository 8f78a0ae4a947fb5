// Appending demodulator samples: the interval, gaps, placeholders, loss
// flags and the sample-loss error.

#include "DAQNode.hpp"
#include "EventBuilder.hpp"
#include "LogRecorder.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace norvex;
using namespace norvex::test;

namespace {

struct GapCase {
  const char* name;
  bool fillHoles;
  std::vector<tickType> before;  // appended first, as one event
  std::vector<tickType> event;
  std::size_t placeholders;
  bool dataloss;
  bool blockloss;
  bool invalid;
  tickType interval;
  std::vector<tickType> expected;  // the whole chunk, when short enough to list
};

std::vector<tickType> range(tickType from, tickType step, std::size_t n) {
  std::vector<tickType> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(from + i * step);
  return out;
}

const GapCase kGapCases[] = {
    {"two missing between events",
     true,
     {980, 990, 1000},
     {1030, 1040},
     2,
     true,
     true,
     false,
     10,
     {980, 990, 1000, 1010, 1020, 1030, 1040}},
    // Every lost sample becomes a placeholder, whatever the gap's length.
    {"gap of exactly 1000 steps", true, {980, 990, 1000}, {11000}, 999, true, true, false, 10, {}},
    {"gap of 3000 steps between events", true, {980, 990, 1000}, {31000}, 2999, true, true, false, 10, {}},
    {"gap of 80000 steps between events", true, {980, 990, 1000}, {801000}, 79999, true, true, false, 10, {}},
    {"step off the grid", true, {980, 990, 1000}, {1015}, 0, false, false, true, 10, {980, 990, 1000, 1015}},
    {"regular continuation",
     true,
     {980, 990, 1000},
     {1010, 1020},
     0,
     false,
     false,
     false,
     10,
     {980, 990, 1000, 1010, 1020}},
    // A backward step is only a warning: no gap, no placeholders.
    {"backward between events",
     true,
     {980, 990, 1000},
     {990, 1000},
     0,
     false,
     false,
     false,
     10,
     {980, 990, 1000, 990, 1000}},
    {"fill-holes off", false, {980, 990, 1000}, {5000, 5010}, 0, false, false, false, 10, {980, 990, 1000, 5000, 5010}},
    {"first event regular", true, {}, {0, 10, 20}, 0, false, false, false, 10, {0, 10, 20}},
    // One sample missing inside an event is found.
    {"one missing inside the first event", true, {}, {0, 10, 30, 40}, 1, true, false, false, 10, {0, 10, 20, 30, 40}},
    {"two missing inside the first event",
     true,
     {},
     {0, 10, 40, 50},
     2,
     true,
     false,
     false,
     10,
     {0, 10, 20, 30, 40, 50}},
    {"missing inside a later event",
     true,
     {0, 10},
     {20, 50, 60},
     2,
     true,
     false,
     false,
     10,
     {0, 10, 20, 30, 40, 50, 60}},
    {"backward inside an event", true, {0, 10}, {20, 15, 25}, 0, false, false, false, 10, {0, 10, 20, 15, 25}},
    {"interval from the smallest forward step",
     true,
     {},
     {0, 10, 5, 15, 25},
     0,
     false,
     false,
     false,
     10,
     {0, 10, 5, 15, 25}},
    {"two single samples learn the interval", true, {100}, {110}, 0, false, false, false, 10, {100, 110}},
    // The rate changed between two events: the new step is the interval, and
    // neither the step across the change nor the longer steps are gaps.
    {"rate lowered between events",
     true,
     {0, 10, 20},
     {45, 65, 85},
     0,
     false,
     false,
     true,
     20,
     {0, 10, 20, 45, 65, 85}},
    {"rate lowered inside an event",
     true,
     {0, 10, 20},
     {30, 40, 47, 67, 87},
     0,
     false,
     false,
     true,
     20,
     {0, 10, 20, 30, 40, 47, 67, 87}},
    {"rate raised between events", true, {0, 20, 40}, {50, 55, 60}, 0, false, false, true, 5, {0, 20, 40, 50, 55, 60}},
    // A backward single sample does not become a (huge) interval.
    {"backward single sample", true, {100}, {90}, 0, false, false, false, 0, {100, 90}},
};

void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }

class AppendGap : public ::testing::TestWithParam<GapCase> {};

}  // namespace

TEST_P(AppendGap, PlaceholdersAndFlags) {
  const GapCase& c = GetParam();
  auto node = makeNode<vqDemodSample>();
  node->fillHoles(c.fillHoles);
  EventBuilder events;
  if (!c.before.empty()) node->appendData(events.demod(c.before));
  node->appendData(events.demod(c.event));
  const vqDataChunk<vqDemodSample>& chunk = *node->chunks().back();
  EXPECT_EQ(c.before.size() + c.event.size() + c.placeholders, chunk.samples.size());
  EXPECT_EQ(c.dataloss, chunk.dataloss);
  EXPECT_EQ(c.blockloss, chunk.blockloss);
  EXPECT_EQ(c.invalid, chunk.invalidtimestamp);
  EXPECT_EQ(c.interval, chunk.interval_i);
  EXPECT_EQ(c.event.back(), chunk.timestamp);
  if (!c.expected.empty()) {
    EXPECT_EQ(c.expected, timestamps(chunk));
  }
  // Placeholders carry no values; real samples keep theirs.
  std::size_t holes = 0;
  for (const vqDemodSample& s : chunk.samples) {
    if (std::isnan(s.x)) {
      ++holes;
      EXPECT_TRUE(std::isnan(s.y) && std::isnan(s.frequency) && std::isnan(s.auxin0) && std::isnan(s.r));
      EXPECT_EQ(0u, s.bits);
    }
  }
  EXPECT_EQ(c.placeholders, holes);
  // What a raise reports is what the data marks.
  EXPECT_EQ(c.placeholders, chunk.lost_i);
  EXPECT_EQ(c.event.back(), node->lastSample().timestamp);
}

INSTANTIATE_TEST_SUITE_P(Cases, AppendGap, ::testing::ValuesIn(kGapCases),
                         [](const ::testing::TestParamInfo<GapCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(AppendGapLimits, ALongGapInsideAnEventIsFilledToItsCount) {
  auto node = makeNode<vqDemodSample>();
  node->fillHoles(true);
  EventBuilder events;
  node->appendData(events.demod({0, 10, 10 + 10 * 250000}));
  EXPECT_EQ(3u + 249999u, node->chunks().back()->samples.size());
  EXPECT_EQ(249999u, node->chunks().back()->lost_i);
  EXPECT_TRUE(node->chunks().back()->dataloss);
}

// A stall's gap is filled at once, between events or inside one; the
// ordinary events after it go on in the room the chunk had before, instead
// of doubling the whole gap's storage, and every lost sample keeps its mark.
TEST(AppendGapLimits, AGapTakesTheRoomItNeedsAndNotTwice) {
  constexpr tickType kStep = 10;
  constexpr std::size_t kEvent = 100;
  constexpr std::size_t kLost = 79999;
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "gap inside an event" : "gap between events");
    auto node = makeNode<vqDemodSample>();
    node->fillHoles(true);
    EventBuilder events;
    tickType t = 0;
    const auto ordinary = [&] {
      node->appendData(events.demod(range(t, kStep, kEvent)));
      t += kEvent * kStep;
    };
    for (int i = 0; i < 10; ++i) ordinary();
    const std::size_t room = node->chunks().back()->samples.capacity();
    if (inside) {
      // The event's first sample is on time, its second comes after the gap.
      node->appendData(events.demod({t, t + (kLost + 1) * kStep}));
      t += (kLost + 2) * kStep;
    } else {
      t += kLost * kStep;
    }
    for (int i = 0; i < 5; ++i) ordinary();
    const vqDataChunk<vqDemodSample>& chunk = *node->chunks().back();
    EXPECT_EQ(chunk.lost_i, kLost);
    EXPECT_TRUE(chunk.dataloss);
    std::size_t holes = 0;
    for (const vqDemodSample& s : chunk.samples) holes += std::isnan(s.x) ? 1 : 0;
    EXPECT_EQ(holes, kLost);
    EXPECT_LE(chunk.samples.capacity(), chunk.samples.size() + room) << "the gap's storage was doubled";
  }
}

TEST(AppendGapLimits, PlaceholdersContinueTheGridAfterTheLastSample) {
  auto node = makeNode<vqDemodSample>();
  node->fillHoles(true);
  EventBuilder events;
  node->appendData(events.demod({0, 10}));
  node->appendData(events.demod({5000}));
  const auto stamps = timestamps(*node);
  EXPECT_EQ(range(0, 10, 501), stamps);
}

TEST(AppendGapLimits, AGapAfterARateChangeIsCountedOnTheNewGrid) {
  auto node = makeNode<vqDemodSample>();
  node->fillHoles(true);
  EventBuilder events;
  node->appendData(events.demod({0, 10, 20}));
  node->appendData(events.demod({40, 60, 80}));
  EXPECT_FALSE(node->chunks().back()->dataloss);
  // Two samples of the new rate missing between events, one inside the next.
  node->appendData(events.demod({140, 160, 200}));
  EXPECT_EQ((std::vector<tickType>{0, 10, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200}), timestamps(*node));
  EXPECT_TRUE(node->chunks().back()->dataloss);
  EXPECT_TRUE(node->chunks().back()->blockloss);
  EXPECT_EQ(20u, node->chunks().back()->interval_i);
}

TEST(AppendGapLimits, ARateLoweredInEventsOfOneSampleMakesNoPlaceholders) {
  // The step into the new rate leaves the grid; the longer steps after it
  // are the new interval, not gaps.
  auto node = makeNode<vqDemodSample>();
  node->fillHoles(true);
  EventBuilder events;
  node->appendData(events.demod({0, 10, 20}));
  for (tickType t : {27, 47, 67, 87}) node->appendData(events.demod({t}));
  EXPECT_EQ((std::vector<tickType>{0, 10, 20, 27, 47, 67, 87}), timestamps(*node));
  EXPECT_FALSE(node->chunks().back()->dataloss);
  EXPECT_EQ(20u, node->chunks().back()->interval_i);
  // The step off the grid inside an event, the longer one into the next.
  auto inside = makeNode<vqDemodSample>();
  inside->fillHoles(true);
  inside->appendData(events.demod({0, 10, 20, 27}));
  for (tickType t : {47, 67}) inside->appendData(events.demod({t}));
  EXPECT_EQ((std::vector<tickType>{0, 10, 20, 27, 47, 67}), timestamps(*inside));
  EXPECT_FALSE(inside->chunks().back()->dataloss);
  // Back on a grid, a gap counts again.
  node->appendData(events.demod({147}));
  EXPECT_EQ(10u, node->chunks().back()->samples.size());
  EXPECT_TRUE(node->chunks().back()->dataloss);
}

TEST(AppendGapLimits, BackwardTimestampIsLoggedAndAppended) {
  LogRecorder log;
  auto node = makeNode<vqAuxInSample>();
  EventBuilder events;
  VQAuxInSample a{1000, 1.0, 2.0};
  VQAuxInSample b{990, 3.0, 4.0};
  node->appendData(events.records(VQ_VALUE_TYPE_AUXIN_SAMPLE, std::vector<VQAuxInSample>{a}));
  node->appendData(events.records(VQ_VALUE_TYPE_AUXIN_SAMPLE, std::vector<VQAuxInSample>{b}));
  EXPECT_EQ(2u, node->chunks().back()->samples.size());
  EXPECT_EQ(990u, node->getLatestTimeStamp());
  EXPECT_EQ(1u,
            log.count(logging::warning, "Illegal timestamp 0x00000000000003de < 0x00000000000003e8 (last) detected."));
}

// Placeholders stop at 2^24 for one gap (a bound on memory, not on what
// is told): the count, and so the error a polling client raises, holds
// every lost sample past it. A DIO stream has no placeholders, so its gap
// shows the count without the memory a filled one would take.
TEST(AppendGapLimits, AGapPastThePlaceholdersBoundIsCountedWhole) {
  LogRecorder log;
  constexpr tickType kBound = tickType(1) << 24;
  constexpr tickType kStep = 10;
  auto node = makeNode<vqDioSample>();
  node->fillHoles(true);
  node->throwIfSampleLoss(true);
  EventBuilder events;
  node->appendData(
      events.records(VQ_VALUE_TYPE_DIO_SAMPLE, std::vector<VQDIOSample>{{0, 1, 0}, {kStep, 2, 0}, {2 * kStep, 3, 0}}));
  const tickType lost = kBound + 1000;
  const tickType after = 2 * kStep + (lost + 1) * kStep;
  EXPECT_THROW(node->appendData(events.records(VQ_VALUE_TYPE_DIO_SAMPLE, std::vector<VQDIOSample>{{after, 4, 0}})),
               VQAPISampleLoss);
  const auto& chunk = *node->chunks().back();
  EXPECT_TRUE(chunk.dataloss);
  EXPECT_EQ(lost, chunk.lost_i);
  EXPECT_EQ(4u, chunk.samples.size());
  EXPECT_EQ(1u, log.count(logging::warning,
                          "A gap of 16778216 samples gets 16777216 placeholders; the rest are "
                          "counted as lost only."));
}

TEST(AppendGapLimits, SampleLossThrowsAfterAppendingAndKeepsThrowing) {
  auto node = makeNode<vqDemodSample>();
  node->fillHoles(true);
  node->throwIfSampleLoss(true);
  EventBuilder events;
  node->appendData(events.demod({980, 990, 1000}, "/dev8/demods/0/sample"));
  try {
    node->appendData(events.demod({1030, 1040}, "/dev8/demods/0/sample"));
    FAIL() << "no sample loss reported";
  } catch (const VQAPISampleLoss& e) {
    EXPECT_STREQ("Sample loss in '/dev8/demods/0/sample' detected.", e.what());
  }
  EXPECT_EQ(7u, node->chunks().back()->samples.size());
  EXPECT_THROW(node->appendData(events.demod({}, "/dev8/demods/0/sample")), VQAPISampleLoss);
  // Clearing the header ends it.
  node->replaceData(events.demod({2000}));
  EXPECT_EQ(1u, node->chunks().back()->samples.size());
}

TEST(AppendGapLimits, FlagsReachEveryChunkAndChunksGrownLater) {
  auto node = makeNode<vqDemodSample>(2);
  node->fillHoles(true);
  node->throwIfSampleLoss(true);
  for (const auto& c : node->chunks()) EXPECT_TRUE(c->fillHoles_i && c->throwIfSampleLoss_i);
  node->grow(1);
  EXPECT_TRUE(node->chunks().back()->fillHoles_i);
  auto source = makeNode<vqDemodSample>();
  node->createDataChunk(source.get(), 0, 10, 0, false);
  EXPECT_FALSE(node->chunks().back()->fillHoles_i);
}
