/*
 * Sizes and writes a layout that nests a column, its rows, their tabs and the pages of each tab.
 * Sizes travel down: each onResize hands its children a new size through fit, while minWidth and
 * minHeight report upwards what the children need. Markup takes the same way down through write
 * and writeChildren. A row normally sends only its height, and its whole markup when rebuild_i is
 * set or the chunk's data counter is not zero. Element ids are built from the owner's id plus a
 * suffix, and several methods depend on the same suffix.
 */
#include "HTMLLayout.hpp"

#include "ConfigRule.hpp"
#include "Device.hpp"
#include "Escape.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLProperty.hpp"
#include "HTMLTag.hpp"
#include "PageBuilder.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"
#include "Subscriber.hpp"
#include "VQAPIException.hpp"
#include "WebUIConfig.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/format.hpp>

#include <algorithm>

namespace norvex {
namespace impl {

namespace pt = boost::property_tree;

namespace {

std::string heightStyle(std::int64_t height) { return (boost::format("height:%dpx;") % height).str(); }

// An element with only classes and its text, as the buttons have.
void writeLabel(std::ostream& out, const std::string& forId, const std::string& labelClass, const std::string& text) {
  HTMLTag label("label", out);
  if (!forId.empty()) label.writeAttribute("for", forId);
  if (!labelClass.empty()) label.addClass(labelClass);
  label.write();
  out << escapeXmlText(text);
}

void writeEmptyDiv(std::ostream& out, const char* classes) {
  HTMLTag div("div", out);
  div.addClass(classes).write();
}

}  // namespace

// The child may end up larger than asked: 300 by 200 for a child with a minimum of 400 by 100
// gives 400 by 200. The new size is set before onResize runs, because the overrides here read the
// current size from the members and get only the old one as arguments.
void HTMLLayoutBase::fit(HTMLObjectBase& child, std::int64_t w, std::int64_t h) {
  if (child.width() == w && child.height() == h) return;
  const std::int64_t previousWidth = child.width();
  const std::int64_t previousHeight = child.height();
  child.setSize(std::max(child.minWidth(), w), std::max(child.minHeight(), h));
  child.onResize(previousWidth, previousHeight);
}

// ---- Column -----------------------------------------------------------------

void HTMLColumn::onResize(std::int64_t, std::int64_t) {
  // Rows take the column's width but keep their own height, raised to their minimum. The column's
  // height is not shared out among them.
  for (const auto& row : children_i) fit(*row, width_i, std::max(row->minHeight(), row->height()));
}

void HTMLColumn::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  HTMLData replace(chunk, id_i, "replace", true);
  HTMLDiv column(chunk, id_i);
  column.addClass("column").write();
  writeChildren(chunk, builder);
}

// ---- Row --------------------------------------------------------------------

std::int64_t HTMLRow::minWidth() const {
  // The widest child counts, not the sum, because onResize gives every child the full area of the
  // row. Minimums of 300 and 500 give 500, and a row without children gives 0.
  std::int64_t width = 0;
  for (const auto& child : children_i) width = std::max(width, child->minWidth());
  return width;
}

std::int64_t HTMLRow::minHeight() const {
  std::int64_t height = 0;
  for (const auto& child : children_i) height = std::max(height, child->minHeight());
  return height;
}

void HTMLRow::onResize(std::int64_t, std::int64_t previousHeight) {
  // height_i already holds the new height here. A change of width alone is passed on to the
  // children without marking the row.
  if (previousHeight != height_i) markChanged();
  for (const auto& child : children_i) fit(*child, width_i, height_i);
}

void HTMLRow::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  // The short way: only the style of the "pf" element goes out, and the children are not written.
  // Whatever changes the tabs of a row therefore has to set rebuild_i, or the browser keeps the
  // old strip.
  if (!rebuild_i && chunk.dataCounter() == 0) {
    HTMLPropertyAttribute(id_i + "pf", "attribute", "style", heightStyle(height_i)).writeIfChanged(chunk);
    return;
  }
  {
    HTMLData replace(chunk, id_i, "replace", true);
    HTMLDiv container(chunk, id_i);
    container.addClass("container").write();
    writeTabButtons(chunk);
    {
      // This id has to stay the one that the short way above addresses, since later height changes
      // are sent to it.
      HTMLDiv body(chunk, id_i + "pf");
      body.writeAttribute("style", heightStyle(height_i)).addClass("row").write();
      writeChildren(chunk, builder);
    }
    HTMLTag separator("div", chunk);
    separator.writeAttribute("data-eventhandler", id_i).addClass("separator-evt").write();
  }
  // Cleared only after the full markup has been written; the short way leaves before this.
  rebuild_i = false;
}

