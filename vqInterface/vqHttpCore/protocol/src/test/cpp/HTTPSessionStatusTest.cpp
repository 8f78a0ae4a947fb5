/*
 * Feeds page reports into a session's status record and checks what it keeps and what it hands to
 * the next session. Commands go through handleCommand with a resolver that turns tokens into
 * session numbers, while the tests of the bounds call addMessage directly. Each test builds its
 * own records, so only the fixed token table is shared. Within a test the order of calls matters,
 * since later checks rely on the messages or the previous session left by earlier ones.
 */
#include "HTTPSessionStatus.hpp"

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using sesh_status::HTTPSessionStatus;

namespace {

// Tokens of earlier sessions of the same run.
HTTPSessionStatus::TokenResolver resolver() {
  // Static, so the returned function can use the table without capturing it and after this call
  // has ended. "tx" is a known token whose value is no number, which reaches the failing
  // conversion.
  static const std::map<std::string, std::string> tokens = {{"t3", "3"}, {"t12", "12"}, {"tx", "x"}};
  return [](const std::string& token) {
    const auto found = tokens.find(token);
    return found == tokens.end() ? std::string() : found->second;
  };
}

}  // namespace

TEST(HTTPSessionStatusTest, PageReportsAndPreviousSessionText) {
  HTTPSessionStatus status("7");
  // Without a "?" there is no command, and nothing is stored. The empty error and the unknown
  // action add nothing either, so four of the seven calls leave a message. In "cut?here" the
  // second "?" ends the command, which leaves "cut".
  status.handleCommand("/message", resolver());
  status.handleCommand("/message?action=error&data=boom", resolver());
  status.handleCommand("/message?action=error&data=", resolver());
  status.handleCommand("/message?action=warning&data=b", resolver());
  status.handleCommand("/message?action=message&data=c", resolver());
  status.handleCommand("/message?action=error&data=cut?here", resolver());
  status.handleCommand("/message?action=other&data=x", resolver());
  ASSERT_EQ(status.messages().size(), 4u);
  EXPECT_EQ(status.previousSessionMessages(), "[Previous Session Error] boom\n[Previous Session Error] cut\n");

  HTTPSessionStatus quiet("8");
  quiet.addMessage(1, "w");
  quiet.addMessage(2, "m");
  EXPECT_EQ(quiet.previousSessionMessages(), "");
}

TEST(HTTPSessionStatusTest, PreviousSessionIsNamedByTokenAndComparedByNumber) {
  HTTPSessionStatus status("7");
  status.handleCommand("/message?action=previousSessionId&data=t3", resolver());
  EXPECT_TRUE(status.previousIsOlder());
  EXPECT_EQ(status.previousSessionId(), "3");
  // 12 is not older than 7. Compared as text, "12" would sort before "7" and count as older.
  status.handleCommand("/message?action=previousSessionId&data=t12", resolver());
  EXPECT_FALSE(status.previousIsOlder());
  EXPECT_EQ(status.previousSessionId(), "12");
  // An unknown token (or a bare number) names no session of this run.
  status.handleCommand("/message?action=previousSessionId&data=3", resolver());
  EXPECT_EQ(status.previousSessionId(), "12");
  EXPECT_THROW(status.handleCommand("/message?action=previousSessionId&data=tx", resolver()), boost::bad_lexical_cast);
  // The failed conversion leaves the earlier number in place.
  EXPECT_EQ(status.previousSessionId(), "12");
}

TEST(HTTPSessionStatusTest, MalformedCommandsChangeNothing) {
  HTTPSessionStatus status("1");
  EXPECT_THROW(status.handleCommand("/message?action", resolver()), std::out_of_range);
  // Here the query parses, and it is the missing data value of an error action that throws.
  EXPECT_THROW(status.handleCommand("/message?action=error", resolver()), std::out_of_range);
  EXPECT_TRUE(status.messages().empty());
}

TEST(HTTPSessionStatusTest, OldestMessagesGiveWayAtTheCap) {
  HTTPSessionStatus status("1");
  // Adds 266 messages, "0" to "265". The first ten are dropped, so "10" is the oldest left.
  for (std::size_t i = 0; i < HTTPSessionStatus::kMaxMessages + 10; ++i) status.addMessage(0, std::to_string(i));
  ASSERT_EQ(status.messages().size(), HTTPSessionStatus::kMaxMessages);
  EXPECT_EQ(status.messages().front().text, "10");
  EXPECT_EQ(status.messages().back().text, std::to_string(HTTPSessionStatus::kMaxMessages + 9));
}

// A page may send messages as long as its request head allows (64 KiB):
// each one is cut, and a record holds a bounded sum of texts whatever the
// number of messages.
TEST(HTTPSessionStatusTest, LongMessagesAreCutAndTheRecordsTextsBounded) {
  const std::size_t limit = HTTPSessionStatus::kMaxMessageBytes;
  const std::string euro = "\xE2\x82\xAC";
  struct Case {
    std::string text;
    std::string expected;
  };
  // Three bytes long in UTF-8 and counted within the limit: a cut text keeps at most 4093 bytes of
  // its own, 4096 with the mark. In the last case below, the euro sign fills bytes 4093 to 4095,
  // so a cut after 4093 would split it. The text falls back to 4092 bytes and ends up 4095 long.
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::vector<Case> cases = {
      {std::string(limit, 'a'), std::string(limit, 'a')},
      {std::string(limit + 1, 'a'), std::string(limit - 3, 'a') + ellipsis},
      {std::string(60000, 'b'), std::string(limit - 3, 'b') + ellipsis},
      // A three-byte character across the cut goes whole.
      {std::string(limit - 4, 'c') + euro + "tail", std::string(limit - 4, 'c') + ellipsis},
  };
  for (const Case& c : cases) {
    HTTPSessionStatus status("1");
    status.addMessage(0, c.text);
    ASSERT_EQ(status.messages().size(), 1u);
    EXPECT_EQ(status.messages().front().text, c.expected) << c.text.size();
    EXPECT_LE(status.messages().front().text.size(), limit);
  }

  HTTPSessionStatus status("2");
  for (int i = 0; i < 256; ++i) status.addMessage(0, std::to_string(i) + std::string(60000, 'x'));
  std::size_t bytes = 0;
  for (const auto& message : status.messages()) bytes += message.text.size();
  EXPECT_LE(bytes, HTTPSessionStatus::kMaxTextBytes);
  // Each text is cut to at most 4096 bytes, and 65536 / 4096 leaves room for at least 16 of them.
  EXPECT_GE(status.messages().size(), HTTPSessionStatus::kMaxTextBytes / limit);
  EXPECT_EQ(status.messages().back().text.substr(0, 4), "255x") << "the newest stays";
  // Short messages after long ones are still kept by the count.
  for (int i = 0; i < 300; ++i) status.addMessage(1, "s");
  EXPECT_EQ(status.messages().size(), HTTPSessionStatus::kMaxMessages);
}
