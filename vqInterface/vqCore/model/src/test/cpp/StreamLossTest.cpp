// Lost samples in every evenly timed stream: demodulator, aux-input and DIO
// samples go through one gap check, whose count and flags the clients read
// back (sampleLossOf), and the recorder's windows tell the loss inside them.

#include "DAQNode.hpp"
#include "EventBuilder.hpp"
#include "SampleLoss.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace norvex;
using namespace norvex::test;

namespace {

std::vector<tickType> run(tickType from, tickType step, std::size_t n) {
  std::vector<tickType> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(from + i * step);
  return out;
}

std::vector<tickType> without(std::vector<tickType> stamps, std::size_t first, std::size_t count) {
  stamps.erase(stamps.begin() + std::ptrdiff_t(first), stamps.begin() + std::ptrdiff_t(first + count));
  return stamps;
}

// The latest chunk's header, read by the test itself.
ContinousTime& headerOf(vqNode& node) {
  if (auto* aux = dynamic_cast<vqData<vqAuxInSample>*>(&node)) return *aux->chunks().back();
  if (auto* dio = dynamic_cast<vqData<vqDioSample>*>(&node)) return *dio->chunks().back();
  return *dynamic_cast<vqData<vqDemodSample>&>(node).chunks().back();
}

// One stream kind: its node, and an event of its records at given stamps.
struct Kind {
  const char* name;
  const char* path;
  std::function<vqNodePtr()> node;
  std::function<VQEvent&(EventBuilder&, const std::vector<tickType>&)> event;
  bool placeholders;  // NaN rows where samples were lost
};

const Kind kKinds[] = {
    {"demodulator", "/dev0/demods/0/sample", [] { return vqNodePtr(makeNode<vqDemodSample>()); },
     [](EventBuilder& b, const std::vector<tickType>& t) -> VQEvent& { return b.demod(t); }, true},
    {"aux inputs", "/dev0/auxins/0/sample", [] { return vqNodePtr(makeNode<vqAuxInSample>()); },
     [](EventBuilder& b, const std::vector<tickType>& t) -> VQEvent& {
       std::vector<VQAuxInSample> r;
       r.reserve(t.size());
       for (tickType s : t) r.push_back(VQAuxInSample{s, 0.5, -0.5});
       return b.records(VQ_VALUE_TYPE_AUXIN_SAMPLE, r, "/dev0/auxins/0/sample");
     },
     true},
    {"DIO", "/dev0/dios/0/input", [] { return vqNodePtr(makeNode<vqDioSample>()); },
     [](EventBuilder& b, const std::vector<tickType>& t) -> VQEvent& {
       std::vector<VQDIOSample> r;
       r.reserve(t.size());
       for (tickType s : t) r.push_back(VQDIOSample{s, 7, 0});
       return b.records(VQ_VALUE_TYPE_DIO_SAMPLE, r, "/dev0/dios/0/input");
     },
     false},
};

// The stream as its events come; `restartBefore` marks the stream as its
// user's set does, before that event (index), with the mark's span.
struct Fault {
  const char* name;
  std::vector<std::vector<tickType>> events;
  tickType lost;
  bool blockloss;
  int restartBefore = -1;
  tickType restartSpan = 0;
};

const Fault kFaults[] = {
    {"none", {run(1000, 10, 5), run(1050, 10, 5)}, 0, false},
    {"two dropped inside one event", {run(1000, 10, 3), without(run(1030, 10, 8), 2, 2)}, 2, false},
    {"three dropped between events", {run(1000, 10, 5), run(1080, 10, 4)}, 3, true},
    {"dropped in two events", {without(run(1000, 10, 8), 3, 1), run(1100, 10, 3)}, 1 + 2, true},
    // The device's top rate (14 MSa/s on a 1.8 GHz clock, 128 ticks), a long
    // event losing samples in three places.
    {"top rate",
     {without(without(without(run(1 << 20, 128, 20000), 15000, 7), 9000, 1), 100, 2),
      run((1 << 20) + 20005 * 128, 128, 3)},
     10 + 5,
     true},
    // A stalled data server: the device's datagrams of 25 s at 10 kSa/s gone.
    {"stall", {run(0, 180000, 50), run(tickType(180000) * 250050, 180000, 50)}, 250000, true},
    // Switched off and on by its user, who said so through the connection:
    // the gap is where the stream began again, also on a new grid.
    {"off and on, marked", {run(1000, 10, 5), run(90000, 10, 5), run(90050, 10, 3)}, 0, false, 1, 100000},
    {"off and on at a new rate, marked", {run(1000, 10, 5), run(90000, 20, 5), run(90100, 20, 3)}, 0, false, 1, 100000},
    {"off and on, a later loss on the new grid",
     {run(1000, 10, 5), run(90000, 20, 5), run(90140, 20, 3)},
     2,
     true,
     1,
     100000},
    // A mark whose stream never stopped lapses: a loss after it is a loss.
    {"mark lapsed", {run(1000, 10, 5), run(1050, 10, 20), run(1290, 10, 3)}, 4, true, 1, 100},
    // A few samples dropped right after a set that did not stop the stream.
    {"marked, a short drop", {run(1000, 10, 5), run(1080, 10, 5)}, 3, true, 1, 100000},
    {"off and on, not told", {run(1000, 10, 5), run(90000, 10, 5)}, 8895, true},
    // A rate changed while the stream runs is no gap.
    {"rate lowered", {run(1000, 10, 5), run(1060, 20, 6)}, 0, false},
    {"rate raised", {run(1000, 40, 5), run(1200, 10, 6)}, 0, false},
};

struct Case {
  const Kind* kind;
  const Fault* fault;
};

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Kind& k : kKinds) {
    for (const Fault& f : kFaults) cases.push_back({&k, &f});
  }
  return cases;
}

