#include "access_gate.hpp"

#include "login_pages.hpp"

#include "LogText.hpp"
#include "VQLogger.hpp"
#include "client_address.hpp"
#include "request_checks.hpp"
#include "request_tools.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

namespace http {
namespace server {

namespace {

constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kMinute = 60 * kSecond;
// How long the codes of the pages that ask to continue or confirm last.
constexpr std::int64_t kCodeLifetime = 5 * kMinute;

// A form field or query value: "+" is a blank, "%XX" a byte.
std::string form_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of `key` in "a=1&key=2".
std::string field(const std::string& query, const std::string& key) {
  std::vector<std::string> pairs;
  boost::algorithm::split(pairs, query, [](char c) { return c == '&'; });
  for (const std::string& pair : pairs) {
    if (boost::algorithm::starts_with(pair, key + "=")) return form_decode(pair.substr(key.size() + 1));
  }
  return std::string();
}

}  // namespace

access_gate::access_gate(std::string full, std::string view, double login_seconds)
    : logins_i(static_cast<std::int64_t>(login_seconds * 1e9)), full_i(std::move(full)), view_i(std::move(view)) {
  if (full_i.empty()) throw std::invalid_argument("The access token is empty.");
  if (!(login_seconds > 0)) throw std::invalid_argument("A login must last more than 0 s.");
}

bool access_gate::same_token(const std::string& given, const std::string& expected) {
  // Every byte of the expected token is looked at, whatever the given text:
  // how long the answer takes tells a guesser nothing of what was right.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0 && !expected.empty();
}

Role access_gate::of_token(const std::string& token) const {
  if (token.empty()) return Role::none;
  // The full token first: were both the same, its holder keeps full access.
  if (same_token(token, full_i)) return Role::full;
  if (offers_view() && same_token(token, view_i)) return Role::view;
  return Role::none;
}

void access_gate::set_cookie_port(std::uint64_t port) {
  logins_i.set_cookie_port(port);
  code_cookie_i = "vqCode-" + std::to_string(port);
}

Role access_gate::of(const request& req, std::int64_t now) const {
  if (!required()) return Role::full;
  const Role login = logins_i.role_of(req, now);
  if (login != Role::none) return login;
  // Programs show the token itself; a cookie never carries one.
  const std::string* authorization = req.find_header_nocase("Authorization");
  if (authorization == nullptr || !boost::algorithm::istarts_with(*authorization, "Bearer ")) return Role::none;
  return of_token(boost::algorithm::trim_copy(authorization->substr(7)));
}

std::string access_gate::login_id(const request& req, std::int64_t now) const {
  if (!required()) return "open";
  const std::string secret = logins_i.secret_of(req, now);
  if (!secret.empty()) return "login " + secret;
  const Role role = of(req, now);
  return role == Role::none ? std::string() : std::string("token ") + RoleRules::name(role);
}

void access_gate::refuse_for_room(const std::string& peer, std::int64_t now, const char* what, std::int64_t room_at,
                                  reply& rep) {
  if (tries_i.count(login_tries::event::no_room, peer, now)) {
    VQLOG(warning) << "Refused " << what << " from " << norvex::escapeForLog(peer)
                   << ": the web server keeps as many as it takes.";
  }
  // Room comes back only as logins end: by a logout, or at the soonest end.
  const std::int64_t seconds = std::max<std::int64_t>(1, (room_at - now + kSecond - 1) / kSecond);
  const std::int64_t minutes = (seconds + 59) / 60;
  login_pages::html(
      rep, reply::service_unavailable,
      "<title>No room for a login</title><style>body{font-family:sans-serif;margin:4em auto;max-width:28em}"
      "</style></head><body><h1>No room for a login</h1><p role=\"alert\">The web server keeps as many "
      "logins as it takes, and room comes back only as they end: log out in a browser you no longer use, "
      "or try again when the next login ends by itself, in " +
          std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") +
          ".</p><p><a href=\"/login\">Log in</a></p>");
  rep.headers.push_back({"Retry-After", std::to_string(seconds)});
}

std::string access_gate::code_cookie(std::size_t slot) const { return code_cookie_i + "-" + std::to_string(slot); }

std::string access_gate::add_code(login_table& into, Role role, const std::string& peer, std::int64_t now,
                                  header& cookie) {
  // The page's post must come back from this browser: a code read off the
  // page (or sent on) logs in no other client. Each code has a cookie of
  // its own, so that two pages of one browser (two tabs) keep theirs: the
  // lowest number no lasting code of its client holds.
  const std::string client = client_of(peer);
  std::vector<bool> used;
  confirms_i.slots_of(client, now, used);
  pending_i.slots_of(client, now, used);
  const std::size_t slot = static_cast<std::size_t>(std::find(used.begin(), used.end(), false) - used.begin());
  const std::string browser = random_token() + random_token();
  std::string code = into.add(role, client, now, kCodeLifetime, browser, slot);
  cookie = {"Set-Cookie", code_cookie(slot) + "=" + browser + "; Path=/login; Max-Age=" +
                              std::to_string(kCodeLifetime / kSecond) + "; HttpOnly; SameSite=Strict"};
  return code;
}

void access_gate::logged_in(const request& req, reply& rep, Role role, const std::string& peer, std::int64_t now) {
  header cookie;
  if (!logins_i.start(role, client_of(peer), now, cookie)) {
    refuse_for_room(peer, now, "a login", logins_i.room_at(role), rep);
    return;
  }
  // The browser's login before this one ends with it.
  logins_i.end(req, now);
  // A page of our own leads on to "/", so that the cookie counts as set by
  // this site and the token leaves the address bar.
  login_pages::html(rep, reply::ok,
                    "<title>Logged in</title><meta http-equiv=\"refresh\" content=\"0;url=/\"/></head><body>"
                    "<p>Logged in. <a href=\"/\">Open the instrument</a>.</p>");
  rep.headers.push_back(cookie);
}

bool access_gate::handle_logout(const request& req, const std::string& peer, std::int64_t now, reply& rep) {
  if (!boost::algorithm::iequals(req.method, "POST")) {
    login_pages::html(rep, reply::ok,
                      "<title>Log out</title><style>body{font-family:sans-serif;margin:4em auto;max-width:28em}</style>"
                      "</head><body><h1>Log out</h1><form method=\"post\" action=\"/logout\">"
                      "<button type=\"submit\">Log out</button></form>");
    return true;
  }
  const bool ended = logins_i.end(req, now);
  logins_i.erase_ended(now);
  const bool first = tries_i.count(login_tries::event::logout, peer, now);
  if (ended) {
    if (first) VQLOG(status) << "A login from " << norvex::escapeForLog(peer) << " was ended by its logout.";
    login_page(rep, "You are logged out.");
  } else {
    // The cookie named no login that lasts: saying "logged out" would
    // promise an end that did not happen.
    if (first) VQLOG(status) << "A logout from " << norvex::escapeForLog(peer) << " named no login that lasts.";
    login_page(rep, "No login was ended: this browser showed none that lasts.");
  }
  rep.status = reply::ok;
  rep.headers.push_back(logins_i.cleared_cookie());
  return true;
}

void access_gate::login_page(reply& rep, const std::string& message) const {
  login_pages::login(rep, message, token_from_file_i);
}

void access_gate::refuse_wrong(const std::string& peer, std::int64_t now, reply& rep) {
  const std::int64_t left = tries_i.wrong(peer, now);
  if (left == 0) {
    login_page(rep, "The token is not valid.");
    return;
  }
  login_page(rep, "Too many wrong tokens from your address: try again in " + std::to_string(left) + " s.");
  rep.status = reply::too_many_requests;
  rep.headers.push_back({"Retry-After", std::to_string(left)});
}

bool access_gate::bearer_refused(const request& req, const std::string& peer, std::int64_t now, reply& rep) {
  const std::string* authorization = req.find_header_nocase("Authorization");
  if (!required() || authorization == nullptr || !boost::algorithm::istarts_with(*authorization, "Bearer ") ||
      logins_i.role_of(req, now) != Role::none) {
    return false;
  }
  if (of_token(boost::algorithm::trim_copy(authorization->substr(7))) != Role::none) return false;
  refuse_wrong(peer, now, rep);
  return true;
}

void access_gate::refuse_from_other_site(const std::string& peer, std::int64_t now, reply& rep, const char* what) {
  if (tries_i.count(login_tries::event::foreign, peer, now)) {
    VQLOG(warning) << "Refused a " << what << " from " << norvex::escapeForLog(peer) << " by a page of another site.";
  }
  login_pages::html(
      rep, reply::forbidden,
      std::string("<title>Refused</title><style>body{font-family:sans-serif;margin:4em auto;max-width:28em}"
                  "</style></head><body><h1>Refused</h1><p role=\"alert\">Refused a ") +
          what +
          " from a page of another site: this browser's login is as it was.</p>"
          "<p><a href=\"/\">Open the instrument</a></p>");
}

// The browser sent no cookie with another site's link (it is SameSite=
// Strict), so the login cannot tell what it would replace: it asks on a
// page of ours, whose post carries the cookie.
void access_gate::ask_to_come_back(Role granted, const std::string& peer, std::int64_t now, reply& rep) {
  header cookie;
  const std::string nonce = add_code(pending_i, granted, peer, now, cookie);
  if (nonce.empty()) {
    refuse_for_room(peer, now, "a login to continue", pending_i.room_at(granted), rep);
    return;
  }
  if (tries_i.count(login_tries::event::login, peer, now)) {
    VQLOG(status) << "A login from " << norvex::escapeForLog(peer)
                  << " came by a page of another site: asked to continue on this server's page.";
  }
  login_pages::html(
      rep, reply::ok,
      "<title>Continue the login</title><style>body{font-family:sans-serif;margin:4em auto;max-width:28em}"
      "button{display:block;margin:.4em 0}</style></head><body><h1>Continue the login</h1>"
      "<p>A page of another site led here with a token for " +
          std::string(RoleRules::name(granted)) +
          " access to this instrument.</p>"
          "<form method=\"post\" action=\"/login\"><input type=\"hidden\" name=\"pending\" value=\"" +
          nonce +
          "\"/><button type=\"submit\">Continue the login</button></form>"
          "<p><a href=\"/\">Do not log in</a></p>");
  rep.headers.push_back(cookie);
}

// The post of one of our login pages: the login a link of another site
// brought (`pending`), or the user's yes to a lower one (`confirmed`).
bool access_gate::come_back(const request& req, const std::string& confirmed, const std::string& pending,
                            const std::string& peer, std::int64_t now, reply& rep) {
  // Only our own page's post carries the browser's cookie: a page of another
  // site could post a form it got from this server itself.
  if (!same_origin(req)) {
    refuse_from_other_site(peer, now, rep, "login");
    return true;
  }
  login_table& waiting = confirmed.empty() ? pending_i : confirms_i;
  const std::string& code = confirmed.empty() ? pending : confirmed;
  const login_record* found = waiting.find(code);
  if (found == nullptr || found->expires <= now) {
    login_page(rep, "The login to confirm has expired: give the token again.");
    return true;
  }
  // Posted by the browser that got the page: it shows the page's cookie.
  const std::string name = code_cookie(found->slot);
  const std::vector<std::string> shown = cookie_values(req, name);
  const std::string& browser = found->browser;
  if (std::none_of(shown.begin(), shown.end(),
                   [&browser](const std::string& value) { return same_token(value, browser); })) {
    if (tries_i.count(login_tries::event::foreign, peer, now)) {
      VQLOG(warning) << "Refused a login to continue from " << norvex::escapeForLog(peer)
                     << ": it was not posted by the browser that got its page.";
    }
    login_page(rep, "This login was not given to this browser: give the token again.");
    return true;
  }
  const Role role = found->role;
  waiting.erase(code);
  if (pending.empty()) {
    if (tries_i.count(login_tries::event::login, peer, now)) {
      VQLOG(status) << "A login from " << norvex::escapeForLog(peer) << " for view-only access, confirmed.";
    }
    logged_in(req, rep, role, peer, now);
  } else {
    grant(req, role, peer, now, rep);
  }
  // The code's cookie has served, unless the reply asks again with a new
  // one of the same number.
  if (std::none_of(rep.headers.begin(), rep.headers.end(), [&name](const header& h) {
        return h.name == "Set-Cookie" && boost::algorithm::starts_with(h.value, name + "=");
      })) {
    rep.headers.push_back({"Set-Cookie", name + "=; Path=/login; Max-Age=0; HttpOnly; SameSite=Strict"});
  }
  return true;
}

bool access_gate::grant(const request& req, Role granted, const std::string& peer, std::int64_t now, reply& rep) {
  const Role current = logins_i.role_of(req, now);
  if (granted < current) {
    // A lower login replaces the browser's own only when the user says so:
    // a link on another site must not take her full access away.
    header cookie;
    const std::string nonce = add_code(confirms_i, granted, peer, now, cookie);
    if (nonce.empty()) {
      refuse_for_room(peer, now, "a login to confirm", confirms_i.room_at(granted), rep);
      return true;
    }
    login_pages::html(
        rep, reply::ok,
        "<title>Change the login</title><style>body{font-family:sans-serif;margin:4em auto;max-width:28em}"
        "button{display:block;margin:.4em 0}</style></head><body><h1>Change the login</h1>"
        "<p>This browser is logged in with full access. The token given opens view-only access.</p>"
        "<form method=\"post\" action=\"/login\"><input type=\"hidden\" name=\"confirm\" value=\"" +
            nonce +
            "\"/><button type=\"submit\">Log in with view-only access</button></form>"
            "<p><a href=\"/\">Keep the full access</a></p>");
    rep.headers.push_back(cookie);
    return true;
  }
  if (tries_i.count(login_tries::event::login, peer, now)) {
    VQLOG(status) << "A login from " << norvex::escapeForLog(peer) << " for " << RoleRules::name(granted) << " access.";
  }
  logged_in(req, rep, granted, peer, now);
  return true;
}

bool access_gate::handle_login(const request& req, const std::string& path, const std::string& peer, std::int64_t now,
                               reply& rep) {
  std::string token;
  std::string confirmed;
  std::string pending;
  if (path == "/logout") {
    // A page of another site must not log the user out, nor tell her so:
    // its request carries no Strict cookie, so nothing would end.
    if (!same_origin(req)) {
      refuse_from_other_site(peer, now, rep, "logout");
      return true;
    }
    return handle_logout(req, peer, now, rep);
  }
  if (path == "/login" && boost::algorithm::iequals(req.method, "POST")) {
    token = field(req.content, "token");
    confirmed = field(req.content, "confirm");
    pending = field(req.content, "pending");
  } else if (is_login_address(path)) {
    // The path is decoded already: the token is the rest of it.
    token = path.substr(path.find('=') + 1);
  } else if (path == "/login") {
    login_page(rep, std::string());
    return true;
  } else {
    return false;
  }
  // A page of another site must not log the user in (or out) behind her back.
  if (cross_site(req) && !user_navigation(req)) {
    if (tries_i.count(login_tries::event::foreign, peer, now)) {
      VQLOG(warning) << "Refused a login from " << norvex::escapeForLog(peer) << " by a page of another site.";
    }
    login_page(rep, std::string());
    return true;
  }
  if (!confirmed.empty() || !pending.empty()) return come_back(req, confirmed, pending, peer, now, rep);
  if (token.empty()) {
    login_page(rep, "Give the access token.");
    return true;
  }
  const Role granted = of_token(token);
  if (granted == Role::none) {
    refuse_wrong(peer, now, rep);
    return true;
  }
  if (!same_origin(req)) {
    ask_to_come_back(granted, peer, now, rep);
    return true;
  }
  return grant(req, granted, peer, now, rep);
}

bool access_gate::is_login_address(const std::string& path) {
  return boost::algorithm::starts_with(path, "/?token=") || boost::algorithm::starts_with(path, "/login?token=");
}

}  // namespace server
}  // namespace http
