#pragma once
// One accepted TCP connection: reads one HTTP request, writes its reply and
// closes, or after a WebSocket upgrade exchanges frames until either side
// closes. Every handler runs through the connection's strand. A request
// head or body that stops coming is dropped after the idle time-out, a
// WebSocket whose client does not read is dropped once its unsent frames
// pass their bound, and one whose client sends faster than its session
// answers is read on only as answers come.

#include "access_gate.hpp"
#include "http_message.hpp"
#include "request_parser.hpp"
#include "ws_frame.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <mutex>
#include <set>
#include <cstdint>
#include <deque>
#include <memory>
#include <sstream>
#include <vector>

namespace http {
namespace server {

class connection_manager;
class request_handler;
struct body_spool;

enum connection_state : std::int32_t {
  created = 0,
  reading_request = 1,
  writing_bad_request = 2,
  writing_upgrade = 3,
  writing_reply = 4,
  websocket_open = 5,
  // The request handler has the request; its reply is on the way.
  handling_request = 6
};

struct connection_limits {
  // No byte of a request for this long closes the connection.
  double idle_seconds = 30.0;
  // Frames written but not yet taken by the client, in bytes; also the
  // bytes of messages handed on and not yet answered past which the
  // connection reads no more until answers come.
  std::size_t max_queued_bytes = std::size_t{16} * 1024 * 1024;
};

class connection : public std::enable_shared_from_this<connection> {
public:
  connection(boost::asio::io_context& io, connection_manager& manager, request_handler& handler,
             const connection_limits& limits = connection_limits());
  ~connection();
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  boost::asio::ip::tcp::socket& socket() { return socket_i; }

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
  // The body bytes of a streamed request into its file; true once all are
  // there, false when they cannot be stored.
  boost::tribool spool_body(const char* begin, const char* end);
  void write_refusal();
  void handle_websocket_bytes(std::size_t bytes);
  bool handle_frame(ws_frame& frame);
  void write_reply();
  void write_front_frame();
  void handle_write(const boost::system::error_code& e);
  void close_with(std::uint16_t code);
  void queue_frame(ws_frame&& frame);
  void queue_answer(std::string text, std::vector<std::vector<std::uint8_t>>& blocks);
  void arm_idle_timer();
  void drop();
  void read_next_frames();
  void answered(std::size_t& message_bytes);

  connection_state state_i = created;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_i;
  boost::asio::ip::tcp::socket socket_i;
  connection_manager& manager_i;
  request_handler& handler_i;
  // What the request that opened the WebSocket was let do.
  access_gate::level access_i = access_gate::level::none;
  std::array<char, 8192> buffer_i{};
  request request_i;
  request_parser parser_i;
  // The file of a streamed body (an upload goes to it as it comes, never
  // into memory), removed with the connection.
  std::unique_ptr<body_spool> spool_i;
  // The streamed body could not be stored (a fault of the server, not of
  // the request).
  bool spool_failed_i = false;
  reply reply_i;
  std::uint32_t frame_state_i = 0;
  ws_frame frame_i;
  std::deque<ws_frame> outgoing_i;
  std::size_t queued_bytes_i = 0;
  // Messages handed to their session and not answered yet, in bytes: a
  // client that sends faster than its session answers is not read on.
  std::size_t unanswered_bytes_i = 0;
  bool read_paused_i = false;
  connection_limits limits_i;
  boost::asio::steady_timer idle_timer_i;
  // Dropped: nothing more is queued or read.
  bool dropped_i = false;
  // A close frame was sent: the connection ends once it is written.
  bool closing_i = false;
};

using connection_ptr = std::shared_ptr<connection>;

class connection_manager {
public:
  connection_manager() = default;
  connection_manager(const connection_manager&) = delete;
  connection_manager& operator=(const connection_manager&) = delete;

  void start(const connection_ptr& c);
  void stop(const connection_ptr& c);
  void stop_all();
  std::size_t size();

private:
  std::set<connection_ptr> connections_i;
  std::mutex mutex_i;
};

}  // namespace server
}  // namespace http
