// The plotter's plot and wave on node trees of their own: the shared time
// origin that only moves forward, the time-stamp subscriptions following
// the wave list, the fixed ranges and the single-state time mapping
// button, the run switch, the side histogram read back from the canvas's
// image, the peak and tracking markers drawn while rows of the plot-math
// panel ask for them, the groups handed to the signal grouping panel, and
// the redraws that send only the trace's data.

#include "DAQNode.hpp"
#include "HTMLObjectEdit.hpp"
#include "HTMLPlotMath.hpp"
#include "LogRecorder.hpp"
#include "PNGCanvas.hpp"
#include "PageFixture.hpp"
#include "PlotFixture.hpp"
#include "SVGPlotPlotter.hpp"
#include "detail/HTMLSignalGrouping.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

using impl::SVGPlotPlotter;
using impl::SVGWavePlotter;

// A figure whose node tree the test fills.
class TreeFigure : public SVGPlotFigure {
public:
  const std::string& figureId() const override { return id; }
  DAQNodeTree& getDataTree() override { return tree; }
  std::string id = "tab1";
  DAQNodeTree tree;
};

// Demodulator samples with x = the values, `step` milliseconds apart, the
// last at time stamp `last`.
std::shared_ptr<vqData<vqDemodSample>> demodNode(std::uint64_t last, const std::vector<double>& values,
                                                 std::uint64_t step = 1) {
  auto node = std::make_shared<vqData<vqDemodSample>>(true);
  node->updateTimeBase(1e-3);
  node->chunks().push_back(std::make_shared<vqDataChunk<vqDemodSample>>());
  node->chunks().back()->timestamp = last;
  for (std::size_t i = 0; i < values.size(); ++i) {
    vqDemodSample sample;
    sample.timestamp = last - (values.size() - 1 - i) * step;
    sample.x = values[i];
    node->chunks().back()->samples.push_back(sample);
  }
  return node;
}

struct PlotterSetup {
  PageSession s;
  TreeFigure figure;
  std::shared_ptr<LocalParameterString> revision;
  std::shared_ptr<SVGPlotPlotter> plot;

  PlotterSetup()
      : revision(std::make_shared<LocalParameterString>(&s.context, "")),
        plot(std::make_shared<SVGPlotPlotter>("tab1p0", "svg", "tab1", &figure, &s.context)) {
    // The page root owns it in a session: the buttons' icons carry it.
    revision->subscribe(revision, "/local/webserver/revision", LocalCallback());
    plot->init();
    plot->setSize(500, 400);
    plot->onResize(1, 10);
  }
  void show(const std::vector<std::string>& signals) {
    PathSignalList_t list = pairs(signals);
    plot->setWaveList(list);
  }
  SVGWavePlotter& wave(std::size_t i) const { return static_cast<SVGWavePlotter&>(*plot->waves().at(i)); }
  bool subscribed(const std::string& path) const { return plot->timestampProxy()->hasPath(path); }
};

TEST(PlotterPlot, WavesShareAnOriginThatOnlyMovesForward) {
  PlotterSetup p;
  p.show({"/dev0/demods/0/sample.X", "/dev0/demods/1/sample.X"});
  ASSERT_EQ(p.plot->waves().size(), 2u);
  const char* const a = "/dev0/demods/0/sample";
  const char* const b = "/dev0/demods/1/sample";
  // Newest time stamps as they arrive on either path, and the origin every
  // wave holds afterwards.
  struct Step {
    const char* path;
    std::uint64_t stamp;
    std::uint64_t origin;
    bool redrawn;
  };
  const Step steps[] = {{a, 100, 100, true}, {b, 90, 100, false}, {a, 100, 100, false}, {b, 120, 120, true}};
  for (const Step& step : steps) {
    p.figure.tree[step.path] = demodNode(step.stamp, {0.0});
    for (std::size_t i = 0; i < 2; ++i) {
      ResponseBuilder builder(false);
      p.wave(i).writeUpdate(builder.createResponseChunk(), builder);
      ASSERT_FALSE(p.wave(i).isChanged());
    }
    p.plot->onChangeTimestamp(step.path);
    EXPECT_EQ(p.plot->lastTimestamp(), step.origin) << step.stamp;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(p.wave(i).timestampProcessor().timeOrigin(), step.origin) << step.stamp;
      EXPECT_EQ(p.wave(i).timestampProcessor().currentTimestamp(), step.origin) << step.stamp;
      EXPECT_EQ(p.wave(i).isChanged(), step.redrawn) << step.stamp << " wave " << i;
    }
  }
  // A path without a node, or a node without data, changes nothing.
  p.figure.tree["/dev0/demods/2/sample"] = std::make_shared<vqData<vqDemodSample>>(true);
  p.plot->onChangeTimestamp("/dev0/demods/2/sample");
  p.plot->onChangeTimestamp("/dev0/demods/3/sample");
  EXPECT_EQ(p.plot->lastTimestamp(), 120u);
}

