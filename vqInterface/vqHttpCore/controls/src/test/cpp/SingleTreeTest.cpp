// The node picker: in index mode the bound path holds the index a signal
// property gives the chosen key, and a new index chooses the first key (in
// byte order) that has it; in string mode the key itself. Choices come from
// the browser's "select" command; replies carry tree, choice and read-only
// state.

#include "CmdParser.hpp"
#include "ControlsFixture.hpp"
#include "HTMLObjectSingleTree.hpp"
#include "LogRecorder.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

namespace norvex {
namespace test {
namespace {

using detail::HTMLObjectSingleTree;

// Runs the node picker against bound paths in a page session and checks what it selects, what it
// writes back and what its replies carry. The picker tests share one builder whose rule decides
// between index and string mode; the last test checks the integer parsing of property text by
// itself. Values travel two ways: a path set from outside reaches the picker only at the next
// session update, while a select command writes the path at once. The steps within a test build on
// the state left by earlier ones, so their order matters.
const char* const kPick = "/local/pick";
const char* const kRate = "/dev0/demods/0/rate";
const char* const kX0 = "/dev0/demods/0/sample.x";
const char* const kY0 = "/dev0/demods/0/sample.y";
const char* const kX1 = "/dev0/demods/1/sample.x";
const char* const kY1 = "/dev0/demods/1/sample.y";

// The node list is deliberately untidy: upper case mixed with lower case, and demodulator 1 before
// 0. The tests expect lower-case keys, and their order in the index map comes from sorting. The
// "double" given here is not what typeName() reports: that is "int" or "string", depending on the
// rule.
Bound<HTMLObjectSingleTree> makePicker(const std::string& rule) {
  return Bound<HTMLObjectSingleTree>(kPick, [&](SessionContext* context) {
    return std::make_shared<HTMLObjectSingleTree>(
        "pk", "double", "root", context, ruleOf(rule),
        std::vector<std::string>{"/DEV0/DEMODS/1/SAMPLE", "/dev0/demods/0/sample", kRate, "/dev0/oscs/0/freq"});
  });
}

// The pattern leaves out /dev0/oscs/0/freq, and index-ref is what turns on index mode.
const char* const kIndexRule =
    "<rule><use-signals>1</use-signals><path-matcher>/dev0/demods/.*</path-matcher>"
    "<index-ref>scopeIndex</index-ref></rule>";

void command(HTMLObjectSingleTree& picker, const std::string& query) { picker.action(CmdParser(query)); }

TEST(SingleTree, IndexMode) {
  auto p = makePicker(kIndexRule);
  HTMLObjectSingleTree& picker = *p.object;
  EXPECT_EQ(picker.typeName(), "int");
  EXPECT_EQ(picker.indexMap(),
            (std::map<std::string, std::int64_t>{{kRate, 0}, {kX0, 0}, {kY0, 1}, {kX1, 2}, {kY1, 3}}))
      << "a node without signals is listed itself, with the index of an empty property";
  // The path's first value, 0, chose the first key with that index.
  EXPECT_EQ(picker.selection(), kRate);

  struct Case {
    const char* name;
    std::int64_t value;
    std::string chosen;
  };
  // The rows run in order on one picker: the second expects kY1 only because the first chose it.
  // In the third, kRate and kX0 both have index 0, and "rate" sorts before "sample.x".
  const Case cases[] = {
      {"an index chooses its key", 3, kY1},
      {"no key has the index: the choice stays", 7, kY1},
      {"a shared index chooses the first key in byte order", 0, kRate},
      {"an index from elsewhere", 1, kY0},
  };
  for (const Case& c : cases) {
    p.s.paths.set(kPick, c.value);
    p.s.update();
    EXPECT_EQ(picker.selection(), c.chosen) << c.name;
    // With 7, for example, the path keeps 7 although the selected kY1 has index 3.
    EXPECT_EQ(p.s.paths.getInt(kPick), c.value) << c.name << ": the index is not written back";
  }

  // Browser choices write the key's index; a key without one records 0.
  command(picker, "action=command&id=pk&format=select&data=" + std::string(kX1));
  EXPECT_EQ(p.s.paths.getInt(kPick), 2);
  // The written index comes back through the update; only kX1 has index 2, so the choice stays.
  p.s.update();
  EXPECT_EQ(picker.selection(), kX1);
  command(picker, "action=command&id=pk&format=select&data=/dev0/none");
  EXPECT_EQ(p.s.paths.getInt(kPick), 0);
  EXPECT_EQ(picker.indexMap().at("/dev0/none"), 0);
  // No update has run since the command, so this is the choice the command made itself, although
  // kRate shares index 0.
  EXPECT_EQ(picker.selection(), "/dev0/none");

  LogRecorder log;
  command(picker, "action=command&id=pk&format=select&data=a,b");
  command(picker, "action=command&id=pk&format=select");
  command(picker, "action=command&id=pk&format=open&data=a,b");
  // Both a list of two values and missing data count as invalid, hence two entries.
  EXPECT_EQ(log.count(logging::error, "HTMLObjectSingleTree: select command - invalid data"), 2u);
  // The data is logged split at the comma, with a space after each piece.
  EXPECT_EQ(log.count(logging::error, "HTMLObjectSingleTree: Unknown command: open, with data: a b "), 1u);
  EXPECT_EQ(picker.selection(), "/dev0/none") << "bad commands change nothing";
}

TEST(SingleTree, RepliesAndStringMode) {
  // The pattern is matched against signal keys: the node paths themselves do not end in
  // "sample.y". Without index-ref the picker is in string mode and keeps no index map.
  auto p = makePicker("<rule><use-signals>1</use-signals><path-matcher>.*sample\\.y</path-matcher></rule>");
  HTMLObjectSingleTree& picker = *p.object;
  EXPECT_EQ(picker.typeName(), "string");
  EXPECT_TRUE(picker.indexMap().empty());
  const std::string first = p.write();
  // The root's only child, dev0, has a single child and so collapses into "demods". Below it, each
  // numbered branch collapses into its one signal, titled "Y".
  EXPECT_EQ(dataOf(first, "pktree", "tree"),
            "{\"title\":\"\",\"isFolder\":true,\"icon\":false,\"children\":["
            "{\"title\":\"demods\",\"isFolder\":true,\"icon\":false,\"children\":["
            "{\"title\":\"Y\",\"key\":\"/dev0/demods/0/sample.y\",\"icon\":false,\"isFolder\":false}\n,"
            "{\"title\":\"Y\",\"key\":\"/dev0/demods/1/sample.y\",\"icon\":false,\"isFolder\":false}\n]}\n]}\n");
  EXPECT_EQ(dataOf(first, "pkseldisplay", "string"), "Y");
  // The initial choice is not the first key in byte order, which would be kY0; makePicker lists
  // demodulator 1 first.
  EXPECT_EQ(dataOf(first, "pktree", "treeactivate"), kY1);
  EXPECT_EQ(dataOf(first, "pkseldisplay", "readonly"), "0") << "the bound path's state";

  command(picker, "action=command&id=pk&format=select&data=" + std::string(kY0));
  EXPECT_EQ(p.s.paths.getString(kPick), kY0) << "string mode writes the key";
  p.s.update();
  p.write();
  // The same choice again writes and sends nothing.
  p.s.paths.set(kPick, std::string("elsewhere"));
  command(picker, "action=command&id=pk&format=select&data=" + std::string(kY0));
  // The marker text would have been replaced by kY0 if the repeated command had written the path.
  EXPECT_EQ(p.s.paths.getString(kPick), "elsewhere");
  EXPECT_EQ(picker.selection(), kY0) << "string mode does not follow the path";

  picker.setReadOnlyUI(true);
  EXPECT_EQ(dataOf(p.write(), "pkseldisplay", "readonly"), "1");
  // The state goes out only when it changes: the write before this one already carried it, so this
  // reply has none.
  EXPECT_EQ(dataOf(p.write(), "pkseldisplay", "readonly"), "<none>");
}

// When the pattern matches no node, the selection is empty and the tree shrinks to a single leaf
// with empty title and key.
TEST(SingleTree, NoKeyAndDecoration) {
  auto p = makePicker("<rule><path-matcher>nothing</path-matcher></rule>");
  EXPECT_EQ(p.object->selection(), "");
  const std::string reply = p.write();
  EXPECT_EQ(dataOf(reply, "pktree", "tree"), "{\"title\":\"\",\"key\":\"\",\"icon\":false,\"isFolder\":false}\n");
  EXPECT_EQ(dataOf(reply, "pktree", "treeactivate"), "");

  // Decorated before it is bound: read-only until the path says otherwise.
  auto fresh = std::make_shared<HTMLObjectSingleTree>("pk2", "string", "root", &p.s.context,
                                                      ruleOf("<rule><path-matcher>.*</path-matcher></rule>"),
                                                      std::vector<std::string>{});
  boost::property_tree::ptree element;
  element.put("<xmlattr>.class", "box\twide");
  fresh->decorateElement(element);
  // The tab between the existing classes becomes a space, and the widget's own class is added at
  // the end.
  EXPECT_EQ(element.get<std::string>("<xmlattr>.class"), "box wide single-tree");
  EXPECT_EQ(element.get<std::string>("table.tr.td.label.<xmlattr>.readonly"), "readonly");
  // The id placeholder stays in the markup as it is; decorating does not replace it with "pk2".
  EXPECT_EQ(element.get<std::string>("table.tr.td.label.<xmlattr>.id"), "$id$seldisplay");
  boost::property_tree::ptree plain;
  p.object->decorateElement(plain);
  EXPECT_EQ(plain.get<std::string>("<xmlattr>.class"), "single-tree");
  EXPECT_FALSE(plain.get_child_optional("table.tr.td.label.<xmlattr>.readonly")) << "writable once bound";
}

// The whole text must be a decimal integer that fits 64 signed bits, with an optional sign;
// anything else gives 0. So "12abc" is not read as 12, and one above the largest value gives 0
// instead of being clamped. Since empty text also gives 0, keys without the property share that
// index with real zeros, as kRate and kX0 do in IndexMode.
TEST(SingleTree, PropertyIntegers) {
  struct Case {
    std::string text;
    std::int64_t value;
  };
  const Case cases[] = {{"12", 12},
                        {"-7", -7},
                        {"+3", 3},
                        {"12abc", 0},
                        {"1.5", 0},
                        {"", 0},
                        {" 1", 0},
                        {"9223372036854775807", 9223372036854775807LL},
                        {"9223372036854775808", 0},
                        {"-9223372036854775809", 0}};
  for (const Case& c : cases) EXPECT_EQ(detail::parsePropertyInt(c.text), c.value) << "'" << c.text << "'";
}

}  // namespace
}  // namespace test
}  // namespace norvex
