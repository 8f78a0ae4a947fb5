#include "connection.hpp"

#include "LogText.hpp"
#include "ProcessMemory.hpp"
#include "VQLogger.hpp"
#include "body_spool.hpp"
#include "connection_manager.hpp"
#include "request_handler.hpp"
#include "ws_deflate.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace http {
namespace server {

namespace {

// How long and how much a refused request's remains are read at most.
constexpr double kMaxLingerSeconds = 2.0;
constexpr std::size_t kMaxLingerBytes = std::size_t{4} * 1024 * 1024;
constexpr std::uint64_t kTrimAfterBytes = std::uint64_t{1024} * 1024;

}  // namespace

connection::connection(boost::asio::io_context& io, connection_manager& manager, request_handler& handler,
                       const connection_limits& limits, std::shared_ptr<body_budgets> budgets)
    : strand_i(boost::asio::make_strand(io)),
      socket_i(strand_i),
      manager_i(manager),
      handler_i(handler),
      limits_i(limits),
      budgets_i(budgets ? std::move(budgets) : std::make_shared<body_budgets>(limits)),
      idle_timer_i(strand_i),
      stall_timer_i(strand_i),
      rate_timer_i(strand_i) {
  parser_i.stream_body_when(&head_checks::streams_body);
  parser_i.check_head_with(
      [this](const request& req, std::uint64_t body_length) { return take_head(req, body_length); });
}

connection::~connection() {
  if (budget_taken_i != nullptr) budget_taken_i->give_back(client_i, bytes_taken_i);
  joiner_i.give_back(budgets_i->memory, client_i);
  if (queued_bytes_i > 0) budgets_i->replies.give_back(reply_owner(), queued_bytes_i);
  // A large body's or answer's memory goes back to the system, not only to
  // the heap, where it would stay as the process's size.
  if ((budget_taken_i == &budgets_i->memory && bytes_taken_i >= kTrimAfterBytes) || queued_peak_i >= kTrimAfterBytes) {
    norvex::releaseFreedMemory();
  }
}

std::string connection::reply_owner() const { return client_i + (role_i == norvex::Role::view ? " view" : " full"); }

void connection::start() {
  state_i = reading_request;
  boost::system::error_code ignored;
  socket_i.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
  arm_idle_timer();
  start_read();
}

void connection::stop() {
  auto self = shared_from_this();
  boost::asio::post(strand_i, [self] {
    boost::system::error_code ignored;
    self->idle_timer_i.cancel();
    self->stall_timer_i.cancel();
    self->rate_timer_i.cancel();
    self->socket_i.close(ignored);
  });
}

// Every read of request bytes sets the time-out again; a new setting ends
// the previous wait with operation-aborted.
void connection::arm_idle_timer() {
  auto self = shared_from_this();
  idle_timer_i.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(limits_i.idle_seconds)));
  idle_timer_i.async_wait(boost::asio::bind_executor(strand_i, [self](const boost::system::error_code& e) {
    if (e || self->state_i != reading_request) return;
    VQLOG(status) << "Closed a connection whose request did not come within " << self->limits_i.idle_seconds << " s.";
    self->manager_i.stop(self);
  }));
}

void connection::linger() {
  state_i = lingering;
  boost::system::error_code ignored;
  socket_i.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  auto self = shared_from_this();
  idle_timer_i.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::min(limits_i.idle_seconds, kMaxLingerSeconds))));
  idle_timer_i.async_wait(boost::asio::bind_executor(strand_i, [self](const boost::system::error_code& e) {
    if (!e && self->state_i == lingering) self->manager_i.stop(self);
  }));
  start_read();
}

void connection::drop() {
  dropped_i = true;
  boost::system::error_code ignored;
  socket_i.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  manager_i.stop(shared_from_this());
}

void connection::start_read() {
  auto self = shared_from_this();
  socket_i.async_read_some(
      boost::asio::buffer(buffer_i),
      boost::asio::bind_executor(
          strand_i, [self](const boost::system::error_code& e, std::size_t bytes) { self->handle_read(e, bytes); }));
}

