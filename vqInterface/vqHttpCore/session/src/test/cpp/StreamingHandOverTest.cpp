// The session thread's hand-over of polled data, driven step by step with a
// clock of the test's own: switches, continuation, clearing, the recycled
// chunks, and a browser that stops polling while a recording runs.

#include "LogRecorder.hpp"
#include "SessionContext.hpp"
#include "StreamingHandOver.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace {

constexpr std::int64_t kSecond = 1000000000;
const std::string kDemod = "/dev0/demods/0/sample";

std::size_t samplesOf(const vqNode& node) {
  std::size_t count = 0;
  for (const auto& chunk : static_cast<const vqData<vqDemodSample>&>(node).chunks()) count += chunk->samples.size();
  return count;
}

vqNodePtr demodNode() {
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->grow(1);
  return node;
}

// Keeps what reaches the save engine and gives the emptied chunks back at
// once, as the engine does once it wrote them.
class RecordingTarget : public HandOverTarget {
public:
  void startEngine() override { ++starts; }
  void setSignals(const std::vector<std::string>& paths) override { signals = paths; }
  void queueData(DAQNodeTree& session, const StreamingTransitions_t& transitions, DAQNodeTree& recycler) override {
    batches.push_back(transitions);
    std::size_t count = 0;
    for (const auto& entry : session) {
      count += samplesOf(*entry.second);
      handed[entry.first] += samplesOf(*entry.second);
    }
    samples.push_back(count);
    if (prepared) {
      session.transferTo(kept, 1);
      recycler = *prepared;
    } else {
      session.transferAndClearTo(recycler, 1);
    }
  }
  void publishStatus() override { ++published; }
  void releaseFreedMemory() override { ++releases; }

  int starts = 0;
  int published = 0;
  int releases = 0;
  std::vector<std::string> signals;
  std::vector<StreamingTransitions_t> batches;
  std::vector<std::size_t> samples;
  std::map<std::string, std::size_t> handed;  // samples of each path the engine was given
  std::unique_ptr<DAQNodeTree> prepared;
  DAQNodeTree kept;
};

// One session's loop: every cycle is one run step, one poll of the data
// server (ten samples) and, unless the browser is away, one browser poll.
struct Loop {
  Loop() : handOver(tree, settings) {
    settings.clientDeadline_i = 10 * kSecond;
    tree[kDemod] = demodNode();
  }

  // The browser's poll is answered while the session thread waits for the
  // data server, before what the server sent is taken in.
  void cycle(std::int64_t now, bool streaming, bool browserPolls) {
    handOver.noteStreaming(streaming, tick);
    handOver.step(now, streaming, {kDemod}, target);
    handOver.streamingSeen(streaming);
    if (browserPolls) poll(now, streaming);
    take(10);
  }

  // The browser's poll has drawn the tree: what it saw is noted.
  void poll(std::int64_t now, bool streaming) {
    auto& node = static_cast<vqData<vqDemodSample>&>(*tree[kDemod]);
    for (const auto& chunk : node.chunks()) {
      for (const vqDemodSample& sample : chunk->samples) {
        if (drawn.empty() || sample.timestamp > drawn.back()) drawn.push_back(sample.timestamp);
      }
    }
    handOver.browserPolled(now, streaming, tick, {kDemod}, target);
  }

  // The session thread takes `count` samples of the data server in.
  void take(int count) {
    auto& node = static_cast<vqData<vqDemodSample>&>(*tree[kDemod]);
    for (int i = 0; i < count; ++i) {
      vqDemodSample sample;
      sample.timestamp = ++tick;
      node.chunks().back()->samples.push_back(sample);
    }
    handOver.dataTaken();
  }

  // A run step whose poll of the data server brings nothing, the browser
  // polling while the session thread waits.
  void quietCycle(std::int64_t now, bool streaming) {
    handOver.noteStreaming(streaming, tick);
    handOver.step(now, streaming, {kDemod}, target);
    handOver.streamingSeen(streaming);
    poll(now, streaming);
  }

  std::size_t buffered() { return samplesOf(*tree[kDemod]); }

