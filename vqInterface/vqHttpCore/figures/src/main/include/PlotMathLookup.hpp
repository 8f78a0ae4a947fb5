#pragma once
// The plot-math panel of a figure, when its page has one: the page object
// "<figure id>plotmath", bound to the figure's tab.

#include "HTMLPlotMath.hpp"

#include <memory>
#include <string>

namespace norvex {

class SessionContext;

namespace detail {

// The bound panel, or null (logged) when the page holds none.
std::shared_ptr<HTMLPlotMath> bindPlotMathOf(SessionContext& context, const std::string& figureId);

}  // namespace detail
}  // namespace norvex
