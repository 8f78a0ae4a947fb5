#pragma once
// The decoding of a request's target: "%XX" escapes and '+' as a space.

#include <string>

namespace http {
namespace server {

// False when an escape is cut short or is not hexadecimal.
bool decode_uri(const std::string& in, std::string& out);

}  // namespace server
}  // namespace http
