/*
 * Makes text fit for XML, JSON and script strings, and reads numeric character references. The
 * escaping functions walk their input through forEachCharacter, which checks the UTF-8 and
 * replaces bad bytes, so their callbacks see valid characters alone and just choose how to write
 * them. The two functions that deal with references first cut the text with splitAtReferences and
 * then keep or decode what it finds. No state is kept between calls.
 */
#include "Escape.hpp"

#include <cstdint>
#include <cstdio>

namespace norvex {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when
// the bytes there are no valid sequence (overlong forms and surrogates too).
std::size_t decodeUtf8(const std::string& text, std::size_t i, std::uint32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length = 0;
  // The smallest code point that needs this length. The bytes C0 80 would give 0, which is below
  // 0x80, and are refused as overlong.
  std::uint32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the following bytes without a check of its own.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: C3 A9 starts with 0x03 and becomes 0xC0 | 0x29 = 0xE9.
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Does not look for surrogates or codes above 0x10FFFF; decodeUtf8 and referenceLength refuse
// those themselves.
bool allowedInXml(std::uint32_t code) {
  if (code < 0x20) return code == 0x09 || code == 0x0A || code == 0x0D;
  return code != 0xFFFE && code != 0xFFFF;
}

// Calls each(code, i, length) for every valid UTF-8 sequence of text; a byte
// that starts none becomes the replacement character in out.
template <typename Each>
void forEachCharacter(std::string& out, const std::string& text, Each&& each) {
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t code = 0;
    const std::size_t length = decodeUtf8(text, i, code);
    if (length == 0) {
      out += kReplacement;
      // Steps over one byte only, so that a good character right after a bad lead byte is kept: C3
      // followed by "A" gives the replacement character and "A". A sequence cut off after two
      // bytes gives two replacements.
      ++i;
      continue;
    }
    each(code, i, length);
    i += length;
  }
}

// Writes four hex digits and no surrogate pairs, so the code must not exceed 0xFFFF. The callers
// stay at or below 0x2029, and the six characters with their terminator fit the buffer.
void appendUnicodeEscape(std::string& out, std::uint32_t code) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(code));
  out += escaped;
}

}  // namespace

// With quotes set the result can stand in an attribute value, without it only in element text.
// Every "&" is escaped, so a second pass would turn "&amp;" into "&amp;amp;".
static void appendEscaped(std::string& out, const std::string& text, bool quotes) {
  forEachCharacter(out, text, [&](std::uint32_t code, std::size_t i, std::size_t length) {
    if (!allowedInXml(code)) {
      out += kReplacement;
    } else if (length > 1) {
      out.append(text, i, length);
    } else {
      switch (text[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += quotes ? "&quot;" : "\""; break;
        case '\'': out += quotes ? "&apos;" : "'"; break;
        default: out += text[i];
      }
    }
  });
}

void appendEscapedXml(std::string& out, const std::string& text) { appendEscaped(out, text, true); }

std::string escapeXml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text, true);
  return out;
}

std::string escapeXmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text, false);
  return out;
}

namespace {

// The length of the numeric character reference "&#N;" or "&#xH;" at
// text[i] when it names a character XML allows, else 0.
std::size_t referenceLength(const std::string& text, std::size_t i, std::uint32_t* named = nullptr) {
  std::size_t k = i + 2;
  // An "&" as the last character puts k one past the size and ends here, before any index is used.
  if (k > text.size() || text.compare(i, 2, "&#") != 0) return 0;
  const bool hex = k < text.size() && (text[k] == 'x' || text[k] == 'X');
  if (hex) ++k;
  const std::size_t digitsBegin = k;
  std::uint32_t code = 0;
  // Eight digits at most keep the code within 32 bits even in hex. A ninth digit then stands where
  // the ";" must be, and the text is no reference.
  for (; k < text.size() && k - digitsBegin < 8; ++k) {
    const char c = text[k];
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit < 0) break;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  if (k == digitsBegin || k >= text.size() || text[k] != ';') return 0;
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || !allowedInXml(code)) return 0;
  if (named != nullptr) *named = code;
  // Counts from the "&" through the ";": "&#65;" gives 5.
  return k + 1 - i;
}

// Expects a code that has been checked, as referenceLength does; it would encode a surrogate
// without complaint.
void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Hands the stretches of text between the valid references to plain(from,
// length) and each reference to reference(i, length, code), in order.
template <typename Plain, typename Reference>
void splitAtReferences(const std::string& text, Plain&& plain, Reference&& reference) {
  std::size_t done = 0;
  for (std::size_t i = text.find('&'); i != std::string::npos; i = text.find('&', i + 1)) {
    std::uint32_t code = 0;
    const std::size_t length = referenceLength(text, i, &code);
    // done stays where it is, so this "&" becomes part of the next plain stretch.
    if (length == 0) continue;
    plain(done, i - done);
    reference(i, length, code);
    done = i + length;
    // The loop searches on from i + 1, which is then the first character after the reference, so
    // two references in a row are both found.
    i = done - 1;
  }
  plain(done, text.size() - done);
}

}  // namespace

// "a & &#65;" becomes "a &amp; &#65;". Named entities are not kept: their "&" is escaped like any
// other.
std::string escapeXmlTextKeepReferences(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  splitAtReferences(
      text, [&](std::size_t from, std::size_t length) { appendEscaped(out, text.substr(from, length), false); },
      [&](std::size_t i, std::size_t length, std::uint32_t) { out.append(text, i, length); });
  return out;
}

// The result is plain text and may hold a bare "<" from "&#60;", so it needs escaping before it
// goes into markup. Decoding is done once: "&#38;#60;" gives "&#60;".
std::string renderReferences(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  splitAtReferences(
      text, [&](std::size_t from, std::size_t length) { out.append(text, from, length); },
      [&](std::size_t, std::size_t, std::uint32_t code) { appendUtf8(out, code); });
  return out;
}

// Adds the surrounding quotes itself. "<" and "&" pass unchanged, so inside XML the result must
// still be escaped.
std::string jsonQuote(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  forEachCharacter(out, text, [&](std::uint32_t code, std::size_t i, std::size_t length) {
    if (length > 1) {
      out.append(text, i, length);
    } else if (code == '"') {
      out += "\\\"";
    } else if (code == '\\') {
      out += "\\\\";
    } else if (code < 0x20 || code == 0x7F) {
      appendUnicodeEscape(out, code);
    } else {
      out += static_cast<char>(code);
    }
  });
  out += '"';
  return out;
}

std::string escapeScriptString(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  forEachCharacter(out, text, [&](std::uint32_t code, std::size_t i, std::size_t length) {
    // Line and paragraph separators end a script line in older engines.
    if (code < 0x20 || code == 0x7F || code == 0x2028 || code == 0x2029 || code == '\\' || code == '\'' ||
        code == '"' || code == '<' || code == '>' || code == '&') {
      appendUnicodeEscape(out, code);
    } else {
      out.append(text, i, length);
    }
  });
  return out;
}

// The order matches the reader, who undoes the XML escapes first and the script escapes after
// that.
std::string escapeScriptAttribute(const std::string& text) { return escapeXml(escapeScriptString(text)); }

}  // namespace norvex
