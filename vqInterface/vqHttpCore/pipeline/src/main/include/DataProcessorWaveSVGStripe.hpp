#pragma once
// The points of a wave stripe: a recorded trace in screen pixels with, at
// constant offsets from it, a level curve and a band between a lower and an
// upper curve; written as SVG polylines over the plot. Filled by its feed
// (updateStripeProcessor) from the trace's latest chunk.

#include "DataProcessorBase.hpp"

#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

namespace norvex {

struct StripePoint {
  // No level or band at this point.
  static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

  // Right of the plot's left edge; the heights above its lower edge.
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t level = kNone;
  std::int64_t lower = kNone;
  std::int64_t upper = kNone;

  bool operator==(const StripePoint& o) const {
    return x == o.x && y == o.y && level == o.level && lower == o.lower && upper == o.upper;
  }
};

class DataProcessorWaveSVGStripe final : public DataProcessorBase {
public:
  using DataProcessorBase::DataProcessorBase;

  bool isSvgOutput() const override { return true; }
  void updateValueRange() override {}
  void resetData() override { points_i.clear(); }
  // Empties the points; the count only sizes their storage.
  void setData(std::size_t count, bool) override {
    points_i.clear();
    points_i.reserve(count);
  }
  void write(std::ostream& out) override { writeOverlay(out); }
  void writeText(std::ostream&) override {}

  // The band (when the first point has one), the dashed trace and the level
  // curve (when the first point has one); nothing without points.
  void writeOverlay(std::ostream& out) const;

  void append(const StripePoint& point) { points_i.push_back(point); }
  const std::vector<StripePoint>& points() const { return points_i; }

private:
  std::vector<StripePoint> points_i;
};

}  // namespace norvex
