#pragma once
// Screen transforms: a value on one axis becomes a parametric line on the
// screen. The axis renderers share static instances; each knows one way of
// placing a coordinate (through the full range, through the visible range,
// one pixel per unit, or a pixel distance from the axis begin or end) and a
// fixed coordinate across the axis, counted back from the far edge when
// negative.

#include "SVGLimit.hpp"

#include <cstdint>

namespace norvex {
namespace impl {

// The point at parameter t is (hScale * t + hOffset, vScale * t + vOffset).
struct ScreenLine {
  double hScale = 0;
  double hOffset = 0;
  double vScale = 0;
  double vOffset = 0;

  double x(double t) const { return hScale * t + hOffset; }
  double y(double t) const { return vScale * t + vOffset; }
};

class TransformCalcBase {
public:
  virtual ~TransformCalcBase() = default;
  // `crossSize` is the extent a negative fixed position counts back from;
  // `x` is a mapped value for the physical kinds and pixels for the others.
  // A limit of unknown mapping throws "Illegal mapping value.".
  virtual ScreenLine calc(const Limit& limit, std::int64_t crossSize, double x) const = 0;
};

// The common part: the fixed coordinate across the axis.
class TransformCalcFixed : public TransformCalcBase {
public:
  explicit TransformCalcFixed(std::int64_t fixedPos) : fixedPos_i(fixedPos) {}
  std::int64_t fixedPos() const { return fixedPos_i; }

protected:
  double resolved(std::int64_t crossSize) const {
    return static_cast<double>(fixedPos_i >= 0 ? fixedPos_i : crossSize + fixedPos_i);
  }

private:
  std::int64_t fixedPos_i;
};

// The vertical kinds that follow the data add a pixel shift.
class TransformCalcShifted : public TransformCalcFixed {
public:
  TransformCalcShifted(std::int64_t fixedPos, std::int64_t shift) : TransformCalcFixed(fixedPos), shift_i(shift) {}
  std::int64_t shift() const { return shift_i; }

protected:
  std::int64_t shift_i;
};

#define VQ_SCREEN_TRANSFORM(Name, Base)                                                   \
  class Name : public Base {                                                              \
  public:                                                                                 \
    using Base::Base;                                                                     \
    ScreenLine calc(const Limit& limit, std::int64_t crossSize, double x) const override; \
  };

VQ_SCREEN_TRANSFORM(CalcPhysicalToScreenFullH, TransformCalcFixed)
VQ_SCREEN_TRANSFORM(CalcPhysicalToScreenZoomedH, TransformCalcFixed)
VQ_SCREEN_TRANSFORM(CalcPhysicalToScreenSubZoomedH, TransformCalcFixed)
VQ_SCREEN_TRANSFORM(CalcFixScreenBeginH, TransformCalcFixed)
VQ_SCREEN_TRANSFORM(CalcFixScreenEndH, TransformCalcFixed)
VQ_SCREEN_TRANSFORM(CalcRelativeScreenH, TransformCalcFixed)
VQ_SCREEN_TRANSFORM(CalcPhysicalToScreenFullShiftedV, TransformCalcShifted)
VQ_SCREEN_TRANSFORM(CalcPhysicalToScreenZoomedShiftedV, TransformCalcShifted)
VQ_SCREEN_TRANSFORM(CalcPhysicalToScreenSubZoomedShiftedV, TransformCalcShifted)
VQ_SCREEN_TRANSFORM(CalcFixScreenBeginV, TransformCalcFixed)
VQ_SCREEN_TRANSFORM(CalcFixScreenEndV, TransformCalcFixed)
VQ_SCREEN_TRANSFORM(CalcRelativeScreenV, TransformCalcFixed)

#undef VQ_SCREEN_TRANSFORM

}  // namespace impl
}  // namespace norvex
