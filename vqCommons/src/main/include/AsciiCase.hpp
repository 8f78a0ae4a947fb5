#pragma once
// Node paths, serials and the other names the instruments' protocols carry
// are ASCII and compared in lower case. Lowered here byte by byte, without
// a locale: a locale's facets are looked up per character (a start lowers
// every path of a device's tree), and a locale of another code page could
// change the bytes of a UTF-8 text, which pass unchanged.

#include <string>

namespace norvex {

// In place, for a buffer kept from call to call (every streamed event's path).
inline void lowerAsciiInPlace(std::string& text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
}

inline std::string lowerAscii(std::string text) {
  lowerAsciiInPlace(text);
  return text;
}

}  // namespace norvex
