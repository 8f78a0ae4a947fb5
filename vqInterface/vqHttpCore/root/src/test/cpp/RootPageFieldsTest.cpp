// The fields of the page the root builds, over the polls after the first:
// a read-only rule holds when the recorded nodes change, and a field whose
// value stays sends nothing.

#include "ResponseChunk.hpp"
#include "RootFixture.hpp"

#include <gtest/gtest.h>
#include <boost/algorithm/string/replace.hpp>

#include <fstream>
#include <string>

namespace norvex {
namespace {

using test::RootFixture;
namespace fs = boost::filesystem;

struct RootPage : RootFixture {
  RootPage() {
    session.readRules(R"(<config>
      <rule data-vqconfig="ro" format="string" readonly="true"/>
      <rule data-vqconfig="text" format="string"/>
    </config>)");
    std::ofstream(session.folder + "/index.html") << R"(<html><body>
      <input id="folder" type="text" data-vqpath="/local/streamingfolder" data-vqconfig="ro"/>
      <input id="delimiter" type="text" data-vqpath="/local/csvdelimiter" data-vqconfig="text"/>
    </body></html>)";
    root->buildInitialPage();
  }
};

TEST_F(RootPage, ARulesReadOnlyHoldsWhenTheRecordedNodesChange) {
  const std::string first = poll();
  EXPECT_NE(first.find("<data childid=\"folder\" type=\"readonly\">1</data>"), std::string::npos) << first;
  EXPECT_EQ(poll(), "");
  set("/local/streamingnodes", "/dev0/demods/0/sample,/dev0/demods/1/sample");
  EXPECT_EQ(root->paths(), (std::vector<std::string>{"/dev0/demods/0/sample", "/dev0/demods/1/sample"}));
  EXPECT_EQ(poll(), "");
  set("/local/streamingnodes", "");
  EXPECT_EQ(poll(), "");
}

// A page built before the first update, as a session builds it: after the
// first reply a value that stays sends nothing, with or without a stored
// delimiter choice.
TEST(RootFirstPolls, AValueThatStaysSendsNothing) {
  for (const char* stored : {"",
                             "<preferences><themeindex themename=\"a\">0</themeindex><printthemeindex "
                             "themename=\"b\">0</printthemeindex><csvdelimiter>0</csvdelimiter></preferences>"}) {
    SCOPED_TRACE(stored);
    test::PageSession session;
    const fs::path folder = fs::path(session.folder) / "server";
    WebServerProperties props("127.0.0.1", 8006, true, "127.0.0.1", 1, session.folder, (folder / "setting").string(),
                              (folder / "data").string(), 0, 5, "");
    fs::create_directories(props.settingFolder);
    if (*stored != 0) std::ofstream((folder / "setting" / "preferences.xml").string()) << stored;
    session.context.props_i = &props;
    session.readRules(R"(<config><rule data-vqconfig="text" format="string"/></config>)");
    std::ofstream(session.folder + "/index.html")
        << R"(<html><body><input id="delimiter" data-vqpath="/local/csvdelimiter" data-vqconfig="text"/>)"
           "</body></html>";
    auto root = std::make_shared<HTMLObjectRoot>("mainframe", "root", session.context);
    root->setSessionNumber("7");
    root->init();
    root->registerId();
    root->buildInitialPage();
    std::vector<std::string> replies;
    for (int poll = 0; poll < 3; ++poll) {
      session.update();
      ResponseBuilder builder(false);
      root->writeUpdate(builder.createResponseChunk(), builder);
      std::string text;
      for (const auto& chunk : builder.chunks()) text += chunk->str();
      replies.push_back(text);
    }
    const std::string shown = std::string("<data childid=\"delimiter\" type=\"string\" >") + (*stored ? "," : ";");
    EXPECT_NE(replies[0].find(shown), std::string::npos) << replies[0];
    EXPECT_EQ(replies[1], "");
    EXPECT_EQ(replies[2], "");
    EXPECT_EQ(session.streaming.csvSeparator_i, *stored ? "," : ";");
    root->deactivateSubscriptions();
  }
}

// The initial page as the session sends it: its macros filled (the page's
// access token, or the session id without one; the WebSocket switch; the
// device; the revision), its page objects made, no XML
// declaration; a page description that does not read leaves the page and
// its objects as they were.
TEST_F(RootFixture, TheInitialPageFillsItsMacrosAndKeepsItselfWhenItsDescriptionFails) {
  session.readRules(R"(<config><rule data-vqconfig="text" format="string"/></config>)");
  const auto describe = [&](const std::string& text) { std::ofstream(session.folder + "/index.html") << text; };
  const std::string page = R"(<?xml version="1.0" encoding="utf-8"?>
    <html><body data-vqsession="$sessionId$" data-vqwebsocket="$webSocketEnabled$" data-vqdevice="$device$">
    <span id="rev">$websrvrev$</span>
    <input id="FIELD" type="text" data-vqpath="/local/csvdelimiter" data-vqconfig="text"/></body></html>)";
  const struct Case {
    bool websocket;
    const char* token;
    const char* session;  // null: the session id
    const char* websocketText;
  } cases[] = {
      {true, "", nullptr, "true"}, {false, "", nullptr, "false"}, {true, "secret-token", "secret-token", "true"}};
  set("/local/sessionid", "7", CommandSource::server);
  std::string field;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    props.websocket = c.websocket;
    session.context.accessToken_i = c.token;
    // A page is built once per session: each case's field is its own.
    field = "delimiter" + std::to_string(&c - cases);
    describe(boost::replace_all_copy(page, "FIELD", field));
    root->buildInitialPage();
    const std::string& text = root->initialPage();
    EXPECT_EQ(text.find("<?xml"), std::string::npos) << text;
    const std::string id = c.session != nullptr ? c.session : local("/local/sessionid");
    EXPECT_FALSE(id.empty());
    EXPECT_NE(text.find("data-vqsession=\"" + id + "\""), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("data-vqwebsocket=\"") + c.websocketText + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("data-vqdevice=\"" + session.device.deviceSerial() + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("<span id=\"rev\">" + local("/local/webserver/revision") + "</span>"), std::string::npos)
        << text;
    EXPECT_TRUE(session.ids.has(field));
  }
  const std::string before = root->initialPage();
  describe("<html><body><p>not closed</body></html>");
  EXPECT_ANY_THROW(root->buildInitialPage());
  EXPECT_EQ(root->initialPage(), before);
  EXPECT_TRUE(session.ids.has(field));
}

}  // namespace
}  // namespace norvex
