// Configuration rules session-wide and for a device, preset groups, range
// tables and the device filter.

#include "ConfigRule.hpp"
#include "ScriptedDevice.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>
#include <stdexcept>

namespace norvex {
namespace test {
namespace {

namespace pt = boost::property_tree;

// Returns the root's content by value, so it outlives the local tree. The root's tag name is
// dropped, so the readers see just its attributes and children. The parser trims text, so " true "
// arrives as "true".
pt::ptree element(const std::string& xml) {
  std::istringstream in(xml);
  pt::ptree tree;
  pt::read_xml(in, tree, pt::xml_parser::trim_whitespace);
  return tree.front().second;
}

// dev123 of type QMBLI with two PIDs and no PLL.
class DeviceRules : public ::testing::Test {
protected:
  DeviceRules()
      : scripted_i("dev123", "QMBLI", {"/dev123/demods/0", "/dev123/pids/0", "/dev123/pids/1"}),
        device_i(scripted_i.detect("dev123")) {}
  // Must stay declared before device_i: members are initialised in declaration order, and device_i
  // is built by calling detect() on this one.
  ScriptedDevice scripted_i;
  Device device_i;
};

TEST(ConfigRuleSessionWide, ReadsOptionsFiltersAndFlags) {
  // The attribute multiple='false' still counts as set, while an empty or absent one does not. Of
  // repeated use-signals elements the last decides: 1 then "yes" gives false, 0 then 1 gives true.
  const struct Case {
    const char* xml;
    bool multiple, useSignals;
  } cases[] = {
      {"<rule multiple='false'/>", true, false},
      {"<rule multiple=''><use-signals> true </use-signals></rule>", false, true},
      {"<rule><use-signals>1</use-signals><use-signals>yes</use-signals></rule>", false, false},
      {"<rule><use-signals>0</use-signals><use-signals>1</use-signals></rule>", false, true},
  };
  for (const Case& c : cases) {
    const ConfigRule rule{element(c.xml)};
    EXPECT_EQ(rule.multiple(), c.multiple) << c.xml;
    EXPECT_EQ(rule.useSignals(), c.useSignals) << c.xml;
  }

  // With no device given, nothing is filtered or expanded: the '!QMB' option stays and its value
  // keeps $device$.
  const pt::ptree source = element(
      "<rule data-vqconfig='sel'><option value='/$device$/a' disabled='TRUE' data-vqdevicetype='!QMB'>A</option>"
      "<option value='b' disabled='true'>B</option><predefined-filter>x.*</predefined-filter>"
      "<predefined-filter name='n'/><path-matcher>p1</path-matcher><path-matcher>p2</path-matcher>"
      "<parametric-options>oscselect</parametric-options><ui-block name='u'/></rule>");
  const ConfigRule rule{source};
  ASSERT_EQ(rule.options().size(), 2u);
  EXPECT_EQ(rule.options()[0]->getValue(), "/$device$/a");
  // The comparison is case-sensitive: 'TRUE' leaves the option enabled, 'true' disables the next
  // one.
  EXPECT_FALSE(rule.options()[0]->isDisabled());
  EXPECT_TRUE(rule.options()[1]->isDisabled());
  EXPECT_EQ(rule.options()[1]->getLabel(), "B");
  // A filter without a name is listed as "unknown", and one without text gets the pattern ".*".
  EXPECT_EQ(rule.predefinedFilters(),
            (std::vector<std::pair<std::string, std::string>>{{"unknown", "x.*"}, {"n", ".*"}}));
  EXPECT_EQ(rule.pathMatcher(), "p2");
  EXPECT_EQ(rule.parametricOptions(), "oscselect");
  // The source does hold a ui-block, but a rule read without a device reports none.
  EXPECT_TRUE(rule.uiBlocks().empty());
  EXPECT_TRUE(rule.ruleTree() == source) << "an unchanged copy";

  // Copies share the option objects.
  const ConfigRule copy = rule;
  // The copy being const protects its pointers, not the options behind them, so a selection made
  // here reaches every rule sharing the option.
  copy.options()[1]->setSelected(true);
  EXPECT_TRUE(rule.options()[1]->isSelected());
}

TEST_F(DeviceRules, FiltersOptionsAndExpandsTheDevice) {
  const ConfigRule rule(element("<rule>"
                                "<option value='/$device$/demods/$index$' feature='pids'>kept</option>"
                                "<option value='$$device$' data-vqdevicetype='WX QMB'>kept too</option>"
                                "<option value='x' data-vqdevicetype='!QMB'>dropped</option>"
                                "<option value='y' feature='plls'>dropped</option>"
                                "<option value='z' feature='!plls'>kept</option>"
                                "<path-matcher data-vqdevicetype='WX'>never</path-matcher>"
                                "<path-matcher feature='pids'>pid.*</path-matcher>"
                                "<ui-block name='b'><display><case value='2'><path>/a</path></case></display>"
                                "<display mode='wide'><case value='x'><path>/b</path></case></display></ui-block>"
                                "<ui-block name='b'><display><case value='3'><path>/c</path></case></display>"
                                "</ui-block><ui-block/></rule>"),
                        device_i);
  // Stops the test here on a wrong count, since the indexing below would run past a shorter list.
  ASSERT_EQ(rule.options().size(), 3u);
  // Only $device$ is filled in; $index$ stays in the value.
  EXPECT_EQ(rule.options()[0]->getValue(), "/dev123/demods/$index$");
  // The doubled dollar keeps this macro from being expanded. The option itself passes because one
  // matching type in 'WX QMB' is enough.
  EXPECT_EQ(rule.options()[1]->getValue(), "$$device$");
  EXPECT_EQ(rule.pathMatcher(), "pid.*");
  // The second block named b replaces the first instead of merging with it: case 2 and the wide
  // display are gone, and only case 3 remains.
  EXPECT_EQ(rule.getUIBlock("b").narrowCases, (std::map<std::int32_t, std::string>{{3, "/c"}}));
  EXPECT_TRUE(rule.getUIBlock("b").otherCases.empty());
  // The block without a name is stored under "unknown".
  EXPECT_EQ(rule.uiBlocks().count("unknown"), 1u);
  EXPECT_THROW(rule.getUIBlock("none"), VQException);

  std::size_t options = 0;
  for (const auto& child : rule.ruleTree()) {
    if (child.first != "option") continue;
    ++options;
    // The kept options lose the attributes they were filtered by, so the tree no longer shows why
    // an option passed.
    EXPECT_FALSE(child.second.get_optional<std::string>("<xmlattr>.feature"));
    EXPECT_FALSE(child.second.get_optional<std::string>("<xmlattr>.data-vqdevicetype"));
  }
  EXPECT_EQ(options, 3u);
  // The tree is filtered but not expanded: the same option reads /dev123/demods/$index$ through
  // options() and still has $device$ here.
  EXPECT_EQ(rule.ruleTree().get<std::string>("option.<xmlattr>.value"), "/$device$/demods/$index$");
}

TEST_F(DeviceRules, DeviceFilter) {
  const struct Case {
    const char* types;
    const char* features;
    bool applies;
  } cases[] = {
      {"", "", true},           {"QMB", "", true},    {"WX|QMB", "", true},   {"WX", "", false},
      {"!QMB", "", false},      {"!WX", "", true},    {"", "pids", true},     {"", "plls", false},
      {"", "!plls pids", true}, {"", "!pids", false}, {"QMB", "plls", false},
  };
  // An empty list sets no condition, and both lists must hold: QMB fits the QMBLI device, yet
  // {"QMB", "plls"} fails because it has no PLL.
  for (const Case& c : cases) {
    EXPECT_EQ(matchesDevice(c.types, c.features, device_i), c.applies) << c.types << "/" << c.features;
  }
  // An empty entry between two bars throws, even though QMB alone would match.
  EXPECT_THROW(matchesDevice("QMB||WX", "", device_i), std::out_of_range);
  // A feature name that is not known throws, unlike plls, which is known but absent and just gives
  // false.
  EXPECT_THROW(matchesDevice("", "wheels", device_i), VQAPIException);
}

TEST_F(DeviceRules, PresetGroupsAndRanges) {
  const PresetGroup group(element("<preset-group name='g' default='b'>"
                                  "<preset value='a' label='A' filter='ALL' columns='x' cellspacing='3'>"
                                  "<signal><path>/$device$/demods/0/sample.x</path></signal><signal/></preset>"
                                  "<preset value='b' filter='enabled-demods' feature='plls'/>"
                                  "<preset value='c' feature='pids'/></preset-group>"),
                          device_i);
  EXPECT_EQ(group.name(), "g");
  // The default is kept as written even though preset b was filtered out for want of a PLL, so it
  // can name a preset that is not in the list.
  EXPECT_EQ(group.defaultValue(), "b");
  ASSERT_EQ(group.presets().size(), 2u);
  // Filter names are lowercased, and a column count that is no number, here 'x', becomes 0.
  EXPECT_EQ(group.presets()[0].filter, "all");
  EXPECT_EQ(group.presets()[0].columns, 0);
  EXPECT_EQ(group.presets()[0].cellspacing, 3);
  // A signal without a path still takes its place as an empty string, so the two signals give two
  // entries.
  EXPECT_EQ(group.presets()[0].signalPaths, (std::vector<std::string>{"/dev123/demods/0/sample.x", ""}));
  EXPECT_EQ(group.presets()[1].value, "c");

  RangeTable table;
  readRangeOptions(element("<range><option value='1' feature='pids'>one</option>"
                           "<option value='2' data-vqdevicetype='WX'>two</option>"
                           "<option value='3'>one</option></range>"),
                   device_i, table);
  // Entries are keyed by the option's text. Options 1 and 3 both read "one", and the later one
  // wins, leaving "3"; option 2 is dropped by its device type.
  EXPECT_EQ(table, (RangeTable{{"one", {"", "3"}}}));
}

}  // namespace
}  // namespace test
}  // namespace norvex
