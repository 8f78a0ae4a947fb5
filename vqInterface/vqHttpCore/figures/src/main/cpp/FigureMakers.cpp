#include "FigureMakers.hpp"

#include "ControlMakers.hpp"
#include "detail/HTMLFigurePlotter.hpp"
#include "detail/HTMLFigureSweep.hpp"
#include "detail/HTMLFigureTrigger.hpp"
#include "detail/HTMLFigureZoomFFT.hpp"

namespace norvex {

const PageObjectMakers& figureObjectMakers() {
  static const PageObjectMakers table = [] {
    PageObjectMakers rows = controlObjectMakers();
    // One row per line.
    rows.emplace("HTMLFigurePlotter", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLFigurePlotter>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLFigureSweep", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLFigureSweep>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLFigureZoomFFT", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLFigureZoomFFT>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLFigureTrigger", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLFigureTrigger>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    return rows;
  }();
  return table;
}

}  // namespace norvex
