#include "HTMLFigureBase.hpp"

namespace norvex {

// Until a figure lays out its parts itself they take its whole area.
void HTMLFigureBase::onResize(std::int64_t previousWidth, std::int64_t previousHeight) {
  HTMLObjectBase::onResize(previousWidth, previousHeight);
}

}  // namespace norvex
