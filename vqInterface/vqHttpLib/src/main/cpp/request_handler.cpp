// The request handler's entry: its construction, the checks of a request's
// head and target, and the choice of route. The session routes are in
// session_routes.cpp, the resource folder's in resource_routes.cpp.

#include "request_handler.hpp"

#include "LogText.hpp"
#include "VQLogger.hpp"
#include "handler_support.hpp"
#include "request_checks.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <stdexcept>

namespace http {
namespace server {

using detail::starts_with;

namespace {

// The text after the last '.' that follows the last '/', up to a '?' behind it.
std::string extension_of(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return std::string();
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && dot < slash) return std::string();
  const std::size_t question = path.rfind('?');
  if (question == std::string::npos) return path.substr(dot + 1);
  if (question > dot) return path.substr(dot + 1, question - dot - 1);
  return std::string();
}

bool is_loopback(const std::string& ip) { return starts_with(ip, "127.") || ip == "localhost"; }

// Header values that grant access or identify the user never reach the log.
std::string loggable_header_value(const header& h) {
  if (boost::algorithm::iequals(h.name, "Cookie") || boost::algorithm::iequals(h.name, "Authorization") ||
      boost::algorithm::iequals(h.name, "vqSessionId")) {
    return "<redacted>";
  }
  return norvex::escapeForLog(h.value);
}

}  // namespace

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string random_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("No random bytes for a session token.");
    }
    got += static_cast<std::size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string token;
  token.reserve(32);
  for (const unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 0x0F];
  }
  return token;
}

void log_request_headers(const request& req) {
  for (const header& h : req.headers) {
    VQLOG(status) << "HTTP Header: " << norvex::escapeForLog(h.name) << ": " << loggable_header_value(h);
  }
}

sesh_status::HTTPSessionStatusPtr request_handler::status_of(const std::string& number) const {
  return registry_i.find_status(number);
}

void request_handler::addSessionMessage(const std::string& number, int level, const std::string& text) {
  registry_i.addSessionMessage(number, level, text);
}

void request_handler::sweep_sessions(std::int64_t request_time) { registry_i.sweep_sessions(request_time); }

bool request_handler::terminate_all() { return registry_i.terminate_all(); }

bool request_handler::terminate_all_bounded(double seconds, int step_ms) {
  return registry_i.terminate_all_bounded(seconds, step_ms);
}

request_handler::request_handler(const norvex::WebServerProperties& properties, double session_timeout_seconds,
                                 norvex::HTTPSessionFactory factory, std::size_t max_sessions)
    : properties_i(properties),
      registry_i(properties, static_cast<std::int64_t>(session_timeout_seconds * 1000000.0), std::move(factory),
                 max_sessions, per_client_cap(max_sessions)),
      listen_port_i(properties.port > 0 ? static_cast<std::uint64_t>(properties.port) : 0),
      loopback_only_i(is_loopback(properties.ip)) {
  if (!properties.accessToken.empty()) {
    gate_i = access_gate(properties.accessToken, properties.viewToken, properties.loginSeconds);
    gate_i.set_cookie_port(listen_port_i);
    gate_i.set_token_from_file(properties.accessTokenFromFile);
  }
  VQLOG(status) << "HTML source for WebServer: " << properties_i.htmlFolder;
}

// The strands' jobs call into this handler: they end before its members go.
request_handler::~request_handler() { registry_i.shut_down(stop_wait_seconds); }

void request_handler::set_local_endpoint(const std::string& address, std::uint64_t port) {
  local_address_i = address;
  local_port_i = port;
}

void request_handler::error_reply(reply& rep, reply::status_type status, const std::string& text) {
  VQLOG(error) << norvex::escapeForLog(text);
  rep.status = status;
  rep.content = text;
  rep.headers = {{"Content-Length", std::to_string(text.size())}, {"Content-Type", "text/plain"}};
}

// A page of another site must not reach this server through the user's
// browser: on loopback only the names of loopback with our port are taken
// (a rebound DNS name is refused). A request without Host (not a browser) is
// served.
bool request_handler::host_allowed(const request& req) const {
  if (!loopback_only_i) return true;
  const std::string* host = req.find_header_nocase("Host");
  if (host == nullptr) return true;
  const std::string port = ":" + std::to_string(listen_port_i);
  return *host == "127.0.0.1" + port || *host == "localhost" + port || *host == properties_i.ip + port;
}

// Requests that change state must come from our own pages; requests without
// Origin (not sent by a browser page of another site) pass.
bool request_handler::origin_allowed(const request& req) const {
  const std::string* origin = req.find_header_nocase("Origin");
  if (origin == nullptr) return true;
  const std::string* host = req.find_header_nocase("Host");
  if (host == nullptr) return false;
  return *origin == "http://" + *host;
}

// A page of another site may not open sessions (it could take every place
// within a second) nor run commands with a token it learnt; a command from a
// browser names its session in the vqSessionId header, which such a page
// cannot send without asking the server first.
std::string request_handler::refused_from_other_site(const request& req, const std::string& path, bool command_uri) {
  if (path == "/" && cross_site(req) && !user_navigation(req))
    return "Refused a new session for a page of another site.";
  if (!command_uri) return std::string();
  if (cross_site(req)) return "Refused a command from a page of another site.";
  if (from_browser(req) && req.find_header("vqSessionId") == nullptr) {
    return "Refused a command from a browser without the vqSessionId header.";
  }
  return std::string();
}

