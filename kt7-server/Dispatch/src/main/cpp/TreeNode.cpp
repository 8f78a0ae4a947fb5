#include "TreeNode.hpp"

#include "VQException.hpp"

#include <algorithm>
#include <cstdio>

namespace norvex {

void TreeNode::setName(const std::string& base, bool isIndexed) {
  if (base == baseName && isIndexed == indexed) return;
  baseName = base;
  indexed = isIndexed;
  updateName();
}

void TreeNode::updateName() {
  char text[256];
  if (baseName.empty()) {
    std::snprintf(text, sizeof text, "%u", index);
    name = text;
  } else if (indexed) {
    std::snprintf(text, sizeof text, "%s%u", baseName.c_str(), index);
    name = text;
  } else {
    name = baseName;
  }
}

void TreeNode::setIndex(std::uint32_t newIndex) {
  if (newIndex == index) return;
  index = newIndex;
  updateName();
}

std::shared_ptr<TreeNode> TreeNode::addChild(const std::shared_ptr<TreeNode>& parent,
                                             const std::shared_ptr<TreeNode>& child) {
  child->parent = parent;
  const auto position = static_cast<std::uint32_t>(parent->children.size());
  if (child->index != position) {
    child->index = position;
    child->updateName();
  }
  parent->children.push_back(child);
  return child;
}

void TreeNode::removeChild(const std::shared_ptr<TreeNode>& child) {
  const auto found = std::find(children.begin(), children.end(), child);
  if (found == children.end()) VQ_THROW(VQNotFoundException());
  children.erase(found);
}

std::shared_ptr<TreeNode> TreeNode::childAt(std::uint32_t position) const {
  if (position >= children.size()) VQ_THROW(VQOutOfRangeException());
  return children[position];
}

void TreeNode::sortChildren() {
  std::stable_sort(
      children.begin(), children.end(),
      [](const std::shared_ptr<TreeNode>& a, const std::shared_ptr<TreeNode>& b) { return a->sortKey < b->sortKey; });
}

bool nodeFlag(const TreeNode& node, const std::string& key) {
  bool flag = false;
  return node.getProperty(key, flag) && flag;
}

}  // namespace norvex
