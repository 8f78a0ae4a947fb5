#pragma once
// What a plot shows: a node path and, for nodes with several values, the
// name of one signal, with its label, its on/off state and its colour.

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

class NodePropertyManagerBase;

struct PathSignalPair {
  PathSignalPair() = default;
  // "path.signal": split at the dots; a third piece and more are dropped.
  explicit PathSignalPair(const std::string& text);
  PathSignalPair(const std::string& path, const std::string& signal) : path(path), signal(signal) {}

  // "path.signal", or the path alone.
  std::string toString() const;

  std::string path;
  std::string signal;
  std::string label;
  bool active = true;
  std::uint64_t colorIndex = 0;
};

using PathSignalList_t = std::vector<PathSignalPair>;

// Path and signal equal; label, state and colour take no part.
bool operator==(const PathSignalPair& a, const PathSignalPair& b);
bool operator!=(const PathSignalPair& a, const PathSignalPair& b);

// The order of wave lists: path and signal joined without separator, byte
// by byte. Pairs that join to the same text are equivalent.
bool PathSignalPairSortCriteria(const PathSignalPair& a, const PathSignalPair& b);

// The order of a group's members: by path, then by signal.
struct PathSignalPairMemberLess {
  bool operator()(const PathSignalPair& a, const PathSignalPair& b) const;
};

// The label of a shown signal: the node's display name, a blank, and the
// signal's display name (or the node's "signal" property for a node with
// one value); "unknown" for what the property table lacks.
std::string getSignalLabel(const NodePropertyManagerBase& properties, const PathSignalPair& pair);

// `label` with its unit in parentheses exchanged for `newUnit` and its
// trailing index markers ([1] [2]) dropped; without `oldUnit` in
// parentheses, the new unit is appended.
std::string replaceUnitInLabel(const std::string& label, const std::string& oldUnit, const std::string& newUnit);

}  // namespace norvex
