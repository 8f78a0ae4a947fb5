/*
 * Runs the listening socket and its I/O loop: the constructor binds and queues the first accept,
 * run() serves until no work is left, and stop() ends the sessions and then closes the sockets.
 * One connection object waits in new_connection_i for the next client; once taken, it goes to the
 * connection manager and a fresh one replaces it. The acceptor, the retry timer and the
 * connections belong to the thread inside run(), so stop() posts their closing there while the
 * loop runs.
 */
#include "server.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"
#include "client_address.hpp"

#include <boost/asio/post.hpp>
#include <boost/format.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <future>

namespace http {
namespace server {

namespace {

std::string error_text(const boost::system::error_code& e) {
  return std::string(e.category().name()) + ":" + std::to_string(e.value()) + " - " + e.message();
}

}  // namespace

namespace {

// Never more connections than the process has descriptors for, with room
// kept for the sessions' own (data-server connection, log files) and the
// program's.
connection_limits within_descriptors(connection_limits limits, std::size_t max_sessions) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return limits;
  // With 1024 descriptors and 20 sessions, 64 + 80 = 144 are kept and 880 connections remain. The
  // comparison comes before the subtraction because the values are unsigned and would wrap; a low
  // limit still leaves 16 connections.
  const std::size_t kept = 64 + 4 * max_sessions;
  const std::size_t usable = files.rlim_cur > kept + 16 ? static_cast<std::size_t>(files.rlim_cur) - kept : 16;
  limits.max_connections = std::min(limits.max_connections, usable);
  // The smaller limits follow from the total just lowered, so the order matters: with 880
  // connections, at most 440 may be without a login, and one client's share of those cannot exceed
  // that.
  limits.max_unproven = std::min(limits.max_unproven, limits.max_connections / 2);
  limits.max_unproven_per_client = std::min(limits.max_unproven_per_client, limits.max_unproven);
  limits.max_view_per_client = std::min(limits.max_view_per_client, limits.max_connections / 2);
  limits.max_full_per_client = std::min(limits.max_full_per_client, limits.max_connections);
  return limits;
}

server_options with_timeout(double session_timeout_seconds) {
  server_options options;
  options.session_timeout_seconds = session_timeout_seconds;
  return options;
}

}  // namespace

server::server(const norvex::WebServerProperties& properties, norvex::HTTPSessionFactory factory,
               double session_timeout_seconds)
    : server(properties, std::move(factory), with_timeout(session_timeout_seconds)) {}

server::server(const norvex::WebServerProperties& properties, norvex::HTTPSessionFactory factory,
               const server_options& options)
    : acceptor_i(io_context_i),
      limits_i(within_descriptors(options.connections, options.max_sessions)),
      budgets_i(std::make_shared<body_budgets>(limits_i)),
      connection_manager_i(limits_i),
      new_connection_i(),
      request_handler_i(properties, options.session_timeout_seconds, std::move(factory), options.max_sessions),
      accept_retry_i(io_context_i) {
  // The registry counts in nanoseconds of the monotonic clock, so 2.5 s become 2500000000.
  request_handler_i.sessions().set_status_grace(static_cast<std::int64_t>(options.status_grace_seconds * 1e9));
  // Made in the body because a connection is given the manager, the handler, the limits and the
  // budgets, which must exist by then.
  new_connection_i = next_connection();
  boost::asio::ip::tcp::resolver resolver(io_context_i);
  const boost::asio::ip::tcp::endpoint endpoint = *resolver
                                                       .resolve(boost::asio::ip::tcp::v4(), properties.ip,
                                                                std::to_string(properties.port),
                                                                boost::asio::ip::tcp::resolver::all_matching)
                                                       .begin();
  acceptor_i.open(endpoint.protocol());
  // Has to be set before bind; otherwise a restart can fail while connections of the previous run
  // linger in TIME_WAIT.
  acceptor_i.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true));
  boost::system::error_code ec;
  // Binds with an error code instead of throwing, so that the message can name the port and the
  // likely causes.
  acceptor_i.bind(endpoint, ec);
  if (ec) {
    const std::string text =
        "VQSocketException\nbind: " + ec.message() +
        (boost::format("\n\nAn error occurred that prevented the Corvix Web Server from running properly. Possible "
                       "causes:\n- Another application on the computer is using port %1%.\n- The firewall or "
                       "anti-virus program is restricting access to port %1%.\n") %
         properties.port)
            .str();
    VQ_THROW(norvex::VQSocketException(text));
  }
  acceptor_i.listen(boost::asio::socket_base::max_listen_connections);
  // Asked back from the socket, since with port 0 the system picks one. The handler learns it
  // before the first accept, so no request is handled without it.
  port_i = acceptor_i.local_endpoint().port();
  request_handler_i.set_listen_port(port_i);
  VQLOG(status) << "Connections: at most " << limits_i.max_connections << ", of them " << limits_i.max_unproven
                << " without a login (" << limits_i.max_unproven_per_client << " of one client), "
                << limits_i.max_view_per_client << " of a view-only login of one client and "
                << limits_i.max_full_per_client << " of a full one.";
  start_accept();
}

