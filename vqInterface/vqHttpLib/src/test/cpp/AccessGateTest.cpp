// The login's decisions: which token a request shows and what it may do, and
// which of a poll's commands a view-only page may send.

#include "access_gate.hpp"
#include "LogRecorder.hpp"
#include "request_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace http::server;

namespace {

const std::string kFull = "full-token-0123456789";
const std::string kView = "view-token-0123456789";

request with(std::vector<header> headers) {
  request req;
  req.method = "GET";
  req.uri = "/";
  req.headers = std::move(headers);
  return req;
}

}  // namespace

TEST(AccessGateTest, TheTokenARequestShowsDecidesWhatItMayDo) {
  const access_gate gate(kFull, kView);
  using L = access_gate::level;
  const struct {
    const char* name;
    std::vector<header> headers;
    L level;
  } cases[] = {
      {"nothing", {}, L::none},
      {"the token as the cookie", {{"Cookie", "vqAccess=" + kFull}}, L::none},
      {"a program's header", {{"Authorization", "Bearer " + kFull}}, L::full},
      {"the view token", {{"Authorization", "Bearer " + kView}}, L::view},
      {"a token one byte short", {{"Authorization", "Bearer " + kFull.substr(1)}}, L::none},
      {"a token one byte long", {{"Authorization", "Bearer " + kFull + "0"}}, L::none},
      {"another scheme", {{"Authorization", "Basic " + kFull}}, L::none},
      {"the token as the session key", {{"vqSessionId", kFull}}, L::none},
  };
  for (const auto& c : cases) EXPECT_EQ(gate.of(with(c.headers), 0), c.level) << c.name;
  EXPECT_EQ(access_gate().of(with({}), 0), L::full) << "an open server";
  EXPECT_EQ(access_gate(kFull, "").of(with({{"Authorization", "Bearer " + kView}}), 0), L::none)
      << "no view token: none offered";
  EXPECT_FALSE(access_gate::same_token("", ""));
  EXPECT_TRUE(access_gate::same_token(kFull, kFull));
}

TEST(AccessGateTest, AViewOnlyPageSendsOnlyViewsAndAUiOnlyStart) {
  const struct {
    const char* commands;
    const char* kept;
    bool refused;
  } cases[] = {
      {"?action=resize&x=1&y=2;?action=pan&path=p1&id=a", "?action=resize&x=1&y=2;?action=pan&path=p1&id=a", false},
      {"?action=set&path=/dev0/oscs/0/freq&format=double&data=1", "", true},
      {"?action=set&path=/local/sessiondialog/start&format=int&data=0", "", true},
      {"?action=set&path=/local/sessiondialog/start&format=int&data=2",
       "?action=set&path=/local/sessiondialog/start&format=int&data=2", false},
      {"?action=set&path=/local/sessiondialog/start&format=int&data=1",
       "?action=set&path=/local/sessiondialog/start&format=int&data=1", false},
      {"?action=set&path=/local/seshdialog/selecteddevice,/dev0/x&format=string&data=a,b", "", true},
      {"?action=command&id=col0; ;?action=reload&x=1&y=1", "?action=reload&x=1&y=1", true},
      {"?action=clicked&id=b&data=1", "", true},
      {"?action", "", true},
      {"", "", false},
      // Parsed as the session parses them: one command an item, or none.
      {"?action=set&path=/dev0/sigouts/0/on&format=int&data=1?&action=register", "", true},
      {"?action=set&path=/dev0/oscs/0/freq&format=double&data=1&action=register", "", true},
      {"?action=register&path=a&path=/local/logentrytransfer", "", true},
      {"action=register", "", true},
      {"??action=register", "", true},
      {"?action=set&path=/local/logentrytransfer&format=string&data=why%3F",
       "?action=set&path=/local/logentrytransfer&format=string&data=why%3F", false},
  };
  for (const auto& c : cases) {
    bool refused = false;
    EXPECT_EQ(access_gate::view_commands(c.commands, refused), c.kept) << c.commands;
    EXPECT_EQ(refused, c.refused) << c.commands;
  }
  // A command URI ("/?...") alone.
  EXPECT_TRUE(access_gate::view_command("/?action=unload"));
  EXPECT_FALSE(access_gate::view_command("/?action=set&path=/dev0/demods/0/order&format=int&data=6?&action=unload"));
  EXPECT_FALSE(access_gate::view_command("/x?action=unload"));
}

