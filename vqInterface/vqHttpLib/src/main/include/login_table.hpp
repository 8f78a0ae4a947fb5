#pragma once
// The logins the gate keeps, and the codes of its pages that ask to
// continue or confirm one: random secrets, each of a client and a role,
// bounded in all and by client and role.

#include "Role.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace http {
namespace server {

using norvex::Role;
using norvex::RoleRules;

// Logins kept at once, in all and of one client and role (a watching
// role's, RoleRules::watches, and a full login's).
struct login_bounds {
  std::size_t all;
  std::size_t view_per_client;
  std::size_t full_per_client;
};

struct login_record {
  Role role = Role::none;
  std::int64_t expires = 0;
  // The client it was made for (client_of its address).
  std::string client;
  // When a request last showed it: the least recently used goes first.
  mutable std::int64_t used = 0;
  // Of a code: the secret of the cookie set beside its page, and the
  // number in that cookie's name.
  std::string browser;
  std::size_t slot = 0;
};

// Logins (or codes) by their secret. Past its client's bound a new one ends
// the least recently used of that client and role, never one of the other
// role. Past the table's bound (or the view logins' share of it) room is
// taken from the client holding most of the role, its least recently used,
// never a client's only one: with none such there is no room.
class login_table {
public:
  explicit login_table(login_bounds bounds) : bounds_i(bounds) {}
  // A new secret for `role` of `client`, or empty when there is no room.
  // `browser`, `slot`: a code's cookie secret and number.
  std::string add(Role role, const std::string& client, std::int64_t now, std::int64_t lifetime,
                  const std::string& browser = std::string(), std::size_t slot = 0);
  // Marks in `used` the cookie numbers of `client`'s codes that last.
  void slots_of(const std::string& client, std::int64_t now, std::vector<bool>& used) const;
  const login_record* find(const std::string& secret) const;
  void erase(const std::string& secret);
  void erase_ended(std::int64_t now);
  std::size_t size() const { return records_i.size(); }
  // When the soonest login whose end makes room for one of `role` ends
  // (monotonic ns).
  std::int64_t room_at(Role role) const;

private:
  // At the bound of all or of the watching logins' share, for one of `role`.
  bool capped(Role role) const;
  // The watching logins hold their share (RoleRules::watchersShare).
  bool watchers_full() const;
  void erase_least_recent(const std::vector<std::string>& secrets);
  login_bounds bounds_i;
  std::map<std::string, login_record> records_i;
  // The secrets of each client and role.
  std::map<std::pair<std::string, Role>, std::vector<std::string>> groups_i;
  // Logins of the watching roles.
  std::size_t watching_i = 0;
};

}  // namespace server
}  // namespace http
