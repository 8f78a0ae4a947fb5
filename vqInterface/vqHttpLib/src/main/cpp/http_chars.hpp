/*
 * Tests single characters by plain comparisons, independent of the locale; is_token combines the
 * first three, so it refuses bytes from 128 up, controls and separators.
 */
#pragma once
// Character classes of the request and multipart grammars.

namespace http {
namespace server {

inline bool is_char(char c) { return static_cast<unsigned char>(c) < 128; }

inline bool is_ctl(char c) {
  // Where char is signed, a byte such as 0xE9 is negative and would pass as a control without the
  // cast.
  const auto b = static_cast<unsigned char>(c);
  return b <= 31 || b == 127;
}

inline bool is_tspecial(char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
    case '{':
    case '}':
    case ' ':
    case '\t': return true;
    default: return false;
  }
}

inline bool is_token(char c) { return is_char(c) && !is_ctl(c) && !is_tspecial(c); }

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace server
}  // namespace http
