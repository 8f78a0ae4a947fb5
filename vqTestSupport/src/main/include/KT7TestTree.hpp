#pragma once
// Fixture for the older server's tests: a tree registered with the
// dispatcher from a table of paths. Header-only; the including test links the
// older server's dispatcher module.

#include "DispatcherOld.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {

struct KT7NodeRow {
  std::string path;  // below the tree root, for example "ABOUT/REVISION"
  bool endpoint;
  bool nolist;
  unsigned answers = answers::kAll;  // the requests the tree's owner answers for an endpoint
};

// Registers a tree (root name given) whose nodes come from the rows; removes
// it again on destruction. Requests addressed to it wait in `request`.
class KT7TestTree {
public:
  using Fifo = BufferFifo<128u, 65536u>;

  KT7TestTree(std::int32_t id, const std::string& rootName, const std::vector<KT7NodeRow>& rows)
      : reply(std::make_shared<Fifo>()), request(std::make_shared<Fifo>()) {
    DispatcherTreeAdder adder(id, reply, request);
    tree = adder.tree();
    adder.root()->setName(rootName, false);
    nodes[""] = adder.root();
    for (const KT7NodeRow& row : rows) {
      const std::size_t slash = row.path.rfind('/');
      const std::string parentPath = slash == std::string::npos ? "" : row.path.substr(0, slash);
      auto node = std::make_shared<TreeNode>();
      node->setName(row.path.substr(slash == std::string::npos ? 0 : slash + 1), false);
      if (row.nolist) node->setProperty("nolist", true);
      TreeNode::addChild(nodes.at(parentPath), node);
      if (row.endpoint) {
        DispatcherTreeAddEndpoint(tree, node, 0, nullptr);
        node->endpoint->answers = row.answers;
      }
      nodes[row.path] = node;
    }
  }
  ~KT7TestTree() { DispatcherTreeRemover remover(tree); }
  KT7TestTree(const KT7TestTree&) = delete;
  KT7TestTree& operator=(const KT7TestTree&) = delete;

  // Every request record queued so far, oldest first.
  std::vector<std::vector<std::uint8_t>> takeRequests() {
    std::vector<std::vector<std::uint8_t>> records;
    while (true) {
      FifoReader reader(request, 0);
      if (!reader.valid()) break;
      records.emplace_back(reader.data(), reader.data() + reader.length());
      reader.commit();
    }
    return records;
  }

  std::int32_t endpointId(const std::string& path) const { return nodes.at(path)->endpoint->id; }

  std::shared_ptr<Fifo> reply;
  std::shared_ptr<Fifo> request;
  std::shared_ptr<DispatcherTree> tree;
  std::map<std::string, std::shared_ptr<TreeNode>> nodes;
};

}  // namespace test
}  // namespace norvex
