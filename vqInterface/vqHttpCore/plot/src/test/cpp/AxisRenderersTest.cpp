// The axis renderers on hand-computed ranges: what each writes in linear,
// logarithmic and dB mapping, what it leaves out for an empty window, a
// figure export or a hidden grid.

#include "AxisFixture.hpp"
#include "AxisRendererLists.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <utility>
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
  EXPECT_EQ(rendered(gridV, axisOver(2, 2, 400, 1)), "") << "an empty window, not even the group";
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
  // Less than a decade, 200 to 500: no decade tick (2 lies below), the
  // digit tick of 3 and the fine ticks at 2, 2.5, 3 and 4.
  EXPECT_EQ(rendered(ticksH, axisOver(200, 500, 400, 1)),
            "<g id=\"P1ha0ticksx\" transform=\"translate(0,0)\">\n<path class=\"sticks\" "
            "d=\"M104,240L104,245M201,240L201,245M281,240L281,245M281,240L281,245M407,240L407,245\" />\n</g>\n");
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
       {"10<tspan class=\"explabel\" font-size=\"70%\" dy=\"-5.6\">0</tspan>",
        "10<tspan class=\"explabel\" font-size=\"70%\" dy=\"-5.6\">1</tspan>",
        "10<tspan class=\"explabel\" font-size=\"70%\" dy=\"-5.6\">2</tspan>",
        "10<tspan class=\"explabel\" font-size=\"70%\" dy=\"-5.6\">3</tspan>"}},
      {"less than a decade: plain numbers in the decade of the end",
       axisOver(200, 500, 400, 1),
       labelsH,
       {"2.0", "2.5", "3", "4"}},
      {"a tiny span beside its values shows the differences in the prefix they need",
       axisOver(1000.0001, 1000.0002, 800),
       labelsH,
       {"-100", "-90", "-80", "-70", "-60", "-50", "-40", "-30", "-20", "-10"}},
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
    const SVGAxisRendererBase* renderer = &mainLabelH;
  };
  test::TestAxis vertical = axisOver(0, 20000, 400);
  vertical.vertical = true;
  const Case cases[] = {
      {"prefixed unit", axisOver(0, 20000, 400), "Frequency", "Hz", {"Frequency &#40;kHz&#41;"}},
      {"no unit and no prefix", axisOver(1, 999, 400), "Count", "", {"Count "}},
      {"separate offset",
       axisOver(1000.0001, 1000.0002, 800),
       "T",
       "s",
       {"&#43;1000.0002&#8201;s", "T &#40;&#956;s&#41;"}},
      {"log below a decade: times ten to the decade",
       axisOver(200, 500, 400, 1),
       "F",
       "Hz",
       {"&#215;10<tspan class=\"explabel\" font-size=\"70%\" dy=\"-5.6\">2</tspan>", "F &#40;Hz&#41;"}},
      {"log over decades: no offset", axisOver(1, 1000, 400, 1), "F", "Hz", {"F &#40;Hz&#41;"}},
      {"dB unit", decibels(-40, 0, 400), "Amplitude", "V", {"Amplitude &#40;dBV&#41;"}},
      {"vertical", vertical, "Frequency", "Hz", {"Frequency &#40;kHz&#41;"}},
      // The numerical tile: no name, the offset inline in bold.
      {"inline offset",
       axisOver(1000.0001, 1000.0002, 800),
       "T",
       "s",
       {"&#956;s <tspan class=\"bold\" dy=\"0\">&#43;1000.0002&#8201;s</tspan>"},
       &mainLabelNumeric},
      {"inline without offset",
       axisOver(0, 20000, 400),
       "Frequency",
       "Hz",
       {"kHz <tspan class=\"bold\" dy=\"0\"></tspan>"},
       &mainLabelNumeric},
  };
  for (Case c : cases) {
    c.axis.range.setLabel(c.name);
    c.axis.range.setUnit(c.unit);
    const std::string svg = rendered(*c.renderer, c.axis);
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
  EXPECT_EQ(rendered(clipRegionH, axisOver(1, 1, 196)), rendered(clipRegionH, a)) << "whatever the range";
  // Corners in either order: (300, 10) and (104, 290).
  const CalcFixScreenEndH endAt10(10);
  const CalcFixScreenBeginH beginAt290(290);
  EXPECT_EQ(rendered(SVGAxisClipRegionRenderer(&endAt10, &beginAt290), a),
            "<clipPath id=\"P1ha0clip\">\n<rect x=\"104\" y=\"10\" width=\"196\" "
            "height=\"280\" />\n</clipPath>\n");
  a.flags.interactive = false;
  EXPECT_EQ(rendered(clipRegionH, a), "") << "a figure file has no clip regions";
  // The fade is written whatever the range.
  const std::string fade = rendered(labelsFadeH, axisOver(1, 1, 400));
  EXPECT_EQ(fade,
            "<rect class=\"svg-fade\" x=\"104\" y=\"247\" width=\"10\" height=\"23\" fill-opacity=\"0.5\" />\n"
            "<rect class=\"svg-fade\" x=\"104\" y=\"247\" width=\"5\" height=\"23\" fill-opacity=\"0.7\" />\n"
            "<rect class=\"svg-fade\" x=\"494\" y=\"247\" width=\"10\" height=\"23\" fill-opacity=\"0.5\" />\n"
            "<rect class=\"svg-fade\" x=\"499\" y=\"247\" width=\"5\" height=\"23\" fill-opacity=\"0.7\" />\n");
  // Upright: 102 pixels wide, 10 and 5 high at the top and the bottom.
  test::TestAxis v = axisOver(0, 1, 400);
  v.vertical = true;
  EXPECT_EQ(rendered(labelsFadeV, v),
            "<rect class=\"svg-fade\" x=\"0\" y=\"104\" width=\"102\" height=\"10\" fill-opacity=\"0.5\" />\n"
            "<rect class=\"svg-fade\" x=\"0\" y=\"104\" width=\"102\" height=\"5\" fill-opacity=\"0.7\" />\n"
            "<rect class=\"svg-fade\" x=\"0\" y=\"494\" width=\"102\" height=\"10\" fill-opacity=\"0.5\" />\n"
            "<rect class=\"svg-fade\" x=\"0\" y=\"499\" width=\"102\" height=\"5\" fill-opacity=\"0.7\" />\n");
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
       {"10<tspan class=\"explabel\" font-size=\"70%\" dy=\"-5.6\">-3</tspan>",
        "10<tspan class=\"explabel\" font-size=\"70%\" dy=\"-5.6\">-2</tspan>",
        "10<tspan class=\"explabel\" font-size=\"70%\" dy=\"-5.6\">-1</tspan>",
        "10<tspan class=\"explabel\" font-size=\"70%\" dy=\"-5.6\">0</tspan>",
        "10<tspan class=\"explabel\" font-size=\"70%\" dy=\"-5.6\">1</tspan>",
        "10<tspan class=\"explabel\" font-size=\"70%\" dy=\"-5.6\">2</tspan>"}},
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
    EXPECT_NE(svg.find("<path class=\"outline\" d=\"M104,1L904,1\" />\n"), std::string::npos) << c.what;
  }
  // An empty window keeps only the outline line.
  EXPECT_EQ(rendered(outlineH, axisOver(1, 1, 800)), "<path class=\"outline\" d=\"M104,1L904,1\" />\n");
}

