// The binary protocol: framing at every split, replies, bounds and the
// configuration rule for remote peers.

#include "BinaryInterface.hpp"
#include "KT7FakeSession.hpp"
#include "LittleEndian.hpp"
#include "ProtocolTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds binary requests byte by byte, feeds them to InputBinaryMessage and compares the decoded
// replies and the queued requests with what is expected. message() frames a body, Binary::send()
// delivers the bytes whole or in pieces, and parse() cuts the session's output back into Reply
// values. A reply repeats the reference of its request, which ties the two together. The framing
// tests place a type 26 request behind others, because its type 27 reply shows that the next frame
// was still found.
Bytes message(std::uint16_t type, std::uint16_t reference, const Bytes& body) {
  Bytes out;
  le::putU16(out, type);
  le::putU16(out, 0);
  // The length field counts the 12 header bytes too, so a message without a body carries 12.
  le::putU32(out, static_cast<std::uint32_t>(12 + body.size()));
  le::putU16(out, reference);
  le::putU16(out, 0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The path has a 16-bit length in front and no terminator: "vq" becomes 2, 0, 'v', 'q'. Values or
// flags in rest follow directly, without padding.
Bytes pathBody(const std::string& path, const Bytes& rest = {}) {
  Bytes out;
  le::putU16(out, static_cast<std::uint16_t>(path.size()));
  out.insert(out.end(), path.begin(), path.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Bytes u64(std::uint64_t v) {
  Bytes out;
  le::putU64(out, v);
  return out;
}

struct Reply {
  std::uint16_t type;
  std::uint16_t reference;
  Bytes body;
  bool operator==(const Reply& o) const { return type == o.type && reference == o.reference && body == o.body; }
};

// Steps from frame to frame by the header's total length, which includes the header: a 16-byte
// reply followed by a 12-byte one gives frames at 0 and 16.
std::vector<Reply> parse(const std::string& written) {
  std::vector<Reply> replies;
  const auto* p = reinterpret_cast<const std::uint8_t*>(written.data());
  std::size_t at = 0;
  while (at + 12 <= written.size()) {
    const std::uint32_t total = le::getU32(p + at + 4);
    replies.push_back({le::getU16(p + at), le::getU16(p + at + 8), Bytes(p + at + 12, p + at + total)});
    at += total;
  }
  return replies;
}

Bytes count(std::uint32_t n) {
  Bytes out;
  le::putU32(out, n);
  return out;
}

struct Binary {
  test::ProtocolFixture fixture;
  test::KT7FakeSession session;
  IFaceDataBinary iface{&session};
  explicit Binary(bool loopback = true) : session(loopback) {}
  // A piece of 0 means everything in one call. Replies gather in the session and are parsed once
  // at the end, whichever piece completed a request.
  std::vector<Reply> send(const Bytes& bytes, std::size_t piece = 0) {
    if (piece == 0) piece = bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t n = std::min(piece, bytes.size() - at);
      InputBinaryMessage(bytes.data() + at, static_cast<int>(n), iface);
    }
    return parse(session.take());
  }
};

TEST(BinaryProtocolTest, HelloBytes) {
  test::ProtocolFixture fixture;
  test::KT7FakeSession session;
  IFaceDataBinary iface(&session);
  ASSERT_EQ(InitBinaryInterface(iface), 0);
  const std::string hello = session.take();
  const Bytes expected = {0x01, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x0F, 0x00, 0x01, 0x00, 0x2C, 0x6F};
  // Compared as raw bytes, because parse() leaves out two of the header fields.
  EXPECT_EQ(Bytes(hello.begin(), hello.end()), expected);
}

TEST(BinaryProtocolTest, RequestsFrameAlikeAtEverySplit) {
  Bytes stream;
  const Bytes get = message(4, 21, pathBody("/vq/*/*"));
  const Bytes sync = message(26, 22, {});
  // The value needs 33 bits; cut to 32 bits it would arrive as 5.
  const Bytes set = message(19, 23, pathBody("/vq/config/open", u64(0x100000005ull)));
  // Type 22 gets no reply, but its three body bytes must still be consumed for the following sync
  // to be found.
  const Bytes ignored = message(22, 24, {1, 2, 3});
  for (const Bytes* m : {&get, &sync, &set, &ignored, &sync}) stream.insert(stream.end(), m->begin(), m->end());
  const std::vector<Reply> expected = {{6, 21, count(4)}, {27, 22, {}}, {10, 23, count(1)}, {27, 22, {}}};
  // Pieces of 1 and 5 cut through headers, 12 delivers the first header exactly by itself, and 13
  // adds the first body byte to it.
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{12}, std::size_t{13}}) {
    Binary binary;
    EXPECT_EQ(binary.send(stream, piece), expected) << "pieces of " << piece;
    const auto requests = binary.fixture.tree.takeRequests();
    ASSERT_EQ(requests.size(), 5u);
    // The whole 64-bit value reaches the node.
    EXPECT_EQ(le::getI64(requests[4].data() + 12), 0x100000005ll);
  }
}

TEST(BinaryProtocolTest, BoundsAreAnsweredAndFramingKept) {
  struct Case {
    const char* name;
    Bytes request;
    std::vector<Reply> replies;
  };
  const Bytes errorLength = {0x10, 0x80};
  Bytes shortCount = pathBody("/vq/config/open");
  le::putU32(shortCount, 100);
  shortCount.push_back('x');
  // The oversized body has 2097152 bytes against a receive buffer of 1048576, so the rest must be
  // passed over until the sync begins. A header length of 4 is less than the header itself and is
  // treated as a message without a body, hence the normal type 27 reply.
  const Case cases[] = {
      {"set body shorter than path + 8", message(7, 1, pathBody("/vq/config/open", {1, 2})), {{16, 1, errorLength}}},
      {"byte count past the message", message(9, 2, shortCount), {{16, 2, errorLength}}},
      {"message over the receive buffer",
       message(9, 3, Bytes(std::size_t{2} * 1024 * 1024, 0)),
       {{16, 3, errorLength}}},
      {"get path longer than the body", message(4, 4, {50, 0, 'a'}), {{16, 4, errorLength}}},
      {"subscribe path longer than the body", message(11, 6, {3, 0, 'v', 'q'}), {{16, 6, errorLength}}},
      {"list path longer than the body", message(2, 7, {0xFF, 0xFF, '/'}), {{16, 7, errorLength}}},
      {"path length cut short", message(4, 8, {9}), {{16, 8, errorLength}}},
      {"header length below 12", Bytes{26, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0}, {{27, 5, {}}}},
  };
  for (const Case& c : cases) {
    Binary binary;
    Bytes stream = c.request;
    const Bytes sync = message(26, 99, {});
    stream.insert(stream.end(), sync.begin(), sync.end());
    std::vector<Reply> expected = c.replies;
    expected.push_back({27, 99, {}});
    EXPECT_EQ(binary.send(stream, 4096), expected) << c.name;
    EXPECT_TRUE(binary.fixture.tree.takeRequests().empty()) << c.name;
  }
}

// Recursive lists put a parent before its children and give bare names unless LIST_ABSOLUTE is
// set. An empty result is still answered, with a type 3 reply that has no body.
TEST(BinaryProtocolTest, ListsWithFlags) {
  struct Case {
    std::uint32_t flags;
    std::string expected;
  } cases[] = {
      {0, "ABOUT\nCONFIG\nCLOCKBASE\n"},
      {binmsg::LIST_RECURSIVE | binmsg::LIST_ABSOLUTE,
       "/VQ/ABOUT\n/VQ/ABOUT/REVISION\n/VQ/CONFIG\n/VQ/CONFIG/PORT\n/VQ/CONFIG/OPEN\n/VQ/CLOCKBASE\n"},
      {binmsg::LIST_RECURSIVE | binmsg::LIST_LEAVES_ONLY, "REVISION\nPORT\nOPEN\nCLOCKBASE\n"},
      {binmsg::LIST_SETTINGS_ONLY, ""},
  };
  for (const Case& c : cases) {
    Binary binary;
    const auto replies = binary.send(message(2, 5, pathBody("vq", count(c.flags))));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].type, 3);
    EXPECT_EQ(std::string(replies[0].body.begin(), replies[0].body.end()), c.expected) << c.flags;
  }
}

