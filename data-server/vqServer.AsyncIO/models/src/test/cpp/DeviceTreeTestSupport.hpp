#pragma once
// The full node tree of a device model as the worker builds it, its listing
// (one line per node: list order, path, address, flags, type) and the checks
// shared by the golden-listing tests of the models.

#include "DeviceBase.hpp"
#include "DeviceModelTestSupport.hpp"
#include "FeatureList.hpp"
#include "Node.hpp"
#include "SelfDescription.hpp"

#include <gtest/gtest.h>
#include <boost/core/demangle.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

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

// A unit group of a tree (its path group) and the description key of the
// register block its units occupy.
struct UnitGroup {
  const char* group;
  const char* key;
};

// The groups whose registers all lie in one block of the self-description.
inline std::vector<UnitGroup> blockUnitGroups() {
  return {{"DEMODS", "DEMOD"},  {"OSCS", "OSC"},          {"PIDS", "PID"},        {"PLLS", "PLL"},
          {"MODS", "MOD"},      {"AUXOUTS", "AUXDAC"},    {"EXTREFS", "EXTREF"},  {"AUCARTS", "XYAU"},
          {"AUPOLARS", "RTAU"}, {"OUTPUTPWAS", "OUTPFA"}, {"INPUTPWAS", "INPFA"}, {"SIGINS", "HFIN"},
          {"BOXCARS", "BOX"}};
}

// A property of a golden listing, read from the file itself and the
// description alone (not from the model that wrote the file): group G holds
// exactly units 0 .. count - 1 of its key's block, and every register of unit
// n (the data blocks from 0xC000 up and the stream addresses aside) lies in
// base + n * stride .. base + (n + 1) * stride.
inline void expectUnitsFollowTheDescription(const char* goldenFile, const SelfDescriptionBuilder& description,
                                            const std::vector<UnitGroup>& groups) {
  const auto bytes = description.bytes();
  const FeatureList features(bytes.data(), bytes.size());
  std::map<std::string, std::map<unsigned, std::vector<std::pair<std::uint32_t, std::string>>>> units;
  std::ifstream file(goldenFile);
  ASSERT_TRUE(file) << goldenFile;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string order, path, address;
    fields >> order >> path >> address;
    // "/DEVn/GROUP/index/..."
    std::vector<std::string> parts;
    std::istringstream segments(path);
    for (std::string part; std::getline(segments, part, '/');) parts.push_back(part);
    if (parts.size() < 4 || parts[3].empty() || parts[3].find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    units[parts[2]][std::stoul(parts[3])].emplace_back(std::stoul(address, nullptr, 16), path);
  }
  for (const UnitGroup& g : groups) {
    SCOPED_TRACE(g.group);
    ASSERT_TRUE(features.has(g.key)) << g.key;
    const Payload& block = features.getPayload(g.key);
    std::vector<unsigned> numbers;
    for (const auto& unit : units[g.group]) numbers.push_back(unit.first);
    std::vector<unsigned> expected(block.count_i);
    for (unsigned n = 0; n < block.count_i; ++n) expected[n] = n;
    EXPECT_EQ(numbers, expected) << "units of " << g.key;
    for (const auto& unit : units[g.group]) {
      const std::uint64_t begin = block.baseAddress_i + std::uint64_t(unit.first) * block.stride_i;
      for (const auto& node : unit.second) {
        if (node.first >= 0xC000) continue;
        EXPECT_TRUE(node.first >= begin && node.first < begin + block.stride_i) << node.second;
      }
    }
  }
}

}  // namespace test
}  // namespace norvex
