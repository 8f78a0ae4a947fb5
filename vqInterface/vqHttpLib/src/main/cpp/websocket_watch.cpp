#include "websocket_watch.hpp"

#include "connection.hpp"
#include "websocket_route.hpp"

namespace http {
namespace server {

bool websocket_watch::fits(websocket_route& route, const std::string& message, std::int64_t now, bool& bound) {
  active_i = now;
  bound = false;
  std::string named = session_i;
  if (!route.fits(message, login_i, named)) return false;
  if (named != session_i) {
    session_i = named;
    bound = true;
  }
  return true;
}

const char* websocket_watch::why_close(websocket_route& route, const connection_limits& limits, std::int64_t now,
                                       bool unanswered) const {
  const auto seconds = [](double s) { return static_cast<std::int64_t>(s * 1e9); };
  if (session_i.empty() && now - opened_i > seconds(limits.first_message_seconds)) {
    return "its first message named no session of its login";
  }
  if (!unanswered && now - active_i > seconds(limits.idle_seconds)) return "it was idle";
  if (!session_i.empty() && !route.alive(login_i, session_i)) return "its login or its session ended";
  return nullptr;
}

}  // namespace server
}  // namespace http