void connection::handle_read(const boost::system::error_code& e, std::size_t bytes) {
  if (e) {
    // A held answer whose client left, or whose connection was closed for
    // room: nobody waits for it any more.
    if (state_i == handling_request && abandon_i) std::exchange(abandon_i, nullptr)();
    if (e != boost::asio::error::operation_aborted) manager_i.stop(shared_from_this());
    return;
  }
  if (state_i == reading_request) {
    handle_request_bytes(bytes);
  } else if (state_i == lingering || (state_i == handling_request && abandon_i)) {
    // Read only for the connection's end (a refusal written, or a held
    // answer): what the client still sends is dropped.
    lingered_bytes_i += bytes;
    if (lingered_bytes_i > kMaxLingerBytes) {
      manager_i.stop(shared_from_this());
    } else {
      start_read();
    }
  } else if (state_i == websocket_open) {
    handle_websocket_bytes(bytes);
  }
}

void connection::handle_request_bytes(std::size_t bytes) {
  const char* begin = buffer_i.data();
  const char* const end = begin + bytes;
  boost::tribool result = boost::indeterminate;
  if (!parser_i.body_streamed()) std::tie(result, begin) = parser_i.parse(request_i, begin, end);
  if (boost::indeterminate(result) && parser_i.body_streamed()) result = spool_body(begin, end);
  if (boost::indeterminate(result)) {
    // Each read of the body sets the time-out again: a slow upload goes on,
    // a stalled one is dropped, its file with it. The head has the one time
    // from the start.
    if (parser_i.reading_body()) arm_idle_timer();
    start_read();
    return;
  }
  idle_timer_i.cancel();
  if (!result) {
    write_refusal();
    return;
  }
  hand_on_request();
}

void connection::hand_on_request() {
  state_i = handling_request;
  // A guest's poll past its client's rate waits its turn, as its sockets'
  // messages do: a client that asks again at once gains nothing.
  std::int64_t wait_ns = 0;
  if (request_handler::names_session(request_i) && !guest_turn(wait_ns)) {
    wait_for_rate(wait_ns, &connection::hand_on_request);
    return;
  }
  boost::system::error_code ec;
  const boost::asio::ip::tcp::endpoint local = socket_i.local_endpoint(ec);
  if (!ec) handler_i.set_local_endpoint(local.address().to_string(), local.port());
  const boost::asio::ip::tcp::endpoint peer = socket_i.remote_endpoint(ec);
  handler_i.set_peer_address(ec ? std::string() : peer.address().to_string());
  auto self = shared_from_this();
  try {
    // The reply may come from a session's strand: it is written on ours.
    handler_i.handle_request(request_i, reply_i, [self](bool upgrade) {
      boost::asio::post(self->strand_i, [self, upgrade] {
        self->abandon_i = nullptr;
        self->state_i = upgrade ? writing_upgrade : writing_reply;
        // The handshake's answer says whether its messages may come compressed.
        for (const header& h : self->reply_i.headers) {
          if (upgrade && h.name == "Sec-WebSocket-Extensions") self->deflate_i = deflate_agreed(h.value);
        }
        self->write_reply();
      });
    });
    // A held answer: the connection is watched for its close meanwhile.
    abandon_i = handler_i.take_abandon();
    if (abandon_i) start_read();
    // A WebSocket's messages act with the login of its handshake, as long
    // as it lasts.
    watch_i.set_login(websocket_route::login_of(request_i));
  } catch (...) {
    // Nothing the handler meets must end the server: this request fails,
    // the others go on.
    VQLOG(error) << "Request failed: " << boost::current_exception_diagnostic_information();
    reply_i = reply::stock_reply(reply::internal_server_error);
    state_i = writing_reply;
    write_reply();
  }
}

bool connection::take_head(const request& req, std::uint64_t body_length) {
  const head_verdict verdict = handler_i.check_head(req, body_length, reply_i);
  if (verdict == head_verdict::refuse) return false;
  if (verdict == head_verdict::admitted) role_i = handler_i.gate().of(req, monotonic_ns());
  if (verdict == head_verdict::admitted && !manager_i.admit(shared_from_this(), role_i)) {
    reply_i = reply::stock_reply(reply::service_unavailable);
    reply_i.headers.push_back({"Retry-After", "10"});
    return false;
  }
  if (body_length == 0 || body_length > parser_i.max_body()) return true;
  body_budget& budget = head_checks::streams_body(req) ? budgets_i->files : budgets_i->memory;
  if (!budget.take(client_i, body_length)) {
    VQLOG(warning) << "Refused a request body of " << body_length << " bytes: the bodies on their way hold "
                   << budget.held() << " bytes.";
    reply_i = reply::stock_reply(reply::service_unavailable);
    reply_i.headers.push_back({"Retry-After", "10"});
    return false;
  }
  budget_taken_i = &budget;
  bytes_taken_i = body_length;
  return true;
}

