#pragma once
// The pieces every axis renderer writes with: pixel points of a screen
// line, path segments and path elements, the renderer's own group.

#include "AxisRenderers.hpp"

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {

class SVGGroup;

namespace impl {

struct Pixel {
  std::int64_t x;
  std::int64_t y;
};

// The point of a line at parameter t, through toPixel.
Pixel pixelAt(const ScreenLine& line, double t);
ScreenLine lineOf(Calc calc, const SVGAxisView& axis, double x);
// "M{x1},{y1}L{x2},{y2}", or with a blank before each letter.
void appendSegment(std::ostream& data, Pixel a, Pixel b, bool spaced);
// A path of the class over the data, unless the data is empty.
void writePath(std::ostream& out, const char* cssClass, const std::ostringstream& data);
// Segments between two calculators at every decade from `from` on (major)
// and, for a decade step of 1, at the digit and fine positions (minor).
void appendDecadeSegments(const SVGAxisView& axis, const AxisSteps& s, double spacing, Calc a, Calc b, double from,
                          bool spaced, std::ostream& major, std::ostream& minor);
// The attributes id and translate(0,0) of a renderer's group.
void openRendererGroup(SVGGroup& group, const std::string& id);

// A tick label before it is written: where its text anchor stands, the text
// and the mapped value it labels.
struct TickLabel {
  Pixel at;
  std::string text;
  double value;
};

// The estimated extent of a label's box along its axis, in pixels about its
// anchor (x for a horizontal axis, y for a vertical one).
struct LabelExtent {
  double before;
  double after;
};
LabelExtent labelExtent(const std::string& text, bool vertical, const std::string& anchor);

// Fits labels into the axis's pixel extent less `inset` at each end, so none
// is cut by the plot's edge nor faded: a label wholly inside stays; one the edge would cut moves inward
// when it labels a value within [lo, hi] (an end of the axis, labelled
// inside the frame as instruments do), unless that runs it into its
// neighbour; any other it would cut is left out. Labels wholly outside the
// axis's extent stay for a pan to bring in.
// Each as a text element at its anchor.
void writeLabels(std::ostream& out, const std::vector<TickLabel>& labels);
std::vector<TickLabel> fitLabels(std::vector<TickLabel> labels, const SVGAxisView& axis, const std::string& anchor,
                                 double lo, double hi, double inset);

}  // namespace impl
}  // namespace norvex
