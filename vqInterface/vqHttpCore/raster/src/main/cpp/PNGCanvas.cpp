#include "PNGCanvas.hpp"

#include "Escape.hpp"
#include "ResponseChunk.hpp"
#include "SVGLimit.hpp"
#include "VQException.hpp"

#include <algorithm>
#include <sstream>

namespace norvex {

PNGInterface<true>& PNGCanvas::getPNG(PNGCanvasType_enum index, const std::string& layer, bool flag) {
  if (std::size_t(index) >= pngs_i.size()) {
    VQ_THROW(VQException("PNG canvas: no image " + std::to_string(int(index)) + "."));
  }
  PNGTracker& entry = pngs_i[std::size_t(index)];
  entry.flag = flag;
  PNGInterface<true>& image = entry.image;
  const bool created = image.layers().count(layer) == 0;
  image.setCurrentLayer(layer);
  image.setTopLayer(topLayer_i);
  PNGColorMap& map = image.getColorMap();
  if (created && index == PNG_CANVAS_HISTOGRAM) map.setColorRange(150, 150, 150, 150, 150, 150);
  return image;
}

}  // namespace norvex

namespace norvex {

bool PNGCanvas::changed() const {
  for (const PNGTracker& entry : pngs_i) {
    if (entry.flag != entry.written) return true;
  }
  return false;
}

PNGCanvas::Placement PNGCanvas::placement(PNGCanvasType_enum index) const {
  const auto side = [](std::int64_t length) { return std::clamp<std::int64_t>(length, 0, kMaxImageSide); };
  Placement at;
  if (x_i != nullptr) {
    at.x = x_i->screenOffset();
    at.width = side(x_i->screenLength());
  }
  if (y_i != nullptr) {
    at.y = y_i->screenOffset();
    at.height = side(y_i->screenLength());
  }
  if (index == PNG_CANVAS_HISTOGRAM) at.width /= 4;
  return at;
}

void PNGCanvas::writeImages(ResponseChunk& chunk, ResponseBuilder& builder, const std::string& groupId) {
  for (std::size_t i = 0; i < pngs_i.size(); ++i) {
    PNGTracker& entry = pngs_i[i];
    entry.written = entry.flag;
    if (!entry.flag) continue;
    if (builder.binaryAllowed()) {
      ResponseChunk& block = builder.createResponseChunkBinary();
      writeBinaryBlockHead(block, groupId + "c" + std::to_string(i));
      entry.image.writeRaw(block);
      continue;
    }
    // Encoded first: a failing encoder leaves no half-written element.
    std::ostringstream uri;
    entry.image.write(uri);
    const Placement at = placement(PNGCanvasType_enum(i));
    const std::string id = groupId + "i" + std::to_string(i);
    ImageData data(chunk, id);
    chunk << "<image id=\"" << escapeXml(id) << "\" xlink:href=\"" << uri.str() << "\" x=\"" << at.x << "\" y=\""
          << at.y << "\" width=\"" << at.width << "px\" height=\"" << at.height
          << "px\" preserveAspectRatio=\"none\"/>\n";
  }
}

}  // namespace norvex
