// The login's decisions: which token a request shows and what it may do, and
// which of a poll's commands a view-only page may send.

#include "access_gate.hpp"

#include "CmdParser.hpp"
#include "LogRecorder.hpp"
#include "request_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace http::server;
using norvex::CmdParser;
using norvex::RoleRights;

namespace {

const std::string kFull = "full-token-0123456789";
const std::string kView = "view-token-0123456789";

// A request's headers and what they let it do.
struct HeaderCase {
  const char* name;
  std::vector<header> headers;
  Role level;
};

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
  using L = Role;
  const HeaderCase cases[] = {
      {"nothing", {}, L::none},
      {"the token as the cookie", {{"Cookie", "vqAccess=" + kFull}}, L::none},
      {"a program's header", {{"Authorization", "Bearer " + kFull}}, L::full},
      {"the view token", {{"Authorization", "Bearer " + kView}}, L::view},
      {"a token one byte short", {{"Authorization", "Bearer " + kFull.substr(1)}}, L::none},
      {"a token one byte long", {{"Authorization", "Bearer " + kFull + "0"}}, L::none},
      {"another scheme", {{"Authorization", "Basic " + kFull}}, L::none},
      {"the token as the session key", {{"vqSessionId", kFull}}, L::none},
  };
  for (const HeaderCase& c : cases) EXPECT_EQ(gate.of(with(c.headers), 0), c.level) << c.name;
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
    EXPECT_EQ(RoleRules::kept(Role::view, c.commands, refused), c.kept) << c.commands;
    EXPECT_EQ(refused, c.refused) << c.commands;
  }
  // A full page's commands go on as they came, for the session to parse;
  // a request of no role sends none.
  for (const auto& c : cases) {
    bool refused = true;
    EXPECT_EQ(RoleRules::kept(Role::full, c.commands, refused), c.commands) << c.commands;
    EXPECT_FALSE(refused) << c.commands;
    EXPECT_EQ(RoleRules::kept(Role::none, c.commands, refused), "") << c.commands;
  }
  EXPECT_TRUE(RoleRules::allowsItem(Role::full, "/?action=set&path=/dev0/oscs/0/freq&format=double&data=1?&x=1"));
  // In a session a request acts with the lower role, and as a guest in one
  // of a higher login.
  const struct {
    Role session;
    Role login;
    Role acts;
  } in_session[] = {{Role::full, Role::full, Role::full},
                    {Role::full, Role::view, Role::none},
                    {Role::view, Role::full, Role::view},
                    {Role::view, Role::view, Role::view}};
  for (const auto& c : in_session) {
    EXPECT_EQ(RoleRules::inSession(c.session, c.login), c.acts)
        << RoleRules::name(c.session) << " session, " << RoleRules::name(c.login) << " login";
  }
  // A command URI ("/?...") alone.
  EXPECT_TRUE(RoleRules::allowsItem(Role::view, "/?action=unload"));
  EXPECT_FALSE(
      RoleRules::allowsItem(Role::view, "/?action=set&path=/dev0/demods/0/order&format=int&data=6?&action=unload"));
  EXPECT_FALSE(RoleRules::allowsItem(Role::view, "/x?action=unload"));
}

// Each right of a role is one question of its row. A row that may set the
// oscillators only (a fixture, no role of the server's) may send their sets
// and views, nothing else, writes no file, and its page leaves its entries
// to the session, which refuses them field by field; the server's rows keep
// their answers.
namespace {

bool oscillatorNode(const std::string& path) {
  return path.rfind("/dev", 0) == 0 && path.find("/oscs/") != std::string::npos;
}

}  // namespace

