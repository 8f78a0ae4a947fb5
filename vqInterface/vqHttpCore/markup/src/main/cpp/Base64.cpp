/*
 * Encodes bytes as Base64 text, four characters for every three bytes, with "=" filling up the
 * last group.
 */
#include "Base64.hpp"

namespace norvex {

std::string base64(const unsigned char* data, std::size_t size) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    const unsigned int b0 = data[i];
    // Missing bytes count as zero, so one byte 0x4D gives "TQ==": two characters carry its bits
    // and two are padding.
    const unsigned int b1 = i + 1 < size ? data[i + 1] : 0;
    const unsigned int b2 = i + 2 < size ? data[i + 2] : 0;
    const unsigned int triple = (b0 << 16) | (b1 << 8) | b2;
    out += alphabet[(triple >> 18) & 0x3F];
    out += alphabet[(triple >> 12) & 0x3F];
    out += i + 1 < size ? alphabet[(triple >> 6) & 0x3F] : '=';
    out += i + 2 < size ? alphabet[triple & 0x3F] : '=';
  }
  return out;
}

}  // namespace norvex
