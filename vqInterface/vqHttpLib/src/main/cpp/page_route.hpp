#pragma once
// The route of a new page ("/"): the server thread takes the session's place
// in the registry, its strand builds the session and writes the page.

#include "access_gate.hpp"
#include "http_message.hpp"
#include "route_common.hpp"
#include "session_registry.hpp"

#include <cstdint>

namespace http {
namespace server {

class page_route {
public:
  // `registry` and `gate`: the request handler's, kept by reference.
  page_route(session_registry& registry, const access_gate& gate) : registry_i(registry), gate_i(gate) {}

  // `access`: what the request's login may do; `from`: its connection.
  void route(const request& req, reply& rep, const request_origin& from, Role access, std::int64_t now,
             reply_ready done);

private:
  session_registry& registry_i;
  const access_gate& gate_i;
};

}  // namespace server
}  // namespace http
