// A plot's settings, data download and figure download: settings round
// trips with and without groups in the versions that carry groups and those
// that do not, values of the wrong type, the saved figure of one and two
// plots read back by xmllint, the figure state restored after a failure,
// the text export, and outside texts that stay text in every fragment.

#include "AxisRendererLists.hpp"
#include "ConnectionFakeServer.hpp"
#include "PlotExport.hpp"
#include "PlotFixture.hpp"
#include "XmlLint.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include <boost/regex.hpp>

namespace norvex {
namespace test {
namespace {

using boost::property_tree::ptree;

// The x and r signals sit on one node and keep the fixture's default unit V, so they fall into one
// group, Amplitude (V). The current input names no signal after its path and gets the unit A from
// ExportSession::plot, which puts it in a second group.
const char* const kX0 = "/dev1/demods/0/sample.x";
const char* const kR0 = "/dev1/demods/0/sample.r";
const char* const kI0 = "/dev1/currins/0/sample";

// A session whose data server lists the nodes the saved signals name.
struct ExportSession {
  // The node listing is set before connect, so the connection finds both nodes from its start.
  // useThemes gives six screen colours with red 10 to 60 as theme 0, and choosing theme 1 for
  // print gives red 201 and 202. A wave's red value therefore tells which theme coloured it last.
  ExportSession() : session(fake.port()) {
    fake.setListing("/", "/DEV1/DEMODS/0/SAMPLE\n/dev1/currins/0/sample\n");
    session.connection.connect();
    useThemes(session, 6);
    session.display.printTheme = 1;
  }
  // The unit has to be in place before setWaveList, because createWave looks it up while the wave
  // is being made. Plots keep pointers to the session's context and table, so the ExportSession
  // must outlive them.
  std::shared_ptr<TestPlot> plot(const std::string& id, const std::vector<std::string>& waves = {}) {
    auto p = makePlot(session, table, id);
    p->units[kI0] = "A";
    PathSignalList_t list = pairs(waves);
    p->setWaveList(list);
    return p;
  }
  // Writes each entry as its path, a hash sign and its colour index, with " off" added for an
  // inactive one, so that one comparison covers order, colour and state.
  static std::vector<std::string> listOf(const SVGPlotBase& plot) {
    std::vector<std::string> texts;
    for (const auto& e : plot.waveList()) {
      texts.push_back(e.toString() + "#" + std::to_string(e.colorIndex) + (e.active ? "" : " off"));
    }
    return texts;
  }

