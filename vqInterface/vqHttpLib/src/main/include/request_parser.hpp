#pragma once
// Reads one HTTP request, byte by byte, including a body of Content-Length
// bytes. The head and the body are bounded so that one client cannot make the
// server hold unbounded memory. A body the caller streams elsewhere (an
// upload, to its file) is not read here at all.

#include "http_message.hpp"

#include <boost/logic/tribool.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <tuple>

namespace http {
namespace server {

class request_parser {
public:
  // Request line and header lines together.
  static constexpr std::size_t max_head_size = std::size_t{64} * 1024;
  // Of a head too large, how much is read on (and dropped) to tell whether
  // its cookies make most of it.
  static constexpr std::size_t max_skimmed_head = std::size_t{1024} * 1024;
  // The largest body: uploads (settings files and installer packages) are the
  // largest ones.
  static constexpr std::uint64_t default_max_body_size = 256ull * 1024 * 1024;

  static constexpr std::uint64_t initial_body_reserve = std::uint64_t{64} * 1024;

  // refused: the head rule would not take the request; its reply is the
  // caller's. cookies_too_large: a head too large, most of it cookies
  // (which a page of another port of the host may have set), that would
  // fit without them.
  enum class failure { none, malformed, head_too_large, cookies_too_large, body_too_large, refused };

  explicit request_parser(std::uint64_t max_body_size = default_max_body_size) : max_body_i(max_body_size) {}

  void reset();

  // Asked once the head is read: true leaves the body to the caller, who
  // then takes content_length() bytes after the head itself.
  void stream_body_when(std::function<bool(const request&)> rule) { streams_i = std::move(rule); }
  // The head is read and the body is the caller's: parse takes no more.
  bool body_streamed() const noexcept { return state_i == streamed_content; }
  // Asked once the head is read, with the body's length, before any body
  // byte is taken (and before its length is held against the bound): false
  // refuses the request there.
  void check_head_with(std::function<bool(const request&, std::uint64_t length)> rule) { head_i = std::move(rule); }
  // The head is read and its body is on the way.
  bool reading_body() const noexcept { return state_i == content || state_i == streamed_content; }
  std::uint64_t content_length() const noexcept { return content_length_i; }
  std::uint64_t max_body() const noexcept { return max_body_i; }

  // true: complete; false: invalid (see why()); indeterminate: more bytes.
  boost::tribool consume(request& req, char input);

  template <typename InputIterator>
  std::tuple<boost::tribool, InputIterator> parse(request& req, InputIterator begin, InputIterator end) {
    while (begin != end && state_i != streamed_content) {
      const boost::tribool result = consume(req, *begin++);
      if (result || !result) return std::make_tuple(result, begin);
    }
    return std::make_tuple(boost::tribool(boost::indeterminate), begin);
  }

  failure why() const noexcept { return failure_i; }
  // Of a head too large: the bytes of its Cookie headers.
  std::size_t cookie_bytes() const noexcept { return cookie_bytes_i; }

private:
  enum state {
    method_start,
    method,
    uri,
    http_version_h,
    http_version_t_1,
    http_version_t_2,
    http_version_p,
    http_version_slash,
    http_version_major_start,
    http_version_major,
    http_version_minor_start,
    http_version_minor,
    expecting_newline_1,
    header_line_start,
    header_lws,
    header_name,
    space_before_header_value,
    header_value,
    expecting_newline_2,
    expecting_newline_3,
    content,
    streamed_content
  };

  boost::tribool consume_head(request& req, char input);
  // Past max_head_size: the rest of the head is read without being kept,
  // its Cookie lines counted, up to its end (or max_skimmed_head), where
  // the failure is chosen.
  void start_skimming(const request& req);
  // A Host line among them is kept (its first 256 bytes) as a header of
  // `req`.
  boost::tribool skim(request& req, char input);
  boost::tribool fail_too_large();
  boost::tribool start_content(request& req);
  boost::tribool fail(failure why);

  std::function<bool(const request&)> streams_i;
  std::function<bool(const request&, std::uint64_t)> head_i;
  std::uint64_t max_body_i;
  std::uint64_t content_length_i = 0;
  std::size_t head_size_i = 0;
  std::size_t cookie_bytes_i = 0;
  // The head's line being skimmed: at its start (after a CR there: the
  // head's end comes), in its name (its first bytes), a Cookie line, and
  // its bytes so far.
  bool skimming_i = false;
  bool skim_line_start_i = false;
  bool skim_end_cr_i = false;
  bool skim_in_name_i = false;
  bool skim_cookie_i = false;
  bool skim_host_i = false;
  std::string skim_name_i;
  std::size_t skim_line_bytes_i = 0;
  state state_i = method_start;
  failure failure_i = failure::none;
};

}  // namespace server
}  // namespace http
