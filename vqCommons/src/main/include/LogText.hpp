#pragma once
// Text that came from a peer (handshake lines, node paths) goes into the log
// only through escapeForLog, so a client cannot forge log lines or drive a
// terminal with control characters.

#include <cstdio>
#include <string>

namespace norvex {

// Peer text longer than this is cut in the log, so that one client cannot
// fill the log folder (whose size cap would push the history out).
constexpr std::size_t kMaxLoggedPeerText = 256;

// Control characters (below 0x20 and 0x7F) become \n, \r, \t or \xHH, and a
// backslash is doubled so an escaped text cannot be mistaken for a raw one.
// Printable characters and bytes above 0x7F (UTF-8) pass unchanged. A text
// longer than kMaxLoggedPeerText bytes is cut there, at a character start,
// and followed by "... (<length> bytes)"; `limit` sets another bound where a
// longer text is expected (a device's firmware log).
inline std::string escapeForLog(const std::string& text, std::size_t limit = kMaxLoggedPeerText) {
  std::size_t shown = text.size();
  if (shown > limit) {
    shown = limit;
    while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) --shown;
  }
  std::string out;
  out.reserve(shown + 32);
  for (std::size_t i = 0; i < shown; ++i) {
    const char ch = text[i];
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += ch;
    }
  }
  if (shown < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace norvex
