#include "detail/SVGPlotBox.hpp"

#include "Escape.hpp"
#include "SVGLimit.hpp"

#include <cassert>

namespace norvex {
namespace detail {

SVGPlotBox::SVGPlotBox(ResponseChunk& chunk, const std::string& id, std::int64_t width, std::int64_t height,
                       const Limit& horizontal, const Limit& vertical, bool canvas)
    : chunk_i(chunk), width_i(width), height_i(height) {
  const std::string plotId = escapeXml(id);
  // With a data element of its own the frame fills the page's element of
  // the plot's id, which stays: a second element under that id would stand
  // inside it. Within the page's markup the frame is that element.
  const bool own = chunk.dataAcquire() == 0;
  if (own) writeDataStart(chunk, id, "svg");
  chunk << "<div xmlns=\"" << kXhtmlNamespace << '"';
  if (!own) chunk << " id=\"" << plotId << '"';
  // The place the layers over the first svg are laid out from.
  chunk << " style=\"position:relative\">";
  if (canvas) {
    chunk << "<div class=\"canvas-wrapper\" style=\"position:relative;left:" << horizontal.screenOffset()
          << "px;top:" << vertical.screenOffset() << "px;z-index:0\">"
          << "<div style=\"position:absolute;width:" << horizontal.screenLength()
          << "px;height:" << vertical.screenLength() << "px;overflow:hidden;\" class=\"innerBg\">"
          << "<div id=\"" << plotId << "c\" style=\"position:absolute;\" />"
          << "</div></div>";
  }
  openSvg(nullptr, nullptr);
  chunk << "<desc>SVG created by vqAPI of Tarnwick AG</desc>\n";
  chunk << "<rect class=\"svg-outerBg\" data-eventhandler=\"" << plotId << "\" x=\"0\" y=\"0\" width=\"" << width
        << "\" height=\"" << height << "\" />\n";
}

void SVGPlotBox::openSvg(const char* layerClass, const char* style) {
  chunk_i << "<svg xmlns=\"" << kSvgNamespace << "\" xmlns:xlink=\"" << kXlinkNamespace << '"';
  if (layerClass != nullptr) chunk_i << " class=\"" << layerClass << "\" style=\"" << style << '"';
  chunk_i << " version=\"1.2\" baseProfile=\"tiny\" preserveAspectRatio=\"xMinYMin meet\"  width=\"" << width_i
          << "px\" height=\"" << height_i << "px\" viewBox=\"0.5 0.5 " << width_i << ' ' << height_i << "\">\n";
}

void SVGPlotBox::closeSvg() {
  if (inputGroup_i) chunk_i << "</g>";
  inputGroup_i = false;
  chunk_i << "</svg>";
}

void SVGPlotBox::nextLayer(const char* layerClass, bool pointerInput) {
  closeSvg();
  chunk_i << '\n';
  // Above the first svg, also where the canvas wrapper lifts that one. The
  // layer's own box takes no input: only what it draws does.
  openSvg(layerClass, "position:absolute;left:0;top:0;z-index:1;pointer-events:none");
  if (!pointerInput) return;
  chunk_i << "<g style=\"pointer-events:auto\">\n";
  inputGroup_i = true;
}

SVGPlotBox::~SVGPlotBox() {
  assert(chunk_i.dataCounter() > 0 && "dataCounter_i > 0");
  closeSvg();
  chunk_i << "</div>\n";
  if (chunk_i.dataRelease()) chunk_i << "</data>\n";
}

}  // namespace detail
}  // namespace norvex
