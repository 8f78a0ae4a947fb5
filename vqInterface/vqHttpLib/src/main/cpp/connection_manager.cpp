#include "connection_manager.hpp"

#include "VQLogger.hpp"

#include <algorithm>
#include <iterator>

namespace http {
namespace server {

bool connection_manager::close_oldest_unproven(const std::string* client) {
  const auto oldest = std::find_if(unproven_i.begin(), unproven_i.end(), [client](const connection_ptr& c) {
    return client == nullptr || c->client() == *client;
  });
  if (oldest == unproven_i.end()) return false;
  // Logged now and then: a flood would fill the log.
  if (closed_for_room_i++ % 1000 == 0) {
    VQLOG(warning) << "Closed the oldest connection without a login to make room (" << closed_for_room_i << " so far).";
  }
  const connection_ptr victim = *oldest;
  unproven_i.erase(oldest);
  connections_i.erase(victim);
  victim->stop();
  return true;
}

void connection_manager::start(const connection_ptr& c) {
  std::lock_guard<std::mutex> lock(mutex_i);
  if (connections_i.size() >= limits_i.max_connections && !close_oldest_unproven(nullptr)) {
    if (closed_for_room_i++ % 1000 == 0) {
      VQLOG(warning) << "Refused a connection: " << connections_i.size() << " are open.";
    }
    c->stop();
    return;
  }
  const std::string& client = c->client();
  const auto of_client = static_cast<std::size_t>(
      std::count_if(unproven_i.begin(), unproven_i.end(),
                    [&client](const connection_ptr& other) { return other->client() == client; }));
  if (of_client >= limits_i.max_unproven_per_client) {
    close_oldest_unproven(&client);
  } else if (unproven_i.size() >= limits_i.max_unproven) {
    close_oldest_unproven(nullptr);
  }
  connections_i.insert(c);
  unproven_i.push_back(c);
  c->start();
}

bool connection_manager::admit(const connection_ptr& c, Role role) {
  std::lock_guard<std::mutex> lock(mutex_i);
  const bool watches = RoleRules::watches(role);
  std::size_t of_client = 0;
  std::size_t watching = 0;
  for (const admitted& a : admitted_i) {
    if (RoleRules::watches(a.role)) ++watching;
    if (RoleRules::watches(a.role) == watches && a.c->client() == c->client()) ++of_client;
  }
  const std::size_t cap = watches ? limits_i.max_view_per_client : limits_i.max_full_per_client;
  // Watching logins never take the last quarter: a full login always finds
  // a connection, however many pages watch.
  if (of_client >= cap || (watches && watching >= RoleRules::watchersShare(limits_i.max_connections))) {
    // One line a thousand refusals: a client that keeps trying must not
    // fill the log.
    if (closed_for_room_i++ % 1000 == 0) {
      VQLOG(warning) << "Refused a connection of a " << RoleRules::name(role) << " login: its client has " << of_client
                     << " open, such logins " << (watches ? watching : of_client) << ".";
    }
    return false;
  }
  unproven_i.remove(c);
  admitted_i.push_back({c, role, std::string()});
  return true;
}

void connection_manager::bind(const connection_ptr& c, const std::string& session) {
  std::lock_guard<std::mutex> lock(mutex_i);
  std::size_t sockets = 0;
  for (admitted& a : admitted_i) {
    if (a.c == c) a.session = session;
    if (a.session == session) ++sockets;
  }
  // The oldest first: a page that opened a new socket has left the old one.
  for (auto it = admitted_i.begin(); it != admitted_i.end() && sockets > limits_i.max_sockets_per_session;) {
    if (it->session != session || it->c == c) {
      ++it;
      continue;
    }
    VQLOG(status) << "WS: closed the oldest WebSocket of a session that has " << sockets << ".";
    const connection_ptr victim = it->c;
    it = admitted_i.erase(it);
    connections_i.erase(victim);
    victim->stop();
    --sockets;
  }
}

void connection_manager::forget_admitted(const connection_ptr& c) {
  admitted_i.remove_if([&c](const admitted& a) { return a.c == c; });
}

void connection_manager::stop(const connection_ptr& c) {
  std::lock_guard<std::mutex> lock(mutex_i);
  forget_admitted(c);
  unproven_i.remove(c);
  connections_i.erase(c);
  c->stop();
}

void connection_manager::stop_all() {
  std::lock_guard<std::mutex> lock(mutex_i);
  for (const connection_ptr& c : connections_i) c->stop();
  connections_i.clear();
  unproven_i.clear();
  admitted_i.clear();
}

std::size_t connection_manager::unproven() {
  std::lock_guard<std::mutex> lock(mutex_i);
  return unproven_i.size();
}

std::size_t connection_manager::size() {
  std::lock_guard<std::mutex> lock(mutex_i);
  return connections_i.size();
}

bool connection_manager::take_guest_message(const std::string& client, std::int64_t now, std::int64_t& wait_ns) {
  const std::lock_guard<std::mutex> lock(mutex_i);
  const double rate = limits_i.guest_messages_per_second;
  const auto made = guest_messages_i.emplace(client, message_bucket{limits_i.guest_message_burst, now});
  message_bucket& bucket = made.first->second;
  bucket.left = std::min(limits_i.guest_message_burst,
                         bucket.left + static_cast<double>(now - bucket.at) * 1e-9 * rate);
  bucket.at = now;
  // The message's place is taken now, or in turn after those waiting: each
  // waits once, for its own place (the waits are bounded by the client's
  // connections, each of which holds one message).
  bucket.left -= 1.0;
  if (bucket.left >= 0.0) return true;
  wait_ns = static_cast<std::int64_t>(-bucket.left / rate * 1e9) + 1;
  // A client's record goes once its bucket is full again: a guest that
  // came and went leaves nothing behind.
  for (auto it = guest_messages_i.begin(); guest_messages_i.size() > 256 && it != guest_messages_i.end();) {
    const bool full = it->second.left + static_cast<double>(now - it->second.at) * 1e-9 * rate >=
                      limits_i.guest_message_burst;
    it = full ? guest_messages_i.erase(it) : std::next(it);
  }
  return false;
}

}  // namespace server
}  // namespace http
