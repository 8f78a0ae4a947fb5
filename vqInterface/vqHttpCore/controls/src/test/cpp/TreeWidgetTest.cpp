// The multi-select tree: which keys it shows under the node pattern, the
// view filter and the selection; a filter that does not compile, is too long
// or too complex shows the selected keys only, is logged once and never
// makes the write fail; the predefined filters and the custom entry.

#include "ControlsFixture.hpp"
#include "HTMLObjectSingleTree.hpp"
#include "HTMLObjectTree.hpp"
#include "LogRecorder.hpp"

#include <gtest/gtest.h>
#include <boost/regex.hpp>

#include <set>

namespace norvex {
namespace test {
namespace {

using detail::HTMLObjectTree;

const std::vector<std::string> kNodes = {"/DEV0/DEMODS/0/SAMPLE", "/dev0/demods/1/sample", "/dev0/oscs/0/freq",
                                         "/dev0/sigins/0/range"};
const char* const kD0 = "/dev0/demods/0/sample";
const char* const kD1 = "/dev0/demods/1/sample";
const char* const kOsc = "/dev0/oscs/0/freq";
const char* const kSelection = "/local/t1/selection";
const char* const kFilter = "/local/t1/filter";
const char* const kSelFilter = "/local/t1/selfilter";

Bound<HTMLObjectTree> makeTree(const std::string& rule, const std::vector<std::string>& nodes = kNodes) {
  return Bound<HTMLObjectTree>(kSelection, [&](SessionContext* context) {
    return std::make_shared<HTMLObjectTree>("t1", "double", "root", context, ruleOf(rule), nodes);
  });
}

// The keys of the tree JSON in the reply, in order.
std::vector<std::string> shownKeys(const std::string& reply) {
  static const boost::regex key("\"key\":\"([^\"]*)\"");
  std::vector<std::string> keys;
  const std::string json = dataOf(reply, "t1tree", "tree");
  for (boost::sregex_iterator it(json.begin(), json.end(), key), end; it != end; ++it) keys.push_back((*it)[1]);
  return keys;
}

std::string warningAbout(const std::string& filter) {
  return "Tree t1: the view filter '" + filter + "' matches nothing: ";
}

TEST(TreeWidget, ShownKeys) {
  struct Case {
    const char* name;
    std::string filter;
    std::string selection;
    std::vector<std::string> shown;
  };
  const std::string tooLong = "(?:" + std::string(detail::kMaxTreeFilterLength, 'x') + ")?.*";
  const Case cases[] = {
      {"everything in the pattern", ".*", "", {kD0, kD1, kOsc}},
      {"filter or selection", "/dev0/oscs/.*", kD1, {kD1, kOsc}},
      {"filter matches the whole key only", "/dev0/oscs", "", {}},
      {"a selected key outside the pattern stays hidden", "nothing", std::string("/dev0/sigins/0/range,") + kD0, {kD0}},
      {"malformed filter", "(", kD0, {kD0}},
      {"too complex a filter", "(.*)*x", kD1, {kD1}},
      {"too long a filter", tooLong, kD0, {kD0}},
      {"filters are case-sensitive", "/DEV0/.*", "", {}},
  };
  for (const Case& c : cases) {
    auto t = makeTree("<rule><path-matcher>/dev0/(demods|oscs)/.*</path-matcher></rule>");
    t.set(kSelection, c.selection);
    t.set(kFilter, c.filter);
    EXPECT_EQ(shownKeys(t.write()), c.shown) << c.name;
    for (const std::string& key : {std::string(kD0), std::string(kD1), std::string(kOsc)}) {
      const bool listed = std::find(c.shown.begin(), c.shown.end(), key) != c.shown.end();
      EXPECT_EQ(t.object->includeInTree(key), listed) << c.name << ": " << key;
    }
  }
}

TEST(TreeWidget, BadFilterKeepsTheSessionAndIsLoggedOnce) {
  struct Case {
    const char* name;
    std::string filter;
  };
  const Case cases[] = {{"malformed", "a[b"}, {"too complex", "(.*.*)*z"}};
  for (const Case& c : cases) {
    LogRecorder log;
    auto t = makeTree("<rule><path-matcher>.*</path-matcher></rule>");
    t.set(kSelection, kOsc);
    t.set(kFilter, c.filter);
    EXPECT_EQ(shownKeys(t.write()), std::vector<std::string>{kOsc}) << c.name;
    t.object->invalidate();
    std::string reply;
    ASSERT_NO_THROW(reply = t.write()) << c.name;
    EXPECT_EQ(shownKeys(reply), std::vector<std::string>{kOsc}) << c.name << ": every rebuild";
    EXPECT_EQ(log.startingWith(logging::warning, warningAbout(c.filter)).size(), 1u) << c.name;
    // A good filter afterwards works again.
    t.set(kFilter, "/dev0/demods/.*");
    EXPECT_EQ(shownKeys(t.write()), (std::vector<std::string>{kD0, kD1, kOsc})) << c.name;
  }
}

TEST(TreeWidget, PredefinedFiltersAndCustom) {
  auto t = makeTree(
      "<rule><predefined-filter name='Demods'>/dev0/demods/.*</predefined-filter>"
      "<predefined-filter name='Oscs &amp; more'>.*/oscs/.*</predefined-filter>"
      "<path-matcher>.*</path-matcher></rule>");
  t.s.update();  // the predefined filter 0 reaches the filter path
  EXPECT_EQ(t.object->filter(), "/dev0/demods/.*");
  EXPECT_EQ(t.object->selectedFilter(), 0) << "the echo of a chosen filter is no custom text";
  const std::string first = t.write();
  EXPECT_EQ(dataOf(first, "t1selfilter", "selectoptions"),
            "{\"options\":[{\"0\":{\"label\":\"Demods\"}},{\"1\":{\"label\":\"Oscs &amp; more\"}},"
            "{\"-1\":{\"label\":\"(custom)\"}}]}\n");
  EXPECT_EQ(shownKeys(first), (std::vector<std::string>{kD0, kD1}));

  t.s.paths.set(kSelFilter, std::int64_t(1));
  t.s.update();
  t.s.update();
  EXPECT_EQ(t.object->filter(), ".*/oscs/.*");
  EXPECT_EQ(t.object->selectedFilter(), 1);
  EXPECT_EQ(shownKeys(t.write()), std::vector<std::string>{kOsc});

  t.set(kFilter, "/dev0/sigins/.*");
  EXPECT_EQ(t.object->selectedFilter(), -1) << "typed text is custom";
  EXPECT_EQ(shownKeys(t.write()), std::vector<std::string>{"/dev0/sigins/0/range"});
  EXPECT_EQ(dataOf(t.write(), "t1selfilter", "selectoptions"), "<none>") << "options sent once";

  // A malformed text gives way to the first predefined filter.
  t.set(kFilter, "(");
  t.s.update();
  t.s.update();
  EXPECT_EQ(t.object->selectedFilter(), 0);
  EXPECT_EQ(t.object->filter(), "/dev0/demods/.*");
  EXPECT_EQ(shownKeys(t.write()), (std::vector<std::string>{kD0, kD1}));
}

// Text typed while a predefined filter is chosen that does not compile
// gives way to that filter, though the select's value does not change.
TEST(TreeWidget, AFilterThatDoesNotCompileGivesWayToTheChosenOne) {
  auto t = makeTree(
      "<rule><predefined-filter name='Demods'>/dev0/demods/.*</predefined-filter>"
      "<predefined-filter name='Oscs'>.*/oscs/.*</predefined-filter><path-matcher>.*</path-matcher></rule>");
  t.s.paths.set(kSelFilter, std::int64_t(1));
  t.s.update();
  t.s.update();
  ASSERT_EQ(t.object->filter(), ".*/oscs/.*");
  t.set(kFilter, "[");
  t.s.update();
  EXPECT_EQ(t.object->selectedFilter(), 1);
  EXPECT_EQ(t.object->filter(), ".*/oscs/.*");
  EXPECT_EQ(shownKeys(t.write()), std::vector<std::string>{kOsc});
}

// A rewrite sends everything again; a selection change the selection only;
// a widget bound to two paths reads and sends no selection at all.
TEST(TreeWidget, WhatEachWriteSends) {
  const auto sent = [](const std::string& reply) {
    std::string parts;
    if (dataOf(reply, "t1tree", "tree") != "<none>") parts += "tree ";
    if (dataOf(reply, "t1selfilter", "selectoptions") != "<none>") parts += "options ";
    if (dataOf(reply, "t1tree", "treeselection") != "<none>") parts += "selection ";
    return parts;
  };
  auto t = makeTree("<rule><path-matcher>.*</path-matcher></rule>");
  EXPECT_EQ(sent(t.write()), "tree options selection ");
  EXPECT_EQ(sent(t.write()), "");
  t.set(kSelection, kD0);
  EXPECT_EQ(sent(t.write()), "selection ");
  t.object->invalidate();
  EXPECT_EQ(sent(t.write()), "tree options selection ");

  Bound<HTMLObjectTree> two("", [](SessionContext* context) {
    auto tree = std::make_shared<HTMLObjectTree>("t1", "string", "root", context,
                                                 ruleOf("<rule><path-matcher>.*</path-matcher></rule>"), kNodes);
    tree->addPath(kSelection);
    tree->addPath("/local/t1/other");
    return tree;
  });
  two.s.paths.init(kSelection, std::string(kD0));
  two.s.paths.init("/local/t1/other", std::string(kOsc));
  two.s.update();
  EXPECT_EQ(sent(two.write()), "tree options ");
  EXPECT_TRUE(two.object->selection().empty());
  two.object->invalidate();
  EXPECT_EQ(sent(two.write()), "tree options ");
}

// Nodes that differ by an index become numbered folders; an index no node
// has is a leaf without key.
TEST(TreeWidget, IndexedNodesBecomeNumberedFolders) {
  PageSession s;
  HTMLObjectTree tree("t1", "string", "root", &s.context, ruleOf("<rule><path-matcher>.*</path-matcher></rule>"),
                      {"/dev0/n/1/x", "/dev0/n/2/x"});
  const auto folder = [](const std::string& title, const std::string& children) {
    return "{\"title\":\"" + title + "\",\"isFolder\":true,\"icon\":false,\"children\":[" + children + "]}\n";
  };
  const auto leaf = [](const std::string& key) {
    return "{\"title\":\"x\",\"key\":\"" + key + "\",\"icon\":false,\"isFolder\":false}\n";
  };
  std::string json;
  tree.writeTree(json);
  EXPECT_EQ(json, folder("root", folder("dev0", folder("n", folder("0", "{\"title\":\"x\",\"isFolder\":false}\n") +
                                                                "," + folder("1", leaf("/dev0/n/1/x")) + "," +
                                                                folder("2", leaf("/dev0/n/2/x"))))));
}

// Poll by poll (an update, then the write), the tree travels once for each
// filter it is shown under: a chosen filter that the text already holds,
// or typed text equal to it, sends no second copy of the same tree; a
// selected key the filter hides brings the tree that shows it, once.
TEST(TreeWidget, EachShownTreeIsSentOnce) {
  auto t = makeTree(
      "<rule><predefined-filter name='All'>.*</predefined-filter>"
      "<predefined-filter name='Demods'>/dev0/demods/.*</predefined-filter><path-matcher>.*</path-matcher></rule>");
  std::vector<std::string> keys;
  // The fixture made the first update: the first poll is its write.
  bool updated = true;
  const auto treesIn = [&](int polls) {
    int trees = 0;
    for (int i = 0; i < polls; ++i) {
      if (!updated) t.s.update();
      updated = false;
      const std::string reply = t.write();
      if (dataOf(reply, "t1tree", "tree") == "<none>") continue;
      ++trees;
      keys = shownKeys(reply);
    }
    return trees;
  };
  const std::vector<std::string> all = {kD0, kD1, kOsc, "/dev0/sigins/0/range"};
  EXPECT_EQ(treesIn(4), 1) << "a new tree under its first filter";
  EXPECT_EQ(keys, all);
  struct Step {
    const char* what;
    const char* path;
    std::string text;    // set as text when not empty
    std::int64_t index;  // else the index of a predefined filter
    int trees;
    std::vector<std::string> keys;  // of the last tree sent
  };
  const Step steps[] = {
      {"the filter the text holds, chosen again", kSelFilter, "", 0, 0, all},
      {"another predefined filter", kSelFilter, "", 1, 1, {kD0, kD1}},
      {"typed text equal to the shown filter", kFilter, "/dev0/demods/.*", 0, 0, {kD0, kD1}},
      {"other typed text", kFilter, ".*/oscs/.*", 0, 1, {kOsc}},
      {"a selection the filter hides shows at once", kSelection, kD0, 0, 1, {kD0, kOsc}},
      {"then the same text again", kFilter, ".*/oscs/.*", 0, 0, {kD0, kOsc}},
      {"a key let go stays shown, to be ticked again", kSelection, kOsc, 0, 0, {kD0, kOsc}},
      {"ticked again", kSelection, kD0, 0, 0, {kD0, kOsc}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.text.empty()) {
      t.s.paths.set(step.path, step.index);
    } else {
      t.s.paths.set(step.path, step.text);
    }
    EXPECT_EQ(treesIn(3), step.trees);
    EXPECT_EQ(keys, step.keys);
  }
}

TEST(TreeWidget, SignalsAndSelectionReply) {
  auto t = makeTree("<rule><use-signals>1</use-signals><path-matcher>.*</path-matcher></rule>",
                    {"/DEV0/DEMODS/0/SAMPLE", "/dev0/oscs/0/freq"});
  t.set(kSelection, "/dev0/demods/0/sample.y,,<b>");
  EXPECT_EQ(t.object->selection(), (std::set<std::string>{"", "/dev0/demods/0/sample.y", "<b>"}));
  const auto folder = [](const std::string& title, const std::string& children) {
    return "{\"title\":\"" + title + "\",\"isFolder\":true,\"icon\":false,\"children\":[" + children + "]}\n";
  };
  const auto leaf = [](const std::string& title, const std::string& key, const std::string& icon) {
    return "{\"title\":\"" + title + "\",\"key\":\"" + key + "\",\"icon\":" + icon + ",\"isFolder\":false}\n";
  };
  const std::string reply = t.write();
  // Readable names: the sample's signals below its "treeDisplay" name.
  EXPECT_EQ(dataOf(reply, "t1tree", "tree"),
            folder("root",
                   folder("dev0", folder("demods", folder("Sample 0",
                                                          leaf("X", "/dev0/demods/0/sample.x", "\"signal.svg\"") + "," +
                                                              leaf("Y", "/dev0/demods/0/sample.y", "\"signal.svg\""))) +
                                      "," + folder("oscs", leaf("freq", kOsc, "false")))));
  EXPECT_EQ(dataOf(reply, "t1tree", "treeselection"), "/dev0/demods/0/sample.y,,&lt;b&gt;");
  // A selection change sends the selection only.
  t.set(kSelection, kOsc);
  const std::string next = t.write();
  EXPECT_EQ(dataOf(next, "t1tree", "tree"), "<none>");
  EXPECT_EQ(dataOf(next, "t1tree", "treeselection"), kOsc);
}

// A node without display texts is listed under its own path elements: none
// is lost in its parent's place.
TEST(TreeWidget, NodesWithoutDisplayTextsKeepTheirNames) {
  PageSession s(1, VQ_API_VERSION_5,
                "<signalProps><nodeRule match=\"/dev0/demods/([0-9]+)\"><display>Demod ${p1}</display></nodeRule>"
                "</signalProps>");
  const std::vector<std::string> nodes = {"/dev0/demods/0/rate", "/dev0/demods/0/order", "/dev0/sigins/0/range"};
  HTMLObjectTree tree("t1", "string", "root", &s.context, ruleOf("<rule><path-matcher>.*</path-matcher></rule>"),
                      nodes);
  std::string json;
  tree.writeTree(json);
  static const boost::regex key("\"key\":\"([^\"]*)\"");
  std::set<std::string> shown;
  for (boost::sregex_iterator it(json.begin(), json.end(), key), end; it != end; ++it) shown.insert((*it)[1]);
  EXPECT_EQ(shown, std::set<std::string>(nodes.begin(), nodes.end())) << json;
  for (const char* title : {"\"title\":\"rate\"", "\"title\":\"Demod 0\"", "\"title\":\"sigins\""}) {
    EXPECT_NE(json.find(title), std::string::npos) << title << " in " << json;
  }
}

TEST(TreeWidget, NothingShownIsALeafTitledRoot) {
  auto t = makeTree("<rule><path-matcher>nothing</path-matcher></rule>");
  EXPECT_EQ(dataOf(t.write(), "t1tree", "tree"), "{\"title\":\"root\",\"isFolder\":false}\n");
}

// A broken node pattern is the configuration's fault: both trees refuse it
// with the matcher's text.
TEST(TreeWidget, BrokenNodePatternIsRefused) {
  auto t = makeTree("<rule><path-matcher>(</path-matcher></rule>");
  std::string json;
  const std::string treeFailure = failureOf([&] { t.object->writeTree(json); });
  EXPECT_EQ(treeFailure.rfind("Error in regex_match: ", 0), 0u) << treeFailure;
  PageSession s(1, VQ_API_VERSION_5, kTreeSignalProps);
  const std::string pickerFailure = failureOf([&] {
    detail::HTMLObjectSingleTree picker("p", "string", "root", &s.context,
                                        ruleOf("<rule><path-matcher>a[</path-matcher></rule>"), kNodes);
  });
  EXPECT_EQ(pickerFailure.rfind("Error in regex_match: ", 0), 0u) << pickerFailure;
}

}  // namespace
}  // namespace test
}  // namespace norvex
