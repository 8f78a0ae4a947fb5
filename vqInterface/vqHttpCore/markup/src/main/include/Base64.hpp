#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks): PNG
// images in data URIs and the WebSocket handshake.

#include <cstddef>
#include <string>

namespace norvex {

std::string base64(const unsigned char* data, std::size_t size);

}  // namespace norvex
