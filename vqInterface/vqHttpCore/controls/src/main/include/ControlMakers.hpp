#pragma once
// The backing classes of the page description up to this layer: the rows of
// the widgets and those of the controls, for the layer that installs the
// page walk's table.

#include "PageBuilder.hpp"

namespace norvex {

// The widgets' rows plus "HTMLObjectSelect", "HTMLObjectTree",
// "HTMLObjectSingleTree", "HTMLHistoryList", "HTMLPlotMath", "HTMLSignalGrouping"
// and the session dialog "HTMLSessionDialog".
const PageObjectMakers& controlObjectMakers();

}  // namespace norvex
