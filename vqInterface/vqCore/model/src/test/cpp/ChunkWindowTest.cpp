// Timestamps, time windows and the alignment of demodulator nodes.

#include "DAQNode.hpp"
#include "EventBuilder.hpp"

#include <gtest/gtest.h>

using namespace norvex;
using namespace norvex::test;

// Only the newest sample takes the stamp: of three samples at 0 the first two stay at 0 and the
// last becomes 500. The other blocks repeat this where there is no sample, no time field in the
// sample, or more than one.
TEST(ChunkTimestamps, UpdateStampsTheNewestSampleAndHeader) {
  auto node = doubleNode({{0, 0, 0}});
  node->updateTimeStamp(500);
  EXPECT_EQ((std::vector<tickType>{0, 0, 500}), timestamps(*node));
  EXPECT_EQ(500u, node->getLatestTimeStamp());
  // With no sample to stamp, the 7 has to be kept outside the samples, and the node still reports
  // it.
  auto empty = makeNode<CoreDouble>();
  empty->updateTimeStamp(7);
  EXPECT_EQ(7u, empty->getLatestTimeStamp());
  // A string carries no timestamp of its own, so the 9 can only be read back from what the node
  // keeps beside its samples.
  auto strings = makeNode<std::string>(1, false);
  strings->chunks().back()->samples.push_back("a");
  strings->updateTimeStamp(9);
  EXPECT_EQ(9u, strings->getLatestTimeStamp());
  // A scope wave has three time fields, and one update has to set them all; a field left at its
  // old value would disagree with the others.
  auto scope = makeNode<vqScopeWave>();
  scope->chunks().back()->samples.emplace_back();
  scope->updateTimeStamp(11);
  const vqScopeWave& w = scope->chunks().back()->samples.back();
  EXPECT_EQ(11u, w.timestamp);
  EXPECT_EQ(11u, w.firstTimestamp);
  EXPECT_EQ(11u, w.triggertimestamp);
}

// A node with three chunks still counts as empty while none of them holds a sample. The sample
// goes into the oldest chunk and the newest stays empty, so looking at the newest chunk alone
// would give the wrong answer.
TEST(ChunkTimestamps, EmptyChunks) {
  auto node = makeNode<CoreDouble>(3);
  EXPECT_TRUE(node->emptyChunks());
  node->chunks().front()->append(CoreDouble{1, 1});
  EXPECT_FALSE(node->emptyChunks());
}

namespace {

struct WindowCase {
  const char* name;
  // One inner list per chunk, oldest chunk first; the numbers are the timestamps of its samples.
  std::vector<std::vector<tickType>> source;
  // The window includes t0 and leaves out t1: in the plain case, 100 to 200, the sample at 100 is
  // taken and the one at 200 is not.
  tickType t0, t1;
  // Adds the last sample before t0 and the first one at or after t1. For 100 to 200 over 90, 100,
  // 110, 200, 210 that brings in 90 and 200, but not 210.
  bool widen;
  std::vector<tickType> expected;
};

// A widened window wholly before the first or after the last sample stays empty, while one in a
// gap between samples takes both neighbours. In the wrap case t1 is numerically below t0, so times
// must be compared by their distance from t0: the samples lie 5, 26 and 41 ticks after t0 and the
// end lies 31 after it, which keeps the first two. Plain comparisons would take none of them.
const WindowCase kWindows[] = {
    {"plain", {{90, 100, 110, 200, 210}}, 100, 200, false, {100, 110}},
    {"widened", {{90, 100, 110, 200, 210}}, 100, 200, true, {90, 100, 110, 200}},
    {"widened from before the first sample", {{90, 100, 110}}, 50, 105, true, {90, 100, 110}},
    {"after the last sample", {{90, 100, 110}}, 300, 400, true, {}},
    {"across two chunks", {{10, 20}, {30, 40}}, 15, 35, false, {20, 30}},
    {"widened across two chunks", {{10, 20}, {30, 40}}, 15, 35, true, {10, 20, 30, 40}},
    // The samples beside a window at the border of a double buffer's halves
    // stand in the other half.
    {"widened at the start of the newer chunk", {{10, 20}, {30, 40, 50}}, 25, 45, true, {20, 30, 40, 50}},
    {"widened at the end of the older chunk", {{10, 20, 30}, {40, 50}}, 15, 35, true, {10, 20, 30, 40}},
    {"widened, empty between two chunks", {{10, 20}, {30, 40}}, 22, 28, true, {20, 30}},
    {"widened, after the last sample of two chunks", {{10}, {20}}, 30, 40, true, {}},
    {"widened, before the first sample of two chunks", {{10}, {20}}, 0, 5, true, {}},
    {"across the counter wrap", {{~tickType(0) - 15, 5, 20}}, ~tickType(0) - 20, 10, false, {~tickType(0) - 15, 5}},
};

}  // namespace

