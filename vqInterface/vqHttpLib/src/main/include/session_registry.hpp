#pragma once
// The browser sessions of the request handler: their creation, lookup and
// status records, the strand every call into a session runs on, the checks
// of their threads, the time-out sweep and the stop of all. The request
// handler routes; it reaches a session only through here.

#include "ExceptionCarrier.hpp"
#include "HTTPSession.hpp"
#include "HTTPSessionStatus.hpp"
#include "WebServerProperties.hpp"
#include "http_message.hpp"
#include "worker_pool.hpp"

#include <boost/asio/strand.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace http {
namespace server {

using norvex::Role;
using norvex::RoleRules;

class session_registry {
public:
  using session_strand = boost::asio::strand<worker_pool::executor_type>;
  struct session_entry {
    session_entry(std::string number_, std::string token_, session_strand strand_)
        : number(std::move(number_)), token(std::move(token_)), strand(std::move(strand_)) {}
    std::string number;
    std::string token;
    // The client whose page made the session (client_of its address).
    std::string client;
    // The role of the login whose page made it: a change its role may not
    // make is refused. Set before the entry is shared, never changed.
    Role role = Role::full;
    // The login that made it (access_gate::login_id): only its WebSockets
    // serve the session. Set before the entry is shared.
    std::string login;
    // One per session, so that one session's failure reaches that session only.
    std::unique_ptr<norvex::exception::ExceptionCarrier> carrier =
        std::make_unique<norvex::exception::ExceptionCarrier>();
    // Set and taken only on the strand and under the session lock; read on
    // the strand, or under the lock.
    std::shared_ptr<norvex::HTTPSession> session;
    // Every call into the session runs here, one at a time.
    session_strand strand;
    std::atomic<std::int64_t> last_access{0};
    // Whether its page has called in (a poll, a WebSocket message) since it
    // was served: a page gone before its load ended never does.
    std::atomic<bool> called_in{false};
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

  // Browser sessions each hold a thread and a data-server connection; more
  // than this are refused with 503.
  static constexpr std::size_t default_max_sessions = 32;
  // No one client may take every place: the others would get 503 until its
  // sessions time out. Half of the places, rounded up, so that it moves with
  // the cap and a cap of one still serves its one page.
  static constexpr std::size_t per_client_cap(std::size_t max_sessions) { return (max_sessions + 1) / 2; }
  // How long stop and the destructor wait for session threads to end.
  static constexpr double stop_wait_seconds = 10.0;

  // `session_timeout` in microseconds.
  session_registry(const norvex::WebServerProperties& properties, std::int64_t session_timeout,
                   norvex::HTTPSessionFactory factory, std::size_t max_sessions, std::size_t max_sessions_per_client);
  // Ends what shut_down left.
  ~session_registry();
  session_registry(const session_registry&) = delete;
  session_registry& operator=(const session_registry&) = delete;

  // Stops every session for up to `seconds`, then waits for the strands'
  // jobs to end.
  void shut_down(double seconds);

  std::size_t max_sessions() const { return max_sessions_i; }
  std::size_t max_sessions_per_client() const { return max_sessions_per_client_i; }
  // On the server thread: the place of a new session of the client at
  // `address` (every loopback address is one client), or null and the 503
  // reply filled when the cap, the client's share of its access or the
  // places open to view-only pages (RoleRules::watchersShare) are taken.
  entry_ptr admit(reply& rep, const std::string& address, Role role, std::int64_t now);
  // On the new entry's strand: the session built and its page in `rep`, or
  // its place given up and the 500 reply filled.
  void create_session(const entry_ptr& entry, reply& rep, const std::string& local_address, std::uint64_t local_port);

  entry_ptr find_session(const std::string& token);
  bool session_running(const session_entry& entry) const;
  std::size_t session_count() const;

  // Runs `work` and then `answer` on the session's strand, counted in its
  // jobs (and in the awaited ones when `awaited`).
  void post_job(const entry_ptr& entry, bool awaited, std::function<void()> work, std::function<void()> answer);
  // An empty poll answered at once with nothing new, where it came in: of a
  // session whose strand is busy with none but jobs it need not wait for (a
  // command, an upload, a download), or whose change snapshot says nothing
  // changed since its last poll. The session gave nothing away, so its next
  // poll carries all.
  bool answers_nothing_new(const session_entry& entry, const std::string& commands, std::int64_t now) const;

  static void check_session_thread(session_entry& entry);
  void check_session_thread_converting(session_entry& entry, const char* separator);

  // How long an ended session's status record stays for its page's last
  // reads and the next page's question for its errors, in nanoseconds.
  static constexpr std::int64_t default_status_grace = std::int64_t{60} * 1000000000;
  void set_status_grace(std::int64_t nanoseconds) { status_grace_i = nanoseconds; }

  void addSessionMessage(const std::string& number, int level, const std::string& text);
  sesh_status::HTTPSessionStatusPtr find_status(const std::string& number) const;
  // Status records kept, of running and of recently ended sessions.
  std::size_t status_count() const;
  // A "/message" action on the status record of `number`; what a thrown
  // error says is the page's fault. `previous_text` gets the messages of
  // the page's previous session when it asked for them: a view-only page
  // (`role`) gets none of a full login's session.
  void status_command(const std::string& number, Role role, const std::string& path, std::string& previous_text);

  // Never waits: ended sessions are handed to their strands for deletion.
  void sweep_sessions(std::int64_t request_time);
  // Requests the stop of every session; true once none is left.
  bool terminate_all();
  bool terminate_all_bounded(double seconds, int step_ms);
  // The numbers of the sessions a stop asked to end that have not ended
  // yet. Never waits for a session: a stop caught in one still answers.
  std::vector<std::string> sessions_not_ended() const;

private:
  using session_map = std::map<std::string, entry_ptr>;

  // On the strand: the auto-save of an ended session and its deletion.
  void delete_session(const entry_ptr& entry, bool served);
  // The session ended: its status record and token go once the grace is over.
  void retire_status(const session_entry& entry);
  void drop_retired_status(std::int64_t now);
  // The number of the session of `token`, empty for none and, for a
  // view-only asker, for a full login's session.
  std::string resolve_token(const std::string& token, Role role) const;
  // The 503 page of a new page at the cap, which says why.
  void refuse_at_cap(reply& rep) const;
  void refuse_at_client_cap(reply& rep, std::size_t held) const;
  void refusal_page(reply& rep, const std::string& why) const;

  std::int64_t session_timeout_i;
  norvex::WebServerProperties properties_i;
  norvex::HTTPSessionFactory factory_i;
  std::size_t max_sessions_i;
  std::size_t max_sessions_per_client_i;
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
  // The token of every session of this run whose record is kept, its
  // session number and its access: a new page names its previous session by
  // token.
  struct token_session {
    std::string number;
    Role role = Role::full;
  };
  std::map<std::string, token_session> token_numbers_i;
  struct retired_status {
    std::string token;
    std::int64_t drop_at = 0;
  };
  // Of ended sessions, by number: when their record and token go.
  std::map<std::string, retired_status> retired_status_i;
  std::int64_t status_grace_i = default_status_grace;
  std::uint64_t session_counter_i = 0;
  bool shut_down_i = false;
  // After the maps: its threads end before the maps go.
  worker_pool workers_i;
  // What terminate_all has not seen end, under its own mutex: terminate_all
  // holds the session lock while it waits in a session's stop.
  mutable std::mutex not_ended_mutex_i;
  std::vector<std::string> not_ended_i;
};

}  // namespace server
}  // namespace http
