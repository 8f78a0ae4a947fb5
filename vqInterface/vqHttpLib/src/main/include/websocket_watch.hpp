#pragma once
// What a connection watches of its WebSocket: the login its handshake
// showed, the one session its first message bound it to, and when it opened
// and last had a message or an answer; from these, whether it must close
// (the WebSocket rules of connection_limits). On the connection's strand.

#include "http_message.hpp"

#include <cstdint>
#include <string>

namespace http {
namespace server {

struct connection_limits;
class websocket_route;

class websocket_watch {
public:
  // A WebSocket's messages act with the login of its handshake, as long as
  // it lasts.
  void set_login(request login) { login_i = std::move(login); }
  const request& login() const { return login_i; }
  // The session it serves; empty until its first message named one.
  const std::string& session() const { return session_i; }

  void opened(std::int64_t now) { opened_i = active_i = now; }
  void active(std::int64_t now) { active_i = now; }
  // Before a text message is handed on: false when the socket closes after
  // its answer. `bound` is set when the message bound the socket to its
  // session just now.
  bool fits(websocket_route& route, const std::string& message, std::int64_t now, bool& bound);
  // Why the socket closes now, or null. `unanswered`: messages wait for
  // their answers (the socket is not idle then).
  const char* why_close(websocket_route& route, const connection_limits& limits, std::int64_t now,
                        bool unanswered) const;

private:
  request login_i;
  std::string session_i;
  std::int64_t opened_i = 0;
  std::int64_t active_i = 0;
};

}  // namespace server
}  // namespace http
