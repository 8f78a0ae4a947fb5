// The browser's layout commands on a column of two rows, and the layout's
// round trip through the settings tree with its tabs restored one per poll.

#include "HTMLFigureBase.hpp"
#include "HTMLLayout.hpp"
#include "PageBuilder.hpp"
#include "PageFixture.hpp"
#include "ScriptedDevice.hpp"

#include <boost/property_tree/xml_parser.hpp>
#include <boost/regex.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace norvex {
namespace test {
namespace {

namespace pt = boost::property_tree;
using impl::HTMLColumn;
using impl::HTMLRow;
using impl::HTMLTab;

// A rule belongs to the page file of the same name. The demod rule raises its tab's minimum height
// to 600, while the units rule leaves the default of 470. The last rule names a feature that makes
// adding its tab fail. Files without a rule here, such as single.html, get one plain page.
const char* const kRules = R"(<config>
  <rule data-vqconfig="note" backingClass="NoteFigure" format="string"/>
  <rule data-vqconfig="demod" feature="demods" displayName="Demods" minHeight="600"/>
  <rule data-vqconfig="units" feature="demods"/>
  <rule data-vqconfig="nofeature" feature="nope"/>
</config>)";

// A figure that keeps one text in its settings.
class NoteFigure : public HTMLFigureBase {
public:
  NoteFigure(const std::string& id, const std::string& format, const std::string& parent, SessionContext* context)
      : HTMLFigureBase("Note", id, format, parent, context) {}
  void saveSettings(pt::ptree& node) override { node.put("note", note); }
  // Appends the version to the text, so a test sees both which node a figure got and which format
  // was passed down: "shared" read as version 1 becomes "shared@1". Throws when the node has no
  // "note".
  void loadSettings(const pt::ptree& node, int version) override {
    note = node.get<std::string>("note") + "@" + std::to_string(version);
  }
  // Set directly by the tests. While empty it is saved as an empty note element.
  std::string note;
};

// A column "c0" in a page session whose device has two demods. Rows and tabs draw their numbers
// from one counter, which is why the expected ids run c0p0, c0p0t1, c0p0t2, c0p3, c0p3t4 and the
// next new object gets 5.
struct LayoutFixture {
  // Two demod nodes, so a tab whose rule has the feature "demods" gets two unit pages.
  ScriptedDevice scripted{"dev1234", "QMBLI", {"/DEV1234/DEMODS/0", "/DEV1234/DEMODS/1"}};
  PageSession s;
  PageObjectMakers makers{widgetObjectMakers()};
  // Declared last and so destroyed first: the column is built with a pointer to the session's
  // context.
  std::shared_ptr<HTMLColumn> column;

  LayoutFixture() {
    // Adds the test's figure to a copy of the widget makers under the name that the note rule
    // gives as backingClass.
    makers["NoteFigure"] = [](const PageObjectArgs& a) {
      return std::make_shared<NoteFigure>(a.id, a.valueFormat, a.eventHandler, a.context);
    };
    // The makers are installed outside the fixture, so the destructor has to put the plain widget
    // set back for the tests that follow.
    installPageObjectMakers(makers);
    s.device = scripted.detect("dev1234");
    s.readRules(kRules);
    // Every page file holds one note figure. The macro in its id keeps the copies on different
    // pages apart, for example c0p0t2p2cfn on the second page of tab c0p0t2. missing.html is left
    // out on purpose, as the tests need a name with no file.
    for (const char* file : {"single.html", "demod.html", "units.html", "inout.html", "nofeature.html"}) {
      std::ofstream(s.folder + "/" + file) << "<div><div id=\"$tab$n\" data-vqconfig=\"note\"/></div>";
    }
    // The file really exists one level above the resource folder, so a test that asks for it sees
    // a refusal of the name and not a failure to find the file.
    std::ofstream(s.folder + "/../outside.html") << "<div/>";
    // A plain name inside the folder that resolves to the file outside it.
    std::filesystem::create_symlink(s.folder + "/../outside.html", s.folder + "/link.html");
    // The refusal of a page file name is shown in the message dialog, and this path is where
    // dialog() reads the text back.
    s.paths.addHandler("/local/msgdialog/text", "string");
    column = std::make_shared<HTMLColumn>("c0", "mainframe", &s.context);
    // The commands in the tests find their target by id, so the column has to be registered like
    // its rows and tabs.
    column->registerId();
    column->setSize(1000, 10);
  }
  // outside.html lies beside the resource folder, not in it, so it is removed by name.
  ~LayoutFixture() {
    installPageObjectMakers(widgetObjectMakers());
    std::filesystem::remove(s.folder + "/../outside.html");
  }

