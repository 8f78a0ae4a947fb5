#pragma once
// The multi-select node tree: every leaf node of the data server (or its
// signals), shown under readable names, narrowed by a typed or predefined
// view filter; the bound path holds the selected keys joined by ",".
// A shown key matches the rule's node pattern and either the filter or the
// selection. A typed filter that does not compile, is too long or is too
// complex to match shows no key but the selected ones; it is logged once and
// never ends the session.

#include "HTMLObjectBase.hpp"
#include "Mattree.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class ConfigRule;

namespace detail {

// Longer view filters match nothing.
constexpr std::size_t kMaxTreeFilterLength = 1024;

class HTMLObjectTree : public HTMLObjectBase {
public:
  // Lists every leaf node of the data server; a node pattern naming
  // "$device$" stands for the session's device and lists its leaves only.
  HTMLObjectTree(const std::string& id, const std::string& typeName, const std::string& parentId,
                 SessionContext* context, const ConfigRule& rule);
  // With the node paths given.
  HTMLObjectTree(const std::string& id, const std::string& typeName, const std::string& parentId,
                 SessionContext* context, const ConfigRule& rule, std::vector<std::string> nodePaths);

  void onPathChanged(const std::string& path) override;
  void init() override;
  // Adds the widget's markup to its page element, once, when made from it.
  void decorateElement(boost::property_tree::ptree& element);
  void readAttributes(boost::property_tree::ptree& element) override { decorateElement(element); }
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void invalidate() override;

  void onChangeFilter(const std::string& path);
  void onChangeSelFilter(const std::string& path);
  void onChangeSaveFilter(const std::string& path);

  // Whether the key is shown under the current filter and selection.
  bool includeInTree(const std::string& key);
  // The JSON of the shown keys; the node pattern's errors throw VQException.
  void writeTree(std::string& out);

  const std::set<std::string>& selection() const { return selection_i; }
  const std::string& filter() const;
  std::int64_t selectedFilter() const;

private:
  class Matchers;
  // A key (of a node, or of one of its signals) and its place in the tree
  // of readable names; the node list and the names stay as they are for the
  // widget's life, so they are found once.
  struct ListedKey {
    std::string key;
    mattreeBranch branch;
  };
  void listKeys();
  void buildTree(mattree<std::string>& root, const Matchers& matchers);
  void writeTreeNode(std::string& out, mattree<std::string>& node);
  void reportBadFilter(const std::string& filter, const std::string& reason);
  // A selected key shows whatever the filter: whether the selection gained
  // one the filter hides since the tree was sent (a settings load, a typed
  // node list).
  bool selectionReshapesTree() const;

  std::vector<std::string> nodePaths_i;
  std::vector<ListedKey> listedKeys_i;
  bool keysListed_i = false;
  std::set<std::string> selection_i;
  std::vector<std::pair<std::string, std::string>> filters_i;
  bool useSignals_i = false;
  std::string pathMatcher_i;
  bool selectionChanged_i = false;
  bool treeChanged_i = true;
  bool filterOptionsChanged_i = true;
  bool filterFromSelection_i = true;
  // What the tree last sent was built from: the same filter again (a view
  // filter chosen that the text already holds) sends nothing new.
  bool treeWritten_i = false;
  std::string writtenFilter_i;
  std::set<std::string> writtenSelection_i;
  std::shared_ptr<LocalParameterString> filter_i;
  std::shared_ptr<LocalParameterBool> filterSave_i;
  std::shared_ptr<LocalParameterInt> selFilter_i;
  std::string reportedFilter_i;
  bool filterReported_i = false;
};

}  // namespace detail
}  // namespace norvex
