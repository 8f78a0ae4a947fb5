#pragma once
// Who may use the web server. Open (everyone has full access) unless a token
// is required: then every request shows a login, by the cookie the login
// sets or, for programs, the token in an "Authorization: Bearer" header. A
// second, view-only token sees everything and changes nothing. The cookie
// is a random login secret of its own, never a token: it lasts a while and
// a logout ends it, and a program on another port of the same host that
// sees it learns no token.

#include "Role.hpp"
#include "browser_logins.hpp"
#include "http_message.hpp"
#include "login_table.hpp"
#include "login_tries.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace http {
namespace server {

using norvex::Role;
using norvex::RoleRules;

class access_gate {
public:
  // Open: no token asked, full access for everyone.
  access_gate() = default;
  // `full` must not be empty; an empty `view` offers no view-only access.
  // A login lasts `login_seconds`.
  access_gate(std::string full, std::string view, double login_seconds = 8 * 3600.0);

  bool required() const { return !full_i.empty(); }
  bool offers_view() const { return !view_i.empty(); }
  // What the request may do at `now` (monotonic ns).
  Role of(const request& req, std::int64_t now) const;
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
  // cookie and the code's own, logs in. A login ends the browser's login it
  // replaces. A logout from a page of another site is refused.
  // Every try is looked at, so a right token is never kept out by wrong
  // ones of the same client; a wrong one, beyond a few, has its answer held
  // (take_hold) for a wait that doubles up to half a minute. A client has one
  // such try waiting at a time: a wrong one beside it is answered at once
  // with 429 and the seconds left of that wait, and a try whose connection
  // closes gives its wait back (give_back), so that no answer is held longer
  // than half a minute. `now` is the monotonic time in ns.
  // Logins are bounded by client and role: past its client's bound a new
  // login ends the least recently used of that client and role, never one
  // of the other role. Past the table's bound (or the view logins' share
  // of it) room is taken from the client holding most logins of the role,
  // its least recently used, never a client's only one: with none such the
  // login is refused (503, Retry-After the seconds to the soonest end).
  // The same holds for the codes of the pages that ask to continue or to
  // confirm a login, which the browser that got the page must post back
  // with the cookie set beside it, a cookie of each code's own.
  bool handle_login(const request& req, const std::string& path, const std::string& peer, std::int64_t now, reply& rep);
  // A program's "Authorization: Bearer" token counts as a login: a wrong one
  // slows its client down like a wrong login. True when the request is
  // refused so (401); false lets it on to of().
  bool bearer_refused(const request& req, const std::string& peer, std::int64_t now, reply& rep);
  // Each client's wrong tries and the counts of its logins for the log
  // (login_tries): the holds of wrong tries, and the log's lines a minute,
  // which every request asks for.
  login_tries& tries() { return tries_i; }

  // The cookie's name, of this server's own: browsers send a host's cookies
  // to all its ports, and a server on another port must neither replace
  // this one's login nor shadow it. "vqAccess" until a port is given.
  void set_cookie_port(std::uint64_t port);
  // "/?token=<token>", the address printed at start, or "/login?token=".
  static bool is_login_address(const std::string& path);

  // Logins kept at once, in all and of one client and role.
  static constexpr login_bounds logins_bound = browser_logins::bound;
  // The codes of the pages that ask to continue or to confirm a login.
  static constexpr login_bounds codes_bound{1024, 16, 16};
  std::size_t logins() const { return logins_i.size(); }
  // 401 with the login page, which says where the token is: in the address
  // printed at start, or, for a token file, with the administrator.
  void login_page(reply& rep, const std::string& message) const;
  void set_token_from_file(bool from_file) { token_from_file_i = from_file; }
  // Compares in a time that depends on the lengths only, never on where the
  // texts differ.
  static bool same_token(const std::string& given, const std::string& expected);

private:
  Role of_token(const std::string& token) const;

  // 503: no room for the login (`what`) of `peer`; room comes back at
  // `room_at` (monotonic ns) unless a login is logged out first.
  void refuse_for_room(const std::string& peer, std::int64_t now, const char* what, std::int64_t room_at, reply& rep);
  // A code for a page that asks the browser to post it back, and the
  // cookie that binds it to that browser; empty when there is no room.
  // `cookie` gets its Set-Cookie header.
  std::string add_code(login_table& into, Role role, const std::string& peer, std::int64_t now, header& cookie);
  void logged_in(const request& req, reply& rep, Role role, const std::string& peer, std::int64_t now);
  bool handle_logout(const request& req, const std::string& peer, std::int64_t now, reply& rep);
  // A token login that came by a page of another site is continued from a
  // page of ours (come_back); grant compares it with the browser's login.
  void ask_to_come_back(Role granted, const std::string& peer, std::int64_t now, reply& rep);
  bool come_back(const request& req, const std::string& confirmed, const std::string& pending, const std::string& peer,
                 std::int64_t now, reply& rep);
  bool grant(const request& req, Role granted, const std::string& peer, std::int64_t now, reply& rep);
  // 403: `what` ("login", "logout") came from a page of another site.
  void refuse_from_other_site(const std::string& peer, std::int64_t now, reply& rep, const char* what);
  browser_logins logins_i{0};
  // Lower logins waiting for the user's yes, by the secret of the form.
  login_table confirms_i{codes_bound};
  // Logins a page of another site brought, waiting for our page's post.
  login_table pending_i{codes_bound};
  bool token_from_file_i = false;
  // The cookies that bind a code to the browser that got its page: this
  // name and the code's number, "vqCode-<port>-<n>".
  std::string code_cookie_i = "vqCode";
  std::string code_cookie(std::size_t slot) const;

  // Counts a wrong try and holds its answer as its client's count asks,
  // and fills the login page (429 beside a try that waits).
  void refuse_wrong(const std::string& peer, std::int64_t now, reply& rep);
  login_tries tries_i;

  std::string full_i;
  std::string view_i;
};

}  // namespace server
}  // namespace http
