// The signal grouping panel in a page session: its bound paths, the group
// commands on a plot's shared groups (moves, new groups with their names and
// the source's range, renames, removal, shown/hidden waves), commands before
// any plot handed its groups over, refused data, and the tree read back by
// Python's XML and json modules.

#include "CmdParser.hpp"
#include "ControlMakers.hpp"
#include "HTMLObjectDiv.hpp"
#include "LogRecorder.hpp"
#include "PageFixture.hpp"
#include "detail/HTMLSignalGrouping.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

using detail::HTMLSignalGrouping;
using Groups = HTMLSignalGrouping::Groups;

// These tests drive the signal grouping panel the way a browser does: a command string goes
// through CmdParser into the panel's action, which edits the plot's groups, sets one of the three
// paths below or logs an error. The Panel fixture holds the session, the panel, the groups and a
// log recorder. The groups are shared by pointer, so layout() sees the panel's edits directly,
// while write() returns the tree the page would receive. Commands that edit groups need hand()
// first. The last tests leave the fixture aside and check how the panel is made from a page and
// what it adds to its element.
const char* const kSelect = "/local/scope0p0/selectedsignal";
const char* const kDelete = "/local/scope0p0/deletesignal";
const char* const kActive = "/local/scope0p0/setactive";

// The colour index comes back in the tree as the class waveColorN, so the default 0 gives
// waveColor0.
PathSignalPair member(const std::string& text, const std::string& label, std::uint64_t colour = 0) {
  PathSignalPair pair(text);
  pair.label = label;
  pair.colorIndex = colour;
  return pair;
}

SignalGroup group(const std::string& name, const std::string& type, std::vector<PathSignalPair> members) {
  SignalGroup g;
  g.name_i = name;
  g.type_i = type;
  for (const auto& m : members) g.addSignal(m);
  return g;
}

// The comma stays as it is because it separates the fields of a command, whereas '&' has to be
// encoded or it would end the data parameter. Each other byte becomes two hex digits: '&' is 0x26,
// so it turns into "%26".
std::string percentEncoded(const std::string& text) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned because isalnum is undefined for negative values, and a
  // negative byte would also index outside the digit table.
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '/' || c == ',') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

struct Panel {
  // `pagePaths`: how many of the three command paths the page binds.
  explicit Panel(std::size_t pagePaths = 3) {
    panel = std::make_shared<HTMLSignalGrouping>("scope0signalgroups", "none", "scope0", &s.context);
    // The order matters: pagePaths counts from the front, so Panel(1) would bind the selection
    // path only. The loop below starts at 1 because the panel binds the selection path by itself.
    const std::vector<std::string> all{kSelect, kDelete, kActive};
    // The other command paths exist whether the panel binds them or not.
    for (std::size_t i = 1; i < all.size(); ++i) {
      others.push_back(std::make_shared<LocalParameterString>(&s.context, ""));
      others.back()->addPath(all[i]);
      others.back()->activateSubscriptions();
      s.paths.init(all[i], std::string());
    }
    // init() binds the selected-signal path derived from the id, so even Panel(0) can carry out a
    // select command.
    panel->init();
    for (std::size_t i = 0; i < pagePaths; ++i) panel->addPath(all[i]);
    panel->activateSubscriptions();
    s.update();
    // The groups are built but not handed over, which lets a test check the panel before it has
    // any.
    groups = std::make_shared<Groups>();
    // A and B share type V and C has type A, so a signal of group A may move to B but not to C. B
    // is empty, to show that it takes over the range of A, -3 to 7.
    groups->push_back(group("A", "V", {member("a.x", "X", 1), member("a.y", "Y", 2)}));
    groups->back().limit_i.setPStart(-3.0);
    groups->back().limit_i.setPEnd(7.0);
    groups->push_back(group("B", "V", {}));
    groups->push_back(group("C", "A", {member("c.w", "W")}));
  }
  // The pointer is shared, not the contents copied by the fixture. Tests that edit the groups
  // directly hand them over afterwards so that the tree is sent with the edits.
  void hand() { panel->setSignalGroups(groups); }
  // A command from the browser, its data split at commas.
  void command(const std::string& format, const std::string& data) {
    panel->action(CmdParser("action=command&id=scope0signalgroups&format=" + format + "&data=" + percentEncoded(data)));
  }
  // Writing also uses up the pending change: a second call with nothing changed in between returns
  // empty text.
  std::string write() {
    ResponseBuilder builder(false);
    panel->writeUpdate(builder.createResponseChunk(), builder);
    std::string text;
    for (const auto& chunk : builder.chunks()) text += chunk->str();
    return text;
  }
  // Group names with their members' text forms: "A:a.x,a.y;B:;".
  std::string layout() const {
    std::string text;
    for (const auto& g : *groups) {
      text += g.getName() + ":";
      // A hidden signal gets a trailing '-', as in "A:a.x-,a.y;".
      for (const auto& m : g.signals_i) text += m.toString() + (m.active ? "" : "-") + ",";
      // Only a comma left by the last signal is removed; for an empty group the last character is
      // the colon, so "B:" stays whole.
      if (text.back() == ',') text.pop_back();
      text += ";";
    }
    return text;
  }
  std::string path(const std::string& p) { return s.paths.getString(p); }

