#pragma once
// mattree<T>: the shape of nested MATLAB structures built from slash-separated
// node paths. A name in a path is a structure field; a number selects the
// element of the structure array of the field that follows it, and a
// trailing number leads to a field named "value":
//   /dev1/demods/3/sample -> (dev1,0) (demods,0) (sample,3)
// Both the MATLAB result conversion and the MAT file conversion build a tree
// with mattreeBuild and walk it with mattreeWalk; they differ only in what a
// leaf and a structure become (the Target of the walk).

#include "VQException.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvex {

struct keyind {
  std::string key;
  std::uint64_t index = 0;
  bool operator==(const keyind& other) const { return key == other.key && index == other.index; }
};
using keyindex = keyind;
using mattreeBranch = std::deque<keyindex>;

// Structure-array indices above this are refused: a path piece such as
// 4294967295 would otherwise ask for that many elements.
constexpr std::uint64_t kMattreeMaxIndex = 65535;

namespace detail {

inline bool allDigits(const std::string& piece) {
  if (piece.empty()) return false;
  for (char c : piece) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

inline std::uint64_t pathIndex(const std::string& piece, const std::string& path) {
  std::uint64_t value = 0;
  for (char c : piece) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > kMattreeMaxIndex) {
      std::string message = "Index ";
      message += piece;
      message += " in path ";
      message += path;
      message += " is above the largest structure index (";
      message += std::to_string(kMattreeMaxIndex);
      message += ").";
      throw VQException(message);
    }
  }
  return value;
}

// A value is usable when it is set and, for references to nodes that can be
// empty, when the node holds data.
template <class T, class = void>
struct HasEmpty : std::false_type {};
template <class T>
struct HasEmpty<T, std::void_t<decltype(std::declval<const T&>()->empty())>> : std::true_type {};

template <class T>
bool usableValue(const T& value) {
  if (!value) return false;
  if constexpr (HasEmpty<T>::value) {
    return !value->empty();
  } else {
    return true;
  }
}

}  // namespace detail

// Splits a node path into the branch that leads to its position.
inline mattreeBranch pathToBranch(const std::string& path) {
  mattreeBranch branch;
  std::uint64_t pending = 0;
  bool lastNumeric = false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string piece = path.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    if (detail::allDigits(piece)) {
      pending = detail::pathIndex(piece, path);
      lastNumeric = true;
    } else {
      branch.push_back({piece, pending});
      pending = 0;
      lastNumeric = false;
    }
  }
  if (lastNumeric) branch.push_back({"value", pending});
  return branch;
}

// The MAT conversion's name for the same split.
inline mattreeBranch pathToBranchMat(const std::string& path) { return pathToBranch(path); }

template <class T>
class mattree {
public:
  using Elements = std::vector<std::unique_ptr<mattree>>;

  mattree() = default;
  mattree(const mattree& other)
      : name_i(other.name_i),
        value_i(other.value_i),
        missing_i(other.missing_i),
        assigned_i(other.assigned_i),
        parent_i(other.parent_i) {
    copyFieldsFrom(other);
  }
  mattree& operator=(const mattree& other) {
    if (this != &other) {
      mattree copy(other);
      name_i = std::move(copy.name_i);
      value_i = std::move(copy.value_i);
      missing_i = copy.missing_i;
      assigned_i = copy.assigned_i;
      parent_i = other.parent_i;
      fields_i.clear();
      copyFieldsFrom(other);
    }
    return *this;
  }

  // Element index of field name, created as needed.
  mattree& operator()(const std::string& name, std::uint64_t index) {
    if (index > kMattreeMaxIndex) {
      throw VQException("Index " + std::to_string(index) + " of field " + name +
                        " is above the largest structure index (" + std::to_string(kMattreeMaxIndex) + ").");
    }
    Elements& elements = fields_i[name];
    if (!elements.empty() && index < elements.size()) return *elements[index];
    if (elements.empty()) clearMissingUpward(this);
    while (elements.size() <= index) {
      auto element = std::make_unique<mattree>();
      element->name_i = name;
      element->parent_i = this;
      elements.push_back(std::move(element));
    }
    elements[index]->missing_i = true;
    return *elements[index];
  }

  mattree& operator()(const mattreeBranch& branch) {
    mattree* node = this;
    for (const auto& step : branch) node = &(*node)(step.key, step.index);
    return *node;
  }

  mattree& operator=(const T& value) {
    value_i = value;
    assigned_i = true;
    return *this;
  }

  // A value was assigned (usable or not) and not taken away since.
  bool assigned() const { return assigned_i; }
  // Gives the value away; the node is then as if never assigned.
  T takeValue() {
    T value = std::move(value_i);
    value_i = T{};
    assigned_i = false;
    return value;
  }
  mattree* parent() const { return parent_i; }
  // The element index of this node in its parent's field.
  std::uint64_t index() const {
    if (parent_i == nullptr) return 0;
    const Elements& siblings = parent_i->fields_i.at(name_i);
    for (std::size_t i = 0; i < siblings.size(); ++i) {
      if (siblings[i].get() == this) return i;
    }
    return 0;
  }

  std::map<std::string, std::uint64_t> children() const {
    failIfMissing();
    std::map<std::string, std::uint64_t> result;
    for (const auto& field : fields_i) result.emplace(field.first, field.second.size());
    return result;
  }

  const T& get_value() const {
    failIfMissing();
    if (!detail::usableValue(value_i)) throw VQException("Empty field. Tried to read from an empty field.");
    return value_i;
  }

