// The modulation tab built by the page walk from the shipped page on the
// real data server with the simulated device: filters shown in the three
// forms and written back as device time constants, oscillator frequencies
// edited through the carrier and sideband fields, the labels, hidden and
// read-only states of each modulation mode, the momentary phase-zero
// buttons and the carrier field that an oscillator's user locks.

#include "DAQNode.hpp"
#include "FigureMakers.hpp"
#include "FiguresFixture.hpp"
#include "PageBuilder.hpp"
#include "PageFixture.hpp"
#include "PathSubscription.hpp"
#include "ResponseChunk.hpp"
#include "VQAPIException.hpp"
#include "detail/HTMLTabMod.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

using impl::HTMLTabMod;

const std::string kResources = VQ_HTTP_SOURCE_RESOURCES;
const std::string kLocal = "/local/mod1/mods/0/";
const std::string kDevice = "/dev0/mods/0/";

struct ModPage {
  explicit ModPage(std::unique_ptr<PageSession> session) : s(std::move(session)) {
    copyShippedPage(kResources, "mod.html", s->folder);
    std::ifstream in(kResources + "/vqHttpConfig.xml");
    std::stringstream config;
    config << in.rdbuf();
    s->readRules(config.str());
    installPageObjectMakers(figureObjectMakers());
    owner = std::make_shared<HTMLObjectBase>("page1", "div", "", &s->context);
    owner->registerId();
    markup = loadPageDescription(*owner, "mod.html", {{"tab", "mod1"}, {"device", "dev0"}}, "page1");
    tab = std::dynamic_pointer_cast<HTMLTabMod>(s->ids.get("mod1"));
    settle();
  }
  // Device values come back with the polled data: a few polls and updates
  // let a write reach the device and its value reach the tab.
  void settle() {
    for (int i = 0; i < 6; ++i) {
      s->connection.poll(0.05, 20, s->pollTree, 0, 1);
      s->update();
    }
  }
  template <typename T>
  void set(const std::string& path, T value) {
    s->paths.set(path, value);
    settle();
  }
  // The device's own value, once the session has sent its writes.
  double deviceDouble(const std::string& path) { return s->connection.getDouble(path); }
  bool readOnly(const std::string& path) { return s->paths.findHandler(path)->readOnlyUI(); }
  bool hidden(const std::string& path) { return s->paths.findHandler(path)->hiddenUI(); }

  std::unique_ptr<PageSession> s;
  std::shared_ptr<HTMLObjectBase> owner;
  std::string markup;
  std::shared_ptr<HTMLTabMod> tab;
};

class ModTab : public DeviceFigures {};

