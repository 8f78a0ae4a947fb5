#pragma once
// The downloads of plots: a data file (header lines, a column line, the
// shown waves' values) and a figure file (a standalone SVG document of one
// plot, or of two one above the other, as drawn in the print theme).
// Functions without state of their own: what they write comes from the
// plots and the session, so a figure with several plots writes them into
// one file.

#include <ostream>
#include <string>

namespace norvex {

class SVGPlotBase;
class SessionContext;

namespace plotExport {

// The header lines of a data file from `module`'s object `id`; `name` and
// `extension` become the file's.
void writeTextHeader(const std::string& module, const std::string& id, SessionContext& context, std::ostream& out,
                     std::string& extension, std::string& name);
// The column line of `plot`'s two axes and the values of its shown waves.
void writeTextData(SVGPlotBase& plot, std::ostream& out);
// `plot`, and `second` below it when there is one, as one SVG document.
void writeFigureFile(SVGPlotBase* second, SVGPlotBase& plot, const std::string& module, const std::string& id,
                     SessionContext& context, std::ostream& out, std::string& extension, std::string& name);

}  // namespace plotExport
}  // namespace norvex
