/*
 * Supplies the table that turns a control's type name into a function building that control from
 * its page arguments. The table starts as a copy of the widget makers and gains the controls of
 * this library, so a single lookup covers both. It is filled once, on the first call, and callers
 * share it by const reference.
 */
#include "ControlMakers.hpp"

#include "HTMLHistoryList.hpp"
#include "HTMLObjectSelect.hpp"
#include "HTMLObjectSingleTree.hpp"
#include "HTMLObjectTree.hpp"
#include "HTMLPlotMath.hpp"
#include "detail/HTMLOutAmpCtrl.hpp"
#include "detail/HTMLSessionDialog.hpp"
#include "detail/HTMLSigOutCtrl.hpp"
#include "detail/HTMLSignalGrouping.hpp"

namespace norvex {

const PageObjectMakers& controlObjectMakers() {
  // Initialising a local static is thread-safe in C++11 and later, so concurrent first calls still
  // fill the table once.
  static const PageObjectMakers table = [] {
    PageObjectMakers rows = widgetObjectMakers();
    // The select is the one control here that takes the paths as well as the rule; the two trees
    // take the rule, the others neither.
    rows.emplace("HTMLObjectSelect", [](const PageObjectArgs& a) {
      return std::make_shared<HTMLObjectSelect>(a.id, a.valueFormat, a.eventHandler, a.context, a.rule, a.paths);
    });
    rows.emplace("HTMLObjectTree", [](const PageObjectArgs& a) {
      return std::make_shared<detail::HTMLObjectTree>(a.id, a.valueFormat, a.eventHandler, a.context, a.rule);
    });
    rows.emplace("HTMLObjectSingleTree", [](const PageObjectArgs& a) {
      return std::make_shared<detail::HTMLObjectSingleTree>(a.id, a.valueFormat, a.eventHandler, a.context, a.rule);
    });
    // The value format and event handler arrive in the constructor as type name and parent id.
    rows.emplace("HTMLHistoryList", [](const PageObjectArgs& a) {
      return std::make_shared<detail::HTMLHistoryList>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLPlotMath", [](const PageObjectArgs& a) {
      return std::make_shared<detail::HTMLPlotMath>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLSessionDialog", [](const PageObjectArgs& a) {
      return std::make_shared<detail::HTMLSessionDialog>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLSignalGrouping", [](const PageObjectArgs& a) {
      return std::make_shared<detail::HTMLSignalGrouping>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLSigOutCtrl", [](const PageObjectArgs& a) {
      return std::make_shared<detail::HTMLSigOutCtrl>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    rows.emplace("HTMLOutAmpCtrl", [](const PageObjectArgs& a) {
      return std::make_shared<detail::HTMLOutAmpCtrl>(a.id, a.valueFormat, a.eventHandler, a.context);
    });
    return rows;
  }();
  return table;
}

}  // namespace norvex
