#include "request_parser.hpp"

#include "http_chars.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>

namespace http {
namespace server {

void request_parser::reset() {
  content_length_i = 0;
  head_size_i = 0;
  cookie_bytes_i = 0;
  state_i = method_start;
  failure_i = failure::none;
}

boost::tribool request_parser::fail(failure why) {
  failure_i = why;
  return false;
}

boost::tribool request_parser::consume(request& req, char input) {
  if (failure_i != failure::none) return false;
  if (state_i == streamed_content) return boost::indeterminate;
  if (state_i == content) {
    req.content.push_back(input);
    if (req.content.size() >= content_length_i) return true;
    return boost::indeterminate;
  }
  if (++head_size_i > max_head_size) {
    for (const header& h : req.headers) {
      if (boost::algorithm::iequals(h.name, "Cookie")) cookie_bytes_i += h.name.size() + h.value.size() + 4;
    }
    return fail(cookie_bytes_i * 2 > max_head_size ? failure::cookies_too_large : failure::head_too_large);
  }
  const boost::tribool result = consume_head(req, input);
  if (!result && !boost::indeterminate(result) && failure_i == failure::none) failure_i = failure::malformed;
  return result;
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
      if (content_length_i > (UINT64_MAX - digit) / 10) return fail(failure::body_too_large);
      content_length_i = content_length_i * 10 + digit;
    }
  }
  if (head_i && !head_i(req, content_length_i)) return fail(failure::refused);
  if (content_length_i > max_body_i) return fail(failure::body_too_large);
  if (content_length_i == 0) return true;
  if (streams_i && streams_i(req)) {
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
      if (input == '.' && state_i == http_version_major) {
        state_i = http_version_minor_start;
        return boost::indeterminate;
      }
      if (!is_digit(input)) return false;
      // Version numbers beyond a few digits mean nothing; refusing them keeps
      // the arithmetic in range.
      if (req.http_version_major > 9999) return false;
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
      return start_content(req);
    case content:
    case streamed_content: break;
  }
  return false;
}

}  // namespace server
}  // namespace http
