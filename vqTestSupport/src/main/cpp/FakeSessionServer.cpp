/*
 * Runs a small TCP server on a loopback port, with its own thread serving one client at a time. A
 * client may get a banner, sends one text line, may get a hello, and then exchanges framed binary
 * messages, which are recorded and passed to the handler. mutex_i guards the state shared with
 * callers and changed_i wakes those waiting on it. writeMutex_i serialises writers; where both are
 * held it is taken first, and new code must keep that order to avoid a deadlock.
 */
#include "FakeSessionServer.hpp"

#include "BinMsgType.hpp"
#include "LittleEndian.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace norvex {
namespace test {

namespace {

// Longest single wait for socket input, so the thread regularly gets back to its checks for a stop
// or a closed connection.
constexpr int kPollMs = 20;
constexpr std::size_t kHeader = kBinMsgHeaderSize;

// Hello body: version 15.1, revision 28929.
const std::vector<std::uint8_t> kHelloBody = {0x0F, 0x00, 0x01, 0x00, 0x01, 0x71};

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // could end the process. A send may take just part of the bytes, hence the loop.
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

// The body starts with a 16-bit path length, then the path. A body too short for either gives an
// empty string.
std::string FakeMessage::path() const {
  if (body.size() < 2) return std::string();
  const std::size_t length = le::getU16(body.data());
  if (body.size() < 2 + length) return std::string();
  return std::string(body.begin() + 2, body.begin() + 2 + static_cast<std::ptrdiff_t>(length));
}

// An empty result can mean a malformed body as well as a path with nothing after it.
std::vector<std::uint8_t> FakeMessage::afterPath() const {
  if (body.size() < 2) return {};
  const std::size_t length = le::getU16(body.data());
  if (body.size() < 2 + length) return {};
  return std::vector<std::uint8_t>(body.begin() + 2 + static_cast<std::ptrdiff_t>(length), body.end());
}

FakeSessionServer::FakeSessionServer(Handler handler) : FakeSessionServer(Options(), std::move(handler)) {}

FakeSessionServer::FakeSessionServer(Options options, Handler handler)
    : options_i(std::move(options)), handler_i(std::move(handler)) {
  listener_i = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname() below reads back the one in use.
  address.sin_port = htons(options_i.port);
  // The port of a server just ended, whose connections may linger.
  const int reuse = 1;
  if (listener_i >= 0 && options_i.port != 0) ::setsockopt(listener_i, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  socklen_t size = sizeof address;
  if (listener_i < 0 || ::bind(listener_i, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_i, 8) != 0 || ::getsockname(listener_i, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // The destructor does not run when a constructor throws, so the socket is closed here.
    if (listener_i >= 0) ::close(listener_i);
    throw std::runtime_error("fake session server: no loopback listener");
  }
  port_i = ntohs(address.sin_port);
  // Started last, because serve() uses the listener set up above.
  thread_i = std::thread([this] { serve(); });
}

FakeSessionServer::~FakeSessionServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_i);
    stop_i = true;
  }
  // The lock is already released, as the thread needs it to see stop_i. Joining before the close
  // keeps serve() from polling a closed descriptor.
  thread_i.join();
  ::close(listener_i);
}

void FakeSessionServer::serve() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_i);
      if (stop_i) return;
    }
    pollfd ready{listener_i, POLLIN, 0};
    if (::poll(&ready, 1, kPollMs) != 1) continue;
    const int fd = ::accept(listener_i, nullptr, nullptr);
    if (fd < 0) continue;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Runs on this same thread, so a further client waits in the listen backlog until this one is
    // done.
    serveConnection(fd);
  }
}

void FakeSessionServer::serveConnection(int fd) {
  {
    std::lock_guard<std::mutex> lock(mutex_i);
    connection_i = fd;
  }
  if (!options_i.banner.empty()) {
    sendRaw(std::vector<std::uint8_t>(options_i.banner.begin(), options_i.banner.end()));
  }
  std::string line;
  if (readLine(fd, line)) {
    {
      std::lock_guard<std::mutex> lock(mutex_i);
      lines_i.push_back(line);
    }
    // Sent before connected_i is set, so when waitConnected() succeeds the client line is recorded
    // and the hello has been attempted.
    if (options_i.sendHello) send(options_i.helloType, 0, kHelloBody);
    {
      std::lock_guard<std::mutex> lock(mutex_i);
      connected_i = true;
    }
    changed_i.notify_all();
    // Keeps the bytes of an incomplete message from one read to the next.
    std::vector<std::uint8_t> pending;
    while (readMessages(fd, pending)) {
    }
  }
  // The write lock keeps the descriptor open while a sender is using it. After closeConnection()
  // the member no longer equals fd, which prevents a second close.
  std::lock_guard<std::mutex> writing(writeMutex_i);
  std::lock_guard<std::mutex> lock(mutex_i);
  if (connection_i == fd) ::close(fd);
  connection_i = -1;
  connected_i = false;
}

