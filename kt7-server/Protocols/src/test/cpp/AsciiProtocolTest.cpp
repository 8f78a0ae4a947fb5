// The ASCII command language: chunks in, replies and request records out.

#include "AsciiInterface.hpp"
#include "KT7FakeSession.hpp"
#include "LittleEndian.hpp"
#include "ProtocolTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace norvex {
namespace {

using test::ProtocolFixture;

// Feeds text chunks to InputAsciiMessage and checks both outlets of the command language: the
// reply text collected by a fake session and the request records queued in the fixture's tree. In
// Exchange, send() passes in one chunk and takes the replies written so far, while requests()
// takes the queued records and turns them into short strings. Both empty what they read, so a
// later check sees only newer effects. The chunk table covers single conversations; separate tests
// cover remote peers, a full queue and very long input.
struct Exchange {
  ProtocolFixture fixture;
  test::KT7FakeSession session;
  IFaceDataAscii iface{&session};

  explicit Exchange(bool loopback = true) : session(loopback) { session.take(); }
  // Nothing is added to the chunk, so a line without its line feed returns an empty string and
  // stays pending: "ls" gives "", and a following "\n" gives "VQ\n".
  std::string send(const std::string& chunk) {
    InputAsciiMessage(reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<int>(chunk.size()), iface);
    return session.take();
  }
  // What the requests queued so far carry: "get <id>", "int <id> <value>", ...
  std::vector<std::string> requests() {
    // Records are read at fixed little-endian offsets: node id at 4, type at 8, payload from 12. A
    // byte array payload starts with its own 32-bit length, so its text begins at 16.
    std::vector<std::string> out;
    for (const auto& r : fixture.tree.takeRequests()) {
      const std::uint16_t type = le::getU16(r.data() + 8);
      const std::string id = std::to_string(le::getU32(r.data() + 4));
      if (type == record::kGetValue) out.push_back("get " + id);
      if (type == record::kInteger) out.push_back("int " + id + " " + std::to_string(le::getI64(r.data() + 12)));
      if (type == record::kDouble) {
        char text[64];
        std::snprintf(text, sizeof text, "double %s %.9g", id.c_str(), le::getF64(r.data() + 12));
        out.push_back(text);
      }
      if (type == record::kByteArray) {
        out.push_back("bytes " + id + " " +
                      std::string(reinterpret_cast<const char*>(r.data() + 16), le::getU32(r.data() + 12)));
      }
    }
    return out;
  }
};

TEST(AsciiProtocolTest, BannerLineEndsInCrLf) {
  ProtocolFixture fixture;
  test::KT7FakeSession session;
  IFaceDataAscii iface(&session);
  ASSERT_EQ(InitAsciiInterface(iface), 0);
  EXPECT_EQ(session.take(), "vqServer V15.01 revision 28460/Linux, (c) test\r\n");
}

// Replies and requests are listed apart because one line can cause both: "vq/config/open 1+2"
// writes the 1 and then fails at the +, giving int 2 1 and a syntax error, while "(1+2)" is one
// value, written as the double 3.
struct ChunkCase {
  std::vector<std::string> chunks;  // sent one after the other
  std::string replies;              // everything replied, in order
  // In the notation of Exchange::requests(). Integers saturate instead of wrapping:
  // 9223372036854775807k stays 9223372036854775807, and the sum of two such values is still
  // 9.22337204e+18 as a double.
  std::vector<std::string> requests;
};

// Ids of the fixture: REVISION 0, PORT 1, OPEN 2, LEVEL 3, CLOCKBASE 4, WAVE 5, 1V2 6.
const ChunkCase kChunkCases[] = {
    {{"ls\n"}, "VQ\n", {}},
    {{"ls /vq\n"}, "ABOUT\nCONFIG\nCLOCKBASE\n", {}},
    {{"tr /vq/config\n"}, "PORT\nOPEN\n", {}},
    {{"ls"}, "", {}},
    {{"ls", "\n"}, "VQ\n", {}},
    {{"ls\nls\n"}, "VQ\nVQ\n", {}},
    {{"ls;ls\r\n"}, "VQ\nVQ\n", {}},
    {{"bad line"}, "", {}},
    {{"bad line\n"}, "Syntax Error\n", {}},
    {{"proto b", "in\n"}, "", {}},
    {{" ls\n"}, "Syntax Error\n", {}},
    {{"ls \n"}, "VQ\n", {}},
    {{"a?\n"}, "Syntax Error\n", {}},
    {{"G ?\n"}, "Syntax Error\n", {}},
    {{"vq/k ?\n"}, "Syntax Error\n", {}},
    {{"vq/about/revision ?\n"}, "", {"get 0"}},
    {{"/vq/clock", "base ?\n"}, "", {"get 4"}},
    {{"vq/about ?\n"}, "ERROR: No Node to read from\n", {}},
    {{"vq/config/open 1+2\n"}, "Syntax Error\n", {"int 2 1"}},
    {{"vq/config/open (1+2)\n"}, "", {"double 2 3"}},
    {{"vq/config/open 1.5m\n"}, "", {"double 2 0.0015"}},
    {{"vq/config/open 1k\n"}, "", {"int 2 1000"}},
    {{"vq/config/open 5G\n"}, "", {"int 2 5000000000"}},
    {{"vq/config/open 0b101\n"}, "", {"int 2 5"}},
    {{"vq/config/open 0x10\n"}, "", {"int 2 16"}},
    {{"vq/config/open -(2/4)\n"}, "", {"double 2 -0.5"}},
    {{"vq/config/open 99999999999999999999\n"}, "", {"int 2 9223372036854775807"}},
    {{"vq/config/open 9223372036854775807k\n"}, "", {"int 2 9223372036854775807"}},
    {{"vq/config/open (9223372036854775807+9223372036854775807)\n"}, "", {"double 2 9.22337204e+18"}},
    {{"vq/config/open 1kk\n"}, "Syntax Error\n", {"int 2 1"}},
    // A name may start with digits.
    {{"vq/1v2 ?\n"}, "", {"get 6"}},
    {{"vq/1V2 2\n"}, "", {"int 6 2"}},
    {{"cd vq/1v2\n"}, "/VQ/1V2\n", {}},
    {{"vq/1 ?\n"}, "ERROR: No Node to read from\n", {}},
    {{"vq/config/open \"x\"y\"\n"}, "", {"bytes 2 x\"y"}},
    {{"vq/config/open \"\"\n"}, "", {"bytes 2 "}},
    {{"vq/config/o", "pen 1", "2\n"}, "", {"int 2 12"}},
    {{"vq/config/* 7\n"}, "", {"int 1 7", "int 2 7"}},
    {{"5\n"}, "ERROR: No Node to write to\n", {}},
    {{"vq 1.5\n"}, "ERROR: Invalid Path\n", {}},
    {{"cd nowhere\n"}, "ERROR: Internal\n", {}},
    {{"cd vq/about\n", "revision ?\n", "cd ..\n", "pwd\n"}, "/VQ/ABOUT\n/VQ\n/VQ\n", {"get 0"}},
    {{"ls vq/clockbase\n"}, "ERROR: Invalid Path\n", {}},
    {{"subs nowhere\n"}, "", {}},
    {{"proto foo\n"}, "ERROR: Unknown protocol\n", {}},
    {{"#comment\nls\n"}, "VQ\n", {}},
    {{"ls #comment\n"}, "VQ\n", {}},
    {{"ls a ?\n"}, "ERROR: Invalid Path\nSyntax Error\n", {}},
    // Read-only nodes answer a write like a path without writable node.
    {{"vq/about/revision 5\n"}, "ERROR: No Node to write to\n", {}},
    {{"vq/about/revision 5.5\n"}, "ERROR: Invalid Path\n", {}},
    {{"vq/about/revision \"x\"\n"}, "ERROR: Invalid Path\n", {}},
    {{"vq/*/* 7\n"}, "", {"int 1 7", "int 2 7", "int 3 7"}},
    // So do nodes that take no value of the kind written, or give none to read;
    // the device would drop the request without an answer.
    {{"vq/config/port \"x\"\n"}, "ERROR: Invalid Path\n", {}},
    {{"vq/config/* \"x\"\n"}, "", {"bytes 2 x"}},
    {{"vq/wave ?\n"}, "ERROR: No Node to read from\n", {}},
    {{"vq/wave 5\n"}, "ERROR: No Node to write to\n", {}},
    {{"vq/wave 5.5\n"}, "ERROR: Invalid Path\n", {}},
    {{"vq/* ?\n"}, "", {"get 4", "get 6"}},
    // Long paths and texts arrive whole: a cut path names another node, a cut
    // text is another value.
    {{"vq/config/port" + std::string(1100, '/') + "../open 3\n"}, "", {"int 2 3"}},
    {{"vq/config/open \"" + std::string(2000, 'x') + "\"\n"}, "", {"bytes 2 " + std::string(2000, 'x')}},
    {{"vq/" + std::string(2000, 'x') + " ?\n"}, "ERROR: No Node to read from\n", {}},
};

TEST(AsciiProtocolTest, ChunksGiveTheirReplies) {
  for (const ChunkCase& c : kChunkCases) {
    // A new fixture for each case, so neither a working path set by cd nor a queued request
    // reaches the next one.
    Exchange exchange;
    std::string replies;
    for (const std::string& chunk : c.chunks) replies += exchange.send(chunk);
    EXPECT_EQ(replies, c.replies) << c.chunks.front();
    // Several matched nodes are written in identity order: compare as sets.
    std::vector<std::string> requests = exchange.requests();
    std::vector<std::string> expected = c.requests;
    std::sort(requests.begin(), requests.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(requests, expected) << c.chunks.front();
  }
}

// The 128 reads fill the queue, so the write is refused although its path is valid: repeated
// slashes do not change the node it names. The error must echo all 314 characters.
TEST(AsciiProtocolTest, ErrorLinesNameTheWholePath) {
  Exchange exchange;
  for (int i = 0; i < 128; ++i) exchange.send("vq/clockbase ?\n");
  const std::string path = "vq/config/open" + std::string(300, '/');
  EXPECT_EQ(exchange.send(path + " 1\n"), "ERROR: Request queue full, dropped: " + path + "\n");
  const std::string relative = "open" + std::string(300, '/');
  // A relative path is echoed as typed, not joined to the working path; the /VQ/CONFIG in front is
  // cd's own reply.
  EXPECT_EQ(exchange.send("cd vq/config\n" + relative + " ?\n"),
            "/VQ/CONFIG\nERROR: Request queue full, dropped: " + relative + "\n");
}

TEST(AsciiProtocolTest, ProtoSwitchAndExitReachTheSession) {
  Exchange exchange;
  // The switch is requested before the stray x is met, so the session sees it although the line
  // ends in an error.
  EXPECT_EQ(exchange.send("proto bin x\n"), "Syntax Error\n");
  EXPECT_EQ(exchange.session.requestedType, ifaceBinary);
  EXPECT_EQ(exchange.send("exit\nls\n"), "");
  EXPECT_TRUE(exchange.session.stopped);
}

// Passing false for loopback makes the peer remote. Its refused write to PORT is answered like a
// path without a writable node, and the wording follows the value: an integer gives the No Node
// error, a double the Invalid Path one.
TEST(AsciiProtocolTest, RemotePeersCannotChangeTheConfiguration) {
  Exchange remote(false);
  EXPECT_EQ(remote.send("vq/config/port 9000\n"), "ERROR: No Node to write to\n");
  EXPECT_EQ(remote.send("vq/config/port 9000.5\n"), "ERROR: Invalid Path\n");
  EXPECT_EQ(remote.send("vq/config/port ?\n"), "");
  EXPECT_EQ(remote.requests(), std::vector<std::string>{"get 1"});
  // Other nodes of the same write still get it.
  EXPECT_EQ(remote.send("vq/config/* 1\n"), "");
  EXPECT_EQ(remote.requests(), std::vector<std::string>{"int 2 1"});
}

// One part is below kAsciiLineLimit (65536), but two make 80000, so the error comes with the
// second chunk. The third chunk still continues that line: it is dropped up to the line feed
// without another error, and the ls behind it runs.
TEST(AsciiProtocolTest, OverlongLineIsAnsweredOnceAndSkippedWhole) {
  Exchange exchange;
  const std::string part(40000, 'x');
  EXPECT_EQ(exchange.send(part), "");
  EXPECT_EQ(exchange.send(part), "Syntax Error\n");
  EXPECT_EQ(exchange.send(part + " ?\nls\n"), "VQ\n");
  EXPECT_TRUE(exchange.requests().empty());
}

// 9990 levels are accepted, 9991 are refused with nothing queued. Even 20000 levels make a line of
// only about 40000 characters, under kAsciiLineLimit, so it is the nesting that is refused and not
// the length.
TEST(AsciiProtocolTest, NestingIsBounded) {
  struct Case {
    // Number of opening, and again of closing, parentheses around a single 1. Unlike (1+2), a lone
    // integer in parentheses stays an integer.
    int depth;
    const char* reply;
    std::vector<std::string> requests;
  } cases[] = {
      {150, "", {"int 2 1"}},       {300, "", {"int 2 1"}},        {9990, "", {"int 2 1"}},
      {9991, "Syntax Error\n", {}}, {20000, "Syntax Error\n", {}},
  };
  for (const Case& c : cases) {
    Exchange exchange;
    const std::string deep = std::string(c.depth, '(') + "1" + std::string(c.depth, ')');
    EXPECT_EQ(exchange.send("vq/config/open " + deep + "\n"), c.reply) << c.depth;
    EXPECT_EQ(exchange.requests(), c.requests) << c.depth;
  }
}

TEST(AsciiProtocolTest, RequestsBeyondAFullRequestFifoAreEachAnswered) {
  Exchange exchange;
  std::string pasted;
  // All reads arrive in one chunk, so nothing empties the queue between them: 128 fit and the
  // other 172 each need their own error line.
  for (int i = 0; i < 300; ++i) pasted += "vq/clockbase ?\n";
  const std::string replies = exchange.send(pasted);
  // The fixture's request FIFO holds 128 records.
  EXPECT_EQ(exchange.requests().size(), 128u);
  std::string expected;
  for (int i = 128; i < 300; ++i) expected += "ERROR: Request queue full, dropped: vq/clockbase\n";
  EXPECT_EQ(replies, expected);
  // Writes are answered the same way; once there is room again, nothing is refused.
  for (int i = 0; i < 128; ++i) exchange.send("vq/clockbase ?\n");
  EXPECT_EQ(exchange.send("vq/config/open 1\n"), "ERROR: Request queue full, dropped: vq/config/open\n");
  // Called only to drain the queue, so that both commands after it find room.
  exchange.requests();
  EXPECT_EQ(exchange.send("vq/config/open 1\nvq/clockbase ?\n"), "");
  EXPECT_EQ(exchange.requests(), (std::vector<std::string>{"int 2 1", "get 4"}));
}

TEST(AsciiProtocolTest, HelpCarriesTheServerTexts) {
  Exchange exchange;
  const std::string help = exchange.send("help\n");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(help.rfind("\nvqServer V15.01 revision 28460/Linux, (c) test\n\n", 0), 0u);
  EXPECT_NE(help.find("help\t\tShows this page\n"), std::string::npos);
  EXPECT_EQ(exchange.send("update\n"), "");
  EXPECT_EQ(exchange.fixture.hooks->updates, 1);
}

}  // namespace
}  // namespace norvex
