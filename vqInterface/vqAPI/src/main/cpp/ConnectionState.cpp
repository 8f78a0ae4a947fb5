// Connection, handshake and reference numbering of the session backend.

#include "ConnectionState.hpp"

#include "IOSessionRaw.hpp"
#include "LogText.hpp"
#include "VQAPIExceptions.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <string>

namespace norvex {
namespace vqAPI_AsyncSocket {

namespace {

constexpr std::uint16_t kHelloType = 1;
constexpr std::uint16_t kDefaultPort = 8005;
// The banner of the older server begins with its program name.
const std::string kOlderServerBanner = "vqServer";

boost::asio::ip::tcp::endpoint resolve(const std::string& host, std::uint16_t port) {
  // An address as written (an IPv6 one too, bare or in brackets) needs no
  // lookup; a name is looked up for IPv4, where the servers listen.
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  boost::system::error_code notAnAddress;
  const boost::asio::ip::address address = boost::asio::ip::make_address(
      bracketed ? host.substr(1, host.size() - 2) : host, notAnAddress);
  if (!notAnAddress) return {address, port};
  boost::asio::io_context context;
  boost::asio::ip::tcp::resolver resolver(context);
  // Throws the I/O library's system error when the name does not resolve.
  const auto results = resolver.resolve(boost::asio::ip::tcp::v4(), host, std::to_string(port));
  if (results.empty()) VQ_THROW(VQConnectionException());
  return results.begin()->endpoint();
}

}  // namespace

ConnectionState::ConnectionState()
    : timeTracker_i(std::make_shared<TimeTracker>()), streamEvents_i(queue_i, timeTracker_i) {}

ConnectionState::~ConnectionState() {
  // The queued records point into the session's buffers: drop them first.
  streamEvents_i.clear();
  queue_i.clear();
}

void ConnectionState::connect(const char* host, std::uint16_t port, VQAPIVersion_enum level) {
  if (level != VQ_API_VERSION_1 && level != VQ_API_VERSION_4 && level != VQ_API_VERSION_5) {
    VQ_THROW(VQConnectionException());
  }
  const std::string hostName = host != nullptr ? host : "localhost";
  const std::uint16_t portNumber = port != 0 ? port : kDefaultPort;
  const boost::asio::ip::tcp::endpoint endpoint = resolve(hostName, portNumber);

  disconnect();
  session_i = std::make_shared<IOSessionRaw>(endpoint);
  apiLevel_i = level;

  std::string banner;
  try {
    banner = session_i->readLineSync(std::chrono::seconds(DEFAULT_TIMEOUT));
  } catch (const VQIOTimeoutException& e) {
    VQLOG(warning) << "No banner from " << escapeForLog(hostName) << ":" << portNumber << ": " << e.what();
    VQ_THROW(VQTimeoutException("No banner within " + std::to_string(DEFAULT_TIMEOUT) + " s."));
  }

  const char* switchLine = nullptr;
  if (banner.compare(0, kOlderServerBanner.size(), kOlderServerBanner) == 0) {
    if (level != VQ_API_VERSION_1) VQ_THROW(VQConnectionException());
    switchLine = PROTO_SWITCH_BIN;
    kt7Server_i = true;
  } else {
    switchLine = level > 3 ? PROTO_SWITCH_BIN_V4_REV : PROTO_SWITCH_BIN_REV;
    kt7Server_i = false;
  }
  const std::string line(switchLine);
  session_i->write(reinterpret_cast<const std::uint8_t*>(line.data()), static_cast<std::uint32_t>(line.size()));
  session_i->flush();

  const SessionRawSeqRD_t& hello = pollAndWaitForMsgRef(0, DEFAULT_TIMEOUT * 1000);
  if (hello.type_i != kHelloType) VQ_THROW(VQConnectionException());
}

void ConnectionState::disconnect() {
  // Records point into the session's read buffers and go with them.
  streamEvents_i.clear();
  queue_i.clear();
  replyQueueIndex_i.clear();
  session_i.reset();
  apiLevel_i = VQ_API_VERSION_1;
  kt7Server_i = false;
}

void ConnectionState::checkConnected() const {
  if (!session_i) VQ_THROW(VQConnectionException());
}

void ConnectionState::getConnectionAPILevel(VQAPIVersion_enum* out) const {
  if (out == nullptr) VQ_THROW(VQLengthException());
  *out = apiLevel_i;
}

std::uint16_t ConnectionState::nextReference() {
  reference_i = reference_i == 0xFFFF ? 1 : static_cast<std::uint16_t>(reference_i + 1);
  return reference_i;
}

void ConnectionState::send(std::uint16_t type, std::uint16_t reference) {
  session_i->write(type, reference, message_i);
  // A request awaiting its reply takes everything held before it along.
  if (!holdUnanswered_i || reference != 0) session_i->flush();
  message_i.clear();
}

void ConnectionState::holdUnansweredWrites(bool hold) {
  holdUnanswered_i = hold;
  if (!hold && session_i) session_i->flush();
}

bool ConnectionState::pollSession() {
  const auto next = [this] { return queue_i.empty() ? 0 : queue_i.back().messageNumber_i + 1; };
  const std::uint64_t before = next();
  session_i->poll(queue_i);
  return next() != before;
}

void ConnectionState::waitForData(std::chrono::nanoseconds timeout) {
  // The next transport poll collects what arrived.
  session_i->waitForData(timeout);
}

void ConnectionState::waitRound(const IntervalTimer& timer) {
  const std::chrono::nanoseconds left(timer.remainingNs());
  waitForData(std::min<std::chrono::nanoseconds>(left, std::chrono::milliseconds(1)));
}

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