TEST(ChunkWindows, CreateTable) {
  for (const WindowCase& c : kWindows) {
    auto source = doubleNode(c.source);
    // The target starts without chunks, so the one counted below was made by the call, also in the
    // cases where no sample falls into the window.
    auto node = makeNode<CoreDouble>(0);
    node->createDataChunk(source.get(), c.t0, c.t1, 150, c.widen);
    ASSERT_EQ(1u, node->size()) << c.name;
    EXPECT_EQ(c.expected, timestamps(*node)) << c.name;
    // The trigger is stored as given, even where 150 lies outside the window, as in the cases
    // around 10 to 40.
    EXPECT_EQ(150u, node->chunks().back()->trigger) << c.name;
  }
}

// Windows that touch share their border samples once they are widened, so a continued window has
// to start behind the newest sample it already holds, not at its own t0.
TEST(ChunkWindows, ContinuingNeverRepeatsASample) {
  auto source = doubleNode({{10, 20, 30, 40, 50, 60, 70}});
  auto node = makeNode<CoreDouble>(0);
  node->appendToDataChunk(source.get(), 20, 40, 5, true);  // no chunk yet: a new window
  EXPECT_EQ((std::vector<tickType>{10, 20, 30, 40}), timestamps(*node));
  // The sample at 40 came in with the first call as the one at or after its end, though it is also
  // the first inside this window. It must not come twice: only 50 and, by widening, 60 are added.
  node->appendToDataChunk(source.get(), 40, 60, 5, true);
  EXPECT_EQ(1u, node->size());
  EXPECT_EQ((std::vector<tickType>{10, 20, 30, 40, 50, 60}), timestamps(*node));
  // A window starting after the newest source sample opens a new chunk.
  node->appendToDataChunk(source.get(), 80, 90, 6, true);
  EXPECT_EQ(2u, node->size());
  // The new chunk carries the trigger of the call that opened it, 6, not the 5 of the window
  // before.
  EXPECT_EQ(6u, node->chunks().back()->trigger);
}

