// The numerical figure built by the page walk from the shipped page
// description and configuration, on the real data server with the
// simulated device: tiles laid out by the preset, parked and taken back
// from the hidden pool, the figure's fragment read back by xmllint, the
// controls that act on the selected tiles with their bad input, closing,
// reordering and the wheel, and the settings round trip.

#include "FigureMakers.hpp"
#include "FiguresFixture.hpp"
#include "HTMLPresetsWithTree.hpp"
#include "LogRecorder.hpp"
#include "PageBuilder.hpp"
#include "VQException.hpp"
#include "detail/HTMLFigureNumerical.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace norvex {
namespace test {
namespace {

using impl::HTMLFigureNumerical;
using impl::SVGPlotNumerical;

const std::string kResources = VQ_HTTP_SOURCE_RESOURCES;
const std::string kX = "/dev0/demods/0/sample.X";
const std::string kY = "/dev0/demods/0/sample.Y";
const std::string kR = "/dev0/demods/0/sample.R";
const std::string kTheta = "/dev0/demods/0/sample.Theta";

bool wellFormed(const std::string& fragment) {
  const std::string file = testing::TempDir() + "numerical_" + std::to_string(::getpid()) + ".xml";
  std::ofstream(file) << "<reply>" << fragment << "</reply>";
  const int status = std::system(("xmllint --noout '" + file + "' 2>/dev/null").c_str());
  std::remove(file.c_str());
  return status == 0;
}

// The shipped numerical page in a session, the figure 1000 pixels wide.
struct NumericalPage {
  explicit NumericalPage(std::unique_ptr<PageSession> session) : s(std::move(session)) {
    owner = loadShippedPage(*s, kResources, "numerical.html");
    figure = std::dynamic_pointer_cast<HTMLFigureNumerical>(s->ids.get("tab1"));
    if (!figure) return;
    figure->setSize(1000, 600);
    figure->onResize(1, 10);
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
  void set(const std::string& name, double value) {
    s->paths.set("/local/tab1/" + name, value);
    settle();
  }
  std::int64_t intAt(const std::string& name) { return s->paths.getInt("/local/tab1/" + name); }
  double doubleAt(const std::string& name) { return s->paths.getDouble("/local/tab1/" + name); }
  std::string stringAt(const std::string& name) { return s->paths.getString("/local/tab1/" + name); }
  std::vector<std::string> ids() const {
    std::vector<std::string> found;
    for (const auto& tile : figure->shownPlots()) found.push_back(tile->id());
    return found;
  }
  std::vector<std::string> signals() const {
    std::vector<std::string> found;
    for (const auto& signal : figure->shownSignals()) found.push_back(signal.toString());
    return found;
  }
  SVGPlotNumerical& tile(std::size_t i) const { return *figure->shownPlots().at(i); }
  std::string write() {
    ResponseBuilder builder(false);
    figure->markChanged();
    figure->writeUpdate(builder.createResponseChunk(), builder);
    return replyText(builder);
  }

  std::unique_ptr<PageSession> s;
  std::shared_ptr<HTMLObjectBase> owner;
  std::shared_ptr<HTMLFigureNumerical> figure;
};

class NumericalFigure : public DeviceFigures {};

TEST_F(NumericalFigure, PresetsLayOutTilesAndThePoolKeepsThem) {
  NumericalPage p(session());
  ASSERT_TRUE(p.figure);
  // The default preset: two tiles per row, new tiles numbered from 1.
  EXPECT_EQ(p.stringAt("preset"), "demod0xy");
  EXPECT_EQ(p.signals(), (std::vector<std::string>{kX, kY}));
  EXPECT_EQ(p.ids(), (std::vector<std::string>{"tab1p1", "tab1p2"}));
  EXPECT_EQ(p.figure->columns(), 2);
  EXPECT_EQ(p.tile(0).width(), (1000 - 306 - 5 - 5 - 2) / 2);
  EXPECT_EQ(p.tile(0).height(), 126);
  EXPECT_EQ(p.tile(0).xLimit().scaling(), SCALING_FOLLOW);
  const auto x = p.figure->shownPlots()[0];

  const std::string page = p.write();
  EXPECT_TRUE(wellFormed(page)) << page;
  EXPECT_NE(
      // The view's figure with the classes that lay the view out.
      page.find("<div class=\"vq-figure vq-numerical\" style=\"width:694px;\" id=\"tab1\"><ul "
                "data-vqpath=\"/local/tab1/numsort\" "
                "class=\"num-plotlist\" id=\"tab1ul\"><li class=\"numplot \" data-vqpath=\"/local/tab1/numselect\" "
                "data-linked=\"0\" id=\"tab1li0\">"),
      std::string::npos)
      << page;
  EXPECT_NE(page.find("id=\"tab1li1\""), std::string::npos);
  EXPECT_NE(page.find("tab1p2closebtn"), std::string::npos);

  // Another preset parks both; pooled ids are not given to new tiles.
  p.set("preset", std::string("demod0rtheta"));
  EXPECT_EQ(p.signals(), (std::vector<std::string>{kR, kTheta}));
  EXPECT_EQ(p.ids(), (std::vector<std::string>{"tab1p3", "tab1p4"}));
  EXPECT_EQ(p.figure->hiddenPlots().size(), 2u);
  EXPECT_FALSE(p.s->ids.has("tab1p1"));
  EXPECT_EQ(p.figure->children().count(x), 0u);

  // Back again: the same tile objects, ids and ranges.
  x->xLimit().setAutoScaling(SCALING_MANUAL);
  x->xLimit().setPStart(-3);
  p.set("preset", std::string("demod0xy"));
  ASSERT_EQ(p.ids(), (std::vector<std::string>{"tab1p1", "tab1p2"}));
  EXPECT_EQ(p.figure->shownPlots()[0], x);
  EXPECT_EQ(x->xLimit().pStart(), -3);
  EXPECT_TRUE(p.s->ids.has("tab1p1"));

  // A hand-made selection: sorted, a repeated signal twice, the preset
  // manual; a four-column preset lays out narrower tiles.
  p.set("signalselect", kY + "," + kX + ",," + kY);
  EXPECT_EQ(p.stringAt("preset"), "man");
  EXPECT_EQ(p.signals(), (std::vector<std::string>{kX, kY, kY}));
  EXPECT_EQ(p.ids(), (std::vector<std::string>{"tab1p1", "tab1p2", "tab1p5"}));
  p.set("preset", std::string("enabledr"));
  EXPECT_EQ(p.figure->columns(), 4);
  ASSERT_FALSE(p.figure->shownPlots().empty());
  EXPECT_EQ(p.tile(0).width(), (1000 - 306 - 5 - 15 - 2) / 4);

  // A tile of a demodulator that is off shows greyed out; the device
  // reports its switches with its next data.
  p.s->paths.set("/dev0/demods/0/enable", std::int64_t(1));
  p.s->paths.set("/dev0/demods/1/enable", std::int64_t(0));
  p.set("signalselect", kX + ",/dev0/demods/1/sample.X");
  const std::string plain = "<li class=\"numplot \" data-vqpath=\"/local/tab1/numselect\" data-linked=\"0\"";
  const std::string ghosted = "<li class=\"numplot ghosted\" data-vqpath=\"/local/tab1/numselect\" data-linked=\"1\"";
  std::string marked;
  EXPECT_TRUE(updateUntil(*p.s, [&] {
    marked = p.write();
    return marked.find(plain) != std::string::npos && marked.find(ghosted) != std::string::npos;
  })) << marked;
  p.set("numselect", std::string("1"));
  marked = p.write();
  EXPECT_NE(marked.find("<li class=\"numplot sel ghosted\""), std::string::npos) << marked;

  // Nothing selected: every tile parked, the list still written.
  p.set("signalselect", std::string(""));
  EXPECT_TRUE(p.figure->shownPlots().empty());
  const std::string empty = p.write();
  EXPECT_TRUE(wellFormed(empty)) << empty;
  EXPECT_NE(empty.find("id=\"tab1ul\"></ul>"), std::string::npos) << empty;
}

// A narrow figure gives every tile its minimum width.
TEST_F(NumericalFigure, ANarrowFigureKeepsTheTilesMinimumWidth) {
  NumericalPage p(session());
  ASSERT_TRUE(p.figure);
  p.figure->setSize(330, 600);
  p.figure->onResize(1000, 600);
  ASSERT_EQ(p.figure->shownPlots().size(), 2u);
  EXPECT_EQ(p.tile(0).width(), 50);
  EXPECT_EQ(p.tile(0).xLimit().screenLength(), 50);
}

TEST_F(NumericalFigure, SelectedTilesShareTheControls) {
  NumericalPage p(session());
  ASSERT_TRUE(p.figure);
  p.set("signalselect", kX + "," + kY + "," + kR);
  ASSERT_EQ(p.signals(), (std::vector<std::string>{kR, kX, kY}));
  // Nothing selected yet.
  EXPECT_EQ(p.intAt("selxscaling"), -1);
  EXPECT_EQ(p.stringAt("changename"), "-");

  Limit& first = p.tile(0).xLimit();
  Limit& third = p.tile(2).xLimit();
  first.setAutoScaling(SCALING_MANUAL);
  first.setPStart(1);
  first.setPEnd(5);
  third.setAutoScaling(SCALING_MANUAL);
  third.setPStart(1);
  third.setPEnd(7);
  p.tile(1).xLimit().setMapping(1);

  struct Selection {
    const char* text;
    std::int64_t scaling;
    std::int64_t mapping;
  };
  const Selection selections[] = {
      {"0,2", SCALING_MANUAL, 0}, {"0,1", -1, -1}, {"1", SCALING_FOLLOW, 1}, {",,", -1, -1}};
  for (const Selection& c : selections) {
    SCOPED_TRACE(c.text);
    p.set("numselect", std::string(c.text));
    EXPECT_EQ(p.intAt("selxscaling"), c.scaling);
    EXPECT_EQ(p.intAt("selxmapping"), c.mapping);
  }
  // The common start shows, the differing stops leave the stop alone.
  p.set("numselect", std::string("0,2"));
  EXPECT_EQ(p.doubleAt("numstart"), 1);
  EXPECT_EQ(p.doubleAt("numstop"), 1000000);
  // All tiles show the same node: one common name, the node's.
  const std::string nodeName = p.s->connection.getPropertyString("/dev0/demods/0/sample", "display", "unknown");
  EXPECT_NE(nodeName, "unknown");
  EXPECT_EQ(p.stringAt("changename"), nodeName);

  // A start at the stop moves the stop just past it, on every selected tile.
  p.set("numstop", 5.0);
  p.set("numstart", 5.0);
  EXPECT_DOUBLE_EQ(p.doubleAt("numstop"), 5.000001);
  for (const Limit* limit : {&first, &third}) {
    EXPECT_EQ(limit->pStart(), 5);
    EXPECT_DOUBLE_EQ(limit->pEnd(), 5.000001);
  }
  EXPECT_EQ(p.tile(1).xLimit().mapping(), 1) << "an unselected tile is left alone";

  // Scaling outside 0 to 2 is answered with -1; a mode reaches every
  // selected tile.
  p.set("selxscaling", std::int64_t(3));
  EXPECT_EQ(p.intAt("selxscaling"), -1);
  EXPECT_EQ(first.scaling(), SCALING_MANUAL);
  // The tiles' time axes end at 0 s: a logarithmic or decibel mapping is
  // refused, the tiles keep theirs, the control shows it again and the
  // refusal says why.
  for (const std::int64_t refused : {std::int64_t(1), std::int64_t(2)}) {
    LogRecorder log;
    p.set("selxmapping", refused);
    EXPECT_EQ(first.mapping(), 0) << refused;
    EXPECT_EQ(third.mapping(), 0) << refused;
    EXPECT_EQ(p.intAt("selxmapping"), 0) << refused;
    EXPECT_EQ(log.count(logging::warning,
                        "Change of /local/tab1/selxmapping failed: A tile's time axis ends at 0 "
                        "s (now): only a linear mapping can show it."),
              1u)
        << refused;
  }
  for (const SVGPlotNumerical* tile : {&p.tile(0), &p.tile(2)}) {
    EXPECT_EQ(tile->buttonStates(SVGPlotBase::kMappingX), std::vector<std::int32_t>{0})
        << "the button offers linear only";
  }

  // A name reaches the selected tiles; "-" changes nothing.
  p.set("changename", std::string("Ch <1>"));
  EXPECT_EQ(p.tile(0).plotAlias(), "Ch <1>");
  EXPECT_EQ(p.tile(2).plotAlias(), "Ch <1>");
  EXPECT_EQ(p.tile(1).plotAlias(), "");
  p.set("changename", std::string("-"));
  EXPECT_EQ(p.tile(0).plotAlias(), "Ch <1>");
  const std::string page = p.write();
  EXPECT_TRUE(wellFormed(page)) << page;
  EXPECT_NE(page.find("class=\"numplot sel \""), std::string::npos) << page;

  // The wheel over an unselected tile zooms the selected ones only.
  p.set("numselect", std::string("1"));
  p.set("selxmapping", std::int64_t(0));
  const double before = first.pEnd() - first.pStart();
  const double span = p.tile(1).xLimit().pEnd() - p.tile(1).xLimit().pStart();
  p.tile(0).zoomWheelX(10, 100);
  p.settle();
  EXPECT_EQ(first.pEnd() - first.pStart(), before);
  EXPECT_NEAR(p.tile(1).xLimit().pEnd() - p.tile(1).xLimit().pStart(), span / 2, 1e-9 * span);
  EXPECT_EQ(p.tile(1).xLimit().scaling(), SCALING_MANUAL);
  EXPECT_EQ(p.intAt("selxscaling"), SCALING_MANUAL);
  // A double click: the selected tiles follow their data again.
  p.tile(2).onZoom("doubleclick", 0, 0);
  p.settle();
  EXPECT_EQ(p.tile(1).xLimit().scaling(), SCALING_FOLLOW);
  EXPECT_EQ(first.scaling(), SCALING_MANUAL);

  // A number past the tiles fails the selection's lookup.
  p.s->paths.set("/local/tab1/numselect", std::string("-1"));
  EXPECT_NE(failureOf([&] { p.settle(); }).find("vector"), std::string::npos);
}

// Zoom to limits puts the selected tiles, and only them, on a manual window
// around their data; without a selection it does nothing.
TEST_F(NumericalFigure, ZoomToLimitsActsOnTheSelectedTiles) {
  NumericalPage p(session());
  ASSERT_TRUE(p.figure);
  p.set("signalselect", kX + "," + kY + "," + kR);
  ASSERT_EQ(p.signals().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) p.tile(i).xLimit().setAutoScaling(SCALING_FOLLOW);
  const struct {
    const char* selection;
    bool zoomed[3];
  } cases[] = {{"", {false, false, false}}, {"1", {false, true, false}}, {"0,2", {true, true, true}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection);
    p.set("numselect", std::string(c.selection));
    p.set("zoomtolimits", std::int64_t(0));
    p.set("zoomtolimits", std::int64_t(1));
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(p.tile(i).xLimit().scaling(), c.zoomed[i] ? SCALING_MANUAL : SCALING_FOLLOW) << "tile " << i;
    }
    if (*c.selection != '\0') {
      EXPECT_EQ(p.intAt("selxscaling"), SCALING_MANUAL);
    }
  }
}

TEST_F(NumericalFigure, TilesAreClosedAndReordered) {
  NumericalPage p(session());
  ASSERT_TRUE(p.figure);
  p.set("signalselect", kX + "," + kY + "," + kR);
  const std::vector<std::string> ids = p.ids();

  // 1,0,2 swaps the first two; a count that differs changes nothing; an
  // empty item is refused and the order kept.
  p.set("numsort", std::string("1,0,2"));
  EXPECT_EQ(p.ids(), (std::vector<std::string>{ids[1], ids[0], ids[2]}));
  EXPECT_EQ(p.signals(), (std::vector<std::string>{kX, kR, kY}));
  p.set("numsort", std::string("0"));
  EXPECT_EQ(p.ids(), (std::vector<std::string>{ids[1], ids[0], ids[2]}));
  // The refusal stays with the command: the poll goes on and the order
  // held before comes back.
  p.s->paths.set("/local/tab1/numsort", std::string("0,,1"));
  EXPECT_EQ(failureOf([&] { p.settle(); }), "no failure");
  EXPECT_EQ(p.s->paths.getString("/local/tab1/numsort"), "0");
  EXPECT_EQ(p.ids(), (std::vector<std::string>{ids[1], ids[0], ids[2]}));
  p.set("numsort", std::string("0,1,2"));
  EXPECT_EQ(p.ids(), (std::vector<std::string>{ids[1], ids[0], ids[2]}));

  // Closing tile 1 takes its entry from the selection; the rebuild parks it
  // and sorts again.
  p.set("numclose", std::int64_t(1));
  EXPECT_EQ(p.stringAt("signalselect"), kX + "," + kY);
  EXPECT_EQ(p.signals(), (std::vector<std::string>{kX, kY}));
  EXPECT_EQ(p.figure->hiddenPlots().size(), 1u);
  // Outside the tiles nothing happens.
  p.set("numclose", std::int64_t(7));
  EXPECT_EQ(p.stringAt("signalselect"), kX + "," + kY);
}

// A tile of a device value: its newest value with the SI prefix its size
// takes, from the device through the data server.
TEST_F(NumericalFigure, ATileOfADeviceValueShowsItWithItsPrefix) {
  NumericalPage p(session());
  ASSERT_TRUE(p.figure);
  auto revision = std::make_shared<LocalParameterString>(&p.s->context, "1");
  revision->subscribe(revision, "/local/webserver/revision");
  p.set("signalselect", std::string("/dev0/oscs/0/freq"));
  ASSERT_EQ(p.figure->shownPlots().size(), 1u);
  const double frequency = p.s->connection.syncSetDouble("/dev0/oscs/0/freq", 123456.75);
  ASSERT_GT(frequency, 1000.0);
  char expected[64];
  std::snprintf(expected, sizeof expected, "text-anchor=\"end\">%+7.5fk", frequency / 1000);
  std::string page;
  EXPECT_TRUE(updateUntil(*p.s,
                          [&] {
                            page = p.write();
                            return page.find(expected) != std::string::npos;
                          }))
      << expected << "\n"
      << page;
  EXPECT_TRUE(wellFormed(page)) << page;
}

TEST_F(NumericalFigure, AnAuxInputsTwoChannelsAreTilesUnderTheirOwnNames) {
  NumericalPage p(session());
  ASSERT_TRUE(p.figure);
  // As the signal tree spells them: the sample's field names.
  const std::string a = "/dev0/auxins/0/sample";
  p.set("signalselect", a + ".ch0," + a + ".ch1");
  ASSERT_EQ(p.figure->shownPlots().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(p.figure->tileName(p.tile(i)), "Aux Inputs") << i;
    const SVGWaveBase& wave = *p.tile(i).waves().at(0);
    EXPECT_EQ(wave.getPropertyManager().getPropertyString(wave.pair().toString(), "display", ""),
              "Aux In " + std::to_string(i + 1))
        << i;
  }
}

TEST_F(NumericalFigure, SettingsRoundTrip) {
  boost::property_tree::ptree tree;
  {
    NumericalPage saved(session());
    ASSERT_TRUE(saved.figure);
    saved.set("preset", std::string("demod0rtheta"));
    saved.set("numselect", std::string("1"));
    saved.set("changename", std::string("Phase"));
    saved.tile(0).xLimit().setAutoScaling(SCALING_MANUAL);
    saved.tile(0).xLimit().setPStart(-4);
    saved.figure->saveSettings(tree);
  }
  EXPECT_EQ(tree.get<std::string>("figureName"), "Numerical");
  EXPECT_EQ(tree.get<std::string>("numPreset"), "demod0rtheta");
  EXPECT_EQ(tree.get<std::string>("signalSelect"), "/${dev}/demods/0/sample.R,/${dev}/demods/0/sample.Theta");
  ASSERT_EQ(tree.get_child("numplots").size(), 2u);
  EXPECT_EQ(tree.get<std::string>("numplots.numplot1.plotAlias"), "Phase");

  // The stored tiles come back numbered from 0, with their names and ranges.
  {
    NumericalPage loaded(session());
    ASSERT_TRUE(loaded.figure);
    // A stored tile without a signal is dropped with its id.
    boost::property_tree::ptree stored = tree;
    stored.get_child("numplots").add_child("numplot2", boost::property_tree::ptree());
    loaded.figure->loadSettings(stored, 4);
    loaded.settle();
    EXPECT_EQ(loaded.stringAt("preset"), "demod0rtheta");
    EXPECT_EQ(loaded.signals(), (std::vector<std::string>{kR, kTheta}));
    EXPECT_EQ(loaded.ids(), (std::vector<std::string>{"tab1p0", "tab1p3"}));
    EXPECT_EQ(loaded.tile(1).plotAlias(), "Phase");
    EXPECT_EQ(loaded.tile(0).xLimit().pStart(), -4);
    EXPECT_EQ(loaded.tile(0).xLimit().scaling(), SCALING_MANUAL);
    EXPECT_FALSE(loaded.s->ids.has("tab1p4"));
    EXPECT_EQ(loaded.figure->children().size(), 2u);
  }
  // Without stored tiles the selection is taken, on this device.
  {
    NumericalPage loaded(session());
    boost::property_tree::ptree bare;
    bare.put("numPreset", "man");
    bare.put("signalSelect", "/${dev}/demods/0/sample.Y");
    loaded.figure->loadSettings(bare, 4);
    loaded.settle();
    EXPECT_EQ(loaded.stringAt("signalselect"), kY);
    EXPECT_EQ(loaded.signals(), std::vector<std::string>{kY});
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
