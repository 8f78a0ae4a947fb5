#pragma once
// Plain blocking-socket pieces the benchmarks share: loopback connections,
// whole sends and receives, the session handshake and framing, a small
// session client, and CPU clocks. Everything stays on 127.0.0.1.

#include "BinMsgType.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norvex::bench {

constexpr const char* kSwitchLine = "proto bin v4 r28929\n";
constexpr std::size_t kFrameHeaderBytes = kBinMsgHeaderSize;

inline double cpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// 0 when the thread's clock is not available.
inline double threadCpuSeconds(std::thread& thread) {
  clockid_t clock{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return 0.0;
  return cpuSeconds(clock);
}

// A connected TCP socket to 127.0.0.1:port with Nagle off; the caller closes it.
// `from`: the loopback address the connection comes from (a server tells
// its clients apart by it), in host order.
inline int connectLoopback(std::uint16_t port, std::uint32_t from = INADDR_LOOPBACK) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd >= 0 && from != INADDR_LOOPBACK) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(from);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      ::close(fd);
      throw std::runtime_error("bind");
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("connect");
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// False when the peer closed the connection.
inline bool receiveAll(int fd, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(fd, data, size, 0);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// False when the peer is gone.
inline bool trySendAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

inline void sendAll(int fd, const std::uint8_t* data, std::size_t size) {
  if (!trySendAll(fd, data, size)) throw std::runtime_error("send");
}

inline bool trySendText(int fd, const std::string& text) {
  return trySendAll(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Up to the newline, without it.
inline std::string receiveLine(int fd) {
  std::string line;
  char ch = 0;
  while (::recv(fd, &ch, 1, 0) == 1 && ch != '\n') line += ch;
  return line;
}

// The message header: u16 type, u32 length with the header at 4, u16 reference at 8.
struct FrameHead {
  std::uint16_t type = 0;
  std::uint32_t length = 0;
  std::uint16_t reference = 0;
};

// One whole message; false when the connection ended or the length is too short to be one.
inline bool receiveFrame(int fd, FrameHead& head, std::vector<std::uint8_t>& body) {
  std::uint8_t header[kFrameHeaderBytes];
  if (!receiveAll(fd, header, sizeof header)) return false;
  std::memcpy(&head.type, header, 2);
  std::memcpy(&head.length, header + 4, 4);
  std::memcpy(&head.reference, header + 8, 2);
  if (head.length < kFrameHeaderBytes) return false;
  body.resize(head.length - kFrameHeaderBytes);
  return receiveAll(fd, body.data(), body.size());
}

inline std::vector<std::uint8_t> frame(std::uint16_t type, std::uint16_t reference,
                                       const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> message(kFrameHeaderBytes);
  const auto length = static_cast<std::uint32_t>(kFrameHeaderBytes + body.size());
  std::memcpy(message.data(), &type, 2);
  std::memcpy(message.data() + 4, &length, 4);
  std::memcpy(message.data() + 8, &reference, 2);
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

// Banner, switch line and hello on a plain socket; true when the hello came.
inline bool rawHandshake(int fd) {
  receiveLine(fd);
  if (!trySendText(fd, kSwitchLine)) return false;
  FrameHead head;
  std::vector<std::uint8_t> body;
  return receiveFrame(fd, head, body) && head.type == 1;
}

// A streamed data message body: u16 value type, u32 sample count, u16 path
// length, the path, then the samples.
struct DataMessage {
  std::uint32_t count = 0;
  std::uint16_t pathLength = 0;
  const char* path = nullptr;
  const std::uint8_t* samples = nullptr;

  bool isPath(const char* wanted) const { return std::strncmp(path, wanted, pathLength) == 0; }
};

// False unless the message is a data message with a whole head.
inline bool readDataMessage(std::uint16_t type, const std::vector<std::uint8_t>& body, DataMessage& data) {
  if (type != 15 || body.size() < 8) return false;
  std::memcpy(&data.count, body.data() + 2, 4);
  std::memcpy(&data.pathLength, body.data() + 6, 2);
  data.path = reinterpret_cast<const char*>(body.data() + 8);
  data.samples = body.data() + 8 + data.pathLength;
  return true;
}

// A session client over a blocking socket: the requests the benchmarks need
// and a receive loop for streamed data.
class SessionClient {
public:
  explicit SessionClient(std::uint16_t port) : fd_i(connectLoopback(port)) {
    receiveLine(fd_i);
    if (!trySendText(fd_i, kSwitchLine)) throw std::runtime_error("send");
    expect(1, 0);
  }
  ~SessionClient() { ::close(fd_i); }
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;

  // Waits for the reply and for as many confirmations as the reply announces.
  void setDouble(const std::string& path, double value) {
    std::vector<std::uint8_t> body = pathField(path);
    append(body, &value, 8);
    const std::uint16_t reference = send(8, body);
    const std::vector<std::uint8_t> reply = expect(10, reference);
    std::uint32_t confirmations = 0;
    if (reply.size() >= 4) std::memcpy(&confirmations, reply.data(), 4);
    for (std::uint32_t i = 0; i < confirmations; ++i) expect(15, reference);
  }
  void subscribe(const std::string& path) { expect(12, send(11, pathField(path))); }
  std::string getText(const std::string& path) {
    const std::uint16_t reference = send(4, pathField(path));
    expect(6, reference);
    const std::vector<std::uint8_t> body = expect(15, reference);
    return std::string(body.begin(), body.end());
  }

  // Hands every message to onMessage(head, body) until `stop` or the connection ends.
  template <class OnMessage>
  void receiveMessages(const std::atomic<bool>& stop, OnMessage&& onMessage) {
    FrameHead head;
    std::vector<std::uint8_t> body;
    while (!stop && receiveFrame(fd_i, head, body)) onMessage(head, body);
  }
  void shutdown() { ::shutdown(fd_i, SHUT_RDWR); }

private:
  static std::vector<std::uint8_t> pathField(const std::string& path) {
    std::vector<std::uint8_t> field;
    const auto length = static_cast<std::uint16_t>(path.size());
    append(field, &length, 2);
    append(field, path.data(), path.size());
    return field;
  }
  static void append(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
  }
  std::uint16_t send(std::uint16_t type, const std::vector<std::uint8_t>& body) {
    const std::uint16_t reference = ++reference_i;
    const std::vector<std::uint8_t> message = frame(type, reference, body);
    sendAll(fd_i, message.data(), message.size());
    return reference;
  }
  // The body of the next message of this type and reference; streamed data
  // in between is skipped.
  std::vector<std::uint8_t> expect(std::uint16_t type, std::uint16_t reference) {
    FrameHead head;
    std::vector<std::uint8_t> body;
    for (;;) {
      if (!receiveFrame(fd_i, head, body)) throw std::runtime_error("server closed");
      if (head.type == 16) throw std::runtime_error("error reply");
      if (head.type == type && head.reference == reference) return body;
    }
  }

  int fd_i;
  std::uint16_t reference_i = 0;
};

// A listener on 127.0.0.1 (a free port) whose thread hands every accepted
// connection to `onAccept`; the handler owns the descriptor.
class LoopbackListener {
public:
  explicit LoopbackListener(std::function<void(int fd)> onAccept, int backlog = 64) {
    listener_i = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_i < 0 || ::bind(listener_i, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_i, backlog) != 0 ||
        ::getsockname(listener_i, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      if (listener_i >= 0) ::close(listener_i);
      throw std::runtime_error("loopback listener");
    }
    port = ntohs(address.sin_port);
    acceptor_i = std::thread([this, onAccept = std::move(onAccept)] {
      for (;;) {
        const int fd = ::accept(listener_i, nullptr, nullptr);
        if (fd < 0) return;  // listener shut down
        onAccept(fd);
      }
    });
  }
  ~LoopbackListener() {
    ::shutdown(listener_i, SHUT_RDWR);
    ::close(listener_i);
    acceptor_i.join();
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port = 0;

private:
  int listener_i = -1;
  std::thread acceptor_i;
};

// Both ends of one loopback TCP connection: {accepted, client}.
inline std::pair<int, int> loopbackPair() {
  std::atomic<int> accepted{-1};
  LoopbackListener listener(
      [&accepted](int fd) {
        int none = -1;
        if (!accepted.compare_exchange_strong(none, fd)) ::close(fd);
      },
      1);
  const int client = connectLoopback(listener.port);
  while (accepted.load() < 0) std::this_thread::yield();
  return {accepted.load(), client};
}

}  // namespace norvex::bench
