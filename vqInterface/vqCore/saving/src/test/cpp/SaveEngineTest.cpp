// The save engine: recordings cut at the saving switches, their directory
// numbers, the signal list, separators, buffer recycling and the engine on
// its own thread. Files are read back by scipy and by Python's csv and
// xml.etree.

#include "ExceptionCarrier.hpp"
#include "ExternalReaders.hpp"
#include "SaveEngine.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace norvex {
namespace test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDemod = "/dev0/demods/0/sample";
constexpr const char* kOther = "/dev0/demods/1/sample";
constexpr std::int32_t kMAT = 0;
constexpr std::int32_t kCSV = 1;

StreamingTransition at(tickType t, bool saving, std::int32_t format = kMAT, const std::string& separator = ";") {
  return {t, saving, false, format, separator};
}
StreamingTransition goesOn(std::int32_t format = kMAT, const std::string& separator = ";") {
  return {0, true, true, format, separator};
}

vqNodePtr demods(tickType from, tickType to) {
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->grow(1);
  for (tickType t = from; t < to; ++t) {
    vqDemodSample sample;
    sample.timestamp = t;
    sample.x = double(t) / 8;
    node->chunks().back()->samples.push_back(sample);
  }
  return node;
}

std::string stamps(tickType from, tickType to) {
  std::ostringstream text;
  for (tickType t = from; t < to; ++t) text << (t == from ? "" : " ") << t;
  return text.str();
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The timestamps of `path` in a MAT file, as scipy reads them.
std::string matStamps(const std::string& file, const std::string& path = kDemod) {
  std::string output;
  const int code = run(std::string(kPython) + " " VQ_TEST_SCRIPTS "/read_recording.py mat " + file + " " + path,
                       output);
  return code == 0 ? trimmed(output) : "failed: " + output;
}

class SaveEngineSteps : public ::testing::Test {
protected:
  void SetUp() override {
    engine_i = std::make_shared<impl::SaveEngineImpl>(carrier_i, dir_i.path(), 5, "session7");
    engine_i->setIdlePause(0ms);
    engine_i->pre();
  }

  // Hands over samples [from, to) of two nodes with the switches of that
  // interval, then lets the engine take one step.
  void handOver(tickType from, tickType to, const StreamingTransitions_t& transitions,
                const std::vector<std::string>& signals = {kDemod}) {
    DAQNodeTree session;
    session[kDemod] = demods(from, to);
    session[kOther] = demods(from, to);
    engine_i->setSignals(signals);
    engine_i->queueData(session, transitions, 1, recycler_i);
    engine_i->run();
  }

  std::string folder(const std::string& name = "") const {
    return dir_i.file("session7") + (name.empty() ? "" : "/" + name);
  }
  std::string mat(const std::string& file) const { return matStamps(folder(file)); }

  TempDir dir_i;
  exception::ExceptionCarrier carrier_i;
  std::shared_ptr<impl::SaveEngineImpl> engine_i;
  DAQNodeTree recycler_i;
};

// Switching on and off, a format change within one batch and continuations:
// each recording in its own directory, each file holding exactly its interval.
TEST_F(SaveEngineSteps, RecordingsAreCutAtTheSwitchesIntoNumberedDirectories) {
  EXPECT_EQ("", engine_i->getSaveDirectory());
  EXPECT_EQ(0u, engine_i->getSavedBytes());

  struct Step {
    tickType from, to;
    StreamingTransitions_t transitions;
    const char* published;
  };
  const Step steps[] = {
      {100, 120, {at(105, true)}, "stream_000"},
      {120, 140, {goesOn()}, "stream_000"},
      {140, 160, {at(145, false)}, "stream_000"},  // closed: still its own folder
      {160, 180, {at(165, true, kCSV)}, "stream_001"},
      {180, 200, {at(185, false, kCSV), at(190, true, kMAT)}, "stream_002"},
      {200, 220, {at(205, false)}, "stream_002"},
  };
  for (const Step& step : steps) {
    handOver(step.from, step.to, step.transitions);
    EXPECT_EQ(folder(step.published), engine_i->getSaveDirectory()) << step.from;
    // The figure is what the recording's folder holds so far, every file.
    std::uintmax_t bytes = 0;
    for (const auto& file : fs::recursive_directory_iterator(folder(step.published))) bytes += file.file_size();
    EXPECT_GT(bytes, 0u) << step.from;
    EXPECT_EQ(bytes, engine_i->getSavedBytes()) << step.from;
  }
  EXPECT_EQ(stamps(105, 120), mat("stream_000/stream_00000.mat"));
  EXPECT_EQ(stamps(120, 140), mat("stream_000/stream_00001.mat"));
  EXPECT_EQ(stamps(140, 145), mat("stream_000/stream_00002.mat"));
  EXPECT_EQ(stamps(190, 200), mat("stream_002/stream_00000.mat"));
  EXPECT_EQ(stamps(200, 205), mat("stream_002/stream_00001.mat"));
  EXPECT_FALSE(fs::exists(folder("stream_000/stream_00003.mat")));
  EXPECT_FALSE(fs::exists(folder("stream_003")));

  // The CSV recording, unlisted node left out.
  std::string output;
  ASSERT_EQ(0, run(std::string(kPython) + " " VQ_TEST_SCRIPTS "/read_recording.py csv " + folder() + " ';'", output))
      << output;
  EXPECT_EQ("stream_001 " + std::string(kDemod) + " " + stamps(165, 185), trimmed(output));
  EXPECT_FALSE(carrier_i.holdsException());
}

// A switch-off whose batch brought no sample of the recorded node still
// closes the recording: its folder is complete (structure.xml describes the
// node) and the next recording goes into the next folder, nothing lost or
// written twice. The batch holds the node without samples, only a node that
// is not recorded (before or after the recorded one), or nothing at all.
TEST_F(SaveEngineSteps, ASwitchOffInABatchWithoutSamplesClosesTheRecording) {
  struct Case {
    const char* name;
    const char* recorded;
    std::vector<const char*> stopBatch;  // nodes of the batch with the switch-off, none with samples
  };
  const Case cases[] = {
      {"empty chunk", kDemod, {kDemod, kOther}},
      {"other node after", kDemod, {kOther}},
      {"other node before", kOther, {kDemod}},
      {"no node", kDemod, {}},
  };
  for (const std::int32_t format : {kCSV, kMAT}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (format == kCSV ? ", CSV" : ", MAT"));
      fs::remove_all(folder());
      engine_i = std::make_shared<impl::SaveEngineImpl>(carrier_i, dir_i.path(), 5, "session7");
      engine_i->setIdlePause(0ms);
      engine_i->pre();
      recycler_i.clear();
      const std::vector<std::string> signals{c.recorded};

      handOver(100, 120, {at(105, true, format)}, signals);
      DAQNodeTree session;
      for (const char* path : c.stopBatch) session[path] = demods(0, 0);
      engine_i->setSignals(signals);
      engine_i->queueData(session, {at(125, false, format)}, 1, recycler_i);
      engine_i->run();
      handOver(130, 150, {at(135, true, format), at(145, false, format)}, signals);
      ASSERT_FALSE(carrier_i.holdsException());

      if (format == kMAT) {
        EXPECT_EQ(stamps(105, 120), matStamps(folder("stream_000/stream_00000.mat"), c.recorded));
        EXPECT_EQ(stamps(135, 145), matStamps(folder("stream_001/stream_00000.mat"), c.recorded));
        EXPECT_FALSE(fs::exists(folder("stream_001/stream_00001.mat")));
        continue;
      }
      std::string output;
      ASSERT_EQ(0,
                run(std::string(kPython) + " " VQ_TEST_SCRIPTS "/read_recording.py csv " + folder() + " ';'", output))
          << output;
      EXPECT_EQ("stream_000 " + std::string(c.recorded) + " " + stamps(105, 120) + "\nstream_001 " + c.recorded + " " +
                    stamps(135, 145),
                trimmed(output));
    }
  }
}