TEST(AccessGateTest, EachRightOfARoleIsOneQuestionOfItsRow) {
  const RoleRights oscillators{"oscillator", "Oscillator access", true, false, &oscillatorNode, false};
  const std::string osc = "?action=set&path=/dev0/oscs/0/freq&format=double&data=1";
  const std::string demod = "?action=set&path=/dev0/demods/0/order&format=int&data=6";
  const std::string both = "?action=set&path=/dev0/oscs/0/freq,/dev0/demods/0/order&format=double&data=1,6";
  const std::string resize = "?action=resize&x=1&y=2";
  const std::string fileStart = "?action=set&path=/local/sessiondialog/start&format=int&data=0";
  const std::string uiStart = "?action=set&path=/local/sessiondialog/start&format=int&data=2";
  const struct {
    const RoleRights& rights;
    bool setsOsc, setsDemod, setsAll;
    bool sendsOsc, sendsDemod, sendsBoth, sendsResize, sendsFileStart, sendsUiStart;
    bool writesFiles;
    const char* setRefusal;
    const char* fileRefusal;
    const char* entryRefusal;
  } rows[] = {
      {RoleRules::rights(Role::full), true, true, true, true, true, true, true, true, true, true, "", "", ""},
      {RoleRules::rights(Role::view), false, false, false, false, false, false, true, false, true, false,
       "View-only access: changes are refused.", "View-only access: changes are refused.",
       "View-only access: changes are refused."},
      {RoleRules::rights(Role::none), false, false, false, false, false, false, false, false, false, false,
       "View-only access: changes are refused.", "View-only access: changes are refused.",
       "View-only access: changes are refused."},
      {oscillators, true, false, false, true, false, false, true, false, true, false,
       "Oscillator access: changes are refused.", "Oscillator access: changes are refused.", ""},
  };
  for (const auto& r : rows) {
    const RoleRights& row = r.rights;
    EXPECT_EQ(row.maySet("/dev0/oscs/1/freq"), r.setsOsc) << row.name;
    EXPECT_EQ(row.maySet("/dev0/demods/0/order"), r.setsDemod) << row.name;
    EXPECT_EQ(row.everyNode, r.setsAll) << row.name;
    EXPECT_EQ(row.allows(CmdParser::parseItem(osc)), r.sendsOsc) << row.name;
    EXPECT_EQ(row.allows(CmdParser::parseItem(demod)), r.sendsDemod) << row.name;
    EXPECT_EQ(row.allows(CmdParser::parseItem(both)), r.sendsBoth) << row.name;
    EXPECT_EQ(row.allows(CmdParser::parseItem(resize)), r.sendsResize) << row.name;
    EXPECT_EQ(row.allows(CmdParser::parseItem(fileStart)), r.sendsFileStart) << row.name;
    EXPECT_EQ(row.allows(CmdParser::parseItem(uiStart)), r.sendsUiStart) << row.name;
    EXPECT_EQ(row.writesFiles, r.writesFiles) << row.name;
    EXPECT_EQ(row.setRefusal(), r.setRefusal) << row.name;
    EXPECT_EQ(row.fileRefusal(), r.fileRefusal) << row.name;
    EXPECT_EQ(row.entryRefusal(), r.entryRefusal) << row.name;
  }
  // The server's roles ask their rows, and the rule's words are its rows'.
  for (const Role role : {Role::none, Role::view, Role::full}) {
    const RoleRights& row = RoleRules::rights(role);
    EXPECT_EQ(RoleRules::maySet(role, "/dev0/oscs/0/freq"), row.maySet("/dev0/oscs/0/freq")) << row.name;
    EXPECT_EQ(RoleRules::maySetAll(role), row.everyNode) << row.name;
    EXPECT_EQ(RoleRules::writesFiles(role), row.writesFiles) << row.name;
    EXPECT_EQ(RoleRules::refusal(role), row.setRefusal()) << row.name;
    EXPECT_EQ(RoleRules::fileRefusal(role), row.fileRefusal()) << row.name;
    EXPECT_STREQ(RoleRules::name(role), row.name);
  }
  EXPECT_EQ(RoleRules::rights(Role::view).fileLeft("Settings file 'a.xml'"),
            "A view-only session writes no file: Settings file 'a.xml' was left as it is.");
  EXPECT_EQ(oscillators.startNote().rfind("[Info] Oscillator access: you may start with the default settings", 0), 0U);
  EXPECT_EQ(RoleRules::rights(Role::full).startNote(), "");
  EXPECT_EQ(RoleRules::rights(Role::none).guestRefusal(), "View-only access: this session belongs to a full login.");
}

// Where a poll runs its commands (the AJAX and the WebSocket road both):
// a full page's poll, up to a megabyte, is handed on as it came, not copied
// per message; a lower role's are what it may send, whatever the buffer
// held before.
TEST(AccessGateTest, AFullPollIsHandedOnUncopiedALowerOneFiltered) {
  const std::string commands = "?action=resize&x=1&y=2;?action=set&path=/dev0/oscs/0/freq&format=double&data=1";
  const struct {
    Role role;
    bool same;
    const char* kept;
    bool refused;
  } cases[] = {
      {Role::full, true, "", false},
      {Role::view, false, "?action=resize&x=1&y=2", true},
      {Role::none, false, "", true},
  };
  for (const auto& c : cases) {
    std::string filtered = "?action=pan&path=p1&id=stale";
    bool refused = !c.refused;
    const std::string& kept = RoleRules::kept(c.role, commands, filtered, refused);
    EXPECT_EQ(&kept == &commands, c.same) << RoleRules::name(c.role);
    EXPECT_EQ(kept, c.same ? commands : std::string(c.kept)) << RoleRules::name(c.role);
    EXPECT_EQ(refused, c.refused) << RoleRules::name(c.role);
  }
}

