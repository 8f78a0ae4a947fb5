#pragma once
// Answers every HTTP request and WebSocket message of the web server and owns
// the browser sessions: files of the resource folder, the session routes
// (new page, poll, command, status message, upload, download, log, help) and
// the WebSocket handshake.
//
// The server thread only routes: whatever calls into a session (its
// creation, its requests, its auto-save and deletion) runs on the session's
// own strand of a pool with a thread for every session the cap admits, so
// that no request waits for another session's data server and the server
// thread waits for none. Replies come back through a completion.

#include "ExceptionCarrier.hpp"
#include "HTTPSession.hpp"
#include "HTTPSessionStatus.hpp"
#include "WebServerProperties.hpp"
#include "access_gate.hpp"
#include "http_message.hpp"

#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

  // `req` and `rep` must stay as they are until `done` has been called.
  void handle_request(const request& req, reply& rep, reply_ready done);
  void handle_request_ws(const std::string& message, frames_ready done);

  // Where the connection that delivered the next request was accepted.
  void set_local_endpoint(const std::string& address, std::uint64_t port);
  // The address of the client that sent the next request.
  void set_peer_address(const std::string& address) { peer_address_i = address; }
  // The port the server really listens on (the configured one may be 0).
  void set_listen_port(std::uint64_t port) { listen_port_i = port; }

  std::size_t max_sessions() const { return max_sessions_i; }
  std::size_t max_sessions_per_client() const { return per_client_cap(max_sessions_i); }

  // Requests the stop of every session; true once none is left.
  bool terminate_all();
  // Calls terminate_all for up to `seconds`; false (and the unfinished
  // sessions logged) when some did not end.
  bool terminate_all_bounded(double seconds, int step_ms);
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

