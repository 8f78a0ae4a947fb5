#include "ws_deflate.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <array>

namespace http {
namespace server {

namespace {

// A small window and hash: a poll's reply is a few kilobytes, and the
// deflater stays with its connection for as long as that is open.
constexpr int kWindowBits = 13;
constexpr int kMemoryLevel = 6;
constexpr std::array<std::uint8_t, 4> kFlushTail{0x00, 0x00, 0xFF, 0xFF};

// Whether the parameters of one offer can be kept: the client's window
// (any, as this side inflates with the largest), either side's context
// left unused (as this side does anyway), and the server's window only at
// its largest, which the deflater's smaller one stays within.
bool keeps(const std::vector<std::string>& parameters) {
  for (std::size_t i = 1; i < parameters.size(); ++i) {
    std::string name = boost::algorithm::trim_copy(parameters[i]);
    std::string value;
    const std::size_t equals = name.find('=');
    if (equals != std::string::npos) {
      value = boost::algorithm::trim_copy(name.substr(equals + 1));
      name = boost::algorithm::trim_copy(name.substr(0, equals));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    }
    if (name == "client_max_window_bits") continue;
    if ((name == "server_no_context_takeover" || name == "client_no_context_takeover") && equals == std::string::npos) {
      continue;
    }
    if (name == "server_max_window_bits" && value == "15") continue;
    return false;
  }
  return true;
}

}  // namespace

std::string deflate_agreement(const std::string& offers) {
  std::vector<std::string> extensions;
  boost::algorithm::split(extensions, offers, boost::algorithm::is_any_of(","));
  for (const std::string& extension : extensions) {
    std::vector<std::string> parameters;
    boost::algorithm::split(parameters, extension, boost::algorithm::is_any_of(";"));
    if (boost::algorithm::trim_copy(parameters.front()) != "permessage-deflate" || !keeps(parameters)) continue;
    return "permessage-deflate; server_no_context_takeover; client_no_context_takeover";
  }
  return std::string();
}

bool deflate_agreed(const std::string& agreement) { return agreement.rfind("permessage-deflate", 0) == 0; }

ws_deflater::~ws_deflater() {
  if (ready_i) deflateEnd(&stream_i);
}

bool ws_deflater::deflate(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  if (!ready_i) {
    if (deflateInit2(&stream_i, 1, Z_DEFLATED, -kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    ready_i = true;
  } else if (deflateReset(&stream_i) != Z_OK) {
    return false;
  }
  std::vector<std::uint8_t> packed(deflateBound(&stream_i, static_cast<uLong>(size)) + 16);
  stream_i.next_in = const_cast<Bytef*>(data);
  stream_i.avail_in = static_cast<uInt>(size);
  stream_i.next_out = packed.data();
  stream_i.avail_out = static_cast<uInt>(packed.size());
  // The bound leaves room for the whole stream: one call takes it all.
  if (::deflate(&stream_i, Z_SYNC_FLUSH) != Z_OK || stream_i.avail_in != 0) return false;
  packed.resize(packed.size() - stream_i.avail_out);
  if (packed.size() < kFlushTail.size() ||
      !std::equal(kFlushTail.begin(), kFlushTail.end(), packed.end() - kFlushTail.size())) {
    return false;
  }
  packed.resize(packed.size() - kFlushTail.size());
  out.swap(packed);
  return true;
}

ws_inflate_result ws_inflate(const std::vector<std::uint8_t>& payload, std::size_t limit, std::string& out) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return ws_inflate_result::broken;
  out.clear();
  std::array<char, 16384> piece{};
  ws_inflate_result result = ws_inflate_result::ok;
  bool ended = false;
  // The payload, then the empty block its sender left out.
  const std::array<const std::uint8_t*, 2> parts{payload.data(), kFlushTail.data()};
  const std::array<std::size_t, 2> sizes{payload.size(), kFlushTail.size()};
  for (std::size_t part = 0; part < parts.size() && result == ws_inflate_result::ok && !ended; ++part) {
    if (sizes[part] == 0) continue;
    stream.next_in = const_cast<Bytef*>(parts[part]);
    stream.avail_in = static_cast<uInt>(sizes[part]);
    do {
      stream.next_out = reinterpret_cast<Bytef*>(piece.data());
      stream.avail_out = static_cast<uInt>(piece.size());
      // Block by block, so that the end of the last one is seen.
      const int status = inflate(&stream, Z_BLOCK);
      const std::size_t made = piece.size() - stream.avail_out;
      // No progress with input left: the stream is cut or wrong.
      const bool stuck = status == Z_BUF_ERROR && made == 0 && stream.avail_in > 0;
      if ((status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) || stuck) {
        result = ws_inflate_result::broken;
        break;
      }
      if (made > limit - out.size()) {
        result = ws_inflate_result::too_large;
        break;
      }
      out.append(piece.data(), made);
      // A last block ends the message: bytes of the payload after it are
      // no part of any message (the empty block the sender left out may
      // follow it).
      if (status == Z_STREAM_END) {
        ended = true;
        if (part == 0 && stream.avail_in > 0) result = ws_inflate_result::broken;
      }
    } while (!ended && (stream.avail_in > 0 || stream.avail_out == 0));
  }
  // A whole message ends at a block's end, where the next block's header
  // would begin (zlib marks that with 128): a cut one does not.
  if (result == ws_inflate_result::ok && !ended && (stream.data_type & 128) == 0) result = ws_inflate_result::broken;
  inflateEnd(&stream);
  if (result != ws_inflate_result::ok) out.clear();
  return result;
}

}  // namespace server
}  // namespace http
