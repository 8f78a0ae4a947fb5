// Socket, framing and message sorting of the first-generation backend.

#include "Server1Transport.hpp"

#include "LittleEndian.hpp"
#include "VQLogger.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace norvex {
namespace vqAPI_vqServer1 {

namespace {

constexpr std::uint16_t kDefaultPort = 8005;
constexpr std::size_t kMaxBanner = 4096;
constexpr int kBannerTimeoutMs = 5000;

struct AddressInfoDeleter {
  void operator()(addrinfo* info) const noexcept { ::freeaddrinfo(info); }
};

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits for the socket to become readable; 1 ready, 0 time-out, -1 error.
int waitReadable(int socket, int timeoutMs) {
  pollfd descriptor{};
  descriptor.fd = socket;
  descriptor.events = POLLIN | POLLPRI;
  const int ready = ::poll(&descriptor, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  return (descriptor.revents & (POLLIN | POLLPRI | POLLERR | POLLHUP)) != 0 ? 1 : 0;
}

// The older server sends its banner line and then waits for the switch line.
VQResult_enum readBanner(vqConnStruct& conn) {
  const std::int64_t deadline = nowMs() + kBannerTimeoutMs;
  std::size_t received = 0;
  char ch = 0;
  while (received < kMaxBanner) {
    const std::int64_t left = deadline - nowMs();
    if (left <= 0) return VQ_RESULT_TIMEOUT;
    const int ready = waitReadable(conn.socket_i, static_cast<int>(left));
    if (ready < 0) {
      closeSocket(conn);
      return VQ_RESULT_CONNECTION;
    }
    if (ready == 0) continue;
    const ssize_t got = ::recv(conn.socket_i, &ch, 1, 0);
    if (got <= 0) {
      closeSocket(conn);
      return VQ_RESULT_CONNECTION;
    }
    ++received;
    if (ch == '\n') break;
  }
  return VQ_RESULT_SUCCESS;
}

VQResult_enum sendAll(vqConnStruct& conn, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(conn.socket_i, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) {
      closeSocket(conn);
      return VQ_RESULT_CONNECTION;
    }
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return VQ_RESULT_SUCCESS;
}

void dropFromWindow(vqConnStruct& conn, std::size_t count) {
  std::memmove(conn.window_i.data(), conn.window_i.data() + count, conn.windowUsed_i - count);
  conn.windowUsed_i -= count;
}

}  // namespace

bool connected(const vqConnStruct& conn) noexcept { return conn.socket_i >= 0; }

void closeSocket(vqConnStruct& conn) noexcept {
  if (conn.socket_i >= 0) ::close(conn.socket_i);
  conn.socket_i = -1;
  conn.apiLevel_i = 0;
}

std::uint16_t bufferType(const vqConnStruct& conn) noexcept {
  if (conn.temporaryBuffer_i.size() < kHeaderSize) return 0;
  return le::getU16(conn.temporaryBuffer_i.data());
}

VQResult_enum connectSocket(vqConnStruct& conn, const char* host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port != 0 ? port : kDefaultPort);
  if (::getaddrinfo(host != nullptr ? host : "localhost", service.c_str(), &hints, &found) != 0 || found == nullptr) {
    return VQ_RESULT_HOST_NOT_FOUND;
  }
  const std::unique_ptr<addrinfo, AddressInfoDeleter> addresses(found);