TEST_F(ModTab, FiltersInTheirThreeFormsAndBackToTheDevice) {
  ModPage p(session());
  ASSERT_TRUE(p.tab);
  ASSERT_GE(p.s->device.featureCount(FEATURE_MODS), 1u) << "the simulated device has modulators";

  const struct Case {
    std::int64_t tcbw;
    std::int64_t order;
    double timeConstant;
    double shown;
  } cases[] = {
      {0, 3, 0.125, 0.125},
      {1, 1, 1.0, 0.25},
      {2, 1, 1.0, 0.15915494309189535},
      {1, 4, 1e-3, 78.125},
      {2, 4, 1e-3, 69.22912834498857},
      // A zero time constant converts as 1e-15 s.
      {1, 1, 0.0, 0.25e15},
  };
  // A bandwidth form needs valid orders on the device.
  for (const char* part : {"carrier", "sidebands/0", "sidebands/1"}) {
    p.set(kDevice + part + "/order", std::int64_t(1));
  }
  for (const Case& c : cases) {
    p.set(kLocal + "tcbw", c.tcbw);
    EXPECT_NEAR(p.tab->setLocalTcBwNEP(0, c.timeConstant, c.order), c.shown, 1e-9 * c.shown)
        << "tcbw " << c.tcbw << " order " << c.order << " tc " << c.timeConstant;
    if (c.timeConstant > 0) {
      EXPECT_NEAR(p.tab->setDeviceTc(0, c.shown, c.order), c.timeConstant, 1e-12 * c.timeConstant);
    }
  }
  // An unknown form fails the handler before it changes a shown value; the
  // failure stays with it: the update goes on and the form held comes back.
  const double shownBefore = p.s->paths.getDouble(kLocal + "carrier/timeconstant");
  const std::int64_t formBefore = p.s->paths.getInt(kLocal + "tcbw");
  p.s->paths.set(kLocal + "tcbw", std::string("3"));
  EXPECT_EQ(failureOf([&] { p.s->update(); }), "no failure");
  EXPECT_EQ(p.s->paths.getInt(kLocal + "tcbw"), formBefore);
  // Until the next update the tab still holds the form it refused.
  EXPECT_EQ(failureOf([&] { p.tab->setLocalTcBwNEP(0, 1.0, 1); }), "Illegal tc/bw conversion setting.");
  EXPECT_EQ(failureOf([&] { p.tab->setDeviceTc(0, 1.0, 1); }), "Illegal tc/bw conversion setting.");
  EXPECT_EQ(failureOf([&] { p.s->update(); }), "no failure");
  EXPECT_EQ(p.s->paths.getDouble(kLocal + "carrier/timeconstant"), shownBefore);
  p.set(kLocal + "tcbw", std::int64_t(0));

  // Through the device: order 1, 0.25 Hz noise-equivalent bandwidth typed in
  // the sideband-0 field is a time constant of 1 s on the device; the 3 dB
  // form then shows that time constant as its bandwidth.
  p.set(kDevice + "sidebands/0/order", std::int64_t(1));
  p.set(kLocal + "tcbw", std::int64_t(1));
  p.set(kLocal + "sidebands/0/timeconstant", 0.25);
  EXPECT_TRUE(updateUntil(*p.s, [&] {
    return std::abs(p.deviceDouble(kDevice + "sidebands/0/timeconstant") - 1.0) < 1e-6;
  })) << p.deviceDouble(kDevice + "sidebands/0/timeconstant");
  p.set(kLocal + "tcbw", std::int64_t(2));
  EXPECT_NEAR(p.s->paths.getDouble(kLocal + "sidebands/0/timeconstant"), 0.15915494309189535, 1e-6);
  p.set(kLocal + "tcbw", std::int64_t(0));
  EXPECT_NEAR(p.s->paths.getDouble(kLocal + "sidebands/0/timeconstant"), 1.0, 1e-6);
  // Each modulator has its own form: modulator 1's choice leaves modulator
  // 0's fields as they are.
  if (p.s->device.featureCount(FEATURE_MODS) > 1) {
    for (const char* part : {"carrier", "sidebands/0", "sidebands/1"}) {
      p.set(std::string("/dev0/mods/1/") + part + "/order", std::int64_t(2));
    }
    p.set("/local/mod1/mods/1/tcbw", std::int64_t(1));
    EXPECT_NEAR(p.s->paths.getDouble(kLocal + "sidebands/0/timeconstant"), 1.0, 1e-6);
  }
}

TEST_F(ModTab, FrequencyFieldsFollowAndWriteTheirOscillators) {
  ModPage p(session());
  ASSERT_TRUE(p.tab);
  const std::size_t oscs = p.s->device.featureCount(FEATURE_OSCS);
  ASSERT_GE(oscs, 1u);
  p.set(kDevice + "carrier/oscselect", std::int64_t(0));
  p.set(kDevice + "sidebands/0/oscselect", std::int64_t(0));
  // Typed into the carrier field, the value reaches oscillator 0 and shows in
  // the sideband field of the same oscillator.
  p.set(kLocal + "carrierfreq", 12345.0);
  EXPECT_TRUE(updateUntil(*p.s, [&] { return std::abs(p.deviceDouble("/dev0/oscs/0/freq") - 12345.0) < 1e-3; }));
  // The device holds frequencies to a fraction of a millihertz.
  EXPECT_NEAR(p.s->paths.getDouble(kLocal + "sideband0freq"), 12345.0, 1e-3);
  // A new value from the device reaches both fields.
  p.s->connection.setDouble("/dev0/oscs/0/freq", 23456.0);
  EXPECT_TRUE(
      updateUntil(*p.s, [&] { return std::abs(p.s->paths.getDouble(kLocal + "carrierfreq") - 23456.0) < 1e-3; }));
  EXPECT_NEAR(p.s->paths.getDouble(kLocal + "sideband0freq"), 23456.0, 1e-3);
}

