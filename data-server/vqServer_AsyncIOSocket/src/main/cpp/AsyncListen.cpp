#include "AsyncListen.hpp"

#include "HandleTCPIP.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace norvex {
namespace impl {

class AsyncListenImpl : public std::enable_shared_from_this<AsyncListenImpl> {
public:
  using tcp = boost::asio::ip::tcp;

  AsyncListenImpl(std::uint32_t port, bool open) : port_i(checkedPort(port)), open_i(open) {
    pending_i = std::make_shared<HandleTCPIP>();
    acceptor_i = openAcceptor(open);
  }

  void setOpen(bool open) {
    std::lock_guard<std::mutex> lock(lock_i);
    if (open == open_i) {
      refusedMode_i.reset();
      return;
    }
    // A mode whose address could not be bound is tried again only after the
    // requested mode has changed, so a refused bind is logged once.
    if (refusedMode_i && *refusedMode_i == open) return;
    // The old acceptor must release the port before the new address is bound.
    closeAcceptor();
    try {
      acceptor_i = openAcceptor(open);
      open_i = open;
      refusedMode_i.reset();
      VQLOG(status) << "AsyncListen: Listening on " << addressOf(open) << " port " << port_i << ".";
      return;
    } catch (const boost::system::system_error& e) {
      VQLOG(error) << "AsyncListen: Could not listen on " << addressOf(open) << " port " << port_i << ": " << e.what()
                   << ". Keeping " << addressOf(open_i) << ".";
      refusedMode_i = open;
    }
    reopenCurrent();
  }

  bool isOpen() const {
    std::lock_guard<std::mutex> lock(lock_i);
    return open_i;
  }

  void accept() {
    std::lock_guard<std::mutex> lock(lock_i);
    if (closed_i || acceptPending_i) return;
    if (!acceptor_i) {
      reopenCurrent();
      if (!acceptor_i) return;
    }
    startAccept();
  }

  std::vector<std::shared_ptr<HandleTCPIP>> take() {
    // The handlers take the lock themselves: it must not be held here.
    ioService_i.restart();
    ioService_i.poll();
    std::vector<std::shared_ptr<HandleTCPIP>> taken;
    std::lock_guard<std::mutex> lock(lock_i);
    taken.swap(accepted_i);
    return taken;
  }

  void waitForAccept(std::chrono::milliseconds limit) {
    bool pending = false;
    {
      std::lock_guard<std::mutex> lock(lock_i);
      pending = acceptPending_i && !closed_i;
    }
    // Without an outstanding accept the event loop has nothing to wait for
    // and would return at once.
    if (!pending) {
      std::this_thread::sleep_for(limit);
      return;
    }
    ioService_i.restart();
    ioService_i.run_one_for(limit);
  }

  void close() {
    std::lock_guard<std::mutex> lock(lock_i);
    closed_i = true;
    if (acceptor_i) {
      boost::system::error_code ignored;
      acceptor_i->cancel(ignored);
    }
  }

  std::uint16_t localPort() const {
    std::lock_guard<std::mutex> lock(lock_i);
    if (!acceptor_i) return 0;
    boost::system::error_code error;
    const auto endpoint = acceptor_i->local_endpoint(error);
    return error ? 0 : endpoint.port();
  }

private:
  static std::uint16_t checkedPort(std::uint32_t port) {
    if (port > 0xFFFF) VQ_THROW(VQOutOfRangeException("Port " + std::to_string(port) + " is out of range."));
    return static_cast<std::uint16_t>(port);
  }

  static const char* addressOf(bool open) { return open ? "0.0.0.0" : "127.0.0.1"; }

  std::unique_ptr<tcp::acceptor> openAcceptor(bool open) {
    const tcp::endpoint endpoint(boost::asio::ip::make_address_v4(addressOf(open)), port_i);
    auto acceptor = std::make_unique<tcp::acceptor>(ioService_i);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen(128);
    return acceptor;
  }

