// The walk over the page description: includes and macros, the device-type
// filter, one object per element with an id (class, format, paths, index and
// parent from the element and its rule), the annotations left for the
// browser, and the errors of bad pages.

#include "HTMLObjectDiv.hpp"
#include "HTMLObjectEdit.hpp"
#include "LogRecorder.hpp"
#include "PageBuilder.hpp"
#include "PageFixture.hpp"
#include "ScriptedDevice.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <fstream>
#include <sstream>

namespace norvex {
namespace test {
namespace {

namespace pt = boost::property_tree;

// The rules the test pages name. "panel" makes a division, "a" brings a format, two states and
// options, "gap" stands for an element without object, "bogus" names a class that is in no table,
// and the last one gives text inputs their default format.
const char* const kRules = R"(<config>
  <rule data-vqconfig="panel" backingClass="HTMLObjectDiv" format="string"/>
  <rule data-vqconfig="a" format="int" disabled="true" hidden="true">
    <option value="1">One</option><option value="2">Two</option>
  </rule>
  <rule data-vqconfig="gap" backingClass="[placeholder]"/>
  <rule data-vqconfig="bogus" backingClass="HTMLNoSuchThing"/>
  <rule data-vqconfig="default.input.text" format="string"/>
</config>)";

// A session with a detected four-demodulator device, the rules above and
// page files written into its resource folder.
struct WalkSession {
  // The paths decide how many copies a repeated include makes: four DEMODS entries give four
  // units.
  ScriptedDevice scripted{"dev1234",
                          "QMBLI",
                          {"/DEV1234/DEMODS/0", "/DEV1234/DEMODS/1", "/DEV1234/DEMODS/2", "/DEV1234/DEMODS/3",
                           "/DEV1234/SIGOUTS/0", "/DEV1234/SIGOUTS/1"}};
  // Has to come before owner, which is built with the address of this session's context.
  PageSession s;
  std::shared_ptr<impl::HTMLObjectDiv> owner = std::make_shared<impl::HTMLObjectDiv>("mainframe", "root", "",
                                                                                     &s.context);

  // Device and rules are in place before a walk, since the device-type filter, the macros and the
  // backing classes depend on them. The owner is registered so that page objects can hang below
  // it.
  WalkSession() {
    s.device = scripted.detect("dev1234");
    s.readRules(kRules);
    owner->registerId();
  }

  // The stream is a temporary and closes at the end of the statement, so the file is complete when
  // a walk reads it.
  void file(const std::string& name, const std::string& text) { std::ofstream(s.folder + "/" + name) << text; }

  // Walks the page text and gives back the tree as changed by the walk.
  pt::ptree walk(const std::string& page) {
    std::istringstream in(page);
    pt::ptree tree;
    // Without trimming, the blanks between elements would stay in the tree and break the exact
    // text searches on the written page.
    pt::read_xml(in, tree, pt::xml_parser::trim_whitespace);
    // Edits the tree in place. "all" ends up as data-vqparent on the outermost annotated elements.
    createChildrenFromXml(*owner, tree, "all");
    return tree;
  }