// Wrong tokens from one client slow it down, whatever it sends then, while
// another client logs in at once; the log has one line a minute for each.
TEST(AccessGateTest, WrongLoginsSlowTheirClientAndAreLoggedOnceAMinute) {
  norvex::test::LogRecorder log;
  access_gate gate(kFull, kView);
  const std::int64_t second = 1000000000;
  std::int64_t now = 1000 * second;
  const auto login = [&gate, &now](const std::string& token, const std::string& peer) {
    request req;
    req.method = "GET";
    req.uri = "/?token=" + token;
    reply rep;
    EXPECT_TRUE(gate.handle_login(req, req.uri, peer, now, rep));
    return static_cast<int>(rep.status);
  };
  for (unsigned i = 0; i < access_gate::free_wrong_logins; ++i) EXPECT_EQ(login("wrong", "10.0.0.1"), 401) << i;
  // The next wrong one starts the wait: a second, then two, ...
  EXPECT_EQ(login("wrong", "10.0.0.1"), 401);
  EXPECT_EQ(login(kFull, "10.0.0.1"), 503) << "a try in the wait is not looked at";
  EXPECT_EQ(login(kFull, "10.0.0.2"), 200) << "another client is not slowed";
  now += second;
  EXPECT_EQ(login("wrong", "10.0.0.1"), 401);
  now += second;
  EXPECT_EQ(login("wrong", "10.0.0.1"), 503) << "the wait doubled";
  now += second;
  EXPECT_EQ(login(kFull, "10.0.0.1"), 200) << "the right token after the wait";
  EXPECT_EQ(login("wrong", "10.0.0.1"), 401) << "and the count starts again";
  for (int i = 0; i < 1000; ++i) login("wrong", "10.0.0.1");
  const auto count = [&log](const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : log.lines()) n += line.text.find(text) != std::string::npos ? 1 : 0;
    return n;
  };
  EXPECT_EQ(count("A login from 10.0.0.1 with a wrong token was refused."), 1u);
  gate.log_refusals(now + 30 * second);
  EXPECT_EQ(count("refused logins from 10.0.0.1 in the last minute."), 0u) << "the minute is not over";
  gate.log_refusals(now + 61 * second);
  EXPECT_EQ(count("1010 refused logins from 10.0.0.1 in the last minute."), 1u);
  for (const auto& line : log.lines()) EXPECT_EQ(line.text.find(kFull), std::string::npos) << line.text;

  // A program's wrong Bearer tokens count as wrong logins of its client.
  const auto bearer = [&gate, &now](const std::string& token) {
    request req = with({{"Authorization", "Bearer " + token}});
    reply rep;
    return gate.bearer_refused(req, "10.0.0.3", now, rep) ? static_cast<int>(rep.status) : 0;
  };
  EXPECT_EQ(bearer(kFull), 0) << "the right token goes on";
  for (unsigned i = 0; i <= access_gate::free_wrong_logins; ++i) EXPECT_EQ(bearer("wrong"), 401) << i;
  EXPECT_EQ(bearer(kFull), 503) << "in the wait not even the right token is looked at";
  now += second;
  EXPECT_EQ(bearer(kFull), 0);

  // Every loopback address is one client: moving through 127.0.0.0/8 does
  // not start the count again.
  now += 120 * second;
  for (unsigned i = 0; i <= access_gate::free_wrong_logins; ++i) {
    EXPECT_EQ(login("wrong", "127.0.0." + std::to_string(10 + i)), 401) << i;
  }
  EXPECT_EQ(login(kFull, "127.0.0.99"), 503) << "another loopback address waits with the rest";
}

