// The plot frame: its data element only where the chunk has none open, one
// element under the plot's id, the canvas wrapper in canvas mode, and the
// closing text on every exit.

#include "SVGLimit.hpp"
#include "XmlLint.hpp"
#include "detail/SVGPlotBox.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace norvex {
namespace test {
namespace {

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(PlotBox, FramesNestAndClose) {
  Limit h, v;
  h.setScreenOffset(104);
  h.setScreenLength(391);
  v.setScreenOffset(32);
  v.setScreenLength(213);
  const struct Case {
    const char* name;
    int frames;
    bool openBefore;
    bool canvas;
    std::size_t dataElements;
  } cases[] = {
      {"one frame", 1, false, false, 1},
      {"two frames in a fresh chunk", 2, false, false, 2},
      {"inside an open element", 1, true, false, 0},
      {"canvas", 1, false, true, 1},
  };
  for (const Case& c : cases) {
    ResponseChunk chunk;
    if (c.openBefore) chunk.dataAcquire();
    for (int i = 0; i < c.frames; ++i) detail::SVGPlotBox frame(chunk, "p1", 500, 300, h, v, c.canvas);
    const std::string text = chunk.str();
    EXPECT_EQ(occurrences(text, "<data childid=\"p1\" type=\"svg\">"), c.dataElements) << c.name;
    EXPECT_EQ(occurrences(text, "</data>"), c.dataElements) << c.name;
    EXPECT_EQ(occurrences(text, "canvas-wrapper"), c.canvas ? 1u : 0u) << c.name;
    if (c.canvas) {
      EXPECT_LT(text.find("canvas-wrapper"), text.find("<svg")) << "the wrapper closes before the drawing";
      EXPECT_NE(text.find("left:104px;top:32px"), std::string::npos);
      EXPECT_NE(text.find("width:391px;height:213px"), std::string::npos);
    }
    if (!c.openBefore && haveXmllint()) {
      EXPECT_EQ(xmllint("<reply>" + text + "</reply>").status, 0) << c.name << "\n" << text;
    }
  }
  ResponseChunk chunk;
  try {
    detail::SVGPlotBox frame(chunk, "p1", 0, 0, h, v, false);
    throw std::runtime_error("drawing failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(chunk.dataCounter(), 0);
  EXPECT_NE(chunk.str().find("viewBox=\"0.5 0.5 0 0\""), std::string::npos) << "a size of 0 stays as it is";
  EXPECT_EQ(chunk.str().substr(chunk.str().size() - 21), "</svg></div>\n</data>\n");
}

// The page holds one element under the plot's id: a frame in a data element
// of its own fills that element and names no second one; a frame within the
// page's markup is that element.
TEST(PlotBox, OneElementUnderThePlotsId) {
  Limit h, v;
  for (const bool canvas : {false, true}) {
    ResponseChunk own;
    { detail::SVGPlotBox frame(own, "p1", 500, 300, h, v, canvas); }
    EXPECT_EQ(occurrences(own.str(), " id=\"p1\""), 0u) << own.str();
    EXPECT_EQ(occurrences(own.str(), "childid=\"p1\""), 1u);
    ResponseChunk inside;
    inside.dataAcquire();
    { detail::SVGPlotBox frame(inside, "p1", 500, 300, h, v, canvas); }
    EXPECT_EQ(occurrences(inside.str(), " id=\"p1\""), 1u) << inside.str();
    EXPECT_EQ(occurrences(inside.str(), "<data"), 0u);
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
