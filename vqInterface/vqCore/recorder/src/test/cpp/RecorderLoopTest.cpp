// The recorder module on a scripted server: its parameters and clamps, and
// its loop fed synthetic events in process (windows, completion and save,
// history limits, retrigger, manual and continuous recording, find-level,
// reads with and without keep).

#include "DAQRecorder.hpp"
#include "EventBuilder.hpp"
#include "LogRecorder.hpp"
#include "ModuleFixture.hpp"
#include "NodePropertyTable.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace norvex {
namespace test {
namespace {

constexpr const char* kDemod = "/dev0/demods/0/sample";
constexpr const char* kAux = "/dev0/auxins/0/sample";
constexpr const char* kLowpass = "/dev0/trigger/0/lowpass";
constexpr const char* kLateAux = "/dev0/auxins/1/sample";

// A square of +-1 sampled every 100 ticks, rising at 2000, 6000, 10000, ...:
// rising crossings at 1950, 5950, 9950, ...
double square(tickType t) { return (t / 2000) % 2 == 1 ? 1.0 : -1.0; }

template <typename T>
std::shared_ptr<vqData<T>> nodeOf(const DAQNodeTree& tree, const std::string& path) {
  const auto found = tree.find(path);
  return found == tree.end() ? nullptr : std::dynamic_pointer_cast<vqData<T>>(found->second);
}

double doubleParam(DAQBase& module, const std::string& path) {
  DAQNodeTree tree;
  module.get(path, tree);
  return tree.begin()->second->toDouble();
}

std::int64_t intParam(DAQBase& module, const std::string& path) {
  DAQNodeTree tree;
  module.get(path, tree);
  return std::dynamic_pointer_cast<vqData<CoreInteger>>(tree.begin()->second)->latestChunk().samples.back().value;
}

std::string textParam(DAQBase& module, const std::string& path) {
  DAQNodeTree tree;
  module.get(path, tree);
  return std::dynamic_pointer_cast<vqData<std::string>>(tree.begin()->second)->latestChunk().samples.back();
}

class RecorderLoop : public ::testing::Test {
protected:
  void SetUp() override { server.setValue("/dev0/clockbase", doubleValue(1e6)); }

  std::unique_ptr<DAQRecorder> make(double bufferSize = 10.0, std::uint64_t flags = 0) {
    return std::make_unique<DAQRecorder>(carrier, "127.0.0.1", server.port(), VQ_API_VERSION_5, bufferSize, 1, flags,
                                         "");
  }

  // The edge trigger on demodulator 0's x, window [-1 ms, +1 ms).
  std::unique_ptr<DAQRecorder> makeEdgeRecorder(std::int64_t count, const char* path = "demods/0/sample",
                                                std::int64_t source = 0) {
    auto recorder = make();
    recorder->set("trigger/device", std::string("dev0"));
    recorder->set("trigger/0/path", std::string(path));
    recorder->set("trigger/0/source", source);
    recorder->set("trigger/0/count", count);
    recorder->set("trigger/0/delay", -0.001);
    recorder->set("trigger/0/duration", 0.002);
    recorder->impl().run();
    recorder->execute();
    recorder->impl().run();
    return recorder;
  }

  // Streams of the square from `from` to `to` in events of ten samples:
  // demodulator x and, when asked, aux input 0.
  void feed(DAQRecorder& recorder, tickType from, tickType to, bool demod = true, bool aux = true) {
    fedTo_i = to;
    fedDemod_i = demod;
    fedAux_i = aux;
    for (tickType first = from; first < to; first += 1000) {
      std::vector<VQDemodSample> demods;
      std::vector<VQAuxInSample> auxes;
      for (tickType t = first; t < first + 1000 && t < to; t += 100) {
        VQDemodSample d{};
        d.timeStamp = t;
        d.x = square(t);
        demods.push_back(d);
        auxes.push_back(VQAuxInSample{t, square(t), 0});
      }
      if (demod) recorder.impl().processEvent(events.records(VQ_VALUE_TYPE_DEMOD_SAMPLE, demods, kDemod));
      if (aux) recorder.impl().processEvent(events.records(VQ_VALUE_TYPE_AUXIN_SAMPLE, auxes, kAux));
    }
  }

  // The cut happens at the second evaluation: a window waits until the
  // evaluation before has seen data past its start. The streams go on for
  // 1000 ticks in between.
  void evaluateTwice(DAQRecorder& recorder) {
    recorder.impl().evaluateNow();
    feed(recorder, fedTo_i, fedTo_i + 1000, fedDemod_i, fedAux_i);
    recorder.impl().evaluateNow();
  }

