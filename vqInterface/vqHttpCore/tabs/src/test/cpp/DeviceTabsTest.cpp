// The lock-in and aux output tabs on devices of the three families served by
// a scripted data server: usage words of the feedback units to read-only
// controls, the first family's demodulator frequencies, the aux output's
// channel list, zero buttons and read-only rules, and their bad input.

#include "FigureMakers.hpp"
#include "HTMLObjectDiv.hpp"
#include "LogRecorder.hpp"
#include "PageBuilder.hpp"
#include "PathSubscription.hpp"
#include "ResourceLock.hpp"
#include "UnitPanelFixture.hpp"
#include "detail/HTMLOutAmpCtrl.hpp"
#include "detail/HTMLSigOutCtrl.hpp"
#include "detail/HTMLTabAux.hpp"
#include "detail/HTMLTabGraphLockin.hpp"
#include "detail/HTMLTabLockin.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <fstream>
#include <sstream>

namespace norvex {
namespace test {
namespace {

using impl::HTMLTabAux;
using impl::HTMLTabLockin;

// Rig for the lock-in tests: a scripted device session and the tab on it. Tests bind their
// elements with `show` first, then call `make`, then push usage words and read back which elements
// went read-only.
struct LockinTab {
  explicit LockinTab(const std::string& type, const UnitCounts& units = lockinUnits()) : d(type, units) {}
  // A page element bound to each path, as the tab's inputs are.
  void show(const std::vector<std::string>& paths, const std::string& kind = "double") {
    for (const std::string& path : paths) {
      const auto element = std::make_shared<Recorder>(&d.s.context, kind);
      element->addPath(path);
      element->activateSubscriptions();
      // `element` is the loop's own pointer and ends with each pass; `keep` holds an owner for as
      // long as the session lives.
      d.keep.push_back(element);
    }
  }
  // The word is only stored by `set`; the update that follows lets the subscribers act on it, so a
  // check made right after `usage` sees the result.
  void usage(const std::string& path, std::int64_t word) {
    d.s.paths.set(path, word);
    d.s.update();
  }
  // The handler is dereferenced unchecked, so the path must already be bound, by `show` or by the
  // tab itself. For a path nobody bound, test `findHandler` directly instead.
  bool readOnly(const std::string& path) { return d.s.paths.findHandler(path)->readOnlyUI(); }
  std::shared_ptr<HTMLTabLockin> make() { return tab = d.make<HTMLTabLockin>("lockin"); }

