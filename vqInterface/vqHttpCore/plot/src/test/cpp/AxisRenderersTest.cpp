// The axis renderers on hand-computed ranges: what each writes in linear,
// logarithmic and dB mapping, what it leaves out for an empty window, a
// figure export or a hidden grid.

#include "AxisFixture.hpp"
#include "AxisRendererLists.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace norvex {
namespace {

using namespace impl;
using test::axisOver;
using test::count;
using test::rendered;

// The texts of the text elements, in order (tspans kept).
std::vector<std::string> labels(const std::string& svg) {
  std::vector<std::string> out;
  static const std::regex text("<text[^>]*>(.*?)</text>");
  for (std::sregex_iterator i(svg.begin(), svg.end(), text), end; i != end; ++i) out.push_back((*i)[1]);
  return out;
}

std::vector<std::string> range(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(std::to_string(i));
  return out;
}

// dB ranges are given in dB of amplitude (20 log10).
test::TestAxis decibels(double fromDb, double toDb, std::int64_t length) {
  return axisOver(std::pow(10.0, fromDb / 20), std::pow(10.0, toDb / 20), length, 2);
}

TEST(AxisRenderers, Grid) {
  const char* const group = "<g id=\"P1ha0gridx\" transform=\"translate(0,0)\">\n";
  const std::string lines = "M104,32L104,245M204,32L204,245M304,32L304,245M404,32L404,245M504,32L504,245";
  const std::string zero = "<path class=\"zerogrid\" d=\"M304,32L304,245\" />\n";
  test::TestAxis a = axisOver(-1, 1, 400);
  EXPECT_EQ(rendered(gridH, a), group + ("<path class=\"mgrid\" d=\"" + lines + "\" />\n") + zero + "</g>\n");
  a.flags.gridVisible = false;
  EXPECT_EQ(rendered(gridH, a), group + zero + "</g>\n") << "the zero line stays without the grid";
  EXPECT_EQ(rendered(gridH, axisOver(1, 2, 400)).find("<g"), 0u);
  test::TestAxis b = axisOver(1, 2, 400);
  b.flags.gridVisible = false;
  EXPECT_EQ(rendered(gridH, b), "");
  EXPECT_EQ(count(rendered(gridH, axisOver(0, 1, 400)), "zerogrid"), 0u) << "zero on the first line is no zero line";

  test::TestAxis log = axisOver(10, 1000, 400, 1);
  const std::string logGrid = rendered(gridH, log);
  EXPECT_NE(logGrid.find("<path class=\"sgrid\" d=\" M"), std::string::npos) << logGrid;
  EXPECT_NE(logGrid.find("<path class=\"mgrid\" d=\" M104,32 L104,245 M304,32 L304,245 M504,32 L504,245\" />"),
            std::string::npos)
      << logGrid;
  log.flags.gridVisible = false;
  EXPECT_EQ(rendered(gridH, log), "");
}

TEST(AxisRenderers, Ticks) {
  // Step 1 on 0..5: major ticks at the integers, nine minor ones between.
  const std::string linear = rendered(ticksH, axisOver(0, 5, 400));
  EXPECT_EQ(count(linear, "M"), 51u) << linear;
  const std::size_t major = linear.find("class=\"mticks\"");
  ASSERT_NE(major, std::string::npos);
  EXPECT_EQ(linear.substr(major),
            "class=\"mticks\" d=\"M104,240L104,245M184,240L184,245M264,240L264,245"
            "M344,240L344,245M424,240L424,245M504,240L504,245\" />\n</g>\n");
  EXPECT_LT(linear.find("sticks"), major) << "minor ticks come first";

  // Three decades from 10: decade ticks at 1, 2 and 3, digit ticks where the
  // next digit is inside too (not 9 of the last decade), no fine ticks.
  const std::string log = rendered(ticksH, axisOver(10, 1000, 400, 1));
  EXPECT_NE(log.find("<path class=\"mticks\" d=\"M104,240L104,245M304,240L304,245M504,240L504,245\" />"),
            std::string::npos)
      << log;
  EXPECT_EQ(count(log, "M"), 3u + 16u) << log;
  // Nothing for an empty window.
  EXPECT_EQ(rendered(ticksH, axisOver(3, 3, 400)), "");
  EXPECT_EQ(rendered(ticksV, axisOver(3, 3, 400, 1)), "");
}

TEST(AxisRenderers, Labels) {
  struct Case {
    const char* what;
    test::TestAxis axis;
    const SVGAxisRendererBase& renderer;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"kilo prefix, no decimals", axisOver(0, 10000, 800), labelsH, range(0, 10)},
      {"one decimal", axisOver(0, 0.5, 400), labelsH, {"0.0", "0.1", "0.2", "0.3", "0.4", "0.5"}},
      {"dB", decibels(-40, 0, 400), labelsV, {"-40", "-35", "-30", "-25", "-20", "-15", "-10", "-5", "0"}},
      {"three decades as powers of ten",
       axisOver(1, 1000, 400, 1),
       labelsH,
       {"10<tspan class=\"explabel\" dy=\"-7pt\">0</tspan>", "10<tspan class=\"explabel\" dy=\"-7pt\">1</tspan>",
        "10<tspan class=\"explabel\" dy=\"-7pt\">2</tspan>", "10<tspan class=\"explabel\" dy=\"-7pt\">3</tspan>"}},
      {"less than a decade: plain numbers in the decade of the end",
       axisOver(200, 500, 400, 1),
       labelsH,
       {"2.5", "3", "4"}},
      {"a tiny span beside its values shows the differences",
       axisOver(1000.0001, 1000.0002, 800),
       labelsH,
       {"-0.00010", "-0.00009", "-0.00008", "-0.00007", "-0.00006", "-0.00005", "-0.00004", "-0.00003", "-0.00002",
        "-0.00001"}},
  };
  for (const Case& c : cases) EXPECT_EQ(labels(rendered(c.renderer, c.axis)), c.texts) << c.what;
  EXPECT_EQ(rendered(labelsH, axisOver(0, 0, 400)), "");
  // The live page draws one span beyond each end for panning.
  test::TestAxis live = axisOver(0, 10000, 800);
  live.flags.exportingFigure = false;
  EXPECT_EQ(labels(rendered(labelsH, live)).size(), 31u);
}

