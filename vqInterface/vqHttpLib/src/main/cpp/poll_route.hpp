#pragma once
// The route of a page's poll ("/pollAJAX"): the commands it carries, as far
// as the request may send them, and the session's reply; a quiet session's
// reply given where the poll came in. The WebSocket's messages are polled
// the same way.

#include "HTTPSession.hpp"
#include "http_message.hpp"
#include "session_access.hpp"
#include "session_registry.hpp"

#include <cstdint>
#include <sstream>
#include <string>

namespace http {
namespace server {

class poll_route {
public:
  using session_entry = session_registry::session_entry;

  // `registry`: the request handler's, kept by reference.
  explicit poll_route(session_registry& registry) : registry_i(registry) {}

  // On the server thread: true with `rep` filled when the session has
  // nothing new for the poll, which then needs no turn of its strand.
  bool answered_quiet(const request& req, reply& rep, const session_entry& entry, std::int64_t now) const;
  // On the session's strand.
  bool route(const request& req, reply& rep, std::int64_t now, session_entry& entry, Role as);
  // A poll's commands: with view-only access only those a view may send
  // reach the session, which checks them again; the dialog says when some
  // were refused. Not for a guest, whose poll is refused.
  static void poll(session_entry& entry, Role as, std::stringstream& out, norvex::BinaryResponse_t& blocks,
                   const std::string& commands);

private:
  session_registry& registry_i;
};

}  // namespace server
}  // namespace http
