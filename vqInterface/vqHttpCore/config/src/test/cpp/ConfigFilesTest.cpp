// The session's configuration files read back: vqHttpConfig.xml (themes,
// rules with dotted fallback, device blocks) and vqSignalProps.xml (rules,
// placeholders, signals, limits), and the errors of bad files.

#include "Device.hpp"
#include "LogRecorder.hpp"
#include "MathNames.hpp"
#include "SignalProperties.hpp"
#include "WebUIConfig.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace norvex {
namespace test {
namespace {

namespace fs = boost::filesystem;

class ConfigFiles : public ::testing::Test {
protected:
  ConfigFiles() : folder_i(fs::path(testing::TempDir()) / ("webconfig_" + std::to_string(::getpid()))) {
    fs::create_directories(folder_i);
  }
  ~ConfigFiles() override { fs::remove_all(folder_i); }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream((folder_i / name).string()) << text;
    return (folder_i / name).string();
  }
  std::string failureOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
  fs::path folder_i;
};

TEST_F(ConfigFiles, ThemesRulesAndDeviceBlocks) {
  write("vqHttpConfig.xml", R"(<config>
  <themes>
    <theme index="0"><csssavefile>first.css</csssavefile><colormap/></theme>
    <theme index="0"><csssavefile>second.css</csssavefile><colormap>
      <color format="RGB"><red>9</red></color>
      <color format="RGBA"><red>0.5</red><green>0.25</green><blue>1</blue><alpha>1</alpha></color>
    </colormap></theme>
  </themes>
  <rule data-vqconfig="a"><option value="1">one</option></rule>
  <rule data-vqconfig="a"><option value="2">two</option></rule>
  <rule data-vqconfig="b.c"/>
  <rule><option/></rule>
  <device type="X"><rule data-vqconfig="x1"/></device>
  <device type=""><rule data-vqconfig="all"/></device>
  <device type="X"><rule data-vqconfig="x2"/></device>
  <device type="X"><rule data-vqconfig="x3"/></device>
</config>)");
  WebUIConfig config(folder_i.string());
  ASSERT_EQ(config.themes().size(), 1u);
  EXPECT_EQ(config.theme(0).cssSaveFile_i, "second.css");
  ASSERT_EQ(config.theme(0).colors_i.size(), 1u);
  EXPECT_EQ(config.theme(0).colors_i[0].green, 0.25);
  EXPECT_THROW(config.theme(1), std::out_of_range);

  config.readRules(config.tree().get_child("config"));
  EXPECT_EQ(config.getRule("a").options()[0]->getValue(), "2");
  EXPECT_EQ(&config.getRule("a.x.y"), &config.getRule("a"));
  EXPECT_EQ(&config.getRule("b.c.d"), &config.getRule("b.c"));
  EXPECT_TRUE(config.getRule("b").ruleTree().empty());
  EXPECT_TRUE(config.getRule("").ruleTree().empty());

  const auto blocks = [&](const std::string& type) {
    std::vector<std::string> names;
    config.forDeviceBlocks(type, [&](const boost::property_tree::ptree& block) {
      names.push_back(block.get<std::string>("rule.<xmlattr>.data-vqconfig"));
    });
    return names;
  };
  EXPECT_EQ(blocks("X"), (std::vector<std::string>{"x1", "all", "x2"}));
  EXPECT_EQ(blocks("Y"), (std::vector<std::string>{"all"}));
}

// A device's entries fill the rule, preset and range tables: a general entry
// needs no type attribute, a later entry replaces a rule or preset group of
// the same name and adds to a range; nameless rules and preset groups are
// passed over, the latter with a warning.
TEST_F(ConfigFiles, DeviceEntriesFillTheTablesForTheDevice) {
  write("vqHttpConfig.xml", R"(<config>
  <themes/>
  <device>
    <rule data-vqconfig="g"><option value="1">general</option></rule>
    <rule><option value="9">nameless</option></rule>
    <preset-group name="p" default="a"><preset value="a" label="A"/></preset-group>
    <preset-group default="z"/>
    <range><option value="1">one</option></range>
    <other/>
  </device>
  <device type="X">
    <rule data-vqconfig="g"><option value="2">typed</option></rule>
    <preset-group name="p" default="b"><preset value="b" label="B"/><preset value="c" label="C"/></preset-group>
    <range><option value="2">two</option></range>
  </device>
  <device type="X"><rule data-vqconfig="late"/></device>
</config>)");
  WebUIConfig config(folder_i.string());
  const Device device;
  LogRecorder log;
  config.forDeviceBlocks("X",
                         [&](const boost::property_tree::ptree& entry) { config.applyDeviceEntry(entry, device); });
  ASSERT_EQ(config.getRule("g").options().size(), 1u);
  EXPECT_EQ(config.getRule("g").options()[0]->getValue(), "2");
  EXPECT_TRUE(config.getRule("late").ruleTree().empty())
      << "the walk ends at the first typed entry after a general one";
  ASSERT_NE(config.presetGroup("p"), nullptr);
  EXPECT_EQ(config.presetGroup("p")->defaultValue(), "b");
  EXPECT_EQ(config.presetGroup("p")->presets().size(), 2u);
  EXPECT_EQ(config.presetGroup(""), nullptr);
  ASSERT_NE(config.range(""), nullptr);
  EXPECT_EQ(config.range("")->size(), 2u);
  EXPECT_EQ(log.startingWith(logging::warning, "Found preset-group without the 'name' attribute").size(), 1u);
  EXPECT_EQ(log.startingWith(logging::debug, "Found rule for: ").size(), 2u);
}

TEST_F(ConfigFiles, BadFilesNameThemselves) {
  EXPECT_NE(failureOf([&] { WebUIConfig config(folder_i.string()); }).find("vqHttpConfig.xml"), std::string::npos);
  write("vqHttpConfig.xml", "<config><themes>");
  EXPECT_NE(failureOf([&] { WebUIConfig config(folder_i.string()); }).find("vqHttpConfig.xml"), std::string::npos);
  write("vqHttpConfig.xml", "<config><themes><theme index='x'><csssavefile/><colormap/></theme></themes></config>");
  EXPECT_NE(failureOf([&] { WebUIConfig config(folder_i.string()); }).find("vqHttpConfig.xml"), std::string::npos);
  write("vqHttpConfig.xml", "<config><notthemes/></config>");
  EXPECT_NE(failureOf([&] { WebUIConfig config(folder_i.string()); }).find("vqHttpConfig.xml"), std::string::npos);

  const std::string props = write("vqSignalProps.xml", "<signalProps><nodeRule match='(['/></signalProps>");
  EXPECT_NE(failureOf([&] { SignalProperties p(props); }).find("vqSignalProps.xml"), std::string::npos);
  write("vqSignalProps.xml", "<other/>");
  EXPECT_NE(failureOf([&] { SignalProperties p(props); }).find("vqSignalProps.xml"), std::string::npos);
}

TEST_F(ConfigFiles, SignalRulesExpandPlaceholdersOverTheCaptures) {
  LogRecorder log;
  const std::string path = write("vqSignalProps.xml", R"(<signalProps>
  <defaultNodeRule><display>first default</display></defaultNodeRule>
  <defaultNodeRule><treeDisplay>other</treeDisplay></defaultNodeRule>
  <nodeRule match="/(dev[0-9]+)/demods/([0-9]+)/sample">
    <display>Demod ${p2+1}</display>
    <treeDisplay>${p1} ${p9} ${p2*2}</treeDisplay>
    <scopeIndex>${p2}</scopeIndex>
    <limit><label>Amplitude</label><unit>V</unit><pmin>x</pmin><mapping>DB</mapping></limit>
    <signalGroup>
      <signalRule name="x" index="2"><display>X of ${p1}</display><limit><pmin>-5</pmin></limit></signalRule>
      <signalRule name="x" index="3"><display>ignored</display></signalRule>
      <signalRule index="z"/>
    </signalGroup>
    <signalGroup><signalRule name="r"/></signalGroup>
  </nodeRule>
  <nodeRule match="/(dev[0-9]+)/demods/.*"><display>second</display></nodeRule>
  <nodeRule match="/dev[0-9]+/oscs"><display>partial</display></nodeRule>
</signalProps>)");
  SignalProperties props(path);
  const std::shared_ptr<MatchedNodeRule> held = props.getNodeRule("/dev8/demods/3/sample");
  MatchedNodeRule& rule = *held;
  EXPECT_EQ(rule.texts().at("display"), "Demod 4");
  EXPECT_EQ(rule.texts().at("treeDisplay"), "dev8 [ERROR] 6");
  EXPECT_EQ(props.getText("/dev8/demods/3/sample", "scopeIndex"), "3");
  EXPECT_EQ(rule.limit().label(), "Amplitude");
  EXPECT_EQ(rule.limit().unit(), "V");
  EXPECT_EQ(rule.limit().pMin(), -1.0);
  EXPECT_EQ(rule.limit().mapping(), 2);
  EXPECT_EQ(rule.signalNames(), (std::vector<std::string>{"[signal name undefined]", "r", "x"}));
  EXPECT_EQ(props.getText("/dev8/demods/3/sample.x", "display"), "X of dev8");
  EXPECT_EQ(rule.getSignal("x").limit_i.pMin(), -5);
  EXPECT_EQ(rule.getSignal("x").limit_i.unit(), "") << "a limit without unit resets it";
  EXPECT_EQ(rule.rule().signalRule("x").index, 2);
  EXPECT_EQ(props.getText("/dev8/demods/3/sample.nothing", "display"), "");
  EXPECT_EQ(props.getNodeRule("/dev8/demods/3/sample"), held) << "cached";
  EXPECT_EQ(log.startingWith(logging::error, "Error evaluating").size(), 1u);

  EXPECT_EQ(props.getText("/dev8/demods/3/rate", "display"), "second");
  EXPECT_EQ(props.getText("/dev8/oscs/0", "display"), "") << "a pattern must match the whole path";
  EXPECT_EQ(props.getText("/DEV8/demods/3/rate", "treeDisplay"), "other") << "case counts; the last default";
  EXPECT_EQ(props.getText("/DEV8/demods/3/rate", "display"), "");
  EXPECT_EQ(props.extraTreePaths(), (std::vector<std::string>{"/kt7scopeoff", "/kt7scopecont"}));
}

// The placeholders of a rule see the captures of its own match only, in the
// order paths are named: a rule with fewer captures after one with many
// finds the extra ones undefined, and the same text names each path's own.
TEST_F(ConfigFiles, EachRulesPlaceholdersSeeOnlyItsOwnCaptures) {
  LogRecorder log;
  const std::string path = write("vqSignalProps.xml", R"xml(<signalProps>
  <nodeRule match="/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)"><display>${p11}${p10}</display></nodeRule>
  <nodeRule match="/(dev[0-9]+)/demods/([0-9]+)(/x)?"><display>${p1}:${p2+1}:${p3}:${p9}</display></nodeRule>
  <nodeRule match="/(dev[0-9]+)/(oscs|demods)"><display>${p2}</display></nodeRule>
</signalProps>)xml");
  SignalProperties props(path);
  const struct {
    const char* path;
    const char* display;
  } cases[] = {
      {"/abcdefghijk", "kj"},
      {"/dev4/demods/7", "dev4:8:0:[ERROR]"},  // p3 took no part: 0; p9 none
      {"/dev12/demods/0/x", "dev12:1:/x:[ERROR]"},
      {"/dev4/oscs", "oscs"},
      {"/abcdefghijk/", ""},
      {"/dev5/demods/2", "dev5:3:0:[ERROR]"},
  };
  for (const auto& c : cases) EXPECT_EQ(props.getText(c.path, "display"), c.display) << c.path;
  EXPECT_EQ(log.startingWith(logging::error, "Error evaluating").size(), 3u);
}

// A default rule that names a pattern of its own fills its placeholders
// from it, for the paths no other rule takes.
TEST_F(ConfigFiles, ADefaultRuleWithAPatternGivesItsCaptures) {
  const std::string path = write("vqSignalProps.xml", R"xml(<signalProps>
  <defaultNodeRule match="/(dev[0-9]+)/(.*)"><display>${p2}@${p1}</display></defaultNodeRule>
  <nodeRule match="/(dev[0-9]+)/demods"><display>demods of ${p1}</display></nodeRule>
</signalProps>)xml");
  SignalProperties props(path);
  EXPECT_EQ(props.getText("/dev3/oscs/0", "display"), "oscs/0@dev3");
  EXPECT_EQ(props.getText("/dev3/demods", "display"), "demods of dev3");
}

// The sessions of a web server share the store of one rules file, asked from
// their threads at once, until the file is written again.
TEST_F(ConfigFiles, SessionsShareTheSignalRulesOfAFileUntilItIsWrittenAgain) {
  const auto rules = [](const char* display) {
    return std::string("<signalProps><defaultNodeRule><display>") + display +
           "</display></defaultNodeRule><nodeRule match=\"/(dev[0-9]+)/demods/([0-9]+)/sample\">"
           "<display>Demod ${p2+1}</display><signalGroup><signalRule name=\"x\"><display>X of ${p1}</display>"
           "</signalRule></signalGroup></nodeRule></signalProps>";
  };
  const std::string path = write("vqSignalProps.xml", rules("first"));
  const std::shared_ptr<SignalProperties> one = SignalProperties::shared(path);
  EXPECT_EQ(SignalProperties::shared(path), one);
  EXPECT_NE(SignalProperties::shared(write("other.xml", rules("other"))), one);

  // Eight sessions at once, each from its own place in the paths: every
  // answer as a store of its own gives it.
  SignalProperties own(path);
  std::vector<std::string> keys;
  for (int i = 0; i < 200; ++i) {
    keys.push_back("/dev" + std::to_string(i % 7) + "/demods/" + std::to_string(i) + "/sample" +
                   (i % 2 == 0 ? ".x" : ""));
    keys.push_back("/dev0/oscs/" + std::to_string(i));
  }
  std::vector<std::string> expected;
  expected.reserve(keys.size());
  for (const std::string& key : keys) expected.push_back(own.getText(key, "display"));
  std::vector<std::vector<std::string>> answers(8);
  std::vector<std::thread> sessions;
  for (std::size_t s = 0; s < answers.size(); ++s) {
    sessions.emplace_back([&, s] {
      std::shared_ptr<SignalProperties> store = SignalProperties::shared(path);
      answers[s].resize(keys.size());
      for (std::size_t n = 0; n < keys.size(); ++n) {
        const std::size_t i = (n + s * 53) % keys.size();
        answers[s][i] = store->getText(keys[i], "display");
      }
    });
  }
  for (std::thread& session : sessions) session.join();
  for (const auto& answer : answers) EXPECT_EQ(answer, expected);
  EXPECT_EQ(expected[0], "X of dev0");
  EXPECT_EQ(expected[1], "first");

  // Written again (a later time stamp): the next session reads it, the
  // running ones keep theirs.
  write("vqSignalProps.xml", rules("second"));
  fs::last_write_time(path, fs::last_write_time(path) + 10);
  const std::shared_ptr<SignalProperties> two = SignalProperties::shared(path);
  EXPECT_NE(two, one);
  EXPECT_EQ(two->getText("/dev0/oscs/0", "display"), "second");
  EXPECT_EQ(one->getText("/dev0/oscs/0", "display"), "first");
}

// A client that opens device after device: the shared store keeps the
// names and rules of the most recently used paths only, and every answer
// is the rules' own whether it was kept or made again.
TEST_F(ConfigFiles, SignalRuleCachesKeepTheirBoundOverManyDevices) {
  const std::string path = write("vqSignalProps.xml",
                                 "<signalProps><nodeRule match=\"/(dev[0-9]+)/demods/([0-9]+)/sample\">"
                                 "<display>Demod ${p2+1} of ${p1}</display></nodeRule></signalProps>");
  SignalProperties props(path, 4);
  const auto sample = [](int serial) { return "/dev" + std::to_string(serial) + "/demods/0/sample"; };
  std::vector<std::string> made;
  const auto readable = [&](int serial) {
    return props.readablePath(sample(serial), [&] {
      made.push_back(sample(serial));
      return "Demod 1 of dev" + std::to_string(serial);
    });
  };
  const std::shared_ptr<MatchedNodeRule> first = props.getNodeRule(sample(0));

  struct Step {
    int serial;
    bool made;  // whether the name is made again (not kept)
  };
  const Step steps[] = {
      {0, true},  {1, true}, {2, true}, {3, true},  // the bound filled
      {0, false},                                   // used again: now the most recent
      {4, true},                                    // evicts 1, the least recently used
      {0, false}, {1, true},                        // 1 made again, which evicts 2
      {3, false}, {2, true},
  };
  for (const Step& step : steps) {
    made.clear();
    EXPECT_EQ(readable(step.serial), "Demod 1 of dev" + std::to_string(step.serial)) << step.serial;
    EXPECT_EQ(made.size(), step.made ? 1u : 0u) << "serial " << step.serial;
  }

  // A thousand serials later: the first ones are made again, and still right.
  for (int serial = 10; serial < 1010; ++serial) {
    EXPECT_EQ(props.getText(sample(serial), "display"), "Demod 1 of dev" + std::to_string(serial));
    readable(serial);
  }
  made.clear();
  EXPECT_EQ(readable(0), "Demod 1 of dev0");
  EXPECT_EQ(made, std::vector<std::string>{sample(0)});
  EXPECT_EQ(props.getText(sample(0), "display"), "Demod 1 of dev0");
  // A rule a caller held is still whole once the cache has let it go.
  EXPECT_NE(props.getNodeRule(sample(0)), first);
  EXPECT_EQ(first->texts().at("display"), "Demod 1 of dev0");
  EXPECT_EQ(props.getNodeRule(sample(0)), props.getNodeRule(sample(0))) << "kept while recent";
}

TEST(MathNames, ListsInTheirOrder) {
  EXPECT_EQ(mathProps().at("/math/hist").size(), 3u);
  EXPECT_EQ(mathProps().at("/math/tracking")[2].key, "vcursor/ratio");
  EXPECT_EQ(mathProps().at("/math/peak")[9].label, "Level 5");
  EXPECT_EQ(std::string(kRaisedUnitPattern).size(), 18u);
  EXPECT_EQ(capabilityNames().size(), 10u);
  EXPECT_EQ(mathPaths().size(), mathProps().size());
}

}  // namespace
}  // namespace test
}  // namespace norvex