  // Rows c0p0 (tabs single c0p0t1, demod c0p0t2 shown) and c0p3 (inout c0p3t4).
  void twoRows() {
    auto first = column->addRow();
    // Position 9 is past the end, so each tab goes last, and a tab is shown when it is added.
    // demod.html lifts this row to 600, while the other row stays at the default minimum of 470.
    first->addTab("single.html", 9);
    first->addTab("demod.html", 9);
    column->addRow()->addTab("inout.html", 0);
  }

  // Gives null when the id belongs to something other than a row.
  std::shared_ptr<HTMLRow> row(const std::string& id) { return std::dynamic_pointer_cast<HTMLRow>(s.ids.get(id)); }

  // Per row: id, height, then the button order; "*" marks the shown tab,
  // "@" the event handler of a tab that is not its row.
  std::string layout() const {
    // The text follows the button order and not the children, so an id without a tab still
    // appears, but with no mark. That makes leftovers such as "zz" in "[c0p0t2* c0p0t1 zz]"
    // visible.
    std::string text;
    for (const auto& child : column->children()) {
      const auto& row = dynamic_cast<const HTMLRow&>(*child);
      text += (text.empty() ? "" : " | ") + row.id() + " " + std::to_string(row.height()) + " [";
      for (const std::string& tabId : row.tabOrder()) {
        // No blank directly after the opening bracket, so an empty row reads "[]".
        text += (text.back() == '[' ? "" : " ") + tabId;
        for (const auto& tab : row.children()) {
          if (!tab->hasId(tabId)) continue;
          if (dynamic_cast<const HTMLTab&>(*tab).shown()) text += "*";
          // After a move this shows whether the tab now sends its events to the row that holds it.
          // No expected layout contains "@", so a stale handler fails the comparison.
          if (tab->eventHandler() != row.id()) text += "@" + tab->eventHandler();
        }
      }
      text += "]";
    }
    return text;
  }

