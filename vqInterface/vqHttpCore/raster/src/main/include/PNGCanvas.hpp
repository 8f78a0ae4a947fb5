#pragma once
// The two raster images of one signal group of a plot: the wave image and
// the side histogram image, with the name of the layer drawn on top. Each
// image remembers whether it was in use at its last write, so that the
// renderer rewrites a group only when an image came or went.

#include "PNGInterface.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace norvex {

class Limit;
class ResponseBuilder;
class ResponseChunk;

enum PNGCanvasType_enum : int { PNG_CANVAS_WAVE = 0, PNG_CANVAS_HISTOGRAM = 1 };

class PNGCanvas {
public:
  // The plot's axis ranges, kept for the renderer that places the images.
  PNGCanvas(const Limit* x = nullptr, const Limit* y = nullptr) : x_i(x), y_i(y) {}

  // The image of the entry with `layer` as its current layer, created when
  // missing (grey on the histogram image); the flag is kept with the entry.
  PNGInterface<true>& getPNG(PNGCanvasType_enum index, const std::string& layer, bool flag);
  bool flag(PNGCanvasType_enum index) const { return pngs_i.at(std::size_t(index)).flag; }
  // An image came into use or went out of use since the last writeImages.
  bool changed() const;

  // The images in use, each as its own binary canvas block when the
  // builder allows binary blocks, else as an SVG image with a PNG data URI
  // (in a data element of its own unless one is open in `chunk`). Ids are
  // groupId + "c" or "i" + the image's index.
  void writeImages(ResponseChunk& chunk, ResponseBuilder& builder, const std::string& groupId);
  // Where an image sits on the page: the ranges' screen offsets and
  // lengths, the histogram a quarter of the width. Lengths are held to the
  // largest image side.
  struct Placement {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
  };
  Placement placement(PNGCanvasType_enum index) const;
  const PNGInterface<true>& image(PNGCanvasType_enum index) const { return pngs_i.at(std::size_t(index)).image; }

  // The id of the wave last active in the group; its layer is drawn on top.
  void setTopLayer(const std::string& name) { topLayer_i = name; }
  const std::string& topLayer() const { return topLayer_i; }
  const Limit* xLimit() const { return x_i; }
  const Limit* yLimit() const { return y_i; }

private:
  struct PNGTracker {
    bool flag = false;
    PNGInterface<true> image;
    bool written = false;
  };

  const Limit* x_i;
  const Limit* y_i;
  std::array<PNGTracker, 2> pngs_i;
  std::string topLayer_i;
};

}  // namespace norvex