// Reads byte by byte so that nothing after the newline is consumed; binary data sent right behind
// it stays in the socket for readMessages(). A carriage return would remain in the line.
bool FakeSessionServer::readLine(int fd, std::string& line) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_i);
      if (stop_i || connection_i != fd) return false;
    }
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, kPollMs) != 1) continue;
    char ch = 0;
    if (::recv(fd, &ch, 1, 0) != 1) return false;
    if (ch == '\n') return true;
    line += ch;
  }
}

// One read, then every complete message goes to the handler; false when the
// connection ended.
bool FakeSessionServer::readMessages(int fd, std::vector<std::uint8_t>& pending) {
  {
    std::lock_guard<std::mutex> lock(mutex_i);
    if (stop_i || connection_i != fd) return false;
  }
  pollfd ready{fd, POLLIN, 0};
  // A quiet interval is not an end of connection: true makes the caller loop and check the stop
  // flag again.
  if (::poll(&ready, 1, kPollMs) != 1) return true;
  std::uint8_t buffer[65536];
  const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  if (got <= 0) return false;
  pending.insert(pending.end(), buffer, buffer + got);
  while (pending.size() >= kHeader) {
    // The length field counts the header too, so a smaller value could not be skipped over and
    // ends the connection.
    const std::uint32_t total = le::getU32(pending.data() + 4);
    if (total < kHeader) return false;  // a client that frames like this is broken
    if (pending.size() < total) break;
    FakeMessage message;
    message.type = le::getU16(pending.data());
    message.reference = le::getU16(pending.data() + 8);
    message.body.assign(pending.begin() + kHeader, pending.begin() + total);
    pending.erase(pending.begin(), pending.begin() + total);
    {
      std::lock_guard<std::mutex> lock(mutex_i);
      received_i.push_back(message);
    }
    changed_i.notify_all();
    // Called without mutex_i held, so the handler may call send() or received(). It runs on the
    // server thread, so reading stalls until it returns, and waitReceived() may wake before it has
    // answered.
    if (handler_i) handler_i(*this, message);
  }
  return true;
}

bool FakeSessionServer::send(std::uint16_t type, std::uint16_t reference, const std::vector<std::uint8_t>& body) {
  return sendRaw(frame(type, reference, body));
}

bool FakeSessionServer::sendRaw(const std::vector<std::uint8_t>& bytes) {
  // Writers take turns; the state lock is not held while a write blocks.
  std::lock_guard<std::mutex> writing(writeMutex_i);
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_i);
    fd = connection_i;
  }
  if (fd < 0) return false;
  // True means the system accepted all the bytes, not that the client has read them.
  return writeAll(fd, bytes.data(), bytes.size());
}

bool FakeSessionServer::waitConnected(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_i);
  // The predicate covers a client that connected before the call. A client that came and went
  // before it does not count.
  return changed_i.wait_for(lock, timeout, [this] { return connected_i; });
}

void FakeSessionServer::closeConnection() {
  std::lock_guard<std::mutex> writing(writeMutex_i);
  std::lock_guard<std::mutex> lock(mutex_i);
  if (connection_i >= 0) ::close(connection_i);
  // The server thread notices the changed value at its next check and leaves its loop; until then
  // connected_i can still be true.
  connection_i = -1;
}

std::vector<std::string> FakeSessionServer::clientLines() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return lines_i;
}

std::vector<FakeMessage> FakeSessionServer::received() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return received_i;
}

bool FakeSessionServer::waitReceived(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_i);
  return changed_i.wait_for(lock, timeout, [&] { return received_i.size() >= count; });
}

// Layout: 16-bit type, 32-bit count, 16-bit path length, path, value. Path "/a" with a 4-byte
// value gives 2 + 4 + 2 + 2 + 4 = 14 bytes.
std::vector<std::uint8_t> FakeSessionServer::dataBody(std::uint16_t valueType, std::uint32_t count,
                                                      const std::string& path, const std::vector<std::uint8_t>& value) {
  std::vector<std::uint8_t> body;
  le::putU16(body, valueType);
  le::putU32(body, count);
  le::putU16(body, static_cast<std::uint16_t>(path.size()));
  body.insert(body.end(), path.begin(), path.end());
  body.insert(body.end(), value.begin(), value.end());
  return body;
}

std::vector<std::uint8_t> FakeSessionServer::countBody(std::uint32_t count) {
  std::vector<std::uint8_t> body;
  le::putU32(body, count);
  return body;
}

std::vector<std::uint8_t> FakeSessionServer::errorBody(std::uint16_t code) {
  std::vector<std::uint8_t> body;
  le::putU16(body, code);
  return body;
}

std::vector<std::uint8_t> FakeSessionServer::frame(std::uint16_t type, std::uint16_t reference,
                                                   const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> bytes;
  le::putU16(bytes, type);
  le::putU16(bytes, 0);
  // Includes the header, matching the check in readMessages().
  le::putU32(bytes, static_cast<std::uint32_t>(kHeader + body.size()));
  le::putU16(bytes, reference);
  le::putU16(bytes, 0);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

}  // namespace test
}  // namespace norvex
