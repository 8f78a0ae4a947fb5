// Any request target: decoding never grows the text and a target without
// escapes decodes to itself with '+' as a space.
#include "decode_uri.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::string out;
  const bool ok = http::server::decode_uri(in, out);
  if (ok && out.size() > in.size()) std::abort();
  if (in.find('%') == std::string::npos) {
    std::string expected = in;
    for (char& c : expected)
      if (c == '+') c = ' ';
    if (!ok || out != expected) std::abort();
  }
  return 0;
}