  // Member order matters here: the session's constructor takes the fake server's port, so the
  // server has to be constructed first.
  ConnectionFakeServer fake;
  PageSession session;
  SignalTable table;
};

TEST(PlotExport, SettingsRoundTripWithGroups) {
  ExportSession s;
  auto saved = s.plot("p1", {kX0, kI0, kR0});
  // Switching r off leaves it in its group: the tree below still has two groups, and r comes back
  // from it as an inactive entry.
  saved->setWaveActive(kR0, false);
  saved->updateGroups();
  saved->selectSignal("Amplitude (V)");
  saved->setScalingX(1);
  saved->vCursor(1)->valueParam()->set(0.25);
  ptree tree;
  saved->saveSettings(tree);
  EXPECT_EQ(tree.get_child("groups").count("group"), 2u);
  EXPECT_EQ(tree.get<std::string>("selectedGroup"), "Amplitude (V)");

  auto loaded = s.plot("p2");
  // This plot starts without waves, so whatever the list holds afterwards came out of the tree.
  loaded->loadSettings(tree, 3);
  // The waves were shown as x, current, r with colours 0, 1, 2. They come back as r, x, current,
  // numbered 0, 1, 2 anew, so a signal's colour can change over a round trip.
  EXPECT_EQ(ExportSession::listOf(*loaded),
            std::vector<std::string>(
                {"/dev1/demods/0/sample.r#0 off", "/dev1/demods/0/sample.x#1", "/dev1/currins/0/sample#2"}))
      << "group order, then member order; colours counted across groups";
  EXPECT_EQ(loaded->waves().size(), 3u);
  EXPECT_EQ(loaded->selectedGroup(), "Amplitude (V)");
  EXPECT_EQ(loaded->parameter(SVGPlotBase::kScalingX)->get(), 1);
  EXPECT_DOUBLE_EQ(loaded->vCursor(1)->valueParam()->get(), 0.25);
  // Loading three waves in two groups gives one notice, not one per wave or group.
  EXPECT_EQ(loaded->groupsChanged, 1);

  // Version 2 carries no groups: ranges and parameters load, waves stay.
  auto older = s.plot("p3", {kI0});
  // The tree is the same one and still contains groups; the version number alone decides that they
  // are not read.
  older->loadSettings(tree, 2);
  EXPECT_EQ(ExportSession::listOf(*older), std::vector<std::string>({"/dev1/currins/0/sample#0"}));
  EXPECT_EQ(older->parameter(SVGPlotBase::kScalingX)->get(), 1);
}

TEST(PlotExport, SettingsWithoutGroupsLoseNothing) {
  ExportSession s;
  auto empty = s.plot("p1");
  ptree tree;
  empty->saveSettings(tree);
  EXPECT_FALSE(tree.get_child_optional("groups")) << "a plot without groups writes none";
  EXPECT_TRUE(tree.get_child_optional("selectedGroup"));

  // The versions lie on both sides of the one that begins to carry groups. For 3 and 4 a missing
  // groups node must not be read as an empty list, which would take the two shown waves away.
  for (int version : {2, 3, 4}) {
    auto shown = s.plot("q" + std::to_string(version), {kX0, kI0});
    const std::vector<std::string> before = ExportSession::listOf(*shown);
    const std::size_t groups = shown->signalGroups()->size();
    EXPECT_NO_THROW(shown->loadSettings(tree, version)) << version;
    EXPECT_EQ(ExportSession::listOf(*shown), before) << version;
    EXPECT_EQ(shown->signalGroups()->size(), groups) << version;
  }
}

TEST(PlotExport, ValuesOfTheWrongTypeCountAsMissing) {
  ExportSession s;
  auto plot = s.plot("p1");
  // Both values are set to something other than zero first, so that a setting left alone can be
  // told from one reset to zero.
  plot->setScalingY(1);
  plot->vCursor(0)->valueParam()->set(2.5);
  ptree tree;
  tree.put("yscaling", "manual");
  tree.put("histogram", "perhaps");
  tree.put("vcursor0", "left");
  // The property tree splits the key at its dots and creates the nested nodes. The dot inside the
  // signal path does no harm, because the path is the value and not the key.
  tree.put("groups.group.signals.signal.name", kX0);
  tree.put("groups.group.signals.signal.active", "sometimes");
  plot->loadSettings(tree, 3);
  EXPECT_EQ(plot->parameter(SVGPlotBase::kScalingY)->get(), 1);
  EXPECT_DOUBLE_EQ(plot->vCursor(0)->valueParam()->get(), 2.5);
  ASSERT_EQ(plot->waveList().size(), 1u);
  EXPECT_TRUE(plot->waveList()[0].active) << "an unreadable flag loads as active";
}

TEST(PlotExport, SavedFigureOfOneAndTwoPlots) {
  if (!haveXmllint()) GTEST_SKIP() << "no xmllint";
  ExportSession s;
  auto first = s.plot("p1", {kX0, kI0});
  auto second = s.plot("p2", {kR0});
  std::ostringstream one;
  std::string extension, name;
  first->saveFigure(one, extension, name);
  EXPECT_EQ(extension, "svg");
  // The plot's kind, Test, appears in lower case in the file name, followed by eight digits and
  // six digits that change with each run.
  EXPECT_TRUE(boost::regex_match(name, boost::regex("meas_test_[0-9]{8}_[0-9]{6}"))) << name;
  ASSERT_EQ(xmllint(one.str()).status, 0) << xmllint(one.str()).output;
  // Elements of a drawing are in the SVG namespace, where a plain name in XPath would match
  // nothing, hence local-name(). The path stops at the root's direct children, so groups nested
  // deeper are not counted.
  EXPECT_EQ(xpath(one.str(), "count(/*/*[local-name()='g'])"), "1");
  EXPECT_EQ(xpath(one.str(), "string(/*/*[local-name()='g']/@transform)"), "translate(0,0)");
  EXPECT_EQ(one.str().substr(one.str().size() - 7), "</svg>\n");
  EXPECT_EQ(xpath(one.str(), "count(//*[local-name()='data'])"), "0") << "the drawing, not reply elements";

  std::ostringstream two;
  // The plot passed first is placed beneath the one passed second. Both are 300 high, makePlot's
  // default, so the page is 600 high and p2 starts at 300.
  plotExport::writeFigureFile(second.get(), *first, "Test", "p1", s.session.context, two, extension, name);
  ASSERT_EQ(xmllint(two.str()).status, 0) << xmllint(two.str()).output;
  EXPECT_EQ(xpath(two.str(), "string(/*/@height)"), "600px");
  EXPECT_EQ(xpath(two.str(), "string(/*/*[local-name()='g'][@id='p2']/@transform)"), "translate(0,300)");

  // Waves take the print colours while written and the screen colours after.
  EXPECT_EQ(first->wave(1)->colourRed, 20);
  EXPECT_FALSE(first->renderFlags().exportingFigure);
}

// A saved figure writes powers of ten as the page does: the exponent set
// small on the element itself and raised, right after its base.
TEST(PlotExport, SavedFigureSetsExponentsAsSuperscripts) {
  if (!haveXmllint()) GTEST_SKIP() << "no xmllint";
  ExportSession s;
  auto plot = s.plot("p1", {kX0});
  plot->xAxis()->addAxisRenderers(axisRenderersH);
  plot->xLimit().setMapping(1);
  // The range takes in the powers 3, 4, 5 and 6, which is why at least four exponents are expected
  // below.
  plot->xLimit().fullRange(1e3, 1e6);
  std::ostringstream figure;
  std::string extension, name;
  plot->saveFigure(figure, extension, name);
  const std::string svg = figure.str();
  ASSERT_EQ(xmllint(svg).status, 0) << xmllint(svg).output;
  const std::string exponents = "//*[local-name()='tspan'][@class='explabel']";
  EXPECT_EQ(xpath(svg, "count(" + exponents + ") >= 4"), "true") << svg;
  // Counts the exponents that break the rule. Zero means something only because the line before
  // has shown that there are exponents to check. A negative dy moves the text up.
  EXPECT_EQ(xpath(svg, "count(" + exponents + "[not(@font-size='70%') or not(starts-with(@dy, '-'))])"), "0") << svg;
  // "10" and its exponent read as one: nothing between them.
  EXPECT_EQ(xpath(svg, "count(" + exponents + "[preceding-sibling::node()[1] != '10'])"), "0") << svg;
  EXPECT_NE(svg.find("tspan.explabel{ font-size: 0.7em; }"), std::string::npos);
}

TEST(PlotExport, FigureStateReturnsAfterAFailure) {
  ExportSession s;
  auto plot = s.plot("p1", {kX0, kI0});
  // The wave throws from inside the export, after the figure state has been set up, so the checks
  // below hold only if that state is also put back on the way out of an exception.
  plot->wave(0)->failWrite = true;
  std::ostringstream out;
  std::string extension, name;
  EXPECT_THROW(plot->saveFigure(out, extension, name), std::runtime_error);
  EXPECT_FALSE(plot->figureExport());
  EXPECT_FALSE(plot->renderFlags().exportingFigure);
  // The first screen colour has red 10; left in print colours, the wave would show 201.
  EXPECT_EQ(plot->wave(0)->colourRed, 10) << "screen colours again";
}

TEST(PlotExport, TextDataHeaderColumnsAndShownWaves) {
  ExportSession s;
  auto plot = s.plot("p1", {kX0, kR0});
  plot->setWaveActive(kR0, false);
  // The unit holds character references for a superscript two, a thin space and a Greek mu. The
  // text file has them as plain characters: V^2 u.
  plot->yLimit().setUnit("V&#178;&#8201;&#956;");
  std::ostringstream out;
  std::string extension, name;
  plot->saveData(out, extension, name);
  EXPECT_EQ(extension, "txt");
  // regex_match has to cover the whole text, so a data line for the r wave, which is switched off,
  // would make the comparison fail.
  const boost::regex expected(
      "% Module: Test, ID: p1\r\n% Device: \r\n% Time: [0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{8}\r\n"
      "% Time \\(s\\), Amplitude \\(V\\^2 u\\)\r\n"
      "data of /dev1/demods/0/sample.x\r\n");
  EXPECT_TRUE(boost::regex_match(out.str(), expected)) << out.str();
}

TEST(PlotExport, OutsideTextsStayText) {
  if (!haveXmllint()) GTEST_SKIP() << "no xmllint";
  // One string with an opening tag, a bare ampersand, both kinds of quote, a closing svg tag and
  // the characters that end a quoted script argument. It goes into the plot's id, the unit and the
  // axis label.
  const std::string hostile = "a<b>&\"'</svg>');x(";
  ExportSession s;
  // The plot's button icons carry this path, so it is registered before the plot is written.
  s.session.paths.addHandler("/local/webserver/revision", "string");
  auto plot = std::make_shared<TestPlot>("p" + hostile, &s.session.context, &s.table);
  plot->init();
  plot->setSize(600, 400);
  plot->onResize(1, 10);
  plot->yLimit().setUnit(hostile);
  plot->xLimit().setLabel(hostile);
  s.session.display.showShortcuts = true;
  // A write gives a run of data elements without a common parent; the reply element around them
  // makes one document that xmllint can parse.
  const std::string reply = "<reply>" + fullWrite(*plot) + "</reply>";
  const LintResult lint = xmllint(reply);
  ASSERT_EQ(lint.status, 0) << lint.output << "\n" << reply;
  EXPECT_EQ(xpath(reply, "count(//*[local-name()='x'] | //*[local-name()='b'])"), "0") << "no element added";
  // The parser undoes the escaping, so an equal string shows that each character was escaped once,
  // neither left raw nor escaped twice.
  EXPECT_EQ(xpath(reply, "string(/reply/data/@childid)"), "p" + hostile);
  const std::string readout = xpath(reply, "string(//*[local-name()='text'][contains(@id,'ht0')])");
  EXPECT_NE(readout.find(hostile), std::string::npos) << readout;

  std::ostringstream figure;
  std::string extension, name;
  plot->saveFigure(figure, extension, name);
  // The figure is written by a path of its own, so the same texts are checked there too.
  EXPECT_EQ(xmllint(figure.str()).status, 0) << xmllint(figure.str()).output;
}

}  // namespace
}  // namespace test
}  // namespace norvex
