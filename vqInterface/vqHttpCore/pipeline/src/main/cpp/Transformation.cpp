/*
 * Turns raw sample values into pixel columns and heights. updateAll copies the two axis limits and
 * ends in update, which folds physical scaling, zoom and axis mapping into one scale and offset
 * per axis. mapHorizontal and mapVertical then need just an optional logarithm, a multiplication
 * and an addition per sample. Results count from the plot's left and bottom edges, so a writer
 * still adds xmin_i or subtracts from ymax_i.
 */
#include "Transformation.hpp"

#include "SVGCommons.hpp"

#include <cassert>
#include <cmath>

namespace norvex {

namespace {

// The mapped value of a positive number; false when the mapping cannot take it.
bool mapValue(std::int64_t mapping, double decibelFactor, double value, double& mapped) {
  if (mapping == 0) {
    mapped = value;
    return true;
  }
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(value > 0)) return false;
  mapped = mapping == 1 ? std::log10(value) : decibelFactor * std::log10(value);
  return true;
}

}  // namespace

std::int64_t roundToScreen(double value) {
  // NaN passes neither bound check below, and casting it to an integer is undefined, as it is for
  // values out of range.
  if (std::isnan(value)) return 0;
  const double clamp = static_cast<double>(kScreenCoordinateMax);
  if (value >= clamp) return kScreenCoordinateMax;
  if (value <= -clamp) return kScreenCoordinateMin;
  return static_cast<std::int64_t>(std::round(value));
}

void Transformation::updateAll(const Limit& x, const Limit& y) {
  xmin_i = x.screenOffset();
  xmax_i = x.screenOffset() + x.screenLength();
  ymin_i = y.screenOffset();
  ymax_i = y.screenOffset() + y.screenLength();
  assert(xmax_i > xmin_i && "xmax_i > xmin_i");
  assert(ymax_i > ymin_i && "ymax_i > ymin_i");
  width_i = xmax_i - xmin_i;
  height_i = ymax_i - ymin_i;
  xStart_i = x.pStart();
  xEnd_i = x.pEnd();
  yStart_i = y.pStart();
  yEnd_i = y.pEnd();
  xFullMin_i = x.pMin();
  xFullMax_i = x.pMax();
  xMappedSpan_i = x.secureMappedRange();
  yMappedSpan_i = y.secureMappedRange();
  // Stored negated, so the visible start maps to pixel 0.
  xMinusMappedStart_i = -x.secureMappedStart();
  yMinusMappedStart_i = -y.secureMappedStart();
  xFactor_i = x.unitFactor();
  yFactor_i = y.unitFactor();
  xMapping_i = x.mapping();
  yMapping_i = y.mapping();
  yPower_i = y.power();
  update();
}

void Transformation::update() {
  const double kx = static_cast<double>(width_i) / xMappedSpan_i;
  if (xMapping_i == 0) {
    xScale_i = physXScaling() * kx;
    xOffset_i = kx * xMinusMappedStart_i;
  } else {
    assert(physXScaling() > 0 && "physXScaling() > 0");
    const double f = xMapping_i == 1 ? 1.0 : 20.0;
    xScale_i = kx;
    // On a logarithmic axis the physical scaling is a summand, not a factor: with f 20, a scaling
    // of 10 adds 20 before kx applies.
    xOffset_i = (f * std::log10(physXScaling()) + xMinusMappedStart_i) * kx;
  }
  const double ky = static_cast<double>(height_i) / yMappedSpan_i;
  if (yMapping_i == 0) {
    yScale_i = physYScaling() * ky;
    yOffset_i = ky * yMinusMappedStart_i;
  } else {
    assert(physYScaling() > 0 && "physYScaling() > 0");
    // Must match the factor mapVertical passes to mapValue, or scaled curves would shift.
    const double f = yMapping_i == 1 ? 1.0 : (yPower_i ? 10.0 : 20.0);
    yScale_i = ky;
    yOffset_i = (f * std::log10(physYScaling()) + yMinusMappedStart_i) * ky;
  }
}

bool Transformation::mapHorizontal(double h, std::int64_t& column) const {
  double m = 0;
  if (!mapValue(xMapping_i, 20.0, h, m)) return false;
  // Columns are clamped like heights: a far-off sample must not overflow.
  column = roundToScreen(m * xScale_i + xOffset_i);
  return true;
}

bool Transformation::mapVertical(double v, std::int64_t& height) const {
  double m = 0;
  // On refusal height keeps its old value, so callers must check the result.
  if (!mapValue(yMapping_i, yPower_i ? 10.0 : 20.0, v, m)) return false;
  height = roundToScreen(m * yScale_i + yOffset_i);
  return true;
}

}  // namespace norvex