  // Members are destroyed in reverse order, so the panel and the parameters, which were made with
  // a pointer to this session's context, are released before the session. The log comes last but
  // is still constructed before the constructor's body runs, so it records the setup too.
  PageSession s;
  std::vector<std::shared_ptr<LocalParameterString>> others;
  std::shared_ptr<HTMLSignalGrouping> panel;
  std::shared_ptr<Groups> groups;
  LogRecorder log;
};

TEST(SignalGrouping, PlotNameFromIdAndPageRow) {
  PageSession s;
  // The plot's name is the id without a trailing "signalgroups", followed by "p0"; an id without
  // that ending, such as "groups1", is used whole.
  const std::vector<std::pair<std::string, std::string>> cases{{"scope0signalgroups", "/local/scope0p0/selectedsignal"},
                                                               {"groups1", "/local/groups1p0/selectedsignal"}};
  for (const auto& [id, expected] : cases) {
    const auto panel = std::make_shared<HTMLSignalGrouping>(id, "none", "p", &s.context);
    panel->init();
    EXPECT_EQ(panel->selectedSignalPath(), expected) << id;
    EXPECT_EQ(panel->boundPaths(), std::vector<std::string>{expected}) << id;
  }
  EXPECT_EQ(controlObjectMakers().count("HTMLSignalGrouping"), 1u);
}

TEST(SignalGrouping, TreeWaitsForGroupsThenFollowsSelection) {
  Panel p;
  EXPECT_EQ(p.write(), "");
  p.hand();
  // Selecting before the first write means that the one tree sent already has "activate":true on Y
  // and false on the other signals.
  p.s.paths.set(kSelect, std::string("a.y"));
  p.s.update();
  EXPECT_EQ(
      p.write(),
      R"(<data childid="scope0signalgroupsgrouptree" type="tree">{"title":"root","isFolder":true,"icon":false,"hideCheckbox":true,"children":[
  {"title":"A","path":"A","isGroup":true,"icon":false,"hideCheckbox":true,"addClass":"bold","type":"V","expand":true,"children": [
    {"title":"X","activate":false,"path":"a.x","icon":"dummy1px.png","select":true,"addClass":"waveColor1","type":"V"},
    {"title":"Y","activate":true,"path":"a.y","icon":"dummy1px.png","select":true,"addClass":"waveColor2","type":"V"}]},
  {"title":"B","path":"B","isGroup":true,"icon":false,"hideCheckbox":true,"addClass":"bold","type":"V","expand":true,"children": []},
  {"title":"C","path":"C","isGroup":true,"icon":false,"hideCheckbox":true,"addClass":"bold","type":"A","expand":true,"children": [
    {"title":"W","activate":false,"path":"c.w","icon":"dummy1px.png","select":true,"addClass":"waveColor0","type":"A"}]},
  {"title":"[Drop signal here for new group]","isGroup":true,"icon":false,"hideCheckbox":true,"addClass":"bold italic","isAddGroup":true},
  {"title":"[Drop signal/group here to remove]","isGroup":false,"icon":false,"hideCheckbox":true,"addClass":"bold italic","isDelete":true}
]}</data>
)");
  EXPECT_EQ(p.write(), "") << "sent again without a change";
}