boost::tribool connection::spool_body(const char* begin, const char* end) {
  if (!spool_i) spool_i = std::make_unique<body_spool>();
  return spool_i->write(begin, end, parser_i.content_length(), request_i.body_file);
}

void connection::write_refusal() {
  state_i = writing_bad_request;
  if (parser_i.why() == request_parser::failure::refused) {
    // The reply of the head's check: written as it is, and nothing of the
    // body is read.
  } else if (spool_i && spool_i->failed()) {
    reply_i = reply::stock_reply(reply::internal_server_error);
  } else if (parser_i.why() == request_parser::failure::cookies_too_large) {
    // Said in words: the browser shows it, and its user can mend it. Such a
    // browser sends many: logged now and then.
    static std::atomic<std::uint64_t> refused{0};
    if (refused++ % 1000 == 0) {
      VQLOG(warning) << "Refused a request whose head carries " << parser_i.cookie_bytes() << " bytes of cookies ("
                     << refused << " so far).";
    }
    handler_i.refuse_too_large(request_i, true, parser_i.cookie_bytes(), reply_i);
  } else if (parser_i.why() == request_parser::failure::head_too_large) {
    handler_i.refuse_too_large(request_i, false, 0, reply_i);
  } else {
    reply_i = reply::stock_reply(parser_i.why() == request_parser::failure::body_too_large ? reply::payload_too_large
                                                                                           : reply::bad_request);
  }
  write_reply();
}

void connection::handle_websocket_bytes(std::size_t bytes) {
  unread_begin_i = 0;
  unread_end_i = bytes;
  decode_unread();
}

void connection::decode_unread() {
  while (unread_begin_i < unread_end_i) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(buffer_i.data()) + unread_begin_i;
    std::size_t used = 0;
    const ws_decode_result result = ws_decode(
        frame_state_i, frame_i, data, unread_end_i - unread_begin_i,
        [this](ws_frame& frame) { return handle_frame(frame); }, &used);
    if (result == ws_decode_result::too_large) {
      VQLOG(status) << "WS: Frame of " << frame_i.payload_length() << " bytes refused.";
      close_with(1009);
      return;
    }
    if (result == ws_decode_result::reserved_bits) {
      VQLOG(warning) << "WS: A frame with reserved bits set (an extension never agreed on): the connection fails.";
      close_with(1002);
      return;
    }
    if (result == ws_decode_result::need_more) break;
    unread_begin_i += used;
    if (dropped_i || closing_i) return;
    // A message handed on: the next waits for its answer.
    read_paused_i = true;
    return;
  }
  unread_begin_i = unread_end_i = 0;
  start_read();
}

// Once a message's answer is written: the bytes after it, then the socket.
void connection::resume_reading() {
  if (!read_paused_i || rate_waiting_i || dropped_i || closing_i || unanswered_bytes_i > 0 || !outgoing_i.empty()) {
    return;
  }
  std::int64_t wait_ns = 0;
  if (!guest_turn(wait_ns)) {
    wait_for_rate(wait_ns, &connection::resume_reading);
    return;
  }
  read_paused_i = false;
  decode_unread();
}

bool connection::guest_turn(std::int64_t& wait_ns) {
  // After its wait the place is its own.
  if (std::exchange(rate_granted_i, false)) return true;
  return role_i != norvex::Role::view || manager_i.take_guest_message(client_i, monotonic_ns(), wait_ns);
}

void connection::wait_for_rate(std::int64_t wait_ns, void (connection::*then)()) {
  rate_waiting_i = true;
  auto self = shared_from_this();
  rate_timer_i.expires_after(std::chrono::nanoseconds(wait_ns));
  rate_timer_i.async_wait(boost::asio::bind_executor(strand_i, [self, then](const boost::system::error_code& e) {
    self->rate_waiting_i = false;
    if (e) return;
    self->rate_granted_i = true;
    ((*self).*then)();
  }));
}

