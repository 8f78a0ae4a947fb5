#pragma once
// The two servers of the web benchmarks and their clients: the web server
// with fixture browser sessions (which answer a poll at once), and the plain
// reference, a minimal Boost.Beast server that answers with fixed bytes: an
// HTTP/1.0 reply for every request, and on "/ws" a WebSocket that answers
// every text message with one text message. Both run one I/O thread.

#include "BenchInstructionCount.hpp"
#include "BenchSessionClient.hpp"
#include "FixtureSession.hpp"
#include "WebServerProperties.hpp"
#include "server.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace norvex {
namespace bench {

namespace beast = boost::beast;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Sends one request and reads the reply to the server's close; the reply's
// size, 0 when the status is not 200.
inline std::size_t httpRoundTrip(std::uint16_t port, const std::string& request) {
  const int fd = connectLoopback(port);
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  char buffer[32768];
  std::size_t total = 0;
  bool ok = false;
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    if (total == 0) ok = std::string(buffer, static_cast<std::size_t>(n)).find(" 200 ") != std::string::npos;
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok ? total : 0;
}

// One `exchange` per iteration, which returns the size of its reply (0 when
// it failed): requests and bytes per second.
template <typename Exchange>
void runExchanges(benchmark::State& state, Exchange exchange) {
  std::size_t bytes = 0;
  CountedLoop counted(state);
  for (auto _ : state) {
    counted.iteration();
    const std::size_t got = exchange();
    if (got == 0) {
      state.SkipWithError("request failed");
      break;
    }
    bytes += got;
  }
  CountedLoop::done(state);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The whole reply of one request, to the server's close.
inline std::string httpExchange(std::uint16_t port, const std::string& request, std::uint32_t from = INADDR_LOOPBACK) {
  const int fd = connectLoopback(port, from);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

inline std::string httpBody(const std::string& reply) {
  const std::size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// The benchmarks' servers: the web server takes every loopback address for
// one client, which may hold half of its sessions; room for 20 pages at once.
inline http::server::server_options benchServerOptions() {
  http::server::server_options options;
  options.max_sessions = 64;
  return options;
}

// A new browser session of the web server: its access token. `client`
// numbers the page's client: a few sessions each come from their own
// loopback address.
inline std::string newSessionToken(std::uint16_t port, unsigned client = 0) {
  const std::string reply = httpExchange(port, "GET / HTTP/1.0\r\n\r\n",
                                         INADDR_LOOPBACK + static_cast<std::uint32_t>(client / 8));
  const std::string key = "data-token=\"";
  const std::size_t at = reply.find(key);
  if (at == std::string::npos) throw std::runtime_error("no session: " + reply.substr(0, 200));
  return reply.substr(at + key.size(), 32);
}

inline std::string pollRequest(const std::string& token, const std::string& commands) {
  return "POST /pollAJAX HTTP/1.0\r\nvqSessionId: " + token + "\r\nContent-Length: " + std::to_string(commands.size()) +
         "\r\n\r\n" + commands;
}

inline std::string pollMessage(const std::string& token, const std::string& commands) {
  return "vqSessionId:" + token + "\ndata:" + commands;
}

// A WebSocket client as a browser page polls: one text message out, one text
// message back. `opening`: the server opens the socket with a message of its
// own (the web server sends an empty reply), which is read first.
class WebSocketClient {
public:
  WebSocketClient(std::uint16_t port, bool opening) : socket_i(io_i) {
    socket_i.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    socket_i.next_layer().set_option(tcp::no_delay(true));
    socket_i.set_option(beast::websocket::stream_base::decorator([](beast::websocket::request_type& request) {
      request.set(beast::http::field::sec_websocket_protocol, "vq-ui-protocol");
    }));
    // As a browser names the host: with the port, which the server checks.
    socket_i.handshake("127.0.0.1:" + std::to_string(port), "/ws");
    socket_i.text(true);
    if (opening) socket_i.read(buffer_i);
  }
  ~WebSocketClient() {
    beast::error_code ignored;
    socket_i.close(beast::websocket::close_code::normal, ignored);
  }
  // The reply's size.
  std::size_t poll(const std::string& message) {
    socket_i.write(asio::buffer(message));
    buffer_i.clear();
    socket_i.read(buffer_i);
    return buffer_i.size();
  }
  std::string reply() const { return beast::buffers_to_string(buffer_i.data()); }

private:
  asio::io_context io_i;
  beast::websocket::stream<tcp::socket> socket_i;
  beast::flat_buffer buffer_i;
};

// The plain reference: answers every request with fixed bytes and closes;
// upgrades "/ws" to a WebSocket that answers each message with `pollBody`.
class BeastServer {
public:
  BeastServer(std::string fileBody, std::string pollBody)
      : file_i(std::move(fileBody)),
        poll_i(std::move(pollBody)),
        acceptor_i(io_i, {asio::ip::make_address("127.0.0.1"), 0}) {
    port = acceptor_i.local_endpoint().port();
    accept();
    thread_i = std::thread([this] { io_i.run(); });
  }
  ~BeastServer() {
    io_i.stop();
    thread_i.join();
  }
  BeastServer(const BeastServer&) = delete;
  BeastServer& operator=(const BeastServer&) = delete;
  std::uint16_t port = 0;

private:
  struct Socket : std::enable_shared_from_this<Socket> {
    Socket(beast::tcp_stream stream, const BeastServer& owner) : socket(std::move(stream)), server(owner) {}
    beast::websocket::stream<beast::tcp_stream> socket;
    const BeastServer& server;
    beast::flat_buffer buffer;

    void start(const beast::http::request<beast::http::string_body>& request) {
      socket.set_option(beast::websocket::stream_base::decorator([](beast::websocket::response_type& response) {
        response.set(beast::http::field::sec_websocket_protocol, "vq-ui-protocol");
      }));
      auto self = shared_from_this();
      socket.async_accept(request, [self](beast::error_code ec) {
        if (!ec) self->read();
      });
    }
    void read() {
      auto self = shared_from_this();
      socket.async_read(buffer, [self](beast::error_code ec, std::size_t) {
        if (ec) return;
        self->buffer.consume(self->buffer.size());
        self->socket.text(true);
        self->socket.async_write(asio::buffer(self->server.poll_i), [self](beast::error_code written, std::size_t) {
          if (!written) self->read();
        });
      });
    }
  };

  struct Session : std::enable_shared_from_this<Session> {
    Session(tcp::socket socket, const BeastServer& owner) : stream(std::move(socket)), server(owner) {}
    beast::tcp_stream stream;
    const BeastServer& server;
    beast::flat_buffer buffer;
    beast::http::request<beast::http::string_body> request;
    beast::http::response<beast::http::string_body> response;

    void start() {
      auto self = shared_from_this();
      beast::http::async_read(stream, buffer, request, [self](beast::error_code ec, std::size_t) {
        if (ec) return;
        if (beast::websocket::is_upgrade(self->request)) {
          std::make_shared<Socket>(std::move(self->stream), self->server)->start(self->request);
          return;
        }
        self->answer();
      });
    }
    void answer() {
      const bool poll = request.target().starts_with("/pollAJAX");
      response.version(10);
      response.result(beast::http::status::ok);
      response.set(beast::http::field::content_type, poll ? "application/xhtml+xml" : "text/plain");
      response.set(beast::http::field::cache_control, poll ? "no-cache, no-store" : "max-age=20000, must-revalidate");
      response.body() = poll ? server.poll_i : server.file_i;
      response.keep_alive(false);
      response.prepare_payload();
      auto self = shared_from_this();
      beast::http::async_write(stream, response, [self](beast::error_code, std::size_t) {
        beast::error_code ignored;
        self->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
      });
    }
  };

  void accept() {
    acceptor_i.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (!ec) {
        socket.set_option(tcp::no_delay(true));
        std::make_shared<Session>(std::move(socket), *this)->start();
      }
      accept();
    });
  }

  std::string file_i;
  std::string poll_i;
  asio::io_context io_i;
  tcp::acceptor acceptor_i;
  std::thread thread_i;
};

// The web server with fixture sessions (no device), serving `folder`.
struct WebServer {
  explicit WebServer(const std::string& folder)
      : properties("127.0.0.1", 0, true, "127.0.0.1", 8005, folder, folder + "/setting", folder, 255, 5, ""),
        server(properties, norvex::test::makeFixtureSession, benchServerOptions()) {
    thread = std::thread([this] { server.run(); });
  }
  ~WebServer() {
    server.stop();
    thread.join();
  }
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;
  norvex::WebServerProperties properties;
  http::server::server server;
  std::thread thread;
};

}  // namespace bench
}  // namespace norvex