server::~server() {
  stop();
  VQLOG(status) << "Server deconstruction end " << std::string(46, '#');
}

connection_ptr server::next_connection() {
  return std::make_shared<connection>(io_context_i, connection_manager_i, request_handler_i, limits_i, budgets_i);
}

void server::start_accept() {
  // Exactly one accept is pending at a time, and it fills the socket of new_connection_i; that
  // object must stay in place until the handler has run.
  acceptor_i.async_accept(new_connection_i->socket(), [this](const boost::system::error_code& e) { handle_accept(e); });
}

void server::handle_accept(const boost::system::error_code& e) {
  if (!e) {
    boost::system::error_code ec;
    const boost::asio::ip::tcp::endpoint peer = new_connection_i->socket().remote_endpoint(ec);
    // The peer may be gone already, in which case the address is empty. The client is set before
    // the start, so the manager has it when it takes the connection.
    new_connection_i->set_client(client_of(ec ? std::string() : peer.address().to_string()));
    connection_manager_i.start(new_connection_i);
    new_connection_i = next_connection();
    start_accept();
    return;
  }
  VQLOG(status) << "handle_accept got an error " << error_text(e);
  // Aborted means that the acceptor was closed; a retry would only fail again.
  if (e == boost::asio::error::operation_aborted || stopping_i) return;
  // Out of descriptors or a connection reset before it was taken: accepting
  // goes on once the moment has passed.
  accept_retry_i.expires_after(std::chrono::milliseconds(100));
  accept_retry_i.async_wait([this](const boost::system::error_code& timer_error) {
    // Checked again, as a stop may have come during the wait.
    if (!timer_error && !stopping_i && acceptor_i.is_open()) start_accept();
  });
}

void server::run() {
  running_i = true;
  boost::system::error_code ec;
  // Blocks until the context has no work left, which handle_stop brings about by cancelling the
  // timer and closing the sockets.
  io_context_i.run(ec);
  running_i = false;
  if (ec) VQLOG(status) << "io_service stopped with an error " << error_text(ec);
}

void server::handle_stop() {
  // Set first, so that handlers still to run see it and start no new accept.
  stopping_i = true;
  boost::system::error_code ignored;
  accept_retry_i.cancel();
  acceptor_i.close(ignored);
  connection_manager_i.stop_all();
}

void server::stop() {
  // Sessions end before the sockets close, with a check every 50 ms up to the registry's time
  // limit. This happens outside the mutex, which guards only the closing below.
  request_handler_i.sessions().terminate_all_bounded(session_registry::stop_wait_seconds, 50);
  {
    std::lock_guard<std::mutex> lock(stop_mutex_i);
    // The acceptor and the connections belong to the I/O thread while it runs.
    bool done = false;
    if (running_i) {
      // Shared with the posted handler, which may run only after the wait below has given up and
      // this scope has ended.
      auto finished = std::make_shared<std::promise<void>>();
      std::future<void> closed = finished->get_future();
      boost::asio::post(io_context_i, [this, finished] {
        handle_stop();
        finished->set_value();
      });
      done = closed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
      if (!done && running_i) VQLOG(error) << "Server::stop: the I/O thread did not take the stop within 10 s.";
    }
    // Closes directly when no loop runs, or when it ended before taking the posted handler. If the
    // loop still runs after the 10 s, nothing is touched from this thread.
    if (!done && !running_i) handle_stop();
  }
  VQLOG(status) << "Server::stop was called " << std::string(45, '*');
}

}  // namespace server
}  // namespace http