TEST_F(ModTab, ModeRulesLabelsAndAmplitudes) {
  ModPage p(session());
  ASSERT_TRUE(p.tab);
  const struct Case {
    std::int64_t mode;
    bool peakMode;
    const char* label0;
    const char* label1;
    bool sideband1ReadOnly;
    bool switchHidden;
    bool amplitude0ReadOnly;
    bool amplitude1ReadOnly;
  } cases[] = {
      {0, false, "Modulation (V)", "Modulation (V)", true, true, false, true},
      {1, false, "Index", "Peak Dev (Hz)", true, false, false, true},
      {1, true, "Index", "Peak Dev (Hz)", true, false, true, false},
      {2, false, "Amplitude (V)", "Amplitude (V)", false, true, false, false},
      {3, false, "Amplitude (V)", "Amplitude (V)", true, true, false, true},
  };
  for (const Case& c : cases) {
    p.set(kDevice + "freqdevenable", std::int64_t(c.peakMode ? 1 : 0));
    p.set(kDevice + "mode", c.mode);
    const std::string what = "mode " + std::to_string(c.mode) + (c.peakMode ? " peak" : "");
    EXPECT_EQ(p.s->paths.getString(kLocal + "sideband0label"), c.label0) << what;
    EXPECT_EQ(p.s->paths.getString(kLocal + "sideband1label"), c.label1) << what;
    EXPECT_EQ(p.s->paths.getString(kLocal + "freqdevenablelabel"), c.mode == 1 ? "Enable FM Peak Mode" : "") << what;
    EXPECT_EQ(p.hidden(kDevice + "freqdevenable"), c.switchHidden) << what;
    for (const char* control : {"sidebands/1/oscselect", "sidebands/1/harmonic", "sidebands/1/enable",
                                "sidebands/1/inputselect", "sidebands/1/order", "sidebands/0/mode"}) {
      EXPECT_EQ(p.readOnly(kDevice + control), c.sideband1ReadOnly) << what << " " << control;
    }
    for (const char* control : {"sideband1freq", "sidebands/1/timeconstant", "sidebands/1/phasezero"}) {
      EXPECT_EQ(p.readOnly(kLocal + control), c.sideband1ReadOnly) << what << " " << control;
    }
    EXPECT_FALSE(p.readOnly(kLocal + "sideband0freq")) << what;
    EXPECT_EQ(p.readOnly(kLocal + "sideband0ampl"), c.amplitude0ReadOnly) << what;
    EXPECT_EQ(p.readOnly(kLocal + "sideband1ampl"), c.amplitude1ReadOnly) << what;
  }

  // In FM the amplitude fields are the index and the peak deviation, else
  // the sideband amplitudes; a mode change copies nothing.
  p.set(kDevice + "mode", std::int64_t(1));
  p.set(kLocal + "sideband0ampl", 0.5);
  p.set(kLocal + "sideband1ampl", 2000.0);
  EXPECT_TRUE(updateUntil(*p.s, [&] {
    return std::abs(p.deviceDouble(kDevice + "index") - 0.5) < 1e-6 &&
           std::abs(p.deviceDouble(kDevice + "freqdev") - 2000.0) < 1e-3;
  }));
  p.set(kDevice + "mode", std::int64_t(2));
  EXPECT_DOUBLE_EQ(p.s->paths.getDouble(kLocal + "sideband1ampl"), 2000.0);
  p.set(kLocal + "sideband1ampl", 0.25);
  EXPECT_TRUE(
      updateUntil(*p.s, [&] { return std::abs(p.deviceDouble(kDevice + "sidebands/1/amplitude") - 0.25) < 1e-6; }));
  EXPECT_NEAR(p.deviceDouble(kDevice + "freqdev"), 2000.0, 1e-3) << "the peak deviation is left alone";
}