  DAQNodeTree tree;
  StreamingSettings settings;
  StreamingHandOver handOver;
  RecordingTarget target;
  std::uint64_t tick = 0;
  std::vector<std::uint64_t> drawn;  // the time stamps the page drew, in order
};

// The session ends before its next deadline: a running recording, or one
// whose start is still pending, goes to the engine at once with its data and
// a switch-off; nothing is handed over after that, and a session that
// recorded nothing hands nothing over.
TEST(StreamingHandOver, TheSessionsEndSwitchesARecordingOffWithItsData) {
  struct Case {
    const char* name;
    bool handedOverBefore;  // the recording ran past one deadline
    std::size_t batches;
  };
  for (const Case& c : {Case{"running", true, 2}, Case{"start pending", false, 1}}) {
    SCOPED_TRACE(c.name);
    Loop loop;
    loop.cycle(1 * kSecond, true, true);
    if (c.handedOverBefore) loop.cycle(11 * kSecond, true, true);
    const std::int64_t now = (c.handedOverBefore ? 12 : 2) * kSecond;
    loop.cycle(now, true, true);
    ASSERT_EQ(loop.target.batches.size(), c.batches - 1);
    loop.handOver.finish(now + kSecond, loop.tick, {kDemod}, loop.target);
    ASSERT_EQ(loop.target.batches.size(), c.batches);
    const StreamingTransitions_t& last = loop.target.batches.back();
    ASSERT_FALSE(last.empty());
    EXPECT_FALSE(last.back().saving);
    EXPECT_FALSE(last.back().continuation);
    EXPECT_EQ(last.back().timeStamp, loop.tick);
    EXPECT_EQ(loop.target.samples.back(), 20u);
    EXPECT_EQ(loop.target.starts, 1);
    loop.cycle(30 * kSecond, true, true);
    loop.handOver.finish(31 * kSecond, loop.tick, {kDemod}, loop.target);
    EXPECT_EQ(loop.target.batches.size(), c.batches);
  }
  Loop idle;
  idle.cycle(1 * kSecond, false, true);
  idle.handOver.finish(2 * kSecond, idle.tick, {kDemod}, idle.target);
  EXPECT_TRUE(idle.target.batches.empty());
  EXPECT_EQ(idle.target.starts, 0);
}

// A stop hands its recording over at once, its start and stop together,
// whatever the deadline; a start waits for the deadline, and a quiet
// interval carries one continuation.
TEST(StreamingHandOver, AStopHandsOverAtOnceAndAQuietIntervalCarriesOneContinuation) {
  Loop loop;
  loop.cycle(1 * kSecond, true, true);
  EXPECT_TRUE(loop.target.batches.empty()) << "a start waits for the deadline";
  loop.cycle(2 * kSecond, false, true);
  ASSERT_EQ(loop.target.batches.size(), 1u) << "the stop is written at once, not at 10 s";
  const StreamingTransitions_t& first = loop.target.batches[0];
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(first[0].saving);
  EXPECT_FALSE(first[1].saving);
  EXPECT_LT(first[0].timeStamp, first[1].timeStamp);
  EXPECT_EQ(first[1].timeStamp, loop.tick - 10) << "the stop falls after the data polled before it";
  EXPECT_EQ(loop.target.samples[0], 10u);
  for (const auto& t : first) EXPECT_FALSE(t.continuation);
  EXPECT_EQ(loop.target.starts, 1);
  EXPECT_EQ(loop.target.signals, std::vector<std::string>{kDemod});
  EXPECT_EQ(loop.settings.clientDeadline_i, 12 * kSecond);

  loop.cycle(3 * kSecond, true, true);
  loop.cycle(11 * kSecond, true, true);
  ASSERT_EQ(loop.target.batches.size(), 1u);
  loop.cycle(13 * kSecond, true, true);
  ASSERT_EQ(loop.target.batches.size(), 2u);
  ASSERT_EQ(loop.target.batches[1].size(), 1u);
  EXPECT_TRUE(loop.target.batches[1][0].saving);
  EXPECT_FALSE(loop.target.batches[1][0].continuation);

  loop.cycle(24 * kSecond, true, true);
  ASSERT_EQ(loop.target.batches.size(), 3u);
  ASSERT_EQ(loop.target.batches[2].size(), 1u);
  EXPECT_TRUE(loop.target.batches[2][0].continuation);
  EXPECT_TRUE(loop.target.batches[2][0].saving);
  EXPECT_EQ(loop.target.starts, 1) << "the engine starts once";
  EXPECT_EQ(loop.target.published, 3);
}