  // Empty as long as no message was shown.
  std::string dialog() { return s.paths.getString("/local/msgdialog/text"); }
};

// Runs one command per case on a fresh pair of rows and compares the whole layout afterwards. A
// case that fails names part of the error text, and its empty layout demands that nothing changed.
TEST(LayoutCommands, ChangeTheLayoutOrFailAndLeaveItAsItWas) {
  const std::string before = "c0p0 600 [c0p0t1 c0p0t2*] | c0p3 470 [c0p3t4*]";
  // Part of the message libstdc++ gives when vector::at is out of range, which is how a command
  // with too few data fields fails. Another standard library words it differently.
  const std::string range = "_M_range_check";
  // The start of the message of boost::bad_lexical_cast, expected where a position or height is no
  // number.
  const std::string badCast = "bad lexical cast";
  // The data of rowresize is a difference: 100 turns 600 into 700, while -50 would give 550 and is
  // held at the minimum of 600. A tab position past the end, or -1, appends. Closing or moving
  // away a row's last tab leaves the row with height 0. A new row takes number 5, and a tab made
  // with it takes 6.
  const struct Case {
    const char* target;
    const char* query;
    std::string layout;  // after; empty: as before
    std::string failure;
  } cases[] = {
      {"c0p0", "format=tabselect&data=c0p0t1", "c0p0 600 [c0p0t1* c0p0t2] | c0p3 470 [c0p3t4*]", ""},
      {"c0p0", "format=tabselect&data=", "", "Tab id has to be specified in data."},
      {"c0p0", "format=tabselect", "", range},
      {"c0p0", "format=tabadd&data=units.html,0", "c0p0 600 [c0p0t5* c0p0t1 c0p0t2] | c0p3 470 [c0p3t4*]", ""},
      {"c0p0", "format=tabadd&data=units.html,5", "c0p0 600 [c0p0t1 c0p0t2 c0p0t5*] | c0p3 470 [c0p3t4*]", ""},
      {"c0p0", "format=tabadd&data=units.html,-1", "c0p0 600 [c0p0t1 c0p0t2 c0p0t5*] | c0p3 470 [c0p3t4*]", ""},
      {"c0p3", "format=tabadd&data=demod.html,1", "c0p0 600 [c0p0t1 c0p0t2*] | c0p3 600 [c0p3t4 c0p3t5*]", ""},
      {"c0p0", "format=tabadd", "", "Tab id and position have to be specified in data."},
      {"c0p0", "format=tabadd&data=units.html", "", range},
      {"c0p0", "format=tabadd&data=units.html,first", "", badCast},
      {"c0p0", "format=tabadd&data=missing.html,0", "", "missing.html"},
      {"c0p0", "format=tabadd&data=nofeature.html,0", "", "Illegal feature nope."},
      {"c0p0", "format=tabclose&data=c0p0t2", "c0p0 470 [c0p0t1*] | c0p3 470 [c0p3t4*]", ""},
      {"c0p0", "format=tabclose&data=c0p0t1", "c0p0 600 [c0p0t2*] | c0p3 470 [c0p3t4*]", ""},
      {"c0p3", "format=tabclose&data=c0p3t4", "c0p0 600 [c0p0t1 c0p0t2*] | c0p3 0 []", ""},
      {"c0p0", "format=tabclose&data=", "", "Tab id has to be specified in data."},
      {"c0p0", "format=tabsort&data=c0p0t2,c0p0t1,zz", "c0p0 600 [c0p0t2* c0p0t1 zz] | c0p3 470 [c0p3t4*]", ""},
      {"c0p0", "format=tabsort", "", "Sorted tab ids has to be specified in data."},
      {"c0p0", "format=rowresize&data=100", "c0p0 700 [c0p0t1 c0p0t2*] | c0p3 470 [c0p3t4*]", ""},
      {"c0p0", "format=rowresize&data=-50", "", ""},
      {"c0p0", "format=rowresize&data=tall", "", badCast},
      {"c0p0", "format=rowresize", "", "Row height has to be specified in data."},
      {"c0p0", "format=rowunknown&data=1", "", ""},
      {"c0", "format=rowclose&data=c0p3", "c0p0 600 [c0p0t1 c0p0t2*]", ""},
      {"c0", "format=rowclose&data=", "", "Row id has to be specified in data."},
      {"c0", "format=rowadd&data=,3", "c0p0 600 [c0p0t1 c0p0t2*] | c0p3 470 [c0p3t4*] | c0p5 10 []", ""},
      {"c0", "format=rowadd&data=demod.html,0", "c0p0 600 [c0p0t1 c0p0t2*] | c0p3 470 [c0p3t4*] | c0p5 600 [c0p5t6*]",
       ""},
      {"c0", "format=rowadd&data=demod.html,x", "", badCast},
      {"c0", "format=rowadd&data=demod.html", "", range},
      {"c0", "format=rowadd&data=missing.html,0", "", "missing.html"},
      {"c0", "format=tabmoveandsort&data=c0p0,c0p3,c0p0t2,0", "c0p0 470 [c0p0t1*] | c0p3 600 [c0p0t2* c0p3t4]", ""},
      {"c0", "format=tabmoveandsort&data=c0p3,c0p0,c0p3t4,1", "c0p0 600 [c0p0t1 c0p3t4* c0p0t2] | c0p3 0 []", ""},
      // The position is converted before the tab leaves its row.
      {"c0", "format=tabmoveandsort&data=c0p0,c0p3,c0p0t2,front", "", badCast},
      {"c0", "format=tabmoveandsort&data=c0p0,c0p3,c0p0t2,", "", "Row id has to be specified in data."},
      {"c0", "format=tabmoveandsort&data=c0p0,c0p3,c0p0t2", "", range},
      {"c0", "format=tabmoveandsort&data=c0p0,c0p3,nothere,0", "", ""},
      {"c0", "format=tabmoveandsort&data=c0p0,c0p0,c0p0t2,0", "c0p0 470 [c0p0t1*] | c0p3 470 [c0p3t4*]", ""},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so ids start again from 0 and no case sees the effects of
    // another.
    LayoutFixture l;
    l.twoRows();
    // Stops the test if the starting layout is off, since every expected layout is derived from
    // it.
    ASSERT_EQ(l.layout(), before);
    const CmdParser command(std::string("action=command&id=") + c.target + "&" + c.query);
    // The command goes to the object found by its id. failureOf turns an exception into text and
    // gives "no failure" when there is none.
    const std::string failure = failureOf([&] { l.s.ids.get(c.target)->action(command); });
    if (c.failure.empty()) {
      EXPECT_EQ(failure, "no failure") << c.query;
    } else {
      // Only a part of the message is compared, and the full text is printed when it does not
      // match.
      EXPECT_NE(failure.find(c.failure), std::string::npos) << c.query << ": " << failure;
    }
    EXPECT_EQ(l.layout(), c.layout.empty() ? before : c.layout) << c.query;
    // None of these commands may use the dialog. Even missing.html is an accepted name that fails
    // on reading, which is an exception and not a refusal.
    EXPECT_EQ(l.dialog(), "") << c.query;
  }
}

// Effects that show only after more than one command.
TEST(LayoutCommands, CommandsInTurn) {
  // In the first case units.html becomes c0p0t5 at the end of the row. Closing the shown c0p0t2
  // then shows c0p0t5, not the neighbour c0p0t1, and the height drops from 600 to 470 because the
  // demod tab is gone. In the second case the replacement row gets the next free number, 5.
  const struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> commands;  // target, query
    std::string layout;
  } cases[] = {
      {"closing the shown tab shows the last in button order",
       {{"c0p0", "format=tabadd&data=units.html,9"},
        {"c0p0", "format=tabselect&data=c0p0t2"},
        {"c0p0", "format=tabclose&data=c0p0t2"}},
       "c0p0 470 [c0p0t1 c0p0t5*] | c0p3 470 [c0p3t4*]"},
      {"closing the last row leaves one new empty row",
       {{"c0", "format=rowclose&data=c0p3"}, {"c0", "format=rowclose&data=c0p0"}},
       "c0p5 10 []"},
  };
  for (const Case& c : cases) {
    LayoutFixture l;
    l.twoRows();
    for (const auto& step : c.commands) {
      const std::string target = step.first;
      const CmdParser command("action=command&id=" + target + "&" + step.second);
      // Each step has to succeed, since the next one builds on it.
      EXPECT_EQ(failureOf([&] { l.s.ids.get(target)->action(command); }), "no failure")
          << c.name << ": " << step.second;
    }
    EXPECT_EQ(l.layout(), c.layout) << c.name;
  }
  // A tab moved into a taller row takes the row's size.
  LayoutFixture l;
  l.twoRows();
  // The tab comes from a row 470 high and goes to the front of one 600 high.
  l.column->action(CmdParser("action=command&id=c0&format=tabmoveandsort&data=c0p3,c0p0,c0p3t4,0"));
  const auto moved = l.s.ids.get("c0p3t4");
  // 1000 is the width the fixture gave the column, and 600 is the height of the receiving row.
  EXPECT_EQ(std::make_pair(moved->width(), moved->height()), std::make_pair(std::int64_t(1000), std::int64_t(600)));

