// The resource locks of a session's device: the usage words they keep for
// the settings the device reports (fed through the polled data), and the
// modulator capability lookup they rely on.

#include "DAQNode.hpp"
#include "Device.hpp"
#include "LogRecorder.hpp"
#include "PageFixture.hpp"
#include "ResourceLock.hpp"
#include "ScriptedDevice.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

using namespace detail;

std::vector<std::string> deviceListing() {
  std::vector<std::string> paths;
  const auto add = [&](const std::string& kind, int count, const std::string& tail = "") {
    for (int n = 0; n < count; ++n) paths.push_back("/DEV8/" + kind + "/" + std::to_string(n) + tail);
  };
  add("DEMODS", 8);
  add("OSCS", 4);
  add("PLLS", 2, "/SETPOINT");
  add("PIDS", 2);
  add("MODS", 2);
  add("SIGOUTS", 2);
  add("AUXOUTS", 4);
  return paths;
}

// A second-family device of eight demodulators, four oscillators, two PLLs,
// PIDs, modulators and signal outputs and four aux outputs.
struct LockSession {
  PageSession s;
  ScriptedDevice scripted{"dev8", "QMBLI", deviceListing()};
  std::vector<std::shared_ptr<SubscriberBase>> keep;
  tickType stamp = 1;

  LockSession() { s.device.detectFeatures(*scripted.conn, "dev8"); }

  template <typename Lock>
  void lock(std::size_t index) {
    const auto made = std::make_shared<Lock>(s.context, index);
    made->init();
    keep.push_back(made);
  }
  // Something bound to a usage word, as the tabs bind them.
  void watch(const std::string& path) {
    const auto watcher = std::make_shared<Recorder>(&s.context, "int");
    watcher->addPath(path);
    watcher->activateSubscriptions();
    keep.push_back(watcher);
  }
  // The device reports these values at the next poll.
  void report(const std::map<std::string, std::int64_t>& values) {
    ++stamp;
    for (const auto& v : values) {
      auto node = std::make_shared<vqData<CoreInteger>>(true);
      node->chunks().push_back(std::make_shared<vqDataChunk<CoreInteger>>());
      node->chunks().back()->timestamp = stamp;
      node->chunks().back()->samples.push_back(CoreInteger{stamp, v.second});
      s.pollTree[v.first] = node;
    }
    s.update();
  }
  std::int64_t word(const std::string& path) { return s.paths.getInt(path); }
};

const char* const kOsc0 = "/local/oscs/0/oscusage";
const char* const kOsc1 = "/local/oscs/1/oscusage";
const char* const kOsc2 = "/local/oscs/2/oscusage";
const char* const kDemod1 = "/local/demods/1/demodusage";

TEST(ResourceLock, PIDMarksWhatItDrives) {
  LockSession l;
  LogRecorder log;
  for (const char* path : {kOsc0, kOsc1, kDemod1}) l.watch(path);
  for (int n = 0; n < 4; ++n) l.watch("/local/auxout/" + std::to_string(n) + "/auxoutusage");
  // Another kind's bit on the same oscillator stays.
  l.s.paths.set(kOsc0, std::int64_t(kUsagePLL));
  l.lock<ResourceLockPID>(0);

  const auto pid = [&](std::int64_t mode, std::int64_t output, std::int64_t channel) {
    l.report({{"/dev8/pids/0/mode", mode}, {"/dev8/pids/0/output", output}, {"/dev8/pids/0/outputchannel", channel}});
  };
  pid(1, 2, 1);
  EXPECT_EQ(l.word(kOsc1), kUsagePID);
  EXPECT_EQ(l.word(kOsc0), kUsagePLL);
  pid(1, 2, 0);
  EXPECT_EQ(l.word(kOsc1), 0);
  EXPECT_EQ(l.word(kOsc0), kUsagePLL | kUsagePID);
  pid(1, 3, 1);
  EXPECT_EQ(l.word(kOsc0), kUsagePLL);
  EXPECT_EQ(l.word(kDemod1), kUsagePID);
  pid(0, 3, 1);
  EXPECT_EQ(l.word(kDemod1), 0);
  // An aux output beyond the last marks nothing and says nothing.
  pid(1, 5, 9);
  for (int n = 0; n < 4; ++n) EXPECT_EQ(l.word("/local/auxout/" + std::to_string(n) + "/auxoutusage"), 0);
  pid(1, 5, 3);
  EXPECT_EQ(l.word("/local/auxout/3/auxoutusage"), kUsagePID);
  EXPECT_TRUE(log.startingWith(logging::warning, "").empty());
  EXPECT_TRUE(log.startingWith(logging::error, "").empty());
}

