// The tuning table the threads read at the point of use: the device side's
// settings are in it beside the server's, each with its own accessor, and
// the durations are plain finite ones the threads can add, compare and
// sleep for.

#include "KT7Defaults.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace norvex {
namespace {

using boost::posix_time::milliseconds;
using boost::posix_time::seconds;

TEST(DefaultsTest, DurationsOfTheDeviceThreadStateLayerAndCommandChannel) {
  const struct {
    const char* name;
    Defaults::Duration (*get)();
    Defaults::Duration value;
  } rows[] = {
      {"deviceCheckInterval", &Defaults::deviceCheckInterval, milliseconds(100)},
      {"physicalStatsInterval", &Defaults::physicalStatsInterval, seconds(2)},
      {"writeRetrySleep", &Defaults::writeRetrySleep, milliseconds(1)},
      {"deviceSleep", &Defaults::deviceSleep, milliseconds(5)},
      {"programSettleTime", &Defaults::programSettleTime, milliseconds(500)},
      {"readRequestRetryInterval", &Defaults::readRequestRetryInterval, milliseconds(400)},
      {"ledAnimationInterval", &Defaults::ledAnimationInterval, milliseconds(100)},
      {"statsRequestInterval", &Defaults::statsRequestInterval, milliseconds(200)},
      {"commandTimeout", &Defaults::commandTimeout, seconds(5)},
  };
  for (const auto& row : rows) {
    const Defaults::Duration d = row.get();
    EXPECT_FALSE(d.is_special()) << row.name;
    EXPECT_EQ(d, row.value) << row.name;
  }
}

TEST(DefaultsTest, CountsAndTheReadTimeOutOfTheDeviceThread) {
  const struct {
    const char* name;
    std::uint32_t (*get)();
    std::uint32_t value;
  } rows[] = {
      {"writeBlocksPerRound", &Defaults::writeBlocksPerRound, 50},
      {"readTransfersPerRound", &Defaults::readTransfersPerRound, 500},
      {"readBlocksPerRound", &Defaults::readBlocksPerRound, 50},
      {"writeRetryLimit", &Defaults::writeRetryLimit, 50},
      {"usbReadTimeout", &Defaults::usbReadTimeout, 100},
  };
  for (const auto& row : rows) EXPECT_EQ(row.get(), row.value) << row.name;
}

TEST(DefaultsTest, ThePortDefaultAndTheTwoEqualBufferSizesKeptApart) {
  EXPECT_EQ(Defaults::serverPort(), 8005);
  EXPECT_EQ(Defaults::dispatcherBufferSize(), 2097152u);
  EXPECT_EQ(Defaults::dispatcherChannelBufferSize(), 2097152u);
  EXPECT_NE(&Defaults::dispatcherBufferSize, &Defaults::dispatcherChannelBufferSize);
}

}  // namespace
}  // namespace norvex
