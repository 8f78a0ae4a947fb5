#pragma once
// The plot-math panel of a figure, when its page has one: the page object
// "<figure id>plotmath", bound to the figure's tab.

#include "HTMLPlotMath.hpp"

#include <memory>
#include <string>

namespace norvex {

class SessionContext;

namespace detail {

// The panel, or null when the page holds none (a figure without results,
// as the scope's page is: nothing to log).
std::shared_ptr<HTMLPlotMath> plotMathOf(SessionContext& context, const std::string& figureId);
// The same, bound to the figure.
std::shared_ptr<HTMLPlotMath> bindPlotMathOf(SessionContext& context, const std::string& figureId);

}  // namespace detail
}  // namespace norvex