// Each row: a command on the fixture's groups, the groups after it, whether
// the tree is sent again, the first error logged, the path set.
struct Case {
  const char* format;
  const char* data;
  const char* layout;
  bool resent;
  // Empty text means that no error may be logged.
  const char* message;
  // An empty path means that the command must leave the delete and active paths empty.
  const char* path;
  const char* value;
};

TEST(SignalGrouping, GroupCommands) {
  const std::string A = "A:a.x,a.y;", B = "B:;", C = "C:c.w;";
  // A move, rename or removal that succeeds does not send the tree again, but a refused move or
  // rename does, so that the page returns to the real groups. A new group is the other way round:
  // success sends the tree, refusal does not. For setactive the comparison is exact: "TRUE" hides
  // the signal just as "false" does, and "true" for a signal already shown sets no path.
  const std::vector<Case> cases{
      {"signalmove", "a.x,A,B", "A:a.y;B:a.x;C:c.w;", false, "", kSelect, "a.x"},
      {"signalmove", "a.x,A,C", "A:a.x,a.y;B:;C:c.w;", true,
       "HTMLSignalGrouping: Signal move failed - source & target groups type mismatch, resyncing tree", "", ""},
      {"signalmove", "a.x,A,Z", "A:a.x,a.y;B:;C:c.w;", true,
       "HTMLSignalGrouping: Signal move failed - either source group or target group is not found, resyncing tree", "",
       ""},
      {"signalmove", "c.w,A,B", "A:a.x,a.y;B:;C:c.w;", true,
       "HTMLSignalGrouping: Signal move failed - signal not found in source group or already present in target "
       "group, resyncing tree",
       "", ""},
      {"newgroup", "a.x,A", "A:a.y;B:;C:c.w;Group of X:a.x;", true, "", kSelect, "a.x"},
      {"newgroup", "c.w,A", "A:a.x,a.y;B:;C:c.w;", false,
       "HTMLSignalGrouping: Signal move to new group failed - signal not found in source group", "", ""},
      {"newgroup", "a.x,Z", "A:a.x,a.y;B:;C:c.w;", false,
       "HTMLSignalGrouping: Signal move to new group failed - source group is not found", "", ""},
      {"rename", "B,D", "A:a.x,a.y;D:;C:c.w;", false, "", "", ""},
      {"rename", "A,B", "A:a.x,a.y;B:;C:c.w;", true,
       "HTMLSignalGrouping: Rename group failed - target name already exists, resyncing tree", "", ""},
      {"rename", "Z,D", "A:a.x,a.y;B:;C:c.w;", true,
       "HTMLSignalGrouping: Rename group failed - source name is not found, resyncing tree", "", ""},
      {"deletegroup", "B", "A:a.x,a.y;C:c.w;", false, "", "", ""},
      // A group removed takes its signals out of the plot.
      {"deletegroup", "A", "B:;C:c.w;", false, "", kDelete, "a.x,a.y"},
      {"deletegroup", "Z", "A:a.x,a.y;B:;C:c.w;", false,
       "HTMLSignalGrouping: deletegroup command - group 'Z' not found", "", ""},
      {"setactive", "a.x,false", "A:a.x-,a.y;B:;C:c.w;", false, "", kActive, "a.x,false"},
      {"setactive", "a.x,TRUE", "A:a.x-,a.y;B:;C:c.w;", false, "", kActive, "a.x,TRUE"},
      {"setactive", "a.x,true", "A:a.x,a.y;B:;C:c.w;", false, "", "", ""},
      {"select", "B", "A:a.x,a.y;B:;C:c.w;", false, "", kSelect, "B"},
      {"deletesignal", "a.y", "A:a.x,a.y;B:;C:c.w;", false, "", kDelete, "a.y"},
      {"select", "a,b", "A:a.x,a.y;B:;C:c.w;", false,
       "HTMLSignalGrouping: Signal / group select command - invalid data", "", ""},
      {"bogus", "1,2", "A:a.x,a.y;B:;C:c.w;", false, "HTMLSignalGrouping: Unknown command: bogus, with data: 1 2 ", "",
       ""},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.format) + " " + c.data;
    Panel p;
    p.hand();
    // This write uses up the tree that is pending after hand(), so changed() below tells only what
    // the command did.
    p.write();
    p.command(c.format, c.data);
    EXPECT_EQ(p.layout(), c.layout) << label;
    EXPECT_EQ(p.panel->changed(), c.resent) << label;
    const auto errors = p.log.startingWith(logging::error, "HTMLSignalGrouping");
    EXPECT_EQ(errors.empty() ? std::string() : errors.front(), c.message) << label;
    if (*c.path != '\0') {
      EXPECT_EQ(p.path(c.path), c.value) << label;
    }
    if (*c.path == '\0') {
      EXPECT_EQ(p.path(kActive), "") << label;
      EXPECT_EQ(p.path(kDelete), "") << label;
    }
  }
}

