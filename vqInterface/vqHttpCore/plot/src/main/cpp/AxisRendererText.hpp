#pragma once
// The pieces every axis renderer writes with: pixel points of a screen
// line, path segments and path elements, the renderer's own group.

#include "AxisRenderers.hpp"

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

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

}  // namespace impl
}  // namespace norvex