class StreamLoss : public ::testing::TestWithParam<Case> {};

TEST_P(StreamLoss, CountedAndFlaggedAlikeForEveryKind) {
  const Kind& kind = *GetParam().kind;
  const Fault& fault = *GetParam().fault;
  DAQNodeTree tree;
  vqNodePtr node = kind.node();
  node->fillHoles(true);
  tree[kind.path] = node;
  std::size_t received = 0;
  for (std::size_t i = 0; i < fault.events.size(); ++i) {
    if (int(i) == fault.restartBefore) headerOf(*node).markRestart(fault.restartSpan, 1000);
    EventBuilder b;
    node->appendData(kind.event(b, fault.events[i]));
    received += fault.events[i].size();
  }
  const ContinousTime& header = headerOf(*node);
  const SampleLossFound found = sampleLossOf(tree);
  EXPECT_EQ(found.lost, fault.lost);
  EXPECT_EQ(found.path, fault.lost > 0 ? kind.path : "");
  EXPECT_EQ(header.dataloss, fault.lost > 0);
  EXPECT_EQ(header.blockloss, fault.blockloss);
  EXPECT_EQ(node->size(), 1u);
  const std::size_t rows = kind.placeholders ? received + fault.lost : received;
  if (const auto* aux = dynamic_cast<const vqData<vqAuxInSample>*>(node.get())) {
    EXPECT_EQ(aux->chunks().back()->samples.size(), rows);
  } else if (const auto* dio = dynamic_cast<const vqData<vqDioSample>*>(node.get())) {
    EXPECT_EQ(dio->chunks().back()->samples.size(), rows);
  } else {
    EXPECT_EQ(dynamic_cast<const vqData<vqDemodSample>&>(*node).chunks().back()->samples.size(), rows);
  }
}

INSTANTIATE_TEST_SUITE_P(KindsAndFaults, StreamLoss, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = std::string(info.param.kind->name) + "_" + info.param.fault->name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(StreamLossRaise, EveryKindRaisesWithThePathAfterAppending) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    vqNodePtr node = kind.node();
    node->fillHoles(true);
    node->throwIfSampleLoss(true);
    EventBuilder first, second;
    node->appendData(kind.event(first, run(1000, 10, 5)));
    try {
      node->appendData(kind.event(second, run(1100, 10, 2)));
      ADD_FAILURE() << "no error for lost samples";
    } catch (const VQAPISampleLoss& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Sample loss in '") + kind.path + "' detected.");
    }
    EXPECT_EQ(headerOf(*node).lost_i, 5u);
  }
}

