/*
 * Builds the table that maps page object type names to functions creating the objects. It starts
 * from the makers for plain controls and adds one for each figure and tab type here, so a caller
 * needs one table for both. Each maker hands the id, value format, event handler and context of
 * its arguments to a constructor and returns shared ownership of the new object.
 */
#include "FigureMakers.hpp"

#include "ControlMakers.hpp"
#include "detail/HTMLFigurePlotter.hpp"
#include "detail/HTMLFigureSweep.hpp"
#include "detail/HTMLFigureZoomFFT.hpp"
#include "detail/HTMLTabConfig.hpp"
#include "detail/HTMLTabArithmetic.hpp"
#include "detail/HTMLTabBox.hpp"

namespace norvex {

const PageObjectMakers& figureObjectMakers() {
  // Built on the first call and then kept, so later calls cost only the lookup of this reference.
  // Initialisation of a local static is thread-safe, and if it throws, the next call tries again.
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
    rows.emplace("HTMLTabConfig", [](const PageObjectArgs& a) {
      return std::make_shared<detail::HTMLTabConfig>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLTabAUCart", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabAUCart>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLTabAUPolar", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabAUPolar>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLTabBox", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabBox>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    return rows;
  }();
  return table;
}

}  // namespace norvex