TEST_F(ModTab, PhaseZeroButtonsAndTheLockedCarrier) {
  ModPage p(session());
  ASSERT_TRUE(p.tab);
  const std::size_t first = p.s->device.modGetFeature("moddemod", 0);
  const std::string autoPath = "/local/phase/" + std::to_string(first + 2) + "/auto";
  p.set(kLocal + "sidebands/1/phasezero", std::int64_t(1));
  EXPECT_EQ(p.s->paths.getInt(autoPath), 1) << "the third demodulator of the modulator is zeroed";
  EXPECT_EQ(p.s->paths.getInt(kLocal + "sidebands/1/phasezero"), 0) << "the button is momentary";
  p.s->paths.set(autoPath, std::int64_t(0));
  p.set(kLocal + "carrier/phasezero", std::int64_t(0));
  EXPECT_EQ(p.s->paths.getInt(autoPath), 0) << "releasing a button does nothing";

  // Usage of the carrier's oscillator: an external reference alone leaves
  // it editable, a PLL or PID locks it; the sideband fields stay free.
  p.set(kDevice + "carrier/oscselect", std::int64_t(0));
  p.set(kDevice + "sidebands/0/oscselect", std::int64_t(0));
  const struct Case {
    std::int64_t usage;
    bool readOnly;
  } cases[] = {{8, false}, {2, true}, {4 | 8, true}, {1, true}, {0, false}};
  for (const Case& c : cases) {
    p.set("/local/oscs/0/oscusage", c.usage);
    EXPECT_EQ(p.readOnly(kLocal + "carrierfreq"), c.readOnly) << "usage " << c.usage;
    EXPECT_FALSE(p.readOnly(kLocal + "sideband0freq")) << "usage " << c.usage;
  }
}

// A new selection shows its oscillator's frequency at once, and the
// carrier's lock then follows the user of the oscillator it now selects; a
// modulator whose carrier selects another oscillator stays free.
TEST_F(ModTab, ASelectionShowsItsOscillatorAndTheCarrierTakesItsLock) {
  ModPage p(session());
  ASSERT_TRUE(p.tab);
  ASSERT_GE(p.s->device.featureCount(FEATURE_OSCS), 2u);
  const bool second = p.s->device.featureCount(FEATURE_MODS) > 1;
  for (const char* select : {"carrier/oscselect", "sidebands/0/oscselect", "sidebands/1/oscselect"}) {
    p.set(kDevice + select, std::int64_t(0));
    if (second) p.set(std::string("/dev0/mods/1/") + select, std::int64_t(0));
  }
  p.s->connection.setDouble("/dev0/oscs/0/freq", 1000.0);
  p.s->connection.setDouble("/dev0/oscs/1/freq", 2000.0);
  ASSERT_TRUE(
      updateUntil(*p.s, [&] { return std::abs(p.s->paths.getDouble(kLocal + "carrierfreq") - 1000.0) < 1e-3; }));
  // A PID drives oscillator 1, nothing drives oscillator 0.
  p.set("/local/oscs/1/oscusage", std::int64_t(4));
  EXPECT_FALSE(p.readOnly(kLocal + "carrierfreq"));
  const struct {
    const char* select;
    const char* field;
  } parts[] = {{"sidebands/0/oscselect", "sideband0freq"},
               {"sidebands/1/oscselect", "sideband1freq"},
               {"carrier/oscselect", "carrierfreq"}};
  for (const auto& c : parts) {
    p.set(kDevice + c.select, std::int64_t(1));
    EXPECT_TRUE(updateUntil(*p.s, [&] { return std::abs(p.s->paths.getDouble(kLocal + c.field) - 2000.0) < 1e-3; }))
        << c.field << " " << p.s->paths.getDouble(kLocal + c.field);
  }
  EXPECT_TRUE(p.readOnly(kLocal + "carrierfreq")) << "the carrier now selects the PID's oscillator";
  EXPECT_FALSE(p.readOnly(kLocal + "sideband0freq"));
  if (second) {
    EXPECT_FALSE(p.readOnly("/local/mod1/mods/1/carrierfreq")) << "modulator 1's carrier selects oscillator 0";
    // A new frequency of oscillator 0 reaches modulator 1, not modulator 0.
    p.s->connection.setDouble("/dev0/oscs/0/freq", 1500.0);
    EXPECT_TRUE(updateUntil(
        *p.s, [&] { return std::abs(p.s->paths.getDouble("/local/mod1/mods/1/sideband1freq") - 1500.0) < 1e-3; }));
    EXPECT_NEAR(p.s->paths.getDouble(kLocal + "carrierfreq"), 2000.0, 1e-3);
  }
  // Back on the free oscillator the carrier is free again.
  p.set(kDevice + "carrier/oscselect", std::int64_t(0));
  EXPECT_FALSE(p.readOnly(kLocal + "carrierfreq"));
  p.set("/local/oscs/1/oscusage", std::int64_t(0));
}

