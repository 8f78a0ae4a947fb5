#pragma once
// A node of the older server's published trees: a name derived from a base
// name and an index, ordered children, a weak parent link, an optional
// dispatcher endpoint and the node's self-description as properties.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace norvex {

struct Endpoint;

class TreeNode {
public:
  template <class T>
  struct EnumEntryT {
    EnumEntryT(std::string n, T v, std::string d) : name(std::move(n)), value(v), description(std::move(d)) {}
    std::string name;
    T value;
    std::string description;
  };
  using EnumEntry = EnumEntryT<long long>;

  // Points into a static table of entries; copies share it.
  template <class T>
  struct PropertyEnum {
    std::int64_t count = 0;
    const EnumEntryT<T>* entries = nullptr;
  };

  using PropertyValue =
      std::variant<std::int64_t, double, bool, std::string, PropertyEnum<long long>, PropertyEnum<double>>;

  TreeNode() = default;
  virtual ~TreeNode() = default;
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;

  virtual int getType() const { return typeCode; }

  void setName(const std::string& base, bool isIndexed);
  void updateName();
  void setIndex(std::uint32_t newIndex);
  static std::shared_ptr<TreeNode> addChild(const std::shared_ptr<TreeNode>& parent,
                                            const std::shared_ptr<TreeNode>& child);
  void removeChild(const std::shared_ptr<TreeNode>& child);
  std::shared_ptr<TreeNode> childAt(std::uint32_t position) const;
  void sortChildren();

  void setProperty(const std::string& key, std::int64_t value) { properties[key] = value; }
  void setProperty(const std::string& key, int value) { properties[key] = static_cast<std::int64_t>(value); }
  void setProperty(const std::string& key, double value) { properties[key] = value; }
  void setProperty(const std::string& key, bool value) { properties[key] = value; }
  void setProperty(const std::string& key, const std::string& value) { properties[key] = value; }
  void setProperty(const std::string& key, const char* value) { properties[key] = std::string(value); }
  void setProperty(const std::string& key, PropertyEnum<long long> value) { properties[key] = value; }
  void setProperty(const std::string& key, PropertyEnum<double> value) { properties[key] = value; }
  // False (output untouched) when absent; throws std::bad_variant_access when
  // the key holds another kind.
  bool getProperty(const std::string& key, std::int64_t& out) const { return get(key, out); }
  bool getProperty(const std::string& key, bool& out) const { return get(key, out); }
  bool getProperty(const std::string& key, std::string& out) const { return get(key, out); }

  std::shared_ptr<Endpoint> endpoint;
  std::string name;
  std::string baseName;
  bool indexed = false;
  std::vector<std::shared_ptr<TreeNode>> children;
  std::weak_ptr<TreeNode> parent;
  std::uint32_t index = 0xFFFFFFFFu;
  std::int32_t sortKey = -1;
  std::int32_t typeCode = -1;
  std::map<std::string, PropertyValue> properties;

private:
  template <class T>
  bool get(const std::string& key, T& out) const {
    const auto found = properties.find(key);
    if (found == properties.end()) return false;
    out = std::get<T>(found->second);
    return true;
  }
};

// True when the boolean property is present and set.
bool nodeFlag(const TreeNode& node, const std::string& key);

}  // namespace norvex