TEST(AxisRenderers, OutlineHandle) {
  test::TestAxis a = axisOver(0, 10, 800);
  a.range.setAlignment(1);
  const std::string svg = rendered(outlineHandlerH, a);
  EXPECT_EQ(svg.find("<rect x=\"104\" y=\"1\" width=\"800\" height=\"28\" class=\"eventrect svg-zoom \" "
                     "onclick=\"vq.plot.navBtn.handle(evt,'P1','absolutex','false')\""),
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

// A zoomed window on either axis: the strip takes a click anywhere and a
// drag that left the box, the box is the window, the marker its alignment
// point.
TEST(AxisRenderers, OutlineHandleOfAZoomedWindowOnEitherAxis) {
  const std::string strip =
      "onmousemove=\"vq.plot.svgEvent(evt)\" onmouseup=\"vq.plot.svgEvent(evt)\" "
      "onmouseout=\"vq.plot.svgEvent(evt)\" ontouchmove=\"vq.plot.svgEvent(evt)\" "
      "ongesturechange=\"vq.plot.svgEvent(evt)\" ongestureend=\"vq.plot.svgEvent(evt)\" />\n";
  const auto clicks = [](const char* direction) {
    const std::string call = std::string("=\"vq.plot.navBtn.handle(evt,'P1','") + direction + "','false')\" ";
    return "onclick" + call + "ontouchstart" + call + "ontouchend" + call;
  };
  struct Case {
    bool vertical;
    std::int32_t alignment;
    std::string click, box, marker;
  };
  const Case cases[] = {
      {false, 0,
       "<rect x=\"104\" y=\"1\" width=\"800\" height=\"28\" class=\"eventrect svg-zoom \" " + clicks("absolutex") +
           "data-eventhandler=\"P1\" data-panhandler=\"P1ha0gpanx\" " + strip,
       "<g id=\"P1ha0gpanx\" transform=\"translate(0,0)\">\n<rect x=\"304\" y=\"1\" width=\"200\" height=\"28\" "
       "class=\"dragbox receiveevents svg-zoom \" data-eventhandler=\"P1\" data-panhandler=\"P1ha0gpanx\" ",
       "<polyline class=\"basemarker\" points=\"304,1,304,29\"/>\n</g>\n"},
      {false, 1, "", "", "<polyline class=\"basemarker\" points=\"404,1,404,29\"/>\n</g>\n"},
      {false, 2, "", "", "<polyline class=\"basemarker\" points=\"504,1,504,29\"/>\n</g>\n"},
      {true, 0,
       "<rect x=\"266\" y=\"104\" width=\"29\" height=\"800\" class=\"eventrect svg-zoom vert\" " +
           clicks("absolutey") + "data-eventhandler=\"P1\" data-panhandler=\"P1ha0gpany\" " + strip,
       "<g id=\"P1ha0gpany\" transform=\"translate(0,0)\">\n<rect x=\"266\" y=\"504\" width=\"29\" "
       "height=\"200\" class=\"dragbox receiveevents svg-zoom vert\" data-eventhandler=\"P1\" "
       "data-panhandler=\"P1ha0gpany\" ",
       "<polyline class=\"basemarker\" points=\"295,704,266,704\"/>\n</g>\n"},
      {true, 1, "", "", "<polyline class=\"basemarker\" points=\"295,604,266,604\"/>\n</g>\n"},
      {true, 2, "", "", "<polyline class=\"basemarker\" points=\"295,504,266,504\"/>\n</g>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vertical ? "vertical" : "horizontal") + ", alignment " + std::to_string(c.alignment));
    test::TestAxis a = axisOver(0, 10, 800);
    a.vertical = c.vertical;
    a.range.setPStart(2.5);
    a.range.setPEnd(5);
    a.range.setAlignment(c.alignment);
    const std::string svg = rendered(c.vertical ? outlineHandlerV : outlineHandlerH, a);
    if (!c.click.empty()) {
      EXPECT_EQ(svg.find(c.click), 0u) << svg;
    }
    if (!c.box.empty()) {
      EXPECT_NE(svg.find(c.box), std::string::npos) << svg;
    }
    EXPECT_NE(svg.find(c.marker), std::string::npos) << svg;
  }
}

// What a user reads off an axis: each tick label, times the multiplier
// shown beside it (the SI prefix in the title, a power of ten, an offset),
// must be the value at the label's place. The overview strip spans the full
// range while the title describes the visible window, so the strip is read
// with its own multiplier where it shows one, else with the title's.
struct Reading {
  double factor = 1;  // a label times this ...
  double shift = 0;   // ... plus this is the value
};

double prefixFactor(const std::string& prefix) {
  static const std::pair<const char*, double> table[] = {{"", 1},      {"k", 1e3},       {"M", 1e6},  {"G", 1e9},
                                                         {"m", 1e-3},  {"&#956;", 1e-6}, {"n", 1e-9}, {"p", 1e-12},
                                                         {"f", 1e-15}, {"a", 1e-18}};
  for (const auto& [text, factor] : table) {
    if (prefix == text) return factor;
  }
  ADD_FAILURE() << "no prefix '" << prefix << "'";
  return std::nan("");
}

// A prefixed unit as the title or the strip writes it, or a power of ten.
bool readMultiplier(const std::string& text, const std::string& unit, Reading& reading) {
  std::smatch hit;
  static const std::regex decade("&#215;10<tspan[^>]*>(-?[0-9]+)</tspan>");
  if (std::regex_search(text, hit, decade)) {
    reading.factor = std::pow(10.0, std::stod(hit[1]));
    return true;
  }
  const std::regex prefixed(unit.empty() ? "&#40;(k|M|G|m|&#956;|n|p|f|a)&#41;"
                                         : "(^|&#40;|>)(k|M|G|m|&#956;|n|p|f|a)?" + unit + "($|&#41;| )");
  if (!std::regex_search(text, hit, prefixed)) return false;
  reading.factor = prefixFactor(hit[unit.empty() ? 1 : 2]);
  return true;
}

struct Label {
  double x, y;
  double value;
  bool power;  // 10 with a raised exponent: the value itself
  std::string text;
};

// A label's box along its axis as the renderers estimate it: the characters
// of its text (an exponent's smaller) at the plot's font size; upright, the
// font's extent above and below the baseline, an exponent raised above it.
std::pair<double, double> boxAlong(const Label& label, bool vertical, const std::string& anchor) {
  const bool raised = label.text.find("explabel") != std::string::npos;
  if (vertical) {
    const double above = raised ? std::max(kLabelAscent, kExponentRise + kExponentScale * kLabelAscent) : kLabelAscent;
    return {label.y - above, label.y + kLabelDescent};
  }
  static const std::regex exponent("<tspan[^>]*>([^<]*)</tspan>");
  std::smatch hit;
  double chars = 0;
  std::string base = label.text;
  if (std::regex_search(label.text, hit, exponent)) {
    chars += kExponentScale * double(hit[1].length());
    base = hit.prefix().str();
  }
  chars += double(std::regex_replace(base, std::regex("&#[0-9]+;"), "_").size());
  const double width = chars * kLabelAdvance;
  const double start = anchor == "middle" ? label.x - width / 2 : anchor == "end" ? label.x - width : label.x;
  return {start, start + width};
}

// Numbers and powers of ten of text elements, with their places.
std::vector<Label> numbersOf(const std::string& svg) {
  std::vector<Label> out;
  static const std::regex text("<text +x=\"(-?[0-9]+)\" y=\"(-?[0-9]+)\" *>([^<]*)(<tspan[^>]*>(-?[0-9]+)</tspan>)?");
  for (std::sregex_iterator i(svg.begin(), svg.end(), text), end; i != end; ++i) {
    const std::smatch& m = *i;
    const double x = std::stod(m[1]);
    const double y = std::stod(m[2]);
    const std::string text = m[3].str() + m[4].str();
    if (m[4].matched && m[3] == "10") {
      out.push_back({x, y, std::pow(10.0, std::stod(m[5])), true, text});
    } else if (!m[4].matched && std::regex_match(m[3].str(), std::regex("-?[0-9]+(\\.[0-9]+)?"))) {
      out.push_back({x, y, std::stod(m[3]), false, text});
    }
  }
  return out;
}

// dB labels are mapped values already.
double mapped(const Limit& l, double v) { return l.mapping() == 1 ? std::log10(v) : v; }

TEST(AxisRenderers, EveryScaledLabelReadsWithTheMultiplierShown) {
  struct Case {
    const char* what;
    double min, max, start, end;  // full range and visible window
    std::int32_t mapping;
    const char* unit;
    char kind;  // h: horizontal with strip, v: vertical, n: numeric tile
  };
  const Case cases[] = {
      {"kilohertz", 0, 20000, 0, 20000, 0, "Hz", 'h'},
      {"megahertz strip, hertz window", 0, 1e6, 0, 500, 0, "Hz", 'h'},
      {"tiny window beside its values", 0, 2000, 1000.0001, 1000.0002, 0, "s", 'h'},
      {"milliseconds of a trigger window", -0.001, 0.009, -0.001, 0.009, 0, "s", 'h'},
      {"plotter history zoomed to its end", -10, 0, -0.1, 0, 0, "s", 'h'},
      {"microvolts", 1e-6, 5e-6, 1e-6, 5e-6, 0, "V", 'v'},
      {"kilohertz upright", 0, 20000, 0, 20000, 0, "Hz", 'v'},
      {"counts", 0, 20000, 0, 20000, 0, "", 'v'},
      {"millivolts on a tile", 0, 0.002, 0, 0.002, 0, "V", 'n'},
      {"log below a decade", 200, 500, 200, 500, 1, "Hz", 'h'},
      {"log around 100 kHz", 9e4, 1.1e5, 9e4, 1.1e5, 1, "Hz", 'h'},
      {"log decades, window below a decade", 1e3, 1e6, 9e4, 1.1e5, 1, "Hz", 'h'},
      {"log strip in hundreds, window in tens", 50, 900, 60, 90, 1, "Hz", 'h'},
      {"log decades upright", 1e-9, 2, 1e-9, 2, 1, "V", 'v'},
      {"dB", 0.01, 1, 0.01, 1, 2, "V", 'h'},
      {"counts zoomed: a strip of thousands beside a window of units", 0, 20000, 0, 500, 0, "", 'h'},
      {"log window in the first decade", 1, 1000, 2, 8, 1, "Hz", 'h'},
      {"log strip in the first decade, window below it", 0.5, 9, 0.5, 0.9, 1, "Hz", 'h'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestAxis a = axisOver(c.min, c.max, 800, c.mapping);
    a.range.setPStart(c.start);
    a.range.setPEnd(c.end);
    a.range.setLabel("Q");
    a.range.setUnit(c.unit);
    a.vertical = c.kind == 'v';
    const Limit& l = a.range;
    const SVGAxisRendererBase& labelsOf = c.kind == 'v' ? labelsV : c.kind == 'n' ? labelsNumeric : labelsH;
    const SVGAxisRendererBase& titleOf = c.kind == 'v' ? mainLabelV : c.kind == 'n' ? mainLabelNumeric : mainLabelH;

    // The title: its prefixed unit or power of ten, and an offset; never a
    // prefix without its unit nor a multiplier of 10^0.
    const std::string title = rendered(titleOf, a);
    const std::regex unread("&#40;(k|M|G|m|&#956;|n|p|f|a)&#41;|&#215;10<tspan[^>]*>0</tspan>");
    EXPECT_FALSE(std::regex_search(title, unread)) << title;
    Reading shown;
    readMultiplier(title, c.unit, shown);
    std::smatch offset;
    if (std::regex_search(title, offset,
                          std::regex("(&#43;|&#8722;)([0-9.]+)&#8201;(k|M|m|&#956;)?" + std::string(c.unit)))) {
      shown.shift = (offset[1] == "&#43;" ? 1 : -1) * std::stod(offset[2]) *
                    (offset[3].matched ? prefixFactor(offset[3]) : 1.0);
    }

    // Each label at its place, in mapped units per pixel along the axis; a
    // label against an end of the axis or its fade (moved inward to be read
    // whole) labels that end.
    const auto check = [&](const std::vector<Label>& found, const Reading& r, double begin, double span, double reach) {
      const double perPixel = span / double(l.screenLength());
      for (const Label& label : found) {
        double along = a.vertical ? double(l.screenOffset() + l.screenLength()) - label.y
                                  : label.x - double(l.screenOffset());
        const auto [first, last] = boxAlong(label, a.vertical, c.kind == 'v' ? "end" : "middle");
        const double low = a.vertical ? double(l.screenOffset() + l.screenLength()) - last
                                      : first - double(l.screenOffset());
        const double high = a.vertical ? double(l.screenOffset() + l.screenLength()) - first
                                       : last - double(l.screenOffset());
        if (low < reach) along = 0;
        if (high > double(l.screenLength()) - reach) along = double(l.screenLength());
        const double value = label.power ? label.value : label.value * r.factor + r.shift;
        EXPECT_NEAR(mapped(l, value), begin + along * perPixel, 6 * perPixel)
            << "label " << label.value << " at " << label.x << "," << label.y << " read as " << value;
      }
    };
    const std::vector<Label> ticks = numbersOf(rendered(labelsOf, a));
    ASSERT_GE(ticks.size(), 2u) << rendered(labelsOf, a);
    check(ticks, shown, l.secureMappedStart(), l.secureMappedRange(), c.kind == 'n' ? 1 : 2 * kLabelFadeWidth + 1);

    if (c.kind != 'h') continue;
    const std::string strip = rendered(outlineH, a);
    Reading own;
    std::smatch mark;
    const bool marked = std::regex_search(strip, mark, std::regex("<text class=\"multiplier\"[^>]*>(.*)</text>"));
    if (marked) {
      EXPECT_TRUE(readMultiplier(mark[1], c.unit, own)) << mark[1];
    }
    EXPECT_FALSE(std::regex_search(strip, unread)) << strip;
    std::vector<Label> stripLabels = numbersOf(strip);
    ASSERT_GE(stripLabels.size(), 2u) << strip;
    check(stripLabels, marked ? own : shown, l.secureMappedMin(), l.secureMappedLimit(), 1);
    // The unzoomed strip reads with the title's multiplier: no mark of its own.
    if (c.start == c.min && c.end == c.max) {
      EXPECT_FALSE(marked) << strip;
    }
  }
}

// The part of [begin, end] along the axis that the fade's bands leave clear.
std::pair<double, double> clearOfFade(const std::string& fade, bool vertical, double begin, double end) {
  static const std::regex band(
      "<rect class=\"svg-fade\" x=\"(-?[0-9]+)\" y=\"(-?[0-9]+)\" width=\"([0-9]+)\" "
      "height=\"([0-9]+)\"");
  std::pair<double, double> clear{begin, end};
  for (std::sregex_iterator i(fade.begin(), fade.end(), band), stop; i != stop; ++i) {
    const double from = std::stod((*i)[vertical ? 2 : 1]);
    const double to = from + std::stod((*i)[vertical ? 4 : 3]);
    if (from <= begin + 1) clear.first = std::max(clear.first, to);
    if (to >= end - 1) clear.second = std::min(clear.second, from);
  }
  return clear;
}

// No tick label is cut by the plot's edge or hidden under the labels' fade:
// each label's box (as the renderers estimate it) lies wholly inside the
// axis's extent clear of the fade, or wholly outside the extent where the
// live page draws labels for a pan to bring in. The ends of an axis that
// fall on a tick keep their labels, moved inside the frame.
TEST(AxisRenderers, EveryLabelIsWholeOrNotDrawn) {
  struct Case {
    const char* what;
    double min, max, start, end;
    std::int32_t mapping;
    char kind;  // h: horizontal labels, s: overview strip, v: vertical, n: numeric tile
    std::int64_t length;
    // The labels against the window's start and end: "" for none (the end
    // falls between ticks), null where either would do.
    const char *first, *last;
  };
  const Case cases[] = {
      {"scope volts upright", -1, 1, -1, 1, 0, 'v', 512, "-1.0", "1.0"},
      {"amplitude from zero upright", 0, 2, 0, 2, 0, 'v', 512, "0.0", "2.0"},
      {"dB upright", 0.398, 1, 0.398, 1, 2, 'v', 500, "-8", "0"},
      {"scope time", 0, 2e-6, 0, 2e-6, 0, 'h', 812, "0.0", "2.0"},
      {"scope time strip", 0, 2e-6, 0, 2e-6, 0, 's', 812, "0.0", nullptr},
      {"sweep decades", 1e3, 1e6, 1e3, 1e6, 1, 'h', 810, "3", "6"},
      {"sweep decades strip", 1e3, 1e6, 1e3, 1e6, 1, 's', 810, "3", "6"},
      {"bode decades", 1e-3, 1e2, 1e-3, 1e2, 1, 'h', 810, "-3", "2"},
      {"decades upright", 1e-9, 1, 1e-9, 1, 1, 'v', 400, "-9", "0"},
      {"log below a decade", 200, 500, 200, 500, 1, 'h', 800, nullptr, nullptr},
      {"millivolts on a tile", 0, 0.002, 0, 0.002, 0, 'n', 300, "0.0", "2.0"},
      {"a zoomed window between ticks", 0, 10, 2.47, 7.53, 0, 'h', 800, "", ""},
      {"a zoomed window between ticks upright", 0, 10, 2.47, 7.53, 0, 'v', 400, "", ""},
      {"a short axis", 0, 10, 0, 10, 0, 'h', 120, "0", "10"},
  };
  for (const Case& c : cases) {
    for (const bool live : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (live ? ", live page" : ", saved figure"));
      test::TestAxis a = axisOver(c.min, c.max, c.length, c.mapping);
      a.range.setPStart(c.start);
      a.range.setPEnd(c.end);
      a.vertical = c.kind == 'v';
      a.flags.exportingFigure = !live;
      const SVGAxisRendererBase& renderer = c.kind == 's'   ? static_cast<const SVGAxisRendererBase&>(outlineH)
                                            : c.kind == 'v' ? labelsV
                                            : c.kind == 'n' ? labelsNumeric
                                                            : labelsH;
      const std::string svg = rendered(renderer, a);
      const std::vector<Label> drawn = numbersOf(svg);
      ASSERT_GE(drawn.size(), 2u) << svg;
      const double clipBegin = double(a.range.screenOffset());
      const double clipEnd = clipBegin + double(a.range.screenLength());
      const std::string fade = c.kind == 'h' ? rendered(labelsFadeH, a) : c.kind == 'v' ? rendered(labelsFadeV, a) : "";
      const auto [begin, end] = clearOfFade(fade, a.vertical, clipBegin, clipEnd);
      if (!fade.empty()) {
        EXPECT_GE(begin, clipBegin + 5) << fade;
      }
      const Label* atStart = nullptr;
      const Label* atEnd = nullptr;
      for (const Label& label : drawn) {
        const auto [lo, hi] = boxAlong(label, a.vertical, a.vertical ? "end" : "middle");
        const bool inside = lo >= begin && hi <= end;
        EXPECT_TRUE(inside || (live && (hi <= clipBegin || lo >= clipEnd)))
            << label.text << " at " << label.x << "," << label.y << " spans " << lo << ".." << hi << " of " << begin
            << ".." << end;
        // Upright the window starts at the bottom.
        if (inside && (a.vertical ? hi > end - 1 : lo < begin + 1)) atStart = &label;
        if (inside && (a.vertical ? lo < begin + 1 : hi > end - 1)) atEnd = &label;
      }
      const auto shown = [](const Label* l) {
        if (l == nullptr) return std::string();
        std::smatch power;
        return std::regex_search(l->text, power, std::regex(">(-?[0-9]+)</tspan>")) ? power[1].str() : l->text;
      };
      if (c.first != nullptr) {
        EXPECT_EQ(shown(atStart), c.first) << svg;
      }
      if (c.last != nullptr) {
        EXPECT_EQ(shown(atEnd), c.last) << svg;
      }
    }
  }
}

TEST(AxisRenderers, UnknownMappingDrawsNothing) {
  test::TestAxis a = axisOver(0, 1, 400);
  a.range.setMapping(9);
  const AxisRendererList linLog = {&gridH, &ticksH, &labelsH};
  for (const SVGAxisRendererBase* r : linLog) EXPECT_EQ(rendered(*r, a), "");
}

}  // namespace
}  // namespace norvex
