#include "detail/SVGPlotBox.hpp"

#include "Escape.hpp"
#include "SVGLimit.hpp"

#include <cassert>

namespace norvex {
namespace detail {

SVGPlotBox::SVGPlotBox(ResponseChunk& chunk, const std::string& id, std::int64_t width, std::int64_t height,
                       const Limit& horizontal, const Limit& vertical, bool canvas)
    : chunk_i(chunk) {
  const std::string plotId = escapeXml(id);
  // With a data element of its own the frame fills the page's element of
  // the plot's id, which stays: a second element under that id would stand
  // inside it. Within the page's markup the frame is that element.
  const bool own = chunk.dataAcquire() == 0;
  if (own) writeDataStart(chunk, id, "svg");
  chunk << "<div xmlns=\"" << kXhtmlNamespace << '"';
  if (!own) chunk << " id=\"" << plotId << '"';
  chunk << '>';
  if (canvas) {
    chunk << "<div class=\"canvas-wrapper\" style=\"position:relative;left:" << horizontal.screenOffset()
          << "px;top:" << vertical.screenOffset() << "px;z-index:0\">"
          << "<div style=\"position:absolute;width:" << horizontal.screenLength()
          << "px;height:" << vertical.screenLength() << "px;overflow:hidden;\" class=\"innerBg\">"
          << "<div id=\"" << plotId << "c\" style=\"position:absolute;\" />"
          << "</div></div>";
  }
  chunk << "<svg xmlns=\"" << kSvgNamespace << "\" xmlns:xlink=\"" << kXlinkNamespace
        << "\" version=\"1.2\" baseProfile=\"tiny\" preserveAspectRatio=\"xMinYMin meet\"  width=\"" << width
        << "px\" height=\"" << height << "px\" viewBox=\"0.5 0.5 " << width << ' ' << height << "\">\n";
  chunk << "<desc>SVG created by vqAPI of Tarnwick AG</desc>\n";
  chunk << "<rect class=\"svg-outerBg\" data-eventhandler=\"" << plotId << "\" x=\"0\" y=\"0\" width=\"" << width
        << "\" height=\"" << height << "\" />\n";
}

SVGPlotBox::~SVGPlotBox() {
  assert(chunk_i.dataCounter() > 0 && "dataCounter_i > 0");
  chunk_i << "</svg></div>\n";
  if (chunk_i.dataRelease()) chunk_i << "</data>\n";
}

}  // namespace detail
}  // namespace norvex
