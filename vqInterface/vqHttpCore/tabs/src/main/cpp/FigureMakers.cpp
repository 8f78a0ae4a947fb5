/*
 * Builds the lookup table that turns a page object's type name into a function creating that
 * object. It starts from the rows of the control makers and adds one row for each figure and tab
 * type, so one table serves controls, figures and tabs alike. Each added maker takes a
 * PageObjectArgs, forwards id, value format, event handler and context to the constructor, and
 * returns the object in a shared_ptr. Nothing is constructed while the table is filled; a
 * constructor runs when its maker is called.
 */
#include "FigureMakers.hpp"

#include "ControlMakers.hpp"
#include "detail/HTMLFigureNumerical.hpp"
#include "detail/HTMLFigurePlotter.hpp"
#include "detail/HTMLFigureScope.hpp"
#include "detail/HTMLFigureSweep.hpp"
#include "detail/HTMLFigureTrigger.hpp"
#include "detail/HTMLFigureZoomFFT.hpp"
#include "detail/HTMLTabArithmetic.hpp"
#include "detail/HTMLTabAux.hpp"
#include "detail/HTMLTabBox.hpp"
#include "detail/HTMLTabConfig.hpp"
#include "detail/HTMLTabGraphLockin.hpp"
#include "detail/HTMLTabLockin.hpp"
#include "detail/HTMLTabMod.hpp"
#include "detail/HTMLTabOutPWA.hpp"
#include "detail/HTMLTabPid.hpp"
#include "detail/HTMLTabPll.hpp"

namespace norvex {

const PageObjectMakers& figureObjectMakers() {
  // The function-local static is filled by the lambda on the first call, and later calls return
  // the same table. The language makes that first initialisation thread-safe, and the const
  // reference stays valid until program exit.
  static const PageObjectMakers table = [] {
    // This is a copy, so the rows added below do not reach the control makers' own table. With
    // emplace a name already present keeps its first row, so a new type needs a name that is not
    // yet taken.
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
    rows.emplace("HTMLTabMod", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabMod>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    // This class lives in namespace detail, unlike the neighbouring rows, which use impl.
    rows.emplace("HTMLTabConfig", [](const PageObjectArgs& a) {
      return std::make_shared<detail::HTMLTabConfig>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLTabAUCart", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabAUCart>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLTabAUPolar", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabAUPolar>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLTabPid", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabPid>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLTabPll", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabPll>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLTabLockin", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabLockin>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLTabAux", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabAux>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLFigureNumerical", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLFigureNumerical>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLFigureScope", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLFigureScope>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLFigureTrigger", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLFigureTrigger>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    // The only row added here that also forwards a.rule, as its constructor takes a fifth
    // argument.
    rows.emplace("HTMLTabGraphLockin", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabGraphLockin>(a.id, a.valueFormat, a.eventHandler, a.context, a.rule);
    });
    rows.emplace("HTMLTabBox", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabBox>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLTabOutPWA", [](const PageObjectArgs& a) {
      return std::make_shared<impl::HTMLTabOutPWA>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    // Returned by value into the static above; from then on the table is const and cannot gain
    // rows.
    return rows;
  }();
  return table;
}

}  // namespace norvex
