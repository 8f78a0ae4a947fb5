#pragma once
// The backing classes of the shipped pages: the rows of the controls and
// those of the module figures.

#include "PageBuilder.hpp"

namespace norvex {

// The controls' rows plus the figures of the module tabs.
const PageObjectMakers& figureObjectMakers();

}  // namespace norvex
