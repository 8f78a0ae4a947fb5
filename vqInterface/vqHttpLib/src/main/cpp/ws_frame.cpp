#include "ws_frame.hpp"

#include <boost/endian/conversion.hpp>

namespace http {
namespace server {

ws_frame_type frame_type_of_opcode(std::uint8_t opcode) {
  switch (opcode & 0x0F) {
    case 0: return continuation;
    case 1: return text;
    case 2: return binary;
    case 8: return close;
    case 9: return ping;
    case 10: return pong;
    default: return other;
  }
}

std::uint8_t opcode_of_frame_type(ws_frame_type type) {
  switch (type) {
    case continuation: return 0;
    case text: return 1;
    case binary: return 2;
    case close: return 8;
    case ping: return 9;
    case pong: return 10;
    default: return 15;
  }
}

std::uint64_t ws_frame::payload_length() const {
  if (length_code < 126) return length_code;
  return length_code == 126 ? length16 : length64;
}

std::vector<boost::asio::const_buffer> ws_frame::to_buffers() {
  std::vector<boost::asio::const_buffer> buffers;
  buffers.reserve(4);
  header_byte = static_cast<std::uint8_t>((fin ? 0x80 : 0x00) | (compressed ? 0x40 : 0x00) |
                                          opcode_of_frame_type(type));
  buffers.push_back(boost::asio::buffer(&header_byte, 1));
  const std::uint64_t size = payload.size();
  if (size <= 125) {
    length_byte = static_cast<std::uint8_t>(size);
    buffers.push_back(boost::asio::buffer(&length_byte, 1));
  } else if (size <= 65535) {
    length_byte = 126;
    length16 = boost::endian::native_to_big(static_cast<std::uint16_t>(size));
    buffers.push_back(boost::asio::buffer(&length_byte, 1));
    buffers.push_back(boost::asio::buffer(&length16, 2));
  } else {
    length_byte = 127;
    length64 = boost::endian::native_to_big(size);
    buffers.push_back(boost::asio::buffer(&length_byte, 1));
    buffers.push_back(boost::asio::buffer(&length64, 8));
  }
  buffers.push_back(boost::asio::buffer(payload));
  return buffers;
}

namespace {

// After the length (and the key): an empty payload completes the frame.
ws_frame_parser::result after_length(std::uint32_t& state, const ws_frame& frame) {
  if (frame.payload_length() > ws_frame_parser::max_payload) return ws_frame_parser::too_large;
  if (frame.masked) {
    state = 10;
    return ws_frame_parser::more;
  }
  if (frame.payload_length() == 0) return ws_frame_parser::complete;
  state = 14;
  return ws_frame_parser::more;
}

}  // namespace

ws_frame_parser::result ws_frame_parser::consume(std::uint32_t& state, ws_frame& frame, std::uint8_t input) {
  switch (state) {
    case 0:
      // A frame of an extension never agreed on, taken as it is, would be
      // a message nobody sent.
      if ((input & 0x30) != 0) return reserved_bits;
      frame.fin = (input & 0x80) != 0;
      frame.compressed = (input & 0x40) != 0;
      frame.type = frame_type_of_opcode(input & 0x0F);
      frame.masked = false;
      frame.length_code = 0;
      frame.length16 = 0;
      frame.length64 = 0;
      frame.payload.clear();
      state = 1;
      return more;
    case 1:
      frame.masked = (input & 0x80) != 0;
      frame.length_code = input & 0x7F;
      if (frame.length_code >= 126) {
        state = 2;
        return more;
      }
      return after_length(state, frame);
    case 2:
      if (frame.length_code == 126) {
        frame.length16 = static_cast<std::uint16_t>(input << 8);
      } else {
        frame.length64 = input;
      }
      state = 3;
      return more;
    case 3:
      if (frame.length_code == 126) {
        frame.length16 = static_cast<std::uint16_t>(frame.length16 | input);
        return after_length(state, frame);
      }
      frame.length64 = (frame.length64 << 8) | input;
      state = 4;
      return more;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      frame.length64 = (frame.length64 << 8) | input;
      ++state;
      return more;
    case 9: frame.length64 = (frame.length64 << 8) | input; return after_length(state, frame);
    case 10:
    case 11:
    case 12:
    case 13:
      frame.mask_key[state - 10] = input;
      if (state == 13) {
        if (frame.payload_length() == 0) return complete;
        state = 14;
        return more;
      }
      ++state;
      return more;
    default: {
      const std::size_t position = frame.payload.size();
      frame.payload.push_back(frame.masked ? static_cast<std::uint8_t>(input ^ frame.mask_key[position % 4]) : input);
      return frame.payload.size() >= frame.payload_length() ? complete : more;
    }
  }
}

}  // namespace server
}  // namespace http
