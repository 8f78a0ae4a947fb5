#pragma once
// One accepted TCP connection: reads one HTTP request, writes its reply and
// closes, or after a WebSocket upgrade exchanges frames until either side
// closes. Every handler runs through the connection's strand. A request
// head or body that stops coming is dropped after the idle time-out, a
// WebSocket whose client does not read is dropped once its unsent frames
// pass their bound, a reply or frame whose bytes stop moving is dropped
// after the stall time, and a WebSocket reads its next message only once
// the answer to the one before is written: a client that sends faster than
// its session answers, or reads slowly, holds one answer at a time.

#include "Role.hpp"
#include "body_budget.hpp"
#include "http_message.hpp"
#include "request_parser.hpp"
#include "websocket_watch.hpp"
#include "ws_deflate.hpp"
#include "ws_frame.hpp"
#include "ws_message_joiner.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace http {
namespace server {

class connection_manager;
class request_handler;
class body_spool;

enum connection_state : std::int32_t {
  created = 0,
  reading_request = 1,
  writing_bad_request = 2,
  writing_upgrade = 3,
  writing_reply = 4,
  websocket_open = 5,
  // The request handler has the request; its reply is on the way.
  handling_request = 6,
  // A refusal is written and the sending side closed: what the client still
  // sends is read and dropped for a moment, so that closing with its bytes
  // unread does not reset the connection before it has read the refusal.
  lingering = 7
};

struct connection_limits {
  // A request head not all there this long after the connection was taken,
  // or no byte of its body for this long, closes the connection: a head
  // sent a byte at a time holds its place no longer than a stalled one.
  double idle_seconds = 30.0;
  // A reply (or a WebSocket's frames) of which the client has taken no byte
  // for this long closes the connection: no reply is held in memory for a
  // reader that does not read.
  double stall_seconds = 10.0;
  // Frames written but not yet taken by the client, in bytes, of one
  // WebSocket (which holds one answer at a time: a few of the largest a
  // page gets) and of all those of one client and login role (a guest's
  // never take the full login's share); past either the connection whose
  // answer would pass it closes. All the WebSockets' together as well.
  std::size_t max_queued_bytes = std::size_t{8} * 1024 * 1024;
  std::uint64_t max_queued_bytes_per_client = std::uint64_t{32} * 1024 * 1024;
  std::uint64_t max_queued_bytes_all = std::uint64_t{256} * 1024 * 1024;
  // Open connections in all. Past it the oldest connection that has shown
  // no login closes; with none such, the new one.
  std::size_t max_connections = 1024;
  // Connections that have shown no login yet (their head still comes, or it
  // asked for the login), in all and of one client: past either bound the
  // oldest of them closes. The rest of max_connections is kept for clients
  // that have logged in.
  std::size_t max_unproven = 256;
  std::size_t max_unproven_per_client = 64;
  // Connections that showed a login, of one client: a view-only login's,
  // and a full login's (or any when no login is asked). View-only logins
  // are kept out of the last quarter of max_connections in all, so that a
  // guest never takes the full login's connections; past a bound the new
  // connection is answered 503 on its head.
  std::size_t max_view_per_client = 64;
  std::size_t max_full_per_client = 512;
  // WebSockets serving one session (its page's, and those a reconnect left
  // behind): past it the oldest closes.
  std::size_t max_sockets_per_session = 4;
  // A view-only login's WebSocket messages and requests naming a session
  // (its AJAX polls) handled a second, of all the connections of one client
  // (a page polls 30 times a second at most: the pages a client may open),
  // with a burst of a second's polls of two pages: a guest's polls share
  // the server thread with the full login's. A socket or a request past
  // it waits its turn.
  double guest_messages_per_second = 480.0;
  double guest_message_burst = 60.0;
  // A WebSocket whose first message does not name a running session of its
  // login this long after it opened closes; so does one without a message
  // for idle_seconds.
  double first_message_seconds = 5.0;
  // Bytes of request bodies being received into memory, in all and of one
  // client; past them a request is answered 503 before its body is read.
  std::uint64_t max_body_memory = std::uint64_t{64} * 1024 * 1024;
  std::uint64_t max_body_memory_per_client = std::uint64_t{16} * 1024 * 1024;
  // The same of bodies stored to files as they come (uploads).
  std::uint64_t max_body_files = std::uint64_t{1024} * 1024 * 1024;
  std::uint64_t max_body_files_per_client = std::uint64_t{512} * 1024 * 1024;
};

// The budgets of bodies in memory and in files, and of the WebSockets'
// answers not yet taken, by the limits. A fragmented message's frames
// joined so far count as a body in memory.
struct body_budgets {
  explicit body_budgets(const connection_limits& limits)
      : memory(limits.max_body_memory, limits.max_body_memory_per_client),
        files(limits.max_body_files, limits.max_body_files_per_client),
        replies(limits.max_queued_bytes_all, limits.max_queued_bytes_per_client) {}
  body_budget memory;
  body_budget files;
  body_budget replies;
};

class connection : public std::enable_shared_from_this<connection> {
public:
  connection(boost::asio::io_context& io, connection_manager& manager, request_handler& handler,
             const connection_limits& limits = connection_limits(),
             std::shared_ptr<body_budgets> budgets = std::shared_ptr<body_budgets>());
  ~connection();
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  boost::asio::ip::tcp::socket& socket() { return socket_i; }
  // The client it belongs to (client_of its peer), set before start.
  void set_client(std::string client) { client_i = std::move(client); }
  const std::string& client() const { return client_i; }

