#pragma once
// The WebSocket's route: the handshake ("/ws"), and each text message a
// poll of the one session the socket serves, acting with the login of its
// handshake for as long as that lasts.

#include "HTTPSession.hpp"
#include "access_gate.hpp"
#include "http_message.hpp"
#include "route_common.hpp"
#include "session_registry.hpp"

#include <cstdint>
#include <sstream>
#include <string>

namespace http {
namespace server {

// How a request acts in its session (session_access.hpp).

class websocket_route {
public:
  using session_entry = session_registry::session_entry;
  using entry_ptr = session_registry::entry_ptr;

  // `registry` and `gate`: the request handler's, kept by reference.
  websocket_route(session_registry& registry, const access_gate& gate) : registry_i(registry), gate_i(gate) {}

  // The handshake's answer.
  static void route(const request& req, reply& rep);
  // The extensions a handshake offers: its Sec-WebSocket-Extensions
  // headers' values, joined by commas.
  static std::string extensions_of(const request& req);
  // RFC 6455: base64 of the SHA-1 of the key and the protocol's GUID.
  static std::string accept_of(const std::string& key);
  // The headers of `req` that show its login (the cookie, a program's
  // token), and nothing else.
  static request login_of(const request& req);
  // An error as the binary block the page reads.
  static void error_chunk(norvex::BinaryResponse_t& blocks, int status, const std::string& text);

  // `login`: the login the WebSocket's handshake showed (login_of), looked
  // at again for every message, so that a logout or the login's end ends
  // what the socket may do.
  void handle_request_ws(const std::string& message, const request& login, frames_ready done);
  // A WebSocket serves one running session of its login (`login`, as for
  // handle): the one its first message names, which `bound` then gets.
  // False when `message` names none, another, or a session of another
  // login, or is larger than its login's pages send.
  bool fits(const std::string& message, const request& login, std::string& bound);
  // Whether the login and the session the socket serves last.
  bool alive(const request& login, const std::string& bound);

private:
  // On the session's strand, with the mapping of session errors to blocks.
  void poll(session_entry& entry, Role as, const std::string& data, std::int64_t now, std::stringstream& out,
            norvex::BinaryResponse_t& blocks);

  session_registry& registry_i;
  const access_gate& gate_i;
};

}  // namespace server
}  // namespace http
