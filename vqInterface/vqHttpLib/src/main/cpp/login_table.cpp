#include "login_table.hpp"

#include "request_tools.hpp"

#include <algorithm>

namespace http {
namespace server {

std::string login_table::add(Role role, const std::string& client, std::int64_t now, std::int64_t lifetime,
                             const std::string& browser, std::size_t slot) {
  const std::pair<std::string, Role> key{client, role};
  const std::size_t own = RoleRules::watches(role) ? bounds_i.view_per_client : bounds_i.full_per_client;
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
  if (RoleRules::watches(role)) ++watching_i;
  return secret;
}

void login_table::slots_of(const std::string& client, std::int64_t now, std::vector<bool>& used) const {
  // The groups of one client lie side by side, one for each of its roles.
  for (auto group = groups_i.lower_bound({client, Role::none}); group != groups_i.end() && group->first.first == client;
       ++group) {
    for (const std::string& secret : group->second) {
      const login_record& record = records_i.at(secret);
      if (record.expires <= now) continue;
      if (used.size() <= record.slot) used.resize(record.slot + 1, false);
      used[record.slot] = true;
    }
  }
}

// Watching logins never take the last quarter: that stays for full ones.
bool login_table::capped(Role role) const {
  return records_i.size() >= bounds_i.all || (RoleRules::watches(role) && watchers_full());
}

bool login_table::watchers_full() const { return watching_i >= RoleRules::watchersShare(bounds_i.all); }

void login_table::erase_least_recent(const std::vector<std::string>& secrets) {
  const auto oldest = std::min_element(
      secrets.begin(), secrets.end(),
      [this](const std::string& a, const std::string& b) { return records_i.at(a).used < records_i.at(b).used; });
  if (oldest != secrets.end()) erase(std::string(*oldest));
}

std::int64_t login_table::room_at(Role role) const {
  // At the watchers' share only the end of a watching login makes room.
  const bool watchers_only = RoleRules::watches(role) && watchers_full();
  std::int64_t soonest = 0;
  for (const auto& item : records_i) {
    if (watchers_only && !RoleRules::watches(item.second.role)) continue;
    if (soonest == 0 || item.second.expires < soonest) soonest = item.second.expires;
  }
  return soonest;
}

const login_record* login_table::find(const std::string& secret) const {
  const auto found = records_i.find(secret);
  return found == records_i.end() ? nullptr : &found->second;
}

void login_table::erase(const std::string& secret) {
  const auto found = records_i.find(secret);
  if (found == records_i.end()) return;
  const auto group = groups_i.find({found->second.client, found->second.role});
  if (group != groups_i.end()) {
    group->second.erase(std::remove(group->second.begin(), group->second.end(), secret), group->second.end());
    if (group->second.empty()) groups_i.erase(group);
  }
  if (RoleRules::watches(found->second.role)) --watching_i;
  records_i.erase(found);
}

void login_table::erase_ended(std::int64_t now) {
  std::vector<std::string> ended;
  for (const auto& item : records_i) {
    if (item.second.expires <= now) ended.push_back(item.first);
  }
  for (const std::string& secret : ended) erase(secret);
}

}  // namespace server
}  // namespace http