TEST(BinaryProtocolTest, ListsNameLongNodesWhole) {
  // A name and a path past the old 127-character limit: listed whole, and the
  // listed path reaches its node.
  const std::string name(150, 'L');
  Binary binary;
  // Nothing hands this second tree to the session; requests find it by its path, so it has to live
  // until the last one below.
  test::KT7TestTree longTree(1, "LONG", {{name, false, false}, {name + "/LEAF", true, false}});
  struct Case {
    std::uint32_t flags;
    std::string expected;
  } cases[] = {
      {0, name + "\n"},
      {binmsg::LIST_RECURSIVE, name + "\nLEAF\n"},
      {binmsg::LIST_RECURSIVE | binmsg::LIST_ABSOLUTE, "/LONG/" + name + "\n/LONG/" + name + "/LEAF\n"},
  };
  for (const Case& c : cases) {
    const auto replies = binary.send(message(2, 5, pathBody("/long", count(c.flags))));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::string(replies[0].body.begin(), replies[0].body.end()), c.expected) << c.flags;
  }
  // The 161-character path from the absolute list goes back in as a request and must still match
  // one node.
  EXPECT_EQ(binary.send(message(4, 6, pathBody("/LONG/" + name + "/LEAF"))), (std::vector<Reply>{{6, 6, count(1)}}));
}