// A window the recorder cuts holds the stream's own count of what is missing
// in it: placeholders, and gaps where the polled stream made none.
TEST(StreamLossWindows, AWindowTellsTheLossInsideItOnly) {
  struct WindowCase {
    const char* name;
    bool fillHoles;
    tickType t0, t1;
    tickType lost;
  } const cases[] = {
      {"gap inside, placeholders", true, 1000, 1200, 3},
      {"gap inside, no placeholders", false, 1000, 1200, 3},
      {"gap before the window", true, 1150, 1300, 0},
      {"gap after the window", false, 1000, 1060, 0},
  };
  // Samples every 10 ticks from 1000; 1070, 1080 and 1090 lost.
  const std::vector<tickType> stamps = without(run(1000, 10, 30), 7, 3);
  for (const Kind& kind : kKinds) {
    for (const WindowCase& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
      vqNodePtr source = kind.node();
      source->fillHoles(c.fillHoles);
      EventBuilder first, rest;
      source->appendData(kind.event(first, {stamps.begin(), stamps.begin() + 3}));
      source->appendData(kind.event(rest, {stamps.begin() + 3, stamps.end()}));
      vqNodePtr window = source->copyEmpty();
      window->createDataChunk(source.get(), c.t0, c.t1, 1, true);
      const ContinousTime& header = headerOf(*window);
      EXPECT_EQ(header.lost_i, c.lost);
      EXPECT_EQ(header.dataloss, c.lost > 0);
      EXPECT_EQ(header.trigger, 1u);
      // A continued window counts its whole run again, not twice.
      window->appendToDataChunk(source.get(), c.t0, c.t1, 1, true);
      EXPECT_EQ(headerOf(*window).lost_i, c.lost);
    }
  }
}

// A recording switched on or off inside a chunk takes its part of it: the
// part tells the loss inside it, not a gap of the chunk outside it.
TEST(StreamLossSplit, ARecordingsPartTellsItsOwnLoss) {
  const auto on = [](tickType t) { return StreamingTransition{t, true, false, 0, {}}; };
  const auto off = [](tickType t) { return StreamingTransition{t, false, false, 0, {}}; };
  struct SplitCase {
    const char* name;
    StreamingTransitions_t transitions;
    std::vector<tickType> lost;  // per part
  } const cases[] = {
      {"the whole chunk", {on(900)}, {3}},
      {"switched on after the gap", {on(1085)}, {0}},
      {"switched off before the gap", {off(1045)}, {0}},
      {"off before the gap, on after it", {off(1045), on(1085)}, {0, 0}},
      {"switched on before the gap", {on(1020)}, {3}},
      {"on and off around the gap", {on(1020), off(1100)}, {3}},
  };
  // Samples every 10 ticks from 1000; 1050, 1060 and 1070 lost between two
  // events.
  for (const Kind& kind : kKinds) {
    for (const SplitCase& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
      vqNodePtr source = kind.node();
      source->fillHoles(true);
      EventBuilder first, second;
      source->appendData(kind.event(first, run(1000, 10, 5)));
      source->appendData(kind.event(second, run(1080, 10, 5)));
      ASSERT_EQ(headerOf(*source).lost_i, 3u);
      vqNodeList parts;
      source->split(parts, c.transitions, true);
      ASSERT_EQ(parts.size(), c.lost.size());
      for (std::size_t i = 0; i < parts.size(); ++i) {
        const ContinousTime& header = headerOf(*parts[i]);
        EXPECT_EQ(header.lost_i, c.lost[i]) << "part " << i;
        EXPECT_EQ(header.dataloss, c.lost[i] > 0) << "part " << i;
      }
    }
  }
}

// A chunk handed over (moved out of the node, as the web session hands its
// polled chunk to the recording) leaves the node where the stream stood: the
// chunk grown or recycled into it finds a gap across the hand-over.
TEST(StreamLossHandOver, AGapAcrossAHandOverIsFoundInTheNextChunk) {
  for (const Kind& kind : kKinds) {
    for (const bool recycled : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) + (recycled ? ": recycled chunk" : ": grown chunk"));
      vqNodePtr node = kind.node();
      node->fillHoles(true);
      EventBuilder first, second;
      node->appendData(kind.event(first, run(1000, 10, 5)));
      vqNodePtr away = node->copyEmpty();
      node->transfer(away, 1);
      if (recycled) {
        away->transferRecycle(node, 1);
      } else {
        node->grow(1);
      }
      node->appendData(kind.event(second, run(1080, 10, 5)));
      const ContinousTime& header = headerOf(*node);
      EXPECT_EQ(header.lost_i, 3u);
      EXPECT_TRUE(header.dataloss);
    }
  }
}

}  // namespace
