// WebSocket frames encoded by the server and decoded as a browser sends
// them: every length form, masked or not, cut anywhere and packed together.

#include "websocket_route.hpp"
#include "ws_deflate.hpp"
#include "ws_frame.hpp"

#include <zlib.h>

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
  // RSV2 or RSV3 marks an extension that is never agreed: the frame is no
  // message, and the connection fails; the frame before it was one. RSV1
  // (compression) is the connection's to judge: the frame says it.
  for (const std::uint8_t first : {0xC1, 0xC0}) {
    const std::vector<ws_frame> frames = decode({first, 0x01, 'b'}, 3);
    ASSERT_EQ(frames.size(), 1u) << int(first);
    EXPECT_TRUE(frames[0].compressed) << int(first);
    EXPECT_FALSE(decode({0x81, 0x01, 'b'}, 3)[0].compressed);
  }
  for (const std::uint8_t first : {0xA1, 0x91, 0x71, 0xE1}) {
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

TEST(WebSocketCodecTest, DeflateAgreementOfEachOffer) {
  const std::string agreed = "permessage-deflate; server_no_context_takeover; client_no_context_takeover";
  // (offers, agreement)
  const std::pair<std::string, std::string> cases[] = {
      {"permessage-deflate; client_max_window_bits", agreed},
      {"permessage-deflate", agreed},
      {" permessage-deflate ; client_max_window_bits=12 ; server_no_context_takeover", agreed},
      {"permessage-deflate; server_max_window_bits=15; client_no_context_takeover", agreed},
      {"permessage-deflate; server_max_window_bits=\"15\"", agreed},
      {"permessage-deflate; server_max_window_bits=9", ""},
      {"permessage-deflate; server_max_window_bits=9, permessage-deflate", agreed},
      {"permessage-deflate; server_no_context_takeover=1", ""},
      {"permessage-deflate; other", ""},
      {"x-webkit-deflate-frame", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deflate_agreement(c.first), c.second) << c.first;
    EXPECT_EQ(deflate_agreed(c.second), !c.second.empty()) << c.first;
  }
}

namespace {

// The message of a payload as a peer's own zlib reads it: raw deflate
// with the flush's last four bytes put back.
std::string inflated_by_zlib(std::vector<std::uint8_t> payload) {
  payload.insert(payload.end(), {0x00, 0x00, 0xFF, 0xFF});
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  std::string out(std::size_t{4} * 1024 * 1024, '\0');
  stream.next_in = payload.data();
  stream.avail_in = static_cast<uInt>(payload.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_NE(inflate(&stream, Z_SYNC_FLUSH), Z_DATA_ERROR);
  out.resize(out.size() - stream.avail_out);
  inflateEnd(&stream);
  return out;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

TEST(WebSocketCodecTest, DeflatedMessagesReadBackWhole) {
  // One deflater serves message after message, each read on its own.
  ws_deflater deflater;
  std::string noise;
  for (unsigned i = 0; i < 300000; ++i) noise += static_cast<char>('0' + (i * 7919 + i / 13) % 10);
  const std::string texts[] = {"",
                               "a",
                               std::string(300, 'x'),
                               "<vq><data childid=\"w\">1,2,3</data></vq>",
                               noise,
                               std::string(ws_frame_parser::max_payload, 'z')};
  for (const std::string& text : texts) {
    std::vector<std::uint8_t> payload;
    ASSERT_TRUE(deflater.deflate(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), payload))
        << text.size();
    EXPECT_EQ(inflated_by_zlib(payload), text) << text.size();
    std::string back;
    EXPECT_EQ(ws_inflate(payload, ws_frame_parser::max_payload, back), ws_inflate_result::ok) << text.size();
    EXPECT_EQ(back, text) << text.size();
    if (text.size() > 1000) {
      EXPECT_LT(payload.size(), text.size()) << text.size();
    }
  }
  // A frame says it is compressed in RSV1.
  ws_frame frame;
  frame.compressed = true;
  frame.payload = bytes_of("p");
  EXPECT_EQ(encode(frame).front(), 0xC1);
}

TEST(WebSocketCodecTest, InflateStopsAtItsLimitAndRefusesWhatIsNoStream) {
  ws_deflater deflater;
  const std::string zeros(ws_frame_parser::max_payload + 1, '\0');
  std::vector<std::uint8_t> bomb;
  ASSERT_TRUE(deflater.deflate(reinterpret_cast<const std::uint8_t*>(zeros.data()), zeros.size(), bomb));
  ASSERT_LT(bomb.size(), 8192u);
  std::vector<std::uint8_t> whole;
  const std::string text = "vqSessionId:0\ndata:" + std::string(200, 'c') + "0123456789";
  ASSERT_TRUE(deflater.deflate(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), whole));
  // A sender may end its message with a last block (BFINAL): the empty
  // block after it is the receiver's, but bytes of its own after it are no
  // message.
  std::vector<std::uint8_t> final_block(text.size() + 64);
  z_stream stream{};
  ASSERT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = final_block.data();
  stream.avail_out = static_cast<uInt>(final_block.size());
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  final_block.resize(final_block.size() - stream.avail_out);
  deflateEnd(&stream);
  std::vector<std::uint8_t> trailing = final_block;
  trailing.insert(trailing.end(), {0x00, 0x00, 0xFF, 0xFF});
  std::vector<std::uint8_t> after_final = final_block;
  after_final.push_back(0x01);
  // (payload, limit, result)
  const std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 3);
  const struct {
    std::vector<std::uint8_t> payload;
    std::size_t limit;
    ws_inflate_result result;
  } cases[] = {
      {bomb, ws_frame_parser::max_payload, ws_inflate_result::too_large},
      {bomb, ws_frame_parser::max_payload + 1, ws_inflate_result::ok},
      {whole, text.size() - 1, ws_inflate_result::too_large},
      {whole, text.size(), ws_inflate_result::ok},
      {cut, ws_frame_parser::max_payload, ws_inflate_result::broken},
      {{0xFF, 0xFE, 0xFD}, ws_frame_parser::max_payload, ws_inflate_result::broken},
      // An empty message is one byte, the header of the stored block the
      // four bytes left out end; none at all is no stream.
      {{0x00}, ws_frame_parser::max_payload, ws_inflate_result::ok},
      {{}, ws_frame_parser::max_payload, ws_inflate_result::broken},
      {final_block, ws_frame_parser::max_payload, ws_inflate_result::ok},
      {after_final, ws_frame_parser::max_payload, ws_inflate_result::broken},
      {trailing, ws_frame_parser::max_payload, ws_inflate_result::broken},
  };
  for (const auto& c : cases) {
    std::string out = "left";
    EXPECT_EQ(ws_inflate(c.payload, c.limit, out), c.result) << c.payload.size() << " " << c.limit;
    if (c.result != ws_inflate_result::ok) {
      EXPECT_TRUE(out.empty());
    }
  }
}
