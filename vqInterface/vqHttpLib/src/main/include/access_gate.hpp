#pragma once
// Who may use the web server. Open (everyone has full access) unless a token
// is required: then every request shows a login, by the cookie the login
// sets or, for programs, the token in an "Authorization: Bearer" header. A
// second, view-only token sees everything and changes nothing. The cookie
// is a random login secret of its own, never a token: it lasts a while and
// a logout ends it, and a program on another port of the same host that
// sees it learns no token.

#include "http_message.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace http {
namespace server {

class access_gate {
public:
  enum class level { none, view, full };

  // Open: no token asked, full access for everyone.
  access_gate() = default;
  // `full` must not be empty; an empty `view` offers no view-only access.
  // A login lasts `login_seconds`.
  access_gate(std::string full, std::string view, double login_seconds = 8 * 3600.0);

  bool required() const { return !full_i.empty(); }
  bool offers_view() const { return !view_i.empty(); }
  // What the request may do at `now` (monotonic ns).
  level of(const request& req, std::int64_t now) const;
  // Which login the request shows: its login secret's, a program's token's
  // role, or one for all when no login is asked; empty for none.
  std::string login_id(const request& req, std::int64_t now) const;

  // The login: "/?token=<token>" (the address printed at start) or a POST of
  // the login page's form to "/login"; and the logout, a POST to "/logout"
  // (a GET shows its button). True when the request was one; the reply then
  // sets the cookie and leads to "/", or shows the login page again. A login
  // with a lower role than the browser's own asks first. `peer` names the
  // client in the log, the token never appears. A token login that came by
  // a page of another site (whose request carries no Strict cookie) sets no
  // cookie: a page of ours continues it, and its post, which carries the
  // cookie, logs in. A login ends the browser's login it replaces. A logout
  // from a page of another site is refused.
  // Every try is looked at, so a right token is never kept out by wrong
  // ones of the same client; a wrong one, beyond a few, has its answer held
  // (take_hold) for a wait that doubles up to half a minute, and the
  // client's wrong tries are answered one wait after the other, so that
  // one client guesses no faster; `now` is the monotonic time in ns.
  bool handle_login(const request& req, const std::string& path, const std::string& peer, std::int64_t now, reply& rep);
  // A program's "Authorization: Bearer" token counts as a login: a wrong one
  // slows its client down like a wrong login. True when the request is
  // refused so (401); false lets it on to of().
  bool bearer_refused(const request& req, const std::string& peer, std::int64_t now, reply& rep);
  // The refused logins of each client, one line a minute: "N refused logins
  // from ADDR in the last minute". Called with every request.
  void log_refusals(std::int64_t now);

  // The cookie's name, of this server's own: browsers send a host's cookies
  // to all its ports, and a server on another port must neither replace
  // this one's login nor shadow it. "vqAccess" until a port is given.
  void set_cookie_port(std::uint64_t port);
  // "/?token=<token>", the address printed at start, or "/login?token=".
  static bool is_login_address(const std::string& path);

  static constexpr unsigned free_wrong_logins = 5;
  // Until when (monotonic ns) the answer of the try just looked at is held,
  // 0 for at once; reset by the call.
  std::int64_t take_hold();
  // 401 with the login page, which says where the token is: in the address
  // printed at start, or, for a token file, with the administrator.
  void login_page(reply& rep, const std::string& message) const;
  void set_token_from_file(bool from_file) { token_from_file_i = from_file; }

  // Compares in a time that depends on the lengths only, never on where the
  // texts differ.
  static bool same_token(const std::string& given, const std::string& expected);

  // Whether a view-only page may send the item ("?<query>" or a command URI
  // "/?<query>"): exactly one command, parsed as the session parses it, and
  // one that changes nothing (views of plots and pages, its own log line, a
  // session start that takes the UI settings only).
  static bool view_command(const std::string& item);
  // Of a poll's commands (";"-separated), those a view-only page may send.
  // `refused` tells whether any was left out.
  static std::string view_commands(const std::string& commands, bool& refused);
  static const char* view_refusal();

private:
  level of_token(const std::string& token) const;

  struct login_record {
    level role = level::none;
    std::int64_t expires = 0;
  };
  // The highest login that lasts of those the request's cookies name: its
  // secret (empty for none) and its role.
  std::string login_secret(const request& req, std::int64_t now) const;
  level login_of(const request& req, std::int64_t now) const;
  // Ends every login the request's cookies name; true when one lasted.
  bool end_logins_of(const request& req, std::int64_t now);
  // A new login secret for `role`, and the cookie's header.
  std::string add_login(level role, std::int64_t now, std::map<std::string, login_record>& into, std::int64_t lifetime);
  void logged_in(const request& req, reply& rep, level role, std::int64_t now);
  bool handle_logout(const request& req, std::int64_t now, reply& rep);
  // A token login that came by a page of another site is continued from a
  // page of ours (come_back); grant compares it with the browser's login.
  void ask_to_come_back(level granted, const std::string& peer, std::int64_t now, reply& rep);
  bool come_back(const request& req, const std::string& confirmed, const std::string& pending, const std::string& peer,
                 std::int64_t now, reply& rep);
  bool grant(const request& req, level granted, const std::string& peer, std::int64_t now, reply& rep);
  // 403: `what` ("login", "logout") came from a page of another site.
  static void refuse_from_other_site(reply& rep, const char* what);
  std::int64_t lifetime_i = 0;
  std::map<std::string, login_record> logins_i;  // by their secret
  // Lower logins waiting for the user's yes, by the secret of the form.
  std::map<std::string, login_record> confirms_i;
  // Logins a page of another site brought, waiting for our page's post.
  std::map<std::string, login_record> pending_i;
  std::string cookie_name_i = "vqAccess";
  bool token_from_file_i = false;

  // One client's wrong logins.
  struct client_record {
    std::int64_t window_start = 0;  // of the minute its refusals are counted in
    std::uint32_t refused = 0;      // in that minute
    std::uint32_t wrong = 0;        // wrong tokens since it was last quiet for a minute
    std::int64_t next_try = 0;      // the answer of its last wrong try is held until
    // The addresses its refusals came from, for the log (a few).
    std::vector<std::string> addresses;
  };
  client_record& record_of(const std::string& peer, std::int64_t now);
  // Counts a wrong try and holds its answer (hold_i) as its client's count
  // asks, and fills the login page.
  void refuse_wrong(const std::string& peer, std::int64_t now, reply& rep);
  std::int64_t hold_i = 0;
  std::map<std::string, client_record> clients_i;
  std::int64_t next_flush_i = 0;

  std::string full_i;
  std::string view_i;
};

}  // namespace server
}  // namespace http
