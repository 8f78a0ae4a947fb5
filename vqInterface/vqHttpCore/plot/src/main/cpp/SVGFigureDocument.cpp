/*
 * Writes the head of a standalone SVG document: the svg start tag, a style sheet inside a CDATA
 * section and a background rectangle. The constructor does all of this at once on the stream it is
 * given. The rules come from the print theme's style sheet when that can be read, otherwise from a
 * built-in set in light or dark colours. The svg element stays open, so the caller writes the
 * drawing next and then the closing tag.
 */
#include "SVGFigureDocument.hpp"

#include "ResponseChunk.hpp"
#include "SessionContext.hpp"
#include "WebServerProperties.hpp"
#include "WebUIConfig.hpp"

#include <boost/filesystem.hpp>

#include <fstream>

namespace norvex {

namespace {

// Colours are hex digits without the leading '#', which writeBuiltInRules() puts in front of each
// one.
struct PrintColors {
  const char* background;
  const char* foreground;
  const char* legend;
  const char* mainGrid;
  const char* subGrid;
};

const PrintColors kLightPrint = {"fff", "000", "E6E6E6", "a3a3a3", "afafaf"};
const PrintColors kDarkPrint = {"000", "fff", "171717", "666", "4a4a4a"};

// The rules come in two layers: shapes, dashes and fonts first, then the colours from `c`. A
// selector such as path.mgrid therefore appears twice, and CSS merges both blocks. It keeps its
// grid colour although the general path rule also sets a stroke, because a selector with a class
// outranks a bare element name.
void writeBuiltInRules(std::ostream& out, const PrintColors& c) {
  out << "svg * { pointer-events: none; font-size:10pt;}\n"
         "polyline, line, path, rect, g, svg, image {shape-rendering: optimizeSpeed; image-rendering: auto;"
         " color-rendering: auto; }\n"
         "polyline.cursor-line, .close-btn-bg + path { shape-rendering: crispEdges; }\n"
         ".wave { shape-rendering: auto;}\n"
         "rect.eventrect, .eventsonly { fill:none; stroke: none;  } /* click handler rectangle styling */\n"
         "polyline.cursor-line{ stroke-dasharray:10px,2px; stroke-width:1px; }\n"
         "path.mgrid{ stroke-dasharray: 2,2; }\n"
         "path.sgrid{ stroke-dasharray: 1,4; }\n"
         "text, tspan.explabel { font-family: Arial, Helvetica, sans-serif; font-size: 1em; cursor: default; }"
         " /* general text styling */\n"
         "tspan.explabel{ font-size: 0.7em; }\n"
         "rect.svg-outerBg {fill: none; stroke: none; }  /* background of the plot */\n"
      << "rect.svg-fade { fill: #" << c.background << ";}\n"
      << "rect.svg-innerBg, rect.svg-ghosted  {fill: #" << c.background << "; stroke: none; }\n"
      << "rect.svg-border {fill: none; stroke: #" << c.foreground << "; }\n"
      << "rect.dragbox, rect#zoomRect { stroke:#008aff;  stroke-opacity:0.5; fill:#008aff; fill-opacity:0.2; }"
         " /* curser and navig touch rect*/\n"
         "rect.dragbox:hover {stroke-opacity:0.6; fill-opacity:0.15;}\n"
      << "rect.legendrect { fill: #" << c.legend << "; fill-opacity:0.8; stroke: none; }\n"
      << "path, polyline.cursor-line, polyline.basemarker, line { stroke:#" << c.foreground
      << "; fill:none; } /* line color */\n"
      << "path.mgrid{ stroke: #" << c.mainGrid << ";} /* styling for main grid*/\n"
      << "path.sgrid{ stroke: #" << c.subGrid << ";} /* styling for sub-grid*/\n"
      << "text { fill: #" << c.foreground << "; }  /* make all text with the same color except the legend text */\n";
}

// The print theme's style sheet copied in; false when there is none to read.
bool copyThemeStyleSheet(std::ostream& out, std::int32_t printTheme, SessionContext& context) {
  const auto& themes = context.config_i.themes();
  if (themes.empty() || context.props_i == nullptr) return false;
  auto theme = themes.find(printTheme);
  // An unknown theme number takes the first configured theme, not the built-in rules.
  if (theme == themes.end()) theme = themes.begin();
  const std::string path = context.props_i->resourcePath(theme->second.cssSaveFile_i);
  // An empty name leaves the folder itself: no style sheet to read.
  boost::system::error_code error;
  // This overload reports a failed lookup as false instead of throwing, so an unreadable path
  // leads to the built-in rules.
  if (!boost::filesystem::is_regular_file(path, error)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return false;
  // An empty file adds nothing (inserting no characters would fail `out`).
  if (file.peek() != std::ifstream::traits_type::eof()) out << file.rdbuf();
  return true;
}

}  // namespace

SVGFigureDocument::SVGFigureDocument(std::ostream& out, std::int64_t width, std::int64_t height,
                                     std::int32_t printTheme, SessionContext& context)
    : out_i(out) {
  // The viewBox has the same size as the pixel area, so one user unit is one pixel. Its origin of
  // 0.5 puts a line at x = 1 on pixel position 0.5, the middle of the first pixel, where a line
  // one unit wide fills that pixel instead of half of two.
  out_i << "<svg xmlns=\"" << kSvgNamespace << "\" xmlns:xlink=\"" << kXlinkNamespace
        << "\" version=\"1.2\" preserveAspectRatio=\"xMinYMin meet\" baseProfile=\"tiny\"  width=\"" << width
        << "px\" height=\"" << height << "px\" viewBox=\"0.5 0.5 " << width << " " << height << "\">\n"
        << "<desc>SVG created by vqAPI of Tarnwick AG</desc>\n"
        << "<defs>\n<style type=\"text/css\"><![CDATA[\n";
  // A false result comes before anything was copied, so the built-in rules never follow half a
  // style sheet.
  if (!copyThemeStyleSheet(out_i, printTheme, context)) {
    // Only 1 selects the dark colours; any other number prints light.
    writeBuiltInRules(out_i, printTheme == 1 ? kDarkPrint : kLightPrint);
  }
  out_i << "]]></style>\n</defs>"
        << "<rect class=\"svg-innerBg\" x=\"0\" y=\"0\" width=\"" << width << "\" height=\"" << height << "\" />\n";
}

}  // namespace norvex
