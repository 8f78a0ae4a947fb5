// The recorder end to end: the real data server with the simulated instrument
// on loopback, the module made and driven by handle through the client
// object (and once directly, for a read that keeps the windows).

#include "ConnectionDevice.hpp"
#include "DAQRecorder.hpp"
#include "DAQServer.hpp"
#include "ModuleFixture.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace test {
namespace {

constexpr double kClock = 1.8e9;
constexpr tickType kSampleTicks = 900000;  // 2000 records/s
constexpr const char* kAux = "/dev0/auxins/0/sample";
constexpr const char* kDemod = "/dev0/demods/0/sample";
constexpr const char* kDio = "/dev0/dios/0/input";

template <typename T>
std::shared_ptr<vqData<T>> nodeOf(const DAQNodeTree& tree, const std::string& path) {
  const auto found = tree.find(path);
  return found == tree.end() ? nullptr : std::dynamic_pointer_cast<vqData<T>>(found->second);
}

// The distance from t to the nearest multiple of `period` shifted by `phase`.
tickType offGrid(tickType t, tickType period, tickType phase) {
  const tickType r = (t + period - phase % period) % period;
  return std::min(r, period - r);
}

class RecorderEndToEnd : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    setUpFailure_s = startDeviceAndServer(
        VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, device_s, server_s, "2000",
        {"--aux0", "square:1:50:0.5", "--aux1", "sine:0.5:20", "--dio", "3:0.01,12:0.01", "--trigger",
         "1:0.005,2:0.005", "--enable", "1", "--gate-demods", "1"});
  }
  static void TearDownTestSuite() {
    server_s.reset();
    device_s.reset();
  }
  void SetUp() override {
    ASSERT_EQ(setUpFailure_s, "") << server_s->output();
    client_i = std::make_unique<vqDAQServer>("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
  }

  // A recorder by handle on the device's path, window [delay, delay + duration).
  std::uint64_t recorder(const std::string& path, std::int64_t type, std::int64_t count, double delay,
                         double duration) {
    const std::uint64_t handle = client_i->record(0.1, 10, 0);
    client_i->set(handle, "trigger/device", std::string("dev0"));
    client_i->set(handle, "trigger/0/path", path);
    client_i->set(handle, "trigger/0/type", type);
    client_i->set(handle, "trigger/0/count", count);
    client_i->set(handle, "trigger/0/delay", delay);
    client_i->set(handle, "trigger/0/duration", duration);
    return handle;
  }

  // A running continuous recording of `path` in periods of `seconds` that
  // fills holes.
  std::uint64_t continuousRecording(const char* path, double seconds = 0.01) {
    const std::uint64_t handle = client_i->record(0.1, 10, 1);
    client_i->set(handle, "trigger/device", std::string("dev0"));
    client_i->set(handle, "trigger/0/type", std::int64_t(0));
    client_i->set(handle, "trigger/0/duration", seconds);
    client_i->subscribe(handle, path);
    client_i->execute(handle);
    return handle;
  }

  // The same on a module made directly, of the aux stream, buffer `seconds`.
  std::unique_ptr<DAQRecorder> directContinuousRecording(exception::ExceptionCarrier& carrier, double seconds,
                                                         std::uint64_t flags) {
    auto direct = std::make_unique<DAQRecorder>(carrier, "127.0.0.1", server_s->port(), VQ_API_VERSION_5, seconds, 10,
                                                flags, "");
    direct->set("trigger/device", std::string("dev0"));
    direct->set("trigger/0/type", std::int64_t(0));
    direct->set("trigger/0/duration", 0.01);
    direct->subscribe(kAux);
    direct->start();
    direct->execute();
    return direct;
  }

  // Waits (at most 20 s) until the module's integer parameter reads `value`.
  bool waitUntilInt(std::uint64_t handle, const std::string& path, std::int64_t value) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
      DAQNodeTree tree;
      client_i->get(handle, path, tree);
      if (!tree.empty() && tree.begin()->second->toDouble() == double(value)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Runs the recording until it completes (at most 20 s) and reads it.
  DAQNodeTree record(std::uint64_t handle) {
    client_i->execute(handle);
    return completeAndRead(handle);
  }
  DAQNodeTree completeAndRead(std::uint64_t handle) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!client_i->finished(handle) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(client_i->finished(handle)) << "the recording did not complete";
    DAQNodeTree tree;
    client_i->read(handle, tree);
    return tree;
  }

  // The aux samples of a read of a continuous recording appended to
  // `stamps`; its placeholders (NaN) counted instead.
  static void appendAux(const DAQNodeTree& tree, std::vector<tickType>& stamps, std::size_t& placeholders) {
    auto aux = nodeOf<vqAuxInSample>(tree, kAux);
    if (!aux) return;
    for (const auto& chunk : aux->chunks()) {
      for (const auto& s : chunk->samples) {
        if (std::isnan(s.ch0)) {
          ++placeholders;
        } else {
          stamps.push_back(s.timestamp);
        }
      }
    }
  }

  // Reads a continuous recording of the aux stream (`readInto`) until its
  // first period came, so the stream has reached the module, and then for
  // half a second more of the device's time; the device's stamp then, 0
  // when no period came before `limit`.
  tickType readForHalfASecond(const std::function<void(std::vector<tickType>&)>& readInto,
                              std::vector<tickType>& stamps, std::chrono::steady_clock::time_point limit) {
    while (stamps.empty() && std::chrono::steady_clock::now() < limit) readInto(stamps);
    if (stamps.empty()) return 0;
    const tickType begun = client_i->getAuxInSample(kAux).timestamp;
    while (client_i->getAuxInSample(kAux).timestamp - begun < tickType(0.5 * kClock) &&
           std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      readInto(stamps);
    }
    return client_i->getAuxInSample(kAux).timestamp;
  }

  // The samples read in order, the last one less than 0.25 s before the
  // device's stamp `end`: what the module had not yet polled then may be
  // missing, a period's worth (up to a buffer of 1 s) may not.
  static void expectEverythingUpTo(const std::vector<tickType>& stamps, tickType end) {
    for (std::size_t i = 1; i < stamps.size(); ++i) ASSERT_GT(stamps[i], stamps[i - 1]) << "sample " << i;
    ASSERT_FALSE(stamps.empty());
    EXPECT_LT(double(end) - double(stamps.back()), 0.25 * kClock)
        << "the read after the finish ends " << (double(end) - double(stamps.back())) / kClock << " s before " << end
        << ", " << stamps.size() << " samples read";
  }

  // Every window of the node: its trigger stamp, and samples covering
  // [trigger + delay, + duration) with at most one more on each side. The
  // stream may have begun inside the first window, or after it (one
  // subscribed after the trigger's): that one only has to reach its end, or
  // is empty.
  template <typename T>
  std::vector<tickType> checkWindows(const DAQNodeTree& tree, const std::string& path, std::size_t windows,
                                     double delay, double duration) {
    std::vector<tickType> triggers;
    auto node = nodeOf<T>(tree, path);
    EXPECT_TRUE(node) << path;
    if (!node) return triggers;
    EXPECT_EQ(node->size(), windows) << path;
    const tickType delayTicks = tickType(std::int64_t(delay * kClock));
    const tickType durationTicks = tickType(duration * kClock);
    const std::size_t inWindow = std::size_t(duration * 2000);
    for (const auto& chunk : node->chunks()) {
      triggers.push_back(chunk->trigger);
      const tickType start = chunk->trigger + delayTicks, end = start + durationTicks;
      std::size_t inside = 0;
      for (const T& s : chunk->samples) inside += s.timestamp >= start && s.timestamp < end;
      // Samples the stream never brought (a device's datagrams dropped on a
      // loaded machine) leave a gap inside the window; the window must still
      // hold everything around it.
      std::size_t missing = 0;
      for (std::size_t i = 1; i < chunk->samples.size(); ++i) {
        const tickType step = chunk->samples[i].timestamp - chunk->samples[i - 1].timestamp;
        if (step > kSampleTicks + kSampleTicks / 2)
          missing += std::size_t((step + kSampleTicks / 2) / kSampleTicks) - 1;
      }
      const bool first = triggers.size() == 1;
      EXPECT_LE(double(inside), double(inWindow) + 1.0) << path << " duration x rate";
      if (!first) {
        EXPECT_GE(double(inside + missing), double(inWindow) - 1.0)
            << path << " duration x rate, " << missing << " missing in gaps of the stream";
      }
      EXPECT_LE(chunk->samples.size(), inside + 2) << path << " at most one more on each side";
      if (chunk->samples.empty()) {
        EXPECT_TRUE(first) << path << " an empty window after the first";
        continue;
      }
      if (!first) {
        EXPECT_GE(chunk->samples.front().timestamp + kSampleTicks, start);
      }
      EXPECT_LE(chunk->samples.front().timestamp + kSampleTicks, start + kSampleTicks + durationTicks);
      EXPECT_LT(chunk->samples.back().timestamp, end + kSampleTicks);
      EXPECT_GE(chunk->samples.back().timestamp + kSampleTicks, end);
    }
    return triggers;
  }

  static std::unique_ptr<SimDeviceProcess> device_s;
  static std::unique_ptr<DataServerProcess> server_s;
  static std::string setUpFailure_s;
  TemporaryHome home_i;
  RecordingWriter writer_i;
  std::unique_ptr<vqDAQServer> client_i;
};

