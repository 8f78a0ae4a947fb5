// The subscriptions a connection keeps for its reconnection.

#include "KeptSubscriptions.hpp"

namespace norvex {

void KeptSubscriptions::clear() noexcept {
  paths_i.clear();
  reconnecting_i = false;
}

void KeptSubscriptions::wantWhileAway(const std::string& path, bool connected) {
  if (!connected && reconnecting_i) paths_i.insert(path);
}

}  // namespace norvex
