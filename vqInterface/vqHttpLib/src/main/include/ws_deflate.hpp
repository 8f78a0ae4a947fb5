#pragma once
// Compressed WebSocket messages (RFC 7692, "permessage-deflate"): the
// handshake's agreement, and each message's payload deflated or inflated on
// its own, without the window of the messages before it. A browser reads a
// message in pieces of about a kilobyte while the traffic is light, each
// piece a task of its renderer: a poll's reply of a live plot, a few
// kilobytes of numbers, reaches the page in a third of the pieces.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace http {
namespace server {

// The answer's Sec-WebSocket-Extensions value for a handshake that offers
// `offers` (the request's header values, joined by commas): the first offer
// of permessage-deflate whose parameters this server can keep, agreed
// without context takeover in both directions; empty when there is none.
std::string deflate_agreement(const std::string& offers);

// Whether an answer's Sec-WebSocket-Extensions value agrees to compression.
bool deflate_agreed(const std::string& agreement);

// The deflater of one connection, made at its first message and reset for
// each one after it.
class ws_deflater {
public:
  ws_deflater() = default;
  ws_deflater(const ws_deflater&) = delete;
  ws_deflater& operator=(const ws_deflater&) = delete;
  ~ws_deflater();

  // The payload of a compressed message of `size` bytes at `data` (the
  // deflate stream flushed, without its last empty block's four bytes);
  // false, and `out` untouched, when the stream cannot be made.
  bool deflate(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

private:
  z_stream stream_i{};
  bool ready_i = false;
};

enum class ws_inflate_result { ok, too_large, broken };

// The message a compressed payload carries, in `out`: too_large once it
// passes `limit` bytes (nothing more is inflated), broken when the payload
// is no deflate stream.
ws_inflate_result ws_inflate(const std::vector<std::uint8_t>& payload, std::size_t limit, std::string& out);

}  // namespace server
}  // namespace http
