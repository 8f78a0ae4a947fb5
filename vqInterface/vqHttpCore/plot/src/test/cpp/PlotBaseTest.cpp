// The plot base in a page session: what construction builds, the axis
// parameters and their handlers, wheel, gesture, rectangle and pan actions,
// resizing, the button layout, and whole plot fragments read back by
// xmllint in every mapping.

#include "AxisRendererLists.hpp"
#include "LogRecorder.hpp"
#include "PlotFixture.hpp"
#include "XmlLint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

namespace norvex {
namespace test {
namespace {

// Drives a plot the way a page does: a value goes to a parameter path or an action goes to the
// plot, and the test then reads back the two ranges, the cursors and the selector parameters. A
// value set on a path reaches the plot's handler through the session update, so that update has to
// come between writing and checking. Where spans are checked, the full range often equals the plot
// area in pixels, 391 by 213 for the default size, so one unit is one pixel and expected values
// can be worked out by hand. Drawn output is checked as XML or by the position of its parts in the
// text.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Member order matters: the plot is built from the session and the table, so both are declared
// before it, and since members are destroyed in reverse the plot also goes before them.
struct PlotSession {
  PageSession session;
  SignalTable table;
  std::shared_ptr<TestPlot> plot = makePlot(session, table);

  // The update after the write is what lets the plot's handler see the value, so a caller can
  // check the result at once. An exception thrown on the way passes through to the caller, which
  // the bad input cases rely on.
  void set(const std::string& leaf, std::int64_t value) {
    session.paths.set("/local/p1/" + leaf, value);
    session.update();
  }
  std::int64_t param(SVGPlotBase::AxisParameter which) const { return plot->parameter(which)->get(); }
};

TEST(PlotBase, ConstructionBuildsChildrenIdsAndParameters) {
  PlotSession s;
  TestPlot& plot = *s.plot;
  // Compared as a whole set, so a missing id fails as much as a surplus one, while the order of
  // registration does not count.
  std::set<std::string> expected = {"!global", "p1c0yy",  "p1c0yhy", "p1c1yy",  "p1c1yhy",
                                    "p1c0xx",  "p1c0xhx", "p1c1xx",  "p1c1xhx", "p1l0pan"};
  EXPECT_EQ(plot.panHandler()->panHandlers(), expected);
  EXPECT_EQ(plot.vCursor(0)->followerIds()[1], "p1c1xhx") << "the second cursor's ids reach the first";
  EXPECT_EQ(s.param(SVGPlotBase::kCursorModeX), 1);
  EXPECT_EQ(s.param(SVGPlotBase::kCursorModeY), 1);
  EXPECT_EQ(s.param(SVGPlotBase::kScalingY), 0);
  EXPECT_EQ(plot.selectedSignal()->get(), "");
  EXPECT_FALSE(plot.signalGroups());
  EXPECT_EQ(plot.controlPath(SVGPlotBase::kZoomInX), "/local/p1/zoominx");
  EXPECT_EQ(plot.xButtons().size(), 10u);
  EXPECT_EQ(plot.yButtons().size(), 9u);
  // The cursors publish their values on the plot's cursor paths.
  for (const char* leaf : {"vert/0", "vert/1", "vert/delta", "horiz/0", "horiz/1", "horiz/delta", "horiz/ratio"}) {
    EXPECT_TRUE(s.session.paths.findHandler(std::string("/local/p1/cursor/") + leaf)) << leaf;
  }
  // Another plot, other paths.
  auto other = makePlot(s.session, s.table, "p2");
  // Both plots live in one session, so their parameters stay apart only through the plot id inside
  // the path.
  EXPECT_EQ(other->controlPath(SVGPlotBase::kZoomInX), "/local/p2/zoominx");
}

// The margins take 109 pixels of the width and 87 of the height: 500 - 109 = 391 and 300 - 87 =
// 213. At 50 by 50 both differences would be negative, and the lengths stop at 1 and 10. A huge
// size is cut to 8192 before the margins come off, which gives 8083 and 8105.
TEST(PlotBase, ResizeSetsThePlotAreaAndClampsTheSize) {
  const struct Case {
    std::int64_t width, height;
    std::int64_t xLength, yLength;
  } cases[] = {{500, 300, 391, 213}, {50, 50, 1, 10}, {1000000, 1000000, 8192 - 109, 8192 - 87}};
  for (const Case& c : cases) {
    PageSession session;
    SignalTable table;
    auto plot = makePlot(session, table, "p1", c.width, c.height);
    EXPECT_EQ(plot->xLimit().screenOffset(), 104);
    EXPECT_EQ(plot->yLimit().screenOffset(), 32);
    EXPECT_EQ(plot->xLimit().screenLength(), c.xLength) << c.width;
    EXPECT_EQ(plot->yLimit().screenLength(), c.yLength) << c.height;
  }
}

TEST(PlotBase, ButtonParametersZoomAndSwitchToManual) {
  PlotSession s;
  Limit& x = s.plot->xLimit();
  x.fullRange(0, 10);
  // A button path carries 1 for a press, so writing 0 must neither zoom nor switch the scaling to
  // manual.
  s.set("zoominx", 0);
  EXPECT_DOUBLE_EQ(x.pEnd() - x.pStart(), 10) << "0 changes nothing";
  EXPECT_EQ(s.param(SVGPlotBase::kScalingX), 0);
  s.set("zoominx", 1);
  EXPECT_DOUBLE_EQ(x.pEnd() - x.pStart(), 5);
  EXPECT_EQ(x.scaling(), 1);
  EXPECT_EQ(s.param(SVGPlotBase::kScalingX), 1);
  s.set("zoomoutx", 1);
  // Zooming in and out again goes through floating point arithmetic, so the old ends are expected
  // only within a tolerance.
  EXPECT_NEAR(x.pStart(), 0, 1e-12);
  EXPECT_NEAR(x.pEnd(), 10, 1e-12);
  s.set("cursormodey", 2);
  // One mode parameter serves both cursors of its axis, and the cursors of the other axis keep
  // mode 1.
  EXPECT_EQ(s.plot->hCursor(0)->mode(), 2);
  EXPECT_EQ(s.plot->hCursor(1)->mode(), 2);
  EXPECT_EQ(s.plot->vCursor(0)->mode(), 1);
  s.set("mappingy", 1);
  EXPECT_EQ(s.plot->yLimit().mapping(), 1);
}

// Every button of the base pressed as the page presses it: the value its
// markup sends to the path its markup names (a push button sends 1, a menu
// entry its state), each on a fresh plot whose horizontal range spans 0 to
// 391 and vertical one 0 to 213 (one unit a pixel). The home parameters
// have no button; they are set as the figures set them.
TEST(PlotBase, EveryButtonActsOnItsAxisThroughThePathItsMarkupNames) {
  // One row per button: the value sent, the two spans and scalings expected afterwards, and an
  // optional check for effects those do not show. Both axes are listed in each row, so a button
  // that also touched the other axis would fail. A zoom in halves the span, 391 to 195.5, and a
  // zoom out doubles it to 782.
  struct Case {
    const char* button;  // id suffix, or the leaf of a path no button sends
    std::int64_t value;
    double xSpan, ySpan;
    std::int64_t scalingX, scalingY;
    std::function<void(PlotSession&)> check;
  };
  const Case cases[] = {
      {"xb0", 1, 195.5, 213, 1, 0, nullptr},
      {"xb1", 1, 782, 213, 1, 0, nullptr},
      {"xb3", 1, 391, 213, 0, 0, [](PlotSession& s) { EXPECT_EQ(s.plot->xLimit().mapping(), 1); }},
      {"xb4", 2, 391, 213, 2, 0, nullptr},
      {"xb5", 2, 391, 213, 0, 0,
       [](PlotSession& s) {
         EXPECT_EQ(s.plot->vCursor(0)->mode(), 2);
         EXPECT_EQ(s.plot->vCursor(1)->mode(), 2);
         EXPECT_EQ(s.plot->hCursor(0)->mode(), 1);
       }},
      {"yb0", 1, 391, 106.5, 0, 1, nullptr},
      {"yb1", 1, 391, 426, 0, 1, nullptr},
      // Fitted to the data drawn between rows 50 and 150, 2 % either side.
      {"yb2", 1, 391, 104, 0, 1, [](PlotSession& s) { EXPECT_NEAR(s.plot->yLimit().pStart(), 48, 1e-9); }},
      {"yb4", 2, 391, 213, 0, 0, [](PlotSession& s) { EXPECT_EQ(s.plot->yLimit().mapping(), 2); }},
      {"yb5", 1, 391, 213, 0, 1, nullptr},
      {"yb6", 0, 391, 213, 0, 0,
       [](PlotSession& s) {
         EXPECT_EQ(s.plot->hCursor(0)->mode(), 0);
         EXPECT_EQ(s.plot->hCursor(1)->mode(), 0);
         EXPECT_EQ(s.plot->vCursor(0)->mode(), 1);
       }},
      // After a zoom in: the full range again, and the scaling stays manual.
      {"homex", 1, 391, 213, 1, 0, nullptr},
      {"homey", 1, 391, 213, 0, 1, nullptr},
  };
  // The handler calls sit in XML attributes, where the script's quotes appear as this entity, so
  // the search texts have to contain it in the same form.
  const std::string quote = "&apos;";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    PlotSession s;
    // The tests that draw buttons or whole plots register this path before they draw.
    s.session.paths.addHandler("/local/webserver/revision", "string");
    Limit& x = s.plot->xLimit();
    Limit& y = s.plot->yLimit();
    x.fullRange(0, 391);
    y.fullRange(0, 213);
    // Used by the fit button yb2: 100 rows of data plus 2 on either side give a span of 104
    // starting at 48. The start also shows that rows count from the lower end, since counting from
    // the upper one would give 213 - 150 - 2 = 61.
    y.setDataScreenExtent(MinMax<std::int64_t>(50, 150, true));
    // This path stands only for the home parameters; for a button it is replaced by the path read
    // from the markup, so a button naming a wrong path fails below.
    std::string path = "/local/p1/" + std::string(c.button);
    const std::string id = "p1" + std::string(c.button);
    bool drawn = false;
    for (const auto* row : {&s.plot->xButtons(), &s.plot->yButtons()}) {
      for (const auto& button : *row) {
        if (!button->hasId(id)) continue;
        std::ostringstream out;
        button->draw(out, 0, 0);
        const std::string markup = out.str();
        // vq.plot.navBtn.push.handle(evt, 'id', 'path') sends 1; a menu entry
        // vq.plot.navBtn.multi.onMenuClick(evt, 'id', 'path', value) its value.
        const std::string push = "vq.plot.navBtn.push.handle(evt, " + quote + id + quote + ", " + quote;
        const std::string menu = "onMenuClick(evt, " + quote + id + quote + ", " + quote;
        const std::string entry = quote + ", " + std::to_string(c.value) + ")";
        std::size_t from = markup.find(push);
        if (from != std::string::npos) {
          ASSERT_EQ(c.value, 1) << "a push button sends 1";
          from += push.size();
        } else {
          // All entries of a menu share the button's id, so the value identifies the entry. The
          // search finds the closing text with the value first, then goes back to the nearest call
          // opening before it, and the path lies between the two.
          const std::size_t end = markup.find(entry);
          ASSERT_NE(end, std::string::npos) << markup;
          from = markup.rfind(menu, end);
          ASSERT_NE(from, std::string::npos) << markup;
          from += menu.size();
        }
        // At this point the offset is just behind the opening quote of the path, and the path runs
        // up to the next quote.
        path = markup.substr(from, markup.find(quote, from) - from);
        drawn = true;
      }
    }
    if (!drawn) {
      // The home parameters: first a zoom in, then home.
      s.set(std::string("zoomin") + c.button[4], 1);
    }
    // The path is already complete here, so it is written directly and not through the helper,
    // which would put the plot's prefix in front again.
    s.session.paths.set(path, c.value);
    s.session.update();
    EXPECT_NEAR(x.pEnd() - x.pStart(), c.xSpan, 1e-9);
    EXPECT_NEAR(y.pEnd() - y.pStart(), c.ySpan, 1e-9);
    EXPECT_EQ(x.scaling(), c.scalingX);
    EXPECT_EQ(y.scaling(), c.scalingY);
    EXPECT_EQ(s.param(SVGPlotBase::kScalingX), c.scalingX) << "the selector shows the axis's scaling";
    EXPECT_EQ(s.param(SVGPlotBase::kScalingY), c.scalingY);
    // Rows whose spans and scalings tell everything carry a null function, which tests as false.
    if (c.check) c.check(s);
  }
}

// All cases share one plot, so each starts from the state the rejected one before it left behind.
// A change that slipped through would show in its own row and in those after it.
TEST(PlotBase, BadInputChangesNothing) {
  PlotSession s;
  Limit& x = s.plot->xLimit();
  Limit& y = s.plot->yLimit();
  x.fullRange(0, 10);
  y.fullRange(-1, 1);
  // A copy, not a reference, so that later changes to the range cannot alter the values compared
  // with.
  const Limit before = x;
  const struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"scaling 3", [&] { s.set("scalingx", 3); }, "Illegal scaling value."},
      {"scaling -1", [&] { s.set("scalingy", -1); }, "Illegal scaling value."},
      {"mapping 7", [&] { s.set("mappingx", 7); }, "Illegal mapping value."},
      {"wheel NaN", [&] { s.plot->zoomWheelX(kNaN, 200); }, "Illegal zoom value."},
      {"wheel at infinity", [&] { s.plot->zoomWheelY(10, kInf); }, "Illegal position value."},
      {"gesture infinity", [&] { s.plot->onGesture(kInf, 0); }, "Illegal zoom value."},
      {"gesture, bad alignment",
       [&] {
         // This alignment is not put back, so the case has to stay the last in the table.
         x.setAlignment(5);
         s.plot->onGesture(2, 0);
       },
       "Illegal alignment value."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(changeFailureOf(c.call), c.message) << c.name;
    // The ends are compared exactly, because a rejected input must not even cause a recalculation
    // with rounding.
    EXPECT_EQ(x.pStart(), before.pStart()) << c.name;
    EXPECT_EQ(x.pEnd(), before.pEnd()) << c.name;
    EXPECT_EQ(x.scaling(), 0) << c.name;
    EXPECT_EQ(x.mapping(), 0) << c.name;
    EXPECT_EQ(y.scaling(), 0) << c.name;
    s.session.update();  // the selectors take the ranges' values again
    EXPECT_EQ(s.param(SVGPlotBase::kScalingX), 0) << c.name;
    EXPECT_EQ(s.param(SVGPlotBase::kScalingY), 0) << c.name;
    EXPECT_EQ(s.param(SVGPlotBase::kMappingX), 0) << c.name;
  }
}

TEST(PlotBase, WheelGestureAndZoomActions) {
  PlotSession s;  // 500 x 300: x from 104 over 391, y from 32 over 213
  Limit& x = s.plot->xLimit();
  Limit& y = s.plot->yLimit();
  x.fullRange(0, 391);
  y.fullRange(0, 213);
  s.plot->zoomWheelX(0, 200);
  EXPECT_DOUBLE_EQ(x.pEnd() - x.pStart(), 391) << "a wheel amount of 0 keeps the span";
  EXPECT_EQ(s.param(SVGPlotBase::kScalingX), 1) << "but switches to manual";
  // The lower edge is at 32 + 213 = 245. The amount 10 halves the span, and as the point under the
  // pointer keeps its value, 0 to 213 becomes 0 to 106.5.
  s.plot->zoomWheelY(10, 245);  // on the lower edge: the lower end stays
  EXPECT_NEAR(y.pStart(), 0, 1e-9);
  EXPECT_NEAR(y.pEnd(), 106.5, 1e-9);
  s.plot->onGesture(2, 1.5);
  EXPECT_NEAR(x.pEnd() - x.pStart(), 195.5, 1e-9);

  // A double click undoes the zooms on both axes but leaves different scalings, 0 on x and 2 on y.
  // The later selections count on the full ranges being back.
  s.plot->onZoom("doubleclick", 0, 0);
  EXPECT_EQ(s.param(SVGPlotBase::kScalingX), 0);
  EXPECT_EQ(s.param(SVGPlotBase::kScalingY), 2);
  EXPECT_DOUBLE_EQ(y.pEnd(), 213);
  s.plot->onZoom("zoomrecty", 32, 1);
  EXPECT_DOUBLE_EQ(y.pEnd(), 213) << "a selection of 1 pixel is ignored";
  // Screen pixels grow downwards while values grow upwards, so the 10 pixels from the top edge at
  // 32 select the upper end, 213 - 10 = 203 up to 213.
  s.plot->onZoom("zoomrecty", 32, 10);  // pixels 203 to 213 from the lower edge
  EXPECT_NEAR(y.pStart(), 203, 1e-9);
  EXPECT_NEAR(y.pEnd(), 213, 1e-9);
  EXPECT_EQ(s.param(SVGPlotBase::kScalingY), 1);
  // The selection starts 100 pixels right of the left edge and is 50 wide, which at one unit a
  // pixel gives 100 to 150.
  s.plot->onZoom("zoomrectx", 104 + 100, 50);
  EXPECT_NEAR(x.pStart(), 100, 1e-9);
  EXPECT_NEAR(x.pEnd(), 150, 1e-9);
  {
    // The recorder has to exist before the actions run in order to count their messages, and the
    // block ends its life before the remaining actions.
    LogRecorder log;
    const double yStart = y.pStart();
    s.plot->onZoom("zoomx", 5, 5);
    EXPECT_NEAR(x.pStart(), 100, 1e-9) << "zoomx only logs and switches to manual";
    EXPECT_EQ(s.param(SVGPlotBase::kScalingX), 1);
    EXPECT_EQ(log.count(logging::status, "Executing auto range on x."), 1u);
    s.plot->onZoom("zoomy", 5, 5);
    EXPECT_DOUBLE_EQ(y.pStart(), yStart) << "zoomy as well";
    EXPECT_EQ(s.param(SVGPlotBase::kScalingY), 1);
    EXPECT_EQ(log.count(logging::status, "Executing auto range on y."), 1u);
  }
  // Nothing is asserted for an unknown action; it only has to return without throwing, since an
  // exception would fail the test.
  s.plot->onZoom("unknown", 1, 2);

  // Pixels at the ends of the number range reach the ranges without
  // overflowing on the way.
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  for (const char* action : {"zoomrectx", "zoomrecty", "absolutex", "absolutey"}) {
    // Adding or subtracting such arguments directly would exceed 64 bits in one of the two calls:
    // huge - (-huge) here, huge + huge in the next. Signed overflow is undefined, so the plot must
    // not calculate that way.
    s.plot->onZoom(action, -huge, huge);
    s.plot->onZoom(action, huge, huge);
  }
  EXPECT_TRUE(std::isfinite(x.pStart()) && std::isfinite(x.pEnd()));
}

// The id of the element under the pointer decides what a drag moves. Ends such as gpanx, gpany and
// gpanxz choose the axes, whatever stands before them, while cursor and label ids move just that
// item and leave the ranges alone. Every row checks all four targets, so each also proves what
// must stay still.
TEST(PlotBase, PanByElementId) {
  const struct Case {
    const char* id;
    bool xMoves, yMoves, cursorDragged, labelMoved;
  } cases[] = {
      {"p1ha0gpanx", true, false, false, false},
      {"anythinggpanx", true, false, false, false},
      {"p1va0gpany", false, true, false, false},
      {"p1ha0gpanxz", true, true, false, false},
      {"p1c1xhx", false, false, true, false},
      {"p1l0pan", false, false, false, true},
      {"p1l0h", false, false, false, true},  // the legend's box the pointer takes
      {"p1pan", true, true, false, false},
      {"p1c1xv", false, false, true, false},  // the handle rectangle the pointer takes
  };
  for (const Case& c : cases) {
    PlotSession s;
    Limit& x = s.plot->xLimit();
    Limit& y = s.plot->yLimit();
    x.fullRange(0, 1000);
    y.fullRange(0, 1000);
    // Zoomed in, the window is smaller than the full range and has room to be moved within it.
    x.zoom(2.0);
    y.zoom(2.0);
    const double x0 = x.pStart(), y0 = y.pStart();
    const std::int64_t labelX = s.plot->axisLabel()->x();
    // A new cursor takes its place in the window at its first update.
    s.plot->vCursor(1)->updateValues();
    const double cursorAt = s.plot->vCursor(1)->value();
    s.plot->onPan(0, 0, c.id, 0, false);
    EXPECT_EQ(x.pStart(), x0) << "no distance, no change: " << c.id;
    s.plot->onPan(-20, 20, c.id, 0, false);
    s.plot->vCursor(1)->updateValues();  // what its next write does
    EXPECT_EQ(x.pStart() != x0, c.xMoves) << c.id;
    EXPECT_EQ(y.pStart() != y0, c.yMoves) << c.id;
    // When only a range moves, the cursor must keep its value; it changes just for the two ids
    // that belong to the cursor itself.
    EXPECT_EQ(s.plot->vCursor(1)->value() != cursorAt, c.cursorDragged) << c.id;
    EXPECT_EQ(s.plot->axisLabel()->x() != labelX, c.labelMoved) << c.id;
  }
  // Any 64-bit distance: no overflow on the way, the label stays near.
  PlotSession s;
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  // One id for each kind of target: the label, both axes, a single axis and a cursor. The negated
  // maximum still fits into 64 bits, unlike the negated minimum.
  for (const char* id : {"p1l0pan", "p1pan", "p1ha0gpanx", "p1c0yhx"}) s.plot->onPan(huge, -huge, id, 0, false);
  EXPECT_LE(s.plot->axisLabel()->x(), 1000000);
  EXPECT_TRUE(std::isfinite(s.plot->xLimit().pStart()));
}

// The expected counts are places in the row and the column, dummies included, so 10 and 9 are the
// full sets and smaller plots keep only the first ones.
TEST(PlotBase, ButtonsStayInsideTheirRowAndColumn) {
  const struct Case {
    std::int64_t width, height;
    std::size_t xDrawn, yDrawn;
  } cases[] = {{800, 600, 10, 9}, {300, 200, 3, 3}, {150, 120, 1, 1}};
  for (const Case& c : cases) {
    PageSession session;
    SignalTable table;
    session.paths.addHandler("/local/webserver/revision", "string");
    auto plot = makePlot(session, table, "p1", c.width, c.height);
    std::ostringstream out;
    plot->writeButtons(out);
    const std::string document = svgDocument(out.str());
    ASSERT_EQ(xmllint(document).status, 0) << out.str();
    // Every button is one translated group; dummies draw nothing.
    const std::string drawn = xpath(document, "count(/*/*[local-name()='g'])");
    // Works out how many of the places used are dummies, which leave no group in the output. At
    // 800 by 600 that is 10 - 3 + 9 - 3 = 13 groups, at 300 by 200 it is 3 - 1 + 3 - 1 = 4, and at
    // 150 by 120 it is 2.
    const std::size_t xDummies = c.xDrawn >= 8 ? 3 : (c.xDrawn >= 6 ? 2 : (c.xDrawn >= 3 ? 1 : 0));
    const std::size_t yDummies = c.yDrawn >= 8 ? 3 : (c.yDrawn >= 5 ? 2 : (c.yDrawn >= 3 ? 1 : 0));
    EXPECT_EQ(drawn, std::to_string(c.xDrawn - xDummies + c.yDrawn - yDummies)) << c.width << "x" << c.height;
  }
}

TEST(PlotBase, WholeFragmentsInEveryMapping) {
  if (!haveXmllint()) GTEST_SKIP() << "no xmllint";
  for (std::int32_t mapping : {0, 1, 2}) {
    for (bool canvas : {false, true}) {
      PlotSession s;
      s.session.paths.addHandler("/local/webserver/revision", "string");
      s.plot->xAxis()->addAxisRenderers(hAxisRenderers);
      s.plot->yAxis()->addAxisRenderers(vAxisRenderers);
      // Only mapping 0 gets ranges that cross zero. The others start above it, and the ranges are
      // set before the mapping, so a new mapping meets a range that is already positive.
      s.plot->xLimit().fullRange(mapping == 0 ? -5 : 0.01, 1000);
      s.plot->yLimit().fullRange(mapping == 0 ? -1 : 1e-4, 5);
      s.plot->xLimit().setMapping(mapping);
      s.plot->yLimit().setMapping(mapping);
      s.plot->vCursor(0)->valueParam()->set(mapping == 0 ? 3.5 : 10);
      // This test runs no session update after setting the value, so the handler is called by
      // hand.
      s.plot->vCursor(0)->onChangeValue("");
      const std::string reply = fullWrite(*s.plot, canvas);
      // An XML document needs a single root, so the reply is wrapped in one before it is parsed.
      const std::string document = "<reply>" + reply + "</reply>";
      const LintResult lint = xmllint(document);
      ASSERT_EQ(lint.status, 0) << "mapping " << mapping << ": " << lint.output << "\n" << reply;
      EXPECT_EQ(xpath(document, "count(/reply/data)"), "1") << "one data element for the whole plot";
      EXPECT_EQ(xpath(document, "string(/reply/data/@childid)"), "p1");
      EXPECT_EQ(xpath(document, "count(//*[local-name()='rect'][@class='svg-border'])"), "1");
      EXPECT_EQ(xpath(document, "count(//*[@class='canvas-wrapper'])"), canvas ? "1" : "0");
      EXPECT_EQ(xpath(document, "count(//*[@id='p1c0xx'])"), "1") << "the cursor's line";
      // The rectangle carries one of two ids, so the union is counted: exactly one of them may be
      // there.
      EXPECT_EQ(xpath(document, "count(//*[@id='p1pan'] | //*[@id='p1panaxis'])"), "1") << "the event rectangle";
    }
  }
}

TEST(PlotBase, FramedWrites) {
  PageSession session;
  SignalTable table;
  session.paths.addHandler("/local/webserver/revision", "string");
  auto first = makePlot(session, table, "p1");
  auto second = makePlot(session, table, "p2");
  second->withVisibility = true;
  ResponseBuilder builder(false);
  // This chunk is the first in the builder, so the plots' own chunks follow at index 1 and 2, in
  // the order of the two writes.
  ResponseChunk& passed = builder.createResponseChunk();
  first->invalidate();
  second->invalidate();
  first->writeUpdate(passed, builder);
  second->writeUpdate(passed, builder);
  EXPECT_EQ(passed.str(), "") << "each plot writes into a chunk of its own";
  ASSERT_EQ(builder.chunks().size(), 3u);
  const std::string& one = builder.chunks()[1]->str();
  const std::string& two = builder.chunks()[2]->str();
  // Position 0 means that the chunk begins with the data element and nothing comes before it.
  EXPECT_EQ(one.find("<data childid=\"p1\" type=\"svg\">"), 0u);
  // Only the second plot has its visibility switched on, so the first must not send an attribute
  // element.
  EXPECT_EQ(one.find("type=\"attribute\""), std::string::npos);
  EXPECT_NE(two.find("<data childid=\"p2\" type=\"attribute\">{\"hidden\": \"\"}</data>"), std::string::npos)
      << "the visibility follows the drawing: " << two;
  // The border lies over everything the children drew.
  EXPECT_GT(one.find("svg-border"), one.find("p1c1x"));
}

TEST(PlotBase, WaveListsOrderPlots) {
  PageSession session;
  SignalTable table;
  auto a = makePlot(session, table, "a");
  auto b = makePlot(session, table, "b");
  // The two lists agree in their first signal, so only the length can decide the order.
  PathSignalList_t la = pairs({"/dev1/demods/0/sample.x"});
  PathSignalList_t lb = pairs({"/dev1/demods/0/sample.x", "/dev1/demods/1/sample.x"});
  a->setWaveList(la);
  b->setWaveList(lb);
  EXPECT_TRUE(SVGPlotBase::lessPathSignalLists(*a, *b)) << "a proper prefix sorts first";
  EXPECT_FALSE(SVGPlotBase::lessPathSignalLists(*b, *a));
  // A strict ordering, as std::sort requires of its comparison, must never place an element before
  // itself.
  EXPECT_FALSE(SVGPlotBase::lessPathSignalLists(*a, *a)) << "equal lists compare false";
}

}  // namespace
}  // namespace test
}  // namespace norvex