  // Called with the lock held. The aborted accept completes at the next take.
  void closeAcceptor() {
    if (!acceptor_i) return;
    boost::system::error_code ignored;
    acceptor_i->close(ignored);
    acceptor_i.reset();
  }

  // Called with the lock held, after the acceptor was closed.
  void reopenCurrent() {
    try {
      acceptor_i = openAcceptor(open_i);
      if (reopenFailed_i) VQLOG(status) << "AsyncListen: Listening again on " << addressOf(open_i) << ".";
      reopenFailed_i = false;
    } catch (const boost::system::system_error& e) {
      if (!reopenFailed_i) {
        VQLOG(error) << "AsyncListen: Could not listen on " << addressOf(open_i) << " port " << port_i << ": "
                     << e.what() << ". Will retry.";
      }
      reopenFailed_i = true;
    }
  }

  // Called with the lock held.
  void startAccept() {
    auto socket = pending_i;
    std::weak_ptr<AsyncListenImpl> self = weak_from_this();
    acceptor_i->async_accept(socket->socket(), [self, socket](const boost::system::error_code& error) {
      if (auto listener = self.lock()) listener->handleAccept(error, socket);
    });
    acceptPending_i = true;
  }

  void handleAccept(const boost::system::error_code& error, const std::shared_ptr<HandleTCPIP>& socket) {
    std::lock_guard<std::mutex> lock(lock_i);
    if (!error) {
      // The session's handshake says who came, in the one line a
      // connection has at the default level.
      VQLOG(debug) << "AsyncListen: Got an accept.";
      accepted_i.push_back(socket);
      pending_i = std::make_shared<HandleTCPIP>();
      acceptPending_i = false;
      // Connections that are ready together are all accepted within one take.
      if (!closed_i && acceptor_i) startAccept();
      return;
    }
    acceptPending_i = false;
    if (socket->socket().is_open()) {
      boost::system::error_code ignored;
      socket->socket().close(ignored);
    }
    if (error == boost::system::errc::timed_out) {
      VQLOG(status) << "AsyncListen: Timeout";
    } else if (error == boost::system::errc::already_connected) {
      VQLOG(status) << "AsyncListen: Already connected";
    } else if (error == boost::asio::error::operation_aborted) {
      // The acceptor was closed: the server stops or moves to another port.
      VQLOG(debug) << "AsyncListen: " << error.message();
    } else {
      VQLOG(warning) << "AsyncListen: " << error.message() << ", " << error.category().name();
    }
  }

  // Declared first so that the acceptor is destroyed before its event loop.
  boost::asio::io_context ioService_i;
  std::uint16_t port_i;
  bool open_i;
  std::optional<bool> refusedMode_i;
  bool reopenFailed_i = false;
  bool closed_i = false;
  bool acceptPending_i = false;
  std::shared_ptr<HandleTCPIP> pending_i;
  std::vector<std::shared_ptr<HandleTCPIP>> accepted_i;
  std::unique_ptr<tcp::acceptor> acceptor_i;
  mutable std::mutex lock_i;
};

}  // namespace impl

AsyncListen::AsyncListen(std::uint32_t port, bool open) : impl_i(std::make_shared<impl::AsyncListenImpl>(port, open)) {}

AsyncListen::~AsyncListen() = default;

void AsyncListen::setOpen(bool open) { impl_i->setOpen(open); }
bool AsyncListen::isOpen() const { return impl_i->isOpen(); }
void AsyncListen::accept() { impl_i->accept(); }
std::vector<std::shared_ptr<HandleTCPIP>> AsyncListen::take() { return impl_i->take(); }
void AsyncListen::waitForAccept(std::chrono::milliseconds limit) { impl_i->waitForAccept(limit); }
void AsyncListen::close() { impl_i->close(); }
std::uint16_t AsyncListen::localPort() const { return impl_i->localPort(); }

}  // namespace norvex
