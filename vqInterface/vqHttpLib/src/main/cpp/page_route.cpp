#include "page_route.hpp"

#include "request_tools.hpp"

namespace http {
namespace server {

// The server thread takes the place in the registry; the session is built
// on its strand, where a data server that does not answer keeps only this
// page waiting.
void page_route::route(const request& req, reply& rep, const request_origin& from, Role access, std::int64_t now,
                       reply_ready done) {
  log_request_headers(req);
  const session_registry::entry_ptr entry = registry_i.admit(rep, from.peer_address, access, now);
  if (!entry) {
    done(false);
    return;
  }
  entry->login = gate_i.login_id(req, now);
  registry_i.post_job(
      entry, false,
      [this, entry, &rep, address = from.local_address, port = from.local_port] {
        registry_i.create_session(entry, rep, address, port);
      },
      [done = std::move(done)] { done(false); });
}

}  // namespace server
}  // namespace http
