// A server that stops starts no session any more. The test runs the server
// loop's steps on its own thread, so the stop comes between the accept of a
// connection and its admission every time: a session started there would
// never be told to stop, and the server's stop would wait for it.

#include "DataServerProperties.hpp"
#include "ExceptionCarrier.hpp"
#include "LogRecorder.hpp"
#include "vqAsyncServerSocket.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace norvex {
namespace test {
namespace {

int connectLoopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The server closed the connection: its end reads as closed or reset.
bool closedByServer(int fd, int waitMs) {
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, waitMs) <= 0) return false;
  char byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

TEST(ServerStop, AConnectionTakenWhileTheServerStopsGetsNoSession) {
  LogRecorder log;
  DataServerProperties properties;
  properties.port_i = 0;  // any free port
  properties.interfaces_i = 0;
  exception::ExceptionCarrier carrier;
  const auto server = std::make_shared<vqAsyncServerSocket>("Server", carrier, properties);
  server->pre();
  const int client = connectLoopback(server->listeningPort());
  ASSERT_GE(client, 0);
  // The stop request of the server's stop, before the loop's step that
  // takes the connection: the loop may be in the middle of a step when it
  // comes.
  server->stop();
  bool closed = false;
  for (int step = 0; step < 20 && !closed; ++step) {
    server->run();
    closed = closedByServer(client, 50);
  }
  EXPECT_TRUE(closed) << "the connection got a session after the stop";
  EXPECT_TRUE(server->terminate());
  ::close(client);
}

}  // namespace
}  // namespace test
}  // namespace norvex
