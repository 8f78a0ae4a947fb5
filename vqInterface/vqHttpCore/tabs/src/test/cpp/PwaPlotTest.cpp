// The analyser's plot on a page session of its own: the ranges it starts
// with, the two-state horizontal mapping, the boxcar's windows only in the
// boxcar tab's plot, drawn over the wave and hidden as their settings say,
// and moved with every new horizontal range.

#include "detail/SVGPlotOutPWA.hpp"

#include "DAQNode.hpp"
#include "PageFixture.hpp"
#include "ResponseChunk.hpp"
#include "SVGGroup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace norvex {
namespace test {
namespace {

using impl::SVGPlotOutPWA;

class TreeFigure : public SVGPlotFigure {
public:
  const std::string& figureId() const override { return id; }
  DAQNodeTree& getDataTree() override { return tree; }
  std::string id = "box1";
  DAQNodeTree tree;
};

struct PwaSetup {
  explicit PwaSetup(bool boxcar)
      : plot(std::make_shared<SVGPlotOutPWA>(boxcar ? "InputPWA" : "OutPWA", "box1p0", "svg", "box1", &figure,
                                             &s.context, boxcar)) {
    s.paths.addHandler("/local/webserver/revision", "string");
    plot->init();
    plot->activateSubscriptions();
    plot->setSize(600, 400);
    plot->onResize(1, 10);
    s.update();
  }
  // The marker's fragment as the next poll writes it.
  static std::string written(HTMLObjectBase& object) {
    ResponseBuilder builder(false);
    object.writeUpdate(builder.createResponseChunk(), builder);
    std::string text;
    for (const auto& chunk : builder.chunks()) text += chunk->str();
    return text;
  }
  std::vector<std::string> clipIds() const {
    std::vector<std::string> ids;
    for (const auto& child : plot->clipGroup()->children()) ids.push_back(child->id());
    return ids;
  }

  PageSession s;
  TreeFigure figure;
  std::shared_ptr<SVGPlotOutPWA> plot;
};

TEST(PwaPlot, StartsAsAPhasePeriodWithTheFullVerticalRange) {
  PwaSetup p(false);
  EXPECT_EQ(p.plot->yLimit().pStart(), -2);
  EXPECT_EQ(p.plot->yLimit().pEnd(), 2);
  EXPECT_EQ(p.plot->xLimit().pStart(), 0);
  EXPECT_EQ(p.plot->xLimit().pEnd(), 360);
  EXPECT_EQ(p.plot->xLimit().label(), "Phase");
  EXPECT_FALSE(p.plot->gateMarker());
  EXPECT_FALSE(p.plot->baselineMarker());
  // The horizontal mapping offers linear and logarithmic only.
  const auto mapping = std::find_if(p.plot->xButtons().begin(), p.plot->xButtons().end(),
                                    [](const auto& b) { return b->id() == "box1p0xb3"; });
  ASSERT_NE(mapping, p.plot->xButtons().end());
  std::ostringstream menu;
  p.s.paths.addHandler("/local/webserver/revision", "string");
  (*mapping)->draw(menu, 0, 0);
  EXPECT_NE(menu.str().find(", 1)"), std::string::npos) << menu.str();
  EXPECT_EQ(menu.str().find(", 2)"), std::string::npos) << "no decibels on a phase axis: " << menu.str();
}

TEST(PwaPlot, TheBoxcarsWindowsAreDrawnAsTheirSettingsSay) {
  PwaSetup p(true);
  const std::vector<std::string> ids = p.clipIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), "box1p0mg"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "box1p0mb"), ids.end());

  // Gate 0 to 30 degrees; the baseline is off until enabled.
  p.s.paths.set("/local/boxcars/0/phasewindowwidth", 30.0);
  p.s.update();
  const std::string gate = PwaSetup::written(*p.plot->gateMarker());
  EXPECT_NE(gate.find("Boxcar Gate"), std::string::npos) << gate;
  EXPECT_NE(gate.find("hl-bar"), std::string::npos) << gate;
  EXPECT_NEAR(p.plot->gateMarker()->start(), 0, 1e-12);
  EXPECT_NEAR(p.plot->gateMarker()->end(), 30, 1e-12);
  const std::string baseline = PwaSetup::written(*p.plot->baselineMarker());
  EXPECT_EQ(baseline.find("hl-bar"), std::string::npos) << "baseline disabled: " << baseline;

  // Markers off: an empty group; a spectrum display hides them too.
  p.s.paths.set("/local/box1/showboxcarmarkers", std::int64_t(0));
  p.s.update();
  EXPECT_EQ(PwaSetup::written(*p.plot->gateMarker()).find("hl-bar"), std::string::npos);
  p.s.paths.set("/local/box1/showboxcarmarkers", std::int64_t(1));
  p.s.paths.set("/local/box1/pwatransformation", std::int64_t(2));
  p.s.update();
  EXPECT_EQ(PwaSetup::written(*p.plot->gateMarker()).find("hl-bar"), std::string::npos);

  // A new horizontal range rewrites both windows.
  p.s.paths.set("/local/box1/pwatransformation", std::int64_t(0));
  p.s.update();
  PwaSetup::written(*p.plot->gateMarker());
  PwaSetup::written(*p.plot->baselineMarker());
  EXPECT_FALSE(p.plot->gateMarker()->isChanged());
  p.plot->xLimit().fullRange(0, 720);
  p.plot->refreshHorizontal();
  EXPECT_TRUE(p.plot->gateMarker()->isChanged());
  EXPECT_TRUE(p.plot->baselineMarker()->isChanged());
}

}  // namespace
}  // namespace test
}  // namespace norvex