  // Declared before `tab`, so it is destroyed after it: the tab's reference is dropped while the
  // session still exists.
  DeviceSession d;
  std::shared_ptr<HTMLTabLockin> tab;
};

// One element on oscillator 1 is enough here, because the usage path carries the same oscillator
// number as the frequency path.
TEST(LockinTab, OscillatorFrequencyLockedByTheLoopsOnly) {
  LockinTab l("QMBLI");
  l.show({"/dev0/oscs/1/freq"});
  l.make();
  const struct Case {
    std::int64_t usage;
    bool readOnly;
  } cases[] = {{kUsageModulator, false},
               {kUsagePLL, true},
               {kUsagePID, true},
               {kUsageExtRef, true},
               {kUsageModulator | kUsagePID, true},
               {0, false}};
  // The cases share one tab, so each starts from the state the last one left. The modulator alone
  // leaves the frequency editable, modulator and PID together lock it, which means the word is
  // tested by its bits and not as a whole, and the closing 0 shows that the lock is released
  // again.
  for (const Case& c : cases) {
    l.usage("/local/oscs/1/oscusage", c.usage);
    EXPECT_EQ(l.readOnly("/dev0/oscs/1/freq"), c.readOnly) << "usage " << c.usage;
  }
  // The usage display is never the user's to edit.
  EXPECT_TRUE(l.readOnly("/local/oscs/1/oscusage"));
}

TEST(LockinTab, DemodulatorControlsByUsage) {
  // Demodulator 3 of this family works with an external reference, 1 does
  // not.
  const char* const controls[] = {"oscselect", "harmonic", "phaseshift", "auto",
                                  "adcselect", "order",    "tcbw",       "demodusage"};
  // The order of these paths must match `controls` and the flag lists below, since they are
  // compared by position. Device settings sit under /dev0, while the phase button, tcbw and the
  // usage word are local paths.
  const auto pathsOf = [&](int demod) {
    const std::string d = std::to_string(demod);
    return std::vector<std::string>{"/dev0/demods/" + d + "/oscselect",  "/dev0/demods/" + d + "/harmonic",
                                    "/dev0/demods/" + d + "/phaseshift", "/local/phase/" + d + "/auto",
                                    "/dev0/demods/" + d + "/adcselect",  "/dev0/demods/" + d + "/order",
                                    "/local/demods/" + d + "/tcbw",      "/local/demods/" + d + "/demodusage"};
  };
  // Read-only, in the order of `controls`.
  using Flags = std::vector<bool>;
  // The pattern differs by user: on demodulator 3 an external reference locks order and tcbw, the
  // modulator all eight, a PID the oscillator select and the usage word, and a PLL those two plus
  // order and tcbw. With no user everything is free on 3, but on 1 the usage word stays read-only.
  const struct Case {
    int demod;
    std::int64_t usage;
    Flags readOnly;
  } cases[] = {
      {3, kUsageExtRef, {false, false, false, false, false, true, true, false}},
      {3, kUsageModulator, {true, true, true, true, true, true, true, true}},
      {3, kUsagePID, {true, false, false, false, false, false, false, true}},
      {3, kUsagePLL, {true, false, false, false, false, true, true, true}},
      {3, 0, {false, false, false, false, false, false, false, false}},
      {1, 0, {false, false, false, false, false, false, false, true}},
  };
  LockinTab l("QMBLI");
  // Both demodulators are bound before the tab is made, so a case can switch between them without
  // building a new tab.
  for (int demod : {1, 3}) l.show(pathsOf(demod));
  l.make();
  for (const Case& c : cases) {
    l.usage("/local/demods/" + std::to_string(c.demod) + "/demodusage", c.usage);
    const std::vector<std::string> paths = pathsOf(c.demod);
    Flags found;
    // Gathering the flags first makes one failed comparison print all eight, instead of stopping
    // at a single control.
    for (const std::string& path : paths) found.push_back(l.readOnly(path));
    EXPECT_EQ(found, c.readOnly) << "demodulator " << c.demod << " usage " << c.usage << " (" << controls[0]
                                 << ", ...)";
  }
}

// Usage of an amplitude channel locks both its amplitude and its enable, but only on outputs
// counted in SIGOUTS.
TEST(LockinTab, AmplitudeChannelsOfTheOutputsThatExist) {
  const std::string amplitude0 = "/local/dev0/sigouts/0/amplitudes/1";
  const std::string enable0 = "/dev0/sigouts/0/enables/1";
  const std::string amplitude1 = "/local/dev0/sigouts/1/amplitudes/1";
  UnitCounts oneOutput = lockinUnits();
  oneOutput["SIGOUTS"] = 1;
  LogRecorder log;
  LockinTab l("QMBLI", oneOutput);
  // The second output's amplitude is bound on purpose: its element exists, so staying editable can
  // only come from the tab skipping that output, not from a missing handler.
  l.show({amplitude0, enable0, amplitude1});
  l.make();
  l.usage("/local/dev0/sigouts/0/amplitudeusage/1", kUsageModulator);
  l.usage("/local/dev0/sigouts/1/amplitudeusage/1", kUsageModulator);
  EXPECT_TRUE(l.readOnly(amplitude0));
  EXPECT_TRUE(l.readOnly(enable0));
  EXPECT_FALSE(l.readOnly(amplitude1)) << "the device has no second output";
  l.usage("/local/dev0/sigouts/0/amplitudeusage/1", 0);
  EXPECT_FALSE(l.readOnly(amplitude0));
  // Amplitude 2 is not on the page: no warning.
  l.usage("/local/dev0/sigouts/0/amplitudeusage/2", kUsagePID);
  // The recorder was started before the tab was made, so these two checks cover the building of
  // the tab as well as every usage word above. One prefix is for amplitudes, the other for
  // enables.
  EXPECT_TRUE(log.startingWith(logging::warning, "Path '/local/dev0/sigouts/").empty());
  EXPECT_TRUE(log.startingWith(logging::warning, "Path '/dev0/sigouts/").empty());
}

// The shown frequency is the selected oscillator's frequency times the harmonic, and it has to
// follow a change of any of the three.
TEST(LockinTab, FirstFamilyDemodulatorFrequencies) {
  // Six listed demodulators; the type adds two whose oscillators are fixed.
  UnitCounts units = lockinUnits();
  units["DEMODS"] = 6;
  LockinTab l("KT7LI", units);
  l.make();
  EXPECT_FALSE(l.d.s.paths.findHandler("/dev0/demods/6/oscselect")) << "a fixed oscillator is not followed";
  // Demodulator 6 is fixed to oscillator 0: 1000.5 * 3 = 3001.5. Demodulator 2 is switched to
  // oscillator 1: 20 * 2 = 40. Demodulator 0 gets neither a select nor a harmonic, so it shows
  // oscillator 0 unchanged, 1000.5.
  l.d.report({{"/dev0/oscs/0/freq", 1000.5}, {"/dev0/oscs/1/freq", 20.0}});
  l.d.reportInts({{"/dev0/demods/6/harmonic", 3}, {"/dev0/demods/2/oscselect", 1}, {"/dev0/demods/2/harmonic", 2}});
  EXPECT_DOUBLE_EQ(l.d.s.paths.getDouble("/local/lockin/demods/6/freq"), 3001.5);
  EXPECT_DOUBLE_EQ(l.d.s.paths.getDouble("/local/lockin/demods/2/freq"), 40.0);
  EXPECT_DOUBLE_EQ(l.d.s.paths.getDouble("/local/lockin/demods/0/freq"), 1000.5);
  // Only oscillator 1 moves, so demodulator 2 becomes 25 * 2 = 50 while the one on oscillator 0
  // keeps its value.
  l.d.report({{"/dev0/oscs/1/freq", 25.0}});
  EXPECT_DOUBLE_EQ(l.d.s.paths.getDouble("/local/lockin/demods/2/freq"), 50.0);
  EXPECT_DOUBLE_EQ(l.d.s.paths.getDouble("/local/lockin/demods/0/freq"), 1000.5) << "on the other oscillator";

  LogRecorder log;
  // An oscillator number out of range is refused with one warning, and the last good frequency,
  // 50, stays in place.
  l.d.reportInts({{"/dev0/demods/2/oscselect", 9}});
  EXPECT_DOUBLE_EQ(l.d.s.paths.getDouble("/local/lockin/demods/2/freq"), 50.0);
  EXPECT_EQ(log.startingWith(logging::warning, "Illegal oscillator select for path '/dev0/demods/2/oscselect'.").size(),
            1u);

  // The other families have no frequency of their own.
  LockinTab qmb("QMBLI");
  qmb.make();
  EXPECT_FALSE(qmb.d.s.paths.findHandler("/local/lockin/demods/0/freq"));
  // An empty device type belongs to no family, so making the tab throws. The expected text ends in
  // a blank because the type, here empty, is appended to it.
  LockinTab none("");
  EXPECT_EQ(failureOf([&] { none.make(); }), "Device family not handled for device type ");
}

// The page's oscillator selects are collected in demodulator order; an
// object of another kind is passed over, a missing one is logged and the
// tab works on. The feedback units' settings stay subscribed.
TEST(LockinTab, CollectsThePagesOscillatorSelects) {
  LockinTab l("QMBLI");
  LogRecorder log;
  // `DeviceSession::make` is called directly because the rig's own `make` takes no callback. The
  // callback puts the page's objects in place for the tab, which looks them up by "lockinosc" and
  // the demodulator number.
  l.tab = l.d.make<HTMLTabLockin>("lockin", [&] {
    // Number 5 is created before 0, so the sorted result below can't come from the order of
    // creation.
    l.d.select("lockinosc5", "/dev0/demods/5/oscselect");
    l.d.select("lockinosc0", "/dev0/demods/0/oscselect");
    // Built by hand, since `d.select` would yield a real select. This one has an id the tab looks
    // for but the wrong class, so the lookup succeeds and the type check must reject it.
    const auto plain = std::make_shared<HTMLObjectBase>("lockinosc2", "string", "root", &l.d.s.context);
    l.d.s.ids.add(plain);
    l.d.keep.push_back(plain);
  });
  std::vector<std::string> ids;
  for (const auto& select : l.tab->oscSelects()) ids.push_back(select->id());
  EXPECT_EQ(ids, (std::vector<std::string>{"lockinosc0", "lockinosc5"}));
  // One warning for each id without an object; the two selects and the plain object add none.
  EXPECT_EQ(log.startingWith(logging::warning, "Caught exception in HTMLTabLockin ").size(), 5u);
  // No page element is bound to these paths here, so a handler can only come from the tab's own
  // subscription.
  for (const char* path : {"/dev0/mods/1/enable", "/dev0/pids/3/mode", "/dev0/plls/1/enable"}) {
    EXPECT_TRUE(l.d.s.paths.findHandler(path)) << path;
  }
}

// Maps a signal to the feature whose units fill the channel list. In the tests below signal 0
// gives four channels and signal 1 eight, while -1 names no feature and gives an empty list.
const char* const kAuxTable = R"(<device>
  <range data-vqconfig="auxouts-signal-channel-select">
    <option feature="oscs">0</option><option>-1</option><option feature="demods">1</option>
  </range>
</device>)";

// Rig for the aux tests. `press`, `value` and the select's path are written for output 0, so they
// suit the default id only; a test with another id has to name its paths itself.
struct AuxTab {
  explicit AuxTab(const std::string& id = "aux0") : d("QMBLI") {
    std::istringstream entries(kAuxTable);
    boost::property_tree::ptree tree;
    // Without trimming, property_tree would keep the line breaks and indentation between the
    // elements as data.
    boost::property_tree::read_xml(entries, tree, boost::property_tree::xml_parser::trim_whitespace);
    // The table has to be in the configuration before the tab is made, as the tab takes its
    // channel lists from there.
    d.s.config.applyDeviceEntry(tree.get_child("device"), d.s.device);
    tab = d.make<HTMLTabAux>(id, [&] { select = d.select(id + "demodselect", "/dev0/auxouts/0/demodselect"); });
  }
  // The second update gives what the tab sets in answer, such as the button's return to 0, a round
  // of its own after that of the press.
  void press(const std::string& button) {
    d.s.paths.set("/local/auxouts/0/" + button, std::int64_t(1));
    d.s.update();
    d.s.update();
  }
  bool readOnly(const std::string& path) { return d.s.paths.findHandler(path)->readOnlyUI(); }
  double value(const std::string& setting) { return d.s.paths.getDouble("/dev0/auxouts/0/" + setting); }