TEST(ResourceLock, ModulatorMarksItsDemodulatorsAndAmplitudes) {
  LockSession l;
  const auto amplitude = [](int sigout, int index) {
    return "/local/dev8/sigouts/" + std::to_string(sigout) + "/amplitudeusage/" + std::to_string(index);
  };
  for (int d : {4, 5, 6}) {
    l.watch("/local/demods/" + std::to_string(d) + "/demodusage");
    l.watch(amplitude(0, d));
    l.watch(amplitude(1, d));
  }
  // The second signal output's amplitude 4 was marked before: output 1
  // (mask 1) clears it.
  l.s.paths.set(amplitude(1, 4), kUsageModulator);
  l.lock<ResourceLockMod>(1);
  const auto words = [&] {
    std::vector<std::int64_t> all;
    for (int d : {4, 5, 6}) {
      all.push_back(l.word("/local/demods/" + std::to_string(d) + "/demodusage"));
      all.push_back(l.word(amplitude(0, d)));
      all.push_back(l.word(amplitude(1, d)));
    }
    return all;
  };
  using Words = std::vector<std::int64_t>;
  l.report({{"/dev8/mods/1/enable", 1}, {"/dev8/mods/1/output", 1}});
  EXPECT_EQ(words(), (Words{1, 1, 0, 0, 0, 0, 0, 0, 0}));
  l.report({{"/dev8/mods/1/sidebands/1/mode", 2}});
  EXPECT_EQ(words(), (Words{1, 1, 0, 0, 0, 0, 1, 1, 0}));
  l.report({{"/dev8/mods/1/output", 3}});
  EXPECT_EQ(words(), (Words{1, 1, 1, 0, 0, 0, 1, 1, 1}));
  // A sideband's enable alone changes nothing.
  l.report({{"/dev8/mods/1/sidebands/0/enable", 1}});
  EXPECT_EQ(words(), (Words{1, 1, 1, 0, 0, 0, 1, 1, 1}));
  l.report({{"/dev8/mods/1/enable", 0}});
  EXPECT_EQ(words(), (Words(9, 0)));
}

TEST(ResourceLock, PLLsAndExternalReferences) {
  LockSession l;
  for (const char* path : {kOsc1, kOsc2, "/local/demods/3/demodusage", "/local/demods/0/demodusage"}) {
    l.watch(path);
  }
  l.lock<ResourceLockPll>(0);
  l.lock<ResourceLockPll>(1);
  l.report({{"/dev8/plls/0/enable", 1},
            {"/dev8/plls/0/oscselect", 2},
            {"/dev8/plls/1/enable", 1},
            {"/dev8/plls/1/oscselect", 2}});
  EXPECT_EQ(l.word(kOsc2), kUsagePLL);
  EXPECT_EQ(l.word("/local/demods/0/demodusage"), kUsagePLL);
  // The bit records the kind: one PLL leaving takes it although the other
  // still drives the oscillator.
  l.report({{"/dev8/plls/1/enable", 0}});
  EXPECT_EQ(l.word(kOsc2), 0);

  // The first external reference works with demodulator 3 on this family.
  l.lock<ResourceLockExtRef>(0);
  l.report({{"/dev8/extrefs/0/enable", 1}, {"/dev8/demods/3/oscselect", 1}});
  EXPECT_EQ(l.word(kOsc1), kUsageExtRef);
  EXPECT_EQ(l.word("/local/demods/3/demodusage"), kUsageExtRef);
  l.report({{"/dev8/extrefs/0/enable", 0}});
  EXPECT_EQ(l.word(kOsc1), 0);
  EXPECT_EQ(l.word("/local/demods/3/demodusage"), 0);

  try {
    l.lock<ResourceLockExtRef>(2);
    ADD_FAILURE() << "a third external reference";
  } catch (const VQAPIException& e) {
    EXPECT_STREQ(e.what(), "ExtRef index out of range.");
  }
}