TEST(StreamingHandOver, WithoutRecordingTheDeadlineClearsTheBuffersAndStartsNothing) {
  Loop loop;
  loop.cycle(1 * kSecond, false, true);
  loop.cycle(5 * kSecond, false, true);
  EXPECT_EQ(loop.buffered(), 20u);
  loop.handOver.recycler()["/dev0/other"] = demodNode();
  loop.cycle(11 * kSecond, false, true);
  EXPECT_TRUE(loop.target.batches.empty());
  EXPECT_EQ(loop.target.starts, 0);
  EXPECT_EQ(loop.buffered(), 10u) << "only the poll after the deadline stays";
  EXPECT_TRUE(loop.handOver.recycler().empty());
  EXPECT_EQ(loop.settings.clientDeadline_i, 21 * kSecond);
}

TEST(StreamingHandOver, EveryNodeGetsItsRecycledChunkBackOrANewOne) {
  Loop loop;
  loop.tree.clear();
  for (const char* path : {"/dev0/a", "/dev0/b", "/dev0/c"}) loop.tree[path] = demodNode();
  loop.tree[kDemod] = demodNode();
  // "/dev0/0" sorts before every node and goes; "/dev0/bb" stays the
  // candidate past "/dev0/b" until "/dev0/c" passes it; "/dev0/z" is after
  // all nodes and stays.
  auto prepared = std::make_unique<DAQNodeTree>();
  for (const char* path : {"/dev0/0", "/dev0/b", "/dev0/bb", "/dev0/z"}) (*prepared)[path] = demodNode();
  const auto recycledB = static_cast<vqData<vqDemodSample>&>(*(*prepared)["/dev0/b"]).chunks().front();
  loop.target.prepared = std::move(prepared);

  loop.cycle(1 * kSecond, true, true);
  loop.cycle(11 * kSecond, true, true);
  ASSERT_EQ(loop.target.batches.size(), 1u);
  for (const auto& entry : loop.tree) EXPECT_EQ(entry.second->size(), 1u) << entry.first;
  EXPECT_EQ(static_cast<vqData<vqDemodSample>&>(*loop.tree["/dev0/b"]).chunks().front(), recycledB);
  DAQNodeTree& recycler = loop.handOver.recycler();
  EXPECT_EQ(recycler.count("/dev0/0"), 0u);
  EXPECT_EQ(recycler.count("/dev0/bb"), 0u) << "dropped once a later node passed it";
  EXPECT_EQ(recycler.count("/dev0/z"), 1u);
}

// A recording hands the engine the data of its recorded nodes only: a node
// the page shows but does not record (a scope's waves) is emptied at the
// hand-over, as without a recording, rather than waiting in the engine's
// queue, where after a long stall it held the whole stall's backlog.
TEST(StreamingHandOver, TheEngineIsGivenOnlyTheRecordedNodesData) {
  const std::string shown = "/dev0/demods/1/sample";
  Loop loop;
  loop.tree[shown] = demodNode();
  auto& shownChunk = *static_cast<vqData<vqDemodSample>&>(*loop.tree[shown]).chunks().back();
  for (std::uint64_t t = 1; t <= 1000; ++t) {
    vqDemodSample sample;
    sample.timestamp = t;
    shownChunk.samples.push_back(sample);
  }
  loop.cycle(1 * kSecond, true, true);
  loop.cycle(11 * kSecond, true, true);
  ASSERT_EQ(loop.target.batches.size(), 1u);
  EXPECT_EQ(loop.target.handed[kDemod], 10u) << "every recorded sample reaches the engine";
  EXPECT_EQ(loop.buffered(), 10u) << "the poll after the hand-over stays";
  EXPECT_EQ(loop.target.handed[shown], 0u) << "the engine holds nothing it does not write";
  EXPECT_EQ(loop.tree[shown]->size(), 1u);
  EXPECT_EQ(samplesOf(*loop.tree[shown]), 0u) << "what the page drew is gone from the session as well";
}

