// Who counts as one client for the places and bounds it may hold.

#include "client_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using http::server::client_of;

TEST(ClientAddressTest, EveryLoopbackAddressAndEveryIPv6NetworkIsOneClient) {
  struct Case {
    std::string address;
    std::string client;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", "loopback"},
      {"127.0.0.2", "loopback"},
      {"127.255.254.1", "loopback"},
      {"::1", "loopback"},
      {"::ffff:127.0.0.9", "loopback"},
      {"10.0.0.5", "10.0.0.5"},
      {"::ffff:10.0.0.5", "10.0.0.5"},
      // An IPv6 client is its /64: a host picks any address of it.
      {"2001:db8::1", "2001:db8::/64"},
      {"2001:db8::ffff:1:2:3", "2001:db8::/64"},
      {"2001:db8:0:7:a:b:c:d", "2001:db8:0:7::/64"},
      {"2001:db8:0:8::1", "2001:db8:0:8::/64"},
      {"fe80::1%1", "fe80::/64"},
      // 128.0.0.1 is no loopback address, whatever its first digits.
      {"128.0.0.1", "128.0.0.1"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(client_of(c.address), c.client) << c.address;
}
