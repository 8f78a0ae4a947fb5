// The shared renderer instances where they draw on a plot of height 300 and
// width 509 (plot area from column 104 to 504 and row 32 to 245): the rows
// of horizontal decorations and the columns of vertical ones, and what the
// lists leave out.

#include "AxisFixture.hpp"
#include "AxisRendererLists.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <string>

namespace norvex {
namespace {

using namespace impl;

// The coordinates of one kind (0 = x, 1 = y) in path data, text and rect
// positions.
std::set<long> coordinates(const std::string& svg, int which) {
  std::set<long> out;
  static const std::regex point("[ML](-?[0-9]+),(-?[0-9]+)");
  for (std::sregex_iterator i(svg.begin(), svg.end(), point), end; i != end; ++i)
    out.insert(std::stol((*i)[which + 1]));
  static const std::regex place(" x=\"(-?[0-9]+)\" y=\"(-?[0-9]+)\"");
  for (std::sregex_iterator i(svg.begin(), svg.end(), place), end; i != end; ++i)
    out.insert(std::stol((*i)[which + 1]));
  return out;
}

TEST(AxisRendererLists, WhereTheInstancesDraw) {
  test::TestAxis h = test::axisOver(0, 10, 400);
  h.cross = 300;
  h.range.setUnit("V");
  test::TestAxis v = test::axisOver(0, 10, 213);
  v.range.setScreenOffset(32);
  v.vertical = true;
  v.cross = 509;
  v.range.setUnit("V");
  // A window tiny beside its values: the titles write the label offset
  // apart, in a row or column of its own.
  test::TestAxis hOffset = h;
  hOffset.range.setPStart(1000.0001);
  hOffset.range.setPEnd(1000.0002);
  // Decades: labelled as powers of ten in a row of their own.
  test::TestAxis hLog = test::axisOver(1, 1e4, 400, 1);
  hLog.cross = 300;
  test::TestAxis vOffset = v;
  vOffset.range.setPStart(1000.0001);
  vOffset.range.setPEnd(1000.0002);
  struct Case {
    const char* what;
    const SVGAxisRendererBase& renderer;
    const test::TestAxis& axis;
    std::set<long> across;  // rows of a horizontal, columns of a vertical renderer
  };
  const Case cases[] = {
      {"ticks at the bottom of the plot area", ticksH, h, {240, 245}},
      {"compact ticks at the very bottom", ticksHCompact, h, {295, 299}},
      {"grid over the plot area", gridH, h, {32, 245}},
      {"tall grid from the top", gridHTall, h, {1, 245}},
      {"compact grid over the whole height", gridHCompact, h, {1, 299}},
      {"labels under the plot area", labelsH, h, {258}},
      {"decade labels a little lower", labelsH, hLog, {264}},
      {"fade band", labelsFadeH, h, {247}},
      {"title at the right end", mainLabelH, h, {277}},
      {"title and its offset below it", mainLabelH, hOffset, {277, 298}},
      {"vertical ticks into the plot area", ticksV, v, {104, 109}},
      {"vertical grid across the plot area", gridV, v, {104, 504}},
      {"vertical labels left of it", labelsV, v, {99}},
      {"vertical fade band", labelsFadeV, v, {0}},
      {"vertical title", mainLabelV, v, {48}},
      {"vertical title and its offset beside it", mainLabelV, vOffset, {48, 69}},
      {"numeric ticks", ticksNumeric, h, {77, 82, 84}},
      {"numeric labels", labelsNumeric, h, {96}},
      {"numeric title", mainLabelNumeric, h, {117}},
      {"outline strip", outlineH, h, {1, 8, 23}},
      {"outline handle", outlineHandlerH, h, {1}},
  };
  for (const Case& c : cases) {
    const std::string svg = test::rendered(c.renderer, c.axis);
    EXPECT_EQ(coordinates(svg, c.axis.vertical ? 0 : 1), c.across) << c.what << "\n" << svg;
  }
  EXPECT_EQ(test::rendered(clipRegionH, h),
            "<clipPath id=\"P1ha0clip\">\n<rect x=\"104\" y=\"0\" width=\"400\" height=\"299\" />\n</clipPath>\n");
  EXPECT_EQ(test::rendered(clipRegionV, v),
            "<clipPath id=\"P1ha0clip\">\n<rect x=\"0\" y=\"32\" width=\"508\" height=\"213\" />\n</clipPath>\n");
}

// How many major marks an instance draws: grid lines, major ticks or tick
// labels.
std::size_t majorMarks(const std::string& svg) {
  const auto pathOf = [&svg](const char* cssClass) {
    const std::size_t at = svg.find(std::string("<path class=\"") + cssClass + "\"");
    return at == std::string::npos ? std::string() : svg.substr(at, svg.find("/>", at) - at);
  };
  if (svg.find("<text") != std::string::npos) return test::count(svg, "<text");
  return test::count(pathOf("mgrid") + pathOf("mticks"), "M");
}

// Each instance's pixel spacing and pan extension, on 0 to 10 over 400
// pixels: 80 pixels make a step of 2, 40 a step of 1; the live page of an
// extending instance draws one span beyond each end, a saved figure only
// the window.
TEST(AxisRendererLists, SpacingAndPanExtensionOfTheInstances) {
  struct Case {
    const char* what;
    const SVGAxisRendererBase& renderer;
    bool vertical;
    double spacing;
    bool extend;
  };
  const Case cases[] = {
      {"ticksH", ticksH, false, 80, true},       {"ticksNumeric", ticksNumeric, false, 40, false},
      {"ticksV", ticksV, true, 40, true},        {"ticksHCompact", ticksHCompact, false, 80, true},
      {"gridH", gridH, false, 80, true},         {"gridV", gridV, true, 40, true},
      {"gridHTall", gridHTall, false, 80, true}, {"gridHCompact", gridHCompact, false, 80, true},
      {"labelsH", labelsH, false, 80, true},     {"labelsNumeric", labelsNumeric, false, 40, false},
      {"labelsV", labelsV, true, 40, true},
  };
  for (const Case& c : cases) {
    const double step = c.spacing == 80 ? 2 : 1;
    for (const bool live : {false, true}) {
      test::TestAxis a = test::axisOver(0, 10, 400);
      a.vertical = c.vertical;
      a.flags.exportingFigure = !live;
      const double spans = live && c.extend ? 3 : 1;
      EXPECT_EQ(majorMarks(test::rendered(c.renderer, a)), static_cast<std::size_t>(spans * 10 / step + 1))
          << c.what << (live ? " live" : " saved") << "\n"
          << test::rendered(c.renderer, a);
    }
  }
}

TEST(AxisRendererLists, Members) {
  auto kinds = [](const AxisRendererList& list) {
    test::TestAxis a;
    std::string ids;
    for (const SVGAxisRendererBase* r : list) ids += r->elementId(a).substr(a.id.size()) + " ";
    return ids;
  };
  EXPECT_EQ(kinds(hAxisRenderers), "clip ticksx gridx labelx fadex outlinex gpanx mainlabelx ");
  EXPECT_EQ(kinds(vAxisRenderers), "clip ticksx gridx labelx fadex mainlabelx ");
  EXPECT_EQ(kinds(bodeHAxisCompactRenderers), "clip ticksx gridx ");
  EXPECT_EQ(kinds(bodeHAxisRenderers), "clip ticksx gridx labelx fadex mainlabelx ");
  EXPECT_EQ(kinds(numericAxisRenderers), "ticksx labelx mainlabelx ");
  EXPECT_EQ(&axisRenderersHBare, &bodeHAxisCompactRenderers);
  EXPECT_EQ(bodeVAxisRenderers, vAxisRenderers);
  EXPECT_TRUE(std::isnan(kNoValueDouble));
  EXPECT_TRUE(std::isnan(kNoValueFloat));
  EXPECT_TRUE(boost::regex_search("V^2", kSuperscriptPattern));
  EXPECT_FALSE(boost::regex_search("V2", kSuperscriptPattern));
}

}  // namespace
}  // namespace norvex