  // Ids sorted in that are no tabs of the row are not saved.
  l.row("c0p0")->action(CmdParser("action=command&id=c0p0&format=tabsort&data=zz,c0p0t2,c0p3t4,c0p0t1"));
  pt::ptree saved;
  // c0p3t4 was moved into this row above and kept its id, so it is saved here in its sorted place.
  // Only "zz" matches no child and is left out.
  l.row("c0p0")->saveSettings(saved);
  std::string names;
  for (const auto& tab : saved.get_child("tabs")) names += tab.second.get<std::string>("<xmlattr>.html-name") + " ";
  EXPECT_EQ(names, "demod.html inout.html single.html ");
}

// What the next reply replaces whole after each command: a row whose tabs
// changed, both rows of a move, the column that lost a row; a selection or
// a new height replaces nothing.
TEST(LayoutCommands, TheNextReplyReplacesWhatACommandReshaped) {
  // `replaced` lists the ids in the order in which the reply replaces them, each followed by a
  // blank.
  const struct Case {
    const char* target;
    const char* query;
    std::string replaced;
  } cases[] = {
      {"c0p0", "format=tabselect&data=c0p0t1", ""},
      {"c0p0", "format=rowresize&data=100", ""},
      {"c0p0", "format=tabadd&data=units.html,0", "c0p0 "},
      {"c0p0", "format=tabclose&data=c0p0t1", "c0p0 "},
      {"c0", "format=tabmoveandsort&data=c0p0,c0p3,c0p0t2,0", "c0p0 c0p3 "},
      {"c0", "format=rowclose&data=c0p3", "c0 "},
      {"c0", "format=rowadd&data=,0", "c0 "},
  };
  // Captures the id of an element that the reply replaces as a whole. Other updates, such as a new
  // row height, do not match.
  static const boost::regex replacement("childid=\"([^\"]*)\" type=\"replace\"");
  // Writes one reply for the column and collects the replaced ids. Writing also uses up the
  // pending changes, so a second call without a command in between gives an empty string.
  const auto replacedIn = [](HTMLColumn& column) {
    ResponseBuilder builder(false);
    column.writeUpdate(builder.createResponseChunk(), builder);
    std::string ids;
    for (const auto& chunk : builder.chunks()) {
      // The text needs a variable of its own, because the regex iterator refers into the string
      // while it runs.
      const std::string text = chunk->str();
      for (boost::sregex_iterator it(text.begin(), text.end(), replacement), end; it != end; ++it) {
        ids += (*it)[1] + " ";
      }
    }
    return ids;
  };
  for (const Case& c : cases) {
    LayoutFixture l;
    l.twoRows();
    // The rows are new as well, but they are written inside the column's replacement and so do not
    // appear on their own.
    ASSERT_EQ(replacedIn(*l.column), "c0 ") << "the first reply holds the column";
    // With nothing left pending, whatever the next reply replaces comes from the command alone.
    ASSERT_EQ(replacedIn(*l.column), "");
    l.s.ids.get(c.target)->action(CmdParser(std::string("action=command&id=") + c.target + "&" + c.query));
    EXPECT_EQ(replacedIn(*l.column), c.replaced) << c.query;
  }
}

