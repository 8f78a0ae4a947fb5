// The range and amplitude-unit panels of a signal output, on devices of the
// three families served by a scripted data server: which configured range
// list the select gets for the output's load and differential mode, which
// entry a reported range selects, the range a picked entry writes to the
// device, the units offered with and without 50 Ohm, and the unit number
// taken from the element id.

#include "LogRecorder.hpp"
#include "UnitPanelFixture.hpp"
#include "VQException.hpp"
#include "detail/HTMLOutAmpCtrl.hpp"
#include "detail/HTMLSigOutCtrl.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace norvex {
namespace test {
namespace {

using detail::HTMLOutAmpCtrl;
using detail::HTMLSigOutCtrl;

// Four lists told apart by their labels; ascending values, more than a
// factor 1.25 apart.
const char* const kRangeRules = R"(<config>
  <rule data-vqconfig="sigout-range-high"><option value="0.01">H 10 mV</option><option value="0.1">H 100 mV</option>
    <option value="1">H 1 V</option><option value="10">H 10 V</option></rule>
  <rule data-vqconfig="sigout-range-50"><option value="0.01">F 10 mV</option><option value="1">F 1 V</option></rule>
  <rule data-vqconfig="sigout-range-high-diff"><option value="0.2">HD 200 mV</option></rule>
  <rule data-vqconfig="sigout-range-50-diff"><option value="0.5">FD 500 mV</option></rule>
</config>)";

const char* const kRange = "/dev0/sigouts/0/range";
const char* const kSelection = "/local/dev0/sigouts/0/range";

struct RangePanel {
  explicit RangePanel(const std::string& type, bool rules = true) : d(type) {
    if (rules) d.s.readRules(kRangeRules);
    select = d.select("sigout0outrange", kSelection);
    panel = d.make<HTMLSigOutCtrl>("sigout0");
  }
  std::string firstLabel() const { return entriesOf(*select).empty() ? "none" : entriesOf(*select).front(); }
  std::int64_t selection() { return d.s.paths.getInt(kSelection); }

