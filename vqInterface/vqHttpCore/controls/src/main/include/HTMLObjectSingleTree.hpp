#pragma once
// The node picker: a label showing the chosen node and a button opening a
// dialog with the tree of selectable nodes (the device's, the data server's
// and the signal rules' extra paths). The choice is held in the bound path,
// as the node key (string mode) or as the integer index a signal property
// gives the key (index mode, with an "index-ref" in the rule).

#include "HTMLObjectBase.hpp"
#include "HTMLProperty.hpp"
#include "TreeBranch.hpp"

#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/regex_fwd.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace norvex {

class ConfigRule;

namespace detail {

class HTMLObjectSingleTree : public HTMLObjectBase {
public:
  // Lists the nodes of the session's device and of the data server.
  HTMLObjectSingleTree(const std::string& id, const std::string& typeName, const std::string& parentId,
                       SessionContext* context, const ConfigRule& rule);
  // With the candidate node paths given.
  HTMLObjectSingleTree(const std::string& id, const std::string& typeName, const std::string& parentId,
                       SessionContext* context, const ConfigRule& rule, std::vector<std::string> nodePaths);

  void onPathChanged(const std::string& path) override;
  void setReadOnlyUI(bool readOnly) override;
  // Adds the widget's markup to its page element, once, when made from it.
  void decorateElement(boost::property_tree::ptree& element);
  void readAttributes(boost::property_tree::ptree& element) override { decorateElement(element); }
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void invalidate() override;
  void action(const CmdParser& command) override;

  void select(const std::string& key);
  bool includeInTree(const std::string& key) const;
  void writeBranch(std::string& out, const TreeBranch& branch, bool collapsed) const;

  const std::string& selection() const { return selection_i; }
  const std::string& treeJson() const { return treeJson_i; }
  const std::map<std::string, std::int64_t>& indexMap() const { return indexMap_i; }
  bool indexMode() const { return !indexRef_i.empty(); }

private:
  void readRule(const ConfigRule& rule);
  void buildTree();
  void addKey(TreeBranch& root, const std::string& branchPath, const std::string& key, const boost::regex& matcher);

  std::vector<std::string> nodePaths_i;
  std::string treeJson_i;
  std::map<std::string, std::int64_t> indexMap_i;
  bool useSignals_i = false;
  std::string pathMatcher_i;
  std::string indexRef_i;
  std::string selection_i;
  bool selectionChanged_i = false;
  bool treeChanged_i = true;
  HTMLProperty<long> readOnly_i;
};

// A signed decimal 64-bit number and nothing else; 0 for any other text.
std::int64_t parsePropertyInt(const std::string& text);

}  // namespace detail
}  // namespace norvex
