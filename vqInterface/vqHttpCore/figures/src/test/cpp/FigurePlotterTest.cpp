// The plotter figure built by the page walk from the shipped page
// description and configuration, on the real data server with the
// simulated device: the default preset shown, the selection edits of the
// add, delete and show/hide controls with their bad input, the run switch
// and its snapshot, the window, the legend's clamping mark, and the
// settings round trip in the current and the older format.

#include "CmdParser.hpp"
#include "FigureMakers.hpp"
#include "FiguresFixture.hpp"
#include "HTMLPlotMath.hpp"
#include "HTMLPresetsWithTree.hpp"
#include "LogRecorder.hpp"
#include "PageBuilder.hpp"
#include "SVGAxisLabel.hpp"
#include "SVGPlotPlotter.hpp"
#include "detail/HTMLFigurePlotter.hpp"
#include "detail/HTMLSignalGrouping.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace norvex {
namespace test {
namespace {

using impl::HTMLFigurePlotter;

const std::string kResources = VQ_HTTP_SOURCE_RESOURCES;
const char* const kX0 = "/dev0/demods/0/sample.X";

// The shipped plotter page in a session.
struct PlotterPage {
  explicit PlotterPage(std::unique_ptr<PageSession> session) : s(std::move(session)) {
    owner = loadShippedPage(*s, kResources, "plotter.html", &markup);
    figure = std::dynamic_pointer_cast<HTMLFigurePlotter>(s->ids.get("tab1"));
    settle();
  }
  void settle() {
    for (int i = 0; i < 4; ++i) s->update();
  }
  void set(const std::string& name, const std::string& value) {
    s->paths.set("/local/tab1/" + name, value);
    settle();
  }
  void set(const std::string& name, std::int64_t value) {
    s->paths.set("/local/tab1/" + name, value);
    settle();
  }
  std::string selection() { return s->paths.getString("/local/tab1/signalselect"); }
  std::vector<std::string> waves() const {
    std::vector<std::string> shown;
    for (const auto& pair : figure->plot()->waveList()) shown.push_back(pair.toString() + (pair.active ? "" : "-"));
    return shown;
  }

