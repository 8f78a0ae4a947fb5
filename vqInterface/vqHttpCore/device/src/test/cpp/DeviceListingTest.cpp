// Device detection from listings a scripted data server serves: unit counts,
// the consecutiveness rules, the family rules, the clock base and the serial
// taken literally.

#include "Device.hpp"
#include "LogRecorder.hpp"
#include "ScriptedDevice.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

// Runs one detection and returns its outcome as text, either the message of the exception or
// "detected", so that tables of broken listings need no try block of their own. Exceptions of
// another type pass through and fail the test.
std::string detectionFailure(const std::string& serial, const std::string& type, const std::vector<std::string>& paths,
                             double clock = 60e6) {
  ScriptedDevice scripted(serial, type, paths, clock);
  Device device;
  try {
    device.detectFeatures(*scripted.conn, serial);
  } catch (const VQAPIException& e) {
    // A detection that threw must not leave the device marked as detected.
    EXPECT_FALSE(device.featuresDetected());
    return e.what();
  }
  return "detected";
}

// Looks for a part of the text, as the message may carry more around it.
bool mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Units must appear in the listing counting up from 0, and a unit's leaves after the unit itself.
// Oscillators 1 and 0 are a full set and still fail, because 1 comes first.
TEST(DeviceListing, BrokenOrderStopsDetection) {
  const struct Case {
    std::vector<std::string> paths;
    const char* error;
  } cases[] = {
      {{"/DEV1234/OSCS/1", "/DEV1234/OSCS/0"}, "Oscs are not consecutive in the tree."},
      {{"/DEV1234/DEMODS/0", "/DEV1234/DEMODS/2"}, "Demods are not consecutive in the tree."},
      {{"/DEV1234/DEMODS/0/ADCSELECT"}, "Demod index of adcselect is too large."},
      {{"/DEV1234/DEMODS/0", "/DEV1234/DEMODS/1/OSCSELECT"}, "Demod index of oscselect is too large."},
      {{"/DEV1234/PLLS/1/SETPOINT"}, "PLLs are not consecutive in the tree."},
      {{"/DEV1234/TRIGGERS/IN/3"}, "Triggers are not consecutive in the tree."},
      {{"/DEV1234/SYSTEM/PRESET/RECORDS/1"}, "PRESETs are not consecutive in the tree."},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(mentions(detectionFailure("dev1234", "QMBLI", c.paths), c.error)) << c.error;
  }
}