  // A read with the module's thread serving it.
  static DAQNodeTree readWithThread(DAQRecorder& recorder, bool keep) {
    DAQNodeTree tree;
    recorder.start();
    recorder.read(tree, keep);
    recorder.stop();
    for (int i = 0; i < 500 && !recorder.stopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return tree;
  }

  TemporaryHome home;
  RecordingWriter writer;
  ConnectionFakeServer server;
  exception::ExceptionCarrier carrier;
  EventBuilder events;
  tickType fedTo_i = 0;
  bool fedDemod_i = true, fedAux_i = true;
};

TEST_F(RecorderLoop, AFreshModuleReadsItsDefaults) {
  auto recorder = make(0.01);
  struct Case {
    const char* path;
    double value;
  } const numbers[] = {
      {"trigger/buffersize", 0.05},  {"trigger/clearhistory", 0}, {"trigger/historylength", 100000},
      {"trigger/fileformat", 0},     {"trigger/endless", 0},      {"trigger/triggered", 0},
      {"trigger/forcetrigger", 0},   {"trigger/0/type", 1},       {"trigger/0/edge", 1},
      {"trigger/0/source", 2},       {"trigger/0/count", 1},      {"trigger/0/level", 0},
      {"trigger/0/hysteresis", 0},   {"trigger/0/findlevel", 0},  {"trigger/0/holdoff/count", 0},
      {"trigger/0/holdoff/time", 0}, {"trigger/0/delay", 0},      {"trigger/0/duration", 0.01},
      {"trigger/0/bandwidth", 0},    {"trigger/0/bits", 1},       {"trigger/0/bitmask", 1},
      {"trigger/0/hwtrigsource", 1}, {"trigger/0/retrigger", 0},  {"trigger/0/pulse/min", 0},
      {"trigger/0/pulse/max", 0},
  };
  for (const Case& c : numbers) EXPECT_EQ(doubleParam(*recorder, c.path), c.value) << c.path;
  EXPECT_EQ(textParam(*recorder, "trigger/device"), "");
  EXPECT_EQ(textParam(*recorder, "trigger/filename"), "");
  EXPECT_EQ(textParam(*recorder, "trigger/0/path"), "");
  EXPECT_EQ(recorder->progress(), 0.0);
  EXPECT_TRUE(recorder->finished());
  std::vector<std::string> listed;
  recorder->listNodes("trigger/*", 1, listed);
  EXPECT_EQ(listed.size(), 10u + 19u);
}

// A window that does not fit in the buffer is bounded, and the bound is told
// once in a warning; a window that fits (below or at the buffer) is kept as
// asked and tells nothing.
TEST_F(RecorderLoop, ClampsBufferDelayAndDurationWritesThemBackAndTellsTheBound) {
  struct Case {
    double buffer, delay, duration;
    double bufferAfter, delayAfter, durationAfter;
    const char* told;
  } const cases[] = {
      {0.05, -0.1, 0.01, 0.05, -0.05, 0.01,
       "The window of trigger 0 (delay -0.1 s, duration 0.01 s) does not fit in the buffer of 0.05 s "
       "('trigger/buffersize'); it is bounded to delay -0.05 s, duration 0.01 s."},
      {0.05, 0.04, 0.02, 0.05, 0.03, 0.02,
       "The window of trigger 0 (delay 0.04 s, duration 0.02 s) does not fit in the buffer of 0.05 s "
       "('trigger/buffersize'); it is bounded to delay 0.03 s, duration 0.02 s."},
      {0.05, 0.0, 0.2, 0.05, 0.0, 0.05,
       "The window of trigger 0 (delay 0 s, duration 0.2 s) does not fit in the buffer of 0.05 s "
       "('trigger/buffersize'); it is bounded to delay 0 s, duration 0.05 s."},
      {0.1, 0.0, 3.0, 0.1, 0.0, 0.1,
       "The window of trigger 0 (delay 0 s, duration 3 s) does not fit in the buffer of 0.1 s "
       "('trigger/buffersize'); it is bounded to delay 0 s, duration 0.1 s."},
      {0.1, 0.0, 0.05, 0.1, 0.0, 0.05, nullptr},  // below the buffer
      {0.1, 0.0, 0.1, 0.1, 0.0, 0.1, nullptr},    // at the buffer
      {0.1, -0.1, 0.1, 0.1, -0.1, 0.1, nullptr},  // reaching back the whole buffer
      {0.0, 0.0, 0.01, 0.05, 0.0, 0.01, nullptr},
      {1e9, 0.0, 0.01, 1e6, 0.0, 0.01, nullptr},
  };
  const std::string prefix = "The window of trigger ";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.buffer) + " " + std::to_string(c.delay) + " " + std::to_string(c.duration));
    auto recorder = make(1.0);
    LogRecorder log;
    recorder->set("trigger/buffersize", c.buffer);
    recorder->set("trigger/0/delay", c.delay);
    recorder->set("trigger/0/duration", c.duration);
    recorder->impl().run();
    EXPECT_EQ(doubleParam(*recorder, "trigger/buffersize"), c.bufferAfter);
    EXPECT_NEAR(doubleParam(*recorder, "trigger/0/delay"), c.delayAfter, 1e-15);
    EXPECT_NEAR(doubleParam(*recorder, "trigger/0/duration"), c.durationAfter, 1e-15);
    // The values written back fit: later steps tell nothing more.
    recorder->set("trigger/endless", std::int64_t(0));
    recorder->impl().run();
    const auto told = log.startingWith(logging::warning, prefix);
    if (c.told == nullptr) {
      EXPECT_TRUE(told.empty()) << told.front();
    } else {
      EXPECT_EQ(told, std::vector<std::string>{c.told});
    }
  }
}

