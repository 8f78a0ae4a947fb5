#include "SessionMessageTable.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norvex {
namespace {

TEST(SessionMessageTable, SetConfirmationBytes) {
  std::vector<std::uint8_t> body;
  appendSetConfirmation(body, kSetConfirmDouble, "/vq/x", 1);
  const std::vector<std::uint8_t> expected = {1, 0, 1, 0, 0, 0, 5, 0, '/', 'v', 'q', '/', 'x', 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(body, expected);

  body.clear();
  appendSetConfirmation(body, kSetConfirmInteger, "", 0x0102030405LL);
  const std::vector<std::uint8_t> bytes = {2, 0, 1, 0, 0, 0, 0, 0, 5, 4, 3, 2, 1, 0, 0, 0};
  EXPECT_EQ(body, bytes);
}

TEST(SessionMessageTable, ListenerConfigPaths) {
  struct Case {
    const char* path;
    bool touches;
  };
  const Case cases[] = {
      {"/vq/config/open", true},
      {"/VQ/CONFIG/PORT", true},
      {"/Vq/Config/Open", true},
      {"/vq/config/*", true},
      {"/*/config/open", true},
      {"/vq/*", true},
      {"/*", true},
      {"/vq/config(", false},
      {"/vq/config/open/x", false},
      {"vq/config/open", false},
      {"/vq/clockbase", false},
      {"/vq/devices/*", false},
      {"/dev1/config/open", false},
      {"/vq/config/o*", true},
      {"/vq/conf[*", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(touchesListenerConfig(c.path), c.touches);
  }
}

TEST(SessionMessageTable, LoopbackAddresses) {
  struct Case {
    const char* address;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1", true}, {"127.10.20.30", true},     {"::1", true}, {"::ffff:127.0.0.1", true}, {"192.0.2.1", false},
      {"10.0.0.1", false}, {"::ffff:10.0.0.1", false}, {"", false},   {"garbage", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(isLoopbackAddress(c.address), c.loopback);
  }
}

TEST(SessionMessageTable, CommaListMembership) {
  EXPECT_TRUE(listContainsNoCase("DEV1,DEV22", "dev22"));
  EXPECT_TRUE(listContainsNoCase("1GbE,PCIe", "pcie"));
  EXPECT_FALSE(listContainsNoCase("DEV1,DEV22", "DEV2"));
  EXPECT_FALSE(listContainsNoCase("DEV12", "DEV1"));
  EXPECT_FALSE(listContainsNoCase("", "DEV1"));
  EXPECT_FALSE(listContainsNoCase("", ""));
  EXPECT_FALSE(listContainsNoCase("DEV1,,DEV2", ""));
}

}  // namespace
}  // namespace norvex
