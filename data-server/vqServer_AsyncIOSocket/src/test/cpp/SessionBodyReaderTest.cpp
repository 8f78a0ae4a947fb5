#include "SessionBodyReader.hpp"

#include "VQException.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norvex {
namespace {

TEST(SessionBodyReader, ReadsLittleEndianFieldsInOrder) {
  const std::vector<std::uint8_t> body = {0x34, 0x12,                                      // u16
                                          0x78, 0x56, 0x34, 0x12,                          // u32
                                          0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // i64 -2
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,  // f64 1.5
                                          0x03, 0x00, 'a',  'b',  'c',                     // text
                                          'x',  'y'};
  SessionBodyReader reader(body.data(), static_cast<std::uint32_t>(body.size()));
  EXPECT_EQ(reader.u16(), 0x1234);
  EXPECT_EQ(reader.u32(), 0x12345678u);
  EXPECT_EQ(reader.i64(), -2);
  EXPECT_EQ(reader.f64(), 1.5);
  EXPECT_EQ(reader.text(), "abc");
  EXPECT_EQ(reader.remaining(), 2u);
  EXPECT_EQ(reader.bytes(2), "xy");
  EXPECT_EQ(reader.remaining(), 0u);
  EXPECT_EQ(reader.bytes(0), "");
}

// Every way a body can fall short of what it declares, including counts that
// would wrap around in 32-bit arithmetic.
TEST(SessionBodyReader, RefusesToReadPastTheEnd) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> body;
    void (*read)(SessionBodyReader&);
  };
  const Case cases[] = {
      {"u32 of 3 bytes", {1, 2, 3}, [](SessionBodyReader& r) { r.u32(); }},
      {"f64 of 7 bytes", {1, 2, 3, 4, 5, 6, 7}, [](SessionBodyReader& r) { r.f64(); }},
      {"empty body", {}, [](SessionBodyReader& r) { r.u16(); }},
      {"text longer than body", {5, 0, 'a', 'b'}, [](SessionBodyReader& r) { r.text(); }},
      {"text length cut", {5}, [](SessionBodyReader& r) { r.text(); }},
      {"byte count near 2^32",
       {0xFC, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd'},
       [](SessionBodyReader& r) { r.bytes(r.u32()); }},
      {"byte count 2^32-1", {0xFF, 0xFF, 0xFF, 0xFF}, [](SessionBodyReader& r) { r.bytes(r.u32()); }},
      {"second text missing",
       {1, 0, 'a'},
       [](SessionBodyReader& r) {
         r.text();
         r.text();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionBodyReader reader(c.body.empty() ? nullptr : c.body.data(), static_cast<std::uint32_t>(c.body.size()));
    EXPECT_THROW(c.read(reader), VQUnderrunException);
  }
}

TEST(SessionBodyReader, NullDataIsAnEmptyBody) {
  SessionBodyReader reader(nullptr, 100);
  EXPECT_EQ(reader.remaining(), 0u);
  EXPECT_THROW(reader.u16(), VQUnderrunException);
}

}  // namespace
}  // namespace norvex
