// The plot's legend: the rows of the shown signals with their colours,
// clamping arrows and escaped labels (read back by xmllint), the arrows-only
// refresh after a clamping change, and the "waveselect" command with good
// and bad input.

#include "CmdParser.hpp"
#include "PlotFixture.hpp"
#include "VQAPIException.hpp"
#include "XmlLint.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace norvex {
namespace test {
namespace {

const char* const kX0 = "/dev1/demods/0/sample.x";
const char* const kY0 = "/dev1/demods/0/sample.y";
const char* const kR0 = "/dev1/demods/0/sample.r";

// Someone listening on a clamping path, as the wave is.
class ClampingListener : public HTMLObjectBase {
public:
  ClampingListener(SessionContext* context) : HTMLObjectBase("listener", "div", "", context) {}
  void listen(const std::string& path) {
    state = std::make_shared<LocalParameterInt>(context_i, 0);
    subscribe(state, path, LocalCallback());
  }
  std::shared_ptr<LocalParameterInt> state;
};

struct LegendSession {
  LegendSession() {
    useThemes(session, 6);
    table.display["/dev1/demods/0/sample"] = "Demod 1";
    table.display[kX0] = "X";
    table.display[kY0] = "Y & <z>";
    table.display[kR0] = "R";
    plot = makePlot(session, table);
    session.ids.add(plot);
    legend = plot->axisLabel();
  }
  void show(std::vector<std::string> texts, std::size_t hidden = 99) {
    PathSignalList_t list = pairs(texts);
    if (hidden < list.size()) list[hidden].active = false;
    plot->setWaveList(list);
  }
  std::string write(bool insidePlot = false) {
    ResponseBuilder builder(false);
    ResponseChunk& chunk = builder.createResponseChunk();
    if (insidePlot) chunk.dataAcquire();
    legend->write(chunk, builder);
    return chunk.str();
  }
  // What the page gets at the session's next update: the paths' changes
  // handed out, then the plot's changed parts written as a reply does.
  std::string update() {
    session.update();
    // The page root's path that the plot's button icons carry.
    session.paths.addHandler("/local/webserver/revision", "string");
    ResponseBuilder builder(false);
    plot->writeUpdate(builder.createResponseChunk(), builder);
    std::string text;
    for (const auto& chunk : builder.chunks()) text += chunk->str();
    return text;
  }
  std::shared_ptr<ClampingListener> clamped(const std::string& signal, std::int64_t state) {
    auto listener = std::make_shared<ClampingListener>(&session.context);
    listener->listen("/local/p1/waveclamping" + signal);
    session.paths.set("/local/p1/waveclamping" + signal, state);
    return listener;
  }

  PageSession session;
  SignalTable table;
  std::shared_ptr<TestPlot> plot;
  std::shared_ptr<SVGAxisLabel> legend;
};

TEST(PlotLegend, RowsOfTheShownSignalsWithColoursClampingAndEscapedLabels) {
  LegendSession s;
  s.show({kX0, kY0, kR0}, 1);
  const auto listener = s.clamped(kR0, 3);
  const std::string text = s.write();

  if (haveXmllint()) {
    EXPECT_EQ(xmllint("<reply>" + text + "</reply>").status, 0) << text;
  }
  // The widest label, "Demod 1 Y & <z>", is drawn 121.4 px wide at 10pt
  // (the advances of its characters in DejaVu Sans): w = 122 + 64.
  EXPECT_NE(text.find("<rect class=\"eventrect legendrect\" "), std::string::npos);
  EXPECT_NE(text.find(" width=\"186\" height=\"44\" />\n"), std::string::npos) << text;
  EXPECT_NE(text.find("d=\"M45 0 l128 0 l0 -18 l-128 0z\""), std::string::npos);
  EXPECT_EQ(text.find("Y &amp; &lt;z&gt;"), std::string::npos) << "the hidden entry has no row";

  std::vector<std::string> rows;
  const std::regex row(
      "<g class=\"legendrow( active)?\" transform=\"translate\\(8,(\\d+)\\)\">\n[\\s\\S]*?"
      "<g id=\"p1l0a(\\d)\" class=\"(clamping-[a-z]+)\"[\\s\\S]*?stroke:(#[0-9a-f]{6});[\\s\\S]*?"
      "<text x=\"48\" y=\"-4\" >([^<]*)</text>");
  for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) {
    const std::smatch& m = *it;
    rows.push_back(std::string(m[1]) + "|" + std::string(m[2]) + "|" + std::string(m[3]) + "|" + std::string(m[4]) +
                   "|" + std::string(m[5]) + "|" + std::string(m[6]));
  }
  EXPECT_EQ(rows, std::vector<std::string>(
                      {"|22|0|clamping-none|#0a0000|Demod 1 X", " active|40|2|clamping-both|#1e0000|Demod 1 R"}))
      << text;
  EXPECT_EQ(s.legend->clampings(), (std::map<std::string, std::int32_t>{{kX0, 0}, {kR0, 3}}));