// The listing is empty, which on its own is no error, so the clock base alone makes these
// detections fail. NaN needs its row because it compares false with everything and would slip past
// a plain test for zero or less.
TEST(DeviceListing, ClockBaseMustBeAFrequency) {
  for (const double clock :
       {0.0, -1e6, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    const std::string failure = detectionFailure("dev1", "QMBLI", {}, clock);
    EXPECT_TRUE(mentions(failure, "/dev1/clockbase is no positive frequency")) << clock << ": " << failure;
  }
  // Created after the clock cases, so their messages are not in the list compared below.
  LogRecorder log;
  EXPECT_TRUE(mentions(detectionFailure("dev1", "HF9", {}), "Unknown device type."));
  EXPECT_EQ(log.startingWith(logging::error, "Device "),
            std::vector<std::string>{"Device 'dev1' has unknown device type 'HF9'."});
}

// Each character of the serial counts literally: a pattern character in it
// never matches another device's paths.
TEST(DeviceListing, SerialIsTakenLiterally) {
  // If the dot matched any character, oscillator 1 of the other device would be counted here and
  // the last path would then break the order. Taken literally, the two own oscillators remain.
  ScriptedDevice scripted("dev1.2", "QMBLI", {"/DEV1.2/OSCS/0", "/DEV1X2/OSCS/1", "/DEV1.2/OSCS/1"});
  Device device;
  device.detectFeatures(*scripted.conn, "dev1.2");
  EXPECT_EQ(device.featureCount(FEATURE_OSCS), 2u);
}

// Mixes what the listing states with what the family adds, then checks both through the accessors,
// including their errors.
TEST(DeviceListing, CountsUnitsAndAppliesTheSecondFamilyRules) {
  std::vector<std::string> paths;
  for (int n = 0; n < 8; ++n) {
    paths.push_back("/DEV1234/DEMODS/" + std::to_string(n));
    // Demodulator 4 alone lists its input and oscillator selectors. It therefore holds no fixed
    // value for either, as checked below, while demodulator 5 does.
    if (n == 4) {
      paths.push_back("/DEV1234/DEMODS/4/ADCSELECT");
      paths.push_back("/DEV1234/DEMODS/4/OSCSELECT");
    }
  }
  // Two paths must add nothing to the counts: the leaf below output 0, and the generator of
  // another device.
  paths.insert(paths.end(), {"/DEV1234/OSCS/0", "/DEV1234/OSCS/1", "/DEV1234/PLLS/0", "/DEV1234/PLLS/0/SETPOINT",
                             "/DEV1234/MODS/0", "/DEV1234/MODS/1", "/DEV1234/SIGOUTS/0", "/DEV1234/SIGOUTS/1",
                             "/DEV1234/SIGOUTS/0/ON", "/DEV5678/AWGS/0"});
  ScriptedDevice scripted("dev1234", "QMBLI", paths);
  Device device;
  device.detectFeatures(*scripted.conn, "dev1234");
  EXPECT_EQ(device.deviceType(), "QMBLI");
  EXPECT_EQ(device.deviceFamily(), "QMB");
  EXPECT_EQ(device.activeInterface(), "1GbE");
  // The time base is the length of one clock tick, the inverse of the 60 MHz clock base.
  EXPECT_DOUBLE_EQ(device.timeBase(), 1 / 60e6);
  EXPECT_EQ(device.serverPort(), scripted.fake.port());
  EXPECT_TRUE(device.hasHardwareFeature("IP"));
  EXPECT_FALSE(device.hasHardwareFeature("DIFFOUT"));

  const struct Count {
    const char* kind;
    std::size_t count;
  } counts[] = {{"demods", 8}, {"extrefs", 2}, {"oscs", 2}, {"plls", 1},      {"awgs", 0},
                {"mods", 2},   {"sigouts", 2}, {"dios", 1}, {"fulldemods", 8}};
  // No path lists external references or DIOs for this device; their counts come from the family
  // rules.
  for (const Count& c : counts) EXPECT_EQ(device.featureCount(getFeatureEnum(c.kind)), c.count) << c.kind;
  // Modulator 1 starts at demodulator 4 and external reference 1 sits on demodulator 7. Both
  // numbers hold for this family and differ in the others.
  EXPECT_EQ(device.modGetFeature("moddemod", 1), 4u);
  EXPECT_EQ(device.extRefGetFeature("extrefdemod", 1), 7u);
  EXPECT_EQ(device.demodGetFeature("adcselect", 5), 1u);
  EXPECT_FALSE(device.demodHasFeature("adcselect", 4));
  EXPECT_FALSE(device.demodHasFeature("oscselect", 4));
  EXPECT_EQ(device.demodGetFeature("iochannel", 7), 7u);
  // The range is one unbroken run of units. External references sit on demodulators 3 and 7, which
  // are not neighbours, so the run ends after 3 although the count above is 2.
  const FeatureCapsRange_t extrefs = device.getFeatureCaps("extrefs");
  EXPECT_EQ(extrefs.second - extrefs.first, 1) << "the run starts and ends at demodulator 3";
  EXPECT_EQ(extrefs.first->getCap("fulldemod"), 3u);
  EXPECT_EQ(device.getFeatureCaps("alldemods").second - device.getFeatureCaps("alldemods").first, 8);

  // An empty listing is a valid device without listed units.
  EXPECT_TRUE(mentions(detectionFailure("dev1234", "QMBLI", {}), "detected"));
  try {
    // The name is good for a count but not for a range; whole-device ranges go by "alldemods".
    device.getFeatureCaps("fulldemods");
    ADD_FAILURE() << "no error";
  } catch (const VQAPIException& e) {
    EXPECT_TRUE(mentions(e.what(), "Illegal feature fulldemods."));
  }
  // Requests that have no answer throw instead of returning a default: a number outside the kinds,
  // demodulator 8 of eight, an external reference channel on a demodulator without one, and an
  // unknown name.
  EXPECT_THROW(device.featureCount(static_cast<Feature_enum>(22)), VQAPIException);
  EXPECT_THROW(device.demodGetFeature("fulldemod", 8), VQAPIException);
  EXPECT_THROW(device.demodGetFeature("extrefchannel", 0), VQAPIException);
  EXPECT_THROW(getFeatureEnum("wheels"), VQAPIException);

  // Detection appends: a second run on the same state breaks the order.
  try {
    // Eight demodulators are already held, so the listing's demodulator 0 arrives where number 8
    // would have to follow.
    device.detectFeatures(*scripted.conn, "dev1234");
    ADD_FAILURE() << "no error";
  } catch (const VQAPIException& e) {
    EXPECT_TRUE(mentions(e.what(), "Demods are not consecutive in the tree."));
  }
}

// The same kinds of unit under the other two families, where the external references and
// modulators fall on different demodulators.
TEST(DeviceListing, FirstAndThirdFamilyRules) {
  // Six are listed and eight are counted: the family adds demodulators 6 and 7 for its external
  // references.
  std::vector<std::string> six;
  for (int n = 0; n < 6; ++n) six.push_back("/DEV8/DEMODS/" + std::to_string(n));
  six.insert(six.end(), {"/DEV8/MODS/0", "/DEV8/MODS/1", "/DEV8/SIGOUTS/0", "/DEV8/SIGOUTS/1"});
  ScriptedDevice kt7("dev8", "KT7LI", six);
  Device first;
  first.detectFeatures(*kt7.conn, "dev8");
  EXPECT_EQ(first.featureCount(FEATURE_DEMODS), 8u);
  EXPECT_EQ(first.activeInterface(), "usb");
  EXPECT_EQ(first.deviceFamily(), "");
  FeatureCapsRange_t run = first.getFeatureCaps("extrefs");
  // Here the two external references are neighbours, 6 and 7, so one run holds both.
  ASSERT_EQ(run.second - run.first, 2);
  EXPECT_EQ(run.first->getCap("fulldemod"), 6u);
  EXPECT_EQ(first.getFeatureCaps("demods").second - first.getFeatureCaps("demods").first, 8);
  EXPECT_EQ(first.extRefGetFeature("extrefdemod", 1), 7u);
  // Modulator 1 starts at demodulator 3 in this family, against 4 in the second.
  EXPECT_EQ(first.modGetFeature("moddemod", 1), 3u);
  EXPECT_EQ(first.demodGetFeature("oscselect", 7), 1u);
  EXPECT_FALSE(first.hasHardwareFeature("IP"));

  // These paths are in lower case and must count just like the upper-case ones above.
  ScriptedDevice wx("dev9", "WXLI",
                    {"/dev9/demods/0", "/dev9/demods/1", "/dev9/demods/2", "/dev9/demods/3", "/dev9/sigouts/0"});
  Device third;
  third.detectFeatures(*wx.conn, "dev9");
  EXPECT_EQ(third.deviceFamily(), "WXLI");
  EXPECT_TRUE(third.hasHardwareFeature("DIFFOUT"));
  EXPECT_EQ(third.featureCount(FEATURE_EXTREFS), 2u);
  EXPECT_EQ(third.demodGetFeature("iochannel", 3), 3u);
  // External reference 0 sits on demodulator 1 in this family, not on 3 or 6.
  EXPECT_EQ(third.extRefGetFeature("extrefdemod", 0), 1u);
}

// Each family rule by its own row: the capability a unit holds after
// detection (kAbsent: it lacks the key), with the unit counts that decide
// whether the rule applies.
TEST(DeviceListing, EachFamilyRuleGivesItsUnitsTheirCapabilities) {
  // Stands for a missing key. The capability values in the table are 0 or more, so -1 cannot be
  // mistaken for one.
  constexpr std::int64_t kAbsent = -1;
  struct Cap {
    const char* kind;  // "alldemods" or "sigouts"
    // Position within the range returned for the kind, signed like the iterator distance it is
    // compared with.
    std::ptrdiff_t unit;
    const char* key;
    std::int64_t value;
  };
  // Rows come in pairs around a limit. KT7IS with eight demodulators gives number 6 oscillator 6,
  // with seven it keeps the default 2; a first-family device with two outputs ties them to
  // demodulators, with one it does not.
  const struct Case {
    const char* name;
    const char* type;
    int demods, sigouts;
    std::vector<Cap> caps;
  } cases[] = {
      {"first family: the outputs serve demodulators 6 and 7",
       "KT7LI",
       6,
       2,
       {{"sigouts", 0, "sigoutdemod", 6}, {"sigouts", 1, "sigoutdemod", 7}}},
      {"first family, one output", "KT7LI", 6, 1, {{"sigouts", 0, "sigoutdemod", kAbsent}}},
      {"KT7IS: demodulators 6 and 7 on oscillators of their own",
       "KT7IS",
       8,
       0,
       {{"alldemods", 6, "oscselect", 6}, {"alldemods", 7, "oscselect", 7}, {"alldemods", 5, "oscselect", 1}}},
      {"KT7IS with seven demodulators keeps the default", "KT7IS", 7, 0, {{"alldemods", 6, "oscselect", 2}}},
      {"another first-family type keeps the default", "KT7LI", 8, 0, {{"alldemods", 7, "oscselect", 2}}},
      {"second family: the outputs serve demodulators 3 and 7",
       "QMBLI",
       4,
       2,
       {{"sigouts", 0, "sigoutdemod", 3}, {"sigouts", 1, "sigoutdemod", 7}}},
      {"second family, up to seven demodulators: no external reference among them",
       "QMBLI",
       7,
       0,
       {{"alldemods", 3, "extrefchannel", kAbsent}, {"alldemods", 3, "iochannel", kAbsent}}},
      {"third family: the output serves demodulator 1", "WXLI", 4, 1, {{"sigouts", 0, "sigoutdemod", 1}}},
      {"third family, two demodulators",
       "WXLI",
       2,
       0,
       {{"alldemods", 1, "extrefchannel", 0}, {"alldemods", 1, "iochannel", kAbsent}}},
      {"third family, one demodulator", "WXLI", 1, 0, {{"alldemods", 0, "extrefchannel", kAbsent}}},
  };
  // Lists demodulators and outputs and nothing else, so what a unit holds follows from the type
  // and these two counts.
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    for (int n = 0; n < c.demods; ++n) paths.push_back("/DEV5/DEMODS/" + std::to_string(n));
    for (int n = 0; n < c.sigouts; ++n) paths.push_back("/DEV5/SIGOUTS/" + std::to_string(n));
    ScriptedDevice scripted("dev5", c.type, paths);
    const Device device = scripted.detect("dev5");
    for (const Cap& cap : c.caps) {
      const FeatureCapsRange_t units = device.getFeatureCaps(cap.kind);
      // Must come before the unit is reached by offset, since going past the end of the range is
      // undefined. A failure here leaves the test, and the rows after it do not run.
      ASSERT_LT(cap.unit, units.second - units.first) << c.name << ": " << cap.kind << " " << cap.unit;
      const FeatureCaps& unit = *(units.first + cap.unit);
      // Asks for the key first, so a missing one turns into kAbsent and getCap is not called for
      // it.
      const std::int64_t held = unit.hasCap(cap.key) ? std::int64_t(unit.getCap(cap.key)) : kAbsent;
      EXPECT_EQ(held, cap.value) << c.name << ": " << cap.kind << " " << cap.unit << " " << cap.key;
    }
  }
}

