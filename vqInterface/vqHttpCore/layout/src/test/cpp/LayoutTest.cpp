// Columns, rows, tabs and pages: the pages a tab makes from its rule, which
// page is shown, the markup and data each writes, and how sizes pass down.

#include "HTMLLayout.hpp"
#include "HTMLObjectDiv.hpp"
#include "LogRecorder.hpp"
#include "PageFixture.hpp"
#include "ScriptedDevice.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <fstream>
#include <sstream>

namespace norvex {
namespace test {
namespace {

namespace pt = boost::property_tree;
using impl::HTMLColumn;
using impl::HTMLPage;
using impl::HTMLRow;
using impl::HTMLTab;

// The rules cover the cases apart. "demod" has a feature and an allsource, so it makes an All page
// and one page per demodulator; "units" has the feature alone. "single" and "inout" have no
// feature and make one page. The minWidth "x" is no number, and the tab then gets the same 700 as
// a rule without one.
const char* const kRules = R"(<config>
  <rule data-vqconfig="content" backingClass="HTMLObjectDiv" format="string"/>
  <rule data-vqconfig="demod" feature="demods" displayName="Demods" allsource="all.html" minHeight="600"/>
  <rule data-vqconfig="units" feature="demods"/>
  <rule data-vqconfig="single" displayName="A &lt;b&gt;" minWidth="900"/>
  <rule data-vqconfig="inout" displayName="In/Out" minWidth="x"/>
</config>)";

// Only $title$ is filled in when the files are written. $tab$ and $alias$ stay in the file for the
// page to expand, so the tests can see what each page puts there.
const char* const kContent =
    "<div><div id=\"$tab$\" data-vqconfig=\"content\" data-vqpath=\"/local/$tab$/v\">$title$ $alias$</div></div>";

struct LayoutSession {
  ScriptedDevice scripted{
      "dev1234", "QMBLI", {"/DEV1234/DEMODS/0", "/DEV1234/DEMODS/1", "/DEV1234/DEMODS/2", "/DEV1234/DEMODS/3"}};
  // Declared after scripted and so destroyed before it: the session holds a device that scripted
  // handed out.
  PageSession s;

  // The rules and all the files must be in place before tab() is called, since the tests look at
  // the pages as soon as init() returns.
  LayoutSession() {
    s.device = scripted.detect("dev1234");
    s.readRules(kRules);
    for (const char* file : {"demod.html", "units.html", "single.html", "inout.html", "all.html"}) {
      std::ofstream(s.folder + "/" + file)
          << boost::algorithm::replace_all_copy(std::string(kContent), "$title$", file);
    }
  }

  // The default row id "r" belongs to no row object, so such a tab is tested by itself. Tests that
  // need a real row pass its id and add the tab to it.
  std::shared_ptr<HTMLTab> tab(const std::string& id, const std::string& file, const std::string& row = "r") {
    auto made = std::make_shared<HTMLTab>(id, row, &s.context, file);
    made->init();
    return made;
  }

