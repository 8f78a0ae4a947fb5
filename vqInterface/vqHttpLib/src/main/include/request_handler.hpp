#pragma once
// Answers every HTTP request and WebSocket message of the web server: files
// of the resource folder, the session routes (new page, poll, command,
// status message, upload, download, log, help) and the WebSocket handshake.
// The browser sessions themselves are kept by its `session_registry`.
//
// The server thread only routes: whatever calls into a session (its
// creation, its requests, its auto-save and deletion) runs on the session's
// own strand of a pool with a thread for every session the cap admits, so
// that no request waits for another session's data server and the server
// thread waits for none. Replies come back through a completion.

#include "HTTPSession.hpp"
#include "HTTPSessionStatus.hpp"
#include "WebServerProperties.hpp"
#include "access_gate.hpp"
#include "http_message.hpp"
#include "resource_routes.hpp"
#include "session_registry.hpp"

#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace http {
namespace server {

// Nanoseconds of the monotonic clock.
std::int64_t monotonic_ns();

class request_handler {
public:
  // Browser sessions each hold a thread and a data-server connection; more
  // than this are refused with 503.
  static constexpr std::size_t default_max_sessions = 32;
  // No one client may take every place: the others would get 503 until its
  // sessions time out. Half of the places, rounded up, so that it moves with
  // the cap and a cap of one still serves its one page.
  static constexpr std::size_t per_client_cap(std::size_t max_sessions) { return (max_sessions + 1) / 2; }
  // How long stop and the destructor wait for session threads to end.
  static constexpr double stop_wait_seconds = 10.0;

  // Called once the reply is complete, with true when it upgrades the
  // connection to WebSocket; on the server thread or a session's strand.
  using reply_ready = std::function<void(bool upgrade)>;
  // The text and the binary blocks of one WebSocket answer, likewise.
  using frames_ready = std::function<void(std::string text, norvex::BinaryResponse_t blocks)>;

  // Without a factory every new page is answered with 500: the server then
  // serves files only.
  request_handler(const norvex::WebServerProperties& properties, double session_timeout_seconds,
                  norvex::HTTPSessionFactory factory = norvex::HTTPSessionFactory(),
                  std::size_t max_sessions = default_max_sessions);
  ~request_handler();
  request_handler(const request_handler&) = delete;
  request_handler& operator=(const request_handler&) = delete;

  // The largest body a client without a login may send: the login form.
  static constexpr std::uint64_t max_login_body = 4096;
  // The largest poll a page sends: a WebSocket message's bound, over which
  // a page falls back to polls; a view-only page's polls carry its views'
  // commands only.
  static constexpr std::uint64_t max_poll_body = std::uint64_t{1024} * 1024;
  static constexpr std::uint64_t max_view_poll_body = std::uint64_t{64} * 1024;

  // What the connection does with a request whose head it has read.
  enum class head_verdict {
    // `rep` holds the answer: written, then the connection closes.
    refuse,
    // No login shown: the login (whose form alone may have a body) or its page.
    anonymous,
    // A client that showed its login, or any when no login is asked.
    admitted
  };
  // Method, Host, target, login and Origin decided on the head alone, before
  // a byte of the body is read. From the I/O thread.
  head_verdict check_head(const request& req, std::uint64_t body_length, reply& rep) const;