TEST(PlotterPlot, TimeStampPathsFollowTheWaveList) {
  PlotterSetup p;
  const std::string path = "/dev0/demods/0/sample";
  p.show({path + ".X", path + ".Y"});
  EXPECT_TRUE(p.subscribed(path));
  // Another signal of the path keeps it, active or not.
  p.plot->setWaveActive(path + ".X", false);
  EXPECT_TRUE(p.subscribed(path));
  p.plot->setWaveActive(path + ".Y", false);
  EXPECT_TRUE(p.subscribed(path));
  // Once X is dropped, the hidden Y is the path's only signal.
  p.show({path + ".Y"});
  EXPECT_FALSE(p.subscribed(path));
  // Showing it again subscribes the path once.
  p.plot->setWaveActive(path + ".Y", true);
  EXPECT_TRUE(p.subscribed(path));
  p.plot->setWaveActive(path + ".Y", false);
  EXPECT_FALSE(p.subscribed(path));
  p.plot->setWaveActive(path + ".Y", true);
  const auto& paths = p.plot->timestampProxy()->paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), path), 1);
  p.show({});
  EXPECT_FALSE(p.subscribed(path));
}

TEST(PlotterPlot, FixedRangesAndALinearTimeAxis) {
  PlotterSetup p;
  EXPECT_DOUBLE_EQ(p.plot->yLimit().pStart(), -2);
  EXPECT_DOUBLE_EQ(p.plot->yLimit().pEnd(), 2);
  EXPECT_DOUBLE_EQ(p.plot->xLimit().pStart(), -10);
  EXPECT_DOUBLE_EQ(p.plot->xLimit().pEnd(), 0);
  EXPECT_TRUE(p.plot->xLimit().fixedFullRange());
  EXPECT_TRUE(p.plot->yLimit().fixedFullRange());
  EXPECT_EQ(p.plot->xLimit().label(), "Time");
  EXPECT_EQ(p.plot->yLimit().label(), "Amplitude");

  // The time mapping button has no menu; the vertical one offers three.
  const auto drawn = [](const std::vector<std::shared_ptr<detail::SVGButtonBase>>& row, const std::string& id) {
    for (const auto& button : row) {
      if (!button->hasId(id)) continue;
      std::ostringstream out;
      button->draw(out, 0, 0);
      return out.str();
    }
    return std::string("<missing>");
  };
  const std::string x = drawn(p.plot->xButtons(), "tab1p0xb3");
  const std::string y = drawn(p.plot->yButtons(), "tab1p0yb4");
  ASSERT_NE(x, "<missing>");
  ASSERT_NE(y, "<missing>");
  const auto menuItems = [](const std::string& markup) {
    std::size_t n = 0;
    for (std::size_t at = markup.find("onMenuClick"); at != std::string::npos; at = markup.find("onMenuClick", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(menuItems(x), 0u) << x;
  EXPECT_NE(x.find("readonly=\"readonly\""), std::string::npos) << x;
  EXPECT_EQ(menuItems(y), 3u) << y;

  // A sample 5 s before the newest lies in the middle of the time axis.
  p.show({"/dev0/demods/0/sample.X"});
  p.figure.tree["/dev0/demods/0/sample"] = demodNode(20000, {0.5, 0.5, 0.5}, 2500);
  p.plot->onChangeTimestamp("/dev0/demods/0/sample");
  const std::string svg = fullWrite(*p.plot);
  EXPECT_NE(svg.find("tab1p0w1"), std::string::npos);
  const double left = p.plot->xLimit().screenOffset();
  const double middle = left + p.plot->xLimit().screenLength() / 2.0;
  // The trace starts at the sample 5 s back.
  const std::size_t at = svg.find("<path class=\"wave\"");
  ASSERT_NE(at, std::string::npos) << svg.substr(0, 2000);
  const std::size_t move = svg.find(" M", at);
  ASSERT_NE(move, std::string::npos);
  EXPECT_NEAR(std::stod(svg.substr(move + 2)), middle, 2.0) << svg.substr(at, 300);
}

TEST(PlotterPlot, GroupsGoToTheGroupingPanel) {
  // Without a panel on the page the plot keeps its groups to itself.
  {
    PlotterSetup bare;
    bare.plot->onChildrenConstructed();
    EXPECT_FALSE(bare.plot->groupingPanel());
    bare.show({"/dev0/demods/0/sample.X"});
  }
  PlotterSetup p;
  auto panel = std::make_shared<detail::HTMLSignalGrouping>("tab1signalgroups", "none", "tab1", &p.s.context);
  panel->registerId();
  panel->init();
  p.plot->onChildrenConstructed();
  ASSERT_EQ(p.plot->groupingPanel(), panel);
  EXPECT_FALSE(panel->signalGroups()) << "nothing handed over before the plot has groups";

  p.show({"/dev0/demods/0/sample.X", "/dev0/demods/0/sample.Y"});
  ASSERT_EQ(panel->signalGroups(), p.plot->signalGroups());
  ResponseBuilder builder(false);
  panel->writeUpdate(builder.createResponseChunk(), builder);
  std::string tree;
  for (const auto& chunk : builder.chunks()) tree += chunk->str();
  EXPECT_NE(tree.find("/dev0/demods/0/sample.X"), std::string::npos) << tree;
  EXPECT_NE(tree.find("/dev0/demods/0/sample.Y"), std::string::npos) << tree;
  // A new wave list reaches the panel's next tree.
  EXPECT_FALSE(panel->changed());
  p.show({"/dev0/demods/1/sample.X"});
  EXPECT_TRUE(panel->changed());
}

TEST(PlotterPlot, NewDataOnAnUnchangedRangeSendsOnlyThePathData) {
  // A few samples draw a line (and a marker on its newest point); more than
  // the plot is wide, the envelope.
  struct Case {
    const char* name;
    std::size_t samples;
    std::uint64_t step;
    const char* attribute;
  };
  const Case cases[] = {{"line", 30, 100, "d"}, {"envelope", 4000, 1, "points"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlotterSetup p;
    const std::string path = "/dev0/demods/0/sample";
    const std::string trace = "tab1p0w1t0";
    p.plot->setScalingY(SCALING_MANUAL);
    p.show({path + ".X"});
    std::uint64_t last = 20000;
    double phase = 0;
    const auto feed = [&] {
      std::vector<double> values;
      for (std::size_t i = 0; i < c.samples; ++i) values.push_back(std::sin(0.1 * double(i) + phase));
      phase += 1.0;
      last += 100;
      p.figure.tree[path] = demodNode(last, values, c.step);
      p.plot->onChangeTimestamp(path);
    };
    feed();
    // The first draw names the trace in the whole group.
    std::string full = fullWrite(*p.plot);
    ASSERT_NE(tagOf(full, trace).find("class=\"wave\""), std::string::npos) << full;
    nextReply(*p.plot);

    for (int redraw = 0; redraw < 2; ++redraw) {
      feed();
      const std::vector<Fragment> sent = fragments(nextReply(*p.plot));
      // What the plot draws in full with the same data.
      full = fullWrite(*p.plot);
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent[0].id, trace);
      for (const Fragment& f : sent) {
        EXPECT_EQ(f.type, "attribute") << f.id;
        EXPECT_EQ(f.content, dataUpdate(full, f.id)) << f.id;
      }
      EXPECT_GT(attributeOf(tagOf(full, trace), c.attribute).size(), 20u) << full;
    }

    // The same drawing again sends nothing.
    p.wave(0).invalidate();
    EXPECT_EQ(nextReply(*p.plot), "");

    // Anything else changed (here the colour): the whole group, after
    // which new data goes as path data again.
    p.wave(0).setColor(255, 0, 0, 1.0);
    p.wave(0).invalidate();
    const std::string reply = nextReply(*p.plot);
    const std::vector<Fragment> whole = fragments(reply);
    ASSERT_EQ(whole.size(), 1u) << reply;
    EXPECT_EQ(whole[0].id, "tab1p0w1g");
    EXPECT_EQ(whole[0].type, "replace");
    EXPECT_NE(whole[0].content.find("#ff0000"), std::string::npos) << reply;
    EXPECT_NE(tagOf(whole[0].content, trace).find("class=\"wave\""), std::string::npos) << reply;
    feed();
    const std::vector<Fragment> after = fragments(nextReply(*p.plot));
    ASSERT_FALSE(after.empty());
    for (const Fragment& f : after) EXPECT_EQ(f.type, "attribute") << f.id;
  }
}

TEST(PlotterWave, TheTreesLowerCaseSignalsReadTheTablesSignals) {
  // The node trees and the settings saved from them spell a signal in lower
  // case, the add-signal row as the table does: each names one signal, with
  // its label, its group and its column of the sample.
  PlotterSetup p;
  const std::string d = "/dev0/demods/0/sample.";
  struct Row {
    std::string signal;
    const char* label;
    const char* group;
    long index;
  };
  const Row rows[] = {
      {d + "x", "Demodulator 1 X", "Amplitude (V)", 0},
      {d + "y", "Demodulator 1 Y", "Amplitude (V)", 1},
      {d + "r", "Demodulator 1 R", "Amplitude (V)", 2},
      {d + "R", "Demodulator 1 R", "Amplitude (V)", 2},
      {d + "theta", "Demodulator 1 Phase", "Phase (deg)", 3},
      {d + "q", "Demodulator 1 signal", "Unknown", 0},
      // The sample's own field names, as the data server spells them: the
      // second aux input is "auxin1", which the table calls "AuxIn2".
      {d + "phase", "Demodulator 1 Phase", "Phase (deg)", 3},
      {d + "frequency", "Demodulator 1 Freq", "Frequency (Hz)", 4},
      {d + "auxin0", "Demodulator 1 Aux In 1", "Aux In (V)", 6},
      {d + "auxin1", "Demodulator 1 Aux In 2", "Aux In (V)", 7},
      {d + "dio", "Demodulator 1 Dio", "Dio", 8},
      {d + "hwtrigger", "Demodulator 1 HW Trigger", "HW Trigger", 9},
      // The tree's boxcar, by its node alone.
      {"/dev0/boxcars/0/sample", "Boxcar 1 Amplitude", "Boxcar (V)", 0},
  };
  std::vector<std::string> shown;
  for (const Row& row : rows) shown.push_back(row.signal);
  p.show(shown);
  for (const Row& row : rows) {
    const auto& list = p.plot->waveList();
    const auto at = std::find_if(list.begin(), list.end(),
                                 [&row](const PathSignalPair& entry) { return entry.toString() == row.signal; });
    ASSERT_NE(at, list.end()) << row.signal;
    const NodePropertyManagerBase& table = p.wave(static_cast<std::size_t>(at - list.begin())).getPropertyManager();
    EXPECT_EQ(getSignalLabel(table, *at), row.label) << row.signal;
    EXPECT_EQ(table.getPropertyInt(row.signal, "index", -1), row.index) << row.signal;
    std::string group;
    for (const SignalGroup& g : *p.plot->signalGroups())
      if (g.hasSignal(row.signal)) group = g.getName();
    EXPECT_EQ(group, row.group) << row.signal;
  }
}

TEST(PlotterWave, AnAuxInputSamplesChannelsAreNamedAndDrawnFromTheirOwnValues) {
  // The tree offers the sample's two fields, the add-signal row the
  // table's names: each is one input with its name, its group and its own
  // values on the plot.
  PlotterSetup p;
  const std::string a = "/dev0/auxins/0/sample";
  struct Row {
    std::string signal;
    const char* label;
    double drawn;
  };
  const Row rows[] = {
      {a + ".ch0", "Aux Inputs Aux In 1", 0.25},
      {a + ".ch1", "Aux Inputs Aux In 2", -1.5},
      {a + ".AuxIn1", "Aux Inputs Aux In 1", 0.25},
      {a + ".AuxIn2", "Aux Inputs Aux In 2", -1.5},
  };
  std::vector<std::string> shown;
  for (const Row& row : rows) shown.push_back(row.signal);
  p.show(shown);
  auto node = std::make_shared<vqData<vqAuxInSample>>(true);
  node->updateTimeBase(1e-3);
  node->chunks().push_back(std::make_shared<vqDataChunk<vqAuxInSample>>());
  node->chunks().back()->timestamp = 20100;
  for (std::uint64_t t = 20000; t <= 20100; t += 10) {
    vqAuxInSample sample;
    sample.timestamp = t;
    sample.ch0 = 0.25;
    sample.ch1 = -1.5;
    node->chunks().back()->samples.push_back(sample);
  }
  p.figure.tree[a] = node;
  p.plot->onChangeTimestamp(a);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.signal);
    const auto& list = p.plot->waveList();
    const auto at = std::find_if(list.begin(), list.end(),
                                 [&row](const PathSignalPair& entry) { return entry.toString() == row.signal; });
    ASSERT_NE(at, list.end());
    SVGWavePlotter& wave = p.wave(static_cast<std::size_t>(at - list.begin()));
    EXPECT_EQ(getSignalLabel(wave.getPropertyManager(), *at), row.label);
    std::string group;
    for (const SignalGroup& g : *p.plot->signalGroups())
      if (g.hasSignal(row.signal)) group = g.getName();
    EXPECT_EQ(group, "Aux In (V)");
    ResponseBuilder builder(false);
    wave.writeUpdate(builder.createResponseChunk(), builder);
    DataProcessorTimestampWaveSVG::LevelBase::Points_t points;
    wave.timestampProcessor().decimator().rawLevel().getPoints(0, std::numeric_limits<std::uint64_t>::max(), points,
                                                               false);
    ASSERT_EQ(points.size(), 11u);
    for (const auto& point : points) EXPECT_EQ(point.second, row.drawn) << point.first;
  }
}

TEST(PlotterWave, RunSwitchFreezesTheWave) {
  PlotterSetup p;
  p.show({"/dev0/demods/0/sample.X"});
  SVGWavePlotter& wave = p.wave(0);
  ASSERT_TRUE(wave.run());
  EXPECT_TRUE(wave.run()->get());
  const auto writtenThenChanged = [&] {
    ResponseBuilder builder(false);
    wave.writeUpdate(builder.createResponseChunk(), builder);
    wave.onPathChanged("/dev0/demods/0/sample");
    return wave.isChanged();
  };
  EXPECT_TRUE(writtenThenChanged());
  p.s.paths.set("/local/tab1/run", std::int64_t(0));
  p.s.update();
  EXPECT_FALSE(wave.run()->get());
  EXPECT_FALSE(writtenThenChanged());
  p.s.paths.set("/local/tab1/run", std::int64_t(1));
  p.s.update();
  EXPECT_TRUE(writtenThenChanged());
}

// Rows of the histogram image from the bottom: how many leading pixels of
// the wave's layer are lit, and whether each lit one holds 100.
std::vector<std::int64_t> barLengths(const PNGInterface<true>& image, const std::string& layer) {
  const std::vector<std::uint8_t>& plane = image.layers().at(layer).plane;
  const std::int64_t h = image.height();
  std::vector<std::int64_t> lengths;
  for (std::int64_t y = 0; y < h; ++y) {
    std::int64_t n = 0;
    while (n < image.width() && plane[std::size_t(h * (n + 1) - y - 1)] == 100) ++n;
    lengths.push_back(n);
  }
  return lengths;
}

TEST(PlotterWave, SideHistogramOfTheVisibleValues) {
  PlotterSetup p;
  p.show({"/dev0/demods/0/sample.X"});
  WaveSettings settings;
  settings.histogramEnabled_i = true;
  p.plot->setWaveSettings(settings);
  const PathSignalPair pair("/dev0/demods/0/sample.X");
  // Twice as many samples at 1 V as at -1 V, between samples at 0 V (a
  // sample at either end of the window may fall outside it).
  p.figure.tree["/dev0/demods/0/sample"] = demodNode(5000, {0.0, 1.0, -1.0, 1.0, -1.0, 1.0, 1.0, 0.0});
  p.plot->onChangeTimestamp("/dev0/demods/0/sample");
  fullWrite(*p.plot);
  const std::shared_ptr<PNGCanvas> canvas = p.plot->getPNGRenderer(pair);
  ASSERT_TRUE(canvas);
  const PNGInterface<true>& image = canvas->getPNG(PNG_CANVAS_HISTOGRAM, "tab1p0w1", true);
  const std::int64_t width = p.wave(0).timestampProcessor().transformation().width_i;
  const std::int64_t height = p.wave(0).timestampProcessor().transformation().height_i;
  EXPECT_EQ(image.width(), width / 4);
  EXPECT_EQ(image.height(), height);
  std::vector<std::int64_t> lengths = barLengths(image, "tab1p0w1");
  // Rows above the baseline, from the bottom: -1 V, perhaps 0 V, 1 V.
  std::vector<std::size_t> lit;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] != 1) lit.push_back(i);
  }
  ASSERT_GE(lit.size(), 2u);
  ASSERT_LE(lit.size(), 3u);
  const std::int64_t full = std::llround(width * 0.25);
  EXPECT_EQ(lengths[lit.back()], std::min(full, image.width())) << "the fullest row, at 1 V";
  EXPECT_NEAR(lengths[lit.front()], std::llround(width * 0.125), 1) << "half as many at -1 V";
  EXPECT_EQ(std::count(lengths.begin(), lengths.end(), 0), 0) << "every row lifts its column-0 pixel";

  // Turned off, the image shrinks to one empty pixel.
  settings.histogramEnabled_i = false;
  p.plot->setWaveSettings(settings);
  fullWrite(*p.plot);
  const PNGInterface<true>& off = canvas->getPNG(PNG_CANVAS_HISTOGRAM, "tab1p0w1", false);
  EXPECT_EQ(off.width(), 1);
  EXPECT_EQ(off.height(), 1);
  EXPECT_EQ(off.layers().at("tab1p0w1").plane, std::vector<std::uint8_t>{0});
}