namespace {

// A window continued by a retrigger: the node holds the first window's
// samples (or an empty chunk when `held` is empty), then takes [t0, t1).
struct ContinueCase {
  const char* name;
  std::vector<std::vector<tickType>> source;
  // Timestamps already in the node's single chunk before the call, in rising order.
  std::vector<tickType> held;
  tickType t0, t1;
  // The window is continued with widening on, so this includes the first source sample at or after
  // t1, unless the held samples already reach that far.
  std::vector<tickType> expected;
};

// Taking resumes behind the last held sample and ends with the first one at or after t1. Holding
// 10 and 20 and continuing to 35 adds 30 and 40, but not 50. An end that falls on a sample, as 40
// does, takes that sample and stops. Where 30 is held and the end is 28, nothing is added.
const ContinueCase kContinued[] = {
    {"within one chunk", {{10, 20, 30, 40, 50}}, {10, 20}, 12, 35, {10, 20, 30, 40}},
    {"within the older chunk", {{10, 20, 30, 40}, {50, 60}}, {10, 20}, 12, 25, {10, 20, 30}},
    // The sample at or after t1 stands in the newer half of the double buffer.
    {"to the border of two chunks", {{10, 20, 30}, {40, 50, 60}}, {10, 20}, 12, 35, {10, 20, 30, 40}},
    {"to the first sample of the newer chunk", {{10, 20, 30}, {40, 50}}, {10, 20}, 12, 40, {10, 20, 30, 40}},
    {"across the border of two chunks", {{10, 20, 30}, {40, 50, 60}}, {10, 20}, 12, 45, {10, 20, 30, 40, 50}},
    // An empty window continued: the sample before t0 stands in the older half.
    {"an empty window from the border", {{10, 20}, {30, 40}}, {}, 25, 35, {20, 30, 40}},
    // The window already holds the sample after t1: nothing beyond it is taken.
    {"to an end the window already passed", {{10, 20, 30, 40, 50}}, {10, 20, 30}, 12, 28, {10, 20, 30}},
    {"to an end passed, at the border", {{10, 20, 30}, {40, 50}}, {10, 20, 30}, 12, 28, {10, 20, 30}},
};

// The node continuing a window over `source`, holding `held` first.
std::vector<tickType> continued(const std::vector<std::vector<tickType>>& source, const ContinueCase& c) {
  auto from = doubleNode(source);
  // One chunk, possibly left empty, is what makes the call below a continuation; with no chunk at
  // all it would open a new window.
  auto node = makeNode<CoreDouble>(1);
  for (tickType t : c.held) node->latestChunk().append(CoreDouble{t, double(t)});
  node->appendToDataChunk(from.get(), c.t0, c.t1, 5, true);
  // The samples must join the chunk that is there, also when that chunk is empty; a second chunk
  // would mean that the window was restarted.
  EXPECT_EQ(1u, node->size()) << c.name;
  return timestamps(*node);
}

}  // namespace

