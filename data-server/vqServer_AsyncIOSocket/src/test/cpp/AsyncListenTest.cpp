#include "AsyncListen.hpp"

#include "HandleTCPIP.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>

#include <arpa/inet.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace {

using boost::asio::ip::tcp;

std::uint16_t freePort() {
  boost::asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
  return probe.local_endpoint().port();
}

// IPv4 addresses with a socket in LISTEN state on `port`, from /proc/net/tcp.
std::set<std::string> listeningAddresses(std::uint16_t port) {
  std::set<std::string> found;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // column titles
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto colon = local.find(':');
    if (state != "0A" || colon == std::string::npos) continue;
    if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
    // The kernel prints the address word, held in network order, as a native integer.
    const std::uint32_t word = static_cast<std::uint32_t>(std::stoul(local.substr(0, colon), nullptr, 16));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &word, text, sizeof text);
    found.insert(text);
  }
  return found;
}

class AsyncListenTest : public ::testing::Test {
protected:
  // Accepts until `count` connections were taken or the time is up.
  std::vector<std::shared_ptr<HandleTCPIP>> takeAtLeast(AsyncListen& listener, std::size_t count,
                                                        std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::vector<std::shared_ptr<HandleTCPIP>> all;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
      listener.accept();
      for (auto& socket : listener.take()) all.push_back(socket);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return all;
  }

  std::unique_ptr<tcp::socket> connect(const char* address, std::uint16_t port) {
    auto socket = std::make_unique<tcp::socket>(io_i);
    socket->connect(tcp::endpoint(boost::asio::ip::make_address(address), port));
    return socket;
  }

  boost::asio::io_context io_i;
};

TEST_F(AsyncListenTest, AcceptsEveryWaitingConnectionInOrder) {
  const std::uint16_t port = freePort();
  AsyncListen listener(port, false);
  std::vector<std::unique_ptr<tcp::socket>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(connect("127.0.0.1", port));

  const auto accepted = takeAtLeast(listener, 3);
  ASSERT_EQ(accepted.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(accepted[i]->socket().remote_endpoint().port(), clients[i]->local_endpoint().port());
  }
}

TEST_F(AsyncListenTest, PortInUseFailsAtConstruction) {
  const std::uint16_t port = freePort();
  AsyncListen first(port, false);
  EXPECT_THROW(AsyncListen(port, false), boost::system::system_error);
  EXPECT_THROW(AsyncListen(70000, false), VQOutOfRangeException);
}

// The kernel's own table of listening sockets names the bound address; a
// peer on another address of the loopback network (127.0.0.2) gets through
// only while the listener is bound to all interfaces.
TEST_F(AsyncListenTest, SwitchesBetweenLoopbackAndAllInterfaces) {
  const std::uint16_t port = freePort();
  AsyncListen listener(port, false);
  EXPECT_EQ(listeningAddresses(port), std::set<std::string>{"127.0.0.1"});
  for (bool open : {true, false, true}) {
    SCOPED_TRACE(open);
    listener.setOpen(open);
    EXPECT_EQ(listener.isOpen(), open);
    EXPECT_EQ(listener.localPort(), port);
    EXPECT_EQ(listeningAddresses(port), std::set<std::string>{open ? "0.0.0.0" : "127.0.0.1"});
    auto client = connect("127.0.0.1", port);
    EXPECT_EQ(takeAtLeast(listener, 1).size(), 1u);
    boost::system::error_code refused;
    tcp::socket other(io_i);
    other.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.2"), port), refused);
    if (open) {
      EXPECT_FALSE(refused) << refused.message();
      const auto accepted = takeAtLeast(listener, 1);
      ASSERT_EQ(accepted.size(), 1u);
      EXPECT_EQ(accepted[0]->socket().local_endpoint().address().to_string(), "127.0.0.2");
    } else {
      EXPECT_EQ(refused, boost::asio::error::connection_refused);
    }
  }
}

// The new address cannot be bound while another socket listens on a
// specific address of the same port: the listener must go on serving on the
// address it had.
TEST_F(AsyncListenTest, RefusedRebindKeepsTheOldAddress) {
  const std::uint16_t port = freePort();
  AsyncListen listener(port, false);
  tcp::acceptor blocker(io_i, tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.2"), port));

  listener.setOpen(true);
  EXPECT_FALSE(listener.isOpen());
  auto client = connect("127.0.0.1", port);
  EXPECT_EQ(takeAtLeast(listener, 1).size(), 1u);

  // Asking again for the refused mode does not retry; once the way is free,
  // a changed request does.
  listener.setOpen(true);
  EXPECT_FALSE(listener.isOpen());
  blocker.close();
  listener.setOpen(false);
  listener.setOpen(true);
  EXPECT_TRUE(listener.isOpen());
  auto second = connect("127.0.0.1", port);
  EXPECT_EQ(takeAtLeast(listener, 1).size(), 1u);
}

TEST_F(AsyncListenTest, CloseStopsAccepting) {
  const std::uint16_t port = freePort();
  AsyncListen listener(port, false);
  listener.accept();
  listener.close();
  auto client = connect("127.0.0.1", port);  // still bound: the kernel completes the handshake
  EXPECT_TRUE(takeAtLeast(listener, 1, std::chrono::milliseconds(300)).empty());
}

// The server loop waits here instead of sleeping: a connection ends the wait
// at once; without one the whole limit passes.
TEST_F(AsyncListenTest, WaitForAcceptEndsWhenAConnectionArrives) {
  const std::uint16_t port = freePort();
  AsyncListen listener(port, false);
  listener.accept();
  const auto idleStart = std::chrono::steady_clock::now();
  listener.waitForAccept(std::chrono::milliseconds(200));
  EXPECT_GE(std::chrono::steady_clock::now() - idleStart, std::chrono::milliseconds(200));

  std::thread client([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  });
  const auto start = std::chrono::steady_clock::now();
  listener.waitForAccept(std::chrono::seconds(20));
  const auto waited = std::chrono::steady_clock::now() - start;
  client.join();
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(listener.take().size(), 1u);
}

}  // namespace
}  // namespace norvex