std::unique_ptr<SimDeviceProcess> RecorderEndToEnd::device_s;
std::unique_ptr<DataServerProcess> RecorderEndToEnd::server_s;
std::string RecorderEndToEnd::setUpFailure_s;

TEST_F(RecorderEndToEnd, EdgeTriggerOnTheAuxSquareRecordsFiveWindowsAndSavesThem) {
  struct Case {
    const char* name;
    bool withDemod;
  } const cases[] = {{"aux alone", false}, {"aux and a demodulator", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t handle = recorder("auxins/0/sample", 1, 5, -0.005, 0.01);
    client_i->set(handle, "trigger/0/source", std::int64_t(6));
    client_i->set(handle, "trigger/filename", std::string("rec"));
    client_i->subscribe(handle, kAux);
    if (c.withDemod) client_i->subscribe(handle, kDemod);
    const DAQNodeTree tree = record(handle);
    EXPECT_EQ(client_i->progress(handle), 1.0);
    const auto triggers = checkWindows<vqAuxInSample>(tree, kAux, 5, -0.005, 0.01);
    // The square rises every 20 ms, on multiples of 36e6 ticks; the
    // interpolated crossing lies within one sample of it.
    for (tickType t : triggers) EXPECT_LE(offGrid(t, 36000000, 0), kSampleTicks) << t;
    if (c.withDemod) {
      EXPECT_EQ(checkWindows<vqDemodSample>(tree, kDemod, 5, -0.005, 0.01), triggers);
    } else {
      EXPECT_EQ(tree.count(kDemod), 0u);
    }
    const auto history = nodeOf<vqWaveProperty>(tree, "/history");
    ASSERT_TRUE(history);
    EXPECT_EQ(history->size(), 5u);
    // The save of the completed recording.
    const auto saves = writer_i.saves();
    ASSERT_FALSE(saves.empty());
    EXPECT_EQ(saves.back().target.baseName, "rec");
    EXPECT_EQ(saves.back().target.folder, home_i.saveFolder());
    EXPECT_EQ(std::count(saves.back().paths.begin(), saves.back().paths.end(), kAux), 1);
    client_i->clear(handle);
  }
  EXPECT_EQ(writer_i.saves().size(), 2u);
  EXPECT_EQ(writer_i.saves().back().target.counter, 1u) << "the second save numbers on";
}

// Records the device never sent leave gaps in the windows: every window of
// every stream tells how many samples are missing in it, as its stamps show
// them (the recorder's poll fills no holes here), and one without a gap
// tells of none.
TEST_F(RecorderEndToEnd, EveryWindowTellsTheSamplesMissingInIt) {
  const std::uint64_t handle = recorder("auxins/0/sample", 1, 5, -0.005, 0.01);
  client_i->set(handle, "trigger/0/source", std::int64_t(6));
  for (const char* path : {kAux, kDio, kDemod}) client_i->subscribe(handle, path);
  std::atomic<bool> recording{true};
  // Two records dropped every 4 ms or so, until the recording is read.
  std::thread dropper([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (recording && std::chrono::steady_clock::now() < limit) {
      device_s->command("drop 2");
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  });
  const DAQNodeTree tree = record(handle);
  recording = false;
  dropper.join();
  auto check = [&](const std::string& path, const auto& node) {
    ASSERT_TRUE(node) << path;
    EXPECT_EQ(node->size(), 5u) << path;
    tickType lostInAll = 0;
    for (const auto& chunk : node->chunks()) {
      tickType missing = 0;
      for (std::size_t i = 1; i < chunk->samples.size(); ++i) {
        const tickType step = chunk->samples[i].timestamp - chunk->samples[i - 1].timestamp;
        EXPECT_EQ(step % kSampleTicks, 0u) << path;
        if (step > kSampleTicks) missing += step / kSampleTicks - 1;
      }
      EXPECT_EQ(chunk->lost_i, missing) << path << " window at " << chunk->trigger;
      EXPECT_EQ(chunk->dataloss, missing > 0) << path << " window at " << chunk->trigger;
      lostInAll += missing;
    }
    EXPECT_GT(lostInAll, 0u) << path << ": no window met a drop";
  };
  check(kAux, nodeOf<vqAuxInSample>(tree, kAux));
  check(kDio, nodeOf<vqDioSample>(tree, kDio));
  check(kDemod, nodeOf<vqDemodSample>(tree, kDemod));
  client_i->clear(handle);
}

// A tracking trigger's filtered signal is decimated: at 25 Hz the trace has a
// point every 5 ms, fewer than one per 2 ms window. Each window, however soon
// after its end it is cut, holds the trace across it: a point at or before
// its start (the first window may begin before the trace) and one at or
// after its end, so that the filtered signal is drawn over the whole window.
TEST_F(RecorderEndToEnd, ATrackingTriggersWindowsHoldItsFilteredSignalAcrossTheWholeWindow) {
  constexpr const char* kLowpass = "/dev0/trigger/0/lowpass";
  const std::uint64_t handle = recorder("auxins/0/sample", 4, 20, -0.001, 0.002);
  client_i->set(handle, "trigger/0/source", std::int64_t(6));
  client_i->set(handle, "trigger/0/level", 0.5);
  client_i->set(handle, "trigger/0/hysteresis", 0.1);
  client_i->set(handle, "trigger/0/bandwidth", 25.0);
  client_i->subscribe(handle, kAux);
  const DAQNodeTree tree = record(handle);
  const auto triggers = checkWindows<vqAuxInSample>(tree, kAux, 20, -0.001, 0.002);
  const auto lowpass = nodeOf<CoreDouble>(tree, kLowpass);
  ASSERT_TRUE(lowpass);
  ASSERT_EQ(lowpass->size(), 20u);
  const tickType delay = tickType(std::int64_t(-0.001 * kClock)), duration = tickType(0.002 * kClock);
  std::size_t i = 0;
  for (const auto& chunk : lowpass->chunks()) {
    SCOPED_TRACE("window " + std::to_string(i));
    EXPECT_EQ(chunk->trigger, triggers.at(i));
    const tickType start = chunk->trigger + delay, end = start + duration;
    ASSERT_FALSE(chunk->samples.empty()) << "no filtered signal in the window";
    if (i != 0) {
      EXPECT_LE(chunk->samples.front().timestamp, start);
    }
    EXPECT_GE(chunk->samples.back().timestamp, end)
        << "the filtered signal stops " << double(end - chunk->samples.back().timestamp) / kClock
        << " s before the window's end";
    ++i;
  }
  client_i->clear(handle);
}

TEST_F(RecorderEndToEnd, DioWordsAndTriggerWordsFireTheDigitalAndHardwareTriggers) {
  struct Case {
    const char* name;
    const char* path;
    const char* subscribe;
    std::int64_t type;
    tickType period, phase;  // where the watched word starts
  } const cases[] = {
      // DIO: 3 for 10 ms, then 12 for 10 ms; trigger word: 1 for 5 ms, 2 for 5 ms.
      {"digital on the DIO stream", "dios/0/input", kDio, 2, 36000000, 18000000},
      {"digital on the demodulator's bits", "demods/0/sample", kDemod, 2, 36000000, 18000000},
      {"hardware trigger word", "demods/0/sample", kDemod, 6, 18000000, 9000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t handle = recorder(c.path, c.type, 3, -0.002, 0.004);
    client_i->set(handle, "trigger/0/bits", std::int64_t(12));
    client_i->set(handle, "trigger/0/bitmask", std::int64_t(12));
    client_i->set(handle, "trigger/0/hwtrigsource", std::int64_t(2));
    client_i->subscribe(handle, c.subscribe);
    const DAQNodeTree tree = record(handle);
    const auto triggers = c.subscribe == kDio ? checkWindows<vqDioSample>(tree, kDio, 3, -0.002, 0.004)
                                              : checkWindows<vqDemodSample>(tree, kDemod, 3, -0.002, 0.004);
    ASSERT_EQ(triggers.size(), 3u);
    for (tickType t : triggers) EXPECT_EQ(offGrid(t, c.period, c.phase), 0u) << "the first sample of the word " << t;
    client_i->clear(handle);
  }
}

TEST_F(RecorderEndToEnd, FindLevelMeasuresTheSimulatedSine) {
  const std::uint64_t handle = recorder("auxins/0/sample", 1, 1000, 0, 0.01);
  client_i->set(handle, "trigger/0/source", std::int64_t(7));
  client_i->set(handle, "trigger/0/edge", std::int64_t(3));
  client_i->set(handle, "trigger/0/findlevel", std::int64_t(1));
  client_i->set(handle, "trigger/0/level", 9.0);
  client_i->subscribe(handle, kAux);
  client_i->execute(handle);
  DAQNodeTree tree;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client_i->get(handle, "trigger/0/findlevel", tree);
  } while (tree.begin()->second->toDouble() != 0.0 && std::chrono::steady_clock::now() < limit);
  ASSERT_EQ(tree.begin()->second->toDouble(), 0.0) << "find-level never finished";
  client_i->get(handle, "trigger/0/level", tree);
  EXPECT_NEAR(tree.begin()->second->toDouble(), 0.0, 0.01) << "the middle of a 0.5 V sine";
  client_i->get(handle, "trigger/0/hysteresis", tree);
  EXPECT_NEAR(tree.begin()->second->toDouble(), 0.2, 0.01) << "a fifth of its swing for both edges";
  client_i->finish(handle);
}

TEST_F(RecorderEndToEnd, ContinuousRecordingAndReadsWithAndWithoutKeep) {
  // Type 0 records every evaluation period whole.
  const std::uint64_t handle = recorder("", 0, 1, 0, 0.01);
  client_i->subscribe(handle, kAux);
  client_i->execute(handle);
  // Reads (each takes what it gets) until two periods and 400 samples came.
  std::size_t periods = 0;
  std::vector<tickType> stamps;
  const auto readLimit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((periods < 2 || stamps.size() <= 400) && std::chrono::steady_clock::now() < readLimit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DAQNodeTree tree;
    client_i->read(handle, tree);
    auto aux = nodeOf<vqAuxInSample>(tree, kAux);
    if (!aux) continue;
    periods += aux->size();
    for (const auto& chunk : aux->chunks()) {
      for (const auto& s : chunk->samples) stamps.push_back(s.timestamp);
    }
  }
  EXPECT_GE(periods, 2u);
  EXPECT_GT(stamps.size(), 400u);
  for (std::size_t i = 1; i < stamps.size(); ++i) {
    ASSERT_EQ(stamps[i] - stamps[i - 1], kSampleTicks) << "periods follow each other seamlessly, sample " << i;
  }
  client_i->finish(handle);
  client_i->clear(handle);

  // Reads that keep the windows, on a module made directly.
  exception::ExceptionCarrier carrier;
  DAQRecorder direct(carrier, "127.0.0.1", server_s->port(), VQ_API_VERSION_5, 0.1, 10, 0, "");
  direct.set("trigger/device", std::string("dev0"));
  direct.set("trigger/0/path", std::string("auxins/0/sample"));
  direct.set("trigger/0/source", std::int64_t(6));
  direct.set("trigger/0/count", std::int64_t(4));
  direct.subscribe(kAux);
  direct.start();
  direct.execute();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!direct.finished() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(direct.finished());
  DAQNodeTree kept, again, taken, none;
  direct.read(kept, true);
  direct.read(again, true);
  direct.read(taken, false);
  direct.read(none, false);
  ASSERT_TRUE(nodeOf<vqAuxInSample>(kept, kAux));
  EXPECT_EQ(nodeOf<vqAuxInSample>(kept, kAux)->size(), 4u);
  EXPECT_EQ(nodeOf<vqAuxInSample>(again, kAux)->size(), 4u) << "kept by the first read";
  EXPECT_EQ(nodeOf<vqAuxInSample>(taken, kAux)->size(), 4u);
  ASSERT_TRUE(nodeOf<vqAuxInSample>(none, kAux));
  EXPECT_EQ(nodeOf<vqAuxInSample>(none, kAux)->size(), 0u) << "taken by the read without keep";
  direct.stop();
}

// A continuous recording finished by its owner hands over what it took in
// since its last period with the finish: the read after it reaches the
// finish, and none of it comes again in the next run's first period. A
// buffer of 1 s and a run of half of it leave the whole run in the period
// the finish cuts short.
TEST_F(RecorderEndToEnd, AFinishedContinuousRecordingHandsOverEverythingUpToItsFinish) {
  const std::uint64_t handle = client_i->record(1.0, 10, 1);
  client_i->set(handle, "trigger/device", std::string("dev0"));
  client_i->set(handle, "trigger/0/type", std::int64_t(0));
  client_i->set(handle, "trigger/0/duration", 0.01);
  client_i->subscribe(handle, kAux);
  client_i->execute(handle);
  std::size_t placeholders = 0;
  auto readInto = [&](std::vector<tickType>& stamps) {
    DAQNodeTree tree;
    client_i->read(handle, tree);
    appendAux(tree, stamps, placeholders);
  };
  std::vector<tickType> stamps;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const tickType finishedAt = readForHalfASecond(readInto, stamps, limit);
  ASSERT_NE(finishedAt, 0u) << "no period came";
  client_i->finish(handle);
  ASSERT_TRUE(client_i->finished(handle));
  readInto(stamps);
  expectEverythingUpTo(stamps, finishedAt);
  client_i->execute(handle);
  std::vector<tickType> next;
  while (next.empty() && std::chrono::steady_clock::now() < limit) readInto(next);
  ASSERT_FALSE(next.empty()) << "no period after the execute";
  EXPECT_GT(next.front(), stamps.back()) << "handed over twice";
  client_i->finish(handle);
  client_i->clear(handle);
}

// A continuous recording finished while its data server is away (killed,
// not yet back): a read meanwhile answers at once, the finish stops it, and
// the read after the finish holds everything the module took in up to the
// loss; the module goes on once the data server is back and hands nothing
// over twice. A buffer of 1 s and a run of half of it leave the whole run
// in the period the finish cuts short.
TEST_F(RecorderEndToEnd, AFinishWhileTheDataServerIsAwayHandsOverEverythingTakenInUpToTheLoss) {
  exception::ExceptionCarrier carrier;
  const auto made = directContinuousRecording(carrier, 1.0, 1);
  DAQRecorder& direct = *made;
  std::size_t placeholders = 0;
  auto readInto = [&](std::vector<tickType>& stamps) {
    DAQNodeTree tree;
    direct.read(tree, false);
    appendAux(tree, stamps, placeholders);
  };
  std::vector<tickType> stamps;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const tickType lostAt = readForHalfASecond(readInto, stamps, limit);
  ASSERT_NE(lostAt, 0u) << "no period came";
  const std::uint16_t port = server_s->port();
  ::kill(server_s->pid(), SIGKILL);
  while (!direct.impl().dataServerAway() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(direct.impl().dataServerAway());
  EXPECT_EQ(messageOf([&] { readInto(stamps); }), "(no exception)") << "a read while the data server is away";
  EXPECT_EQ(messageOf([&] { direct.finish(); }), "(no exception)");
  EXPECT_TRUE(direct.finished());
  EXPECT_EQ(messageOf([&] { readInto(stamps); }), "(no exception)") << "the read after the finish";
  EXPECT_EQ(placeholders, 0u) << "nothing was lost inside the run";
  expectEverythingUpTo(stamps, lostAt);
  EXPECT_EQ(messageOf([&] { direct.save("away", FileFormatProperties()); }), "(no exception)")
      << "a save while the data server is away";

  server_s.reset();
  server_s = std::make_unique<DataServerProcess>(VQ_DATASERVER_PATH,
                                                 std::vector<std::string>{"--device-serial", "dev0"},
                                                 std::chrono::seconds(30), device_s->address(), port);
  while (direct.impl().dataServerAway() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(direct.impl().dataServerAway()) << "the module did not come back";
  direct.execute();
  std::vector<tickType> next;
  while (next.empty() && std::chrono::steady_clock::now() < limit) readInto(next);
  ASSERT_FALSE(next.empty()) << "no period after the return";
  EXPECT_GT(next.front(), stamps.back()) << "handed over twice";
  direct.finish();
  direct.stop();
}

// A recording finished and executed again, round after round, while its
// drain finds data at every poll: the new run holds every sample the device
// made from its execute on. The drain discards what it polls until the
// execute has taken the module's lock at every take on its road, so none of
// them may wait out the drain. The new run's first sample is held against
// the device's stamp taken just before the execute; what the drain took
// before it is no loss of either run.
TEST_F(RecorderEndToEnd, ARecordingExecutedAgainHoldsEverySampleFromItsExecuteOn) {
  const std::uint64_t handle = continuousRecording(kAux, 0.1);
  std::size_t placeholders = 0;
  std::vector<tickType> stamps;
  auto readInto = [&](std::vector<tickType>& into) {
    DAQNodeTree tree;
    client_i->read(handle, tree);
    appendAux(tree, into, placeholders);
  };
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (stamps.empty() && std::chrono::steady_clock::now() < limit) readInto(stamps);
  ASSERT_FALSE(stamps.empty()) << "no period came";
  std::vector<double> late;
  for (int round = 0; round < 12; ++round) {
    client_i->finish(handle);
    readInto(stamps);
    // The drain polls for a tenth of a second of the device's time.
    const tickType finishedAt = client_i->getAuxInSample(kAux).timestamp;
    while (client_i->getAuxInSample(kAux).timestamp - finishedAt < tickType(0.1 * kClock) &&
           std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const tickType executedAt = client_i->getAuxInSample(kAux).timestamp;
    client_i->execute(handle);
    std::vector<tickType> next;
    while (next.empty() && std::chrono::steady_clock::now() < limit) readInto(next);
    ASSERT_FALSE(next.empty()) << "no period after execute " << round;
    late.push_back((double(next.front()) - double(executedAt)) / kClock);
    stamps.insert(stamps.end(), next.begin(), next.end());
  }
  client_i->finish(handle);
  client_i->clear(handle);
  std::string rounds;
  for (double seconds : late) rounds += " " + std::to_string(seconds);
  // A sample or two on its way when the execute came; 80 samples are 40 ms.
  EXPECT_LT(*std::max_element(late.begin(), late.end()), 0.04)
      << "seconds from the device's stamp before each execute to the new run's first sample:" << rounds;
  // The recording fills holes: a pause between a finish and the next
  // execute is no loss.
  EXPECT_EQ(placeholders, 0u) << "placeholders over 12 pauses";
}

// A continuous recording that fills holes, after records were dropped once
// or the data server was killed and started again on its port (the module's
// connection comes back by itself, the device streaming on meanwhile): the
// period the gap fell in tells of it, and each period after tells only of
// its own (placeholders in it, or a gap from the period before to its first
// sample), so the periods after a single gap are clean again.
TEST_F(RecorderEndToEnd, EachPeriodOfAContinuousRecordingTellsOnlyItsOwnLoss) {
  struct Case {
    const char* name;
    void (*fault)();
  } const cases[] = {
      {"records dropped", [] { device_s->command("drop 2"); }},
      {"data server restarted",
       [] {
         const std::uint16_t port = server_s->port();
         ::kill(server_s->pid(), SIGKILL);
         server_s.reset();
         server_s = std::make_unique<DataServerProcess>(VQ_DATASERVER_PATH,
                                                        std::vector<std::string>{"--device-serial", "dev0"},
                                                        std::chrono::seconds(30), device_s->address(), port);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t handle = continuousRecording(kAux);
    struct Period {
      tickType missing = 0, lost = 0;
      bool dataloss = false;
    };
    std::vector<Period> periods;
    tickType last = 0;
    std::size_t faultAt = 0;
    const auto readLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < readLimit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      DAQNodeTree tree;
      client_i->read(handle, tree);
      auto aux = nodeOf<vqAuxInSample>(tree, kAux);
      if (!aux) continue;
      for (const auto& chunk : aux->chunks()) {
        if (chunk->samples.empty()) continue;
        Period p;
        for (const auto& s : chunk->samples) {
          if (last != 0 && s.timestamp > last + kSampleTicks) p.missing += (s.timestamp - last) / kSampleTicks - 1;
          p.missing += std::isnan(s.ch0) && std::isnan(s.ch1);
          last = s.timestamp;
        }
        p.lost = chunk->lost_i;
        p.dataloss = chunk->dataloss;
        periods.push_back(p);
      }
      if (faultAt == 0 && periods.size() >= 2) {
        c.fault();
        faultAt = periods.size();
      }
      if (faultAt != 0 && periods.size() >= faultAt + 4) break;
    }
    ASSERT_NE(faultAt, 0u) << "no period before the fault";
    client_i->finish(handle);
    client_i->clear(handle);
    ASSERT_GE(periods.size(), faultAt + 4) << "the recording gave too few periods after the fault";
    tickType missingInAll = 0;
    std::size_t clean = 0;
    for (std::size_t i = 0; i < periods.size(); ++i) {
      EXPECT_EQ(periods[i].lost, periods[i].missing) << "period " << i;
      EXPECT_EQ(periods[i].dataloss, periods[i].missing > 0) << "period " << i;
      missingInAll += periods[i].missing;
      clean += i >= faultAt && periods[i].missing == 0;
    }
    EXPECT_GT(missingInAll, 0u) << "no period met the gap";
    EXPECT_GT(clean, 0u) << "no period after the gap came without a gap of its own";
    std::printf("%s: %zu periods, %llu samples missing\n", c.name, periods.size(),
                static_cast<unsigned long long>(missingInAll));
  }
}

// A continuous recording that fills holes, in periods of a second, of a
// demodulator another client switches off and on (the device leaves it out
// of its records meanwhile): the pause inside a period is no loss of it, and
// a drop after it is its period's again.
TEST_F(RecorderEndToEnd, AStreamAnotherClientSwitchedOffAndOnLeavesNoPeriodWithALoss) {
  const std::uint64_t handle = continuousRecording(kDemod, 1.0);
  // The test's own client object is another client of the data server than
  // the module's connection.
  const auto pauseTicks = tickType(0.2 * kClock);
  tickType last = 0, missing = 0, holes = 0, told = 0, pauses = 0;
  std::size_t periods = 0, flagged = 0, switchedOffAt = 0, switchedOnAt = 0, droppedAt = 0;
  const auto readLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::chrono::steady_clock::time_point switchedOff;
  while (std::chrono::steady_clock::now() < readLimit && (droppedAt == 0 || periods < droppedAt + 2)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DAQNodeTree tree;
    client_i->read(handle, tree);
    if (auto demod = nodeOf<vqDemodSample>(tree, kDemod)) {
      for (const auto& chunk : demod->chunks()) {
        if (chunk->samples.empty()) continue;
        ++periods;
        for (const auto& sample : chunk->samples) {
          if (std::isnan(sample.x)) {
            ++holes;
            continue;
          }
          // The one step of the switch is a pause; every other step longer
          // than the period lost samples.
          if (last != 0 && sample.timestamp >= last + pauseTicks) {
            ++pauses;
          } else if (last != 0 && sample.timestamp > last + kSampleTicks) {
            missing += (sample.timestamp - last) / kSampleTicks - 1;
          }
          last = sample.timestamp;
        }
        told += chunk->lost_i;
        flagged += chunk->dataloss;
      }
    }
    if (switchedOffAt == 0 && periods >= 1) {
      client_i->syncSetInt("/dev0/demods/0/enable", 0);
      switchedOff = std::chrono::steady_clock::now();
      switchedOffAt = periods;
    } else if (switchedOnAt == 0 && switchedOffAt != 0 &&
               std::chrono::steady_clock::now() - switchedOff > std::chrono::milliseconds(300)) {
      client_i->syncSetInt("/dev0/demods/0/enable", 1);
      switchedOnAt = periods;
    } else if (droppedAt == 0 && switchedOnAt != 0 && periods >= switchedOnAt + 1) {
      EXPECT_EQ(device_s->command("drop 2"), "OK");
      droppedAt = periods;
    }
  }
  client_i->finish(handle);
  client_i->clear(handle);
  ASSERT_NE(droppedAt, 0u) << "the recording gave too few periods after the switch";
  EXPECT_EQ(pauses, 1u) << "the stamps show the pause";
  EXPECT_GE(missing, 2u) << "the drop after the switch";
  EXPECT_EQ(holes, missing) << "placeholders for the samples missing, no more";
  EXPECT_EQ(told, missing) << "the periods tell the samples missing, no more";
  EXPECT_LE(flagged, missing);
  std::printf("%zu periods, %llu samples missing, %llu placeholders, %llu told\n", periods,
              static_cast<unsigned long long>(missing), static_cast<unsigned long long>(holes),
              static_cast<unsigned long long>(told));
}

// A triggered window, of a recording that fills holes or not, of a
// demodulator that another client switches off and on inside it: the window
// holds the pause and tells no loss of it.
TEST_F(RecorderEndToEnd, AWindowHoldingThePauseOfAnotherClientsSwitchTellsNoLoss) {
  for (const std::uint64_t flags : {1u, 0u}) {
    SCOPED_TRACE(flags == 1 ? "holes filled" : "holes not filled");
    // A buffer that holds the window. The aux square's first rise starts the
    // window, tens of milliseconds after the module's stream begins; the
    // window runs long past the switch.
    const std::uint64_t handle = client_i->record(4.0, 10, flags);
    client_i->set(handle, "trigger/device", std::string("dev0"));
    client_i->set(handle, "trigger/0/path", std::string("auxins/0/sample"));
    client_i->set(handle, "trigger/0/type", std::int64_t(1));
    client_i->set(handle, "trigger/0/count", std::int64_t(1));
    client_i->set(handle, "trigger/0/duration", 3.0);
    client_i->set(handle, "trigger/0/source", std::int64_t(6));
    client_i->subscribe(handle, kAux);
    client_i->subscribe(handle, kDemod);
    client_i->execute(handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    client_i->syncSetInt("/dev0/demods/0/enable", 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    client_i->syncSetInt("/dev0/demods/0/enable", 1);
    const DAQNodeTree tree = completeAndRead(handle);
    client_i->clear(handle);
    EXPECT_EQ(tree.count("/dev0/demods/0/enable"), 0u) << "a setting only the watch for stops asked for";
    const auto demod = nodeOf<vqDemodSample>(tree, kDemod);
    ASSERT_TRUE(demod);
    ASSERT_EQ(demod->size(), 1u);
    const auto& window = *demod->chunks().front();
    tickType missing = 0, pauses = 0;
    for (std::size_t i = 1; i < window.samples.size(); ++i) {
      const tickType step = window.samples[i].timestamp - window.samples[i - 1].timestamp;
      if (step >= tickType(0.1 * kClock)) {
        ++pauses;
      } else if (step > kSampleTicks) {
        missing += step / kSampleTicks - 1;
      }
    }
    EXPECT_EQ(pauses, 1u) << "the window holds the pause: " << window.samples.size() << " samples, "
                          << double(window.samples.back().timestamp - window.samples.front().timestamp) / kClock
                          << " s";
    EXPECT_EQ(window.lost_i, missing);
    EXPECT_EQ(window.dataloss, missing > 0);
  }
}

// The web server's poll reads without waiting for the module's step, into
// the one tree its views hold: a continuous recording read so loses no
// sample between hand-overs, however often it is asked.
TEST_F(RecorderEndToEnd, ReadsThatMustNotWaitLoseNoSampleOfAContinuousRecording) {
  exception::ExceptionCarrier carrier;
  const auto made = directContinuousRecording(carrier, 0.1, 0);
  DAQRecorder& direct = *made;
  DAQNodeTree tree;
  EXPECT_FALSE(direct.readWithoutWaiting(tree, true)) << "nothing was asked for before";
  std::vector<tickType> stamps;
  std::size_t asks = 0;
  const auto read = [&] {
    if (!direct.readWithoutWaiting(tree, true)) {
      ++asks;
      return;
    }
    auto aux = nodeOf<vqAuxInSample>(tree, kAux);
    if (!aux) return;
    for (const auto& chunk : aux->chunks()) {
      for (const auto& sample : chunk->samples) stamps.push_back(sample.timestamp);
    }
  };
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (stamps.size() <= 400 && std::chrono::steady_clock::now() < limit) {
    // The second asks again while the first's hand-over is on its way.
    read();
    read();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(asks, 0u);
  ASSERT_GT(stamps.size(), 400u);
  for (std::size_t i = 1; i < stamps.size(); ++i) {
    ASSERT_EQ(stamps[i] - stamps[i - 1], kSampleTicks) << "hand-overs follow each other seamlessly, sample " << i;
  }
  direct.stop();
}

TEST_F(RecorderEndToEnd, TheStepCommandGivesOneWindowHoldingTheStep) {
  const std::uint64_t handle = recorder("auxins/0/sample", 1, 1, -0.005, 0.01);
  client_i->set(handle, "trigger/0/source", std::int64_t(6));
  client_i->set(handle, "trigger/0/level", 1.5);  // above the square's +-1
  client_i->subscribe(handle, kAux);
  client_i->execute(handle);
  // Evaluations run and find no trigger: each sets "triggered" back to 0.
  for (int evaluation = 0; evaluation < 3; ++evaluation) {
    client_i->set(handle, "trigger/triggered", std::int64_t(7));
    ASSERT_TRUE(waitUntilInt(handle, "trigger/triggered", 0)) << "evaluation " << evaluation;
  }
  EXPECT_FALSE(client_i->finished(handle));
  const std::string answer = device_s->command("step aux0 3");
  const DAQNodeTree tree = completeAndRead(handle);
  device_s->command("step aux0 -3");
  ASSERT_EQ(answer.compare(0, 5, "STEP "), 0) << answer;
  const tickType step = std::stoull(answer.substr(5));
  auto aux = nodeOf<vqAuxInSample>(tree, kAux);
  ASSERT_TRUE(aux);
  ASSERT_EQ(aux->size(), 1u);
  const auto& chunk = *aux->chunks().front();
  EXPECT_LE(chunk.trigger, step);
  EXPECT_GT(chunk.trigger + kSampleTicks, step) << "the crossing lies before the step's record";
  bool found = false;
  for (std::size_t i = 1; i < chunk.samples.size(); ++i) {
    if (chunk.samples[i].timestamp != step) continue;
    found = true;
    EXPECT_GT(chunk.samples[i].ch0, 1.5);
    EXPECT_LT(chunk.samples[i - 1].ch0, 1.5);
  }
  EXPECT_TRUE(found) << "the window holds the step's record";
}

}  // namespace
}  // namespace test
}  // namespace norvex

namespace norvex {
namespace test {
namespace {

TEST_F(RecorderEndToEnd, WithADataRootFoldersOutsideItAndNamesThatAreNotPlainAreRefusedAtTheStart) {
  namespace fs = boost::filesystem;
  const fs::path root = home_i.path() / "data";
  fs::create_directories(root);
  fs::create_directories(home_i.path() / "elsewhere");
  fs::create_symlink(home_i.path() / "elsewhere", root / "out");
  client_i->setDataRoot(root.string());
  const std::uint64_t handle = recorder("auxins/0/sample", 1, 1, -0.005, 0.01);
  client_i->set(handle, "trigger/0/source", std::int64_t(6));
  client_i->subscribe(handle, kAux);
  struct Case {
    const char* savepath;
    const char* filename;
    const char* refused;
  } const cases[] = {
      {"../x", "rec", "'trigger/savepath'"}, {"/tmp", "rec", "'trigger/savepath'"},
      {"out", "rec", "'trigger/savepath'"},  {"in", "../up", "'trigger/filename'"},
      {"in", "a/b", "'trigger/filename'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.savepath) + " " + c.filename);
    client_i->set(handle, "trigger/savepath", std::string(c.savepath));
    client_i->set(handle, "trigger/filename", std::string(c.filename));
    const std::string message = messageOf([&] { client_i->execute(handle); });
    EXPECT_NE(message.find(c.refused), std::string::npos) << message;
    EXPECT_TRUE(client_i->finished(handle)) << "nothing started";
  }
  EXPECT_TRUE(writer_i.saves().empty());
  // A good folder inside the root records and saves there.
  client_i->set(handle, "trigger/savepath", std::string("in"));
  client_i->set(handle, "trigger/filename", std::string("rec"));
  record(handle);
  const auto saves = writer_i.saves();
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(fs::canonical(saves[0].target.folder), fs::canonical(root / "in"));
  client_i->clear(handle);
}

}  // namespace
}  // namespace test
}  // namespace norvex
