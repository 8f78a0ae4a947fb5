/*
 * Writes one rectangle over the area spanned by the plot's two limits, with the pan handler's
 * output placed among its attributes.
 */
#include "SVGGlobalPanHandler.hpp"

#include "Escape.hpp"
#include "SVGLimit.hpp"

namespace norvex {

// The limits are kept as plain pointers and read again at each write, so they must outlive this
// object.
SVGGlobalPanHandler::SVGGlobalPanHandler(const std::string& id, const std::string& typeWord, const std::string& plotId,
                                         SessionContext* context, impl::EventHandlerPan* panHandler,
                                         const Limit* horizontal, const Limit* vertical)
    : SVGObject(id, typeWord, plotId, context, panHandler), horizontal_i(horizontal), vertical_i(vertical) {
  position_i = 2200;
}

void SVGGlobalPanHandler::write(ResponseChunk& chunk, ResponseBuilder&) {
  SVGData scope(chunk, id_i, "replace", false);
  // Pixel values as integers, however large.
  chunk << "<rect class=\"eventrect svg-zoom\" id=\"" << escapeXml(id_i + "axis") << "\" x=\""
        << horizontal_i->screenOffset() << "\" y=\"" << vertical_i->screenOffset() << "\" width=\""
        << horizontal_i->screenLength() << "\" height=\"" << vertical_i->screenLength() << "\" ";
  // The start tag is still open here, so whatever the handler prints has to be attributes.
  if (panHandler_i != nullptr) chunk << *panHandler_i;
  chunk << " />\n";
}

}  // namespace norvex
