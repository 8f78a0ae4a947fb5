// A plot's axes and cursors redrawn after the first write: the browser gets
// an axis's tick labels and title only when its range moved, a cursor's
// read-out only when it or the range moved, and nothing for a redraw of
// the same; every id of the plot's markup stays unique. The waves lie in an
// svg of their own over the axes, under the cursors and buttons, and a
// trace update writes only what lies there.

#include "AxisRendererLists.hpp"
#include "PlotFixture.hpp"
#include "SVGAxis.hpp"
#include "SVGCursor.hpp"
#include "XmlLint.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace test {
namespace {

struct RedrawnPlot {
  PageSession s;
  SignalTable table;
  std::shared_ptr<TestPlot> plot = makePlot(s, table);

  RedrawnPlot() {
    // The page root owns it in a session: the buttons' icons carry it.
    s.paths.addHandler("/local/webserver/revision", "string");
    // Ticks, labels, grid and title as the plot kinds draw them.
    plot->xAxis()->addAxisRenderers(axisRenderersH);
    plot->yAxis()->addAxisRenderers(axisRenderersV);
    plot->xLimit().fullRange(0, 10);
    plot->yLimit().fullRange(-1, 1);
    PathSignalList_t list = pairs({"/dev0/demods/0/sample.X"});
    plot->setWaveList(list);
    (void)fullWrite(*plot);
    (void)nextReply(*plot);
  }
  const std::string& xAxis() const { return plot->xAxis()->id(); }
  const std::string& yAxis() const { return plot->yAxis()->id(); }
  // The ids of the axes and cursors whose group a reply replaced.
  std::set<std::string> replaced(const std::string& reply) const {
    std::set<std::string> ids;
    for (const Fragment& f : fragments(reply)) {
      for (const std::string& id : {xAxis(), yAxis(), plot->vCursor(0)->id(), plot->vCursor(1)->id(),
                                    plot->hCursor(0)->id(), plot->hCursor(1)->id()}) {
        if (f.id == id + "g") ids.insert(id);
      }
    }
    return ids;
  }
};

// The texts of the text elements in `markup`.
std::vector<std::string> texts(const std::string& markup) {
  static const std::regex text("<text[^>]*>([^<]*)</text>");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(markup.begin(), markup.end(), text); it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

std::string contentOf(const std::string& reply, const std::string& id) {
  for (const Fragment& f : fragments(reply)) {
    if (f.id == id + "g") return f.content;
  }
  return "";
}

TEST(PlotRedraw, AxesAndCursorsGoOnlyWhenTheyChanged) {
  RedrawnPlot p;

  // The same range redrawn: no axis, no cursor.
  p.plot->refreshHorizontal();
  p.plot->refreshVertical();
  for (int i = 0; i < 2; ++i) {
    p.plot->vCursor(i)->invalidate();
    p.plot->hCursor(i)->invalidate();
  }
  EXPECT_EQ(p.replaced(nextReply(*p.plot)), std::set<std::string>()) << "a redraw of the same";

  // The vertical range moved: its axis brings the new tick labels, and the
  // horizontal cursors, whose lines sit on it, their new place; the
  // horizontal axis stays, and so do the vertical cursors unless they gave
  // way to where the horizontal ones stand now.
  const std::vector<impl::SVGCursorBase*> cursors = {p.plot->vCursor(0).get(), p.plot->vCursor(1).get(),
                                                     p.plot->hCursor(0).get(), p.plot->hCursor(1).get()};
  const auto boxes = [&cursors] {
    std::vector<impl::SVGCursorBase::LabelBox> drawn;
    for (impl::SVGCursorBase* c : cursors) {
      impl::SVGCursorBase::LabelBox label{0, 0, 0, 0}, handle{0, 0, 0, 0};
      c->drawnLabel(label);
      c->drawnHandle(handle);
      drawn.insert(drawn.end(), {label, handle});
    }
    return drawn;
  };
  // The cursors among `ids` and those whose read-out or handle stands
  // elsewhere in `after` than in `before`.
  const auto withMoved = [&cursors](std::set<std::string> ids, const std::vector<impl::SVGCursorBase::LabelBox>& before,
                                    const std::vector<impl::SVGCursorBase::LabelBox>& after) {
    for (std::size_t k = 0; k < cursors.size(); ++k) {
      if (!(before[2 * k] == after[2 * k]) || !(before[2 * k + 1] == after[2 * k + 1])) ids.insert(cursors[k]->id());
    }
    return ids;
  };
  const auto unmoved = boxes();
  p.plot->yLimit().setPStart(-5);
  p.plot->yLimit().setPEnd(5);
  p.plot->refreshVertical();
  p.plot->refreshHorizontal();
  for (int i = 0; i < 2; ++i) {
    p.plot->vCursor(i)->invalidate();
    p.plot->hCursor(i)->invalidate();
  }
  const std::string moved = nextReply(*p.plot);
  EXPECT_EQ(p.replaced(moved),
            withMoved({p.yAxis(), p.plot->hCursor(0)->id(), p.plot->hCursor(1)->id()}, unmoved, boxes()))
      << moved;
  // Ticks every 2 V from -1..1 V to -5..5 V.
  const std::vector<std::string> labels = texts(contentOf(moved, p.yAxis()));
  for (const char* label : {"-4", "4"}) {
    EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label << "\n" << moved;
  }

  // A vertical cursor moved: its read-out and its partner's, which shows
  // the distance; the horizontal ones stay unless they gave way to it.
  (void)nextReply(*p.plot);
  const auto before = boxes();
  const std::string cursor = p.plot->vCursor(0)->id();
  p.plot->vCursor(0)->valueParam()->set(7.5);
  p.plot->vCursor(0)->onChangeValue("");
  for (int i = 0; i < 2; ++i) p.plot->vCursor(i)->invalidate();
  const std::string placed = nextReply(*p.plot);
  EXPECT_EQ(p.replaced(placed), withMoved({cursor, p.plot->vCursor(1)->id()}, before, boxes())) << placed;
  bool shown = false;
  for (const std::string& t : texts(contentOf(placed, cursor))) shown = shown || t.find("7.5") != std::string::npos;
  EXPECT_TRUE(shown) << placed;
}

// What the renderer of element id `id` drew in `markup` (grid and ticks draw
// paths in one group).
std::string rendererOutput(const std::string& markup, const std::string& id) {
  const std::size_t at = markup.find("<g id=\"" + id + "\" ");
  if (at == std::string::npos) return "";
  return markup.substr(at, markup.find("</g>", at) - at);
}

// The session's grid preference hides the grid lines of both axes, on the
// page and in a saved figure; the ticks and the zero line stay.
TEST(PlotRedraw, TheGridFollowsTheSessionsPreference) {
  RedrawnPlot p;
  p.plot->yLimit().setPStart(-1);
  p.plot->refreshVertical();
  const auto figure = [&p] {
    std::ostringstream out;
    std::string extension, name;
    p.plot->saveFigure(out, extension, name);
    return out.str();
  };
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "grid shown" : "grid hidden");
    p.s.display.gridShown = shown;
    for (const std::string& markup : {fullWrite(*p.plot), figure()}) {
      for (const std::string& axis : {p.xAxis() + "gridx", p.yAxis() + "gridy"})
        EXPECT_EQ(rendererOutput(markup, axis).find("mgrid") != std::string::npos, shown) << axis;
      for (const std::string& axis : {p.xAxis() + "ticksx", p.yAxis() + "ticksy"})
        EXPECT_NE(rendererOutput(markup, axis).find("mticks"), std::string::npos) << axis;
      EXPECT_NE(rendererOutput(markup, p.yAxis() + "gridy").find("zerogrid"), std::string::npos) << "-1 to 1 V";
    }
  }
}