// The device's amplitudes show in the two fields as the mode reads them:
// the index and the peak deviation in FM, the sideband amplitudes else.
TEST_F(ModTab, TheDevicesAmplitudesShowInTheFieldsOfTheirMode) {
  ModPage p(session());
  ASSERT_TRUE(p.tab);
  const struct {
    std::int64_t mode;
    const char* node;
    double value;
    const char* field;
  } cases[] = {
      {1, "index", 0.375, "sideband0ampl"},
      {1, "freqdev", 1250.0, "sideband1ampl"},
      {2, "sidebands/0/amplitude", 0.125, "sideband0ampl"},
      {2, "sidebands/1/amplitude", 0.25, "sideband1ampl"},
      {0, "sidebands/0/amplitude", 0.0625, "sideband0ampl"},
      {0, "sidebands/1/amplitude", 0.5, "sideband1ampl"},
  };
  for (const auto& c : cases) {
    p.set(kDevice + "mode", c.mode);
    // Twice, so that the device's value changes whatever it held before.
    for (const double value : {2 * c.value, c.value}) {
      p.s->connection.setDouble(kDevice + c.node, value);
      EXPECT_TRUE(updateUntil(*p.s, [&] { return std::abs(p.s->paths.getDouble(kLocal + c.field) - value) < 1e-6; }))
          << "mode " << c.mode << " " << c.node << " " << value << ": " << p.s->paths.getDouble(kLocal + c.field);
    }
  }
}

