// The layout in the settings tree: columns of rows, rows of tabs in button
// order, tabs of pages, pages of figures. A restore rebuilds the rows at once
// and queues their tabs, which the page root adds one per poll.

#include "HTMLLayout.hpp"

#include "HTMLFigureBase.hpp"
#include "SessionContext.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <vector>

namespace norvex {
namespace impl {

namespace pt = boost::property_tree;

// Each row becomes one "row" element under "rows". The row fills that element in place, since
// add_child returns a reference to the node it inserted.
void HTMLColumn::saveSettings(pt::ptree& node) {
  HTMLLayoutBase::saveSettings(node);
  pt::ptree& rows = node.add_child("rows", pt::ptree());
  for (const auto& row : children_i) row->saveSettings(rows.add_child("row", pt::ptree()));
}

void HTMLColumn::loadSettings(const pt::ptree& node, int version) {
  HTMLLayoutBase::loadSettings(node, version);
  // Throws when "rows" is missing, before a row is added or dropped.
  const pt::ptree& rows = node.get_child("rows");
  std::vector<std::shared_ptr<HTMLObjectBase>> restored;
  // The names of the entries are not looked at. Each one counts as a row, and with no entries the
  // column ends up empty.
  for (const auto& entry : rows) {
    // addRow puts the new row beside the old ones, so a load that throws halfway leaves the old
    // rows and the new ones so far in the column.
    const std::shared_ptr<HTMLRow> row = addRow();
    row->loadSettings(entry.second, version);
    restored.push_back(row);
  }
  // The old rows go only after every saved row has loaded. `restored` keeps the new rows alive
  // through the clear.
  children_i.clear();
  children_i.insert(restored.begin(), restored.end());
  invalidate();
}

void HTMLRow::saveSettings(pt::ptree& node) {
  HTMLLayoutBase::saveSettings(node);
  node.put("row_height", height_i);
  pt::ptree& tabs = node.add_child("tabs", pt::ptree());
  // The button order decides the saved order, and an id in it that matches no child is skipped.
  for (const std::string& tabId : tabOrder_i) {
    const auto tab = std::find_if(children_i.begin(), children_i.end(),
                                  [&](const std::shared_ptr<HTMLObjectBase>& c) { return c->hasId(tabId); });
    if (tab != children_i.end()) (*tab)->saveSettings(tabs.add_child("tab", pt::ptree()));
  }
}

void HTMLRow::loadSettings(const pt::ptree& node, int version) {
  HTMLLayoutBase::loadSettings(node, version);
  // A missing or non-numeric height keeps the present one. This runs before the children are
  // cleared, so tabs still in the row count for its minimum height.
  setHeight(node.get_optional<std::int64_t>("row_height").value_or(height_i));
  const pt::ptree& tabs = node.get_child("tabs");
  std::uint64_t index = 0;
  for (const auto& entry : tabs) {
    // The command holds its own copy of the entry, so the settings tree may be gone by the time it
    // runs.
    context_i->delayedCommands_i.push_back(std::make_shared<TabLoadDelayedCommand>(id_i, index++, entry, version));
  }
  children_i.clear();
  rebuild_i = true;
  invalidate();
}

void HTMLTab::saveSettings(pt::ptree& node) {
  HTMLLayoutBase::saveSettings(node);
  node.put("<xmlattr>.html-name", pageFile_i);
  pt::ptree& pages = node.add_child("pages", pt::ptree());
  for (const auto& child : children_i) {
    if (dynamic_cast<HTMLPage*>(child.get()) != nullptr) child->saveSettings(pages.add_child("page", pt::ptree()));
  }
}

void HTMLTab::loadSettings(const pt::ptree& node, int version) {
  HTMLLayoutBase::loadSettings(node, version);
  // The unsigned comparison sends a negative version to the newer form: -1 becomes the largest
  // unsigned value.
  if (static_cast<unsigned>(version) <= 1) {
    // The older form keeps the pages' settings in the tab's own node.
    for (const auto& child : children_i) {
      if (dynamic_cast<HTMLPage*>(child.get()) != nullptr) child->loadSettings(node, version);
    }
    invalidate();
    return;
  }
  const pt::ptree& pages = node.get_child("pages");
  // Saved pages have no ids, so they are matched to the tab's pages by position.
  auto saved = pages.begin();
  for (const auto& child : children_i) {
    if (saved == pages.end()) {
      VQLOG(warning) << "Tab " << displayName_i
                     << " has more pages than in the settings file. Only matching pages loaded.";
      break;
    }
    if (dynamic_cast<HTMLPage*>(child.get()) == nullptr) continue;
    child->loadSettings(saved->second, version);
    ++saved;
  }
  if (saved != pages.end()) {
    VQLOG(warning) << "Tab " << displayName_i
                   << " has less pages than in the settings file. Only matching pages loaded.";
  }
  invalidate();
}

void HTMLPage::saveSettings(pt::ptree& node) {
  HTMLLayoutBase::saveSettings(node);
  pt::ptree& figures = node.add_child("figures", pt::ptree());
  for (const auto& child : children_i) {
    if (dynamic_cast<HTMLFigureBase*>(child.get()) != nullptr) {
      child->saveSettings(figures.add_child("figure", pt::ptree()));
    }
  }
}

void HTMLPage::loadSettings(const pt::ptree& node, int version) {
  HTMLLayoutBase::loadSettings(node, version);
  // get_child returns its default by reference, so the empty tree must outlive the call. A page
  // without "figures" then restores nothing instead of throwing.
  static const pt::ptree kNone;
  const pt::ptree& figures = node.get_child("figures", kNone);
  auto saved = figures.begin();
  for (const auto& child : children_i) {
    // Figures also pair up by position, and a surplus on either side is ignored without a warning.
    if (saved == figures.end()) break;
    if (dynamic_cast<HTMLFigureBase*>(child.get()) == nullptr) continue;
    child->loadSettings(saved->second, version);
    ++saved;
  }
}

}  // namespace impl
}  // namespace norvex