TEST(PlotterWave, ClampedTraceIsMarkedAndAMissingNodeLoggedOnce) {
  PlotterSetup p;
  p.s.ids.add(p.plot);
  const std::string x0 = "/dev0/demods/0/sample.X";
  const std::string missing = "/dev0/nothing/0/sample.X";
  // A fixed vertical view of -2 V to 2 V; the trace lies above it.
  p.plot->setScalingY(SCALING_MANUAL);
  p.show({x0, missing});
  p.figure.tree["/dev0/demods/0/sample"] = demodNode(5000, {5.0, 5.0, 5.0}, 100);
  p.plot->onChangeTimestamp("/dev0/demods/0/sample");
  LogRecorder log;
  fullWrite(*p.plot);
  fullWrite(*p.plot);
  EXPECT_EQ(p.s.paths.getInt("/local/tab1p0/waveclamping" + x0), 1) << "clamped above";
  const std::string legend = fullWrite(*p.plot->axisLabel());
  EXPECT_NE(legend.find("clamping-up"), std::string::npos) << legend;
  const auto texts = log.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "No data for signal '" + missing + "': no such node."), 1);
}

struct Point {
  std::int64_t x;
  std::int64_t y;
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};
std::ostream& operator<<(std::ostream& out, const Point& p) { return out << p.x << "," << p.y; }