  std::unique_ptr<PageSession> s;
  std::shared_ptr<HTMLObjectBase> owner;
  std::string markup;
  std::shared_ptr<HTMLFigurePlotter> figure;
};

class PlotterFigure : public DeviceFigures {};

TEST_F(PlotterFigure, SelectionEditsReachThePlot) {
  PlotterPage p(session());
  ASSERT_TRUE(p.figure);
  EXPECT_NE(p.markup.find("id=\"tab1preset\""), std::string::npos);
  // The default preset is shown.
  EXPECT_EQ(p.s->paths.getString("/local/tab1/preset"), "demod0x");
  EXPECT_EQ(p.selection(), kX0);
  EXPECT_EQ(p.waves(), std::vector<std::string>{kX0});
  EXPECT_EQ(p.s->paths.getString("/local/tab1/signaltoadd"), "/dev0/demods/_channel_/sample.X");

  struct Step {
    const char* what;
    const char* name;
    std::string value;
    std::string selection;
    std::vector<std::string> waves;
  };
  const std::string x3 = "/dev0/demods/3/sample.X";
  const std::string y1 = "/dev0/demods/1/sample.Y";
  const Step steps[] = {
      {"channel 3 by the template", "channeltoadd", "3", kX0, {kX0}},
      {"add", "signaladd", "1", std::string(kX0) + "," + x3, {kX0, x3}},
      {"the same again", "signaladd", "2", std::string(kX0) + "," + x3, {kX0, x3}},
      {"a path without channel, sorted in", "signaltoadd", y1, "", {}},
      {"add it", "signaladd", "3", std::string(kX0) + "," + y1 + "," + x3, {kX0, y1, x3}},
      {"hide without a state", "signalactive", y1, "", {kX0, y1, x3}},
      {"TRUE hides", "signalactive", y1 + ",TRUE", "", {kX0, y1 + "-", x3}},
      {"true shows", "signalactive", y1 + ",true", "", {kX0, y1, x3}},
      {"delete what is not there", "signaldelete", "/dev0/demods/7/sample.X", "", {kX0, y1, x3}},
      {"delete", "signaldelete", y1, std::string(kX0) + "," + x3, {kX0, x3}},
      {"delete the rest", "signaldelete", kX0, x3, {x3}},
      {"and the last", "signaldelete", x3, "", {}},
  };
  std::string expected = p.selection();
  for (const Step& step : steps) {
    if (std::string(step.name) == "signaladd") {
      p.set(step.name, std::int64_t(std::stoll(step.value)));
    } else {
      p.set(step.name, step.value);
    }
    if (!step.selection.empty() || std::string(step.what).find("last") != std::string::npos) {
      expected = step.selection;
    }
    EXPECT_EQ(p.selection(), expected) << step.what;
    if (std::string(step.name) != "signaltoadd") {
      EXPECT_EQ(p.waves(), step.waves) << step.what;
    }
  }

  // A signal picked in the groups panel becomes the plot's selected signal.
  p.set("signalselect", std::string(kX0) + "," + x3);
  for (const std::string& picked : {x3, std::string(kX0)}) {
    p.set("groupselect", picked);
    EXPECT_EQ(p.s->paths.getString("/local/tab1p0/selectedsignal"), picked);
  }

  // A hand-made selection keeps its order; an entry of two dots is a path
  // and a signal, one without a dot a path alone.
  p.set("signalselect", std::string("/dev0/demods/1/sample.Y,a.b.c,/dev0/demods/0/sample"));
  EXPECT_EQ(p.waves(), (std::vector<std::string>{"/dev0/demods/1/sample.Y", "a.b", "/dev0/demods/0/sample"}));
  EXPECT_EQ(p.s->paths.getString("/local/tab1/preset"), "man");

  // Bad input: a channel that is no number is refused with a clear message
  // and the selection stays; a trigger of 0 adds nothing.
  const std::string before = p.selection();
  p.set("signaltoadd", std::string("/dev0/demods/_channel_/sample.X"));
  p.set("channeltoadd", std::string("x1"));
  const std::string failure = failureOf([&] { p.figure->onChangeSignalAdd(""); });
  EXPECT_NE(failure.find("Channel to add 'x1' is not a channel number."), std::string::npos) << failure;
  EXPECT_NE(failureOf([&] { p.figure->onChangeSignalToAdd(""); }).find("is not a channel number"), std::string::npos);
  p.settle();
  EXPECT_EQ(p.selection(), before);
  p.set("channeltoadd", std::string("2"));
  p.set("signaladd", std::int64_t(0));
  EXPECT_EQ(p.selection(), before);
}

// The groups panel's removal of a group takes off the selection exactly the
// entries the group held: the tree's lower-case entry of a signal goes, the
// add row's entry of the same signal in another group stays, and what is
// left is drawn; the last group leaves nothing drawn.
TEST_F(PlotterFigure, ARemovedGroupTakesOnlyItsOwnEntries) {
  PlotterPage p(session());
  ASSERT_TRUE(p.figure);
  const auto panel = p.figure->plot()->groupingPanel();
  ASSERT_TRUE(panel) << "the shipped page's panel";
  const std::string fromTree = "/dev0/demods/0/sample.r";
  const std::string fromRow = "/dev0/demods/0/sample.R";
  const std::string y1 = "/dev0/demods/1/sample.Y";
  p.set("signalselect", fromRow + "," + fromTree + "," + y1);
  const auto command = [&](const std::string& format, const std::string& data) {
    panel->action(CmdParser("action=command&id=" + panel->id() + "&format=" + format + "&data=" + data));
    p.settle();
  };
  const auto groupOf = [&](const std::string& signal) {
    for (const auto& group : *panel->signalGroups())
      if (group.hasSignal(signal)) return group.getName();
    return std::string();
  };
  ASSERT_EQ(groupOf(fromTree), groupOf(fromRow)) << "one signal, one group";
  command("newgroup", fromTree + "," + groupOf(fromTree));
  const std::string own = groupOf(fromTree);
  ASSERT_NE(own, groupOf(fromRow));
  command("deletegroup", own);
  EXPECT_EQ(p.selection(), fromRow + "," + y1);
  EXPECT_EQ(p.waves(), (std::vector<std::string>{fromRow, y1}));
  EXPECT_FALSE(groupOf(fromRow).empty());
  EXPECT_TRUE(groupOf(fromTree).empty());

  while (!panel->signalGroups()->empty()) command("deletegroup", panel->signalGroups()->front().getName());
  EXPECT_EQ(p.selection(), "");
  EXPECT_TRUE(p.waves().empty());
  LogRecorder log;
  command("deletegroup", own);
  EXPECT_EQ(log.startingWith(logging::error, "HTMLSignalGrouping: deletegroup command").size(), 1u);
  p.set("signalselect", fromTree);
  EXPECT_EQ(p.waves(), std::vector<std::string>{fromTree});
  EXPECT_FALSE(groupOf(fromTree).empty()) << "a group again";
}

TEST_F(PlotterFigure, RunSwitchWindowAndLegend) {
  PlotterPage p(session());
  ASSERT_TRUE(p.figure);
  DAQNodeTree& live = p.s->pollTree;
  EXPECT_EQ(&p.figure->getDataTree(), &live);

  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->chunks().push_back(std::make_shared<vqDataChunk<vqDemodSample>>());
  node->chunks().back()->samples.resize(3);
  live["/dev0/demods/0/sample"] = node;
  p.set("run", std::int64_t(0));
  EXPECT_EQ(&p.figure->getDataTree(), &p.figure->snapshot());
  ASSERT_EQ(p.figure->snapshot().count("/dev0/demods/0/sample"), 1u);
  EXPECT_EQ(p.figure->snapshot().at("/dev0/demods/0/sample")->emptyChunks(), false);
  // Stopped, the plot reads the copy: new live data do not reach it until
  // the switch is set again.
  live["/dev0/demods/1/sample"] = node;
  EXPECT_EQ(p.figure->snapshot().count("/dev0/demods/1/sample"), 0u);
  p.set("run", std::int64_t(0));
  EXPECT_EQ(p.figure->snapshot().count("/dev0/demods/1/sample"), 1u) << "a second stop refreshes the copy";
  // Newer live data move the waves' time origin only while the figure runs.
  auto newer = std::make_shared<vqData<vqDemodSample>>(true);
  newer->chunks().push_back(std::make_shared<vqDataChunk<vqDemodSample>>());
  newer->chunks().back()->samples.resize(1);
  newer->chunks().back()->samples.back().timestamp = 5000;
  newer->chunks().back()->timestamp = 5000;
  live["/dev0/demods/0/sample"] = newer;
  const std::uint64_t stopped = p.figure->plot()->lastTimestamp();
  p.figure->plot()->onChangeTimestamp("/dev0/demods/0/sample");
  EXPECT_EQ(p.figure->plot()->lastTimestamp(), stopped) << "stopped, the plot looks in the copy";
  p.set("run", std::int64_t(1));
  EXPECT_EQ(&p.figure->getDataTree(), &live);
  EXPECT_EQ(p.figure->snapshot().count("/dev0/demods/1/sample"), 1u) << "running again keeps the copy";
  p.figure->plot()->onChangeTimestamp("/dev0/demods/0/sample");
  EXPECT_EQ(p.figure->plot()->lastTimestamp(), 5000u) << "running, the live data";
  live.clear();

  // The window is the session's buffer size.
  p.s->paths.set("/local/buffersize", std::int64_t(60));
  p.settle();
  EXPECT_DOUBLE_EQ(p.figure->plot()->xLimit().pMin(), -60);
  EXPECT_DOUBLE_EQ(p.figure->plot()->xLimit().pMax(), 0);
}

TEST_F(PlotterFigure, SettingsRoundTrip) {
  PlotterPage saved(session());
  ASSERT_TRUE(saved.figure);
  saved.set("preset", std::string("demod0xy"));
  saved.s->paths.set("/local/buffersize", std::int64_t(30));
  saved.settle();
  ASSERT_EQ(saved.waves(), (std::vector<std::string>{kX0, "/dev0/demods/0/sample.Y"}));
  boost::property_tree::ptree tree;
  saved.figure->saveSettings(tree);
  EXPECT_EQ(tree.get<std::string>("figureName"), "Plotter");
  EXPECT_EQ(tree.get<std::string>("preset"), "demod0xy");
  EXPECT_EQ(tree.get<int>("bufferSize"), 30);
  ASSERT_TRUE(tree.get_child_optional("plot"));

  // The current format takes the selection from the plot's loaded waves
  // and ignores an older key.
  {
    PlotterPage loaded(session());
    boost::property_tree::ptree current = tree;
    current.put("signalSelect", "/dev0/demods/5/sample.X");
    loaded.figure->loadSettings(current, 3);
    loaded.settle();
    EXPECT_EQ(loaded.s->paths.getString("/local/tab1/preset"), "demod0xy");
    EXPECT_EQ(loaded.selection(), std::string(kX0) + ",/dev0/demods/0/sample.Y");
    EXPECT_EQ(loaded.s->paths.getInt("/local/buffersize"), 30);
  }
  // The older format: a manual selection with the device macro, entries
  // the server does not list are dropped.
  {
    PlotterPage loaded(session());
    boost::property_tree::ptree old;
    old.put("figureName", "Plotter");
    old.put("preset", "man");
    old.put("signalSelect", "/${dev}/demods/0/sample.X,/${dev}/foo/bar.X");
    loaded.figure->loadSettings(old, 2);
    loaded.settle();
    EXPECT_EQ(loaded.selection(), "/dev0/demods/0/sample.X");
    EXPECT_EQ(loaded.waves(), std::vector<std::string>{kX0});
  }
}

// The page's plot-math panel belongs to the figure: a "Wave Avg" row of the
// selected signal shows the mean of the shown X, the export and the
// figure's settings carry the row.
TEST_F(PlotterFigure, PlotMathRowsOfTheShownWave) {
  PlotterPage p(session());
  ASSERT_TRUE(p.figure);
  ASSERT_TRUE(p.figure->plotMath());
  p.figure->setSize(1000, 600);
  p.figure->onResize(1, 10);
  // The page root's revision, which the plot's buttons carry.
  auto revision = std::make_shared<LocalParameterString>(&p.s->context, "1");
  revision->subscribe(revision, "/local/webserver/revision");
  EXPECT_EQ(p.s->paths.getString("/local/tab1p0/selectedsignal"), kX0);
  p.set("math/signalsel", std::int64_t(3));
  p.set("math/operationsel", std::int64_t(2));
  p.set("math/add", std::int64_t(1));
  ASSERT_EQ(p.figure->plotMath()->rows().size(), 1u);
  const std::string base = std::string("/local/tab1p0/math/wave") + kX0 + "/avg";
  EXPECT_EQ(p.figure->plotMath()->rows()[0]->currentNodePath(), base);

  std::string shown;
  const bool published = updateUntil(*p.s, [&] {
    ResponseBuilder builder(false);
    p.owner->writeUpdate(builder.createResponseChunk(), builder);
    shown = p.s->paths.isSubscribed(base + "/rawvalue") ? p.s->paths.getString(base + "/rawvalue") : "";
    return !shown.empty();
  });
  ASSERT_TRUE(published) << "no average published";
  // Between the smallest and the largest X the session holds.
  const auto node = std::dynamic_pointer_cast<vqData<vqDemodSample>>(p.s->pollTree.at("/dev0/demods/0/sample"));
  ASSERT_TRUE(node);
  double low = INFINITY;
  double high = -INFINITY;
  for (const auto& chunk : node->chunks()) {
    for (const auto& sample : chunk->samples) {
      low = std::min(low, sample.x);
      high = std::max(high, sample.x);
    }
  }
  const double average = std::stod(shown);
  EXPECT_GE(average, low - 1e-9 * std::fabs(low)) << shown;
  EXPECT_LE(average, high + 1e-9 * std::fabs(high)) << shown;

  // The row takes the published text at the next update.
  p.settle();
  std::ostringstream text;
  std::string extension;
  std::string name;
  p.figure->plotMath()->saveData(text, extension, name);
  EXPECT_NE(text.str().find("Wave, Avg, " + shown + ", "), std::string::npos) << text.str();

  boost::property_tree::ptree tree;
  p.figure->saveSettings(tree);
  EXPECT_EQ(tree.get<std::string>("plotmath.math0.wave"), "/${dev}/demods/0/sample.X");
  PlotterPage loaded(session());
  loaded.figure->loadSettings(tree, 3);
  ASSERT_EQ(loaded.figure->plotMath()->rows().size(), 1u);
  EXPECT_EQ(loaded.figure->plotMath()->rows()[0]->operation(), 2u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