TEST(SignalGrouping, MovesCarryTheRangeAndTheShownState) {
  Panel p;
  p.hand();
  p.command("signalmove", "a.x,A,B");
  const Groups& g = *p.groups;
  // This reference is used again after groups have been appended below, so the Groups container
  // must keep its elements in place when it grows, as std::list does and std::vector does not.
  const SignalGroup& b = *std::next(g.begin());
  EXPECT_DOUBLE_EQ(b.limit_i.pStart(), -3.0) << "an empty target takes the source's range";
  EXPECT_DOUBLE_EQ(b.limit_i.pEnd(), 7.0);
  EXPECT_TRUE(b.hasActive_i);

  // A new group gets the source's type and range, and a free name.
  p.groups->push_back(group("Group of Y", "V", {}));
  p.groups->push_back(group("Group of Y (1)", "V", {}));
  p.command("newgroup", "a.y,A");
  const SignalGroup& made = p.groups->back();
  // "Group of Y" and "Group of Y (1)" are both taken, so the counter goes on to 2.
  EXPECT_EQ(made.getName(), "Group of Y (2)");
  EXPECT_EQ(made.type_i, "V");
  EXPECT_DOUBLE_EQ(made.limit_i.pEnd(), 7.0);
  EXPECT_FALSE(g.front().hasActive_i) << "A holds no shown wave any more";

  // Hiding the last shown wave of a group leaves it with none shown.
  p.command("setactive", "a.x,false");
  EXPECT_FALSE(b.hasActive_i);
  p.log.clear();
  // Hiding a signal that is already hidden is not an error. The log was cleared just before, so
  // only this repeat is checked.
  p.command("setactive", "a.x,false");
  EXPECT_TRUE(p.log.startingWith(logging::error, "HTMLSignalGrouping").empty());
}

TEST(SignalGrouping, FewerBoundPathsSkipTheirSetting) {
  Panel p(0);
  p.hand();
  p.command("deletesignal", "a.x");
  p.command("setactive", "a.x,false");
  EXPECT_EQ(p.path(kDelete), "");
  EXPECT_EQ(p.path(kActive), "");
  // Without a bound path setactive still hides the signal in its group, while deletesignal leaves
  // the groups as they are: its only visible effect is the path it sets when that is bound.
  EXPECT_EQ(p.layout(), "A:a.x-,a.y;B:;C:c.w;");
  p.command("select", "C");
  EXPECT_EQ(p.path(kSelect), "C") << "the selected-signal path is always bound";
}

