#pragma once
// WebSocket frames: the record, its byte-wise decoder and its encoder (the
// base framing of RFC 6455; the server never masks what it sends).

#include <boost/asio/buffer.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace http {
namespace server {

enum ws_frame_type : std::int32_t { continuation = 0, text = 1, binary = 2, close = 3, ping = 4, pong = 5, other = 6 };

struct ws_frame {
  bool fin = true;
  ws_frame_type type = text;
  // RSV1: the message's payload is deflated (ws_deflate.hpp), which only a
  // connection that agreed to it may send or receive.
  bool compressed = false;
  bool masked = false;
  std::uint8_t header_byte = 0;
  std::uint8_t length_byte = 0;
  std::uint8_t length_code = 0;
  std::uint16_t length16 = 0;
  std::uint64_t length64 = 0;
  std::array<std::uint8_t, 4> mask_key{};
  std::vector<std::uint8_t> payload;

  // The announced payload length of a received frame.
  std::uint64_t payload_length() const;

  // Builds the header fields and refers to them and to the payload: the frame
  // must stay unchanged until the write has completed.
  std::vector<boost::asio::const_buffer> to_buffers();
};

ws_frame_type frame_type_of_opcode(std::uint8_t opcode);
std::uint8_t opcode_of_frame_type(ws_frame_type type);

class ws_frame_parser {
public:
  // reserved_bits: RSV2 or RSV3 set, the mark of an extension this server
  // never agrees to; the frame is not read. RSV1 (compression) is kept in
  // the frame for the connection to judge.
  enum result { too_large = 0, complete = 1, more = 2, reserved_bits = 3 };

  // A browser's poll message is a few KiB; this leaves room for any command
  // text while one peer cannot make the server buffer gigabytes.
  static constexpr std::uint64_t max_payload = std::uint64_t{1024} * 1024;

  // `state` is the decoder state (0 starts a frame); the caller sets it back
  // to 0 after a complete frame. too_large: the announced length exceeds
  // max_payload; the frame is not read.
  static result consume(std::uint32_t& state, ws_frame& frame, std::uint8_t input);
};

}  // namespace server
}  // namespace http

namespace http {
namespace server {

// Decodes the bytes of one read: every complete frame goes to `on_frame`
// (which returns false to stop reading, after a close, or to go on later
// with the bytes after `*used`), and the decoder starts the next frame. A
// frame cut at the end of the bytes is continued by the next call.
// reserved_bits: the connection must fail (RFC 6455 5.2).
enum class ws_decode_result { need_more, stopped, too_large, reserved_bits };

template <typename OnFrame>
ws_decode_result ws_decode(std::uint32_t& state, ws_frame& frame, const std::uint8_t* data, std::size_t size,
                           OnFrame&& on_frame, std::size_t* used = nullptr) {
  for (std::size_t i = 0; i < size; ++i) {
    const ws_frame_parser::result result = ws_frame_parser::consume(state, frame, data[i]);
    if (result == ws_frame_parser::more) continue;
    if (result == ws_frame_parser::too_large) return ws_decode_result::too_large;
    if (result == ws_frame_parser::reserved_bits) return ws_decode_result::reserved_bits;
    if (!on_frame(frame)) {
      if (used != nullptr) *used = i + 1;
      frame.payload.clear();
      state = 0;
      return ws_decode_result::stopped;
    }
    frame.payload.clear();
    state = 0;
  }
  return ws_decode_result::need_more;
}

}  // namespace server
}  // namespace http
