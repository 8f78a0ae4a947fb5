#pragma once
// Text that came from a peer (handshake lines, node paths) goes into the log
// only through escapeForLog, so a client cannot forge log lines or drive a
// terminal with control characters.

#include <cstdio>
#include <string>

namespace norvex {

// Control characters (below 0x20 and 0x7F) become \n, \r, \t or \xHH, and a
// backslash is doubled so an escaped text cannot be mistaken for a raw one.
// Printable characters and bytes above 0x7F (UTF-8) pass unchanged.
inline std::string escapeForLog(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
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
  return out;
}

}  // namespace norvex
