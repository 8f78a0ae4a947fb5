#pragma once
// The mapping of a wave's raw values onto plot pixels, taken from the plot's
// two axis ranges. Raw values times the physical scaling are physical values;
// the mapped space (linear, log10, decibel) is where the screen is linear.

#include "SVGLimit.hpp"

#include <cstdint>

namespace norvex {

class Transformation {
public:
  // Takes geometry, ranges, mappings and factors of both axes. Screen extents
  // must be positive.
  void updateAll(const Limit& x, const Limit& y);
  // Recomputes scales and offsets from what updateAll stored.
  void update();

  double physXScaling() const { return xFactor_i * xExtraScale_i; }
  double physYScaling() const { return yFactor_i * yExtraScale_i; }

  // The pixel column right of xmin_i of a raw horizontal value; false when
  // the mapping cannot take it (not positive under log or dB).
  bool mapHorizontal(double h, std::int64_t& column) const;
  // The height above ymax_i of a raw value, limited to the screen clamp.
  bool mapVertical(double v, std::int64_t& height) const;

  std::int64_t xMapping_i = 0;
  std::int64_t yMapping_i = 0;
  std::int64_t xmin_i = 0;
  std::int64_t xmax_i = 1;
  std::int64_t ymin_i = 0;
  std::int64_t ymax_i = 1;
  std::int64_t width_i = 1;
  std::int64_t height_i = 1;
  double xMappedSpan_i = 1.0;
  double yMappedSpan_i = 1.0;
  double xFullMin_i = 0.0;
  double xFullMax_i = 1.0;
  double xExtraScale_i = 1.0;
  double yExtraScale_i = 1.0;
  double xMinusMappedStart_i = 0.0;
  double yMinusMappedStart_i = 0.0;
  double xFactor_i = 1.0;
  double yFactor_i = 1.0;
  double xStart_i = 0.0;
  double xEnd_i = 1.0;
  double yStart_i = 0.0;
  double yEnd_i = 1.0;
  double xScale_i = 1.0;
  double yScale_i = 1.0;
  double xOffset_i = 0.0;
  double yOffset_i = 0.0;
  bool yPower_i = false;
};

// Half away from zero, limited to the screen clamp (NaN lands on 0).
std::int64_t roundToScreen(double value);

}  // namespace norvex
