#pragma once
// Reads a multipart/form-data body byte by byte into its parts.

#include "http_message.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace http {
namespace server {

struct multipart_part {
  std::vector<header> headers;
  std::vector<std::uint8_t> content;
};

class multipart_parser {
public:
  enum result { malformed = 0, complete = 1, more = 2 };

  explicit multipart_parser(std::string boundary = std::string()) : boundary_i(std::move(boundary)) {}

  void set_boundary(const std::string& boundary) { boundary_i = boundary; }

  // complete after every part and after the closing delimiter; the byte after
  // a part starts the header lines of the next one.
  result consume(multipart_part& part, char input);

private:
  result match_delimiter(multipart_part& part, char input);
  void flush_pending(multipart_part& part);

  std::size_t matched_i = 0;
  std::string boundary_i;
  std::vector<std::uint8_t> pending_i;
  int state_i = 0;
  // The byte after the boundary: a line end or the first '-' of the end.
  char after_boundary_i = 0;
};

}  // namespace server
}  // namespace http
