#pragma once
// The routes of a page's commands: a link or action of a plot (a URI
// "/?action=…", and every target that names no file), on the session's
// strand, and the status messages ("/message"), which read and write the
// session's status record only.

#include "http_message.hpp"
#include "session_access.hpp"
#include "session_registry.hpp"

#include <string>

namespace http {
namespace server {

class command_route {
public:
  using session_entry = session_registry::session_entry;
  using entry_ptr = session_registry::entry_ptr;

  // `registry`: the request handler's, kept by reference.
  explicit command_route(session_registry& registry) : registry_i(registry) {}

  // On the session's strand.
  bool route(reply& rep, const std::string& path, session_entry& entry, Role as);
  // On the server thread; the message for the page goes to the strand.
  void route_message(reply& rep, const std::string& path, const entry_ptr& entry);

private:
  session_registry& registry_i;
};

}  // namespace server
}  // namespace http
