#include "connection.hpp"

#include "LogText.hpp"
#include "VQLogger.hpp"
#include "request_handler.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/exception/diagnostic_information.hpp>

namespace http {
namespace server {

connection::connection(boost::asio::io_context& io, connection_manager& manager, request_handler& handler)
    : strand_i(boost::asio::make_strand(io)), socket_i(strand_i), manager_i(manager), handler_i(handler) {}

void connection::start() {
  state_i = reading_request;
  boost::system::error_code ignored;
  socket_i.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
  start_read();
}

void connection::stop() {
  auto self = shared_from_this();
  boost::asio::post(strand_i, [self] {
    boost::system::error_code ignored;
    self->socket_i.close(ignored);
  });
}

void connection::start_read() {
  auto self = shared_from_this();
  socket_i.async_read_some(boost::asio::buffer(buffer_i),
                           boost::asio::bind_executor(strand_i, [self](const boost::system::error_code& e,
                                                                       std::size_t bytes) {
                             self->handle_read(e, bytes);
                           }));
}

void connection::handle_read(const boost::system::error_code& e, std::size_t bytes) {
  if (e) {
    if (e != boost::asio::error::operation_aborted) manager_i.stop(shared_from_this());
    return;
  }
  if (state_i == reading_request) {
    handle_request_bytes(bytes);
  } else if (state_i == websocket_open) {
    handle_websocket_bytes(bytes);
  }
}

void connection::handle_request_bytes(std::size_t bytes) {
  boost::tribool result;
  std::tie(result, std::ignore) = parser_i.parse(request_i, buffer_i.data(), buffer_i.data() + bytes);
  if (boost::indeterminate(result)) {
    start_read();
    return;
  }
  if (!result) {
    state_i = writing_bad_request;
    reply_i = reply::stock_reply(parser_i.why() == request_parser::failure::body_too_large
                                     ? reply::payload_too_large
                                     : reply::bad_request);
    write_reply();
    return;
  }
  boost::system::error_code ec;
  const boost::asio::ip::tcp::endpoint local = socket_i.local_endpoint(ec);
  if (!ec) handler_i.set_local_endpoint(local.address().to_string(), local.port());
  const boost::asio::ip::tcp::endpoint peer = socket_i.remote_endpoint(ec);
  handler_i.set_peer_address(ec ? std::string() : peer.address().to_string());
  bool upgrade = false;
  try {
    upgrade = handler_i.handle_request(request_i, reply_i);
  } catch (...) {
    // Whatever a session's thread left behind must not end the server: this
    // request fails, the others go on.
    VQLOG(error) << "Request failed: " << boost::current_exception_diagnostic_information();
    reply_i = reply::stock_reply(reply::internal_server_error);
  }
  state_i = upgrade ? writing_upgrade : writing_reply;
  write_reply();
}

void connection::handle_websocket_bytes(std::size_t bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(buffer_i.data());
  const ws_decode_result result =
      ws_decode(frame_state_i, frame_i, data, bytes, [this](ws_frame& frame) { return handle_frame(frame); });
  if (result == ws_decode_result::need_more) {
    start_read();
  } else if (result == ws_decode_result::too_large) {
    VQLOG(status) << "WS: Frame of " << frame_i.payload_length() << " bytes refused.";
    close_with(1009);
  }
}

bool connection::handle_frame(ws_frame& frame) {
  switch (frame.type) {
    case text: {
      const std::string message(frame.payload.begin(), frame.payload.end());
      std::stringstream out;
      norvex::BinaryResponse_t blocks(new std::vector<std::vector<std::uint8_t>>());
      try {
        handler_i.handle_request_ws(message, out, blocks);
      } catch (...) {
        VQLOG(error) << "WebSocket message failed: " << boost::current_exception_diagnostic_information();
        request_handler::error_chunk(blocks, 500, "HTTP Server: the message could not be handled.");
      }
      queue_text_frame(out);
      for (std::vector<std::uint8_t>& block : *blocks) queue_binary_frame(block);
      return true;
    }
    case ping:
    case pong:
      return true;
    case close: {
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

void connection::queue_text_frame(const std::stringstream& text) {
  ws_frame frame;
  const std::string body = text.str();
  frame.payload.assign(body.begin(), body.end());
  queue_frame(std::move(frame));
}

void connection::queue_binary_frame(std::vector<std::uint8_t>& bytes) {
  ws_frame frame;
  frame.type = binary;
  frame.payload.swap(bytes);
  queue_frame(std::move(frame));
}

void connection::queue_frame(ws_frame&& frame) {
  const bool idle = outgoing_i.empty();
  outgoing_i.push_back(std::move(frame));
  if (idle) write_front_frame();
}

void connection::write_reply() {
  auto self = shared_from_this();
  boost::asio::async_write(socket_i, reply_i.to_buffers(),
                           boost::asio::bind_executor(strand_i, [self](const boost::system::error_code& e,
                                                                       std::size_t) { self->handle_write(e); }));
}

void connection::write_front_frame() {
  auto self = shared_from_this();
  boost::asio::async_write(socket_i, outgoing_i.front().to_buffers(),
                           boost::asio::bind_executor(strand_i, [self](const boost::system::error_code& e,
                                                                       std::size_t) { self->handle_write(e); }));
}

void connection::handle_write(const boost::system::error_code& e) {
  if (!e) {
    if (state_i == writing_upgrade) {
      state_i = websocket_open;
      std::stringstream opening;
      opening << "<vq></vq>";
      queue_text_frame(opening);
      start_read();
    } else if (state_i == websocket_open) {
      outgoing_i.pop_front();
      if (!outgoing_i.empty()) {
        write_front_frame();
      } else if (closing_i) {
        boost::system::error_code ignored;
        socket_i.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        manager_i.stop(shared_from_this());
      }
    } else {
      boost::system::error_code ignored;
      socket_i.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    }
  }
  if (e == boost::asio::error::operation_aborted || state_i == websocket_open) return;
  manager_i.stop(shared_from_this());
}

void connection_manager::start(const connection_ptr& c) {
  std::lock_guard<std::mutex> lock(mutex_i);
  connections_i.insert(c);
  c->start();
}

void connection_manager::stop(const connection_ptr& c) {
  std::lock_guard<std::mutex> lock(mutex_i);
  connections_i.erase(c);
  c->stop();
}

void connection_manager::stop_all() {
  std::lock_guard<std::mutex> lock(mutex_i);
  for (const connection_ptr& c : connections_i) c->stop();
  connections_i.clear();
}

std::size_t connection_manager::size() {
  std::lock_guard<std::mutex> lock(mutex_i);
  return connections_i.size();
}

}  // namespace server
}  // namespace http