TEST(SignalGrouping, GroupCommandsBeforeTheGroupsAreIgnored) {
  Panel p;
  const std::vector<std::pair<const char*, const char*>> commands{{"deletegroup", "A"},
                                                                  {"newgroup", "a.x,A"},
                                                                  {"signalmove", "a.x,A,B"},
                                                                  {"rename", "A,D"},
                                                                  {"setactive", "a.x,false"}};
  for (const auto& [format, data] : commands) {
    // Clearing the log for each command lets the check below demand exactly one message, naming
    // this command.
    p.log.clear();
    p.command(format, data);
    EXPECT_EQ(
        p.log.startingWith(logging::error, "HTMLSignalGrouping: " + std::string(format) + " command ignored").size(),
        1u)
        << format;
  }
  EXPECT_EQ(p.write(), "");
  p.command("select", "a.x");
  EXPECT_EQ(p.path(kSelect), "a.x") << "selecting needs no groups";
}

TEST(SignalGrouping, EmptyOrOverlongNewNameIsInvalidData) {
  const std::string invalid = "HTMLSignalGrouping: Rename group command - invalid data";
  // In turn: an empty name, a name one character over the limit, a missing field, and a third
  // field as a comma inside a name would produce.
  const std::vector<std::string> data{"A,", "A," + std::string(detail::kMaxGroupNameLength + 1, 'n'), "A", "A,B,C"};
  for (const auto& d : data) {
    Panel p;
    p.hand();
    p.command("rename", d);
    EXPECT_EQ(p.log.count(logging::error, invalid), 1u) << d.size();
    EXPECT_EQ(p.layout(), "A:a.x,a.y;B:;C:c.w;");
  }
  Panel p;
  p.hand();
  // A name of exactly the maximum length is still accepted.
  p.command("rename", "A," + std::string(detail::kMaxGroupNameLength, 'n'));
  EXPECT_EQ(p.groups->front().getName(), std::string(detail::kMaxGroupNameLength, 'n'));
}

// A group named from the property table carries the table's references
// ("V&#178;"): the page shows their characters, once, and names the group
// in its commands as the groups keep it.
TEST(SignalGrouping, TheTreeShowsAUnitsCharactersAndNamesTheGroupAsKept) {
  Panel p;
  p.groups->front().name_i = "Power in V&#178;";
  p.groups->front().signals_i.clear();
  p.groups->front().addSignal(member("a.xpwr", "Power &#920;", 1));
  p.hand();
  const std::string reply = p.write();
  // The title carries the character itself, U+00B2 as the UTF-8 bytes C2 B2. The path keeps the
  // reference and has its ampersand escaped, so once the page has decoded the XML it holds
  // "V&#178;" again, the name the rename below has to send.
  EXPECT_NE(reply.find("\"title\":\"Power in V\xC2\xB2\",\"path\":\"Power in V&amp;#178;\""), std::string::npos)
      << reply;
  EXPECT_NE(reply.find("\"title\":\"Power \xCE\x98\""), std::string::npos) << reply;
  // Text escaped twice would show up as this sequence.
  EXPECT_EQ(reply.find("&amp;amp;"), std::string::npos) << reply;
  p.command("rename", "Power in V&#178;,Squares");
  EXPECT_EQ(p.groups->front().getName(), "Squares");
}

std::string hex(const std::string& text) {
  static const char* const digits = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  // Empty text becomes "-" so that a line of the expected file keeps its number of space-separated
  // fields. Hex also keeps spaces, tabs and quotes in names from splitting a field.
  return out.empty() ? "-" : out;
}

