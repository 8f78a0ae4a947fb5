/*
 * Writes the placeholder image element and rewrites a fixed set of named entities as numeric
 * references, with no state beyond constants.
 */
#include "SVGCommons.hpp"

#include "Escape.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <utility>

namespace norvex {

const char* const singleTransparentPixelPNG =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAAXNSR0IArs4c6QAAAA1JREFUCNdj+P//PwMACPwC/"
    "lyfz9oAAAAASUVORK5CYII=";

std::ostream& operator<<(std::ostream& out, const SVGImageElement& image) {
  return out << "<image id=\"" << escapeXml(image.id) << "\" xlink:href=\"" << singleTransparentPixelPNG << "\" x=\""
             << image.x << "\" y=\"" << image.y << "\" width=\"" << image.width << "px\" height=\"" << image.height
             << "px\" preserveAspectRatio=\"none\"/>";
}

std::string convertNamedEntities(const std::string& text) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&Omega;", "&#937;"},  {"&deg;", "&#176;"}, {"&Theta;", "&#952;"},
      {"&plusmn;", "&#177;"}, {"&lt;", "&#60;"},   {"&gt;", "&#62;"},
  };
  std::string result = text;
  // The order of the pairs does not matter: each replacement starts with "&#", which none of the
  // names can match. "5 &deg;" becomes "5 &#176;", and unlisted entities such as "&amp;" stay.
  for (const auto& entity : kEntities) boost::algorithm::replace_all(result, entity.first, entity.second);
  return result;
}

}  // namespace norvex