  void start();
  // Closes the socket on the connection's strand; pending operations then end
  // with operation-aborted. Safe from any thread.
  void stop();

  void queue_text_frame(const std::stringstream& text);
  void queue_binary_frame(std::vector<std::uint8_t>& bytes);
  std::size_t queued_bytes() const { return queued_bytes_i; }

private:
  void start_read();
  void handle_read(const boost::system::error_code& e, std::size_t bytes);
  void handle_request_bytes(std::size_t bytes);
  // A request read whole goes to the handler (a guest's in its turn).
  void hand_on_request();
  // The parser's head rule: the handler's verdict on the head, and the
  // bytes its body will hold taken from their budget.
  bool take_head(const request& req, std::uint64_t body_length);
  // The body bytes of a streamed request into its file; true once all are
  // there, false when they cannot be stored.
  boost::tribool spool_body(const char* begin, const char* end);
  void write_refusal();
  void linger();
  void handle_websocket_bytes(std::size_t bytes);
  // Decodes what is left of the last read; stops after a message handed
  // on, and goes on once its answer is written (resume_reading).
  void decode_unread();
  void resume_reading();
  // Whether a message or request may be handled now: a view-only login's
  // count against its client's rate (guest_messages_per_second); false,
  // and the wait until one may, when past it.
  bool guest_turn(std::int64_t& wait_ns);
  // A guest's socket or request past its client's rate goes on (`then`)
  // once it may.
  void wait_for_rate(std::int64_t wait_ns, void (connection::*then)());
  // False when the frame ends the connection, or a message was handed on.
  bool handle_frame(ws_frame& frame);
  // A data frame of a fragmented message joined to the frames before it;
  // false when the connection fails.
  bool join_fragment(ws_frame& frame);
  void write_reply();
  // Writes the buffers, the time of each part taken kept for the stall
  // watch; `done` on the strand once all are written or the write failed.
  template <typename Buffers>
  void write_watched(const Buffers& buffers);
  void arm_stall_timer(std::int64_t wait_ns);
  // The WebSocket's rules (see connection_limits), looked at every second:
  // its first message, its idle time, its login and session.
  void arm_websocket_check();
  void check_websocket();
  // Before a text message is handed on: false when the socket closes after
  // its answer.
  bool websocket_fits(const std::string& message);
  // Every frame queued, in one write: an answer's text and its binary
  // blocks reach the page together, which draws them in one frame.
  void write_queued_frames();
  void handle_write(const boost::system::error_code& e);
  void close_with(std::uint16_t code);
  void queue_frame(ws_frame&& frame);
  // False when the client has left too much untaken and the connection is dropped.
  bool enqueue_frame(ws_frame&& frame);
  void queue_answer(std::string text, std::vector<std::vector<std::uint8_t>>& blocks);
  // Compresses a data frame's payload where the handshake agreed to it.
  void deflate_frame(ws_frame& frame);
  void arm_idle_timer();
  void drop();
  void answered(std::size_t& message_bytes);
  // Whom the replies' budget counts this connection's answers for.
  std::string reply_owner() const;