  DeviceSession d;
  std::shared_ptr<HTMLObjectSelect> select;
  std::shared_ptr<HTMLSigOutCtrl> panel;
};

TEST(SignalOutputRange, ListFollowsLoadAndDifferentialMode) {
  LogRecorder log;
  const struct Case {
    const char* type;
    std::int64_t imp50;
    std::int64_t diff;
    const char* first;
  } cases[] = {
      {"WXLI", 1, 0, "F 10 mV"},
      {"WXLI", 1, 1, "FD 500 mV"},
      {"WXLI", 0, 0, "H 10 mV"},
      {"WXLI", 0, 1, "HD 200 mV"},
      // No differential outputs: the mode never picks a -diff list.
      {"QMBLI", 0, 1, "H 10 mV"},
      {"QMBLI", 1, 1, "F 10 mV"},
  };
  for (const Case& c : cases) {
    RangePanel p(c.type);
    EXPECT_EQ(p.firstLabel(), "none") << c.type << ": filled only once the device reports the load";
    p.d.reportInts({{"/dev0/sigouts/0/imp50", c.imp50}, {"/dev0/sigouts/0/diff", c.diff}});
    EXPECT_EQ(p.firstLabel(), c.first) << c.type << " imp50 " << c.imp50 << " diff " << c.diff;
    // The entries are positions into the list.
    EXPECT_EQ(p.select->options().front()->getValue(), "0");
  }
  // The first family reports nothing to start from.
  RangePanel kt7("KT7LI");
  // Its range, not reported yet, reads as the 0 it holds, in an entry of its own.
  EXPECT_EQ(entriesOf(*kt7.select), (std::vector<std::string>{"H 10 mV", "H 100 mV", "H 1 V", "H 10 V", "0 V"}));
  EXPECT_TRUE(log.startingWith(logging::warning, "Caught exception").empty());
  EXPECT_TRUE(log.startingWith(logging::error, "").empty());
}

// A range no entry names (none holds it, or 0) is shown as itself, in an
// entry of its own after the list's, selected; it goes with the next range
// the list names, and showing it writes nothing.
TEST(SignalOutputRange, ReportedRangeSelectsTheFirstEntryAboveFourFifthsOrShowsItself) {
  RangePanel p("QMBLI");
  p.d.reportInts({{"/dev0/sigouts/0/imp50", 0}});
  const std::vector<std::string> list{"H 10 mV", "H 100 mV", "H 1 V", "H 10 V"};
  const auto with = [&](const char* extra) {
    std::vector<std::string> entries = list;
    entries.emplace_back(extra);
    return entries;
  };
  const struct Case {
    double range;
    std::int64_t selection;
    std::vector<std::string> entries;
  } cases[] = {
      {1.0, 2, list},        {0.009, 0, list}, {0.9, 2, list},  {0.0799, 1, list},     {12.5, 4, with("12.5 V")},
      {0.0, 4, with("0 V")}, {-1.0, 2, list},  {10.0, 3, list}, {0.0, 4, with("0 V")}, {12.5, 4, with("12.5 V")}};
  for (const Case& c : cases) {
    p.d.report({{kRange, c.range}});
    EXPECT_EQ(p.selection(), c.selection) << "device range " << c.range;
    EXPECT_EQ(entriesOf(*p.select), c.entries) << "device range " << c.range;
    p.d.s.update();
  }
  EXPECT_TRUE(p.d.deviceSets(kRange, 0).empty());
}

TEST(SignalOutputRange, PickedEntryWritesTheDeviceRange) {
  RangePanel p("QMBLI");
  p.d.reportInts({{"/dev0/sigouts/0/imp50", 0}});
  p.d.report({{kRange, 1.0}});
  LogRecorder log;
  ASSERT_EQ(p.selection(), 2);
  p.d.s.paths.set(kSelection, std::int64_t(3));
  p.d.s.update();
  EXPECT_EQ(p.d.s.paths.getDouble(kRange), 10.0);
  EXPECT_EQ(p.d.deviceSets(kRange, 1), (std::vector<double>{10.0}));

  // The range the device holds again, then an entry beyond the list: only
  // the first of the two is a change, the second is refused.
  p.d.s.paths.set(kSelection, std::int64_t(3));
  p.d.s.update();
  p.d.s.paths.set(kSelection, std::int64_t(4));
  p.d.s.update();
  p.d.s.paths.set(kSelection, std::int64_t(0));
  p.d.s.update();
  EXPECT_EQ(p.d.deviceSets(kRange, 2), (std::vector<double>{10.0, 0.01}));
  EXPECT_EQ(log.startingWith(logging::warning, "Illegal out range selected for path '" + std::string(kSelection) + "'.")
                .size(),
            1u);
}

TEST(SignalOutputRange, MissingRuleAndForeignSelect) {
  LogRecorder log;
  RangePanel noRules("KT7LI", false);
  EXPECT_EQ(
      log.startingWith(logging::error, "HTMLSigOutCtrl no select options found by the rule sigout-range-high").size(),
      1u);
  EXPECT_TRUE(noRules.panel->rangeOptions().empty());
  // Without entries a reported range selects nothing, a pick is refused.
  noRules.d.report({{kRange, 1.0}});
  EXPECT_EQ(noRules.selection(), 0);

  // An object of another class under the select's id: no entries written,
  // no message, the list still follows the rule.
  DeviceSession d("KT7LI");
  d.s.readRules(kRangeRules);
  const auto div = std::make_shared<HTMLObjectBase>("sigout1outrange", "none", "root", &d.s.context);
  d.s.ids.add(div);
  LogRecorder quiet;
  const auto panel = d.make<HTMLSigOutCtrl>("sigout1");
  EXPECT_EQ(panel->rangeOptions().size(), 4u);
  EXPECT_TRUE(quiet.startingWith(logging::warning, "").empty());
}

struct AmplitudePanel {
  AmplitudePanel(const std::string& type, int output) : d(type) {
    const std::string id = "outamp" + std::to_string(output);
    selectionPath = "/local/outampsel/" + std::to_string(output);
    select = d.select(id + "sel", selectionPath);
    panel = d.make<HTMLOutAmpCtrl>(id);
  }
  DeviceSession d;
  std::string selectionPath;
  std::shared_ptr<HTMLObjectSelect> select;
  std::shared_ptr<HTMLOutAmpCtrl> panel;
};

TEST(SignalOutputAmplitude, UnitsFollowTheLoad) {
  const struct Case {
    const char* type;
    int output;
    std::int64_t imp50;
    const char* selection;
    std::vector<std::string> entries;
    std::int64_t selectionAfter;
  } cases[] = {
      {"QMBLI", 1, 1, "2", {"Amp 2\u2009(Vpk)", "Amp 2\u2009(Vrms)", "Amp 2\u2009(dBm)"}, 2},
      {"QMBLI", 0, 0, "1", {"Amp 1\u2009(Vpk)*", "Amp 1\u2009(Vrms)", "-Amp 1\u2009(dBm)"}, 1},
      // dBm into a high impedance becomes peak volts.
      {"WXLI", 0, 0, "2", {"Amp 1\u2009(Vpk)*", "Amp 1\u2009(Vrms)", "-Amp 1\u2009(dBm)"}, 0},
      // The first family offers dBm whatever the load.
      {"KT7LI", 0, 0, "2", {"Amp 1\u2009(Vpk)", "Amp 1\u2009(Vrms)", "Amp 1\u2009(dBm)"}, 2},
  };
  for (const Case& c : cases) {
    AmplitudePanel p(c.type, c.output);
    p.d.s.paths.set(p.selectionPath, std::string(c.selection));
    p.d.s.update();
    p.d.reportInts({{"/dev0/sigouts/" + std::to_string(c.output) + "/imp50", c.imp50}});
    EXPECT_EQ(entriesOf(*p.select), c.entries) << c.type << " output " << c.output << " imp50 " << c.imp50;
    EXPECT_EQ(p.d.s.paths.getInt(p.selectionPath), c.selectionAfter) << c.type << " " << c.selection;
  }
  // Before any report a first-family select is filled, others are not.
  EXPECT_EQ(AmplitudePanel("KT7LI", 0).select->options().size(), 3u);
  EXPECT_TRUE(AmplitudePanel("QMBLI", 0).select->options().empty());
}

TEST(OutputPanels, UnitFromIdAndDeviceFamily) {
  const struct Case {
    const char* id;
    std::int32_t index;
  } cases[] = {{"sigout0", 0}, {"sigout007", 7}, {"sig2out13", 13}, {"sigout", -1}, {"sigout7x", -1}};
  for (const Case& c : cases) {
    LogRecorder log;
    DeviceSession d("QMBLI");
    const auto range = d.make<HTMLSigOutCtrl>(c.id);
    const auto amplitude = d.make<HTMLOutAmpCtrl>(std::string("a") + c.id);
    EXPECT_EQ(range->getIndex(), c.index) << c.id;
    EXPECT_EQ(amplitude->getIndex(), c.index) << c.id;
    const std::size_t warnings = c.index < 0 ? 2 : 0;
    EXPECT_EQ(log.startingWith(logging::warning, "Illegal index for sigout control extracted from id.").size(),
              warnings)
        << c.id;
    // Unbound, nothing follows the device.
    if (c.index < 0) {
      EXPECT_FALSE(d.s.paths.findHandler("/dev0/sigouts/0/imp50")) << c.id;
    }
  }
  DeviceSession d("QMBLI");
  EXPECT_THROW(d.make<HTMLSigOutCtrl>("sigout99999999999"), std::out_of_range);
  EXPECT_THROW(d.make<HTMLOutAmpCtrl>("outamp2147483648"), std::out_of_range);

  // No detected device: neither family.
  DeviceSession none("");
  const std::string expected = "Device family not handled for device type ";
  EXPECT_EQ(failureOf([&] { none.make<HTMLSigOutCtrl>("sigout0"); }), expected);
  EXPECT_EQ(failureOf([&] { none.make<HTMLOutAmpCtrl>("outamp0"); }), expected);
}

}  // namespace
}  // namespace test
}  // namespace norvex
