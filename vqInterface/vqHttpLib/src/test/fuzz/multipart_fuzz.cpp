// Any body under a fixed boundary: no crash, and a part never holds more
// bytes than the body.
#include "multipart_parser.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace http::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  multipart_parser parser("--b");
  multipart_part part;
  for (std::size_t i = 0; i < size; ++i) {
    const multipart_parser::result result = parser.consume(part, static_cast<char>(data[i]));
    if (result == multipart_parser::malformed) break;
    if (part.content.size() > size) std::abort();
    if (result == multipart_parser::complete) part = multipart_part();
  }
  return 0;
}