  conn.socket_i = ::socket(AF_INET, SOCK_STREAM, 0);
  if (conn.socket_i < 0) return VQ_RESULT_SOCKET_INIT_FAILED;
  if (::connect(conn.socket_i, addresses->ai_addr, addresses->ai_addrlen) != 0) {
    closeSocket(conn);
    return VQ_RESULT_SOCKET_CONNECT_FAILED;
  }
  const int on = 1;
  if (::setsockopt(conn.socket_i, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::setsockopt(conn.socket_i, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on) != 0 ||
      ::setsockopt(conn.socket_i, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    return VQ_RESULT_SOCKET_CONNECT_FAILED;
  }

  const VQResult_enum banner = readBanner(conn);
  if (banner != VQ_RESULT_SUCCESS) return banner;
  static const char kSwitch[] = "proto bin\n";
  const VQResult_enum sent = sendAll(conn, reinterpret_cast<const std::uint8_t*>(kSwitch), sizeof kSwitch - 1);
  if (sent != VQ_RESULT_SUCCESS) return sent;

  const VQResult_enum hello = waitMessage(conn, 0, kBannerTimeoutMs);
  if (hello != VQ_RESULT_SUCCESS) return hello;
  return bufferType(conn) == 1 ? VQ_RESULT_SUCCESS : VQ_RESULT_CONNECTION;
}

VQResult_enum sendCommand(vqConnStruct& conn, std::uint16_t type, const std::vector<std::uint8_t>& body,
                          std::uint16_t* reference) {
  std::uint16_t ref = 0;
  if (reference != nullptr) {
    ref = conn.nextReference_i;
    conn.nextReference_i = conn.nextReference_i == 0xFFFF ? 1 : static_cast<std::uint16_t>(conn.nextReference_i + 1);
    *reference = ref;
  }
  if (body.size() > UINT32_MAX - kHeaderSize) return VQ_RESULT_LENGTH;
  std::vector<std::uint8_t> message;
  message.reserve(kHeaderSize + body.size());
  le::putU16(message, type);
  le::putU16(message, 0);
  le::putU32(message, static_cast<std::uint32_t>(kHeaderSize + body.size()));
  le::putU16(message, ref);
  le::putU16(message, 0);
  message.insert(message.end(), body.begin(), body.end());
  if (!connected(conn)) return VQ_RESULT_CONNECTION;
  return sendAll(conn, message.data(), message.size());
}

VQResult_enum receive(vqConnStruct& conn, int timeoutMs) {
  if (!connected(conn)) return VQ_RESULT_CONNECTION;
  if (conn.window_i.size() < kWindowSize) conn.window_i.resize(kWindowSize);
  // A full window holds a whole message still to be sorted.
  if (conn.windowUsed_i == kWindowSize) return VQ_RESULT_SUCCESS;
  const int ready = waitReadable(conn.socket_i, timeoutMs < 0 ? -1 : timeoutMs);
  if (ready < 0) {
    closeSocket(conn);
    return VQ_RESULT_CONNECTION;
  }
  if (ready == 0) return VQ_RESULT_TIMEOUT;
  const ssize_t got = ::recv(conn.socket_i, conn.window_i.data() + conn.windowUsed_i, kWindowSize - conn.windowUsed_i,
                             0);
  if (got < 0 && errno == EINTR) return VQ_RESULT_SUCCESS;
  if (got <= 0) {
    closeSocket(conn);
    return VQ_RESULT_CONNECTION;
  }
  conn.windowUsed_i += static_cast<std::size_t>(got);
  return VQ_RESULT_SUCCESS;
}

VQResult_enum receiveMessage(vqConnStruct& conn, int timeoutMs, std::uint16_t awaited) {
  VQResult_enum status = receive(conn, timeoutMs);
  if (status != VQ_RESULT_SUCCESS && status != VQ_RESULT_TIMEOUT) return status;

  while (conn.windowUsed_i >= kHeaderSize) {
    const std::uint8_t* header = conn.window_i.data();
    const std::uint32_t total = le::getU32(header + 4);
    const std::uint16_t reference = le::getU16(header + 8);
    // Nothing behind a header like these can be found again: the stream is lost.
    if (total < kHeaderSize) {
      VQLOG(error) << "Illegal message length " << total << " received. Closing the connection.";
      closeSocket(conn);
      return VQ_RESULT_ERROR;
    }
    if (total > kWindowSize) {
      VQLOG(error) << "Message of " << total << " bytes exceeds the reception window. Closing the connection.";
      closeSocket(conn);
      return VQ_RESULT_LENGTH;
    }
    if (conn.windowUsed_i < total) break;
    if (reference != 0) {
      const bool wanted = reference == awaited;
      if (wanted) conn.temporaryBuffer_i.assign(header, header + total);
      dropFromWindow(conn, total);
      if (wanted) return VQ_RESULT_SUCCESS;
      continue;
    }
    // The message stays in the window until the queue can take it.
    if (conn.queue_i.size() >= kQueueEntryLimit) return VQ_RESULT_OVERFLOW;
    if (conn.queuedBytes_i + total > kQueueByteLimit) return VQ_RESULT_LENGTH;
    conn.queue_i.emplace_back(header, header + total);
    conn.queuedBytes_i += total;
    dropFromWindow(conn, total);
  }
  return status;
}

VQResult_enum waitMessage(vqConnStruct& conn, std::uint16_t reference, int timeoutMs) {
  conn.temporaryBuffer_i.clear();
  const std::int64_t deadline = nowMs() + timeoutMs;
  bool firstPass = true;
  for (;;) {
    if (reference != 0 && !conn.temporaryBuffer_i.empty()) return VQ_RESULT_SUCCESS;
    if (reference == 0 && !conn.queue_i.empty()) break;
    // Other traffic must not keep a wait going for ever: the time-out bounds
    // the whole wait.
    int wait = 0;
    if (!firstPass) {
      const std::int64_t left = deadline - nowMs();
      if (timeoutMs >= 0 && left <= 0) return VQ_RESULT_TIMEOUT;
      wait = timeoutMs < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
    }
    const VQResult_enum status = receiveMessage(conn, wait, reference);
    if (status != VQ_RESULT_SUCCESS && !(firstPass && status == VQ_RESULT_TIMEOUT)) return status;
    firstPass = false;
  }
  conn.temporaryBuffer_i = std::move(conn.queue_i.front());
  conn.queue_i.pop_front();
  conn.queuedBytes_i -= conn.temporaryBuffer_i.size();
  return VQ_RESULT_SUCCESS;
}

}  // namespace vqAPI_vqServer1
}  // namespace norvex