// Counts each message's answer once, whichever way it comes.
void connection::answered(std::size_t& message_bytes) {
  unanswered_bytes_i -= message_bytes;
  message_bytes = 0;
  resume_reading();
}

bool connection::join_fragment(ws_frame& frame) {
  const std::uint16_t code = joiner_i.join(frame, budgets_i->memory, client_i);
  if (code == 0) return true;
  close_with(code);
  return false;
}

bool connection::handle_frame(ws_frame& frame) {
  // A client masks every frame it sends (RFC 6455 5.1).
  if (!frame.masked) {
    VQLOG(warning) << "WS: An unmasked frame from the client: the connection fails.";
    close_with(1002);
    return false;
  }
  // A control frame comes whole and short, between a message's frames too.
  const bool control = frame.type == close || frame.type == ping || frame.type == pong;
  if (control && (!frame.fin || frame.payload.size() > 125)) {
    VQLOG(warning) << "WS: A control frame fragmented or past 125 bytes: the connection fails.";
    close_with(1002);
    return false;
  }
  // Only a data message of a connection that agreed to compression comes
  // compressed, and says so on its first frame alone.
  if (frame.compressed && (!deflate_i || (frame.type != text && frame.type != binary))) {
    VQLOG(warning) << "WS: A compressed frame that was not agreed on: the connection fails.";
    close_with(1002);
    return false;
  }
  // A message in several frames is handled once its last frame is in,
  // whole: a compressed one inflates as one stream.
  if (frame.type == continuation || ((frame.type == text || frame.type == binary) && (!frame.fin || joiner_i.open()))) {
    if (!join_fragment(frame)) return false;
    if (!frame.fin) return true;
    joiner_i.finish(frame, budgets_i->memory, client_i);
  }
  // Text or binary, a compressed message is held to the frame cap once
  // inflated, and one that does not inflate fails the connection.
  // A plain text message is built once, straight from its bytes: every poll
  // of a page passes here.
  std::string message = frame.compressed || frame.type != text
                            ? std::string()
                            : std::string(reinterpret_cast<const char*>(frame.payload.data()), frame.payload.size());
  if (frame.compressed) {
    const ws_inflate_result inflated = ws_inflate(frame.payload, ws_frame_parser::max_payload, message);
    if (inflated != ws_inflate_result::ok) {
      VQLOG(status) << "WS: A compressed message "
                    << (inflated == ws_inflate_result::too_large ? "too large" : "that does not inflate")
                    << " refused.";
      close_with(inflated == ws_inflate_result::too_large ? 1009 : 1007);
      return false;
    }
  }
  switch (frame.type) {
    case text: {
      // A socket that broke its rules answers its last message and closes.
      if (closing_i || close_after_answer_i) return true;
      if (!websocket_fits(message)) close_after_answer_i = true;
      auto self = shared_from_this();
      auto pending = std::make_shared<std::size_t>(message.size());
      unanswered_bytes_i += message.size();
      try {
        handler_i.websocket().handle_request_ws(
            message, watch_i.login(), [self, pending](std::string text, norvex::BinaryResponse_t blocks) {
              auto answer = std::make_shared<std::vector<std::vector<std::uint8_t>>>();
              if (blocks) answer->swap(*blocks);
              boost::asio::post(self->strand_i, [self, pending, text = std::move(text), answer]() mutable {
                self->queue_answer(std::move(text), *answer);
                self->answered(*pending);
                self->watch_i.active(monotonic_ns());
                if (self->close_after_answer_i && !self->closing_i) self->close_with(1008);
              });
            });
      } catch (...) {
        VQLOG(error) << "WebSocket message failed: " << boost::current_exception_diagnostic_information();
        norvex::BinaryResponse_t blocks(new std::vector<std::vector<std::uint8_t>>());
        websocket_route::error_chunk(blocks, 500, "HTTP Server: the message could not be handled.");
        queue_answer(std::string(), *blocks);
        answered(*pending);
        if (close_after_answer_i && !closing_i) close_with(1008);
      }
      // The next message waits for this one's answer.
      return false;
    }
    case ping: {
      ws_frame answer;
      answer.type = pong;
      answer.payload = frame.payload;
      queue_frame(std::move(answer));
      return true;
    }
    case pong: return true;
    case close: {
      dropped_i = true;
      VQLOG(status) << "WS: Connection closed by the client.";
      boost::system::error_code ignored;
      socket_i.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
      manager_i.stop(shared_from_this());
      return false;
    }
    default:
      VQLOG(status) << "WS: Received unexpected frame type " << static_cast<int>(frame.type) << " - ignored.";
      return true;
  }
}

