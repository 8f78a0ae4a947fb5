// Resources carried in the program: registered with their digest, a damaged
// one only loses its digest-valid flag.

#include "EmbeddedResources.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvex {
namespace {

TEST(EmbeddedResourcesTest, DigestDecidesValidity) {
  static const std::string image = "image bytes of a test resource";
  const auto* data = reinterpret_cast<const std::uint8_t*>(image.data());
  const auto size = static_cast<std::uint32_t>(image.size());
  const MD5::Digest good = MD5::digest(data, size);
  MD5::Digest bad = good;
  bad[0] ^= 1;
  struct Case {
    const char* name;
    MD5::Digest digest;
    bool valid;
  } cases[] = {{"test-good", good, true}, {"test-damaged", bad, false}};
  for (const Case& c : cases) {
    registerEmbeddedResource(c.name, data, size, c.digest);
    const EmbeddedResource* found = findEmbeddedResource(c.name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->digestValid, c.valid) << c.name;
    EXPECT_EQ(found->size, size);
  }
  EXPECT_EQ(findEmbeddedResource("bitstream-missing"), nullptr);
}

}  // namespace
}  // namespace norvex
