/*
 * Parses a request one character at a time: true means complete, false failed and indeterminate
 * that more is needed. consume() passes the head to consume_head(), whose blank line leads to
 * start_content(), where the body's length is judged. A head past its bound is no longer stored
 * but skimmed to its end, only to learn whether cookies made it too large and which host it named.
 * The reason of a failure stays in failure_i, and reset() must run before the parser takes another
 * request.
 */
#include "request_parser.hpp"

#include "http_chars.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>

namespace http {
namespace server {

// The request object is not cleared here. The skim fields left out are set by start_skimming()
// before skim() reads them.
void request_parser::reset() {
  content_length_i = 0;
  head_size_i = 0;
  cookie_bytes_i = 0;
  skimming_i = false;
  state_i = method_start;
  failure_i = failure::none;
}

boost::tribool request_parser::fail(failure why) {
  failure_i = why;
  return false;
}

boost::tribool request_parser::consume(request& req, char input) {
  // A failure is final: until reset() each further character gets false again.
  if (failure_i != failure::none) return false;
  // The bytes of a streamed body are not taken here, so the character is neither stored nor
  // counted.
  if (state_i == streamed_content) return boost::indeterminate;
  if (state_i == content) {
    req.content.push_back(input);
    // content_length_i is at least 1 in this state, because start_content() finishes a request
    // without a body itself.
    if (req.content.size() >= content_length_i) return true;
    return boost::indeterminate;
  }
  if (skimming_i) return skim(req, input);
  if (++head_size_i > max_head_size) {
    start_skimming(req);
    // The character that broke the bound is not lost: start_skimming() takes back its count and
    // skim() counts it again.
    return skim(req, input);
  }
  const boost::tribool result = consume_head(req, input);
  // consume_head() returns a bare false for bad syntax; a reason already set by start_content() is
  // kept.
  if (!result && !boost::indeterminate(result) && failure_i == failure::none) failure_i = failure::malformed;
  return result;
}

void request_parser::start_skimming(const request& req) {
  --head_size_i;
  skimming_i = true;
  for (const header& h : req.headers) {
    // The 4 stands for the colon, the space and the line end: "Cookie: a=1" with its CR and LF is
    // 6 + 3 + 4 = 13 bytes.
    if (boost::algorithm::iequals(h.name, "Cookie")) cookie_bytes_i += h.name.size() + h.value.size() + 4;
  }
  // Where the line cut by the bound is.
  skim_line_start_i = state_i == header_line_start;
  // The blank line's CR was the last character within the bound, so only its LF is still due.
  skim_end_cr_i = state_i == expecting_newline_3;
  skim_in_name_i = state_i == header_name;
  skim_line_bytes_i = 0;
  skim_name_i.clear();
  skim_cookie_i = false;
  skim_host_i = false;
  if (skim_in_name_i) {
    // Its bytes so far count with it once its name is known.
    skim_name_i = req.headers.back().name.substr(0, 8);
    skim_line_bytes_i = req.headers.back().name.size();
  } else if (state_i >= header_lws && state_i <= expecting_newline_2 && !req.headers.empty()) {
    // Counted above already.
    skim_cookie_i = boost::algorithm::iequals(req.headers.back().name, "Cookie");
  }
}

boost::tribool request_parser::skim(request& req, char input) {
  // Skimming has a bound of its own, so a head without an end is not read forever.
  if (++head_size_i > max_skimmed_head) return fail_too_large();
  if (skim_end_cr_i) {
    // The head's end: or a stray byte, and then no head at all.
    return input == '\n' ? fail_too_large() : fail(failure::malformed);
  }
  if (skim_line_start_i) {
    skim_line_start_i = false;
    if (input == '\r') {
      skim_end_cr_i = true;
      return boost::indeterminate;
    }
    // A line that starts with a space or tab continues the header before it and keeps that
    // header's cookie mark.
    if (input != ' ' && input != '\t') {
      // A new header line: its name tells.
      skim_in_name_i = true;
      skim_cookie_i = false;
      skim_name_i.assign(1, input);
      skim_line_bytes_i = 1;
      return boost::indeterminate;
    }
  }
  ++skim_line_bytes_i;
  if (skim_in_name_i) {
    if (input == ':') {
      skim_in_name_i = false;
      skim_cookie_i = boost::algorithm::iequals(skim_name_i, "Cookie");
      // The host named after the bound still decides whose refusal it gets.
      skim_host_i = boost::algorithm::iequals(skim_name_i, "Host") && req.find_header_nocase("Host") == nullptr;
      // An empty header is added now and filled by the characters that follow; a Host stored
      // before the bound is left alone.
      if (skim_host_i) req.headers.push_back(header{"Host", std::string()});
    } else if (skim_name_i.size() < 8) {
      // Eight characters are enough to tell "Cookie" and "Host" from longer names, and they bound
      // the memory an endless name could take.
      skim_name_i.push_back(input);
    }
  } else if (skim_host_i && input != '\r' && input != '\n') {
    std::string& host = req.headers.back().value;
    // Leading spaces are skipped and the name is cut at 256 characters.
    if ((input != ' ' || !host.empty()) && host.size() < 256) host.push_back(input);
  } else if (input == '\n') {
    skim_host_i = false;
    // The line's count runs from its name to its LF. skim_cookie_i stays set for a continuation
    // line; the next header line clears it.
    if (skim_cookie_i) cookie_bytes_i += skim_line_bytes_i;
    skim_line_bytes_i = 0;
    skim_line_start_i = true;
  }
  return boost::indeterminate;
}

// A head too large for its cookies only when they make most of it and it
// would fit without them: clearing them is then what mends it.
boost::tribool request_parser::fail_too_large() {
  // The bound may be met in the middle of a cookie line, whose bytes are not in the sum yet.
  if (skim_cookie_i) cookie_bytes_i += skim_line_bytes_i;
  skim_line_bytes_i = 0;
  // The cookie count is partly computed, so the comparison keeps the unsigned difference from
  // wrapping.
  const std::size_t rest = head_size_i > cookie_bytes_i ? head_size_i - cookie_bytes_i : 0;
  // If the bound were 100, a head of 150 with 90 bytes of cookies would fail for its cookies (180
  // > 150, rest 60); with 70 it would be too large as a whole (140 < 150).
  const bool cookies = cookie_bytes_i * 2 > head_size_i && rest <= max_head_size;
  return fail(cookies ? failure::cookies_too_large : failure::head_too_large);
}

// The first "Content-Length" header (exact name) as an unsigned decimal.
boost::tribool request_parser::start_content(request& req) {
  content_length_i = 0;
  const std::string* value = req.find_header("Content-Length");
  if (value != nullptr) {
    if (value->empty()) return fail(failure::malformed);
    for (const char ch : *value) {
      if (!is_digit(ch)) return fail(failure::malformed);
      const std::uint64_t digit = static_cast<std::uint64_t>(ch - '0');
      // Tested before multiplying, so the sum cannot wrap: after 1844674407370955161 a 5 still
      // fits, giving UINT64_MAX, and a 6 is refused.
      if (content_length_i > (UINT64_MAX - digit) / 10) return fail(failure::body_too_large);
      content_length_i = content_length_i * 10 + digit;
    }
  }
  // Asked before the size check and with the declared length, so its refusal comes ahead of
  // body_too_large.
  if (head_i && !head_i(req, content_length_i)) return fail(failure::refused);
  if (content_length_i > max_body_i) return fail(failure::body_too_large);
  // Also the way out for a request without the header: it is complete with its head.
  if (content_length_i == 0) return true;
  if (streams_i && streams_i(req)) {
    // A streamed body has passed the same size limit; from here on consume() only answers
    // indeterminate.
    state_i = streamed_content;
    return boost::indeterminate;
  }
  // Grown as the bytes come: a length alone claims no memory.
  req.content.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(content_length_i, initial_body_reserve)));
  state_i = content;
  return boost::indeterminate;
}

