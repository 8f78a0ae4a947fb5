#include "access_gate.hpp"

#include "CmdParser.hpp"
#include "LogText.hpp"
#include "VQLogger.hpp"
#include "client_address.hpp"
#include "request_checks.hpp"
#include "request_handler.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace http {
namespace server {

namespace {

constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kMinute = 60 * kSecond;
// Clients whose wrong logins are remembered one by one; beyond them all
// others share one record.
constexpr std::size_t kClientRecords = 4096;
// Logins kept at once; beyond them the one that would end first goes.
constexpr std::size_t kLogins = 4096;

// Every value of the cookie `name` in every Cookie header ("a=1; b=2"): a
// program on another port of this host may set one of the same name with a
// longer path, which the browser sends first.
std::vector<std::string> cookie_values(const request& req, const std::string& name) {
  std::vector<std::string> values;
  for (const header& h : req.headers) {
    if (!boost::algorithm::iequals(h.name, "Cookie")) continue;
    std::vector<std::string> pairs;
    boost::algorithm::split(pairs, h.value, [](char c) { return c == ';'; });
    for (std::string& pair : pairs) {
      boost::algorithm::trim(pair);
      const std::size_t equals = pair.find('=');
      if (equals != std::string::npos && pair.compare(0, equals, name) == 0 && equals == name.size() &&
          equals + 1 < pair.size()) {
        values.push_back(pair.substr(equals + 1));
      }
    }
  }
  return values;
}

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

std::string xml_text(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The login's pages. The address of the one that took the token may carry
// it ("/?token=..."), so the browser sends none of their addresses as the
// Referer of the next request, whose headers the server logs.
void html_reply(reply& rep, reply::status_type status, const std::string& body) {
  rep.status = status;
  rep.content = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"/>" + body + "</body></html>";
  rep.headers = {{"Content-Length", std::to_string(rep.content.size())},
                 {"Content-Type", "text/html; charset=utf-8"},
                 {"Cache-Control", "no-cache, no-store"},
                 {"X-Frame-Options", "DENY"},
                 {"Content-Security-Policy",
                  "frame-ancestors 'none'; default-src 'none'; style-src 'unsafe-inline'; form-action 'self'"},
                 {"Referrer-Policy", "no-referrer"}};
}

}  // namespace

access_gate::access_gate(std::string full, std::string view, double login_seconds)
    : lifetime_i(static_cast<std::int64_t>(login_seconds * 1e9)), full_i(std::move(full)), view_i(std::move(view)) {
  if (full_i.empty()) throw std::invalid_argument("The access token is empty.");
  if (!(login_seconds > 0)) throw std::invalid_argument("A login must last more than 0 s.");
}

bool access_gate::same_token(const std::string& given, const std::string& expected) {
  // Every byte of the expected token is looked at, whatever the given text.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0 && !expected.empty();
}

access_gate::level access_gate::of_token(const std::string& token) const {
  if (token.empty()) return level::none;
  if (same_token(token, full_i)) return level::full;
  if (offers_view() && same_token(token, view_i)) return level::view;
  return level::none;
}

void access_gate::set_cookie_port(std::uint64_t port) { cookie_name_i = "vqAccess-" + std::to_string(port); }

// The highest of the logins the request's cookies name: one planted beside
// the browser's own, unknown or lower, shadows nothing.
std::string access_gate::login_secret(const request& req, std::int64_t now) const {
  std::string best;
  level role = level::none;
  for (const std::string& secret : cookie_values(req, cookie_name_i)) {
    const auto found = logins_i.find(secret);
    if (found != logins_i.end() && found->second.expires > now && found->second.role > role) {
      role = found->second.role;
      best = secret;
    }
  }
  return best;
}

access_gate::level access_gate::login_of(const request& req, std::int64_t now) const {
  const std::string secret = login_secret(req, now);
  return secret.empty() ? level::none : logins_i.at(secret).role;
}

bool access_gate::end_logins_of(const request& req, std::int64_t now) {
  bool ended = false;
  for (const std::string& secret : cookie_values(req, cookie_name_i)) {
    const auto found = logins_i.find(secret);
    if (found == logins_i.end()) continue;
    ended = ended || found->second.expires > now;
    logins_i.erase(found);
  }
  return ended;
}

access_gate::level access_gate::of(const request& req, std::int64_t now) const {
  if (!required()) return level::full;
  const level login = login_of(req, now);
  if (login != level::none) return login;
  // Programs show the token itself; a cookie never carries one.
  const std::string* authorization = req.find_header_nocase("Authorization");
  if (authorization == nullptr || !boost::algorithm::istarts_with(*authorization, "Bearer ")) return level::none;
  return of_token(boost::algorithm::trim_copy(authorization->substr(7)));
}

std::string access_gate::login_id(const request& req, std::int64_t now) const {
  if (!required()) return "open";
  const std::string secret = login_secret(req, now);
  if (!secret.empty()) return "login " + secret;
  switch (of(req, now)) {
    case level::full: return "token full";
    case level::view: return "token view";
    default: return std::string();
  }
}

std::string access_gate::add_login(level role, std::int64_t now, std::map<std::string, login_record>& into,
                                   std::int64_t lifetime) {
  if (into.size() >= kLogins) {
    for (auto it = into.begin(); it != into.end();) it = it->second.expires <= now ? into.erase(it) : std::next(it);
  }
  if (into.size() >= kLogins) {
    // The one that would end first makes room.
    into.erase(std::min_element(into.begin(), into.end(),
                                [](const auto& a, const auto& b) { return a.second.expires < b.second.expires; }));
  }
  std::string secret = random_token() + random_token();
  into[secret] = login_record{role, now + lifetime};
  return secret;
}

void access_gate::logged_in(const request& req, reply& rep, level role, std::int64_t now) {
  // The browser's login before this one ends with it.
  end_logins_of(req, now);
  const std::string secret = add_login(role, now, logins_i, lifetime_i);
  // A page of our own leads on to "/", so that the cookie counts as set by
  // this site and the token leaves the address bar.
  html_reply(rep, reply::ok,
             "<title>Logged in</title><meta http-equiv=\"refresh\" content=\"0;url=/\"/></head><body>"
             "<p>Logged in. <a href=\"/\">Open the instrument</a>.</p>");
  // Rounded up: the browser keeps the cookie as long as the login lasts.
  rep.headers.push_back({"Set-Cookie", cookie_name_i + "=" + secret +
                                           "; Path=/; Max-Age=" + std::to_string((lifetime_i + kSecond - 1) / kSecond) +
                                           "; HttpOnly; SameSite=Strict"});
}

bool access_gate::handle_logout(const request& req, std::int64_t now, reply& rep) {
  if (!boost::algorithm::iequals(req.method, "POST")) {
    html_reply(rep, reply::ok,
               "<title>Log out</title><style>body{font-family:sans-serif;margin:4em auto;max-width:28em}</style>"
               "</head><body><h1>Log out</h1><form method=\"post\" action=\"/logout\">"
               "<button type=\"submit\">Log out</button></form>");
    return true;
  }
  const bool ended = end_logins_of(req, now);
  for (auto it = logins_i.begin(); it != logins_i.end();)
    it = it->second.expires <= now ? logins_i.erase(it) : std::next(it);
  if (ended) {
    VQLOG(status) << "A login was ended by its logout.";
    login_page(rep, "You are logged out.");
  } else {
    // The cookie named no login that lasts: saying "logged out" would
    // promise an end that did not happen.
    VQLOG(status) << "A logout named no login that lasts.";
    login_page(rep, "No login was ended: this browser showed none that lasts.");
  }
  rep.status = reply::ok;
  rep.headers.push_back({"Set-Cookie", cookie_name_i + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict"});
  return true;
}

void access_gate::login_page(reply& rep, const std::string& message) const {
  html_reply(rep, reply::unauthorized,
             "<title>Log in</title><style>body{font-family:sans-serif;margin:4em auto;max-width:28em}"
             "label,input,button{display:block;margin:.4em 0}input{width:100%}</style></head><body>"
             "<h1>Log in</h1>" +
                 (message.empty() ? std::string() : "<p role=\"alert\">" + xml_text(message) + "</p>") +
                 (token_from_file_i ? "<p>This instrument's web server asks for its access token: ask its "
                                      "administrator for it.</p>"
                                    : "<p>This instrument's web server asks for its access token. The address it "
                                      "printed at its start carries it.</p>") +
                 "<form method=\"post\" action=\"/login\"><label for=\"token\">Access token</label>"
                 "<input id=\"token\" name=\"token\" type=\"password\" autocomplete=\"off\" required=\"required\"/>"
                 "<button type=\"submit\">Log in</button></form>");
}

// Counted by client, as the places are: a program on this computer is one
// client whichever loopback address it sends from.
access_gate::client_record& access_gate::record_of(const std::string& peer, std::int64_t now) {
  const std::string client = client_of(peer);
  auto found = clients_i.find(client);
  if (found == clients_i.end()) {
    const bool room = clients_i.size() < kClientRecords;
    found = clients_i.emplace(room ? client : std::string("other clients"), client_record()).first;
    if (found->second.window_start == 0) found->second.window_start = now;
  }
  return found->second;
}

std::int64_t access_gate::take_hold() {
  const std::int64_t hold = hold_i;
  hold_i = 0;
  return hold;
}

void access_gate::refuse_wrong(const std::string& peer, std::int64_t now, reply& rep) {
  client_record& record = record_of(peer, now);
  // The first of a minute is logged at once, the others counted.
  if (record.refused++ == 0) {
    VQLOG(warning) << "A login from " << norvex::escapeForLog(peer) << " with a wrong token was refused.";
  }
  if (record.addresses.size() < 4 &&
      std::find(record.addresses.begin(), record.addresses.end(), peer) == record.addresses.end()) {
    record.addresses.push_back(peer);
  }
  if (++record.wrong > free_wrong_logins) {
    const unsigned doubling = std::min(record.wrong - free_wrong_logins - 1, 5u);
    const std::int64_t wait = std::min<std::int64_t>(kSecond << doubling, 30 * kSecond);
    // Tries sent side by side wait one after the other: the client learns
    // one answer a wait.
    record.next_try = std::max(now, record.next_try) + wait;
    hold_i = record.next_try;
  }
  login_page(rep, "The token is not valid.");
}

bool access_gate::bearer_refused(const request& req, const std::string& peer, std::int64_t now, reply& rep) {
  const std::string* authorization = req.find_header_nocase("Authorization");
  if (!required() || authorization == nullptr || !boost::algorithm::istarts_with(*authorization, "Bearer ") ||
      login_of(req, now) != level::none) {
    return false;
  }
  if (of_token(boost::algorithm::trim_copy(authorization->substr(7))) != level::none) return false;
  refuse_wrong(peer, now, rep);
  return true;
}

void access_gate::log_refusals(std::int64_t now) {
  if (clients_i.empty() || now < next_flush_i) return;
  next_flush_i = now + kSecond;
  for (auto it = clients_i.begin(); it != clients_i.end();) {
    client_record& record = it->second;
    if (now - record.window_start < kMinute) {
      ++it;
      continue;
    }
    if (record.refused > 1) {
      // Named by the addresses they came from: "loopback" would not tell
      // which program on this computer sent them.
      std::string from;
      for (const std::string& address : record.addresses) from += (from.empty() ? "" : ", ") + address;
      VQLOG(warning) << record.refused << " refused logins from "
                     << norvex::escapeForLog(from.empty() ? it->first : from) << " in the last minute.";
    }
    record.addresses.clear();
    if (record.refused == 0 && now >= record.next_try) {
      it = clients_i.erase(it);
      continue;
    }
    record.refused = 0;
    record.window_start = now;
    ++it;
  }
}

void access_gate::refuse_from_other_site(reply& rep, const char* what) {
  VQLOG(warning) << "Refused a " << what << " from a page of another site.";
  html_reply(rep, reply::forbidden,
             std::string("<title>Refused</title><style>body{font-family:sans-serif;margin:4em auto;max-width:28em}"
                         "</style></head><body><h1>Refused</h1><p role=\"alert\">Refused a ") +
                 what +
                 " from a page of another site: this browser's login is as it was.</p>"
                 "<p><a href=\"/\">Open the instrument</a></p>");
}

// The browser sent no cookie with another site's link (it is SameSite=
// Strict), so the login cannot tell what it would replace: it asks on a
// page of ours, whose post carries the cookie.
void access_gate::ask_to_come_back(level granted, const std::string& peer, std::int64_t now, reply& rep) {
  VQLOG(status) << "A login from " << norvex::escapeForLog(peer)
                << " came by a page of another site: asked to continue on this server's page.";
  const std::string nonce = add_login(granted, now, pending_i, 5 * kMinute);
  html_reply(rep, reply::ok,
             "<title>Continue the login</title><style>body{font-family:sans-serif;margin:4em auto;max-width:28em}"
             "button{display:block;margin:.4em 0}</style></head><body><h1>Continue the login</h1>"
             "<p>A page of another site led here with a token for " +
                 std::string(granted == level::full ? "full" : "view-only") +
                 " access to this instrument.</p>"
                 "<form method=\"post\" action=\"/login\"><input type=\"hidden\" name=\"pending\" value=\"" +
                 nonce +
                 "\"/><button type=\"submit\">Continue the login</button></form>"
                 "<p><a href=\"/\">Do not log in</a></p>");
}

// The post of one of our login pages: the login a link of another site
// brought (`pending`), or the user's yes to a lower one (`confirmed`).
bool access_gate::come_back(const request& req, const std::string& confirmed, const std::string& pending,
                            const std::string& peer, std::int64_t now, reply& rep) {
  // Only our own page's post carries the browser's cookie: a page of another
  // site could post a form it got from this server itself.
  if (!same_origin(req)) {
    refuse_from_other_site(rep, "login");
    return true;
  }
  std::map<std::string, login_record>& waiting = confirmed.empty() ? pending_i : confirms_i;
  const auto found = waiting.find(confirmed.empty() ? pending : confirmed);
  if (found == waiting.end() || found->second.expires <= now) {
    login_page(rep, "The login to confirm has expired: give the token again.");
    return true;
  }
  const level role = found->second.role;
  waiting.erase(found);
  if (pending.empty()) {
    VQLOG(status) << "A login from " << norvex::escapeForLog(peer) << " for view-only access, confirmed.";
    logged_in(req, rep, role, now);
    return true;
  }
  return grant(req, role, peer, now, rep);
}

bool access_gate::grant(const request& req, level granted, const std::string& peer, std::int64_t now, reply& rep) {
  const level current = login_of(req, now);
  if (granted < current) {
    // A lower login replaces the browser's own only when the user says so:
    // a link on another site must not take her full access away.
    const std::string nonce = add_login(granted, now, confirms_i, 5 * kMinute);
    html_reply(rep, reply::ok,
               "<title>Change the login</title><style>body{font-family:sans-serif;margin:4em auto;max-width:28em}"
               "button{display:block;margin:.4em 0}</style></head><body><h1>Change the login</h1>"
               "<p>This browser is logged in with full access. The token given opens view-only access.</p>"
               "<form method=\"post\" action=\"/login\"><input type=\"hidden\" name=\"confirm\" value=\"" +
                   nonce +
                   "\"/><button type=\"submit\">Log in with view-only access</button></form>"
                   "<p><a href=\"/\">Keep the full access</a></p>");
    return true;
  }
  VQLOG(status) << "A login from " << norvex::escapeForLog(peer) << " for "
                << (granted == level::full ? "full" : "view-only") << " access.";
  logged_in(req, rep, granted, now);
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
      refuse_from_other_site(rep, "logout");
      return true;
    }
    return handle_logout(req, now, rep);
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
    VQLOG(warning) << "Refused a login from a page of another site.";
    login_page(rep, std::string());
    return true;
  }
  if (!confirmed.empty() || !pending.empty()) return come_back(req, confirmed, pending, peer, now, rep);
  if (token.empty()) {
    login_page(rep, "Give the access token.");
    return true;
  }
  const level granted = of_token(token);
  if (granted == level::none) {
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

const char* access_gate::view_refusal() { return norvex::kViewOnlyRefusal; }

bool access_gate::view_command(const std::string& item) {
  try {
    return norvex::viewOnlyAllows(norvex::CmdParser::parseItem(item));
  } catch (const std::exception&) {
    // Not exactly one command: nothing a view may send.
    return false;
  }
}

std::string access_gate::view_commands(const std::string& commands, bool& refused) {
  refused = false;
  std::vector<std::string> items;
  boost::algorithm::split(items, commands, [](char c) { return c == ';'; });
  std::string kept;
  for (std::string& item : items) {
    boost::algorithm::trim(item);
    if (item.empty()) continue;
    if (!view_command(item)) {
      refused = true;
      continue;
    }
    if (!kept.empty()) kept += ";";
    kept += item;
  }
  return kept;
}

}  // namespace server
}  // namespace http
