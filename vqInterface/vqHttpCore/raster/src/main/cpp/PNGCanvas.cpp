#include "PNGCanvas.hpp"

#include "VQException.hpp"

namespace norvex {

PNGInterface<true>& PNGCanvas::getPNG(PNGCanvasType_enum index, const std::string& layer, bool flag) {
  if (std::size_t(index) >= pngs_i.size()) {
    VQ_THROW(VQException("PNG canvas: no image " + std::to_string(int(index)) + "."));
  }
  Entry& entry = pngs_i[std::size_t(index)];
  entry.flag = flag;
  PNGInterface<true>& image = entry.image;
  const bool created = image.layers().count(layer) == 0;
  image.setCurrentLayer(layer);
  image.setTopLayer(topLayer_i);
  PNGColorMap& map = image.getColorMap();
  if (created && index == PNG_CANVAS_HISTOGRAM) map.setGradient(150, 150, 150, 150, 150, 150);
  return image;
}

}  // namespace norvex
