#include "access_gate.hpp"

#include "CmdParser.hpp"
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
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace http {
namespace server {

namespace {

constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kMinute = 60 * kSecond;
// Clients whose wrong logins are remembered; past them a new client's
// record takes the place of another's.
constexpr std::size_t kClientRecords = 4096;
// How long the codes of the pages that ask to continue or confirm last.
constexpr std::int64_t kCodeLifetime = 5 * kMinute;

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

void access_gate::set_cookie_port(std::uint64_t port) {
  cookie_name_i = "vqAccess-" + std::to_string(port);
  code_cookie_i = "vqCode-" + std::to_string(port);
}

std::string access_gate::login_table::add(level role, const std::string& client, std::int64_t now,
                                          std::int64_t lifetime, const std::string& browser, std::size_t slot) {
  const std::pair<std::string, level> key{client, role};
  const std::size_t own = role == level::view ? bounds_i.view_per_client : bounds_i.full_per_client;
  const auto own_full = [&] {
    const auto group = groups_i.find(key);
    return group != groups_i.end() && group->second.size() >= own;
  };
  if (own_full() || capped(role)) erase_ended(now);
  // Past its client's bound a login takes the place of that client's own
  // least recently shown of its role.
  if (own_full()) erase_least_recent(groups_i.find(key)->second);
  // Past the table's bound (or the view logins' share) room is taken from
  // the client holding most logins of this role, the new one's own client
  // first among equals; a client's only login never ends for another's.
  if (capped(role)) {
    const std::vector<std::string>* most = nullptr;
    for (const auto& group : groups_i) {
      if (group.first.second != role) continue;
      if (most == nullptr || group.second.size() > most->size() ||
          (group.second.size() == most->size() && group.first == key)) {
        most = &group.second;
      }
    }
    if (most != nullptr && most->size() > 1) erase_least_recent(*most);
  }
  if (capped(role)) return std::string();
  std::string secret = random_token() + random_token();
  records_i[secret] = login_record{role, now + lifetime, client, now, browser, slot};
  groups_i[key].push_back(secret);
  if (role == level::view) ++views_i;
  return secret;
}

void access_gate::login_table::slots_of(const std::string& client, std::int64_t now, std::vector<bool>& used) const {
  for (const level role : {level::view, level::full}) {
    const auto group = groups_i.find({client, role});
    if (group == groups_i.end()) continue;
    for (const std::string& secret : group->second) {
      const login_record& record = records_i.at(secret);
      if (record.expires <= now) continue;
      if (used.size() <= record.slot) used.resize(record.slot + 1, false);
      used[record.slot] = true;
    }
  }
}

// View-only logins never take the last quarter: that stays for full ones.
bool access_gate::login_table::capped(level role) const {
  return records_i.size() >= bounds_i.all || (role == level::view && views_i >= bounds_i.all - bounds_i.all / 4);
}

void access_gate::login_table::erase_least_recent(const std::vector<std::string>& secrets) {
  const auto oldest = std::min_element(
      secrets.begin(), secrets.end(),
      [this](const std::string& a, const std::string& b) { return records_i.at(a).used < records_i.at(b).used; });
  if (oldest != secrets.end()) erase(std::string(*oldest));
}

std::int64_t access_gate::login_table::room_at(level role) const {
  // At the view logins' share only the end of a view login makes room.
  const bool views_only = role == level::view && views_i >= bounds_i.all - bounds_i.all / 4;
  std::int64_t soonest = 0;
  for (const auto& item : records_i) {
    if (views_only && item.second.role != level::view) continue;
    if (soonest == 0 || item.second.expires < soonest) soonest = item.second.expires;
  }
  return soonest;
}

const access_gate::login_record* access_gate::login_table::find(const std::string& secret) const {
  const auto found = records_i.find(secret);
  return found == records_i.end() ? nullptr : &found->second;
}

void access_gate::login_table::erase(const std::string& secret) {
  const auto found = records_i.find(secret);
  if (found == records_i.end()) return;
  const auto group = groups_i.find({found->second.client, found->second.role});
  if (group != groups_i.end()) {
    group->second.erase(std::remove(group->second.begin(), group->second.end(), secret), group->second.end());
    if (group->second.empty()) groups_i.erase(group);
  }
  if (found->second.role == level::view) --views_i;
  records_i.erase(found);
}

void access_gate::login_table::erase_ended(std::int64_t now) {
  std::vector<std::string> ended;
  for (const auto& item : records_i) {
    if (item.second.expires <= now) ended.push_back(item.first);
  }
  for (const std::string& secret : ended) erase(secret);
}

// The highest of the logins the request's cookies name: one planted beside
// the browser's own, unknown or lower, shadows nothing.
std::string access_gate::login_secret(const request& req, std::int64_t now) const {
  std::string best;
  level role = level::none;
  for (const std::string& secret : cookie_values(req, cookie_name_i)) {
    const login_record* found = logins_i.find(secret);
    if (found != nullptr && found->expires > now && found->role > role) {
      role = found->role;
      best = secret;
    }
  }
  if (!best.empty()) logins_i.find(best)->used = now;
  return best;
}

access_gate::level access_gate::login_of(const request& req, std::int64_t now) const {
  const std::string secret = login_secret(req, now);
  return secret.empty() ? level::none : logins_i.find(secret)->role;
}

bool access_gate::end_logins_of(const request& req, std::int64_t now) {
  bool ended = false;
  for (const std::string& secret : cookie_values(req, cookie_name_i)) {
    const login_record* found = logins_i.find(secret);
    if (found == nullptr) continue;
    ended = ended || found->expires > now;
    logins_i.erase(secret);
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

void access_gate::refuse_for_room(const std::string& peer, std::int64_t now, const char* what, std::int64_t room_at,
                                  reply& rep) {
  if (count(event::no_room, peer, now)) {
    VQLOG(warning) << "Refused " << what << " from " << norvex::escapeForLog(peer)
                   << ": the web server keeps as many as it takes.";
  }
  // Room comes back only as logins end: by a logout, or at the soonest end.
  const std::int64_t seconds = std::max<std::int64_t>(1, (room_at - now + kSecond - 1) / kSecond);
  const std::int64_t minutes = (seconds + 59) / 60;
  html_reply(rep, reply::service_unavailable,
             "<title>No room for a login</title><style>body{font-family:sans-serif;margin:4em auto;max-width:28em}"
             "</style></head><body><h1>No room for a login</h1><p role=\"alert\">The web server keeps as many "
             "logins as it takes, and room comes back only as they end: log out in a browser you no longer use, "
             "or try again when the next login ends by itself, in " +
                 std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") +
                 ".</p><p><a href=\"/login\">Log in</a></p>");
  rep.headers.push_back({"Retry-After", std::to_string(seconds)});
}

std::string access_gate::code_cookie(std::size_t slot) const { return code_cookie_i + "-" + std::to_string(slot); }

std::string access_gate::add_code(login_table& into, level role, const std::string& peer, std::int64_t now,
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

void access_gate::logged_in(const request& req, reply& rep, level role, const std::string& peer, std::int64_t now) {
  const std::string secret = logins_i.add(role, client_of(peer), now, lifetime_i);
  if (secret.empty()) {
    refuse_for_room(peer, now, "a login", logins_i.room_at(role), rep);
    return;
  }
  // The browser's login before this one ends with it.
  end_logins_of(req, now);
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

bool access_gate::handle_logout(const request& req, const std::string& peer, std::int64_t now, reply& rep) {
  if (!boost::algorithm::iequals(req.method, "POST")) {
    html_reply(rep, reply::ok,
               "<title>Log out</title><style>body{font-family:sans-serif;margin:4em auto;max-width:28em}</style>"
               "</head><body><h1>Log out</h1><form method=\"post\" action=\"/logout\">"
               "<button type=\"submit\">Log out</button></form>");
    return true;
  }
  const bool ended = end_logins_of(req, now);
  logins_i.erase_ended(now);
  const bool first = count(event::logout, peer, now);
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
std::pair<const std::string, access_gate::client_record>& access_gate::record_of(const std::string& peer,
                                                                                 std::int64_t now) {
  const std::string client = client_of(peer);
  auto found = clients_i.find(client);
  if (found == clients_i.end()) {
    // No room: the record of the fewest wrong tries (the least recently
    // seen of those) makes it, so that a new client's first typo is its
    // own and a client that keeps trying stays slowed.
    if (clients_i.size() >= kClientRecords) {
      const auto least = std::min_element(clients_i.begin(), clients_i.end(), [](const auto& a, const auto& b) {
        return std::make_pair(a.second.wrong, a.second.seen) < std::make_pair(b.second.wrong, b.second.seen);
      });
      clients_i.erase(least);
    }
    found = clients_i.emplace(client, client_record()).first;
    found->second.window_start = now;
  }
  found->second.seen = now;
  return *found;
}

bool access_gate::count(event what, const std::string& peer, std::int64_t now) {
  client_record& record = record_of(peer, now).second;
  if (record.addresses.size() < 4 &&
      std::find(record.addresses.begin(), record.addresses.end(), peer) == record.addresses.end()) {
    record.addresses.push_back(peer);
  }
  return record.counts[static_cast<std::size_t>(what)]++ == 0;
}

access_gate::hold access_gate::take_hold() {
  hold held;
  std::swap(held, hold_i);
  return held;
}

void access_gate::give_back(const hold& held) {
  const auto found = clients_i.find(held.client);
  if (found == clients_i.end() || found->second.ticket != held.ticket || found->second.held_until == 0) return;
  found->second.held_until = 0;
  // One a wait of a client at the most.
  VQLOG(status) << "A held wrong try of the client " << norvex::escapeForLog(held.client)
                << " closed before its answer: its wait is given back.";
}

void access_gate::refuse_wrong(const std::string& peer, std::int64_t now, reply& rep) {
  auto& [client, record] = record_of(peer, now);
  // The first of a minute is logged at once, the others counted.
  if (count(event::wrong, peer, now)) {
    VQLOG(warning) << "A login from " << norvex::escapeForLog(peer) << " with a wrong token was refused.";
  }
  ++record.wrong;
  if (record.held_until > now) {
    // One try of a client waits at a time: the others learn at once when to
    // try again, and hold no connection meanwhile.
    const std::int64_t left = (record.held_until - now + kSecond - 1) / kSecond;
    login_page(rep, "Too many wrong tokens from your address: try again in " + std::to_string(left) + " s.");
    rep.status = reply::too_many_requests;
    rep.headers.push_back({"Retry-After", std::to_string(left)});
    return;
  }
  if (record.wrong > free_wrong_logins) {
    const unsigned doubling = std::min(record.wrong - free_wrong_logins - 1, 5u);
    const std::int64_t wait = std::min<std::int64_t>(kSecond << doubling, longest_hold);
    record.held_until = now + wait;
    record.ticket = ++tickets_i;
    hold_i = hold{record.held_until, record.ticket, client};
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
  // What the lines of a minute say, by event.
  static const char* const kWhat[kEvents] = {"refused logins", "logins", "logouts",
                                             "logins or logouts from pages of other sites refused",
                                             "logins refused for want of room"};
  for (auto it = clients_i.begin(); it != clients_i.end();) {
    client_record& record = it->second;
    if (now - record.window_start < kMinute) {
      ++it;
      continue;
    }
    // Named by the addresses they came from: "loopback" would not tell
    // which program on this computer sent them.
    std::string from;
    for (const std::string& address : record.addresses) from += (from.empty() ? "" : ", ") + address;
    bool quiet = true;
    for (std::size_t what = 0; what < kEvents; ++what) {
      if (record.counts[what] > 1) {
        std::ostringstream line;
        line << record.counts[what] << " " << kWhat[what] << " from "
             << norvex::escapeForLog(from.empty() ? it->first : from) << " in the last minute.";
        // Logins and logouts are no fault: as their single lines are.
        if (what == 1 || what == 2) {
          VQLOG(status) << line.str();
        } else {
          VQLOG(warning) << line.str();
        }
      }
      quiet = quiet && record.counts[what] == 0;
      record.counts[what] = 0;
    }
    record.addresses.clear();
    if (quiet && now >= record.held_until) {
      it = clients_i.erase(it);
      continue;
    }
    record.window_start = now;
    ++it;
  }
}

void access_gate::refuse_from_other_site(const std::string& peer, std::int64_t now, reply& rep, const char* what) {
  if (count(event::foreign, peer, now)) {
    VQLOG(warning) << "Refused a " << what << " from " << norvex::escapeForLog(peer) << " by a page of another site.";
  }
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
  header cookie;
  const std::string nonce = add_code(pending_i, granted, peer, now, cookie);
  if (nonce.empty()) {
    refuse_for_room(peer, now, "a login to continue", pending_i.room_at(granted), rep);
    return;
  }
  if (count(event::login, peer, now)) {
    VQLOG(status) << "A login from " << norvex::escapeForLog(peer)
                  << " came by a page of another site: asked to continue on this server's page.";
  }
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
    if (count(event::foreign, peer, now)) {
      VQLOG(warning) << "Refused a login to continue from " << norvex::escapeForLog(peer)
                     << ": it was not posted by the browser that got its page.";
    }
    login_page(rep, "This login was not given to this browser: give the token again.");
    return true;
  }
  const level role = found->role;
  waiting.erase(code);
  if (pending.empty()) {
    if (count(event::login, peer, now)) {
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

bool access_gate::grant(const request& req, level granted, const std::string& peer, std::int64_t now, reply& rep) {
  const level current = login_of(req, now);
  if (granted < current) {
    // A lower login replaces the browser's own only when the user says so:
    // a link on another site must not take her full access away.
    header cookie;
    const std::string nonce = add_code(confirms_i, granted, peer, now, cookie);
    if (nonce.empty()) {
      refuse_for_room(peer, now, "a login to confirm", confirms_i.room_at(granted), rep);
      return true;
    }
    html_reply(rep, reply::ok,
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
  if (count(event::login, peer, now)) {
    VQLOG(status) << "A login from " << norvex::escapeForLog(peer) << " for "
                  << (granted == level::full ? "full" : "view-only") << " access.";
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
    if (count(event::foreign, peer, now)) {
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

void access_gate::too_many_cookies(reply& rep, const std::string& host, std::size_t cookie_bytes) {
  // The host without its port: cookies know no ports.
  const std::size_t colon = host.rfind(':');
  const bool port = colon != std::string::npos && (host.rfind(']') == std::string::npos || host.rfind(']') < colon);
  const std::string shown = host.empty() ? std::string("this host") : xml_text(port ? host.substr(0, colon) : host);
  html_reply(rep, reply::header_fields_too_large,
             "<title>Too many cookies</title><style>body{font-family:sans-serif;margin:4em auto;max-width:32em}"
             "</style></head><body><h1>Too many cookies</h1><p role=\"alert\">This browser sends at least " +
                 std::to_string((cookie_bytes + 1023) / 1024) + " KiB of cookies with each request to " + shown +
                 ", more than the instrument's web server reads (a request may carry 64 KiB). Browsers send a "
                 "host's cookies to all its ports: pages or programs on other ports of " +
                 shown + " have set them.</p><p>Clear the cookies of " + shown +
                 " in the browser's settings (site data: in Chromium or Chrome \"Settings\", \"Privacy and "
                 "security\", \"Third-party cookies\", \"See all site data and permissions\"; in Firefox "
                 "\"Settings\", \"Privacy &amp; Security\", \"Cookies and Site Data\", \"Manage Data\"), search "
                 "for " +
                 shown + ", remove its cookies, then reload this page and log in again.</p>");
}

void access_gate::head_too_large(reply& rep) {
  html_reply(rep, reply::header_fields_too_large,
             "<title>Request too large</title><style>body{font-family:sans-serif;margin:4em auto;max-width:32em}"
             "</style></head><body><h1>Request too large</h1><p role=\"alert\">The request's address and header "
             "fields are larger than the instrument's web server reads (a request may carry 64 KiB).</p>");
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