namespace {

struct route_kind {
  std::string prepared;
  std::string extension;
  bool command_uri = false;
  bool changes_state = false;
};

// The handshake, a new page, polls, status messages, uploads and commands
// act on sessions; files, downloads, the log and the help only read.
route_kind route_of(const std::string& path) {
  route_kind kind;
  kind.prepared = path;
  if (kind.prepared.back() == '/') kind.prepared += "index.html";
  kind.extension = extension_of(kind.prepared);
  kind.command_uri = path != "/ws" && path != "/" && !starts_with(path, "/message") &&
                     !starts_with(path, "/pollAJAX") && !starts_with(path, "/upload") &&
                     !starts_with(path, "/download") && !starts_with(path, "/netlink") && !starts_with(path, "/log") &&
                     !starts_with(path, "/help") && kind.extension.empty() && !access_gate::is_login_address(path);
  kind.changes_state = path == "/ws" || path == "/" || starts_with(path, "/message") ||
                       starts_with(path, "/pollAJAX") || starts_with(path, "/upload") || kind.command_uri;
  return kind;
}

}  // namespace

bool request_handler::refused_target(const request& req, std::string& path, reply& rep) const {
  if (!boost::algorithm::iequals(req.method, "GET") && !boost::algorithm::iequals(req.method, "POST")) {
    rep = reply::stock_reply(reply::not_implemented);
    return true;
  }
  if (!host_allowed(req)) {
    VQLOG(warning) << "Refused a request for host '"
                   << norvex::escapeForLog(req.find_header_nocase("Host") ? *req.find_header_nocase("Host") : "")
                   << "'.";
    rep = reply::stock_reply(reply::forbidden);
    return true;
  }
  // A NUL would cut the path where a file is opened but not where its type
  // is chosen.
  if (!decode_uri(req.uri, path) || path.empty() || path[0] != '/' || path.find("..") != std::string::npos ||
      path.find('\0') != std::string::npos) {
    rep = reply::stock_reply(reply::bad_request);
    return true;
  }
  return false;
}

std::string request_handler::page_of_login_address(const std::string& path) const {
  return !gate_i.required() && access_gate::is_login_address(path) ? std::string("/") : path;
}

bool request_handler::refused_origin(const request& req, const std::string& path, bool changes_state, bool command_uri,
                                     reply& rep) const {
  if (changes_state && !origin_allowed(req)) {
    VQLOG(warning) << "Refused a request from origin '" << norvex::escapeForLog(*req.find_header_nocase("Origin"))
                   << "'.";
    rep = reply::stock_reply(reply::forbidden);
    return true;
  }
  const std::string refused = refused_from_other_site(req, path, command_uri);
  if (refused.empty()) return false;
  VQLOG(warning) << refused;
  rep = reply::stock_reply(reply::forbidden);
  return true;
}

request_handler::head_verdict request_handler::check_head(const request& req, std::uint64_t body_length,
                                                          reply& rep) const {
  std::string path;
  if (refused_target(req, path, rep)) return head_verdict::refuse;
  path = page_of_login_address(path);
  if (gate_i.required() && gate_i.of(req, monotonic_ns()) == access_gate::level::none) {
    // Without a login only the login itself is read: its form is small, and
    // nothing else of such a client is worth a byte of memory.
    const bool login_form = path == "/login" && boost::algorithm::iequals(req.method, "POST");
    if (body_length == 0 || (login_form && body_length <= max_login_body)) return head_verdict::anonymous;
    gate_i.login_page(rep, std::string());
    return head_verdict::refuse;
  }
  if (refused_body(req, path, body_length, rep)) return head_verdict::refuse;
  const route_kind kind = route_of(path);
  if (refused_origin(req, path, kind.changes_state, kind.command_uri, rep)) return head_verdict::refuse;
  return head_verdict::admitted;
}

void request_handler::handle_request(const request& req, reply& rep, reply_ready done) {
  std::string path;
  if (refused_target(req, path, rep)) {
    done(false);
    return;
  }
  path = page_of_login_address(path);
  const std::int64_t arrived = monotonic_ns();
  gate_i.log_refusals(arrived);
  if (gate_i.bearer_refused(req, peer_address_i, arrived, rep)) {
    answer_login(std::move(done));
    return;
  }
  access_i = gate_i.of(req, arrived);
  if (gate_i.required()) {
    if (gate_i.handle_login(req, path, peer_address_i, arrived, rep)) {
      answer_login(std::move(done));
      return;
    }
    if (access_i == access_gate::level::none) {
      gate_i.login_page(rep, std::string());
      done(false);
      return;
    }
  }
  const std::int64_t now = monotonic_ns();
  const route_kind kind = route_of(path);
  const std::string& prepared = kind.prepared;
  const std::string& extension = kind.extension;
  if (refused_origin(req, path, kind.changes_state, kind.command_uri, rep)) {
    done(false);
    return;
  }
  if (path == "/ws") {
    route_websocket(req, rep);
    done(true);
    return;
  }
  if (path == "/") {
    route_new_session(req, rep, now, std::move(done));
  } else {
    session_routes(req, rep, path, prepared, extension, now, std::move(done));
  }
  sweep_sessions(now);
}

}  // namespace server
}  // namespace http