TEST_F(RecorderLoop, ANaNBufferIsRefusedAndTheOneBeforeStays) {
  auto recorder = make(1.0);
  recorder->set("trigger/buffersize", 0.2);
  EXPECT_THROW(recorder->set("trigger/buffersize", std::nan("")), VQOutOfRangeException);
  EXPECT_EQ(doubleParam(*recorder, "trigger/buffersize"), 0.2);
}

TEST_F(RecorderLoop, ExecuteNeedsADeviceForARelativePathAndLowerCasesIt) {
  auto recorder = make();
  recorder->set("trigger/0/path", std::string("Demods/0/Sample"));
  recorder->impl().run();
  expectMessage<VQAPIException>([&] { recorder->execute(); },
                                "Device has not been set. The parameter 'trigger/device' must be set to a device ID "
                                "in order for the recorder module to work.");
  EXPECT_TRUE(recorder->finished());
  recorder->set("trigger/device", std::string("DEV0"));
  recorder->set("trigger/0/source", std::int64_t(0));
  recorder->set("trigger/0/delay", -0.001);
  recorder->set("trigger/0/duration", 0.002);
  recorder->impl().run();
  recorder->execute();
  recorder->impl().run();
  EXPECT_EQ(recorder->impl().triggerNodes().front().devicePath, kDemod);
  feed(*recorder, 100, 4000, true, false);
  evaluateTwice(*recorder);
  EXPECT_EQ(recorder->impl().triggerCount(), 1u) << "the upper-case settings match the polled path";
  EXPECT_TRUE(recorder->finished());
  EXPECT_EQ(recorder->progress(), 1.0);
}

TEST_F(RecorderLoop, CutsWindowsOfEverySignalAroundEachTrigger) {
  struct Case {
    const char* name;
    const char* path;
    std::int64_t source;
    bool demod;
  } const cases[] = {
      {"demodulator trigger, both recorded", "demods/0/sample", 0, true},
      // Aux data alone must move the recording's clock on.
      {"aux trigger, aux alone", "auxins/0/sample", 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto recorder = makeEdgeRecorder(3, c.path, c.source);
    feed(*recorder, 100, 20000, c.demod, true);
    evaluateTwice(*recorder);
    EXPECT_EQ(recorder->impl().triggerCount(), 3u);
    EXPECT_TRUE(recorder->finished());
    EXPECT_DOUBLE_EQ(recorder->progress(), 1.0);
    const DAQNodeTree& record = recorder->impl().recordNodes();
    auto aux = nodeOf<vqAuxInSample>(record, kAux);
    ASSERT_TRUE(aux);
    ASSERT_EQ(aux->size(), 3u);
    EXPECT_TRUE(aux->allChunks());
    const tickType triggers[] = {1950, 5950, 9950};
    std::size_t i = 0;
    for (const auto& chunk : aux->chunks()) {
      SCOPED_TRACE(i);
      const tickType start = triggers[i] - 1000, end = triggers[i] + 1000;
      EXPECT_EQ(chunk->trigger, triggers[i]);
      // 20 samples in the window, one more on each side.
      ASSERT_EQ(chunk->samples.size(), 22u);
      EXPECT_LT(chunk->samples.front().timestamp, start);
      EXPECT_GE(chunk->samples[1].timestamp, start);
      EXPECT_GE(chunk->samples.back().timestamp, end);
      EXPECT_LT(chunk->samples[20].timestamp, end);
      ++i;
    }
    auto demod = nodeOf<vqDemodSample>(record, kDemod);
    EXPECT_EQ(bool(demod), c.demod);
    if (demod) {
      ASSERT_EQ(demod->size(), 3u);
      for (const auto& chunk : demod->chunks()) EXPECT_EQ(chunk->samples.size(), 22u);
    }
    auto lowpass = nodeOf<CoreDouble>(record, kLowpass);
    ASSERT_TRUE(lowpass) << "the low-pass trace is recorded with the signals";
    ASSERT_EQ(lowpass->size(), 3u);
    EXPECT_EQ(lowpass->chunks().front()->samples.size(), 22u) << "without bandwidth every input sample is traced";
    auto history = nodeOf<vqWaveProperty>(record, "/history");
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 3u);
    EXPECT_EQ(history->chunks().back()->samples.front().timestamp, 9950u - 1000u);
  }
}

