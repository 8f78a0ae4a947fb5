#pragma once
// The checks a request passes before any route sees it, on its head alone:
// its method, Host and target, the Origin and the marks of another site's
// page on what changes state, and the size of the body its login may send.
// The connection asks them before it reads a byte of the body; the handler
// asks the target's and the origin's again as it routes.

#include "WebServerProperties.hpp"
#include "access_gate.hpp"
#include "http_message.hpp"

#include <cstdint>
#include <string>

namespace http {
namespace server {

// What the connection does with a request whose head it has read.
enum class head_verdict {
  // `rep` holds the answer: written, then the connection closes.
  refuse,
  // No login shown: the login (whose form alone may have a body) or its page.
  anonymous,
  // A client that showed its login, or any when no login is asked.
  admitted
};

// What the target says of the route it takes.
struct route_kind {
  // With "index.html" after a final '/'.
  std::string prepared;
  // The type it is served as.
  std::string extension;
  bool command_uri = false;
  bool changes_state = false;
};

class head_checks {
public:
  // The largest body a client without a login may send: the login form.
  static constexpr std::uint64_t max_login_body = 4096;
  // The largest poll a page sends: a WebSocket message's bound, over which
  // a page falls back to polls; a view-only page's polls carry its views'
  // commands only: the smaller bound is a watching role's
  // (RoleRules::watches), also of its WebSocket messages.
  static constexpr std::uint64_t max_poll_body = std::uint64_t{1024} * 1024;
  static constexpr std::uint64_t max_view_poll_body = std::uint64_t{64} * 1024;

  // `properties` and `gate`: the request handler's, kept by reference.
  head_checks(const norvex::WebServerProperties& properties, const access_gate& gate);

  // The port the server really listens on (the configured one may be 0).
  void set_listen_port(std::uint64_t port) { listen_port_i = port; }

  // Method, Host, target, login and Origin decided on the head alone, before
  // a byte of the body is read. From the I/O thread.
  head_verdict check(const request& req, std::uint64_t body_length, reply& rep) const;

  // Method, Host and target: true with `rep` filled when refused; `path`
  // gets the decoded target.
  bool refused_target(const request& req, std::string& path, reply& rep) const;
  // A head larger than the server reads: 403 for another host's name, as
  // on every route; else 431 with the page of too many cookies (`cookies`:
  // they make it so, `cookie_bytes` of them) or of a head too large.
  void refuse_too_large(const request& req, bool cookies, std::size_t cookie_bytes, reply& rep) const;
  // On a server that asks no token, the address with one (printed by a
  // server that asked, kept as a bookmark) opens the page: "/".
  std::string page_of_login_address(const std::string& path) const;
  // Origin and the marks of another site's page, on what changes state.
  bool refused_origin(const request& req, const std::string& path, const route_kind& kind, reply& rep) const;

  // The handshake, a new page, polls, status messages, uploads and commands
  // act on sessions; files, downloads, the log and the help only read.
  static route_kind route_of(const std::string& path);
  // Whose body goes to a file as it comes instead of into memory: an upload.
  static bool streams_body(const request& req);

private:
  bool host_allowed(const request& req) const;
  // 403 for a Host that is not ours; true when refused so.
  bool refused_host(const request& req, reply& rep) const;
  bool origin_allowed(const request& req) const;
  // Why a request of a page of another site is refused, or empty.
  static std::string refused_from_other_site(const request& req, const std::string& path, bool command_uri);
  // A body refused on its head for the login it shows: a view login's
  // upload, a poll larger than its pages send.
  bool refused_body(const request& req, const std::string& path, std::uint64_t body_length, reply& rep) const;

  const norvex::WebServerProperties& properties_i;
  const access_gate& gate_i;
  std::uint64_t listen_port_i = 0;
  bool loopback_only_i;
};

}  // namespace server
}  // namespace http
