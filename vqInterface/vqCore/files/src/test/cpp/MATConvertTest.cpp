// Conversions of nodes into MAT elements where a file does not show the
// behaviour: what is logged, what fails, which chunk is taken.

#include "LogRecorder.hpp"
#include "MATInterface.hpp"
#include "MATNodeTrees.hpp"
#include "MATVisitor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvex {
namespace {

using test::nodeOf;
using test::scopeWave;

const MATStruct& asStruct(const MATElementPtr& element) {
  const auto* s = dynamic_cast<const MATStruct*>(element.get());
  if (s == nullptr) throw std::runtime_error("not a structure");
  return *s;
}

// Element of field `name` in column `column` of a structure.
MATElementPtr field(const MATElementPtr& element, const std::string& name, std::size_t column = 0) {
  const MATStruct& s = asStruct(element);
  const auto at = std::find(s.fieldNames_i.begin(), s.fieldNames_i.end(), name) - s.fieldNames_i.begin();
  return s.elements().at(s.firstElement_i + column * s.fieldCount_i + std::size_t(at));
}

// The values of an array, also of one that reads them from a node's records
// as it is written.
template <typename T>
std::vector<T> values(const MATElementPtr& element) {
  if (const auto* gathered = dynamic_cast<const MATGatheredArray*>(element.get())) {
    EXPECT_EQ(gathered->valueSize(), sizeof(T));
    std::vector<T> out(gathered->count());
    if (!out.empty()) gathered->fill(0, out.size(), out.data());
    return out;
  }
  return dynamic_cast<const MATArray<T>&>(*element).data_i;
}

TEST(MATConvert, ChunkHeaderWarnings) {
  const struct {
    bool dataloss, blockloss, invalid;
    std::vector<std::string> logged;
  } cases[] = {
      {true,
       false,
       true,
       {"Data loss detected. Check data loss indicators.", "Timestamp delta detected. Timestamp data may be invalid."}},
      {false, true, false, {}},
      {false, false, true, {"Timestamp delta detected. Timestamp data may be invalid."}},
  };
  for (const auto& c : cases) {
    test::LogRecorder log;
    ContinousTime header;
    header.dataloss = c.dataloss;
    header.blockloss = c.blockloss;
    header.invalidtimestamp = c.invalid;
    const MATElementPtr time = MATInterface(header).getElement();
    EXPECT_EQ(log.startingWith(logging::warning, ""), c.logged);
    EXPECT_EQ(asStruct(time).fieldNames_i,
              (std::vector<std::string>{"trigger", "dataloss", "blockloss", "invalidtimestamp"}));
  }
}

// Which records a node gives: the newest chunk, or the latest record when
// asked for and the newest chunk is empty.
TEST(MATConvert, NodeShapeTakesTheNewestChunkOrTheLatestRecord) {
  auto node = nodeOf<vqDemodSample>({{test::demod(1, 1, 1, 1)}, {test::demod(2, 2, 2, 2)}, {}});
  node->chunks().back()->trigger = 9;
  node->setLastSample(test::demod(3, 3, 3, 3));
  const MATElementPtr asEmpty = MATInterface(*node, false).getElement();
  EXPECT_TRUE(values<std::uint64_t>(field(asEmpty, "timestamp")).empty());
  EXPECT_EQ(values<std::uint64_t>(field(field(asEmpty, "time"), "trigger")), std::vector<std::uint64_t>{9});
  const MATElementPtr asLatest = MATInterface(*node, true).getElement();
  EXPECT_EQ(values<std::uint64_t>(field(asLatest, "timestamp")), std::vector<std::uint64_t>{3});
  EXPECT_EQ(values<std::uint64_t>(field(field(asLatest, "time"), "trigger")), std::vector<std::uint64_t>{0});
  EXPECT_EQ(node->chunks().back()->samples.size(), 0u) << "the node is not changed";
  node->chunks().pop_back();
  EXPECT_EQ(values<std::uint64_t>(field(MATInterface(*node, true).getElement(), "timestamp")),
            std::vector<std::uint64_t>{2});
}

TEST(MATConvert, ScopeSampleFormatsTwoAndThreeFailTheConversion) {
  for (std::uint8_t format : {2, 3, 6, 7}) {
    auto node = nodeOf<vqScopeWave>({{scopeWave(0, 1, 1, {1}), scopeWave(format, 1, 1, {1})}});
    try {
      MATVisitor visitor;
      node->accept(visitor);
      ADD_FAILURE() << "format " << int(format) << " converted";
    } catch (const VQException& e) {
      EXPECT_EQ(std::string(e.what()), "Not supported scope sample format " + std::to_string(format));
    }
    // The legacy layout does not look at the format.
    auto legacy = nodeOf<vqScopeWave>({{scopeWave(format, 1, 1, {1})}}, false, false);
    EXPECT_EQ(values<std::int16_t>(field(MATInterface(*legacy, false).getElement(), "wave")),
              std::vector<std::int16_t>{1});
  }
  // Counts the format cannot hold are refused before anything is allocated.
  auto huge = nodeOf<vqScopeWave>({{scopeWave(0, 4, std::uint64_t(1) << 31, {})}});
  EXPECT_THROW(MATInterface(*huge, false), VQException);
}

// Cluster fields follow the first cluster's own order of names.
TEST(MATConvert, ClusterFieldsInTheFirstClustersOrder) {
  vqAnyCluster cluster;
  for (const char* name : {"zeta", "alpha", "mid", "b", "a"}) cluster.elements[name] = {1.0};
  std::vector<std::string> expected{"timestamp"};
  for (const auto& entry : cluster.elements) expected.push_back(entry.first);
  auto node = nodeOf<vqAnyCluster>({{cluster}});
  EXPECT_EQ(asStruct(MATInterface(*node, false).getElement()).fieldNames_i, expected);
}

}  // namespace
}  // namespace norvex
