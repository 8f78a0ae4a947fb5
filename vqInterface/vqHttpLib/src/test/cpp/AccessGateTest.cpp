// The login's decisions: which token a request shows and what it may do, and
// which of a poll's commands a view-only page may send.

#include "access_gate.hpp"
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
      {"the cookie", {{"Cookie", "vqAccess=" + kFull}}, L::full},
      {"among other cookies", {{"cookie", "a=1; vqAccess=" + kView + "; b=2"}}, L::view},
      {"a cookie of a longer name", {{"Cookie", "xvqAccess=" + kFull}}, L::none},
      {"a token one byte short", {{"Cookie", "vqAccess=" + kFull.substr(1)}}, L::none},
      {"a token one byte long", {{"Cookie", "vqAccess=" + kFull + "0"}}, L::none},
      {"a program's header", {{"Authorization", "Bearer " + kFull}}, L::full},
      {"another scheme", {{"Authorization", "Basic " + kFull}}, L::none},
      {"the token as the session key", {{"vqSessionId", kFull}}, L::none},
  };
  for (const auto& c : cases) EXPECT_EQ(gate.of(with(c.headers)), c.level) << c.name;
  EXPECT_EQ(access_gate().of(with({})), L::full) << "an open server";
  EXPECT_EQ(access_gate(kFull, "").of(with({{"Cookie", "vqAccess="}})), L::none) << "no view token: none offered";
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
      {"?action=set&path=/local/sessiondialog/start&format=int&data=2", "", true},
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