  const std::string& name() const { return name_i; }
  bool missing() const { return missing_i; }
  bool usable() const { return detail::usableValue(value_i); }
  const std::map<std::string, Elements>& fields() const { return fields_i; }

  // Clears the missing mark of node and of its marked ancestors.
  static void clearMissingUpward(mattree* node) {
    while (node != nullptr && node->missing_i) {
      node->missing_i = false;
      node = node->parent_i;
    }
  }

  void failIfMissing() const {
    if (missing_i) throw VQException("Field does not exist. Access to a non-existent branch of the tree.");
  }

private:
  void copyFieldsFrom(const mattree& other) {
    for (const auto& field : other.fields_i) {
      Elements& elements = fields_i[field.first];
      for (const auto& element : field.second) {
        elements.push_back(std::make_unique<mattree>(*element));
        elements.back()->parent_i = this;
      }
    }
  }

  std::string name_i = "root";
  std::map<std::string, Elements> fields_i;
  T value_i{};
  bool missing_i = false;
  bool assigned_i = false;
  mattree* parent_i = nullptr;
};

// Builds the tree of a map from node path to value, in the map's order.
template <class T, class PathMap>
mattree<T> mattreeBuild(const PathMap& entries) {
  mattree<T> root;
  for (const auto& entry : entries) {
    mattree<T>& node = root(pathToBranch(entry.first));
    mattree<T>::clearMissingUpward(&node);
    node = entry.second;
  }
  return root;
}

// As mattreeBuild, but no value is lost where paths collide (what a file
// keeps). Two kinds of collision:
//   - paths that lead to one position (/d/n/0 and /d/n/value): the last in
//     the map's order keeps the position, as with mattreeBuild;
//   - a path that is the parent of others (/d/a with /d/a/b): the parent's
//     position becomes the structure of its children.
// A value that so loses its position moves to a field of the same structure
// named after the field it lost with "_1" appended, or "_2", ... : the
// smallest number whose field no path names and whose element at the same
// index is still free. Collisions of the first kind move first, in the map's
// order, then those of the second kind, in walk order (a root value takes
// "value_1"). Trees without collisions come out as mattreeBuild makes them.
template <class T, class PathMap>
mattree<T> mattreeBuildKeepingAll(const PathMap& entries) {
  struct Moved {
    mattree<T>* from;
    T value;
  };
  mattree<T> root;
  std::vector<Moved> moved;
  for (const auto& entry : entries) {
    mattree<T>& node = root(pathToBranch(entry.first));
    mattree<T>::clearMissingUpward(&node);
    if (node.assigned()) moved.push_back({&node, node.takeValue()});
    node = entry.second;
  }
  std::vector<mattree<T>*> pending{&root};
  while (!pending.empty()) {
    mattree<T>* node = pending.back();
    pending.pop_back();
    if (node->assigned() && !node->fields().empty()) moved.push_back({node, node->takeValue()});
    // Reversed onto the stack, so that fields are visited in their order.
    for (auto field = node->fields().rbegin(); field != node->fields().rend(); ++field) {
      for (auto element = field->second.rbegin(); element != field->second.rend(); ++element) {
        pending.push_back(element->get());
      }
    }
  }
  if (moved.empty()) return root;
  // The field names paths gave each structure, before anything moves in.
  std::map<const mattree<T>*, std::vector<std::string>> named;
  for (const Moved& m : moved) {
    const mattree<T>* owner = m.from->parent() != nullptr ? m.from->parent() : &root;
    if (named.count(owner) != 0) continue;
    std::vector<std::string>& names = named[owner];
    for (const auto& field : owner->fields()) names.push_back(field.first);
  }
  for (Moved& m : moved) {
    mattree<T>* owner = m.from->parent() != nullptr ? m.from->parent() : &root;
    const std::string base = m.from->parent() != nullptr ? m.from->name() : std::string("value");
    const std::uint64_t index = m.from->index();
    const std::vector<std::string>& names = named[owner];
    for (std::uint64_t k = 1;; ++k) {
      const std::string name = base + "_" + std::to_string(k);
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      mattree<T>& target = (*owner)(name, index);
      if (target.assigned()) continue;
      mattree<T>::clearMissingUpward(&target);
      target = m.value;
      break;
    }
  }
  return root;
}

// Walks a tree into a target structure. Target provides:
//   Result empty();                       // a leaf without usable value
//   Result leaf(const T& value);          // a leaf with a usable value
//   Result makeStruct(std::size_t columns, const std::vector<std::string>& fields);
//   void setField(Result& s, std::size_t column, std::size_t field, Result element);
template <class T, class Target>
auto mattreeWalk(const mattree<T>& node, Target& target) -> decltype(target.empty()) {
  node.failIfMissing();
  const auto& fields = node.fields();
  if (fields.empty()) return node.usable() ? target.leaf(node.get_value()) : target.empty();
  std::vector<std::string> names;
  std::size_t columns = 1;
  for (const auto& field : fields) {
    names.push_back(field.first);
    columns = std::max<std::size_t>(columns, field.second.size());
  }
  auto result = target.makeStruct(columns, names);
  std::size_t f = 0;
  for (const auto& field : fields) {
    for (std::size_t i = 0; i < field.second.size(); ++i) {
      target.setField(result, i, f, mattreeWalk(*field.second[i], target));
    }
    ++f;
  }
  return result;
}

}  // namespace norvex
