/*
 * Runs escapeForLog over a table of texts and compares the exact result: control characters become
 * visible escapes, a backslash is doubled, and UTF-8 letters pass unchanged. Text beyond
 * kMaxLoggedPeerText is cut and followed by its full length in bytes.
 */
#include "LogText.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvex {
namespace {

TEST(LogTextTest, ControlCharactersAreEscapedAndLongTextIsCut) {
  std::string escapedNewlines;
  // The limit counts input bytes, not escaped ones: that many newlines are all kept although their
  // escapes take twice the room.
  for (std::size_t i = 0; i < kMaxLoggedPeerText; ++i) escapedNewlines += "\\n";
  struct Case {
    std::string in;
    std::string out;
  };
  // The limit follows from the cases: one byte less plus a two-byte letter is noted as 257 bytes,
  // so it is 256. That letter is dropped whole because its second byte would lie past the limit.
  const Case cases[] = {
      {"/VQ/CONFIG/PORT", "/VQ/CONFIG/PORT"},
      {"line\nforged [status] entry", "line\\nforged [status] entry"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[2J", "\\x1B[2J"},
      {"del\x7f", "del\\x7F"},
      {"back\\slash", "back\\\\slash"},
      {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
      {"", ""},
      // Long peer text is cut, with its length noted; a character is never split.
      {std::string(kMaxLoggedPeerText, 'a'), std::string(kMaxLoggedPeerText, 'a')},
      {std::string(8 << 20, 'a'), std::string(kMaxLoggedPeerText, 'a') + "... (8388608 bytes)"},
      {std::string(kMaxLoggedPeerText - 1, 'a') + "\xc3\xbc",
       std::string(kMaxLoggedPeerText - 1, 'a') + "... (257 bytes)"},
      {std::string(kMaxLoggedPeerText, '\n') + "x", escapedNewlines + "... (257 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeForLog(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace norvex