// Wrong tokens from one client slow only the wrong ones: each beyond a few
// has its answer held for a wait that doubles up to half a minute, one try
// of a client waits at a time (the others get 429 with the seconds left), a
// try whose connection closed gives its wait back, and a right token is let
// in at once whatever wrong ones its client sent. The log has one line a
// minute for each client, naming its addresses.
TEST(AccessGateTest, WrongLoginsAreHeldAndNeverKeepTheRightTokenOut) {
  norvex::test::LogRecorder log;
  access_gate gate(kFull, kView);
  const std::int64_t second = 1000000000;
  std::int64_t now = 1000 * second;
  login_tries::hold hold;
  std::int64_t held = 0;
  std::string retry;
  const auto login = [&gate, &now, &held, &hold, &retry](const std::string& token, const std::string& peer) {
    request req;
    req.method = "GET";
    req.uri = "/?token=" + token;
    reply rep;
    EXPECT_TRUE(gate.handle_login(req, req.uri, peer, now, rep));
    hold = gate.tries().take_hold();
    held = hold.until;
    retry.clear();
    for (const header& h : rep.headers) {
      if (h.name == "Retry-After") retry = h.value;
    }
    return static_cast<int>(rep.status);
  };
  for (unsigned i = 0; i < login_tries::free_wrong_logins; ++i) {
    EXPECT_EQ(login("wrong", "10.0.0.1"), 401) << i;
    EXPECT_EQ(held, 0) << "a few are answered at once";
  }
  gate.tries().log_refusals(now + 30 * second);
  // The next wrong one is held a second; one sent beside it is answered at
  // once with 429 and when to try again, and holds nothing.
  EXPECT_EQ(login("wrong", "10.0.0.1"), 401);
  EXPECT_EQ(held, now + second);
  const login_tries::hold first = hold;
  EXPECT_EQ(login("wrong", "10.0.0.1"), 429);
  EXPECT_EQ(held, 0);
  EXPECT_EQ(retry, "1");
  EXPECT_EQ(gate.tries().take_hold().until, 0) << "the hold is the last try's only";
  EXPECT_EQ(login(kFull, "10.0.0.1"), 200) << "the right token of the same client is let in at once";
  EXPECT_EQ(held, 0);
  EXPECT_EQ(login(kView, "10.0.0.1"), 200);
  EXPECT_EQ(held, 0);
  // The held try's connection closed: its client may try again at once,
  // and that try waits as the count asks (the 429 counted too).
  gate.tries().give_back(first);
  EXPECT_EQ(login("wrong", "10.0.0.1"), 401);
  EXPECT_EQ(held, now + 4 * second);
  gate.tries().give_back(first);
  EXPECT_EQ(login("wrong", "10.0.0.1"), 429) << "a stale give-back frees no other try";
  EXPECT_EQ(retry, "4");
  now += 10 * second;
  EXPECT_EQ(login("wrong", "10.0.0.1"), 401);
  EXPECT_EQ(held, now + 16 * second) << "the count goes on after a right login";
  // However many come side by side, no answer waits more than half a minute.
  for (int i = 0; i < 300; ++i) {
    now += second / 10;
    const int status = login("wrong", "10.0.0.1");
    if (status == 401) {
      EXPECT_LE(held - now, login_tries::longest_hold) << i;
    } else {
      EXPECT_EQ(status, 429) << i;
      EXPECT_LE(std::stoll(retry), 30) << i;
    }
  }
  now += 31 * second;
  EXPECT_EQ(login("wrong", "10.0.0.1"), 401);
  EXPECT_EQ(held - now, login_tries::longest_hold) << "the wait stops doubling at half a minute";
  for (int i = 0; i < 1000; ++i) login("wrong", "10.0.0.1");
  const auto count = [&log](const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : log.lines()) n += line.text.find(text) != std::string::npos ? 1 : 0;
    return n;
  };
  EXPECT_EQ(count("A login from 10.0.0.1 with a wrong token was refused."), 1u);
  EXPECT_EQ(count("refused logins from 10.0.0.1 in the last minute."), 0u) << "the minute was not over";
  gate.tries().log_refusals(now + 61 * second);
  EXPECT_EQ(count("1311 refused logins from 10.0.0.1 in the last minute."), 1u);
  EXPECT_EQ(count("2 logins from 10.0.0.1 in the last minute."), 1u) << "the right logins among them";
  for (const auto& line : log.lines()) EXPECT_EQ(line.text.find(kFull), std::string::npos) << line.text;
  now += 61 * second;

  // A program's wrong Bearer tokens count as wrong logins of its client; its
  // right token goes on however many wrong ones came before.
  const auto bearer = [&gate, &now, &held](const std::string& token) {
    request req = with({{"Authorization", "Bearer " + token}});
    reply rep;
    const bool refused = gate.bearer_refused(req, "10.0.0.3", now, rep);
    held = gate.tries().take_hold().until;
    return refused ? static_cast<int>(rep.status) : 0;
  };
  EXPECT_EQ(bearer(kFull), 0) << "the right token goes on";
  for (unsigned i = 0; i <= login_tries::free_wrong_logins; ++i) EXPECT_EQ(bearer("wrong"), 401) << i;
  EXPECT_EQ(held, now + second);
  EXPECT_EQ(bearer(kFull), 0) << "in the wait the right token goes on";
  EXPECT_EQ(held, 0);

  // Every loopback address is one client: moving through 127.0.0.0/8 does
  // not start the count again, and the log names the addresses.
  now += 120 * second;
  gate.tries().log_refusals(now);
  for (unsigned i = 0; i <= login_tries::free_wrong_logins; ++i) {
    EXPECT_EQ(login("wrong", "127.0.0." + std::to_string(10 + i)), 401) << i;
  }
  EXPECT_EQ(held, now + second) << "another loopback address waits with the rest";
  EXPECT_EQ(login(kFull, "127.0.0.99"), 200);
  gate.tries().log_refusals(now + 61 * second);
  EXPECT_EQ(count("6 refused logins from 127.0.0.10, 127.0.0.11, 127.0.0.12, 127.0.0.13 in the last minute."), 1u);
  EXPECT_EQ(count("from loopback"), 0u);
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

// "vqAccess=<secret>" of the reply's Set-Cookie (or the cookie `name`'s),
// or empty.
std::string cookie_of(const reply& rep, const std::string& name = "vqAccess") {
  for (const header& h : rep.headers) {
    if (h.name == "Set-Cookie" && h.value.rfind(name, 0) == 0) return h.value.substr(0, h.value.find(';'));
  }
  return std::string();
}

