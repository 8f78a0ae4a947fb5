#include "SubscriptionCheck.hpp"

#include "ConnectionRecord.hpp"
#include "ConnectionState.hpp"
#include "WildcardMatch.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace norvex {
namespace vqAPI {

namespace {

bool sameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameLetter);
}

// The names a listing gives (none for an empty one), through the exported
// call, with a buffer grown until it fits.
VQResult_enum listed(VQConnectionProxy* conn, const std::string& path, int flags, std::vector<std::string>& names) {
  names.clear();
  for (const int size : {10000, 100000, 1000000}) {
    std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
    const VQResult_enum result = vqAPIListNodes(conn, path.c_str(), buffer.data(), size, flags);
    if (result == VQ_RESULT_LENGTH) continue;
    if (result != VQ_RESULT_SUCCESS) return result;
    buffer.back() = '\0';
    const std::string text = buffer.data();
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      if (end > start) names.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return VQ_RESULT_SUCCESS;
  }
  return VQ_RESULT_SUCCESS;
}

// A path with wildcards matches a node or a branch: the tree below the
// branch before its first wildcard, listed, holds one.
VQResult_enum patternMatches(VQConnectionProxy* conn, std::string pattern, bool& matches) {
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  if (pattern.empty() || pattern.front() != '/') pattern.insert(0, "/");
  const std::size_t slash = pattern.rfind('/', pattern.find('*'));
  const std::string base = slash == 0 ? std::string("/") : pattern.substr(0, slash);
  std::vector<std::string> paths;
  const VQResult_enum result = listed(conn, base, VQ_LIST_RECURSIVE | VQ_LIST_ABSOLUTE, paths);
  matches = std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
    // A branch matches through any of its nodes' paths' heads.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
      if (matchesWildcard(pattern, path.substr(0, end))) return true;
      if (end == std::string::npos) return false;
    }
  });
  return result;
}

// A leaf lists nothing below itself: its parent's listing names it.
VQResult_enum namesANode(VQConnectionProxy* conn, const std::string& path, bool& named) {
  named = false;
  if (path.find_first_not_of('/') == std::string::npos) return VQ_RESULT_SUCCESS;
  // The server names no node with a slash at the end (it would take the
  // subscription and send nothing), though its listing lists the same path.
  if (path.back() == '/') return VQ_RESULT_SUCCESS;
  if (path.find('*') != std::string::npos) return patternMatches(conn, path, named);
  std::vector<std::string> names;
  VQResult_enum result = listed(conn, path, 0, names);
  if (result != VQ_RESULT_SUCCESS || !names.empty()) {
    named = result == VQ_RESULT_SUCCESS;
    return result;
  }
  std::string bare = path;
  while (!bare.empty() && bare.back() == '/') bare.pop_back();
  const std::size_t slash = bare.rfind('/');
  if (slash == std::string::npos || slash == 0) return VQ_RESULT_SUCCESS;
  result = listed(conn, bare.substr(0, slash), 0, names);
  const std::string leaf = bare.substr(slash + 1);
  named = std::any_of(names.begin(), names.end(), [&](const std::string& name) { return sameName(name, leaf); });
  return result;
}

}  // namespace

VQResult_enum nodeToSubscribe(VQConnectionProxy* conn, const char* path) {
  // The older server leaves its debug nodes out of its listings and serves
  // them all the same: its listing cannot tell what a subscription names.
  if (conn != nullptr && conn->session_i && conn->session_i->isOlderServer()) return VQ_RESULT_SUCCESS;
  const std::string asked = path != nullptr ? path : "";
  bool named = false;
  VQResult_enum result = namesANode(conn, asked, named);
  if (result != VQ_RESULT_SUCCESS || named) return result;
  // The server refuses a device it has not connected and takes anything
  // below one it has: its root lists the devices it has.
  const std::size_t start = asked.find_first_not_of('/');
  const std::string device = start == std::string::npos ? std::string()
                                                        : asked.substr(start, asked.find('/', start) - start);
  if (device.empty() || device.find('*') != std::string::npos) return VQ_RESULT_NOT_FOUND;
  std::vector<std::string> devices;
  result = listed(conn, "/", 0, devices);
  if (result != VQ_RESULT_SUCCESS) return result;
  const bool connected = std::any_of(devices.begin(), devices.end(),
                                     [&](const std::string& name) { return sameName(name, device); });
  return connected ? VQ_RESULT_NOT_FOUND : VQ_RESULT_COMMAND;
}

}  // namespace vqAPI
}  // namespace norvex
