#include "SessionStartup.hpp"

#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>

namespace norvex {
namespace {

TEST(SessionStartup, BannerAndVersionNumbers) {
  const SessionStartupConstants& c = sessionStartup();
  EXPECT_EQ(c.banner_i.rfind("vqDataServer V15.01 revision 28929, ", 0), 0u);
  ASSERT_GE(c.banner_i.size(), 2u);
  EXPECT_EQ(c.banner_i.substr(c.banner_i.size() - 2), "\r\n");
  // Clients take a banner starting with the older server's name for that server.
  EXPECT_NE(c.banner_i.substr(0, 8), "vqServer");
  EXPECT_EQ(c.version_i.major_i, 15);
  EXPECT_EQ(c.version_i.minor_i, 1);
  EXPECT_EQ(c.revision_i, 28929u);
}

TEST(SessionStartup, VersionTextMustBeTwoPairsOfDigits) {
  struct Case {
    const char* text;
    int major;
    int minor;
  };
  const Case cases[] = {{"15.01", 15, 1}, {"09.12", 9, 12}, {"15.1", 0, 0},
                        {"15.012", 0, 0}, {"ab.cd", 0, 0},  {"", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const VersionNumbers v = parseVersionText(c.text);
    EXPECT_EQ(v.major_i, c.major);
    EXPECT_EQ(v.minor_i, c.minor);
  }
}

TEST(SessionStartup, ClientLines) {
  const std::string unknown = "Unknown client reply in binary protocol handshake";
  const std::string noRevision =
      "Client reply in binary protocol handshake does not contain revision number. Client is too old, min r28687 "
      "required.";
  struct Case {
    std::string line;
    std::string refusal;  // empty: accepted
    bool v4;
    unsigned revision;
  };
  const Case cases[] = {
      {"proto bin v4 r28929", "", true, 28929},
      {"proto bin r28929", "", false, 28929},
      {"proto bin r28687", "", false, 28687},
      {"proto bin r028929", "", false, 28929},
      {"proto bin r28686", "Client revision 28686 is too old, min r28687 required.", false, 0},
      {"proto bin", noRevision, false, 0},
      {"proto bin v4", noRevision, false, 0},
      {"proto bin r28929\r", unknown, false, 0},
      {"proto bin r28929 extra", unknown, false, 0},
      {"PROTO BIN R28929", unknown, false, 0},
      {"proto ascii r28929", unknown, false, 0},
      {"", unknown, false, 0},
      {std::string("proto bin r2892\0"
                   "9",
                   16),
       unknown, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ClientProtocol protocol;
    EXPECT_EQ(checkClientLine(c.line, protocol), c.refusal);
    if (c.refusal.empty()) {
      EXPECT_EQ(protocol.protocolV4_i, c.v4);
      EXPECT_EQ(protocol.revision_i, c.revision);
    }
  }
}

TEST(SessionStartup, RevisionBeyond32BitsFailsToConvert) {
  ClientProtocol protocol;
  EXPECT_THROW(checkClientLine("proto bin r99999999999", protocol), boost::bad_lexical_cast);
}

}  // namespace
}  // namespace norvex
