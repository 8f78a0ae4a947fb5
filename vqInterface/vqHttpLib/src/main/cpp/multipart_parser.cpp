/*
 * Splits a multipart body into parts, one character at a time, so the input may arrive in pieces
 * of any size. consume() walks through the opening delimiter, the header lines and the content,
 * adding to the part it is given. Bytes that could belong to a delimiter wait in pending_i until
 * match_delimiter() either drops them or returns them to the content. A complete result ends one
 * part; since the next one's headers and content are appended too, it needs a fresh part object.
 */
#include "multipart_parser.hpp"

#include "http_chars.hpp"

namespace http {
namespace server {

namespace {
enum state {
  start = 0,
  first_delimiter = 1,
  header_start = 2,
  header_name = 3,
  header_space = 4,
  header_value = 5,
  header_newline = 6,
  headers_end = 7,
  body = 8,
  body_cr = 9,
  delimiter = 10,
  final_cr = 11,
  final_lf = 12
};
}  // namespace

// Puts the held-back bytes into the content in their order; it must run before the byte that
// disproved the delimiter is added.
void multipart_parser::flush_pending(multipart_part& part) {
  part.content.insert(part.content.end(), pending_i.begin(), pending_i.end());
  pending_i.clear();
}

// A malformed result is not remembered in the state, so the caller has to stop feeding characters
// after it.
multipart_parser::result multipart_parser::consume(multipart_part& part, char input) {
  const std::size_t n = boundary_i.size();
  switch (state_i) {
    case start:
      matched_i = 0;
      state_i = first_delimiter;
      return consume(part, input);
    case first_delimiter:
      // matched_i is the position in "--", boundary, CR, LF. With the boundary "abc" (n = 3), 0
      // and 1 are the dashes, 2 to 4 the boundary, 5 the CR and 6 the LF. Text before the first
      // delimiter is malformed.
      if (matched_i < 2) {
        if (input != '-') return malformed;
      } else if (matched_i < n + 2) {
        if (input != boundary_i[matched_i - 2]) return malformed;
      } else if (matched_i == n + 2) {
        if (input != '\r') return malformed;
      } else {
        if (input != '\n') return malformed;
        state_i = header_start;
        return more;
      }
      ++matched_i;
      return more;
    case header_start:
      // The header is added before its line is known to hold one; at the blank line that ends the
      // headers, its name is still empty and it is taken out again.
      part.headers.push_back(header());
      state_i = header_name;
      return consume(part, input);
    case header_name:
      if (input == '\r') {
        if (part.headers.back().name.empty()) part.headers.pop_back();
        state_i = headers_end;
        return more;
      }
      if (input == ':') {
        state_i = header_space;
        return more;
      }
      if (!is_token(input)) return malformed;
      part.headers.back().name.push_back(input);
      return more;
    case header_space:
      // Exactly one space or tab is taken after the colon; further ones become part of the value.
      if (input != ' ' && input != '\t') return malformed;
      state_i = header_value;
      return more;
    case header_value:
      if (input == '\r') {
        state_i = header_newline;
        return more;
      }
      if (is_ctl(input)) return malformed;
      part.headers.back().value.push_back(input);
      return more;
    case header_newline:
      if (input != '\n') return malformed;
      state_i = header_start;
      return more;
    case headers_end:
      if (input != '\n') return malformed;
      pending_i.clear();
      state_i = body;
      return more;
    case body:
      if (input == '\r') {
        // The line break before a delimiter belongs to the delimiter, so it may not enter the
        // content yet.
        pending_i.assign(1, static_cast<std::uint8_t>(input));
        state_i = body_cr;
      } else {
        part.content.push_back(static_cast<std::uint8_t>(input));
      }
      return more;
    case body_cr:
      if (input == '\n') {
        pending_i.push_back(static_cast<std::uint8_t>(input));
        matched_i = 0;
        state_i = delimiter;
      } else {
        flush_pending(part);
        part.content.push_back(static_cast<std::uint8_t>(input));
        state_i = body;
      }
      return more;
    case delimiter: return match_delimiter(part, input);
    case final_cr:
      if (input != '\r') return malformed;
      state_i = final_lf;
      return more;
    case final_lf:
      if (input != '\n') return malformed;
      return complete;
    default: return malformed;
  }
}

multipart_parser::result multipart_parser::match_delimiter(multipart_part& part, char input) {
  const std::size_t n = boundary_i.size();
  const bool expected = (matched_i < 2 && input == '-') ||
                        (matched_i >= 2 && matched_i < n + 2 && input == boundary_i[matched_i - 2]);
  if (matched_i < n + 2) {
    if (expected) {
      pending_i.push_back(static_cast<std::uint8_t>(input));
      ++matched_i;
      // For the boundary "XY", the content "a\r\n-b" holds back CR, LF and one dash; the "b" does
      // not match, so those three bytes and then "b" become content.
      return more;
    }
    // Not a delimiter after all: what was held back is content. A carriage
    // return may begin the line end of a real delimiter, so it is held back
    // again.
    flush_pending(part);
    if (input == '\r') {
      pending_i.assign(1, static_cast<std::uint8_t>(input));
      state_i = body_cr;
    } else {
      part.content.push_back(static_cast<std::uint8_t>(input));
      state_i = body;
    }
    return more;
  }
  if (matched_i == n + 2) {
    // Once the whole boundary has matched there is no way back to content: only a line end or the
    // closing dashes may follow.
    if (input != '\r' && input != '-') return malformed;
    after_boundary_i = input;
    ++matched_i;
    return more;
  }
  if (input == '\n' && after_boundary_i == '\r') {
    // Dropping the pending bytes keeps the delimiter and its leading line break out of the
    // finished part.
    pending_i.clear();
    state_i = header_start;
    return complete;
  }
  if (input == '-') {
    pending_i.clear();
    state_i = final_cr;
    return more;
  }
  return malformed;
}

}  // namespace server
}  // namespace http