// A data server started again on its port while no session held it may
// serve its device with other nodes (an option installed) or another device
// under the same name: the next session sees the device as it is now.
TEST(DeviceListing, ADataServerStartedAgainOnItsPortIsDescribedAsItIsNow) {
  // Each run differs from the one before in its nodes, type or clock, so a description kept from
  // an earlier server would show in the counts or the time base.
  const struct Run {
    const char* name;
    const char* type;
    std::vector<std::string> paths;
    double clock;
    std::size_t demods, pids;
  } runs[] = {
      {"first", "QMBLI", {"/DEV0/DEMODS/0", "/DEV0/OSCS/0"}, 60e6, 1, 0},
      {"an option installed", "QMBLI", {"/DEV0/DEMODS/0", "/DEV0/OSCS/0", "/DEV0/PIDS/0", "/DEV0/PIDS/1"}, 60e6, 1, 2},
      {"another device under the name", "QMBMF", {"/DEV0/DEMODS/0", "/DEV0/DEMODS/1"}, 210e6, 2, 0},
  };
  // Zero for the first run names no particular port; the later runs reuse the one the first server
  // got.
  std::uint16_t port = 0;
  for (const Run& run : runs) {
    // One data server after the other on one port, a session each.
    ScriptedDevice scripted("dev0", run.type, run.paths, run.clock, port);
    // Kept for the next run. The server ends with this pass of the loop, which frees the port
    // before the next one takes it.
    port = scripted.fake.port();
    const Device device = scripted.detect("dev0");
    EXPECT_EQ(device.deviceType(), run.type) << run.name;
    // Catches a clock base left over from an earlier run: the last one changes from 60 to 210 MHz.
    EXPECT_DOUBLE_EQ(device.timeBase(), 1 / run.clock) << run.name;
    EXPECT_EQ(device.featureCount(FEATURE_PIDS), run.pids) << run.name;
    EXPECT_EQ(device.featureCount(FEATURE_DEMODS), run.demods) << run.name;
    // The top branches, then the whole tree.
    EXPECT_EQ(scripted.fake.requests(ConnectionFakeServer::LIST).size(), 2u) << run.name << ": listed afresh";
    // Another session of the same run takes what this one listed.
    const Device again = scripted.detect("dev0");
    EXPECT_EQ(again.featureCount(FEATURE_PIDS), run.pids) << run.name;
    // The count includes the two requests of the first session. One more means that the second
    // session asked for the top branches and took the tree already listed.
    EXPECT_EQ(scripted.fake.requests(ConnectionFakeServer::LIST).size(), 3u) << run.name << ": the branches only";
  }
}

