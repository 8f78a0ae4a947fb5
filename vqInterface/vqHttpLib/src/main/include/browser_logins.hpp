#pragma once
// The logins of browsers: each a random secret of its own in the cookie the
// login sets, never a token, lasting a while; which one a request shows, its
// start and its end. A program on another port of the same host that sees
// the cookie learns no token.

#include "Role.hpp"
#include "http_message.hpp"
#include "login_table.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace http {
namespace server {

class browser_logins {
public:
  // Logins kept at once, in all and of one client and role.
  static constexpr login_bounds bound{4096, 64, 256};

  // A login lasts `lifetime` (ns).
  explicit browser_logins(std::int64_t lifetime) : lifetime_i(lifetime) {}

  // The cookie's name, of this server's own: browsers send a host's cookies
  // to all its ports, and a server on another port must neither replace
  // this one's login nor shadow it. "vqAccess" until a port is given.
  void set_cookie_port(std::uint64_t port);
  // The highest login that lasts of those the request's cookies name: its
  // secret (empty for none) and its role.
  std::string secret_of(const request& req, std::int64_t now) const;
  Role role_of(const request& req, std::int64_t now) const;
  // A new login of `role` for `client` and its cookie's Set-Cookie header;
  // false when there is no room (see login_table).
  bool start(Role role, const std::string& client, std::int64_t now, header& cookie);
  // Ends every login the request's cookies name; true when one lasted.
  bool end(const request& req, std::int64_t now);
  // The Set-Cookie header that clears the browser's cookie.
  header cleared_cookie() const;
  void erase_ended(std::int64_t now) { logins_i.erase_ended(now); }
  std::int64_t room_at(Role role) const { return logins_i.room_at(role); }
  std::size_t size() const { return logins_i.size(); }

private:
  std::int64_t lifetime_i;
  login_table logins_i{bound};
  std::string cookie_name_i = "vqAccess";
};

}  // namespace server
}  // namespace http
