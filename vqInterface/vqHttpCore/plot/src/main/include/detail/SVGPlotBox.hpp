#pragma once
// The outer frame of one plot in a reply: the plot's data element (unless
// one is open in the chunk), the XHTML container (under the plot's id only
// when no data element of its own fills the page's element of that id), in
// canvas mode the wrapper that carries the raster canvas behind the
// drawing, and the svg element with its outer background. Further layers
// (nextLayer) are svg elements of the same size and view box laid over the
// first one: the browser repaints only the layer whose content changed. The
// closing text comes when the frame goes out of scope, also when an
// exception passes.

#include "ResponseChunk.hpp"

#include <cstdint>
#include <string>

namespace norvex {

class Limit;

namespace detail {

class SVGPlotBox {
public:
  SVGPlotBox(ResponseChunk& chunk, const std::string& id, std::int64_t width, std::int64_t height,
             const Limit& horizontal, const Limit& vertical, bool canvas);
  virtual ~SVGPlotBox();
  SVGPlotBox(const SVGPlotBox&) = delete;
  SVGPlotBox& operator=(const SVGPlotBox&) = delete;

  // Ends the current svg element and opens the next layer over it, of
  // class `layerClass`. Where a layer draws nothing the pointer reaches the
  // layers below, as it did in one svg; a layer without `pointerInput`
  // lets it through everywhere.
  void nextLayer(const char* layerClass, bool pointerInput);

private:
  void openSvg(const char* layerClass, const char* style);
  void closeSvg();

  ResponseChunk& chunk_i;
  bool inputGroup_i = false;
  std::int64_t width_i;
  std::int64_t height_i;
};

}  // namespace detail
}  // namespace norvex
