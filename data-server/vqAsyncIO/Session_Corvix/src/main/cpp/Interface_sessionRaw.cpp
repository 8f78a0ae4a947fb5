#include "Interface_sessionRaw.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/asio/read_until.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

namespace norvex {

namespace {
const char* const kConnectionHints =
    " Verify that:\n - Server is running;\n - Destination host is reachable;\n - Ports are open in firewalls;\n"
    " - Server OPEN mode is ON.";

// A server that is away is tried again and again (a web server's sessions
// each try while the data server restarts): its failure is said in full
// once, then counted, the count said at most once a minute and when the
// server answers again or another failure comes.
class RepeatedFailure {
public:
  static RepeatedFailure& ofProcess() {
    static RepeatedFailure failure;
    return failure;
  }

  // A try to `endpoint` while its failure is counted is said at debug.
  bool counting(const std::string& endpoint) {
    const std::lock_guard<std::mutex> lock(mutex_i);
    return endpoint_i == endpoint;
  }
  // True: the failure `what` of `endpoint` is to be said in full.
  bool failed(const std::string& endpoint, const std::string& what) {
    const std::lock_guard<std::mutex> lock(mutex_i);
    const auto now = std::chrono::steady_clock::now();
    if (endpoint != endpoint_i || what != what_i) {
      sayRepeats();
      endpoint_i = endpoint;
      what_i = what;
      since_i = now;
      return true;
    }
    ++repeats_i;
    if (now - since_i >= std::chrono::minutes(1)) {
      sayRepeats();
      since_i = now;
    }
    return false;
  }
  void connected(const std::string& endpoint) {
    const std::lock_guard<std::mutex> lock(mutex_i);
    if (endpoint != endpoint_i) return;
    sayRepeats();
    VQLOG(status) << "Connected to " << endpoint << " again.";
    endpoint_i.clear();
    what_i.clear();
  }

private:
  void sayRepeats() {
    if (repeats_i == 0) return;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since_i).count();
    VQLOG(error) << "Connecting to " << endpoint_i << " failed " << repeats_i << " more times in " << seconds << " s ("
                 << what_i << ").";
    repeats_i = 0;
  }

  std::mutex mutex_i;
  std::string endpoint_i;
  std::string what_i;
  std::uint64_t repeats_i = 0;
  std::chrono::steady_clock::time_point since_i;
};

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
  RepeatedFailure& failure = RepeatedFailure::ofProcess();
  const std::string server = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
  try {
    if (failure.counting(server)) {
      VQLOG(debug) << "Opening session: " << endpoint.address().to_string();
    } else {
      VQLOG(status) << "Opening session: " << endpoint.address().to_string();
    }
    HandleTCPIP::tcp::socket& socket = handle_i->socket();
    socket.connect(endpoint);
    socket.set_option(HandleTCPIP::tcp::no_delay(true));
    socket.set_option(boost::asio::socket_base::reuse_address(true));
    log();
  } catch (const boost::system::system_error& e) {
    if (failure.failed(server, e.code().message())) {
      VQLOG(error) << "System error " << e.code() << " (" << e.code().message() << ") encountered during connection."
                   << kConnectionHints;
    }
    VQ_THROW(VQSocketException(e.code().message()));
  } catch (const std::exception& e) {
    if (failure.failed(server, e.what())) VQLOG(error) << "An error encountered during connection." << kConnectionHints;
    VQLOG(debug) << "Cause: " << e.what();
    VQ_THROW(VQSocketException());
  }
  failure.connected(server);
}

void Interface_sessionRaw::enableDevice() {
  batchA_i.setHandle(handle_i);
  batchB_i.setHandle(handle_i);
  readPool_i.setHandle(handle_i);
}

void Interface_sessionRaw::log() {
  HandleTCPIP::tcp::socket& socket = handle_i->socket();
  socket.set_option(boost::asio::socket_base::send_buffer_size(kSendBufferSize));
  // The receive buffer stays the kernel's to size. A fixed one, filled with
  // the many small segments of a slow stream while the client does not read,
  // holds less than the window it has offered: the kernel drops what comes,
  // the server retransmits with a back-off that doubles while the client is
  // away, and after a pause of some seconds the client, reading again, waits
  // up to the next retransmission (longer than a reply's time-out) for the
  // backlog and the reply behind it. A kernel-sized buffer grows instead, or
  // closes the window, and the first read opens it again at once.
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
