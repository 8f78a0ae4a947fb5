#include "browser_logins.hpp"

#include "request_tools.hpp"

namespace http {
namespace server {

namespace {

constexpr std::int64_t kSecond = 1000000000;

}  // namespace

void browser_logins::set_cookie_port(std::uint64_t port) { cookie_name_i = "vqAccess-" + std::to_string(port); }

// The highest of the logins the request's cookies name: one planted beside
// the browser's own, unknown or lower, shadows nothing.
std::string browser_logins::secret_of(const request& req, std::int64_t now) const {
  std::string best;
  Role role = Role::none;
  for (const std::string& secret : cookie_values(req, cookie_name_i)) {
    const login_record* found = logins_i.find(secret);
    if (found != nullptr && found->expires > now && found->role > role) {
      role = found->role;
      best = secret;
    }
  }
  // A login in use is the last its client's bound ends.
  if (!best.empty()) logins_i.find(best)->used = now;
  return best;
}

Role browser_logins::role_of(const request& req, std::int64_t now) const {
  const std::string secret = secret_of(req, now);
  return secret.empty() ? Role::none : logins_i.find(secret)->role;
}

bool browser_logins::start(Role role, const std::string& client, std::int64_t now, header& cookie) {
  const std::string secret = logins_i.add(role, client, now, lifetime_i);
  if (secret.empty()) return false;
  // Rounded up: the browser keeps the cookie as long as the login lasts.
  cookie = {"Set-Cookie", cookie_name_i + "=" + secret + "; Path=/; Max-Age=" +
                              std::to_string((lifetime_i + kSecond - 1) / kSecond) + "; HttpOnly; SameSite=Strict"};
  return true;
}

bool browser_logins::end(const request& req, std::int64_t now) {
  bool ended = false;
  for (const std::string& secret : cookie_values(req, cookie_name_i)) {
    const login_record* found = logins_i.find(secret);
    if (found == nullptr) continue;
    ended = ended || found->expires > now;
    logins_i.erase(secret);
  }
  return ended;
}

header browser_logins::cleared_cookie() const {
  return {"Set-Cookie", cookie_name_i + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict"};
}

}  // namespace server
}  // namespace http
