#pragma once
// The two raster images of one signal group of a plot: the wave image and
// the side histogram image, with the name of the layer drawn on top.

#include "PNGInterface.hpp"

#include <array>
#include <string>

namespace norvex {

class Limit;

enum PNGCanvasType_enum : int { PNG_CANVAS_WAVE = 0, PNG_CANVAS_HISTOGRAM = 1 };

class PNGCanvas {
public:
  // The plot's axis ranges, kept for the renderer that places the images.
  PNGCanvas(const Limit* x = nullptr, const Limit* y = nullptr) : x_i(x), y_i(y) {}

  // The image of the entry with `layer` as its current layer, created when
  // missing (grey on the histogram image); the flag is kept with the entry.
  PNGInterface<true>& getPNG(PNGCanvasType_enum index, const std::string& layer, bool flag);
  bool flag(PNGCanvasType_enum index) const { return pngs_i.at(std::size_t(index)).flag; }

  // The id of the wave last active in the group; its layer is drawn on top.
  void setTopLayer(const std::string& name) { topLayer_i = name; }
  const std::string& topLayer() const { return topLayer_i; }
  const Limit* xLimit() const { return x_i; }
  const Limit* yLimit() const { return y_i; }

private:
  struct Entry {
    bool flag = false;
    PNGInterface<true> image;
  };

  const Limit* x_i;
  const Limit* y_i;
  std::array<Entry, 2> pngs_i;
  std::string topLayer_i;
};

}  // namespace norvex
