#pragma once
// Answers every HTTP request and WebSocket message of the web server and owns
// the browser sessions: files of the resource folder, the session routes
// (new page, poll, command, status message, upload, download, log, help) and
// the WebSocket handshake.

#include "ExceptionCarrier.hpp"
#include "HTTPSession.hpp"
#include "HTTPSessionStatus.hpp"
#include "WebServerProperties.hpp"
#include "access_gate.hpp"
#include "http_message.hpp"

#include <boost/thread/shared_mutex.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace http {
namespace server {

class request_handler {
public:
  // Browser sessions each hold a thread and a data-server connection; more
  // than this are refused with 503.
  static constexpr std::size_t default_max_sessions = 32;
  // No one client may take every place: the others would get 503 until its
  // sessions time out.
  static constexpr std::size_t max_sessions_per_client = default_max_sessions / 2;
  // How long stop and the destructor wait for session threads to end.
  static constexpr double stop_wait_seconds = 10.0;

  // Without a factory every new page is answered with 500: the server then
  // serves files only.
  request_handler(const norvex::WebServerProperties& properties, double session_timeout_seconds,
                  norvex::HTTPSessionFactory factory = norvex::HTTPSessionFactory(),
                  std::size_t max_sessions = default_max_sessions);
  ~request_handler();
  request_handler(const request_handler&) = delete;
  request_handler& operator=(const request_handler&) = delete;

  // True when the reply upgrades the connection to WebSocket.
  bool handle_request(const request& req, reply& rep);
  void handle_request_ws(const std::string& message, std::stringstream& out, norvex::BinaryResponse_t& blocks);

  // Where the connection that delivered the next request was accepted.
  void set_local_endpoint(const std::string& address, std::uint64_t port);
  // The address of the client that sent the next request.
  void set_peer_address(const std::string& address) { peer_address_i = address; }
  // The port the server really listens on (the configured one may be 0).
  void set_listen_port(std::uint64_t port) { listen_port_i = port; }

  // Requests the stop of every session; true once none is left.
  bool terminate_all();
  // Calls terminate_all for up to `seconds`; false (and the unfinished
  // sessions logged) when some did not end.
  bool terminate_all_bounded(double seconds, int step_ms);
  void sweep_sessions(std::int64_t request_time);
  void addSessionMessage(const std::string& number, int level, const std::string& text);

  static bool decode_uri(const std::string& in, std::string& out);
  static void error_reply(reply& rep, reply::status_type status, const std::string& text);
  static void error_chunk(norvex::BinaryResponse_t& blocks, int status, const std::string& text);
  // RFC 6455: base64 of the SHA-1 of the key and the protocol's GUID.
  static std::string websocket_accept(const std::string& key);

  // What the status record of a session number holds (for tests and logs).
  sesh_status::HTTPSessionStatusPtr status_of(const std::string& number) const;

private:
  struct session_entry {
    std::string number;
    // The address of the client whose page made the session.
    std::string client;
    // Made by a page with view-only access: every change is refused.
    bool view_only = false;
    // One per session, so that one session's failure reaches that session only.
    std::unique_ptr<norvex::exception::ExceptionCarrier> carrier;
    std::shared_ptr<norvex::HTTPSession> session;
  };
  using session_map = std::map<std::string, session_entry>;

  // Routes; each returns whether the time-out sweep runs afterwards.
  bool route_new_session(const request& req, reply& rep, std::int64_t now);
  void route_message(const request& req, reply& rep, const std::string& path);
  bool route_poll(const request& req, reply& rep, std::int64_t now, session_entry*& entry);
  bool route_upload(const request& req, reply& rep, session_entry*& entry);
  bool route_download(const request& req, reply& rep, const std::string& path, std::int64_t now, session_entry*& entry);
  bool route_log(const request& req, reply& rep, std::int64_t now, session_entry*& entry);
  bool route_help(reply& rep, const std::string& path);
  bool route_file(reply& rep, const std::string& path, const std::string& extension);
  bool route_command(const request& req, reply& rep, const std::string& path, std::int64_t now,
                     session_entry*& entry);
  void route_websocket(const request& req, reply& rep);
  bool session_routes(const request& req, reply& rep, const std::string& path, const std::string& prepared,
                      const std::string& extension, std::int64_t now);

  void handle_upload(session_entry& entry, const request& req, std::ostream& messages);
  void set_dialog_text(session_entry& entry, const std::string& text);
  // The poll's commands a view-only session may run; the dialog says when
  // some were refused.
  std::string allowed_commands(session_entry& entry, const std::string& commands);

  // Finds the session the request names; otherwise fills the 400 reply.
  session_entry* lookup_session(const request& req, reply& rep);
  session_entry* find_session(const std::string& token);
  void check_session_thread(session_entry& entry);
  void check_session_thread_converting(session_entry& entry, const char* separator);
  void remove_failed_session(const std::string& token);
  bool drop_retired();
  std::string resolve_token(const std::string& token) const;

  bool host_allowed(const request& req) const;
  bool origin_allowed(const request& req) const;
  // Why a request of a page of another site is refused, or empty.
  static std::string refused_from_other_site(const request& req, const std::string& path, bool command_uri);

  std::int64_t session_timeout_i;
  norvex::WebServerProperties properties_i;
  norvex::HTTPSessionFactory factory_i;
  std::size_t max_sessions_i;
  session_map sessions_i;
  // Sessions whose creation failed: out of the map at once, kept (with the
  // carrier their thread may still write to) until their thread has ended.
  std::vector<session_entry> retiring_i;
  std::map<std::string, sesh_status::HTTPSessionStatusPtr> status_i;
  // Every token issued in this run and its session number: a new page names
  // its previous session by token.
  std::map<std::string, std::string> token_numbers_i;
  std::uint64_t session_counter_i = 0;
  mutable boost::shared_mutex session_lock_i;
  std::string local_address_i;
  std::uint64_t local_port_i = 0;
  std::string peer_address_i;
  access_gate gate_i;
  // What the request being handled may do.
  access_gate::level access_i = access_gate::level::full;
  std::uint64_t listen_port_i = 0;
  bool loopback_only_i;
};

// Logs every header at status level; access tokens and credentials redacted.
void log_request_headers(const request& req);

// Nanoseconds of the monotonic clock.
std::int64_t monotonic_ns();
// 128 random bits as 32 lower-case hex digits.
std::string random_token();

}  // namespace server
}  // namespace http
