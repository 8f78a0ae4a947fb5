// A server that is away is tried again and again (a web server's sessions
// while the data server restarts): its refusal is said in full once, the
// tries after it counted, the count said when it answers again.

#include "IOSessionRaw.hpp"
#include "LogRecorder.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace norvex {
namespace {

using tcp = boost::asio::ip::tcp;

TEST(ConnectFailures, ARepeatedRefusalIsSaidOnceThenCounted) {
  test::LogRecorder log;
  boost::asio::io_context io;
  tcp::endpoint endpoint;
  {
    // A loopback port nobody listens on once this acceptor is gone.
    tcp::acceptor probe(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    endpoint = probe.local_endpoint();
  }
  for (int i = 0; i < 5; ++i) EXPECT_THROW(IOSessionRaw refused(endpoint), VQException);
  EXPECT_EQ(log.startingWith(logging::error, "System error ").size(), 1u) << "each refused try said in full";
  EXPECT_EQ(log.startingWith(logging::status, "Opening session: ").size(), 1u);
  EXPECT_EQ(log.startingWith(logging::debug, "Opening session: ").size(), 4u);

  tcp::acceptor listening(io, endpoint);
  const IOSessionRaw connected(endpoint);
  const auto counted = log.startingWith(logging::error, "Connecting to ");
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_NE(counted[0].find(" failed 4 more times in "), std::string::npos) << counted[0];
  EXPECT_NE(counted[0].find("(Connection refused)"), std::string::npos) << counted[0];
  EXPECT_EQ(log.startingWith(logging::status, "Connected to ").size(), 1u);
  EXPECT_EQ(log.startingWith(logging::status, "Opening session: ").size(), 1u) << "a try while counted is debug";
}

}  // namespace
}  // namespace norvex
