// The blocking line read of the handshake, on the accepted side of a real
// connection: line endings, the length cap, the deadline and a peer that
// closes mid-line.

#include "LoopbackSessions.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>
#include <boost/system/system_error.hpp>

#include <string>

namespace norvex {
namespace test {
namespace {

enum class Outcome_enum { line, tooLong, timeout, systemError };

// The field line is compared only when the outcome is Outcome_enum::line; the other cases leave it
// empty.
struct Case {
  const char* name;
  std::string sent;
  bool closeAfter;
  Outcome_enum outcome;
  std::string line;
};

class ReadLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReadLineTest, ReadsOneLineOrFailsClearly) {
  const Case& c = GetParam();
  LoopbackSessions sessions;
  // With nothing to send, the connection stays open and silent, so the read can end only by its
  // time-out.
  if (!c.sent.empty()) {
    sessions.client->write(reinterpret_cast<const std::uint8_t*>(c.sent.data()),
                           static_cast<std::uint32_t>(c.sent.size()));
    sessions.client->flush();
  }
  // Destroying the client closes its connection, so the server meets the end of the stream after
  // the partial line instead of waiting out the time-out.
  if (c.closeAfter) sessions.client.reset();

  const auto timeout = std::chrono::milliseconds(300);
  const auto start = Clock::now();
  switch (c.outcome) {
    case Outcome_enum::line: EXPECT_EQ(sessions.server->readLineSync(timeout), c.line); break;
    case Outcome_enum::tooLong:
      try {
        sessions.server->readLineSync(timeout);
        ADD_FAILURE() << "no error";
      } catch (const VQIOTimeoutException&) {
        ADD_FAILURE() << "timed out instead";
      } catch (const VQIOException& e) {
        EXPECT_EQ(std::string(e.what()), "Line longer than 512 bytes received during readLineSync().");
      }
      break;
    case Outcome_enum::timeout:
      EXPECT_THROW(sessions.server->readLineSync(timeout), VQIOTimeoutException);
      // Bytes that arrive without a line feed must not end the wait early either.
      EXPECT_GE(Clock::now() - start, timeout);
      break;
    case Outcome_enum::systemError:
      EXPECT_THROW(sessions.server->readLineSync(timeout), boost::system::system_error);
      break;
  }
  // The bound lies below the default limit of 10 s, so a read that ignored the 300 ms passed in
  // would fail here.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// The cap counts the line feed: 511 characters and a line feed make 512 bytes and pass, 512 and a
// line feed make 513 and are refused.
const Case kCases[] = {
    {"CarriageReturnStays", "proto bin v4 r28929\r\n", false, Outcome_enum::line, "proto bin v4 r28929\r"},
    {"EmptyLine", "\n", false, Outcome_enum::line, ""},
    {"LongestLine", std::string(511, 'a') + "\n", false, Outcome_enum::line, std::string(511, 'a')},
    {"TooLongWithoutLineFeed", std::string(600, 'b'), false, Outcome_enum::tooLong, ""},
    {"TooLongWithLineFeed", std::string(512, 'c') + "\n", false, Outcome_enum::tooLong, ""},
    {"Silent", "", false, Outcome_enum::timeout, ""},
    {"PartialLine", "proto bin", false, Outcome_enum::timeout, ""},
    {"PeerClosesMidLine", "proto bin", true, Outcome_enum::systemError, ""},
};

// The names become part of the test names, so each must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReadLineTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Whatever came in with the line is gone; the stream goes on from the next read.
TEST(ReadLine, BytesAfterTheLineFeedInTheSameReadAreDropped) {
  LoopbackSessions sessions;
  const std::string line = "vqDataServer ready\r\n";
  sessions.client->write(reinterpret_cast<const std::uint8_t*>(line.data()), static_cast<std::uint32_t>(line.size()));
  std::vector<std::uint8_t> payload(10, 1);
  sessions.client->write(3, 1, payload);
  sessions.client->flush();
  // Line and message must both be readable before the read starts, or the message could arrive
  // later and survive. The 22 bytes are the payload's 10 and 12 of header.
  ASSERT_TRUE(awaitAvailable(*sessions.accepted, line.size() + 22));

  EXPECT_EQ(sessions.server->readLineSync(), "vqDataServer ready\r");
  Queue queue;
  EXPECT_FALSE(receive(sessions.client.get(), *sessions.server, queue, 1, {}, std::chrono::milliseconds(100)));

  // The earlier write left payload empty, so it is filled anew; reference 2 and length 5 tell this
  // message from the dropped one.
  payload.assign(5, 2);
  sessions.client->write(3, 2, payload);
  sessions.client->flush();
  ASSERT_TRUE(receive(sessions.client.get(), *sessions.server, queue, 1));
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].reference_i, 2);
  EXPECT_EQ(queue[0].length_i, 5u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
