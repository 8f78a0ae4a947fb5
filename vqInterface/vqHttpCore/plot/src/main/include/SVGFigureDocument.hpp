#pragma once
// The head of a saved figure: a standalone SVG document carries its own
// style sheet (the print theme's CSS file, or built-in rules in the theme's
// colours), since the page's style sheets do not travel with the file. The
// figure writer writes the plot after it and ends the document with
// "</svg>\n".

#include <cstdint>
#include <ostream>

namespace norvex {

class SessionContext;

class SVGFigureDocument {
public:
  SVGFigureDocument(std::ostream& out, std::int64_t width, std::int64_t height, std::int32_t printTheme,
                    SessionContext& context);
  SVGFigureDocument(const SVGFigureDocument&) = delete;
  SVGFigureDocument& operator=(const SVGFigureDocument&) = delete;

private:
  std::ostream& out_i;
};

}  // namespace norvex