void HTMLRow::writeTabButtons(ResponseChunk& chunk) {
  {
    HTMLUl list(chunk, id_i + "tw");
    list.addClass("tab").write();
    chunk << "\n";
    // The buttons follow tabOrder_i, not children_i. The order can come straight from the browser
    // through "tabsort", so an id that belongs to no child, or to a child that is not a tab, is
    // passed over.
    for (const std::string& tabId : tabOrder_i) {
      const auto child = std::find_if(children_i.begin(), children_i.end(),
                                      [&](const std::shared_ptr<HTMLObjectBase>& c) { return c->hasId(tabId); });
      const HTMLTab* tab = child == children_i.end() ? nullptr : dynamic_cast<const HTMLTab*>(child->get());
      if (tab == nullptr) continue;
      HTMLLi button(chunk, tabId);
      button.writeAttribute("data-eventhandler", tab->eventHandler()).addClass("tabbtn").addClass("tabselect");
      if (tab->shown()) button.addClass("selected");
      button.write();
      // The label points to the tab id plus "f", which is the id HTMLTab::write gives the tab's
      // frame.
      writeLabel(chunk, tabId + "f", tab->labelClass(), tab->displayName());
      writeEmptyDiv(chunk, "tabclose close");
    }
    HTMLLi placeholder(chunk, id_i + "tf");
    placeholder.writeAttribute("style", "display:none").writeAttribute("data-eventhandler", id_i);
    placeholder.addClass("tabbtn").addClass("tabaddtab").addClass("tab-placeholder").write();
    writeLabel(chunk, "", "", "");
  }
  // Beside the strip, not in it: a tab list holds its tabs only, and a
  // button there would wrap with them.
  HTMLDiv control(chunk, id_i + "fr");
  // The events go to the handler of the row, not to the row itself, so the row's id is sent along
  // to tell which row is meant.
  control.writeAttribute("data-eventhandler", eventHandler_i).writeAttribute("data-vqparent", id_i);
  control.addClass("rowctrl").write();
  chunk << "\n";
  {
    HTMLTag add("button", chunk);
    add.writeAttribute("type", "button").addClass("tabaddrow").write();
    chunk << "Add Row";
  }
  writeEmptyDiv(chunk, "tabrowclose close");
}

// Shows the tab with this id and hides the others, so an id that no tab has hides them all.
void HTMLRow::selectTab(const std::string& tabId) {
  for (const auto& child : children_i) {
    if (auto* tab = dynamic_cast<HTMLTab*>(child.get())) tab->show(child->hasId(tabId));
  }
}

void HTMLRow::insertTabId(const std::string& tabId, std::size_t position) {
  // A position past the end appends: with three tabs, position 7 becomes 3.
  tabOrder_i.insert(tabOrder_i.begin() + std::ptrdiff_t(std::min(position, tabOrder_i.size())), tabId);
}