// A restore that misses a required element stops there: what it changed
// before stays, and nothing after it happens.
TEST(LayoutCommands, ARestoreStopsAtAMissingElementAndKeepsWhatItChanged) {
  const std::string before = "c0p0 600 [c0p0t1 c0p0t2*] | c0p3 470 [c0p3t4*]";
  // New rows stand beside the old until all have loaded, so a failure at the second leaves four
  // rows and the one tab already queued. The height "tall" falls back to the new row's own 10. In
  // the last case 100 is held at 600, as the old tabs are still there when the height is set.
  // Afterwards their ids remain in the order without a mark, since the tabs are gone, and both
  // entries are queued whatever their element names.
  const struct Case {
    const char* name;
    const char* target;
    std::string settings;
    std::string layout;
    std::size_t delayed;
    std::string failure;
  } cases[] = {
      {"a column without rows", "c0", "<column/>", before, 0, "No such node (rows)"},
      {"a column with no row entries", "c0", "<column><rows/></column>", "", 0, ""},
      {"a row without tabs after a good one", "c0",
       "<column><rows><row><row_height>700</row_height><tabs><tab html-name='units.html'/></tabs></row>"
       "<r><row_height>500</row_height></r></rows></column>",
       before + " | c0p5 700 [] | c0p6 500 []", 1, "No such node (tabs)"},
      {"a row height that is no number", "c0",
       "<column><rows><x><row_height>tall</row_height><tabs/></x></rows></column>", "c0p5 10 []", 0, ""},
      {"a row without tabs keeps its tabs and takes its height", "c0p0", "<row><row_height>700</row_height></row>",
       "c0p0 700 [c0p0t1 c0p0t2*] | c0p3 470 [c0p3t4*]", 0, "No such node (tabs)"},
      {"a row keeps no tab but its height and queues each entry", "c0p0",
       "<row><row_height>100</row_height><tabs><tab html-name='units.html'/><x html-name='single.html'/></tabs></row>",
       "c0p0 600 [c0p0t1 c0p0t2] | c0p3 470 [c0p3t4*]", 2, ""},
  };
  for (const Case& c : cases) {
    LayoutFixture l;
    l.twoRows();
    pt::ptree read;
    std::istringstream text(c.settings);
    pt::read_xml(text, read, pt::xml_parser::trim_whitespace);
    // Passes the root element's content, so the same call serves column and row settings. The
    // version matters only to the tabs, which are merely queued here.
    const std::string failure = failureOf([&] { l.s.ids.get(c.target)->loadSettings(read.begin()->second, 2); });
    if (c.failure.empty()) {
      EXPECT_EQ(failure, "no failure") << c.name;
    } else {
      EXPECT_NE(failure.find(c.failure), std::string::npos) << c.name << ": " << failure;
    }
    EXPECT_EQ(l.layout(), c.layout) << c.name;
    // Commands queued before a failure are not taken back.
    EXPECT_EQ(l.s.delayed.size(), c.delayed) << c.name;
  }
}

