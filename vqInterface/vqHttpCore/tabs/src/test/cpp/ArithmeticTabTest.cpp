// The arithmetic-unit tabs: the column rule and the operator as tables, and
// both tabs on the real data server with the simulated instrument: the
// operator and the division line follow the unit's mode on the device, an
// operand's channel list follows its signal through the shipped table, a
// signal the table lacks is reported and leaves the list alone, and the
// result's unit is shown when units change.

#include "detail/HTMLTabArithmetic.hpp"

#include "ControlMakers.hpp"
#include "FigureMakers.hpp"
#include "FiguresFixture.hpp"
#include "HTMLObjectDiv.hpp"
#include "LogRecorder.hpp"
#include "PageBuilder.hpp"
#include "PageFixture.hpp"
#include "UnitCalculator.hpp"
#include "UnitPanelFixture.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>

namespace norvex {
namespace test {
namespace {

using impl::HTMLTabArithmetic;

TEST(ArithmeticTabRules, TheOperatorFollowsTheMode) {
  const struct {
    std::int64_t mode;
    const char* sign;
  } cases[] = {{0, "+"}, {1, ""}, {2, "&#215;"}, {3, ""}, {-1, ""}};
  for (const auto& c : cases) EXPECT_EQ(HTMLTabArithmetic::operatorSign(c.mode), c.sign) << c.mode;
}

TEST(ArithmeticTabRules, AUnitKeepsItsColumnByItsShareOfTheWidth) {
  const struct {
    std::int64_t width;
    std::size_t index, cartesian, polar;
    bool ofCartesian;
    std::int64_t flag;
  } cases[] = {
      // 1000 px for 4 units: x = 1.147, n = 1 for either kind.
      {1000, 0, 2, 2, true, 1},
      {1000, 1, 2, 2, true, 0},
      {1000, 0, 2, 2, false, 1},
      {1000, 1, 2, 2, false, 0},
      // 3 + 1 units at 1200 px: cartesian x = 2.064 gives 2 columns, polar
      // x = 0.688 rounds down to none.
      {1200, 1, 3, 1, true, 1},
      {1200, 2, 3, 1, true, 0},
      {1200, 0, 3, 1, false, 0},
      // Cartesian x = 1.5 exactly: half rounds up.
      {1308, 1, 2, 2, true, 1},
      {1308, 1, 2, 2, false, 0},
      // Wide enough for every unit, and no units at all.
      {1648, 3, 2, 2, true, 1},
      {0, 5, 0, 0, false, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HTMLTabArithmetic::columnFlag(c.width, c.index, c.cartesian, c.polar, c.ofCartesian), c.flag)
        << c.width << " px, unit " << c.index << " of " << c.cartesian << "+" << c.polar
        << (c.ofCartesian ? " cartesian" : " polar");
  }
}

// A unit of two cartesian and two polar ones: its column by the tab's
// width while the dynamic layout is on, its last column while it is off;
// channel lists the page lacks are reported, at the start and at each
// change of an operand's signal.
TEST(ArithmeticTabOnAScriptedDevice, TheColumnFollowsTheWidthOnlyUnderTheDynamicLayout) {
  DeviceSession d("QMBLI", {{"DEMODS", 4}, {"OSCS", 2}, {"AUCARTS", 2}, {"AUPOLARS", 2}});
  LogRecorder log;
  auto tab = std::make_shared<impl::HTMLTabAUCart>("au", "none", "root", &d.s.context);
  tab->setIndex(1);
  tab->init();
  tab->activateSubscriptions();
  d.s.ids.add(tab);
  tab->onChildrenConstructed();
  d.s.update();
  for (const char* id : {"auaucartchannel0", "auaucartchannel1"}) {
    EXPECT_EQ(log.startingWith(logging::error,
                               std::string("HTMLTabAUCart - select box object with id '") + id + "' not found.")
                  .size(),
              1u)
        << id;
  }
  d.reportInts({{"/dev0/aucarts/1/ops/1/value", 2}});
  EXPECT_EQ(log.startingWith(logging::error, "HTMLTabAUCart - select object pointer not valid.").size(), 1u);

  const struct {
    bool dynamic;
    std::int64_t width;
    std::int64_t column;
  } steps[] = {
      {true, 1000, 0},   // 1000 / 436 x 2 / 4 = 1.15: one cartesian column, not this unit's
      {true, 1648, 1},   // 412 px for each of the four units
      {false, 1000, 1},  // off: the column stays as it was
      {true, 1000, 0},  {false, 2000, 0},
  };
  for (const auto& step : steps) {
    d.s.paths.set("/local/dynamiclilayout", std::int64_t(step.dynamic));
    d.s.update();
    tab->setSize(step.width, 500);
    tab->onResize(0, 0);
    d.s.update();
    EXPECT_EQ(d.s.paths.getInt("/local/rootaucart1col"), step.column)
        << (step.dynamic ? "dynamic, " : "fixed, ") << step.width << " px";
  }
}

class ArithmeticTab : public DeviceFigures {
protected:
  void SetUp() override {
    DeviceFigures::SetUp();
    if (HasFatalFailure()) return;
    // A device of the session, with its unit calculator.
    s_i = std::make_unique<PageSession>(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
    s_i->device = Device(s_i->context);
    s_i->connection.connect();
    s_i->device.detectFeatures(s_i->connection, "dev0");
    std::ifstream shipped(std::string(VQ_RESOURCE_SOURCE) + "/vqHttpConfig.xml");
    const std::string text((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
    boost::property_tree::ptree tree;
    std::istringstream in(text);
    boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::trim_whitespace);
    for (const auto& entry : tree.get_child("config")) {
      if (entry.first == "device") s_i->config.applyDeviceEntry(entry.second, s_i->device);
    }
  }
  template <typename Tab>
  std::shared_ptr<Tab> open(const std::string& word, const std::string& id, std::size_t index) {
    channels_i[0] = registeredSelect(*s_i, id + word + "channel0", "/local/" + id + "/ch0");
    channels_i[1] = registeredSelect(*s_i, id + word + "channel1", "/local/" + id + "/ch1");
    auto tab = std::make_shared<Tab>(id, "", "page", &s_i->context);
    tab->setIndex(index);
    tab->init();
    tab->activateSubscriptions();
    tab->onChildrenConstructed();
    s_i->update();
    return tab;
  }
  // The option values of operand k's channel select.
  std::vector<std::string> channelValues(int k) const {
    std::vector<std::string> values;
    for (const auto& o : channels_i[k]->options()) values.push_back(o->getValue());
    return values;
  }
  std::vector<std::string> units(std::size_t count) const {
    std::vector<std::string> values;
    for (std::size_t i = 0; i < count; ++i) values.push_back(std::to_string(i));
    return values;
  }
  bool deviceSets(const std::string& path, std::int64_t value, const std::function<bool()>& done) {
    s_i->connection.setInt(path, value);
    return updateUntil(*s_i, done);
  }

  std::unique_ptr<PageSession> s_i;
  std::shared_ptr<HTMLObjectSelect> channels_i[2];
};

TEST_F(ArithmeticTab, TheOperatorAndTheDivisionLineFollowTheModeOnTheDevice) {
  auto tab = open<impl::HTMLTabAUCart>("aucart", "au0", 0);
  auto recorder = std::make_shared<Recorder>(&s_i->context);
  Recorder& line = *recorder;
  line.addPath("/local/aucarts/0/divideline");
  line.activateSubscriptions();
  const struct {
    std::int64_t mode;
    const char* sign;
    const char* line;
  } steps[] = {{1, "", "shown"}, {0, "+", "hidden"}, {2, "&#215;", "hidden"}, {3, "", "hidden"}};
  for (const auto& step : steps) {
    line.hooks.clear();
    ASSERT_TRUE(deviceSets("/dev0/aucarts/0/mode", step.mode, [&] { return !line.hooks.empty(); })) << step.mode;
    EXPECT_EQ(tab->sign(), step.sign) << step.mode;
    EXPECT_EQ(line.hooks.back(), step.line) << step.mode;
  }
}

TEST_F(ArithmeticTab, TheResultsUnitFollowsTheModeThroughTheUnitChange) {
  auto tab = open<impl::HTMLTabAUCart>("aucart", "au2", 0);
  // Two demodulator signals in volts: a product, then a ratio.
  EXPECT_TRUE(deviceSets("/dev0/aucarts/0/mode", 2, [&] { return tab->outputUnit() == "V&#178;"; }))
      << tab->outputUnit();
  EXPECT_TRUE(deviceSets("/dev0/aucarts/0/mode", 1, [&] { return tab->outputUnit().empty(); })) << tab->outputUnit();
}

TEST_F(ArithmeticTab, AnOperandsChannelsFollowItsSignalAndAnUnknownSignalLeavesThemAlone) {
  auto cart = open<impl::HTMLTabAUCart>("aucart", "au1", 0);
  const std::size_t demods = s_i->device.featureCount(FEATURE_DEMODS);
  const std::size_t boxcars = s_i->device.featureCount(FEATURE_BOXCARS);
  ASSERT_GT(boxcars, 0u);
  ASSERT_NE(demods, boxcars) << "the lists must differ to tell them apart";
  ASSERT_TRUE(deviceSets("/dev0/aucarts/0/ops/1/value", std::int64_t(5), [&] {
    return channelValues(1) == units(boxcars);
  })) << channelValues(1).size();
  ASSERT_TRUE(
      deviceSets("/dev0/aucarts/0/ops/0/value", std::int64_t(2), [&] { return channelValues(0) == units(demods); }));

  // A signal the table has no entry for: reported with table and value,
  // the list stays.
  s_i->connection.setInt("/dev0/aucarts/0/ops/1/value", 9);
  std::string failure = "no failure";
  for (int attempt = 0; attempt < 200 && failure == "no failure"; ++attempt) {
    s_i->connection.poll(0.05, 20, s_i->pollTree, 0, 1);
    failure = failureOf([&] { s_i->update(); });
  }
  EXPECT_NE(failure.find("No entry '9' in select option table 'aucart-signal-channel-select'"), std::string::npos)
      << failure;
  EXPECT_EQ(channelValues(1), units(boxcars));
  (void)cart;

  auto polar = open<impl::HTMLTabAUPolar>("aupolar", "ap1", 0);
  ASSERT_TRUE(
      deviceSets("/dev0/aupolars/0/ops/0/value", std::int64_t(1), [&] { return channelValues(0) == units(demods); }));
  // The combined cartesian outputs take no channel.
  ASSERT_TRUE(deviceSets("/dev0/aupolars/0/ops/0/value", std::int64_t(6), [&] { return channelValues(0).empty(); }));
}

// The pages we ship, walked with the shipped configuration and table of
// backing classes: each makes its tab, which finds both channel lists and
// fills them from the device.
TEST_F(ArithmeticTab, TheShippedPagesMakeTheTabsWithTheirChannelLists) {
  namespace fs = boost::filesystem;
  for (const char* name : {"aucart.html", "aupolar.html"}) copyShippedPage(VQ_RESOURCE_SOURCE, name, s_i->folder);
  fs::copy_file(fs::path(VQ_RESOURCE_SOURCE) / "vqHttpConfig.xml", fs::path(s_i->folder) / "vqHttpConfig.xml",
                fs::copy_option::overwrite_if_exists);
  std::ifstream rules((fs::path(s_i->folder) / "vqHttpConfig.xml").string());
  s_i->readRules(std::string(std::istreambuf_iterator<char>(rules), std::istreambuf_iterator<char>()));
  installPageObjectMakers(figureObjectMakers());
  const struct {
    const char* page;
    const char* tab;
    const char* word;
  } pages[] = {{"aucart.html", "auc1", "aucart"}, {"aupolar.html", "aup1", "aupolar"}};
  std::vector<std::shared_ptr<impl::HTMLObjectDiv>> owners;
  for (const auto& p : pages) {
    LogRecorder log;
    auto owner = std::make_shared<impl::HTMLObjectDiv>(std::string("o") + p.tab, "root", "", &s_i->context);
    owner->registerId();
    const std::string markup = loadPageDescription(*owner, p.page, {{"tab", p.tab}, {"device", "dev0"}},
                                                   std::string("o") + p.tab);
    s_i->update();
    EXPECT_EQ(markup.find('$'), std::string::npos) << p.page << ": a macro is left";
    const auto tab = std::dynamic_pointer_cast<HTMLTabArithmetic>(s_i->ids.get(p.tab));
    ASSERT_TRUE(tab) << p.page;
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(tab->channelSelect(k)) << p.page << " operand " << k;
      EXPECT_FALSE(tab->channelSelect(k)->options().empty()) << p.page << " operand " << k;
    }
    EXPECT_TRUE(log.startingWith(logging::error, std::string("HTMLTabAU")).empty()) << p.page;
    owners.push_back(owner);
  }
  installPageObjectMakers(controlObjectMakers());
}

}  // namespace
}  // namespace test
}  // namespace norvex
