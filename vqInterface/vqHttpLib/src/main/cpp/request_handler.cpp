// The request handler's entry: decoding, checks, the choice of route and the
// mapping of session errors to replies.

#include "request_handler.hpp"

#include "CmdParser.hpp"
#include "LogText.hpp"
#include "PollReply.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"
#include "handler_support.hpp"
#include "request_checks.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/thread/locks.hpp>

#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>

namespace http {
namespace server {

namespace {

bool starts_with(const std::string& text, const char* prefix) { return boost::algorithm::starts_with(text, prefix); }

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

request_handler::entry_ptr request_handler::lookup_session(const request& req, reply& rep, std::int64_t now, bool use) {
  std::string token;
  if (const std::string* value = req.find_header("vqSessionId")) token = *value;
  if (token.empty()) {
    std::size_t found = req.uri.find("&vqSessionId=");
    if (found == std::string::npos) found = req.uri.find("?vqSessionId=");
    if (found != std::string::npos) {
      token = req.uri.substr(found + 13);
      const std::size_t amp = token.find('&');
      if (amp != std::string::npos) token.resize(amp);
    }
  }
  if (token.empty()) {
    error_reply(rep, reply::bad_request, "Missing session key vqHTTPSession.");
    return entry_ptr();
  }
  entry_ptr entry = registry_i.find_session(token);
  if (!entry) {
    error_reply(rep, reply::bad_request,
                "Illegal session ID '" + token + "' or session not running on current server.");
    return entry;
  }
  // A guest's request (refused) keeps no other login's session from its
  // time-out.
  if (use && acting_of(*entry, access_i) != acting::guest) entry->last_access = now;
  return entry;
}

// The server thread takes the place in the registry; the session is built
// on its strand, where a data server that does not answer keeps only this
// page waiting.
void request_handler::route_new_session(const request& req, reply& rep, std::int64_t now, reply_ready done) {
  log_request_headers(req);
  const entry_ptr entry = registry_i.admit(rep, peer_address_i, access_i == access_gate::level::view, now);
  if (!entry) {
    done(false);
    return;
  }
  entry->login = gate_i.login_id(req, now);
  registry_i.post_job(
      entry, false,
      [this, entry, &rep, address = local_address_i, port = local_port_i] {
        registry_i.create_session(entry, rep, address, port);
      },
      [done = std::move(done)] { done(false); });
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

using detail::kMemoryText;
using detail::standard_headers;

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
    access_gate::login_page(rep, std::string());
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
      access_gate::login_page(rep, std::string());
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

// Path: the decoded target; prepared: with "index.html" after a final '/'.
// Files and the help are served here; whatever uses a session goes to its
// strand.
void request_handler::session_routes(const request& req, reply& rep, const std::string& path,
                                     const std::string& prepared, const std::string& extension, std::int64_t now,
                                     reply_ready done) {
  const bool uses_session = starts_with(path, "/message") || starts_with(path, "/pollAJAX") ||
                            starts_with(path, "/upload") || starts_with(path, "/download") ||
                            starts_with(path, "/netlink") || starts_with(path, "/log") ||
                            (!starts_with(path, "/help") && extension.empty());
  if (!uses_session) {
    if (starts_with(path, "/help")) {
      route_help(rep, path);
    } else {
      route_file(rep, prepared, extension);
    }
    done(false);
    return;
  }
  if (starts_with(path, "/upload") && !boost::algorithm::iequals(req.method, "POST")) {
    rep = reply::stock_reply(reply::bad_request);
    done(false);
    return;
  }
  // Status messages and uploads do not keep a session from its time-out.
  const bool use = !starts_with(path, "/message") && !starts_with(path, "/upload");
  const entry_ptr entry = lookup_session(req, rep, now, use);
  if (!entry) {
    if (starts_with(path, "/upload")) VQLOG(error) << "Failed to get sessionId for upload";
    done(false);
    return;
  }
  const acting as = acting_of(*entry, access_i);
  // A guest may download, nothing else (the net link a full page hands out
  // names its session): decided before the status record's messages and the
  // quiet session's shortcut. The command log is that page's own record of
  // what it did, not the guest's to read.
  if (as == acting::guest && !starts_with(path, "/download") && !starts_with(path, "/netlink")) {
    error_reply(rep, reply::forbidden, guest_refused(*entry));
    done(false);
    return;
  }
  if (starts_with(path, "/message")) {
    // It reads and writes the status records only: it does not queue behind
    // the session's own calls.
    route_message(rep, path, entry);
    done(false);
    return;
  }
  const bool poll = starts_with(path, "/pollAJAX");
  if (poll && registry_i.answers_nothing_new(*entry, req.content, now)) {
    rep.status = reply::ok;
    rep.content = norvex::emptyPollReply();
    standard_headers(rep, "xml", "no-cache, no-store");
    done(false);
    return;
  }
  registry_i.post_job(
      entry, poll, [this, &req, &rep, path, now, entry, as] { run_session_route(req, rep, path, now, *entry, as); },
      [done = std::move(done)] { done(false); });
}

bool request_handler::run_session_route(const request& req, reply& rep, const std::string& path, std::int64_t now,
                                        session_entry& entry, acting as) {
  const std::string& number = entry.number;
  try {
    if (!entry.session) {
      error_reply(rep, reply::bad_request,
                  "Illegal session ID '" + entry.token + "' or session not running on current server.");
      return false;
    }
    if (starts_with(path, "/pollAJAX")) return route_poll(req, rep, now, entry, as);
    if (starts_with(path, "/upload")) return route_upload(req, rep, entry, as);
    if (starts_with(path, "/download") || starts_with(path, "/netlink")) {
      return route_download(rep, path, entry, as != acting::guest);
    }
    if (starts_with(path, "/log")) return route_log(rep, entry);
    return route_command(rep, path, entry, as);
  } catch (const norvex::VQHTTPSessionClosedException& e) {
    // The page ended its session: an orderly end, not a failure.
    VQLOG(status) << "Session " << number << ": " << e.what();
    entry.session->stop();
    rep.status = reply::ok;
    rep.content.clear();
    standard_headers(rep, "", "no-cache, no-store");
    addSessionMessage(number, 2, e.what());
  } catch (const norvex::VQHTTPSessionException& e) {
    VQLOG(error) << e.getInfo();
    entry.session->stop();
    error_reply(rep, reply::internal_server_error, "HTTP Server (session id " + number + "): " + e.what());
    addSessionMessage(number, 0, e.what());
  } catch (const std::bad_alloc& e) {
    VQLOG(error) << "Memory allocation error in session (" << number << ")";
    entry.session->stop();
    error_reply(rep, reply::internal_server_error, "HTTP Server (session id " + number + "): " + kMemoryText);
    addSessionMessage(number, 0, e.what());
  } catch (...) {
    // Whatever a session's thread left behind must not end the server: this
    // request fails, the others go on.
    VQLOG(error) << "Request failed: " << boost::current_exception_diagnostic_information();
    rep = reply::stock_reply(reply::internal_server_error);
  }
  return true;
}

void request_handler::route_message(reply& rep, const std::string& path, const entry_ptr& entry) {
  if (!registry_i.session_running(*entry)) {
    error_reply(rep, reply::bad_request,
                "Illegal session ID '" + entry->token + "' or session not running on current server.");
    return;
  }
  std::string previous_text;
  try {
    registry_i.status_command(entry->number, entry->view_only, path, previous_text);
  } catch (const std::exception& e) {
    error_reply(rep, reply::bad_request, e.what());
    return;
  }
  if (!previous_text.empty()) {
    // The page's next poll queues behind it and shows it.
    registry_i.post_job(
        entry, true,
        [entry, previous_text] {
          if (!entry->session) return;
          try {
            entry->session->linkSVG("/?action=set&path=/local/seshdialog/previoussessionmessage&format=string&data=" +
                                    norvex::CmdParser::encodeValue(previous_text));
          } catch (const std::exception&) {
            VQLOG(error) << "Unable to set message to the path /local/seshdialog/message";
          }
        },
        nullptr);
  }
  rep.status = reply::ok;
  rep.content.clear();
  standard_headers(rep, "xml", "no-cache, no-store");
}

bool request_handler::route_poll(const request& req, reply& rep, std::int64_t now, session_entry& entry, acting as) {
  entry.session->updateStatistics(now);
  registry_i.check_session_thread_converting(entry, "");
  std::stringstream out;
  norvex::BinaryResponse_t none;
  poll_session(entry, as, out, none, req.content);
  rep.status = reply::ok;
  rep.content = out.str();
  standard_headers(rep, "xml", "no-cache, no-store");
  return true;
}

bool request_handler::route_file(reply& rep, const std::string& path, const std::string& extension) {
  std::string request_path = path;
  const std::size_t question = request_path.rfind('?');
  if (question != std::string::npos) request_path.resize(question);
  // A browser asks for the site's icon there, whatever a page names.
  if (request_path == "/favicon.ico") {
    rep.content.clear();
    if (!detail::read_file(properties_i.htmlFolder + "/icons/favicon.svg", rep.content)) {
      rep = reply::stock_reply(reply::not_found);
      return false;
    }
    rep.status = reply::ok;
    standard_headers(rep, "svg", "max-age=20000, must-revalidate");
    return true;
  }
  const std::string file = properties_i.htmlFolder + request_path;
  if (written_by_server(file)) {
    VQLOG(warning) << "Refused a file the server wrote as a resource: " << norvex::escapeForLog(request_path);
    rep = reply::stock_reply(reply::not_found);
    return false;
  }
  rep.content.clear();
  if (!detail::read_file(file, rep.content)) {
    rep = reply::stock_reply(reply::not_found);
    return false;
  }
  rep.status = reply::ok;
  standard_headers(rep, extension, "max-age=20000, must-revalidate");
  const std::string type = mime_types::extension_to_type(extension);
  if (type == "text/html" || type == "application/xhtml+xml") detail::add_page_headers(rep);
  return true;
}

namespace {

// The elements of `path` below `folder` (both canonical), or none and false
// when it does not lie inside.
bool inside(const boost::filesystem::path& path, const boost::filesystem::path& folder,
            boost::filesystem::path& below) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (*f == ".") continue;
    if (p == path.end() || *p != *f) return false;
  }
  below.clear();
  for (; p != path.end(); ++p) below /= *p;
  return true;
}

boost::filesystem::path canonical_or_empty(const std::string& path) {
  boost::system::error_code ec;
  boost::filesystem::path made = boost::filesystem::weakly_canonical(path, ec);
  return ec ? boost::filesystem::path() : made;
}

}  // namespace

// The resource folder may hold the data or the setting folder (one folder
// for all is a common set-up): the sessions' logs, their recordings and the
// settings files are no resources, whoever asks.
bool request_handler::written_by_server(const std::string& file) const {
  const boost::filesystem::path target = canonical_or_empty(file);
  if (target.empty()) return true;
  boost::filesystem::path below;
  const boost::filesystem::path settings = canonical_or_empty(properties_i.settingFolder);
  if (!settings.empty() && inside(target, settings, below)) return true;
  const boost::filesystem::path data = canonical_or_empty(properties_i.dataFolder);
  if (data.empty() || !inside(target, data, below)) return false;
  for (const boost::filesystem::path& element : below) {
    const std::string& name = element.string();
    if (name == "Log" || starts_with(name, "session_")) return true;
  }
  return false;
}

void request_handler::poll_session(session_entry& entry, acting as, std::stringstream& out,
                                   norvex::BinaryResponse_t& blocks, const std::string& commands) {
  if (as == acting::full) {
    entry.session->pollAJAX(out, blocks, commands);
    return;
  }
  bool refused = false;
  const std::string kept = access_gate::view_commands(commands, refused);
  if (refused) set_dialog_text(entry, access_gate::view_refusal());
  entry.session->viewOnlyPoll(out, blocks, kept);
}

const char* request_handler::guest_refused(const session_entry& entry) {
  // Said in the log only: the dialog is the full page's own, and the request
  // is none of its user's.
  VQLOG(warning) << "Refused a view-only request naming session " << entry.number << ", which belongs to a full login.";
  return "View-only access: this session belongs to a full login.";
}

bool request_handler::route_command(reply& rep, const std::string& path, session_entry& entry, acting as) {
  // Only a view's command passes, such as the unload a closing page sends.
  if (as == acting::view && !access_gate::view_command(path)) {
    set_dialog_text(entry, access_gate::view_refusal());
    error_reply(rep, reply::forbidden, access_gate::view_refusal());
    return false;
  }
  const std::string error = detail::command_error([&] {
    registry_i.check_session_thread(entry);
    if (as == acting::view) {
      entry.session->viewOnlyCommand(path);
    } else {
      entry.session->linkSVG(path);
    }
  });
  if (error.empty()) {
    rep.status = reply::ok;
    rep.content.clear();
  } else {
    VQLOG(error) << "HTTP Server: " << norvex::escapeForLog(error);
    rep.status = reply::not_found;
    rep.content = error;
  }
  standard_headers(rep, "", "max-age=2000, must-revalidate");
  return true;
}

}  // namespace server
}  // namespace http
