#include "HTTPSessionStatus.hpp"

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

using sesh_status::HTTPSessionStatus;

namespace {

// Tokens of earlier sessions of the same run.
HTTPSessionStatus::TokenResolver resolver() {
  static const std::map<std::string, std::string> tokens = {{"t3", "3"}, {"t12", "12"}, {"tx", "x"}};
  return [](const std::string& token) {
    const auto found = tokens.find(token);
    return found == tokens.end() ? std::string() : found->second;
  };
}

}  // namespace

TEST(HTTPSessionStatusTest, PageReportsAndPreviousSessionText) {
  HTTPSessionStatus status("7");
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
  status.handleCommand("/message?action=previousSessionId&data=t12", resolver());
  EXPECT_FALSE(status.previousIsOlder());
  EXPECT_EQ(status.previousSessionId(), "12");
  // An unknown token (or a bare number) names no session of this run.
  status.handleCommand("/message?action=previousSessionId&data=3", resolver());
  EXPECT_EQ(status.previousSessionId(), "12");
  EXPECT_THROW(status.handleCommand("/message?action=previousSessionId&data=tx", resolver()), boost::bad_lexical_cast);
  EXPECT_EQ(status.previousSessionId(), "12");
}

TEST(HTTPSessionStatusTest, MalformedCommandsChangeNothing) {
  HTTPSessionStatus status("1");
  EXPECT_THROW(status.handleCommand("/message?action", resolver()), std::out_of_range);
  EXPECT_THROW(status.handleCommand("/message?action=error", resolver()), std::out_of_range);
  EXPECT_TRUE(status.messages().empty());
}

TEST(HTTPSessionStatusTest, OldestMessagesGiveWayAtTheCap) {
  HTTPSessionStatus status("1");
  for (std::size_t i = 0; i < HTTPSessionStatus::kMaxMessages + 10; ++i) status.addMessage(0, std::to_string(i));
  ASSERT_EQ(status.messages().size(), HTTPSessionStatus::kMaxMessages);
  EXPECT_EQ(status.messages().front().text, "10");
  EXPECT_EQ(status.messages().back().text, std::to_string(HTTPSessionStatus::kMaxMessages + 9));
}