// A poll that took a backlog at once (a stalled server's, as it returns)
// leaves its memory freed among live blocks, where the allocator keeps it:
// the step that lets go of the interval gives it back, once; ordinary polls
// ask for nothing. So with a recording, without, and once the page went away.
TEST(StreamingHandOver, TheStepThatLetsGoOfABacklogGivesItsMemoryBack) {
  struct Case {
    const char* name;
    bool streaming;
    bool browserPolls;
  };
  for (const Case& c : {Case{"recording", true, true}, Case{"idle", false, true}, Case{"page gone", false, false}}) {
    SCOPED_TRACE(c.name);
    Loop loop;
    std::int64_t now = 1 * kSecond;
    for (; now <= 30 * kSecond; now += kSecond) loop.cycle(now, c.streaming, c.browserPolls || now == kSecond);
    EXPECT_EQ(loop.target.releases, 0) << "ordinary polls";
    loop.handOver.dataTaken(kBacklogEvents);
    const int before = c.streaming ? int(loop.target.batches.size()) : 0;
    for (const std::int64_t end = now + 30 * kSecond; now <= end; now += kSecond) {
      loop.cycle(now, c.streaming, c.browserPolls);
    }
    EXPECT_EQ(loop.target.releases, 1);
    if (c.streaming) {
      EXPECT_GT(int(loop.target.batches.size()), before);
    }
  }
}

// A browser that stops polling (a throttled background tab).
struct AbsentCase {
  const char* name;
  bool streaming;
  std::size_t batches;       // hand-overs up to 31 s
  std::size_t bufferedAt19;  // samples still in the session at 19 s
  std::size_t bufferedAt31;
};

TEST(StreamingHandOver, ABrowserThatStopsPollingLosesNoRecordingButUnrecordedBuffersAreCleared) {
  const AbsentCase cases[] = {
      // Recording: every deadline hands the interval over.
      {"recording", true, 2, 90, 100},
      // Not recording: kept until the grace time passed, then cleared.
      {"idle", false, 0, 190, 110},
  };
  for (const AbsentCase& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    std::size_t polled = 0;
    std::int64_t now = 1 * kSecond;
    std::size_t at19 = 0;
    for (; now <= 31 * kSecond; now += kSecond) {
      loop.cycle(now, c.streaming, now == 1 * kSecond);
      polled += 10;
      if (now == 19 * kSecond) at19 = loop.buffered();
    }
    EXPECT_EQ(loop.target.batches.size(), c.batches);
    EXPECT_EQ(at19, c.bufferedAt19);
    EXPECT_EQ(loop.buffered(), c.bufferedAt31);
    if (c.streaming) {
      std::size_t saved = 0;
      for (std::size_t n : loop.target.samples) saved += n;
      EXPECT_EQ(saved + loop.buffered(), polled) << "every polled sample reached the engine or waits for it";
    }
  }
}

// The browser polls while the session thread waits for a quiet server: the
// empty poll that follows leaves the browser present, so the deadline hands
// over (here: clears) instead of counting the browser's grace time.
TEST(StreamingHandOver, AQuietServerDoesNotMakeAPollingBrowserLookAbsent) {
  Loop loop;
  loop.cycle(1 * kSecond, false, true);
  loop.quietCycle(5 * kSecond, false);
  loop.quietCycle(11 * kSecond, false);
  EXPECT_EQ(loop.buffered(), 0u) << "the hand-over cleared the buffers";
  EXPECT_EQ(loop.settings.clientDeadline_i, 21 * kSecond);
}