  template <typename T>
  bool is(const std::string& id) {
    // An unknown id makes get() throw, so false means that the object exists but has another
    // class.
    return std::dynamic_pointer_cast<T>(s.ids.get(id)) != nullptr;
  }
};

TEST(PageWalk, CreatesObjectsAndAnnotatesThePage) {
  WalkSession w;
  // The including element is a div, and nothing comes of the p beside the div in this file:
  // wrongtag must get no object. $tab$ is also a parameter of the include, to show which of the
  // two wins.
  w.file("inc.html", "<div><span id=\"inc_$foo$_$tab$\" data-vqpath=\"/local/inc\"/></div><p><b id=\"wrongtag\"/></p>");
  w.file("unit.html", "<li id=\"u$index$_$alias$_$x$_$sigout0AmplitudeIndex$\" data-vqpath=\"/local/u$index$\"/>");
  LogRecorder log;
  // Each element stands for one case: a macro in an id, a rule found by a longer name, an .html
  // path that makes no object, matching and failing device types, a placeholder, an unknown rule,
  // and includes with and without a feature.
  const pt::ptree page = w.walk(R"(<html><body>
    <div id="main" data-vqconfig="panel" data-vqpath="/local/a,/local/b">
      <input id="f$id$" data-vqpath="/local/x" type="text"/>
      <input id="g" data-vqpath="/dev1234/oscs/0/freq" data-vqconfig="a.b.c" data-vqindex="3">
        <option>old</option>
      </input>
      <p id="nested" data-vqpath="nested.html"><input id="underMain" data-vqpath="/local/y"/></p>
    </div>
    <p id="later" data-vqpath="page.html"><span id="inner"/></p>
    <div data-vqdevicetype="WXLI|QMBLI"><input id="kept" data-vqpath="/dev1234/x"/><label id="bare"/></div>
    <div data-vqdevicetype="QMB"><input id="dropped"/></div>
    <input id="placeheld" data-vqconfig="gap"><span id="hiddenBelow"/></input>
    <input id="modulex" data-vqpath="/modulex" data-vqconfig="nosuch"/>
    <div data-vqinclude="inc.html?foo=1&amp;tab=x"/>
    <ul>
      <li data-vqincludemultiple="unit.html?feature=demods&amp;x=7"/>
      <li data-vqincludemultiple="unit.html?x=feature"/>
    </ul>
    <!-- no object here -->
  </body></html>)");

  // Classes: the rule's backing class, else an edit field by the first path.
  EXPECT_TRUE(w.is<impl::HTMLObjectDiv>("main"));
  EXPECT_TRUE(w.is<impl::HTMLObjectEditModule>("fmain")) << "the id macro of the enclosing element";
  EXPECT_TRUE(w.is<impl::HTMLObjectEdit>("g"));
  EXPECT_TRUE(w.is<impl::HTMLObjectEdit>("kept"));
  // The unknown rule costs only a warning; the field is still created from its path, with the
  // device class rather than the one for /local paths.
  EXPECT_TRUE(w.is<impl::HTMLObjectEdit>("modulex"));
  EXPECT_TRUE(w.is<impl::HTMLObjectEditModule>("inc_1_mainframecf")) << "device macros before the include's own";
  for (const char* absent : {"later", "inner", "nested", "dropped", "placeheld", "hiddenBelow", "wrongtag", "bare"}) {
    // Looking up a missing id throws, so the message serves as proof that no object was
    // registered.
    EXPECT_NE(failureOf([&] { w.s.ids.get(absent); }).find("is not found"), std::string::npos) << absent;
  }
  for (int n = 0; n < 4; ++n) {
    // For n = 0 this is u0_1_7_3: the index counts from 0, the alias from 1, 7 is x from the
    // query, and 3 is what sigout0AmplitudeIndex gives for this device.
    const std::string id = "u" + std::to_string(n) + "_" + std::to_string(n + 1) + "_7_3";
    EXPECT_TRUE(w.is<impl::HTMLObjectEditModule>(id)) << id;
  }

  // Nesting, formats, indices and event handlers.
  const auto main = w.s.ids.get("main");
  std::vector<std::string> children;
  for (const auto& child : main->children()) children.push_back(child->id());
  // Page order. underMain hangs directly on main, because the p around it has an .html path and
  // makes no object.
  EXPECT_EQ(children, (std::vector<std::string>{"fmain", "g", "underMain"}));
  EXPECT_EQ(main->paths(), (std::vector<std::string>{"/local/a", "/local/b"}));
  EXPECT_EQ(main->typeName(), "string");
  EXPECT_EQ(w.s.ids.get("fmain")->typeName(), "string") << "default.input.text";
  EXPECT_EQ(w.s.ids.get("g")->typeName(), "int") << "rule a for the name a.b.c";
  EXPECT_EQ(w.s.ids.get("kept")->typeName(), "double");
  EXPECT_EQ(w.s.ids.get("g")->index(), 3u);
  EXPECT_EQ(w.s.ids.get("fmain")->eventHandler(), "main");
  // The handler is the id of the enclosing object, so main names the owner and fmain names main.
  EXPECT_EQ(main->eventHandler(), "mainframe");
  EXPECT_EQ(w.s.ids.get("kept")->paths(), std::vector<std::string>{"/dev1234/x"});
  EXPECT_FALSE(w.s.paths.findHandler("")) << "an element without path shows nothing and subscribes nothing";

  // What the browser gets.
  const pt::ptree& body = page.get_child("html.body");
  // The body has several div children; the checks below rely on getting the first one, main.
  const pt::ptree& mainElement = body.get_child("div");
  EXPECT_EQ(mainElement.get("<xmlattr>.data-vqparent", ""), "all");
  EXPECT_FALSE(mainElement.get_optional<std::string>("<xmlattr>.data-vqconfig"));
  for (const auto& input : mainElement) {
    // The tree keeps the attributes and the nested p as children beside the inputs, so everything
    // else is skipped.
    if (input.first != "input") continue;
    // Not the same as the event handler: the browser gets mainframe for these inputs, though their
    // handler is main.
    EXPECT_EQ(input.second.get("<xmlattr>.data-vqparent", ""), "mainframe");
  }
  std::ostringstream written;
  pt::write_xml(written, page);
  const std::string text = written.str();
  // Shows three edits in one element: data-vqconfig is gone, disabled comes from rule "a", and the
  // rule's two options have taken the place of the old one.
  EXPECT_NE(text.find("id=\"g\" data-vqpath=\"/dev1234/oscs/0/freq\" data-vqindex=\"3\" data-vqparent=\"mainframe\" "
                      "disabled=\"true\"><option value=\"1\">One</option><option value=\"2\">Two</option></input>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("data-vqclass=\"input_string\""), std::string::npos) << "the text field's class";
  EXPECT_EQ(text.find("hidden="), std::string::npos) << "only the first state of the rule";
  EXPECT_EQ(text.find("data-vqdevicetype"), std::string::npos);
  EXPECT_EQ(text.find("data-vqinclude="), std::string::npos);
  // "feature" is only the value of x here, not a key, so the element stays in the page with its
  // attribute and is not repeated.
  EXPECT_NE(text.find("<li data-vqincludemultiple=\"unit.html?x=feature\""), std::string::npos);
  EXPECT_EQ(text.find("id=\"dropped\""), std::string::npos);
  EXPECT_NE(text.find("<label id=\"bare\"/>"), std::string::npos) << "markup only";
  EXPECT_NE(text.find("id=\"later\" data-vqpath=\"page.html\" data-vqparent=\"all\"><span id=\"inner\"/>"),
            std::string::npos);

  EXPECT_EQ(log.count(logging::warning, "Rule 'nosuch' not found."), 1u);
  // An input needs the warning when neither a rule nor its type gives a format. placeheld is
  // counted although it gets no object, while dropped is not, as the device filter removes it
  // first.
  EXPECT_EQ(log.count(logging::warning,
                      "Attention! Default format could not be derived for <input> and type=''. Using 'double'"),
            4u)
      << "kept, modulex, placeheld and underMain";
}

// Bad pages: the Part's errors, and what was created before stays.
TEST(PageWalk, BadPagesFailWithTheirErrors) {
  // In each page the faulty element follows a good one, so the loop can show that the good one
  // survives the error.
  const struct Case {
    const char* page;
    const char* error;
  } cases[] = {
      {"<div><p id=\"ok\" data-vqpath=\"/local/ok\"/><p id=\"x\" data-vqconfig=\"bogus\"/></div>",
       "Illegal backingClass"},
      {"<div><p id=\"ok\" data-vqpath=\"/local/ok\"/><p id=\"ok\" data-vqpath=\"/local/ok\"/></div>",
       "Object with id 'ok' is already registered."},
      {"<div><p id=\"ok\" data-vqpath=\"/local/ok\"/><p data-vqinclude=\"missing.html\"/></div>", "missing.html"},
      {"<div><p id=\"ok\" data-vqpath=\"/local/ok\"/><p data-vqinclude=\"broken.html\"/></div>", "broken.html"},
      {"<div><p id=\"ok\" data-vqpath=\"/local/ok\"/>"
       "<ul><li data-vqincludemultiple=\"unit.html?feature=wheels\"/></ul></div>",
       "Illegal feature wheels."},
  };
  for (const Case& c : cases) {
    // A new session for each case, because "ok" would otherwise be registered already by the case
    // before.
    WalkSession w;
    w.file("broken.html", "<div><p></div>");
    // Present so that the last case fails on its unknown feature and not on a missing file.
    w.file("unit.html", "<li/>");
    EXPECT_NE(failureOf([&] { w.walk(c.page); }).find(c.error), std::string::npos) << c.page;
    // The walk does not undo its work: objects made before the error stay registered.
    EXPECT_NO_THROW(w.s.ids.get("ok")) << c.page;
    EXPECT_NE(failureOf([&] { w.s.ids.get("x"); }).find("is not found"), std::string::npos);
  }
}

// The initial page is walked before a device is chosen: no units, no serial.
TEST(PageWalk, WithoutDeviceThereAreNoUnits) {
  // A plain session, with no device assigned, instead of the WalkSession of the other tests.
  PageSession s;
  auto owner = std::make_shared<impl::HTMLObjectDiv>("mainframe", "root", "", &s.context);
  owner->registerId();
  std::ofstream(s.folder + "/inc.html")
      << "<div><p id=\"n$demodsCount1$_$device$_$sigout1AmplitudeIndex$\" data-vqpath=\"/local/n\"/></div>";
  // The file exists, so an empty list can come only from the lack of units.
  std::ofstream(s.folder + "/unit.html") << "<li id=\"u$index$\"/>";
  std::istringstream in(
      "<div><div data-vqinclude=\"inc.html\"/>"
      "<ul><li data-vqincludemultiple=\"unit.html?feature=demods\"/></ul></div>");
  pt::ptree tree;
  pt::read_xml(in, tree, pt::xml_parser::trim_whitespace);
  createChildrenFromXml(*owner, tree, "all");
  // The macros still have to be replaced: demodsCount1 gives 1, device gives an empty text and
  // sigout1AmplitudeIndex gives 0, hence n1__0.
  EXPECT_NO_THROW(s.ids.get("n1__0"));
  // The li that carried the include is gone as well, not just left without copies.
  EXPECT_EQ(tree.get_child("div.ul").size(), 0u) << "no unit, no copy";
}

// A layer above fills the table with its own rows.
class Panel : public HTMLObjectBase {
public:
  Panel(const PageObjectArgs& a) : HTMLObjectBase(a.id, a.valueFormat, a.eventHandler, a.context), rule(a.rule) {}
  // A reference, not a copy: the rule has to outlive the panel, so it may be read only while the
  // session's rules exist.
  const ConfigRule& rule;
};

TEST(PageWalk, HigherLayersInstallTheirClasses) {
  // Starts from the widget table and replaces one row, so the other classes stay available to the
  // walk.
  PageObjectMakers table = widgetObjectMakers();
  table["HTMLObjectDiv"] = [](const PageObjectArgs& a) { return std::make_shared<Panel>(a); };
  installPageObjectMakers(table);
  WalkSession w;
  w.walk("<div><p id=\"main\" data-vqconfig=\"panel\"/></div>");
  // The installed table is shared by all sessions of the program. It is put back before the
  // assertions, so a failed ASSERT_TRUE cannot leave Panel behind for later tests.
  installPageObjectMakers(widgetObjectMakers());
  const auto panel = std::dynamic_pointer_cast<Panel>(w.s.ids.get("main"));
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->rule.ruleTree().get("<xmlattr>.backingClass", ""), "HTMLObjectDiv");
  // Same session and same rule, but a new id because "main" is taken. The class now comes from the
  // restored table.
  w.walk("<div><p id=\"other\" data-vqconfig=\"panel\"/></div>");
  EXPECT_TRUE(w.is<impl::HTMLObjectDiv>("other"));
}

// Sessions set the shipped table as the default; a test program's own table
// must not be replaced by the next session that starts.
TEST(PageWalk, AnInstalledTableKeepsPrecedenceOverTheDefault) {
  static PageObjectMakers panels = widgetObjectMakers();
  panels["HTMLObjectDiv"] = [](const PageObjectArgs& a) { return std::make_shared<Panel>(a); };
  installPageObjectMakers(panels);
  // The order is the point: the default arrives after an explicit install and must not displace
  // it, so the walk still makes a Panel.
  installDefaultPageObjectMakers(widgetObjectMakers());
  WalkSession w;
  w.walk("<div><p id=\"main\" data-vqconfig=\"panel\"/></div>");
  installPageObjectMakers(widgetObjectMakers());
  EXPECT_TRUE(std::dynamic_pointer_cast<Panel>(w.s.ids.get("main")));
}

TEST(PageWalk, ReadablePaths) {
  WalkSession w;
  // Each of the three parts keeps its slash but has no text, so only the slashes remain.
  EXPECT_EQ(pathToReadable(w.s.context, "/dev1/demods/0"), "///") << "no display texts";
  w.file("props.xml", R"(<signalProps>
    <nodeRule match="/dev1"><display>Device 1</display></nodeRule>
    <nodeRule match="/dev1/demods"><display>unused</display><treeDisplay>Demodulators</treeDisplay></nodeRule>
    <nodeRule match="/dev1/demods/0"><display>Demod 1</display></nodeRule>
    <nodeRule match="/dev1/demods/1"><display>in/out</display></nodeRule>
  </signalProps>)");
  // Reads the file just written, so it cannot be built earlier in the test.
  SignalProperties props(w.s.folder + "/props.xml");
  PageSession& s = w.s;
  // A second context over the same session that differs in its display texts; the session's own
  // context keeps showing none.
  SessionContext context(s.connection, s.carrier, s.device, s.config, props, s.ids, s.paths, s.pollTree, s.display,
                         s.streaming, s.modules, nullptr, s.localization, s.delayed);
  // treeDisplay wins over display for the middle part, which is why "unused" does not appear.
  EXPECT_EQ(pathToReadable(context, "/dev1/demods/0"), "/Device 1/Demodulators/Demod 1");
  // A slash inside a text would look like another level, so the part falls back to its own name,
  // 1. A part with no text at all is left empty, as in the next check.
  EXPECT_EQ(pathToReadable(context, "/dev1/demods/1"), "/Device 1/Demodulators/1") << "a text holding a slash";
  EXPECT_EQ(pathToReadable(context, "/dev1/x"), "/Device 1/");
  // Both an empty path and one without the leading slash are refused.
  for (const char* bad : {"", "dev1/x"}) {
    EXPECT_EQ(failureOf([&] { pathToReadable(w.s.context, bad); }), "Only full paths supported") << bad;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