TEST(PlotRedraw, EveryIdOfThePlotIsUnique) {
  RedrawnPlot p;
  const std::string all = fullWrite(*p.plot);
  static const std::regex id(" id=\"([^\"]*)\"");
  std::set<std::string> seen;
  for (auto it = std::sregex_iterator(all.begin(), all.end(), id); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(seen.insert((*it)[1]).second) << "twice: " << (*it)[1];
  }
  EXPECT_GT(seen.size(), 20u);
}

TEST(PlotRedraw, TracesLieInALayerOfTheirOwnAndAnUpdateWritesOnlyThat) {
  if (!haveXmllint()) GTEST_SKIP() << "no xmllint";
  RedrawnPlot p;
  for (const bool canvas : {false, true}) {
    const std::string all = "<reply>" + fullWrite(*p.plot, canvas) + "</reply>";
    ASSERT_EQ(xmllint(all).status, 0) << xmllint(all).output;
    const std::string layers = "//*[local-name()='div']/*[local-name()='svg']";
    const auto layer = [&](int n) { return "(" + layers + ")[" + std::to_string(n) + "]"; };
    const auto count = [&](const std::string& expression) { return xpath(all, "count(" + expression + ")"); };
    ASSERT_EQ(count(layers), "3") << all;
    EXPECT_EQ(count("//*[local-name()='svg']"), "3") << "the layers lie beside each other, none inside another";
    // One size and view box: a point has the same coordinates in every layer.
    for (const char* attribute : {"width", "height", "viewBox"}) {
      EXPECT_EQ(count(layers + "[@" + attribute + " = " + layer(1) + "/@" + attribute + "]"), "3") << attribute;
    }
    EXPECT_EQ(xpath(all, "string(" + layer(2) + "/@class)"), "svg-layer svg-traces");
    EXPECT_EQ(xpath(all, "string(" + layer(3) + "/@class)"), "svg-layer svg-over");
    // The pointer passes the layers' own boxes and the traces to what lies
    // below them; what the top layer draws takes it.
    for (int n : {2, 3}) {
      EXPECT_NE(xpath(all, "string(" + layer(n) + "/@style)").find("pointer-events:none"), std::string::npos) << n;
    }
    EXPECT_EQ(count(layer(2) + "//*[contains(@style, 'pointer-events:auto')]"), "0");
    EXPECT_EQ(count(layer(3) + "/*"), "1");
    EXPECT_EQ(xpath(all, "string(" + layer(3) + "/*[local-name()='g']/@style)"), "pointer-events:auto");

    // Below the traces the axes; in them the wave and the raster
    // renderer, clipped to the plot area, and nothing else with an id; over
    // them the event rectangle, the cursors and the buttons.
    const std::string wave = p.plot->waves().at(0)->id();
    EXPECT_EQ(count(layer(1) + "//*[@id='" + p.xAxis() + "g' or @id='" + p.yAxis() + "g']"), "2") << all;
    EXPECT_EQ(count(layer(2) + "//*[@id='" + wave + "g']"), "1") << all;
    EXPECT_EQ(count(layer(2) + "//*[local-name()='clipPath'][@id='p1traces']"), "1") << all;
    EXPECT_EQ(count(layer(2) + "//*[@id][not(starts-with(@id, '" + wave + "')) and not(starts-with(@id, 'p1traces')) " +
                    "and not(starts-with(@id, 'p1png'))]"),
              "0")
        << all;
    EXPECT_EQ(count(layer(3) + "//*[@id='p1panaxis'][@data-eventhandler='p1']"), "1") << all;
    EXPECT_EQ(
        count(layer(3) + "//*[@id='" + p.plot->vCursor(0)->id() + "g' or @id='" + p.plot->hCursor(1)->id() + "g']"),
        "2")
        << all;
    EXPECT_NE(count(layer(3) + "//*[@role='button']"), "0") << all;
    EXPECT_EQ(count(layer(1) + "//*[@role='button'] | " + layer(2) + "//*[@role='button']"), "0");

    // The next trace: its group goes alone, replaced where it lies.
    (void)nextReply(*p.plot);
    p.plot->wave(0)->invalidate();
    const std::vector<Fragment> update = fragments(nextReply(*p.plot));
    ASSERT_EQ(update.size(), 1u);
    EXPECT_EQ(update[0].id, wave + "g");
    EXPECT_EQ(update[0].type, "replace");
  }

  // A saved figure stays one svg document with the traces in it.
  std::ostringstream saved;
  std::string extension, name;
  p.plot->saveFigure(saved, extension, name);
  ASSERT_EQ(xmllint(saved.str()).status, 0) << xmllint(saved.str()).output;
  EXPECT_EQ(xpath(saved.str(), "count(//*[local-name()='svg'])"), "1") << saved.str();
  EXPECT_EQ(xpath(saved.str(), "count(//*[@id='" + p.plot->waves().at(0)->id() + "g'])"), "1") << saved.str();
}

}  // namespace
}  // namespace test
}  // namespace norvex