private:
  using session_strand = boost::asio::strand<boost::asio::thread_pool::executor_type>;
  struct session_entry {
    session_entry(std::string number_, std::string token_, session_strand strand_)
        : number(std::move(number_)), token(std::move(token_)), strand(std::move(strand_)) {}
    std::string number;
    std::string token;
    // The address of the client whose page made the session.
    std::string client;
    // Made by a page with view-only access: every change is refused. Set
    // before the entry is shared, never changed.
    bool view_only = false;
    // One per session, so that one session's failure reaches that session only.
    std::unique_ptr<norvex::exception::ExceptionCarrier> carrier =
        std::make_unique<norvex::exception::ExceptionCarrier>();
    // Set and taken only on the strand and under the session lock; read on
    // the strand, or under the lock.
    std::shared_ptr<norvex::HTTPSession> session;
    // Every call into the session runs here, one at a time.
    session_strand strand;
    std::atomic<std::int64_t> last_access{0};
    // Its deletion is on the way (under the session lock).
    bool deleting = false;
    // Jobs of the strand queued or running, and those an empty poll waits
    // for (polls, whose replies keep their order, and what the next poll
    // must show). Counted up on the server thread before a job is posted;
    // down on the strand: a job once its calls into the session are done
    // (a request sent after its answer sees it done), an awaited one once it
    // has handed its answer on (a poll cannot overtake it).
    std::atomic<int> jobs{0};
    std::atomic<int> awaited{0};
  };
  using entry_ptr = std::shared_ptr<session_entry>;
  using session_map = std::map<std::string, entry_ptr>;

  // Routes that use a session run on its strand.
  void route_new_session(const request& req, reply& rep, std::int64_t now, reply_ready done);
  void create_session(const entry_ptr& entry, reply& rep, const std::string& local_address, std::uint64_t local_port);
  // On the server thread; the message for the page goes to the strand.
  void route_message(reply& rep, const std::string& path, const entry_ptr& entry);
  bool route_poll(const request& req, reply& rep, std::int64_t now, session_entry& entry);
  bool route_upload(const request& req, reply& rep, session_entry& entry);
  bool route_download(reply& rep, const std::string& path, session_entry& entry);
  bool route_log(reply& rep, session_entry& entry);
  bool route_help(reply& rep, const std::string& path);
  bool route_file(reply& rep, const std::string& path, const std::string& extension);
  bool route_command(reply& rep, const std::string& path, session_entry& entry);
  void route_websocket(const request& req, reply& rep);
  void session_routes(const request& req, reply& rep, const std::string& path, const std::string& prepared,
                      const std::string& extension, std::int64_t now, reply_ready done);
  // Runs `work` and then `answer` on the session's strand, counted in its
  // jobs (and in the awaited ones when `awaited`).
  void post_job(const entry_ptr& entry, bool awaited, std::function<void()> work, std::function<void()> answer);
  // An empty poll answered at once with nothing new, where it came in: of a
  // session whose strand is busy with none but jobs it need not wait for (a
  // command, an upload, a download), or whose change snapshot says nothing
  // changed since its last poll. The session gave nothing away, so its next
  // poll carries all.
  bool answers_nothing_new(const session_entry& entry, const std::string& commands, std::int64_t now) const;
  bool session_running(const session_entry& entry) const;
  // One route of a session on its strand, with the mapping of session errors.
  bool run_session_route(const request& req, reply& rep, const std::string& path, std::int64_t now,
                         session_entry& entry);
  void poll_ws(session_entry& entry, const std::string& data, std::int64_t now, std::stringstream& out,
               norvex::BinaryResponse_t& blocks);

  void handle_upload(session_entry& entry, const request& req, std::ostream& messages);
  void set_dialog_text(session_entry& entry, const std::string& text);
  // The poll's commands a view-only session may run; the dialog says when
  // some were refused.
  std::string allowed_commands(session_entry& entry, const std::string& commands);

  // The session the request names, its last access set when `use` says the
  // request counts as a use; otherwise null and the 400 reply filled.
  entry_ptr lookup_session(const request& req, reply& rep, std::int64_t now, bool use);
  entry_ptr find_session(const std::string& token);
  void check_session_thread(session_entry& entry);
  void check_session_thread_converting(session_entry& entry, const char* separator);
  // On the strand: the auto-save of an ended session and its deletion.
  void delete_session(const entry_ptr& entry, bool served);
  std::string resolve_token(const std::string& token) const;
  std::size_t session_count() const;
  // The 503 page of a new page at the cap, which says why.
  void refuse_at_cap(reply& rep) const;
  void refuse_at_client_cap(reply& rep, std::size_t held) const;
  void refusal_page(reply& rep, const std::string& why) const;
  sesh_status::HTTPSessionStatusPtr find_status(const std::string& number) const;

  bool host_allowed(const request& req) const;
  bool origin_allowed(const request& req) const;
  // Why a request of a page of another site is refused, or empty.
  static std::string refused_from_other_site(const request& req, const std::string& path, bool command_uri);

  std::int64_t session_timeout_i;
  norvex::WebServerProperties properties_i;
  norvex::HTTPSessionFactory factory_i;
  std::size_t max_sessions_i;
  // Guards the sessions map and the retiring list; held only for lookups
  // and changes of them, never while a session is called.
  mutable boost::shared_mutex session_lock_i;
  session_map sessions_i;
  // Sessions whose creation failed: out of the map at once, kept (with the
  // carrier their thread may still write to) until their thread has ended.
  std::vector<entry_ptr> retiring_i;
  // Guards the status records and the token numbers; never held while a
  // session is called.
  mutable std::mutex status_mutex_i;
  std::map<std::string, sesh_status::HTTPSessionStatusPtr> status_i;
  // Every token issued in this run and its session number: a new page names
  // its previous session by token.
  std::map<std::string, std::string> token_numbers_i;
  std::uint64_t session_counter_i = 0;
  // After the maps: its threads end before the maps go.
  boost::asio::thread_pool workers_i;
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
};

// Logs every header at status level; access tokens and credentials redacted.
void log_request_headers(const request& req);

// Nanoseconds of the monotonic clock.
std::int64_t monotonic_ns();
// 128 random bits as 32 lower-case hex digits.
std::string random_token();

}  // namespace server
}  // namespace http