// A stream that came to the session in no sample of the hand-over with the
// switch-on (it lags the others, or paused just before) brings its first
// samples in a later one, which carries the recording on: what it holds from
// before the switch-on, real samples or the placeholders of a gap that
// began before it, is none of the recording's, in either format.
TEST_F(SaveEngineSteps, ALaterHandOverKeepsNothingFromBeforeTheSwitchOn) {
  for (const std::int32_t format : {kMAT, kCSV}) {
    SCOPED_TRACE(format == kCSV ? "CSV" : "MAT");
    fs::remove_all(folder());
    engine_i = std::make_shared<impl::SaveEngineImpl>(carrier_i, dir_i.path(), 5, "session7");
    engine_i->setIdlePause(0ms);
    engine_i->pre();
    recycler_i.clear();
    const std::vector<std::string> both{kDemod, kOther};
    DAQNodeTree first;
    first[kDemod] = demods(100, 120);
    first[kOther] = demods(0, 0);
    engine_i->setSignals(both);
    engine_i->queueData(first, {at(105, true, format)}, 1, recycler_i);
    engine_i->run();
    // The lagging stream: real samples from before the switch-on, then
    // placeholders of a gap across it, then the samples after it.
    DAQNodeTree later;
    later[kDemod] = demods(120, 140);
    later[kOther] = demods(98, 140);
    auto& lagging = static_cast<vqData<vqDemodSample>&>(*later[kOther]);
    auto& chunk = *lagging.chunks().back();
    for (auto& sample : chunk.samples) {
      if (sample.timestamp >= 101 && sample.timestamp < 110) sample.x = sample.y = kNaN;
    }
    chunk.interval_i = 1;
    chunk.timestamp = 139;
    chunk.dataloss = true;
    chunk.lost_i = 9;
    engine_i->queueData(later, {goesOn(format)}, 1, recycler_i);
    engine_i->run();
    handOver(140, 150, {at(145, false, format)}, both);
    ASSERT_FALSE(carrier_i.holdsException());
    if (format == kMAT) {
      EXPECT_EQ(stamps(105, 120), matStamps(folder("stream_000/stream_00000.mat"), kDemod));
      EXPECT_EQ(stamps(105, 140), matStamps(folder("stream_000/stream_00001.mat"), kOther));
      continue;
    }
    std::string output;
    ASSERT_EQ(0, run(std::string(kPython) + " " VQ_TEST_SCRIPTS "/read_recording.py csv " + folder() + " ';'", output))
        << output;
    EXPECT_EQ("stream_000 " + std::string(kDemod) + " " + stamps(105, 145) + "\nstream_000 " + kOther + " " +
                  stamps(105, 145),
              trimmed(output));
  }
}

