#pragma once
// The full node tree of a device model as the worker builds it, its listing
// (one line per node: list order, path, address, flags, type) and the checks
// shared by the golden-listing tests of the models.

#include "DeviceBase.hpp"
#include "DeviceModelTestSupport.hpp"
#include "Node.hpp"
#include "SelfDescription.hpp"

#include <boost/core/demangle.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <typeinfo>

namespace norvex {
namespace test {

struct Tree {
  DeviceBase::PathMap paths;
  DeviceBase::NodeMap nodes;
};

// Both maps as the worker fills them: nodes first, then paths.
inline Tree buildTree(const SelfDescriptionBuilder& description, std::uint32_t serial, std::uint16_t family,
                      std::uint16_t interfaceType, const std::string& host = std::string()) {
  const auto model = makeModel(serial, family, interfaceType, host);
  model->parseFeatureList(description.bytes());
  Tree tree;
  model->subscribeNodes(tree.nodes);
  model->createTree(tree.paths);
  return tree;
}

// "Node<norvex::floatDeviceAll>" -> "floatDeviceAll"
inline std::string typeName(const NodeBase& node) {
  std::string name = boost::core::demangle(typeid(node).name());
  const std::string open = "norvex::Node<norvex::";
  if (name.compare(0, open.size(), open) == 0 && name.back() == '>') {
    name = name.substr(open.size(), name.size() - open.size() - 1);
  }
  return name;
}

// One line per node in listing order: list order, path, address, flags, type.
inline std::string listing(const Tree& tree) {
  std::map<std::uint32_t, std::string> lines;
  char line[256];
  for (const auto& entry : tree.nodes) {
    const NodeBase& node = *entry.second;
    std::snprintf(line, sizeof line, "%u %s 0x%08X %u %s\n", node.listOrder(), node.path().c_str(), entry.first,
                  node.flags(), typeName(node).c_str());
    lines[node.listOrder()] = line;
  }
  std::string text;
  for (const auto& entry : lines) text += entry.second;
  return text;
}

// Every path leads to the node that carries it, and every node is reached.
inline void expectMapsAgree(const Tree& tree) {
  EXPECT_EQ(tree.paths.size(), tree.nodes.size());
  for (const auto& entry : tree.paths) {
    const auto node = tree.nodes.find(entry.second);
    ASSERT_NE(tree.nodes.end(), node) << entry.first;
    EXPECT_EQ(entry.first, node->second->path());
  }
}

// The listing line by line against the golden file; the file is rewritten
// from the listing when the environment variable names a target.
inline void expectGoldenListing(const std::string& actual, const char* goldenFile, const char* writeVariable) {
  if (const char* out = std::getenv(writeVariable)) {
    std::ofstream(out) << actual;
  }
  std::ifstream file(goldenFile);
  ASSERT_TRUE(file) << goldenFile;
  std::stringstream golden;
  golden << file.rdbuf();

  std::istringstream want(golden.str());
  std::istringstream got(actual);
  std::string wantLine;
  std::string gotLine;
  for (int number = 1; std::getline(want, wantLine); ++number) {
    ASSERT_TRUE(std::getline(got, gotLine)) << "missing from line " << number << ": " << wantLine;
    ASSERT_EQ(wantLine, gotLine) << "line " << number;
  }
  EXPECT_FALSE(std::getline(got, gotLine)) << "extra line: " << gotLine;
}

}  // namespace test
}  // namespace norvex
