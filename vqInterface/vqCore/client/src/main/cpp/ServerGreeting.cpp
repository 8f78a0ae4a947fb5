// Whether the data server of the client object's connection answers at
// all, within a bound: a server that was stopped keeps its listening socket,
// so its kernel still takes a new connection, but no session greets it.

#include "DAQServer.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace norvex {

namespace {

// Owns one descriptor, so each early return of greetedAt closes it. Copying is deleted because two
// owners would close the same descriptor twice.
class Socket {
public:
  explicit Socket(int fd) : fd_i(fd) {}
  ~Socket() {
    if (fd_i >= 0) ::close(fd_i);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_i; }

private:
  int fd_i;
};

// Rounds down to whole milliseconds, so 0.9 ms left gives 0. The clamp matters because a negative
// timeout would make poll() wait without end.
int msLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  // A signal can interrupt poll(); the retry takes the time left anew, so repeated signals do not
  // stretch the deadline.
  for (;;) {
    pollfd ready{fd, events, 0};
    const int got = ::poll(&ready, 1, msLeft(deadline));
    // poll() also wakes for an error or hang-up nobody asked for; without the requested event,
    // that counts as failure.
    if (got > 0) return (ready.revents & events) != 0;
    if (got == 0 || errno != EINTR) return false;
  }
}

// The first byte of the session's greeting on a new connection.
bool greetedAt(const addrinfo& address, std::chrono::steady_clock::time_point deadline) {
  const Socket socket(
      ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
  if (socket.fd() < 0) return false;
  if (::connect(socket.fd(), address.ai_addr, address.ai_addrlen) != 0) {
    // The non-blocking connect usually finishes later. Writability only says that it has ended;
    // SO_ERROR below says whether it succeeded.
    if (errno != EINPROGRESS || !waitFor(socket.fd(), POLLOUT, deadline)) return false;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
  }
  char byte = 0;
  // A peer that closes without sending also makes the socket readable, but recv() then returns 0,
  // hence the test for exactly one byte.
  return waitFor(socket.fd(), POLLIN, deadline) && ::recv(socket.fd(), &byte, 1, 0) == 1;
}

}  // namespace

bool vqDAQServer::greets(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const DAQConnection& c = conn();
  if (c.apiLevel() == VQ_API_VERSION_1) return true;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(c.host().c_str(), std::to_string(c.port()).c_str(), &hints, &found) != 0) return false;
  bool greeted = false;
  // All resolved addresses share one deadline: with a bound of 500 ms, a first address that uses
  // 450 leaves the next about 50.
  for (const addrinfo* a = found; a != nullptr && !greeted && msLeft(deadline) > 0; a = a->ai_next) {
    greeted = greetedAt(*a, deadline);
  }
  ::freeaddrinfo(found);
  return greeted;
}

bool vqDAQServer::answers(std::chrono::milliseconds bound) {
  // Asked first, on a separate connection, so that no listing is sent on the object's own
  // connection to a server that greets nobody.
  if (!greets(bound)) return false;
  const LogSuspended unlogged(commandLog());
  try {
    std::vector<std::string> paths;
    listNodes("/", 0, paths);
  } catch (const VQException&) {
    return false;
  }
  return true;
}

}  // namespace norvex
