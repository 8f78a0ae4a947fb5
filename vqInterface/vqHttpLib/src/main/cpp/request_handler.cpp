// The request handler's entry: its construction and the choice of route.

#include "request_handler.hpp"

#include "VQLogger.hpp"
#include "command_route.hpp"
#include "decode_uri.hpp"
#include "file_routes.hpp"
#include "handler_support.hpp"
#include "login_holds.hpp"
#include "page_route.hpp"
#include "poll_route.hpp"
#include "session_route.hpp"

#include <boost/asio/post.hpp>

namespace http {
namespace server {

using detail::starts_with;

// In the order they are made; the held answers last, so that their timers
// go first.
struct request_handler::routes {
  // The session route is given references to polls, commands and files, so these members must stay
  // declared before it.
  routes(access_gate& gate, session_registry& registry)
      : page(registry, gate),
        polls(registry),
        commands(registry),
        files(registry),
        session(registry, polls, commands, files),
        holds(gate) {}
  page_route page;
  poll_route polls;
  command_route commands;
  file_routes files;
  session_route session;
  login_holds holds;
};

request_handler::request_handler(const norvex::WebServerProperties& properties, double session_timeout_seconds,
                                 norvex::HTTPSessionFactory factory, std::size_t max_sessions)
    : properties_i(properties),
      registry_i(properties, static_cast<std::int64_t>(session_timeout_seconds * 1000000.0), std::move(factory),
                 max_sessions, session_registry::per_client_cap(max_sessions)),
      routes_i(std::make_unique<routes>(gate_i, registry_i)) {
  // The routes already refer to gate_i. Assigning into the same object keeps those references
  // valid; without an access token the gate stays as it was constructed.
  if (!properties.accessToken.empty()) {
    gate_i = access_gate(properties.accessToken, properties.viewToken, properties.loginSeconds);
    // A port that is not positive is passed as 0; set_listen_port() sets it again.
    gate_i.set_cookie_port(properties.port > 0 ? static_cast<std::uint64_t>(properties.port) : 0);
    gate_i.set_token_from_file(properties.accessTokenFromFile);
  }
  VQLOG(status) << "HTML source for WebServer: " << properties_i.htmlFolder;
}

// The strands' jobs call into the routes: they end before the routes go.
request_handler::~request_handler() { registry_i.shut_down(session_registry::stop_wait_seconds); }

std::function<void()> request_handler::take_abandon() { return routes_i->holds.take_abandon(); }

void request_handler::set_listen_port(std::uint64_t port) {
  heads_i.set_listen_port(port);
  gate_i.set_cookie_port(port);
}

// Decodes the address itself, so it can be asked without handle_request() having run. An address
// that cannot be decoded names no session.
bool request_handler::names_session(const request& req) {
  std::string path;
  if (!decode_uri(req.uri, path) || path.empty() || path[0] != '/' || path == "/" || path == "/ws" ||
      access_gate::is_login_address(path)) {
    return false;
  }
  return session_route::uses_session(path, head_checks::route_of(path).extension);
}

// The order matters: target, gate, login and origin are checked before a route is chosen. done is
// moved into whatever answers later and must not be used here afterwards. An early return also
// skips the sweep at the end.
void request_handler::handle_request(const request& req, reply& rep, reply_ready done) {
  std::string path;
  if (heads_i.refused_target(req, path, rep)) {
    done(false);
    return;
  }
  path = heads_i.page_of_login_address(path);
  const std::int64_t arrived = monotonic_ns();
  gate_i.tries().log_refusals(arrived);
  if (gate_i.bearer_refused(req, origin_i.peer_address, arrived, rep)) {
    routes_i->holds.answer(std::move(done));
    return;
  }
  const Role access = gate_i.of(req, arrived);
  if (gate_i.required()) {
    // Comes before the check for Role::none, or a browser without a login could never send its
    // token.
    if (gate_i.handle_login(req, path, origin_i.peer_address, arrived, rep)) {
      routes_i->holds.answer(std::move(done));
      return;
    }
    if (access == Role::none) {
      gate_i.login_page(rep, std::string());
      done(false);
      return;
    }
  }
  // Read anew, so that the routes and the sweep do not work with the time from before the gate's
  // checks.
  const std::int64_t now = monotonic_ns();
  const route_kind kind = head_checks::route_of(path);
  // Covers the WebSocket's address too, as it stands before every route.
  if (heads_i.refused_origin(req, path, kind, rep)) {
    done(false);
    return;
  }
  if (path == "/ws") {
    websocket_route::route(req, rep);
    done(true);
    return;
  }
  if (path == "/") {
    routes_i->page.route(req, rep, origin_i, access, now, std::move(done));
  } else if (!session_route::uses_session(path, kind.extension)) {
    // Files and the help read the resource folder only.
    auto serve = [this, &rep, path, prepared = kind.prepared, extension = kind.extension, done = std::move(done)] {
      // May run on another thread after handle_request() has returned: path and kind's values are
      // therefore copies, while rep is a reference and must live until done is called.
      if (starts_with(path, "/help")) {
        resources_i.route_help(rep, path);
      } else {
        resources_i.route_file(rep, prepared, extension);
      }
      done(false);
    };
    // View-only requests read files on the guests' executor and do not occupy the calling thread;
    // other requests are served before this call returns.
    if (access == Role::view) {
      boost::asio::post(guest_resources_i.get_executor(), std::move(serve));
    } else {
      serve();
    }
  } else {
    routes_i->session.route(req, rep, path, access, now, std::move(done));
  }
  // Reached once a route has been started; its work may still be running.
  registry_i.sweep_sessions(now);
}

}  // namespace server
}  // namespace http
