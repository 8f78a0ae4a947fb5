// Kept apart from the routes so that its fuzz target compiles it alone.

#include "decode_uri.hpp"

#include <sstream>

namespace http {
namespace server {

bool decode_uri(const std::string& in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%') {
      if (i + 3 > in.size()) return false;
      // Read like a stream in hexadecimal mode: an optional sign, then digits
      // up to the first character that is not one.
      std::istringstream is(in.substr(i + 1, 2));
      int value = 0;
      if (!(is >> std::hex >> value)) return false;
      out += static_cast<char>(value & 0xFF);
      i += 2;
    } else if (in[i] == '+') {
      out += ' ';
    } else {
      out += in[i];
    }
  }
  return true;
}

}  // namespace server
}  // namespace http
