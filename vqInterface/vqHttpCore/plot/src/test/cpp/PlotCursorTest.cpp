// The plot cursors: positions and values in every mapping, dragging from
// the visible edge, the partner in linked mode, read-outs and their
// published values, and the drawing in its three forms (hidden, live drag,
// full) read back by xmllint.

#include "PlotFixture.hpp"
#include "XmlLint.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace norvex {
namespace test {
namespace {

using impl::SVGHCursor;
using impl::SVGVCursor;

Limit axis(double from, double to, std::int64_t length, std::int32_t mapping = 0, std::int64_t offset = 104) {
  Limit limit;
  limit.setScreenOffset(offset);
  limit.setScreenLength(length);
  limit.fullRange(from, to);
  limit.setMapping(mapping);
  limit.setUnit("V");
  return limit;
}

struct CursorPair {
  explicit CursorPair(const Limit& x, const Limit& y = axis(0, 1, 200, 0, 32)) : xLimit(x), yLimit(y) {
    v0 = std::make_shared<SVGVCursor>("pc0x", "svg", "p", &session.context, &pan, &xLimit, &yLimit, 0);
    v1 = std::make_shared<SVGVCursor>("pc1x", "svg", "p", &session.context, &pan, &xLimit, &yLimit, 1, v0);
    h0 = std::make_shared<SVGHCursor>("pc0y", "svg", "p", &session.context, &pan, &xLimit, &yLimit, 0);
    h1 = std::make_shared<SVGHCursor>("pc1y", "svg", "p", &session.context, &pan, &xLimit, &yLimit, 1, h0);
    for (impl::SVGCursorBase* c :
         {static_cast<impl::SVGCursorBase*>(v0.get()), static_cast<impl::SVGCursorBase*>(v1.get()),
          static_cast<impl::SVGCursorBase*>(h0.get()), static_cast<impl::SVGCursorBase*>(h1.get())}) {
      c->setEventHandler("p");
      c->setRenderFlags(&flags);
    }
    v0->updateMathPaths("/local/p/cursor");
    v1->updateMathPaths("/local/p/cursor");
    h0->updateMathPaths("/local/p/cursor");
    h1->updateMathPaths("/local/p/cursor");
  }
  static void place(impl::SVGCursorBase& cursor, double value) {
    cursor.valueParam()->set(value);
    cursor.onChangeValue("");
  }

