#pragma once
// Answers every HTTP request and WebSocket message of the web server: checks
// its head and target, and hands it to the route it names. Each route is a
// class of its own: the new page (`page_route`), the routes of a session
// (`session_route`, which hands on to the poll, command and file routes),
// the resource folder's files and the help (`resource_routes`) and the
// WebSocket (`websocket_route`). The browser sessions themselves are kept
// by its `session_registry`.
//
// The server thread only routes: whatever calls into a session (its
// creation, its requests, its auto-save and deletion) runs on the session's
// own strand of a pool with a thread for every session the cap admits, so
// that no request waits for another session's data server and the server
// thread waits for none. Replies come back through a completion. A guest's
// files and help are made off the server thread too, on a few threads of
// their own: however many a guest asks for, a full login's requests are
// routed at once and its files and help made on the server thread.

#include "HTTPSession.hpp"
#include "WebServerProperties.hpp"
#include "access_gate.hpp"
#include "head_checks.hpp"
#include "http_message.hpp"
#include "request_tools.hpp"
#include "resource_routes.hpp"
#include "route_common.hpp"
#include "session_registry.hpp"
#include "websocket_route.hpp"
#include "worker_pool.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace http {
namespace server {

class request_handler {
public:
  // Without a factory every new page is answered with 500: the server then
  // serves files only.
  request_handler(const norvex::WebServerProperties& properties, double session_timeout_seconds,
                  norvex::HTTPSessionFactory factory = norvex::HTTPSessionFactory(),
                  std::size_t max_sessions = session_registry::default_max_sessions);
  ~request_handler();
  request_handler(const request_handler&) = delete;
  request_handler& operator=(const request_handler&) = delete;

  // The head's checks (head_checks::check), before a byte of the body is
  // read. From the I/O thread.
  head_verdict check_head(const request& req, std::uint64_t body_length, reply& rep) const {
    return heads_i.check(req, body_length, rep);
  }
  // A head larger than it reads (head_checks::refuse_too_large): what is
  // read of it, and whether its cookies make it so.
  void refuse_too_large(const request& req, bool cookies, std::size_t cookie_bytes, reply& rep) const {
    heads_i.refuse_too_large(req, cookies, cookie_bytes, rep);
  }
  // `req` and `rep` must stay as they are until `done` has been called.
  void handle_request(const request& req, reply& rep, reply_ready done);
  // Whether the request names a session (a poll, a command, a status
  // message, a file of it): a guest's such requests count against its
  // client's rate, as its WebSocket messages do.
  static bool names_session(const request& req);
  // Of the request just handled, when its answer is held (a wrong token):
  // what the connection calls when it closes first (login_holds).
  std::function<void()> take_abandon();

  // Where the connection that delivers the next request was accepted.
  void set_local_endpoint(const std::string& address, std::uint64_t port) {
    origin_i.local_address = address;
    origin_i.local_port = port;
  }
  // The address of the client that sent the next request.
  void set_peer_address(const std::string& address) { origin_i.peer_address = address; }
  // The port the server really listens on (the configured one may be 0).
  void set_listen_port(std::uint64_t port);

  // The login, its WebSockets' messages and the sessions, for the
  // connections and the server.
  const access_gate& gate() const { return gate_i; }
  websocket_route& websocket() { return websocket_i; }
  session_registry& sessions() { return registry_i; }
  const session_registry& sessions() const { return registry_i; }

private:
  // The routes no one but the handler reaches (request_handler.cpp).
  struct routes;

  norvex::WebServerProperties properties_i;
  access_gate gate_i;
  head_checks heads_i{properties_i, gate_i};
  // The sessions; every call into one runs on its strand there.
  session_registry registry_i;
  resource_routes resources_i{properties_i};
  websocket_route websocket_i{registry_i, gate_i};
  // Of the request being handled: read on the server thread only, before
  // any job of it is posted.
  request_origin origin_i;
  // Its held answers' timers go before the rest, so that none outlives the
  // handler.
  std::unique_ptr<routes> routes_i;
  // Where guests' files and help are made; last, so that its jobs end
  // before anything they use goes.
  static constexpr std::size_t guest_resource_threads = 2;
  worker_pool guest_resources_i{guest_resource_threads};
};

}  // namespace server
}  // namespace http
