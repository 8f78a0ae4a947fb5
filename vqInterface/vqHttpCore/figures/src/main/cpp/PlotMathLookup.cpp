#include "PlotMathLookup.hpp"

#include "HTMLIdMap.hpp"
#include "LogText.hpp"
#include "SessionContext.hpp"
#include "VQLogger.hpp"

#include <exception>

namespace norvex {
namespace detail {

std::shared_ptr<HTMLPlotMath> bindPlotMathOf(SessionContext& context, const std::string& figureId) {
  // The panel is optional: a page without one shows no results.
  std::shared_ptr<HTMLPlotMath> panel;
  try {
    panel = std::dynamic_pointer_cast<HTMLPlotMath>(context.ids_i.get(figureId + "plotmath"));
  } catch (const std::exception& e) {
    VQLOG(warning) << "Caught exception when geting HTMLPlotMath by id " << escapeForLog(e.what());
  }
  if (panel) panel->bindFigure(figureId);
  return panel;
}

}  // namespace detail
}  // namespace norvex