  DeviceSession d;
  std::shared_ptr<HTMLTabAux> tab;
  std::shared_ptr<HTMLObjectSelect> select;
};

// "zero" lowers the offset by the present output value; "prezero" lowers the preoffset by that
// value divided by the scale.
TEST(AuxTab, ZeroButtonsThroughOffsetAndPreOffset) {
  AuxTab a;
  a.d.report({{"/dev0/auxouts/0/offset", 0.3},
              {"/dev0/auxouts/0/value", 1.3},
              {"/dev0/auxouts/0/scale", 2.0},
              {"/dev0/auxouts/0/preoffset", 0.1}});
  // 0.3 - 1.3 = -1.0, and the scale plays no part.
  a.press("zero");
  EXPECT_DOUBLE_EQ(a.value("offset"), -1.0);
  EXPECT_EQ(a.d.s.paths.getInt("/local/auxouts/0/zero"), 0) << "the button springs back";
  // A new output value for the second button: 1.0 / 2.0 = 0.5 is taken off the preoffset of 0.1.
  a.d.report({{"/dev0/auxouts/0/value", 1.0}});
  a.press("prezero");
  EXPECT_DOUBLE_EQ(a.value("preoffset"), 0.1 - 0.5);
  // One set each after two presses: neither button writes the other's setting, and neither sends
  // its own twice.
  EXPECT_EQ(a.d.deviceSets("/dev0/auxouts/0/offset", 1).size(), 1u);
  EXPECT_EQ(a.d.deviceSets("/dev0/auxouts/0/preoffset", 1).size(), 1u);
  // No scale, no division: nothing changes.
  a.d.report({{"/dev0/auxouts/0/scale", 0.0}, {"/dev0/auxouts/0/preoffset", 0.25}});
  a.press("prezero");
  EXPECT_DOUBLE_EQ(a.value("preoffset"), 0.25);
}

// Signal -1 locks the preoffset side and the scale, a PID on the output locks the offset side. The
// cases come in pairs, lock and then release, on one tab. Mind the two spellings: the usage word
// is under "auxout", the buttons under "auxouts".
TEST(AuxTab, ReadOnlyBySignalAndUsage) {
  AuxTab a;
  const struct Case {
    const char* path;
    std::int64_t value;
    std::vector<std::string> paths;
    bool readOnly;
  } cases[] = {
      {"/dev0/auxouts/0/outputselect",
       -1,
       {"/dev0/auxouts/0/preoffset", "/local/auxouts/0/prezero", "/dev0/auxouts/0/scale"},
       true},
      {"/dev0/auxouts/0/outputselect",
       0,
       {"/dev0/auxouts/0/preoffset", "/local/auxouts/0/prezero", "/dev0/auxouts/0/scale"},
       false},
      {"/local/auxout/0/auxoutusage", kUsagePID, {"/local/auxouts/0/zero", "/dev0/auxouts/0/offset"}, true},
      {"/local/auxout/0/auxoutusage", 0, {"/local/auxouts/0/zero", "/dev0/auxouts/0/offset"}, false},
  };
  for (const Case& c : cases) {
    // The second character tells /local from /dev0. Local values are set on the page's side,
    // device values have to arrive as a report from the server.
    if (c.path[1] == 'l') {
      a.d.s.paths.set(c.path, c.value);
      a.d.s.update();
    } else {
      a.d.reportInts({{c.path, c.value}});
    }
    for (const std::string& path : c.paths)
      EXPECT_EQ(a.readOnly(path), c.readOnly) << c.path << " " << c.value << ": " << path;
  }
}

TEST(AuxTab, ChannelListFollowsTheSignal) {
  AuxTab a;
  const std::string demodSelect = "/dev0/auxouts/0/demodselect";
  // In order: each case starts from the previous case's channel.
  const struct Case {
    std::int64_t signal;
    std::int64_t channelBefore;
    std::size_t channels;
    // A channel outside the new list falls back to 0, as 6 does among four; 3 and 7 are the last
    // valid ones for four and eight channels and are kept.
    std::int64_t channelAfter;
  } cases[] = {{0, 6, 4, 0}, {0, 3, 4, 3}, {1, 7, 8, 7}, {-1, 0, 0, 0}};
  for (const Case& c : cases) {
    // The channel is reported before the signal. In the third case 7 arrives while the list still
    // has four entries and must survive until signal 1 brings eight, so the fallback belongs to
    // the signal change and not to the channel report.
    a.d.reportInts({{demodSelect, c.channelBefore}});
    a.d.reportInts({{"/dev0/auxouts/0/outputselect", c.signal}});
    EXPECT_EQ(a.select->options().size(), c.channels) << "signal " << c.signal;
    EXPECT_EQ(a.d.s.paths.getInt(demodSelect), c.channelAfter) << "signal " << c.signal;
  }
  // An empty list is written 0 even when it held 0, and is not read-only.
  EXPECT_GE(
      a.d.deviceSets(demodSelect, 0).size() + a.d.fake.requests(ConnectionFakeServer::SET_INT, demodSelect).size(), 2u);
  EXPECT_FALSE(a.readOnly(demodSelect));

  // A signal the table does not know: reported naming table and value,
  // the list as it was.
  a.d.reportInts({{"/dev0/auxouts/0/outputselect", 1}});
  // Started only now, so the single error counted below belongs to signal 5.
  LogRecorder log;
  a.d.reportInts({{"/dev0/auxouts/0/outputselect", 5}});
  EXPECT_EQ(a.select->options().size(), 8u);
  EXPECT_EQ(log.startingWith(logging::error,
                             "HTMLTabAux: No entry '5' in select option table "
                             "'auxouts-signal-channel-select'")
                .size(),
            1u);
}

// The number is read from the end of the id, leading zeros allowed. Without one the index is -1
// and the tab binds nothing, so no path containing "-1" comes to exist.
TEST(AuxTab, OutputNumberFromTheId) {
  LogRecorder log;
  AuxTab seven("aux007");
  EXPECT_EQ(seven.tab->getIndex(), 7);
  EXPECT_TRUE(seven.d.s.paths.findHandler("/dev0/auxouts/7/offset"));
  AuxTab none("aux");
  EXPECT_EQ(none.tab->getIndex(), -1);
  // The recorder covers both tabs, so the count of one also says that "aux007" logged no such
  // error.
  EXPECT_EQ(log.startingWith(logging::error, "HTMLTabAux - no valid index found on initialization.").size(), 1u);
  EXPECT_FALSE(none.d.s.paths.findHandler("/local/auxout/-1/auxoutusage"));
  EXPECT_FALSE(none.d.s.paths.findHandler("/local/unitchange")) << "nothing bound";
}

// The shipped tab pages with the shipped configuration, as a session with a
// device builds them: every backing class made, every panel finding its
// select, the graphical tab its input block.
TEST(ShippedTabPages, BuildOnADevice) {
  for (const char* type : {"WXLI", "QMBLI", "KT7LI"}) {
    SCOPED_TRACE(type);
    // The third family has one signal output; give it two aux outputs too.
    UnitCounts units = lockinUnits();
    // Units are set before the session is made, because the session takes its device from them;
    // the loops further down compare against the same counts.
    if (std::string(type) == "WXLI") units["SIGOUTS"] = 1;
    if (std::string(type) == "WXLI") units["AUXOUTS"] = 2;
    DeviceSession d(type, units);
    namespace fs = boost::filesystem;
    for (const char* name : {"lockin.html", "aux.html", "glockin.html"}) {
      copyShippedPage(VQ_RESOURCE_SOURCE, name, d.s.folder);
    }
    fs::copy_file(fs::path(VQ_RESOURCE_SOURCE) / "vqHttpConfig.xml", fs::path(d.s.folder) / "vqHttpConfig.xml",
                  fs::copy_option::overwrite_if_exists);
    WebUIConfig& config = d.s.config;
    // `config` is a reference, so this replaces the session's own configuration. The file has to
    // be in the folder by now, and the general rules are read before the blocks for this device
    // type are applied.
    config = WebUIConfig(d.s.folder);
    config.readRules(config.tree().get_child("config"));
    config.forDeviceBlocks(d.s.device.deviceType(), [&](const boost::property_tree::ptree& block) {
      config.applyDeviceEntry(block, d.s.device);
    });
    // Must come before the pages are loaded, which is when the objects named in them are made.
    installPageObjectMakers(figureObjectMakers());
    LogRecorder log;
    std::vector<std::shared_ptr<HTMLObjectBase>> pages;
    const char* const names[] = {"lockin.html", "aux.html", "glockin.html"};
    for (int n = 0; n < 3; ++n) {
      // Each page gets a root of its own, held in `pages` until the checks for this device type
      // are done.
      pages.push_back(std::make_shared<impl::HTMLObjectDiv>("page" + std::to_string(n), "root", "", &d.s.context));
      pages.back()->registerId();
      // The tab ids become t0, t1 and t2 in the order of `names`; the lookups below rely on that.
      const std::string markup = loadPageDescription(
          *pages.back(), names[n], {{"tab", "t" + std::to_string(n)}, {"device", "dev0"}}, "page" + std::to_string(n));
      // A "$" left in the markup would be a placeholder that got no value.
      EXPECT_EQ(markup.find('$'), std::string::npos) << names[n];
    }
    d.s.update();
    EXPECT_TRUE(std::dynamic_pointer_cast<HTMLTabLockin>(d.s.ids.get("t0")));
    EXPECT_TRUE(std::dynamic_pointer_cast<detail::HTMLSigOutCtrl>(d.s.ids.get("t0sigout0")));
    EXPECT_TRUE(std::dynamic_pointer_cast<detail::HTMLOutAmpCtrl>(d.s.ids.get("t0outamp0")));
    EXPECT_EQ(std::dynamic_pointer_cast<HTMLTabLockin>(d.s.ids.get("t0"))->oscSelects().size(), 2u);
    // The lock-in view shows each signal output the device has, and no more.
    for (int unit = 0; unit < 4; ++unit) {
      // The loop runs past the number of outputs so that surplus panels are noticed too: with one
      // output, unit 0 must exist and units 1 to 3 must not.
      EXPECT_EQ(d.s.ids.has("t0sigout" + std::to_string(unit)), unit < units["SIGOUTS"]) << "output " << unit;
      EXPECT_EQ(d.s.ids.has("t0outamp" + std::to_string(unit)), unit < units["SIGOUTS"]) << "output " << unit;
    }
    // The aux view likewise, one panel per aux output, each on its own output.
    for (int unit = 0; unit < 6; ++unit) {
      const std::string id = "t1auxout" + std::to_string(unit);
      // A mismatch ends the whole test, the remaining device types included; the next line then
      // only skips outputs that are rightly absent.
      ASSERT_EQ(d.s.ids.has(id), unit < units["AUXOUTS"]) << "aux output " << unit;
      if (!d.s.ids.has(id)) continue;
      const auto tab = std::dynamic_pointer_cast<HTMLTabAux>(d.s.ids.get(id));
      ASSERT_TRUE(tab) << id;
      EXPECT_EQ(tab->getIndex(), unit);
      EXPECT_TRUE(d.s.ids.has(id + "demodselect")) << "aux output " << unit;
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<impl::HTMLTabGraphLockin>(d.s.ids.get("t2")));
    // A panel that does not find its select would show up only in the log, so the recorder,
    // running since before the pages were loaded, is checked for each kind of panel.
    EXPECT_TRUE(log.startingWith(logging::warning, "Caught exception in HTMLSigOutCtrl").empty());
    EXPECT_TRUE(log.startingWith(logging::warning, "Caught exception in HTMLOutAmpCtrl").empty());
    EXPECT_TRUE(log.startingWith(logging::error, "HTMLTabAux").empty());
    EXPECT_TRUE(log.startingWith(logging::error, "HTMLSigOutCtrl no select options").empty());
    EXPECT_TRUE(d.s.paths.findHandler("/local/t2/sigin/wide/0")) << "the input block's cases";
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
