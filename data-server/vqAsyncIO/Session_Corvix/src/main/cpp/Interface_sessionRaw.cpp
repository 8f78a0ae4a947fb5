#include "Interface_sessionRaw.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/asio/read_until.hpp>
#include <boost/system/system_error.hpp>

#include <exception>

namespace norvex {

namespace {
const char* const kConnectionHints =
    " Verify that:\n - Server is running;\n - Destination host is reachable;\n - Ports are open in firewalls;\n"
    " - Server OPEN mode is ON.";

// Shared between readLineSync and its handler, so that the handler never
// outlives what it writes to.
struct LineRead {
  std::string text;
  bool done = false;
  std::size_t length = 0;
  boost::system::error_code error;
};
}  // namespace

Interface_sessionRaw::Interface_sessionRaw() : handle_i(std::make_shared<HandleTCPIP>()) {}

Interface_sessionRaw::Interface_sessionRaw(std::shared_ptr<HandleTCPIP> accepted) : handle_i(std::move(accepted)) {
  if (!handle_i) VQ_THROW(VQSocketException("No connection handle to open the session on."));
  // As on the connecting side: a short reply written while streamed data is
  // still unacknowledged would otherwise wait for the peer's delayed ack.
  boost::system::error_code error;
  handle_i->socket().set_option(HandleTCPIP::tcp::no_delay(true), error);
  if (error) VQLOG(debug) << "No delay (IPPROTO_TCP/TCP_NODELAY) not set: " << error.message();
}

Interface_sessionRaw::~Interface_sessionRaw() {
  if (handle_i->socket().is_open()) handle_i->shutdownAndClose();
}

void Interface_sessionRaw::openDevice(const boost::asio::ip::tcp::endpoint& endpoint) {
  try {
    VQLOG(status) << "Opening session: " << endpoint.address().to_string();
    HandleTCPIP::tcp::socket& socket = handle_i->socket();
    socket.connect(endpoint);
    socket.set_option(HandleTCPIP::tcp::no_delay(true));
    socket.set_option(boost::asio::socket_base::reuse_address(true));
    log();
  } catch (const boost::system::system_error& e) {
    VQLOG(error) << "System error " << e.code() << " (" << e.code().message() << ") encountered during connection."
                 << kConnectionHints;
    VQ_THROW(VQSocketException(e.code().message()));
  } catch (const std::exception& e) {
    VQLOG(error) << "An error encountered during connection." << kConnectionHints;
    VQLOG(debug) << "Cause: " << e.what();
    VQ_THROW(VQSocketException());
  }
}

void Interface_sessionRaw::enableDevice() {
  batchA_i.setHandle(handle_i);
  batchB_i.setHandle(handle_i);
  readPool_i.setHandle(handle_i);
}

void Interface_sessionRaw::log() {
  HandleTCPIP::tcp::socket& socket = handle_i->socket();
  socket.set_option(boost::asio::socket_base::send_buffer_size(kSocketBufferSize));
  socket.set_option(boost::asio::socket_base::receive_buffer_size(kSocketBufferSize));
  boost::asio::socket_base::send_buffer_size sendSize;
  boost::asio::socket_base::receive_buffer_size receiveSize;
  HandleTCPIP::tcp::no_delay noDelay;
  socket.get_option(sendSize);
  socket.get_option(receiveSize);
  socket.get_option(noDelay);
  VQLOG(debug) << "Send buffer size (SOL_SOCKET/SO_SNDBUF): " << sendSize.value();
  VQLOG(debug) << "Receive buffer size (SOL_SOCKET/SO_RCVBUF): " << receiveSize.value();
  VQLOG(debug) << "No delay (IPPROTO_TCP/TCP_NODELAY): " << (noDelay.value() ? 1 : 0);
}

std::string Interface_sessionRaw::readLineSync(std::chrono::milliseconds timeout) {
  auto read = std::make_shared<LineRead>();
  boost::asio::async_read_until(handle_i->socket(), boost::asio::dynamic_buffer(read->text, kMaxLineLength), '\n',
                                [read](const boost::system::error_code& error, std::size_t length) {
                                  read->done = true;
                                  read->error = error;
                                  read->length = length;
                                });
  boost::asio::io_context& ioService = handle_i->ioService();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!read->done && std::chrono::steady_clock::now() < deadline) {
    ioService.restart();
    ioService.run_one_until(deadline);
  }
  if (!read->done) {
    boost::system::error_code ignored;
    handle_i->socket().cancel(ignored);
    while (!read->done) handle_i->runOne();  // the cancelled read completes at once
  }
  if (read->error == boost::asio::error::operation_aborted) {
    VQ_THROW(VQIOTimeoutException("No line received within " + std::to_string(timeout.count()) +
                                  " ms during readLineSync()."));
  }
  if (read->error == boost::asio::error::not_found) {
    VQ_THROW(
        VQIOException("Line longer than " + std::to_string(kMaxLineLength) + " bytes received during readLineSync()."));
  }
  if (read->error) BOOST_THROW_EXCEPTION(boost::system::system_error(read->error));
  read->text.resize(read->length - 1);
  return read->text;
}

}  // namespace norvex
