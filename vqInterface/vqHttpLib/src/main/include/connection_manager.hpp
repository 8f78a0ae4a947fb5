#pragma once
// The open connections of the server: who may open one more, which closes
// to make room, and how many WebSockets one session keeps (the bounds of
// connection_limits).

#include "access_gate.hpp"
#include "connection.hpp"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace http {
namespace server {

class connection_manager {
public:
  explicit connection_manager(const connection_limits& limits = connection_limits()) : limits_i(limits) {}
  connection_manager(const connection_manager&) = delete;
  connection_manager& operator=(const connection_manager&) = delete;

  // Past the bounds of connection_limits the oldest connection without a
  // login closes to make room, or the new one when there is none.
  void start(const connection_ptr& c);
  // The connection's head showed a login (or none is asked): it no longer
  // counts among those that may be closed for room. False (and nothing
  // changed) when the login's connections are at their bounds.
  bool admit(const connection_ptr& c, Role role = Role::full);
  // The WebSocket `c` serves `session`: the oldest of its sockets past the
  // bound closes.
  void bind(const connection_ptr& c, const std::string& session);
  void stop(const connection_ptr& c);
  void stop_all();
  std::size_t size();

  std::size_t unproven();

  // Whether one more WebSocket message or request of a view-only login of
  // `client` may be handled at `now` (guest_messages_per_second); false,
  // and the wait until its place in `wait_ns`, when not: the place is taken
  // all the same, so that it goes on after the wait without asking again.
  bool take_guest_message(const std::string& client, std::int64_t now, std::int64_t& wait_ns);

private:
  // Under the mutex: closes the oldest unproven connection (of `client`
  // when not null); false when there is none.
  bool close_oldest_unproven(const std::string* client);

  connection_limits limits_i;
  std::set<connection_ptr> connections_i;
  // In the order they came.
  std::list<connection_ptr> unproven_i;
  // Those that showed a login: its role and the session a WebSocket serves,
  // in the order they came.
  struct admitted {
    connection_ptr c;
    Role role;
    std::string session;
  };
  std::list<admitted> admitted_i;
  // Under the mutex: the admitted record of `c` taken out.
  void forget_admitted(const connection_ptr& c);
  std::uint64_t closed_for_room_i = 0;
  // Each guest client's messages left, and when it was counted.
  struct message_bucket {
    double left = 0.0;
    std::int64_t at = 0;
  };
  std::map<std::string, message_bucket> guest_messages_i;
  std::mutex mutex_i;
};

}  // namespace server
}  // namespace http
