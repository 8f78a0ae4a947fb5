// What a set of a number writes to the device for every integer node of both
// device models: truncated toward zero, and beyond the node's type the end
// nearest to the number. A scope delay of 1e12 points is the largest delay,
// never -2147483648; a harmonic of -5 is 0 (the device then takes its
// smallest), never 4294967291.

#include "DeviceBrandol.hpp"
#include "DeviceTreeTestSupport.hpp"
#include "DeviceVosmer.hpp"
#include "GlobalState.hpp"
#include "LittleEndian.hpp"
#include "Node.hpp"
#include "SelfDescription.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace norvex {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The device word each number must give, by type: signed 32, unsigned 32
// and unsigned 64 bits.
struct Case {
  double typed;
  std::int64_t int32;
  std::uint64_t uint32;
  std::uint64_t uint64;
};
constexpr std::int64_t kI32Min = -2147483648LL;
constexpr std::int64_t kI32Max = 2147483647LL;
constexpr std::uint64_t kU32Max = 4294967295ULL;
constexpr std::uint64_t kU64Max = 18446744073709551615ULL;
const Case kCases[] = {
    {-5.0, -5, 0, 0},
    {0.0, 0, 0, 0},
    {2.9, 2, 2, 2},
    {-2.9, -2, 0, 0},
    {3e9, kI32Max, 3000000000ULL, 3000000000ULL},
    {1e12, kI32Max, kU32Max, 1000000000000ULL},
    {-1e12, kI32Min, 0, 0},
    {1e30, kI32Max, kU32Max, kU64Max},
    {-kInf, kI32Min, 0, 0},
    {kInf, kI32Max, kU32Max, kU64Max},
};

// The node's device word after a set of `typed`, read from the bytes the
// set path writes (a copy of the tree's node, as the worker encodes it).
std::uint64_t deviceWord(const NodeBase& node, const std::string& type, double typed) {
  const std::shared_ptr<NodeBase> encoder = node.cloneValue();
  encoder->set(typed, 0);
  std::vector<std::uint8_t> bytes;
  encoder->serializeCurrent(bytes, GlobalState());
  if (type == "uint64DeviceAll") return le::getU64(bytes.data());
  if (type == "int32DeviceAll") return static_cast<std::uint64_t>(static_cast<std::int64_t>(le::getI32(bytes.data())));
  return le::getU32(bytes.data());
}

void expectEveryIntegerNodeClamps(const test::Tree& tree, std::size_t atLeast) {
  std::size_t integers = 0;
  for (const auto& entry : tree.nodes) {
    const NodeBase& node = *entry.second;
    const std::string type = test::typeName(node);
    if (type != "int32DeviceAll" && type != "uint32DeviceAll" && type != "uint64DeviceAll") continue;
    ++integers;
    for (const Case& c : kCases) {
      const std::uint64_t want = type == "int32DeviceAll"    ? static_cast<std::uint64_t>(c.int32)
                                 : type == "uint32DeviceAll" ? c.uint32
                                                             : c.uint64;
      EXPECT_EQ(deviceWord(node, type, c.typed), want) << node.path() << " (" << type << ") set to " << c.typed;
    }
    EXPECT_THROW(deviceWord(node, type, std::numeric_limits<double>::quiet_NaN()), VQException) << node.path();
  }
  // The walk reached the models' integer nodes, not a handful.
  EXPECT_GE(integers, atLeast);
}

TEST(IntegerNodeSet, EveryBrandolIntegerNodeClampsToItsType) {
  expectEveryIntegerNodeClamps(test::buildTree(test::brandolDescription(), 2001, FAMILY_QMB, INTERFACE_1GBE), 100);
}

TEST(IntegerNodeSet, EveryVosmerIntegerNodeClampsToItsType) {
  expectEveryIntegerNodeClamps(test::buildTree(test::vosmerDescription(), 3001, FAMILY_PCIE, INTERFACE_PCIE), 100);
}

}  // namespace
}  // namespace norvex