// The cookies a browser sends: those given, joined.
std::string both(const std::string& a, const std::string& b) { return a.empty() ? b : b.empty() ? a : a + "; " + b; }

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
  EXPECT_EQ(gate.of(with({{"Cookie", full}}), now), Role::full);
  EXPECT_EQ(gate.of(with({{"Authorization", "Bearer " + full.substr(9)}}), now), Role::none)
      << "the secret is no token";
  EXPECT_EQ(gate.of(with({{"cookie", "a=1; " + full + "; b=2"}}), now), Role::full) << "among others";
  EXPECT_EQ(gate.of(with({{"Cookie", "x" + full}}), now), Role::none) << "a cookie of a longer name";
  EXPECT_EQ(gate.of(with({{"Cookie", full + "0"}}), now), Role::none);
  // Another browser's login is another secret.
  const std::string other = cookie_of(login(gate, "/login", now, "", "token=" + kView));
  EXPECT_NE(other, full);
  EXPECT_EQ(gate.of(with({{"Cookie", other}}), now), Role::view);

  // A lower login asks first; the browser's full login stays until the yes.
  const reply asked = login(gate, "/?token=" + kView, now, full);
  EXPECT_TRUE(cookie_of(asked).empty());
  EXPECT_NE(asked.content.find("Log in with view-only access"), std::string::npos) << asked.content;
  EXPECT_EQ(gate.of(with({{"Cookie", full}}), now), Role::full);
  const std::string key = "name=\"confirm\" value=\"";
  const std::size_t at = asked.content.find(key) + key.size();
  const std::string nonce = asked.content.substr(at, asked.content.find('"', at) - at);
  const std::string code = cookie_of(asked, "vqCode");
  ASSERT_FALSE(code.empty()) << "the code is bound to this browser by a cookie of its own";
  EXPECT_TRUE(cookie_of(login(gate, "/login", now, full, "confirm=" + nonce)).empty())
      << "the code without its browser's cookie";
  const std::string lowered = cookie_of(login(gate, "/login", now, both(full, code), "confirm=" + nonce));
  EXPECT_EQ(gate.of(with({{"Cookie", lowered}}), now), Role::view);
  EXPECT_EQ(gate.of(with({{"Cookie", full}}), now), Role::none) << "the replaced login ended";
  EXPECT_TRUE(cookie_of(login(gate, "/login", now, both(lowered, code), "confirm=" + nonce)).empty())
      << "a yes counts once";
  // A login that is not lower replaces the browser's at once.
  const std::string raised = cookie_of(login(gate, "/?token=" + kFull, now, lowered));
  EXPECT_EQ(gate.of(with({{"Cookie", raised}}), now), Role::full);

  // The logout ends it and clears the cookie; the time ends the others.
  const reply out = login(gate, "/logout", now, raised);
  EXPECT_EQ(cookie_of(out), "vqAccess=");
  EXPECT_EQ(gate.of(with({{"Cookie", raised}}), now), Role::none);
  EXPECT_EQ(gate.of(with({{"Cookie", other}}), now + 59 * kSecondNs), Role::view);
  EXPECT_EQ(gate.of(with({{"Cookie", other}}), now + 60 * kSecondNs), Role::none);
}

namespace {

// What a browser marks a click on a link or a form's button with.
std::vector<header> clicked(const char* site) {
  return {{"Sec-Fetch-Site", site},
          {"Sec-Fetch-Mode", "navigate"},
          {"Sec-Fetch-Dest", "document"},
          {"Sec-Fetch-User", "?1"}};
}

// The reply to a request with `headers` (plus the cookie when given).
reply ask(access_gate& gate, const std::string& method, const std::string& target, std::vector<header> headers,
          std::int64_t now, const std::string& cookie = "", const std::string& body = "") {
  if (!cookie.empty()) headers.push_back({"Cookie", cookie});
  request req = with(std::move(headers));
  req.method = method;
  req.uri = target;
  req.content = body;
  reply rep;
  EXPECT_TRUE(gate.handle_login(req, target, "127.0.0.1", now, rep)) << target;
  return rep;
}

// The value of the hidden field `name` of a reply's form.
std::string hidden(const reply& rep, const std::string& name) {
  const std::string key = "name=\"" + name + "\" value=\"";
  const std::size_t at = rep.content.find(key);
  if (at == std::string::npos) return std::string();
  return rep.content.substr(at + key.size(), rep.content.find('"', at + key.size()) - at - key.size());
}

}  // namespace