  // `req` and `rep` must stay as they are until `done` has been called.
  void handle_request(const request& req, reply& rep, reply_ready done);
  // Of the request just handled, when its answer is held (a wrong token):
  // what the connection calls, on the server thread, when it closes before
  // the answer is written; empty otherwise.
  std::function<void()> take_abandon() { return std::exchange(abandon_i, nullptr); }
  // `login`: the login the WebSocket's handshake showed (login_of), looked
  // at again for every message, so that a logout or the login's end ends
  // what the socket may do.
  void handle_request_ws(const std::string& message, const request& login, frames_ready done);
  // The headers of `req` that show its login (the cookie, a program's
  // token), and nothing else.
  static request login_of(const request& req);
  // What the login `req` shows may do (full when none is asked).
  access_gate::level role_of(const request& req) const { return gate_i.of(req, monotonic_ns()); }
  // Whether a login is asked: only then do the rules below hold for a
  // WebSocket (without one, every client has full access anyway).
  bool login_required() const { return gate_i.required(); }
  // A WebSocket serves one running session of its login (`login`, as for
  // handle_request_ws): the one its first message names, which `bound`
  // then gets. False when `message` names none, another, or a session of
  // another login, or is larger than its login's pages send.
  bool websocket_fits(const std::string& message, const request& login, std::string& bound);
  // Whether the login and the session the socket serves last.
  bool websocket_alive(const request& login, const std::string& bound);

  // Where the connection that delivered the next request was accepted.
  void set_local_endpoint(const std::string& address, std::uint64_t port);
  // The address of the client that sent the next request.
  void set_peer_address(const std::string& address) { peer_address_i = address; }
  // The port the server really listens on (the configured one may be 0).
  void set_listen_port(std::uint64_t port) {
    listen_port_i = port;
    gate_i.set_cookie_port(port);
  }

  std::size_t max_sessions() const { return registry_i.max_sessions(); }
  std::size_t max_sessions_per_client() const { return per_client_cap(registry_i.max_sessions()); }

  // Requests the stop of every session; true once none is left.
  bool terminate_all();
  // Calls terminate_all for up to `seconds`; false (and the unfinished
  // sessions logged) when some did not end.
  bool terminate_all_bounded(double seconds, int step_ms);
  // The sessions a stop asked to end that have not ended yet; never waits.
  std::vector<std::string> sessions_not_ended() const { return registry_i.sessions_not_ended(); }
  void sweep_sessions(std::int64_t request_time);
  void addSessionMessage(const std::string& number, int level, const std::string& text);

  static bool decode_uri(const std::string& in, std::string& out);
  // Whose body goes to a file as it comes instead of into memory: an upload.
  static bool streams_body(const request& req);
  static void error_reply(reply& rep, reply::status_type status, const std::string& text);
  static void error_chunk(norvex::BinaryResponse_t& blocks, int status, const std::string& text);
  // RFC 6455: base64 of the SHA-1 of the key and the protocol's GUID.
  static std::string websocket_accept(const std::string& key);

  // What the status record of a session number holds (for tests and logs).
  sesh_status::HTTPSessionStatusPtr status_of(const std::string& number) const;
  std::size_t status_count() const { return registry_i.status_count(); }
  // How long an ended session's status record is kept.
  void set_status_grace_seconds(double seconds) {
    registry_i.set_status_grace(static_cast<std::int64_t>(seconds * 1e9));
  }

private:
  using session_entry = session_registry::session_entry;
  using entry_ptr = session_registry::entry_ptr;

  // Routes that use a session run on its strand.
  void route_new_session(const request& req, reply& rep, std::int64_t now, reply_ready done);
  // On the server thread; the message for the page goes to the strand.
  void route_message(reply& rep, const std::string& path, const entry_ptr& entry);
  // What a request may do in the session it names: all (`full`), what a
  // view-only page may send (`view`), or nothing there (`guest`: a view-only
  // request naming a full login's session, which must neither end that
  // page's session nor move its views, dialog or modules, nor take the
  // replies its page polls for, nor read its command log or its errors); a
  // guest may still download the session's files.
  enum class acting { full, view, guest };
  // `as`: how the request acts (see acting_of).
  bool route_poll(const request& req, reply& rep, std::int64_t now, session_entry& entry, acting as);
  bool route_upload(const request& req, reply& rep, session_entry& entry, acting as);
  // `logged`: into the session's command log (not a guest's download).
  bool route_download(reply& rep, const std::string& path, session_entry& entry, bool logged);
  bool route_log(reply& rep, session_entry& entry);
  bool route_command(reply& rep, const std::string& path, session_entry& entry, acting as);
  void route_websocket(const request& req, reply& rep);
  void session_routes(const request& req, reply& rep, const std::string& path, const std::string& prepared,
                      const std::string& extension, std::int64_t now, reply_ready done);
  // One route of a session on its strand, with the mapping of session errors.
  bool run_session_route(const request& req, reply& rep, const std::string& path, std::int64_t now,
                         session_entry& entry, acting as);
  void poll_ws(session_entry& entry, acting as, const std::string& data, std::int64_t now, std::stringstream& out,
               norvex::BinaryResponse_t& blocks);