// Heights below the minimum are raised to it, so asking for 0 shrinks the row as far as its tabs
// allow. An unchanged height returns before any child is fitted; insertMovedTab calls fit itself
// for that case.
void HTMLRow::setHeight(std::int64_t height) {
  const std::int64_t newHeight = std::max(minHeight(), height);
  if (newHeight == height_i) return;
  const std::int64_t previousWidth = width_i;
  const std::int64_t previousHeight = height_i;
  width_i = std::max(minWidth(), width_i);
  height_i = newHeight;
  onResize(previousWidth, previousHeight);
}

// ---- Tab --------------------------------------------------------------------

HTMLTab::HTMLTab(const std::string& id, const std::string& eventHandler, SessionContext* context,
                 const std::string& pageFile)
    : HTMLLayoutBase(id, "tab", eventHandler, context),
      labelClass_i(boost::algorithm::replace_all_copy(pageFile, ".html", "-tab")),
      pageFile_i(pageFile),
      pageSelection_i(std::make_shared<LocalParameterInt>(context, 0)) {
  // A page file whose rule tree is empty skips the block below and, with no feature, gets a single
  // page.
  const ConfigRule& rule = context->config_i.getRule(pageFile);
  std::string feature;
  if (!rule.ruleTree().empty()) {
    const pt::ptree& tree = rule.ruleTree();
    displayName_i = tree.get("<xmlattr>.displayName", std::string());
    feature = tree.get("<xmlattr>.feature", std::string());
    minWidth_i = tree.get_optional<std::int64_t>("<xmlattr>.minWidth").value_or(kTabMinWidth);
    minHeight_i = tree.get_optional<std::int64_t>("<xmlattr>.minHeight").value_or(kTabMinHeight);
    allSource_i = tree.get("<xmlattr>.allsource", std::string());
  }
  if (feature.empty()) {
    // pageCount_i is not raised for this single page. The other methods take a count of zero to
    // mean that there are no side tabs.
    addPage(id_i + "p1", pageFile_i, {}, 0);
    return;
  }
  // This page comes first in pages_i but is not counted in pageCount_i. With it, selection 0 is
  // the page for all and selection 1 the first record's page.
  if (!allSource_i.empty()) addPage(id_i + "pall", allSource_i, {}, 0);
  const FeatureCapsRange_t records = context->device_i.getFeatureCaps(feature);
  for (auto record = records.first; record != records.second; ++record) {
    // The index counts from 0 and the alias from 1: the second record gets index 1, alias 2 and a
    // page id ending in "p2". The caps are filled in afterwards, so one with the same name
    // replaces either value.
    std::map<std::string, std::string> macros{{"index", std::to_string(pageCount_i)},
                                              {"alias", std::to_string(pageCount_i + 1)}};
    for (const auto& cap : record->caps()) macros[cap.first] = std::to_string(cap.second);
    addPage(id_i + "p" + std::to_string(pageCount_i + 1), pageFile_i, macros, pageCount_i);
    ++pageCount_i;
  }
}

void HTMLTab::addPage(const std::string& id, const std::string& pageFile,
                      const std::map<std::string, std::string>& macros, std::size_t index) {
  auto page = std::make_shared<HTMLPage>(id, id_i, context_i, pageFile, macros);
  page->setIndex(index);
  // Has to come before show, which finds the content object by the id that loadContent sets.
  page->init();
  // Only the first page starts visible.
  if (!pages_i.empty()) page->show(false);
  // A page selection indexes pages_i, while resizing and writing go through children_i, so the
  // page goes into both.
  pages_i.push_back(page);
  addChild(page);
}

void HTMLTab::init() {
  // The side tabs carry this same path as data-vqpath; the two have to be changed together.
  subscribe(pageSelection_i, Pather("tab", id_i).str("/local/$tab$/pagetabsel"), &HTMLTab::onPageTabSel);
}

void HTMLTab::onResize(std::int64_t, std::int64_t) {
  // Only a tab with side tabs gives up part of its width to them.
  const std::int64_t pageWidth = pageCount_i != 0 ? width_i - kSideTabWidth : width_i;
  for (const auto& page : children_i) fit(*page, pageWidth, height_i);
}