// What was queued when the engine stops is written before its thread ends:
// a recording handed over with its switch-off just before is complete.
TEST_F(SaveEngineSteps, WhatIsQueuedAtTheStopIsWritten) {
  for (const auto& [from, to, transitions] :
       {std::make_tuple(100, 120, StreamingTransitions_t{at(105, true, kCSV)}),
        std::make_tuple(120, 140, StreamingTransitions_t{goesOn(kCSV)}),
        std::make_tuple(140, 160, StreamingTransitions_t{at(150, false, kCSV)})}) {
    DAQNodeTree session;
    session[kDemod] = demods(from, to);
    engine_i->setSignals({kDemod});
    engine_i->queueData(session, transitions, 1, recycler_i);
  }
  engine_i->post();
  std::string output;
  ASSERT_EQ(0, run(std::string(kPython) + " " VQ_TEST_SCRIPTS "/read_recording.py csv " + folder() + " ';'", output))
      << output;
  EXPECT_EQ("stream_000 " + std::string(kDemod) + " " + stamps(105, 150), trimmed(output));
}

// A changed signal list starts a new directory once the current one holds
// data; order counts; an empty list keeps the one in force.
TEST_F(SaveEngineSteps, AChangedSignalListStartsANewDirectory) {
  struct Step {
    std::vector<std::string> signals;
    const char* file;
  };
  const Step steps[] = {
      {{kDemod}, "stream_000/stream_00000.mat"},
      {{kDemod, kOther}, "stream_001/stream_00000.mat"},
      {{kOther, kDemod}, "stream_002/stream_00000.mat"},
      {{}, "stream_002/stream_00001.mat"},
  };
  tickType from = 100;
  handOver(from, from + 10, {at(from, true)}, steps[0].signals);
  EXPECT_EQ(stamps(from, from + 10), mat(steps[0].file));
  for (std::size_t i = 1; i < std::size(steps); ++i) {
    from += 10;
    handOver(from, from + 10, {goesOn()}, steps[i].signals);
    EXPECT_EQ(stamps(from, from + 10), mat(steps[i].file)) << i;
  }
  EXPECT_EQ(stamps(110, 120), matStamps(folder("stream_001/stream_00000.mat"), kOther));
  EXPECT_EQ(stamps(130, 140), matStamps(folder("stream_002/stream_00001.mat"), kOther));
  EXPECT_FALSE(fs::exists(folder("stream_000/stream_00001.mat")));
}

