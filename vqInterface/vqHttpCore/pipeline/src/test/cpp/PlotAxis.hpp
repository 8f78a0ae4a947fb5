#pragma once
// An axis range as a plot hands it to its wave processors: the full range
// and the visible window both [start, end].

#include "SVGLimit.hpp"

#include <cstdint>

namespace norvex {
namespace test {

inline Limit plotAxis(double start, double end, std::int64_t length = 800, double factor = 1.0,
                      std::int32_t mapping = 0, std::int64_t offset = 20) {
  Limit l;
  l.setScreenOffset(offset);
  l.setScreenLength(length);
  l.setUnitFactor(factor);
  l.setMapping(mapping);
  l.setPMax(end);
  l.setPMin(start);
  l.setPStart(start);
  l.setPEnd(end);
  return l;
}

}  // namespace test
}  // namespace norvex