  connection_state state_i = created;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_i;
  boost::asio::ip::tcp::socket socket_i;
  connection_manager& manager_i;
  request_handler& handler_i;
  std::array<char, 8192> buffer_i{};
  request request_i;
  request_parser parser_i;
  // The file of a streamed body (an upload goes to it as it comes, never
  // into memory), removed with the connection.
  std::unique_ptr<body_spool> spool_i;
  reply reply_i;
  std::uint32_t frame_state_i = 0;
  ws_frame frame_i;
  // The bytes of buffer_i not decoded yet: they wait while the answer to a
  // message before them is on its way.
  std::size_t unread_begin_i = 0;
  std::size_t unread_end_i = 0;
  // A fragmented message: its frames' payloads so far (held of the bodies'
  // memory budget), its type and whether it came compressed.
  ws_message_joiner joiner_i;
  // The login role of the request that opened it.
  norvex::Role role_i = norvex::Role::full;
  // The most its frames held at once, for the release of freed memory.
  std::size_t queued_peak_i = 0;
  std::deque<ws_frame> outgoing_i;
  // Whether the handshake agreed to compressed messages, and the deflater
  // of the replies then.
  bool deflate_i = false;
  ws_deflater deflater_i;
  // Messages shorter than this go as they are.
  static constexpr std::size_t kLeastDeflated = 256;
  // The frames at the front of outgoing_i that the write on its way holds.
  std::size_t writing_frames_i = 0;
  std::size_t queued_bytes_i = 0;
  // Messages handed to their session and not answered yet, in bytes: a
  // client that sends faster than its session answers is not read on.
  std::size_t unanswered_bytes_i = 0;
  bool read_paused_i = false;
  connection_limits limits_i;
  std::string client_i;
  std::shared_ptr<body_budgets> budgets_i;
  // What this request's body holds of its budget until the connection ends.
  body_budget* budget_taken_i = nullptr;
  std::uint64_t bytes_taken_i = 0;
  std::size_t lingered_bytes_i = 0;
  boost::asio::steady_timer idle_timer_i;
  // While a write is on its way: when the client last took a part of it.
  boost::asio::steady_timer stall_timer_i;
  // While a guest's socket waits for its client's rate.
  boost::asio::steady_timer rate_timer_i;
  bool rate_waiting_i = false;
  // The wait for the rate is over: the place it waited for is taken.
  bool rate_granted_i = false;
  bool writing_i = false;
  std::int64_t moved_at_i = 0;
  // Dropped: nothing more is queued or read.
  bool dropped_i = false;
  // A close frame was sent: the connection ends once it is written.
  bool closing_i = false;
  // Its login, its session, when it opened and was last active.
  websocket_watch watch_i;
  // A message broke the socket's rules: it closes once that is answered.
  bool close_after_answer_i = false;
  // The request's answer is held (a wrong token): called when the
  // connection closes first, so that the wait is given back.
  std::function<void()> abandon_i;
};

using connection_ptr = std::shared_ptr<connection>;

}  // namespace server
}  // namespace http