// A selector of a running loop moves its mark from the old resource to the
// new one; each sideband mode adds its own demodulator and amplitude.
TEST(ResourceLock, ASelectorOrSidebandModeMovesOrAddsTheMark) {
  using Make = void (*)(LockSession&);
  struct Case {
    const char* name;
    Make make;
    std::map<std::string, std::int64_t> running;  // reported first
    const char* selector;                         // then reported as 2
    const char* before;                           // marked at first
    const char* after;                            // marked afterwards
    std::int64_t bit;
  };
  const Case cases[] = {
      {"PLL demodulator",
       [](LockSession& l) { l.lock<ResourceLockPll>(1); },
       {{"/dev8/plls/1/enable", 1}, {"/dev8/plls/1/demodselect", 1}},
       "/dev8/plls/1/demodselect",
       "/local/demods/1/demodusage",
       "/local/demods/2/demodusage",
       kUsagePLL},
      {"PLL oscillator",
       [](LockSession& l) { l.lock<ResourceLockPll>(1); },
       {{"/dev8/plls/1/enable", 1}, {"/dev8/plls/1/oscselect", 1}},
       "/dev8/plls/1/oscselect",
       kOsc1,
       kOsc2,
       kUsagePLL},
      {"external reference oscillator",
       [](LockSession& l) { l.lock<ResourceLockExtRef>(0); },
       {{"/dev8/extrefs/0/enable", 1}, {"/dev8/demods/3/oscselect", 1}},
       "/dev8/demods/3/oscselect",
       kOsc1,
       kOsc2,
       kUsageExtRef},
      {"sideband 0",
       [](LockSession& l) { l.lock<ResourceLockMod>(1); },
       {{"/dev8/mods/1/enable", 1}, {"/dev8/mods/1/output", 1}},
       "/dev8/mods/1/sidebands/0/mode",
       "/local/demods/4/demodusage",
       "/local/demods/5/demodusage",
       kUsageModulator},
      {"sideband 1",
       [](LockSession& l) { l.lock<ResourceLockMod>(1); },
       {{"/dev8/mods/1/enable", 1}, {"/dev8/mods/1/output", 1}},
       "/dev8/mods/1/sidebands/1/mode",
       "/local/demods/4/demodusage",
       "/local/demods/6/demodusage",
       kUsageModulator},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockSession l;
    for (int n = 0; n < 8; ++n) l.watch("/local/demods/" + std::to_string(n) + "/demodusage");
    for (const char* path : {kOsc0, kOsc1, kOsc2}) l.watch(path);
    c.make(l);
    l.report(c.running);
    EXPECT_EQ(l.word(c.before), c.bit);
    EXPECT_EQ(l.word(c.after), 0);
    l.report({{c.selector, 2}});
    EXPECT_EQ(l.word(c.after), c.bit);
    // A sideband adds to the carrier; a selector leaves its old resource.
    const bool adds = std::string(c.selector).find("/sidebands/") != std::string::npos;
    EXPECT_EQ(l.word(c.before), adds ? c.bit : 0);
  }
}

// A modulator the device's capability table does not describe fails its
// change alone: nothing is marked, and the other locks go on.
TEST(ResourceLock, AnUndescribedModulatorFailsItsChangeAlone) {
  LockSession l;
  for (int d : {0, 4}) l.watch("/local/demods/" + std::to_string(d) + "/demodusage");
  l.lock<ResourceLockMod>(2);
  l.lock<ResourceLockMod>(1);
  EXPECT_EQ(changeFailureOf([&] { l.report({{"/dev8/mods/2/enable", 1}}); }), "Modulator index out of range.");
  EXPECT_EQ(l.word("/local/demods/0/demodusage"), 0);
  EXPECT_EQ(l.word("/local/demods/4/demodusage"), 0);
  EXPECT_EQ(changeFailureOf([&] { l.report({{"/dev8/mods/1/enable", 1}}); }), "no failure");
  EXPECT_EQ(l.word("/local/demods/4/demodusage"), kUsageModulator);
}

// A word nothing is bound to is not written, yet the lock remembers it holds
// the resource and clears the word once something is bound to it.
TEST(ResourceLock, UnboundWordsAreLeftAlone) {
  LockSession l;
  l.lock<ResourceLockPID>(1);
  l.report({{"/dev8/pids/1/mode", 1}, {"/dev8/pids/1/output", 2}, {"/dev8/pids/1/outputchannel", 1}});
  EXPECT_FALSE(l.s.paths.findHandler(kOsc1));
  l.watch(kOsc1);
  l.s.paths.set(kOsc1, kUsagePID | kUsageModulator);
  l.report({{"/dev8/pids/1/mode", 0}});
  EXPECT_EQ(l.word(kOsc1), kUsageModulator);
}

TEST(ModulatorCapability, LookupAndItsTwoErrors) {
  LockSession l;
  const struct Case {
    const char* key;
    std::size_t index;
    const char* answer;
  } cases[] = {
      {"moddemod", 0, "0"},
      {"moddemod", 1, "4"},
      {"MODDEMOD", 1, "Capability not defined."},
      {"moddemod", 2, "Modulator index out of range."},
  };
  for (const Case& c : cases) {
    std::string answer;
    try {
      answer = std::to_string(l.s.device.modGetFeature(c.key, c.index));
    } catch (const VQAPIException& e) {
      answer = e.what();
    }
    EXPECT_EQ(answer, c.answer) << c.key << " " << c.index;
  }
  ScriptedDevice bare("dev9", "QMBLI", {"/DEV9/DEMODS/0"});
  const Device none = bare.detect("dev9");
  EXPECT_THROW(none.modGetFeature("moddemod", 0), VQAPIException);
}

}  // namespace
}  // namespace test
}  // namespace norvex
