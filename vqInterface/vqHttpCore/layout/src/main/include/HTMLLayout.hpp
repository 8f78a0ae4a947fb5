#pragma once
// The layout of a browser page: the page is divided into columns, a column
// stacks rows, a row shows one of its tabs behind a strip of tab buttons, a
// tab holds one page per unit of a device feature (or a single page) chosen
// by side tabs, and a page holds the objects of its page description.

#include "CmdParser.hpp"
#include "HTMLObjectBase.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class LocalParameterInt;

namespace impl {

constexpr std::int64_t kTabMinWidth = 700;
constexpr std::int64_t kTabMinHeight = 470;
// The width a tab with unit pages keeps for its side tabs.
constexpr std::int64_t kSideTabWidth = 41;

class HTMLLayoutBase : public HTMLObjectBase {
public:
  using HTMLObjectBase::HTMLObjectBase;

protected:
  // Gives the child the size w x h, bounded below by its minimums, unless it
  // has that size already.
  static void fit(HTMLObjectBase& child, std::int64_t w, std::int64_t h);
};

class HTMLRow;
class HTMLTab;

// A saved tab to be restored into its row at a later poll: restoring a whole
// layout at once would hold the session for the time of every page load.
class TabLoadDelayedCommand : public CmdParser {
public:
  TabLoadDelayedCommand(const std::string& rowId, std::uint64_t tabIndex,
                        const boost::property_tree::ptree::value_type& entry, std::int32_t version);

  std::uint64_t tabIndex_i;
  boost::property_tree::ptree::value_type entry_i;
  std::int32_t version_i;
};

class HTMLColumn : public HTMLLayoutBase {
public:
  HTMLColumn(const std::string& id, const std::string& eventHandler, SessionContext* context)
      : HTMLLayoutBase(id, "column", eventHandler, context) {}

  std::int64_t minWidth() const override { return 0; }
  // Rows keep their own heights and get the column's width.
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
  // Always replaced as a whole.
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  // "rowclose", "rowadd", "tabmoveandsort"; other names do nothing.
  void action(const CmdParser& command) override;
  void saveSettings(boost::property_tree::ptree& node) override;
  // Replaces the rows by the saved ones, whose tabs follow one per poll.
  void loadSettings(const boost::property_tree::ptree& node, int version) override;

  // A new empty row after the others.
  std::shared_ptr<HTMLRow> addRow();

private:
  void moveTab(const CmdParser& command);
};

class HTMLRow : public HTMLLayoutBase {
public:
  HTMLRow(const std::string& id, const std::string& eventHandler, SessionContext* context)
      : HTMLLayoutBase(id, "row", eventHandler, context) {}

  std::int64_t minWidth() const override;
  std::int64_t minHeight() const override;
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
  // The whole row when it is rebuilt or written inside its column's
  // replacement; else only its height.
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;

  // Shows the tab of the id and hides every other; an unknown id hides all.
  void selectTab(const std::string& tabId);
  // Before the element at `position`; at the end when there is none.
  void insertTabId(const std::string& tabId, std::size_t position);
  void setHeight(std::int64_t height);
  void setRebuild() { rebuild_i = true; }
  const std::vector<std::string>& tabOrder() const { return tabOrder_i; }
  // "tabselect", "tabclose", "tabadd", "tabload", "tabsort", "rowresize";
  // other names do nothing.
  void action(const CmdParser& command) override;
  void saveSettings(boost::property_tree::ptree& node) override;
  // The saved height at once; the saved tabs queued as delayed commands.
  void loadSettings(const boost::property_tree::ptree& node, int version) override;

  // A new tab for the page file at `position` of the button order (at the
  // end when past it), shown. Empty when the page file name is refused (the
  // refusal logged and shown in the message dialog; nothing read).
  std::shared_ptr<HTMLTab> addTab(const std::string& pageFile, std::int64_t position);
  // The removed child of the id, or empty when the row has none.
  std::shared_ptr<HTMLObjectBase> closeTab(const std::string& tabId);
  // Takes a tab closed in another row; it keeps its registration.
  void insertMovedTab(const std::shared_ptr<HTMLObjectBase>& tab, std::uint64_t position);

private:
  void loadTab(const CmdParser& command);

  void writeTabButtons(ResponseChunk& chunk);

  std::vector<std::string> tabOrder_i;
  bool rebuild_i = true;
};

class HTMLPage;

class HTMLTab : public HTMLLayoutBase {
public:
  // Builds the pages from the tab's rule (the rule of the page file's name):
  // one page, or one per unit of the rule's feature and an "All" page.
  HTMLTab(const std::string& id, const std::string& eventHandler, SessionContext* context, const std::string& pageFile);

  // Binds the page selection to "/local/<id>/pagetabsel".
  void init() override;
  std::int64_t minWidth() const override { return minWidth_i; }
  std::int64_t minHeight() const override { return minHeight_i; }
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void saveSettings(boost::property_tree::ptree& node) override;
  void loadSettings(const boost::property_tree::ptree& node, int version) override;

  // VQAPIException "Selected page is out of range" for a selection no page
  // has (the tab is shown then, no page is).
  void show(bool shown);
  // Hides every page and shows the selected one when the tab is shown.
  void onPageTabSel(const std::string& path);

  bool shown() const { return shown_i; }
  const std::string& displayName() const { return displayName_i; }
  const std::string& labelClass() const { return labelClass_i; }
  std::uint64_t pageCount() const { return pageCount_i; }
  const std::vector<std::shared_ptr<HTMLPage>>& pages() const { return pages_i; }

private:
  void addPage(const std::string& id, const std::string& pageFile, const std::map<std::string, std::string>& macros,
               std::size_t index);
  std::size_t selectedPage() const;

  bool shown_i = false;
  std::string displayName_i;
  std::string labelClass_i;
  std::string pageFile_i;
  std::string allSource_i;
  std::uint64_t pageCount_i = 0;
  std::int64_t minWidth_i = kTabMinWidth;
  std::int64_t minHeight_i = kTabMinHeight;
  std::vector<std::shared_ptr<HTMLPage>> pages_i;
  std::shared_ptr<LocalParameterInt> pageSelection_i;
};

class HTMLPage : public HTMLLayoutBase {
public:
  HTMLPage(const std::string& id, const std::string& eventHandler, SessionContext* context, const std::string& pageFile,
           const std::map<std::string, std::string>& macros)
      : HTMLLayoutBase(id, "page", eventHandler, context), pageFile_i(pageFile), macros_i(macros) {}

  // Loads the content.
  void init() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  // The page's figures, in child order.
  void saveSettings(boost::property_tree::ptree& node) override;
  void loadSettings(const boost::property_tree::ptree& node, int version) override;

  // Reads the page file, expands its macros, creates its objects and keeps
  // the markup; the XML reader's error for a missing or broken file.
  void loadContent(std::map<std::string, std::string> macros);
  // Hides or shows the content object; nothing when it is not registered.
  void show(bool shown);

  const std::string& contentId() const { return contentId_i; }
  const std::string& content() const { return content_i; }

private:
  std::string contentId_i;
  std::string pageFile_i;
  std::map<std::string, std::string> macros_i;
  std::string content_i;
};

// The page file name of a tab as one name inside the resource folder; else
// the refusal is logged and shown in the message dialog and false returned.
bool pageFileAccepted(SessionContext& context, const std::string& pageFile);

}  // namespace impl
}  // namespace norvex
