#pragma once
// The web server's network front: binds and listens when constructed, runs
// its I/O on the thread that calls run, and on stop ends the browser
// sessions, stops accepting and closes every connection.

#include "WebServerProperties.hpp"
#include "connection_manager.hpp"
#include "request_handler.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace http {
namespace server {

struct server_options {
  // Seconds without a request after which a browser session is stopped.
  double session_timeout_seconds = 180.0;
  // More browser sessions at once are refused with a page that says why.
  std::size_t max_sessions = session_registry::default_max_sessions;
  // How long an ended session's status record stays for the last reads.
  double status_grace_seconds = 60.0;
  connection_limits connections;
};

class server {
public:
  // Throws norvex::VQSocketException when the address cannot be bound, and
  // the I/O library's system error for the other set-up failures.
  explicit server(const norvex::WebServerProperties& properties,
                  norvex::HTTPSessionFactory factory = norvex::HTTPSessionFactory(),
                  double session_timeout_seconds = 180.0);
  server(const norvex::WebServerProperties& properties, norvex::HTTPSessionFactory factory,
         const server_options& options);
  ~server();
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  void run();
  // From another thread than run's.
  void stop();

  std::uint16_t port() const { return port_i; }
  request_handler& handler() { return request_handler_i; }
  // The browser sessions a stop asked to end that have not ended yet; from
  // any thread, also while stop waits in one of them.
  std::vector<std::string> sessions_not_ended() const { return request_handler_i.sessions().sessions_not_ended(); }

private:
  void start_accept();
  connection_ptr next_connection();
  void handle_accept(const boost::system::error_code& e);
  void handle_stop();

  boost::asio::io_context io_context_i;
  boost::asio::ip::tcp::acceptor acceptor_i;
  connection_limits limits_i;
  std::shared_ptr<body_budgets> budgets_i;
  connection_manager connection_manager_i;
  connection_ptr new_connection_i;
  request_handler request_handler_i;
  boost::asio::steady_timer accept_retry_i;
  std::mutex stop_mutex_i;
  std::atomic<bool> running_i{false};
  std::atomic<bool> stopping_i{false};
  std::uint16_t port_i = 0;
};

}  // namespace server
}  // namespace http
