// What the browser does to the layout: tabs added, closed, selected, sorted
// and moved between rows; rows added, closed and resized.

#include "HTMLLayout.hpp"

#include "HTMLIdMap.hpp"
#include "LogText.hpp"
#include "PageBuilder.hpp"
#include "PathSubscription.hpp"
#include "SaveNames.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>

namespace norvex {
namespace impl {

namespace {

const char* const kMessageDialogText = "/local/msgdialog/text";

// The text of a required item; `missing` when it is empty.
const std::string& requiredItem(const CmdParser& command, std::size_t index, const char* missing) {
  // An item that is absent throws std::out_of_range from at(), unlike an empty one, which gets the
  // message of the caller.
  const std::string& item = command.getData().at(index);
  if (item.empty()) VQ_THROW(VQAPIException(missing));
  return item;
}

}  // namespace

// The check is whether fileInFolder throws; its result is not used. A refusal is logged, and also
// shown in the message dialog if its path has a handler. Callers get false and carry on without
// the page.
bool pageFileAccepted(SessionContext& context, const std::string& pageFile) {
  try {
    fileInFolder(resourceFile(context, ""), pageFile);
    return true;
  } catch (const VQException& e) {
    const std::string text = "The page file '" + escapeForLog(pageFile) + "' is refused: " + e.what();
    VQLOG(warning) << text;
    if (context.paths_i.findHandler(kMessageDialogText)) context.paths_i.set(kMessageDialogText, text);
    return false;
  }
}

// The text gives the command the format "tabload", so HTMLRow::action passes it to loadTab like
// any other command. The settings and their version travel as members beside it.
TabLoadDelayedCommand::TabLoadDelayedCommand(const std::string& rowId, std::uint64_t tabIndex,
                                             const boost::property_tree::ptree::value_type& entry, std::int32_t version)
    : CmdParser("action=command&id=" + encodeValue(rowId) + "&format=tabload"),
      tabIndex_i(tabIndex),
      entry_i(entry),
      version_i(version) {}

// ---- Column -----------------------------------------------------------------

void HTMLColumn::action(const CmdParser& command) {
  const std::string& name = command.getFormat();
  if (name == "rowclose") {
    const std::string& rowId = requiredItem(command, 0, "Row id has to be specified in data.");
    // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
    for (auto child = children_i.begin(); child != children_i.end();) {
      child = (*child)->hasId(rowId) ? children_i.erase(child) : std::next(child);
    }
    // Closing the last row puts an empty one in its place, so there is still a row to add tabs to.
    if (children_i.empty()) addRow();
    invalidate();
  } else if (name == "rowadd") {
    const std::string& pageFile = command.getData().at(0);
    boost::lexical_cast<std::int32_t>(command.getData().at(1));  // checked, not used: rows go last
    if (pageFile.empty()) {
      addRow();
      return;
    }
    // Checked before addRow, so that a refused file adds no row.
    if (!pageFileAccepted(*context_i, pageFile)) return;
    const std::shared_ptr<HTMLRow> row = addRow();
    try {
      row->addTab(pageFile, 0);
    } catch (...) {
      // A page that cannot be loaded leaves no empty row behind.
      children_i.erase(row);
      // addRow has already announced the new row, so its removal has to be announced too.
      invalidate();
      throw;
    }
  } else if (name == "tabmoveandsort") {
    moveTab(command);
  }
}

void HTMLColumn::moveTab(const CmdParser& command) {
  const std::vector<std::string>& items = command.getData();
  // The items are source row, target row, tab and position. Reading item 3 with at() first proves
  // that there are four, which the plain indexing below relies on.
  requiredItem(command, 3, "Row id has to be specified in data.");
  // Converted before the tab leaves its row, so that a position that does
  // not convert cannot lose the tab.
  const auto position = static_cast<std::uint64_t>(boost::lexical_cast<std::int64_t>(items[3]));
  std::shared_ptr<HTMLRow> source;
  std::shared_ptr<HTMLRow> target;
  for (const auto& child : children_i) {
    if (child->hasId(items[0])) {
      if (auto row = std::dynamic_pointer_cast<HTMLRow>(child)) source = row;
    } else if (child->hasId(items[1])) {
      if (auto row = std::dynamic_pointer_cast<HTMLRow>(child)) target = row;
    }
  }
  std::shared_ptr<HTMLObjectBase> moved;
  // The returned pointer keeps the tab alive once the source row has dropped it. It is null when
  // that row has no such tab, and then nothing is inserted.
  if (source) moved = source->closeTab(items[2]);
  if (target && moved) target->insertMovedTab(moved, position);
}

std::shared_ptr<HTMLRow> HTMLColumn::addRow() {
  // The number from generateSUID tells the rows of a column apart: column "c" with number 7 gives
  // "cp7".
  const std::string rowId = (boost::format("%sp%lld") % id_i % context_i->generateSUID()).str();
  auto row = std::make_shared<HTMLRow>(rowId, id_i, context_i);
  row->init();
  addChild(row);
  invalidate();
  return row;
}

// ---- Row --------------------------------------------------------------------

void HTMLRow::action(const CmdParser& command) {
  const std::string& name = command.getFormat();
  const std::vector<std::string>& items = command.getData();
  if (name == "tabselect") {
    selectTab(requiredItem(command, 0, "Tab id has to be specified in data."));
  } else if (name == "tabclose") {
    closeTab(requiredItem(command, 0, "Tab id has to be specified in data."));
  } else if (name == "tabadd") {
    if (items.empty()) VQ_THROW(VQAPIException("Tab id and position have to be specified in data."));
    // The first item is the page file and the second the position. A position that is not a number
    // throws before any tab is made.
    addTab(items[0], boost::lexical_cast<std::int64_t>(items.at(1)));
  } else if (name == "tabload") {
    loadTab(command);
  } else if (name == "tabsort") {
    if (items.empty()) VQ_THROW(VQAPIException("Sorted tab ids has to be specified in data."));
    // Taken over as it comes. Nothing is invalidated here, so the new order shows the next time
    // the strip is written.
    tabOrder_i = items;
  } else if (name == "rowresize") {
    if (items.empty()) VQ_THROW(VQAPIException("Row height has to be specified in data."));
    // The item is a difference, not a height: -50 on a row of 400 asks for 350, which setHeight
    // raises to the minimum if needed.
    setHeight(height_i + boost::lexical_cast<std::int32_t>(items[0]));
  }
}

void HTMLRow::loadTab(const CmdParser& command) {
  // A "tabload" command of any other type throws std::bad_cast here, since only this type carries
  // the settings.
  const auto& load = dynamic_cast<const TabLoadDelayedCommand&>(command);
  std::string pageFile = load.entry_i.second.get<std::string>("<xmlattr>.html-name");
  // The third family's own pages are restored as the general ones.
  if (pageFile == "demodwx.html") pageFile = "demod.html";
  if (pageFile == "inoutwx.html") pageFile = "inout.html";
  const std::shared_ptr<HTMLTab> tab = addTab(pageFile, static_cast<std::int64_t>(load.tabIndex_i));
  // A refused page file gives no tab, and its settings are skipped.
  if (tab) tab->loadSettings(load.entry_i.second, load.version_i);
}

std::shared_ptr<HTMLTab> HTMLRow::addTab(const std::string& pageFile, std::int64_t position) {
  if (!pageFileAccepted(*context_i, pageFile)) return nullptr;
  const std::string tabId = (boost::format("%st%lld") % id_i % context_i->generateSUID()).str();
  auto tab = std::make_shared<HTMLTab>(tabId, id_i, context_i, pageFile);
  tab->init();
  addChild(tab);
  // Taken as unsigned: a negative position appends.
  insertTabId(tabId, static_cast<std::uint64_t>(position));
  selectTab(tabId);
  // The new tab is already a child and counts in the minimum, so the row grows if the tab needs it
  // and otherwise keeps its height.
  setHeight(std::max(minHeight(), height_i));
  rebuild_i = true;
  invalidate();
  return tab;
}

// Takes the tab out of the row and returns it, so that moveTab can hand it to another row. An id
// without a child returns null and causes no rebuild.
std::shared_ptr<HTMLObjectBase> HTMLRow::closeTab(const std::string& tabId) {
  std::shared_ptr<HTMLObjectBase> closed;
  for (auto child = children_i.begin(); child != children_i.end();) {
    if (!(*child)->hasId(tabId)) {
      ++child;
      continue;
    }
    closed = *child;
    child = children_i.erase(child);
  }
  tabOrder_i.erase(std::remove(tabOrder_i.begin(), tabOrder_i.end(), tabId), tabOrder_i.end());
  if (!closed) return closed;
  const auto* tab = dynamic_cast<const HTMLTab*>(closed.get());
  // Only closing the visible tab selects another, the last one in the order. Closing a hidden tab
  // leaves the selection alone.
  if (!tabOrder_i.empty() && tab != nullptr && tab->shown() && !tabOrder_i.back().empty()) {
    selectTab(tabOrder_i.back());
  }
  // The row shrinks when the tab that set its height goes, and an empty row
  // to its own minimum.
  if (children_i.empty() || closed->minHeight() == height_i) setHeight(0);
  rebuild_i = true;
  invalidate();
  return closed;
}

void HTMLRow::insertMovedTab(const std::shared_ptr<HTMLObjectBase>& tab, std::uint64_t position) {
  // The tab's button is written with this handler, so its events would otherwise still go to the
  // old row.
  tab->setEventHandler(id_i);
  children_i.insert(tab);
  insertTabId(tab->id(), position);
  if (!tab->id().empty()) selectTab(tab->id());
  // A taller tab raises the row, and the resize fits all children. Otherwise the height stays and
  // only the newcomer has to be fitted to this row.
  if (tab->minHeight() > height_i) {
    setHeight(tab->minHeight());
  } else {
    fit(*tab, width_i, height_i);
  }
  // Without this the next write could send just the row's height, and the moved tab would not
  // appear.
  rebuild_i = true;
  invalidate();
}

}  // namespace impl
}  // namespace norvex