  void handle_upload(session_entry& entry, const request& req, std::ostream& messages);
  void set_dialog_text(session_entry& entry, const std::string& text);
  // Logs a guest's refusal; the text its reply carries.
  static const char* guest_refused(const session_entry& entry);
  // A request acts with the lower of its own access and its session's, and
  // as a guest in a session whose login is above its own; decided on the
  // server thread, as the request comes.
  static acting acting_of(const session_entry& entry, access_gate::level access) {
    if (access == access_gate::level::full) return entry.view_only ? acting::view : acting::full;
    return entry.view_only ? acting::view : acting::guest;
  }
  // A poll's commands: with view-only access only those a view may send
  // reach the session, which checks them again; the dialog says when some
  // were refused. Not for a guest, whose poll is refused.
  void poll_session(session_entry& entry, acting as, std::stringstream& out, norvex::BinaryResponse_t& blocks,
                    const std::string& commands);

  // The session the request names, its last access set when `use` says the
  // request counts as a use; otherwise null and the 400 reply filled.
  entry_ptr lookup_session(const request& req, reply& rep, std::int64_t now, bool use);

  // Method, Host and target: true with `rep` filled when refused; `path`
  // gets the decoded target.
  bool refused_target(const request& req, std::string& path, reply& rep) const;
  // On a server that asks no token, the address with one (printed by a
  // server that asked, kept as a bookmark) opens the page: "/".
  std::string page_of_login_address(const std::string& path) const;
  // Origin and the marks of another site's page, on what changes state.
  bool refused_origin(const request& req, const std::string& path, bool changes_state, bool command_uri,
                      reply& rep) const;
  bool host_allowed(const request& req) const;
  bool origin_allowed(const request& req) const;
  // Why a request of a page of another site is refused, or empty.
  static std::string refused_from_other_site(const request& req, const std::string& path, bool command_uri);

  norvex::WebServerProperties properties_i;
  // The resource folder's files and the help.
  resource_routes resources_i{properties_i};
  // The sessions; every call into one runs on its strand there.
  session_registry registry_i;
  std::string local_address_i;
  std::uint64_t local_port_i = 0;
  // Of the request being handled: read on the server thread only, before
  // any job of it is posted.
  std::string peer_address_i;
  access_gate gate_i;
  // What the request being handled may do (likewise).
  access_gate::level access_i = access_gate::level::full;
  std::uint64_t listen_port_i = 0;
  bool loopback_only_i;

  // What a login may make the server hold for it (guest_bounds.cpp).
  // The answer of a login or a program's token: at once, or, for a wrong
  // token the gate holds, once its wait is over.
  void answer_login(reply_ready done);
  // A body refused on its head for the login it shows: a view login's
  // upload, a poll larger than its pages send.
  bool refused_body(const request& req, const std::string& path, std::uint64_t body_length, reply& rep) const;
  std::function<void()> abandon_i;
  // The held answers' timers; first to go, so that no timer outlives the
  // handler.
  boost::asio::thread_pool holds_i{1};
};

// Logs every header at status level; access tokens and credentials redacted.
void log_request_headers(const request& req);

// 128 random bits as 32 lower-case hex digits.
std::string random_token();

}  // namespace server
}  // namespace http
