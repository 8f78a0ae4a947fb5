// The marker bars: a vertical bar over an interval with its edge strips and
// label, a horizontal level bar with its band, and dragging the level bar
// to set the path it is bound to; fragments read back by xmllint.

#include "PlotFixture.hpp"
#include "XmlLint.hpp"
#include "detail/SVGMarker.hpp"

#include <gtest/gtest.h>

namespace norvex {
namespace test {
namespace {

using detail::SVGMarkerHorizontalBar;
using detail::SVGMarkerVerticalBar;

Limit range(double from, double to, std::int64_t offset, std::int64_t length, std::int32_t mapping = 0) {
  Limit limit;
  limit.setScreenOffset(offset);
  limit.setScreenLength(length);
  limit.fullRange(from, to);
  limit.setMapping(mapping);
  return limit;
}

// A gate window: start, end and edge width set by the test.
class TestGate : public SVGMarkerVerticalBar {
public:
  using SVGMarkerVerticalBar::SVGMarkerVerticalBar;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override {
    visible_i = shown;
    renderBar(chunk);
    writeChildren(chunk, builder);
  }
  void setEdge(double edge) { edgeWidth_i = edge; }
  bool shown = true;
};

// A level marker bound to a path: a drag writes the new level there.
class TestLevel : public SVGMarkerHorizontalBar {
public:
  TestLevel(SessionContext* context, impl::EventHandlerPan* pan, const Limit* h, const Limit* v, bool bounded)
      : SVGMarkerHorizontalBar("pm0", "svg", "p", context, pan, h, v, bounded) {}
  void init() override { bindDouble(level, "/local/test/level", 0); }
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override {
    visible_i = true;
    level_i = level->get();
    lower_i = level_i - 0.1;
    upper_i = level_i + 0.1;
    renderBar(chunk);
    writeChildren(chunk, builder);
  }
  void dragTo(double value) override { context_i->paths_i.set("/local/test/level", value); }
  std::shared_ptr<LocalParameterDouble> level;
};

TEST(PlotMarker, VerticalBarStripsAndLabel) {
  if (!haveXmllint()) GTEST_SKIP() << "no xmllint";
  PageSession session;
  impl::EventHandlerPan pan("p", impl::kEventsPan, "!global");
  const Limit h = range(0, 100, 104, 100), v = range(0, 1, 32, 200);
  const struct Case {
    double start, end, edge;
    const char* label;
    bool shown;
    const char* barX;
    const char* barWidth;
    const char* texts;
    const char* rects;
  } cases[] = {
      {10, 50, 5, "Gate", true, "119", "30", "1", "3"},
      {0, 3, 2, "", true, "105", "0", "0", "3"},  // narrower than two edges: the strips meet
      {10, 50, 5, "<i>&\"", true, "119", "30", "1", "3"},
      {10, 50, 5, "Gate", false, "", "", "0", "0"},
  };
  for (const Case& c : cases) {
    auto gate = std::make_shared<TestGate>("pb0", "svg", "p", &session.context, &pan, &h, &v, c.label, 0);
    gate->setStart(c.start);
    gate->setEnd(c.end);
    gate->setEdge(c.edge);
    gate->shown = c.shown;
    const std::string reply = "<reply>" + fullWrite(*gate) + "</reply>";
    ASSERT_EQ(xmllint(reply).status, 0) << reply;
    EXPECT_EQ(xpath(reply, "string(//*[@class='hl-bar']/@x)"), c.barX) << reply;
    EXPECT_EQ(xpath(reply, "string(//*[@class='hl-bar']/@width)"), c.barWidth) << reply;
    EXPECT_EQ(xpath(reply, "count(//*[local-name()='text'])"), c.texts) << reply;
    EXPECT_EQ(xpath(reply, "count(//*[local-name()='rect'])"), c.rects) << reply;
    EXPECT_EQ(xpath(reply, "count(//*[@id='pb0gx'])"), "1");
    if (c.texts[0] == '1') {
      EXPECT_EQ(xpath(reply, "normalize-space(//*[local-name()='text'])"), c.label);
    }
    EXPECT_EQ(gate->panIds(), std::vector<std::string>({"pb0gx"}));
  }
}

TEST(PlotMarker, LevelBarIsDraggedToSetItsPath) {
  if (!haveXmllint()) GTEST_SKIP() << "no xmllint";
  PageSession session;
  impl::EventHandlerPan pan("p", impl::kEventsPan, "!global");
  const Limit h = range(0, 10, 104, 400), v = range(-1, 1, 32, 200);
  auto level = std::make_shared<TestLevel>(&session.context, &pan, &h, &v, true);
  level->init();
  session.paths.set("/local/test/level", 0.5);
  session.update();
  const std::string drawn = "<reply>" + fullWrite(*level) + "</reply>";
  ASSERT_EQ(xmllint(drawn).status, 0) << drawn;
  EXPECT_EQ(xpath(drawn, "string(//*[@id='pm0ly']/@y1)"), "82") << "0.5 on -1..1 over 200 pixels from 32";
  EXPECT_EQ(xpath(drawn, "string(//*[@id='pm0ly']/@data-panhandler)"), "pm0gy");
  EXPECT_EQ(xpath(drawn, "string(//*[@class='hl-bar']/@height)"), "20");

  level->onPan(30, 0, "pm0ly", 0, true);
  session.update();
  EXPECT_DOUBLE_EQ(level->level->get(), 0.5) << "a purely horizontal drag keeps the level";
  level->onPan(0, 50, "pm0ly", 0, true);
  // A rewrite while the browser moves the bar (its plot drawn anew) draws
  // it under the pointer, before and after the level set by the drag came.
  for (int k = 0; k < 2; ++k) {
    const std::string held = "<reply>" + fullWrite(*level) + "</reply>";
    EXPECT_EQ(xpath(held, "string(//*[@id='pm0ly']/@y1)"), "132") << k << held;
    session.update();
  }
  level->onPan(0, 100, "pm0ly", 0, false);  // from the start of the drag: 100 pixels down
  session.update();
  EXPECT_DOUBLE_EQ(level->level->get(), -0.5);
  EXPECT_TRUE(level->isChanged()) << "rewritten once the drag ends";
  const std::string after = "<reply>" + fullWrite(*level) + "</reply>";
  EXPECT_EQ(xpath(after, "string(//*[@id='pm0ly']/@y1)"), "182");

  // Unbounded: three plot widths, no pan id of its own.
  auto wide = std::make_shared<TestLevel>(&session.context, &pan, &h, &v, false);
  wide->init();
  const std::string spread = "<reply>" + fullWrite(*wide) + "</reply>";
  EXPECT_EQ(xpath(spread, "string(//*[@class='hl-object']/@x1)"), "-296");
  EXPECT_EQ(xpath(spread, "string(//*[@class='hl-object']/@x2)"), "904");
  EXPECT_TRUE(wide->panIds().empty());
}

TEST(PlotMarker, MappingOfValues) {
  EXPECT_DOUBLE_EQ(detail::applyMapping(1, -3, 1e-15, false), -15) << "at or below 0: the smallest positive value";
  EXPECT_DOUBLE_EQ(detail::applyMapping(2, 0.1, 1e-15, true), -10);
  EXPECT_DOUBLE_EQ(detail::applyMapping(2, 0.1, 1e-15, false), -20);
  EXPECT_THROW(detail::applyMapping(3, 1, 1e-15, false), VQAPIException);
}

}  // namespace
}  // namespace test
}  // namespace norvex
