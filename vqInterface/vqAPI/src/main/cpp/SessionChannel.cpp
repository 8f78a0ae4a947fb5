// The session backend's line to one server: connection, handshake, request
// building and sending, reference numbering and the wait for a reply.

#include "SessionChannel.hpp"

#include "BinMsgType.hpp"

#include "IOSessionRaw.hpp"
#include "LittleEndian.hpp"
#include "LogText.hpp"
#include "VQAPIExceptions.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <cstring>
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

SessionChannel::SessionChannel() : timeTracker_i(std::make_shared<TimeTracker>()) {}

SessionChannel::~SessionChannel() { queue_i.clear(); }

void SessionChannel::connect(const char* host, std::uint16_t port, VQAPIVersion_enum level) {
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

void SessionChannel::disconnect() {
  // Records point into the session's read buffers and go with them.
  if (drop_i) drop_i();
  queue_i.clear();
  replyQueueIndex_i.clear();
  session_i.reset();
  apiLevel_i = VQ_API_VERSION_1;
  kt7Server_i = false;
}

void SessionChannel::checkConnected() const {
  if (!session_i) VQ_THROW(VQConnectionException());
}

void SessionChannel::getConnectionAPILevel(VQAPIVersion_enum* out) const {
  if (out == nullptr) VQ_THROW(VQLengthException());
  *out = apiLevel_i;
}

std::uint16_t SessionChannel::nextReference() {
  reference_i = reference_i == 0xFFFF ? 1 : static_cast<std::uint16_t>(reference_i + 1);
  return reference_i;
}

void SessionChannel::send(std::uint16_t type, std::uint16_t reference) {
  session_i->write(type, reference, message_i);
  // A request awaiting its reply takes everything held before it along.
  if (!holdUnanswered_i || reference != 0) session_i->flush();
  message_i.clear();
}

void SessionChannel::holdUnansweredWrites(bool hold) {
  holdUnanswered_i = hold;
  if (!hold && session_i) session_i->flush();
}

bool SessionChannel::pollSession() {
  const auto next = [this] { return queue_i.empty() ? 0 : queue_i.back().messageNumber_i + 1; };
  const std::uint64_t before = next();
  session_i->poll(queue_i);
  return next() != before;
}

bool SessionChannel::waitForData(std::chrono::nanoseconds timeout) {
  // The next transport poll collects what arrived.
  return session_i->waitForData(timeout);
}

void SessionChannel::waitRound(const IntervalTimer& timer) {
  const std::chrono::nanoseconds left(timer.remainingNs());
  waitForData(std::min<std::chrono::nanoseconds>(left, std::chrono::milliseconds(1)));
}

std::function<void()> SessionChannel::waker() const {
  if (!session_i) return [] {};
  return session_i->waker();
}

std::function<void()> SessionChannel::closer() const {
  if (!session_i) return [] {};
  return session_i->closer();
}

std::function<bool()> SessionChannel::endedCheck() const {
  if (!session_i) return [] { return false; };
  return session_i->endedCheck();
}

bool SessionChannel::endedReadingAhead() { return session_i && session_i->endedReadingAhead(queue_i); }

void SessionChannel::appendStringToMessage(const char* text) {
  if (text == nullptr) VQ_THROW(VQLengthException());
  const std::size_t length = std::strlen(text);
  if (length > 0xFFFF) VQ_THROW(VQLengthException());
  le::putU16(message_i, static_cast<std::uint16_t>(length));
  message_i.insert(message_i.end(), text, text + length);
}

void SessionChannel::beginRequest(const char* path) {
  checkConnected();
  message_i.clear();
  appendStringToMessage(path);
}

const SessionRawSeqRD_t& SessionChannel::pollAndWaitForMsgRef(std::uint16_t reference, std::int64_t timeoutMs) {
  IntervalTimer timer;
  bool arrived = false;
  for (;;) {
    replyQueueIndex_i.update(queue_i);
    while (replyQueueIndex_i.position < queue_i.size()) {
      SessionRawSeqRD_t& message = queue_i[replyQueueIndex_i.position++];
      if ((message.flags_i & kSeqHandled) == 0 && message.reference_i == reference) {
        message.flags_i |= kSeqHandled;
        return message;
      }
    }
    timeTracker_i->update();
    if (!timer.running()) {
      timer = timeTracker_i->startIntervalTimer(std::chrono::milliseconds(timeoutMs));
    } else if (timer.hasExpired()) {
      VQ_THROW(VQTimeoutException());
    }
    // What just arrived is examined at once. Otherwise the wait comes first:
    // it returns as soon as bytes are there, and right after a request its
    // reply rarely is, so a receive before it would only come back empty.
    if (!arrived) waitRound(timer);
    arrived = pollSession();
  }
}

void SessionChannel::checkReplyType(const SessionRawSeqRD_t& message, std::uint16_t expected) const {
  if (message.type_i == expected) return;
  if (message.type_i == BINMSGTYPE_ERROR) {
    if (message.length_i < 2) VQ_THROW(VQCommandException());
    VQ_THROW(VQServerException(le::getU16(message.start_i)));
  }
  VQ_THROW(VQCommandException());
}

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