TEST(AxisRenderers, Titles) {
  struct Case {
    const char* what;
    test::TestAxis axis;
    const char *name, *unit;
    std::vector<std::string> texts;
  };
  test::TestAxis vertical = axisOver(0, 20000, 400);
  vertical.vertical = true;
  const Case cases[] = {
      {"prefixed unit", axisOver(0, 20000, 400), "Frequency", "Hz", {"Frequency &#40;kHz&#41;"}},
      {"no unit and no prefix", axisOver(1, 999, 400), "Count", "", {"Count "}},
      {"separate offset", axisOver(1000.0001, 1000.0002, 800), "T", "s", {"&#43;1000.0002&#8201;s", "T &#40;s&#41;"}},
      {"log below a decade: times ten to the decade",
       axisOver(200, 500, 400, 1),
       "F",
       "Hz",
       {"&#215;10<tspan class=\"explabel\" dy=\"-7pt\">2</tspan>", "F &#40;Hz&#41;"}},
      {"log over decades: no offset", axisOver(1, 1000, 400, 1), "F", "Hz", {"F &#40;Hz&#41;"}},
      {"dB unit", decibels(-40, 0, 400), "Amplitude", "V", {"Amplitude &#40;dBV&#41;"}},
      {"vertical", vertical, "Frequency", "Hz", {"Frequency &#40;kHz&#41;"}},
  };
  for (Case c : cases) {
    c.axis.range.setLabel(c.name);
    c.axis.range.setUnit(c.unit);
    const std::string svg = rendered(mainLabelH, c.axis);
    EXPECT_EQ(labels(svg), c.texts) << c.what;
    EXPECT_NE(svg.find(c.axis.vertical ? "rotate(-90," : "rotate(0,"), std::string::npos) << c.what;
  }
  EXPECT_EQ(rendered(mainLabelH, axisOver(1, 1, 400)), "");
}

TEST(AxisRenderers, ClipRegionAndFade) {
  test::TestAxis a = axisOver(0, 1, 196);
  EXPECT_EQ(rendered(clipRegionH, a),
            "<clipPath id=\"P1ha0clip\">\n<rect x=\"104\" y=\"0\" width=\"196\" "
            "height=\"299\" />\n</clipPath>\n");
  a.flags.interactive = false;
  EXPECT_EQ(rendered(clipRegionH, a), "") << "a figure file has no clip regions";
  // The fade is written whatever the range.
  const std::string fade = rendered(labelsFadeH, axisOver(1, 1, 400));
  EXPECT_EQ(fade,
            "<rect class=\"svg-fade\" x=\"104\" y=\"247\" width=\"10\" height=\"23\" fill-opacity=\"0.5\" />\n"
            "<rect class=\"svg-fade\" x=\"104\" y=\"247\" width=\"5\" height=\"23\" fill-opacity=\"0.7\" />\n"
            "<rect class=\"svg-fade\" x=\"494\" y=\"247\" width=\"10\" height=\"23\" fill-opacity=\"0.5\" />\n"
            "<rect class=\"svg-fade\" x=\"499\" y=\"247\" width=\"5\" height=\"23\" fill-opacity=\"0.7\" />\n");
}