boost::tribool request_parser::consume_head(request& req, char input) {
  switch (state_i) {
    case method_start:
      if (!is_token(input)) return false;
      state_i = method;
      req.method.push_back(input);
      return boost::indeterminate;
    case method:
      if (input == ' ') {
        state_i = uri;
        return boost::indeterminate;
      }
      if (!is_token(input)) return false;
      req.method.push_back(input);
      return boost::indeterminate;
    case uri:
      if (input == ' ') {
        state_i = http_version_h;
        return boost::indeterminate;
      }
      if (is_ctl(input)) return false;
      req.uri.push_back(input);
      return boost::indeterminate;
    case http_version_h:
      if (input != 'H') return false;
      state_i = http_version_t_1;
      return boost::indeterminate;
    case http_version_t_1:
      if (input != 'T') return false;
      state_i = http_version_t_2;
      return boost::indeterminate;
    case http_version_t_2:
      if (input != 'T') return false;
      state_i = http_version_p;
      return boost::indeterminate;
    case http_version_p:
      if (input != 'P') return false;
      state_i = http_version_slash;
      return boost::indeterminate;
    case http_version_slash:
      if (input != '/') return false;
      req.http_version_major = 0;
      req.http_version_minor = 0;
      state_i = http_version_major_start;
      return boost::indeterminate;
    case http_version_major_start:
    case http_version_major:
      // The start state shares this case; testing for the later state demands a digit before the
      // dot, so "HTTP/.1" is refused.
      if (input == '.' && state_i == http_version_major) {
        state_i = http_version_minor_start;
        return boost::indeterminate;
      }
      if (!is_digit(input)) return false;
      // Version numbers beyond a few digits mean nothing; refusing them keeps
      // the arithmetic in range.
      if (req.http_version_major > 9999) return false;
      // 9999 still takes one more digit, so the largest number stored is 99999.
      req.http_version_major = req.http_version_major * 10 + (input - '0');
      state_i = http_version_major;
      return boost::indeterminate;
    case http_version_minor_start:
    case http_version_minor:
      if (input == '\r' && state_i == http_version_minor) {
        state_i = expecting_newline_1;
        return boost::indeterminate;
      }
      if (!is_digit(input)) return false;
      if (req.http_version_minor > 9999) return false;
      req.http_version_minor = req.http_version_minor * 10 + (input - '0');
      state_i = http_version_minor;
      return boost::indeterminate;
    case expecting_newline_1:
      if (input != '\n') return false;
      state_i = header_line_start;
      return boost::indeterminate;
    case header_line_start:
      if (input == '\r') {
        state_i = expecting_newline_3;
        return boost::indeterminate;
      }
      // The first header line has nothing to continue, so a blank at its start falls through to
      // the token check and fails.
      if (!req.headers.empty() && (input == ' ' || input == '\t')) {
        state_i = header_lws;
        return boost::indeterminate;
      }
      if (!is_token(input)) return false;
      req.headers.push_back(header());
      req.headers.back().name.push_back(input);
      state_i = header_name;
      return boost::indeterminate;
    case header_lws:
      if (input == '\r') {
        state_i = expecting_newline_2;
        return boost::indeterminate;
      }
      if (input == ' ' || input == '\t') return boost::indeterminate;
      if (is_ctl(input) || input == ' ') return false;
      state_i = header_value;
      // The continuation joins the value without its line break or leading blanks: "a" followed by
      // a line " b" gives "ab".
      req.headers.back().value.push_back(input);
      return boost::indeterminate;
    case header_name:
      if (input == ':') {
        state_i = space_before_header_value;
        return boost::indeterminate;
      }
      if (!is_token(input)) return false;
      req.headers.back().name.push_back(input);
      return boost::indeterminate;
    case space_before_header_value:
      // One space is required after the colon, so "Host:x" is refused; further spaces enter the
      // value.
      if (input != ' ') return false;
      state_i = header_value;
      return boost::indeterminate;
    case header_value:
      if (input == '\r') {
        state_i = expecting_newline_2;
        return boost::indeterminate;
      }
      if (is_ctl(input)) return false;
      req.headers.back().value.push_back(input);
      return boost::indeterminate;
    case expecting_newline_2:
      if (input != '\n') return false;
      state_i = header_line_start;
      return boost::indeterminate;
    case expecting_newline_3:
      if (input != '\n') return false;
      // The head is complete here, so the headers that decide about the body can be read.
      return start_content(req);
    // consume() handles both body states before it comes here.
    case content:
    case streamed_content: break;
  }
  return false;
}

}  // namespace server
}  // namespace http