// Tries each name on a row and on the column, where a new row would open the page. A refusal is no
// exception: the command returns normally, the layout stays, and only the dialog tells.
// sub/single.html is refused too, as a page file has to be a single name, and link.html because it
// resolves outside the folder.
TEST(LayoutCommands, PageFileNamesLeadingOutOfTheResourceFolderAreRefused) {
  const std::string before = "c0p0 600 [c0p0t1 c0p0t2*] | c0p3 470 [c0p3t4*]";
  for (const char* name : {"../outside.html", "link.html", "/etc/hostname", "sub/single.html", "..", ""}) {
    for (const std::string target : {"c0p0", "c0"}) {
      LayoutFixture l;
      l.twoRows();
      // The name is encoded so that its special characters reach the command as data and not as
      // part of the query.
      const std::string data = CmdParser::encodeValue(name) + (target == "c0" ? ",0" : ",0");
      const CmdParser command("action=command&id=" + target + "&format=" + (target == "c0" ? "rowadd" : "tabadd") +
                              "&data=" + data);
      EXPECT_EQ(failureOf([&] { l.s.ids.get(target)->action(command); }), "no failure") << name;
      // With an empty name the column adds the empty row c0p5, while a row refuses the empty name
      // like the others.
      EXPECT_EQ(l.layout(), std::string(name).empty() && target == "c0" ? before + " | c0p5 10 []" : before)
          << target << " " << name;
      if (std::string(name).empty() && target == "c0") continue;  // an empty name asks for an empty row
      EXPECT_NE(l.dialog().find("is refused"), std::string::npos) << target << " " << name;
    }
  }
}

