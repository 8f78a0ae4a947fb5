#pragma once
// An axis as a renderer sees it, without a page: a range, the plot's extent
// across it, ids and the page-wide flags.

#include "AxisRenderer.hpp"
#include "PlotAxis.hpp"

#include <sstream>
#include <string>

namespace norvex {
namespace test {

struct TestAxis : SVGAxisView {
  Limit range;
  std::int64_t cross = 300;
  std::string id = "P1ha0";
  std::string plot = "P1";
  bool vertical = false;
  RenderFlags flags;

  const Limit& limit() const override { return range; }
  std::int64_t crossExtent() const override { return cross; }
  const std::string& axisId() const override { return id; }
  const std::string& plotId() const override { return plot; }
  std::string axisLetter() const override { return vertical ? "y" : "x"; }
  bool isVertical() const override { return vertical; }
  const RenderFlags& renderFlags() const override { return flags; }
};

// Full range and visible window [start, end] on `length` pixels from 104.
inline TestAxis axisOver(double start, double end, std::int64_t length, std::int32_t mapping = 0) {
  TestAxis a;
  a.range = plotAxis(start, end, length, 1.0, mapping, 104);
  a.flags.exportingFigure = true;  // no pan extension unless a test asks
  return a;
}

inline std::string rendered(const SVGAxisRendererBase& renderer, const SVGAxisView& axis) {
  std::ostringstream out;
  renderer.render(out, axis);
  return out.str();
}

// How often `needle` occurs in `text`.
inline std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace test
}  // namespace norvex