// Hand-overs the engine has not taken yet keep each the signal list it came
// with: a list changed before the engine's next step writes the batch before
// the change with its nodes (none of their samples left out for the list
// that came later) and the one after in a folder of its own.
TEST_F(SaveEngineSteps, QueuedBatchesKeepTheSignalListTheyCameWith) {
  const std::vector<std::string> both{kDemod, kOther};
  const auto queue = [&](tickType from, tickType to, const StreamingTransitions_t& transitions,
                         const std::vector<std::string>& signals) {
    DAQNodeTree session;
    session[kDemod] = demods(from, to);
    // As the session hands them over: only the listed nodes hold samples.
    session[kOther] = signals.size() == 2 ? demods(from, to) : demods(from, from);
    engine_i->setSignals(signals);
    engine_i->queueData(session, transitions, 1, recycler_i);
  };
  queue(100, 110, {at(100, true)}, both);
  queue(110, 120, {goesOn()}, {kDemod});
  engine_i->run();
  engine_i->run();
  queue(120, 130, {goesOn()}, both);
  queue(130, 140, {at(135, false)}, both);
  engine_i->run();
  engine_i->run();
  EXPECT_EQ(stamps(100, 110), matStamps(folder("stream_000/stream_00000.mat"), kOther));
  EXPECT_EQ(stamps(100, 110), mat("stream_000/stream_00000.mat"));
  EXPECT_EQ(stamps(110, 120), mat("stream_001/stream_00000.mat"));
  EXPECT_EQ(stamps(120, 130), matStamps(folder("stream_002/stream_00000.mat"), kOther));
  EXPECT_EQ(stamps(130, 135), matStamps(folder("stream_002/stream_00001.mat"), kOther));
}

// The separator matters only to CSV recordings: an unusable one is refused
// there before anything is written, as a save error rather than the end of
// the engine, and never stops a MAT recording.
TEST_F(SaveEngineSteps, UnusableSeparatorsAreRefusedForCSVOnly) {
  struct Case {
    std::int32_t format;
    std::string separator;
    bool refused;
  };
  const Case cases[] = {
      {kCSV, "", true},  {kCSV, "\"", true}, {kCSV, ",\n", true}, {kCSV, ".", true},
      {kCSV, "-", true}, {kMAT, "", false},  {kCSV, ", ", false}, {kCSV, "\t", false},
  };
  tickType from = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.separator);
    fs::remove_all(folder());
    DAQNodeTree session;
    session[kDemod] = demods(from, from + 10);
    engine_i->setSignals({kDemod});
    engine_i->queueData(session, {at(from, true, c.format, c.separator), at(from + 5, false, c.format, c.separator)}, 1,
                        recycler_i);
    from += 10;
    // A refusal drops the batch and is told once; the engine goes on with
    // the next case's batch.
    engine_i->run();
    const std::string refusal = engine_i->takeSaveError();
    if (c.refused) {
      EXPECT_NE(refusal.find("Invalid CSV field separator"), std::string::npos) << refusal;
      EXPECT_TRUE(!fs::exists(folder()) || fs::is_empty(folder()));
    } else {
      EXPECT_EQ(refusal, "");
      EXPECT_FALSE(fs::is_empty(folder()));
    }
    EXPECT_EQ(engine_i->takeSaveError(), "");
  }
}