  PageSession session;
  impl::EventHandlerPan pan{"p", impl::kEventsPan, "!global"};
  Limit xLimit;
  Limit yLimit;
  RenderFlags flags;
  std::shared_ptr<SVGVCursor> v0, v1;
  std::shared_ptr<SVGHCursor> h0, h1;
};

// Both cursors of a pair shown at `a` and `b`: their full drawings.
std::pair<std::string, std::string> readOutsOfAPair(impl::SVGCursorBase& first, impl::SVGCursorBase& second, double a,
                                                    double b) {
  first.setMode(1);
  second.setMode(1);
  fullWrite(first);  // new cursors take their own place first
  fullWrite(second);
  CursorPair::place(first, a);
  CursorPair::place(second, b);
  std::string drawnFirst = fullWrite(first);
  return {drawnFirst, fullWrite(second)};
}

// A 700 by 400 plot over [0, 10] by [0, 1], its cursors shown.
std::shared_ptr<TestPlot> cursorPlot(PageSession& session, SignalTable& table) {
  session.paths.addHandler("/local/webserver/revision", "string");
  std::shared_ptr<TestPlot> plot = makePlot(session, table, "p1", 700, 400);
  plot->xLimit().fullRange(0, 10);
  plot->yLimit().fullRange(0, 1);
  return plot;
}

TEST(PlotCursor, PositionsAndDragsInEveryMapping) {
  const struct Case {
    const char* name;
    Limit limit;
    double value;
    std::int64_t dx;
    bool live;
    std::int64_t pixel, clamped;
    double displayValue, committed;
  } cases[] = {
      {"linear", axis(0, 10, 100), 2.5, 0, false, 25, 25, 2.5, 2.5},
      {"drag", axis(0, 10, 100), 2.5, 10, false, 35, 35, 3.5, 3.5},
      {"live drag", axis(0, 10, 100), 2.5, 10, true, 35, 35, 3.5, 2.5},
      {"beyond, touched", axis(0, 10, 100), 20, 0, false, 100, 100, 10, 10},
      {"beyond, dragged back", axis(0, 10, 100), 20, -10, false, 90, 90, 9, 9},
      {"log", axis(1, 10000, 400, 1), 1000, 0, false, 300, 300, 1000, 1000},
      {"dB", axis(0.01, 1, 100, 2), 0.1, 0, false, 50, 50, -20, 0.1},
  };
  for (const Case& c : cases) {
    CursorPair p(c.limit);
    CursorPair::place(*p.v0, c.value);
    p.v0->dragTo(c.dx, 0, c.live);
    p.v0->updateValues();
    EXPECT_EQ(p.v0->pixel(), c.pixel) << c.name;
    EXPECT_EQ(p.v0->clampedPixel(), c.clamped) << c.name;
    EXPECT_NEAR(p.v0->displayValue(), c.displayValue, 1e-9) << c.name;
    EXPECT_NEAR(p.v0->value(), c.committed, 1e-9) << c.name;
  }
  CursorPair p(axis(0, 10, 100));
  p.h0->dragTo(0, -10, false);
  EXPECT_EQ(p.h0->alongOffset(), 10) << "dragged upwards: towards larger values";
}

TEST(PlotCursor, NewCursorsStartInsideAndFollowAMovedWindow) {
  // Vertical cursors at the thirds of the mapped window, horizontal ones at
  // its quarters.
  const struct Case {
    const char* name;
    Limit limit;
    double v0, v1, h0, h1;
  } cases[] = {
      {"log sweep", axis(1e3, 1e7, 400, 1), std::pow(10.0, 3 + 4.0 / 3), std::pow(10.0, 3 + 8.0 / 3), 1e4, 1e6},
      {"linear sweep", axis(90e3, 110e3, 400), 90e3 + 20e3 / 3, 90e3 + 40e3 / 3, 95e3, 105e3},
      {"dB", axis(0.01, 1, 100, 2), std::pow(10.0, -4.0 / 3), std::pow(10.0, -2.0 / 3), 0.1 / std::sqrt(10.0),
       1 / std::sqrt(10.0)},
  };
  for (const Case& c : cases) {
    CursorPair p(c.limit, c.limit);
    const std::pair<impl::SVGCursorBase*, double> expected[] = {
        {p.v0.get(), c.v0}, {p.v1.get(), c.v1}, {p.h0.get(), c.h0}, {p.h1.get(), c.h1}};
    for (const auto& [cursor, value] : expected) {
      cursor->updateValues();
      EXPECT_NEAR(cursor->value() / value, 1, 1e-9) << c.name << " " << cursor->id();
    }
    fullWrite(*p.v0);
    EXPECT_NEAR(p.session.paths.getDouble("/local/p/cursor/vert/0") / c.v0, 1, 1e-9) << c.name;
  }

  // The path reporting the value a new cursor has places nothing.
  {
    CursorPair fresh(axis(-10, 0, 90));
    CursorPair::place(*fresh.v1, 0);
    fresh.v1->updateValues();
    EXPECT_DOUBLE_EQ(fresh.v1->value(), -10 + 20.0 / 3);
  }

  // The window moves: a cursor it left behind comes back, one inside stays.
  CursorPair p(axis(0, 10, 90));
  CursorPair::place(*p.v0, 1);
  CursorPair::place(*p.v1, 6);
  p.v0->updateValues();
  p.v1->updateValues();
  p.xLimit.fullRange(6, 24);
  p.v0->updateValues();
  p.v1->updateValues();
  EXPECT_DOUBLE_EQ(p.v0->value(), 12) << "left behind: a third into the new window";
  EXPECT_DOUBLE_EQ(p.v1->value(), 6) << "still inside: where it was";
  EXPECT_EQ(p.v0->pixel(), 30);

  // A value written to the path stands while the window stays, even outside.
  CursorPair::place(*p.v1, 40);
  p.v1->updateValues();
  EXPECT_DOUBLE_EQ(p.v1->value(), 40);
  EXPECT_EQ(p.v1->clampedPixel(), 90);
}

TEST(PlotCursor, PartnerFollowsOnlyInLinkedMode) {
  CursorPair p(axis(0, 10, 100));
  CursorPair::place(*p.v0, 2);
  CursorPair::place(*p.v1, 5);
  p.v1->followPartner(10, 0, false);
  p.v1->updateValues();
  EXPECT_DOUBLE_EQ(p.v1->value(), 5) << "mode 1 only rewrites the read-out";
  p.v1->setMode(2);
  p.v1->followPartner(10, 0, false);
  p.v1->updateValues();
  EXPECT_DOUBLE_EQ(p.v1->value(), 6);
  p.v0->setMode(2);
  p.v0->followPartner(10, 0, false);
  p.v0->updateValues();
  EXPECT_DOUBLE_EQ(p.v0->value(), 2) << "the first cursor has no partner to follow";
  EXPECT_EQ(p.v0->followerIds()[0], "pc1xx");
}

TEST(PlotCursor, DrawingForms) {
  if (!haveXmllint()) GTEST_SKIP() << "no xmllint";
  CursorPair p(axis(0, 10, 100));
  CursorPair::place(*p.v0, 3.5);
  CursorPair::place(*p.v1, 5);

  p.v0->setMode(0);
  EXPECT_EQ(fullWrite(*p.v0),
            "<data childid=\"pc0xg\" type=\"replace\">\n<svg xmlns=\"http://www.w3.org/2000/svg\""
            " xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n<g id=\"pc0xg\">\n</g>\n</svg>\n"
            "</data>\n")
      << "a hidden cursor removes its drawing";

  p.v0->setMode(1);
  const std::string full = "<reply>" + fullWrite(*p.v0) + "</reply>";
  ASSERT_EQ(xmllint(full).status, 0) << full;
  EXPECT_EQ(xpath(full, "string(//*[@class='cursor-line']/@points)"), "139,32,139,232");
  EXPECT_EQ(xpath(full, "string(//*[@id='pc0xvbox']/@x)"), "129");
  EXPECT_EQ(xpath(full, "string(//*[@id='pc0xv']/@data-panhandler)"), "pc0xhx,pc0xhy,pc0xx");

  // Linked: the first cursor drags the second's line and handle along.
  p.v0->setMode(2);
  const std::string linked = "<reply>" + fullWrite(*p.v0) + "</reply>";
  EXPECT_EQ(xpath(linked, "string(//*[local-name()='polyline']/@class)"), "cursor-line dominant");
  EXPECT_EQ(xpath(linked, "string(//*[@id='pc0xv']/@data-panhandler)"), "pc0xhx,pc0xhy,pc0xx,pc1xhx,pc1xx");

  // The second cursor reads out its difference; a live drag writes texts only.
  p.v1->dragTo(10, 0, true);
  const std::string live = "<reply>" + fullWrite(*p.v1) + "</reply>";
  ASSERT_EQ(xmllint(live).status, 0) << live;
  EXPECT_EQ(xpath(live, "count(/reply/data)"), "2");
  EXPECT_EQ(xpath(live, "string(/reply/data[1]/@type)"), "text_content");
  EXPECT_EQ(xpath(live, "string(/reply/data[2]/@childid)"), "pc1xvt1");
  EXPECT_DOUBLE_EQ(p.v1->value(), 5) << "nothing committed during a live drag";
  EXPECT_NE(live.find("X2:&#8201;6.0&#8201;V</html>"), std::string::npos) << live;
  EXPECT_NE(live.find("&#916;&#8201;=&#8201;2.5&#8201;V</html>"), std::string::npos) << live;

  // Far outside: drawn on screen one width either way, never in a figure.
  CursorPair::place(*p.v0, 20);
  p.v0->setMode(1);
  EXPECT_NE(fullWrite(*p.v0).find("polyline"), std::string::npos);
  CursorPair::place(*p.v0, 20);
  p.flags.exportingFigure = true;
  EXPECT_EQ(fullWrite(*p.v0).find("polyline"), std::string::npos);

  // A drag by any 64-bit distance keeps the drawing on the plot.
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  p.v0->dragTo(huge, huge, false);
  const std::string far = "<reply>" + fullWrite(*p.v0) + "</reply>";
  EXPECT_EQ(xpath(far, "string(//*[@id='pc0xvbox']/@x)"), "194") << "at the end of the axis";
}

// The full drawing of both kinds: the line across the plot, the drag box
// and event area on it, and a read-out box as wide as its longest line in
// characters (each character reference one) and 16 pixels a line, which
// flips before the line near the plot's end (a vertical cursor on a short
// axis, a horizontal one on a narrow plot). The second cursor of a pair
// keeps its box off the first one's.
TEST(PlotCursor, DrawingsOfBothKindsAndTheirReadOutBoxes) {
  struct Case {
    const char* what;
    std::int64_t length;  // of the cursor's axis
    bool vertical, second;
    double value;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"vertical, flipped",
       100,
       true,
       false,
       3.5,
       {"<polyline class=\"cursor-line\" id=\"pc0xt0\" points=\"139,32,139,232\"/>\n",
        "<rect class=\"dragbox\" id=\"pc0xvbox\" x=\"129\" y=\"97\" width=\"20\" height=\"20\" />\n",
        "<rect class=\"receiveevents eventsonly livepan\" id=\"pc0xv\" x=\"124\" y=\"92\" width=\"31\" height=\"31\" "
        "data-eventhandler=\"p\" data-panhandler=\"pc0xhx,pc0xhy,pc0xx\" ondblclick=",
        "<rect class=\"svg-innerBg label-bg\" x=\"49\" y=\"92\" width=\"72\" height=\"16\" />\n"
        "      <text class=\"label\" id=\"pc0xvt0\" x=\"52\" y=\"105\" text-anchor=\"start\" font-size=\"10pt\">"
        "X1:&#8201;3.5&#8201;V</text>\n</g>\n</g>\n"}},
      {"vertical, right of its line",
       600,
       true,
       false,
       0.5,
       {"<rect class=\"svg-innerBg label-bg\" x=\"151\" y=\"92\" width=\"80\" height=\"16\" />\n",
        "id=\"pc0xvt0\" x=\"154\" y=\"105\" text-anchor=\"start\" font-size=\"10pt\">X1:&#8201;0.50&#8201;V<"}},
      {"vertical, second of a pair",
       100,
       true,
       true,
       9.5,
       {"<rect class=\"svg-innerBg label-bg\" x=\"109\" y=\"128\" width=\"72\" height=\"32\" />\n",
        "id=\"pc1xvt0\" x=\"112\" y=\"141\"", "id=\"pc1xvt1\" x=\"112\" y=\"157\""}},
      {"horizontal, flipped",
       200,
       false,
       false,
       3.5,
       {"<polyline class=\"cursor-line\" id=\"pc0yt0\" points=\"104,162,204,162\"/>\n",
        "<rect class=\"dragbox\" id=\"pc0yhbox\" x=\"169\" y=\"152\" width=\"20\" height=\"20\" />\n",
        "<rect class=\"receiveevents eventsonly livepan\" id=\"pc0yh\" x=\"164\" y=\"147\" width=\"31\" height=\"31\" "
        "data-eventhandler=\"p\" data-panhandler=\"pc0yhx,pc0yhy,pc0yy\" ondblclick=",
        "<rect class=\"svg-innerBg label-bg\" x=\"82\" y=\"147\" width=\"80\" height=\"16\" />\n"
        "<text class=\"label\" id=\"pc0yht0\" x=\"85\" y=\"160\" text-anchor=\"start\" font-size=\"10pt\" >"
        "Y1:&#8201;3.50&#8201;V</text>\n</g>\n</g>\n"}},
      {"horizontal, second of a pair",
       200,
       false,
       true,
       9.5,
       {"<rect class=\"svg-innerBg label-bg\" x=\"82\" y=\"33\" width=\"80\" height=\"32\" />\n",
        "id=\"pc1yht0\" x=\"85\" y=\"46\"", "id=\"pc1yht1\" x=\"85\" y=\"62\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CursorPair p(c.vertical ? axis(0, 10, c.length) : axis(0, 10, 100),
                 c.vertical ? axis(0, 1, 200, 0, 32) : axis(0, 10, c.length, 0, 32));
    impl::SVGCursorBase& first = c.vertical ? static_cast<impl::SVGCursorBase&>(*p.v0) : *p.h0;
    impl::SVGCursorBase& second = c.vertical ? static_cast<impl::SVGCursorBase&>(*p.v1) : *p.h1;
    impl::SVGCursorBase& cursor = c.second ? second : first;
    first.setMode(1);
    second.setMode(1);
    fullWrite(first);  // new cursors take their own place first
    fullWrite(second);
    CursorPair::place(first, c.second ? 3.5 : c.value);
    if (c.second) {
      fullWrite(first);
      CursorPair::place(second, c.value);
    }
    const std::string drawn = fullWrite(cursor);
    for (const std::string& part : c.parts) EXPECT_NE(drawn.find(part), std::string::npos) << part << "\n" << drawn;
  }
}

// Under dB mapping a read-out is in dB of the axis's unit, with no prefix;
// under logarithmic mapping the difference takes the digits and prefix of
// the cursor's own value, not of the difference.
TEST(PlotCursor, ReadOutsUnderDecibelAndLogarithmicMapping) {
  struct Case {
    std::int32_t mapping;
    double first, second;
    const char* firstShown;
    const char* secondShown;
    const char* difference;
  };
  const Case cases[] = {
      {2, 2e-3, 5.0, "X1:&#8201;-54.0&#8201;dBV", "X2:&#8201;14.0&#8201;dBV", "&#916;&#8201;=&#8201;68.0&#8201;dBV"},
      {1, 1.95, 2.0, "X1:&#8201;1.9500&#8201;V", "X2:&#8201;2.0000&#8201;V", "&#916;&#8201;=&#8201;0.0500&#8201;V"},
      {1, 2e-3, 5e-3, "X1:&#8201;2.0000&#8201;mV", "X2:&#8201;5.0000&#8201;mV", "&#916;&#8201;=&#8201;3.0000&#8201;mV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mapping);
    CursorPair p(axis(1e-3, 10, 400, c.mapping));
    const auto [first, second] = readOutsOfAPair(*p.v0, *p.v1, c.first, c.second);
    EXPECT_NE(first.find(std::string(c.firstShown) + "</"), std::string::npos) << first;
    EXPECT_NE(second.find(std::string(c.secondShown) + "</"), std::string::npos) << second;
    EXPECT_NE(second.find(std::string(c.difference) + "</"), std::string::npos) << second;
  }
}

// A read-out lying under what it keeps clear of (the legend) moves across
// its line past it, down beside a vertical line and right along a
// horizontal one, and stays on the plot; with no room it stays.
TEST(PlotCursor, ReadOutsMovePastWhatTheyKeepClearOf) {
  using Box = impl::SVGCursorBase::LabelBox;
  for (const bool vertical : {true, false}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    CursorPair p(axis(0, 10, 600), axis(0, 1, 300, 0, 32));
    impl::SVGCursorBase& cursor = vertical ? static_cast<impl::SVGCursorBase&>(*p.v0) : *p.h0;
    CursorPair::place(cursor, vertical ? 3 : 0.7);
    fullWrite(cursor);
    Box free{0, 0, 0, 0};
    ASSERT_TRUE(cursor.drawnLabel(free));
    // An obstacle over the read-out's place, a little larger.
    const Box legend{free.x - 5, free.y - 5, free.width + 10, free.height + 10};
    cursor.keepClearOf([legend] { return std::vector<Box>{legend}; });
    cursor.invalidate();
    fullWrite(cursor);
    Box moved{0, 0, 0, 0};
    ASSERT_TRUE(cursor.drawnLabel(moved));
    EXPECT_FALSE(moved.overlaps(legend));
    EXPECT_EQ(vertical ? moved.x : moved.y, vertical ? free.x : free.y) << "it moves across its line only";
    EXPECT_GT(vertical ? moved.y : moved.x, vertical ? free.y : free.x);
    // Nothing but the obstacle across the whole plot: it stays.
    const Box wall{0, 0, 2000, 2000};
    cursor.keepClearOf([wall] { return std::vector<Box>{wall}; });
    cursor.invalidate();
    fullWrite(cursor);
    Box stayed{0, 0, 0, 0};
    ASSERT_TRUE(cursor.drawnLabel(stayed));
    EXPECT_EQ(stayed.x, free.x);
    EXPECT_EQ(stayed.y, free.y);
    // A hidden cursor has no read-out to keep clear of.
    cursor.setMode(0);
    fullWrite(cursor);
    EXPECT_FALSE(cursor.drawnLabel(stayed));
  }
}

// A handle the legend lies over goes beside its read-out, which moved past
// the legend: a user can take it. Without the legend it stays at the
// read-out's offset.
TEST(PlotCursor, AHandleUnderTheLegendGoesBesideItsReadOut) {
  using Box = impl::SVGCursorBase::LabelBox;
  for (const bool vertical : {true, false}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    CursorPair p(axis(0, 10, 600), axis(0, 1, 300, 0, 32));
    impl::SVGCursorBase& cursor = vertical ? static_cast<impl::SVGCursorBase&>(*p.v0) : *p.h0;
    CursorPair::place(cursor, vertical ? 3 : 0.7);
    fullWrite(cursor);
    Box label{0, 0, 0, 0}, handle{0, 0, 0, 0};
    ASSERT_TRUE(cursor.drawnLabel(label));
    ASSERT_TRUE(cursor.drawnHandle(handle));
    // A legend over the handle and the read-out.
    const std::int64_t left = std::min(label.x, handle.x) - 5, top = std::min(label.y, handle.y) - 5;
    const Box legend{left, top,
                     static_cast<std::int32_t>(std::max(label.x + label.width, handle.x + handle.width) - left + 5),
                     static_cast<std::int32_t>(std::max(label.y + label.height, handle.y + handle.height) - top + 5)};
    const auto legendOnly = [legend] { return std::vector<Box>{legend}; };
    cursor.keepClearOf(legendOnly);
    cursor.keepHandleClearOf(legendOnly);
    cursor.invalidate();
    fullWrite(cursor);
    Box movedLabel{0, 0, 0, 0}, movedHandle{0, 0, 0, 0};
    ASSERT_TRUE(cursor.drawnLabel(movedLabel));
    ASSERT_TRUE(cursor.drawnHandle(movedHandle));
    EXPECT_FALSE(movedLabel.overlaps(legend));
    EXPECT_FALSE(movedHandle.overlaps(legend)) << movedHandle.x << ", " << movedHandle.y;
    EXPECT_FALSE(movedHandle.overlaps(movedLabel));
    EXPECT_EQ(vertical ? movedHandle.x : movedHandle.y, vertical ? handle.x : handle.y) << "on its line";
  }
}

// In a plot the four read-outs stay clear of each other whichever of them
// moved last: one drawn before another and then moved onto it, with the
// other left as it was, sends the other on. Each moving cursor is walked
// across its whole axis, one write pass at each place, and every pass's
// read-outs are checked.
TEST(PlotCursor, ReadOutsOfAPlotNeverCoverEachOtherWhicheverMovedLast) {
  using Box = impl::SVGCursorBase::LabelBox;
  const struct Case {
    const char* name;
    bool vertical;
    int index;
  } cases[] = {
      {"X1, drawn before Y2 and X2", true, 0}, {"Y1, drawn before all others", false, 0}, {"X2, drawn last", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageSession session;
    SignalTable table;
    const std::shared_ptr<TestPlot> plot = cursorPlot(session, table);
    const auto place = [](impl::SVGCursorBase& cursor, double value) {
      cursor.valueParam()->set(value);
      cursor.onChangeValue("");
    };
    place(*plot->vCursor(0), 2);
    place(*plot->vCursor(1), 7);
    place(*plot->hCursor(0), 0.25);
    place(*plot->hCursor(1), 0.75);
    fullWrite(*plot);
    impl::SVGCursorBase& moving = c.vertical ? static_cast<impl::SVGCursorBase&>(*plot->vCursor(c.index))
                                             : *plot->hCursor(c.index);
    const double end = c.vertical ? 10 : 1;
    for (int step = 0; step <= 100; ++step) {
      place(moving, end * step / 100);
      nextReply(*plot);
      std::vector<Box> boxes;
      for (impl::SVGCursorBase* cursor : {static_cast<impl::SVGCursorBase*>(plot->hCursor(0).get()),
                                          static_cast<impl::SVGCursorBase*>(plot->vCursor(0).get()),
                                          static_cast<impl::SVGCursorBase*>(plot->hCursor(1).get()),
                                          static_cast<impl::SVGCursorBase*>(plot->vCursor(1).get())}) {
        Box box{0, 0, 0, 0};
        ASSERT_TRUE(cursor->drawnLabel(box));
        boxes.push_back(box);
      }
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
          EXPECT_FALSE(boxes[i].overlaps(boxes[j]))
              << "read-outs " << i << " and " << j << " cover each other at step " << step << ": (" << boxes[i].x
              << ", " << boxes[i].y << ") and (" << boxes[j].x << ", " << boxes[j].y << ")";
        }
      }
    }
  }
}

// Two cursors of a pair close together: the first one's handle, drawn
// beneath, and its read-out are never covered by the second's handle,
// whichever of the two is walked across the other, one write pass at each
// place; apart, the second's handle keeps the read-out's offset as the
// first's does. Both stay on the plot.
TEST(PlotCursor, CloseCursorsKeepBothHandlesFree) {
  using Box = impl::SVGCursorBase::LabelBox;
  const struct Case {
    const char* name;
    bool vertical;
    int moving;
  } cases[] = {
      {"X2 across X1", true, 1}, {"X1 across X2", true, 0}, {"Y2 across Y1", false, 1}, {"Y1 across Y2", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageSession session;
    SignalTable table;
    const std::shared_ptr<TestPlot> plot = cursorPlot(session, table);
    const auto cursor = [&](int index) -> impl::SVGCursorBase& {
      if (c.vertical) return *plot->vCursor(index);
      return *plot->hCursor(index);
    };
    const double end = c.vertical ? 10 : 1;
    // The other axis's cursors hidden: what a read-out keeps clear of across
    // both axes is the next test's.
    for (int k = 0; k < 2; ++k)
      (c.vertical ? static_cast<impl::SVGCursorBase&>(*plot->hCursor(k)) : *plot->vCursor(k)).setMode(0);
    CursorPair::place(cursor(1 - c.moving), 0.5 * end);
    CursorPair::place(cursor(c.moving), 0.1 * end);
    fullWrite(*plot);
    int apart = 0;
    for (int step = 0; step <= 100; ++step) {
      CursorPair::place(cursor(c.moving), end * (0.4 + 0.2 * step / 100));
      nextReply(*plot);
      Box first{0, 0, 0, 0}, second{0, 0, 0, 0};
      ASSERT_TRUE(cursor(0).drawnHandle(first));
      ASSERT_TRUE(cursor(1).drawnHandle(second));
      EXPECT_FALSE(first.overlaps(second)) << "at step " << step << ": (" << first.x << ", " << first.y << ") and ("
                                           << second.x << ", " << second.y << ")";
      for (const Box& handle : {first, second}) {
        const Limit& across = c.vertical ? plot->yLimit() : plot->xLimit();
        const std::int64_t centre = (c.vertical ? handle.y : handle.x) + 15;
        EXPECT_GE(centre, across.screenOffset()) << "at step " << step;
        EXPECT_LE(centre, across.screenOffset() + across.screenLength()) << "at step " << step;
      }
      // Nor does the second's handle lie on the first's read-out.
      Box firstLabel{0, 0, 0, 0};
      ASSERT_TRUE(cursor(0).drawnLabel(firstLabel));
      EXPECT_FALSE(second.overlaps(firstLabel)) << "at step " << step;
      // At the offset it keeps unless a read-out or a handle drawn before
      // it, or its own read-out, lies there (or touches it).
      const Box atOffset = (c.vertical ? Box{second.x, first.y, 31, 31} : Box{first.x, second.y, 31, 31}).grown(1);
      std::vector<Box> before = {firstLabel, first};
      Box secondLabel{0, 0, 0, 0};
      ASSERT_TRUE(cursor(1).drawnLabel(secondLabel));
      before.push_back(secondLabel);
      if (c.vertical) {
        for (int k = 0; k < 2; ++k) {
          Box box{0, 0, 0, 0};
          if (plot->hCursor(k)->drawnLabel(box)) before.push_back(box);
          if (plot->hCursor(k)->drawnHandle(box)) before.push_back(box);
        }
      }
      const bool free = std::none_of(before.begin(), before.end(), [&](const Box& b) { return atOffset.overlaps(b); });
      const bool far = (c.vertical ? std::abs(first.x - second.x) > 31 : std::abs(first.y - second.y) > 31) && free;
      if (!far) continue;
      ++apart;
      EXPECT_EQ(c.vertical ? second.y : second.x, c.vertical ? first.y : first.x) << "at step " << step;
    }
    EXPECT_GT(apart, 0) << "the walk passes beyond the handles' width";
  }
}

// Every read-out of a plot stays clear of every cursor's handle and of the
// other read-outs, wherever the cursors stand: apart, close together, on
// either edge, each pair crossed, on a wide plot and on one of a narrow
// window.
TEST(PlotCursor, ReadOutsStayClearOfEveryHandle) {
  using Box = impl::SVGCursorBase::LabelBox;
  const struct Case {
    const char* name;
    double x1, x2, y1, y2;  // fractions of the axes
  } cases[] = {
      {"apart", 0.3, 0.7, 0.25, 0.75},
      {"on the low edges", 0, 0, 0, 0},
      {"on the high edges", 1, 1, 1, 1},
      {"each pair across the plot", 0, 1, 0, 1},
      {"each pair crossed", 1, 0, 1, 0},
      {"close together", 0.5, 0.52, 0.5, 0.52},
      {"close to the high edges", 0.97, 1, 0.97, 1},
      {"close to the low edges", 0, 0.03, 0, 0.03},
      {"X by the Y read-outs", 0.02, 0.12, 0.9, 0.8},
  };
  const std::int64_t widths[] = {800, 500};
  for (const std::int64_t width : widths) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on a plot " + std::to_string(width) + " wide");
      PageSession session;
      SignalTable table;
      const std::shared_ptr<TestPlot> plot = cursorPlot(session, table);
      plot->setSize(width, 400);
      plot->onResize(1, 10);
      CursorPair::place(*plot->vCursor(0), 10 * c.x1);
      CursorPair::place(*plot->vCursor(1), 10 * c.x2);
      CursorPair::place(*plot->hCursor(0), c.y1);
      CursorPair::place(*plot->hCursor(1), c.y2);
      fullWrite(*plot);
      nextReply(*plot);
      const struct Drawn {
        const char* name;
        impl::SVGCursorBase* cursor;
      } drawn[] = {{"X1", plot->vCursor(0).get()},
                   {"X2", plot->vCursor(1).get()},
                   {"Y1", plot->hCursor(0).get()},
                   {"Y2", plot->hCursor(1).get()}};
      const auto text = [](const Box& b) {
        return "(" + std::to_string(b.x) + ", " + std::to_string(b.y) + ", " + std::to_string(b.width) + " by " +
               std::to_string(b.height) + ")";
      };
      for (const Drawn& readout : drawn) {
        Box label{0, 0, 0, 0};
        ASSERT_TRUE(readout.cursor->drawnLabel(label)) << readout.name;
        // A pixel of air all round: touching is not clear.
        const Box around{label.x - 1, label.y - 1, label.width + 2, label.height + 2};
        for (const Drawn& other : drawn) {
          Box handle{0, 0, 0, 0};
          ASSERT_TRUE(other.cursor->drawnHandle(handle)) << other.name;
          EXPECT_FALSE(around.overlaps(handle)) << readout.name << " read-out " << text(label) << " touches the "
                                                << other.name << " handle " << text(handle);
          Box otherLabel{0, 0, 0, 0};
          ASSERT_TRUE(other.cursor->drawnLabel(otherLabel));
          if (other.cursor == readout.cursor) continue;
          EXPECT_FALSE(label.overlaps(otherLabel)) << readout.name << " read-out " << text(label) << " covers the "
                                                   << other.name << " read-out " << text(otherLabel);
        }
      }
    }
  }
}

TEST(PlotCursor, ReadOutsCarryTheDigitsAPixelResolves) {
  // A 2 pV axis over 500 pixels resolves 0.004 pV: a value at or near zero
  // reads in pV with three decimals, as one further out does; no read-out
  // carries more than ten digits.
  struct Case {
    double from, to, value;
    const char* shown;
  };
  const Case cases[] = {
      {-1e-12, 1e-12, 0, "X1:&#8201;0.000&#8201;pV"},
      {-1e-12, 1e-12, 1e-16, "X1:&#8201;0.000&#8201;pV"},
      // A tiny negative value rounds to zero, not to "-0.000".
      {-1e-12, 1e-12, -1e-16, "X1:&#8201;0.000&#8201;pV"},
      {-1e-12, 1e-12, -3e-13, "X1:&#8201;-0.300&#8201;pV"},
      {-1e-12, 1e-12, 8e-13, "X1:&#8201;0.800&#8201;pV"},
      // Far from zero the value's own prefix holds.
      {2.5e-6, 2.5e-6 + 2e-12, 2.5e-6 + 1e-12, "X1:&#8201;2.500001000&#8201;&#956;V"},
      {0, 10, 0, "X1:&#8201;0.00&#8201;V"},
      // A flat or nearly flat axis resolves more than the quantity's ten
      // digits: the read-out keeps to them.
      {1, 1 + 1e-15, 1, "X1:&#8201;1.000000000&#8201;V"},
      {1, 1, 1, "X1:&#8201;1.000000000&#8201;V"},
      {-250, -250 + 1e-12, -250, "X1:&#8201;-250.0000000&#8201;V"},
  };
  for (const Case& c : cases) {
    CursorPair p(axis(c.from, c.to, 500));
    p.v0->setMode(1);
    fullWrite(*p.v0);  // a new cursor takes its own place first
    CursorPair::place(*p.v0, c.value);
    const std::string drawn = fullWrite(*p.v0);
    EXPECT_NE(drawn.find(std::string(c.shown) + "</"), std::string::npos) << c.value << "\n" << drawn;
  }
}

TEST(PlotCursor, CursorsOnOneAxisReadInItsPrefix) {
  // Both cursors of an axis read their values in the prefix of its
  // magnitude and their difference in that of its labels, whichever decade
  // each value falls in, with the decimals a pixel resolves (500 px).
  struct Case {
    double from, to, first, second;
    const char* firstShown;
    const char* secondShown;
    const char* difference;
  };
  const Case cases[] = {
      // Either side of 0.1 V on a 0.2 mV window: "0.1000019 V" beside
      // "99.99830 mV" before.
      {0.0999, 0.1001, 0.1000019, 0.0999983, "Y1:&#8201;0.1000019&#8201;V", "Y2:&#8201;0.0999983&#8201;V",
       "&#916;&#8201;=&#8201;-0.0000036&#8201;V"},
      {0.5e-3, 2e-3, 0.9e-3, 1.2e-3, "Y1:&#8201;0.900&#8201;mV", "Y2:&#8201;1.200&#8201;mV",
       "&#916;&#8201;=&#8201;0.300&#8201;mV"},
      // Beside an offset the labels count differences in their own prefix.
      {1000.0001, 1000.00019, 1000.00012, 1000.00018, "Y1:&#8201;1000.000120&#8201;V", "Y2:&#8201;1000.000180&#8201;V",
       "&#916;&#8201;=&#8201;60.0&#8201;&#956;V"},
  };
  for (const Case& c : cases) {
    CursorPair p(axis(0, 10, 100), axis(c.from, c.to, 500, 0, 32));
    const auto [first, second] = readOutsOfAPair(*p.h0, *p.h1, c.first, c.second);
    EXPECT_NE(first.find(std::string(c.firstShown) + "</"), std::string::npos) << c.first << "\n" << first;
    EXPECT_NE(second.find(std::string(c.secondShown) + "</"), std::string::npos) << c.second << "\n" << second;
    EXPECT_NE(second.find(std::string(c.difference) + "</"), std::string::npos) << c.second << "\n" << second;
  }
}

// A second cursor whose partner went reads out its own value alone; the
// pair's difference and ratio keep what they last were.
TEST(PlotCursor, APartnerGoneLeavesOneLineAndThePairsLastValues) {
  CursorPair p(axis(0, 10, 100), axis(0, 10, 100, 0, 32));
  p.h1->setMode(1);
  CursorPair::place(*p.h0, 2);
  CursorPair::place(*p.h1, 4);
  EXPECT_NE(fullWrite(*p.h1).find("&#916;"), std::string::npos);
  p.h0.reset();
  CursorPair::place(*p.h1, 6);
  const std::string alone = fullWrite(*p.h1);
  EXPECT_NE(alone.find("Y2:&#8201;6.0"), std::string::npos) << alone;
  EXPECT_EQ(alone.find("&#916;"), std::string::npos) << alone;
  EXPECT_EQ(alone.find("pc1yht1"), std::string::npos) << alone;
  EXPECT_DOUBLE_EQ(p.session.paths.getDouble("/local/p/cursor/horiz/1"), 6);
  EXPECT_DOUBLE_EQ(p.session.paths.getDouble("/local/p/cursor/horiz/delta"), 2);
  EXPECT_DOUBLE_EQ(p.session.paths.getDouble("/local/p/cursor/horiz/ratio"), 2);
}

TEST(PlotCursor, PublishedValuesAndSettings) {
  CursorPair p(axis(0, 10, 100), axis(0, 10, 100, 0, 32));
  CursorPair::place(*p.h0, 1);
  CursorPair::place(*p.h0, 0);
  CursorPair::place(*p.h1, 4);
  fullWrite(*p.h1);
  EXPECT_TRUE(std::isnan(p.session.paths.getDouble("/local/p/cursor/horiz/ratio"))) << "a partner at 0";
  EXPECT_DOUBLE_EQ(p.session.paths.getDouble("/local/p/cursor/horiz/delta"), 4);
  EXPECT_DOUBLE_EQ(p.session.paths.getDouble("/local/p/cursor/horiz/1"), 4);

  // A NaN on the path marks the cursor every time.
  p.h0->valueParam()->set(std::numeric_limits<double>::quiet_NaN());
  p.h0->onChangeValue("");
  const auto mark = p.h0->writeCount();
  fullWrite(*p.h0);
  p.h0->onChangeValue("");
  EXPECT_TRUE(p.h0->isChanged()) << mark;

  boost::property_tree::ptree tree;
  p.v1->valueParam()->set(7.5);
  p.v1->saveSettings(tree);
  p.h1->saveSettings(tree);
  EXPECT_DOUBLE_EQ(tree.get<double>("vcursor1"), 7.5);
  EXPECT_DOUBLE_EQ(tree.get<double>("hcursor1"), 4);
  tree.put("vcursor1", "far");
  p.v1->loadSettings(tree, 3);
  EXPECT_DOUBLE_EQ(p.v1->valueParam()->get(), 7.5) << "a value of the wrong type counts as missing";
}

}  // namespace
}  // namespace test
}  // namespace norvex