TEST_F(RecorderLoop, ACompletedRecordingIsSavedIntoNumberedFoldersOfTheSavePath) {
  auto recorder = makeEdgeRecorder(1);
  recorder->set("trigger/filename", std::string("rec"));
  recorder->impl().run();
  feed(*recorder, 100, 4000);
  evaluateTwice(*recorder);
  ASSERT_TRUE(recorder->finished());
  auto saves = writer.saves();
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].format, SaveFormat::mat);
  EXPECT_EQ(saves[0].target.baseName, "rec");
  EXPECT_EQ(saves[0].target.counter, 0u);
  EXPECT_EQ(saves[0].target.folder, home.saveFolder());
  EXPECT_EQ(saves[0].paths, (std::vector<std::string>{kAux, kDemod, kLowpass, "/history"}));

  // The next completion numbers on, into the save path set meanwhile, as CSV.
  const auto other = home.path() / "other";
  recorder->set("trigger/savepath", other.string());
  recorder->set("trigger/fileformat", std::int64_t(1));
  recorder->set("trigger/filename", std::string("../up"));
  recorder->impl().run();
  EXPECT_EQ(textParam(*recorder, "trigger/filename"), "rec") << "a name that is not plain is refused";
  EXPECT_NE(messageOf([&] { recorder->execute(); }).find("'trigger/filename'"), std::string::npos)
      << "and the next start hears of it";
  recorder->execute();
  recorder->impl().run();
  feed(*recorder, 5000, 8000);
  evaluateTwice(*recorder);
  recorder->execute();
  recorder->impl().run();
  feed(*recorder, 9000, 12000);
  evaluateTwice(*recorder);
  saves = writer.saves();
  ASSERT_EQ(saves.size(), 3u);
  EXPECT_EQ(saves[1].format, SaveFormat::csv);
  EXPECT_EQ(saves[1].target.folder, other);
  EXPECT_EQ(saves[1].target.counter, 0u);
  EXPECT_EQ(saves[2].target.counter, 1u);
  EXPECT_FALSE(boost::filesystem::exists(home.path() / "up_000"));

  // Endless recordings never complete and save nothing.
  recorder->set("trigger/endless", std::int64_t(1));
  recorder->impl().run();
  recorder->execute();
  recorder->impl().run();
  feed(*recorder, 13000, 20000);
  evaluateTwice(*recorder);
  EXPECT_FALSE(recorder->finished());
  EXPECT_EQ(recorder->progress(), 0.0);
  EXPECT_EQ(writer.saves().size(), 3u);
}

// Whether the loop wrote the refused name back before the start or the start
// saw it first, the start is refused once, starts nothing, and the name kept
// is the one before.
TEST_F(RecorderLoop, ANameThatIsNotPlainIsRefusedByTheNextStartWhoeverSawItFirst) {
  for (const bool loopFirst : {true, false}) {
    SCOPED_TRACE(loopFirst ? "the loop first" : "the start first");
    auto recorder = make();
    recorder->set("trigger/device", std::string("dev0"));
    recorder->set("trigger/0/path", std::string("demods/0/sample"));
    recorder->set("trigger/filename", std::string("rec"));
    recorder->impl().run();
    recorder->set("trigger/filename", std::string("a/b"));
    if (loopFirst) recorder->impl().run();
    const std::string message = messageOf([&] { recorder->execute(); });
    EXPECT_NE(message.find("'trigger/filename' holds \"a/b\""), std::string::npos) << message;
    EXPECT_TRUE(recorder->finished()) << "nothing started";
    EXPECT_EQ(textParam(*recorder, "trigger/filename"), "rec");
    recorder->impl().run();
    EXPECT_EQ(messageOf([&] { recorder->execute(); }), "(no exception)") << "refused once";
    EXPECT_FALSE(recorder->finished());
  }
}

