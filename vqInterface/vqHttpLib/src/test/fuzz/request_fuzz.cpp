// Any bytes as one request, fed in one read and byte by byte: both give the
// same outcome, and nothing read exceeds the bounds.
#include "request_parser.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace http::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* begin = reinterpret_cast<const char*>(data);
  request whole;
  request_parser whole_parser(1 << 16);
  boost::tribool whole_result;
  std::tie(whole_result, std::ignore) = whole_parser.parse(whole, begin, begin + size);

  request bytewise;
  request_parser bytewise_parser(1 << 16);
  boost::tribool result = boost::indeterminate;
  for (std::size_t i = 0; i < size && boost::indeterminate(result); ++i) {
    std::tie(result, std::ignore) = bytewise_parser.parse(bytewise, begin + i, begin + i + 1);
  }
  const bool same = (boost::indeterminate(result) && boost::indeterminate(whole_result)) ||
                    (!boost::indeterminate(result) && !boost::indeterminate(whole_result) &&
                     bool(result) == bool(whole_result));
  if (!same || whole.content != bytewise.content || whole.uri != bytewise.uri) std::abort();
  if (whole.content.size() > (1u << 16) || whole.uri.size() > request_parser::max_head_size) std::abort();
  return 0;
}