// A link on another site arrives without the browser's Strict cookie: it
// sets none, a page of ours asks to continue, and only that page's post
// (which carries the cookie) logs in, asking again when it would lower the
// login; the login it replaces ends.
TEST(AccessGateTest, ALinkOfAnotherSiteLogsInOnlyFromOurOwnPage) {
  access_gate gate(kFull, kView, 60);
  const std::int64_t now = 100 * kSecondNs;
  const std::string full = cookie_of(login(gate, "/?token=" + kFull, now));
  ASSERT_FALSE(full.empty());
  for (const char* site : {"cross-site", "same-site"}) {
    const reply linked = ask(gate, "GET", "/?token=" + kView, clicked(site), now);
    EXPECT_EQ(linked.status, reply::ok) << site;
    EXPECT_TRUE(cookie_of(linked).empty()) << site << ": a link of another site set the cookie";
    EXPECT_NE(linked.content.find("Continue the login"), std::string::npos) << linked.content;
  }
  // Known by a foreign Origin or Referer as well (a client without Fetch
  // metadata).
  for (const header& foreign : {header{"Origin", "http://127.0.0.7:8080"}, header{"Referer", "http://a.example/"}}) {
    std::vector<header> headers = clicked("cross-site");
    headers.front() = foreign;
    EXPECT_TRUE(cookie_of(ask(gate, "GET", "/?token=" + kFull, headers, now)).empty()) << foreign.name;
  }
  const reply linked = ask(gate, "GET", "/?token=" + kView, clicked("cross-site"), now);
  const std::string pending = hidden(linked, "pending");
  ASSERT_FALSE(pending.empty()) << linked.content;
  EXPECT_EQ(linked.content.find(kView), std::string::npos) << "the page carries no token";
  // Posted by a page of another site (which could fetch such a form from
  // this server itself): refused.
  const reply foreign = ask(gate, "POST", "/login", clicked("cross-site"), now, "", "pending=" + pending);
  EXPECT_EQ(foreign.status, reply::forbidden);
  EXPECT_TRUE(cookie_of(foreign).empty());
  // Our page's post carries the full login: a lower one asks again.
  std::vector<header> ours = clicked("same-origin");
  ours.push_back({"Origin", "null"});
  // Posted by another client (no cookie, no browser's marks), the code
  // read off the page logs in nobody.
  const reply stranger = ask(gate, "POST", "/login", {}, now, "", "pending=" + pending);
  EXPECT_TRUE(cookie_of(stranger).empty()) << "a code posted by another client logged it in";
  EXPECT_NE(stranger.content.find("not given to this browser"), std::string::npos) << stranger.content;
  const std::string code = cookie_of(linked, "vqCode");
  ASSERT_FALSE(code.empty());
  EXPECT_TRUE(cookie_of(ask(gate, "POST", "/login", ours, now, full, "pending=" + pending)).empty())
      << "our page's post without the code's cookie";
  const reply asked = ask(gate, "POST", "/login", ours, now, both(full, code), "pending=" + pending);
  EXPECT_TRUE(cookie_of(asked).empty());
  EXPECT_NE(asked.content.find("Log in with view-only access"), std::string::npos) << asked.content;
  EXPECT_EQ(gate.of(with({{"Cookie", full}}), now), Role::full);
  EXPECT_TRUE(cookie_of(ask(gate, "POST", "/login", ours, now, both(full, code), "pending=" + pending)).empty())
      << "a pending login counts once";
  const std::string confirm_code = cookie_of(asked, "vqCode");
  ASSERT_FALSE(confirm_code.empty()) << "asked again with a code of its own";
  // The yes, from our page: the view login replaces the full one, which ends.
  EXPECT_EQ(ask(gate, "POST", "/login", clicked("cross-site"), now, "", "confirm=" + hidden(asked, "confirm")).status,
            reply::forbidden);
  const std::string view = cookie_of(
      ask(gate, "POST", "/login", ours, now, both(full, confirm_code), "confirm=" + hidden(asked, "confirm")));
  EXPECT_EQ(gate.of(with({{"Cookie", view}}), now), Role::view);
  EXPECT_EQ(gate.of(with({{"Cookie", full}}), now), Role::none) << "the replaced login ended";
  // A login that is not lower, continued from our page, replaces the
  // browser's at once and ends it.
  const reply relinked = ask(gate, "GET", "/?token=" + kFull, clicked("cross-site"), now);
  const std::string raised = cookie_of(ask(gate, "POST", "/login", ours, now, both(view, cookie_of(relinked, "vqCode")),
                                           "pending=" + hidden(relinked, "pending")));
  EXPECT_EQ(gate.of(with({{"Cookie", raised}}), now), Role::full);
  EXPECT_EQ(gate.of(with({{"Cookie", view}}), now), Role::none);
  // Two tabs of one browser follow such links: each page's code has a
  // cookie of its own, the browser sends both, and each code logs in once,
  // with its own cookie only.
  const reply first_tab = ask(gate, "GET", "/?token=" + kFull, clicked("cross-site"), now);
  const reply second_tab = ask(gate, "GET", "/?token=" + kFull, clicked("cross-site"), now);
  const std::string first_code = cookie_of(first_tab, "vqCode");
  const std::string second_code = cookie_of(second_tab, "vqCode");
  ASSERT_FALSE(first_code.empty());
  EXPECT_NE(first_code.substr(0, first_code.find('=')), second_code.substr(0, second_code.find('=')))
      << "the second page's cookie replaces the first's";
  EXPECT_TRUE(cookie_of(ask(gate, "POST", "/login", ours, now, both(raised, second_code),
                            "pending=" + hidden(first_tab, "pending")))
                  .empty())
      << "a code with another code's cookie";
  const reply first_in = ask(gate, "POST", "/login", ours, now, both(raised, both(first_code, second_code)),
                             "pending=" + hidden(first_tab, "pending"));
  const std::string first_login = cookie_of(first_in);
  EXPECT_EQ(gate.of(with({{"Cookie", first_login}}), now), Role::full) << first_in.content;
  EXPECT_NE(std::find_if(first_in.headers.begin(), first_in.headers.end(),
                         [&first_code](const header& h) {
                           return h.value.rfind(first_code.substr(0, first_code.find('=') + 1) + ";", 0) == 0;
                         }),
            first_in.headers.end())
      << "the served code's cookie is cleared";
  const std::string second_login = cookie_of(ask(gate, "POST", "/login", ours, now,
                                                 both(first_login, both(first_code, second_code)),
                                                 "pending=" + hidden(second_tab, "pending")));
  EXPECT_EQ(gate.of(with({{"Cookie", second_login}}), now), Role::full);
  EXPECT_TRUE(cookie_of(ask(gate, "POST", "/login", ours, now, both(second_login, first_code),
                            "pending=" + hidden(first_tab, "pending")))
                  .empty())
      << "a code counts once";
  // And each lasts its 5 minutes, no longer.
  const reply third_tab = ask(gate, "GET", "/?token=" + kFull, clicked("cross-site"), now);
  const reply late = ask(gate, "POST", "/login", ours, now + std::int64_t{5} * 60 * kSecondNs,
                         both(second_login, cookie_of(third_tab, "vqCode")), "pending=" + hidden(third_tab, "pending"));
  EXPECT_TRUE(cookie_of(late).empty());
  EXPECT_NE(late.content.find("has expired"), std::string::npos) << late.content;
  // The address typed, and the login page's own form (its Origin is "null").
  EXPECT_FALSE(cookie_of(ask(gate, "GET", "/?token=" + kFull, clicked("none"), now)).empty());
  EXPECT_FALSE(cookie_of(ask(gate, "POST", "/login", ours, now, "", "token=" + kFull)).empty());
}