// The close frame with its status code; reading ends, and the connection
// once the frame is written.
void connection::close_with(std::uint16_t code) {
  ws_frame frame;
  frame.type = close;
  frame.payload = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF)};
  closing_i = true;
  queue_frame(std::move(frame));
}

namespace {

ws_frame binary_frame(std::vector<std::uint8_t>& bytes) {
  ws_frame frame;
  frame.type = binary;
  frame.payload.swap(bytes);
  return frame;
}

}  // namespace

// A message of a few bytes gains nothing from compression; one that cannot
// be deflated, or that deflating would not make smaller, goes as it is: the
// server then pays only the one fast pass (level 1) that found it out, and
// the client nothing. A browser hands a plain message of a quiet socket to
// its page a kilobyte at a time, each piece a task of the page's renderer; a
// compressed one it inflates first and hands over whole, so a scope's canvas
// block costs the page one task instead of dozens.
void connection::deflate_frame(ws_frame& frame) {
  if (!deflate_i || frame.payload.size() < kLeastDeflated) return;
  std::vector<std::uint8_t> packed;
  if (!deflater_i.deflate(frame.payload.data(), frame.payload.size(), packed)) return;
  if (packed.size() >= frame.payload.size()) return;
  frame.payload.swap(packed);
  frame.compressed = true;
}

// Answers go out in the order of their messages: a session's strand answers
// them one after the other, and each answer is posted to this strand. An
// answer is its text frame, then one binary frame per block, all queued
// before the write starts so that they leave in one write: a poll reply
// names its blocks, and the page holds the text until they are in, so that
// one display frame draws the whole answer.
void connection::queue_answer(std::string text, std::vector<std::vector<std::uint8_t>>& blocks) {
  ws_frame frame;
  frame.payload.assign(text.begin(), text.end());
  deflate_frame(frame);
  if (!enqueue_frame(std::move(frame))) return;
  for (std::vector<std::uint8_t>& block : blocks) {
    ws_frame binary = binary_frame(block);
    deflate_frame(binary);
    if (!enqueue_frame(std::move(binary))) return;
  }
  if (writing_frames_i == 0) write_queued_frames();
}

void connection::queue_text_frame(const std::stringstream& text) {
  ws_frame frame;
  const std::string body = text.str();
  frame.payload.assign(body.begin(), body.end());
  queue_frame(std::move(frame));
}

void connection::queue_binary_frame(std::vector<std::uint8_t>& bytes) { queue_frame(binary_frame(bytes)); }

void connection::queue_frame(ws_frame&& frame) {
  if (enqueue_frame(std::move(frame)) && writing_frames_i == 0) write_queued_frames();
}

bool connection::enqueue_frame(ws_frame&& frame) {
  if (dropped_i) return false;
  const std::size_t size = frame.payload.size();
  if (queued_bytes_i + size > limits_i.max_queued_bytes || !budgets_i->replies.take(reply_owner(), size)) {
    // Logged now and then: a client that reads nothing may open many.
    static std::atomic<std::uint64_t> refused{0};
    if (refused++ % 100 == 0) {
      VQLOG(warning) << "WS: the client has not taken " << queued_bytes_i << " bytes of this socket's replies and "
                     << budgets_i->replies.held() << " of all; the connection is closed (" << refused << " so far).";
    }
    drop();
    return false;
  }
  queued_bytes_i += size;
  queued_peak_i = std::max(queued_peak_i, queued_bytes_i);
  outgoing_i.push_back(std::move(frame));
  return true;
}

template <typename Buffers>
void connection::write_watched(const Buffers& buffers) {
  auto self = shared_from_this();
  const bool armed = writing_i;
  writing_i = true;
  moved_at_i = monotonic_ns();
  if (!armed) arm_stall_timer(static_cast<std::int64_t>(limits_i.stall_seconds * 1e9));
  // Asked before each part is written, with what the client took so far.
  std::size_t taken = 0;
  const auto moving = [this, taken](const boost::system::error_code& e, std::size_t transferred) mutable {
    if (transferred != taken) {
      taken = transferred;
      moved_at_i = monotonic_ns();
    }
    return e ? std::size_t{0} : std::size_t{65536};
  };
  boost::asio::async_write(
      socket_i, buffers, moving,
      boost::asio::bind_executor(strand_i, [self](const boost::system::error_code& e, std::size_t) {
        self->writing_i = false;
        self->handle_write(e);
      }));
}

