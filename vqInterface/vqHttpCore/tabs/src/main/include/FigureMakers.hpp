#pragma once
// The backing classes of the shipped pages: the controls' rows and those of
// the figures.

#include "PageBuilder.hpp"

namespace norvex {

// The controls' rows plus the tab figures.
const PageObjectMakers& figureObjectMakers();

}  // namespace norvex