// Every pair of the login's name in every Cookie header counts: the highest
// login that lasts wins, whatever else was planted beside it.
TEST(AccessGateTest, APlantedCookieShadowsNoLogin) {
  access_gate gate(kFull, kView, 60);
  gate.set_cookie_port(8006);
  const std::int64_t now = 100 * kSecondNs;
  const reply made = login(gate, "/?token=" + kFull, now);
  const std::string full = cookie_of(made);
  ASSERT_EQ(full.rfind("vqAccess-8006=", 0), 0u) << "a name of this server's own: " << full;
  const std::string view = cookie_of(login(gate, "/?token=" + kView, now));
  const std::string secret = full.substr(full.find('=') + 1);
  using L = Role;
  const HeaderCase cases[] = {
      {"junk first", {{"Cookie", "vqAccess-8006=bogus; " + full}}, L::full},
      {"a view login first", {{"Cookie", view + "; " + full}}, L::full},
      {"a view login after", {{"Cookie", full + "; " + view}}, L::full},
      {"in two headers", {{"Cookie", "vqAccess-8006=bogus"}, {"cookie", full}}, L::full},
      {"an empty one", {{"Cookie", "vqAccess-8006=; " + view}}, L::view},
      {"junk only", {{"Cookie", "vqAccess-8006=bogus; vqAccess-8006=x"}}, L::none},
      {"the name without the port", {{"Cookie", "vqAccess=" + secret}}, L::none},
      {"another port's name", {{"Cookie", "vqAccess-8007=" + secret}}, L::none},
  };
  for (const HeaderCase& c : cases) EXPECT_EQ(gate.of(with(c.headers), now), c.level) << c.name;
  // The cookie is kept as long as the login lasts: 3.6 s is 4 s, not 3.
  access_gate short_login(kFull, kView, 3.6);
  const reply brief = login(short_login, "/?token=" + kFull, now);
  bool found = false;
  for (const header& h : brief.headers) found = found || h.value.find("; Max-Age=4;") != std::string::npos;
  EXPECT_TRUE(found) << "Max-Age rounded up";
}

// A logout is refused when a page of another site sends it, clicked or
// not (its request carries no Strict cookie: nothing would end), and one
// that names no login that lasts says so.
TEST(AccessGateTest, ALogoutOfAnotherSiteIsRefusedAndOneOfNoLoginSaysSo) {
  access_gate gate(kFull, kView, 60);
  const std::int64_t now = 100 * kSecondNs;
  const std::string full = cookie_of(login(gate, "/?token=" + kFull, now));
  for (const char* site : {"cross-site", "same-site"}) {
    for (const char* method : {"POST", "GET"}) {
      for (const std::string& cookie : {std::string(), full}) {
        const reply out = ask(gate, method, "/logout", clicked(site), now, cookie);
        EXPECT_EQ(out.status, reply::forbidden) << site << " " << method;
        EXPECT_TRUE(cookie_of(out).empty()) << site << " " << method;
        EXPECT_EQ(out.content.find("You are logged out."), std::string::npos);
      }
    }
  }
  EXPECT_EQ(gate.of(with({{"Cookie", full}}), now), Role::full) << "the login goes on";
  for (const std::string& cookie : {std::string(), std::string("vqAccess=bogus")}) {
    const reply none = ask(gate, "POST", "/logout", clicked("same-origin"), now, cookie);
    EXPECT_EQ(none.content.find("You are logged out."), std::string::npos) << cookie;
    EXPECT_NE(none.content.find("No login was ended"), std::string::npos) << cookie;
  }
  const reply out = ask(gate, "POST", "/logout", clicked("same-origin"), now, "vqAccess=bogus; " + full);
  EXPECT_NE(out.content.find("You are logged out."), std::string::npos);
  EXPECT_EQ(gate.of(with({{"Cookie", full}}), now), Role::none);
}

