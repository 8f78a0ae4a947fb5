/*
 * Writes a plot for download, either as text with the values of its waves or as an SVG figure of
 * one or two stacked plots. The text header and the figure also hand back a file extension and a
 * name built from the module and the local time. For a figure, each plot is switched to export
 * mode while it draws into a shared chunk.
 */
#include "PlotExport.hpp"

#include "Device.hpp"
#include "Escape.hpp"
#include "FormatDouble.hpp"
#include "SVGFigureDocument.hpp"
#include "SVGPlotBase.hpp"
#include "SessionContext.hpp"

#include <boost/algorithm/string.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cctype>

namespace norvex {
namespace plotExport {
namespace {

// Units carry HTML character references, which plain text would show literally. Reference 178
// becomes ^2, so a squared metre reads m^2, and 956 becomes u, as in uV. Other references stay as
// they are.
std::string plainUnit(std::string unit) {
  boost::replace_all(unit, "&#8201;", " ");
  boost::replace_all(unit, "&#178;", "^2");
  boost::replace_all(unit, "&#179;", "^3");
  boost::replace_all(unit, "&#956;", "u");
  return unit;
}

std::string fileStem(const std::string& module, const boost::posix_time::ptime& now) {
  std::string lower = module;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "meas_" + lower + "_" + formatTime(now, true);
}

// `plot` drawn into `chunk` at `y`, as for a saved figure; the plot draws
// for the page again afterwards, whatever its children throw.
void writeFigurePlot(SVGPlotBase& plot, std::int64_t y, ResponseChunk& chunk) {
  struct ScreenState {
    SVGPlotBase& plot;
    ~ScreenState() {
      plot.invalidate();
      plot.setFigureExport(false);
    }
  };
  plot.invalidate();
  ScreenState restore{plot};
  plot.setFigureExport(true);
  chunk << "<g id=\"" << escapeXml(plot.id()) << "\" transform=\"translate(0," << y << ")\">";
  // The children write into this document, not into data elements of
  // their own.
  chunk.dataAcquire();
  // Built after restore and therefore destroyed before it: the data is released first, then the
  // plot leaves export mode, also when drawing throws.
  struct Release {
    ResponseChunk& chunk;
    ~Release() { chunk.dataRelease(); }
  } release{chunk};
  ResponseBuilder builder(false);
  plot.writeBackground(chunk, builder);
  chunk << "</g>";
}

}  // namespace

void writeTextHeader(const std::string& module, const std::string& id, SessionContext& context, std::ostream& out,
                     std::string& extension, std::string& name) {
  // Taken once, so the file name and the time in the header agree.
  const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
  name = fileStem(module, now);
  extension = "txt";
  out << "% Module: " << module << ", ID: " << id << "\r\n";
  out << "% Device: " << context.device_i.deviceSerial() << "\r\n";
  out << "% Time: " << formatTime(now, false) << "\r\n";
}

void writeTextData(SVGPlotBase& plot, std::ostream& out) {
  const Limit horizontal = plot.xLimit();
  const Limit vertical = plot.yLimit();
  out << "% " << horizontal.label() << " (" << plainUnit(horizontal.unit()) << "), " << vertical.label() << " ("
      << plainUnit(vertical.unit()) << ")\r\n";
  for (const auto& wave : plot.waves()) {
    if (wave->attached()) wave->writeTextData(out);
  }
}

void writeFigureFile(SVGPlotBase* second, SVGPlotBase& plot, const std::string& module, const std::string&,
                     SessionContext& context, std::ostream& out, std::string& extension, std::string& name) {
  const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
  name = fileStem(module, now);
  extension = "svg";
  ResponseChunk chunk;
  // Heights of 300 and 200 give a document 500 high, with the second plot moved down by 300. The
  // width is the first plot's alone.
  const std::int64_t height = plot.height() + (second != nullptr ? second->height() : 0);
  SVGFigureDocument head(chunk, plot.width(), height, context.display_i.printTheme, context);
  writeFigurePlot(plot, 0, chunk);
  if (second != nullptr) writeFigurePlot(*second, plot.height(), chunk);
  chunk << "</svg>\n";
  // Nothing reaches out before both plots are drawn, so a throw leaves it unwritten, though name
  // and extension are already set.
  out << chunk.str();
}

}  // namespace plotExport
}  // namespace norvex
