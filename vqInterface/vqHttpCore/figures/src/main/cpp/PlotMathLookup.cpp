#include "PlotMathLookup.hpp"

#include "HTMLIdMap.hpp"
#include "LogText.hpp"
#include "SessionContext.hpp"
#include "VQLogger.hpp"

#include <exception>

namespace norvex {
namespace detail {

std::shared_ptr<HTMLPlotMath> plotMathOf(SessionContext& context, const std::string& figureId) {
  // The panel is optional: a page without one shows no results.
  const std::string id = figureId + "plotmath";
  if (!context.ids_i.has(id)) return nullptr;
  try {
    return std::dynamic_pointer_cast<HTMLPlotMath>(context.ids_i.get(id));
  } catch (const std::exception& e) {
    // Registered, but gone already.
    VQLOG(warning) << "The plot math panel of " << escapeForLog(figureId)
                   << " is not there: " << escapeForLog(e.what());
  }
  return nullptr;
}

std::shared_ptr<HTMLPlotMath> bindPlotMathOf(SessionContext& context, const std::string& figureId) {
  std::shared_ptr<HTMLPlotMath> panel = plotMathOf(context, figureId);
  if (panel) panel->bindFigure(figureId);
  return panel;
}

}  // namespace detail
}  // namespace norvex