// Logins are bounded by client and role: a flood of view logins from one
// address ends only that address's own view logins (the least recently
// shown first), never a full login nor another client's; the table taken
// by others refuses a new login with 503 and ends nothing; the codes of
// the pages that ask to continue are bounded likewise. A flood is one log
// line, then a count a minute.
TEST(AccessGateTest, LoginsAreBoundedByClientAndRoleAndEvictNoOtherOnes) {
  norvex::test::LogRecorder log;
  access_gate gate(kFull, kView, 3600);
  std::int64_t now = 100 * kSecondNs;
  const auto login_from = [&gate, &now](const std::string& token, const std::string& peer) {
    request req = with({});
    req.method = "POST";
    req.uri = "/login";
    req.content = "token=" + token;
    reply rep;
    EXPECT_TRUE(gate.handle_login(req, "/login", peer, now, rep));
    return rep;
  };
  const auto level_of = [&gate, &now](const std::string& cookie) { return gate.of(with({{"Cookie", cookie}}), now); };
  const std::string full = cookie_of(login_from(kFull, "10.0.0.1"));
  const std::string other_view = cookie_of(login_from(kView, "10.0.0.2"));
  const std::string own_view = cookie_of(login_from(kView, "10.0.0.40"));
  std::vector<std::string> flood;
  for (int i = 0; i < 5000; ++i) {
    now += 1000;
    const reply rep = login_from(kView, "10.0.0.40");
    ASSERT_EQ(rep.status, reply::ok) << i;
    flood.push_back(cookie_of(rep));
    // The page of the address's first view login goes on polling.
    level_of(own_view);
  }
  EXPECT_EQ(level_of(full), Role::full) << "the flood ended the full login";
  EXPECT_EQ(level_of(other_view), Role::view) << "the flood ended another client's login";
  std::size_t lasting = 0;
  for (const std::string& cookie : flood) lasting += level_of(cookie) == Role::view ? 1 : 0;
  EXPECT_EQ(level_of(own_view), Role::view) << "the flood ended a login its page keeps showing";
  EXPECT_EQ(lasting, access_gate::logins_bound.view_per_client - 1) << "besides the one shown";
  for (std::size_t i = flood.size() - lasting; i < flood.size(); ++i) EXPECT_EQ(level_of(flood[i]), Role::view);
  EXPECT_EQ(gate.logins(), 2 + access_gate::logins_bound.view_per_client);
  // Logged once, then counted.
  const auto count = [&log](const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : log.lines()) n += line.text.find(text) != std::string::npos ? 1 : 0;
    return n;
  };
  EXPECT_EQ(count("A login from 10.0.0.40 for view-only access."), 1u);
  gate.tries().log_refusals(now + 61 * kSecondNs);
  EXPECT_EQ(count("5001 logins from 10.0.0.40 in the last minute."), 1u);

  // View logins of many clients take no more than three quarters of the
  // table: past that a new one takes the place of the least recently shown
  // of the client holding most (the flood's), a full one still finds room.
  const std::size_t view_room = access_gate::logins_bound.all - access_gate::logins_bound.all / 4;
  for (std::size_t i = gate.logins() - 1; i < view_room; ++i) {
    ASSERT_EQ(login_from(kView, "10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200)).status, reply::ok)
        << i;
  }
  // The page of the flood's first view login polls on.
  now += 1000;
  level_of(own_view);
  const reply taken = login_from(kView, "10.2.0.1");
  EXPECT_EQ(taken.status, reply::ok);
  EXPECT_EQ(level_of(cookie_of(taken)), Role::view);
  EXPECT_EQ(level_of(own_view), Role::view) << "the flood's login its page shows ended";
  EXPECT_EQ(level_of(other_view), Role::view);
  EXPECT_EQ(gate.logins(), view_room + 1);
  const std::string guest_full = cookie_of(login_from(kFull, "10.2.0.1"));
  EXPECT_EQ(level_of(guest_full), Role::full);
  // Full logins of others fill the rest. A new client's takes the place of
  // the least recently shown of the client holding most (10.0.0.1, two);
  // then each holds one, and a new client's, or one of a client holding
  // one, is refused and ends none.
  const std::string second = cookie_of(login_from(kFull, "10.0.0.1"));
  for (std::size_t i = 0; gate.logins() < access_gate::logins_bound.all; ++i) {
    ASSERT_EQ(login_from(kFull, "10.3." + std::to_string(i / 200) + "." + std::to_string(i % 200)).status, reply::ok);
  }
  now += 1000;
  EXPECT_EQ(level_of(second), Role::full);
  EXPECT_EQ(login_from(kFull, "10.4.0.1").status, reply::ok);
  EXPECT_EQ(level_of(full), Role::none) << "the least recently shown of the client holding most";
  EXPECT_EQ(level_of(second), Role::full);
  EXPECT_EQ(login_from(kFull, "10.5.0.1").status, reply::service_unavailable);
  EXPECT_EQ(login_from(kFull, "10.2.0.1").status, reply::service_unavailable);
  EXPECT_EQ(login_from(kFull, "10.0.0.1").status, reply::service_unavailable);
  EXPECT_EQ(level_of(guest_full), Role::full) << "a client's only login ended for its own";
  EXPECT_EQ(level_of(second), Role::full) << "a client's only login ended for its own";
  EXPECT_EQ(level_of(other_view), Role::view);
  EXPECT_EQ(gate.logins(), access_gate::logins_bound.all);
  // Ended logins make room again.
  now += 3601 * kSecondNs;
  EXPECT_EQ(login_from(kFull, "10.4.0.1").status, reply::ok);

  // The codes of a link of another site, many times from one address: its
  // own oldest go, another client's code stays.
  const auto linked = [&gate, &now](const std::string& peer) {
    request req = with(clicked("cross-site"));
    req.uri = "/?token=" + kView;
    reply rep;
    EXPECT_TRUE(gate.handle_login(req, "/?token=" + kView, peer, now, rep));
    return rep;
  };
  const reply kept = linked("10.0.0.2");
  for (int i = 0; i < 100; ++i) linked("10.0.0.40");
  std::vector<header> ours = clicked("same-origin");
  ours.push_back({"Cookie", cookie_of(kept, "vqCode")});
  request post = with(ours);
  post.method = "POST";
  post.uri = "/login";
  post.content = "pending=" + hidden(kept, "pending");
  reply rep;
  EXPECT_TRUE(gate.handle_login(post, "/login", "10.0.0.2", now, rep));
  EXPECT_EQ(level_of(cookie_of(rep)), Role::view) << "another client's flood of codes ended this one";
}

namespace {

// The reply to a login form with `token` posted by `peer` at `now`.
reply form_login(access_gate& gate, const std::string& token, const std::string& peer, std::int64_t now) {
  request req = with({});
  req.method = "POST";
  req.uri = "/login";
  req.content = "token=" + token;
  reply rep;
  EXPECT_TRUE(gate.handle_login(req, "/login", peer, now, rep));
  return rep;
}

std::string header_of(const reply& rep, const std::string& name) {
  for (const header& h : rep.headers) {
    if (h.name == name) return h.value;
  }
  return std::string();
}

// The address of the `i`-th of many IPv4 clients.
std::string client_number(const char* prefix, std::size_t i) {
  return prefix + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

}  // namespace

// The rows of the login table's bounds with named clients: an IPv6 host is
// its /64 whatever addresses it takes; at the view logins' share room is
// taken from the client holding most, never from a client's only login,
// and the 503 then says when room comes back; past the wrong-try records'
// bound a new client's first typo is its own, and a client that kept trying
// stays slowed.
TEST(AccessGateTest, TheBoundsCountNetworksAndKeepTheirWord) {
  using L = Role;
  const std::size_t view_room = access_gate::logins_bound.all - access_gate::logins_bound.all / 4;
  const std::int64_t hour = 3600 * kSecondNs;

  {
    SCOPED_TRACE("one host of a /64 takes 48 addresses and 64 view logins on each");
    access_gate gate(kFull, kView, 8 * 3600);
    std::int64_t now = 100 * kSecondNs;
    std::vector<std::string> taken;
    for (int address = 0; address < 48; ++address) {
      for (int i = 0; i < 64; ++i) {
        now += 1000;
        const reply rep = form_login(gate, kView, "2001:db8:1:2::" + std::to_string(address + 1), now);
        ASSERT_EQ(rep.status, reply::ok) << address << " " << i;
        taken.push_back(cookie_of(rep));
      }
    }
    std::size_t lasting = 0;
    for (const std::string& cookie : taken) lasting += gate.of(with({{"Cookie", cookie}}), now) == L::view ? 1 : 0;
    EXPECT_EQ(lasting, access_gate::logins_bound.view_per_client) << "the /64 holds one client's logins";
    const reply guest = form_login(gate, kView, "2001:db8:1:3::1", now);
    EXPECT_EQ(guest.status, reply::ok) << "the next /64's guest was refused";
    EXPECT_EQ(form_login(gate, kView, "10.0.0.9", now).status, reply::ok);
    // Its wrong tries are one client's too, from whichever address.
    for (unsigned i = 0; i < login_tries::free_wrong_logins; ++i) {
      EXPECT_EQ(form_login(gate, "wrong", "2001:db8:1:2::" + std::to_string(100 + i), now).status, reply::unauthorized);
      EXPECT_EQ(gate.tries().take_hold().until, 0);
    }
    form_login(gate, "wrong", "2001:db8:1:2:ffff::1", now);
    EXPECT_EQ(gate.tries().take_hold().until, now + kSecondNs) << "another address of the /64 started its count anew";
  }

  {
    SCOPED_TRACE("the view logins' share taken by clients of one login each");
    access_gate gate(kFull, kView, 8 * 3600);
    std::int64_t now = 100 * kSecondNs;
    std::vector<std::string> views;
    for (std::size_t i = 0; i < view_room; ++i) {
      now += kSecondNs / 1000;
      const reply rep = form_login(gate, kView, client_number("10.1.", i), now);
      ASSERT_EQ(rep.status, reply::ok) << i;
      views.push_back(cookie_of(rep));
    }
    const std::int64_t first_end = 100 * kSecondNs + kSecondNs / 1000 + 8 * hour;
    now += 2 * hour;
    // Its own login is never ended for a second one: 503.
    const reply again = form_login(gate, kView, client_number("10.1.", 7), now);
    EXPECT_EQ(again.status, reply::service_unavailable);
    EXPECT_EQ(gate.of(with({{"Cookie", views[7]}}), now), L::view) << "its own login ended instead of a 503";
    const reply newcomer = form_login(gate, kView, "10.2.0.1", now);
    EXPECT_EQ(newcomer.status, reply::service_unavailable);
    EXPECT_TRUE(cookie_of(newcomer).empty());
    std::size_t lasting = 0;
    for (const std::string& cookie : views) lasting += gate.of(with({{"Cookie", cookie}}), now) == L::view ? 1 : 0;
    EXPECT_EQ(lasting, view_room) << "a refused login ended one";
    // Room comes back only with a logout or the soonest end: Retry-After
    // says when, and so does the page.
    const std::int64_t seconds = (first_end - now + kSecondNs - 1) / kSecondNs;
    EXPECT_EQ(header_of(newcomer, "Retry-After"), std::to_string(seconds));
    EXPECT_NE(newcomer.content.find("in " + std::to_string((seconds + 59) / 60) + " minutes"), std::string::npos)
        << newcomer.content;
    EXPECT_EQ(newcomer.content.find("try again in a minute"), std::string::npos);
    // A full login finds room all the same.
    EXPECT_EQ(form_login(gate, kFull, "10.2.0.1", now).status, reply::ok);
    // A client that takes two: the next new client takes its older one.
    request out = with({{"Cookie", views[0]}, {"Sec-Fetch-Site", "same-origin"}});
    out.method = "POST";
    reply rep;
    EXPECT_TRUE(gate.handle_login(out, "/logout", "10.1.0.1", now, rep));
    const std::string first = cookie_of(form_login(gate, kView, client_number("10.1.", 9), now));
    now += 1000;
    EXPECT_EQ(gate.of(with({{"Cookie", first}}), now), L::view);
    const reply taken = form_login(gate, kView, "10.2.0.2", now);
    EXPECT_EQ(taken.status, reply::ok);
    EXPECT_EQ(gate.of(with({{"Cookie", views[9]}}), now), L::none) << "the least recently shown of the most";
    EXPECT_EQ(gate.of(with({{"Cookie", first}}), now), L::view);
    // At the end of the soonest login left (the second's: the first logged
    // out) the room is back.
    EXPECT_EQ(form_login(gate, kView, "10.2.0.3", first_end).status, reply::service_unavailable);
    EXPECT_EQ(form_login(gate, kView, "10.2.0.3", first_end + kSecondNs / 1000).status, reply::ok);
  }

  {
    SCOPED_TRACE("past 4,096 clients with a typo each");
    access_gate gate(kFull, kView, 8 * 3600);
    std::int64_t now = 100 * kSecondNs;
    // One client keeps trying: its next try is held.
    for (unsigned i = 0; i <= login_tries::free_wrong_logins; ++i) form_login(gate, "wrong", "10.9.0.1", now);
    EXPECT_EQ(gate.tries().take_hold().until, now + kSecondNs);
    for (std::size_t i = 0; i < 4200; ++i) {
      now += 1000;
      const reply typo = form_login(gate, "wrong", client_number("10.3.", i), now);
      ASSERT_EQ(typo.status, reply::unauthorized) << "a new client's first typo was refused for others' " << i;
      ASSERT_EQ(gate.tries().take_hold().until, 0) << i;
    }
    EXPECT_EQ(form_login(gate, "wrong", "10.9.0.1", now).status, reply::too_many_requests)
        << "the client that kept trying lost its wait to the newcomers";
    EXPECT_EQ(form_login(gate, kFull, "10.9.0.1", now).status, reply::ok);
  }
}