// Saves one fixture's layout to XML, adds three awkward tab entries and restores the text in a
// second fixture. It then plays the polls by hand, running one queued command at a time and
// checking the layout after each.
TEST(LayoutCommands, SavedLayoutComesBackOneTabPerPoll) {
  LayoutFixture saved;
  saved.twoRows();
  // Raises the row from 600 to 650, a height that no minimum would produce, so the restored value
  // must come from the file.
  saved.row("c0p0")->action(CmdParser("action=command&id=c0p0&format=rowresize&data=50"));
  saved.row("c0p0")->action(CmdParser("action=command&id=c0p0&format=tabselect&data=c0p0t1"));
  // Marks the figure on the demod tab's second page, so a mix-up of pages in the restore would
  // show.
  std::dynamic_pointer_cast<NoteFigure>(saved.s.ids.get("c0p0t2p2cfn"))->note = "second demod";
  pt::ptree tree;
  saved.column->saveSettings(tree.add_child("column", pt::ptree()));
  // An older file's family page, a name leading out of the folder, a
  // missing page: the others are restored around them.
  pt::ptree& tabs = tree.get_child("column.rows").begin()->second.get_child("tabs");
  tabs.add_child("tab", pt::ptree()).put("<xmlattr>.html-name", "demodwx.html");
  tabs.add_child("tab", pt::ptree()).put("<xmlattr>.html-name", "../outside.html");
  tabs.add_child("tab", pt::ptree()).put("<xmlattr>.html-name", "missing.html");

  std::ostringstream xml;
  pt::write_xml(xml, tree);
  // The saved tabs follow the button order and carry their file name as an attribute. Every page
  // has its own element, even where its note is empty.
  EXPECT_NE(xml.str().find("<column><rows><row><row_height>650</row_height><tabs>"
                           "<tab html-name=\"single.html\"><pages><page><figures><figure><note/></figure>"
                           "</figures></page></pages></tab>"
                           "<tab html-name=\"demod.html\"><pages><page><figures><figure><note/></figure></figures>"
                           "</page><page><figures><figure><note>second demod</note></figure></figures></page>"
                           "</pages></tab>"),
            std::string::npos)
      << xml.str();

  // This fixture has its own two rows, which the restore must replace. They have used the numbers
  // 0 to 4, so the restored rows are c0p5 and c0p6.
  LayoutFixture restored;
  restored.twoRows();
  pt::ptree read;
  std::istringstream text(xml.str());
  pt::read_xml(text, read, pt::xml_parser::trim_whitespace);
  restored.column->loadSettings(read.get_child("column"), 2);
  EXPECT_EQ(restored.layout(), "c0p5 650 [] | c0p6 470 []") << "rows at once, with their heights";
  // The first row queues its two saved tabs and the three added entries, the second row its one
  // tab. The loop below takes the front of the queue each time and relies on this count.
  ASSERT_EQ(restored.s.delayed.size(), 6u);
  EXPECT_FALSE(restored.s.ids.has("c0p0")) << "the old rows are gone";

  // Each restored tab is shown as it arrives, so the last one to succeed ends up shown, whichever
  // was selected when saving. The refused name uses up no number, but missing.html takes 10 before
  // it fails, so the last tab is c0p6t11.
  const std::vector<std::string> afterEachPoll = {
      "c0p5 650 [c0p5t7*] | c0p6 470 []",
      "c0p5 650 [c0p5t7 c0p5t8*] | c0p6 470 []",
      "c0p5 650 [c0p5t7 c0p5t8 c0p5t9*] | c0p6 470 []",
      "c0p5 650 [c0p5t7 c0p5t8 c0p5t9*] | c0p6 470 []",
      "c0p5 650 [c0p5t7 c0p5t8 c0p5t9*] | c0p6 470 []",
      "c0p5 650 [c0p5t7 c0p5t8 c0p5t9*] | c0p6 470 [c0p6t11*]",
  };
  for (std::size_t poll = 0; poll < afterEachPoll.size(); ++poll) {
    const auto command = restored.s.delayed.front();
    // Taken off the queue before it runs, so a command that fails is not tried again and the next
    // poll goes on with the following tab.
    restored.s.delayed.pop_front();
    // The command carries the id of the row that queued it, and that row is looked up anew at each
    // poll.
    const std::string failure = failureOf([&] { restored.s.ids.get(command->getId())->action(*command); });
    // Only poll 4, the entry for missing.html, may fail over that file.
    EXPECT_EQ(failure.find("missing.html") != std::string::npos, poll == 4) << poll << ": " << failure;
    EXPECT_EQ(restored.layout(), afterEachPoll[poll]) << poll;
    // The refusal comes at poll 3, and nothing clears the dialog text afterwards, so it is still
    // there in the later polls.
    EXPECT_EQ(restored.dialog().find("is refused") != std::string::npos, poll >= 3) << poll;
  }
  const auto demod = std::dynamic_pointer_cast<HTMLTab>(restored.s.ids.get("c0p5t8"));
  EXPECT_EQ(demod->pages().size(), 2u);
  // The note came back on the second page, and "@2" shows that the version given to the column
  // reached the figure through the queued command.
  EXPECT_EQ(std::dynamic_pointer_cast<NoteFigure>(restored.s.ids.get("c0p5t8p2cfn"))->note, "second demod@2");
  // The fixture has no file demodwx.html, yet the entry came back as a tab with the demod label
  // class.
  EXPECT_EQ(std::dynamic_pointer_cast<HTMLTab>(restored.s.ids.get("c0p5t9"))->labelClass(), "demod-tab");

  // A tab load sent by the browser is no delayed command.
  EXPECT_NE(failureOf([&] { restored.row("c0p5")->action(CmdParser("action=command&id=c0p5&format=tabload")); }),
            "no failure");
}

// In the older form the figures stand directly in the tab's node. Both unit pages read that one
// node, so both figures end up with the same note.
TEST(LayoutCommands, OlderSettingsGiveEveryPageTheTabsNode) {
  LayoutFixture l;
  auto tab = l.column->addRow()->addTab("units.html", 0);
  pt::ptree node;
  // The dotted path creates the nested nodes, and there is no "pages" level among them.
  node.put("figures.figure.note", "shared");
  tab->loadSettings(node, 1);
  for (const char* id : {"c0p0t1p1cfn", "c0p0t1p2cfn"}) {
    EXPECT_EQ(std::dynamic_pointer_cast<NoteFigure>(l.s.ids.get(id))->note, "shared@1") << id;
  }
  // The same node read as version 2 fails, because that form looks for "pages" before it restores
  // a page.
  EXPECT_NE(failureOf([&] { tab->loadSettings(node, 2); }).find("pages"), std::string::npos)
      << "newer files need the pages level";
  EXPECT_NE(failureOf([&] { tab->loadSettings(node, -1); }).find("pages"), std::string::npos)
      << "the version is compared unsigned";
}

}  // namespace
}  // namespace test
}  // namespace norvex
