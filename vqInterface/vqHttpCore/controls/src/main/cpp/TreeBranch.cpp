#include "TreeBranch.hpp"

#include "Escape.hpp"
#include "SignalProperties.hpp"
#include "VQException.hpp"

#include <boost/format.hpp>
#include <boost/regex.hpp>

namespace norvex {
namespace detail {

namespace {

std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> elements;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) elements.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return elements;
}

}  // namespace

TreeBranch& TreeBranch::operator[](const std::string& path) {
  const std::vector<std::string> elements = splitPath(path);
  if (!elements.empty() && parent_i != nullptr) {
    VQ_THROW(VQException("Full path can only be added to the root element"));
  }
  return insert(elements, 0);
}

TreeBranch& TreeBranch::insert(const std::vector<std::string>& elements, std::size_t position) {
  if (position >= elements.size()) return *this;
  const std::string& element = elements[position];
  auto found = children_i.find(element);
  if (found == children_i.end()) {
    TreeBranch child;
    child.name_i = element;
    child.key_i = key_i + "/" + element;
    child.parent_i = this;
    found = children_i.emplace(element, std::move(child)).first;
    // The map node holds its own copy; its parent is this branch.
    found->second.parent_i = this;
  }
  return found->second.insert(elements, position + 1);
}

}  // namespace detail

void appendTreeLeaf(std::string& out, const std::string& title, const std::string& key, const std::string& icon) {
  out += "{\"title\":";
  out += jsonQuote(title);
  out += ",\"key\":";
  out += jsonQuote(key);
  out += ",\"icon\":";
  out += icon.empty() ? std::string("false") : jsonQuote(icon);
  out += ",\"isFolder\":false}\n";
}

void appendTreeLeafWithoutKey(std::string& out, const std::string& title) {
  out += "{\"title\":";
  out += jsonQuote(title);
  out += ",\"isFolder\":false}\n";
}

void appendTreeFolderStart(std::string& out, const std::string& title) {
  out += "{\"title\":";
  out += jsonQuote(title);
  out += ",\"isFolder\":true,\"icon\":false,\"children\":[";
}

void appendTreeFolderEnd(std::string& out) { out += "]}\n"; }

namespace {

[[noreturn]] void throwMatchError(const std::exception& e) {
  VQ_THROW(VQException((boost::format("Error in regex_match: %s") % e.what()).str()));
}

}  // namespace

boost::regex compileNodePattern(const std::string& pattern) {
  try {
    return boost::regex(pattern);
  } catch (const std::runtime_error& e) {
    throwMatchError(e);
  }
}

bool matchesNodePattern(const std::string& key, const boost::regex& pattern) {
  try {
    return boost::regex_match(key, pattern);
  } catch (const std::runtime_error& e) {
    throwMatchError(e);
  }
}

std::string branchTitle(SignalProperties& properties, const std::string& key, bool collapsed) {
  if (!collapsed) {
    std::string tree = properties.getText(key, "treeDisplay");
    if (!tree.empty()) return tree;
  }
  return properties.getText(key, "display");
}

}  // namespace norvex
