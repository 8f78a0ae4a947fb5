// Tagged get requests queued in nodes, the reply records they become and the
// data body that carries the records to the client.

#include "NodeTestSupport.hpp"

#include "APINodeVisitor.hpp"
#include "AsyncReplyBody.hpp"
#include "Node.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace norvex {
namespace {

using nodetest::BodyReader;

struct DecodedReply {
  std::uint64_t stamp;
  std::uint64_t sampleTimeStamp;
  std::uint16_t command;
  std::uint16_t result;
  std::uint32_t tag;
};

std::vector<DecodedReply> decodeReplyBody(const std::vector<std::uint8_t>& body) {
  BodyReader in(body);
  const nodetest::BodyHead head = nodetest::readHead(in);
  EXPECT_EQ(head.valueType, 50u);
  EXPECT_EQ(head.path, "/SESSION/ASYNCREPLY");
  EXPECT_EQ(in.remaining(), 24u * head.count);
  std::vector<DecodedReply> replies;
  for (std::uint32_t i = 0; i < head.count; ++i) {
    DecodedReply r;
    r.stamp = in.u64();
    r.sampleTimeStamp = in.u64();
    r.command = in.u16();
    r.result = in.u16();
    r.tag = in.u32();
    replies.push_back(r);
  }
  return replies;
}

// A router clock that returns the given readings in turn (then the last one).
struct ScriptedClock {
  std::deque<std::uint64_t> readings;
  std::uint64_t operator()() {
    const std::uint64_t now = readings.front();
    if (readings.size() > 1) readings.pop_front();
    return now;
  }
};

TEST(AsyncReplyNode, TagsWaitForTheirSamples) {
  Node<doubleDeviceAll> node("/DEV1/D", 1, 0);
  node.pushAsyncTag(1);  // nothing buffered: nothing to answer with
  EXPECT_TRUE(node.asyncTags().empty());

  node.set(1.0, 50);
  node.pushAsyncTag(2);
  node.updateTimeStamp(20);  // a later request may note an earlier stamp
  node.pushAsyncTag(3);
  node.set(2.0, 60);
  node.pushAsyncTag(4);

  VQAsyncReplyList replies;
  node.popAsyncReplies(30, replies);  // the front (50) is later: nothing, although 20 qualifies
  EXPECT_TRUE(replies.empty());
  EXPECT_EQ(node.asyncTags().size(), 3u);

  node.popAsyncReplies(55, replies);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].tag, 2u);
  EXPECT_EQ(replies[0].sampleTimeStamp, 50u);
  EXPECT_EQ(replies[1].tag, 3u);
  EXPECT_EQ(replies[1].sampleTimeStamp, 20u);
  for (const VQAsyncReply& r : replies) {
    EXPECT_EQ(r.timeStamp, 0u);
    EXPECT_EQ(r.command, 6u);
    EXPECT_EQ(r.resultCode, 0u);
  }

  node.popAsyncReplies(60, replies);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[2].tag, 4u);
  EXPECT_TRUE(node.asyncTags().empty());
}

TEST(AsyncReplyBody, Layout) {
  struct Case {
    const char* name;
    std::vector<VQAsyncReply> records;
    std::deque<std::uint64_t> clock;
    std::vector<std::uint64_t> stamps;
  };
  const VQAsyncReply get{999, 7, 6, 0, 0xDEADBEEF};  // its own time stamp is ignored
  const VQAsyncReply refused{0, 0, 6, 0x800E, 0};
  const VQAsyncReply subscribed{0, 0, 4, 0, 12};
  const Case cases[] = {
      {"empty", {}, {100}, {}},
      {"one record", {get}, {100, 100}, {100}},
      {"same microsecond", {get, refused, subscribed}, {100, 100}, {100, 101, 102}},
      {"clock moves on", {get, refused}, {100, 105, 107}, {105, 107}},
      {"clock reads earlier than the start", {get, refused}, {100, 90, 95}, {100, 101}},
      {"clock at zero", {get, refused}, {0, 5}, {5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> body;
    writeAsyncReplies(c.records, body, ScriptedClock{c.clock});
    EXPECT_EQ(body.size(), 27u + 24u * c.records.size());
    const auto decoded = decodeReplyBody(body);
    ASSERT_EQ(decoded.size(), c.records.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      EXPECT_EQ(decoded[i].stamp, c.stamps[i]);
      EXPECT_EQ(decoded[i].sampleTimeStamp, c.records[i].sampleTimeStamp);
      EXPECT_EQ(decoded[i].command, c.records[i].command);
      EXPECT_EQ(decoded[i].result, c.records[i].resultCode);
      EXPECT_EQ(decoded[i].tag, c.records[i].tag);
    }
  }
}

// The push's order: the node's samples first, then the replies up to the
// last written time stamp; later requests wait for the next body.
TEST(AsyncReplyBody, RepliesFollowTheStreamedSamples) {
  Node<doubleDeviceAll> node("/DEV1/D", 1, SAMPLE_READ);
  std::vector<std::uint8_t> payload;
  const std::string path = node.path();
  const std::uint64_t oneRecordBody = 8 + path.size() + 8;  // room for exactly one sample

  node.set(1.0, 10);
  node.pushAsyncTag(21);
  node.set(2.0, 20);
  node.pushAsyncTag(22);

  APINodeVisitor first(payload, oneRecordBody, false, false);
  node.accept(first);
  EXPECT_EQ(first.lastTimestamp_i, 10u);
  VQAsyncReplyList replies;
  node.popAsyncReplies(first.lastTimestamp_i, replies);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].tag, 21u);

  payload.clear();
  APINodeVisitor second(payload, oneRecordBody, false, false);
  node.accept(second);
  replies.clear();
  node.popAsyncReplies(second.lastTimestamp_i, replies);
  std::vector<std::uint8_t> body;
  writeAsyncReplies(replies, body, [] { return std::uint64_t{5000}; });
  const auto decoded = decodeReplyBody(body);
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].tag, 22u);
  EXPECT_EQ(decoded[0].sampleTimeStamp, 20u);
  EXPECT_EQ(decoded[0].stamp, 5000u);
  EXPECT_EQ(decoded[0].command, 6u);
}

}  // namespace
}  // namespace norvex