// The three demodulators serving a modulator show their frequencies in its
// carrier and sideband fields; another demodulator's changes none of them.
TEST_F(ModTab, DemodulatorFrequenciesShowInTheModulatorsFields) {
  ModPage p(session());
  ASSERT_TRUE(p.tab);
  const std::size_t first = p.s->device.modGetFeature("moddemod", 0);
  const std::size_t demods = p.s->device.featureCount(FEATURE_DEMODS);
  ASSERT_LT(first + 2, demods);
  tickType stamp = 1u << 30;
  // The device reports a frequency for demodulator `d`.
  const auto report = [&](std::size_t d, double freq) {
    auto node = std::make_shared<vqData<CoreDouble>>(true);
    node->chunks().push_back(std::make_shared<vqDataChunk<CoreDouble>>());
    node->chunks().back()->timestamp = ++stamp;
    node->chunks().back()->samples.push_back(CoreDouble{stamp, freq});
    p.s->pollTree["/dev0/demods/" + std::to_string(d) + "/freq"] = node;
    p.s->update();
  };
  const struct {
    std::size_t offset;
    const char* field;
  } cases[] = {{0, "carrierdemodfreq"}, {1, "sideband0demodfreq"}, {2, "sideband1demodfreq"}};
  for (const auto& c : cases) {
    const double freq = 1000.0 * static_cast<double>(c.offset + 1) + 0.5;
    report(first + c.offset, freq);
    EXPECT_DOUBLE_EQ(p.s->paths.getDouble(kLocal + c.field), freq) << c.field;
  }
  for (std::size_t d = 0; d < demods; ++d) {
    if (d >= first && d <= first + 2) continue;
    report(d, 99.0);
  }
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(p.s->paths.getDouble(kLocal + c.field), 1000.0 * static_cast<double>(c.offset + 1) + 0.5)
        << c.field << " keeps its demodulator's frequency";
  }
}

TEST_F(ModTab, WritesItsChildrenIntoOneReplaceElement) {
  ModPage p(session());
  ASSERT_TRUE(p.tab);
  ResponseBuilder builder(false);
  ResponseChunk alone;
  p.tab->write(alone, builder);
  EXPECT_EQ(alone.str().rfind("<data childid=\"mod1\" type=\"replace\">\n<html xmlns=", 0), 0u) << alone.str();
  EXPECT_NE(alone.str().find("</html>\n</data>\n"), std::string::npos);
  ResponseChunk nested;
  {
    HTMLData outer(nested, "page1", "replace", true);
    const std::size_t before = nested.str().size();
    p.tab->write(nested, builder);
    EXPECT_EQ(nested.str().size(), before) << "no wrapper inside an open element";
  }
  p.tab->onPathChanged("/dev0/mods/0/mode");
  EXPECT_TRUE(p.tab->isChanged());
}

// The ids of the controls of each table of the page, in reading order.
void tableControls(const boost::property_tree::ptree& element, std::vector<std::string>* table,
                   std::vector<std::vector<std::string>>& tables) {
  for (const auto& child : element) {
    if (child.first == "<xmlattr>" || child.first == "<xmlcomment>") continue;
    if (child.first == "table") {
      tables.emplace_back();
      tableControls(child.second, &tables.back(), tables);
      continue;
    }
    const std::string id = child.second.get("<xmlattr>.id", "");
    if (table != nullptr && !id.empty()) table->push_back(id);
    tableControls(child.second, table, tables);
  }
}

// Each sideband's fields stand in one table, those both have first, then the
// second sideband's own.
TEST_F(ModTab, EachSidebandInOneTableInReadingOrder) {
  ModPage p(session());
  boost::property_tree::ptree page;
  std::istringstream in(p.markup);
  boost::property_tree::read_xml(in, page, boost::property_tree::xml_parser::trim_whitespace);
  std::vector<std::vector<std::string>> tables;
  tableControls(page, nullptr, tables);
  const std::vector<std::string> shared = {"mode", "osc",       "freq",  "demodfreq", "order",
                                           "tc",   "phasezero", "label", "ampl"};
  const std::vector<std::string> own = {"enable", "harmonic", "phaseshift", "input"};
  for (int unit = 0; unit < 2; ++unit) {
    const std::string prefix = "mod1sideband" + std::to_string(unit);
    std::vector<std::string> expected;
    for (const std::string& field : shared) expected.push_back(prefix + field);
    if (unit == 1) {
      for (const std::string& field : own) expected.push_back(prefix + field);
    }
    const auto found = std::find_if(tables.begin(), tables.end(), [&](const std::vector<std::string>& table) {
      return !table.empty() && table.front() == expected.front();
    });
    ASSERT_NE(found, tables.end()) << "sideband " << unit << " in\n" << p.markup;
    EXPECT_EQ(*found, expected);
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