TEST(AxisRenderers, Outline) {
  struct Case {
    const char* what;
    test::TestAxis axis;
    std::size_t ticks, labelled;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"linear 0 to 10", axisOver(0, 10, 800), 101, 11, range(0, 10)},
      {"dB 0 to 0.5: the 101st position lands just above the end",
       decibels(0, 0.5, 800),
       100,
       10,
       {"0.00", "0.05", "0.10", "0.15", "0.20", "0.25", "0.30", "0.35", "0.40", "0.45"}},
      {"milli prefix; again the last sum lands above the end",
       axisOver(0, 0.004, 800),
       80,
       8,
       {"0.0", "0.5", "1.0", "1.5", "2.0", "2.5", "3.0", "3.5"}},
      {"log over five decades: powers of ten",
       axisOver(1e-3, 1e2, 800, 1),
       6 + 5 * 8,
       6,
       {"10<tspan class=\"explabel\" dy=\"-7pt\">-3</tspan>", "10<tspan class=\"explabel\" dy=\"-7pt\">-2</tspan>",
        "10<tspan class=\"explabel\" dy=\"-7pt\">-1</tspan>", "10<tspan class=\"explabel\" dy=\"-7pt\">0</tspan>",
        "10<tspan class=\"explabel\" dy=\"-7pt\">1</tspan>", "10<tspan class=\"explabel\" dy=\"-7pt\">2</tspan>"}},
      {"log 2 to 8: digits and fine steps", axisOver(2, 8, 800, 1), 8, 0, {"2", "2.5", "3", "3.5", "4", "5", "6", "7"}},
  };
  for (const Case& c : cases) {
    const std::string svg = rendered(outlineH, c.axis);
    EXPECT_EQ(labels(svg), c.texts) << c.what;
    EXPECT_EQ(count(svg, "M") - 1, c.ticks) << c.what << svg;
    const std::size_t sticks = svg.find("class=\"sticks\"");
    const std::size_t mticks = svg.find("class=\"mticks\"");
    if (c.axis.range.mapping() != 1) {
      ASSERT_NE(sticks, std::string::npos) << c.what;
      EXPECT_EQ(count(svg.substr(sticks, svg.find("/>", sticks) - sticks), "M"), c.labelled) << c.what;
    } else if (c.labelled > 0) {
      ASSERT_NE(mticks, std::string::npos) << c.what;
      EXPECT_EQ(count(svg.substr(mticks, svg.find("/>", mticks) - mticks), "M"), c.labelled) << c.what;
    }
    EXPECT_NE(svg.find("<path d=\"M104,1L904,1\" />\n"), std::string::npos) << c.what;
  }
  // An empty window keeps only the outline line.
  EXPECT_EQ(rendered(outlineH, axisOver(1, 1, 800)), "<path d=\"M104,1L904,1\" />\n");
}

TEST(AxisRenderers, OutlineHandle) {
  test::TestAxis a = axisOver(0, 10, 800);
  a.range.setAlignment(1);
  const std::string svg = rendered(outlineHandlerH, a);
  EXPECT_EQ(svg.find("<rect x=\"104\" y=\"1\" width=\"800\" height=\"28\" class=\"eventrect svg-zoom \" "
                     "onclick=\"navBtn.handle(evt,'P1','absolutex','false')\""),
            0u)
      << svg;
  EXPECT_NE(svg.find("<g id=\"P1ha0gpanx\" transform=\"translate(0,0)\">\n<rect x=\"104\" y=\"1\" width=\"800\" "
                     "height=\"28\" class=\"dragbox receiveevents svg-zoom \" data-eventhandler=\"P1\" "
                     "data-panhandler=\"P1ha0gpanx\" ondblclick="),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<polyline class=\"basemarker\" points=\"504,1,504,29\"/>\n</g>\n"), std::string::npos) << svg;

  // Full range left of the window: the click strip only.
  test::TestAxis left = axisOver(0, 1, 800);
  left.range.setPEnd(20);
  left.range.setPStart(10);
  const std::string strip = rendered(outlineHandlerH, left);
  EXPECT_EQ(count(strip, "<rect"), 1u);
  EXPECT_EQ(count(strip, "<g"), 0u);
  // An unknown alignment fails before the group opens.
  a.range.setAlignment(5);
  std::ostringstream out;
  EXPECT_THROW(outlineHandlerH.render(out, a), std::exception);
  EXPECT_EQ(count(out.str(), "<g"), 0u);
}

TEST(AxisRenderers, UnknownMappingDrawsNothing) {
  test::TestAxis a = axisOver(0, 1, 400);
  a.range.setMapping(9);
  const AxisRendererList linLog = {&gridH, &ticksH, &labelsH};
  for (const SVGAxisRendererBase* r : linLog) EXPECT_EQ(rendered(*r, a), "");
}

}  // namespace
}  // namespace norvex