// Recordings with different separators each read back with their own, and
// structure.xml keeps describing the earlier ones.
TEST_F(SaveEngineSteps, EachCSVRecordingKeepsItsSeparatorAndItsDescription) {
  handOver(100, 120, {at(105, true, kCSV, ";"), at(115, false, kCSV, ";")});
  handOver(120, 140, {at(125, true, kCSV, ","), at(135, false, kCSV, ",")});
  std::string output;
  ASSERT_EQ(0, run(std::string(kPython) + " " VQ_TEST_SCRIPTS "/read_recording.py nodes " + folder(), output))
      << output;
  EXPECT_EQ("stream_000 " + std::string(kDemod) + "\nstream_001 " + kDemod, trimmed(output));
  for (const auto& [sub, separator, from, to] :
       {std::make_tuple("stream_000", ";", 105, 115), std::make_tuple("stream_001", ",", 125, 135)}) {
    ASSERT_EQ(0, run(std::string(kPython) + " " VQ_TEST_SCRIPTS "/read_recording.py stamps " +
                         folder(std::string(sub) + "/dev0_demods_0_sample_00000.csv") + " '" + separator + "'",
                     output))
        << output;
    EXPECT_EQ(stamps(from, to), trimmed(output)) << sub;
  }
}

// A CSV recording that moves on to the next folder while it runs, its
// signals or its separator changed, leaves each folder it wrote described
// with what went into it: Python's reader finds every sample once, in the
// folder that holds it.
TEST_F(SaveEngineSteps, EveryFolderOfACSVRecordingThatMovesOnIsDescribed) {
  const auto described = [this](const std::string& how) {
    std::string output;
    EXPECT_EQ(0, run(std::string(kPython) + " " VQ_TEST_SCRIPTS "/read_recording.py " + how + " " + folder() +
                         (how == "csv" ? " ';'" : ""),
                     output))
        << output;
    return trimmed(output);
  };
  handOver(100, 110, {at(100, true, kCSV)}, {kDemod});
  handOver(110, 120, {goesOn(kCSV)}, {kDemod, kOther});
  handOver(120, 130, {goesOn(kCSV)}, {kDemod});
  handOver(130, 140, {at(135, false, kCSV)}, {kDemod});
  const std::string demod = std::string(" ") + kDemod + " ";
  EXPECT_EQ("stream_000" + demod + stamps(100, 110) + "\nstream_001" + demod + stamps(110, 120) + "\nstream_001 " +
                kOther + " " + stamps(110, 120) + "\nstream_002" + demod + stamps(120, 135),
            described("csv"));
  handOver(140, 150, {at(140, true, kCSV)});
  handOver(150, 160, {goesOn(kCSV, ",")});
  handOver(160, 170, {at(165, false, kCSV, ",")});
  const std::string nodes = described("nodes");
  EXPECT_EQ("stream_003 " + std::string(kDemod) + "\nstream_004 " + kDemod,
            nodes.substr(std::min(nodes.size(), nodes.find("stream_003"))));
}

// Spent chunks come back emptied with the next hand-over; after a long idle
// time they are freed once, and a batch arriving then is saved in full.
TEST_F(SaveEngineSteps, SpentChunksReturnAndALongIdleTimeFreesThem) {
  handOver(100, 110, {at(100, true)});
  handOver(110, 120, {goesOn()});
  EXPECT_TRUE(recycler_i.empty());
  handOver(120, 130, {goesOn()});
  ASSERT_EQ(1u, recycler_i.count(kDemod));
  EXPECT_EQ(1u, recycler_i[kDemod]->size());
  EXPECT_TRUE(recycler_i[kDemod]->emptyChunks());
  EXPECT_EQ(1u, recycler_i[kOther]->size());

  for (std::uint64_t i = 0; i <= impl::SaveEngineImpl::kLongIdleSteps + 1; ++i) engine_i->run();
  EXPECT_EQ(impl::SaveEngineImpl::kLongIdleSteps + 1, engine_i->idleSteps());
  recycler_i.clear();
  handOver(130, 140, {goesOn()});
  EXPECT_TRUE(recycler_i.empty());
  EXPECT_EQ(0u, engine_i->idleSteps());
  EXPECT_EQ(stamps(130, 140), mat("stream_000/stream_00003.mat"));
}

// Every file of a MAT recording folder in order, as scipy reads them.
std::string matFolderStamps(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".mat") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  std::string all;
  for (const std::string& file : files) {
    const std::string read = matStamps(file);
    if (read.empty()) continue;
    all += (all.empty() ? "" : " ") + read;
  }
  return all;
}

