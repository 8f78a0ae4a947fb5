#pragma once
// The in-memory tree behind the node pickers: one branch per path element,
// children ordered byte-wise by element name, built from full paths; and the
// JSON tree nodes that both tree widgets send to the browser's tree control.

#include <boost/regex_fwd.hpp>

#include <map>
#include <string>
#include <vector>

namespace norvex {

class SignalProperties;

namespace detail {

class TreeBranch {
public:
  TreeBranch() = default;

  // The branch of `path` below this one, every missing branch on the way
  // created. Empty pieces are dropped ("//a//b/" is a, b). Only the root
  // takes a path with elements (VQException otherwise, nothing created).
  TreeBranch& operator[](const std::string& path);

  const std::string& name() const { return name_i; }
  const std::string& key() const { return key_i; }
  void setKey(const std::string& key) { key_i = key; }
  const TreeBranch* parent() const { return parent_i; }
  const std::map<std::string, TreeBranch>& children() const { return children_i; }

private:
  TreeBranch& insert(const std::vector<std::string>& elements, std::size_t position);

  std::string name_i;
  std::string key_i;
  TreeBranch* parent_i = nullptr;
  std::map<std::string, TreeBranch> children_i;
};

}  // namespace detail

// JSON tree nodes, each followed by a line feed; titles and keys are JSON
// strings. A leaf with an empty `icon` writes false; a key-less leaf has
// only title and isFolder.
void appendTreeLeaf(std::string& out, const std::string& title, const std::string& key, const std::string& icon);
void appendTreeLeafWithoutKey(std::string& out, const std::string& title);
// A folder's head up to the opening bracket of its children; the caller
// writes the children separated by "," and then appendTreeFolderEnd.
void appendTreeFolderStart(std::string& out, const std::string& title);
void appendTreeFolderEnd(std::string& out);

// The node pattern of a tree's rule, matched against whole keys; an invalid
// pattern, or one too complex to match, throws VQException "Error in
// regex_match: " and the matcher's text.
boost::regex compileNodePattern(const std::string& pattern);
bool matchesNodePattern(const std::string& key, const boost::regex& pattern);

// The title of a node key in a tree: its "treeDisplay" text, or its
// "display" text when that is empty or when the branch is collapsed.
std::string branchTitle(SignalProperties& properties, const std::string& key, bool collapsed);

}  // namespace norvex
