#pragma once
// A raster processor set up as a plot would set it up, and pixel access to
// the layers it draws into.

#include "DataProcessorWavePNG.hpp"
#include "PNGInterface.hpp"
#include "SVGLimit.hpp"

#include <cstdint>

namespace norvex {
namespace test {

inline Limit plotAxis(double start, double end, std::int64_t length, std::int32_t mapping = 0) {
  Limit l;
  l.setScreenOffset(20);
  l.setScreenLength(length);
  l.setMapping(mapping);
  l.setPMax(end);
  l.setPMin(start);
  l.setPStart(start);
  l.setPEnd(end);
  return l;
}

// Pixel (x, y) of the image's current layer, y counted up from the bottom.
inline int pixel(PNGInterface<true>& image, std::int64_t x, std::int64_t y) {
  return image.getColorMap().plane.at(std::size_t(image.height() * (x + 1) - y - 1));
}

// The rows of column x that hold any intensity.
inline std::pair<std::int64_t, std::int64_t> litRows(PNGInterface<true>& image, std::int64_t x) {
  std::int64_t lo = -1;
  std::int64_t hi = -1;
  for (std::int64_t y = 0; y < image.height(); ++y) {
    if (pixel(image, x, y) == 0) continue;
    if (lo < 0) lo = y;
    hi = y;
  }
  return {lo, hi};
}

}  // namespace test
}  // namespace norvex
