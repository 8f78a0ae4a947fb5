#include "FigureMakers.hpp"

#include "ControlMakers.hpp"
#include "detail/HTMLFigurePlotter.hpp"
#include "detail/HTMLFigureSweep.hpp"
#include "detail/HTMLFigureZoomFFT.hpp"
#include "detail/HTMLTabAux.hpp"
#include "detail/HTMLTabGraphLockin.hpp"
#include "detail/HTMLTabLockin.hpp"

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
    rows.emplace("HTMLTabLockin", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabLockin>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLTabAux", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabAux>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLTabGraphLockin", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabGraphLockin>(a.id, a.valueFormat, a.eventHandler, a.context, a.rule);
    });
    return rows;
  }();
  return table;
}

}  // namespace norvex
