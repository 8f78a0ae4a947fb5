#pragma once
// Small readers of what the device layer leaves behind: the value records in
// its RD FIFO and the nodes of its tree by path.

#include "DeviceState.hpp"
#include "LogRecorder.hpp"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace norvex {
namespace test {

struct ValueRecord {
  std::uint16_t reference;
  std::uint16_t session;
  std::int32_t EPId;
  std::uint16_t type;
  std::uint16_t flags;
  std::vector<std::uint8_t> value;

  std::int64_t integer() const {
    std::int64_t v = 0;
    std::memcpy(&v, value.data(), 8);
    return v;
  }
  double number() const {
    double v = 0;
    std::memcpy(&v, value.data(), 8);
    return v;
  }
  std::string text() const { return std::string(value.begin() + 4, value.end()); }
};

inline std::vector<ValueRecord> takeRecords(const std::shared_ptr<VQFifo>& fifo) {
  std::vector<ValueRecord> records;
  for (;;) {
    FifoReader reader(fifo, 0);
    if (!reader.valid()) break;
    const std::uint8_t* d = reader.data();
    ValueRecord r;
    std::memcpy(&r.reference, d, 2);
    std::memcpy(&r.session, d + 2, 2);
    std::memcpy(&r.EPId, d + 4, 4);
    std::memcpy(&r.type, d + 8, 2);
    std::memcpy(&r.flags, d + 10, 2);
    r.value.assign(d + 12, d + reader.length());
    records.push_back(r);
    reader.commit();
  }
  return records;
}

// Every property of a node, kind and value, in key order: what a client
// listing the tree reads.
inline std::string propertiesOf(const TreeNode& node) {
  std::string out;
  for (const auto& [key, value] : node.properties) {
    if (!out.empty()) out += "|";
    out += key + "=";
    char number[64];
    switch (value.index()) {
      case 0: out += "i:" + std::to_string(std::get<std::int64_t>(value)); break;
      case 1:
        std::snprintf(number, sizeof number, "%.17g", std::get<double>(value));
        out += std::string("d:") + number;
        break;
      case 2: out += std::get<bool>(value) ? "b:1" : "b:0"; break;
      case 3: out += "s:" + std::get<std::string>(value); break;
      case 4: out += "e:" + std::to_string(std::get<TreeNode::PropertyEnum<long long>>(value).count); break;
      default: out += "?"; break;
    }
  }
  return out;
}

// The node below `root` at a path such as "SYSTEM/EXTCLK"; null when absent.
inline std::shared_ptr<TreeNode> nodeAt(const std::shared_ptr<TreeNode>& root, const std::string& path) {
  std::shared_ptr<TreeNode> node = root;
  std::istringstream parts(path);
  for (std::string part; node && std::getline(parts, part, '/');) {
    std::shared_ptr<TreeNode> next;
    for (const auto& child : node->children) {
      if (child->name == part) next = child;
    }
    node = next;
  }
  return node;
}

// A node as a client lists it: its path below a group's branch, its sort
// position, its node type and every property (as propertiesOf writes them).
struct DocumentedNode {
  const char* path;
  std::int32_t sortKey;
  std::int32_t typeCode;
  const char* properties;
};

// What the nodes below `root` at `prefix` + each row's path say otherwise
// than their rows: one sentence each, none when every node agrees.
template <std::size_t N>
std::vector<std::string> documentationMisses(const std::shared_ptr<TreeNode>& root, const std::string& prefix,
                                             const DocumentedNode (&rows)[N]) {
  std::vector<std::string> misses;
  for (const DocumentedNode& row : rows) {
    const std::string path = prefix + row.path;
    const auto node = nodeAt(root, path);
    if (!node) {
      misses.push_back(path + ": no such node");
      continue;
    }
    if (node->sortKey != row.sortKey) misses.push_back(path + ": sort key " + std::to_string(node->sortKey));
    if (node->typeCode != row.typeCode) misses.push_back(path + ": node type " + std::to_string(node->typeCode));
    const std::string properties = propertiesOf(*node);
    if (properties != row.properties) misses.push_back(path + ": properties " + properties);
  }
  return misses;
}

inline std::vector<std::string> childNames(const std::shared_ptr<TreeNode>& node) {
  std::vector<std::string> names;
  for (const auto& child : node->children) names.push_back(child->name);
  return names;
}

// A device message as the server core writes it.
inline std::vector<std::uint8_t> deviceMessage(std::int32_t EPId, std::uint16_t type, std::int64_t value = 0,
                                               const std::vector<std::uint8_t>& bytes = {}) {
  std::vector<std::uint8_t> m(12, 0);
  m[0] = 7;  // reference
  m[2] = 3;  // session
  std::memcpy(m.data() + 4, &EPId, 4);
  std::memcpy(m.data() + 8, &type, 2);
  if (type == 7) {
    const std::uint32_t n = std::uint32_t(bytes.size());
    m.resize(16 + n);
    std::memcpy(m.data() + 12, &n, 4);
    std::memcpy(m.data() + 16, bytes.data(), n);
  } else if (type == 1 || type == 2) {
    m.resize(20);
    std::memcpy(m.data() + 12, &value, 8);
  }
  return m;
}

inline bool queueMessage(vqDevice& dev, const std::vector<std::uint8_t>& message) {
  FifoWriter writer(dev.wrFifo_i, std::uint32_t(message.size()));
  if (!writer.valid()) return false;
  writer.commit(message.data(), std::uint32_t(message.size()));
  return true;
}

inline bool logged(const LogRecorder& log, const std::string& text) {
  for (const auto& line : log.lines()) {
    if (line.text.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace test
}  // namespace norvex
