#include "head_checks.hpp"

#include "login_pages.hpp"

#include "LogText.hpp"
#include "VQLogger.hpp"
#include "decode_uri.hpp"
#include "handler_support.hpp"
#include "request_checks.hpp"
#include "request_tools.hpp"

#include <boost/algorithm/string/predicate.hpp>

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

}  // namespace

head_checks::head_checks(const norvex::WebServerProperties& properties, const access_gate& gate)
    : properties_i(properties),
      gate_i(gate),
      listen_port_i(properties.port > 0 ? static_cast<std::uint64_t>(properties.port) : 0),
      loopback_only_i(is_loopback(properties.ip)) {}

// A page of another site must not reach this server through the user's
// browser: on loopback only the names of loopback with our port are taken
// (a rebound DNS name is refused). A request without Host (not a browser) is
// served.
bool head_checks::host_allowed(const request& req) const {
  if (!loopback_only_i) return true;
  const std::string* host = req.find_header_nocase("Host");
  if (host == nullptr) return true;
  const std::string port = ":" + std::to_string(listen_port_i);
  return *host == "127.0.0.1" + port || *host == "localhost" + port || *host == properties_i.ip + port;
}

bool head_checks::refused_host(const request& req, reply& rep) const {
  if (host_allowed(req)) return false;
  VQLOG(warning) << "Refused a request for host '"
                 << norvex::escapeForLog(req.find_header_nocase("Host") ? *req.find_header_nocase("Host") : "") << "'.";
  rep = reply::stock_reply(reply::forbidden);
  return true;
}

void head_checks::refuse_too_large(const request& req, bool cookies, std::size_t cookie_bytes, reply& rep) const {
  if (refused_host(req, rep)) return;
  if (cookies) {
    const std::string* host = req.find_header_nocase("Host");
    login_pages::too_many_cookies(rep, host != nullptr ? *host : std::string(), cookie_bytes);
  } else {
    login_pages::head_too_large(rep);
  }
}

// Requests that change state must come from our own pages; requests without
// Origin (not sent by a browser page of another site) pass.
bool head_checks::origin_allowed(const request& req) const {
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
std::string head_checks::refused_from_other_site(const request& req, const std::string& path, bool command_uri) {
  if (path == "/" && cross_site(req) && !user_navigation(req))
    return "Refused a new session for a page of another site.";
  if (!command_uri) return std::string();
  if (cross_site(req)) return "Refused a command from a page of another site.";
  if (from_browser(req) && req.find_header("vqSessionId") == nullptr) {
    return "Refused a command from a browser without the vqSessionId header.";
  }
  return std::string();
}

route_kind head_checks::route_of(const std::string& path) {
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

bool head_checks::streams_body(const request& req) {
  std::string path;
  return boost::algorithm::iequals(req.method, "POST") && decode_uri(req.uri, path) &&
         boost::algorithm::starts_with(path, "/upload");
}

bool head_checks::refused_target(const request& req, std::string& path, reply& rep) const {
  if (!boost::algorithm::iequals(req.method, "GET") && !boost::algorithm::iequals(req.method, "POST")) {
    rep = reply::stock_reply(reply::not_implemented);
    return true;
  }
  if (refused_host(req, rep)) return true;
  // A NUL would cut the path where a file is opened but not where its type
  // is chosen.
  if (!decode_uri(req.uri, path) || path.empty() || path[0] != '/' || path.find("..") != std::string::npos ||
      path.find('\0') != std::string::npos) {
    rep = reply::stock_reply(reply::bad_request);
    return true;
  }
  return false;
}

std::string head_checks::page_of_login_address(const std::string& path) const {
  return !gate_i.required() && access_gate::is_login_address(path) ? std::string("/") : path;
}

bool head_checks::refused_origin(const request& req, const std::string& path, const route_kind& kind,
                                 reply& rep) const {
  if (kind.changes_state && !origin_allowed(req)) {
    VQLOG(warning) << "Refused a request from origin '" << norvex::escapeForLog(*req.find_header_nocase("Origin"))
                   << "'.";
    rep = reply::stock_reply(reply::forbidden);
    return true;
  }
  const std::string refused = refused_from_other_site(req, path, kind.command_uri);
  if (refused.empty()) return false;
  VQLOG(warning) << refused;
  rep = reply::stock_reply(reply::forbidden);
  return true;
}

bool head_checks::refused_body(const request& req, const std::string& path, std::uint64_t body_length,
                               reply& rep) const {
  if (body_length == 0) return false;
  const Role access = gate_i.of(req, monotonic_ns());
  const bool watches = RoleRules::watches(access);
  // An upload of a login that writes no file is refused anyway: nothing of
  // it is stored.
  if (!RoleRules::writesFiles(access) && streams_body(req)) {
    VQLOG(warning) << "Refused an upload of " << body_length << " bytes of a " << RoleRules::name(access) << " login.";
    error_reply(rep, reply::forbidden, RoleRules::fileRefusal(access));
    return true;
  }
  const std::uint64_t bound = watches ? max_view_poll_body : max_poll_body;
  if (!boost::algorithm::starts_with(path, "/pollAJAX") || body_length <= bound) return false;
  VQLOG(warning) << "Refused a poll of " << body_length << " bytes"
                 << (watches ? std::string(" of a ") + RoleRules::name(access) + " login" : std::string())
                 << ": a page sends at most " << bound << ".";
  rep = reply::stock_reply(reply::payload_too_large);
  return true;
}

head_verdict head_checks::check(const request& req, std::uint64_t body_length, reply& rep) const {
  std::string path;
  if (refused_target(req, path, rep)) return head_verdict::refuse;
  path = page_of_login_address(path);
  if (gate_i.required() && gate_i.of(req, monotonic_ns()) == Role::none) {
    // Without a login only the login itself is read: its form is small, and
    // nothing else of such a client is worth a byte of memory.
    const bool login_form = path == "/login" && boost::algorithm::iequals(req.method, "POST");
    if (body_length == 0 || (login_form && body_length <= max_login_body)) return head_verdict::anonymous;
    gate_i.login_page(rep, std::string());
    return head_verdict::refuse;
  }
  if (refused_body(req, path, body_length, rep)) return head_verdict::refuse;
  if (refused_origin(req, path, route_of(path), rep)) return head_verdict::refuse;
  return head_verdict::admitted;
}

}  // namespace server
}  // namespace http