// Writes that fail neither end the engine nor lose data: the failed batch
// and those queued behind it wait, and once writes succeed again every
// sample is in the recording once, a CSV one going on in a new file.
TEST_F(SaveEngineSteps, FailedWritesAreHeldAndWrittenOnceTheDiskTakesThemAgain) {
  engine_i->setRetryPause(0ms);
  for (const std::int32_t format : {kMAT, kCSV}) {
    SCOPED_TRACE(format);
    SetUp();
    engine_i->setRetryPause(0ms);
    handOver(100, 120, {at(100, true, format)});
    {
      FileSizeLimit full(64);
      handOver(120, 140, {goesOn(format)});
      SaveTrouble trouble = engine_i->saveTrouble();
      EXPECT_NE(trouble.reason.find(std::strerror(EFBIG)), std::string::npos) << trouble.reason;
      EXPECT_EQ(20u, trouble.waiting);
      EXPECT_EQ(0u, trouble.lost);
      EXPECT_NE(describeSaveTrouble(trouble).find("20 samples wait to be written"), std::string::npos)
          << describeSaveTrouble(trouble);
      // Tried again at every step while it fails, the next batch queued
      // behind it.
      handOver(140, 160, {goesOn(format)});
      trouble = engine_i->saveTrouble();
      EXPECT_FALSE(trouble.reason.empty());
      EXPECT_EQ(40u, trouble.waiting);
    }
    engine_i->run();
    engine_i->run();
    handOver(160, 180, {at(170, false, format)});
    EXPECT_EQ(SaveTrouble(), engine_i->saveTrouble());
    EXPECT_EQ("", describeSaveTrouble(engine_i->saveTrouble()));
    EXPECT_FALSE(carrier_i.holdsException());
    if (format == kMAT) {
      EXPECT_EQ(stamps(100, 170), matFolderStamps(folder("stream_000")));
    } else {
      std::string output;
      ASSERT_EQ(0,
                run(std::string(kPython) + " " VQ_TEST_SCRIPTS "/read_recording.py csv " + folder() + " ';'", output))
          << output;
      EXPECT_EQ("stream_000 " + std::string(kDemod) + " " + stamps(100, 170), trimmed(output));
      EXPECT_TRUE(fs::exists(folder("stream_000/dev0_demods_0_sample_00001.csv")));
    }
    fs::remove_all(folder());
  }
}

// Held data beyond the bound are given up oldest first and counted; the
// stop gives up what it still cannot write instead of waiting for the disk.
TEST_F(SaveEngineSteps, HeldDataBeyondTheBoundAreGivenUpAndCounted) {
  engine_i->setRetryPause(0ms);
  engine_i->setHoldLimit(30 * sizeof(vqDemodSample));
  handOver(100, 120, {at(100, true)});
  {
    FileSizeLimit full(64);
    handOver(120, 140, {goesOn()});
    EXPECT_EQ(0u, engine_i->saveTrouble().lost);
    // 40 samples held: the oldest 20 go.
    handOver(140, 160, {goesOn()});
    engine_i->run();
    const SaveTrouble trouble = engine_i->saveTrouble();
    EXPECT_EQ(20u, trouble.lost);
    EXPECT_EQ(20u, trouble.waiting);
    EXPECT_NE(describeSaveTrouble(trouble).find(", 20 samples could not be written"), std::string::npos)
        << describeSaveTrouble(trouble);
  }
  engine_i->run();
  SaveTrouble trouble = engine_i->saveTrouble();
  EXPECT_EQ("", trouble.reason);
  EXPECT_EQ(20u, trouble.lost);
  EXPECT_EQ("20 samples could not be written; the recording goes on in a new file.", describeSaveTrouble(trouble));
  EXPECT_EQ(stamps(100, 120) + " " + stamps(140, 160), matFolderStamps(folder("stream_000")));

  // A recording that ends starts the count anew. At the stop, what cannot
  // be written is given up.
  handOver(160, 180, {at(170, false)});
  EXPECT_EQ(0u, engine_i->saveTrouble().lost);
  handOver(180, 200, {at(180, true)});
  {
    FileSizeLimit full(64);
    DAQNodeTree session;
    session[kDemod] = demods(200, 210);
    engine_i->queueData(session, {goesOn()}, 1, recycler_i);
    engine_i->post();
  }
  EXPECT_EQ(10u, engine_i->saveTrouble().lost);
  EXPECT_EQ(stamps(180, 200), matFolderStamps(folder("stream_001")));
  EXPECT_FALSE(carrier_i.holdsException());
}