// A device on which detection was not tried answers with empty values, but one whose detection
// failed throws.
TEST(DeviceListing, AccessorsBeforeDetection) {
  LogRecorder log;
  Device none;
  EXPECT_EQ(none.featureCount(FEATURE_OSCS), 0u);
  EXPECT_EQ(none.deviceSerial(), "");
  // A clock base of 0 makes the detection fail although the listing is acceptable.
  ScriptedDevice scripted("dev3", "QMBLI", {}, 0);
  Device failed;
  EXPECT_THROW(failed.detectFeatures(*scripted.conn, "dev3"), VQAPIException);
  try {
    // The same call returned 0 on the untouched device above; after the failed detection it must
    // throw.
    failed.featureCount(FEATURE_OSCS);
    ADD_FAILURE() << "no error";
  } catch (const VQAPIException& e) {
    EXPECT_TRUE(mentions(e.what(), "Missing device features."));
  }
  // The recorder ran from the start, so exactly one entry also shows that the calls on the
  // untouched device logged no such error. The text names dev3, so the serial is known even though
  // detection failed.
  EXPECT_EQ(log.startingWith(logging::error, "Features for device"),
            std::vector<std::string>{"Features for device 'dev3' not yet detected."});
}

}  // namespace
}  // namespace test
}  // namespace norvex