// The first point of each path of the class in `svg`.
std::vector<Point> markers(const std::string& svg, const std::string& kind) {
  const std::regex path("<path class=\"" + kind + "\"[^>]* d=\"M ?(-?\\d+) (-?\\d+)");
  std::vector<Point> found;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator(); ++it) {
    found.push_back({std::stoll((*it)[1]), std::stoll((*it)[2])});
  }
  return found;
}

// The points of the wave's line, in drawing order.
std::vector<Point> tracePoints(const std::string& svg) {
  std::vector<Point> points;
  const std::size_t at = svg.find("<path class=\"wave\"");
  if (at == std::string::npos) return points;
  const std::string d = svg.substr(at, svg.find("/>", at) - at);
  static const std::regex step("[ML](-?\\d+) (-?\\d+)");
  for (auto it = std::sregex_iterator(d.begin(), d.end(), step); it != std::sregex_iterator(); ++it) {
    points.push_back({std::stoll((*it)[1]), std::stoll((*it)[2])});
  }
  return points;
}

TEST(PlotterWave, MarkersAndResultsFollowThePlotMathRows) {
  PlotterSetup p;
  const std::string x0 = "/dev0/demods/0/sample.X";
  p.show({x0});
  p.plot->setScalingY(SCALING_MANUAL);
  // 0.2 V up to a spike of 1 V at -2 s, -0.3 V after it; a sample every
  // 100 ms, the newest at 0.
  std::vector<double> values;
  for (int i = 0; i < 40; ++i) values.push_back(i < 19 ? 0.2 : i == 19 ? 1.0 : -0.3);
  p.figure.tree["/dev0/demods/0/sample"] = demodNode(20000, values, 100);
  p.plot->onChangeTimestamp("/dev0/demods/0/sample");
  p.s.paths.set(p.plot->vCursorPath() + "/vert/0", -3.0);
  p.s.paths.set(p.plot->vCursorPath() + "/vert/1", -1.0);
  p.s.update();
  // The plot's full write holds the wave's whole group.
  const auto waveWrite = [&] { return fullWrite(*p.plot); };

  // Nobody asks for results: the trace alone.
  std::string svg = waveWrite();
  const std::vector<Point> trace = tracePoints(svg);
  ASSERT_EQ(trace.size(), values.size()) << svg;
  EXPECT_TRUE(markers(svg, "marker-peak").empty()) << svg;
  EXPECT_TRUE(markers(svg, "marker-tracking").empty()) << svg;

  // The panel's rows for the wave's value at X1, the highest peak and the
  // maximum of the displayed wave.
  auto panel = std::make_shared<detail::HTMLPlotMath>("tab1plotmath", "none", "tab1", &p.s.context);
  panel->registerId();
  panel->bindFigure("tab1");
  panel->addRow(kMathTracking, 0, x0);
  panel->addRow(kMathPeak, 5, x0);
  panel->addRow(kMathWave, 1, x0);
  p.s.update();
  p.s.update();
  waveWrite();
  svg = waveWrite();

  const Point spike = trace[19];
  EXPECT_EQ(markers(svg, "marker-peak"), std::vector<Point>{spike}) << svg;
  // The squares sit on the trace where the cursors cross it: at 0.2 V
  // before the spike and at -0.3 V after it.
  const std::vector<Point> squares = markers(svg, "marker-tracking");
  ASSERT_EQ(squares.size(), 2u) << svg;
  EXPECT_EQ(squares[0].y, trace[5].y);
  EXPECT_EQ(squares[1].y, trace[30].y);
  EXPECT_LT(trace[0].x, squares[0].x);
  EXPECT_LT(squares[0].x, spike.x);
  EXPECT_LT(spike.x, squares[1].x);
  EXPECT_LT(squares[1].x, trace.back().x);
  // Between the cursors: the spike's maximum, the minimum after it.
  EXPECT_EQ(markers(svg, "marker-minmax").size(), 2u) << svg;

  // What the rows show: the values the markers stand for.
  const auto shown = [&](std::size_t row) {
    const auto& paths = panel->rows().at(row)->valueWidget()->paths();
    return paths.empty() ? std::string("<unbound>") : p.s.paths.getString(paths.front());
  };
  EXPECT_NEAR(std::stod(shown(0)), 0.2, 1e-9) << shown(0);
  EXPECT_NEAR(std::stod(shown(1)), 1.0, 1e-9) << shown(1);
  EXPECT_NEAR(std::stod(shown(2)), 1.0, 1e-9) << shown(2);

  // Without the rows the markers go again.
  panel->removeRows({"tab1plotmathr0", "tab1plotmathr1", "tab1plotmathr2"});
  p.s.update();
  p.s.update();
  svg = waveWrite();
  EXPECT_TRUE(markers(svg, "marker-peak").empty()) << svg;
  EXPECT_TRUE(markers(svg, "marker-tracking").empty()) << svg;
  EXPECT_EQ(tracePoints(svg), trace);
}

}  // namespace
}  // namespace test
}  // namespace norvex
