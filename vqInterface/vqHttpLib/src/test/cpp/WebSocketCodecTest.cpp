// WebSocket frames encoded by the server and decoded as a browser sends
// them: every length form, masked or not, cut anywhere and packed together.

#include "websocket_route.hpp"
#include "ws_frame.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace http::server;

namespace {

std::vector<std::uint8_t> encode(ws_frame frame) {
  std::vector<std::uint8_t> out;
  for (const auto& buffer : frame.to_buffers()) {
    const auto* data = static_cast<const std::uint8_t*>(buffer.data());
    out.insert(out.end(), data, data + buffer.size());
  }
  return out;
}

// As a browser would: the server's framing plus the mask bit and key.
std::vector<std::uint8_t> masked(const std::vector<std::uint8_t>& plain, std::size_t payload_size) {
  const std::size_t header = plain.size() - payload_size;
  std::vector<std::uint8_t> out(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(header));
  out[1] |= 0x80;
  const std::uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
  out.insert(out.end(), key, key + 4);
  for (std::size_t i = 0; i < payload_size; ++i) out.push_back(plain[header + i] ^ key[i % 4]);
  return out;
}

std::vector<std::uint8_t> payload_of(std::size_t size) {
  std::vector<std::uint8_t> payload(size);
  for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return payload;
}

// Decodes `bytes` delivered in reads of `chunk` bytes.
std::vector<ws_frame> decode(const std::vector<std::uint8_t>& bytes, std::size_t chunk) {
  std::vector<ws_frame> frames;
  std::uint32_t state = 0;
  ws_frame frame;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    const std::size_t size = std::min(chunk, bytes.size() - at);
    const ws_decode_result result = ws_decode(state, frame, bytes.data() + at, size, [&frames](ws_frame& f) {
      frames.push_back(f);
      return true;
    });
    EXPECT_EQ(result, ws_decode_result::need_more);
  }
  EXPECT_EQ(state, 0u) << "a frame is left unfinished";
  return frames;
}

}  // namespace

TEST(WebSocketCodecTest, LengthFormsMasksSplitsAndPacking) {
  struct Case {
    std::size_t size;
    std::size_t header;  // bytes before the payload of an unmasked frame
    std::uint8_t length_field;
  };
  const Case cases[] = {{0, 2, 0}, {125, 2, 125}, {126, 4, 126}, {65535, 4, 126}, {65536, 10, 127}};
  for (const Case& c : cases) {
    ws_frame out;
    out.type = binary;
    out.payload = payload_of(c.size);
    const std::vector<std::uint8_t> plain = encode(out);
    ASSERT_EQ(plain.size(), c.header + c.size) << c.size;
    EXPECT_EQ(plain[0], 0x82) << c.size;
    EXPECT_EQ(plain[1], c.length_field) << c.size;
    if (c.length_field == 126) {
      EXPECT_EQ(plain[2] * 256 + plain[3], static_cast<int>(c.size));
    }
    if (c.length_field == 127) {
      EXPECT_EQ(plain[7], 1) << "65536 is 0x10000, big-endian";
    }

    for (const bool mask : {false, true}) {
      const std::vector<std::uint8_t> one = mask ? masked(plain, c.size) : plain;
      // Three frames in a row, read in one go, cut at every few bytes, and
      // byte by byte (small frames only: the rest costs time, not coverage).
      std::vector<std::uint8_t> three = one;
      three.insert(three.end(), one.begin(), one.end());
      three.insert(three.end(), one.begin(), one.end());
      std::vector<std::size_t> chunks = {three.size(), 8192, 7, 3};
      if (c.size <= 126) chunks.push_back(1);
      for (const std::size_t chunk : chunks) {
        const std::vector<ws_frame> frames = decode(three, chunk);
        ASSERT_EQ(frames.size(), 3u) << c.size << " masked " << mask << " chunk " << chunk;
        for (const ws_frame& f : frames) {
          EXPECT_EQ(f.type, binary);
          EXPECT_EQ(f.masked, mask);
          EXPECT_TRUE(f.payload == out.payload) << c.size << " masked " << mask << " chunk " << chunk;
        }
      }
    }
  }
}

TEST(WebSocketCodecTest, OpcodesReservedBitsAndOversizedFrames) {
  // FIN clear or set, opcodes of every kind.
  const std::pair<std::uint8_t, ws_frame_type> opcodes[] = {
      {0x00, ws_frame_type::continuation}, {0x01, ws_frame_type::text}, {0x02, ws_frame_type::binary},
      {0x88, ws_frame_type::close},        {0x89, ws_frame_type::ping}, {0x8A, ws_frame_type::pong},
      {0x83, ws_frame_type::other},        {0x8F, ws_frame_type::other}};
  for (const auto& op : opcodes) {
    const std::vector<std::uint8_t> bytes = {op.first, 0x00};
    const std::vector<ws_frame> frames = decode(bytes, bytes.size());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, op.second) << int(op.first);
    EXPECT_EQ(frames[0].fin, (op.first & 0x80) != 0);
  }
  // A reserved bit marks an extension (RSV1: compression) that was never
  // agreed: the frame is no message, and the connection fails; the frame
  // before it was one.
  for (const std::uint8_t first : {0xC1, 0xA1, 0x91, 0x71, 0xC0}) {
    const std::vector<std::uint8_t> bytes = {0x81, 0x01, 'a', first, 0x01, 'b'};
    std::vector<std::string> messages;
    std::uint32_t state = 0;
    ws_frame frame;
    EXPECT_EQ(ws_decode(state, frame, bytes.data(), bytes.size(),
                        [&messages](ws_frame& f) {
                          messages.emplace_back(f.payload.begin(), f.payload.end());
                          return true;
                        }),
              ws_decode_result::reserved_bits)
        << int(first);
    EXPECT_EQ(messages, std::vector<std::string>{"a"}) << int(first);
  }
  // A masked empty frame ends after its key.
  EXPECT_EQ(decode({0x81, 0x80, 1, 2, 3, 4}, 6).size(), 1u);

  const std::uint64_t limit = ws_frame_parser::max_payload;
  const std::uint64_t sizes[] = {limit + 1, UINT64_MAX};
  for (const std::uint64_t size : sizes) {
    std::vector<std::uint8_t> bytes = {0x81, 0xFF};
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(size >> shift));
    std::uint32_t state = 0;
    ws_frame frame;
    EXPECT_EQ(ws_decode(state, frame, bytes.data(), bytes.size(), [](ws_frame&) { return true; }),
              ws_decode_result::too_large)
        << size;
    EXPECT_TRUE(frame.payload.empty());
  }
  // Exactly the limit is taken.
  ws_frame at_limit;
  at_limit.payload = payload_of(limit);
  EXPECT_EQ(decode(encode(at_limit), 65536).size(), 1u);
}

TEST(WebSocketCodecTest, HandshakeAcceptForTheSampleKey) {
  EXPECT_EQ(websocket_route::accept_of("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}