  // A page counts as shown when the object registered under its content id is not suppressed. The
  // lookup is used unchecked, so the page's content must already be registered.
  bool visible(const HTMLPage& page) { return !s.ids.get(page.contentId())->suppressed(); }
};

// Every chunk one write of the object fills, separated by "|".
std::string written(HTMLObjectBase& object, bool insideReplacement = false) {
  ResponseBuilder builder(false);
  ResponseChunk& chunk = builder.createResponseChunk();
  // Puts the chunk in the state it has while an outer object is writing its replacement, so the
  // object under test writes its markup without a data element around it.
  if (insideReplacement) chunk.dataAcquire();
  object.writeUpdate(chunk, builder);
  std::string text;
  // Objects may add chunks to the builder while they write. If the first chunk stays empty and a
  // second is added, the text therefore begins with "|".
  for (std::size_t i = 0; i < builder.chunks().size(); ++i) text += (i == 0 ? "" : "|") + builder.chunks()[i]->str();
  return text;
}

TEST(Layout, TabsMakeTheirPagesFromTheirRules) {
  const struct Case {
    const char* file;
    std::vector<std::string> pages;
    std::vector<std::size_t> indices;
    std::vector<bool> visible;
    std::uint64_t pageCount;
    std::int64_t minWidth, minHeight;
    const char* displayName;
  } cases[] = {
      {"single.html", {"tp1"}, {0}, {true}, 0, 900, 470, "A <b>"},
      {"inout.html", {"tp1"}, {0}, {true}, 0, 700, 470, "In/Out"},
      {"demod.html",
       {"tpall", "tp1", "tp2", "tp3", "tp4"},
       {0, 0, 1, 2, 3},
       {true, false, false, false, false},
       4,
       700,
       600,
       "Demods"},
      {"units.html", {"tp1", "tp2", "tp3", "tp4"}, {0, 1, 2, 3}, {true, false, false, false}, 4, 700, 470, ""},
  };
  // Every case names its tab "t", so page ids such as "tp1" come back in each; a new session keeps
  // their registrations apart.
  for (const Case& c : cases) {
    LayoutSession l;
    auto tab = l.tab("t", c.file);
    std::vector<std::string> ids;
    std::vector<std::size_t> indices;
    std::vector<bool> visible;
    for (const auto& page : tab->pages()) {
      ids.push_back(page->id());
      // The index is the unit and not the position in pages(): with an All page in front, "tp1"
      // has position 1 but index 0, and the All page has index 0 too.
      indices.push_back(page->index());
      visible.push_back(l.visible(*page));
    }
    EXPECT_EQ(ids, c.pages) << c.file;
    EXPECT_EQ(indices, c.indices) << c.file;
    EXPECT_EQ(visible, c.visible) << c.file;
    // Counts the units of the feature, not the pages: 4 for "demod.html" with its five pages, and
    // 0 for a tab without a feature although it has one page.
    EXPECT_EQ(tab->pageCount(), c.pageCount) << c.file;
    EXPECT_EQ(tab->minWidth(), c.minWidth) << c.file;
    EXPECT_EQ(tab->minHeight(), c.minHeight) << c.file;
    EXPECT_EQ(tab->displayName(), c.displayName) << c.file;
  }
  LayoutSession l;
  auto demods = l.tab("t", "demod.html");
  EXPECT_EQ(demods->labelClass(), "demod-tab");
  // Position 2 is "tp2" because the All page holds position 0. Its index is 1, while $alias$ came
  // out as 2, so the alias counts from one.
  const std::string& content = demods->pages()[2]->content();
  EXPECT_EQ(content,
            "\n<div><div id=\"tp2cf\" data-vqpath=\"/local/tp2cf/v\" data-vqparent=\"tp2\">demod.html 2</div>"
            "</div>")
      << "the declaration is gone, the page's own macros and its content id are in";
  // The All page takes its markup from the allsource file, and its $alias$ stays as written.
  EXPECT_NE(demods->pages()[0]->content().find(">all.html $alias$<"), std::string::npos) << "the All page has no unit";
}

TEST(Layout, TheSelectedPageIsShown) {
  LayoutSession l;
  auto tab = l.tab("t", "demod.html");
  const std::string path = "/local/t/pagetabsel";
  // One digit per page in the order of pages(), All page first: "00100" means that only "tp2" is
  // shown.
  const auto shownPages = [&] {
    std::string shown;
    for (const auto& page : tab->pages()) shown += l.visible(*page) ? "1" : "0";
    return shown;
  };
  // Nothing has been set at the path yet, and the tab starts with its first page.
  tab->show(true);
  EXPECT_EQ(shownPages(), "10000");
  // The value is a position in pages(), so 2 picks "tp2" and not the page whose index is 2.
  l.s.paths.set(path, std::int64_t(2));
  l.s.update();
  EXPECT_EQ(shownPages(), "00100");
  // Five pages allow 0 to 4, so these are the nearest values outside on either side.
  for (const std::int64_t bad : {5, -1}) {
    l.s.paths.set(path, bad);
    // Setting the path succeeds; the failure comes out of the update that delivers the value to
    // the tab.
    EXPECT_EQ(changeFailureOf([&] { l.s.update(); }), "Selected page is out of range") << bad;
    // This second update must go through without a failure, which shows that the bad value does
    // not come up again.
    l.s.update();
    EXPECT_EQ(shownPages(), "00100") << bad << ": the page held before is back";
  }
  l.s.paths.set(path, std::int64_t(4));
  l.s.update();
  EXPECT_EQ(shownPages(), "00001");
  tab->show(false);
  EXPECT_EQ(shownPages(), "00000");
  // A selection made while the tab is hidden is kept: no page appears now, but show(true) below
  // brings up page 1 and not page 4 from before.
  l.s.paths.set(path, std::int64_t(1));
  l.s.update();
  EXPECT_EQ(shownPages(), "00000") << "a hidden tab shows no page";
  tab->show(true);
  EXPECT_EQ(shownPages(), "01000");
}

TEST(Layout, ColumnRowAndTabMarkup) {
  LayoutSession l;
  auto column = std::make_shared<HTMLColumn>("c0", "mainframe", &l.s.context);
  column->registerId();
  // The height of 10 is far below what the row needs. It does not limit the row, which ends at
  // 470.
  column->setSize(1000, 10);
  auto row = std::make_shared<HTMLRow>("c0p0", "c0", &l.s.context);
  column->addChild(row);
  auto tab = l.tab("c0p0t1", "single.html", "c0p0");
  row->addChild(tab);
  row->insertTabId("c0p0t1", 0);
  // An id for which the row has no tab is left out of the markup: the expected list has no item
  // for "missing".
  row->insertTabId("missing", 9);
  // The selection shows up twice in the markup, as "selected" on the list item and as "show" on
  // the tab's frame.
  row->selectTab("c0p0t1");
  column->onResize(column->width(), column->height());
  EXPECT_EQ(row->height(), 470) << "raised to its tab's minimum by the column";

  // One replacement holds the column with its row, tab and page, none of which opens a data
  // element of its own. The content's value follows in a second chunk, after the markup that
  // creates its element. The display name was read from the rule as "A <b>" and is escaped again
  // here.
  EXPECT_EQ(written(*column),
            "<data childid=\"c0\" type=\"replace\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
            "<div id=\"c0\" class=\"column\">"
            "<div id=\"c0p0\" class=\"container\"><ul id=\"c0p0tw\" class=\"tab\">\n"
            "<li data-eventhandler=\"c0p0\" id=\"c0p0t1\" class=\"tabbtn tabselect selected\">"
            "<label for=\"c0p0t1f\" class=\"single-tab\">A &lt;b&gt;</label>\n"
            "<div class=\"tabclose close\"></div>\n</li>\n"
            "<li style=\"display:none\" data-eventhandler=\"c0p0\" id=\"c0p0tf\" "
            "class=\"tabbtn tabaddtab tab-placeholder\"><label></label>\n</li>\n</ul>\n"
            "<div data-eventhandler=\"c0\" data-vqparent=\"c0p0\" id=\"c0p0fr\" class=\"rowctrl\">\n"
            "<button type=\"button\" class=\"tabaddrow\">Add Row</button>\n<div class=\"tabrowclose close\"></div>\n"
            "</div>\n"
            "<div style=\"height:470px;\" id=\"c0p0pf\" class=\"row\">"
            "<div id=\"c0p0t1f\" class=\"pageframe tab-content show\"><div id=\"c0p0t1fp\" class=\"page\">"
            "<div id=\"c0p0t1p1c\">\n<div><div id=\"c0p0t1p1cf\" data-vqpath=\"/local/c0p0t1p1cf/v\" "
            "data-vqparent=\"c0p0t1p1\">single.html $alias$</div></div></div>\n"
            "</div>\n</div>\n</div>\n"
            "<div data-eventhandler=\"c0p0\" class=\"separator-evt\"></div>\n</div>\n</div>\n</html>\n</data>\n"
            "|<data childid=\"c0p0t1p1cf\" type=\"string\" ></data>\n");

  // Alone, an unchanged row that is not rebuilt sends only its height.
  row->setHeight(520);
  EXPECT_EQ(written(*column), "<data childid=\"c0p0pf\" type=\"attribute\">{\"style\": \"height:520px;\"}</data>\n");
  // Without this mark the row would have nothing to write after the last call. Position 0 in the
  // next check means that no data element comes before the division.
  row->markChanged();
  EXPECT_EQ(written(*row, true).find("<div id=\"c0p0\" class=\"container\">"), 0u)
      << "inside its column's replacement it writes in full";
}

TEST(Layout, SideTabsAndTheSelectionFollowTheMarkup) {
  LayoutSession l;
  auto tab = l.tab("t", "units.html");
  tab->show(true);
  const std::string text = written(*tab);
  const std::string sideTabs =
      "<div data-vqpath=\"/local/t/pagetabsel\" id=\"tpagetab\" class=\"sidetabs plot_tabs\"><ul>\n"
      "<li class=\"tabbtn\"><label for=\"tp1c\">1</label>\n</li>\n<li class=\"tabbtn\"><label for=\"tp2c\">2</label>\n"
      "</li>\n<li class=\"tabbtn\"><label for=\"tp3c\">3</label>\n</li>\n<li class=\"tabbtn\"><label "
      "for=\"tp4c\">4</label>\n</li>\n</ul>\n<div id=\"tp1c\">";
  // The position must equal the length of the two opening divisions, so the side tabs come
  // directly after them and nothing stands in front.
  EXPECT_EQ(text.find(sideTabs), std::string("<div id=\"tf\" class=\"pageframe tab-content show\">"
                                             "<div id=\"tfp\" class=\"page\">")
                                     .size())
      << text;
  // The last chunk carries the selection as a position, 0 for the first page. It refers to the
  // element "tpagetab", which the markup before it has to create first.
  EXPECT_EQ(text.substr(text.rfind('|')), "|<data childid=\"tpagetab\" type=\"int\">0</data>\n")
      << "the selection comes after the markup of the side tabs";
  EXPECT_NE(text.find("|<data childid=\"tp1cf\""), std::string::npos);
  EXPECT_EQ(text.find("childid=\"tp2cf\""), std::string::npos) << "hidden pages write no content values";
}

TEST(Layout, SizesPassDown) {
  LayoutSession l;
  auto column = std::make_shared<HTMLColumn>("c0", "mainframe", &l.s.context);
  column->registerId();
  auto row = std::make_shared<HTMLRow>("c0p0", "c0", &l.s.context);
  column->addChild(row);
  auto small = l.tab("t1", "single.html", "c0p0");
  auto tall = l.tab("t2", "demod.html", "c0p0");
  row->addChild(small);
  row->addChild(tall);
  // The row takes the largest minimum in each direction, and not from the same tab: the height
  // from max(470, 600) = 600, the width from max(900, 700) = 900.
  EXPECT_EQ(row->minHeight(), 600);
  EXPECT_EQ(row->minWidth(), 900);
  // The row's minimum stops at the row; the column does not take it over.
  EXPECT_EQ(column->minWidth(), 0);
  // A height below the minimum is raised without a failure, here from 100 to 600.
  row->setHeight(100);
  EXPECT_EQ(row->height(), 600);

  column->setSize(1200, 10);
  // The sizes passed here are not the new ones: the row gets 1200, the column's own width, and not
  // 1. setSize() stores the width and onResize() hands it down.
  column->onResize(1, 10);
  EXPECT_EQ(row->width(), 1200);
  EXPECT_EQ(row->height(), 600) << "rows keep their heights";
  EXPECT_EQ(small->width(), 1200);
  EXPECT_EQ(small->pages()[0]->width(), 1200) << "a tab without side tabs gives its pages its width";
  // The side tabs take 41 from the width of the pages, which leaves 1159; the height is passed on
  // whole.
  EXPECT_EQ(tall->pages()[3]->width(), 1200 - 41);
  EXPECT_EQ(tall->pages()[3]->height(), 600);

  // A height goes from the row through its tabs to their pages at once, with no onResize() on the
  // column.
  row->setHeight(800);
  EXPECT_EQ(tall->height(), 800);
  EXPECT_EQ(tall->pages()[0]->height(), 800);
  column->setSize(500, 10);
  column->onResize(1200, 10);
  // The row's minimum beats the column's 500. Both tabs share the row's width, so the tall one
  // gets 900 although 700 would do for it.
  EXPECT_EQ(row->width(), 900) << "not below the widest tab's minimum";
  EXPECT_EQ(tall->width(), 900);
}

// A division's values: its own data elements, after the markup.
TEST(Layout, DivisionValues) {
  LayoutSession l;
  auto owner = std::make_shared<impl::HTMLObjectDiv>("owner", "string", "", &l.s.context);
  owner->addPaths({"/local/a"});
  // The owner has no parent here to set it up, so its path and subscription are made by hand; the
  // pair gets its paths through addChild().
  owner->activateSubscriptions();
  auto pair = std::make_shared<impl::HTMLObjectDiv>("pair", "int", "owner", &l.s.context);
  // Two paths make two data elements, told apart by their index in the order of the list.
  owner->addChild(pair, {"/local/b", "/local/c"});
  l.s.paths.set("/local/a", std::string("x&y"));
  l.s.paths.set("/local/c", std::int64_t(7));
  l.s.update();
  // The first chunk stays empty as no markup is due, and each object puts its values in a chunk of
  // its own. "/local/b" was never set and is written as 0.
  EXPECT_EQ(written(*owner),
            "|<data childid=\"owner\" type=\"string\" >x&amp;y</data>\n"
            "|<data childid=\"pair\" type=\"int\" index=\"0\" >0</data>\n"
            "<data childid=\"pair\" type=\"int\" index=\"1\" >7</data>\n");
  // With nothing changed not even an empty chunk is added, or a "|" would show.
  EXPECT_EQ(written(*owner), "");
  l.s.paths.set("/local/c", std::int64_t(8));
  l.s.update();
  // One changed path sends all values of its object again, including the unchanged index 0, while
  // the owner, whose value is the same, sends nothing.
  EXPECT_EQ(written(*owner),
            "|<data childid=\"pair\" type=\"int\" index=\"0\" >0</data>\n"
            "<data childid=\"pair\" type=\"int\" index=\"1\" >8</data>\n");
}

// A tab restores its pages from the saved entries in order; a file with
// fewer or more entries than the tab has pages restores those that match
// and says which way it differs; the older form reads the tab's own node.
TEST(Layout, ATabSaysWhenTheSavedPagesDoNotMatchItsOwn) {
  // Both messages speak from the tab's side: "more" is expected when the file has fewer entries,
  // as with 3 entries for 5 pages.
  const std::string more = "Tab Demods has more pages than in the settings file. Only matching pages loaded.";
  const std::string less = "Tab Demods has less pages than in the settings file. Only matching pages loaded.";
  const struct Case {
    const char* name;
    int version;
    int entries;  // saved page entries; -1 for none at all
    std::vector<std::string> warned;
  } cases[] = {
      {"one entry per page", 2, 5, {}},
      {"fewer entries", 2, 3, {more}},
      {"more entries", 2, 7, {less}},
      {"the older form", 1, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutSession l;
    auto tab = l.tab("t", "demod.html");
    ASSERT_EQ(tab->pages().size(), 5u) << "the All page and four demodulators";
    pt::ptree node;
    // With -1 the node gets no "pages" at all, unlike a list with 0 entries.
    if (c.entries >= 0) {
      pt::ptree& pages = node.add_child("pages", pt::ptree());
      // add_child() appends even if the key is there already, so the entries all stand side by
      // side under "page".
      for (int i = 0; i < c.entries; ++i) pages.add_child("page", pt::ptree());
    }
    // Started after the tab is made, so that what it records comes from loading.
    test::LogRecorder log;
    EXPECT_NO_THROW(tab->loadSettings(node, c.version));
    std::vector<std::string> warned = log.startingWith(logging::warning, "Tab ");
    EXPECT_EQ(warned, c.warned);
  }
  // A saved tab without its pages is no settings file of this form.
  LayoutSession l;
  auto tab = l.tab("t", "demod.html");
  // Version 2 needs the "pages" node; the same empty node is accepted as version 1 in the last
  // case above.
  EXPECT_ANY_THROW(tab->loadSettings(pt::ptree(), 2));

  // What a tab saves it restores without a word.
  pt::ptree saved;
  tab->saveSettings(saved);
  // The All page is saved like the others, which keeps entries and pages in step when they are
  // matched by order.
  EXPECT_EQ(saved.get_child("pages").size(), 5u);
  test::LogRecorder log;
  tab->loadSettings(saved, 2);
  EXPECT_TRUE(log.startingWith(logging::warning, "").empty());
}

}  // namespace
}  // namespace test
}  // namespace norvex