TEST(SignalGrouping, TreeWithQuotesAndMarkupParsesAsJson) {
  const std::string python = VQ_PYTHON3;
  if (python.empty()) GTEST_SKIP() << "no python3";
  Panel p;
  p.hand();
  // Names as a browser's rename sends them, and as settings may hold them.
  const std::string hostile = "Say \"hi\" <b>&amp;</b> \\ ' \t end";
  p.command("rename", "B," + hostile);
  // Set directly, past the rename command. Unescaped, this name would close the data element early
  // and open a second one.
  p.groups->front().name_i = "</data><data childid=\"x\">{\"title\":1}";
  PathSignalPair odd = member("c.q", "label \"q\" <i>", 3);
  p.groups->back().addSignal(odd);
  p.groups->back().type_i = "t\"<y>";
  // The edits above went around the panel, so the groups are handed over again before the tree is
  // written.
  p.panel->setSignalGroups(p.groups);
  const std::string reply = p.write();

  // The process id keeps parallel runs from sharing these files.
  const std::string base = testing::TempDir() + "grouptree_" + std::to_string(::getpid());
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // script reads it.
  std::ofstream(base + ".xml") << reply;
  {
    // The stream lives in a block of its own so that it is closed, and its contents written,
    // before the script starts.
    std::ofstream expected(base + ".txt");
    for (const auto& g : *p.groups) {
      expected << "G " << hex(g.getName()) << " " << hex(g.type_i) << "\n";
      for (const auto& m : g.signals_i) expected << "S " << hex(m.label) << " " << hex(m.toString()) << "\n";
    }
  }
  // The paths are wrapped in single quotes for the shell, so they may contain spaces but no single
  // quote.
  const std::string run = "'" + python + "' '" VQ_GROUP_TREE_CHECK "' '" + base +
                          ".xml' scope0signalgroupsgrouptree '" + base + ".txt'";
  EXPECT_EQ(std::system(run.c_str()), 0) << reply;
  std::remove((base + ".xml").c_str());
  std::remove((base + ".txt").c_str());
}

// The page walk makes the panel from its row of the class table, binds the
// page's path first and gives the element the tree's container.
TEST(SignalGrouping, MadeByThePageWalk) {
  PageSession s;
  s.readRules(R"(<config><rule data-vqconfig="groups" backingClass="HTMLSignalGrouping"/></config>)");
  std::istringstream page(
      R"(<div><div id="scope0signalgroups" data-vqpath="/local/scope0/pick" data-vqconfig="groups"/></div>)");
  boost::property_tree::ptree tree;
  boost::property_tree::read_xml(page, tree, boost::property_tree::xml_parser::trim_whitespace);
  auto root = std::make_shared<impl::HTMLObjectDiv>("scope0", "none", "", &s.context);
  root->registerId();
  // The table of makers is not part of the session, so it is switched for this one walk and put
  // back right after, before any assertion could end the test early.
  installPageObjectMakers(controlObjectMakers());
  createChildrenFromXml(*root, tree, "scope0");
  installPageObjectMakers(widgetObjectMakers());
  const auto panel = std::dynamic_pointer_cast<HTMLSignalGrouping>(s.ids.get("scope0signalgroups"));
  ASSERT_TRUE(panel);
  // The page's own path comes first and the one derived from the id second; a page path does not
  // replace it.
  EXPECT_EQ(panel->boundPaths(), (std::vector<std::string>{"/local/scope0/pick", "/local/scope0p0/selectedsignal"}));
  // The walk changes the parsed page in place: inside the outer div and the panel's div there is
  // now a third one for the tree.
  EXPECT_EQ(tree.get<std::string>("div.div.div.<xmlattr>.id"), "scope0signalgroupsgrouptree");
}

TEST(SignalGrouping, PageElementGetsTheTreeContainer) {
  PageSession s;
  HTMLSignalGrouping panel("f1signalgroups", "none", "f1", &s.context);
  boost::property_tree::ptree element;
  // The container's id is the panel's id with "grouptree" added, the same id that the tree's data
  // element names as its childid, so the two must change together.
  panel.readAttributes(element);
  ASSERT_EQ(element.size(), 1u);
  EXPECT_EQ(element.front().first, "div");
  EXPECT_EQ(element.front().second.get<std::string>("<xmlattr>.id"), "f1signalgroupsgrouptree");
  EXPECT_EQ(element.front().second.get<std::string>("<xmlattr>.data-vqclass"), "grouptree");
}

}  // namespace
}  // namespace test
}  // namespace norvex
