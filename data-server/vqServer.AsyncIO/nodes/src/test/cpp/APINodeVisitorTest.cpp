// The client bodies APINodeVisitor writes for the scalar and text kinds,
// decoded back with an independent reader.

#include "NodeTestSupport.hpp"

#include "APINodeVisitor.hpp"
#include "Node.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {
namespace {

using nodetest::BodyHead;
using nodetest::BodyReader;

const std::string kPath20 = "/DEV1234/DEMODS/0/XY";  // 20 bytes

struct Written {
  std::vector<std::uint8_t> body;
  std::uint64_t lastTimestamp;
};

Written visitOnce(NodeBase& node, std::uint64_t maxPayload, bool lastValueOnly, bool withTimestamps,
                  std::uint64_t startTimestamp = 0) {
  Written w;
  APINodeVisitor visitor(w.body, maxPayload, lastValueOnly, withTimestamps);
  visitor.lastTimestamp_i = startTimestamp;
  node.accept(visitor);
  w.lastTimestamp = visitor.lastTimestamp_i;
  return w;
}

TEST(APINodeVisitorScalar, GetReplyWritesTheCurrentValue) {
  struct Case {
    const char* name;
    std::shared_ptr<NodeBase> node;
    bool withTimestamps;
    std::uint16_t valueType;
    std::uint64_t valueBits;  // the record's 8 value bytes as an integer
  };
  auto int32Node = std::make_shared<Node<int32DeviceAll>>("/DEV1/I", 1, 0);
  int32Node->set(-1.0, 40);
  auto uint32Node = std::make_shared<Node<uint32DeviceAll>>("/DEV1/U", 1, 0);
  uint32Node->set(4294967295.0, 40);
  auto doubleNode = std::make_shared<Node<doubleDeviceAll>>("/DEV1/D", 1, 0);
  doubleNode->set(0.5, 40);
  const Case cases[] = {
      {"int32 -1 widens with sign", int32Node, false, 2, 0xFFFFFFFFFFFFFFFFull},
      {"uint32 max widens without sign", uint32Node, false, 2, 4294967295ull},
      {"double", doubleNode, false, 1, 0x3FE0000000000000ull},
      {"int32 with time stamp", int32Node, true, 33, 0xFFFFFFFFFFFFFFFFull},
      {"double with time stamp", doubleNode, true, 32, 0x3FE0000000000000ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Written w = visitOnce(*c.node, 65536, true, c.withTimestamps, 3);
    BodyReader in(w.body);
    const BodyHead head = nodetest::readHead(in);
    EXPECT_EQ(head.valueType, c.valueType);
    EXPECT_EQ(head.count, 1u);
    EXPECT_EQ(head.path, c.node->path());
    if (c.withTimestamps) {
      EXPECT_EQ(in.u64(), 40u);
    }
    EXPECT_EQ(in.u64(), c.valueBits);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(w.lastTimestamp, 3u);   // a get reply leaves it alone
    EXPECT_FALSE(c.node->allSent());  // and the sent count too
  }
}

TEST(APINodeVisitorScalar, StreamingSplitsAtTheLimit) {
  struct Case {
    const char* name;
    bool withTimestamps;
    std::uint64_t maxPayload;
    std::vector<std::uint32_t> bodyCounts;
  };
  const Case cases[] = {
      {"nine then one", false, 100, {9, 1}},
      {"16-byte records", true, 100, {4, 4, 2}},
      {"everything fits", false, 65536, {10}},
      {"room for less than one record still sends one", true, 30, std::vector<std::uint32_t>(10, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node<doubleDeviceAll> node(kPath20, 1, SAMPLE_READ);
    for (int i = 0; i < 10; ++i) node.set(i * 1.5, 1000 + i);

    std::uint64_t expectedIndex = 0;
    for (std::uint32_t expectedCount : c.bodyCounts) {
      ASSERT_FALSE(node.allSent());
      const Written w = visitOnce(node, c.maxPayload, false, c.withTimestamps);
      BodyReader in(w.body);
      const BodyHead head = nodetest::readHead(in);
      EXPECT_EQ(head.valueType, c.withTimestamps ? 32u : 1u);
      EXPECT_EQ(head.path, kPath20);
      ASSERT_EQ(head.count, expectedCount);
      for (std::uint32_t k = 0; k < head.count; ++k, ++expectedIndex) {
        if (c.withTimestamps) {
          EXPECT_EQ(in.u64(), 1000 + expectedIndex);
        }
        EXPECT_EQ(in.f64(), expectedIndex * 1.5);
      }
      EXPECT_EQ(in.remaining(), 0u);
      EXPECT_EQ(w.lastTimestamp, 1000 + expectedIndex - 1);
      if (c.maxPayload >= 8 + kPath20.size() + 8) {
        EXPECT_LE(w.body.size(), c.maxPayload);
      }
    }
    EXPECT_TRUE(node.allSent());
    const Written idle = visitOnce(node, c.maxPayload, false, c.withTimestamps, 77);
    EXPECT_TRUE(idle.body.empty());
    EXPECT_EQ(idle.lastTimestamp, 77u);
  }
}

TEST(APINodeVisitorScalar, IntegerSamplesWidenInStreaming) {
  Node<int32DeviceAll> s("/DEV1/S", 1, 0);
  s.set(-5.0, 1);
  s.set(2147483647.0, 2);
  Node<uint32DeviceAll> u("/DEV1/U", 1, 0);
  u.set(4294967295.0, 3);

  const Written ws = visitOnce(s, 65536, false, true);
  BodyReader in(ws.body);
  BodyHead head = nodetest::readHead(in);
  EXPECT_EQ(head.valueType, 33u);
  ASSERT_EQ(head.count, 2u);
  EXPECT_EQ(in.u64(), 1u);
  EXPECT_EQ(in.i64(), -5);
  EXPECT_EQ(in.u64(), 2u);
  EXPECT_EQ(in.i64(), 2147483647);

  const Written wu = visitOnce(u, 65536, false, false);
  BodyReader inU(wu.body);
  head = nodetest::readHead(inU);
  EXPECT_EQ(head.valueType, 2u);
  ASSERT_EQ(head.count, 1u);
  EXPECT_EQ(inU.i64(), 4294967295);
  EXPECT_EQ(wu.lastTimestamp, 3u);
}

struct TextRecord {
  std::uint64_t timeStamp;
  std::string value;
};

std::vector<TextRecord> readTextBody(const std::vector<std::uint8_t>& body, bool withTimestamps,
                                     const std::string& path) {
  BodyReader in(body);
  const BodyHead head = nodetest::readHead(in);
  EXPECT_EQ(head.valueType, withTimestamps ? 38u : 7u);
  EXPECT_EQ(head.path, path);
  std::vector<TextRecord> records;
  for (std::uint32_t i = 0; i < head.count; ++i) {
    TextRecord r{0, {}};
    if (withTimestamps) r.timeStamp = in.u64();
    r.value = in.text(in.u32());
    records.push_back(r);
  }
  EXPECT_EQ(in.remaining(), 0u);
  return records;
}

TEST(APINodeVisitorText, CurrentValueWhenNothingIsBuffered) {
  for (bool lastValueOnly : {true, false}) {
    for (bool withTimestamps : {false, true}) {
      Node<StringDeviceAll> node("/VQ/DEVICES/VISIBLE", 1, StringDeviceAll(12, "dev1,dev2"), SERVER_SIDE);
      const Written w = visitOnce(node, 65536, lastValueOnly, withTimestamps);
      const auto records = readTextBody(w.body, withTimestamps, "/VQ/DEVICES/VISIBLE");
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].value, "dev1,dev2");
      if (withTimestamps) {
        EXPECT_EQ(records[0].timeStamp, 12u);
      }
      EXPECT_EQ(w.lastTimestamp, 12u);
    }
  }
}

// Streams a text node the way the session's push does: one body per visit
// while unsent entries remain; the number of visits is bounded.
std::vector<std::vector<TextRecord>> drain(Node<StringDeviceAll>& node, std::uint64_t maxPayload, bool withTimestamps,
                                           std::vector<std::size_t>* bodySizes = nullptr) {
  std::vector<std::vector<TextRecord>> bodies;
  for (int visits = 0; visits < 100 && !node.allSent(); ++visits) {
    const Written w = visitOnce(node, maxPayload, false, withTimestamps);
    if (w.body.empty()) {
      ADD_FAILURE() << "a visit of a node with unsent entries wrote nothing";
      break;
    }
    if (bodySizes) bodySizes->push_back(w.body.size());
    bodies.push_back(readTextBody(w.body, withTimestamps, node.path()));
    EXPECT_EQ(w.lastTimestamp, bodies.back().empty() ? 0 : node.samples()[node.sentCount() - 1].timeStamp);
  }
  EXPECT_TRUE(node.allSent());
  return bodies;
}

TEST(APINodeVisitorText, EntriesSplitBetweenBodies) {
  const std::string path = "/VQ/LOG";  // 7 bytes: body head 15 bytes
  struct Case {
    const char* name;
    bool withTimestamps;
    std::uint64_t maxPayload;
    std::vector<std::string> entries;
    std::vector<std::size_t> entriesPerBody;
  };
  const std::string ten(10, 'a');
  const std::string big(1000, 'z');
  const Case cases[] = {
      // head 15 + 3 records of 14 = 57
      {"all fit", false, 57, {ten, ten, ten}, {3}},
      {"one byte short splits", false, 56, {ten, ten, ten}, {2, 1}},
      {"with time stamps", true, 15 + 22 * 2, {ten, ten, ten}, {2, 1}},
      {"oversized entry goes whole, alone", false, 100, {ten, big, ten, ten}, {1, 1, 2}},
      {"oversized first entry", true, 100, {big, ten}, {1, 1}},
      {"oversized last entry", false, 100, {ten, ten, big}, {2, 1}},
      {"two oversized entries", false, 100, {big, big}, {1, 1}},
      {"empty texts", false, 15 + 4, {"", "", ""}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node<StringDeviceAll> node(path, 1, 0);
    for (std::size_t i = 0; i < c.entries.size(); ++i) node.set(c.entries[i], 500 + i);
    std::vector<std::size_t> sizes;
    const auto bodies = drain(node, c.maxPayload, c.withTimestamps, &sizes);
    ASSERT_EQ(bodies.size(), c.entriesPerBody.size());
    std::size_t next = 0;
    for (std::size_t b = 0; b < bodies.size(); ++b) {
      ASSERT_EQ(bodies[b].size(), c.entriesPerBody[b]) << "body " << b;
      // Within the limit, unless the body is a single entry that alone exceeds it.
      if (bodies[b].size() > 1) {
        EXPECT_LE(sizes[b], c.maxPayload);
      }
      for (const TextRecord& r : bodies[b]) {
        EXPECT_EQ(r.value, c.entries[next]);
        if (c.withTimestamps) {
          EXPECT_EQ(r.timeStamp, 500 + next);
        }
        ++next;
      }
    }
    EXPECT_EQ(next, c.entries.size());
  }
}

// A text far larger than the session's data-message limit used to end the
// session; it now goes out in one larger body and the node's later entries
// follow in later bodies.
TEST(APINodeVisitorText, OversizedValueDoesNotStallLaterPushes) {
  const std::uint64_t sessionBufferSize = 32768;
  const std::string huge(3 * sessionBufferSize, 'h');

  Node<StringDeviceAll> getCopy("/VQ/HUGE", 1, StringDeviceAll(4, huge), 0);
  const Written get = visitOnce(getCopy, sessionBufferSize, true, true);
  const auto value = readTextBody(get.body, true, "/VQ/HUGE");
  ASSERT_EQ(value.size(), 1u);
  EXPECT_EQ(value[0].value, huge);

  // The session's road: the collecting node hands over to the output copy,
  // which the push drains.
  Node<StringDeviceAll> collecting("/VQ/HUGE", 1, 0);
  Node<StringDeviceAll> output("/VQ/HUGE", 1, 0);
  collecting.set(huge, 1);
  collecting.set(std::string("after"), 2);
  collecting.swapData(output);
  std::vector<std::size_t> sizes;
  const auto bodies = drain(output, sessionBufferSize, false, &sizes);
  ASSERT_EQ(bodies.size(), 2u);
  ASSERT_EQ(bodies[0].size(), 1u);
  EXPECT_EQ(bodies[0][0].value, huge);
  EXPECT_GT(sizes[0], sessionBufferSize);
  ASSERT_EQ(bodies[1].size(), 1u);
  EXPECT_EQ(bodies[1][0].value, "after");

  // Later entries stream as usual.
  collecting.set(std::string("later"), 3);
  collecting.swapData(output);
  const auto later = drain(output, sessionBufferSize, false);
  ASSERT_EQ(later.size(), 1u);
  ASSERT_EQ(later[0].size(), 1u);
  EXPECT_EQ(later[0][0].value, "later");
}

}  // namespace
}  // namespace norvex
