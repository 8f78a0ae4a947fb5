#pragma once
// A raster processor set up as a plot would set it up, and pixel access to
// the layers it draws into.

#include "DataProcessorWavePNG.hpp"
#include "PNGInterface.hpp"
#include "PlotAxis.hpp"
#include "SVGLimit.hpp"

#include <cstdint>

namespace norvex {
namespace test {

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
