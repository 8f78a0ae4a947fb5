#pragma once
// One browser session's page as a benchmark drives it: plain HTTP/1.0
// requests on a new loopback connection each, and the session's polls with
// its token.

#include "BenchSessionClient.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace norvex {
namespace bench {

// The reply's body, empty when the status is not 200.
inline std::string httpRequest(std::uint16_t port, const std::string& request) {
  const int fd = connectLoopback(port);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[65536];
  ssize_t n = 0;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  if (reply.find(" 200 ") == std::string::npos) return "";
  return reply.substr(reply.find("\r\n\r\n") + 4);
}

struct Page {
  std::uint16_t port = 0;
  std::string token;

  std::string poll(const std::string& commands) const {
    return httpRequest(port, "POST /pollAJAX HTTP/1.0\r\nvqSessionId: " + token +
                                 "\r\nContent-Length: " + std::to_string(commands.size()) + "\r\n\r\n" + commands);
  }
};

}  // namespace bench
}  // namespace norvex