TEST(BinaryProtocolTest, RemotePeersGetReadOnlyForConfiguration) {
  Binary remote(false);
  EXPECT_EQ(remote.send(message(7, 8, pathBody("/vq/config/port", u64(9000)))),
            (std::vector<Reply>{{16, 8, {0x13, 0x80}}}));
  EXPECT_TRUE(remote.fixture.tree.takeRequests().empty());
  EXPECT_EQ(remote.send(message(4, 9, pathBody("/vq/config/port"))), (std::vector<Reply>{{6, 9, count(1)}}));
}

// A request the node's owner has no handler for would be dropped without an
// answer: a write of that kind is refused, a read counts no value to come.
TEST(BinaryProtocolTest, RequestsANodeTakesNoneOfAreAnsweredHere) {
  const Bytes text = {1, 0, 0, 0, 'x'};
  struct Case {
    std::uint16_t type;
    const char* path;
    Bytes rest;
    std::vector<Reply> replies;
    std::size_t requests;
  } cases[] = {
      {7, "/vq/about/revision", u64(1), {{16, 3, {0x13, 0x80}}}, 0},
      // Other matched nodes still take the write.
      {7, "/vq/*/*", u64(1), {{10, 3, count(3)}}, 3},
      {9, "/vq/config/port", text, {{16, 3, {0x13, 0x80}}}, 0},
      {9, "/vq/config/*", text, {{10, 3, count(1)}}, 1},
      {8, "/vq/wave", u64(0), {{16, 3, {0x13, 0x80}}}, 0},
      {4, "/vq/wave", {}, {{6, 3, count(0)}}, 0},
      {4, "/vq/*", {}, {{6, 3, count(2)}}, 2},
  };
  for (const Case& c : cases) {
    Binary binary;
    EXPECT_EQ(binary.send(message(c.type, 3, pathBody(c.path, c.rest))), c.replies) << c.type << " " << c.path;
    EXPECT_EQ(binary.fixture.tree.takeRequests().size(), c.requests) << c.type << " " << c.path;
  }
}

TEST(BinaryProtocolTest, UpdateDevicesAsksTheServer) {
  Binary binary;
  EXPECT_EQ(binary.send(message(17, 3, {})), (std::vector<Reply>{{18, 3, {}}}));
  EXPECT_EQ(binary.fixture.hooks->updates, 1);
  // Subscriptions are answered whether or not the path matched.
  EXPECT_EQ(binary.send(message(11, 4, pathBody("/nothing"))), (std::vector<Reply>{{12, 4, {}}}));
  // No earlier request here named /vq, yet the answer is the same empty confirmation.
  EXPECT_EQ(binary.send(message(13, 5, pathBody("/vq"))), (std::vector<Reply>{{14, 5, {}}}));
}

// The queue holds 128 requests and is not drained here. The read at index 127 is the last to fit
// and counts 1; the next still gets a normal reply, with a count of 0 instead of an error.
TEST(BinaryProtocolTest, CountsOnlyQueuedRequests) {
  Binary binary;
  std::vector<Reply> replies;
  for (int i = 0; i < 130; ++i) {
    for (const Reply& r : binary.send(message(4, static_cast<std::uint16_t>(i), pathBody("/vq/clockbase")))) {
      replies.push_back(r);
    }
  }
  // An ASSERT, because the fixed indexes below need the replies to exist.
  ASSERT_EQ(replies.size(), 130u);
  EXPECT_EQ(replies[127].body, count(1));
  EXPECT_EQ(replies[128].body, count(0));
}

}  // namespace
}  // namespace norvex
