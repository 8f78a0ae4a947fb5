#pragma once
// The road of every request that names a session (status messages, polls,
// uploads, downloads, the log, commands): the session looked up from its
// token, a guest refused, a quiet session's poll answered where it came in,
// and the rest handed to the route on the session's strand, with the
// mapping of the session's errors to the reply.

#include "access_gate.hpp"
#include "command_route.hpp"
#include "file_routes.hpp"
#include "http_message.hpp"
#include "poll_route.hpp"
#include "route_common.hpp"
#include "session_access.hpp"
#include "session_registry.hpp"

#include <cstdint>
#include <string>

namespace http {
namespace server {

class session_route {
public:
  using session_entry = session_registry::session_entry;
  using entry_ptr = session_registry::entry_ptr;

  // The routes and the registry: the request handler's, kept by reference.
  session_route(session_registry& registry, poll_route& polls, command_route& commands, file_routes& files)
      : registry_i(registry), polls_i(polls), commands_i(commands), files_i(files) {}

  // Whether the decoded target names a session; the others are files of
  // the resource folder and the help.
  static bool uses_session(const std::string& path, const std::string& extension);
  // `access`: what the request's login may do.
  void route(const request& req, reply& rep, const std::string& path, Role access, std::int64_t now, reply_ready done);

private:
  // The session the request names, its last access set when `use` says the
  // request counts as a use; otherwise null and the 400 reply filled.
  entry_ptr lookup_session(const request& req, reply& rep, Role access, std::int64_t now, bool use);
  // One route of a session on its strand, with the mapping of session errors.
  bool run(const request& req, reply& rep, const std::string& path, std::int64_t now, session_entry& entry, Role as);

  session_registry& registry_i;
  poll_route& polls_i;
  command_route& commands_i;
  file_routes& files_i;
};

}  // namespace server
}  // namespace http