namespace {

const std::int64_t kSecondNs = 1000000000;

// The login's reply to `target` (GET) or to a POST of `body` to it, with
// the browser's cookie `cookie`.
reply login(access_gate& gate, const std::string& target, std::int64_t now, const std::string& cookie = "",
            const std::string& body = "") {
  request req = with(cookie.empty() ? std::vector<header>{} : std::vector<header>{{"Cookie", cookie}});
  req.method = body.empty() && target != "/logout" ? "GET" : "POST";
  req.uri = target;
  req.content = body;
  reply rep;
  EXPECT_TRUE(gate.handle_login(req, target, "127.0.0.1", now, rep)) << target;
  return rep;
}

// "vqAccess=<secret>" of the reply's Set-Cookie, or empty.
std::string cookie_of(const reply& rep) {
  for (const header& h : rep.headers) {
    if (h.name == "Set-Cookie") return h.value.substr(0, h.value.find(';'));
  }
  return std::string();
}

}  // namespace

// The cookie is a login of its own: a random secret, never a token, that
// lasts its time, ends with its logout and is replaced by a lower login only
// when the user says so.
TEST(AccessGateTest, TheCookieIsALoginOfItsOwnThatEnds) {
  access_gate gate(kFull, kView, 60);
  std::int64_t now = 100 * kSecondNs;
  const std::string full = cookie_of(login(gate, "/?token=" + kFull, now));
  ASSERT_EQ(full.rfind("vqAccess=", 0), 0u) << full;
  EXPECT_EQ(full.find(kFull), std::string::npos) << "the cookie carries no token";
  EXPECT_EQ(gate.of(with({{"Cookie", full}}), now), access_gate::level::full);
  EXPECT_EQ(gate.of(with({{"Authorization", "Bearer " + full.substr(9)}}), now), access_gate::level::none)
      << "the secret is no token";
  EXPECT_EQ(gate.of(with({{"cookie", "a=1; " + full + "; b=2"}}), now), access_gate::level::full) << "among others";
  EXPECT_EQ(gate.of(with({{"Cookie", "x" + full}}), now), access_gate::level::none) << "a cookie of a longer name";
  EXPECT_EQ(gate.of(with({{"Cookie", full + "0"}}), now), access_gate::level::none);
  // Another browser's login is another secret.
  const std::string other = cookie_of(login(gate, "/login", now, "", "token=" + kView));
  EXPECT_NE(other, full);
  EXPECT_EQ(gate.of(with({{"Cookie", other}}), now), access_gate::level::view);

  // A lower login asks first; the browser's full login stays until the yes.
  const reply asked = login(gate, "/?token=" + kView, now, full);
  EXPECT_TRUE(cookie_of(asked).empty());
  EXPECT_NE(asked.content.find("Log in with view-only access"), std::string::npos) << asked.content;
  EXPECT_EQ(gate.of(with({{"Cookie", full}}), now), access_gate::level::full);
  const std::string key = "name=\"confirm\" value=\"";
  const std::size_t at = asked.content.find(key) + key.size();
  const std::string nonce = asked.content.substr(at, asked.content.find('"', at) - at);
  const std::string lowered = cookie_of(login(gate, "/login", now, full, "confirm=" + nonce));
  EXPECT_EQ(gate.of(with({{"Cookie", lowered}}), now), access_gate::level::view);
  EXPECT_EQ(gate.of(with({{"Cookie", full}}), now), access_gate::level::none) << "the replaced login ended";
  EXPECT_TRUE(cookie_of(login(gate, "/login", now, lowered, "confirm=" + nonce)).empty()) << "a yes counts once";
  // A login that is not lower replaces the browser's at once.
  const std::string raised = cookie_of(login(gate, "/?token=" + kFull, now, lowered));
  EXPECT_EQ(gate.of(with({{"Cookie", raised}}), now), access_gate::level::full);

  // The logout ends it and clears the cookie; the time ends the others.
  const reply out = login(gate, "/logout", now, raised);
  EXPECT_EQ(cookie_of(out), "vqAccess=");
  EXPECT_EQ(gate.of(with({{"Cookie", raised}}), now), access_gate::level::none);
  EXPECT_EQ(gate.of(with({{"Cookie", other}}), now + 59 * kSecondNs), access_gate::level::view);
  EXPECT_EQ(gate.of(with({{"Cookie", other}}), now + 60 * kSecondNs), access_gate::level::none);
}