// The engine on its own thread: hand-overs are saved without being waited
// for, a deleted save directory is made again, and stop ends the thread.
TEST(SaveEngine, SavesOnItsOwnThreadAndRemakesADeletedDirectory) {
  TempDir dir;
  exception::ExceptionCarrier carrier;
  auto engine = std::make_shared<SaveEngine>(carrier, dir.path(), 5, "live");
  engine->start();
  const auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
  };
  DAQNodeTree session;
  DAQNodeTree recycler;
  session[kDemod] = demods(100, 110);
  engine->setSignals({kDemod});
  engine->queueData(session, {at(100, true)}, 1, recycler);
  ASSERT_TRUE(waitFor([&] { return !engine->getSaveDirectory().empty(); }));
  EXPECT_EQ(dir.file("live/stream_000"), engine->getSaveDirectory());
  EXPECT_EQ(stamps(100, 110), matStamps(dir.file("live/stream_000/stream_00000.mat")));

  fs::remove_all(dir.file("live"));
  session[kDemod] = demods(110, 120);
  engine->queueData(session, {goesOn()}, 1, recycler);
  const std::string second = dir.file("live/stream_000/stream_00001.mat");
  ASSERT_TRUE(waitFor([&] { return fs::exists(second); }));
  EXPECT_EQ(stamps(110, 120), matStamps(second));

  engine->stop();
  EXPECT_TRUE(waitFor([&] { return engine->stopped(); }));
  EXPECT_FALSE(carrier.holdsException());
}

// Two servers on one data folder, or a restart within the second, name their
// sessions alike: each session still gets a folder of its own, and both
// recordings are there to read.
TEST(SaveEngine, SessionsOfOneNameOnOneDataFolderSaveIntoFoldersOfTheirOwn) {
  TempDir dir;
  const std::string name = "session_20150301_090503_07";
  const std::string first = claimSessionFolder(dir.path(), name);
  const std::string second = claimSessionFolder(dir.path(), name);
  const std::string third = claimSessionFolder(dir.path(), name);
  EXPECT_EQ(first, name);
  EXPECT_EQ(second, name + "_2");
  EXPECT_EQ(third, name + "_3");
  EXPECT_TRUE(fs::is_directory(dir.file(third)));
  EXPECT_EQ(claimSessionFolder(dir.file("new/data"), name), name) << "a data folder not there yet is made";
  EXPECT_TRUE(fs::is_directory(dir.file("new/data/" + name)));

  exception::ExceptionCarrier carrier;
  const auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
  };
  std::vector<std::shared_ptr<SaveEngine>> engines;
  for (const std::string& folder : {first, second}) {
    engines.push_back(std::make_shared<SaveEngine>(carrier, dir.path(), 5, folder));
    engines.back()->start();
  }
  tickType from = 100;
  for (auto& engine : engines) {
    DAQNodeTree session;
    DAQNodeTree recycler;
    session[kDemod] = demods(from, from + 10);
    engine->setSignals({kDemod});
    engine->queueData(session, {at(from, true)}, 1, recycler);
    from += 100;
  }
  from = 100;
  for (const std::string& folder : {first, second}) {
    SCOPED_TRACE(folder);
    const std::string file = dir.file(folder + "/stream_000/stream_00000.mat");
    ASSERT_TRUE(waitFor([&] { return fs::exists(file); }));
    EXPECT_EQ(stamps(from, from + 10), matStamps(file));
    from += 100;
  }
  for (auto& engine : engines) {
    engine->stop();
    EXPECT_TRUE(waitFor([&] { return engine->stopped(); }));
  }
  EXPECT_FALSE(carrier.holdsException());
}

}  // namespace
}  // namespace test
}  // namespace norvex