TEST_F(RecorderLoop, HistoryLengthRetriggerAndProgress) {
  struct Case {
    const char* name;
    std::int64_t historyLength;
    std::int64_t retrigger;
    std::uint64_t triggers;
    std::size_t chunks;
    // Where the first evaluation swaps the double buffer (0: after 20000).
    tickType border;
  } const cases[] = {
      {"history 2 drops the three oldest of five", 2, 0, 2, 2, 0},
      {"retrigger extends the first window", 100, 1, 5, 1, 0},
      // The last window ends at 18950: the sample after it is the newer
      // half's first.
      {"retrigger extends the first window to the border of the halves", 100, 1, 5, 1, 19000},
      {"five windows", 100, 0, 5, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto recorder = makeEdgeRecorder(10);
    recorder->set("trigger/historylength", c.historyLength);
    recorder->set("trigger/0/retrigger", c.retrigger);
    recorder->impl().run();
    if (c.border == 0) {
      feed(*recorder, 100, 20000);
      evaluateTwice(*recorder);
    } else {
      feed(*recorder, 100, c.border);
      recorder->impl().evaluateNow();
      feed(*recorder, c.border, 20000);
      recorder->impl().evaluateNow();
    }
    EXPECT_EQ(recorder->impl().triggerCount(), c.triggers);
    EXPECT_DOUBLE_EQ(recorder->progress(), double(c.triggers) / 10);
    auto aux = nodeOf<vqAuxInSample>(recorder->impl().recordNodes(), kAux);
    ASSERT_TRUE(aux);
    EXPECT_EQ(aux->size(), c.chunks);
    // A stream first seen now starts level with the windows kept.
    recorder->impl().processEvent(
        events.records(VQ_VALUE_TYPE_AUXIN_SAMPLE, std::vector<VQAuxInSample>{{20100, 0.0, 0}}, kLateAux));
    auto late = nodeOf<vqAuxInSample>(recorder->impl().recordNodes(), kLateAux);
    ASSERT_TRUE(late);
    ASSERT_EQ(late->size(), c.chunks);
    EXPECT_EQ(late->chunks().front()->trigger, aux->chunks().front()->trigger);
    if (c.retrigger) {
      // One stretch from the first window's start to the last one's end.
      const auto& samples = aux->chunks().front()->samples;
      ASSERT_EQ(samples.size(), 182u);
      EXPECT_EQ(samples.front().timestamp, 900u);
      EXPECT_EQ(samples.back().timestamp, 19000u);
    }
    if (c.historyLength == 2) {
      EXPECT_EQ(aux->chunks().front()->trigger, 13950u) << "the newest kept";
    }
  }
}

TEST_F(RecorderLoop, RawPathsManualTriggersAndTheTriggeredFlag) {
  auto recorder = makeEdgeRecorder(5);
  recorder->set("trigger/0/type", std::int64_t(2));  // digital on constant bits: never fires
  recorder->impl().run();
  std::vector<VQDemodSample> raw(3);
  recorder->impl().processEvent(events.records(VQ_VALUE_TYPE_DEMOD_SAMPLE, raw, "/dev0/demods/0/sample/RAW"));
  EXPECT_TRUE(recorder->impl().polledNodes().empty()) << "a path holding raw makes no node";
  feed(*recorder, 100, 3000);
  EXPECT_EQ(intParam(*recorder, "trigger/triggered"), 0);
  recorder->trigger();
  feed(*recorder, 3000, 4000);
  EXPECT_EQ(intParam(*recorder, "trigger/triggered"), 1);
  evaluateTwice(*recorder);
  EXPECT_EQ(recorder->impl().triggerCount(), 1u) << "the manual trigger at the latest time stamp";
  auto aux = nodeOf<vqAuxInSample>(recorder->impl().recordNodes(), kAux);
  ASSERT_TRUE(aux);
  EXPECT_EQ(aux->chunks().back()->trigger, 3900u);
  recorder->impl().evaluateNow();
  EXPECT_EQ(intParam(*recorder, "trigger/triggered"), 0) << "no trigger since the last evaluation";

  // While finished a manual trigger waits for the next recording.
  std::thread finishing([&] { recorder->finish(); });
  for (int i = 0; i < 1000 && !recorder->finished(); ++i) recorder->impl().run();
  finishing.join();
  ASSERT_TRUE(recorder->finished());
  recorder->trigger();
  recorder->impl().run();
  EXPECT_TRUE(recorder->impl().triggerNodes().front().triggerTimes.empty());
  recorder->execute();
  recorder->impl().run();
  feed(*recorder, 5000, 6000);
  EXPECT_EQ(recorder->impl().triggerNodes().front().triggerTimes.size(), 1u);
}

TEST_F(RecorderLoop, ContinuousRecordingKeepsAtMostTheHistoryLength) {
  auto recorder = makeEdgeRecorder(1);
  recorder->set("trigger/0/type", std::int64_t(0));
  recorder->set("trigger/historylength", std::int64_t(2));
  recorder->impl().run();
  for (tickType t = 100; t < 5100; t += 1000) {
    feed(*recorder, t, t + 1000);
    recorder->impl().evaluateNow();
  }
  const DAQNodeTree& record = recorder->impl().recordNodes();
  auto aux = nodeOf<vqAuxInSample>(record, kAux);
  ASSERT_TRUE(aux);
  ASSERT_EQ(aux->size(), 2u) << "five periods, the newest two kept";
  EXPECT_EQ(aux->chunks().back()->samples.front().timestamp, 4100u);
  EXPECT_EQ(aux->chunks().back()->samples.size(), 10u);
  EXPECT_EQ(nodeOf<vqWaveProperty>(record, "/history")->size(), 2u);
  EXPECT_FALSE(recorder->finished());
  std::uint64_t stamp = 0;
  EXPECT_TRUE(recorder->getTimeStamp(stamp));
  EXPECT_EQ(stamp, 5000u);

  // Clearing the history empties the record nodes and tells the next poller.
  recorder->set("trigger/clearhistory", std::int64_t(1));
  recorder->impl().run();
  EXPECT_EQ(aux->size(), 0u);
  EXPECT_EQ(intParam(*recorder, "trigger/clearhistory"), 0);
  EXPECT_TRUE(recorder->getTimeStamp(stamp)) << "the history was reset";
}

TEST_F(RecorderLoop, AnInvalidSourceFailsTheStepWithItsMessage) {
  struct Case {
    const char* path;
    std::int64_t source;
    const char* message;
  } const cases[] = {
      {"demods/0/sample", 9, "Illegal source for demodulator trigger."},
      {"auxins/0/sample", 0, "Illegal source for auxin trigger."},
  };
  for (const Case& c : cases) {
    auto recorder = makeEdgeRecorder(1, c.path, c.source);
    // The first event of the path builds its trigger object, which searches it.
    expectMessage<VQAPIException>([&] { feed(*recorder, 100, 1100); }, c.message);
  }
}

TEST_F(RecorderLoop, FindLevelHandsOverOnlyAMeasuredLevel) {
  struct Case {
    std::int64_t type;
    double level;
  } const cases[] = {
      {1, 0.5},  // the sine's middle
      {2, -7},   // digital: the request ends, the level stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto recorder = makeEdgeRecorder(1);
    recorder->set("trigger/0/type", c.type);
    recorder->set("trigger/0/level", -7.0);
    recorder->set("trigger/0/findlevel", std::int64_t(1));
    recorder->impl().run();
    std::vector<VQDemodSample> sine;
    for (int i = 0; i <= 300; ++i) {
      VQDemodSample s{};
      s.timeStamp = 100 + tickType(i) * 1000;
      s.x = 0.5 + std::sin(2 * M_PI * 50 * i * 1e-3);
      sine.push_back(s);
    }
    for (std::size_t i = 0; i < sine.size(); i += 10) {
      std::vector<VQDemodSample> part(sine.begin() + std::ptrdiff_t(i),
                                      sine.begin() + std::ptrdiff_t(std::min(sine.size(), i + 10)));
      recorder->impl().processEvent(events.records(VQ_VALUE_TYPE_DEMOD_SAMPLE, part, kDemod));
    }
    EXPECT_EQ(intParam(*recorder, "trigger/0/findlevel"), 0);
    EXPECT_NEAR(doubleParam(*recorder, "trigger/0/level"), c.level, 1e-9);
    EXPECT_NEAR(recorder->impl().triggerNodes().front().level, c.level, 1e-9);
    EXPECT_FALSE(recorder->impl().triggerNodes().front().findLevel);
    EXPECT_TRUE(std::isfinite(doubleParam(*recorder, "trigger/0/hysteresis")));
  }
}

TEST_F(RecorderLoop, ReadsWithAndWithoutKeep) {
  struct Case {
    bool keep;
    std::size_t returned, kept;
  } const cases[] = {
      {true, 3, 3},
      {false, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    auto recorder = makeEdgeRecorder(10);
    recorder->set("trigger/historylength", std::int64_t(c.keep ? 3 : 100));
    recorder->impl().run();
    feed(*recorder, 100, 20000);
    evaluateTwice(*recorder);
    const DAQNodeTree tree = readWithThread(*recorder, c.keep);
    auto aux = nodeOf<vqAuxInSample>(tree, kAux);
    ASSERT_TRUE(aux);
    EXPECT_EQ(aux->size(), c.returned);
    EXPECT_EQ(aux->chunks().back()->trigger, 17950u) << "the newest window is there";
    EXPECT_EQ(nodeOf<vqWaveProperty>(tree, "/history")->size(), c.returned);
    EXPECT_EQ(tree.count("/0/count"), 1u) << "changed parameters come with the read";
    EXPECT_EQ(nodeOf<vqAuxInSample>(recorder->impl().recordNodes(), kAux)->size(), c.kept);
  }
}

// A stream whose first event comes after windows were cut (a subscription
// answered late under load) gets an empty window for each of them, stamped
// with the trigger of the window it stands for, and then windows of its own.
TEST_F(RecorderLoop, AStreamSeenLateStartsWithEmptyWindowsCarryingTheirTriggers) {
  struct Case {
    const char* name;
    tickType demodFrom;
    std::size_t before;
  } const cases[] = {
      {"one window cut before the demodulator's first event", 4000, 1},
      {"two windows cut before it", 8000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto recorder = makeEdgeRecorder(3, "auxins/0/sample", 6);
    feed(*recorder, 100, c.demodFrom, false, true);
    evaluateTwice(*recorder);
    ASSERT_EQ(recorder->impl().triggerCount(), c.before);
    feed(*recorder, fedTo_i, 20000, true, true);
    evaluateTwice(*recorder);
    ASSERT_EQ(recorder->impl().triggerCount(), 3u);
    const DAQNodeTree& record = recorder->impl().recordNodes();
    auto aux = nodeOf<vqAuxInSample>(record, kAux);
    auto demod = nodeOf<vqDemodSample>(record, kDemod);
    ASSERT_TRUE(aux);
    ASSERT_TRUE(demod);
    ASSERT_EQ(demod->size(), aux->size());
    auto auxWindow = aux->chunks().begin();
    std::size_t i = 0;
    for (const auto& chunk : demod->chunks()) {
      SCOPED_TRACE(i);
      EXPECT_EQ(chunk->trigger, (*auxWindow)->trigger);
      EXPECT_EQ(chunk->samples.empty(), i < c.before);
      ++auxWindow;
      ++i;
    }
  }
}

TEST_F(RecorderLoop, KindsWithoutTimeWindowsKeepAnEmptyWindowInStep) {
  auto recorder = makeEdgeRecorder(10);
  VQTreeChange change{};
  change.action = 1;
  std::strcpy(change.name, "dev0");
  recorder->impl().processEvent(
      events.records(VQ_VALUE_TYPE_TREE_CHANGE, std::vector<VQTreeChange>{change}, "/dev0/changes"));
  feed(*recorder, 100, 20000);
  evaluateTwice(*recorder);
  EXPECT_EQ(recorder->impl().recordNodes().at("/dev0/changes")->size(), 5u) << "one chunk per window";
  const DAQNodeTree tree = readWithThread(*recorder, true);
  auto changes = nodeOf<vqTreeChanged>(tree, "/dev0/changes");
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->size(), 5u);
  for (const auto& chunk : changes->chunks()) EXPECT_TRUE(chunk->samples.empty());
  EXPECT_EQ(nodeOf<vqAuxInSample>(tree, kAux)->size(), 5u);
}

TEST_F(RecorderLoop, AReadWhileTheThreadIsStoppedGivesTheTreeBackAndWithdraws) {
  auto recorder = makeEdgeRecorder(10);
  feed(*recorder, 100, 20000);
  evaluateTwice(*recorder);
  DAQNodeTree tree;
  tree["/mine"] = std::make_shared<vqData<CoreDouble>>(true);
  recorder->read(tree, false);  // no thread runs
  EXPECT_EQ(tree.count("/mine"), 1u);
  EXPECT_EQ(tree.count(kAux), 0u);
  recorder->impl().run();
  EXPECT_EQ(nodeOf<vqAuxInSample>(recorder->impl().recordNodes(), kAux)->size(), 5u)
      << "the withdrawn request is not served later";
  const DAQNodeTree later = readWithThread(*recorder, false);
  EXPECT_EQ(later.count("/mine"), 0u);
  EXPECT_EQ(nodeOf<vqAuxInSample>(later, kAux)->size(), 5u);
}

TEST_F(RecorderLoop, SignalsAndPropertiesComeFromTheDemodulatorTable) {
  auto recorder = make();
  const std::vector<std::string> names = signalNames(demodSignalProps());
  EXPECT_EQ(recorder->listSignals("/dev0/anything"), names);
  EXPECT_EQ(recorder->listSignals(""), names);
  EXPECT_EQ(names, (std::vector<std::string>{"X", "Y", "R", "Theta", "Freq", "AuxIn1", "AuxIn2", "Dio", "Trigger"}));
  EXPECT_EQ(recorder->getPropertyString("/dev0/demods/0/sample.X", "unit", "?"), "V");
  EXPECT_EQ(recorder->getPropertyString("/dev0/demods/0/sample.Theta", "unit", "?"), "deg");
  EXPECT_EQ(recorder->getPropertyString("/dev0/demods/0/sample.X", "display", "?"), "X");
  EXPECT_EQ(recorder->getPropertyString("/dev0/demods/0/sample.x", "display", "?"), "signal")
      << "names compare exactly; others read the default map";
  EXPECT_EQ(recorder->getPropertyString("/dev0/demods/0/sample.X", "nonexistent", "?"), "?");
  EXPECT_EQ(recorder->getPropertyString("/dev0/plls/0/timeconstant", "unit", "?"), "s") << "node-level table";
}

// A finished recorder drains its streams under the parameter lock. When
// every drain poll brings data, an owner's call waiting for the lock must
// get it before the next poll: no step of the drain passes over it. A
// finish, woken by the step that ends the measurement, waits for the lock
// as well, and so does an execute at each of its takes. The test is the
// module's thread: it streams one event before each step.
TEST_F(RecorderLoop, AFinishedRecordersDrainThatAlwaysFindsDataLetsItsOwnersCallsThrough) {
  auto recorder = make();
  recorder->set("trigger/device", std::string("dev0"));
  recorder->impl().run();
  struct Case {
    const char* calls;
    // One round of calls.
    std::function<void(std::int64_t)> round;
  };
  const Case cases[] = {
      {"set and get",
       [&](std::int64_t i) {
         recorder->set("trigger/0/count", i + 1);
         EXPECT_EQ(intParam(*recorder, "trigger/0/count"), i + 1);
       }},
      {"execute and finish",
       [&](std::int64_t) {
         recorder->execute();
         recorder->finish();
       }},
  };
  // A pass-over comes when the owner's call meets the lock held: a few
  // owners, each a few rounds.
  constexpr std::int64_t kOwners = 40, kRounds = 5;
  int steps = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls);
    int passedOver = 0;
    for (std::int64_t o = 0; o < kOwners; ++o) {
      std::atomic<bool> done{false};
      std::thread owner([&] {
        for (std::int64_t i = 0; i < kRounds; ++i) c.round(i);
        done = true;
      });
      while (!done) {
        // A call may take the lock more than once (an execute does): a step
        // passes over a waiting owner when no take of the owner's went through.
        const std::uint64_t takesBefore = recorder->impl().ownerTakes();
        const bool waitingBefore = recorder->impl().finished() && recorder->impl().ownersWaiting() != 0;
        server.stream("/DEV0/DEMODS/0/SAMPLE", VQ_VALUE_TYPE_DEMOD_SAMPLE, 1, demodRecords(1000 + 60 * steps, 60, 1));
        recorder->impl().run();
        ++steps;
        passedOver += waitingBefore && recorder->impl().ownersWaiting() != 0 &&
                      recorder->impl().ownerTakes() == takesBefore;
      }
      owner.join();
    }
    EXPECT_EQ(passedOver, 0) << "drain steps that passed over a waiting owner; " << kOwners << " owners of " << kRounds
                             << " rounds";
  }
}
// A continuous recording whose device stops answering: a step meets a
// refusal while the device does not answer, and the module waits for it.
// Meanwhile a finish hands over what came in before, and a read is
// answered. The test is the module's thread.
TEST_F(RecorderLoop, AFinishWhileTheDeviceIsAwayHandsOverWhatCameInBefore) {
  auto recorder = make();
  recorder->set("trigger/device", std::string("dev0"));
  recorder->set("trigger/0/type", std::int64_t(0));
  recorder->subscribe(kDemod);
  recorder->impl().run();
  recorder->execute();
  recorder->impl().run();
  server.stream("/DEV0/DEMODS/0/SAMPLE", VQ_VALUE_TYPE_DEMOD_SAMPLE, 60, demodRecords(1000, 100, 60));
  for (int i = 0; i < 500 && recorder->impl().polledNodes().count(kDemod) == 0; ++i) recorder->impl().loopStep();
  ASSERT_EQ(recorder->impl().polledNodes().count(kDemod), 1u);
  // The device is gone: its clock is refused, and so is that of a stream
  // the module sees for the first time.
  server.refuseGets("/dev0/clockbase", 100000);
  server.stream("/DEV1/AUXINS/0/SAMPLE", VQ_VALUE_TYPE_AUXIN_SAMPLE, 1, std::vector<std::uint8_t>(24, 0));
  for (int i = 0; i < 500 && !recorder->impl().deviceAway(); ++i) recorder->impl().loopStep();
  ASSERT_TRUE(recorder->impl().deviceAway());
  EXPECT_FALSE(carrier.holdsException());

  std::atomic<bool> done{false};
  std::string heard;
  std::thread owner([&] {
    heard = messageOf([&] { recorder->finish(); });
    done = true;
  });
  for (int i = 0; i < 500 && !done; ++i) recorder->impl().loopStep();
  owner.join();
  EXPECT_EQ(heard, "(no exception)");
  DAQNodeTree tree;
  EXPECT_FALSE(recorder->readWithoutWaiting(tree, false)) << "asks for the hand-over";
  bool taken = false;
  for (int i = 0; i < 100 && !taken; ++i) {
    recorder->impl().loopStep();
    taken = recorder->readWithoutWaiting(tree, false);
  }
  ASSERT_TRUE(taken) << "no hand-over while the device is away";
  EXPECT_TRUE(recorder->impl().deviceAway());
  auto demod = nodeOf<vqDemodSample>(tree, kDemod);
  ASSERT_TRUE(demod);
  std::size_t samples = 0;
  for (const auto& chunk : demod->chunks()) samples += chunk->samples.size();
  EXPECT_EQ(samples, 60u) << "the samples that came before the device went";
}
}  // namespace
}  // namespace test
}  // namespace norvex
