/*
 * Turns an axis limit and a position x into a linear map from plot values to screen pixels. Along
 * its own axis each calc gives scale * value + offset, and it pins the other axis to one pixel
 * with a scale of 0. The kinds differ in where scale and offset come from: the full or the zoomed
 * range of the limit, pixels alone, or a distance from a screen edge.
 */
#include "ScreenTransform.hpp"

namespace norvex {
namespace impl {

namespace {

double offsetOf(const Limit& limit) { return static_cast<double>(limit.screenOffset()); }
double lengthOf(const Limit& limit) { return static_cast<double>(limit.screenLength()); }

// A line across the screen at a fixed row (horizontal kinds) or column
// (vertical kinds).
ScreenLine horizontal(double scale, double offset, double row) { return {scale, offset, 0.0, row}; }
ScreenLine vertical(double column, double scale, double offset) { return {0.0, column, scale, offset}; }

}  // namespace

ScreenLine CalcPhysicalToScreenFullH::calc(const Limit& limit, std::int64_t crossSize, double x) const {
  // With screen offset 50, length 400, mapped minimum 10 and mapped limit 200, k is 2, so x = 10
  // lands on pixel 50 and x = 110 on 250.
  const double k = lengthOf(limit) / limit.secureMappedLimit();
  return horizontal(k, (x - limit.secureMappedMin()) * k + offsetOf(limit), resolved(crossSize));
}

ScreenLine CalcPhysicalToScreenZoomedH::calc(const Limit& limit, std::int64_t crossSize, double x) const {
  const double k = lengthOf(limit) / limit.secureMappedRange();
  return horizontal(k, (x - limit.secureMappedStart()) * k + offsetOf(limit), resolved(crossSize));
}

ScreenLine CalcPhysicalToScreenSubZoomedH::calc(const Limit&, std::int64_t crossSize, double x) const {
  // x is taken as pixels here, so the limit isn't read.
  return horizontal(1.0, x, resolved(crossSize));
}

ScreenLine CalcFixScreenBeginH::calc(const Limit& limit, std::int64_t crossSize, double x) const {
  return horizontal(0.0, offsetOf(limit) + x, resolved(crossSize));
}

ScreenLine CalcFixScreenEndH::calc(const Limit& limit, std::int64_t crossSize, double x) const {
  // A scale of 0 keeps the line in place at every zoom; x = -5 puts it five pixels before the end.
  return horizontal(0.0, offsetOf(limit) + lengthOf(limit) + x, resolved(crossSize));
}

ScreenLine CalcRelativeScreenH::calc(const Limit&, std::int64_t crossSize, double x) const {
  return horizontal(0.0, x, resolved(crossSize));
}

// The vertical kinds put the axis begin at the bottom edge and grow upwards.
ScreenLine CalcPhysicalToScreenFullShiftedV::calc(const Limit& limit, std::int64_t crossSize, double x) const {
  const double k = -lengthOf(limit) / limit.secureMappedLimit();
  const double bottom = offsetOf(limit) + lengthOf(limit) + static_cast<double>(shift_i);
  return vertical(resolved(crossSize), k, (x - limit.secureMappedMin()) * k + bottom);
}

ScreenLine CalcPhysicalToScreenZoomedShiftedV::calc(const Limit& limit, std::int64_t crossSize, double x) const {
  // Screen rows count downwards, hence the minus. With offset 20, length 100, start 0, range 50
  // and no shift, k is -2 and bottom 120, so x = 0 lands on 120 and x = 50 on 20, the top edge.
  const double k = -lengthOf(limit) / limit.secureMappedRange();
  const double bottom = offsetOf(limit) + lengthOf(limit) + static_cast<double>(shift_i);
  return vertical(resolved(crossSize), k, (x - limit.secureMappedStart()) * k + bottom);
}

ScreenLine CalcPhysicalToScreenSubZoomedShiftedV::calc(const Limit&, std::int64_t crossSize, double x) const {
  return vertical(resolved(crossSize), -1.0, static_cast<double>(shift_i) + x);
}

ScreenLine CalcFixScreenBeginV::calc(const Limit& limit, std::int64_t crossSize, double x) const {
  // Begin is the top edge here, and a positive x moves down from it; no shift is added.
  return vertical(resolved(crossSize), 0.0, offsetOf(limit) + x);
}

ScreenLine CalcFixScreenEndV::calc(const Limit& limit, std::int64_t crossSize, double x) const {
  return vertical(resolved(crossSize), 0.0, offsetOf(limit) + lengthOf(limit) + x);
}

ScreenLine CalcRelativeScreenV::calc(const Limit&, std::int64_t crossSize, double x) const {
  return vertical(resolved(crossSize), 0.0, x);
}

}  // namespace impl
}  // namespace norvex