// A continued window takes what it would take were the source one chunk,
// wherever the border of the double buffer's halves lies.
TEST(ChunkWindows, ContinueTable) {
  for (const ContinueCase& c : kContinued) {
    EXPECT_EQ(c.expected, continued(c.source, c)) << c.name;
    // The same samples without a border: {10, 20, 30} and {40, 50, 60} become one run from 10 to
    // 60, and the expected list stays the same.
    std::vector<tickType> whole;
    for (const auto& chunk : c.source) whole.insert(whole.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(c.expected, continued({whole}, c)) << c.name << ", as one chunk";
  }
}

// Two different answers: a kind without windows ignores the call, while a kind with windows throws
// when the source is null or of another kind.
TEST(ChunkWindows, OtherKindsDoNothingAndForeignSourcesAreRefused) {
  auto source = doubleNode({{1, 2}});
  auto changes = makeNode<vqTreeChanged>(0);
  // Even the foreign source does not make this call throw, and no chunk is added.
  changes->createDataChunk(source.get(), 0, 10, 0, false);
  EXPECT_EQ(0u, changes->size());
  auto aux = makeNode<vqAuxInSample>(0);
  EXPECT_THROW(aux->createDataChunk(source.get(), 0, 10, 0, false), VQException) << "aux inputs have windows";
  auto demod = makeNode<vqDemodSample>(0);
  EXPECT_THROW(demod->createDataChunk(source.get(), 0, 10, 0, false), VQException);
  EXPECT_THROW(demod->appendToDataChunk(nullptr, 0, 10, 0, false), VQException);
  // The refusal comes before the node is touched: neither failed call leaves an empty chunk
  // behind.
  EXPECT_EQ(0u, demod->size());
}

// The streamed kinds beside doubles and demodulator samples cut windows too.
TEST(ChunkWindows, AuxDioAndIntegerNodesCutWindows) {
  auto aux = makeNode<vqAuxInSample>(1);
  auto dio = makeNode<vqDioSample>(1);
  auto integers = makeNode<CoreInteger>(1);
  // All three sources get the same ten timestamps, 10 to 100 in steps of 10, so the results differ
  // only by the widening and by the continued window.
  for (tickType t = 10; t <= 100; t += 10) {
    aux->latestChunk().append(vqAuxInSample{t, double(t), 0});
    dio->latestChunk().append(vqDioSample{t, std::uint32_t(t)});
    integers->latestChunk().append(CoreInteger{t, std::int64_t(t)});
  }
  auto auxWindow = makeNode<vqAuxInSample>(0);
  auto dioWindow = makeNode<vqDioSample>(0);
  auto integerWindow = makeNode<CoreInteger>(0);
  // Only this window is widened, which adds 20 before the start and 60 at the end; the dio window
  // over the same times holds 30, 40 and 50.
  auxWindow->createDataChunk(aux.get(), 30, 60, 45, true);
  dioWindow->createDataChunk(dio.get(), 30, 60, 45, false);
  integerWindow->createDataChunk(integers.get(), 30, 60, 45, false);
  // The second window begins where the first ended. Without widening 60 was left out before and is
  // taken now, so the two join without gap or repeat, and 80 stays out.
  integerWindow->appendToDataChunk(integers.get(), 60, 80, 65, false);
  EXPECT_EQ(timestamps(*auxWindow), (std::vector<tickType>{20, 30, 40, 50, 60}));
  EXPECT_EQ(auxWindow->latestChunk().trigger, 45u);
  EXPECT_EQ(timestamps(*dioWindow), (std::vector<tickType>{30, 40, 50}));
  EXPECT_EQ(timestamps(*integerWindow), (std::vector<tickType>{30, 40, 50, 60, 70}));
}

// The value range of a chunk must follow the samples cut into it, not those of the whole source.
// The checks rely on value 0 of the built samples being equal to their timestamp.
TEST(ChunkWindows, WindowKeepsTheRangeInUse) {
  auto source = makeNode<vqDemodSample>();
  EventBuilder events;
  source->appendData(events.demod({10, 20, 30}));
  auto node = makeNode<vqDemodSample>(0);
  node->createDataChunk(source.get(), 10, 25, 0, false);
  // The window holds 10 and 20, so the maximum is 20 although the source goes up to 30.
  EXPECT_EQ(20.0, node->chunks().back()->minMax.value(0).max());
  node->appendToDataChunk(source.get(), 20, 40, 0, false);
  // Continuing the window brings in 30, and the stored range has to grow with it.
  EXPECT_EQ(30.0, node->chunks().back()->minMax.value(0).max());
}

namespace {

struct AlignCase {
  const char* name;
  // Chooses how the sample for the front is found: by computing its index from the sample
  // interval, or by searching the timestamps.
  bool fillHoles;
  tickType front;
  bool result;
  // The front is passed in and out: the node may move it to the timestamp of the sample it starts
  // with.
  tickType frontAfter;
  // Timestamps still in the node afterwards; samples before the front are dropped only when the
  // result is true.
  std::vector<tickType> left;
};

// A front of 95 is raised to the first sample at 100, but the result is false, so the caller has
// to align again with the new front. A front of 115 shows the two ways of finding a sample: by
// index, (115 - 100) / 10 is cut to 1, which gives 110; the search takes the first sample not
// before 115, which is 120.
const AlignCase kAlign[] = {
    {"front before the first sample", false, 95, false, 100, {100, 110, 120}},
    {"front on the first sample", false, 100, true, 100, {100, 110, 120}},
    {"front on a later sample", false, 110, true, 110, {110, 120}},
    {"front after the last sample", false, 125, false, 125, {100, 110, 120}},
    {"by index from the interval", true, 115, true, 110, {110, 120}},
    {"by search between samples", false, 115, true, 120, {120}},
};

}  // namespace

TEST(AlignFront, Table) {
  for (const AlignCase& c : kAlign) {
    auto node = makeNode<vqDemodSample>();
    node->fillHoles(c.fillHoles);
    EventBuilder events;
    node->appendData(events.demod({100, 110, 120}));
    // A copy, because the call changes its argument and the table is constant.
    tickType front = c.front;
    EXPECT_EQ(c.result, node->alignFront(front)) << c.name;
    EXPECT_EQ(c.frontAfter, front) << c.name;
    EXPECT_EQ(c.left, timestamps(*node)) << c.name;
  }
  auto empty = makeNode<vqDemodSample>();
  tickType front = 3;
  EXPECT_FALSE(empty->alignFront(front));
  // Doubles take no part in the alignment: the answer is true though the front of 3 lies behind
  // both samples. The last check covers the empty demodulator node as well, since both calls got
  // the same variable and neither may move it.
  auto doubles = doubleNode({{1, 2}});
  EXPECT_TRUE(doubles->alignFront(front));
  EXPECT_EQ(3u, front);
}