// Looked at again when the stall time would end: a write whose client took
// nothing of it meanwhile closes the connection.
void connection::arm_stall_timer(std::int64_t wait_ns) {
  auto self = shared_from_this();
  stall_timer_i.expires_after(std::chrono::nanoseconds(wait_ns));
  stall_timer_i.async_wait(boost::asio::bind_executor(strand_i, [self](const boost::system::error_code& e) {
    if (e || !self->writing_i || self->dropped_i) return;
    const auto stall = static_cast<std::int64_t>(self->limits_i.stall_seconds * 1e9);
    const std::int64_t still = self->moved_at_i + stall - monotonic_ns();
    if (still > 0) {
      self->arm_stall_timer(still);
      return;
    }
    // Logged now and then: a client that reads nothing may open many.
    static std::atomic<std::uint64_t> stalled{0};
    if (stalled++ % 100 == 0) {
      VQLOG(warning) << "Closed a connection whose client took nothing of its reply for "
                     << self->limits_i.stall_seconds << " s (" << stalled << " so far).";
    }
    self->drop();
  }));
}

void connection::write_queued_frames() {
  // All frames queued so far in one write: an answer's text and its blocks.
  std::vector<boost::asio::const_buffer> buffers;
  for (ws_frame& frame : outgoing_i) {
    const std::vector<boost::asio::const_buffer> own = frame.to_buffers();
    buffers.insert(buffers.end(), own.begin(), own.end());
  }
  writing_frames_i = outgoing_i.size();
  write_watched(buffers);
}

void connection::write_reply() { write_watched(reply_i.to_buffers()); }

void connection::handle_write(const boost::system::error_code& e) {
  if (!e) {
    if (state_i == writing_upgrade) {
      state_i = websocket_open;
      watch_i.opened(monotonic_ns());
      if (handler_i.gate().required()) arm_websocket_check();
      std::stringstream opening;
      opening << "<vq></vq>";
      queue_text_frame(opening);
      start_read();
    } else if (state_i == websocket_open) {
      std::size_t written = 0;
      for (; writing_frames_i > 0; --writing_frames_i) {
        written += outgoing_i.front().payload.size();
        outgoing_i.pop_front();
      }
      queued_bytes_i -= written;
      budgets_i->replies.give_back(reply_owner(), written);
      if (!outgoing_i.empty()) {
        write_queued_frames();
      } else if (closing_i) {
        boost::system::error_code ignored;
        socket_i.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        manager_i.stop(shared_from_this());
      } else {
        resume_reading();
      }
    } else if (state_i == writing_bad_request) {
      linger();
      return;
    } else {
      boost::system::error_code ignored;
      socket_i.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    }
  }
  // A WebSocket's failed write ends it here: its reading waits for the
  // write, and would not see the client go.
  if (e == boost::asio::error::operation_aborted || (state_i == websocket_open && !e)) return;
  manager_i.stop(shared_from_this());
}

void connection::arm_websocket_check() {
  auto self = shared_from_this();
  idle_timer_i.expires_after(std::chrono::seconds(1));
  idle_timer_i.async_wait(boost::asio::bind_executor(strand_i, [self](const boost::system::error_code& e) {
    if (e || self->state_i != websocket_open || self->dropped_i || self->closing_i) return;
    self->check_websocket();
  }));
}

void connection::check_websocket() {
  const char* why = watch_i.why_close(handler_i.websocket(), limits_i, monotonic_ns(), unanswered_bytes_i != 0);
  if (why == nullptr) {
    arm_websocket_check();
    return;
  }
  VQLOG(status) << "WS: closed a WebSocket: " << why << ".";
  close_with(1008);
}

bool connection::websocket_fits(const std::string& message) {
  bool bound = false;
  if (!watch_i.fits(handler_i.websocket(), message, monotonic_ns(), bound)) return false;
  if (bound) manager_i.bind(shared_from_this(), watch_i.session());
  return true;
}

}  // namespace server
}  // namespace http
