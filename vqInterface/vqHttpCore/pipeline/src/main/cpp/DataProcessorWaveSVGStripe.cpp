/*
 * Draws a wave's stripe as SVG polylines over the plot: a shaded band between the lower and upper
 * curves, the dashed curve itself, then a wider level line. The band comes first, so both lines
 * paint over it.
 */
#include "DataProcessorWaveSVGStripe.hpp"

namespace norvex {

void DataProcessorWaveSVGStripe::writeOverlay(std::ostream& out) const {
  if (points_i.empty()) return;
  const Transformation& t = transformation_i;
  const auto X = [&](const StripePoint& p) { return t.xmin_i + p.x; };
  // Heights count upwards and SVG rows downwards: with ymax_i 300, height 40 lands on row 260.
  const auto Y = [&](std::int64_t height) { return t.ymax_i - height; };
  const auto pair = [&](bool first, std::int64_t x, std::int64_t y) {
    if (!first) out << ',';
    out << x << ',' << y;
  };
  const StripePoint& front = points_i.front();
  // The first point alone decides for the whole stripe, so kNone must hold for all points or none.
  if (front.lower != StripePoint::kNone) {
    // One pixel wider than the two curves on each side.
    out << "<polyline style=\"fill:#000000;fill-opacity:0.12;stroke:none\" points=\"";
    bool first = true;
    for (const StripePoint& p : points_i) {
      pair(first, X(p), Y(p.lower) + 1);
      first = false;
    }
    // Walking back along the upper curve closes the outline.
    for (auto p = points_i.rbegin(); p != points_i.rend(); ++p) pair(false, X(*p), Y(p->upper) - 1);
    out << "\"/>";
  }
  out << "<polyline stroke=\"#000000\" opacity=\"0.5\" stroke-width=\"1\" fill=\"none\" stroke-dasharray=\"5,5\" "
         "points=\"";
  bool first = true;
  for (const StripePoint& p : points_i) {
    pair(first, X(p), Y(p.y));
    first = false;
  }
  out << "\"/>";
  if (front.level != StripePoint::kNone) {
    out << "<polyline stroke=\"#000000\" opacity=\"0.25\" stroke-width=\"2\" fill=\"none\" points=\"";
    first = true;
    for (const StripePoint& p : points_i) {
      pair(first, X(p), Y(p.level));
      first = false;
    }
    out << "\"/>";
  }
}

}  // namespace norvex
