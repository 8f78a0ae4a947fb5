// A guest client's messages and polls past its rate: each waits once, for a
// place of its own, and the client's places come back with time.

#include "connection_manager.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using http::server::connection_limits;
using http::server::connection_manager;

TEST(GuestRateTest, PastTheBurstEachWaitsForAPlaceOfItsOwn) {
  connection_limits limits;
  limits.guest_messages_per_second = 100.0;
  limits.guest_message_burst = 3.0;
  connection_manager manager(limits);
  const std::int64_t start = 1000000000;
  std::int64_t wait = 0;
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(manager.take_guest_message("guest", start, wait)) << n;
  // The next ones, at the same moment, are 10 ms, 20 ms, 30 ms away: waiting
  // all for the first free place, all but one would wake to wait again.
  for (int n = 1; n <= 3; ++n) {
    ASSERT_FALSE(manager.take_guest_message("guest", start, wait)) << n;
    EXPECT_NEAR(static_cast<double>(wait), n * 1e7, 1e3) << n;
  }
  // Another client has its own places.
  EXPECT_TRUE(manager.take_guest_message("other", start, wait));
  // Once the three places taken ahead have come (30 ms) and 20 ms more, two
  // are free again; the burst is the most a client saves up.
  const std::int64_t later = start + 50000000;
  EXPECT_TRUE(manager.take_guest_message("guest", later, wait));
  EXPECT_TRUE(manager.take_guest_message("guest", later, wait));
  ASSERT_FALSE(manager.take_guest_message("guest", later, wait));
  EXPECT_NEAR(static_cast<double>(wait), 1e7, 1e3);
  const std::int64_t much_later = later + 10000000000;
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(manager.take_guest_message("guest", much_later, wait)) << n;
  EXPECT_FALSE(manager.take_guest_message("guest", much_later, wait));
}