std::size_t HTMLTab::selectedPage() const {
  // The cast turns a negative selection into a very large number, so one comparison refuses both
  // ends. With no pages even 0 throws, so the callers check for an empty pages_i first.
  const auto selected = static_cast<std::uint64_t>(pageSelection_i->get());
  if (selected >= pages_i.size()) VQ_THROW(VQAPIException("Selected page is out of range"));
  return std::size_t(selected);
}

void HTMLTab::show(bool shown) {
  shown_i = shown;
  if (!shown) {
    for (const auto& page : pages_i) page->show(false);
    return;
  }
  // Shows the selected page without hiding the others; onPageTabSel hides them when the selection
  // changes.
  if (!pages_i.empty()) pages_i[selectedPage()]->show(true);
}

void HTMLTab::onPageTabSel(const std::string&) {
  for (const auto& page : pages_i) page->show(false);
  // A selection made while the tab is hidden shows nothing yet. It takes effect when show(true)
  // reads it.
  if (!shown_i || pages_i.empty()) return;
  pages_i[selectedPage()]->show(true);
}

void HTMLTab::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  HTMLDiv frame(chunk, id_i + "f");
  frame.addClass("pageframe").addClass("tab-content");
  // Hidden tabs are written as well and differ only in lacking this class.
  if (shown_i) frame.addClass("show");
  frame.write();
  HTMLDiv area(chunk, id_i + "fp");
  area.addClass("page").write();
  if (pageCount_i == 0) {
    writeChildren(chunk, builder);
    return;
  }
  HTMLDiv sideTabs(chunk, id_i + "pagetab");
  sideTabs.writeAttribute("data-vqpath", "/local/" + id_i + "/pagetabsel").addClass("sidetabs").addClass("plot_tabs");
  sideTabs.write();
  {
    HTMLTag list("ul", chunk);
    list.write();
    chunk << "\n";
    // The target is a page id plus "c", the id of the division that HTMLPage::write opens. In a
    // tab "x" the button "2" points to "xp2c".
    const auto button = [&](const std::string& target, const std::string& text) {
      HTMLTag item("li", chunk);
      item.addClass("tabbtn").write();
      writeLabel(chunk, target, "", text);
    };
    if (!allSource_i.empty()) button(id_i + "pallc", "All");
    for (std::uint64_t i = 1; i <= pageCount_i; ++i) {
      button((boost::format("%sp%dc") % id_i % i).str(), std::to_string(i));
    }
  }
  writeChildren(chunk, builder);
  // In a later chunk, so that it follows the markup holding the side tabs.
  ResponseChunk& selection = builder.createResponseChunk();
  writeDataStart(selection, id_i + "pagetab", "int");
  selection << pageSelection_i->get() << "</data>\n";
}

// ---- Page -------------------------------------------------------------------

void HTMLPage::init() { loadContent(macros_i); }

// Works on its own copy of the macros, so what is filled in for this content id does not end up in
// macros_i.
void HTMLPage::loadContent(std::map<std::string, std::string> macros) {
  contentId_i = id_i + "cf";
  context_i->device_i.fillPageMacros(macros, contentId_i);
  content_i = loadPageDescription(*this, pageFile_i, macros, id_i);
}

void HTMLPage::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  HTMLDiv division(chunk, id_i + "c");
  division.write();
  chunk << content_i;
  writeChildren(chunk, builder);
}

void HTMLPage::show(bool shown) {
  try {
    // Hiding acts on the object registered under contentId_i, not on the markup, so the content
    // has to be loaded before.
    context_i->ids_i.get(contentId_i)->setSuppressed(!shown);
  } catch (const VQAPIException&) {
    // A page without content object has nothing to hide.
  }
}

}  // namespace impl
}  // namespace norvex
