#include "NodeListing.hpp"

#include "NodeBase.hpp"
#include "NodePaths.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <vector>

namespace norvex {
namespace impl {

namespace {

std::string normalise(const std::string& pattern) {
  std::string p = upperCase(pattern);
  if (p.empty() || p == "/") return std::string();
  if (p.front() != '/') p.insert(p.begin(), '/');
  if (p.back() == '/') p.pop_back();
  // A wildcard stands for one path element, never for a slash; "*/" goes
  // first so that its slash is kept.
  boost::algorithm::replace_all(p, "*/", "[^/]+/");
  boost::algorithm::replace_all(p, "*", "[^/]+");
  return p;
}

std::string expression(const std::string& p, std::uint32_t flags) {
  // By recursive, absolute and leaves-only: group 1 is the child below the
  // pattern (its full path when absolute), group 2 what lies below the child.
  switch (flags & 7) {
    case 0:
    case 1: return "^" + p + "/([^/]+)(/.*)?";
    case 2:
    case 3: return "^(" + p + "/[^/]+)(/.*)?";
    case 4: return "^" + p + "/([^/]+)$";
    case 5: return "^" + p + "/([^/]+)(/.*)?$";
    case 6: return "^(" + p + "/[^/]+)$";
    default: return "^(" + p + "/[^/]+)(/.*)?$";
  }
}

std::vector<std::string> elements(const std::string& rest) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  while (start <= rest.size()) {
    const auto slash = rest.find('/', start);
    const auto end = slash == std::string::npos ? rest.size() : slash;
    if (end > start) out.push_back(rest.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

NodeListing::NodeListing(const std::string& pattern, std::uint32_t flags)
    : pattern_i(normalise(pattern)),
      // A setting is a leaf: a settings listing names no branch.
      flags_i((flags & settingsOnly) ? (flags | leavesOnly) : flags),
      regex_i(expression(pattern_i, flags_i), boost::regex::perl | boost::regex::icase) {}

void NodeListing::add(std::uint32_t listOrder, const std::string& key, const std::string& entry) {
  // The list order, not the address, orders the text: a model lists its
  // branches in the order a user reads them.
  entries_i.emplace(listOrder, entry);
  taken_i.insert(key);
}

void NodeListing::offer(const std::string& path, std::uint32_t nodeFlags, std::uint32_t listOrder) {
  if ((flags_i & settingsOnly) && (nodeFlags & (READ_ONLY | NOT_SETTING))) return;
  boost::smatch match;
  if (!boost::regex_match(path, match, regex_i)) return;

  const std::uint32_t number = listOrder;
  std::string child = match[1].str();
  const bool singleGroup = (flags_i & 7) == 4 || (flags_i & 7) == 6;
  if (!taken_i.count(child) && (!(flags_i & leavesOnly) || singleGroup)) add(number, child, child);
  if (!(flags_i & recursive)) return;

  const std::string rest = match.size() > 2 && match[2].matched ? match[2].str() : std::string();
  if (rest.empty()) {
    if (!taken_i.count(child)) add(number, child, child);
    return;
  }
  // Each level between the child and the node is an entry of its own
  // (unless only leaves are wanted), once, whichever node reached it first.
  const auto parts = elements(rest);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    child += "/" + parts[k];
    if (taken_i.count(child)) continue;
    if ((flags_i & leavesOnly) && k + 1 < parts.size()) continue;
    add(number, child, (flags_i & absolute) ? child : parts[k]);
  }
}

std::string NodeListing::text() const {
  std::string out;
  bool first = true;
  for (const auto& entry : entries_i) {
    if (!first) out += "\n";
    out += entry.second;
    first = false;
  }
  return out;
}

}  // namespace impl
}  // namespace norvex