  // A label with markup in it stays text.
  s.plot->setWaveActive(kY0, true);
  const std::string escaped = s.write();
  EXPECT_NE(escaped.find(">Demod 1 Y &amp; &lt;z&gt;</text>"), std::string::npos) << escaped;
  if (haveXmllint()) {
    EXPECT_EQ(xmllint("<reply>" + escaped + "</reply>").status, 0) << escaped;
  }
}

TEST(PlotLegend, NothingShownGivesTheEmptyBox) {
  LegendSession s;
  s.show({kX0}, 0);
  EXPECT_EQ(s.write(),
            "<data childid=\"p1l0g\" type=\"replace\">\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n<g id=\"p1l0g\">\n"
            "<g id=\"p1l0pan\" transform=\"translate(0,0)\">\n<g transform=\"translate(180,40)\">\n"
            "</g>\n</g>\n</g>\n</svg>\n</data>\n");
  EXPECT_TRUE(s.legend->clampings().empty());
}

TEST(PlotLegend, AClampingChangeRefreshesTheArrowsOnly) {
  LegendSession s;
  s.show({kX0, kR0});
  const auto listener = s.clamped(kR0, 0);
  s.write();
  s.session.paths.set("/local/p1/legend/update", std::int64_t(1));
  s.session.update();
  ASSERT_TRUE(s.legend->updatePending());
  EXPECT_NE(s.write(true).find("<g class=\"legendrow"), std::string::npos) << "inside the plot: the full box";
  EXPECT_TRUE(s.legend->updatePending());

  listener->state->set(std::int64_t(1));
  s.session.paths.set("/local/p1/waveclamping" + std::string(kR0), std::int64_t(1));
  EXPECT_EQ(s.write(), "<data childid=\"p1l0a1\" type=\"attribute\">{\"class\": \"clamping-up\"}</data>\n");
  EXPECT_FALSE(s.legend->updatePending());
  EXPECT_EQ(s.legend->clampings().at(kR0), 1);
}

// A drag of the legend and a clamping change in one update, in either
// order, or a move after a clamping change the plot's whole drawing took:
// the page gets the box where the drag left it, not the arrows alone; and a
// clamping change on its own still brings the arrows alone.
TEST(PlotLegend, ADragThatMeetsAClampingChangeStillMovesTheBox) {
  struct Case {
    const char* name;
    bool clampingFirst;     // the change comes before the move
    bool wholePlotBetween;  // the plot's whole drawing is written between them
  };
  const Case cases[] = {
      {"move, then a clamping change", false, false},
      {"a clamping change, then the move", true, false},
      {"a clamping change the whole plot took, then the move", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LegendSession s;
    s.show({kX0, kR0});
    const auto listener = s.clamped(kR0, 0);
    s.update();  // the plot's first drawing
    const std::int64_t x = s.legend->x() + 30, y = s.legend->y() + 20;
    const std::string moved = "<g transform=\"translate(" + std::to_string(x) + "," + std::to_string(y) + ")\">";
    int state = 0;
    const auto clampingChange = [&] {
      listener->state->set(std::int64_t(++state));
      s.session.paths.set("/local/p1/waveclamping" + std::string(kR0), std::int64_t(state));
      s.session.paths.set("/local/p1/legend/update", std::int64_t(1));
      s.session.update();
    };
    if (c.clampingFirst) clampingChange();
    if (c.wholePlotBetween) {
      s.plot->invalidate();
      EXPECT_NE(s.update().find("<rect class=\"eventrect legendrect\""), std::string::npos);
    }
    s.plot->onPan(30, 20, "p1l0h", 0, true);
    if (!c.clampingFirst) clampingChange();
    const std::string text = s.update();
    EXPECT_NE(text.find(moved), std::string::npos) << text;
    EXPECT_NE(text.find("class=\"clamping-" + std::string(state == 1 ? "up" : "down") + "\""), std::string::npos)
        << text;

    // The next clamping change alone: the arrows, without the box.
    clampingChange();
    const std::string arrows = s.update();
    EXPECT_EQ(arrows.find("legendrect"), std::string::npos) << arrows;
    EXPECT_NE(arrows.find("<data childid=\"p1l0a1\" type=\"attribute\">"), std::string::npos) << arrows;
  }
}

// The labels are kept between updates: each change of the wave list must
// still show at once in the rows and in the box the cursors keep clear of.
TEST(PlotLegend, LabelsFollowEveryChangeOfTheWaveList) {
  struct Step {
    std::vector<std::string> shown;
    std::vector<std::string> labels;
  };
  const std::vector<Step> steps = {
      {{kX0, kY0}, {"Demod 1 X", "Demod 1 Y &amp; &lt;z&gt;"}},
      {{kX0, kR0}, {"Demod 1 X", "Demod 1 R"}},  // row 1: another signal of the same node
      {{kR0}, {"Demod 1 R"}},                    // row 0 now another wave
      {{kX0}, {"Demod 1 X"}},
      {{kX0, kY0, kR0}, {"Demod 1 X", "Demod 1 Y &amp; &lt;z&gt;", "Demod 1 R"}},
  };
  LegendSession s;
  const std::regex row("<text x=\"48\" y=\"-4\" >([^<]*)</text>");
  for (const Step& step : steps) {
    s.show(step.shown);
    for (int pass = 0; pass < 2; ++pass) {  // the second from what is kept
      const std::string text = s.write();
      std::vector<std::string> labels;
      for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it) {
        labels.push_back((*it)[1].str());
      }
      EXPECT_EQ(labels, step.labels) << step.shown.front() << " pass " << pass;
      // Each label drawn at 10pt, rounded up, and the box's 64 px beside it.
      const std::map<std::string, std::int64_t> widths = {{kX0, 75}, {kY0, 122}, {kR0, 75}};
      std::int64_t widest = 0;
      for (const std::string& shown : step.shown) widest = std::max(widest, widths.at(shown));
      SVGAxisLabel::Box box;
      ASSERT_TRUE(s.legend->shownBox(box));
      EXPECT_EQ(box.width, widest + 64) << step.shown.front() << " pass " << pass;
    }
  }
}

TEST(PlotLegend, WaveSelectTakesAnEntryIndexAndRefusesBadInput) {
  struct Case {
    const char* query;
    bool withWaves;
    const char* error;     // the exception's text, or null
    const char* selected;  // the selected signal afterwards
  };
  const Case cases[] = {
      {"action=waveselect&id=p1l0&data=0", true, nullptr, kX0},
      {"action=waveselect&id=p1l0&data=1", true, nullptr, kR0},  // already active: unchanged
      {"action=waveselect&id=p1l0", true, "No data for wave selection provided!", kR0},
      {"action=waveselect&id=p1l0&data=x1", true, "is not a number", kR0},
      {"action=waveselect&id=p1l0&data=-1", true, "is not a number", kR0},
      {"action=waveselect&id=p1l0&data=2", true, nullptr, kR0},  // past the entries: ignored
      {"action=waveselect&id=p1l0&data=99999999999999999999", true, "is not a number", kR0},
      {"action=waveselect&id=p1l0&data=0", false, nullptr, ""},  // no waves: ignored
      {"action=other&id=p1l0", true, nullptr, kR0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    LegendSession s;
    if (c.withWaves) s.show({kX0, kR0});
    try {
      s.legend->action(CmdParser(c.query));
      EXPECT_EQ(c.error, nullptr) << "no exception";
    } catch (const VQAPIException& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_EQ(s.plot->selectedSignal()->get(), c.selected);
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
