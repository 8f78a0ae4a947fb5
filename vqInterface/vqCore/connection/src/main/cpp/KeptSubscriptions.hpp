#pragma once
// What a connection subscribed and has not unsubscribed, kept so that a
// reconnection subscribes it again. Since a reconnect, until a disconnect,
// what is subscribed while the server is away is kept too.
//
// Used by one thread at a time, as its connection.

#include <set>
#include <string>

namespace norvex {

class KeptSubscriptions {
public:
  const std::set<std::string>& paths() const noexcept { return paths_i; }
  void add(const std::string& path) { paths_i.insert(path); }
  void remove(const std::string& path) { paths_i.erase(path); }
  // Disconnected on purpose: nothing is kept.
  void clear() noexcept;
  // The connection is being made again: from now on what is asked for
  // while it is away is kept as well.
  void reconnecting() noexcept { reconnecting_i = true; }
  // Asked for while the data server is away (a view opened meanwhile): the
  // reconnection subscribes it with the rest, as an unsubscribe meanwhile
  // is kept too.
  void wantWhileAway(const std::string& path, bool connected);

private:
  std::set<std::string> paths_i;
  bool reconnecting_i = false;
};

}  // namespace norvex