// A browser that polls at every step of a session whose data server sends
// at every step is there, whether its poll is answered while the session
// thread waits for the server or between two steps: every deadline hands
// over and nothing tells of an absent client.
TEST(StreamingHandOver, ABrowserPollingWhileTheSessionWaitsForABusyServerIsPresent) {
  for (const bool duringWait : {true, false}) {
    SCOPED_TRACE(duringWait ? "answered during the wait" : "answered between two steps");
    const test::LogRecorder log;
    Loop loop;
    for (std::int64_t now = 1 * kSecond; now <= 31 * kSecond; now += kSecond) {
      loop.handOver.noteStreaming(false, loop.tick);
      loop.handOver.step(now, false, {kDemod}, loop.target);
      loop.handOver.streamingSeen(false);
      if (duringWait) loop.poll(now, false);
      loop.take(1);
      if (!duringWait) loop.poll(now, false);
    }
    // Hand-overs at 11 s and 22 s, each moving the deadline on by 10 s.
    EXPECT_EQ(loop.settings.clientDeadline_i, 32 * kSecond);
    EXPECT_EQ(loop.buffered(), 10u) << "cleared at the last hand-over";
    for (const std::string& text : log.texts()) {
      EXPECT_EQ(text.find("Client does not call in"), std::string::npos) << text;
    }
  }
}

// A page polling at its own pace while the session thread steps every
// 20 ms and takes two samples at each step: whether its poll falls into the
// session thread's wait (the data of that step arrives after the page drew)
// or between two steps, every sample reaches the page in order, no
// hand-over or clear takes one away before it is drawn, nothing tells of an
// absent client, and a recording loses nothing either.
TEST(StreamingHandOver, APollingPageDrawsEverySampleAndIsNeverTakenForAbsent) {
  struct Case {
    const char* name;
    std::int64_t pollPeriodMs;
    bool duringWait;
    bool streaming;
  };
  const Case cases[] = {
      {"30 a second, answered during the wait", 33, true, false},
      {"30 a second, answered between steps", 33, false, false},
      {"a loaded page, 2.5 a second, during the wait", 400, true, false},
      {"a throttled tab, once a second, during the wait", 1000, true, false},
      {"30 a second while recording, during the wait", 33, true, true},
      {"a loaded page while recording, during the wait", 400, true, true},
  };
  constexpr std::int64_t kMs = 1000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::LogRecorder log;
    Loop loop;
    std::int64_t nextPoll = 0;
    for (std::int64_t now = 20 * kMs; now <= 35 * kSecond; now += 20 * kMs) {
      loop.handOver.noteStreaming(c.streaming, loop.tick);
      loop.handOver.step(now, c.streaming, {kDemod}, loop.target);
      loop.handOver.streamingSeen(c.streaming);
      const bool polls = now >= nextPoll;
      if (polls) nextPoll += c.pollPeriodMs * kMs;
      if (polls && c.duringWait) loop.poll(now, c.streaming);
      loop.take(2);
      if (polls && !c.duringWait) loop.poll(now, c.streaming);
    }
    ASSERT_FALSE(loop.drawn.empty());
    EXPECT_EQ(loop.drawn.front(), 1u);
    std::size_t gaps = 0;
    for (std::size_t i = 1; i < loop.drawn.size(); ++i) gaps += loop.drawn[i] != loop.drawn[i - 1] + 1 ? 1 : 0;
    EXPECT_EQ(gaps, 0u) << "drawn " << loop.drawn.size() << " of " << loop.tick;
    EXPECT_GE(loop.drawn.back() + 2 * std::uint64_t(c.pollPeriodMs / 20 + 1), loop.tick);
    EXPECT_GT(loop.settings.clientDeadline_i, 30 * kSecond) << "every deadline handed over";
    for (const std::string& text : log.texts()) {
      EXPECT_EQ(text.find("Client does not call in"), std::string::npos) << text;
    }
    if (c.streaming) {
      EXPECT_GE(loop.target.batches.size(), 3u);
      std::size_t saved = 0;
      for (std::size_t n : loop.target.samples) saved += n;
      EXPECT_EQ(saved + loop.buffered(), loop.tick) << "every sample reached the engine or waits for it";
    }
  }
}

TEST(StreamingHandOver, DeadlinesSaturateInsteadOfWrapping) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(addSeconds(5, 2), 5 + 2 * kSecond);
  EXPECT_EQ(addSeconds(max - kSecond, 10), max);
  EXPECT_EQ(addSeconds(0, max), max);
  EXPECT_EQ(addSeconds(0, -max), std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace norvex
